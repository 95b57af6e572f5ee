// The script OS over Win32 (ANSI calls): the error dialog's fallback box, the system's text
// comparison and case rules, the user's date and time texts, the clock, the screen and the mouse,
// the shell, message boxes, the registry under HKEY_CURRENT_USER, files, the open-file dialog, the
// user and computer names, the presentation window's placement, the program's own RCDATA resources
// (read from its file on disk) and WinCall's library calls (script/win/wincall.h).
//
// Files: reads open the file as named, with or without read sharing, and are bounded by the caller's
// limit before anything is allocated; log writes open the file without sharing. Registry values are
// read only up to kMaxRegistryValueBytes. The owner window of message boxes, the shell and the open
// dialog is the one set with SetOwnerWindow (the presentation window), or the one a call names.
//
// The script error dialog of the player (dialog 5000) belongs to the engine, which overrides
// ShowScriptError; this class shows the report in a Yes/No box.
//
// Memory: nothing is kept between calls except the owner window.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "script/host.h"

namespace script {

// The system headers define some of this interface's names as macros; they are the interface's own here.
#pragma push_macro("MessageBox")
#pragma push_macro("ShellExecute")
#undef MessageBox
#undef ShellExecute

// Largest registry value read (a string value is cut to 4,095 bytes by GetRegData anyway).
inline constexpr uint32_t kMaxRegistryValueBytes = 64 * 1024;
// Characters of the open dialog's file name buffer (MAX_PATH: room for 259 characters).
inline constexpr uint32_t kOpenDialogBuffer = 260;

class ScriptOsWin : public ScriptOs {
 public:
  explicit ScriptOsWin(void* ownerWindow = nullptr) : owner_(ownerWindow) {}
  void SetOwnerWindow(void* window) { owner_ = window; }
  void* OwnerWindow() const { return owner_; }

  int32_t ShowScriptError(const ScriptErrorReport& report) override;
  int32_t CompareText(const char* a, const char* b, bool ignoreCase) override;
  bool DateText(int64_t ticks, std::string* text) override;
  bool TimeText(int64_t ticks, std::string* text) override;
  int64_t LocalTimeNow() override;
  uint32_t TickCount() override;
  uint32_t RandomSeed() override;
  void ScreenSize(int32_t* width, int32_t* height) override;
  void MousePosition(int32_t* x, int32_t* y) override;
  uint32_t ShellExecute(const char* verb, const char* file, const char* parameters) override;
  int32_t MessageBox(const char* text, const char* caption, uint32_t style) override;
  bool RegistryRead(const char* key, const char* name, std::vector<uint8_t>* data, uint32_t* type) override;
  bool RegistryWrite(const char* key, const char* name, const std::vector<uint8_t>& data, uint32_t type) override;
  bool ReadFile(const char* path, std::vector<uint8_t>* bytes) override;
  bool FileExists(const char* path) override;
  bool OpenFileDialog(const char* filter, std::string* path) override;
  std::string UserName() override;
  std::string ComputerName() override;

  void ChangeCase(std::string* text, bool upper) override;
  uint32_t ReadFileLimited(const char* path, uint32_t maxBytes, bool truncate, bool shareRead,
                           std::vector<uint8_t>* bytes) override;
  uint32_t AppendToFile(const char* path, const void* data, uint32_t size, bool overwrite) override;
  bool ProgramResource(uint32_t id, std::vector<uint8_t>* bytes) override;
  int32_t OwnedMessageBox(void* owner, const char* text, const char* caption, uint32_t style) override;
  bool ChooseFile(void* owner, const char* title, std::string* path) override;
  void MoveWindow(void* window, const int32_t* x, const int32_t* y) override;
  void SizeWindow(void* window, const int32_t* width, const int32_t* height) override;
  void ShowTopLevelWindow(void* window, uint32_t how) override;
  void SetCursorPosition(int32_t x, int32_t y) override;
  void ClientMousePosition(void* window, int32_t* x, int32_t* y) override;
  uint32_t CallLibrary(const char* library, const char* function, const ScriptValue* values, uint32_t count) override;

 private:
  void* owner_;
};

// The user's time format forced to 24 hours: h becomes H and the AM/PM marker (t) goes with the
// blanks before it.
std::string TwentyFourHourFormat(const std::string& format);

}  // namespace script
#pragma pop_macro("MessageBox")
#pragma pop_macro("ShellExecute")
