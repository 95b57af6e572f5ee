// Developer tool of the media engine.
//   media probe FILE            prints the container, its streams and the audio format
//   media demux FILE STREAM OUT writes one elementary stream (STREAM: "video", "audio" or a stream
//                               identifier such as 0x1C0, 0x1BD:0x80 or a transport PID)
//   media adec FILE [OUT]       decodes the chosen audio stream (or an MP3 file) to 16-bit PCM: a WAVE
//                               file when OUT ends in ".wav", raw samples otherwise (standard output
//                               without OUT)
//   media vdec FILE [-o OUT] [--bgra]  decodes the MPEG video stream to raw YUV (or BGRA) pictures
//   media play FILE [--headless] [--wav OUT] [--nopace] [--gdi]  plays it through the movie player (a window
//                               and waveOut on Windows; elsewhere headless, the mix into a WAVE file)
// A file that cannot be read, demultiplexed or decoded is refused on standard error as
// "media: FILE: why" with exit code 1 (a decoder's error after some output included); usage errors
// exit with 2; --help or -h prints the usage. probe prints the video's frame information with
// "variable" for the bit-rate code of a variable bit rate.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/mp3.h"
#include "media/stream_choice.h"
#include "media/stream_source.h"
#include "media/video/vdec_tool.h"
#include "tools/console/console_text.h"
#include "tools/media/media_play.h"

namespace {

constexpr uint32_t kLayer3ScanBytes = 4096;          // bytes searched for the first MP3 frame header
constexpr uint32_t kMp3ChunkFrames = 20;             // frames per DecodeMp3Frames call
constexpr uint32_t kMp3FrameBytes = 4608;            // the largest frame: 1152 stereo 16-bit samples
constexpr uint32_t kWaveHeaderBytes = 44;            // RIFF, WAVE, a 16-byte "fmt " chunk and the "data" head
constexpr int64_t kVariableBitRate = 0x3FFFF * 400;  // the bit-rate code of a variable rate, in bit/s

int Refuse(const char* path, const std::string& why) {
  fprintf(stderr, "media: %s: %s\n", path, why.c_str());
  return 1;
}

// An input file as the engine's byte source; closed with the object.
struct InputFile {
  FILE* f = nullptr;
  explicit InputFile(const char* path) : f(fopen(path, "rb")) {}
  ~InputFile() {
    if (f) fclose(f);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
};

bool EndsWithWav(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".wav";
}

// An output file ("-" for standard output), removed when nothing was written to it. A WAVE output
// (its name ends in ".wav") gets its header when it is closed, from the format the decoder set.
struct OutputFile {
  FILE* f = nullptr;
  std::string path;
  uint64_t written = 0;
  bool wave = false;
  uint32_t sampleRate = 0, channels = 0;
  explicit OutputFile(const char* p, bool waveIfNamed = false) : path(p) {
    f = path == "-" ? stdout : fopen(p, "wb");
    wave = waveIfNamed && f != stdout && EndsWithWav(path);
    if (wave && f) {
      uint8_t zero[kWaveHeaderBytes] = {};
      fwrite(zero, 1, sizeof zero, f);
    }
  }
  ~OutputFile() {
    if (!f || f == stdout) return;
    if (wave && written != 0) WriteWaveHeader();
    fclose(f);
    if (written == 0) std::remove(path.c_str());
  }
  void SetFormat(uint32_t rate, uint32_t count) {
    sampleRate = rate;
    channels = count;
  }
  // RIFF and "fmt " of 16-bit PCM, and the sizes (a WAVE file holds less than 4 GB).
  void WriteWaveHeader() {
    const uint32_t data =
        written > 0xFFFFFFFFull - kWaveHeaderBytes ? 0xFFFFFFFFu - kWaveHeaderBytes : uint32_t(written);
    const uint32_t blockAlign = channels * 2;
    const uint32_t words[] = {0x46464952u,
                              data + kWaveHeaderBytes - 8,
                              0x45564157u,
                              0x20746D66u,
                              16,
                              1u | channels << 16,
                              sampleRate,
                              sampleRate * blockAlign,
                              blockAlign | 16u << 16,
                              0x61746164u,
                              data};
    uint8_t header[kWaveHeaderBytes];
    for (size_t i = 0; i < 11; ++i) {
      for (size_t k = 0; k < 4; ++k) header[i * 4 + k] = uint8_t(words[i] >> (8 * k));
    }
    if (fseek(f, 0, SEEK_SET) == 0) fwrite(header, 1, sizeof header, f);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  bool Write(const void* data, size_t n) {
    written += n;
    return fwrite(data, 1, n, f) == n;
  }
};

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

// Why the sniffing found no container.
std::string UnknownContainer(InputFile& in) {
  if (media::HasM2tsPackets(media::ReadStdioMedium, in.f))
    return "transport streams of 192-byte packets (M2TS, time stamps before each packet) are not supported";
  return "not a media file the engine knows (no container signature in its first 256 bytes)";
}

std::vector<uint8_t> ReadWhole(FILE* f) {
  std::vector<uint8_t> data;
  uint8_t buf[65536];
  size_t n;
  std::rewind(f);
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  return data;
}

// The offset of the first byte after the ID3v2 tags at the start of the file (at most its size).
size_t AfterId3v2Tags(const std::vector<uint8_t>& d) {
  media::MemoryMedium m{d.data(), d.size()};
  uint64_t start = media::SkipId3v2Tags(media::ReadMemoryMedium, &m);
  return start < d.size() ? size_t(start) : d.size();
}

// True when the first MPEG audio frame header (11-bit sync, so MPEG-2.5 counts) is Layer III.
bool IsLayer3File(const std::vector<uint8_t>& d) {
  const size_t start = AfterId3v2Tags(d);
  for (size_t i = start; i + 4 <= d.size() && i < start + kLayer3ScanBytes; ++i)
    if (d[i] == 0xFF && (d[i + 1] & 0xE0) == 0xE0) return ((d[i + 1] >> 1) & 3) == 1;
  return false;
}

std::string Mp3Refusal(int32_t headerResult) {
  switch (headerResult) {
    case media::kMp3FreeFormat: return "free-format MP3 (no bit rate in the frame header) is not supported";
    case media::kMp3Mpeg25: return "MPEG-2.5 MP3 (8, 11.025 or 12 kHz) is not supported";
    case media::kMp3LayerI: return "a Layer I or II frame inside the MP3 stream is not decoded";
    default: return "no MP3 frame header found";
  }
}

int DecodeMp3File(const char* path, const std::vector<uint8_t>& data, OutputFile& out) {
  if (media::InitMp3Tables() != 0) return Refuse(path, "out of memory");
  media::ResetMp3Decoder();
  const uint8_t* base = data.data() + AfterId3v2Tags(data);
  const uint8_t* end = data.data() + data.size();
  std::vector<uint8_t> buffer(kMp3ChunkFrames * kMp3FrameBytes);
  uint64_t frames = 0;
  media::Mp3Status st{};
  for (;;) {
    std::memset(buffer.data(), 0, buffer.size());
    uint32_t n = media::DecodeMp3Frames(buffer.data(), uint32_t(buffer.size()), base, kMp3ChunkFrames, end);
    st = media::GetMp3Status();
    out.SetFormat(st.sampleRate, st.channels);
    out.Write(buffer.data(), st.outputBytes);
    frames += n;
    if (n < kMp3ChunkFrames) break;
  }
  media::FreeMp3Tables();
  // The data simply ended (-1), or a header was refused.
  if (st.lastHeaderResult > 0 && (frames == 0 || st.lastHeaderResult != media::kMp3NoSync))
    return Refuse(path, frames ? "decoding stopped after " + std::to_string(frames) +
                                     " frames: " + Mp3Refusal(st.lastHeaderResult)
                               : Mp3Refusal(st.lastHeaderResult));
  return frames ? 0 : Refuse(path, "no MP3 frame decoded");
}

// What a decoder's final result means (the end of the data is no error).
std::string DecoderError(uint32_t coding, int32_t r) {
  switch (r) {
    case media::kAc3UnsupportedVersion: return "AC-3 stream version above 8 (E-AC-3 or later) is not supported";
    case media::kAc3BadExponent: return "AC-3 exponents or side information out of range (damaged stream)";
    case media::kAc3ChannelModeNotOutput:
      return "AC-3 channel mode not played (only 1/0, 2/0 and 3/2 are; 1+1, 3/0, 2/1, 3/1 and 2/2 are not)";
    case media::kAc3BadMantissa: return "AC-3 mantissa code out of range (damaged stream)";
    case media::kMediaNoSync:
      return coding == media::kCodingAc3 ? "no AC-3 sync word within 500 bytes, or a reserved sample rate"
                                         : "MPEG audio Layer III is not played from this container";
    case media::kMediaFail:
      return coding == media::kCodingMpegAudio ? "no MPEG audio frame header within 200 bytes (damaged stream)"
                                               : "the decoder failed";
    default: return "the decoder ended with error " + std::to_string(r);
  }
}

const char* WaveFormatName(uint32_t tag) {
  switch (tag) {
    case 0x0001: return "PCM";
    case 0x0002: return "Microsoft ADPCM";
    case 0x0003: return "IEEE float";
    case 0x0006: return "A-law";
    case 0x0007: return "mu-law";
    case 0x0011: return "IMA ADPCM";
    case 0x0050: return "MPEG audio";
    case 0x0055: return "MP3";
    case 0xFFFE: return "extensible";
    default: return "unknown";
  }
}

// Why the WAVE file's format chunk does not play: its coding, channels and sample size.
std::string WaveRefusal(InputFile& in) {
  media::StreamSource* s = nullptr;
  if (media::OpenStreamSource(media::ReadStdioMedium, in.f, media::kContainerRiff, &s) != 0)
    return "not a readable RIFF file";
  uint8_t f[40] = {};
  uint32_t got = 0;
  if (s->SelectFormat({media::kContainerRiff, 1, media::kCodingWavePcm, 0, 0, 0, 0, 0}) == 0)
    got = s->Read(f, sizeof f);
  media::DestroyStreamSource(s);
  if (got < 16) return "the WAVE file has no complete \"fmt \" chunk";
  uint32_t tag = f[0] | f[1] << 8, channels = f[2] | f[3] << 8, bits = f[14] | f[15] << 8;
  if (tag == 0xFFFE && got >= 26) tag = f[24] | f[25] << 8;  // the sub-format's tag
  if (tag == 1 && channels >= 1 && channels <= 2 && (bits == 8 || bits == 16))
    return "the WAVE file has no \"data\" chunk";
  char text[200];
  snprintf(text, sizeof text,
           "WAVE coding 0x%04X (%s), %u channel%s of %u bits, is not played: only PCM of 8 or 16 bits in 1 or 2 "
           "channels",
           tag, WaveFormatName(tag), channels, channels == 1 ? "" : "s", bits);
  return text;
}

// Writes one decoded block as 16-bit samples (8-bit PCM widened).
void WriteBlock(const media::AudioDecoder& decoder, const std::vector<uint8_t>& block, OutputFile& out) {
  if (decoder.bitsPerSample != 8) {
    out.Write(block.data(), block.size());
    return;
  }
  std::vector<int16_t> wide(block.size());
  for (size_t i = 0; i < block.size(); ++i) wide[i] = int16_t((int(block[i]) - 128) << 8);
  out.Write(wide.data(), wide.size() * 2);
}

// The audio of a container: the player's stream choice (with the AC-3 fallback of program streams),
// its audio path, every block to the end.
int DecodeContainerAudio(const char* path, InputFile& in, uint32_t type, OutputFile& out) {
  media::StreamChoice choice;
  if (media::ChooseStreams(media::ReadStdioMedium, in.f, type, &choice) != 0)
    return Refuse(path, std::string("the ") + ContainerName(type) + " reports no stream");
  // The player takes MPEG audio 0xC0 in a program stream outside the DVD layout; the tool falls
  // back to AC-3 sub-stream 0x80 of private stream 1 when the stream carries that and no 0xC0.
  const media::StreamInfo ac3{3, 7, media::kCodingAc3, 0x1BD, 0x80, 0, 0, 0};
  if (type == media::kContainerProgramStream && choice.audio.streamId == 0x1C0 &&
      !media::ProgramStreamCarries(media::ReadStdioMedium, in.f, choice.audio) &&
      media::ProgramStreamCarries(media::ReadStdioMedium, in.f, ac3))
    choice.audio = ac3;
  if (!choice.audio.containerType) return Refuse(path, std::string("the ") + ContainerName(type) + " has no audio");
  media::AudioPath p;
  int32_t r = media::OpenAudioPath(media::ReadStdioMedium, in.f, type, choice.audio, &p);
  if (r != 0) {
    if (choice.audio.coding == media::kCodingWavePcm) return Refuse(path, WaveRefusal(in));
    return Refuse(path, std::string("its ") + CodingName(choice.audio.coding) + " stream cannot be opened" +
                            (r == media::kMediaNoData ? " (not an audio coding the engine plays)"
                                                      : " (no frame header near its start)"));
  }
  std::vector<uint8_t> block(p.decoder->BlockBytes());
  out.SetFormat(p.decoder->sampleRate, p.decoder->channels);
  uint64_t blocks = 0;
  for (;; ++blocks) {
    std::fill(block.begin(), block.end(), 0);
    r = p.decoder->Decode(block.data());
    if (r != 0) break;
    WriteBlock(*p.decoder, block, out);
  }
  media::CloseAudioPath(&p);
  if (r == media::kMediaNoData) return 0;
  std::string why = DecoderError(choice.audio.coding, r);
  return Refuse(path, blocks ? "decoding stopped after " + std::to_string(blocks) + " blocks: " + why : why);
}

int Adec(const char* path, const char* outPath) {
  InputFile in(path);
  if (!in.f) return Refuse(path, std::string("cannot open: ") + std::strerror(errno));
  uint32_t type = 0;
  if (media::SniffContainerType(media::ReadStdioMedium, in.f, &type) != 0) return Refuse(path, "cannot read");
  std::vector<uint8_t> whole;
  if (type == media::kContainerAudioElementary || type == media::kContainerNone) whole = ReadWhole(in.f);
  const bool mp3 = !whole.empty() && IsLayer3File(whole);
  if (!mp3 && type == media::kContainerNone) return Refuse(path, UnknownContainer(in));
  OutputFile out(outPath, true);
  if (!out.f) return Refuse(outPath, std::string("cannot create: ") + std::strerror(errno));
  return mp3 ? DecodeMp3File(path, whole, out) : DecodeContainerAudio(path, in, type, out);
}

// The video's frame information as the engine formats it, its line ends made plain and the
// bit-rate code of a variable rate named.
void PrintVideoInfo(const char* path) {
  FILE* text = std::tmpfile();
  if (text == nullptr || media::PrintVideoFormatInfo(path, text) != 0) {
    if (text != nullptr) fclose(text);
    return;
  }
  std::rewind(text);
  const std::string variable = "average bit rate: " + std::to_string(kVariableBitRate) + " bps";
  char line[512];
  while (fgets(line, sizeof line, text)) {
    std::string l(line);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    if (l == variable) l = "average bit rate: variable";
    printf("%s\n", l.c_str());
  }
  fclose(text);
}

int Probe(const char* path) {
  InputFile in(path);
  if (!in.f) return Refuse(path, std::string("cannot open: ") + std::strerror(errno));
  uint32_t type = 0;
  if (media::SniffContainerType(media::ReadStdioMedium, in.f, &type) != 0) return Refuse(path, "cannot read");
  printf("container %u (%s)\n", type, ContainerName(type));
  if (!type) return Refuse(path, UnknownContainer(in));
  media::StreamSource* s = nullptr;
  if (media::OpenStreamSource(media::ReadStdioMedium, in.f, type, &s) == 0) {
    struct P {
      static void Cb(const media::StreamInfo* i, void*) {
        printf("stream coding %u (%s) id 0x%X sub 0x%X pmt 0x%X type %u flags 0x%X\n", i->coding, CodingName(i->coding),
               i->streamId, i->subStreamId, i->pmtPid, i->streamType, i->flags);
      }
    };
    printf("streams counted %u\n", s->EnumerateStreams(P::Cb, nullptr));
    media::DestroyStreamSource(s);
  }
  PrintVideoInfo(path);
  media::StreamChoice choice;
  if (media::ChooseStreams(media::ReadStdioMedium, in.f, type, &choice) == 0 && choice.audio.containerType) {
    media::AudioPath p;
    if (media::OpenAudioPath(media::ReadStdioMedium, in.f, type, choice.audio, &p) == 0) {
      printf("audio %u Hz, %u channels, %u bits, %u samples per block\n", p.decoder->sampleRate, p.decoder->channels,
             p.decoder->bitsPerSample, p.decoder->samplesPerBlock);
      media::CloseAudioPath(&p);
    }
  }
  return 0;
}

bool ParseStream(const char* text, uint32_t type, media::StreamChoice& choice, media::StreamInfo* info) {
  if (!std::strcmp(text, "video")) return (*info = choice.video).containerType != 0;
  if (!std::strcmp(text, "audio")) return (*info = choice.audio).containerType != 0;
  char* rest = nullptr;
  uint32_t id = uint32_t(std::strtoul(text, &rest, 0));
  if (rest == text) return false;
  uint32_t sub = (rest && *rest == ':') ? uint32_t(std::strtoul(rest + 1, nullptr, 0)) : 0;
  *info = media::StreamInfo{type, 3, 0, id, sub, 0, 0, 0};
  if (sub) info->flags |= media::kStreamHasSubId;
  return true;
}

int Demux(const char* path, const char* stream, const char* outPath) {
  InputFile in(path);
  if (!in.f) return Refuse(path, std::string("cannot open: ") + std::strerror(errno));
  uint32_t type = 0;
  if (media::SniffContainerType(media::ReadStdioMedium, in.f, &type) != 0) return Refuse(path, "cannot read");
  if (!type) return Refuse(path, UnknownContainer(in));
  media::StreamChoice choice;
  media::ChooseStreams(media::ReadStdioMedium, in.f, type, &choice);
  media::StreamInfo info{};
  // A RIFF file holds one stream, which its reader gives whatever identifier is asked for.
  const bool named = !std::strcmp(stream, "audio") || !std::strcmp(stream, "video");
  if (type == media::kContainerRiff && !named)
    return Refuse(path, std::string("no stream \"") + stream + "\" in the RIFF file (it has one: write audio)");
  if (!ParseStream(stream, type, choice, &info))
    return Refuse(path, std::string("no stream \"") + stream + "\" in the " + ContainerName(type));
  media::StreamSource* s = nullptr;
  if (media::OpenStreamSource(media::ReadStdioMedium, in.f, type, &s) != 0)
    return Refuse(path, std::string("the ") + ContainerName(type) + " cannot be opened");
  if (info.coding == media::kCodingWavePcm) info.containerType = media::kContainerRiff;
  if (s->containerType == media::kContainerProgramStream) info.containerType = media::kContainerProgramStream;
  int rc = 0;
  if (s->SelectStream(info) != 0) {
    rc = Refuse(path,
                std::string("stream \"") + stream + "\" cannot be selected in the " + ContainerName(s->containerType));
  } else {
    OutputFile out(outPath);
    if (!out.f) {
      rc = Refuse(outPath, std::string("cannot create: ") + std::strerror(errno));
    } else {
      std::vector<uint8_t> buf(65536);
      uint32_t n;
      while ((n = s->Read(buf.data(), uint32_t(buf.size()))) > 0) out.Write(buf.data(), n);
      if (out.written == 0) rc = Refuse(path, std::string("stream \"") + stream + "\" holds no data");
    }
  }
  media::DestroyStreamSource(s);
  return rc;
}

}  // namespace

constexpr char kUsage[] =
    "usage: media probe FILE | media demux FILE STREAM OUT | media adec FILE [OUT] | media vdec FILE [-o OUT] "
    "[--bgra] | media play FILE [--headless] [--wav OUT] [--nopace] [--gdi]\n"
    "  (adec writes a WAVE file when OUT ends in .wav, raw 16-bit PCM otherwise)\n";

int main(int argc, char** argv) {
  if (tools::AskedForHelp(argc, argv)) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc >= 3 && !std::strcmp(argv[1], "probe")) return Probe(argv[2]);
  if (argc >= 5 && !std::strcmp(argv[1], "demux")) return Demux(argv[2], argv[3], argv[4]);
  if (argc >= 3 && !std::strcmp(argv[1], "vdec")) return media::RunVdec(argc - 1, argv + 1);
  if (argc >= 3 && !std::strcmp(argv[1], "adec")) return Adec(argv[2], argc >= 4 ? argv[3] : "-");
  if (argc >= 3 && !std::strcmp(argv[1], "play")) return tools::RunPlay(argc - 1, argv + 1);
  fputs(kUsage, stderr);
  return 2;
}
