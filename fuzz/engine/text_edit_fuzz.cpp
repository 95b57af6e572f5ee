// Fuzz target: editing a text element. The input is a text (RTF or plain) up to the first zero byte,
// then a script of edit operations, one byte each (keys, typed characters, clicks, selections, formats,
// inserted RTF, and a failing allocation in the middle of an operation). After every operation the
// document must hold together: the runs follow each other through the text block without gaps, the
// caret and the selection lie inside the text. Runs without fonts (none are installed here) measure 0.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/memblock.h"
#include "engine/presentation.h"
#include "engine/text_edit.h"
#include "engine/text_element.h"
#include "engine/view.h"
#include "qdk/qdk.h"
#include "render/raster.h"

using namespace base;
using namespace qdk;
using namespace render;
using namespace engine;

namespace {

// Each input becomes a one-text TEXT chunk that is painted once over a small pixel buffer, after
// which byte pairs are replayed against the element's edit interface. The entry function owns
// chunk, instance and pixels; Operate turns one pair into a call on the edit table or on
// kTextInput, and Check then walks the shared TextState. Construct, paint, queryInterface and
// beginEdit have to succeed in that order before the first operation; endEdit, release and
// destruct wind the session down.
constexpr int32_t kViewWidth = 64, kViewHeight = 32;
constexpr size_t kMaxText = 4096;
constexpr size_t kMaxOperations = 256;

// Evaluated once during static initialisation. The class is only initialised when the raster
// tables exist, and if either step fails the target returns from each input without doing
// anything.
const bool kReady = CreateRasterTables() == kSuccess && kTextType.classInit() == kSuccess;

// A trap ends the process, so the fuzzer keeps the input that broke a rule. The running sum serves
// both as the expected offset of the next run and as the final text length: runs of 3, 0 and 5
// need offsets 0, 3 and 3, and a text block of size 8.
void Check(const TextState* state) {
  const RichTextDocument* doc = &state->document;
  uint64_t offset = 0;
  for (uint32_t i = 0; i < RichTextRunCount(doc); ++i) {
    const TextRun* run = RichTextRunAt(doc, i);
    if (run->textOffset != offset) __builtin_trap();
    offset += run->textLength;
  }
  const int32_t size = OwnMemSize(doc->text);
  if (doc->text != nullptr && offset != static_cast<uint64_t>(size)) __builtin_trap();
  // An offset equal to the sum is allowed, since the caret and the selection ends may stand behind
  // the last character.
  if (state->caret.offset > offset || state->selectionStart.offset > offset || state->selectionEnd.offset > offset) {
    __builtin_trap();
  }
  // The caret holds its run as a byte offset into the run array, so the division gives the index.
  // With three runs, 2 * sizeof(TextRun) passes and 3 * sizeof(TextRun) traps; a document without
  // runs is exempt.
  if (state->caret.run / sizeof(TextRun) >= RichTextRunCount(doc) && RichTextRunCount(doc) > 0) __builtin_trap();
}

// Taking op modulo 16 gives each byte value an operation, so no script is rejected. Status codes
// are ignored on purpose: an operation may fail, but the state it leaves must still pass Check.
void Operate(const TextEditInterface* edit, PresentationContext* context, ElementInstance* instance, uint8_t op,
             uint8_t argument) {
  static const uintptr_t kKeys[] = {kKeyLeft, kKeyRight,  kKeyUp,     kKeyDown, kKeyHome,   kKeyEnd,
                                    kKeyBack, kKeyDelete, kKeyReturn, kKeyTab,  kKeyPageUp, kKeyPageDown};
  TextEditInterface* e = const_cast<TextEditInterface*>(edit);
  switch (op % 16) {
    case 0: kTextInput.character(context, instance, 'a' + argument % 26, 0); break;
    case 1: kTextInput.keyDown(context, instance, kKeys[argument % 12], 0); break;
    // Press and release are separate operations, so a script can put other keys or clicks between
    // them, or leave out either one.
    case 2: kTextInput.keyDown(context, instance, kKeyShift, 0); break;
    case 3: kTextInput.keyUp(context, instance, kKeyShift, 0); break;
    case 4: e->table->setSelection(e, context, argument & 1 ? 0 : -1, -1); break;
    case 5: {
      CharFormat format{};
      // Bold is named in the mask each time, the height just for odd arguments. Argument 1 gives
      // bold off and height 1, argument 2 bold on without a height, argument 3 bold on and height
      // 3.
      format.mask = kEffectBold | (argument & 1 ? kCharMaskHeight : 0);
      format.effects = argument & 2 ? kEffectBold : 0;
      format.height = argument;
      e->table->setCharFormat(e, context, &format);
      break;
    }
    case 6: {
      TextParagraph paragraph{};
      paragraph.mask = kParaAlignment;
      paragraph.alignment = argument % 4;
      e->table->setParaFormat(e, &paragraph);
      break;
    }
    case 7: e->table->insertTextRtf(e, context, argument & 1 ? "{\\rtf1 \\b x\\par y\\tab z}" : "{\\rtf1 }"); break;
    case 8: e->table->insertTextPlain(e, context, argument & 1 ? "p\r\nq\tr" : "s"); break;
    case 9: {
      int32_t deleted = 0;
      e->table->deleteSelectedText(e, context, &deleted);
      break;
    }
    case 10:
      // Both coordinates stay inside the view: x runs from 0 to 63 and y from 0 to 31. Argument
      // 200 clicks at 8, 25.
      kTextInput.leftDown(context, instance, argument % kViewWidth, argument / 8);
      kTextInput.leftUp(context, instance, argument % kViewWidth, argument / 8);
      break;
    case 11: kTextInput.mouseMove(context, instance, argument % kViewWidth, argument / 8, 0); break;
    case 12: {
      // Starts as null so that a getter which fails without storing a block leaves no stray
      // pointer for the free below.
      void* block = nullptr;
      if (argument & 1) {
        e->table->getSelectionRtf(e, context, &block);
      } else {
        e->table->getTextRtf(e, &block);
      }
      OwnFreeMem(block);
      break;
    }
    case 13: {
      CharFormat format{};
      e->table->getCharFormat(e, context, &format);
      TextParagraph paragraph{};
      e->table->getParaFormat(e, &paragraph);
      break;
    }
    case 14:  // an allocation fails in the middle of an edit
      // The argument moves the failure point through 0 to 7, to reach different stages of one
      // typed character. The setting goes back to -1 right after it, or the failure could strike a
      // later operation.
      SetOwnMemFailAfter(argument % 8);
      kTextInput.character(context, instance, 'f', 0);
      SetOwnMemFailAfter(-1);
      break;
    default: e->table->insertTextRtf(e, context, "not rtf"); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!kReady) return 0;
  // The bytes 'a', 'b', 0, 5, 9 give a text of length 2 and one operation (5, 9). Without a zero
  // byte the whole input is text and the script is empty.
  const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t textLength = zero != nullptr ? static_cast<size_t>(zero - data) : size;
  if (textLength > kMaxText) return 0;
  // The copy supplies the terminating zero that MakeQdkText gets through c_str(); the fuzzer's
  // buffer need not have one.
  const std::string text(reinterpret_cast<const char*>(data), textLength);
  const uint8_t* ops = zero != nullptr ? zero + 1 : data + size;
  const size_t opCount = static_cast<size_t>(data + size - ops);
  // Twice the limit, because an operation takes two bytes. Longer scripts are dropped, not cut.
  if (opCount > 2 * kMaxOperations) return 0;

  std::vector<uint32_t> pixels(static_cast<size_t>(kViewWidth) * kViewHeight, 0xFFFFFF);
  ViewSurface view;
  view.bits = reinterpret_cast<uint8_t*>(pixels.data());
  view.rect = PixelRect{0, 0, kViewWidth, kViewHeight};
  view.pitch = kViewWidth * 4;
  view.bitsPerPixel = 32;
  view.bytesPerPixel = 4;
  view.info.imageSize = static_cast<uint32_t>(pixels.size() * 4);
  PresentationContext context;
  context.view = &view;
  context.source = kSourceHosted;
  void* chunk = nullptr;
  void* texts = CreateEmptyDesc();
  void* value = MakeQdkText(text.c_str());
  // The order matters: texts is passed by address to InsertDescParam, which may change the
  // pointer, and is wrapped for the chunk only afterwards.
  bool ok = CreateQdkObject(kTagTEXT, &chunk) == kSuccess && texts != nullptr && value != nullptr &&
            InsertDescParam(&texts, 0, QdkValue(static_cast<const void*>(value)), kDescTexts) == kSuccess &&
            InsertTagParam(&chunk, kTextTexts, QdkValue(static_cast<const void*>(texts))) == kSuccess;
  OwnFreeMem(texts);
  OwnFreeMem(value);
  ElementInstance instance;
  instance.tag = kTagTEXT;
  instance.chunk = static_cast<QdkObject*>(chunk);
  instance.rect = PixelRect{0, 0, kViewWidth, kViewHeight};
  void* object = nullptr;
  if (ok && kTextType.methods.construct(&instance, &context, instance.chunk, 0) == kSuccess &&
      kTextType.methods.paint(&instance, &context, instance.chunk, &view, view.rect) == kSuccess &&
      kTextType.methods.queryInterface(&instance, kTextEditInterfaceNumber, &object) == kSuccess) {
    auto* edit = static_cast<TextEditInterface*>(object);
    if (edit->table->beginEdit(edit, &context, 0, 0) == kSuccess) {
      // Fetched once after beginEdit and kept for the loop, which relies on typeState staying the
      // same block throughout the edits.
      const auto* state = static_cast<const TextState*>(instance.typeState);
      // A lone last byte is ignored: five script bytes make two operations.
      for (size_t i = 0; i + 1 < opCount; i += 2) {
        Operate(edit, &context, &instance, ops[i], ops[i + 1]);
        Check(state);
      }
      int32_t modified = 0;
      edit->table->endEdit(edit, &context, &modified);
      kTextType.methods.paint(&instance, &context, instance.chunk, &view, view.rect);
    }
    edit->table->release(edit);
  }
  // Tests the state itself and not the earlier results, so a state is also torn down when painting
  // or queryInterface failed after construct. The block is freed here, after destruct has used it.
  if (instance.typeState != nullptr) {
    kTextType.methods.destruct(&instance, &context, instance.chunk);
    OwnFreeMem(instance.typeState);
  }
  OwnFreeMem(chunk);
  return 0;
}
