// Font manager: registry, 16-slot cache, character sets and case mapping (see font_manager.h).
#include "render/font_manager.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/memblock.h"
#include "render/aa_raster.h"
#include "render/codepages.h"
#include "render/glyph_cache.h"
#include "render/rtf.h"

namespace render {

namespace {

// Opened by OpenFontByName when the requested name has no registry entry; if this face is not
// registered either, the open fails.
constexpr char kFallbackFace[] = "Arial";
constexpr char kFontPattern[] = "*.ttf";

// Registry entry layout: face name, zero, file path, zero, then name kind, source and offset as three
// 32-bit values (host order, read and written with memcpy: the block lives only in memory).
constexpr uint32_t kEntryTailSize = 12;

// A font opened while all cache slots were referenced. It is deleted as soon as refs drops to
// zero, whereas a cached font stays open without references until its slot is needed or the
// manager stops.
struct SharedFont {
  std::string path;
  uint32_t offset;
  TrueTypeFont* font;
  int32_t refs;
};

// Entries of the registry are referred to by byte offset, because an append may move the block.
// The offsets stay valid until TermFonts: entries are only added at the end, and a replaced one is
// marked in place, not removed.
struct FontManagerState {
  FontCacheSlot* slots = nullptr;  // kFontCacheSlots, zeroed
  void* registry = nullptr;        // OwnMemBlock of entries
  uint32_t entryCount = 0;
  std::vector<SharedFont> shared;  // uncached fonts shared by path and offset
  bool cellsMade = false;
};

FontManagerState g_fonts;

// Folds only A to Z, so "ARIAL" equals "arial" but accented letters must match byte for byte.
// Bytes are compared unsigned, which puts those from 0x80 up after ASCII.
int CompareNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

// A negative size counts as an empty registry, so the loops that run while `at` is below this
// value end at once.
uint32_t RegistrySize() {
  const int32_t size = base::OwnMemSize(g_fonts.registry);
  return size < 0 ? 0 : static_cast<uint32_t>(size);
}

// Reads the entry at `at`; false when it does not lie whole inside the registry.
bool ReadEntry(uint32_t at, FontRegistryEntry* view, uint32_t* next) {
  // The names in `view` point straight into the registry block and are good only until the next
  // append; the three numbers are copies. `next` receives the offset just past the entry, which is
  // how callers step through the registry.
  const uint32_t size = RegistrySize();
  if (g_fonts.registry == nullptr || at >= size) return false;
  const char* base = static_cast<const char*>(g_fonts.registry);
  const char* face = base + at;
  const size_t faceLength = strnlen(face, size - at);
  if (at + faceLength + 1 > size) return false;
  const char* path = face + faceLength + 1;
  const uint32_t pathAt = at + static_cast<uint32_t>(faceLength) + 1;
  const size_t pathLength = strnlen(path, size - pathAt);
  // Both name lengths were measured with a bound, so a missing zero cannot lead past the block.
  // For face "Arial" and path "a.ttf" at offset 0, the path starts at 6, the tail at 12, and the
  // next entry at 24.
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

// Appends an entry: face, path, name kind, source, offset (the caller checked the path's length).
base::StatusCode AppendRegistryEntry(const char* face, const char* path, uint32_t nameKind, uint32_t source,
                                     uint32_t offset) {
  if (g_fonts.registry == nullptr || g_fonts.entryCount >= kMaxRegistryEntries) return base::kFail;
  std::string entry(face);
  entry.push_back(0);
  entry.append(path);
  entry.push_back(0);
  const uint32_t tail[3] = {nameKind, source, offset};
  entry.append(reinterpret_cast<const char*>(tail), sizeof tail);
  // The entry is built whole in a string and added in one call, so a failed append does not raise
  // entryCount. After success, names taken from earlier ReadEntry calls may point into the old
  // block.
  if (base::IDMIndirect(&g_fonts.registry, -1, entry.data(), static_cast<int32_t>(entry.size())) != 0) {
    return base::kErrorOutOfMemory;
  }
  ++g_fonts.entryCount;
  return base::kSuccess;
}

void SetEntrySource(uint32_t at, uint32_t source) {
  FontRegistryEntry view{};
  uint32_t next = 0;
  if (!ReadEntry(at, &view, &next)) return;
  // The source is the middle value of the 12-byte tail, so it lies 8 bytes before the next entry:
  // with an entry ending at 24 it is at 16. Overwriting it in place keeps the offsets of all
  // entries.
  std::memcpy(static_cast<char*>(g_fonts.registry) + next - 8, &source, 4);
}

FontCacheSlot* FindSlotByName(const char* faceName) {
  if (g_fonts.slots == nullptr || faceName == nullptr) return nullptr;
  for (uint32_t i = 0; i < kFontCacheSlots; ++i) {
    FontCacheSlot& slot = g_fonts.slots[i];
    // An empty name marks a slot whose face RegisterEmbeddedFont has replaced: its font still
    // serves the holders but must not be given out by name again.
    if (slot.inUse && slot.faceName[0] != 0 && CompareNoCase(slot.faceName, faceName) == 0) return &slot;
  }
  return nullptr;
}

FontCacheSlot* FindSlotByFont(const TrueTypeFont* font) {
  if (g_fonts.slots == nullptr || font == nullptr) return nullptr;
  for (uint32_t i = 0; i < kFontCacheSlots; ++i) {
    if (g_fonts.slots[i].inUse && g_fonts.slots[i].font == font) return &g_fonts.slots[i];
  }
  return nullptr;
}

SharedFont* FindSharedByFont(const TrueTypeFont* font) {
  for (SharedFont& s : g_fonts.shared) {
    if (s.font == font) return &s;
  }
  return nullptr;
}

// The result points into the vector, so it must be used before the next push_back or erase.
SharedFont* FindSharedByFile(const char* path, uint32_t offset) {
  for (SharedFont& s : g_fonts.shared) {
    if (s.offset == offset && s.path == path) return &s;
  }
  return nullptr;
}

// The cache's answer to OpenTrueTypeFont: the cached font of a face with one more reference.
TrueTypeFont* CacheFindFace(const char* faceName, void* /*user*/) {
  FontCacheSlot* slot = FindSlotByName(faceName);
  if (slot == nullptr) return nullptr;
  // refCount protects the slot from replacement until ReleaseFont lowers it; useCount is not
  // lowered on release and ranks the slot when a victim is chosen.
  ++slot->refCount;
  ++slot->useCount;
  return slot->font;
}

bool CacheHoldsFont(const TrueTypeFont* font, void* /*user*/) { return FontManagerHoldsFont(font); }

const TrueTypeFontCacheHooks kCacheHooks = {CacheFindFace, CacheHoldsFont, nullptr};

// Puts a freshly opened font into a slot: the first free one, else the least used slot without
// references (the first of equal counts), whose font is closed. false when every slot is referenced.
bool AddFontToCache(TrueTypeFont* font, const char* faceName, uint32_t registryOffset) {
  if (g_fonts.slots == nullptr) return false;
  // A font that already has a slot is accepted without adding a reference.
  if (FindSlotByFont(font) != nullptr) return true;
  FontCacheSlot* target = nullptr;
  for (uint32_t i = 0; i < kFontCacheSlots && target == nullptr; ++i) {
    if (!g_fonts.slots[i].inUse) target = &g_fonts.slots[i];
  }
  if (target == nullptr) {
    for (uint32_t i = 0; i < kFontCacheSlots; ++i) {
      FontCacheSlot& slot = g_fonts.slots[i];
      // The strict comparison keeps the first of equal counts. With use counts 5, 2 and 3, where
      // only the second slot is referenced, the third is replaced: 2 is lower but still held.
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
  // The slot was cleared just before, so copying at most kFontSlotNameSize - 1 bytes leaves a
  // closing zero.
  std::memcpy(target->faceName, faceName, strnlen(faceName, kFontSlotNameSize - 1));
  target->registryOffset = registryOffset;
  return true;
}

base::StatusCode RtfOpenFont(const char* faceName, TrueTypeFont** font, void* /*user*/) {
  return OpenFontByName(faceName, font);
}
void RtfReleaseFont(TrueTypeFont** font, void* /*user*/) { ReleaseFont(font); }
// Lets RTF code open and release fonts through the same reference counts as other callers of the
// manager.
const RtfFontServices kRtfServices = {RtfOpenFont, RtfReleaseFont, nullptr};

// --- The system's folder lister ---

class OsFontFolderLister final : public FontFolderLister {
 public:
  bool ProgramFontFolder(char* buffer, uint32_t size) const override {
    char folder[base::kMaxPathLength];
    if (!GetEngineModuleFolder(folder, sizeof folder)) return false;
#ifdef _WIN32
    const char* fonts = "Fonts\\";
#else
    const char* fonts = "Fonts/";
#endif
    // The room needed is checked before anything is written: a folder of 7 characters and "Fonts/"
    // take 7 + 6 + 1 = 14 bytes with the closing zero. The folder must already end in a separator,
    // since none is added here.
    if (std::strlen(folder) + std::strlen(fonts) + 1 > size) return false;
    std::strcpy(buffer, folder);
    std::strcat(buffer, fonts);
    return true;
  }
  bool SystemFontFolder(char* buffer, uint32_t size) const override { return GetSystemFontsFolder(buffer, size); }
  void ForEachSubstitute(FontSubstituteCallback callback, void* user) const override {
    ForEachFontSubstitute(callback, user);
  }
  void ForEachFontFile(const char* folder, base::FileCallback callback, void* user) const override {
    // The walk joins the folder and the name with a separator itself: pass the folder without its own.
    std::string base(folder);
    while (base.size() > 1 && (base.back() == '\\' || base.back() == '/')) base.pop_back();
    base::ForEachFile(base.c_str(), kFontPattern, callback, user);
  }
};

// Drops the result of the registration and returns 1 either way, so a file that is not a usable
// font is simply passed over.
int32_t RegisterFoundFile(const char* path, void* /*user*/) {
  RegisterFontFile(path);
  return 1;
}

// A substitute's face under the name it stands in for, when no font has that name.
int32_t RegisterSubstitute(const char* face, const char* substitute, void* /*user*/) {
  // A real font of that name, or a substitute registered earlier, takes precedence. Otherwise the
  // substitute's entry is copied under the new name, giving two entries that lead to the same file
  // and offset.
  if (FindRegisteredFont(face, nullptr, nullptr) == base::kSuccess) return 1;
  uint32_t at = 0;
  FontRegistryEntry view{};
  if (FindRegisteredFont(substitute, nullptr, &at) != base::kSuccess || !GetRegistryEntry(at, &view)) return 1;
  const std::string path(view.filePath);  // the registry may move while the entry is appended
  AppendRegistryEntry(face, path.c_str(), view.nameKind, view.source, view.offset);
  return 1;
}

}  // namespace

const FontFolderLister* SystemFontFolderLister() {
  static const OsFontFolderLister lister;
  return &lister;
}

// --- Start and stop ---

base::StatusCode InitFonts(const FontFolderLister* lister) {
  // Starting again first drops the previous state, including fonts still open, so pointers
  // obtained before this call must not be used after it.
  TermFonts();
  g_fonts.slots = static_cast<FontCacheSlot*>(base::OwnAllocMem(sizeof(FontCacheSlot) * kFontCacheSlots));
  if (g_fonts.slots == nullptr) return base::kErrorOutOfMemory;
  std::memset(g_fonts.slots, 0, sizeof(FontCacheSlot) * kFontCacheSlots);
  // The coverage cells are shared and may already exist. cellsMade records whether they were
  // created here, so that TermFonts frees them only in that case.
  if (SharedCoverageCells() == nullptr) {
    if (CreateSharedCoverageCells() != base::kSuccess) {
      TermFonts();
      return base::kErrorOutOfMemory;
    }
    g_fonts.cellsMade = true;
  }
  // An empty block, not null, stands for a registry without entries: AppendRegistryEntry and
  // RegisterEmbeddedFont refuse to work while the pointer is null, so this must come before the
  // folders are read.
  g_fonts.registry = base::OwnAllocMem(0);
  if (g_fonts.registry == nullptr) {
    TermFonts();
    return base::kErrorOutOfMemory;
  }
  SetTrueTypeFontCacheHooks(&kCacheHooks);
  if (lister == nullptr) lister = SystemFontFolderLister();
  char folder[base::kMaxPathLength];
  // The program's folder is read before the system's because lookups take the first match: a face
  // found in both is served from the program's own file.
  if (lister->ProgramFontFolder(folder, sizeof folder)) lister->ForEachFontFile(folder, RegisterFoundFile, nullptr);
  if (lister->SystemFontFolder(folder, sizeof folder)) {
    const size_t length = std::strlen(folder);
    // Adds a separator only when one is missing and there is room for it and the closing zero.
    if (length > 0 && folder[length - 1] != '\\' && folder[length - 1] != '/' && length + 1 < sizeof folder) {
      folder[length] = '\\';
      folder[length + 1] = 0;
    }
    lister->ForEachFontFile(folder, RegisterFoundFile, nullptr);
  }
  // Comes last because a substitute is resolved against the entries that the folders have just
  // registered.
  lister->ForEachSubstitute(RegisterSubstitute, nullptr);
  return base::kSuccess;
}

// Also cleans up after a start that failed halfway, so each part has to cope with not having been
// set up. The hooks are removed first, so that they no longer lead to slots that are about to be
// freed, and the glyph cache is emptied while the fonts still exist.
void TermFonts() {
  SetTrueTypeFontCacheHooks(nullptr);
  ClearGlyphCache();
  if (g_fonts.cellsMade) FreeSharedCoverageCells();
  g_fonts.cellsMade = false;
  if (g_fonts.slots != nullptr) {
    for (uint32_t i = 0; i < kFontCacheSlots; ++i) {
      // Fonts are deleted whatever their reference counts, so holders must be finished with them
      // by now.
      if (g_fonts.slots[i].inUse) delete g_fonts.slots[i].font;
    }
    base::OwnFreeMem(g_fonts.slots);
    g_fonts.slots = nullptr;
  }
  for (SharedFont& s : g_fonts.shared) delete s.font;
  g_fonts.shared.clear();
  // clear() alone would keep the vector's capacity allocated; this asks for it to be given back.
  g_fonts.shared.shrink_to_fit();
  base::OwnFreeMem(g_fonts.registry);
  g_fonts.registry = nullptr;
  g_fonts.entryCount = 0;
}

// --- Registry ---

base::StatusCode ReadFontFaceName(base::ByteSource& source, uint64_t offset, char* faceName, uint32_t* nameKind) {
  if (faceName == nullptr || nameKind == nullptr) return base::kInvalidArg;
  // Emptied first, so the caller has a valid string on the failures that follow.
  faceName[0] = 0;
  std::vector<FontTableRecord> records;
  base::StatusCode status;
  // The record vector can throw; the exception is turned into a status here because callers only
  // check status codes.
  try {
    status = ReadFontDirectory(source, offset, &records);
  } catch (const std::bad_alloc&) {
    return base::kErrorOutOfMemory;
  }
  if (status != base::kSuccess) return status;
  const uint32_t count = static_cast<uint32_t>(records.size());
  // The font may start inside a larger file, so the tables are checked against what remains after
  // `offset`: 1000 bytes with offset 200 leave 800, and an offset past the end leaves 0.
  const uint64_t fontSize = source.Size() > offset ? source.Size() - offset : 0;
  status = CheckRequiredTables(records.data(), count, fontSize);
  if (status != base::kSuccess) return status;
  void* name = nullptr;
  uint32_t length = 0;
  status = ReadFontTable(source, records.data(), count, offset, FontTag("name"), &name, &length);
  if (status != base::kSuccess) return status;
  status = GetFaceName(static_cast<const uint8_t*>(name), length, faceName, nameKind);
  base::OwnFreeMem(name);
  return status;
}

base::StatusCode RegisterFontFile(const char* path) {
  if (path == nullptr) return base::kInvalidArg;
  uint32_t error = 0;
  base::ByteSource* file = base::OpenFileSource(path, &error);
  if (file == nullptr) return error != 0 ? error : base::kFail;
  char face[kFaceNameSize];
  uint32_t kind = 0;
  const base::StatusCode status = ReadFontFaceName(*file, 0, face, &kind);
  // The name has been copied to `face`, so the file can be closed before the result is examined.
  delete file;
  if (status != base::kSuccess || face[0] == 0) return status != base::kSuccess ? status : base::kFail;
  // Folder fonts are appended: an earlier folder's font of the same name stays the one found.
  if (std::strlen(path) >= base::kMaxPathLength) return base::kFail;
  return AppendRegistryEntry(face, path, kind, kFontSourceFile, 0);
}

base::StatusCode RegisterEmbeddedFont(const char* faceName, const char* filePath, uint32_t nameKind, uint32_t offset,
                                      uint32_t source) {
  if (faceName == nullptr || filePath == nullptr || faceName[0] == 0) return base::kInvalidArg;
  // Tested before the old entry is marked, so that a full registry refuses the new font and leaves
  // the old one findable.
  if (g_fonts.registry == nullptr || g_fonts.entryCount >= kMaxRegistryEntries) return base::kFail;
  const size_t faceLength = strnlen(faceName, kFaceNameSize - 1);
  const size_t pathLength = strnlen(filePath, base::kMaxPathLength);
  if (pathLength >= base::kMaxPathLength) return base::kInvalidArg;
  uint32_t existing = 0;
  const std::string face(faceName, faceLength);
  // Only entries count here: a cached face must not hide the entry that a newer font replaces.
  for (uint32_t at = 0, next = 0; at < RegistrySize(); at = next) {
    FontRegistryEntry view{};
    if (!ReadEntry(at, &view, &next)) break;
    if (view.source != kFontSourceSuperseded && CompareNoCase(view.faceName, face.c_str()) == 0) {
      // The offset is stored plus one because 0 is a valid offset: an entry at 0 is kept as 1, and
      // 0 means that none was found.
      existing = at + 1;
      break;
    }
  }
  if (existing != 0) SetEntrySource(existing - 1, kFontSourceSuperseded);
  const base::StatusCode appended =
      AppendRegistryEntry(face.c_str(), std::string(filePath, pathLength).c_str(), nameKind, source, offset);
  if (appended != base::kSuccess) return appended;
  // A cached font of the replaced face keeps serving its holders, but is not found by name any more.
  if (FontCacheSlot* slot = FindSlotByName(face.c_str())) slot->faceName[0] = 0;
  return base::kSuccess;
}

base::StatusCode RegisterPresentationFont(const char* presentationPath, base::ByteSource& file, uint64_t offset) {
  if (presentationPath == nullptr) return base::kInvalidArg;
  // Registry entries store the offset in 32 bits, so a font lying further into the file cannot be
  // recorded.
  if (offset > UINT32_MAX) return base::kFail;
  char face[kFaceNameSize];
  uint32_t kind = 0;
  if (ReadFontFaceName(file, offset, face, &kind) != base::kSuccess || face[0] == 0) return base::kFail;
  return RegisterEmbeddedFont(face, presentationPath, kind, static_cast<uint32_t>(offset), kFontSourcePresentation);
}

// Gives the entry for a face as an offset, with the path copied out if wanted; either output may
// be null. A cached face is answered from its slot, the others by walking the registry from the
// start, so the earliest entry not superseded wins.
base::StatusCode FindRegisteredFont(const char* faceName, char* filePath, uint32_t* entryOffset) {
  if (faceName == nullptr) return base::kInvalidArg;
  uint32_t found = 0;
  bool have = false;
  if (const FontCacheSlot* slot = FindSlotByName(faceName)) {
    FontRegistryEntry view{};
    // The offset saved with the slot spares the walk. For a face opened through the fallback it is
    // the entry of the fallback font, as OpenFontByName stores it under the requested name.
    if (ReadEntry(slot->registryOffset, &view, nullptr)) {
      found = slot->registryOffset;
      have = true;
    }
  }
  for (uint32_t at = 0, next = 0; !have && at < RegistrySize(); at = next) {
    FontRegistryEntry view{};
    if (!ReadEntry(at, &view, &next)) break;
    if (view.source != kFontSourceSuperseded && CompareNoCase(view.faceName, faceName) == 0) {
      found = at;
      have = true;
    }
  }
  if (!have) return base::kFail;
  FontRegistryEntry view{};
  ReadEntry(found, &view, nullptr);
  if (filePath != nullptr) {
    // `filePath` must have room for kMaxPathLength bytes; a longer path would be cut to leave
    // space for the zero.
    const size_t length = strnlen(view.filePath, base::kMaxPathLength - 1);
    std::memcpy(filePath, view.filePath, length);
    filePath[length] = 0;
  }
  if (entryOffset != nullptr) *entryOffset = found;
  return base::kSuccess;
}

bool GetRegistryEntry(uint32_t entryOffset, FontRegistryEntry* entry) {
  return entry != nullptr && ReadEntry(entryOffset, entry, nullptr);
}

// Superseded entries are counted too, since they stay in the registry.
uint32_t RegisteredFontCount() { return g_fonts.entryCount; }

// Reports entries in registration order, superseded ones included, until the callback returns 0.
// The face name passed on points into the registry, so a callback that registers a font must copy
// the name first.
void EnumRegisteredFonts(FontEnumCallback callback, void* user) {
  if (callback == nullptr) return;
  int32_t index = 0;
  for (uint32_t at = 0, next = 0; at < RegistrySize(); at = next, ++index) {
    FontRegistryEntry view{};
    if (!ReadEntry(at, &view, &next)) break;
    if (callback(view.faceName, view.nameKind, index, user) == 0) break;
  }
}

base::StatusCode GetRegisteredFontNotice(const char* faceName, char* text, uint32_t size) {
  if (text == nullptr || size == 0) return base::kInvalidArg;
  // Set before the lookup so that an unknown face leaves an empty text. The notice is not kept in
  // the registry: the font file is opened again and its name table read on each call.
  text[0] = 0;
  uint32_t at = 0;
  if (FindRegisteredFont(faceName, nullptr, &at) != base::kSuccess) return base::kFail;
  FontRegistryEntry view{};
  if (!ReadEntry(at, &view, nullptr)) return base::kFail;
  uint32_t error = 0;
  base::ByteSource* file = base::OpenFileSource(view.filePath, &error);
  if (file == nullptr) return base::kFail;
  std::vector<FontTableRecord> records;
  base::StatusCode status = base::kFail;
  try {
    status = ReadFontDirectory(*file, view.offset, &records);
  } catch (const std::bad_alloc&) {
    status = base::kErrorOutOfMemory;
  }
  void* name = nullptr;
  uint32_t length = 0;
  if (status == base::kSuccess) {
    status = ReadFontTable(*file, records.data(), static_cast<uint32_t>(records.size()), view.offset, FontTag("name"),
                           &name, &length);
  }
  if (status == base::kSuccess) status = GetFontNotice(static_cast<const uint8_t*>(name), length, text, size);
  base::OwnFreeMem(name);
  delete file;
  return status;
}

// --- Cache and opening ---

base::StatusCode OpenFontByName(const char* faceName, TrueTypeFont** font) {
  if (font == nullptr) return base::kInvalidArg;
  *font = nullptr;
  if (faceName == nullptr) return base::kInvalidArg;
  // A cached face needs neither the registry nor the file, and the hit has already added the
  // caller's reference.
  if (TrueTypeFont* cached = CacheFindFace(faceName, nullptr)) {
    *font = cached;
    return base::kSuccess;
  }
  uint32_t at = 0;
  if (FindRegisteredFont(faceName, nullptr, &at) != base::kSuccess &&
      FindRegisteredFont(kFallbackFace, nullptr, &at) != base::kSuccess) {
    return base::kFail;
  }
  FontRegistryEntry view{};
  if (!ReadEntry(at, &view, nullptr)) return base::kFail;
  // A font that found no slot earlier is shared here by file and offset, so a second name for the
  // same file gets the same object. It stays in this list until released, even if a slot becomes
  // free meanwhile.
  if (SharedFont* shared = FindSharedByFile(view.filePath, view.offset)) {
    ++shared->refs;
    *font = shared->font;
    return base::kSuccess;
  }
  TrueTypeFont* opened = nullptr;
  // The cache was asked above; the file is read here, through the OS layer, which takes the system's
  // path form (a presentation's path has backslashes on every system).
  uint32_t error = 0;
  base::ByteSource* file = base::OpenFileSource(view.filePath, &error);
  if (file == nullptr) return kTrueTypeReadFault;
  const base::StatusCode status = LoadTrueTypeFont(*file, view.offset, &opened);
  delete file;
  if (status != base::kSuccess) return status;
  // The slot takes the requested name, even when the fallback supplied the font, so the next
  // request for that name is a cache hit. If every slot is referenced, the font goes to the shared
  // list with one reference.
  if (!AddFontToCache(opened, faceName, at)) {
    try {
      g_fonts.shared.push_back(SharedFont{view.filePath, view.offset, opened, 1});
    } catch (const std::bad_alloc&) {
      // Nothing refers to the font yet, so it has to be deleted here or it would leak.
      delete opened;
      return base::kErrorOutOfMemory;
    }
  }
  *font = opened;
  return base::kSuccess;
}

// Clears the caller's pointer before anything else, so a second release through the same holder
// does nothing and the count drops once.
void ReleaseFont(TrueTypeFont** holder) {
  if (holder == nullptr || *holder == nullptr) return;
  TrueTypeFont* font = *holder;
  *holder = nullptr;
  if (FontCacheSlot* slot = FindSlotByFont(font)) {
    // The font stays open at zero references, ready for the next request; AddFontToCache or
    // TermFonts deletes it later.
    if (slot->refCount > 0) --slot->refCount;
    return;
  }
  for (size_t i = 0; i < g_fonts.shared.size(); ++i) {
    if (g_fonts.shared[i].font != font) continue;
    if (--g_fonts.shared[i].refs <= 0) {
      delete font;
      g_fonts.shared.erase(g_fonts.shared.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return;
  }
  // Reached only for a font that is neither in a slot nor in the shared list.
  CloseFont(font);
}

// Has two uses: with a null `name` it returns the number of slots in use; otherwise it copies the
// name of the used slot numbered `index` and returns 1, or 0 when there is none. Free slots are
// not counted, so with slots 0 and 2 in use, index 1 means slot 2. `name` must hold
// kFontSlotNameSize bytes.
int32_t GetCachedFontName(int32_t index, char* name) {
  if (g_fonts.slots == nullptr) return 0;
  int32_t n = 0;
  for (uint32_t i = 0; i < kFontCacheSlots; ++i) {
    if (!g_fonts.slots[i].inUse) continue;
    if (name != nullptr && n == index) {
      std::memcpy(name, g_fonts.slots[i].faceName, kFontSlotNameSize);
      name[kFontSlotNameSize - 1] = 0;
      return 1;
    }
    ++n;
  }
  return name == nullptr ? n : 0;
}

// The slot returned may be a free one, so check inUse before reading the rest.
const FontCacheSlot* GetFontCacheSlot(uint32_t index) {
  return g_fonts.slots != nullptr && index < kFontCacheSlots ? &g_fonts.slots[index] : nullptr;
}

bool FontManagerHoldsFont(const TrueTypeFont* font) {
  return font != nullptr && (FindSlotByFont(font) != nullptr || FindSharedByFont(font) != nullptr);
}

const RtfFontServices* FontManagerRtfServices() { return &kRtfServices; }

// --- Characters ---

base::StatusCode CharsetToUnicode(uint8_t byte, uint16_t* character, int32_t charset) {
  if (character == nullptr) return base::kInvalidArg;
  // Must precede the ASCII shortcut, because symbol characters below 0x80 are moved as well: byte
  // 0x41 becomes 0xF041, not 0x41.
  if (charset == static_cast<int32_t>(kCharsetSymbol)) {
    *character = static_cast<uint16_t>(0xF000 + byte);
    return base::kSuccess;
  }
  if (byte < 0x80) {
    *character = byte;
    return base::kSuccess;
  }
  const uint32_t page = CodePageOfCharset(static_cast<uint32_t>(charset));
  if (page == kCodePageMacRoman) {
    // The system's Mac Roman differs from the standard table in three places.
    if (byte == 0xBD) {
      *character = 0x2126;
      return base::kSuccess;
    }
    if (byte == 0xDB) {
      *character = 0x00A4;
      return base::kSuccess;
    }
    if (byte == 0xF0) {
      *character = 0;
      return base::kSuccess;
    }
  }
  *character = CodePageByteToUnicode(page, byte);
  return base::kSuccess;
}

// Binary search for the first pair whose capital is not below the one asked for, so kCasePairs
// must be sorted by capital. 0 means the character has no small form.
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

// The same search by small letter. It goes through kCasePairsBySmall, whose entries are positions
// in kCasePairs and must be ordered by the small letter they lead to.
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

base::StatusCode ApplyCaseMapping(const CharFormat* format, uint16_t* character, uint32_t* glyphFlags) {
  if (format == nullptr || character == nullptr || glyphFlags == nullptr) return base::kInvalidArg;
  const uint32_t effects = format->effects;
  // Capitals win when the format also asks for all small letters. A character without a
  // counterpart is left as it is.
  if (effects & (kEffectAllCaps | kEffectSmallCaps)) {
    if (const uint16_t capital = UpperCaseOf(*character)) {
      *character = capital;
      // Only letters that were actually converted are reduced: under small caps "a" becomes a
      // reduced "A", while a typed "A" keeps its full size.
      if (effects & kEffectSmallCaps) *glyphFlags |= kGlyphReduced;
    }
  } else if (effects & kEffectAllSmall) {
    if (const uint16_t small = LowerCaseOf(*character)) *character = small;
  }
  // Superscript wins when both effects are set. The flags are added to those already in
  // glyphFlags, so the caller must initialise it.
  if (effects & kEffectSuperscript) {
    *glyphFlags |= kGlyphSuperscript;
  } else if (effects & kEffectSubscript) {
    *glyphFlags |= kGlyphSubscript;
  }
  return base::kSuccess;
}

}  // namespace render
