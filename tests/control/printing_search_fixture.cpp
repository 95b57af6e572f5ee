/*
 * Runs whole presentations with a fake screen and a printer that only records. SetUp installs the
 * platforms and tables, Open builds a presentation and shows it in a dummy window, Click sends
 * that window mouse messages, and the printer callbacks write to the current test's recorder
 * through g_printer. What SetUp installs is shared state outside the fixture, so TearDown takes it
 * out again before the fixture's members go.
 */
#include "tests/control/printing_search_fixture.h"

#include "control/control_commands.h"
#include "control/control_types.h"
#include "control/search.h"
#include "engine/script_host.h"
#include "engine/window_proc.h"
#include "render/raster.h"
#include "tests/engine/script_host_test_os.h"

namespace control {

namespace {

int g_windowObject = 0;
RecordingPrinter* g_printer = nullptr;

}  // namespace

uint32_t PrintedSheet::PagePixel(int32_t x, int32_t y) const {
  // Rows of three-byte pixels are padded to a multiple of four: a width of 5 gives (15 + 3) & ~3 =
  // 16 bytes.
  const int64_t pitch = (int64_t{header.width} * 3 + 3) & ~int64_t{3};
  // With a height of 48, y = 0 reads row 47, the last in memory. Neither coordinate is
  // range-checked, so callers must stay inside the page.
  const int64_t row = int64_t{header.height} - 1 - y;
  const uint8_t* p = bits.data() + row * pitch + int64_t{x} * 3;
  return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

std::string SearchPages(const std::string& script) {
  // The script lands between quotes in the description, so quotes inside it must arrive already
  // escaped.
  return "presentation\n width 64\n height 48\n"
         "page Start\n texts 21 \"Anfang\"\n"
         "element UNIV\n left 0.0\n top 0.0\n width 1.0\n height 0.5\n bgcolor 0xFF0000\n"
         "  script onLeftDown \"" +
         script +
         "\"\n"
         "page Garten\n texts 21 \"Im Garten\"\n texts 22 \"Haus,Garten\"\n"
         "page Keller\n texts 21 \"Im Keller\"\n texts 22 \"Wein,Haus\"\n"
         "page Vorn\n flags 1\n texts 21 \"Vordergrund\"\n texts 22 \"Hausrahmen\"\n";
}

void* ControlEngineTest::Window() { return &g_windowObject; }

void ControlEngineTest::SetUp() {
  g_printer = &printer_;
  view_ = engine::FakeScreenPlatform(&screen_);
  engine::SetViewPlatform(&view_);
  engine::SetElementTables(&ControlElementTables());
  engine::SetEngineScriptOs(engine::TestScriptOs());
  engine::SetScriptCommandTable(ControlCommandTable());
  ASSERT_EQ(engine::InitScripts(), base::kSuccess);
  ASSERT_EQ(render::CreateRasterTables(), base::kSuccess);
  printerPlatform_.choosePrinter = [](void* owner, void** dc) {
    ++g_printer->dialogs;
    g_printer->lastOwner = owner;
    // A refused dialog is still counted with its owner, but makes no dc.
    if (g_printer->dialogAnswer != base::kSuccess) return g_printer->dialogAnswer;
    *dc = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + g_printer->made.size()));
    // The handle was numbered from the size before this push, so successive dialogs yield 0x1000,
    // 0x1001 and so on.
    g_printer->made.push_back(*dc);
    return base::kSuccess;
  };
  printerPlatform_.deleteDc = [](void* dc) { g_printer->deleted.push_back(dc); };
  printerPlatform_.printableSize = [](void*, int32_t* width, int32_t* height) {
    *width = g_printer->printableWidth;
    *height = g_printer->printableHeight;
    return true;
  };
  printerPlatform_.printBitmap = [](void* dc, const PrintJob& job) {
    PrintedSheet sheet;
    sheet.dc = dc;
    sheet.documentName = job.documentName;
    sheet.header = job.header;
    // The bytes are copied so that a test can read pixels after the print call has returned.
    sheet.bits.assign(job.bits, job.bits + job.header.imageSize);
    sheet.target = job.target;
    g_printer->sheets.push_back(sheet);
  };
  SetPrinterPlatform(&printerPlatform_);
  ASSERT_EQ(InitPrinting(), base::kSuccess);
}

void ControlEngineTest::TearDown() {
  engine::CloseInWindow(&context_, Window());
  FreePrinting();
  SetPrinterPlatform(nullptr);
  SetSearchDialogRunner(nullptr);
  engine::TermScripts();
  render::FreeRasterTables();
  engine::SetEngineScriptOs(nullptr);
  engine::SetScriptCommandTable(nullptr);
  engine::RemoveEngineTables();
  // Cleared last because a deleteDc call during the steps above would still go through it.
  g_printer = nullptr;
}

engine::PresentationContext* ControlEngineTest::Open(const std::string& description,
                                                     engine::HostFileProvider* provider) {
  context_ = engine::BuildAndOpen(description, &file_,
                                  provider != nullptr ? engine::kSourceControlFile : engine::kSourcePlainFile);
  if (context_ == nullptr) return nullptr;
  if (provider != nullptr) engine::SetHostFileProvider(context_, provider);
  context_->window = Window();
  // On failure context_ stays set, so TearDown still closes the presentation.
  if (!engine::ShowInWindow(context_, Window())) return nullptr;
  return context_;
}

void ControlEngineTest::Click(int32_t x, int32_t y) {
  engine::SendToWindow(context_, Window(), engine::kWmLButtonDown, 0, 0, x, y);
  engine::SendToWindow(context_, Window(), engine::kWmLButtonUp, 0, 0, x, y);
}

std::string ControlEngineTest::Current() const {
  return context_ != nullptr && context_->currentPageName != nullptr ? context_->currentPageName : "";
}

}  // namespace control
