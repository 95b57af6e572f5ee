/*
 * Creates the ring, fills it from the source and searches it for start codes. Refill writes at
 * writePos and raises bitsAvailable, while the inline bit readers advance readPos and lower it.
 * Both positions wrap through mask, so bitsAvailable is what tells a full ring from an empty one.
 */
#include "media/bitreader.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace media {

namespace {

void OpDestroy(BitReader* r) { DestroyBitReader(r); }
int32_t OpRefill(BitReader* r, uint32_t n, uint32_t* count) { return r->Refill(n, count); }
int32_t OpAtEnd(const BitReader* r) { return r->AtEnd(); }
uint32_t OpGetBits(BitReader* r, uint32_t n) { return r->GetBits(n); }
uint32_t OpShowBits(const BitReader* r, uint32_t n) { return r->ShowBits(n); }
void OpSkipBits(BitReader* r, uint32_t n) { r->SkipBits(n); }
void OpByteAlign(BitReader* r) { r->ByteAlign(); }
void OpReset(BitReader* r, uint32_t n) { r->Reset(n); }
int32_t OpReadBytes(BitReader* r, void* b, uint32_t n, uint32_t* c) { return r->ReadBytes(b, n, c); }

// Initialised by position, so the order must match the fields of BitReaderOps.
constexpr BitReaderOps kBitReaderOps = {OpDestroy,  OpRefill,    OpAtEnd, OpGetBits,  OpShowBits,
                                        OpSkipBits, OpByteAlign, OpReset, OpReadBytes};

}  // namespace

int32_t CreateBitReader(uint32_t size, StreamSource* source, BitReader** out) {
  if (!out) return kMediaFail;
  *out = nullptr;
  // The power of two lets `& mask` replace a modulo: 4096 & 4095 is 0 and passes, 4097 & 4096 is
  // not and fails.
  if (size < kBitReaderMinSize || size > kBitReaderMaxSize || (size & (size - 1)) != 0) return kMediaFail;
  auto* reader = new (std::nothrow) BitReader();
  if (!reader) return kMediaFail;
  reader->buffer = static_cast<uint8_t*>(std::calloc(size_t(size) + kBitReaderGuard, 1));
  if (!reader->buffer) {
    delete reader;
    return kMediaFail;
  }
  reader->size = size;
  reader->mask = size - 1;
  reader->source = source;
  reader->ops = &kBitReaderOps;
  *out = reader;
  return kMediaOk;
}

void DestroyBitReader(BitReader* reader) {
  if (!reader) return;
  std::free(reader->buffer);
  delete reader;
}

// *count is added to, not set, so the caller must initialise it; it stays untouched when nothing
// is requested, the ring is full or there is no source.
int32_t BitReader::Refill(uint32_t n, uint32_t* count) {
  if (n == 0) return kMediaOk;
  if (n > size) return kMediaFail;
  uint32_t room = BytesFree();
  if (n > room) n = room;  // never overwrite bytes not yet read
  if (n == 0 || !source) return kMediaOk;
  uint32_t total = 0;
  while (total < n) {
    uint32_t piece = n - total;
    // With size 16, writePos 12 and n 8, the first piece is 4 bytes, writePos wraps to 0 and the
    // second piece is 4.
    if (piece > size - writePos) piece = size - writePos;  // the ring wraps: two pieces
    uint32_t got = source->Read(buffer + writePos, piece);
    if (got > piece) got = piece;  // a misbehaving source never writes past the ring
    total += got;
    writePos = (writePos + got) & mask;
    if (got < piece) break;
  }
  // ShowBits loads five bytes from readPos and can run past the end, so the guard must be renewed
  // whenever the ring's start may have changed.
  std::memcpy(buffer + size, buffer, kBitReaderGuard);
  bitsAvailable += total * 8;
  if (count) *count += total;
  return kMediaOk;
}

void BitReader::Reset(uint32_t n) {
  if (n > size) n = size;
  readPos = 0;
  bitOffset = 0;
  bitsAvailable = n * 8;
  // A full ring gives writePos 0, the same as readPos.
  writePos = n & mask;
  std::memcpy(buffer + size, buffer, kBitReaderGuard);
}

int32_t BitReader::ReadBytes(void* out, uint32_t n, uint32_t* count) {
  uint32_t got = 0;
  // Continues from the source's current position, so bytes already buffered in the ring are
  // neither returned nor consumed.
  if (source && out && n) got = source->Read(static_cast<uint8_t*>(out), n);
  if (count) *count = got;
  return got ? kMediaOk : kMediaFail;
}

// A third byte above 1 rules out a prefix at all three positions, since each would need 00 or 01
// there. In 00 00 05 00 00 01 the first step skips three bytes and the next test matches.
bool BitReader::NextStartCode() {
  ByteAlign();
  while (bitsAvailable >= 24) {
    if (ShowBits(24) == 1) return true;
    // Step quickly over bytes that cannot start a prefix.
    if (buffer[(readPos + 2) & mask] > 1)
      Consume(24);
    else
      Consume(8);
  }
  // Fewer than 24 bits stay unread, so a prefix split across two fills is still found after a
  // Refill.
  return false;
}

}  // namespace media
