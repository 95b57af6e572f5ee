// The edit field (tag EFLD) and what the edit field and the combo box share: the edit text with its
// caret and selection (typing, Backspace and Delete, arrows with Shift selecting, the digits-only,
// upper- and lower-case and read-only styles), the "content" and "number" script properties, the
// item lines of lists (GetTextLine, SortTextLines) and the case mapping of typed characters.
//
// Case mapping uses the fixed Windows-1252 rules of base/ansi_text.h (not the system's code page), so
// native and Windows builds agree.
//
// Memory: the edit text is an OwnMemBlock of the state, replaced on each change; the text properties
// answer from one module-wide buffer of kFormResultSize bytes (longer texts are cut at 259 bytes).
#pragma once
#include <cstdint>

#include "control/form_control.h"

namespace control {

// The longest edit text: the classic single-line edit control's limit.
inline constexpr int32_t kMaxEditText = 32767;
// The buffer of a combo box's line 0.
inline constexpr uint32_t kComboLineSize = 260;

// Line n of a CR LF separated text into the buffer (at most size - 1 bytes and a zero); its length,
// 0 for an absent line.
int32_t GetTextLine(const char* text, int32_t n, char* buffer, uint32_t size);
// Sorts the lines in place (adjacent swaps until a pass swaps nothing; bytes compared signed up to a
// CR or zero, a prefix first). E_FAIL when no zero ends the text within the length.
base::StatusCode SortTextLines(char* text, uint32_t length);
// The number of lines of a list text (an empty text has none).
int32_t CountTextLines(const char* text);

// Replaces the edit text (bounded to kMaxEditText); the caret stays, at most the new length.
void SetEditText(FormControlState* state, const char* text, int32_t length);
// The content setter: new text, selection cleared, caret replaced, redrawn.
void SetFormContent(engine::PresentationContext* context, engine::ElementInstance* instance, const char* text);

// The editing input shared by the edit field and the combo box's edit part.
int32_t EditKeyDown(engine::PresentationContext* context, engine::ElementInstance* instance, uintptr_t key, intptr_t);
int32_t EditKeyUp(engine::PresentationContext* context, engine::ElementInstance* instance, uintptr_t key, intptr_t);
int32_t EditCharacter(engine::PresentationContext* context, engine::ElementInstance* instance, uintptr_t key, intptr_t);
int32_t EditMouseMove(engine::PresentationContext* context, engine::ElementInstance* instance, int32_t x, int32_t y,
                      uintptr_t keys);
base::StatusCode EditResized(engine::ElementInstance* instance, engine::PresentationContext* context, int32_t, int32_t);
// Destruct of the text-holding kinds: font, text, caret.
void DestructEditState(engine::PresentationContext* context, FormControlState* state);

// Script properties shared with the combo box and the window object.
int32_t FormGetContent(engine::PresentationContext* context, engine::ElementInstance* instance, uintptr_t* value);
int32_t FormSetContent(engine::PresentationContext* context, engine::ElementInstance* instance, uintptr_t value);
int32_t FormGetNumber(engine::PresentationContext* context, engine::ElementInstance* instance, uintptr_t* value);
int32_t FormSetNumber(engine::PresentationContext* context, engine::ElementInstance* instance, uintptr_t value);

const engine::ElementType& EditElementType();
const engine::InputInterface& EditInput();

}  // namespace control
