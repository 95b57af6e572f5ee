// The exported calls of ferrow.dll, the authoring program's resource and control library: its settings
// key, the file, folder and colour requests, its string and resource calls, the dialog, list, path and
// text tools, the control wrappers (os* classes and calls) and the message box by string number. Hosts
// (the packager) include this header and link the library's import library; the library includes it so
// that every definition matches its declaration.
//
// Convention: every export uses the standard call convention (WINAPI) and is exported under its plain
// name (ferrow.def; on 32-bit Windows the decorated names are stripped with --kill-at, and the import
// library maps the decorated names the compiler emits for these declarations to the plain ones). The
// os* classes are exported under the C++ names this toolchain gives their members.
//
// Memory: every block the calls return is an OwnMemBlock (base/memblock.h) that the caller frees with
// base::OwnFreeMem; the library and its host share the one C runtime heap (msvcrt.dll), so a block made
// on one side is freed on the other. Handles returned by the resource calls belong to the caller as the
// system's rules say (icons, cursors and menus loaded from resources need not be destroyed; bitmaps,
// palettes and image lists do).
#pragma once
#include <windows.h>

#include <commctrl.h>
#include <cstdint>

#include "authorlib/file_request.h"
#include "authorlib/paths.h"        // GetFileFromPath ... CheckTitleValidity, exported unchanged
#include "authorlib/text_search.h"  // SearchForString, exported unchanged

namespace authorlib {

extern "C" {

// --- Settings key: HKEY_CURRENT_USER\Software\KRN\Brimwald.pro\Version 2.0 under the given root ---
void WINAPI CheckRegPath(HKEY root);
int32_t WINAPI QueryRegEntry(HKEY root, const char* name, void* buffer, uint32_t size);
int32_t WINAPI SetRegEntry(HKEY root, const char* name, uint32_t type, const void* data, uint32_t size);
int32_t WINAPI DeleteRegEntry(HKEY root, const char* name);

// --- Requests ---
// 0 when a file was chosen (path: 260 characters), E_FAIL when cancelled or failed.
HRESULT WINAPI OpenFileRequest(HWND owner, const FileRequestDescriptor* descriptor, const char* defaultName,
                               char* path);
void* WINAPI OpenPathRequest(HWND owner, uint32_t title);       // a 260-byte block with the folder, or null
uint32_t WINAPI OpenColorRequest(HWND owner, uint32_t colour);  // 0xAARRGGBB in and out

// --- Strings of the table ---
HRESULT WINAPI GetString(char* buffer, uint32_t number, uint32_t size);
void WINAPI GetQdkString(uint32_t number, void* qdkData);  // at least 256 bytes
void* WINAPI GetStringAlloc(uint32_t number);
void* WINAPI GetQdkStringAlloc(uint32_t number);

// --- Other resources of the library ---
HICON WINAPI GetIconRes(uint32_t number);
HMENU WINAPI GetMenuRes(uint32_t number);
HBITMAP WINAPI GetBitmapRes(uint32_t number);
HBITMAP WINAPI GetMappedRes(uint32_t number);
HACCEL WINAPI GetAccelRes(uint32_t number);
HCURSOR WINAPI GetCursorRes(uint32_t number);
HIMAGELIST WINAPI GetImageListRes(uint32_t type, const char* name, int32_t width);
HPROPSHEETPAGE WINAPI GetPropSheetRes(PROPSHEETPAGEA* page);
HWND WINAPI GetDialogRes(HWND owner, const char* dialog, DLGPROC procedure, LPARAM parameter);
INT_PTR WINAPI ExecDialogRes(HWND owner, const char* dialog, DLGPROC procedure, LPARAM parameter);
const DLGTEMPLATE* WINAPI GetLockedDialog(const char* dialog);
const void* WINAPI GetBinaryRes(const char* name);
void* WINAPI GetQdkBinaryRes(const char* name);
HBITMAP WINAPI GetDIBRes(const char* name, HPALETTE* palette);

// --- Dialog and list helpers (a control id of 0: the window argument is the control itself) ---
void WINAPI EnableTools(HWND toolbar, BOOL state, const uint16_t* ids);
void WINAPI EnableControls(HWND dialog, BOOL enable, const uint32_t* ids);
int32_t WINAPI InitListBox(HWND dialog, int32_t id, const void* strings, const uint32_t* values);
int32_t WINAPI InitComboBox(HWND dialog, int32_t id, const void* strings);
int32_t WINAPI InitComboBoxEx(HWND dialog, int32_t id, const void* records);
int32_t WINAPI InitFontNamesEx(HWND dialog, int32_t id);
int32_t WINAPI FindFontEntry(HWND control, const char* face, uint32_t charset);
HRESULT WINAPI SelectComboData(HWND dialog, int32_t id, LPARAM value);
HRESULT WINAPI GetComboData(HWND combo, LPARAM value, int32_t* index);
void WINAPI CenterWinScreen(HWND window, HWND reference);
int32_t WINAPI SetButtonType(HWND dialog, int32_t id, uint32_t type, uint32_t check);
void* WINAPI GetTextAlloc(HWND dialog, int32_t id);
void* WINAPI GetTextQdkAlloc(HWND dialog, int32_t id);
int32_t WINAPI GetColorDepth();
int32_t WINAPI DrawBitmap(HDC dc, HBITMAP bitmap, HPALETTE palette, const RECT* rect);
void* WINAPI CreateQdkBitmap(const void* packedBitmap);

// --- Files and paths ---
// (GetFileFromPath, MakePathRelative, IsPathAbsolute, SetFileValidChars, EnsureUniqueFile and
// ProcessPathString are declared in paths.h; CheckTitleChar and CheckTitleValidity there too, and
// SearchForString in text_search.h.)
void* WINAPI GetFileAlloc(const char* name);
void* WINAPI GetFileQdkAlloc(const char* name);
int32_t WINAPI IsDirectoryEmpty(const char* folder, int32_t* empty);
int32_t WINAPI DeleteDirRecurse(const char* folder, BOOL clearReadOnly);
int32_t WINAPI CreateFileDrawer(const char* path);

// --- os calls and the message box by string number ---
HRESULT WINAPI osStringCopy(char* destination, const char* source);
HRESULT WINAPI osStringLen(const char* text, uint32_t* length);
HRESULT WINAPI osMessageBox(HWND owner, const char* text, const char* caption, uint32_t type, int32_t* button);
HRESULT WINAPI osAllocMem(uint32_t size, void** pointer);
HRESULT WINAPI osFreeMem(void** pointer);
HRESULT WINAPI osGetIconRes(uint32_t number, HICON* icon);
HRESULT WINAPI osFreeIconRes(HICON* icon);
int32_t WINAPI osMemCopy(void* destination, const void* source, uint32_t count);
HRESULT WINAPI DisplayMessage(HWND owner, uint32_t type, uint32_t caption, uint32_t text, int32_t* button);

// --- Controls ---
// The sixteen user colours (0x00BBGGRR) of every colour control; the array stays the caller's.
void WINAPI InitUserColors(COLORREF* colours);

}  // extern "C"

}  // namespace authorlib

// The control wrappers. Each holds one handle and has no virtual operations. osCheckBox, osRadioButton,
// osEditField and osPushButton share osGuiControl's one-field layout without deriving from it: the
// library exports no constructor or destructor of theirs (deriving from osGuiControl would need its
// object constructor, which is not exported), so they derive from the inline osControlHandle; their
// calls are exported.
class osGuiControl {
 public:
  explicit WINAPI osGuiControl(HWND window);
  WINAPI ~osGuiControl();
  HRESULT WINAPI Enable(BOOL flag);

 private:
  HWND window_;
};

// The one field of the wrappers without exported constructors.
class osControlHandle {
 public:
  explicit osControlHandle(HWND window) : window_(window) {}

 protected:
  HWND window_;
};

class osCheckBox : public osControlHandle {
 public:
  using osControlHandle::osControlHandle;
  // States: 1 unchecked, 2 checked, 3 indeterminate.
  HRESULT WINAPI GetState(int32_t* state);
  HRESULT WINAPI SetState(int32_t state);
};

class osRadioButton : public osControlHandle {
 public:
  using osControlHandle::osControlHandle;
  HRESULT WINAPI GetState(int32_t* state);
  HRESULT WINAPI SetState(int32_t state);
};

class osEditField : public osControlHandle {
 public:
  using osControlHandle::osControlHandle;
  HRESULT WINAPI GetText(char* buffer, int32_t size);
  HRESULT WINAPI SetText(const char* text);
  HRESULT WINAPI GetTextLength(int32_t* length);
  HRESULT WINAPI SetLimit(int32_t limit);
};

class osPushButton : public osControlHandle {
 public:
  using osControlHandle::osControlHandle;
  HRESULT WINAPI SetImage(HBITMAP bitmap);
  HRESULT WINAPI RemoveImage();
};

class osImageList {
 public:
  explicit WINAPI osImageList(HIMAGELIST list);
  WINAPI ~osImageList();
  HRESULT WINAPI InsertIcon(HICON icon, int32_t index, int32_t* position);

 private:
  HIMAGELIST list_;
};
