/*
 * Keeps a list of id/value frames and converts it to and from a block made of "META", a
 * variable-length byte count and the frames. Each frame is stored as a one-byte id length, the id,
 * a variable-length value length and the value. Writing first sums the stored sizes, because the
 * count stands in front of the frames. Reading works from memory, where the whole block is parsed,
 * or from a stream, where the caller has already taken the tag and the count. Problems with an
 * index or a block are reported on std::cerr and by the return value, while a bad id length passed
 * to add throws a std::string.
 */
#include "fingerprint/meta_frame.h"

#include <cstring>
#include <iostream>

#include "base/byte_reader.h"
#include "fingerprint/byte_io.h"

namespace fingerprint {

// --- SMetaFrame ---

SMetaFrame::SMetaFrame() : id(1, 0), value(1, 0) {}

SMetaFrame::SMetaFrame(uint32_t idLength, uint32_t valueLength, const uint8_t* id, const uint8_t* value) {
  set(idLength, valueLength, id, value);
}

// Reads the part of a frame after its id-length byte. On a short read or a value longer than
// maxValueLength it returns early and leaves the frame empty, which readFrame recognises by the id
// length 0.
SMetaFrame::SMetaFrame(std::istream& in, uint32_t idLength, uint64_t maxValueLength) : id(1, 0), value(1, 0) {
  std::vector<uint8_t> idBytes;
  if (!ReadStreamBytes(in, idLength, idBytes)) return;
  uint32_t length = readVLQ(in);
  // Checked before the value is read, so a false length does not lead to a large read.
  if (!in.good() || length > maxValueLength) return;
  std::vector<uint8_t> valueBytes;
  if (!ReadStreamBytes(in, length, valueBytes)) return;
  set(idLength, length, idBytes.data(), valueBytes.data());
}

SMetaFrame::SMetaFrame(const SMetaFrame& other) = default;
SMetaFrame::SMetaFrame(SMetaFrame&& other) noexcept = default;
SMetaFrame& SMetaFrame::operator=(const SMetaFrame& other) = default;
SMetaFrame& SMetaFrame::operator=(SMetaFrame&& other) noexcept = default;
SMetaFrame::~SMetaFrame() = default;

// Both buffers get one extra zero byte, so they can also be read as C strings; the lengths do not
// count it. A null source leaves zeros for the caller to fill through the returned pointer. The
// sources must not lie in this frame, whose old bytes are overwritten first.
uint8_t* SMetaFrame::set(uint32_t newIdLength, uint32_t newValueLength, const uint8_t* newId, const uint8_t* newValue) {
  id.assign(size_t(newIdLength) + 1, 0);
  value.assign(size_t(newValueLength) + 1, 0);
  if (newId && newIdLength) std::memcpy(id.data(), newId, newIdLength);
  if (newValue && newValueLength) std::memcpy(value.data(), newValue, newValueLength);
  idLength = newIdLength;
  valueLength = newValueLength;
  return value.data();
}

bool SMetaFrame::hasId(const void* otherId, uint32_t otherLength) const {
  return otherLength == idLength && std::memcmp(id.data(), otherId, idLength) == 0;
}

// For the id "TIT2" and a 5-byte value this is 1 + 4 + 1 + 5 = 11. The sum is formed in 64 bits
// because the value length alone may fill 32.
uint64_t SMetaFrame::getStoredSize() const { return 1 + uint64_t(idLength) + getVLQSize(valueLength) + valueLength; }

// --- Meta tag table ---

const char* getMetaTagName(int tagIndex) {
  // The position in this table is the tag index that callers pass, so the order must not change.
  static const char* const kTags[kMetaTagCount] = {"TPE1",    "TIT2",  "TALB",  "Tuid",  "Cuid", "dsig",
                                                   "TDOR",    "TSRC",  "TDTG",  "TLEN",  "TSCR", "TIME",
                                                   "FeatObj", "ATPE1", "ATIT2", "ATUID", "IPINF"};
  if (tagIndex < 0 || tagIndex >= kMetaTagCount) return "_inv_tag_";
  return kTags[tagIndex];
}

// --- CMetaVec ---

CMetaVec::CMetaVec(const CMetaVec& source, int tagIndex) { copyFiltered(source, tagIndex); }

// A negative index gets its own message because findIndex returns -1 for a missing id, and that
// result may be passed straight to getValue or remove.
bool CMetaVec::checkIndex(int32_t index) const {
  if (index < 0) {
    std::cerr << "ERROR: CMetaVec frame not found" << std::endl;
    return false;
  }
  if (index >= count()) {
    std::cerr << "ERROR: CMetaVec index out of range (must be < " << std::to_string(count()) << ")" << std::endl;
    return false;
  }
  return true;
}

// A bad index gives 0 and leaves *value untouched; an empty value also gives 0 but sets the
// pointer.
uint32_t CMetaVec::getValue(int32_t index, const uint8_t** value) const {
  if (!checkIndex(index)) return 0;
  if (value) *value = frames[size_t(index)].getValue();
  return frames[size_t(index)].getValueLength();
}

int CMetaVec::push(const SMetaFrame& frame) {
  frames.push_back(frame);
  return 1;
}

uint8_t* CMetaVec::add(uint32_t idLength, const uint8_t* id, uint32_t valueLength) {
  // The id length is stored in a single byte, which sets the upper limit.
  if (idLength == 0 || idLength > 255) throw std::string("ERROR Meta-ID length must be between 1 and 255");
  frames.emplace_back(idLength, valueLength, id, nullptr);
  return frames.back().getValue();
}

uint8_t* CMetaVec::add(const char* id, uint32_t valueLength) {
  return add(uint32_t(std::strlen(id)), reinterpret_cast<const uint8_t*>(id), valueLength);
}

int CMetaVec::remove(int32_t index) {
  if (!checkIndex(index)) return 0;
  frames.erase(frames.begin() + index);
  return 1;
}

int32_t CMetaVec::findIndex(const uint8_t* id, uint32_t idLength) const {
  for (size_t i = 0; i < frames.size(); ++i)
    if (frames[i].hasId(id, idLength)) return int32_t(i);
  return -1;
}

int32_t CMetaVec::findIndex(const char* id) const {
  return findIndex(reinterpret_cast<const uint8_t*>(id), uint32_t(std::strlen(id)));
}

// length and index are used both ways: the id length and the first index to look at go in, the
// value length and the index found come out. To search on, set index one higher and put the id
// length back: with TPE1, TIT2, TPE1, a start at 0 finds 0 and a start at 1 finds 2. Without a
// hit, length is unchanged.
const uint8_t* CMetaVec::find(const uint8_t* id, uint32_t& length, int32_t& index) const {
  for (int32_t i = index < 0 ? 0 : index; i < count(); ++i) {
    if (frames[size_t(i)].hasId(id, length)) {
      index = i;
      length = frames[size_t(i)].getValueLength();
      return frames[size_t(i)].getValue();
    }
  }
  index = -1;
  return nullptr;
}

// Copies the frames except those with the id of tagIndex. An index outside the table gives
// "_inv_tag_", so normally all frames are kept.
int32_t CMetaVec::copyFiltered(const CMetaVec& source, int tagIndex) {
  const char* skip = getMetaTagName(tagIndex);
  uint32_t skipLength = uint32_t(std::strlen(skip));
  // Collected in a separate list first, so source may be this object itself.
  std::vector<SMetaFrame> kept;
  kept.reserve(source.frames.size());
  for (const SMetaFrame& frame : source.frames)
    if (!frame.hasId(skip, skipLength)) kept.push_back(frame);
  frames = std::move(kept);
  return count();
}

// Adds the 4 bytes of "META" and the count to the frames: a single 11-byte frame gives 4 + 1 + 11
// = 16.
uint64_t CMetaVec::getBlockSize(uint32_t* vlqSize) const {
  uint64_t length = 0;
  for (const SMetaFrame& frame : frames) length += frame.getStoredSize();
  uint32_t size = getVLQSize(length);
  if (vlqSize) *vlqSize = size;
  return 4 + size + length;
}

int CMetaVec::writeBlock(std::ostream& out) const {
  if (frames.empty()) {
    std::cerr << "ERROR no meta data to write!" << std::endl;
    return 1;
  }
  std::vector<uint8_t> block(static_cast<size_t>(getBlockSize()));
  writeBlock(block.data());
  out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
  return 0;
}

// The buffer must hold getBlockSize() bytes; no length is checked here. Returns the bytes written
// and 0 for an empty list, whereas the stream overload returns 0 on success.
size_t CMetaVec::writeBlock(uint8_t* buffer) const {
  if (frames.empty()) {
    std::cerr << "ERROR no meta data to write!" << std::endl;
    return 0;
  }
  uint32_t vlqSize = 0;
  uint64_t total = getBlockSize(&vlqSize);
  uint8_t* cursor = buffer;
  PutBytes(cursor, "META", 4);
  writeVLQ(cursor, uint32_t(total - 4 - vlqSize));
  for (const SMetaFrame& frame : frames) {
    *cursor++ = uint8_t(frame.getIdLength());
    PutBytes(cursor, frame.getId(), frame.getIdLength());
    writeVLQ(cursor, frame.getValueLength());
    PutBytes(cursor, frame.getValue(), frame.getValueLength());
  }
  return size_t(cursor - buffer);
}

// Returns the bytes used, tag and count included, or 0 on failure. The old frames are gone either
// way, and frames parsed before an error stay in the list. An id length of 0 makes add throw.
size_t CMetaVec::readBlock(const uint8_t* buffer, size_t totalSize) {
  frames.clear();
  base::ByteReader cursor(buffer, totalSize);
  if (!cursor.NextEquals("META", 4)) {
    std::cerr << "ERROR: not an Meta Tag" << std::endl;
    return 0;
  }
  cursor.Skip(4);
  uint32_t length = readVLQ(cursor);
  // The frames end where L says; L must lie within the bytes given.
  if (cursor.Failed() || length > cursor.Remaining()) {
    std::cerr << "ERROR parsing Meta Tags" << std::endl;
    return 0;
  }
  // A second reader limited to the count keeps a frame from running into bytes that follow the
  // block.
  base::ByteReader frameCursor(cursor.Current(), length);
  while (frameCursor.Remaining() > 0) {
    uint8_t idLength = frameCursor.U8();
    const uint8_t* id = frameCursor.Take(idLength);
    uint32_t valueLength = readVLQ(frameCursor);
    // Comes before add, so neither an incomplete id nor a value length beyond the block is used.
    if (frameCursor.Failed() || valueLength > frameCursor.Remaining()) {
      std::cerr << "ERROR parsing Meta Tags" << std::endl;
      return 0;
    }
    uint8_t* value = add(idLength, id, valueLength);
    const uint8_t* source = frameCursor.Take(valueLength);
    if (valueLength) std::memcpy(value, source, valueLength);
  }
  return cursor.Position() + length;
}

// Appends one frame and returns its stored size, or 0 on failure, in which case the appended frame
// remains in the list.
uint64_t CMetaVec::readFrame(std::istream& in, uint64_t maxBytes) {
  int idLength = in.get();
  if (idLength == std::char_traits<char>::eof()) {
    frames.emplace_back();
    return 0;
  }
  // The value may take what is left after the id-length byte, the id and the value length.
  uint64_t room = maxBytes > uint64_t(idLength) + 2 ? maxBytes - uint64_t(idLength) - 2 : 0;
  frames.emplace_back(in, uint32_t(idLength), room);
  const SMetaFrame& frame = frames.back();
  if (frame.getIdLength() == 0) return 0;
  uint64_t size = frame.getStoredSize();
  // room allows for a one-byte value length only, so the real size is checked again: with maxBytes
  // 206 and a 4-byte id, a 200-byte value fits the room of 200, but its length takes two bytes and
  // the frame 207.
  return size <= maxBytes ? size : 0;
}

// Appends to the frames already present, unlike the memory overload. A frameLength of 0 returns 0,
// the same as a failure. Since no frame may exceed what is left, the sum ends exactly at
// frameLength.
uint64_t CMetaVec::readBlock(std::istream& in, uint32_t frameLength) {
  if (frameLength == 0) return 0;
  uint64_t sum = 0;
  while (sum < frameLength) {
    uint64_t taken = readFrame(in, frameLength - sum);
    if (taken == 0) {
      std::cerr << "ERROR parsing Meta Tags" << std::endl;
      return 0;
    }
    sum += taken;
  }
  return sum;
}

}  // namespace fingerprint
