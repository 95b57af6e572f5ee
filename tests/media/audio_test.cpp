// Audio decoders against the reference tools: Layers I/II and Layer III against mpg123, AC-3 and PCM
// against ffmpeg. Fixtures are made at test time; the tests skip when a tool is missing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <utility>

#include "media/audio_decoder.h"
#include "media/mp3.h"
#include "media/mp3_imdct.h"
#include "media/mpeg_synthesis.h"
#include "media/stream_choice.h"
#include "tests/media/ac3_test_encoder.h"
#include "tests/media/media_test_util.h"
#include "tests/support/files.h"

using namespace base;
using namespace media;
using namespace tests;

using namespace mediatest;

namespace {

struct Decoded {
  int32_t result = 0;  // Decode's final result
  uint32_t rate = 0, channels = 0, bits = 0;
  std::vector<int16_t> pcm;
};

// Sniffs, chooses the audio stream and decodes it to the end through the player's audio path.
Decoded DecodeMedium(const std::vector<uint8_t>& bytes, int32_t* openResult = nullptr) {
  Decoded d;
  MemoryMedium m{bytes.data(), bytes.size()};
  uint32_t type = 0;
  SniffContainerType(ReadMemoryMedium, &m, &type);
  StreamChoice choice;
  AudioPath path;
  int32_t r = type ? ChooseStreams(ReadMemoryMedium, &m, type, &choice) : kMediaFail;
  if (r == 0)
    r = choice.audio.containerType ? OpenAudioPath(ReadMemoryMedium, &m, type, choice.audio, &path) : kMediaFail;
  if (openResult) *openResult = r;
  if (r != 0) {
    d.result = r;
    return d;
  }
  AudioDecoder* dec = path.decoder;
  d.rate = dec->sampleRate, d.channels = dec->channels, d.bits = dec->bitsPerSample;
  std::vector<uint8_t> block(dec->BlockBytes());
  for (int guard = 0; guard < 1000000; ++guard) {
    std::fill(block.begin(), block.end(), 0);
    d.result = dec->Decode(block.data());
    if (d.result != 0) break;
    if (d.bits == 8) {
      for (uint8_t b : block) d.pcm.push_back(int16_t((int(b) - 128) << 8));
    } else {
      for (size_t i = 0; i + 1 < block.size(); i += 2) d.pcm.push_back(int16_t(block[i] | (block[i + 1] << 8)));
    }
  }
  CloseAudioPath(&path);
  return d;
}

// Writes a made stream to a file, decodes it with a reference tool (the command for an input and an
// output file) and through the player's audio path, which must end at the end of the data.
std::pair<std::vector<int16_t>, Decoded> DecodeBoth(
    const std::vector<uint8_t>& stream, const std::string& name,
    const std::function<std::string(const std::string&, const std::string&)>& command) {
  WriteFileBytes(Tmp(name), stream);
  EXPECT_TRUE(RunCommand(command(Tmp(name), Tmp(name + ".raw"))));
  Decoded d = DecodeMedium(stream);
  EXPECT_EQ(d.result, kMediaNoData);
  return {ReadPcm16(Tmp(name + ".raw")), std::move(d)};
}

struct Diff {
  int maxAbs = 0;
  double rms = 0;
  double snrDb = 0;
};

Diff Compare(const std::vector<int16_t>& ref, const std::vector<int16_t>& got) {
  Diff d;
  size_t n = std::min(ref.size(), got.size());
  double err = 0, sig = 0;
  for (size_t i = 0; i < n; ++i) {
    int e = ref[i] - got[i];
    d.maxAbs = std::max(d.maxAbs, std::abs(e));
    err += double(e) * e;
    sig += double(ref[i]) * ref[i];
  }
  d.rms = n ? std::sqrt(err / n) : 0;
  d.snrDb = err > 0 ? 10 * std::log10(sig / err) : 200;
  return d;
}

bool Ffmpeg(const std::string& args) { return RunCommand("ffmpeg -y -nostdin -loglevel error " + args); }

// A two-tone stereo signal with short bursts (exercises block switching in the encoders).
std::string Signal(int rate, double seconds) {
  std::string f = Tmp("sig" + std::to_string(rate) + ".wav");
  Ffmpeg(
      "-f lavfi -i "
      "\"aevalsrc=0.3*sin(2*PI*440*t)+0.2*sin(2*PI*3100*t)*lt(mod(t\\,0.5)\\,0.05)|0.25*sin(2*PI*660*t)+0.1*"
      "sin(2*PI*1000*t):s=" +
      std::to_string(rate) + ":c=stereo\" -t " + std::to_string(seconds) + " " + f);
  return f;
}

// --- MPEG audio Layers I and II -----------------------------------------------------------------

class LayerII : public ::testing::TestWithParam<const char*> {};

TEST_P(LayerII, MatchesMpg123) {
  if (!HaveTool("ffmpeg") || !HaveTool("mpg123")) GTEST_SKIP() << "ffmpeg or mpg123 missing";
  std::string args = GetParam();
  std::string f = Tmp("l2.mp2");
  ASSERT_TRUE(Ffmpeg(
      "-f lavfi -i \"aevalsrc=0.3*sin(2*PI*440*t)+0.2*sin(2*PI*3100*t)|0.25*sin(2*PI*660*t):c=stereo:s=48000\" -t 1 " +
      args + " -c:a mp2 -f mp2 " + f));
  ASSERT_TRUE(RunCommand("mpg123 -q -s " + f + " > " + Tmp("l2.raw")));
  auto ref = ReadPcm16(Tmp("l2.raw"));
  Decoded d = DecodeMedium(ReadFileBytes(f));
  EXPECT_EQ(d.result, kMediaNoData);
  ASSERT_EQ(d.pcm.size(), ref.size());
  Diff diff = Compare(ref, d.pcm);
  EXPECT_LE(diff.maxAbs, 2) << args;
  EXPECT_LE(diff.rms, 0.1) << args;
}

// Every allocation table: 27, 30, 8 and 12 subbands, and the half-rate table.
INSTANTIATE_TEST_SUITE_P(AllocationTables, LayerII,
                         ::testing::Values("-ar 48000 -b:a 192k", "-ar 44100 -b:a 256k", "-ar 44100 -b:a 128k",
                                           "-ar 48000 -b:a 64k", "-ar 32000 -ac 1 -b:a 48k", "-ar 32000 -b:a 256k",
                                           "-ar 22050 -b:a 64k", "-ar 24000 -ac 1 -b:a 32k"));

// A Layer II stream behind the ID3v2 tag ffmpeg writes (taken from its MP3 output with an artist).
TEST(LayerII, BehindId3TagMatchesMpg123) {
  if (!HaveTool("ffmpeg") || !HaveTool("mpg123")) GTEST_SKIP() << "ffmpeg or mpg123 missing";
  std::string wav = Signal(48000, 1);
  ASSERT_TRUE(Ffmpeg("-i " + wav + " -metadata artist=Gabriel -c:a libmp3lame " + Tmp("tag.mp3")));
  ASSERT_TRUE(Ffmpeg("-i " + wav + " -c:a mp2 -f mp2 " + Tmp("untagged.mp2")));
  auto tagged = ReadFileBytes(Tmp("tag.mp3"));
  uint64_t tag = Id3v2TagLength(tagged.data(), tagged.size());
  ASSERT_GT(tag, 10u);
  tagged.resize(size_t(tag));
  auto frames = ReadFileBytes(Tmp("untagged.mp2"));
  tagged.insert(tagged.end(), frames.begin(), frames.end());
  auto [ref, d] = DecodeBoth(tagged, "tagged.mp2", [](const std::string& in, const std::string& out) {
    return "mpg123 -q -s " + in + " > " + out;
  });
  ASSERT_EQ(d.pcm.size(), ref.size());
  EXPECT_LE(Compare(ref, d.pcm).maxAbs, 2);
}

TEST(LayerIIJointStereo, TwolameWithCrcMatchesMpg123) {
  if (!HaveTool("ffmpeg") || !HaveTool("mpg123") || !HaveTool("twolame")) GTEST_SKIP() << "tool missing";
  std::string wav = Signal(44100, 2);
  std::string f = Tmp("j.mp2");
  ASSERT_TRUE(RunCommand("twolame --quiet -m j -p -b 128 " + wav + " " + f));
  ASSERT_TRUE(RunCommand("mpg123 -q -s " + f + " > " + Tmp("j.raw")));
  auto ref = ReadPcm16(Tmp("j.raw"));
  Decoded d = DecodeMedium(ReadFileBytes(f));
  ASSERT_EQ(d.pcm.size(), ref.size());
  Diff diff = Compare(ref, d.pcm);
  EXPECT_LE(diff.maxAbs, 2);
  EXPECT_LE(diff.rms, 0.1);
}

// Writes a Layer I stream (48 kHz, 384 kbit/s, joint stereo with bound 8) with random allocations,
// scale factors and samples in the lower 16 subbands.
std::vector<uint8_t> MakeLayer1(int frames) {
  std::mt19937 rng(7);
  std::vector<uint8_t> out;
  for (int f = 0; f < frames; ++f) {
    std::vector<uint8_t> frame(384, 0);
    uint32_t bit = 0;
    auto put = [&](uint32_t v, uint32_t n) {
      for (int i = int(n) - 1; i >= 0; --i, ++bit)
        if ((v >> i) & 1) frame[bit >> 3] |= uint8_t(0x80 >> (bit & 7));
    };
    put(0xFFF, 12), put(1, 1), put(3, 2), put(1, 1);  // MPEG-1, Layer I, no CRC
    put(12, 4), put(1, 2), put(0, 1), put(0, 1);      // 384 kbit/s, 48 kHz
    put(1, 2), put(1, 2), put(0, 4);                  // joint stereo, bound 8
    uint32_t alloc[2][32] = {};
    for (int sb = 0; sb < 16; ++sb)
      for (int ch = 0; ch < (sb < 8 ? 2 : 1); ++ch) alloc[ch][sb] = rng() % 6;
    for (int sb = 8; sb < 16; ++sb) alloc[1][sb] = alloc[0][sb];
    for (int sb = 0; sb < 32; ++sb)
      for (int ch = 0; ch < (sb < 8 ? 2 : 1); ++ch) put(alloc[ch][sb], 4);
    for (int sb = 0; sb < 32; ++sb)
      for (int ch = 0; ch < 2; ++ch)
        if (alloc[ch][sb]) put(10 + rng() % 20, 6);
    for (int s = 0; s < 12; ++s)
      for (int sb = 0; sb < 32; ++sb)
        for (int ch = 0; ch < (sb < 8 ? 2 : 1); ++ch)
          if (alloc[ch][sb]) {
            uint32_t nb = alloc[ch][sb] + 1;
            uint32_t v = rng() % ((1u << nb) - 1);  // the all-ones code is not used
            put(v, nb);
          }
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

TEST(LayerI, GeneratedStreamMatchesMpg123) {
  if (!HaveTool("mpg123")) GTEST_SKIP() << "mpg123 missing";
  auto stream = MakeLayer1(40);
  WriteFileBytes(Tmp("l1.mp1"), stream);
  ASSERT_TRUE(RunCommand("mpg123 -q -s " + Tmp("l1.mp1") + " > " + Tmp("l1.raw")));
  auto ref = ReadPcm16(Tmp("l1.raw"));
  Decoded d = DecodeMedium(stream);
  EXPECT_EQ(d.rate, 48000u);
  ASSERT_EQ(d.pcm.size(), ref.size());
  Diff diff = Compare(ref, d.pcm);
  EXPECT_LE(diff.maxAbs, 2);
  EXPECT_LE(diff.rms, 0.1);
}

TEST(MpegAudio, GarbageBeforeAndBetweenFrames) {
  auto frames = MakeLayer1(3);
  // 100 bytes of garbage before the first header: the decoder's search finds it.
  std::vector<uint8_t> withHead(100, 0x11);
  withHead.insert(withHead.end(), frames.begin(), frames.end());
  MemoryMedium m{withHead.data(), withHead.size()};
  AudioPath path;
  ASSERT_EQ(OpenAudioPath(ReadMemoryMedium, &m, 1, {1, 1, kCodingMpegAudio, 0, 0, 0, 0, 0}, &path), 0);
  std::vector<uint8_t> block(path.decoder->BlockBytes());
  int decoded = 0;
  while (path.decoder->Decode(block.data()) == 0) ++decoded;
  EXPECT_EQ(decoded, 3);
  CloseAudioPath(&path);
  // 300 bytes of garbage between two frames end the stream with an error (the voice ends).
  std::vector<uint8_t> gap(frames.begin(), frames.begin() + 384);
  gap.insert(gap.end(), 300, 0x11);
  gap.insert(gap.end(), frames.begin() + 384, frames.end());
  Decoded b = DecodeMedium(gap);
  EXPECT_EQ(b.pcm.size(), 384u * 2);
  EXPECT_EQ(b.result, kMediaFail);
}

TEST(MpegAudio, ForbiddenAllocationGivesSilence) {
  auto frame = MakeLayer1(1);
  frame[4] = 0xFF;  // first allocation nibbles = 15 (forbidden)
  Decoded d = DecodeMedium(frame);
  ASSERT_EQ(d.pcm.size(), 384u * 2);
  for (int16_t s : d.pcm) ASSERT_EQ(s, 0);
}

// --- Layer III (sound commands) ---------------------------------------------------------------------

std::vector<int16_t> DecodeMp3(const std::vector<uint8_t>& file, uint32_t chunkFrames = 20) {
  EXPECT_EQ(InitMp3Tables(), 0);
  ResetMp3Decoder();
  std::vector<int16_t> pcm;
  std::vector<uint8_t> buf(chunkFrames * 4608);
  for (;;) {
    uint32_t n = DecodeMp3Frames(buf.data(), uint32_t(buf.size()), file.data(), chunkFrames, file.data() + file.size());
    Mp3Status st = GetMp3Status();
    for (uint32_t i = 0; i + 1 < st.outputBytes; i += 2) pcm.push_back(int16_t(buf[i] | (buf[i + 1] << 8)));
    if (n < chunkFrames) break;
  }
  return pcm;
}

class Mp3 : public ::testing::TestWithParam<const char*> {};

TEST_P(Mp3, MatchesMpg123) {
  if (!HaveTool("ffmpeg") || !HaveTool("lame") || !HaveTool("mpg123")) GTEST_SKIP() << "tool missing";
  std::string wav = Signal(44100, 1.5);
  std::string f = Tmp("t.mp3");
  ASSERT_TRUE(RunCommand(std::string("lame -S -t ") + GetParam() + " " + wav + " " + f));
  ASSERT_TRUE(RunCommand("mpg123 -q --no-gapless -s " + f + " > " + Tmp("t3.raw")));
  auto ref = ReadPcm16(Tmp("t3.raw"));
  auto got = DecodeMp3(ReadFileBytes(f));
  ASSERT_EQ(got.size(), ref.size()) << GetParam();
  Diff diff = Compare(ref, got);
  EXPECT_LE(diff.maxAbs, 2) << GetParam();
  EXPECT_LE(diff.rms, 0.15) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Lame, Mp3,
                         ::testing::Values("-b 128 -m j", "-b 320 -m s", "-V 2", "--resample 22.05 -m m -b 64",
                                           "--resample 16 -b 48"));

TEST(Mp3Frames, OutputCapacityAndRefusals) {
  ASSERT_EQ(InitMp3Tables(), 0);
  // A free-format header stops at once with 16; MPEG-2.5 with 2; Layer I with 4; garbage with 1.
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t result;
  } cases[] = {
      {{0xFF, 0xFB, 0x00, 0x00, 0, 0, 0, 0}, kMp3FreeFormat},
      {{0xFF, 0xE3, 0x90, 0x00, 0, 0, 0, 0}, kMp3Mpeg25},
      {{0xFF, 0xFE, 0x90, 0x00, 0, 0, 0, 0}, kMp3LayerI},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, kMp3NoSync},
  };
  uint8_t out[4608];
  for (auto& c : cases) {
    ResetMp3Decoder();
    EXPECT_EQ(DecodeMp3Frames(out, sizeof out, c.bytes.data(), 5, c.bytes.data() + c.bytes.size()), 0u);
    EXPECT_EQ(GetMp3Status().lastHeaderResult, c.result);
  }
  if (!HaveTool("lame") || !HaveTool("ffmpeg")) return;
  std::string f = Tmp("cap.mp3");
  ASSERT_TRUE(RunCommand("lame -S -t -b 128 " + Signal(44100, 1) + " " + f));
  auto file = ReadFileBytes(f);
  ResetMp3Decoder();
  // Room for one stereo frame only: the second is not decoded.
  std::vector<uint8_t> one(4608 + 100, 0xAB);
  EXPECT_EQ(DecodeMp3Frames(one.data(), 4608, file.data(), 5, file.data() + file.size()), 1u);
  EXPECT_EQ(one[4608], 0xAB);
}

TEST(Mp3Frames, HalfRateStereoFrameFills2304Bytes) {
  if (!HaveTool("lame") || !HaveTool("ffmpeg")) GTEST_SKIP() << "tool missing";
  std::string f = Tmp("h.mp3");
  ASSERT_TRUE(RunCommand("lame -S -t --resample 22.05 -m s -b 64 " + Signal(44100, 1) + " " + f));
  auto file = ReadFileBytes(f);
  ASSERT_EQ(InitMp3Tables(), 0);
  ResetMp3Decoder();
  std::vector<uint8_t> out(4608);
  EXPECT_EQ(DecodeMp3Frames(out.data(), uint32_t(out.size()), file.data(), 1, file.data() + file.size()), 1u);
  EXPECT_EQ(GetMp3Status().outputBytes, 2304u);
}

// --- Fast transforms and the SSE2 filterbank ---------------------------------------------------------

// The fast 32-point DCT of the matrixing and the IMDCTs of Layer III against their definitions (in
// double precision) on random lines.
TEST(FastTransforms, MatchTheirDefinitions) {
  const double pi = 3.14159265358979323846;
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> line(-1.0f, 1.0f);
  for (int trial = 0; trial < 100; ++trial) {
    float x[32], dct[32], y36[36], y12[12];
    for (float& v : x) v = line(rng);
    Dct32(x, dct);
    for (int k = 0; k < 32; ++k) {
      double ref = 0;
      for (int n = 0; n < 32; ++n) ref += x[n] * std::cos((2 * n + 1) * k * pi / 64);
      ASSERT_NEAR(dct[k], ref, 1e-4) << "DCT-32 output " << k;
    }
    Imdct36(x, y36);
    for (int i = 0; i < 36; ++i) {
      double ref = 0;
      for (int k = 0; k < 18; ++k) ref += x[k] * std::cos(pi / 72 * (2 * i + 1 + 18) * (2 * k + 1));
      ASSERT_NEAR(y36[i], ref, 1e-4) << "IMDCT-36 output " << i;
    }
    Imdct12(x, y12);
    for (int i = 0; i < 12; ++i) {
      double ref = 0;
      for (int k = 0; k < 6; ++k) ref += x[k] * std::cos(pi / 24 * (2 * i + 1 + 6) * (2 * k + 1));
      ASSERT_NEAR(y12[i], ref, 1e-5) << "IMDCT-12 output " << i;
    }
  }
}

// The SSE2 windowing and the plain one give the same samples on real streams, clipped ones among them
// (a full-scale square wave overshoots after coding).
TEST(Synthesis, FastPathMatchesPlainOnRealStreams) {
  if (!HaveTool("ffmpeg") || !HaveTool("lame")) GTEST_SKIP() << "tool missing";
  std::string square = Tmp("square.wav");
  ASSERT_TRUE(
      Ffmpeg("-f lavfi -i \"aevalsrc=0.99*sgn(sin(2*PI*300*t))|0.5*sin(2*PI*440*t):s=44100:c=stereo\" -t 1 " + square));
  std::vector<std::vector<uint8_t>> mp3s, mp2s;
  for (const std::string& wav : {Signal(44100, 1), square}) {
    ASSERT_TRUE(RunCommand("lame -S -b 128 " + wav + " " + Tmp("fp.mp3")));
    mp3s.push_back(ReadFileBytes(Tmp("fp.mp3")));
    ASSERT_TRUE(Ffmpeg("-i " + wav + " -c:a mp2 -b:a 192k -f mp2 " + Tmp("fp.mp2")));
    mp2s.push_back(ReadFileBytes(Tmp("fp.mp2")));
  }
  bool clipped = false;
  for (size_t i = 0; i < mp3s.size(); ++i) {
    SetPlainSynthesis(false);
    auto fast3 = DecodeMp3(mp3s[i]);
    auto fast2 = DecodeMedium(mp2s[i]).pcm;
    SetPlainSynthesis(true);
    auto plain3 = DecodeMp3(mp3s[i]);
    auto plain2 = DecodeMedium(mp2s[i]).pcm;
    SetPlainSynthesis(false);
    ASSERT_FALSE(fast3.empty());
    ASSERT_FALSE(fast2.empty());
    EXPECT_TRUE(fast3 == plain3) << "Layer III, stream " << i;
    EXPECT_TRUE(fast2 == plain2) << "Layer II, stream " << i;
    for (int16_t v : fast3) clipped |= v == 32767 || v == -32768;
  }
  EXPECT_TRUE(clipped);
}

// --- AC-3 ---------------------------------------------------------------------------------------------

struct Ac3Case {
  const char* name;
  int rate;
  int channels;
  const char* bitrate;
};

class Ac3 : public ::testing::TestWithParam<Ac3Case> {};

TEST_P(Ac3, MatchesFfmpegDownmix) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const Ac3Case& c = GetParam();
  std::string f = Tmp(std::string(c.name) + ".ac3");
  ASSERT_TRUE(Ffmpeg(
      "-f lavfi -i \"aevalsrc=0.3*sin(2*PI*440*t)+0.2*sin(2*PI*1000*t)|0.25*sin(2*PI*660*t)+0.1*sin(2*PI*3000*t)|"
      "0.3*sin(2*PI*300*t)|0.2*sin(2*PI*5000*t)|0.2*sin(2*PI*800*t)|0.2*sin(2*PI*1800*t):c=5.1:s=" +
      std::to_string(c.rate) + "\" -t 1 -ac " + std::to_string(c.channels) + " -c:a ac3 -b:a " + c.bitrate +
      " -center_mixlev 0.707 -surround_mixlev 0.707 " + f));
  ASSERT_TRUE(Ffmpeg("-drc_scale 0 -downmix stereo -i " + f + " -ac 2 -f s16le " + Tmp("ac3.raw")));
  auto ref = ReadPcm16(Tmp("ac3.raw"));
  Decoded d = DecodeMedium(ReadFileBytes(f));
  EXPECT_EQ(d.rate, uint32_t(c.rate));
  EXPECT_EQ(d.result, kMediaNoData);
  ASSERT_EQ(d.pcm.size(), ref.size());
  EXPECT_GE(Compare(ref, d.pcm).snrDb, 60.0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Modes, Ac3,
                         ::testing::Values(Ac3Case{"s48", 48000, 2, "192k"}, Ac3Case{"s44", 44100, 2, "192k"},
                                           Ac3Case{"s32", 32000, 2, "128k"}, Ac3Case{"m48", 48000, 1, "96k"},
                                           Ac3Case{"c51", 48000, 6, "384k"},
                                           Ac3Case{"cpl", 44100, 2, "128k -channel_coupling 1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Stereo material with sharp onsets, the kind that makes an encoder switch blocks: steady tones under
// decaying bursts (left) and clicks (right), 48 kHz, after one frame of silence. (At the first block
// whose channels use different transforms, ffmpeg copies the first channel's overlap into the second;
// silence there keeps its output a fair reference.)
std::vector<float> TransientChannel(int ch, size_t n) {
  std::vector<float> s(n);
  const double pi = 3.14159265358979323846;
  for (size_t i = 1536; i < n; ++i) {
    double t = double(i) / 48000, since = std::fmod(t, 0.09);
    double v = ch == 0
                   ? 0.2 * std::sin(2 * pi * 440 * t) + 0.3 * std::exp(-since * 60) * std::sin(2 * pi * 2500 * since)
                   : 0.15 * std::sin(2 * pi * 660 * t) + (i % 3001 < 3 ? 0.4 : 0.0);
    s[i] = float(v);
  }
  return s;
}

std::vector<int16_t> ToPcm16(const std::vector<float>& left, const std::vector<float>& right) {
  std::vector<int16_t> pcm;
  for (size_t i = 0; i < left.size(); ++i)
    for (float v : {left[i], right[i]}) pcm.push_back(int16_t(std::lround(v * 32767)));
  return pcm;
}

// Decodes a made AC-3 stream with ffmpeg and through the player's audio path: the two agree (60 dB).
// Returns ffmpeg's samples.
std::vector<int16_t> ExpectAc3MatchesFfmpeg(const std::vector<uint8_t>& stream) {
  auto [ref, d] = DecodeBoth(stream, "made.ac3", [](const std::string& in, const std::string& out) {
    return "ffmpeg -y -nostdin -loglevel error -drc_scale 0 -i " + in + " -f s16le " + out;
  });
  EXPECT_EQ(d.pcm.size(), ref.size());
  EXPECT_GE(Compare(ref, d.pcm).snrDb, 60.0);
  return ref;
}

TEST(Ac3BlockSwitch, SwitchedBlocksMatchFfmpeg) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  Ac3TestEncoder enc;
  // Long to short, short to short and short to long in both channels, not in step.
  enc.plan = [](int block) {
    Ac3BlockPlan p;
    p.blksw[0] = block % 3 != 0;
    p.blksw[1] = block % 2 == 1;
    return p;
  };
  const size_t n = 36000;
  auto left = TransientChannel(0, n), right = TransientChannel(1, n);
  auto stream = enc.Encode(left, right);
  auto ref = ExpectAc3MatchesFfmpeg(stream);
  // The stream is what it says: ffmpeg gives the input back, 256 samples late (and band-limited: the
  // spectra end at bin 97, which takes much of the onsets in the short transforms).
  ASSERT_GE(ref.size(), 2 * (n + 256));
  std::vector<int16_t> refAligned(ref.begin() + 512, ref.begin() + 512 + 2 * n);
  EXPECT_GE(Compare(ToPcm16(left, right), refAligned).snrDb, 20.0);
}

// Coupling with phase flags in 2/0: channel 2 keeps its coordinates while channel 1 sends new ones
// and new phase flags arrive; blocks without new coordinates keep the last flags.
TEST(Ac3Coupling, PhaseFlagsWithReusedCoordinatesMatchFfmpeg) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  Ac3TestEncoder enc;
  enc.coupling = true;
  enc.phaseFlagsInUse = true;
  enc.plan = [](int block) {
    Ac3BlockPlan p;
    const int blk = block % 6;
    p.newCoordinates[0] = blk != 2 && blk != 3;
    p.newCoordinates[1] = blk == 0 || blk == 3 || blk == 4;
    for (int b = 0; b < Ac3TestEncoder::kCplBands; ++b) {
      p.phase[b] = ((block + b) % 3) == 0;
      for (int ch = 0; ch < 2; ++ch) p.coordinateExponent[ch][b] = uint8_t((block + b + ch) % 4);
    }
    return p;
  };
  const size_t n = 24000;
  auto left = TransientChannel(0, n), right = TransientChannel(1, n);
  ExpectAc3MatchesFfmpeg(enc.Encode(left, right));
}

TEST(Ac3Refusals, UnsupportedModesAndEac3) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  std::string src = "-f lavfi -i \"sine=frequency=500:sample_rate=48000\" -t 0.5 ";
  ASSERT_TRUE(Ffmpeg(src + "-af \"pan=3.0|c0=c0|c1=c0|c2=c0\" -c:a ac3 " + Tmp("30.ac3")));
  Decoded d30 = DecodeMedium(ReadFileBytes(Tmp("30.ac3")));
  EXPECT_EQ(d30.result, kAc3ChannelModeNotOutput);
  EXPECT_TRUE(d30.pcm.empty());
  ASSERT_TRUE(Ffmpeg(src + "-c:a eac3 -f eac3 " + Tmp("e.eac3")));
  Decoded de = DecodeMedium(ReadFileBytes(Tmp("e.eac3")));
  EXPECT_EQ(de.result, kAc3UnsupportedVersion);
}

TEST(Ac3Dither, FirstValuesFromStateOne) {
  ResetAc3Dither();
  EXPECT_EQ(NextAc3Dither(), 181);
  EXPECT_EQ(NextAc3Dither(), -17364);
  EXPECT_EQ(NextAc3Dither(), -564);
  EXPECT_EQ(NextAc3Dither(), 1540);
  ResetAc3Dither();
}

TEST(Ac3Stream, DvdProgramStreamDecodesSubstream80) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  std::string f = Tmp("dvd-a.vob");
  ASSERT_TRUE(
      Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i "
             "\"aevalsrc=0.3*sin(2*PI*440*t)|0.2*sin(2*PI*990*t):s=48000:c=stereo\" "
             "-t 2 -c:v mpeg2video -c:a ac3 -b:a 192k -f dvd " +
             f));
  ASSERT_TRUE(Ffmpeg("-drc_scale 0 -i " + f + " -map 0:a -f s16le " + Tmp("dvd-a.raw")));
  auto ref = ReadPcm16(Tmp("dvd-a.raw"));
  auto bytes = ReadFileBytes(f);
  // The AC-3 sub-stream opened directly (the stream choice of both DVD layouts: DvdLayout below).
  MemoryMedium m{bytes.data(), bytes.size()};
  AudioPath path;
  ASSERT_EQ(OpenAudioPath(ReadMemoryMedium, &m, 3, {3, 7, kCodingAc3, 0x1BD, 0x80, 0, 0, 0}, &path), 0);
  std::vector<int16_t> pcm;
  std::vector<uint8_t> block(path.decoder->BlockBytes());
  while (path.decoder->Decode(block.data()) == 0)
    for (size_t i = 0; i < block.size(); i += 2) pcm.push_back(int16_t(block[i] | (block[i + 1] << 8)));
  CloseAudioPath(&path);
  ASSERT_EQ(pcm.size(), ref.size());
  EXPECT_GE(Compare(ref, pcm).snrDb, 60.0);
}

// Both DVD layouts play through the stream choice: AC-3 in sub-stream 0x80, or MPEG audio 0xC0 (the
// system header names only the stream classes 0xB8, 0xB9, 0xBD and 0xBF in both).
TEST(DvdLayout, AudioOfEitherCodingPlays) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  for (const char* codec : {"mp2", "ac3"}) {
    std::string f = Tmp(std::string("dvd-") + codec + ".vob");
    ASSERT_TRUE(
        Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i "
               "\"aevalsrc=0.3*sin(2*PI*440*t)|0.2*sin(2*PI*990*t):s=48000:c=stereo\" -t 2 -c:v mpeg2video -c:a " +
               std::string(codec) + " -b:a 192k -f dvd " + f));
    ASSERT_TRUE(Ffmpeg("-drc_scale 0 -i " + f + " -map 0:a -f s16le " + Tmp("dvd.raw")));
    auto ref = ReadPcm16(Tmp("dvd.raw"));
    Decoded d = DecodeMedium(ReadFileBytes(f));
    EXPECT_EQ(d.result, kMediaNoData) << codec;
    ASSERT_EQ(d.pcm.size(), ref.size()) << codec;
    EXPECT_GE(Compare(ref, d.pcm).snrDb, 60.0) << codec;
  }
}

// --- PCM ----------------------------------------------------------------------------------------------

TEST(Pcm, ExactAgainstFfmpeg) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  struct C {
    const char* codec;
    int channels;
    uint32_t bits;
  } cases[] = {{"pcm_s16le", 2, 16}, {"pcm_u8", 1, 8}, {"pcm_s16le", 1, 16}};
  for (auto& c : cases) {
    std::string f = Tmp("p.wav");
    ASSERT_TRUE(Ffmpeg("-f lavfi -i \"sine=frequency=700:sample_rate=22050\" -t 1.3 -ac " + std::to_string(c.channels) +
                       " -c:a " + c.codec + " " + f));
    ASSERT_TRUE(Ffmpeg("-i " + f + " -f s16le -c:a pcm_s16le " + Tmp("p.raw")));
    auto ref = ReadPcm16(Tmp("p.raw"));
    Decoded d = DecodeMedium(ReadFileBytes(f));
    EXPECT_EQ(d.bits, c.bits);
    EXPECT_EQ(d.channels, uint32_t(c.channels));
    EXPECT_EQ(d.rate, 22050u);
    ASSERT_GE(d.pcm.size(), ref.size());
    d.pcm.resize(ref.size());  // the last block is completed with zeros
    EXPECT_TRUE(d.pcm == ref) << c.codec;
  }
}

TEST(Pcm, NonPcmWaveIsRefused) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  for (const char* codec : {"pcm_f32le", "adpcm_ms", "pcm_s24le"}) {
    std::string f = Tmp("n.wav");
    ASSERT_TRUE(
        Ffmpeg("-f lavfi -i \"sine=frequency=700:sample_rate=22050\" -t 0.2 -c:a " + std::string(codec) + " " + f));
    int32_t open = 0;
    DecodeMedium(ReadFileBytes(f), &open);
    EXPECT_NE(open, 0) << codec;
  }
}

// --- Truncated prefixes -------------------------------------------------------------------------------

TEST(Truncation, EveryPrefixIsHandled) {
  auto l1 = MakeLayer1(4);
  for (size_t n = 0; n <= l1.size(); n += 7) DecodeMedium(std::vector<uint8_t>(l1.begin(), l1.begin() + n));
  if (!HaveTool("ffmpeg") || !HaveTool("lame")) return;
  ASSERT_TRUE(Ffmpeg("-f lavfi -i \"sine=frequency=500:sample_rate=48000\" -t 0.2 -c:a ac3 " + Tmp("tr.ac3")));
  auto ac3 = ReadFileBytes(Tmp("tr.ac3"));
  for (size_t n = 0; n <= ac3.size(); n += 13) DecodeMedium(std::vector<uint8_t>(ac3.begin(), ac3.begin() + n));
  ASSERT_TRUE(RunCommand("lame -S -b 96 " + Signal(44100, 0.3) + " " + Tmp("tr.mp3")));
  auto mp3 = ReadFileBytes(Tmp("tr.mp3"));
  for (size_t n = 0; n <= mp3.size(); n += 11) DecodeMp3(std::vector<uint8_t>(mp3.begin(), mp3.begin() + n));
}

}  // namespace
