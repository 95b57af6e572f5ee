#include "packager/container_services.h"

#include "base/md5.h"
#include "base/memblock.h"
#include "qdk/qdk.h"
#include "base/strutil.h"

uint32_t GetQdkFileType(const char* fileName) { return GetFileTypeByExt(fileName); }

StatusCode GetMD5Digest(const void* data, uint32_t count, uint8_t* digest) {
  if (data == nullptr || digest == nullptr) return kE_INVALIDARG;
  return ComputeMd5(data, count, digest) != 0 ? S_SUCCESS : kE_FAIL;
}

StatusCode CryptDataMem(void* block, const uint8_t* key, uint32_t) {
  if (block == nullptr) return kE_INVALIDARG;
  return key == nullptr ? S_SUCCESS : kE_NOTIMPL;
}

uint32_t QueryDescListAt(const void* descList, uint32_t index) { return QueryDescListOffset(descList, index); }
