// Internal state of the MPEG video decoder, shared by the picture level (video_picture.cpp) and the
// slice level (video_slice.cpp). Not for other callers.
#pragma once
#include <cstdint>

#include "media/video/video_decoder.h"

namespace media {

namespace mpegvideo {

// macroblock_type flags.
enum : int {
  kMbIntra = 0x01,
  kMbPattern = 0x02,
  kMbBackward = 0x04,
  kMbForward = 0x08,
  kMbQuant = 0x10,
};

enum : int { kPictureI = 1, kPictureP = 2, kPictureB = 3, kPictureD = 4 };
enum : int { kTopField = 1, kBottomField = 2, kFramePicture = 3 };

// Zigzag and alternate scans: raster index of scan position n (ISO/IEC 13818-2 Figure 7-2, 7-3).
inline constexpr uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                        12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                        35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                        58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
inline constexpr uint8_t kAlternateScan[64] = {0,  8,  16, 24, 1, 9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49,
                                               41, 33, 26, 18, 3, 11, 4,  12, 19, 27, 34, 42, 50, 58, 35, 43,
                                               51, 59, 20, 28, 5, 13, 6,  14, 21, 29, 36, 44, 52, 60, 37, 45,
                                               53, 61, 22, 30, 7, 15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};

// Default intra quantiser matrix in raster order (ISO/IEC 13818-2 6.3.11).
inline constexpr uint8_t kDefaultIntraMatrix[64] = {8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
                                                    19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
                                                    22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
                                                    26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

// quantiser_scale for q_scale_type 1 (ISO/IEC 13818-2 Table 7-6), by quantiser_scale_code.
inline constexpr uint8_t kNonLinearScale[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20,  22,
                                                24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};

enum : int { kMatrixIntra = 0, kMatrixNonIntra = 1, kMatrixChromaIntra = 2, kMatrixChromaNonIntra = 3 };

struct FrameBuffer {
  uint8_t* data = nullptr;  // one allocation: Y, then Cb, then Cr
  uint8_t* y = nullptr;
  uint8_t* cb = nullptr;
  uint8_t* cr = nullptr;
  bool decoded = false;  // holds a decoded picture (or a part of one)
};

// Motion state of the current macroblock and the predictors of the slice.
struct MotionState {
  int pmv[2][2][2] = {};       // predictors [first/second][forward/backward][horizontal/vertical]
  int mv[2][2][2] = {};        // vectors of this macroblock, half samples (field vectors in field units)
  int fieldSelect[2][2] = {};  // [first/second][forward/backward]
  int dmvector[2] = {};
  int motionType = 2;  // frame pictures: 1 field, 2 frame, 3 dual prime; field: 1 field, 2 16x8, 3 dual prime
  int mbType = 0;      // flags of the previous / current macroblock
};

}  // namespace mpegvideo

struct VideoDecoder {
  const VideoDecoderOps* ops = nullptr;
  BitReader* reader = nullptr;

  // Sequence values from the latest headers.
  uint32_t width = 0, height = 0;
  uint32_t aspectCode = 0;
  uint32_t aspectFactor = 0x10000;
  uint32_t frameRateCode = 0;
  float frameRate = 0.0f;
  uint32_t bitRate = 0;
  uint32_t profileLevel = 0;
  int mpeg2 = 0;
  int progressiveSequence = 1;
  int chromaFormat = 1;

  // Frame buffer geometry, fixed when the buffers are made.
  uint32_t picWidth = 0, picHeight = 0;  // picture size at allocation
  uint32_t codedWidth = 0, codedHeight = 0;
  uint32_t mbColumns = 0, mbRows = 0;
  uint32_t chromaWidth = 0, chromaHeight = 0;
  int geometryChroma = 1;
  int geometryProgressive = 1;   // the display surfaces and the caller's bitmaps are sized by it
  bool headerFailed = false;     // a later sequence header could not be read: pictures are skipped
  bool sequenceChanged = false;  // a later sequence header changed the geometry: the stream has ended
  uint64_t maxSamples = kMaxVideoSamples;

  // Picture values.
  uint32_t temporalReference = 0;
  int codingType = 1;
  int fCode[2][2] = {{1, 1}, {1, 1}};  // [forward/backward][horizontal/vertical], as coded (1..9)
  int fullPel[2] = {0, 0};             // MPEG-1 full_pel_forward/backward_vector
  int intraDcPrecision = 0;
  int pictureStructure = mpegvideo::kFramePicture;
  int topFieldFirst = 0;
  int framePredFrameDct = 1;
  int concealmentMotionVectors = 0;
  int qScaleType = 0;
  int intraVlcFormat = 0;
  int alternateScan = 0;
  int repeatFirstField = 0;
  int progressiveFrame = 1;
  int secondField = 0;
  int quantiserScale = 0;
  uint32_t sliceVerticalPosition = 0;
  uint32_t verticalPositionExtension = 0;
  int lastStructure = mpegvideo::kFramePicture;  // structure of the last decoded picture

  int noPictureYet = 1;
  int32_t matrix[4][64] = {};  // raster order

  mpegvideo::FrameBuffer frames[3];
  // Plane sets as frame indexes. After a reference picture's header the forward set is the
  // picture being decoded (the newest reference) and the backward set the previous reference.
  int forwardSet = 0, backwardSet = 1, bSet = 2, currentSet = 0;

  int mmx = 0;

  // Slice and macroblock state.
  mpegvideo::MotionState motion;
  int dcPredictor[3] = {0, 0, 0};
  alignas(16) int16_t blocks[12][64];
  VideoDecoderCounters counters;
  uint8_t* scratch = nullptr;  // clamped reference area for vectors that point outside
  uint32_t scratchSize = 0;
};

namespace mpegvideo {

// Decodes the slice whose header has just been read. 0: the slice ended at a start code with the
// picture incomplete; 1: the last macroblock of the picture was decoded; -1: an error.
int DecodeSlices(VideoDecoder* d);

}  // namespace mpegvideo

}  // namespace media
