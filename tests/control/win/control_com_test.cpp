// sandrel.ocx as a container meets it, through the module's exports (the first argument names the
// module file): the class object, the control's interfaces and their one identity, counts in any
// order, the extent, the property bag, the safety options, activation over file addresses with its
// failures, and the start password answered in its dialog.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <objsafe.h>
#include <ocidl.h>
#include <oleidl.h>
#include <string>
#include <vector>

#include "base/memblock.h"
#include "control/password.h"
#include "tests/control/win/test_host.h"
#include "tests/support/hex.h"
#include "tests/support/win/pump.h"
#include "tools/mkqdk/mkqdk.h"

using namespace control_test;

namespace {

// main sets this before RUN_ALL_TESTS and SetUp reads it. GoogleTest constructs the fixtures
// itself, so the path cannot be handed to them as an argument.
std::string g_modulePath;

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadFn = HRESULT(STDAPICALLTYPE*)();

// A folder of its own under the temporary folder, removed with its files at the end.
class TempFolder {
 public:
  // GetTempPathA returns a path that ends in a backslash, so the folder name is appended directly.
  // The process id keeps simultaneous runs apart, but within one run each fixture uses the same
  // name, which is why the destructor has to clear the folder between tests.
  TempFolder() {
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    path_ = std::string(base) + "sandrel-ocx-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(path_.c_str(), nullptr);
  }
  // The files go first because RemoveDirectoryA removes only an empty folder. A test that writes a
  // file here by other means than Presentation must delete it itself.
  ~TempFolder() {
    for (const std::string& file : files_) DeleteFileA(file.c_str());
    RemoveDirectoryA(path_.c_str());
  }
  // Writes `description` built by mkqdk as `name`; its full path.
  std::string Presentation(const std::string& name, const std::string& description) {
    // The builder hands over a block that is released here once it is written, and the block
    // itself knows its size. A failed build is recorded as a test failure but does not stop the
    // test, and the path is still returned.
    void* built = nullptr;
    std::string error;
    EXPECT_EQ(tools::BuildPresentationFromText(description, "", nullptr, &built, &error), base::kSuccess) << error;
    std::string file = path_ + "\\" + name;
    HANDLE handle = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    if (built != nullptr) WriteFile(handle, built, static_cast<DWORD>(base::OwnMemSize(built)), &written, nullptr);
    CloseHandle(handle);
    base::OwnFreeMem(built);
    files_.push_back(file);
    return file;
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

// Each char becomes one wchar_t with no code page involved, so this is meant for ASCII names and
// addresses.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string FileAddress(const std::string& path) {
  std::string address = "file:///" + path;
  for (char& c : address) {
    if (c == '\\') c = '/';
  }
  return address;
}

// StartPasswordAskedInItsDialog searches this text for " start One", with its leading blank, to
// insert a line before it. If that wording changes, find returns npos and the insert throws.
const char kPage[] =
    "presentation\n width 320\n height 240\n bgcolor 0x203040\n start One\n"
    "page One\n"
    "element UNIV\n left 0.25\n top 0.25\n width 0.5\n height 0.5\n bgcolor 0xC08040\n";

class ControlTest : public ::testing::Test {
 protected:
  // A failed ASSERT here skips the test body, but GoogleTest still calls TearDown, so the members
  // start out null and TearDown checks the factory before releasing it.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    ASSERT_EQ(LoadControlFactory(g_modulePath, &module_, &factory_), S_OK) << g_modulePath;
    container_ = CreateContainerWindow(640, 480);
  }
  // The order matters: the factory is itself an object of the module, so it must go before
  // DllCanUnloadNow is asked, and the module may be freed only when none of its code will be
  // called again. Since this runs after each test, a count leaked by any test body shows up here.
  void TearDown() override {
    if (factory_ != nullptr) factory_->Release();
    DestroyWindow(container_);
    auto canUnload = reinterpret_cast<CanUnloadFn>(reinterpret_cast<void*>(GetProcAddress(module_, "DllCanUnloadNow")));
    ASSERT_NE(canUnload, nullptr);
    EXPECT_EQ(canUnload(), S_OK) << "an object of the module is still alive";
    FreeLibrary(module_);
    OleUninitialize();
  }

  // The caller owns the single count of the returned control. If creation fails, the failure is
  // recorded and the pointer stays null.
  IUnknown* NewControl() {
    IUnknown* control = nullptr;
    EXPECT_EQ(factory_->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&control)), S_OK);
    return control;
  }

  // Interface cannot be deduced, so the caller names it and its IID separately. The cast hides a
  // mismatch between the two from the compiler. The result carries a count that the caller must
  // release.
  template <typename Interface>
  Interface* Get(IUnknown* control, REFIID iid) {
    Interface* out = nullptr;
    EXPECT_EQ(control->QueryInterface(iid, reinterpret_cast<void**>(&out)), S_OK);
    return out;
  }

  // Gives the control a site whose moniker names `page`, loads `fileName` from a bag and activates it
  // in place; the DoVerb result.
  HRESULT Activate(IUnknown* control, TestSite* site, const std::string& fileName) {
    // The site is set before the load and the verb because the file name may be relative, and the
    // control learns the page's address from the site's moniker.
    auto* ole = Get<IOleObject>(control, IID_IOleObject);
    auto* persist = Get<IPersistPropertyBag>(control, IID_IPersistPropertyBag);
    EXPECT_EQ(ole->SetClientSite(site), S_OK);
    auto* bag = new TestPropertyBag;
    bag->SetText(L"FileName", Wide(fileName));
    EXPECT_EQ(persist->Load(bag, nullptr), S_OK);
    // The bag is let go straight after Load, so anything the control needs from it later must have
    // been taken during that call.
    bag->Release();
    RECT place{0, 0, 320, 240};
    HRESULT hr = ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, container_, &place);
    persist->Release();
    ole->Release();
    return hr;
  }

  // GetWindow is expected to succeed even when nothing is shown, so a null result means that there
  // is no window, not that the call failed.
  HWND ControlWindow(IUnknown* control) {
    auto* inPlace = Get<IOleInPlaceObject>(control, IID_IOleInPlaceObject);
    HWND window = nullptr;
    EXPECT_EQ(inPlace->GetWindow(&window), S_OK);
    inPlace->Release();
    return window;
  }

  // Lets the control go: its site is taken back and the last count released.
  static void Finish(IUnknown* control) {
    // Taking the site back makes the control drop its counts on it, which lets the tests expect
    // zero from their own release of the site afterwards.
    IOleObject* ole = nullptr;
    control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole));
    ole->SetClientSite(nullptr);
    ole->Release();
    // The caller must hold exactly one count at this point; an interface pointer still held
    // elsewhere makes this fail.
    EXPECT_EQ(control->Release(), 0u);
  }

  HMODULE module_ = nullptr;
  IClassFactory* factory_ = nullptr;
  HWND container_ = nullptr;
  // As a member it is destroyed with the fixture, after TearDown has freed the module, so the
  // control no longer uses the files when they are deleted.
  TempFolder folder_;
};

TEST_F(ControlTest, ClassObjectOnlyForItsClassAndFactoryInterface) {
  auto getClassObject =
      reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
  ASSERT_NE(getClassObject, nullptr);
  const CLSID otherClass = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
  struct Case {
    const CLSID* classId;
    const IID* iid;
    bool nullOut;
    HRESULT expected;
  } cases[] = {
      {&kControlClassId, &IID_IClassFactory, false, S_OK},
      {&kControlClassId, &IID_IClassFactory, true, E_INVALIDARG},
      {&otherClass, &IID_IClassFactory, false, E_FAIL},
      {&kControlClassId, &IID_IOleObject, false, E_FAIL},
  };
  for (const Case& c : cases) {
    // Starting from a non-null value shows whether a refused call really clears the pointer; a
    // null start would pass either way.
    void* out = reinterpret_cast<void*>(1);
    HRESULT hr = getClassObject(*c.classId, *c.iid, c.nullOut ? nullptr : &out);
    EXPECT_EQ(hr, c.expected);
    if (hr == S_OK) {
      // The class object arrives with a count, which would otherwise make the DllCanUnloadNow
      // check in TearDown fail.
      static_cast<IClassFactory*>(out)->Release();
    } else if (!c.nullOut) {
      EXPECT_EQ(out, nullptr);
    }
  }
}

TEST_F(ControlTest, FactoryInterfacesAndRefusedInterfaceLeavesNothingAlive) {
  IUnknown* unknown = nullptr;
  EXPECT_EQ(factory_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  EXPECT_EQ(unknown, static_cast<IUnknown*>(factory_));
  unknown->Release();
  IOleObject* wrong = nullptr;
  EXPECT_EQ(factory_->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&wrong)), E_NOINTERFACE);
  // No LockServer(FALSE) follows, yet TearDown still expects S_OK from DllCanUnloadNow, so a lock
  // must not count as a living object.
  EXPECT_EQ(factory_->LockServer(TRUE), S_OK);

  // The control does not offer IDispatch: the new control is destroyed at once (TearDown checks
  // that nothing of the module is alive).
  IDispatch* dispatch = reinterpret_cast<IDispatch*>(1);
  EXPECT_EQ(factory_->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&dispatch)), E_NOINTERFACE);
  EXPECT_EQ(dispatch, nullptr);
  // A null out pointer gives E_POINTER here, while DllGetClassObject answers the same mistake with
  // E_INVALIDARG.
  EXPECT_EQ(factory_->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(ControlTest, EveryInterfaceLeadsToEveryOtherWithOneIdentity) {
  IUnknown* control = NewControl();
  // Each of the five interfaces is asked for all five, itself included, which makes 25 pairs. An
  // interface added to the control belongs in this list.
  const IID* offered[] = {&IID_IOleObject, &IID_IViewObject, &IID_IPersistPropertyBag, &IID_IOleInPlaceObject,
                          &IID_IObjectSafety};
  for (const IID* from : offered) {
    IUnknown* part = nullptr;
    ASSERT_EQ(control->QueryInterface(*from, reinterpret_cast<void**>(&part)), S_OK);
    IUnknown* identity = nullptr;
    ASSERT_EQ(part->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    // COM compares objects by their IUnknown pointer, so each interface must return the same
    // address for it, however it was reached.
    EXPECT_EQ(identity, control) << "QueryInterface(IUnknown) must give the control itself";
    identity->Release();
    for (const IID* to : offered) {
      IUnknown* other = nullptr;
      EXPECT_EQ(part->QueryInterface(*to, reinterpret_cast<void**>(&other)), S_OK);
      if (other != nullptr) other->Release();
    }
    IDispatch* dispatch = reinterpret_cast<IDispatch*>(1);
    EXPECT_EQ(part->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), E_NOINTERFACE);
    EXPECT_EQ(dispatch, nullptr);
    EXPECT_EQ(part->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    part->Release();
  }
  EXPECT_EQ(control->Release(), 0u);
}

TEST_F(ControlTest, CountsMayBeReleasedInAnyOrder) {
  IUnknown* control = NewControl();
  // With the count from NewControl, these three make four, so the releases below must return 3, 2,
  // 1 and 0. After its own release the control pointer must not be used again, although the object
  // still lives.
  auto* ole = Get<IOleObject>(control, IID_IOleObject);
  auto* safety = Get<IObjectSafety>(control, IID_IObjectSafety);
  auto* view = Get<IViewObject>(control, IID_IViewObject);
  // The control's own count goes first; the tear-offs keep it alive.
  EXPECT_EQ(control->Release(), 3u);
  EXPECT_EQ(safety->Release(), 2u);
  DWORD status = 0;
  // Calling a method here shows that the object still works through ole, not merely that the count
  // is right.
  EXPECT_EQ(ole->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
  EXPECT_EQ(view->Release(), 1u);
  EXPECT_EQ(ole->Release(), 0u);
}

TEST_F(ControlTest, FixedAnswersOfTheOleObject) {
  IUnknown* control = NewControl();
  auto* ole = Get<IOleObject>(control, IID_IOleObject);
  DWORD status = 0;
  EXPECT_EQ(ole->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
  EXPECT_EQ(status, static_cast<DWORD>(OLEMISC_INSIDEOUT | OLEMISC_ACTIVATEWHENVISIBLE));
  IEnumOLEVERB* verbs = nullptr;
  EXPECT_EQ(ole->EnumVerbs(&verbs), OLEOBJ_E_NOVERBS);
  CLSID id{};
  EXPECT_EQ(ole->GetUserClassID(&id), S_OK);
  EXPECT_TRUE(IsEqualCLSID(id, kControlClassId));
  auto* safety = Get<IObjectSafety>(control, IID_IObjectSafety);
  DWORD supported = 0, enabled = 0;
  // IDispatch is asked about although QueryInterface refuses it, so the options do not depend on
  // the control offering the interface.
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  // 3 is INTERFACESAFE_FOR_UNTRUSTED_CALLER (1) together with INTERFACESAFE_FOR_UNTRUSTED_DATA
  // (2).
  EXPECT_EQ(supported, 3u);
  EXPECT_EQ(enabled, 3u);
  safety->Release();
  ole->Release();
  EXPECT_EQ(control->Release(), 0u);
}

TEST_F(ControlTest, ExtentAndPropertyBag) {
  IUnknown* control = NewControl();
  auto* ole = Get<IOleObject>(control, IID_IOleObject);
  auto* persist = Get<IPersistPropertyBag>(control, IID_IPersistPropertyBag);
  HDC screen = GetDC(nullptr);
  // The expected extent depends on the resolution of the machine that runs the test, so it is read
  // from the screen.
  int dpiX = GetDeviceCaps(screen, LOGPIXELSX), dpiY = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);

  // A bag with only the file name: the default 640 x 480 pixels, in HIMETRIC.
  auto* bag = new TestPropertyBag;
  bag->SetText(L"FileName", L"show.qdk");
  EXPECT_EQ(persist->Load(bag, nullptr), S_OK);
  SIZEL extent{};
  EXPECT_EQ(ole->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
  // HIMETRIC has 2540 units to the inch. The product is formed before the integer division: at 96
  // dpi, 640 * 2540 / 96 is 16933.33, cut to 16933, and the height is exactly 12700. Dividing
  // first would lose far more.
  EXPECT_EQ(extent.cx, 640 * 2540 / dpiX);
  EXPECT_EQ(extent.cy, 480 * 2540 / dpiY);
  if (dpiX == 96) {
    EXPECT_EQ(extent.cx, 16933);
  }
  bag->Release();

  // Width and height given; Save writes what was loaded.
  bag = new TestPropertyBag;
  bag->SetText(L"FileName", L"sub/show.qdk");
  bag->SetNumber(L"Width", 800);
  bag->SetNumber(L"Height", 600);
  EXPECT_EQ(persist->Load(bag, nullptr), S_OK);
  bag->Release();
  // An empty second bag is used, so whatever is read back from it can only have been written by
  // Save.
  auto* saved = new TestPropertyBag;
  EXPECT_EQ(persist->Save(saved, TRUE, TRUE), S_OK);
  EXPECT_EQ(saved->Text(L"FileName"), L"sub/show.qdk");
  EXPECT_EQ(saved->Number(L"Width"), 800);
  EXPECT_EQ(saved->Number(L"Height"), 600);
  saved->Release();

  // No file name, and one longer than an address may be, are refused.
  bag = new TestPropertyBag;
  EXPECT_NE(persist->Load(bag, nullptr), S_OK);
  bag->SetText(L"FileName", std::wstring(5000, L'a'));
  EXPECT_EQ(persist->Load(bag, nullptr), E_FAIL);
  bag->Release();
  EXPECT_EQ(persist->Load(nullptr, nullptr), E_POINTER);
  persist->Release();
  ole->Release();
  EXPECT_EQ(control->Release(), 0u);
}

TEST_F(ControlTest, ActivationShowsThePresentationInAChildWindow) {
  std::string file = folder_.Presentation("page.qdk", kPage);
  // index.html is never created. Only its address matters, as the base against which page.qdk is
  // resolved to the file in the same folder.
  std::string page = FileAddress(folder_.Path() + "\\index.html");
  IUnknown* control = NewControl();
  auto* site = new TestSite(Wide(page), container_);
  // Named relative to the page that holds the control.
  EXPECT_EQ(Activate(control, site, "page.qdk"), S_OK);
  HWND window = ControlWindow(control);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(GetParent(window), container_);
  EXPECT_EQ(GetDlgCtrlID(window), 100);
  char className[64] = "";
  GetClassNameA(window, className, sizeof className);
  EXPECT_STREQ(className, "Sandrel window class");
  EXPECT_TRUE(IsWindowVisible(window));
  // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so a missing WS_DLGFRAME rules out a caption
  // while a thin border would still pass.
  EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & WS_DLGFRAME, 0) << "the control's window has no caption";
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_GT(client.right, 0);
  tests::PumpFor(300);  // the control runs a while; nothing below depends on how long

  // Other verbs and a second activation change nothing.
  auto* ole = Get<IOleObject>(control, IID_IOleObject);
  RECT place{0, 0, 320, 240};
  EXPECT_EQ(ole->DoVerb(OLEIVERB_SHOW, nullptr, site, 0, container_, &place), S_OK);
  EXPECT_EQ(ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, container_, &place), S_OK);
  // The same handle shows that the second activation kept the window instead of making another.
  EXPECT_EQ(ControlWindow(control), window);
  ole->Release();

  // The screen saver does not start over the control.
  EXPECT_EQ(SendMessageA(window, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 0);

  // The site was asked for its moniker and told of the activation.
  std::vector<std::string> calls = site->Calls();
  bool activated = false;
  for (const std::string& call : calls) activated = activated || call == "OnInPlaceActivate";
  EXPECT_TRUE(activated);
  Finish(control);
  EXPECT_FALSE(IsWindow(window)) << "the control's window outlives the control";
  EXPECT_EQ(site->Release(), 0u);
}

TEST_F(ControlTest, NothingToShowWithoutAFileNameOrAFile) {
  IUnknown* control = NewControl();
  // One site serves all three controls in turn, so the final release reaches zero only if each of
  // them gave back its counts.
  auto* site = new TestSite(Wide(FileAddress(folder_.Path() + "\\index.html")), container_);
  auto* ole = Get<IOleObject>(control, IID_IOleObject);
  RECT place{0, 0, 320, 240};
  // Never loaded: nothing to show, and that is no failure.
  EXPECT_EQ(ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, container_, &place), S_OK);
  EXPECT_EQ(ControlWindow(control), nullptr);
  ole->Release();
  Finish(control);

  // A file that is not there fails; once it is there, the next activation shows it.
  control = NewControl();
  EXPECT_TRUE(FAILED(Activate(control, site, "later.qdk")));
  EXPECT_EQ(ControlWindow(control), nullptr);
  // The container is searched as well, because a window left behind by the failed activation would
  // not show up through the control's null answer.
  EXPECT_EQ(FindChildById(container_, 100), nullptr);
  folder_.Presentation("later.qdk", kPage);
  ole = Get<IOleObject>(control, IID_IOleObject);
  // There is no second Load: the control must have kept its file name and site through the failure
  // and must look for the file anew.
  EXPECT_EQ(ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, container_, &place), S_OK);
  EXPECT_NE(ControlWindow(control), nullptr);
  ole->Release();
  Finish(control);

  // A file that is not a presentation is a failure, not an empty success.
  std::string junk = folder_.Path() + "\\junk.qdk";
  HANDLE handle = CreateFileA(junk.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(handle, "not a presentation", 18, &written, nullptr);
  CloseHandle(handle);
  control = NewControl();
  EXPECT_EQ(Activate(control, site, "junk.qdk"), E_FAIL);
  EXPECT_EQ(ControlWindow(control), nullptr);
  Finish(control);
  // This file was not written through Presentation, so the folder's destructor does not know it
  // and could not remove the folder with it inside.
  DeleteFileA(junk.c_str());
  EXPECT_EQ(site->Release(), 0u);
}

// The start password typed into its dialog: right, wrong, cancelled.
TEST_F(ControlTest, StartPasswordAskedInItsDialog) {
  uint8_t stored[control::kPasswordScrambleLength];
  // Returns the number of bytes written to the buffer, and just those bytes go into the
  // description as hex.
  uint32_t n = control::ScramblePassword("Sesam", stored);
  std::string description = std::string(kPage);
  // The new line lands before the start line, still among the presentation's own settings and
  // ahead of the first page. Its closing line end keeps the start line separate.
  description.insert(description.find(" start One"), " passwordbytes " + tests::HexBytes(stored, n) + "\n");
  folder_.Presentation("locked.qdk", description);
  auto* site = new TestSite(Wide(FileAddress(folder_.Path() + "\\index.html")), container_);
  // The password is case-sensitive, so "sesam" is refused. Refusal and cancelling both give
  // S_FALSE, which SUCCEEDED accepts, so a caller has to compare with S_OK to know that something
  // is shown.
  struct Case {
    const char* typed;
    int button;
    HRESULT expected;
    bool shown;
  } cases[] = {
      {"Sesam", IDOK, S_OK, true},
      {"sesam", IDOK, S_FALSE, false},
      {"", IDCANCEL, S_FALSE, false},
  };
  for (const Case& c : cases) {
    // A new control for each case keeps a password accepted earlier from affecting the next one.
    IUnknown* control = NewControl();
    // The answerer must exist before the activation, because DoVerb does not return until the
    // modal dialog is closed. When cancelling, the field id is 0 and there is no text to enter.
    DialogAnswerer answerer("Kennworteingabe:", c.button == IDOK ? 3010 : 0, c.typed, c.button);
    EXPECT_EQ(Activate(control, site, "locked.qdk"), c.expected) << c.typed;
    EXPECT_TRUE(answerer.Answered()) << c.typed;
    EXPECT_EQ(ControlWindow(control) != nullptr, c.shown) << c.typed;
    Finish(control);
  }
  EXPECT_EQ(site->Release(), 0u);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already taken its own flags out of argv, so argv[1] is the module path even
  // when a filter is given.
  if (argc < 2) {
    std::fprintf(stderr, "usage: control_com_test <path of sandrel.ocx>\n");
    // RUN_ALL_TESTS returns 0 or 1, so 2 tells a script that no test was run.
    return 2;
  }
  g_modulePath = argv[1];
  return RUN_ALL_TESTS();
}
