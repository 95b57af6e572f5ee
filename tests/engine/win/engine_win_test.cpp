// Win32 checks of the engine under Wine: icons and cursors read from the module file equal what
// LoadImage gives; dialog templates equal LockResource(FindResource()); ResolvePath agrees with
// GetFullPathNameA; the platform table's timers, strings and tooltips on a real window.
#include <windows.h>

#include <gtest/gtest.h>

#include <commctrl.h>
#include <cstring>
#include <string>
#include <vector>

#include "base/memblock.h"
#include "engine/element.h"
#include "engine/engine.h"
#include "engine/presentation.h"
#include "engine/win/engine_platform_win.h"
#include "engine/win/module_resources.h"
#include "tests/support/owned_block.h"

using namespace base;
using namespace qdk;
using namespace render;
using namespace engine;
using namespace tests;

namespace {

// Compares what the engine reads or works out by itself with what Windows reports for the same
// module, path or window. The helpers turn an icon or cursor handle into plain bytes, so that two
// handles can be compared by content. The resource tests load each resource twice, once through
// the engine and once through the Win32 API. The path test first moves into the folder of the
// presentation file, since Windows resolves names against the current folder. The last test
// installs the Win32 platform table, drives it on a hidden window and takes it out again.
std::vector<uint8_t> Bits(HBITMAP bitmap) {
  std::vector<uint8_t> out;
  if (bitmap == nullptr) return out;
  BITMAP info{};
  GetObjectA(bitmap, sizeof info, &info);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = info.bmWidth;
  bi.bmiHeader.biHeight = info.bmHeight;
  bi.bmiHeader.biPlanes = 1;
  // Asking for 32 bits makes GetDIBits convert every source depth, the one-bit mask included, and
  // leaves rows without padding: 32 by 32 pixels take 32 * 32 * 4 = 4096 bytes.
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  out.resize(static_cast<size_t>(info.bmWidth) * info.bmHeight * 4);
  HDC dc = GetDC(nullptr);
  GetDIBits(dc, bitmap, 0, info.bmHeight, out.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  return out;
}

struct IconPixels {
  std::vector<uint8_t> colour;
  std::vector<uint8_t> mask;
  DWORD hotX = 0, hotY = 0;
};

// A failed read gives empty vectors, and two failures would compare equal, so the tests also check
// that one vector is not empty.
IconPixels Pixels(HICON icon) {
  IconPixels p;
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return p;
  p.colour = Bits(info.hbmColor);
  p.mask = Bits(info.hbmMask);
  p.hotX = info.xHotspot;
  p.hotY = info.yHotspot;
  // GetIconInfo hands out new bitmaps that the caller must delete; the icon keeps its own.
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  return p;
}

HMODULE Self() { return GetModuleHandleA(nullptr); }

TEST(ModuleResourcesTest, IconEqualsLoadImage) {
  HICON fromFile = LoadIconFromFile(Self(), 101);
  ASSERT_NE(fromFile, nullptr);
  // Size 0 with LR_DEFAULTSIZE takes the system's icon size, so equal vectors also mean that both
  // loaders chose an image of that size.
  HICON loaded = static_cast<HICON>(LoadImageA(Self(), MAKEINTRESOURCEA(101), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
  ASSERT_NE(loaded, nullptr);
  IconPixels a = Pixels(fromFile), b = Pixels(loaded);
  EXPECT_FALSE(a.colour.empty());
  EXPECT_EQ(a.colour, b.colour);
  EXPECT_EQ(a.mask, b.mask);
  DestroyIcon(fromFile);
  DestroyIcon(loaded);
  EXPECT_EQ(LoadIconFromFile(Self(), 999), nullptr);
}

TEST(ModuleResourcesTest, CursorEqualsLoadImage) {
  HCURSOR fromFile = LoadCursorFromFile(Self(), 103);
  ASSERT_NE(fromFile, nullptr);
  HCURSOR loaded = static_cast<HCURSOR>(LoadImageA(Self(), MAKEINTRESOURCEA(103), IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE));
  ASSERT_NE(loaded, nullptr);
  IconPixels a = Pixels(fromFile), b = Pixels(loaded);
  // A monochrome cursor has no colour bitmap, only a mask, so the mask is what must not be empty.
  EXPECT_FALSE(a.mask.empty());
  EXPECT_EQ(a.mask, b.mask);
  EXPECT_EQ(a.colour, b.colour);
  EXPECT_EQ(a.hotX, 5u);
  EXPECT_EQ(a.hotY, 7u);
  EXPECT_EQ(a.hotX, b.hotX);
  EXPECT_EQ(a.hotY, b.hotY);
  DestroyCursor(fromFile);
  DestroyCursor(loaded);
}

TEST(ModuleResourcesTest, DialogTemplateEqualsTheLoadedResource) {
  OwnedBlock fromFile(LoadDialogTemplateFromFile(Self(), 2000));
  ASSERT_NE(fromFile.Get(), nullptr);
  HRSRC found = FindResourceA(Self(), MAKEINTRESOURCEA(2000), MAKEINTRESOURCEA(5));
  ASSERT_NE(found, nullptr);
  DWORD size = SizeofResource(Self(), found);
  const void* bytes = LockResource(LoadResource(Self(), found));
  // The sizes must agree before memcmp, which would otherwise read past the shorter block.
  ASSERT_EQ(static_cast<DWORD>(OwnMemSize(fromFile)), size);
  EXPECT_EQ(std::memcmp(fromFile, bytes, size), 0);
  EXPECT_EQ(LoadDialogTemplateFromFile(Self(), 2001), nullptr);
}

TEST(ResolvePathTest, AgreesWithGetFullPathNameA) {
  char temp[MAX_PATH];
  ASSERT_NE(GetTempPathA(sizeof temp, temp), 0u);
  std::string base = std::string(temp) + "sandrel-resolve";
  CreateDirectoryA(base.c_str(), nullptr);
  CreateDirectoryA((base + "\\deep").c_str(), nullptr);
  char before[MAX_PATH];
  GetCurrentDirectoryA(sizeof before, before);
  PresentationContext context;
  std::string file = base + "\\deep\\show.qdk";
  context.fileName = file.data();
  // The names cover forward and doubled slashes, dot segments, climbing above the root,
  // root-relative names and trailing dots or spaces. From the folder "deep", "..\a.jpg" ends up
  // beside "deep".
  const char* names[] = {"a.jpg",    "sub\\a.jpg",     "sub/a.jpg",  "..\\a.jpg", "..\\..\\..\\..\\..\\..\\a.jpg",
                         ".\\a.jpg", "a\\\\b.jpg",     "\\root.jpg", "name.",     "dir.\\x.jpg",
                         "sub\\",    "x\\.\\y\\..\\z", "name. . ",   "..",        "."};
  ASSERT_TRUE(SetCurrentDirectoryA((base + "\\deep").c_str()));
  for (const char* name : names) {
    char expected[MAX_PATH];
    DWORD n = GetFullPathNameA(name, sizeof expected, expected, nullptr);
    ASSERT_GT(n, 0u) << name;
    char result[kMaxPathLength];
    ASSERT_EQ(ResolvePath(&context, name, result), 1) << name;
    EXPECT_STREQ(result, expected) << name;
  }
  // Windows does not remove a folder that is the current one, so this comes before the clean-up.
  SetCurrentDirectoryA(before);
  // `file` is destroyed before `context`, so the pointer into it is cleared here.
  context.fileName = nullptr;
  // ResolvePath itself never changes the current folder.
  char after[MAX_PATH];
  GetCurrentDirectoryA(sizeof after, after);
  EXPECT_STREQ(after, before);
  RemoveDirectoryA((base + "\\deep").c_str());
  RemoveDirectoryA(base.c_str());
}

TEST(Win32PlatformTest, TimersStringsTooltipsAndTheHandCursor) {
  SetEnginePlatform(&Win32Platform());
  HWND window = CreateWindowExA(0, "STATIC", "test", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, Self(), nullptr);
  ASSERT_NE(window, nullptr);
  PresentationContext context;
  context.window = window;
  uint32_t id = 0;
  uintptr_t system = 0;
  ASSERT_EQ(StartElementTimer(&context, 10, kTimerKindScript, &system, &id), kSuccess);
  EXPECT_NE(system, 0u);
  EXPECT_EQ(StopElementTimer(&context, &id), kSuccess);
  char text[32];
  // The result counts characters without the closing zero: six for "Fehler", and 0 for a string
  // that does not exist.
  EXPECT_EQ(Win32Platform().loadString(20001, text, sizeof text), 6u);
  EXPECT_STREQ(text, "Fehler");
  EXPECT_EQ(Win32Platform().loadString(29999, text, sizeof text), 0u);
  CreateTooltipWindow(&context, window);
  ASSERT_NE(context.tooltipWindow, nullptr);
  EXPECT_TRUE(Win32Platform().addTool(context.tooltipWindow, window, 1, PixelRect{0, 0, 10, 10}, "tip"));
  // The control itself is asked for its number of tools, so the check does not rest on the result
  // of addTool alone.
  EXPECT_EQ(SendMessageA(static_cast<HWND>(context.tooltipWindow), TTM_GETTOOLCOUNT, 0, 0), 1);
  Win32Platform().removeTool(context.tooltipWindow, window, 1);
  EXPECT_EQ(SendMessageA(static_cast<HWND>(context.tooltipWindow), TTM_GETTOOLCOUNT, 0, 0), 0);
  DestroyTooltipWindow(&context);
  Win32Platform().loadCursors();
  EXPECT_NE(GetHandCursor(), nullptr);
  EXPECT_NE(GetArrowCursor(), nullptr);
  Win32Platform().freeCursors();
  EXPECT_EQ(GetHandCursor(), nullptr);
  DestroyWindow(window);
  SetEnginePlatform(nullptr);
}

}  // namespace
