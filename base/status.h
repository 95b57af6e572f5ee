// Result codes: the StatusCode of the framework operations (the COM-style values of the system, named
// here in the kConstant form) and the system error numbers that the memory, container and file
// operations report. Decoders and script commands have codes of their own, next to them.
#pragma once
#include <cstdint>

namespace base {

using StatusCode = uint32_t;

inline constexpr StatusCode kSuccess = 0;                    // S_OK
inline constexpr StatusCode kFail = 0x80004005u;             // E_FAIL
inline constexpr StatusCode kInvalidArg = 0x80070057u;       // E_INVALIDARG
inline constexpr StatusCode kNotImpl = 0x80004001u;          // E_NOTIMPL
inline constexpr StatusCode kNoInterface = 0x80004002u;      // E_NOINTERFACE
inline constexpr StatusCode kParamNotPresent = 0x80070100u;  // the id lies in a mask the record lacks
inline constexpr StatusCode kAccessDenied = 0x80070005u;     // E_ACCESSDENIED
inline constexpr StatusCode kAbort = 0x80004004u;            // E_ABORT: the user cancelled

// System error numbers (the values of the Windows ERROR_ codes).
inline constexpr uint32_t kErrorFileNotFound = 2;         // ERROR_FILE_NOT_FOUND
inline constexpr uint32_t kErrorAccessDenied = 5;         // ERROR_ACCESS_DENIED
inline constexpr uint32_t kErrorNotEnoughMemory = 8;      // ERROR_NOT_ENOUGH_MEMORY
inline constexpr uint32_t kErrorInvalidData = 0x0D;       // ERROR_INVALID_DATA
inline constexpr uint32_t kErrorOutOfMemory = 14;         // ERROR_OUTOFMEMORY
inline constexpr uint32_t kErrorReadFault = 30;           // ERROR_READ_FAULT
inline constexpr uint32_t kErrorGenFailure = 31;          // ERROR_GEN_FAILURE
inline constexpr uint32_t kErrorInvalidParameter = 0x57;  // ERROR_INVALID_PARAMETER
inline constexpr uint32_t kErrorFilenameTooLong = 206;    // ERROR_FILENAME_EXCED_RANGE

}  // namespace base
