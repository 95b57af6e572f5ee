#include "packager/album.h"

#include <cstring>

namespace packager {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A cursor over the album text from the read position.
struct LineReader {
  const char* text;
  uint32_t size;
  uint32_t at;
  bool AtEnd() const { return at >= size; }
  char Peek() const { return AtEnd() ? 0 : text[at]; }
};

// The name between double quotes (the reader stands behind the opening quote).
bool ReadQuotedName(LineReader& r, char* name) {
  uint32_t length = 0;
  while (!r.AtEnd() && r.Peek() != '"') {
    if (length + 1 >= kMaxPath) return false;
    name[length++] = r.text[r.at++];
  }
  if (r.AtEnd()) return false;
  ++r.at;  // the closing quote
  name[length] = 0;
  return true;
}

// Every character up to the next comma, the first always taken; the comma is consumed.
bool ReadPlainName(LineReader& r, char* name) {
  uint32_t length = 0;
  do {
    if (length + 1 >= kMaxPath) return false;
    name[length++] = r.text[r.at++];
  } while (!r.AtEnd() && r.Peek() != ',');
  if (r.AtEnd()) return false;
  ++r.at;
  name[length] = 0;
  return true;
}

void SkipBlanks(LineReader& r) {
  while (!r.AtEnd() && r.Peek() == ' ') ++r.at;
}

// 1 to 15 digits ended by a blank, a comma or the line's end (CR, LF or the end of the text).
bool ReadTime(LineReader& r, int64_t* time) {
  int64_t value = 0;
  uint32_t digits = 0;
  while (!r.AtEnd() && IsDigit(r.Peek())) {
    if (++digits > kMaxTimeDigits) return false;
    value = value * 10 + (r.text[r.at++] - '0');
  }
  if (digits == 0) return false;
  char next = r.Peek();
  if (!r.AtEnd() && next != ' ' && next != ',' && next != '\r' && next != '\n') return false;
  *time = value > kMaxDisplayTime ? kMaxDisplayTime : value;
  return true;
}

void SkipLine(LineReader& r) {
  while (!r.AtEnd() && r.text[r.at++] != '\n') {}
}

}  // namespace

base::StatusCode CountAlbumLines(const char* text, uint32_t size, uint32_t* count) {
  uint32_t lines = 1;
  for (uint32_t i = 0; text != nullptr && i + 1 < size; ++i) {
    if (text[i] == '\r' && text[i + 1] == '\n' && i + 2 < size) ++lines;
  }
  if (count != nullptr) *count = lines;
  return base::kSuccess;
}

base::StatusCode ReadAlbumLine(PackagerContext* context, AlbumEntry* entry) {
  if (context == nullptr || entry == nullptr) return base::kInvalidArg;
  char* name = entry->name;
  LineReader r{static_cast<const char*>(context->albumText), context->albumSize, context->readPosition};
  if (r.text == nullptr || r.AtEnd()) return base::kFail;
  int64_t value = 0;
  if (r.Peek() == '"') {
    ++r.at;
    if (!ReadQuotedName(r, name)) return base::kFail;
    if (r.Peek() == ',') {  // a comma right behind the quote: time 0
      ++r.at;
    } else {
      SkipBlanks(r);
      if (!ReadTime(r, &value)) return base::kFail;
    }
  } else {
    if (!ReadPlainName(r, name)) return base::kFail;
    SkipBlanks(r);
    if (!ReadTime(r, &value)) return base::kFail;
  }
  SkipLine(r);
  context->readPosition = r.at;
  entry->time = value;
  return base::kSuccess;
}

bool SplitAlbumFolder(const char* albumPath, char* folder) {
  const char* last = std::strrchr(albumPath, '\\');
  if (last == nullptr || last == albumPath) return false;
  size_t length = static_cast<size_t>(last - albumPath);
  if (length >= kMaxPath) return false;
  std::memcpy(folder, albumPath, length);
  folder[length] = 0;
  return true;
}

}  // namespace packager
