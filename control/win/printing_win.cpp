/*
 * Fills a table of printer functions that the control calls through PrinterPlatform: choose a
 * printer, measure its page, print one bitmap as a one-page document, delete the context and free
 * the kept settings. The context from choosePrinter travels through the other functions as an
 * untyped pointer and lives until deleteDc. The dialog's settings handles and the module handle
 * are shared at file level, so each dialog starts from what the previous one left.
 */
#include "control/win/printing_win.h"

#include <commdlg.h>
#include <cstddef>

namespace control {

namespace {

static_assert(sizeof(PrintBitmapHeader) == sizeof(BITMAPINFOHEADER), "BITMAPINFOHEADER");
// PrintBitmapWin hands the job's header to GDI as a BITMAPINFO without converting it, so the
// fields must sit at the same offsets; a moved field stops the build here.
static_assert(offsetof(PrintBitmapHeader, imageSize) == offsetof(BITMAPINFOHEADER, biSizeImage), "layout");
#if defined(__i386__)
static_assert(sizeof(PRINTDLGA) == 0x42, "the 32-bit PRINTDLG");
#endif
static_assert(offsetof(PrintBitmapHeader, clrImportant) == offsetof(BITMAPINFOHEADER, biClrImportant), "layout");

// The length of the document name read from the string table.
constexpr int kDocumentNameSize = 128;

HINSTANCE g_module = nullptr;
HGLOBAL g_devMode = nullptr;   // the last dialog's printer settings
HGLOBAL g_devNames = nullptr;  // and printer names

HWND OwnerWindow(void* owner) {
  HWND window = static_cast<HWND>(owner);
  return window != nullptr && IsWindow(window) ? window : nullptr;
}

base::StatusCode ChoosePrinterWin(void* owner, void** dc) {
  PRINTDLGA dialog = {};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = OwnerWindow(owner);
  dialog.hDevMode = g_devMode;
  dialog.hDevNames = g_devNames;
  dialog.Flags = kPrintDialogFlags;
  const BOOL chosen = PrintDlgA(&dialog);
  // The dialog may have replaced the handles it was given (and freed the old ones).
  g_devMode = dialog.hDevMode;
  g_devNames = dialog.hDevNames;
  // PrintDlgA returns FALSE for a cancelled dialog and for a failed one; the extended error is 0
  // only for the cancelled one.
  if (!chosen) return CommDlgExtendedError() == 0 ? base::kAbort : base::kFail;
  if (dialog.hDC == nullptr) return base::kFail;
  *dc = dialog.hDC;
  return base::kSuccess;
}

void DeleteDcWin(void* dc) { DeleteDC(static_cast<HDC>(dc)); }

bool PrintableSizeWin(void* dc, int32_t* width, int32_t* height) {
  *width = GetDeviceCaps(static_cast<HDC>(dc), HORZRES);
  *height = GetDeviceCaps(static_cast<HDC>(dc), VERTRES);
  return *width > 0 && *height > 0;
}

void PrintBitmapWin(void* printer, const PrintJob& job) {
  HDC dc = static_cast<HDC>(printer);
  char name[kDocumentNameSize] = {};
  DOCINFOA document = {};
  document.cbSize = sizeof document;
  // A missing string leaves lpszDocName null; a long one is cut to 127 characters and the
  // terminator.
  if (LoadStringA(g_module, job.documentName, name, sizeof name) > 0) document.lpszDocName = name;
  // Failures are not reported: each step runs so that a driver sees its document ended.
  StartDocA(dc, &document);
  StartPage(dc);
  SetStretchBltMode(dc, COLORONCOLOR);
  StretchDIBits(dc, job.target.x, job.target.y, job.target.width, job.target.height, 0, 0, job.header.width,
                job.header.height, job.bits, reinterpret_cast<const BITMAPINFO*>(&job.header), DIB_RGB_COLORS, SRCCOPY);
  EndPage(dc);
  EndDoc(dc);
}

void ReleaseSettingsWin() {
  if (g_devMode != nullptr) GlobalFree(g_devMode);
  if (g_devNames != nullptr) GlobalFree(g_devNames);
  // Cleared so that the next dialog starts from null handles and a second release frees nothing.
  g_devMode = nullptr;
  g_devNames = nullptr;
}

PrinterPlatform MakeTable() {
  PrinterPlatform table;
  table.choosePrinter = ChoosePrinterWin;
  table.deleteDc = DeleteDcWin;
  table.printableSize = PrintableSizeWin;
  table.printBitmap = PrintBitmapWin;
  table.releaseSettings = ReleaseSettingsWin;
  return table;
}

}  // namespace

const PrinterPlatform& Win32PrinterPlatform(HINSTANCE module) {
  static const PrinterPlatform table = MakeTable();
  // Set on each call although the table is built once, so the latest module supplies the document
  // name.
  g_module = module;
  return table;
}

}  // namespace control
