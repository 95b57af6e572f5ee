/*
 * Owns a memory device context with a DIB section selected into it, and fills that section from
 * BMP files, resources or pixel loops. Each load ends in LoadBitmapData, which has the bytes
 * checked by ReadBitmapLayout, replaces the section if the size or depth differs, and copies the
 * rows top-down. A replacement goes through SelectNewSection, which refreshes the cached size,
 * stride and pixel pointer. GDI and direct memory access share the same pixels, so GdiFlush comes
 * before direct access. Failures are thrown as CClassException, carrying the picture's name once
 * one is set.
 */
#include "progress/win/direct_bitmap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "progress/bitmap_file.h"

namespace progress::tamrix {
namespace {

constexpr int kColourTableEntries = 256;  // the colour table of a section of 8 bits or less
constexpr DWORD kMaxSystemText = 255;     // characters of the system's text for an error code
constexpr uint64_t kMaxBitmapFileBytes = kMaxBitmapBytes + (1u << 20);  // pixels, headers and colours

// BITMAPINFO declares a single colour entry; this gives CreateDIBSection room for the full table
// that a section of 8 bits or less needs.
struct SectionInfo {
  BITMAPINFOHEADER header;
  RGBQUAD colours[kColourTableEntries];
};

std::string SystemErrorText(DWORD code) {
  char text[kMaxSystemText + 1] = {};
  // Inserts are ignored because no arguments are passed for placeholders in the system's text.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                           kMaxSystemText, nullptr);
  std::string out(text, std::min<DWORD>(n, kMaxSystemText));
  // System messages usually end in a line break, which would leave a gap at the end of the error
  // text.
  while (!out.empty() && (out.back() == ' ' || out.back() == '\r' || out.back() == '\n' || out.back() == '\t')) {
    out.pop_back();
  }
  return out;
}

// Reads GetLastError itself, so it must be called before anything else can change the failing
// call's code.
[[noreturn]] void ThrowWindowsError(const char* function, const std::string& name) {
  throw CDirectBitmap::CClassException(CDirectBitmap::CClassException::kWindowsCall, GetLastError(), function,
                                       name.c_str());
}

std::string ModuleFileName(HINSTANCE module) {
  char path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
  return std::string(path, std::min<DWORD>(n, MAX_PATH));
}

}  // namespace

CDirectBitmap::CClassException::CClassException(int kind, DWORD errorCode, const char* functionName,
                                                const char* bitmapName)
    : kind_(kind),
      errorCode_(errorCode),
      functionName_(functionName != nullptr ? functionName : ""),
      bitmapName_(bitmapName != nullptr ? bitmapName : "") {
  // Without a function name only the general sentence is kept, and the file name and error code
  // are left out of the message.
  if (functionName_.empty()) {
    message_ = "Error in class CDirectBitmap.";
    return;
  }
  message_ = "Error in CDirectBitmap::" + functionName_;
  if (!bitmapName_.empty()) message_ += "\n\nFile: " + bitmapName_;
  if (errorCode_ != 0) {
    message_ += "\n\nWindows error code: " + std::to_string(errorCode_);
    message_ += "\nWindows error description: " + SystemErrorText(errorCode_);
  }
}

BOOL CDirectBitmap::CClassException::GetErrorMessage(char* buffer, UINT size) const {
  if (buffer == nullptr || size == 0) return TRUE;
  // One byte is reserved for the terminator: a size of 10 takes at most 9 characters. Longer
  // messages are cut without notice, as the result is TRUE either way.
  size_t n = std::min<size_t>(message_.size(), size - 1);
  std::memcpy(buffer, message_.data(), n);
  buffer[n] = 0;
  return TRUE;
}

CDirectBitmap::CDirectBitmap(int32_t width, int32_t height, int32_t bitsPerPixel) {
  dc_ = CreateCompatibleDC(nullptr);
  if (dc_ == nullptr) ThrowWindowsError("CDirectBitmap()", name_);
  HBITMAP section = nullptr;
  try {
    CreateNewDIBSection(width, height, bitsPerPixel, &section);
  } catch (...) {
    // A constructor that throws never has its destructor run, so the device context must be
    // deleted here.
    DeleteDC(dc_);
    throw;
  }
  section_ = section;
  // The context's original bitmap is remembered because the destructor has to put it back before
  // deleting anything.
  previous_ = SelectObject(dc_, section_);
  UpdateBitmapInfoFields();
  placeholder_ = width == 1 && height == 1 && bitsPerPixel == 1;
}

CDirectBitmap::~CDirectBitmap() {
  if (dc_ != nullptr) {
    // The order matters: GDI does not delete a bitmap that is still selected into a device
    // context, so the section is deselected first and deleted last.
    SelectObject(dc_, previous_);
    DeleteDC(dc_);
  }
  if (section_ != nullptr) DeleteObject(section_);
}

void CDirectBitmap::CreateNewDIBSection(int32_t width, int32_t height, int32_t bitsPerPixel, HBITMAP* section) {
  SectionInfo info{};
  info.header.biSize = sizeof info.header;
  info.header.biWidth = width;
  // A negative height asks for a top-down section, so row y starts at bits_ + y * stride_, as
  // PixelPlane expects.
  info.header.biHeight = -height;
  info.header.biPlanes = 1;
  info.header.biBitCount = static_cast<WORD>(bitsPerPixel);
  info.header.biCompression = BI_RGB;
  void* bits = nullptr;
  // Clears any older code, so that a failure which sets none is not reported with an unrelated
  // error.
  SetLastError(0);
  *section = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
  if (*section == nullptr) ThrowWindowsError("CreateNewDIBSection()", name_);
}

void CDirectBitmap::UpdateBitmapInfoFields() {
  DIBSECTION dib{};
  // GetObject fills a whole DIBSECTION only for a DIB section, so any other returned size counts
  // as failure.
  if (GetObjectA(section_, sizeof dib, &dib) != sizeof dib) ThrowWindowsError("UpdateBitmapInfoFields()", name_);
  width_ = dib.dsBm.bmWidth;
  height_ = dib.dsBm.bmHeight;
  bitsPerPixel_ = dib.dsBm.bmBitsPixel;
  bits_ = static_cast<uint8_t*>(dib.dsBm.bmBits);
  pixelCount_ = static_cast<int64_t>(width_) * height_;
  // Rounds up to a multiple of 4: 10 becomes (9 | 3) + 1 = 12, and 12 stays 12.
  stride_ = ((dib.dsBm.bmWidthBytes - 1) | 3) + 1;
  imageSize_ = static_cast<uint32_t>(static_cast<uint64_t>(stride_) * height_);
  // The flag is only cleared here; LoadBitmapData is what sets it, after 32-bit pixels have been
  // copied.
  if (bitsPerPixel_ < 32) alphaValid_ = false;
  placeholder_ = width_ == 1 && height_ == 1 && bitsPerPixel_ == 1;
}

// Takes ownership of `section`. The new one is selected first because the old one cannot be
// deleted while it is in use, and the fields are refreshed last since bits_ still points into the
// deleted section until then.
void CDirectBitmap::SelectNewSection(HBITMAP section) {
  SelectObject(dc_, section);
  DeleteObject(section_);
  section_ = section;
  UpdateBitmapInfoFields();
}

void CDirectBitmap::Resize(int32_t width, int32_t height, int32_t bitsPerPixel, bool keepContents) {
  if (width == width_ && height == height_ && bitsPerPixel == bitsPerPixel_) return;
  HBITMAP section = nullptr;
  // A width or height below 1 becomes 1, because a section cannot be empty.
  CreateNewDIBSection(std::max(width, 1), std::max(height, 1), bitsPerPixel, &section);
  if (keepContents) {
    HDC source = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc_, section);  // the new section, the old one free for `source`
    HGDIOBJ sourceOld = SelectObject(source, section_);
    // The colours must be in place before the blit, as GDI matches pixels against the
    // destination's table. If the old section has no table, n is 0 and nothing is copied.
    if (bitsPerPixel <= 8) {
      RGBQUAD colours[kColourTableEntries];
      UINT n = GetDIBColorTable(source, 0, kColourTableEntries, colours);
      if (n > 0) SetDIBColorTable(dc_, 0, n, colours);
    }
    // Copies the old extent without scaling; GDI clips whatever lies outside a smaller new
    // section.
    BitBlt(dc_, 0, 0, width_, height_, source, 0, 0, SRCCOPY);
    SelectObject(source, sourceOld);
    DeleteDC(source);
    // Restores the state SelectNewSection starts from: section_ selected in dc_, and the new
    // section free.
    SelectObject(dc_, old);
  }
  SelectNewSection(section);
}

void CDirectBitmap::LoadBitmapData(const uint8_t* data, size_t size, bool withFileHeader, const char* name) {
  if (name != nullptr) name_ = name;
  BitmapLayout layout;
  // The data is checked before the section is touched, so refused data leaves the current picture
  // in place.
  BitmapError error = ReadBitmapLayout(data, size, withFileHeader, &layout);
  if (error != BitmapError::kNone) {
    throw CClassException(CClassException::kBadData, 0, BitmapErrorText(error), name_.c_str());
  }
  // A picture of the same size and depth reuses the section, and pointers into its pixels stay
  // valid.
  if (layout.width != width_ || layout.height != height_ || layout.bitsPerPixel != bitsPerPixel_) {
    HBITMAP section = nullptr;
    CreateNewDIBSection(layout.width, layout.height, layout.bitsPerPixel, &section);
    SelectNewSection(section);
  }
  if (layout.colourCount > 0) {
    SetDIBColorTable(dc_, 0, layout.colourCount, reinterpret_cast<const RGBQUAD*>(layout.colours));
  }
  // GDI may still hold batched drawing for this section; it must finish before the pixels are
  // written directly.
  GdiFlush();
  for (int32_t row = 0; row < layout.height; ++row) {
    // Bottom-up data is flipped: with height 3, data row 0 goes to row 2 and data row 2 to row 0.
    int32_t target = layout.topDown ? row : layout.height - 1 - row;
    std::memcpy(bits_ + static_cast<size_t>(target) * stride_, layout.pixels + static_cast<size_t>(row) * layout.stride,
                std::min<size_t>(layout.stride, static_cast<size_t>(stride_)));
  }
  alphaValid_ = bitsPerPixel_ == 32;
}

void CDirectBitmap::LoadFromFile(const char* path) {
  name_ = path != nullptr ? path : "";
  HANDLE file = CreateFileA(name_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) ThrowWindowsError("LoadFromFile()", name_);
  LARGE_INTEGER size{};
  std::vector<uint8_t> bytes;
  // The cap is checked before the buffer is allocated, and it keeps the size well within the DWORD
  // that ReadFile takes.
  bool sized = GetFileSizeEx(file, &size) != 0 && static_cast<uint64_t>(size.QuadPart) <= kMaxBitmapFileBytes;
  DWORD read = 0;
  if (sized) {
    bytes.resize(static_cast<size_t>(size.QuadPart));
    sized = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) != 0;
  }
  // Saved because CloseHandle may overwrite the code, and set again below for ThrowWindowsError to
  // read.
  DWORD lastError = GetLastError();
  CloseHandle(file);
  if (!sized) {
    SetLastError(lastError != 0 ? lastError : ERROR_FILE_TOO_LARGE);
    ThrowWindowsError("LoadFromFile()", name_);
  }
  bytes.resize(read);  // a short read leaves the data short: the reader refuses it
  // The null name keeps the path stored in name_ above, so errors in the data still mention the
  // file.
  LoadBitmapData(bytes.data(), bytes.size(), true, nullptr);
}

void CDirectBitmap::LoadResourceBytes(HRSRC resource, HINSTANCE module) {
  // Both callers pass FindResourceA's result directly, so its error code is still current here.
  if (resource == nullptr) ThrowWindowsError("LoadFromResource()", name_);
  HGLOBAL handle = LoadResource(module, resource);
  const void* data = handle != nullptr ? LockResource(handle) : nullptr;
  if (data == nullptr) ThrowWindowsError("LoadFromResource()", name_);
  // The bytes belong to the loaded module and need no release. A bitmap resource starts at the
  // info header, hence false.
  LoadBitmapData(static_cast<const uint8_t*>(data), SizeofResource(module, resource), false, nullptr);
}

void CDirectBitmap::LoadFromResource(const char* name, HINSTANCE module) {
  char text[MAX_PATH + 64];
  std::snprintf(text, sizeof text, "res://%s/#%d/%s", ModuleFileName(module).c_str(), 2, name != nullptr ? name : "");
  // Set before the lookup so that a missing resource is reported under this name. snprintf cuts a
  // name too long for the buffer.
  name_ = text;
  LoadResourceBytes(FindResourceA(module, name, MAKEINTRESOURCEA(2)), module);
}

void CDirectBitmap::LoadFromResource(int id, HINSTANCE module) {
  char text[MAX_PATH + 64];
  std::snprintf(text, sizeof text, "res://%s/#%d/#%d", ModuleFileName(module).c_str(), 2, id);
  name_ = text;
  LoadResourceBytes(FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2)), module);
}

PixelPlane CDirectBitmap::Plane() const {
  // Depths other than 8 and 32 get 0 bytes a pixel, which the pixel loops refuse, so they draw
  // nothing. The plane borrows bits_ and must not be used after a load or resize replaces the
  // section.
  return PixelPlane{bits_, width_, height_, stride_, bitsPerPixel_ == 8 ? 1 : bitsPerPixel_ == 32 ? 4 : 0};
}

void BlendBitmaps(CDirectBitmap& destination, int32_t x, int32_t y, int32_t width, int32_t height,
                  const CDirectBitmap& first, int32_t firstX, int32_t firstY, const CDirectBitmap& second,
                  int32_t secondX, int32_t secondY) {
  // Flushed before the planes are read, so that earlier GDI drawing into any of the three pictures
  // is already in memory.
  GdiFlush();
  progress::BlendBitmaps(destination.Plane(), x, y, width, height, first.Plane(), firstX, firstY, second.Plane(),
                         secondX, secondY);
}

void BlendColorThroughMask(CDirectBitmap& destination, int32_t x, int32_t y, int32_t width, int32_t height,
                           uint32_t colour, const CDirectBitmap& mask, int32_t maskX, int32_t maskY) {
  GdiFlush();
  progress::BlendColorThroughMask(destination.Plane(), x, y, width, height, colour, mask.Plane(), maskX, maskY);
}

// Needs an 8-bit picture; with another depth the mask stays unchanged.
void FillAlphaRamp(CDirectBitmap& mask, int32_t columns) {
  GdiFlush();
  progress::FillAlphaRamp(mask.Plane(), columns);
}

}  // namespace progress::tamrix
