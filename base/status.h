// Result codes shared by the engine's framework operations (COM-style StatusCode values) and the
// system error numbers that the memory-block operations report.
#pragma once
#include <cstdint>

using StatusCode = uint32_t;

inline constexpr StatusCode S_SUCCESS = 0;
inline constexpr StatusCode kE_FAIL = 0x80004005u;          // E_FAIL
inline constexpr StatusCode kE_INVALIDARG = 0x80070057u;    // E_INVALIDARG
inline constexpr StatusCode kE_NOTIMPL = 0x80004001u;       // E_NOTIMPL
inline constexpr StatusCode kE_NOINTERFACE = 0x80004002u;   // E_NOINTERFACE
inline constexpr StatusCode E_PARAM_NOT_PRESENT = 0x80070100u;  // the id lies in a mask the record lacks

// System error numbers used by the memory operations and the container reader.
inline constexpr uint32_t kErrorInvalidParameter = 0x57;  // ERROR_INVALID_PARAMETER
inline constexpr uint32_t kErrorInvalidData = 0x0D;       // ERROR_INVALID_DATA
inline constexpr uint32_t kErrorOutOfMemory = 14;         // ERROR_OUTOFMEMORY
inline constexpr uint32_t kErrorReadFault = 30;           // ERROR_READ_FAULT
