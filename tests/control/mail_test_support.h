// Helpers of the native mail tests: Debian's aiosmtpd as a mail server on 127.0.0.1
// (mail_smtp_server.py) in a child process, Python's email package reading a stored mail
// (mail_parse.py), and a fresh temporary folder. POSIX only.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tests {

// A new empty folder under the system's temporary folder.
std::filesystem::path MakeTempFolder(const char* prefix);

// The output of a shell command line and its exit status.
std::string RunCommand(const std::string& command, int* status);

struct ParsedMailPart {
  std::string type;
  std::string charset;   // "-" when none
  std::string filename;  // "-" when none
  std::string payload;   // the bytes after the transfer encoding is undone
};
struct ParsedMail {
  bool ok = false;  // the parser ran
  int defects = -1;
  std::vector<std::string> defectNames;
  std::string from, to, subject;  // decoded, UTF-8
  bool multipart = false;
  std::vector<ParsedMailPart> parts;
};
// The mail stored in `file` as Python's email package reads it.
ParsedMail ParseMailWithPython(const std::filesystem::path& file);

// The aiosmtpd server of mail_smtp_server.py, storing into `folder`; stopped by the destructor.
class MailTestServer {
 public:
  explicit MailTestServer(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~MailTestServer();
  MailTestServer(const MailTestServer&) = delete;
  MailTestServer& operator=(const MailTestServer&) = delete;

  // False (with the reason) when the server does not start, e.g. without python3-aiosmtpd.
  bool Start(std::string* reason);
  uint16_t Port() const { return port_; }
  // Message n (from 1) and its envelope lines, once stored; false after `timeoutMs`.
  bool WaitForMessage(int n, uint32_t timeoutMs, std::string* message, std::string* envelope) const;
  // The number of messages stored so far.
  int MessageCount() const;

 private:
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  int input_ = -1;  // the server's standard input: closing it ends the server
  uint16_t port_ = 0;
};

}  // namespace tests
