// The control wrappers (osGuiControl and its kin, osImageList), the os-prefixed memory, string, icon
// and message-box calls, and DisplayMessage, the message box whose caption and text come from the
// library's string table.
#include <windows.h>

#include <commctrl.h>
#include <cstring>

#include "authorlib/win/ferrow.h"
#include "authorlib/win/module.h"
#include "base/memblock.h"
#include "base/status.h"

namespace {

// The texts of DisplayMessage: each at most 1024 bytes.
constexpr uint32_t kMessageTextSize = 1024;

// The wrappers' check states 1 unchecked, 2 checked, 3 indeterminate against the system's 0, 1, 2.
HRESULT ReadCheck(HWND button, int32_t* state) {
  if (state == nullptr) return E_INVALIDARG;
  // The system's 0 to 2 become 1 to 3, so indeterminate (2) reads as 3; any other answer reads as
  // 0, a state WriteCheck ignores.
  LRESULT check = SendMessageA(button, BM_GETCHECK, 0, 0);
  *state = check >= BST_UNCHECKED && check <= BST_INDETERMINATE ? static_cast<int32_t>(check) + 1 : 0;
  return S_OK;
}

HRESULT WriteCheck(HWND button, int32_t state) {
  // A state outside 1 to 3 leaves the button as it is and still gives S_OK; 2 is sent as 1,
  // BST_CHECKED.
  if (state >= 1 && state <= 3) SendMessageA(button, BM_SETCHECK, static_cast<WPARAM>(state - 1), 0);
  return S_OK;
}

// The system's last error as a result that never reads as success.
HRESULT LastErrorResult(DWORD fallback) {
  // 0 would equal S_OK, so a failure that left no error code gets the caller's fallback.
  DWORD error = GetLastError();
  return static_cast<HRESULT>(error != 0 ? error : fallback);
}

}  // namespace

WINAPI osGuiControl::osGuiControl(HWND window) : window_(window) {}
// The window is only borrowed: the control outlives its wrapper.
WINAPI osGuiControl::~osGuiControl() {}
HRESULT WINAPI osGuiControl::Enable(BOOL flag) {
  // EnableWindow tells whether the window was disabled before, not whether the call worked, so its
  // result is dropped.
  EnableWindow(window_, flag);
  return S_OK;
}

HRESULT WINAPI osCheckBox::GetState(int32_t* state) { return ReadCheck(window_, state); }
HRESULT WINAPI osCheckBox::SetState(int32_t state) { return WriteCheck(window_, state); }
HRESULT WINAPI osRadioButton::GetState(int32_t* state) { return ReadCheck(window_, state); }
HRESULT WINAPI osRadioButton::SetState(int32_t state) { return WriteCheck(window_, state); }

HRESULT WINAPI osEditField::GetText(char* buffer, int32_t size) {
  if (buffer == nullptr) return E_INVALIDARG;
  // The size counts the terminating zero: 10 yields at most 9 characters, and longer text is cut.
  SendMessageA(window_, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer));
  return S_OK;
}

HRESULT WINAPI osEditField::SetText(const char* text) {
  if (text == nullptr) return E_INVALIDARG;
  SendMessageA(window_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  return S_OK;
}

HRESULT WINAPI osEditField::GetTextLength(int32_t* length) {
  // The length leaves out the terminating zero, so GetText needs a size of at least one more for
  // the whole text.
  if (length == nullptr) return E_INVALIDARG;
  *length = static_cast<int32_t>(SendMessageA(window_, WM_GETTEXTLENGTH, 0, 0));
  return S_OK;
}

HRESULT WINAPI osEditField::SetLimit(int32_t limit) {
  // The limit binds what the user types, not text set through SetText.
  SendMessageA(window_, EM_LIMITTEXT, static_cast<WPARAM>(limit), 0);
  return S_OK;
}

// RemoveImage deletes the bitmap the button holds, so one given here must not be shared with
// another button.
HRESULT WINAPI osPushButton::SetImage(HBITMAP bitmap) {
  SendMessageA(window_, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
  return S_OK;
}

HRESULT WINAPI osPushButton::RemoveImage() {
  // The handle must be read before the image is cleared; the bitmap is deleted once the button has
  // let go of it.
  auto old = reinterpret_cast<HBITMAP>(SendMessageA(window_, BM_GETIMAGE, IMAGE_BITMAP, 0));
  SendMessageA(window_, BM_SETIMAGE, IMAGE_BITMAP, 0);
  if (old != nullptr) DeleteObject(old);
  return S_OK;
}

WINAPI osImageList::osImageList(HIMAGELIST list) : list_(list) {}
WINAPI osImageList::~osImageList() {}
// An index of -1 appends. The list keeps a copy, so the icon stays the caller's; a failed
// insertion shows as position -1 with S_OK.
HRESULT WINAPI osImageList::InsertIcon(HICON icon, int32_t index, int32_t* position) {
  if (position == nullptr) return E_INVALIDARG;
  *position = ImageList_ReplaceIcon(list_, index, icon);
  return S_OK;
}

namespace authorlib {

extern "C" {

HRESULT WINAPI osStringCopy(char* destination, const char* source) {
  lstrcpyA(destination, source);
  return S_OK;
}

HRESULT WINAPI osStringLen(const char* text, uint32_t* length) {
  if (length != nullptr) *length = static_cast<uint32_t>(lstrlenA(text));
  return S_OK;
}

HRESULT WINAPI osMessageBox(HWND owner, const char* text, const char* caption, uint32_t type, int32_t* button) {
  // Cleared first, so a failed box leaves 0, which is no button's id.
  if (button != nullptr) *button = 0;
  int pressed = MessageBoxA(owner, text, caption, type);
  // 0 is the system's failure; no button has an id below 1 (some systems answer -1 for a box that
  // could not be made).
  if (pressed <= 0) return LastErrorResult(ERROR_INVALID_PARAMETER);
  if (button != nullptr) *button = pressed;
  return S_OK;
}

HRESULT WINAPI osAllocMem(uint32_t size, void** pointer) {
  if (pointer == nullptr) return E_INVALIDARG;
  *pointer = nullptr;
  // OwnAllocMem refuses sizes whose block would not fit 32 bits (size + header, rounded up).
  void* block = base::OwnAllocMem(size);
  if (block == nullptr) return static_cast<HRESULT>(base::kErrorNotEnoughMemory);
  // Only the requested bytes are cleared, not the rounding behind them. A size of 0 still gives a
  // block, which has to be freed.
  std::memset(block, 0, size);
  *pointer = block;
  return S_OK;
}

HRESULT WINAPI osFreeMem(void** pointer) {
  if (pointer == nullptr) return E_INVALIDARG;
  // The pointer must come from osAllocMem: OwnFreeMem steps back over the block's 16-byte header.
  // Null is skipped, so a second call on the cleared variable does nothing.
  base::OwnFreeMem(*pointer);
  *pointer = nullptr;
  return S_OK;
}

HRESULT WINAPI osGetIconRes(uint32_t number, HICON* icon) {
  if (icon == nullptr) return S_OK;
  *icon = LoadIconA(LibraryInstance(), MAKEINTRESOURCEA(number));
  return *icon != nullptr ? S_OK : LastErrorResult(ERROR_RESOURCE_NAME_NOT_FOUND);
}

HRESULT WINAPI osFreeIconRes(HICON* icon) {
  if (icon != nullptr && *icon != nullptr) {
    DestroyIcon(*icon);
    *icon = nullptr;
  }
  return S_OK;
}

int32_t WINAPI osMemCopy(void* destination, const void* source, uint32_t count) {
  // The result is 1 or 0, not an HRESULT; 0 means nothing was copied. The two ranges must not
  // overlap.
  if (destination == nullptr || source == nullptr || count == 0) return 0;
  std::memcpy(destination, source, count);
  return 1;
}

HRESULT WINAPI DisplayMessage(HWND owner, uint32_t type, uint32_t caption, uint32_t text, int32_t* button) {
  char captionText[kMessageTextSize];
  char messageText[kMessageTextSize];
  GetString(captionText, caption, sizeof(captionText));
  GetString(messageText, text, sizeof(messageText));
  // osMessageBox takes the text before the caption, the reverse of the parameters here.
  return osMessageBox(owner, messageText, captionText, type, button);
}

}  // extern "C"

}  // namespace authorlib
