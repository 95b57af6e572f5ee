#include "engine/presentation.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/memblock.h"
#include "base/pe_resource.h"
#include "base/strutil.h"
#include "engine/animation.h"
#include "engine/build.h"
#include "engine/element.h"
#include "engine/engine.h"
#include "engine/platform.h"
#include "engine/script_host.h"
#include "render/font_manager.h"

namespace engine {

namespace {

// Properties of the APPL chunk left in the file when it is opened: 15 (pages) and 30 (files).
constexpr uint32_t kApplSkipMask = 0x40008000u;
// Property 12 (objects) of a SIDE chunk left in the file.
constexpr uint32_t kSideSkipMask = 1u << qdk::kSideObjects;

bool HasFile(uint32_t source) {
  return source == kSourceProgramFile || source == kSourcePlainFile || source == kSourceScreenSaver ||
         source == kSourceControlFile;
}

bool HasScripts(uint32_t source) { return source != kSourceHosted && source != kSourceNoFile; }

char* CopyText(const char* text) {
  uint32_t length = base::TextLength(text);
  char* block = static_cast<char*>(base::OwnAllocMem(length + 1));
  if (block == nullptr) return nullptr;
  if (length != 0) std::memcpy(block, text, length);
  block[length] = 0;
  return block;
}

// A text value (QdkData holding a zero-terminated text) compared with a name; the stored text counts
// its zero, so the lengths must agree exactly.
bool TextValueEquals(const uint8_t* value, const char* name) {
  uint32_t length = base::LoadLe32(value);
  uint32_t nameLength = static_cast<uint32_t>(std::strlen(name));
  if (length != nameLength + 1) return false;
  return std::memcmp(value + 4, name, nameLength) == 0 && value[4 + nameLength] == 0;
}

struct PageSearch {
  const char* name;
  const uint8_t* entry = nullptr;
  int32_t index = -1;
};

int32_t MatchPageEntry(uint8_t* entry, int32_t index, void* user) {
  auto* search = static_cast<PageSearch*>(user);
  uint8_t* name = qdk::QueryDescParamExists(entry, kPageEntryName, qdk::kDescPageEntry);
  if (name != nullptr && TextValueEquals(name, search->name)) {
    search->entry = entry;
    search->index = index;
    return 0;
  }
  return 1;
}

const uint8_t* FindEntry(PresentationContext* context, const char* pageName, int32_t* index) {
  if (context->pageDirectory == nullptr || pageName == nullptr) return nullptr;
  PageSearch search{pageName};
  qdk::ProcessDescList(context->pageDirectory, MatchPageEntry, &search);
  if (index != nullptr) *index = search.index;
  return search.entry;
}

void FreeContext(PresentationContext* context) {
  if (context->presentationChunk != nullptr) base::OwnFreeMem(context->presentationChunk);
  delete context->file;
  base::OwnFreeMem(context->fileName);
  base::OwnFreeMem(context->currentPageName);
  base::OwnFreeMem(context->presentationElementArray);
  base::OwnFreeMem(context->pageHistory);
  base::OwnFreeMem(context->pageBackgroundLayers);
  base::OwnFreeMem(context->pageForegroundLayers);
  base::OwnFreeMem(context->backgroundLayer);
  base::OwnFreeMem(context->foregroundLayer);
  delete context->lock;
  delete context;
}

uint32_t DescDword(const uint8_t* desc, uint32_t id, uint32_t descType, uint32_t fallback) {
  const uint8_t* at = qdk::QueryDescParamExists(desc, id, descType);
  return at != nullptr ? base::LoadLe32(at) : fallback;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Length of the root of a full path: "X:" of a drive path, "\\server\share" of a network path,
// nothing of a path that starts with a separator.
size_t RootLength(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') return 2;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    size_t server = path.find_first_of("\\/", 2);
    if (server == std::string::npos) return path.size();
    size_t share = path.find_first_of("\\/", server + 1);
    return share == std::string::npos ? path.size() : share;
  }
  return 0;
}

}  // namespace

bool CombinePath(const char* folder, const char* name, char* result, uint32_t size) {
  if (folder == nullptr || name == nullptr || result == nullptr || size == 0) return false;
  result[0] = 0;
  std::string base(folder);
  std::string rel(name);
  // A name with a root of its own ("X:..." or "\\server\share...") replaces the folder.
  size_t nameRoot = RootLength(rel);
  if (nameRoot > 0) {
    base = rel.substr(0, nameRoot);
    rel = rel.substr(nameRoot);
    if (rel.empty() || !IsSeparator(rel[0])) rel = std::string(1, '\\') + rel;
  }
  size_t rootLength = RootLength(base);
  std::string root = base.substr(0, rootLength);
  for (char& c : root) {
    if (c == '/') c = '\\';
  }
  std::string rest = IsSeparator(rel.empty() ? 0 : rel[0]) ? rel : base.substr(rootLength) + "\\" + rel;
  bool trailingSeparator = !rel.empty() && IsSeparator(rel.back());
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= rest.size()) {
    size_t next = rest.find_first_of("\\/", pos);
    if (next == std::string::npos) next = rest.size();
    std::string part = rest.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  // A trailing point of a folder component goes; the last component loses trailing points and blanks.
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string& part = parts[i];
    bool last = i + 1 == parts.size() && !trailingSeparator;
    if (last) {
      while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
    } else if (part.size() > 1 && part.back() == '.') {
      part.pop_back();
    }
  }
  std::string full = root;
  for (const std::string& part : parts) {
    full += '\\';
    full += part;
  }
  if (parts.empty() || (trailingSeparator && full.back() != '\\')) full += '\\';
  if (full.size() >= size) return false;
  std::memcpy(result, full.c_str(), full.size() + 1);
  return true;
}

namespace {

// The cause of a presentation chunk that LoadContainerTag refused, from its header and the bytes
// behind it.
OpenFailure ExplainBadApplChunk(base::ByteSource& file, uint64_t offset) {
  uint64_t size = file.Size();
  if (offset >= size) return OpenFailure::kEmpty;
  uint64_t present = size - offset;
  uint8_t header[qdk::kQdkHeaderSize] = {};
  uint32_t have = present < sizeof header ? static_cast<uint32_t>(present) : static_cast<uint32_t>(sizeof header);
  if (!file.Read(offset, header, have)) return OpenFailure::kCannotRead;
  if (have < 4 || base::LoadLe32(header) != qdk::kTagAPPL) return OpenFailure::kNotPresentation;
  if (have < sizeof header) return OpenFailure::kTruncated;
  if (base::LoadLe32(header + 4) > present) return OpenFailure::kTruncated;
  return OpenFailure::kDamaged;
}

OpenFailure ExplainOpenError(uint32_t error) {
  constexpr uint32_t kErrorPathNotFound = 3;  // ERROR_PATH_NOT_FOUND
  if (error == base::kErrorFileNotFound || error == kErrorPathNotFound) return OpenFailure::kNotFound;
  return OpenFailure::kCannotRead;
}

// A new context of a presentation opened from `source` with its file `given` (null: the file is
// opened by name later); null when out of memory, `given` then freed with the context.
PresentationContext* NewContext(uint32_t source, base::ByteSource* given) {
  auto* context = new PresentationContext;
  context->source = source;
  context->file = given;
  if (!IsControlBuild()) context->lock = new base::OsLock;
  context->tooltipCounter = 1;
  context->presentationElementArray = base::OwnAllocMem(0);
  context->pageHistory = base::OwnAllocMem(0);
  context->pageBackgroundLayers = base::OwnAllocMem(0);
  context->pageForegroundLayers = base::OwnAllocMem(0);
  context->backgroundLayer = base::OwnAllocMem(0);
  context->foregroundLayer = base::OwnAllocMem(0);
  if (context->presentationElementArray == nullptr || context->pageHistory == nullptr ||
      context->pageBackgroundLayers == nullptr || context->pageForegroundLayers == nullptr ||
      context->backgroundLayer == nullptr || context->foregroundLayer == nullptr) {
    FreeContext(context);
    return nullptr;
  }
  return context;
}

// Keeps the full path of the name (or the current folder without a name); the name of a presentation
// that came with its file is kept as it stands.
bool KeepFileName(PresentationContext* context, const char* fileName, bool givenFile) {
  char folder[base::kMaxPathLength];
  char full[base::kMaxPathLength];
  if (givenFile) {
    context->fileName = CopyText(fileName != nullptr ? fileName : "");
  } else if (!base::GetCurrentFolder(folder, sizeof folder)) {
    return false;
  } else if (fileName == nullptr) {
    context->fileName = CopyText(folder);
  } else {
    if (!CombinePath(folder, fileName, full, sizeof full)) return false;
    context->fileName = CopyText(full);
  }
  return context->fileName != nullptr;
}

// Opens the file by its name (unless it came with the context) and finds where the presentation data
// starts: byte 0 of a plain file, the resource "PRESENTATION" of a program file.
bool OpenPresentationData(PresentationContext* context, bool named, OpenFailure* cause) {
  if (context->file == nullptr) {
    if (!named) return false;
    uint32_t error = 0;
    context->file = base::OpenFileSource(context->fileName, &error);
    if (context->file == nullptr) {
      *cause = ExplainOpenError(error);
      return false;
    }
  }
  if (context->source == kSourceProgramFile || context->source == kSourceScreenSaver) {
    context->dataOffset =
        base::OwnFindResource(*context->file, base::kRtRcData, base::ResourceName(base::kPresentationResourceName),
                              base::kLanguageNeutral, nullptr);
    if (context->dataOffset == 0) {
      *cause = context->file->Size() == 0 ? OpenFailure::kEmpty : OpenFailure::kNoResource;
      return false;
    }
  }
  return true;
}

// The APPL chunk at the data start (its pages and embedded files left in the file), its page
// directory and sound list, and the embedded files, which are registered.
bool LoadApplChunk(PresentationContext* context, OpenFailure* cause) {
  qdk::QdkSkipped skipped;
  void* chunk = nullptr;
  if (qdk::LoadContainerTag(*context->file, kApplSkipMask, context->dataOffset, &skipped, &chunk) != base::kSuccess) {
    *cause = ExplainBadApplChunk(*context->file, context->dataOffset);
    return false;
  }
  context->presentationChunk = chunk;
  *cause = OpenFailure::kNotPresentation;
  if (qdk::QdkTagOf(chunk) != qdk::kTagAPPL) return false;
  *cause = OpenFailure::kDamaged;
  context->pageDirectory = qdk::QueryTagParamExists(chunk, qdk::kApplPageDirectory);
  context->soundList = qdk::QueryTagParamExists(chunk, kApplSoundList);
  if (context->pageDirectory != nullptr) {
    int32_t pages = qdk::CountDescList(context->pageDirectory);
    if (pages < 0) return false;
    context->lastPageIndex = pages - 1;
  }
  for (uint32_t i = 0; i < skipped.count; ++i) {
    if (skipped.ids[i] == qdk::kApplEmbeddedFiles && LoadEmbeddedFiles(context, skipped.offsets[i]) != base::kSuccess) {
      return false;
    }
  }
  return true;
}

PresentationContext* Open(uint32_t source, const char* fileName, base::ByteSource* given, OpenFailure* why) {
  if (why != nullptr) *why = OpenFailure::kNone;
  PresentationContext* context = NewContext(source, given);
  if (context == nullptr) {
    if (why != nullptr) *why = OpenFailure::kOther;
    return nullptr;
  }
  if (HasScripts(source)) CreateScriptState(context);
  OpenFailure cause = OpenFailure::kOther;
  bool opened = KeepFileName(context, fileName, given != nullptr) &&
                (!HasFile(source) ||
                 (OpenPresentationData(context, fileName != nullptr, &cause) && LoadApplChunk(context, &cause)));
  if (!opened) {
    if (why != nullptr) *why = cause;
    if (HasScripts(source)) FreeScriptState(context);
    FreeContext(context);
    return nullptr;
  }
  StartAnimationClock(context);
  return context;
}

}  // namespace

PresentationContext* OpenPresentation(uint32_t source, const char* fileName, OpenFailure* why) {
  return Open(source, fileName, nullptr, why);
}

PresentationContext* OpenPresentationFromSource(uint32_t source, base::ByteSource* file, const char* fileName,
                                                OpenFailure* why) {
  if (file == nullptr || !HasFile(source)) {
    if (why != nullptr) *why = OpenFailure::kOther;
    delete file;
    return nullptr;
  }
  return Open(source, fileName, file, why);
}

void ClosePresentation(PresentationContext* context) {
  if (context == nullptr) return;
  StopAnimationClock(context);
  if (HasScripts(context->source)) FreeScriptState(context);
  if (IsControlBuild()) GetControlServices().stopAllSounds();
  FreeContext(context);
}

int32_t GetPresentationInfo(PresentationContext* context, PresentationInfo* info) {
  if (context == nullptr || info == nullptr) return 0;
  if (context->source == kSourceHosted) {
    return Platform().hostDisplayInfo(context->window, info);
  }
  const qdk::QdkObject* appl = context->presentationChunk;
  info->width = qdk::QueryTagParamDefault(appl, kApplPageWidth, 640);
  info->height = qdk::QueryTagParamDefault(appl, kApplPageHeight, 480);
  info->style = qdk::QueryTagParamDefault(appl, kApplStyle, 0);
  info->background = qdk::QueryTagParamDefault(appl, kApplWindowColour, 0xFFFFFFFFu);
  return 1;
}

uint32_t GetPresentationTitle(PresentationContext* context, char* buffer, uint32_t size) {
  if (context == nullptr || context->source == kSourceHosted || context->source == kSourceOffscreen) return 0;
  const uint8_t* title = qdk::QueryTagParamExists(context->presentationChunk, kApplTitle);
  if (title == nullptr) return 0;
  uint32_t stored = base::LoadLe32(title);
  const char* text = reinterpret_cast<const char*>(title + 4);
  uint32_t length = static_cast<uint32_t>(strnlen(text, stored));
  if (buffer == nullptr) return length + 1;
  if (size == 0) return 0;
  uint32_t copy = length < size - 1 ? length : size - 1;
  std::memcpy(buffer, text, copy);
  buffer[copy] = 0;
  return 1;
}

base::StatusCode FindPageEntry(PresentationContext* context, const char* pageName, uint64_t* fileOffset,
                               uint32_t* size) {
  if (context == nullptr) return base::kFail;
  if (context->source == kSourceHosted) return base::kSuccess;
  const uint8_t* entry = FindEntry(context, pageName, nullptr);
  if (entry == nullptr) return base::kFail;
  if (fileOffset != nullptr) {
    *fileOffset = context->dataOffset + DescDword(entry, kPageEntryOffset, qdk::kDescPageEntry, 0);
  }
  if (size != nullptr) *size = DescDword(entry, kPageEntrySize, qdk::kDescPageEntry, 0);
  return base::kSuccess;
}

int32_t FindPageIndex(PresentationContext* context, const char* pageName) {
  if (context == nullptr) return -1;
  int32_t index = -1;
  FindEntry(context, pageName, &index);
  return index;
}

base::StatusCode ReadChunkFromFile(base::ByteSource& file, uint64_t offset, uint32_t* size, void** chunk) {
  if (chunk == nullptr) return kMsgPageReadError;
  *chunk = nullptr;
  uint8_t header[qdk::kQdkHeaderSize];
  if (!file.Read(offset, header, sizeof header)) return kMsgPageReadError;
  uint32_t chunkSize = base::LoadLe32(header + 4);
  if (chunkSize < qdk::kQdkHeaderSize || offset > file.Size() || chunkSize > file.Size() - offset ||
      chunkSize > base::kMemBlockMaxSize) {
    return kMsgPageReadError;
  }
  void* block = base::OwnAllocMem(chunkSize);
  if (block == nullptr) return kMsgPageReadError;
  std::memcpy(block, header, sizeof header);
  if (chunkSize > qdk::kQdkHeaderSize &&
      !file.Read(offset + qdk::kQdkHeaderSize, static_cast<uint8_t*>(block) + qdk::kQdkHeaderSize,
                 chunkSize - qdk::kQdkHeaderSize)) {
    base::OwnFreeMem(block);
    return kMsgPageReadError;
  }
  if (size != nullptr) *size = chunkSize;
  *chunk = block;
  return base::kSuccess;
}

base::StatusCode LoadPageChunk(PresentationContext* context, const char* pageName, uint64_t* objectsOffset,
                               void** chunk) {
  if (chunk != nullptr) *chunk = nullptr;
  if (objectsOffset != nullptr) *objectsOffset = 0;
  if (context == nullptr || chunk == nullptr) return kMsgPageReadError;
  uint64_t offset = 0;
  uint32_t size = 0;
  if (FindPageEntry(context, pageName, &offset, &size) != base::kSuccess) return kMsgPageMissing;
  if (context->file == nullptr) return kMsgPageReadError;
  qdk::QdkSkipped skipped;
  void* page = nullptr;
  if (qdk::LoadContainerTag(*context->file, kSideSkipMask, offset, &skipped, &page) != base::kSuccess)
    return kMsgPageReadError;
  if (qdk::QdkTagOf(page) != qdk::kTagSIDE || qdk::QdkSizeOf(page) != size) {
    base::OwnFreeMem(page);
    return kMsgPageReadError;
  }
  for (uint32_t i = 0; i < skipped.count; ++i) {
    if (skipped.ids[i] == qdk::kSideObjects && objectsOffset != nullptr) *objectsOffset = offset + skipped.offsets[i];
  }
  *chunk = page;
  return base::kSuccess;
}

base::StatusCode LoadPageObjects(PresentationContext* context, uint64_t objectsOffset, void** childArray) {
  if (context == nullptr || context->file == nullptr || childArray == nullptr) return kMsgPageReadError;
  base::ByteSource& file = *context->file;
  uint8_t countWord[4];
  if (!file.Read(objectsOffset, countWord, 4)) return kMsgPageReadError;
  uint64_t remaining = base::LoadLe32(countWord);
  uint64_t at = objectsOffset + 4;
  if (remaining > file.Size() - at) return kMsgPageReadError;
  while (remaining > 0) {
    if (remaining < qdk::kQdkHeaderSize) return kMsgPageReadError;
    uint32_t size = 0;
    void* chunk = nullptr;
    if (ReadChunkFromFile(file, at, &size, &chunk) != base::kSuccess) return kMsgPageReadError;
    if (size > remaining || qdk::ValidateQdkObject(chunk, size) != base::kSuccess) {
      base::OwnFreeMem(chunk);
      return kMsgPageReadError;
    }
    bool adopted = false;
    CreateElementInstance(context, chunk, childArray, 0, nullptr, &adopted);
    if (!adopted) base::OwnFreeMem(chunk);
    at += size;
    remaining -= size;
  }
  return base::kSuccess;
}

namespace {

// A file of the embedded-file directory: the fonts among them join the font registry.
void RegisterEmbeddedFile(PresentationContext* context, uint64_t bytesOffset) {
  if (context->file == nullptr || context->fileName == nullptr) return;
  render::RegisterPresentationFont(context->fileName, *context->file, bytesOffset);
}

}  // namespace

base::StatusCode LoadEmbeddedFiles(PresentationContext* context, uint64_t directoryOffset) {
  if (context == nullptr || context->file == nullptr) return base::kFail;
  base::ByteSource& file = *context->file;
  uint64_t at = context->dataOffset + directoryOffset;
  uint8_t word[4];
  if (!file.Read(at, word, 4)) return base::kFail;
  uint64_t remaining = base::LoadLe32(word);
  at += 4;
  if (at > file.Size() || remaining > file.Size() - at) return base::kFail;
  while (remaining > 0) {
    if (remaining < 8 || !file.Read(at, word, 4)) return base::kFail;
    uint32_t length = base::LoadLe32(word);
    if (length < 4 || length > remaining - 4) return base::kFail;
    void* entry = base::OwnAllocMem(length + 4);
    if (entry == nullptr) return base::kFail;
    bool ok =
        file.Read(at, entry, length + 4) && qdk::ValidateQdkDesc(entry, qdk::kDescFont, length + 4) == base::kSuccess;
    if (ok) {
      const uint8_t* name = qdk::QueryDescParamExists(entry, qdk::ids::kFontName, qdk::kDescFont);
      const uint8_t* bytes = qdk::QueryDescParamExists(entry, qdk::ids::kFontFileBytes, qdk::kDescFont);
      if (name != nullptr && bytes != nullptr && base::LoadLe32(name) > 0) {
        uint64_t bytesOffset = at + static_cast<uint64_t>(bytes - static_cast<const uint8_t*>(entry)) + 4;
        RegisterEmbeddedFile(context, bytesOffset);
      }
    }
    base::OwnFreeMem(entry);
    if (!ok) return base::kFail;
    at += 4 + static_cast<uint64_t>(length);
    remaining -= 4 + static_cast<uint64_t>(length);
  }
  return base::kSuccess;
}

int32_t ResolvePath(PresentationContext* context, const char* name, char* result) {
  if (name == nullptr || result == nullptr) return 0;
  result[0] = 0;
  size_t length = std::strlen(name);
  if ((name[0] == '\\' && name[1] == '\\') || std::strchr(name, ':') != nullptr) {
    if (length >= base::kMaxPathLength) return 0;
    std::memcpy(result, name, length + 1);
    return 1;
  }
  // The presentation's file name.
  char base[base::kMaxPathLength] = {};
  bool haveBase = false;
  if (context != nullptr && context->fileName != nullptr && std::strlen(context->fileName) < sizeof base) {
    std::strcpy(base, context->fileName);
    haveBase = true;
  }
  std::string folder;
  const char* cut = haveBase ? std::strrchr(base, '\\') : nullptr;
  const char* slash = haveBase ? std::strrchr(base, '/') : nullptr;
  if (slash != nullptr && (cut == nullptr || slash > cut)) cut = slash;
  if (cut != nullptr) {
    folder.assign(base, static_cast<size_t>(cut - base));
    if (folder.empty() || (folder.size() == 2 && folder[1] == ':')) folder += '\\';
  } else {
    char current[base::kMaxPathLength];
    if (!base::GetCurrentFolder(current, sizeof current)) return 0;
    folder = current;
  }
  return CombinePath(folder.c_str(), name, result, base::kMaxPathLength) ? 1 : 0;
}

base::StatusCode LoadLinkedFile(PresentationContext* context, const char* name, void** block, uint32_t* size) {
  if (block != nullptr) *block = nullptr;
  if (name == nullptr || block == nullptr) return base::kFail;
  char path[base::kMaxPathLength];
  if (context != nullptr && context->source == kSourceControlFile && context->hostFileProvider != nullptr) {
    if (context->hostFileProvider->DownloadLinkedFile(name, path, sizeof path) != base::kSuccess) {
      return kMsgLinkedFileMissing;
    }
  } else if (ResolvePath(context, name, path) == 0) {
    return kMsgLinkedFileMissing;
  }
  return base::LoadFile(path, block, size) == base::kSuccess ? base::kSuccess : kMsgLinkedFileMissing;
}

void LockPresentation(PresentationContext* context) {
  if (context == nullptr) return;
  base::OsLock* lock = IsControlBuild() ? GetDrawingLock() : context->lock;
  if (lock != nullptr) lock->Enter();
}

void UnlockPresentation(PresentationContext* context) {
  if (context == nullptr) return;
  base::OsLock* lock = IsControlBuild() ? GetDrawingLock() : context->lock;
  if (lock != nullptr) lock->Leave();
}

}  // namespace engine
