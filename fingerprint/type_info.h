// Element types of the ZORM templates and their stored type names.
//
// Each element type has a type name of at most four characters, written in MAT buffers and feature
// objects: float "flt" (a NUL fills the fourth byte), unsigned char "uchr", unsigned int "uint". A
// bin-mode MAT reader also accepts "fil" for float (three bytes compared), "char" for unsigned char
// (four bytes) and "int" (three bytes) or "uint" for unsigned int. The names are constants; nothing
// here allocates.
#pragma once
#include <cstdint>
#include <cstring>

#include "base/byte_order.h"
#include "fingerprint/zorm_exception.h"

namespace fingerprint {

template <class T>
struct TypeInfo;

template <>
struct TypeInfo<float> {
  static constexpr const char* name = "flt";
  static constexpr uint32_t elementSize = 4;
  static bool accepts(const uint8_t stored[4]) {
    return std::memcmp(stored, "flt", 3) == 0 || std::memcmp(stored, "fil", 3) == 0;
  }
};

template <>
struct TypeInfo<uint8_t> {
  static constexpr const char* name = "uchr";
  static constexpr uint32_t elementSize = 1;
  static bool accepts(const uint8_t stored[4]) {
    return std::memcmp(stored, "uchr", 4) == 0 || std::memcmp(stored, "char", 4) == 0;
  }
};

template <>
struct TypeInfo<uint32_t> {
  static constexpr const char* name = "uint";
  static constexpr uint32_t elementSize = 4;
  static bool accepts(const uint8_t stored[4]) {
    return std::memcmp(stored, "int", 3) == 0 || std::memcmp(stored, "uint", 4) == 0;
  }
};

// Element codes that only the older container knows.
inline constexpr const char* kTypeNameChar = "char";
inline constexpr const char* kTypeNameShort = "shrt";
inline constexpr const char* kTypeNameDouble = "dbl";

// Refuses a stored type name that the element type does not accept.
template <class T>
void CheckStoredTypeName(const uint8_t stored[4]) {
  if (!TypeInfo<T>::accepts(stored)) ZORM_THROW("unsupported type conversion", "type_info");
}

// The float element decoder of the bin-mode MAT reader: checks the stored type name ("flt" or "fil")
// and fills dest with rows x columns floats from big-endian words. Returns the bytes taken. The
// caller has checked that source holds rows x columns x 4 bytes.
inline uint32_t checkTypeConversion(float* dest, const uint8_t* source, uint32_t rows, uint32_t columns,
                                    const uint8_t storedType[4]) {
  CheckStoredTypeName<float>(storedType);
  uint64_t count = uint64_t(rows) * columns;
  for (uint64_t i = 0; i < count; ++i, source += 4) {
    uint32_t bits = base::LoadBe32(source);
    std::memcpy(&dest[i], &bits, 4);
  }
  return uint32_t(count * 4);
}

}  // namespace fingerprint
