// The window object (tag WOBJ): a form control whose kind (property 22: 1 edit field, 2 push button,
// 3 combo box, 4 list box, 5 radio button, 6 check box) is chosen at construction, when the element
// takes that type's operations and input handlers for its whole life. It keeps its tag, so the shared
// helpers read the window object's own property numbers (12 style flags in their own coding, 13 text
// colour, 14 selection background, 15 selection text colour and radio group, 16 texts, 18 font), and
// its script tables stay its own: properties its kind lacks answer message 21240.
#pragma once
#include <cstdint>

#include "control/form_control.h"

namespace control {

// Property 12 of a window object in the form controls' style flags.
uint32_t TranslateWindowObjectStyle(uint32_t style);

const engine::ElementType& WindowObjectElementType();

}  // namespace control
