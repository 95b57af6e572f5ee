// Addresses of the control: the presentation's address from its FileName property and the address
// of the container's document, and the addresses of the files a presentation links to.
//
// An address is absolute only when it starts with the scheme "http:", "https:" or "file:" (compared
// without case); any other FileName is relative to the document: the document's address is cut after
// its last '/' or '\' and the FileName appended. A linked file's name is always relative to the
// presentation's address, cut the same way, and never leaves the presentation's folder: a name with
// a scheme or a drive (any colon), one starting with a separator, and one whose ".." components climb
// above the folder are refused. In an http: or https: address the name's backslashes become slashes.
//
// Trust: only an address of a file on this machine is local; a presentation from any other
// address is untrusted (engine/presentation.h).
//
// Every result is bounded by the caller's buffer (kMaxAddressLength, the system's path buffers): a
// result that does not fit is an error, never cut.
//
// Memory: nothing is allocated.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/status.h"

namespace control {

inline constexpr uint32_t kMaxAddressLength = 260;  // the address buffers, terminating zero included

// True for an address starting with "http:", "https:" or "file:" (without case).
bool IsAbsoluteAddress(const char* address);
// True for an address of a file on this machine: a plain drive path ("C:\shows\a.qdk", as a file
// moniker names a document) or "file:" followed by a drive path without host or with localhost
// ("file:///C:/...", "file:/C:/...", "file:C:\...", "file://localhost/C:/..."). "file://server/..."
// and UNC paths name another machine and are not local.
bool IsLocalAddress(const char* address);

// The path of the file that a local address names (IsLocalAddress), as the file system takes it:
// the "file:" scheme, an empty or localhost authority and the separators before the drive taken
// off, "%XX" escapes of a "file:" address decoded, '/' made '\'. False, and `path` empty, for any other address, a bad
// escape, an escaped zero, or a path that does not fit in `size` bytes.
bool LocalFilePath(const char* address, char* path, size_t size);

// The presentation's address from FileName and the container document's address (null or empty
// when the container gave none). 0 and the address in `result` (`size` bytes); E_INVALIDARG for a
// null or empty FileName or a null result; E_FAIL when the address does not fit. A relative FileName
// whose document address has no separator stays unchanged.
base::StatusCode ResolvePresentationAddress(const char* fileName, const char* documentAddress, char* result,
                                            size_t size);

// The address of a linked file `name` of the presentation at `presentationAddress`. 0 and the
// address in `result`; E_INVALIDARG for null arguments or an empty name; E_ACCESSDENIED for a name
// that would leave the presentation's folder; E_FAIL when the presentation's address has no
// separator or the result does not fit.
base::StatusCode LinkedFileAddress(const char* presentationAddress, const char* name, char* result, size_t size);

}  // namespace control
