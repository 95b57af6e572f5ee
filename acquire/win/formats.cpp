/*
 * Translates between WIA format GUIDs and the host's format numbers through one table, searched in
 * one direction and indexed in the other. The position in the table is the number the host sees,
 * so entries must not be reordered or removed, and a new one belongs at the end together with a
 * larger kFormatCount.
 */
#include "acquire/win/formats.h"

#include <wia.h>

namespace acquire {

namespace {

// Index n is entry n - 1.
const GUID* const kFormats[kFormatCount] = {
    &WiaImgFmt_MEMORYBMP,  // 1
    &WiaImgFmt_BMP,        // 2
    &WiaImgFmt_EMF,        // 3
    &WiaImgFmt_WMF,        // 4
    &WiaImgFmt_JPEG,       // 5
    &WiaImgFmt_PNG,        // 6
    &WiaImgFmt_GIF,        // 7
    &WiaImgFmt_TIFF,       // 8
    &WiaImgFmt_EXIF,       // 9
    &WiaImgFmt_PHOTOCD,    // 10
    &WiaImgFmt_FLASHPIX,   // 11
    &WiaImgFmt_ICO,        // 12
    &WiaImgFmt_CIFF,       // 13
    &WiaImgFmt_PICT,       // 14
    &WiaImgFmt_JPEG2K,     // 15
    &WiaImgFmt_JPEG2KX,    // 16
    &WiaImgFmt_RTF,        // 17
    &WiaImgFmt_XML,        // 18
    &WiaImgFmt_TXT,        // 19
    &WiaImgFmt_MPG,        // 20
    &WiaImgFmt_AVI,        // 21
    &WiaImgFmt_ASF,        // 22
    &WiaImgFmt_SCRIPT,     // 23
    &WiaImgFmt_EXEC,       // 24
    &WiaImgFmt_UNICODE16,  // 25
    &WiaImgFmt_DPOF,       // 26
    &WiaAudFmt_WAV,        // 27
    &WiaAudFmt_MP3,        // 28
    &WiaAudFmt_AIFF,       // 29
    &WiaAudFmt_WMA,        // 30
    &WiaImgFmt_HTML,       // 31
    &WiaImgFmt_RAWRGB,     // 32
};

}  // namespace

int32_t FormatIndexFromGuid(const GUID& format) {
  for (int32_t i = 0; i < kFormatCount; ++i) {
    // Compares the GUID's value, not its address. JPEG sits in slot 4 and returns 5, which leaves
    // 0 free for unknown formats.
    if (IsEqualGUID(format, *kFormats[i])) return i + 1;
  }
  return 0;
}

const GUID* FormatGuidOfIndex(int32_t index) {
  // The range is tested before the subtraction is used: index 0 would read slot -1, while 32 reads
  // the last slot, 31.
  return index >= 1 && index <= kFormatCount ? kFormats[index - 1] : nullptr;
}

}  // namespace acquire
