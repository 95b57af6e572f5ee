// The older fingerprint container: an "AUID" chunk of versions 0 to 4 (or of the oldest layout, whose
// first word is the chunk length) with typed sub-chunks (VERS, INFO, TUID, FPAR, FEAT), a META block,
// ID3v2 tags around them (ID3v2.4.0 tag header: "ID3", version, flags, 28-bit syncsafe size, an
// optional 10-byte footer) and an optional digest signature frame "dsig". Only read.
//
// Sub-chunk lengths are 32-bit big-endian with a pad byte after odd payloads for stream versions up
// to 2, VLQs for versions 3 and 4. Every length is checked against the chunk and read in steps, so
// that a stored length never allocates more than the stream holds; FEAT payloads must hold their
// 4-byte data id. Results and problems go to the status and to standard error as the format's
// messages say; a second FPAR throws the int -1. FEAT entries own their data and are move-only.
#pragma once
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "fingerprint/heap_matrix.h"
#include "fingerprint/meta_frame.h"

namespace fingerprint {

class CRsaObject;
struct SubChunkWalk;

struct FeatPara {
  float lowFrequency = 250.0f;
  float highFrequency = 4000.0f;
  int32_t count = 32;
};

struct FeatEntry {
  FeatEntry(uint32_t id, std::vector<uint8_t> data) : id(id), length(uint32_t(data.size())), data(std::move(data)) {}
  FeatEntry(FeatEntry&&) noexcept = default;
  FeatEntry& operator=(FeatEntry&&) noexcept = default;
  FeatEntry(const FeatEntry&) = delete;
  FeatEntry& operator=(const FeatEntry&) = delete;

  uint32_t id;
  uint32_t length;
  std::vector<uint8_t> data;
};

// Status bits of parseStream.
inline constexpr int kAuidStatusChunk = 1;
inline constexpr int kAuidStatusMeta = 2;
inline constexpr int kAuidStatusId3 = 4;
inline constexpr int kAuidStatusKeyMismatch = 8;
// Failures of parseStream.
inline constexpr int kAuidFormatError = -1;
inline constexpr int kAuidSignatureFailed = -2;
inline constexpr int kAuidBadDigest = -3;

class CAuidContainer : public CMetaVec {
 public:
  CAuidContainer(int32_t type, const char* versionText, CRsaObject* signer);
  ~CAuidContainer() override = default;

  int parseStream(std::istream& in);
  int parseSubChunk(std::istream& in, uint32_t chunkLength, bool readAll);

  int setTuid(uint64_t value);
  uint64_t getTuid() const { return tuid; }
  std::string getInfo() const { return info.empty() ? std::string("NO_INFO") : info; }
  const std::string& getVers() const { return vers; }
  double getVersF() const { return versNumber('F'); }
  double getVersC() const { return versNumber('C'); }
  const FeatPara* getFpar() const { return fpar.get(); }
  int32_t getFeatCount() const { return int32_t(entries.size()); }
  int64_t getFeatId(int32_t index) const;
  int64_t getFeatLength(int32_t index) const;
  const uint8_t* getFeatData(int32_t index) const;
  uint64_t getStreamSize() const;
  void getFeatMatrix(HeapMatrix<float>& out) const;
  void getFeatMatrix(HeapMatrix<uint8_t>& out) const;

  int32_t getType() const { return type; }
  int32_t getStreamVersion() const { return streamVersion; }
  uint32_t getChunkLength() const { return chunkLength; }
  const std::vector<uint8_t>& getId3Tag() const { return id3Tag; }

 private:
  double versNumber(char letter) const;
  bool checkIndex(int32_t index) const;
  int readId3(std::istream& in, const uint8_t tag[4], uint64_t& tagLength);
  int readAuid(std::istream& in);
  // The sub-chunks of the chunk parseSubChunk walks over; false on bad bytes.
  bool readVers(SubChunkWalk& walk);
  bool readInfo(SubChunkWalk& walk);
  bool readTuid(SubChunkWalk& walk);
  bool readFpar(SubChunkWalk& walk);
  bool readFeat(SubChunkWalk& walk);
  int checkDigest();
  template <class T>
  void joinFeat(HeapMatrix<T>& out) const;

  int32_t type;
  CRsaObject* signer;
  std::vector<uint8_t> id3Tag;
  std::string info;
  std::string vers;
  uint64_t tuid = 0;
  int32_t streamVersion = 4;
  std::vector<uint8_t> verifyKey;
  bool haveVerifyKey = false;
  uint32_t chunkLength = 0;
  std::vector<FeatEntry> entries;
  std::unique_ptr<FeatPara> fpar;
};

}  // namespace fingerprint
