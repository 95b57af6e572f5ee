// The two interfaces through which the interpreter reaches the outside world.
//
// ScriptHost is the presentation as the interpreter sees it: elements named by sequence number (never
// by address: an element may vanish while a script runs), their names, tags and flags, the method and
// attribute tables of their types, reads and writes of their chunk properties (the host performs the
// property-changing and property-changed calls and the container writes), event scripts, linked files,
// element timers, the presentation's settings, and the page directory, history, layers, cursor and
// title that the commands and functions reach. The engine implements it over the real presentation;
// tests use the recording fake of script/testing.
//
// ScriptOs is the system: the error dialog, text comparison and date texts of the user's locale, the
// clock, and the shell, message boxes, registry, files and dialogs that commands and functions use.
// The Win32 implementation is script/win/script_os_win.h; tests use the recording fake.
//
// Neither interface owns anything of the interpreter; texts and byte arrays are returned by value.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/ansi_text.h"
#include "script/value.h"

namespace script {

// The system headers define some of this interface's names as macros; they are the interface's own here.
#pragma push_macro("MessageBox")
#pragma push_macro("ShellExecute")
#pragma push_macro("AnsiUpper")
#pragma push_macro("AnsiLower")
#undef MessageBox
#undef ShellExecute
#undef AnsiUpper
#undef AnsiLower

struct ScriptPresentationInfo {
  int32_t pageWidth = 640;
  int32_t pageHeight = 480;
  uint32_t styleFlags = 0;  // 0x10: script errors pass silently
  int32_t background = -1;
};
inline constexpr uint32_t kStyleSilentScriptErrors = 0x10;

// A page command that the host keeps while a page switch runs (ScriptHost::DeferPageRequest).
enum class ScriptPageCommand : uint32_t { kNext, kPrevious, kFormer, kFirst, kLast, kNamed };
struct ScriptPageRequest {
  ScriptPageCommand command = ScriptPageCommand::kNext;
  std::string name;  // kNamed only
  int32_t effect = 0;
  int32_t speed = 5;
};
inline constexpr uint32_t kLayerForeground = 0;
inline constexpr uint32_t kLayerBackground = 1;
// "Es wurde keine gültige Seite gefunden.": the default result of a host without pages.
inline constexpr uint32_t kScriptNoPage = 21006;

// Element flags the interpreter reads or sets.
inline constexpr uint32_t kElementScriptTimer = 4;
inline constexpr uint32_t kElementPaused = 0x100;

// Timer kinds in the low byte of an element timer identifier.
inline constexpr uint32_t kTimerPausedScript = 1;

class ScriptHost {
 public:
  virtual ~ScriptHost() = default;

  virtual ScriptPresentationInfo PresentationInfo() = 0;
  virtual void* Window() = 0;  // handed to handlers; may be null in tests

  // Elements. FindElementByName walks the presentation element, the background pages, the current
  // page and the foreground pages in that order and compares names without case; tag 0 takes any.
  virtual ElementRef FindElementByName(const char* name, uint32_t tag) = 0;
  virtual ElementRef MainElement() = 0;  // the APPL element
  virtual bool ElementAlive(ElementRef element) = 0;
  virtual uint32_t ElementTag(ElementRef element) = 0;
  virtual uint32_t ElementFlags(ElementRef element) = 0;
  virtual void ChangeElementFlags(ElementRef element, uint32_t set, uint32_t clear) = 0;
  // Stops the script timer of every element of all layers whose flag 4 is set and clears the flag.
  virtual void StopAllScriptTimers() = 0;

  // Script tables: the element type's own (element != 0) or the base type UNIV's (element == 0).
  virtual ElementMethodTable Methods(ElementRef element) = 0;
  virtual ElementAttributeTable Attributes(ElementRef element) = 0;
  // Calls a method of the element: args[i] is argument i (a number in the slot's value, a text as the
  // address of its bytes), null when omitted. 0 or a message number (kScriptSuspend and kScriptWait
  // included).
  virtual int32_t CallMethod(ElementRef element, const ElementMethod& method, ArgSlot* const* args, uint32_t count) = 0;
  // Computed attributes: the getter stores an int32_t for numbers and coordinates or a const char*
  // that stays valid until the next token is read for texts; the setter takes the number or the
  // text's address. 0 or a message number.
  virtual int32_t GetAttribute(ElementRef element, const ElementAttribute& attribute, void* value) = 0;
  virtual int32_t SetAttribute(ElementRef element, const ElementAttribute& attribute, uintptr_t value) = 0;

  // Chunk properties. Reads return false when the property (or descriptor entry) is absent.
  virtual bool ReadNumber(ElementRef element, uint32_t property, int32_t* value) = 0;
  virtual bool ReadText(ElementRef element, uint32_t property, std::string* text) = 0;
  virtual bool ReadRaw(ElementRef element, uint32_t property, std::vector<uint8_t>* bytes) = 0;
  virtual bool ReadDescNumber(ElementRef element, uint32_t property, uint32_t descType, uint32_t descProperty,
                              int32_t* value) = 0;
  virtual bool ReadDescText(ElementRef element, uint32_t property, uint32_t descType, uint32_t descProperty,
                            std::string* text) = 0;
  // Writes replace the property (or the descriptor entry inside a copy of the descriptor) with the
  // element type's PropertyChanging/PropertyChanged calls around the change. Results are ignored by
  // the interpreter, by design; they are returned for the host's own tests.
  virtual uint32_t WriteNumber(ElementRef element, uint32_t property, int32_t value) = 0;
  virtual uint32_t WriteText(ElementRef element, uint32_t property, const char* text) = 0;
  virtual uint32_t WriteRaw(ElementRef element, uint32_t property, const std::vector<uint8_t>& bytes) = 0;
  virtual uint32_t WriteDescNumber(ElementRef element, uint32_t property, uint32_t descType, uint32_t descProperty,
                                   int32_t value) = 0;
  virtual uint32_t WriteDescText(ElementRef element, uint32_t property, uint32_t descType, uint32_t descProperty,
                                 const char* text) = 0;
  // The presentation's language names (APPL property 19) as a multi-string list; false when none.
  virtual bool LanguageNames(std::string* names) = 0;

  // The script of an event (property 3, descriptor 0x105, entry = event); false when none.
  virtual bool EventScript(ElementRef element, int32_t event, std::string* text) = 0;
  // Loads a linked file whole (resolved against the presentation's folder): 0 or a message number.
  virtual uint32_t LoadLinkedFile(const char* name, std::string* bytes) = 0;

  // Element timers: returns the timer identifier (kind in the low byte), 0 on failure.
  virtual uint32_t StartElementTimer(ElementRef element, uint32_t kind, uint32_t delayMs) = 0;
  virtual void StopElementTimer(ElementRef element, uint32_t timer) = 0;

  // --- The presentation services that the commands and functions use (script/commands.h,
  // script/functions.h). The defaults describe a presentation without pages, title or window. ---

  // Page directory: index range, entries (name and page flags; false when the index holds no entry),
  // the index of a name (-1 when absent).
  virtual int32_t FirstPageIndex() { return 0; }
  virtual int32_t LastPageIndex() { return -1; }
  virtual bool PageEntry(int32_t index, std::string* name, uint32_t* flags) { return false; }
  virtual int32_t FindPageIndex(const char* name) { return -1; }
  // The current page name; SetCurrentPage puts the former one onto the page history.
  virtual std::string CurrentPageName() { return {}; }
  virtual void SetCurrentPage(const char* name) {}
  // Makes the page before the current one in the history current again; false when the history is
  // empty.
  virtual bool PopPageHistory() { return false; }
  // Shows the current page with a transition effect (0-17) and speed (1-25): 0 or a message number.
  virtual uint32_t ShowCurrentPage(int32_t effect, int32_t speed) { return kScriptNoPage; }
  // True while a page switch runs (a page command from onConstruct/onDestruct); the host then keeps
  // the request and hands it to RunPageRequest (script/commands.h) when the switch has finished.
  virtual bool DeferPageRequest(const ScriptPageRequest& request) { return false; }
  // Page layers (kLayerForeground, kLayerBackground): 0 or a failure; removal does nothing for a
  // page that is not in the given layer.
  virtual uint32_t AddLayerPage(const char* name, uint32_t layer) { return kScriptNoPage; }
  virtual void RemoveLayerPage(const char* name, uint32_t layer) {}
  // The view's default font: the name and the size, each only when given.
  virtual void SetDefaultFont(const char* name, const int32_t* size) {}
  // True while the view runs transitions.
  virtual bool TransitionsRunning() { return false; }
  // Posts PM_EXIT (wParam 0, lParam 1) or PM_LOAD_DIALOG to the presentation window.
  virtual void PostExit() {}
  virtual void PostLoadDialog() {}
  // Stores the cursor state (0-4) and lets the window apply it.
  virtual void SetCursorState(uint32_t state) {}
  // The code of the last key the presentation window received.
  virtual int32_t LastKey() { return 0; }
  // The presentation's title (APPL property 6); false when it has none.
  virtual bool PresentationTitle(std::string* title) { return false; }
  // The full path of a name against the presentation's folder; false when it does not fit.
  virtual bool ResolvePath(const char* name, std::string* path) {
    *path = name;
    return true;
  }
  // False for a presentation opened from an address that is not local: programs, documents,
  // libraries, log files and reads of local files are then refused, the user's and the computer's
  // names read as empty, and stored values live in the branch of the presentation's origin.
  virtual bool Trusted() { return true; }
  // The machine an untrusted presentation comes from ("example.org:8080", "localhost"), naming its
  // branch of stored values; not asked of a trusted one.
  virtual std::string Origin() { return "unknown"; }
  // The general error box (title and text by string number); nothing for hosts without boxes.
  virtual void ShowErrorBox(uint32_t titleNumber, uint32_t textNumber) {}
};

// What the script error dialog shows.
struct ScriptErrorReport {
  uint32_t number = 0;      // message number
  std::string caption;      // string 20002 formatted with the shown number
  std::string elementName;  // the running element's name or string 20000
  std::string eventName;    // string 20010 + event, empty for events without a name
  uint32_t line = 0;        // 1 + line feeds before the statement
  std::string message;      // the message text
  std::string sourceLine;   // at most 259 characters
};

// Results of ScriptOs::ReadFileLimited and AppendToFile; ShowTopLevelWindow kinds.
inline constexpr uint32_t kFileOpenFailed = 1;
inline constexpr uint32_t kFileReadFailed = 2;
inline constexpr uint32_t kFileTooLarge = 3;
inline constexpr uint32_t kFileShortWrite = 4;
inline constexpr uint32_t kShowNormal = 0, kShowMaximized = 1, kShowMinimized = 2;

class ScriptOs {
 public:
  virtual ~ScriptOs() = default;

  // The script error dialog: 1 go on ("Ja"), 0 stop ("Nein"), -1 the dialog could not be shown.
  virtual int32_t ShowScriptError(const ScriptErrorReport& report) = 0;
  // lstrcmpA / lstrcmpiA order: negative, 0 or positive.
  virtual int32_t CompareText(const char* a, const char* b, bool ignoreCase) = 0;
  // Texts of a FILETIME-form local value: the user's short date, the user's time forced to 24 h.
  // False when the value is no valid date.
  virtual bool DateText(int64_t ticks, std::string* text) = 0;
  virtual bool TimeText(int64_t ticks, std::string* text) = 0;

  // Clock and input state.
  virtual int64_t LocalTimeNow() = 0;  // FILETIME-form local time
  virtual uint32_t TickCount() = 0;
  virtual uint32_t RandomSeed() = 0;
  virtual void ScreenSize(int32_t* width, int32_t* height) = 0;
  virtual void MousePosition(int32_t* x, int32_t* y) = 0;

  // Shell, boxes, registry, files and dialogs (used by the commands and functions).
  virtual uint32_t ShellExecute(const char* verb, const char* file, const char* parameters) = 0;
  virtual int32_t MessageBox(const char* text, const char* caption, uint32_t style) = 0;
  virtual bool RegistryRead(const char* key, const char* name, std::vector<uint8_t>* data, uint32_t* type) = 0;
  virtual bool RegistryWrite(const char* key, const char* name, const std::vector<uint8_t>& data, uint32_t type) = 0;
  virtual bool ReadFile(const char* path, std::vector<uint8_t>* bytes) = 0;
  virtual bool FileExists(const char* path) = 0;
  virtual bool OpenFileDialog(const char* filter, std::string* path) = 0;
  virtual std::string UserName() = 0;
  virtual std::string ComputerName() = 0;

  // --- Further system services of the commands and functions. The defaults serve systems without
  // windows or libraries (the native build); the Win32 form is script/win/script_os_win.h. ---

  // Case conversion of the active code page (CharLowerA / CharUpperA) of a whole text.
  virtual void ChangeCase(std::string* text, bool upper);
  // Reads a file as named: at most maxBytes bytes (a longer file gives kFileTooLarge unless
  // truncate is set, which keeps the first maxBytes). shareRead: other readers may keep it open.
  virtual uint32_t ReadFileLimited(const char* path, uint32_t maxBytes, bool truncate, bool shareRead,
                                   std::vector<uint8_t>* bytes);
  // Writes bytes at the end of a file opened without sharing (overwrite: created anew; else opened
  // or created): 0, kFileOpenFailed or kFileShortWrite.
  virtual uint32_t AppendToFile(const char* path, const void* data, uint32_t size, bool overwrite) {
    return kFileOpenFailed;
  }
  // The RCDATA resource with that id of the program's own file on disk; false when it cannot be read.
  virtual bool ProgramResource(uint32_t id, std::vector<uint8_t>* bytes) { return false; }
  // A message box owned by a window (task-modal when the style says so); the keyboard focus is
  // given back to what held it before.
  virtual int32_t OwnedMessageBox(void* owner, const char* text, const char* caption, uint32_t style) {
    return MessageBox(text, caption, style);
  }
  // The open-file dialog owned by a window, with a title (null: the system's), no filter, the file
  // required to exist; false when cancelled.
  virtual bool ChooseFile(void* owner, const char* title, std::string* path) { return OpenFileDialog(nullptr, path); }
  // The presentation window: move to a screen position / resize, each coordinate only when given;
  // show the top-level window that contains it (kShowNormal, kShowMaximized, kShowMinimized).
  virtual void MoveWindow(void* window, const int32_t* x, const int32_t* y) {}
  virtual void SizeWindow(void* window, const int32_t* width, const int32_t* height) {}
  virtual void ShowTopLevelWindow(void* window, uint32_t how) {}
  virtual void SetCursorPosition(int32_t x, int32_t y) {}
  // The mouse position in the window's client coordinates.
  virtual void ClientMousePosition(void* window, int32_t* x, int32_t* y) { MousePosition(x, y); }
  // Calls a function of a library with the present values, pushed in argument order (the last value
  // becomes the first parameter); the function's 32-bit result, 0 when it cannot be called.
  virtual uint32_t CallLibrary(const char* library, const char* function, const ScriptValue* values, uint32_t count) {
    return 0;
  }
};

inline void ScriptOs::ChangeCase(std::string* text, bool upper) {
  for (char& c : *text) {
    uint8_t b = static_cast<uint8_t>(c);
    c = static_cast<char>(upper ? base::AnsiUpper(b) : base::AnsiLower(b));
  }
}

inline uint32_t ScriptOs::ReadFileLimited(const char* path, uint32_t maxBytes, bool truncate, bool,
                                          std::vector<uint8_t>* bytes) {
  if (!ReadFile(path, bytes)) return kFileOpenFailed;
  if (bytes->size() > maxBytes) {
    if (!truncate) return kFileTooLarge;
    bytes->resize(maxBytes);
  }
  return 0;
}

}  // namespace script
#pragma pop_macro("MessageBox")
#pragma pop_macro("ShellExecute")
#pragma pop_macro("AnsiUpper")
#pragma pop_macro("AnsiLower")
