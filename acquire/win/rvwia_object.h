// The device object of RVWIA.dll: the `CRVWIA` table of acquire/rvwia.h over the Windows Image
// Acquisition device manager, with the object's own data callback (transfer progress) and event
// callback (devices connected and disconnected).
//
// Created connected: COM started for the creating thread, the device manager made by a factory (the
// system's, or a test's stand-in), both device events registered and the local devices counted.
// One device can be open at a time; its items are walked one folder at a time, found by name,
// transferred into files and deleted. Progress and device events go to the host's notify window by
// SendMessage and, for a connected device, to the host's callback object.
//
// Lifetime: the reference count (interlocked, 1 after creation) is shared by the host and the two
// callbacks the acquisition service holds. Destroy unhooks the host, releases the registrations, the
// walk and the device manager, drops the host's reference and ends COM on the creating thread; the
// object itself lives until the last callback reference goes.
//
// Threads: the service calls the callbacks on threads of its own. The device count, the notify window
// and message, the host callback and the device manager pointer are safe to read there; the host must
// not call operations while an event callback of the same object runs. No exception leaves the object.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <wia.h>

#include "acquire/rvwia.h"
#include "acquire/win/com_util.h"

namespace acquire {

// Makes the device manager the object talks to.
struct DeviceManagerFactory {
  HRESULT (*create)(void* context, IWiaDevMgr** manager);
  void* context;
};
// The system's device manager: CLSID_WiaDevMgr as a local server.
DeviceManagerFactory SystemDeviceManager();

class RvwiaObject final : public CRVWIA, public IWiaDataCallback, public IWiaEventCallback {
 public:
  // CreateRVWIA over `factory`: null only without memory; an object whose manager could not be made
  // fails its device operations.
  static RvwiaObject* Create(const DeviceManagerFactory& factory) noexcept;
  // DestroyRVWIA: 1, or 0 for null.
  static int32_t Destroy(CRVWIA* object) noexcept;

  // The host's table.
  int32_t GetDeviceCountByType(int32_t type) override;
  int32_t GetDeviceCount() override;
  int32_t GetDeviceType(int32_t index) override;
  int32_t GetDeviceInfoById(const char* deviceId, WiaDeviceInfo* info) override;
  int32_t GetDeviceInfo(int32_t index, WiaDeviceInfo* info) override;
  int32_t OpenDevice(const char* deviceId) override;
  WiaItemInfo* GetFirstItem() override;
  WiaItemInfo* GetNextItem() override;
  void SetCurrentFolder(WiaItemInfo* item) override;
  int32_t IsRootFolder() override;
  WiaItemInfo* FindItem(const char* itemName) override;
  int32_t TransferItem(const char* itemName, const char* filePath) override;
  int32_t DeleteItem(const char* itemName) override;
  int32_t ShowImageDialog(WindowHandle window) override;
  WindowHandle SetNotifyWindow(WindowHandle window, uint32_t message) override;
  int32_t RegisterHandlerClsid(const Guid* clsid, const char* name, const char* description, const char* icon,
                               int32_t unregister) override;
  int32_t RegisterHandlerProgram(const char* commandLine, const char* name, const char* description, const char* icon,
                                 int32_t unregister) override;
  WiaHandlerList* GetHandlerList(const char* deviceId) override;
  void* SetEventCallback(WiaHostCallback* callback) override;

  // IUnknown of both callbacks.
  HRESULT WINAPI QueryInterface(REFIID iid, void** object) override;
  ULONG WINAPI AddRef() override;
  ULONG WINAPI Release() override;
  // IWiaDataCallback: OnTransferProgress.
  HRESULT WINAPI BandedDataCallback(LONG message, LONG status, LONG percentComplete, LONG offset, LONG length,
                                    LONG reserved, LONG resultLength, BYTE* buffer) override;
  // IWiaEventCallback: OnWiaEvent.
  HRESULT WINAPI ImageEventCallback(const GUID* event, BSTR eventDescription, BSTR deviceId, BSTR deviceDescription,
                                    DWORD deviceType, BSTR fullItemName, ULONG* eventType, ULONG reserved) override;

 private:
  RvwiaObject();
  ~RvwiaObject() = default;

  HRESULT Connect(const DeviceManagerFactory& factory);
  HRESULT RegisterEvent(const GUID& event, ComPtr<IUnknown>* registration);
  void Disconnect();
  // The device manager, shared with a callback thread.
  ComPtr<IWiaDevMgr> Manager();
  HRESULT CountDevices();
  ComPtr<IWiaItem> CreateDevice(const std::wstring& deviceId);
  int32_t FillInfo(IWiaPropertyStorage* storage, WiaDeviceInfo* info);
  WiaItemInfo* NextWalkedItem();
  ComPtr<IWiaItem> FindByName(const char* itemName);
  HRESULT OnTransferProgress(LONG message, LONG percentComplete);
  HRESULT OnWiaEvent(const GUID* event, BSTR eventDescription, BSTR deviceId, BSTR deviceDescription, DWORD deviceType,
                     BSTR fullItemName, ULONG* eventType);
  void Notify(uintptr_t code, intptr_t value);

  std::atomic<LONG> references_{1};
  bool comInitialized_ = false;
  DWORD creatingThread_ = 0;
  std::mutex managerLock_;  // guards manager_ between DestroyRVWIA and a callback thread
  ComPtr<IWiaDevMgr> manager_;
  ComPtr<IUnknown> connectedRegistration_;
  ComPtr<IUnknown> disconnectedRegistration_;
  std::atomic<int32_t> deviceCount_{0};
  // The walk: the open device's id, its root item, the current folder and its children.
  std::wstring deviceId_;
  ComPtr<IWiaItem> rootItem_;
  ComPtr<IWiaItem> currentFolder_;
  ComPtr<IEnumWiaItem> children_;
  std::atomic<HWND> notifyWindow_{nullptr};
  std::atomic<UINT> notifyMessage_{0};
  std::atomic<WiaHostCallback*> hostCallback_{nullptr};
};

}  // namespace acquire
