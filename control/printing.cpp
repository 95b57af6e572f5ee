/*
 * Runs the four printer commands and the steps they share. A page is painted into a temporary view
 * put in place of the shown one, the shown view is put back, and the bitmap then goes through
 * PrinterPlatform to a device context. PrintCurrentPage opens and deletes its own context, while
 * PrintNamedPage uses the one OpenPrinter keeps in g_keptDc. g_printing guards both the kept
 * context and the swapped view against a command that arrives while another is at work.
 * InitPrinting must come before the commands, and FreePrinting needs the platform still installed.
 */
#include "control/printing.h"

#include <algorithm>
#include <cstring>

#include "engine/presentation.h"
#include "engine/script_host.h"
#include "engine/view.h"
#include "script/call_args.h"
#include "script/calls.h"
#include "script/commands.h"

namespace control {

namespace {

const PrinterPlatform kNoPrinter{};
// Never null: SetPrinterPlatform turns null into kNoPrinter, so calls through Printer() need no
// test.
const PrinterPlatform* g_printer = &kNoPrinter;
void* g_keptDc = nullptr;  // OpenPrinter's printer
bool g_printing = false;   // one printing command at a time

const PrinterPlatform& Printer() { return *g_printer; }

// Marks a printing command as running for its whole scope.
class PrintingScope {
 public:
  // The flag is no counter: an inner scope would clear it while the outer one still runs. Callers
  // therefore test g_printing before making a scope.
  PrintingScope() { g_printing = true; }
  ~PrintingScope() { g_printing = false; }
  PrintingScope(const PrintingScope&) = delete;
  PrintingScope& operator=(const PrintingScope&) = delete;
};

// Gives the presentation another view and kind for the scope (or until Restore).
class ViewSwap {
 public:
  // The context must outlive the swap. Changes made to view or source inside the scope are undone
  // too, because the values saved here are written back.
  ViewSwap(engine::PresentationContext* context, engine::ViewSurface* view, uint32_t source)
      : context_(context), savedView_(context->view), savedSource_(context->source) {
    context_->view = view;
    context_->source = source;
  }
  ~ViewSwap() { Restore(); }
  void Restore() {
    context_->view = savedView_;
    context_->source = savedSource_;
  }
  ViewSwap(const ViewSwap&) = delete;
  ViewSwap& operator=(const ViewSwap&) = delete;

 private:
  engine::PresentationContext* context_;
  engine::ViewSurface* savedView_;
  uint32_t savedSource_;
};

// A 24-bit off-screen view of the shown view's size, with its language and default font, so that a
// page built in it reads the same texts as on screen. Null when it cannot be made.
engine::ViewSurface* MakePrintView(const engine::ViewSurface* shown) {
  engine::ViewSurface* view = nullptr;
  if (engine::CreateOffscreenView(shown->rect.width, shown->rect.height, kPrintBitsPerPixel, &view) != base::kSuccess) {
    return nullptr;
  }
  // The caller owns the finished view and has to release it with FreeOffscreenView.
  view->language = shown->language;
  view->fontSize = shown->fontSize;
  std::memcpy(view->fontName, shown->fontName, sizeof view->fontName);
  return view;
}

// The view's rows turned bottom-up and printed, then the view freed.
void PrintAndFree(engine::ViewSurface* view, void* dc) {
  // This spoils the view for further drawing, which is why the function also takes it over and
  // frees it, even when nothing could be printed.
  ReverseRows(view->bits, view->pitch, view->rect.height);
  PrintPageBitmap(view, dc);
  engine::FreeOffscreenView(view);
}

// A presentation without script state cannot be in a switch, so null counts as not running.
bool SwitchRunning(engine::PresentationContext* context) {
  engine::EngineScriptState* state = engine::ScriptStateOf(context);
  return state != nullptr && state->host.Switching();
}

int32_t SCRIPT_CALL CmdPrintDialog(script::ScriptContext* script, void* window) {
  engine::PresentationContext* context = engine::PresentationOfScript(script);
  return PrintCurrentPage(context, CommandOwnerWindow(context, window));
}

int32_t SCRIPT_CALL CmdOpenPrinter(script::ScriptContext* script, void* window) {
  if (g_printing) return 0;
  // Set before the dialog opens, so that a printing command arriving while it is up is refused.
  PrintingScope printing;
  void* dc = nullptr;
  if (ChoosePrinter(CommandOwnerWindow(engine::PresentationOfScript(script), window), &dc) == base::kSuccess) {
    // The old printer is given up only once a new one is in hand; cancelling the dialog keeps the
    // earlier choice.
    DeletePrinterDc(&g_keptDc);
    g_keptDc = dc;
  }
  return 0;
}

int32_t SCRIPT_CALL CmdPrintPage(script::ScriptContext* script, void* window, script::ArgSlot* name,
                                 script::ArgSlot* flag) {
  return PrintNamedPage(script, window, script::TextArg(name), script::NumberArg(flag));
}

int32_t SCRIPT_CALL CmdClosePrinter(script::ScriptContext*, void*) {
  // While a page prints, the kept context may be in use, so the command then does nothing.
  if (!g_printing) DeletePrinterDc(&g_keptDc);
  return 0;
}

constexpr uint32_t N = script::kValueInt, T = script::kValueText;

}  // namespace

const script::CommandEntry kPrintDialogCommand = {0, script::HandlerAddress(&CmdPrintDialog), 0, {}};
const script::CommandEntry kOpenPrinterCommand = {0, script::HandlerAddress(&CmdOpenPrinter), 0, {}};
const script::CommandEntry kPrintPageCommand = {0, script::HandlerAddress(&CmdPrintPage), 2, {T, N}};
const script::CommandEntry kClosePrinterCommand = {0, script::HandlerAddress(&CmdClosePrinter), 0, {}};

const PrinterPlatform& GetPrinterPlatform() { return *g_printer; }
// The pointer is stored and the table is not copied, so the table must live as long as it is
// installed.
void SetPrinterPlatform(const PrinterPlatform* platform) { g_printer = platform != nullptr ? platform : &kNoPrinter; }

// --- Module-wide state ---

base::StatusCode InitPrinting() {
  // Cleared without deleting, so this must not run while a printer is kept.
  g_keptDc = nullptr;
  g_printing = false;
  return base::kSuccess;
}

void FreePrinting() {
  DeletePrinterDc(&g_keptDc);
  Printer().releaseSettings();
}

void* KeptPrinterDc() { return g_keptDc; }
bool PrintingInProgress() { return g_printing; }

// --- Steps ---

base::StatusCode ChoosePrinter(void* owner, void** dc) {
  if (dc == nullptr) return base::kInvalidArg;
  *dc = nullptr;
  base::StatusCode chosen = Printer().choosePrinter(owner, dc);
  // Success without a context is turned into kFail, so callers may rely on kSuccess meaning a
  // usable *dc.
  if (chosen != base::kSuccess || *dc == nullptr) {
    *dc = nullptr;
    return chosen != base::kSuccess ? chosen : base::kFail;
  }
  return base::kSuccess;
}

void DeletePrinterDc(void** dc) {
  if (dc == nullptr || *dc == nullptr) return;
  Printer().deleteDc(*dc);
  *dc = nullptr;
}

engine::PixelRect FitPrintRect(int32_t viewWidth, int32_t viewHeight, int32_t printableWidth, int32_t printableHeight) {
  if (viewWidth <= 0 || viewHeight <= 0 || printableWidth <= 0 || printableHeight <= 0) return {};
  const int64_t vw = viewWidth, vh = viewHeight, pw = printableWidth, ph = printableHeight;
  // The view's size as 16.16 fractions of the printable size; the smaller one says which side fills.
  const int64_t rx = (vw << 16) / pw;
  const int64_t ry = (vh << 16) / ph;
  int64_t width = pw, height = ph;
  if (rx == 0 || ry == 0) {
    // A view more than 65536 times smaller than the sheet: the ratios round to 0, so compare the
    // exact products instead.
    if (vw * ph <= vh * pw) {
      // For a view of 1 x 2 on 70000 x 70000, rx is 0 and ry 1; the ratios would give width 0,
      // while this gives 70000 / 2 = 35000. It also avoids dividing by zero when both ratios are
      // 0.
      width = vw * ph / vh;
    } else {
      height = vh * pw / vw;
    }
  } else if (rx <= ry) {
    // pw * rx is at most vw << 16, so the product stays below 2^47, and rx <= ry keeps the width
    // within the sheet.
    width = pw * rx / ry;  // the height limits
  } else {
    height = ph * ry / rx;  // the width limits
  }
  return engine::PixelRect{static_cast<int32_t>((pw - width) / 2), static_cast<int32_t>((ph - height) / 2),
                           static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

void ReverseRows(uint8_t* bits, int32_t pitch, int32_t height) {
  if (bits == nullptr || pitch <= 0 || height <= 1) return;
  // Rows are swapped in pairs from the outside in; of 5 rows the middle one stays. The 64-bit
  // counters keep bottom * pitch from overflowing.
  for (int64_t top = 0, bottom = int64_t{height} - 1; top < bottom; ++top, --bottom) {
    uint8_t* a = bits + top * pitch;
    std::swap_ranges(a, a + pitch, bits + bottom * pitch);
  }
}

// The positive height declares bottom-up rows, so the header fits the bits only after ReverseRows
// has run.
PrintBitmapHeader PrintHeaderOf(const engine::ViewSurface* view) {
  PrintBitmapHeader header;
  header.width = view->rect.width;
  header.height = view->rect.height;
  header.bitCount = static_cast<uint16_t>(view->bitsPerPixel);
  header.imageSize = view->info.imageSize;
  header.xPelsPerMeter = kPrintPixelsPerMeter;
  header.yPelsPerMeter = kPrintPixelsPerMeter;
  return header;
}

void PrintPageBitmap(const engine::ViewSurface* view, void* dc) {
  if (view == nullptr || view->bits == nullptr || dc == nullptr) return;
  int32_t printableWidth = 0, printableHeight = 0;
  if (!Printer().printableSize(dc, &printableWidth, &printableHeight)) return;
  PrintJob job;
  job.target = FitPrintRect(view->rect.width, view->rect.height, printableWidth, printableHeight);
  // Valid sizes can still round to nothing: a view of 1 x 10000 on 5000 x 5000 gives width 5000 *
  // 13 / 131072 = 0. Such a sheet is not started.
  if (job.target.width <= 0 || job.target.height <= 0) return;
  job.header = PrintHeaderOf(view);
  job.bits = view->bits;
  // The job borrows the view's bits, so the view has to stay alive until this call returns.
  Printer().printBitmap(dc, job);
}

// --- The commands' work ---

int32_t PrintCurrentPage(engine::PresentationContext* context, void* owner) {
  if (context == nullptr || context->view == nullptr || g_printing) return 0;
  PrintingScope printing;
  void* dc = nullptr;
  if (ChoosePrinter(owner, &dc) != base::kSuccess) return 0;
  // Tested again and read afresh, because the view may have changed while the dialog was open.
  if (context->view != nullptr) {
    engine::ViewSurface* view = MakePrintView(context->view);
    if (view != nullptr) {
      {
        // The inner block ends the swap before PrintAndFree, so the context no longer points at
        // the view when it is freed.
        ViewSwap swap(context, view, engine::kSourceOffscreen);
        engine::PaintPageOnce(context);
      }
      PrintAndFree(view, dc);
    }
    // Reached even when no print view could be made. context->view is the shown view again, and
    // its whole area is redrawn.
    engine::PixelRect whole = context->view->rect;
    engine::RedrawRect(context, 0, engine::kViewDefaultSpeed, &whole);
  }
  DeletePrinterDc(&dc);
  return 0;
}

int32_t PrintNamedPage(script::ScriptContext* script, void* window, const char* name, int32_t flag) {
  engine::PresentationContext* context = engine::PresentationOfScript(script);
  if (context == nullptr || context->view == nullptr || name == nullptr || name[0] == 0 || g_keptDc == nullptr)
    return 0;
  // Refused while a page prints, and during a page switch, whose page commands would only be kept.
  if (g_printing || SwitchRunning(context)) return 0;
  // The page is looked up before anything is swapped or allocated, so an unknown name leaves no
  // trace.
  if (engine::FindPageIndex(context, name) < 0) return script::kMsgNoValidPage;
  PrintingScope printing;
  engine::ViewSurface* view = MakePrintView(context->view);
  if (view == nullptr) return 0;
  if (flag == kPrintPageAsDisplayed) view->window = context->view->window;
  int32_t shown = 0;
  {
    // Built in the presentation's own kind: its chunks and its trust stay as they are.
    ViewSwap swap(context, view, context->source);
    // With the print view in place, ShowPage builds the page there and not on screen.
    shown = RunPageCommand(script, window, "ShowPage", name);
    if (shown == 0 && flag != kPrintPageAsDisplayed) {
      // Set after the page is built, for the painting alone; the end of the swap brings the former
      // kind back.
      context->source = engine::kSourceOffscreen;
      engine::PaintPageOnce(context);
    }
  }
  // A failed ShowPage is not followed by ShowFormerPage; the view is dropped unprinted and the
  // command's error passed on.
  if (shown != 0) {
    engine::FreeOffscreenView(view);
    return shown;
  }
  // Runs after the swap has ended, so the former page returns in the shown view, and before
  // printing starts. Its result does not affect the printing.
  RunPageCommand(script, window, "ShowFormerPage", nullptr);
  // The kept context is not deleted, so further pages can follow on the same printer until
  // ClosePrinter.
  PrintAndFree(view, g_keptDc);
  return 0;
}

// --- Shared with the search command ---

void* CommandOwnerWindow(engine::PresentationContext* context, void* window) {
  // The handler's window wins, and a null context is accepted; the result is null when neither
  // offers a window.
  return window != nullptr || context == nullptr ? window : context->window;
}

int32_t RunPageCommand(script::ScriptContext* script, void* window, const char* command, const char* text) {
  const script::CommandEntry* entry = script::FindPlayerCommand(command);
  // A command that the table lacks gives 0, the same value as success.
  if (entry == nullptr) return 0;
  script::ArgSlot textSlot{reinterpret_cast<uintptr_t>(text), 1};
  // Null slots stand for omitted arguments. The array and textSlot live on this stack frame and
  // text is not copied, so they are good for the length of the call.
  script::ArgSlot* slots[script::kMaxArguments] = {};
  if (text != nullptr) slots[0] = &textSlot;
  return script::CallHandler(entry->handler, entry->argCount, slots, script, window);
}

}  // namespace control
