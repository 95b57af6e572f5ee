// WinCall's calls into arbitrary libraries: load a library, find a function by name, call it with up
// to 16 script values and give back its 32-bit result.
//
// The values are passed in the reversed order that the stack of the 32-bit system produces: the
// values are pushed one after the other in argument order, so the last given value is the first
// parameter and the first given value the last. Each value is passed as its first word: an int, the
// address of a text, or the lowest 32 bits of a float, date or time.
//   - i686: the words are pushed in argument order and the function called; the stack pointer is
//     restored afterwards whether the function removes its parameters (stdcall) or not (cdecl).
//   - x86_64: the one calling convention of the system; parameter i is value count - 1 - i (ints
//     sign-extended, text addresses whole, the other words zero-extended); the unused parameters
//     up to 16 are passed as 0, which the convention allows.
//
// A bare library name (no folder) is looked up in the program's folder and the system folders only,
// never in the current folder. The library is freed after every call.
//
// Memory: nothing is kept.
#pragma once
#include <cstdint>

#include "script/value.h"

namespace script {

inline constexpr uint32_t kMaxLibraryCallValues = 16;

// 0 when the library or function cannot be found (or more than 16 values are given).
uint32_t CallLibraryFunction(const char* library, const char* function, const ScriptValue* values, uint32_t count);
// The library loading rule of WinCall (a module handle, null on failure).
void* LoadLibraryForCall(const char* library);

}  // namespace script
