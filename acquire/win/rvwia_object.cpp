/*
 * Connects a host's plain calls to the WIA service, turning ANSI texts into BSTRs on the way in
 * and results into 0, null or an HRESULT on the way out. Creation starts COM, makes the manager
 * and registers for events, and after that each operation takes its own pointer to the manager.
 * The walk keeps its place in members between calls, while finding, transferring and deleting
 * start from a newly created root of the open device. Service callbacks arrive on other threads
 * and reach the host through atomics, so teardown clears those first, then the COM pointers, and
 * ends COM last.
 */
#include "acquire/win/rvwia_object.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "acquire/device_record.h"
#include "acquire/handler_list.h"
#include "acquire/item_values.h"
#include "acquire/win/item_object.h"
#include "acquire/win/properties.h"

namespace acquire {

namespace {

// A folder walk gives up after this many children in a row that are neither files nor folders, and
// a handler list holds at most this many handlers: far beyond any real device or machine, so that an
// enumerator that never ends cannot hang the host or eat its memory.
constexpr int32_t kMaxSkippedChildren = 1 << 16;
constexpr int32_t kMaxHandlers = 1 << 12;

// The format must take exactly one unsigned long. Longer output is cut to 159 characters and the
// terminator.
void DebugLine(const char* format, unsigned long value) {
  char line[160];
  std::snprintf(line, sizeof line, format, value);
  OutputDebugStringA(line);
}

HRESULT CreateSystemManager(void* /*context*/, IWiaDevMgr** manager) {
  return CoCreateInstance(CLSID_WiaDevMgr, nullptr, CLSCTX_LOCAL_SERVER, IID_IWiaDevMgr,
                          reinterpret_cast<void**>(manager));
}

// Runs `operation`; `fallback` when it throws (no memory): no exception leaves the library.
template <typename Result, typename Operation>
Result Guarded(Result fallback, Operation&& operation) noexcept {
  try {
    return operation();
  } catch (...) {
    return fallback;
  }
}

// The bytes are copied because the two types are unrelated to the compiler. The size check here
// also covers FromGuid.
GUID ToGuid(const Guid& guid) {
  static_assert(sizeof(Guid) == sizeof(GUID));
  GUID result;
  std::memcpy(&result, &guid, sizeof result);
  return result;
}

Guid FromGuid(const GUID& guid) {
  Guid result;
  std::memcpy(&result, &guid, sizeof result);
  return result;
}

// A handler's texts, freed when it goes.
struct DevCap {
  // Starts zeroed, so when no handler is fetched the destructor frees null strings, which
  // SysFreeString accepts. Copying is forbidden because two copies would free the same strings.
  WIA_DEV_CAP value{};
  DevCap() = default;
  DevCap(const DevCap&) = delete;
  DevCap& operator=(const DevCap&) = delete;
  ~DevCap() {
    SysFreeString(value.bstrName);
    SysFreeString(value.bstrDescription);
    SysFreeString(value.bstrIcon);
    SysFreeString(value.bstrCommandline);
  }
};

// A host's text (not null) for the service: E_INVALIDARG when it has `capacity` or more UTF-16 units,
// E_OUTOFMEMORY without memory.
HRESULT ServiceText(const char* text, size_t capacity, Bstr* bstr) {
  std::wstring wide;
  if (!WideFromAnsi(text, capacity, &wide)) return E_INVALIDARG;
  return bstr->Assign(wide) ? S_OK : E_OUTOFMEMORY;
}

// A handler's name, description and icon for the service.
struct HandlerTexts {
  Bstr name;
  Bstr description;
  Bstr icon;
  // Stops at the first text that fails and returns its error, leaving the later ones unset, so the
  // texts may be used only after a success code. The name has a capacity of its own; description
  // and icon share another.
  HRESULT Make(const char* nameText, const char* descriptionText, const char* iconText) {
    HRESULT made = ServiceText(nameText, kHandlerNameCapacity, &name);
    if (SUCCEEDED(made)) made = ServiceText(descriptionText, kHandlerTextCapacity, &description);
    if (SUCCEEDED(made)) made = ServiceText(iconText, kHandlerTextCapacity, &icon);
    return made;
  }
};

LONG RegistrationFlag(int32_t unregister) {
  return unregister != 0 ? WIA_UNREGISTER_EVENT_CALLBACK : WIA_REGISTER_EVENT_CALLBACK;
}

// A text of the acquisition service in ANSI, empty when it cannot be converted.
std::string AnsiOrEmpty(const wchar_t* text) {
  std::string ansi;
  if (!AnsiFromWide(text, &ansi)) ansi.clear();
  return ansi;
}

}  // namespace

DeviceManagerFactory SystemDeviceManager() { return DeviceManagerFactory{CreateSystemManager, nullptr}; }

// The thread is remembered because CoUninitialize must run on the thread that called CoInitialize.
RvwiaObject::RvwiaObject() : creatingThread_(GetCurrentThreadId()) {}

RvwiaObject* RvwiaObject::Create(const DeviceManagerFactory& factory) noexcept {
  RvwiaObject* object = new (std::nothrow) RvwiaObject();
  if (object == nullptr) return nullptr;
  // S_OK or S_FALSE each need their CoUninitialize; a thread already in another apartment does not.
  object->comInitialized_ = SUCCEEDED(CoInitialize(nullptr));
  // COM must be started before this, since the system factory calls CoCreateInstance. The result
  // is dropped on purpose: the host gets an object even without a manager, and Manager() then
  // returns null to the operations that need one.
  object->Connect(factory);
  return object;
}

int32_t RvwiaObject::Destroy(CRVWIA* object) noexcept {
  if (object == nullptr) return 0;
  auto* self = static_cast<RvwiaObject*>(object);
  // The host is unhooked first, so an event that arrives during the rest of the teardown finds no
  // window and no callback object to call.
  self->SetNotifyWindow(nullptr, 0);
  self->hostCallback_.store(nullptr);
  const bool onCreatingThread = GetCurrentThreadId() == self->creatingThread_;
  // Worked out now and kept in a local, because Release below may delete the object before the
  // value is needed.
  const bool uninitialize = self->comInitialized_ && onCreatingThread;
  if (self->comInitialized_ && !onCreatingThread) {
    DebugLine("RVWIA: destroyed on thread %lu, not the creating one; COM stays started there\n", GetCurrentThreadId());
  }
  self->Disconnect();
  const ULONG left = self->Release();
  if (left != 0) DebugLine("RVWIA: destroyed with %lu references left; freed by the last one\n", left);
  // Comes last because the pointers dropped by Disconnect and Release still need COM running on
  // this thread.
  if (uninitialize) CoUninitialize();
  return 1;
}

HRESULT RvwiaObject::Connect(const DeviceManagerFactory& factory) {
  if (Manager()) return S_OK;
  ComPtr<IWiaDevMgr> manager;
  const HRESULT created = factory.create != nullptr ? factory.create(factory.context, manager.Address()) : E_FAIL;
  // A factory that reports success but delivers no manager is treated as E_FAIL.
  if (FAILED(created) || !manager) return FAILED(created) ? created : E_FAIL;
  {
    // The manager is stored before any event is registered: from the first registration on, a
    // callback thread may call CountDevices, which gets it through Manager().
    std::lock_guard<std::mutex> lock(managerLock_);
    manager_ = manager;
  }
  HRESULT registered = RegisterEvent(WIA_EVENT_DEVICE_CONNECTED, &connectedRegistration_);
  if (SUCCEEDED(registered)) registered = RegisterEvent(WIA_EVENT_DEVICE_DISCONNECTED, &disconnectedRegistration_);
  // The devices are counted also without events, so the count agrees with GetDeviceInfo.
  const HRESULT counted = CountDevices();
  // A registration error takes precedence over a counting error, though the count has been stored
  // either way.
  return FAILED(registered) ? registered : counted;
}

// The null device id asks for the event from any device. The service hands back a registration
// object, and releasing it ends the registration, so it has to be kept for as long as events are
// wanted. Needs manager_ to be set already.
HRESULT RvwiaObject::RegisterEvent(const GUID& event, ComPtr<IUnknown>* registration) {
  return manager_->RegisterEventCallbackInterface(0, nullptr, &event, static_cast<IWiaEventCallback*>(this),
                                                  registration->Address());
}

void RvwiaObject::Disconnect() {
  // The registrations go first, so that the service stops sending events before the walk and the
  // manager are dropped.
  connectedRegistration_.Reset();
  disconnectedRegistration_.Reset();
  children_.Reset();
  currentFolder_.Reset();
  rootItem_.Reset();
  deviceId_.clear();
  // Declared outside the locked block: the pointer is moved out under the lock, but the manager is
  // released only after the lock is free, so a callback thread never waits in Manager() for that
  // call.
  ComPtr<IWiaDevMgr> manager;
  {
    std::lock_guard<std::mutex> lock(managerLock_);
    manager = std::move(manager_);
  }
}

// The caller gets a pointer of its own, taken under the lock, so it can finish its work with the
// manager even if Disconnect empties manager_ in the meantime.
ComPtr<IWiaDevMgr> RvwiaObject::Manager() {
  std::lock_guard<std::mutex> lock(managerLock_);
  return manager_;
}

HRESULT RvwiaObject::CountDevices() {
  ComPtr<IWiaDevMgr> manager = Manager();
  if (!manager) return E_FAIL;
  ComPtr<IEnumWIA_DEV_INFO> devices;
  ULONG count = 0;
  HRESULT result = manager->EnumDeviceInfo(WIA_DEVINFO_ENUM_LOCAL, devices.Address());
  if (SUCCEEDED(result) && !devices) result = E_FAIL;
  if (SUCCEEDED(result)) result = devices->GetCount(&count);
  // A failure stores 0 instead of keeping the earlier count: if 3 devices were known and the
  // enumeration now fails, the host sees 0. A count too large for int32_t also becomes 0, but the
  // success code is still returned.
  if (FAILED(result) || count > static_cast<ULONG>(INT32_MAX)) count = 0;
  deviceCount_.store(static_cast<int32_t>(count));
  return result;
}

// Each call makes a new root item for the device. Null covers every failure: no manager, no memory
// for the id, or an answer other than S_OK.
ComPtr<IWiaItem> RvwiaObject::CreateDevice(const std::wstring& deviceId) {
  ComPtr<IWiaItem> root;
  ComPtr<IWiaDevMgr> manager = Manager();
  Bstr id(deviceId);
  if (!manager || !id || manager->CreateDevice(id.Get(), root.Address()) != S_OK) root.Reset();
  return root;
}

// ---- devices

int32_t RvwiaObject::GetDeviceCountByType(int32_t type) {
  int32_t matching = 0;
  const int32_t count = GetDeviceCount();
  for (int32_t index = 0; index < count; ++index) {
    // Each step opens a new enumeration through GetDeviceInfo. A device whose data cannot be read
    // counts as kDeviceTypeOther, so asking for that type includes it.
    if (GetDeviceType(index) == type) ++matching;
  }
  return matching;
}

// Returns the stored number without asking the service; it changes when CountDevices runs, at
// creation and on each event callback.
int32_t RvwiaObject::GetDeviceCount() { return deviceCount_.load(); }

int32_t RvwiaObject::GetDeviceType(int32_t index) {
  WiaDeviceInfo info{};
  return GetDeviceInfo(index, &info) != 0 ? info.deviceType : kDeviceTypeOther;
}

int32_t RvwiaObject::FillInfo(IWiaPropertyStorage* storage, WiaDeviceInfo* info) {
  return Guarded<int32_t>(0, [&] {
    // A property that is absent or has another type leaves the default in `values`; it does not
    // fail the call, and FillDeviceInfo decides whether the whole is usable. Reusing `text` after
    // the move is fine, because it is read again only when the next ReadText has succeeded.
    DeviceValues values;
    std::string text;
    if (ReadText(storage, WIA_DIP_DEV_ID, &text)) values.id = std::move(text);
    if (ReadText(storage, WIA_DIP_DEV_NAME, &text)) values.name = std::move(text);
    int32_t number = 0;
    if (ReadInt32(storage, WIA_DIP_DEV_TYPE, &number)) values.devType = static_cast<uint32_t>(number);
    if (ReadInt32(storage, WIA_DPC_PICTURES_TAKEN, &number)) values.picturesTaken = number;
    if (ReadInt32(storage, WIA_DPC_PICTURES_REMAINING, &number)) values.picturesRemaining = number;
    return FillDeviceInfo(values, info) ? 1 : 0;
  });
}

int32_t RvwiaObject::GetDeviceInfoById(const char* deviceId, WiaDeviceInfo* info) {
  std::wstring id;
  if (info == nullptr || !WideFromAnsi(deviceId, kDeviceIdCapacity, &id)) return 0;
  ComPtr<IWiaItem> root = CreateDevice(id);
  ComPtr<IWiaPropertyStorage> storage;
  if (!root || FAILED(root.As(IID_IWiaPropertyStorage, &storage)) || !storage) return 0;
  return FillInfo(storage.Get(), info);
}

int32_t RvwiaObject::GetDeviceInfo(int32_t index, WiaDeviceInfo* info) {
  ComPtr<IWiaDevMgr> manager = Manager();
  if (info == nullptr || index < 0 || !manager) return 0;
  ComPtr<IEnumWIA_DEV_INFO> devices;
  // Uses the same local enumeration as CountDevices, so indexes run from 0 to the count minus 1.
  // The position belongs to this moment: an index may mean another device after one is plugged in
  // or removed.
  if (manager->EnumDeviceInfo(WIA_DEVINFO_ENUM_LOCAL, devices.Address()) != S_OK || !devices) return 0;
  if (devices->Reset() != S_OK) return 0;
  // Skip and Next answer S_FALSE when too few devices are left, hence the tests for S_OK. With 2
  // devices, index 1 skips one and fetches the second; index 2 skips both and Next finds nothing;
  // index 3 already fails in Skip.
  if (index > 0 && devices->Skip(static_cast<ULONG>(index)) != S_OK) return 0;
  ComPtr<IWiaPropertyStorage> storage;
  ULONG fetched = 0;
  if (devices->Next(1, storage.Address(), &fetched) != S_OK || fetched != 1 || !storage) return 0;
  return FillInfo(storage.Get(), info);
}

// ---- the walk

int32_t RvwiaObject::OpenDevice(const char* deviceId) {
  return Guarded<int32_t>(0, [&] {
    std::wstring id;
    if (!WideFromAnsi(deviceId, kDeviceIdCapacity, &id)) return 0;
    ComPtr<IWiaItem> root = CreateDevice(id);
    if (!root) return 0;
    // Members change only from here on, after everything that can fail, so an unsuccessful open
    // leaves the earlier device and its walk as they were. Dropping the children means GetNextItem
    // returns null until GetFirstItem starts a new walk.
    children_.Reset();
    currentFolder_ = root;
    rootItem_ = std::move(root);
    deviceId_ = std::move(id);
    return 1;
  });
}

WiaItemInfo* RvwiaObject::NextWalkedItem() {
  if (!children_) return nullptr;
  // The enumerator keeps its place between calls, and the skip counter starts again in each, so
  // the limit of 65536 applies to a run of unwanted children and not to the size of a folder. Null
  // means the end of the folder, a failed fetch or no memory for the item object; the host cannot
  // tell them apart.
  for (int32_t skipped = 0; skipped < kMaxSkippedChildren; ++skipped) {
    ComPtr<IWiaItem> child;
    ULONG fetched = 0;
    if (children_->Next(1, child.Address(), &fetched) != S_OK || fetched != 1 || !child) return nullptr;
    LONG flags = 0;
    if (child->GetItemType(&flags) == S_OK && IsWalkedItem(static_cast<uint32_t>(flags))) {
      return ItemObject::Create(std::move(child));
    }
  }
  return nullptr;
}

WiaItemInfo* RvwiaObject::GetFirstItem() {
  if (!rootItem_ || !currentFolder_) return nullptr;
  if (currentFolder_->EnumChildItems(children_.Address()) != S_OK || !children_) {
    // Without an enumerator GetNextItem returns null too, so it cannot go on with a walk of an
    // earlier folder.
    children_.Reset();
    return nullptr;
  }
  children_->Reset();
  return NextWalkedItem();
}

WiaItemInfo* RvwiaObject::GetNextItem() { return NextWalkedItem(); }

void RvwiaObject::SetCurrentFolder(WiaItemInfo* item) {
  // Share is used because the host keeps its item object and may delete it while the folder is
  // still current. The running walk is untouched: GetNextItem goes on in the old folder until
  // GetFirstItem is called.
  currentFolder_ = item != nullptr ? ComPtr<IWiaItem>::Share(ItemObject::ItemOf(item)) : rootItem_;
}

// Compares pointers, so the root counts only when it is the very item set by OpenDevice or by
// SetCurrentFolder(nullptr). The test of rootItem_ keeps two null pointers from passing as the
// root.
int32_t RvwiaObject::IsRootFolder() { return rootItem_ && currentFolder_.Get() == rootItem_.Get() ? 1 : 0; }

ComPtr<IWiaItem> RvwiaObject::FindByName(const char* itemName) {
  ComPtr<IWiaItem> item;
  std::wstring name;
  if (deviceId_.empty() || !WideFromAnsi(itemName, kItemNameCapacity, &name)) return item;
  // The search begins at a new root and not at rootItem_, so the current folder and the place in
  // the walk have no influence on it. An empty deviceId_ means that no device has been opened.
  ComPtr<IWiaItem> root = CreateDevice(deviceId_);
  Bstr wanted(name);
  if (!root || !wanted || root->FindItemByName(0, wanted.Get(), item.Address()) != S_OK) item.Reset();
  return item;
}

WiaItemInfo* RvwiaObject::FindItem(const char* itemName) {
  return Guarded<WiaItemInfo*>(nullptr, [&]() -> WiaItemInfo* {
    ComPtr<IWiaItem> item = FindByName(itemName);
    return item ? ItemObject::Create(std::move(item)) : nullptr;
  });
}

// ---- transfer and deletion

int32_t RvwiaObject::TransferItem(const char* itemName, const char* filePath) {
  return Guarded<int32_t>(0, [&] {
    std::wstring target;
    if (itemName == nullptr || filePath == nullptr || *filePath == '\0' ||
        !WideFromAnsi(filePath, kMaxPathCapacity, &target)) {
      return 0;
    }
    ComPtr<IWiaItem> item = FindByName(itemName);
    ComPtr<IWiaPropertyStorage> storage;
    ComPtr<IWiaDataTransfer> transfer;
    GUID format{};
    // The order matters: the item's preferred format is read, then written back as the format to
    // use together with file transfer, and only then is the data interface asked for. The transfer
    // follows these properties of the item.
    if (!item || FAILED(item.As(IID_IWiaPropertyStorage, &storage)) ||
        !ReadGuid(storage.Get(), WIA_IPA_PREFERRED_FORMAT, &format) || FAILED(WriteFileFormat(storage.Get(), format)) ||
        FAILED(item.As(IID_IWiaDataTransfer, &transfer)) || !transfer) {
      return 0;
    }
    // The service writes a temporary file named in the medium; it is moved by its wide name, and the
    // medium's release deletes whatever is left of it (the service allocated it, pUnkForRelease null).
    STGMEDIUM medium{};
    medium.tymed = TYMED_FILE;
    const HRESULT transferred = transfer->idtGetData(&medium, static_cast<IWiaDataCallback*>(this));
    // S_FALSE is not taken as a finished transfer. MoveFileW does not overwrite, so the call
    // returns 0 when the target already exists.
    const bool moved = transferred == S_OK && medium.tymed == TYMED_FILE && medium.lpszFileName != nullptr &&
                       MoveFileW(medium.lpszFileName, target.c_str()) != 0;
    ReleaseStgMedium(&medium);
    return moved ? 1 : 0;
  });
}

int32_t RvwiaObject::DeleteItem(const char* itemName) {
  return Guarded<int32_t>(0, [&] {
    ComPtr<IWiaItem> item = FindByName(itemName);
    ComPtr<IWiaPropertyStorage> storage;
    int32_t rights = 0;
    if (!item || FAILED(item.As(IID_IWiaPropertyStorage, &storage)) ||
        !ReadInt32(storage.Get(), WIA_IPA_ACCESS_RIGHTS, &rights)) {
      return 0;
    }
    // Only an item the device lets go is deleted; its rights are never widened.
    if ((static_cast<uint32_t>(rights) & WIA_ITEM_CAN_BE_DELETED) == 0) return 0;
    const HRESULT deleted = item->DeleteItem(0);
    if (deleted == S_OK) return 1;
    // From here on the work is only for the debug output; the host gets 0 whatever the extra error
    // information says.
    ComPtr<IWiaItemExtras> extras;
    BSTR reason = nullptr;
    if (SUCCEEDED(item.As(IID_IWiaItemExtras, &extras)) && extras && SUCCEEDED(extras->GetExtendedErrorInfo(&reason))) {
      std::string text = AnsiOrEmpty(reason);
      OutputDebugStringA(("RVWIA: delete failed: " + text + "\n").c_str());
    }
    SysFreeString(reason);
    DebugLine("RVWIA: delete failed with 0x%08lx\n", static_cast<unsigned long>(deleted));
    return 0;
  });
}

// ---- dialog and notifications

int32_t RvwiaObject::ShowImageDialog(WindowHandle window) {
  ComPtr<IWiaDevMgr> manager = Manager();
  if (window == nullptr || !manager) return 0;
  // The dialog's picture goes to a fresh temporary file of its own, deleted afterwards.
  wchar_t folder[MAX_PATH + 1];
  wchar_t file[MAX_PATH];
  const DWORD folderLength = GetTempPathW(MAX_PATH + 1, folder);
  // GetTempPathW returns the needed size when the buffer is too small, so a length above MAX_PATH
  // means that `folder` was not filled. GetTempFileNameW with 0 creates the file as well as naming
  // it, which is why it is deleted below even if the dialog was never shown.
  if (folderLength == 0 || folderLength > MAX_PATH || GetTempFileNameW(folder, L"rvw", 0, file) == 0) return 0;
  // This value stands when the name's BSTR cannot be made and the dialog is skipped.
  HRESULT shown = E_OUTOFMEMORY;
  {
    Bstr name(file);
    GUID format = GUID_NULL;  // the default format
    if (name) {
      shown = manager->GetImageDlg(static_cast<HWND>(window), static_cast<LONG>(kStiTypeDigitalCamera),
                                   WIA_SELECT_DEVICE_NODEFAULT, 0, nullptr, name.Get(), &format);
    }
  }
  DeleteFileW(file);
  return shown == S_OK ? 1 : 0;
}

WindowHandle RvwiaObject::SetNotifyWindow(WindowHandle window, uint32_t message) {
  // The message is stored before the window, and Notify loads them the other way round, so a
  // callback that sees the first window set also sees its message. The return value is the window
  // that was set before.
  notifyMessage_.store(message);
  return notifyWindow_.exchange(static_cast<HWND>(window));
}

void RvwiaObject::Notify(uintptr_t code, intptr_t value) {
  const HWND window = notifyWindow_.load();
  const UINT message = notifyMessage_.load();
  // SendMessageW returns only when the window has handled the message. OnWiaEvent relies on this,
  // as it passes pointers to local strings; a receiver that needs the text later must copy it. A
  // message of 0 turns notifications off.
  if (window != nullptr && message != 0) SendMessageW(window, message, code, value);
}

void* RvwiaObject::SetEventCallback(WiaHostCallback* callback) {
  hostCallback_.store(callback);
  // The pointer is handed out without an added reference, so it does not keep the object alive.
  return static_cast<IWiaEventCallback*>(this);
}

// ---- handlers

int32_t RvwiaObject::RegisterHandlerClsid(const Guid* clsid, const char* name, const char* description,
                                          const char* icon, int32_t unregister) {
  return Guarded<int32_t>(E_OUTOFMEMORY, [&]() -> int32_t {
    ComPtr<IWiaDevMgr> manager = Manager();
    if (!manager) return E_FAIL;
    // All texts are required for unregistering too. A missing manager is reported before a null
    // argument.
    if (clsid == nullptr || name == nullptr || description == nullptr || icon == nullptr) return E_POINTER;
    HandlerTexts texts;
    const HRESULT made = texts.Make(name, description, icon);
    if (FAILED(made)) return made;
    const GUID handler = ToGuid(*clsid);
    // The null device id makes the handler apply to any device, not to one in particular.
    return manager->RegisterEventCallbackCLSID(RegistrationFlag(unregister), nullptr, &WIA_EVENT_DEVICE_CONNECTED,
                                               &handler, texts.name.Get(), texts.description.Get(), texts.icon.Get());
  });
}

int32_t RvwiaObject::RegisterHandlerProgram(const char* commandLine, const char* name, const char* description,
                                            const char* icon, int32_t unregister) {
  return Guarded<int32_t>(E_OUTOFMEMORY, [&]() -> int32_t {
    ComPtr<IWiaDevMgr> manager = Manager();
    if (!manager) return E_FAIL;
    if (commandLine == nullptr || name == nullptr || description == nullptr || icon == nullptr) return E_POINTER;
    Bstr command;
    HandlerTexts texts;
    HRESULT made = ServiceText(commandLine, kHandlerTextCapacity, &command);
    if (SUCCEEDED(made)) made = texts.Make(name, description, icon);
    if (FAILED(made)) return made;
    return manager->RegisterEventCallbackProgram(RegistrationFlag(unregister), nullptr, &WIA_EVENT_DEVICE_CONNECTED,
                                                 command.Get(), texts.name.Get(), texts.description.Get(),
                                                 texts.icon.Get());
  });
}

WiaHandlerList* RvwiaObject::GetHandlerList(const char* deviceId) {
  return Guarded<WiaHandlerList*>(nullptr, [&]() -> WiaHandlerList* {
    std::wstring id;
    if (!WideFromAnsi(deviceId, kDeviceIdCapacity, &id)) return nullptr;
    ComPtr<IWiaItem> root = CreateDevice(id);
    ComPtr<IEnumWIA_DEV_CAPS> handlers;
    if (!root || root->EnumRegisterEventInfo(0, &WIA_EVENT_DEVICE_CONNECTED, handlers.Address()) != S_OK || !handlers) {
      return nullptr;
    }
    handlers->Reset();
    HandlerListObject* list = HandlerListObject::Create(deviceId);
    if (list == nullptr) return nullptr;
    for (int32_t count = 0; count < kMaxHandlers; ++count) {
      // Made anew in each round, so one handler's strings are freed before the next is fetched.
      DevCap handler;
      ULONG fetched = 0;
      if (handlers->Next(1, &handler.value, &fetched) != S_OK || fetched != 1) break;
      HandlerEntry entry{AnsiOrEmpty(handler.value.bstrName), AnsiOrEmpty(handler.value.bstrDescription),
                         AnsiOrEmpty(handler.value.bstrIcon), AnsiOrEmpty(handler.value.bstrCommandline),
                         FromGuid(handler.value.guid)};
      // The list takes over the converted texts. If an entry cannot be added, the whole list is
      // deleted and null returned, so the host never gets a shortened list for that reason.
      if (!list->Add(std::move(entry), (handler.value.ulFlags & WIA_IS_DEFAULT_HANDLER) != 0)) {
        list->Delete();
        return nullptr;
      }
    }
    return list;
  });
}

// ---- the callbacks

HRESULT WINAPI RvwiaObject::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  // Both callback bases carry an IUnknown of their own. COM requires the same pointer for every
  // IUnknown request, so the one of the data callback is always given.
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IWiaDataCallback)) {
    *object = static_cast<IWiaDataCallback*>(this);
  } else if (IsEqualIID(iid, IID_IWiaEventCallback)) {
    *object = static_cast<IWiaEventCallback*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG WINAPI RvwiaObject::AddRef() { return static_cast<ULONG>(++references_); }

ULONG WINAPI RvwiaObject::Release() {
  // The new count is kept in a local because the member is gone once the object has deleted
  // itself.
  const LONG left = --references_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT WINAPI RvwiaObject::BandedDataCallback(LONG message, LONG /*status*/, LONG percentComplete, LONG /*offset*/,
                                               LONG /*length*/, LONG /*reserved*/, LONG /*resultLength*/,
                                               BYTE* /*buffer*/) {
  return OnTransferProgress(message, percentComplete);
}

HRESULT RvwiaObject::OnTransferProgress(LONG message, LONG percentComplete) {
  // Other messages of the transfer are ignored. S_OK is returned in every case, which tells the
  // service to go on.
  if (message == IT_MSG_STATUS) Notify(kNotifyProgress, percentComplete);
  return S_OK;
}

HRESULT WINAPI RvwiaObject::ImageEventCallback(const GUID* event, BSTR eventDescription, BSTR deviceId,
                                               BSTR deviceDescription, DWORD deviceType, BSTR fullItemName,
                                               ULONG* eventType, ULONG /*reserved*/) {
  AddRef();  // alive to the end of the call, whatever the host does meanwhile
  const HRESULT result = Guarded<HRESULT>(E_OUTOFMEMORY, [&] {
    return OnWiaEvent(event, eventDescription, deviceId, deviceDescription, deviceType, fullItemName, eventType);
  });
  Release();
  return result;
}

HRESULT RvwiaObject::OnWiaEvent(const GUID* event, BSTR eventDescription, BSTR deviceId, BSTR deviceDescription,
                                DWORD deviceType, BSTR fullItemName, ULONG* eventType) {
  // Counted before the arguments are checked and before the host is told, so a host that asks for
  // the device count from its notification gets the new number, and even a refused event refreshes
  // it.
  const HRESULT counted = CountDevices();
  if (event == nullptr || eventDescription == nullptr || deviceId == nullptr || eventType == nullptr) {
    return E_POINTER;
  }
  std::string description, id, device, item;
  if (!AnsiFromWide(eventDescription, &description) || !AnsiFromWide(deviceId, &id) ||
      !AnsiFromWide(deviceDescription, &device) || (fullItemName != nullptr && !AnsiFromWide(fullItemName, &item))) {
    return E_OUTOFMEMORY;
  }
  if (IsEqualGUID(*event, WIA_EVENT_DEVICE_CONNECTED)) {
    Notify(kNotifyConnected, reinterpret_cast<intptr_t>(id.c_str()));
    // The pointer is loaded once, so a change by the host between test and call has no effect
    // here. Connections go to the window first and then to this object; disconnections go to the
    // window alone. An absent item name is passed on as null, not as an empty text.
    if (WiaHostCallback* host = hostCallback_.load()) {
      host->OnDeviceConnected(0, description.c_str(), id.c_str(), device.c_str(), DeviceTypeFromDevType(deviceType),
                              fullItemName != nullptr ? item.c_str() : nullptr);
    }
  } else if (IsEqualGUID(*event, WIA_EVENT_DEVICE_DISCONNECTED)) {
    Notify(kNotifyDisconnected, reinterpret_cast<intptr_t>(id.c_str()));
  }
  return counted;
}

}  // namespace acquire
