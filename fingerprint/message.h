// The typed message format of the classifier database and the message socket that drives it.
//
// A message is 5 header bytes chosen by its owner, a big-endian 32-bit byte count of what follows,
// a run of fields and the end mark 'X'. A field is an ASCII tag, a big-endian 32-bit length and the
// payload: '1' 1 byte, '2' 2 bytes, '3' 4 bytes, '4' 8 bytes (each big-endian; length 1, 2, 4 or 8),
// '5' bytes, '6', '7' and '8' 16-, 32- and 64-bit big-endian elements (the length counts elements).
// Writers produce '1', '3', '4' and '5'; readers accept '1'-'4' for every scalar and '5'-'8' for every
// byte sequence (one byte per element: its low 8 bits).
//
// CSendMsg and CReceiveMsg share one set of `transfer` overloads, so that one routine of an object
// describes its members for both directions: sending appends a field and returns the value, receiving
// ignores the value, reads the next field and returns it converted. Every field is checked against the
// end of the bytes before it is read: a field running past the end is "Error in Protocol", a tag or
// length outside the set is "Error in Protocol !" (std::string); at the end mark or the end of the
// bytes a reader yields zero (or an empty sequence) and does not advance.
//
// Chosen where the format leaves it open: a '3' field read as a double gives its IEEE single value, as
// a 64-bit integer its value sign-extended (signed) or zero-extended (unsigned); the length word of
// '6', '7' and '8' fields counts elements both for the field walk and for the reader.
//
// Ownership: a message owns its bytes and the block handed out by getBuffer (valid until the next
// getBuffer or the message's end). Byte blocks received through transfer(uint8_t**, uint32_t*) are
// allocated with new[] and belong to the caller (free them with delete[]). A CMsgSocket owns its last
// message.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace fingerprint {

inline constexpr size_t kMsgHeaderSize = 5;
// Header plus the message length word.
inline constexpr size_t kMsgPrefixSize = 9;
inline constexpr uint8_t kMsgEndMark = 'X';
// A field's tag and length word.
inline constexpr size_t kMsgFieldHeadSize = 5;

class CMsgBase {
 public:
  CMsgBase() = default;
  CMsgBase(const CMsgBase&) = delete;
  CMsgBase& operator=(const CMsgBase&) = delete;
  virtual ~CMsgBase();

  virtual void reset() = 0;
  virtual long long transfer(long long value) = 0;
  virtual unsigned long long transfer(unsigned long long value) = 0;
  virtual double transfer(double value) = 0;
  virtual float transfer(float value) = 0;
  virtual int transfer(int value) = 0;
  virtual unsigned int transfer(unsigned int value) = 0;
  // long and unsigned long are 32-bit integers where long has 32 bits and 64-bit ones elsewhere.
  virtual long transfer(long value) = 0;
  virtual unsigned long transfer(unsigned long value) = 0;
  virtual unsigned char transfer(unsigned char value) = 0;
  virtual char transfer(char value) = 0;
  virtual bool transfer(bool value) = 0;
  virtual std::vector<uint8_t>& transfer(std::vector<uint8_t>& bytes) = 0;
  virtual std::string& transfer(std::string& text) = 0;
  virtual uint8_t* transfer(uint8_t** block, uint32_t* length) = 0;
  virtual void putHeader(const uint8_t header[kMsgHeaderSize]) = 0;
  virtual bool checkHeader(const uint8_t header[kMsgHeaderSize]) = 0;
  virtual void finish() = 0;
  virtual uint8_t* getBuffer() = 0;
  virtual void setBuffer(const uint8_t* bytes, size_t length) = 0;
  virtual size_t getSize() const = 0;
  // Bytes a reader has left before the end of the message (what any count still to be read must fit
  // in); a sending message has no such bound.
  virtual uint64_t getRemaining() const { return UINT64_MAX; }

 protected:
  uint8_t* handOut = nullptr;
};

class CSendMsg : public CMsgBase {
 public:
  CSendMsg();
  ~CSendMsg() override = default;

  void reset() override;
  long long transfer(long long value) override;
  unsigned long long transfer(unsigned long long value) override;
  double transfer(double value) override;
  float transfer(float value) override;
  int transfer(int value) override;
  unsigned int transfer(unsigned int value) override;
  long transfer(long value) override;
  unsigned long transfer(unsigned long value) override;
  unsigned char transfer(unsigned char value) override;
  char transfer(char value) override;
  bool transfer(bool value) override;
  std::vector<uint8_t>& transfer(std::vector<uint8_t>& bytes) override;
  std::string& transfer(std::string& text) override;
  uint8_t* transfer(uint8_t** block, uint32_t* length) override;
  void putHeader(const uint8_t header[kMsgHeaderSize]) override;
  bool checkHeader(const uint8_t header[kMsgHeaderSize]) override;
  void finish() override;
  uint8_t* getBuffer() override;
  void setBuffer(const uint8_t* bytes, size_t length) override;
  size_t getSize() const override;

  // The message bytes in place (no copy); valid until the message changes.
  const uint8_t* data() const { return bytes.data() + start(); }
  // Makes room for a message of about n bytes.
  void reserve(size_t n) { bytes.reserve(n + kMsgPrefixSize); }
  // Streams the fields to `out` as they are made, whenever `chunk` bytes have gathered, instead of
  // keeping them (the caller writes header and length itself, and calls flush at the end). Returns
  // the field bytes handed to the stream so far through streamed().
  void setSink(std::ostream* out, size_t chunk);
  void flush();
  uint64_t streamed() const { return streamedBytes; }

 private:
  // The bytes keep room for one header in front, so that putHeader does not move the fields.
  size_t start() const { return headerPut ? 0 : kMsgPrefixSize; }
  void putScalar(uint8_t tag, uint64_t value, int size);
  void putSequence(const uint8_t* data, size_t n);

  void spill() {
    if (sink && bytes.size() >= sinkChunk) flush();
  }

  std::vector<uint8_t> bytes;
  bool headerPut = false;
  std::ostream* sink = nullptr;
  size_t sinkChunk = 0;
  uint64_t streamedBytes = 0;
};

class CReceiveMsg : public CMsgBase {
 public:
  CReceiveMsg() = default;
  ~CReceiveMsg() override = default;

  void reset() override;
  long long transfer(long long value) override;
  unsigned long long transfer(unsigned long long value) override;
  double transfer(double value) override;
  float transfer(float value) override;
  int transfer(int value) override;
  unsigned int transfer(unsigned int value) override;
  long transfer(long value) override;
  unsigned long transfer(unsigned long value) override;
  unsigned char transfer(unsigned char value) override;
  char transfer(char value) override;
  bool transfer(bool value) override;
  std::vector<uint8_t>& transfer(std::vector<uint8_t>& bytes) override;
  std::string& transfer(std::string& text) override;
  uint8_t* transfer(uint8_t** block, uint32_t* length) override;
  void putHeader(const uint8_t header[kMsgHeaderSize]) override;
  bool checkHeader(const uint8_t header[kMsgHeaderSize]) override;
  void finish() override;
  uint8_t* getBuffer() override;
  void setBuffer(const uint8_t* bytes, size_t length) override;
  size_t getSize() const override { return bytes.size(); }
  uint64_t getRemaining() const override { return position < bytes.size() ? bytes.size() - position : 0; }

  // Takes the bytes without copying them.
  void takeBuffer(std::vector<uint8_t>&& message);
  uint32_t getPosition() const { return position; }

 private:
  struct Scalar {
    uint8_t tag = 0;
    uint64_t value = 0;  // the payload, big-endian, in the low bits
  };
  size_t findFieldEnd(size_t p) const;
  // False at the end mark or the end of the bytes (the value is then zero).
  bool readScalar(Scalar& out);
  // Reads a '5'-'8' field; false (and no bytes) at the end.
  bool readSequence(std::vector<uint8_t>& out);
  int32_t toInt32(const Scalar& s) const;
  int64_t toInt64(const Scalar& s, bool isSigned) const;

  std::vector<uint8_t> bytes;
  uint32_t position = 0;
};

// Base of objects that serialise themselves as one typed message.
class CMsgSocket {
 public:
  CMsgSocket(uint8_t role, const uint8_t header[kMsgHeaderSize]);
  CMsgSocket(const CMsgSocket&) = delete;
  CMsgSocket& operator=(const CMsgSocket&) = delete;
  virtual ~CMsgSocket();

  virtual void prepare() {}
  virtual void transferRequest(CMsgBase& message) = 0;
  virtual void transferReply(CMsgBase& message) = 0;

  // Builds the message and returns a copy owned by the message (valid until the next send or receive).
  const uint8_t* send();
  // Receives one message; 0, or 1 on a header mismatch or any failure while reading.
  int receive(const uint8_t* bytes, size_t length);
  int receive(std::vector<uint8_t>&& bytes);
  size_t getSendSize() const;

 protected:
  // Builds the message in place and returns its bytes without a copy (size: getSendSize()).
  const uint8_t* build();
  // Expected size of the next message built, so the bytes are allocated once; 0 when unknown.
  virtual uint64_t getSizeHint() const { return 0; }
  void dropMessage() { message.reset(); }

  uint8_t role;
  std::unique_ptr<CMsgBase> message;
  uint8_t header[kMsgHeaderSize];

 private:
  int receiveCurrent();
};

}  // namespace fingerprint
