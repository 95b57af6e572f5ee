// mkqdk: builds a presentation from a short text description through the packager's document model
// and serialiser. The description format is given in kMkqdkUsage (printed by the tool).
//
// Memory: BuildPresentationFromText hands out an OwnMemBlock (the whole qdk file) the caller frees.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/status.h"

namespace tools {

extern const char kMkqdkUsage[];

// Reads a file named in the description (pictures, embedded files): 0 and a new block, or an error.
using MkqdkFileReader = base::StatusCode (*)(const char* name, void** block, uint32_t* size);

// What a description held: its pages and elements.
struct MkqdkSummary {
  uint32_t pages = 0;
  uint32_t elements = 0;
};

// 0 and the presentation file's bytes in *presentation; otherwise an error code and a message
// "line N: ..." in *error. Names of files are read through `reader` relative to `baseFolder`
// (empty: as given). summary may be null. installedFonts: the face names of the fonts installed for
// the player; a text font must be one of them or embedded (null: text fonts are not checked).
base::StatusCode BuildPresentationFromText(const std::string& text, const std::string& baseFolder,
                                           MkqdkFileReader reader, void** presentation, std::string* error,
                                           MkqdkSummary* summary = nullptr,
                                           const std::vector<std::string>* installedFonts = nullptr);

}  // namespace tools
