/*
 * Moves fingerprint content between a map of named feature objects and the flat list of meta
 * frames that a stream carries. Reading builds one object per FeatObj frame through the virtual
 * createFeatureObject and lifts the TIME frame into a plain number; writeTo reverses both steps
 * and leaves the bytes to the stream. The time therefore normally lives in the number and not in
 * the frame list, and zero means that none is set. CAudioSignMulti owns one such content and
 * replaces it as a whole when it is read, assigned or attached.
 */
#include "fingerprint/sign_data.h"

#include <cstring>

#include "base/byte_reader.h"
#include "fingerprint/audio_sign_types.h"
#include "fingerprint/byte_io.h"
#include "fingerprint/signed_meta_stream.h"

namespace fingerprint {

namespace {

const char* const kFeatObjId = "FeatObj";

// The frame hands out its four value bytes and they are filled in place, so a value of 1 is stored
// as 00 00 00 01.
void PutU32Frame(CMetaVec& frames, const char* id, uint32_t value) {
  uint8_t* p = frames.add(id, 4);
  PutU32BE(p, value);
}

}  // namespace

// --- CFeatObjMap ---

CFeatObjMap::CFeatObjMap(const CFeatObjMap& source, uint32_t skipMs, uint32_t durationMs, const char* name) {
  copyFrom(source, skipMs, durationMs, name);
}

// Only the exact stored type name counts here; the feature id is ignored, and an unlisted name
// throws.
std::unique_ptr<CFeatureObjectBase> CFeatObjMap::createFeatureObject(uint16_t, const std::string& typeName) {
  if (typeName == TypeInfo<float>::name) return std::make_unique<CFeatureObject<float>>();
  if (typeName == TypeInfo<uint8_t>::name) return std::make_unique<CFeatureObject<uint8_t>>();
  if (typeName == TypeInfo<uint32_t>::name) return std::make_unique<CFeatureObject<uint32_t>>();
  throw FeatureObjException("unsupported feature object type");
}

// A null name has to be caught first, because a std::string must not be built from a null pointer.
CFeatureObjectBase* CFeatObjMap::find(const char* name) const { return name ? find(std::string(name)) : nullptr; }

CFeatureObjectBase* CFeatObjMap::find(const std::string& name) const {
  auto it = features.find(name);
  return it == features.end() ? nullptr : it->second.get();
}

void CFeatObjMap::addFeature(std::unique_ptr<CFeatureObjectBase> object) {
  if (!object) throw FeatureObjException("feature object is invalid");
  // Indexing creates an empty slot for a new name; under a known name the older object is
  // destroyed by the move below.
  std::unique_ptr<CFeatureObjectBase>& slot = features[object->getName()];
  // If both pointers hold the same address, moving would delete the object the map still refers
  // to, so the extra ownership is given up without deleting.
  if (slot.get() == object.get()) {
    object.release();  // the very same object is already stored
    return;
  }
  slot = std::move(object);
}

// Clones are added to what the map already holds and replace entries of the same name. The
// emptiness check looks at the resulting map, so earlier entries satisfy it too.
void CFeatObjMap::copyFrom(const CFeatObjMap& source, uint32_t skipMs, uint32_t durationMs, const char* name) {
  for (const auto& [key, object] : source.features) {
    if (name && key != name) continue;
    features[key] = object->clone(skipMs, durationMs);
  }
  if (features.empty()) {
    if (!name) throw FeatureObjException("feature map is empty");
    throw FeatureObjException(std::string("feature ") + name + " not found in map");
  }
}

void CFeatObjMap::readFeatures(const CMetaVec& frames, const char* name) {
  const uint8_t* id = reinterpret_cast<const uint8_t*>(kFeatObjId);
  int32_t index = 0;
  while (true) {
    // length goes in as the size of the id and comes back as the size of the value, so it must be
    // set again on each round.
    uint32_t length = uint32_t(std::strlen(kFeatObjId));
    const uint8_t* value = frames.find(id, length, index);
    if (!value) break;
    FeatureObjectHead head;
    if (!ReadFeatureObjectHead(value, length, &head)) throw FeatureObjException("format error in input stream");
    // The index advances before the name filter; otherwise a skipped frame would be found again
    // forever.
    ++index;
    if (name && head.name != name) continue;
    std::unique_ptr<CFeatureObjectBase> object = createFeatureObject(head.id, head.typeName);
    object->readBuffer(value, length);
    // When two frames carry the same feature name, the later one wins.
    features[head.name] = std::move(object);
  }
  if (features.empty()) {
    if (!name) throw FeatureObjException("feature map is empty");
    throw FeatureObjException(std::string("feature ") + name + " not found in stream");
  }
}

int32_t CFeatObjMap::toMetaFrames(CMetaVec& frames) const {
  int32_t appended = 0;
  for (const auto& entry : features) {
    CFeatureObjectBase& object = *entry.second;
    // Settings are stored before the size is taken, so that whatever they add is counted in the
    // frame that writeBuffer fills.
    object.storeSettings();
    size_t size = object.getBufferSize();
    // Frame lengths are 32-bit, so a larger size must be refused before the cast cuts it.
    if (size > UINT32_MAX) throw FeatureObjException("stream buffer overflow");
    uint8_t* value = frames.add(kFeatObjId, uint32_t(size));
    object.writeBuffer(value, size);
    ++appended;
  }
  return appended;
}

// --- CSignDataMulti ---

CSignDataMulti::CSignDataMulti(const CSignDataMulti& source, uint32_t skipMs, uint32_t durationMs, const char* name)
    : CFeatObjMap(source, skipMs, durationMs, name), metaFrames(source.metaFrames, kMetaTagFeatObj) {
  // The start time moves by the skipped part rounded to the nearest second: 1499 ms adds 1, 1500
  // ms adds 2. The 64-bit sum keeps the added 500 from overflowing, and an unset time stays unset.
  time = source.time ? source.time + uint32_t((uint64_t(skipMs) + 500) / 1000) : 0;
  if (name) chooseActiveFeature(name);
}

CSignDataMulti::CSignDataMulti(const CMetaVec& frames, const char* name) : metaFrames(frames, kMetaTagFeatObj) {
  // This has to run in the constructor body of this class: from the base constructor the virtual
  // call would still reach the base createFeatureObject.
  readFeatures(frames, name);
  takeTime();
  if (name) chooseActiveFeature(name);
}

CSignDataMulti::~CSignDataMulti() { clear(); }

// Both callers have just filled an empty map with a single named feature, so the first entry is
// that feature. If it is not a float object, no feature becomes active.
void CSignDataMulti::chooseActiveFeature(const char*) {
  hasActive = false;
  activeName.clear();
  if (features.empty()) return;
  auto first = features.begin();
  if (dynamic_cast<CFeatureObject<float>*>(first->second.get())) {
    hasActive = true;
    activeName = first->first;
  }
}

// Unlike the base version this goes by id alone, and an unknown id gives a float object instead of
// an exception.
std::unique_ptr<CFeatureObjectBase> CSignDataMulti::createFeatureObject(uint16_t id, const std::string&) {
  if (id == 1 || id == 2) return std::make_unique<CSignDataSFM>();
  if (id == 3) return std::make_unique<CSignDataASE>();
  return std::make_unique<CFeatureObject<float>>();
}

CSignedMetaStream& CSignDataMulti::writeTo(CSignedMetaStream& stream, CRsaObject* signer) const {
  stream.clear();
  // The extra place is for the TIME frame.
  stream.reserve(features.size() + size_t(metaFrames.count()) + 1);
  for (int32_t i = 0; i < metaFrames.count(); ++i) {
    const SMetaFrame& frame = metaFrames.getFrame(i);
    // Stored FeatObj frames are left out because toMetaFrames writes the features afresh from the
    // map.
    if (!frame.hasId(kFeatObjId, uint32_t(std::strlen(kFeatObjId)))) stream.push(frame);
  }
  addTimeFrame(stream);
  if (toMetaFrames(stream) == 0) throw FeatureObjException("no feature object to stream");
  // A null signer leaves the one already set in the stream untouched, since clear only concerns
  // the frames.
  if (signer) stream.setSigner(signer);
  return stream;
}

// The old frame is removed first, so a changed value moves to the end of the list.
void CSignDataMulti::setCuid(uint32_t value) {
  int32_t index = metaFrames.findIndex("Cuid");
  if (index >= 0) metaFrames.remove(index);
  PutU32Frame(metaFrames, "Cuid", value);
}

void CSignDataMulti::takeTime() {
  // A time that is already set wins, and the frame then stays in the list.
  if (time != 0) return;
  int32_t index = metaFrames.findIndex("TIME");
  if (index < 0) return;
  const SMetaFrame& frame = metaFrames.getFrame(index);
  base::ByteReader cursor(frame.getValue(), frame.getValueLength());
  uint32_t value = cursor.U32Be();
  if (cursor.Failed()) return;  // a TIME frame too short to hold a time stays as it is
  time = value;
  // The value has been read by now, as the frame reference is not to be used after the removal. A
  // stored time of zero is removed as well.
  metaFrames.remove(index);
}

void CSignDataMulti::addTimeFrame(CMetaVec& frames) const {
  if (time == 0) return;
  // A TIME frame already in the target, such as one that was too short to read, gives way to the
  // number.
  int32_t index = frames.findIndex("TIME");
  if (index >= 0) frames.remove(index);
  PutU32Frame(frames, "TIME", time);
}

int32_t CSignDataMulti::addMetaFrame(const SMetaFrame& frame) {
  metaFrames.push(frame);
  return metaFrames.count();
}

CFeatureObject<float>* CSignDataMulti::getFeatureObject(const char* name) const {
  if (hasActive && (!name || activeName == name)) {
    // The active feature is looked up by name again on each call, so an entry since replaced by
    // another type fails the cast and is not returned as float.
    if (auto* active = dynamic_cast<CFeatureObject<float>*>(find(activeName))) return active;
  }
  if (!name) return nullptr;
  return dynamic_cast<CFeatureObject<float>*>(find(name));
}

// Returns 0 when the frame exists and 1 otherwise. Long text is cut without notice: with a
// bufferSize of 4, "abcdef" becomes "abc". Text also ends at the first NUL inside the value.
int CSignDataMulti::getMetaValue(const char* id, char* buffer, size_t bufferSize) const {
  if (!buffer || bufferSize == 0) return 1;
  buffer[0] = 0;
  int32_t index = metaFrames.findIndex(id);
  if (index < 0) return 1;
  const SMetaFrame& frame = metaFrames.getFrame(index);
  const char* text = reinterpret_cast<const char*>(frame.getValue());
  size_t length = std::strlen(text);  // the value area always ends with a NUL
  if (length > bufferSize - 1) length = bufferSize - 1;
  std::memcpy(buffer, text, length);
  buffer[length] = 0;
  return 0;
}

void CSignDataMulti::clear() {
  clearFeatures();
  metaFrames.clear();
  time = 0;
  hasActive = false;
  activeName.clear();
}

// --- CAudioSignMulti ---

CAudioSignMulti::CAudioSignMulti(const CAudioSignMulti& other) {
  // The null name copies every feature and leaves the copy without an active one.
  if (other.content) content = std::make_unique<CSignDataMulti>(*other.content, 0, 0, nullptr);
}

CAudioSignMulti& CAudioSignMulti::operator=(const CAudioSignMulti& other) {
  // Without this check the reset below would destroy the very content about to be copied.
  if (this == &other) return *this;
  content.reset();
  if (other.content) content = std::make_unique<CSignDataMulti>(*other.content, 0, 0, nullptr);
  return *this;
}

void CAudioSignMulti::compare(const CAudioSignMulti& other, float result[4]) const {
  if (!content || !other.content) throw AudioSignException("Uninitialized CAudioSignMulti object");
  if (!content->getFeatureObject(nullptr) || !other.content->getFeatureObject(nullptr))
    throw AudioSignException("Active feature not set or type mismatch");
  result[0] = 255.0f;
  result[1] = result[2] = result[3] = 0.0f;
}

void CAudioSignMulti::attach(CSignDataMulti* newContent) {
  // Ownership passes to this object. Resetting to the pointer already held would delete it and
  // keep the dangling address.
  if (newContent == content.get()) return;
  content.reset(newContent);
}

// Returns -1 without content; other failures are thrown. The null signer makes the output
// unsigned.
int CAudioSignMulti::write(std::ostream& out) const {
  if (!content) return -1;
  CSignedMetaStream stream;
  content->writeTo(stream, nullptr);
  stream.write(out);
  return 0;
}

std::istream& CAudioSignMulti::read(std::istream& in, CRsaObject* signer) {
  if (in.good()) in.peek();  // a stream already at its end says so now
  if (in.eof()) throw AudioSignException("no audio signature found in istream (EOF)");
  if (!in.good()) throw AudioSignException("could not open audio signature istream");
  CSignedMetaStream stream(in, signer);
  // The stream is parsed before the old content goes, so a parse error keeps it, while an error in
  // the next step leaves none. A signed stream read without a signer delivers no frames, and that
  // step then throws.
  content.reset();
  content = std::make_unique<CSignDataMulti>(stream, nullptr);
  return in;
}

}  // namespace fingerprint
