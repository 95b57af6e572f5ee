// Inflater: expands DEFLATE data (RFC 1951), raw or in the zlib framing (RFC 1950), from one block of
// memory into another whose size the caller knows beforehand (a PNG's filtered image data).
//
// Supported: stored, fixed-code and dynamic-code blocks; back references up to 32 KB (and beyond, as far
// as the output reaches: the output buffer is the window). InflateZlib checks the zlib framing's
// header (method 8, window size, check bits, no preset dictionary) and its Adler-32 trailer; the PNG
// road (InflatePngData) reads neither and keeps what was expanded before a fault. Refused with a result
// of their own: block type 3, a stored length whose complement does not match, code-length sets that are
// over-subscribed or incomplete (a distance or literal/length code of a single one-bit code excepted,
// as RFC 1951 allows), more than 286 literal/length or 30 distance codes, symbols 286, 287 and
// distance codes 30, 31, a missing end-of-block code, a repeat with no previous length or past the
// alphabet, a distance before the start of the output, input that ends inside the stream, and output
// beyond the room given.
//
// Huffman tables: the first bits of a code (10 for literals and lengths, 9 for distances and code
// lengths) index a first-level table directly; such a prefix of longer codes leads to a second-level
// table as wide as its longest code needs (BuildHuffmanTable: CountHuffmanCodes assigns the codes and
// places the second-level tables, FillHuffmanEntries writes every symbol's entries).
//
// Speed: while at least kInflateFastInput input bytes and kInflateFastOutput bytes of room are left,
// blocks are decoded without the end checks (the bit buffer is refilled 8 bytes at a time, two literals
// are decoded per refill, and matches are copied 16 bytes at a time; only the distance is checked per
// match); the last bytes of the input and of the room go through the checked loop.
// The fixed code's table is built once (InitInflateTables, or on first use) and shared read-only; the
// dynamic tables live in the caller's working state, so decodes on several threads do not meet.
//
// Memory: nothing is allocated; the input and output belong to the caller.
#pragma once
#include <cstddef>
#include <cstdint>

namespace control {

// Results of the inflater.
enum class InflateResult : uint32_t {
  kOk = 0,
  kTruncated,        // the input ends before the final block does
  kOutputFull,       // the stream expands to more bytes than the output holds
  kBadHeader,        // zlib header: method, window size, check bits or a preset dictionary
  kBadBlockType,     // block type 3
  kBadStoredLength,  // a stored block's length and its complement disagree
  kBadCodeLengths,   // a code-length set that is over-subscribed, incomplete or out of range
  kBadCode,          // a code that stands for no symbol, or symbols 286-287 and distances 30-31
  kBadDistance,      // a back reference before the start of the output
  kBadChecksum,      // zlib trailer: the Adler-32 of the output disagrees
};

// Widths of the tables (RFC 1951, 3.2.5 and 3.2.7).
inline constexpr uint32_t kInflateMaxCodeBits = 15;     // longest literal/length or distance code
inline constexpr uint32_t kInflateLitLenSymbols = 288;  // 0-255 literals, 256 end, 257-287 lengths
inline constexpr uint32_t kInflateDistSymbols = 32;     // 30 in use, 2 reserved
inline constexpr uint32_t kInflateCodeLenSymbols = 19;  // the code-length alphabet
inline constexpr uint32_t kInflateRootBits = 9;         // bits of a first-level lookup (distances, code lengths)
inline constexpr uint32_t kInflateLitLenRootBits = 10;  // and of the literal/length table's
// Entries of a table with its second levels. A second-level table of 2^k entries (k <= 15 - root) needs
// at least k + 1 codes under its prefix, so codes of 288 symbols with a 10-bit root fill at most
// 1024 + 288 x 32 / 6 entries (2560); a distance code of 32 symbols with a 9-bit root at most
// 512 + 32 x 64 / 7. The builder still refuses a code that would not fit.
inline constexpr uint32_t kInflateLitLenEntries = 2560;
inline constexpr uint32_t kInflateDistEntries = 1024;
inline constexpr uint32_t kInflateCodeLenEntries = 512;

// One decoding table: packed entries (see inflate.cpp) indexed by the next bits of the input.
struct HuffmanTable {
  uint32_t* entries;
  uint32_t capacity;
};

// Which alphabet a table decodes: the entry values differ (literal and length bases, distance bases,
// plain code lengths).
enum class HuffmanAlphabet : uint32_t { kLitLen, kDist, kCodeLen };

// Builds the shared fixed-code table. 1 (always: it lives in static storage); decoding builds it on
// first use, so the call is optional.
uint32_t InitInflateTables();
// Kept for the element type's class term; the shared table needs no freeing.
void FreeInflateTables();

// Lists the symbols 0..count-1 whose length is non-zero by code length, by symbol within one length,
// into `symbols`; fills counts[1..15] with the number of codes of each length (counts[0] with those of
// length 0). Returns the number of symbols listed. Lengths above 15 count as 0.
uint32_t SortSymbolsByLength(const uint8_t* lengths, uint16_t* symbols, uint32_t count, uint16_t counts[16]);

// Builds the table of the canonical code with the given lengths. kOk, or kBadCodeLengths for an
// over-subscribed set, an incomplete one (except a single code of length 1 for the literal/length and
// distance alphabets) or one that needs more entries than the table has.
InflateResult BuildHuffmanTable(const uint8_t* lengths, uint32_t count, HuffmanAlphabet alphabet, HuffmanTable* table);

// Expands the raw DEFLATE stream at `input` into `output` (outputSize bytes of room). `*written` is
// the number of bytes produced (also on failure: what was produced before it), `*consumed` the input
// bytes up to the end of the final block (may be null).
InflateResult InflateRaw(const uint8_t* input, size_t inputSize, uint8_t* output, size_t outputSize, size_t* written,
                         size_t* consumed);

// As InflateRaw for a zlib stream: header and Adler-32 trailer checked.
InflateResult InflateZlib(const uint8_t* input, size_t inputSize, uint8_t* output, size_t outputSize, size_t* written);

// A PNG's image data: the zlib stream of the joined IDAT chunks into the filtered-image buffer. The
// two header bytes are skipped without being examined and the Adler-32 trailer is not read; the
// DEFLATE data is expanded until its final block ends, the buffer is full, the data ends or a fault
// stops it. Returns the bytes written: what comes before a fault or the end of the data is kept (the
// caller fills the rest).
size_t InflatePngData(const uint8_t* compressed, size_t compressedSize, uint8_t* image, size_t imageSize);

// Adler-32 (RFC 1950, 8.2) of `size` bytes continued from `adler` (start with 1).
uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t size);

}  // namespace control
