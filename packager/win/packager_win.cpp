/*
 * Turns an album file into a self-playing program, a screen saver or an Active Desktop page, as
 * the low byte of the mode asks. RunPackager parses the command line, loads the album into one
 * PackagerContext and passes that to the dialog, which keeps the pointer in its window data.
 * Pressing OK picks a road, which builds the output through a WindowsSlideshowHost and then does
 * its extras, such as running, installing or mailing it. The outcome travels back as the dialog's
 * result: only IDOK lets RunPackager delete the album and exit with 0. The module handle in
 * g_instance has to be set before any text, resource or dialog is loaded.
 */
#include "packager/win/packager_win.h"

#include <commctrl.h>
#include <commdlg.h>
#include <cstdlib>
#include <cstring>
#include <mapi.h>
#include <objbase.h>
#include <shellapi.h>
#include <string>

#include "base/memblock.h"
#include "base/os.h"
#include "packager/command_line.h"
#include "packager/desktop_page.h"
#include "packager/slideshow.h"
#include "packager/win/output_file_win.h"

namespace packager {

namespace {

constexpr base::StatusCode kMailNotFound = 1114;  // ERROR_DLL_INIT_FAILED: no mail library or function
constexpr char kControlFile[] = "sandrel.ocx";
constexpr char kDisplayPanel[] = "desk.cpl";
constexpr char kMailLibrary[] = "MAPI32.DLL";
constexpr DWORD kApplyAll = 7;  // ApplyChanges: save, regenerate and refresh
// The progress bar's state (PBM_SETSTATE, PBST_ERROR of newer systems; older ones ignore it).
constexpr UINT kProgressSetState = WM_USER + 16;
constexpr WPARAM kProgressStateError = 2;

// The Active Desktop object of the shell, declared from its public documentation: the methods up to
// the desktop item options, in table order.
constexpr CLSID kClsidActiveDesktop = {0x75048700, 0xEF1F, 0x11D0, {0x98, 0x88, 0x00, 0x60, 0x97, 0xDE, 0xAC, 0xF9}};
constexpr IID kIidActiveDesktop = {0xF490EB00, 0x1240, 0x11D1, {0x98, 0x88, 0x00, 0x60, 0x97, 0xDE, 0xAC, 0xF9}};

// Passed across the COM boundary by address, so the field order and the 4-byte fields are a fixed
// layout.
struct ComponentsOptions {  // COMPONENTSOPT
  DWORD dwSize;
  BOOL fEnableComponents;
  BOOL fActiveDesktop;
};

// COM calls go by table position, so the methods not called here must stay declared and in place.
// IUnknown takes slots 0 to 2, which puts ApplyChanges at 3, SetWallpaper at 5 and the two item
// option calls at 10 and 11; dropping or moving one would send calls to the wrong function.
struct ActiveDesktop : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE ApplyChanges(DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWallpaper(PWSTR wallpaper, UINT length, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetWallpaper(PCWSTR wallpaper, DWORD reserved) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWallpaperOptions(void* options, DWORD reserved) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetWallpaperOptions(const void* options, DWORD reserved) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPattern(PWSTR pattern, UINT length, DWORD reserved) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPattern(PCWSTR pattern, DWORD reserved) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDesktopItemOptions(ComponentsOptions* options, DWORD reserved) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDesktopItemOptions(const ComponentsOptions* options, DWORD reserved) = 0;
};

// Set once at the start of RunPackager and only read afterwards, for strings, templates, the
// desktop page and the dialog.
HINSTANCE g_instance = nullptr;

std::string LoadText(UINT id) {
  char text[1024];
  // LoadStringA gives the length without the terminator, and 0 for an unknown id, which becomes an
  // empty string; longer texts are cut at 1023 characters.
  int length = LoadStringA(g_instance, id, text, sizeof text);
  return std::string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

// A message of the string table in a box without caption, and on the standard error.
void ShowMessage(HWND owner, UINT id, UINT style) {
  const std::string text = LoadText(id);
  SayOnStandardError(text);
  MessageBoxA(owner, text.c_str(), nullptr, style);
}

// The folder comes without a trailing backslash, so callers add one. An empty string means failure
// and has to be tested before a path is made from it.
std::string SystemFolder() {
  char folder[MAX_PATH];
  UINT length = GetSystemDirectoryA(folder, MAX_PATH);
  // With too small a buffer the call returns the size it needs instead of a length, so a value of
  // MAX_PATH or more means the buffer holds no usable path.
  return length > 0 && length < MAX_PATH ? std::string(folder, length) : std::string();
}

// A library of the system folder, by full path.
HMODULE LoadSystemLibrary(const char* name) {
  std::string folder = SystemFolder();
  // An unknown system folder gives null rather than a try with the bare name, which would start
  // the ordinary library search through other folders. The caller frees the handle.
  return folder.empty() ? nullptr : LoadLibraryA((folder + "\\" + name).c_str());
}

bool EndsWith(const std::string& text, const char* end) {
  size_t n = std::strlen(end);
  // The length test comes first because size() - n is unsigned and would wrap for a text shorter
  // than the ending. The comparison is case-sensitive.
  return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// --- The slideshow's road through Windows ---

// --- The Active Desktop ---

ActiveDesktop* CreateActiveDesktop() {
  void* object = nullptr;
  if (FAILED(CoCreateInstance(kClsidActiveDesktop, nullptr, CLSCTX_INPROC_SERVER, kIidActiveDesktop, &object))) {
    return nullptr;
  }
  return static_cast<ActiveDesktop*>(object);
}

void ClearWallpaper() {
  ActiveDesktop* desktop = CreateActiveDesktop();
  if (desktop == nullptr) return;
  desktop->SetWallpaper(L"", 0);
  // SetWallpaper only records the new value in the object; ApplyChanges saves it and makes the
  // desktop show it, so it has to come before Release.
  desktop->ApplyChanges(kApplyAll);
  desktop->Release();
}

// Makes the page the wallpaper and switches the Active Desktop on, since an HTML page needs it to
// be shown. The return value tells whether the desktop object could be created.
bool ShowPageOnDesktop(const std::string& pagePath) {
  ActiveDesktop* desktop = CreateActiveDesktop();
  if (desktop == nullptr) return false;
  // The first call only measures: with -1 as the source length the count includes the terminator,
  // so a 10-character single-byte path gives 11. The second call then fills a buffer of that size.
  int wide = MultiByteToWideChar(CP_ACP, 0, pagePath.c_str(), -1, nullptr, 0);
  std::wstring path(static_cast<size_t>(wide > 0 ? wide : 1), L'\0');
  MultiByteToWideChar(CP_ACP, 0, pagePath.c_str(), -1, path.data(), wide);
  desktop->SetWallpaper(path.c_str(), 0);
  ComponentsOptions options = {};
  options.dwSize = sizeof options;  // 12 bytes
  // The current options are read first so that writing them back changes fActiveDesktop alone;
  // without this, fEnableComponents would be written as FALSE from the zeroed struct.
  desktop->GetDesktopItemOptions(&options, 0);
  options.fActiveDesktop = TRUE;
  desktop->SetDesktopItemOptions(&options, 0);
  desktop->ApplyChanges(kApplyAll);
  desktop->Release();
  return true;
}

// --- The roads ---

struct Road {
  HWND dialog;
  PackagerContext* context;
  // The roads take a const Road, so the two outcome fields are mutable; OnStart reads them once
  // the road has returned.
  mutable bool reported = false;  // the output writer has shown its failure itself
  mutable std::string reason;     // why the road failed (which file, why)
  bool Checked(int id) const { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
  // Returns false so that a road can record its reason and give up in one return statement.
  bool Fail(const std::string& why) const {
    reason = why;
    return false;
  }
  base::StatusCode Build(const std::string& path, uint32_t templateId) const {
    // The host lives for this one build, so what it knows about a failure is copied into the road
    // before it goes out of scope.
    WindowsSlideshowHost host(dialog, g_instance);
    const base::StatusCode status = BuildSlideshow(host, context, path.c_str(), templateId);
    reported = host.WriterFailed();
    if (status != base::kSuccess) reason = host.FailureReason();
    return status;
  }
};

void OpenWithShell(const std::string& path) {
  // No verb is given, so the file type's default action runs. The call does not wait for the
  // started program to end.
  ShellExecuteA(nullptr, nullptr, path.c_str(), nullptr, nullptr, SW_SHOWDEFAULT);
}

bool ProgramRoad(const Road& road) {
  // In program mode this is already a full path, either joined by ReadAlbum or chosen in OnBrowse,
  // so C:\pics\show becomes C:\pics\show.exe. MailAttachment relies on that, as it refuses a path
  // without a backslash.
  std::string path = road.context->outputName;
  if (!EndsWith(path, ".exe")) path += ".exe";
  if (road.Build(path, kTemplateProgram) != base::kSuccess) return false;
  if (road.Checked(kIdTest)) OpenWithShell(path);
  // The mail flag is tested on the whole mode, apart from the low byte that chose the road. The
  // program exists by now, so the result of mailing does not change the road's outcome.
  if ((road.context->mode & kModeMail) != 0) MailAttachment(road.dialog, path.c_str());
  return true;
}

bool ScreenSaverRoad(const Road& road) {
  std::string folder = SystemFolder();
  if (folder.empty()) return road.Fail("the system folder cannot be found");
  // Here outputName is a bare name: show becomes show.scr in the system folder.
  std::string path = folder + "\\" + road.context->outputName + ".scr";
  if (road.Build(path, kTemplateScreen) != base::kSuccess) return false;
  if (road.Checked(kIdTest)) OpenWithShell(path);
  // Without the install box the road is complete once the file is built; the display panel is
  // loaded only when it is ticked.
  if (!road.Checked(kIdInstall)) return true;
  HMODULE panel = LoadSystemLibrary(kDisplayPanel);
  using InstallFunction = void(WINAPI*)(HWND, HINSTANCE, LPSTR, int);
  auto install =
      panel != nullptr
          ? reinterpret_cast<InstallFunction>(reinterpret_cast<void*>(GetProcAddress(panel, "InstallScreenSaver")))
          : nullptr;
  if (install == nullptr) {
    if (panel != nullptr) FreeLibrary(panel);
    return road.Fail(std::string(kDisplayPanel) + " or its InstallScreenSaver cannot be loaded");
  }
  // The function has the signature that rundll32 entry points share and takes a writable string,
  // hence data(). The panel stays loaded until the call has returned.
  install(road.dialog, g_instance, path.data(), SW_SHOWDEFAULT);
  FreeLibrary(panel);
  return true;
}

// The control copied beside the system's libraries and registered there.
bool InstallControl(const std::string& systemFolder) {
  char own[kMaxPath];
  if (GetModuleFolder(own) == 0) return false;
  // GetModuleFolder leaves a trailing backslash, so the control's name is added directly to that
  // folder, while the system folder needs a separator.
  std::string target = systemFolder + "\\" + kControlFile;
  CopyFileA((std::string(own) + kControlFile).c_str(), target.c_str(), FALSE);
  HMODULE control = LoadLibraryA(target.c_str());
  if (control == nullptr) return false;
  using RegisterFunction = HRESULT(WINAPI*)();
  auto enroll =
      reinterpret_cast<RegisterFunction>(reinterpret_cast<void*>(GetProcAddress(control, "DllRegisterServer")));
  // The control registers itself, so it is loaded from its final place in the system folder and
  // not from the packager's own folder.
  if (enroll != nullptr) enroll();
  FreeLibrary(control);
  return enroll != nullptr;
}

// Leaves three things in the system folder: the container (show.qdk), the control and the page
// (show.html) that names the container. They are made whether or not the install box is ticked;
// the box decides only whether the desktop is changed. The two desktop modes share this road and
// differ in the template.
bool DesktopRoad(const Road& road, uint32_t templateId) {
  std::string folder = SystemFolder();
  if (folder.empty()) return road.Fail("the system folder cannot be found");
  std::string container = folder + "\\" + road.context->outputName + ".qdk";
  bool install = road.Checked(kIdInstall);
  if (install) ClearWallpaper();
  if (road.Build(container, templateId) != base::kSuccess) return false;
  if (!InstallControl(folder))
    return road.Fail(std::string(kControlFile) + " cannot be copied or registered in " + folder);
  std::string page = folder + "\\" + road.context->outputName + ".html";
  if (WriteDesktopPage(road.context, page.c_str(), container.c_str()) != base::kSuccess) {
    return road.Fail(page + ": cannot be written");
  }
  if (!install) return true;
  // The page is shown last, when the container and the control it depends on are in place.
  if (!ShowPageOnDesktop(page)) return road.Fail("the Active Desktop cannot be reached");
  MessageBoxA(road.dialog, LoadText(kMsgDesktopInstalled).c_str(), LoadText(kMsgImportant).c_str(), MB_OK);
  return true;
}

bool RunRoad(const Road& road) {
  // Only the low byte names the road; higher bits can carry flags, so they are masked off here and
  // in the dialog code.
  switch (road.context->mode & 0xFF) {
    case kModeProgram: return ProgramRoad(road);
    case kModeScreenSaver: return ScreenSaverRoad(road);
    case kModeDesktop: return DesktopRoad(road, kTemplateScreen);
    case kModeDesktopKit: return DesktopRoad(road, kTemplateKit);
    default: return road.Fail("no road for mode " + std::to_string(road.context->mode & 0xFF));
  }
}

// --- The dialog ---

struct ModeControls {
  bool browse, test, install;
  int preset;
};

// Says which of the three optional controls a mode can use and which effect starts selected.
// Browse is for programs only, because the other roads put the output name behind the system
// folder, where a chosen full path would not fit.
ModeControls ControlsOfMode(uint32_t mode) {
  switch (mode & 0xFF) {
    case kModeProgram: return {true, true, false, kIdCrossfade};
    case kModeScreenSaver: return {false, true, true, kIdCrossfade};
    case kModeDesktop: return {false, false, true, kIdCrossfade};
    case kModeDesktopKit: return {false, false, true, kIdNoEffect};
    default: return {true, true, true, kIdCrossfade};
  }
}

void OnInitDialog(HWND dialog, PackagerContext* context) {
  // This must come before the WM_COMMAND sent below, since OnCommand finds the context here and
  // ignores commands while it is null.
  SetWindowLongPtrA(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(context));
  SetDlgItemTextA(dialog, kIdTargetPath, context->outputName);
  ModeControls controls = ControlsOfMode(context->mode);
  // For a mode outside the known range the controls keep the state the dialog template gave them,
  // and only the preset is taken from ControlsOfMode.
  if ((context->mode & 0xFF) >= kModeProgram && (context->mode & 0xFF) <= kModeDesktopKit) {
    EnableWindow(GetDlgItem(dialog, kIdBrowse), controls.browse);
    EnableWindow(GetDlgItem(dialog, kIdTest), controls.test);
    EnableWindow(GetDlgItem(dialog, kIdInstall), controls.install);
  }
  if ((context->mode & 0xFF) == kModeDesktopKit) {
    EnableWindow(GetDlgItem(dialog, kIdCrossfade), FALSE);
    EnableWindow(GetDlgItem(dialog, kIdRandom), FALSE);
  }
  CheckRadioButton(dialog, kIdNoEffect, kIdRandom, controls.preset);
  // CheckRadioButton sets the mark without notifying the dialog, so the click is sent by hand;
  // OnCommand then stores the matching effect in the context. Without it the context could
  // disagree with the marked button.
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(controls.preset, BN_CLICKED), 0);
  // One unit for each album line; the build advances the bar through StepProgress.
  SendDlgItemMessageA(dialog, kIdProgress, PBM_SETRANGE32, 0, context->lineCount);
  SendDlgItemMessageA(dialog, kIdProgress, PBM_SETSTEP, 1, 0);
  CheckDlgButton(dialog, kIdTest, BST_UNCHECKED);
  CheckDlgButton(dialog, kIdInstall, BST_UNCHECKED);
}

void OnBrowse(HWND dialog, PackagerContext* context) {
  char path[kMaxPath] = {};
  OPENFILENAMEA request = {};
  request.lStructSize = sizeof request;
  request.hwndOwner = dialog;
  // The filter is a list of pairs ended by an empty string: the written zero closes the pattern
  // and the literal's own terminator closes the list.
  request.lpstrFilter = "Executable Files\0*.exe\0";
  request.lpstrFile = path;
  request.nMaxFile = kMaxPath;
  request.lpstrDefExt = "exe";
  request.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  // Cancelling the file dialog leaves both the shown path and the context's output name as they
  // were.
  if (!GetSaveFileNameA(&request)) return;
  SetDlgItemTextA(dialog, kIdTargetPath, path);
  std::strncpy(context->outputName, path, kMaxPath - 1);
  // strncpy adds no terminator when the source fills the count, so the last byte is set here.
  context->outputName[kMaxPath - 1] = 0;
}

// Runs the whole road inside the button's message and closes the dialog with its outcome: IDOK
// when done, IDABORT on failure. IDABORT is kept apart from IDCANCEL so that RunPackager does not
// report a failed run as one the user closed.
void OnStart(HWND dialog, PackagerContext* context) {
  context->readPosition = 0;
  // Switched off before the build so that a second click cannot start another run.
  EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
  HCURSOR previous = SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32514)));  // IDC_WAIT
  const Road road{dialog, context};
  bool done = RunRoad(road);
  SetCursor(previous != nullptr ? previous : LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)));  // IDC_ARROW
  // The bar ends either way: full, and in its error state (where the system draws one) on a failure.
  SendDlgItemMessageA(dialog, kIdProgress, PBM_SETPOS, context->lineCount, 0);
  if (!done) {
    SendDlgItemMessageA(dialog, kIdProgress, kProgressSetState, kProgressStateError, 0);
    if (!road.reason.empty()) SayOnStandardError(road.reason);
    // Left out when the writer has already shown its message or the user declined to replace a
    // file; the reason still goes to the standard error above.
    if (!road.reported) ShowMessage(dialog, kMsgFailed, MB_OK);
  }
  EndDialog(dialog, done ? IDOK : IDABORT);
}

void OnCommand(HWND dialog, int id) {
  auto* context = reinterpret_cast<PackagerContext*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
  // Controls can send commands while the dialog is being created, before WM_INITDIALOG has stored
  // the context.
  if (context == nullptr) return;
  switch (id) {
    case kIdNoEffect: context->effect = kEffectNone; break;
    case kIdCrossfade: context->effect = kEffectCrossfade; break;
    case kIdRandom: context->effect = kEffectRandom; break;
    case kIdBrowse: OnBrowse(dialog, context); break;
    case IDOK: OnStart(dialog, context); break;
    case IDCANCEL: EndDialog(dialog, IDCANCEL); break;
    default: break;
  }
}

// The album file whole, its line count and folder; 0 or the message to show (or the system's error
// when the file cannot be read, in *systemError).
uint32_t ReadAlbum(const char* album, PackagerContext* context, uint32_t* systemError) {
  // The text is loaded into the context and stays there for the build; RunPackager frees it after
  // the dialog has closed.
  base::StatusCode loaded = base::LoadFile(album, &context->albumText, &context->albumSize);
  if (loaded != base::kSuccess) {
    *systemError = loaded;
    return 0;
  }
  CountAlbumLines(static_cast<const char*>(context->albumText), context->albumSize, &context->lineCount);
  if (!SplitAlbumFolder(album, context->albumFolder)) return kMsgBadFileName;
  if ((context->mode & 0xFF) == kModeProgram) {
    // Joined in a separate string because outputName is both a source and the target. With C:\pics
    // and show it becomes C:\pics\show; a result that would not fit with its terminator is refused
    // before anything is copied.
    std::string full = std::string(context->albumFolder) + "\\" + context->outputName;
    if (full.size() >= kMaxPath) return kMsgBadFileName;
    std::memcpy(context->outputName, full.c_str(), full.size() + 1);
  }
  return 0;
}

void ShowSystemError(const char* album, uint32_t error) {
  char* text = nullptr;
  // With the allocate flag the system makes the buffer and stores its address through the cast
  // argument, so it is released with LocalFree below. The pointer stays null when the system has
  // no text for the code, and the standard error then gets the bare number.
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string said = text != nullptr ? text : "";
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  SayOnStandardError(std::string(album) + ": " + (said.empty() ? "error " + std::to_string(error) : said));
  MessageBoxA(nullptr, text != nullptr ? text : "", nullptr, MB_ICONSTOP);
  if (text != nullptr) LocalFree(text);
}

// An album named without a folder (typed by hand: show.r4v) lies in the current folder.
void CompleteAlbumName(char* album) {
  // A backslash or a colon means that a folder or drive was given, and such names stay as typed.
  if (album[0] == 0 || std::strpbrk(album, "\\:") != nullptr) return;
  char full[kMaxPath];
  const DWORD length = GetFullPathNameA(album, kMaxPath, full, nullptr);
  // A result that does not fit is reported as the size needed, and the name then stays as typed.
  // The extra byte copied is the terminator.
  if (length > 0 && length < kMaxPath) std::memcpy(album, full, length + 1);
}

}  // namespace

WindowsSlideshowHost::WindowsSlideshowHost(HWND dialog, HMODULE resources) : dialog_(dialog), resources_(resources) {}

// The bytes belong to the loaded module and need no freeing; they stay valid as long as it is
// loaded. The size counts only when the result is true.
bool WindowsSlideshowHost::FindTemplate(uint32_t id, const void** bytes, uint32_t* size) {
  HRSRC found = FindResourceA(resources_, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10));  // RT_RCDATA
  HGLOBAL loaded = found != nullptr ? LoadResource(resources_, found) : nullptr;
  *bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  *size = found != nullptr ? SizeofResource(resources_, found) : 0;
  return *bytes != nullptr;
}

base::StatusCode WindowsSlideshowHost::FileSize(const char* path, uint32_t* size) { return FileSizeOf(path, size); }

base::StatusCode WindowsSlideshowHost::ReadFile(const char* path, const FileBuffer& place) {
  return ReadWholeFile(path, place);
}

// A side-file number read in 64 bits; missing or unreadable gives 0 (the default), large ones are
// clamped.
int64_t WindowsSlideshowHost::Number(const char* path, const char* section, const char* key) {
  char text[32] = {};
  GetPrivateProfileStringA(section, key, "", text, sizeof text, path);
  // strtoll stops at the first character that is not a digit and saturates on overflow, so 70000
  // and a 30-digit number both come out as 65535 after the clamp. A negative number passes
  // unchanged.
  long long value = std::strtoll(text, nullptr, 10);
  return value > kMaxSideSize ? kMaxSideSize : value;
}

void WindowsSlideshowHost::ReadSideFile(const char* path, SideFile* side) {
  side->width = Number(path, "Size", "Width");
  side->height = Number(path, "Size", "Height");
  char comment[kMaxPath] = {};
  GetPrivateProfileStringA("Description", "Comment", "", comment, sizeof comment, path);
  side->comment = comment;
}

void WindowsSlideshowHost::StepProgress() { SendDlgItemMessageA(dialog_, kIdProgress, PBM_STEPIT, 0, 0); }

int WindowsSlideshowHost::WriteOutput(const char* path, uint64_t size, const PieceProducer& presentation) {
  // Declining to replace a read-only file writes nothing: the album must not be deleted then, and the
  // user needs no failure message for their own answer.
  bool replaced = false;
  const int result = WriteOutputFile(path, size, presentation, &replaced);
  // The output counts as written only when the writer succeeded and the file was replaced. Result
  // 1 without replacement is the user's refusal: the path is remembered for FailureReason and the
  // build gets 0, as for a failure.
  writerFailed_ = result == 0 || !replaced;
  if (result == 1 && !replaced) declined_ = path;
  return replaced ? 1 : 0;
}

void WindowsSlideshowHost::RemoveFile(const char* path) { ::DeleteFileA(path); }

void WindowsSlideshowHost::BuildFailed(const std::string& reason) { reason_ = reason; }

std::string WindowsSlideshowHost::FailureReason() const {
  // A refusal takes precedence over the builder's own reason, because it is the cause of the
  // failure the builder saw.
  return declined_.empty() ? reason_ : declined_ + ": the read-only file was kept, not replaced";
}

INT_PTR CALLBACK PackagerDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // lParam is the context that RunPackager handed to DialogBoxParamA. TRUE lets the system give
    // the first control the focus.
    case WM_INITDIALOG: OnInitDialog(dialog, reinterpret_cast<PackagerContext*>(lParam)); return TRUE;
    case WM_COMMAND: OnCommand(dialog, LOWORD(wParam)); return TRUE;
    case WM_CLOSE: EndDialog(dialog, IDCANCEL); return TRUE;
    default: return FALSE;
  }
}

int GetModuleFolder(char* path) {
  char name[kMaxPath];
  DWORD length = GetModuleFileNameA(nullptr, name, kMaxPath);
  // A length equal to the buffer size means the name was cut, so it is refused. The caller's
  // buffer is written only on success.
  if (length == 0 || length >= kMaxPath) return 0;
  char* last = std::strrchr(name, '\\');
  if (last == nullptr) return 0;
  last[1] = 0;
  // The count covers the backslash and the new terminator: for C:\tools\a.exe the last backslash
  // is at index 8, so 10 bytes are copied.
  std::memcpy(path, name, static_cast<size_t>(last - name) + 2);
  return 1;
}

base::StatusCode WriteDesktopPage(const PackagerContext* context, const char* pagePath, const char* containerPath) {
  HRSRC found = FindResourceA(g_instance, MAKEINTRESOURCEA(kDesktopPageResource), MAKEINTRESOURCEA(10));
  HGLOBAL loaded = found != nullptr ? LoadResource(g_instance, found) : nullptr;
  const void* text = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (text == nullptr) return base::kFail;
  // The resource's size is passed along because resource data need not end with a zero.
  std::string page = FormatDesktopPage(static_cast<const char*>(text), SizeofResource(g_instance, found),
                                       context->width, context->height, containerPath);
  return base::SaveFile(pagePath, page.data(), static_cast<uint32_t>(page.size())) == base::kSuccess ? base::kSuccess
                                                                                                     : base::kFail;
}

base::StatusCode MailAttachment(HWND, const char* path) {
  const char* name = path != nullptr ? std::strrchr(path, '\\') : nullptr;
  if (name == nullptr) return base::kFail;
  HMODULE library = LoadSystemLibrary(kMailLibrary);
  auto send = library != nullptr
                  ? reinterpret_cast<LPMAPISENDMAIL>(reinterpret_cast<void*>(GetProcAddress(library, "MAPISendMail")))
                  : nullptr;
  if (send == nullptr) {
    if (library != nullptr) FreeLibrary(library);
    return kMailNotFound;
  }
  MapiFileDesc file = {};
  // The value -1 tells the mail client that the attachment has no position within the message
  // text.
  file.nPosition = static_cast<ULONG>(-1);
  file.lpszPathName = const_cast<char*>(path);
  file.lpszFileName = const_cast<char*>(name + 1);
  MapiMessage mail = {};
  mail.lpszSubject = const_cast<char*>(" ");
  mail.lpszNoteText = const_cast<char*>(" ");
  mail.nFileCount = 1;
  mail.lpFiles = &file;
  // No session is passed and MAPI_DIALOG is set, so the client shows its own window and the user
  // fills in the recipient. The structs are locals and the library is loaded just for this, so
  // both must outlast the call.
  ULONG result = send(0, 0, &mail, MAPI_DIALOG, 0);
  FreeLibrary(library);
  // A user who closes the mail window or does not log in has made a choice, so both count as
  // success.
  return result == SUCCESS_SUCCESS || result == MAPI_USER_ABORT || result == MAPI_E_LOGIN_FAILURE ? base::kSuccess
                                                                                                  : base::kFail;
}

void RunPackager() {
  g_instance = GetModuleHandleA(nullptr);
  CoInitialize(nullptr);
  // Registers the progress bar's window class, which must exist before the dialog that contains
  // one is created.
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  PackagerContext* context = new PackagerContext();
  char album[kMaxPath];
  // The result is 0 or the id of the message to show. The steps after it run only while it is 0,
  // so an album is read only from a command line that was understood.
  uint32_t message = ParseCommandLine(GetCommandLineA(), album, &context->mode, context->outputName);
  uint32_t systemError = 0;
  if (message == 0) {
    CompleteAlbumName(album);
    message = ReadAlbum(album, context, &systemError);
  }
  bool made = false;
  if (message != 0) {
    ShowMessage(nullptr, message, MB_ICONSTOP);
  } else if (systemError != 0) {
    ShowSystemError(album, systemError);
  } else {
    const INT_PTR ended = DialogBoxParamA(g_instance, MAKEINTRESOURCEA(kDialogPackager), nullptr, PackagerDialogProc,
                                          reinterpret_cast<LPARAM>(context));
    // A dialog that could not be created gives -1, which counts as not made, so the album is kept.
    made = ended == IDOK;
    if (ended == IDCANCEL) SayOnStandardError("closed without making a slideshow");
  }
  // The text is freed first because its pointer is held in the context.
  base::OwnFreeMem(context->albumText);
  delete context;
  // The album goes once the slideshow was made from it (its pictures are gone then).
  if (made) DeleteFileA(album);
  CoUninitialize();
  // 0 only when the slideshow was made; the usage box, a failure or closing the dialog give 1.
  ExitProcess(made ? 0 : 1);
}

}  // namespace packager
