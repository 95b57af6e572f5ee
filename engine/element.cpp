/*
 * Creates, measures, draws, changes and destroys the element records of a presentation, and
 * supplies the UNIV type whose methods, script names and properties serve as defaults. Records lie
 * side by side in growable memory blocks and reach their type's behaviour through method tables
 * looked up by tag at creation. A record is built by its construct slot, then shown or hidden, and
 * at last destroyed. Scripts and type slots may change the arrays on the way, so a record is found
 * again by its sequence number after such a call instead of trusting the old pointer.
 */
#include "engine/element.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/memblock.h"
#include "engine/animation.h"
#include "engine/build.h"
#include "engine/element_tree.h"
#include "engine/engine.h"
#include "engine/presentation.h"
#include "engine/script_host.h"
#include "engine/view.h"
#include "engine/view_draw.h"

namespace engine {

namespace {

// Array positions are byte offsets in steps of this size, and the number of records is the block's
// size divided by it.
constexpr uint32_t kRecordSize = sizeof(ElementInstance);
// The low byte of a timer identifier holds the timer's kind, so the counter moves in steps that
// leave that byte alone.
constexpr uint32_t kTimerCounterStep = 0x100;
constexpr int32_t kRepaintDefaultSpeed = 5;
constexpr int32_t kRepaintMaxSpeed = 25;
constexpr uint32_t kMinPolygonBytes = 24;  // three points of two 32-bit fractions

// The last sequence number handed out. 0 stands for a record without a number, which is then found
// by its chunk instead.
uint32_t g_sequenceCounter = 0;
uint32_t g_timerCounter = kTimerCounterStart;

// --- UNIV defaults ---
base::StatusCode UnivConstruct(ElementInstance*, PresentationContext*, qdk::QdkObject*, uint64_t) {
  return base::kSuccess;
}
base::StatusCode UnivDestruct(ElementInstance*, PresentationContext*, qdk::QdkObject*) { return base::kSuccess; }
base::StatusCode UnivPaint(ElementInstance*, PresentationContext*, qdk::QdkObject*, ViewSurface*, const PixelRect&) {
  return base::kSuccess;
}
base::StatusCode UnivHide(ElementInstance*, PresentationContext*, const PixelRect&) { return base::kSuccess; }
base::StatusCode UnivPropertyChange(ElementInstance*, PresentationContext*, uint32_t, uint32_t) {
  return base::kSuccess;
}
// Answers kNotImpl where the other defaults report success, so a caller can tell that no palette
// was given.
base::StatusCode UnivQueryPalette(ElementInstance*, PresentationContext*, int32_t*) { return base::kNotImpl; }
base::StatusCode UnivGetMethods(ElementInstance*, const char** names, const ScriptMethodEntry** entries) {
  if (names != nullptr) *names = kUnivMethodNames;
  if (entries != nullptr) *entries = kUnivMethods;
  return base::kSuccess;
}
base::StatusCode UnivGetProperties(ElementInstance*, const char** names, const ScriptPropertyEntry** entries) {
  if (names != nullptr) *names = kUnivPropertyNames;
  if (entries != nullptr) *entries = kUnivProperties;
  return base::kSuccess;
}

// Also the last resort of FillInterfaces, which points a record here when the tables give it no
// methods.
const ElementType kUnivType = {
    {0, 0, 0},
    nullptr,
    nullptr,
    {nullptr, 0, 0, UnivConstruct, UnivDestruct, UnivPaint, UnivHide, DefaultSettingChanged, nullptr,
     DefaultAfterPresent, DefaultResized, UnivPropertyChange, UnivPropertyChange, UnivQueryPalette, UnivGetMethods,
     UnivGetProperties},
};

// A zero tag ends each table. UNIV stands first because FindClassTable falls back to the first
// entry for a tag it does not know.
const ClassTableEntry kOwnTypes[] = {{qdk::kTagUNIV, &kUnivType}, {0, nullptr}};
const ClassTableEntry kOwnMethods[] = {{qdk::kTagUNIV, &kUnivType.methods}, {0, nullptr}};
// The terminator is the first entry here and its pointer is null, so both kinds of lookup give
// null for every tag.
const ClassTableEntry kEmptyTable[] = {{0, nullptr}};
const ElementTables kOwnTables = {kOwnTypes, kOwnMethods, kEmptyTable, kEmptyTable, kEmptyTable};
// Not null at any time: SetElementTables puts the own tables back when it is given null.
const ElementTables* g_tables = &kOwnTables;

ElementInstance* Records(void* array) { return static_cast<ElementInstance*>(array); }

// Index of an instance inside an array, -1 when it is not one of its records.
int32_t IndexOf(void* array, const ElementInstance* instance) {
  // Compares addresses as plain integers, since the pointer may belong to another array. One that
  // lies below the block, between two records or past the last record gives -1; an offset of 2 *
  // kRecordSize gives 2 if the array holds at least three records.
  if (array == nullptr || instance == nullptr) return -1;
  auto base = reinterpret_cast<uintptr_t>(array);
  auto at = reinterpret_cast<uintptr_t>(instance);
  if (at < base) return -1;
  uintptr_t offset = at - base;
  if (offset % kRecordSize != 0) return -1;
  int32_t index = static_cast<int32_t>(offset / kRecordSize);
  return index < ElementCount(array) ? index : -1;
}

bool PresentationHasView(const PresentationContext* context) { return context != nullptr && context->view != nullptr; }

// Without a view the rectangle is empty and the result false; callers that ignore the result then
// work with a zero size.
bool ViewRect(PresentationContext* context, PixelRect* rect) {
  *rect = PresentationHasView(context) ? context->view->rect : PixelRect{};
  return PresentationHasView(context);
}

// Event scripts run only while the presentation has a view; without one, construct and destruct
// pass without their scripts.
void RunScript(PresentationContext* context, ElementInstance* instance, int32_t event) {
  if (PresentationHasView(context)) RunEventScript(context, context->window, instance, event);
}

// Looks in two levels: the chunk must carry the scripts property, and that property must hold an
// entry for this event.
bool HasScriptFor(const qdk::QdkObject* chunk, uint32_t event) {
  const uint8_t* scripts = qdk::QueryTagParamExists(chunk, qdk::kPropScripts);
  return scripts != nullptr && qdk::QueryDescParamExists(scripts, event, qdk::kDescEvents) != nullptr;
}

// The fallback serves both a missing property (null `desc`) and a property that lacks this entry.
uint32_t DescDword(const uint8_t* desc, uint32_t id, uint32_t descType, uint32_t fallback) {
  const uint8_t* at = desc == nullptr ? nullptr : qdk::QueryDescParamExists(desc, id, descType);
  return at != nullptr ? base::LoadLe32(at) : fallback;
}

// For these two sources DestroyElementInstance leaves the chunk's memory alone.
bool IsHostOwned(const PresentationContext* context) {
  return context != nullptr && (context->source == kSourceHosted || context->source == kSourceOffscreen);
}

// A range test, so it depends on the numeric order of the source constants. A null context gives
// false, which is why HideElement tests the context separately.
bool NoTooltips(const PresentationContext* context) {
  return context != nullptr && context->source >= kSourceHosted && context->source <= kSourceOffscreen;
}

PixelRect Intersect(const PixelRect& a, const PixelRect& b) {
  // The edges are computed in 64 bits so that x + width cannot overflow. The right and bottom
  // edges are exclusive: {0, 0, 10, 10} and {6, 4, 10, 10} meet in {6, 4, 4, 6}.
  int64_t x0 = std::max<int64_t>(a.x, b.x);
  int64_t y0 = std::max<int64_t>(a.y, b.y);
  int64_t x1 = std::min<int64_t>(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
  int64_t y1 = std::min<int64_t>(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
  // Rectangles that only touch, or lie apart, give a zero size and not a negative one.
  if (x1 <= x0 || y1 <= y0) return PixelRect{static_cast<int32_t>(x0), static_cast<int32_t>(y0), 0, 0};
  return PixelRect{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
                   static_cast<int32_t>(y1 - y0)};
}

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

// --- Tables ---

const ElementTables& GetElementTables() { return *g_tables; }
// Records that exist already keep the method pointers they took at creation; a new table affects
// only those created later.
void SetElementTables(const ElementTables* tables) { g_tables = tables != nullptr ? tables : &kOwnTables; }
const ElementType& UnivElementType() { return kUnivType; }

// The forgiving lookup: an unknown tag gets the first entry's pointer, so the order of a table
// matters. FindClassInterface is the strict one.
const void* FindClassTable(uint32_t tag, const ClassTableEntry* table) {
  if (table == nullptr) return nullptr;
  for (const ClassTableEntry* e = table; e->tag != 0; ++e) {
    if (e->tag == tag) return e->pointer;
  }
  return table[0].pointer;
}

// An unknown tag leaves the pointer null and still reports success, so callers must test the
// pointer and not the status. Optional interfaces are looked up this way, since a default taken
// from another type would be wrong for them.
base::StatusCode FindClassInterface(uint32_t tag, const ClassTableEntry* table, const void** pointer) {
  if (pointer == nullptr) return base::kInvalidArg;
  *pointer = nullptr;
  if (table == nullptr) return base::kSuccess;
  for (const ClassTableEntry* e = table; e->tag != 0; ++e) {
    if (e->tag == tag) {
      *pointer = e->pointer;
      break;
    }
  }
  return base::kSuccess;
}

// Gives the address of the slot inside the record, not the function stored in it. `byteOffset`
// must fall on a pointer-sized member, because the slot is read as one integer of that size.
const void* FindClassSlot(uint32_t tag, uint32_t byteOffset, const ClassTableEntry* table) {
  const void* record = nullptr;
  FindClassInterface(tag, table, &record);
  if (record == nullptr) return nullptr;
  const auto* slot = reinterpret_cast<const uintptr_t*>(static_cast<const uint8_t*>(record) + byteOffset);
  return *slot != 0 ? slot : nullptr;
}

// The callback gets the entry's index in the table, not a running number: with three entries whose
// second slot is empty it sees 0 and 2, and the result is 2. A callback that returns 0 ends the
// walk and is itself still counted.
int32_t ForEachClassSlot(const ClassTableEntry* table, uint32_t byteOffset, ClassSlotCallback callback, void* user) {
  if (table == nullptr || callback == nullptr) return 0;
  int32_t count = 0;
  for (int32_t i = 0; table[i].tag != 0; ++i) {
    const auto* slot = reinterpret_cast<const uintptr_t*>(static_cast<const uint8_t*>(table[i].pointer) + byteOffset);
    if (*slot == 0) continue;
    ++count;
    if (callback(slot, i, user) == 0) break;
  }
  return count;
}

// --- Instances ---

int32_t ElementCount(const void* array) {
  // The number of records is not stored anywhere; it follows from the block's size, so a block
  // must hold nothing but whole records.
  int32_t size = base::OwnMemSize(array);
  return size <= 0 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(size) / kRecordSize);
}

// The pointer holds only until the array grows or shrinks, as records are moved then.
ElementInstance* ElementAt(void* array, int32_t index) {
  if (index < 0 || index >= ElementCount(array)) return nullptr;
  return Records(array) + index;
}

ElementInstance* FindElementBySequence(void* array, uint32_t sequence) {
  // Several records may carry 0, so it must not match the first of them.
  if (sequence == 0) return nullptr;
  for (int32_t i = 0, n = ElementCount(array); i < n; ++i) {
    if (Records(array)[i].sequence == sequence) return Records(array) + i;
  }
  return nullptr;
}

// Compares the chunk's address, not its content, so a chunk that has been moved is found only once
// the record holds its new address.
ElementInstance* FindElementByChunk(void* array, const qdk::QdkObject* chunk) {
  if (chunk == nullptr) return nullptr;
  for (int32_t i = 0, n = ElementCount(array); i < n; ++i) {
    if (Records(array)[i].chunk == chunk) return Records(array) + i;
  }
  return nullptr;
}

// The search through the context comes first; the presentation's own array is tried only when that
// finds nothing.
ElementInstance* LocateElementByChunk(PresentationContext* context, const void* chunk) {
  if (context == nullptr) return nullptr;
  ElementInstance* found = FindElementByChunk(context, chunk);
  return found != nullptr ? found : FindElementByChunk(context->presentationElementArray, chunk);
}

ElementInstance* LocateElementBySequence(PresentationContext* context, uint32_t sequence) {
  if (context == nullptr) return nullptr;
  ElementInstance* found = FindElementBySequence(context, sequence);
  return found != nullptr ? found : FindElementBySequence(context->presentationElementArray, sequence);
}

// Marks the start of work during which the record may move or go away; ResumeElementLoad turns the
// result back into a pointer. Each start stamps the record with a new ticket, which makes any
// earlier load of the same element stale.
ElementLoad BeginElementLoad(PresentationContext* context, ElementInstance* instance) {
  static uint32_t tickets = 0;
  // 0 is skipped when the counter wraps, so that no load ever carries it.
  if (++tickets == 0) tickets = 1;
  instance->loadTicket = tickets;
  ElementLoad load;
  load.sequence = instance->sequence;
  load.ticket = tickets;
  // Notes whether the element can be reached by its number at all. One that cannot be found now
  // would not be found later either, and its absence must not be taken for destruction.
  load.walked = load.sequence != 0 && LocateElementBySequence(context, load.sequence) == instance;
  return load;
}

// Null means that the load must be dropped: the element is gone, or a newer load has begun. If one
// load took ticket 7 and a second on the same element took 8, resuming the first finds 8 and gives
// null. An element that was not reachable at the start keeps its old pointer, so its record must
// not move meanwhile.
ElementInstance* ResumeElementLoad(PresentationContext* context, ElementInstance* instance, const ElementLoad& load) {
  if (!load.walked) return instance;
  ElementInstance* found = LocateElementBySequence(context, load.sequence);
  return found != nullptr && found->loadTicket == load.ticket ? found : nullptr;
}

namespace {

// Afterwards `methods` and `baseMethods` are set in every case, so callers use them without a
// test, whereas `input` and `window` stay null for types that have no such interface.
void FillInterfaces(ElementInstance* record, uint32_t tag) {
  const ElementTables& tables = GetElementTables();
  record->tag = tag;
  record->methods = static_cast<const ElementMethods*>(FindClassTable(tag, tables.elementMethodsTable));
  record->baseMethods = static_cast<const ElementMethods*>(FindClassTable(qdk::kTagUNIV, tables.elementMethodsTable));
  if (record->methods == nullptr) record->methods = &kUnivType.methods;
  if (record->baseMethods == nullptr) record->baseMethods = &kUnivType.methods;
  const void* input = nullptr;
  const void* window = nullptr;
  FindClassInterface(tag, tables.inputInterfaceTable, &input);
  FindClassInterface(tag, tables.windowInterfaceTable, &window);
  record->input = static_cast<const InputInterface*>(input);
  record->window = static_cast<const WindowInterface*>(window);
}

uint32_t NextSequence() {
  // The wrap from 0xFFFFFFFF goes to 1, because 0 means that there is no number.
  if (++g_sequenceCounter == 0) g_sequenceCounter = 1;
  return g_sequenceCounter;
}

}  // namespace

base::StatusCode CreateElementInstance(PresentationContext* context, qdk::QdkObject* chunk, void** array,
                                       uint64_t objectsOffset, ElementInstance** instance, bool* adopted) {
  // Success is returned even when nothing was made, so a caller has to look at `instance` and
  // `adopted`. Once `adopted` is true the array's record holds the chunk, and destroying the
  // record deals with its memory; while it is false the chunk remains the caller's.
  if (instance != nullptr) *instance = nullptr;
  if (adopted != nullptr) *adopted = false;
  if (chunk == nullptr || array == nullptr || *array == nullptr) return base::kSuccess;
  // A chunk gets at most one record per array; a second attempt leaves `instance` null and
  // `adopted` false.
  if (FindElementByChunk(*array, chunk) != nullptr) return base::kSuccess;
  ElementInstance record;
  // A link or a script for the left button makes the element clickable, which the flag records
  // once here instead of searching the chunk again later.
  if (qdk::QueryTagParamExists(chunk, qdk::kPropLink) != nullptr || HasScriptFor(chunk, kEventLeftDown) ||
      HasScriptFor(chunk, kEventLeftUp)) {
    record.flags |= kElemHandCursor;
  }
  if (qdk::QueryTagParamExists(chunk, qdk::kPropKeyframes) != nullptr) record.flags |= kElemKeyframes;
  record.chunk = chunk;
  record.sequence = NextSequence();
  FillInterfaces(&record, qdk::QdkTagOf(chunk));
  // Position -1 appends. The record is copied into a block that may move as it grows, so the local
  // `record` and older pointers into the array must not be used as the element from here on.
  if (base::IDMIndirect(array, -1, &record, kRecordSize) != base::kSuccess) return base::kSuccess;
  if (adopted != nullptr) *adopted = true;
  uint32_t sequence = record.sequence;
  // The presentation element is known by its sequence number from here on, so that walks (and the
  // scripts of its onConstruct) reach it before AttachPresentation returns.
  if (context != nullptr && array == &context->presentationElementArray)
    context->presentationElementSequence = sequence;
  ElementInstance* created = FindElementBySequence(*array, sequence);
  // The keys are aligned once the record owns the chunk: aligning may move it.
  if ((created->flags & kElemKeyframes) != 0) created->keyframeStart = PrepareKeyframes(context, &created->chunk);
  // Only a page gets the offset of its objects; for other types the caller's value is replaced by
  // 0.
  uint64_t offset = record.tag == qdk::kTagSIDE ? objectsOffset : 0;
  base::StatusCode built = created->methods->construct(created, context, created->chunk, offset);
  // The construct slot may add records or remove this one, so the pointer is taken anew before its
  // flags are touched.
  created = FindElementBySequence(*array, sequence);
  if (created != nullptr && built == base::kSuccess) {
    // Set before the onConstruct script runs, so that the script already finds a finished element.
    // If construct fails, the record stays in the array without this flag, and ShowElement and the
    // hide slot pass it by.
    created->flags |= kElemConstructed;
    RunScript(context, created, kEventConstruct);
    created = FindElementBySequence(*array, sequence);
  }
  // Null when the construct slot or the script has removed the element again.
  if (instance != nullptr) *instance = created;
  return base::kSuccess;
}

ElementInstance* CreateElementInstanceIn(PresentationContext* context, qdk::QdkObject* chunk, void** array,
                                         int32_t index) {
  // The plain variant for inserting at a chosen place: it assigns no sequence number, sets no
  // cursor or keyframe flags, runs no script and does not look for duplicates. The new record is
  // therefore found again by its chunk.
  if (chunk == nullptr || array == nullptr || *array == nullptr) return nullptr;
  int32_t count = ElementCount(*array);
  // -1 appends, and 0 to `count` inserts before the record now at that index; `count` itself is
  // the end.
  if (index < -1 || index > count) return nullptr;
  ElementInstance record;
  record.chunk = chunk;
  FillInterfaces(&record, qdk::QdkTagOf(chunk));
  int32_t position = index < 0 ? -1 : index * static_cast<int32_t>(kRecordSize);
  if (base::IDMIndirect(array, position, &record, kRecordSize) != base::kSuccess) return nullptr;
  // `count` was taken before the insertion, so it is the index of an appended record.
  ElementInstance* created = ElementAt(*array, index < 0 ? count : index);
  base::StatusCode built = created->methods->construct(created, context, chunk, 0);
  created = FindElementByChunk(*array, chunk);
  if (created != nullptr && built == base::kSuccess) created->flags |= kElemConstructed;
  return created;
}

base::StatusCode DestroyElementInstance(PresentationContext* context, ElementInstance* instance, void** array) {
  // The instance must be a record of exactly this array, since its index decides which bytes are
  // cut out at the end.
  if (array == nullptr || *array == nullptr || IndexOf(*array, instance) < 0) return base::kFail;
  // A destruct script or slot that tries to destroy the same element again ends here, so the
  // teardown below runs once.
  if ((instance->flags & kElemDestroying) != 0) return base::kFail;
  instance->flags |= kElemDestroying;
  uint32_t sequence = instance->sequence;
  const qdk::QdkObject* chunk = instance->chunk;
  // Used after each call that can run foreign code. Records without a number fall back to the
  // chunk's address, which is compared but not read through.
  auto refind = [&]() {
    return sequence != 0 ? FindElementBySequence(*array, sequence) : FindElementByChunk(*array, chunk);
  };
  // The script runs first, while the timers, the type state and the chunk are all still there for
  // it.
  RunScript(context, instance, kEventDestruct);
  instance = refind();
  // Gone in the meantime: whoever removed the record has finished the work, so this counts as
  // success.
  if (instance == nullptr) return base::kSuccess;
  // The timers stop before the type's teardown, because their identifiers are kept in the record
  // and would be lost with it.
  if (instance->scriptTimerId != 0) StopElementTimer(context, &instance->scriptTimerId);
  instance->flags &= ~(kElemTimerRunning | kElemTimerRepeats);
  if (instance->pausedTimerId != 0) StopElementTimer(context, &instance->pausedTimerId);
  instance->pausedScript = nullptr;
  instance->flags &= ~kElemScriptPaused;
  // The slot still needs the type state and the chunk, so both are freed only after it returns.
  instance->methods->destruct(instance, context, instance->chunk);
  instance = refind();
  if (instance == nullptr) return base::kSuccess;
  // Destroyed while holding the mouse (the page changed with the button held): the capture ends with
  // it, or every later click would wait for an element that is gone.
  if ((instance->flags & kElemCaptured) != 0) {
    ReleaseMouse(context, instance);
    if (context != nullptr) Platform().releaseMouse(context->window);
  }
  // This frees only the block itself; whatever it refers to must have been released by the
  // destruct slot.
  base::OwnFreeMem(instance->typeState);
  instance->typeState = nullptr;
  if (!IsHostOwned(context)) base::OwnFreeMem(instance->chunk);
  // The index is worked out only now because earlier records may have gone since the first check.
  // Removing the record moves the later ones down, so pointers to them are no longer valid after
  // this call.
  int32_t index = IndexOf(*array, instance);
  base::DDMIndirect(array, index * static_cast<int32_t>(kRecordSize), kRecordSize, nullptr);
  return base::kSuccess;
}

int32_t FractionToPixels(int32_t size, uint32_t fraction) {
  // The fraction is signed with 16 bits after the point, and adding 0x8000 rounds to the nearest
  // pixel. Size 640 with 0x8000 (one half) gives 320; size 5 gives 2.5, rounded to 3; size 5 with
  // minus one half gives -2.
  int64_t product = static_cast<int64_t>(size) * static_cast<int32_t>(fraction) + 0x8000;
  return Clamp32(product >> 16);
}

base::StatusCode ComputeElementGeometry(PresentationContext* context, ElementInstance* instance, int32_t viewWidth,
                                        int32_t viewHeight) {
  // Writes `shape` and `rect` into the record, from which painting, borders and tooltips then
  // work. The outline property goes before left, top, width and height; within it a centre
  // (entries 0 and 1) goes before a point list (entry 4).
  if (instance == nullptr) return base::kInvalidArg;
  const qdk::QdkObject* chunk = instance->chunk;
  // Reset first, so that each early return below leaves an element that is not drawn instead of
  // one with its old shape.
  instance->shape = render::kShapeNone;
  instance->rect = PixelRect{};
  if (instance->tag == qdk::kTagAPPL || instance->tag == qdk::kTagSIDE) {
    PixelRect view;
    // APPL and SIDE fill the view. The sizes passed in count for them only when there is no view.
    if (!ViewRect(context, &view)) view = PixelRect{0, 0, viewWidth, viewHeight};
    instance->rect = view;
    instance->shape = render::kShapeRect;
    return base::kSuccess;
  }
  const uint8_t* outline = qdk::QueryTagParamExists(chunk, qdk::kPropOutline);
  if (outline != nullptr) {
    // Both centre coordinates must be present for an ellipse; a missing radius counts as 0.
    if (qdk::QueryDescParamExists(outline, 0, qdk::kDescOutline) != nullptr &&
        qdk::QueryDescParamExists(outline, 1, qdk::kDescOutline) != nullptr) {
      int64_t cx = FractionToPixels(viewWidth, DescDword(outline, 0, qdk::kDescOutline, 0));
      int64_t cy = FractionToPixels(viewHeight, DescDword(outline, 1, qdk::kDescOutline, 0));
      int64_t ra = FractionToPixels(viewWidth, DescDword(outline, 2, qdk::kDescOutline, 0));
      int64_t rb = FractionToPixels(viewHeight, DescDword(outline, 3, qdk::kDescOutline, 0));
      if (ra == 0) return base::kSuccess;
      // In a view of 800 by 600, a centre of one half each and radii of one quarter each give cx
      // 400, cy 300, ra 200 and rb 150, hence {200, 150, 400, 300}.
      instance->rect = PixelRect{Clamp32(cx - ra), Clamp32(cy - rb), Clamp32(2 * ra), Clamp32(2 * rb)};
      instance->shape = render::kShapeEllipse;
      return base::kSuccess;
    }
    const uint8_t* points = qdk::QueryDescParamExists(outline, 4, qdk::kDescOutline);
    // The entry starts with its length in bytes, followed by the points. Fewer than 24 bytes
    // cannot hold a triangle, so the shape stays none.
    if (points == nullptr || base::LoadLe32(points) < kMinPolygonBytes) return base::kSuccess;
    // Each point takes 8 bytes, x then y, and an incomplete last point is dropped: 30 bytes give 3
    // points. Point 1 has its x at byte 12 and its y at byte 16, counted from the start of the
    // entry.
    uint32_t count = base::LoadLe32(points) / 8;
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    for (uint32_t i = 0; i < count; ++i) {
      int32_t x = FractionToPixels(viewWidth, base::LoadLe32(points + 4 + 8 * i));
      int32_t y = FractionToPixels(viewHeight, base::LoadLe32(points + 8 + 8 * i));
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y);
    }
    // The rectangle is the box around all points; x values from 10 to 50 give a width of 40.
    instance->rect = PixelRect{minX, minY, Clamp32(int64_t{maxX} - minX), Clamp32(int64_t{maxY} - minY)};
    instance->shape = render::kShapePolygon;
    return base::kSuccess;
  }
  instance->rect.x = FractionToPixels(viewWidth, qdk::QueryTagParamDefault(chunk, qdk::kPropLeft, 0));
  instance->rect.y = FractionToPixels(viewHeight, qdk::QueryTagParamDefault(chunk, qdk::kPropTop, 0));
  instance->rect.width = FractionToPixels(viewWidth, qdk::QueryTagParamDefault(chunk, qdk::kPropWidth, 0));
  instance->rect.height = FractionToPixels(viewHeight, qdk::QueryTagParamDefault(chunk, qdk::kPropHeight, 0));
  // With no width or no height the shape stays none and ShowElement draws nothing.
  if (instance->rect.width != 0 && instance->rect.height != 0) instance->shape = render::kShapeRect;
  return base::kSuccess;
}

base::StatusCode ShowElement(PresentationContext* context, ElementInstance* instance, const PixelRect* clip) {
  if (!PresentationHasView(context) || instance == nullptr) return 20100;
  // An element whose construct slot failed, or is still running, is passed over without an error.
  if ((instance->flags & kElemConstructed) == 0) return base::kSuccess;
  PixelRect view;
  ViewRect(context, &view);
  // Worked out anew at each show, as the view's size or the chunk's values may have changed since
  // the last one.
  ComputeElementGeometry(context, instance, view.width, view.height);
  if (instance->shape == render::kShapeNone) return base::kSuccess;
  // Set before the test for hidden elements, so the flag tells that the element took part in a
  // show, not that it can be seen.
  instance->flags |= kElemShown;
  // The offscreen source paints hidden elements too.
  if ((instance->flags & kElemHidden) != 0 && context->source != kSourceOffscreen) return base::kSuccess;
  PixelRect area = clip != nullptr ? *clip : view;
  // The order gives the layers: background first, the type's own content over it, the border on
  // top. If paint fails, the background remains and neither border nor tooltip is added.
  FillElementBackground(instance, context, area);
  if (instance->methods->paint(instance, context, instance->chunk, context->view, area) == base::kSuccess) {
    DrawElementBorder(instance, context, area);
    if (!NoTooltips(context)) AddElementTooltip(context, context->window, instance);
  }
  return base::kSuccess;
}

base::StatusCode HideElement(PresentationContext* context, ElementInstance* instance, const PixelRect* clip) {
  if (instance == nullptr) return base::kInvalidArg;
  if ((instance->flags & kElemShown) != 0) instance->flags &= ~kElemShown;
  // The hide slot does not depend on kElemShown; it is called for any constructed element that is
  // not flagged hidden, even if it was not shown before.
  if ((instance->flags & kElemConstructed) != 0 && (instance->flags & kElemHidden) == 0) {
    PixelRect view;
    ViewRect(context, &view);
    instance->methods->hide(instance, context, clip != nullptr ? *clip : view);
  }
  // Removing the tool here lets the next ShowElement register it again with the new rectangle.
  if (!NoTooltips(context) && context != nullptr) RemoveElementTooltip(context, context->window, instance);
  return base::kSuccess;
}

base::StatusCode ChangeElementProperty(PresentationContext* context, qdk::QdkObject* chunk, PropertyChangeFn change,
                                       void* user, const qdk::QdkObject* newValues, const uint32_t* secondMask,
                                       uint32_t flags) {
  // Wraps a change of values in the fixed order hide, propertyChanging, `change`, propertyChanged,
  // show. Hiding comes first so that it still works with the old rectangle; ShowElement then
  // computes the new one. If the chunk belongs to no element, `change` is not called and the
  // result is still success.
  ElementInstance* instance = LocateElementByChunk(context, chunk);
  if (instance == nullptr || change == nullptr) return base::kSuccess;
  // The first mask is the 32-bit value at byte 8 of `newValues`; together with the second it tells
  // both notifications what changes.
  uint32_t mask0 = newValues != nullptr ? base::LoadLe32(static_cast<const uint8_t*>(newValues) + 8) : 0;
  uint32_t mask1 = secondMask != nullptr ? *secondMask : 0;
  uint32_t sequence = instance->sequence;
  // With bit 0 of `flags` set only `change` runs, and the caller has to see to notification and
  // redrawing.
  bool quiet = (flags & 1) != 0;
  auto refind = [&]() {
    return sequence != 0 ? LocateElementBySequence(context, sequence) : LocateElementByChunk(context, chunk);
  };
  if (!quiet) {
    HideElement(context, instance, nullptr);
    instance->methods->propertyChanging(instance, context, mask0, mask1);
    instance = refind();
    if (instance == nullptr) return base::kSuccess;
  }
  change(chunk, instance, user);
  if (!quiet) {
    // After the change the search goes by sequence number only. Without a number the old pointer
    // stays in use, so `change` must not move such a record.
    instance = sequence != 0 ? LocateElementBySequence(context, sequence) : instance;
    if (instance == nullptr) return base::kSuccess;
    instance->methods->propertyChanged(instance, context, mask0, mask1);
    instance = sequence != 0 ? LocateElementBySequence(context, sequence) : instance;
    if (instance != nullptr) ShowElement(context, instance, nullptr);
  }
  return base::kSuccess;
}

base::StatusCode RedrawElementShape(ElementInstance* instance, PresentationContext* context, const PixelRect* clip) {
  // Works on the shape and rectangle left by the last ComputeElementGeometry; neither is computed
  // again here.
  if (!PresentationHasView(context) || instance == nullptr || instance->chunk == nullptr) return base::kFail;
  PixelRect view;
  ViewRect(context, &view);
  // APPL and SIDE cover the whole view and are only presented again, not inverted.
  if (instance->tag != qdk::kTagAPPL && instance->tag != qdk::kTagSIDE) {
    InvertElementShape(context->view, instance, clip != nullptr ? *clip : view);
  }
  PresentRect(context, instance->rect, 0, nullptr);
  return base::kSuccess;
}

void CaptureMouse(PresentationContext* context, ElementInstance* instance) {
  // Capture is noted twice, in the context and in the element, and both marks have to change
  // together. This only keeps the books; the window system is called separately, as
  // DestroyElementInstance does.
  if (context != nullptr) context->inputFlags |= 1;
  if (instance != nullptr) instance->flags |= kElemCaptured;
}

void ReleaseMouse(PresentationContext* context, ElementInstance* instance) {
  if (context != nullptr) context->inputFlags &= ~1u;
  if (instance != nullptr) instance->flags &= ~kElemCaptured;
}

// --- Timers ---

void SetTimerCounter(uint32_t value) { g_timerCounter = value; }
uint32_t GetTimerCounter() { return g_timerCounter; }

base::StatusCode StartElementTimer(PresentationContext* context, uint32_t interval, uint32_t kind, uintptr_t* systemId,
                                   uint32_t* identifier) {
  if (context == nullptr || context->window == nullptr) return base::kInvalidArg;
  // The upper 24 bits come from the counter and the low byte from the kind: counter 0x1200 with
  // kind 3 gives 0x1203. A handler can thus tell the kind from the identifier alone.
  uint32_t id = (g_timerCounter & ~0xFFu) | (kind & 0xFFu);
  uintptr_t system = Platform().setTimer(context->window, id, interval);
  // On failure the output values and the counter stay untouched, so the next attempt uses the same
  // number.
  if (system == 0) return base::kFail;
  // `identifier` is the number StopElementTimer needs later; `systemId` is what the platform
  // returned.
  if (identifier != nullptr) *identifier = id;
  if (systemId != nullptr) *systemId = system;
  g_timerCounter += kTimerCounterStep;
  // When the step wraps the counter to 0, numbering begins again at its start value.
  if (g_timerCounter == 0) g_timerCounter = kTimerCounterStart;
  return base::kSuccess;
}

base::StatusCode StopElementTimer(PresentationContext* context, uint32_t* identifier) {
  if (identifier == nullptr || context == nullptr || context->window == nullptr) return base::kInvalidArg;
  // The identifier is cleared after the kill, so stopping twice does no harm and 0 can stand for
  // no timer.
  if (*identifier != 0) {
    Platform().killTimer(context->window, *identifier);
    *identifier = 0;
  }
  return base::kSuccess;
}

// --- Tooltips ---

void CreateTooltipWindow(PresentationContext* context, void* window) {
  if (context == nullptr) return;
  context->tooltipWindow = Platform().createTooltipWindow(window);
}

// The pointer is cleared at the end, so a second call does nothing.
void DestroyTooltipWindow(PresentationContext* context) {
  if (context == nullptr || context->tooltipWindow == nullptr) return;
  Platform().destroyTooltipWindow(context->tooltipWindow);
  context->tooltipWindow = nullptr;
}

base::StatusCode AddElementTooltip(PresentationContext* context, void* window, ElementInstance* instance) {
  // A tool that is already registered stays as it is, so showing an element repeatedly adds only
  // one.
  if (context == nullptr || instance == nullptr || instance->toolId != 0) return base::kSuccess;
  const uint8_t* texts = qdk::QueryTagParamExists(instance->chunk, qdk::kPropTooltips);
  if (texts == nullptr) return base::kSuccess;
  uint32_t slot = CurrentLanguage(context);
  const uint8_t* text = qdk::QueryDescParamExists(texts, slot, qdk::kDescTexts);
  // Only the text for the current language counts; when it is missing or empty there is no
  // tooltip, and no other language is tried.
  if (text == nullptr || base::LoadLe32(text) == 0 || text[4] == 0) return base::kSuccess;
  // The stored length bounds the copy, because the text need not end in a zero. A length of 6 over
  // "Open", a zero and one more byte gives the four letters.
  std::string copy(reinterpret_cast<const char*>(text + 4),
                   strnlen(reinterpret_cast<const char*>(text + 4), base::LoadLe32(text)));
  if (!Platform().addTool(context->tooltipWindow, window, context->tooltipCounter, instance->rect, copy.c_str())) {
    return base::kSuccess;
  }
  // Recorded only after the platform has accepted the tool; after a refusal the element keeps 0
  // and the next show tries again.
  instance->toolId = context->tooltipCounter;
  // 0 means no tool, so it is skipped when the counter wraps.
  if (++context->tooltipCounter == 0) context->tooltipCounter = 1;
  return base::kSuccess;
}

void RemoveElementTooltip(PresentationContext* context, void* window, ElementInstance* instance) {
  if (context == nullptr || instance == nullptr || instance->toolId == 0) return;
  Platform().removeTool(context->tooltipWindow, window, instance->toolId);
  instance->toolId = 0;
}

// --- Background and border ---

base::StatusCode FillElementBackground(ElementInstance* instance, PresentationContext* context, const PixelRect& clip) {
  // Needs the shape and rectangle from ComputeElementGeometry, which ShowElement calls just
  // before.
  if (instance == nullptr || !PresentationHasView(context)) return base::kSuccess;
  if ((instance->flags & kElemNoBackground) != 0) return base::kSuccess;
  const uint8_t* colourAt = qdk::QueryTagParamExists(instance->chunk, qdk::kPropBackColor);
  // These two types are filled with white when they name no colour; for the others a missing
  // colour means no background at all.
  bool whiteDefault = instance->tag == qdk::kTagAPPL || instance->tag == qdk::kTagSCRO;
  if (colourAt == nullptr && !whiteDefault) return base::kSuccess;
  uint32_t colour = colourAt != nullptr ? base::LoadLe32(colourAt) : 0xFFFFFF;
  PixelRect view;
  ViewRect(context, &view);
  if (instance->tag == qdk::kTagAPPL) {
    FillViewRect(context->view, view, colour, clip);
    return base::kSuccess;
  }
  if (instance->shape == render::kShapeRect) {
    // The control build fills whole pixels, while the player passes edges with 8 bits after the
    // point so that they can be blended. The player therefore starts again from the chunk's
    // fractions, since `rect` is already rounded.
    if (IsControlBuild()) {
      FillViewRect(context->view, instance->rect, colour, clip);
      return base::kSuccess;
    }
    // Size 5 with the fraction 0x8000 gives 163840 >> 8 = 640, which is 2.5 pixels in units of
    // 1/256; FractionToPixels would give 3.
    auto fixed = [](int32_t size, uint32_t fraction) {
      return Clamp32((static_cast<int64_t>(size) * static_cast<int32_t>(fraction)) >> 8);
    };
    const qdk::QdkObject* chunk = instance->chunk;
    PixelRect r{fixed(view.width, qdk::QueryTagParamDefault(chunk, qdk::kPropLeft, 0)),
                fixed(view.height, qdk::QueryTagParamDefault(chunk, qdk::kPropTop, 0)),
                fixed(view.width, qdk::QueryTagParamDefault(chunk, qdk::kPropWidth, 0)),
                fixed(view.height, qdk::QueryTagParamDefault(chunk, qdk::kPropHeight, 0))};
    FillViewRectAA(context->view, r, colour, clip);
  } else if (instance->shape == render::kShapeEllipse || instance->shape == render::kShapePolygon) {
    FillElementShape(context->view, instance, colour, clip);
  }
  return base::kSuccess;
}

namespace {

// Rows of the swap table by (type >> 8) - 1; columns top, right, bottom, left. Row 0 is the plain
// border, which types outside the table use too.
constexpr uint8_t kBorderSwap[9][4] = {
    {0, 0, 0, 0},  // 1
    {0, 0, 1, 1},  // 2
    {1, 0, 0, 1},  // 3
    {1, 1, 0, 0},  // 4
    {0, 1, 1, 0},  // 5
    {0, 0, 1, 1},  // 6 (and on: the end colour is the average)
    {1, 0, 0, 1},  // 7
    {1, 1, 0, 0},  // 8
    {0, 1, 1, 0},  // 9
};
// These values stand in for single missing entries of a border property. An element without the
// property gets no border.
constexpr uint32_t kBorderDefaultType = 0x100;
constexpr uint32_t kBorderDefaultInner = 0xC0C0C0;
constexpr uint32_t kBorderDefaultOuter = 0x404040;
// Counted in pixels, unlike a stored width, which is a fraction of the view's width.
constexpr int32_t kBorderDefaultWidth = 3;

// Per side: the line's start and end corners, and the change of left, top, right, bottom after it.
struct BorderSide {
  int8_t from[2];  // 0 left/top, 1 right/bottom: x index, y index into {left, right} / {top, bottom}
  int8_t to[2];
  int8_t step[4];
};
// The steps shorten each further line by one pixel at both ends, so that neighbouring sides meet
// in a slanted joint. With x from 0 to 99 and top 0, the first top line runs from (0, 0) to (99,
// 0) and the second from (1, 1) to (98, 1).
constexpr BorderSide kBorderSides[4] = {
    {{0, 0}, {1, 0}, {1, 1, -1, -1}},  // top: (left, top) to (right, top)
    {{1, 1}, {1, 0}, {0, 1, -1, -1}},  // right: (right, bottom) to (right, top)
    {{0, 1}, {1, 1}, {1, 0, -1, -1}},  // bottom: (left, bottom) to (right, bottom)
    {{0, 1}, {0, 0}, {1, 1, 0, -1}},   // left: (left, bottom) to (left, top)
};

void DrawClippedLine(ViewSurface* view, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t colour,
                     const PixelRect& area) {
  // Draws only horizontal and vertical lines; a slanted one is ignored. The coordinates are
  // inclusive, hence the - 1: an area with x 10 and width 20 ends at 29, and a line from 0 to 100
  // is cut to 10 to 29. The ends may come in either order.
  if (area.width <= 0 || area.height <= 0) return;
  int64_t left = area.x, top = area.y, right = int64_t{area.x} + area.width - 1,
          bottom = int64_t{area.y} + area.height - 1;
  if (y0 == y1) {
    if (y0 < top || y0 > bottom) return;
    int64_t a = std::max(std::min(x0, x1), left), b = std::min(std::max(x0, x1), right);
    if (a > b) return;
    DrawViewLine(view, static_cast<int32_t>(a), static_cast<int32_t>(y0), static_cast<int32_t>(b),
                 static_cast<int32_t>(y0), colour);
  } else if (x0 == x1) {
    if (x0 < left || x0 > right) return;
    int64_t a = std::max(std::min(y0, y1), top), b = std::min(std::max(y0, y1), bottom);
    if (a > b) return;
    DrawViewLine(view, static_cast<int32_t>(x0), static_cast<int32_t>(a), static_cast<int32_t>(x0),
                 static_cast<int32_t>(b), colour);
  }
}

}  // namespace

uint32_t BorderLineColour(uint32_t borderType, uint32_t inner, uint32_t outer, uint32_t side, int32_t line,
                          int32_t lines) {
  // Type 0x300 gives row 2. A type below 0x100 wraps round to a huge number and so counts as
  // unknown, like one above the table, and takes the plain row 0.
  uint32_t row = (borderType >> 8) - 1;
  bool known = row < 9;
  if (!known) row = 0;
  uint32_t d = inner, e = outer;
  if (kBorderSwap[row][side & 3] != 0) std::swap(d, e);
  // Types 0x600 to 0x900 run only halfway, to the mean of the two colours; channels 0xC0 and 0x40
  // give 0x80.
  if (known && row >= 5) {
    uint32_t average = 0;
    for (int b = 0; b < 3; ++b) {
      uint32_t sum = ((d >> (8 * b)) & 0xFF) + ((e >> (8 * b)) & 0xFF);
      average |= (sum / 2) << (8 * b);
    }
    e = average;
  }
  // A single line has no gradient, and the division below would be by zero.
  if (lines <= 1) return d;
  int64_t f = static_cast<int64_t>(line) * 0x10000 / (lines - 1);
  uint32_t colour = 0;
  for (int b = 0; b < 4; ++b) {
    int64_t db = (d >> (8 * b)) & 0xFF;
    int64_t eb = (e >> (8 * b)) & 0xFF;
    int64_t v = db + ((f * (eb - db)) >> 16);
    colour |= (static_cast<uint32_t>(v) & 0xFF) << (8 * b);
  }
  return colour;
}

void DrawElementBorder(ElementInstance* instance, PresentationContext* context, const PixelRect& clip) {
  // Ellipses and polygons get no border.
  if (instance == nullptr || !PresentationHasView(context) || instance->shape != render::kShapeRect) return;
  const uint8_t* border = qdk::QueryTagParamExists(instance->chunk, qdk::kPropBorder);
  if (border == nullptr) return;
  PixelRect view;
  ViewRect(context, &view);
  uint32_t type = DescDword(border, 0, qdk::kDescBorder, kBorderDefaultType);
  uint32_t inner = DescDword(border, 1, qdk::kDescBorder, kBorderDefaultInner);
  uint32_t outer = DescDword(border, 2, qdk::kDescBorder, kBorderDefaultOuter);
  const uint8_t* widthAt = qdk::QueryDescParamExists(border, 3, qdk::kDescBorder);
  // The view's width sets the thickness of all four sides, so that it is the same across and down.
  // A view of 800 with the fraction 0x100 gives 3.125, rounded to 3 lines.
  int32_t n = widthAt != nullptr ? FractionToPixels(view.width, base::LoadLe32(widthAt)) : kBorderDefaultWidth;
  if (n <= 0) return;
  const PixelRect& r = instance->rect;
  // The element's own rectangle is part of the clip, so a border wider than the element does not
  // spill over its neighbours.
  PixelRect area = Intersect(Intersect(clip, view), r);
  for (uint32_t s = 0; s < 4; ++s) {
    // Each side starts again from the full rectangle, because the steps of the side before have
    // moved the edges. Right and bottom are the last pixels inside, not the first outside.
    int64_t edges[4] = {r.x, r.y, int64_t{r.x} + r.width - 1, int64_t{r.y} + r.height - 1};  // l, t, r, b
    const BorderSide& side = kBorderSides[s];
    for (int32_t i = 0; i < n; ++i) {
      // The corner indexes pick from `edges`: 0 means left or top, 1 means right or bottom.
      int64_t x0 = edges[side.from[0] == 0 ? 0 : 2], y0 = edges[side.from[1] == 0 ? 1 : 3];
      int64_t x1 = edges[side.to[0] == 0 ? 0 : 2], y1 = edges[side.to[1] == 0 ? 1 : 3];
      DrawClippedLine(context->view, x0, y0, x1, y1, BorderLineColour(type, inner, outer, s, i, n), area);
      for (int k = 0; k < 4; ++k) edges[k] += side.step[k];
    }
  }
}

// --- Shared defaults ---

base::StatusCode DefaultAfterPresent(ElementInstance*, PresentationContext*) { return base::kSuccess; }
base::StatusCode DefaultResized(ElementInstance*, PresentationContext*, int32_t, int32_t) { return base::kSuccess; }
base::StatusCode DefaultSettingChanged(ElementInstance*, PresentationContext*, uint32_t, uintptr_t) {
  return base::kSuccess;
}

// --- Window operations of types that own a window ---

namespace {

// The member pointer chooses the operation, so the five functions below share these tests. An
// element without a window interface, or whose interface leaves the slot empty, counts as success.
base::StatusCode CallWindowSlot(PresentationContext* context, ElementInstance* instance,
                                base::StatusCode (*WindowInterface::*slot)(PresentationContext*, ElementInstance*)) {
  if (instance == nullptr || instance->window == nullptr || instance->window->*slot == nullptr) return base::kSuccess;
  return (instance->window->*slot)(context, instance);
}

}  // namespace

base::StatusCode ShowElementWindow(PresentationContext* context, ElementInstance* instance) {
  return CallWindowSlot(context, instance, &WindowInterface::showElementWindow);
}
base::StatusCode HideElementWindow(PresentationContext* context, ElementInstance* instance) {
  return CallWindowSlot(context, instance, &WindowInterface::hideElementWindow);
}
base::StatusCode EnableElementWindow(PresentationContext* context, ElementInstance* instance) {
  return CallWindowSlot(context, instance, &WindowInterface::enableElementWindow);
}
base::StatusCode DisableElementWindow(PresentationContext* context, ElementInstance* instance) {
  return CallWindowSlot(context, instance, &WindowInterface::disableElementWindow);
}
base::StatusCode RepaintElementWindow(PresentationContext* context, ElementInstance* instance) {
  return CallWindowSlot(context, instance, &WindowInterface::repaintElementWindow);
}

// --- UNIV script methods and properties ---

namespace {

// An omitted argument is a null pointer and differs from a given 0; `present` tells the two apart.
// `args` itself may be null, as in the calls from the property setters.
int32_t Arg(void* const* args, int i, bool* present) {
  *present = args != nullptr && args[i] != nullptr;
  return *present ? *static_cast<const int32_t*>(args[i]) : 0;
}

// Changes the flag and the element's own window only. What is painted into the view follows at the
// next redraw, when ShowElement reads the flag.
int32_t MethodShow(PresentationContext* context, void*, ElementInstance* instance, void* const*) {
  instance->flags &= ~kElemHidden;
  ShowElementWindow(context, instance);
  return 0;
}
int32_t MethodHide(PresentationContext* context, void*, ElementInstance* instance, void* const*) {
  instance->flags |= kElemHidden;
  HideElementWindow(context, instance);
  return 0;
}
int32_t MethodInvert(PresentationContext* context, void*, ElementInstance* instance, void* const*) {
  // Flips the flag first and then acts on the new state, so a visible element ends up hidden.
  instance->flags ^= kElemHidden;
  if ((instance->flags & kElemHidden) != 0) {
    HideElementWindow(context, instance);
  } else {
    ShowElementWindow(context, instance);
  }
  return 0;
}
int32_t MethodEnable(PresentationContext* context, void*, ElementInstance* instance, void* const*) {
  instance->flags &= ~kElemDisabled;
  EnableElementWindow(context, instance);
  return 0;
}
int32_t MethodDisable(PresentationContext* context, void*, ElementInstance* instance, void* const*) {
  instance->flags |= kElemDisabled;
  DisableElementWindow(context, instance);
  return 0;
}
int32_t MethodRepaint(PresentationContext* context, void*, ElementInstance* instance, void* const* args) {
  bool hasEffect = false, hasSpeed = false;
  int32_t effect = Arg(args, 0, &hasEffect);
  int32_t speed = Arg(args, 1, &hasSpeed);
  // A speed outside 1 to 25 is replaced by the default and not moved to the nearest limit: 30
  // gives 5.
  if (!hasSpeed || speed < 1 || speed > kRepaintMaxSpeed) speed = kRepaintDefaultSpeed;
  PixelRect view;
  ViewRect(context, &view);
  ComputeElementGeometry(context, instance, view.width, view.height);
  // An element without a shape has no rectangle of its own, so the whole view is redrawn.
  PixelRect rect = instance->shape != render::kShapeNone ? instance->rect : view;
  // Both values are saved before RedrawRect, since the record may have moved or gone when it
  // returns.
  uint32_t sequence = instance->sequence;
  const WindowInterface* window = instance->window;
  RedrawRect(context, hasEffect ? effect : 0, speed, &rect);
  if (window != nullptr && window->repaintElementWindow != nullptr) {
    ElementInstance* again = sequence != 0 ? LocateElementBySequence(context, sequence) : instance;
    if (again != nullptr) RepaintElementWindow(context, again);
  }
  return 0;
}
int32_t MethodSetTimer(PresentationContext* context, void*, ElementInstance* instance, void* const* args) {
  // A running timer is left as it is, and its new arguments are not even looked at; a script has
  // to call killtimer first to change the interval.
  if ((instance->flags & kElemTimerRunning) != 0) return 0;
  bool hasInterval = false, hasRepeat = false;
  int32_t interval = Arg(args, 0, &hasInterval);
  int32_t repeat = Arg(args, 1, &hasRepeat);
  if (!hasInterval) return kMsgIntervalMissing;
  // The timer repeats only if the second argument is given and is not 0. The flag is cleared
  // otherwise, as it may be left over from an earlier timer.
  if (hasRepeat && repeat != 0) {
    instance->flags |= kElemTimerRepeats;
  } else {
    instance->flags &= ~kElemTimerRepeats;
  }
  if (StartElementTimer(context, static_cast<uint32_t>(interval), kTimerKindScript, nullptr,
                        &instance->scriptTimerId) == base::kSuccess) {
    // Set only when the timer really started, so after a failure settimer can be called again. The
    // script gets 0 in both cases.
    instance->flags |= kElemTimerRunning;
  }
  return 0;
}
int32_t MethodKillTimer(PresentationContext* context, void*, ElementInstance* instance, void* const*) {
  if ((instance->flags & kElemTimerRunning) != 0) {
    StopElementTimer(context, &instance->scriptTimerId);
    instance->flags &= ~kElemTimerRunning;
  }
  return 0;
}
int32_t MethodEvent(PresentationContext* context, void* window, ElementInstance* instance, void* const* args) {
  bool hasEvent = false;
  int32_t event = Arg(args, 0, &hasEvent);
  if (!hasEvent) return kMsgEventMissing;
  // The script may destroy the element, so the instance is not used after this call.
  RunEventScript(context, window, instance, event);
  return 0;
}
int32_t MethodEnableBg(PresentationContext*, void*, ElementInstance* instance, void* const*) {
  // Takes effect the next time the background is filled; nothing is redrawn here.
  instance->flags &= ~kElemNoBackground;
  return 0;
}
int32_t MethodDisableBg(PresentationContext*, void*, ElementInstance* instance, void* const*) {
  instance->flags |= kElemNoBackground;
  return 0;
}

// Reports the hidden flag that scripts control, not whether the element has been painted.
int32_t GetIsVisible(PresentationContext*, ElementInstance* instance, uintptr_t* value) {
  *value = (instance->flags & kElemHidden) == 0 ? 1 : 0;
  return 0;
}
int32_t SetIsVisible(PresentationContext* context, ElementInstance* instance, uintptr_t value) {
  // Shares the code of show and hide, which use neither the window nor the arguments, so null is
  // passed for both.
  return value != 0 ? MethodShow(context, nullptr, instance, nullptr) : MethodHide(context, nullptr, instance, nullptr);
}
int32_t GetIsEnabled(PresentationContext*, ElementInstance* instance, uintptr_t* value) {
  *value = (instance->flags & kElemDisabled) == 0 ? 1 : 0;
  return 0;
}
int32_t SetIsEnabled(PresentationContext* context, ElementInstance* instance, uintptr_t value) {
  return value != 0 ? MethodEnable(context, nullptr, instance, nullptr)
                    : MethodDisable(context, nullptr, instance, nullptr);
}
int32_t GetType(PresentationContext*, ElementInstance* instance, uintptr_t* value) {
  *value = instance->tag;
  return 0;
}

// The rows follow the order of the names width, type, innercolor and outercolor in
// kUnivProperties, while the second number is the entry that DrawElementBorder reads. That is why
// width, entry 3, comes first.
const ScriptSubEntry kBorderSub[] = {{kPropStored | kValX, 3},
                                     {kPropStored | kValNumber, 0},
                                     {kPropStored | kValNumber, 1},
                                     {kPropStored | kValNumber, 2}};
// The entries 0 to 3 are those ComputeElementGeometry reads for an ellipse: the centre, then the
// radius across and the radius down.
const ScriptSubEntry kCircleSub[] = {
    {kPropStored | kValX, 0}, {kPropStored | kValY, 1}, {kPropStored | kValX, 2}, {kPropStored | kValY, 3}};

}  // namespace

// Names are matched to kUnivMethods by position, so a name and its entry have to be added or
// removed at the same place in both. Each name ends with a zero, and the literal's own closing
// zero makes the empty name that ends the list.
const char kUnivMethodNames[] =
    "show\0hide\0invert\0enable\0disable\0repaint\0settimer\0killtimer\0event\0enablebg\0disablebg\0";

// The number after the handler is how many arguments it takes, followed by the kind of each; it
// has to cover the indexes the handler passes to Arg.
const ScriptMethodEntry kUnivMethods[] = {
    {0, MethodShow, 0, {}},
    {0, MethodHide, 0, {}},
    {0, MethodInvert, 0, {}},
    {0, MethodEnable, 0, {}},
    {0, MethodDisable, 0, {}},
    {0, MethodRepaint, 2, {kArgNumber, kArgNumber}},
    {0, MethodSetTimer, 2, {kArgNumber, kArgNumber}},
    {0, MethodKillTimer, 0, {}},
    {0, MethodEvent, 1, {kArgNumber}},
    {0, MethodEnableBg, 0, {}},
    {0, MethodDisableBg, 0, {}},
};

// Twelve names for the twelve entries of kUnivProperties, in the same order.
const char kUnivPropertyNames[] =
    "left\0top\0width\0height\0bgcolor\0title\0border\0tooltip\0circle\0isvisible\0isenabled\0type\0";

// Stored entries name the chunk property that holds the value, sub-record entries add a descriptor
// type and often a table of parts, and computed ones carry a getter and a setter. `type` has no
// setter and so can only be read.
const ScriptPropertyEntry kUnivProperties[] = {
    {kPropStored | kValX, 0, qdk::kPropLeft, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropStored | kValY, 0, qdk::kPropTop, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropStored | kValX, 0, qdk::kPropWidth, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropStored | kValY, 0, qdk::kPropHeight, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropStored | kValNumber, 0, qdk::kPropBackColor, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropStored | kValText, 0, qdk::kPropName, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropSubRecord, 0, qdk::kPropBorder, qdk::kDescBorder, nullptr, nullptr, kBorderSub,
     "width\0type\0innercolor\0outercolor\0"},
    {kPropSubRecord | kValText, 0, qdk::kPropTooltips, qdk::kDescTexts, nullptr, nullptr, nullptr, nullptr},
    {kPropSubRecord, 0, qdk::kPropOutline, qdk::kDescOutline, nullptr, nullptr, kCircleSub,
     "centerx\0centery\0radiusa\0radiusb\0"},
    {kPropComputed | kValNumber, 0, 0, 0, GetIsVisible, SetIsVisible, nullptr, nullptr},
    {kPropComputed | kValNumber, 0, 0, 0, GetIsEnabled, SetIsEnabled, nullptr, nullptr},
    {kPropComputed | kValNumber, 0, 0, 0, GetType, nullptr, nullptr, nullptr},
};

int32_t CallPropertySetter(const ScriptPropertyEntry& entry, PresentationContext* context, ElementInstance* instance,
                           uintptr_t value) {
  // The low byte of `kind` tells how the property is kept. Other kinds than computed have no
  // setter to call, so 0 comes back and nothing is changed. Setting `type` gives kMsgReadOnly,
  // while `isvisible` ends in SetIsVisible.
  if ((entry.kind & 0xFF) != kPropComputed) return 0;
  if (entry.setter == nullptr) return kMsgReadOnly;
  return entry.setter(context, instance, value);
}

}  // namespace engine
