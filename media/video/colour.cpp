/*
 * Turns a decoded picture's Y, Cb and Cr planes into display pixels, line by line. ConvertPicture
 * chooses a ConvertPlanes instance from the chroma format, the output format and the mmx flag, and
 * that instance hands every output line to a line converter. RGB output goes through product
 * tables and a clamp table, 8-bit output through dithered index tables that address the palette
 * built here, and YUY2 just interleaves bytes. The tables form one process-wide, read-only set
 * made on first use. It is fetched before the routine is chosen, so even YUY2 conversion fails
 * without it.
 */
#include "media/video/colour.h"

#include <cstdlib>
#include <cstring>

#include "base/status.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#endif

namespace media {

namespace {

constexpr int32_t kFailed = static_cast<int32_t>(base::kFail);

// 4 x 4 ordered dither, rows by output line mod 4, columns by pixel mod 4.
constexpr uint8_t kDither[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

inline int Clip(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

struct Rgb {
  uint8_t r, g, b;
};

// The tables hold products scaled by 256, so the shift by 8 comes after the sum. The mask folds
// negative results into the upper half of the clamp table, where the entries are 0. Example: y 16,
// cb 0 gives blue (0 - 58112) >> 8 = -227, masked to 797, which clamps to 0. The largest sum, y
// 255 with cb 255, gives 503 and stays below 512, so bright and negative values cannot be
// confused.
inline Rgb ToRgb(const ColourTables& t, int y, int cb, int cr) {
  int l = t.luma[y];
  Rgb c;
  c.r = t.clamp[((l + t.crRed[cr]) >> 8) & 0x3FF];
  c.g = t.clamp[((l + t.crGreen[cr] + t.cbGreen[cb]) >> 8) & 0x3FF];
  c.b = t.clamp[((l + t.cbBlue[cb]) >> 8) & 0x3FF];
  return c;
}

// One output line: width pixels from a luma line and the chroma line that covers it (one chroma
// sample per two pixels). `line` is the output line number (dither row).
template <uint32_t Format>
void ConvertLine(const ColourTables& t, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t width,
                 uint8_t* out, uint32_t line) {
  if constexpr (Format == kVideoFormat8) {
    const uint8_t* d = kDither[line & 3];
    for (uint32_t x = 0; x < width; ++x) {
      int dv = d[x & 3];
      // The dither value is added before the table lookup, so the tables are longer than the
      // sample range: 255 + 15 = 270 fits 272 luma entries, and 127 + 15 = 142 fits 144 chroma
      // entries. The three results occupy separate bits (luma 4-7, Cb 2-3, Cr 0-1), which is why
      // OR combines them.
      out[x] = static_cast<uint8_t>(t.lumaIndex[y[x] + dv] | t.cbIndex[cb[x >> 1] / 2 + dv] |
                                    t.crIndex[cr[x >> 1] / 2 + dv]);
    }
  } else if constexpr (Format == kVideoFormatYuy2) {
    // Pixels are handled in pairs that share one chroma sample, so the width has to be even: each
    // pass reads y[x + 1] and writes four bytes.
    for (uint32_t x = 0; x < width; x += 2, out += 4) {
      out[0] = y[x];
      out[1] = cb[x >> 1];
      out[2] = y[x + 1];
      out[3] = cr[x >> 1];
    }
  } else {
    for (uint32_t x = 0; x < width; ++x) {
      Rgb c = ToRgb(t, y[x], cb[x >> 1], cr[x >> 1]);
      if constexpr (Format == kVideoFormat16) {
        // Keeps the top five bits of each colour. The two bytes are stored low byte first
        // explicitly, so the layout does not depend on the host's byte order.
        uint16_t v = static_cast<uint16_t>((c.b >> 3) | ((c.g >> 3) << 5) | ((c.r >> 3) << 10));
        out[2 * x] = static_cast<uint8_t>(v);
        out[2 * x + 1] = static_cast<uint8_t>(v >> 8);
      } else if constexpr (Format == kVideoFormat24) {
        out[3 * x] = c.b;
        out[3 * x + 1] = c.g;
        out[3 * x + 2] = c.r;
      } else {
        out[4 * x] = c.b;
        out[4 * x + 1] = c.g;
        out[4 * x + 2] = c.r;
      }
    }
  }
}

#if defined(__SSE2__)
// YUY2 sixteen pixels at a time; the bytes of ConvertLine<kVideoFormatYuy2>.
void ConvertLineYuy2Simd(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t width, uint8_t* out) {
  uint32_t x = 0;
  for (; x + 16 <= width; x += 16, out += 32) {
    __m128i yy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
    __m128i uu = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x / 2));
    __m128i vv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x / 2));
    // Eight Cb and eight Cr bytes become Cb Cr pairs. Interleaving luma with these pairs then
    // gives Y0 Cb Y1 Cr, the low half for the first eight pixels and the high half for the next
    // eight.
    __m128i uv = _mm_unpacklo_epi8(uu, vv);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(yy, uv));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(yy, uv));
  }
  // Finishes the pixels left over when the width is not a multiple of 16, again in pairs. A width
  // of 360 leaves 8 pixels, done in four passes.
  for (; x < width; x += 2, out += 4) {
    out[0] = y[x];
    out[1] = cb[x >> 1];
    out[2] = y[x + 1];
    out[3] = cr[x >> 1];
  }
}
#endif

// Walks the output lines of a mode: output line k reads luma line lumaStep x k + first, and the
// chroma line that belongs to it (4:2:0: one chroma line per two output lines).
template <uint32_t Format, bool Simd>
void ConvertPlanes(const ColourTables& t, const VideoPicture& p, uint8_t* pixels, ptrdiff_t pitch, uint32_t mode) {
  uint32_t first = mode == kConvertBottomField ? 1 : 0;
  uint32_t step = mode == kConvertFrame ? 1 : 2;
  uint32_t lines = mode == kConvertFrame ? p.height : p.height / 2;
  bool subsampled = p.chromaFormat == 1;
  for (uint32_t k = 0; k < lines; ++k) {
    uint32_t ly = k * step + first;
    uint32_t cy = subsampled ? (k / 2) * step + first : k * step + first;
    const uint8_t* y = p.y + size_t(ly) * p.width;
    const uint8_t* cb = p.cb + size_t(cy) * p.chromaWidth;
    const uint8_t* cr = p.cr + size_t(cy) * p.chromaWidth;
    uint8_t* out = pixels + ptrdiff_t(k) * pitch;
#if defined(__SSE2__)
    // Simd is instantiated only together with YUY2, since this branch ignores Format. Without SSE2
    // the branch is absent and the same instance falls through to the scalar converter.
    if constexpr (Simd) {
      ConvertLineYuy2Simd(y, cb, cr, p.width, out);
      continue;
    }
#endif
    ConvertLine<Format>(t, y, cb, cr, p.width, out, k);
  }
}

using ConvertRoutine = void (*)(const ColourTables&, const VideoPicture&, uint8_t*, ptrdiff_t, uint32_t);

}  // namespace

// The record must not own tables yet, because its pointers are reset without being freed. Clearing
// it first also lets the failure path free a partly filled record, as free ignores null.
int32_t CreateColourTables(ColourTables* t) {
  if (!t) return kFailed;
  *t = ColourTables{};
  t->clamp = static_cast<uint8_t*>(std::malloc(kClampTableSize));
  t->luma = static_cast<int32_t*>(std::malloc(5 * 256 * sizeof(int32_t)));
  t->lumaIndex = static_cast<uint8_t*>(std::malloc(kLumaIndexSize + 2 * kChromaIndexSize));
  if (!t->clamp || !t->luma || !t->lumaIndex || BuildVideoPalette(&t->palette) != 0) {
    FreeColourTables(t);
    return kFailed;
  }
  // Three ranges: 0-255 map to themselves, 256-511 are overshoot and become 255, and 512-1023 are
  // masked negative values and become 0.
  for (int i = 0; i < 1024; ++i) t->clamp[i] = static_cast<uint8_t>(i < 256 ? i : i < 512 ? 255 : 0);
  t->crRed = t->luma + 256;
  t->crGreen = t->luma + 512;
  t->cbGreen = t->luma + 768;
  t->cbBlue = t->luma + 1024;
  for (int i = 0; i < 256; ++i) {
    t->luma[i] = (i - 16) * 298;
    t->crRed[i] = (i - 128) * 359;
    t->crGreen[i] = (i - 128) * -183;
    t->cbGreen[i] = (i - 128) * -88;
    t->cbBlue[i] = (i - 128) * 454;
  }
  t->cbIndex = t->lumaIndex + kLumaIndexSize;
  t->crIndex = t->cbIndex + kChromaIndexSize;
  // Levels stop at 1 and 14, which keeps palette indexes within 16..239. Luma 128 gives level 7
  // for dither values below 8 and level 8 from there on; their palette luma values, 120 and 136,
  // average back to 128.
  for (int i = 0; i < int(kLumaIndexSize); ++i) t->lumaIndex[i] = static_cast<uint8_t>(Clip((i - 8) >> 4, 1, 14) * 16);
  for (int i = 0; i < int(kChromaIndexSize); ++i) {
    // The index is half a chroma sample plus dither. Neutral chroma 128 gives 64 plus dither,
    // hence level 1 or 2, which the palette places at -16 and +16 around zero.
    t->cbIndex[i] = static_cast<uint8_t>(Clip((i - 40) >> 4, 0, 3) * 4);
    t->crIndex[i] = static_cast<uint8_t>(Clip((i - 40) >> 4, 0, 3));
  }
  return 0;
}

// Frees only the pointers that own an allocation; the others point inside those blocks. Resetting
// the record makes a second call harmless.
void FreeColourTables(ColourTables* t) {
  if (!t) return;
  std::free(t->clamp);
  std::free(t->luma);
  std::free(t->lumaIndex);
  std::free(t->palette);
  *t = ColourTables{};
}

int32_t BuildVideoPalette(uint8_t** out) {
  if (!out) return kFailed;
  auto* p = static_cast<uint8_t*>(std::calloc(kVideoPaletteBytes, 1));
  *out = p;
  if (!p) return kFailed;
  p[0] = 0x00;  // version 0x300, little-endian
  p[1] = 0x03;
  p[2] = 0x00;  // 256 entries
  p[3] = 0x01;
  uint8_t* entries = p + 4;
  uint8_t* quads = p + kVideoPaletteQuadsOffset;
  // Undoes the index packing: index 118 (0x76) has luma level 7, Cb level 1 and Cr level 2, so y =
  // 120, u = -16, v = 16. These levels must match the index tables in CreateColourTables. Indexes
  // outside the loop keep the zeros from calloc.
  for (int i = 16; i < 240; ++i) {
    int y = (i & 0xF0) + 8;
    int u = ((i >> 2) & 3) * 32 - 48;
    int v = (i & 3) * 32 - 48;
    int64_t yf = int64_t(y - 16) * 76309;
    // Fixed point with 16 fraction bits, where 0x8000 rounds to nearest. These factors are
    // separate from the ones in CreateColourTables, so changing one set leaves the other as it
    // was.
    int r = Clip(static_cast<int>((yf + 104597 * v + 0x8000) >> 16), 0, 255);
    int g = Clip(static_cast<int>((yf - 25675 * u - 53279 * v + 0x8000) >> 16), 0, 255);
    int b = Clip(static_cast<int>((yf + 132201 * u + 0x8000) >> 16), 0, 255);
    entries[4 * i] = static_cast<uint8_t>(r);
    entries[4 * i + 1] = static_cast<uint8_t>(g);
    entries[4 * i + 2] = static_cast<uint8_t>(b);
    quads[4 * i] = static_cast<uint8_t>(b);
    quads[4 * i + 1] = static_cast<uint8_t>(g);
    quads[4 * i + 2] = static_cast<uint8_t>(r);
  }
  return 0;
}

const ColourTables* SharedColourTables() {
  struct Holder {
    ColourTables t;
    bool ok;
    Holder() { ok = CreateColourTables(&t) == 0; }
  };
  // A function-local static is initialised once even when several threads arrive together. A
  // failed build is remembered too: later calls return null without trying again.
  static const Holder holder;
  return holder.ok ? &holder.t : nullptr;
}

int32_t ConvertPicture(const VideoPicture& p, uint8_t* pixels, ptrdiff_t pitch, uint32_t mode, uint32_t format) {
  if (!pixels || !p.y || !p.cb || !p.cr || mode < 1 || mode > 3) return -1;
  const ColourTables* t = SharedColourTables();
  if (!t) return -1;
  ConvertRoutine routine = nullptr;
  if (p.chromaFormat == 1) {
    switch (format) {
      case kVideoFormat8: routine = ConvertPlanes<kVideoFormat8, false>; break;
      case kVideoFormat16: routine = ConvertPlanes<kVideoFormat16, false>; break;
      case kVideoFormat24: routine = ConvertPlanes<kVideoFormat24, false>; break;
      case kVideoFormat32: routine = ConvertPlanes<kVideoFormat32, false>; break;
      case kVideoFormatYuy2:
        // The flag changes only the speed here, because the scalar and SSE2 routines write the
        // same bytes.
        routine = p.mmx ? ConvertPlanes<kVideoFormatYuy2, true> : ConvertPlanes<kVideoFormatYuy2, false>;
        break;
      default: break;
    }
  } else if (p.chromaFormat == 2) {
    switch (format) {
      case kVideoFormat16: routine = ConvertPlanes<kVideoFormat16, false>; break;
      case kVideoFormat24: routine = ConvertPlanes<kVideoFormat24, false>; break;
      case kVideoFormat32: routine = ConvertPlanes<kVideoFormat32, false>; break;
      case kVideoFormatYuy2:
        if (p.mmx) routine = ConvertPlanes<kVideoFormatYuy2, true>;  // 4:2:2 YUY2 exists only as MMX
        break;
      default: break;
    }
  }
  if (!routine) return -1;
  routine(*t, p, pixels, pitch, mode);
  return 0;
}

}  // namespace media
