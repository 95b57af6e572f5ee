// xListControl: the icon list, a scrolling grid of 64 x 64 pictures with centred, word-broken labels,
// from which the authoring program drags things. Items, grid and scrolling limits are in
// icon_list_model.h, the label breaking in word_break.h; this is the window: painting, cursors,
// selection by mouse and keys, scrolling, tooltips and the begin-drag notification.
#include <windows.h>

#include <commctrl.h>
#include <new>

#include "authorlib/icon_list_model.h"
#include "authorlib/win/ferrow.h"
#include "authorlib/win/module.h"
#include "authorlib/word_break.h"
#include "base/memblock.h"

namespace authorlib {

namespace {

// Turns window messages into calls on an IconListModel, one per control, and shows the answers on
// screen. ListControlProc fetches the ListState from the window's user-data slot and passes it to
// a handler; the model decides geometry, hits, key targets and selection, and the handlers
// repaint, scroll and notify from what it reports. Cursors and label height are module-wide and
// have to be set by InitListControl before a control is created. Pictures handed in with an insert
// belong to the control, which deletes them when the list is emptied or the window is destroyed.
constexpr char kClassName[] = "xListControl";
// The control's own messages, in the numbering of the list view where it borrows one.
constexpr UINT kInsertItem = 0x0FFC;
constexpr UINT kAddTooltip = 0x0FFD;
// wParam is the item's index, lParam an optional POINT that receives the top left corner of its
// picture. The result is an image list, or 0 on failure.
constexpr UINT kDragImage = 0x0FFE;
constexpr UINT kItemValue = 0x0FFF;
// Cursors over an item and while the left button is down over one.
constexpr uint32_t kPointingCursor = 1111;
constexpr uint32_t kPressedCursor = 1112;
// Flags of the state.
constexpr uint32_t kOverItem = 1;
// Follows the model's Selected() >= 0, so every change of the selection has to update this flag
// too. Clicks and drags test the flag, not the model.
constexpr uint32_t kHasSelection = 2;
// The drag image's transparent colour.
constexpr COLORREF kDragMask = 0xFFFFFF;

// Module-wide, set when the class is registered.
HCURSOR g_pointingCursor = nullptr;
HCURSOR g_pressedCursor = nullptr;
HCURSOR g_arrowCursor = nullptr;
// Handed to each new model in OnCreate; a control created while this is still 0 would lay out its
// cells without the measured height.
int32_t g_labelHeight = 0;

// Allocated in OnCreate, reached through the window's user-data slot and freed in OnDestroy. The
// tooltip may be null, the model never is once the record is in the slot.
struct ListState {
  HWND tooltip;
  IconListModel* model;
  // Index of the item last under the mouse, -1 at first. It keeps its old value when the mouse
  // moves off the items, so it counts only together with kOverItem.
  int32_t hot;
  uint32_t flags;
  HWND parent;
  int32_t id;
};

ListState* State(HWND window) { return WindowState<ListState>(window); }

// Pointer-carrying messages are taken only from the window's own thread.
bool FromOwnThread() { return !InSendMessage(); }

RECT ToRect(const ListRect& r) { return {r.left, r.top, r.right, r.bottom}; }

// Takes the "nothing selected" index as well: Valid turns it away, so callers pass Selected()
// without a test of their own.
void RepaintItem(HWND window, const ListState* state, int32_t index) {
  if (!state->model->Valid(index)) return;
  RECT r = ToRect(state->model->ItemRect(index));
  InvalidateRect(window, &r, TRUE);
}

// Goes back to the top each time, so an insert, a resize or emptying the list loses the scroll
// position. Showing or hiding the bar changes the client area, which can send WM_SIZE and enter
// this function again before it returns.
void Relayout(HWND window, ListState* state) {
  IconListModel& model = *state->model;
  model.SetScrollPosition(0);
  if (model.NeedsScrollBar()) {
    RECT client;
    GetClientRect(window, &client);
    // The page is the visible height, and the system stops the thumb at maximum - page + 1. With a
    // maximum of 500 and a page of 200 the last position is 301.
    SCROLLINFO info = {sizeof(info),
                       SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL,
                       0,
                       model.ContentHeight() + kListMargin,
                       static_cast<UINT>(client.bottom),
                       0,
                       0};
    SetScrollInfo(window, SB_VERT, &info, TRUE);
    ShowScrollBar(window, SB_VERT, TRUE);
  } else {
    ShowScrollBar(window, SB_VERT, FALSE);
  }
}

// Returning -1 makes the window creation fail. The slot is filled last, so messages that arrive
// earlier, and the WM_DESTROY after a failure, find no state and go to DefWindowProcA.
LRESULT OnCreate(HWND window, const CREATESTRUCTA* create) {
  auto* state = static_cast<ListState*>(base::OwnAllocMem(sizeof(ListState)));
  if (state == nullptr) return -1;
  *state = {
      nullptr, nullptr, -1, 0, create->hwndParent, static_cast<int32_t>(reinterpret_cast<INT_PTR>(create->hMenu))};
  state->model = new (std::nothrow) IconListModel(g_labelHeight);
  if (state->model == nullptr) {
    base::OwnFreeMem(state);
    return -1;
  }
  state->tooltip =
      CreateWindowExA(WS_EX_TOOLWINDOW, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window, nullptr, LibraryInstance(), nullptr);
  // The list works without a tooltip window; each later use tests the handle for null.
  if (state->tooltip != nullptr) {
    SetWindowPos(state->tooltip, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  SetWindowState(window, state);
  return 0;
}

// Copies the picture, sets every other pixel of a selected item to the highlight colour, and draws the
// label broken for 76 pixels and centred.
void PaintItem(HDC dc, HDC memory, const ListState& state, int32_t index) {
  const IconListModel& model = *state.model;
  ListItem item = model.Item(index);
  ListRect picture = model.PictureRect(index);
  bool selected = (item.flags & kListItemSelected) != 0;
  if (item.picture != 0) {
    // The old bitmap has to go back afterwards: a bitmap still selected into a device context can
    // be neither deleted nor selected into another one.
    HGDIOBJ old = SelectObject(memory, reinterpret_cast<HBITMAP>(item.picture));
    BitBlt(dc, picture.left, picture.top, kListPictureSize, kListPictureSize, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
  }
  if (selected) {
    COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    for (int r = 0; r < kListPictureSize; ++r) {
      // The starting column alternates with the row, which gives a checkerboard: row 0 sets
      // columns 0, 2, 4 and so on, row 1 sets columns 1, 3, 5. The picture stays visible between
      // the dots.
      for (int c = r & 1; c < kListPictureSize; c += 2) SetPixel(dc, picture.left + c, picture.top + r, highlight);
    }
  }
  char label[kWordBreakBufferSize];
  // The widths are measured in the same device context that draws the text, so OnPaint must have
  // selected the label font before this call. DrawTextA gets no word-break flag and follows only
  // the line breaks put in here.
  WordBreak(
      model.Label(index), kLabelLineWidth,
      [dc](const char* text, size_t length) {
        SIZE size = {};
        GetTextExtentPoint32A(dc, text, static_cast<int>(length), &size);
        return static_cast<int32_t>(size.cx);
      },
      label, sizeof(label));
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  SetBkColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  RECT labelRect = ToRect(model.LabelRect(index));
  DrawTextA(dc, label, -1, &labelRect, DT_CENTER);
}

void OnPaint(HWND window, ListState* state) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  // A wParam of 1 asks for the whole frame to be redrawn, not just a region of it.
  SendMessageA(window, WM_NCPAINT, 1, 0);
  FillRect(dc, &paint.rcPaint, GetSysColorBrush(COLOR_WINDOW));
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
  HDC memory = CreateCompatibleDC(dc);
  for (int32_t i = 0; i < state->model->Count(); ++i) {
    RECT cell = ToRect(state->model->ItemRect(i));
    RECT overlap;
    // Only cells that touch the update rectangle are drawn, which keeps the pixel-by-pixel
    // highlight away from items that have not changed.
    if (IntersectRect(&overlap, &cell, &paint.rcPaint)) PaintItem(dc, memory, *state, i);
  }
  DeleteDC(memory);
  SelectObject(dc, oldFont);
  EndPaint(window, &paint);
}

LRESULT OnInsertItem(HWND window, ListState* state, const LVITEMA* item) {
  if (item == nullptr || !FromOwnThread()) return 0;
  // The bitmap handle travels in the 32-bit iImage. Windows handles have 32 significant bits, and
  // widening through the signed type restores them on 64-bit systems: 0x8A05012C becomes
  // 0xFFFFFFFF8A05012C.
  uintptr_t picture = (item->mask & LVIF_IMAGE) != 0 ? static_cast<uintptr_t>(static_cast<intptr_t>(item->iImage)) : 0;
  intptr_t value = (item->mask & LVIF_PARAM) != 0 ? item->lParam : 0;
  // LPSTR_TEXTCALLBACKA is a marker value and no readable address, so it has to be sorted out
  // before the model sees the text.
  const char* label = (item->mask & LVIF_TEXT) != 0 && item->pszText != LPSTR_TEXTCALLBACKA ? item->pszText : "";
  int32_t index = state->model->Insert(item->iItem, picture, value, label);
  if (index < 0) return 0;
  // Keeps hot on the same item when the new one lands at or before it: with hot 3 and an insert at
  // 2, the item under the mouse is now number 4.
  if (state->hot >= index) ++state->hot;
  Relayout(window, state);
  InvalidateRect(window, nullptr, TRUE);
  return index;
}

// The tooltip window identifies a tool by hwnd and uId, here the item's index, so adding, moving
// and deleting must all build the record here. The text matters only for adding; the other callers
// pass null.
TOOLINFOA ToolFor(HWND window, const ListState* state, int32_t index, const char* text) {
  TOOLINFOA tool = {};
  tool.cbSize = sizeof(tool);
  // Lets the tooltip window watch this window's mouse messages itself, so the control does not
  // have to relay them.
  tool.uFlags = TTF_SUBCLASS;
  tool.hwnd = window;
  tool.uId = static_cast<UINT_PTR>(index);
  tool.rect = ToRect(state->model->ItemRect(index));
  tool.lpszText = const_cast<char*>(text);
  return tool;
}

LRESULT OnAddTooltip(HWND window, ListState* state, int32_t index, const char* text) {
  if (!FromOwnThread() || !state->model->Valid(index) || text == nullptr || state->tooltip == nullptr) return 0;
  TOOLINFOA tool = ToolFor(window, state, index, text);
  SendMessageA(state->tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
  return 0;
}

// The image list passes to the caller, as no handle to it is kept here. If the picture cannot be
// copied, the list is still returned, but without an image.
LRESULT OnDragImage(ListState* state, int32_t index, POINT* point) {
  if (!FromOwnThread() || !state->model->Valid(index)) return 0;
  ListRect picture = state->model->PictureRect(index);
  if (point != nullptr) *point = {picture.left, picture.top};
  HIMAGELIST list = ImageList_Create(kListPictureSize, kListPictureSize, ILC_COLORDDB | ILC_MASK, 1, 0);
  if (list == nullptr) return 0;
  // ImageList_AddMasked changes the bitmap it is given: a copy keeps the item's own picture intact.
  auto copy = static_cast<HBITMAP>(
      CopyImage(reinterpret_cast<HBITMAP>(state->model->Item(index).picture), IMAGE_BITMAP, 0, 0, 0));
  if (copy != nullptr) {
    ImageList_AddMasked(list, copy, kDragMask);
    DeleteObject(copy);
  }
  return reinterpret_cast<LRESULT>(list);
}

// Has to run before the model is cleared, because both the number of tools and their ids come from
// the model's items.
void RemoveTools(HWND window, ListState* state) {
  if (state->tooltip == nullptr) return;
  for (int32_t i = 0; i < state->model->Count(); ++i) {
    TOOLINFOA tool = ToolFor(window, state, i, nullptr);
    SendMessageA(state->tooltip, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

LRESULT OnDeleteAll(HWND window, ListState* state) {
  RemoveTools(window, state);
  state->model->Clear([](uintptr_t picture) { DeleteObject(reinterpret_cast<HBITMAP>(picture)); });
  state->hot = -1;
  state->flags = 0;
  Relayout(window, state);
  InvalidateRect(window, nullptr, TRUE);
  return 1;
}

// The class has no cursor of its own, so one is set here each time. The system sends WM_SETCURSOR
// ahead of the mouse message, so hot and kOverItem are already current when OnLeftButtonDown reads
// them.
LRESULT OnSetCursor(HWND window, ListState* state) {
  state->flags &= ~kOverItem;
  POINT point;
  GetCursorPos(&point);
  ScreenToClient(window, &point);
  int32_t hit = state->model->HitTest(point.x, point.y);
  if (hit < 0) {
    SetCursor(g_arrowCursor);
    return 1;
  }
  // A negative key state has the high bit set, which means that the button is down.
  SetCursor(GetKeyState(VK_LBUTTON) < 0 ? g_pressedCursor : g_pointingCursor);
  state->hot = hit;
  state->flags |= kOverItem;
  return 1;
}

// Repaints the old item before the change and the new one after it, since the model knows only one
// selection at a time. The flag is taken from the model's answer and not from index, which the
// model may turn down.
void Select(HWND window, ListState* state, int32_t index) {
  RepaintItem(window, state, state->model->Selected());
  state->model->Select(index);
  state->flags = state->model->Selected() >= 0 ? state->flags | kHasSelection : state->flags & ~kHasSelection;
  RepaintItem(window, state, state->model->Selected());
}

// Drops the old selection first, so a click on empty space leaves nothing selected.
void OnLeftButtonDown(HWND window, ListState* state) {
  if ((state->flags & kHasSelection) != 0) {
    SetFocus(window);
    RepaintItem(window, state, state->model->Selected());
    state->model->ClearSelection();
    state->flags &= ~kHasSelection;
  }
  if ((state->flags & kOverItem) != 0 && state->model->Valid(state->hot)) {
    Select(window, state, state->hot);
    SetCursor(g_pressedCursor);
  }
}

// Each move with the button held and an item selected sends LVN_BEGINDRAG; there is no minimum
// distance. The record may live on the stack because SendMessageA returns only after the parent
// has handled it.
void OnMouseMove(HWND window, ListState* state, WPARAM keys, LPARAM position) {
  if ((keys & MK_LBUTTON) == 0 || (state->flags & kHasSelection) == 0) return;
  NMLISTVIEW notify = {};
  notify.hdr.hwndFrom = window;
  notify.hdr.idFrom = static_cast<UINT_PTR>(state->id);
  notify.hdr.code = LVN_BEGINDRAG;
  notify.iItem = state->model->Selected();
  // The casts to short keep the sign for points left of or above the window: a low word of 0xFFFB
  // is -5, not 65531.
  notify.ptAction = {static_cast<short>(LOWORD(position)), static_cast<short>(HIWORD(position))};
  SendMessageA(state->parent, WM_NOTIFY, static_cast<WPARAM>(state->id), reinterpret_cast<LPARAM>(&notify));
}

void OnKeyDown(HWND window, ListState* state, WPARAM key) {
  int32_t target = state->model->KeyTarget(static_cast<uint32_t>(key));
  if (target >= 0) Select(window, state, target);
}

ListScroll ScrollRequest(WORD code) {
  switch (code) {
    case SB_LINEUP: return ListScroll::kLineUp;
    case SB_LINEDOWN: return ListScroll::kLineDown;
    case SB_PAGEUP: return ListScroll::kPageUp;
    case SB_PAGEDOWN: return ListScroll::kPageDown;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: return ListScroll::kThumb;
    default: return ListScroll::kOther;
  }
}

void OnScroll(HWND window, ListState* state, WORD code) {
  // The thumb position is read from the scroll bar because the one in wParam has only 16 bits.
  SCROLLINFO info = {sizeof(info), SIF_TRACKPOS, 0, 0, 0, 0, 0};
  GetScrollInfo(window, SB_VERT, &info);
  int32_t before = state->model->ScrollPosition();
  int32_t after = state->model->ScrollTarget(ScrollRequest(code), info.nTrackPos);
  if (after == before) return;
  // The new position must be in the model before the tool rectangles are rebuilt below, as ToolFor
  // takes them from the model.
  state->model->SetScrollPosition(after);
  SetScrollPos(window, SB_VERT, after, TRUE);
  if (state->tooltip != nullptr) {
    for (int32_t i = 0; i < state->model->Count(); ++i) {
      TOOLINFOA tool = ToolFor(window, state, i, nullptr);
      SendMessageA(state->tooltip, TTM_NEWTOOLRECTA, 0, reinterpret_cast<LPARAM>(&tool));
    }
  }
  // Scrolling down gives a negative distance: from 0 to 90 moves the content by -90, that is, up.
  // Only the uncovered strip is then invalidated and painted.
  ScrollWindowEx(window, 0, before - after, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE | SW_ERASE);
  UpdateWindow(window);
}

void OnDestroy(HWND window, ListState* state) {
  if (state->tooltip != nullptr) DestroyWindow(state->tooltip);
  state->model->Clear([](uintptr_t picture) { DeleteObject(reinterpret_cast<HBITMAP>(picture)); });
  delete state->model;
  // The slot is cleared before the record is freed, so messages after WM_DESTROY, such as
  // WM_NCDESTROY, go to DefWindowProcA and not to freed memory.
  SetWindowState(window, nullptr);
  base::OwnFreeMem(state);
}

LRESULT CALLBACK ListControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) return OnCreate(window, reinterpret_cast<CREATESTRUCTA*>(lParam));
  ListState* state = State(window);
  if (state == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case WM_SIZE:
      state->model->SetClientSize(LOWORD(lParam), HIWORD(lParam));
      Relayout(window, state);
      return 0;
    case WM_PAINT: OnPaint(window, state); return 0;
    case kInsertItem: return OnInsertItem(window, state, reinterpret_cast<const LVITEMA*>(lParam));
    case kAddTooltip:
      return OnAddTooltip(window, state, static_cast<int32_t>(wParam), reinterpret_cast<const char*>(lParam));
    case kDragImage: return OnDragImage(state, static_cast<int32_t>(wParam), reinterpret_cast<POINT*>(lParam));
    case kItemValue: return state->model->Item(static_cast<int32_t>(wParam)).value;
    case LVM_DELETEALLITEMS: return OnDeleteAll(window, state);
    case WM_SETCURSOR:
      // Over the scroll bar or the border DefWindowProcA chooses the cursor.
      if (LOWORD(lParam) != HTCLIENT) break;
      return OnSetCursor(window, state);
    case WM_LBUTTONDOWN: OnLeftButtonDown(window, state); return 0;
    case WM_MOUSEMOVE: OnMouseMove(window, state, wParam, lParam); return 0;
    case WM_KEYDOWN: OnKeyDown(window, state, wParam); return 0;
    case WM_VSCROLL: OnScroll(window, state, LOWORD(wParam)); return 0;
    case WM_DESTROY: OnDestroy(window, state); return 0;
    default: break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

int32_t MeasureLabelHeight() {
  LOGFONTA font = {};
  GetObjectA(GetStockObject(ANSI_VAR_FONT), sizeof(font), &font);
  // The screen's device context serves here, since no control window exists yet when the class is
  // registered.
  HDC dc = GetDC(nullptr);
  int32_t height = ListLabelHeight(font.lfHeight, GetDeviceCaps(dc, LOGPIXELSY));
  ReleaseDC(nullptr, dc);
  return height;
}

}  // namespace

HRESULT WINAPI InitListControl(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    if (!RegisterControlClass(instance, kClassName, ListControlProc, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1))) {
      return E_FAIL;
    }
    g_pointingCursor = LoadCursorA(instance, MAKEINTRESOURCEA(kPointingCursor));
    g_pressedCursor = LoadCursorA(instance, MAKEINTRESOURCEA(kPressedCursor));
    g_arrowCursor = LoadCursorA(nullptr, IDC_ARROW);
    g_labelHeight = MeasureLabelHeight();
    return S_OK;
  }
  // Fails when this copy of the library did not register the class. The cursors need no release,
  // as LoadCursorA returns shared ones.
  if (reason == DLL_PROCESS_DETACH) return UnregisterControlClass(instance, kClassName) ? S_OK : E_FAIL;
  return S_OK;
}

}  // namespace authorlib
