// The element types of the control build: the player's types, with the control's own types added
// (and, where the control has a type of its own for a tag the player knows, in place of the
// player's). Each row names a tag and its records; a null record keeps the player's (or the
// framework's default) for that tag.
//
// Memory: the tables are built once, on first use, and live as long as the program.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/element.h"

namespace control {

struct ControlTypeRow {
  uint32_t tag;
  const engine::ElementType* type;
  const engine::ElementMethods* methods;
  const engine::WindowInterface* window;
  const engine::ChildInterface* children;
  const engine::InputInterface* input;
};

// The control's own rows, in tag order of their addition.
const std::vector<ControlTypeRow>& ControlTypeRows();
// The five tables of the control build (the player's merged with ControlTypeRows()).
const engine::ElementTables& ControlElementTables();

}  // namespace control
