// The GIF, TIFF and TGA decoders and the loader's format choice on files built in the test: the output
// records, animation frames with delays, disposal, transparency and looping, every TIFF layout read
// (strips, LZW, PackBits, predictor, CMYK, grey, palette, both byte orders), every TGA type with and
// without run-length packets, the refusals with each format's message, truncated prefixes included.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "control/image/gif.h"
#include "control/image/picture.h"
#include "control/image/tga.h"
#include "control/image/tiff.h"
#include "tests/control/format_writers.h"
#include "tests/support/largest_allocation.h"

using namespace control;
using namespace control::image_test;

namespace {

// Owns what a decoder puts in `image`: the destructor releases it, so a copy of this struct would
// release the same pixels twice. The zero initialiser matters because the destructor also runs
// after a refused decode.
struct Decoded {
  uint32_t result = 0;
  render::DecodedImage image{};
  ~Decoded() { render::FreeDecodedImage(&image); }
};

using Decoder = uint32_t (*)(const uint8_t*, size_t, render::DecodedImage*);

// Returning a pointer moves ownership without copying the struct, so the image is released once,
// when the pointer goes or is assigned a new result.
std::unique_ptr<Decoded> Decode(Decoder decoder, const std::vector<uint8_t>& bytes) {
  auto d = std::make_unique<Decoded>();
  d->result = decoder(bytes.data(), bytes.size(), &d->image);
  return d;
}

// The fixed seed makes the bytes the same on every run, as the standard defines the output of
// mt19937. Values lie in 0 to modulo - 1, and modulo must not be 0. A small modulo keeps palette
// indexes inside their table and gives the LZW and run-length coders repeats to work on.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed, uint32_t modulo = 256) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng() % modulo);
  return v;
}

// Every prefix shorter than the file gives a non-zero result (and leaves nothing allocated).
void ExpectPrefixesRefused(Decoder decoder, const std::vector<uint8_t>& file, const char* name) {
  // Starts with the empty input and stops one byte short of the file. A file passed here must
  // therefore need its last byte, since a decoder that could do without it would accept the
  // longest prefix.
  for (size_t n = 0; n < file.size(); ++n) {
    // A fresh zeroed image for each length, so pixels left behind by one refusal can't be hidden
    // by the next. Nothing is released here: the null check below is the test that the decoder
    // kept nothing.
    render::DecodedImage image{};
    const uint32_t r = decoder(file.data(), n, &image);
    ASSERT_NE(r, 0u) << name << " prefix " << n;
    ASSERT_EQ(image.pixels, nullptr);
  }
}

// Frame 0 is the picture itself and frame k is `frames[k - 1]`. The picture's stride is used for
// the frames too, and one byte is read per pixel, so this suits 8-bit images. Nothing is
// range-checked: the caller must know that the frame exists.
uint32_t Pixel(const render::DecodedImage& image, uint32_t x, uint32_t y, uint32_t frame = 0) {
  const uint8_t* p = static_cast<const uint8_t*>(frame == 0 ? image.pixels : image.frames[frame - 1].pixels);
  return p[size_t{y} * image.stride + x];
}

}  // namespace

// --- GIF ----------------------------------------------------------------------------------------------

TEST(ControlImageGif, SingleImageRecord) {
  GifImage im;
  im.width = 7, im.height = 5;
  // 7 x 5 = 35 indexes, held below 16 so that they stay inside the 16-entry table passed to
  // MakeGif.
  im.pixels = RandomBytes(35, 1, 16);
  auto d = Decode(DecodeGif, MakeGif(7, 5, GreyishTable(16), 0, {im}));
  ASSERT_EQ(d->result, 0u);
  const render::DecodedImage& g = d->image;
  EXPECT_EQ(g.kind, render::kImageKindGif);
  EXPECT_EQ(g.width, 7u);
  // GIF rows are not padded: a width of 7 keeps a stride of 7, whereas the TIFF tests expect 8
  // bytes for a row of 5.
  EXPECT_EQ(g.stride, 7u);
  EXPECT_EQ(g.reserved, 1);
  EXPECT_EQ(g.bitsPerPixel, 8);
  EXPECT_EQ(g.flags, render::kImageFlagTopDown);
  // Counts the images after the first one, so a still picture has 0 frames.
  EXPECT_EQ(g.frameCount, 0u);
  // Table entries are packed with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. Here
  // red is 3, green 252 and blue 9.
  EXPECT_EQ(g.colorTable[3], 0x03FC09u);
  EXPECT_EQ(g.colorTable[16], 0u);  // padded to 256
  for (uint32_t y = 0; y < 5; ++y) {
    for (uint32_t x = 0; x < 7; ++x) ASSERT_EQ(Pixel(g, x, y), im.pixels[y * 7 + x]);
  }
}

TEST(ControlImageGif, LzwWidthsFullTablesAndInterlacing) {
  for (uint32_t minCode : {2u, 4u, 8u}) {
    for (bool clearWhenFull : {true, false}) {
      // The modulo keeps each pixel within minCode bits, 0 to 3 for a code size of 2. 60,000
      // random pixels are enough to fill the 4096-entry code table at these sizes, which is what
      // gives clearWhenFull something to change.
      const std::vector<uint8_t> pixels = RandomBytes(300 * 200, minCode, 1u << minCode);
      const std::vector<uint8_t> lzw = GifLzw(pixels, minCode, clearWhenFull);
      std::vector<uint8_t> out(pixels.size());
      ASSERT_EQ(DecodeGifLzw(lzw.data(), lzw.size(), minCode, out.data(), out.size()), pixels.size());
      ASSERT_EQ(out, pixels) << minCode << " " << clearWhenFull;
    }
  }
  // Interlaced rows land where the four passes put them.
  for (uint32_t h : {1u, 2u, 5u, 8u, 9u, 17u}) {
    // The passes take rows 0, 8, 16..., then 4, 12..., then 2, 6, 10..., then the odd rows. The
    // heights cover passes with no rows: height 1 uses the first pass alone, height 2 the first
    // and the last, and height 5 is stored as rows 0, 4, 2, 1, 3. Heights 9 and 17 add a second
    // and a third row to the first pass.
    GifImage plain;
    plain.width = 3, plain.height = h;
    plain.pixels = RandomBytes(3 * h, h, 200);
    // Both files describe the same picture and differ in the storage order of the rows, so the
    // decoded pixels must be equal.
    GifImage interlaced = plain;
    interlaced.interlaced = true;
    auto a = Decode(DecodeGif, MakeGif(3, h, GreyishTable(256), 0, {plain}));
    auto b = Decode(DecodeGif, MakeGif(3, h, GreyishTable(256), 0, {interlaced}));
    ASSERT_EQ(a->result, 0u);
    ASSERT_EQ(b->result, 0u);
    EXPECT_EQ(0, std::memcmp(a->image.pixels, b->image.pixels, 3 * h)) << h;
  }
}

TEST(ControlImageGif, FramesDelaysDisposalAndLoop) {
  // Three images: the base picture and two frames. The second image has disposal 2, so the third
  // frame starts from the second with the second image's rectangle cleared to the background (5).
  GifImage first, second, third;
  // The base fills the 4 x 4 screen with index 1. Delays are given in hundredths of a second and
  // come out in milliseconds, so 10 becomes 100.
  first.width = 4, first.height = 4, first.pixels = std::vector<uint8_t>(16, 1);
  first.disposal = 0, first.delay = 10;
  // Covers x 1 to 2 and y 1 to 2. Its disposal acts after it has been shown, so frame 1 still has
  // the 2s and the square turns to 5 when the next frame is composed. The third image then puts a
  // 3 at (0, 0), and the other pixels keep the base's 1.
  second.left = 1, second.top = 1, second.width = 2, second.height = 2, second.pixels = {2, 2, 2, 2};
  second.disposal = 2, second.delay = 50;
  third.left = 0, third.top = 0, third.width = 1, third.height = 1, third.pixels = {3};
  third.disposal = 0, third.delay = 5;
  auto d = Decode(DecodeGif, MakeGif(4, 4, GreyishTable(8), 5, {first, second, third}, 3));
  ASSERT_EQ(d->result, 0u);
  const render::DecodedImage& g = d->image;
  EXPECT_EQ(g.frameCount, 2u);
  EXPECT_EQ(g.firstFrameDelay, 100u);
  EXPECT_EQ(g.frames[0].delay, 500u);
  EXPECT_EQ(g.frames[1].delay, 50u);
  EXPECT_EQ(g.flags, render::kImageFlagTopDown | render::kImageFlagLoop);
  EXPECT_EQ(g.loopCount, 3u);
  // A frame has the size of the screen and not of its image, which is 2 wide here: frames are
  // finished pictures that can be shown without the ones before them.
  EXPECT_EQ(g.frames[0].width, 4u);
  EXPECT_EQ(g.frames[0].bitsPerPixel, 8);
  EXPECT_EQ(g.frames[0].reserved, 1);
  EXPECT_EQ(g.frames[0].colorTable, g.colorTable);  // shares the global table
  EXPECT_EQ(Pixel(g, 1, 1), 1u);
  EXPECT_EQ(Pixel(g, 1, 1, 1), 2u);
  // Outside the second image's rectangle, so it is carried over from the base picture.
  EXPECT_EQ(Pixel(g, 0, 0, 1), 1u);
  EXPECT_EQ(Pixel(g, 0, 0, 2), 3u);
  EXPECT_EQ(Pixel(g, 1, 1, 2), 5u);  // cleared to the background
  EXPECT_EQ(Pixel(g, 3, 3, 2), 1u);
}

// The delay of a graphic control extension is the current delay: it holds for every later image until
// another extension changes it (stored animations give one extension and rely on it).
TEST(ControlImageGif, DelayHoldsUntilTheNextGraphicControlExtension) {
  // An explicit delay of 0 differs from no extension. In the second case the images get 0 (nothing
  // set yet), 200, 200 (held), 0 (set to 0) and 0 (held). The first of these is the base delay and
  // the other four are the frames' delays.
  struct Case {
    const char* name;
    std::vector<int> delays;  // per image, hundredths; -1: no extension before it
    uint32_t base;
    std::vector<uint32_t> frames;  // milliseconds
  } cases[] = {
      {"10 and 50, then none", {10, 50, -1}, 100, {500, 500}},
      {"none first", {-1, 20, -1, 0, -1}, 0, {200, 200, 0, 0}},
      {"one extension for all", {7, -1, -1}, 70, {70, 70}},
  };
  for (const Case& c : cases) {
    std::vector<GifImage> images;
    for (int delay : c.delays) {
      GifImage im;
      // The image's own position serves as its pixel, read before the push_back. With at most five
      // images it stays below the table's 8 entries.
      im.width = 1, im.height = 1, im.pixels = {static_cast<uint8_t>(images.size())};
      // A disposal of -1 stands for no extension. The delay is then set to 0 so that -1 is not
      // turned into a huge unsigned number.
      im.disposal = delay < 0 ? -1 : 0;
      im.delay = delay < 0 ? 0 : static_cast<uint32_t>(delay);
      images.push_back(im);
    }
    auto d = Decode(DecodeGif, MakeGif(1, 1, GreyishTable(8), 0, images));
    ASSERT_EQ(d->result, 0u) << c.name;
    EXPECT_EQ(d->image.firstFrameDelay, c.base) << c.name;
    // Has to be fatal: the loop below reads as many frames as the case lists.
    ASSERT_EQ(d->image.frameCount, c.frames.size()) << c.name;
    for (size_t k = 0; k < c.frames.size(); ++k) EXPECT_EQ(d->image.frames[k].delay, c.frames[k]) << c.name << " " << k;
  }
}

TEST(ControlImageGif, RestoreToPreviousTransparencyAndLocalTables) {
  GifImage base, overlay, next;
  base.width = 3, base.height = 1, base.pixels = {1, 1, 1};
  // Over the base 1, 1, 1 this gives 2, 1, 2, as index 7 is skipped. Disposal 3 brings back 1, 1,
  // 1 before the next image is drawn, and its 4 at x = 2 makes the last frame 1, 1, 4.
  overlay.width = 3, overlay.height = 1, overlay.pixels = {2, 7, 2};
  overlay.disposal = 3, overlay.transparent = 7;  // restore to what was before it
  overlay.localTable = GreyishTable(8);
  next.left = 2, next.width = 1, next.height = 1, next.pixels = {4};
  next.disposal = 0;
  auto d = Decode(DecodeGif, MakeGif(3, 1, GreyishTable(8), 0, {base, overlay, next}));
  ASSERT_EQ(d->result, 0u);
  const render::DecodedImage& g = d->image;
  ASSERT_EQ(g.frameCount, 2u);
  EXPECT_EQ(Pixel(g, 0, 0, 1), 2u);
  EXPECT_EQ(Pixel(g, 1, 0, 1), 1u);  // the transparent pixel keeps what was there
  EXPECT_EQ(Pixel(g, 0, 0, 2), 1u);  // restored
  EXPECT_EQ(Pixel(g, 2, 0, 2), 4u);
  // A frame whose table differs from the picture's has its own table and says so with this flag.
  // The last frame uses the global table, so it points to the picture's and must not be treated as
  // its owner.
  EXPECT_EQ(g.frames[0].flags, render::kFrameFlagOwnsColorTable);
  // The top byte of a table entry is the transparency mark, 0xFF for transparent. A later image's
  // transparent index takes effect while the frame is composed, and its entry keeps 0 there.
  EXPECT_EQ(g.frames[0].colorTable[7] >> 24, 0u);  // left out while drawing, not marked
  EXPECT_EQ(g.flags & render::kImageFlagAlpha, 0u);
  EXPECT_EQ(g.frames[1].colorTable, g.colorTable);
}

TEST(ControlImageGif, TransparentFirstImageMarksItsTableOnly) {
  // The first image's transparent index 2 is marked in the global table; a later image's transparent
  // index 1 is not (the first picture's pixels of index 1 stay opaque).
  GifImage base, next;
  base.width = 3, base.height = 1, base.pixels = {1, 2, 3};
  base.disposal = 1, base.transparent = 2;
  // Index 1 is transparent here, so x = 0 keeps 1 and x = 1 keeps 2, while x = 2 becomes 0. The
  // frame's indexes are therefore 1, 2, 0.
  next.width = 3, next.height = 1, next.pixels = {1, 1, 0};
  next.disposal = 1, next.transparent = 1;
  auto d = Decode(DecodeGif, MakeGif(3, 1, GreyishTable(4), 0, {base, next}));
  ASSERT_EQ(d->result, 0u);
  const render::DecodedImage& g = d->image;
  EXPECT_NE(g.flags & render::kImageFlagAlpha, 0u);
  // The mark runs opposite to alpha: 0xFF in the table comes out of ToRgba as alpha 0, and 0 comes
  // out as 255.
  EXPECT_EQ(g.colorTable[2] >> 24, 0xFFu);
  EXPECT_EQ(g.colorTable[1] >> 24, 0u);
  const Rgba first = ToRgba(g), second = ToRgba(g, 1);
  // Four bytes per pixel with alpha last, so byte 3 belongs to x = 0 and byte 7 to x = 1.
  EXPECT_EQ(first.bytes[3], 255);
  EXPECT_EQ(first.bytes[7], 0);
  EXPECT_EQ(second.bytes[3], 255);  // index 1 from the first picture
  EXPECT_EQ(second.bytes[7], 0);    // still the first picture's transparent pixel
  EXPECT_EQ(Pixel(g, 2, 0, 1), 0u);
}

TEST(ControlImageGif, FirstImageWithLocalTableAndApplicationExtensions) {
  GifImage im;
  im.width = 2, im.height = 1, im.pixels = {0, 1};
  // Two entries of three bytes. As this is the first image, its local table becomes the picture's
  // table, and index 1 reads 0x080808.
  im.localTable = {9, 9, 9, 8, 8, 8};
  GifImage later = im;
  // Without a local table this image falls back to the global one. The picture's table is already
  // the first image's local table, so there is nothing to share and the frame needs a table of its
  // own.
  later.localTable.clear();
  auto d = Decode(DecodeGif, MakeGif(2, 1, GreyishTable(2), 0, {im, later}));
  ASSERT_EQ(d->result, 0u);
  EXPECT_EQ(d->image.colorTable[1], 0x080808u);
  ASSERT_EQ(d->image.frameCount, 1u);
  EXPECT_EQ(d->image.frames[0].colorTable[1], 0x01FE03u);  // the global table, owned by the frame
  EXPECT_EQ(d->image.frames[0].flags, render::kFrameFlagOwnsColorTable);
  // An application extension that is not about looping (XMP data) sets nothing.
  std::vector<uint8_t> gif = MakeGif(2, 1, GreyishTable(2), 0, {im});
  // Eleven name bytes, then a 3-byte block and the 0 that ends the blocks. The block has the shape
  // of a looping block (1, then a 16-bit count, here 9), so a decoder that skipped the name check
  // would set the loop flag.
  std::vector<uint8_t> xmp = {0x21, 0xFF, 11, 'X', 'M', 'P', ' ', 'D', 'a', 't', 'a', 'X', 'M', 'P', 3, 1, 9, 0, 0};
  // 13 bytes of signature and screen descriptor, then 2 table entries of 3 bytes: the extension
  // lands just before what follows the global table.
  gif.insert(gif.begin() + 13 + 6, xmp.begin(), xmp.end());
  d = Decode(DecodeGif, gif);
  ASSERT_EQ(d->result, 0u);
  EXPECT_EQ(d->image.flags & render::kImageFlagLoop, 0u);
}

TEST(ControlImageGif, RefusesWithItsMessages) {
  GifImage im;
  im.width = 5, im.height = 3, im.pixels = RandomBytes(15, 2, 4);
  const std::vector<uint8_t> good = MakeGif(5, 3, GreyishTable(4), 0, {im});
  EXPECT_EQ(Decode(DecodeGif, {})->result, kGifMsgNoData);
  // A null pointer with a length of 5 gives the same result as no bytes, and the null output shows
  // that this check comes before the output is touched.
  EXPECT_EQ(DecodeGif(nullptr, 5, nullptr), kGifMsgNoData);
  std::vector<uint8_t> bad = good;
  // Byte 4 is the second digit of the version, so the signature now reads 88a, which is not a GIF
  // version.
  bad[4] = '8';
  EXPECT_EQ(Decode(DecodeGif, bad)->result, kGifMsgUnknown);
  bad = good;
  bad[6] = bad[7] = 0;  // zero width
  EXPECT_EQ(Decode(DecodeGif, bad)->result, kGifMsgUnknown);
  // The screen alone would need about 4.29 thousand million pixels. Too large a size gives the
  // general message, not the unknown-format one.
  EXPECT_EQ(Decode(DecodeGif, MakeGif(65535, 65535, {}, 0, {}))->result, kGifMsgGeneral);
  GifImage wide = im;
  // GIF pixels have at most 8 bits, so a minimum code size of 9 is refused.
  wide.minCodeSize = 9;
  EXPECT_EQ(Decode(DecodeGif, MakeGif(5, 3, GreyishTable(4), 0, {wide}))->result, kGifMsgUnknown);
  ExpectPrefixesRefused(DecodeGif, good, "gif");
  // Frames together are capped: 4096 x 4096 screens, at most eight pictures.
  GifImage dot;
  // A 1 x 1 image still costs a whole screen, because frames are stored composed: 4096 x 4096 is
  // 16 MiB, eight of them are 128 MiB and pass, and the ninth is refused. The base picture counts
  // as one of the eight.
  dot.width = 1, dot.height = 1, dot.pixels = {1};
  std::vector<GifImage> many(9, dot);
  EXPECT_EQ(Decode(DecodeGif, MakeGif(4096, 4096, GreyishTable(2), 0, std::vector<GifImage>(8, dot)))->result, 0u);
  EXPECT_EQ(Decode(DecodeGif, MakeGif(4096, 4096, GreyishTable(2), 0, many))->result, kGifMsgGeneral);
}

TEST(ControlImageGif, ImagesOutsideTheScreenAreClipped) {
  GifImage im;
  // On the 5 x 4 screen only x 3 to 4 and y 2 to 3 of this 4 x 4 image are visible. It is passed
  // twice so that both the base picture and a frame go through the clipping.
  im.left = 3, im.top = 2, im.width = 4, im.height = 4, im.pixels = std::vector<uint8_t>(16, 9);
  auto d = Decode(DecodeGif, MakeGif(5, 4, GreyishTable(16), 0, {im, im}));
  ASSERT_EQ(d->result, 0u);
  EXPECT_EQ(Pixel(d->image, 4, 3), 9u);
  EXPECT_EQ(Pixel(d->image, 2, 3), 0u);
  GifImage far = im;
  // Wholly off the screen, which is still a valid file and not an error.
  far.left = 60000;
  EXPECT_EQ(Decode(DecodeGif, MakeGif(5, 4, GreyishTable(16), 0, {far}))->result, 0u);
}

// An image descriptor far larger than the screen (as in a 1,494-byte file seen in use: 65487 x 65487 on
// a 48 x 48 screen) sizes nothing by its own size: only the stored rows that reach the screen are kept,
// and no more than the data can expand to. The visible part is drawn as for any image.
TEST(ControlImageGif, HugeDescriptorsAllocateOnlyWhatReachesTheScreen) {
  constexpr uint32_t kHuge = 65487;
  constexpr uint32_t kBackground = 3;
  std::vector<uint8_t> data(1200);
  // 7 and 16 have no common factor, so 16 neighbouring pixels all differ (0, 7, 14, 5, 12...) and
  // a shift by one pixel would be noticed. The values stay inside the 16-entry table.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 % 16);
  struct Case {
    const char* name;
    uint32_t left, top;
    bool interlaced;
  } cases[] = {
      {"at the origin", 0, 0, false},    {"interlaced", 0, 0, true}, {"partly on", 20, 40, false},
      {"to the right", 60000, 0, false}, {"below", 0, 60000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifImage im;
    // The file is built as 40 x 30, which matches the 1200 pixels, and the size in its descriptor
    // is raised afterwards. The pixel data thus stays small and valid while the stated size is
    // huge.
    im.left = c.left, im.top = c.top, im.width = 40, im.height = 30, im.pixels = data, im.minCodeSize = 4;
    std::vector<uint8_t> gif = MakeGif(48, 48, GreyishTable(16), kBackground, {im});
    const size_t at = 13 + 16 * 3;  // the image descriptor after the header and the global table
    // Guards the offset: the writes below would damage some other part of the file if the
    // descriptor were not here.
    ASSERT_EQ(gif[at], 0x2C);
    // Width is at offset 5 and height at offset 7 of the descriptor, low byte first: 65487 is
    // 0xFFCF, stored as CF FF.
    for (size_t field : {at + 5, at + 7}) gif[field] = kHuge & 0xFF, gif[field + 1] = kHuge >> 8;
    // Bit 0x40 of the descriptor's packed byte marks interlaced rows. Row 0 is the first one
    // stored either way, so the expected picture does not change.
    if (c.interlaced) gif[at + 9] |= 0x40;
    std::unique_ptr<Decoded> d;
    size_t largest = 0;
    {
      // Watches the decode alone. The value must be read before the scope ends, as `watch` is gone
      // after it.
      tests::LargestAllocation watch;
      d = Decode(DecodeGif, gif);
      largest = watch.Bytes();
    }
    ASSERT_EQ(d->result, 0u);
    if (tests::LargestAllocation::Available()) {
      // 16 MiB is far above what a 48 x 48 screen and 1200 pixels need, and far below the 4 GiB or
      // so that the stated size would take.
      EXPECT_LT(largest, size_t{16} << 20);
    }
    // The image's first row holds the data's first pixels (its second row begins past the data).
    for (uint32_t y = 0; y < 48; ++y) {
      for (uint32_t x = 0; x < 48; ++x) {
        // All 1200 pixels belong to the image's first row, which is 65487 wide. At left 20, top 40
        // the screen shows data[0] to data[27] at x 20 to 47 of row 40. For the images to the
        // right and below, the condition never holds and the screen stays background.
        const bool drawn = y == c.top && x >= c.left;
        ASSERT_EQ(Pixel(d->image, x, y), drawn ? data[x - c.left] : kBackground) << x << "," << y;
      }
    }
  }
}

// --- TIFF ---------------------------------------------------------------------------------------------

namespace {

std::vector<TiffField> Fields(uint32_t w, uint32_t h, std::vector<uint32_t> bits, uint32_t photometric,
                              uint32_t compression = 1, uint32_t rowsPerStrip = 0) {
  // Tag, type and values, where type 3 is a 16-bit and type 4 a 32-bit number. The tags are width,
  // height, bits per sample, compression, photometric kind and samples per pixel, the last taken
  // from the length of `bits` so that the two agree. The strips' places are not listed here, since
  // they depend on the file's layout.
  std::vector<TiffField> f = {{256, 4, {w}},           {257, 3, {h}},
                              {258, 3, bits},          {259, 3, {compression}},
                              {262, 3, {photometric}}, {277, 3, {static_cast<uint32_t>(bits.size())}}};
  // 0 leaves the field out, and TIFF then takes the whole picture as one strip.
  if (rowsPerStrip != 0) f.push_back({278, 4, {rowsPerStrip}});
  return f;
}

// Rows split into strips of `rowsPerStrip` rows, each coded as asked.
std::vector<std::vector<uint8_t>> Strips(const std::vector<uint8_t>& raw, size_t rowBytes, uint32_t rowsPerStrip,
                                         uint32_t compression) {
  std::vector<std::vector<uint8_t>> strips;
  // 11 rows in strips of 4 give strips of 4, 4 and 3 rows; the min in the body cuts the last one.
  // A step of 0 would never end, so rowBytes and rowsPerStrip must not be 0.
  for (size_t pos = 0; pos < raw.size(); pos += rowBytes * rowsPerStrip) {
    std::vector<uint8_t> s(raw.begin() + pos, raw.begin() + std::min(raw.size(), pos + rowBytes * rowsPerStrip));
    // Each strip is coded by itself, because a TIFF reader starts its decompression afresh at each
    // strip. Compression 5 is LZW and 32773 is PackBits; other values leave the bytes as they are.
    strips.push_back(compression == 5 ? TiffLzw(s) : compression == 32773 ? PackBits(s) : s);
  }
  return strips;
}

}  // namespace

TEST(ControlImageTiff, GreyDepthsStridesAndTables) {
  struct Case {
    uint32_t bits, width, stride, photometric;
  };
  // Rows are padded to a multiple of 4 bytes: 9 pixels of 4 bits take 5 bytes and so 8, 33 pixels
  // of 1 bit also take 5 and so 8, and 7 pixels of 1 bit take 1 and so 4.
  for (const Case& c : {Case{8, 5, 8, 1}, Case{8, 5, 8, 0}, Case{4, 9, 8, 1}, Case{1, 33, 8, 1}, Case{1, 7, 4, 0}}) {
    const size_t rowBytes = (c.width * c.bits + 7) / 8;
    const std::vector<uint8_t> raw = RandomBytes(rowBytes * 3, c.bits);
    auto d = Decode(DecodeTiff, MakeTiff(false, Fields(c.width, 3, {c.bits}, c.photometric), {raw}));
    ASSERT_EQ(d->result, 0u) << c.bits << " " << c.width;
    const render::DecodedImage& t = d->image;
    EXPECT_EQ(t.kind, render::kImageKindTiff);
    EXPECT_EQ(t.stride, c.stride) << c.bits << " " << c.width;
    EXPECT_EQ(t.bitsPerPixel, c.bits);
    EXPECT_EQ(t.reserved, 1);
    EXPECT_EQ(t.flags, render::kImageFlagTopDown);
    const uint32_t top = (1u << c.bits) - 1;
    // The grey step for which the top index gives white: 255 x 0x010101, 15 x 0x111111 and 1 x
    // 0xFFFFFF are all 0xFFFFFF.
    const uint32_t step = c.bits == 8 ? 0x010101u : c.bits == 4 ? 0x111111u : 0xFFFFFFu;
    // Photometric 1 has 0 as black and photometric 0 has 0 as white. The inversion is made in the
    // table, which is why the pixel bytes below must equal the stored ones in both cases.
    EXPECT_EQ(t.colorTable[top], c.photometric == 1 ? top * step : 0u);
    EXPECT_EQ(t.colorTable[0], c.photometric == 1 ? 0u : top * step);
    for (uint32_t y = 0; y < 3; ++y) {
      // Compared row by row, because the rows are packed in the file and padded in the picture.
      ASSERT_EQ(0, std::memcmp(static_cast<uint8_t*>(t.pixels) + y * t.stride, &raw[y * rowBytes], rowBytes));
    }
  }
}

TEST(ControlImageTiff, ColourLayoutsCompressionsAndPredictor) {
  const uint32_t w = 21, h = 11;
  for (uint32_t compression : {1u, 5u, 32773u}) {
    for (uint32_t predictor : {1u, 2u}) {
      for (uint32_t samples : {3u, 4u}) {
        for (uint32_t photometric : {2u, 5u}) {
          // Photometric 5 is CMYK and needs its four samples.
          if (photometric == 5 && samples == 3) continue;
          const size_t rowBytes = w * samples;
          std::vector<uint8_t> pixels = RandomBytes(rowBytes * h, compression + samples, 7);
          // Seven values from 0 to 240 keep the repeats that the coders need and spread over the
          // byte range, so that differences wrap in the predictor.
          for (auto& b : pixels) b = static_cast<uint8_t>(b * 40);
          std::vector<uint8_t> coded = pixels;
          if (predictor == 2) {
            for (uint32_t y = 0; y < h; ++y) {
              // Runs from the end of the row so that the left neighbour still has its original
              // value when it is subtracted. The row's first pixel is kept as it is. Differences
              // wrap at 256: 40 after 80 is stored as 216.
              for (size_t i = rowBytes; i-- > samples;) coded[y * rowBytes + i] -= coded[y * rowBytes + i - samples];
            }
          }
          std::vector<TiffField> f = Fields(w, h, std::vector<uint32_t>(samples, 8), photometric, compression, 4);
          if (predictor == 2) f.push_back({317, 3, {2}});
          // The LZW files are written big-endian and the others little-endian, so both byte orders
          // meet compressed and plain strips.
          auto d = Decode(DecodeTiff, MakeTiff(compression == 5, f, Strips(coded, rowBytes, 4, compression)));
          ASSERT_EQ(d->result, 0u) << compression << " " << predictor << " " << samples << " " << photometric;
          const render::DecodedImage& t = d->image;
          // CMYK is converted to three colours, so its four samples come out as 24 bits, while RGB
          // with a fourth sample stays at 32. For a width of 21 the strides are 64 (63 padded) and
          // 84.
          const uint32_t depth = photometric == 5 ? 24 : samples * 8;
          ASSERT_EQ(t.bitsPerPixel, depth);
          EXPECT_EQ(t.stride, depth == 32 ? w * 4 : (w * 3 + 3) / 4 * 4);
          EXPECT_EQ(t.flags, render::kImageFlagTopDown | (depth == 32 ? render::kImageFlagAlpha : 0));
          for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
              const uint8_t* in = &pixels[y * rowBytes + x * samples];
              const uint8_t* out = static_cast<uint8_t*>(t.pixels) + y * t.stride + x * (depth / 8);
              // Output is blue, green, red, the reverse of the file's order, with the fourth
              // sample last. For 24 bits the comparison stops before the fourth byte.
              uint8_t expected[4] = {in[2], in[1], in[0], samples == 4 ? in[3] : uint8_t{0}};
              if (photometric == 5) {
                for (int c = 0; c < 3; ++c) {
                  // Black is mixed into each ink, capped at 255, and then inverted. With ink 240
                  // and black 40: 240 x 215 >> 8 is 201, plus 40 is 241, and the colour is 14. The
                  // shift divides by 256 and not 255, so the test must round in the same way.
                  const uint32_t v = std::min<uint32_t>(255, ((in[c] * (255 - in[3])) >> 8) + in[3]);
                  expected[2 - c] = static_cast<uint8_t>(255 - v);
                }
              }
              ASSERT_EQ(0, std::memcmp(out, expected, depth / 8)) << x << "," << y;
            }
          }
        }
      }
    }
  }
}

TEST(ControlImageTiff, PaletteInBothByteOrders) {
  const std::vector<uint8_t> raw = RandomBytes(6 * 4, 9);
  std::vector<uint32_t> map(3 * 256);
  // A TIFF colour map holds all reds, then all greens, then all blues, as 16-bit values. The table
  // takes the high bytes: for entry 10 they come from 0x0A0A, 0xF5F5 and 0x1234, which gives
  // 0x0AF512.
  for (uint32_t i = 0; i < 256; ++i) map[i] = i * 257, map[256 + i] = (255 - i) * 257, map[512 + i] = 0x1234;
  std::vector<TiffField> f = Fields(6, 4, {8}, 3);
  f.push_back({320, 3, map});
  auto little = Decode(DecodeTiff, MakeTiff(false, f, {raw}));
  auto big = Decode(DecodeTiff, MakeTiff(true, f, {raw}));
  ASSERT_EQ(little->result, 0u);
  ASSERT_EQ(big->result, 0u);
  EXPECT_EQ(0, std::memcmp(little->image.colorTable, big->image.colorTable, 1024));
  EXPECT_EQ(0, std::memcmp(little->image.pixels, big->image.pixels, little->image.stride * 4));
  EXPECT_EQ(little->image.colorTable[10], 0x0AF512u);
  // The map is the field added last. 8 bits need 3 x 256 = 768 values.
  f.back().values.resize(100);  // a colour map too short for 8 bits
  EXPECT_EQ(Decode(DecodeTiff, MakeTiff(false, f, {raw}))->result, kTiffMsgUnknown);
}

TEST(ControlImageTiff, StripsRowsPerStripAndRefusals) {
  const std::vector<uint8_t> raw = RandomBytes(10 * 7, 3);
  // Rows per strip above the height: one strip holds all rows.
  EXPECT_EQ(Decode(DecodeTiff, MakeTiff(false, Fields(10, 7, {8}, 1, 1, 1000), {raw}))->result, 0u);
  // Strips of 3 rows, the last one short.
  auto d = Decode(DecodeTiff, MakeTiff(false, Fields(10, 7, {8}, 1, 32773, 3), Strips(raw, 10, 3, 32773)));
  ASSERT_EQ(d->result, 0u);
  // The last pixel of the short strip: 10 bytes per row are padded to 12, so row 6, column 9 is at
  // 6 x 12 + 9 in the picture and at 69 in the packed rows.
  EXPECT_EQ(static_cast<uint8_t*>(d->image.pixels)[6 * 12 + 9], raw[69]);

  struct Case {
    const char* name;
    std::vector<TiffField> extra;
    uint32_t compression;
    uint32_t expected;
  };
  const std::vector<Case> cases = {
      {"CCITT group 4", {}, 4, kTiffMsgUnsupported},
      {"old JPEG", {}, 6, kTiffMsgUnsupported},
      {"Deflate", {}, 8, kTiffMsgUnsupported},
      {"extra samples 2", {{338, 3, {2}}}, 1, kTiffMsgUnsupported},
      {"planar 2", {{284, 3, {2}}}, 1, kTiffMsgUnsupported},
      {"fill order 2", {{266, 3, {2}}}, 1, kTiffMsgUnsupported},
      {"float predictor", {{317, 3, {3}}}, 1, kTiffMsgUnsupported},
  };
  for (const Case& c : cases) {
    // The data is the same plain rows in each case, so the field under test is what sets the
    // result.
    std::vector<TiffField> f = Fields(10, 7, {8}, 1, c.compression);
    f.insert(f.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(Decode(DecodeTiff, MakeTiff(false, f, {raw}))->result, c.expected) << c.name;
  }
  // One layout per line: 16-bit grey, photometric 6, two grey samples, and colour samples of
  // unequal depth.
  EXPECT_EQ(Decode(DecodeTiff, MakeTiff(false, Fields(10, 7, {16}, 1), {raw}))->result, kTiffMsgUnsupported);
  EXPECT_EQ(Decode(DecodeTiff, MakeTiff(false, Fields(10, 7, {8}, 6), {raw}))->result, kTiffMsgUnsupported);
  EXPECT_EQ(Decode(DecodeTiff, MakeTiff(false, Fields(10, 7, {8, 8}, 1), {raw}))->result, kTiffMsgUnsupported);
  EXPECT_EQ(Decode(DecodeTiff, MakeTiff(false, Fields(10, 7, {8, 8, 4}, 2), {raw}))->result, kTiffMsgUnsupported);
  // Accepted, though the 4-bit rows need just 35 of the 70 bytes. It is the counterpart of the
  // next case, which differs by the predictor field alone.
  EXPECT_EQ(Decode(DecodeTiff, MakeTiff(false, Fields(10, 7, {4}, 1, 1, 0), {raw}))->result, 0u);
  std::vector<TiffField> predicted4 = Fields(10, 7, {4}, 1);
  predicted4.push_back({317, 3, {2}});
  EXPECT_EQ(Decode(DecodeTiff, MakeTiff(false, predicted4, {raw}))->result, kTiffMsgUnsupported);
  // A strip shorter than its rows; strips missing; a strip past the end.
  EXPECT_EQ(Decode(DecodeTiff, MakeTiff(false, Fields(10, 7, {8}, 1), {RandomBytes(69, 1)}))->result, kTiffMsgUnknown);
  // The field says 3 rows per strip, so 7 rows need 3 strips, but cutting every 4 rows gives 2.
  EXPECT_EQ(Decode(DecodeTiff, MakeTiff(false, Fields(10, 7, {8}, 1, 1, 3), Strips(raw, 10, 4, 1)))->result,
            kTiffMsgUnknown);
  EXPECT_EQ(Decode(DecodeTiff, {})->result, kTiffMsgNoData);
  // The number after the byte-order mark must be 42.
  EXPECT_EQ(Decode(DecodeTiff, {'I', 'I', 43, 0, 8, 0, 0, 0})->result, kTiffMsgUnknown);
  // A complete file with one uncompressed strip, used for its prefixes.
  std::vector<uint8_t> noStrips = MakeTiff(false, Fields(10, 7, {8}, 1), {raw});
  ExpectPrefixesRefused(DecodeTiff, noStrips, "tiff");
  ExpectPrefixesRefused(DecodeTiff, MakeTiff(true, Fields(10, 7, {8}, 1, 5, 2), Strips(raw, 10, 2, 5)), "tiff lzw");
}

TEST(ControlImageTiff, LzwStopsAtUndefinedCodesAndBoundsItsOutput) {
  const std::vector<uint8_t> data = RandomBytes(20000, 5, 3);
  const std::vector<uint8_t> lzw = TiffLzw(data);
  std::vector<uint8_t> out(data.size());
  ASSERT_EQ(DecodeTiffLzw(lzw.data(), lzw.size(), out.data(), out.size()), data.size());
  EXPECT_EQ(out, data);
  std::vector<uint8_t> small(100);
  // The output size is a hard limit: decoding stops when it is full and reports the 100 bytes
  // written.
  EXPECT_EQ(DecodeTiffLzw(lzw.data(), lzw.size(), small.data(), small.size()), 100u);
  // After a clear, code 300 is not defined: the strip ends there.
  const std::vector<uint8_t> undefined = {0x80, 0x4B, 0x00};  // 256, then 300
  EXPECT_EQ(DecodeTiffLzw(undefined.data(), undefined.size(), out.data(), out.size()), 0u);
  const std::vector<uint8_t> packed = PackBits(data);
  EXPECT_EQ(UnpackTiffBits(packed.data(), packed.size(), out.data(), out.size()), data.size());
  EXPECT_EQ(out, data);
}

// --- TGA ----------------------------------------------------------------------------------------------

TEST(ControlImageTga, TrueColourGreyAndMappedWithAndWithoutRunLength) {
  const uint32_t w = 9, h = 4;
  for (uint32_t depth : {15u, 16u, 24u, 32u}) {
    // 15-bit pixels take two whole bytes, as 16-bit ones do, which is also why they are reported
    // as 16 bits below.
    const uint32_t bytes = (depth + 7) / 8;
    std::vector<uint8_t> pixels = RandomBytes(w * h * bytes, depth, 3);
    for (auto& b : pixels) b = static_cast<uint8_t>(b * 85);
    auto raw = Decode(DecodeTga, [&] {
      auto f = TgaHeader(2, w, h, depth, 0x20);
      f.insert(f.end(), pixels.begin(), pixels.end());
      return f;
    }());
    auto rle = Decode(DecodeTga, [&] {
      auto f = TgaHeader(10, w, h, depth, 0x20, 0, 0, 0, 0, 5);
      auto packets = TgaRle(pixels, bytes);
      f.insert(f.end(), packets.begin(), packets.end());
      return f;
    }());
    ASSERT_EQ(raw->result, 0u) << depth;
    ASSERT_EQ(rle->result, 0u) << depth;
    const render::DecodedImage& t = raw->image;
    EXPECT_EQ(t.kind, render::kImageKindTga);
    EXPECT_EQ(t.bitsPerPixel, depth == 15 ? 16 : depth);
    // TGA rows are not padded either: 9 pixels of 24 bits take 27 bytes. The whole picture can
    // therefore be compared in one go.
    EXPECT_EQ(t.stride, w * bytes);
    EXPECT_EQ(t.reserved, 1);
    EXPECT_EQ(t.flags, render::kImageFlagTopDown | (depth == 32 ? render::kImageFlagAlpha : 0));
    EXPECT_EQ(0, std::memcmp(t.pixels, pixels.data(), pixels.size()));
    EXPECT_EQ(0, std::memcmp(rle->image.pixels, pixels.data(), pixels.size()));
  }
  // 15-bit pixels by their 5-bit fields: 0x7C1F is red 31, green 0, blue 31.
  auto f = TgaHeader(2, 1, 1, 15, 0);
  f.insert(f.end(), {0x1F, 0x7C});
  auto d = Decode(DecodeTga, f);
  ASSERT_EQ(d->result, 0u);
  const Rgba rgba = ToRgba(d->image);
  // The 5-bit value is moved up by three bits and the low bits stay 0, so 31 gives 0xF8 and not
  // 0xFF.
  EXPECT_EQ(rgba.bytes[0], 0xF8);
  EXPECT_EQ(rgba.bytes[1], 0);
  EXPECT_EQ(rgba.bytes[2], 0xF8);
  // Colour-mapped with 24-bit entries from index 2, raw and run-length; grey.
  for (uint32_t type : {1u, 9u}) {
    // The map holds 3 entries, the first of which is number 2, so its 9 bytes fill entries 2 to 4
    // and entry 0 stays 0. Bytes come as blue, green, red: 1, 2, 3 reads 0x030201. Descriptor bit
    // 0x10 means right to left.
    auto m = TgaHeader(type, 4, 1, 8, 0x10, 1, 2, 3, 24);
    m.insert(m.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // Indexes count from the start of the full table, not from the map's first entry. The pair of
    // 4s gives the run-length coder a run.
    const std::vector<uint8_t> indexes = {2, 3, 4, 4};
    const std::vector<uint8_t> body = type == 9 ? TgaRle(indexes, 1) : indexes;
    m.insert(m.end(), body.begin(), body.end());
    auto mapped = Decode(DecodeTga, m);
    ASSERT_EQ(mapped->result, 0u) << type;
    EXPECT_EQ(mapped->image.colorTable[2], 0x030201u);
    EXPECT_EQ(mapped->image.colorTable[4], 0x090807u);
    EXPECT_EQ(mapped->image.colorTable[0], 0u);
    EXPECT_EQ(mapped->image.flags, render::kImageFlagRightToLeft);
  }
  for (uint32_t mapBits : {16u, 32u}) {
    auto m = TgaHeader(1, 1, 1, 8, 0, 1, 0, 1, mapBits);
    if (mapBits == 16)
      m.insert(m.end(), {0xE0, 0x03});  // green 31
    else
      m.insert(m.end(), {1, 2, 3, 0xFF});  // alpha dropped
    m.push_back(0);
    auto mapped = Decode(DecodeTga, m);
    ASSERT_EQ(mapped->result, 0u);
    EXPECT_EQ(mapped->image.colorTable[0], mapBits == 16 ? 0x00F800u : 0x030201u);
  }
  auto g = TgaHeader(11, 3, 1, 8, 0);
  // A packet byte with its high bit set is a run of its low 7 bits plus one: 0x82 repeats 77 three
  // times.
  g.insert(g.end(), {0x82, 77});
  auto grey = Decode(DecodeTga, g);
  ASSERT_EQ(grey->result, 0u);
  EXPECT_EQ(grey->image.colorTable[77], 0x4D4D4Du);
  EXPECT_EQ(static_cast<uint8_t*>(grey->image.pixels)[2], 77);
}

TEST(ControlImageTga, RefusesWithItsMessages) {
  std::vector<uint8_t> good = TgaHeader(10, 5, 2, 24, 0);
  auto packets = TgaRle(RandomBytes(30, 2, 2), 3);
  good.insert(good.end(), packets.begin(), packets.end());
  // Shows that the file is accepted whole, without which the refusals of its prefixes would prove
  // nothing.
  EXPECT_EQ(Decode(DecodeTga, good)->result, 0u);
  EXPECT_EQ(Decode(DecodeTga, TgaHeader(0, 5, 2, 24, 0))->result, kTgaMsgNoData);
  EXPECT_EQ(Decode(DecodeTga, TgaHeader(4, 5, 2, 24, 0))->result, kTgaMsgLoad);
  EXPECT_EQ(Decode(DecodeTga, TgaHeader(2, 5, 2, 12, 0))->result, kTgaMsgLoad);
  EXPECT_EQ(Decode(DecodeTga, TgaHeader(1, 5, 2, 8, 0))->result, kTgaMsgLoad);  // mapped without a map
  EXPECT_EQ(Decode(DecodeTga, TgaHeader(2, 0, 2, 24, 0))->result, kTgaMsgLoad);
  // A size of about 17 GB, with no pixel data behind the header.
  EXPECT_EQ(Decode(DecodeTga, TgaHeader(2, 65535, 65535, 32, 0))->result, kTgaMsgLoad);
  ExpectPrefixesRefused(DecodeTga, good, "tga rle");
  std::vector<uint8_t> raw = TgaHeader(3, 4, 4, 8, 0);
  // 4 x 4 grey pixels need 16 bytes, so the file ends with its last pixel and each prefix is short
  // of data.
  raw.resize(raw.size() + 16, 7);
  ExpectPrefixesRefused(DecodeTga, raw, "tga raw");
  // The last packet may run past the picture: it is cut there.
  std::vector<uint8_t> longRun = TgaHeader(11, 2, 1, 8, 0);
  // 0xFF is a run of 128 pixels for a picture of 2.
  longRun.insert(longRun.end(), {0xFF, 5});
  EXPECT_EQ(Decode(DecodeTga, longRun)->result, 0u);
}

// --- The loader's format choice ---------------------------------------------------------------------

TEST(ControlImagePicture, SniffsAndResolvesKinds) {
  auto sniff = [](std::vector<uint8_t> b) { return SniffPictureKind(b.data(), b.size()); };
  EXPECT_EQ(sniff({0xFF, 0xD8, 0xFF}), render::kImageKindJpeg);
  EXPECT_EQ(sniff({'B', 'M', 0}), render::kImageKindBitmap);
  EXPECT_EQ(sniff({0x89, 'P', 'N', 'G', 13}), render::kImageKindPng);
  EXPECT_EQ(sniff({'I', 'I', 42, 0}), render::kImageKindTiff);
  EXPECT_EQ(sniff({'M', 'M', 0, 42}), render::kImageKindTiff);
  // TIFF's 42 must be in the order its mark names. TGA has no signature at the start, so it is the
  // answer for whatever is not recognised, the empty input included.
  EXPECT_EQ(sniff({'I', 'I', 0, 42}), render::kImageKindTga);
  EXPECT_EQ(sniff({'G', 'I', 'F', '8', '9', 'a'}), render::kImageKindGif);
  EXPECT_EQ(sniff({'G', 'I', 'F'}), render::kImageKindTga);
  EXPECT_EQ(sniff({}), render::kImageKindTga);
  const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
  // Source 0 leaves the choice to the bytes. Source 3 names PNG and wins over the GIF bytes, and 7
  // gives 0, no kind. A linked picture goes by its name's extension, in either letter case, and an
  // extension that is not known gives 0 as well.
  EXPECT_EQ(ResolvePictureKind(0, nullptr, gif.data(), gif.size()), render::kImageKindGif);
  EXPECT_EQ(ResolvePictureKind(3, nullptr, gif.data(), gif.size()), render::kImageKindPng);
  EXPECT_EQ(ResolvePictureKind(7, nullptr, gif.data(), gif.size()), 0u);
  EXPECT_EQ(ResolvePictureKind(kPictureSourceLinked, "pics/Photo.PNG", nullptr, 0), render::kImageKindPng);
  EXPECT_EQ(ResolvePictureKind(kPictureSourceLinked, "pics/photo.tif", nullptr, 0), render::kImageKindTiff);
  EXPECT_EQ(ResolvePictureKind(kPictureSourceLinked, "scan.pcd", nullptr, 0), 0u);
  EXPECT_EQ(ResolvePictureKind(kPictureSourceLinked, nullptr, nullptr, 0), 0u);
  // One image serves the calls below without being released, because each of them is expected to
  // fail.
  render::DecodedImage image{};
  EXPECT_EQ(DecodePicture(render::kImageKindBitmap, gif.data(), gif.size(), &image), kPictureMsgUnknownFormat);
  EXPECT_EQ(DecodePicture(0, gif.data(), gif.size(), &image), kPictureMsgUnknownFormat);
  // The signature is enough to choose the GIF decoder, but the screen descriptor after it is
  // absent.
  EXPECT_EQ(DecodePicture(render::kImageKindGif, gif.data(), gif.size(), &image), kGifMsgUnknown);
  // Garbage tried as TGA fails with the TGA message.
  const std::vector<uint8_t> garbage = RandomBytes(40, 77);
  EXPECT_EQ(DecodePicture(SniffPictureKind(garbage.data(), garbage.size()), garbage.data(), garbage.size(), &image),
            kTgaMsgLoad);
  for (uint32_t m : {20200u, 20201u, 20209u, 20210u, 20211u, 20212u, 20213u, 20214u, 20215u, 20216u, 20217u, 20218u,
                     20219u, 20221u, 20222u}) {
    EXPECT_NE(PictureMessageText(m), nullptr) << m;
  }
  // The one gap in the range from 20209 to 20222: a number without a text gives null, so callers
  // must check for it.
  EXPECT_EQ(PictureMessageText(20220), nullptr);
  EXPECT_STREQ(PictureMessageText(20211), "Fehler beim Laden des PNG Bildes.");
}
