// 8-bit palette: chooses the 256 colours of an 8-bit view. BuildPalette renders the current page
// small (256 x 256 pixels, 24 bits) and runs a median cut over a 5-6-5 histogram of the sample, so
// that the palette fits the page's pictures; UseSystemPalette adopts the system palette (an identity
// palette) when it changes under the window. Both install the colours in the logical palette, the
// surface's colour table and the DIB's colour table, and clear the colour cache (render/raster.h).
//
// Median cut (Heckbert's method on a 5-6-5 histogram): counts of 16 bits held at 32,767; boxes are
// shrunk to their non-empty cells; the box with the most non-empty cells (first of equals, single
// cells never) is split at the middle of its widest axis measured in 8-bit units (red x 8, green x 4,
// blue x 8; red wins ties, then green), until 256 boxes or none can be split; each entry is the
// count-weighted mean of its box's cell centres, rounded. Entries past the last box are black.
//
// The view, its logical palette, its DIB and the page painting belong to the presentation window's
// view; they are reached through PaletteViewHost, which the view code implements (tests use a fake).
// Left to the host: the off-screen view and the painting of the page into the sample, the element walk
// behind QueryElementPalettes, reading the system palette through the window's device context,
// creating the logical palette and writing the colour tables under the presentation lock (or the
// control's drawing lock).
//
// Memory: BuildPalette and RenderForPalette use OwnMemBlocks for the palette block (1,028 bytes), the
// sample (196,608 bytes) and the median cut's histogram and boxes (136,192 bytes), all freed before
// they return. Runs on the window thread.
#pragma once
#include <cstdint>

#include "base/status.h"
#include "render/surface.h"

namespace render {

struct PaletteEntry {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t flags;
};
static_assert(sizeof(PaletteEntry) == 4);

// The logical palette block as the system's palette calls take it.
struct LogicalPalette {
  uint16_t version;  // kLogicalPaletteVersion
  uint16_t count;    // 256
  PaletteEntry entries[256];
};
static_assert(sizeof(LogicalPalette) == 1028, "the logical palette block is 1,028 bytes");
inline constexpr uint16_t kLogicalPaletteVersion = 0x300;
inline constexpr uint32_t kPaletteEntries = 256;

// The page sample: 256 x 256 pixels at 24 bits (65,536 pixels whatever the page size).
inline constexpr int32_t kPaletteSampleSize = 256;
inline constexpr uint32_t kPaletteSampleBits = 24;

// Median cut work block: the histogram (65,536 16-bit counts) and up to 256 boxes of 20 bytes.
inline constexpr uint32_t kPaletteHistogramCells = 65536;
inline constexpr uint16_t kPaletteCountLimit = 32767;
struct PaletteBox {
  uint16_t redLow, redHigh;      // 0..31
  uint16_t greenLow, greenHigh;  // 0..63
  uint16_t blueLow, blueHigh;    // 0..31
  uint32_t size;                 // 0 for a single cell
  uint32_t cells;                // non-empty histogram cells inside
};
static_assert(sizeof(PaletteBox) == 20, "box records are 20 bytes");
inline constexpr uint32_t kPaletteWorkBytes = kPaletteHistogramCells * 2 + kPaletteEntries * sizeof(PaletteBox);
static_assert(kPaletteWorkBytes == 136192);

// Version 0x300, 256 entries, all black.
void InitLogicalPalette(LogicalPalette* palette);
// The surface's colour table from the palette: 0x00RRGGBB.
void PaletteToColorTable(const LogicalPalette* palette, uint32_t table[kPaletteEntries]);
// Index of a colour's histogram cell: blue's top 5 bits at 11-15, green's top 6 at 5-10, red's top 5 at 0-4.
inline uint32_t PaletteHistogramIndex(uint32_t rgb) {
  return (((rgb & 0xFF) >> 3) << 11) | ((((rgb >> 8) & 0xFF) >> 2) << 5) | (((rgb >> 16) & 0xFF) >> 3);
}

// Fills the palette's entries from every pixel of the surface (rows outer, columns inner; the page
// sample is 256 x 256 at 24 bits). *boxes (optional) receives the number of entries made; the rest are
// black. E_INVALIDARG without a drawable surface or palette, kErrorOutOfMemory without the work block.
base::StatusCode MedianCutPalette(const PixelSurface* surface, LogicalPalette* palette, uint32_t* boxes = nullptr);

// The presentation window's view as the palette code needs it.
class PaletteViewHost {
 public:
  virtual ~PaletteViewHost() = default;
  // Bits per pixel of the view; 0 when there is no view.
  virtual uint32_t ViewBitsPerPixel() = 0;
  // The QueryElementPalette walk over all layers: true when some element supplies a palette.
  virtual bool QueryElementPalettes() = 0;
  // The control build's media display palette, taken when an element supplies a palette; the player
  // has none (false).
  virtual bool MediaDisplayPalette(LogicalPalette* /*palette*/) { return false; }
  // Paints the current page once into `sample` (an off-screen view of kPaletteSampleSize square at
  // 24 bits, the context's source set to off-screen rendering meanwhile, view and source restored).
  virtual base::StatusCode PaintPageSample(const PixelSurface& sample) = 0;
  // The 256 entries of the system palette (through the window's device context).
  virtual base::StatusCode ReadSystemPalette(PaletteEntry entries[kPaletteEntries]) = 0;
  // Creates the new logical palette (deleting the old one), stores `colorTable` as the surface's
  // colour table and as the DIB's (entries 0 to 255), under the presentation lock.
  virtual base::StatusCode InstallPalette(const LogicalPalette& palette,
                                          const uint32_t colorTable[kPaletteEntries]) = 0;
};

// Nothing without a view or above 8 bits per pixel (success). Otherwise the palette of the page (or
// the media display palette), installed, and the colour cache cleared. `passedOn` is handed to
// nothing (kept for the callers' form). On a failed sample or allocation the old palette stays.
base::StatusCode BuildPalette(PaletteViewHost* host, uintptr_t passedOn);
// The page sample and the median cut into `palette`.
base::StatusCode RenderForPalette(PaletteViewHost* host, uintptr_t passedOn, LogicalPalette* palette);
// Nothing without a view or above 8 bits per pixel; otherwise the system palette, installed, and the
// colour cache cleared.
base::StatusCode UseSystemPalette(PaletteViewHost* host);

}  // namespace render
