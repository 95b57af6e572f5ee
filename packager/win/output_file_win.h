// Writes a packaged slideshow: a copy of the player program carrying the presentation, or the plain
// presentation file for any other extension.
#pragma once
#include <cstdint>
#include <span>

namespace packager {

// presentation: one serialised APPL chunk; its size is the chunk's own size word (the second 32-bit
// word). Returns 1 when written (also when the user declined to overwrite a read-only file), 0 otherwise.
// written, when given, tells the two apart: true only when the file was written.
int WriteOutputFile(const char* outputPath, const uint8_t* presentation, bool* written = nullptr);
// The same with the presentation in pieces written back to back (packager/serializer.h).
int WriteOutputFile(const char* outputPath, std::span<const std::span<const uint8_t>> presentation,
                    bool* written = nullptr);

}  // namespace packager
