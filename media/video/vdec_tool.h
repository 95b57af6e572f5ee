// Developer tool pieces of the video decoder: opening a medium's video stream, decoding every
// picture in display order, and the `vdec` and `probe` subcommands of tools/media.
//
// `vdec FILE [-o OUT] [--bgra]` writes every picture in display order, cropped to the picture size:
// raw planar YUV (4:2:0 or 4:2:2, as ffmpeg's yuv420p / yuv422p) or, with --bgra, 32-bit
// blue-green-red-alpha pixels through the colour conversion (alpha 255). Without -o it writes to
// standard output. Messages go to standard error.
//
// Memory: OpenVideoMedium allocates the source, reader and decoder; CloseVideoMedium frees them.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>

#include "media/stream_source.h"
#include "media/video/video_decoder.h"

namespace media {

inline constexpr uint32_t kVideoReaderSize = 0x100000;  // the player's 1 MB video ring

struct VideoMedium {
  StreamSource* source = nullptr;
  BitReader* reader = nullptr;
  VideoDecoder* decoder = nullptr;
};

// Sniffs the container, selects the first MPEG video stream, fills a 1 MB reader and creates the
// decoder. 0 or an error; on error nothing stays allocated.
int32_t OpenVideoMedium(MediaReadCallback callback, void* context, VideoMedium* medium,
                        uint32_t readerSize = kVideoReaderSize);
void CloseVideoMedium(VideoMedium* medium);

struct VideoDecodeStats {
  uint32_t pictures = 0;  // pictures handed to the sink
  uint32_t decoded = 0;   // DecodePicture results of 0 (fields count once each)
  uint32_t errors = 0;    // other results before the end
};

// Decodes to the end, handing every picture to the sink in display order (the newest reference
// picture last). Returns 0.
int32_t DecodeAllPictures(VideoDecoder* decoder, const std::function<void(const VideoPicture&)>& sink,
                          VideoDecodeStats* stats);

// A MediaReadCallback over a stdio file (context: FILE*).
int32_t ReadStdioMedium(uint32_t offsetLow, uint32_t offsetHigh, void* buffer, uint32_t count, uint32_t* bytesRead,
                        void* context);

// The subcommands; argv[0] is the subcommand name. Return the process exit code.
int RunVdec(int argc, char** argv);
// Prints the video information text of the file's first picture (for `probe`). 0 when the file has
// a decodable MPEG video stream, else 1.
int PrintVideoFormatInfo(const char* path, FILE* out);

}  // namespace media
