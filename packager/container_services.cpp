/*
 * Hands file types, digests and descriptor offsets on to the base and qdk libraries, with null
 * checks where a status is returned; no state is shared.
 */
#include "packager/container_services.h"

#include "base/md5.h"
#include "base/memblock.h"
#include "base/strutil.h"
#include "qdk/qdk.h"

namespace packager {

uint32_t GetQdkFileType(const char* fileName) { return base::GetFileTypeByExt(fileName); }

base::StatusCode GetMD5Digest(const void* data, uint32_t count, uint8_t* digest) {
  if (data == nullptr || digest == nullptr) return base::kInvalidArg;
  // ComputeMd5 reports success as nonzero, the reverse of StatusCode, so its result is translated
  // here.
  return base::ComputeMd5(data, count, digest) != 0 ? base::kSuccess : base::kFail;
}

base::StatusCode CryptDataMem(void* block, const uint8_t* key, uint32_t) {
  if (block == nullptr) return base::kInvalidArg;
  return key == nullptr ? base::kSuccess : base::kNotImpl;
}

uint32_t QueryDescListAt(const void* descList, uint32_t index) { return qdk::QueryDescListOffset(descList, index); }

}  // namespace packager
