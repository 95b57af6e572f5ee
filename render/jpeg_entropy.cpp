// JPEG decoder (see jpeg.h): the entropy-coded data of the scans: Huffman decoding of the blocks of the
// sequential and the progressive processes, restart intervals, and the walk over a scan's MCUs.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/jpeg_internal.h"

namespace render::jpeg_detail {

namespace {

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

// Clears a block of coefficients (aligned to 16 bytes); stores of 16 bytes where the build has them,
// which beat the string instruction a plain memset of this size becomes.
inline void ZeroBlock(int32_t* block) {
#if defined(__SSE2__)
  for (int i = 0; i < 64; i += 4) _mm_store_si128(reinterpret_cast<__m128i*>(block + i), _mm_setzero_si128());
#else
  std::memset(block, 0, 64 * sizeof *block);
#endif
}

}  // namespace

// Copies the component's quantisation table for the rest of the picture.
void Decoder::LatchQuant(Component& c) const {
  std::memcpy(c.quant, quantTables[c.quantTable], sizeof c.quant);
  for (int i = 0; i < 64; ++i) c.quantValues[i] = c.quant[i];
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

// A value into a block of the store; a narrow store notes a value beyond 16 bits.
template <class Coef>
void Decoder::Store(Coef& to, int32_t value) {
  to = static_cast<Coef>(value);
  if constexpr (sizeof(Coef) < sizeof(int32_t)) storeOverflow |= to != value;
}

// T.81 G.1.2.1: DC first scan.
template <class Coef>
void Decoder::DecodeDcFirst(Component& c, Coef* block) {
  int s = DecodeSymbol(reader, dcTables[c.dcTable]);
  int32_t diff = Receive(reader, s);
  c.dcPredictor = static_cast<int32_t>(static_cast<uint32_t>(c.dcPredictor) + static_cast<uint32_t>(diff));
  Store(block[0], static_cast<int32_t>(static_cast<uint32_t>(c.dcPredictor) << al));
}

// T.81 G.1.2.1: DC refinement, one bit.
template <class Coef>
void Decoder::DecodeDcRefine(Coef* block) {
  if (reader.GetBits(1)) Store(block[0], static_cast<int32_t>(static_cast<uint32_t>(block[0]) | (1u << al)));
}

// T.81 G.1.2.2: AC first scan with end-of-band runs.
template <class Coef>
void Decoder::DecodeAcFirst(Component& c, Coef* block) {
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
      Store(block[kZigzagToNatural[k]], static_cast<int32_t>(value << al));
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
template <class Coef>
void Decoder::DecodeAcRefine(Component& c, Coef* block) {
  const int32_t plus = static_cast<int32_t>(1u << al);
  const int32_t minus = -plus;
  const HuffmanTable& ac = acTables[c.acTable];
  LocalBits bits(reader);  // the bit buffer in locals, which the block's stores cannot reach
  auto getBits = [&](int n) {
    if (bits.bits < n) bits.Refill();
    const uint32_t v = static_cast<uint32_t>(bits.buffer >> (64 - n));
    bits.Skip(n);
    return v;
  };
  auto refine = [&](Coef& coef) {
    if (getBits(1) && (coef & plus) == 0) Store(coef, coef + (coef >= 0 ? plus : minus));
  };
  const int last = se;
  int k = ss;
  if (eobRun == 0) {
    for (; k <= last; ++k) {
      if (bits.bits < 16) bits.Refill();
      int rs = DecodeSymbolFilled(bits, ac);
      int r = rs >> 4;
      int s = rs & 15;
      int32_t value = 0;
      if (s) {
        // Size must be 1 (T.81); any other size is damaged data and taken as 1.
        value = getBits(1) ? plus : minus;
      } else if (r != 15) {
        eobRun = 1u << r;
        if (r) eobRun += getBits(r);
        break;
      }
      // Skip r zero coefficients (refining the non-zero ones on the way), then place the new value.
      for (; k <= last; ++k) {
        Coef& coef = block[kZigzagToNatural[k]];
        if (coef != 0) {
          refine(coef);
        } else {
          if (r == 0) break;
          --r;
        }
      }
      if (value && k <= last) Store(block[kZigzagToNatural[k]], value);
    }
  }
  if (eobRun > 0) {
    // Inside an end-of-band run only the non-zero coefficients receive correction bits.
    for (; k <= last; ++k) {
      Coef& coef = block[kZigzagToNatural[k]];
      if (coef != 0) refine(coef);
    }
    --eobRun;
  }
}

template <class Coef>
void Decoder::DecodeBlock(Component& c, Coef* block) {
  if (!progressive) {
    if constexpr (sizeof(Coef) == sizeof(int32_t)) {
      DecodeSequentialBlock(c, block);
    } else {  // a narrow store: the block widened, decoded (over what an earlier scan left) and narrowed
      alignas(16) int32_t wide[64];
      for (int i = 0; i < 64; ++i) wide[i] = block[i];
      DecodeSequentialBlock(c, wide);
      for (int i = 0; i < 64; ++i) Store(block[i], wide[i]);
    }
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

// Before a scan's data: the colour model and the buffers at the first scan, the quantisation tables of
// the scan's components (latched at their first scan), fresh predictors, and the reader at the data.
uint32_t Decoder::StartScan() {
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
  return kJpegOk;
}

// The blocks of one MCU of the scan (mx, my) or, in a scan of one component, its block (mx, my):
// streaming, each decoded into `block`, shown to the inspector and transformed into the component's
// samples; buffered, each decoded into the coefficient store.
void Decoder::DecodeUnit(uint32_t mx, uint32_t my, bool interleaved, bool streaming, int32_t* block) {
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
          TransformBlock(c, block, BlockSamples(c, mx % mcusPerGroup, bx, by), c.sampleStride);
        } else {
          const size_t at = (static_cast<size_t>(blockY) * c.paddedBlocksWide + blockX) * 64;
          if (wideStore) {
            DecodeBlock(c, c.coefficients + at);
          } else {
            DecodeBlock(c, c.narrowCoefficients + at);
          }
        }
      }
    }
  }
}

// After a scan's data: the parse continues at the marker that ended the data (or at the end of the
// buffer).
void Decoder::EndScan() {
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
}

// One scan of either process: its MCUs (or, for one component, its blocks) in order, with the restart
// intervals; DecodeBlock picks the sequential or the progressive step of each block, so the walk is
// written once.
uint32_t Decoder::DecodeJpegScan() {
  uint32_t result = StartScan();
  if (result != kJpegOk) return result;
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
  // Streaming, the MCUs decoded into the current group and not yet converted (at the start of row my).
  uint32_t pending = 0;
  for (uint32_t my = 0; my < unitsHigh && !ended; ++my) {
    for (uint32_t mx = 0; mx < unitsWide; ++mx) {
      if (restartInterval) {
        if (intervalLeft == 0) {
          result = HandleRestart(&intervalLeft, &ended);
          // A narrow store that overflowed may have read the data differently: decoded again wide.
          if (result != kJpegOk) return storeOverflow ? kJpegRetryWithWideStore : result;
          if (ended) {
            if (pending) ConvertJpegYcbcr(mx - pending, pending, my);
            break;
          }
        }
        --intervalLeft;
      }
      DecodeUnit(mx, my, interleaved, streaming, block);
      ended = reader.stopped && reader.PaddingBitsUsed() > 16 && !(restartInterval && reader.AtRestartMarker());
      if (streaming && (++pending == mcusPerGroup || mx + 1 == unitsWide || ended)) {
        ConvertJpegYcbcr(mx + 1 - pending, pending, my);
        pending = 0;
      }
      if (ended) break;
    }
  }
  EndScan();
  return storeOverflow ? kJpegRetryWithWideStore : kJpegOk;
}

}  // namespace render::jpeg_detail
