// Slice level of the MPEG video decoder: macroblocks, motion vectors, prediction, blocks.
#include <cstdlib>
#include <cstring>

#include "media/video/idct.h"
#include "media/video/predict.h"
#include "media/video/video_internal.h"
#include "media/video/vlc.h"

namespace media {

namespace mpegvideo {
namespace {

constexpr int kMaxIncrement = 1 << 20;  // far above any picture's macroblock count

inline int ClampInt(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void ResetPredictors(MotionState& m) { std::memset(m.pmv, 0, sizeof m.pmv); }

void ResetDc(VideoDecoder* d) { d->dcPredictor[0] = d->dcPredictor[1] = d->dcPredictor[2] = 0; }

void SetQuantiser(VideoDecoder* d, int code) {
  d->quantiserScale = !d->mpeg2 ? code : d->qScaleType ? kNonLinearScale[code & 31] : 2 * code;
}

// macroblock_address_increment with its escapes and stuffing; -1 when invalid.
int ReadAddressIncrement(BitReader* r) {
  int inc = 0;
  for (;;) {
    int v = DecodeVlc(r, MacroblockAddressTable());
    if (v == kVlcInvalid) return -1;
    if (v == kMbaStuffing) continue;
    if (v == kMbaEscape) {
      inc += 33;
      if (inc > kMaxIncrement) return -1;
      continue;
    }
    return inc + v;
  }
}

// B.11 dmvector: 0 -> 0, 10 -> 1, 11 -> -1.
int ReadDmvector(BitReader* r) {
  if (!r->GetBits(1)) return 0;
  return r->GetBits(1) ? -1 : 1;
}

// motion_code and motion_residual of one component: the delta (ISO/IEC 13818-2 7.6.3.1).
bool ReadMotionDelta(BitReader* r, int fCode, int* delta) {
  int code = DecodeVlc(r, MotionCodeTable());
  if (code == kVlcInvalid) return false;
  if (code && r->GetBits(1)) code = -code;
  int rSize = fCode - 1;
  if (rSize == 0 || code == 0) {
    *delta = code;
    return true;
  }
  int residual = static_cast<int>(r->GetBits(static_cast<uint32_t>(rSize)));
  int d = (std::abs(code) - 1) * (1 << rSize) + residual + 1;
  *delta = code < 0 ? -d : d;
  return true;
}

// Adds the delta to the prediction and wraps the result into the range of f_code.
int WrapVector(int prediction, int delta, int fCode) {
  int f = 1 << (fCode - 1);
  int v = prediction + delta;
  if (v < -16 * f)
    v += 32 * f;
  else if (v > 16 * f - 1)
    v -= 32 * f;
  return v;
}

// motion_vectors(s): count 1 or 2 vectors of direction s.
bool DecodeVectors(VideoDecoder* d, int s, int count, bool fieldFormat, bool dualPrime) {
  BitReader* r = d->reader;
  MotionState& m = d->motion;
  int fh = d->fCode[s][0], fv = d->fCode[s][1];
  int maxF = d->mpeg2 ? 9 : 7;
  if (fh < 1 || fh > maxF || fv < 1 || fv > maxF) return false;
  bool halveVertical = fieldFormat && d->pictureStructure == kFramePicture;
  int scale = (!d->mpeg2 && d->fullPel[s]) ? 2 : 1;  // MPEG-1 full-sample vectors
  for (int k = 0; k < count; ++k) {
    if (count == 2 || (fieldFormat && !dualPrime)) m.fieldSelect[k][s] = static_cast<int>(r->GetBits(1));
    int dh = 0, dv = 0;
    if (!ReadMotionDelta(r, fh, &dh)) return false;
    if (dualPrime) m.dmvector[0] = ReadDmvector(r);
    if (!ReadMotionDelta(r, fv, &dv)) return false;
    if (dualPrime) m.dmvector[1] = ReadDmvector(r);
    int h = WrapVector(m.pmv[k][s][0], dh, fh);
    int predV = halveVertical ? (m.pmv[k][s][1] >> 1) : m.pmv[k][s][1];
    int v = WrapVector(predV, dv, fv);
    m.pmv[k][s][0] = h;
    m.pmv[k][s][1] = halveVertical ? v * 2 : v;
    m.mv[k][s][0] = h * scale;
    m.mv[k][s][1] = v * scale;
  }
  if (count == 1) {
    m.pmv[1][s][0] = m.pmv[0][s][0];
    m.pmv[1][s][1] = m.pmv[0][s][1];
  }
  return true;
}

// --- Prediction ---

// Predicts a bw x bh block of one plane view (a frame or a field: base, stride, size) at (x, y) from
// the same view of a reference, with a vector in half samples. Positions outside the reference are
// read clamped to its edges.
void PredictPlane(VideoDecoder* d, const uint8_t* ref, uint8_t* dst, int stride, int width, int height, int x, int y,
                  int bw, int bh, int vx, int vy, bool average, const PredictRoutine* table) {
  int ix = x + (vx >> 1), iy = y + (vy >> 1);
  int hx = vx & 1, hy = vy & 1;
  PredictRoutine routine = table[hx + 2 * hy + (average ? 4 : 0) + (d->mmx ? 8 : 0)];
  uint8_t* out = dst + static_cast<ptrdiff_t>(y) * stride + x;
  if (ix >= 0 && iy >= 0 && ix + bw + hx <= width && iy + bh + hy <= height) {
    routine(ref + static_cast<ptrdiff_t>(iy) * stride + ix, out, stride, bh);
    return;
  }
  ++d->counters.clampedReads;
  uint8_t* s = d->scratch;
  for (int k = 0; k <= bh; ++k) {
    const uint8_t* line = ref + static_cast<ptrdiff_t>(ClampInt(iy + k, 0, height - 1)) * stride;
    for (int j = 0; j <= bw; ++j) s[k * stride + j] = line[ClampInt(ix + j, 0, width - 1)];
  }
  routine(s, out, stride, bh);
}

// Predicts the luma and chroma of a block of the macroblock (the whole of it, a field's half or a 16 x 8
// half): refField / dstField -1 for frame views, 0 or 1 for a field. x, y, h in luma samples of the
// view.
void PredictBlock(VideoDecoder* d, int refSet, int refField, int dstField, int x, int y, int h, int vx, int vy,
                  bool average) {
  const FrameBuffer& ref = d->frames[refSet];
  FrameBuffer& cur = d->frames[d->currentSet];
  int w = static_cast<int>(d->codedWidth), cw = static_cast<int>(d->chromaWidth);
  bool fieldView = refField >= 0;
  int lumaH = static_cast<int>(d->codedHeight) / (fieldView ? 2 : 1);
  int chromaH = static_cast<int>(d->chromaHeight) / (fieldView ? 2 : 1);
  int lumaStride = fieldView ? 2 * w : w, chromaStride = fieldView ? 2 * cw : cw;
  int refLine = refField > 0 ? 1 : 0, dstLine = dstField > 0 ? 1 : 0;
  PredictPlane(d, ref.y + refLine * w, cur.y + dstLine * w, lumaStride, w, lumaH, x, y, 16, h, vx, vy, average,
               kPredict16);
  bool sub = d->geometryChroma == 1;
  int cvx = vx / 2, cvy = sub ? vy / 2 : vy;
  int cx = x / 2, cy = sub ? y / 2 : y, ch = sub ? h / 2 : h;
  PredictPlane(d, ref.cb + refLine * cw, cur.cb + dstLine * cw, chromaStride, cw, chromaH, cx, cy, 8, ch, cvx, cvy,
               average, kPredict8);
  PredictPlane(d, ref.cr + refLine * cw, cur.cr + dstLine * cw, chromaStride, cw, chromaH, cx, cy, 8, ch, cvx, cvy,
               average, kPredict8);
}

// (v x m) // 2 with rounding away from zero, as dual prime scales vectors.
inline int ScaleHalf(int v, int m) { return (v * m + (v > 0 ? 1 : 0)) >> 1; }

void PredictDirection(VideoDecoder* d, int s, int mbx, int mby, bool average) {
  const MotionState& m = d->motion;
  int refSet = s == 0 ? d->backwardSet : d->forwardSet;
  int x = 16 * mbx;
  if (d->pictureStructure == kFramePicture) {
    switch (m.motionType) {
      case 1:  // field prediction: each field of the macroblock from a field of the reference
        for (int f = 0; f < 2; ++f)
          PredictBlock(d, refSet, m.fieldSelect[f][s], f, x, 8 * mby, 8, m.mv[f][s][0], m.mv[f][s][1], average);
        break;
      case 3: {  // dual prime
        int mvx = m.mv[0][0][0], mvy = m.mv[0][0][1];
        int near = d->topFieldFirst ? 1 : 3, far = d->topFieldFirst ? 3 : 1;
        int dmv[2][2] = {{ScaleHalf(mvx, near) + m.dmvector[0], ScaleHalf(mvy, near) + m.dmvector[1] - 1},
                         {ScaleHalf(mvx, far) + m.dmvector[0], ScaleHalf(mvy, far) + m.dmvector[1] + 1}};
        for (int f = 0; f < 2; ++f) {
          PredictBlock(d, refSet, f, f, x, 8 * mby, 8, mvx, mvy, false);
          PredictBlock(d, refSet, 1 - f, f, x, 8 * mby, 8, dmv[f][0], dmv[f][1], true);
        }
        break;
      }
      default:  // frame prediction
        PredictBlock(d, refSet, -1, -1, x, 16 * mby, 16, m.mv[0][s][0], m.mv[0][s][1], average);
        break;
    }
    return;
  }
  // Field picture: the field of opposite parity of a P picture's second field is the first field of
  // the frame being decoded.
  int parity = d->pictureStructure == kBottomField ? 1 : 0;
  auto frameOf = [&](int field) {
    return (d->codingType == kPictureP && d->secondField && field != parity) ? d->currentSet : refSet;
  };
  switch (m.motionType) {
    case 2:  // 16x8: upper and lower halves with their own vectors
      for (int k = 0; k < 2; ++k) {
        int fs = m.fieldSelect[k][s];
        PredictBlock(d, frameOf(fs), fs, parity, x, 16 * mby + 8 * k, 8, m.mv[k][s][0], m.mv[k][s][1], average);
      }
      break;
    case 3: {  // dual prime
      int mvx = m.mv[0][0][0], mvy = m.mv[0][0][1];
      int dx = ScaleHalf(mvx, 1) + m.dmvector[0];
      int dy = ScaleHalf(mvy, 1) + m.dmvector[1] + (parity ? 1 : -1);
      PredictBlock(d, frameOf(parity), parity, parity, x, 16 * mby, 16, mvx, mvy, false);
      PredictBlock(d, frameOf(1 - parity), 1 - parity, parity, x, 16 * mby, 16, dx, dy, true);
      break;
    }
    default: {  // field prediction
      int fs = m.fieldSelect[0][s];
      PredictBlock(d, frameOf(fs), fs, parity, x, 16 * mby, 16, m.mv[0][s][0], m.mv[0][s][1], average);
      break;
    }
  }
}

void FormPrediction(VideoDecoder* d, int mbx, int mby) {
  int type = d->motion.mbType;
  if (type & kMbForward) PredictDirection(d, 0, mbx, mby, false);
  if (type & kMbBackward) PredictDirection(d, 1, mbx, mby, (type & kMbForward) != 0);
}

// --- Blocks ---

// Inverse quantisation of one coefficient (ISO/IEC 13818-2 7.4.2, 11172-2 2.4.4), saturated.
inline int Dequantise(const VideoDecoder* d, int level, int w, bool intra) {
  int mag = level < 0 ? -level : level;
  int q = d->quantiserScale;
  int v;
  if (intra) {
    v = d->mpeg2 ? (mag * q * w) >> 4 : (mag * q * w) >> 3;
  } else {
    v = d->mpeg2 ? ((2 * mag + 1) * q * w) >> 5 : ((2 * mag + 1) * q * w) >> 4;
  }
  if (!d->mpeg2 && v != 0 && (v & 1) == 0) v -= 1;  // MPEG-1 oddification towards zero
  if (level < 0) v = -v;
  return ClampInt(v, -2048, 2047);
}

// Decodes the coefficients of block i into d->blocks[i]. The intra DC is stored 1024 below its
// value (DC predictors start at 0; the put store adds 128 after the transform).
bool DecodeBlock(VideoDecoder* d, int i, bool intra) {
  BitReader* r = d->reader;
  int16_t* blk = d->blocks[i];
  std::memset(blk, 0, 64 * sizeof(int16_t));
  int cc = i < 4 ? 0 : (i & 1) ? 2 : 1;
  const uint8_t* scan = d->alternateScan ? kAlternateScan : kZigzag;
  int sum = 0;
  int n = 0;
  const VlcTable* table = &DctTableZero();
  const int32_t* w;
  if (intra) {
    w = d->matrix[cc ? kMatrixChromaIntra : kMatrixIntra];
    int size = DecodeVlc(r, cc ? DcSizeChromaTable() : DcSizeLumaTable());
    if (size == kVlcInvalid) return false;
    int diff = 0;
    if (size) {
      int v = static_cast<int>(r->GetBits(static_cast<uint32_t>(size)));
      diff = (v & (1 << (size - 1))) ? v : v + 1 - (1 << size);
    }
    int& pred = d->dcPredictor[cc];
    pred = ClampInt(pred + diff, -(1 << 16), 1 << 16);
    int dc = ClampInt(pred * (1 << (3 - d->intraDcPrecision)) + 1024, -2048, 2047);
    blk[0] = static_cast<int16_t>(dc - 1024);
    sum = dc;
    if (d->codingType == kPictureD) return true;  // D pictures carry DC coefficients only
    n = 1;
    if (d->intraVlcFormat) table = &DctTableOne();
  } else {
    w = d->matrix[cc ? kMatrixChromaNonIntra : kMatrixNonIntra];
    if (PeekBits(r, 1)) {  // first coefficient "1s": run 0, level 1
      r->SkipBits(1);
      int level = r->GetBits(1) ? -1 : 1;
      int v = Dequantise(d, level, w[scan[0]], false);
      blk[scan[0]] = static_cast<int16_t>(v);
      sum += v;
      n = 1;
    }
  }
  for (;;) {
    int code = DecodeVlc(r, *table);
    if (code == kVlcInvalid) return false;
    if (code == kDctEndOfBlock) break;
    int run, level;
    if (code == kDctEscape) {
      run = static_cast<int>(r->GetBits(6));
      if (d->mpeg2) {
        level = static_cast<int>(r->GetBits(12));
        if (level & 0x800) level -= 4096;
        if (level == 0) return false;
      } else {
        level = static_cast<int>(r->GetBits(8));
        if (level == 0)
          level = static_cast<int>(r->GetBits(8));
        else if (level == 128)
          level = static_cast<int>(r->GetBits(8)) - 256;
        else if (level > 128)
          level -= 256;
      }
    } else {
      run = code & 63;
      level = code >> 8;
      if (r->GetBits(1)) level = -level;
    }
    n += run;
    if (n > 63) return false;
    int z = scan[n];
    int v = Dequantise(d, level, w[z], intra);
    blk[z] = static_cast<int16_t>(v);
    sum += v;
    ++n;
  }
  if (d->mpeg2 && (sum & 1) == 0) blk[63] ^= 1;  // mismatch control
  return true;
}

// Transforms and stores block i of the macroblock at (mbx, mby).
void ReconstructBlock(VideoDecoder* d, int i, int mbx, int mby, bool intra, bool fieldDct) {
  FrameBuffer& cur = d->frames[d->currentSet];
  int w = static_cast<int>(d->codedWidth), cw = static_cast<int>(d->chromaWidth);
  bool field = d->pictureStructure != kFramePicture;
  int line = d->pictureStructure == kBottomField ? 1 : 0;
  int lumaStride = field ? 2 * w : w, chromaStride = field ? 2 * cw : cw;
  uint8_t* dst;
  int stride;
  if (i < 4) {
    uint8_t* mb = cur.y + line * w + static_cast<ptrdiff_t>(16 * mby) * lumaStride + 16 * mbx;
    if (fieldDct) {
      dst = mb + (i >> 1) * lumaStride + 8 * (i & 1);
      stride = 2 * lumaStride;
    } else {
      dst = mb + 8 * (i >> 1) * lumaStride + 8 * (i & 1);
      stride = lumaStride;
    }
  } else {
    bool sub = d->geometryChroma == 1;
    int mbHeight = sub ? 8 : 16;
    uint8_t* plane = (i & 1) ? cur.cr : cur.cb;
    uint8_t* mb = plane + line * cw + static_cast<ptrdiff_t>(mbHeight * mby) * chromaStride + 8 * mbx;
    int half = (i - 4) >> 1;  // 4:2:2: upper (0) or lower (1) block
    if (!sub && fieldDct) {
      dst = mb + half * chromaStride;
      stride = 2 * chromaStride;
    } else {
      dst = mb + 8 * half * chromaStride;
      stride = chromaStride;
    }
  }
  InverseDct8x8(d->blocks[i]);
  if (intra)
    (d->mmx ? PutBlockSimd : PutBlockPlain)(d->blocks[i], dst, stride);
  else
    (d->mmx ? AddBlockSimd : AddBlockPlain)(d->blocks[i], dst, stride);
}

// --- Macroblocks ---

int DecodeMacroblock(VideoDecoder* d, int mbx, int mby) {
  BitReader* r = d->reader;
  MotionState& m = d->motion;
  int type = DecodeVlc(r, MacroblockTypeTable(d->codingType));
  if (type == kVlcInvalid) return -1;
  bool frame = d->pictureStructure == kFramePicture;
  int motionType = frame ? 2 : 1;
  if ((type & (kMbForward | kMbBackward)) && d->mpeg2) {
    if (!frame || !d->framePredFrameDct) motionType = static_cast<int>(r->GetBits(2));
    if (motionType == 0) return -1;
  }
  bool fieldDct = false;
  if (frame && !d->framePredFrameDct && (type & (kMbIntra | kMbPattern))) fieldDct = r->GetBits(1) != 0;
  if (type & kMbQuant) SetQuantiser(d, static_cast<int>(r->GetBits(5)));
  bool dualPrime = motionType == 3;
  bool fieldFormat = frame ? motionType != 2 : true;
  int count = frame ? (motionType == 1 ? 2 : 1) : (motionType == 2 ? 2 : 1);
  bool intra = (type & kMbIntra) != 0;
  bool conceal = intra && d->concealmentMotionVectors;
  if (dualPrime && (d->codingType != kPictureP || (type & kMbBackward))) return -1;
  if ((type & kMbForward) || conceal) {
    if (!DecodeVectors(d, 0, count, fieldFormat, dualPrime)) return -1;
  }
  if (type & kMbBackward) {
    if (!DecodeVectors(d, 1, count, fieldFormat, dualPrime)) return -1;
  }
  if (conceal) r->SkipBits(1);  // marker bit
  int blockCount = d->geometryChroma == 2 ? 8 : 6;
  int cbp = 0;
  if (intra) {
    cbp = (1 << blockCount) - 1;
  } else if (type & kMbPattern) {
    int v = DecodeVlc(r, CodedBlockPatternTable());
    if (v == kVlcInvalid) return -1;
    cbp = blockCount == 8 ? (v << 2) | static_cast<int>(r->GetBits(2)) : v;
  }
  if (intra) {
    if (!conceal) ResetPredictors(m);
  } else {
    ResetDc(d);
    if (d->codingType == kPictureP && !(type & kMbForward)) {
      // No motion vector: zero vectors, frame prediction or field prediction of the same parity.
      ResetPredictors(m);
      std::memset(m.mv, 0, sizeof m.mv);
      motionType = frame ? 2 : 1;
      m.fieldSelect[0][0] = d->pictureStructure == kBottomField ? 1 : 0;
      type |= kMbForward;
    }
  }
  m.mbType = type;
  m.motionType = motionType;
  VideoDecoderCounters& n = d->counters;
  ++n.macroblocks;
  n.intra += intra;
  n.fieldDct += fieldDct;
  if (!intra && (type & (kMbForward | kMbBackward))) {
    n.dualPrime += motionType == 3;
    n.fieldMotion += motionType == 1 && frame;
    n.sixteenByEight += motionType == 2 && !frame;
  }
  if (!intra) FormPrediction(d, mbx, mby);
  for (int i = 0; i < blockCount; ++i) {
    if (!(cbp & (1 << (blockCount - 1 - i)))) continue;
    if (!DecodeBlock(d, i, intra)) return -1;
    ReconstructBlock(d, i, mbx, mby, intra, fieldDct);
  }
  if (d->codingType == kPictureD) r->SkipBits(1);  // end_of_macroblock
  return 0;
}

int SkipMacroblock(VideoDecoder* d, int mbx, int mby) {
  MotionState& m = d->motion;
  ResetDc(d);
  ++d->counters.skipped;
  if (d->codingType == kPictureP) {
    ResetPredictors(m);
    std::memset(m.mv, 0, sizeof m.mv);
    m.mbType = kMbForward;
    m.motionType = d->pictureStructure == kFramePicture ? 2 : 1;
    m.fieldSelect[0][0] = d->pictureStructure == kBottomField ? 1 : 0;
  } else if (d->codingType == kPictureB) {
    // The previous macroblock's directions and vectors. In a frame picture the prediction is frame
    // based, with the vector predictors (after a field-predicted macroblock: its first field's
    // vectors in frame units), not the previous macroblock's field prediction.
    if ((m.mbType & kMbIntra) || !(m.mbType & (kMbForward | kMbBackward))) return -1;
    if (d->pictureStructure == kFramePicture && m.motionType != 2) {
      m.motionType = 2;
      for (int s = 0; s < 2; ++s) {
        int scale = (!d->mpeg2 && d->fullPel[s]) ? 2 : 1;
        m.mv[0][s][0] = m.pmv[0][s][0] * scale;
        m.mv[0][s][1] = m.pmv[0][s][1] * scale;
      }
    }
  } else {
    return -1;  // I and D pictures have no skipped macroblocks
  }
  FormPrediction(d, mbx, mby);
  return 0;
}

}  // namespace

int DecodeSlices(VideoDecoder* d) {
  BitReader* r = d->reader;
  bool field = d->pictureStructure != kFramePicture;
  int64_t columns = d->mbColumns;
  int64_t rows = field ? d->mbRows / 2 : d->mbRows;
  int64_t limit = columns * rows;
  ResetPredictors(d->motion);
  ResetDc(d);
  d->motion.mbType = 0;
  int inc = ReadAddressIncrement(r);
  if (inc < 1) return -1;
  int64_t row = int64_t{d->verticalPositionExtension} * 128 + d->sliceVerticalPosition - 1;
  if (row < 0 || row >= rows) return -1;  // a slice below the picture
  int64_t addr = row * columns + inc - 1;
  if (addr >= limit) return -1;
  for (;;) {
    if (DecodeMacroblock(d, static_cast<int>(addr % columns), static_cast<int>(addr / columns)) != 0) return -1;
    if (++addr >= limit) return 1;
    if (PeekBits(r, 23) == 0) {  // a start code follows: the slice ends
      r->NextStartCode();
      return 0;
    }
    inc = ReadAddressIncrement(r);
    if (inc < 1 || addr + inc - 1 >= limit) return -1;
    for (int k = 1; k < inc; ++k, ++addr) {
      if (SkipMacroblock(d, static_cast<int>(addr % columns), static_cast<int>(addr / columns)) != 0) return -1;
    }
  }
}

}  // namespace mpegvideo

}  // namespace media
