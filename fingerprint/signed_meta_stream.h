// The fingerprint stream: one "AUID" chunk holding a version, an optional signature part and the
// META block with all of the fingerprint's meta frames.
//
// Layout (big-endian, VLQs as in byte_io.h): "AUID", version (4 bytes, 5 when written), chunk length
// C (VLQ: the bytes after it), signature-part length S (VLQ, 0 when unsigned), the signature part
// (marker '1', VLQ key length, key, VLQ signature length, signature) and the META block. Versions 5
// and 64 are read here; 6 to 63 are refused; anything else is an older container (auid_container.h)
// converted into the same frames. C must be at least 1 and S below C; lengths are checked against the
// bytes the stream really holds. Reading an older container needs a stream that can seek back; one
// that cannot is refused. Failures are thrown as std::string with the stream's own texts. The signer
// is not owned; key and signature are owned copies.
#pragma once
#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

#include "fingerprint/meta_frame.h"

namespace fingerprint {

class CRsaObject;
class CAuidContainer;

// The version written, and the other version read as a signed chunk.
inline constexpr int32_t kAuidStreamVersion = 5;
inline constexpr int32_t kAuidStreamVersionAlt = 64;

class CSignedMetaStream : public CMetaVec {
 public:
  CSignedMetaStream() = default;
  CSignedMetaStream(std::istream& in, CRsaObject* signer);
  ~CSignedMetaStream() override = default;

  void setSigner(CRsaObject* signer);
  int write(std::ostream& out);
  int read(std::istream& in);
  int fromContainer(CAuidContainer& container);

  int32_t getVersion() const { return version; }
  uint8_t getSignedMarker() const { return signedMarker; }
  const std::vector<uint8_t>& getKey() const { return key; }
  const std::vector<uint8_t>& getSignature() const { return signature; }

 private:
  void copySigningKey();

  CRsaObject* signer = nullptr;
  uint8_t signedMarker = 0;
  std::vector<uint8_t> key;
  std::vector<uint8_t> signature;
  int32_t version = -1;
};

}  // namespace fingerprint
