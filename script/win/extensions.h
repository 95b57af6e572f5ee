// Script-extension libraries ("*.qdl" DLLs) that add functions to the built-in function dictionary.
//
// A library serves this interpreter when it exports GetServiceInfo (cdecl, (4, 0) -> non-zero) and
// GetSyntaxTables (cdecl, (address of a list pointer, address of a count) -> 0), whose list is a
// packed name list with pointer-sized payloads: addresses of BuiltinFunctionEntry records in the
// library's memory (script/value.h gives the record and the handler convention). Libraries are
// loaded by full path from one folder; a library that is refused is unloaded again, an accepted one
// stays loaded until the process ends.
//
// The folder: the machine-wide setting HKEY_LOCAL_MACHINE\Software\KRN\Sandrel value ExtensionFolder
// (writable only by administrators), else the "qdl" folder beside the program module.
#pragma once
#include <cstdint>
#include <string>

namespace script {

// Loads the libraries of one folder; returns the number whose functions were taken.
uint32_t LoadScriptExtensions(const char* folder);
std::string ScriptExtensionFolder();
// InitScriptEngine followed by LoadScriptExtensions(ScriptExtensionFolder()).
uint32_t InitScriptEngineWithExtensions(const char* commandTable, const char* functionTable);

}  // namespace script
