/*
 * Calls a function in a library named at run time, with script values flattened to machine words.
 * CallLibraryFunction checks the request, loads the module, looks up the function, makes the call
 * and frees the module again. The build selects one of two forms of CallWithValues: 32-bit x86
 * pushes exactly the given words, other targets fill a fixed list of sixteen parameters. Texts go
 * by address, so the values must stay in place until the call returns.
 */
#include "script/win/wincall.h"

#include <windows.h>

#include <cstring>

namespace script {

namespace {

// The first 32-bit word of a value.
uint32_t FirstWord(const ScriptValue& value) {
  uint32_t word;
  std::memcpy(&word, value.area, 4);
  return word;
}

#if defined(__i386__)

// Pushes count words, words[0] first, calls fn and restores the stack pointer. The stack is aligned
// to 16 bytes at the call.
uint32_t CallPushed(void* fn, const uint32_t* words, uint32_t count) {
  // edi keeps the old stack pointer, as called functions must preserve that register. For 3 words,
  // esp drops by 12, is rounded down to a multiple of 16 and rises by 12, so the three pushes end
  // exactly on the boundary.
  uint32_t result;
  __asm__ volatile(
      "movl %%esp, %%edi\n\t"
      "leal (,%%ecx,4), %%eax\n\t"
      "subl %%eax, %%esp\n\t"
      "andl $-16, %%esp\n\t"
      "addl %%eax, %%esp\n\t"
      "1:\n\t"
      "testl %%ecx, %%ecx\n\t"
      "jz 2f\n\t"
      "pushl (%%esi)\n\t"
      "addl $4, %%esi\n\t"
      "decl %%ecx\n\t"
      "jmp 1b\n\t"
      "2:\n\t"
      "call *%%edx\n\t"
      "movl %%edi, %%esp\n\t"
      : "=a"(result), "+S"(words), "+c"(count), "+d"(fn)
      :
      : "edi", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
  return result;
}

uint32_t CallWithValues(FARPROC proc, const ScriptValue* values, uint32_t count) {
  // Holds no more than the limit; CallLibraryFunction refuses larger counts before getting here.
  uint32_t words[kMaxLibraryCallValues];
  for (uint32_t i = 0; i < count; ++i) {
    words[i] = values[i].type == kValueText ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ValueText(values[i])))
                                            : FirstWord(values[i]);
  }
  return CallPushed(reinterpret_cast<void*>(proc), words, count);
}

#else

using Function16 = uintptr_t (*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                 uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                 uintptr_t);

uintptr_t Word(const ScriptValue& value) {
  switch (value.type) {
    case kValueText: return reinterpret_cast<uintptr_t>(ValueText(value));
    case kValueInt: return static_cast<uintptr_t>(static_cast<intptr_t>(ValueInt(value)));
    default: return FirstWord(value);
  }
}

uint32_t CallWithValues(FARPROC proc, const ScriptValue* values, uint32_t count) {
  uintptr_t p[kMaxLibraryCallValues] = {};
  // With three values, p[0] is values[2], p[1] is values[1], p[2] is values[0], and p[3] to p[15]
  // stay 0.
  for (uint32_t i = 0; i < count; ++i) p[i] = Word(values[count - 1 - i]);
  auto fn = reinterpret_cast<Function16>(reinterpret_cast<void*>(proc));
  return static_cast<uint32_t>(
      fn(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12], p[13], p[14], p[15]));
}

#endif

// The colon also catches drive-relative names such as "C:x.dll".
bool HasFolder(const char* name) { return std::strpbrk(name, "\\/:") != nullptr; }

}  // namespace

void* LoadLibraryForCall(const char* library) {
  if (library == nullptr || library[0] == 0) return nullptr;
  if (HasFolder(library)) return LoadLibraryA(library);
  // The program's folder and the system folders, never the current folder.
  HMODULE module = LoadLibraryExA(library, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  // Systems that do not know the search flag reject it with this error; only then is the system
  // folder tried by full path.
  if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
    char path[MAX_PATH];
    UINT length = GetSystemDirectoryA(path, MAX_PATH);
    // Counts the separator, and the >= leaves room for the terminating null: a 19-character folder
    // allows names of up to 239 characters.
    if (length == 0 || length + 1 + std::strlen(library) >= MAX_PATH) return nullptr;
    path[length] = '\\';
    std::strcpy(path + length + 1, library);
    module = LoadLibraryA(path);
  }
  return module;
}

uint32_t CallLibraryFunction(const char* library, const char* function, const ScriptValue* values, uint32_t count) {
  if (function == nullptr || function[0] == 0 || count > kMaxLibraryCallValues) return 0;
  HMODULE module = static_cast<HMODULE>(LoadLibraryForCall(library));
  if (module == nullptr) return 0;
  FARPROC proc = GetProcAddress(module, function);
  // A 0 may be the function's own result or a failed lookup; the caller cannot tell them apart.
  uint32_t result = proc != nullptr ? CallWithValues(proc, values, count) : 0;
  // Unless something else holds the library, this unloads it, so its static data does not last
  // from one call to the next.
  FreeLibrary(module);
  return result;
}

}  // namespace script
