// Developer tool of the media engine.
//   media probe FILE            prints the container, its streams and the audio format
//   media demux FILE STREAM OUT writes one elementary stream (STREAM: "video", "audio" or a stream
//                               identifier such as 0x1C0, 0x1BD:0x80 or a transport PID)
//   media adec FILE OUT         decodes the chosen audio stream (or an MP3 file) to 16-bit PCM
//   media vdec FILE [-o OUT] [--bgra]  decodes the MPEG video stream to raw YUV (or BGRA) pictures
//   media play FILE [--headless] [--wav OUT] [--nopace] [--gdi]  plays it through the movie player (a window
//                               and waveOut on Windows; elsewhere headless, the mix into a WAVE file)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/mp3.h"
#include "media/stream_choice.h"
#include "media/stream_source.h"
#include "media/video/vdec_tool.h"
#include "tools/media/media_play.h"

namespace {

struct FileMedium {
  FILE* f = nullptr;
};

int32_t ReadFileMedium(uint32_t lo, uint32_t hi, void* buffer, uint32_t count, uint32_t* got, void* ctx) {
  auto* m = static_cast<FileMedium*>(ctx);
  *got = 0;
  uint64_t off = (uint64_t(hi) << 32) | lo;
  if (fseeko(m->f, off_t(off), SEEK_SET) != 0) return 1;
  *got = uint32_t(fread(buffer, 1, count, m->f));
  return ferror(m->f) ? 1 : 0;
}

const char* ContainerName(uint32_t t) {
  static const char* names[] = {
      "none",      "audio elementary stream", "video elementary stream", "program stream", "RIFF", "transport stream",
      "AV packets"};
  return t < 7 ? names[t] : "?";
}

const char* CodingName(uint32_t c) {
  static const char* names[] = {"?",    "MPEG video", "other video", "PCM",    "WAVE PCM",
                                "AC-3", "MPEG audio", "reserved",    "private"};
  return c < 9 ? names[c] : "?";
}

std::vector<uint8_t> ReadWhole(const char* path) {
  std::vector<uint8_t> data;
  FILE* f = fopen(path, "rb");
  if (!f) return data;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  fclose(f);
  return data;
}

bool IsLayer3File(const std::vector<uint8_t>& d) {
  size_t start = 0;
  if (d.size() > 10 && std::memcmp(d.data(), "ID3", 3) == 0)  // skip an ID3v2 tag
    start = 10 + ((d[6] & 0x7F) << 21 | (d[7] & 0x7F) << 14 | (d[8] & 0x7F) << 7 | (d[9] & 0x7F));
  for (size_t i = start; i + 4 <= d.size() && i < start + 4096; ++i)
    if (d[i] == 0xFF && (d[i + 1] & 0xE0) == 0xE0) return ((d[i + 1] >> 1) & 3) == 1;
  return false;
}

int DecodeMp3File(const std::vector<uint8_t>& data, FILE* out) {
  if (media::InitMp3Tables() != 0) return 1;
  media::ResetMp3Decoder();
  size_t start = 0;
  if (data.size() > 10 && std::memcmp(data.data(), "ID3", 3) == 0)
    start = 10 + ((data[6] & 0x7F) << 21 | (data[7] & 0x7F) << 14 | (data[8] & 0x7F) << 7 | (data[9] & 0x7F));
  if (start > data.size()) start = data.size();
  const uint8_t* base = data.data() + start;
  const uint8_t* end = data.data() + data.size();
  std::vector<uint8_t> buffer(20 * 4608);
  for (;;) {
    std::memset(buffer.data(), 0, buffer.size());
    uint32_t n = media::DecodeMp3Frames(buffer.data(), uint32_t(buffer.size()), base, 20, end);
    media::Mp3Status st = media::GetMp3Status();
    fwrite(buffer.data(), 1, st.outputBytes, out);
    if (n < 20) break;
  }
  media::FreeMp3Tables();
  return 0;
}

bool ListsStream(FileMedium* m, uint32_t type, uint32_t id) {
  media::StreamSource* s = nullptr;
  if (media::OpenStreamSource(ReadFileMedium, m, type, &s) != 0) return false;
  struct Find {
    uint32_t id;
    bool found;
    static void Cb(const media::StreamInfo* i, void* u) {
      auto* f = static_cast<Find*>(u);
      if (i->streamId == f->id) f->found = true;
    }
  } find{id, false};
  s->EnumerateStreams(Find::Cb, &find);
  media::DestroyStreamSource(s);
  return find.found;
}

int Probe(const char* path) {
  FileMedium m{fopen(path, "rb")};
  if (!m.f) return 2;
  uint32_t type = 0;
  media::SniffContainerType(ReadFileMedium, &m, &type);
  printf("container %u (%s)\n", type, ContainerName(type));
  media::StreamSource* s = nullptr;
  if (type && media::OpenStreamSource(ReadFileMedium, &m, type, &s) == 0) {
    struct P {
      static void Cb(const media::StreamInfo* i, void*) {
        printf("stream coding %u (%s) id 0x%X sub 0x%X pmt 0x%X type %u flags 0x%X\n", i->coding, CodingName(i->coding),
               i->streamId, i->subStreamId, i->pmtPid, i->streamType, i->flags);
      }
    };
    printf("streams counted %u\n", s->EnumerateStreams(P::Cb, nullptr));
    media::DestroyStreamSource(s);
  }
  media::PrintVideoFormatInfo(path, stdout);
  media::StreamChoice choice;
  if (type && media::ChooseStreams(ReadFileMedium, &m, type, &choice) == 0 && choice.audio.containerType) {
    media::AudioPath path;
    if (media::OpenAudioPath(ReadFileMedium, &m, type, choice.audio, &path) == 0) {
      printf("audio %u Hz, %u channels, %u bits, %u samples per block\n", path.decoder->sampleRate,
             path.decoder->channels, path.decoder->bitsPerSample, path.decoder->samplesPerBlock);
      media::CloseAudioPath(&path);
    }
  }
  fclose(m.f);
  return 0;
}

bool ParseStream(const char* text, uint32_t type, media::StreamChoice& choice, media::StreamInfo* info) {
  if (!std::strcmp(text, "video")) return (*info = choice.video).containerType != 0;
  if (!std::strcmp(text, "audio")) return (*info = choice.audio).containerType != 0;
  char* rest = nullptr;
  uint32_t id = uint32_t(std::strtoul(text, &rest, 0));
  uint32_t sub = (rest && *rest == ':') ? uint32_t(std::strtoul(rest + 1, nullptr, 0)) : 0;
  *info = media::StreamInfo{type, 3, 0, id, sub, 0, 0, 0};
  if (sub) info->flags |= media::kStreamHasSubId;
  return true;
}

int Demux(const char* path, const char* stream, const char* outPath) {
  FileMedium m{fopen(path, "rb")};
  if (!m.f) return 2;
  uint32_t type = 0;
  media::SniffContainerType(ReadFileMedium, &m, &type);
  media::StreamChoice choice;
  media::ChooseStreams(ReadFileMedium, &m, type, &choice);
  media::StreamInfo info{};
  media::StreamSource* s = nullptr;
  if (!ParseStream(stream, type, choice, &info) || media::OpenStreamSource(ReadFileMedium, &m, type, &s) != 0) {
    fprintf(stderr, "cannot open stream %s\n", stream);
    return 1;
  }
  if (info.coding == media::kCodingWavePcm) info.containerType = media::kContainerRiff;
  info.containerType =
      s->containerType == media::kContainerProgramStream ? media::kContainerProgramStream : info.containerType;
  if (s->SelectStream(info) != 0) return 1;
  FILE* out = std::strcmp(outPath, "-") ? fopen(outPath, "wb") : stdout;
  if (!out) return 2;
  std::vector<uint8_t> buf(65536);
  uint32_t n;
  while ((n = s->Read(buf.data(), uint32_t(buf.size()))) > 0) fwrite(buf.data(), 1, n, out);
  if (out != stdout) fclose(out);
  media::DestroyStreamSource(s);
  fclose(m.f);
  return 0;
}

int Adec(const char* path, const char* outPath) {
  FILE* out = std::strcmp(outPath, "-") ? fopen(outPath, "wb") : stdout;
  if (!out) return 2;
  FileMedium m{fopen(path, "rb")};
  if (!m.f) return 2;
  uint32_t type = 0;
  media::SniffContainerType(ReadFileMedium, &m, &type);
  int rc = 1;
  if (type == media::kContainerAudioElementary && IsLayer3File(ReadWhole(path))) {
    rc = DecodeMp3File(ReadWhole(path), out);
  } else {
    media::StreamChoice choice;
    media::AudioPath p;
    if (type && media::ChooseStreams(ReadFileMedium, &m, type, &choice) == 0 && choice.audio.containerType) {
      // The player always takes MPEG audio 0xC0 in a program stream; the tool falls back to AC-3
      // sub-stream 0x80 of private stream 1 when the system header lists 0xBD and no MPEG audio.
      if (type == media::kContainerProgramStream && !ListsStream(&m, type, 0x1C0) && ListsStream(&m, type, 0x1BD))
        choice.audio = media::StreamInfo{3, 7, media::kCodingAc3, 0x1BD, 0x80, 0, 0, 0};
    }
    if (choice.audio.containerType && media::OpenAudioPath(ReadFileMedium, &m, type, choice.audio, &p) == 0) {
      std::vector<uint8_t> block(p.decoder->BlockBytes());
      int32_t r;
      for (;;) {
        std::fill(block.begin(), block.end(), 0);
        r = p.decoder->Decode(block.data());
        if (r != 0) break;
        if (p.decoder->bitsPerSample == 8) {
          for (uint8_t b : block) {
            int16_t s = int16_t((int(b) - 128) << 8);
            fwrite(&s, 2, 1, out);
          }
        } else {
          fwrite(block.data(), 1, block.size(), out);
        }
      }
      if (r != media::kMediaNoData) fprintf(stderr, "decoder ended with %d\n", r);
      media::CloseAudioPath(&p);
      rc = 0;
    } else {
      fprintf(stderr, "no playable audio stream\n");
    }
  }
  if (out != stdout) fclose(out);
  fclose(m.f);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && !std::strcmp(argv[1], "probe")) return Probe(argv[2]);
  if (argc >= 5 && !std::strcmp(argv[1], "demux")) return Demux(argv[2], argv[3], argv[4]);
  if (argc >= 3 && !std::strcmp(argv[1], "vdec")) return media::RunVdec(argc - 1, argv + 1);
  if (argc >= 3 && !std::strcmp(argv[1], "adec")) return Adec(argv[2], argc >= 4 ? argv[3] : "-");
  if (argc >= 3 && !std::strcmp(argv[1], "play")) return tools::RunPlay(argc - 1, argv + 1);
  fprintf(stderr,
          "usage: media probe FILE | media demux FILE STREAM OUT | media adec FILE [OUT] | media vdec FILE [-o OUT] "
          "[--bgra] | media play FILE [--headless] [--wav OUT] [--nopace] [--gdi]\n");
  return 2;
}
