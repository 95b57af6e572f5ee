/* A small host of RVWIA.dll for the demo: it lists the devices of the stand-in acquisition service
   (a camera and a scanner; this machine has no real ones), walks the camera's items and folders,
   copies a picture into a file with the progress the library reports, lists the camera's handlers and
   shows it all in a window with the picture's thumbnail drawn from the library's bitmap.

   rvwia_demo [seconds]   closes itself after that many seconds (default: when the window is closed) */
#include <windows.h>

#include <objbase.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tests/acquire/host/rvwia_tables.h"
#include "tests/standins/wia/wia_standin_c.h"

/* Numbers from WM_APP upwards are left to applications, so this one cannot be mistaken for a
   system message. */
#define NOTIFY_MESSAGE (WM_APP + 1)
#define MAX_LINES 40
#define LINE_LENGTH 160

/* The report is collected here once, then both printed and painted, so the window can be redrawn
   at any time without asking the library again. */
static char g_lines[MAX_LINES][LINE_LENGTH];
static int g_lineCount = 0;
/* Points into the item kept as `shown` in main, which therefore has to outlive the window. */
static const BITMAPINFOHEADER* g_thumbnail = NULL;
static char g_progress[LINE_LENGTH] = "";

/* Lines after the fortieth are dropped, and a line is cut at 159 characters to leave room for the
   terminator. */
static void Line(const char* format, ...) {
  va_list arguments;
  if (g_lineCount >= MAX_LINES) return;
  va_start(arguments, format);
  vsnprintf(g_lines[g_lineCount++], LINE_LENGTH, format, arguments);
  va_end(arguments);
}

static const char* KindName(LONG kind) {
  static const char* const kNames[] = {"other", "folder", "picture", "sound", "video"};
  return kind >= 0 && kind <= 4 ? kNames[kind] : "?";
}

static const char* FormatName(LONG format) {
  switch (format) {
    case 0: return "-";
    case 5: return "JPEG";
    case 21: return "AVI";
    case 27: return "WAV";
    default: return "other";
  }
}

static const char* DeviceTypeName(LONG type) {
  static const char* const kNames[] = {"other", "camera", "scanner", "video"};
  return type >= 0 && type <= 3 ? kNames[type] : "?";
}

static void DescribeItem(Item* item, int depth) {
  LONG width = 0, height = 0;
  SYSTEMTIME time;
  char size[48] = "";
  char when[48] = "";
  /* Size and time are optional: when a getter returns 0 the text stays empty and its column is
     printed blank. */
  if (item->t->GetPixelSize(item, &width, &height)) snprintf(size, sizeof size, "%ld x %ld", width, height);
  if (item->t->GetItemTime(item, &time)) {
    snprintf(when, sizeof when, "%04u-%02u-%02u %02u:%02u", time.wYear, time.wMonth, time.wDay, time.wHour,
             time.wMinute);
  }
  /* The starred width pads an empty string, which makes the indent: 2 spaces at depth 0 and 4 at
     depth 1. */
  Line("%*s%-10s %-8s %-6s %-10s %-16s %s", depth * 2 + 2, "", item->t->GetName(item) ? item->t->GetName(item) : "?",
       KindName(item->t->GetKind(item)), FormatName(item->t->GetFormat(item)), size, when,
       item->t->GetThumbDIB(item) != NULL ? "thumbnail" : "");
}

/* The camera's items, folders one level down; the first picture with a thumbnail is kept in *shown. */
static void WalkCamera(Rvwia* rvwia, Item** shown) {
  /* Items handed out by the library are the caller's to delete. Folders are kept for the second
     loop, one picture goes to the caller through *shown, and the other items are deleted at once. */
  Item* folders[8];
  int folderCount = 0, i;
  Item* item;
  for (item = rvwia->t->GetFirstItem(rvwia); item != NULL; item = rvwia->t->GetNextItem(rvwia)) {
    DescribeItem(item, 0);
    if (item->t->GetKind(item) == 1 && folderCount < 8) {
      folders[folderCount++] = item;
    } else if (*shown == NULL && item->t->GetThumbDIB(item) != NULL) {
      *shown = item;
    } else {
      item->t->Delete(item);
    }
  }
  /* Folders are entered after the first walk has ended, because the device object holds a single
     current folder and a single walk position. */
  for (i = 0; i < folderCount; ++i) {
    Line("  in %s:", folders[i]->t->GetName(folders[i]));
    rvwia->t->SetCurrentFolder(rvwia, folders[i]);
    for (item = rvwia->t->GetFirstItem(rvwia); item != NULL; item = rvwia->t->GetNextItem(rvwia)) {
      DescribeItem(item, 1);
      item->t->Delete(item);
    }
    folders[i]->t->Delete(folders[i]);
  }
  /* NULL makes the root the current folder again. */
  rvwia->t->SetCurrentFolder(rvwia, NULL);
}

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case NOTIFY_MESSAGE:
      /* Code 0 is progress, with the percentage in lParam. Other codes are ignored here. */
      if (wParam == 0) {
        char step[16];
        snprintf(step, sizeof step, " %ld%%", (long)lParam);
        /* strncat adds a terminator beyond the count it is given, hence the - 1. Steps that no
           longer fit are cut off. */
        strncat(g_progress, step, sizeof g_progress - strlen(g_progress) - 1);
      }
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      HFONT old = (HFONT)SelectObject(dc, GetStockObject(ANSI_FIXED_FONT));
      int i;
      SetBkMode(dc, TRANSPARENT);
      for (i = 0; i < g_lineCount; ++i) TextOutA(dc, 12, 12 + i * 16, g_lines[i], (int)strlen(g_lines[i]));
      if (g_thumbnail != NULL) {
        /* The pixels start right behind the header, which is what g_thumbnail + 1 addresses.
           Source and target sizes are equal, so nothing is scaled. */
        StretchDIBits(dc, 560, 36, g_thumbnail->biWidth, g_thumbnail->biHeight, 0, 0, g_thumbnail->biWidth,
                      g_thumbnail->biHeight, g_thumbnail + 1, (const BITMAPINFO*)g_thumbnail, DIB_RGB_COLORS, SRCCOPY);
        TextOutA(dc, 560, 164, "IMG_0001 thumbnail", 18);
      }
      /* The font that came with the device context is put back before the context is released. */
      SelectObject(dc, old);
      EndPaint(window, &paint);
      return 0;
    }
    /* The timer ends the program the same way as closing the window: DestroyWindow leads to
       WM_DESTROY, which ends the message loop. */
    case WM_TIMER:
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

int main(int argc, char** argv) {
  /* Text that is not a number gives 0, which means no timer. */
  const int seconds = argc > 1 ? atoi(argv[1]) : 0;
  WNDCLASSA windowClass;
  HWND window;
  MSG message;
  HMODULE library;
  CreateRVWIAFn create;
  DestroyRVWIAFn destroy;
  Rvwia* rvwia;
  Handlers* handlers;
  Item* shown = NULL;
  WiaDeviceInfo info;
  char target[MAX_PATH + 32];
  LONG i, count;

  CoInitialize(NULL);
  /* Installed before the device object is created, so that the library finds this service and not
     the system's. */
  if (StandinInstall() != S_OK) {
    printf("rvwia_demo: the stand-in service does not start\n");
    return 1;
  }
  library = LoadLibraryA("RVWIA.dll");
  /* The step through void (*)(void) is the usual way to convert between unlike function types
     without a warning. */
  create = library != NULL ? (CreateRVWIAFn)(void (*)(void))GetProcAddress(library, "CreateRVWIA") : NULL;
  destroy = library != NULL ? (DestroyRVWIAFn)(void (*)(void))GetProcAddress(library, "DestroyRVWIA") : NULL;
  rvwia = create != NULL ? create() : NULL;
  if (rvwia == NULL || destroy == NULL) {
    printf("rvwia_demo: RVWIA.dll, its exports or its device object not found\n");
    return 1;
  }
  memset(&windowClass, 0, sizeof windowClass);
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = GetModuleHandleA(NULL);
  windowClass.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
  windowClass.hCursor = LoadCursor(NULL, IDC_ARROW);
  windowClass.lpszClassName = "RvwiaDemo";
  RegisterClassA(&windowClass);
  window = CreateWindowExA(0, "RvwiaDemo", "RVWIA.dll host: the stand-in camera", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                           0, 760, 520, NULL, NULL, windowClass.hInstance, NULL);
  /* Set before the transfer, whose progress is to reach WindowProc. */
  rvwia->t->SetNotifyWindow(rvwia, window, NOTIFY_MESSAGE);

  count = rvwia->t->GetDeviceCount(rvwia);
  Line("RVWIA.dll: %ld devices", count);
  for (i = 0; i < count; ++i) {
    if (!rvwia->t->GetDeviceInfo(rvwia, i, &info)) continue;
    rvwia->t->GetDeviceInfoById(rvwia, info.deviceId, &info);
    /* A device without picture counters reports -1, so the scanner gets the shorter line. */
    if (info.picturesTaken >= 0) {
      Line("  %-16s %-8s %ld pictures taken, %ld left", info.deviceName, DeviceTypeName(info.deviceType),
           info.picturesTaken, info.picturesRemaining);
    } else {
      Line("  %-16s %s", info.deviceName, DeviceTypeName(info.deviceType));
    }
  }
  Line("");
  Line("Items of the camera:");
  /* If the device does not open, `shown` stays NULL and the transfer part is skipped. */
  if (rvwia->t->OpenDevice(rvwia, StandinCameraId())) WalkCamera(rvwia, &shown);
  if (shown != NULL) {
    g_thumbnail = shown->t->GetThumbDIB(shown);
    GetTempPathA(MAX_PATH, target);
    strcat(target, "rvwia_demo.jpg");
    /* TransferItem refuses a target that exists, so a file left by an earlier run has to go first. */
    DeleteFileA(target);
    Line("");
    Line("Transfer of %s:", shown->t->GetName(shown));
    if (rvwia->t->TransferItem(rvwia, shown->t->GetFullName(shown), target)) {
      /* g_progress is already complete here although no message loop has run yet: the
         notifications are handled while TransferItem is running. */
      Line("  progress%s", g_progress);
      Line("  %ld bytes in %s", shown->t->GetItemSize(shown), target);
    } else {
      Line("  failed");
    }
    DeleteFileA(target);
  }
  handlers = rvwia->t->GetHandlerList(rvwia, StandinCameraId());
  Line("");
  Line("Handlers of the camera's arrival:");
  for (i = 0; handlers != NULL && i < handlers->t->GetCount(handlers); ++i) {
    Line("  %-14s %-20s %s", handlers->t->GetName(handlers, i), handlers->t->GetCommandLine(handlers, i),
         handlers->t->IsDefault(handlers, i) ? "(default)" : "");
  }
  /* The list belongs to the caller. Line has copied its texts by now, so nothing refers to it any
     more. */
  if (handlers != NULL) handlers->t->Delete(handlers);
  /* Printed before the message loop, so the report is available while the window is still open. */
  for (i = 0; i < g_lineCount; ++i) printf("%s\n", g_lines[i]);
  fflush(stdout);

  /* The window was visible before the lines existed; this makes it paint them. */
  InvalidateRect(window, NULL, TRUE);
  if (seconds > 0) SetTimer(window, 1, (UINT)seconds * 1000, NULL);
  /* GetMessageA gives 0 for WM_QUIT and -1 for an error, and both end the loop. */
  while (GetMessageA(&message, NULL, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  /* The item and the device object go before FreeLibrary, since their code lives in the library,
     and COM is closed last. */
  if (shown != NULL) shown->t->Delete(shown);
  destroy(rvwia);
  StandinRemove();
  FreeLibrary(library);
  CoUninitialize();
  return 0;
}
