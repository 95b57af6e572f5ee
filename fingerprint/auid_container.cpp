#include "fingerprint/auid_container.h"

#include <cstring>
#include <iostream>

#include "base/byte_reader.h"
#include "fingerprint/byte_io.h"
#include "fingerprint/number_text.h"
#include "fingerprint/rsa_object.h"

namespace fingerprint {

namespace {

// ID3v2 tag header and footer, ID3v2.4.0 section 3.1 and 3.4.
constexpr size_t kId3HeaderSize = 10;
constexpr uint8_t kId3FooterFlag = 0x10;
// Stream versions from which the older container uses VLQ lengths and 64-bit TUIDs.
constexpr int32_t kFirstVlqVersion = 3;
// A first word of the chunk at or above this value is the chunk length of the oldest layout.
constexpr int32_t kOldestLayoutMinimum = 64;

uint32_t Syncsafe(const uint8_t* p) {
  return (uint32_t(p[0] & 0x7F) << 21) | (uint32_t(p[1] & 0x7F) << 14) | (uint32_t(p[2] & 0x7F) << 7) |
         uint32_t(p[3] & 0x7F);
}

void PutU32(CRsaObject& signer, uint32_t value) {
  uint8_t bytes[4];
  uint8_t* p = bytes;
  PutU32BE(p, value);
  signer.verifyUpdate(bytes, 4);
}

}  // namespace

CAuidContainer::CAuidContainer(int32_t type, const char* versionText, CRsaObject* signer) : type(type), signer(signer) {
  if (versionText) vers = versionText;
}

int CAuidContainer::setTuid(uint64_t value) {
  if (value == 0) {
    std::cerr << "ERROR invalid TUID: use values > 0" << std::endl;
    return -1;
  }
  tuid = value;
  return 1;
}

double CAuidContainer::versNumber(char letter) const {
  size_t at = vers.find(letter);
  if (at == std::string::npos) return 0.0;
  double value = 0.0;
  ParseLeadingDouble(vers.data() + at + 1, vers.data() + vers.size(), value);
  return value;
}

bool CAuidContainer::checkIndex(int32_t index) const {
  if (index >= 0 && index < getFeatCount()) return true;
  std::cerr << "ERROR container subscript out of range (size=" << std::to_string(getFeatCount()) << ")" << std::endl;
  return false;
}

int64_t CAuidContainer::getFeatId(int32_t index) const {
  return checkIndex(index) ? int64_t(entries[size_t(index)].id) : -1;
}

int64_t CAuidContainer::getFeatLength(int32_t index) const {
  return checkIndex(index) ? int64_t(entries[size_t(index)].length) : -1;
}

const uint8_t* CAuidContainer::getFeatData(int32_t index) const {
  return checkIndex(index) ? entries[size_t(index)].data.data() : nullptr;
}

uint64_t CAuidContainer::getStreamSize() const {
  uint64_t size = 4 + getVLQSize(vers.size()) + vers.size();
  if (!info.empty()) size += 4 + getVLQSize(info.size()) + info.size();
  if (tuid != 0) size += 12;
  if (fpar) size += 16;
  for (const FeatEntry& entry : entries) size += 8 + uint64_t(entry.length) + getVLQSize(uint64_t(entry.length) + 4);
  return size;
}

template <class T>
void CAuidContainer::joinFeat(HeapMatrix<T>& out) const {
  out.clear();
  if (entries.empty()) return;
  out.readBuffer(entries[0].data.data(), entries[0].data.size());
  for (size_t i = 1; i < entries.size(); ++i) {
    HeapMatrix<T> part;
    part.readBuffer(entries[i].data.data(), entries[i].data.size());
    out.appendRows(part);
  }
}

void CAuidContainer::getFeatMatrix(HeapMatrix<float>& out) const { joinFeat(out); }
void CAuidContainer::getFeatMatrix(HeapMatrix<uint8_t>& out) const { joinFeat(out); }

int CAuidContainer::readId3(std::istream& in, const uint8_t tag[4], uint64_t& tagLength) {
  uint8_t header[kId3HeaderSize];
  std::memcpy(header, tag, 4);
  if (!ReadStreamExact(in, header + 4, kId3HeaderSize - 4)) return kAuidFormatError;
  uint64_t body = Syncsafe(header + 6) + ((header[5] & kId3FooterFlag) ? kId3HeaderSize : 0);
  std::vector<uint8_t> rest;
  if (!ReadStreamBytes(in, body, rest)) return kAuidFormatError;
  id3Tag.assign(header, header + kId3HeaderSize);
  id3Tag.insert(id3Tag.end(), rest.begin(), rest.end());
  tagLength = kId3HeaderSize + body;
  return 0;
}

int CAuidContainer::readAuid(std::istream& in) {
  uint8_t word[4];
  if (!ReadStreamExact(in, word, 4)) return kAuidFormatError;
  int32_t w = int32_t(base::LoadBe32(word));
  if (w >= kOldestLayoutMinimum) {
    streamVersion = 2;
    chunkLength = uint32_t(w);
  } else if (w <= 4) {
    streamVersion = w;
    chunkLength = readVLQ(in);
    if (in.fail()) return kAuidFormatError;
  } else {
    std::cerr << "ERROR stream version not compatible" << std::endl;
    return 0;
  }
  if (parseSubChunk(in, chunkLength, false) < 1) {
    std::cerr << "ERROR bad stream or sub chunk format)" << std::endl;
    return kAuidFormatError;
  }
  return 1;
}

// The walk over the sub-chunks of one chunk: the stream, the chunk length, the bytes counted so far
// and the form of the stream version: 32-bit lengths with a pad byte after odd payloads and 32-bit
// TUIDs up to version 2, VLQ lengths and 64-bit TUIDs from version 3.
struct SubChunkWalk {
  std::istream& in;
  uint64_t length;
  bool vlqForm;
  uint64_t counted = 0;

  // true when `n` more bytes fit in what is left of the chunk.
  bool Fits(uint64_t n) const { return counted <= length && n <= length - counted; }

  // A sub-chunk length, whose payload must fit in what is left of the chunk.
  bool ReadLength(uint64_t& value) {
    if (vlqForm) {
      value = readVLQ(in);
      if (in.fail()) return false;
      counted += getVLQSize(value);
    } else {
      uint8_t bytes[4];
      if (!ReadStreamExact(in, bytes, 4)) return false;
      value = base::LoadBe32(bytes);
      counted += 4;
    }
    return Fits(value);
  }

  // The pad byte after an odd payload of the 32-bit form.
  bool SkipPad(uint64_t payload) {
    if (vlqForm || payload % 2 == 0) return true;
    ++counted;
    return SkipStreamBytes(in, 1);
  }

  // A payload behind its length, and its pad byte.
  bool ReadPayload(std::vector<uint8_t>& bytes) {
    uint64_t n = 0;
    if (!ReadLength(n) || !ReadStreamBytes(in, n, bytes) || !SkipPad(n)) return false;
    counted += n;
    return true;
  }

  // `n` bytes of the chunk that are not kept.
  bool SkipBytes(uint64_t n) {
    if (!Fits(n) || !SkipStreamBytes(in, n)) return false;
    counted += n;
    return true;
  }
};

namespace {

bool IsTag(const uint8_t tag[4], const char* name) { return std::memcmp(tag, name, 4) == 0; }

// META inside the chunk: a VLQ length and the block, skipped.
bool SkipMeta(SubChunkWalk& walk) {
  uint64_t n = readVLQ(walk.in);
  if (walk.in.fail()) return false;
  walk.counted += getVLQSize(n);
  return walk.SkipBytes(n);
}

// An ID3v2 tag: the rest of its header (revision, flags, syncsafe size) and its body, skipped.
bool SkipId3(SubChunkWalk& walk) {
  uint8_t header[kId3HeaderSize - 4];
  if (!ReadStreamExact(walk.in, header, sizeof header)) return false;
  walk.counted += sizeof header;
  return walk.SkipBytes(Syncsafe(header + 2));
}

}  // namespace

// VERS: the version text; a later one must begin the first.
bool CAuidContainer::readVers(SubChunkWalk& walk) {
  std::vector<uint8_t> text;
  if (!walk.ReadPayload(text)) return false;
  std::string value(text.begin(), text.end());
  if (vers.empty()) {
    vers = value;
  } else if (vers.size() < value.size() || vers.compare(0, value.size(), value) != 0) {
    std::cerr << "Error: stream version mismatch" << std::endl;
    return false;
  }
  return true;
}

// INFO: free text; the first one is kept.
bool CAuidContainer::readInfo(SubChunkWalk& walk) {
  std::vector<uint8_t> text;
  if (!walk.ReadPayload(text)) return false;
  if (info.empty()) info.assign(text.begin(), text.end());
  return true;
}

// TUID: 64-bit in the VLQ form, else a signed 32-bit word widened; a later one must match the first.
bool CAuidContainer::readTuid(SubChunkWalk& walk) {
  uint64_t value;
  if (walk.vlqForm) {
    value = readUInt64BE(walk.in);
    walk.counted += 8;
  } else {
    value = uint64_t(int64_t(int32_t(readUInt32BE(walk.in))));
    walk.counted += 4;
  }
  if (walk.in.fail()) return false;
  if (tuid == 0) {
    setTuid(value);
  } else if (value != tuid) {
    std::cerr << "Error: tuid mismatch" << std::endl;
    return false;
  }
  return true;
}

// FPAR: the low and high frequency (singles) and the count (32-bit); a second one throws -1.
bool CAuidContainer::readFpar(SubChunkWalk& walk) {
  FeatPara read;
  read.lowFrequency = readFloatBE(walk.in);
  read.highFrequency = readFloatBE(walk.in);
  read.count = int32_t(readUInt32BE(walk.in));
  if (walk.in.fail()) return false;
  walk.counted += 12;
  if (fpar) {
    std::cerr << "FeatPara member already instantiated" << std::endl;
    throw int(-1);
  }
  fpar = std::make_unique<FeatPara>(read);
  return true;
}

// FEAT: a length, a 4-byte data id (not kept) and the feature data, which becomes the next entry.
bool CAuidContainer::readFeat(SubChunkWalk& walk) {
  uint64_t n = 0;
  uint8_t dataId[4];
  std::vector<uint8_t> data;
  if (!walk.ReadLength(n) || n < 4 || !ReadStreamExact(walk.in, dataId, 4) || !ReadStreamBytes(walk.in, n - 4, data) ||
      !walk.SkipPad(n)) {
    return false;
  }
  walk.counted += n;
  entries.emplace_back(uint32_t(entries.size() + 1), std::move(data));
  return true;
}

int CAuidContainer::parseSubChunk(std::istream& in, uint32_t length, bool readAll) {
  SubChunkWalk walk{in, length, streamVersion >= kFirstVlqVersion};
  while (walk.counted < length) {
    uint8_t tag[4];
    if (!ReadStreamExact(in, tag, 4)) return -1;
    walk.counted += 4;
    bool read;
    if (IsTag(tag, "VERS")) {
      read = readVers(walk);
    } else if (IsTag(tag, "INFO")) {
      read = readInfo(walk);
    } else if (IsTag(tag, "TUID")) {
      read = readTuid(walk);
    } else if (IsTag(tag, "FPAR")) {
      read = readFpar(walk);
    } else if (IsTag(tag, "FEAT")) {
      // Without readAll the walk ends after the first FEAT, or before a META block or an ID3 tag.
      if (!readFeat(walk)) return -1;
      if (!readAll) break;
      read = true;
    } else if (IsTag(tag, "META")) {
      if (!readAll) break;
      read = SkipMeta(walk);
    } else if (std::memcmp(tag, "ID3", 3) == 0) {
      if (!readAll) break;
      read = SkipId3(walk);
    } else {
      std::cerr << "ERROR no sub chunk found!" << std::endl;
      return -1;
    }
    if (!read) return -1;
  }
  if (!fpar) fpar = std::make_unique<FeatPara>();
  return 1;
}

int CAuidContainer::checkDigest() {
  if (!haveVerifyKey) {
    const uint8_t* bytes = nullptr;
    int length = signer->getVerifyKey(&bytes);
    if (bytes && length > 0) verifyKey.assign(bytes, bytes + length);
    haveVerifyKey = true;
  }
  int32_t index = findIndex("dsig");
  if (index < 0 || signer->canCheckDigest() == 0) return 0;
  const SMetaFrame& frame = getFrame(index);
  base::ByteReader cursor(frame.getValue(), frame.getValueLength());
  cursor.Skip(1);
  uint32_t keyLength = readVLQ(cursor);
  const uint8_t* keyBytes = cursor.Take(keyLength);
  uint32_t signatureLength = readVLQ(cursor);
  const uint8_t* signatureBytes = cursor.Take(signatureLength);
  if (frame.getValueLength() < 4 || cursor.Failed()) {
    std::cerr << "Error: bad md5 Signature" << std::endl;
    return kAuidBadDigest;
  }
  if (keyLength != verifyKey.size() || (keyLength && std::memcmp(keyBytes, verifyKey.data(), keyLength) != 0)) {
    std::cerr << "Error: wrong public key - it's not the correspondent of" << std::endl
              << "the used encryption key. Cannot verify signature!" << std::endl;
    return kAuidStatusKeyMismatch;
  }
  signer->verifyInit();
  uint8_t tuidBytes[8];
  uint8_t* p = tuidBytes;
  writeUInt64BE(p, tuid);
  signer->verifyUpdate(tuidBytes, 8);
  if (!info.empty()) signer->verifyUpdate(reinterpret_cast<const uint8_t*>(info.data()), uint32_t(info.size()));
  if (!vers.empty()) signer->verifyUpdate(reinterpret_cast<const uint8_t*>(vers.data()), uint32_t(vers.size()));
  // Without FPAR or FEAT entry (a META block without its AUID chunk) their parts are left out.
  if (fpar) {
    PutU32(*signer, base::FloatBits(fpar->lowFrequency));
    PutU32(*signer, base::FloatBits(fpar->highFrequency));
    PutU32(*signer, uint32_t(fpar->count));
  }
  signer->verifyUpdate(verifyKey.data(), uint32_t(verifyKey.size()));
  if (!entries.empty()) signer->verifyUpdate(entries[0].data.data(), entries[0].length);
  if (signer->verifyFinal(signatureBytes, signatureLength) != 0) {
    std::cerr << "Error: signature failed security verification" << std::endl;
    return kAuidSignatureFailed;
  }
  return 0;
}

int CAuidContainer::parseStream(std::istream& in) {
  int status = 0;
  int64_t count = -1;
  while (true) {
    if (streamVersion == 4 && count >= int64_t(int32_t(chunkLength))) break;
    uint8_t tag[4];
    if (!ReadStreamExact(in, tag, 4)) {
      // A version-4 chunk whose stream ends before its stated length was cut short.
      if ((status & kAuidStatusChunk) && streamVersion == 4) return kAuidFormatError;
      break;
    }
    if (std::memcmp(tag, "ID3", 3) == 0) {
      uint64_t tagLength = 0;
      if (readId3(in, tag, tagLength) < 0) return kAuidFormatError;
      status |= kAuidStatusId3;
      count += int64_t(tagLength);
    } else if (std::memcmp(tag, "AUID", 4) == 0) {
      if (status & kAuidStatusChunk) {
        in.seekg(-4, std::ios::cur);
        if (in.fail()) {
          std::cerr << "stream mismatch!" << std::endl;
          return kAuidFormatError;
        }
        break;
      }
      int result = readAuid(in);
      if (result <= 0) return result;
      status |= kAuidStatusChunk;
      uint64_t size = getStreamSize();
      count += int64_t(size + getVLQSize(size) + 8);
    } else if (std::memcmp(tag, "META", 4) == 0) {
      uint32_t length = readVLQ(in);
      if (in.fail()) return kAuidFormatError;
      uint64_t consumed = readBlock(in, length);
      if (length > 0 && consumed == 0) return kAuidFormatError;
      if (signer) {
        int digest = checkDigest();
        if (digest < 0) return digest;
        status |= digest;
      }
      status |= kAuidStatusMeta;
      count += int64_t(4 + uint64_t(length) + consumed);
    } else {
      break;
    }
  }
  return status;
}

}  // namespace fingerprint
