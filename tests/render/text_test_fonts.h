// Fonts and folders for the font manager, text drawing and layout tests: small TrueType fonts built
// in the test (a box glyph for the printable ASCII letters, an empty space), written into fresh
// folders that a FontFolderLister of the test names.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "render/font_manager.h"
#include "tests/render/sfnt_builder.h"

namespace render {

namespace text_test {

namespace fs = std::filesystem;

// A font named `face`: glyph 1 a box (0,0)-(500,700) with advance 600 for '!'..'~', glyph 2 the
// empty space (advance 300); `extraGlyphs` empty glyphs more tell fonts of one name apart.
inline sfnt::Bytes BoxFont(const std::u16string& face, uint32_t extraGlyphs = 0, uint32_t unitsPerEm = 1000) {
  sfnt::FontSpec spec;
  spec.unitsPerEm = unitsPerEm;
  spec.glyphs.push_back({});
  spec.glyphs.push_back(sfnt::SimpleGlyph({{{0, 0, true}, {0, 700, true}, {500, 700, true}, {500, 0, true}}}));
  spec.glyphs.push_back({});
  spec.advances = {500, 600, 300};
  for (uint32_t i = 0; i < extraGlyphs; ++i) {
    spec.glyphs.push_back({});
    spec.advances.push_back(100);
  }
  // '!'..'~', U+00C4 and U+00E4 all map to glyph 1 through the glyph id array (range offsets count
  // from each segment's own range-offset word: 2 * (segments - i) + 2 * first index).
  spec.cmap = sfnt::Cmap({{3, 1,
                           sfnt::CmapFormat4({{0x20, 0x20, static_cast<int32_t>(2 - 0x20), 0},
                                              {0x21, 0x7E, 0, 2 * 4},
                                              {0xC4, 0xC4, 0, 2 * 3 + 2 * 94},
                                              {0xE4, 0xE4, 0, 2 * 2 + 2 * 95},
                                              {0xFFFF, 0xFFFF, 1, 0}},
                                             std::vector<uint16_t>(96, 1))}});
  spec.name =
      sfnt::NameTable({{3, 1, 0x409, 0, sfnt::Utf16Be(u"Notice of " + face)}, {3, 1, 0x409, 4, sfnt::Utf16Be(face)}});
  return sfnt::Build(spec);
}

// A fresh folder under the temporary folder, removed with the object.
class Folder {
 public:
  Folder() {
    static std::atomic<int> counter{0};
    std::random_device random;
    path_ = fs::temp_directory_path() / ("sandrel-text-" + std::to_string(random()) + "-" + std::to_string(counter++));
    fs::create_directories(path_);
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const fs::path& Path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// The test's folders: the program's "Fonts" folder and the system fonts folder (either may be empty).
class TestFolderLister final : public FontFolderLister {
 public:
  TestFolderLister(std::string program, std::string system)
      : program_(std::move(program)), system_(std::move(system)) {}
  bool ProgramFontFolder(char* buffer, uint32_t size) const override { return Copy(program_, buffer, size); }
  bool SystemFontFolder(char* buffer, uint32_t size) const override { return Copy(system_, buffer, size); }
  void ForEachFontFile(const char* folder, base::FileCallback callback, void* user) const override {
    SystemFontFolderLister()->ForEachFontFile(folder, callback, user);
  }
  void ForEachSubstitute(FontSubstituteCallback callback, void* user) const override {
    for (const auto& [face, substitute] : substitutes) {
      if (callback(face.c_str(), substitute.c_str(), user) == 0) break;
    }
  }
  std::vector<std::pair<std::string, std::string>> substitutes;  // the system's, face and substitute

 private:
  static bool Copy(const std::string& text, char* buffer, uint32_t size) {
    if (text.empty() || text.size() + 1 > size) return false;
    text.copy(buffer, text.size());
    buffer[text.size()] = 0;
    return true;
  }
  std::string program_;
  std::string system_;
};

// A folder path with the system's trailing separator.
inline std::string WithSeparator(const fs::path& folder) {
#ifdef _WIN32
  return folder.string() + "\\";
#else
  return folder.string() + "/";
#endif
}

}  // namespace text_test

}  // namespace render
