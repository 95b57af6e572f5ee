/*
 * Turns typed values into tagged big-endian fields and back, and lets an object send or receive
 * itself as one such message. A sender gathers fields behind nine bytes kept free for the prefix;
 * the end mark is added before the header, because the header's count must cover it. A reader
 * walks its bytes with a single position that moves only after a field has passed its checks. The
 * socket's role picks which transfer routine writes and which one reads. Errors are thrown as
 * std::string; they leave a send as exceptions, but a receive turns them into the return code 1.
 */
#include "fingerprint/message.h"

#include <cstring>

#include "base/byte_order.h"

namespace fingerprint {

namespace {

[[noreturn]] void ProtocolError() { throw std::string("Error in Protocol"); }
[[noreturn]] void ProtocolTagError() { throw std::string("Error in Protocol !"); }

// Bytes per element of a byte-sequence tag; 0 for other tags.
uint64_t ElementSize(uint8_t tag) {
  // The 0 carries meaning for both callers: findFieldEnd then takes the length word as plain
  // bytes, and readSequence rejects the tag.
  switch (tag) {
    case '5': return 1;
    case '6': return 2;
    case '7': return 4;
    case '8': return 8;
    default: return 0;
  }
}

}  // namespace

CMsgBase::~CMsgBase() { delete[] handOut; }

// --- CSendMsg ---

CSendMsg::CSendMsg() { reset(); }

void CSendMsg::reset() {
  bytes.assign(kMsgPrefixSize, 0);
  headerPut = false;
}

// Appends one field of 5 + size bytes, highest byte first. The int 258 becomes '3', 00 00 00 04,
// 00 00 01 02.
void CSendMsg::putScalar(uint8_t tag, uint64_t value, int size) {
  uint8_t field[kMsgFieldHeadSize + 8];
  field[0] = tag;
  // The size is at most 8, so the upper three bytes of the length word stay zero.
  field[1] = field[2] = field[3] = 0;
  field[4] = uint8_t(size);
  for (int i = 0; i < size; ++i) field[kMsgFieldHeadSize + i] = uint8_t(value >> (8 * (size - 1 - i)));
  bytes.insert(bytes.end(), field, field + kMsgFieldHeadSize + size);
  spill();
}

void CSendMsg::putSequence(const uint8_t* data, size_t n) {
  // The length word has 32 bits; a longer sequence would be written with a truncated count and the
  // reader would lose its place.
  if (n > UINT32_MAX) throw std::string("Error in Protocol");
  uint8_t head[kMsgFieldHeadSize] = {'5', uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
  bytes.insert(bytes.end(), head, head + kMsgFieldHeadSize);
  if (n) bytes.insert(bytes.end(), data, data + n);
  spill();
}

void CSendMsg::setSink(std::ostream* out, size_t chunk) {
  sink = out;
  sinkChunk = chunk;
  // Fields gathered before this call are dropped, so the sink has to be set before the first
  // transfer.
  bytes.clear();  // no room for a header: the caller writes it
  headerPut = true;
  // A scalar field takes at most 13 bytes, so one that crosses the chunk limit still fits without
  // growing the buffer; a long byte sequence may grow it.
  bytes.reserve(chunk + 64);
}

// spill calls this only after a complete field. What is left below the chunk size, the end mark
// included, stays here until the owner calls flush.
void CSendMsg::flush() {
  if (!sink || bytes.empty()) return;
  sink->write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  streamedBytes += bytes.size();
  bytes.clear();
}

long long CSendMsg::transfer(long long value) {
  putScalar('4', uint64_t(value), 8);
  return value;
}
unsigned long long CSendMsg::transfer(unsigned long long value) {
  putScalar('4', value, 8);
  return value;
}
double CSendMsg::transfer(double value) {
  putScalar('4', base::DoubleBits(value), 8);
  return value;
}
float CSendMsg::transfer(float value) {
  putScalar('3', base::FloatBits(value), 4);
  return value;
}
int CSendMsg::transfer(int value) {
  putScalar('3', uint32_t(value), 4);
  return value;
}
unsigned int CSendMsg::transfer(unsigned int value) {
  putScalar('3', value, 4);
  return value;
}
long CSendMsg::transfer(long value) {
  if constexpr (sizeof(long) == 4)
    putScalar('3', uint32_t(value), 4);
  else
    putScalar('4', uint64_t(value), 8);
  return value;
}
unsigned long CSendMsg::transfer(unsigned long value) {
  if constexpr (sizeof(unsigned long) == 4)
    putScalar('3', uint32_t(value), 4);
  else
    putScalar('4', uint64_t(value), 8);
  return value;
}
unsigned char CSendMsg::transfer(unsigned char value) {
  putScalar('1', value, 1);
  return value;
}
char CSendMsg::transfer(char value) {
  putScalar('1', uint8_t(value), 1);
  return value;
}
bool CSendMsg::transfer(bool value) {
  putScalar('1', value ? 1 : 0, 1);
  return value;
}
std::vector<uint8_t>& CSendMsg::transfer(std::vector<uint8_t>& data) {
  putSequence(data.data(), data.size());
  return data;
}
std::string& CSendMsg::transfer(std::string& text) {
  putSequence(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return text;
}
// A null block, data pointer or length still writes an empty field, so that the reader, which
// takes fields strictly in order, stays in step.
uint8_t* CSendMsg::transfer(uint8_t** block, uint32_t* length) {
  const uint8_t* data = block ? *block : nullptr;
  uint32_t n = length && data ? *length : 0;
  putSequence(data, n);
  return block ? *block : nullptr;
}

// Fills the gap in front of the fields. It has to come after finish, as later bytes would be
// missing from the count: one int field and the end mark make 9 + 9 + 1 = 19 bytes, and the count
// stored is 10.
void CSendMsg::putHeader(const uint8_t headerBytes[kMsgHeaderSize]) {
  if (headerPut) bytes.insert(bytes.begin(), kMsgPrefixSize, 0);  // a second header goes in front of the first
  size_t count = bytes.size() - kMsgPrefixSize;
  if (count > UINT32_MAX) throw std::string("Error in Protocol");
  std::memcpy(bytes.data(), headerBytes, kMsgHeaderSize);
  base::StoreBe32(bytes.data() + kMsgHeaderSize, uint32_t(count));
  headerPut = true;
}

bool CSendMsg::checkHeader(const uint8_t*) { return false; }

void CSendMsg::finish() {
  bytes.push_back(kMsgEndMark);
  spill();
}

uint8_t* CSendMsg::getBuffer() {
  delete[] handOut;
  handOut = nullptr;
  // Before putHeader the size and data() leave out the empty gap, so the copy starts at the first
  // field; afterwards it starts at the header.
  size_t n = getSize();
  handOut = new uint8_t[n ? n : 1];
  if (n) std::memcpy(handOut, data(), n);
  return handOut;
}

void CSendMsg::setBuffer(const uint8_t*, size_t) { throw std::string("CSendMsg::setBuffer not allowed"); }

size_t CSendMsg::getSize() const { return bytes.size() - start(); }

// --- CReceiveMsg ---

void CReceiveMsg::reset() {
  bytes.clear();
  position = 0;
}

// Returns the offset just past the field at p, or the size of the message when there is no field
// left. A '6' field with length 3 has 6 payload bytes and ends at p + 11.
size_t CReceiveMsg::findFieldEnd(size_t p) const {
  const size_t s = bytes.size();
  if (p >= s || bytes[p] == kMsgEndMark) return s;
  if (s - p < kMsgFieldHeadSize) ProtocolError();
  uint64_t length = base::LoadBe32(&bytes[p + 1]);
  uint64_t elementSize = ElementSize(bytes[p]);
  // The product is formed in 64 bits, where the largest 32-bit count times 8 cannot wrap.
  uint64_t payload = elementSize ? length * elementSize : length;
  // Compares with what is left instead of adding to p; the check above guarantees that the
  // subtraction does not go below zero.
  if (payload > s - p - kMsgFieldHeadSize) ProtocolError();
  return size_t(p + kMsgFieldHeadSize + payload);
}

// The length gives the number of payload bytes and the tag decides how the caller converts them;
// the two need not match, so a '3' field of 8 bytes is accepted and its low 32 bits are used.
bool CReceiveMsg::readScalar(Scalar& out) {
  out = {};
  size_t p = position;
  size_t end = findFieldEnd(p);
  if (end == bytes.size()) return false;  // the end mark, the end of the bytes, or a field running up to it
  uint8_t tag = bytes[p];
  uint32_t length = base::LoadBe32(&bytes[p + 1]);
  if (tag < '1' || tag > '4' || (length != 1 && length != 2 && length != 4 && length != 8)) ProtocolTagError();
  if (end - p != uint64_t(length) + kMsgFieldHeadSize) ProtocolError();
  uint64_t value = 0;
  for (uint32_t i = 0; i < length; ++i) value = (value << 8) | bytes[p + kMsgFieldHeadSize + i];
  out.tag = tag;
  out.value = value;
  // The cast loses nothing, because setBuffer and takeBuffer refuse messages longer than 32 bits
  // can count.
  position = uint32_t(end);
  return true;
}

bool CReceiveMsg::readSequence(std::vector<uint8_t>& out) {
  size_t p = position;
  size_t end = findFieldEnd(p);
  if (end == bytes.size()) {
    out.clear();
    return false;
  }
  uint8_t tag = bytes[p];
  uint64_t elementSize = ElementSize(tag);
  if (elementSize == 0) ProtocolTagError();
  uint32_t count = base::LoadBe32(&bytes[p + 1]);
  // findFieldEnd has already shown that this many elements lie in the message, so a false count
  // cannot cause a huge allocation.
  out.resize(count);
  const uint8_t* element = &bytes[p + kMsgFieldHeadSize];
  // Each element gives its low 8 bits: the last of its big-endian bytes.
  for (uint32_t i = 0; i < count; ++i) out[i] = element[(i + 1) * elementSize - 1];
  position = uint32_t(end);
  return true;
}

// One-byte values are sign-extended and two-byte values are not: FF in a '1' field gives -1, FFFF
// in a '2' field gives 65535. An unsigned char 200 read back as an int is therefore -56.
int32_t CReceiveMsg::toInt32(const Scalar& s) const {
  switch (s.tag) {
    case '1': return int32_t(int8_t(uint8_t(s.value)));
    case '2': return int32_t(uint16_t(s.value));
    case '3':
    case '4': return int32_t(uint32_t(s.value));
    default: return 0;
  }
}

// isSigned matters only for '3' fields: FFFFFFFF gives -1 when it is set and 4294967295 when it is
// not.
int64_t CReceiveMsg::toInt64(const Scalar& s, bool isSigned) const {
  switch (s.tag) {
    case '1': return int64_t(int8_t(uint8_t(s.value)));
    case '2': return int64_t(uint16_t(s.value));
    case '3': return isSigned ? int64_t(int32_t(uint32_t(s.value))) : int64_t(uint32_t(s.value));
    case '4': return int64_t(s.value);
    default: return 0;
  }
}

long long CReceiveMsg::transfer(long long) {
  Scalar s;
  return readScalar(s) ? (long long)toInt64(s, true) : 0;
}
unsigned long long CReceiveMsg::transfer(unsigned long long) {
  Scalar s;
  return readScalar(s) ? (unsigned long long)toInt64(s, false) : 0;
}
double CReceiveMsg::transfer(double) {
  Scalar s;
  if (!readScalar(s)) return 0.0;
  switch (s.tag) {
    case '1': return double(int8_t(uint8_t(s.value)));
    case '2': return double(uint16_t(s.value));
    case '3': return double(base::FloatFromBits(uint32_t(s.value)));
    default: return base::DoubleFromBits(s.value);
  }
}
float CReceiveMsg::transfer(float) {
  Scalar s;
  if (!readScalar(s)) return 0.0f;
  switch (s.tag) {
    case '1': return float(int8_t(uint8_t(s.value)));
    case '2': return float(uint16_t(s.value));
    default: return base::FloatFromBits(uint32_t(s.value));
  }
}
int CReceiveMsg::transfer(int) {
  Scalar s;
  return readScalar(s) ? toInt32(s) : 0;
}
unsigned int CReceiveMsg::transfer(unsigned int) {
  Scalar s;
  return readScalar(s) ? uint32_t(toInt32(s)) : 0;
}
// The conversion follows the tag found in the message, not the size of long here, so a value
// written where long has the other size can still be read; a 32-bit long keeps the low 32 bits.
long CReceiveMsg::transfer(long) {
  Scalar s;
  if (!readScalar(s)) return 0;
  if constexpr (sizeof(long) == 4) return long(toInt32(s));
  return long(toInt64(s, true));
}
unsigned long CReceiveMsg::transfer(unsigned long) {
  Scalar s;
  if (!readScalar(s)) return 0;
  if constexpr (sizeof(unsigned long) == 4) return (unsigned long)uint32_t(toInt32(s));
  return (unsigned long)toInt64(s, false);
}
unsigned char CReceiveMsg::transfer(unsigned char) {
  Scalar s;
  return readScalar(s) ? uint8_t(s.value) : 0;
}
char CReceiveMsg::transfer(char) {
  Scalar s;
  return readScalar(s) ? char(uint8_t(s.value)) : 0;
}
bool CReceiveMsg::transfer(bool) {
  Scalar s;
  if (!readScalar(s)) return false;
  if (s.tag == '2') return uint16_t(s.value) != 0;
  return uint8_t(s.value) != 0;
}
std::vector<uint8_t>& CReceiveMsg::transfer(std::vector<uint8_t>& data) {
  readSequence(data);
  return data;
}
std::string& CReceiveMsg::transfer(std::string& text) {
  std::vector<uint8_t> data;
  readSequence(data);
  text.assign(data.begin(), data.end());
  return text;
}
// The field is consumed even if block or length is null, which keeps later reads in step.
// Otherwise the old *block is freed first, so it must be null or come from new[].
uint8_t* CReceiveMsg::transfer(uint8_t** block, uint32_t* length) {
  std::vector<uint8_t> data;
  bool found = readSequence(data);
  if (!block || !length) return nullptr;
  delete[] * block;
  *block = nullptr;
  *length = 0;
  if (!found) return nullptr;
  // An empty field gives a non-null block with length 0, which the caller can tell from the null
  // returned at the end of the message.
  uint8_t* fresh = new uint8_t[data.empty() ? 1 : data.size()];
  if (!data.empty()) std::memcpy(fresh, data.data(), data.size());
  *block = fresh;
  *length = uint32_t(data.size());
  return fresh;
}

void CReceiveMsg::putHeader(const uint8_t*) {}

// Leaves the position at the first field, past the length word, which is not compared. With 5 to 8
// bytes the position lies beyond the end and later reads yield zeros.
bool CReceiveMsg::checkHeader(const uint8_t headerBytes[kMsgHeaderSize]) {
  if (bytes.size() < kMsgHeaderSize) {
    position = 0;
    return false;
  }
  position = uint32_t(kMsgPrefixSize);
  return std::memcmp(bytes.data(), headerBytes, kMsgHeaderSize) == 0;
}

void CReceiveMsg::finish() {}

uint8_t* CReceiveMsg::getBuffer() { throw std::string("CReceiveMsg::getBuffer not allowed"); }

void CReceiveMsg::setBuffer(const uint8_t* data, size_t length) {
  // position is a 32-bit offset, so a longer message could not be walked.
  if (length > UINT32_MAX) throw std::string("Error in Protocol");
  bytes.assign(data, data + (data ? length : 0));
  position = 0;
}

void CReceiveMsg::takeBuffer(std::vector<uint8_t>&& message) {
  if (message.size() > UINT32_MAX) throw std::string("Error in Protocol");
  bytes = std::move(message);
  position = 0;
}

// --- CMsgSocket ---

CMsgSocket::CMsgSocket(uint8_t role, const uint8_t headerBytes[kMsgHeaderSize]) : role(role) {
  std::memcpy(header, headerBytes, kMsgHeaderSize);
}

CMsgSocket::~CMsgSocket() = default;

// Role 0 writes the request and any other role the reply; receiveCurrent reads the opposite one.
// If a transfer routine throws, the partly built message stays in place until the next build,
// receive or dropMessage.
const uint8_t* CMsgSocket::build() {
  message.reset();
  auto fresh = std::make_unique<CSendMsg>();
  uint64_t hint = getSizeHint();
  // reserve adds the prefix size to the hint, so the limit keeps that sum from wrapping where
  // size_t has 32 bits.
  if (hint > 0 && hint <= SIZE_MAX - kMsgPrefixSize) fresh->reserve(size_t(hint));
  CSendMsg& out = *fresh;
  message = std::move(fresh);
  prepare();
  if (role == 0)
    transferRequest(out);
  else
    transferReply(out);
  out.finish();
  out.putHeader(header);
  return out.data();
}

const uint8_t* CMsgSocket::send() {
  build();
  return message->getBuffer();
}

// Expects message to hold a fresh reader. After a header mismatch that reader is kept; after an
// exception it is dropped. Nothing here undoes what the transfer routine had already stored in the
// object.
int CMsgSocket::receiveCurrent() {
  try {
    if (!message->checkHeader(header)) return 1;
    prepare();
    if (role == 0)
      transferReply(*message);
    else
      transferRequest(*message);
    return 0;
  } catch (...) {
    message.reset();
    return 1;
  }
}

// The previous message is freed before the new bytes are copied, so bytes must not point to the
// block that send or build returned.
int CMsgSocket::receive(const uint8_t* bytes, size_t length) {
  try {
    message.reset();
    auto fresh = std::make_unique<CReceiveMsg>();
    fresh->setBuffer(bytes, length);
    message = std::move(fresh);
  } catch (...) {
    message.reset();
    return 1;
  }
  return receiveCurrent();
}

int CMsgSocket::receive(std::vector<uint8_t>&& bytes) {
  try {
    message.reset();
    auto fresh = std::make_unique<CReceiveMsg>();
    fresh->takeBuffer(std::move(bytes));
    message = std::move(fresh);
  } catch (...) {
    message.reset();
    return 1;
  }
  return receiveCurrent();
}

// After build or send this includes the nine prefix bytes; after a receive it is the size of the
// message received.
size_t CMsgSocket::getSendSize() const {
  if (!message) throw std::string("socket not initialized");
  return message->getSize();
}

}  // namespace fingerprint
