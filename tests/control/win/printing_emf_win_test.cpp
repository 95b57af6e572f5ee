// Printing through GDI under Wine into an enhanced metafile standing in for the printer: the page
// bitmap goes out as one StretchDIBits (colour on colour, bottom-up 24-bit rows, the control's
// resolution) into the largest rectangle of the view's aspect that the printable area holds,
// centred. The commands PrintDialog and PrintPage run through the real engine; the print dialog alone
// is replaced (it hands out the metafile's device context).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "control/printing.h"
#include "control/win/printing_win.h"
#include "engine/view.h"
#include "tests/control/printing_search_fixture.h"
#include "tests/control/win/printing_search_win_support.h"
#include "tests/engine/script_host_test_os.h"

using namespace control;

namespace {

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

// What one EMR_STRETCHDIBITS record of a metafile says.
struct StretchRecord {
  EMRSTRETCHDIBITS record{};
  BITMAPINFOHEADER header{};
  std::vector<uint8_t> bits;

  // The pixel (x, y from the top) as 0xRRGGBB; the rows are bottom-up.
  uint32_t PagePixel(int32_t x, int32_t y) const {
    const size_t pitch = (static_cast<size_t>(header.biWidth) * 3 + 3) & ~size_t{3};
    const uint8_t* p = bits.data() + static_cast<size_t>(header.biHeight - 1 - y) * pitch + static_cast<size_t>(x) * 3;
    return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
  }
};

struct MetafileRecords {
  std::vector<StretchRecord> stretches;
  std::vector<DWORD> stretchModes;  // EMR_SETSTRETCHBLTMODE
};

// Reads the records back; each length and offset is checked against the record.
MetafileRecords ReadRecords(HENHMETAFILE metafile) {
  MetafileRecords out;
  const UINT size = GetEnhMetaFileBits(metafile, 0, nullptr);
  std::vector<uint8_t> data(size);
  EXPECT_EQ(GetEnhMetaFileBits(metafile, size, data.data()), size);
  for (size_t at = 0; at + sizeof(EMR) <= data.size();) {
    EMR emr;
    std::memcpy(&emr, data.data() + at, sizeof emr);
    if (emr.nSize < sizeof(EMR) || emr.nSize > data.size() - at) {
      ADD_FAILURE() << "record of " << emr.nSize << " bytes at " << at;
      break;
    }
    const uint8_t* record = data.data() + at;
    if (emr.iType == EMR_SETSTRETCHBLTMODE && emr.nSize >= sizeof(EMRSETSTRETCHBLTMODE)) {
      EMRSETSTRETCHBLTMODE mode;
      std::memcpy(&mode, record, sizeof mode);
      out.stretchModes.push_back(mode.iMode);
    }
    if (emr.iType == EMR_STRETCHDIBITS && emr.nSize >= sizeof(EMRSTRETCHDIBITS)) {
      StretchRecord stretch;
      std::memcpy(&stretch.record, record, sizeof stretch.record);
      const EMRSTRETCHDIBITS& r = stretch.record;
      EXPECT_LE(uint64_t{r.offBmiSrc} + sizeof(BITMAPINFOHEADER), emr.nSize);
      EXPECT_LE(uint64_t{r.offBitsSrc} + r.cbBitsSrc, emr.nSize);
      if (uint64_t{r.offBmiSrc} + sizeof(BITMAPINFOHEADER) <= emr.nSize &&
          uint64_t{r.offBitsSrc} + r.cbBitsSrc <= emr.nSize) {
        std::memcpy(&stretch.header, record + r.offBmiSrc, sizeof stretch.header);
        stretch.bits.assign(record + r.offBitsSrc, record + r.offBitsSrc + r.cbBitsSrc);
        out.stretches.push_back(std::move(stretch));
      }
    }
    at += emr.nSize;
  }
  return out;
}

// The printable area of a metafile made on the screen.
void PrintableArea(int32_t* width, int32_t* height) {
  HDC dc = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  *width = GetDeviceCaps(dc, HORZRES);
  *height = GetDeviceCaps(dc, VERTRES);
  DeleteEnhMetaFile(CloseEnhMetaFile(dc));
}

// The destination fills one side of the printable area, keeps the page's aspect and is centred.
void ExpectFitAndCentred(const EMRSTRETCHDIBITS& r, int32_t pageWidth, int32_t pageHeight) {
  int32_t width = 0, height = 0;
  PrintableArea(&width, &height);
  SCOPED_TRACE(std::to_string(pageWidth) + "x" + std::to_string(pageHeight) + " on " + std::to_string(width) + "x" +
               std::to_string(height));
  EXPECT_TRUE(r.cxDest == width || r.cyDest == height) << r.cxDest << "x" << r.cyDest;
  EXPECT_LE(r.cxDest, width);
  EXPECT_LE(r.cyDest, height);
  // The aspect within a pixel of the longer side.
  EXPECT_LE(std::llabs(int64_t{r.cxDest} * pageHeight - int64_t{r.cyDest} * pageWidth),
            std::max<int64_t>(pageWidth, pageHeight));
  EXPECT_LE(std::abs(2 * r.xDest + r.cxDest - width), 1) << "centred across";
  EXPECT_LE(std::abs(2 * r.yDest + r.cyDest - height), 1) << "centred down";
  EXPECT_EQ(r.xSrc, 0);
  EXPECT_EQ(r.ySrc, 0);
  EXPECT_EQ(r.cxSrc, pageWidth);
  EXPECT_EQ(r.cySrc, pageHeight);
  EXPECT_EQ(r.dwRop, SRCCOPY);
  EXPECT_EQ(r.iUsageSrc, DIB_RGB_COLORS);
}

void ExpectHeader(const BITMAPINFOHEADER& h, int32_t width, int32_t height) {
  EXPECT_EQ(h.biWidth, width);
  EXPECT_EQ(h.biHeight, height) << "bottom-up";
  EXPECT_EQ(h.biPlanes, 1);
  EXPECT_EQ(h.biBitCount, 24);
  EXPECT_EQ(h.biCompression, static_cast<DWORD>(BI_RGB));
  EXPECT_EQ(h.biXPelsPerMeter, kPrintPixelsPerMeter);
  EXPECT_EQ(h.biYPelsPerMeter, kPrintPixelsPerMeter);
}

HENHMETAFILE* g_closed = nullptr;  // where the metafile the "printer" wrote goes
std::vector<HENHMETAFILE> g_metafiles;

class PrintingEmfTest : public ControlEngineTest {
 protected:
  void SetUp() override {
    ControlEngineTest::SetUp();
    // The Win32 printer, with the print dialog handing out a fresh metafile's device context and its
    // deletion closing the metafile.
    emfPrinter_ = Win32PrinterPlatform(GetModuleHandleA(nullptr));
    emfPrinter_.choosePrinter = [](void*, void** dc) {
      *dc = CreateEnhMetaFileA(nullptr, nullptr, nullptr, "Sandrel\0Seite\0");
      return *dc != nullptr ? base::kSuccess : base::kFail;
    };
    emfPrinter_.deleteDc = [](void* dc) { g_metafiles.push_back(CloseEnhMetaFile(static_cast<HDC>(dc))); };
    SetPrinterPlatform(&emfPrinter_);
  }
  void TearDown() override {
    ControlEngineTest::TearDown();
    for (HENHMETAFILE metafile : g_metafiles) DeleteEnhMetaFile(metafile);
    g_metafiles.clear();
  }
  PrinterPlatform emfPrinter_;
};

// A green page of the given size with a red top half whose button runs `script`, and a page Two
// with a blue top half.
std::string Page(int32_t width, int32_t height, const std::string& script) {
  return "presentation\n width " + std::to_string(width) + "\n height " + std::to_string(height) +
         "\n bgcolor 0x00FF00\n"
         "page One\n"
         "element UNIV\n left 0.0\n top 0.0\n width 1.0\n height 0.5\n bgcolor 0xFF0000\n"
         "  script onLeftDown \"" +
         script +
         "\"\n"
         "page Two\n"
         "element UNIV\n left 0.0\n top 0.0\n width 1.0\n height 0.5\n bgcolor 0x0000FF\n";
}

TEST_F(PrintingEmfTest, PrintDialogStretchesThePageToFitCentred) {
  // Wider and taller than the printable area's aspect: each side limits once.
  struct Case {
    int32_t width, height;
  };
  for (const Case& c : {Case{64, 24}, Case{24, 64}, Case{80, 60}}) {
    screen_.clientW = c.width;
    screen_.clientH = c.height;
    ASSERT_NE(Open(Page(c.width, c.height, "PrintDialog")), nullptr);
    Click(2, 2);
    engine::ExpectNoScriptErrors();
    ASSERT_EQ(g_metafiles.size(), 1u);
    MetafileRecords records = ReadRecords(g_metafiles[0]);
    ASSERT_EQ(records.stretches.size(), 1u);
    EXPECT_EQ(records.stretchModes, std::vector<DWORD>{COLORONCOLOR});
    const StretchRecord& sheet = records.stretches[0];
    ExpectFitAndCentred(sheet.record, c.width, c.height);
    ExpectHeader(sheet.header, c.width, c.height);
    EXPECT_EQ(sheet.PagePixel(1, 1), kRed);
    EXPECT_EQ(sheet.PagePixel(c.width - 2, c.height - 2), kGreen);
    EXPECT_EQ(Current(), "One");
    EXPECT_EQ(engine::ViewPixel(context_, 1, 1), kRed) << "the view is back";
    engine::CloseInWindow(&context_, Window());
    for (HENHMETAFILE metafile : g_metafiles) DeleteEnhMetaFile(metafile);
    g_metafiles.clear();
  }
}

TEST_F(PrintingEmfTest, PrintPageUsesTheKeptPrinter) {
  ASSERT_NE(Open(Page(64, 48, "OpenPrinter\\nPrintPage \\\"Two\\\"\\nPrintPage \\\"One\\\", 1\\nClosePrinter")),
            nullptr);
  Click(2, 2);
  engine::ExpectNoScriptErrors();
  ASSERT_EQ(g_metafiles.size(), 1u) << "one kept printer, closed by ClosePrinter";
  MetafileRecords records = ReadRecords(g_metafiles[0]);
  ASSERT_EQ(records.stretches.size(), 2u);
  EXPECT_EQ(records.stretches[0].PagePixel(2, 2), kBlue);
  EXPECT_EQ(records.stretches[1].PagePixel(2, 2), kRed);
  for (const StretchRecord& sheet : records.stretches) {
    ExpectFitAndCentred(sheet.record, 64, 48);
    ExpectHeader(sheet.header, 64, 48);
    EXPECT_EQ(sheet.PagePixel(60, 44), kGreen);
  }
  EXPECT_EQ(KeptPrinterDc(), nullptr);
  EXPECT_EQ(Current(), "One");
}

TEST_F(PrintingEmfTest, PlayedBackTheSheetShowsThePage) {
  // The metafile drawn one to one into a bitmap of the printable area's size (its picture frame is
  // the drawing's bounds): the page's colours inside the rectangle, nothing drawn outside it.
  screen_.clientW = 64;
  screen_.clientH = 24;
  ASSERT_NE(Open(Page(64, 24, "PrintDialog")), nullptr);
  Click(2, 2);
  ASSERT_EQ(g_metafiles.size(), 1u);
  int32_t width = 0, height = 0;
  PrintableArea(&width, &height);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC memory = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bitmap, nullptr);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  std::memset(bits, 0xFF, static_cast<size_t>(width) * height * 4);
  ENHMETAHEADER header = {};
  ASSERT_EQ(GetEnhMetaFileHeader(g_metafiles[0], sizeof header, &header), sizeof header);
  const RECT bounds = {header.rclBounds.left, header.rclBounds.top, header.rclBounds.right + 1,
                       header.rclBounds.bottom + 1};
  EXPECT_TRUE(PlayEnhMetaFile(memory, g_metafiles[0], &bounds));
  GdiFlush();
  auto pixel = [&](int32_t x, int32_t y) { return static_cast<const uint32_t*>(bits)[y * width + x] & 0xFFFFFF; };
  const EMRSTRETCHDIBITS r = ReadRecords(g_metafiles[0]).stretches.at(0).record;
  EXPECT_EQ(bounds.left, r.xDest);
  EXPECT_EQ(bounds.top, r.yDest);
  EXPECT_EQ(bounds.right, r.xDest + r.cxDest);
  EXPECT_EQ(bounds.bottom, r.yDest + r.cyDest);
  EXPECT_EQ(pixel(width / 2, r.yDest + 2), kRed);
  EXPECT_EQ(pixel(width / 2, r.yDest + r.cyDest - 3), kGreen);
  if (r.yDest > 2) {
    EXPECT_EQ(pixel(width / 2, r.yDest - 2), 0xFFFFFFu) << "above the page";
    EXPECT_EQ(pixel(width / 2, r.yDest + r.cyDest + 1), 0xFFFFFFu) << "below the page";
  }
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
}

TEST(PrintingDialogWinTest, PrintDialogWithoutAChoiceGivesNoPrinter) {
  // The system's print dialog (or its message that no printer is installed) is cancelled by the
  // helper: no device context, and the kept settings are released at the engine's stop.
  SetPrinterPlatform(&Win32PrinterPlatform(GetModuleHandleA(nullptr)));
  ASSERT_EQ(InitPrinting(), base::kSuccess);
  void* dc = &dc;
  DialogPlayer player([](HWND dialog) { PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0); });
  const base::StatusCode chosen = ChoosePrinter(nullptr, &dc);
  player.Finish();
  EXPECT_TRUE(chosen == base::kAbort || chosen == base::kFail) << chosen;
  EXPECT_EQ(dc, nullptr);
  RecordProperty("dialog_shown", player.Found() ? "yes" : "no");
  EXPECT_EQ(ChoosePrinter(nullptr, nullptr), base::kInvalidArg);
  FreePrinting();
  SetPrinterPlatform(nullptr);
}

}  // namespace
