/*
 * Checks metafile bytes by walking their records and reports where the records lie and what
 * geometry the headers give. ReadMetafile is the way in: it clears the result, then hands over to
 * the reader for the kind. Each reader tests the header, walks to the end record and only then
 * sets kind, bits and size, so a null bits pointer marks a refusal even where other header fields
 * are filled. The extent functions work from a filled result and don't touch the bytes. Nothing is
 * copied, so the result is good only while the caller's bytes live.
 */
#include "control/metafile.h"

#include "base/byte_reader.h"

namespace control {

namespace {

// METAHEADER: type (1 memory, 2 disk), header size in words, version.
constexpr uint16_t kWmfHeaderWords = 9;
constexpr uint32_t kWmfMinRecordWords = 3;  // size word pair and function
constexpr uint16_t kWmfEndFunction = 0;

// Expects the reader at the key. It consumes 4 + 2 + 8 + 2 + 4 + 2 = 22 bytes, which is
// kPlaceableHeaderSize, and one test at the end covers all the reads.
MetafileError ReadPlaceable(base::ByteReader& r, MetafileBits* out) {
  r.Skip(4 + 2);  // key, handle
  for (int16_t& v : out->box) v = static_cast<int16_t>(r.U16Le());
  out->unitsPerInch = r.U16Le();
  r.Skip(4 + 2);  // reserved, checksum
  if (r.Failed()) return MetafileError::kTruncated;
  out->placeable = true;
  return MetafileError::kNone;
}

MetafileError ReadWindowsMetafile(const uint8_t* data, uint32_t size, MetafileBits* out) {
  base::ByteReader r(data, size);
  const uint16_t type = r.U16Le();
  const uint16_t headerWords = r.U16Le();
  const uint16_t version = r.U16Le();
  const uint32_t words = r.U32Le();
  r.Skip(2 + 4 + 2);  // objects, largest record, unused
  if (r.Failed()) return MetafileError::kTruncated;
  if ((type != 1 && type != 2) || headerWords != kWmfHeaderWords || (version != 0x100 && version != 0x300)) {
    return MetafileError::kBadHeader;
  }
  // Widened before doubling: 0x80000000 words would wrap to 0 bytes in 32 bits.
  const uint64_t bytes = uint64_t{words} * 2;
  if (bytes < kWmfHeaderSize) return MetafileError::kBadHeader;
  if (bytes > size) return MetafileError::kTruncated;
  // Bounded by the metafile's own size, so bytes that follow it in the buffer are never taken for
  // records.
  base::ByteReader records(data, static_cast<size_t>(bytes));
  records.Seek(kWmfHeaderSize);
  while (records.Remaining() > 0) {
    const uint32_t recordWords = records.U32Le();
    const uint16_t function = records.U16Le();
    if (records.Failed()) return MetafileError::kTruncated;
    if (recordWords < kWmfMinRecordWords) return MetafileError::kBadRecord;
    // The 6 bytes of size and function are read already. The minimum of 3 words keeps this from
    // going below 0 and makes every pass move on.
    const uint64_t rest = uint64_t{recordWords} * 2 - 6;
    if (rest > records.Remaining()) return MetafileError::kTruncated;
    records.Skip(rest);
    if (function == kWmfEndFunction) {
      out->kind = kClipWindowsMetafile;
      out->bits = data;
      // Taken after the skip, so the end record is counted: a header and an end record alone give
      // 18 + 6 = 24. Anything behind the end record is left out, even if the header's total
      // includes it.
      out->size = static_cast<uint32_t>(records.Position());
      return MetafileError::kNone;
    }
  }
  return MetafileError::kNoEnd;
}

MetafileError ReadEnhancedMetafile(const uint8_t* data, uint32_t size, MetafileBits* out) {
  base::ByteReader r(data, size);
  const uint32_t type = r.U32Le();
  const uint32_t headerSize = r.U32Le();
  r.Skip(16);  // bounds
  for (int32_t& v : out->frame) v = static_cast<int32_t>(r.U32Le());
  const uint32_t signature = r.U32Le();
  r.Skip(4);  // version
  const uint32_t bytes = r.U32Le();
  r.Skip(4 + 2 + 2 + 4 + 4 + 4);  // records, handles, reserved, description, palette entries
  for (int32_t& v : out->devicePixels) v = static_cast<int32_t>(r.U32Le());
  for (int32_t& v : out->deviceMillimetres) v = static_cast<int32_t>(r.U32Le());
  // The reads above add up to 88 bytes, the minimum header, so shorter data is truncated whatever
  // its fields say.
  if (r.Failed()) return MetafileError::kTruncated;
  if (type != kEmfHeaderRecord || signature != kEmfSignature || headerSize < kEmfMinHeaderSize || headerSize % 4 != 0 ||
      bytes < headerSize) {
    return MetafileError::kBadHeader;
  }
  if (bytes > size) return MetafileError::kTruncated;
  // Starts at byte 0: the header is itself a record and passes the same size checks before the
  // walk goes on.
  base::ByteReader records(data, bytes);
  while (records.Remaining() > 0) {
    const uint32_t recordType = records.U32Le();
    const uint32_t recordSize = records.U32Le();
    if (records.Failed()) return MetafileError::kTruncated;
    if (recordSize < 8 || recordSize % 4 != 0) return MetafileError::kBadRecord;
    // Subtracting from the record size, at least 8 here, avoids an addition that could wrap for
    // sizes near 4 GB.
    if (recordSize - 8 > records.Remaining()) return MetafileError::kTruncated;
    records.Skip(recordSize - 8);
    if (recordType == kEmfEndRecord) {
      out->kind = kClipEnhancedMetafile;
      out->bits = data;
      out->size = static_cast<uint32_t>(records.Position());
      return MetafileError::kNone;
    }
  }
  return MetafileError::kNoEnd;
}

}  // namespace

const char* MetafileErrorText(MetafileError error) {
  switch (error) {
    case MetafileError::kNone: return "no error";
    case MetafileError::kTruncated: return "a header or record runs past the end of the data";
    case MetafileError::kBadHeader: return "the metafile header is not valid";
    case MetafileError::kBadRecord: return "a record has a size the format does not allow";
    case MetafileError::kNoEnd: return "the records end without the end record";
  }
  return "unknown error";
}

// Data under 4 bytes counts as a Windows metafile, whose reader then refuses it. A plain Windows
// metafile of type 1 starts with the words 1 and 9, read here as 0x00090001, so it isn't mistaken
// for an enhanced one.
uint32_t DetectMetafileKind(const uint8_t* data, uint32_t size) {
  base::ByteReader r(data, size);
  return r.U32Le() == kEmfHeaderRecord && !r.Failed() ? kClipEnhancedMetafile : kClipWindowsMetafile;
}

MetafileError ReadMetafile(const uint8_t* data, uint32_t size, uint32_t kind, MetafileBits* out) {
  *out = MetafileBits{};
  if (kind == kClipEnhancedMetafile) return ReadEnhancedMetafile(data, size, out);
  base::ByteReader r(data, size);
  if (r.U32Le() == kPlaceableKey && !r.Failed()) {
    // Back to the start, because ReadPlaceable skips the key itself.
    r.Seek(0);
    const MetafileError e = ReadPlaceable(r, out);
    if (e != MetafileError::kNone) return e;
    // The subtraction cannot wrap: ReadPlaceable succeeds only when its 22 bytes are there.
    const MetafileError w = ReadWindowsMetafile(data + kPlaceableHeaderSize, size - kPlaceableHeaderSize, out);
    out->placeable = w == MetafileError::kNone;
    return w;
  }
  return ReadWindowsMetafile(data, size, out);
}

void WindowsMetafileExtents(const MetafileBits& bits, int32_t elementWidth, int32_t elementHeight, int32_t* x,
                            int32_t* y) {
  // A box 1000 units wide at 1440 per inch gives 1000 * 2540 / 1440 = 1763. A plain metafile in an
  // element 100 pixels wide gives 25600.
  if (bits.placeable && bits.unitsPerInch != 0) {
    // 32-bit products as the system computes them: a box of at most 65535 units times 2540 fits.
    *x = (int32_t{bits.box[2]} - bits.box[0]) * kHimetricPerInch / bits.unitsPerInch;
    *y = (int32_t{bits.box[3]} - bits.box[1]) * kHimetricPerInch / bits.unitsPerInch;
    return;
  }
  *x = static_cast<int32_t>(int64_t{elementWidth} * kPlainExtentScale);
  *y = static_cast<int32_t>(int64_t{elementHeight} * kPlainExtentScale);
}

void EnhancedMetafileSize(const MetafileBits& bits, int32_t* width, int32_t* height) {
  // A frame 21000 wide (210 mm) on a device of 1920 pixels over 480 mm gives 21000 * 1920 / 48000
  // = 840 pixels. The widest frame difference times a 32-bit pixel count still fits 64 bits, and
  // the result is clamped to 32.
  auto axis = [&](int32_t low, int32_t high, int32_t pixels, int32_t millimetres) -> int32_t {
    if (millimetres <= 0) return 0;
    const int64_t size = (int64_t{high} - low) * pixels / (int64_t{millimetres} * 100);
    return size < INT32_MIN ? INT32_MIN : size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
  };
  *width = axis(bits.frame[0], bits.frame[2], bits.devicePixels[0], bits.deviceMillimetres[0]);
  *height = axis(bits.frame[1], bits.frame[3], bits.devicePixels[1], bits.deviceMillimetres[1]);
}

}  // namespace control
