// The Flash element's COM site under Wine against the Flash control stand-in (registered in the
// prefix): the site's interfaces and its identity, counts and answers; the whole road of an element
// (connection, a 1000-byte movie read by the control as a 1008-byte stream, the default flags, DoVerb
// twice, drawing into a memory DC cut to the drawing area, the automation calls) and the ending
// (Close, Unadvise and SetClientSite(null) before the control's last release, the site kept while
// the control still holds it); and without the module nothing loads.
#include "control/win/flash_site_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ocidl.h>
#include <string>
#include <vector>

#include "base/memblock.h"
#include "base/win/flash_host.h"
#include "control/flash_element.h"
#include "tests/standins/flash/flash_standin_client.h"

using namespace control;

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kStandinField = 0x1B2A4A;  // the stand-in's dark blue

std::string StandinPath() { return standins::WindowsPathOf(FLASH_STANDIN_PATH); }

std::string SystemFolderModule() {
  char folder[MAX_PATH] = {};
  GetSystemDirectoryA(folder, MAX_PATH);
  return std::string(folder) + base::kFlashSystemSubfolder + base::kFlashModuleName;
}

// The lines of a record in order; true when `lines` appear in that order.
bool InOrder(const std::string& calls, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const std::string& line : lines) {
    at = calls.find(line + "\n", at);
    if (at == std::string::npos) return false;
    at += line.size();
  }
  return true;
}

size_t Count(const std::string& calls, const std::string& line) {
  size_t n = 0;
  for (size_t at = calls.find(line + "\n"); at != std::string::npos; at = calls.find(line + "\n", at + 1)) ++n;
  return n;
}

// A 1000-byte movie whose header says 120 frames, as the element's linked-file block.
void* MovieBlock() {
  std::vector<uint8_t> movie = standins::SwfMovie(120);
  movie.resize(1000, 0x5A);
  void* file = base::OwnAllocMem(1000);
  std::memcpy(file, movie.data(), movie.size());
  return BuildFlashMovieBlock(file, 1000);
}

class FlashSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(standin_.Loaded()) << StandinPath();
    DeleteFileA(SystemFolderModule().c_str());  // left by an interrupted run
    ASSERT_TRUE(standin_.Register());
    standin_.Reset();
    window_ =
        CreateWindowExA(0, "STATIC", "page", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    module_ = Platform().loadModule();
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    if (module_ != nullptr) Platform().freeModule(module_);
    if (window_ != nullptr) DestroyWindow(window_);
    standin_.Unregister();
  }
  const FlashPlatform& Platform() { return Win32FlashPlatform(); }

  standins::FlashStandin standin_{StandinPath()};
  HWND window_ = nullptr;
  void* module_ = nullptr;
};

TEST_F(FlashSiteTest, InterfacesIdentityAndAnswers) {
  void* site = Platform().createSite(module_, window_);
  ASSERT_NE(site, nullptr);
  IUnknown* unknown = FlashSiteUnknown(site);
  EXPECT_EQ(FlashSiteReferences(site), 1);
  const IID* iids[] = {&IID_IUnknown, &IID_IAdviseSink, &IID_IOleClientSite, &IID_IOleInPlaceSite, &IID_IStream};
  for (const IID* iid : iids) {
    IUnknown* tearOff = nullptr;
    ASSERT_EQ(unknown->QueryInterface(*iid, reinterpret_cast<void**>(&tearOff)), S_OK);
    ASSERT_NE(tearOff, nullptr);
    EXPECT_EQ(FlashSiteReferences(site), 2);
    IUnknown* back = nullptr;
    ASSERT_EQ(tearOff->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)), S_OK);
    EXPECT_EQ(back, unknown);  // one identity
    back->Release();
    tearOff->Release();
    EXPECT_EQ(FlashSiteReferences(site), 1);
  }
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(unknown->QueryInterface(IID_IDispatch, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(unknown->QueryInterface(IID_IOleInPlaceFrame, &object), E_NOINTERFACE);

  IOleInPlaceSite* inPlace = nullptr;
  ASSERT_EQ(unknown->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlace)), S_OK);
  HWND window = nullptr;
  EXPECT_EQ(inPlace->GetWindow(&window), S_OK);
  EXPECT_EQ(window, window_);
  EXPECT_EQ(inPlace->CanInPlaceActivate(), S_OK);
  EXPECT_EQ(inPlace->OnUIActivate(), E_UNEXPECTED);
  EXPECT_EQ(inPlace->Scroll(SIZE{1, 1}), E_NOTIMPL);
  ASSERT_EQ(Platform().connectFlashControl(site, engine::PixelRect{10, 20, 100, 80}), base::kSuccess);
  IOleInPlaceFrame* frame = reinterpret_cast<IOleInPlaceFrame*>(1);
  IOleInPlaceUIWindow* document = reinterpret_cast<IOleInPlaceUIWindow*>(1);
  RECT position{}, clip{};
  OLEINPLACEFRAMEINFO info{};
  info.cb = sizeof info;
  EXPECT_EQ(inPlace->GetWindowContext(&frame, &document, &position, &clip, &info), S_OK);
  EXPECT_EQ(frame, nullptr);
  EXPECT_EQ(document, nullptr);
  RECT want = {10, 20, 110, 100};
  EXPECT_TRUE(EqualRect(&position, &want));
  EXPECT_TRUE(EqualRect(&clip, &want));
  EXPECT_EQ(info.hwndFrame, window_);
  EXPECT_FALSE(info.fMDIApp);
  inPlace->Release();

  IOleClientSite* client = nullptr;
  ASSERT_EQ(unknown->QueryInterface(IID_IOleClientSite, reinterpret_cast<void**>(&client)), S_OK);
  IMoniker* moniker = reinterpret_cast<IMoniker*>(1);
  EXPECT_EQ(client->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_CONTAINER, &moniker), E_NOTIMPL);
  EXPECT_EQ(moniker, nullptr);
  EXPECT_EQ(client->ShowObject(), S_OK);
  EXPECT_EQ(client->RequestNewObjectLayout(), E_NOTIMPL);
  client->Release();

  // The stream outside a load: nothing to read, the count untouched; nothing else offered.
  IStream* stream = nullptr;
  ASSERT_EQ(unknown->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream)), S_OK);
  char buffer[16];
  ULONG count = 77;
  EXPECT_EQ(stream->Read(buffer, sizeof buffer, &count), S_FALSE);
  EXPECT_EQ(count, 77u);
  EXPECT_EQ(stream->Read(nullptr, sizeof buffer, &count), STG_E_INVALIDPOINTER);
  EXPECT_EQ(stream->Write(buffer, 1, &count), E_NOTIMPL);
  EXPECT_EQ(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), E_NOTIMPL);

  // The site stays while someone holds a tear-off (the control has let go of it), and goes with the
  // last one.
  Platform().releaseSite(site);
  EXPECT_EQ(FlashSiteReferences(site), 1);
  EXPECT_EQ(stream->Read(buffer, sizeof buffer, &count), S_FALSE);
  stream->Release();
}

TEST_F(FlashSiteTest, ElementRoadFromConnectionToRelease) {
  void* site = Platform().createSite(module_, window_);
  ASSERT_NE(site, nullptr);
  const engine::PixelRect rect{10, 20, 100, 80};
  ASSERT_EQ(Platform().connectFlashControl(site, rect), base::kSuccess);
  void* block = MovieBlock();
  ASSERT_NE(block, nullptr);
  FlashStream movie{static_cast<const uint8_t*>(block), 0};
  EXPECT_EQ(Platform().loadMovie(site, &movie), base::kSuccess);
  EXPECT_EQ(movie.offset, 1008u);
  EXPECT_TRUE(Platform().applySwitches(site, FlashSwitchesOf(kFlashDefaultFlags)));
  Platform().activate(site, window_, rect);
  std::string calls = standin_.Calls();
  EXPECT_TRUE(InOrder(
      calls, {"DllGetClassObject", "CreateInstance", "SetClientSite site", "Advise", "SetObjectRects 10 20 110 100",
              "SetAdvise 1 0", "Load 1008", "put_Playing -1", "put_Loop -1", "put_Menu 0", "DoVerb -5", "DoVerb -5"}))
      << calls;
  EXPECT_EQ(Count(calls, "DoVerb -5"), 2u) << calls;
  HWND child = FindWindowExA(window_, nullptr, "FlashStandinWindow", nullptr);
  ASSERT_NE(child, nullptr);
  RECT placed{};
  GetWindowRect(child, &placed);
  MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&placed), 2);
  RECT want = {10, 20, 110, 100};
  EXPECT_TRUE(EqualRect(&placed, &want));

  // Drawing: the whole picture over the element's rectangle, only inside the drawing area.
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 200, -150, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP dib = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  HGDIOBJ old = SelectObject(dc, dib);
  auto* pixels = static_cast<uint32_t*>(bits);
  std::fill(pixels, pixels + 200 * 150, kWhite);
  standin_.Reset();
  EXPECT_EQ(Platform().draw(site, dc, rect, engine::PixelRect{60, 20, 50, 80}), base::kSuccess);
  GdiFlush();
  EXPECT_NE(standin_.Calls().find("Draw 10 20 110 100\n"), std::string::npos);
  auto at = [&](int x, int y) { return pixels[y * 200 + x] & 0xFFFFFF; };
  EXPECT_EQ(at(80, 50), kStandinField);
  EXPECT_EQ(at(40, 50), kWhite);  // inside the element, outside the area
  EXPECT_EQ(at(150, 50), kWhite);
  SelectObject(dc, old);
  DeleteObject(dib);
  DeleteDC(dc);

  // Automation: frames, seek, play, stop, rewind.
  int32_t frames = 0;
  EXPECT_EQ(Platform().call(site, FlashCall::kTotalFrames, 0, &frames), base::kSuccess);
  EXPECT_EQ(frames, 120);
  standin_.Reset();
  for (FlashCall call : {FlashCall::kPlay, FlashCall::kStop, FlashCall::kRewind}) {
    EXPECT_EQ(Platform().call(site, call, 0, nullptr), base::kSuccess);
  }
  EXPECT_EQ(Platform().call(site, FlashCall::kGotoFrame, 120, nullptr), base::kSuccess);
  EXPECT_EQ(standin_.Calls(), "Play\nStop\nRewind\nGotoFrame 120\n");

  // The end: closed and disconnected before the control goes; nothing of the site is left.
  standin_.Reset();
  Platform().releaseSite(site);
  calls = standin_.Calls();
  EXPECT_TRUE(InOrder(calls, {"Close 1", "Unadvise", "SetAdvise 1 0", "SetClientSite null", "destroyed"})) << calls;
  EXPECT_EQ(FindWindowExA(window_, nullptr, "FlashStandinWindow", nullptr), nullptr);
  base::OwnFreeMem(block);
}

TEST(FlashModuleTest, WithoutTheControlNothingLoads) {
  standins::FlashStandin standin(StandinPath());
  standin.Unregister();
  DeleteFileA(SystemFolderModule().c_str());
  EXPECT_EQ(Win32FlashPlatform().loadModule(), nullptr);
}

}  // namespace
