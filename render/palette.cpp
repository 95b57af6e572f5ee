// 8-bit palette: median cut over the page sample, the system palette, installing them.
#include "render/palette.h"

#include <cstring>

#include "base/memblock.h"
#include "render/raster.h"

namespace render {

namespace {

// The histogram and the boxes inside one work block.
struct MedianCut {
  uint16_t* counts;   // kPaletteHistogramCells
  PaletteBox* boxes;  // kPaletteEntries

  // The index layout must stay the same as in PaletteHistogramIndex, which fills the cells: blue
  // from bit 11, green from bit 5, red from bit 0.
  uint16_t Count(uint32_t r, uint32_t g, uint32_t b) const { return counts[(b << 11) | (g << 5) | r]; }

  // Non-empty cells of the sub-box r0..r1, g0..g1, b0..b1.
  uint32_t CellsIn(uint32_t r0, uint32_t r1, uint32_t g0, uint32_t g1, uint32_t b0, uint32_t b1) const {
    uint32_t n = 0;
    for (uint32_t b = b0; b <= b1; ++b) {
      for (uint32_t g = g0; g <= g1; ++g) {
        for (uint32_t r = r0; r <= r1; ++r) n += Count(r, g, b) != 0 ? 1 : 0;
      }
    }
    return n;
  }

  // Pulls each of the six faces inward while its outermost slice is empty, then refreshes size and
  // cells. The strict low < high tests stop a box from inverting. A box without pixels therefore
  // collapses to one cell with cells 0, which ChooseBox skips. Later faces are tested against the
  // bounds already tightened, so fewer cells are scanned.
  void Shrink(PaletteBox* x) const {
    auto& b = *x;
    while (b.redLow < b.redHigh && CellsIn(b.redLow, b.redLow, b.greenLow, b.greenHigh, b.blueLow, b.blueHigh) == 0) {
      ++b.redLow;
    }
    while (b.greenLow < b.greenHigh &&
           CellsIn(b.redLow, b.redHigh, b.greenLow, b.greenLow, b.blueLow, b.blueHigh) == 0) {
      ++b.greenLow;
    }
    while (b.blueLow < b.blueHigh && CellsIn(b.redLow, b.redHigh, b.greenLow, b.greenHigh, b.blueLow, b.blueLow) == 0) {
      ++b.blueLow;
    }
    while (b.redHigh > b.redLow && CellsIn(b.redHigh, b.redHigh, b.greenLow, b.greenHigh, b.blueLow, b.blueHigh) == 0) {
      --b.redHigh;
    }
    while (b.greenHigh > b.greenLow &&
           CellsIn(b.redLow, b.redHigh, b.greenHigh, b.greenHigh, b.blueLow, b.blueHigh) == 0) {
      --b.greenHigh;
    }
    while (b.blueHigh > b.blueLow &&
           CellsIn(b.redLow, b.redHigh, b.greenLow, b.greenHigh, b.blueHigh, b.blueHigh) == 0) {
      --b.blueHigh;
    }
    // ChooseBox only asks whether size is 0, so these weights do not affect which box is split.
    // The largest sum, 992² + 4032² + 992², is about 18.2 million and fits 32 bits.
    const uint32_t dr = (b.redHigh - b.redLow) * 32u;
    const uint32_t dg = (b.greenHigh - b.greenLow) * 64u;
    const uint32_t db = (b.blueHigh - b.blueLow) * 32u;
    b.size = dr * dr + dg * dg + db * db;
    b.cells = CellsIn(b.redLow, b.redHigh, b.greenLow, b.greenHigh, b.blueLow, b.blueHigh);
  }

  // The box to split next among the first n: most non-empty cells, size not 0, first of equals.
  int32_t ChooseBox(uint32_t n) const {
    int32_t best = -1;
    for (uint32_t i = 0; i < n; ++i) {
      if (boxes[i].size == 0 || boxes[i].cells == 0) continue;
      if (best < 0 || boxes[i].cells > boxes[best].cells) best = static_cast<int32_t>(i);
    }
    return best;
  }

  // Halves the chosen box in place and puts the upper half in added. The copy comes first because
  // added must keep the original high bound, which is overwritten below. The box must have a size
  // other than 0, so that its widest axis spans at least two cells.
  void Split(PaletteBox* chosen, PaletteBox* added) const {
    *added = *chosen;
    // Widths in 8-bit colour units. The full cube gives red 248, green 252 and blue 248, so the
    // first split of a full-range box is on green.
    const uint32_t red = (chosen->redHigh - chosen->redLow) * 8u;
    const uint32_t green = (chosen->greenHigh - chosen->greenLow) * 4u;
    const uint32_t blue = (chosen->blueHigh - chosen->blueLow) * 8u;
    uint16_t PaletteBox::*low;
    uint16_t PaletteBox::*high;
    if (red >= green && red >= blue) {
      low = &PaletteBox::redLow;
      high = &PaletteBox::redHigh;
    } else if (green >= blue) {
      low = &PaletteBox::greenLow;
      high = &PaletteBox::greenHigh;
    } else {
      low = &PaletteBox::blueLow;
      high = &PaletteBox::blueHigh;
    }
    // Rounding down keeps mid below high, so mid + 1 is still inside the box: green 0..63 becomes
    // 0..31 and 32..63. As the box was already shrunk, both end slices hold pixels and neither
    // half is empty.
    const uint16_t mid = static_cast<uint16_t>((chosen->*low + chosen->*high) / 2);
    chosen->*high = mid;
    added->*low = static_cast<uint16_t>(mid + 1);
    Shrink(chosen);
    Shrink(added);
  }

  // The count-weighted mean of the box's cell centres; black for an empty box.
  PaletteEntry Mean(const PaletteBox& b) const {
    // The sums are 64-bit because 65,536 cells of up to 32,767 counts, times a centre of up to
    // 252, exceed 32 bits.
    uint64_t total = 0, red = 0, green = 0, blue = 0;
    for (uint32_t bi = b.blueLow; bi <= b.blueHigh; ++bi) {
      for (uint32_t gi = b.greenLow; gi <= b.greenHigh; ++gi) {
        for (uint32_t ri = b.redLow; ri <= b.redHigh; ++ri) {
          const uint64_t c = Count(ri, gi, bi);
          if (c == 0) continue;
          total += c;
          // Using cell centres means that pure black comes out as 4, 2, 4 and pure white as 252,
          // 254, 252.
          red += c * (ri * 8 + 4);
          green += c * (gi * 4 + 2);
          blue += c * (bi * 8 + 4);
        }
      }
    }
    if (total == 0) return PaletteEntry{0, 0, 0, 0};
    // Adding half the total rounds to nearest: three pixels at red 4 and one at red 12 sum to 24,
    // and (24 + 2) / 4 gives 6.
    return PaletteEntry{static_cast<uint8_t>((red + total / 2) / total),
                        static_cast<uint8_t>((green + total / 2) / total),
                        static_cast<uint8_t>((blue + total / 2) / total), 0};
  }
};

}  // namespace

void InitLogicalPalette(LogicalPalette* palette) {
  if (palette == nullptr) return;
  std::memset(palette, 0, sizeof(*palette));
  palette->version = kLogicalPaletteVersion;
  palette->count = kPaletteEntries;
}

void PaletteToColorTable(const LogicalPalette* palette, uint32_t table[kPaletteEntries]) {
  if (palette == nullptr || table == nullptr) return;
  for (uint32_t i = 0; i < kPaletteEntries; ++i) {
    const PaletteEntry& e = palette->entries[i];
    // The entry's flags are dropped and the top byte stays 0: red 0x12, green 0x34, blue 0x56
    // becomes 0x00123456.
    table[i] = (uint32_t{e.red} << 16) | (uint32_t{e.green} << 8) | e.blue;
  }
}

base::StatusCode MedianCutPalette(const PixelSurface* surface, LogicalPalette* palette, uint32_t* boxes) {
  // Cleared before the checks, so a caller reads 0 after any failure. The palette itself is not
  // touched until the cut has finished.
  if (boxes != nullptr) *boxes = 0;
  if (!SurfaceIsDrawable(surface) || palette == nullptr) return base::kInvalidArg;
  void* work = base::OwnAllocMem(kPaletteWorkBytes);
  if (work == nullptr) return base::kErrorOutOfMemory;
  std::memset(work, 0, kPaletteWorkBytes);
  MedianCut cut{static_cast<uint16_t*>(work),
                reinterpret_cast<PaletteBox*>(static_cast<uint8_t*>(work) + kPaletteHistogramCells * 2)};
  for (int32_t y = 0; y < surface->height; ++y) {
    for (int32_t x = 0; x < surface->width; ++x) {
      uint16_t& c = cut.counts[PaletteHistogramIndex(ReadSurfacePixel(surface, x, y))];
      // Without the limit, a page of 65,536 pixels in one colour would wrap its 16-bit count to 0
      // and look empty.
      if (c < kPaletteCountLimit) ++c;
    }
  }
  cut.boxes[0] = PaletteBox{0, 31, 0, 63, 0, 31, 0, 0};
  // Must run before ChooseBox, which would pass over the initial box while its size and cells are
  // 0.
  cut.Shrink(&cut.boxes[0]);
  uint32_t n = 1;
  // n is both the number of boxes and the index of the next free one. A page of a single colour
  // stops at once with one entry, since a single cell cannot be split.
  while (n < kPaletteEntries) {
    const int32_t chosen = cut.ChooseBox(n);
    if (chosen < 0) break;
    cut.Split(&cut.boxes[chosen], &cut.boxes[n]);
    ++n;
  }
  InitLogicalPalette(palette);  // entries past the last box: black
  for (uint32_t i = 0; i < n; ++i) palette->entries[i] = cut.Mean(cut.boxes[i]);
  base::OwnFreeMem(work);
  if (boxes != nullptr) *boxes = n;
  return base::kSuccess;
}

namespace {

// Hands the host the same colours in both forms. The table lives on this stack frame, so the host
// must not keep the pointer. The colour cache is cleared even when the host reports failure.
base::StatusCode Install(PaletteViewHost* host, const LogicalPalette* palette) {
  uint32_t table[kPaletteEntries];
  PaletteToColorTable(palette, table);
  const base::StatusCode status = host->InstallPalette(*palette, table);
  ClearColorCache();
  return status;
}

bool ViewTakesPalette(PaletteViewHost* host) {
  const uint32_t bits = host->ViewBitsPerPixel();
  return bits != 0 && bits <= 8;
}

}  // namespace

base::StatusCode RenderForPalette(PaletteViewHost* host, uintptr_t /*passedOn*/, LogicalPalette* palette) {
  if (host == nullptr || palette == nullptr) return base::kInvalidArg;
  const int32_t pitch = SurfacePitchFor(kPaletteSampleSize, kPaletteSampleBits);
  const uint32_t bytes = static_cast<uint32_t>(pitch) * kPaletteSampleSize;
  auto* bits = static_cast<uint8_t*>(base::OwnAllocMem(bytes));
  if (bits == nullptr) return base::kErrorOutOfMemory;
  // Pixels the host leaves unpainted are counted as black.
  std::memset(bits, 0, bytes);
  const PixelSurface sample = MakePixelSurface(bits, kPaletteSampleSize, kPaletteSampleSize, kPaletteSampleBits);
  base::StatusCode status = host->PaintPageSample(sample);
  // A failed paint skips the cut, but the sample is freed on either path.
  if (status == base::kSuccess) status = MedianCutPalette(&sample, palette);
  base::OwnFreeMem(bits);
  return status;
}

base::StatusCode BuildPalette(PaletteViewHost* host, uintptr_t passedOn) {
  if (host == nullptr || !ViewTakesPalette(host)) return base::kSuccess;
  const bool supplied = host->QueryElementPalettes();
  auto* palette = static_cast<LogicalPalette*>(base::OwnAllocMem(sizeof(LogicalPalette)));
  if (palette == nullptr) return base::kErrorOutOfMemory;
  InitLogicalPalette(palette);
  base::StatusCode status = base::kSuccess;
  if (!(supplied && host->MediaDisplayPalette(palette))) {
    // Starts afresh, because a host that declined may already have written to the block.
    InitLogicalPalette(palette);
    status = RenderForPalette(host, passedOn, palette);
  }
  if (status == base::kSuccess) status = Install(host, palette);
  base::OwnFreeMem(palette);
  return status;
}

base::StatusCode UseSystemPalette(PaletteViewHost* host) {
  if (host == nullptr || !ViewTakesPalette(host)) return base::kSuccess;
  auto* palette = static_cast<LogicalPalette*>(base::OwnAllocMem(sizeof(LogicalPalette)));
  if (palette == nullptr) return base::kErrorOutOfMemory;
  // ReadSystemPalette receives only the entries, so the version and count must be set here.
  InitLogicalPalette(palette);
  base::StatusCode status = host->ReadSystemPalette(palette->entries);
  if (status == base::kSuccess) {
    for (PaletteEntry& e : palette->entries) e.flags = 0;
    status = Install(host, palette);
  }
  base::OwnFreeMem(palette);
  return status;
}

}  // namespace render
