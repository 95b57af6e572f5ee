/* RVWIA.dll's interface as its C hosts declare it for themselves (rvwia_host.c, rvwia_demo.c): the
   device record, the operation tables of the device object (19 slots), an item (14) and a handler list
   (10), the host's callback object and the two cdecl exports. On 32-bit x86 the slots are thiscall
   (the object in ECX, the callee pops), as the platform's usual compiler calls virtual functions; on
   x64 there is one convention. */
#ifndef SANDREL_TESTS_ACQUIRE_HOST_RVWIA_TABLES_H
#define SANDREL_TESTS_ACQUIRE_HOST_RVWIA_TABLES_H

#include <windows.h>

#if defined(__i386__)
#define SLOT __attribute__((thiscall))
#else
#define SLOT
#endif

typedef struct {
  DWORD reserved;
  LONG deviceType;
  char deviceName[128];
  char deviceId[1024];
  LONG picturesTaken;
  LONG picturesRemaining;
} WiaDeviceInfo;
typedef char WiaDeviceInfoIs1168Bytes[sizeof(WiaDeviceInfo) == 1168 ? 1 : -1];

typedef struct Item Item;
typedef struct {
  void(SLOT* Delete)(Item*);
  LONG(SLOT* GetKind)(Item*);
  LONG(SLOT* GetFormat)(Item*);
  const char*(SLOT* GetName)(Item*);
  const char*(SLOT* GetFullName)(Item*);
  const char*(SLOT* GetExtension)(Item*);
  LONG(SLOT* GetThumbWidth)(Item*);
  LONG(SLOT* GetThumbHeight)(Item*);
  ULONG(SLOT* GetThumbSize)(Item*);
  const BYTE*(SLOT* GetThumbData)(Item*);
  const BITMAPINFOHEADER*(SLOT* GetThumbDIB)(Item*);
  BOOL(SLOT* GetPixelSize)(Item*, LONG*, LONG*);
  BOOL(SLOT* GetItemTime)(Item*, SYSTEMTIME*);
  LONG(SLOT* GetItemSize)(Item*);
} ItemTable;
struct Item {
  const ItemTable* t;
};

typedef struct Handlers Handlers;
typedef struct {
  void(SLOT* Delete)(Handlers*);
  const char*(SLOT* GetDeviceId)(Handlers*);
  LONG(SLOT* GetCount)(Handlers*);
  const char*(SLOT* GetName)(Handlers*, LONG);
  const char*(SLOT* GetDescription)(Handlers*, LONG);
  const char*(SLOT* GetIcon)(Handlers*, LONG);
  const char*(SLOT* GetCommandLine)(Handlers*, LONG);
  const GUID*(SLOT* GetClsid)(Handlers*, LONG);
  BOOL(SLOT* IsDefault)(Handlers*, LONG);
  void*(SLOT* Destructor)(Handlers*, unsigned);
} HandlersTable;
struct Handlers {
  const HandlersTable* t;
};

/* The host's callback object: each host defines struct HostCallback, its first member a pointer to
   a HostCallbackTable. */
typedef struct HostCallback HostCallback;
typedef struct {
  void(SLOT* OnDeviceConnected)(HostCallback*, LONG, const char*, const char*, const char*, LONG, const char*);
} HostCallbackTable;

typedef struct Rvwia Rvwia;
typedef struct {
  LONG(SLOT* GetDeviceCountByType)(Rvwia*, LONG);
  LONG(SLOT* GetDeviceCount)(Rvwia*);
  LONG(SLOT* GetDeviceType)(Rvwia*, LONG);
  BOOL(SLOT* GetDeviceInfoById)(Rvwia*, const char*, WiaDeviceInfo*);
  BOOL(SLOT* GetDeviceInfo)(Rvwia*, LONG, WiaDeviceInfo*);
  BOOL(SLOT* OpenDevice)(Rvwia*, const char*);
  Item*(SLOT* GetFirstItem)(Rvwia*);
  Item*(SLOT* GetNextItem)(Rvwia*);
  void(SLOT* SetCurrentFolder)(Rvwia*, Item*);
  BOOL(SLOT* IsRootFolder)(Rvwia*);
  Item*(SLOT* FindItem)(Rvwia*, const char*);
  BOOL(SLOT* TransferItem)(Rvwia*, const char*, const char*);
  BOOL(SLOT* DeleteItem)(Rvwia*, const char*);
  BOOL(SLOT* ShowImageDialog)(Rvwia*, HWND);
  HWND(SLOT* SetNotifyWindow)(Rvwia*, HWND, UINT);
  HRESULT(SLOT* RegisterHandlerClsid)(Rvwia*, const GUID*, const char*, const char*, const char*, BOOL);
  HRESULT(SLOT* RegisterHandlerProgram)(Rvwia*, const char*, const char*, const char*, const char*, BOOL);
  Handlers*(SLOT* GetHandlerList)(Rvwia*, const char*);
  void*(SLOT* SetEventCallback)(Rvwia*, HostCallback*);
} RvwiaTable;
struct Rvwia {
  const RvwiaTable* t;
};

typedef Rvwia*(__cdecl* CreateRVWIAFn)(void);
typedef BOOL(__cdecl* DestroyRVWIAFn)(Rvwia*);

#endif
