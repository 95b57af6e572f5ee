// Reading and writing the properties of a device or item through its property storage
// (IWiaPropertyStorage), one property by id at a time. A read succeeds only when the property exists
// with the expected type; every returned value is a copy (the property variant is cleared).
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>
#include <wia.h>

namespace acquire {

// VT_I4.
bool ReadInt32(IWiaPropertyStorage* storage, PROPID id, int32_t* value);
// VT_CLSID.
bool ReadGuid(IWiaPropertyStorage* storage, PROPID id, GUID* value);
// VT_BSTR, converted to ANSI.
bool ReadText(IWiaPropertyStorage* storage, PROPID id, std::string* value);
// VT_VECTOR | VT_UI1.
bool ReadBytes(IWiaPropertyStorage* storage, PROPID id, std::vector<uint8_t>* value);
// VT_VECTOR | VT_UI2.
bool ReadWords(IWiaPropertyStorage* storage, PROPID id, std::vector<uint16_t>* value);

// One VT_I4 value in one WriteMultiple (new properties numbered from WIA_IPA_FIRST).
HRESULT WriteInt32(IWiaPropertyStorage* storage, PROPID id, int32_t value);
// WIA_IPA_FORMAT = `format` and WIA_IPA_TYMED = TYMED_FILE in one WriteMultiple.
HRESULT WriteFileFormat(IWiaPropertyStorage* storage, const GUID& format);

}  // namespace acquire
