#include "tools/mkqdk/font_names.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "base/byte_reader.h"
#include "base/memblock.h"
#include "base/os.h"

namespace tools {

namespace {

constexpr uint32_t kCollectionTag = 0x74746366;  // "ttcf": a TrueType collection
constexpr uint32_t kNameTag = 0x6E616D65;        // "name"
constexpr uint32_t kTableRecordSize = 16;        // tag, checksum, offset, length
constexpr uint32_t kNameRecordSize = 12;         // platform, encoding, language, id, length, offset
constexpr uint32_t kFullNameId = 4;              // the name the font manager registers a font by
constexpr uint32_t kPlatformMacintosh = 1;
constexpr uint32_t kPlatformWindows = 3;
constexpr uint32_t kLanguageUsEnglish = 0x409;
constexpr uint64_t kMaxFontFileSize = 64u << 20;  // a larger file is taken for no font

// The name table's offset and length inside the font at `fontOffset`; false when there is none.
bool FindNameTable(base::ByteReader& r, uint64_t fontOffset, uint64_t* offset, uint64_t* length) {
  r.Seek(fontOffset + 4);
  const uint32_t tables = r.U16Be();
  r.Skip(6);  // search range, entry selector, range shift
  if (r.Failed() || !r.Has(uint64_t{tables} * kTableRecordSize)) return false;
  for (uint32_t i = 0; i < tables; ++i) {
    const uint32_t tag = r.U32Be();
    r.U32Be();  // checksum
    const uint64_t tableOffset = r.U32Be();
    const uint64_t tableLength = r.U32Be();
    if (tag != kNameTag) continue;
    if (tableOffset > r.Length() || tableLength > r.Length() - tableOffset) return false;
    *offset = tableOffset;
    *length = tableLength;
    return true;
  }
  return false;
}

// The text of one name record: UTF-16 big-endian as bytes up to 0xFF, or Macintosh bytes as they are.
std::string NameText(const uint8_t* text, uint32_t length, bool wide) {
  std::string out;
  if (!wide) return std::string(reinterpret_cast<const char*>(text), length);
  for (uint32_t k = 0; k + 1 < length; k += 2) {
    const uint32_t c = static_cast<uint32_t>(text[k]) << 8 | text[k + 1];
    out += c <= 0xFF ? static_cast<char>(c) : '?';
  }
  return out;
}

// The full name from a name table: the first Windows US-English record, else the last Macintosh one.
bool FullName(const uint8_t* table, uint64_t length, std::string* face) {
  base::ByteReader r(table, length);
  r.U16Be();  // format
  const uint32_t count = r.U16Be();
  const uint64_t strings = r.U16Be();
  if (r.Failed() || !r.Has(uint64_t{count} * kNameRecordSize)) return false;
  bool found = false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t platform = r.U16Be();
    const uint32_t encoding = r.U16Be();
    const uint32_t language = r.U16Be();
    const uint32_t id = r.U16Be();
    const uint32_t textLength = r.U16Be();
    const uint64_t textOffset = strings + r.U16Be();
    if (id != kFullNameId || textOffset > length || textLength > length - textOffset) continue;
    if (platform == kPlatformWindows && language == kLanguageUsEnglish && encoding <= 1) {
      *face = NameText(table + textOffset, textLength, true);
      return !face->empty();
    }
    if (platform == kPlatformMacintosh) {
      *face = NameText(table + textOffset, textLength, false);
      found = !face->empty();
    }
  }
  return found;
}

bool IsFontFile(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".ttf" || ext == ".otf" || ext == ".ttc";
}

}  // namespace

bool ReadFontFaceName(const void* bytes, uint64_t size, std::string* face) {
  base::ByteReader r(static_cast<const uint8_t*>(bytes), static_cast<size_t>(size));
  uint64_t fontOffset = 0;
  if (r.U32Be() == kCollectionTag) {
    r.Skip(4);                         // version
    if (r.U32Be() == 0) return false;  // fonts in the collection
    fontOffset = r.U32Be();
  }
  uint64_t offset = 0, length = 0;
  if (r.Failed() || fontOffset > r.Length() || !FindNameTable(r, fontOffset, &offset, &length)) return false;
  return FullName(static_cast<const uint8_t*>(bytes) + offset, length, face);
}

std::vector<std::string> FontFacesInFolders(const std::vector<std::string>& folders) {
  std::vector<std::string> faces;
  for (const std::string& folder : folders) {
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error)) {
      std::error_code sizeError;
      if (!it->is_regular_file(sizeError) || !IsFontFile(it->path())) continue;
      const uint64_t size = it->file_size(sizeError);
      if (sizeError || size > kMaxFontFileSize) continue;
      void* block = nullptr;
      uint32_t loaded = 0;
      if (base::LoadFile(it->path().string().c_str(), &block, &loaded) != base::kSuccess) continue;
      std::string face;
      if (ReadFontFaceName(block, loaded, &face) && std::find(faces.begin(), faces.end(), face) == faces.end()) {
        faces.push_back(face);
      }
      base::OwnFreeMem(block);
    }
  }
  return faces;
}

}  // namespace tools
