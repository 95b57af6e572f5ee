// Recording fakes of the script host and the script OS, and a small stand-in command and function
// table, for tests, fuzzing and the qscript tool.
//
// FakeScriptHost holds a fixed little presentation (main, one page, pictures and texts) with typed
// properties, element flags and timers; every write, timer and method call is appended to the shared
// transcript. FakeScriptOs answers with a fixed clock, seed, screen and mouse, formats dates as the
// German short date (dd.MM.yyyy) and times as HH:mm:ss, compares texts byte-wise, and answers the
// error dialog from a queue (default: go on), recording each dialog.
//
// The stand-in commands and functions (Print, ShowNextPage, Pause, WaitAnimation, GetSystemInfo, rnd,
// Date, ...) only record their calls or return fixed results; the real tables belong to the commands
// and functions of the player.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/tag.h"
#include "script/host.h"
#include "script/interpreter.h"

namespace script {

// Element tags as the engine writes them (base::MakeTag).
constexpr uint32_t FakeTag(const char (&t)[5]) { return base::MakeTag(t); }

struct Transcript {
  std::string text;
  void Line(const std::string& line) { text += line + "\n"; }
};

class FakeScriptOs : public ScriptOs {
 public:
  explicit FakeScriptOs(Transcript* transcript) : transcript_(transcript) {}
  std::deque<int32_t> errorAnswers;  // answers of the error dialog; empty: go on (1)
  std::vector<ScriptErrorReport> errors;
  int64_t now = 0;  // set in the constructor's caller; default: 2003-07-01 12:00:00
  uint32_t seed = 1;
  int32_t screenWidth = 1024, screenHeight = 768;
  int32_t mouseX = 10, mouseY = 20;

  int32_t ShowScriptError(const ScriptErrorReport& report) override;
  int32_t CompareText(const char* a, const char* b, bool ignoreCase) override;
  bool DateText(int64_t ticks, std::string* text) override;
  bool TimeText(int64_t ticks, std::string* text) override;
  int64_t LocalTimeNow() override;
  uint32_t TickCount() override { return 1000; }
  uint32_t RandomSeed() override { return seed; }
  void ScreenSize(int32_t* width, int32_t* height) override {
    *width = screenWidth;
    *height = screenHeight;
  }
  void MousePosition(int32_t* x, int32_t* y) override {
    *x = mouseX;
    *y = mouseY;
  }
  uint32_t ShellExecute(const char* verb, const char* file, const char* parameters) override;
  int32_t MessageBox(const char* text, const char* caption, uint32_t style) override;
  bool RegistryRead(const char* key, const char* name, std::vector<uint8_t>* data, uint32_t* type) override;
  bool RegistryWrite(const char* key, const char* name, const std::vector<uint8_t>& data, uint32_t type) override;
  bool ReadFile(const char* path, std::vector<uint8_t>* bytes) override;
  bool FileExists(const char* path) override;
  bool OpenFileDialog(const char* filter, std::string* path) override;
  std::string UserName() override { return "tester"; }
  std::string ComputerName() override { return "TESTPC"; }

  std::map<std::string, std::pair<uint32_t, std::vector<uint8_t>>> registry;
  std::map<std::string, std::vector<uint8_t>> files;

 private:
  Transcript* transcript_;
};

class FakeScriptHost : public ScriptHost {
 public:
  struct DescKey {
    uint32_t property, descProperty;
    bool operator<(const DescKey& o) const {
      return property != o.property ? property < o.property : descProperty < o.descProperty;
    }
  };
  struct Element {
    ElementRef sequence = 0;
    uint32_t tag = 0;
    uint32_t flags = 1;
    bool alive = true;
    std::map<uint32_t, int32_t> numbers;
    std::map<uint32_t, std::string> texts;
    std::map<uint32_t, std::vector<uint8_t>> raws;
    std::map<DescKey, int32_t> descNumbers;
    std::map<DescKey, std::string> descTexts;
    std::map<int32_t, std::string> scripts;
  };

  // A presentation of pageWidth x pageHeight with: main (APPL "Slideshow", languages deutsch and
  // english), the page "Seite 0000" (SIDE), Bild1 and Bild2 (IMAG), Text1 (TEXT), Quorvel_Kopie (IMAG)
  // and the buttons prev, play (UNIV).
  FakeScriptHost(Transcript* transcript, int32_t pageWidth = 640, int32_t pageHeight = 480);

  ScriptContext* context = nullptr;  // set by the owner; method handlers run nested scripts through it
  ScriptPresentationInfo info;
  std::vector<Element> elements;  // in walk order
  std::map<std::string, std::string> linkedFiles;
  int32_t lastKey = 0;
  uint32_t nextTimer = 0x100;
  bool hasLanguages = true;

  Element* Find(ElementRef element);
  Element* FindNamed(const char* name);
  ElementRef Add(uint32_t tag, const char* name);
  void Remove(ElementRef element) {
    if (Element* e = Find(element)) e->alive = false;
  }

  ScriptPresentationInfo PresentationInfo() override { return info; }
  void* Window() override { return nullptr; }
  ElementRef FindElementByName(const char* name, uint32_t tag) override;
  ElementRef MainElement() override { return elements.empty() ? 0 : elements[0].sequence; }
  bool ElementAlive(ElementRef element) override { return Find(element) != nullptr; }
  uint32_t ElementTag(ElementRef element) override;
  uint32_t ElementFlags(ElementRef element) override;
  void ChangeElementFlags(ElementRef element, uint32_t set, uint32_t clear) override;
  void StopAllScriptTimers() override;
  ElementMethodTable Methods(ElementRef element) override;
  ElementAttributeTable Attributes(ElementRef element) override;
  int32_t CallMethod(ElementRef element, const ElementMethod& method, ArgSlot* const* args, uint32_t count) override;
  int32_t GetAttribute(ElementRef element, const ElementAttribute& attribute, void* value) override;
  int32_t SetAttribute(ElementRef element, const ElementAttribute& attribute, uintptr_t value) override;
  bool ReadNumber(ElementRef element, uint32_t property, int32_t* value) override;
  bool ReadText(ElementRef element, uint32_t property, std::string* text) override;
  bool ReadRaw(ElementRef element, uint32_t property, std::vector<uint8_t>* bytes) override;
  bool ReadDescNumber(ElementRef element, uint32_t property, uint32_t descType, uint32_t descProperty,
                      int32_t* value) override;
  bool ReadDescText(ElementRef element, uint32_t property, uint32_t descType, uint32_t descProperty,
                    std::string* text) override;
  uint32_t WriteNumber(ElementRef element, uint32_t property, int32_t value) override;
  uint32_t WriteText(ElementRef element, uint32_t property, const char* text) override;
  uint32_t WriteRaw(ElementRef element, uint32_t property, const std::vector<uint8_t>& bytes) override;
  uint32_t WriteDescNumber(ElementRef element, uint32_t property, uint32_t descType, uint32_t descProperty,
                           int32_t value) override;
  uint32_t WriteDescText(ElementRef element, uint32_t property, uint32_t descType, uint32_t descProperty,
                         const char* text) override;
  bool LanguageNames(std::string* names) override;
  bool EventScript(ElementRef element, int32_t event, std::string* text) override;
  uint32_t LoadLinkedFile(const char* name, std::string* bytes) override;
  uint32_t StartElementTimer(ElementRef element, uint32_t kind, uint32_t delayMs) override;
  void StopElementTimer(ElementRef element, uint32_t timer) override;

  std::string NameOf(ElementRef element);
  Transcript* transcript;
};

// Packed lists of the stand-in commands and functions (pointer-sized payloads).
const char* FakeCommandTable();
const char* FakeFunctionTable();

// Dumps the variables a script declared or changed (constants that still hold their value are left
// out), one line each, in dictionary order.
std::string DumpVariables(ScriptContext* context);
// The text form of a value for transcripts ("text" in double quotes).
std::string DescribeValue(ScriptContext* context, const ScriptValue& value);

}  // namespace script
