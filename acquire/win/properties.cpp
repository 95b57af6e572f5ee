/*
 * Each read asks the storage for one property, holds the answer in a variant that clears itself
 * when the call ends, and copies the value out only after its type has been checked. The two
 * writers build their variants on the stack and hand back the storage's HRESULT unchanged. A null
 * storage is refused before it is used.
 */
#include "acquire/win/properties.h"

#include "acquire/win/com_util.h"

namespace acquire {

namespace {

// One property variant, cleared when it goes.
class Variant {
 public:
  Variant() { PropVariantInit(&value_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { PropVariantClear(&value_); }
  PROPVARIANT* Get() { return &value_; }
  const PROPVARIANT& operator*() const { return value_; }

 private:
  PROPVARIANT value_;
};

PROPSPEC SpecOf(PROPID id) {
  PROPSPEC spec{};
  spec.ulKind = PRSPEC_PROPID;
  spec.propid = id;
  return spec;
}

// The property `id` when it exists with type `type`.
bool Read(IWiaPropertyStorage* storage, PROPID id, VARTYPE type, Variant* value) {
  if (storage == nullptr) return false;
  const PROPSPEC spec = SpecOf(id);
  // ReadMultiple answers S_FALSE, a success code, when the property does not exist, so only S_OK
  // counts. The type check guards the union: callers read lVal, puuid or a vector straight after a
  // true result.
  return storage->ReadMultiple(1, &spec, value->Get()) == S_OK && (**value).vt == type;
}

// The elements of a counted vector (CAUB, CAUI ...) of a variant.
template <typename Counted, typename Element>
bool CopyVector(const Counted& vector, std::vector<Element>* value) {
  // An empty vector is a valid value: a null pElems with zero elements gives true and an empty
  // result. Null with a non-zero count is refused.
  if (vector.cElems != 0 && vector.pElems == nullptr) return false;
  try {
    value->assign(vector.pElems, vector.pElems + vector.cElems);
  } catch (...) {  // no memory
    return false;
  }
  return true;
}

}  // namespace

bool ReadInt32(IWiaPropertyStorage* storage, PROPID id, int32_t* value) {
  Variant variant;
  if (!Read(storage, id, VT_I4, &variant)) return false;
  *value = (*variant).lVal;
  return true;
}

bool ReadGuid(IWiaPropertyStorage* storage, PROPID id, GUID* value) {
  Variant variant;
  if (!Read(storage, id, VT_CLSID, &variant) || (*variant).puuid == nullptr) return false;
  *value = *(*variant).puuid;
  return true;
}

bool ReadText(IWiaPropertyStorage* storage, PROPID id, std::string* value) {
  Variant variant;
  return Read(storage, id, VT_BSTR, &variant) && AnsiFromWide((*variant).bstrVal, value);
}

bool ReadBytes(IWiaPropertyStorage* storage, PROPID id, std::vector<uint8_t>* value) {
  Variant variant;
  return Read(storage, id, VT_VECTOR | VT_UI1, &variant) && CopyVector((*variant).caub, value);
}

bool ReadWords(IWiaPropertyStorage* storage, PROPID id, std::vector<uint16_t>* value) {
  Variant variant;
  return Read(storage, id, VT_VECTOR | VT_UI2, &variant) && CopyVector((*variant).caui, value);
}

HRESULT WriteInt32(IWiaPropertyStorage* storage, PROPID id, int32_t value) {
  if (storage == nullptr) return E_POINTER;
  const PROPSPEC spec = SpecOf(id);
  PROPVARIANT variant;
  PropVariantInit(&variant);
  variant.vt = VT_I4;
  variant.lVal = value;
  return storage->WriteMultiple(1, &spec, &variant, WIA_IPA_FIRST);
}

HRESULT WriteFileFormat(IWiaPropertyStorage* storage, const GUID& format) {
  if (storage == nullptr) return E_POINTER;
  const PROPSPEC specs[2] = {SpecOf(WIA_IPA_FORMAT), SpecOf(WIA_IPA_TYMED)};
  // puuid is a non-const pointer, so it gets a local copy. The variants below must not be cleared,
  // as PropVariantClear would try to free this stack address.
  GUID formatCopy = format;
  PROPVARIANT values[2];
  PropVariantInit(&values[0]);
  PropVariantInit(&values[1]);
  values[0].vt = VT_CLSID;
  values[0].puuid = &formatCopy;
  values[1].vt = VT_I4;
  values[1].lVal = TYMED_FILE;
  return storage->WriteMultiple(2, specs, values, WIA_IPA_FIRST);
}

}  // namespace acquire
