// The interface of RVWIA.dll as a host program sees it: the device record `WiaDeviceInfo`, the codes
// of the notify message, and the operation tables of the device object (`CRVWIA`, 19 operations), of
// an item (`WiaItemInfo`, 14) and of a handler list (`WiaHandlerList`, 10), with the host's own
// callback object (`WiaHostCallback`).
//
// The tables are classes of virtual functions without a virtual destructor, so each holds exactly
// these slots in this order and the compiler calls them the way the platform's usual compiler does:
// thiscall on 32-bit x86 (the object in ECX, the callee pops the arguments), the one convention of
// x64. The two exports `CreateRVWIA` and `DestroyRVWIA` are cdecl (acquire/win/exports.cpp).
//
// Texts are ANSI (the system code page) and always terminated. The library owns every text, GUID,
// thumbnail and bitmap it hands out; they stay valid until the object that gave them is deleted. An
// item and a handler list are deleted by their slot 0; the device object by `DestroyRVWIA`.
//
// Portable: a window handle is an opaque pointer here, a GUID the 16-byte `Guid`.
#pragma once
#include <cstddef>
#include <cstdint>

namespace acquire {

using WindowHandle = void*;

// A GUID as the platform stores it (the same 16 bytes as the Windows GUID).
struct Guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
static_assert(sizeof(Guid) == 16);

// The platform's SYSTEMTIME: eight 16-bit fields.
struct SystemTime {
  uint16_t year;
  uint16_t month;
  uint16_t dayOfWeek;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
};
static_assert(sizeof(SystemTime) == 16);

// Device types of WiaDeviceInfo::deviceType and of the host callback.
inline constexpr int32_t kDeviceTypeOther = 0;
inline constexpr int32_t kDeviceTypeCamera = 1;
inline constexpr int32_t kDeviceTypeScanner = 2;
inline constexpr int32_t kDeviceTypeVideo = 3;

// The capacities of the record's texts, terminator included: a text that does not fit is refused.
inline constexpr size_t kDeviceNameCapacity = 128;
inline constexpr size_t kDeviceIdCapacity = 1024;
// The capacities of the texts a host passes in, terminator included (the lengths the acquisition
// service's own records allow): longer texts are refused, never cut.
inline constexpr size_t kItemNameCapacity = 256;     // FindItem, TransferItem, DeleteItem
inline constexpr size_t kHandlerNameCapacity = 256;  // a handler's name
inline constexpr size_t kHandlerTextCapacity = 512;  // a handler's description, icon and command line
// The counters of a device without them.
inline constexpr int32_t kNoPictureCount = -1;

// The record GetDeviceInfo and GetDeviceInfoById fill (1168 bytes, the host's layout).
struct WiaDeviceInfo {
  uint32_t reserved;                     // the host's; never written by the library
  int32_t deviceType;                    // kDeviceType...
  char deviceName[kDeviceNameCapacity];  // WIA_DIP_DEV_NAME
  char deviceId[kDeviceIdCapacity];      // WIA_DIP_DEV_ID
  int32_t picturesTaken;                 // WIA_DPC_PICTURES_TAKEN, kNoPictureCount when absent
  int32_t picturesRemaining;             // WIA_DPC_PICTURES_REMAINING, kNoPictureCount when absent
};
static_assert(sizeof(WiaDeviceInfo) == 1168);
static_assert(offsetof(WiaDeviceInfo, reserved) == 0);
static_assert(offsetof(WiaDeviceInfo, deviceType) == 4);
static_assert(offsetof(WiaDeviceInfo, deviceName) == 8);
static_assert(offsetof(WiaDeviceInfo, deviceId) == 136);
static_assert(offsetof(WiaDeviceInfo, picturesTaken) == 1160);
static_assert(offsetof(WiaDeviceInfo, picturesRemaining) == 1164);

// wParam of the host's notify message (`WiaNotification`, sent with SendMessage).
inline constexpr uintptr_t kNotifyProgress = 0;      // lParam: percent complete of a transfer
inline constexpr uintptr_t kNotifyConnected = 1;     // lParam: the device id text, valid during the call
inline constexpr uintptr_t kNotifyDisconnected = 2;  // lParam: likewise

// Item kinds (WiaItemInfo::GetKind).
inline constexpr int32_t kItemKindOther = 0;
inline constexpr int32_t kItemKindContainer = 1;
inline constexpr int32_t kItemKindImage = 2;
inline constexpr int32_t kItemKindAudio = 3;
inline constexpr int32_t kItemKindVideo = 4;

// One item of a device (a picture, a sound, a folder ...). Slot 0 deletes it.
class WiaItemInfo {
 public:
  virtual void Delete() = 0;                                          // 0
  virtual int32_t GetKind() = 0;                                      // 1: kItemKind...
  virtual int32_t GetFormat() = 0;                                    // 2: format index 0-32
  virtual const char* GetName() = 0;                                  // 3: null when absent
  virtual const char* GetFullName() = 0;                              // 4: null when absent
  virtual const char* GetExtension() = 0;                             // 5: "" when absent
  virtual int32_t GetThumbWidth() = 0;                                // 6: 0 when absent
  virtual int32_t GetThumbHeight() = 0;                               // 7: 0 when absent
  virtual uint32_t GetThumbSize() = 0;                                // 8: bytes, 0 when absent
  virtual const uint8_t* GetThumbData() = 0;                          // 9: null when absent
  virtual const void* GetThumbDIB() = 0;                              // 10: packed 24-bit DIB or null
  virtual int32_t GetPixelSize(int32_t* width, int32_t* height) = 0;  // 11: 1 or 0
  virtual int32_t GetItemTime(SystemTime* time) = 0;                  // 12: 1 or 0
  virtual int32_t GetItemSize() = 0;                                  // 13: 0 when absent

 protected:
  ~WiaItemInfo() = default;
};

// The handlers registered for one device's device-connected event. Slot 0 deletes it (through
// slot 9, the table's destructor, which frees the object when bit 0 of its flags is set). Valid
// indexes run from 0 to GetCount() - 1; others give null or 0.
class WiaHandlerList {
 public:
  virtual void Delete() = 0;                              // 0
  virtual const char* GetDeviceId() = 0;                  // 1
  virtual int32_t GetCount() = 0;                         // 2
  virtual const char* GetName(int32_t index) = 0;         // 3
  virtual const char* GetDescription(int32_t index) = 0;  // 4
  virtual const char* GetIcon(int32_t index) = 0;         // 5
  virtual const char* GetCommandLine(int32_t index) = 0;  // 6
  virtual const Guid* GetClsid(int32_t index) = 0;        // 7
  virtual int32_t IsDefault(int32_t index) = 0;           // 8: 1 for the default handler
  virtual void* Destroy(uint32_t flags) = 0;              // 9: the destructor; bit 0 frees the object

 protected:
  ~WiaHandlerList() = default;
};

// The host's callback object: its first operation is called when a device connects, after the
// notify message, on the thread on which the acquisition service calls back. Texts valid during the
// call; `fullItemName` may be null.
class WiaHostCallback {
 public:
  virtual void OnDeviceConnected(int32_t reserved, const char* eventDescription, const char* deviceId,
                                 const char* deviceDescription, int32_t deviceType, const char* fullItemName) = 0;

 protected:
  ~WiaHostCallback() = default;
};

// The device object of CreateRVWIA. Results 1 or 0 unless told; HRESULTs as 32-bit values.
class CRVWIA {
 public:
  virtual int32_t GetDeviceCountByType(int32_t type) = 0;                            // 0
  virtual int32_t GetDeviceCount() = 0;                                              // 1
  virtual int32_t GetDeviceType(int32_t index) = 0;                                  // 2
  virtual int32_t GetDeviceInfoById(const char* deviceId, WiaDeviceInfo* info) = 0;  // 3
  virtual int32_t GetDeviceInfo(int32_t index, WiaDeviceInfo* info) = 0;             // 4
  virtual int32_t OpenDevice(const char* deviceId) = 0;                              // 5
  virtual WiaItemInfo* GetFirstItem() = 0;                                           // 6
  virtual WiaItemInfo* GetNextItem() = 0;                                            // 7
  virtual void SetCurrentFolder(WiaItemInfo* item) = 0;                              // 8: null: the root
  virtual int32_t IsRootFolder() = 0;                                                // 9
  virtual WiaItemInfo* FindItem(const char* itemName) = 0;                           // 10
  virtual int32_t TransferItem(const char* itemName, const char* filePath) = 0;      // 11
  virtual int32_t DeleteItem(const char* itemName) = 0;                              // 12
  virtual int32_t ShowImageDialog(WindowHandle window) = 0;                          // 13
  virtual WindowHandle SetNotifyWindow(WindowHandle window, uint32_t message) = 0;   // 14: the previous one
  virtual int32_t RegisterHandlerClsid(const Guid* clsid, const char* name, const char* description, const char* icon,
                                       int32_t unregister) = 0;  // 15: HRESULT
  virtual int32_t RegisterHandlerProgram(const char* commandLine, const char* name, const char* description,
                                         const char* icon, int32_t unregister) = 0;  // 16: HRESULT
  virtual WiaHandlerList* GetHandlerList(const char* deviceId) = 0;                  // 17
  virtual void* SetEventCallback(WiaHostCallback* callback) = 0;  // 18: the object's IWiaEventCallback

 protected:
  ~CRVWIA() = default;
};

}  // namespace acquire
