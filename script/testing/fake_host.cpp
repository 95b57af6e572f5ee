#include "script/testing/fake_host.h"

#include <cstring>

#include "base/ansi_text.h"
#include "base/memblock.h"
#include "script/calls.h"
#include "script/tables.h"

namespace script {

namespace {

FakeScriptHost* HostOf(ScriptContext* context) { return static_cast<FakeScriptHost*>(context->host); }
FakeScriptOs* OsOf(ScriptContext* context) { return static_cast<FakeScriptOs*>(context->os); }

std::string SlotText(ArgSlot* slot) {
  if (slot == nullptr) return "-";
  const char* text = reinterpret_cast<const char*>(slot->value);
  return std::string("\"") + (text ? text : "") + "\"";
}
std::string SlotNumber(ArgSlot* slot) {
  return slot == nullptr ? "-" : std::to_string(static_cast<int32_t>(static_cast<uint32_t>(slot->value)));
}
std::string SlotAny(ScriptContext* context, ArgSlot* slot) {
  if (slot == nullptr) return "-";
  return DescribeValue(context, *reinterpret_cast<ScriptValue*>(slot->value));
}

void Record(ScriptContext* context, const std::string& line) { HostOf(context)->transcript->Line(line); }

// --- Stand-in commands ---
int32_t SCRIPT_CALL CmdPrint(ScriptContext* c, void*, ArgSlot* a) {
  Record(c, "Print " + SlotAny(c, a));
  return 0;
}
int32_t SCRIPT_CALL CmdShowNextPage(ScriptContext* c, void*, ArgSlot* effect, ArgSlot* speed) {
  Record(c, "ShowNextPage " + SlotNumber(effect) + ", " + SlotNumber(speed));
  return 0;
}
int32_t SCRIPT_CALL CmdShowPreviousPage(ScriptContext* c, void*, ArgSlot* effect, ArgSlot* speed) {
  Record(c, "ShowPreviousPage " + SlotNumber(effect) + ", " + SlotNumber(speed));
  return 0;
}
int32_t SCRIPT_CALL CmdShowFirstPage(ScriptContext* c, void*, ArgSlot* effect, ArgSlot* speed) {
  Record(c, "ShowFirstPage " + SlotNumber(effect) + ", " + SlotNumber(speed));
  return 0;
}
int32_t SCRIPT_CALL CmdShowPage(ScriptContext* c, void*, ArgSlot* name, ArgSlot* effect, ArgSlot* speed) {
  Record(c, "ShowPage " + SlotText(name) + ", " + SlotNumber(effect) + ", " + SlotNumber(speed));
  return 0;
}
int32_t SCRIPT_CALL CmdPause(ScriptContext* c, void*, ArgSlot* delay) {
  Record(c, "Pause " + SlotNumber(delay));
  SetScriptPauseDelay(delay ? static_cast<uint32_t>(delay->value) : 0);
  return kScriptSuspend;
}
int32_t SCRIPT_CALL CmdWaitAnimation(ScriptContext* c, void*) {
  Record(c, "WaitAnimation");
  return kScriptWait;
}
int32_t SCRIPT_CALL CmdFail(ScriptContext* c, void*, ArgSlot* number) {
  Record(c, "Fail " + SlotNumber(number));
  return number ? static_cast<int32_t>(number->value) : 21238;
}

const CommandEntry kPrint = {0, reinterpret_cast<void*>(&CmdPrint), 1, {kValueAny}};
const CommandEntry kShowNextPage = {0, reinterpret_cast<void*>(&CmdShowNextPage), 2, {1, 1}};
const CommandEntry kShowPreviousPage = {0, reinterpret_cast<void*>(&CmdShowPreviousPage), 2, {1, 1}};
const CommandEntry kShowFirstPage = {0, reinterpret_cast<void*>(&CmdShowFirstPage), 2, {1, 1}};
const CommandEntry kShowPage = {0, reinterpret_cast<void*>(&CmdShowPage), 3, {2, 1, 1}};
const CommandEntry kPause = {0, reinterpret_cast<void*>(&CmdPause), 1, {1}};
const CommandEntry kWaitAnimation = {0, reinterpret_cast<void*>(&CmdWaitAnimation), 0, {}};
const CommandEntry kFailCommand = {0, reinterpret_cast<void*>(&CmdFail), 1, {1}};

// --- Stand-in functions ---
int32_t SCRIPT_CALL FnGetSystemInfo(ScriptContext* c, void*, ScriptToken* t, ArgSlot* which) {
  int32_t w, h;
  c->os->ScreenSize(&w, &h);
  int32_t n = which ? static_cast<int32_t>(which->value) : -1;
  SetValueInt(t->value, n == 0 ? w : n == 1 ? h : 0);
  return 0;
}
int32_t SCRIPT_CALL FnRnd(ScriptContext* c, void*, ScriptToken* t, ArgSlot* limit) {
  FakeScriptOs* os = OsOf(c);
  int32_t n = limit ? static_cast<int32_t>(limit->value) : 0;
  os->seed = static_cast<uint32_t>((static_cast<uint64_t>(os->seed) * 16807u) % 2147483647u);
  uint32_t size = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  SetValueInt(t->value, size == 0 ? 0 : static_cast<int32_t>(1 + os->seed % size));
  Record(c, "rnd " + std::to_string(n) + " -> " + std::to_string(ValueInt(t->value)));
  return 0;
}
int32_t SCRIPT_CALL FnDate(ScriptContext* c, void*, ScriptToken* t) {
  SetValueTicks(t->value, kValueDate, c->os->LocalTimeNow());
  return 0;
}
int32_t SCRIPT_CALL FnTime(ScriptContext* c, void*, ScriptToken* t) {
  SetValueTicks(t->value, kValueTime, c->os->LocalTimeNow());
  return 0;
}
int32_t SCRIPT_CALL FnGetLastKey(ScriptContext* c, void*, ScriptToken* t) {
  SetValueInt(t->value, HostOf(c)->lastKey);
  return 0;
}
int32_t SCRIPT_CALL FnCstr(ScriptContext* c, void*, ScriptToken* t, ArgSlot* n) {
  std::string text = std::to_string(n ? static_cast<int32_t>(n->value) : 0);
  std::memcpy(c->textBuffer, text.c_str(), text.size() + 1);
  SetValueText(t->value, c->textBuffer);
  return 0;
}
int32_t SCRIPT_CALL FnEcho(ScriptContext* c, void*, ScriptToken* t, ArgSlot* a) {
  if (a == nullptr) return 21239;
  ScriptValue v = *reinterpret_cast<ScriptValue*>(a->value);
  if (v.type == kValueText) {
    const char* text = ValueText(v);
    size_t n = std::strlen(text);
    if (n >= kScriptTextBufferSize) n = kScriptTextBufferSize - 1;
    std::memcpy(c->textBuffer, text, n);
    c->textBuffer[n] = 0;
    SetValueText(t->value, c->textBuffer);
  } else {
    t->value = v;
  }
  return 0;
}
int32_t SCRIPT_CALL FnFloat(ScriptContext* c, void*, ScriptToken* t, ArgSlot* n, ArgSlot* d) {
  long double v = n ? static_cast<int32_t>(n->value) : 0;
  if (d && static_cast<int32_t>(d->value) != 0) v /= static_cast<int32_t>(d->value);
  SetValueFloat(t->value, v);
  return 0;
}

const BuiltinFunctionEntry kGetSystemInfo = {kValueInt, reinterpret_cast<void*>(&FnGetSystemInfo), 1, {1}};
const BuiltinFunctionEntry kRnd = {kValueInt, reinterpret_cast<void*>(&FnRnd), 1, {1}};
const BuiltinFunctionEntry kDateFn = {kValueDate, reinterpret_cast<void*>(&FnDate), 0, {}};
const BuiltinFunctionEntry kTimeFn = {kValueTime, reinterpret_cast<void*>(&FnTime), 0, {}};
const BuiltinFunctionEntry kGetLastKey = {kValueInt, reinterpret_cast<void*>(&FnGetLastKey), 0, {}};
const BuiltinFunctionEntry kCstr = {kValueText, reinterpret_cast<void*>(&FnCstr), 1, {1}};
const BuiltinFunctionEntry kEcho = {kValueAny, reinterpret_cast<void*>(&FnEcho), 1, {kValueAny}};
const BuiltinFunctionEntry kFloatFn = {kValueAny, reinterpret_cast<void*>(&FnFloat), 2, {1, 1}};

// --- Methods of the fake element types ---
int32_t SCRIPT_CALL MSetTimer(ScriptContext* c, void*, ElementRef e, ArgSlot* delay, ArgSlot* repeat) {
  Record(c, "method " + HostOf(c)->NameOf(e) + ".settimer " + SlotNumber(delay) + ", " + SlotNumber(repeat));
  HostOf(c)->ChangeElementFlags(e, kElementScriptTimer, 0);
  return 0;
}
int32_t SCRIPT_CALL MEvent(ScriptContext* c, void*, ElementRef e, ArgSlot* event) {
  Record(c, "method " + HostOf(c)->NameOf(e) + ".event " + SlotNumber(event));
  if (event != nullptr) RunEventScript(c, e, static_cast<int32_t>(event->value));
  return 0;
}
int32_t SCRIPT_CALL MShow(ScriptContext* c, void*, ElementRef e) {
  Record(c, "method " + HostOf(c)->NameOf(e) + ".show");
  return 0;
}
int32_t SCRIPT_CALL MRemove(ScriptContext* c, void*, ElementRef e) {
  Record(c, "method " + HostOf(c)->NameOf(e) + ".remove");
  FreePausedScript(c, e);
  HostOf(c)->Remove(e);
  return 0;
}
int32_t SCRIPT_CALL MLoad(ScriptContext* c, void*, ElementRef e, ArgSlot* name) {
  Record(c, "method " + HostOf(c)->NameOf(e) + ".load " + SlotText(name));
  return 0;
}

// Each method's record keys its handler: (context, window, element, ArgSlot*...), SCRIPT_CALL.
const void* Handler(const void* function) { return function; }
const char kBaseMethodNames[] = "settimer\0event\0show\0remove\0";
const ElementMethod kBaseMethods[] = {
    {2, {1, 1}, Handler(reinterpret_cast<const void*>(&MSetTimer))},
    {1, {1}, Handler(reinterpret_cast<const void*>(&MEvent))},
    {0, {}, Handler(reinterpret_cast<const void*>(&MShow))},
    {0, {}, Handler(reinterpret_cast<const void*>(&MRemove))},
};
const char kImageMethodNames[] = "load\0";
const ElementMethod kImageMethods[] = {{1, {2}, Handler(reinterpret_cast<const void*>(&MLoad))}};

// --- Attributes ---
// Computed attributes: a number getter stores an int32_t, a text getter a const char*.
struct Accessors {
  int32_t (*get)(ScriptContext* context, ElementRef element, void* value);
  int32_t (*set)(ScriptContext* context, ElementRef element, uintptr_t value);  // null: read-only
};
int32_t GetCount(ScriptContext* c, ElementRef, void* value) {
  int32_t pages = 0;
  for (const auto& e : HostOf(c)->elements) pages += e.alive && e.tag == FakeTag("SIDE");
  *static_cast<int32_t*>(value) = pages;
  return 0;
}
int32_t GetColor(ScriptContext* c, ElementRef e, void* value) {
  int32_t v = 0;
  HostOf(c)->ReadNumber(e, 100, &v);
  *static_cast<int32_t*>(value) = v;
  return 0;
}
int32_t SetColor(ScriptContext* c, ElementRef e, uintptr_t value) {
  if (static_cast<int32_t>(static_cast<uint32_t>(value)) < 0) return 21238;
  HostOf(c)->WriteNumber(e, 100, static_cast<int32_t>(static_cast<uint32_t>(value)));
  return 0;
}
int32_t GetLabel(ScriptContext* c, ElementRef e, void* value) {
  static std::string label;
  label.clear();
  HostOf(c)->ReadText(e, 101, &label);
  *static_cast<const char**>(value) = label.c_str();
  return 0;
}
int32_t SetLabel(ScriptContext* c, ElementRef e, uintptr_t value) {
  HostOf(c)->WriteText(e, 101, reinterpret_cast<const char*>(value));
  return 0;
}

const uint32_t kKeyPairs[] = {kFormNumber, 1, kFormText, 2, kFormX, 3, kFormY, 4};
const char kKeyNames[] = "speed\0title\0x\0y\0";
const Accessors kCount = {GetCount, nullptr};
const Accessors kColor = {GetColor, SetColor};
const Accessors kLabel = {GetLabel, SetLabel};

// Base type (UNIV) attributes: kind, owner tag, property, descriptor type, sub-forms, sub-names, key.
const char kBaseAttributeNames[] = "name\0left\0top\0width\0height\0border\0count\0color\0label\0caption\0key\0link\0";
const ElementAttribute kBaseAttributes[] = {
    {0x0200, 0, 6},                                              // name: text property 6
    {0x0300, 0, 0},                                              // left: x property 0
    {0x0400, 0, 1},                                              // top: y property 1
    {0x0300, 0, 9},                                              // width: x property 9
    {0x0400, 0, 10},                                             // height: y property 10
    {0x0500, 0, 5},                                              // border: raw property 5
    {0x0101, FakeTag("APPL"), 0, 0, nullptr, nullptr, &kCount},  // count: getter only, main only
    {0x0101, 0, 0, 0, nullptr, nullptr, &kColor},                // color: getter and setter
    {0x0201, 0, 0, 0, nullptr, nullptr, &kLabel},                // label: getter and setter
    {0x0002, 0, 22, 0x102},                                      // caption: the texts in the language slots
    {0x0002, 0, 23, 0x107, kKeyPairs, kKeyNames},                // key: sub-attributes
    {0x0200, 0, 7},                                              // link: text property 7
};
const char kImageAttributeNames[] = "smooth\0";
const ElementAttribute kImageAttributes[] = {{0x0100, FakeTag("IMAG"), 11}};  // smooth: number 11, IMAG only

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

// --- FakeScriptOs ---

int32_t FakeScriptOs::ShowScriptError(const ScriptErrorReport& report) {
  errors.push_back(report);
  int32_t answer = 1;
  if (!errorAnswers.empty()) {
    answer = errorAnswers.front();
    errorAnswers.pop_front();
  }
  transcript_->Line("error " + std::to_string(report.number) + " [" + report.caption + "] element " +
                    report.elementName + ", event " + report.eventName + ", line " + std::to_string(report.line) +
                    ": " + report.message + " | " + report.sourceLine + (answer == 1 ? " -> go on" : " -> stop"));
  return answer;
}

int32_t FakeScriptOs::CompareText(const char* a, const char* b, bool ignoreCase) {
  return base::OrderNames(a, b, ignoreCase);
}

bool FakeScriptOs::DateText(int64_t ticks, std::string* text) {
  CivilDateTime c;
  if (!TicksToCivil(ticks, &c)) return false;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04d", c.day, c.month, c.year);
  *text = buffer;
  return true;
}

bool FakeScriptOs::TimeText(int64_t ticks, std::string* text) {
  CivilDateTime c;
  if (!TicksToCivil(ticks, &c)) return false;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", c.hour, c.minute, c.second);
  *text = buffer;
  return true;
}

int64_t FakeScriptOs::LocalTimeNow() {
  if (now != 0) return now;
  return CivilToTicks(CivilDateTime{2003, 7, 1, 12, 0, 0, 0});
}

uint32_t FakeScriptOs::ShellExecute(const char* verb, const char* file, const char* parameters) {
  transcript_->Line(std::string("os ShellExecute ") + (verb ? verb : "") + " " + (file ? file : "") + " " +
                    (parameters ? parameters : ""));
  return 42;
}
int32_t FakeScriptOs::MessageBox(const char* text, const char* caption, uint32_t style) {
  transcript_->Line(std::string("os MessageBox ") + (caption ? caption : "") + ": " + (text ? text : ""));
  return 1;
}
bool FakeScriptOs::RegistryRead(const char* key, const char* name, std::vector<uint8_t>* data, uint32_t* type) {
  auto it = registry.find(std::string(key) + "\\" + name);
  if (it == registry.end()) return false;
  *type = it->second.first;
  *data = it->second.second;
  return true;
}
bool FakeScriptOs::RegistryWrite(const char* key, const char* name, const std::vector<uint8_t>& data, uint32_t type) {
  registry[std::string(key) + "\\" + name] = {type, data};
  transcript_->Line(std::string("os RegistryWrite ") + key + "\\" + name);
  return true;
}
bool FakeScriptOs::ReadFile(const char* path, std::vector<uint8_t>* bytes) {
  auto it = files.find(path);
  if (it == files.end()) return false;
  *bytes = it->second;
  return true;
}
bool FakeScriptOs::FileExists(const char* path) { return files.count(path) != 0; }
bool FakeScriptOs::OpenFileDialog(const char*, std::string* path) {
  *path = "C:\\fake\\chosen.txt";
  return true;
}

// --- FakeScriptHost ---

FakeScriptHost::FakeScriptHost(Transcript* t, int32_t pageWidth, int32_t pageHeight) : transcript(t) {
  info.pageWidth = pageWidth;
  info.pageHeight = pageHeight;
  ElementRef main = Add(FakeTag("APPL"), "Slideshow");
  Add(FakeTag("SIDE"), "Seite 0000");
  ElementRef bild1 = Add(FakeTag("IMAG"), "Bild1");
  Add(FakeTag("IMAG"), "Bild2");
  ElementRef text1 = Add(FakeTag("TEXT"), "Text1");
  ElementRef bar = Add(FakeTag("IMAG"), "Quorvel_Kopie");
  Add(FakeTag("UNIV"), "prev");
  Add(FakeTag("UNIV"), "play");
  (void)main;
  // Bild1 covers the whole page; the control bar keeps the template's fractions.
  Find(bild1)->numbers = {{0, 0}, {1, 0}, {9, 0xFFFF}, {10, 0xFFFF}, {11, 0x401}};
  Find(bild1)->raws[5] = {1, 2, 3, 4};
  Find(bar)->numbers = {{0, 0xC88E}, {1, 0x000D}, {9, 0x3780}, {10, 0x13AA}};
  Find(text1)->descTexts[{22, 0}] = "Hallo";
  Find(text1)->descNumbers[{23, 1}] = 7;
}

FakeScriptHost::Element* FakeScriptHost::Find(ElementRef element) {
  for (auto& e : elements) {
    if (e.sequence == element && e.alive) return &e;
  }
  return nullptr;
}

FakeScriptHost::Element* FakeScriptHost::FindNamed(const char* name) { return Find(FindElementByName(name, 0)); }

ElementRef FakeScriptHost::Add(uint32_t tag, const char* name) {
  Element e;
  e.sequence = static_cast<ElementRef>(elements.size() + 1);
  e.tag = tag;
  if (name != nullptr) e.texts[6] = name;
  elements.push_back(e);
  return e.sequence;
}

std::string FakeScriptHost::NameOf(ElementRef element) {
  Element* e = Find(element);
  if (e == nullptr) return "<gone>";
  auto it = e->texts.find(6);
  return it == e->texts.end() ? "<unnamed>" : it->second;
}

ElementRef FakeScriptHost::FindElementByName(const char* name, uint32_t tag) {
  for (auto& e : elements) {
    if (!e.alive || (tag != 0 && e.tag != tag)) continue;
    auto it = e.texts.find(6);
    if (it != e.texts.end() && base::EqualNamesI(it->second.c_str(), name)) return e.sequence;
  }
  return 0;
}

uint32_t FakeScriptHost::ElementTag(ElementRef element) {
  Element* e = Find(element);
  return e ? e->tag : 0;
}
uint32_t FakeScriptHost::ElementFlags(ElementRef element) {
  Element* e = Find(element);
  return e ? e->flags : 0;
}
void FakeScriptHost::ChangeElementFlags(ElementRef element, uint32_t set, uint32_t clear) {
  if (Element* e = Find(element)) e->flags = (e->flags & ~clear) | set;
}
void FakeScriptHost::StopAllScriptTimers() {
  for (auto& e : elements) {
    if (e.alive && (e.flags & kElementScriptTimer) != 0) {
      e.flags &= ~kElementScriptTimer;
      transcript->Line("stop script timer " + NameOf(e.sequence));
    }
  }
}

ElementMethodTable FakeScriptHost::Methods(ElementRef element) {
  if (element == 0) return {kBaseMethodNames, kBaseMethods};
  if (ElementTag(element) == FakeTag("IMAG")) return {kImageMethodNames, kImageMethods};
  return {};
}

ElementAttributeTable FakeScriptHost::Attributes(ElementRef element) {
  if (element == 0) return {kBaseAttributeNames, kBaseAttributes};
  if (ElementTag(element) == FakeTag("IMAG")) return {kImageAttributeNames, kImageAttributes};
  return {};
}

int32_t FakeScriptHost::CallMethod(ElementRef element, const ElementMethod& method, ArgSlot* const* args,
                                   uint32_t count) {
  return CallHandler(const_cast<void*>(method.key), count, args, context, Window(), element);
}

int32_t FakeScriptHost::GetAttribute(ElementRef element, const ElementAttribute& attribute, void* value) {
  const auto* accessors = static_cast<const Accessors*>(attribute.key);
  if (accessors == nullptr || accessors->get == nullptr) return kMsgBadAttribute;
  return accessors->get(context, element, value);
}

int32_t FakeScriptHost::SetAttribute(ElementRef element, const ElementAttribute& attribute, uintptr_t value) {
  const auto* accessors = static_cast<const Accessors*>(attribute.key);
  if (accessors == nullptr || accessors->set == nullptr) return 0;
  return accessors->set(context, element, value);
}

bool FakeScriptHost::ReadNumber(ElementRef element, uint32_t property, int32_t* value) {
  Element* e = Find(element);
  if (e == nullptr || e->numbers.count(property) == 0) return false;
  *value = e->numbers[property];
  return true;
}
bool FakeScriptHost::ReadText(ElementRef element, uint32_t property, std::string* text) {
  Element* e = Find(element);
  if (e == nullptr || e->texts.count(property) == 0) return false;
  *text = e->texts[property];
  return true;
}
bool FakeScriptHost::ReadRaw(ElementRef element, uint32_t property, std::vector<uint8_t>* bytes) {
  Element* e = Find(element);
  if (e == nullptr || e->raws.count(property) == 0) return false;
  *bytes = e->raws[property];
  return true;
}
bool FakeScriptHost::ReadDescNumber(ElementRef element, uint32_t property, uint32_t, uint32_t descProperty,
                                    int32_t* value) {
  Element* e = Find(element);
  if (e == nullptr || e->descNumbers.count({property, descProperty}) == 0) return false;
  *value = e->descNumbers[{property, descProperty}];
  return true;
}
bool FakeScriptHost::ReadDescText(ElementRef element, uint32_t property, uint32_t, uint32_t descProperty,
                                  std::string* text) {
  Element* e = Find(element);
  if (e == nullptr || e->descTexts.count({property, descProperty}) == 0) return false;
  *text = e->descTexts[{property, descProperty}];
  return true;
}
uint32_t FakeScriptHost::WriteNumber(ElementRef element, uint32_t property, int32_t value) {
  Element* e = Find(element);
  if (e == nullptr) return base::kFail;
  e->numbers[property] = value;
  transcript->Line("write " + NameOf(element) + " property " + std::to_string(property) + " = " +
                   std::to_string(value));
  return 0;
}
uint32_t FakeScriptHost::WriteText(ElementRef element, uint32_t property, const char* text) {
  Element* e = Find(element);
  if (e == nullptr) return base::kFail;
  e->texts[property] = text;
  transcript->Line("write " + NameOf(element) + " property " + std::to_string(property) + " = " + Quote(text));
  return 0;
}
uint32_t FakeScriptHost::WriteRaw(ElementRef element, uint32_t property, const std::vector<uint8_t>& bytes) {
  Element* e = Find(element);
  if (e == nullptr) return base::kFail;
  e->raws[property] = bytes;
  transcript->Line("write " + NameOf(element) + " property " + std::to_string(property) + " = raw " +
                   std::to_string(bytes.size()) + " bytes");
  return 0;
}
uint32_t FakeScriptHost::WriteDescNumber(ElementRef element, uint32_t property, uint32_t descType,
                                         uint32_t descProperty, int32_t value) {
  Element* e = Find(element);
  if (e == nullptr) return base::kFail;
  e->descNumbers[{property, descProperty}] = value;
  transcript->Line("write " + NameOf(element) + " property " + std::to_string(property) + "." +
                   std::to_string(descProperty) + " = " + std::to_string(value));
  return 0;
}
uint32_t FakeScriptHost::WriteDescText(ElementRef element, uint32_t property, uint32_t descType, uint32_t descProperty,
                                       const char* text) {
  Element* e = Find(element);
  if (e == nullptr) return base::kFail;
  e->descTexts[{property, descProperty}] = text;
  transcript->Line("write " + NameOf(element) + " property " + std::to_string(property) + "." +
                   std::to_string(descProperty) + " = " + Quote(text));
  return 0;
}
bool FakeScriptHost::LanguageNames(std::string* names) {
  if (!hasLanguages) return false;
  *names = std::string("deutsch\0english\0", 17);
  return true;
}
bool FakeScriptHost::EventScript(ElementRef element, int32_t event, std::string* text) {
  Element* e = Find(element);
  if (e == nullptr || e->scripts.count(event) == 0) return false;
  *text = e->scripts[event];
  return true;
}
uint32_t FakeScriptHost::LoadLinkedFile(const char* name, std::string* bytes) {
  auto it = linkedFiles.find(name);
  transcript->Line(std::string("load ") + name + (it == linkedFiles.end() ? " (missing)" : ""));
  if (it == linkedFiles.end()) return 20260;
  *bytes = it->second;
  return 0;
}
uint32_t FakeScriptHost::StartElementTimer(ElementRef element, uint32_t kind, uint32_t delayMs) {
  uint32_t id = nextTimer | kind;
  nextTimer += 0x100;
  transcript->Line("timer start " + NameOf(element) + " kind " + std::to_string(kind) + " delay " +
                   std::to_string(delayMs));
  return id;
}
void FakeScriptHost::StopElementTimer(ElementRef element, uint32_t timer) {
  transcript->Line("timer stop " + NameOf(element) + " kind " + std::to_string(timer & 0xFF));
}

const char* FakeCommandTable() {
  static const std::string list = PackNameList({
      {"Print", &kPrint},
      {"ShowNextPage", &kShowNextPage},
      {"ShowPreviousPage", &kShowPreviousPage},
      {"ShowFirstPage", &kShowFirstPage},
      {"ShowPage", &kShowPage},
      {"Pause", &kPause},
      {"WaitAnimation", &kWaitAnimation},
      {"Fail", &kFailCommand},
  });
  return list.c_str();
}

const char* FakeFunctionTable() {
  static const std::string list = PackNameList({
      {"GetSystemInfo", &kGetSystemInfo},
      {"rnd", &kRnd},
      {"Date", &kDateFn},
      {"Time", &kTimeFn},
      {"GetLastKey", &kGetLastKey},
      {"cstr", &kCstr},
      {"Echo", &kEcho},
      {"MakeFloat", &kFloatFn},
  });
  return list.c_str();
}

std::string DescribeValue(ScriptContext* context, const ScriptValue& value) {
  switch (value.type) {
    case kValueInt: return std::to_string(ValueInt(value));
    case kValueText: return Quote(ValueText(value) ? ValueText(value) : "");
    case kValueFloat: return "float " + FloatText(ValueFloat(value), 6);
    case kValueDate:
    case kValueTime: {
      std::string text;
      bool ok = value.type == kValueDate ? context->os->DateText(ValueTicks(value), &text)
                                         : context->os->TimeText(ValueTicks(value), &text);
      return std::string(value.type == kValueDate ? "date " : "time ") + (ok ? text : "?") + " (" +
             std::to_string(ValueTicks(value)) + ")";
    }
    default: return "type " + std::to_string(value.type);
  }
}

namespace {

struct DumpState {
  ScriptContext* context;
  std::string out;
};

int32_t DumpOne(const char* name, void* payload, int32_t, void* user) {
  auto* state = static_cast<DumpState*>(user);
  ScriptVariable v;
  std::memcpy(&v, payload, sizeof v);
  uint32_t count = VariableElementCount(v);
  if (v.type == kValueInt && v.dimensionCount == 0) {
    for (const auto& constant : kScriptConstantTable) {
      int32_t current;
      std::memcpy(&current, VariableElement(state->context, v, 0), 4);
      if (std::strcmp(constant.name, name) == 0 && constant.value == current) return 1;
    }
  }
  std::string line = v.type == kValueInt ? "int " : v.type == kValueText ? "string " : "float ";
  line += name;
  for (uint32_t i = 0; i < v.dimensionCount; ++i) line += "[" + std::to_string(v.dimensions[i]) + "]";
  line += " =";
  const uint32_t shown = count < 64 ? count : 64;
  for (uint32_t i = 0; i < shown; ++i) {
    uint8_t* slot = VariableElement(state->context, v, i);
    line += i == 0 ? " " : ", ";
    if (v.type == kValueInt) {
      int32_t x;
      std::memcpy(&x, slot, 4);
      line += std::to_string(x);
    } else if (v.type == kValueFloat) {
      long double f = 0;
      std::memcpy(&f, slot, 10);
      line += FloatText(f, 6);
    } else {
      char* text;
      std::memcpy(&text, slot, sizeof text);
      line += Quote(text ? text : "");
    }
  }
  if (shown < count) line += ", ...";
  state->out += line + "\n";
  return 1;
}

}  // namespace

std::string DumpVariables(ScriptContext* context) {
  DumpState state{context, {}};
  base::ForEachDictionaryEntry(&context->variables, DumpOne, &state);
  return state.out;
}

}  // namespace script
