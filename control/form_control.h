// The control build's self-drawn form controls: the record they all share (FormControlState), the
// helpers they share (fonts and text attributes, layout scaling, clipping, colours, keyboard focus and
// Tab cycling, caret placement, edit text with its selection) and the push button (BTTN), check box
// (CHCK) and radio button (RADI) types with their radio groups. The edit field, list box, combo box
// and window object (control/form_edit.h, form_list.h, form_window_object.h) build on the same
// foundation; the owner-drawn scroll bar is control/form_scroll_bar.h.
//
// Everything runs on the window thread and paints under the process-wide drawing lock. A user action
// that changes a control's value runs the element's onInput script (event 16). The frames of buttons,
// boxes and arrows are drawn here in the classic three-dimensional look with the system colours of
// FormPlatform (the Windows build installs GetSysColor; the stand-in holds the classic defaults).
//
// Memory: the state is an OwnMemBlock of the instance (freed by the framework after Destruct); it owns
// its edit text (an OwnMemBlock) and holds one reference to its font. Instances are never kept across a
// script run: after onInput handlers return at once.
#pragma once
#include <cstdint>

#include "base/status.h"
#include "engine/element.h"
#include "engine/text_edit.h"
#include "engine/view.h"
#include "render/rtf.h"
#include "render/surface.h"
#include "render/truetype.h"

namespace control {

// --- Kinds and flags ---
inline constexpr uint32_t kFormEdit = 1;
inline constexpr uint32_t kFormButton = 2;
inline constexpr uint32_t kFormCombo = 3;
inline constexpr uint32_t kFormList = 4;
inline constexpr uint32_t kFormRadio = 5;
inline constexpr uint32_t kFormCheck = 6;

// State flags.
inline constexpr uint32_t kFormFocused = 0x01;
inline constexpr uint32_t kFormPressed = 0x02;  // pushed (button) or checked (check box, radio button)
inline constexpr uint32_t kFormCaretShown = 0x10;
inline constexpr uint32_t kFormListOpen = 0x20;
inline constexpr uint32_t kFormShiftHeld = 0x40;

// Style flags (property 11; a window object's are translated, control/form_window_object.h).
inline constexpr uint32_t kStyleChecked = 0x01;
inline constexpr uint32_t kStyleBoxRight = 0x02;
inline constexpr uint32_t kStyleSorted = 0x04;
inline constexpr uint32_t kStyleScrollBar = 0x08;
inline constexpr uint32_t kStylePassword = 0x20;
inline constexpr uint32_t kStyleReadOnly = 0x40;
inline constexpr uint32_t kStyleDigits = 0x80;
inline constexpr uint32_t kStyleLower = 0x1000;
inline constexpr uint32_t kStyleUpper = 0x2000;

// The element event a changed value runs.
inline constexpr int32_t kEventInput = 16;
// The message of a script property the window object's kind lacks.
inline constexpr int32_t kMsgNoSuchAttribute = 21240;

// Defaults of the colour properties: the selection text and its background.
inline constexpr uint32_t kDefaultSelectText = 0xFFFFFF;
inline constexpr uint32_t kDefaultSelectBack = 0x000060;
inline constexpr uint32_t kDefaultBackground = 0xFFFFFF;  // property 5, for the selected run's text

// Geometry in pixels: the text inset of edit text, the box of check boxes and radio buttons and the
// caption's distance from the box side, the size of 16 page units for drop buttons and scroll bars.
inline constexpr int32_t kTextInset = 3;
inline constexpr int32_t kBoxWidth = 16;
inline constexpr int32_t kCaptionOffset = 24;
inline constexpr int32_t kButtonInset = 2;
inline constexpr int32_t kPageUnits16 = 16;
// The module-wide result buffer of the text properties: 259 characters and a zero.
inline constexpr uint32_t kFormResultSize = 260;

// --- The scroll bar record (twelve words) ---
inline constexpr uint32_t kBarLowerArrow = 0x01;
inline constexpr uint32_t kBarUpperArrow = 0x02;
inline constexpr uint32_t kBarThumb = 0x04;
inline constexpr uint32_t kBarUpperTrack = 0x08;
inline constexpr uint32_t kBarLowerTrack = 0x10;

struct ScrollBarRecord {
  int32_t itemCount;
  int32_t visible;
  int32_t top;
  int32_t lineHeight;  // 24.8
  int32_t thumbTop;
  int32_t thumbBottom;
  int32_t dragOffset;
  uint32_t flags;
  int32_t barWidth;
  int32_t arrowHeight;
  int32_t lastY;
  uint32_t repeatTimer;
};
static_assert(sizeof(ScrollBarRecord) == 48, "twelve 32-bit words");

struct FormControlState {
  render::TrueTypeFont* font;
  uint32_t kind;
  uint32_t stateFlags;
  uint32_t styleFlags;
  int32_t caretIndex;  // also the list box's selected and the combo box's highlighted item
  int32_t anchor;
  int32_t selectionStart;
  int32_t selectionEnd;
  int32_t textLength;
  void* dropDownWindow;
  engine::ViewSurface* dropDownSurface;
  char* text;  // OwnMemBlock with its terminating zero; null: empty
  ScrollBarRecord bar;
  render::CharFormat attributes;
  int32_t caretHeight;     // pixels of the caret made by CreateFormCaret
  uint32_t listClosedAt;   // tick count when the drop-down list closed on a loss of focus
  bool listClosedByFocus;  // a press on the drop button right after that does not open it again
};

// The property numbers of a tag: form controls and window objects number them apart.
struct FormProperties {
  uint32_t style;
  uint32_t texts;
  uint32_t textColour;
  uint32_t selectBack;
  uint32_t selectText;
  uint32_t font;
  uint32_t group;
  uint32_t rows;
};
const FormProperties& FormPropertiesOf(uint32_t tag);

// --- The platform of the form controls ---
// System colour numbers of GetSysColor used here.
inline constexpr int32_t kColorScrollbar = 0;
inline constexpr int32_t kColorWindow = 5;
inline constexpr int32_t kColorWindowText = 8;
inline constexpr int32_t kColorBtnFace = 15;
inline constexpr int32_t kColorBtnShadow = 16;
inline constexpr int32_t kColorBtnText = 18;
inline constexpr int32_t kColorBtnHighlight = 20;
inline constexpr int32_t kColor3dDkShadow = 21;
inline constexpr int32_t kColor3dLight = 22;

// Virtual keys the controls read: the editing's (engine/text_edit.h) and the space bar.
using engine::kKeyBack;
using engine::kKeyDelete;
using engine::kKeyDown;
using engine::kKeyEnd;
using engine::kKeyHome;
using engine::kKeyLeft;
using engine::kKeyPageDown;
using engine::kKeyPageUp;
using engine::kKeyReturn;
using engine::kKeyRight;
using engine::kKeyShift;
using engine::kKeyTab;
using engine::kKeyUp;
inline constexpr uint32_t kKeySpace = 0x20;

struct FormPlatform {
  // Whether a key is held now (GetKeyState's top bit): Shift for Shift+Tab.
  bool (*keyHeld)(uint32_t virtualKey) = [](uint32_t) { return false; };
  // A system colour as 0xRRGGBB; the stand-in answers the classic scheme.
  uint32_t (*systemColour)(int32_t index) = nullptr;
  // The combo box's drop-down list: a window of the list class at the screen rectangle, given the
  // presentation window's client rectangle of the list; null when none could be made.
  void* (*openDropDown)(engine::PresentationContext* context, engine::ElementInstance* instance,
                        const engine::PixelRect& clientRect) =
      [](engine::PresentationContext*, engine::ElementInstance*, const engine::PixelRect&) -> void* { return nullptr; };
  void (*closeDropDown)(void* window) = [](void*) {};
  // The list's window class: registered at the combo box type's start, removed at its end.
  bool (*registerListClass)() = [] { return true; };
  void (*unregisterListClass)() = [] {};
  void (*repaintDropDown)(void* window) = [](void*) {};
  // Gives the keyboard focus to a window (the presentation window after a choice).
  void (*focusWindow)(void* window) = [](void*) {};
};
const FormPlatform& GetFormPlatform();
void SetFormPlatform(const FormPlatform* platform);  // null: the system's
// The system's platform: Win32 (control/win/form_platform_win.cpp) or the stand-in (form_platform_std.cpp).
const FormPlatform& SystemFormPlatform();
uint32_t FormSystemColour(int32_t index);

// --- Shared helpers ---
FormControlState* FormStateOf(engine::ElementInstance* instance);
// Font and attributes: the view's default font, then the chunk's font descriptor; opens the font.
base::StatusCode InitFormControl(engine::PresentationContext* context, FormControlState* state,
                                 engine::ElementInstance* instance, qdk::QdkObject* chunk);
// The attribute record's scale (view size / page size); 16 times each factor, rounded, when asked.
void LayoutFormControl(engine::PresentationContext* context, FormControlState* state, int32_t* scaled16X,
                       int32_t* scaled16Y);
// The current-language entry of the text property; an absent entry gives "" and 0.
void GetFormControlTextSource(engine::PresentationContext* context, engine::ElementInstance* instance,
                              const char** text, int32_t* length);
uint32_t GetFormControlFlags(engine::ElementInstance* instance);
void GetFormControlColours(engine::ElementInstance* instance, uint32_t* textColour, uint32_t* selectText,
                           uint32_t* selectBack);
// value * view width / page width (axis 0) or height (axis 1); E_FAIL for a zero page size or another axis.
base::StatusCode ScaleToView(engine::PresentationContext* context, int32_t value, int32_t axis, int32_t* out);
// The intersection of the rectangle, the clip and the view; 0 when empty.
int32_t ClipFormControl(engine::PresentationContext* context, const render::RasterRect& rect,
                        const engine::PixelRect& clip, render::RasterRect* visible);
// The element rectangle less its border; false when empty.
bool FormInnerRect(engine::PresentationContext* context, engine::ElementInstance* instance, render::RasterRect* inner);
// Refreshes the line height (24.8) from the font; 0 without a font.
void RefreshLineHeight(FormControlState* state);

// Focus and caret.
int32_t SetFormFocus(engine::PresentationContext* context, engine::ElementInstance* instance, int32_t x, int32_t y);
void CycleFormFocus(engine::PresentationContext* context, engine::ElementInstance* instance, bool forward);
base::StatusCode CreateFormCaret(engine::PresentationContext* context, engine::ElementInstance* instance,
                                 FormControlState* state);
// The caret index nearest to x (the first on equal distance), 0 to the text length.
int32_t FormTextIndexAtPoint(engine::PresentationContext* context, engine::ElementInstance* instance,
                             FormControlState* state, int32_t x, int32_t y);
// The boundary (0 to count) nearest to x, all in 1/256 pixel from the text's start; ties to the first.
int32_t NearestCharacterBoundary(const int32_t* advances, int32_t count, int64_t x);
void SetFormCaretToIndex(engine::PresentationContext* context, engine::ElementInstance* instance,
                         FormControlState* state, int32_t index);
void HideFormCaret(engine::PresentationContext* context, FormControlState* state);
// Places and shows the caret of a focused control with a text (edit, combo box).
void ShowFormCaret(engine::PresentationContext* context, engine::ElementInstance* instance, FormControlState* state);
// The edit text (asterisks for a password) from the rectangle's top left, the selection inverted.
void DrawFormControlText(const render::PixelSurface& surface, const render::RasterRect& rect, FormControlState* state,
                         engine::ElementInstance* instance, const render::RasterRect& clip);
void CheckRadioInGroup(engine::PresentationContext* context, engine::ElementInstance* instance);
// Runs onInput; the instance must not be used afterwards.
void FireFormInput(engine::PresentationContext* context, engine::ElementInstance* instance);
void RedrawFormControl(engine::PresentationContext* context, engine::ElementInstance* instance);
bool IsFormControlTag(uint32_t tag);
// The control's kind (the window object's after construction), 0 for others.
uint32_t FormKindOf(engine::ElementInstance* instance);

// Frames in the classic look (DrawFrameControl's button, check, radio and scroll parts).
enum class FormFrame { kPush, kCheck, kRadio, kArrowUp, kArrowDown, kCombo };
void DrawFormFrame(const render::PixelSurface& surface, const render::RasterRect& box, FormFrame frame, bool pushed,
                   const render::RasterRect& clip);
void DrawFormFocusRect(const render::PixelSurface& surface, const render::RasterRect& box,
                       const render::RasterRect& clip);
void FillFormRect(const render::PixelSurface& surface, const render::RasterRect& box, uint32_t colour,
                  const render::RasterRect& clip);

// Shared slots of all form controls.
base::StatusCode FormDestructFont(FormControlState* state);
base::StatusCode FormNothingHide(engine::ElementInstance*, engine::PresentationContext*, const engine::PixelRect&);
base::StatusCode FormNoPalette(engine::ElementInstance*, engine::PresentationContext*, int32_t*);
base::StatusCode FormNothingChanging(engine::ElementInstance*, engine::PresentationContext*, uint32_t, uint32_t);
// Allocates and zeroes the state; the kind, style flags, font and layout.
FormControlState* ConstructFormState(engine::ElementInstance* instance, engine::PresentationContext* context,
                                     uint32_t kind);
// Property changes common to all: the font (re-opened) and the style flags.
void FormCommonPropertyChanged(engine::ElementInstance* instance, engine::PresentationContext* context,
                               FormControlState* state, uint32_t mask0);
// The property bit of a change mask (ids below 32).
constexpr uint32_t FormMaskBit(uint32_t id) { return id < 32 ? 1u << id : 0; }

// The script methods of every form control: "setfocus"(x, y).
base::StatusCode FormGetMethods(engine::ElementInstance* instance, const char** names,
                                const engine::ScriptMethodEntry** entries);
// The operation table of a form control: its own slots, the shared do-nothing ones elsewhere.
using FormConstruct = base::StatusCode (*)(engine::ElementInstance*, engine::PresentationContext*, qdk::QdkObject*,
                                           uint64_t);
using FormDestruct = base::StatusCode (*)(engine::ElementInstance*, engine::PresentationContext*, qdk::QdkObject*);
using FormPaint = base::StatusCode (*)(engine::ElementInstance*, engine::PresentationContext*, qdk::QdkObject*,
                                       engine::ViewSurface*, const engine::PixelRect&);
using FormResized = base::StatusCode (*)(engine::ElementInstance*, engine::PresentationContext*, int32_t, int32_t);
using FormChanged = base::StatusCode (*)(engine::ElementInstance*, engine::PresentationContext*, uint32_t, uint32_t);
using FormPropertyTable = base::StatusCode (*)(engine::ElementInstance*, const char**,
                                               const engine::ScriptPropertyEntry**);
engine::ElementMethods MakeFormMethods(FormConstruct construct, FormDestruct destruct, FormPaint paint,
                                       FormResized resized, FormChanged propertyChanged,
                                       FormPropertyTable getProperties);

// The script property "state", shared with the other types.
int32_t FormSetFocusMethod(engine::PresentationContext* context, void* window, engine::ElementInstance* instance,
                           void* const* args);
int32_t FormGetState(engine::PresentationContext* context, engine::ElementInstance* instance, uintptr_t* value);
int32_t FormSetState(engine::PresentationContext* context, engine::ElementInstance* instance, uintptr_t value);

// --- The button types ---
const engine::ElementType& ButtonElementType();
const engine::ElementType& CheckBoxElementType();
const engine::ElementType& RadioElementType();
const engine::InputInterface& ButtonInput();
const engine::InputInterface& CheckBoxInput();
const engine::InputInterface& RadioInput();

}  // namespace control
