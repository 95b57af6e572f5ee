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

CAuidContainer::CAuidContainer(int32_t type, const char* versionText, CRsaObject* signer)
    : type(type), signer(signer) {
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

int CAuidContainer::parseSubChunk(std::istream& in, uint32_t length, bool readAll) {
  const bool vlqLengths = streamVersion >= kFirstVlqVersion;
  uint64_t counted = 0;
  // Reads a sub-chunk length and checks that its payload fits in what is left of the chunk.
  auto readLength = [&](uint64_t& value) {
    if (vlqLengths) {
      value = readVLQ(in);
      if (in.fail()) return false;
      counted += getVLQSize(value);
    } else {
      uint8_t bytes[4];
      if (!ReadStreamExact(in, bytes, 4)) return false;
      value = base::LoadBe32(bytes);
      counted += 4;
    }
    return counted <= length && value <= length - counted;
  };
  auto skipPad = [&](uint64_t payload) {
    if (vlqLengths || payload % 2 == 0) return true;
    ++counted;
    return SkipStreamBytes(in, 1);
  };
  while (counted < length) {
    uint8_t tag[4];
    if (!ReadStreamExact(in, tag, 4)) return -1;
    counted += 4;
    uint64_t n = 0;
    if (std::memcmp(tag, "VERS", 4) == 0 || std::memcmp(tag, "INFO", 4) == 0) {
      std::vector<uint8_t> text;
      if (!readLength(n) || !ReadStreamBytes(in, n, text) || !skipPad(n)) return -1;
      counted += n;
      std::string value(text.begin(), text.end());
      if (tag[0] == 'V') {
        if (vers.empty()) {
          vers = value;
        } else if (vers.size() < value.size() || vers.compare(0, value.size(), value) != 0) {
          std::cerr << "Error: stream version mismatch" << std::endl;
          return -1;
        }
      } else if (info.empty()) {
        info = value;
      }
    } else if (std::memcmp(tag, "TUID", 4) == 0) {
      uint64_t value;
      if (vlqLengths) {
        value = readUInt64BE(in);
        counted += 8;
      } else {
        value = uint64_t(int64_t(int32_t(readUInt32BE(in))));
        counted += 4;
      }
      if (in.fail()) return -1;
      if (tuid == 0) {
        setTuid(value);
      } else if (value != tuid) {
        std::cerr << "Error: tuid mismatch" << std::endl;
        return -1;
      }
    } else if (std::memcmp(tag, "FPAR", 4) == 0) {
      FeatPara read;
      read.lowFrequency = readFloatBE(in);
      read.highFrequency = readFloatBE(in);
      read.count = int32_t(readUInt32BE(in));
      if (in.fail()) return -1;
      counted += 12;
      if (fpar) {
        std::cerr << "FeatPara member already instantiated" << std::endl;
        throw int(-1);
      }
      fpar = std::make_unique<FeatPara>(read);
    } else if (std::memcmp(tag, "FEAT", 4) == 0) {
      uint8_t dataId[4];
      std::vector<uint8_t> data;
      if (!readLength(n) || n < 4 || !ReadStreamExact(in, dataId, 4) || !ReadStreamBytes(in, n - 4, data) ||
          !skipPad(n))
        return -1;
      counted += n;
      entries.emplace_back(uint32_t(entries.size() + 1), std::move(data));
      if (!readAll) break;
    } else if (std::memcmp(tag, "META", 4) == 0) {
      if (!readAll) break;
      n = readVLQ(in);
      if (in.fail()) return -1;
      counted += getVLQSize(n);
      if (counted > length || n > length - counted || !SkipStreamBytes(in, n)) return -1;
      counted += n;
    } else if (std::memcmp(tag, "ID3", 3) == 0) {
      if (!readAll) break;
      uint8_t header[6];
      if (!ReadStreamExact(in, header, 6)) return -1;
      counted += 6;
      n = Syncsafe(header + 2);
      if (counted > length || n > length - counted || !SkipStreamBytes(in, n)) return -1;
      counted += n;
    } else {
      std::cerr << "ERROR no sub chunk found!" << std::endl;
      return -1;
    }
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
