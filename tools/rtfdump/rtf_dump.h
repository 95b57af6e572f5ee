// rtfdump's listing: reads an RTF text (or plain text, which is shown as its lines) into a
// RichTextDocument without opening fonts and writes its font table, colour table, paragraphs and runs
// (kind bits, effects, size, colour, font, face name and the run's text with control bytes escaped)
// as lines of text.
//
// Standard: Rich Text Format 1.x as read by render/rtf.h.
// Memory: the document is freed before returning; the listing is the caller's string.
#pragma once
#include <cstddef>
#include <string>

namespace tools {

// The listing of an RTF text, or of a plain text (any text not beginning with "{\rtf"). Returns the
// parser's result (0 when the text was read; 1 for empty input; 14 when memory ran out).
unsigned DumpRichText(const char* text, size_t length, std::string* out);

}  // namespace tools
