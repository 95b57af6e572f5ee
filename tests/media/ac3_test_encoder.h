// A small AC-3 (ATSC A/52) encoder for the tests: it makes the streams that Debian's encoders never
// write, above all blocks coded with the two 256-point transforms (block switching) and coupling with
// phase flags. Its frames are 48 kHz 2/0 at 640 kbit/s; every exponent is 0 (one D15 set in block 0,
// reused after) and the bit allocation parameters (coarse SNR offset 63, fine 15, floor code 7) give
// every bin bap 15, so each mantissa is a 16-bit fraction and no masking model is needed here. Both
// channels end at bin 97 (bandwidth code 8). Coefficients come from the forward transforms of A/52
// (section 8): the 512-point transform of a long block, or the 256-point transforms of the first and
// second half of a switched block, interleaved. Both CRCs are set.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "media/audio_decoder.h"

namespace media {

namespace mediatest {

class Ac3BitWriter {
 public:
  explicit Ac3BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i, ++pos_)
      if ((value >> i) & 1) out_[pos_ >> 3] |= uint8_t(0x80 >> (pos_ & 7));
  }
  size_t Bits() const { return pos_; }

 private:
  std::vector<uint8_t>& out_;
  size_t pos_ = 0;
};

// CRC-16 of A/52 (x^16 + x^15 + x^2 + 1), most significant bit first.
inline uint16_t Ac3Crc(const uint8_t* p, size_t n, uint16_t crc = 0) {
  for (size_t i = 0; i < n; ++i) {
    crc ^= uint16_t(p[i] << 8);
    for (int b = 0; b < 8; ++b) crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
  }
  return crc;
}

// What the caller decides for one audio block (blocks counted from the start of the stream).
struct Ac3BlockPlan {
  bool blksw[2] = {false, false};
  // With coupling: whether each channel sends new coordinates (block 0 of a frame always does), the
  // coordinate exponent of each band and channel, and the phase flags (sent when either channel
  // sends coordinates).
  bool newCoordinates[2] = {true, true};
  uint8_t coordinateExponent[2][5] = {};
  bool phase[5] = {};
};

struct Ac3TestEncoder {
  static constexpr int kBins = 97;          // end bin of both channels (chbwcod 8)
  static constexpr int kFrameBytes = 2560;  // 640 kbit/s at 48 kHz
  static constexpr int kCplBegin = 37;      // coupling from sub-band 0 (cplbegf 0) ...
  static constexpr int kCplEnd = 97;        // ... to the end of sub-band 4 (cplendf 2): 5 bands
  static constexpr int kCplBands = 5;
  static constexpr double kPi = 3.14159265358979323846;

  std::function<Ac3BlockPlan(int block)> plan = [](int) { return Ac3BlockPlan{}; };
  bool coupling = false;
  bool phaseFlagsInUse = false;

  // Encodes two channels of samples in [-1, 1] (equal lengths) into whole frames; the decoded output
  // is the input delayed by 256 samples.
  std::vector<uint8_t> Encode(const std::vector<float>& left, const std::vector<float>& right) const {
    const size_t blocks = (left.size() + 256 + 255) / 256;
    const size_t frames = (blocks + 5) / 6;
    std::vector<double> padded[2];
    for (int ch = 0; ch < 2; ++ch) {
      const auto& in = ch == 0 ? left : right;
      padded[ch].assign(256 + frames * 6 * 256 + 256, 0.0);
      std::copy(in.begin(), in.end(), padded[ch].begin() + 256);
    }
    std::vector<uint8_t> stream;
    for (size_t f = 0; f < frames; ++f) {
      std::vector<uint8_t> frame(kFrameBytes, 0);
      WriteFrame(padded, int(f), frame);
      stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
  }

  // The A/52 window over a block of 512 samples (the decoder's table of its rising half).
  static double Window(int n) {
    const float* w = Ac3Window();
    return n < 256 ? w[n] : w[511 - n];
  }

  // The coefficients of one block of 512 samples.
  static void Forward(const double* samples, bool switched, double* X) {
    double x[512];
    for (int n = 0; n < 512; ++n) x[n] = samples[n] * Window(n);
    if (!switched) {
      for (int k = 0; k < 256; ++k) {
        double s = 0;
        for (int n = 0; n < 512; ++n) s += x[n] * std::cos(kPi / 256 * (n + 0.5 + 128) * (k + 0.5));
        X[k] = -2.0 / 512 * s;
      }
      return;
    }
    for (int k = 0; k < 128; ++k) {
      double a = 0, b = 0;
      for (int n = 0; n < 256; ++n) {
        a += x[n] * std::cos(kPi / 128 * (n + 0.5) * (k + 0.5));
        b += x[256 + n] * std::cos(kPi / 128 * (n + 0.5 + 128) * (k + 0.5));
      }
      X[2 * k] = -2.0 / 256 * a;
      X[2 * k + 1] = -2.0 / 256 * b;
    }
  }

  static uint32_t Mantissa16(double v) {
    long q = std::lround(v * 32768.0);
    return uint32_t(std::clamp(q, -32768L, 32767L)) & 0xFFFF;
  }

  // A coupling coordinate with mantissa code 8 (1.5 / 2) and exponent e: 0.75 x 2^-e x 8.
  static double Coordinate(int e) { return 0.75 * std::ldexp(1.0, -e) * 8.0; }

  void WriteFrame(const std::vector<double>* padded, int f, std::vector<uint8_t>& frame) const {
    Ac3BitWriter w(frame);
    w.Put(0x0B77, 16), w.Put(0, 16);                                  // sync word, crc1 (set below)
    w.Put(0, 2), w.Put(36, 6);                                        // 48 kHz, 640 kbit/s
    w.Put(8, 5), w.Put(0, 3);                                         // bsid, bsmod
    w.Put(2, 3), w.Put(0, 2), w.Put(0, 1);                            // 2/0, dsurmod, no LFE
    w.Put(31, 5), w.Put(0, 1), w.Put(0, 1), w.Put(0, 1);              // dialnorm, no compr, langcod, mixlevel
    w.Put(0, 1), w.Put(1, 1), w.Put(0, 1), w.Put(0, 1), w.Put(0, 1);  // copyright, original, no time codes, addbsi
    for (int blk = 0; blk < 6; ++blk) {
      const int block = f * 6 + blk;
      Ac3BlockPlan p = plan(block);
      if (blk == 0) p.newCoordinates[0] = p.newCoordinates[1] = true;
      double X[2][256];
      for (int ch = 0; ch < 2; ++ch) Forward(&padded[ch][size_t(block) * 256], p.blksw[ch], X[ch]);
      WriteBlock(w, blk, p, X);
    }
    w.Put(0, 1);  // auxdatae (bits before it are auxiliary bits, zero)
    // crcrsv 0 and crc2: the CRC of the last 3/8 of the frame, the first 5/8 made zero by crc1.
    const int head = (kFrameBytes / 2 / 2 + kFrameBytes / 2 / 8) * 2;
    SetCrc1(frame, head);
    uint16_t crc2 = Ac3Crc(frame.data() + head, kFrameBytes - head - 2);
    frame[kFrameBytes - 2] = uint8_t(crc2 >> 8), frame[kFrameBytes - 1] = uint8_t(crc2);
  }

  // crc1 makes the CRC of bytes 2 .. head-1 zero: the CRC is linear, so solve for its 16 bits.
  static void SetCrc1(std::vector<uint8_t>& frame, int head) {
    const size_t tail = size_t(head - 4);
    const uint16_t target = Ac3Crc(frame.data() + 2, size_t(head - 2));  // crc1 still zero
    std::vector<uint8_t> probe(size_t(head - 2), 0);
    uint32_t rows[16];  // column i: the CRC of crc1 = bit i followed by zeros; bit 16 + i tracks the basis
    for (int i = 0; i < 16; ++i) {
      probe[0] = uint8_t((1u << i) >> 8), probe[1] = uint8_t(1u << i);
      rows[i] = Ac3Crc(probe.data(), 2 + tail) | (1u << (16 + i));
    }
    // Gaussian elimination over GF(2) of the 16 CRCs; the combination giving `target` is crc1.
    for (int bit = 15, r = 0; bit >= 0; --bit, ++r) {
      int pivot = r;
      while (pivot < 16 && !((rows[pivot] >> bit) & 1)) ++pivot;
      std::swap(rows[r], rows[pivot]);
      for (int i = 0; i < 16; ++i)
        if (i != r && ((rows[i] >> bit) & 1)) rows[i] ^= rows[r];
    }
    uint32_t crc1 = 0;
    for (int r = 0, bit = 15; r < 16; ++r, --bit)
      if ((target >> bit) & 1) crc1 ^= rows[r] >> 16;
    frame[2] = uint8_t(crc1 >> 8), frame[3] = uint8_t(crc1);
  }

  void WriteBlock(Ac3BitWriter& w, int blk, const Ac3BlockPlan& p, double X[2][256]) const {
    const bool first = blk == 0;
    for (int ch = 0; ch < 2; ++ch) w.Put(p.blksw[ch], 1);
    w.Put(0, 2);      // no dither
    w.Put(0, 1);      // no dynamic range word
    w.Put(first, 1);  // coupling strategy in block 0 only
    if (first) {
      w.Put(coupling, 1);
      if (coupling) {
        w.Put(1, 1), w.Put(1, 1), w.Put(phaseFlagsInUse, 1);  // both channels coupled
        w.Put(0, 4), w.Put(2, 4);                             // cplbegf 0, cplendf 2
        for (int b = 1; b < kCplBands; ++b) w.Put(0, 1);      // every sub-band its own band
      }
    }
    double cpl[256] = {};
    if (coupling) WriteCoordinates(w, p, X, cpl);
    w.Put(first, 1);  // rematrixing strategy in block 0: no band rematrixed
    if (first) w.Put(0, coupling ? 2 : 4);
    if (coupling) w.Put(first ? 1 : 0, 2);  // coupling exponent strategy
    for (int ch = 0; ch < 2; ++ch) w.Put(first ? 1 : 0, 2);
    if (first) WriteExponents(w);
    w.Put(first, 1);  // bit allocation parameters
    if (first) w.Put(0, 2), w.Put(0, 2), w.Put(0, 2), w.Put(0, 2), w.Put(7, 3);
    w.Put(first, 1);  // SNR offsets
    if (first) {
      w.Put(63, 6);
      if (coupling) w.Put(15, 4), w.Put(0, 3);
      for (int ch = 0; ch < 2; ++ch) w.Put(15, 4), w.Put(0, 3);
    }
    if (coupling) {
      w.Put(first, 1);  // coupling leak
      if (first) w.Put(0, 3), w.Put(0, 3);
    }
    w.Put(0, 1), w.Put(0, 1);  // no delta bit allocation, no skip field
    const int end = coupling ? kCplBegin : kBins;
    for (int ch = 0; ch < 2; ++ch) {
      for (int k = 0; k < end; ++k) w.Put(Mantissa16(X[ch][k]), 16);
      if (coupling && ch == 0)
        for (int k = kCplBegin; k < kCplEnd; ++k) w.Put(Mantissa16(cpl[k]), 16);
    }
  }

  // The coordinates each channel sends, the phase flags, and the coupling channel: the mean of both
  // channels (a decoder gives it back times each channel's coordinate, not the input itself).
  void WriteCoordinates(Ac3BitWriter& w, const Ac3BlockPlan& p, double X[2][256], double* cpl) const {
    for (int ch = 0; ch < 2; ++ch) {
      w.Put(p.newCoordinates[ch], 1);
      if (!p.newCoordinates[ch]) continue;
      w.Put(0, 2);  // mstrcplco
      for (int b = 0; b < kCplBands; ++b) w.Put(p.coordinateExponent[ch][b], 4), w.Put(8, 4);
    }
    if (phaseFlagsInUse && (p.newCoordinates[0] || p.newCoordinates[1]))
      for (int b = 0; b < kCplBands; ++b) w.Put(p.phase[b], 1);
    for (int k = kCplBegin; k < kCplEnd; ++k) cpl[k] = 0.5 * (X[0][k] + X[1][k]);
  }

  // The bandwidth codes of uncoupled channels, then D15 exponents of the coupling channel and of every
  // channel: the absolute value 0 and groups of three zero deltas (code 62).
  void WriteExponents(Ac3BitWriter& w) const {
    if (!coupling) w.Put(8, 6), w.Put(8, 6);  // chbwcod: bins up to 97
    if (coupling) {
      w.Put(0, 4);  // cplabsexp
      for (int g = 0; g < (kCplEnd - kCplBegin) / 3; ++g) w.Put(62, 7);
    }
    const int end = coupling ? kCplBegin : kBins;
    for (int ch = 0; ch < 2; ++ch) {
      w.Put(0, 4);
      for (int g = 0; g < (end - 1) / 3; ++g) w.Put(62, 7);
      w.Put(0, 2);  // gainrng
    }
  }
};

}  // namespace mediatest

}  // namespace media
