// xColorControl: a drop-down list of named colours with swatches, the free colour through the system's
// colour dialog, and the sixteen user colours. The outer window holds an owner-drawn combo box and
// answers the private messages WM_USER+1 to +6; the rules of the entries are in control_rules.h.
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>

#include "authorlib/control_rules.h"
#include "authorlib/string_lists.h"
#include "authorlib/win/ferrow.h"
#include "authorlib/win/module.h"
#include "base/memblock.h"

namespace authorlib {

namespace {

constexpr char kClassName[] = "xColorControl";
constexpr int kComboId = 9800;
// CBS_HASSTRINGS makes the combo keep its own copy of each text, so drawing can read it back with
// CB_GETLBTEXT although the items are owner-drawn.
constexpr DWORD kComboStyle =
    WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS;  // 0x50200213
// RCDATA tables of the entry texts: with style bit 0 ("automatisch" first) and without ("keine Farbe").
constexpr uint32_t kAutomaticTexts = 20095;
constexpr uint32_t kNoColourTexts = 20096;
// The module-wide buffer for an entry's text while drawing.
constexpr size_t kEntryTextSize = 32;
// The free colour's dialog: initial colour, fully opened, help button.
constexpr DWORD kColourDialogFlags = CC_RGBINIT | CC_FULLOPEN | CC_SHOWHELP;

// One block per control window, made in OnCreate and freed in OnDestroy. Its colours hold red in
// the high byte while GDI's COLORREF holds it in the low one, so values crossing over go through
// SwapRedBlue.
struct ColourState {
  HWND combo;
  uint32_t freeColour;       // 0x00RRGGBB (the whole value of WM_USER+1 when no entry matched)
  uint32_t automaticColour;  // 0x00RRGGBB
  // Indexed by the combo's item index, so the order of the entry texts must match the order of
  // this table. It is not freed with the state.
  const uint32_t* table;
  bool automatic;  // style bit 0
};

// Shared by all colour controls of the module; OnSelectionChange sets the fields it relies on
// again before each use.
CHOOSECOLORA g_freeColourDialog = {};
char g_entryText[kEntryTextSize];

ColourState* State(HWND window) { return WindowState<ColourState>(window); }

// Fills the combo from the text table that belongs to the style. If the resource is not found, the
// combo stays empty.
void AddEntryTexts(HWND combo, bool automatic) {
  HRSRC found = FindResourceA(LibraryInstance(), MAKEINTRESOURCEA(automatic ? kAutomaticTexts : kNoColourTexts),
                              MAKEINTRESOURCEA(10));
  const void* bytes = found == nullptr ? nullptr : LockResource(LoadResource(LibraryInstance(), found));
  if (bytes == nullptr) return;
  bool ended = false;
  ForEachListString(static_cast<const uint8_t*>(bytes), SizeofResource(LibraryInstance(), found),
                    [&](const char* text) {
                      // The walker's callback cannot stop the walk, so a flag ends the list at the
                      // first empty string: "A", "B", "", "C" adds two entries.
                      if (text[0] == '\0') ended = true;
                      if (!ended) SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
                    });
}

// Returning -1 from WM_CREATE makes the creation of the window fail, so each failure path must
// leave neither a block nor a state pointer behind.
LRESULT OnCreate(HWND window, const CREATESTRUCTA* create) {
  auto* state = static_cast<ColourState*>(base::OwnAllocMem(sizeof(ColourState)));
  if (state == nullptr) return -1;
  state->automatic = (create->style & 1) != 0;
  state->table = ColourEntryTable(state->automatic);
  state->freeColour = 0;
  state->automaticColour = SwapRedBlue(GetSysColor(COLOR_WINDOWTEXT));
  state->combo = nullptr;
  SetWindowState(window, state);  // the combo asks for its item height while it is created
  // The style bit 0 read above may pass through here unmasked, because CBS_DROPDOWNLIST (3)
  // already contains it.
  state->combo = CreateWindowExA(0, "ComboBox", "", static_cast<DWORD>(create->style) | kComboStyle, 0, 0, create->cx,
                                 create->cy, window, reinterpret_cast<HMENU>(kComboId), LibraryInstance(), nullptr);
  if (state->combo == nullptr) {
    // The pointer is cleared before the block is freed, so that messages still to come find no
    // state and go to DefWindowProcA.
    SetWindowState(window, nullptr);
    base::OwnFreeMem(state);
    return -1;
  }
  // For a drop-down list the given height includes the opened list, so the closed size is measured
  // and the outer window fitted to it with 4 pixels to spare: a combo of 120 x 21 gives 124 x 25.
  RECT combo;
  GetWindowRect(state->combo, &combo);
  SetWindowPos(window, nullptr, 0, 0, combo.right - combo.left + 4, combo.bottom - combo.top + 4,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  AddEntryTexts(state->combo, state->automatic);
  SendMessageA(state->combo, CB_SETCURSEL, 0, 0);
  return 0;
}

// Eight points at the screen's resolution plus 5 pixels, in whole numbers: at 96 dpi 768 / 72
// gives 10, so an item is 15 high.
void OnMeasureItem(MEASUREITEMSTRUCT* measure) {
  HDC dc = GetDC(nullptr);
  measure->itemHeight = static_cast<UINT>(GetDeviceCaps(dc, LOGPIXELSY) * 8 / 72 + 5);
  ReleaseDC(nullptr, dc);
}

// The swatch is nearly square and follows the item height: an item 15 high at the origin gets a
// frame from (2, 2) to (13, 11), and its text begins at x = 21.
void DrawSwatch(const ColourState& state, const DRAWITEMSTRUCT& item, bool disabled, int32_t entry, int height) {
  RECT swatch = {item.rcItem.left + 2, item.rcItem.top + 2, height - 2, item.rcItem.bottom - 4};
  bool none = static_cast<int32_t>(state.table[entry]) == kEntryNone;
  if (disabled) {  // a disabled colour entry gets neither fill nor frame; "no colour" a grey frame
    if (none) FrameRect(item.hDC, &swatch, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    return;
  }
  if (!none) {
    COLORREF colour = SwatchColour(state.table, entry, state.freeColour, state.automaticColour, UserColours());
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(item.hDC, &swatch, brush);
    DeleteObject(brush);
  }
  FrameRect(item.hDC, &swatch, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

LRESULT OnDrawItem(HWND window, const DRAWITEMSTRUCT* item) {
  ColourState* state = State(window);
  bool disabled = (item->itemState & ODS_DISABLED) != 0;
  bool selected = (item->itemState & ODS_SELECTED) != 0;
  COLORREF text = GetSysColor(disabled ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT);
  COLORREF back = GetSysColor(disabled ? COLOR_BTNFACE : selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
  HBRUSH background = CreateSolidBrush(back);
  FillRect(item->hDC, &item->rcItem, background);
  DeleteObject(background);
  // An item number of -1, sent when there is no item to draw, becomes negative here and leaves
  // only the background painted.
  auto entry = static_cast<int32_t>(item->itemID);
  LRESULT length = SendMessageA(item->hwndItem, CB_GETLBTEXTLEN, item->itemID, 0);
  // A text of 32 or more characters is refused because its closing zero would not fit into
  // g_entryText.
  if (entry < 0 || entry >= kColourEntries || length == CB_ERR || length >= static_cast<LRESULT>(kEntryTextSize)) {
    return 1;
  }
  SendMessageA(item->hwndItem, CB_GETLBTEXT, item->itemID, reinterpret_cast<LPARAM>(g_entryText));
  int height = static_cast<int>(item->rcItem.bottom - item->rcItem.top);
  if (length == 1) {  // the separator: a line across the middle
    HPEN pen = CreatePen(PS_SOLID, 1, text);
    HGDIOBJ old = SelectObject(item->hDC, pen);
    int middle = (item->rcItem.top + item->rcItem.bottom) / 2;
    MoveToEx(item->hDC, item->rcItem.left, middle, nullptr);
    LineTo(item->hDC, item->rcItem.right, middle);
    // The old pen goes back first, since a pen must not be deleted while it is selected into a
    // device context.
    SelectObject(item->hDC, old);
    DeleteObject(pen);
  } else {
    DrawSwatch(*state, *item, disabled, entry, height);
    SetTextColor(item->hDC, text);
    SetBkColor(item->hDC, back);
    TextOutA(item->hDC, height - 2 + 8, item->rcItem.top, g_entryText, static_cast<int>(length));
  }
  if ((item->itemState & ODS_FOCUS) != 0) DrawFocusRect(item->hDC, &item->rcItem);
  return 1;
}

// Entry 1 is the free colour and opens the dialog; any other choice is reported to the parent at
// once. Cancelling the dialog keeps freeColour and sends no notification.
void OnSelectionChange(HWND window, ColourState* state) {
  if (SendMessageA(state->combo, CB_GETCURSEL, 0, 0) != 1) {
    NotifyParent(window, 1);
    return;
  }
  g_freeColourDialog.lStructSize = sizeof(CHOOSECOLORA);
  g_freeColourDialog.hwndOwner = window;
  g_freeColourDialog.rgbResult = SwapRedBlue(state->freeColour);
  g_freeColourDialog.lpCustColors = CustomColours();
  g_freeColourDialog.Flags = kColourDialogFlags;
  if (!ChooseColorA(&g_freeColourDialog)) return;
  state->freeColour = SwapRedBlue(g_freeColourDialog.rgbResult);
  NotifyParent(window, 1);
}

LRESULT OnCommand(HWND window, WPARAM wParam, LPARAM lParam) {
  ColourState* state = State(window);
  // Only the combo's own notifications count; they reach the parent as 1 (changed), 2 (focus
  // gained) and 3 (focus lost).
  if (reinterpret_cast<HWND>(lParam) != state->combo) return 0;
  switch (HIWORD(wParam)) {
    case CBN_SELCHANGE: OnSelectionChange(window, state); break;
    case CBN_SETFOCUS: NotifyParent(window, 2); break;
    case CBN_KILLFOCUS: NotifyParent(window, 3); break;
    default: break;
  }
  return 0;
}

// A colour missing from the table becomes the free colour and selects entry 1. CB_SETCURSEL raises
// no CBN_SELCHANGE, so the parent is not notified.
LRESULT OnSelectColour(ColourState* state, uint32_t colour) {
  int32_t entry = FindColourEntry(state->table, colour);
  if (entry < 0) {
    state->freeColour = colour;
    entry = 1;
  }
  return SendMessageA(state->combo, CB_SETCURSEL, static_cast<WPARAM>(entry), 0);
}

// Without a selection CB_GETCURSEL gives -1, which is passed on as the entry. The caller's
// variable changes only when the report says a colour was written.
LRESULT OnReadColour(ColourState* state, uint32_t* colour) {
  auto selected = static_cast<int32_t>(SendMessageA(state->combo, CB_GETCURSEL, 0, 0));
  ColourReport report = ReportColourEntry(state->table, selected, state->automatic, state->freeColour, UserColours());
  if (report.written && colour != nullptr) *colour = report.colour;
  return report.result;
}

// The combo goes first, while the state that OnCommand needs for its last notifications still
// exists; the pointer is cleared before the block is freed.
void OnDestroy(HWND window, ColourState* state) {
  DestroyWindow(state->combo);
  SetWindowState(window, nullptr);
  base::OwnFreeMem(state);
}

LRESULT CALLBACK ColourControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) return OnCreate(window, reinterpret_cast<CREATESTRUCTA*>(lParam));
  ColourState* state = State(window);
  // Covers messages before OnCreate has stored the state and after OnDestroy has cleared it.
  if (state == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case WM_MEASUREITEM: OnMeasureItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)); return 1;
    case WM_DRAWITEM: return OnDrawItem(window, reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
    case WM_COMMAND: return OnCommand(window, wParam, lParam);
    case WM_USER + 1: return OnSelectColour(state, static_cast<uint32_t>(wParam));
    case WM_USER + 2: return OnReadColour(state, reinterpret_cast<uint32_t*>(lParam));
    case WM_USER + 3: return SendMessageA(state->combo, CB_SETCURSEL, 0, 0);
    case WM_USER + 4: return reinterpret_cast<LRESULT>(state->combo);
    // Clears the selection; CB_SETCURSEL answers CB_ERR for -1 even though it succeeds.
    case WM_USER + 5: return SendMessageA(state->combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    // The top byte is dropped; the value replaces the window text colour taken at creation.
    case WM_USER + 6: state->automaticColour = static_cast<uint32_t>(lParam) & 0xFFFFFF; return 0;
    // These three go to the combo and then also to DefWindowProcA, unlike the focus messages
    // below, which end here.
    case WM_SETFONT:
    case WM_SETTEXT:
    case WM_SHOWWINDOW: SendMessageA(state->combo, message, wParam, lParam); break;
    case WM_SETFOCUS: SetFocus(state->combo); return 0;
    case WM_KILLFOCUS: SendMessageA(state->combo, message, wParam, lParam); return 0;
    case WM_ENABLE:
      EnableWindow(state->combo, static_cast<BOOL>(wParam));
      // Both enabling and disabling put the selection back to entry 0, so a host that wants
      // another colour must select it afterwards.
      SendMessageA(state->combo, CB_SETCURSEL, 0, 0);
      return 0;
    case WM_DESTROY: OnDestroy(window, state); return 0;
    default: break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

// Must run with DLL_PROCESS_ATTACH before a window of this class can be created, and with
// DLL_PROCESS_DETACH to remove the class; other reasons just succeed.
BOOL WINAPI InitColorControl(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    InitCommonControls();
    return RegisterControlClass(instance, kClassName, ColourControlProc, nullptr) ? TRUE : FALSE;
  }
  if (reason == DLL_PROCESS_DETACH) return UnregisterControlClass(instance, kClassName) ? TRUE : FALSE;
  return TRUE;
}

}  // namespace authorlib
