// MPEG-1 and MPEG-2 video decoder (ISO/IEC 11172-2, ISO/IEC 13818-2 main profile): sequence, group
// of pictures, picture and extension headers; I, P, B and D pictures; frame and field pictures; frame,
// field, 16x8 and dual-prime prediction; 4:2:0 and 4:2:2; MPEG-1 and MPEG-2 inverse quantisation with
// saturation and mismatch control; the integer IDCT of idct.h; display reordering over three frame
// buffers; hand-over to colour conversion.
//
// Left out: 4:4:4, scalable extensions (refused), picture display offsets (skipped).
//
// Input: a BitReader (media/bitreader.h) over the elementary stream, filled by the creator. Each
// DecodePicture consumes one picture (or one field) from the reader's ring and then refills the ring
// with what it consumed. Bad data gives an error for that picture; nothing outside the frame buffers
// is ever read or written (vectors that point outside the reference read clamped positions). The
// first sequence header fixes the geometry (size, progressive or interlaced sequence, chroma format)
// that the frame buffers, the display surface and the caller's bitmaps are made for: a later one
// that changes it ends the stream (-2 from then on), as concatenated streams do.
//
// Memory: CreateVideoDecoder allocates the record and its three frame buffers; DestroyVideoDecoder
// frees them. The reader stays the caller's.
#pragma once
#include <cstddef>
#include <cstdint>

#include "media/bitreader.h"
#include "media/video/colour.h"

namespace media {

// Results besides 0 and the media layer's -1/-2 (media/stream_source.h).
inline constexpr int32_t kVideoMissingMarker = 1010;  // the marker bit of a sequence header is 0

// Named limits on what the decoder allocates.
inline constexpr uint32_t kMaxVideoWidth = 4096;                     // widest coded picture
inline constexpr uint32_t kMaxVideoHeight = 4096;                    // tallest coded picture
inline constexpr uint64_t kMaxVideoSamples = uint64_t{4096} * 2304;  // luma samples of one frame

struct VideoDecoder;

// Where ShowPicture puts a picture: a display surface that can be locked for writing and presented.
// The video display of the engine implements it; tests fake it.
class VideoOutputTarget {
 public:
  virtual ~VideoOutputTarget() = default;
  // Gives the top-left pixel, the pitch and the format word; 0 or an error.
  virtual int32_t Lock(uint8_t** pixels, ptrdiff_t* pitch, uint32_t* format) = 0;
  virtual void Unlock() = 0;
  // Shows the surface into the device context (opaque here). 0 or an error.
  virtual int32_t Present(void* dc) = 0;
};

// The decoder's operations in the engine's order.
struct VideoDecoderOps {
  void (*Destroy)(VideoDecoder* decoder);
  int32_t (*DecodePicture)(VideoDecoder* decoder);
  int32_t (*ShowPicture)(VideoDecoder* decoder, VideoOutputTarget* display, void* dc, int endFlag);
  uint32_t (*FormatInfo)(const VideoDecoder* decoder, char* text, size_t textSize);
  int32_t (*Redraw)(VideoDecoder* decoder, VideoOutputTarget* display, uint8_t* pixels, uint32_t format,
                    ptrdiff_t pitch, void* dc);
};

// What the caller may read about the stream.
struct VideoSequenceInfo {
  uint32_t width, height;            // picture size from the headers
  uint32_t codedWidth, codedHeight;  // frame buffer size (whole macroblocks)
  uint32_t chromaWidth, chromaHeight;
  uint32_t chromaFormat;  // 1 4:2:0, 2 4:2:2
  float frameRate;        // 0.0 when the code is not a known rate
  uint32_t aspectFactor;  // 16.16 pixel aspect
  uint32_t aspectCode;
  uint32_t bitRate;  // units of 400 bit/s
  uint32_t profileLevel;
  int mpeg2;
  int progressiveSequence;
};

// 0 or E_FAIL. The reader must hold the start of the stream (a sequence header first).
int32_t CreateVideoDecoder(BitReader* reader, VideoDecoder** out);
// As CreateVideoDecoder with a lower bound on the luma samples of a frame (fuzzing, thumbnails).
int32_t CreateVideoDecoderLimited(BitReader* reader, uint64_t maxSamples, VideoDecoder** out);
void DestroyVideoDecoder(VideoDecoder* decoder);
const VideoDecoderOps* GetVideoDecoderOps(const VideoDecoder* decoder);

// 0 when a picture (or field) was completed, -2 at the end of the stream, or an error (-1, 1010)
// for a picture that could not be decoded; the next call goes on after it.
int32_t DecodePicture(VideoDecoder* decoder);

// The picture to show now (display order), as in OutputPicture; false when there is none (the first
// reference picture, the first field of a pair, or a never-decoded buffer). `current` selects the
// newest decoded reference picture (end of the stream, redraw). `mode` receives the conversion mode.
bool GetDisplayPicture(const VideoDecoder* decoder, int current, VideoPicture* picture, uint32_t* mode);

// Converts the picture to show into pixels (format and pitch of the target). 0 when converted, 1 when
// there was nothing to show, -1 when no conversion routine exists.
int32_t OutputPicture(VideoDecoder* decoder, uint8_t* pixels, ptrdiff_t pitch, uint32_t format, int current);
int32_t ShowPicture(VideoDecoder* decoder, VideoOutputTarget* display, void* dc, int endFlag);
int32_t Redraw(VideoDecoder* decoder, VideoOutputTarget* display, uint8_t* pixels, uint32_t format, ptrdiff_t pitch,
               void* dc);
// Writes the information text into text (at most textSize bytes with the terminating zero); returns
// the length written.
uint32_t FormatInfo(const VideoDecoder* decoder, char* text, size_t textSize);

void GetVideoSequenceInfo(const VideoDecoder* decoder, VideoSequenceInfo* info);
// Type (1 I, 2 P, 3 B, 4 D) and structure (1 top, 2 bottom, 3 frame) of the last picture header.
void GetVideoPictureKind(const VideoDecoder* decoder, uint32_t* codingType, uint32_t* structure);
// 1 when the last picture header asked for its first field to be repeated (it lasts 1.5 periods).
int GetRepeatFirstField(const VideoDecoder* decoder);
// What the decoder has met so far (for tests and the tool's summary).
struct VideoDecoderCounters {
  uint64_t macroblocks = 0;  // decoded (not skipped)
  uint64_t skipped = 0;
  uint64_t intra = 0;
  uint64_t fieldMotion = 0;  // field prediction (frame or field pictures)
  uint64_t dualPrime = 0;
  uint64_t sixteenByEight = 0;  // 16x8 prediction of field pictures
  uint64_t fieldDct = 0;
  uint64_t fieldPictures = 0;
  uint64_t clampedReads = 0;  // predictions whose vectors pointed outside the reference
};
void GetVideoDecoderCounters(const VideoDecoder* decoder, VideoDecoderCounters* counters);
// Chooses the plain routines (0) or the SSE2 ones (1) for prediction, stores and YUY2; for tests.
void SetVideoDecoderMmx(VideoDecoder* decoder, int mmx);

}  // namespace media
