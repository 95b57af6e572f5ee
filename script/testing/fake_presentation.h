// Recording fakes of the presentation services and system services that the real commands and
// functions (script/commands.h, script/functions.h) use: a page directory with flags, the current
// page and its history, page layers, the title, trust, transitions, cursor and exit requests on the
// host side; window placement, files written and read, program resources, library calls and the
// open dialog on the system side. Every call is appended to the shared transcript.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "script/testing/fake_host.h"

namespace script {

class FakePresentationHost : public FakeScriptHost {
 public:
  struct Page {
    std::string name;
    uint32_t flags = 0;
    bool showFails = false;  // ShowCurrentPage reports a failure for this page
  };
  explicit FakePresentationHost(Transcript* transcript);

  std::vector<Page> pages;  // the directory
  std::string current;
  std::vector<std::string> history;
  bool switching = false;  // a page switch runs: page commands are deferred
  std::vector<ScriptPageRequest> deferred;
  bool transitions = false;
  bool trusted = true;
  std::string title = "Demo";
  bool hasTitle = true;
  uint32_t cursor = 0;
  std::map<std::string, std::string> folderFiles;  // ResolvePath: name -> path; else "C:\\pres\\" + name

  int32_t FirstPageIndex() override { return 0; }
  int32_t LastPageIndex() override { return static_cast<int32_t>(pages.size()) - 1; }
  bool PageEntry(int32_t index, std::string* name, uint32_t* flags) override;
  int32_t FindPageIndex(const char* name) override;
  std::string CurrentPageName() override { return current; }
  void SetCurrentPage(const char* name) override;
  bool PopPageHistory() override;
  uint32_t ShowCurrentPage(int32_t effect, int32_t speed) override;
  bool DeferPageRequest(const ScriptPageRequest& request) override;
  uint32_t AddLayerPage(const char* name, uint32_t layer) override;
  void RemoveLayerPage(const char* name, uint32_t layer) override;
  void SetDefaultFont(const char* name, const int32_t* size) override;
  bool TransitionsRunning() override { return transitions; }
  void PostExit() override { transcript->Line("post PM_EXIT 0, 1"); }
  void PostLoadDialog() override { transcript->Line("post PM_LOAD_DIALOG"); }
  void SetCursorState(uint32_t state) override;
  int32_t LastKey() override { return lastKey; }
  bool PresentationTitle(std::string* text) override;
  bool ResolvePath(const char* name, std::string* path) override;
  bool Trusted() override { return trusted; }
  void ShowErrorBox(uint32_t titleNumber, uint32_t textNumber) override;

  // Layer of a page element added by AddLayerPage (elements tagged SIDE), by name.
  std::map<std::string, uint32_t> layerOf;
};

class FakeSystemOs : public FakeScriptOs {
 public:
  explicit FakeSystemOs(Transcript* transcript) : FakeScriptOs(transcript), log_(transcript) {}

  uint32_t shellResult = 42;
  bool registryFails = false;
  uint32_t writeResult = 0;  // forced result of AppendToFile (0: write into `files`)
  std::map<uint32_t, std::vector<uint8_t>> resources;
  std::vector<std::string> libraryCalls;
  uint32_t libraryResult = 7;
  std::string chosenFile = "C:\\fake\\chosen.txt";

  uint32_t ShellExecute(const char* verb, const char* file, const char* parameters) override;
  bool RegistryWrite(const char* key, const char* name, const std::vector<uint8_t>& data, uint32_t type) override;
  uint32_t AppendToFile(const char* path, const void* data, uint32_t size, bool overwrite) override;
  bool ProgramResource(uint32_t id, std::vector<uint8_t>* bytes) override;
  int32_t OwnedMessageBox(void* owner, const char* text, const char* caption, uint32_t style) override;
  void MoveWindow(void* window, const int32_t* x, const int32_t* y) override;
  void SizeWindow(void* window, const int32_t* width, const int32_t* height) override;
  void ShowTopLevelWindow(void* window, uint32_t how) override;
  void SetCursorPosition(int32_t x, int32_t y) override;
  uint32_t CallLibrary(const char* library, const char* function, const ScriptValue* values, uint32_t count) override;
  bool ChooseFile(void* owner, const char* title, std::string* path) override;

 private:
  Transcript* log_;
};

}  // namespace script
