// The drawn and bitmap frames under Wine in this process: percent texts, the bar's columns composed
// from the empty and full bars with the sub-progress ramp (and the screen showing exactly that), the
// drawn bar's colours, shortened paths, the texts of vtooschk.ini; and the main dialog's frame choice,
// placement and receiver through the library's Update code.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "progress/blend.h"
#include "progress/progress_rules.h"
#include "progress/sub_progress.h"
#include "progress/win/progress_frame.h"
#include "progress/win/progress_resources.h"
#include "progress/win/tessaly.h"
#include "tests/progress/win/win_test_util.h"
#include "tests/support/wait.h"

using namespace progress;
using namespace progress_test;

namespace {

// A plain popup window that holds a frame, as the main dialog would.
struct Holder {
  Holder() {
    window = CreateWindowExA(0, "STATIC", "holder", WS_POPUP | WS_VISIBLE, 100, 100, 420, 220, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
  }
  // The tests declare the Holder before the frame, so the frame object is destroyed first, while
  // its parent window still exists.
  ~Holder() { DestroyWindow(window); }
  HWND window;
};

// GDI may queue drawing calls, so they are flushed before the bitmap's memory is read directly.
// The stride counts bytes and is therefore applied before the cast to 32-bit pixels; the mask
// drops the unused top byte.
uint32_t At(const tamrix::CDirectBitmap* bitmap, int x, int y) {
  GdiFlush();
  return reinterpret_cast<const uint32_t*>(bitmap->Bits() + y * bitmap->Stride())[x] & 0xFFFFFF;
}

// The bar as the frame must compose it: full columns, empty columns, the ramp over the tinted ones.
void ExpectComposedBar(const CBmpProgressFrame& frame, int32_t perMille, int32_t subPerMille) {
  const tamrix::CDirectBitmap* work = frame.WorkBitmap();
  int32_t width = work->Width();
  int32_t full = FullColumns(width, perMille);
  // The ramp depends on the bar's width and the sub-progress, not on the main progress, so it can
  // reach across full and empty columns alike.
  RampColumns ramp = SubProgressRamp(width, width, subPerMille);
  // The guard avoids a division by zero when the sub-progress is too small for one column. For a
  // ramp of 145 columns the step is 57852, and column 144 gets 144 * 57852 >> 16 = 127.
  uint32_t step = ramp.ramp > 0 ? (128u << 16) / static_cast<uint32_t>(ramp.ramp) : 0;
  int wrong = 0;
  for (int y = 0; y < work->Height(); ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t base = x < full ? At(frame.FullBar(), x, y) : At(frame.EmptyBar(), x, y);
      if (x < ramp.tinted) {
        // A tinted column beyond the ramp gets weight 0 and keeps the bar's colour; at full
        // sub-progress this is the last column.
        uint32_t weight = x < ramp.ramp ? (static_cast<uint32_t>(x) * step) >> 16 : 0;
        base = BlendPixel(kSubProgressColour, base, BlendWeight(weight));
      }
      // Mismatches are counted and reported once, since a wrong bar would otherwise produce a
      // failure for each pixel.
      wrong += At(work, x, y) != base;
    }
  }
  EXPECT_EQ(wrong, 0) << perMille << " / " << subPerMille;
}

void ExpectScreenShowsWorkBitmap(const CBmpProgressFrame& frame) {
  // UpdateWindow delivers a pending WM_PAINT at once instead of leaving it to a message loop. What
  // then appears on the screen can lag behind, hence the polling below.
  UpdateWindow(frame.Handle());
  GdiFlush();
  const tamrix::CDirectBitmap* work = frame.WorkBitmap();
  int wrong = 0;
  auto shown = [&] {
    std::vector<uint32_t> screen = ScreenPixels(frame.Handle(), frame.BarRect());
    // The count starts at the full bar so that a capture of the wrong size reports all pixels as
    // different. It is captured by reference, so the failure text shows the result of the last
    // attempt.
    wrong = work->Width() * work->Height();
    if (screen.size() != static_cast<size_t>(wrong)) return false;
    wrong = 0;
    for (int y = 0; y < work->Height(); ++y) {
      for (int x = 0; x < work->Width(); ++x) wrong += screen[y * work->Width() + x] != At(work, x, y);
    }
    return wrong == 0;
  };
  EXPECT_TRUE(tests::PumpUntil("the screen to show the work bitmap", shown)) << wrong << " pixels differ";
}

}  // namespace

TEST(BitmapFrameTest, PercentLineFollowsProgressAndSubProgress) {
  Holder holder;
  CBmpProgressFrame frame(holder.window);
  ASSERT_NE(frame.Handle(), nullptr);
  ShowWindow(frame.Handle(), SW_SHOW);
  // The holder was created with the title "holder": the frame puts its own title on the parent
  // window. This and the Cancel text are what appears without an ini file.
  EXPECT_EQ(WindowText(holder.window), "Installation");
  EXPECT_EQ(frame.ItemText(kCancelItem), "Cancel");
  struct {
    // A sub value of -1 means that SetSubProgress is not called for that case.
    int32_t progress, sub;
    const char* line;
  } cases[] = {{0, -1, "Installationsfortschritt: 0 %"},          {1000, -1, "Installationsfortschritt: 100 %"},
               {994, -1, "Installationsfortschritt: 99 %"},       {995, -1, "Installationsfortschritt: 100 %"},
               {300, 500, "Installationsfortschritt: 30 (50) %"}, {300, 1, "Installationsfortschritt: 30 (0) %"}};
  for (const auto& c : cases) {
    frame.SetProgress(c.progress);
    // The sub-progress has to follow SetProgress, which would clear it again. A value of 1 rounds
    // to 0 percent but still shows its brackets, unlike an unknown one.
    if (c.sub >= 0) frame.SetSubProgress(c.sub, "");
    EXPECT_EQ(frame.ItemText(kPercentItem), c.line);
  }
  // A new value clears the sub-progress.
  frame.SetProgress(400);
  EXPECT_EQ(frame.SubProgress(), kUnknownPerMille);
  EXPECT_EQ(frame.ItemText(kPercentItem), "Installationsfortschritt: 40 %");
}

TEST(BitmapFrameTest, BarColumnsAreComposedFromTheBarsAndShownOnTheScreen) {
  Holder holder;
  CBmpProgressFrame frame(holder.window);
  ShowWindow(frame.Handle(), SW_SHOW);
  ASSERT_NE(frame.WorkBitmap(), nullptr);
  const RECT& bar = frame.BarRect();
  EXPECT_EQ(frame.WorkBitmap()->Width(), bar.right - bar.left);
  EXPECT_EQ(frame.WorkBitmap()->Height(), bar.bottom - bar.top);
  // The stretched bars keep the colours of their art: a middle column of the full bar's second row.
  EXPECT_NEAR(static_cast<int>(At(frame.FullBar(), 50, 0) >> 8 & 0xFF), 0x6B, 40);
  // The pairs are progress and sub-progress. 300 with 1 covers a ramp that may have no columns at
  // all, and 730 with 1000 a tint that lies over the full and the empty part.
  const int32_t steps[][2] = {{0, -1}, {1000, -1}, {300, -1}, {300, 500}, {300, 1}, {730, 1000}};
  for (const auto& step : steps) {
    frame.SetProgress(step[0]);
    if (step[1] >= 0) frame.SetSubProgress(step[1], "");
    // UpdateWindow does nothing without an invalid region, so the whole frame is invalidated
    // first; this repaints even when a step leaves the progress value as it was.
    InvalidateRect(frame.Handle(), nullptr, FALSE);
    UpdateWindow(frame.Handle());
    ExpectComposedBar(frame, step[0], step[1]);
    ExpectScreenShowsWorkBitmap(frame);
  }
  // Progress 0 shows the empty bar everywhere, 1000 the full one.
  frame.SetProgress(0);
  UpdateWindow(frame.Handle());
  EXPECT_EQ(At(frame.WorkBitmap(), 10, 5), At(frame.EmptyBar(), 10, 5));
  frame.SetProgress(1000);
  UpdateWindow(frame.Handle());
  EXPECT_EQ(At(frame.WorkBitmap(), 10, 5), At(frame.FullBar(), 10, 5));
  // Without a difference at this point, the two comparisons above would pass for either bar.
  EXPECT_NE(At(frame.FullBar(), 10, 5), At(frame.EmptyBar(), 10, 5));
}

TEST(BitmapFrameTest, SameValueDoesNotRepaint) {
  Holder holder;
  CBmpProgressFrame frame(holder.window);
  ShowWindow(frame.Handle(), SW_SHOW);
  frame.SetProgress(250);
  // The paint validates the window, and the next line confirms that no update region is left over
  // which could be mistaken for a new repaint.
  UpdateWindow(frame.Handle());
  EXPECT_FALSE(GetUpdateRect(frame.Handle(), nullptr, FALSE));
  frame.SetProgress(250);
  EXPECT_FALSE(GetUpdateRect(frame.Handle(), nullptr, FALSE));
  // 250 and 251 both read 25 percent, so the repaint has to follow the per mille value and not the
  // text.
  frame.SetProgress(251);
  EXPECT_TRUE(GetUpdateRect(frame.Handle(), nullptr, FALSE));
}

TEST(FrameTextTest, SecondLinePathIsShortenedInItsMiddle) {
  Holder holder;
  CBmpProgressFrame frame(holder.window);
  std::string path =
      "C:\\Programme\\Sandrel\\Praesentationen\\Beispiele\\Sehr\\Tiefe\\Ordner\\Struktur\\"
      "mit\\vielen\\Ebenen\\und\\noch\\mehr\\Ebenen\\datei.qdk";
  frame.SetText("Kopiere Dateien:\n" + path);
  std::string shown = frame.ItemText(kTextItem);
  // rfind with position 0 tests for a prefix. It is an ASSERT because substr below would throw on
  // a text shorter than 17 characters.
  ASSERT_EQ(shown.rfind("Kopiere Dateien:\n", 0), 0u) << shown;
  // 17 is the length of the first line, 16 characters, plus its line feed.
  std::string second = shown.substr(17);
  EXPECT_NE(second.find("..."), std::string::npos) << second;
  EXPECT_LT(second.size(), path.size());
  EXPECT_EQ(second.substr(second.size() - 9), "datei.qdk");
  EXPECT_EQ(second.substr(0, 3), "C:\\");
  std::string longLine(300, 'w');
  frame.SetText(longLine);
  // A single line is left whole however long it is; shortening applies to the second line.
  EXPECT_EQ(frame.ItemText(kTextItem), longLine);
  frame.SetText("Fertig:\n");
  // The line feed survives although no second line follows it.
  EXPECT_EQ(frame.ItemText(kTextItem), "Fertig:\n");
}

TEST(DrawnFrameTest, FilledPartIsDarkBlueAndTheRestButtonFace) {
  Holder holder;
  CStdProgressFrame frame(holder.window);
  ShowWindow(frame.Handle(), SW_SHOW);
  frame.SetProgress(456);
  UpdateWindow(frame.Handle());
  RECT bar = frame.BarRect();
  int width = bar.right - bar.left;
  int innerWidth = width - 4;  // the sunken edge is two pixels on each side
  int filled = DrawnFilledWidth(innerWidth, 456);
  COLORREF face = GetSysColor(COLOR_BTNFACE);
  // A COLORREF holds red in its low byte, whereas the screen pixels are 0xRRGGBB, so the channels
  // are put in order before comparing.
  uint32_t faceRgb = (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
  // Row 3 is also below the two-pixel edge at the top of the bar.
  int row = 3;  // above the text
  std::vector<uint32_t> pixels;
  EXPECT_TRUE(tests::PumpUntil("the screen to show the bar's filled part", [&] {
    pixels = ScreenPixels(frame.Handle(), bar);
    // The size is checked before indexing, as a capture may come back with fewer pixels than the
    // bar has.
    if (pixels.size() != static_cast<size_t>(width) * (bar.bottom - bar.top)) return false;
    // One pixel is sampled on each side of the boundary, so a bar that is still empty or painted
    // too far does not end the wait.
    return pixels[row * width + 2 + 1] == 0x00007Fu && pixels[row * width + 2 + filled + 1] == faceRgb;
  }));
  // Polling may give up with a short capture; the ASSERT stops the test before the indexes below
  // run past its end.
  ASSERT_EQ(pixels.size(), static_cast<size_t>(width) * (bar.bottom - bar.top));
  EXPECT_EQ(pixels[row * width + 2 + 1], 0x00007Fu);
  // Inner columns start at 2, so the last filled one is 2 + filled - 1. The checks on the unfilled
  // part skip the column right at the boundary.
  EXPECT_EQ(pixels[row * width + 2 + filled - 1], 0x00007Fu);
  EXPECT_EQ(pixels[row * width + 2 + filled + 1], faceRgb);
  EXPECT_EQ(pixels[row * width + width - 4], faceRgb);
  EXPECT_EQ(frame.ItemText(kCancelItem), "Cancel");
}

TEST(FrameTextTest, TextsComeFromTheIniFileInTheWindowsFolder) {
  char folder[MAX_PATH] = {};
  GetWindowsDirectoryA(folder, MAX_PATH);
  std::string ini = std::string(folder) + "\\vtooschk.ini";
  ASSERT_TRUE(WriteText(ini,
                        "[PathBrowser]\r\nmsg16=Sandrel Setup\r\nmsg3=Abbrechen\r\n[Progress]\r\n"
                        "msg1=%PERCENT% von 100 %s %d\r\n"));
  {
    // The block destroys the frame and its window before the ini file is deleted.
    Holder holder;
    CBmpProgressFrame frame(holder.window);
    frame.SetProgress(420);
    EXPECT_EQ(WindowText(holder.window), "Sandrel Setup");
    EXPECT_EQ(frame.ItemText(kCancelItem), "Abbrechen");
    // 420 per mille is 42 percent. The %s and %d of the template must come through untouched,
    // which shows that it is not used as a format string.
    EXPECT_EQ(frame.ItemText(kPercentItem), "42 von 100 %s %d");
  }
  // The file would otherwise change the texts of other tests, which expect Installation and
  // Cancel.
  DeleteFileA(ini.c_str());
}

namespace {

// Command 0 returns the dialog's window handle as an integer; command 3 in Close ends that dialog,
// so each Create needs a Close before the next one.
HWND Create() { return reinterpret_cast<HWND>(RunUpdate(0, 0, nullptr, nullptr, 0)); }
void Close() { RunUpdate(3, 0, nullptr, nullptr, 0); }

std::string SessionIdOfThisProcess() {
  char id[128] = {};
  // The buffer starts zeroed, so an unset variable gives an empty id.
  GetEnvironmentVariableA(kSessionVariable, id, sizeof id);
  return id;
}

LRESULT SendPayload(HWND receiver, ULONG_PTR kind, const std::vector<uint8_t>& payload) {
  // lpData is not const, hence the cast. SendMessage returns after the receiver has handled the
  // data, so a temporary payload lives long enough.
  COPYDATASTRUCT data{kind, static_cast<DWORD>(payload.size()), const_cast<uint8_t*>(payload.data())};
  return SendMessageA(receiver, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

}  // namespace

TEST(MainDialogTest, FrameTypeIsChosenOnceBeforeTheFirstShownUpdate) {
  HWND dialog = Create();
  ASSERT_NE(dialog, nullptr);
  // Even a refused type uses up the choice, so the valid type 1 after it is refused too and the
  // dialog falls back to the drawn frame.
  EXPECT_EQ(SendMessageA(dialog, kSetFrameTypeMessage, 5, 0), 0);
  EXPECT_EQ(SendMessageA(dialog, kSetFrameTypeMessage, 1, 0), 0);  // the choice is used up
  RunUpdate(1, 4, nullptr, "Text", 100);
  HWND frame = FrameOf(dialog);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(GetDlgItem(frame, kPercentItem), nullptr);  // the drawn frame
  EXPECT_TRUE(IsWindowVisible(dialog));
  Close();

  dialog = Create();
  EXPECT_EQ(SendMessageA(dialog, kSetFrameTypeMessage, 2, 0), 0);  // type 2 without its texts
  Close();

  dialog = Create();
  const char* texts[2] = {"Demo", "C:\\no\\such\\movie.swf"};
  // The type is accepted although the movie does not exist; the fallback shows up at the first
  // update, when the frame is created.
  EXPECT_EQ(SendMessageA(dialog, kSetFrameTypeMessage, 2, reinterpret_cast<LPARAM>(texts)), 1);
  RunUpdate(1, 4, nullptr, "Text", 100);
  frame = FrameOf(dialog);
  EXPECT_NE(GetDlgItem(frame, kPercentItem), nullptr);  // the bitmap frame took its place
  EXPECT_EQ(GetDlgItem(frame, kFlashControlId), nullptr);
  EXPECT_EQ(SendMessageA(dialog, kSetFrameTypeMessage, 0, 0), 0);  // too late
  Close();
}

TEST(MainDialogTest, PlacementAgainstTheScreen) {
  HDC screen = GetDC(nullptr);
  int width = GetDeviceCaps(screen, HORZRES), height = GetDeviceCaps(screen, VERTRES);
  ReleaseDC(nullptr, screen);
  for (int32_t placement : {0, 2, 4, 6, 7, 8}) {
    HWND dialog = Create();
    // The dialog is placed at its template's size; the frame then sizes it from its top-left corner.
    RECT before{};
    // The size is taken before the first update because the frame resizes the dialog afterwards,
    // and the placement is computed from the earlier size.
    GetWindowRect(dialog, &before);
    RunUpdate(1, placement, nullptr, "Text", 0);
    // If this second placement counted, the dialog would move to the position of 0, and all cases
    // but the first would fail.
    RunUpdate(1, 0, nullptr, "Text", 10);  // later placements are ignored
    RECT rect{};
    GetWindowRect(dialog, &rect);
    ScreenPoint want = PlaceOnScreen(width, height, before.right - before.left, before.bottom - before.top, placement);
    EXPECT_EQ(rect.left, want.x) << placement;
    EXPECT_EQ(rect.top, want.y) << placement;
    Close();
  }
}

TEST(MainDialogTest, ReceiverTakesSubProgressAndRefusesBadMessages) {
  HWND dialog = Create();
  // Type 1 selects the bitmap frame, which has the percent line that the checks below read.
  SendMessageA(dialog, kSetFrameTypeMessage, 1, 0);
  RunUpdate(1, 4, nullptr, "Eigener Text", 300);
  // The receiver is found as another process would find it: by a class name built from the session
  // id in the environment.
  HWND receiver = FindWindowA(ReceiverClassName(SessionIdOfThisProcess()).c_str(), nullptr);
  ASSERT_NE(receiver, nullptr);
  EXPECT_FALSE(IsWindowVisible(receiver));
  HWND frame = FrameOf(dialog);
  std::u16string text = u"Kind kopiert";
  EXPECT_EQ(SendPayload(receiver, 1, EncodeSubProgress(500, text)), 0);  // dwData 1
  // Five bytes are one short of the smallest message, a four-byte value and a two-byte terminator.
  EXPECT_EQ(SendPayload(receiver, 0, {1, 0, 0, 0, 0}), 0);               // 5 bytes
  char line[256] = {};
  GetDlgItemTextA(frame, kPercentItem, line, sizeof line);
  // Both refused messages must leave the percent line without a bracketed part.
  EXPECT_STREQ(line, "Installationsfortschritt: 30 %");
  EXPECT_EQ(SendPayload(receiver, 0, EncodeSubProgress(500, text)), 1);
  GetDlgItemTextA(frame, kPercentItem, line, sizeof line);
  EXPECT_STREQ(line, "Installationsfortschritt: 30 (50) %");
  GetDlgItemTextA(frame, kTextItem, line, sizeof line);
  // A text that is not empty replaces the one given with the update.
  EXPECT_STREQ(line, "Kind kopiert");
  // An empty text leaves the text line; values out of range are clamped.
  EXPECT_EQ(SendPayload(receiver, 0, EncodeSubProgress(5000, u"")), 1);
  GetDlgItemTextA(frame, kTextItem, line, sizeof line);
  EXPECT_STREQ(line, "Kind kopiert");
  GetDlgItemTextA(frame, kPercentItem, line, sizeof line);
  EXPECT_STREQ(line, "Installationsfortschritt: 30 (100) %");
  Close();
  // The receiver goes away with the dialog, so later messages find no window left over from it.
  EXPECT_FALSE(IsWindow(receiver));

  // A parent with the drawn frame takes the message but shows no sub-progress.
  dialog = Create();
  // No frame type was sent, so this dialog uses the drawn frame.
  RunUpdate(1, 4, nullptr, "Eigener Text", 300);
  receiver = FindWindowA(ReceiverClassName(SessionIdOfThisProcess()).c_str(), nullptr);
  EXPECT_EQ(SendPayload(receiver, 0, EncodeSubProgress(500, u"")), 1);
  GetDlgItemTextA(FrameOf(dialog), kTextItem, line, sizeof line);
  EXPECT_STREQ(line, "Eigener Text");
  Close();
}
