// The video decoder against the real thing: streams made at test time by ffmpeg and mpeg2enc,
// decoded pictures compared with ffmpeg's decode (PSNR over all three planes of each picture) and
// picture counts with ffprobe. Skipped when the tools are missing (always under Windows).
#include <gtest/gtest.h>

#include <cstring>

#include "tests/media/video/video_test_util.h"
#include "tests/support/files.h"

using namespace base;
using namespace media;
using namespace media::videotest;
using namespace tests;

namespace {

// Encodes synthetic test clips with outside tools and checks that the engine decodes them almost
// exactly as ffmpeg does. Each row of the case table carries a shell command, two quality bounds
// and evidence that the wanted coding feature was really used: a piece of the information text
// and, in some rows, a decoder counter. The test body fills the output path into the command, runs
// it in a scratch folder, has ffmpeg write the reference as raw planar pictures, and walks both
// picture lists by index. The stream must exist before the reference and the count can be made
// from it, so the commands run strictly in turn.
struct ReferenceCase {
  const char* name;
  const char* make;      // shell command writing {out}; {src} is a lavfi source prefix
  const char* pixFmt;    // ffmpeg pixel format of the reference decode
  // Bounds the average of the per-picture dB values, not the PSNR of the pooled error, so an
  // identical picture, counted as 99 dB, lifts it. 50 dB stands for a mean squared error of about
  // 0.65 and 55 dB for about 0.21.
  double minMean;        // dB
  double minEach;        // dB
  const char* infoText;  // expected in FormatInfo after the first picture (feature check), or ""
  bool needsMpeg2enc;
  const char* feature = "";  // a decoder counter that must be non-zero
};

// A name not listed here, the default empty one included, gives 1, so the check for a non-zero
// counter holds for cases that ask for no feature. A new counter name used in the table has to be
// added here to have any effect.
uint64_t Counter(const VideoDecoderCounters& n, const std::string& name) {
  if (name == "dualPrime") return n.dualPrime;
  if (name == "fieldMotion") return n.fieldMotion;
  if (name == "fieldDct") return n.fieldDct;
  if (name == "skipped") return n.skipped;
  return 1;
}

// Intra-only: mean >= 55 dB, every picture >= 50 dB. Long GOPs: mean >= 50 dB, every picture >= 45 dB.
const ReferenceCase kCases[] = {
    {"mpeg1_cif_b",
     "ffmpeg -y -f lavfi -i testsrc2=size=352x288:rate=25 -frames:v 40 -c:v mpeg1video -b:v 1500k -bf 2 -g 15 -f "
     "mpeg1video {out}",
     "yuv420p", 50, 45, "MPEG1", false},
    {"mpeg1_intra",
     "ffmpeg -y -f lavfi -i testsrc2=size=352x288:rate=25 -frames:v 10 -c:v mpeg1video -g 1 -q:v 2 -f mpeg1video {out}",
     "yuv420p", 55, 50, "picture type: I", false},
    {"mpeg1_program_stream",
     "ffmpeg -y -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 25 -c:v mpeg1video -b:v 1000k -bf 2 -f mpeg {out}",
     "yuv420p", 50, 45, "MPEG1", false},
    {"mpeg2_intra_features",
     "ffmpeg -y -f lavfi -i testsrc2=size=352x288:rate=25 -frames:v 10 -c:v mpeg2video -g 1 -q:v 2 -intra_vlc 1 "
     "-alternate_scan 1 -non_linear_quant 1 -qmax 28 -dc 10 -f mpeg2video {out}",
     "yuv420p", 55, 50, "alternate scan: yes", false},
    {"mpeg2_pal_6m",
     "ffmpeg -y -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 40 -c:v mpeg2video -b:v 6M -bf 2 -g 12 -f "
     "mpeg2video {out}",
     "yuv420p", 50, 45, "MPEG2", false},
    {"mpeg2_gop300",
     "ffmpeg -y -f lavfi -i testsrc2=size=352x288:rate=25 -frames:v 300 -c:v mpeg2video -b:v 2M -bf 2 -g 300 -f "
     "mpeg2video {out}",
     "yuv420p", 50, 45, "MPEG2", false},
    {"mpeg2_interlaced",
     "ffmpeg -y -f lavfi -i testsrc2=size=720x576:rate=50,tinterlace=interleave_top -frames:v 20 -c:v mpeg2video -b:v "
     "8M -flags +ilme+ildct -top 1 -alternate_scan 1 -non_linear_quant 1 -qmax 28 -bf 2 -g 12 -f mpeg2video {out}",
     "yuv420p", 50, 45, "progseq: no", false, "fieldDct"},
    // Frame pictures with field motion and field DCT and three B pictures between references, at three
    // heights: skipped macroblocks of B pictures after field-predicted ones.
    {"mpeg2_interlaced_b3_400",
     "ffmpeg -y -f lavfi -i testsrc=size=704x400:rate=25 -frames:v 60 -c:v mpeg2video -flags +ilme+ildct -bf 3 -f "
     "mpeg2video {out}",
     "yuv420p", 50, 45, "progseq: no", false, "fieldMotion"},
    {"mpeg2_interlaced_b3_416",
     "ffmpeg -y -f lavfi -i testsrc=size=704x416:rate=25 -frames:v 60 -c:v mpeg2video -flags +ilme+ildct -bf 3 -f "
     "mpeg2video {out}",
     "yuv420p", 50, 45, "progseq: no", false, "fieldMotion"},
    {"mpeg2_interlaced_b3_576",
     "ffmpeg -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 60 -c:v mpeg2video -flags +ilme+ildct -bf 3 -f "
     "mpeg2video {out}",
     "yuv420p", 50, 45, "progseq: no", false, "fieldMotion"},
    {"mpeg2_422",
     "ffmpeg -y -f lavfi -i testsrc2=size=352x288:rate=25 -frames:v 25 -pix_fmt yuv422p -c:v mpeg2video -b:v 6M -bf 2 "
     "-g 12 -f mpeg2video {out}",
     "yuv422p", 50, 45, "chroma format: 4:2:2", false},
    {"mpeg2_1080",
     "ffmpeg -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 8 -c:v mpeg2video -b:v 20M -bf 2 -g 12 -f "
     "mpeg2video {out}",
     "yuv420p", 50, 45, "1920 x 1088", false},
    {"mpeg2_odd_size",
     "ffmpeg -y -f lavfi -i testsrc2=size=100x75:rate=25 -frames:v 20 -c:v mpeg2video -b:v 500k -bf 2 -g 12 -f "
     "mpeg2video {out}",
     "yuv420p", 50, 45, "112 x 80", false},
    {"mpeg1_odd_size",
     "ffmpeg -y -f lavfi -i testsrc2=size=98x66:rate=25 -frames:v 20 -c:v mpeg1video -b:v 500k -bf 2 -g 12 -f "
     "mpeg1video {out}",
     "yuv420p", 50, 45, "112 x 80", false},
    {"mpeg2enc_dual_prime",
     "ffmpeg -v error -f lavfi -i testsrc2=size=352x288:rate=50,tinterlace=interleave_top -frames:v 20 -f yuv4mpegpipe "
     "- | mpeg2enc -v 0 -f 3 -I 1 -R 0 --dualprime-mpeg2 -b 4000 -o {out}",
     "yuv420p", 50, 45, "MPEG2", true, "dualPrime"},
    {"mpeg2enc_custom_matrices",
     "ffmpeg -v error -f lavfi -i testsrc2=size=352x288:rate=25 -frames:v 20 -f yuv4mpegpipe - | mpeg2enc -v 0 -f 3 -K "
     "kvcd -b 3000 -o {out}",
     "yuv420p", 50, 45, "MPEG2", true},
    {"mpeg2enc_repeat_first_field",
     "ffmpeg -v error -f lavfi -i testsrc2=size=352x240:rate=24000/1001 -frames:v 20 -f yuv4mpegpipe - | mpeg2enc -v 0 "
     "-f 3 -p -F 4 -b 3000 -o {out}",
     "yuv420p", 50, 45, "MPEG2", true},
};

// Replaces every occurrence of the key. The search starts again from the front after each
// replacement, so the value must not contain the key or the loop would not end.
std::string Fill(std::string s, const std::string& key, const std::string& value) {
  for (size_t p; (p = s.find(key)) != std::string::npos;) s.replace(p, key.size(), value);
  return s;
}

// Opens a second decoder on the same bytes, because the text is wanted as it stands after one
// picture, while the main decode has already run to the end. A stream that cannot be opened gives
// an empty string, which contains none of the expected texts.
std::string FirstPictureInfo(const std::vector<uint8_t>& bytes) {
  MemoryMedium medium{bytes.data(), bytes.size()};
  VideoMedium m;
  if (OpenVideoMedium(ReadMemoryMedium, &medium, &m) != 0) return {};
  DecodePicture(m.decoder);
  char text[1024];
  FormatInfo(m.decoder, text, sizeof text);
  CloseVideoMedium(&m);
  return text;
}

class VideoReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(VideoReference, MatchesFfmpeg) {
  const ReferenceCase& c = GetParam();
  // GTEST_SKIP returns from the test body, so without the tools no folder is made and no command
  // runs.
  if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
  if (c.needsMpeg2enc && !HaveTool("mpeg2enc")) GTEST_SKIP() << "mpeg2enc is not installed";
  TempDir dir;
  std::string stream = dir / (std::string(c.name) + ".mpg");
  std::string ref = dir / "ref.yuv";
  // The qualified name is needed: inside a test body plain Run would find the member function of
  // testing::Test first.
  ASSERT_TRUE(videotest::Run(Fill(c.make, "{out}", stream))) << c.make;
  // Passthrough keeps ffmpeg from repeating or dropping pictures to fit a constant rate, so
  // picture i of the raw file is picture i of the stream.
  ASSERT_TRUE(videotest::Run("ffmpeg -y -v error -i " + stream + " -fps_mode passthrough -f rawvideo -pix_fmt " +
                             c.pixFmt + " " + ref));
  // With count_frames ffprobe decodes the stream and counts, rather than trusting a header; the
  // csv option leaves out the section name, so the output begins with the digits.
  std::string count = RunOutput(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 " + stream);

  std::vector<uint8_t> bytes = ReadFileBytes(stream);
  std::vector<uint8_t> expected = ReadFileBytes(ref);
  DecodedVideo v = DecodeBytes(bytes);
  ASSERT_TRUE(v.opened);
  EXPECT_EQ(v.stats.errors, 0u);
  // Only the leading digits are compared: "40" followed by a line break becomes "40".
  EXPECT_EQ(std::to_string(v.frames.size()), count.substr(0, count.find_first_not_of("0123456789")));
  // The raw file has no headers, so the size of one cropped picture is the step through it: 352 x
  // 288 in 4:2:0 takes 152064 bytes. Zero has to be ruled out before the remainder below is taken.
  size_t frameBytes = v.frames.empty() ? 0 : v.frames[0].size();
  ASSERT_GT(frameBytes, 0u);
  ASSERT_EQ(expected.size() % frameBytes, 0u) << "reference size " << expected.size() << " frame " << frameBytes;
  // The shorter list bounds the loop, so neither buffer is read past its end.
  size_t n = std::min(v.frames.size(), expected.size() / frameBytes);
  // Catches a reference with too few pictures; one with too many is left to the ffprobe count
  // above.
  EXPECT_EQ(n, v.frames.size());
  // 99 is what Psnr gives for identical pictures, so any real difference lowers the worst value.
  double sum = 0, worst = 99;
  for (size_t i = 0; i < n; ++i) {
    double p = Psnr(v.frames[i].data(), expected.data() + i * frameBytes, frameBytes);
    sum += p;
    worst = std::min(worst, p);
    EXPECT_GE(p, c.minEach) << "picture " << i;
  }
  // An empty reference passes the remainder check but gives a mean of 0 here, which fails the
  // bound.
  double mean = n ? sum / double(n) : 0;
  EXPECT_GE(mean, c.minMean);
  std::printf("[ %s ] %zu pictures, mean %.2f dB, worst %.2f dB\n", c.name, n, mean, worst);
  EXPECT_GT(Counter(v.counters, c.feature), 0u) << c.feature;
  std::printf("[ %s ] macroblocks %llu skipped %llu field motion %llu dual prime %llu field DCT %llu clamped %llu\n",
              c.name, (unsigned long long)v.counters.macroblocks, (unsigned long long)v.counters.skipped,
              (unsigned long long)v.counters.fieldMotion, (unsigned long long)v.counters.dualPrime,
              (unsigned long long)v.counters.fieldDct, (unsigned long long)v.counters.clampedReads);
  if (*c.infoText) {
    EXPECT_NE(FirstPictureInfo(bytes).find(c.infoText), std::string::npos) << FirstPictureInfo(bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, VideoReference, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ReferenceCase>& info) {
                           // The case name becomes part of the test name, so it must be unique and
                           // hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
