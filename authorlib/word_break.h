// Label breaking of the icon list control: a label is broken into lines no wider than a given width
// (76 pixels in the control) by putting CR LF in place of the blank behind the longest prefix that
// fits, or, when not even the first word fits, behind the longest run of characters that fits (at least
// one character, so no character is lost and every line makes progress).
//
// The widths come from a measuring callback (the control measures in its selected font); the broken
// text goes into the caller's buffer, cut at its size (kWordBreakBufferSize in the control) and always
// zero-terminated.
//
// Memory: nothing is allocated; the caller owns the buffers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace authorlib {

// The control's buffer for a broken label.
inline constexpr size_t kWordBreakBufferSize = 296;
// The width of a label line in the icon list: the cell width of 80 pixels less a margin of 2 each side.
inline constexpr int32_t kLabelLineWidth = 76;

// Width in pixels of `length` bytes at `text`.
using MeasureText = std::function<int32_t(const char* text, size_t length)>;

// Writes `text` broken for `width` into `out` (`size` bytes, at least 1); returns the length written.
size_t WordBreak(const char* text, int32_t width, const MeasureText& measure, char* out, size_t size);

}  // namespace authorlib
