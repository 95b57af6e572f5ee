/*
 * Turns the text chosen for the current language into a rich-text document and paints it, with
 * hooks the host reaches through one operation table. Construction picks a text source and parses
 * it as RTF or plain text into the per-instance state; each paint then places the text rectangle,
 * lays the runs out again, finds the visible ones and draws shadow, text, selection and caret in
 * that order. Changes to the language or to certain properties tear the document down and build it
 * anew. Editing shares the same state, so its run positions are refreshed after a layout and
 * before they are drawn. The class start must come first, because it loads the fallback texts and
 * creates the RTF dictionary.
 */
#include "engine/text_element.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "base/memblock.h"
#include "engine/presentation.h"
#include "engine/text_edit.h"
#include "engine/view.h"
#include "qdk/qdk.h"
#include "render/font_manager.h"
#include "render/raster.h"
#include "render/richtext_layout.h"
#include "render/text_draw.h"

namespace engine {

namespace {

// Shared by all text elements: states may point straight into this block without owning it, so it
// has to outlive them.
char* g_defaultTexts = nullptr;  // two texts of kTextDefaultSize characters

// Loads the fallback texts once; a repeated call finds the block and skips to the dictionary. The
// returned status is that of the dictionary, and the texts stay allocated even when that step
// fails.
base::StatusCode TextClassInit() {
  if (g_defaultTexts == nullptr) {
    g_defaultTexts = static_cast<char*>(base::OwnAllocMem(2 * kTextDefaultSize));
    if (g_defaultTexts == nullptr) return base::kErrorOutOfMemory;
    // Zeroing first means a string that fails to load reads as an empty text.
    std::memset(g_defaultTexts, 0, 2 * kTextDefaultSize);
    {
      Platform().loadString(20080, g_defaultTexts, kTextDefaultSize);
      Platform().loadString(20081, g_defaultTexts + kTextDefaultSize, kTextDefaultSize);
      // Each half of the block is closed with its own NUL, so a resource string that fills its 260
      // characters cannot run on into the second text or past the block.
      g_defaultTexts[kTextDefaultSize - 1] = 0;
      g_defaultTexts[2 * kTextDefaultSize - 1] = 0;
    }
  }
  return render::CreateRtfDictionary();
}

// Clearing the pointer makes TextDefaultText fall back to "" and lets a later class start load the
// texts again.
void TextClassTerm() {
  base::OwnFreeMem(g_defaultTexts);
  g_defaultTexts = nullptr;
}

// Null until TextConstruct has allocated the state. TextDestruct leaves the block in place, so a
// non-null state does not prove that a document is loaded.
TextState* StateOf(ElementInstance* instance) { return static_cast<TextState*>(instance->typeState); }

// The text of a language slot of a 0x102 descriptor, null when absent or empty.
const char* SlotText(const qdk::QdkObject* chunk, uint32_t slot, uint32_t* length) {
  // Two lookups are needed: the property holds a descriptor, and the descriptor holds one record
  // per language slot. A record is a 4-byte little-endian size followed by the characters.
  const uint8_t* texts = qdk::QueryTagParamExists(chunk, kTextTexts);
  if (texts == nullptr) return nullptr;
  const uint8_t* text = qdk::QueryDescParamExists(texts, slot, qdk::kDescTexts);
  if (text == nullptr) return nullptr;
  // A record of size 0, or one whose first character is NUL, counts as no text, so the caller
  // keeps its fallback.
  uint32_t size = base::LoadLe32(text);
  if (size == 0 || text[4] == 0) return nullptr;
  *length = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(text + 4), size));
  return reinterpret_cast<const char*>(text + 4);
}

// Releases the text only when the state owns it; other texts lie in the chunk, in the shared
// defaults or in a literal. Pointer and flag are cleared together, so a second call does nothing.
void FreeText(TextState* state) {
  if ((state->flags & kTextOwned) != 0) base::OwnFreeMem(const_cast<char*>(state->text));
  state->text = nullptr;
  state->flags &= ~kTextOwned;
}

// Chooses the text in order of preference: first a fallback, then the chunk's text for the current
// language, then the content of a file if that text is a link. It overwrites the text pointer
// without freeing, so an owned text must have been released before.
void LoadTextSource(ElementInstance*, PresentationContext* context, qdk::QdkObject* chunk, TextState* state) {
  state->text = "";
  state->format = kTextFormatPlain;
  // In a hosted or offscreen presentation an element without text shows default text 0; elsewhere
  // it stays empty. The flag records that the placeholder is in use and is dropped once the chunk
  // supplies a text.
  if (context != nullptr && (context->source == kSourceHosted || context->source == kSourceOffscreen)) {
    state->text = TextDefaultText(0);
    state->format = kTextFormatRtf;
    state->flags |= kTextDefaultInUse;
  }
  uint32_t slot = CurrentLanguage(context);
  uint32_t length = 0;
  const char* text = SlotText(chunk, slot, &length);
  if (text != nullptr) {
    state->text = text;
    state->flags &= ~kTextDefaultInUse;
    const uint8_t* types = qdk::QueryTagParamExists(chunk, kTextTypes);
    // The type list is indexed by the same language slot as the texts, so one language may link to
    // a file while another holds its text inline. A missing type means inline text.
    const uint8_t* type = types != nullptr ? qdk::QueryDescParamExists(types, slot, qdk::kDescTextTypes) : nullptr;
    if (type != nullptr && base::LoadLe32(type) == kTextTypeLinkedFile) {
      // For a linked file the slot's text is the file name. It is copied into a string because the
      // loader takes a NUL-terminated name.
      std::string name(text, length);
      void* block = nullptr;
      uint32_t size = 0;
      if (LoadLinkedFile(context, name.c_str(), &block, &size) != base::kSuccess || block == nullptr) {
        state->text = TextDefaultText(1);
      } else {
        // The file content is copied into a block one byte larger so that it can end in a NUL,
        // which the strncmp and strlen calls that follow depend on. The loaded block is freed
        // whether or not this allocation succeeds.
        char* owned = static_cast<char*>(base::OwnAllocMem(size + 1));
        if (owned == nullptr) {
          state->text = TextDefaultText(1);
        } else {
          std::memcpy(owned, block, size);
          owned[size] = 0;
          state->text = owned;
          // Marks the copy for FreeText. The default text used on a failed load must stay without
          // this flag, since freeing it would release part of the shared block.
          state->flags |= kTextOwned;
        }
        base::OwnFreeMem(block);
      }
    }
  }
  // The format is read from the text finally chosen, whatever its source, so a default text or a
  // linked file can be RTF too. The check is for the first five characters and is case-sensitive.
  state->format = std::strncmp(state->text, "{\\rtf", 5) == 0 ? kTextFormatRtf : kTextFormatPlain;
}

uint32_t WindowTextColor() { return Platform().windowTextColor(); }

// Fills the state's document from its text. RTF carries its own formatting; plain text gets one
// character format and one paragraph format assembled from the chunk, with the view's font as the
// fallback.
base::StatusCode BuildDocument(ElementInstance* instance, PresentationContext* context, qdk::QdkObject* chunk,
                               TextState* state) {
  LoadTextSource(instance, context, chunk, state);
  render::RtfContext rtf{render::FontManagerRtfServices(), WindowTextColor()};
  const uint32_t length = static_cast<uint32_t>(std::strlen(state->text));
  if (state->format == kTextFormatRtf) {
    uint32_t result = render::ParseRtf(&rtf, state->text, length, &state->document, nullptr);
    // An RTF text without content is a valid, empty element, so that result is reported as success
    // too.
    return result == render::kRtfOk || result == render::kRtfEmpty ? base::kSuccess : result;
  }
  render::CharFormat format = render::DefaultCharFormat(0);
  // The colour is set explicitly further down. With the automatic bit left on, GetForeColor would
  // report the window's text colour instead.
  format.effects &= ~render::kEffectAutoColor;
  render::TextParagraph paragraph{};
  paragraph.mask = render::kParaAlignment;
  uint32_t alignment = qdk::QueryTagParamDefault(chunk, kTextAlignment, kTextDefaultAlignment);
  // The lowest set bit among 1, 2 and 4 wins and becomes paragraph alignment 0, 1 or 2; with none
  // set it is 0. The default 0x11 has bit 1 and gives 0, while 0x14 has bit 4 and gives 2.
  paragraph.alignment = (alignment & 1) != 0 ? 0 : (alignment & 2) != 0 ? 1 : (alignment & 4) != 0 ? 2 : 0;
  const ViewSurface* view = context != nullptr ? context->view : nullptr;
  // The view's font size and name are the starting point; the chunk's font record can replace
  // either one alone.
  int32_t size = view != nullptr ? static_cast<int32_t>(view->fontSize) : static_cast<int32_t>(kViewDefaultFontSize);
  std::string face =
      view != nullptr ? std::string(view->fontName, strnlen(view->fontName, kViewFontNameSize)) : "Arial";
  const uint8_t* font = qdk::QueryTagParamExists(chunk, kTextFont);
  if (font != nullptr) {
    const uint8_t* points = qdk::QueryDescParamExists(font, 0, qdk::kDescFont);
    if (points != nullptr) {
      uint32_t value = base::LoadLe32(points);
      // Values above 0xFFFE keep their low 16 bits: 0x1000C becomes 12, and 0x10000 becomes 0. A 0
      // leaves the view's size in force.
      if (value > 0xFFFE) value &= 0xFFFF;
      if (value > 0) size = static_cast<int32_t>(value);
    }
    const uint8_t* name = qdk::QueryDescParamExists(font, 1, qdk::kDescFont);
    if (name != nullptr && base::LoadLe32(name) > 0 && name[4] != 0) {
      face.assign(reinterpret_cast<const char*>(name + 4),
                  strnlen(reinterpret_cast<const char*>(name + 4), base::LoadLe32(name)));
    }
  }
  // Shortens the name so that it and its NUL fit the format's fixed array, which the memcpy below
  // fills without a check of its own.
  if (face.size() >= render::kRtfFaceNameSize) face.resize(render::kRtfFaceNameSize - 1);
  format.height = size;
  format.width = size;
  std::memcpy(format.faceName, face.c_str(), face.size() + 1);
  // Without a colour property the text is black.
  uint32_t color = qdk::QueryTagParamDefault(chunk, kTextColor, 0);
  format.color = color;
  // The length includes the closing NUL, so the conversion receives length + 1 characters and even
  // an empty text passes one.
  uint32_t result = render::PlainTextToRuns(&rtf, state->text, length + 1, &state->document, &format, &paragraph,
                                            format.faceName, color);
  return result == 0 || result == 1 ? base::kSuccess : result;
}

// Used for the first construction and for each rebuild: an existing state block is kept and reset.
// The reset discards pointers without freeing them, so a rebuild must run TextDestruct first.
base::StatusCode TextConstruct(ElementInstance* instance, PresentationContext* context, qdk::QdkObject* chunk,
                               uint64_t) {
  if (instance->typeState == nullptr) {
    instance->typeState = base::OwnAllocMem(sizeof(TextState));
    if (instance->typeState == nullptr) return base::kErrorOutOfMemory;
  }
  TextState* state = StateOf(instance);
  *state = TextState{};
  // A zeroed state would name run 0 as visible; -1 says that nothing has been painted yet.
  state->firstVisibleRun = -1;
  state->lastVisibleRun = -1;
  return BuildDocument(instance, context, chunk, state);
}

// Releases the content but keeps the state block, which TextConstruct reuses. Editing is stopped
// first, while the document it works on still exists, and the document is zeroed so that no freed
// pointers remain in it.
base::StatusCode TextDestruct(ElementInstance* instance, PresentationContext* context, qdk::QdkObject*) {
  TextState* state = StateOf(instance);
  if (state == nullptr) return base::kSuccess;
  StopTextEditing(context, instance);
  render::FreeRichText(&state->document);
  std::memset(&state->document, 0, sizeof(state->document));
  FreeText(state);
  return base::kSuccess;
}

int32_t Pixels(int32_t size, uint32_t fraction) {
  return static_cast<int32_t>((static_cast<int64_t>(static_cast<int32_t>(fraction)) * size + 0x8000) >> 16);
}

// Cuts the box in place and returns false when nothing is left. Right and bottom are exclusive, so
// boxes that merely touch do not meet.
bool Intersect(render::RasterBox* box, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  box->left = std::max(box->left, left);
  box->top = std::max(box->top, top);
  box->right = std::min(box->right, right);
  box->bottom = std::min(box->bottom, bottom);
  return box->left < box->right && box->top < box->bottom;
}

// The height of a run's line box: ascent, descent and the third metric.
float RunHeight(const render::TextRun* run) { return run->ascent + run->descent + run->spare; }

// The visible-run walk: the first and the last run that meet the drawing clip, and from the runs of
// the smallest and the largest y the text's height in scroll lines.
void FindVisibleRuns(const render::RichTextDocument* document, const PixelRect& text, const render::RasterBox& clip,
                     TextState* state, int32_t* first, int32_t* last) {
  const uint32_t count = render::RichTextRunCount(document);
  *first = -1;
  *last = -1;
  const render::TextRun* lowest = nullptr;
  const render::TextRun* highest = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const render::TextRun* run = render::RichTextRunAt(document, i);
    const int64_t left = static_cast<int64_t>(text.x) + run->x / 256;
    const int64_t top = std::llround(static_cast<double>(text.y) + run->y);
    const int64_t width = (static_cast<int64_t>(run->x) + run->width + 128) >> 8;
    const int64_t height = std::llround(static_cast<double>(RunHeight(run)));
    // A run that only touches an edge of the clip is not visible. The result is a range from the
    // first to the last hit, so runs between them may lie outside the clip; drawing cuts those
    // with the clip box.
    if (left < clip.right && left + width > clip.left && top < clip.bottom && top + height > clip.top) {
      if (*first < 0) *first = static_cast<int32_t>(i);
      *last = static_cast<int32_t>(i);
    }
    // The extent is taken over all runs, visible or not, because the scroll range must cover the
    // whole text.
    if (lowest == nullptr || run->y < lowest->y) lowest = run;
    if (highest == nullptr || run->y > highest->y) highest = run;
  }
  if (lowest == nullptr) return;
  const double extent = static_cast<double>(highest->y) + RunHeight(highest) - lowest->y;
  // A line height of 0 (no scroll record yet) never divides: the count stays as it was.
  if (state->scroll.lineHeight > 0) {
    // The line height is 24.8 fixed point, hence the factor 256. Text 160 pixels high with a line
    // height of 4096, which is 16 pixels, gives 10 lines.
    const double lines = std::nearbyint(extent * 256.0 / state->scroll.lineHeight);
    state->scroll.lineCount = lines > INT32_MAX ? INT32_MAX : static_cast<int32_t>(lines);
  }
}

// Inverts the selection from its start to its end run, each piece as high as its run.
void InvertSelection(const render::PixelSurface* surface, const render::RichTextDocument* document,
                     const TextState* state, const PixelRect& text, const render::RasterRect& clip) {
  // Positions store the run as a byte offset into the run list, so dividing by the run size gives
  // its index.
  const uint32_t startRun = state->selectionStart.run / sizeof(render::TextRun);
  const uint32_t endRun = state->selectionEnd.run / sizeof(render::TextRun);
  const uint32_t count = render::RichTextRunCount(document);
  for (uint32_t i = startRun; i <= endRun && i < count; ++i) {
    const render::TextRun* run = render::RichTextRunAt(document, i);
    const uint32_t kind = run->format.effects;
    if ((kind & render::kRunLayoutPassed) != 0) continue;
    // Run positions are 24.8 fixed point; adding 128 before the shift rounds to the nearest pixel,
    // so 1000 (3.9 pixels) becomes 4.
    const int32_t runLeft = text.x + ((run->x + 128) >> 8);
    int32_t left = runLeft;
    int32_t right = text.x + ((run->x + run->width + 128) >> 8);
    // A selected paragraph end is shown by inverting up to the right edge of the text box. If the
    // selection ends in this very run, the assignment for the end run below overrides that.
    if ((kind & render::kRunParagraphEnd) != 0) right = text.x + text.width;
    if (i == startRun) left = runLeft + state->selectionStart.x;
    if (i == endRun) right = runLeft + state->selectionEnd.x;
    // An empty piece, such as a selection ending at the first character of its run, is skipped.
    if (right <= left) continue;
    const render::RasterRect piece{left, text.y + static_cast<int32_t>(std::lround(run->y)), right - left,
                                   static_cast<int32_t>(std::lround(RunHeight(run)))};
    render::InvertRect(surface, &piece, &clip);
  }
}

// The caret at its position: x = the run's x + the character's x + the box x, y = the run's y + the
// box y, as tall as the run's line ascent and descent.
void ShowTextCaret(PresentationContext* context, const render::RichTextDocument* document, const TextState* state,
                   const PixelRect& text) {
  const render::TextRun* run = render::RichTextRunAt(document, state->caret.run / sizeof(render::TextRun));
  if (run == nullptr || context == nullptr) return;
  const int32_t x = ((run->x + 128) >> 8) + state->caret.x + text.x;
  const int32_t y = static_cast<int32_t>(std::lround(run->y)) + text.y;
  const int32_t height = static_cast<int32_t>(std::lround(run->lineAscent + run->lineDescent));
  Platform().showCaret(context->window, x, y, height);
}

// Where the text goes in the view: the scales of the page, the rectangle inside the margins (moved by
// the origin and the scroll position, narrowed by a scroll bar's strip) and the part of it to draw.
struct TextFrame {
  float xScale = 1.0f;
  float yScale = 1.0f;
  PixelRect text;
  render::RasterBox box{};  // the text rectangle cut to the view, the element and the clip
};

// False when nothing of the text is to be drawn.
bool PlaceTextFrame(ElementInstance* instance, PresentationContext* context, qdk::QdkObject* chunk,
                    const ViewSurface* view, const PixelRect& clip, TextState* state, TextFrame* frame) {
  PresentationInfo info;
  GetPresentationInfo(context, &info);
  const int32_t viewWidth = view->rect.width;
  const int32_t viewHeight = view->rect.height;
  // A view 320 pixels wide on a presentation 640 wide gives a scale of 0.5. A presentation size of
  // 0 falls back to 1 so that nothing is divided by zero.
  frame->xScale = info.width != 0 ? static_cast<float>(viewWidth) / static_cast<float>(info.width) : 1.0f;
  frame->yScale = info.height != 0 ? static_cast<float>(viewHeight) / static_cast<float>(info.height) : 1.0f;
  // Margins and origins are stored as fractions of the view, horizontal ones of its width and
  // vertical ones of its height, so they grow and shrink with it.
  int32_t margins[4] = {Pixels(viewWidth, qdk::QueryTagParamDefault(chunk, kTextLeftSpace, 0)),
                        Pixels(viewHeight, qdk::QueryTagParamDefault(chunk, kTextTopSpace, 0)),
                        Pixels(viewWidth, qdk::QueryTagParamDefault(chunk, kTextRightSpace, 0)),
                        Pixels(viewHeight, qdk::QueryTagParamDefault(chunk, kTextBottomSpace, 0))};
  const int32_t originX = Pixels(viewWidth, qdk::QueryTagParamDefault(chunk, kTextOriginX, 0));
  const int32_t originY = Pixels(viewHeight, qdk::QueryTagParamDefault(chunk, kTextOriginY, 0));
  const uint32_t options = qdk::QueryTagParamDefault(chunk, kTextAlignment, kTextDefaultAlignment);
  int32_t strip = 0;
  if ((options & kTextScrolls) != 0) {
    state->flags |= kTextStripReserved;
    // Bar, arrows and scroll line all measure 16 pixels at scale 1. The line height keeps 8
    // fraction bits, so 4096 stands for those 16 pixels and stays finer than a pixel at other
    // scales.
    state->scroll.barWidth = static_cast<int32_t>(std::lround(16.0f * frame->xScale));
    state->scroll.arrowHeight = static_cast<int32_t>(std::lround(16.0f * frame->yScale));
    state->scroll.lineHeight = static_cast<int32_t>(std::lround(4096.0f * frame->yScale));
    strip = state->scroll.barWidth;
  }
  const int32_t scrollOffset = (128 - state->scroll.topLine * state->scroll.lineHeight) >> 8;
  PixelRect& text = frame->text;
  if (TextInnerRect(instance->rect, margins, &text, originX, originY + scrollOffset, options, strip) !=
      base::kSuccess) {
    return false;
  }
  // Stored before any clipping, so the state holds the full text rectangle and not the part of it
  // being painted.
  state->textRect = text;
  render::RasterBox& box = frame->box;
  box = render::RasterBox{text.x, text.y, text.x + text.width, text.y + text.height};
  return Intersect(&box, view->rect.x, view->rect.y, view->rect.x + viewWidth, view->rect.y + viewHeight) &&
         Intersect(&box, instance->rect.x, instance->rect.y, instance->rect.x + instance->rect.width,
                   instance->rect.y + instance->rect.height) &&
         Intersect(&box, clip.x, clip.y, clip.x + clip.width, clip.y + clip.height);
}

// Scales the runs to the view, measures them and breaks and places the lines in the text rectangle.
// False when the document has no runs or the layout fails.
bool LayOutText(render::PixelSurface* surface, render::RichTextDocument* document, const TextFrame& frame) {
  const uint32_t runCount = render::RichTextRunCount(document);
  if (runCount == 0) return false;
  for (uint32_t i = 0; i < runCount; ++i) {
    render::TextRun* run = render::RichTextRunAt(document, i);
    // The scale goes into the format matrix of each run before measuring, so measured widths match
    // the size at which the text is drawn.
    run->format.matrix[0] = frame.xScale;
    run->format.matrix[5] = frame.yScale;
  }
  render::RasterRect layoutBox{0, 0, frame.text.width, frame.text.height};
  int32_t lines = 0;
  // Removes what the previous layout left behind, so the lines are broken from the document's own
  // runs. The three steps after it depend on each other in this order, and a failure stops the
  // chain.
  render::PurgeLayoutRuns(document);
  return render::MeasureRuns(surface, document) == base::kSuccess &&
         render::LayoutRichText(surface, document, &layoutBox, frame.xScale, &lines) == base::kSuccess &&
         render::PlaceRichTextLines(surface, document, &layoutBox, frame.xScale) == base::kSuccess;
}

// The shadow: a colour and an offset in pixels, drawn under the text when the chunk gives a colour.
struct TextShadow {
  bool present = false;
  uint32_t color = 0;
  int32_t x = 0;
  int32_t y = 0;
};

// Draws one placed run (its numbering text for the numbering run), as its shadow or as the text.
void DrawTextRun(render::PixelSurface* surface, render::RichTextDocument* document, render::TextRun* run,
                 const TextFrame& frame, const TextShadow* shadow) {
  const uint32_t kind = run->format.effects;
  const char* bytes = render::RichTextRunText(document, run);
  int32_t length = static_cast<int32_t>(run->textLength);
  if ((kind & render::kRunNumbering) != 0 && shadow == nullptr) {
    const render::TextParagraph* paragraph = render::RichTextParagraphAt(document, run->paragraph);
    if (paragraph == nullptr) return;
    bytes = paragraph->numberText;
    length = static_cast<int32_t>(strnlen(paragraph->numberText, sizeof(paragraph->numberText)));
  }
  if (bytes == nullptr || length <= 0) return;
  const PixelRect& text = frame.text;
  // A copy, so the shadow colour does not stick to the run and show up in the text pass.
  render::CharFormat format = run->format;
  render::TextRect rect;
  if (shadow != nullptr) {
    format.color = shadow->color;
    rect.left = static_cast<float>(text.x + ((run->x + 128) >> 8) + shadow->x);
    rect.top = static_cast<float>(text.y + static_cast<int32_t>(std::lround(run->y)) + shadow->y);
  } else {
    rect.left = static_cast<float>(text.x) + static_cast<float>(run->x / 256);
    rect.top = static_cast<float>(text.y) + run->y;
  }
  // A run left of the box starts further left, and its rectangle is widened by the same amount to
  // keep the right edge in place: x = -512 moves the left edge by 2 pixels and adds 2 to the
  // width. The bottom is handled likewise.
  rect.right = rect.left + static_cast<float>(text.width) + (run->x < 0 ? static_cast<float>(-run->x / 256) : 0.0f);
  rect.bottom = rect.top + static_cast<float>(text.height) + (run->y < 0 ? -run->y : 0.0f);
  render::DrawTextAnsi(surface, bytes, length, run->font, &format, &rect, &frame.box);
}

// The visible runs first /last, once as the shadow (when there is one) and once as the text; tabs
// draw nothing of their own but their shadow.
void DrawVisibleRuns(render::PixelSurface* surface, render::RichTextDocument* document, int32_t first, int32_t last,
                     const TextFrame& frame, const TextShadow& shadow) {
  const uint32_t placed = render::RichTextRunCount(document);
  // The whole shadow pass comes before the text pass, so the shadow of one run cannot cover the
  // letters of its neighbour. Without a shadow the loop starts at pass 1, and without visible runs
  // it does not start.
  for (int pass = shadow.present ? 0 : 1; first >= 0 && pass < 2; ++pass) {
    for (uint32_t i = static_cast<uint32_t>(first); i <= static_cast<uint32_t>(last) && i < placed; ++i) {
      render::TextRun* run = render::RichTextRunAt(document, i);
      const uint32_t kind = run->format.effects;
      if ((kind & (render::kRunLayoutPassed | render::kRunParagraphEnd | render::kRunEndOfText)) != 0) continue;
      if (pass == 1 && (kind & render::kRunTab) != 0) continue;
      if (run->font == nullptr) continue;
      DrawTextRun(surface, document, run, frame, pass == 0 ? &shadow : nullptr);
    }
  }
}

// The steps depend on each other: placing gives the width the layout breaks lines to, the layout
// gives the run positions for the visibility walk, and the walk limits what is drawn. Failures and
// empty results return success, so an element that cannot draw does not stop the paint.
base::StatusCode TextPaint(ElementInstance* instance, PresentationContext* context, qdk::QdkObject* chunk,
                           ViewSurface* view, const PixelRect& clip) {
  TextState* state = StateOf(instance);
  if (state == nullptr || view == nullptr) return base::kSuccess;
  TextFrame frame;
  if (!PlaceTextFrame(instance, context, chunk, view, clip, state, &frame)) return base::kSuccess;
  if (state->format != kTextFormatPlain && state->format != kTextFormatRtf) return base::kSuccess;
  render::RichTextDocument* document = &state->document;
  render::PixelSurface surface = ViewPixels(view);
  // Kept so that an edit between two paints can lay the text out at the scale shown on screen.
  state->xScale = frame.xScale;
  state->yScale = frame.yScale;
  // Measuring, like drawing, uses the fonts every painting thread shares.
  PresentationLockScope lock(context);
  if (!LayOutText(&surface, document, frame)) return base::kSuccess;
  // The layout may have split the runs again: the caret and selection follow their text offsets.
  if ((state->flags & (kTextEditing | kTextSelectionShown)) != 0) RefreshTextPositions(context, state);
  int32_t first = -1, last = -1;
  FindVisibleRuns(document, frame.text, frame.box, state, &first, &last);
  state->firstVisibleRun = first;
  state->lastVisibleRun = last;
  const int32_t viewWidth = view->rect.width;
  const int32_t viewHeight = view->rect.height;
  TextShadow shadow;
  // Presence is tested apart from the value because 0 is a usable shadow colour and also the
  // default the query returns.
  shadow.present = qdk::QueryTagParamExists(chunk, kTextShadowColor) != nullptr;
  shadow.color = qdk::QueryTagParamDefault(chunk, kTextShadowColor, 0);
  shadow.x = Pixels(viewWidth, qdk::QueryTagParamDefault(chunk, kTextShadowX, 0));
  shadow.y = Pixels(viewHeight, qdk::QueryTagParamDefault(chunk, kTextShadowY, 0));
  const render::RasterBox& box = frame.box;
  const render::RasterRect clipRect{box.left, box.top, box.right - box.left, box.bottom - box.top};
  DrawVisibleRuns(&surface, document, first, last, frame, shadow);
  // Inverting works on pixels already drawn, so it has to follow the text.
  if ((state->flags & kTextSelectionShown) != 0) InvertSelection(&surface, document, state, frame.text, clipRect);
  // The caret needs both flags: an edit in progress and the caret switched on.
  if ((state->flags & (kTextEditing | kTextCaretShown)) == (kTextEditing | kTextCaretShown)) {
    ShowTextCaret(context, document, state, frame.text);
  }
  return base::kSuccess;
}

// Drops the layout but keeps the parsed document, so showing the element again costs a new layout
// and no new parsing.
base::StatusCode TextHide(ElementInstance* instance, PresentationContext*, const PixelRect&) {
  TextState* state = StateOf(instance);
  if (state != nullptr) render::PurgeLayoutRuns(&state->document);
  return base::kSuccess;
}

base::StatusCode TextSettingChanged(ElementInstance* instance, PresentationContext* context, uint32_t setting,
                                    uintptr_t) {
  // The language decides which slot is read, so a change means a full rebuild. An element that was
  // not constructed yet has nothing to rebuild.
  if (setting != kViewLanguage || instance->typeState == nullptr) return base::kSuccess;
  TextDestruct(instance, context, instance->chunk);
  return TextConstruct(instance, context, instance->chunk, 0);
}

// First half of a rebuild: the document and text are released before the property changes, since
// the state's text may point into the chunk's data. TextPropertyChanged tests the same mask and
// builds them again, so the two must stay in step.
base::StatusCode TextPropertyChanging(ElementInstance* instance, PresentationContext* context, uint32_t mask0,
                                      uint32_t) {
  if ((mask0 & kTextRebuildMask) != 0) TextDestruct(instance, context, instance->chunk);
  return base::kSuccess;
}

base::StatusCode TextPropertyChanged(ElementInstance* instance, PresentationContext* context, uint32_t mask0,
                                     uint32_t) {
  if ((mask0 & kTextRebuildMask) != 0) return TextConstruct(instance, context, instance->chunk, 0);
  return base::kSuccess;
}

base::StatusCode TextQueryPalette(ElementInstance*, PresentationContext*, int32_t*) { return base::kNotImpl; }
base::StatusCode TextGetMethods(ElementInstance*, const char**, const ScriptMethodEntry**) { return base::kNotImpl; }
base::StatusCode TextGetProperties(ElementInstance*, const char** names, const ScriptPropertyEntry** entries) {
  if (names != nullptr) *names = kTextPropertyNames;
  if (entries != nullptr) *entries = kTextProperties;
  return base::kSuccess;
}

// The output is nulled before the interface number is checked, so a caller does not see a stale
// pointer after an unknown number or a failed allocation.
base::StatusCode TextQueryInterface(ElementInstance* instance, uint32_t number, void** object) {
  if (object == nullptr) return base::kInvalidArg;
  *object = nullptr;
  if (number != kTextEditInterfaceNumber) return base::kNoInterface;
  auto* edit = static_cast<TextEditInterface*>(base::OwnAllocMem(sizeof(TextEditInterface)));
  if (edit == nullptr) return base::kErrorOutOfMemory;
  edit->table = &kTextEditOperations;
  edit->owner = instance;
  *object = edit;
  return base::kSuccess;
}

// --- Script properties ---

int32_t GetForeColor(PresentationContext* context, ElementInstance* instance, uintptr_t* value) {
  TextEditInterface edit{&kTextEditOperations, instance};
  render::CharFormat format;
  int32_t color = -1;
  if (StateOf(instance) != nullptr && edit.table->getCharFormat(&edit, context, &format) == base::kSuccess) {
    if ((format.mask & render::kEffectAutoColor) != 0 && (format.effects & render::kEffectAutoColor) != 0) {
      color = static_cast<int32_t>(WindowTextColor() & 0xFFFFFF);
    } else if ((format.mask & kCharMaskColor) != 0) {
      color = static_cast<int32_t>(format.color);
    }
  }
  *value = static_cast<uint32_t>(color);
  return 0;
}

int32_t SetForeColor(PresentationContext* context, ElementInstance* instance, uintptr_t value) {
  if (StateOf(instance) == nullptr) return 0;
  TextEditInterface edit{&kTextEditOperations, instance};
  render::CharFormat format = render::DefaultCharFormat(0);
  // The mask limits the request to the colour and the automatic-colour bit, so the default font
  // and size in this format are not part of the change.
  format.mask = kCharMaskColor | render::kEffectAutoColor;
  format.effects = 0;  // the colour is no longer automatic
  format.color = static_cast<uint32_t>(value);
  edit.table->setCharFormat(&edit, context, &format);
  return 0;
}

// The indices 0 and 1 are the font descriptor's size and name records, the same ones BuildDocument
// reads, and follow the order of the names "size" and "name" in the property table.
const ScriptSubEntry kFontSub[] = {{kPropStored | kValNumber, 0}, {kPropStored | kValText, 1}};

}  // namespace

// Names are matched to kTextProperties by position, so both lists need the same 14 entries in the
// same order. The literal's own NUL after the last "\0" forms an empty name that ends the list.
const char kTextPropertyNames[] =
    "fgcolor\0shadowcolor\0shadowx\0shadowy\0leftspace\0rightspace\0topspace\0bottomspace\0alignment\0"
    "linespace\0text\0font\0originx\0originy\0";

// Most entries read and write a chunk property directly. The colour is computed through callbacks
// instead, because in an RTF text it belongs to the character formats and not to a single
// property.
const ScriptPropertyEntry kTextProperties[] = {
    {kPropComputed | kValNumber, qdk::kTagTEXT, 0, 0, GetForeColor, SetForeColor, nullptr, nullptr},
    {kPropStored | kValNumber, qdk::kTagTEXT, kTextShadowColor, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropStored | kValX, qdk::kTagTEXT, kTextShadowX, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropStored | kValY, qdk::kTagTEXT, kTextShadowY, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropStored | kValX, qdk::kTagTEXT, kTextLeftSpace, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropStored | kValX, qdk::kTagTEXT, kTextRightSpace, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropStored | kValY, qdk::kTagTEXT, kTextTopSpace, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropStored | kValY, qdk::kTagTEXT, kTextBottomSpace, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropStored | kValNumber, qdk::kTagTEXT, kTextAlignment, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropStored | kValY, qdk::kTagTEXT, kTextLineSpacing, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropSubRecord | kValText, qdk::kTagTEXT, kTextTexts, qdk::kDescTexts, nullptr, nullptr, nullptr, nullptr},
    {kPropSubRecord, qdk::kTagTEXT, kTextFont, qdk::kDescFont, nullptr, nullptr, kFontSub, "size\0name\0"},
    {kPropStored | kValX, qdk::kTagTEXT, kTextOriginX, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropStored | kValY, qdk::kTagTEXT, kTextOriginY, 0, nullptr, nullptr, nullptr, nullptr},
};

// The entries are matched by position, so a handler moved or left out would shift those after it
// to the wrong operation.
const ElementType kTextType = {
    {0, 0, 0},
    TextClassInit,
    TextClassTerm,
    {TextQueryInterface, 0, 0, TextConstruct, TextDestruct, TextPaint, TextHide, TextSettingChanged, nullptr,
     DefaultAfterPresent, DefaultResized, TextPropertyChanging, TextPropertyChanged, TextQueryPalette, TextGetMethods,
     TextGetProperties},
};

// Any index other than 0 or 1 gives "", so callers always get a readable string. The pointer is
// borrowed and ends with the class.
const char* TextDefaultText(int index) {
  if (g_defaultTexts == nullptr || index < 0 || index > 1) return "";
  return g_defaultTexts + index * kTextDefaultSize;
}

base::StatusCode TextInnerRect(const PixelRect& element, const int32_t margins[4], PixelRect* text, int32_t originX,
                               int32_t originY, uint32_t options, int32_t stripWidth) {
  // Sums are made in 64 bits and checked before they are narrowed, so extreme margins fail instead
  // of wrapping. On failure the caller's rectangle is left untouched.
  int64_t x = static_cast<int64_t>(element.x) + margins[0] + originX;
  int64_t y = static_cast<int64_t>(element.y) + margins[1] + originY;
  // The origin moves the left edge while the right edge stays. An element 200 wide with margins of
  // 10, an origin of 5 and a strip of 16 gives x = 15 and width 159.
  int64_t width = static_cast<int64_t>(element.width) - margins[0] - margins[2] - originX;
  if ((options & kTextScrolls) != 0) width -= stripWidth;
  // A negative origin, as scrolling produces, makes the box taller: height 100 with margins of 10
  // and an origin of -48 gives y = -38 and height 128, so the bottom edge stays put.
  int64_t height = static_cast<int64_t>(element.height) - margins[1] - margins[3] - originY;
  if (width < 0 || height < 0 || x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX ||
      width > INT32_MAX || height > INT32_MAX) {
    return base::kFail;
  }
  *text = PixelRect{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(width),
                    static_cast<int32_t>(height)};
  return base::kSuccess;
}

base::StatusCode ForEachStep(int32_t base, int32_t step, int32_t start, int32_t end, TextStepCallback callback,
                             void* user) {
  // The 64-bit position can step past an end near the largest int32 value and leave the loop; a
  // 32-bit one would overflow there. With base 100, start 0, step 4 and end 10 the callback gets
  // 100, 104 and 108.
  int64_t position = start;
  int32_t index = 0;
  do {
    callback(static_cast<int32_t>(base + position), index++, user);
    if (step <= 0) break;  // a step of 0 never loops
    position += step;
  } while (position <= end);
  return base::kSuccess;
}

}  // namespace engine
