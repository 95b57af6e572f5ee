// The fingerprint stream (AUID version 5), the older container and the signing object's calls.
#include <gtest/gtest.h>

#include "base/byte_order.h"
#include "fingerprint/audio_sign_types.h"
#include "fingerprint/auid_container.h"
#include "fingerprint/byte_io.h"
#include "fingerprint/rsa_object.h"
#include "fingerprint/sign_data.h"
#include "fingerprint/signed_meta_stream.h"
#include "tests/fingerprint/fp_test_util.h"

using namespace fingerprint;

using namespace fptest;

namespace {

// A signing object that records every call and answers as configured.
class RecordingSigner : public CRsaObject {
 public:
  // The defaults describe a signer that can sign and check, and whose two keys agree. A test
  // changes one field to get one failure.
  int canSignResult = 1;
  int canCheckResult = 1;
  Bytes signingKey = Text("PUBKEY");
  Bytes verifyKey = Text("PUBKEY");
  Bytes signature = Text("SIG!");
  // Zero accepts the signature; the tests use 1 for a refusal. The answer does not depend on the
  // signature bytes passed in.
  int verifyResult = 0;
  // Holds the calls in order, with their bytes, so the tests can compare both the sequence and the
  // hashed data. canSign, canCheckDigest and getSigningKey are not logged, which is why a signing
  // log begins with signInit.
  std::vector<std::string> calls;

  int canSign() override { return canSignResult; }
  int canCheckDigest() override { return canCheckResult; }
  // The pointer refers to the member's own storage, so it holds only while the signer lives and
  // signingKey is unchanged. The other getters and signFinal work the same way.
  int getSigningKey(const uint8_t** key) override {
    *key = signingKey.data();
    return int(signingKey.size());
  }
  int getVerifyKey(const uint8_t** key) override {
    calls.push_back("getVerifyKey");
    *key = verifyKey.data();
    return int(verifyKey.size());
  }
  int signInit() override {
    calls.push_back("signInit");
    return 0;
  }
  void signUpdate(const uint8_t* bytes, uint32_t length) override {
    // The string is built with an explicit length, so zero bytes in binary data are logged rather
    // than ending the text.
    calls.push_back("signUpdate:" + std::string(reinterpret_cast<const char*>(bytes), length));
  }
  int signFinal(const uint8_t** out, uint32_t* length) override {
    calls.push_back("signFinal");
    *out = signature.data();
    *length = uint32_t(signature.size());
    return 0;
  }
  int verifyInit() override {
    calls.push_back("verifyInit");
    return 0;
  }
  void verifyUpdate(const uint8_t* bytes, uint32_t length) override {
    calls.push_back("verifyUpdate:" + std::string(reinterpret_cast<const char*>(bytes), length));
  }
  int verifyFinal(const uint8_t* sig, uint32_t length) override {
    calls.push_back("verifyFinal:" + std::string(reinterpret_cast<const char*>(sig), length));
    return verifyResult;
  }
};

// A stream buffer that cannot seek.
class ForwardOnly : public std::streambuf {
 public:
  // Only the read area is set. The base class's seek functions then report failure, which is what
  // makes this source forward-only.
  explicit ForwardOnly(std::string bytes) : data(std::move(bytes)) {
    setg(data.data(), data.data(), data.data() + data.size());
  }

 private:
  // The read area points into this string, so it must stay unchanged for the life of the buffer.
  std::string data;
};

// The block length 7 counts the id length byte, "VER", the value length byte and "V6" (1 + 3 + 1 +
// 2). With the tag and the length byte the block takes 12 bytes.
Bytes VerBlock() { return Cat({Text("META"), B({7, 3}), Text("VER"), B({2}), Text("V6")}); }
// The chunk length 0x0D is 13: one byte for the signature length, here 0 for unsigned, and the 12
// bytes of the META block.
Bytes VerStream(int version = 5) { return Cat({Text("AUID"), B({0, 0, 0, version}), B({0x0D, 0}), VerBlock()}); }
// The length 0x0A is 1 + 4 + 1 + 4, and the value is 42 in big-endian order. The whole block takes
// 15 bytes, the number added to the chunk lengths further down.
Bytes TimeBlock() { return Cat({Text("META"), B({0x0A, 0x04}), Text("TIME"), B({0x04, 0, 0, 0, 0x2A})}); }

// A matrix of one row and one column in 24 bytes: three 4-byte tags, two big-endian sizes and
// 0x3F800000, which is 1.0f.
Bytes FloatMat() {
  return Cat({Text("MAT\n"), B({'f', 'l', 't', 0}), Text("bin\n"), B({0, 0, 0, 1, 0, 0, 0, 1, 0x3F, 0x80, 0, 0})});
}

// FPAR has no length field, only 12 fixed bytes: 0x437A0000 is 250.0f, 0x457A0000 is 4000.0f, and
// the count is 32.
Bytes Fpar() { return Cat({Text("FPAR"), B({0x43, 0x7A, 0, 0, 0x45, 0x7A, 0, 0, 0, 0, 0, 32})}); }

// Takes 58 bytes with FPAR (9 + 16 + 33) and 42 without. The FEAT length 0x1C is 28, the 4-byte
// data id and the 24-byte matrix.
Bytes SubChunks(bool withFpar) {
  return Cat({Text("VERS"), B({4}), Text("F2C7"), withFpar ? Fpar() : Bytes(), Text("FEAT"), B({0x1C}), Text("DATA"),
              FloatMat()});
}

// The older stream of the reference example: version 4, chunk length 73, META block with TIME.
Bytes OlderStream(bool withFpar = true, const Bytes& meta = TimeBlock()) {
  Bytes sub = SubChunks(withFpar);
  // The chunk length is written as one byte, which works only up to 127, since a set high bit
  // continues the number in the next byte. The default stream has 58 + 15 = 73.
  return Cat({Text("AUID"), B({0, 0, 0, 4}), B({int(sub.size() + meta.size())}), sub, meta});
}

// Like a plain exception check, but the older container also throws a bare int, which is returned
// as "int -1" and so stays distinct from a message.
template <class F>
std::string Thrown(F f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& e) {
    return e;
  } catch (int e) {
    return "int " + std::to_string(e);
  }
  return "";
}

// Returns the error text, or an empty string after a successful read. The stream object belongs to
// the caller, who can look at what was read or use it again.
std::string ReadStream(const Bytes& bytes, CSignedMetaStream& stream) {
  std::istringstream in(AsString(bytes));
  return Thrown([&] { stream.read(in); });
}

// Returns the parser's status and, on request, the bytes it left unread, which shows exactly where
// it stopped. They are taken from the stream buffer directly, so the state flags of the stream do
// not matter.
int Parse(const Bytes& bytes, CAuidContainer& container, std::string* rest = nullptr) {
  std::istringstream in(AsString(bytes));
  int status = container.parseStream(in);
  if (rest) *rest = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return status;
}

}  // namespace

TEST(SignedStream, UnsignedExample) {
  CSignedMetaStream stream;
  std::memcpy(stream.add("VER", 2), "V6", 2);
  std::ostringstream out;
  EXPECT_EQ(stream.write(out), 0);
  EXPECT_EQ(FromString(out.str()), VerStream());
  // 22 bytes: tag 4, version 4, two length bytes and the 12-byte block.
  EXPECT_EQ(out.str().size(), 22u);

  // Versions 5 and 64 are read, while their neighbours 6 and 63 are refused below, so the check is
  // not a simple range.
  for (int version : {5, 64}) {
    CSignedMetaStream back;
    EXPECT_EQ(ReadStream(VerStream(version), back), "");
    ASSERT_EQ(back.count(), 1);
    EXPECT_EQ(back.getVersion(), version);
    // The comparison as a C string relies on a zero byte after the two value bytes.
    EXPECT_STREQ(reinterpret_cast<const char*>(back.getFrame(0).getValue()), "V6");
  }
  CSignedMetaStream back;
  EXPECT_EQ(ReadStream(VerStream(6), back), "incompatible file version!");
  EXPECT_EQ(ReadStream(VerStream(63), back), "incompatible file version!");
}

TEST(SignedStream, Refusals) {
  CSignedMetaStream stream;
  Bytes good = VerStream();
  // Cuts the 22-byte stream at each length from 0 to 21, so every field is missing or broken off
  // once.
  for (size_t n = 0; n < good.size(); ++n)
    EXPECT_EQ(ReadStream(Bytes(good.begin(), good.begin() + n), stream), "stream mismatch!") << n;
  Bytes notAuid = good;
  notAuid[0] = 'X';
  EXPECT_EQ(ReadStream(notAuid, stream), "stream mismatch!");
  Bytes zeroLength = good;
  // Byte 8 is the chunk length. Zero leaves no room even for the signature length byte that has to
  // follow.
  zeroLength[8] = 0;
  EXPECT_EQ(ReadStream(zeroLength, stream), "stream mismatch!");
  Bytes signatureTooLong = good;
  // Byte 9 is the signature length. 13 bytes and the length byte itself make 14, one more than the
  // chunk length of 13.
  signatureTooLong[9] = 0x0D;
  EXPECT_EQ(ReadStream(signatureTooLong, stream), "stream mismatch!");
  // Five length bytes of seven bits each make 0xFFFFFFFF. The length must be checked against the
  // bytes present before it is used for sizes or sums.
  Bytes hugeLength = Cat({Text("AUID"), B({0, 0, 0, 5, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0}), VerBlock()});
  EXPECT_EQ(ReadStream(hugeLength, stream), "stream mismatch!");
  // A META length that disagrees with the chunk length.
  Bytes shortMeta = good;
  shortMeta[12] = 6;
  EXPECT_EQ(ReadStream(shortMeta, stream), "stream mismatch!");
  CSignedMetaStream empty;
  std::ostringstream out;
  EXPECT_EQ(Thrown([&] { empty.write(out); }), "no data to write!");
}

// A signer that cannot sign is not an error: the output is byte for byte the unsigned stream, and
// only a warning on std::cout tells the user.
TEST(SignedStream, SignerWithoutKeyWritesUnsigned) {
  RecordingSigner signer;
  signer.canSignResult = 0;
  CSignedMetaStream stream;
  std::memcpy(stream.add("VER", 2), "V6", 2);
  stream.setSigner(&signer);
  std::ostringstream out;
  Capture console(std::cout);
  stream.write(out);
  EXPECT_EQ(console.text(), "Warning: RSA object loaded but without key for signing.Fingerprints won't be signed!\n");
  EXPECT_EQ(FromString(out.str()), VerStream());
}

TEST(SignedStream, SignedChunk) {
  RecordingSigner signer;
  CSignedMetaStream stream;
  std::memcpy(stream.add("VER", 2), "V6", 2);
  stream.setSigner(&signer);
  std::ostringstream out;
  stream.write(out);
  // The META block is hashed first and the public key after it, so the signature covers the key
  // too. Reading has to feed the same bytes in the same order.
  EXPECT_EQ(signer.calls, (std::vector<std::string>{"signInit", "signUpdate:" + AsString(VerBlock()),
                                                    "signUpdate:PUBKEY", "signFinal"}));
  // The signature part is a marker, the key and the signature, each of the last two behind its
  // length: 1 + 1 + 6 + 1 + 4 = 13 bytes. The chunk length is then 1 + 13 + 12 = 26.
  Bytes part = Cat({Text("1"), B({6}), Text("PUBKEY"), B({4}), Text("SIG!")});
  Bytes expected =
      Cat({Text("AUID"), B({0, 0, 0, 5}), B({int(1 + part.size() + 12), int(part.size())}), part, VerBlock()});
  EXPECT_EQ(FromString(out.str()), expected);

  // Without a signer the META block stays unread.
  {
    std::istringstream in(out.str());
    CSignedMetaStream back;
    back.read(in);
    EXPECT_EQ(back.count(), 0);
    // The key is still kept, so a caller can see which key signed a stream that it could not
    // verify.
    EXPECT_EQ(back.getKey(), Text("PUBKEY"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), AsString(VerBlock()));
  }
  // With a signer it is verified and read.
  {
    RecordingSigner reader;
    std::istringstream in(out.str());
    CSignedMetaStream back(in, &reader);
    EXPECT_EQ(back.count(), 1);
    EXPECT_EQ(back.getSignedMarker(), '1');
    // The key is fetched before hashing starts, because a key that differs from the one in the
    // stream ends the read at once. The updates mirror those made when signing.
    EXPECT_EQ(reader.calls,
              (std::vector<std::string>{"getVerifyKey", "verifyInit", "verifyUpdate:" + AsString(VerBlock()),
                                        "verifyUpdate:PUBKEY", "verifyFinal:SIG!"}));
  }
  {
    RecordingSigner wrongKey;
    // The key has the same length but other bytes, so a comparison of lengths alone would not
    // catch it.
    wrongKey.verifyKey = Text("OTHERK");
    std::istringstream in(out.str());
    EXPECT_EQ(Thrown([&] { CSignedMetaStream back(in, &wrongKey); }), "veryfication key dosn't fit to encryption key!");
  }
  {
    RecordingSigner failing;
    failing.verifyResult = 1;
    std::istringstream in(out.str());
    EXPECT_EQ(Thrown([&] { CSignedMetaStream back(in, &failing); }), "signature failed security verification");
  }
  {
    RecordingSigner noKey;
    // A signer without a key cannot verify, so the frames stay unread. This is no error, and the
    // caller has to look at count() to notice.
    noKey.verifyKey.clear();
    std::istringstream in(out.str());
    CSignedMetaStream back(in, &noKey);
    EXPECT_EQ(back.count(), 0);
  }
}

// Version 4 is converted into frames: the features, the Tuid and the Cuid join the TIME frame that
// the stream brings. The largest positive value is no version at all; the oldest layout has its
// chunk length in these four bytes.
TEST(SignedStream, OlderVersionsGoToTheContainerReader) {
  for (int32_t version : {4, 2147483647}) {
    Bytes bytes = OlderStream();
    uint8_t* p = bytes.data() + 4;
    PutU32BE(p, uint32_t(version));
    CSignedMetaStream stream;
    Capture err;
    std::string error = ReadStream(bytes, stream);
    if (version == 4) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(stream.getVersion(), 4);
      EXPECT_GE(stream.findIndex("FeatObj"), 0);
      EXPECT_GE(stream.findIndex("Tuid"), 0);
      EXPECT_GE(stream.findIndex("Cuid"), 0);
      EXPECT_GE(stream.findIndex("TIME"), 0);
    } else {
      // The oldest layout with a chunk length beyond the stream: refused.
      EXPECT_EQ(error, "cannot parse wholestream!");
    }
  }
  // The same version 4 bytes that are read above are refused when the source cannot seek, so older
  // streams need a seekable input.
  ForwardOnly buffer(AsString(OlderStream()));
  std::istream forward(&buffer);
  CSignedMetaStream stream;
  EXPECT_EQ(Thrown([&] { stream.read(forward); }), "stream mismatch!");
}

TEST(OlderContainer, ReferenceExample) {
  Bytes bytes = OlderStream();
  EXPECT_EQ(bytes[8], 0x49);
  CAuidContainer container(1, nullptr, nullptr);
  // The status is a set of bits: 1 for the AUID chunk, 2 for the META block and 4 for an ID3 tag.
  // 3 therefore means chunk and META block without a tag.
  EXPECT_EQ(Parse(bytes, container), 3);
  EXPECT_EQ(container.getStreamVersion(), 4);
  EXPECT_EQ(container.getChunkLength(), 73u);
  // The sub-chunks alone: the chunk length 73 less the 15 bytes of the META block.
  EXPECT_EQ(container.getStreamSize(), 58u);
  // The version text "F2C7" is split into the number after F and the number after C.
  EXPECT_EQ(container.getVersF(), 2.0);
  EXPECT_EQ(container.getVersC(), 7.0);
  // The text returned when the stream has no INFO sub-chunk.
  EXPECT_EQ(container.getInfo(), "NO_INFO");
  ASSERT_EQ(container.getFeatCount(), 1);
  EXPECT_EQ(container.getFeatId(0), 1);
  // The FEAT length 28 without the 4-byte data id, which leaves the matrix.
  EXPECT_EQ(container.getFeatLength(0), 24);
  EXPECT_EQ(container.getFpar()->highFrequency, 4000.0f);
  HeapMatrix<float> m;
  container.getFeatMatrix(m);
  EXPECT_EQ(m.getRows(), 1u);
  EXPECT_EQ(m.at(0, 0), 1.0f);
  EXPECT_EQ(container.count(), 1);
  Capture err;
  // A bad index returns nullptr or -1 and prints a message instead of throwing. Index 1 is just
  // past the single entry, and -1 covers the other side.
  EXPECT_EQ(container.getFeatData(1), nullptr);
  EXPECT_EQ(container.getFeatLength(-1), -1);
  EXPECT_EQ(err.text(),
            "ERROR container subscript out of range (size=1)\nERROR container subscript out of range (size=1)\n");

  CAuidContainer noFpar(1, nullptr, nullptr);
  // Without the 16 bytes of FPAR the chunk length is 57, or 0x39. The status is then 1 with no
  // META frames, and the parameters read back as 250, 4000 and 32.
  Bytes short57 = OlderStream(false);
  EXPECT_EQ(short57[8], 0x39);
  EXPECT_EQ(Parse(short57, noFpar), 1);
  EXPECT_EQ(noFpar.count(), 0);
  EXPECT_EQ(noFpar.getFpar()->lowFrequency, 250.0f);
  EXPECT_EQ(noFpar.getFpar()->highFrequency, 4000.0f);
  EXPECT_EQ(noFpar.getFpar()->count, 32);
}

TEST(OlderContainer, ConvertsToOneFeatureObject) {
  CAudioSignMulti sign;
  std::istringstream in(AsString(OlderStream()));
  sign.read(in, nullptr);
  CSignDataMulti* content = sign.getSignData();
  ASSERT_NE(content, nullptr);
  auto* sfm = dynamic_cast<CSignDataSFM*>(content->find("SFM"));
  ASSERT_NE(sfm, nullptr);
  // The id 2 and the Cuid 7 checked below agree with the version text "F2C7".
  EXPECT_EQ(sfm->getId(), 2);
  EXPECT_EQ(sfm->getTemporalResolution(), 32);
  // The FPAR count 32 becomes the temporal resolution, and at 30 ms each that is 960 ms per row.
  EXPECT_EQ(sfm->getMsPerRow(), 960.0f);
  EXPECT_EQ(sfm->getMatrix().at(0, 0), 1.0f);
  EXPECT_EQ(content->getTime(), 42u);
  int32_t cuid = content->getMetaFrames().findIndex("Cuid");
  ASSERT_GE(cuid, 0);
  EXPECT_EQ(base::LoadBe32(content->getMetaFrames().getFrame(cuid).getValue()), 7u);
}

TEST(OlderContainer, TruncatedStreamsAreRefused) {
  Bytes bytes = OlderStream();
  Capture err;
  // All proper prefixes of the 82 bytes must throw. That includes the one of 67 bytes, which ends
  // cleanly after the sub-chunks but lacks the META block that the chunk length promises.
  for (size_t n = 0; n < bytes.size(); ++n) {
    CAudioSignMulti sign;
    std::istringstream in(AsString(Bytes(bytes.begin(), bytes.begin() + n)));
    EXPECT_NE(Thrown([&] { sign.read(in, nullptr); }), "") << n;
  }
}

TEST(OlderContainer, VersionsAndLayouts) {
  Capture err;
  CAuidContainer bad(1, nullptr, nullptr);
  // An unsupported version gives 0, no bit set, while the damaged streams below give a negative
  // status.
  EXPECT_EQ(Parse(Cat({Text("AUID"), B({0, 0, 0, 7})}), bad), 0);
  EXPECT_EQ(err.text(), "ERROR stream version not compatible\n");

  // The oldest layout: chunk length 256, 4-byte lengths, pad bytes after odd payloads.
  Bytes subs = Cat({Text("VERS"), B({0, 0, 0, 3}), Text("F2x"), B({0}), Text("INFO"), B({0, 0, 0, 3}), Text("VAD"),
                    B({0}), Text("TUID"), B({0xFF, 0xFF, 0xFF, 0xFE}), Fpar()});
  Bytes feat = Cat({Text("FEAT"), B({0, 0, 0, 0x1C}), Text("DATA"), FloatMat()});
  // The four bytes after the tag are not a version here but the chunk length, 0x100 = 256. The
  // parser reports this layout as stream version 2.
  Bytes oldest = Cat({Text("AUID"), B({0, 0, 1, 0}), subs, feat, TimeBlock()});
  CAuidContainer container(1, nullptr, nullptr);
  EXPECT_EQ(Parse(oldest, container), 3);
  EXPECT_EQ(container.getStreamVersion(), 2);
  EXPECT_EQ(container.getChunkLength(), 256u);
  EXPECT_EQ(container.getVers(), "F2x");
  EXPECT_EQ(container.getInfo(), "VAD");
  // The oldest layout stores the TUID in four bytes, and it is widened with its sign: 0xFFFFFFFE
  // is -2, which fills the upper half with ones.
  EXPECT_EQ(container.getTuid(), 0xFFFFFFFFFFFFFFFEull);
  EXPECT_EQ(container.getFeatCount(), 1);

  // A FEAT payload too short for its data id, and a sub-chunk longer than the chunk.
  CAuidContainer shortFeat(1, nullptr, nullptr);
  EXPECT_EQ(Parse(Cat({Text("AUID"), B({0, 0, 0, 3, 20}), Text("FEAT"), B({2}), Text("ab")}), shortFeat), -1);
  CAuidContainer longVers(1, nullptr, nullptr);
  // 0x8F 0x7F is a two-byte length of 15 * 128 + 127 = 2047, far more than the chunk length of 8.
  EXPECT_EQ(Parse(Cat({Text("AUID"), B({0, 0, 0, 3, 8}), Text("VERS"), B({0x8F, 0x7F})}), longVers), -1);
  CAuidContainer unknown(1, nullptr, nullptr);
  EXPECT_EQ(Parse(Cat({Text("AUID"), B({0, 0, 0, 3, 8}), Text("WHAT"), B({0})}), unknown), -1);
}

TEST(OlderContainer, SubChunkConsistency) {
  Capture err;
  CAuidContainer twoFpar(1, nullptr, nullptr);
  Bytes bytes = Cat({Text("AUID"), B({0, 0, 0, 3, 40}), Fpar(), Fpar()});
  // A second FPAR throws an int instead of returning a status, so callers of parseStream must be
  // ready for both.
  EXPECT_EQ(Thrown([&] { Parse(bytes, twoFpar); }), "int -1");
  EXPECT_NE(err.text().find("FeatPara member already instantiated\n"), std::string::npos);

  // The second argument is the version text that the container expects. A VERS sub-chunk with
  // other text makes the parse fail.
  CAuidContainer versions(1, "F1C1", nullptr);
  EXPECT_EQ(Parse(Cat({Text("AUID"), B({0, 0, 0, 3, 10}), Text("VERS"), B({4}), Text("F2C7")}), versions), -1);
  EXPECT_NE(err.text().find("Error: stream version mismatch\n"), std::string::npos);

  CAuidContainer tuids(1, nullptr, nullptr);
  // In this layout a TUID has eight bytes and no length field, so two of them fill the chunk
  // length of 24. A repeated TUID must equal the first; 5 followed by 6 is refused.
  Bytes twoTuids = Cat({Text("AUID"), B({0, 0, 0, 3, 24}), Text("TUID"), B({0, 0, 0, 0, 0, 0, 0, 5}), Text("TUID"),
                        B({0, 0, 0, 0, 0, 0, 0, 6})});
  EXPECT_EQ(Parse(twoTuids, tuids), -1);
  EXPECT_NE(err.text().find("Error: tuid mismatch\n"), std::string::npos);

  CAuidContainer tuid(1, nullptr, nullptr);
  EXPECT_EQ(tuid.setTuid(5), 1);
  // Zero is not a valid TUID. The refused call leaves the 5 set before in place.
  EXPECT_EQ(tuid.setTuid(0), -1);
  EXPECT_EQ(tuid.getTuid(), 5u);
  EXPECT_NE(err.text().find("ERROR invalid TUID: use values > 0\n"), std::string::npos);
}

TEST(OlderContainer, Id3TagsAndSecondChunk) {
  Bytes body(257, 'x');
  // The ID3 size has seven bits in each byte, so 2, 1 means 2 * 128 + 1 = 257, the length of the
  // body. Read as plain bytes it would be 513, and the parser would run past the tag.
  Bytes tag = Cat({Text("ID3"), B({4, 0, 0, 0, 0, 2, 1}), body});
  // The flag 0x10 announces a 10-byte footer that the size field does not count, so the tag takes
  // 10 + 257 + 10 = 277 bytes instead of 267.
  Bytes footerTag = Cat({Text("ID3"), B({4, 0, 0x10, 0, 0, 2, 1}), body, Text("3DI"), B({4, 0, 0x10, 0, 0, 2, 1})});
  CAuidContainer plain(1, nullptr, nullptr);
  std::string rest;
  EXPECT_EQ(Parse(Cat({tag, Text("tail")}), plain, &rest), 4);
  EXPECT_EQ(plain.getId3Tag().size(), 267u);
  // Nothing after the tag may be consumed, since the caller goes on reading from there.
  EXPECT_EQ(rest, "tail");
  CAuidContainer withFooter(1, nullptr, nullptr);
  EXPECT_EQ(Parse(Cat({footerTag, Text("tail")}), withFooter, &rest), 4);
  EXPECT_EQ(withFooter.getId3Tag().size(), 277u);
  EXPECT_EQ(rest, "tail");
  CAuidContainer cut(1, nullptr, nullptr);
  // One byte short of the announced body is an error, not a shorter tag.
  EXPECT_EQ(Parse(Bytes(tag.begin(), tag.end() - 1), cut), -1);

  // Version 3 has no running count: tags after the META block are skipped; a second AUID stays.
  Bytes sub = SubChunks(true);
  Bytes v3 = Cat({Text("AUID"), B({0, 0, 0, 3}), B({int(sub.size() + 15)}), sub, TimeBlock(), tag, Text("AUID....")});
  CAuidContainer container(1, nullptr, nullptr);
  // 7 is 1 + 2 + 4: chunk, META block and tag were all found in one pass.
  EXPECT_EQ(Parse(v3, container, &rest), 7);
  EXPECT_EQ(rest, "AUID....");
}

TEST(OlderContainer, DigestSignature) {
  auto dsigBlock = [](const Bytes& key, const Bytes& signature) {
    // The value has the same form as the signature part of a newer stream: the marker 1, then key
    // and signature, each behind a one-byte length. For "PUBKEY" and "SIG!" that is 13 bytes.
    Bytes value = Cat({B({1, int(key.size())}), key, B({int(signature.size())}), signature});
    CMetaVec list;
    std::memcpy(list.add("dsig", uint32_t(value.size())), value.data(), value.size());
    Bytes block(size_t(list.getBlockSize()));
    list.writeBlock(block.data());
    return block;
  };
  Capture err;
  {
    RecordingSigner signer;
    CAuidContainer container(1, nullptr, &signer);
    EXPECT_EQ(Parse(OlderStream(true, dsigBlock(Text("PUBKEY"), Text("SIG!"))), container), 3);
    // The digest covers eight zero bytes, the version text, the three FPAR values one by one, the
    // key and the matrix; the TIME frame has no part in it. The strings have explicit lengths
    // because they contain zero bytes, which would otherwise end them.
    EXPECT_EQ(signer.calls,
              (std::vector<std::string>{"getVerifyKey", "verifyInit", "verifyUpdate:" + std::string(8, '\0'),
                                        "verifyUpdate:F2C7", "verifyUpdate:" + std::string("\x43\x7A\0\0", 4),
                                        "verifyUpdate:" + std::string("\x45\x7A\0\0", 4),
                                        "verifyUpdate:" + std::string("\0\0\0\x20", 4), "verifyUpdate:PUBKEY",
                                        "verifyUpdate:" + AsString(FloatMat()), "verifyFinal:SIG!"}));
    // Converted streams drop the digest frame.
    std::istringstream in(AsString(OlderStream(true, dsigBlock(Text("PUBKEY"), Text("SIG!")))));
    CSignedMetaStream stream(in, &signer);
    EXPECT_EQ(stream.findIndex("dsig"), -1);
  }
  {
    RecordingSigner signer;
    CAuidContainer container(1, nullptr, &signer);
    // A foreign key does not stop the parse: the content is read, and bit 8 is added to the
    // status, giving 11. Callers that need a verified stream have to test that bit.
    EXPECT_EQ(Parse(OlderStream(true, dsigBlock(Text("OTHER"), Text("SIG!"))), container), 3 | 8);
    EXPECT_NE(err.text().find("Error: wrong public key - it's not the correspondent of\n"
                              "the used encryption key. Cannot verify signature!\n"),
              std::string::npos);
  }
  {
    RecordingSigner signer;
    signer.verifyResult = 1;
    CAuidContainer container(1, nullptr, &signer);
    // A signature that the signer rejects gives -2, which differs from the -1 of a damaged stream.
    EXPECT_EQ(Parse(OlderStream(true, dsigBlock(Text("PUBKEY"), Text("BAD"))), container), -2);
  }
  {
    RecordingSigner signer;
    CAuidContainer container(1, nullptr, &signer);
    Bytes malformed = dsigBlock(Text("PUBKEY"), Text("SIG!"));
    // The index skips the tag and block length (5), the id length (1), "dsig" (4), the value
    // length (1) and the marker (1), and so lands on byte 12. A key of 127 bytes cannot fit in a
    // value of 13.
    malformed[5 + 1 + 4 + 1 + 1] = 0x7F;  // key length beyond the value
    EXPECT_EQ(Parse(OlderStream(true, malformed), container), -3);
    EXPECT_NE(err.text().find("Error: bad md5 Signature\n"), std::string::npos);
  }
  {
    RecordingSigner signer;
    // A signer that cannot check digests is not asked to: the status stays 3 although the key "X"
    // is not the signer's.
    signer.canCheckResult = 0;
    CAuidContainer container(1, nullptr, &signer);
    EXPECT_EQ(Parse(OlderStream(true, dsigBlock(Text("X"), Text("Y"))), container), 3);
  }
}

TEST(OlderContainer, RealId3TagsAreSkippedExactly) {
#ifdef _WIN32
  // GTEST_SKIP returns from the test, so the code below is still compiled on Windows but not run.
  GTEST_SKIP() << "mid3v2 runs on the build host only";
#endif
  // A non-zero exit code is taken to mean that the tool is missing, which skips the test instead
  // of failing it.
  if (RunCommand("mid3v2 --version") != 0) GTEST_SKIP() << "mid3v2 (python3-mutagen) not installed";
  TempDir dir;
  const std::string payload = "AUID-PAYLOAD";
  WriteFile(dir / "tagged", Text(payload));
  ASSERT_EQ(RunCommand("mid3v2 -t 'A Title' -a 'Some Artist' -A Album -y 2024 '" + (dir / "tagged").string() + "'"), 0);
  Bytes tagged = ReadFile(dir / "tagged");
  ASSERT_GT(tagged.size(), payload.size());
  // The tool puts its tag in front of the payload, so everything before the last 12 bytes is the
  // tag. The next check confirms that the payload itself is unchanged.
  Bytes tag(tagged.begin(), tagged.end() - payload.size());
  ASSERT_EQ(AsString(Bytes(tagged.end() - payload.size(), tagged.end())), payload);

  CAuidContainer container(1, nullptr, nullptr);
  std::string rest;
  EXPECT_EQ(Parse(tagged, container, &rest), 4);
  // The tag is kept byte for byte, header included, and not just skipped.
  EXPECT_EQ(container.getId3Tag(), tag);
  EXPECT_EQ(rest, payload);

  Bytes sub = SubChunks(true);
  Bytes v3 = Cat({Text("AUID"), B({0, 0, 0, 3}), B({int(sub.size() + 15)}), sub, TimeBlock(), tag, Text("AUID")});
  CAuidContainer after(1, nullptr, nullptr);
  // The same tag behind a version 3 chunk: it must be found after the META block, and the next
  // AUID must stay unread.
  EXPECT_EQ(Parse(v3, after, &rest), 7);
  EXPECT_EQ(after.getId3Tag(), tag);
  EXPECT_EQ(rest, "AUID");
}
