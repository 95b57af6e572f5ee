/* A host program of RVWIA.dll written as its hosts are: plain C with its own declarations of the
   library's operation tables, loading the library and calling CreateRVWIA and DestroyRVWIA through
   its exports, then every slot of the device object (19), of an item (14) and of a handler list
   (10), as declared in rvwia_tables.h.

   rvwia_host standin   the stand-in service of the tests (a camera and a scanner), registered as this
                        process's device manager so that the library reaches it through CoCreateInstance
   rvwia_host system    the system's own service (under Wine: no devices), the empty paths

   Prints one line per failed check and exits non-zero when any failed. */
#include <windows.h>

#include <objbase.h>
#include <stdio.h>
#include <string.h>

#include "tests/acquire/host/rvwia_tables.h"
#include "tests/standins/wia/wia_standin_c.h"

/* ---- checks and records */

static int g_failures = 0;
/* Counted so that the closing line shows how much was checked, not just that nothing failed. */
static int g_checks = 0;
/* The loop that runs once makes the macro a single statement, so it can follow an unbraced `for`
   or `if`. A failed check does not stop the run, which is why pointers needed later are tested
   again after their CHECK. */
#define CHECK(condition)                                                 \
  do {                                                                   \
    ++g_checks;                                                          \
    if (!(condition)) {                                                  \
      printf("rvwia_host:%d: check failed: %s\n", __LINE__, #condition); \
      ++g_failures;                                                      \
    }                                                                    \
  } while (0)

#define NOTIFY_MESSAGE (WM_APP + 7)
/* Further records are dropped, so the count stops at 64. */
#define MAX_RECORDS 64

/* What the host saw, in order: notifications (code 0-2) and host callbacks (code 10). */
typedef struct {
  WPARAM code;
  LPARAM value;
  /* A copy, so the later checks do not depend on how long the sender keeps its string. */
  char text[1100];
  /* The thread on which the record was made. It tells a message handled by the window's thread
     from a direct callback on the service's thread. */
  DWORD thread;
} Record;
static Record g_records[MAX_RECORDS];
static int g_recordCount = 0;

/* The scenarios set g_recordCount to 0 before a step, so the records that follow belong to that
   step alone. */
static void Remember(WPARAM code, LPARAM value, const char* text) {
  if (g_recordCount >= MAX_RECORDS) return;
  g_records[g_recordCount].code = code;
  g_records[g_recordCount].value = value;
  g_records[g_recordCount].thread = GetCurrentThreadId();
  lstrcpynA(g_records[g_recordCount].text, text != NULL ? text : "", sizeof g_records[0].text);
  ++g_recordCount;
}

static LRESULT CALLBACK NotifyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == NOTIFY_MESSAGE) {
    /* lParam is a string just for codes 1 and 2. For code 0 it is a percentage, and reading a
       number such as 25 as an address would crash. */
    Remember(wParam, lParam, wParam == 1 || wParam == 2 ? (const char*)lParam : NULL);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

/* The table pointer has to come first, because the library calls the host through it as it would a
   C++ object. What follows is the host's own data, which the library has no need to know. */
struct HostCallback {
  const HostCallbackTable* t;
  LONG type;
};

/* Storing the type through `self` shows that the library passes back the very object it was given.
   Code 10 keeps these records apart from window notifications, which use 0 to 2. */
static void SLOT OnDeviceConnected(HostCallback* self, LONG reserved, const char* description, const char* deviceId,
                                   const char* deviceDescription, LONG type, const char* fullItemName) {
  self->type = type;
  CHECK(reserved == 0 && description != NULL && deviceDescription != NULL && fullItemName == NULL);
  Remember(10, 0, deviceId);
}
static const HostCallbackTable kHostCallbackTable = {OnDeviceConnected};

static HWND MakeNotifyWindow(void) {
  WNDCLASSA windowClass;
  memset(&windowClass, 0, sizeof windowClass);
  windowClass.lpfnWndProc = NotifyProc;
  windowClass.hInstance = GetModuleHandleA(NULL);
  windowClass.lpszClassName = "RvwiaHostNotify";
  RegisterClassA(&windowClass);
  /* A message-only window is never shown, yet it receives messages sent to its handle, which is
     enough for notifications. */
  return CreateWindowExA(0, "RvwiaHostNotify", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, windowClass.hInstance, NULL);
}

/* The number of files in the temporary folder whose names start with `prefix`. */
static int CountTemporaryFiles(const char* prefix) {
  /* The 16 extra characters are for the prefix and the pattern: "rvw" and "*.tmp" take 8. */
  char pattern[MAX_PATH + 16];
  WIN32_FIND_DATAA found;
  HANDLE search;
  int count = 0;
  DWORD length = GetTempPathA(MAX_PATH, pattern);
  /* GetTempPathA returns 0 on failure and the size it needs when the buffer is too small. Both
     give -1, which differs from "no such files". */
  if (length == 0 || length > MAX_PATH) return -1;
  lstrcatA(pattern, prefix);
  lstrcatA(pattern, "*.tmp");
  search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do ++count;
  while (FindNextFileA(search, &found));
  FindClose(search);
  return count;
}

/* ---- the stand-in camera: every slot with a device */

static void CheckItemSlots(Item* item) {
  LONG width = 0, height = 0;
  SYSTEMTIME time;
  const BITMAPINFOHEADER* dib;
  CHECK(item->t->GetKind(item) == 2);
  CHECK(item->t->GetFormat(item) == 5); /* JPEG */
  CHECK(strcmp(item->t->GetName(item), "IMG_0001") == 0);
  CHECK(strcmp(item->t->GetFullName(item), "0000\\Root\\IMG_0001") == 0);
  CHECK(strcmp(item->t->GetExtension(item), "JPG") == 0);
  CHECK(item->t->GetThumbWidth(item) == 160 && item->t->GetThumbHeight(item) == 120);
  /* 160 pixels of 3 bytes make rows of 480 bytes, already a multiple of 4 and so without padding;
     120 rows give 57600. */
  CHECK(item->t->GetThumbSize(item) == 57600);
  /* Bytes run blue, green, red, so index 2 is the red of the first pixel. */
  CHECK(item->t->GetThumbData(item) != NULL && item->t->GetThumbData(item)[2] == 255 &&
        item->t->GetThumbData(item)[3] == 1); /* blue of the second pixel */
  dib = item->t->GetThumbDIB(item);
  /* The same pixels must follow the 40-byte header, so byte 3 behind it has the value seen through
     GetThumbData. */
  CHECK(dib != NULL && dib->biSize == 40 && dib->biWidth == 160 && dib->biHeight == 120 && dib->biBitCount == 24 &&
        dib->biSizeImage == 57600 && ((const BYTE*)(dib + 1))[3] == 1);
  CHECK(item->t->GetPixelSize(item, &width, &height) == 1 && width == 640 && height == 480);
  /* The milliseconds are compared too, to show that the time arrives whole and is not cut to
     seconds. */
  CHECK(item->t->GetItemTime(item, &time) == 1 && time.wYear == 2004 && time.wMonth == 5 && time.wDay == 14 &&
        time.wMilliseconds == 250);
  CHECK(item->t->GetItemSize(item) == 4000);
}

static void CheckHandlerSlots(Rvwia* rvwia, const char* cameraId) {
  static const GUID kAlbum = {0xAAAAAAAA, 0xBBBB, 0xCCCC, {1, 2, 3, 4, 5, 6, 7, 8}};
  static const GUID kHost = {0x5EB2502B, 0x1234, 0x4321, {9, 8, 7, 6, 5, 4, 3, 2}};
  Handlers* list;
  /* The last argument is FALSE to register and TRUE to unregister. */
  CHECK(rvwia->t->RegisterHandlerClsid(rvwia, &kHost, "Host class", "Host by class", "host.dll,0", FALSE) == S_OK);
  CHECK(rvwia->t->RegisterHandlerProgram(rvwia, "host.exe /wia", "Host", "Host program", "host.exe,0", FALSE) == S_OK);
  CHECK(StandinRegisteredHandlers() == 2);
  list = rvwia->t->GetHandlerList(rvwia, cameraId);
  CHECK(list != NULL);
  if (list == NULL) return;
  CHECK(strcmp(list->t->GetDeviceId(list), cameraId) == 0);
  CHECK(list->t->GetCount(list) == 4);
  CHECK(strcmp(list->t->GetName(list, 0), "Photo Import") == 0);
  CHECK(strcmp(list->t->GetDescription(list, 1), "Shows the pictures") == 0);
  CHECK(strcmp(list->t->GetIcon(list, 1), "album.exe,1") == 0);
  CHECK(strcmp(list->t->GetCommandLine(list, 3), "host.exe /wia") == 0);
  CHECK(IsEqualGUID(list->t->GetClsid(list, 1), &kAlbum));
  CHECK(IsEqualGUID(list->t->GetClsid(list, 2), &kHost));
  CHECK(list->t->IsDefault(list, 1) == 1 && list->t->IsDefault(list, 0) == 0);
  /* With four entries, 4 is the first index past the end; -1 and 9 try both sides of the range. */
  CHECK(list->t->GetName(list, 4) == NULL && list->t->GetClsid(list, -1) == NULL && list->t->IsDefault(list, 9) == 0);
  list->t->Delete(list);
  /* Unregistered, the program leaves the list; this list goes through its destructor slot. */
  CHECK(rvwia->t->RegisterHandlerProgram(rvwia, "host.exe /wia", "Host", "Host program", "host.exe,0", TRUE) == S_OK);
  /* The first list is already deleted, so the effect of unregistering is seen in a newly fetched
     one. */
  list = rvwia->t->GetHandlerList(rvwia, cameraId);
  CHECK(list != NULL && list->t->GetCount(list) == 3);
  /* The argument 1 asks for the memory to be freed too, so Delete must not follow. */
  if (list != NULL) list->t->Destructor(list, 1);
}

static void RunStandin(CreateRVWIAFn create, DestroyRVWIAFn destroy) {
  const char* cameraId = StandinCameraId();
  HWND window = MakeNotifyWindow();
  /* The type starts as -1, a value no device type has, so the later check for 1 proves that the
     callback ran. */
  HostCallback host = {&kHostCallbackTable, -1};
  WiaDeviceInfo info;
  Rvwia* rvwia;
  Item *first, *folder, *sound, *item;
  char target[MAX_PATH + 32];
  int i;

  CHECK(StandinInstall() == S_OK);
  rvwia = create();
  CHECK(rvwia != NULL);
  if (rvwia == NULL) return;
  /* The slot returns the window set before: NULL the first time, then the window from the first
     call. */
  CHECK(rvwia->t->SetNotifyWindow(rvwia, window, NOTIFY_MESSAGE) == NULL);
  CHECK(rvwia->t->SetNotifyWindow(rvwia, window, NOTIFY_MESSAGE) == window);
  CHECK(rvwia->t->SetEventCallback(rvwia, &host) != NULL);

  /* Devices. */
  CHECK(rvwia->t->GetDeviceCount(rvwia) == 2);
  /* In the library's numbering 1 is a camera and 2 a scanner. */
  CHECK(rvwia->t->GetDeviceCountByType(rvwia, 1) == 1 && rvwia->t->GetDeviceCountByType(rvwia, 2) == 1);
  CHECK(rvwia->t->GetDeviceCountByType(rvwia, 3) == 0);
  CHECK(rvwia->t->GetDeviceType(rvwia, 0) == 1 && rvwia->t->GetDeviceType(rvwia, 1) == 2);
  /* With two devices, index 2 is out of range and gives 0, the same number as type "other". */
  CHECK(rvwia->t->GetDeviceType(rvwia, 2) == 0);
  /* The field belongs to the host. This mark must still be there after the record has been filled. */
  info.reserved = 0xFEEDF00Du;
  CHECK(rvwia->t->GetDeviceInfo(rvwia, 1, &info) == 1);
  CHECK(info.reserved == 0xFEEDF00Du && info.deviceType == 2 && strcmp(info.deviceName, "Standin Scanner") == 0);
  CHECK(info.picturesTaken == -1 && info.picturesRemaining == -1);
  CHECK(rvwia->t->GetDeviceInfo(rvwia, 2, &info) == 0);
  CHECK(rvwia->t->GetDeviceInfoById(rvwia, cameraId, &info) == 1);
  CHECK(info.deviceType == 1 && strcmp(info.deviceId, cameraId) == 0 && info.picturesTaken == 3 &&
        info.picturesRemaining == 97);

  /* The walk. */
  CHECK(rvwia->t->GetFirstItem(rvwia) == NULL); /* no device open yet */
  CHECK(rvwia->t->OpenDevice(rvwia, cameraId) == 1);
  /* Opening a device makes its root the current folder. */
  CHECK(rvwia->t->IsRootFolder(rvwia) == 1);
  /* Three items are held at the same time, which shows that an item stays valid while the walk
     moves on. */
  first = rvwia->t->GetFirstItem(rvwia);
  folder = rvwia->t->GetNextItem(rvwia);
  sound = rvwia->t->GetNextItem(rvwia);
  CHECK(first != NULL && folder != NULL && sound != NULL);
  if (first == NULL || folder == NULL || sound == NULL) return;
  CHECK(rvwia->t->GetNextItem(rvwia) == NULL);
  CheckItemSlots(first);
  CHECK(folder->t->GetKind(folder) == 1 && strcmp(folder->t->GetName(folder), "DCIM") == 0);
  /* The sound has no thumbnail, so both thumbnail getters give NULL, but its missing extension is
     an empty string that can be compared without a null test. */
  CHECK(sound->t->GetKind(sound) == 3 && sound->t->GetFormat(sound) == 27 && sound->t->GetThumbDIB(sound) == NULL);
  CHECK(strcmp(sound->t->GetExtension(sound), "") == 0 && sound->t->GetThumbData(sound) == NULL);
  rvwia->t->SetCurrentFolder(rvwia, folder);
  CHECK(rvwia->t->IsRootFolder(rvwia) == 0);
  item = rvwia->t->GetFirstItem(rvwia);
  CHECK(item != NULL && strcmp(item->t->GetName(item), "IMG_0002") == 0);
  /* Deleted before the next step on purpose: the walk must not depend on the item it handed out
     last. */
  if (item != NULL) item->t->Delete(item);
  item = rvwia->t->GetNextItem(rvwia);
  CHECK(item != NULL && item->t->GetKind(item) == 4 && item->t->GetFormat(item) == 21);
  if (item != NULL) item->t->Delete(item);
  CHECK(rvwia->t->GetNextItem(rvwia) == NULL); /* "Settings" is neither file nor folder */
  /* The current folder is left before its item is deleted. */
  rvwia->t->SetCurrentFolder(rvwia, NULL);
  CHECK(rvwia->t->IsRootFolder(rvwia) == 1);
  folder->t->Delete(folder);
  sound->t->Delete(sound);

  /* Find, transfer with progress, delete. */
  item = rvwia->t->FindItem(rvwia, "0000\\Root\\DCIM\\IMG_0002");
  CHECK(item != NULL && strcmp(item->t->GetName(item), "IMG_0002") == 0);
  if (item != NULL) item->t->Delete(item);
  GetTempPathA(MAX_PATH, target);
  lstrcatA(target, "rvwia_host_transfer.jpg");
  DeleteFileA(target);
  g_recordCount = 0;
  CHECK(rvwia->t->TransferItem(rvwia, first->t->GetFullName(first), target) == 1);
  /* Progress comes as 0, 25, 50, 75 and 100, hence i * 25 below. The records are complete as soon
     as TransferItem returns; no message loop is needed here. */
  CHECK(g_recordCount == 5);
  /* Bounded by the count as well, so a transfer with too few steps does not check stale records. */
  for (i = 0; i < g_recordCount && i < 5; ++i) CHECK(g_records[i].code == 0 && g_records[i].value == i * 25);
  CHECK(GetFileAttributesA(target) != INVALID_FILE_ATTRIBUTES);
  CHECK(rvwia->t->TransferItem(rvwia, first->t->GetFullName(first), target) == 0); /* the file exists */
  DeleteFileA(target);
  CHECK(rvwia->t->DeleteItem(rvwia, "0000\\Root\\DCIM\\IMG_0002") == 0); /* read-only */
  CHECK(rvwia->t->DeleteItem(rvwia, "0000\\Root\\IMG_0001") == 1);
  /* The deleted picture is no longer found, but the item object fetched earlier is still the
     host's and is deleted on the next line. */
  CHECK(rvwia->t->FindItem(rvwia, "0000\\Root\\IMG_0001") == NULL);
  first->t->Delete(first);

  /* The image dialog and the handlers. */
  CHECK(rvwia->t->ShowImageDialog(rvwia, window) == 1);
  CHECK(StandinImageDialogWasClean(window) == 1);
  CheckHandlerSlots(rvwia, cameraId);

  /* Events from the stand-in's thread: the message on this thread first, then the host callback. */
  g_recordCount = 0;
  /* Both records are checked right after this call, so it has to let this thread handle messages
     before it returns. The window procedure cannot run on this thread otherwise. */
  StandinFireEvent(1, cameraId);
  CHECK(g_recordCount == 2);
  if (g_recordCount == 2) {
    CHECK(g_records[0].code == 1 && strcmp(g_records[0].text, cameraId) == 0);
    CHECK(g_records[0].thread == GetCurrentThreadId());
    CHECK(g_records[1].code == 10 && strcmp(g_records[1].text, cameraId) == 0);
    /* The callback runs directly on the service's thread, so a real host has to guard the data it
       shares with that thread. */
    CHECK(g_records[1].thread == StandinLastEventThread() && g_records[1].thread != GetCurrentThreadId());
    CHECK(host.type == 1);
  }
  g_recordCount = 0;
  StandinFireEvent(0, StandinScannerId());
  /* For a device that leaves there is one record, the window message with code 2; the host
     callback is not called. */
  CHECK(g_recordCount == 1 && g_records[0].code == 2 && strcmp(g_records[0].text, StandinScannerId()) == 0);
  /* The scanner is gone from the device count without the device object being created again. */
  CHECK(rvwia->t->GetDeviceCount(rvwia) == 1);

  CHECK(destroy(rvwia) == 1);
  StandinRemove();
  CHECK(StandinLiveObjects() == 0);
  DestroyWindow(window);
}

/* ---- the system's service: every slot on the empty paths */

static void RunSystem(CreateRVWIAFn create, DestroyRVWIAFn destroy) {
  static const GUID kHost = {0x5EB2502B, 0x1234, 0x4321, {9, 8, 7, 6, 5, 4, 3, 2}};
  HWND window = MakeNotifyWindow();
  HostCallback host = {&kHostCallbackTable, -1};
  WiaDeviceInfo info;
  /* Taken before the library is used, because other files with this prefix may already be there.
     The later check compares the two counts and does not expect zero. */
  int dialogFiles = CountTemporaryFiles("rvw");
  HRESULT registered;
  Rvwia* rvwia = create();
  CHECK(rvwia != NULL);
  if (rvwia == NULL) return;
  CHECK(rvwia->t->SetNotifyWindow(rvwia, window, NOTIFY_MESSAGE) == NULL);
  CHECK(rvwia->t->SetEventCallback(rvwia, &host) != NULL);
  CHECK(rvwia->t->GetDeviceCount(rvwia) == 0);
  CHECK(rvwia->t->GetDeviceCountByType(rvwia, 1) == 0);
  CHECK(rvwia->t->GetDeviceType(rvwia, 0) == 0);
  CHECK(rvwia->t->GetDeviceInfo(rvwia, 0, &info) == 0);
  /* An id in the service's format for which there is no device: the lookup must fail cleanly, and
     so must OpenDevice. */
  CHECK(rvwia->t->GetDeviceInfoById(rvwia, "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000", &info) == 0);
  CHECK(rvwia->t->OpenDevice(rvwia, "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000") == 0);
  CHECK(rvwia->t->GetFirstItem(rvwia) == NULL && rvwia->t->GetNextItem(rvwia) == NULL);
  rvwia->t->SetCurrentFolder(rvwia, NULL);
  /* Without an open device there is no root either, so the answer is 0 even after the folder was
     set to NULL. */
  CHECK(rvwia->t->IsRootFolder(rvwia) == 0);
  CHECK(rvwia->t->FindItem(rvwia, "0000\\Root\\IMG_0001") == NULL);
  /* With no device open, calls that name an item must fail as well, whatever the name. */
  CHECK(rvwia->t->TransferItem(rvwia, "0000\\Root\\IMG_0001", "C:\\rvwia_none.jpg") == 0);
  CHECK(rvwia->t->DeleteItem(rvwia, "0000\\Root\\IMG_0001") == 0);
  CHECK(rvwia->t->ShowImageDialog(rvwia, window) == 0);
  CHECK(CountTemporaryFiles("rvw") == dialogFiles); /* the dialog's file is gone */
  /* The service answers (E_FAIL would mean that the library has no device manager). */
  registered = rvwia->t->RegisterHandlerProgram(rvwia, "host.exe /wia", "Host", "Host program", "host.exe,0", FALSE);
  printf("rvwia_host: the system's service registers a program with 0x%08lx\n", (unsigned long)registered);
  CHECK(registered != E_FAIL);
  registered = rvwia->t->RegisterHandlerClsid(rvwia, &kHost, "Host class", "Host by class", "host.dll,0", FALSE);
  printf("rvwia_host: the system's service registers a class with 0x%08lx\n", (unsigned long)registered);
  /* A NULL command line is refused with an error code of its own. */
  CHECK(rvwia->t->RegisterHandlerProgram(rvwia, NULL, "Host", "Host program", "host.exe,0", FALSE) == E_POINTER);
  /* No list is given at all here, so a host has to test for NULL before it asks for the count. */
  CHECK(rvwia->t->GetHandlerList(rvwia, "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000") == NULL);
  CHECK(destroy(rvwia) == 1);
  DestroyWindow(window);
}

int main(int argc, char** argv) {
  HMODULE library;
  CreateRVWIAFn create;
  DestroyRVWIAFn destroy;
  const int standin = argc > 1 && strcmp(argv[1], "standin") == 0;
  /* argc is tested first, so argv[1] is read only when it exists. Wrong usage exits with 2, which
     sets it apart from failed checks, which exit with 1. */
  if (argc < 2 || (!standin && strcmp(argv[1], "system") != 0)) {
    printf("usage: rvwia_host standin|system\n");
    return 2;
  }
  /* COM has to be started on this thread before the library asks it for a device manager. */
  if (FAILED(CoInitialize(NULL))) {
    printf("rvwia_host: COM does not start\n");
    return 1;
  }
  library = LoadLibraryA("RVWIA.dll");
  /* GetProcAddress is not called without a library, so one test below covers a missing library and
     a missing export. */
  create = library != NULL ? (CreateRVWIAFn)(void (*)(void))GetProcAddress(library, "CreateRVWIA") : NULL;
  destroy = library != NULL ? (DestroyRVWIAFn)(void (*)(void))GetProcAddress(library, "DestroyRVWIA") : NULL;
  if (create == NULL || destroy == NULL) {
    printf("rvwia_host: RVWIA.dll or its exports CreateRVWIA and DestroyRVWIA not found\n");
    return 1;
  }
  /* Destroying NULL is allowed and answers 0, whereas a real object gives 1. */
  CHECK(destroy(NULL) == 0);
  if (standin) {
    RunStandin(create, destroy);
  } else {
    RunSystem(create, destroy);
  }
  /* By now the scenario has destroyed its device object, whose code lives in the library; COM is
     closed after that. */
  FreeLibrary(library);
  CoUninitialize();
  printf("rvwia_host %s: %s (%d checks, %d failed)\n", argv[1], g_failures == 0 ? "passed" : "FAILED", g_checks,
         g_failures);
  /* One failed check is enough for a non-zero exit, which is what a test runner looks at. */
  return g_failures == 0 ? 0 : 1;
}
