// The control build's text element: the engine's TEXT type with the owner-drawn vertical scroll bar
// (control/form_scroll_bar.h) when its options ask for one (0x100): the bar is drawn after the text
// in the strip of its width at the right edge inside the border, presses on it scroll by a line or a
// page with the 50 ms repeat, the thumb is dragged, and everything else goes to the TEXT handlers.
//
// The text's scroll record (line count, top line, line height, bar width, arrow height) is the
// engine's; the rest of the bar's record (thumb, held parts, repeat timer) lives here per element
// state and goes with the element.
#pragma once

#include "engine/element.h"

namespace control {

const engine::ElementType& ControlTextType();
const engine::InputInterface& ControlTextInput();

}  // namespace control
