/*
 * Holds one feature matrix with its id, name, time per row and two parameter maps, and turns it
 * into a tagged big-endian byte buffer and back. Writing goes from getBufferSize, which first
 * settles the quantizer modules, through writeBuffer to writeMatrix; reading goes from readBuffer
 * through readMatrix and ends in configure. Float matrices are stored as one byte per value
 * whenever a quantizer module is active, either one built from a stored description (streamQuant)
 * or a default one chosen by id (defaultQuant). The matrix must have its columns before a module
 * is made, because modules are sized from it.
 */
#include "fingerprint/feature_object.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "base/byte_reader.h"
#include "fingerprint/byte_io.h"
#include "fingerprint/number_text.h"

namespace fingerprint {

namespace {

// Names, keys, values and counts are stored behind one length byte.
constexpr size_t kMaxShortField = 255;
// A version-1 text parameter value is always this long.
constexpr size_t kVersion1TextValue = 16;

[[noreturn]] void FormatError() { throw FeatureObjException("format error in input stream"); }

// Lengths and counts go into a single byte, so 255 passes and 256 throws instead of wrapping to 0
// and making the buffer unreadable.
void CheckShortField(size_t length) {
  if (length > kMaxShortField) throw FeatureObjException("name or parameter too long to store");
}

// Only looks ahead and leaves the cursor where it is, so a caller can try another map type on the
// same bytes. The remaining length is tested first, which keeps the comparison inside the buffer.
bool StartsWithTypeName(base::ByteReader& cursor, const char* typeName) {
  size_t n = std::strlen(typeName);
  const uint8_t* p = cursor.Current();
  return cursor.Remaining() >= n + 1 && p[0] == n && std::memcmp(p + 1, typeName, n) == 0;
}

// Throws on a short buffer, unlike ShortText, which leaves the failure to be checked by the
// caller.
std::string TakeText(base::ByteReader& cursor, size_t n) {
  const uint8_t* p = cursor.Take(n);
  if (!p) FormatError();
  return std::string(reinterpret_cast<const char*>(p), n);
}

// A text behind its length byte; empty (and the reader failed) when the bytes end first.
std::string ShortText(base::ByteReader& reader) {
  const uint8_t length = reader.U8();
  const uint8_t* text = reader.Take(length);
  return text != nullptr ? std::string(reinterpret_cast<const char*>(text), length) : std::string();
}

}  // namespace

// Reads the leading fields without building an object or judging the version. On false the buffer
// ended early and the head may be only partly filled.
bool ReadFeatureObjectHead(const uint8_t* bytes, size_t size, FeatureObjectHead* head) {
  base::ByteReader reader(bytes, size);
  head->version = reader.U16Be();
  head->id = reader.U16Be();
  head->name = ShortText(reader);
  head->typeName = ShortText(reader);
  return !reader.Failed();
}

// --- Parameter maps ---

uint32_t CStrParamMap::getSize() const {
  // An empty map takes no bytes at all, not even a type name; write keeps to the same rule.
  // Otherwise 8 is the length byte, "string" and the entry count, and each entry adds two length
  // bytes: the single entry msPerRow = 30 gives 8 + 8 + 2 + 2 = 20.
  if (entries.empty()) return 0;
  uint64_t size = 8;
  for (const auto& [key, value] : entries) size += key.size() + value.size() + 2;
  return uint32_t(size);
}

// Has no size argument: the caller must provide getSize() bytes. An overlong key or value throws
// midway, after earlier entries have been written.
uint32_t CStrParamMap::write(uint8_t* bytes) const {
  if (entries.empty()) return 0;
  CheckShortField(entries.size());
  uint8_t* p = bytes;
  *p++ = 6;
  PutBytes(p, "string", 6);
  *p++ = uint8_t(entries.size());
  for (const auto& [key, value] : entries) {
    CheckShortField(key.size());
    CheckShortField(value.size());
    *p++ = uint8_t(key.size());
    PutBytes(p, key.data(), key.size());
    *p++ = uint8_t(value.size());
    PutBytes(p, value.data(), value.size());
  }
  return uint32_t(p - bytes);
}

// Returns the bytes used, or 0 with the entries untouched when another type name stands here;
// readBuffer relies on the 0 to try the integer map next. Once the name matches, old entries are
// dropped, and a repeated key keeps its last value.
uint32_t CStrParamMap::read(const uint8_t* bytes, size_t available, int version) {
  base::ByteReader cursor(bytes, available);
  if (!StartsWithTypeName(cursor, typeName)) return 0;
  // Passes the length byte and the six letters of "string".
  cursor.Skip(7);
  uint8_t count = cursor.U8();
  entries.clear();
  for (uint32_t i = 0; i < count && !cursor.Failed(); ++i) {
    std::string key = TakeText(cursor, cursor.U8());
    std::string value;
    if (version >= 2) {
      value = TakeText(cursor, cursor.U8());
    } else {
      value = TakeText(cursor, kVersion1TextValue);
      // The fixed field is cut at its first zero byte; a value filling all 16 bytes stays whole
      // because c_str() supplies a terminator.
      value.resize(std::strlen(value.c_str()));
    }
    entries[key] = value;
  }
  if (cursor.Failed()) FormatError();
  return uint32_t(cursor.Position());
}

void CStrParamMap::dump(std::ostream& out) const {
  if (entries.empty()) return;
  out << "Parameter map <" << typeName << ">:\n";
  for (const auto& [key, value] : entries) out << '\t' << key << "\t = " << value << '\n';
}

uint32_t CTypedParamMap::getSize() const {
  if (entries.empty()) return 0;
  // The length byte, "int" and the entry count make 5; each entry adds its key, the key's length
  // byte, the value's length byte and four value bytes. One key of four letters gives 5 + 4 + 6 =
  // 15.
  uint64_t size = 5;
  for (const auto& entry : entries) size += entry.first.size() + 6;
  return uint32_t(size);
}

uint32_t CTypedParamMap::write(uint8_t* bytes) const {
  if (entries.empty()) return 0;
  CheckShortField(entries.size());
  uint8_t* p = bytes;
  *p++ = 3;
  PutBytes(p, "int", 3);
  *p++ = uint8_t(entries.size());
  for (const auto& [key, value] : entries) {
    CheckShortField(key.size());
    *p++ = uint8_t(key.size());
    PutBytes(p, key.data(), key.size());
    *p++ = 4;
    PutU32BE(p, uint32_t(value));
  }
  return uint32_t(p - bytes);
}

// Follows the same contract as the string map's read: 0 means a different type name and unchanged
// entries, while damaged content throws.
uint32_t CTypedParamMap::read(const uint8_t* bytes, size_t available, int version) {
  base::ByteReader cursor(bytes, available);
  if (!StartsWithTypeName(cursor, typeName)) return 0;
  cursor.Skip(4);
  uint8_t count = cursor.U8();
  entries.clear();
  for (uint32_t i = 0; i < count && !cursor.Failed(); ++i) {
    std::string key = TakeText(cursor, cursor.U8());
    if (version >= 2) {
      // The value is the first four bytes of a field of the stated length.
      uint8_t length = cursor.U8();
      const uint8_t* field = cursor.Current();
      // Four bytes are loaded whatever length is stated, so at least four must remain. The cursor
      // then moves by the stated length, so a field of 6 is passed over whole with its last two
      // bytes ignored.
      if (cursor.Remaining() < std::max<size_t>(length, 4)) FormatError();
      entries[key] = int32_t(base::LoadBe32(field));
      cursor.Skip(length);
    } else {
      entries[key] = int32_t(cursor.U32Be());
    }
  }
  if (cursor.Failed()) FormatError();
  return uint32_t(cursor.Position());
}

void CTypedParamMap::dump(std::ostream& out) const {
  if (entries.empty()) return;
  out << "Parameter map <" << typeName << ">:\n";
  for (const auto& [key, value] : entries) out << '\t' << key << "\t = " << FormatInt(value) << '\n';
}

// --- Construction ---

template <class T>
CFeatureObject<T>::CFeatureObject() = default;

template <class T>
CFeatureObject<T>::CFeatureObject(uint16_t id, const std::string& name) : id(id), name(name) {}

// Copies the quantizer description but not the modules; ensureQuantModules builds them again when
// the copy is sized or written.
template <class T>
CFeatureObject<T>::CFeatureObject(const CFeatureObject& source, bool withMatrix)
    : CFeatureObjectBase(),
      id(source.id),
      name(source.name),
      msPerRow(source.msPerRow),
      stringParams(source.stringParams),
      intParams(source.intParams),
      quantDescription(source.quantDescription) {
  if (withMatrix) matrix = source.matrix;
}

// Cuts by time, rounding both ends to the nearest row. With 30 ms per row, a skip of 100 and a
// duration of 200 give first = 115 / 30 = 3 and end = 315 / 30 = 10, so seven rows. A duration of
// 0 means up to the last row, and an end beyond the source is clamped. A source without rows gives
// an empty excerpt and no error.
template <class T>
CFeatureObject<T>::CFeatureObject(const CFeatureObject& source, uint32_t skipMs, uint32_t durationMs)
    : CFeatureObject(source, false) {
  uint32_t sourceRows = source.matrix.getRows();
  if (sourceRows == 0) return;
  // A whole number of milliseconds per row is needed to cut by time.
  if (!(source.msPerRow >= 1.0f)) throw FeatureObjException("not enough data to create excerpt (skip)");
  // The fraction of msPerRow is dropped, so 46.4 counts as 46 here. The check above keeps m at 1
  // or more, which the divisions need; written as a negation, it also rejects NaN.
  uint64_t m = uint64_t(TruncToInt64(source.msPerRow));
  uint64_t first = (uint64_t(skipMs) + m / 2) / m;
  uint64_t end = sourceRows;
  if (durationMs != 0) {
    end = (uint64_t(skipMs) + durationMs + m / 2) / m;
    if (end > sourceRows) end = sourceRows;
  }
  if (first >= sourceRows) throw FeatureObjException("not enough data to create excerpt (skip)");
  // A duration too short to reach the next row still yields one: skip 0 and duration 10 at 30 ms
  // give 25 / 30 = 0 for the end, which becomes 1.
  if (first == end) ++end;
  if (end > sourceRows) throw FeatureObjException("not enough data to create excerpt (duration)");
  if (end < first) end = first;
  uint32_t columns = source.matrix.getColumns();
  matrix.resize(uint32_t(end - first), columns);
  if (end > first)
    std::memcpy(matrix.getData(), source.matrix.getData() + first * columns, size_t(end - first) * columns * sizeof(T));
}

template <class T>
CFeatureObject<T>::~CFeatureObject() = default;

// --- Settings and parameters ---

template <class T>
void CFeatureObject<T>::storeSettings() {
  // A value of 0 means not set and is not stored. The buffer functions write the maps as they
  // stand, so this has to run before getBufferSize for msPerRow to be in the buffer; configure
  // takes it out again after reading.
  if (msPerRow != 0.0f) setFloatParam("msPerRow", msPerRow);
}

template <class T>
int64_t CFeatureObject<T>::getDurationMs() const {
  // Computed in double and cut to whole milliseconds: 3 rows of 46.4 ms give 139.
  return TruncToInt64(double(matrix.getRows()) * double(msPerRow));
}

template <class T>
void CFeatureObject<T>::getMatrixInfo(SMatrixInfo& info) const {
  info.typeName = TypeInfo<T>::name;
  info.rows = matrix.getRows();
  info.columns = matrix.getColumns();
  // Points into this object's matrix, so the info must not be used after the matrix is resized or
  // destroyed.
  info.data = matrix.getData();
}

template <class T>
void CFeatureObject<T>::dumpParameters(std::ostream& out) {
  // Puts msPerRow among the string parameters so that it shows in the dump; this changes the
  // object, which is why the method is not const.
  storeSettings();
  stringParams.dump(out);
  intParams.dump(out);
}

template <class T>
void CFeatureObject<T>::setIntParam(const std::string& key, int32_t value) {
  intParams.entries[key] = value;
}

template <class T>
void CFeatureObject<T>::setFloatParam(const std::string& key, float value) {
  // Floats are kept as text in the string map, as the integer map holds only 32-bit integers.
  stringParams.entries[key] = FormatG(value);
}

template <class T>
void CFeatureObject<T>::setStringParam(const std::string& key, const std::string& text) {
  stringParams.entries[key] = text;
}

// Looks in the integer map first and falls back to converting a text parameter. With remove set,
// only the entry that supplied the value is erased; a text entry of the same key stays when the
// integer map answered. value is left alone when nothing is found.
template <class T>
bool CFeatureObject<T>::getIntParam(int32_t& value, const std::string& key, bool remove) {
  if (auto it = intParams.entries.find(key); it != intParams.entries.end()) {
    value = it->second;
    if (remove) intParams.entries.erase(it);
    return true;
  }
  if (auto it = stringParams.entries.find(key); it != stringParams.entries.end()) {
    value = TextToInt(it->second);
    if (remove) stringParams.entries.erase(it);
    return true;
  }
  return false;
}

// Searches the string map only, so a parameter set with setIntParam is not found here.
template <class T>
bool CFeatureObject<T>::getFloatParam(float& value, const std::string& key, bool remove) {
  auto it = stringParams.entries.find(key);
  if (it == stringParams.entries.end()) return false;
  value = float(TextToDouble(it->second));
  if (remove) stringParams.entries.erase(it);
  return true;
}

template <class T>
bool CFeatureObject<T>::getStringParam(std::string& text, const std::string& key, bool remove) {
  auto it = stringParams.entries.find(key);
  if (it == stringParams.entries.end()) return false;
  text = it->second;
  if (remove) stringParams.entries.erase(it);
  return true;
}

template <class T>
void CFeatureObject<T>::setDefaultMsPerRow() {
  if (msPerRow == 0.0f) msPerRow = 30.0f;
}

template <class T>
void CFeatureObject<T>::configure() {
  float value = 0.0f;
  // Taking the parameter out leaves the msPerRow member as the one place that holds the value.
  // Without the parameter, the default of 30 applies only if the member is still 0, as it is after
  // resetContent.
  if (getFloatParam(value, "msPerRow", true))
    msPerRow = value;
  else
    setDefaultMsPerRow();
}

// Needs the same element type and exactly equal msPerRow. Ids, names and column counts are not
// compared.
template <class T>
bool CFeatureObject<T>::isCompatible(const CFeatureObjectBase& other) const {
  const auto* same = dynamic_cast<const CFeatureObject<T>*>(&other);
  return same && same->msPerRow == msPerRow;
}

// --- Copies and excerpts ---

template <class T>
std::unique_ptr<CFeatureObjectBase> CFeatureObject<T>::clone(uint32_t skipMs, uint32_t durationMs) const {
  // Both arguments 0 mean a full copy, which also works when msPerRow is below 1, where the
  // excerpt constructor would throw.
  if (skipMs == 0 && durationMs == 0) return std::make_unique<CFeatureObject<T>>(*this, true);
  return std::make_unique<CFeatureObject<T>>(*this, skipMs, durationMs);
}

// Drops leading rows in place and returns the milliseconds really removed. Rows are rounded down,
// unlike in the excerpt constructor: a skip of 100 at 46.4 ms per row removes 2 rows and returns
// 93 (92.8 rounded). Removing exactly all rows is allowed.
template <class T>
int64_t CFeatureObject<T>::cutExcerpt(uint32_t skipMs) {
  if (msPerRow == 0.0f) return 0;
  int64_t n = TruncToInt64(double(skipMs) / double(msPerRow));
  if (n <= 0) return 0;
  if (n > int64_t(matrix.getRows())) ZORM_THROW("excerpt is too long", "heap_matrix");
  matrix.removeLeadingRows(uint32_t(n));
  return TruncToInt64(double(n) * double(msPerRow) + 0.5);
}

template <class T>
uint32_t CFeatureObject<T>::append(const CFeatureObjectBase& other) {
  if (!isCompatible(other)) throw FeatureObjException("different settings, cannot append feature object");
  // The cast is valid because isCompatible has already confirmed the type with dynamic_cast.
  return matrix.appendRows(static_cast<const CFeatureObject<T>&>(other).matrix);
}

// --- Quantizer modules ---

template <class T>
uint32_t CFeatureObject<T>::createDefaultQuantModule() {
  uint32_t columns = matrix.getColumns();
  // A stored description takes precedence even before its module has been built, so no default is
  // made beside it.
  if (columns == 0 || streamQuant || !quantDescription.empty()) return 0;
  defaultQuant.reset();
  auto module = std::make_unique<CQuantModule<float>>(columns);
  // The id selects the layout: 12 columns under id 2 are split into 6 and 6, while id 3 uses one
  // quantizer for all. Any other id adds none, so such a matrix is stored as plain floats.
  if (id == 2) {
    module->addQuant(newQuantUnit(false), columns / 2);
    module->addQuant(newQuantTenth(false), columns / 2);
  } else if (id == 3) {
    module->addQuant(newQuantLogEnvelope(false), columns);
  }
  // A module that covers no column would store bytes nobody can read back: none is made.
  if (module->getColumns() == 0) return 0;
  defaultQuant = std::move(module);
  return defaultQuant->getColumns();
}

// Builds streamQuant from a description that begins with its own total length, these four bytes
// included, followed by the record count. The new module is installed only after the whole
// description has been checked; a throw leaves streamQuant null. The bytes are not kept here:
// writeBuffer takes them from quantDescription, which must therefore match the module.
template <class T>
size_t CFeatureObject<T>::createQuantModule(const uint8_t* description, size_t size) {
  uint32_t columns = matrix.getColumns();
  if (columns == 0) return 0;
  streamQuant.reset();
  base::ByteReader cursor(description, size);
  uint32_t total = cursor.U32Be();
  uint16_t count = cursor.U16Be();
  if (cursor.Failed() || total > size) FormatError();
  auto module = std::make_unique<CQuantModule<float>>(columns);
  uint64_t covered = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t type = cursor.U8();
    float min = readFloatBE(cursor);
    float max = readFloatBE(cursor);
    uint16_t quantColumns = cursor.U16Be();
    uint16_t levels = cursor.U16Be();
    bool flag = cursor.U8() != 0;
    float p1 = 0, p2 = 0;
    // Only polynomial records carry two more floats, so they must be read before the position is
    // checked and the next record begins.
    if (type == kQuantPolynomial) {
      p1 = readFloatBE(cursor);
      p2 = readFloatBE(cursor);
    }
    if (cursor.Failed() || cursor.Position() > total) FormatError();
    covered += quantColumns;
    // Checked before the quantizer is added, so the module never covers more columns than the
    // matrix has. The sum is 64 bits wide and cannot wrap with 16-bit counts.
    if (covered > columns) FormatError();
    switch (type) {
      case kQuantLinear: module->addQuant(newQuant(min, max, levels, flag), quantColumns); break;
      case kQuantLog: module->addQuant(newQuantLog(min, max, levels, flag), quantColumns); break;
      case kQuantSin: module->addQuant(newQuantSin(min, max, levels, flag), quantColumns); break;
      case kQuantPolynomial: module->addQuant(newQuantPolynomial(min, max, levels, flag, p1, p2), quantColumns); break;
      default: throw FeatureObjException("unknown type of quantizer found");
    }
  }
  // The description is written back as kept, so its length must be the one its records give.
  if (cursor.Position() != total) FormatError();
  streamQuant = std::move(module);
  return cursor.Position();
}

// An existing streamQuant is kept, whereas the default module is made anew on each call, so it
// follows the current id and column count. Default modules exist for float matrices only.
template <class T>
void CFeatureObject<T>::ensureQuantModules() {
  if (!streamQuant) {
    if (!quantDescription.empty())
      createQuantModule(quantDescription.data(), quantDescription.size());
    else if constexpr (std::is_same_v<T, float>)
      createDefaultQuantModule();
  }
}

template <class T>
CQuantModule<float>* CFeatureObject<T>::activeQuantModule() const {
  // The module from a stored description wins over the default one.
  return streamQuant ? streamQuant.get() : defaultQuant.get();
}

template <class T>
bool CFeatureObject<T>::storesQuantized() const {
  if constexpr (std::is_same_v<T, float>) return activeQuantModule() != nullptr;
  return false;
}

// --- Buffer ---

template <class T>
size_t CFeatureObject<T>::getBufferSize() {
  // Must come first: the modules decide the stored type name, the element size and whether a Quant
  // part is counted.
  ensureQuantModules();
  const char* typeName = storesQuantized() ? TypeInfo<uint8_t>::name : TypeInfo<T>::name;
  // The 6 covers version, id and the two length bytes of name and type name. Further down, 7 is
  // the length byte, "Param" and the map count, and 21 is the tag's length byte plus the 20 bytes
  // the matrix puts before its elements. These sums must change together with writeBuffer.
  uint64_t size = 6 + name.size() + std::strlen(typeName);
  if (!stringParams.entries.empty() || !intParams.entries.empty())
    size += 7 + uint64_t(stringParams.getSize()) + intParams.getSize();
  if (streamQuant) size += 6 + uint64_t(streamQuant->getDescriptionSize());
  uint64_t elementSize = storesQuantized() ? 1 : TypeInfo<T>::elementSize;
  size += 21 + matrix.getElementCount() * elementSize;
  return size_t(size);
}

template <class T>
size_t CFeatureObject<T>::writeBuffer(uint8_t* bytes, size_t size) {
  // Besides giving the size, this call prepares the modules that the type name and writeMatrix
  // depend on. A null or short buffer is refused before anything is written.
  size_t needed = getBufferSize();
  if (!bytes || size < needed) throw FeatureObjException("stream buffer overflow");
  CheckShortField(name.size());
  const char* typeName = storesQuantized() ? TypeInfo<uint8_t>::name : TypeInfo<T>::name;
  uint8_t* p = bytes;
  PutU16BE(p, kFeatureBufferVersion);
  PutU16BE(p, id);
  *p++ = uint8_t(name.size());
  PutBytes(p, name.data(), name.size());
  *p++ = uint8_t(std::strlen(typeName));
  PutBytes(p, typeName, std::strlen(typeName));
  bool hasStrings = !stringParams.entries.empty(), hasInts = !intParams.entries.empty();
  if (hasStrings || hasInts) {
    *p++ = 5;
    PutBytes(p, "Param", 5);
    *p++ = uint8_t(int(hasStrings) + int(hasInts));
    p += stringParams.write(p);
    p += intParams.write(p);
  }
  if (streamQuant) {
    *p++ = 5;
    PutBytes(p, "Quant", 5);
    // The description starts with its own length, so no separate length is written, and readBuffer
    // keeps those four bytes when it stores it.
    PutBytes(p, quantDescription.data(), quantDescription.size());
  }
  *p++ = 3;
  // Only the tag's length byte is written above; the matrix's own buffer supplies the letters
  // "MAT", which is why readBuffer hands them to readMatrix without skipping them.
  p += writeMatrix(p, size - size_t(p - bytes));
  return size_t(p - bytes);
}

template <class T>
size_t CFeatureObject<T>::writeMatrix(uint8_t* bytes, size_t size) {
  if constexpr (std::is_same_v<T, float>) {
    CQuantModule<float>* module = activeQuantModule();
    if (module) {
      HeapMatrix<uint8_t> quantized(matrix.getRows(), matrix.getColumns());
      if (size < quantized.getBufferSize()) throw FeatureObjException("stream buffer overflow");
      // Each row goes through the module into a byte matrix of the same shape, and that matrix is
      // written in place of the floats.
      for (uint32_t r = 0; r < matrix.getRows(); ++r) quantized.getRow(r) = module->quantizeRow(matrix.getRow(r));
      return quantized.writeBuffer(bytes, size_t(quantized.getBufferSize()), "bin");
    }
  }
  if (size < matrix.getBufferSize()) throw FeatureObjException("stream buffer overflow");
  return matrix.writeBuffer(bytes, size_t(matrix.getBufferSize()), "bin");
}

template <class T>
void CFeatureObject<T>::resetContent() {
  id = 0;
  name.clear();
  msPerRow = 0.0f;
  stringParams.entries.clear();
  intParams.entries.clear();
  quantDescription.clear();
  defaultQuant.reset();
  streamQuant.reset();
  matrix.clear();
}

// Clears the object first, so a throw leaves it empty or partly filled, not with its former
// content. Versions up to kFeatureBufferVersion are accepted, and the version is passed on because
// the parameter maps differ in layout.
template <class T>
size_t CFeatureObject<T>::readBuffer(const uint8_t* bytes, size_t size) {
  resetContent();
  base::ByteReader cursor(bytes, size);
  uint16_t version = cursor.U16Be();
  if (cursor.Failed()) FormatError();
  if (version > kFeatureBufferVersion) throw FeatureObjException("unsupported stream version");
  id = cursor.U16Be();
  name = TakeText(cursor, cursor.U8());
  std::string storedType = TakeText(cursor, cursor.U8());
  bool haveMatrix = false;
  // Parts are read until no bytes remain, so size must be that of this one object: bytes following
  // it would be taken for another part.
  while (cursor.Remaining() > 0) {
    uint8_t tagLength = cursor.U8();
    if (tagLength == 5 && cursor.NextEquals("Param", 5)) {
      cursor.Skip(5);
      uint8_t count = cursor.U8();
      if (cursor.Failed()) FormatError();
      for (uint32_t i = 0; i < count; ++i) {
        uint32_t used = stringParams.read(cursor.Current(), cursor.Remaining(), version);
        if (used == 0) used = intParams.read(cursor.Current(), cursor.Remaining(), version);
        // A 0 from both maps means neither type name matched, and without a known layout the map
        // cannot be skipped.
        if (used == 0) throw FeatureObjException("unsupported type of parameter map");
        cursor.Skip(used);
      }
    } else if (tagLength == 5 && cursor.NextEquals("Quant", 5)) {
      cursor.Skip(5);
      const uint8_t* start = cursor.Current();
      uint32_t length = cursor.U32Be();
      // The length counts its own four bytes, so 20 means 16 more. The test for less than 4 must
      // precede the subtraction, which would otherwise wrap to a huge number.
      if (cursor.Failed() || length < 4 || length - 4 > cursor.Remaining()) FormatError();
      cursor.Skip(length - 4);
      quantDescription.assign(start, start + length);
    } else if (tagLength == 3 && cursor.NextEquals("MAT", 3)) {
      size_t used = readMatrix(cursor.Current(), cursor.Remaining(), storedType);
      cursor.Skip(used);
      haveMatrix = true;
    } else if ((tagLength == 5 || tagLength == 3) && cursor.Remaining() >= tagLength) {
      throw FeatureObjException("unsupported sub tag in stream");
    } else if (tagLength == 5 || tagLength == 3) {
      // The length is that of a known tag but fewer bytes are left, so the buffer counts as cut
      // short and not as holding an unknown tag.
      FormatError();
    } else {
      throw FeatureObjException("unsupported sub tag in stream");
    }
  }
  // The MAT part is always written; a buffer without it was cut short.
  if (cursor.Failed() || !haveMatrix) FormatError();
  // Runs last because msPerRow comes from the parameters, which are known only after all parts are
  // read.
  configure();
  return cursor.Position();
}

// Turns a stored byte matrix back into floats if T is float; other element types must match the
// stored type exactly. It uses id and quantDescription, so readBuffer must have read them before
// the MAT part.
template <class T>
size_t CFeatureObject<T>::readMatrix(const uint8_t* bytes, size_t size, const std::string& storedType) {
  if constexpr (std::is_same_v<T, float>) {
    if (storedType == "flt") return matrix.readBuffer(bytes, size);
    if (storedType == "uchr") {
      HeapMatrix<uint8_t> quantized;
      size_t used = quantized.readBuffer(bytes, size);
      // An empty matrix needs no quantizer, and none could be made for it without columns.
      if (quantized.getRows() == 0 && quantized.getColumns() == 0) return used;
      // The size is set before the modules are made, since both create functions take the column
      // count from this matrix.
      matrix.resize(quantized.getRows(), quantized.getColumns());
      CQuantModule<float>* module = streamQuant.get();
      if (!module && !quantDescription.empty()) {
        createQuantModule(quantDescription.data(), quantDescription.size());
        module = streamQuant.get();
      }
      if (!module) {
        if (createDefaultQuantModule() == 0) throw FeatureObjException("feature type conversion requieres a quantizer");
        module = defaultQuant.get();
      }
      for (uint32_t r = 0; r < quantized.getRows(); ++r) matrix.getRow(r) = module->dequantizeRow(quantized.getRow(r));
      return used;
    }
    throw FeatureObjException("feature type mismatch");
  } else {
    if (storedType != TypeInfo<T>::name) throw FeatureObjException("feature type mismatch");
    return matrix.readBuffer(bytes, size);
  }
}

// The member templates are defined in this source file, so other files can link only against the
// element types instantiated here; a new one needs its own line.
template class CFeatureObject<float>;
template class CFeatureObject<uint8_t>;
template class CFeatureObject<uint32_t>;

}  // namespace fingerprint
