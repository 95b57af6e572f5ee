// An in-process stand-in of the Windows Image Acquisition 1.0 object model for the tests of the
// acquisition library: a device manager over devices with properties and item trees, property
// storages, child and device enumerators, transfers into temporary files with status callbacks,
// deletion, handler registration and listing, the image dialog, and device connect and disconnect
// events delivered from a thread of its own, as the service does.
//
// It implements the service's interfaces as declared by the toolchain (<wia.h>) and behaves as the
// service's documentation describes: ReadMultiple gives S_FALSE and VT_EMPTY for a missing property,
// the caller frees every variant, BSTR and medium it receives, a transfer names a new temporary file in
// the medium (pUnkForRelease null, so ReleaseStgMedium deletes it), event callbacks registered with
// RegisterEventCallbackInterface stay held until the registration object's last release.
//
// Everything a test wants to check is recorded in the World (calls, writes, dialog arguments), and
// every COM object it makes is counted while alive (LiveObjects), so a test sees a leaked or
// over-released reference. Failures can be switched on per device, item or call.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <wia.h>

namespace standins {

// One property value: VT_I4, VT_CLSID, VT_BSTR, VT_VECTOR|VT_UI1 or VT_VECTOR|VT_UI2.
struct PropValue {
  VARTYPE type = VT_EMPTY;
  int32_t number = 0;
  GUID guid{};
  std::wstring text;
  std::vector<uint8_t> bytes;
  std::vector<uint16_t> words;

  static PropValue Int(int32_t value);
  static PropValue Clsid(const GUID& value);
  static PropValue Text(const std::wstring& value);
  static PropValue Bytes(std::vector<uint8_t> value);
  static PropValue Words(std::vector<uint16_t> value);
};
using PropMap = std::map<PROPID, PropValue>;

// One item of a device's tree (the root included).
struct Node {
  std::wstring name;
  std::wstring fullName;
  LONG flags = 0;
  PropMap properties;
  std::vector<std::shared_ptr<Node>> children;
  Node* parent = nullptr;
  // What a transfer writes into the file.
  std::vector<uint8_t> data;
  // Failures: DeleteItem answers E_FAIL (the item's extras tell why); a transfer fails after writing
  // half of the data. DeleteItem does not look at the access rights (the client must).
  bool deleteFails = false;
  bool transferFails = false;
  // Property ids whose writes are refused (E_ACCESSDENIED).
  std::vector<PROPID> readOnly;
};

// A handler as EnumRegisterEventInfo reports it.
struct Handler {
  GUID clsid{};
  std::wstring name;
  std::wstring description;
  std::wstring icon;
  std::wstring commandLine;
  bool isDefault = false;
};

struct Device {
  std::wstring id;
  // The properties of the device-information storage that EnumDeviceInfo hands out (WIA_DIP_...);
  // the root item holds these and the camera counters.
  PropMap info;
  std::shared_ptr<Node> root;
  std::vector<Handler> handlers;  // registered for this device only
  bool createFails = false;
  bool handlersFail = false;
};

// The arguments of the last GetImageDlg.
struct ImageDialogCall {
  HWND parent = nullptr;
  LONG deviceType = -1;
  LONG flags = -1;
  LONG intent = -1;
  bool hadRoot = false;
  std::wstring file;
  bool fileExisted = false;
  GUID formatIn{};
};

// A property write: the item's full name, the id and the value.
struct PropWrite {
  std::wstring item;
  PROPID id;
  PropValue value;
  PROPID nameFirst;
};

// A handler registration call (programs and COM classes).
struct RegistrationCall {
  LONG flags;
  bool forAllDevices;
  GUID event;
  std::wstring commandLine;  // empty for a COM class
  GUID clsid;                // GUID_NULL for a program
  std::wstring name;
  std::wstring description;
  std::wstring icon;
};

class World {
 public:
  World();
  ~World();

  // Devices. AddDevice makes the root item (flags Root|Folder|Device) with DEV_ID, DEV_NAME, DEV_TYPE
  // in both the information storage and the root; `stiType` goes to the high word of DEV_TYPE.
  Device& AddDevice(const std::wstring& id, const std::wstring& name, uint32_t stiType);
  Device* FindDevice(const std::wstring& id);
  void RemoveDevice(const std::wstring& id);
  // A new child of `parent` with its name, full name (parent's full name, a backslash, the name) and
  // type flags; WIA_IPA_ITEM_NAME, WIA_IPA_FULL_ITEM_NAME and WIA_IPA_ACCESS_RIGHTS (read, write and
  // delete) are set.
  Node& AddItem(Node& parent, const std::wstring& name, LONG flags);
  Node* FindNode(const std::wstring& fullName);

  // Switches: the event registration fails with E_NOTIMPL; EnumDeviceInfo fails; the image dialog
  // answers S_FALSE (cancelled).
  bool failEventRegistration = false;
  bool failDeviceEnumeration = false;
  bool cancelImageDialog = false;

  // Device events, delivered from a new thread to every callback registered for the event; the
  // connected device must exist already (a connect adds it first), a disconnected one is removed
  // first. The thread is returned running.
  std::thread FireEvent(const GUID& event, const std::wstring& deviceId, const std::wstring& fullItemName = L"");
  // Runs FireEvent and dispatches the calling thread's messages until the event thread is done (the
  // library's notification is a SendMessage to a window of this thread).
  void FireEventAndPump(const GUID& event, const std::wstring& deviceId, const std::wstring& fullItemName = L"");
  DWORD LastEventThread() const { return lastEventThread_.load(); }
  size_t EventCallbackCount();

  // A new reference to a device manager over this world.
  IWiaDevMgr* NewManager();
  // Registers the manager as the class object of CLSID_WiaDevMgr for this process (CoCreateInstance
  // with CLSCTX_LOCAL_SERVER then finds it); Revoke undoes it.
  HRESULT RegisterClassObject();
  void RevokeClassObject();

  // Records.
  std::vector<PropWrite> writes;
  std::vector<RegistrationCall> registrations;
  std::vector<Handler> registeredHandlers;  // for all devices, in registration order
  ImageDialogCall lastImageDialog;
  int imageDialogCalls = 0;
  std::wstring lastTransferFile;

  // The lock of the world: held by every interface call (events come from other threads).
  std::recursive_mutex lock;

 private:
  friend class Manager;
  struct Callback {
    GUID event;
    IWiaEventCallback* callback;
    uint64_t id;
  };
  std::vector<Callback> callbacks_;
  uint64_t nextCallbackId_ = 1;
  std::vector<std::unique_ptr<Device>> devices_;
  std::atomic<DWORD> lastEventThread_{0};
  DWORD classCookie_ = 0;
  IClassFactory* factory_ = nullptr;

 public:
  // Used by the interface objects.
  const std::vector<std::unique_ptr<Device>>& Devices() const { return devices_; }
  uint64_t AddCallback(const GUID& event, IWiaEventCallback* callback);
  void RemoveCallback(uint64_t id);
};

// COM objects of the stand-in alive now (managers, items, storages, enumerators, registrations ...).
int LiveObjects();

// `text` in the system's ANSI code page, as the library hands texts to its host.
std::string Ansi(const std::wstring& text);

// The sample world of the host programs and demos: a camera "Standin Camera" (3 pictures taken, 97
// left) with IMG_0001.JPG (a 160 x 120 thumbnail of a colour ramp), folder DCIM holding IMG_0002.JPG (read-only),
// MOV_0003.AVI and an item that is neither file nor folder, SND_0004.WAV, and a scanner
// "Standin Scanner" without counters; the camera's handlers are "Photo Import" and "Album" (the
// default).
void BuildSampleWorld(World& world);
inline constexpr wchar_t kSampleCameraId[] = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000";
inline constexpr wchar_t kSampleScannerId[] = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001";

}  // namespace standins
