// Byte order, variable-length quantities and bounded reading for every fingerprint stream format.
//
// Reads and writes big-endian integers and IEEE-754 singles, and the 7-bit variable-length quantity
// (VLQ) of the META block and the AUID chunk: 7-bit groups, most significant first, bit 7 set on every
// byte but the last (as MIDI files write their delta times). Values are lengths and counts; a quantity
// ends after at most five bytes and never exceeds 32 bits, a longer one is bad input.
//
// Outside bytes are read through a ByteCursor: a pointer, an end and a sticky failure flag; reads past
// the end give 0 and set the flag, which callers check once per header or section. Stream readers
// read through ReadStreamBytes, which grows its buffer in steps so that a stored length never makes
// it allocate more than the stream really holds plus one step.
//
// Nothing here owns memory beyond the std::vector results it returns.
#pragma once
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace fingerprint {

// A VLQ of a 32-bit value takes at most five bytes.
inline constexpr int kMaxVlqBytes = 5;
// Stream reads grow their buffer by at most this much before the bytes have really arrived.
inline constexpr size_t kStreamReadStep = 64 * 1024;

// --- Bounded buffer reader ---
class ByteCursor {
 public:
  ByteCursor(const uint8_t* data, size_t size) : begin(data), pos(data), end(data + (data ? size : 0)) {}

  bool failed() const { return failure; }
  void fail() { failure = true; }
  size_t offset() const { return size_t(pos - begin); }
  size_t remaining() const { return size_t(end - pos); }
  const uint8_t* current() const { return pos; }

  uint8_t readU8();
  uint16_t readU16BE();
  uint32_t readU32BE();
  uint64_t readU64BE();
  float readFloatBE();
  uint32_t readVLQ();
  // Returns a pointer to the next n bytes and moves past them; null (and failure) when fewer remain.
  const uint8_t* take(size_t n);
  bool skip(size_t n) { return take(n) != nullptr || n == 0; }
  // True when the next n bytes equal text (nothing is consumed).
  bool peekEquals(const char* text, size_t n) const;

 private:
  const uint8_t* begin;
  const uint8_t* pos;
  const uint8_t* end;
  bool failure = false;
};

// --- Helpers named by the stream formats ---
size_t writeVLQ(uint8_t*& cursor, uint32_t value);
size_t writeVLQ(std::ostream& out, uint32_t value);
uint32_t getVLQSize(uint64_t value);
uint32_t readVLQ(ByteCursor& cursor);
// Reads a VLQ from a stream; a quantity cut off by the end of the stream, or longer than five bytes,
// sets the stream's failbit (the caller's next check fails).
uint32_t readVLQ(std::istream& in);
uint32_t readUInt32BE(ByteCursor& cursor);
uint32_t readUInt32BE(std::istream& in);
uint32_t fromBigEndian32(const uint8_t stored[4]);
float readFloatBE(std::istream& in);
void writeUInt64BE(uint8_t*& cursor, uint64_t value);
uint64_t readUInt64BE(std::istream& in);

void PutU16BE(uint8_t*& cursor, uint16_t value);
void PutU32BE(uint8_t*& cursor, uint32_t value);
void PutFloatBE(uint8_t*& cursor, float value);
void PutBytes(uint8_t*& cursor, const void* data, size_t n);
void WriteU32BE(std::ostream& out, uint32_t value);
uint32_t FloatBits(float value);
float FloatFromBits(uint32_t bits);

// Reads exactly n bytes into out (replacing its content). False when the stream ends first; the
// buffer grows only as bytes really arrive.
bool ReadStreamBytes(std::istream& in, uint64_t n, std::vector<uint8_t>& out);
// Reads exactly n bytes into a fixed area. False when the stream ends first.
bool ReadStreamExact(std::istream& in, void* out, size_t n);
// Skips exactly n bytes by reading them. False when the stream ends first.
bool SkipStreamBytes(std::istream& in, uint64_t n);

}  // namespace fingerprint
