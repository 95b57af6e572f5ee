// The control build's tables: the command table in the control's order, and the element tables
// made of the player's.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "base/ansi_text.h"
#include "control/control_commands.h"
#include "control/control_types.h"
#include "engine/appl_side.h"

using namespace control;

namespace {

// The names are copied into std::string so that two tables compare by their text; comparing the
// const char pointers would only compare addresses.
std::vector<std::string> Names(const std::vector<script::NamedCommand>& table) {
  std::vector<std::string> names;
  for (const script::NamedCommand& c : table) names.push_back(c.name);
  return names;
}

TEST(ControlTablesTest, CommandOrder) {
  std::vector<std::string> player = Names(script::PlayerCommands());
  std::vector<std::string> names = Names(ControlCommands());
  // The player's commands keep their order; the control's follow Pause and Freeze.
  std::vector<std::string> withoutControls;
  // Names found in kControlOnlyCommandNames are counted and the others kept in table order, so the
  // rest must equal the player's list in content and sequence.
  size_t controlOnly = 0;
  for (const std::string& n : names) {
    const bool added = std::any_of(std::begin(kControlOnlyCommandNames), std::end(kControlOnlyCommandNames),
                                   [&](const char* c) { return n == c; });
    if (added) {
      ++controlOnly;
    } else {
      withoutControls.push_back(n);
    }
  }
  EXPECT_EQ(withoutControls, player);
  EXPECT_EQ(controlOnly, std::size(kControlOnlyCommandNames));  // the list mkqdk checks links against
  // Gives the index of the first match, or -1. A missing command cannot pass the checks below:
  // at("Pause") + 1 is at least 0, even when Pause itself is missing.
  auto at = [&](const char* name) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (base::EqualNamesI(names[i].c_str(), name)) return static_cast<int>(i);
    }
    return -1;
  };
  // The fixed total notices a command added to both tables, which the comparison with the player's
  // list lets through.
  EXPECT_EQ(names.size(), 41u);
  EXPECT_EQ(at("PlaySound"), at("Pause") + 1);
  EXPECT_EQ(at("StopSound"), at("Pause") + 2);
  EXPECT_EQ(at("PauseSound"), at("Pause") + 3);
  EXPECT_EQ(at("SetVolume"), at("Pause") + 4);
  EXPECT_EQ(at("PrintDialog"), at("Pause") + 5);
  EXPECT_EQ(at("SearchDialog"), at("Pause") + 6);
  EXPECT_EQ(at("SendMail"), at("Freeze") + 1);
  EXPECT_EQ(at("OpenPrinter"), at("Freeze") + 2);
  EXPECT_EQ(at("ClosePrinter"), at("Freeze") + 3);
  EXPECT_EQ(at("PrintPage"), at("Freeze") + 4);
  EXPECT_NE(ControlCommandTable(), nullptr);
}

TEST(ControlTablesTest, ElementTablesHoldThePlayersTypes) {
  const engine::ElementTables& player = engine::PlayerElementTables();
  const engine::ElementTables& tables = ControlElementTables();
  // The table ends with an entry whose tag is 0. Only the presence of each tag is asked, so the
  // control may hold an entry of its own for one of the player's types.
  for (const engine::ClassTableEntry* e = player.elementTypeTable; e->tag != 0; ++e) {
    EXPECT_NE(engine::FindClassTable(e->tag, tables.elementTypeTable), nullptr);
  }
  EXPECT_EQ(tables.elementMethodsTable[0].tag, player.elementMethodsTable[0].tag) << "the default (UNIV) stays first";
}

}  // namespace
