#include "engine/text_element.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "base/memblock.h"
#include "engine/presentation.h"
#include "qdk/qdk.h"
#include "engine/view.h"
#include "render/raster.h"
#include "render/font_manager.h"
#include "render/richtext_layout.h"
#include "render/text_draw.h"

namespace {

char* gDefaultTexts = nullptr;  // two texts of kTextDefaultSize characters

StatusCode TextClassInit() {
  if (gDefaultTexts == nullptr) {
    gDefaultTexts = static_cast<char*>(OwnAllocMem(2 * kTextDefaultSize));
    if (gDefaultTexts == nullptr) return kErrorOutOfMemory;
    std::memset(gDefaultTexts, 0, 2 * kTextDefaultSize);
    if (Platform().loadString != nullptr) {
      Platform().loadString(20080, gDefaultTexts, kTextDefaultSize);
      Platform().loadString(20081, gDefaultTexts + kTextDefaultSize, kTextDefaultSize);
      gDefaultTexts[kTextDefaultSize - 1] = 0;
      gDefaultTexts[2 * kTextDefaultSize - 1] = 0;
    }
  }
  return CreateRtfDictionary();
}

void TextClassTerm() {
  OwnFreeMem(gDefaultTexts);
  gDefaultTexts = nullptr;
}

TextState* StateOf(ElementInstance* instance) { return static_cast<TextState*>(instance->typeState); }

uint32_t CurrentLanguage(PresentationContext* context) {
  if (context != nullptr && context->view != nullptr) return context->view->language;
  return Hooks().currentLanguage != nullptr ? Hooks().currentLanguage(context) : 0;
}

// The text of a language slot of a 0x102 descriptor, null when absent or empty.
const char* SlotText(const QdkObject* chunk, uint32_t slot, uint32_t* length) {
  const uint8_t* texts = QueryTagParamExists(chunk, kTextTexts);
  if (texts == nullptr) return nullptr;
  const uint8_t* text = QueryDescParamExists(texts, slot, kDescTexts);
  if (text == nullptr) return nullptr;
  uint32_t size = LoadLe32(text);
  if (size == 0 || text[4] == 0) return nullptr;
  *length = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(text + 4), size));
  return reinterpret_cast<const char*>(text + 4);
}

void FreeText(TextState* state) {
  if ((state->flags & kTextOwned) != 0) OwnFreeMem(const_cast<char*>(state->text));
  state->text = nullptr;
  state->flags &= ~kTextOwned;
}

void LoadTextSource(ElementInstance*, PresentationContext* context, QdkObject* chunk, TextState* state) {
  state->text = "";
  state->format = kTextFormatPlain;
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
    const uint8_t* types = QueryTagParamExists(chunk, kTextTypes);
    const uint8_t* type = types != nullptr ? QueryDescParamExists(types, slot, kDescTextTypes) : nullptr;
    if (type != nullptr && LoadLe32(type) == kTextTypeLinkedFile) {
      std::string name(text, length);
      void* block = nullptr;
      uint32_t size = 0;
      if (LoadLinkedFile(context, name.c_str(), &block, &size) != S_SUCCESS || block == nullptr) {
        state->text = TextDefaultText(1);
      } else {
        char* owned = static_cast<char*>(OwnAllocMem(size + 1));
        if (owned == nullptr) {
          state->text = TextDefaultText(1);
        } else {
          std::memcpy(owned, block, size);
          owned[size] = 0;
          state->text = owned;
          state->flags |= kTextOwned;
        }
        OwnFreeMem(block);
      }
    }
  }
  state->format = std::strncmp(state->text, "{\\rtf", 5) == 0 ? kTextFormatRtf : kTextFormatPlain;
}

uint32_t WindowTextColor() { return Platform().windowTextColor != nullptr ? Platform().windowTextColor() : 0; }

StatusCode BuildDocument(ElementInstance* instance, PresentationContext* context, QdkObject* chunk,
                         TextState* state) {
  LoadTextSource(instance, context, chunk, state);
  RtfContext rtf{FontManagerRtfServices(), WindowTextColor()};
  const uint32_t length = static_cast<uint32_t>(std::strlen(state->text));
  if (state->format == kTextFormatRtf) {
    uint32_t result = ParseRtf(&rtf, state->text, length, &state->document, nullptr);
    return result == kRtfOk || result == kRtfEmpty ? S_SUCCESS : result;
  }
  CharFormat format = DefaultCharFormat(0);
  format.effects &= ~kEffectAutoColor;
  TextParagraph paragraph{};
  paragraph.mask = kParaAlignment;
  uint32_t alignment = QueryTagParamDefault(chunk, kTextAlignment, kTextDefaultAlignment);
  paragraph.alignment = (alignment & 1) != 0 ? 0 : (alignment & 2) != 0 ? 1 : (alignment & 4) != 0 ? 2 : 0;
  const ViewSurface* view = context != nullptr ? context->view : nullptr;
  int32_t size = view != nullptr ? static_cast<int32_t>(view->fontSize) : static_cast<int32_t>(kViewDefaultFontSize);
  std::string face = view != nullptr ? std::string(view->fontName, strnlen(view->fontName, kViewFontNameSize)) : "Arial";
  const uint8_t* font = QueryTagParamExists(chunk, kTextFont);
  if (font != nullptr) {
    const uint8_t* points = QueryDescParamExists(font, 0, kDescFont);
    if (points != nullptr) {
      uint32_t value = LoadLe32(points);
      if (value > 0xFFFE) value &= 0xFFFF;
      if (value > 0) size = static_cast<int32_t>(value);
    }
    const uint8_t* name = QueryDescParamExists(font, 1, kDescFont);
    if (name != nullptr && LoadLe32(name) > 0 && name[4] != 0) {
      face.assign(reinterpret_cast<const char*>(name + 4), strnlen(reinterpret_cast<const char*>(name + 4), LoadLe32(name)));
    }
  }
  if (face.size() >= kRtfFaceNameSize) face.resize(kRtfFaceNameSize - 1);
  format.height = size;
  format.width = size;
  std::memcpy(format.faceName, face.c_str(), face.size() + 1);
  // Without a colour property the text is black.
  uint32_t color = QueryTagParamDefault(chunk, kTextColor, 0);
  format.color = color;
  uint32_t result = PlainTextToRuns(&rtf, state->text, length + 1, &state->document, &format, &paragraph,
                                    format.faceName, color);
  return result == 0 || result == 1 ? S_SUCCESS : result;
}

StatusCode TextConstruct(ElementInstance* instance, PresentationContext* context, QdkObject* chunk, uint64_t) {
  if (instance->typeState == nullptr) {
    instance->typeState = OwnAllocMem(sizeof(TextState));
    if (instance->typeState == nullptr) return kErrorOutOfMemory;
  }
  TextState* state = StateOf(instance);
  *state = TextState{};
  state->firstVisibleRun = -1;
  state->lastVisibleRun = -1;
  return BuildDocument(instance, context, chunk, state);
}

StatusCode TextDestruct(ElementInstance* instance, PresentationContext*, QdkObject*) {
  TextState* state = StateOf(instance);
  if (state == nullptr) return S_SUCCESS;
  FreeRichText(&state->document);
  std::memset(&state->document, 0, sizeof(state->document));
  FreeText(state);
  return S_SUCCESS;
}

int32_t Pixels(int32_t size, uint32_t fraction) {
  return static_cast<int32_t>((static_cast<int64_t>(static_cast<int32_t>(fraction)) * size + 0x8000) >> 16);
}

bool Intersect(RasterBox* box, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  box->left = std::max(box->left, left);
  box->top = std::max(box->top, top);
  box->right = std::min(box->right, right);
  box->bottom = std::min(box->bottom, bottom);
  return box->left < box->right && box->top < box->bottom;
}

// The height of a run's line box: ascent, descent and the third metric.
float RunHeight(const TextRun* run) { return run->ascent + run->descent + run->spare; }

// The visible-run walk: the first and the last run that meet the drawing clip, and from the runs of
// the smallest and the largest y the text's height in scroll lines.
void FindVisibleRuns(const RichTextDocument* document, const PixelRect& text, const RasterBox& clip, TextState* state,
                     int32_t* first, int32_t* last) {
  const uint32_t count = RichTextRunCount(document);
  *first = -1;
  *last = -1;
  const TextRun* lowest = nullptr;
  const TextRun* highest = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const TextRun* run = RichTextRunAt(document, i);
    const int64_t left = static_cast<int64_t>(text.x) + run->x / 256;
    const int64_t top = std::llround(static_cast<double>(text.y) + run->y);
    const int64_t width = (static_cast<int64_t>(run->x) + run->width + 128) >> 8;
    const int64_t height = std::llround(static_cast<double>(RunHeight(run)));
    if (left < clip.right && left + width > clip.left && top < clip.bottom && top + height > clip.top) {
      if (*first < 0) *first = static_cast<int32_t>(i);
      *last = static_cast<int32_t>(i);
    }
    if (lowest == nullptr || run->y < lowest->y) lowest = run;
    if (highest == nullptr || run->y > highest->y) highest = run;
  }
  if (lowest == nullptr) return;
  const double extent = static_cast<double>(highest->y) + RunHeight(highest) - lowest->y;
  // A line height of 0 (no scroll record yet) never divides: the count stays as it was.
  if (state->scroll.lineHeight > 0) {
    const double lines = std::nearbyint(extent * 256.0 / state->scroll.lineHeight);
    state->scroll.lineCount = lines > INT32_MAX ? INT32_MAX : static_cast<int32_t>(lines);
  }
}

// Inverts the selection from its start to its end run, each piece as high as its run.
void InvertSelection(const PixelSurface* surface, const RichTextDocument* document, const TextState* state,
                     const PixelRect& text, const RasterRect& clip) {
  const uint32_t startRun = state->selectionStart.run / sizeof(TextRun);
  const uint32_t endRun = state->selectionEnd.run / sizeof(TextRun);
  const uint32_t count = RichTextRunCount(document);
  for (uint32_t i = startRun; i <= endRun && i < count; ++i) {
    const TextRun* run = RichTextRunAt(document, i);
    const uint32_t kind = run->format.effects;
    if ((kind & kRunLayoutPassed) != 0) continue;
    const int32_t runLeft = text.x + ((run->x + 128) >> 8);
    int32_t left = runLeft;
    int32_t right = text.x + ((run->x + run->width + 128) >> 8);
    if ((kind & kRunParagraphEnd) != 0) right = text.x + text.width;
    if (i == startRun) left = runLeft + state->selectionStart.x;
    if (i == endRun) right = runLeft + state->selectionEnd.x;
    if (right <= left) continue;
    const RasterRect piece{left, text.y + static_cast<int32_t>(std::lround(run->y)), right - left,
                           static_cast<int32_t>(std::lround(RunHeight(run)))};
    InvertRect(surface, &piece, &clip);
  }
}

// The caret at its position: x = the run's x + the character's x + the box x, y = the run's y + the
// box y, as tall as the run's line ascent and descent.
void ShowTextCaret(PresentationContext* context, const RichTextDocument* document, const TextState* state,
                   const PixelRect& text) {
  const TextRun* run = RichTextRunAt(document, state->caret.run / sizeof(TextRun));
  if (run == nullptr || Platform().showCaret == nullptr || context == nullptr) return;
  const int32_t x = ((run->x + 128) >> 8) + state->caret.x + text.x;
  const int32_t y = static_cast<int32_t>(std::lround(run->y)) + text.y;
  const int32_t height = static_cast<int32_t>(std::lround(run->lineAscent + run->lineDescent));
  Platform().showCaret(context->window, x, y, height);
}

StatusCode TextPaint(ElementInstance* instance, PresentationContext* context, QdkObject* chunk, ViewSurface* view,
                     const PixelRect& clip) {
  TextState* state = StateOf(instance);
  if (state == nullptr || view == nullptr) return S_SUCCESS;
  PresentationInfo info;
  GetPresentationInfo(context, &info);
  const int32_t viewWidth = view->rect.width;
  const int32_t viewHeight = view->rect.height;
  const float xScale = info.width != 0 ? static_cast<float>(viewWidth) / static_cast<float>(info.width) : 1.0f;
  const float yScale = info.height != 0 ? static_cast<float>(viewHeight) / static_cast<float>(info.height) : 1.0f;
  int32_t margins[4] = {Pixels(viewWidth, QueryTagParamDefault(chunk, kTextLeftSpace, 0)),
                        Pixels(viewHeight, QueryTagParamDefault(chunk, kTextTopSpace, 0)),
                        Pixels(viewWidth, QueryTagParamDefault(chunk, kTextRightSpace, 0)),
                        Pixels(viewHeight, QueryTagParamDefault(chunk, kTextBottomSpace, 0))};
  const int32_t originX = Pixels(viewWidth, QueryTagParamDefault(chunk, kTextOriginX, 0));
  const int32_t originY = Pixels(viewHeight, QueryTagParamDefault(chunk, kTextOriginY, 0));
  const uint32_t options = QueryTagParamDefault(chunk, kTextAlignment, kTextDefaultAlignment);
  int32_t strip = 0;
  if ((options & kTextScrolls) != 0) {
    state->flags |= kTextStripReserved;
    state->scroll.barWidth = static_cast<int32_t>(std::lround(16.0f * xScale));
    state->scroll.arrowHeight = static_cast<int32_t>(std::lround(16.0f * yScale));
    state->scroll.lineHeight = static_cast<int32_t>(std::lround(4096.0f * yScale));
    strip = state->scroll.barWidth;
  }
  const int32_t scrollOffset = (128 - state->scroll.topLine * state->scroll.lineHeight) >> 8;
  PixelRect text;
  if (TextInnerRect(instance->rect, margins, &text, originX, originY + scrollOffset, options, strip) != S_SUCCESS) {
    return S_SUCCESS;
  }
  state->textRect = text;
  RasterBox box{text.x, text.y, text.x + text.width, text.y + text.height};
  if (!Intersect(&box, view->rect.x, view->rect.y, view->rect.x + viewWidth, view->rect.y + viewHeight) ||
      !Intersect(&box, instance->rect.x, instance->rect.y, instance->rect.x + instance->rect.width,
                 instance->rect.y + instance->rect.height) ||
      !Intersect(&box, clip.x, clip.y, clip.x + clip.width, clip.y + clip.height)) {
    return S_SUCCESS;
  }
  if (state->format != kTextFormatPlain && state->format != kTextFormatRtf) return S_SUCCESS;
  RichTextDocument* document = &state->document;
  const uint32_t runCount = RichTextRunCount(document);
  if (runCount == 0) return S_SUCCESS;
  for (uint32_t i = 0; i < runCount; ++i) {
    TextRun* run = RichTextRunAt(document, i);
    run->format.matrix[0] = xScale;
    run->format.matrix[5] = yScale;
  }
  PixelSurface surface = ViewPixels(view);
  RasterRect layoutBox{0, 0, text.width, text.height};
  int32_t lines = 0;
  PurgeLayoutRuns(document);
  if (MeasureRuns(&surface, document) != S_SUCCESS) return S_SUCCESS;
  if (LayoutRichText(&surface, document, &layoutBox, xScale, &lines) != S_SUCCESS) return S_SUCCESS;
  if (PlaceRichTextLines(&surface, document, &layoutBox, xScale) != S_SUCCESS) return S_SUCCESS;
  const uint32_t placed = RichTextRunCount(document);
  const RasterRect clipRect{box.left, box.top, box.right - box.left, box.bottom - box.top};
  int32_t first = -1, last = -1;
  FindVisibleRuns(document, text, box, state, &first, &last);
  state->firstVisibleRun = first;
  state->lastVisibleRun = last;
  const bool shadowPresent = QueryTagParamExists(chunk, kTextShadowColor) != nullptr;
  const uint32_t shadowColor = QueryTagParamDefault(chunk, kTextShadowColor, 0);
  const int32_t shadowX = Pixels(viewWidth, QueryTagParamDefault(chunk, kTextShadowX, 0));
  const int32_t shadowY = Pixels(viewHeight, QueryTagParamDefault(chunk, kTextShadowY, 0));
  LockPresentation(context);
  for (int pass = shadowPresent ? 0 : 1; first >= 0 && pass < 2; ++pass) {
    for (uint32_t i = static_cast<uint32_t>(first); i <= static_cast<uint32_t>(last) && i < placed; ++i) {
      TextRun* run = RichTextRunAt(document, i);
      const uint32_t kind = run->format.effects;
      if ((kind & (kRunLayoutPassed | kRunParagraphEnd | kRunEndOfText)) != 0) continue;
      if (pass == 1 && (kind & kRunTab) != 0) continue;
      if (run->font == nullptr) continue;
      const char* bytes = RichTextRunText(document, run);
      int32_t length = static_cast<int32_t>(run->textLength);
      if ((kind & kRunNumbering) != 0 && pass == 1) {
        const TextParagraph* paragraph = RichTextParagraphAt(document, run->paragraph);
        if (paragraph == nullptr) continue;
        bytes = paragraph->numberText;
        length = static_cast<int32_t>(strnlen(paragraph->numberText, sizeof(paragraph->numberText)));
      }
      if (bytes == nullptr || length <= 0) continue;
      CharFormat format = run->format;
      TextRect rect;
      if (pass == 0) {
        format.color = shadowColor;
        rect.left = static_cast<float>(text.x + ((run->x + 128) >> 8) + shadowX);
        rect.top = static_cast<float>(text.y + static_cast<int32_t>(std::lround(run->y)) + shadowY);
      } else {
        rect.left = static_cast<float>(text.x) + static_cast<float>(run->x / 256);
        rect.top = static_cast<float>(text.y) + run->y;
      }
      rect.right = rect.left + static_cast<float>(text.width) + (run->x < 0 ? static_cast<float>(-run->x / 256) : 0.0f);
      rect.bottom = rect.top + static_cast<float>(text.height) + (run->y < 0 ? -run->y : 0.0f);
      DrawTextAnsi(&surface, bytes, length, run->font, &format, &rect, &box);
    }
  }
  if ((state->flags & kTextSelectionShown) != 0) InvertSelection(&surface, document, state, text, clipRect);
  if ((state->flags & (kTextEditing | kTextCaretShown)) == (kTextEditing | kTextCaretShown)) {
    ShowTextCaret(context, document, state, text);
  }
  UnlockPresentation(context);
  return S_SUCCESS;
}

StatusCode TextHide(ElementInstance* instance, PresentationContext*, const PixelRect&) {
  TextState* state = StateOf(instance);
  if (state != nullptr) PurgeLayoutRuns(&state->document);
  return S_SUCCESS;
}

StatusCode TextSettingChanged(ElementInstance* instance, PresentationContext* context, uint32_t setting, uintptr_t) {
  if (setting != kViewLanguage || instance->typeState == nullptr) return S_SUCCESS;
  TextDestruct(instance, context, instance->chunk);
  return TextConstruct(instance, context, instance->chunk, 0);
}

StatusCode TextPropertyChanging(ElementInstance* instance, PresentationContext* context, uint32_t mask0, uint32_t) {
  if ((mask0 & kTextRebuildMask) != 0) TextDestruct(instance, context, instance->chunk);
  return S_SUCCESS;
}

StatusCode TextPropertyChanged(ElementInstance* instance, PresentationContext* context, uint32_t mask0, uint32_t) {
  if ((mask0 & kTextRebuildMask) != 0) return TextConstruct(instance, context, instance->chunk, 0);
  return S_SUCCESS;
}

StatusCode TextQueryPalette(ElementInstance*, PresentationContext*, int32_t*) { return kE_NOTIMPL; }
StatusCode TextGetMethods(ElementInstance*, const char**, const ScriptMethodEntry**) { return kE_NOTIMPL; }
StatusCode TextGetProperties(ElementInstance*, const char** names, const ScriptPropertyEntry** entries) {
  if (names != nullptr) *names = kTextPropertyNames;
  if (entries != nullptr) *entries = kTextProperties;
  return S_SUCCESS;
}

// --- The edit interface (the operations outside editing) ---

// Runs that carry text and its format (not paragraph ends, the end of the text or layout runs).
bool IsFormatRun(const TextRun* run) {
  return (run->format.effects & (kRunParagraphEnd | kRunEndOfText | kRunLayoutInserted | kRunLayoutPassed |
                                 kRunNumbering)) == 0;
}

// The format common to all runs: the first run's format, every further run clearing the mask bits of
// the fields and effects in which it differs.
StatusCode CommonCharFormat(const TextState* state, CharFormat* format) {
  const RichTextDocument* document = &state->document;
  const uint32_t count = RichTextRunCount(document);
  bool any = false;
  for (uint32_t i = 0; i < count; ++i) {
    const TextRun* run = RichTextRunAt(document, i);
    if (!IsFormatRun(run)) continue;
    const CharFormat& f = run->format;
    if (!any) {
      *format = f;
      format->mask = kCharMaskAll;
      any = true;
      continue;
    }
    uint32_t differs = (f.effects ^ format->effects) & kEffectsWritten;
    if (f.height != format->height) differs |= kCharMaskHeight;
    if (f.width != format->width) differs |= kCharMaskWidth;
    if (f.color != format->color) differs |= kCharMaskColor;
    if (f.charset != format->charset) differs |= kCharMaskCharset;
    if (f.extraSpacing != format->extraSpacing) differs |= kCharMaskSpacing;
    if (f.fontNumber != format->fontNumber ||
        strncmp(f.faceName, format->faceName, kRtfFaceNameSize) != 0) {
      differs |= kCharMaskFace;
    }
    format->mask &= ~differs;
  }
  if (!any) {
    *format = DefaultCharFormat(state->document.windowTextColor);
    format->mask = 0;
    return S_SUCCESS;
  }
  if ((format->mask & kCharMaskFace) != 0) {
    const FontTableEntry* entry = nullptr;
    for (uint32_t i = 0; (entry = RichTextFontAt(document, i)) != nullptr; ++i) {
      if (entry->number == format->fontNumber) {
        std::memcpy(format->faceName, entry->faceName, kRtfFaceNameSize);
        format->faceName[kRtfFaceNameSize - 1] = 0;
        break;
      }
    }
  }
  return S_SUCCESS;
}

// Applies the valid fields to every run (the face name stays with the editing).
void ApplyCharFormatToAll(TextState* state, const CharFormat& format) {
  const uint32_t count = RichTextRunCount(&state->document);
  for (uint32_t i = 0; i < count; ++i) {
    TextRun* run = RichTextRunAt(&state->document, i);
    CharFormat& f = run->format;
    const uint32_t effects = format.mask & kEffectsWritten;
    f.effects = (f.effects & ~effects) | (format.effects & effects);
    if ((format.mask & kCharMaskHeight) != 0) f.height = format.height;
    if ((format.mask & kCharMaskWidth) != 0) f.width = format.width;
    if ((format.mask & kCharMaskColor) != 0) f.color = format.color;
    if ((format.mask & kCharMaskCharset) != 0) f.charset = format.charset;
    if ((format.mask & kCharMaskSpacing) != 0) f.extraSpacing = format.extraSpacing;
  }
}

void RedrawElement(PresentationContext* context, const ElementInstance* instance) {
  if (context != nullptr && context->view != nullptr && Hooks().redrawRect != nullptr) {
    Hooks().redrawRect(context, 0, 5, instance->rect);
  }
}

TextState* OwnerState(TextEditInterface* object) {
  return object != nullptr && object->owner != nullptr ? StateOf(object->owner) : nullptr;
}

StatusCode EditRelease(TextEditInterface* object) {
  OwnFreeMem(object);
  return S_SUCCESS;
}
StatusCode EditGetCharFormat(TextEditInterface* object, PresentationContext*, CharFormat* format) {
  TextState* state = OwnerState(object);
  if (state == nullptr || format == nullptr) return kE_INVALIDARG;
  return CommonCharFormat(state, format);
}
StatusCode EditSetCharFormat(TextEditInterface* object, PresentationContext* context, const CharFormat* format) {
  TextState* state = OwnerState(object);
  if (state == nullptr || format == nullptr) return kE_INVALIDARG;
  ApplyCharFormatToAll(state, *format);
  RedrawElement(context, object->owner);
  return S_SUCCESS;
}
StatusCode EditHasSelection(TextEditInterface* object, int32_t* flag) {
  TextState* state = OwnerState(object);
  if (state == nullptr || flag == nullptr) return kE_INVALIDARG;
  *flag = (state->flags & kTextSelectionShown) != 0 ? 1 : 0;
  return S_SUCCESS;
}

const TextEditOperations kEditOperations = {
    {0, 0},
    EditRelease,
    [](TextEditInterface*, PresentationContext*, int32_t, int32_t) -> StatusCode { return kE_NOTIMPL; },
    [](TextEditInterface*, PresentationContext*, int32_t*) -> StatusCode { return kE_NOTIMPL; },
    [](TextEditInterface*, void**) -> StatusCode { return kE_NOTIMPL; },
    [](TextEditInterface*, void**) -> StatusCode { return kE_NOTIMPL; },
    EditGetCharFormat,
    [](TextEditInterface*, TextParagraph*) -> StatusCode { return kE_NOTIMPL; },
    EditSetCharFormat,
    [](TextEditInterface*, const TextParagraph*) -> StatusCode { return kE_NOTIMPL; },
    EditHasSelection,
    [](TextEditInterface*, PresentationContext*, void**) -> StatusCode { return kE_NOTIMPL; },
    [](TextEditInterface*, PresentationContext*, void**) -> StatusCode { return kE_NOTIMPL; },
    [](TextEditInterface*, PresentationContext*, int32_t, int32_t) -> StatusCode { return kE_NOTIMPL; },
    [](TextEditInterface*, PresentationContext*, int32_t*) -> StatusCode { return kE_NOTIMPL; },
    [](TextEditInterface*, PresentationContext*, const char*) -> StatusCode { return kE_NOTIMPL; },
    [](TextEditInterface*, PresentationContext*, const char*) -> StatusCode { return kE_NOTIMPL; },
    [](TextEditInterface*, TextFontCallback, void*) -> StatusCode { return kE_NOTIMPL; },
};

StatusCode TextQueryInterface(ElementInstance* instance, uint32_t number, void** object) {
  if (object == nullptr) return kE_INVALIDARG;
  *object = nullptr;
  if (number != kTextEditInterfaceNumber) return kE_NOINTERFACE;
  auto* edit = static_cast<TextEditInterface*>(OwnAllocMem(sizeof(TextEditInterface)));
  if (edit == nullptr) return kErrorOutOfMemory;
  edit->table = &kEditOperations;
  edit->owner = instance;
  *object = edit;
  return S_SUCCESS;
}

// --- Script properties ---

int32_t GetForeColor(PresentationContext* context, ElementInstance* instance, uintptr_t* value) {
  TextEditInterface edit{&kEditOperations, instance};
  CharFormat format;
  int32_t color = -1;
  if (StateOf(instance) != nullptr && EditGetCharFormat(&edit, context, &format) == S_SUCCESS) {
    if ((format.mask & kEffectAutoColor) != 0 && (format.effects & kEffectAutoColor) != 0) {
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
  TextEditInterface edit{&kEditOperations, instance};
  CharFormat format = DefaultCharFormat(0);
  format.mask = kCharMaskColor | kEffectAutoColor;
  format.effects = 0;  // the colour is no longer automatic
  format.color = static_cast<uint32_t>(value);
  EditSetCharFormat(&edit, context, &format);
  return 0;
}

void HookRegisterEmbeddedFile(PresentationContext* context, const char* name, uint64_t offset, uint32_t) {
  (void)name;
  if (context == nullptr || context->file == nullptr || context->fileName == nullptr) return;
  RegisterPresentationFont(context->fileName, *context->file, offset);
}
StatusCode HookInitFonts() { return InitFonts(nullptr); }

const ScriptSubEntry kFontSub[] = {{kPropStored | kValNumber, 0}, {kPropStored | kValText, 1}};

}  // namespace

const char kTextPropertyNames[] =
    "fgcolor\0shadowcolor\0shadowx\0shadowy\0leftspace\0rightspace\0topspace\0bottomspace\0alignment\0"
    "linespace\0text\0font\0originx\0originy\0";

const ScriptPropertyEntry kTextProperties[] = {
    {kPropComputed | kValNumber, kTagTEXT, 0, 0, GetForeColor, SetForeColor, nullptr, nullptr},
    {kPropStored | kValNumber, kTagTEXT, kTextShadowColor, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropStored | kValX, kTagTEXT, kTextShadowX, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropStored | kValY, kTagTEXT, kTextShadowY, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropStored | kValX, kTagTEXT, kTextLeftSpace, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropStored | kValX, kTagTEXT, kTextRightSpace, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropStored | kValY, kTagTEXT, kTextTopSpace, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropStored | kValY, kTagTEXT, kTextBottomSpace, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropStored | kValNumber, kTagTEXT, kTextAlignment, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropStored | kValY, kTagTEXT, kTextLineSpacing, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropSubRecord | kValText, kTagTEXT, kTextTexts, kDescTexts, nullptr, nullptr, nullptr, nullptr},
    {kPropSubRecord, kTagTEXT, kTextFont, kDescFont, nullptr, nullptr, kFontSub, "size\0name\0"},
    {kPropStored | kValX, kTagTEXT, kTextOriginX, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropStored | kValY, kTagTEXT, kTextOriginY, 0, nullptr, nullptr, nullptr, nullptr},
};

void FillFontHooks(EngineHooks* hooks) {
  if (hooks == nullptr) return;
  hooks->initFonts = HookInitFonts;
  hooks->termFonts = TermFonts;
  hooks->registerEmbeddedFile = HookRegisterEmbeddedFile;
}

const ElementType kTextType = {
    {0, 0, 0},
    TextClassInit,
    TextClassTerm,
    {TextQueryInterface, 0, 0, TextConstruct, TextDestruct, TextPaint, TextHide, TextSettingChanged, nullptr,
     DefaultAfterPresent, DefaultResized, TextPropertyChanging, TextPropertyChanged, TextQueryPalette, TextGetMethods,
     TextGetProperties},
};

const char* TextDefaultText(int index) {
  if (gDefaultTexts == nullptr || index < 0 || index > 1) return "";
  return gDefaultTexts + index * kTextDefaultSize;
}

StatusCode TextInnerRect(const PixelRect& element, const int32_t margins[4], PixelRect* text, int32_t originX,
                         int32_t originY, uint32_t options, int32_t stripWidth) {
  int64_t x = static_cast<int64_t>(element.x) + margins[0] + originX;
  int64_t y = static_cast<int64_t>(element.y) + margins[1] + originY;
  int64_t width = static_cast<int64_t>(element.width) - margins[0] - margins[2] - originX;
  if ((options & kTextScrolls) != 0) width -= stripWidth;
  int64_t height = static_cast<int64_t>(element.height) - margins[1] - margins[3] - originY;
  if (width < 0 || height < 0 || x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX ||
      width > INT32_MAX || height > INT32_MAX) {
    return kE_FAIL;
  }
  *text = PixelRect{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(width),
                    static_cast<int32_t>(height)};
  return S_SUCCESS;
}

StatusCode ForEachStep(int32_t base, int32_t step, int32_t start, int32_t end, TextStepCallback callback, void* user) {
  int64_t position = start;
  int32_t index = 0;
  do {
    callback(static_cast<int32_t>(base + position), index++, user);
    if (step <= 0) break;  // a step of 0 never loops
    position += step;
  } while (position <= end);
  return S_SUCCESS;
}
