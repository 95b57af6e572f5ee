// The container-library operations that the packager uses and the engine does not have: the media
// type code of a file name, the MD5 digest of a password text (RFC 1321), the page cipher and the
// offset of a descriptor-list entry. Everything else the packager calls from the container library
// is the shared implementation (base/memblock.h, qdk/qdk.h, base/os.h).
//
// The page cipher is not defined by anything this system reads: CryptDataMem leaves a block alone
// without a key and refuses (E_NOTIMPL) to encipher with one, and the serialiser refuses documents
// that ask for page keys, so no page is ever written in an unreadable form.
//
// Memory: nothing is allocated.
#pragma once
#include <cstdint>

#include "base/status.h"

namespace packager {

// The media type code of the name's extension (0x001 jpg, jpe, jpeg, jfif ...), 0 when unknown.
uint32_t GetQdkFileType(const char* fileName);
// 0 and the 16-byte MD5 digest of `count` bytes; E_INVALIDARG for null pointers.
base::StatusCode GetMD5Digest(const void* data, uint32_t count, uint8_t* digest);
// 0 (nothing changed) with a null key; E_NOTIMPL with a key; E_INVALIDARG for a null block.
base::StatusCode CryptDataMem(void* block, const uint8_t* key, uint32_t reserved);
// Byte offset of entry `index` from the start of a descriptor list (its length word); 0 when the
// list has fewer entries.
uint32_t QueryDescListAt(const void* descList, uint32_t index);

}  // namespace packager
