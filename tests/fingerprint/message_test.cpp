// The typed message format: byte examples, the readers' conversions, the end of the fields, malformed
// fields, wrong directions and the message socket.
#include "fingerprint/message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/fingerprint/fp_test_util.h"

using namespace fingerprint;

namespace {

using fptest::B;
using fptest::Bytes;
using fptest::Cat;

// The closing zero is part of the header, which is why five bytes are compared and copied, not
// four.
const uint8_t kHeader[5] = {'T', 'E', 'S', 'T', 0};

// Gives the bytes written so far. Before finish and putHeader these are the fields alone;
// afterwards they are the whole message with header, length and end mark.
Bytes Fields(CSendMsg& m) {
  const uint8_t* p = m.data();
  return Bytes(p, p + m.getSize());
}

// A receiving message over header, length and the given fields followed by the end mark.
void Load(CReceiveMsg& r, const Bytes& fields, bool endMark = true) {
  Bytes body = fields;
  if (endMark) body.push_back('X');
  // The length is taken after the end mark is added, so it counts that byte too: one int field of
  // 9 bytes gives 10. It is written with the highest byte first.
  uint32_t n = uint32_t(body.size());
  Bytes all =
      Cat({Bytes(kHeader, kHeader + 5), B({int(n >> 24), int(n >> 16) & 255, int(n >> 8) & 255, int(n) & 255}), body});
  r.setBuffer(all.data(), all.size());
  // A fatal assertion leaves only this helper, not the test that called it, and it needs a
  // function that returns void.
  ASSERT_TRUE(r.checkHeader(kHeader));
}

// The ten bytes are 5 of header, 4 of length and the end mark. The length is 1 because it counts
// the end mark but neither the header nor itself.
TEST(TypedMessage, EmptyMessageIsTenBytes) {
  CSendMsg m;
  m.finish();
  m.putHeader(kHeader);
  EXPECT_EQ(Fields(m), Cat({Bytes(kHeader, kHeader + 5), B({0, 0, 0, 1, 'X'})}));
  uint8_t* copy = m.getBuffer();
  EXPECT_EQ(std::memcmp(copy, m.data(), 10), 0);
}

// A field is a tag, a four-byte length and the data, with the highest byte first in both. Scalars
// use '1', '3' or '4' for 1, 4 or 8 bytes, so int 1 and float 1.0 share a tag and only the
// reader's choice of type tells them apart. Strings and byte blocks use '5' and carry no closing
// zero.
TEST(TypedMessage, FieldsAsWritten) {
  struct Case {
    const char* what;
    void (*write)(CSendMsg&);
    Bytes expected;
  } cases[] = {
      {"int 1", [](CSendMsg& m) { m.transfer(1); }, B({0x33, 0, 0, 0, 4, 0, 0, 0, 1})},
      {"float 1.0", [](CSendMsg& m) { m.transfer(1.0f); }, B({0x33, 0, 0, 0, 4, 0x3F, 0x80, 0, 0})},
      {"string abc",
       [](CSendMsg& m) {
         std::string s = "abc";
         m.transfer(s);
       },
       B({0x35, 0, 0, 0, 3, 0x61, 0x62, 0x63})},
      {"true", [](CSendMsg& m) { m.transfer(true); }, B({0x31, 0, 0, 0, 1, 1})},
      {"uint64", [](CSendMsg& m) { m.transfer(0x0102030405060708ull); }, B({0x34, 0, 0, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8})},
      {"double 1.0", [](CSendMsg& m) { m.transfer(1.0); }, B({0x34, 0, 0, 0, 8, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0})},
      {"char", [](CSendMsg& m) { m.transfer('A'); }, B({0x31, 0, 0, 0, 1, 0x41})},
      {"unsigned -1", [](CSendMsg& m) { m.transfer(0xFFFFFFFFu); }, B({0x33, 0, 0, 0, 4, 255, 255, 255, 255})},
      {"byte block",
       [](CSendMsg& m) {
         uint8_t data[2] = {9, 8};
         uint8_t* p = data;
         uint32_t n = 2;
         // The pointer and the length are passed by address because the same call on a receiving
         // message changes both. When sending, it returns the caller's own pointer.
         EXPECT_EQ(m.transfer(&p, &n), data);
       },
       B({0x35, 0, 0, 0, 2, 9, 8})},
  };
  for (const Case& c : cases) {
    // A new message for each case keeps the fields of earlier ones out of the comparison.
    CSendMsg m;
    c.write(m);
    EXPECT_EQ(Fields(m), c.expected) << c.what;
  }
}

// Fields carry no names, so they have to be read in the order in which they were written. Several
// values need their full type: 2.5e300 does not fit a float, -9000000000 does not fit 32 bits, and
// 18000000000000000000 is beyond the signed 64-bit range.
TEST(TypedMessage, RoundTripOfEveryType) {
  CSendMsg m;
  std::string text = "fingerprint";
  std::vector<uint8_t> bytes = {1, 2, 3};
  m.transfer(int(-5));
  m.transfer(7u);
  m.transfer(-3.25f);
  m.transfer(2.5e300);
  m.transfer((long long)-9000000000LL);
  m.transfer(18000000000000000000ull);
  m.transfer(true);
  m.transfer((unsigned char)200);
  m.transfer(text);
  m.transfer(bytes);
  // finish comes first because it adds the end mark, which the length written by putHeader has to
  // count.
  m.finish();
  m.putHeader(kHeader);
  CReceiveMsg r;
  r.setBuffer(m.data(), m.getSize());
  ASSERT_TRUE(r.checkHeader(kHeader));
  // On the reading side the argument only selects the type; its value is not used.
  EXPECT_EQ(r.transfer(0), -5);
  EXPECT_EQ(r.transfer(0u), 7u);
  EXPECT_EQ(r.transfer(0.0f), -3.25f);
  EXPECT_EQ(r.transfer(0.0), 2.5e300);
  EXPECT_EQ(r.transfer(0LL), -9000000000LL);
  EXPECT_EQ(r.transfer(0ULL), 18000000000000000000ull);
  EXPECT_EQ(r.transfer(false), true);
  EXPECT_EQ(r.transfer((unsigned char)0), 200);
  std::string textIn;
  EXPECT_EQ(r.transfer(textIn), "fingerprint");
  std::vector<uint8_t> bytesIn;
  EXPECT_EQ(r.transfer(bytesIn), bytes);
  // Past the last field: zeros, and the position stays at the end mark.
  uint32_t at = r.getPosition();
  // The result is 0 and not 42, so the argument does not act as a default for a missing field.
  EXPECT_EQ(r.transfer(42), 0);
  EXPECT_EQ(r.transfer(1.0f), 0.0f);
  std::string none = "x";
  EXPECT_EQ(r.transfer(none), "");
  uint8_t* block = new uint8_t[3];
  uint32_t n = 3;
  EXPECT_EQ(r.transfer(&block, &n), nullptr);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(r.getPosition(), at);
  // The position is counted from the start of the whole message, header included, so it can index
  // the sender's buffer directly.
  EXPECT_EQ(m.getBuffer()[at], 'X');
}

TEST(TypedMessage, ReaderConversions) {
  CReceiveMsg r;
  // '3' holding 300 as unsigned char: 44.
  Load(r, B({'3', 0, 0, 0, 4, 0, 0, 1, 44}));
  // 300 is 1 * 256 + 44, and only the low byte is kept, without an error.
  EXPECT_EQ(r.transfer((unsigned char)0), 44);
  // '2' holding 256 as bool: true; '3' holding 256 as bool: false.
  Load(r, B({'2', 0, 0, 0, 2, 1, 0, '3', 0, 0, 0, 4, 0, 0, 1, 0}));
  EXPECT_TRUE(r.transfer(false));
  // Both fields hold 256. The two-byte one is true because it is not zero as a whole, while the
  // four-byte one gives false, as its low byte 0 does.
  EXPECT_FALSE(r.transfer(true));
  // '1' holding 0xFF as a 32-bit integer: -1; '2' holding 0xFFFF: 65535.
  Load(r, B({'1', 0, 0, 0, 1, 0xFF, '2', 0, 0, 0, 2, 0xFF, 0xFF}));
  // The width of the stored field decides about the sign: a single byte is extended as signed, two
  // bytes are taken as unsigned.
  EXPECT_EQ(r.transfer(0), -1);
  EXPECT_EQ(r.transfer(0), 65535);
  // '1' as float is the signed byte; '2' as double the unsigned value; '4' as float its low 32 bits.
  Load(r, B({'1', 0, 0, 0, 1, 0xFE, '2', 0, 0, 0, 2, 0xFF, 0xFE, '4', 0, 0, 0, 8, 9, 9, 9, 9, 0x3F, 0x80, 0, 0}));
  EXPECT_EQ(r.transfer(0.0f), -2.0f);
  EXPECT_EQ(r.transfer(0.0), 65534.0);
  // The low half 0x3F800000 is taken as the bit pattern of a float, which is 1.0, and not
  // converted from an integer.
  EXPECT_EQ(r.transfer(0.0f), 1.0f);
  // '4' as a 32-bit integer: the low 32 bits; '3' as 64-bit: sign-extended (signed) or not (unsigned);
  // '3' as double: the single-precision value.
  Load(r, B({'4',  0,    0,   0, 8, 1, 2, 3,    4,    0,    0,    0,   7, '3', 0, 0, 0,    4,    0xFF, 0xFF,
             0xFF, 0xFE, '3', 0, 0, 0, 4, 0xFF, 0xFF, 0xFF, 0xFE, '3', 0, 0,   0, 4, 0x3F, 0xC0, 0,    0}));
  // The upper half, 0x01020304, is dropped without an error.
  EXPECT_EQ(r.transfer(0), 7);
  EXPECT_EQ(r.transfer(0LL), -2);
  EXPECT_EQ(r.transfer(0ULL), 0xFFFFFFFEull);
  // A '3' field may hold an integer or a float, and the requested type decides: for a double,
  // 0x3FC00000 is read as the float 1.5.
  EXPECT_EQ(r.transfer(0.0), 1.5);
  // Byte sequences from '6', '7' and '8' give one byte per element: its low 8 bits.
  Load(r, B({'6', 0, 0, 0, 2, 1, 2, 3, 4, '7', 0, 0, 0, 1, 9, 9, 9, 5, '8', 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 6}));
  std::vector<uint8_t> v;
  // The length of a sequence counts elements, not bytes: '6' with 2 takes four bytes, in elements
  // of two. The last byte of each is kept, so 1, 2, 3, 4 gives 2 and 4. The next read replaces the
  // vector's content and does not append.
  EXPECT_EQ(r.transfer(v), B({2, 4}));
  EXPECT_EQ(r.transfer(v), B({5}));
  std::string s;
  EXPECT_EQ(r.transfer(s), std::string("\x06"));
}

// There are two messages: the one with the exclamation mark is for a tag or length that does not
// suit the requested type, the other for data that runs out. In the huge case, 0x7FFFFFFF elements
// of 8 bytes need more than 32 bits for their size, so the bounds check must not let that product
// wrap.
TEST(TypedMessage, MalformedFields) {
  struct Case {
    const char* what;
    Bytes fields;
    bool endMark;
    bool scalar;
    const char* error;
  } cases[] = {
      {"tag outside the set", B({'9', 0, 0, 0, 4, 0, 0, 0, 1}), true, true, "Error in Protocol !"},
      {"scalar length 3", B({'3', 0, 0, 0, 3, 0, 0, 1}), true, true, "Error in Protocol !"},
      {"sequence tag read as scalar", B({'5', 0, 0, 0, 1, 7}), true, true, "Error in Protocol !"},
      {"scalar tag read as sequence", B({'3', 0, 0, 0, 4, 0, 0, 0, 1}), true, false, "Error in Protocol !"},
      {"length past the end", B({'5', 0, 0, 0, 9, 1, 2}), true, false, "Error in Protocol"},
      {"huge element count", B({'8', 0x7F, 0xFF, 0xFF, 0xFF, 1, 2}), true, false, "Error in Protocol"},
      {"field head cut", B({'3', 0, 0}), false, true, "Error in Protocol"},
  };
  for (const Case& c : cases) {
    CReceiveMsg r;
    // The cut field is loaded without an end mark, so the message stops after 3 of the 5 bytes of
    // a field head.
    Load(r, c.fields, c.endMark);
    try {
      if (c.scalar) {
        r.transfer(0);
      } else {
        std::vector<uint8_t> v;
        r.transfer(v);
      }
      ADD_FAILURE() << c.what;
    } catch (const std::string& text) {
      EXPECT_EQ(text, c.error) << c.what;
    }
  }
}

TEST(TypedMessage, WrongDirectionsAndHeaders) {
  CSendMsg s;
  CReceiveMsg r;
  uint8_t b[1] = {0};
  // EXPECT_THROW checks only the type of the exception. The inner catch compares the text and then
  // throws again so that the outer check still sees it.
  EXPECT_THROW(
      try { s.setBuffer(b, 1); } catch (const std::string& t) {
        EXPECT_EQ(t, "CSendMsg::setBuffer not allowed");
        throw;
      },
      std::string);
  EXPECT_THROW(
      try { r.getBuffer(); } catch (const std::string& t) {
        EXPECT_EQ(t, "CReceiveMsg::getBuffer not allowed");
        throw;
      },
      std::string);
  EXPECT_FALSE(s.checkHeader(kHeader));
  r.setBuffer(kHeader, 4);
  EXPECT_FALSE(r.checkHeader(kHeader));
  // Four bytes are too few for header and length, so the position does not move.
  EXPECT_EQ(r.getPosition(), 0u);
  const uint8_t other[9] = {'T', 'E', 'S', 'X', 0, 0, 0, 0, 1};
  r.setBuffer(other, 9);
  EXPECT_FALSE(r.checkHeader(kHeader));
  // With nine bytes the position moves past header and length even though the header differs, so
  // only the return value tells whether it matched.
  EXPECT_EQ(r.getPosition(), 9u);
}

// A socket with two members, sending through its request routine.
class Pair : public CMsgSocket {
 public:
  Pair() : CMsgSocket(0, kHeader) {}
  // One line serves both directions: a sending message writes the member and returns it, a
  // receiving one ignores it and returns the field. The order has to be the same as in
  // transferReply, because one socket reads there what another wrote here.
  void transferRequest(CMsgBase& m) override {
    a = m.transfer(a);
    text = m.transfer(text);
  }
  void transferReply(CMsgBase& m) override {
    a = m.transfer(a);
    text = m.transfer(text);
    // The throw comes after both members are read. It is an int, not a string, so receive has to
    // turn exceptions of other types into a result as well.
    if (failAfterFirst) throw 7;
  }
  int a = 0;
  std::string text;
  bool failAfterFirst = false;
};

TEST(TypedMessage, SocketSendsAndReceives) {
  Pair out;
  // Before the first send or receive the socket has no message, so asking for its size is an
  // error.
  EXPECT_THROW(
      try { out.getSendSize(); } catch (const std::string& t) {
        EXPECT_EQ(t, "socket not initialized");
        throw;
      },
      std::string);
  out.a = 12345;
  out.text = "hello";
  const uint8_t* bytes = out.send();
  size_t n = out.getSendSize();
  // The parts are 9 bytes of header and length, 9 for the int field, 5 + 5 for "hello" and 1 end
  // mark, 29 in all.
  EXPECT_EQ(n, 9u + 9 + 10 + 1);
  Bytes copy(bytes, bytes + n);
  Pair in;
  EXPECT_EQ(in.receive(copy.data(), copy.size()), 0);
  EXPECT_EQ(in.a, 12345);
  EXPECT_EQ(in.text, "hello");
  // After a successful receive the size is that of the message received, although this socket has
  // sent nothing.
  EXPECT_EQ(in.getSendSize(), n);
  // A different header: result 1, nothing read.
  Pair other;
  copy[3] = 'X';
  EXPECT_EQ(other.receive(copy.data(), copy.size()), 1);
  EXPECT_EQ(other.a, 0);
  // A failure while reading: result 1 and no message; what was read stays read.
  copy[3] = 'T';
  Pair failing;
  failing.failAfterFirst = true;
  EXPECT_EQ(failing.receive(copy.data(), copy.size()), 1);
  EXPECT_EQ(failing.a, 12345);
  EXPECT_THROW(failing.getSendSize(), std::string);
  // Every truncated prefix is received without a crash (its fields read as zeros or fail).
  for (size_t cut = 0; cut < n; ++cut) {
    Pair p;
    int result = p.receive(copy.data(), cut);
    EXPECT_TRUE(result == 0 || result == 1);
    if (cut < 9) {
      EXPECT_EQ(p.a, 0);
    }
  }
}

}  // namespace
