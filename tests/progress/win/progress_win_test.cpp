// The progress library's classes under Wine: the bitmap class over real DIB sections (loading, resize,
// resources, its exception texts, blends), the localised ini reader over GetPrivateProfileString, and
// the AutoPlay blocker found in the running object table.
#include <windows.h>

#include <gtest/gtest.h>

#include <shobjidl.h>
#include <string>
#include <vector>

#include "progress/blend.h"
#include "progress/win/autoplay_blocker.h"
#include "progress/win/direct_bitmap.h"
#include "progress/win/loc_ini_file.h"
#include "progress/win/tessaly.h"
#include "tests/progress/bitmap_test_util.h"
#include "tests/progress/win/win_test_util.h"

using namespace progress;
using namespace progress::tamrix;
using namespace progress_test;

namespace {

// Pixels are read back through GDI, so the comparison covers the section as a device context sees
// it, palette included. The result is a COLORREF with red in the low byte; it must be compared
// with RGB() values, never directly with FileColour's 0xRRGGBB.
COLORREF Pixel(const CDirectBitmap& bitmap, int x, int y) {
  GdiFlush();
  return GetPixel(bitmap.DC(), x, y);
}

// Works out the expected colour from the file's bytes, independently of CDirectBitmap. The data
// must start with the file header, and the result of ReadBitmapLayout goes unchecked, so pass only
// well-formed files.
uint32_t FileColour(const std::vector<uint8_t>& file, int x, int y) {
  BitmapLayout layout;
  ReadBitmapLayout(file.data(), file.size(), true, &layout);
  return LayoutPixel(layout, x, y);
}

// Swaps red and blue: 0x9AA0A8 becomes the COLORREF 0x00A8A09A.
COLORREF AsColorRef(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// Turns a refusal into its message, so callers can compare plain strings. A load that succeeds
// gives the marker text "(no exception)". Each refusal must also be of kind kBadData with error
// code 0, since no Windows call is to blame for bad data.
std::string ExceptionText(const std::vector<uint8_t>& file, bool withHeader) {
  CDirectBitmap bitmap(1, 1, 1);
  try {
    bitmap.LoadBitmapData(file.data(), file.size(), withHeader, "test.bmp");
  } catch (const CDirectBitmap::CClassException& e) {
    EXPECT_EQ(e.Kind(), CDirectBitmap::CClassException::kBadData);
    EXPECT_EQ(e.ErrorCode(), 0u);
    return e.Message();
  }
  return "(no exception)";
}

}  // namespace

TEST(DirectBitmapTest, ConstructedBitmapIsATopDownSection) {
  CDirectBitmap placeholder(1, 1, 1);
  EXPECT_TRUE(placeholder.IsPlaceholder());
  CDirectBitmap bitmap(13, 5, 24);
  EXPECT_FALSE(bitmap.IsPlaceholder());
  EXPECT_EQ(bitmap.Width(), 13);
  EXPECT_EQ(bitmap.Height(), 5);
  EXPECT_EQ(bitmap.BitsPerPixel(), 24);
  // 13 pixels of 3 bytes make 39, rounded up to the next multiple of 4; five such rows give the
  // 200 bytes below.
  EXPECT_EQ(bitmap.Stride(), 40);
  EXPECT_EQ(bitmap.ImageSize(), 200u);
  // Row 0 is the top row: a pixel set through GDI lands at the start of the bits.
  SetPixel(bitmap.DC(), 0, 0, RGB(1, 2, 3));
  // GDI may batch drawing calls, so the batch has to be flushed before the bits are read through
  // the pointer.
  GdiFlush();
  // A 24-bit pixel is stored blue, green, red, so RGB(1, 2, 3) lies in memory as 3, 2, 1.
  EXPECT_EQ(bitmap.Bits()[0], 3);
  EXPECT_EQ(bitmap.Bits()[2], 1);
}

TEST(DirectBitmapTest, LoadingA24BitFileResizesTheBitmap) {
  std::vector<uint8_t> file = MakeBitmapFile(100, 50, 24, 0);
  CDirectBitmap bitmap(1, 1, 32);
  bitmap.LoadBitmapData(file.data(), file.size(), true, "file.bmp");
  EXPECT_EQ(bitmap.Width(), 100);
  EXPECT_EQ(bitmap.Height(), 50);
  EXPECT_EQ(bitmap.BitsPerPixel(), 24);
  EXPECT_FALSE(bitmap.AlphaValid());
  EXPECT_EQ(bitmap.Name(), "file.bmp");
  // The first, an inner and the last row and column are sampled, which would expose a flipped
  // image or a wrong stride.
  for (int y : {0, 17, 49}) {
    for (int x : {0, 33, 99}) EXPECT_EQ(Pixel(bitmap, x, y), AsColorRef(FileColour(file, x, y))) << x << "," << y;
  }
}

TEST(DirectBitmapTest, PaletteTopDownAnd32BitFiles) {
  std::vector<uint8_t> palette = MakeBitmapFile(9, 4, 8, 7);
  CDirectBitmap bitmap(1, 1, 1);
  bitmap.LoadBitmapData(palette.data(), palette.size(), true, nullptr);
  EXPECT_EQ(bitmap.BitsPerPixel(), 8);
  for (int x = 0; x < 9; ++x) {
    uint32_t want = FileColour(palette, x, 2);
    // All ones is no 24-bit colour but LayoutPixel's sign that the pixel has none. AsColorRef
    // would mask it to white, so such pixels are skipped.
    if (want != 0xFFFFFFFFu) {
      EXPECT_EQ(Pixel(bitmap, x, 2), AsColorRef(want)) << x;
    }
  }
  // The same object goes from 8 to 24 and then 32 bits per pixel, so each load must also replace
  // the previous format.
  std::vector<uint8_t> topDown = MakeBitmapFile(6, 3, 24, 0, false);
  bitmap.LoadBitmapData(topDown.data(), topDown.size(), true, nullptr);
  EXPECT_EQ(Pixel(bitmap, 5, 0), AsColorRef(FileColour(topDown, 5, 0)));
  std::vector<uint8_t> alpha = MakeBitmapFile(3, 2, 32, 0);
  // Skips the 14-byte file header, so the data begins with the info header, as withHeader = false
  // expects.
  bitmap.LoadBitmapData(alpha.data() + 14, alpha.size() - 14, false, nullptr);
  EXPECT_TRUE(bitmap.AlphaValid());
  // The index is 69: 54 bytes of headers, one stored row of 12 bytes, then the fourth byte of the
  // first pixel.
  EXPECT_EQ(bitmap.Bits()[3], alpha[14 + 40 + 3 * 4 + 3]);  // top row = the file's last row, its alpha byte
}

TEST(DirectBitmapTest, ResizeWithTheSameSizeDoesNothingAndKeepsContentsOtherwise) {
  CDirectBitmap bitmap(4, 4, 32);
  HBITMAP section = bitmap.Section();
  bitmap.Resize(4, 4, 32, true);
  // An unchanged handle shows that no new section was made, so pointers and handles taken earlier
  // stay usable after such a call.
  EXPECT_EQ(bitmap.Section(), section);
  SetPixel(bitmap.DC(), 2, 1, RGB(200, 100, 50));
  bitmap.Resize(8, 6, 32, true);
  EXPECT_NE(bitmap.Section(), section);
  EXPECT_EQ(bitmap.Width(), 8);
  EXPECT_EQ(Pixel(bitmap, 2, 1), RGB(200, 100, 50));
  // Sizes below 1 are raised to 1, so 0 by -3 ends as a 1 by 1 bitmap.
  bitmap.Resize(0, -3, 24, false);
  EXPECT_EQ(bitmap.Width(), 1);
  EXPECT_EQ(bitmap.Height(), 1);
}

TEST(DirectBitmapTest, RefusedDataGivesTheMessages) {
  std::vector<uint8_t> file = MakeBitmapFile(5, 3, 24, 0);
  std::vector<uint8_t> longer = file;
  longer.push_back(0);  // bfSize one byte short of the file
  EXPECT_EQ(ExceptionText(longer, true),
            "Error in CDirectBitmap::LoadBitmapData(): File does not have BMP format.\n\nFile: test.bmp");
  std::vector<uint8_t> rle = MakeBitmapFile(5, 3, 8, 4);
  // Offset 30 is biCompression, 16 bytes into the info header that follows the 14-byte file
  // header; 1 means BI_RLE8.
  rle[30] = 1;
  EXPECT_EQ(ExceptionText(rle, true),
            "Error in CDirectBitmap::LoadBitmapData()\nOnly uncompressed BMP files with 1, 2, 4, 8, 24 or 32 bpp are "
            "supported.\n\nFile: test.bmp");
  std::vector<uint8_t> truncated(file.begin(), file.end() - 1);
  // Without the file header there is no bfSize to compare, so the shortage must be found from the
  // pixel data: three rows of 15 bytes padded to 16 need 48 bytes and only 47 are left.
  EXPECT_NE(ExceptionText(std::vector<uint8_t>(file.begin() + 14, file.end() - 1), false), "(no exception)");
  // A refused file leaves the bitmap as it was.
  CDirectBitmap bitmap(2, 2, 32);
  EXPECT_THROW(bitmap.LoadBitmapData(truncated.data(), truncated.size(), true, nullptr),
               CDirectBitmap::CClassException);
  EXPECT_EQ(bitmap.Width(), 2);
}

TEST(DirectBitmapTest, WindowsFailuresCarryTheCodeAndTheSystemText) {
  CDirectBitmap bitmap(1, 1, 1);
  try {
    bitmap.LoadFromFile("C:\\no\\such\\file.bmp");
    FAIL() << "no exception";
  } catch (const CDirectBitmap::CClassException& e) {
    EXPECT_EQ(e.Kind(), CDirectBitmap::CClassException::kWindowsCall);
    EXPECT_NE(e.ErrorCode(), 0u);
    std::string message = e.Message();
    // rfind with position 0 tests for a prefix; the error number and the system's text after it
    // vary, so they are not compared.
    EXPECT_EQ(message.rfind(
                  "Error in CDirectBitmap::LoadFromFile()\n\nFile: C:\\no\\such\\file.bmp\n\nWindows error code: ", 0),
              0u)
        << message;
    EXPECT_NE(message.find("\nWindows error description: "), std::string::npos);
    // System message texts normally end in a line break, which must not reach the end of the
    // message.
    EXPECT_NE(message.back(), '\n');
    // Ten bytes hold nine characters and the terminator, so the copy must be cut after "Error in "
    // and still be terminated.
    char cut[10];
    EXPECT_TRUE(e.GetErrorMessage(cut, sizeof cut));
    EXPECT_STREQ(cut, "Error in ");
  }
  CDirectBitmap::CClassException bare(2, 0, nullptr, "x");
  EXPECT_EQ(bare.Message(), "Error in class CDirectBitmap.");
}

TEST(DirectBitmapTest, LoadsTheBarBitmapsFromTheModule) {
  HINSTANCE module = GetModuleHandleA(nullptr);
  char path[MAX_PATH] = {};
  GetModuleFileNameA(module, path, MAX_PATH);
  CDirectBitmap bitmap(1, 1, 1);
  bitmap.LoadFromResource(108, module);
  EXPECT_EQ(bitmap.Name(), std::string("res://") + path + "/#2/#108");
  EXPECT_EQ(bitmap.Width(), 16);
  EXPECT_EQ(bitmap.Height(), 14);
  EXPECT_EQ(bitmap.BitsPerPixel(), 24);
  EXPECT_EQ(Pixel(bitmap, 5, 0), RGB(0x9A, 0xA0, 0xA8));  // the top row of art/bar_empty.txt
  EXPECT_EQ(Pixel(bitmap, 5, 1), RGB(0xC4, 0xC8, 0xCE));
  EXPECT_THROW(bitmap.LoadFromResource(999, module), CDirectBitmap::CClassException);
  EXPECT_THROW(bitmap.LoadFromResource("NOSUCH", module), CDirectBitmap::CClassException);
}

TEST(DirectBitmapTest, BlendsOverSections) {
  CDirectBitmap first(3, 1, 32), second(3, 1, 32), out(3, 1, 32), mask(3, 1, 8);
  // Pending GDI work must be finished before the bits are written directly.
  GdiFlush();
  auto* f = reinterpret_cast<uint32_t*>(first.Bits());
  auto* s = reinterpret_cast<uint32_t*>(second.Bits());
  // The top byte is the alpha: opaque, about half, and fully transparent.
  f[0] = 0xFF102030u, f[1] = 0x80102030u, f[2] = 0x00102030u;
  s[0] = s[1] = s[2] = 0x00F0E0D0u;
  BlendBitmaps(out, 0, 0, 3, 1, first, 0, 0, second, 0, 0);
  auto* o = reinterpret_cast<uint32_t*>(out.Bits());
  EXPECT_EQ(o[0], 0x00102030u);
  // Alpha 0x80 is 128, but the expected weight is 129. The outer pixels give exactly the first and
  // the second colour, with the top byte zero.
  EXPECT_EQ(o[1], BlendPixel(0x102030u, 0xF0E0D0u, 129));
  EXPECT_EQ(o[2], 0x00F0E0D0u);
  FillAlphaRamp(mask, 3);
  // The ramp steps in 16.16 fixed point: (128 << 16) / 3 is 2796202, twice that is 5592404, and
  // shifting right by 16 leaves 85.
  EXPECT_EQ(mask.Bits()[2], ((2u * ((128u << 16) / 3)) >> 16));
  BlendColorThroughMask(out, 0, 0, 3, 1, 0x003BA6, mask, 0, 0);
  EXPECT_EQ(o[0], 0x00102030u);  // weight 0
}

TEST(LocIniFileTest, LocalizedKeysFallBackToThePlainKey) {
  std::string path = TempFile("ini");
  std::string longValue(3000, 'x');
  longValue += "end";
  ASSERT_TRUE(WriteText(path,
                        "[Progress]\r\nmsg1_L=language\r\nmsg1_F=fallback\r\nmsg1=plain\r\nmsg2_F=fallback two\r\n"
                        "msg2=plain two\r\nmsg3=plain three\r\nmsg4_L=\r\nmsg4=plain four\r\nlong=" +
                            longValue + "\r\n"));
  // The two suffixes are tried in order, so a localised read of msg1 looks for msg1_L, then
  // msg1_F, then msg1, and takes the first value that is not empty.
  CLocIniFile ini(path, "L", "F");
  EXPECT_EQ(ini.ReadString("Progress", "msg1", "default", true), "language");
  EXPECT_EQ(ini.ReadString("Progress", "msg2", "default", true), "fallback two");
  EXPECT_EQ(ini.ReadString("Progress", "msg3", "default", true), "plain three");
  EXPECT_EQ(ini.ReadString("Progress", "msg4", "default", true), "plain four");  // an empty value is nothing
  EXPECT_EQ(ini.ReadString("Progress", "msg1", "default", false), "plain");
  EXPECT_EQ(ini.ReadString("Progress", "missing", "default", true), "default");
  EXPECT_EQ(ini.ReadString("Nothing", "msg1", "default", true), "default");
  EXPECT_EQ(ini.ReadString("Progress", "long", "", false), longValue);  // longer than 1023 characters
  CLocIniFile noFallback(path, "X", "");
  EXPECT_EQ(noFallback.ReadString("Progress", "msg1", "default", true), "plain");
  std::string value;
  // The result tells whether the value is non-empty, not whether the key exists: the same missing
  // key gives false with an empty default and true with "d".
  EXPECT_FALSE(CLocIniFile::ReadProfileString(&value, path.c_str(), "Progress", "missing", ""));
  EXPECT_TRUE(CLocIniFile::ReadProfileString(&value, path.c_str(), "Progress", "missing", "d"));
  DeleteFileA(path.c_str());
  CLocIniFile none("C:\\no\\such\\folder\\none.ini", "L", "F");
  EXPECT_EQ(none.ReadString("Progress", "msg1", "default", true), "default");
}

namespace {

// The blocker registered under its class moniker in the running object table, or null.
IQueryCancelAutoPlay* FindBlocker() {
  // Everything starts as null, so the cleanup works wherever the chain of calls stops. The caller
  // owns the returned reference and must release it.
  IRunningObjectTable* table = nullptr;
  IMoniker* moniker = nullptr;
  IUnknown* object = nullptr;
  IQueryCancelAutoPlay* blocker = nullptr;
  // GetObject is compared with S_OK because S_FALSE also counts as success for SUCCEEDED, yet
  // means that nothing is registered.
  if (SUCCEEDED(GetRunningObjectTable(0, &table)) && SUCCEEDED(CreateClassMoniker(kClsidCancelAutoplay, &moniker)) &&
      table->GetObject(moniker, &object) == S_OK) {
    // QueryInterface adds a reference of its own, which keeps the blocker usable after object is
    // released below.
    object->QueryInterface(IID_IQueryCancelAutoPlay, reinterpret_cast<void**>(&blocker));
  }
  if (object != nullptr) object->Release();
  if (moniker != nullptr) moniker->Release();
  if (table != nullptr) table->Release();
  return blocker;
}

}  // namespace

TEST(AutoplayBlockerTest, RegisteredBlockerAnswersSFalseUntilRevoked) {
  // The running object table needs COM initialised on this thread, so this comes before
  // registering, and CoUninitialize comes after the last lookup.
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  DWORD cookie = RegisterAutoplayBlocker();
  ASSERT_NE(cookie, 0u);
  IQueryCancelAutoPlay* blocker = FindBlocker();
  ASSERT_NE(blocker, nullptr);
  EXPECT_EQ(blocker->AllowAutoPlay(L"D:\\", 0x8, L"DISC", 1234), S_FALSE);
  // Starts as a non-null dummy, so the check below proves that a refused QueryInterface clears the
  // output pointer.
  IDispatch* dispatch = reinterpret_cast<IDispatch*>(1);
  EXPECT_EQ(blocker->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), E_NOINTERFACE);
  EXPECT_EQ(dispatch, nullptr);
  blocker->Release();
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCancelAutoplayKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD type = 0;
  // Only the value's presence and type are asked for; its data is not read.
  EXPECT_EQ(RegQueryValueExA(key, kCancelAutoplayValue, nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  RegCloseKey(key);
  RevokeAutoplayBlocker(cookie);
  EXPECT_EQ(FindBlocker(), nullptr);
  CoUninitialize();
}

TEST(AutoplayBlockerTest, TheDialogKeepsABlockerWhileItExists) {
  // RunUpdate takes the command first: 0 creates the dialog, and 3 further down ends it.
  ASSERT_NE(RunUpdate(0, 4, nullptr, nullptr, 0), 0);
  // CoInitialize calls nest, so this one holds whether or not the dialog has initialised COM
  // itself, and it keeps COM up for the lookup after the dialog is gone.
  CoInitialize(nullptr);
  IQueryCancelAutoPlay* blocker = FindBlocker();
  ASSERT_NE(blocker, nullptr);
  EXPECT_EQ(blocker->AllowAutoPlay(L"E:\\", 0, L"", 0), S_FALSE);
  blocker->Release();
  RunUpdate(3, 0, nullptr, nullptr, 0);
  // Looked up before CoUninitialize, so null means that the blocker left the table with the
  // dialog, not that COM was shut down.
  EXPECT_EQ(FindBlocker(), nullptr);
  CoUninitialize();
}
