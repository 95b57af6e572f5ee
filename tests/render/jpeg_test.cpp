// JPEG decoder: checked-in fixtures (manifest of decoded hashes), refused and damaged files, early
// ends, restart intervals and re-entrancy. Runs natively and under Wine.
#include "render/jpeg.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "tests/render/render_test_util.h"
#include "tests/support/files.h"

using namespace render;
using namespace tests;

namespace {

using render_test::FixturePath;
using render_test::Fnv1a;

// Owns one decode result: the destructor hands the pixels back through FreeDecodedImage, so a test
// that leaves early on a failed ASSERT still releases them. The record starts zeroed, and a
// refused file leaves it that way, so the destructor also runs on records without pixels.
struct Decoded {
  uint32_t result = 0;
  DecodedImage image{};
  Decoded() = default;
  // A copy would hold the same pixel pointer, and both destructors would free it. Declaring this
  // constructor also suppresses the implicit default one, which is why that is spelled out above.
  Decoded(const Decoded&) = delete;
  ~Decoded() { FreeDecodedImage(&image); }
  const uint8_t* Pixels() const { return static_cast<const uint8_t*>(image.pixels); }
  size_t Bytes() const { return static_cast<size_t>(image.stride) * image.height; }
  // Row y counted from the top of the picture (rows are stored bottom-up).
  const uint8_t* Row(uint32_t y) const { return Pixels() + static_cast<size_t>(image.height - 1 - y) * image.stride; }
};

// Nothing here frees an earlier picture, so each caller passes a Decoded that has not been used
// yet.
void Decode(const std::vector<uint8_t>& bytes, Decoded* out) {
  out->result = DecodeJpeg(bytes.data(), bytes.size(), &out->image);
}

// Offset of the first 0xFF `marker` pair at or after `from`, or npos.
size_t FindMarker(const std::vector<uint8_t>& bytes, uint8_t marker, size_t from = 0) {
  // Written as i + 1 < size because size() - 1 would wrap round on an empty vector. The search
  // compares byte pairs and does not follow segment lengths, so a matching pair inside a segment's
  // payload counts too. In entropy-coded data a 0xFF data byte is followed by a stuffed 0x00, so
  // restart markers can be found this way.
  for (size_t i = from; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == marker) return i;
  }
  return std::string::npos;
}

std::vector<uint8_t> Fixture(const std::string& name) {
  std::vector<uint8_t> bytes = ReadFileBytes(FixturePath(name));
  // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value. The test goes on with an empty vector.
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

// --- Manifest -------------------------------------------------------------------------------------

TEST(JpegManifest, FixturesDecodeToTheirListedHashes) {
  std::ifstream manifest(FixturePath("jpeg_manifest.txt"));
  ASSERT_TRUE(manifest.good());
  std::string line;
  int checked = 0;
  // Each entry is "name width height result hash". The fields are parsed only to find the fixture;
  // the check below compares the whole line as text, so entries need single spaces and no trailing
  // blanks.
  while (std::getline(manifest, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, hash;
    uint32_t width = 0, height = 0, result = 0;
    fields >> name >> width >> height >> result >> hash;
    std::vector<uint8_t> bytes = Fixture(name);
    Decoded d;
    Decode(bytes, &d);
    // Room for 16 hexadecimal digits and the terminating zero. The "-" stays for a refused file,
    // which has no pixels to hash; its width and height print as 0 because the record was not
    // filled in.
    char actualHash[17] = "-";
    if (d.result == 0) std::snprintf(actualHash, sizeof actualHash, "%016" PRIx64, Fnv1a(d.Pixels(), d.Bytes()));
    std::ostringstream actual;
    actual << name << ' ' << d.image.width << ' ' << d.image.height << ' ' << d.result << ' ' << actualHash;
    EXPECT_EQ(line, actual.str());
    if (d.result == 0) {
      EXPECT_EQ(d.image.kind, kImageKindJpeg);
      EXPECT_EQ(d.image.bitsPerPixel, 24);
      // Rows carry no padding, not even up to a multiple of 4 bytes. A width of 211 gives a stride
      // of 633. Other tests depend on this when they walk the pixels as one run of triples.
      EXPECT_EQ(d.image.stride, d.image.width * 3);
    }
    ++checked;
  }
  // A manifest holding only comments or blank lines would otherwise pass without decoding
  // anything.
  EXPECT_GT(checked, 0);
}

TEST(Jpeg, GreyscaleGivesEqualBlueGreenRed) {
  for (const char* name : {"photo_gray.jpg", "plasma_gray_prog.jpg"}) {
    Decoded d;
    Decode(Fixture(name), &d);
    ASSERT_EQ(d.result, 0u) << name;
    // Steps over whole pixels across row ends, which works because the stride is exactly three
    // bytes per pixel.
    for (size_t i = 0; i < d.Bytes(); i += 3) {
      ASSERT_EQ(d.Pixels()[i], d.Pixels()[i + 1]) << name << " at " << i;
      ASSERT_EQ(d.Pixels()[i], d.Pixels()[i + 2]) << name << " at " << i;
    }
  }
}

TEST(Jpeg, ScanLayoutsOfOnePictureDecodeToIdenticalBytes) {
  // The same 4:2:0 coefficients coded in one interleaved scan, with restart markers, and one
  // component per scan.
  Decoded interleaved;
  Decode(Fixture("photo_420.jpg"), &interleaved);
  ASSERT_EQ(interleaved.result, 0u);
  for (const char* name : {"photo_restart.jpg", "photo_split.jpg"}) {
    Decoded other;
    Decode(Fixture(name), &other);
    ASSERT_EQ(other.result, 0u) << name;
    // Must be fatal: the comparison below reads the same number of bytes from both pictures.
    ASSERT_EQ(other.Bytes(), interleaved.Bytes()) << name;
    EXPECT_EQ(0, std::memcmp(other.Pixels(), interleaved.Pixels(), other.Bytes())) << name;
  }
}

TEST(Jpeg, FastPathsGiveThePlainBytes) {
  // The double-precision passes and the float and double colour conversions (AVX2 where the processor
  // has it, SSE2 and scalar forms)
  // leave every output they cannot vouch for to the extended-precision sums; the noisy fixtures have
  // blocks and rows of both kinds.
  for (const char* name : {"photo_444.jpg", "photo_422.jpg", "photo_420.jpg", "photo_440.jpg", "photo_gray.jpg",
                           "photo_cmyk.jpg", "photo_im_prog.jpg", "photo_q16.jpg", "plasma_420.jpg",
                           "plasma_gray_prog.jpg", "photo_noisy_q30.jpg", "photo_noisy_gray_q30.jpg"}) {
    const std::vector<uint8_t> bytes = Fixture(name);
    Decoded fast, sse2, scalar, plain;
    Decode(bytes, &fast);
    // Decode() wraps DecodeJpeg only, so the other entry points are called directly. Their images
    // still sit in Decoded records, which free them when an assertion ends the test early.
    sse2.result = DecodeJpegSse2(bytes.data(), bytes.size(), &sse2.image);
    scalar.result = DecodeJpegScalar(bytes.data(), bytes.size(), &scalar.image);
    plain.result = DecodeJpegPlain(bytes.data(), bytes.size(), &plain.image);
    ASSERT_EQ(fast.result, 0u) << name;
    ASSERT_EQ(sse2.result, 0u) << name;
    ASSERT_EQ(scalar.result, 0u) << name;
    ASSERT_EQ(plain.result, 0u) << name;
    // Sizes are settled before the comparisons, so a differing size is reported as such and memcmp
    // stays inside both buffers.
    ASSERT_EQ(fast.Bytes(), plain.Bytes()) << name;
    ASSERT_EQ(sse2.Bytes(), plain.Bytes()) << name;
    ASSERT_EQ(scalar.Bytes(), plain.Bytes()) << name;
    EXPECT_EQ(0, std::memcmp(fast.Pixels(), plain.Pixels(), fast.Bytes())) << name << ": vector paths";
    EXPECT_EQ(0, std::memcmp(sse2.Pixels(), plain.Pixels(), sse2.Bytes())) << name << ": SSE2 paths";
    EXPECT_EQ(0, std::memcmp(scalar.Pixels(), plain.Pixels(), scalar.Bytes())) << name << ": scalar paths";
  }
}

// --- Refused files ----------------------------------------------------------------------------------

struct RefusalCase {
  const char* what;
  const char* fixture;
  // Edits a private copy of the fixture in place; it may also lengthen, shorten or empty it.
  std::function<void(std::vector<uint8_t>&)> change;
  uint32_t expected;
};

// Offsets inside the frame header of a fixture's first SOF0/SOF1/SOF2 segment.
size_t FrameHeader(const std::vector<uint8_t>& b) {
  // The result is the offset of the marker's 0xFF. From there +2 and +3 hold the segment length,
  // +4 the sample precision, +5 and +6 the height, +7 and +8 the width, +9 the component count.
  // Components follow in threes from +10 (identifier, sampling factors, quantisation table), so
  // +11 is the first one's sampling and +14 the second one's.
  for (uint8_t m : {0xC0, 0xC1, 0xC2}) {
    size_t at = FindMarker(b, m);
    if (at != std::string::npos) return at;
  }
  return std::string::npos;
}

// Once the marker is changed to a type outside 0xC0 to 0xC2, FrameHeader no longer finds this
// segment, so any other edit to the header has to come first.
void SetSofMarker(std::vector<uint8_t>& b, uint8_t marker) { b[FrameHeader(b) + 1] = marker; }

TEST(Jpeg, RefusesUnsupportedAndMalformedFilesWithTheirMessage) {
  // Each case starts from a checked-in fixture and brings in one defect, so the message can be put
  // down to that defect. The SOF9 case changes nothing: its fixture is already arithmetic coded.
  const std::vector<RefusalCase> cases = {
      {"not starting with 0xFF", "photo_420.jpg", [](auto& b) { b[0] = 0x00; }, kJpegMsgStructure},
      {"12-bit samples", "photo_420.jpg", [](auto& b) { b[FrameHeader(b) + 4] = 12; }, kJpegMsgPrecision},
      {"16-bit samples", "photo_prog.jpg", [](auto& b) { b[FrameHeader(b) + 4] = 16; }, kJpegMsgPrecision},
      {"two components", "photo_420.jpg", [](auto& b) { b[FrameHeader(b) + 9] = 2; }, kJpegMsgComponents},
      {"five components", "photo_420.jpg", [](auto& b) { b[FrameHeader(b) + 9] = 5; }, kJpegMsgComponents},
      {"sampling factor 3", "photo_420.jpg", [](auto& b) { b[FrameHeader(b) + 11] = 0x32; }, kJpegMsgSampling},
      {"sampling factor 4", "photo_444.jpg", [](auto& b) { b[FrameHeader(b) + 14] = 0x14; }, kJpegMsgSampling},
      {"sampling factor 0", "photo_444.jpg", [](auto& b) { b[FrameHeader(b) + 11] = 0x01; }, kJpegMsgSampling},
      {"quantisation table 4 in the frame", "photo_420.jpg", [](auto& b) { b[FrameHeader(b) + 12] = 4; },
       kJpegMsgStructure},
      {"lossless SOF3", "photo_420.jpg", [](auto& b) { SetSofMarker(b, 0xC3); }, kJpegMsgLossless},
      {"lossless arithmetic SOF11", "photo_420.jpg", [](auto& b) { SetSofMarker(b, 0xCB); }, kJpegMsgLossless},
      {"differential SOF5", "photo_420.jpg", [](auto& b) { SetSofMarker(b, 0xC5); }, kJpegMsgDifferential},
      {"differential SOF6", "photo_420.jpg", [](auto& b) { SetSofMarker(b, 0xC6); }, kJpegMsgDifferential},
      {"differential SOF7", "photo_420.jpg", [](auto& b) { SetSofMarker(b, 0xC7); }, kJpegMsgDifferential},
      {"differential SOF13", "photo_420.jpg", [](auto& b) { SetSofMarker(b, 0xCD); }, kJpegMsgDifferential},
      {"differential SOF14", "photo_420.jpg", [](auto& b) { SetSofMarker(b, 0xCE); }, kJpegMsgDifferential},
      {"differential SOF15", "photo_420.jpg", [](auto& b) { SetSofMarker(b, 0xCF); }, kJpegMsgDifferential},
      {"arithmetic SOF9 (jpegtran -arithmetic)", "photo_arith.jpg", [](auto&) {}, kJpegMsgArithmetic},
      {"arithmetic SOF10", "photo_420.jpg", [](auto& b) { SetSofMarker(b, 0xCA); }, kJpegMsgArithmetic},
      {"width 0", "photo_420.jpg", [](auto& b) { b[FrameHeader(b) + 7] = b[FrameHeader(b) + 8] = 0; },
       kJpegMsgStructure},
      {"height 0 (DNL)", "photo_420.jpg", [](auto& b) { b[FrameHeader(b) + 5] = b[FrameHeader(b) + 6] = 0; },
       kJpegMsgStructure},
      {"65535 x 65535 pixels", "photo_420.jpg", [](auto& b) { std::memset(&b[FrameHeader(b) + 5], 0xFF, 4); },
       kJpegMsgTooLarge},
      {"8192 x 8193 pixels", "photo_420.jpg",
       [](auto& b) {
         // Sizes are stored high byte first, height before width: 0x20, 0x01 is 32 * 256 + 1 =
         // 8193. That is one row above 8192 x 8192, which
         // LargeHeaderOverTinyDataDecodesFromPaddingOnly expects to be accepted.
         const uint8_t size[4] = {0x20, 0x01, 0x20, 0x00};  // height 8193, width 8192
         std::memcpy(&b[FrameHeader(b) + 5], size, 4);
       },
       kJpegMsgTooLarge},
      {"quantisation table number 4", "photo_420.jpg", [](auto& b) { b[FindMarker(b, 0xDB) + 4] = 0x04; },
       kJpegMsgStructure},
      {"quantisation precision nibble 2", "photo_420.jpg", [](auto& b) { b[FindMarker(b, 0xDB) + 4] = 0x20; },
       kJpegMsgStructure},
      {"Huffman class 2", "photo_420.jpg", [](auto& b) { b[FindMarker(b, 0xC4) + 4] = 0x20; }, kJpegMsgStructure},
      {"Huffman table number 4", "photo_420.jpg", [](auto& b) { b[FindMarker(b, 0xC4) + 4] = 0x04; },
       kJpegMsgStructure},
      {"Huffman code lengths over-full", "photo_420.jpg", [](auto& b) { b[FindMarker(b, 0xC4) + 5] = 3; },
       kJpegMsgStructure},
      {"marker length past the end", "photo_420.jpg",
       [](auto& b) {
         size_t at = FindMarker(b, 0xDB);
         // The length becomes 0xFFF0 = 65520, far more than this fixture of about 2 KB holds.
         b[at + 2] = 0xFF;
         b[at + 3] = 0xF0;
       },
       kJpegMsgStructure},
      {"marker length 1", "photo_420.jpg",
       [](auto& b) {
         size_t at = FindMarker(b, 0xE0);
         // The length counts its own two bytes, so 2 is the smallest valid value and 1 cannot even
         // cover the field.
         b[at + 2] = 0;
         b[at + 3] = 1;
       },
       kJpegMsgStructure},
      {"scan names an unknown component", "photo_420.jpg", [](auto& b) { b[FindMarker(b, 0xDA) + 5] = 0x77; },
       kJpegMsgStructure},
      {"scan uses Huffman table 5", "photo_420.jpg", [](auto& b) { b[FindMarker(b, 0xDA) + 6] = 0x05; },
       kJpegMsgStructure},
      {"scan uses an undefined Huffman table", "photo_420.jpg", [](auto& b) { b[FindMarker(b, 0xDA) + 6] = 0x22; },
       kJpegMsgStructure},
      {"scan lists more components than the frame", "photo_gray.jpg", [](auto& b) { b[FindMarker(b, 0xDA) + 4] = 2; },
       kJpegMsgStructure},
      {"progressive scan with Ss > Se", "photo_prog.jpg",
       [](auto& b) {
         size_t at = FindMarker(b, 0xDA);
         // Starting two bytes on skips the first scan's marker, so this finds the second scan.
         at = FindMarker(b, 0xDA, at + 2);
         // A scan header ends with Ss, Se and the Ah/Al byte, so they are addressed back from the
         // segment's end at + 2 + length. With three components the length is 12 and Ss lies at at
         // + 11. The low length byte is enough, as four components give only 14. Ss becomes 9 and
         // Se 5, an empty range.
         b[at + 2 + b[at + 3] - 3] = 9;
         b[at + 2 + b[at + 3] - 2] = 5;
       },
       kJpegMsgStructure},
      {"progressive DC scan with Se > 0", "photo_prog.jpg",
       [](auto& b) {
         size_t at = FindMarker(b, 0xDA);
         b[at + 2 + b[at + 3] - 2] = 5;
       },
       kJpegMsgStructure},
      {"progressive Al of 14", "photo_prog.jpg",
       [](auto& b) {
         size_t at = FindMarker(b, 0xDA);
         // High nibble Ah = 0, low nibble Al = 14, one above the largest point transform allowed,
         // 13.
         b[at + 2 + b[at + 3] - 1] = 0x0E;
       },
       kJpegMsgStructure},
      {"restart interval segment of 3 bytes", "photo_restart.jpg",
       [](auto& b) {
         size_t at = FindMarker(b, 0xDD);
         // The segment normally has length 4: two bytes for the length and two for the interval.
         // With 5 it claims a three-byte payload.
         b[at + 3] = 5;
       },
       kJpegMsgStructure},
      {"second frame header", "photo_420.jpg",
       [](auto& b) {
         size_t at = FrameHeader(b);
         size_t len = b[at + 2] << 8 | b[at + 3];
         // Copied out first because a vector must not be given a range of its own elements to
         // insert. The 2 adds the marker, which the length does not count.
         std::vector<uint8_t> sof(b.begin() + at, b.begin() + at + 2 + len);
         b.insert(b.begin() + at, sof.begin(), sof.end());
       },
       kJpegMsgStructure},
      {"no scan at all", "photo_420.jpg",
       [](auto& b) {
         size_t at = FindMarker(b, 0xDA);
         b.resize(at);
         // The end-of-image marker closes the shortened file properly, so what is tested is the
         // absent scan and not data that breaks off.
         b.push_back(0xFF);
         b.push_back(0xD9);
       },
       kJpegMsgStructure},
      {"empty file", "photo_420.jpg", [](auto& b) { b.clear(); }, kJpegMsgStructure},
  };
  for (const RefusalCase& c : cases) {
    std::vector<uint8_t> bytes = Fixture(c.fixture);
    c.change(bytes);
    DecodedImage image{};
    // A marker value: a decoder that filled in the size before refusing the file would overwrite
    // it.
    image.width = 1234;  // untouched on failure
    uint32_t result = DecodeJpeg(bytes.data(), bytes.size(), &image);
    EXPECT_EQ(result, c.expected) << c.what;
    EXPECT_EQ(image.pixels, nullptr) << c.what;
    EXPECT_EQ(image.width, 1234u) << c.what;
    // Reached after failed expectations too, so a picture that was decoded against expectation is
    // still released.
    FreeDecodedImage(&image);
  }
}

TEST(Jpeg, MissingDataOrRecordGivesStructureMessage) {
  DecodedImage image{};
  // The size is deliberately not 0, so that a check for empty input alone would not catch the null
  // pointer.
  EXPECT_EQ(DecodeJpeg(nullptr, 100, &image), kJpegMsgStructure);
  std::vector<uint8_t> bytes = Fixture("photo_420.jpg");
  EXPECT_EQ(DecodeJpeg(bytes.data(), bytes.size(), nullptr), kJpegMsgStructure);
}

TEST(Jpeg, MessageTextsAreTheStoredOnes) {
  EXPECT_STREQ(JpegMessageText(20209), "Fehlerhafte JPEG Dateistruktur.");
  // The texts are single-byte Latin-1 style strings: \xF6 is one byte, where a UTF-8 o-umlaut
  // would take two and fail the comparison. A hexadecimal escape runs on while hexadecimal digits
  // follow; here the next letters, n and s, end it. Before a letter from a to f the literal would
  // have to be split.
  EXPECT_STREQ(JpegMessageText(20201), "Es k\xF6nnen nur JPEG Bilder mit 8 bit Aufl\xF6sung geladen werden.");
  EXPECT_STREQ(JpegMessageText(20208),
               "Aus patentrechtlichen Gr\xFCnden k\xF6nnen keine arithmetisch codierten JPEG Bilder geladen werden.");
  EXPECT_STREQ(JpegMessageText(20205), "Es k\xF6nnen nur JPEG Bilder bis 8192 x 8192 Bildpunkte geladen werden.");
  // A number without a text gives null, not an empty string.
  EXPECT_EQ(JpegMessageText(20200), nullptr);
}

// --- Early ends and damage ----------------------------------------------------------------------------

TEST(Jpeg, EveryTruncatedPrefixIsHandledCleanly) {
  for (const char* name : {"photo_420.jpg", "photo_prog.jpg", "photo_restart.jpg", "photo_q16.jpg", "photo_cmyk.jpg",
                           "photo_split.jpg", "plasma_gray_prog.jpg", "photo_im_prog.jpg"}) {
    const std::vector<uint8_t> full = Fixture(name);
    Decoded whole;
    Decode(full, &whole);
    ASSERT_EQ(whole.result, 0u) << name;
    const size_t sos = FindMarker(full, 0xDA);
    // First byte after the scan header: two marker bytes plus the length. A length of 12 puts it
    // at sos + 14. A cut exactly here leaves complete headers and no coded data, which already
    // counts as a picture.
    const size_t firstData = sos + 2 + (full[sos + 2] << 8 | full[sos + 3]);
    for (size_t n = 0; n < full.size(); ++n) {
      // Each prefix gets a buffer of its own, so reading beyond n leaves the allocation instead of
      // finding the rest of the file there.
      std::vector<uint8_t> prefix(full.begin(), full.begin() + static_cast<ptrdiff_t>(n));
      Decoded d;
      Decode(prefix, &d);
      if (n < firstData) {
        ASSERT_EQ(d.result, kJpegMsgStructure) << name << " cut at " << n;
      } else {
        // Data that ends after the first scan has begun gives the picture decoded so far.
        ASSERT_EQ(d.result, 0u) << name << " cut at " << n;
        // The size comes from the frame header, so it is the full one however little of the data
        // is left.
        ASSERT_EQ(d.image.width, whole.image.width);
        ASSERT_EQ(d.image.height, whole.image.height);
      }
    }
  }
}

TEST(Jpeg, EarlyEndKeepsTheDecodedRowsAndLeavesTheRestBlack) {
  const std::vector<uint8_t> full = Fixture("photo_420.jpg");
  Decoded whole, cut;
  Decode(full, &whole);
  std::vector<uint8_t> prefix(full.begin(), full.begin() + static_cast<ptrdiff_t>(full.size() * 2 / 3));
  Decode(prefix, &cut);
  ASSERT_EQ(cut.result, 0u);
  // The first MCU row (16 picture rows) is complete in two thirds of the data.
  for (uint32_t y = 0; y < 16; ++y) {
    ASSERT_EQ(0, std::memcmp(cut.Row(y), whole.Row(y), whole.image.stride)) << "row " << y;
  }
  // The bottom picture row is the first one in memory. It lies in the part the shortened data does
  // not reach.
  const uint8_t* last = cut.Row(cut.image.height - 1);
  for (uint32_t i = 0; i < cut.image.stride; ++i) ASSERT_EQ(last[i], 0) << i;
}

TEST(Jpeg, DamageBetweenRestartMarkersStaysInItsInterval) {
  // photo_restart.jpg: 4:2:0, one MCU row (16 picture rows) per restart interval, three intervals.
  const std::vector<uint8_t> clean = Fixture("photo_restart.jpg");
  Decoded reference;
  Decode(clean, &reference);
  ASSERT_EQ(reference.result, 0u);
  // The marker numbered 0 ends the first interval and the one numbered 1 ends the second, so the
  // second interval's data lies from rst0 + 2 up to rst1.
  const size_t rst0 = FindMarker(clean, 0xD0);
  const size_t rst1 = FindMarker(clean, 0xD1);
  ASSERT_NE(rst0, std::string::npos);
  ASSERT_NE(rst1, std::string::npos);
  for (int variant = 0; variant < 2; ++variant) {
    std::vector<uint8_t> damaged = clean;
    // Variant 0 overwrites the middle of the second interval; variant 1 cuts its data short by
    // overwriting the first bytes only (the decoder then reads the wrong number of bits).
    size_t from = variant == 0 ? (rst0 + rst1) / 2 - 8 : rst0 + 2;
    // At most 16 bytes change, and the bound at rst1 keeps that marker intact: the decoder needs
    // it to pick up the third interval. Variant 1 starts after the two bytes of the first marker
    // for the same reason.
    for (size_t i = from; i < from + 16 && i < rst1; ++i) damaged[i] = static_cast<uint8_t>(0x35 + 7 * i);
    Decoded d;
    Decode(damaged, &d);
    ASSERT_EQ(d.result, 0u);
    for (uint32_t y = 0; y < d.image.height; ++y) {
      // Rows 16 to 31 are the damaged interval. The others must match exactly, as DC prediction
      // starts afresh at a restart marker and nothing carries over from one interval to the next.
      if (y >= 16 && y < 32) continue;
      ASSERT_EQ(0, std::memcmp(d.Row(y), reference.Row(y), d.image.stride)) << "variant " << variant << " row " << y;
    }
    // Shows that the damage reached the picture; without this, overwriting bytes to no effect
    // would pass the loop above.
    EXPECT_NE(0, std::memcmp(d.Row(20), reference.Row(20), d.image.stride));
  }
}

TEST(Jpeg, MissingRestartMarkerGivesResyncMessage) {
  std::vector<uint8_t> bytes = Fixture("photo_restart.jpg");
  size_t rst1 = FindMarker(bytes, 0xD1);
  ASSERT_NE(rst1, std::string::npos);
  // Replaced by a marker that is not a restart marker.
  bytes[rst1 + 1] = 0xFE;
  // Used for both calls without a free in between, since the refusal leaves pixels null.
  DecodedImage image{};
  EXPECT_EQ(DecodeJpeg(bytes.data(), bytes.size(), &image), kJpegMsgResync);
  EXPECT_EQ(image.pixels, nullptr);
  // Replaced by data bytes: no restart marker follows before the end of the picture.
  bytes = Fixture("photo_restart.jpg");
  // The fixture was loaded again, so the first change is gone and the offset found earlier still
  // applies.
  bytes[rst1] = 0x12;
  bytes[rst1 + 1] = 0x34;
  EXPECT_EQ(DecodeJpeg(bytes.data(), bytes.size(), &image), kJpegMsgResync);
}

TEST(Jpeg, LargeHeaderOverTinyDataDecodesFromPaddingOnly) {
  // 8192 x 8192 claimed by a file of 2 KB: the decoder stops once the data is used up.
  std::vector<uint8_t> bytes = Fixture("photo_420.jpg");
  size_t sof = FrameHeader(bytes);
  // Both sizes become 0x2000 = 8192, the largest accepted. The stride is then 24576 bytes and the
  // whole picture 201326592 bytes.
  bytes[sof + 5] = 0x20, bytes[sof + 6] = 0x00, bytes[sof + 7] = 0x20, bytes[sof + 8] = 0x00;
  Decoded d;
  Decode(bytes, &d);
  ASSERT_EQ(d.result, 0u);
  EXPECT_EQ(d.image.width, 8192u);
  EXPECT_EQ(d.image.height, 8192u);
  const uint8_t* bottom = d.Row(8191);
  // Black here means the rows beyond the data were left at zero and not painted from padding bits.
  for (uint32_t i = 0; i < d.image.stride; ++i) ASSERT_EQ(bottom[i], 0);
}

TEST(Jpeg, ConcurrentDecodesAgree) {
  const char* names[] = {"photo_420.jpg", "photo_prog.jpg", "photo_cmyk.jpg", "plasma_gray_prog.jpg"};
  // The reference hashes are made one after another before any thread starts, so a difference
  // later points to state shared between decodes.
  std::vector<uint64_t> expected;
  for (const char* name : names) {
    Decoded d;
    Decode(Fixture(name), &d);
    ASSERT_EQ(d.result, 0u);
    expected.push_back(Fnv1a(d.Pixels(), d.Bytes()));
  }
  std::vector<std::vector<uint8_t>> files;
  for (const char* name : names) files.push_back(Fixture(name));
  // One counter per thread: the threads write to separate elements and only read the files and
  // expected hashes, so no lock is needed.
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined before the function returns.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        // Shifts the order per thread: round 0 gives threads 0 to 3 the files 0, 1, 2, 3 and round
        // 1 gives them 1, 2, 3, 0. Different files are thus decoded side by side, and in 20 rounds
        // each thread takes each file five times.
        int i = (t + round) % 4;
        Decoded d;
        Decode(files[i], &d);
        // The result is tested first, so a failed decode is counted without hashing pixels that
        // are not there.
        if (d.result != 0 || Fnv1a(d.Pixels(), d.Bytes()) != expected[i]) ++mismatches[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

TEST(DecodedImageRecord, FreeReleasesAndZeroes) {
  Decoded d;
  Decode(Fixture("photo_420.jpg"), &d);
  ASSERT_EQ(d.result, 0u);
  // The destructor of d frees the same record again at the end of the test. That works only
  // because this call sets pixels to null.
  FreeDecodedImage(&d.image);
  EXPECT_EQ(d.image.pixels, nullptr);
  EXPECT_EQ(d.image.width, 0u);
  // A null record must be accepted and ignored.
  FreeDecodedImage(nullptr);
}

}  // namespace
