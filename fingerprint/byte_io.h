// Variable-length quantities, big-endian writers and stream reading for every fingerprint stream
// format.
//
// Reads and writes the 7-bit variable-length quantity (VLQ) of the META block and the AUID chunk:
// 7-bit groups, most significant first, bit 7 set on every byte but the last (as MIDI files write their
// delta times). Values are lengths and counts; a quantity ends after at most five bytes and never
// exceeds 32 bits, a longer one is bad input. Numbers are big-endian integers and IEEE-754 singles.
//
// Bytes in memory are read through base::ByteReader (base/byte_reader.h); the VLQ and single readers
// here work over it and set its failure flag on bad input. Stream readers read through
// ReadStreamBytes, which grows its buffer in steps so that a stored length never makes it allocate
// more than the stream really holds plus one step. Writers put their bytes at a cursor the caller
// has made room for.
//
// Nothing here owns memory beyond the std::vector results it returns.
#pragma once
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

#include "base/byte_reader.h"

namespace fingerprint {

// A VLQ of a 32-bit value takes at most five bytes.
inline constexpr int kMaxVlqBytes = 5;
// Stream reads grow their buffer by at most this much before the bytes have really arrived.
inline constexpr size_t kStreamReadStep = 64 * 1024;

// --- Variable-length quantities ---
size_t writeVLQ(uint8_t*& cursor, uint32_t value);
size_t writeVLQ(std::ostream& out, uint32_t value);
uint32_t getVLQSize(uint64_t value);
// Reads a VLQ from bytes in memory; a quantity cut off by their end, or longer than five bytes, sets
// the reader's failure flag and gives 0.
uint32_t readVLQ(base::ByteReader& reader);
// Reads a VLQ from a stream; a quantity cut off by the end of the stream, or longer than five bytes,
// sets the stream's failbit (the caller's next check fails).
uint32_t readVLQ(std::istream& in);

// --- Big-endian numbers ---
float readFloatBE(base::ByteReader& reader);
uint32_t readUInt32BE(std::istream& in);
float readFloatBE(std::istream& in);
uint64_t readUInt64BE(std::istream& in);
void writeUInt64BE(uint8_t*& cursor, uint64_t value);
void PutU16BE(uint8_t*& cursor, uint16_t value);
void PutU32BE(uint8_t*& cursor, uint32_t value);
void PutFloatBE(uint8_t*& cursor, float value);
void PutBytes(uint8_t*& cursor, const void* data, size_t n);
void WriteU32BE(std::ostream& out, uint32_t value);

// --- Streams ---
// Reads exactly n bytes into out (replacing its content). False when the stream ends first; the
// buffer grows only as bytes really arrive.
bool ReadStreamBytes(std::istream& in, uint64_t n, std::vector<uint8_t>& out);
// Reads exactly n bytes into a fixed area. False when the stream ends first.
bool ReadStreamExact(std::istream& in, void* out, size_t n);
// Skips exactly n bytes by reading them. False when the stream ends first.
bool SkipStreamBytes(std::istream& in, uint64_t n);

}  // namespace fingerprint
