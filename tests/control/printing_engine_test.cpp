// The printing commands through the real engine: presentations whose scripts call PrintDialog,
// OpenPrinter, PrintPage and ClosePrinter over a fake screen and a recording printer. The printed
// bitmap is the page, bottom-up and fitted to the sheet; the presentation comes back to its page and
// view; pages with layer pages print without leaks (the sanitizers watch); the commands are refused
// while a page prints; an untrusted presentation stays untrusted while its page is built.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "control/printing.h"
#include "engine/page_history.h"
#include "engine/presentation.h"
#include "engine/script_host.h"
#include "engine/view.h"
#include "tests/control/printing_search_fixture.h"
#include "tests/engine/engine_test_harness.h"
#include "tests/engine/script_host_test_os.h"

using namespace control;

namespace {

constexpr uint32_t kGreen = 0x00FF00, kRed = 0xFF0000, kBlue = 0x0000FF, kYellow = 0xFFFF00, kGrey = 0x808080;

// Three pages on a green 64 x 48 presentation, each with its colour over the top half. The button on
// page One runs `script`; `more` is appended (further pages or page scripts).
std::string Pages(const std::string& script, const std::string& more = "") {
  return "presentation\n width 64\n height 48\n bgcolor 0x00FF00\n"
         "page One\n"
         "element UNIV\n title Knopf\n left 0.0\n top 0.0\n width 1.0\n height 0.5\n bgcolor 0xFF0000\n"
         "  script onLeftDown \"" +
         script +
         "\"\n"
         "page Two\n"
         "element UNIV\n left 0.0\n top 0.0\n width 1.0\n height 0.5\n bgcolor 0x0000FF\n"
         "page Three\n"
         "element UNIV\n left 0.0\n top 0.0\n width 1.0\n height 0.5\n bgcolor 0xFFFF00\n" +
         more;
}

class PrintingEngineTest : public ControlEngineTest {
 protected:
  // The sheet's page is the view's bitmap: colours at the top and bottom, the fit on the sheet.
  void ExpectSheet(const PrintedSheet& sheet, uint32_t top, uint32_t bottom) {
    EXPECT_EQ(sheet.documentName, kStrPrintDocument);
    EXPECT_EQ(sheet.header.width, 64);
    EXPECT_EQ(sheet.header.height, 48);
    EXPECT_EQ(sheet.header.bitCount, 24);
    EXPECT_EQ(sheet.header.imageSize, 192u * 48);
    EXPECT_EQ(sheet.PagePixel(5, 5), top);
    EXPECT_EQ(sheet.PagePixel(60, 44), bottom);
    // 64 x 48 on a 4800 x 6600 sheet: the whole width, centred vertically.
    EXPECT_EQ(sheet.target.x, 0);
    EXPECT_EQ(sheet.target.width, 4800);
    EXPECT_NEAR(sheet.target.height, 3600, 4);
    EXPECT_LE(std::abs(2 * sheet.target.y + sheet.target.height - 6600), 1);
  }
  // The presentation is back on page One in its own view, and the off-screen view is gone.
  void ExpectBackOnPageOne(int32_t history) {
    EXPECT_EQ(Current(), "One");
    EXPECT_EQ(engine::PageHistoryLength(context_), history);
    EXPECT_EQ(context_->source,
              context_->hostFileProvider != nullptr ? engine::kSourceControlFile : engine::kSourcePlainFile);
    EXPECT_EQ(engine::ViewPixel(context_, 5, 5), kRed);
    EXPECT_EQ(engine::ViewPixel(context_, 60, 44), kGreen);
    EXPECT_EQ(screen_.dibs.size(), 1u);
  }
};

TEST_F(PrintingEngineTest, PrintDialogPrintsTheCurrentPage) {
  ASSERT_NE(Open(Pages("PrintDialog")), nullptr);
  engine::ViewSurface* shown = context_->view;
  Click(5, 5);
  engine::ExpectNoScriptErrors();
  EXPECT_EQ(printer_.dialogs, 1);
  EXPECT_EQ(printer_.lastOwner, Window());
  ASSERT_EQ(printer_.sheets.size(), 1u);
  ExpectSheet(printer_.sheets[0], kRed, kGreen);
  EXPECT_EQ(printer_.deleted, printer_.made) << "the dialog's printer is released";
  EXPECT_EQ(context_->view, shown);
  ExpectBackOnPageOne(0);
}

TEST_F(PrintingEngineTest, CancelledOrFailedDialogPrintsNothing) {
  for (base::StatusCode answer : {base::kAbort, base::kFail}) {
    printer_ = RecordingPrinter{};
    printer_.dialogAnswer = answer;
    ASSERT_NE(Open(Pages("PrintDialog\\nOpenPrinter\\nPrintPage \\\"Two\\\"")), nullptr);
    Click(5, 5);
    engine::ExpectNoScriptErrors();
    EXPECT_EQ(printer_.dialogs, 2);
    EXPECT_TRUE(printer_.sheets.empty());
    EXPECT_EQ(KeptPrinterDc(), nullptr);
    ExpectBackOnPageOne(0);
    engine::CloseInWindow(&context_, Window());
  }
}

TEST_F(PrintingEngineTest, PrintPagePrintsNamedPagesAndComesBack) {
  ASSERT_NE(Open(Pages("OpenPrinter\\nPrintPage \\\"Two\\\"\\nPrintPage \\\"Three\\\", 1\\nClosePrinter")), nullptr);
  Click(5, 5);
  engine::ExpectNoScriptErrors();
  EXPECT_EQ(printer_.dialogs, 1);
  ASSERT_EQ(printer_.sheets.size(), 2u);
  ExpectSheet(printer_.sheets[0], kBlue, kGreen);
  ExpectSheet(printer_.sheets[1], kYellow, kGreen);
  ASSERT_EQ(printer_.made.size(), 1u);
  EXPECT_EQ(printer_.sheets[0].dc, printer_.made[0]);
  EXPECT_EQ(printer_.sheets[1].dc, printer_.made[0]);
  EXPECT_EQ(printer_.deleted, printer_.made) << "ClosePrinter";
  EXPECT_EQ(KeptPrinterDc(), nullptr);
  ExpectBackOnPageOne(0);
}

TEST_F(PrintingEngineTest, SecondOpenPrinterReplacesTheKeptOne) {
  ASSERT_NE(Open(Pages("OpenPrinter\\nOpenPrinter\\nPrintPage \\\"Two\\\"")), nullptr);
  Click(5, 5);
  ASSERT_EQ(printer_.made.size(), 2u);
  EXPECT_EQ(printer_.deleted, std::vector<void*>{printer_.made[0]});
  ASSERT_EQ(printer_.sheets.size(), 1u);
  EXPECT_EQ(printer_.sheets[0].dc, printer_.made[1]);
  EXPECT_EQ(KeptPrinterDc(), printer_.made[1]);
  FreePrinting();  // the engine's stop releases it
  EXPECT_EQ(printer_.deleted, printer_.made);
  EXPECT_EQ(KeptPrinterDc(), nullptr);
}

TEST_F(PrintingEngineTest, PrintPageNeedsAPrinterAndAKnownPage) {
  // Without OpenPrinter nothing happens; an unknown page is the page command's 21006 once a printer
  // is kept, and an omitted name does nothing.
  ASSERT_NE(Open(Pages("PrintPage \\\"Two\\\"\\nOpenPrinter\\nPrintPage\\nPrintPage \\\"Vier\\\"")), nullptr);
  Click(5, 5);
  EXPECT_TRUE(printer_.sheets.empty());
  ASSERT_EQ(engine::TestScriptErrorCount(), 1u);
  EXPECT_NE(engine::TestScriptError(0).find(":21006:"), std::string::npos) << engine::TestScriptError(0);
  ExpectBackOnPageOne(0);
}

TEST_F(PrintingEngineTest, PrintingCommandsAreRefusedWhileAPagePrints) {
  // Page Two's onConstruct runs while it is built for printing: its printing commands do nothing
  // (the kept printer in use stays). Page Three's onConstruct runs during a page switch.
  const std::string description =
      "presentation\n width 64\n height 48\n bgcolor 0x00FF00\n"
      "page One\n"
      "element UNIV\n left 0.0\n top 0.0\n width 1.0\n height 0.5\n bgcolor 0xFF0000\n"
      "  script onLeftDown \"OpenPrinter\\nPrintPage \\\"Two\\\"\\nShowPage \\\"Three\\\"\"\n"
      "page Two\n"
      " script onConstruct \"PrintPage \\\"Three\\\"\\nClosePrinter\\nPrintDialog\\nOpenPrinter\"\n"
      "element UNIV\n left 0.0\n top 0.0\n width 1.0\n height 0.5\n bgcolor 0x0000FF\n"
      "page Three\n"
      " script onConstruct \"PrintPage \\\"Two\\\"\"\n"
      "element UNIV\n left 0.0\n top 0.0\n width 1.0\n height 0.5\n bgcolor 0xFFFF00\n";
  ASSERT_NE(Open(description), nullptr);
  Click(5, 5);
  engine::ExpectNoScriptErrors();
  EXPECT_EQ(printer_.dialogs, 1);
  ASSERT_EQ(printer_.sheets.size(), 1u);
  ExpectSheet(printer_.sheets[0], kBlue, kGreen);
  EXPECT_TRUE(printer_.deleted.empty());
  EXPECT_NE(KeptPrinterDc(), nullptr);
  EXPECT_EQ(Current(), "Three");
  EXPECT_FALSE(PrintingInProgress());
}

TEST_F(PrintingEngineTest, PageWithItsOwnLayerPagesPrintsBothWays) {
  // Page Two has a background page of its own with a grey square in the bottom left; built for
  // printing, in either kind, and destroyed again on the way back.
  const std::string layers =
      "page Hinten\n flags 2\n"
      "element UNIV\n left 0.0\n top 0.75\n width 0.25\n height 0.25\n bgcolor 0x808080\n";
  std::string description = Pages("OpenPrinter\\nPrintPage \\\"Two\\\"\\nPrintPage \\\"Two\\\", 1", layers);
  description.replace(description.find("page Two\n"), 9, "page Two\n background Hinten\n");
  ASSERT_NE(Open(description), nullptr);
  Click(5, 5);
  engine::ExpectNoScriptErrors();
  ASSERT_EQ(printer_.sheets.size(), 2u);
  for (const PrintedSheet& sheet : printer_.sheets) {
    EXPECT_EQ(sheet.PagePixel(5, 5), kBlue);
    EXPECT_EQ(sheet.PagePixel(5, 44), kGrey);
    EXPECT_EQ(sheet.PagePixel(60, 44), kGreen);
  }
  ExpectBackOnPageOne(0);
  EXPECT_EQ(engine::ViewPixel(context_, 5, 44), kGreen) << "the layer page left with page Two";
}

TEST_F(PrintingEngineTest, UntrustedPresentationStaysUntrustedWhilePrinting) {
  // Page Two's onConstruct starts a document: refused (21003) in a presentation from a remote address,
  // also while the page is built for printing; allowed in a local one.
  const std::string description = [] {
    std::string d = Pages("OpenPrinter\\nPrintPage \\\"Two\\\"");
    d.replace(d.find("page Two\n"), 9, "page Two\n script onConstruct \"Execute \\\"notiz.txt\\\"\"\n");
    return d;
  }();
  for (bool local : {false, true}) {
    SCOPED_TRACE(local ? "local" : "remote");
    TestAddressProvider provider(local);
    engine::SetEngineScriptOs(engine::TestScriptOs());
    ASSERT_NE(Open(description, &provider), nullptr);
    Click(5, 5);
    EXPECT_EQ(printer_.sheets.size(), local ? 2u : 1u);
    if (local) {
      engine::ExpectNoScriptErrors();
    } else {
      ASSERT_EQ(engine::TestScriptErrorCount(), 1u);
      EXPECT_NE(engine::TestScriptError(0).find(":21003:"), std::string::npos) << engine::TestScriptError(0);
    }
    ExpectBackOnPageOne(0);
    engine::CloseInWindow(&context_, Window());
  }
}

}  // namespace
