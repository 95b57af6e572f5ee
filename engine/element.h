// The element framework: per-tag element types with their operation tables, the element instance
// record and its lifecycle (creation, destruction, showing, hiding, property changes), pixel
// geometry from the 16.16 fractions of a chunk, element timers, tooltips, mouse capture, background
// and border drawing, and the base type UNIV with its script methods and properties.
//
// Instances live in DataMem arrays (a page's children, a layer, the presentation's array) and move
// when the array grows; across anything that may run a script or change an array they are found
// again by sequence number (FindElementBySequence), never kept by address. Event scripts run through
// the script host (engine/script_host.h), drawing goes into the view (engine/view_draw.h), and the
// operating system is reached through the platform table (engine/platform.h).
//
// Memory: an instance owns its type state and (except for contexts of kinds 4 and 7) its chunk; both
// are freed by DestroyElementInstance. Tables are constant data of the types.
#pragma once
#include <cstdint>

#include "base/status.h"
#include "engine/platform.h"
#include "qdk/qdk.h"
#include "render/path_hit_test.h"
#include "script/value.h"

namespace engine {

struct PresentationContext;
struct ViewSurface;
struct ElementInstance;

// --- Operation tables ---
struct ScriptMethodEntry;
struct ScriptPropertyEntry;

struct ElementMethods {
  base::StatusCode (*queryInterface)(ElementInstance* instance, uint32_t number, void** object);  // slot 0, may be null
  uintptr_t reserved1;
  uintptr_t reserved2;
  // Slot 3; objectsOffset is the file offset of a SIDE's objects (0 when inside the chunk), 0 for others.
  base::StatusCode (*construct)(ElementInstance* instance, PresentationContext* context, qdk::QdkObject* chunk,
                                uint64_t objectsOffset);
  base::StatusCode (*destruct)(ElementInstance* instance, PresentationContext* context, qdk::QdkObject* chunk);
  base::StatusCode (*paint)(ElementInstance* instance, PresentationContext* context, qdk::QdkObject* chunk,
                            ViewSurface* view, const PixelRect& clip);
  base::StatusCode (*hide)(ElementInstance* instance, PresentationContext* context, const PixelRect& clip);
  base::StatusCode (*settingChanged)(ElementInstance* instance, PresentationContext* context, uint32_t setting,
                                     uintptr_t value);
  // Slot 8, may be null.
  base::StatusCode (*handleMessage)(PresentationContext* context, ElementInstance* instance, void* window,
                                    uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result);
  base::StatusCode (*afterPresent)(ElementInstance* instance, PresentationContext* context);
  base::StatusCode (*resized)(ElementInstance* instance, PresentationContext* context, int32_t width, int32_t height);
  base::StatusCode (*propertyChanging)(ElementInstance* instance, PresentationContext* context, uint32_t mask0,
                                       uint32_t mask1);
  base::StatusCode (*propertyChanged)(ElementInstance* instance, PresentationContext* context, uint32_t mask0,
                                      uint32_t mask1);
  base::StatusCode (*queryPalette)(ElementInstance* instance, PresentationContext* context, int32_t* wants);
  base::StatusCode (*getMethods)(ElementInstance* instance, const char** names, const ScriptMethodEntry** entries);
  base::StatusCode (*getProperties)(ElementInstance* instance, const char** names, const ScriptPropertyEntry** entries);
};

struct ElementType {
  uintptr_t reserved[3];
  base::StatusCode (*classInit)();  // run once at engine start; may be null
  void (*classTerm)();              // run once at engine stop; may be null
  ElementMethods methods;
};

// Called (context, instance, ...); the point in window coordinates; 0 means the input was consumed.
struct InputInterface {
  uintptr_t reserved[3];
  int32_t (*leftUp)(PresentationContext*, ElementInstance*, int32_t x, int32_t y);
  int32_t (*leftDown)(PresentationContext*, ElementInstance*, int32_t x, int32_t y);
  int32_t (*mouseEnter)(PresentationContext*, ElementInstance*, int32_t x, int32_t y);
  int32_t (*mouseExit)(PresentationContext*, ElementInstance*, int32_t x, int32_t y);
  int32_t (*keyDown)(PresentationContext*, ElementInstance*, uintptr_t key, intptr_t data);
  int32_t (*keyUp)(PresentationContext*, ElementInstance*, uintptr_t key, intptr_t data);
  int32_t (*character)(PresentationContext*, ElementInstance*, uintptr_t key, intptr_t data);
  int32_t (*doubleClick)(PresentationContext*, ElementInstance*, int32_t x, int32_t y);
  // keys: the WM_MOUSEMOVE wParam (the buttons and modifier keys held).
  int32_t (*mouseMove)(PresentationContext*, ElementInstance*, int32_t x, int32_t y, uintptr_t keys);
  int32_t (*timer)(PresentationContext*, ElementInstance*, uint32_t timerId);
};

struct WindowInterface {
  uintptr_t reserved[3];
  base::StatusCode (*showElementWindow)(PresentationContext*, ElementInstance*);
  base::StatusCode (*hideElementWindow)(PresentationContext*, ElementInstance*);
  base::StatusCode (*enableElementWindow)(PresentationContext*, ElementInstance*);
  base::StatusCode (*disableElementWindow)(PresentationContext*, ElementInstance*);
  base::StatusCode (*repaintElementWindow)(PresentationContext*, ElementInstance*);  // may be null
};

// The type's window slot for an element (nothing for a type without a window or without that slot):
// what the UNIV methods "show", "hide", "enable", "disable" and "repaint" do to an element's window.
base::StatusCode ShowElementWindow(PresentationContext* context, ElementInstance* instance);
base::StatusCode HideElementWindow(PresentationContext* context, ElementInstance* instance);
base::StatusCode EnableElementWindow(PresentationContext* context, ElementInstance* instance);
base::StatusCode DisableElementWindow(PresentationContext* context, ElementInstance* instance);
base::StatusCode RepaintElementWindow(PresentationContext* context, ElementInstance* instance);

using ChildCallback = int32_t (*)(ElementInstance* child, void* user);
struct ChildInterface {
  uintptr_t reserved[5];
  int32_t (*forEachChild)(ElementInstance* instance, ChildCallback callback, void* user);
  int32_t (*forEachChildReverse)(ElementInstance* instance, ChildCallback callback, void* user);
};

// --- Tag tables: {tag, pointer} pairs ended by a zero tag ---
struct ClassTableEntry {
  uint32_t tag;
  const void* pointer;
};

// The five tables of a build. The framework's own tables hold only UNIV; the player and the control
// install theirs (with their types) before StartEngine.
struct ElementTables {
  const ClassTableEntry* elementTypeTable;      // ElementType
  const ClassTableEntry* elementMethodsTable;   // ElementMethods; the first entry is the default (UNIV)
  const ClassTableEntry* windowInterfaceTable;  // WindowInterface
  const ClassTableEntry* childInterfaceTable;   // ChildInterface
  const ClassTableEntry* inputInterfaceTable;   // InputInterface
};
const ElementTables& GetElementTables();
void SetElementTables(const ElementTables* tables);  // null: the framework's own

const void* FindClassTable(uint32_t tag, const ClassTableEntry* table);  // the first entry's pointer when unknown
base::StatusCode FindClassInterface(uint32_t tag, const ClassTableEntry* table, const void** pointer);
// Address of the slot at byteOffset in the tag's record when that slot is filled, else null.
const void* FindClassSlot(uint32_t tag, uint32_t byteOffset, const ClassTableEntry* table);
using ClassSlotCallback = int32_t (*)(const void* slot, int32_t index, void* user);
int32_t ForEachClassSlot(const ClassTableEntry* table, uint32_t byteOffset, ClassSlotCallback callback, void* user);

// --- Events ---
// The event numbers of the elements' scripts (the entries of their events descriptor), and the two
// runs of a script that is already under way: a paused script's resumption and the resumption of the
// script that waits for the running transitions.
enum ElementEvent : int32_t {
  kEventResumeWaiting = -2,
  kEventResume = -1,
  kEventConstruct = 0,
  kEventDestruct = 1,
  kEventLeftDown = 2,
  kEventLeftUp = 3,
  kEventRightDown = 4,
  kEventRightUp = 5,
  kEventMiddleDown = 6,
  kEventMiddleUp = 7,
  kEventDoubleClick = 8,
  kEventMouseEnter = 9,
  kEventMouseExit = 10,
  kEventTimer = 11,
  kEventKeyUp = 12,
  kEventKeyDown = 13,
  kEventPlayEnd = 14,
};

// --- Instances ---
inline constexpr uint32_t kElemConstructed = 0x1;
inline constexpr uint32_t kElemShown = 0x2;
inline constexpr uint32_t kElemTimerRunning = 0x4;
inline constexpr uint32_t kElemTimerRepeats = 0x8;
inline constexpr uint32_t kElemHandCursor = 0x20;
inline constexpr uint32_t kElemHidden = 0x40;
inline constexpr uint32_t kElemDisabled = 0x80;
inline constexpr uint32_t kElemScriptPaused = 0x100;
inline constexpr uint32_t kElemCaptured = 0x200;
inline constexpr uint32_t kElemKeyframes = 0x400;
inline constexpr uint32_t kElemNoBackground = 0x800;
inline constexpr uint32_t kElemNoAfterPresent = 0x1000;
inline constexpr uint32_t kElemDestroying = 0x80000000u;  // DestroyElementInstance is running for it

struct ElementInstance {
  const ElementMethods* methods = nullptr;
  const ElementMethods* baseMethods = nullptr;
  uint32_t flags = 0;
  uint32_t shape = render::kShapeNone;  // ShapeKind
  uint32_t tag = 0;
  qdk::QdkObject* chunk = nullptr;
  PixelRect rect;
  uint32_t scriptTimerId = 0;
  uint32_t pausedTimerId = 0;
  uint32_t toolId = 0;
  uint32_t sequence = 0;
  void* pausedScript = nullptr;
  void* typeState = nullptr;  // OwnMemBlock of the type, freed at destruction
  uint32_t keyframeStart = 0;
  const InputInterface* input = nullptr;
  const WindowInterface* window = nullptr;
  uint32_t loadTicket = 0;  // BeginElementLoad: the construct whose linked file is on its way
};

// Number of instances in an array, and the instance at an index (null outside).
int32_t ElementCount(const void* array);
ElementInstance* ElementAt(void* array, int32_t index);
// The instance of a sequence number in an array, or of a chunk; null when absent.
ElementInstance* FindElementBySequence(void* array, uint32_t sequence);
ElementInstance* FindElementByChunk(void* array, const qdk::QdkObject* chunk);

// Always 0; *instance (optional) receives the created record, found again after its onConstruct
// (null when nothing was created or the record went away). *adopted (optional) is set when a record
// was appended: the chunk then belongs to the record (and is freed with it).
base::StatusCode CreateElementInstance(PresentationContext* context, qdk::QdkObject* chunk, void** array,
                                       uint64_t objectsOffset, ElementInstance** instance, bool* adopted = nullptr);
// For layer pages: inserted at record `index` (-1 appends), without chunk flags, sequence number or
// onConstruct. The instance or null.
ElementInstance* CreateElementInstanceIn(PresentationContext* context, qdk::QdkObject* chunk, void** array,
                                         int32_t index);
// 0; E_FAIL when the record is already being destroyed (a re-entered destruction) or not in the array.
base::StatusCode DestroyElementInstance(PresentationContext* context, ElementInstance* instance, void** array);
// clip null: the view's rectangle.
base::StatusCode ShowElement(PresentationContext* context, ElementInstance* instance, const PixelRect* clip);
base::StatusCode HideElement(PresentationContext* context, ElementInstance* instance, const PixelRect* clip);
using PropertyChangeFn = void (*)(qdk::QdkObject* chunk, ElementInstance* instance, void* user);
// The change callback may move the chunk; it then stores the new chunk in instance->chunk.
base::StatusCode ChangeElementProperty(PresentationContext* context, qdk::QdkObject* chunk, PropertyChangeFn change,
                                       void* user, const qdk::QdkObject* newValues, const uint32_t* secondMask,
                                       uint32_t flags);
// The instance of a chunk or sequence number anywhere in the presentation (through the window
// code's walks when installed, else the presentation's own array).
ElementInstance* LocateElementByChunk(PresentationContext* context, const void* chunk);
ElementInstance* LocateElementBySequence(PresentationContext* context, uint32_t sequence);

// Constructs that fetch a linked file: the control downloads it, and while the download runs the
// window's messages may run scripts that destroy the element, construct it anew or move its chunk.
// Such a construct takes a ticket before it fetches and holds neither the instance's address nor its
// state's across the fetch; afterwards ResumeElementLoad gives the element again, or null when it is
// gone or another construct of it has begun since (the construct then drops what it fetched and
// leaves the element alone). An element that the presentation's walks did not reach when the ticket
// was taken (a record of a test or a host of its own) is given back as it is.
struct ElementLoad {
  uint32_t sequence = 0;
  uint32_t ticket = 0;
  bool walked = false;  // the presentation's walks reached the element when the ticket was taken
};
ElementLoad BeginElementLoad(PresentationContext* context, ElementInstance* instance);
ElementInstance* ResumeElementLoad(PresentationContext* context, ElementInstance* instance, const ElementLoad& load);
base::StatusCode ComputeElementGeometry(PresentationContext* context, ElementInstance* instance, int32_t viewWidth,
                                        int32_t viewHeight);
base::StatusCode RedrawElementShape(ElementInstance* instance, PresentationContext* context, const PixelRect* clip);
void CaptureMouse(PresentationContext* context, ElementInstance* instance);
void ReleaseMouse(PresentationContext* context, ElementInstance* instance);
// A pixel value of a 16.16 fraction of a size: (size * fraction + 0x8000) >> 16, in 64 bits.
int32_t FractionToPixels(int32_t size, uint32_t fraction);

// --- Timers ---
inline constexpr uint32_t kTimerKindScript = 0;
inline constexpr uint32_t kTimerKindPaused = 1;
inline constexpr uint32_t kTimerKindAnimation = 100;
inline constexpr uint32_t kTimerCounterStart = 0x100;
base::StatusCode StartElementTimer(PresentationContext* context, uint32_t interval, uint32_t kind, uintptr_t* systemId,
                                   uint32_t* identifier);
base::StatusCode StopElementTimer(PresentationContext* context, uint32_t* identifier);
void SetTimerCounter(uint32_t value);  // for AttachModule and tests
uint32_t GetTimerCounter();

// --- Tooltips ---
void CreateTooltipWindow(PresentationContext* context, void* window);
void DestroyTooltipWindow(PresentationContext* context);
base::StatusCode AddElementTooltip(PresentationContext* context, void* window, ElementInstance* instance);
void RemoveElementTooltip(PresentationContext* context, void* window, ElementInstance* instance);

// --- Background and border ---
base::StatusCode FillElementBackground(ElementInstance* instance, PresentationContext* context, const PixelRect& clip);
// Calls a property's setter; 21305 for a read-only computed property.
int32_t CallPropertySetter(const ScriptPropertyEntry& entry, PresentationContext* context, ElementInstance* instance,
                           uintptr_t value);
void DrawElementBorder(ElementInstance* instance, PresentationContext* context, const PixelRect& clip);
// The colour of line i of n on a border side (exposed for tests).
uint32_t BorderLineColour(uint32_t borderType, uint32_t inner, uint32_t outer, uint32_t side, int32_t line,
                          int32_t lines);

// --- Script tables ---
// Argument types of a method.
inline constexpr uint32_t kArgNumber = 1;
inline constexpr uint32_t kArgText = 2;
inline constexpr uint32_t kArgAny = 0xFF;
inline constexpr uint32_t kMaxMethodArgs = 8;
// args[i] points at argument i (an int32_t for numbers, a char* for texts), null when omitted.
using ScriptMethodHandler = script::MessageNumber (*)(PresentationContext* context, void* window,
                                                      ElementInstance* instance, void* const* args);
struct ScriptMethodEntry {
  uint32_t zero;
  ScriptMethodHandler handler;
  uint32_t argCount;
  uint32_t argTypes[kMaxMethodArgs];
};
// Property kinds (low byte) and value types (second byte).
inline constexpr uint32_t kPropStored = 0;
inline constexpr uint32_t kPropComputed = 1;
inline constexpr uint32_t kPropSubRecord = 2;
inline constexpr uint32_t kValNumber = 1 << 8;
inline constexpr uint32_t kValText = 2 << 8;
inline constexpr uint32_t kValX = 3 << 8;
inline constexpr uint32_t kValY = 4 << 8;
inline constexpr uint32_t kValData = 5 << 8;
using ScriptPropertyGetter = int32_t (*)(PresentationContext* context, ElementInstance* instance, uintptr_t* value);
using ScriptPropertySetter = int32_t (*)(PresentationContext* context, ElementInstance* instance, uintptr_t value);
struct ScriptSubEntry {
  uint32_t kind;
  uint32_t property;
};
struct ScriptPropertyEntry {
  uint32_t kind;
  uint32_t ownerTag;  // 0 = any element
  uint32_t property;
  uint32_t descType;                 // kind 2: the descriptor type
  ScriptPropertyGetter getter;       // kind 1
  ScriptPropertySetter setter;       // kind 1; null = read-only
  const ScriptSubEntry* subEntries;  // kind 2; null for a 0x102 text of the current language
  const char* subNames;              // kind 2
};
// Message numbers of the UNIV methods and properties.
inline constexpr script::MessageNumber kMsgEventMissing = 21300;
inline constexpr script::MessageNumber kMsgIntervalMissing = 21301;
inline constexpr script::MessageNumber kMsgReadOnly = 21305;

// The UNIV type: its record, and its script names and tables.
const ElementType& UnivElementType();
extern const char kUnivMethodNames[];
extern const ScriptMethodEntry kUnivMethods[];
extern const char kUnivPropertyNames[];
extern const ScriptPropertyEntry kUnivProperties[];
// Shared default slots for types that need nothing.
base::StatusCode DefaultAfterPresent(ElementInstance*, PresentationContext*);
base::StatusCode DefaultResized(ElementInstance*, PresentationContext*, int32_t, int32_t);
base::StatusCode DefaultSettingChanged(ElementInstance*, PresentationContext*, uint32_t, uintptr_t);

}  // namespace engine
