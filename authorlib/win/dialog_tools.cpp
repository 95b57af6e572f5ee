// Helpers around dialogs: enabling tool bar buttons and controls, filling list and combo boxes (from
// string lists, combo records and the installed TrueType fonts), finding and selecting entries by item
// data, centring, button types, control texts in new blocks, the screen's colour depth, drawing a
// bitmap, and bitmap files made from packed bitmaps.
#include <windows.h>

#include <commctrl.h>
#include <cstdio>
#include <cstring>

#include "authorlib/dib.h"
#include "authorlib/string_lists.h"
#include "authorlib/win/ferrow.h"
#include "authorlib/win/module.h"
#include "base/byte_order.h"
#include "base/memblock.h"

namespace authorlib {

namespace {

// Longest class name read to tell list boxes from combo boxes, and the buffers of the font helpers.
constexpr int kClassNameSize = 33;
constexpr size_t kFontEntrySize = 256;
constexpr size_t kFontCompareSize = 4096;
// TrueType fonts in the font enumeration's type bits.
constexpr DWORD kTrueTypeFont = TRUETYPE_FONTTYPE;

HWND Control(HWND dialog, int32_t id) { return id == 0 ? dialog : GetDlgItem(dialog, id); }

// The messages of a list box or a combo box for one job.
struct ListMessages {
  UINT add, setData, count, getText, getData;
};
constexpr ListMessages kListBox = {LB_ADDSTRING, LB_SETITEMDATA, LB_GETCOUNT, LB_GETTEXT, LB_GETITEMDATA};
constexpr ListMessages kComboBox = {CB_ADDSTRING, CB_SETITEMDATA, CB_GETCOUNT, CB_GETLBTEXT, CB_GETITEMDATA};

// By the window's class name, compared without case; null for another class.
const ListMessages* MessagesFor(HWND control) {
  char name[kClassNameSize] = "";
  if (control == nullptr || GetClassNameA(control, name, sizeof(name)) == 0) return nullptr;
  if (lstrcmpiA(name, "LISTBOX") == 0) return &kListBox;
  if (lstrcmpiA(name, "COMBOBOX") == 0) return &kComboBox;
  return nullptr;
}

struct FontFill {
  HWND control;
  const ListMessages* messages;
  int32_t added;
};

int CALLBACK AddFontFamily(const LOGFONTA* font, const TEXTMETRICA*, DWORD type, LPARAM user) {
  if ((type & kTrueTypeFont) == 0) return 1;
  auto* fill = reinterpret_cast<FontFill*>(user);
  const auto* full = reinterpret_cast<const ENUMLOGFONTEXA*>(font);
  char entry[kFontEntrySize];
  std::snprintf(entry, sizeof(entry), "%s (%s)", font->lfFaceName, reinterpret_cast<const char*>(full->elfScript));
  LRESULT index = SendMessageA(fill->control, fill->messages->add, 0, reinterpret_cast<LPARAM>(entry));
  if (index >= 0) {
    SendMessageA(fill->control, fill->messages->setData, index, font->lfCharSet);
    ++fill->added;
  }
  return 1;
}

// The entry's text begins with the face name (each character compared with bit 0x20 set on both sides)
// and goes on with a blank and an opening parenthesis.
bool FaceMatches(const char* entry, const char* face) {
  size_t i = 0;
  for (; face[i] != '\0'; ++i) {
    if ((entry[i] | 0x20) != (face[i] | 0x20)) return false;
  }
  return entry[i] == ' ' && entry[i + 1] == '(';
}

// The entry count of a combo box; CB_ERR when there is no such window (a message to no window
// answers 0, which would read as an empty combo).
int32_t ComboCount(HWND combo) {
  if (combo == nullptr || !IsWindow(combo)) return CB_ERR;
  return static_cast<int32_t>(SendMessageA(combo, CB_GETCOUNT, 0, 0));
}

// A new block holding the control's text with its zero behind `prefix` bytes (the QdkData count's
// room); null for an empty text or no memory. `copied`: the characters read.
void* TextBlock(HWND control, uint32_t prefix, int* copied) {
  int length = GetWindowTextLengthA(control);
  if (length <= 0) return nullptr;
  auto* block = static_cast<char*>(base::OwnAllocMem(static_cast<uint32_t>(length) + 1 + prefix));
  if (block == nullptr) return nullptr;
  block[prefix] = '\0';
  *copied = GetWindowTextA(control, block + prefix, length + 1);
  return block;
}

}  // namespace

extern "C" {

void WINAPI EnableTools(HWND toolbar, BOOL state, const uint16_t* ids) {
  if (toolbar == nullptr || ids == nullptr) return;
  for (; *ids != 0; ++ids) SendMessageA(toolbar, TB_ENABLEBUTTON, *ids, state);
}

void WINAPI EnableControls(HWND dialog, BOOL enable, const uint32_t* ids) {
  if (ids == nullptr) return;
  for (; *ids != 0; ++ids) EnableWindow(GetDlgItem(dialog, static_cast<int>(*ids)), enable);
}

int32_t WINAPI InitListBox(HWND dialog, int32_t id, const void* strings, const uint32_t* values) {
  HWND list = Control(dialog, id);
  const uint32_t* value = values;
  return static_cast<int32_t>(ForEachQdkListString(strings, [&](const char* text) {
    LRESULT index = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (value != nullptr) SendMessageA(list, LB_SETITEMDATA, index, *value++);
  }));
}

int32_t WINAPI InitComboBox(HWND dialog, int32_t id, const void* strings) {
  HWND combo = Control(dialog, id);
  return static_cast<int32_t>(ForEachQdkListString(
      strings, [&](const char* text) { SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)); }));
}

int32_t WINAPI InitComboBoxEx(HWND dialog, int32_t id, const void* records) {
  if (records == nullptr) return 0;
  HWND combo = Control(dialog, id);
  const auto* bytes = static_cast<const uint8_t*>(records);
  return static_cast<int32_t>(ForEachComboRecord(bytes + 4, base::LoadLe32(bytes), [&](const char* text, int16_t v) {
    LRESULT index = SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (index == CB_ERR || index == CB_ERRSPACE) return false;
    return SendMessageA(combo, CB_SETITEMDATA, index, static_cast<LPARAM>(v)) != CB_ERR;
  }));
}

int32_t WINAPI InitFontNamesEx(HWND dialog, int32_t id) {
  HWND control = Control(dialog, id);
  FontFill fill = {control, MessagesFor(control), 0};
  if (fill.messages == nullptr) return 0;
  HDC dc = GetDC(dialog);
  LOGFONTA all = {};
  all.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExA(dc, &all, reinterpret_cast<FONTENUMPROCA>(AddFontFamily), reinterpret_cast<LPARAM>(&fill), 0);
  ReleaseDC(dialog, dc);
  return fill.added;
}

int32_t WINAPI FindFontEntry(HWND control, const char* face, uint32_t charset) {
  const ListMessages* messages = MessagesFor(control);
  if (messages == nullptr || face == nullptr) return -1;
  auto count = static_cast<int32_t>(SendMessageA(control, messages->count, 0, 0));
  if (count <= 0) return -1;
  char entry[kFontCompareSize];
  for (int32_t i = count; i-- > 0;) {
    if (static_cast<uint32_t>(SendMessageA(control, messages->getData, i, 0)) != charset) continue;
    LRESULT length = SendMessageA(control, messages == &kListBox ? LB_GETTEXTLEN : CB_GETLBTEXTLEN, i, 0);
    if (length < 0 || length >= static_cast<LRESULT>(sizeof(entry))) continue;
    entry[0] = '\0';
    SendMessageA(control, messages->getText, i, reinterpret_cast<LPARAM>(entry));
    if (FaceMatches(entry, face)) return i;
  }
  return -1;
}

HRESULT WINAPI SelectComboData(HWND dialog, int32_t id, LPARAM value) {
  HWND combo = GetDlgItem(dialog, id);
  int32_t count = ComboCount(combo);
  if (count == CB_ERR) return E_FAIL;
  for (int32_t i = 0; i < count; ++i) {
    if (SendMessageA(combo, CB_GETITEMDATA, i, 0) != value) continue;
    SendMessageA(combo, CB_SETCURSEL, i, 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), 0);
    break;
  }
  return S_OK;
}

HRESULT WINAPI GetComboData(HWND combo, LPARAM value, int32_t* index) {
  if (index != nullptr) *index = 0;
  int32_t count = ComboCount(combo);
  if (count == CB_ERR) return E_FAIL;
  for (int32_t i = 0; i < count; ++i) {
    if (SendMessageA(combo, CB_GETITEMDATA, i, 0) == value) {
      if (index != nullptr) *index = i;
      break;
    }
  }
  return S_OK;
}

void WINAPI CenterWinScreen(HWND window, HWND reference) {
  RECT own, ref;
  if (!GetWindowRect(window, &own) || !GetWindowRect(reference, &ref)) return;
  LONG width = own.right - own.left;
  LONG height = own.bottom - own.top;
  LONG refWidth = ref.right - ref.left;
  LONG refHeight = ref.bottom - ref.top;
  if (width > refWidth || height > refHeight) return;
  SetWindowPos(window, nullptr, (refWidth - width) / 2, (refHeight - height) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
}

int32_t WINAPI SetButtonType(HWND dialog, int32_t id, uint32_t type, uint32_t check) {
  HWND button = Control(dialog, id);
  if (button == nullptr) return 0;
  LONG_PTR style = GetWindowLongPtrA(button, GWL_STYLE);
  if (style == 0) return 0;
  SetWindowLongPtrA(button, GWL_STYLE, (style & ~LONG_PTR{7}) | (type & 7));
  SendMessageA(button, BM_SETCHECK, check, 0);
  return 1;
}

void* WINAPI GetTextAlloc(HWND dialog, int32_t id) {
  int copied = 0;
  return TextBlock(Control(dialog, id), 0, &copied);
}

void* WINAPI GetTextQdkAlloc(HWND dialog, int32_t id) {
  int copied = 0;
  auto* block = static_cast<uint8_t*>(TextBlock(Control(dialog, id), 4, &copied));
  if (block != nullptr) base::StoreLe32(block, static_cast<uint32_t>(copied) + 1);
  return block;
}

int32_t WINAPI GetColorDepth() {
  HDC memory = CreateCompatibleDC(nullptr);
  if (memory == nullptr) return 0;
  int bits = GetDeviceCaps(memory, BITSPIXEL) * GetDeviceCaps(memory, PLANES);
  DeleteDC(memory);
  return bits;
}

int32_t WINAPI DrawBitmap(HDC dc, HBITMAP bitmap, HPALETTE palette, const RECT* rect) {
  if (dc == nullptr || bitmap == nullptr || rect == nullptr) return 0;
  HDC memory = CreateCompatibleDC(dc);
  if (memory == nullptr) return 0;
  HPALETTE oldPalette = nullptr;
  HPALETTE oldMemoryPalette = nullptr;
  if (palette != nullptr) {
    oldPalette = SelectPalette(dc, palette, FALSE);
    RealizePalette(dc);
    oldMemoryPalette = SelectPalette(memory, palette, FALSE);
  }
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(dc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  if (oldMemoryPalette != nullptr) SelectPalette(memory, oldMemoryPalette, FALSE);
  if (oldPalette != nullptr) SelectPalette(dc, oldPalette, FALSE);
  DeleteDC(memory);
  return 0;
}

void* WINAPI CreateQdkBitmap(const void* packedBitmap) {
  return BuildBitmapFile(static_cast<const uint8_t*>(packedBitmap));
}

}  // extern "C"

}  // namespace authorlib
