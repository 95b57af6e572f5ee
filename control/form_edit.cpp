/*
 * Edits the text shared by the edit field and the combo box, and answers their text and number
 * script properties. Key, character and mouse handlers fetch the FormControlState, change its
 * text, caret and selection, then redraw through Refresh. Edits go through SetEditText, which
 * swaps in a new block and keeps the caret within it. Shift's key-down has to arrive before the
 * arrows, because it collapses the selection onto the caret and the arrows grow it from there.
 * Both text properties answer from one shared buffer, so a result holds until the next read.
 */
#include "control/form_edit.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/ansi_text.h"
#include "base/memblock.h"
#include "base/strutil.h"
#include "engine/presentation.h"
#include "qdk/qdk.h"

namespace control {

namespace {

using engine::ElementInstance;
using engine::PresentationContext;

// FormGetContent returns a pointer into this buffer and FormGetNumber reads through it too, so a
// caller must use or copy the text before either runs again.
char g_result[kFormResultSize];  // the module-wide result of the text properties

bool IsLineEnd(char c) { return c == '\r' || c == '\0'; }

// Signed-byte order of two lines, each ending at a CR or zero; a prefix sorts first.
bool LineLess(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const bool endA = IsLineEnd(*a), endB = IsLineEnd(*b);
    // Two lines that end together give false in both directions, so they count as equal, which
    // std::stable_sort needs. With "ab" and "abc" the first ends while the second goes on, so "ab"
    // comes first.
    if (endA || endB) return endA && !endB;
    // Bytes from 0x80 up are negative here: 0xE9 becomes -23 and sorts before 'a', which is 97.
    const auto ca = static_cast<signed char>(*a), cb = static_cast<signed char>(*b);
    if (ca != cb) return ca < cb;
  }
}

// An end of 0 means no selection whatever the start holds; ClearSelection leaves that state.
bool HasSelection(const FormControlState* s) { return s->selectionEnd != 0 && s->selectionStart != s->selectionEnd; }

// A null text has length 0 whatever textLength says, so callers can use the result as a bound
// without testing the pointer.
int32_t Length(const FormControlState* s) { return s->text != nullptr ? s->textLength : 0; }

void ClearSelection(FormControlState* s) { s->selectionStart = s->selectionEnd = 0; }

// Removes characters [from, to) of the edit text.
void RemoveRange(FormControlState* s, int32_t from, int32_t to) {
  const int32_t n = Length(s);
  // Both ends are pulled into the text and to cannot fall below from. Delete at the end of a
  // 5-character text asks for [5, 6), which becomes [5, 5) and returns without a change.
  from = std::clamp(from, 0, n);
  to = std::clamp(to, from, n);
  if (from == to) return;
  std::string text(s->text, static_cast<size_t>(n));
  text.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
  const int32_t caret = s->caretIndex;
  SetEditText(s, text.data(), static_cast<int32_t>(text.size()));
  s->caretIndex = std::min(caret, static_cast<int32_t>(text.size()));
}

// Removes the selection; the caret goes to its start.
void RemoveSelection(FormControlState* s) {
  // The ends are accepted in either order: with 5 and 2, characters 2 to 4 are removed and the
  // caret lands on 2.
  const int32_t from = std::min(s->selectionStart, s->selectionEnd), to = std::max(s->selectionStart, s->selectionEnd);
  RemoveRange(s, from, to);
  s->caretIndex = std::clamp(from, 0, Length(s));
  ClearSelection(s);
}

// The style restrictions bind the edit field alone. A combo box shares these handlers but ignores
// the read-only, digits and case flags.
bool Restricted(const FormControlState* s) { return s->kind == kFormEdit; }
bool ReadOnly(const FormControlState* s) { return Restricted(s) && (s->styleFlags & kStyleReadOnly) != 0; }

// Redraws with the caret hidden (a caret shown over the old pixels would be inverted back into them)
// and places it again.
void Refresh(PresentationContext* context, ElementInstance* instance, FormControlState* s) {
  HideFormCaret(context, s);
  RedrawFormControl(context, instance);
  ShowFormCaret(context, instance, s);
}

int32_t DeleteKey(PresentationContext* context, ElementInstance* instance, FormControlState* s, bool back) {
  // A read-only field or an empty text returns before the redraw and the input event.
  if (ReadOnly(s) || Length(s) == 0) return 0;
  if (HasSelection(s)) {
    RemoveSelection(s);
  } else if (back && s->caretIndex > 0) {
    // The caret steps back before the removal, so it already stands where the gap closes: at caret
    // 3 it becomes 2 and character 2 goes.
    s->caretIndex -= 1;
    RemoveRange(s, s->caretIndex, s->caretIndex + 1);
  } else if (!back) {
    RemoveRange(s, s->caretIndex, s->caretIndex + 1);
  }
  Refresh(context, instance, s);
  FireFormInput(context, instance);  // also when nothing was removed (at either end of the text)
  return 0;
}

// Arrows, Home and End; with Shift held the selection follows the caret.
int32_t MoveKey(PresentationContext* context, ElementInstance* instance, FormControlState* s, uintptr_t key) {
  const int32_t n = Length(s);
  const bool shift = (s->stateFlags & kFormShiftHeld) != 0;
  int32_t caret = s->caretIndex;
  bool left = false;
  switch (key) {
    case kKeyLeft:
    case kKeyUp:
      // Up moves one character back like Left, and Down one forward like Right.
      left = true;
      if (caret > 0) --caret;
      break;
    case kKeyRight:
    case kKeyDown:
      if (caret < n) ++caret;
      break;
    case kKeyHome:
      left = true;
      caret = 0;
      break;
    default: caret = n; break;  // End
  }
  // Without Shift the selection is dropped even when the caret is already at the edge and cannot
  // move.
  if (!shift) {
    ClearSelection(s);
  } else if (caret != s->caretIndex) {
    if (key == kKeyHome) {
      s->selectionStart = 0;
    } else if (key == kKeyEnd) {
      s->selectionEnd = n;
    } else if (left) {
      // The selection edge that the caret leaves follows it. Shift at caret 3 gives 3..3; Left
      // gives 2..3; Right then returns the caret to 3, which is not beyond the end, so the start
      // moves to 3 and the selection is empty again.
      if (caret < s->selectionStart) {
        s->selectionStart = caret;
      } else {
        s->selectionEnd = caret;
      }
    } else if (caret > s->selectionEnd) {
      s->selectionEnd = caret;
    } else {
      s->selectionStart = caret;
    }
  }
  // Stored last, because the selection step above compares the new position with the old one.
  s->caretIndex = caret;
  Refresh(context, instance, s);
  return 0;
}

bool TakesCharacter(const FormControlState* s, uint8_t c) {
  if (!Restricted(s)) return true;
  // The digits style takes '0' to '9' alone, so a sign or a decimal point is refused as well.
  return (s->styleFlags & kStyleDigits) == 0 || (c >= '0' && c <= '9');
}

uint8_t MapCase(const FormControlState* s, uint8_t c) {
  if (!Restricted(s)) return c;
  // Upper case is tested first and wins when both case flags are set.
  if ((s->styleFlags & kStyleUpper) != 0) return base::AnsiUpper(c);
  if ((s->styleFlags & kStyleLower) != 0) return base::AnsiLower(c);
  return c;
}

}  // namespace

// --- Lines ---

int32_t GetTextLine(const char* text, int32_t n, char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  // Emptied before the other checks, so each later return of 0 leaves a valid empty string. An
  // absent line and an empty line therefore look the same to the caller.
  buffer[0] = 0;
  if (text == nullptr || n < 0) return 0;
  const char* p = text;
  for (int32_t line = 0; line < n; ++line) {
    const char* end = std::strstr(p, "\r\n");
    if (end == nullptr) return 0;
    p = end + 2;
  }
  const char* end = std::strstr(p, "\r\n");
  const size_t length = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
  // One byte is kept for the zero: a 300-byte line in a 260-byte buffer is cut to 259.
  const size_t copied = std::min<size_t>(length, size - 1);
  std::memcpy(buffer, p, copied);
  buffer[copied] = 0;
  return static_cast<int32_t>(copied);
}

int32_t CountTextLines(const char* text) {
  if (text == nullptr || *text == 0) return 0;
  int32_t count = 1;
  // Each CR LF adds a line, so "a\r\n" counts 2, the second being empty. FormListItems splits the
  // same way; a lone CR does not count here.
  for (const char* p = std::strstr(text, "\r\n"); p != nullptr; p = std::strstr(p + 2, "\r\n")) ++count;
  return count;
}

base::StatusCode SortTextLines(char* text, uint32_t length) {
  // The length has to include the terminating zero, since strlen below runs without a bound of its
  // own.
  if (text == nullptr || std::memchr(text, 0, length) == nullptr) return base::kFail;
  const size_t n = std::strlen(text);
  // Lines end at a CR (its LF, when one follows, belongs to the separator); separators keep their places.
  std::vector<std::string> lines, separators;
  size_t start = 0;
  // The loop includes n itself, so the last line, which no CR ends, is stored too. There is then
  // one more line than there are separators.
  for (size_t i = 0; i <= n; ++i) {
    if (i < n && text[i] != '\r') continue;
    lines.emplace_back(text + start, i - start);
    if (i == n) break;
    const size_t sep = i + 1 < n && text[i + 1] == '\n' ? 2 : 1;
    separators.emplace_back(text + i, sep);
    i += sep - 1;
    start = i + 1;
  }
  // A stable sort gives what adjacent swaps of strictly greater lines give, without their n^2 passes.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const std::string& a, const std::string& b) { return LineLess(a.c_str(), b.c_str()); });
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    if (i < separators.size()) out += separators[i];
  }
  // The same lines and separators are joined again, so the size is unchanged and the old zero
  // still ends the text. "b\r\na\rc" becomes "a\r\nb\rc": the lines move while CR LF and CR stay
  // in their places.
  std::memcpy(text, out.data(), out.size());
  return base::kSuccess;
}

// --- Edit text ---

void SetEditText(FormControlState* state, const char* text, int32_t length) {
  length = std::clamp(length, 0, kMaxEditText);
  char* copy = static_cast<char*>(base::OwnAllocMem(static_cast<uint32_t>(length) + 1));
  if (copy == nullptr) return;  // out of memory: the old text stays
  if (length > 0) std::memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = 0;
  // Freed after the copy is made, so the text passed in may point into the current edit text.
  base::OwnFreeMem(state->text);
  state->text = copy;
  state->textLength = length;
  state->caretIndex = std::clamp(state->caretIndex, 0, length);
}

// A null text empties the field. The length scan stops at kMaxEditText, so a longer text is cut
// there. No input event is fired from here; a caller that wants one fires it, as ComboListLeftUp
// does.
void SetFormContent(PresentationContext* context, ElementInstance* instance, const char* text) {
  FormControlState* state = FormStateOf(instance);
  if (state == nullptr) return;
  SetEditText(state, text != nullptr ? text : "",
              text != nullptr ? static_cast<int32_t>(strnlen(text, kMaxEditText)) : 0);
  ClearSelection(state);
  HideFormCaret(context, state);
  RedrawFormControl(context, instance);
  ShowFormCaret(context, instance, state);
}

void DestructEditState(PresentationContext* context, FormControlState* state) {
  if (state == nullptr) return;
  FormDestructFont(state);
  base::OwnFreeMem(state->text);
  // With the pointer and length reset, Length gives 0 and a second call has no old block to
  // release.
  state->text = nullptr;
  state->textLength = 0;
  HideFormCaret(context, state);
}

// --- Input ---

int32_t EditKeyDown(PresentationContext* context, ElementInstance* instance, uintptr_t key, intptr_t) {
  FormControlState* s = FormStateOf(instance);
  // Without a state or the focus the key is answered with 1. Once focused, keys this control has
  // no use for are answered with 0 too.
  if (s == nullptr || (s->stateFlags & kFormFocused) == 0) return 1;
  switch (key) {
    // Direction comes from the platform's live Shift state and not from kFormShiftHeld; Shift with
    // Tab passes false.
    case kKeyTab: CycleFormFocus(context, instance, !GetFormPlatform().keyHeld(kKeyShift)); return 0;
    case kKeyShift:
      s->stateFlags |= kFormShiftHeld;
      // Both ends start at the caret, which gives MoveKey an empty selection to grow.
      s->selectionStart = s->selectionEnd = s->caretIndex;
      return 0;
    case kKeyBack: return DeleteKey(context, instance, s, true);
    case kKeyDelete: return DeleteKey(context, instance, s, false);
    case kKeyLeft:
    case kKeyUp:
    case kKeyRight:
    case kKeyDown:
    case kKeyHome:
    case kKeyEnd: return MoveKey(context, instance, s, key);
    default: return 0;
  }
}

int32_t EditKeyUp(PresentationContext*, ElementInstance* instance, uintptr_t key, intptr_t) {
  FormControlState* s = FormStateOf(instance);
  if (s == nullptr || (s->stateFlags & kFormFocused) == 0) return 1;
  // The selection stays when Shift is released, so Delete or a typed character can still act on
  // it.
  if (key == kKeyShift) s->stateFlags &= ~kFormShiftHeld;
  return 0;
}

int32_t EditCharacter(PresentationContext* context, ElementInstance* instance, uintptr_t key, intptr_t) {
  FormControlState* s = FormStateOf(instance);
  if (s == nullptr || (s->stateFlags & kFormFocused) == 0) return 1;
  // Control characters end here, among them Backspace (8) and Tab (9), which EditKeyDown has
  // handled as keys.
  if (key < 0x20) return 1;
  if (ReadOnly(s)) return 0;
  const auto c = static_cast<uint8_t>(key);
  // Tested before the selection is removed, so a refused character leaves the selected text alone.
  if (!TakesCharacter(s, c)) return 0;
  if (HasSelection(s)) RemoveSelection(s);
  // Checked after the selection is gone, so typing over a selection still works in a text of full
  // length.
  if (Length(s) >= kMaxEditText) return 0;
  const char typed = static_cast<char>(MapCase(s, c));
  std::string text(s->text != nullptr ? s->text : "", static_cast<size_t>(Length(s)));
  const int32_t at = std::clamp(s->caretIndex, 0, Length(s));
  // Typing x into "abc" at caret 1 gives "axbc", and the caret moves on to 2.
  text.insert(static_cast<size_t>(at), 1, typed);
  SetEditText(s, text.data(), static_cast<int32_t>(text.size()));
  s->caretIndex = at + 1;
  Refresh(context, instance, s);
  FireFormInput(context, instance);
  return 0;
}

int32_t EditLeftDown(PresentationContext* context, ElementInstance* instance, int32_t x, int32_t y) {
  if (FormStateOf(instance) == nullptr) return 1;
  SetFormFocus(context, instance, x, y);
  return 1;
}

int32_t EditMouseMove(PresentationContext* context, ElementInstance* instance, int32_t x, int32_t y, uintptr_t keys) {
  constexpr uintptr_t kLeftButtonHeld = 0x0001;  // MK_LBUTTON
  FormControlState* s = FormStateOf(instance);
  if (s == nullptr || (keys & kLeftButtonHeld) == 0 || (s->stateFlags & kFormFocused) == 0) return 1;
  const int32_t index = FormTextIndexAtPoint(context, instance, s, x, y);
  s->caretIndex = index;
  // The anchor stays fixed while the pointer moves the other end; min and max keep the order when
  // dragging back. Anchor 5 and index 2 select 2..5.
  s->selectionStart = std::min(s->anchor, index);
  s->selectionEnd = std::max(s->anchor, index);
  Refresh(context, instance, s);
  return 1;
}

base::StatusCode EditResized(ElementInstance* instance, PresentationContext* context, int32_t, int32_t) {
  FormControlState* s = FormStateOf(instance);
  // A caret that is not shown needs no new place; a shown one is hidden and shown again to move it
  // to the resized field.
  if (s == nullptr || (s->stateFlags & kFormCaretShown) == 0) return base::kSuccess;
  HideFormCaret(context, s);
  ShowFormCaret(context, instance, s);
  return base::kSuccess;
}

// --- Properties ---

namespace {

bool HasContent(ElementInstance* instance) {
  const uint32_t kind = FormKindOf(instance);
  return kind == kFormEdit || kind == kFormCombo;
}

}  // namespace

int32_t FormGetContent(PresentationContext*, ElementInstance* instance, uintptr_t* value) {
  const uint32_t kind = FormKindOf(instance);
  // Emptied first, because a list box answers with this empty text. Other kinds without an edit
  // text get kMsgNoSuchAttribute and *value is left alone.
  g_result[0] = 0;
  if (HasContent(instance)) {
    const FormControlState* s = FormStateOf(instance);
    const size_t n = std::min<size_t>(static_cast<size_t>(Length(s)), kFormResultSize - 1);
    if (n > 0) std::memcpy(g_result, s->text, n);
    g_result[n] = 0;
  } else if (kind != kFormList) {
    return kMsgNoSuchAttribute;
  }
  *value = reinterpret_cast<uintptr_t>(g_result);
  return 0;
}

int32_t FormSetContent(PresentationContext* context, ElementInstance* instance, uintptr_t value) {
  const uint32_t kind = FormKindOf(instance);
  // A list box accepts the write and ignores it, matching the empty text it returns on reading.
  if (kind == kFormList) return 0;
  if (!HasContent(instance)) return kMsgNoSuchAttribute;
  SetFormContent(context, instance, reinterpret_cast<const char*>(value));
  return 0;
}

int32_t FormGetNumber(PresentationContext* context, ElementInstance* instance, uintptr_t* value) {
  uintptr_t text = 0;
  const int32_t result = FormGetContent(context, instance, &text);
  if (result != 0) return result;
  // Starts at 0, which is the answer if the conversion stores nothing.
  uint32_t number = 0, kind = 0;
  base::StringToBinary(reinterpret_cast<const char*>(text), &number, &kind);
  *value = number;
  return 0;
}

int32_t FormSetNumber(PresentationContext* context, ElementInstance* instance, uintptr_t value) {
  char text[base::kBinaryToStringMax];
  constexpr int32_t kDecimal = 2;
  base::BinaryToString(static_cast<uint32_t>(value), kDecimal, text);
  // The local buffer may go out of scope afterwards, because SetEditText takes its own copy of the
  // text.
  return FormSetContent(context, instance, reinterpret_cast<uintptr_t>(text));
}

// --- The edit field type ---

namespace {

base::StatusCode EditConstruct(ElementInstance* instance, PresentationContext* context, qdk::QdkObject*, uint64_t) {
  FormControlState* s = ConstructFormState(instance, context, kFormEdit);
  if (s == nullptr) return base::kSuccess;
  const char* text = nullptr;
  int32_t length = 0;
  GetFormControlTextSource(context, instance, &text, &length);
  SetEditText(s, text, length);
  // The caret starts before the first character, whatever the state held.
  s->caretIndex = 0;
  return base::kSuccess;
}

base::StatusCode EditDestruct(ElementInstance* instance, PresentationContext* context, qdk::QdkObject*) {
  DestructEditState(context, FormStateOf(instance));
  return base::kSuccess;
}

base::StatusCode EditPaint(ElementInstance* instance, PresentationContext* context, qdk::QdkObject*,
                           engine::ViewSurface* view, const engine::PixelRect& clip) {
  FormControlState* s = FormStateOf(instance);
  render::RasterRect inner, cut;
  if (s == nullptr || !FormInnerRect(context, instance, &inner)) return base::kSuccess;
  // The edit field has no scroll bar, so it asks for neither the bar width nor the arrow height.
  LayoutFormControl(context, s, nullptr, nullptr);
  const render::RasterRect area{inner.x + kTextInset, inner.y + kTextInset, inner.width - 2 * kTextInset,
                                inner.height - 2 * kTextInset};
  // Nothing visible returns before the lock is taken, so the lock and unlock below stay paired.
  if (area.width <= 0 || area.height <= 0 || ClipFormControl(context, area, clip, &cut) == 0) return base::kSuccess;
  engine::LockPresentation(context);
  RefreshLineHeight(s);
  DrawFormControlText(engine::ViewPixels(view), area, s, instance, cut);
  engine::UnlockPresentation(context);
  return base::kSuccess;
}

base::StatusCode EditPropertyChanged(ElementInstance* instance, PresentationContext* context, uint32_t mask0,
                                     uint32_t) {
  FormControlState* s = FormStateOf(instance);
  if (s != nullptr) FormCommonPropertyChanged(instance, context, s, mask0);
  return base::kSuccess;
}

// Names match the entries of kProperties by position, so both must change together. The written
// zero plus the literal's own zero leave an empty name as the end mark.
const char kPropertyNames[] = "content\0number\0text\0";
const engine::ScriptPropertyEntry kProperties[] = {
    {engine::kPropComputed | engine::kValText, 0, 0, 0, FormGetContent, FormSetContent, nullptr, nullptr},
    {engine::kPropComputed | engine::kValNumber, 0, 0, 0, FormGetNumber, FormSetNumber, nullptr, nullptr},
    {engine::kPropSubRecord | engine::kValText, 0, 12, qdk::kDescTexts, nullptr, nullptr, nullptr, nullptr},
};

base::StatusCode EditGetProperties(ElementInstance*, const char** names, const engine::ScriptPropertyEntry** entries) {
  if (names != nullptr) *names = kPropertyNames;
  if (entries != nullptr) *entries = kProperties;
  return base::kSuccess;
}

int32_t PassPoint(PresentationContext*, ElementInstance*, int32_t, int32_t) { return 1; }
int32_t PassTimer(PresentationContext*, ElementInstance*, uint32_t) { return 1; }

// The two null slots are where the combo box type has its class set-up and tear-down; the edit
// field needs neither.
const engine::ElementType kEditType = {
    {0, 0, 0},
    nullptr,
    nullptr,
    MakeFormMethods(EditConstruct, EditDestruct, EditPaint, EditResized, EditPropertyChanged, EditGetProperties)};

// The slots are positional. EditLeftDown fills two of them, and EditMouseMove extends the
// selection while the button is held.
const engine::InputInterface kEditInput = {
    {0, 0, 0}, PassPoint,     EditLeftDown, PassPoint,     PassPoint, EditKeyDown,
    EditKeyUp, EditCharacter, EditLeftDown, EditMouseMove, PassTimer,
};

}  // namespace

const engine::ElementType& EditElementType() { return kEditType; }
const engine::InputInterface& EditInput() { return kEditInput; }

}  // namespace control
