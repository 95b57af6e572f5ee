// The in-house bitmap class of the progress frames: a top-down DIB section of 1 to 32 bits per pixel
// that stays selected in its own memory device context for its whole life, so that frames blit from
// and into it without selecting; loaded from BMP data (a file's bytes or a bitmap resource of a
// module), resized, and blended (the pixel loops of progress/blend.h over its bits).
//
// Failures throw CDirectBitmap::CClassException: kind 1 when a Windows call failed (with its error
// code and the system's text for it), kind 2 for bad bitmap data (progress/bitmap_file.h says which
// data is refused). Nothing is half-loaded: a bitmap keeps its old picture when data is refused before
// its section is replaced.
//
// Memory: the object owns its device context and its section; the exception owns its texts.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "progress/blend.h"

namespace progress::tamrix {

class CDirectBitmap {
 public:
  class CClassException : public std::exception {
   public:
    static constexpr int kWindowsCall = 1;
    static constexpr int kBadData = 2;
    CClassException(int kind, DWORD errorCode, const char* functionName, const char* bitmapName);
    int Kind() const { return kind_; }
    DWORD ErrorCode() const { return errorCode_; }
    const std::string& FunctionName() const { return functionName_; }
    const std::string& BitmapName() const { return bitmapName_; }
    const std::string& Message() const { return message_; }
    // Copies the message into `buffer`, cut to `size` bytes with its terminator; TRUE.
    BOOL GetErrorMessage(char* buffer, UINT size) const;
    const char* what() const noexcept override { return message_.c_str(); }

   private:
    int kind_;
    DWORD errorCode_;
    std::string functionName_;
    std::string bitmapName_;
    std::string message_;
  };

  CDirectBitmap(int32_t width, int32_t height, int32_t bitsPerPixel);
  CDirectBitmap(const CDirectBitmap&) = delete;
  CDirectBitmap& operator=(const CDirectBitmap&) = delete;
  virtual ~CDirectBitmap();

  // A new section of that size and depth (top-down, a zeroed 256-entry colour table, no device
  // context), in *section.
  void CreateNewDIBSection(int32_t width, int32_t height, int32_t bitsPerPixel, HBITMAP* section);
  // Width, height, depth, stride and image size from the selected section.
  void UpdateBitmapInfoFields();
  // Nothing when all three equal the current ones; otherwise a new section (at least 1 x 1), with the
  // old picture (and up to 256 colour-table entries) copied to (0, 0) when keepContents is set.
  void Resize(int32_t width, int32_t height, int32_t bitsPerPixel, bool keepContents);
  // BMP data: with or without its 14-byte file header; `name` names the source in error messages.
  void LoadBitmapData(const uint8_t* data, size_t size, bool withFileHeader, const char* name);
  // A BMP file, read whole.
  void LoadFromFile(const char* path);
  // A bitmap resource (RT_BITMAP) of `module`, by name or by number.
  void LoadFromResource(const char* name, HINSTANCE module);
  void LoadFromResource(int id, HINSTANCE module);

  HDC DC() const { return dc_; }
  HBITMAP Section() const { return section_; }
  uint8_t* Bits() const { return bits_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t BitsPerPixel() const { return bitsPerPixel_; }
  int32_t Stride() const { return stride_; }
  uint32_t ImageSize() const { return imageSize_; }
  bool IsPlaceholder() const { return placeholder_; }
  bool AlphaValid() const { return alphaValid_; }
  const std::string& Name() const { return name_; }
  // The pixels as a plane for the blend loops (after GdiFlush).
  PixelPlane Plane() const;

 private:
  void SelectNewSection(HBITMAP section);
  void LoadResourceBytes(HRSRC resource, HINSTANCE module);

  HDC dc_ = nullptr;
  HBITMAP section_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  uint8_t* bits_ = nullptr;
  bool placeholder_ = false;
  bool alphaValid_ = false;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t bitsPerPixel_ = 0;
  int64_t pixelCount_ = 0;
  int32_t stride_ = 0;
  uint32_t imageSize_ = 0;
  std::string name_;
};

// The blends of progress/blend.h over bitmaps (32-bit pictures, an 8-bit mask).
void BlendBitmaps(CDirectBitmap& destination, int32_t x, int32_t y, int32_t width, int32_t height,
                  const CDirectBitmap& first, int32_t firstX, int32_t firstY, const CDirectBitmap& second,
                  int32_t secondX, int32_t secondY);
void BlendColorThroughMask(CDirectBitmap& destination, int32_t x, int32_t y, int32_t width, int32_t height,
                           uint32_t colour, const CDirectBitmap& mask, int32_t maskX, int32_t maskY);
void FillAlphaRamp(CDirectBitmap& mask, int32_t columns);

}  // namespace progress::tamrix
