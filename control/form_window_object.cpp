/*
 * Turns a window object into one of six form controls while it is being constructed. WobjConstruct
 * reads the kind from the chunk, points the instance at that kind's entry in a shared table of
 * operations and input handlers, and then runs that kind's own construct. The table entries are
 * copies of the control types' operations with only getProperties replaced, so scripts see the
 * property list defined here. An instance whose kind is out of range keeps the do-nothing
 * operations.
 */
#include "control/form_window_object.h"

#include "control/form_edit.h"
#include "control/form_list.h"
#include "qdk/qdk.h"

namespace control {

namespace {

using engine::ElementInstance;
using engine::PresentationContext;

constexpr uint32_t kPropKind = 22;

// Style bits of a window object and the form-control flags they become.
struct StyleBit {
  uint32_t from;
  uint32_t to;
};
constexpr uint32_t kWobjBoxRight = 0x200;  // alone: the box right of the caption
constexpr StyleBit kStyleBits[] = {
    {0x20, kStylePassword},       // password
    {0x800, kStyleReadOnly},      // read-only
    {0x2000, kStyleDigits},       // digits only
    {0x08, kStyleUpper},          // upper case
    {0x10, kStyleLower},          // lower case
    {0x200000, kStyleScrollBar},  // vertical scroll bar
};
constexpr uint32_t kWobjSortedA = 0x100;
constexpr uint32_t kWobjSortedB = 0x02;

}  // namespace

// Bits without a mapping are dropped. For example, 0x820 gives kStylePassword | kStyleReadOnly,
// while 0x220 gives kStyleBoxRight only, because that bit returns before the table is read.
uint32_t TranslateWindowObjectStyle(uint32_t style) {
  if ((style & kWobjBoxRight) != 0) return kStyleBoxRight;
  uint32_t flags = 0;
  for (const StyleBit& bit : kStyleBits) {
    if ((style & bit.from) != 0) flags |= bit.to;
  }
  // Either bit is enough, and having both sets the same single flag.
  if ((style & (kWobjSortedA | kWobjSortedB)) != 0) flags |= kStyleSorted;
  return flags;
}

namespace {

// Names pair with kProperties by position, so a name and its entry must be added, moved or removed
// together. The literal's own closing zero follows the last name's and ends the list with an empty
// name.
const char kPropertyNames[] = "itemcolor\0selectcolor\0selectbackground\0content\0number\0listindex\0state\0text\0";
const engine::ScriptPropertyEntry kProperties[] = {
    {engine::kPropStored | engine::kValNumber, 0, 13, 0, nullptr, nullptr, nullptr, nullptr},
    {engine::kPropStored | engine::kValNumber, 0, 15, 0, nullptr, nullptr, nullptr, nullptr},
    {engine::kPropStored | engine::kValNumber, 0, 14, 0, nullptr, nullptr, nullptr, nullptr},
    {engine::kPropComputed | engine::kValText, 0, 0, 0, FormGetContent, FormSetContent, nullptr, nullptr},
    {engine::kPropComputed | engine::kValNumber, 0, 0, 0, FormGetNumber, FormSetNumber, nullptr, nullptr},
    {engine::kPropComputed | engine::kValNumber, 0, 0, 0, FormGetListIndex, FormSetListIndex, nullptr, nullptr},
    {engine::kPropComputed | engine::kValNumber, 0, 0, 0, FormGetState, FormSetState, nullptr, nullptr},
    {engine::kPropSubRecord | engine::kValText, 0, 16, qdk::kDescTexts, nullptr, nullptr, nullptr, nullptr},
};

// Either output pointer may be null when the caller wants just the other table.
base::StatusCode GetProperties(ElementInstance*, const char** names, const engine::ScriptPropertyEntry** entries) {
  if (names != nullptr) *names = kPropertyNames;
  if (entries != nullptr) *entries = kProperties;
  return base::kSuccess;
}

// The operations a kind takes: its type's, with the window object's script tables.
engine::ElementMethods AsWindowObject(const engine::ElementType& type) {
  engine::ElementMethods methods = type.methods;
  methods.getProperties = GetProperties;
  return methods;
}

// Both arrays are indexed by kind - 1 and must stay in the same order: kind 4 takes index 3, the
// list box, in each.
struct KindTables {
  engine::ElementMethods methods[6];
  const engine::InputInterface* inputs[6];
  KindTables()
      : methods{AsWindowObject(EditElementType()),     AsWindowObject(ButtonElementType()),
                AsWindowObject(ComboBoxElementType()), AsWindowObject(ListBoxElementType()),
                AsWindowObject(RadioElementType()),    AsWindowObject(CheckBoxElementType())},
        inputs{&EditInput(), &ButtonInput(), &ComboBoxInput(), &ListBoxInput(), &RadioInput(), &CheckBoxInput()} {}
};

const KindTables& Kinds() {
  // Built on the first call and kept until the program ends, so the pointers that instances hold
  // into it stay valid.
  static const KindTables tables;
  return tables;
}

base::StatusCode WobjConstruct(ElementInstance* instance, PresentationContext* context, qdk::QdkObject* chunk,
                               uint64_t offset) {
  const uint32_t kind = qdk::QueryTagParamDefault(chunk, kPropKind, 0);
  // A missing property reads as 0 and fails here too, before the instance is changed; this check
  // also keeps the index below within the six entries.
  if (kind < kFormEdit || kind > kFormCheck) return base::kFail;
  const KindTables& kinds = Kinds();
  instance->methods = &kinds.methods[kind - 1];
  instance->input = kinds.inputs[kind - 1];
  // This already calls the chosen kind's construct, since methods was replaced above; calling it
  // before the switch would enter this function again.
  return instance->methods->construct(instance, context, chunk, offset);
}

base::StatusCode Nothing(ElementInstance*, PresentationContext*, qdk::QdkObject*) { return base::kSuccess; }
base::StatusCode NothingPaint(ElementInstance*, PresentationContext*, qdk::QdkObject*, engine::ViewSurface*,
                              const engine::PixelRect&) {
  return base::kSuccess;
}
base::StatusCode NothingChanged(ElementInstance*, PresentationContext*, uint32_t, uint32_t) { return base::kSuccess; }

// A window object whose kind is unknown keeps these do-nothing operations.
const engine::ElementType kWobjType = {
    {0, 0, 0},
    nullptr,
    nullptr,
    MakeFormMethods(WobjConstruct, Nothing, NothingPaint, nullptr, NothingChanged, GetProperties)};

}  // namespace

const engine::ElementType& WindowObjectElementType() { return kWobjType; }

}  // namespace control
