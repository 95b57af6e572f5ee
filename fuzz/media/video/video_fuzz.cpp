// Fuzz target: the MPEG video decoder over an elementary stream, with the conversion of every
// picture to show into one of the display formats.
#include <cstdint>
#include <vector>

#include "media/bitreader.h"
#include "media/stream_source.h"
#include "media/video/video_decoder.h"

using namespace base;
using namespace media;

namespace {
// The input is opened as a video elementary stream and passed through a chain of source, bit
// reader and decoder, which decodes at most 64 pictures into one shared pixel buffer. The input's
// length chooses the display format.
constexpr uint64_t kFuzzMaxSamples = 256 * 256;  // keeps each input fast
constexpr uint32_t kFormats[5] = {kVideoFormat8, kVideoFormat16, kVideoFormat24, kVideoFormat32, kVideoFormatYuy2};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryMedium medium{data, size};
  StreamSource* source = nullptr;
  if (OpenStreamSource(ReadMemoryMedium, &medium, kContainerVideoElementary, &source) != 0) return 0;
  StreamInfo info{kContainerVideoElementary, kStreamHasCoding, kCodingMpegVideo, 0, 0, 0, 0, 0};
  BitReader* reader = nullptr;
  VideoDecoder* decoder = nullptr;
  // Each step needs the one before it, and a failure leaves the later pointers null.
  if (source->SelectStream(info) == 0 && CreateBitReader(1 << 16, source, &reader) == 0 &&
      reader->Refill(1 << 16) == 0 && CreateVideoDecoderLimited(reader, kFuzzMaxSamples, &decoder) == 0) {
    VideoSequenceInfo seq;
    GetVideoSequenceInfo(decoder, &seq);
    // Four bytes per pixel, so one buffer and pitch serve each format; 176 by 144 takes 101376
    // bytes.
    std::vector<uint8_t> pixels(size_t(seq.codedWidth) * seq.codedHeight * 4);
    uint32_t format = kFormats[size % 5];
    for (int i = 0; i < 64; ++i) {
      int32_t rc = DecodePicture(decoder);
      // Other errors only skip the output, and decoding goes on with the next picture.
      if (rc == kMediaEndOfVideo) break;
      if (rc == 0) OutputPicture(decoder, pixels.data(), ptrdiff_t(seq.codedWidth) * 4, format, 0);
    }
    OutputPicture(decoder, pixels.data(), ptrdiff_t(seq.codedWidth) * 4, format, 1);
    char text[64];
    FormatInfo(decoder, text, sizeof text);
  }
  // Users go before what they read from: decoder, reader, source.
  DestroyVideoDecoder(decoder);
  DestroyBitReader(reader);
  DestroyStreamSource(source);
  return 0;
}
