// ZORMException: the one exception of the ZORM vector and matrix templates.
//
// Carries the message, the template header that threw (e.g. "heap_matrix") and the line of the
// throw; what() returns the message only. Copyable, thrown by value.
#pragma once
#include <exception>
#include <string>

namespace fingerprint {

class ZORMException : public std::exception {
 public:
  ZORMException(std::string message, std::string file, int line)
      : message(std::move(message)), file(std::move(file)), line(line) {}
  const char* what() const noexcept override { return message.c_str(); }

  std::string message;
  std::string file;
  int line;
};

#define ZORM_THROW(text, header) throw ZORMException((text), (header), __LINE__)

}  // namespace fingerprint
