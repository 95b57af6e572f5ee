// Label breaking (see word_break.h).
#include "authorlib/word_break.h"

#include <cstring>

namespace authorlib {

namespace {

// Appends `length` bytes to the output, as far as they fit in front of the terminating zero.
class Output {
 public:
  Output(char* out, size_t size) : out_(out), size_(size) { out_[0] = '\0'; }
  void Append(const char* text, size_t length) {
    size_t room = size_ - 1 - used_;
    size_t n = length < room ? length : room;
    std::memcpy(out_ + used_, text, n);
    used_ += n;
    out_[used_] = '\0';
  }
  size_t Used() const { return used_; }

 private:
  char* out_;
  size_t size_;
  size_t used_ = 0;
};

// Length of the longest prefix ending just before a blank that fits (0 when none does).
size_t FittingWords(const char* rest, size_t length, int32_t width, const MeasureText& measure) {
  size_t best = 0;
  for (size_t i = 1; i < length; ++i) {
    if (rest[i] != ' ') continue;
    if (measure(rest, i) > width) break;
    best = i;
  }
  return best;
}

// Length of the longest run of characters that fits, at least 1.
size_t FittingCharacters(const char* rest, size_t length, int32_t width, const MeasureText& measure) {
  size_t best = 1;
  while (best < length && measure(rest, best + 1) <= width) ++best;
  return best;
}

}  // namespace

size_t WordBreak(const char* text, int32_t width, const MeasureText& measure, char* out, size_t size) {
  if (out == nullptr || size == 0) return 0;
  Output output(out, size);
  if (text == nullptr) return 0;
  const char* rest = text;
  size_t length = std::strlen(rest);
  while (length > 0 && measure(rest, length) > width) {
    size_t words = FittingWords(rest, length, width, measure);
    size_t take = words > 0 ? words : FittingCharacters(rest, length, width, measure);
    if (take == length) break;  // a last character wider than the line: no empty line behind it
    output.Append(rest, take);
    output.Append("\r\n", 2);
    size_t skip = words > 0 ? take + 1 : take;  // the blank that the line break replaces
    rest += skip;
    length -= skip;
  }
  output.Append(rest, length);
  return output.Used();
}

}  // namespace authorlib
