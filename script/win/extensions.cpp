/*
 * Scans one folder for script-extension DLLs, asks each for its list of function records and hands
 * that list to the interpreter. The folder comes from a machine-wide registry value or, failing
 * that, from the place of the program module. The engine is initialised before the scan, so the
 * built-in tables are set up when extension functions are added. An accepted module is kept loaded
 * on purpose, because the records handed over lie in its memory.
 */
#include "script/win/extensions.h"

#include <windows.h>

#include "script/interpreter.h"

namespace script {

namespace {

using GetServiceInfoFn = int32_t(__cdecl*)(uint32_t, uint32_t);
using GetSyntaxTablesFn = int32_t(__cdecl*)(const char**, uint32_t*);

// Takes the functions of one library; false when it is refused.
bool TakeLibrary(HMODULE module) {
  auto serviceInfo =
      reinterpret_cast<GetServiceInfoFn>(reinterpret_cast<void*>(GetProcAddress(module, "GetServiceInfo")));
  if (serviceInfo == nullptr || serviceInfo(4, 0) == 0) return false;
  auto syntaxTables =
      reinterpret_cast<GetSyntaxTablesFn>(reinterpret_cast<void*>(GetProcAddress(module, "GetSyntaxTables")));
  if (syntaxTables == nullptr) return false;
  const char* list = nullptr;
  uint32_t count = 0;
  // The two exports report success in opposite ways: GetServiceInfo by non-zero, GetSyntaxTables
  // by 0.
  if (syntaxTables(&list, &count) != 0 || list == nullptr) return false;
  AddScriptFunctions(list);
  return true;
}

}  // namespace

uint32_t LoadScriptExtensions(const char* folder) {
  if (folder == nullptr || *folder == 0) return 0;
  std::string base = folder;
  // Both the search pattern and the library paths are made by appending, so "C:\x" must first
  // become "C:\x\".
  if (base.back() != '\\' && base.back() != '/') base += '\\';
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((base + "*.qdl").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  uint32_t taken = 0;
  do {
    // In a do-while, continue goes to the FindNextFileA condition, so a skipped entry still
    // advances the search.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    std::string path = base + found.cFileName;
    // A full path: the loader searches no other folder for the library itself.
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) continue;
    if (TakeLibrary(module)) {
      ++taken;
    } else {
      // Every refusal in TakeLibrary comes before AddScriptFunctions, so the interpreter holds no
      // address in this module.
      FreeLibrary(module);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return taken;
}

std::string ScriptExtensionFolder() {
  char value[MAX_PATH + 1] = {};
  DWORD size = MAX_PATH;
  DWORD type = 0;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\KRN\\Sandrel", 0, KEY_READ, &key) == ERROR_SUCCESS) {
    LONG status = RegQueryValueExA(key, "ExtensionFolder", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) && size > 1) {
      // Registry texts may be stored without a terminating null; the zeroed buffer has one byte
      // more than the size offered.
      value[MAX_PATH] = 0;
      return value;
    }
  }
  char module[MAX_PATH + 1] = {};
  DWORD length = GetModuleFileNameA(nullptr, module, MAX_PATH);
  // A length equal to the buffer size means the path was cut and would name a wrong folder.
  if (length == 0 || length >= MAX_PATH) return std::string();
  std::string path(module, length);
  size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash + 1) + "qdl";
}

uint32_t InitScriptEngineWithExtensions(const char* commandTable, const char* functionTable) {
  InitScriptEngine(commandTable, functionTable);
  std::string folder = ScriptExtensionFolder();
  LoadScriptExtensions(folder.c_str());
  // The number of libraries taken is dropped: a missing folder or a refused library does not stop
  // the engine from starting.
  return 0;
}

}  // namespace script
