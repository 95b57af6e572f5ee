// The form controls in a presentation shown through the window procedure: onInput counts of buttons,
// check boxes and radio buttons by mouse and keys, focus cycling across layers, radio groups across
// layers and window objects, editing with selection and the field styles, list navigation, the
// scroll bar's geometry and its 50 ms repeat on a recorded timer, the combo box's drop-down list, the
// script properties and window objects of every kind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "control/form_control.h"
#include "control/form_edit.h"
#include "control/form_list.h"
#include "control/form_scroll_bar.h"
#include "engine/script_host.h"
#include "engine/text_element.h"
#include "engine/window_proc.h"
#include "qdk/qdk.h"
#include "tests/control/form_test_fixture.h"
#include "tests/engine/script_host_test_os.h"

using namespace control;
using namespace control::form_test;

namespace {

// An element line block: its tag, name, place (pixels of the 640 x 480 page) and further lines.
std::string Element(const std::string& tag, const std::string& name, int x, int y, int w, int h,
                    const std::string& extra = "") {
  // The number that carries the font depends on the tag: 18 for WOBJ, 14 for the others. Both use
  // size 11, the size the list tests pass to LineHeight when they work out pointer positions.
  const std::string font = tag == "WOBJ" ? "18" : "14";
  // Pixels are turned into fractions of the page, so callers can click at the same pixel numbers
  // they placed an element with. The further lines go in last and unchanged, so each must end with
  // its own newline or it would run into the next element's block.
  return "element " + tag + "\n title " + name + "\n left " + FormTest::WidthFraction(x) + "\n top " +
         FormTest::HeightFraction(y) + "\n width " + FormTest::WidthFraction(w) + "\n height " +
         FormTest::HeightFraction(h) + "\n font " + font + " 11 \"DejaVu Sans\"\n" + extra;
}

// --- Buttons, check boxes, radio buttons ---

TEST_F(FormTest, ButtonFiresOncePerClickAndTwiceForSpace) {
  ASSERT_TRUE(Open(Element("BTTN", "ok", 20, 20, 100, 30, " items 12 OK\n")));
  // The point lies inside the button, which covers x 20 to 120 and y 20 to 50. The click also
  // gives it the focus, which the Space key below relies on.
  Click(60, 35);
  EXPECT_EQ(Inputs("ok"), 1);
  EXPECT_NE(State("ok")->stateFlags & kFormFocused, 0u);
  EXPECT_EQ(State("ok")->stateFlags & kFormPressed, 0u) << "left up releases";
  // Down and up are sent separately so that the pressed flag can be read in between. The count
  // goes from 1 after the click to 2 on the way down and 3 on the way up.
  KeyDown(kKeySpace);
  EXPECT_EQ(Inputs("ok"), 2) << "Space down acts as a press";
  EXPECT_NE(State("ok")->stateFlags & kFormPressed, 0u);
  KeyUp(kKeySpace);
  EXPECT_EQ(Inputs("ok"), 3) << "Space up releases and fires again";
  EXPECT_EQ(State("ok")->stateFlags & kFormPressed, 0u);
}

// The box is checked by a click first, then each key is compared with the state just before it, so
// the table's order does not matter to the checks. The count runs 1, 2 for Return, unchanged for
// Tab and Shift, then 3 for 'A'.
TEST_F(FormTest, CheckBoxTogglesOnKeyUpButNeverForTabOrShift) {
  ASSERT_TRUE(Open(Element("CHCK", "c", 20, 20, 200, 24, " items 12 Zustimmen\n")));
  Click(30, 30);
  EXPECT_NE(State("c")->stateFlags & kFormPressed, 0u);
  EXPECT_EQ(Inputs("c"), 1);
  struct {
    uint32_t key;
    bool toggles;
  } const cases[] = {{kKeyReturn, true}, {kKeyTab, false}, {kKeyShift, false}, {'A', true}};
  for (const auto& c : cases) {
    const uint32_t before = State("c")->stateFlags & kFormPressed;
    const int32_t inputs = Inputs("c");
    // The page has no other control, so Tab leaves the focus on this box and the later 'A' still
    // reaches it.
    Key(c.key);
    EXPECT_EQ((State("c")->stateFlags & kFormPressed) != before, c.toggles) << "key " << c.key;
    EXPECT_EQ(Inputs("c"), inputs + (c.toggles ? 1 : 0)) << "key " << c.key;
  }
}

TEST_F(FormTest, InitiallyCheckedStyleAndStateProperty) {
  // "dword 11 1" checks a box or radio button from the start, and "dword 15 3" puts both radio
  // buttons into group 3. The second one starts unchecked so that writing its state has something
  // to change.
  ASSERT_TRUE(Open(Element("CHCK", "c", 20, 20, 200, 24, " dword 11 1\n") +
                   Element("RADI", "r1", 20, 60, 200, 24, " dword 15 3\n dword 11 1\n") +
                   Element("RADI", "r2", 20, 90, 200, 24, " dword 15 3\n")));
  EXPECT_NE(State("c")->stateFlags & kFormPressed, 0u);
  // Writing state checks a radio button without unchecking its group.
  EXPECT_EQ(FormSetState(context_, Find("r2"), 1), 0);
  uintptr_t value = 0;
  // r1 still reads 1 after r2 was set, so group 3 now holds two checked buttons. Only a click
  // keeps a group exclusive, as the next test shows; a script that writes the state has to clear
  // the others itself.
  EXPECT_EQ(FormGetState(context_, Find("r1"), &value), 0);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(FormGetState(context_, Find("r2"), &value), 0);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(FormSetState(context_, Find("c"), 0), 0);
  EXPECT_EQ(State("c")->stateFlags & kFormPressed, 0u);
}

// One group number, given by "dword 15", ties together two plain radio buttons, a window object of
// kind 5 and a button on a second layer. Each click must check its target and clear whichever
// member was checked before, wherever that one lives.
TEST_F(FormTest, RadioGroupsSpanLayersAndWindowObjects) {
  const std::string page = Element("RADI", "a", 20, 20, 150, 24, " dword 15 1\n") +
                           Element("RADI", "b", 20, 50, 150, 24, " dword 15 1\n") +
                           Element("RADI", "other", 20, 80, 150, 24, " dword 15 2\n dword 11 1\n") +
                           Element("WOBJ", "w", 20, 110, 150, 24, " dword 22 5\n dword 15 1\n");
  const std::string layer = Element("RADI", "layered", 300, 20, 150, 24, " dword 15 1\n");
  ASSERT_TRUE(Open(page, layer));
  // The state is looked up by name at each call, so the lambda shows the flags as they are after
  // the latest click.
  auto checked = [&](const char* name) { return (State(name)->stateFlags & kFormPressed) != 0; };
  Click(30, 30);
  EXPECT_TRUE(checked("a"));
  // The layer's button lies at x 300, clear of the page's buttons, which end at x 170, so the
  // click can only mean the layered one.
  Click(310, 30);
  EXPECT_TRUE(checked("layered"));
  EXPECT_FALSE(checked("a"));
  Click(30, 120);
  EXPECT_TRUE(checked("w"));
  EXPECT_FALSE(checked("layered"));
  // "other" was checked at the start in group 2 and has to survive three clicks in group 1.
  EXPECT_TRUE(checked("other")) << "another group stays";
  Click(30, 60);
  EXPECT_TRUE(checked("b"));
  EXPECT_FALSE(checked("w"));
  // Four clicks give four calls in total: a button that loses its check because another was
  // clicked does not fire its own onInput.
  EXPECT_EQ(Inputs("a") + Inputs("b") + Inputs("w") + Inputs("layered"), 4);
}

TEST_F(FormTest, TabCyclesTheFocusBothWaysAcrossLayers) {
  const std::string page = Element("BTTN", "one", 20, 20, 100, 30) + Element("CHCK", "two", 20, 60, 100, 24) +
                           Element("EFLD", "three", 20, 100, 200, 30);
  const std::string layer = Element("LBOX", "four", 300, 20, 200, 100, " items 12 x y\n");
  ASSERT_TRUE(Open(page, layer));
  const char* order[] = {"one", "two", "three", "four"};
  // The names of all focused controls are joined, not just the first one found. If the old control
  // kept its flag after a Tab, the result would read "onetwo" and the comparison would fail.
  auto focused = [&]() {
    std::string names;
    for (const char* n : order) {
      if ((State(n)->stateFlags & kFormFocused) != 0) names += n;
    }
    return names;
  };
  // The focus is set directly instead of by a click, because a click would fire onInput and spoil
  // the check that nothing was recorded.
  SetFormFocus(context_, Find("one"), 0, 0);
  std::string forward;
  for (int i = 0; i < 4; ++i) {
    // The order follows the page's elements and then the layer's. The fourth Tab wraps from "four"
    // on the layer back to "one" on the page.
    Key(kKeyTab);
    forward += focused() + " ";
  }
  EXPECT_EQ(forward, "two three four one ");
  std::string backward;
  for (int i = 0; i < 4; ++i) {
    // Shift must still be down when Tab arrives, so it is pressed and released around it in every
    // round. The forward pass ended on "one", which is why the first step back wraps to "four".
    KeyDown(kKeyShift);
    Key(kKeyTab);
    KeyUp(kKeyShift);
    backward += focused() + " ";
  }
  EXPECT_EQ(backward, "four three two one ");
  EXPECT_TRUE(g_recorded->inputs.empty()) << "moving the focus fires nothing";
}

// --- Edit fields ---

TEST_F(FormTest, ShiftArrowsSelectAndTypingReplacesTheSelection) {
  ASSERT_TRUE(Open(Element("EFLD", "e", 20, 20, 300, 30, " items 12 abcdefgh\n")));
  SetFormFocus(context_, Find("e"), 0, 0);
  FormControlState* s = State("e");
  // The field takes the focus with its caret at 0, so five steps to the right put it between 'e'
  // and 'f'.
  for (int i = 0; i < 5; ++i) Key(kKeyRight);
  EXPECT_EQ(s->caretIndex, 5);
  KeyDown(kKeyShift);
  Key(kKeyLeft);
  Key(kKeyLeft);
  KeyUp(kKeyShift);
  // The selection is kept in ascending order even when it was made leftwards: start 3, end 5. The
  // caret stays at the end that moved, here 3.
  EXPECT_EQ(s->selectionStart, 3);
  EXPECT_EQ(s->selectionEnd, 5);
  EXPECT_EQ(s->caretIndex, 3);
  // The selected "de" goes and 'X' takes its place at 3, which leaves the caret at 4. Removing and
  // inserting are one input, so onInput fires once.
  Type("X");
  EXPECT_STREQ(s->text, "abcXfgh");
  EXPECT_EQ(s->caretIndex, 4);
  EXPECT_EQ(Inputs("e"), 1);
  // Moving without Shift drops the selection; End and Home with Shift select to the ends.
  KeyDown(kKeyShift);
  Key(kKeyEnd);
  KeyUp(kKeyShift);
  // Shift with End extends from the caret at 4 to the text's length, now 7.
  EXPECT_EQ(s->selectionStart, 4);
  EXPECT_EQ(s->selectionEnd, 7);
  Key(kKeyLeft);  // caret 7 to 6, the selection gone
  // An end of 0 stands for no selection. Had the selection survived the arrow key, the Backspace
  // below would have removed "fgh" instead of one character.
  EXPECT_EQ(s->selectionEnd, 0);
  // With the caret at 6, Backspace takes the 'g' before it.
  Key(kKeyBack);
  EXPECT_STREQ(s->text, "abcXfh");
  Key(kKeyHome);
  Key(kKeyDelete);
  EXPECT_STREQ(s->text, "bcXfh");
  // The three calls are the typed 'X', the Backspace and the Delete. Arrows, Home and End change
  // only the caret or the selection and do not count.
  EXPECT_EQ(Inputs("e"), 3);
  // Backspace at the start and Delete at the end remove nothing and still fire onInput (scripts may
  // count the keys).
  Key(kKeyBack);
  EXPECT_STREQ(s->text, "bcXfh");
  EXPECT_EQ(Inputs("e"), 4);
  Key(kKeyEnd);
  Key(kKeyDelete);
  EXPECT_STREQ(s->text, "bcXfh");
  EXPECT_EQ(Inputs("e"), 5);
}

// A field without text differs from one whose caret is merely at an edge: here Backspace and
// Delete do not fire at all, while with text present they fire even when nothing is removed.
TEST_F(FormTest, EmptyFieldIgnoresBackspaceAndDelete) {
  ASSERT_TRUE(Open(Element("EFLD", "e", 20, 20, 300, 30)));
  SetFormFocus(context_, Find("e"), 0, 0);
  Key(kKeyBack);
  Key(kKeyDelete);
  EXPECT_EQ(Inputs("e"), 0);
  Type("a");
  Key(kKeyBack);
  Key(kKeyBack);  // empty again: nothing
  // Typing 'a' and the first Backspace make two. The second Backspace finds the field empty again
  // and adds nothing.
  EXPECT_EQ(Inputs("e"), 2);
}

TEST_F(FormTest, FieldStylesFilterAndMapTypedCharacters) {
  // The bytes are Windows-1252. Upper case maps 0xFF to 0x9F and 0x9A to 0x8A, both outside the
  // usual distance of 0x20, and leaves 0xDF alone, as it has no single-byte capital. Lower case
  // leaves 0xD7 alone, which is a sign and not a letter.
  struct {
    uint32_t style;
    const char* typed;
    const char* result;
  } const cases[] = {
      {0, "aB1\xe4", "aB1\xe4"},
      {kStyleDigits, "a1b2-3", "123"},
      {kStyleUpper, "ab\xe4\xff\x9a\xdf", "AB\xc4\x9f\x8a\xdf"},
      {kStyleLower, "AB\xc4\x9f\xd7", "ab\xe4\xff\xd7"},
      {kStyleReadOnly, "abc", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    // Each case opens its own presentation, so the one from the case before is closed first. On
    // the first pass there may be none yet, hence the null check before the window is read.
    engine::CloseInWindow(&context_, context_ != nullptr ? context_->window : nullptr);
    ASSERT_TRUE(Open(Element("EFLD", "e", 20, 20, 300, 30, " dword 11 " + std::to_string(c.style) + "\n")));
    SetFormFocus(context_, Find("e"), 0, 0);
    Type(c.typed);
    const FormControlState* s = State("e");
    // The text pointer can be null when nothing was ever stored, as in the read-only case, and a
    // std::string must not be built from null.
    EXPECT_EQ(std::string(s->text != nullptr ? s->text : ""), c.result);
  }
}

TEST_F(FormTest, ReadOnlyFieldIgnoresBackspaceAndDelete) {
  ASSERT_TRUE(Open(Element("EFLD", "e", 20, 20, 300, 30, " dword 11 0x40\n items 12 fest\n")));
  SetFormFocus(context_, Find("e"), 0, 0);
  // End comes before Backspace and Home before Delete, so that each key has a character it could
  // remove. Otherwise the text would stay "fest" for the wrong reason.
  Key(kKeyEnd);
  Key(kKeyBack);
  Key(kKeyHome);
  Key(kKeyDelete);
  EXPECT_STREQ(State("e")->text, "fest");
  EXPECT_EQ(Inputs("e"), 0);
}

TEST_F(FormTest, ContentAndNumberProperties) {
  ASSERT_TRUE(Open(Element("EFLD", "e", 20, 20, 300, 30, " items 12 42\n") + Element("BTTN", "b", 20, 60, 100, 30)));
  uintptr_t value = 0;
  EXPECT_EQ(FormGetNumber(context_, Find("e"), &value), 0);
  EXPECT_EQ(value, 42u);
  // Properties travel as uintptr_t, so a negative number is cast on its way in. It must come back
  // out as the signed text "-7" and not as a huge positive number.
  EXPECT_EQ(FormSetNumber(context_, Find("e"), static_cast<uintptr_t>(-7)), 0);
  EXPECT_EQ(FormGetContent(context_, Find("e"), &value), 0);
  // For a text property the value is a pointer to the characters, carried in the same integer type
  // as a number.
  EXPECT_STREQ(reinterpret_cast<const char*>(value), "-7");
  // Texts beyond the result buffer come back cut at 259 characters.
  const std::string longText(400, 'x');
  EXPECT_EQ(FormSetContent(context_, Find("e"), reinterpret_cast<uintptr_t>(longText.c_str())), 0);
  // The field itself keeps all 400 characters; the cut happens only when the content is read
  // through the property.
  EXPECT_EQ(State("e")->textLength, 400);
  EXPECT_EQ(FormGetContent(context_, Find("e"), &value), 0);
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(value)), kFormResultSize - 1);
  // A push button has no content.
  EXPECT_EQ(FormGetContent(context_, Find("b"), &value), kMsgNoSuchAttribute);
}

TEST_F(FormTest, CaretFollowsTheTextAndIsAtLeastOnePixelHigh) {
  // An element lower than the caret margins still gets a caret one pixel high.
  ASSERT_TRUE(Open(Element("EFLD", "e", 20, 20, 300, 30, " items 12 Wort\n") +
                   Element("EFLD", "flat", 20, 100, 300, 5, " items 12 Wort\n")));
  // The position 0, 0 leaves the caret in front of the first character, so its place is just the
  // element's corner plus the text inset.
  SetFormFocus(context_, Find("e"), 0, 0);
  EXPECT_EQ(g_recorded->caretX, 20 + kTextInset);
  EXPECT_EQ(g_recorded->caretY, 20 + kTextInset);
  EXPECT_GT(g_recorded->caretHeight, 10);
  Key(kKeyEnd);
  // The bound is loose on purpose: four letters are wider than 20 pixels at this size, while the
  // exact width depends on the font.
  EXPECT_GT(g_recorded->caretX, 20 + kTextInset + 20);
  // A press right of the text puts the caret at its end, left of it at its start.
  SetFormFocus(context_, Find("e"), 300, 30);
  EXPECT_EQ(State("e")->caretIndex, 4);
  SetFormFocus(context_, Find("e"), 0, 30);
  EXPECT_EQ(State("e")->caretIndex, 0);
  SetFormFocus(context_, Find("flat"), 0, 0);
  // The element is only 5 pixels high, so taking the margins off would leave no height at all
  // without the lower limit.
  EXPECT_EQ(g_recorded->caretHeight, 1);
}

// --- Lists ---

std::string Items(int count) {
  // Gives " items 12 Eintrag0 Eintrag1 ..." with the closing newline that Element needs from its
  // further lines.
  std::string items = " items 12";
  for (int i = 0; i < count; ++i) items += " Eintrag" + std::to_string(i);
  return items + "\n";
}

TEST_F(FormTest, ListNavigationScrollsTheSelectionIntoView) {
  // LineHeight counts in 1/256 pixel. The list is made 5.5 lines high so that 5 whole lines fit
  // and rounding to pixels cannot change that number.
  const double line = LineHeight(11) / 256.0;
  ASSERT_GT(line, 0);
  ASSERT_TRUE(Open(Element("LBOX", "l", 20, 20, 200, static_cast<int>(line * 5.5), Items(20))));
  SetFormFocus(context_, Find("l"), 0, 0);
  FormControlState* s = State("l");
  // The top moves no further than needed to show the selection. End selects 19 and puts the top at
  // 20 - 5 = 15; Page Up goes to 14, above the top, so the top becomes 14. Page Down from 13
  // selects 18, and the top has to be 18 - 5 + 1 = 14 to keep it as the last visible line.
  struct {
    uint32_t key;
    int32_t selected;
    int32_t top;
  } const steps[] = {
      {kKeyEnd, 19, 15},   {kKeyPageUp, 14, 14}, {kKeyUp, 13, 13}, {kKeyPageDown, 18, 14}, {kKeyDown, 19, 15},
      {kKeyRight, 19, 15}, {kKeyHome, 0, 0},     {kKeyLeft, 0, 0}, {kKeyPageUp, 0, 0},     {kKeyPageDown, 5, 1},
  };
  int32_t inputs = 0;
  for (const auto& step : steps) {
    const int32_t before = s->caretIndex;
    Key(step.key);
    EXPECT_EQ(s->bar.visible, 5);
    EXPECT_EQ(s->caretIndex, step.selected) << "key " << step.key;
    EXPECT_EQ(s->bar.top, step.top) << "key " << step.key;
    // The expected count grows only when the step changes the selection. Right on the last line,
    // and Left and Page Up on the first, are keys that move nothing.
    inputs += before != step.selected ? 1 : 0;
    EXPECT_EQ(Inputs("l"), inputs) << "only moves fire onInput";
  }
}

TEST_F(FormTest, ListClickSelectsTheLineUnderThePointer) {
  const int32_t line = LineHeight(11);
  ASSERT_TRUE(Open(Element("LBOX", "l", 20, 20, 200, ((line * 5) >> 8) + 4, Items(20))));
  Click(40, 20 + ((line * 2 + line / 2) >> 8));
  EXPECT_EQ(State("l")->caretIndex, 2);
  EXPECT_EQ(Inputs("l"), 1);
  Click(40, 20 + ((line * 2 + line / 2) >> 8));
  EXPECT_EQ(Inputs("l"), 1) << "the same line again changes nothing";
  Click(40, 20 + ((line * 4 + line / 2) >> 8));
  EXPECT_EQ(State("l")->caretIndex, 4);
  // Index 7 lies below the five visible lines, so it could not be reached by a click without
  // scrolling first.
  EXPECT_EQ(FormSetListIndex(context_, Find("l"), 7), 0);
  uintptr_t value = 0;
  EXPECT_EQ(FormGetListIndex(context_, Find("l"), &value), 0);
  EXPECT_EQ(value, 7u);
}

TEST_F(FormTest, ScrollBarArrowRepeatsEvery50MsUntilReleased) {
  const int32_t line = LineHeight(11);
  const int height = ((line * 5) >> 8) + 2;
  ASSERT_TRUE(Open(Element("LBOX", "l", 20, 20, 200, height, Items(20) + " dword 11 8\n")));
  FormControlState* s = State("l");
  ASSERT_EQ(s->bar.barWidth, 16);
  ASSERT_EQ(s->bar.arrowHeight, 16);
  // The lower arrow: the bottom 16 pixels of the strip at the right edge.
  engine::SendToWindow(context_, context_->window, engine::kWmLButtonDown, 1, 0, 20 + 200 - 5, 20 + height - 5);
  // The first step comes with the press itself; the timer only adds further ones.
  EXPECT_EQ(s->bar.top, 1);
  EXPECT_NE(s->bar.flags & kBarLowerArrow, 0u);
  ASSERT_EQ(g_recorded->timers.size(), 1u);
  EXPECT_EQ(g_recorded->timers[0].interval, kScrollRepeatInterval);
  // The low byte of a timer's id tells what kind it is.
  EXPECT_EQ(g_recorded->timers[0].id & 0xFF, kScrollRepeatTimerKind);
  // The id is kept because the list of timers is empty by the time it is used again below.
  const uint32_t id = g_recorded->timers[0].id;
  // Each tick scrolls one line, so two ticks take the top from 1 to 3.
  FireTimer(id);
  FireTimer(id);
  EXPECT_EQ(s->bar.top, 3);
  // Leaving the list box releases the arrow and stops the repeat.
  Move(20 + 200 - 5, 20 + height - 5, 1);
  Move(400, 400, 1);
  EXPECT_TRUE(g_recorded->timers.empty());
  EXPECT_EQ(s->bar.flags, 0u);
  // A tick that arrives after the timer was stopped must do nothing, because the arrow is no
  // longer held.
  FireTimer(id);
  EXPECT_EQ(s->bar.top, 3);
  EXPECT_EQ(Inputs("l"), 0) << "scrolling is no input";
}

TEST_F(FormTest, ComboBoxDropDownChoiceFiresOnce) {
  const int32_t line = LineHeight(11);
  // The quoted pair is an item of its own: the list has four lines, and the third one is empty.
  ASSERT_TRUE(Open(Element("CMBO", "k", 20, 20, 200, 30, " items 12 Rot Gr\xfcn \"\" Blau\n")));
  FormControlState* s = State("k");
  // A combo box starts with the first line of its list as its text.
  EXPECT_STREQ(s->text, "Rot");
  Click(20 + 200 - 4, 30);  // the drop button
  ASSERT_NE(s->stateFlags & kFormListOpen, 0u);
  EXPECT_EQ(g_recorded->focusCalls, 0) << "the open list keeps the keyboard";
  EXPECT_EQ(g_recorded->dropDownsOpen, 1);
  EXPECT_EQ(s->caretIndex, 0);
  EXPECT_EQ(s->bar.top, 0);
  ASSERT_NE(ComboListPaint(context_, Find("k")), nullptr);
  EXPECT_EQ(s->bar.itemCount, 4);
  // The empty third line is drawn too: the pointer over line 3 picks "Blau".
  ComboListMouseMove(context_, Find("k"), 10, (line * 3 + line / 2) >> 8);
  EXPECT_EQ(s->caretIndex, 3);
  // Moving the pointer only marks a line. Letting go is what takes it over as the text, closes the
  // list and fires onInput.
  ComboListLeftUp(context_, Find("k"), 10, (line * 3 + line / 2) >> 8);
  EXPECT_STREQ(s->text, "Blau");
  EXPECT_EQ(s->stateFlags & kFormListOpen, 0u);
  EXPECT_EQ(g_recorded->dropDownsOpen, 0);
  EXPECT_EQ(Inputs("k"), 1);
  EXPECT_EQ(g_recorded->focusCalls, 1) << "the keyboard goes back to the presentation window";
  // A second press opens it again; a press on the button closes it without a choice.
  Click(20 + 200 - 4, 30);
  Click(20 + 200 - 4, 30);
  EXPECT_EQ(g_recorded->dropDownsOpen, 0);
  EXPECT_EQ(Inputs("k"), 1);
  EXPECT_STREQ(s->text, "Blau");
}

TEST_F(FormTest, ComboBoxEditsLikeAFieldWithoutItsStyles) {
  // The 0x40 in these flags makes an edit field read-only, as tested above. In a combo box it must
  // have no effect, and the typed 'x' and 'Y' must keep their case.
  ASSERT_TRUE(Open(Element("CMBO", "k", 20, 20, 200, 30, " items 12 ab\n dword 11 0xC0\n")));
  SetFormFocus(context_, Find("k"), 0, 0);
  Key(kKeyEnd);
  Type("xY");
  EXPECT_STREQ(State("k")->text, "abxY");
  EXPECT_EQ(Inputs("k"), 2);
}

TEST_F(FormTest, EmptyComboListGivesAnEmptyText) {
  ASSERT_TRUE(Open(Element("CMBO", "k", 20, 20, 200, 30)));
  FormControlState* s = State("k");
  EXPECT_EQ(s->textLength, 0);
  Click(20 + 200 - 4, 30);
  ASSERT_NE(s->stateFlags & kFormListOpen, 0u);
  ComboListLeftUp(context_, Find("k"), 5, 5);
  EXPECT_EQ(s->textLength, 0);
  // Letting go over a list without lines still counts as a choice, so onInput fires although the
  // text stays empty.
  EXPECT_EQ(Inputs("k"), 1);
}

TEST_F(FormTest, TextElementScrollBarScrollsItsLines) {
  std::string lines;
  // The doubled backslash puts the two characters \n into the description, where they stand for a
  // line break inside the quoted text.
  for (int i = 0; i < 40; ++i) lines += "Zeile " + std::to_string(i) + "\\n";
  // 0x111: left aligned, with the scroll bar; lines of 16 page pixels, 100 pixels: 6 visible.
  ASSERT_TRUE(Open("element TEXT\n title t\n left " + WidthFraction(20) + "\n top " + HeightFraction(20) + "\n width " +
                   WidthFraction(300) + "\n height " + HeightFraction(100) +
                   "\n textfont 11 \"DejaVu Sans\"\n dword 13 0x111\n texts 22 \"" + lines + "\"\n"));
  auto* text = static_cast<engine::TextState*>(Find("t")->typeState);
  ASSERT_NE(text, nullptr);
  ASSERT_GT(text->scroll.lineCount, 8);
  EXPECT_EQ(text->scroll.topLine, 0);
  // The point lies 4 pixels in from the lower right corner, on the lower arrow. The press scrolls
  // one line at once and leaves a timer running for the rest.
  engine::SendToWindow(context_, context_->window, engine::kWmLButtonDown, 1, 0, 20 + 300 - 4, 20 + 100 - 4);
  EXPECT_EQ(text->scroll.topLine, 1);
  ASSERT_EQ(g_recorded->timers.size(), 1u);
  FireTimer(g_recorded->timers[0].id);
  EXPECT_EQ(text->scroll.topLine, 2);
  // Here the button's release stops the repeat, where the list box test stops it by moving the
  // pointer away.
  engine::SendToWindow(context_, context_->window, engine::kWmLButtonUp, 0, 0, 20 + 300 - 4, 20 + 100 - 4);
  EXPECT_TRUE(g_recorded->timers.empty());
  // The lower track pages by the visible lines (at most to the last page); a press on the text itself
  // does not scroll.
  engine::SendToWindow(context_, context_->window, engine::kWmLButtonDown, 1, 0, 20 + 300 - 4, 20 + 70);
  engine::SendToWindow(context_, context_->window, engine::kWmLButtonUp, 0, 0, 20 + 300 - 4, 20 + 70);
  const int32_t paged =
      ClampScrollTop(2 + text->scroll.visibleLines, text->scroll.lineCount, text->scroll.visibleLines);
  EXPECT_EQ(text->scroll.visibleLines, 6);
  EXPECT_EQ(text->scroll.topLine, paged);
  Click(40, 40);
  EXPECT_EQ(text->scroll.topLine, paged);
}

// --- Window objects ---

TEST_F(FormTest, WindowObjectsBecomeTheirKind) {
  std::string page;
  for (int kind = 1; kind <= 7; ++kind) {
    // The objects are stacked 50 pixels apart and are 40 high, so w6 covers y 270 to 310. "dword
    // 22" chooses the kind.
    page += Element("WOBJ", "w" + std::to_string(kind), 20, 20 + 50 * (kind - 1), 200, 40,
                    " dword 22 " + std::to_string(kind) + "\n items 16 eins zwei\n");
  }
  ASSERT_TRUE(Open(page));
  // The entries stand in the order of the kind numbers: 1 is an edit field, 6 a check box.
  const uint32_t kinds[] = {kFormEdit, kFormButton, kFormCombo, kFormList, kFormRadio, kFormCheck};
  for (int kind = 1; kind <= 6; ++kind) EXPECT_EQ(FormKindOf(Find("w" + std::to_string(kind))), kinds[kind - 1]);
  EXPECT_EQ(FormKindOf(Find("w7")), 0u) << "an unknown kind constructs nothing";
  uintptr_t value = 0;
  EXPECT_EQ(FormGetContent(context_, Find("w1"), &value), 0);
  // The same two items are used differently by kind: an edit field joins them with line breaks, a
  // combo box shows the first, and a list box keeps them as lines with an empty text of its own.
  EXPECT_STREQ(reinterpret_cast<const char*>(value), "eins\r\nzwei");
  EXPECT_EQ(FormGetContent(context_, Find("w3"), &value), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(value), "eins");
  EXPECT_EQ(FormGetContent(context_, Find("w4"), &value), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(value), "");
  EXPECT_EQ(FormSetContent(context_, Find("w4"), reinterpret_cast<uintptr_t>("x")), 0);
  // A property that does not fit the kind is refused with a message code instead of giving an
  // empty value: content on buttons and radio buttons, a list index on an edit field, a state on a
  // combo box.
  EXPECT_EQ(FormGetContent(context_, Find("w2"), &value), kMsgNoSuchAttribute);
  EXPECT_EQ(FormSetContent(context_, Find("w5"), reinterpret_cast<uintptr_t>("x")), kMsgNoSuchAttribute);
  EXPECT_EQ(FormGetListIndex(context_, Find("w1"), &value), kMsgNoSuchAttribute);
  EXPECT_EQ(FormGetListIndex(context_, Find("w4"), &value), 0);
  EXPECT_EQ(FormGetState(context_, Find("w3"), &value), kMsgNoSuchAttribute);
  EXPECT_EQ(FormGetState(context_, Find("w6"), &value), 0);
  Click(30, 20 + 50 * 5 + 20);
  EXPECT_EQ(Inputs("w6"), 1);
  EXPECT_NE(State("w6")->stateFlags & kFormPressed, 0u);
}

}  // namespace

// --- Through the interpreter ---

// onInput scripts run by the real interpreter: counters and a property read of the content.
class FormScriptTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    // Skipping in the base SetUp returns only from that function, so this one has to ask before it
    // starts the interpreter.
    if (IsSkipped()) return;
    engine::SetScriptRuns(nullptr);
    engine::SetEngineScriptOs(engine::TestScriptOs());
    ASSERT_EQ(engine::InitScripts(), base::kSuccess);
  }
  void TearDown() override {
    // TearDown runs even after a skipped SetUp. The presentation is closed while the interpreter
    // still exists, then the interpreter ends, and only then are its system functions taken away.
    if (g_recorded != nullptr) {
      engine::CloseInWindow(&context_, context_ != nullptr ? context_->window : nullptr);
      engine::TermScripts();
      engine::SetEngineScriptOs(nullptr);
    }
    FormTest::TearDown();
  }
  int32_t Variable(const char* name) {
    // The start value of -1 is one that no test expects, so a lookup that writes nothing cannot
    // pass for a count of 0.
    int32_t value = -1;
    engine::ScriptVariableNumber(context_, name, &value);
    return value;
  }
};

TEST_F(FormScriptTest, OnInputScriptsCountAndReadTheContent) {
  // The three counters are declared in the presentation's onConstruct, so the scripts of both
  // controls share them.
  const std::string presentation =
      "presentation\n width 640\n height 480\n start Seite\n"
      " script onConstruct \"int b\\nint e\\nint n\"\n";
  // The button's script colours Mark only if the nested conditions hold, and would turn its own
  // background to 1 if it ran a second time. The field's script reads its content's length and
  // colours the button once that is 2, so a script on one element changes another.
  context_ = engine::BuildAndOpen(
      presentation + "page Seite\n" +
          Element("BTTN", "Knopf", 20, 20, 100, 30,
                  " script 16 \"b = b + 1\\nn = 0\\nn = 1\\nif b == 1 then\\nif n == 1 then\\n"
                  "Mark.bgcolor = 255\\nendif\\nendif\\nif b > 1 then\\nKnopf.bgcolor = 1\\n"
                  "endif\\nMark.repaint\"\n") +
          Element("EFLD", "Feld", 20, 60, 200, 30,
                  " script 16 \"e = e + 1\\nn = strlen(Feld.content)\\nif n == 2 then\\nKnopf.bgcolor = 65280\\n"
                  "endif\"\n") +
          "element UNIV\n title Mark\n left 0.5\n top 0.5\n width 0.1\n height 0.1\n bgcolor 0xC0C0C0\n",
      &file_);
  ASSERT_NE(context_, nullptr);
  // Only the address is used, as the window's handle. It is static because TearDown closes the
  // window through context_->window after the test body has returned.
  static int window;
  context_->window = &window;
  ASSERT_TRUE(engine::ShowInWindow(context_, &window));
  engine::SendToWindow(context_, &window, engine::kWmLButtonDown, 1, 0, 40, 30);
  engine::SendToWindow(context_, &window, engine::kWmLButtonUp, 0, 0, 40, 30);
  EXPECT_EQ(Variable("b"), 1);
  EXPECT_EQ(qdk::QueryTagParamDefault(Find("Mark")->chunk, qdk::ids::kPropBackColor, 0), 255u);
  // Mark covers x 320 to 384 and y 240 to 288, so this pixel is inside it. The attribute above
  // shows that the script wrote the colour, the pixel that the repaint drew it. The mask drops the
  // top byte, which is no part of the colour.
  EXPECT_EQ(engine::ViewPixel(context_, 340, 260) & 0xFFFFFF, 255u);
  SetFormFocus(context_, Find("Feld"), 0, 0);
  for (char c : std::string("ab")) engine::SendToWindow(context_, &window, engine::kWmChar, c, 0);
  EXPECT_EQ(Variable("e"), 2);
  // The script for 'b' already sees both characters, so the text is changed before onInput runs.
  EXPECT_EQ(Variable("n"), 2);
  EXPECT_EQ(qdk::QueryTagParamDefault(Find("Knopf")->chunk, qdk::ids::kPropBackColor, 0), 0x00FF00u);
}
