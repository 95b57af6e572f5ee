// sandrel.exe: the player program. Installs the crash filter, checks the display depth, starts the
// engine, chooses the presentation (the first command-line argument; else the program's own RCDATA
// resource "PRESENTATION"; else an open-file dialog), runs the thread-message loop that opens,
// replaces and closes presentations, and ends with the closing information dialog 2000. A
// presentation that cannot be opened shows an error box with the file's name and the reason and ends
// the program without the closing dialog. Cancel in the file dialog that the program's own start page
// opens ends the program.
//
// Private thread messages are taken only with a null window (PM_LOAD_DIALOG also from the
// presentation window); the file name always comes from the program's own state. The program's exit
// code is 1 when its presentation could not be opened or shown, else 0.
#include <windows.h>

#include <commdlg.h>
#include <cstring>
#include <shellapi.h>

#include "base/memblock.h"
#include "engine/appl_side.h"
#include "engine/engine.h"
#include "engine/error_box.h"
#include "engine/page_history.h"
#include "engine/platform.h"
#include "engine/presentation.h"
#include "engine/view.h"
#include "engine/win/engine_platform_win.h"
#include "engine/win/module_resources.h"
#include "engine/win/player_platform_win.h"
#include "engine/window_proc.h"
#include "player/win/player_frame_win.h"
#include "player/win/player_parts_win.h"

namespace player {

#ifndef SANDREL_INFO_WEB
#define SANDREL_INFO_WEB "https://www.sandrel.example/"
#endif
#ifndef SANDREL_INFO_MAIL
#define SANDREL_INFO_MAIL "mailto:info@sandrel.example"
#endif

namespace {

constexpr UINT kInfoDialog = 2000;
constexpr int kInfoTitle = 2010;
constexpr int kInfoWeb = 2020;
constexpr int kInfoMail = 2030;
constexpr UINT kInfoTimeout = 10000;  // ms
constexpr UINT_PTR kInfoTimer = 1;
constexpr int kInfoFontHeight = 20;
constexpr char kOpenFilter[] = "Sandrel (*.qdk)\0*.qdk\0";

struct Player {
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  char fileName[kCommandLineFileSize] = {};
  engine::PresentationContext* context = nullptr;
  engine::PresentationInfo info;
  uint32_t exitFlags = 0;
  HWND presentationWindow = nullptr;
  HWND backgroundWindow = nullptr;
  HBRUSH brush = nullptr;
  engine::LoopMessage lastMessage;
  int exitCode = 0;
  bool failureShown = false;
  uint32_t source =
      0;  // how the shown presentation was opened  // an error box said why the show ended: no closing dialog
};
Player g;

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
      if (wParam != VK_ESCAPE) break;
      if (EscapeEndsShow(g.info.style)) PostQuitMessage(0);
      return 0;  // Escape never reaches the elements
    case engine::PM_EXIT:
      if (ExitMessageEndsShow(lParam, g.info.style)) PostQuitMessage(0);
      return 0;
    case WM_SYSCOMMAND: {
      WPARAM command = wParam & 0xFFF0;
      if (command == SC_SCREENSAVE || command == SC_MONITORPOWER || command == SC_KEYMENU) return 0;
      break;
    }
    case engine::PM_SET_EXIT_FLAGS: g.exitFlags = static_cast<uint32_t>(lParam); return 0;
    default: break;
  }
  if (g.context == nullptr || window != g.presentationWindow) return DefWindowProcA(window, message, wParam, lParam);
  return engine::PresentationWndProc(g.context, window, message, wParam, lParam, &g.lastMessage);
}

void ClosePresentationWindow() {
  engine::ClosePresentationWindow(&g.context, g.presentationWindow, g.backgroundWindow, g.brush);
  g.presentationWindow = nullptr;
  g.backgroundWindow = nullptr;
  g.brush = nullptr;
}

// The error box naming the presentation and why it cannot be opened.
void ShowOpenFailure(engine::OpenFailure why) {
  constexpr uint32_t kReasonSize = 260;  // a string of the table
  char reason[kReasonSize] = "";
  engine::Platform().loadString(OpenFailureMessage(why), reason, sizeof reason);
  engine::ShowErrorBox(nullptr, kMsgErrorTitle, kMsgCannotOpen, reason, g.fileName);
  g.failureShown = true;
}

bool LoadPresentation(uint32_t source) {
  g.exitFlags = 0;
  g.source = source;
  engine::OpenFailure why = engine::OpenFailure::kNone;
  g.context = engine::OpenPresentation(source, g.fileName, &why);
  if (g.context == nullptr) {
    ShowOpenFailure(why);
    return false;
  }
  g.info = engine::PresentationInfo{};
  engine::GetPresentationInfo(g.context, &g.info);
  char title[base::kMaxPathLength] = "";
  engine::GetPresentationTitle(g.context, title, sizeof title);
  if (engine::CreateBackgroundWindow(g.instance, g.icon, g.info, title, &g.backgroundWindow, &g.brush, 0) !=
      base::kSuccess) {
    return false;
  }
  engine::PixelRect place;
  engine::ComputeWindowPlacement(g.info, engine::CurrentDesktopMetrics(), &place);
  DWORD exStyle = (g.info.style & engine::kStyleTopmost) != 0 ? WS_EX_TOPMOST : 0;
  DWORD style = (g.info.style & engine::kStyleFramed) != 0 ? kFramedStyle : kPopupStyle;
  HWND window = CreateWindowExA(exStyle, engine::kMainWindowClass, title, style, place.x, place.y, place.width,
                                place.height, g.backgroundWindow, nullptr, g.instance, nullptr);
  if (window == nullptr) return false;
  g.presentationWindow = window;
  g.context->window = window;
  engine::ViewSurface* view = nullptr;
  if (engine::CreateWindowView(g.context, window, &view) != base::kSuccess) return false;
  if (engine::AttachPresentation(g.context, g.context->presentationChunk, nullptr) != base::kSuccess) return false;
  if (engine::ReportStartPage(g.context) != base::kSuccess) {
    g.failureShown = true;
    return false;
  }
  ShowWindow(window, (g.info.style & engine::kStyleMaximised) != 0 ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  UpdateWindow(window);
  return true;
}

bool AskForFile(HWND owner) {
  g.fileName[0] = 0;
  OPENFILENAMEA request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = owner;
  request.lpstrFilter = kOpenFilter;
  request.nFilterIndex = 1;
  request.lpstrFile = g.fileName;
  request.nMaxFile = sizeof g.fileName;
  request.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  return GetOpenFileNameA(&request) != 0;
}

void RunLoop() {
  MSG msg;
  for (;;) {
    BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      ClosePresentationWindow();
      return;
    }
    g.lastMessage = engine::ToLoopMessage(msg);
    bool thread = msg.hwnd == nullptr;
    bool loadDialog =
        msg.message == engine::PM_LOAD_DIALOG && (thread || (msg.hwnd == g.presentationWindow && msg.hwnd != nullptr));
    if (thread && msg.message == engine::PM_LOAD_PRESENTATION) {
      uint32_t source = static_cast<uint32_t>(msg.lParam);
      if ((source != engine::kSourceProgramFile && source != engine::kSourcePlainFile) || !LoadPresentation(source)) {
        g.exitCode = 1;
        ClosePresentationWindow();
        return;
      }
      continue;
    }
    if (thread && msg.message == engine::PM_CLOSE_PRESENTATION) {
      ClosePresentationWindow();
      continue;
    }
    if (thread && msg.message == engine::PM_SET_FILE_NAME) continue;  // the name is the program's own
    if (loadDialog) {
      bool chooser = g.source == engine::kSourceProgramFile && engine::PageHistoryLength(g.context) == 0;
      if (!AskForFile(g.presentationWindow)) {
        // Cancel in the dialog of the program's own start page: nothing to play, as if no file was given.
        if (chooser) PostQuitMessage(0);
        continue;
      }
      ClosePresentationWindow();
      if (!LoadPresentation(engine::kSourcePlainFile)) {
        g.exitCode = 1;
        ClosePresentationWindow();
        return;
      }
      continue;
    }
    if (thread) continue;  // no other thread message is taken
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

HFONT g_infoFont = nullptr;

void CloseInfoDialog(HWND dialog) {
  KillTimer(dialog, kInfoTimer);
  EndDialog(dialog, 0);
  if (g_infoFont != nullptr) DeleteObject(g_infoFont);
  g_infoFont = nullptr;
}

INT_PTR CALLBACK InfoDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      g_infoFont = CreateFontA(kInfoFontHeight, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_ROMAN, "Arial");
      SendDlgItemMessageA(dialog, kInfoTitle, WM_SETFONT, reinterpret_cast<WPARAM>(g_infoFont), TRUE);
      SetDlgItemTextA(dialog, kInfoWeb, SANDREL_INFO_WEB);
      SetDlgItemTextA(dialog, kInfoMail, SANDREL_INFO_MAIL);
      SetTimer(dialog, kInfoTimer, kInfoTimeout, nullptr);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL: CloseInfoDialog(dialog); return TRUE;
        case kInfoWeb: ShellExecuteA(dialog, nullptr, SANDREL_INFO_WEB, nullptr, nullptr, SW_SHOWNORMAL); return TRUE;
        case kInfoMail: ShellExecuteA(dialog, nullptr, SANDREL_INFO_MAIL, nullptr, nullptr, SW_SHOWNORMAL); return TRUE;
        default: return FALSE;
      }
    case WM_CTLCOLORSTATIC: {
      int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
      if (id != kInfoWeb && id != kInfoMail) return FALSE;
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, RGB(0, 0, 255));
      SetBkMode(dc, TRANSPARENT);
      return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
    }
    case WM_TIMER:
    case WM_CLOSE: CloseInfoDialog(dialog); return TRUE;
    default: return FALSE;
  }
}

void ShowInfoDialog() {
  void* dialogTemplate = engine::LoadDialogTemplateFromFile(g.instance, kInfoDialog);
  if (dialogTemplate == nullptr) return;
  DialogBoxIndirectParamA(g.instance, static_cast<LPCDLGTEMPLATEA>(dialogTemplate), nullptr, InfoDialogProc, 0);
  base::OwnFreeMem(dialogTemplate);
}

bool ChooseSource(uint32_t* source) {
  if (GetCommandLineFile(GetCommandLineA(), g.fileName) != 0) {
    *source = engine::kSourcePlainFile;
    return true;
  }
  if (FindResourceA(g.instance, "presentation", MAKEINTRESOURCEA(10)) != nullptr &&
      GetModuleFileNameA(nullptr, g.fileName, sizeof g.fileName) > 0 &&
      GetModuleFileNameA(nullptr, g.fileName, sizeof g.fileName) < sizeof g.fileName) {
    *source = engine::kSourceProgramFile;
    return true;
  }
  if (AskForFile(nullptr)) {
    *source = engine::kSourcePlainFile;
    return true;
  }
  return false;
}

[[noreturn]] void PlayerMain() {
  SetUnhandledExceptionFilter(CrashFilter);
  g.instance = GetModuleHandleA(nullptr);
  InstallPlayerParts(g.instance);
  engine::AttachModule(g.instance, 1);
  if (CheckColorDepth() == base::kSuccess) {
    engine::StartEngine();
    g.icon = engine::LoadIconFromFile(g.instance, engine::kProgramIcon);
    if (engine::RegisterMainWindowClass(g.instance, g.icon, MainWndProc) == base::kSuccess) {
      uint32_t source = 0;
      if (ChooseSource(&source)) {
        PostThreadMessageA(GetCurrentThreadId(), engine::PM_SET_FILE_NAME, 0, 0);
        PostThreadMessageA(GetCurrentThreadId(), engine::PM_LOAD_PRESENTATION, 0, static_cast<LPARAM>(source));
        RunLoop();
      }
    }
    if (g.icon != nullptr) DestroyIcon(g.icon);
    engine::StopEngine();
  }
  engine::AttachModule(g.instance, 0);
  if ((g.exitFlags & engine::kStyleNoClosingDialog) == 0 && !g.failureShown) ShowInfoDialog();
  ExitProcess(static_cast<UINT>(g.exitCode));
}

}  // namespace

}  // namespace player

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { player::PlayerMain(); }
