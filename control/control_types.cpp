/*
 * Merges the control's element records into the engine's five lookup tables: types, methods,
 * window, child and input interfaces. ControlTypeRows lists the control's records by tag, and
 * Merge runs once per table, taking one column of the rows through its pick function.
 * ControlElementTables builds the result on its first call and hands out pointers into vectors
 * that stay in place afterwards. The player's own tables are read and left unchanged.
 */
#include "control/control_types.h"

#include "control/dsea.h"
#include "control/flash_element.h"
#include "control/form_control.h"
#include "control/form_edit.h"
#include "control/form_list.h"
#include "control/form_text_scroll.h"
#include "control/form_window_object.h"
#include "control/metafile_element.h"
#include "control/movie_element.h"
#include "control/panorama_element.h"
#include "control/picture_element.h"
#include "control/scroll_text.h"
#include "engine/appl_side.h"

namespace control {

namespace {

// One table of the build: the player's entries with the rows' records for the same tags in their
// place, then the rows' new tags, then the zero tag that ends it.
std::vector<engine::ClassTableEntry> Merge(const engine::ClassTableEntry* player,
                                           const void* (*pick)(const ControlTypeRow&)) {
  std::vector<engine::ClassTableEntry> table;
  // A null player table counts as empty. Its end tag is left out of the copy, as new tags still
  // have to go in before the end.
  for (const engine::ClassTableEntry* e = player; e != nullptr && e->tag != 0; ++e) table.push_back(*e);
  for (const ControlTypeRow& row : ControlTypeRows()) {
    const void* pointer = pick(row);
    // A null in one column affects that table alone: the MOVI row brings its window interface but
    // leaves the input table as the player has it.
    if (pointer == nullptr) continue;
    bool replaced = false;
    // Replacing in place keeps the player's order, and the loop runs to the end so that a tag
    // listed twice gets the new pointer in both entries.
    for (engine::ClassTableEntry& e : table) {
      if (e.tag == row.tag) {
        e.pointer = pointer;
        replaced = true;
      }
    }
    if (!replaced) table.push_back({row.tag, pointer});
  }
  table.push_back({0, nullptr});
  return table;
}

}  // namespace

const std::vector<ControlTypeRow>& ControlTypeRows() {
  static const std::vector<ControlTypeRow> rows = {
      {qdk::kTagIMAG, &ControlImagType(), &ControlImagType().methods, nullptr, nullptr, &ControlImagInput()},
      {qdk::kTagPANO, &PanoramaElementType(), &PanoramaElementType().methods, nullptr, nullptr, &PanoramaInput()},
      {qdk::kTagMOVI, &MovieElementType(), &MovieElementType().methods, &MovieWindowInterface(), nullptr, nullptr},
      {qdk::kTagFLSH, &FlashElementType(), &FlashElementType().methods, &FlashWindowInterface(), nullptr, nullptr},
      {qdk::kTagSCRO, &ScrollTextElementType(), &ScrollTextElementType().methods, nullptr, nullptr, nullptr},
      {qdk::kTagCLIP, &ClipElementType(), &ClipElementType().methods, nullptr, nullptr, nullptr},
      {qdk::kTagDSEA, &DseaElementType(), &DseaElementType().methods, nullptr, nullptr, nullptr},
      {qdk::kTagBTTN, &ButtonElementType(), &ButtonElementType().methods, nullptr, nullptr, &ButtonInput()},
      {qdk::kTagCHCK, &CheckBoxElementType(), &CheckBoxElementType().methods, nullptr, nullptr, &CheckBoxInput()},
      {qdk::kTagRADI, &RadioElementType(), &RadioElementType().methods, nullptr, nullptr, &RadioInput()},
      {qdk::kTagEFLD, &EditElementType(), &EditElementType().methods, nullptr, nullptr, &EditInput()},
      {qdk::kTagLBOX, &ListBoxElementType(), &ListBoxElementType().methods, nullptr, nullptr, &ListBoxInput()},
      {qdk::kTagCMBO, &ComboBoxElementType(), &ComboBoxElementType().methods, nullptr, nullptr, &ComboBoxInput()},
      {qdk::kTagTEXT, &ControlTextType(), &ControlTextType().methods, nullptr, nullptr, &ControlTextInput()},
      {qdk::kTagWOBJ, &WindowObjectElementType(), &WindowObjectElementType().methods, nullptr, nullptr, nullptr},
  };
  return rows;
}

namespace {

// Owns the entries that `tables` points into. A copy of this object would still point at the first
// one's vectors, so it is built in place as a static.
struct BuiltTables {
  BuiltTables() {
    const engine::ElementTables& player = engine::PlayerElementTables();
    types = Merge(player.elementTypeTable, [](const ControlTypeRow& r) -> const void* { return r.type; });
    methods = Merge(player.elementMethodsTable, [](const ControlTypeRow& r) -> const void* { return r.methods; });
    windows = Merge(player.windowInterfaceTable, [](const ControlTypeRow& r) -> const void* { return r.window; });
    children = Merge(player.childInterfaceTable, [](const ControlTypeRow& r) -> const void* { return r.children; });
    inputs = Merge(player.inputInterfaceTable, [](const ControlTypeRow& r) -> const void* { return r.input; });
    // Comes last because data() is final only once the assignments above have given the vectors
    // their contents.
    tables = {types.data(), methods.data(), windows.data(), children.data(), inputs.data()};
  }
  std::vector<engine::ClassTableEntry> types, methods, windows, children, inputs;
  engine::ElementTables tables{};
};

}  // namespace

const engine::ElementTables& ControlElementTables() {
  static const BuiltTables built;
  return built.tables;
}

}  // namespace control
