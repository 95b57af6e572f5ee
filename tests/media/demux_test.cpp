// Stream sources against ffmpeg: the elementary stream we extract equals `ffmpeg -c copy` of the same
// stream byte for byte, for every read size. Plus synthetic cases of the container rules.
#include <gtest/gtest.h>

#include <cstring>

#include "media/bitreader.h"
#include "media/stream_source.h"
#include "tests/media/media_test_util.h"
#include "tests/support/files.h"

using namespace base;
using namespace media;
using namespace tests;

using namespace mediatest;

namespace {

// Holds a file image and the view of it that ReadMemoryMedium gets as its context. mem points into
// the buffer of bytes, so it must be set again after a change that resizes bytes, and the Medium
// has to outlive each source opened on it.
struct Medium {
  std::vector<uint8_t> bytes;
  MemoryMedium mem{};
  explicit Medium(std::vector<uint8_t> b) : bytes(std::move(b)) { mem = {bytes.data(), bytes.size()}; }
};

// A failed open is recorded but does not stop the test: the caller gets whatever was left in s,
// which starts as null. On success the caller must pass the result to DestroyStreamSource.
StreamSource* Open(Medium& m, uint32_t type) {
  StreamSource* s = nullptr;
  EXPECT_EQ(OpenStreamSource(ReadMemoryMedium, &m.mem, type, &s), 0);
  return s;
}

// Size 1 makes headers and payloads fall apart at each possible place, 188 is one transport
// packet, and 65536 asks for many packets in one call.
const uint32_t kReadSizes[] = {1, 7, 188, 1000, 4096, 65536};

// Opens a new source for each size, so each round starts at the first byte of the stream. An empty
// reference is refused first, since a source that delivers nothing would otherwise match it. A
// failed ASSERT leaves only this helper; the calling test goes on.
void ExpectSameForEveryReadSize(Medium& m, uint32_t type, const StreamInfo& info, const std::vector<uint8_t>& want) {
  ASSERT_FALSE(want.empty());
  for (uint32_t size : kReadSizes) {
    StreamSource* s = Open(m, type);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->SelectStream(info), 0);
    auto got = ReadAll(s, size);
    EXPECT_EQ(got.size(), want.size()) << "read size " << size;
    EXPECT_TRUE(got == want) << "read size " << size;
    DestroyStreamSource(s);
  }
}

// The number of streams a source of the type counts (0 when it cannot be opened).
uint32_t CountStreams(Medium& m, uint32_t type) {
  // Open already records a failed expectation, so a source that cannot be opened fails the test as
  // well as counting 0.
  StreamSource* s = Open(m, type);
  if (!s) return 0;
  Found found;
  uint32_t n = s->EnumerateStreams(Found::Callback, &found);
  DestroyStreamSource(s);
  return n;
}

// The result is preset to 99, so a sniff that reports success without storing a type does not pass
// for a real answer.
uint32_t Sniff(Medium& m) {
  uint32_t t = 99;
  EXPECT_EQ(SniffContainerType(ReadMemoryMedium, &m.mem, &t), 0);
  return t;
}

// -y overwrites files left by an earlier run, where ffmpeg would otherwise ask or give up, and
// -nostdin keeps it from waiting for terminal input.
bool Ffmpeg(const std::string& args) { return RunCommand("ffmpeg -y -nostdin -loglevel error " + args); }

// Input 0 is the picture and input 1 the tone. -t follows both inputs, so it limits the output
// file named after it, to 3 seconds or 75 frames. The trailing space lets each test append its
// codec options directly.
const char* kSources =
    "-f lavfi -i testsrc=size=176x144:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 3 ";

// A skip raised in SetUp keeps the test body from running, so without ffmpeg these tests count as
// skipped, not failed.
class Reference : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  }
};

TEST_F(Reference, Mpeg1ProgramStream) {
  std::string f = Tmp("ps1.mpg");
  ASSERT_TRUE(Ffmpeg(std::string(kSources) + "-c:v mpeg1video -c:a mp2 -b:a 128k -f mpeg " + f));
  // The reference is cut from the muxed file itself, not encoded a second time, so both sides take
  // apart the same packets and have to agree to the byte.
  ASSERT_TRUE(Ffmpeg("-i " + f + " -map 0:v -c copy -f mpeg1video " + Tmp("ps1.m1v")));
  ASSERT_TRUE(Ffmpeg("-i " + f + " -map 0:a -c copy -f mp2 " + Tmp("ps1.mp2")));
  Medium m(ReadFileBytes(f));
  EXPECT_EQ(Sniff(m), kContainerProgramStream);
  StreamSource* s = Open(m, kContainerProgramStream);
  ASSERT_NE(s, nullptr);
  Found found;
  EXPECT_EQ(s->EnumerateStreams(Found::Callback, &found), 2u);
  ASSERT_EQ(found.streams.size(), 2u);
  DestroyStreamSource(s);
  // 0x1E0 is the end of the start code 00 00 01 E0, which opens the packets of the first video
  // stream; 0x1C0 below does the same for the first MPEG audio stream.
  ExpectSameForEveryReadSize(m, 3, {3, 3, kCodingMpegVideo, 0x1E0, 0, 0, 0, 0}, ReadFileBytes(Tmp("ps1.m1v")));
  ExpectSameForEveryReadSize(m, 3, {3, 3, kCodingMpegAudio, 0x1C0, 0, 0, 0, 0}, ReadFileBytes(Tmp("ps1.mp2")));
}

TEST_F(Reference, DvdProgramStreamWithAc3) {
  std::string f = Tmp("dvd.vob");
  ASSERT_TRUE(Ffmpeg(std::string(kSources) + "-c:v mpeg2video -c:a ac3 -b:a 192k -f dvd " + f));
  ASSERT_TRUE(Ffmpeg("-i " + f + " -map 0:v -c copy -f mpeg2video " + Tmp("dvd.m2v")));
  ASSERT_TRUE(Ffmpeg("-i " + f + " -map 0:a -c copy -f ac3 " + Tmp("dvd.ac3")));
  Medium m(ReadFileBytes(f));
  EXPECT_EQ(Sniff(m), kContainerProgramStream);
  ExpectSameForEveryReadSize(m, 3, {3, 3, kCodingMpegVideo, 0x1E0, 0, 0, 0, 0}, ReadFileBytes(Tmp("dvd.m2v")));
  // AC-3 has no start code of its own: it shares private stream 0x1BD, and 0x80 picks the
  // substream. The few bytes in front of the AC-3 data in each packet must be dropped, or the
  // result differs from ffmpeg's.
  ExpectSameForEveryReadSize(m, 3, {3, 7, kCodingAc3, 0x1BD, 0x80, 0, 0, 0}, ReadFileBytes(Tmp("dvd.ac3")));
}

TEST_F(Reference, VobProgramStreamWithMp2) {
  std::string f = Tmp("v.vob");
  ASSERT_TRUE(Ffmpeg(std::string(kSources) + "-c:v mpeg2video -c:a mp2 -f vob " + f));
  ASSERT_TRUE(Ffmpeg("-i " + f + " -map 0:a -c copy -f mp2 " + Tmp("v.mp2")));
  Medium m(ReadFileBytes(f));
  // Unlike AC-3, MP2 in a VOB has its own stream id, so it is selected by 0x1C0 with no substream.
  ExpectSameForEveryReadSize(m, 3, {3, 3, kCodingMpegAudio, 0x1C0, 0, 0, 0, 0}, ReadFileBytes(Tmp("v.mp2")));
}

TEST_F(Reference, TransportStream) {
  std::string f = Tmp("t.ts");
  ASSERT_TRUE(Ffmpeg(std::string(kSources) + "-c:v mpeg2video -c:a mp2 -f mpegts " + f));
  ASSERT_TRUE(Ffmpeg("-i " + f + " -map 0:v -c copy -f mpeg2video " + Tmp("t.m2v")));
  ASSERT_TRUE(Ffmpeg("-i " + f + " -map 0:a -c copy -f mp2 " + Tmp("t.mp2")));
  Medium m(ReadFileBytes(f));
  EXPECT_EQ(Sniff(m), kContainerTransportStream);
  StreamSource* s = Open(m, kContainerTransportStream);
  ASSERT_NE(s, nullptr);
  Found found;
  EXPECT_EQ(s->EnumerateStreams(Found::Callback, &found), 2u);
  DestroyStreamSource(s);
  ASSERT_EQ(found.streams.size(), 2u);
  StreamInfo video{}, audio{};
  // The conditional picks the variable that is assigned to. If both streams were reported as
  // video, audio would stay zeroed and the coding check below would catch it.
  for (auto& i : found.streams) (i.coding == kCodingMpegVideo ? video : audio) = i;
  EXPECT_EQ(video.flags, 0x1Bu);
  EXPECT_EQ(video.streamType, 2u);
  EXPECT_EQ(audio.coding, uint32_t(kCodingMpegAudio));
  // The selection uses the enumerated entries unchanged, so this also checks that what
  // EnumerateStreams reports is enough for SelectStream.
  ExpectSameForEveryReadSize(m, 5, video, ReadFileBytes(Tmp("t.m2v")));
  ExpectSameForEveryReadSize(m, 5, audio, ReadFileBytes(Tmp("t.mp2")));
}

// Wraps the 2324-byte packs of a VCD program stream into 2352-byte Mode 2 Form 2 sectors of a RIFF
// "CDXA" file, as a CD reader delivers a Video CD's MPEG track.
std::vector<uint8_t> MakeCdxa(const std::vector<uint8_t>& ps) {
  // The fmt chunk has 16 bytes of filler, which puts "data" at 36, its size field at 40 and the
  // first sector at 44. Both size fields stay zero until the total length is known.
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'C', 'D', 'X', 'A', 'f', 'm', 't', ' ', 16, 0, 0, 0};
  out.insert(out.end(), 16, 0x11);
  const char* data = "data";
  out.insert(out.end(), data, data + 4);
  size_t sizeAt = out.size();
  out.insert(out.end(), 4, 0);
  size_t start = out.size();
  for (size_t off = 0; off < ps.size(); off += 2324) {
    // Twelve sync bytes, four bytes of address and mode, then the four-byte subheader twice. The
    // same header goes before each sector, so the address does not advance.
    uint8_t header[24] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00,
                          0x00, 0x02, 0x00, 0x02, 0x01, 0x01, 0x62, 0x0F, 0x01, 0x01, 0x62, 0x0F};
    out.insert(out.end(), header, header + 24);
    size_t n = std::min<size_t>(2324, ps.size() - off);
    out.insert(out.end(), ps.begin() + off, ps.begin() + off + n);
    // A short last pack is filled up here, so each sector is 24 + 2324 + 4 = 2352 bytes and the
    // next one starts where a reader expects it.
    out.insert(out.end(), 2324 - n + 4, 0);  // padding and EDC
  }
  // RIFF sizes are little-endian, and memcpy writes them in host order, so this relies on a
  // little-endian machine.
  uint32_t dataSize = uint32_t(out.size() - start);
  std::memcpy(&out[sizeAt], &dataSize, 4);
  // The RIFF size leaves out the tag and the size field itself, hence the 8.
  uint32_t riffSize = uint32_t(out.size() - 8);
  std::memcpy(&out[4], &riffSize, 4);
  return out;
}

TEST_F(Reference, VideoCdAndItsSectorFile) {
  std::string f = Tmp("vcd.mpg");
  ASSERT_TRUE(Ffmpeg(std::string(kSources) + "-target pal-vcd " + f));
  ASSERT_TRUE(Ffmpeg("-i " + f + " -map 0:v -c copy -f mpeg1video " + Tmp("vcd.m1v")));
  ASSERT_TRUE(Ffmpeg("-i " + f + " -map 0:a -c copy -f mp2 " + Tmp("vcd.mp2")));
  auto video = ReadFileBytes(Tmp("vcd.m1v"));
  auto audio = ReadFileBytes(Tmp("vcd.mp2"));
  Medium plain(ReadFileBytes(f));
  ExpectSameForEveryReadSize(plain, 3, {3, 3, kCodingMpegVideo, 0x1E0, 0, 0, 0, 0}, video);
  Medium cdxa(MakeCdxa(plain.bytes));
  EXPECT_EQ(Sniff(cdxa), kContainerRiff);
  // 44 bytes of RIFF headers, then 24 bytes of sector header: the result is the offset of the
  // first pack, not of the first sector.
  EXPECT_EQ(FindCdxaProgramStream(ReadMemoryMedium, &cdxa.mem), 44u + 24u);
  StreamSource* s = Open(cdxa, kContainerRiff);
  ASSERT_NE(s, nullptr);
  // Opening as RIFF gives a program stream source. That is why the selections below begin with 3
  // although the file is opened with type 4.
  EXPECT_EQ(s->containerType, uint32_t(kContainerProgramStream));
  DestroyStreamSource(s);
  ExpectSameForEveryReadSize(cdxa, 4, {3, 3, kCodingMpegVideo, 0x1E0, 0, 0, 0, 0}, video);
  ExpectSameForEveryReadSize(cdxa, 4, {3, 3, kCodingMpegAudio, 0x1C0, 0, 0, 0, 0}, audio);
}

TEST_F(Reference, WaveWithOddChunkBeforeData) {
  std::string f = Tmp("w.wav");
  ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=frequency=1000:sample_rate=22050 -t 1 -ac 2 -c:a pcm_s16le " + f));
  ASSERT_TRUE(Ffmpeg("-i " + f + " -f s16le -c:a copy " + Tmp("w.raw")));
  auto wav = ReadFileBytes(f);
  // Insert an odd-sized LIST chunk (5 bytes + pad) right after "fmt ".
  ASSERT_EQ(std::memcmp(&wav[12], "fmt ", 4), 0);
  uint32_t fmtSize = wav[16] | (wav[17] << 8);
  // 12 bytes of RIFF header and 8 of chunk header come before the fmt body; with a body of 16
  // bytes the insertion point is 36.
  size_t at = 20 + fmtSize;
  // The size field says 5, for "INFO" and 'x'; the final zero is padding that the size does not
  // count. A parser that ignored the padding would look for "data" one byte too early.
  std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 5, 0, 0, 0, 'I', 'N', 'F', 'O', 'x', 0};
  wav.insert(wav.begin() + at, list.begin(), list.end());
  uint32_t riff = uint32_t(wav.size() - 8);
  std::memcpy(&wav[4], &riff, 4);
  Medium m(wav);
  EXPECT_EQ(Sniff(m), kContainerRiff);
  ExpectSameForEveryReadSize(m, 4, {4, 1, kCodingWavePcm, 0, 0, 0, 0, 0}, ReadFileBytes(Tmp("w.raw")));
}

// --- Synthetic cases -------------------------------------------------------------------------------

std::vector<uint8_t> Pes(uint8_t id, std::vector<uint8_t> payload, bool mpeg2) {
  // Builds one packet with a minimal header and no time stamps. The length is filled in last,
  // because it counts what follows the first six bytes: four payload bytes with the MPEG-1 header
  // give 13 bytes in all and a length of 7. The field has 16 bits, so payloads must stay small.
  std::vector<uint8_t> p = {0, 0, 1, id, 0, 0};
  if (mpeg2) {
    p.insert(p.end(), {0x80, 0x00, 0x00});
  } else {
    p.insert(p.end(), {0xFF, 0xFF, 0x0F});  // two stuffing bytes, then "no time stamps"
  }
  p.insert(p.end(), payload.begin(), payload.end());
  uint32_t len = uint32_t(p.size() - 6);
  p[4] = uint8_t(len >> 8);
  p[5] = uint8_t(len);
  return p;
}

// The top bits of the byte after the start code tell the versions apart: 0x21 marks an MPEG-1 pack
// of 12 bytes, while the 0x44 used further down marks an MPEG-2 pack of 14.
std::vector<uint8_t> Mpeg1Pack() { return {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0, 1}; }

TEST(ProgramStream, LastPacketInTheFinalBytesIsDelivered) {
  std::vector<uint8_t> f = Mpeg1Pack();
  f.resize(2100, 0);  // zero padding: resynchronised over
  auto a = Pes(0xC0, {1, 2, 3, 4}, false);
  auto b = Pes(0xE0, {9, 9}, false);
  auto c = Pes(0xC0, {5, 6, 7}, false);
  // No end code or padding follows c, so its last byte is the last byte of the file, and a source
  // that insisted on more data behind a packet would lose 5, 6, 7. The video packet b in between
  // must leave no trace.
  for (auto* v : {&a, &b, &c}) f.insert(f.end(), v->begin(), v->end());
  Medium m(f);
  StreamSource* s = Open(m, 3);
  ASSERT_NE(s, nullptr);
  s->SelectStream({3, 3, 6, 0x1C0, 0, 0, 0, 0});
  EXPECT_EQ(ReadAll(s, 100), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7}));
  DestroyStreamSource(s);
}

TEST(ProgramStream, PrivateStreamSubstreams) {
  std::vector<uint8_t> f = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0, 0, 3, 0xF8};  // MPEG-2 pack
  f.resize(2048, 0);
  // The payload begins with the substream id and three more header bytes, so only A1 and A2 are
  // stream data. Packet b differs in the id alone and must be dropped.
  auto a = Pes(0xBD, {0x80, 1, 0, 1, 0xA1, 0xA2}, true);
  auto b = Pes(0xBD, {0x81, 1, 0, 1, 0xB1, 0xB2}, true);
  auto c = Pes(0xBD, {0x80, 1, 0, 1, 0xA3}, true);
  for (auto* v : {&a, &b, &c}) f.insert(f.end(), v->begin(), v->end());
  // The end code is followed by 300 junk bytes, none of which may reach the reader.
  f.insert(f.end(), {0, 0, 1, 0xB9});
  f.resize(f.size() + 300, 0x55);
  Medium m(f);
  StreamSource* s = Open(m, 3);
  ASSERT_NE(s, nullptr);
  s->SelectStream({3, 7, 5, 0x1BD, 0x80, 0, 0, 0});
  EXPECT_EQ(ReadAll(s, 3), (std::vector<uint8_t>{0xA1, 0xA2, 0xA3}));
  DestroyStreamSource(s);
}

// Two different failures: 4096 bytes without a pack header give kMediaNoData, while a file of only
// 100 bytes gives kMediaFail. In the first case the output pointer must stay null.
TEST(ProgramStream, NoPackHeaderIsRefused) {
  Medium m(std::vector<uint8_t>(4096, 0x11));
  StreamSource* s = nullptr;
  EXPECT_EQ(OpenStreamSource(ReadMemoryMedium, &m.mem, 3, &s), kMediaNoData);
  EXPECT_EQ(s, nullptr);
  Medium small(std::vector<uint8_t>(100, 0));
  EXPECT_EQ(OpenStreamSource(ReadMemoryMedium, &small.mem, 3, &s), kMediaFail);
}

TEST(AvPackets, OtherStreamSkippedByLength) {
  // Each header has eight bytes, the last of which holds the payload length here. The video
  // payload 0, 0, 1 has to be stepped over by that length; searching it for a header could lead
  // the source astray.
  std::vector<uint8_t> f = {'A', 'V', 1, 0, 0, 0, 0, 3, 0, 0,  1,  // video, 3 bytes (looks like a start code)
                            'A', 'V', 2, 0, 0, 0, 0, 2, 7, 8,      // audio
                            'A', 'V', 2, 0, 0, 0, 0, 1, 9, 'x'};   // audio, then junk ends the stream
  Medium m(f);
  EXPECT_EQ(Sniff(m), kContainerAvPackets);
  StreamSource* s = Open(m, 6);
  Found found;
  EXPECT_EQ(s->EnumerateStreams(Found::Callback, &found), 2u);
  s->SelectStream(found.streams[1]);
  EXPECT_EQ(ReadAll(s, 1), (std::vector<uint8_t>{7, 8, 9}));
  DestroyStreamSource(s);
}

std::vector<uint8_t> TsPacket(uint32_t pid, bool start, std::vector<uint8_t> payload, uint32_t adaptation = 0) {
  // adaptation is the size of the whole field with its length byte, so 4 stores a length of 3. The
  // control byte is 0x30 for field plus payload and 0x10 for payload alone. The pid must fit in 13
  // bits, or it would spill into the flags.
  std::vector<uint8_t> p = {0x47, uint8_t((start ? 0x40 : 0) | (pid >> 8)), uint8_t(pid),
                            uint8_t(adaptation ? 0x30 : 0x10)};
  if (adaptation) {
    p.push_back(uint8_t(adaptation - 1));
    p.insert(p.end(), adaptation - 1, 0xFF);
  }
  p.insert(p.end(), payload.begin(), payload.end());
  EXPECT_LE(p.size(), 188u);
  // The filler after a short payload is payload too as far as a reader can tell: TsPacket(pid,
  // false, {42}) delivers 42 and then 183 bytes of 0xEE.
  p.resize(188, 0xEE);
  return p;
}

TEST(TransportStream, PacketBoundariesDeliverEveryPayloadOnce) {
  std::vector<uint8_t> f;
  std::vector<uint8_t> want;
  for (int n = 0; n < 4; ++n) {
    // Each packet carries 184 - 4 = 180 bytes after a 4-byte adaptation field.
    std::vector<uint8_t> payload(180);
    // The factor 31 gives each packet its own contents, starting at 0, 31, 62 and 93, so a packet
    // that is repeated, lost or swapped shows up.
    for (int i = 0; i < 180; ++i) payload[i] = uint8_t(n * 31 + i);
    auto p = TsPacket(0x44, false, payload, 4);
    f.insert(f.end(), p.begin(), p.end());
    want.insert(want.end(), payload.begin(), payload.end());
    auto other = TsPacket(0x45, false, {1, 2, 3});
    f.insert(f.end(), other.begin(), other.end());
  }
  Medium m(f);
  // 180 ends each read exactly on a payload, 360 on every second one, and 179 moves the boundary
  // by one byte with each read.
  for (uint32_t size : {180u, 360u, 1u, 179u}) {
    StreamSource* s = Open(m, 5);
    // The file holds no program tables, so the stream is chosen by its pid 0x44 without
    // enumerating first.
    s->SelectStream({5, 0x1B, 1, 0x44, 0, 0, 2, 0});
    EXPECT_EQ(ReadAll(s, size), want) << size;
    DestroyStreamSource(s);
  }
}

TEST(TransportStream, OverlongAdaptationFieldIsSkipped) {
  auto p = TsPacket(0x44, false, {}, 0);
  p[3] = 0x30;
  // After the four header bytes and the length byte only 183 bytes remain, so 250 would run into
  // the next packet. The packet must deliver nothing, and the reader must still find q at 188.
  p[4] = 250;  // claims more than the packet holds
  auto q = TsPacket(0x44, false, {42});
  p.insert(p.end(), q.begin(), q.end());
  Medium m(p);
  StreamSource* s = Open(m, 5);
  s->SelectStream({5, 0x1B, 1, 0x44, 0, 0, 2, 0});
  auto got = ReadAll(s, 1000);
  ASSERT_EQ(got.size(), 184u);
  EXPECT_EQ(got[0], 42);
  DestroyStreamSource(s);
}

TEST(Sniff, FirstMatchingOffsetDecides) {
  struct Case {
    std::vector<uint8_t> head;
    uint32_t type;
  } cases[] = {
      {{0x47, 0, 0, 1, 0xBA}, kContainerProgramStream},  // a lone 0x47 is no transport stream
      {{1, 0, 0, 1, 0xBA}, kContainerProgramStream},
      {{0, 0, 0, 1, 0xB3}, kContainerVideoElementary},
      {{0xFF, 0xFB, 0x90}, kContainerAudioElementary},
      {{0x0B, 0x77}, kContainerAudioElementary},
      {{'R', 'I', 'F', 'F'}, kContainerRiff},
      {{'A', 'V', 1}, kContainerAvPackets},
      {{}, kContainerNone},
  };
  for (auto& c : cases) {
    // The signature goes to offset 3, so looking at the start of the file alone would find
    // nothing. The empty case leaves only the filler and must give no type.
    std::vector<uint8_t> f(256, 0x10);
    std::copy(c.head.begin(), c.head.end(), f.begin() + 3);
    Medium m(f);
    EXPECT_EQ(Sniff(m), c.type);
  }
  // A transport stream shows its sync byte in three packets in a row.
  for (uint32_t syncs : {2u, 3u}) {
    std::vector<uint8_t> f(700, 0x10);
    // The sync bytes land at 3, 191 and, with three of them, 379, all well inside the 700 bytes.
    for (uint32_t k = 0; k < syncs; ++k) f[3 + 188 * k] = 0x47;
    Medium m(f);
    EXPECT_EQ(Sniff(m), syncs == 3 ? kContainerTransportStream : kContainerNone) << syncs;
  }
  Medium late(std::vector<uint8_t>(300, 0x10));
  late.bytes[253] = 0x47;  // offset 253 is not examined
  late.mem = {late.bytes.data(), late.bytes.size()};
  EXPECT_EQ(Sniff(late), kContainerNone);
}

// ID3v2 tags come before the sniffing: a tag's text is no container signature.
TEST_F(Reference, TaggedAndLowRateMp3AreNoTransportStreams) {
  if (!HaveTool("lame")) GTEST_SKIP() << "lame is not installed";
  std::string wav = Tmp("s.wav");
  ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=frequency=500:sample_rate=44100 -t 1 " + wav));
  // The artist's first letter G is 0x47, the transport sync byte, so the tag text itself could
  // mislead the sniffing.
  ASSERT_TRUE(Ffmpeg("-i " + wav + " -metadata artist=Gabriel -c:a libmp3lame " + Tmp("g.mp3")));
  Medium tagged(ReadFileBytes(Tmp("g.mp3")));
  // A bare tag header has 10 bytes; more than that proves ffmpeg really wrote tag contents for the
  // sniff to skip.
  ASSERT_GT(Id3v2TagLength(tagged.bytes.data(), tagged.bytes.size()), 10u);
  EXPECT_EQ(Sniff(tagged), kContainerAudioElementary);
  EXPECT_EQ(CountStreams(tagged, kContainerAudioElementary), 1u);
  // lame's 11.025 kHz mono stream holds a 0x47 in its first frame.
  ASSERT_TRUE(RunCommand("lame -S --resample 11.025 " + wav + " " + Tmp("low.mp3")));
  Medium low(ReadFileBytes(Tmp("low.mp3")));
  EXPECT_NE(Sniff(low), kContainerTransportStream);
}

// Transport packets of 192 bytes (a time stamp before each) are refused, not half read.
TEST_F(Reference, M2tsIsRefused) {
  ASSERT_TRUE(
      Ffmpeg(std::string(kSources) + "-c:v mpeg2video -c:a mp2 -f mpegts -mpegts_m2ts_mode 1 " + Tmp("a.m2ts")));
  Medium m(ReadFileBytes(Tmp("a.m2ts")));
  EXPECT_EQ(Sniff(m), kContainerNone);
  EXPECT_TRUE(HasM2tsPackets(ReadMemoryMedium, &m.mem));
  // The counterpart with plain 188-byte packets shows that HasM2tsPackets does not answer true for
  // each transport stream.
  ASSERT_TRUE(Ffmpeg(std::string(kSources) + "-c:v mpeg2video -c:a mp2 -f mpegts " + Tmp("a.ts")));
  Medium ts(ReadFileBytes(Tmp("a.ts")));
  EXPECT_FALSE(HasM2tsPackets(ReadMemoryMedium, &ts.mem));
}

// Tag sizes use seven bits per byte: 1, 0x7F is 1 * 128 + 127 = 255, plus 10 for the header. A
// size byte with its top bit set makes the tag invalid, which gives length 0.
TEST(Id3v2, TagLengths) {
  struct Case {
    std::vector<uint8_t> head;
    uint64_t length;
  } cases[] = {
      {{'I', 'D', '3', 3, 0, 0, 0, 0, 1, 0x7F}, 10 + 255},
      {{'I', 'D', '3', 4, 0, 0x10, 0x7F, 0x7F, 0x7F, 0x7F}, 10 + 0x0FFFFFFF + 10},  // with footer
      {{'I', 'D', '3', 3, 0, 0, 0, 0, 0x80, 0}, 0},                                 // not synchsafe
      {{'I', 'D', '3', 0xFF, 0, 0, 0, 0, 0, 0}, 0},
      {{'I', 'D', '3', 3, 0, 0, 0, 0, 0}, 0},  // short
      {{'T', 'A', 'G', 3, 0, 0, 0, 0, 0, 0}, 0},
  };
  for (auto& c : cases) EXPECT_EQ(Id3v2TagLength(c.head.data(), c.head.size()), c.length);
  // Two tags in a row, then an AC-3 sync word; a tag claiming more than the file holds ends it.
  std::vector<uint8_t> f = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 2, 0x47, 0x47,
                            'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0, 0x0B, 0x77};
  Medium m(f);
  // The first tag takes 10 + 2 bytes and the second 10, so the sync word sits at 22. The two 0x47
  // bytes lie inside the first tag and must not be examined.
  EXPECT_EQ(SkipId3v2Tags(ReadMemoryMedium, &m.mem), 22u);
  EXPECT_EQ(Sniff(m), kContainerAudioElementary);
  // The first tag now claims 127 bytes in a file of 24. m keeps its own copy of the old bytes, so
  // a new Medium is needed.
  f[9] = 0x7F;
  Medium big(f);
  EXPECT_EQ(Sniff(big), kContainerNone);
}

TEST(Riff, OnlyKnownFormsOpen) {
  std::vector<uint8_t> f = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'R', 'M', 'I', 'D'};
  Medium m(f);
  StreamSource* s = nullptr;
  EXPECT_EQ(OpenStreamSource(ReadMemoryMedium, &m.mem, 4, &s), kMediaFail);
  // A data chunk claiming 4 GB delivers only what is there.
  std::vector<uint8_t> w = {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E',
                            'd', 'a', 't', 'a', 0xF0, 0xFF, 0xFF, 0xFF, 1,   2,   3};
  Medium mw(w);
  ASSERT_EQ(OpenStreamSource(ReadMemoryMedium, &mw.mem, 4, &s), 0);
  // The data chunk alone is enough to select and read the stream; only SelectFormat needs the
  // missing format chunk.
  ASSERT_EQ(s->SelectStream({4, 1, 4, 0, 0, 0, 0, 0}), 0);
  EXPECT_EQ(ReadAll(s, 2), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_NE(s->SelectFormat({4, 1, 4, 0, 0, 0, 0, 0}), 0);  // no "fmt " chunk
  DestroyStreamSource(s);
}

}  // namespace
