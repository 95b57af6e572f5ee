// tolvane.scr: the screen saver. The player's engine with its own entry: it plays only the
// presentation stored in its own file (RCDATA "PRESENTATION"), full screen over a background window
// (/s) or inside the preview window of the display settings (/p <window>), and ends on any input
// outside the preview. /c and unknown options show the information message 20008, /a message 20007;
// no option does nothing. A second instance ends at once. No open dialog, no thread messages, no
// closing information dialog; the exit code is always 0.
//
// The preview window's number is used only when it names a window; the program's own name may take
// the system's whole path length.
#include <windows.h>

#include "engine/engine.h"
#include "engine/error_box.h"
#include "engine/presentation.h"
#include "engine/view.h"
#include "engine/win/engine_platform_win.h"
#include "engine/win/module_resources.h"
#include "engine/win/player_platform_win.h"
#include "engine/window_proc.h"
#include "player/saver_options.h"
#include "player/win/player_frame_win.h"
#include "player/win/player_parts_win.h"

namespace player {

namespace {

constexpr char kSaverWindowTitle[] = "Sandrel screensaver window";
constexpr DWORD kPreviewStyle = 0x50800000;     // visible child window with a border
constexpr DWORD kSaverPopupStyle = 0xC0080000;  // popup with system menu
constexpr DWORD kSaverExStyle = WS_EX_TOPMOST;
constexpr uint32_t kBlack = 0;

struct Saver {
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  int32_t mode = kSaverNothing;
  HWND parent = nullptr;  // the preview window (mode 3)
  char fileName[base::kMaxPathLength] = {};
  engine::PresentationContext* context = nullptr;
  engine::PresentationInfo info;
  HWND window = nullptr;
  HWND backgroundWindow = nullptr;
  HBRUSH brush = nullptr;
  POINT cursorAtStart{};
  engine::LoopMessage lastMessage;
};
Saver g;

bool InPreview() { return g.mode == kSaverPreview; }

// Outside the preview: keys, buttons, PM_EXIT and a mouse move that left the cursor elsewhere than
// at the start end the show.
bool InputEndsShow(UINT message) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case engine::PM_EXIT: return true;
    case WM_MOUSEMOVE: {
      POINT p{};
      GetCursorPos(&p);
      return p.x != g.cursorAtStart.x || p.y != g.cursorAtStart.y;
    }
    default: return false;
  }
}

LRESULT CALLBACK SaverWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!InPreview()) {
    if (message == WM_SETCURSOR) {
      SetCursor(nullptr);
      return 0;
    }
    if (InputEndsShow(message)) {
      PostQuitMessage(0);
      return 0;
    }
  }
  if (message == WM_CLOSE || message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  if (g.context == nullptr || window != g.window) return DefWindowProcA(window, message, wParam, lParam);
  return engine::PresentationWndProc(g.context, window, message, wParam, lParam, &g.lastMessage);
}

// The program's own file name, when it holds the presentation resource.
bool FindOwnPresentation() {
  if (FindResourceA(g.instance, "presentation", MAKEINTRESOURCEA(10)) == nullptr) return false;
  DWORD length = GetModuleFileNameA(nullptr, g.fileName, sizeof g.fileName);
  return length > 0 && length < sizeof g.fileName;
}

bool CreateSaverWindow() {
  engine::PixelRect place{};
  DWORD style = kSaverPopupStyle;
  HWND owner = g.backgroundWindow;
  if (InPreview()) {
    RECT client{};
    GetClientRect(g.parent, &client);
    place = engine::PixelRect{0, 0, client.right - client.left, client.bottom - client.top};
    style = kPreviewStyle;
    owner = g.parent;
  } else {
    engine::ComputeWindowPlacement(g.info, engine::CurrentDesktopMetrics(), &place);
  }
  g.window = CreateWindowExA(kSaverExStyle, engine::kMainWindowClass, kSaverWindowTitle, style, place.x, place.y,
                             place.width, place.height, owner, nullptr, g.instance, nullptr);
  GetCursorPos(&g.cursorAtStart);
  return g.window != nullptr;
}

bool StartShow() {
  if (!FindOwnPresentation()) return false;
  g.context = engine::OpenPresentation(engine::kSourceScreenSaver, g.fileName);
  if (g.context == nullptr) return false;
  g.context->forcedCursor = engine::kCursorNone;
  engine::GetPresentationInfo(g.context, &g.info);
  if (!InPreview()) {
    if (g.info.background == 0xFFFFFFFFu) g.info.background = kBlack;
    if (engine::CreateBackgroundWindow(g.instance, g.icon, g.info, kSaverWindowTitle, &g.backgroundWindow, &g.brush,
                                       1) != base::kSuccess) {
      return false;
    }
    player::CoverScreen(g.backgroundWindow);
  }
  if (!CreateSaverWindow()) return false;
  g.context->window = g.window;
  engine::ViewSurface* view = nullptr;
  if (engine::CreateWindowView(g.context, g.window, &view) != base::kSuccess) return false;
  if (engine::AttachPresentation(g.context, g.context->presentationChunk, nullptr) != base::kSuccess) return false;
  ShowWindow(g.window, (g.info.style & engine::kStyleMaximised) != 0 ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  UpdateWindow(g.window);
  return true;
}

void RunLoop() {
  MSG msg;
  for (;;) {
    BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) return;
    g.lastMessage = engine::ToLoopMessage(msg);
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// Everything StartShow made, whatever step it reached.
void EndShow() {
  engine::ClosePresentationWindow(&g.context, g.window, g.backgroundWindow, g.brush);
  g.window = nullptr;
  g.backgroundWindow = nullptr;
  g.brush = nullptr;
}

// The preview window named on the command line, when it is one.
HWND PreviewWindow(uint32_t number) {
  HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(number));
  return number != 0 && IsWindow(window) ? window : nullptr;
}

void Run() {
  uint32_t parent = 0;
  g.mode = ParseSaverCommandLine(&parent, GetCommandLineA());
  if (g.mode == kSaverUnknownOption || g.mode == kSaverConfigure) {
    engine::ShowErrorBox(nullptr, kMsgSaverTitle, kMsgSaverInformation);
    return;
  }
  if (g.mode != kSaverRun && g.mode != kSaverPreview) return;
  if (g.mode == kSaverPreview) {
    g.parent = PreviewWindow(parent);
    if (g.parent == nullptr) return;
  }
  if (StartShow()) RunLoop();
  EndShow();
}

[[noreturn]] void SaverMain() {
  if (FindWindowA(engine::kMainWindowClass, kSaverWindowTitle) != nullptr) ExitProcess(0);
  SetUnhandledExceptionFilter(CrashFilter);
  g.instance = GetModuleHandleA(nullptr);
  InstallPlayerParts(g.instance);
  engine::AttachModule(g.instance, 1);
  if (CheckColorDepth() == base::kSuccess) {
    engine::StartEngine();
    g.icon = engine::LoadIconFromFile(g.instance, engine::kProgramIcon);
    if (engine::RegisterMainWindowClass(g.instance, g.icon, SaverWndProc) == base::kSuccess) Run();
    if (g.icon != nullptr) DestroyIcon(g.icon);
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    engine::StopEngine();
  }
  engine::AttachModule(g.instance, 0);
  ExitProcess(0);
}

}  // namespace

}  // namespace player

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { player::SaverMain(); }
