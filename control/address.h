// Addresses of the control: the presentation's address from its FileName property and the address
// of the container's document, and the addresses of the files a presentation links to.
//
// An address is absolute only when it starts with the scheme "http:", "https:" or "file:" (compared
// without case); any other FileName is relative to the document: the document's address is cut after
// its last '/' or '\' and the FileName appended. A linked file's name is always relative to the
// presentation's address, cut the same way, and never leaves the presentation's folder: its "%XX"
// escapes are decoded first (as the server or the file system decodes them), and then a name with a
// scheme or a drive (any colon), one starting with a separator (a UNC name included), one whose ".."
// components climb above the folder, one with a component of dots and spaces other than "." and ".."
// (the system drops trailing dots and spaces, so ".. " may mean ".."), one with a bad or zero escape
// and one that still holds an escape after decoding are refused. In an http: or https: address the
// name's backslashes become slashes.
//
// A presentation on a file share of another machine ("file://server/...", "\\server\...", also in the
// system's long forms "\\?\UNC\server\..." and behind "file://localhost//server/...") is fetched
// only for a document on that same machine: a page from anywhere else would make the system connect
// to the share, handing it the user's login, without a click. Any file address that is not a drive
// path of this machine counts as another machine's.
//
// Trust: only an address of a file on this machine is local; a presentation from any other
// address is untrusted (engine/presentation.h). AddressOrigin names the machine an address comes
// from, for the state that untrusted presentations keep apart by origin.
//
// Addresses are held whole in strings (up to kMaxAddressLength characters, our own bound); file
// system paths are bounded by the caller's buffer: a result that does not fit is an error, never cut.
//
// Memory: results are the caller's strings and buffers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/status.h"

namespace control {

// The longest address taken (our own bound, far beyond what browsers send).
inline constexpr size_t kMaxAddressLength = 32767;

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
// when the container gave none). 0 and the address in `result`; E_INVALIDARG for a null or empty
// FileName or a null result; E_FAIL when the address is longer than kMaxAddressLength. A relative
// FileName whose document address has no separator stays unchanged.
base::StatusCode ResolvePresentationAddress(const char* fileName, const char* documentAddress, std::string* result);

// Whether the control may fetch the presentation at `address` for the document at `documentAddress`
// (null when none): false only for a file share of another machine that the document does not lie on.
bool MayFetchPresentation(const char* address, const char* documentAddress);

// The address of a linked file `name` of the presentation at `presentationAddress`. 0 and the
// address in `result`; E_INVALIDARG for null arguments or an empty name; E_ACCESSDENIED for a name
// that would leave the presentation's folder; E_FAIL when the presentation's address has no
// separator or the result is longer than kMaxAddressLength.
base::StatusCode LinkedFileAddress(const char* presentationAddress, const char* name, std::string* result);

// The machine an address comes from, as a key name: the authority of an address with one (its user
// part dropped, letters made small: "example.org:8080"), "localhost" for a file of this machine, the
// server of a UNC path, "unknown" for anything else.
std::string AddressOrigin(const char* address);

}  // namespace control
