// The inflater on streams built bit by bit in the test: stored, fixed and dynamic blocks, the table
// builder, and every fault it must refuse (block type 3, bad stored lengths, over-subscribed and
// incomplete codes, reserved symbols, distances before the start, a missing end-of-block code,
// truncation at every byte, too little room, the zlib header and trailer).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "control/image/inflate.h"
#include "tests/control/image_test_util.h"

using namespace control;
using namespace control::image_test;

namespace {

// DEFLATE's bit order: fields least significant bit first, Huffman codes most significant bit first.
class BitWriter {
 public:
  void Bits(uint32_t value, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) PutBit((value >> i) & 1);
  }
  void Code(uint32_t code, uint32_t n) {
    for (uint32_t i = n; i-- > 0;) PutBit((code >> i) & 1);
  }
  std::vector<uint8_t> Bytes() const { return bytes_; }

 private:
  void PutBit(uint32_t b) {
    if (bit_ == 0) bytes_.push_back(0);
    bytes_.back() = static_cast<uint8_t>(bytes_.back() | b << bit_);
    bit_ = (bit_ + 1) & 7;
  }
  std::vector<uint8_t> bytes_;
  uint32_t bit_ = 0;
};

// RFC 1951, 3.2.6: the fixed literal/length code of a symbol.
void FixedSymbol(BitWriter& w, uint32_t s) {
  if (s < 144) {
    w.Code(0x30 + s, 8);
  } else if (s < 256) {
    w.Code(0x190 + s - 144, 9);
  } else if (s < 280) {
    w.Code(s - 256, 7);
  } else {
    w.Code(0xC0 + s - 280, 8);
  }
}

struct Inflated {
  InflateResult result;
  std::vector<uint8_t> bytes;
};

Inflated Raw(const std::vector<uint8_t>& stream, size_t room = 1 << 16) {
  std::vector<uint8_t> out(room);
  size_t written = 0;
  InflateResult r = InflateRaw(stream.data(), stream.size(), out.data(), out.size(), &written, nullptr);
  out.resize(written);
  return {r, out};
}

// "abcabcabca": literals a, b, c, then length 7 at distance 3 (symbol 261, distance code 2).
std::vector<uint8_t> FixedAbc() {
  BitWriter w;
  w.Bits(1, 1);
  w.Bits(1, 2);
  for (char c : std::string("abc")) FixedSymbol(w, static_cast<uint8_t>(c));
  FixedSymbol(w, 261);
  w.Code(2, 5);
  FixedSymbol(w, 256);
  return w.Bytes();
}

}  // namespace

TEST(ControlImageInflate, StoredBlocksAndEmptyFinalBlock) {
  std::vector<uint8_t> data(70000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  for (size_t block : {size_t{1}, size_t{1000}, size_t{65535}}) {
    const std::vector<uint8_t> z = ZlibStored(data, block, block == 1000);
    std::vector<uint8_t> out(data.size());
    size_t written = 0;
    ASSERT_EQ(InflateZlib(z.data(), z.size(), out.data(), out.size(), &written), InflateResult::kOk) << block;
    EXPECT_EQ(written, data.size());
    EXPECT_EQ(out, data);
  }
  // A stored block of length 0 (a flush) adds nothing.
  const std::vector<uint8_t> empty = {0x00, 0x00, 0x00, 0xFF, 0xFF, 0x01, 0x01, 0x00, 0xFE, 0xFF, 'x'};
  Inflated r = Raw(empty);
  EXPECT_EQ(r.result, InflateResult::kOk);
  EXPECT_EQ(r.bytes, std::vector<uint8_t>{'x'});
}

TEST(ControlImageInflate, FixedCodesWithOverlappingMatch) {
  Inflated r = Raw(FixedAbc());
  ASSERT_EQ(r.result, InflateResult::kOk);
  EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), "abcabcabca");
  // Every literal of the fixed code, 0-255, and the longest match.
  BitWriter w;
  w.Bits(1, 1);
  w.Bits(1, 2);
  for (uint32_t s = 0; s < 256; ++s) FixedSymbol(w, s);
  FixedSymbol(w, 285);  // length 258
  w.Code(0, 5);         // distance 1
  FixedSymbol(w, 256);
  r = Raw(w.Bytes());
  ASSERT_EQ(r.result, InflateResult::kOk);
  ASSERT_EQ(r.bytes.size(), 256u + 258u);
  for (uint32_t s = 0; s < 256; ++s) EXPECT_EQ(r.bytes[s], s);
  for (uint32_t i = 256; i < r.bytes.size(); ++i) EXPECT_EQ(r.bytes[i], 255);
}

TEST(ControlImageInflate, RefusesFaultsWithTheirResults) {
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    InflateResult expected;
  };
  std::vector<Case> cases;
  {
    BitWriter w;  // block type 3
    w.Bits(1, 1);
    w.Bits(3, 2);
    cases.push_back({"type 3", w.Bytes(), InflateResult::kBadBlockType});
  }
  cases.push_back({"stored complement", {0x01, 0x02, 0x00, 0xFC, 0xFF, 'a', 'b'}, InflateResult::kBadStoredLength});
  {
    BitWriter w;  // a match before any output
    w.Bits(1, 1);
    w.Bits(1, 2);
    FixedSymbol(w, 257);
    w.Code(0, 5);
    FixedSymbol(w, 256);
    cases.push_back({"distance before start", w.Bytes(), InflateResult::kBadDistance});
  }
  {
    BitWriter w;  // distance 4 after 3 bytes
    w.Bits(1, 1);
    w.Bits(1, 2);
    for (int i = 0; i < 3; ++i) FixedSymbol(w, 'a');
    FixedSymbol(w, 257);
    w.Code(3, 5);
    FixedSymbol(w, 256);
    cases.push_back({"distance one too far", w.Bytes(), InflateResult::kBadDistance});
  }
  for (uint32_t symbol : {286u, 287u}) {
    BitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    FixedSymbol(w, 'a');
    FixedSymbol(w, symbol);
    w.Bits(0, 16);
    cases.push_back({"reserved length symbol", w.Bytes(), InflateResult::kBadCode});
  }
  for (uint32_t code : {30u, 31u}) {
    BitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    FixedSymbol(w, 'a');
    FixedSymbol(w, 257);
    w.Code(code, 5);
    w.Bits(0, 16);
    cases.push_back({"reserved distance code", w.Bytes(), InflateResult::kBadCode});
  }
  // Dynamic headers: HLIT, HDIST, HCLEN and the code-length code lengths in their stored order (16,
  // 17, 18, 0, ...). With {2, 2, 2, 2} the canonical codes are 0 "00", 16 "01", 17 "10", 18 "11".
  auto dynamic = [](uint32_t hlit, uint32_t hdist, std::vector<uint32_t> clens) {
    BitWriter w;
    w.Bits(1, 1);
    w.Bits(2, 2);
    w.Bits(hlit - 257, 5);
    w.Bits(hdist - 1, 5);
    w.Bits(static_cast<uint32_t>(clens.size()) - 4, 4);
    for (uint32_t l : clens) w.Bits(l, 3);
    return w;
  };
  {
    // Code-length code over-subscribed: three symbols of length 1 (16, 17, 18).
    BitWriter w = dynamic(257, 1, {1, 1, 1, 0});
    w.Bits(0, 32);
    cases.push_back({"over-subscribed code lengths", w.Bytes(), InflateResult::kBadCodeLengths});
  }
  {
    // Code-length code incomplete: a single symbol (0) of length 2.
    BitWriter w = dynamic(257, 1, {0, 0, 0, 2});
    w.Bits(0, 32);
    cases.push_back({"incomplete code lengths", w.Bytes(), InflateResult::kBadCodeLengths});
  }
  {
    // 287 literal/length codes (HLIT 30).
    BitWriter w = dynamic(287, 1, {2, 2, 2, 2});
    w.Bits(0, 32);
    cases.push_back({"too many length codes", w.Bytes(), InflateResult::kBadCodeLengths});
  }
  {
    // The first symbol is 16: a repeat with nothing before it.
    BitWriter w = dynamic(257, 1, {2, 2, 2, 2});
    w.Code(1, 2);
    w.Bits(0, 2);
    w.Bits(0, 32);
    cases.push_back({"repeat without previous", w.Bytes(), InflateResult::kBadCodeLengths});
  }
  {
    // All 258 lengths zero through 18 (138) + 18 (120): no end-of-block code.
    BitWriter w = dynamic(257, 1, {2, 2, 2, 2});
    w.Code(3, 2);
    w.Bits(127, 7);
    w.Code(3, 2);
    w.Bits(109, 7);
    w.Bits(0, 32);
    cases.push_back({"missing end of block", w.Bytes(), InflateResult::kBadCodeLengths});
  }
  {
    // A zero run past the alphabet: 18 with 138 twice = 276 > 258.
    BitWriter w = dynamic(257, 1, {2, 2, 2, 2});
    w.Code(3, 2);
    w.Bits(127, 7);
    w.Code(3, 2);
    w.Bits(127, 7);
    w.Bits(0, 32);
    cases.push_back({"repeat past the alphabet", w.Bytes(), InflateResult::kBadCodeLengths});
  }
  for (const Case& c : cases) EXPECT_EQ(Raw(c.stream).result, c.expected) << c.name;
}

TEST(ControlImageInflate, EveryTruncatedPrefixIsRefused) {
  std::vector<uint8_t> data(3000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * i) >> 3);
  for (const std::vector<uint8_t>& z : {ZlibStored(data, 700), std::vector<uint8_t>{}}) {
    for (size_t n = 0; n < z.size(); ++n) {
      std::vector<uint8_t> out(data.size());
      size_t written = 0;
      EXPECT_NE(InflateZlib(z.data(), n, out.data(), out.size(), &written), InflateResult::kOk) << n;
    }
  }
  const std::vector<uint8_t> fixed = FixedAbc();
  for (size_t n = 0; n < fixed.size(); ++n) {
    EXPECT_EQ(Raw(std::vector<uint8_t>(fixed.begin(), fixed.begin() + n)).result, InflateResult::kTruncated) << n;
  }
}

TEST(ControlImageInflate, OutputRoomIsALimit) {
  Inflated r = Raw(FixedAbc(), 5);
  EXPECT_EQ(r.result, InflateResult::kOutputFull);
  EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), "abcab");
  std::vector<uint8_t> data(100, 'q');
  const std::vector<uint8_t> z = ZlibStored(data);
  // The PNG road gives the bytes it wrote: the room, or what the stream holds.
  std::vector<uint8_t> out(99);
  EXPECT_EQ(InflatePngData(z.data(), z.size(), out.data(), out.size()), 99u);
  out.resize(101);
  EXPECT_EQ(InflatePngData(z.data(), z.size(), out.data(), out.size()), 100u);
  out.resize(100);
  EXPECT_EQ(InflatePngData(z.data(), z.size(), out.data(), out.size()), 100u);
}

TEST(ControlImageInflate, PngRoadReadsNeitherHeaderNorTrailerAndKeepsWhatCameBeforeAFault) {
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
  const std::vector<uint8_t> z = ZlibStored(data, 100);  // three stored blocks of 100 bytes
  std::vector<uint8_t> noHeader = z, noTrailer(z.begin(), z.end() - 4), cut(z.begin(), z.begin() + 2 + 105 + 5 + 50);
  noHeader[0] = noHeader[1] = 0xFF;
  std::vector<uint8_t> badLength = z;
  badLength[2 + 105 + 1] ^= 0xFF;  // the second block's length no longer matches its complement
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    size_t written;
  } cases[] = {
      {"damaged header", noHeader, 300},        {"no trailer", noTrailer, 300},   {"cut in the second block", cut, 150},
      {"damaged second block", badLength, 100}, {"header only", {0x78, 0x01}, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(300, 0xEE);
    const size_t written = InflatePngData(c.stream.data(), c.stream.size(), out.data(), out.size());
    EXPECT_EQ(written, c.written) << c.name;
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + written, data.begin())) << c.name;
  }
}

TEST(ControlImageInflate, ZlibHeaderAndTrailer) {
  std::vector<uint8_t> data = {1, 2, 3, 4, 5};
  std::vector<uint8_t> out(5);
  size_t written = 0;
  std::vector<uint8_t> z = ZlibStored(data);
  ASSERT_EQ(InflateZlib(z.data(), z.size(), out.data(), out.size(), &written), InflateResult::kOk);
  std::vector<uint8_t> bad = z;
  bad.back() ^= 1;
  EXPECT_EQ(InflateZlib(bad.data(), bad.size(), out.data(), out.size(), &written), InflateResult::kBadChecksum);
  for (std::vector<uint8_t> header : {std::vector<uint8_t>{0x79, 0x01}, {0x78, 0x02}, {0x88, 0x1C}, {0x78, 0xBB}}) {
    bad = z;
    bad[0] = header[0];
    bad[1] = header[1];
    EXPECT_EQ(InflateZlib(bad.data(), bad.size(), out.data(), out.size(), &written), InflateResult::kBadHeader)
        << int{header[0]} << " " << int{header[1]};
  }
}

TEST(ControlImageInflate, SortsSymbolsAndBuildsTables) {
  const uint8_t lengths[8] = {3, 3, 3, 3, 3, 2, 4, 4};  // RFC 1951, 3.2.2's example
  uint16_t symbols[8];
  uint16_t counts[16];
  ASSERT_EQ(SortSymbolsByLength(lengths, symbols, 8, counts), 8u);
  const uint16_t order[8] = {5, 0, 1, 2, 3, 4, 6, 7};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(symbols[i], order[i]);
  EXPECT_EQ(counts[2], 1);
  EXPECT_EQ(counts[3], 5);
  EXPECT_EQ(counts[4], 2);

  uint32_t entries[kInflateLitLenEntries];
  HuffmanTable table{entries, kInflateLitLenEntries};
  EXPECT_EQ(BuildHuffmanTable(lengths, 8, HuffmanAlphabet::kCodeLen, &table), InflateResult::kOk);
  const uint8_t over[3] = {1, 1, 1};
  EXPECT_EQ(BuildHuffmanTable(over, 3, HuffmanAlphabet::kDist, &table), InflateResult::kBadCodeLengths);
  const uint8_t single[2] = {0, 1};  // one distance code of one bit: allowed
  EXPECT_EQ(BuildHuffmanTable(single, 2, HuffmanAlphabet::kDist, &table), InflateResult::kOk);
  EXPECT_EQ(BuildHuffmanTable(single, 2, HuffmanAlphabet::kCodeLen, &table), InflateResult::kBadCodeLengths);
  const uint8_t singleTwo[2] = {0, 2};  // one code of two bits: incomplete
  EXPECT_EQ(BuildHuffmanTable(singleTwo, 2, HuffmanAlphabet::kDist, &table), InflateResult::kBadCodeLengths);
  // 15-bit codes go through second-level tables: a complete code of lengths 1, 2, ..., 14, 15, 15.
  uint8_t deep[16];
  for (int i = 0; i < 15; ++i) deep[i] = static_cast<uint8_t>(i + 1);
  deep[15] = 15;
  EXPECT_EQ(BuildHuffmanTable(deep, 16, HuffmanAlphabet::kLitLen, &table), InflateResult::kOk);
  HuffmanTable small{entries, 512};  // no room for the second levels
  EXPECT_EQ(BuildHuffmanTable(deep, 16, HuffmanAlphabet::kLitLen, &small), InflateResult::kBadCodeLengths);
  EXPECT_EQ(InitInflateTables(), 1u);
  FreeInflateTables();
}

TEST(ControlImageInflate, Adler32MatchesKnownValues) {
  // RFC 1950's checksum of "Wikipedia" is 0x11E60398.
  const char* text = "Wikipedia";
  EXPECT_EQ(Adler32(1, reinterpret_cast<const uint8_t*>(text), 9), 0x11E60398u);
  std::vector<uint8_t> big(100000, 0xFF);
  uint32_t whole = Adler32(1, big.data(), big.size());
  uint32_t parts = Adler32(Adler32(1, big.data(), 33333), big.data() + 33333, big.size() - 33333);
  EXPECT_EQ(whole, parts);
}
