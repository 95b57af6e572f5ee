// The list box (tag LBOX) and the combo box (tag CMBO) with its drop-down list: item lists from the
// current-language text (CR LF separated; sorted copies with the sorted style), the selected or
// highlighted item, keyboard navigation, the owner-drawn scroll bar, and the drop-down list's window
// behaviour (ComboList... below), which the Windows build's window procedure of the class
// "Sandrel combo listbox class" (control/win/form_combo_list_win.cpp) calls with the context and the
// element it keeps in its window words.
//
// The top line is always kept within max(0, min(top, items - visible)); the drop-down list draws
// every line, empty ones too, so the line under the pointer is the line chosen.
//
// Memory: the drop-down list's off-screen surface belongs to the state and is freed when the list
// window goes (ComboListDestroyed) or with the element.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "control/form_control.h"

namespace control {

inline constexpr uint32_t kDefaultDropDownRows = 8;  // property 17
inline constexpr char kComboListClassName[] = "Sandrel combo listbox class";

// The items of a list box or combo box as shown (sorted with the sorted style).
std::vector<std::string> FormListItems(engine::PresentationContext* context, engine::ElementInstance* instance);
// Refreshes the line height, the item count and the visible lines of a list box and clamps the top.
void UpdateListMetrics(engine::PresentationContext* context, engine::ElementInstance* instance, FormControlState* state,
                       const render::RasterRect& inner);

// The drop-down list: opened and closed by the combo box's button.
void OpenComboList(engine::PresentationContext* context, engine::ElementInstance* instance);
void CloseComboList(engine::PresentationContext* context, FormControlState* state);
// The list window's messages (client coordinates); each returns after its repaint request.
void ComboListMouseMove(engine::PresentationContext* context, engine::ElementInstance* instance, int32_t x, int32_t y);
void ComboListLeftDown(engine::PresentationContext* context, engine::ElementInstance* instance, int32_t x, int32_t y);
void ComboListLeftUp(engine::PresentationContext* context, engine::ElementInstance* instance, int32_t x, int32_t y);
void ComboListKillFocus(engine::PresentationContext* context, engine::ElementInstance* instance);
// Paints the list into its off-screen surface and returns it (null without one).
engine::ViewSurface* ComboListPaint(engine::PresentationContext* context, engine::ElementInstance* instance);
void ComboListDestroyed(engine::ElementInstance* instance);

const engine::ElementType& ListBoxElementType();
const engine::ElementType& ComboBoxElementType();
const engine::InputInterface& ListBoxInput();
const engine::InputInterface& ComboBoxInput();

// Shared with the window object's tables.
int32_t FormGetListIndex(engine::PresentationContext* context, engine::ElementInstance* instance, uintptr_t* value);
int32_t FormSetListIndex(engine::PresentationContext* context, engine::ElementInstance* instance, uintptr_t value);

}  // namespace control
