// The error boxes of the engine: title and text from the string table, the text a wsprintf format
// whose placeholders take the arguments last to first (%d %i %u %x %X %c %s with the flags - and 0,
// a width and the l/h size letters). OK only, exclamation icon, task-modal (0x2030), owned by the
// presentation window, shown through the platform's message-box sink. Nothing is shown (result 0)
// for contexts of kinds 6 and 7, with the style flag 0x80, or when a string is missing. Arguments are
// 32-bit numbers or text pointers.
//
// Memory: FormatErrorText hands out an OwnMemBlock that the caller frees.
#pragma once
#include <cstdint>

namespace engine {

struct PresentationContext;

int32_t ShowErrorBoxArgs(PresentationContext* context, uint32_t titleNumber, uint32_t textNumber, const uintptr_t* args,
                         uint32_t count);
template <class... Args>
int32_t ShowErrorBox(PresentationContext* context, uint32_t titleNumber, uint32_t textNumber, Args... args) {
  const uintptr_t values[sizeof...(Args) + 1] = {(uintptr_t)(args)..., 0};
  return ShowErrorBoxArgs(context, titleNumber, textNumber, values, sizeof...(Args));
}
// The formatting of ShowErrorBox (exposed for tests): any length. An OwnMemBlock, or null.
char* FormatErrorText(const char* format, const uintptr_t* args, uint32_t count);

}  // namespace engine
