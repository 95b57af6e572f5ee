// Printing of the control build: the script commands PrintDialog (the print dialog, then the current
// page on one sheet), OpenPrinter (the print dialog; the chosen printer is kept), PrintPage (a named
// page on the kept printer) and ClosePrinter (the kept printer released).
//
// A page is printed from a 24-bit off-screen view of the presentation view's size: the presentation
// is switched to that view (and to the off-screen kind for the current page), painted, switched back,
// and the bitmap's rows are reversed so that it goes to the printer bottom-up. It is stretched to the
// largest rectangle of its own aspect that fits the printable area and centred there (16.16 ratios of
// view to printable size, every product in 64 bits).
//
// The printer is reached through PrinterPlatform: control/win/printing_win.h implements it over the
// print dialog and GDI; tests record it or print into an enhanced metafile. Every slot that is not
// installed does nothing (the dialog counts as cancelled).
//
// Safety: a named page is built and destroyed in the presentation's own kind (chunk ownership and the
// trust of presentations the control opened stay as they are); the presentation is switched back
// before any printer call runs, so a printer driver's own dialog meets the presentation as it was;
// while a page prints, the four commands are refused, and so is a page to print while a page switch
// runs (its page commands would wait for the switch).
//
// Memory: the kept printer device context and the print dialog's settings are module-wide
// (InitPrinting / FreePrinting at the engine's start and stop); off-screen views are freed before
// the commands return.
#pragma once
#include <cstdint>

#include "base/status.h"
#include "engine/platform.h"
#include "script/value.h"

namespace engine {
struct PresentationContext;
struct ViewSurface;
}  // namespace engine

namespace control {

extern const script::CommandEntry kPrintDialogCommand;   // no arguments
extern const script::CommandEntry kOpenPrinterCommand;   // no arguments
extern const script::CommandEntry kPrintPageCommand;     // text page name, number flag
extern const script::CommandEntry kClosePrinterCommand;  // no arguments

// The name of the print job: string 20090 ("Sandrel V2.1 Seite") of the control's string table.
inline constexpr uint32_t kStrPrintDocument = 20090;
// The bitmap's resolution as the printer is told it: 16384 pixels per metre (about 416 dpi).
inline constexpr int32_t kPrintPixelsPerMeter = 16384;
// The off-screen view of a printed page.
inline constexpr uint32_t kPrintBitsPerPixel = 24;
// PrintPage's flag: 1 builds the page as for display (the view has the presentation window).
inline constexpr int32_t kPrintPageAsDisplayed = 1;

// BITMAPINFOHEADER as StretchDIBits takes it.
struct PrintBitmapHeader {
  uint32_t size = 40;
  int32_t width = 0;
  int32_t height = 0;  // positive: bottom-up rows
  uint16_t planes = 1;
  uint16_t bitCount = 0;
  uint32_t compression = 0;  // BI_RGB
  uint32_t imageSize = 0;
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
  uint32_t clrUsed = 0;
  uint32_t clrImportant = 0;
};
static_assert(sizeof(PrintBitmapHeader) == 40, "BITMAPINFOHEADER");

// One sheet: the bitmap (rows bottom-up) and where it goes in the printable area.
struct PrintJob {
  uint32_t documentName = kStrPrintDocument;  // string number
  PrintBitmapHeader header;
  const uint8_t* bits = nullptr;
  engine::PixelRect target;
};

struct PrinterPlatform {
  // The print dialog owned by `owner`: kSuccess with the chosen printer's device context in *dc
  // (the dialog's settings are kept for the next one), kAbort when cancelled, kFail when it failed.
  base::StatusCode (*choosePrinter)(void* owner, void** dc) = [](void*, void**) { return base::kAbort; };
  void (*deleteDc)(void* dc) = [](void*) {};
  // The printable area in device pixels (HORZRES, VERTRES); false when it cannot be read.
  bool (*printableSize)(void* dc, int32_t* width, int32_t* height) = [](void*, int32_t*, int32_t*) { return false; };
  // Document, page, the bitmap stretched into the target (colour on colour), end of page and
  // document. Failures of these calls are not reported.
  void (*printBitmap)(void* dc, const PrintJob& job) = [](void*, const PrintJob&) {};
  // Releases the kept dialog settings (engine stop).
  void (*releaseSettings)() = [] {};
};
const PrinterPlatform& GetPrinterPlatform();
void SetPrinterPlatform(const PrinterPlatform* platform);  // null: the do-nothing table

// --- Module-wide state (the engine's start and stop of the control build) ---
base::StatusCode InitPrinting();
void FreePrinting();
// The printer kept by OpenPrinter (null when none).
void* KeptPrinterDc();
// True while a page is being printed.
bool PrintingInProgress();

// --- Steps ---
// The print dialog: kSuccess and *dc, kAbort (cancelled), kFail, or kInvalidArg for a null dc.
base::StatusCode ChoosePrinter(void* owner, void** dc);
// Deletes the device context in *dc when there is one and clears the variable.
void DeletePrinterDc(void** dc);
// The rectangle of the printable area (width x height) that a view of viewWidth x viewHeight is
// stretched into: its whole width or height, centred in the other direction. Empty when a size is
// not positive.
engine::PixelRect FitPrintRect(int32_t viewWidth, int32_t viewHeight, int32_t printableWidth, int32_t printableHeight);
// Reverses the order of `height` rows of `pitch` bytes in place (top-down becomes bottom-up).
void ReverseRows(uint8_t* bits, int32_t pitch, int32_t height);
// The header of a view's bitmap printed bottom-up.
PrintBitmapHeader PrintHeaderOf(const engine::ViewSurface* view);
// Prints the view's bitmap (its rows already reversed) on one sheet of the printer.
void PrintPageBitmap(const engine::ViewSurface* view, void* dc);

// --- The commands' work ---
// PrintDialog: the dialog owned by `owner`, then the current page printed. 0.
int32_t PrintCurrentPage(engine::PresentationContext* context, void* owner);
// PrintPage: the named page printed on the kept printer. 0, or the page command's error (21006 for a
// page the directory does not hold).
int32_t PrintNamedPage(script::ScriptContext* script, void* window, const char* name, int32_t flag);

// --- Shared with the search command ---
// The window a command's dialog is owned by: the handler's window, else the presentation's.
void* CommandOwnerWindow(engine::PresentationContext* context, void* window);
// Runs a page command of the player's table (ShowPage, ShowFormerPage) with its first argument a text
// (null: omitted) and every other argument omitted. Its result.
int32_t RunPageCommand(script::ScriptContext* script, void* window, const char* command, const char* text);

}  // namespace control
