// The operations that read or change an element's content: the chunk readers, the texts handed to
// the host, fonts and text format, the element's data, its media and their replacement, the file
// patterns, and a new element filled from a file.
#include <cstring>

#include "authorlib/paths.h"
#include "base/memblock.h"
#include "base/os.h"
#include "base/strutil.h"
#include "packager/container_services.h"
#include "packager/element_class_traits.h"
#include "qdk/qdk.h"

namespace packager {

namespace {

constexpr uint32_t kPlainText = 0x300;  // media type code of a plain text
constexpr uint32_t kExecuteLength = 7;  // "Execute"
// Targets of a link that are no documents of the presentation's folder.
constexpr const char* kAddressPrefixes[] = {"mailto:", "http://", "https://"};

bool StartsWithNoCase(const char* bytes, uint32_t length, const char* prefix) {
  uint32_t n = static_cast<uint32_t>(std::strlen(prefix));
  if (length < n) return false;
  for (uint32_t i = 0; i < n; ++i) {
    char c = bytes[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The type that the schema of the chunk's tag gives to a property. The readers compare it before
// they interpret the value, because the bytes alone do not show whether they are a number, a text
// or a descriptor.
uint32_t SchemaType(const void* chunk, uint32_t id) { return qdk::GetSchemaParamType(id, qdk::FindTagSchema(chunk)); }

// The sound chunk of an entry, taken again after anything that may have changed it.
const void* EntryChunk(const void* entry) { return SoundChunk(ChunkOfEntry(entry)); }

// Calls back with a zero-terminated copy of a text; false when the callback ends the walk.
bool Report(const void* entry, const ChunkText& text, uint32_t category, MediaCallback callback, void* user,
            uint32_t propertyId, uint32_t index, base::StatusCode* status) {
  // The text in the chunk need not end with a zero, so the callback gets a terminated copy. It is
  // freed right after the call, and a callback that wants to keep the name must copy it.
  char* copy = CopyText(text.bytes, text.length);
  if (copy == nullptr) {
    *status = base::kErrorOutOfMemory;
    return false;
  }
  // Nonzero goes on. A zero leaves *status untouched, so the caller can tell a walk that was ended
  // on purpose from one that ran out of memory.
  int32_t go = callback(entry, copy, text.length, category, user, propertyId, index);
  base::OwnFreeMem(copy);
  return go != 0;
}

// The link's target: behind Execute, a blank and a double quote, up to the closing quote.
bool LinkTarget(const ChunkText& link, ChunkText* target) {
  // The length test comes first and covers the two characters read behind the word. The word may
  // be in any case, but exactly one blank and the quote must follow.
  if (link.length < kExecuteLength + 2 || !StartsWithNoCase(link.bytes, link.length, "execute") ||
      link.bytes[kExecuteLength] != ' ' || link.bytes[kExecuteLength + 1] != '"') {
    return false;
  }
  const char* start = link.bytes + kExecuteLength + 2;
  uint32_t room = link.length - kExecuteLength - 2;
  const void* quote = std::memchr(start, '"', room);
  // Without a closing quote the rest of the link is the target. For Execute "a.qdk" the length is
  // 15, the target starts at 9, room is 6 and the quote lies at 5, which gives the 5 characters of
  // a.qdk.
  uint32_t length = quote != nullptr ? static_cast<uint32_t>(static_cast<const char*>(quote) - start) : room;
  for (const char* prefix : kAddressPrefixes) {
    // Mail and web addresses are no files that belong to the presentation, so they are not
    // reported as documents.
    if (StartsWithNoCase(start, length, prefix)) return false;
  }
  *target = {start, length, link.offset + kExecuteLength + 2};
  // An empty target, as in Execute "", counts as no target.
  return length > 0;
}

// A copy of a value of type 2-5 (length word and bytes), or null.
void* CopyValue(const uint8_t* value) {
  if (value == nullptr) return nullptr;
  // The length word does not count itself, so a value of length 10 takes 14 bytes. The copy is a
  // block of its own, which the insert functions can resize; the value inside the chunk is not.
  return base::CopyDataMem(value, 0, static_cast<int32_t>(base::LoadLe32(value) + 4));
}

// Replaces entry `slot` of a descriptor property by a text.
base::StatusCode SetDescriptorText(void** chunk, uint32_t property, uint32_t descType, uint32_t slot,
                                   const void* text) {
  // Works on a copy and writes it back as a whole, so a failed slot change leaves the chunk as it
  // was. A missing property is a failure, since this function replaces a text and does not create
  // the descriptor.
  void* desc = CopyValue(TypedProperty(*chunk, property, qdk::kQdkTypeDesc, descType));
  if (desc == nullptr) return base::kFail;
  base::StatusCode status = qdk::InsertDescParam(&desc, slot, qdk::QdkValue(text), descType);
  if (status == base::kSuccess)
    status = qdk::InsertTagParam(chunk, property, qdk::QdkValue(static_cast<const void*>(desc)));
  base::OwnFreeMem(desc);
  return status;
}

// Replaces property `id` of entry `index` of a descriptor list property.
base::StatusCode SetListEntryText(void** chunk, uint32_t property, uint32_t descType, uint32_t index, uint32_t id,
                                  const void* text) {
  const uint8_t* value = TypedProperty(*chunk, property, qdk::kQdkTypeDescList, descType);
  // An offset of 0 means that the list has no such entry. The index is refused here, before the
  // list is copied.
  if (value == nullptr || QueryDescListAt(value, index) == 0) return base::kInvalidArg;
  void* list = CopyValue(value);
  if (list == nullptr) return base::kFail;
  base::StatusCode status = qdk::InsertDescListParam(&list, index, id, descType, qdk::QdkValue(text));
  if (status == base::kSuccess)
    status = qdk::InsertTagParam(chunk, property, qdk::QdkValue(static_cast<const void*>(list)));
  base::OwnFreeMem(list);
  return status;
}

// A value that may be stored as a file name or inside a link's quotes: no double quote (it would
// end the quoted text and let the rest run as script) and no control characters (a line break would
// start a new statement).
bool SafeMediaName(const char* value) {
  if (value == nullptr || value[0] == 0) return false;
  for (const char* p = value; *p != 0; ++p) {
    if (*p == '"' || static_cast<unsigned char>(*p) < 0x20) return false;
  }
  // The length must leave room for the terminating zero in a buffer of kElementTextSize.
  return std::strlen(value) < kElementTextSize;
}

// The file's bytes as a QdkData block, or null when it cannot be read.
void* LoadFileData(const char* fileName, bool terminate) {
  void* block = nullptr;
  uint32_t size = 0;
  if (base::LoadFile(fileName, &block, &size) != base::kSuccess) return nullptr;
  uint8_t head[4];
  // The length word is computed from the file size before the block grows. A file with the bytes
  // abc gives length 3 in a block of 7 bytes, or length 4 in a block of 8 when it is terminated.
  base::StoreLe32(head, size + (terminate ? 1 : 0));
  const uint8_t zero = 0;
  // The word goes in front at offset 0 and the zero at the end through -1. If either step fails,
  // the block is freed and the caller sees the same null as for an unreadable file.
  if (base::IDMIndirect(&block, 0, head, 4) != base::kSuccess ||
      (terminate && base::IDMIndirect(&block, -1, &zero, 1) != base::kSuccess)) {
    base::OwnFreeMem(block);
    return nullptr;
  }
  return block;
}

base::StatusCode FillFileProperty(const ClassTraits& traits, const char* fileName, void** chunk) {
  void* data = LoadFileData(fileName, false);
  if (data == nullptr) return base::kSuccess;  // unreadable: the element stays without the file
  base::StatusCode status = qdk::InsertTagParam(chunk, traits.file.data, qdk::QdkValue(static_cast<const void*>(data)));
  base::OwnFreeMem(data);
  // The type follows the bytes so that readers such as GetElementData can tell what they are. An
  // unknown extension is stored as type 0.
  if (status == base::kSuccess) status = qdk::InsertTagParam(chunk, traits.file.type, GetQdkFileType(fileName));
  return status;
}

base::StatusCode FillRelativeName(const ClassTraits& traits, const char* fileName, void** chunk) {
  char path[kElementTextSize];
  size_t length = std::strlen(fileName);
  // Refused instead of cut, because a shortened path would name another file.
  if (length >= sizeof(path)) return base::kInvalidArg;
  std::memcpy(path, fileName, length + 1);
  char presentation[kElementTextSize] = "";
  // The host fills in the path of the presentation. If it leaves the buffer empty there is nothing
  // to be relative to, and the name is stored as it was given.
  HostHook(kHostPresentationPath, nullptr, nullptr, presentation);
  // Ends the text even if the host filled the whole buffer.
  presentation[sizeof(presentation) - 1] = 0;
  if (presentation[0] != 0) authorlib::MakePathRelative(presentation, path);
  void* text = qdk::MakeQdkText(path);
  if (text == nullptr) return base::kErrorOutOfMemory;
  // Only the name goes into the file property here, not the bytes of the file, and the type
  // property is left alone.
  base::StatusCode status = qdk::InsertTagParam(chunk, traits.file.data, qdk::QdkValue(static_cast<const void*>(text)));
  base::OwnFreeMem(text);
  return status;
}

// A new descriptor holding one value in slot 0, set as property `property`.
base::StatusCode SetSlotZero(void** chunk, uint32_t property, uint32_t descType, qdk::QdkValue value) {
  // Starts from an empty descriptor, so the property afterwards holds slot 0 only; other slots
  // that it had are gone.
  void* desc = qdk::CreateEmptyDesc();
  if (desc == nullptr) return base::kErrorOutOfMemory;
  base::StatusCode status = qdk::InsertDescParam(&desc, 0, value, descType);
  if (status == base::kSuccess)
    status = qdk::InsertTagParam(chunk, property, qdk::QdkValue(static_cast<const void*>(desc)));
  base::OwnFreeMem(desc);
  return status;
}

base::StatusCode FillTextSlot(const ClassTraits& traits, const char* fileName, void** chunk) {
  // Loaded with a terminating zero, as the bytes become a text value. An unreadable file is no
  // error and leaves the element unchanged.
  void* text = LoadFileData(fileName, true);
  if (text == nullptr) return base::kSuccess;
  base::StatusCode status =
      SetSlotZero(chunk, traits.texts.texts, qdk::kDescTexts, qdk::QdkValue(static_cast<const void*>(text)));
  base::OwnFreeMem(text);
  if (status == base::kSuccess) {
    // The type goes into the same slot number as the text, because TextSlotType looks it up by
    // slot.
    status = SetSlotZero(chunk, traits.texts.types, qdk::kDescTextTypes, qdk::QdkValue(GetQdkFileType(fileName)));
  }
  return status;
}

}  // namespace

// --- Chunk readers ---

const void* SoundChunk(const void* chunk) {
  if (chunk == nullptr) return nullptr;
  int32_t size = base::OwnMemSize(chunk);
  // The header must fit before the validation may read it. Callers get the chunk back or null, so
  // one test covers a null, a short and a malformed chunk.
  if (size < static_cast<int32_t>(qdk::kQdkHeaderSize)) return nullptr;
  return qdk::ValidateQdkObject(chunk, static_cast<uint64_t>(size)) == base::kSuccess ? chunk : nullptr;
}

bool TextOfValue(const void* chunk, const uint8_t* value, ChunkText* text) {
  if (chunk == nullptr || value == nullptr) return false;
  uint32_t length = base::LoadLe32(value);
  const char* bytes = reinterpret_cast<const char*>(value + 4);
  const void* zero = std::memchr(bytes, 0, length);
  // A text ends at its first zero, even if the stored length is larger. The bytes abc and a zero,
  // stored with length 4, give a text of length 3. The result points into the chunk and is valid
  // only while that is unchanged.
  if (zero != nullptr) length = static_cast<uint32_t>(static_cast<const char*>(zero) - bytes);
  *text = {bytes, length,
           static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(bytes) - static_cast<const uint8_t*>(chunk))};
  return true;
}

const uint8_t* TypedProperty(const void* chunk, uint32_t id, uint32_t type, uint32_t descType) {
  // The type must match before the raw value is handed out, because callers go on to read it as
  // that type without another test. For descriptors the kind is compared too; a descType of 0
  // leaves that test out.
  if (chunk == nullptr || SchemaType(chunk, id) != type) return nullptr;
  if (descType != 0 && qdk::GetParamDescType(qdk::QdkTagOf(chunk), id) != descType) return nullptr;
  return qdk::QueryTagParamExists(chunk, id);
}

bool PropertyText(const void* chunk, uint32_t id, ChunkText* text) {
  chunk = SoundChunk(chunk);
  if (chunk == nullptr || SchemaType(chunk, id) != qdk::kQdkTypeData) return false;
  return TextOfValue(chunk, TypedProperty(chunk, id, qdk::kQdkTypeData), text);
}

// The descriptor must lie inside chunk, since the offset in the result is measured from the start
// of the chunk.
bool DescriptorText(const void* chunk, const uint8_t* desc, uint32_t descType, uint32_t slot, ChunkText* text) {
  if (desc == nullptr || qdk::GetSchemaParamType(slot, qdk::FindDescSchema(descType)) != qdk::kQdkTypeData)
    return false;
  return TextOfValue(chunk, qdk::QueryDescParamExists(desc, slot, descType), text);
}

uint32_t DescriptorDword(const uint8_t* desc, uint32_t descType, uint32_t slot, uint32_t defaultValue) {
  if (desc == nullptr || qdk::GetSchemaParamType(slot, qdk::FindDescSchema(descType)) != qdk::kQdkTypeDword) {
    return defaultValue;
  }
  const uint8_t* value = qdk::QueryDescParamExists(desc, slot, descType);
  // The default serves both for an absent slot and, above, for one that is no number, so a caller
  // cannot tell the two from a stored value that is equal to it.
  return value != nullptr ? base::LoadLe32(value) : defaultValue;
}

bool FileIsLinked(const ClassTraits& traits, const void* chunk) {
  chunk = SoundChunk(chunk);
  if (traits.file.data == 0 || chunk == nullptr) return false;
  const uint8_t* type = TypedProperty(chunk, traits.file.type, qdk::kQdkTypeDword);
  // Whether a file property without a type holds a name or bytes depends on the class, so its
  // traits decide.
  if (type == nullptr) return traits.file.absentTypeIsName;
  return base::LoadLe32(type) == kLinkedFile;
}

uint32_t TextSlotType(const ClassTraits& traits, const void* chunk, uint32_t slot) {
  chunk = SoundChunk(chunk);
  // Classes without a type property, and slots without a type, count as plain text. They are thus
  // never taken for linked files.
  if (traits.texts.types == 0 || chunk == nullptr) return kPlainText;
  return DescriptorDword(TypedProperty(chunk, traits.texts.types, qdk::kQdkTypeDesc, qdk::kDescTextTypes),
                         qdk::kDescTextTypes, slot, kPlainText);
}

char* CopyText(const char* bytes, uint32_t length) {
  // Tested before 1 is added, so that length + 1 can neither wrap around nor exceed the largest
  // block.
  if (length >= base::kMemBlockMaxSize) return nullptr;
  auto* copy = static_cast<char*>(base::OwnAllocMem(length + 1));
  if (copy == nullptr) return nullptr;
  if (length != 0) std::memcpy(copy, bytes, length);
  copy[length] = 0;
  return copy;
}

// --- Operations ---

base::StatusCode ProcessLanguageTexts(void* entry, void* hostArguments, uint32_t flags) {
  const ClassTraits* traits = TraitsOfEntry(entry);
  if (traits == nullptr) return base::kInvalidArg;
  // Tooltips are part of every pass list; the class adds up to two properties of its own, and an
  // unused place has property 0.
  const LanguagePass passes[] = {
      {qdk::kPropTooltips, qdk::kDescTexts, kLanguageTooltips}, traits->language[0], traits->language[1]};
  for (const LanguagePass& pass : passes) {
    if (pass.property == 0 || (flags & pass.flag) == 0) continue;
    // Taken again for each property, because the host hook gets the entry and may have changed the
    // chunk in the pass before.
    const void* chunk = EntryChunk(entry);
    if (TypedProperty(chunk, pass.property, qdk::kQdkTypeDesc, pass.descType) == nullptr) {
      continue;
    }
    LanguageTexts texts{pass.property, pass.descType, pass.flag};
    int32_t result = HostHook(kHostLanguageTexts, entry, hostArguments, &texts);
    // A nonzero answer from the host ends the passes and becomes the result, so later properties
    // are not processed.
    if (result != 0) return result;
  }
  return base::kSuccess;
}

base::StatusCode EnumElementFonts(const void* entry, uint32_t, FontCallback callback, void* user) {
  const ClassTraits* traits = TraitsOfEntry(entry);
  if (traits == nullptr) return base::kInvalidArg;
  // A class without a font reports kNotImpl, while an element that merely has no font name set
  // gives success without a callback.
  if (traits->fontProperty == 0) return base::kNotImpl;
  if (callback == nullptr) return base::kInvalidArg;
  const void* chunk = EntryChunk(entry);
  ChunkText face;
  if (chunk == nullptr ||
      !DescriptorText(chunk, TypedProperty(chunk, traits->fontProperty, qdk::kQdkTypeDesc, qdk::kDescFont),
                      qdk::kDescFont, qdk::ids::kFontName, &face) ||
      face.length == 0) {
    return base::kSuccess;
  }
  // A terminated copy that lives only during the callback.
  char* name = CopyText(face.bytes, face.length);
  if (name == nullptr) return base::kErrorOutOfMemory;
  callback(name, user);
  base::OwnFreeMem(name);
  return base::kSuccess;
}

base::StatusCode GetTextFormat(const void* entry, void*, TextFormat* format, uint32_t) {
  const ClassTraits* traits = TraitsOfEntry(entry);
  if (traits == nullptr) return base::kInvalidArg;
  if (traits->fontProperty == 0 && traits->colourProperty == 0) return base::kSuccess;  // no text
  if (format == nullptr) return base::kInvalidArg;
  // Cleared first, so that absent values read as 0 and the face name below is terminated without a
  // separate step.
  std::memset(format, 0, sizeof *format);
  const void* chunk = EntryChunk(entry);
  if (chunk == nullptr) return base::kSuccess;
  const uint8_t* font = TypedProperty(chunk, traits->fontProperty, qdk::kQdkTypeDesc, qdk::kDescFont);
  ChunkText face;
  if (DescriptorText(chunk, font, qdk::kDescFont, qdk::ids::kFontName, &face)) {
    // One byte stays free for the zero: a longer name is cut to kFaceNameSize - 1 characters.
    uint32_t n = face.length < kFaceNameSize - 1 ? face.length : static_cast<uint32_t>(kFaceNameSize - 1);
    std::memcpy(format->faceName, face.bytes, n);
  }
  format->size = DescriptorDword(font, qdk::kDescFont, qdk::ids::kFontSize, 0);
  format->charset = DescriptorDword(font, qdk::kDescFont, qdk::ids::kFontProp2, 0);
  format->style = DescriptorDword(font, qdk::kDescFont, qdk::ids::kFontProp3, 0);
  format->colour = qdk::QueryTagParamDefault(chunk, traits->colourProperty, 0);
  return base::kSuccess;
}

base::StatusCode GetElementData(const void* entry, PresentationDocument*, const void** data, uint32_t* size,
                                uint32_t* type) {
  const ClassTraits* traits = TraitsOfEntry(entry);
  if (traits == nullptr || data == nullptr || size == nullptr || type == nullptr) return base::kInvalidArg;
  *data = nullptr;
  *size = 0;
  *type = 0;
  if (traits->data == DataKind::kNotImpl) return base::kNotImpl;
  const void* chunk = EntryChunk(entry);
  if (chunk == nullptr) return base::kSuccess;
  if (traits->data == DataKind::kFile) {
    // The result points into the chunk, so it must be used before the element changes, and the
    // caller must not free it.
    const uint8_t* value = TypedProperty(chunk, traits->file.data, qdk::kQdkTypeData);
    const uint8_t* kind = TypedProperty(chunk, traits->file.type, qdk::kQdkTypeDword);
    // Bytes of unknown type are not handed out, unless the class treats a missing type as a linked
    // name. In that case *type becomes kLinkedFile and *data is the name, not the content.
    if (value == nullptr || (kind == nullptr && !traits->file.absentTypeIsName)) {
      return base::kSuccess;
    }
    *data = value + 4;
    *size = base::LoadLe32(value);
    *type = kind != nullptr ? base::LoadLe32(kind) : kLinkedFile;
  } else if (traits->data == DataKind::kText) {
    ChunkText text;
    // Only slot 0 is read. Its size ends at the first zero, while the file branch above reports
    // the full stored length.
    if (!DescriptorText(chunk, TypedProperty(chunk, traits->texts.texts, qdk::kQdkTypeDesc, qdk::kDescTexts),
                        qdk::kDescTexts, 0, &text)) {
      return base::kSuccess;
    }
    *data = text.bytes;
    *size = text.length;
    *type = TextSlotType(*traits, chunk, 0);
  }
  return base::kSuccess;
}

// Reports the names of outside files in a fixed order: link target, linked file, linked texts,
// sounds. The property id and index given to the callback are the ones SetElementMedia takes to
// replace that name. The chunk is fetched again before each step, since the callback may have
// changed it. A callback that ends the walk still leaves the result at kSuccess.
base::StatusCode EnumElementMedia(const void* entry, MediaCallback callback, void* user) {
  const ClassTraits* traits = TraitsOfEntry(entry);
  if (traits == nullptr || callback == nullptr) return base::kInvalidArg;
  if (traits->tag == 0) return base::kNotImpl;
  base::StatusCode status = base::kSuccess;
  ChunkText text, target;
  // The document a link opens.
  if (PropertyText(ChunkOfEntry(entry), qdk::kPropLink, &text) && LinkTarget(text, &target) &&
      !Report(entry, target, kMediaDocuments, callback, user, qdk::kPropLink, 0, &status)) {
    return status;
  }
  // A file linked by name.
  if (FileIsLinked(*traits, ChunkOfEntry(entry)) && PropertyText(ChunkOfEntry(entry), traits->file.data, &text) &&
      !Report(entry, text, traits->file.category, callback, user, traits->file.data, 0, &status)) {
    return status;
  }
  // Texts kept as files, per language.
  for (uint32_t slot = 0; traits->texts.category != 0 && slot < qdk::ids::kLanguageSlotCount; ++slot) {
    const void* chunk = EntryChunk(entry);
    // Slots are judged one by one, so an element can hold the text of one language itself and link
    // a file for another.
    if (chunk == nullptr || TextSlotType(*traits, chunk, slot) != kLinkedFile ||
        !DescriptorText(chunk, TypedProperty(chunk, traits->texts.texts, qdk::kQdkTypeDesc, qdk::kDescTexts),
                        qdk::kDescTexts, slot, &text)) {
      continue;
    }
    if (!Report(entry, text, traits->texts.category, callback, user, traits->texts.texts, slot, &status)) return status;
  }
  // The presentation's sounds.
  for (uint32_t index = 0; traits->tag == qdk::kTagAPPL; ++index) {
    const void* chunk = EntryChunk(entry);
    const uint8_t* list = chunk != nullptr
                              ? TypedProperty(chunk, qdk::ids::kApplSoundList, qdk::kQdkTypeDescList, qdk::kDescSound)
                              : nullptr;
    // Entries are found by index and not by a kept address. Offset 0 is where the length word
    // lies, so it cannot be an entry and marks the end of the list.
    uint32_t at = list != nullptr ? QueryDescListAt(list, index) : 0;
    if (at == 0) break;
    // Slot 5 of a sound entry holds its name. An entry without one is skipped, but it still uses
    // up its index.
    if (DescriptorText(chunk, list + at, qdk::kDescSound, 5, &text) &&
        !Report(entry, text, kMediaSounds, callback, user, qdk::ids::kApplSoundList, index, &status)) {
      return status;
    }
  }
  return status;
}

base::StatusCode SetElementMedia(void* entry, uint32_t, void** chunkVariable, const char* value, uint32_t propertyId,
                                 uint32_t index) {
  const ClassTraits* traits = TraitsOfEntry(entry);
  if (traits == nullptr) return base::kInvalidArg;
  if (traits->tag == 0) return base::kNotImpl;
  if (!SafeMediaName(value)) return base::kInvalidArg;
  // A caller that works on a chunk of its own passes the variable; otherwise the chunk of the
  // entry is changed. The address is needed because inserting may move the block.
  void** chunk = chunkVariable != nullptr ? chunkVariable : &static_cast<ElementEntry*>(entry)->chunk;
  if (SoundChunk(*chunk) == nullptr) return base::kFail;
  void* text = nullptr;
  // Stays in force when no branch below accepts the property, so an id that the class does not use
  // as media is refused.
  base::StatusCode status = base::kInvalidArg;
  if (propertyId == qdk::kPropLink && SchemaType(*chunk, propertyId) == qdk::kQdkTypeData) {
    // The whole link text is built anew around the name: a.qdk becomes Execute "a.qdk", the form
    // that LinkTarget reads back. The quotes are why SafeMediaName refuses a name that contains
    // one.
    char* link = base::FormatStringAlloc("Execute \"%s\"", value);
    text = link != nullptr ? qdk::MakeQdkText(link) : nullptr;
    base::OwnFreeMem(link);
    status = text != nullptr ? qdk::InsertTagParam(chunk, propertyId, qdk::QdkValue(static_cast<const void*>(text)))
                             : base::kErrorOutOfMemory;
  } else if (propertyId == traits->file.data && traits->file.data != 0) {
    if (!FileIsLinked(*traits, *chunk)) return base::kFail;  // the property holds the file's bytes
    text = qdk::MakeQdkText(value);
    status = text != nullptr ? qdk::InsertTagParam(chunk, propertyId, qdk::QdkValue(static_cast<const void*>(text)))
                             : base::kErrorOutOfMemory;
  } else if (propertyId == traits->texts.texts && traits->texts.category != 0) {
    // A slot that holds the text itself is refused, because the name would overwrite the content.
    if (index >= qdk::ids::kLanguageSlotCount || TextSlotType(*traits, *chunk, index) != kLinkedFile)
      return base::kFail;
    text = qdk::MakeQdkText(value);
    status =
        text != nullptr ? SetDescriptorText(chunk, propertyId, qdk::kDescTexts, index, text) : base::kErrorOutOfMemory;
  } else if (propertyId == qdk::ids::kApplSoundList && traits->tag == qdk::kTagAPPL) {
    text = qdk::MakeQdkText(value);
    // The index is not tested here; SetListEntryText refuses one that the list does not have.
    status = text != nullptr ? SetListEntryText(chunk, propertyId, qdk::kDescSound, index, 5, text)
                             : base::kErrorOutOfMemory;
  }
  // The insert functions do not take over the text, so it is freed after success and failure
  // alike.
  base::OwnFreeMem(text);
  return status;
}

// Turns a pattern list into zero-terminated extensions, one after another, closed by an empty
// entry. From "*.jpg;*.png" come jpg, a zero, png, a zero and a last zero: 9 bytes in a block of
// 13. The caller frees the block.
char* ExtensionList(const char* patterns) {
  size_t length = patterns != nullptr ? std::strlen(patterns) : 0;
  if (length >= base::kMemBlockMaxSize - 2) return nullptr;
  // Each pattern's zero takes the place of its ';' or of its "*."; the last one and the empty entry
  // may need two bytes more.
  auto* list = static_cast<char*>(base::OwnAllocMem(static_cast<uint32_t>(length + 2)));
  if (list == nullptr) return nullptr;
  size_t out = 0;
  for (size_t i = 0; i < length;) {
    while (i < length && (patterns[i] == '*' || patterns[i] == '.')) ++i;  // "*." in front of the pattern
    size_t start = out;
    while (i < length && patterns[i] != ';') list[out++] = patterns[i++];
    if (out > start) list[out++] = 0;  // an empty pattern ("*.*") would end the list
    if (i < length) ++i;               // the ';'
  }
  // Null patterns and "*.*" end up here with nothing written, which gives a list with just the
  // empty entry.
  list[out] = 0;
  return list;
}

base::StatusCode FillFromFile(const ClassTraits& traits, const char* fileName, void** chunk) {
  switch (traits.fromFile) {
    case FromFileKind::kFileProperty: return FillFileProperty(traits, fileName, chunk);
    case FromFileKind::kRelativeName: return FillRelativeName(traits, fileName, chunk);
    case FromFileKind::kTextSlot: return FillTextSlot(traits, fileName, chunk);
    // The new element is kept as it is, and the caller sees success although the file was not
    // used.
    case FromFileKind::kIgnoreFile: return base::kSuccess;
    case FromFileKind::kNotImpl: return base::kNotImpl;
  }
  // Reached only with a value outside the enumeration, as each case above returns.
  return base::kNotImpl;
}

}  // namespace packager
