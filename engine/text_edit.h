// Editing a TEXT element in place: the caret placed with the mouse and moved with the keys, the
// selection made with the mouse or with Shift, typing, tabs and line breaks, Backspace and Delete,
// character and paragraph formats read and applied (with formats set while nothing is selected kept
// pending for the next typed character), and the edit interface a hosting editor uses to start and end
// editing, read the text back as RTF and insert plain or RTF text.
//
// Standard: none beyond the document model of render/rtf.h (Rich Text Format through its reader and
// writer); key codes are the system's virtual keys.
//
// Model: the caret and both selection ends are text offsets; their run, character index and pixel x
// (TextPosition) are derived from the offsets after every layout, so a position never outlives the
// run list it points into. An edit step works on a copy-on-failure basis: the text, run and paragraph
// blocks are copied first and put back when any allocation of the step fails, so a failed step leaves
// the document as it was. Measuring uses the runs' own fonts and needs no pixels.
//
// Left out: word moves with Ctrl, the clipboard (the host pastes through InsertTextRtf), Unicode
// characters beyond the code page of the text (typed characters above 255 are ignored). The control
// build's owner-drawn scroll bar is built on top of these handlers (control/form_text_scroll.h): its
// text element passes what is not for the bar to the input interface here.
//
// Memory: everything lives in the element's TextState; blocks handed out by the interface are
// OwnMemBlocks the caller frees.
#pragma once
#include <cstdint>

#include "engine/element.h"
#include "engine/text_element.h"

namespace engine {

// Editing flags of TextState::flags (beside those of text_element.h).
inline constexpr uint32_t kTextButtonHeld = 0x4;
inline constexpr uint32_t kTextShiftHeld = 0x8;
inline constexpr uint32_t kTextSelecting = 0x20;
inline constexpr uint32_t kTextCtrlHeld = 0x80;
inline constexpr uint32_t kTextPendingChar = 0x100;
inline constexpr uint32_t kTextPendingPara = 0x200;
inline constexpr uint32_t kTextModified = 0x400;
inline constexpr uint32_t kTextBeginClears = 0x439;  // cleared when editing begins

// Virtual keys the editing reads.
inline constexpr uint32_t kKeyBack = 0x08;
inline constexpr uint32_t kKeyTab = 0x09;
inline constexpr uint32_t kKeyReturn = 0x0D;
inline constexpr uint32_t kKeyShift = 0x10;
inline constexpr uint32_t kKeyControl = 0x11;
inline constexpr uint32_t kKeyMenu = 0x12;  // Alt (AltGr arrives as Ctrl and Alt)
inline constexpr uint32_t kKeyPageUp = 0x21;
inline constexpr uint32_t kKeyPageDown = 0x22;
inline constexpr uint32_t kKeyEnd = 0x23;
inline constexpr uint32_t kKeyHome = 0x24;
inline constexpr uint32_t kKeyLeft = 0x25;
inline constexpr uint32_t kKeyUp = 0x26;
inline constexpr uint32_t kKeyRight = 0x27;
inline constexpr uint32_t kKeyDown = 0x28;
inline constexpr uint32_t kKeyDelete = 0x2E;

// The kind of the element timer that repaints the text while it is edited (kinds from 2 go to the
// element's timer slot).
inline constexpr uint32_t kTimerKindTextEdit = 2;

// wParam of PM_TEXT_INPUT after a caret movement or a click.
inline constexpr uintptr_t kTextInputCaretMoved = 0x101;

// The edit interface's operation table and the TEXT input interface.
extern const TextEditOperations kTextEditOperations;
extern const InputInterface kTextInput;

// Lets go of what editing holds from the window when the element goes away or is built again: the
// edit timer and the mouse captured by a held button.
void StopTextEditing(PresentationContext* context, ElementInstance* instance);

// Re-derives the run, index and x of the caret and both selection ends from their text offsets (after
// a layout); offsets beyond the text are cut to its end. Measures under the presentation's lock.
void RefreshTextPositions(PresentationContext* context, TextState* state);

// The format common to the runs the operations address (the selection, the caret run or all runs).
base::StatusCode TextCommonCharFormat(const TextState* state, render::CharFormat* format);

}  // namespace engine
