// Writes a packaged slideshow: a copy of the player program carrying the presentation, or the plain
// presentation file for any other extension.
#pragma once
#include <cstdint>
#include <string>

#include "packager/output_pieces.h"

namespace packager {

// presentation: one serialised APPL chunk; its size is the chunk's own size word (the second 32-bit
// word). Returns 1 when written (also when the user declined to overwrite a read-only file), 0 otherwise.
// written, when given, tells the two apart: true only when the file was written.
int WriteOutputFile(const char* outputPath, const uint8_t* presentation, bool* written = nullptr);
// The same with the presentation of `size` bytes handed out piece by piece (packager/output_pieces.h):
// streamed into a plain presentation file, gathered whole for a program copy (its checksum covers it).
// A producer that fails leaves the output as it was, with the packager's failure message.
int WriteOutputFile(const char* outputPath, uint64_t size, const PieceProducer& presentation, bool* written = nullptr);

// Writes "corvatt: TEXT" and a line end to the standard error, when the program has one (started from
// a command line or with its output redirected); the packager's failures are said there as well as in
// their message boxes.
void SayOnStandardError(const std::string& text);

}  // namespace packager
