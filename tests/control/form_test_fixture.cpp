/*
 * Drives form controls through a whole presentation with no real window. SetUp hands the engine a
 * fake screen and callbacks that write to one shared record, then installs the element tables,
 * script runs and fonts. Open turns element text into a shown presentation, and the input helpers
 * send window messages to it, so a test exercises the engine's own dispatch. Results are read from
 * the shared record or from a control's state found by element name. Open must succeed before the
 * lookup and input helpers are used.
 */
#include "tests/control/form_test_fixture.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/byte_order.h"
#include "control/control_types.h"
#include "engine/element_tree.h"
#include "engine/script_host.h"
#include "engine/window_proc.h"
#include "qdk/qdk.h"
#include "render/font_manager.h"
#include "render/raster.h"
#include "render/text_draw.h"
#include "tests/engine/text_fixture.h"

namespace control::form_test {

// Global because the platform callbacks are captureless lambdas and cannot reach the fixture.
// Non-null only between SetUp and TearDown.
Recorded* g_recorded = nullptr;

namespace {

// Only the address matters: it identifies the window to the engine, and the value is not read
// here.
int g_windowObject;
tests::DejaVuLister g_lister;

// The property starts with a 32-bit little-endian length, and the characters follow at offset 4.
// The name ends at that length or at an earlier NUL. An element without the property yields an
// empty name.
std::string NameOf(const engine::ElementInstance* instance) {
  const uint8_t* name = qdk::QueryTagParamExists(instance->chunk, qdk::ids::kPropName);
  if (name == nullptr) return "";
  return std::string(reinterpret_cast<const char*>(name + 4),
                     strnlen(reinterpret_cast<const char*>(name + 4), base::LoadLe32(name)));
}

int32_t RecordEvent(engine::PresentationContext*, void*, engine::ElementInstance* instance, int32_t event) {
  if (event == kEventInput && g_recorded != nullptr) g_recorded->inputs.push_back(NameOf(instance));
  return 0;
}
int32_t NoStatements(engine::PresentationContext*, engine::ElementInstance*, const char*) { return 0; }
int32_t NoResume(engine::PresentationContext*) { return 0; }
const engine::ScriptRuns kRuns = {RecordEvent, NoStatements, NoResume};

struct FindWalk {
  std::string name;
  engine::ElementInstance* found = nullptr;
};

int32_t FindStep(engine::ElementInstance* instance, int32_t, void* user) {
  auto* walk = static_cast<FindWalk*>(user);
  if (NameOf(instance) != walk->name) return 1;
  walk->found = instance;
  return 0;
}

}  // namespace

void FormTest::SetUp() {
  // Skipping leaves SetUp before anything is allocated, yet gtest still runs TearDown, which
  // recognises this case by the null record.
  if (!std::filesystem::exists(std::string(tests::kDejaVuFolder) + "DejaVuSans.ttf")) {
    GTEST_SKIP() << "fonts-dejavu-core is not installed";
  }
  g_recorded = new Recorded;
  screen_.clientW = kWidth;
  screen_.clientH = kHeight;
  view_ = engine::FakeScreenPlatform(&screen_);
  engine::SetViewPlatform(&view_);
  platform_.setTimer = [](void*, uint32_t id, uint32_t interval) -> uintptr_t {
    g_recorded->timers.push_back({id, interval});
    return id;
  };
  platform_.killTimer = [](void*, uint32_t id) {
    auto& t = g_recorded->timers;
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i].id == id) t.erase(t.begin() + static_cast<std::ptrdiff_t>(i));
    }
  };
  platform_.showCaret = [](void*, int32_t x, int32_t y, int32_t height) {
    g_recorded->caretX = x;
    g_recorded->caretY = y;
    g_recorded->caretHeight = height;
  };
  engine::SetEnginePlatform(&platform_);
  forms_.keyHeld = [](uint32_t key) { return key == kKeyShift && g_recorded->shiftHeld; };
  forms_.openDropDown = [](engine::PresentationContext*, engine::ElementInstance*, const engine::PixelRect&) -> void* {
    ++g_recorded->dropDownsOpen;
    // Any non-null pointer serves as the drop-down's handle; the counter's address is at hand and
    // outlives the presentation.
    return &g_recorded->dropDownsOpen;
  };
  forms_.closeDropDown = [](void*) { --g_recorded->dropDownsOpen; };
  forms_.focusWindow = [](void*) { ++g_recorded->focusCalls; };
  SetFormPlatform(&forms_);
  engine::SetElementTables(&ControlElementTables());
  engine::SetScriptRuns(&kRuns);
  ASSERT_EQ(render::CreateRasterTables(), base::kSuccess);
  ASSERT_EQ(render::InitFonts(&g_lister), base::kSuccess);
}

void FormTest::TearDown() {
  if (g_recorded == nullptr) return;
  // Closing comes first, while the fonts, tables and callbacks are still in place. The record goes
  // last because the callbacks dereference it unchecked.
  engine::CloseInWindow(&context_, &g_windowObject);
  render::TermFonts();
  render::FreeRasterTables();
  engine::SetScriptRuns(nullptr);
  SetFormPlatform(nullptr);
  engine::SetEnginePlatform(nullptr);
  engine::RemoveEngineTables();
  delete g_recorded;
  g_recorded = nullptr;
}

bool FormTest::Open(const std::string& elements, const std::string& layer) {
  // The foreground line belongs to the presentation header, so it must be added before the first
  // page line; the layer's own page follows at the end.
  std::string description = "presentation\n width 640\n height 480\n start Seite\n";
  if (!layer.empty()) description += " foreground Vorn\n";
  description += "page Seite\n" + elements;
  if (!layer.empty()) description += "page Vorn\n flags 1\n" + layer;
  context_ = engine::BuildAndOpen(description, &file_);
  if (context_ == nullptr) return false;
  context_->window = &g_windowObject;
  return engine::ShowInWindow(context_, &g_windowObject);
}

engine::ElementInstance* FormTest::Find(const std::string& name) {
  FindWalk walk{name};
  engine::ForEachElement(context_, FindStep, &walk, engine::kLayerAll);
  return walk.found;
}

FormControlState* FormTest::State(const std::string& name) { return FormStateOf(Find(name)); }

void FormTest::Click(int32_t x, int32_t y) {
  engine::SendToWindow(context_, &g_windowObject, engine::kWmLButtonDown, 1, 0, x, y);
  engine::SendToWindow(context_, &g_windowObject, engine::kWmLButtonUp, 0, 0, x, y);
}

void FormTest::KeyDown(uint32_t key) {
  // Set before the message goes out, so a handler asking keyHeld already sees Shift down. KeyUp
  // clears it after its message, so Shift counts as held for every key sent between the two calls.
  if (key == kKeyShift) g_recorded->shiftHeld = true;
  engine::SendToWindow(context_, &g_windowObject, engine::kWmKeyDown, key, 0);
}

void FormTest::KeyUp(uint32_t key) {
  engine::SendToWindow(context_, &g_windowObject, engine::kWmKeyUp, key, 0);
  if (key == kKeyShift) g_recorded->shiftHeld = false;
}

void FormTest::Key(uint32_t key) {
  KeyDown(key);
  KeyUp(key);
}

void FormTest::Type(const std::string& text) {
  // The cast keeps bytes above 127 positive: a signed char of -28 is sent as 228, not
  // sign-extended. Each byte becomes one character message, without key-down or key-up.
  for (char c : text) engine::SendToWindow(context_, &g_windowObject, engine::kWmChar, static_cast<uint8_t>(c), 0);
}

void FormTest::Move(int32_t x, int32_t y, uintptr_t keys) {
  engine::SendToWindow(context_, &g_windowObject, engine::kWmMouseMove, keys, 0, x, y);
}

void FormTest::FireTimer(uint32_t id) { engine::SendToWindow(context_, &g_windowObject, engine::kWmTimer, id, 0); }

int32_t FormTest::Inputs(const std::string& name) const {
  int32_t n = 0;
  // Counts exact name matches since SetUp; nothing resets the list between actions.
  for (const std::string& s : g_recorded->inputs) n += s == name ? 1 : 0;
  return n;
}

// Needs the fonts that SetUp initialised. Returns 0 if the font cannot be opened.
int32_t FormTest::LineHeight(int32_t points) {
  render::TrueTypeFont* font = nullptr;
  if (render::OpenFontByName("DejaVu Sans", &font) != base::kSuccess) return 0;
  render::CharFormat format{};
  format.mask = 0xFFFF;
  format.height = format.width = points;
  format.matrix[0] = format.matrix[5] = format.matrix[10] = format.matrix[15] = 1;
  int32_t height = 0;
  render::GetFontHeight(font, &format, &height);
  render::ReleaseFont(&font);
  return height;
}

// Gives a 16.16 fixed-point fraction of the height, rounded to nearest: 100 pixels is 100 / 480 *
// 65536 = 13653.3, written 0x3555. Pixels must not be negative, since converting a negative double
// to unsigned is undefined.
std::string FormTest::HeightFraction(double pixels) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%X", static_cast<uint32_t>(pixels / kHeight * 65536.0 + 0.5));
  return text;
}

// Divides by the width instead, so the same 100 pixels give 10240, written 0x2800.
std::string FormTest::WidthFraction(double pixels) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%X", static_cast<uint32_t>(pixels / kWidth * 65536.0 + 0.5));
  return text;
}

}  // namespace control::form_test
