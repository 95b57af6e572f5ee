// Face names of TrueType fonts for mkqdk's check of text fonts: a font file's face name as the
// player's font manager reads it, the full font name (name id 4) of its name table, and the faces of
// the font files in folders.
//
// Reads TrueType and OpenType files and the first font of a TrueType collection ("ttcf"). The name
// record is a Windows one in US English (encodings 0 and 1, UTF-16 big-endian, characters past
// U+00FF written '?'), else the last Macintosh one (bytes kept). Every offset and length is checked
// against the bytes given; a file that is no font gives no name. Nothing is kept between calls.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// The face name of the font in `bytes`; false when they hold no font with a name.
bool ReadFontFaceName(const void* bytes, uint64_t size, std::string* face);

// The face names of the font files (.ttf, .otf, .ttc) in the folders and their subfolders, in folder
// order without repeats. A folder that does not exist adds nothing.
std::vector<std::string> FontFacesInFolders(const std::vector<std::string>& folders);

}  // namespace tools
