#include "media/stream_source.h"

#include <cstring>
#include <new>

#include "base/byte_order.h"

namespace media {

uint32_t StreamSource::ReadAt(uint64_t offset, void* buffer, uint32_t count) const {
  if (!readCallback || count == 0) return 0;
  uint32_t got = 0;
  if (readCallback(static_cast<uint32_t>(offset), static_cast<uint32_t>(offset >> 32), buffer, count, &got,
                   readContext) != 0)
    return 0;
  return got > count ? count : got;
}

int32_t ReadMemoryMedium(uint32_t offsetLow, uint32_t offsetHigh, void* buffer, uint32_t count, uint32_t* bytesRead,
                         void* context) {
  auto* medium = static_cast<const MemoryMedium*>(context);
  uint64_t offset = (uint64_t(offsetHigh) << 32) | offsetLow;
  *bytesRead = 0;
  if (!medium) return 1;
  if (offset >= medium->size) return 0;
  uint64_t n = medium->size - offset;
  if (n > count) n = count;
  if (n) std::memcpy(buffer, medium->data + offset, size_t(n));
  *bytesRead = static_cast<uint32_t>(n);
  return 0;
}

void DestroyStreamSource(StreamSource* source) { delete source; }

namespace {

constexpr uint32_t kProbeSize = 2048;  // pack and system header probes
constexpr uint32_t kPsScratch = 256;   // program-stream header scratch read
constexpr uint32_t kTsPacket = 188;
constexpr uint32_t kTsSearchPackets = 5000;  // PAT / PMT search limit
constexpr uint32_t kCdxaSector = 2352;
constexpr uint32_t kCdxaSectorHeader = 24;
constexpr uint32_t kCdxaMaxSectors = 64;     // sectors probed for the first pack header
constexpr uint32_t kRiffMaxChunks = 100000;  // chunk walk limit
constexpr uint32_t kM2tsPacket = 192;        // a 4-byte time stamp before each transport packet
constexpr uint32_t kSniffOffsets = 253;      // byte offsets 0..252 are examined
// The sniffed bytes: room behind the last offset for two further packets' sync bytes.
constexpr uint32_t kSniffBytes = kSniffOffsets + 3 + 2 * kM2tsPacket;
constexpr uint32_t kId3HeaderBytes = 10;  // "ID3", version, flags, synchsafe size
constexpr uint32_t kId3MaxTags = 8;       // tags in a row that are skipped (some tools write two)

// --- Elementary streams (types 1 and 2) --------------------------------------------------------

class ElementarySource final : public StreamSource {
 public:
  using StreamSource::StreamSource;
  int32_t SelectStream(const StreamInfo& info) override {
    return (info.containerType == kContainerAudioElementary || info.containerType == kContainerVideoElementary)
               ? kMediaOk
               : kMediaFail;
  }
  uint32_t Read(uint8_t* buffer, uint32_t size) override {
    uint32_t got = ReadAt(position, buffer, size);
    position += got;
    return got;
  }
  uint32_t EnumerateStreams(StreamFoundCallback callback, void* user) override {
    uint8_t b[4];
    if (ReadAt(position, b, 4) < 4) return 0;
    uint32_t w = base::LoadBe32(b);
    StreamInfo info{};
    info.flags = kStreamHasCoding;
    if (w == 0x000001B3) {
      info.containerType = kContainerVideoElementary;
      info.coding = kCodingMpegVideo;
    } else if (w >= 0xFFF00000u) {
      info.containerType = kContainerAudioElementary;
      info.coding = kCodingMpegAudio;
    } else if ((w >> 16) == 0x0B77) {
      info.containerType = kContainerAudioElementary;
      info.coding = kCodingAc3;
    } else {
      return 0;
    }
    if (callback) callback(&info, user);
    return 1;
  }
};

// --- "AV" packets (type 6) ----------------------------------------------------------------------

class AvPacketSource final : public StreamSource {
 public:
  using StreamSource::StreamSource;
  int32_t SelectStream(const StreamInfo& info) override {
    if (info.containerType != kContainerAvPackets) return kMediaFail;
    selected = info.streamId;
    remaining = 0;
    return kMediaOk;
  }
  uint32_t EnumerateStreams(StreamFoundCallback callback, void* user) override {
    StreamInfo video{kContainerAvPackets, kStreamHasCoding | kStreamHasId, kCodingMpegVideo, 1, 0, 0, 0, 0};
    StreamInfo audio{kContainerAvPackets, kStreamHasCoding | kStreamHasId, kCodingMpegAudio, 2, 0, 0, 0, 0};
    if (callback) {
      callback(&video, user);
      callback(&audio, user);
    }
    return 2;
  }
  uint32_t Read(uint8_t* buffer, uint32_t size) override {
    uint32_t done = 0;
    while (done < size && !ended) {
      if (remaining > 0) {
        uint32_t want = size - done < remaining ? size - done : remaining;
        uint32_t got = ReadAt(position, buffer + done, want);
        position += got;
        remaining -= got;
        done += got;
        if (got < want) ended = true;
        continue;
      }
      uint8_t h[8];
      if (ReadAt(position, h, 8) < 8 || h[0] != 'A' || h[1] != 'V') {
        ended = true;
        break;
      }
      uint32_t length = base::LoadBe16(h + 6);
      position += 8;
      if (h[2] == selected)
        remaining = length;
      else
        position += length;
    }
    return done;
  }

 private:
  uint32_t selected = 0;
  uint32_t remaining = 0;
  bool ended = false;
};

// --- RIFF (type 4) ------------------------------------------------------------------------------

class RiffSource final : public StreamSource {
 public:
  using StreamSource::StreamSource;
  int32_t Open() {
    uint8_t h[12];
    if (ReadAt(0, h, 12) < 12 || std::memcmp(h, "RIFF", 4) != 0) return kMediaFail;
    riffSize = base::LoadLe32(h + 4);
    if (std::memcmp(h + 8, "WAVE", 4) == 0)
      form = 2;
    else if (std::memcmp(h + 8, "CDXA", 4) == 0)
      form = 3;
    else if (std::memcmp(h + 8, "AVI ", 4) == 0)
      form = 1;
    else
      return kMediaFail;
    return kMediaOk;
  }
  uint32_t EnumerateStreams(StreamFoundCallback callback, void* user) override {
    StreamInfo info{kContainerRiff, kStreamHasCoding, form == 3 ? kCodingMpegVideo : kCodingWavePcm, 0, 0, 0, 0, 0};
    if (callback) callback(&info, user);
    return 1;
  }
  int32_t SelectStream(const StreamInfo& info) override { return Select(info, "data"); }
  int32_t SelectFormat(const StreamInfo& info) override { return Select(info, "fmt "); }
  uint32_t Read(uint8_t* buffer, uint32_t size) override {
    if (form != 2) return 0;
    uint32_t want = size < remaining ? size : static_cast<uint32_t>(remaining);
    uint32_t got = ReadAt(position, buffer, want);
    position += got;
    remaining -= got;
    return got;
  }

 private:
  int32_t Select(const StreamInfo& info, const char* id) {
    if (info.containerType != kContainerRiff) return kMediaFail;
    if (form == 1) return kMediaOk;
    if (form != 2) return kMediaFail;
    // Walk the chunk headers in 64-bit arithmetic; the end is the RIFF size (plus its 8-byte header).
    uint64_t end = uint64_t(riffSize) + 8;
    uint64_t offset = 12;
    for (uint32_t n = 0; n < kRiffMaxChunks && offset + 8 <= end; ++n) {
      uint8_t h[8];
      if (ReadAt(offset, h, 8) < 8) return kMediaFail;
      uint64_t chunkSize = base::LoadLe32(h + 4);
      if (std::memcmp(h, id, 4) == 0) {
        position = offset + 8;
        uint64_t avail = end - position;
        remaining = chunkSize < avail ? chunkSize : avail;  // a chunk claiming more than the file holds is cut
        return kMediaOk;
      }
      offset += 8 + chunkSize + (chunkSize & 1);
    }
    return kMediaFail;
  }

  uint32_t riffSize = 0;
  uint32_t form = 0;
  uint64_t remaining = 0;
};

// --- Program streams (type 3) -------------------------------------------------------------------

uint32_t PsCodingFor(uint32_t id) {
  if (id == 0xB8 || id == 0xB9 || id == 0xBD || id == 0xBF) return kCodingPrivate;
  if (id >= 0xC0 && id <= 0xDF) return kCodingMpegAudio;
  if (id >= 0xE0 && id <= 0xEF) return kCodingMpegVideo;
  return 0;
}

class ProgramStreamSource final : public StreamSource {
 public:
  ProgramStreamSource(MediaReadCallback cb, void* ctx, uint64_t start)
      : StreamSource(kContainerProgramStream, cb, ctx) {
    position = start;
  }
  int32_t Open() {
    uint8_t b[kProbeSize];
    if (ReadAt(position, b, kProbeSize) < kProbeSize) return kMediaFail;
    return FindPack(b, kProbeSize);
  }
  uint32_t EnumerateStreams(StreamFoundCallback callback, void* user) override {
    uint8_t b[kProbeSize];
    uint32_t got = ReadAt(position, b, kProbeSize);
    for (uint32_t i = 0; i <= 1024 && i + 6 <= got; ++i) {
      if (base::LoadBe32(b + i) != 0x000001BB) continue;
      uint32_t length = base::LoadBe16(b + i + 4);
      uint32_t count = length >= 6 ? (length - 6) / 3 : 0;
      uint32_t reported = 0;
      for (uint32_t k = 0; k < count; ++k) {
        uint32_t at = i + 12 + 3 * k;
        if (at >= got) break;  // entries beyond the probe are not read
        uint32_t id = b[at];
        uint32_t coding = PsCodingFor(id);
        if (!coding) continue;
        StreamInfo info{kContainerProgramStream, kStreamHasCoding | kStreamHasId, coding, 0x100 + id, 0, 0, 0, 0};
        if (callback) callback(&info, user);
        ++reported;
      }
      return reported;
    }
    return 0;
  }
  int32_t SelectStream(const StreamInfo& info) override {
    if (info.containerType != kContainerProgramStream) return kMediaFail;
    selectedId = info.streamId & 0xFF;
    selectedSub = info.subStreamId;
    remaining = 0;
    return kMediaOk;
  }
  uint32_t Read(uint8_t* buffer, uint32_t size) override {
    uint32_t done = 0;
    while (done < size && !ended) {
      if (remaining > 0) {
        uint32_t want = size - done < remaining ? size - done : remaining;
        uint32_t got = ReadAt(position, buffer + done, want);
        position += got;
        remaining -= got;
        done += got;
        if (got < want) ended = true;
        continue;
      }
      NextPacket();
    }
    return done;
  }

  bool mpeg2 = false;

 private:
  int32_t FindPack(const uint8_t* b, uint32_t got) {
    for (uint32_t i = 0; i + 4 <= got && i <= kProbeSize - 4; ++i) {
      if (base::LoadBe32(b + i) == 0x000001BA) {
        position += i;
        return kMediaOk;
      }
    }
    return kMediaNoData;
  }

  // Reads the next header at the position and either sets `remaining` to a payload of the selected
  // stream or moves past whatever is there. Sets `ended` at the end of the stream.
  void NextPacket() {
    uint8_t s[kPsScratch];
    uint32_t got = ReadAt(position, s, kPsScratch);
    // The last packets of a file lie within the final 255 bytes: scan what was read (>= the bytes a
    // header needs) instead of ending at a short read.
    if (got < 4) {
      ended = true;
      return;
    }
    uint32_t i = 0;
    while (true) {
      if (i + 4 > got) {
        // Everything scanned was consumed: continue with a fresh scratch read.
        position += i;
        if (got < kPsScratch) ended = true;
        return;
      }
      if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1) {
        ++i;  // resync on the next 00 00 01
        continue;
      }
      uint32_t code = s[i + 3];
      if (code == 0xB9) {
        ended = true;
        return;
      }
      if (code == 0xBA) {
        if (i + 5 > got) break;  // re-read the header at its own position
        uint32_t length = 12;
        if ((s[i + 4] & 0xC0) == 0x40) {
          mpeg2 = true;
          if (i + 14 > got) break;
          length = 14 + (s[i + 13] & 7);
        } else {
          mpeg2 = false;
        }
        i += length;
        continue;
      }
      if (code == 0xBB) {
        uint32_t length = 12;
        while (i + length < got && (s[i + length] & 0x80)) length += 3;
        if (i + length >= got && got == kPsScratch) break;  // the entries run past the scratch: re-read
        i += length;
        continue;
      }
      if (code < 0xB9) {  // a video start code or a stray prefix inside the multiplex: step over it
        i += 4;
        continue;
      }
      // A PES packet.
      if (i + 6 > got) break;
      uint64_t packetEnd = position + i + 6 + base::LoadBe16(s + i + 4);
      if (code != selectedId) {
        position = packetEnd;
        return;
      }
      if (!ParsePes(s, got, i, code, packetEnd)) break;
      return;
    }
    // A header runs past the scratch bytes: re-read it at its file position.
    if (i == 0) {
      // Cannot happen for a full scratch read (every header fits in 256 bytes); a short read here is
      // the end of the file with a truncated header.
      ended = true;
      return;
    }
    position += i;
  }

  // Parses the PES header of a packet of the selected stream at s[i]; sets position and remaining to
  // its payload (or skips it). False when the header runs past the scratch bytes.
  bool ParsePes(const uint8_t* s, uint32_t got, uint32_t i, uint32_t code, uint64_t packetEnd) {
    uint64_t base = position;
    uint32_t p = i + 6;
    if (mpeg2) {
      if (code == 0xBC || code == 0xBE || code == 0xBF || code == 0xF0 || code == 0xF1 || code == 0xFF) {
        position = packetEnd;
        return true;
      }
      if (p + 3 > got) return false;
      p += 3 + s[p + 2];
    } else if (code != 0xBF) {
      while (p < got && s[p] == 0xFF) ++p;  // stuffing
      if (p >= got) return false;
      if ((s[p] & 0xC0) == 0x40) p += 2;
      if (p >= got) return false;
      if ((s[p] & 0xF0) == 0x20)
        p += 5;
      else if ((s[p] & 0xF0) == 0x30)
        p += 10;
      else
        p += 1;
    }
    uint64_t payload = base + p;
    if (payload > packetEnd) {  // header longer than the packet: skip the packet
      position = packetEnd;
      return true;
    }
    if (code == 0xBD) {
      if (p >= got) return false;
      uint32_t sub = s[p];
      if (sub != selectedSub) {
        position = packetEnd;
        return true;
      }
      payload += SubstreamHeaderLength(sub);
      if (payload > packetEnd) {
        position = packetEnd;
        return true;
      }
    }
    position = payload;
    remaining = static_cast<uint32_t>(packetEnd - payload);
    if (remaining == 0) position = packetEnd;
    return true;
  }

  uint32_t selectedId = 0;
  uint32_t selectedSub = 0;
  uint32_t remaining = 0;
  bool ended = false;
};

// --- Transport streams (type 5) -----------------------------------------------------------------

class TransportStreamSource final : public StreamSource {
 public:
  using StreamSource::StreamSource;
  uint32_t EnumerateStreams(StreamFoundCallback callback, void* user) override {
    uint8_t pkt[kTsPacket];
    uint32_t pmtPid = 0;
    {
      uint32_t start = 0;
      if (!FindSection(0, 0x00, pkt, &start)) return 0;
      // PAT: program entries follow the 8-byte section header; take the first with a non-zero number.
      uint32_t sectionLength = ((pkt[start + 1] & 0x0F) << 8) | pkt[start + 2];
      uint32_t end = start + 3 + sectionLength;
      if (end > kTsPacket) end = kTsPacket;
      if (end < 4) return 0;
      end -= 4;  // CRC
      bool found = false;
      for (uint32_t p = start + 8; p + 4 <= end; p += 4) {
        uint32_t program = base::LoadBe16(pkt + p);
        if (program == 0) continue;  // network PID
        pmtPid = base::LoadBe16(pkt + p + 2) & 0x1FFF;
        found = true;
        break;
      }
      if (!found) return 0;
    }
    uint32_t start = 0;
    if (!FindSection(pmtPid, 0x02, pkt, &start)) return 0;
    uint32_t sectionLength = ((pkt[start + 1] & 0x0F) << 8) | pkt[start + 2];
    uint32_t end = start + 3 + sectionLength;
    if (end > kTsPacket) end = kTsPacket;  // sections spanning packets are read as far as this packet goes
    if (start + 12 > end) return 0;
    uint32_t programInfo = base::LoadBe16(pkt + start + 10) & 0x0FFF;
    uint32_t p = start + 12 + programInfo;
    uint32_t counted = 0;
    while (p + 5 <= end && end - p > 4) {
      uint32_t type = pkt[p];
      uint32_t pid = base::LoadBe16(pkt + p + 1) & 0x1FFF;
      uint32_t esInfo = base::LoadBe16(pkt + p + 3) & 0x0FFF;
      ++counted;
      uint32_t coding = 0;
      if (type == 1 || type == 2) coding = kCodingMpegVideo;
      if (type == 3 || type == 4) coding = kCodingMpegAudio;
      if (coding) {
        StreamInfo info{kContainerTransportStream, 0x1B, coding, pid, 0, pmtPid, type, 0};
        if (callback) callback(&info, user);
      }
      p += 5 + esInfo;
    }
    return counted;
  }
  int32_t SelectStream(const StreamInfo& info) override {
    if (info.containerType != kContainerTransportStream) return kMediaFail;
    selectedPid = info.streamId & 0x1FFF;
    remaining = 0;
    return kMediaOk;
  }
  uint32_t Read(uint8_t* buffer, uint32_t size) override {
    uint32_t done = 0;
    while (done < size && !ended) {
      if (remaining == 0 && !NextPayload()) break;
      uint32_t want = size - done < remaining ? size - done : remaining;
      std::memcpy(buffer + done, packet + payloadOffset, want);
      payloadOffset += want;
      remaining -= want;
      done += want;
      if (remaining == 0) position += kTsPacket;  // a used-up packet is passed over
    }
    return done;
  }

 private:
  // Reads the next packet of the selected PID with payload left; false at the end.
  bool NextPayload() {
    for (;;) {
      uint32_t got = ReadAt(position, packet, kTsPacket);
      if (got < kTsPacket) {
        ended = true;
        return false;
      }
      if (packet[0] != 0x47) {
        ++position;  // resync byte by byte
        continue;
      }
      uint32_t pid = base::LoadBe16(packet + 1) & 0x1FFF;
      bool error = packet[1] & 0x80;
      bool unitStart = packet[1] & 0x40;
      uint32_t adaptation = (packet[3] >> 4) & 3;
      if (error || pid != selectedPid || !(adaptation & 1)) {
        position += kTsPacket;
        continue;
      }
      uint32_t p = 4;
      if (adaptation & 2) p += 1 + packet[4];
      if (unitStart && p + 9 <= kTsPacket && packet[p] == 0 && packet[p + 1] == 0 && packet[p + 2] == 1) {
        uint32_t id = packet[p + 3];
        if (id == 0xBC || id == 0xBE || id == 0xBF || id == 0xF0 || id == 0xF1 || id == 0xFF)
          p = kTsPacket;
        else
          p += 9 + packet[p + 8];
      }
      if (p >= kTsPacket) {  // adaptation field or header fills the packet: nothing to deliver
        position += kTsPacket;
        continue;
      }
      payloadOffset = p;
      remaining = kTsPacket - p;
      return true;
    }
  }

  // Finds a packet of `pid` with the payload unit start flag whose section has the table id; the
  // section starts at *start within pkt.
  bool FindSection(uint32_t pid, uint32_t tableId, uint8_t* pkt, uint32_t* start) {
    uint64_t offset = 0;
    for (uint32_t n = 0; n < kTsSearchPackets;) {
      uint32_t got = ReadAt(offset, pkt, kTsPacket);
      if (got < kTsPacket) return false;
      if (pkt[0] != 0x47) {
        ++offset;
        continue;
      }
      ++n;
      offset += kTsPacket;
      if ((base::LoadBe16(pkt + 1) & 0x1FFF) != pid || !(pkt[1] & 0x40) || !(pkt[3] & 0x10)) continue;
      uint32_t p = 4;
      if (pkt[3] & 0x20) p += 1 + pkt[4];
      if (p >= kTsPacket) continue;
      p += 1 + pkt[p];  // pointer field
      if (p + 3 > kTsPacket || pkt[p] != tableId) continue;
      *start = p;
      return true;
    }
    return false;
  }

  uint8_t packet[kTsPacket] = {};
  uint32_t selectedPid = 0;
  uint32_t payloadOffset = 0;
  uint32_t remaining = 0;
  bool ended = false;
};

}  // namespace

uint32_t SubstreamHeaderLength(uint32_t id) {
  if (id >= 0x20 && id <= 0x3F) return 1;
  if (id >= 0x80 && id <= 0x8F) return 4;
  if (id >= 0xA0 && id <= 0xAF) return 7;
  return 0;
}

uint64_t FindCdxaProgramStream(MediaReadCallback callback, void* context) {
  auto readAt = [&](uint64_t offset, void* buffer, uint32_t count) -> uint32_t {
    uint32_t got = 0;
    if (callback(uint32_t(offset), uint32_t(offset >> 32), buffer, count, &got, context) != 0) return 0;
    return got > count ? count : got;
  };
  uint8_t h[20];
  if (readAt(0, h, 20) < 20) return 0;
  if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "CDXA", 4) != 0 || std::memcmp(h + 12, "fmt ", 4) != 0)
    return 0;
  uint64_t dataHeader = 20 + uint64_t(base::LoadLe32(h + 16));
  uint8_t d[8];
  if (readAt(dataHeader, d, 8) < 8 || std::memcmp(d, "data", 4) != 0) return 0;
  uint64_t sector = dataHeader + 8;
  for (uint32_t n = 0; n < kCdxaMaxSectors; ++n, sector += kCdxaSector) {
    uint8_t s[kCdxaSectorHeader + 4];
    if (readAt(sector, s, sizeof s) < sizeof s) return 0;
    if (base::LoadBe32(s + kCdxaSectorHeader) == 0x000001BA) return sector + kCdxaSectorHeader;
  }
  return 0;
}

uint64_t Id3v2TagLength(const uint8_t* b, uint64_t n) {
  if (!b || n < kId3HeaderBytes || std::memcmp(b, "ID3", 3) != 0 || b[3] == 0xFF || b[4] == 0xFF) return 0;
  uint64_t size = 0;
  for (int i = 6; i < 10; ++i) {
    if (b[i] & 0x80) return 0;  // not synchsafe: not a tag
    size = (size << 7) | b[i];
  }
  const bool footer = b[3] >= 4 && (b[5] & 0x10);
  return kId3HeaderBytes + size + (footer ? kId3HeaderBytes : 0);
}

uint64_t SkipId3v2Tags(MediaReadCallback callback, void* context) {
  if (!callback) return 0;
  uint64_t offset = 0;
  for (uint32_t n = 0; n < kId3MaxTags; ++n) {
    uint8_t h[kId3HeaderBytes];
    uint32_t got = 0;
    if (callback(uint32_t(offset), uint32_t(offset >> 32), h, kId3HeaderBytes, &got, context) != 0) break;
    uint64_t length = Id3v2TagLength(h, got);
    if (!length) break;
    offset += length;
  }
  return offset;
}

namespace {

// A transport stream shows its sync byte at the offset and one and two packets later.
bool HasTsSyncRun(const uint8_t* b, uint32_t got, uint32_t i, uint32_t packet) {
  return i + 2 * packet < got && b[i] == 0x47 && b[i + packet] == 0x47 && b[i + 2 * packet] == 0x47;
}

// The sniffing rules over the first bytes after the ID3v2 tags: the type of the first offset that
// matches; a transport stream of 192-byte packets matches too, and is refused (type 0, *m2ts set).
uint32_t SniffBytes(const uint8_t* b, uint32_t got, bool* m2ts) {
  *m2ts = false;
  for (uint32_t i = 0; i < kSniffOffsets; ++i) {
    uint32_t w = base::LoadBe32(b + i);
    if (w == 0x52494646u) return kContainerRiff;
    if (w == 0x000001BA) return kContainerProgramStream;
    if (w == 0x000001B3) return kContainerVideoElementary;
    if (w >= 0xFFF00000u) return kContainerAudioElementary;
    if ((w >> 16) == 0x0B77) return kContainerAudioElementary;
    if ((w >> 16) == 0x4156) return kContainerAvPackets;
    if (HasTsSyncRun(b, got, i, kTsPacket)) return kContainerTransportStream;
    if (HasTsSyncRun(b, got, i, kM2tsPacket)) {
      *m2ts = true;
      return kContainerNone;
    }
  }
  return kContainerNone;
}

// Reads the bytes the sniffing looks at (zero-filled behind the end of the medium) and sniffs them;
// false when the read fails.
bool SniffMedium(MediaReadCallback callback, void* context, uint32_t* type, bool* m2ts) {
  uint8_t b[kSniffBytes] = {};
  uint32_t got = 0;
  const uint64_t start = SkipId3v2Tags(callback, context);
  if (callback(uint32_t(start), uint32_t(start >> 32), b, kSniffBytes, &got, context) != 0) return false;
  *type = SniffBytes(b, got < kSniffBytes ? got : kSniffBytes, m2ts);
  return true;
}

}  // namespace

int32_t SniffContainerType(MediaReadCallback callback, void* context, uint32_t* type) {
  if (!callback || !type) return kMediaFail;
  *type = kContainerNone;
  bool m2ts = false;
  return SniffMedium(callback, context, type, &m2ts) ? kMediaOk : kMediaFail;
}

bool HasM2tsPackets(MediaReadCallback callback, void* context) {
  uint32_t type = 0;
  bool m2ts = false;
  return callback && SniffMedium(callback, context, &type, &m2ts) && m2ts;
}

int32_t OpenStreamSource(MediaReadCallback callback, void* context, uint32_t type, StreamSource** out) {
  if (!out) return kMediaFail;
  *out = nullptr;
  if (!callback) return kMediaFail;
  StreamSource* source = nullptr;
  int32_t result = kMediaOk;
  switch (type) {
    case kContainerAudioElementary:
    case kContainerVideoElementary:
      source = new (std::nothrow) ElementarySource(type, callback, context);
      if (source && type == kContainerAudioElementary) source->position = SkipId3v2Tags(callback, context);
      break;
    case kContainerProgramStream: {
      auto* ps = new (std::nothrow) ProgramStreamSource(callback, context, 0);
      if (ps && (result = ps->Open()) != kMediaOk) {
        delete ps;
        return result;
      }
      source = ps;
      break;
    }
    case kContainerRiff: {
      uint64_t pack = FindCdxaProgramStream(callback, context);
      if (pack) {
        auto* ps = new (std::nothrow) ProgramStreamSource(callback, context, pack);
        if (ps && (result = ps->Open()) != kMediaOk) {
          delete ps;
          return result;
        }
        source = ps;
      } else {
        auto* riff = new (std::nothrow) RiffSource(type, callback, context);
        if (riff && riff->Open() != kMediaOk) {
          delete riff;
          return kMediaFail;
        }
        source = riff;
      }
      break;
    }
    case kContainerTransportStream: source = new (std::nothrow) TransportStreamSource(type, callback, context); break;
    case kContainerAvPackets: source = new (std::nothrow) AvPacketSource(type, callback, context); break;
    default: return kMediaFail;
  }
  if (!source) return kMediaFail;
  *out = source;
  return kMediaOk;
}

}  // namespace media
