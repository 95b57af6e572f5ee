// SSE2 forms of the table blend for 32-bit pixels (internal to the renderer). The multiply table of
// render/raster.cpp is M[a][b] = (a * b + 255) >> 8; these work it out in 16-bit lanes instead of
// looking it up, once the table has been seen to be that (MultiplyTableIsRoundedProduct).
#pragma once
#if defined(__SSE2__)
#include <cstdint>
#include <emmintrin.h>

namespace render::raster_detail {

// True when m is the rounded-product table (checked in full once per table).
bool MultiplyTableIsRoundedProduct(const uint8_t* m);

// Two pixels in 16-bit lanes (blue, green, red, spare) blended with per-lane weights F (0..255):
// M[255 - F][old] + M[F][colour], that is ((255 - F) * old + 255) >> 8 plus (F * colour + 255) >> 8,
// which stays within 255. A spare lane with F = 0 and colour 0 keeps its byte.
inline __m128i BlendLanes(__m128i old, __m128i f, __m128i colour) {
  const __m128i k255 = _mm_set1_epi16(255);
  const __m128i keep = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(k255, f), old), k255), 8);
  const __m128i take = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(f, colour), k255), 8);
  return _mm_add_epi16(keep, take);
}

// The colour 0x00RRGGBB as the lanes BlendLanes takes (blue, green, red, 0, twice).
inline __m128i ColourLanes(uint32_t rgb) {
  return _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(rgb & 0xFFFFFF)), _mm_setzero_si128());
}

}  // namespace render::raster_detail
#endif
