// The PNG decoder on files built in the test (PngSuite-style cases): every colour type and bit depth,
// every filter type, every Adam7 pass shape (sizes 1 to 10 and a few wider ones, decoded equal to the
// same picture stored without interlacing), the output record (stride, order of colour bytes, tables,
// flags), the faults it refuses with 20210 or 20211, and the damaged and cut files it shows as far as
// their data reaches (every prefix of a file among them).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "control/image/picture.h"
#include "control/image/png.h"
#include "tests/control/image_test_util.h"

using namespace control;
using namespace control::image_test;

namespace {

using Rows = std::vector<std::vector<uint8_t>>;

struct Shape {
  uint32_t colourType, depth;
};
// PNG 11.2.2: every colour type with its 8-bit-or-less depths.
const Shape kShapes[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {2, 8}, {3, 1}, {3, 2}, {3, 4}, {3, 8}, {4, 8}, {6, 8}};

uint32_t BitsPerPixel(const Shape& s) {
  const uint32_t samples[] = {1, 0, 3, 1, 2, 0, 4};
  return samples[s.colourType] * s.depth;
}

// Random raw rows (without filter bytes) of a picture.
Rows RandomRows(uint32_t w, uint32_t h, uint32_t bits, std::mt19937& rng) {
  Rows rows(h, std::vector<uint8_t>((uint64_t{w} * bits + 7) / 8));
  for (auto& row : rows) {
    for (auto& b : row) b = static_cast<uint8_t>(rng());
    // Unused low bits of the last byte are zero, as encoders write them.
    const uint32_t used = (w * bits) % 8;
    if (used != 0) row.back() = static_cast<uint8_t>(row.back() & (0xFF << (8 - used)));
  }
  return rows;
}

// The filtered rows (PNG 9.2), filter type chosen per row.
std::vector<uint8_t> FilterRows(const Rows& rows, uint32_t bits, const std::function<uint32_t(size_t)>& filterOf) {
  const uint32_t bpp = bits >= 8 ? bits / 8 : 1;
  std::vector<uint8_t> out;
  for (size_t y = 0; y < rows.size(); ++y) {
    const std::vector<uint8_t>& row = rows[y];
    const uint32_t f = filterOf(y);
    out.push_back(static_cast<uint8_t>(f));
    for (size_t i = 0; i < row.size(); ++i) {
      const int left = i >= bpp ? row[i - bpp] : 0;
      const int above = y > 0 ? rows[y - 1][i] : 0;
      const int upperLeft = y > 0 && i >= bpp ? rows[y - 1][i - bpp] : 0;
      int predicted = 0;
      switch (f) {
        case 1: predicted = left; break;
        case 2: predicted = above; break;
        case 3: predicted = (left + above) / 2; break;
        case 4:
          predicted =
              PaethPredictor(static_cast<uint8_t>(upperLeft), static_cast<uint8_t>(above), static_cast<uint8_t>(left));
          break;
        default: break;
      }
      out.push_back(static_cast<uint8_t>(row[i] - predicted));
    }
  }
  return out;
}

std::vector<uint8_t> Palette(uint32_t entries) {
  std::vector<uint8_t> p;
  for (uint32_t i = 0; i < entries; ++i) p.insert(p.end(), {uint8_t(i * 3), uint8_t(255 - i), uint8_t(i * 7)});
  return p;
}

struct AdamPass {
  uint32_t x0, y0, dx, dy;
};
const AdamPass kPasses[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

uint32_t GetPixel(const std::vector<uint8_t>& row, uint32_t x, uint32_t bits) {
  if (bits >= 8) {
    uint32_t v = 0;
    for (uint32_t k = 0; k < bits / 8; ++k) v = v << 8 | row[x * (bits / 8) + k];
    return v;
  }
  const uint32_t bit = x * bits;
  return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}
void SetPixel(std::vector<uint8_t>& row, uint32_t x, uint32_t bits, uint32_t v) {
  if (bits >= 8) {
    for (uint32_t k = bits / 8; k-- > 0; v >>= 8) row[x * (bits / 8) + k] = static_cast<uint8_t>(v);
    return;
  }
  const uint32_t bit = x * bits;
  row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | v << (8 - bits - bit % 8));
}

// The interlaced image data of rows: the seven passes, each filtered with its own filter per row.
std::vector<uint8_t> InterlacedData(const Rows& rows, uint32_t w, uint32_t bits, uint32_t seed) {
  std::vector<uint8_t> data;
  const uint32_t h = static_cast<uint32_t>(rows.size());
  for (int p = 0; p < 7; ++p) {
    const AdamPass& a = kPasses[p];
    const uint32_t cols = w > a.x0 ? (w - a.x0 + a.dx - 1) / a.dx : 0;
    const uint32_t prow = h > a.y0 ? (h - a.y0 + a.dy - 1) / a.dy : 0;
    if (cols == 0 || prow == 0) continue;
    Rows reduced(prow, std::vector<uint8_t>((uint64_t{cols} * bits + 7) / 8));
    for (uint32_t j = 0; j < prow; ++j) {
      for (uint32_t i = 0; i < cols; ++i)
        SetPixel(reduced[j], i, bits, GetPixel(rows[a.y0 + j * a.dy], a.x0 + i * a.dx, bits));
    }
    const std::vector<uint8_t> f = FilterRows(reduced, bits, [&](size_t y) { return (y + p + seed) % 5; });
    data.insert(data.end(), f.begin(), f.end());
  }
  return data;
}

struct Decoded {
  uint32_t result;
  render::DecodedImage image{};
  ~Decoded() { render::FreeDecodedImage(&image); }
};

std::unique_ptr<Decoded> Decode(const std::vector<uint8_t>& png) {
  auto d = std::make_unique<Decoded>();
  d->result = DecodePng(png.data(), png.size(), &d->image);
  return d;
}

// The decoded row y's pixel bytes as the file stores them (colour bytes turned back to R, G, B).
std::vector<uint8_t> StoredRow(const render::DecodedImage& image, uint32_t y, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(image.pixels) + size_t{y} * image.stride;
  std::vector<uint8_t> row(p, p + n);
  if (image.bitsPerPixel == 24 || image.bitsPerPixel == 32) {
    for (size_t i = 0; i < n; i += image.bitsPerPixel / 8) std::swap(row[i], row[i + 2]);
  }
  return row;
}

std::vector<uint8_t> MakeShapePng(const Shape& s, uint32_t w, uint32_t h, const Rows& rows, bool interlaced,
                                  uint32_t seed) {
  const uint32_t bits = BitsPerPixel(s);
  const std::vector<uint8_t> data = interlaced ? InterlacedData(rows, w, bits, seed)
                                               : FilterRows(rows, bits, [&](size_t y) { return (y + seed) % 5; });
  return MakePng(w, h, s.depth, s.colourType, interlaced ? 1 : 0, ZlibStored(data, 97),
                 s.colourType == 3 ? Palette(1u << s.depth) : std::vector<uint8_t>{}, 61);
}

}  // namespace

TEST(ControlImagePng, EveryColourTypeDepthAndFilter) {
  std::mt19937 rng(1);
  for (const Shape& s : kShapes) {
    const uint32_t bits = BitsPerPixel(s);
    for (uint32_t filter = 0; filter < 5; ++filter) {
      const uint32_t w = 13, h = 7;
      const Rows rows = RandomRows(w, h, bits, rng);
      const std::vector<uint8_t> data = FilterRows(rows, bits, [&](size_t) { return filter; });
      const std::vector<uint8_t> png = MakePng(w, h, s.depth, s.colourType, 0, ZlibStored(data),
                                               s.colourType == 3 ? Palette(1u << s.depth) : std::vector<uint8_t>{});
      auto d = Decode(png);
      ASSERT_EQ(d->result, 0u) << s.colourType << "/" << s.depth << " filter " << filter;
      EXPECT_EQ(d->image.kind, render::kImageKindPng);
      EXPECT_EQ(d->image.bitsPerPixel, bits);
      EXPECT_EQ(d->image.stride, 1 + (w * bits + 7) / 8);
      for (uint32_t y = 0; y < h; ++y) {
        ASSERT_EQ(StoredRow(d->image, y, rows[y].size()), rows[y]) << s.colourType << "/" << s.depth << " row " << y;
      }
    }
  }
}

TEST(ControlImagePng, EveryAdamSevenPassShapeDecodesLikeTheProgressiveOne) {
  std::mt19937 rng(2);
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  for (uint32_t w = 1; w <= 10; ++w) {
    for (uint32_t h = 1; h <= 10; ++h) sizes.push_back({w, h});
  }
  sizes.insert(sizes.end(), {{9, 8}, {17, 3}, {33, 17}, {1, 40}, {40, 1}});
  for (const Shape& s : kShapes) {
    const uint32_t bits = BitsPerPixel(s);
    for (auto [w, h] : sizes) {
      const Rows rows = RandomRows(w, h, bits, rng);
      auto plain = Decode(MakeShapePng(s, w, h, rows, false, w));
      auto interlaced = Decode(MakeShapePng(s, w, h, rows, true, h));
      ASSERT_EQ(plain->result, 0u);
      ASSERT_EQ(interlaced->result, 0u) << s.colourType << "/" << s.depth << " " << w << "x" << h;
      ASSERT_EQ(interlaced->image.stride, plain->image.stride);
      for (uint32_t y = 0; y < h; ++y) {
        ASSERT_EQ(StoredRow(interlaced->image, y, rows[y].size()), rows[y])
            << s.colourType << "/" << s.depth << " " << w << "x" << h << " row " << y;
      }
    }
  }
}

TEST(ControlImagePng, OutputRecord) {
  std::mt19937 rng(3);
  {
    // 8-bit palette of 5 entries: table of 256 with the five first, flags top-down only.
    const Rows rows = {{0, 1, 2, 3, 4}};
    std::vector<uint8_t> palette = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150};
    auto d = Decode(MakePng(5, 1, 8, 3, 0, ZlibStored(FilterRows(rows, 8, [](size_t) { return 0u; })), palette));
    ASSERT_EQ(d->result, 0u);
    EXPECT_EQ(d->image.flags, render::kImageFlagTopDown);
    EXPECT_EQ(d->image.colorTable[0], 0x0A141Eu);
    EXPECT_EQ(d->image.colorTable[4], 0x828C96u);
    EXPECT_EQ(d->image.colorTable[5], 0u);
    EXPECT_EQ(d->image.colorTable[255], 0u);
  }
  {
    // RGBA: blue, green, red, alpha; flags 5.
    const Rows rows = {{1, 2, 3, 4, 5, 6, 7, 8}};
    auto d = Decode(MakePng(2, 1, 8, 6, 0, ZlibStored(FilterRows(rows, 32, [](size_t) { return 1u; }))));
    ASSERT_EQ(d->result, 0u);
    EXPECT_EQ(d->image.flags, render::kImageFlagTopDown | render::kImageFlagAlpha);
    EXPECT_EQ(d->image.colorTable, nullptr);
    const uint8_t* p = static_cast<const uint8_t*>(d->image.pixels);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 8), (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}));
  }
  {
    // 2-bit grey: the ramp 0, 0x555555, 0xAAAAAA, 0xFFFFFF.
    const Rows rows = {{0x1B}};
    auto d = Decode(MakePng(4, 1, 2, 0, 0, ZlibStored(FilterRows(rows, 2, [](size_t) { return 0u; }))));
    ASSERT_EQ(d->result, 0u);
    EXPECT_EQ(d->image.colorTable[0], 0u);
    EXPECT_EQ(d->image.colorTable[1], 0x555555u);
    EXPECT_EQ(d->image.colorTable[2], 0xAAAAAAu);
    EXPECT_EQ(d->image.colorTable[3], 0xFFFFFFu);
    const Rgba rgba = ToRgba(d->image);
    EXPECT_EQ(rgba.bytes[4], 0x55);
    EXPECT_EQ(rgba.bytes[12], 0xFF);
  }
  {
    // Grey and alpha: 16 bits, grey ramp table, alpha flag.
    const Rows rows = {{9, 200}};
    auto d = Decode(MakePng(1, 1, 8, 4, 0, ZlibStored(FilterRows(rows, 16, [](size_t) { return 0u; }))));
    ASSERT_EQ(d->result, 0u);
    EXPECT_EQ(d->image.bitsPerPixel, 16);
    EXPECT_EQ(d->image.flags, render::kImageFlagTopDown | render::kImageFlagAlpha);
    EXPECT_EQ(d->image.colorTable[9], 0x090909u);
  }
  {
    // A transparency chunk is ignored: the palette stays opaque.
    const Rows rows = {{0}};
    std::vector<uint8_t> png =
        MakePng(1, 1, 8, 3, 0, ZlibStored(FilterRows(rows, 8, [](size_t) { return 0u; })), {1, 2, 3});
    std::vector<uint8_t> trns;
    PutChunk(trns, "tRNS", {0});
    png.insert(png.begin() + 8 + 25 + 15, trns.begin(), trns.end());  // after IHDR and PLTE
    auto d = Decode(png);
    ASSERT_EQ(d->result, 0u);
    EXPECT_EQ(d->image.colorTable[0], 0x010203u);
    EXPECT_EQ(d->image.flags, render::kImageFlagTopDown);
  }
}

TEST(ControlImagePng, RefusesWithItsMessages) {
  const std::vector<uint8_t> good = MakePng(2, 2, 8, 0, 0, ZlibStored({0, 1, 2, 0, 3, 4}));
  struct Case {
    const char* name;
    std::vector<uint8_t> png;
    uint32_t expected;
  };
  std::vector<Case> cases;
  cases.push_back({"16-bit", MakePng(1, 1, 16, 0, 0, ZlibStored({0, 0, 0})), kPngMsgUnsupported});
  cases.push_back({"colour type 5", MakePng(1, 1, 8, 5, 0, ZlibStored({0, 0})), kPngMsgUnsupported});
  cases.push_back({"colour type 7", MakePng(1, 1, 8, 7, 0, ZlibStored({0, 0})), kPngMsgUnsupported});
  cases.push_back({"RGB at 4 bits", MakePng(1, 1, 4, 2, 0, ZlibStored({0, 0, 0})), kPngMsgLoad});
  cases.push_back({"grey at 3 bits", MakePng(1, 1, 3, 0, 0, ZlibStored({0, 0})), kPngMsgLoad});
  cases.push_back({"interlace 2", MakePng(1, 1, 8, 0, 2, ZlibStored({0, 0})), kPngMsgLoad});
  cases.push_back({"zero width", MakePng(0, 1, 8, 0, 0, ZlibStored({0})), kPngMsgLoad});
  cases.push_back({"too large", MakePng(65536, 65536, 8, 0, 0, ZlibStored({0})), kPngMsgUnsupported});
  cases.push_back({"palette missing", MakePng(1, 1, 8, 3, 0, ZlibStored({0, 0})), kPngMsgLoad});
  cases.push_back({"no image data", MakePng(2, 2, 8, 0, 0, {}), kPngMsgLoad});
  std::vector<uint8_t> bad = good;
  bad[0] = 0x88;
  cases.push_back({"first byte", bad, kPngMsgLoad});
  // IDAT before IHDR; IHDR twice; no IEND.
  std::vector<uint8_t> swapped = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  PutChunk(swapped, "IDAT", ZlibStored({0, 1}));
  PutChunk(swapped, "IHDR", PngHeaderChunk(1, 1, 8, 0, 0));
  PutChunk(swapped, "IEND", {});
  cases.push_back({"IDAT first", swapped, kPngMsgLoad});
  std::vector<uint8_t> twice = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  PutChunk(twice, "IHDR", PngHeaderChunk(1, 1, 8, 0, 0));
  PutChunk(twice, "IHDR", PngHeaderChunk(1, 1, 8, 0, 0));
  PutChunk(twice, "IDAT", ZlibStored({0, 1}));
  PutChunk(twice, "IEND", {});
  cases.push_back({"IHDR twice", twice, kPngMsgLoad});
  cases.push_back({"IHDR cut", std::vector<uint8_t>(good.begin(), good.begin() + 8 + 8 + 10), kPngMsgLoad});
  for (const Case& c : cases) {
    render::DecodedImage image{};
    image.smoothing = 1;
    EXPECT_EQ(DecodePng(c.png.data(), c.png.size(), &image), c.expected) << c.name;
    EXPECT_EQ(image.pixels, nullptr) << c.name;  // the record is left as it was
    EXPECT_EQ(image.smoothing, 1u);
  }
  EXPECT_EQ(DecodePng(nullptr, 10, nullptr), kPngMsgLoad);
}

// Files without IEND, with a damaged zlib header or trailer, or with too little or damaged image data
// show their picture: what the data reaches, the rest zero.
TEST(ControlImagePng, DamagedFilesShowWhatTheirDataReaches) {
  const std::vector<uint8_t> z = ZlibStored({0, 1, 2, 0, 3, 4});
  const std::vector<uint8_t> good = MakePng(2, 2, 8, 0, 0, z);
  std::vector<uint8_t> badHeader = z, badTrailer = z;
  badHeader[0] = 0x00, badHeader[1] = 0xFF;
  badTrailer.back() ^= 0xFF;
  struct Case {
    const char* name;
    std::vector<uint8_t> png;
    std::vector<uint8_t> pixels;  // rows 0 and 1
  } cases[] = {
      {"no IEND", std::vector<uint8_t>(good.begin(), good.end() - 12), {1, 2, 3, 4}},
      {"zlib header", MakePng(2, 2, 8, 0, 0, badHeader), {1, 2, 3, 4}},
      {"Adler-32", MakePng(2, 2, 8, 0, 0, badTrailer), {1, 2, 3, 4}},
      {"no Adler-32", MakePng(2, 2, 8, 0, 0, std::vector<uint8_t>(z.begin(), z.end() - 4)), {1, 2, 3, 4}},
      {"too little data", MakePng(2, 2, 8, 0, 0, ZlibStored({0, 1, 2, 0})), {1, 2, 0, 0}},
      {"block type 3", MakePng(2, 2, 8, 0, 0, {0x78, 0x01, 0x07, 0, 0, 0, 0}), {0, 0, 0, 0}},
      {"file cut in IDAT", std::vector<uint8_t>(good.begin(), good.end() - 12 - 4 - 4 - 1), {1, 2, 3, 0}},
  };
  for (const Case& c : cases) {
    auto d = Decode(c.png);
    ASSERT_EQ(d->result, 0u) << c.name;
    EXPECT_EQ(StoredRow(d->image, 0, 2), std::vector<uint8_t>(c.pixels.begin(), c.pixels.begin() + 2)) << c.name;
    EXPECT_EQ(StoredRow(d->image, 1, 2), std::vector<uint8_t>(c.pixels.begin() + 2, c.pixels.end())) << c.name;
  }
}

// Every prefix of a file: refused while IHDR is not whole or no image data follows it; from the first
// byte of image data on, the picture, whose rows equal the whole file's as far as the data reaches and
// are zero after the row it ends in.
TEST(ControlImagePng, EveryCutPrefixIsRefusedOrShownAsFarAsItReaches) {
  std::mt19937 rng(4);
  const Shape s{2, 8};
  const Rows rows = RandomRows(9, 8, 24, rng);
  for (bool interlaced : {false, true}) {
    const std::vector<uint8_t> png = MakeShapePng(s, 9, 8, rows, interlaced, 0);
    ASSERT_EQ(Decode(png)->result, 0u);
    const size_t firstData =
        static_cast<size_t>(std::search(png.begin(), png.end(), "IDAT", "IDAT" + 4) - png.begin()) + 4;
    for (size_t n = 0; n < png.size(); ++n) {
      auto d = Decode(std::vector<uint8_t>(png.begin(), png.begin() + n));
      ASSERT_EQ(d->result, n > firstData ? 0u : kPngMsgLoad) << n;
      if (d->result != 0 || interlaced) continue;
      uint32_t y = 0;
      while (y < 8 && StoredRow(d->image, y, 27) == rows[y]) ++y;
      for (++y; y < 8; ++y) ASSERT_EQ(StoredRow(d->image, y, 27), std::vector<uint8_t>(27, 0)) << n << " row " << y;
    }
  }
}

TEST(ControlImagePng, PaethPredictorPicksAsPublished) {
  // a = upper left, b = above, c = left: p = b + c - a; the nearest of c, b, a in that order of ties.
  EXPECT_EQ(PaethPredictor(10, 20, 30), 30);  // p = 40: c is nearest
  EXPECT_EQ(PaethPredictor(30, 20, 10), 10);  // p = 0: |p - c| = 10, |p - b| = 20, |p - a| = 30
  EXPECT_EQ(PaethPredictor(20, 10, 30), 20);  // p = 20: a is exact
  EXPECT_EQ(PaethPredictor(0, 5, 5), 5);      // tie of b and c: c (the left)
  EXPECT_EQ(PaethPredictor(255, 0, 255), 0);  // p = 0: b
  for (int a = 0; a < 256; a += 15) {
    for (int b = 0; b < 256; b += 17) {
      for (int c = 0; c < 256; c += 19) {
        const int p = b + c - a, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        const int expected = pc <= pb && pc <= pa ? c : pb <= pa ? b : a;
        ASSERT_EQ(PaethPredictor(static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c)), expected);
      }
    }
  }
}
