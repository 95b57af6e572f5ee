// Picture level of the MPEG video decoder: headers, extensions, frame buffers, display order.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "media/video/idct.h"
#include "media/video/video_internal.h"
#include "media/video/vlc.h"

namespace media {

using namespace mpegvideo;

namespace {

// kFailed reports bad arguments and failed creation, kError a header or picture that cannot be
// used, and kEnd the end of the stream.
constexpr int32_t kFailed = static_cast<int32_t>(base::kFail);
constexpr int32_t kError = -1;
constexpr int32_t kEnd = -2;

constexpr uint32_t kSequenceHeaderCode = 0x1B3;
constexpr uint32_t kGroupCode = 0x1B8;
constexpr uint32_t kPictureCode = 0x100;
constexpr uint32_t kSequenceEndCode = 0x1B7;
constexpr uint32_t kExtensionCode = 0x1B5;
constexpr uint32_t kUserDataCode = 0x1B2;
// The low byte of a slice start code is its macroblock row counted from 1, so this range covers
// rows 1 to 175.
constexpr uint32_t kFirstSliceCode = 0x101;
constexpr uint32_t kLastSliceCode = 0x1AF;

// Pixel aspect factors (16.16) by aspect_ratio_information (ISO/IEC 11172-2 Table 2-D.4).
constexpr double kAspect[16] = {1.0,    1.0,    0.6735, 0.7031, 0.7615, 0.8055, 0.8437, 0.8935,
                                0.9157, 0.9815, 1.0255, 1.0695, 1.0950, 1.1575, 1.2015, 1.0};

// An unknown code gives 0 and does not fail the header. The sequence extension multiplies this
// value, so 0 stays 0.
float FrameRateOf(uint32_t code) {
  switch (code) {
    case 1: return 24000.0f / 1001.0f;
    case 2: return 24.0f;
    case 3: return 25.0f;
    case 4: return 30000.0f / 1001.0f;
    case 5: return 30.0f;
    case 6: return 50.0f;
    case 7: return 60000.0f / 1001.0f;
    case 8: return 60.0f;
    default: return 0.0f;
  }
}

// Loads a matrix sent in zigzag order into raster order.
void LoadMatrix(BitReader* r, int32_t* m) {
  // The third value sent, i = 2, lands at kZigzag[2] = 8, the start of the second row.
  for (int i = 0; i < 64; ++i) m[kZigzag[i]] = static_cast<int32_t>(r->GetBits(8));
}

void SetDefaultIntra(int32_t* m) {
  for (int i = 0; i < 64; ++i) m[i] = kDefaultIntraMatrix[i];
}

// The non-intra default: every coefficient gets the same weight.
void SetFlat(int32_t* m) {
  for (int i = 0; i < 64; ++i) m[i] = 16;
}

// --- Extensions ---

int32_t ParseSequenceExtension(VideoDecoder* d, BitReader* r) {
  // ParseSequenceHeader has just reset this to 0, so meeting this extension is what marks the
  // stream as MPEG-2.
  d->mpeg2 = 1;
  d->profileLevel = r->GetBits(8);
  d->progressiveSequence = static_cast<int>(r->GetBits(1));
  int chroma = static_cast<int>(r->GetBits(2));
  // Declarators are initialised from left to right, so the bits are taken in stream order.
  uint32_t hExt = r->GetBits(2), vExt = r->GetBits(2);
  uint32_t rateExt = r->GetBits(12);
  if (r->GetBits(1) == 0) return kError;  // marker bit
  r->SkipBits(9);                         // vbv_buffer_size_extension, low_delay
  uint32_t n = r->GetBits(2), den = r->GetBits(5);
  // Checked before the size fields are extended, so a refused format leaves width and height at
  // their 12-bit values.
  if (chroma != 1 && chroma != 2) return kError;  // 4:4:4 and the reserved code are refused
  d->chromaFormat = chroma;
  // The extension supplies the bits above the 12 of the sequence header: 904 with hExt 1 becomes
  // 5000. Masking first means that a repeated extension replaces the upper bits and does not add
  // to them. Sizes beyond the limits are turned down later by ComputeGeometry.
  d->width = (d->width & 0xFFF) | (hExt << 12);
  d->height = (d->height & 0xFFF) | (vExt << 12);
  d->bitRate = (d->bitRate & 0x3FFFF) | (rateExt << 18);
  // The base rate is scaled by (n + 1) / (den + 1): code 5 with n = 0 and den = 1 gives 15 frames
  // per second.
  d->frameRate = FrameRateOf(d->frameRateCode) * static_cast<float>(n + 1) / static_cast<float>(den + 1);
  return 0;
}

void ParseQuantMatrixExtension(VideoDecoder* d, BitReader* r) {
  // A matrix whose load flag is clear keeps its values; loading a luma matrix also sets the chroma
  // one (ISO/IEC 13818-2 6.3.11).
  if (r->GetBits(1)) {
    LoadMatrix(r, d->matrix[kMatrixIntra]);
    std::memcpy(d->matrix[kMatrixChromaIntra], d->matrix[kMatrixIntra], sizeof d->matrix[0]);
  }
  if (r->GetBits(1)) {
    LoadMatrix(r, d->matrix[kMatrixNonIntra]);
    std::memcpy(d->matrix[kMatrixChromaNonIntra], d->matrix[kMatrixNonIntra], sizeof d->matrix[0]);
  }
  // These follow the luma matrices in the stream and must be loaded after them, since they
  // overwrite the chroma copies made above.
  if (r->GetBits(1)) LoadMatrix(r, d->matrix[kMatrixChromaIntra]);
  if (r->GetBits(1)) LoadMatrix(r, d->matrix[kMatrixChromaNonIntra]);
}

int32_t ParsePictureCodingExtension(VideoDecoder* d, BitReader* r) {
  // The codes are stored as sent, up to 15. ParsePictureHeader checks only the directions that the
  // picture type uses, since an unused direction may carry a value outside the valid range.
  d->fCode[0][0] = static_cast<int>(r->GetBits(4));
  d->fCode[0][1] = static_cast<int>(r->GetBits(4));
  d->fCode[1][0] = static_cast<int>(r->GetBits(4));
  d->fCode[1][1] = static_cast<int>(r->GetBits(4));
  d->intraDcPrecision = static_cast<int>(r->GetBits(2));
  int structure = static_cast<int>(r->GetBits(2));
  d->topFieldFirst = static_cast<int>(r->GetBits(1));
  d->framePredFrameDct = static_cast<int>(r->GetBits(1));
  d->concealmentMotionVectors = static_cast<int>(r->GetBits(1));
  d->qScaleType = static_cast<int>(r->GetBits(1));
  d->intraVlcFormat = static_cast<int>(r->GetBits(1));
  d->alternateScan = static_cast<int>(r->GetBits(1));
  d->repeatFirstField = static_cast<int>(r->GetBits(1));
  r->SkipBits(1);  // chroma_420_type
  d->progressiveFrame = static_cast<int>(r->GetBits(1));
  if (r->GetBits(1)) r->SkipBits(20);  // composite display information
  // Tested last, when the other fields are already stored; only pictureStructure keeps its former
  // value.
  if (structure == 0) return kError;
  d->pictureStructure = structure;
  return 0;
}

// The extension and user data loop after every header.
int32_t ParseExtensions(VideoDecoder* d) {
  BitReader* r = d->reader;
  for (;;) {
    // Running out of start codes is no error here; the caller finds the end for itself.
    if (!r->NextStartCode()) return 0;
    // The code is only looked at. One that belongs to neither an extension nor user data stays in
    // the reader for the caller, which needs it to recognise the next picture or slice.
    uint32_t code = r->ShowBits(32);
    if (code == kUserDataCode) {
      // Only the start code is skipped; the search at the top of the loop passes over the user
      // bytes.
      r->SkipBits(32);
      continue;
    }
    if (code != kExtensionCode) return 0;
    r->SkipBits(32);
    uint32_t id = r->GetBits(4);
    int32_t rc = 0;
    switch (id) {
      case 1: rc = ParseSequenceExtension(d, r); break;
      case 3: ParseQuantMatrixExtension(d, r); break;
      case 5: return kError;  // sequence scalable extension: not supported
      case 8: rc = ParsePictureCodingExtension(d, r); break;
      case 2:
      case 7:
      case 9:
      case 10: break;  // read and not kept: skipped to the next start code
      default: return 0;
    }
    if (rc != 0) return rc;
  }
}

// --- Geometry and frame buffers ---

struct Geometry {
  // Kept apart from the decoder so that a later header can be compared with the existing buffers
  // without changing them.
  uint32_t codedWidth, codedHeight, mbColumns, mbRows, chromaWidth, chromaHeight;
};

// Turns the header size into whole macroblocks. False for a zero size or one above the limits, and
// then g is not filled in.
bool ComputeGeometry(const VideoDecoder* d, Geometry* g) {
  if (d->width == 0 || d->height == 0) return false;
  // Adding 15 before the division rounds up: a width of 721 needs 46 columns. The 64-bit type
  // keeps the products below from overflowing.
  uint64_t columns = (uint64_t{d->width} + 15) / 16;
  // Interlaced MPEG-2 sequences code whole macroblock rows per field (ISO/IEC 13818-2 6.3.3).
  uint64_t rows =
      (d->mpeg2 && !d->progressiveSequence) ? 2 * ((uint64_t{d->height} + 31) / 32) : (uint64_t{d->height} + 15) / 16;
  // A height of 720 gives 45 rows, or 720 lines, in a progressive sequence, but 2 x 23 = 46 rows,
  // or 736 lines, in an interlaced one.
  uint64_t w = columns * 16, h = rows * 16;
  // The sides and the area are limited separately: 4096 x 4096 passes both side limits but exceeds
  // the default sample limit.
  if (w > kMaxVideoWidth || h > kMaxVideoHeight || w * h > d->maxSamples) return false;
  g->codedWidth = static_cast<uint32_t>(w);
  g->codedHeight = static_cast<uint32_t>(h);
  g->mbColumns = static_cast<uint32_t>(columns);
  g->mbRows = static_cast<uint32_t>(rows);
  // Coded sizes are multiples of 16, so halving them is exact. Both chroma formats halve the
  // width, and only 4:2:0 halves the height.
  g->chromaWidth = g->codedWidth / 2;
  g->chromaHeight = d->chromaFormat == 1 ? g->codedHeight / 2 : g->codedHeight;
  return true;
}

bool AllocateFrames(VideoDecoder* d, const Geometry& g) {
  // On failure the buffers made so far stay attached to d; creation then fails and
  // DestroyVideoDecoder frees them.
  size_t luma = size_t{g.codedWidth} * g.codedHeight;
  size_t chroma = size_t{g.chromaWidth} * g.chromaHeight;
  for (auto& f : d->frames) {
    f.data = static_cast<uint8_t*>(std::calloc(luma + 2 * chroma, 1));
    if (!f.data) return false;
    // A never-decoded buffer holds black rather than zeros (not shown, but predicted from by broken
    // streams).
    std::memset(f.data, 16, luma);
    // 128 means no colour difference, which makes the filled picture neutral.
    std::memset(f.data + luma, 128, 2 * chroma);
    f.y = f.data;
    f.cb = f.data + luma;
    f.cr = f.cb + chroma;
    f.decoded = false;
  }
  d->scratchSize = 18 * 2 * g.codedWidth + 64;
  d->scratch = static_cast<uint8_t*>(std::calloc(d->scratchSize, 1));
  if (!d->scratch) return false;
  d->codedWidth = g.codedWidth;
  d->codedHeight = g.codedHeight;
  d->mbColumns = g.mbColumns;
  d->mbRows = g.mbRows;
  d->chromaWidth = g.chromaWidth;
  d->chromaHeight = g.chromaHeight;
  // Copies of the values the buffers were built for. The plain fields are overwritten by each
  // later sequence header, and the comparison in ParseSequenceHeader needs the originals.
  d->geometryChroma = d->chromaFormat;
  d->geometryProgressive = d->progressiveSequence;
  d->picWidth = d->width;
  d->picHeight = d->height;
  // The first reference picture swaps the first two sets and so is decoded into frame 1. Frame 0
  // is then the previous reference, still marked as not decoded, which is why nothing is shown
  // until a second reference arrives.
  d->forwardSet = 0;
  d->backwardSet = 1;
  d->bSet = 2;
  d->currentSet = 0;
  return true;
}

// Parses a sequence header (after its start code) with its extensions; allocates the frame buffers
// on the first one, and checks later ones against them: one that cannot be read makes the pictures
// after it skipped (until a usable header); one that changes the picture's size, its field structure
// (progressive or interlaced sequence) or its chroma format ends the stream, since the frame buffers,
// the display surface and the caller's bitmaps were all sized for the first.
int32_t ParseSequenceHeader(VideoDecoder* d) {
  BitReader* r = d->reader;
  uint32_t width = r->GetBits(12);
  uint32_t height = r->GetBits(12);
  uint32_t aspect = r->GetBits(4);
  uint32_t rateCode = r->GetBits(4);
  uint32_t bitRate = r->GetBits(18);
  if (r->GetBits(1) == 0) return kVideoMissingMarker;
  r->SkipBits(11);  // vbv_buffer_size, constrained_parameters_flag
  d->width = width;
  d->height = height;
  d->aspectCode = aspect;
  // Rounded to the nearest 16.16 value: code 8 gives 0.9157 x 65536 = 60011. The code has four
  // bits, so it cannot pass the end of the table.
  d->aspectFactor = static_cast<uint32_t>(std::lround(kAspect[aspect] * 65536.0));
  d->frameRateCode = rateCode;
  d->frameRate = FrameRateOf(rateCode);
  d->bitRate = bitRate;
  // Back to the MPEG-1 meaning before the extensions are read. A sequence extension sets these
  // again, so an MPEG-2 stream has to repeat it after each sequence header.
  d->mpeg2 = 0;
  d->chromaFormat = 1;
  d->progressiveSequence = 1;
  if (r->GetBits(1))
    LoadMatrix(r, d->matrix[kMatrixIntra]);
  else
    SetDefaultIntra(d->matrix[kMatrixIntra]);
  if (r->GetBits(1))
    LoadMatrix(r, d->matrix[kMatrixNonIntra]);
  else
    SetFlat(d->matrix[kMatrixNonIntra]);
  // Chroma follows luma unless a matrix extension, read just below, says otherwise.
  std::memcpy(d->matrix[kMatrixChromaIntra], d->matrix[kMatrixIntra], sizeof d->matrix[0]);
  std::memcpy(d->matrix[kMatrixChromaNonIntra], d->matrix[kMatrixNonIntra], sizeof d->matrix[0]);
  int32_t rc = ParseExtensions(d);
  // g is filled only when rc stays 0, and every use of it below comes after that test.
  Geometry g;
  if (rc == 0 && !ComputeGeometry(d, &g)) rc = kError;
  // Null only while the decoder is being created; after that a header is checked against the
  // buffers and never reallocates them.
  if (!d->frames[0].data) {
    if (rc != 0) return rc;
    return AllocateFrames(d, g) ? 0 : kError;
  }
  // Cleared again by the next header that parses, so decoding can resume after a damaged one.
  d->headerFailed = rc != 0;
  if (rc != 0) return rc;
  // The picture size is compared as well as the coded size, because heights of 1080 and 1088 both
  // give 1088 coded lines. Once set, the flag stays set: DecodeNextPicture returns before it could
  // read another header.
  d->sequenceChanged = g.codedWidth != d->codedWidth || g.codedHeight != d->codedHeight ||
                       d->chromaFormat != d->geometryChroma || d->progressiveSequence != d->geometryProgressive ||
                       d->width != d->picWidth || d->height != d->picHeight;
  return d->sequenceChanged ? kEnd : 0;
}

int32_t ParseGroupHeader(VideoDecoder* d) {
  // None of these values is kept, so a group header does not alter how the following pictures are
  // decoded.
  d->reader->SkipBits(27);  // time_code, closed_gop, broken_link
  return ParseExtensions(d);
}

// Zero fails in both cases. An MPEG-1 code has three bits, so zero is the only value that can fail
// there.
bool ValidFCode(const VideoDecoder* d, int f) { return d->mpeg2 ? (f >= 1 && f <= 9) : (f >= 1 && f <= 7); }

int32_t ParsePictureHeader(VideoDecoder* d) {
  BitReader* r = d->reader;
  d->temporalReference = r->GetBits(10);
  // Held in a local until it is checked, so a bad type leaves codingType at the previous picture's
  // value.
  int type = static_cast<int>(r->GetBits(3));
  r->SkipBits(16);  // vbv_delay
  // Types without vectors keep 0 here; the range check further down is made only for P and B
  // pictures.
  int forward = 0, backward = 0;
  if (type == kPictureP || type == kPictureB) {
    d->fullPel[0] = static_cast<int>(r->GetBits(1));
    forward = static_cast<int>(r->GetBits(3));
  }
  if (type == kPictureB) {
    d->fullPel[1] = static_cast<int>(r->GetBits(1));
    backward = static_cast<int>(r->GetBits(3));
  }
  while (r->GetBits(1)) r->SkipBits(8);  // extra_information_picture
  if (type < kPictureI || type > kPictureD) return kError;
  d->codingType = type;
  if (!d->mpeg2) {
    // MPEG-1 pictures: the picture-level values that MPEG-2 carries in its coding extension.
    d->fCode[0][0] = d->fCode[0][1] = forward;
    d->fCode[1][0] = d->fCode[1][1] = backward;
    d->intraDcPrecision = 0;
    d->pictureStructure = kFramePicture;
    d->topFieldFirst = 0;
    d->framePredFrameDct = 1;
    d->concealmentMotionVectors = 0;
    d->qScaleType = 0;
    d->intraVlcFormat = 0;
    d->alternateScan = 0;
    d->repeatFirstField = 0;
    d->progressiveFrame = 1;
  } else {
    // MPEG-2 has no full-sample vectors, so whatever the header bits said is dropped.
    d->fullPel[0] = d->fullPel[1] = 0;
  }
  // Must come before the range checks, because the MPEG-2 vector codes arrive in the coding
  // extension.
  int32_t rc = ParseExtensions(d);
  if (rc != 0) return rc;
  // D pictures exist only in MPEG-1.
  if (d->codingType == kPictureD && d->mpeg2) return kError;
  if (d->codingType == kPictureP || d->codingType == kPictureB) {
    if (!ValidFCode(d, d->fCode[0][0]) || !ValidFCode(d, d->fCode[0][1])) return kError;
  }
  if (d->codingType == kPictureB) {
    if (!ValidFCode(d, d->fCode[1][0]) || !ValidFCode(d, d->fCode[1][1])) return kError;
  }
  return 0;
}

void ParseSliceHeader(VideoDecoder* d) {
  BitReader* r = d->reader;
  // Slice codes reach row 175, which is 175 x 16 = 2800 lines; taller MPEG-2 pictures send three
  // more bits for the row.
  d->verticalPositionExtension = (d->mpeg2 && d->height > 2800) ? r->GetBits(3) : 0;
  int code = static_cast<int>(r->GetBits(5));
  // Code 10 means a scale of 10 in MPEG-1, 12 from the non-linear table and 20 on the linear
  // MPEG-2 scale.
  d->quantiserScale = !d->mpeg2 ? code : d->qScaleType ? kNonLinearScale[code] : 2 * code;
  if (d->mpeg2) {
    if (r->GetBits(1)) {  // intra_slice_flag
      r->SkipBits(8);     // intra_slice, reserved_bits
      while (r->GetBits(1)) r->SkipBits(8);
    }
  } else {
    while (r->GetBits(1)) r->SkipBits(8);  // extra_information_slice
  }
}

// Chooses the frame to decode into. It must run once per picture, after the header is known and
// before its first slice, since each call for a new reference picture exchanges the two reference
// sets.
void SwapReferenceFrames(VideoDecoder* d) {
  // Drops the state left by a first field whose partner never came; otherwise this frame would be
  // taken for a second field.
  if (d->pictureStructure == kFramePicture) d->secondField = 0;
  // B pictures have a frame of their own and leave both references in place for the pictures that
  // follow.
  if (d->codingType == kPictureB) {
    d->currentSet = d->bSet;
    return;
  }
  // A second field skips the exchange, so both fields of a reference go into the same frame.
  // Otherwise the older reference becomes the target, and the newest one so far becomes the
  // backward set.
  if (!d->secondField) {
    int t = d->forwardSet;
    d->forwardSet = d->backwardSet;
    d->backwardSet = t;
  }
  d->currentSet = d->forwardSet;
}

// After a picture start code: header, buffer rotation, slices. 1 when the picture was completed
// (or ended by an error in its slices), 0 when its slices ended without completing it, else an error.
int32_t DecodeOnePicture(VideoDecoder* d) {
  if (d->headerFailed) return kError;  // skipped until a sequence header that can be read
  int32_t rc = ParsePictureHeader(d);
  if (rc != 0) return rc;
  // Done only after the header has been accepted, so a picture with a bad header does not disturb
  // the references.
  SwapReferenceFrames(d);
  if (d->pictureStructure != kFramePicture) ++d->counters.fieldPictures;
  BitReader* r = d->reader;
  for (;;) {
    // Peeked and not taken: a code that is not a slice remains for the loop in DecodeNextPicture.
    uint32_t code = PeekBits(r, 32);
    if (code < kFirstSliceCode || code > kLastSliceCode) return 0;
    r->SkipBits(32);
    d->sliceVerticalPosition = code & 0xFF;
    ParseSliceHeader(d);
    int s = DecodeSlices(d);
    // Set even after a slice error, so a partly decoded frame can be shown and its buffer counts
    // as filled.
    d->frames[d->currentSet].decoded = true;
    if (s != 0) return 1;  // complete, or shown as far as it was decoded
  }
}

// Works through start codes until one picture or field is finished, the stream ends or a header
// fails. Sequence and group headers on the way are applied and do not end the call.
int32_t DecodeNextPicture(VideoDecoder* d) {
  BitReader* r = d->reader;
  if (r->AtEnd() || d->sequenceChanged) return kEnd;
  for (;;) {
    if (!r->NextStartCode()) {
      // No start code is left, so the remaining bits are of no use and are dropped.
      r->SkipBits(r->bitsAvailable);
      return kEnd;
    }
    uint32_t code = r->GetBits(32);
    int32_t rc = 0;
    switch (code) {
      case kSequenceHeaderCode:
        rc = ParseSequenceHeader(d);
        // This also passes on kEnd when the header changed the geometry.
        if (rc != 0) return rc;
        break;
      case kGroupCode:
        rc = ParseGroupHeader(d);
        if (rc != 0) return rc;
        break;
      case kPictureCode:
        rc = DecodeOnePicture(d);
        if (rc < 0) return rc;
        // A result of 0 means that the slices ran out before the picture was complete. The loop
        // then goes on to the next start code and reports nothing for that picture.
        if (rc == 1) {
          d->lastStructure = d->pictureStructure;
          // The first field sets this to 1, which holds back display and makes the next field
          // share the frame; the second field sets it back to 0.
          if (d->pictureStructure != kFramePicture) d->secondField ^= 1;
          d->noPictureYet = 0;
          // Moves on to the next start code now, so that the refill in DecodePicture can also
          // reclaim the bytes passed over. A failed search is left for the next call to report.
          r->NextStartCode();
          return 0;
        }
        break;
      case kSequenceEndCode:
      default:
        // A sequence end code does not stop decoding by itself: if data remains, the search
        // continues and a following sequence can be picked up.
        if (r->AtEnd()) return kEnd;
        break;
    }
  }
}

int32_t OpDecodePicture(VideoDecoder* d) { return DecodePicture(d); }

// Initialised by position, so the order must match the members of VideoDecoderOps.
const VideoDecoderOps kVideoDecoderOps = {DestroyVideoDecoder, OpDecodePicture, ShowPicture, FormatInfo, Redraw};

const char* YesNo(int v) { return v ? "yes" : "no"; }

// The stream's first start code must be a sequence header, which is read and whose frame buffers are
// allocated: 0, or kFailed.
int32_t StartVideoSequence(VideoDecoder* d) {
  BitReader* r = d->reader;
  // Taking the code here leaves the reader just behind it, where ParseSequenceHeader expects to
  // start.
  if (!r->NextStartCode() || r->GetBits(32) != kSequenceHeaderCode) return kFailed;
  return ParseSequenceHeader(d) == 0 && d->frames[0].data ? 0 : kFailed;
}

}  // namespace

int32_t CreateVideoDecoder(BitReader* reader, VideoDecoder** out) {
  return CreateVideoDecoderLimited(reader, kMaxVideoSamples, out);
}

int32_t CreateVideoDecoderLimited(BitReader* reader, uint64_t maxSamples, VideoDecoder** out) {
  if (!out) return kFailed;
  *out = nullptr;
  if (!reader) return kFailed;
  auto* d = new (std::nothrow) VideoDecoder();
  if (!d) return kFailed;
  d->reader = reader;
  // The argument can only lower the limit. It must be set before StartVideoSequence, which uses it
  // when the geometry is computed.
  d->maxSamples = maxSamples < kMaxVideoSamples ? maxSamples : kMaxVideoSamples;
  d->mmx = HasMmx();
  if (StartVideoSequence(d) != 0) {
    // Also frees whatever buffers were made before the failure; the reader is left to the caller.
    DestroyVideoDecoder(d);
    return kFailed;
  }
  d->ops = &kVideoDecoderOps;
  *out = d;
  return 0;
}

void DestroyVideoDecoder(VideoDecoder* d) {
  if (!d) return;
  // Freeing null does nothing, so a decoder whose allocation stopped halfway can be destroyed too.
  for (auto& f : d->frames) std::free(f.data);
  std::free(d->scratch);
  delete d;
}

const VideoDecoderOps* GetVideoDecoderOps(const VideoDecoder* d) { return d ? d->ops : nullptr; }

int32_t DecodePicture(VideoDecoder* d) {
  if (!d) return kFailed;
  int32_t rc = DecodeNextPicture(d);
  // Give the ring back what this call consumed.
  BitReader* r = d->reader;
  // Runs after errors as well, so that the next call finds fresh data beyond the bad picture.
  r->Refill(r->BytesFree());
  return rc;
}

bool GetDisplayPicture(const VideoDecoder* d, int current, VideoPicture* p, uint32_t* mode) {
  if (!d || !p) return false;
  int set;
  if (current) {
    // The newest reference picture: the last one in display order of what was decoded.
    set = d->forwardSet;
  } else {
    if (d->secondField) return false;  // the first field of a pair is not shown alone
    // A B picture is shown as soon as it is decoded. A reference picture waits: decoding one shows
    // the previous reference, because the B pictures between the two come later in the stream but
    // earlier on screen.
    set = d->codingType == kPictureB ? d->bSet : d->backwardSet;
  }
  const FrameBuffer& f = d->frames[set];
  // Covers the start of the stream, where the chosen set has not been written yet.
  if (!f.data || !f.decoded) return false;
  p->y = f.y;
  p->cb = f.cb;
  p->cr = f.cr;
  // The coded size, padding included; the visible size comes from GetVideoSequenceInfo. The planes
  // are borrowed from the decoder and later pictures overwrite them.
  p->width = d->codedWidth;
  p->height = d->codedHeight;
  p->chromaWidth = d->chromaWidth;
  p->chromaHeight = d->chromaHeight;
  p->chromaFormat = static_cast<uint32_t>(d->geometryChroma);
  p->mmx = d->mmx;
  // Progressive sequences convert whole frames. In interlaced ones the structure of the last
  // decoded picture decides: a bottom field selects the bottom mode, while top fields and frame
  // pictures select the top mode.
  if (mode) {
    *mode = d->geometryProgressive             ? kConvertFrame
            : d->lastStructure == kBottomField ? kConvertBottomField
                                               : kConvertTopField;
  }
  return true;
}

int GetRepeatFirstField(const VideoDecoder* d) { return d ? d->repeatFirstField : 0; }

int32_t OutputPicture(VideoDecoder* d, uint8_t* pixels, ptrdiff_t pitch, uint32_t format, int current) {
  VideoPicture p;
  uint32_t mode;
  // A null decoder ends here too, since GetDisplayPicture refuses it. The mode is set whenever the
  // call succeeds.
  if (!GetDisplayPicture(d, current, &p, &mode)) return 1;
  return ConvertPicture(p, pixels, pitch, mode, format);
}

int32_t ShowPicture(VideoDecoder* d, VideoOutputTarget* display, void* dc, int endFlag) {
  // Checked before the lock, so a display is not touched until a picture has been completed.
  if (!d || !display || d->noPictureYet) return kFailed;
  uint8_t* pixels = nullptr;
  ptrdiff_t pitch = 0;
  uint32_t format = 0;
  int32_t rc = display->Lock(&pixels, &pitch, &format);
  if (rc != 0) return rc;
  // endFlag selects the newest reference, which would otherwise never be shown at the end of the
  // stream.
  OutputPicture(d, pixels, pitch, format, endFlag);
  display->Unlock();
  return display->Present(dc);
}

int32_t Redraw(VideoDecoder* d, VideoOutputTarget* display, uint8_t* pixels, uint32_t format, ptrdiff_t pitch,
               void* dc) {
  if (!d || !display) return kFailed;
  // The last argument asks for the newest reference picture, whatever type was decoded last.
  OutputPicture(d, pixels, pitch, format, 1);
  return 0;
}

uint32_t FormatInfo(const VideoDecoder* d, char* text, size_t textSize) {
  if (!d || !text || textSize == 0) return 0;
  static const char* const kAspectText[16] = {"forbidden",
                                              "1:1 square pixel VGA",
                                              "mpeg2  3:4",
                                              "16:9, 625 line PAL",
                                              "???",
                                              "???",
                                              "16:9, 525 line NTSC",
                                              "???",
                                              "CCIR601, 625 line",
                                              "???",
                                              "???",
                                              "???",
                                              "CCIR601, 525 line",
                                              "???",
                                              "???",
                                              "reserved"};
  static const char* const kProfile[8] = {"reserved", "High",   "Spatially scalable", "SNR scalable",
                                          "Main",     "Simple", "reserved",           "reserved"};
  // MPEG-1 streams carry no profile, so both texts stay blank for them.
  const char* profile = " ";
  const char* level = " ";
  if (d->mpeg2) {
    // The top bit marks an escaped code, whose other bits do not follow the profile and level
    // split. Without it, 0x48 splits into profile 4, Main, and level 8, Main.
    if (d->profileLevel & 0x80) {
      level = "escaped";
    } else {
      profile = kProfile[(d->profileLevel >> 4) & 7];
      switch (d->profileLevel & 15) {
        case 4: level = "High"; break;
        case 6: level = "High 1440"; break;
        case 8: level = "Main"; break;
        case 10: level = "Low"; break;
        default: level = "reserved"; break;
      }
    }
  }
  static const char* const kType[5] = {"D", "I", "P", "B", "D"};
  // Anything other than I, P or B is reported as D.
  const char* type = d->codingType >= 1 && d->codingType <= 3 ? kType[d->codingType] : "D";
  const char* chroma = d->chromaFormat == 1 ? "4:2:0" : d->chromaFormat == 2 ? "4:2:2" : "4:4:4";
  const char* structure = d->pictureStructure == kTopField      ? "top field"
                          : d->pictureStructure == kBottomField ? "bottom field"
                                                                : "frame picture";
  int n = std::snprintf(
      text, textSize,
      "Frame Information\r\n\r\n%s  %d x %d pixel\r\nframe rate: %d fps\r\naspect ratio: %s\r\nprofile and level: "
      "%s %s\r\naverage bit rate: %d bps\r\npicture type: %s  #%d\r\nchroma format: %s\r\nprogseq: %s\r\nprogframe: "
      "%s\r\npicture structure: %s\r\nsecond field: %s\r\nalternate scan: %s\r\nrepeat first: %s\r\ntop field first: "
      "%s\r\nMMX support: %s\r\n",
      d->mpeg2 ? "MPEG2" : "MPEG1", static_cast<int>(d->codedWidth), static_cast<int>(d->codedHeight),
      static_cast<int>(std::lround(d->frameRate)), kAspectText[d->aspectCode & 15], profile, level,
      static_cast<int>(static_cast<int64_t>(d->bitRate) * 400), type, static_cast<int>(d->temporalReference), chroma,
      YesNo(d->progressiveSequence), YesNo(d->progressiveFrame), structure, YesNo(d->secondField),
      YesNo(d->alternateScan), YesNo(d->repeatFirstField), YesNo(d->topFieldFirst), YesNo(d->mmx));
  if (n < 0) {
    text[0] = 0;
    return 0;
  }
  // snprintf returns the length the full text would have had. With a textSize of 100 and a text of
  // 400 characters, 99 were stored, and 99 is returned.
  return static_cast<uint32_t>(static_cast<size_t>(n) < textSize ? n : textSize - 1);
}

void GetVideoSequenceInfo(const VideoDecoder* d, VideoSequenceInfo* info) {
  if (!d || !info) return;
  // Sizes, chroma format and the progressive flag are those the buffers were made for; the rates,
  // aspect and profile come from the latest headers and can change during the stream.
  info->width = d->picWidth;
  info->height = d->picHeight;
  info->codedWidth = d->codedWidth;
  info->codedHeight = d->codedHeight;
  info->chromaWidth = d->chromaWidth;
  info->chromaHeight = d->chromaHeight;
  info->chromaFormat = static_cast<uint32_t>(d->geometryChroma);
  info->frameRate = d->frameRate;
  info->aspectFactor = d->aspectFactor;
  info->aspectCode = d->aspectCode;
  info->bitRate = d->bitRate;
  info->profileLevel = d->profileLevel;
  info->mpeg2 = d->mpeg2;
  info->progressiveSequence = d->geometryProgressive;
}

void GetVideoPictureKind(const VideoDecoder* d, uint32_t* codingType, uint32_t* structure) {
  if (!d) return;
  // Either output may be null when the caller wants only the other.
  if (codingType) *codingType = static_cast<uint32_t>(d->codingType);
  if (structure) *structure = static_cast<uint32_t>(d->pictureStructure);
}

void GetVideoDecoderCounters(const VideoDecoder* d, VideoDecoderCounters* counters) {
  if (d && counters) *counters = d->counters;
}

void SetVideoDecoderMmx(VideoDecoder* d, int mmx) {
  // A request for the faster routines is honoured only where HasMmx reports support; 0 always
  // selects the plain ones.
  if (d) d->mmx = mmx && HasMmx();
}

}  // namespace media
