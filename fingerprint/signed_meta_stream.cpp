/*
 * Turns a list of meta frames into one length-checked, optionally signed chunk and back. Writing
 * builds the META block in memory first when signing, because the signature covers the block
 * followed by the key and is stored ahead of the block. Reading takes the parts in stored order,
 * checks the signature over the same two pieces and only then parses the frames. Streams of an
 * older version are handed to the container parser and converted to the same frames. The signer is
 * borrowed and has to stay alive while the stream uses it.
 */
#include "fingerprint/signed_meta_stream.h"

#include <cstring>
#include <iostream>
#include <string>

#include "base/byte_order.h"
#include "fingerprint/auid_container.h"
#include "fingerprint/byte_io.h"
#include "fingerprint/feature_object.h"
#include "fingerprint/number_text.h"
#include "fingerprint/rsa_object.h"

namespace fingerprint {

namespace {

[[noreturn]] void Fail(const char* text) { throw std::string(text); }

std::vector<uint8_t> CopyKey(const uint8_t* bytes, int length) {
  // A negative length from the signer would turn into an invalid range, so it gives an empty key
  // like a null pointer does.
  if (!bytes || length <= 0) return {};
  return std::vector<uint8_t>(bytes, bytes + length);
}

// The first FEAT entry's MAT type name selects the element type of the converted feature object.
template <class T>
void AppendContainerFeature(CMetaVec& frames, CAuidContainer& container) {
  // The defaults stand in when the container has no parameter block; being a local of the
  // function, they outlive the reference bound to them.
  const FeatPara defaults;
  const FeatPara& fpar = container.getFpar() ? *container.getFpar() : defaults;
  CFeatureObject<T> object(TruncToUInt16(container.getVersF()), "SFM");
  object.setIntParam("sr", fpar.count);
  object.setIntParam("lf", TruncToInt32(fpar.lowFrequency));
  object.setIntParam("uf", TruncToInt32(fpar.highFrequency));
  if constexpr (std::is_same_v<T, float>) {
    // The text may stand anywhere in the container's info, and only float features get the flag.
    if (container.getInfo().find("VAD") != std::string::npos) object.setIntParam("vad", 1);
  }
  // The parameters and the matrix must be in place before the size is taken, since the frame is
  // allocated to exactly that size.
  container.getFeatMatrix(object.getMatrix());
  size_t size = object.getBufferSize();
  if (size > UINT32_MAX) Fail("file parsing error!");
  uint8_t* value = frames.add("FeatObj", uint32_t(size));
  object.writeBuffer(value, size);
}

}  // namespace

CSignedMetaStream::CSignedMetaStream(std::istream& in, CRsaObject* signer) : signer(signer) {
  if (signer) copySigningKey();
  read(in);
}

// Needs a signer that is not null. The signer lends a pointer to its own bytes, so they are
// copied.
void CSignedMetaStream::copySigningKey() {
  const uint8_t* bytes = nullptr;
  int length = signer->getSigningKey(&bytes);
  key = CopyKey(bytes, length);
}

// A null signer turns signing off for later writes but leaves the copied key as it is.
void CSignedMetaStream::setSigner(CRsaObject* newSigner) {
  signer = newSigner;
  if (signer) copySigningKey();
}

int CSignedMetaStream::write(std::ostream& out) {
  if (frames.empty()) Fail("no data to write!");
  signature.clear();
  bool sign = false;
  std::vector<uint8_t> block;
  if (signer && signer->canSign()) {
    // The block is kept in memory so that the bytes signed are exactly the bytes written further
    // down.
    block.resize(size_t(getBlockSize()));
    writeBlock(block.data());
    // The key is fetched again here, so the one stored in the stream is the one the signer holds
    // at signing time.
    copySigningKey();
    if (signer->signInit() != 0) Fail("cannot initialise rsa signing! Make sure you have the full lib!");
    // Block first, then key: read feeds the verifier in the same order, and changing one side
    // alone would make each signature fail.
    signer->signUpdate(block.data(), uint32_t(block.size()));
    signer->signUpdate(key.data(), uint32_t(key.size()));
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    if (signer->signFinal(&bytes, &length) != 0) Fail("encryption failed!");
    signature = bytes && length ? std::vector<uint8_t>(bytes, bytes + length) : std::vector<uint8_t>();
    sign = true;
  } else if (signer) {
    std::cout << "Warning: RSA object loaded but without key for signing."
              << "Fingerprints won't be signed!" << std::endl;
  }
  // Nothing has been written up to here, so a failed signing leaves the output untouched.
  out.write("AUID", 4);
  WriteU32BE(out, uint32_t(kAuidStreamVersion));
  if (sign) {
    // s counts the marker, both lengths and both byte strings; c adds the length field of s and
    // the block. With a key and a signature of 100 bytes and one-byte lengths, s is 1+1+100+1+100
    // = 203; with two bytes for s and a block of 500, c is 705.
    uint64_t s = 1 + getVLQSize(key.size()) + key.size() + getVLQSize(signature.size()) + signature.size();
    uint64_t c = getVLQSize(s) + s + block.size();
    if (c > UINT32_MAX) Fail("no data to write!");
    writeVLQ(out, uint32_t(c));
    writeVLQ(out, uint32_t(s));
    out.put('1');
    writeVLQ(out, uint32_t(key.size()));
    out.write(reinterpret_cast<const char*>(key.data()), std::streamsize(key.size()));
    writeVLQ(out, uint32_t(signature.size()));
    out.write(reinterpret_cast<const char*>(signature.data()), std::streamsize(signature.size()));
    out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
  } else {
    // The extra byte is the zero signature length written just before the block.
    uint64_t c = getBlockSize() + 1;
    if (c > UINT32_MAX) Fail("no data to write!");
    writeVLQ(out, uint32_t(c));
    out.put(0);
    writeBlock(out);
  }
  // Stream errors stick, so one check at the end covers all the writes above.
  if (!out.good()) Fail("cannot write stream!");
  return 0;
}

int CSignedMetaStream::read(std::istream& in) {
  key.clear();
  signature.clear();
  signedMarker = 0;
  // Stays -1 until a version has been accepted, so a failed read does not report the previous one.
  version = -1;
  uint8_t head[8];
  if (!ReadStreamExact(in, head, 8) || std::memcmp(head, "AUID", 4) != 0) Fail("stream mismatch!");
  // The word is compared as signed, so one with its top bit set is negative and goes the way of an
  // older container.
  int32_t streamVersion = int32_t(base::LoadBe32(head + 4));
  if (streamVersion > kAuidStreamVersion && streamVersion < kAuidStreamVersionAlt) Fail("incompatible file version!");
  if (streamVersion < kAuidStreamVersion || streamVersion > kAuidStreamVersionAlt) {
    // Older container: give the eight bytes back and parse the whole stream.
    in.seekg(-8, std::ios::cur);
    if (in.fail()) Fail("stream mismatch!");
    CAuidContainer container(1, nullptr, signer);
    if (container.parseStream(in) < 0) Fail("cannot parse wholestream!");
    return fromContainer(container);
  }
  version = streamVersion;
  uint32_t c = readVLQ(in);
  uint32_t s = readVLQ(in);
  // c includes the length field of s, which takes at least one byte; that is why c cannot be 0 and
  // s must be smaller than c.
  if (in.fail() || c < 1 || s >= c) Fail("stream mismatch!");
  if (s == 0) {
    std::vector<uint8_t> block;
    // One byte of c was the zero signature length; the rest must be consumed by the block to the
    // last byte.
    if (!ReadStreamBytes(in, c - 1, block)) Fail("stream mismatch!");
    if (readBlock(block.data(), block.size()) != block.size()) Fail("stream mismatch!");
    return 0;
  }
  // For c 705 and s 203 with a two-byte length field this gives 500. The subtraction can wrap
  // around, but the next line throws before the result is used.
  uint64_t metaSize = uint64_t(c) - s - getVLQSize(s);
  if (uint64_t(c) < uint64_t(s) + getVLQSize(s)) Fail("stream mismatch!");
  int marker = in.get();
  uint32_t keyLength = readVLQ(in);
  // A part longer than the whole signature section is refused before its bytes are read.
  if (marker == std::char_traits<char>::eof() || in.fail() || keyLength > s) Fail("stream mismatch!");
  signedMarker = uint8_t(marker);
  if (!ReadStreamBytes(in, keyLength, key)) Fail("stream mismatch!");
  uint32_t signatureLength = readVLQ(in);
  if (in.fail() || signatureLength > s) Fail("stream mismatch!");
  if (!ReadStreamBytes(in, signatureLength, signature)) Fail("stream mismatch!");
  // The parts have to fill s exactly, or the block would start at the wrong place.
  if (1 + uint64_t(getVLQSize(keyLength)) + keyLength + getVLQSize(signatureLength) + signatureLength != s)
    Fail("stream mismatch!");
  // Without a signer the call succeeds with key and signature filled in but nothing verified.
  if (!signer) return 0;  // the META block stays unread
  const uint8_t* verifyBytes = nullptr;
  int verifyLength = signer->getVerifyKey(&verifyBytes);
  if (verifyLength != int64_t(key.size())) {
    verifyLength = signer->getVerifyKey(&verifyBytes);
    if (verifyLength <= 0) return 0;
  }
  std::vector<uint8_t> verifyKey = CopyKey(verifyBytes, verifyLength);
  // The stored key must equal the signer's own, and the check below runs with the signer's copy.
  if (verifyKey != key) Fail("veryfication key dosn't fit to encryption key!");
  std::vector<uint8_t> block;
  if (!ReadStreamBytes(in, metaSize, block)) Fail("stream mismatch!");
  if (signer->verifyInit() != 0) Fail("cannot initialise rsa checking! Make sure you have the full lib!");
  signer->verifyUpdate(block.data(), uint32_t(block.size()));
  signer->verifyUpdate(verifyKey.data(), uint32_t(verifyKey.size()));
  if (signer->verifyFinal(signature.data(), uint32_t(signature.size())) != 0)
    Fail("signature failed security verification");
  // Frames are parsed only after the signature has matched, so a mismatch throws before any of the
  // block is interpreted.
  if (readBlock(block.data(), block.size()) != block.size()) Fail("file parsing error!");
  return 0;
}

int CSignedMetaStream::fromContainer(CAuidContainer& container) {
  // Only the frame list is assigned; signer, key and signature of this stream stay as they are.
  static_cast<CMetaVec&>(*this) = static_cast<const CMetaVec&>(container);
  version = container.getStreamVersion();
  // The type name occupies bytes 4 to 7 of the entry, hence the minimum of 8. With a shorter entry
  // or another type no FeatObj frame is added, yet the call still succeeds.
  if (container.getFeatCount() > 0 && container.getFeatLength(0) >= 8) {
    const uint8_t* type = container.getFeatData(0) + 4;
    if (std::memcmp(type, "uchr", 4) == 0 || std::memcmp(type, "char", 4) == 0)
      AppendContainerFeature<uint8_t>(*this, container);
    else if (std::memcmp(type, "flt", 3) == 0 || std::memcmp(type, "fil", 3) == 0)
      AppendContainerFeature<float>(*this, container);
  }
  uint8_t* p = add("Tuid", 8);
  writeUInt64BE(p, container.getTuid());
  p = add("Cuid", 4);
  // Passing through 64 bits lets values above the signed 32-bit range, such as 3000000000, reach
  // the unsigned field whole.
  PutU32BE(p, uint32_t(TruncToInt64(container.getVersC())));
  // A dsig frame taken over from the container is not kept among the converted frames.
  int32_t index = findIndex("dsig");
  if (index >= 0) remove(index);
  return 0;
}

}  // namespace fingerprint
