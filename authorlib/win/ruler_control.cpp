// "Brimwa32 Ruler": the paragraph ruler above a rich-text editor: a sunken band with ticks and numbers,
// the paragraph's column as a white inset and three draggable indent markers. The geometry is in
// ruler_model.h; this is the window: double-buffered painting (also for WM_PRINTCLIENT), the owner's
// messages and the marker drags.
#include <windows.h>

#include <commctrl.h>
#include <cstdio>
#include <new>

#include "authorlib/ruler_model.h"
#include "authorlib/win/ferrow.h"
#include "authorlib/win/module.h"
#include "base/memblock.h"

namespace authorlib {

namespace {

// Window class for a ruler whose numbers live in a RulerModel and whose window code only feeds and
// draws it. Owner messages change the model and most of them invalidate the window; the next
// WM_PAINT draws from the model again. A drag takes three steps: a move without a button picks the
// candidate marker, the press captures the mouse, and further moves send the ruler its own indent
// message and then tell the parent. InitRulerControl must have registered the class and loaded the
// icons before a ruler is created.
constexpr char kClassName[] = "Brimwa32 Ruler";
constexpr uint32_t kFirstLineIcon = 1208;
constexpr uint32_t kIndentIcon = 1209;
// Notifications: while dragging, and when the button is released (left, first-line, right).
constexpr uint32_t kDragging[] = {0, 0x402, 0x403, 0x404};
// This table, kDragging and kSetIndent are indexed by the marker's numeric value, so their order
// must follow RulerMarker. Entry 0 stands for no marker, which the callers turn away before
// indexing.
constexpr uint32_t kReleased[] = {0, 0x406, 0x407, 0x408};
// The indent messages a drag sends to the ruler itself.
constexpr UINT kSetIndent[] = {0, WM_USER + 4, WM_USER + 6, WM_USER + 8};

// Both icons are shared by all rulers of the process and live from process attach to detach; no
// window may destroy them.
HICON g_firstLineIcon = nullptr;
HICON g_indentIcon = nullptr;

// One per window, made in OnCreate and freed in OnDestroy. The struct comes from OwnAllocMem but
// its model from new, so each needs its own kind of release.
struct RulerState {
  HWND parent;
  RulerModel* model;
  // Marker under the pointer at the last move without a button; it stays fixed during a drag, even
  // when the pointer leaves the icon.
  RulerMarker candidate;
};

RulerState* State(HWND window) { return WindowState<RulerState>(window); }

// InSendMessage is true while a message sent by another thread is handled. That thread may belong
// to another process, where an address in lParam means nothing here.
bool FromOwnThread() { return !InSendMessage(); }

int32_t TextHeight(HWND window) {
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
  TEXTMETRICA metrics = {};
  GetTextMetricsA(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return metrics.tmHeight;
}

// Returning -1 makes the window creation fail. The state is attached last, so a half-built one is
// released here and OnDestroy does not see it.
LRESULT OnCreate(HWND window, const CREATESTRUCTA* create) {
  auto* state = static_cast<RulerState*>(base::OwnAllocMem(sizeof(RulerState)));
  if (state == nullptr) return -1;
  state->parent = create->hwndParent;
  state->candidate = RulerMarker::kNone;
  // The height is fixed here from the font and does not follow later changes of the window size;
  // the owner can ask for it with WM_USER + 10.
  state->model = new (std::nothrow) RulerModel(TextHeight(window) + kRulerExtraHeight);
  if (state->model == nullptr) {
    base::OwnFreeMem(state);
    return -1;
  }
  SetWindowState(window, state);
  return 0;
}

void DrawScale(HDC dc, const RulerModel& model, int32_t width) {
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
  UINT oldAlign = SetTextAlign(dc, TA_CENTER | TA_TOP);
  int oldMode = SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  for (const RulerModel::Mark& mark : model.Marks(0, width)) {
    // A mark without a number is drawn as the character "|", a numbered one with value 3 as "3".
    // Sixteen bytes hold any 32-bit number with sign and zero.
    char text[16] = "|";
    if (mark.number) std::snprintf(text, sizeof(text), "%d", mark.value);
    TextOutA(dc, mark.x, kRulerTextTop, text, lstrlenA(text));
  }
  SetBkMode(dc, oldMode);
  SetTextAlign(dc, oldAlign);
  SelectObject(dc, oldFont);
}

void DrawMarkers(HDC dc, const RulerModel& model) {
  // The order matters where icons overlap: the right marker is drawn over the first-line one, and
  // that over the left one.
  for (RulerMarker marker : {RulerMarker::kLeft, RulerMarker::kFirstLine, RulerMarker::kRight}) {
    RulerModel::MarkerPlace place = model.Place(marker);
    if (!place.shown) continue;
    HICON icon = marker == RulerMarker::kFirstLine ? g_firstLineIcon : g_indentIcon;
    DrawIconEx(dc, place.iconX, place.iconY, icon, kMarkerIconSize, kMarkerIconSize, 0, nullptr, DI_NORMAL);
  }
}

// Draws the whole ruler into `target`: band, column, scale and markers on the face colour, through a
// bitmap of the client size copied in one piece. Nothing but the face while the scale is 0.
void Paint(HWND window, HDC target, const RulerModel& model) {
  RECT client;
  GetClientRect(window, &client);
  HDC dc = CreateCompatibleDC(target);
  HBITMAP buffer = CreateCompatibleBitmap(target, client.right, client.bottom);
  HGDIOBJ oldBitmap = SelectObject(dc, buffer);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  if (model.Scale() != 0) {
    RulerRect band = model.Band();
    if (band.right > band.left) {
      RECT edge = {band.left, band.top, band.right, band.bottom};
      DrawEdge(dc, &edge, EDGE_ETCHED, BF_RECT);
    }
    if (model.ShowsColumn()) {
      RulerRect column = model.Column();
      // The column is measured from the band's left edge, so the band's offset is added: band.left
      // 10 and column.left 20 start the inset at 30 + kRulerEdge.
      RECT inset = {band.left + column.left + kRulerEdge, kRulerInset, band.left + column.right + kRulerEdge,
                    model.Height() - kRulerInset};
      FillRect(dc, &inset, GetSysColorBrush(COLOR_WINDOW));
      DrawEdge(dc, &inset, EDGE_SUNKEN, BF_RECT);
    }
    DrawScale(dc, model, client.right);
    DrawMarkers(dc, model);
  }
  BitBlt(target, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
  // The old bitmap goes back first, because a bitmap still selected into a device context cannot
  // be deleted.
  SelectObject(dc, oldBitmap);
  DeleteObject(buffer);
  DeleteDC(dc);
}

void OnPaint(HWND window, const RulerState* state) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  Paint(window, dc, *state->model);
  EndPaint(window, &paint);
}

void OnMouseMove(HWND window, RulerState* state, WPARAM keys, LPARAM position) {
  // The cast through short keeps the sign. With the mouse captured the pointer can be left of the
  // window: 0xFFFB must become -5, not 65531.
  auto x = static_cast<int32_t>(static_cast<short>(LOWORD(position)));
  auto y = static_cast<int32_t>(static_cast<short>(HIWORD(position)));
  if ((keys & MK_LBUTTON) == 0) {
    state->candidate = state->model->HitTest(x, y);
    SetCursor(LoadCursorA(nullptr, state->candidate != RulerMarker::kNone ? IDC_UPARROW : IDC_ARROW));
    return;
  }
  // A button pressed elsewhere and dragged across the ruler moves nothing, as this window does not
  // hold the capture then.
  if (state->candidate == RulerMarker::kNone || GetCapture() != window) return;
  auto marker = static_cast<int32_t>(state->candidate);
  int32_t value = state->model->DragValue(state->candidate, x);
  // Sent, not posted: the model has the new indent before the parent hears of it, so the parent
  // can read it back in its handler.
  SendMessageA(window, kSetIndent[marker], static_cast<WPARAM>(value), 0);
  NotifyParent(window, kDragging[marker]);
}

// A click on a marker without any movement also ends here and sends the release notification. With
// the candidate cleared, the next drag needs a move without a button first.
void OnButtonUp(HWND window, RulerState* state) {
  if (state->candidate == RulerMarker::kNone) return;
  NotifyParent(window, kReleased[static_cast<int32_t>(state->candidate)]);
  ReleaseCapture();
  state->candidate = RulerMarker::kNone;
}

// No background erase is requested, since Paint fills the whole client area itself.
void Repaint(HWND window) { InvalidateRect(window, nullptr, FALSE); }

// The result is 0 whether or not the rectangle was written, so the sender cannot tell a refusal
// from success.
LRESULT WriteRect(const RulerRect& r, LPARAM address) {
  if (address == 0 || !FromOwnThread()) return 0;
  *reinterpret_cast<RECT*>(address) = {r.left, r.top, r.right, r.bottom};
  return 0;
}

// Setters break out of the switch to the repaint, while queries return their value at once. The
// caller has already limited the message to WM_USER + 1 to + 13.
LRESULT OnOwnerMessage(HWND window, RulerModel& model, UINT message, WPARAM wParam, LPARAM lParam) {
  auto w = static_cast<int32_t>(wParam);
  auto l = static_cast<int32_t>(lParam);
  switch (message - WM_USER) {
    case 1: model.SetBand(w, l); break;
    case 2: model.SetParagraph(w, l); break;
    case 3: return WriteRect(model.Column(), lParam);
    case 4: model.SetLeftIndent(w); break;
    case 5: return model.LeftIndent();
    case 6: model.SetFirstLineFromColumn(w); break;
    case 7: return model.FirstLineIndent();
    case 8: model.SetRightIndent(w); break;
    case 9: return model.RightIndent();
    case 10: return model.Height();
    // A new scale alone does not invalidate the window; it shows with the next paint, for example
    // after message 1 or 2.
    case 11: model.SetScale(static_cast<uint32_t>(wParam)); return 0;
    case 12: return model.ParagraphStart();
    case 13: return WriteRect({model.Band().left, 0, model.Band().right, 0}, lParam);
    default: return 0;
  }
  Repaint(window);
  return 0;
}

// The window's pointer is cleared before the block is freed, so messages that still follow
// WM_DESTROY find no state and go to DefWindowProcA.
void OnDestroy(HWND window, RulerState* state) {
  delete state->model;
  SetWindowState(window, nullptr);
  base::OwnFreeMem(state);
}

LRESULT CALLBACK RulerControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) return OnCreate(window, reinterpret_cast<CREATESTRUCTA*>(lParam));
  RulerState* state = State(window);
  if (state == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  if (message > WM_USER && message <= WM_USER + 13)
    return OnOwnerMessage(window, *state->model, message, wParam, lParam);
  switch (message) {
    case WM_PAINT: OnPaint(window, state); return 0;
    // The caller supplies the device context in wParam, so there is no BeginPaint here.
    case WM_PRINTCLIENT: Paint(window, reinterpret_cast<HDC>(wParam), *state->model); return 0;
    case WM_ERASEBKGND: return 1;  // the painting covers the whole client
    case WM_MOUSEMOVE: OnMouseMove(window, state, wParam, lParam); return 0;
    case WM_LBUTTONDOWN:
      if (state->candidate != RulerMarker::kNone) SetCapture(window);
      return 0;
    case WM_LBUTTONUP: OnButtonUp(window, state); return 0;
    case WM_DESTROY: OnDestroy(window, state); return 0;
    default: break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Loaded without LR_SHARED, so the icon belongs to this module and has to be destroyed at detach.
HICON LoadMarker(HINSTANCE instance, uint32_t number) {
  return static_cast<HICON>(
      LoadImageA(instance, MAKEINTRESOURCEA(number), IMAGE_ICON, kMarkerIconSize, kMarkerIconSize, 0));
}

}  // namespace

// Only a failed class registration makes the attach fail; a missing icon does not. Detach reports
// the result of unregistering but releases the icons in either case.
BOOL WINAPI InitRulerControl(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    InitCommonControls();
    if (!RegisterControlClass(instance, kClassName, RulerControlProc, nullptr)) return FALSE;
    g_firstLineIcon = LoadMarker(instance, kFirstLineIcon);
    g_indentIcon = LoadMarker(instance, kIndentIcon);
    return TRUE;
  }
  if (reason == DLL_PROCESS_DETACH) {
    BOOL done = UnregisterControlClass(instance, kClassName);
    if (g_firstLineIcon != nullptr) DestroyIcon(g_firstLineIcon);
    if (g_indentIcon != nullptr) DestroyIcon(g_indentIcon);
    g_firstLineIcon = g_indentIcon = nullptr;
    return done;
  }
  return TRUE;
}

}  // namespace authorlib
