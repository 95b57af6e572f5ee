// The library's string and resource calls: texts of the string table by number (plain, QdkData and
// new-block forms), icons, menus, bitmaps, accelerators, cursors, image lists, property pages, dialogs,
// RCDATA tables, and screen bitmaps made from the bitmap resources (RLE8 decoded here, dib.h).
#include <windows.h>

#include <commctrl.h>
#include <cstring>
#include <new>
#include <vector>

#include "authorlib/dib.h"
#include "authorlib/win/ferrow.h"
#include "authorlib/win/module.h"
#include "base/byte_order.h"
#include "base/memblock.h"

namespace authorlib {

namespace {

// Text bytes of the QdkData string forms behind their 32-bit count.
constexpr uint32_t kQdkStringText = 252;

LPCSTR Id(uint32_t number) { return MAKEINTRESOURCEA(number); }

// The bytes of a resource of the library, or null.
const uint8_t* ResourceBytes(const char* name, const char* type, DWORD* size) {
  HRSRC found = FindResourceA(LibraryInstance(), name, type);
  if (found == nullptr) return nullptr;
  HGLOBAL loaded = LoadResource(LibraryInstance(), found);
  *size = SizeofResource(LibraryInstance(), found);
  return loaded == nullptr ? nullptr : static_cast<const uint8_t*>(LockResource(loaded));
}

// The logical palette of a bitmap of 8 bits or fewer (version 0x300, one entry per colour-table entry,
// flags 0), and its entry count; null above 8 bits.
HPALETTE CreateDIBPalette(const DibLayout& layout, uint32_t* count) {
  if (layout.header.bitCount > 8) return nullptr;
  *count = layout.paletteEntries;
  std::vector<uint8_t> memory(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * layout.paletteEntries);
  auto* palette = reinterpret_cast<LOGPALETTE*>(memory.data());
  palette->palVersion = 0x300;
  palette->palNumEntries = static_cast<WORD>(layout.paletteEntries);
  for (uint32_t i = 0; i < layout.paletteEntries; ++i) {
    const uint8_t* entry = layout.colours + 4 * i;  // blue, green, red, reserved
    palette->palPalEntry[i] = {entry[2], entry[1], entry[0], 0};
  }
  return CreatePalette(palette);
}

// An uncompressed copy of an RLE8 bitmap: the header marked BI_RGB with its colour table, and the
// decoded rows. False when no memory.
bool DecodeRle8Bitmap(const DibLayout& layout, std::vector<uint8_t>* info, std::vector<uint8_t>* rows) {
  uint64_t bytes = layout.rowBytes * layout.rows;  // within kMaxDibPixelBytes (CheckBitmapResource)
  try {
    rows->assign(static_cast<size_t>(bytes), 0);
    info->assign(sizeof(BITMAPINFOHEADER) + 4 * layout.paletteEntries, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  DecodeRle8(layout.pixels, layout.pixelBytes, static_cast<uint32_t>(layout.header.width), layout.rows, rows->data(),
             rows->size());
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info->data());
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = layout.header.width;
  header->biHeight = layout.header.height;
  header->biPlanes = 1;
  header->biBitCount = 8;
  header->biCompression = BI_RGB;
  header->biClrUsed = layout.paletteEntries;
  std::memcpy(info->data() + sizeof(BITMAPINFOHEADER), layout.colours, 4 * layout.paletteEntries);
  return true;
}

HBITMAP CreateScreenBitmap(HDC dc, const DibLayout& layout, const uint8_t* resource) {
  if (layout.header.compression != kBiRle8) {
    const auto* info = reinterpret_cast<const BITMAPINFO*>(resource);
    return CreateDIBitmap(dc, &info->bmiHeader, CBM_INIT, layout.pixels, info, DIB_RGB_COLORS);
  }
  std::vector<uint8_t> info;
  std::vector<uint8_t> rows;
  if (!DecodeRle8Bitmap(layout, &info, &rows)) return nullptr;
  const auto* decoded = reinterpret_cast<const BITMAPINFO*>(info.data());
  return CreateDIBitmap(dc, &decoded->bmiHeader, CBM_INIT, rows.data(), decoded, DIB_RGB_COLORS);
}

}  // namespace

extern "C" {

HRESULT WINAPI GetString(char* buffer, uint32_t number, uint32_t size) {
  if (buffer == nullptr) return E_INVALIDARG;
  LoadText(number, buffer, size);
  return S_OK;
}

void WINAPI GetQdkString(uint32_t number, void* qdkData) {
  if (qdkData == nullptr) return;
  auto* bytes = static_cast<uint8_t*>(qdkData);
  uint32_t length = LoadText(number, reinterpret_cast<char*>(bytes + 4), kQdkStringText);
  base::StoreLe32(bytes, length + 1);
}

void* WINAPI GetStringAlloc(uint32_t number) {
  void* block = base::OwnAllocMem(kStringBlockSize);
  if (block != nullptr) LoadText(number, static_cast<char*>(block), kStringBlockSize);
  return block;
}

void* WINAPI GetQdkStringAlloc(uint32_t number) {
  void* block = base::OwnAllocMem(kStringBlockSize);
  if (block != nullptr) GetQdkString(number, block);
  return block;
}

HICON WINAPI GetIconRes(uint32_t number) { return LoadIconA(LibraryInstance(), Id(number)); }
HMENU WINAPI GetMenuRes(uint32_t number) { return LoadMenuA(LibraryInstance(), Id(number)); }
HBITMAP WINAPI GetBitmapRes(uint32_t number) { return LoadBitmapA(LibraryInstance(), Id(number)); }
HBITMAP WINAPI GetMappedRes(uint32_t number) { return CreateMappedBitmap(LibraryInstance(), number, 0, nullptr, 0); }
HACCEL WINAPI GetAccelRes(uint32_t number) { return LoadAcceleratorsA(LibraryInstance(), Id(number)); }
HCURSOR WINAPI GetCursorRes(uint32_t number) { return LoadCursorA(LibraryInstance(), Id(number)); }

HIMAGELIST WINAPI GetImageListRes(uint32_t type, const char* name, int32_t width) {
  return ImageList_LoadImageA(LibraryInstance(), name, width, 0, 0xC0C0C0, type, 0);
}

HPROPSHEETPAGE WINAPI GetPropSheetRes(PROPSHEETPAGEA* page) {
  if (page == nullptr) return nullptr;
  page->hInstance = LibraryInstance();
  return CreatePropertySheetPageA(page);
}

HWND WINAPI GetDialogRes(HWND owner, const char* dialog, DLGPROC procedure, LPARAM parameter) {
  return CreateDialogParamA(LibraryInstance(), dialog, owner, procedure, parameter);
}

INT_PTR WINAPI ExecDialogRes(HWND owner, const char* dialog, DLGPROC procedure, LPARAM parameter) {
  return DialogBoxParamA(LibraryInstance(), dialog, owner, procedure, parameter);
}

const DLGTEMPLATE* WINAPI GetLockedDialog(const char* dialog) {
  DWORD size = 0;
  return reinterpret_cast<const DLGTEMPLATE*>(ResourceBytes(dialog, MAKEINTRESOURCEA(5), &size));
}

const void* WINAPI GetBinaryRes(const char* name) {
  DWORD size = 0;
  return ResourceBytes(name, MAKEINTRESOURCEA(10), &size);
}

void* WINAPI GetQdkBinaryRes(const char* name) {
  DWORD size = 0;
  const uint8_t* bytes = ResourceBytes(name, MAKEINTRESOURCEA(10), &size);
  if (bytes == nullptr || size == 0 || size > base::kMemBlockMaxSize - 4) return nullptr;
  auto* block = static_cast<uint8_t*>(base::OwnAllocMem(size + 4));
  if (block == nullptr) return nullptr;
  base::StoreLe32(block, size);
  std::memcpy(block + 4, bytes, size);
  return block;
}

HBITMAP WINAPI GetDIBRes(const char* name, HPALETTE* palette) {
  DWORD size = 0;
  const uint8_t* resource = ResourceBytes(name, MAKEINTRESOURCEA(2), &size);
  DibLayout layout;
  if (resource == nullptr || CheckBitmapResource(resource, size, &layout) != DibCheck::kOk) return nullptr;
  HDC dc = GetDC(nullptr);
  uint32_t count = 0;
  HPALETTE made = CreateDIBPalette(layout, &count);
  HPALETTE previous = nullptr;
  if (made != nullptr) {
    if (palette != nullptr) *palette = made;
    previous = SelectPalette(dc, made, FALSE);
    RealizePalette(dc);
  }
  HBITMAP bitmap = CreateScreenBitmap(dc, layout, resource);
  if (previous != nullptr) SelectPalette(dc, previous, FALSE);
  ReleaseDC(nullptr, dc);
  // A palette nobody receives would be lost: the caller owns it only through the out argument.
  if (made != nullptr && palette == nullptr) DeleteObject(made);
  return bitmap;
}

}  // extern "C"

}  // namespace authorlib
