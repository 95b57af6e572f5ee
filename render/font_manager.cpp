// Font manager: registry, 16-slot cache, character sets and case mapping (see font_manager.h).
#include "render/font_manager.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/memblock.h"
#include "render/aa_raster.h"
#include "render/codepages.h"
#include "render/rtf.h"

namespace {

constexpr char kFallbackFace[] = "Arial";
constexpr char kFontPattern[] = "*.ttf";

// Registry entry layout: face name, zero, file path, zero, then name kind, source and offset as three
// 32-bit values (host order, read and written with memcpy: the block lives only in memory).
constexpr uint32_t kEntryTailSize = 12;

struct SharedFont {
  std::string path;
  uint32_t offset;
  TrueTypeFont* font;
  int32_t refs;
};

struct FontManagerState {
  FontCacheSlot* slots = nullptr;     // kFontCacheSlots, zeroed
  void* registry = nullptr;           // OwnMemBlock of entries
  uint32_t entryCount = 0;
  std::vector<SharedFont> shared;     // uncached fonts shared by path and offset
  bool cellsMade = false;
};

FontManagerState gFonts;

int CompareNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

uint32_t RegistrySize() {
  const int32_t size = OwnMemSize(gFonts.registry);
  return size < 0 ? 0 : static_cast<uint32_t>(size);
}

// Reads the entry at `at`; false when it does not lie whole inside the registry.
bool ReadEntry(uint32_t at, FontRegistryEntryView* view, uint32_t* next) {
  const uint32_t size = RegistrySize();
  if (gFonts.registry == nullptr || at >= size) return false;
  const char* base = static_cast<const char*>(gFonts.registry);
  const char* face = base + at;
  const size_t faceLength = strnlen(face, size - at);
  if (at + faceLength + 1 > size) return false;
  const char* path = face + faceLength + 1;
  const uint32_t pathAt = at + static_cast<uint32_t>(faceLength) + 1;
  const size_t pathLength = strnlen(path, size - pathAt);
  const uint64_t tailAt = uint64_t{pathAt} + pathLength + 1;
  if (tailAt + kEntryTailSize > size) return false;
  view->faceName = face;
  view->filePath = path;
  std::memcpy(&view->nameKind, base + tailAt, 4);
  std::memcpy(&view->source, base + tailAt + 4, 4);
  std::memcpy(&view->offset, base + tailAt + 8, 4);
  if (next != nullptr) *next = static_cast<uint32_t>(tailAt + kEntryTailSize);
  return true;
}

void SetEntrySource(uint32_t at, uint32_t source) {
  FontRegistryEntryView view{};
  uint32_t next = 0;
  if (!ReadEntry(at, &view, &next)) return;
  std::memcpy(static_cast<char*>(gFonts.registry) + next - 8, &source, 4);
}

FontCacheSlot* FindSlotByName(const char* faceName) {
  if (gFonts.slots == nullptr || faceName == nullptr) return nullptr;
  for (uint32_t i = 0; i < kFontCacheSlots; ++i) {
    FontCacheSlot& slot = gFonts.slots[i];
    if (slot.inUse && slot.faceName[0] != 0 && CompareNoCase(slot.faceName, faceName) == 0) return &slot;
  }
  return nullptr;
}

FontCacheSlot* FindSlotByFont(const TrueTypeFont* font) {
  if (gFonts.slots == nullptr || font == nullptr) return nullptr;
  for (uint32_t i = 0; i < kFontCacheSlots; ++i) {
    if (gFonts.slots[i].inUse && gFonts.slots[i].font == font) return &gFonts.slots[i];
  }
  return nullptr;
}

SharedFont* FindSharedByFont(const TrueTypeFont* font) {
  for (SharedFont& s : gFonts.shared) {
    if (s.font == font) return &s;
  }
  return nullptr;
}

SharedFont* FindSharedByFile(const char* path, uint32_t offset) {
  for (SharedFont& s : gFonts.shared) {
    if (s.offset == offset && s.path == path) return &s;
  }
  return nullptr;
}

// The cache's answer to OpenTrueTypeFont: the cached font of a face with one more reference.
TrueTypeFont* CacheFindFace(const char* faceName, void* /*user*/) {
  FontCacheSlot* slot = FindSlotByName(faceName);
  if (slot == nullptr) return nullptr;
  ++slot->refCount;
  ++slot->useCount;
  return slot->font;
}

bool CacheHoldsFont(const TrueTypeFont* font, void* /*user*/) { return FontManagerHoldsFont(font); }

const TrueTypeFontCacheHooks kCacheHooks = {CacheFindFace, CacheHoldsFont, nullptr};

// Puts a freshly opened font into a slot: the first free one, else the least used slot without
// references (the first of equal counts), whose font is closed. false when every slot is referenced.
bool AddFontToCache(TrueTypeFont* font, const char* faceName, uint32_t registryOffset) {
  if (gFonts.slots == nullptr) return false;
  if (FindSlotByFont(font) != nullptr) return true;
  FontCacheSlot* target = nullptr;
  for (uint32_t i = 0; i < kFontCacheSlots && target == nullptr; ++i) {
    if (!gFonts.slots[i].inUse) target = &gFonts.slots[i];
  }
  if (target == nullptr) {
    for (uint32_t i = 0; i < kFontCacheSlots; ++i) {
      FontCacheSlot& slot = gFonts.slots[i];
      if (slot.refCount == 0 && (target == nullptr || slot.useCount < target->useCount)) target = &slot;
    }
    if (target == nullptr) return false;
    delete target->font;  // unreferenced: nobody holds it any more
  }
  *target = FontCacheSlot{};
  target->inUse = 1;
  target->font = font;
  target->refCount = 1;
  target->useCount = 1;
  std::memcpy(target->faceName, faceName, strnlen(faceName, kFontSlotNameSize - 1));
  target->registryOffset = registryOffset;
  return true;
}

StatusCode RtfOpenFont(const char* faceName, TrueTypeFont** font, void* /*user*/) {
  return OpenFontByName(faceName, font);
}
void RtfReleaseFont(TrueTypeFont** font, void* /*user*/) { ReleaseFont(font); }
const RtfFontServices kRtfServices = {RtfOpenFont, RtfReleaseFont, nullptr};

// --- The system's folder lister ---

class OsFontFolderLister final : public FontFolderLister {
 public:
  bool ProgramFontFolder(char* buffer, uint32_t size) const override {
    char folder[kMaxPathLength];
    if (!GetEngineModuleFolder(folder, sizeof folder)) return false;
#ifdef _WIN32
    const char* fonts = "Fonts\\";
#else
    const char* fonts = "Fonts/";
#endif
    if (std::strlen(folder) + std::strlen(fonts) + 1 > size) return false;
    std::strcpy(buffer, folder);
    std::strcat(buffer, fonts);
    return true;
  }
  bool SystemFontFolder(char* buffer, uint32_t size) const override { return GetSystemFontsFolder(buffer, size); }
  void ForEachFontFile(const char* folder, FileCallback callback, void* user) const override {
    // The walk joins the folder and the name with a separator itself: pass the folder without its own.
    std::string base(folder);
    while (base.size() > 1 && (base.back() == '\\' || base.back() == '/')) base.pop_back();
    ForEachFile(base.c_str(), kFontPattern, callback, user);
  }
};

int32_t RegisterFoundFile(const char* path, void* /*user*/) {
  RegisterFontFile(path);
  return 1;
}

}  // namespace

const FontFolderLister* SystemFontFolderLister() {
  static const OsFontFolderLister lister;
  return &lister;
}

// --- Start and stop ---

StatusCode InitFonts(const FontFolderLister* lister) {
  TermFonts();
  gFonts.slots = static_cast<FontCacheSlot*>(OwnAllocMem(sizeof(FontCacheSlot) * kFontCacheSlots));
  if (gFonts.slots == nullptr) return kErrorOutOfMemory;
  std::memset(gFonts.slots, 0, sizeof(FontCacheSlot) * kFontCacheSlots);
  if (SharedCoverageCells() == nullptr) {
    if (CreateSharedCoverageCells() != S_SUCCESS) {
      TermFonts();
      return kErrorOutOfMemory;
    }
    gFonts.cellsMade = true;
  }
  gFonts.registry = OwnAllocMem(0);
  if (gFonts.registry == nullptr) {
    TermFonts();
    return kErrorOutOfMemory;
  }
  SetTrueTypeFontCacheHooks(&kCacheHooks);
  if (lister == nullptr) lister = SystemFontFolderLister();
  char folder[kMaxPathLength];
  if (lister->ProgramFontFolder(folder, sizeof folder)) lister->ForEachFontFile(folder, RegisterFoundFile, nullptr);
  if (lister->SystemFontFolder(folder, sizeof folder)) {
    const size_t length = std::strlen(folder);
    if (length > 0 && folder[length - 1] != '\\' && folder[length - 1] != '/' && length + 1 < sizeof folder) {
      folder[length] = '\\';
      folder[length + 1] = 0;
    }
    lister->ForEachFontFile(folder, RegisterFoundFile, nullptr);
  }
  return S_SUCCESS;
}

void TermFonts() {
  SetTrueTypeFontCacheHooks(nullptr);
  if (gFonts.cellsMade) FreeSharedCoverageCells();
  gFonts.cellsMade = false;
  if (gFonts.slots != nullptr) {
    for (uint32_t i = 0; i < kFontCacheSlots; ++i) {
      if (gFonts.slots[i].inUse) delete gFonts.slots[i].font;
    }
    OwnFreeMem(gFonts.slots);
    gFonts.slots = nullptr;
  }
  for (SharedFont& s : gFonts.shared) delete s.font;
  gFonts.shared.clear();
  gFonts.shared.shrink_to_fit();
  OwnFreeMem(gFonts.registry);
  gFonts.registry = nullptr;
  gFonts.entryCount = 0;
}

// --- Registry ---

StatusCode ReadFontFaceName(ByteSource& source, uint64_t offset, char* faceName, uint32_t* nameKind) {
  if (faceName == nullptr || nameKind == nullptr) return kE_INVALIDARG;
  faceName[0] = 0;
  std::vector<FontTableRecord> records;
  StatusCode status;
  try {
    status = ReadFontDirectory(source, offset, &records);
  } catch (const std::bad_alloc&) {
    return kErrorOutOfMemory;
  }
  if (status != S_SUCCESS) return status;
  const uint32_t count = static_cast<uint32_t>(records.size());
  const uint64_t fontSize = source.Size() > offset ? source.Size() - offset : 0;
  status = CheckRequiredTables(records.data(), count, fontSize);
  if (status != S_SUCCESS) return status;
  void* name = nullptr;
  uint32_t length = 0;
  status = ReadFontTable(source, records.data(), count, offset, FontTag("name"), &name, &length);
  if (status != S_SUCCESS) return status;
  status = GetFaceName(static_cast<const uint8_t*>(name), length, faceName, nameKind);
  OwnFreeMem(name);
  return status;
}

StatusCode RegisterFontFile(const char* path) {
  if (path == nullptr) return kE_INVALIDARG;
  uint32_t error = 0;
  ByteSource* file = OpenFileSource(path, &error);
  if (file == nullptr) return error != 0 ? error : kE_FAIL;
  char face[kFaceNameSize];
  uint32_t kind = 0;
  const StatusCode status = ReadFontFaceName(*file, 0, face, &kind);
  delete file;
  if (status != S_SUCCESS || face[0] == 0) return status != S_SUCCESS ? status : kE_FAIL;
  // Folder fonts are appended: an earlier folder's font of the same name stays the one found.
  if (gFonts.registry == nullptr) return kE_FAIL;
  if (gFonts.entryCount >= kMaxRegistryEntries) return kE_FAIL;
  const size_t faceLength = std::strlen(face), pathLength = std::strlen(path);
  if (pathLength >= kMaxPathLength) return kE_FAIL;
  std::string entry(face, faceLength + 1);
  entry.append(path, pathLength + 1);
  const uint32_t tail[3] = {kind, kFontSourceFile, 0};
  entry.append(reinterpret_cast<const char*>(tail), sizeof tail);
  if (IDMIndirect(&gFonts.registry, -1, entry.data(), static_cast<int32_t>(entry.size())) != 0) {
    return kErrorOutOfMemory;
  }
  ++gFonts.entryCount;
  return S_SUCCESS;
}

StatusCode RegisterEmbeddedFont(const char* faceName, const char* filePath, uint32_t nameKind, uint32_t offset,
                                uint32_t source) {
  if (faceName == nullptr || filePath == nullptr || faceName[0] == 0) return kE_INVALIDARG;
  if (gFonts.registry == nullptr || gFonts.entryCount >= kMaxRegistryEntries) return kE_FAIL;
  const size_t faceLength = strnlen(faceName, kFaceNameSize - 1);
  const size_t pathLength = strnlen(filePath, kMaxPathLength);
  if (pathLength >= kMaxPathLength) return kE_INVALIDARG;
  uint32_t existing = 0;
  const std::string face(faceName, faceLength);
  // Only entries count here: a cached face must not hide the entry that a newer font replaces.
  for (uint32_t at = 0, next = 0; at < RegistrySize(); at = next) {
    FontRegistryEntryView view{};
    if (!ReadEntry(at, &view, &next)) break;
    if (view.source != kFontSourceSuperseded && CompareNoCase(view.faceName, face.c_str()) == 0) {
      existing = at + 1;
      break;
    }
  }
  if (existing != 0) SetEntrySource(existing - 1, kFontSourceSuperseded);
  std::string entry(face);
  entry.push_back(0);
  entry.append(filePath, pathLength);
  entry.push_back(0);
  const uint32_t tail[3] = {nameKind, source, offset};
  entry.append(reinterpret_cast<const char*>(tail), sizeof tail);
  if (IDMIndirect(&gFonts.registry, -1, entry.data(), static_cast<int32_t>(entry.size())) != 0) {
    return kErrorOutOfMemory;
  }
  ++gFonts.entryCount;
  // A cached font of the replaced face keeps serving its holders, but is not found by name any more.
  if (FontCacheSlot* slot = FindSlotByName(face.c_str())) slot->faceName[0] = 0;
  return S_SUCCESS;
}

StatusCode RegisterPresentationFont(const char* presentationPath, ByteSource& file, uint64_t offset) {
  if (presentationPath == nullptr) return kE_INVALIDARG;
  if (offset > UINT32_MAX) return kE_FAIL;
  char face[kFaceNameSize];
  uint32_t kind = 0;
  if (ReadFontFaceName(file, offset, face, &kind) != S_SUCCESS || face[0] == 0) return kE_FAIL;
  return RegisterEmbeddedFont(face, presentationPath, kind, static_cast<uint32_t>(offset), kFontSourcePresentation);
}

StatusCode FindRegisteredFont(const char* faceName, char* filePath, uint32_t* entryOffset) {
  if (faceName == nullptr) return kE_INVALIDARG;
  uint32_t found = 0;
  bool have = false;
  if (const FontCacheSlot* slot = FindSlotByName(faceName)) {
    FontRegistryEntryView view{};
    if (ReadEntry(slot->registryOffset, &view, nullptr)) {
      found = slot->registryOffset;
      have = true;
    }
  }
  for (uint32_t at = 0, next = 0; !have && at < RegistrySize(); at = next) {
    FontRegistryEntryView view{};
    if (!ReadEntry(at, &view, &next)) break;
    if (view.source != kFontSourceSuperseded && CompareNoCase(view.faceName, faceName) == 0) {
      found = at;
      have = true;
    }
  }
  if (!have) return kE_FAIL;
  FontRegistryEntryView view{};
  ReadEntry(found, &view, nullptr);
  if (filePath != nullptr) {
    const size_t length = strnlen(view.filePath, kMaxPathLength - 1);
    std::memcpy(filePath, view.filePath, length);
    filePath[length] = 0;
  }
  if (entryOffset != nullptr) *entryOffset = found;
  return S_SUCCESS;
}

bool GetRegistryEntry(uint32_t entryOffset, FontRegistryEntryView* entry) {
  return entry != nullptr && ReadEntry(entryOffset, entry, nullptr);
}

uint32_t RegisteredFontCount() { return gFonts.entryCount; }

void EnumRegisteredFonts(FontEnumCallback callback, void* user) {
  if (callback == nullptr) return;
  int32_t index = 0;
  for (uint32_t at = 0, next = 0; at < RegistrySize(); at = next, ++index) {
    FontRegistryEntryView view{};
    if (!ReadEntry(at, &view, &next)) break;
    if (callback(view.faceName, view.nameKind, index, user) == 0) break;
  }
}

StatusCode GetRegisteredFontNotice(const char* faceName, char* text, uint32_t size) {
  if (text == nullptr || size == 0) return kE_INVALIDARG;
  text[0] = 0;
  uint32_t at = 0;
  if (FindRegisteredFont(faceName, nullptr, &at) != S_SUCCESS) return kE_FAIL;
  FontRegistryEntryView view{};
  if (!ReadEntry(at, &view, nullptr)) return kE_FAIL;
  uint32_t error = 0;
  ByteSource* file = OpenFileSource(view.filePath, &error);
  if (file == nullptr) return kE_FAIL;
  std::vector<FontTableRecord> records;
  StatusCode status = kE_FAIL;
  try {
    status = ReadFontDirectory(*file, view.offset, &records);
  } catch (const std::bad_alloc&) {
    status = kErrorOutOfMemory;
  }
  void* name = nullptr;
  uint32_t length = 0;
  if (status == S_SUCCESS) {
    status = ReadFontTable(*file, records.data(), static_cast<uint32_t>(records.size()), view.offset,
                           FontTag("name"), &name, &length);
  }
  if (status == S_SUCCESS) status = GetFontNotice(static_cast<const uint8_t*>(name), length, text, size);
  OwnFreeMem(name);
  delete file;
  return status;
}

// --- Cache and opening ---

StatusCode OpenFontByName(const char* faceName, TrueTypeFont** font) {
  if (font == nullptr) return kE_INVALIDARG;
  *font = nullptr;
  if (faceName == nullptr) return kE_INVALIDARG;
  if (TrueTypeFont* cached = CacheFindFace(faceName, nullptr)) {
    *font = cached;
    return S_SUCCESS;
  }
  uint32_t at = 0;
  if (FindRegisteredFont(faceName, nullptr, &at) != S_SUCCESS &&
      FindRegisteredFont(kFallbackFace, nullptr, &at) != S_SUCCESS) {
    return kE_FAIL;
  }
  FontRegistryEntryView view{};
  if (!ReadEntry(at, &view, nullptr)) return kE_FAIL;
  if (SharedFont* shared = FindSharedByFile(view.filePath, view.offset)) {
    ++shared->refs;
    *font = shared->font;
    return S_SUCCESS;
  }
  TrueTypeFont* opened = nullptr;
  // The cache was asked above; the file is read here, through the OS layer, which takes the system's
  // path form (a presentation's path has backslashes on every system).
  uint32_t error = 0;
  ByteSource* file = OpenFileSource(view.filePath, &error);
  if (file == nullptr) return kTrueTypeReadFault;
  const StatusCode status = LoadTrueTypeFont(*file, view.offset, &opened);
  delete file;
  if (status != S_SUCCESS) return status;
  if (!AddFontToCache(opened, faceName, at)) {
    try {
      gFonts.shared.push_back(SharedFont{view.filePath, view.offset, opened, 1});
    } catch (const std::bad_alloc&) {
      delete opened;
      return kErrorOutOfMemory;
    }
  }
  *font = opened;
  return S_SUCCESS;
}

void ReleaseFont(TrueTypeFont** holder) {
  if (holder == nullptr || *holder == nullptr) return;
  TrueTypeFont* font = *holder;
  *holder = nullptr;
  if (FontCacheSlot* slot = FindSlotByFont(font)) {
    if (slot->refCount > 0) --slot->refCount;
    return;
  }
  for (size_t i = 0; i < gFonts.shared.size(); ++i) {
    if (gFonts.shared[i].font != font) continue;
    if (--gFonts.shared[i].refs <= 0) {
      delete font;
      gFonts.shared.erase(gFonts.shared.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return;
  }
  CloseFont(font);
}

int32_t GetCachedFontName(int32_t index, char* name) {
  if (gFonts.slots == nullptr) return 0;
  int32_t n = 0;
  for (uint32_t i = 0; i < kFontCacheSlots; ++i) {
    if (!gFonts.slots[i].inUse) continue;
    if (name != nullptr && n == index) {
      std::memcpy(name, gFonts.slots[i].faceName, kFontSlotNameSize);
      name[kFontSlotNameSize - 1] = 0;
      return 1;
    }
    ++n;
  }
  return name == nullptr ? n : 0;
}

const FontCacheSlot* GetFontCacheSlot(uint32_t index) {
  return gFonts.slots != nullptr && index < kFontCacheSlots ? &gFonts.slots[index] : nullptr;
}

bool FontManagerHoldsFont(const TrueTypeFont* font) {
  return font != nullptr && (FindSlotByFont(font) != nullptr || FindSharedByFont(font) != nullptr);
}

const RtfFontServices* FontManagerRtfServices() { return &kRtfServices; }

// --- Characters ---

StatusCode CharsetToUnicode(uint8_t byte, uint16_t* character, int32_t charset) {
  if (character == nullptr) return kE_INVALIDARG;
  if (charset == static_cast<int32_t>(kCharsetSymbol)) {
    *character = static_cast<uint16_t>(0xF000 + byte);
    return S_SUCCESS;
  }
  if (byte < 0x80) {
    *character = byte;
    return S_SUCCESS;
  }
  const uint32_t page = CodePageOfCharset(static_cast<uint32_t>(charset));
  if (page == kCodePageMacRoman) {
    // The system's Mac Roman differs from the standard table in three places.
    if (byte == 0xBD) {
      *character = 0x2126;
      return S_SUCCESS;
    }
    if (byte == 0xDB) {
      *character = 0x00A4;
      return S_SUCCESS;
    }
    if (byte == 0xF0) {
      *character = 0;
      return S_SUCCESS;
    }
  }
  *character = CodePageByteToUnicode(page, byte);
  return S_SUCCESS;
}

uint16_t LowerCaseOf(uint16_t capital) {
  uint32_t low = 0, high = kCasePairCount;
  while (low < high) {
    const uint32_t mid = (low + high) / 2;
    if (kCasePairs[mid].capital < capital) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low < kCasePairCount && kCasePairs[low].capital == capital ? kCasePairs[low].small : 0;
}

uint16_t UpperCaseOf(uint16_t small) {
  uint32_t low = 0, high = kCasePairsBySmallCount;
  while (low < high) {
    const uint32_t mid = (low + high) / 2;
    if (kCasePairs[kCasePairsBySmall[mid]].small < small) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  if (low < kCasePairsBySmallCount && kCasePairs[kCasePairsBySmall[low]].small == small) {
    return kCasePairs[kCasePairsBySmall[low]].capital;
  }
  return 0;
}

StatusCode ApplyCaseMapping(const CharFormat* format, uint16_t* character, uint32_t* glyphFlags) {
  if (format == nullptr || character == nullptr || glyphFlags == nullptr) return kE_INVALIDARG;
  const uint32_t effects = format->effects;
  if (effects & (kEffectAllCaps | kEffectSmallCaps)) {
    if (const uint16_t capital = UpperCaseOf(*character)) {
      *character = capital;
      if (effects & kEffectSmallCaps) *glyphFlags |= kGlyphReduced;
    }
  } else if (effects & kEffectAllSmall) {
    if (const uint16_t small = LowerCaseOf(*character)) *character = small;
  }
  if (effects & kEffectSuperscript) {
    *glyphFlags |= kGlyphSuperscript;
  } else if (effects & kEffectSubscript) {
    *glyphFlags |= kGlyphSubscript;
  }
  return S_SUCCESS;
}
