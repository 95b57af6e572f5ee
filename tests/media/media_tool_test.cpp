// The media tool as a user runs it (its path is the first argument): files it cannot play are refused
// with a reason and exit code 1, files it plays decode to the end with exit code 0. Fixtures are made
// at test time by ffmpeg, lame and twolame; the tests skip when a tool is missing.
#include <gtest/gtest.h>

#include <string>

#include "tests/media/media_test_util.h"
#include "tests/support/files.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

using namespace media;
using namespace mediatest;
using namespace tests;

namespace {

std::string g_tool;

struct Outcome {
  int exitCode = -1;
  std::string error;  // standard error
};

Outcome RunTool(const std::string& args) {
  Outcome o;
#ifndef _WIN32
  const std::string err = Tmp("tool.err");
  int rc = std::system((g_tool + " " + args + " >/dev/null 2>" + err).c_str());
  o.exitCode = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  auto bytes = ReadFileBytes(err);
  o.error.assign(bytes.begin(), bytes.end());
#endif
  return o;
}

bool Ffmpeg(const std::string& args) { return RunCommand("ffmpeg -y -nostdin -loglevel error " + args); }

class MediaTool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (g_tool.empty() || !HaveTool("ffmpeg") || !HaveTool("lame") || !HaveTool("twolame") || !HaveTool("mpg123"))
      GTEST_SKIP() << "the tool's path, ffmpeg, lame, twolame or mpg123 missing";
    wav = Tmp("in.wav");
    ASSERT_TRUE(
        Ffmpeg("-f lavfi -i \"aevalsrc=0.3*sin(2*PI*440*t)|0.2*sin(2*PI*660*t):s=44100:c=stereo\" -t 1 " + wav));
  }
  std::string wav;
};

TEST_F(MediaTool, RefusalsSayWhy) {
  const std::string sine = "-f lavfi -i sine=frequency=500:sample_rate=48000 -t 0.5 ";
  struct Case {
    std::string make;  // the command that writes the fixture
    std::string file;
    std::string why;  // a part of the message
  } cases[] = {
      {"lame -S --freeformat -b 200 " + wav + " " + Tmp("free.mp3"), Tmp("free.mp3"), "free-format MP3"},
      {"lame -S --resample 8 " + wav + " " + Tmp("low.mp3"), Tmp("low.mp3"), "MPEG-2.5"},
      {"ffmpeg -y -loglevel error " + sine + "-af \"pan=3.0|c0=c0|c1=c0|c2=c0\" -c:a ac3 " + Tmp("30.ac3"),
       Tmp("30.ac3"), "channel mode not played"},
      {"ffmpeg -y -loglevel error " + sine + "-c:a eac3 -f eac3 " + Tmp("e.eac3"), Tmp("e.eac3"), "E-AC-3"},
      {"ffmpeg -y -loglevel error " + sine + "-c:a pcm_f32le " + Tmp("f.wav"), Tmp("f.wav"), "IEEE float"},
      {"ffmpeg -y -loglevel error " + sine + "-c:a pcm_s24le " + Tmp("24.wav"), Tmp("24.wav"), "of 24 bits"},
      {"ffmpeg -y -loglevel error " + sine + "-c:a adpcm_ms " + Tmp("ad.wav"), Tmp("ad.wav"), "ADPCM"},
      {"ffmpeg -y -loglevel error " + sine + "-c:a mp2 -f mpegts -mpegts_m2ts_mode 1 " + Tmp("a.m2ts"), Tmp("a.m2ts"),
       "192-byte packets"},
      {"ffmpeg -y -loglevel error " + sine + "-c:a libmp3lame -f mpegts " + Tmp("l3.ts"), Tmp("l3.ts"), "Layer III"},
      // An AC-3 stream followed by 3000 bytes without a sync word: the decoded blocks stay, the end is
      // reported.
      {"ffmpeg -y -loglevel error " + sine + "-c:a ac3 " + Tmp("g.ac3") + " && head -c 3000 /dev/zero >> " +
           Tmp("g.ac3"),
       Tmp("g.ac3"), "blocks: no AC-3 sync word"},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(RunCommand(c.make)) << c.make;
    Outcome o = RunTool("adec " + c.file + " " + Tmp("out.raw"));
    EXPECT_EQ(o.exitCode, 1) << c.file << ": " << o.error;
    EXPECT_NE(o.error.find(c.why), std::string::npos) << c.file << ": " << o.error;
  }
}

// Streams that end in something other than a frame (the rest of a free-format frame, an ID3v1 tag)
// decode to the end without an error, as mpg123 decodes them.
TEST_F(MediaTool, LayerIIEndingInOtherBytesDecodesWithoutError) {
  const std::string tagged = Tmp("v1.mp2");
  ASSERT_TRUE(Ffmpeg("-i " + wav + " -c:a mp2 -f mp2 " + tagged));
  std::vector<uint8_t> v1(128, ' ');
  v1[0] = 'T', v1[1] = 'A', v1[2] = 'G';
  auto bytes = ReadFileBytes(tagged);
  bytes.insert(bytes.end(), v1.begin(), v1.end());
  WriteFileBytes(tagged, bytes);
  const std::string free = Tmp("free.mp2");
  ASSERT_TRUE(RunCommand("twolame --quiet --freeformat -b 200 " + wav + " " + free));
  for (const std::string& f : {tagged, free}) {
    Outcome o = RunTool("adec " + f + " " + Tmp("out.raw"));
    EXPECT_EQ(o.exitCode, 0) << f << ": " << o.error;
    EXPECT_EQ(o.error, "") << f;
    ASSERT_TRUE(RunCommand("mpg123 -q -s " + f + " > " + Tmp("ref.raw")));
    EXPECT_EQ(ReadFileBytes(Tmp("out.raw")).size(), ReadFileBytes(Tmp("ref.raw")).size()) << f;
  }
}

TEST_F(MediaTool, DemuxOfAStreamThatCannotBeSelected) {
  // A WAVE file without a "data" chunk: refused (exit code 1, and nothing leaks under the sanitizers).
  std::vector<uint8_t> noData = {'R',  'I',  'F', 'F', 28,   0,    0, 0, 'W', 'A', 'V', 'E',
                                 'f',  'm',  't', ' ', 16,   0,    0, 0, 1,   0,   1,   0,
                                 0x22, 0x56, 0,   0,   0x44, 0xAC, 0, 0, 2,   0,   16,  0};
  WriteFileBytes(Tmp("nodata.wav"), noData);
  Outcome o = RunTool("demux " + Tmp("nodata.wav") + " audio " + Tmp("out.bin"));
  EXPECT_EQ(o.exitCode, 1) << o.error;
  EXPECT_NE(o.error.find("cannot be selected"), std::string::npos) << o.error;
  o = RunTool("adec " + Tmp("nodata.wav") + " " + Tmp("out.raw"));
  EXPECT_EQ(o.exitCode, 1) << o.error;
  EXPECT_NE(o.error.find("no \"data\" chunk"), std::string::npos) << o.error;
}

// The reproduction: an interlaced and a progressive stream of one size, concatenated, played by
// the headless player without pacing: it plays the first to its end and stops there, without a fault
// (the sanitizers end the tool with an error when a picture is written past its surface).
TEST_F(MediaTool, ConcatenatedStreamsOfAnotherFieldStructurePlayHeadless) {
  const std::string src = "-f lavfi -i testsrc=size=720x576:rate=25 -t 1 -c:v mpeg2video ";
  ASSERT_TRUE(Ffmpeg(src + "-flags +ildct+ilme -f mpeg2video " + Tmp("a.m2v")));
  ASSERT_TRUE(Ffmpeg(src + "-f mpeg2video " + Tmp("b.m2v")));
  ASSERT_TRUE(RunCommand("cat " + Tmp("a.m2v") + " " + Tmp("b.m2v") + " > " + Tmp("mixed.m2v")));
  Outcome o = RunTool("play " + Tmp("mixed.m2v") + " --headless --nopace");
  EXPECT_EQ(o.exitCode, 0) << o.error;
  EXPECT_EQ(o.error, "");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) g_tool = argv[1];
  return RUN_ALL_TESTS();
}
