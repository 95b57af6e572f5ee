// Internal state of the JPEG decoder, shared by its stages: the marker segments (jpeg_markers.cpp), the
// entropy-coded scans (jpeg_entropy.cpp), the inverse DCT (jpeg_idct.cpp), upsampling and colour
// conversion (jpeg_colour.cpp) and the decode that runs them (jpeg_decoder.cpp). Not for other callers.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "base/byte_order.h"
#include "base/memblock.h"
#include "render/jpeg.h"

namespace render::jpeg_detail {

// ---------------------------------------------------------------------------------------------------
// Constant tables

// Natural (row-major) position of each zigzag index (T.81 Figure A.6). The 16 extra entries send
// indexes past 63, which damaged data can reach, to a harmless position (never written: callers stop
// at 63) and keep the lookups inside the table.
inline constexpr uint8_t kZigzagToNatural[64 + 16] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,   //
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

inline const SharedTables& Tables() {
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

inline constexpr int kMaxComponents = 4;

// Run's answer when a value of the 16-bit coefficient store did not fit: the caller decodes again
// with the 32-bit store. Never handed out.
inline constexpr uint32_t kJpegRetryWithWideStore = 0xFFFFFFFFu;
inline constexpr int kMaxScanBlocks = 16;  // 4 components x 2 x 2 blocks per MCU

// Bits looked up at once in a Huffman table: most codes of photos, and most AC codes together with
// their value bits (at quality 90 and above the values are long), fit in 11; the two tables of that
// size take 12 KB, well inside the first-level cache.
inline constexpr int kFastBits = 11;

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
  // Buffered mode: paddedBlocksWide x paddedBlocksHigh x 64 coefficients, in 16 bits (narrow) or,
  // after a narrow decode met a value beyond 16 bits, in 32 bits (wide).
  int16_t* narrowCoefficients = nullptr;
  int32_t* coefficients = nullptr;
  float* samples = nullptr;   // the MCUs of one group, side by side: (v x 8) rows of sampleStride
  uint32_t sampleStride = 0;  // h x 8 x the decoder's mcusPerGroup
  uint8_t shiftX = 0;         // 1 when the component has half the largest factor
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

// Builds with SSE2 on x86 also carry AVX2 forms of the inverse DCT's passes and of the colour
// conversion; a decode takes them when the processor has AVX2 and FMA. Every product of the inverse
// DCT's passes is exact in double precision, so there a fused multiply-add rounds as the addition
// alone does; the colour conversion, whose float products are rounded, is compiled without FMA, so
// that the compiler fuses none of them.
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#define RENDER_JPEG_AVX2 1
#endif

// Which arithmetic the inverse DCT and the colour conversion use; all four give the same bytes.
enum class Arithmetic {
  kVector,  // the fast paths, with AVX2 where the processor has it, else SSE2 where the build has it
  kSse2,    // the fast paths with SSE2 alone (what processors without AVX2 run)
  kScalar,  // the fast paths in plain C++ (what builds without SSE2 use)
  kPlain,   // every sum in extended precision, one at a time
};

// Whether the processor (and the system, which must save the wide registers) runs AVX2 and FMA.
inline bool ProcessorHasAvx2() {
#if defined(RENDER_JPEG_AVX2)
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return has;
#else
  return false;
#endif
}

// How the decoded components become blue, green and red.
enum class ColourModel {
  kGrey,  // one component
  kYcc,   // Y, Cb, Cr
  kRgb,   // red, green, blue as stored
  kCmyk,  // cyan, magenta, yellow, black, stored inverted as Adobe's programs write them
  kYcck,  // Y, Cb, Cr of the inverted cyan, magenta and yellow, then black
};

// One decode. Its steps are defined in the files named below; those marked always_inline run per block,
// MCU or row and are defined in the file of their one caller, into which they are inlined.
struct Decoder {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t position = 0;
  const JpegInspector* inspector = nullptr;
  Arithmetic arithmetic = Arithmetic::kVector;
  bool avx2 = false;  // the AVX2 forms (kVector on a processor with AVX2 and FMA)
  bool VectorPaths() const { return arithmetic == Arithmetic::kVector || arithmetic == Arithmetic::kSse2; }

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
  // MCUs whose samples are converted together: 2 when an MCU is 8 pixels wide, so that the colour
  // conversion sees rows of 16 pixels like those of 2 x 1 and 2 x 2 sampling.
  uint32_t mcusPerGroup = 1;
  uint32_t restartInterval = 0;
  uint32_t scansRead = 0;
  bool pictureDone = false;  // sequential picture complete (later scans are not read)

  uint8_t* pixels = nullptr;  // OwnMemBlock, width x height x 3, bottom-up
  struct FreeWithFree {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t[], FreeWithFree> coefficientStore;  // from calloc
  // The store's coefficients in 32 bits: those of valid 8-bit pictures fit in 16 (half the memory to
  // clear and walk); damaged data can exceed them, and the decode then starts again wide.
  bool wideStore = false;
  bool storeOverflow = false;          // a narrow store met a value beyond 16 bits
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

  // The marker parse and the end of a buffered picture (jpeg_decoder.cpp).
  uint32_t Run();
  void FinishProgressiveJpeg();
  // Marker segments and the buffers of the first scan (jpeg_markers.cpp).
  uint32_t ReadLength(size_t* segmentEnd);
  uint32_t ReadJpegFrameHeader(size_t end, bool isProgressive);
  void ComputeMcuLayout();
  uint32_t ReadHuffmanTables(size_t end);
  uint32_t ReadJpegQuantTables(size_t end);
  uint32_t ReadRestartInterval(size_t end);
  void ReadAppMarker(uint8_t marker, size_t end);
  ColourModel ColourModelOf() const;
  uint32_t ReadScanHeader(size_t end);
  uint32_t PrepareBuffers();
  uint16_t Read16(size_t at) const { return static_cast<uint16_t>(data[at] << 8 | data[at + 1]); }
  // Scans and the Huffman decoding of their blocks (jpeg_entropy.cpp).
  uint32_t DecodeJpegScan();
  uint32_t StartScan();
  [[gnu::always_inline]] inline void DecodeUnit(uint32_t mx, uint32_t my, bool interleaved, bool streaming,
                                                int32_t* block);
  void EndScan();
  uint32_t HandleRestart(uint32_t* intervalLeft, bool* ended);
  void LatchQuant(Component& c) const;
  void DecodeSequentialBlock(Component& c, int32_t* block);
  // The progressive steps on a block of the store (Coef: int16_t narrow, int32_t wide) or, DecodeBlock,
  // on the sequential decode's block (int32_t).
  template <class Coef>
  [[gnu::always_inline]] inline void Store(Coef& to, int32_t value);
  template <class Coef>
  [[gnu::always_inline]] inline void DecodeDcFirst(Component& c, Coef* block);
  template <class Coef>
  [[gnu::always_inline]] inline void DecodeDcRefine(Coef* block);
  template <class Coef>
  void DecodeAcFirst(Component& c, Coef* block);
  template <class Coef>
  void DecodeAcRefine(Component& c, Coef* block);
  template <class Coef>
  [[gnu::always_inline]] inline void DecodeBlock(Component& c, Coef* block);
  // A stored block as 32-bit coefficients (narrow: widened into temp).
  const int32_t* StoredBlock(const Component& c, size_t index, int32_t* temp) const {
    if (wideStore) return c.coefficients + index * 64;
    const int16_t* narrow = c.narrowCoefficients + index * 64;
    for (int i = 0; i < 64; ++i) temp[i] = narrow[i];
    return temp;
  }
  // The inverse DCT (jpeg_idct.cpp).
  void TransformBlock(const Component& c, const int32_t* block, float* out, int stride) const;
  void TransformBlockPlain(const Component& c, const int32_t* block, float* out, int stride) const;
  // Where block (bx, by) of MCU `slot` of a group goes in the component's samples.
  float* BlockSamples(const Component& c, uint32_t slot, int bx, int by) const {
    return c.samples + static_cast<size_t>(by) * 8 * c.sampleStride + (slot * c.h + static_cast<uint32_t>(bx)) * 8;
  }
  // Upsampling and colour conversion (jpeg_colour.cpp).
  void ConvertJpegYcbcr(uint32_t firstMcuX, uint32_t count, uint32_t mcuY);
  void ConvertRowPlain(const float* const* row, uint32_t w, uint8_t* out) const;
  [[gnu::always_inline]] inline void ConvertRowDirect(const float* const* row, uint32_t w, uint8_t* out) const;
  [[gnu::always_inline]] inline bool ConvertRowVector(const float* const* row, uint32_t w, uint8_t* out) const;
#if defined(__SSE2__)
  [[gnu::always_inline]] inline bool ConvertRowGrey(const float* const* row, uint32_t w, uint8_t* out) const;
  template <int ShiftY, int ShiftCb, int ShiftCr, bool Avx2>
  [[gnu::always_inline]] inline void ConvertMcuFloat(uint32_t w, uint32_t h, uint8_t* out, size_t stride) const;
  bool ConvertRowFast(const float* const* row, uint32_t w, uint8_t* out) const;
#endif
  void ZeroUnconverted();
};

}  // namespace render::jpeg_detail
