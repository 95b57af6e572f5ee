/*
 * Opens a medium's video stream, decodes it to the end and writes or describes the pictures.
 * Opening builds a chain in which the decoder pulls from a bit reader, which pulls from a stream
 * source, which calls back into the medium; closing takes it down from the decoder end. The decode
 * loop hands pictures to a sink function, and the command's sink writes them as YUV or BGRA. The
 * FILE behind the callback must stay open until the chain is closed.
 */
#include "media/video/vdec_tool.h"

#include <cstring>
#include <string>
#include <vector>

namespace media {

namespace {

struct FirstVideo {
  StreamInfo info{};
  bool found = false;
};

// Keeps the first match only. If the caller has already set found, the enumeration changes
// nothing.
void OnStream(const StreamInfo* info, void* user) {
  auto* f = static_cast<FirstVideo*>(user);
  if (!f->found && (info->flags & kStreamHasCoding) && info->coding == kCodingMpegVideo) {
    f->info = *info;
    f->found = true;
  }
}

// Writes the visible part of a picture as planar YUV.
bool WriteYuv(const VideoPicture& p, uint32_t width, uint32_t height, FILE* out) {
  // Odd sizes round up: a width of 5 has 3 chroma samples per line. Planes are stored at the coded
  // width, so lines are stepped by the plane's own width and cut to the visible part.
  uint32_t cw = (width + 1) / 2;
  uint32_t ch = p.chromaFormat == 1 ? (height + 1) / 2 : height;
  for (uint32_t y = 0; y < height; ++y)
    if (std::fwrite(p.y + size_t(y) * p.width, 1, width, out) != width) return false;
  for (const uint8_t* plane : {p.cb, p.cr})
    for (uint32_t y = 0; y < ch; ++y)
      if (std::fwrite(plane + size_t(y) * p.chromaWidth, 1, cw, out) != cw) return false;
  return true;
}

bool WriteBgra(const VideoPicture& p, uint32_t width, uint32_t height, FILE* out) {
  // Sized for the coded picture, padding included; the loop below writes only the visible columns
  // and lines.
  std::vector<uint8_t> pixels(size_t(p.width) * p.height * 4, 255);
  if (ConvertPicture(p, pixels.data(), ptrdiff_t(p.width) * 4, kConvertFrame, kVideoFormat32) != 0) return false;
  for (uint32_t y = 0; y < height; ++y)
    if (std::fwrite(pixels.data() + size_t(y) * p.width * 4, 4, width, out) != width) return false;
  return true;
}

}  // namespace

int32_t ReadStdioMedium(uint32_t offsetLow, uint32_t offsetHigh, void* buffer, uint32_t count, uint32_t* bytesRead,
                        void* context) {
  auto* f = static_cast<FILE*>(context);
  *bytesRead = 0;
  uint64_t offset = (uint64_t{offsetHigh} << 32) | offsetLow;
  // A larger offset would turn negative in the signed seek calls.
  if (offset > uint64_t(INT64_MAX)) return 1;
#if defined(_WIN32)
  if (_fseeki64(f, static_cast<int64_t>(offset), SEEK_SET) != 0) return 1;
#else
  if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) return 1;
#endif
  size_t got = std::fread(buffer, 1, count, f);
  // A short read at the end of the file is a success with a smaller count; only a stream error
  // fails.
  if (got < count && std::ferror(f)) return 1;
  *bytesRead = static_cast<uint32_t>(got);
  return 0;
}

int32_t OpenVideoMedium(MediaReadCallback callback, void* context, VideoMedium* m, uint32_t readerSize) {
  *m = VideoMedium{};
  uint32_t type = 0;
  if (SniffContainerType(callback, context, &type) != 0 || type == kContainerNone) return kMediaFail;
  // A separate source serves the enumeration and is destroyed afterwards, so the source kept in m
  // starts fresh.
  StreamSource* probe = nullptr;
  int32_t rc = OpenStreamSource(callback, context, type, &probe);
  if (rc != 0) return rc;
  FirstVideo first;
  if (type == kContainerProgramStream) {
    // As the player: program streams always play video stream 0xE0.
    first.info =
        StreamInfo{kContainerProgramStream, kStreamHasCoding | kStreamHasId, kCodingMpegVideo, 0x1E0, 0, 0, 0, 0};
    first.found = true;
  }
  probe->EnumerateStreams(OnStream, &first);
  DestroyStreamSource(probe);
  if (!first.found) return kMediaNoData;
  rc = OpenStreamSource(callback, context, type, &m->source);
  if (rc != 0) return rc;
  // The order matters: the stream is selected before the reader draws on it, and the ring is
  // filled before the decoder is created, because creation parses the sequence header. On failure
  // the members not yet made are still null when CloseVideoMedium runs.
  if (m->source->SelectStream(first.info) != 0 || CreateBitReader(readerSize, m->source, &m->reader) != 0 ||
      m->reader->Refill(readerSize) != 0 || CreateVideoDecoder(m->reader, &m->decoder) != 0) {
    CloseVideoMedium(m);
    return kMediaFail;
  }
  return 0;
}

// Users go before what they use: the decoder holds the reader, and the reader holds the source.
void CloseVideoMedium(VideoMedium* m) {
  DestroyVideoDecoder(m->decoder);
  DestroyBitReader(m->reader);
  DestroyStreamSource(m->source);
  *m = VideoMedium{};
}

int32_t DecodeAllPictures(VideoDecoder* d, const std::function<void(const VideoPicture&)>& sink,
                          VideoDecodeStats* stats) {
  VideoDecodeStats local;
  VideoDecodeStats& s = stats ? *stats : local;
  VideoPicture p;
  for (;;) {
    // An error costs one picture and the loop goes on; only the end result leaves it.
    int32_t rc = DecodePicture(d);
    if (rc == kMediaEndOfVideo) break;
    if (rc != 0) {
      ++s.errors;
      continue;
    }
    ++s.decoded;
    if (GetDisplayPicture(d, 0, &p, nullptr)) {
      sink(p);
      ++s.pictures;
    }
  }
  // Reference pictures come out one reference late, so the last is still held back here. Decoding
  // I, P, B delivers nothing, then I, then B, and this call delivers P.
  if (GetDisplayPicture(d, 1, &p, nullptr)) {
    sink(p);
    ++s.pictures;
  }
  return 0;
}

int RunVdec(int argc, char** argv) {
  const char* input = nullptr;
  const char* output = nullptr;
  bool bgra = false;
  // A second file name clears input and ends the loop, which leads to the usage message.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--bgra") == 0)
      bgra = true;
    else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc)
      output = argv[++i];
    else if (!input)
      input = argv[i];
    else
      input = nullptr, i = argc;
  }
  if (!input) {
    std::fprintf(stderr, "usage: vdec FILE [-o OUT] [--bgra]\n");
    return 2;
  }
  FILE* in = std::fopen(input, "rb");
  if (!in) {
    std::fprintf(stderr, "vdec: cannot open %s\n", input);
    return 1;
  }
  VideoMedium m;
  int32_t rc = OpenVideoMedium(ReadStdioMedium, in, &m);
  if (rc != 0) {
    std::fprintf(stderr, "vdec: no decodable MPEG video in %s (%d)\n", input, static_cast<int>(rc));
    std::fclose(in);
    return 1;
  }
  FILE* out = stdout;
  std::string temp;
  if (output) {
    // Output goes to a side file first, so an existing file is replaced only after every write and
    // the close have succeeded.
    temp = std::string(output) + ".part";
    out = std::fopen(temp.c_str(), "wb");
    if (!out) {
      std::fprintf(stderr, "vdec: cannot create %s\n", temp.c_str());
      CloseVideoMedium(&m);
      std::fclose(in);
      return 1;
    }
  }
  VideoSequenceInfo info;
  GetVideoSequenceInfo(m.decoder, &info);
  bool ok = true;
  VideoDecodeStats stats;
  DecodeAllPictures(
      m.decoder,
      [&](const VideoPicture& p) {
        // After a failed write the remaining pictures are still decoded but no longer written.
        if (ok) ok = bgra ? WriteBgra(p, info.width, info.height, out) : WriteYuv(p, info.width, info.height, out);
      },
      &stats);
  CloseVideoMedium(&m);
  std::fclose(in);
  if (output) {
    // The close stands first in the condition so that it runs even when ok is already false.
    ok = std::fclose(out) == 0 && ok;
    if (ok) {
      // Renaming onto an existing file fails on Windows, so the old one is removed first.
      std::remove(output);
      ok = std::rename(temp.c_str(), output) == 0;
    }
    if (!ok) std::remove(temp.c_str());
  } else {
    ok = std::fflush(out) == 0 && ok;
  }
  std::fprintf(stderr, "vdec: %ux%u %s, %u pictures, %u errors\n", info.width, info.height,
               info.chromaFormat == 2 ? "4:2:2" : "4:2:0", stats.pictures, stats.errors);
  // Decoding errors are only reported above; the exit code reflects the output.
  return ok ? 0 : 1;
}

int PrintVideoFormatInfo(const char* path, FILE* out) {
  FILE* in = std::fopen(path, "rb");
  if (!in) return 1;
  VideoMedium m;
  int result = 1;
  if (OpenVideoMedium(ReadStdioMedium, in, &m) == 0) {
    // Decoding one picture fills in the picture-level values of the text. The result is not
    // needed, since the sequence values were read when the decoder was created.
    DecodePicture(m.decoder);
    char text[1024];
    FormatInfo(m.decoder, text, sizeof text);
    std::fputs(text, out);
    CloseVideoMedium(&m);
    result = 0;
  }
  std::fclose(in);
  return result;
}

}  // namespace media
