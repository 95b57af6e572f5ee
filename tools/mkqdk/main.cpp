// mkqdk DESCRIPTION OUT: writes the presentation described by DESCRIPTION (see the usage text).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/memblock.h"
#include "base/os.h"
#include "tools/mkqdk/font_names.h"
#include "tools/mkqdk/mkqdk.h"

namespace {

// The folders of the fonts the player finds installed: Windows' Fonts folder; elsewhere the fonts
// that scripts/wine-env.sh copies into the Wine prefix (Debian's DejaVu and Liberation) and the
// prefix's own Fonts folder when WINEPREFIX names one.
std::vector<std::string> InstalledFontFolders() {
  std::vector<std::string> folders;
#ifdef _WIN32
  if (const char* windows = std::getenv("WINDIR")) folders.push_back(std::string(windows) + "\\Fonts");
#else
  for (const char* folder : {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation",
                             "/usr/share/fonts/truetype/liberation2"}) {
    folders.push_back(folder);
  }
  if (const char* prefix = std::getenv("WINEPREFIX")) folders.push_back(std::string(prefix) + "/drive_c/windows/Fonts");
#endif
  return folders;
}

// The faces of Windows that a Wine prefix lacks, each with the Liberation face that scripts/wine-env.sh
// maps it to (the prefix's font substitutes): installed for the player wherever that face is.
struct StandIn {
  const char* face;
  const char* liberation;
};
constexpr StandIn kStandIns[] = {
    {"Arial", "Liberation Sans"},
    {"Arial Narrow", "Liberation Sans Narrow"},
    {"Times New Roman", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
    {"Helvetica", "Liberation Sans"},
    {"Times", "Liberation Serif"},
    {"Courier", "Liberation Mono"},
};

std::vector<std::string> InstalledFaces() {
  std::vector<std::string> faces = tools::FontFacesInFolders(InstalledFontFolders());
#ifndef _WIN32
  for (const StandIn& s : kStandIns) {
    if (std::find(faces.begin(), faces.end(), s.liberation) != faces.end()) faces.push_back(s.face);
  }
#endif
  return faces;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(tools::kMkqdkUsage, stdout);
    return 0;
  }
  if (argc != 3 || argv[1][0] == '-') {
    // The usage's command form (its first line up to the exit codes), and where the rest is.
    const std::string usage = tools::kMkqdkUsage;
    std::fprintf(stderr, "%s (see mkqdk --help)\n", usage.substr(0, usage.find("  ")).c_str());
    return 2;
  }
  void* text = nullptr;
  uint32_t size = 0;
  if (base::LoadFile(argv[1], &text, &size) != base::kSuccess) {
    std::fprintf(stderr, "mkqdk: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string description(static_cast<const char*>(text), size);
  base::OwnFreeMem(text);
  std::string base(argv[1]);
  size_t cut = base.find_last_of("/\\");
  base = cut == std::string::npos ? std::string() : base.substr(0, cut);
  void* presentation = nullptr;
  std::string error;
  tools::MkqdkSummary summary;
  const std::vector<std::string> fonts = InstalledFaces();
  if (tools::BuildPresentationFromText(description, base, base::LoadFile, &presentation, &error, &summary, &fonts) !=
      base::kSuccess) {
    std::fprintf(stderr, "mkqdk: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  uint32_t bytes = static_cast<uint32_t>(base::OwnMemSize(presentation));
  base::StatusCode saved = base::SaveFile(argv[2], presentation, bytes);
  base::OwnFreeMem(presentation);
  if (saved != base::kSuccess) {
    std::fprintf(stderr, "mkqdk: cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("mkqdk: wrote %s (%u bytes, %u %s, %u %s)\n", argv[2], bytes, summary.pages,
              summary.pages == 1 ? "page" : "pages", summary.elements, summary.elements == 1 ? "element" : "elements");
  return 0;
}
