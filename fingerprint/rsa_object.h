// CRsaObject: the signing object that a host may hand to the fingerprint streams.
//
// The library only calls the operations below, in the order the streams describe; key handling,
// digest and signature algorithm are the host's. Slots 1 and 6-9 of the host's table of virtual
// operations are not used here and are kept as placeholders so that the slot positions hold. Key and
// signature bytes returned through the out pointers stay owned by the signing object.
#pragma once
#include <cstdint>

namespace fingerprint {

class CRsaObject {
 public:
  virtual ~CRsaObject() = default;
  virtual int reserved1() { return 0; }
  // Non-zero when a private key for signing is loaded.
  virtual int canSign() = 0;
  // Non-zero when the older container's digest signature can be verified.
  virtual int canCheckDigest() = 0;
  // Length of the public key that belongs to the signing key.
  virtual int getSigningKey(const uint8_t** key) = 0;
  // Length of the public key used for verification; 0 or less: none.
  virtual int getVerifyKey(const uint8_t** key) = 0;
  virtual int reserved6() { return 0; }
  virtual int reserved7() { return 0; }
  virtual int reserved8() { return 0; }
  virtual int reserved9() { return 0; }
  // 0 when signing can start.
  virtual int signInit() = 0;
  virtual void signUpdate(const uint8_t* bytes, uint32_t length) = 0;
  // 0 on success; the signature stays owned by the signing object.
  virtual int signFinal(const uint8_t** signature, uint32_t* length) = 0;
  // 0 when verification can start.
  virtual int verifyInit() = 0;
  virtual void verifyUpdate(const uint8_t* bytes, uint32_t length) = 0;
  // 0 when the signature is valid.
  virtual int verifyFinal(const uint8_t* signature, uint32_t length) = 0;
};

}  // namespace fingerprint
