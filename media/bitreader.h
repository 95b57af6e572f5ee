// Bit reader: a power-of-two ring buffer over a StreamSource with big-endian bit access, used by
// every audio and video decoder of the media engine.
//
// The ring holds `size` bytes plus a copy of its first bytes behind the end, so a 32-bit load at any
// position sees the wrapped bytes. Decoders read bits from the ring without calling into the source;
// the source is touched only by Refill and ReadBytes.
//
// Bit order is most significant first (MPEG, AC-3). ShowBits / GetBits take 0..32 bits at any bit
// offset. Asking for more bits than are available yields 0 (GetBits then drops what was left).
// Refill never overwrites bytes that have not been read yet: a request larger than the free space
// of the ring is cut to that space.
//
// Memory: CreateBitReader allocates the reader and its ring; Destroy frees both. The reader does not
// own its source.
#pragma once
#include <cstdint>

#include "media/stream_source.h"

namespace media {

inline constexpr uint32_t kBitReaderMinSize = 16;
inline constexpr uint32_t kBitReaderMaxSize = 1u << 26;  // 64 MB: far above the player's 1 MB video ring
inline constexpr uint32_t kBitReaderGuard = 8;           // copied bytes behind the end of the ring

struct BitReader;

// The reader's operations, in the engine's order; decoders may copy the ones they use.
struct BitReaderOps {
  void (*Destroy)(BitReader* reader);
  int32_t (*Refill)(BitReader* reader, uint32_t n, uint32_t* count);
  int32_t (*AtEnd)(const BitReader* reader);
  uint32_t (*GetBits)(BitReader* reader, uint32_t n);
  uint32_t (*ShowBits)(const BitReader* reader, uint32_t n);
  void (*SkipBits)(BitReader* reader, uint32_t n);
  void (*ByteAlign)(BitReader* reader);
  void (*Reset)(BitReader* reader, uint32_t n);
  int32_t (*ReadBytes)(BitReader* reader, void* buffer, uint32_t n, uint32_t* count);
};

struct BitReader {
  uint8_t* buffer = nullptr;  // size + kBitReaderGuard bytes
  uint32_t size = 0;          // power of two
  uint32_t mask = 0;          // size - 1
  uint32_t readPos = 0;       // byte index in the ring
  uint32_t bitOffset = 0;     // 0..7 within the byte at readPos
  uint32_t bitsAvailable = 0;
  uint32_t writePos = 0;  // byte index where the next fill goes
  StreamSource* source = nullptr;
  const BitReaderOps* ops = nullptr;

  // Reads up to n bytes from the source into the ring; adds the count read to *count (when given).
  // n = 0 does nothing; n above the size is E_FAIL.
  int32_t Refill(uint32_t n, uint32_t* count = nullptr);
  // 1 when no bit is available.
  int32_t AtEnd() const { return bitsAvailable == 0 ? 1 : 0; }
  // The next n (0..32) bits, without consuming them; 0 when fewer than n bits are available.
  uint32_t ShowBits(uint32_t n) const {
    if (n == 0 || n > 32 || n > bitsAvailable) return 0;
    const uint8_t* p = buffer + readPos;
    uint64_t w = (uint64_t(p[0]) << 32) | (uint64_t(p[1]) << 24) | (uint64_t(p[2]) << 16) | (uint64_t(p[3]) << 8) |
                 uint64_t(p[4]);
    return static_cast<uint32_t>((w << (24 + bitOffset)) >> (64 - n));
  }
  // As ShowBits, then consumes n bits; with fewer than n bits available all are dropped and 0 is
  // returned.
  uint32_t GetBits(uint32_t n) {
    if (n == 0) return 0;
    if (n > bitsAvailable || n > 32) {
      SkipBits(bitsAvailable);
      return 0;
    }
    uint32_t v = ShowBits(n);
    Consume(n);
    return v;
  }
  uint32_t GetBit() { return GetBits(1); }
  // Consumes n bits (fewer available: all are consumed).
  void SkipBits(uint32_t n) { Consume(n < bitsAvailable ? n : bitsAvailable); }
  // Consumes the rest of the current byte.
  void ByteAlign() {
    if (bitOffset != 0) SkipBits(8 - bitOffset);
  }
  // Read position and bit offset to 0; the first n bytes of the ring are taken as data.
  void Reset(uint32_t n);
  // Reads n bytes straight from the source into buffer, past the ring. E_FAIL when nothing was read.
  int32_t ReadBytes(void* out, uint32_t n, uint32_t* count);
  // Finds the next byte-aligned start code prefix 00 00 01 (aligning first) and leaves the reader
  // on it; true when found (a 32-bit start code can then be shown), false at the end of the data.
  bool NextStartCode();
  // Bytes of the ring not yet consumed (a partly consumed byte counts as occupied).
  uint32_t BytesOccupied() const { return (bitOffset + bitsAvailable + 7) >> 3; }
  uint32_t BytesFree() const { return size - BytesOccupied(); }
  // Bits consumed so far from a mark taken with BitsAvailable(): mark - bitsAvailable.
  uint32_t BitsLeft() const { return bitsAvailable; }

 private:
  void Consume(uint32_t n) {
    uint32_t bits = bitOffset + n;
    readPos = (readPos + (bits >> 3)) & mask;
    bitOffset = bits & 7;
    bitsAvailable -= n;
  }
};

// Creates a reader with a ring of `size` bytes (a power of two, kBitReaderMinSize..kBitReaderMaxSize)
// over the source (which may be null for a reader filled by hand). 0 or E_FAIL.
int32_t CreateBitReader(uint32_t size, StreamSource* source, BitReader** out);
// Frees the ring and the reader; null is accepted.
void DestroyBitReader(BitReader* reader);

}  // namespace media
