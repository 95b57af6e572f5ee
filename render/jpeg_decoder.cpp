// JPEG decoder (see jpeg.h): marker parse, tables, entropy decoding, inverse DCT, colour conversion.
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/byte_order.h"
#include "base/fpu.h"
#include "base/memblock.h"
#include "render/jpeg.h"

namespace render {

namespace {

// ---------------------------------------------------------------------------------------------------
// Constant tables

// Natural (row-major) position of each zigzag index (T.81 Figure A.6). The 16 extra entries send
// indexes past 63, which damaged data can reach, to a harmless position (never written: callers stop
// at 63) and keep the lookups inside the table.
constexpr uint8_t kZigzagToNatural[64 + 16] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,   //
                                               12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,  //
                                               35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,  //
                                               58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,  //
                                               63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

struct SharedTables {
  // basis[x][k] = C(k) * cos((2x + 1) * k * pi / 16) / 2, C(0) = 1/sqrt(2), C(k) = 1 otherwise.
  float basis[8][8];
  // basisByK[k][x] = basis[x][k] as a double (exact), for the double-precision row pass.
  alignas(16) double basisByK[8][8];
  // basisPairs[k][y] = basis[y][k] twice, for the vector column pass (y < 4).
  alignas(16) double basisPairs[8][4][2];
  // basis[7 - x][k] == (-1)^k basis[x][k] for every x and k: the even-odd split of the fast passes
  // holds (it does wherever the cosines round as they should).
  bool mirrored;
  // rangeLimit[x + 512] = x + 128 limited to 0..255, for x from -512 to 511.
  uint8_t rangeLimit[1024];
};

const SharedTables& Tables() {
  static const SharedTables tables = [] {
    SharedTables t{};
    const long double pi = 3.14159265358979323846264338327950288L;
    for (int x = 0; x < 8; ++x) {
      for (int k = 0; k < 8; ++k) {
        long double c = k == 0 ? 1.0L / std::sqrt(2.0L) : 1.0L;
        t.basis[x][k] = static_cast<float>(c * std::cos((2 * x + 1) * k * pi / 16.0L) / 2.0L);
        t.basisByK[k][x] = t.basis[x][k];
      }
    }
    t.mirrored = true;
    for (int x = 0; x < 8; ++x) {
      for (int k = 0; k < 8; ++k) {
        t.mirrored = t.mirrored && t.basis[7 - x][k] == (k & 1 ? -t.basis[x][k] : t.basis[x][k]);
        if (x < 4) t.basisPairs[k][x][0] = t.basisPairs[k][x][1] = t.basis[x][k];
      }
    }
    for (int i = 0; i < 1024; ++i) {
      int v = i - 512 + 128;
      t.rangeLimit[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
    return t;
  }();
  return tables;
}

// Rounds to the nearest integer, ties to even (the rounding mode DecodeJpegWith's precision scope
// sets). The values come from sums of 32-bit coefficients times 16-bit quantisers times basis entries below 1, so they
// lie far inside the 64-bit range.
inline int64_t RoundHalfEven(long double v) {
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
  int64_t r;
  __asm__("fistpll %0" : "=m"(r) : "t"(v) : "st");
  return r;
#else
  return static_cast<int64_t>(std::nearbyint(v));
#endif
}

inline uint8_t Limit(const SharedTables& t, int64_t v) {
  uint64_t index = static_cast<uint64_t>(v + 512);
  if (index < 1024) return t.rangeLimit[index];
  return v < 0 ? 0 : 255;
}

// ---------------------------------------------------------------------------------------------------
// Working state of one decode

constexpr int kMaxComponents = 4;
constexpr int kMaxScanBlocks = 16;  // 4 components x 2 x 2 blocks per MCU

// Bits looked up at once in a Huffman table: most codes of photos, and most AC codes together with
// their value bits (at quality 90 and above the values are long), fit in 11; the two tables of that
// size take 12 KB, well inside the first-level cache.
constexpr int kFastBits = 11;

struct HuffmanTable {
  bool defined = false;
  uint8_t maxSymbol = 0;
  // First level: indexed by the next kFastBits bits; (code length << 8) | symbol, 0 for longer codes.
  uint16_t fast[1u << kFastBits] = {};
  // AC tables: a code whose value bits fit in the same kFastBits bits, decoded whole:
  // (value << 16) | (run << 12) | (code length << 8) | (code length + size); 0 for every other prefix.
  // The bits to skip stand alone in the low byte, one step on the decoder's critical path.
  int32_t fastValue[1u << kFastBits] = {};
  // Longer codes (T.81 F.2.2.3): largest code of each length (-1 none), and the index of the first
  // symbol of each length minus the first code of that length.
  int32_t maxCode[17] = {};
  int32_t valueOffset[17] = {};
  uint8_t symbols[256] = {};
};

struct Component {
  uint8_t id = 0;
  uint8_t h = 1;
  uint8_t v = 1;
  uint8_t quantTable = 0;
  bool quantLatched = false;
  uint32_t quant[64] = {};                  // natural order, latched at the component's first scan
  alignas(16) double quantValues[64] = {};  // the same as doubles, for the vector row pass
  int32_t dcPredictor = 0;
  uint8_t dcTable = 0;
  uint8_t acTable = 0;
  uint32_t blocksWide = 0;  // block grid of a non-interleaved scan (T.81 A.2.2)
  uint32_t blocksHigh = 0;
  uint32_t paddedBlocksWide = 0;  // block grid padded to whole MCUs
  uint32_t paddedBlocksHigh = 0;
  int32_t* coefficients = nullptr;  // buffered mode: paddedBlocksWide x paddedBlocksHigh x 64
  float* samples = nullptr;         // one MCU: (h x 8) x (v x 8) samples, row stride h x 8
  uint8_t shiftX = 0;               // 1 when the component has half the largest factor
  uint8_t shiftY = 0;
};

// Bit reader over the entropy-coded data of one scan (T.81 F.2.2.5, with the marker rules of B.1.1.5):
// a 0x00 after 0xFF is dropped; any other marker, or the end of the buffer, ends the data, and zero
// bits are supplied from then on. The reader never moves past a marker; the scan's caller decides.
struct BitReader {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t position = 0;   // next byte to read
  uint64_t buffer = 0;   // left-aligned
  int bits = 0;          // valid bits in buffer
  bool stopped = false;  // at a marker or at the end of the data
  int marker = -1;       // the marker byte the reader stopped at, -1 at the end of the buffer
  uint64_t paddingBytes = 0;

  void Start(const uint8_t* d, size_t n, size_t at) {
    data = d;
    size = n;
    position = at;
    Reset();
  }
  void Reset() {
    buffer = 0;
    bits = 0;
    stopped = false;
    marker = -1;
    paddingBytes = 0;
  }
  // The whole bytes that fit into bufferBits / bitCount at once when none of the next eight is 0xFF
  // (no marker, no stuffing): the same bytes that Fill's loop would add one at a time. Returns false,
  // with nothing changed, otherwise.
  bool FillWord(uint64_t& bufferBits, int& bitCount) {
    if (stopped || position > size || size - position < 8) return false;
    uint64_t word = base::LoadBe64(data + position);
    const uint64_t inverted = ~word;
    if (((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) != 0) return false;
    const int n = (64 - bitCount) >> 3;
    if (n < 8) word = word >> (64 - 8 * n) << (64 - 8 * n);
    bufferBits |= word >> bitCount;
    bitCount += 8 * n;
    position += static_cast<size_t>(n);
    return true;
  }
  void Fill() {
    if (FillWord(buffer, bits)) return;
    while (bits <= 56) {
      uint32_t byte = 0;
      if (!stopped) byte = NextByte();
      if (stopped) {
        byte = 0;
        ++paddingBytes;
      }
      buffer |= static_cast<uint64_t>(byte) << (56 - bits);
      bits += 8;
    }
  }
  uint32_t NextByte() {
    if (position >= size) {
      stopped = true;
      return 0;
    }
    uint32_t byte = data[position];
    if (byte != 0xFF) {
      ++position;
      return byte;
    }
    // 0xFF: skip fill bytes; 0x00 makes it a data byte; anything else is a marker.
    size_t next = position + 1;
    while (next < size && data[next] == 0xFF) ++next;
    if (next >= size) {
      stopped = true;
      return 0;
    }
    if (data[next] == 0x00) {
      position = next + 1;
      return 0xFF;
    }
    position = next - 1;  // at the last 0xFF before the marker byte
    marker = data[next];
    stopped = true;
    return 0;
  }
  uint32_t Peek(int n) {
    if (bits < n) Fill();
    return static_cast<uint32_t>(buffer >> (64 - n));
  }
  void Skip(int n) {
    buffer <<= n;
    bits -= n;
  }
  uint32_t GetBits(int n) {  // 0 < n <= 16
    uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  // Zero bits consumed beyond the real data.
  uint64_t PaddingBitsUsed() const {
    uint64_t inserted = paddingBytes * 8;
    return inserted > static_cast<uint64_t>(bits) ? inserted - bits : 0;
  }
  bool AtRestartMarker() const { return stopped && marker >= 0xD0 && marker <= 0xD7; }
};

inline int32_t Extend(uint32_t value, int size) {
  // T.81 F.2.2.1: values below 2^(size-1) are negative.
  if (size == 0) return 0;
  if (value < (1u << (size - 1))) return static_cast<int32_t>(value) - static_cast<int32_t>((1u << size) - 1);
  return static_cast<int32_t>(value);
}

// Decoding a code and receiving value bits from a reader that holds at least 16 bits (a code) or
// `size` bits, so that neither refills; the sequential decoder keeps 32 bits for a code and its value.
template <class Bits>
inline int DecodeSymbolFilled(Bits& reader, const HuffmanTable& table) {
  const uint32_t peek = static_cast<uint32_t>(reader.buffer >> 48);
  const uint16_t entry = table.fast[peek >> (16 - kFastBits)];
  if (entry >> 8) {
    reader.Skip(entry >> 8);
    return entry & 0xFF;
  }
  for (int length = kFastBits + 1; length <= 16; ++length) {
    int32_t code = static_cast<int32_t>(peek >> (16 - length));
    if (code <= table.maxCode[length]) {
      reader.Skip(length);
      return table.symbols[(table.valueOffset[length] + code) & 0xFF];
    }
  }
  reader.Skip(16);  // no such code: damaged data
  return 0;
}

template <class Bits>
inline int32_t ReceiveFilled(Bits& reader, int size) {
  if (size == 0) return 0;
  const uint32_t v = static_cast<uint32_t>(reader.buffer >> (64 - size));
  reader.Skip(size);
  return Extend(v, size);
}

inline int DecodeSymbol(BitReader& reader, const HuffmanTable& table) {
  if (reader.bits < 16) reader.Fill();
  return DecodeSymbolFilled(reader, table);
}

inline int32_t Receive(BitReader& reader, int size) {
  if (reader.bits < size) reader.Fill();
  return ReceiveFilled(reader, size);
}

// Which arithmetic the inverse DCT and the colour conversion use; all three give the same bytes.
enum class Arithmetic {
  kVector,  // the fast paths, with SSE2 where the build has it
  kScalar,  // the fast paths in plain C++ (what builds without SSE2 use)
  kPlain,   // every sum in extended precision, one at a time
};

// How the decoded components become blue, green and red.
enum class ColourModel {
  kGrey,  // one component
  kYcc,   // Y, Cb, Cr
  kRgb,   // red, green, blue as stored
  kCmyk,  // cyan, magenta, yellow, black, stored inverted as Adobe's programs write them
  kYcck,  // Y, Cb, Cr of the inverted cyan, magenta and yellow, then black
};

struct Decoder {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t position = 0;
  const JpegInspector* inspector = nullptr;
  Arithmetic arithmetic = Arithmetic::kVector;

  HuffmanTable dcTables[4];
  HuffmanTable acTables[4];
  bool quantDefined[4] = {};
  uint32_t quantTables[4][64] = {};  // natural order

  // What the APP markers say about the colour of the components (libjpeg's rules, ColourModelOf).
  bool jfifSeen = false;
  int adobeTransform = -1;  // the Adobe marker's transform byte, -1 without the marker
  ColourModel colour = ColourModel::kYcc;

  bool frameRead = false;
  bool progressive = false;
  bool buffered = false;  // coefficients kept for the whole picture (progressive, or split scans)
  uint32_t width = 0;
  uint32_t height = 0;
  int componentCount = 0;
  Component components[kMaxComponents];
  int maxH = 1;
  int maxV = 1;
  uint32_t mcusWide = 0;
  uint32_t mcusHigh = 0;
  uint32_t restartInterval = 0;
  uint32_t scansRead = 0;
  bool pictureDone = false;  // sequential picture complete (later scans are not read)

  uint8_t* pixels = nullptr;  // OwnMemBlock, width x height x 3, bottom-up
  std::unique_ptr<int32_t[]> coefficientStore;
  std::unique_ptr<uint8_t[]> mcuDone;  // 1 for each MCU whose pixels are written
  std::unique_ptr<float[]> sampleStore;

  // Scan state.
  int scanCount = 0;
  int scanComponents[kMaxComponents] = {};
  int ss = 0, se = 63, ah = 0, al = 0;
  uint32_t eobRun = 0;
  BitReader reader;

  ~Decoder() {
    if (pixels) base::OwnFreeMem(pixels);
  }

  uint32_t Run();
  uint32_t ReadLength(size_t* segmentEnd);
  uint32_t ReadFrameHeader(size_t end, bool isProgressive);
  uint32_t ReadHuffmanTables(size_t end);
  uint32_t ReadQuantTables(size_t end);
  uint32_t ReadRestartInterval(size_t end);
  void ReadAppMarker(uint8_t marker, size_t end);
  ColourModel ColourModelOf() const;
  uint32_t ReadScanHeader(size_t end);
  uint32_t PrepareBuffers();
  uint32_t DecodeScan();
  uint32_t HandleRestart(uint32_t* intervalLeft, bool* ended);
  void LatchQuant(Component& c) const;
  void DecodeSequentialBlock(Component& c, int32_t* block);
  void DecodeDcFirst(Component& c, int32_t* block);
  void DecodeDcRefine(int32_t* block);
  void DecodeAcFirst(Component& c, int32_t* block);
  void DecodeAcRefine(Component& c, int32_t* block);
  void DecodeBlock(Component& c, int32_t* block);
  void TransformBlock(const Component& c, const int32_t* block, float* out, int stride) const;
  void TransformBlockPlain(const Component& c, const int32_t* block, float* out, int stride) const;
  void ConvertMcu(uint32_t mcuX, uint32_t mcuY);
  void ConvertRowPlain(const float* const* row, uint32_t w, uint8_t* out) const;
  void ConvertRowDirect(const float* const* row, uint32_t w, uint8_t* out) const;
  bool ConvertRowVector(const float* const* row, uint32_t w, uint8_t* out) const;
#if defined(__SSE2__)
  bool ConvertRowGrey(const float* const* row, uint32_t w, uint8_t* out) const;
  template <int ShiftY, int ShiftCb, int ShiftCr>
  void ConvertMcuFloat(uint32_t w, uint32_t h, uint8_t* out, size_t stride) const;
  bool ConvertRowFast(const float* const* row, uint32_t w, uint8_t* out) const;
#endif
  void ZeroUnconverted();
  void FinishBuffered();
  uint16_t Read16(size_t at) const { return static_cast<uint16_t>(data[at] << 8 | data[at + 1]); }
};

// ---------------------------------------------------------------------------------------------------
// Marker segments

// Reads a marker segment's length at `position` (which it counts itself) and checks it against the
// data; *segmentEnd is the position after the segment.
uint32_t Decoder::ReadLength(size_t* segmentEnd) {
  if (size - position < 2) return kJpegMsgStructure;
  uint32_t length = Read16(position);
  if (length < 2 || length > size - position) return kJpegMsgStructure;
  *segmentEnd = position + length;
  position += 2;
  return kJpegOk;
}

uint32_t Decoder::ReadFrameHeader(size_t end, bool isProgressive) {
  if (frameRead) return kJpegMsgStructure;  // one frame per file
  if (end - position < 6) return kJpegMsgStructure;
  if (data[position] != 8) return kJpegMsgPrecision;
  height = Read16(position + 1);
  width = Read16(position + 3);
  int count = data[position + 5];
  position += 6;
  if (count != 1 && count != 3 && count != 4) return kJpegMsgComponents;
  if (end - position < static_cast<size_t>(count) * 3) return kJpegMsgStructure;
  componentCount = count;
  maxH = maxV = 0;
  for (int i = 0; i < count; ++i) {
    Component& c = components[i];
    c.id = data[position];
    c.h = data[position + 1] >> 4;
    c.v = data[position + 1] & 15;
    c.quantTable = data[position + 2];
    position += 3;
    if (c.h < 1 || c.h > 2 || c.v < 1 || c.v > 2) return kJpegMsgSampling;
    if (c.quantTable > 3) return kJpegMsgStructure;
    for (int j = 0; j < i; ++j) {
      if (components[j].id == c.id) return kJpegMsgStructure;
    }
    if (c.h > maxH) maxH = c.h;
    if (c.v > maxV) maxV = c.v;
  }
  if (position != end) return kJpegMsgStructure;
  if (width == 0 || height == 0) return kJpegMsgStructure;  // DNL is not supported
  if (static_cast<uint64_t>(width) * height > kJpegMaxPixels) return kJpegMsgTooLarge;
  // A single component is always coded one block per MCU over its own grid (T.81 A.2.2).
  if (count == 1) components[0].h = components[0].v = 1, maxH = maxV = 1;
  mcusWide = (width + 8 * maxH - 1) / (8 * maxH);
  mcusHigh = (height + 8 * maxV - 1) / (8 * maxV);
  for (int i = 0; i < count; ++i) {
    Component& c = components[i];
    uint64_t compWidth = (static_cast<uint64_t>(width) * c.h + maxH - 1) / maxH;
    uint64_t compHeight = (static_cast<uint64_t>(height) * c.v + maxV - 1) / maxV;
    c.blocksWide = static_cast<uint32_t>((compWidth + 7) / 8);
    c.blocksHigh = static_cast<uint32_t>((compHeight + 7) / 8);
    c.paddedBlocksWide = mcusWide * c.h;
    c.paddedBlocksHigh = mcusHigh * c.v;
    c.shiftX = c.h < maxH ? 1 : 0;
    c.shiftY = c.v < maxV ? 1 : 0;
  }
  progressive = isProgressive;
  buffered = isProgressive;
  frameRead = true;
  return kJpegOk;
}

uint32_t Decoder::ReadHuffmanTables(size_t end) {
  while (position < end) {
    if (end - position < 17) return kJpegMsgStructure;
    int tableClass = data[position] >> 4;
    int number = data[position] & 15;
    if (tableClass > 1 || number > 3) return kJpegMsgStructure;
    uint32_t counts[17] = {};
    uint32_t total = 0;
    for (int length = 1; length <= 16; ++length) {
      counts[length] = data[position + length];
      total += counts[length];
    }
    position += 17;
    if (total > 256 || end - position < total) return kJpegMsgStructure;
    HuffmanTable& table = tableClass == 0 ? dcTables[number] : acTables[number];
    table = HuffmanTable{};
    std::memcpy(table.symbols, data + position, total);
    position += total;
    // Canonical codes (T.81 Annex C); a set of counts that overflows its lengths is refused.
    uint32_t code = 0;
    uint32_t index = 0;
    for (int length = 1; length <= 16; ++length) {
      table.valueOffset[length] = static_cast<int32_t>(index) - static_cast<int32_t>(code);
      for (uint32_t i = 0; i < counts[length]; ++i, ++code, ++index) {
        if (code >= (1u << length)) return kJpegMsgStructure;  // more codes than the length holds
        if (length <= kFastBits) {
          uint32_t first = code << (kFastBits - length);
          uint32_t span = 1u << (kFastBits - length);
          for (uint32_t j = 0; j < span; ++j) {
            table.fast[first + j] = static_cast<uint16_t>(length << 8 | table.symbols[index]);
          }
        }
      }
      table.maxCode[length] = counts[length] ? static_cast<int32_t>(code) - 1 : -1;
      code <<= 1;
    }
    for (uint32_t i = 0; i < total; ++i) {
      if (table.symbols[i] > table.maxSymbol) table.maxSymbol = table.symbols[i];
    }
    for (uint32_t prefix = 0; prefix < (1u << kFastBits) && tableClass == 1; ++prefix) {
      const uint32_t entry = table.fast[prefix];
      const uint32_t length = entry >> 8, run = (entry >> 4) & 15, valueSize = entry & 15;
      if (length == 0 || valueSize == 0 || length + valueSize > kFastBits) continue;
      const uint32_t valueBits = (prefix >> (kFastBits - length - valueSize)) & ((1u << valueSize) - 1);
      const int32_t value = Extend(valueBits, static_cast<int>(valueSize));
      table.fastValue[prefix] =
          static_cast<int32_t>(static_cast<uint32_t>(value) << 16 | run << 12 | length << 8 | (length + valueSize));
    }
    table.defined = total > 0;
  }
  return kJpegOk;
}

uint32_t Decoder::ReadQuantTables(size_t end) {
  while (position < end) {
    int precision = data[position] >> 4;
    int number = data[position] & 15;
    ++position;
    if (precision > 1 || number > 3) return kJpegMsgStructure;
    size_t bytes = precision ? 128 : 64;
    if (end - position < bytes) return kJpegMsgStructure;
    for (int i = 0; i < 64; ++i) {
      uint32_t value = precision ? Read16(position + 2 * i) : data[position + i];
      quantTables[number][kZigzagToNatural[i]] = value;
    }
    position += bytes;
    quantDefined[number] = true;
  }
  return kJpegOk;
}

uint32_t Decoder::ReadRestartInterval(size_t end) {
  if (end - position != 2) return kJpegMsgStructure;
  restartInterval = Read16(position);
  position = end;
  return kJpegOk;
}

// APP0 "JFIF" and APP14 "Adobe" (the transform byte: 0 none, 1 YCbCr, 2 YCCK). Other APP0 and APP14
// contents, and markers too short for their fields, are ignored as libjpeg ignores them.
void Decoder::ReadAppMarker(uint8_t marker, size_t end) {
  const size_t length = end - position;
  if (marker == 0xE0 && length >= 5 && std::memcmp(data + position, "JFIF", 5) == 0) jfifSeen = true;
  if (marker == 0xEE && length >= 12 && std::memcmp(data + position, "Adobe", 5) == 0) {
    adobeTransform = data[position + 11];
  }
}

// libjpeg's rules: three components are Y, Cb, Cr unless an Adobe marker (without a JFIF marker)
// says transform 0, or, with neither marker, the identifiers spell R, G, B; four components are
// CMYK unless an Adobe marker says another transform than 0, which libjpeg takes for YCCK.
ColourModel Decoder::ColourModelOf() const {
  if (componentCount == 1) return ColourModel::kGrey;
  if (componentCount == 3) {
    if (jfifSeen) return ColourModel::kYcc;
    if (adobeTransform >= 0) return adobeTransform == 0 ? ColourModel::kRgb : ColourModel::kYcc;
    const bool rgbIds = components[0].id == 'R' && components[1].id == 'G' && components[2].id == 'B';
    return rgbIds ? ColourModel::kRgb : ColourModel::kYcc;
  }
  return adobeTransform > 0 ? ColourModel::kYcck : ColourModel::kCmyk;
}

uint32_t Decoder::ReadScanHeader(size_t end) {
  if (!frameRead) return kJpegMsgStructure;
  if (++scansRead > kJpegMaxScans) return kJpegMsgStructure;
  if (end - position < 1) return kJpegMsgStructure;
  int count = data[position++];
  if (count < 1 || count > componentCount) return kJpegMsgStructure;
  if (end - position != static_cast<size_t>(count) * 2 + 3) return kJpegMsgStructure;
  int blocks = 0;
  for (int i = 0; i < count; ++i) {
    uint8_t selector = data[position];
    uint8_t tables = data[position + 1];
    position += 2;
    int found = -1;
    for (int j = 0; j < componentCount; ++j) {
      if (components[j].id == selector) found = j;
    }
    if (found < 0) return kJpegMsgStructure;
    for (int j = 0; j < i; ++j) {
      if (scanComponents[j] == found) return kJpegMsgStructure;
    }
    if ((tables >> 4) > 3 || (tables & 15) > 3) return kJpegMsgStructure;
    scanComponents[i] = found;
    components[found].dcTable = tables >> 4;
    components[found].acTable = tables & 15;
    blocks += components[found].h * components[found].v;
  }
  if (blocks > kMaxScanBlocks) return kJpegMsgStructure;
  scanCount = count;
  ss = data[position];
  se = data[position + 1];
  ah = data[position + 2] >> 4;
  al = data[position + 2] & 15;
  position = end;
  if (progressive) {
    // T.81 G.1.1.1.1: DC scans (Ss = 0) carry only the DC coefficient; AC scans one component.
    if (ss > se || se > 63) return kJpegMsgStructure;
    if (ss == 0 && se != 0) return kJpegMsgStructure;
    if (ss > 0 && count != 1) return kJpegMsgStructure;
    if (ah > 13 || al > 13 || (ah != 0 && al != ah - 1)) return kJpegMsgStructure;
  } else if (se > 63) {
    return kJpegMsgStructure;
  }
  // The tables the scan will use must exist and fit the coding.
  for (int i = 0; i < count; ++i) {
    const Component& c = components[scanComponents[i]];
    bool needsDc = !progressive || (ss == 0 && ah == 0);
    bool needsAc = !progressive || ss > 0;
    if (needsDc && (!dcTables[c.dcTable].defined || dcTables[c.dcTable].maxSymbol > 15)) {
      return kJpegMsgStructure;
    }
    if (needsAc && !acTables[c.acTable].defined) return kJpegMsgStructure;
  }
  return kJpegOk;
}

// Allocates the pixel block and the working buffers at the first scan.
uint32_t Decoder::PrepareBuffers() {
  if (pixels) return kJpegOk;
  uint64_t pixelBytes = static_cast<uint64_t>(width) * height * 3;
  if (pixelBytes > base::kMemBlockMaxSize) return kJpegMsgTooLarge;
  pixels = static_cast<uint8_t*>(base::OwnAllocMem(static_cast<uint32_t>(pixelBytes)));
  if (!pixels) return base::kErrorOutOfMemory;
  // Every pixel is written by ConvertMcu or, for MCUs never reached, zeroed by ZeroUnconverted.
  mcuDone.reset(new (std::nothrow) uint8_t[static_cast<size_t>(mcusWide) * mcusHigh]());
  if (!mcuDone) return base::kErrorOutOfMemory;

  uint64_t sampleCount = 0;
  for (int i = 0; i < componentCount; ++i) sampleCount += uint64_t{64} * components[i].h * components[i].v;
  sampleStore.reset(new (std::nothrow) float[sampleCount]());
  if (!sampleStore) return base::kErrorOutOfMemory;
  float* samples = sampleStore.get();
  for (int i = 0; i < componentCount; ++i) {
    components[i].samples = samples;
    samples += 64 * components[i].h * components[i].v;
  }

  if (buffered) {
    uint64_t blocks = 0;
    for (int i = 0; i < componentCount; ++i) {
      blocks += static_cast<uint64_t>(components[i].paddedBlocksWide) * components[i].paddedBlocksHigh;
    }
    if (blocks * 256 > kJpegMaxCoefficientBytes) return kJpegMsgTooLarge;
    coefficientStore.reset(new (std::nothrow) int32_t[blocks * 64]());
    if (!coefficientStore) return base::kErrorOutOfMemory;
    int32_t* store = coefficientStore.get();
    for (int i = 0; i < componentCount; ++i) {
      components[i].coefficients = store;
      store += static_cast<uint64_t>(components[i].paddedBlocksWide) * components[i].paddedBlocksHigh * 64;
    }
  }
  return kJpegOk;
}

// ---------------------------------------------------------------------------------------------------
// Block decoding

// The reader's bit buffer in local variables, which the block's stores cannot reach (they could reach
// the reader's own fields), so the compiler keeps them in registers; refilled through the reader.
struct LocalBits {
  BitReader& reader;
  uint64_t buffer;
  int bits;

  explicit LocalBits(BitReader& r) : reader(r), buffer(r.buffer), bits(r.bits) {}
  ~LocalBits() {
    reader.buffer = buffer;
    reader.bits = bits;
  }
  LocalBits(const LocalBits&) = delete;
  LocalBits& operator=(const LocalBits&) = delete;
  // At least 32 bits: a code and its value bits take at most 16 + 15.
  void Refill() {
    if (bits >= 32 || reader.FillWord(buffer, bits)) return;
    reader.buffer = buffer;
    reader.bits = bits;
    reader.Fill();
    buffer = reader.buffer;
    bits = reader.bits;
  }
  void Skip(int n) {
    buffer <<= n;
    bits -= n;
  }
};

// Copies the component's quantisation table for the rest of the picture.
void Decoder::LatchQuant(Component& c) const {
  std::memcpy(c.quant, quantTables[c.quantTable], sizeof c.quant);
  for (int i = 0; i < 64; ++i) c.quantValues[i] = c.quant[i];
}

// Clears a block of coefficients (aligned to 16 bytes); stores of 16 bytes where the build has them,
// which beat the string instruction a plain memset of this size becomes.
inline void ZeroBlock(int32_t* block) {
#if defined(__SSE2__)
  for (int i = 0; i < 64; i += 4) _mm_store_si128(reinterpret_cast<__m128i*>(block + i), _mm_setzero_si128());
#else
  std::memset(block, 0, 64 * sizeof *block);
#endif
}

// T.81 F.2.2.1 and F.2.2.2.
// A code and its value bits take at most 16 + 15 bits, so one refill check per coefficient serves.
void Decoder::DecodeSequentialBlock(Component& c, int32_t* block) {
  LocalBits reader(this->reader);
  reader.Refill();
  int s = DecodeSymbolFilled(reader, dcTables[c.dcTable]);
  int32_t diff = ReceiveFilled(reader, s);
  c.dcPredictor = static_cast<int32_t>(static_cast<uint32_t>(c.dcPredictor) + static_cast<uint32_t>(diff));
  block[0] = c.dcPredictor;
  const HuffmanTable& ac = acTables[c.acTable];
  const int last = se;  // a local: the block's stores could reach the member
  for (int k = 1; k <= last; ++k) {
    reader.Refill();
    const int32_t fast = ac.fastValue[reader.buffer >> (64 - kFastBits)];
    if (fast) {  // a short code with its value bits
      k += (fast >> 12) & 15;
      if (k > last) {
        reader.Skip((fast >> 8) & 15);  // a run past the last coefficient: damaged data
        break;
      }
      reader.Skip(fast & 0xFF);
      block[kZigzagToNatural[k]] = fast >> 16;
      continue;
    }
    int rs = DecodeSymbolFilled(reader, ac);
    int r = rs >> 4;
    s = rs & 15;
    if (s) {
      k += r;
      if (k > last) break;  // a run past the last coefficient: damaged data
      block[kZigzagToNatural[k]] = ReceiveFilled(reader, s);
    } else if (r == 15) {
      k += 15;
    } else {
      break;
    }
  }
}

// T.81 G.1.2.1: DC first scan.
void Decoder::DecodeDcFirst(Component& c, int32_t* block) {
  int s = DecodeSymbol(reader, dcTables[c.dcTable]);
  int32_t diff = Receive(reader, s);
  c.dcPredictor = static_cast<int32_t>(static_cast<uint32_t>(c.dcPredictor) + static_cast<uint32_t>(diff));
  block[0] = static_cast<int32_t>(static_cast<uint32_t>(c.dcPredictor) << al);
}

// T.81 G.1.2.1: DC refinement, one bit.
void Decoder::DecodeDcRefine(int32_t* block) {
  if (reader.GetBits(1)) block[0] = static_cast<int32_t>(static_cast<uint32_t>(block[0]) | (1u << al));
}

// T.81 G.1.2.2: AC first scan with end-of-band runs.
void Decoder::DecodeAcFirst(Component& c, int32_t* block) {
  if (eobRun > 0) {
    --eobRun;
    return;
  }
  const HuffmanTable& ac = acTables[c.acTable];
  for (int k = ss; k <= se; ++k) {
    int rs = DecodeSymbol(reader, ac);
    int r = rs >> 4;
    int s = rs & 15;
    if (s) {
      k += r;
      if (k > se) break;
      uint32_t value = static_cast<uint32_t>(Receive(reader, s));
      block[kZigzagToNatural[k]] = static_cast<int32_t>(value << al);
    } else if (r == 15) {
      k += 15;
    } else {
      eobRun = (1u << r) - 1;
      if (r) eobRun += reader.GetBits(r);
      break;
    }
  }
}

// T.81 G.1.2.3: AC refinement: correction bits for coefficients already non-zero, new coefficients of
// magnitude 2^Al, and end-of-band runs.
void Decoder::DecodeAcRefine(Component& c, int32_t* block) {
  const int32_t plus = static_cast<int32_t>(1u << al);
  const int32_t minus = -plus;
  const HuffmanTable& ac = acTables[c.acTable];
  auto refine = [&](int32_t& coef) {
    if (reader.GetBits(1) && (coef & plus) == 0) coef += coef >= 0 ? plus : minus;
  };
  int k = ss;
  if (eobRun == 0) {
    for (; k <= se; ++k) {
      int rs = DecodeSymbol(reader, ac);
      int r = rs >> 4;
      int s = rs & 15;
      int32_t value = 0;
      if (s) {
        // Size must be 1 (T.81); any other size is damaged data and taken as 1.
        value = reader.GetBits(1) ? plus : minus;
      } else if (r != 15) {
        eobRun = 1u << r;
        if (r) eobRun += reader.GetBits(r);
        break;
      }
      // Skip r zero coefficients (refining the non-zero ones on the way), then place the new value.
      for (; k <= se; ++k) {
        int32_t& coef = block[kZigzagToNatural[k]];
        if (coef != 0) {
          refine(coef);
        } else {
          if (r == 0) break;
          --r;
        }
      }
      if (value && k <= se) block[kZigzagToNatural[k]] = value;
    }
  }
  if (eobRun > 0) {
    // Inside an end-of-band run only the non-zero coefficients receive correction bits.
    for (; k <= se; ++k) {
      int32_t& coef = block[kZigzagToNatural[k]];
      if (coef != 0) refine(coef);
    }
    --eobRun;
  }
}

void Decoder::DecodeBlock(Component& c, int32_t* block) {
  if (!progressive) {
    DecodeSequentialBlock(c, block);
  } else if (ss == 0) {
    if (ah == 0) {
      DecodeDcFirst(c, block);
    } else {
      DecodeDcRefine(block);
    }
  } else if (ah == 0) {
    DecodeAcFirst(c, block);
  } else {
    DecodeAcRefine(c, block);
  }
}

// ---------------------------------------------------------------------------------------------------
// Inverse DCT and colour conversion

// The column pass in double precision, for the outputs where that provably gives the float that the
// extended-precision sum gives. Each product of a 32-bit float row value and a 32-bit float basis entry
// is exact in double precision. The sums use the even-odd split of the basis (basis[7 - y][k] =
// (-1)^k basis[y][k], which Tables checks): for y < 4, E is the sum over even k and O the sum over odd
// k (at most four products each), out[y] = E + O and out[7 - y] = E - O; half the products of the
// direct sums. That double sum (at most seven roundings) and the extended sum (up to 8 terms in order
// of k) both lie within 7 * 2^-53 * sum|products| <= 2^-51 * sum|row values| of the exact sum. When
// rounding the double sum minus and plus a wider margin (2^-48 * sum|row values|) to 32-bit floats
// gives one float, every value in that interval, the extended sum among them, rounds to that same
// float. Rows are the bits of rowMask (the rows with a non-zero value). Returns false (nothing
// written) when some output lies too near a rounding boundary; the caller then forms the extended
// sums.
bool ColumnsInDoubleScalar(const float* pass, uint32_t rowMask, float* out, int stride) {
  const SharedTables& t = Tables();
  double half[2][4][8] = {};  // [parity of k][y < 4][x]
  double magnitude[8] = {};
  for (uint32_t bits = rowMask; bits; bits &= bits - 1) {
    const int k = std::countr_zero(bits);
    const float* p = pass + k * 8;
    double(*h)[8] = half[k & 1];
    for (int x = 0; x < 8; ++x) magnitude[x] += std::fabs(static_cast<double>(p[x]));
    for (int y = 0; y < 4; ++y) {
      const double b = t.basisByK[k][y];
      for (int x = 0; x < 8; ++x) h[y][x] += static_cast<double>(p[x]) * b;
    }
  }
  float result[8][8];
  bool ambiguous = false;
  for (int x = 0; x < 8; ++x) {
    const double margin = magnitude[x] * 0x1p-48;
    for (int y = 0; y < 4; ++y) {
      for (int side = 0; side < 2; ++side) {  // y, then 7 - y
        const double sum = side ? half[0][y][x] - half[1][y][x] : half[0][y][x] + half[1][y][x];
        const float lo = static_cast<float>(sum - margin);
        ambiguous |= lo != static_cast<float>(sum + margin);
        result[side ? 7 - y : y][x] = lo;
      }
    }
  }
  if (ambiguous) return false;
  for (int y = 0; y < 8; ++y) std::memcpy(out + y * stride, result[y], sizeof result[y]);
  return true;
}

#if defined(__SSE2__)
// ColumnsInDoubleScalar with two columns per register, four columns at a time: the 16 even and odd
// sums of four columns stay in registers while the even rows, then the odd rows, are added in.
bool ColumnsInDoubleSse2(const float* pass, uint32_t rowMask, float* out, int stride) {
  const SharedTables& t = Tables();
  const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
  alignas(16) float result[8][8];
  __m128 ambiguous = _mm_setzero_ps();
  for (int x0 = 0; x0 < 8; x0 += 4) {
    __m128d half[2][4][2];  // [parity of k][y < 4][column pair]
    __m128d magnitude[2] = {_mm_setzero_pd(), _mm_setzero_pd()};
    for (int parity = 0; parity < 2; ++parity) {
      __m128d s[4][2];
      for (int y = 0; y < 4; ++y) s[y][0] = s[y][1] = _mm_setzero_pd();
      for (uint32_t bits = rowMask & (parity ? 0xAAu : 0x55u); bits; bits &= bits - 1) {
        const int k = std::countr_zero(bits);
        const __m128 p = _mm_load_ps(pass + k * 8 + x0);
        const __m128d v0 = _mm_cvtps_pd(p), v1 = _mm_cvtps_pd(_mm_movehl_ps(p, p));
        magnitude[0] = _mm_add_pd(magnitude[0], _mm_and_pd(v0, absMask));
        magnitude[1] = _mm_add_pd(magnitude[1], _mm_and_pd(v1, absMask));
        for (int y = 0; y < 4; ++y) {
          const __m128d b = _mm_load_pd(t.basisPairs[k][y]);
          s[y][0] = _mm_add_pd(s[y][0], _mm_mul_pd(v0, b));
          s[y][1] = _mm_add_pd(s[y][1], _mm_mul_pd(v1, b));
        }
      }
      for (int y = 0; y < 4; ++y) half[parity][y][0] = s[y][0], half[parity][y][1] = s[y][1];
    }
    const __m128d scale = _mm_set1_pd(0x1p-48);
    const __m128d m0 = _mm_mul_pd(magnitude[0], scale), m1 = _mm_mul_pd(magnitude[1], scale);
    // Rounds the pairs below and above each sum to floats; notes where the two differ.
    auto ends = [&](__m128d a, __m128d b, float* dest) {
      const __m128 lo = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(a, m0)), _mm_cvtpd_ps(_mm_sub_pd(b, m1)));
      const __m128 hi = _mm_movelh_ps(_mm_cvtpd_ps(_mm_add_pd(a, m0)), _mm_cvtpd_ps(_mm_add_pd(b, m1)));
      ambiguous = _mm_or_ps(ambiguous, _mm_cmpneq_ps(lo, hi));
      _mm_store_ps(dest, lo);
    };
    for (int y = 0; y < 4; ++y) {
      ends(_mm_add_pd(half[0][y][0], half[1][y][0]), _mm_add_pd(half[0][y][1], half[1][y][1]), result[y] + x0);
      ends(_mm_sub_pd(half[0][y][0], half[1][y][0]), _mm_sub_pd(half[0][y][1], half[1][y][1]), result[7 - y] + x0);
    }
  }
  if (_mm_movemask_ps(ambiguous)) return false;
  for (int y = 0; y < 8; ++y) std::memcpy(out + y * stride, result[y], sizeof result[y]);
  return true;
}
#endif

// The row pass of TransformBlock (see there) for the rows of rowMask into pass, one non-zero
// coefficient (a bit of nonZero) at a time. Returns false, with pass unfinished, when an input
// (coefficient times quantiser) is 2^24 or more.
bool RowsInDoubleScalar(const int32_t* block, const uint32_t* quant, uint64_t nonZero, uint32_t rowMask, float* pass) {
  const SharedTables& t = Tables();
  double halves[8][2][4];  // [row][parity of k][x < 4]; only the rows of rowMask are used
  for (uint32_t bits = rowMask; bits; bits &= bits - 1) {
    double* h = halves[std::countr_zero(bits)][0];
    for (int x = 0; x < 8; ++x) h[x] = 0.0;
  }
  uint64_t large = 0;
  for (uint64_t bits = nonZero; bits; bits &= bits - 1) {
    const int i = std::countr_zero(bits);
    const int64_t product = static_cast<int64_t>(block[i]) * quant[i];
    large |= static_cast<uint64_t>(product + ((int64_t{1} << 24) - 1)) >= (uint64_t{1} << 25) - 1;
    const double v = static_cast<double>(product);
    const double* b = t.basisByK[i & 7];
    double* h = halves[i >> 3][i & 1];
    for (int x = 0; x < 4; ++x) h[x] += v * b[x];
  }
  if (large) return false;
  for (uint32_t bits = rowMask; bits; bits &= bits - 1) {
    const int r = std::countr_zero(bits);
    for (int x = 0; x < 4; ++x) {
      pass[r * 8 + x] = static_cast<float>(halves[r][0][x] + halves[r][1][x]);
      pass[r * 8 + 7 - x] = static_cast<float>(halves[r][0][x] - halves[r][1][x]);
    }
  }
  return true;
}

#if defined(__SSE2__)
// RowsInDoubleScalar over whole rows, two outputs per register: each row's 8 products (exact in double
// precision: below 2^47) go into the even and odd sums by k, four registers that no store and load
// delays; a zero coefficient adds an exact zero.
bool RowsInDoubleSse2(const int32_t* block, const double* quant, uint32_t rowMask, float* pass) {
  const SharedTables& t = Tables();
  const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
  __m128d largest = _mm_setzero_pd();  // the largest |input|
  for (uint32_t bits = rowMask; bits; bits &= bits - 1) {
    const int r = std::countr_zero(bits);
    __m128d even0 = _mm_setzero_pd(), even1 = _mm_setzero_pd();  // x = 0, 1 and x = 2, 3
    __m128d odd0 = _mm_setzero_pd(), odd1 = _mm_setzero_pd();
    for (int j = 0; j < 4; ++j) {  // k = 2j and 2j + 1
      const __m128i coefficients = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + r * 8 + 2 * j));
      const __m128d product = _mm_mul_pd(_mm_cvtepi32_pd(coefficients), _mm_load_pd(quant + r * 8 + 2 * j));
      largest = _mm_max_pd(largest, _mm_and_pd(product, absMask));
      const __m128d e = _mm_unpacklo_pd(product, product), o = _mm_unpackhi_pd(product, product);
      even0 = _mm_add_pd(even0, _mm_mul_pd(e, _mm_load_pd(t.basisByK[2 * j])));
      even1 = _mm_add_pd(even1, _mm_mul_pd(e, _mm_load_pd(t.basisByK[2 * j] + 2)));
      odd0 = _mm_add_pd(odd0, _mm_mul_pd(o, _mm_load_pd(t.basisByK[2 * j + 1])));
      odd1 = _mm_add_pd(odd1, _mm_mul_pd(o, _mm_load_pd(t.basisByK[2 * j + 1] + 2)));
    }
    // Outputs 0-3 are E + O; outputs 7, 6, 5, 4 are E - O of x = 0, 1, 2, 3.
    const __m128 left = _mm_movelh_ps(_mm_cvtpd_ps(_mm_add_pd(even0, odd0)), _mm_cvtpd_ps(_mm_add_pd(even1, odd1)));
    const __m128 mirrored = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(even1, odd1)), _mm_cvtpd_ps(_mm_sub_pd(even0, odd0)));
    _mm_store_ps(pass + r * 8, left);
    _mm_store_ps(pass + r * 8 + 4, _mm_shuffle_ps(mirrored, mirrored, _MM_SHUFFLE(2, 3, 0, 1)));
  }
  return !_mm_movemask_pd(_mm_cmpge_pd(largest, _mm_set1_pd(0x1p24)));
}
#endif

// The transform of TransformBlockPlain with the same results, faster: the non-zero coefficients and
// rows are found without a branch per coefficient, the row pass sums in double precision by the
// even-odd split (exact for inputs below 2^24, as there: the even and odd sums and their sum and
// difference are all sums of exact products on the grid of 2^-27 below 2^26, in any order) and the
// column pass goes through ColumnsInDoubleScalar (or its vector form). Blocks with a larger input,
// and blocks where the column pass cannot vouch for every output, take the plain transform. The
// vector forms (RowsInDoubleSse2, ColumnsInDoubleSse2) and the scalar ones give the same floats.
void Decoder::TransformBlock(const Component& c, const int32_t* block, float* out, int stride) const {
  const SharedTables& t = Tables();
  if (arithmetic == Arithmetic::kPlain || !t.mirrored) {
    TransformBlockPlain(c, block, out, stride);
    return;
  }
#if defined(__SSE2__)
  const bool vector = arithmetic == Arithmetic::kVector;
#else
  const bool vector = false;
#endif
  uint32_t rowMask = 0;  // the rows with a non-zero coefficient
  uint64_t nonZero = 0;  // the non-zero coefficients (scalar form only)
  bool dcOnly = false;   // nothing but the DC coefficient is non-zero (or nothing at all)
#if defined(__SSE2__)
  if (vector) {
    const __m128i zero = _mm_setzero_si128();
    auto isZero = [&](__m128i v) { return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, zero))) == 15; };
    for (int r = 0; r < 8; ++r) {
      const __m128i* row = reinterpret_cast<const __m128i*>(block + 8 * r);
      rowMask |= static_cast<uint32_t>(!isZero(_mm_or_si128(_mm_loadu_si128(row), _mm_loadu_si128(row + 1)))) << r;
    }
    const __m128i* first = reinterpret_cast<const __m128i*>(block);
    dcOnly =
        rowMask <= 1 && isZero(_mm_or_si128(_mm_srli_si128(_mm_loadu_si128(first), 4), _mm_loadu_si128(first + 1)));
  }
#endif
  if (!vector) {
    for (int i = 0; i < 64; ++i) nonZero |= static_cast<uint64_t>(block[i] != 0) << i;
    for (int r = 0; r < 8; ++r) rowMask |= static_cast<uint32_t>((nonZero >> (8 * r) & 0xFF) != 0) << r;
    dcOnly = nonZero <= 1;
  }
  if (dcOnly) {
    TransformBlockPlain(c, block, out, stride);  // empty or DC-only: one value
    return;
  }
  alignas(16) float pass[64];
#if defined(__SSE2__)
  const bool small = vector ? RowsInDoubleSse2(block, c.quantValues, rowMask, pass)
                            : RowsInDoubleScalar(block, c.quant, nonZero, rowMask, pass);
#else
  const bool small = RowsInDoubleScalar(block, c.quant, nonZero, rowMask, pass);
#endif
  if (!small) {
    TransformBlockPlain(c, block, out, stride);
    return;
  }
#if defined(__SSE2__)
  const bool vouched =
      vector ? ColumnsInDoubleSse2(pass, rowMask, out, stride) : ColumnsInDoubleScalar(pass, rowMask, out, stride);
#else
  const bool vouched = ColumnsInDoubleScalar(pass, rowMask, out, stride);
#endif
  if (!vouched) TransformBlockPlain(c, block, out, stride);
}

// Multiplies the block by the quantisation table and transforms it: every row against the basis, then
// every column; each output is the sum of its 8 products in order of k, formed in extended precision,
// and each pass is stored as 32-bit floats. Zero coefficients and all-zero rows are left out of the
// sums, which changes none of them (adding a zero product is exact).
void Decoder::TransformBlockPlain(const Component& c, const int32_t* block, float* out, int stride) const {
  const SharedTables& t = Tables();
  // Non-zero inputs of each row, in order of k.
  long double value[64];
  uint8_t column[64];
  uint8_t count[8];
  uint8_t rows[8];
  int rowCount = 0;
  int total = 0;
  bool smallInputs = true;
  for (int r = 0; r < 8; ++r) {
    int n = 0;
    for (int k = 0; k < 8; ++k) {
      int32_t v = block[r * 8 + k];
      if (v) {
        const int64_t product = static_cast<int64_t>(v) * c.quant[r * 8 + k];
        if (product >= (int64_t{1} << 24) || product <= -(int64_t{1} << 24)) smallInputs = false;
        value[r * 8 + n] = static_cast<long double>(product);
        column[r * 8 + n] = static_cast<uint8_t>(k);
        ++n;
      }
    }
    count[r] = static_cast<uint8_t>(n);
    if (n) rows[rowCount++] = static_cast<uint8_t>(r);
    total += n;
  }
  if (total == 0 || (total == 1 && block[0] != 0)) {
    // Empty or DC-only block: every output is the same.
    float v = 0.0f;
    if (total) {
      float rowValue = static_cast<float>(value[0] * t.basis[0][0]);
      v = static_cast<float>(static_cast<long double>(rowValue) * t.basis[0][0]);
    }
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) out[y * stride + x] = v;
    }
    return;
  }
  float pass[64];
  if (smallInputs) {
    // Every |input| < 2^24: each product is a multiple of 2^-27 (the finest step of the basis) and every
    // partial sum stays below 2^53 such steps, so the row sums are exact in double precision, in
    // any order, and equal the extended-precision sums.
    for (int i = 0; i < rowCount; ++i) {
      const int r = rows[i];
      double s[8] = {};
      for (int j = 0; j < count[r]; ++j) {
        const double v = static_cast<double>(value[r * 8 + j]);
        const double* b = t.basisByK[column[r * 8 + j]];
        for (int x = 0; x < 8; ++x) s[x] += v * b[x];
      }
      for (int x = 0; x < 8; ++x) pass[r * 8 + x] = static_cast<float>(s[x]);
    }
  }
  // Rows: four outputs at a time, each summing its products in order of k.
  for (int i = 0; i < rowCount && !smallInputs; ++i) {
    const int r = rows[i];
    const long double* in = value + r * 8;
    const uint8_t* ks = column + r * 8;
    const int n = count[r];
    for (int x = 0; x < 8; x += 4) {
      long double s0 = 0.0L, s1 = 0.0L, s2 = 0.0L, s3 = 0.0L;
      for (int j = 0; j < n; ++j) {
        const long double v = in[j];
        const int k = ks[j];
        s0 += v * t.basis[x][k];
        s1 += v * t.basis[x + 1][k];
        s2 += v * t.basis[x + 2][k];
        s3 += v * t.basis[x + 3][k];
      }
      pass[r * 8 + x] = static_cast<float>(s0);
      pass[r * 8 + x + 1] = static_cast<float>(s1);
      pass[r * 8 + x + 2] = static_cast<float>(s2);
      pass[r * 8 + x + 3] = static_cast<float>(s3);
    }
  }
  // Columns: over the non-zero rows only, in order of k.
  for (int x = 0; x < 8; ++x) {
    for (int y = 0; y < 8; y += 4) {
      long double s0 = 0.0L, s1 = 0.0L, s2 = 0.0L, s3 = 0.0L;
      for (int i = 0; i < rowCount; ++i) {
        const int k = rows[i];
        const long double v = pass[k * 8 + x];
        s0 += v * t.basis[y][k];
        s1 += v * t.basis[y + 1][k];
        s2 += v * t.basis[y + 2][k];
        s3 += v * t.basis[y + 3][k];
      }
      out[y * stride + x] = static_cast<float>(s0);
      out[(y + 1) * stride + x] = static_cast<float>(s1);
      out[(y + 2) * stride + x] = static_cast<float>(s2);
      out[(y + 3) * stride + x] = static_cast<float>(s3);
    }
  }
}

constexpr float kCbToBlue = 2.0172321f;
constexpr float kCbToGreen = 0.3917660f;
constexpr float kCrToGreen = 0.8129700f;
constexpr float kCrToRed = 1.5960259f;

// Calls body.template operator()<ShiftY, ShiftCb, ShiftCr>() with the horizontal shifts of the first
// three components, so that the loops over a row have them as constants.
template <class Body>
auto WithShifts(const Component* components, Body&& body) {
  switch (components[0].shiftX << 2 | components[1].shiftX << 1 | components[2].shiftX) {
    case 0: return body.template operator()<0, 0, 0>();
    case 1: return body.template operator()<0, 0, 1>();
    case 2: return body.template operator()<0, 1, 0>();
    case 3: return body.template operator()<0, 1, 1>();
    case 4: return body.template operator()<1, 0, 0>();
    case 5: return body.template operator()<1, 0, 1>();
    case 6: return body.template operator()<1, 1, 0>();
    default: return body.template operator()<1, 1, 1>();
  }
}

// Writes the pixels of one MCU that lie inside the picture (ConvertJpegYcbcr).
void Decoder::ConvertMcu(uint32_t mcuX, uint32_t mcuY) {
  const uint32_t mcuWidth = 8u * maxH;
  const uint32_t mcuHeight = 8u * maxV;
  const uint32_t x0 = mcuX * mcuWidth;
  const uint32_t y0 = mcuY * mcuHeight;
  const uint32_t w = width - x0 < mcuWidth ? width - x0 : mcuWidth;
  const uint32_t h = height - y0 < mcuHeight ? height - y0 : mcuHeight;
  const size_t stride = static_cast<size_t>(width) * 3;
  mcuDone[static_cast<size_t>(mcuY) * mcusWide + mcuX] = 1;
#if defined(__SSE2__)
  if (arithmetic == Arithmetic::kVector && colour == ColourModel::kYcc && componentCount == 3) {
    uint8_t* out = pixels + (height - 1 - y0) * stride + static_cast<size_t>(x0) * 3;
    WithShifts(components, [&]<int ShiftY, int ShiftCb, int ShiftCr>() {
      ConvertMcuFloat<ShiftY, ShiftCb, ShiftCr>(w, h, out, stride);
    });
    return;
  }
#endif
  for (uint32_t py = 0; py < h; ++py) {
    uint8_t* out = pixels + (height - 1 - (y0 + py)) * stride + static_cast<size_t>(x0) * 3;
    const float* row[kMaxComponents] = {};
    for (int i = 0; i < componentCount; ++i) {
      const Component& c = components[i];
      row[i] = c.samples + (py >> c.shiftY) * (8u * c.h);
    }
    if (colour == ColourModel::kRgb || colour == ColourModel::kCmyk) {
      ConvertRowDirect(row, w, out);
    } else if (!ConvertRowVector(row, w, out)) {
      ConvertRowPlain(row, w, out);
    }
  }
}

// One row of an RGB or CMYK picture: each sample alone rounded and limited; inverted CMYK becomes
// red = cyan x black / 255 (and likewise), rounded, as libjpeg's tools turn it into RGB.
void Decoder::ConvertRowDirect(const float* const* row, uint32_t w, uint8_t* out) const {
  const SharedTables& t = Tables();
  for (uint32_t px = 0; px < w; ++px) {
    uint32_t v[kMaxComponents];
    for (int i = 0; i < componentCount; ++i) v[i] = Limit(t, RoundHalfEven(row[i][px >> components[i].shiftX]));
    if (colour == ColourModel::kCmyk) {
      for (int i = 0; i < 3; ++i) v[i] = (v[i] * v[3] + 127) / 255;
    }
    out[0] = static_cast<uint8_t>(v[2]);
    out[1] = static_cast<uint8_t>(v[1]);
    out[2] = static_cast<uint8_t>(v[0]);
    out += 3;
  }
}

// One row of an MCU: each sum in extended precision, rounded to the nearest integer (ties to even).
void Decoder::ConvertRowPlain(const float* const* row, uint32_t w, uint8_t* out) const {
  const SharedTables& t = Tables();
  const uint8_t s0 = components[0].shiftX;
  if (componentCount == 1) {
    for (uint32_t px = 0; px < w; ++px) {
      uint8_t v = Limit(t, RoundHalfEven(row[0][px >> s0]));
      out[0] = out[1] = out[2] = v;
      out += 3;
    }
    return;
  }
  const uint8_t s1 = components[1].shiftX;
  const uint8_t s2 = components[2].shiftX;
  const uint8_t s3 = componentCount == 4 ? components[3].shiftX : 0;
  // The products of a 32-bit float coefficient and a 32-bit float sample have at most 48 significant
  // bits, so they are exact in double precision: computed once per chroma sample, then added to Y in
  // extended precision in the order of the formula.
  double cbBlue[16], cbGreen[16], crGreen[16], crRed[16];
  const uint32_t chromaWidth = 8u * components[1].h;
  for (uint32_t i = 0; i < chromaWidth && i < 16; ++i) {
    cbBlue[i] = static_cast<double>(kCbToBlue) * row[1][i];
    cbGreen[i] = static_cast<double>(kCbToGreen) * row[1][i];
  }
  for (uint32_t i = 0; i < 8u * components[2].h && i < 16; ++i) {
    crGreen[i] = static_cast<double>(kCrToGreen) * row[2][i];
    crRed[i] = static_cast<double>(kCrToRed) * row[2][i];
  }
  for (uint32_t px = 0; px < w; ++px) {
    const long double y = row[0][px >> s0];
    const uint32_t i1 = px >> s1, i2 = px >> s2;
    uint8_t blue = Limit(t, RoundHalfEven(y + static_cast<long double>(cbBlue[i1])));
    uint8_t green =
        Limit(t, RoundHalfEven(y - static_cast<long double>(cbGreen[i1]) - static_cast<long double>(crGreen[i2])));
    uint8_t red = Limit(t, RoundHalfEven(y + static_cast<long double>(crRed[i2])));
    if (componentCount == 4) {
      uint32_t k = Limit(t, RoundHalfEven(row[3][px >> s3]));
      blue = static_cast<uint8_t>((k * (255u - blue)) >> 8);
      green = static_cast<uint8_t>((k * (255u - green)) >> 8);
      red = static_cast<uint8_t>((k * (255u - red)) >> 8);
    }
    out[0] = blue;
    out[1] = green;
    out[2] = red;
    out += 3;
  }
}

#if defined(__SSE2__)
// Samples of pixels 2j and 2j + 1: replicated when the component has half the largest factor.
template <int Shift>
inline __m128d LoadSamplePair(const float* r, uint32_t j) {
  if constexpr (Shift != 0) {
    return _mm_set1_pd(r[j]);
  } else {
    return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(r + 2 * j))));
  }
}

// Rounds two sums to integers (ties to even: the rounding mode the scope sets) into dest; notes the
// largest distance of a sum from its integer.
inline void RoundPair(__m128d v, int32_t* dest, __m128d& farthest) {
  const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
  const __m128i r = _mm_cvtpd_epi32(v);
  farthest = _mm_max_pd(farthest, _mm_and_pd(_mm_sub_pd(v, _mm_cvtepi32_pd(r)), absMask));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dest), r);
}

// The colour formula on a vector of samples (two doubles or four floats; the compiler's vector
// operators), each sum formed in the order of the plain path: blue, green, red. The vector types are
// __m128d and __m128 without their aliasing attribute, which a template argument cannot carry.
typedef double DoublePair __attribute__((vector_size(16)));
typedef float FloatQuad __attribute__((vector_size(16)));
template <class V>
struct ColourSums {
  V blue, green, red;
  ColourSums(V y, V cb, V cr)
      : blue(y + cb * kCbToBlue), green(y - cb * kCbToGreen - cr * kCrToGreen), red(y + cr * kCrToRed) {}
};

// The colour formula for `pairs` pixel pairs of one row; returns the largest distance from an integer.
template <int ShiftY, int ShiftCb, int ShiftCr>
__m128d ColourPairs(const float* const* row, uint32_t pairs, int32_t (*rounded)[16]) {
  __m128d farthest = _mm_setzero_pd();
  for (uint32_t j = 0; j < pairs; ++j) {
    const ColourSums<DoublePair> sums(LoadSamplePair<ShiftY>(row[0], j), LoadSamplePair<ShiftCb>(row[1], j),
                                      LoadSamplePair<ShiftCr>(row[2], j));
    RoundPair(sums.blue, rounded[0] + 2 * j, farthest);
    RoundPair(sums.green, rounded[1] + 2 * j, farthest);
    RoundPair(sums.red, rounded[2] + 2 * j, farthest);
  }
  return farthest;
}

// Samples of pixels 4j to 4j + 3: each replicated once when the component has half the largest factor
// (the upsampling).
template <int Shift>
inline __m128 LoadSampleQuad(const float* r, uint32_t j) {
  if constexpr (Shift != 0) {
    const __m128 v = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(r + 2 * j)));
    return _mm_unpacklo_ps(v, v);
  } else {
    return _mm_loadu_ps(r + 4 * j);
  }
}

// Rounds four sums to integers (ties to even) into dest; notes the largest distance of a sum from
// its integer plus the margin of the sum's error.
inline void RoundQuad(__m128 v, __m128 margin, int32_t* dest, __m128& farthest) {
  const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128i r = _mm_cvtps_epi32(v);
  const __m128 distance = _mm_and_ps(_mm_sub_ps(v, _mm_cvtepi32_ps(r)), absMask);  // exact
  farthest = _mm_max_ps(farthest, _mm_add_ps(distance, margin));
  _mm_store_si128(reinterpret_cast<__m128i*>(dest), r);
}

// The colour formula in 32-bit floats, four pixels at a time, for `quads` pixel quads of one row;
// returns the largest distance of a sum from its integer plus its margin. Each float sum has at most
// four roundings, so it lies within 2^-22 * (|Y| + |products|) of the exact sum, and the extended sum
// within 2^-63 of that; the margin 2^-21 * (|Y| + 3 |Cb| + 3 |Cr|) covers both with room (every
// coefficient is below 3). When a sum plus its margin stays below one half from its integer, the
// exact and the extended sums round to that integer too.
template <int ShiftY, int ShiftCb, int ShiftCr>
[[gnu::always_inline]] inline __m128 ColourQuads(const float* const* row, uint32_t quads, int32_t (*rounded)[16]) {
  const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 three = _mm_set1_ps(3.0f);
  const __m128 scale = _mm_set1_ps(0x1p-21f);
  // One distance per channel: three chains of maxima that do not wait on each other.
  __m128 farthest[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
  for (uint32_t j = 0; j < quads; ++j) {
    const __m128 y = LoadSampleQuad<ShiftY>(row[0], j);
    const __m128 cb = LoadSampleQuad<ShiftCb>(row[1], j);
    const __m128 cr = LoadSampleQuad<ShiftCr>(row[2], j);
    const __m128 chroma = _mm_mul_ps(_mm_add_ps(_mm_and_ps(cb, absMask), _mm_and_ps(cr, absMask)), three);
    const __m128 margin = _mm_mul_ps(_mm_add_ps(_mm_and_ps(y, absMask), chroma), scale);
    const ColourSums<FloatQuad> sums(y, cb, cr);
    RoundQuad(sums.blue, margin, rounded[0] + 4 * j, farthest[0]);
    RoundQuad(sums.green, margin, rounded[1] + 4 * j, farthest[1]);
    RoundQuad(sums.red, margin, rounded[2] + 4 * j, farthest[2]);
  }
  return _mm_max_ps(_mm_max_ps(farthest[0], farthest[1]), farthest[2]);
}

// Largest |sample| of the rows of the first `count` components (whole component rows, four at a time).
inline bool SamplesAtMost(const float* const* row, const Component* components, int count, float limit) {
  const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  __m128 largest = _mm_setzero_ps();
  for (int i = 0; i < count; ++i) {
    for (uint32_t q = 0; q < 8u * components[i].h; q += 4) {
      largest = _mm_max_ps(largest, _mm_and_ps(_mm_loadu_ps(row[i] + q), absMask));
    }
  }
  return !_mm_movemask_ps(_mm_cmpgt_ps(largest, _mm_set1_ps(limit)));
}

// Four pixels of blue, green, red, 0 (a 32-bit lane each) as their 12 bytes at the bottom of the
// register: the two pixels of each 64-bit half joined into 6 bytes, then the upper 6 bytes moved down
// next to the lower.
inline __m128i PackQuad(__m128i quad) {
  const __m128i firstPixel = _mm_set1_epi64x(0x0000000000FFFFFFll);
  const __m128i secondPixel = _mm_set1_epi64x(0x0000FFFFFF000000ll);
  const __m128i joined =
      _mm_or_si128(_mm_and_si128(quad, firstPixel), _mm_and_si128(_mm_srli_epi64(quad, 8), secondPixel));
  return _mm_or_si128(_mm_move_epi64(joined), _mm_slli_si128(_mm_srli_si128(joined, 8), 6));
}

// Writes w pixels (w <= 16) from the rounded values of blue, green and red (v + 128 limited to
// 0..255 by saturating packs; grey: one channel for all three); for YCCK, with black applied.
[[gnu::always_inline]] inline void StorePixels(const int32_t (*rounded)[16], bool grey, const float* black,
                                               uint8_t blackShift, uint32_t w, uint8_t* out) {
  const __m128i bias = _mm_set1_epi32(128);
  __m128i bgr[3];
  for (int ch = 0; ch < (grey ? 1 : 3); ++ch) {
    const __m128i* r = reinterpret_cast<const __m128i*>(rounded[ch]);
    const __m128i lo =
        _mm_packs_epi32(_mm_add_epi32(_mm_load_si128(r), bias), _mm_add_epi32(_mm_load_si128(r + 1), bias));
    const __m128i hi =
        _mm_packs_epi32(_mm_add_epi32(_mm_load_si128(r + 2), bias), _mm_add_epi32(_mm_load_si128(r + 3), bias));
    bgr[ch] = _mm_packus_epi16(lo, hi);
  }
  if (grey) bgr[1] = bgr[2] = bgr[0];
  if (black) {
    const SharedTables& t = Tables();
    alignas(16) uint8_t bytes[3][16];
    for (int ch = 0; ch < 3; ++ch) _mm_store_si128(reinterpret_cast<__m128i*>(bytes[ch]), bgr[ch]);
    for (uint32_t px = 0; px < w; ++px) {
      // A sample alone rounds exactly.
      const uint32_t k = Limit(t, RoundHalfEven(black[px >> blackShift]));
      for (int ch = 0; ch < 3; ++ch) bytes[ch][px] = static_cast<uint8_t>((k * (255u - bytes[ch][px])) >> 8);
    }
    for (int ch = 0; ch < 3; ++ch) bgr[ch] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes[ch]));
  }
  // Blue, green, red, 0 per pixel, four pixels to a register.
  const __m128i zero = _mm_setzero_si128();
  const __m128i bgLo = _mm_unpacklo_epi8(bgr[0], bgr[1]), bgHi = _mm_unpackhi_epi8(bgr[0], bgr[1]);
  const __m128i rLo = _mm_unpacklo_epi8(bgr[2], zero), rHi = _mm_unpackhi_epi8(bgr[2], zero);
  const __m128i quads[4] = {_mm_unpacklo_epi16(bgLo, rLo), _mm_unpackhi_epi16(bgLo, rLo), _mm_unpacklo_epi16(bgHi, rHi),
                            _mm_unpackhi_epi16(bgHi, rHi)};
  if (w % 4 == 0) {
    // Each quad as its 12 bytes: 16-byte stores whose last 4 bytes the next quad overwrites, the last
    // quad as 8 + 4 bytes (nothing written past the row).
    const uint32_t count = w / 4;
    for (uint32_t j = 0; j + 1 < count; ++j) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12 * j), PackQuad(quads[j]));
    }
    const __m128i last = PackQuad(quads[count - 1]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 12 * (count - 1)), last);
    const uint32_t tail = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(last, 8)));
    std::memcpy(out + 12 * (count - 1) + 8, &tail, 4);
    return;
  }
  // Otherwise each pixel as 4 bytes whose last one the next pixel overwrites, the last pixel as 3.
  alignas(16) uint32_t words[16];
  for (int j = 0; j < 4; ++j) _mm_store_si128(reinterpret_cast<__m128i*>(words + 4 * j), quads[j]);
  for (uint32_t px = 0; px + 1 < w; ++px) std::memcpy(out + 3 * px, &words[px], 4);
  std::memcpy(out + 3 * (w - 1), &words[w - 1], 3);
}

// A grey row as it is, four pixels at a time: a sample alone rounds exactly. Returns false (nothing
// written) when a sample is larger than 4096; the caller then takes ConvertRowFast.
bool Decoder::ConvertRowGrey(const float* const* row, uint32_t w, uint8_t* out) const {
  if (!SamplesAtMost(row, components, 1, 4096.0f)) return false;
  const uint32_t quads = (w + 3) / 4;
  alignas(16) int32_t rounded[3][16];
  for (uint32_t j = 0; j < 4; ++j) {  // the lanes past the row are packed but not stored
    const __m128i v = j < quads ? _mm_cvtps_epi32(_mm_loadu_ps(row[0] + 4 * j)) : _mm_setzero_si128();
    _mm_store_si128(reinterpret_cast<__m128i*>(rounded[0] + 4 * j), v);
  }
  StorePixels(rounded, true, nullptr, 0, w, out);
  return true;
}

// The h rows of w pixels of one Y, Cb, Cr MCU, the first at out, in 32-bit floats four pixels at a
// time (see ColourQuads), with the components' horizontal shifts as constants. Y, Cb, Cr need no
// bound on the samples: from 2^20 up, the margin alone exceeds one half (and a sum beyond the 32-bit
// range turns into -2^31, far from itself). A row where some sum lies too near a rounding boundary
// goes to ConvertRowFast, and from there to ConvertRowPlain.
template <int ShiftY, int ShiftCb, int ShiftCr>
void Decoder::ConvertMcuFloat(uint32_t w, uint32_t h, uint8_t* out, size_t stride) const {
  const uint32_t quads = (w + 3) / 4;
  alignas(16) int32_t rounded[3][16];
  for (int ch = 0; ch < 3; ++ch) {  // the lanes past the row, packed but not stored
    for (uint32_t j = quads; j < 4; ++j) {
      _mm_store_si128(reinterpret_cast<__m128i*>(rounded[ch] + 4 * j), _mm_setzero_si128());
    }
  }
  const __m128 half = _mm_set1_ps(0.5f);
  // The components' rows in locals: the pixel stores could reach the members, which the loop would
  // then read again for every row.
  const float* samples[3];
  uint32_t rowLength[3], shiftY[3];
  for (int i = 0; i < 3; ++i) {
    samples[i] = components[i].samples;
    rowLength[i] = 8u * components[i].h;
    shiftY[i] = components[i].shiftY;
  }
  for (uint32_t py = 0; py < h; ++py, out -= stride) {
    const float* row[3];
    for (int i = 0; i < 3; ++i) row[i] = samples[i] + (py >> shiftY[i]) * rowLength[i];
    // Whole rows of 16 pixels (the MCUs of 2 x 1 and 2 x 2 sampling) with the quad count a constant.
    const __m128 farthest = quads == 4 ? ColourQuads<ShiftY, ShiftCb, ShiftCr>(row, 4, rounded)
                                       : ColourQuads<ShiftY, ShiftCb, ShiftCr>(row, quads, rounded);
    if (_mm_movemask_ps(_mm_cmpge_ps(farthest, half))) {
      if (!ConvertRowFast(row, w, out)) ConvertRowPlain(row, w, out);
    } else {
      StorePixels(rounded, false, nullptr, 0, w, out);
    }
  }
}

// The same row two pixels at a time in double precision. A sample or a product is exact in double
// precision; with every |sample| <= 4096 each sum (one or two additions) lies within 2^-38 of the
// exact value, and so does the extended sum. Where no sum lies within 2^-30 of a half (a rounding
// boundary), both round to the same integer. Returns false (nothing written) otherwise, and when a
// sample is larger; the caller then converts the row in extended precision.
bool Decoder::ConvertRowFast(const float* const* row, uint32_t w, uint8_t* out) const {
  const uint32_t pairs = (w + 1) / 2;
  alignas(16) int32_t rounded[3][16] = {};  // per channel, the sums rounded to integers
  const bool grey = componentCount == 1;
  if (!SamplesAtMost(row, components, grey ? 1 : 3, 4096.0f)) return false;
  __m128d farthest = _mm_setzero_pd();
  if (grey) {
    for (uint32_t j = 0; j < pairs; ++j) RoundPair(LoadSamplePair<0>(row[0], j), rounded[0] + 2 * j, farthest);
  } else {
    farthest = WithShifts(components, [&]<int ShiftY, int ShiftCb, int ShiftCr>() {
      return ColourPairs<ShiftY, ShiftCb, ShiftCr>(row, pairs, rounded);
    });
  }
  // A sample alone is exact, so for grey a distance of one half is a real tie, which the rounding
  // above already broke to even; the plain path gives the same, and the check stays simple.
  if (_mm_movemask_pd(_mm_cmpge_pd(farthest, _mm_set1_pd(0.5 - 0x1p-30)))) return false;
  const bool ycck = componentCount == 4;
  StorePixels(rounded, grey, ycck ? row[3] : nullptr, ycck ? components[3].shiftX : 0, w, out);
  return true;
}
#endif

// One row by the vector paths: grey rows as they are, else the double path. Returns false (nothing written)
// when neither vouches for the row, or in scalar and plain decodes and builds without SSE2.
bool Decoder::ConvertRowVector(const float* const* row, uint32_t w, uint8_t* out) const {
#if defined(__SSE2__)
  return arithmetic == Arithmetic::kVector &&
         ((componentCount == 1 && ConvertRowGrey(row, w, out)) || ConvertRowFast(row, w, out));
#else
  (void)row;
  (void)w;
  (void)out;
  return false;
#endif
}

// Blackens the pixels of every MCU that the data did not reach (an early end), so no stale memory
// is handed out.
void Decoder::ZeroUnconverted() {
  const uint32_t mcuWidth = 8u * maxH;
  const uint32_t mcuHeight = 8u * maxV;
  const size_t stride = static_cast<size_t>(width) * 3;
  for (uint32_t my = 0; my < mcusHigh; ++my) {
    for (uint32_t mx = 0; mx < mcusWide; ++mx) {
      if (mcuDone[static_cast<size_t>(my) * mcusWide + mx]) continue;
      const uint32_t x0 = mx * mcuWidth, y0 = my * mcuHeight;
      const uint32_t w = width - x0 < mcuWidth ? width - x0 : mcuWidth;
      const uint32_t h = height - y0 < mcuHeight ? height - y0 : mcuHeight;
      for (uint32_t py = 0; py < h; ++py) {
        std::memset(pixels + (height - 1 - (y0 + py)) * stride + static_cast<size_t>(x0) * 3, 0,
                    static_cast<size_t>(w) * 3);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// Scans

// At the end of a restart interval: drop the buffered bits, find the restart marker and continue behind
// it with fresh predictors. *ended is set when the data has simply run out (an early end).
uint32_t Decoder::HandleRestart(uint32_t* intervalLeft, bool* ended) {
  *intervalLeft = restartInterval;
  size_t at = reader.position;
  if (reader.stopped && !reader.AtRestartMarker()) {
    if (reader.marker < 0) {  // the data ends early
      *ended = true;
      return kJpegOk;
    }
    return kJpegMsgResync;
  }
  // Forward from the reader's position to the next restart marker, never past the buffer; another
  // marker on the way means the expected one is missing.
  for (;;) {
    while (at < size && data[at] != 0xFF) ++at;
    size_t next = at + 1;
    while (next < size && data[next] == 0xFF) ++next;
    if (next >= size) {
      *ended = true;
      return kJpegOk;
    }
    uint8_t m = data[next];
    if (m >= 0xD0 && m <= 0xD7) {
      at = next + 1;
      break;
    }
    if (m != 0x00) return kJpegMsgResync;
    at = next + 1;
  }
  reader.position = at;
  reader.Reset();
  for (int i = 0; i < componentCount; ++i) components[i].dcPredictor = 0;
  eobRun = 0;
  return kJpegOk;
}

uint32_t Decoder::DecodeScan() {
  if (!pixels) colour = ColourModelOf();
  // A sequential file whose first scan holds every component is decoded MCU by MCU; one that codes
  // its components in separate scans keeps the coefficients until the last scan.
  if (!pixels && !progressive) buffered = scanCount != componentCount;
  uint32_t result = PrepareBuffers();
  if (result != kJpegOk) return result;
  for (int i = 0; i < scanCount; ++i) {
    Component& c = components[scanComponents[i]];
    if (!c.quantLatched) {
      if (!quantDefined[c.quantTable]) return kJpegMsgStructure;
      LatchQuant(c);
      c.quantLatched = true;
    }
    c.dcPredictor = 0;
  }
  eobRun = 0;
  reader.Start(data, size, position);

  const bool interleaved = scanCount > 1;
  uint32_t unitsWide = mcusWide;
  uint32_t unitsHigh = mcusHigh;
  if (!interleaved) {
    unitsWide = components[scanComponents[0]].blocksWide;
    unitsHigh = components[scanComponents[0]].blocksHigh;
  }
  const bool streaming = !buffered;
  uint32_t intervalLeft = restartInterval;
  bool ended = false;
  alignas(16) int32_t block[64];
  for (uint32_t my = 0; my < unitsHigh && !ended; ++my) {
    for (uint32_t mx = 0; mx < unitsWide; ++mx) {
      if (restartInterval) {
        if (intervalLeft == 0) {
          result = HandleRestart(&intervalLeft, &ended);
          if (result != kJpegOk) return result;
          if (ended) break;
        }
        --intervalLeft;
      }
      for (int i = 0; i < scanCount; ++i) {
        Component& c = components[scanComponents[i]];
        const int bh = interleaved ? c.h : 1;
        const int bv = interleaved ? c.v : 1;
        for (int by = 0; by < bv; ++by) {
          for (int bx = 0; bx < bh; ++bx) {
            uint32_t blockX = mx * bh + bx;
            uint32_t blockY = my * bv + by;
            if (streaming) {
              ZeroBlock(block);
              DecodeBlock(c, block);
              if (inspector && inspector->block) {
                inspector->block(inspector->user, static_cast<uint32_t>(scanComponents[i]), blockX, blockY, block);
              }
              TransformBlock(c, block, c.samples + by * 8 * (8 * c.h) + bx * 8, 8 * c.h);
            } else {
              int32_t* stored = c.coefficients + (static_cast<size_t>(blockY) * c.paddedBlocksWide + blockX) * 64;
              DecodeBlock(c, stored);
            }
          }
        }
      }
      if (streaming) ConvertMcu(mx, my);
      if (reader.stopped && reader.PaddingBitsUsed() > 16 && !(restartInterval && reader.AtRestartMarker())) {
        ended = true;
        break;
      }
    }
  }
  // The parse continues at the marker that ended the data (or at the end of the buffer).
  position = reader.stopped && reader.marker >= 0 ? reader.position : size;
  if (!reader.stopped) {
    // All blocks decoded before the data ran out: find the marker behind the scan's data.
    size_t at = reader.position;
    BitReader skip;
    skip.Start(data, size, at);
    while (!skip.stopped) skip.NextByte();
    position = skip.marker >= 0 ? skip.position : size;
  }
  if (!progressive && !buffered) pictureDone = true;
  return kJpegOk;
}

// Turns the stored coefficients into pixels (FinishProgressiveJpeg).
void Decoder::FinishBuffered() {
  for (int i = 0; i < componentCount; ++i) {
    Component& c = components[i];
    if (!c.quantLatched) LatchQuant(c);
  }
  if (inspector && inspector->block) {
    for (int i = 0; i < componentCount; ++i) {
      const Component& c = components[i];
      for (uint32_t by = 0; by < c.paddedBlocksHigh; ++by) {
        for (uint32_t bx = 0; bx < c.paddedBlocksWide; ++bx) {
          inspector->block(inspector->user, static_cast<uint32_t>(i), bx, by,
                           c.coefficients + (static_cast<size_t>(by) * c.paddedBlocksWide + bx) * 64);
        }
      }
    }
  }
  for (uint32_t my = 0; my < mcusHigh; ++my) {
    for (uint32_t mx = 0; mx < mcusWide; ++mx) {
      for (int i = 0; i < componentCount; ++i) {
        const Component& c = components[i];
        for (int by = 0; by < c.v; ++by) {
          for (int bx = 0; bx < c.h; ++bx) {
            size_t blockIndex = static_cast<size_t>(my * c.v + by) * c.paddedBlocksWide + mx * c.h + bx;
            TransformBlock(c, c.coefficients + blockIndex * 64, c.samples + by * 8 * (8 * c.h) + bx * 8, 8 * c.h);
          }
        }
      }
      ConvertMcu(mx, my);
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// Marker parse

uint32_t Decoder::Run() {
  if (!data || size == 0) return kJpegMsgStructure;
  position = 0;
  while (position < size && !pictureDone) {
    if (data[position] != 0xFF) return kJpegMsgStructure;
    // Fill bytes (0xFF) may precede a marker (T.81 B.1.1.2).
    while (position < size && data[position] == 0xFF) ++position;
    if (position >= size) break;
    const uint8_t marker = data[position++];
    if (marker == 0xD9) break;                                                             // EOI
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0x00) return kJpegMsgStructure;
    // A segment cut by the end of the data after a scan has been decoded is an early end: the picture
    // decoded so far is kept.
    if (pixels && (size - position < 2 || Read16(position) > size - position)) break;
    size_t end = 0;
    uint32_t result = ReadLength(&end);
    if (result != kJpegOk) return result;
    switch (marker) {
      case 0xC0:
      case 0xC1:
      case 0xC2: result = ReadFrameHeader(end, marker == 0xC2); break;
      case 0xC3:
      case 0xCB: return kJpegMsgLossless;
      case 0xC5:
      case 0xC6:
      case 0xC7:
      case 0xCD:
      case 0xCE:
      case 0xCF: return kJpegMsgDifferential;
      case 0xC9:
      case 0xCA: return kJpegMsgArithmetic;
      case 0xC4: result = ReadHuffmanTables(end); break;
      case 0xDB: result = ReadQuantTables(end); break;
      case 0xDD: result = ReadRestartInterval(end); break;
      case 0xE0:
      case 0xEE: ReadAppMarker(marker, end); break;
      case 0xDA:
        result = ReadScanHeader(end);
        if (result == kJpegOk) result = DecodeScan();
        if (result != kJpegOk) return result;
        continue;  // position is at the marker behind the scan's data
      default:
        position = end;  // APPn, COM, DNL, DAC, ...: skipped by their length
        break;
    }
    if (result != kJpegOk) return result;
    position = end;
  }
  if (!pixels) return kJpegMsgStructure;  // no scan: nothing was coded
  if (buffered) FinishBuffered();
  ZeroUnconverted();
  return kJpegOk;
}

}  // namespace

uint32_t InitJpegTables() {
  Tables();
  return kJpegOk;
}

void FreeJpegTables() {}

namespace {

uint32_t DecodeJpegWith(const uint8_t* data, size_t length, DecodedImage* image, const JpegInspector* inspector,
                        Arithmetic arithmetic) {
  if (!image) return kJpegMsgStructure;
  base::X87SseExtendedPrecisionScope precision;  // the inverse DCT and the colour conversion
  std::unique_ptr<Decoder> decoder(new (std::nothrow) Decoder);
  if (!decoder) return base::kErrorOutOfMemory;
  decoder->data = data;
  decoder->size = data ? length : 0;
  decoder->inspector = inspector;
  decoder->arithmetic = arithmetic;
  uint32_t result = decoder->Run();
  if (result != kJpegOk) return result;
  image->kind = kImageKindJpeg;
  image->width = decoder->width;
  image->height = decoder->height;
  image->stride = decoder->width * 3;
  image->bitsPerPixel = 24;
  image->pixels = decoder->pixels;
  decoder->pixels = nullptr;
  return kJpegOk;
}

}  // namespace

uint32_t DecodeJpegInspect(const uint8_t* data, size_t length, DecodedImage* image, const JpegInspector* inspector) {
  return DecodeJpegWith(data, length, image, inspector, Arithmetic::kVector);
}

uint32_t DecodeJpeg(const uint8_t* data, size_t length, DecodedImage* image) {
  return DecodeJpegWith(data, length, image, nullptr, Arithmetic::kVector);
}

uint32_t DecodeJpegPlain(const uint8_t* data, size_t length, DecodedImage* image) {
  return DecodeJpegWith(data, length, image, nullptr, Arithmetic::kPlain);
}

uint32_t DecodeJpegScalar(const uint8_t* data, size_t length, DecodedImage* image) {
  return DecodeJpegWith(data, length, image, nullptr, Arithmetic::kScalar);
}

const char* JpegMessageText(uint32_t message) {
  switch (message) {
    case kJpegMsgPrecision: return "Es können nur JPEG Bilder mit 8 bit Auflösung geladen werden.";
    case kJpegMsgComponents: return "Es können nur YUV oder Graustufen JPEG Bilder geladen werden.";
    case kJpegMsgSampling: return "Es können nur JPEG Bilder einfacher und doppelter Sampleauflösung geladen werden.";
    case kJpegMsgResync: return "Resynchronisation der JPEG Daten nicht möglich.";
    case kJpegMsgTooLarge: return "Es können nur JPEG Bilder bis 8192 x 8192 Bildpunkte geladen werden.";
    case kJpegMsgLossless: return "Es können keine verlustfreien JPEG Bilder geladen werden.";
    case kJpegMsgDifferential: return "Es können keine differentiell codierten JPEG Bilder geladen werden.";
    case kJpegMsgArithmetic:
      return "Aus patentrechtlichen Gründen können keine arithmetisch codierten JPEG Bilder geladen werden.";
    case kJpegMsgStructure: return "Fehlerhafte JPEG Dateistruktur.";
    default: return nullptr;
  }
}

}  // namespace render
