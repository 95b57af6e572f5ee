// Stream sources: the demultiplexing layer of the media engine.
//
// A StreamSource reads one container through a MediaReadCallback and delivers the bytes of one
// selected elementary stream, and reports which streams the container holds. Containers follow
// ISO/IEC 11172-1 and 13818-1 (MPEG-1/2 program and transport streams, PES packets), RIFF (WAVE,
// AVI recognised only, CDXA as written on Video CDs) and the engine's own "AV" packet format.
// Elementary MPEG video, MPEG audio and AC-3 streams pass through unchanged (an audio stream from the
// first byte after the ID3v2 tags that tagging tools put in front of it).
//
// Supported: program streams (MPEG-1 and MPEG-2 pack and PES rules, private stream 1 sub-streams),
// transport streams (first program of the PAT, its PMT), RIFF WAVE sample data, VCD sector files,
// "AV" packets. Left out: time stamps, scrambling, AVI data, more than one program per transport
// stream.
//
// Every length read from the medium is checked against what was really read: a header that runs
// past the bytes at hand is re-read at its own file position or, when it is malformed, ends the
// stream (the source resynchronises on the next start code where the format allows it).
//
// Memory: OpenStreamSource allocates the source; the caller frees it with DestroyStreamSource.
// A source never owns the medium behind the callback.
#pragma once
#include <cstdint>

#include "base/status.h"

namespace media {

// Byte source of every media reader: reads `count` bytes at the 64-bit offset (low, high) into
// `buffer`, stores the number of bytes really read in *bytesRead. 0 on success (a short count at
// the end of the medium is a success), anything else on a failed seek or read. The engine always
// passes a valid count pointer. It may be called from several threads, never for one path from two
// threads at once.
using MediaReadCallback = int32_t (*)(uint32_t offsetLow, uint32_t offsetHigh, void* buffer, uint32_t count,
                                      uint32_t* bytesRead, void* context);

// Results of the media layer: 0, E_FAIL, and the decoders' own negative codes.
inline constexpr int32_t kMediaOk = 0;
inline constexpr int32_t kMediaFail = static_cast<int32_t>(base::kFail);
inline constexpr int32_t kMediaNoSync = -1;      // no sync word, or a refused stream feature
inline constexpr int32_t kMediaEndOfVideo = -2;  // end of the video stream
inline constexpr int32_t kMediaNoData = -3;      // no data left, or an unsupported coding / layout

// Container types (StreamInfo::containerType, SniffContainerType).
enum : uint32_t {
  kContainerNone = 0,
  kContainerAudioElementary = 1,
  kContainerVideoElementary = 2,
  kContainerProgramStream = 3,
  kContainerRiff = 4,
  kContainerTransportStream = 5,
  kContainerAvPackets = 6,
};

// StreamInfo::flags: which fields are filled.
enum : uint32_t {
  kStreamHasCoding = 0x1,
  kStreamHasId = 0x2,
  kStreamHasSubId = 0x4,
  kStreamHasPmtPid = 0x8,
  kStreamHasStreamType = 0x10,
};

// StreamInfo::coding.
enum : uint32_t {
  kCodingMpegVideo = 1,
  kCodingOtherVideo = 2,
  kCodingPcm = 3,
  kCodingWavePcm = 4,
  kCodingAc3 = 5,
  kCodingMpegAudio = 6,
  kCodingReserved = 7,
  kCodingPrivate = 8,
};

// The description of one stream (eight 32-bit words), handed to the enumeration callback and given
// back to SelectStream. A zero container type means "no stream". Callers compare and copy whole
// records.
struct StreamInfo {
  uint32_t containerType;
  uint32_t flags;
  uint32_t coding;
  uint32_t streamId;     // program stream: 0x100 + stream id byte; "AV": 1 or 2; TS: elementary PID
  uint32_t subStreamId;  // first payload byte of private stream 1
  uint32_t pmtPid;       // transport streams
  uint32_t streamType;   // transport streams: the PMT stream_type
  uint32_t reserved;
};
static_assert(sizeof(StreamInfo) == 32);

inline bool operator==(const StreamInfo& a, const StreamInfo& b) {
  return a.containerType == b.containerType && a.flags == b.flags && a.coding == b.coding && a.streamId == b.streamId &&
         a.subStreamId == b.subStreamId && a.pmtPid == b.pmtPid && a.streamType == b.streamType &&
         a.reserved == b.reserved;
}

// Enumeration callback: (stream info, user). Called once per reported stream.
using StreamFoundCallback = void (*)(const StreamInfo* info, void* user);

// One opened source. Container type, read position (the byte offset of the next read in the
// medium), the byte source, and the operations. A source is used by one thread at a time.
class StreamSource {
 public:
  StreamSource(uint32_t type, MediaReadCallback callback, void* context)
      : containerType(type), readCallback(callback), readContext(context) {}
  virtual ~StreamSource() = default;
  StreamSource(const StreamSource&) = delete;
  StreamSource& operator=(const StreamSource&) = delete;

  // Selects the stream whose bytes Read delivers. 0 or E_FAIL.
  virtual int32_t SelectStream(const StreamInfo& info) = 0;
  // RIFF only: selects the format chunk. Elsewhere E_FAIL.
  virtual int32_t SelectFormat(const StreamInfo& info) { return kMediaFail; }
  // Delivers up to `size` bytes of the selected stream; the number delivered (0 at the end or on
  // any failure).
  virtual uint32_t Read(uint8_t* buffer, uint32_t size) = 0;
  // Reports the streams of the container through the callback; returns the number counted.
  virtual uint32_t EnumerateStreams(StreamFoundCallback callback, void* user) = 0;
  // The read position as two 32-bit words. 0.
  int32_t GetPosition(uint32_t* high, uint32_t* low) const {
    if (high) *high = static_cast<uint32_t>(position >> 32);
    if (low) *low = static_cast<uint32_t>(position);
    return kMediaOk;
  }

  uint32_t containerType;
  uint64_t position = 0;
  MediaReadCallback readCallback;
  void* readContext;

 protected:
  // Reads at an absolute offset through the callback: bytes read, 0 on failure.
  uint32_t ReadAt(uint64_t offset, void* buffer, uint32_t count) const;
};

// Opens a source of the given container type. 0, E_FAIL, or -3 (a program stream without a pack
// header in its first 2048 bytes). Type 4 (RIFF) opens a program-stream source when the file is a
// VCD "CDXA" file with a pack header in its sectors.
int32_t OpenStreamSource(MediaReadCallback callback, void* context, uint32_t containerType, StreamSource** out);
// Frees a source; null is accepted.
void DestroyStreamSource(StreamSource* source);

// Finds the first pack header in the sectors of a RIFF "CDXA" file: the offset of byte 24 of the first
// 2352-byte sector whose bytes 24-27 are 0x000001BA, or 0.
uint64_t FindCdxaProgramStream(MediaReadCallback callback, void* context);

// Sniffs the container type from the first 256 bytes after any ID3v2 tags (first matching byte offset
// 0..252 decides; a transport stream needs its sync byte 0x47 there and one and two packets later).
// Transport streams of 192-byte packets (M2TS: a time stamp before each packet) are refused: type 0.
// 0 (type 0 when nothing matched) or E_FAIL when the read fails.
int32_t SniffContainerType(MediaReadCallback callback, void* context, uint32_t* type);
// True when the sniffing refuses the medium as a transport stream of 192-byte packets.
bool HasM2tsPackets(MediaReadCallback callback, void* context);

// The length of the ID3v2 tag (ID3v2.2 to 2.4: header, synchsafe size, footer) that starts at
// bytes[0], or 0 when the n bytes do not start with one.
uint64_t Id3v2TagLength(const uint8_t* bytes, uint64_t n);
// The offset of the first byte after the ID3v2 tags at the start of a medium (0 when there is none).
uint64_t SkipId3v2Tags(MediaReadCallback callback, void* context);

// Length of the header that precedes the payload of a private stream 1 sub-stream: 1 for 0x20-0x3F
// (subpictures), 4 for 0x80-0x8F (AC-3), 7 for 0xA0-0xAF (LPCM), 0 otherwise.
uint32_t SubstreamHeaderLength(uint32_t subStreamId);

// A MediaReadCallback over a block of memory; context is a MemoryMedium.
struct MemoryMedium {
  const uint8_t* data;
  uint64_t size;
};
int32_t ReadMemoryMedium(uint32_t offsetLow, uint32_t offsetHigh, void* buffer, uint32_t count, uint32_t* bytesRead,
                         void* context);

}  // namespace media
