// The TEXT element type: takes the text of the current language from its chunk (inline or from a
// linked file), as RTF ("{\rtf" at the start) or plain text, turns it into a RichTextDocument
// (render/rtf.h) and paints it inside its margins, with an optional shadow, through the rich-text
// layout (render/richtext_layout.h) and text drawing (render/text_draw.h).
//
// Standard: none (the presentation's own properties; Rich Text Format 1.x through render/rtf.h).
// Supported: language slots, linked text files, plain and RTF texts, alignment, line spacing unused by
// the layout, margins, origin, shadow, the visible-run walk and the text's height in scroll lines, the
// display of a selection and of the caret from the editing state, the script properties ("fgcolor"
// through the edit interface's character format). The editing itself lives in engine/text_edit.h. The
// control build's owner-drawn scroll bar wraps this type (control/form_text_scroll.h).
//
// Memory: the type state is an OwnMemBlock owned by the instance; the document and a text read from a
// linked file are owned by the state and freed by TextDestruct. An edit interface object is an
// OwnMemBlock freed by its own release; it names the instance by address, so the host drops it before
// the element goes.
#pragma once
#include <cstdint>

#include "base/status.h"
#include "engine/element.h"
#include "render/rtf.h"

namespace engine {

// Chunk properties of TEXT.
using qdk::ids::kTextAlignment;
using qdk::ids::kTextBottomSpace;
using qdk::ids::kTextColor;
using qdk::ids::kTextFont;
using qdk::ids::kTextLeftSpace;
using qdk::ids::kTextLineSpacing;
using qdk::ids::kTextOriginX;
using qdk::ids::kTextOriginY;
using qdk::ids::kTextRightSpace;
using qdk::ids::kTextShadowColor;
using qdk::ids::kTextShadowX;
using qdk::ids::kTextShadowY;
using qdk::ids::kTextTexts;
using qdk::ids::kTextTopSpace;
using qdk::ids::kTextTypes;
inline constexpr uint32_t kTextTypeLinkedFile = 0x1000;
inline constexpr uint32_t kTextDefaultAlignment = 0x11;
inline constexpr uint32_t kTextScrolls = 0x100;
inline constexpr uint32_t kTextRebuildMask = 0xC03800;  // properties 11, 12, 13, 22, 23

// State flags.
inline constexpr uint32_t kTextEditing = 0x1;
inline constexpr uint32_t kTextOwned = 0x2;
inline constexpr uint32_t kTextSelectionShown = 0x10;
inline constexpr uint32_t kTextCaretShown = 0x800;
inline constexpr uint32_t kTextDefaultInUse = 0x1000;
inline constexpr uint32_t kTextStripReserved = 0x2000;
inline constexpr uint32_t kTextFormatPlain = 1;
inline constexpr uint32_t kTextFormatRtf = 2;
inline constexpr uint32_t kTextDefaultSize = 260;  // characters of each default text

struct TextScrollRecord {
  int32_t lineCount;
  int32_t visibleLines;
  int32_t topLine;
  int32_t lineHeight;  // 24.8
  int32_t barWidth;
  int32_t arrowHeight;
};

// A place in the text: the run (byte offset in the run list), the character in it, that character's x
// in pixels from the run's start, and the offset in the text.
struct TextPosition {
  uint32_t run;
  int32_t index;
  int32_t x;
  uint32_t offset;
};

struct TextState {
  uint32_t flags;
  uint32_t format;   // kTextFormatPlain / kTextFormatRtf
  const char* text;  // NUL-terminated; owned when kTextOwned
  PixelRect textRect;
  render::RichTextDocument document;
  TextScrollRecord scroll;
  TextPosition caret;
  TextPosition selectionStart;
  TextPosition selectionEnd;
  int32_t direction;  // +1: the caret is the selection's end, -1: its start
  int32_t goalX;      // pixels from the box's left: the column Up and Down keep
  render::CharFormat pendingChar;
  render::TextParagraph pendingPara;
  uint32_t editTimer;    // the element timer that repaints the edited text (0: none)
  float xScale, yScale;  // the scales of the last paint (the layout of an edit uses them)
  // The runs the last paint drew (first and last visible, -1 when none).
  int32_t firstVisibleRun;
  int32_t lastVisibleRun;
};

// The edit interface (interface number 1 of the TEXT element): {operation table, owner}; its operations
// are those of engine/text_edit.h.
inline constexpr uint32_t kTextEditInterfaceNumber = 1;
inline constexpr uint32_t kCharMaskSpacing = 0x200;
inline constexpr uint32_t kCharMaskWidth = 0x400;
inline constexpr uint32_t kCharMaskFace = 0x800;
inline constexpr uint32_t kCharMaskColor = 0x1000;
inline constexpr uint32_t kCharMaskHeight = 0x2000;
inline constexpr uint32_t kCharMaskCharset = 0x4000;
struct TextEditInterface;
using TextFontCallback = void (*)(const char* faceName, void* user);
struct TextEditOperations {
  uintptr_t reserved[2];
  base::StatusCode (*release)(TextEditInterface* object);
  base::StatusCode (*beginEdit)(TextEditInterface* object, PresentationContext* context, int32_t x, int32_t y);
  base::StatusCode (*endEdit)(TextEditInterface* object, PresentationContext* context, int32_t* modified);
  base::StatusCode (*getTextRtf)(TextEditInterface* object, void** block);
  base::StatusCode (*getTextPlain)(TextEditInterface* object, void** block);
  base::StatusCode (*getCharFormat)(TextEditInterface* object, PresentationContext* context,
                                    render::CharFormat* format);
  base::StatusCode (*getParaFormat)(TextEditInterface* object, render::ParaFormat* format);
  base::StatusCode (*setCharFormat)(TextEditInterface* object, PresentationContext* context,
                                    const render::CharFormat* format);
  base::StatusCode (*setParaFormat)(TextEditInterface* object, const render::ParaFormat* format);
  base::StatusCode (*hasSelection)(TextEditInterface* object, int32_t* flag);
  base::StatusCode (*getSelectionRtf)(TextEditInterface* object, PresentationContext* context, void** block);
  base::StatusCode (*getSelectionPlain)(TextEditInterface* object, PresentationContext* context, void** block);
  base::StatusCode (*setSelection)(TextEditInterface* object, PresentationContext* context, int32_t start, int32_t end);
  base::StatusCode (*deleteSelectedText)(TextEditInterface* object, PresentationContext* context, int32_t* deleted);
  base::StatusCode (*insertTextPlain)(TextEditInterface* object, PresentationContext* context, const char* text);
  base::StatusCode (*insertTextRtf)(TextEditInterface* object, PresentationContext* context, const char* rtf);
  base::StatusCode (*enumTextFonts)(TextEditInterface* object, TextFontCallback callback, void* user);
};
struct TextEditInterface {
  const TextEditOperations* table;
  ElementInstance* owner;
};

// The script names of TEXT (in table order) and their records.
extern const char kTextPropertyNames[];
extern const ScriptPropertyEntry kTextProperties[];

extern const ElementType kTextType;

// The text rectangle inside the margins: 0, or E_FAIL when the width or height would be negative.
base::StatusCode TextInnerRect(const PixelRect& element, const int32_t margins[4], PixelRect* text, int32_t originX,
                               int32_t originY, uint32_t options, int32_t stripWidth);
// callback(base + position, index, user) for position = start, start + step, ... while position <=
// end, at least once; a step of 0 or below calls it once.
using TextStepCallback = void (*)(int32_t value, int32_t index, void* user);
base::StatusCode ForEachStep(int32_t base, int32_t step, int32_t start, int32_t end, TextStepCallback callback,
                             void* user);
// The default texts (20080 no text, 20081 unreadable linked file); "" before the class start.
const char* TextDefaultText(int index);

}  // namespace engine
