// Meta frames and the META block.
//
// A meta frame is an identifier of 1 to 255 bytes and a value of any length; both are kept as owned
// copies followed by an extra NUL byte (not counted in the lengths), so that identifiers and text
// values can be used as C strings. CMetaVec is an ordered list of frames; it writes and reads the META
// block: "META", a VLQ length L of the frame part, then per frame one id-length byte, the id, a VLQ
// value length and the value. Numbers are big-endian, VLQs as in byte_io.h.
//
// Problems are reported on standard error and by results (0, -1, false); CMetaVec::add throws a
// std::string for an identifier length outside 1-255. Every length read is checked against the bytes
// present (buffer form) or the block length L (stream form) before anything is allocated.
#pragma once
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace fingerprint {

class CMetaFrameBase {
 public:
  virtual ~CMetaFrameBase() = default;
  virtual uint8_t* set(uint32_t idLength, uint32_t valueLength, const uint8_t* id, const uint8_t* value) = 0;
};

class SMetaFrame : public CMetaFrameBase {
 public:
  SMetaFrame();
  SMetaFrame(uint32_t idLength, uint32_t valueLength, const uint8_t* id, const uint8_t* value);
  // Reads idLength id bytes, a VLQ value length and the value; a short read leaves id length 0.
  // The value may not be longer than maxValueLength.
  SMetaFrame(std::istream& in, uint32_t idLength, uint64_t maxValueLength = UINT32_MAX);
  SMetaFrame(const SMetaFrame& other);
  SMetaFrame(SMetaFrame&& other) noexcept;
  SMetaFrame& operator=(const SMetaFrame& other);
  SMetaFrame& operator=(SMetaFrame&& other) noexcept;
  ~SMetaFrame() override;

  uint8_t* set(uint32_t idLength, uint32_t valueLength, const uint8_t* id, const uint8_t* value) override;

  uint32_t getIdLength() const { return idLength; }
  const uint8_t* getId() const { return id.data(); }
  const char* getIdText() const { return reinterpret_cast<const char*>(id.data()); }
  uint32_t getValueLength() const { return valueLength; }
  const uint8_t* getValue() const { return value.data(); }
  uint8_t* getValue() { return value.data(); }
  bool hasId(const void* otherId, uint32_t otherLength) const;
  // Bytes the frame takes in a META block.
  uint64_t getStoredSize() const;

 private:
  uint32_t idLength = 0;
  std::vector<uint8_t> id;
  uint32_t valueLength = 0;
  std::vector<uint8_t> value;
};

// Identifiers of the meta tag table; getMetaTagName(17 or more) gives "_inv_tag_".
inline constexpr int kMetaTagCount = 17;
inline constexpr int kMetaTagFeatObj = 12;
const char* getMetaTagName(int tagIndex);

class CMetaVec {
 public:
  CMetaVec() = default;
  CMetaVec(const CMetaVec& source, int tagIndex);
  CMetaVec(const CMetaVec&) = default;
  CMetaVec& operator=(const CMetaVec&) = default;
  virtual ~CMetaVec() = default;

  int32_t count() const { return int32_t(frames.size()); }
  bool checkIndex(int32_t index) const;
  uint32_t getValue(int32_t index, const uint8_t** value) const;
  const SMetaFrame& getFrame(int32_t index) const { return frames[size_t(index)]; }
  int push(const SMetaFrame& frame);
  // Appends a frame whose value the caller fills; throws std::string for an id length outside 1-255.
  uint8_t* add(uint32_t idLength, const uint8_t* id, uint32_t valueLength);
  uint8_t* add(const char* id, uint32_t valueLength);
  int remove(int32_t index);
  void clear() { frames.clear(); }
  void reserve(size_t n) { frames.reserve(n); }
  int32_t findIndex(const uint8_t* id, uint32_t idLength) const;
  int32_t findIndex(const char* id) const;
  // Searches from index on; on a hit index and length become the frame's index and value length.
  const uint8_t* find(const uint8_t* id, uint32_t& length, int32_t& index) const;
  int32_t copyFiltered(const CMetaVec& source, int tagIndex);

  uint64_t getBlockSize(uint32_t* vlqSize = nullptr) const;
  int writeBlock(std::ostream& out) const;
  size_t writeBlock(uint8_t* buffer) const;
  // Reads a META block from a buffer of totalSize bytes; returns the bytes consumed or 0.
  size_t readBlock(const uint8_t* buffer, size_t totalSize);
  uint64_t readFrame(std::istream& in, uint64_t maxBytes = UINT32_MAX);
  // Reads frames of frameLength bytes after the caller has read "META" and L itself.
  uint64_t readBlock(std::istream& in, uint32_t frameLength);

 protected:
  std::vector<SMetaFrame> frames;
};

}  // namespace fingerprint
