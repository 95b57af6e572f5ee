// The player program re-packer: a copy of a player program file (PE32 or PE32+, the format of
// Microsoft's "PE Format" document) whose RCDATA resource "PRESENTATION" holds a new presentation.
//
// The image is taken as the toolchain links the players: the headers, then the sections; the
// resource section is the last one but for the base-relocation section, which may stand behind it.
// Everything before the resource section is copied unchanged (the headers patched); the resource
// section is laid out again (packager/resource_tree.h) and gets its new raw and virtual size; the
// relocation section moves behind it (its data does not depend on its own address), and the section
// table, the resource and base-relocation data directories, SizeOfImage, SizeOfInitializedData and a
// non-zero CheckSum follow. Sizes follow the loader's rules: raw sizes are multiples of
// FileAlignment, each section starts where the one before it ends in memory (its virtual size, or its
// raw size when that is 0, rounded up to SectionAlignment), SizeOfImage is the end of the last.
//
// Refused, with a reason, rather than written broken: anything else behind the resource section (a
// further section, debug data, a COFF symbol table, bytes after the last section, a signature),
// data directories or relocations that point into the moved sections, sections that overlap, a
// template without the "PRESENTATION" resource, and every header, table or offset that lies outside
// the file.
//
// Memory: the result copies everything but the presentation, which it references: the caller keeps
// the presentation's bytes alive until the result is written.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace packager {

// The loader's largest number of sections.
inline constexpr uint32_t kMaxImageSections = 96;
// Images must stay below 2 GB (what a 32-bit process can map, and the loader's limit).
inline constexpr uint64_t kMaxImageSize = 0x80000000ull;

// The copy: `head`, then `presentation`, then `tail`, written back to back.
struct RepackedImage {
  std::vector<uint8_t> head;
  std::span<const uint8_t> presentation;
  std::vector<uint8_t> tail;

  uint64_t Size() const { return head.size() + presentation.size() + tail.size(); }
  std::vector<uint8_t> Flatten() const;
};

// true and the copy of `image` with `presentation` as its "PRESENTATION" resource; false with a
// reason (English, for the log and the tests) when the image cannot be re-packed.
bool RepackPlayerImage(std::span<const uint8_t> image, std::span<const uint8_t> presentation, RepackedImage* out,
                       std::string* reason);

}  // namespace packager
