// The device object of RVWIA.dll over the stand-in acquisition service (tests/standins/wia), reached
// through the object's device-manager factory: devices and their records, the notify message and
// the host callback with events from the stand-in's own thread, the walk over items and folders,
// thumbnails, formats, transfers with progress, deletion, the image dialog, handler registration and
// lists, texts that are null or too long, the callbacks' COM rules and the object's lifetime. Every
// test ends with no stand-in object alive, so a leaked or lost reference fails it.
#include "acquire/win/rvwia_object.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include <wia.h>

#include "acquire/handler_list.h"
#include "acquire/item_values.h"
#include "acquire/rvwia.h"
#include "acquire/win/formats.h"
#include "tests/standins/wia/wia_standin.h"
#include "tests/support/files.h"

using namespace acquire;
using standins::Ansi;
using standins::Node;
using standins::PropValue;
using standins::World;

namespace {

constexpr UINT kNotifyMessage = WM_APP + 3;

// What the host saw, in order: notifications and host callbacks.
struct Seen {
  enum Kind { kMessage, kCallback } kind;
  // The meaning depends on kind, so a test has to check kind before it reads this field.
  uintptr_t code;  // the message's wParam; the callback's device type
  // The message's raw lParam: a percentage for progress, a text pointer for device events.
  // Callbacks leave it 0.
  intptr_t value;
  std::string text;         // the device id of an event
  std::string description;  // the callback's event and device descriptions
  std::string item;         // the callback's full item name ("(null)" for none)
  DWORD thread;
};
// It has no lock although the host callback appends from the event's thread. That works because
// the window message is handled before the callback runs, and the tests read the list after
// FireEventAndPump has returned.
std::vector<Seen> g_seen;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kNotifyMessage) {
    // Only these two codes carry a text pointer in lParam. Progress carries a number there, and
    // reading it as a pointer would touch an arbitrary address. The text is copied at once so that
    // the record does not depend on the sender's buffer.
    const bool text = wParam == kNotifyConnected || wParam == kNotifyDisconnected;
    g_seen.push_back(Seen{Seen::kMessage, wParam, lParam, text ? reinterpret_cast<const char*>(lParam) : "", "", "",
                          GetCurrentThreadId()});
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

class HostCallback final : public WiaHostCallback {
 public:
  void OnDeviceConnected(int32_t reserved, const char* eventDescription, const char* deviceId,
                         const char* deviceDescription, int32_t deviceType, const char* fullItemName) override {
    EXPECT_EQ(reserved, 0);
    // The item name may be null, and building a std::string from null is undefined, so null is
    // recorded as a marker text that the tests can compare.
    g_seen.push_back(Seen{Seen::kCallback, static_cast<uintptr_t>(deviceType), 0, deviceId,
                          std::string(eventDescription) + "|" + deviceDescription,
                          fullItemName != nullptr ? fullItemName : "(null)", GetCurrentThreadId()});
  }
};

// The context pointer is the factory's only way to the test's World, so the World has to outlive
// the object created with it.
HRESULT CreateStandinManager(void* context, IWiaDevMgr** manager) {
  *manager = static_cast<World*>(context)->NewManager();
  return S_OK;
}

// Fails as COM does for a class that is not registered, and leaves the output pointer null.
HRESULT NoManager(void* /*context*/, IWiaDevMgr** manager) {
  *manager = nullptr;
  return REGDB_E_CLASSNOTREG;
}

// A message-only window of the test's thread that records the notify message.
HWND MakeWindow() {
  // The static initializer runs once per process. Registering the same class name again for a
  // later test would fail, so the first result is kept and reused.
  static const bool registered = [] {
    WNDCLASSW description{};
    description.lpfnWndProc = RecordingProc;
    description.hInstance = GetModuleHandleW(nullptr);
    description.lpszClassName = L"RvwiaTestNotify";
    return RegisterClassW(&description) != 0;
  }();
  if (!registered) return nullptr;
  // A message-only window is invisible and gets no broadcasts. A message sent from another thread
  // is handled only while the creating thread retrieves messages.
  return CreateWindowExW(0, L"RvwiaTestNotify", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                         nullptr);
}

// The host's view of an item, deleted with the owner.
class ItemHolder {
 public:
  explicit ItemHolder(WiaItemInfo* item = nullptr) : item_(item) {}
  // Copying is forbidden because two holders of one item would both call Delete on it.
  ItemHolder(const ItemHolder&) = delete;
  ItemHolder& operator=(const ItemHolder&) = delete;
  // The argument is evaluated before the body runs, so in a walk GetNextItem is called while the
  // previous item still exists, and only then is that item deleted. The new item must not be the
  // one already held.
  ItemHolder& operator=(WiaItemInfo* item) {
    if (item_ != nullptr) item_->Delete();
    item_ = item;
    return *this;
  }
  ~ItemHolder() {
    if (item_ != nullptr) item_->Delete();
  }
  WiaItemInfo* operator->() const { return item_; }
  WiaItemInfo* get() const { return item_; }
  explicit operator bool() const { return item_ != nullptr; }

 private:
  WiaItemInfo* item_;
};

// Maps a null item and a null name to the same marker, since a std::string cannot be built from
// null.
std::string NameOf(WiaItemInfo* item) { return item != nullptr && item->GetName() ? item->GetName() : "(none)"; }

class RvwiaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list is global and would otherwise still hold the records of the previous test.
    g_seen.clear();
    window_ = MakeWindow();
    ASSERT_NE(window_, nullptr);
  }
  // The order matters: the object goes first, since it still refers to the window and holds
  // service objects, then the window, then the count. Item holders local to a test body have
  // already been destroyed by this time.
  void TearDown() override {
    if (object_ != nullptr) {
      EXPECT_EQ(RvwiaObject::Destroy(object_), 1);
      object_ = nullptr;
    }
    DestroyWindow(window_);
    EXPECT_EQ(standins::LiveObjects(), 0) << "a stand-in object outlived the library's use of it";
  }

  // The object over the world (built first), with the notify window and the host callback set.
  CRVWIA& Open() {
    object_ = RvwiaObject::Create(DeviceManagerFactory{CreateStandinManager, &world_});
    EXPECT_NE(object_, nullptr);
    object_->SetNotifyWindow(window_, kNotifyMessage);
    object_->SetEventCallback(&host_);
    return *object_;
  }
  // The starting point for tests that work on items: the sample World with its camera open and the
  // root as the current folder. It builds the sample World itself, so a test that calls it must
  // not build it first.
  CRVWIA& OpenCamera() {
    standins::BuildSampleWorld(world_);
    CRVWIA& rvwia = Open();
    EXPECT_EQ(rvwia.OpenDevice(cameraId_.c_str()), 1);
    return rvwia;
  }
  // The result of the lookup is dereferenced unchecked, so the sample World must have been built.
  Node& Camera() { return *world_.FindDevice(standins::kSampleCameraId)->root; }
  // Takes the wide full name of a node that exists; like Camera, it dereferences the lookup
  // without a check.
  Node& NodeNamed(const wchar_t* fullName) { return *world_.FindNode(fullName); }

  // The World and the host callback are members, and the object is destroyed in TearDown, so both
  // outlive each use the object makes of them.
  World world_;
  HostCallback host_;
  HWND window_ = nullptr;
  CRVWIA* object_ = nullptr;
  // The host interface takes narrow texts while the World is keyed by wide ones, so the ids are
  // kept converted.
  const std::string cameraId_ = Ansi(standins::kSampleCameraId);
  const std::string scannerId_ = Ansi(standins::kSampleScannerId);
};

// ---- the object, its notify window and the factory

TEST_F(RvwiaTest, NullHandles) {
  // Destroying null reports 0 and needs no object, so it comes before Open.
  EXPECT_EQ(RvwiaObject::Destroy(nullptr), 0);
  CRVWIA& rvwia = Open();
  EXPECT_EQ(rvwia.GetFirstItem(), nullptr);  // no device open
  EXPECT_EQ(rvwia.GetNextItem(), nullptr);
  EXPECT_EQ(rvwia.IsRootFolder(), 0);
  rvwia.SetCurrentFolder(nullptr);
  EXPECT_EQ(rvwia.IsRootFolder(), 0);
  EXPECT_EQ(rvwia.ShowImageDialog(nullptr), 0);  // no parent window: a failure, not E_POINTER
  // Shows that the missing parent window was refused before the service was asked for a dialog.
  EXPECT_EQ(world_.imageDialogCalls, 0);
  EXPECT_EQ(rvwia.GetDeviceInfo(0, nullptr), 0);
  EXPECT_EQ(rvwia.GetDeviceInfoById(nullptr, nullptr), 0);
}

TEST_F(RvwiaTest, NotifyWindowSwapReturnsThePreviousWindow) {
  // Created directly because Open already sets a window, and the first swap has to return null
  // here.
  CRVWIA& rvwia = *RvwiaObject::Create(DeviceManagerFactory{CreateStandinManager, &world_});
  object_ = &rvwia;
  HWND other = MakeWindow();
  EXPECT_EQ(rvwia.SetNotifyWindow(window_, kNotifyMessage), nullptr);
  EXPECT_EQ(rvwia.SetNotifyWindow(other, kNotifyMessage), window_);
  // Null is accepted as a window: the call hands back the previous one and leaves none, which is
  // why the next swap returns null again.
  EXPECT_EQ(rvwia.SetNotifyWindow(nullptr, 0), other);
  EXPECT_EQ(rvwia.SetNotifyWindow(window_, kNotifyMessage), nullptr);
  DestroyWindow(other);
}

TEST_F(RvwiaTest, WithoutDeviceManagerEveryDeviceOperationFails) {
  // The sample devices exist in the World, so the failures below come from the missing manager and
  // not from unknown ids or names.
  standins::BuildSampleWorld(world_);
  // Creation succeeds even when the factory fails; the failure shows only in the operations that
  // need the service.
  object_ = RvwiaObject::Create(DeviceManagerFactory{NoManager, nullptr});
  ASSERT_NE(object_, nullptr);
  CRVWIA& rvwia = *object_;
  WiaDeviceInfo info{};
  EXPECT_EQ(rvwia.GetDeviceCount(), 0);
  EXPECT_EQ(rvwia.GetDeviceCountByType(kDeviceTypeCamera), 0);
  EXPECT_EQ(rvwia.GetDeviceType(0), 0);
  EXPECT_EQ(rvwia.GetDeviceInfo(0, &info), 0);
  EXPECT_EQ(rvwia.GetDeviceInfoById(cameraId_.c_str(), &info), 0);
  EXPECT_EQ(rvwia.OpenDevice(cameraId_.c_str()), 0);
  EXPECT_EQ(rvwia.FindItem("0000\\Root\\IMG_0001"), nullptr);
  EXPECT_EQ(rvwia.TransferItem("0000\\Root\\IMG_0001", "C:\\x.jpg"), 0);
  EXPECT_EQ(rvwia.DeleteItem("0000\\Root\\IMG_0001"), 0);
  EXPECT_EQ(rvwia.ShowImageDialog(window_), 0);
  const Guid clsid{1, 2, 3, {4}};
  EXPECT_EQ(static_cast<HRESULT>(rvwia.RegisterHandlerClsid(&clsid, "a", "b", "c", 0)), E_FAIL);
  EXPECT_EQ(static_cast<HRESULT>(rvwia.RegisterHandlerProgram("a", "b", "c", "d", 0)), E_FAIL);
  EXPECT_EQ(rvwia.GetHandlerList(cameraId_.c_str()), nullptr);
  // The event callback belongs to the object itself, so a pointer to it is returned even without a
  // device manager.
  EXPECT_NE(rvwia.SetEventCallback(nullptr), nullptr);
  EXPECT_EQ(world_.imageDialogCalls, 0);
}

TEST_F(RvwiaTest, NoDevice) {
  CRVWIA& rvwia = Open();
  WiaDeviceInfo info{};
  EXPECT_EQ(rvwia.GetDeviceCount(), 0);
  EXPECT_EQ(rvwia.GetDeviceInfo(0, &info), 0);
  EXPECT_EQ(rvwia.GetDeviceType(0), kDeviceTypeOther);
  EXPECT_EQ(rvwia.GetDeviceCountByType(kDeviceTypeOther), 0);
  EXPECT_EQ(rvwia.OpenDevice(cameraId_.c_str()), 0);
  EXPECT_EQ(rvwia.GetFirstItem(), nullptr);
  // The registrations do not depend on a device being present; otherwise the first arrival would
  // go unnoticed.
  EXPECT_EQ(world_.EventCallbackCount(), 2u);  // both device events registered
}

TEST_F(RvwiaTest, DevicesAreCountedAlsoWithoutEvents) {
  standins::BuildSampleWorld(world_);
  // Has to be set before Open so that the registration meets the failure. The object must still
  // come up and count its devices.
  world_.failEventRegistration = true;
  CRVWIA& rvwia = Open();
  EXPECT_EQ(world_.EventCallbackCount(), 0u);
  EXPECT_EQ(rvwia.GetDeviceCount(), 2);
  WiaDeviceInfo info{};
  EXPECT_EQ(rvwia.GetDeviceInfo(1, &info), 1);
}

TEST_F(RvwiaTest, FailedEnumerationCountsNoDevice) {
  standins::BuildSampleWorld(world_);
  // A failed enumeration is reported as zero devices, and an index that would otherwise be valid
  // gets no record.
  world_.failDeviceEnumeration = true;
  CRVWIA& rvwia = Open();
  EXPECT_EQ(rvwia.GetDeviceCount(), 0);
  WiaDeviceInfo info{};
  EXPECT_EQ(rvwia.GetDeviceInfo(0, &info), 0);
}

// ---- devices and their records

TEST_F(RvwiaTest, DeviceTypesAndCounts) {
  standins::BuildSampleWorld(world_);
  // The numbers are the service's own device types. Type 3 becomes kDeviceTypeVideo, and 7, which
  // matches no known kind, becomes kDeviceTypeOther.
  world_.AddDevice(L"video-id", L"Standin Video", 3);
  world_.AddDevice(L"odd-id", L"Standin Other", 7);
  CRVWIA& rvwia = Open();
  EXPECT_EQ(rvwia.GetDeviceCount(), 4);
  const int32_t types[] = {kDeviceTypeCamera, kDeviceTypeScanner, kDeviceTypeVideo, kDeviceTypeOther};
  // Indexes follow the order in which devices were added: the sample's camera and scanner first,
  // then the two from above.
  for (int32_t index = 0; index < 4; ++index) EXPECT_EQ(rvwia.GetDeviceType(index), types[index]) << index;
  // An index past the end or below zero gives kDeviceTypeOther and not an error.
  EXPECT_EQ(rvwia.GetDeviceType(4), kDeviceTypeOther);
  EXPECT_EQ(rvwia.GetDeviceType(-1), kDeviceTypeOther);
  for (int32_t type : types) EXPECT_EQ(rvwia.GetDeviceCountByType(type), 1) << type;
  // A type the library does not define counts nothing; it is not folded into kDeviceTypeOther as
  // the service's type 7 was.
  EXPECT_EQ(rvwia.GetDeviceCountByType(9), 0);
}

TEST_F(RvwiaTest, CameraCounters) {
  standins::BuildSampleWorld(world_);
  CRVWIA& rvwia = Open();
  struct Case {
    const char* what;
    std::string id;
    int32_t type;
    const char* name;
    int32_t taken;
    int32_t remaining;
  };
  const Case cases[] = {
      {"camera", cameraId_, kDeviceTypeCamera, "Standin Camera", 3, 97},
      {"scanner without counters", scannerId_, kDeviceTypeScanner, "Standin Scanner", -1, -1},
  };
  for (const Case& c : cases) {
    WiaDeviceInfo info;
    // The fill pattern shows which fields are written: reserved must still hold 0x77777777
    // afterwards, so the library leaves that field to the caller.
    std::memset(&info, 0x77, sizeof info);
    ASSERT_EQ(rvwia.GetDeviceInfoById(c.id.c_str(), &info), 1) << c.what;
    EXPECT_EQ(info.reserved, 0x77777777u) << c.what;
    EXPECT_EQ(info.deviceType, c.type) << c.what;
    EXPECT_STREQ(info.deviceName, c.name) << c.what;
    EXPECT_EQ(std::string(info.deviceId), c.id) << c.what;
    EXPECT_EQ(info.picturesTaken, c.taken) << c.what;
    EXPECT_EQ(info.picturesRemaining, c.remaining) << c.what;
  }
  // The enumeration's information storage holds no counters (as the service's does).
  WiaDeviceInfo info{};
  ASSERT_EQ(rvwia.GetDeviceInfo(0, &info), 1);
  EXPECT_EQ(std::string(info.deviceId), cameraId_);
  // The same camera gave 3 pictures when asked by id; by index the counter is unknown, and -1
  // keeps that apart from a true count of 0.
  EXPECT_EQ(info.picturesTaken, -1);
  EXPECT_EQ(rvwia.GetDeviceInfoById("no such device", &info), 0);
}

TEST_F(RvwiaTest, DeviceTextsAreRefusedWhenTooLongNeverCut) {
  // The capacities include the terminating zero, so capacity - 1 characters is the longest id that
  // fits and capacity characters is the shortest that does not.
  const std::wstring longestId(kDeviceIdCapacity - 1, L'i');
  const std::wstring tooLongId(kDeviceIdCapacity, L'j');
  world_.AddDevice(longestId, L"Longest id", 2);
  world_.AddDevice(tooLongId, L"Too long id", 2);
  world_.AddDevice(L"long-name", std::wstring(kDeviceNameCapacity, L'n'), 2);
  standins::Device& anonymous = world_.AddDevice(L"no-id", L"No id", 2);
  // The id is removed from both places that could supply it, the enumeration's record and the root
  // item's properties.
  anonymous.info.erase(WIA_DIP_DEV_ID);
  anonymous.root->properties.erase(WIA_DIP_DEV_ID);
  CRVWIA& rvwia = Open();
  WiaDeviceInfo info;
  std::memset(&info, 0x33, sizeof info);
  ASSERT_EQ(rvwia.GetDeviceInfo(0, &info), 1);
  EXPECT_EQ(std::string(info.deviceId), Ansi(longestId));
  // Index 1 has an id that is too long, index 2 a name that is too long and index 3 no id. The
  // record is refilled in each round so that a write in one round cannot hide in the next.
  for (int32_t index : {1, 2, 3}) {
    std::memset(&info, 0x44, sizeof info);
    EXPECT_EQ(rvwia.GetDeviceInfo(index, &info), 0) << index;
    EXPECT_EQ(info.deviceType, 0x44444444) << index << ": the record was written";
  }
  EXPECT_EQ(rvwia.OpenDevice(Ansi(longestId).c_str()), 1);
  // This device does exist in the World, so the refusal comes from the length of its id and not
  // from a failed lookup.
  EXPECT_EQ(rvwia.OpenDevice(Ansi(tooLongId).c_str()), 0);
  EXPECT_EQ(rvwia.GetDeviceInfoById(Ansi(tooLongId).c_str(), &info), 0);
  EXPECT_EQ(rvwia.GetHandlerList(Ansi(tooLongId).c_str()), nullptr);
}

// ---- events from the stand-in's thread

TEST_F(RvwiaTest, ConnectFromAForeignThreadReachesTheWindowThreadBeforeTheHostCallback) {
  CRVWIA& rvwia = Open();
  // The count before the arrival, so that the 1 at the end proves a refresh.
  EXPECT_EQ(rvwia.GetDeviceCount(), 0);
  world_.AddDevice(L"new-camera", L"Arriving Camera", 2);
  // The event starts on another thread, and its window message can be handled only while this
  // thread pumps messages; firing without pumping would leave the sender waiting.
  world_.FireEventAndPump(WIA_EVENT_DEVICE_CONNECTED, L"new-camera", L"0000\\Root\\IMG_0009");
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].kind, Seen::kMessage);
  EXPECT_EQ(g_seen[0].code, kNotifyConnected);
  EXPECT_EQ(g_seen[0].text, "new-camera");
  // The message was sent from the event's thread, but a window procedure runs on the thread that
  // owns the window.
  EXPECT_EQ(g_seen[0].thread, GetCurrentThreadId());
  EXPECT_EQ(g_seen[1].kind, Seen::kCallback);
  EXPECT_EQ(g_seen[1].code, static_cast<uintptr_t>(kDeviceTypeCamera));
  EXPECT_EQ(g_seen[1].text, "new-camera");
  EXPECT_EQ(g_seen[1].description, "Device connected|Arriving Camera");
  EXPECT_EQ(g_seen[1].item, "0000\\Root\\IMG_0009");
  // The host callback, in contrast, runs directly on the service's event thread, so a host has to
  // guard whatever it shares with its own threads.
  EXPECT_EQ(g_seen[1].thread, world_.LastEventThread());
  EXPECT_NE(g_seen[1].thread, GetCurrentThreadId());
  EXPECT_EQ(rvwia.GetDeviceCount(), 1);  // counted again at the event
}

TEST_F(RvwiaTest, DisconnectNotifiesButCallsNoHostCallback) {
  standins::BuildSampleWorld(world_);
  CRVWIA& rvwia = Open();
  EXPECT_EQ(rvwia.GetDeviceCount(), 2);
  world_.FireEventAndPump(WIA_EVENT_DEVICE_DISCONNECTED, standins::kSampleScannerId);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].kind, Seen::kMessage);
  EXPECT_EQ(g_seen[0].code, kNotifyDisconnected);
  EXPECT_EQ(g_seen[0].text, scannerId_);
  EXPECT_EQ(g_seen[0].thread, GetCurrentThreadId());
  // The count falls from 2 to 1, so it is refreshed at a disconnect as well as at a connect.
  EXPECT_EQ(rvwia.GetDeviceCount(), 1);
}

TEST_F(RvwiaTest, ConnectWithoutItemNameOrWindow) {
  CRVWIA& rvwia = Open();
  world_.AddDevice(L"scanner", L"Arriving Scanner", 1);
  rvwia.SetNotifyWindow(window_, 0);  // no message: nothing is sent
  // The omitted last argument means that the event has no item name. It reaches the host callback
  // as null, which the recorder stores as its marker text.
  world_.FireEventAndPump(WIA_EVENT_DEVICE_CONNECTED, L"scanner");
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].kind, Seen::kCallback);
  EXPECT_EQ(g_seen[0].item, "(null)");
  EXPECT_EQ(g_seen[0].code, static_cast<uintptr_t>(kDeviceTypeScanner));
  g_seen.clear();
  rvwia.SetEventCallback(nullptr);
  // The opposite half of the earlier case: a message number but no window. Each half alone is
  // enough to keep notifications off, and the null callback above turns the other channel off.
  rvwia.SetNotifyWindow(nullptr, kNotifyMessage);
  world_.FireEventAndPump(WIA_EVENT_DEVICE_CONNECTED, L"scanner");
  EXPECT_TRUE(g_seen.empty());
}

TEST_F(RvwiaTest, EventArgumentsAreChecked) {
  CRVWIA& rvwia = Open();
  auto* events = static_cast<IWiaEventCallback*>(rvwia.SetEventCallback(&host_));
  BSTR description = SysAllocString(L"Device connected");
  BSTR id = SysAllocString(L"camera");
  BSTR name = SysAllocString(L"Camera");
  ULONG eventType = 1;
  const GUID connected = WIA_EVENT_DEVICE_CONNECTED;
  // Added after Open, so the count can rise to 1 only through one of the calls below, although the
  // first four are rejected.
  world_.AddDevice(L"camera", L"Camera", 2);
  // The event id, the description, the device id and the event type pointer are required, and each
  // is null in one of these four calls. The rejected calls must send nothing to the window or the
  // host.
  EXPECT_EQ(events->ImageEventCallback(nullptr, description, id, name, 0x20000, nullptr, &eventType, 0), E_POINTER);
  EXPECT_EQ(events->ImageEventCallback(&connected, nullptr, id, name, 0x20000, nullptr, &eventType, 0), E_POINTER);
  EXPECT_EQ(events->ImageEventCallback(&connected, description, nullptr, name, 0x20000, nullptr, &eventType, 0),
            E_POINTER);
  EXPECT_EQ(events->ImageEventCallback(&connected, description, id, name, 0x20000, nullptr, nullptr, 0), E_POINTER);
  EXPECT_TRUE(g_seen.empty());
  EXPECT_EQ(rvwia.GetDeviceCount(), 1);  // counted before the arguments are looked at
  const GUID other = WIA_EVENT_ITEM_CREATED;
  // An event other than connect and disconnect is accepted with S_OK and then ignored; a failure
  // code would tell the service that something went wrong.
  EXPECT_EQ(events->ImageEventCallback(&other, description, id, name, 0x20000, nullptr, &eventType, 0), S_OK);
  EXPECT_TRUE(g_seen.empty());
  // The device name is optional: null becomes an empty text, so nothing follows the bar in the
  // recorded description.
  EXPECT_EQ(events->ImageEventCallback(&connected, description, id, nullptr, 0x20000, nullptr, &eventType, 0), S_OK);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[1].description, "Device connected|");
  // The caller keeps ownership of the strings it passes to the callback, so they are freed here.
  SysFreeString(description);
  SysFreeString(id);
  SysFreeString(name);
}

// ---- the callbacks' COM rules and the lifetime

TEST_F(RvwiaTest, CallbackInterfacesShareOneObject) {
  CRVWIA& rvwia = Open();
  // This pointer comes without a reference of its own and is not released at the end, unlike the
  // three that QueryInterface hands out.
  auto* events = static_cast<IWiaEventCallback*>(rvwia.SetEventCallback(nullptr));
  void* data = nullptr;
  ASSERT_EQ(events->QueryInterface(IID_IWiaDataCallback, &data), S_OK);
  void* unknown = nullptr;
  ASSERT_EQ(events->QueryInterface(IID_IUnknown, &unknown), S_OK);
  // COM compares objects by their IUnknown pointer, so the object has to settle on one of its two
  // interfaces for it.
  EXPECT_EQ(unknown, data);  // IUnknown is the data callback
  void* again = nullptr;
  // Going back from the data callback has to give the very pointer the test started with, which
  // shows that both interfaces lead to each other.
  ASSERT_EQ(static_cast<IWiaDataCallback*>(data)->QueryInterface(IID_IWiaEventCallback, &again), S_OK);
  EXPECT_EQ(again, static_cast<void*>(events));
  // Starts as a value other than null, so the check after the call proves that a failed query
  // clears the output.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(events->QueryInterface(IID_IWiaItem, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(events->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  // Each successful query added a reference. One left over would keep the callback object alive
  // after Destroy.
  static_cast<IUnknown*>(data)->Release();
  static_cast<IUnknown*>(unknown)->Release();
  static_cast<IUnknown*>(again)->Release();
}

TEST_F(RvwiaTest, ObjectOutlivesDestroyWhileTheServiceHoldsIt) {
  CRVWIA& rvwia = Open();
  auto* events = static_cast<IWiaEventCallback*>(rvwia.SetEventCallback(&host_));
  events->AddRef();  // a callback the service has not finished
  EXPECT_EQ(RvwiaObject::Destroy(object_), 1);
  // Keeps TearDown from destroying the same object a second time.
  object_ = nullptr;
  EXPECT_EQ(world_.EventCallbackCount(), 0u);  // the registrations are released
  // A late event reaches neither the window nor the host callback, and does not crash.
  BSTR text = SysAllocString(L"late");
  ULONG eventType = 1;
  const GUID connected = WIA_EVENT_DEVICE_CONNECTED;
  // The object is still valid memory because of the extra reference, but it is detached from its
  // host and answers E_FAIL.
  EXPECT_EQ(events->ImageEventCallback(&connected, text, text, text, 0x20000, nullptr, &eventType, 0), E_FAIL);
  EXPECT_TRUE(g_seen.empty());
  SysFreeString(text);
  // A count of 0 proves that the test held the last reference: Destroy gave up the owner's, and
  // the released registrations hold none.
  EXPECT_EQ(events->Release(), 0u);
}

// COM is ended by DestroyRVWIA on the creating thread, and only when the object started it.
TEST_F(RvwiaTest, ComIsEndedOnlyWhenTheObjectStartedIt) {
  // The thread's apartment after a host that started COM with `start` (or not at all) made and
  // destroyed an object: asked by joining the multi-threaded apartment.
  auto after = [&](bool hostStarts, DWORD start) {
    HRESULT joined = E_FAIL;
    // COM is initialized per thread, so each case gets a new thread without an apartment left over
    // from another case or from the test runner.
    std::thread thread([&] {
      if (hostStarts) CoInitializeEx(nullptr, start);
      RvwiaObject::Destroy(RvwiaObject::Create(DeviceManagerFactory{CreateStandinManager, &world_}));
      // The result tells the state the object left behind: S_OK means COM was not running on this
      // thread, S_FALSE that it was running multi-threaded, and RPC_E_CHANGED_MODE that the thread
      // is in a single-threaded apartment.
      joined = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      // Each successful CoInitializeEx, S_FALSE included, has to be balanced. RPC_E_CHANGED_MODE
      // is a failure that added nothing, so ending COM for it would take away the host's own
      // start.
      if (SUCCEEDED(joined)) CoUninitialize();
      if (hostStarts) CoUninitialize();
    });
    // The thread writes joined through a reference, so the value may be read only after the thread
    // has ended.
    thread.join();
    return joined;
  };
  EXPECT_EQ(after(false, 0), S_OK);                                      // started and ended by the object
  EXPECT_EQ(after(true, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);  // the host's start stays
  // Had the object ended COM here without having started it, the host's initialization would be
  // gone and the result would be S_OK.
  EXPECT_EQ(after(true, COINIT_MULTITHREADED), S_FALSE);                 // the object could not start COM
}

// ---- the walk

std::vector<std::string> WalkNames(CRVWIA& rvwia, std::vector<int32_t>* kinds = nullptr) {
  std::vector<std::string> names;
  // Starts over with GetFirstItem on each call and deletes each item when the next one is
  // assigned. Kinds are appended to the caller's list, so a caller that reuses the list has to
  // clear it.
  for (ItemHolder item(rvwia.GetFirstItem()); item; item = rvwia.GetNextItem()) {
    names.push_back(NameOf(item.get()));
    if (kinds != nullptr) kinds->push_back(item->GetKind());
  }
  return names;
}

TEST_F(RvwiaTest, ItemsAndFoldersSkippingChildrenThatAreNeither) {
  CRVWIA& rvwia = OpenCamera();
  std::vector<int32_t> kinds;
  // A child that is neither file nor folder is skipped and does not end the walk, so the items
  // after it are still found.
  EXPECT_EQ(WalkNames(rvwia, &kinds), (std::vector<std::string>{"IMG_0001", "DCIM", "SND_0004"}));
  EXPECT_EQ(kinds, (std::vector<int32_t>{kItemKindImage, kItemKindContainer, kItemKindAudio}));
  EXPECT_EQ(rvwia.GetNextItem(), nullptr);  // past the end
  EXPECT_EQ(rvwia.IsRootFolder(), 1);

  // The item is looked up by its full name, which does not depend on the current folder.
  ItemHolder folder(rvwia.FindItem("0000\\Root\\DCIM"));
  ASSERT_TRUE(folder);
  rvwia.SetCurrentFolder(folder.get());
  EXPECT_EQ(rvwia.IsRootFolder(), 0);
  kinds.clear();
  EXPECT_EQ(WalkNames(rvwia, &kinds), (std::vector<std::string>{"IMG_0002", "MOV_0003"}));  // not "Settings"
  EXPECT_EQ(kinds, (std::vector<int32_t>{kItemKindImage, kItemKindVideo}));
  // Null is the way back to the root; the next walk again gives the root's three items.
  rvwia.SetCurrentFolder(nullptr);
  EXPECT_EQ(rvwia.IsRootFolder(), 1);
  EXPECT_EQ(WalkNames(rvwia).size(), 3u);

  // A folder whose children are all neither files nor folders gives no items.
  Node& odd = world_.AddItem(Camera(), L"Odd", WiaItemTypeFolder);
  world_.AddItem(odd, L"Generated", WiaItemTypeGenerated);
  world_.AddItem(odd, L"Analysis", WiaItemTypeAnalyze);
  ItemHolder oddItem(rvwia.FindItem("0000\\Root\\Odd"));
  ASSERT_TRUE(oddItem);
  rvwia.SetCurrentFolder(oddItem.get());
  EXPECT_EQ(rvwia.GetFirstItem(), nullptr);
  // A picture is no folder: its walk gives nothing.
  ItemHolder picture(rvwia.FindItem("0000\\Root\\IMG_0001"));
  rvwia.SetCurrentFolder(picture.get());
  EXPECT_EQ(rvwia.GetFirstItem(), nullptr);
}

TEST_F(RvwiaTest, OpeningAnotherDeviceStartsAFreshWalk) {
  CRVWIA& rvwia = OpenCamera();
  ItemHolder folder(rvwia.FindItem("0000\\Root\\DCIM"));
  // Leaves two kinds of state behind, a folder other than the root and a walk in progress; opening
  // the scanner has to reset both.
  rvwia.SetCurrentFolder(folder.get());
  ItemHolder first(rvwia.GetFirstItem());
  EXPECT_EQ(rvwia.OpenDevice(scannerId_.c_str()), 1);
  EXPECT_EQ(rvwia.IsRootFolder(), 1);
  EXPECT_EQ(rvwia.GetNextItem(), nullptr);   // the old enumeration is gone
  EXPECT_EQ(rvwia.GetFirstItem(), nullptr);  // the scanner has no items
  EXPECT_EQ(rvwia.FindItem("0000\\Root\\IMG_0001"), nullptr);
  // A failed open must not close the device that is already open.
  EXPECT_EQ(rvwia.OpenDevice("no such device"), 0);
  EXPECT_EQ(rvwia.IsRootFolder(), 1);  // the scanner stays open
}

TEST_F(RvwiaTest, ItemValues) {
  CRVWIA& rvwia = OpenCamera();
  ItemHolder item(rvwia.FindItem("0000\\Root\\IMG_0001"));
  ASSERT_TRUE(item);
  EXPECT_STREQ(item->GetName(), "IMG_0001");
  EXPECT_STREQ(item->GetFullName(), "0000\\Root\\IMG_0001");
  EXPECT_STREQ(item->GetExtension(), "JPG");
  // Format numbers start at 1 in the library's own order, and JPEG is the fifth entry, as the list
  // in EveryFormatMapping shows.
  EXPECT_EQ(item->GetFormat(), 5);
  EXPECT_EQ(item->GetItemSize(), 4000);
  int32_t width = 0, height = 0;
  EXPECT_EQ(item->GetPixelSize(&width, &height), 1);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  // One missing output pointer is enough to refuse the call, even though the picture has a pixel
  // size.
  EXPECT_EQ(item->GetPixelSize(nullptr, &height), 0);
  SystemTime time{};
  EXPECT_EQ(item->GetItemTime(&time), 1);
  EXPECT_EQ(time.year, 2004);
  EXPECT_EQ(time.milliseconds, 250);
  // The same texts on every call, valid until the item goes.
  EXPECT_EQ(item->GetName(), item->GetName());

  // A sound without extension, pixel size, time, size or thumbnail.
  ItemHolder sound(rvwia.FindItem("0000\\Root\\SND_0004"));
  ASSERT_TRUE(sound);
  // A missing extension is an empty text, which a host can print directly, while missing thumbnail
  // data and a missing bitmap are null pointers.
  EXPECT_STREQ(sound->GetExtension(), "");
  EXPECT_EQ(sound->GetPixelSize(&width, &height), 0);
  EXPECT_EQ(sound->GetItemTime(&time), 0);
  EXPECT_EQ(sound->GetItemSize(), 0);
  EXPECT_EQ(sound->GetThumbWidth(), 0);
  EXPECT_EQ(sound->GetThumbSize(), 0u);
  EXPECT_EQ(sound->GetThumbData(), nullptr);
  EXPECT_EQ(sound->GetThumbDIB(), nullptr);

  // An item time that is not eight words, and names of the wrong type.
  Node& odd = NodeNamed(L"0000\\Root\\SND_0004");
  // Seven words, one short of a full time.
  odd.properties[WIA_IPA_ITEM_TIME] = PropValue::Words({2004, 5, 6, 7, 8, 9, 10});
  odd.properties[WIA_IPA_ITEM_NAME] = PropValue::Int(5);
  ItemHolder oddItem(rvwia.FindItem("0000\\Root\\SND_0004"));
  EXPECT_EQ(oddItem->GetItemTime(&time), 0);
  // A name of the wrong type gives null, unlike the missing extension above, which gives an empty
  // text.
  EXPECT_EQ(oddItem->GetName(), nullptr);
}

TEST_F(RvwiaTest, ThumbnailsAtTheSizeBoundary) {
  CRVWIA& rvwia = OpenCamera();
  struct Case {
    const char* what;
    int32_t width;
    int32_t height;
    size_t bytes;
    bool bitmap;
  };
  // For 37 x 5 a row has 111 bytes, padded to 112, so 560 bytes are accepted and the unpadded 555
  // are not. The bitmap exists only when the byte count matches exactly.
  const Case cases[] = {
      {"160 x 120 in 57,600 bytes", 160, 120, 57600, true},
      {"one byte more", 160, 120, 57601, false},
      {"one byte less", 160, 120, 57599, false},
      {"37 x 5, rows padded by one", 37, 5, 5 * 112, true},
      {"37 x 5 without the padding", 37, 5, 5 * 111, false},
      {"no width", 0, 120, 0, false},
  };
  for (const Case& c : cases) {
    Node& node = NodeNamed(L"0000\\Root\\IMG_0001");
    std::vector<uint8_t> bytes(c.bytes);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 3);
    node.properties[WIA_IPC_THUMB_WIDTH] = PropValue::Int(c.width);
    node.properties[WIA_IPC_THUMB_HEIGHT] = PropValue::Int(c.height);
    node.properties[WIA_IPC_THUMBNAIL] = PropValue::Bytes(bytes);
    // The item is fetched again after the properties have changed, so each case is judged by an
    // item made from the new values.
    ItemHolder item(rvwia.FindItem("0000\\Root\\IMG_0001"));
    ASSERT_TRUE(item) << c.what;
    EXPECT_EQ(item->GetThumbWidth(), c.width) << c.what;
    EXPECT_EQ(item->GetThumbHeight(), c.height) << c.what;
    // Size and data are reported as the device gave them, even when they do not fit the sides and
    // no bitmap is made.
    EXPECT_EQ(item->GetThumbSize(), c.bytes) << c.what;
    if (c.bytes != 0) {
      ASSERT_NE(item->GetThumbData(), nullptr) << c.what;
      EXPECT_EQ(std::memcmp(item->GetThumbData(), bytes.data(), bytes.size()), 0) << c.what;
    }
    const auto* dib = static_cast<const uint8_t*>(item->GetThumbDIB());
    EXPECT_EQ(dib != nullptr, c.bitmap) << c.what;
    if (dib != nullptr) {
      const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib);
      EXPECT_EQ(header->biSize, 40u);
      EXPECT_EQ(header->biWidth, c.width);
      EXPECT_EQ(header->biHeight, c.height);
      EXPECT_EQ(header->biBitCount, 24);
      EXPECT_EQ(header->biCompression, static_cast<DWORD>(BI_RGB));
      EXPECT_EQ(header->biSizeImage, c.bytes);
      EXPECT_EQ(std::memcmp(dib + 40, bytes.data(), bytes.size()), 0) << c.what;
      // The second call has to return the same address: the bitmap belongs to the item, and a
      // pointer the host already has must stay usable while the item lives.
      EXPECT_EQ(item->GetThumbDIB(), dib) << "made once";
    }
  }
}

TEST_F(RvwiaTest, EveryFormatMapping) {
  CRVWIA& rvwia = OpenCamera();
  Node& node = NodeNamed(L"0000\\Root\\IMG_0001");
  // The position in this array plus one is the format number the host sees, so the order is part
  // of the interface and a new format must not shift the existing ones.
  const GUID* published[kFormatCount] = {
      &WiaImgFmt_MEMORYBMP, &WiaImgFmt_BMP,    &WiaImgFmt_EMF,    &WiaImgFmt_WMF,  &WiaImgFmt_JPEG,
      &WiaImgFmt_PNG,       &WiaImgFmt_GIF,    &WiaImgFmt_TIFF,   &WiaImgFmt_EXIF, &WiaImgFmt_PHOTOCD,
      &WiaImgFmt_FLASHPIX,  &WiaImgFmt_ICO,    &WiaImgFmt_CIFF,   &WiaImgFmt_PICT, &WiaImgFmt_JPEG2K,
      &WiaImgFmt_JPEG2KX,   &WiaImgFmt_RTF,    &WiaImgFmt_XML,    &WiaImgFmt_TXT,  &WiaImgFmt_MPG,
      &WiaImgFmt_AVI,       &WiaImgFmt_ASF,    &WiaImgFmt_SCRIPT, &WiaImgFmt_EXEC, &WiaImgFmt_UNICODE16,
      &WiaImgFmt_DPOF,      &WiaAudFmt_WAV,    &WiaAudFmt_MP3,    &WiaAudFmt_AIFF, &WiaAudFmt_WMA,
      &WiaImgFmt_HTML,      &WiaImgFmt_RAWRGB,
  };
  // Checks both directions for each number: from the item's GUID to the number and from the number
  // back to the GUID.
  for (int32_t index = 1; index <= kFormatCount; ++index) {
    node.properties[WIA_IPA_FORMAT] = PropValue::Clsid(*published[index - 1]);
    ItemHolder item(rvwia.FindItem("0000\\Root\\IMG_0001"));
    EXPECT_EQ(item->GetFormat(), index);
    EXPECT_TRUE(IsEqualGUID(*FormatGuidOfIndex(index), *published[index - 1])) << index;
  }
  const GUID unknown = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  // GUIDs outside the table, the service's own undefined format among them, share the result 0
  // with a property that is absent or of the wrong type.
  for (const GUID* other : {&WiaImgFmt_UNDEFINED, &unknown, &GUID_NULL}) {
    node.properties[WIA_IPA_FORMAT] = PropValue::Clsid(*other);
    ItemHolder item(rvwia.FindItem("0000\\Root\\IMG_0001"));
    EXPECT_EQ(item->GetFormat(), 0);
  }
  node.properties[WIA_IPA_FORMAT] = PropValue::Text(L"JPEG");  // the wrong type
  ItemHolder wrongType(rvwia.FindItem("0000\\Root\\IMG_0001"));
  EXPECT_EQ(wrongType->GetFormat(), 0);
  node.properties.erase(WIA_IPA_FORMAT);
  ItemHolder absent(rvwia.FindItem("0000\\Root\\IMG_0001"));
  EXPECT_EQ(absent->GetFormat(), 0);
  // The number 0 means no known format, so no GUID belongs to it; valid numbers run from 1 to
  // kFormatCount.
  EXPECT_EQ(FormatGuidOfIndex(0), nullptr);
  EXPECT_EQ(FormatGuidOfIndex(kFormatCount + 1), nullptr);
}

// The identifiers the library uses, against the values the host's interface names.
TEST(RvwiaIds, TheToolchainsIdentifiersAreThePublishedOnes) {
  struct Case {
    const GUID* id;
    const wchar_t* text;
  };
  const Case cases[] = {
      {&CLSID_WiaDevMgr, L"{A1F4E726-8CF1-11D1-BF92-0060081ED811}"},
      {&IID_IWiaDevMgr, L"{5EB2502A-8CF1-11D1-BF92-0060081ED811}"},
      {&WIA_EVENT_DEVICE_CONNECTED, L"{A28BBADE-64B6-11D2-A231-00C04FA31809}"},
      {&WIA_EVENT_DEVICE_DISCONNECTED, L"{143E4E83-6497-11D2-A231-00C04FA31809}"},
  };
  for (const Case& c : cases) {
    GUID parsed{};
    // Parses the registry form of each identifier and compares the binary values, so a header with
    // one wrong byte is found here and not as a failed activation or an event that never matches.
    ASSERT_EQ(CLSIDFromString(c.text, &parsed), NOERROR) << Ansi(c.text);
    EXPECT_TRUE(IsEqualGUID(parsed, *c.id)) << Ansi(c.text);
  }
}

// ---- transfers

class TempFolder {
 public:
  // The names are fixed, so files from an interrupted run are removed first. A leftover
  // picture.jpg would make a transfer fail, because an existing target is refused.
  explicit TempFolder(const std::wstring& name) : path_(std::filesystem::temp_directory_path() / name) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    // The overload with an error code does not throw; an exception leaving a destructor would end
    // the whole test program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::filesystem::path operator/(const std::wstring& name) const { return path_ / name; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST_F(RvwiaTest, TransferReportsProgressPercentages) {
  CRVWIA& rvwia = OpenCamera();
  TempFolder folder(L"rvwia_transfer");
  const std::filesystem::path target = folder / L"picture.jpg";
  // Drops whatever opening the device may have recorded, so that the list holds only what the
  // transfer sends.
  g_seen.clear();
  ASSERT_EQ(rvwia.TransferItem("0000\\Root\\IMG_0001", Ansi(target.wstring()).c_str()), 1);
  std::vector<intptr_t> percents;
  for (const Seen& seen : g_seen) {
    EXPECT_EQ(seen.code, kNotifyProgress);
    // The transfer runs inside the call, and its progress reaches the window on the calling thread
    // without a message loop.
    EXPECT_EQ(seen.thread, GetCurrentThreadId());
    percents.push_back(seen.value);
  }
  EXPECT_EQ(percents, (std::vector<intptr_t>{0, 25, 50, 75, 100}));  // status messages only
  EXPECT_EQ(tests::ReadFileBytes(target), NodeNamed(L"0000\\Root\\IMG_0001").data);
  // The service first writes a temporary file of its own, which has to be gone once the picture is
  // at its target.
  EXPECT_FALSE(std::filesystem::exists(world_.lastTransferFile));
  // The item was set up in one write: its preferred format and a file transfer.
  ASSERT_EQ(world_.writes.size(), 2u);
  EXPECT_EQ(world_.writes[0].id, static_cast<PROPID>(WIA_IPA_FORMAT));
  EXPECT_TRUE(IsEqualGUID(world_.writes[0].value.guid, WiaImgFmt_JPEG));
  EXPECT_EQ(world_.writes[1].id, static_cast<PROPID>(WIA_IPA_TYMED));
  EXPECT_EQ(world_.writes[1].value.number, TYMED_FILE);
  EXPECT_EQ(world_.writes[1].nameFirst, static_cast<PROPID>(WIA_IPA_FIRST));
}

TEST_F(RvwiaTest, TransferOntoAnExistingPathFailsAndLeavesIt) {
  CRVWIA& rvwia = OpenCamera();
  TempFolder folder(L"rvwia_existing");
  const std::filesystem::path target = folder / L"picture.jpg";
  ASSERT_TRUE(tests::WriteFileBytes(target, std::string_view("mine")));
  EXPECT_EQ(rvwia.TransferItem("0000\\Root\\IMG_0001", Ansi(target.wstring()).c_str()), 0);
  EXPECT_EQ(tests::ReadFileString(target), "mine");
  // A file name was recorded, so the service did deliver the picture and the refusal came
  // afterwards, when it was to be put at the target.
  EXPECT_FALSE(world_.lastTransferFile.empty());
  EXPECT_FALSE(std::filesystem::exists(world_.lastTransferFile)) << "the medium was not released";
}

TEST_F(RvwiaTest, FailedTransfersLeaveNoFile) {
  CRVWIA& rvwia = OpenCamera();
  TempFolder folder(L"rvwia_failed");
  const std::string target = Ansi((folder / L"picture.jpg").wstring());
  // The service breaks off here after it has begun its file, so a partial temporary file has to be
  // cleaned up even though the transfer failed.
  NodeNamed(L"0000\\Root\\IMG_0001").transferFails = true;
  EXPECT_EQ(rvwia.TransferItem("0000\\Root\\IMG_0001", target.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_FALSE(std::filesystem::exists(world_.lastTransferFile)) << "the service's half file stayed";
  // Items without a preferred format or a writable format, and unknown items, are not transferred.
  NodeNamed(L"0000\\Root\\SND_0004").properties.erase(WIA_IPA_PREFERRED_FORMAT);
  EXPECT_EQ(rvwia.TransferItem("0000\\Root\\SND_0004", target.c_str()), 0);
  // A read-only transfer type makes the set-up of the item fail, which has to stop the transfer
  // before any data moves.
  NodeNamed(L"0000\\Root\\DCIM\\IMG_0002").readOnly.push_back(WIA_IPA_TYMED);
  EXPECT_EQ(rvwia.TransferItem("0000\\Root\\DCIM\\IMG_0002", target.c_str()), 0);
  EXPECT_EQ(rvwia.TransferItem("0000\\Root\\IMG_0077", target.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(target));
}

// The service's temporary file is moved by its wide name: here the temporary folder has a name the
// ANSI code page cannot spell.
TEST_F(RvwiaTest, TransferMovesTheServicesFileByItsWideName) {
  CRVWIA& rvwia = OpenCamera();
  // Both folders are made before TMP changes, because TempFolder places them under the temporary
  // directory in force at that time. The target's folder has a plain name since its path is handed
  // over as narrow text.
  TempFolder folder(L"rvwia_\u03a9\u4e2d");
  TempFolder targets(L"rvwia_targets");
  wchar_t saved[MAX_PATH + 1] = L"";
  const DWORD savedLength = GetEnvironmentVariableW(L"TMP", saved, MAX_PATH + 1);
  // TMP is the first variable Windows consults for the temporary folder, so this directs the
  // service's file into the wide-named one.
  ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", folder.path().c_str()));
  const std::filesystem::path target = targets / L"picture.jpg";
  const int32_t moved = rvwia.TransferItem("0000\\Root\\IMG_0001", Ansi(target.wstring()).c_str());
  // Restored before the results are checked, so later tests see the old setting however the checks
  // turn out. A null value removes the variable if it was not set before.
  SetEnvironmentVariableW(L"TMP", savedLength != 0 ? saved : nullptr);
  // Checks the test's own premise: had the file been created elsewhere, a successful move would
  // say nothing about wide names.
  EXPECT_NE(world_.lastTransferFile.find(L"\u03a9\u4e2d"), std::wstring::npos)
      << "the service's file is not in the wide-named folder";
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(tests::ReadFileBytes(target), NodeNamed(L"0000\\Root\\IMG_0001").data);
}

// ---- deletion

TEST_F(RvwiaTest, DeletionHonoursTheItemsRights) {
  CRVWIA& rvwia = OpenCamera();
  struct Case {
    const char* what;
    const wchar_t* item;
    int32_t rights;
    bool fails;
    int32_t result;
  };
  // Only the delete right decides: read and delete without write is enough, while read and write
  // without delete is refused. The last row has all rights and fails because the device itself
  // refuses.
  const Case cases[] = {
      {"read-only: refused, rights unchanged", L"0000\\Root\\DCIM\\IMG_0002", WIA_ITEM_READ, false, 0},
      {"write without delete", L"0000\\Root\\DCIM\\MOV_0003", WIA_ITEM_READ | WIA_ITEM_WRITE, false, 0},
      {"read and delete", L"0000\\Root\\SND_0004", WIA_ITEM_RD, false, 1},
      {"read, write and delete", L"0000\\Root\\IMG_0001", WIA_ITEM_RWD, false, 1},
      {"the device refuses", L"0000\\Root\\DCIM", WIA_ITEM_RWD, true, 0},
  };
  for (const Case& c : cases) {
    Node& node = NodeNamed(c.item);
    node.properties[WIA_IPA_ACCESS_RIGHTS] = PropValue::Int(c.rights);
    node.deleteFails = c.fails;
    // Counted before the call to show that the object respects the rights as they are and does not
    // write to the device to raise them.
    const size_t writes = world_.writes.size();
    EXPECT_EQ(rvwia.DeleteItem(Ansi(c.item).c_str()), c.result) << c.what;
    EXPECT_EQ(world_.writes.size(), writes) << c.what << ": a property was written";
    // Looks the item up again, so the returned result has to agree with what happened on the
    // device: gone after 1, still there after 0.
    ItemHolder after(rvwia.FindItem(Ansi(c.item).c_str()));
    EXPECT_EQ(after.get() == nullptr, c.result == 1) << c.what;
  }
  NodeNamed(L"0000\\Root\\DCIM").properties.erase(WIA_IPA_ACCESS_RIGHTS);
  EXPECT_EQ(rvwia.DeleteItem("0000\\Root\\DCIM"), 0);
  EXPECT_EQ(rvwia.DeleteItem("0000\\Root\\IMG_0077"), 0);
}

// ---- the image dialog

TEST_F(RvwiaTest, ImageDialogUsesAFreshTemporaryFileAndDeletesIt) {
  standins::BuildSampleWorld(world_);
  // No device is opened, since the dialog lets the user choose one; accordingly hadRoot has to be
  // false below.
  CRVWIA& rvwia = Open();
  ASSERT_EQ(rvwia.ShowImageDialog(window_), 1);
  const standins::ImageDialogCall first = world_.lastImageDialog;
  EXPECT_EQ(first.parent, window_);
  EXPECT_EQ(first.deviceType, 2);  // cameras
  EXPECT_EQ(first.flags, WIA_SELECT_DEVICE_NODEFAULT);
  EXPECT_EQ(first.intent, 0);
  EXPECT_FALSE(first.hadRoot);
  EXPECT_TRUE(IsEqualGUID(first.formatIn, GUID_NULL));
  // The object creates its temporary file before it calls the dialog, which reserves the name.
  EXPECT_TRUE(first.fileExisted);
  // Brings two spellings of a folder to one form: separators at the end are dropped and letters
  // lowered, because Windows paths ignore case.
  auto folderOf = [](const std::filesystem::path& path) {
    std::wstring text = path.lexically_normal().wstring();
    while (!text.empty() && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
    CharLowerW(text.data());
    return text;
  };
  EXPECT_EQ(folderOf(std::filesystem::path(first.file).parent_path()), folderOf(std::filesystem::temp_directory_path()))
      << Ansi(first.file);
  EXPECT_FALSE(std::filesystem::exists(first.file));
  world_.cancelImageDialog = true;
  EXPECT_EQ(rvwia.ShowImageDialog(window_), 0);
  // The cancelled call used a name of its own, and its file has to be deleted just as after a
  // success.
  EXPECT_NE(world_.lastImageDialog.file, first.file);
  EXPECT_FALSE(std::filesystem::exists(world_.lastImageDialog.file));
}

// ---- handlers

TEST_F(RvwiaTest, HandlerRegistrationWithADefaultEntry) {
  standins::BuildSampleWorld(world_);
  CRVWIA& rvwia = Open();
  const Guid clsid{0x5EB2502B, 0x1234, 0x4321, {9, 8, 7, 6, 5, 4, 3, 2}};
  // The last argument chooses the direction: 0 registers the handler and 1, used further down,
  // removes it.
  EXPECT_EQ(rvwia.RegisterHandlerClsid(&clsid, "Host class", "Imports by class", "host.dll,0", 0), S_OK);
  EXPECT_EQ(rvwia.RegisterHandlerProgram("host.exe /wia", "Host", "Imports", "host.exe,0", 0), S_OK);
  ASSERT_EQ(world_.registrations.size(), 2u);
  for (const standins::RegistrationCall& call : world_.registrations) {
    EXPECT_EQ(call.flags, WIA_REGISTER_EVENT_CALLBACK);
    EXPECT_TRUE(call.forAllDevices);
    EXPECT_TRUE(IsEqualGUID(call.event, WIA_EVENT_DEVICE_CONNECTED));
  }
  EXPECT_EQ(world_.registrations[0].description, L"Imports by class");
  EXPECT_EQ(world_.registrations[1].commandLine, L"host.exe /wia");

  WiaHandlerList* list = rvwia.GetHandlerList(cameraId_.c_str());
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->GetDeviceId(), cameraId_.c_str());
  // The sample camera's two handlers come first and the two registered above follow in their
  // order, which gives the indexes used below.
  ASSERT_EQ(list->GetCount(), 4);
  const char* names[] = {"Photo Import", "Album", "Host class", "Host"};
  for (int32_t index = 0; index < 4; ++index) EXPECT_STREQ(list->GetName(index), names[index]) << index;
  EXPECT_EQ(list->IsDefault(1), 1);
  EXPECT_EQ(list->IsDefault(0), 0);
  EXPECT_EQ(list->IsDefault(3), 0);
  EXPECT_EQ(std::memcmp(list->GetClsid(2), &clsid, sizeof clsid), 0);
  EXPECT_STREQ(list->GetCommandLine(3), "host.exe /wia");
  EXPECT_STREQ(list->GetIcon(0), "import.exe,0");
  EXPECT_STREQ(list->GetDescription(1), "Shows the pictures");
  // Valid indexes are 0 to 3; the first one past the end gives null.
  EXPECT_EQ(list->GetName(4), nullptr);
  list->Delete();

  EXPECT_EQ(rvwia.RegisterHandlerProgram("host.exe /wia", "Host", "Imports", "host.exe,0", 1), S_OK);
  EXPECT_EQ(rvwia.RegisterHandlerClsid(&clsid, "Host class", "Imports by class", "host.dll,0", 1), S_OK);
  EXPECT_EQ(world_.registrations.back().flags, WIA_UNREGISTER_EVENT_CALLBACK);
  list = rvwia.GetHandlerList(cameraId_.c_str());
  ASSERT_NE(list, nullptr);
  // Removing both registrations leaves the two handlers of the sample World.
  EXPECT_EQ(list->GetCount(), 2);
  // The first list was freed through Delete and this one goes through Destroy with the flag 1, so
  // both ways of ending a list are run.
  list->Destroy(1);
}

TEST_F(RvwiaTest, EmptyHandlerList) {
  standins::BuildSampleWorld(world_);
  CRVWIA& rvwia = Open();
  WiaHandlerList* list = rvwia.GetHandlerList(scannerId_.c_str());
  // A device without handlers gives a real list with a count of 0, which the host still has to
  // delete. Null is kept for failures, as the end of this test shows.
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetCount(), 0);
  // The default index is not part of the host's interface, hence the cast to the implementing
  // class; -1 means that there is no default entry.
  EXPECT_EQ(static_cast<HandlerListObject*>(list)->DefaultIndex(), -1);
  EXPECT_EQ(list->IsDefault(0), 0);
  EXPECT_EQ(list->GetName(0), nullptr);
  list->Delete();
  world_.FindDevice(standins::kSampleScannerId)->handlersFail = true;
  EXPECT_EQ(rvwia.GetHandlerList(scannerId_.c_str()), nullptr);
  EXPECT_EQ(rvwia.GetHandlerList("no such device"), nullptr);
}

// ---- texts that are null or too long

TEST_F(RvwiaTest, NullAndOverLongTexts) {
  CRVWIA& rvwia = OpenCamera();
  // Items whose full names are the longest the service takes and one longer: both exist, the second
  // is refused.
  const std::wstring prefix = Camera().fullName + L"\\";
  world_.AddItem(Camera(), std::wstring(kItemNameCapacity - 1 - prefix.size(), L'n'), WiaItemTypeFile);
  world_.AddItem(Camera(), std::wstring(kItemNameCapacity - prefix.size(), L'n'), WiaItemTypeFile);
  const std::string longest = Ansi(prefix + std::wstring(kItemNameCapacity - 1 - prefix.size(), L'n'));
  const std::string tooLong = Ansi(prefix + std::wstring(kItemNameCapacity - prefix.size(), L'n'));
  ItemHolder found(rvwia.FindItem(longest.c_str()));
  EXPECT_TRUE(found);
  EXPECT_EQ(rvwia.FindItem(tooLong.c_str()), nullptr);
  EXPECT_EQ(rvwia.DeleteItem(tooLong.c_str()), 0);
  EXPECT_EQ(rvwia.TransferItem(tooLong.c_str(), "C:\\x.jpg"), 0);
  EXPECT_EQ(rvwia.OpenDevice(nullptr), 0);
  EXPECT_EQ(rvwia.FindItem(nullptr), nullptr);
  EXPECT_EQ(rvwia.TransferItem(nullptr, "C:\\x.jpg"), 0);
  EXPECT_EQ(rvwia.TransferItem("0000\\Root\\IMG_0001", nullptr), 0);
  // An empty target path is refused like a null one.
  EXPECT_EQ(rvwia.TransferItem("0000\\Root\\IMG_0001", ""), 0);
  EXPECT_EQ(rvwia.DeleteItem(nullptr), 0);
  EXPECT_EQ(rvwia.GetHandlerList(nullptr), nullptr);
  WiaDeviceInfo info{};
  EXPECT_EQ(rvwia.GetDeviceInfoById(nullptr, &info), 0);
  EXPECT_EQ(rvwia.GetDeviceInfoById(cameraId_.c_str(), nullptr), 0);
}

TEST_F(RvwiaTest, HandlerTextsNullOrTooLong) {
  standins::BuildSampleWorld(world_);
  CRVWIA& rvwia = Open();
  const Guid clsid{1, 2, 3, {4}};
  const std::string name255(kHandlerNameCapacity - 1, 'a'), name256(kHandlerNameCapacity, 'a');
  const std::string text511(kHandlerTextCapacity - 1, 'b'), text512(kHandlerTextCapacity, 'b');
  struct Case {
    const char* what;
    const char* command;  // the program's; a COM class has none
    const char* name;
    const char* description;
    const char* icon;
    HRESULT program;
    HRESULT byClass;
  };
  // Null texts give E_POINTER and texts that are too long give E_INVALIDARG. The class
  // registration has no command line, so the two rows with a bad command line still expect S_OK
  // from it.
  const Case cases[] = {
      {"null command line", nullptr, "n", "d", "i", E_POINTER, S_OK},
      {"null name", "c", nullptr, "d", "i", E_POINTER, E_POINTER},
      {"null description", "c", "n", nullptr, "i", E_POINTER, E_POINTER},
      {"null icon", "c", "n", "d", nullptr, E_POINTER, E_POINTER},
      {"longest texts", text511.c_str(), name255.c_str(), text511.c_str(), text511.c_str(), S_OK, S_OK},
      {"name too long", "c", name256.c_str(), "d", "i", E_INVALIDARG, E_INVALIDARG},
      {"command line too long", text512.c_str(), "n", "d", "i", E_INVALIDARG, S_OK},
      {"description too long", "c", "n", text512.c_str(), "i", E_INVALIDARG, E_INVALIDARG},
      {"icon too long", "c", "n", "d", text512.c_str(), E_INVALIDARG, E_INVALIDARG},
  };
  size_t reached = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(rvwia.RegisterHandlerProgram(c.command, c.name, c.description, c.icon, 0), c.program) << c.what;
    EXPECT_EQ(rvwia.RegisterHandlerClsid(&clsid, c.name, c.description, c.icon, 0), c.byClass) << c.what;
    // Adds one for each call expected to succeed: one from the null command line, two from the
    // longest texts and one from the command line that is too long, 4 in all.
    reached += (c.program == S_OK) + (c.byClass == S_OK);
  }
  EXPECT_EQ(rvwia.RegisterHandlerClsid(nullptr, "n", "d", "i", 0), E_POINTER);
  EXPECT_EQ(world_.registrations.size(), reached) << "a refused text reached the service";
  // Entry 0 is the class registration from the first row, so entry 1 is the program with the
  // longest texts; its full length shows that nothing was cut.
  EXPECT_EQ(world_.registrations[1].name.size(), kHandlerNameCapacity - 1);
}

}  // namespace
