/*
 * Keeps page navigation, page layers and system calls in memory, so that a script's effects can be
 * read back as transcript lines. The page directory is separate from the elements of the base
 * host: SetCurrentPage only stores a name, ShowCurrentPage looks it up in the directory, and
 * AddLayerPage turns a directory entry into a live element. Many results come from public fields
 * that the owner can set before a call, to force a failure or choose an answer. Both classes write
 * through a plain Transcript pointer, so the transcript must outlive them.
 */
#include "script/testing/fake_presentation.h"

#include <cstring>

#include "base/ansi_text.h"

namespace script {

namespace {

// A null pointer stands for an omitted argument and prints as "-", so MoveWindow with x = 5 and no
// y logs "os MoveWindow 5 -".
std::string Opt(const int32_t* v) { return v == nullptr ? "-" : std::to_string(*v); }

}  // namespace

// --- FakePresentationHost ---

FakePresentationHost::FakePresentationHost(Transcript* t) : FakeScriptHost(t) {
  for (const char* name : {"Seite 0000", "Seite 0001", "Seite 0002", "Seite 0003"}) pages.push_back({name, 0, false});
  current = "Seite 0000";
}

bool FakePresentationHost::PageEntry(int32_t index, std::string* name, uint32_t* flags) {
  // On a bad index both outputs stay untouched; with the four initial pages the valid range is 0
  // to 3.
  if (index < 0 || static_cast<size_t>(index) >= pages.size()) return false;
  *name = pages[static_cast<size_t>(index)].name;
  *flags = pages[static_cast<size_t>(index)].flags;
  return true;
}

int32_t FakePresentationHost::FindPageIndex(const char* name) {
  for (size_t i = 0; i < pages.size(); ++i) {
    if (pages[i].name == name) return static_cast<int32_t>(i);
  }
  return -1;
}

void FakePresentationHost::SetCurrentPage(const char* name) {
  // The old page must be pushed before it is overwritten. Going from "Seite 0000" to "Seite 0002"
  // leaves "Seite 0000" on top for PopPageHistory, which does not push the page it leaves.
  history.push_back(current);
  current = name;
  transcript->Line("current page " + current);
}

bool FakePresentationHost::PopPageHistory() {
  if (history.empty()) return false;
  current = history.back();
  history.pop_back();
  transcript->Line("history back to " + current);
  return true;
}

uint32_t FakePresentationHost::ShowCurrentPage(int32_t effect, int32_t speed) {
  int32_t index = FindPageIndex(current.c_str());
  // The test for -1 comes first, so that a name missing from the directory is never used as an
  // index.
  bool fails = index < 0 || pages[static_cast<size_t>(index)].showFails;
  transcript->Line("show " + current + " effect " + std::to_string(effect) + " speed " + std::to_string(speed) +
                   (fails ? " (fails)" : ""));
  return fails ? 20264 : 0;
}

bool FakePresentationHost::DeferPageRequest(const ScriptPageRequest& request) {
  // False tells the caller that nothing was queued or logged; true means that the request now
  // waits in `deferred`.
  if (!switching) return false;
  deferred.push_back(request);
  transcript->Line("deferred page command " + std::to_string(static_cast<uint32_t>(request.command)));
  return true;
}

uint32_t FakePresentationHost::AddLayerPage(const char* name, uint32_t layer) {
  transcript->Line(std::string("add layer page ") + name + " layer " + std::to_string(layer));
  // The request is already in the transcript at this point, so a refused page leaves its line but
  // no element and no layer entry.
  if (FindPageIndex(name) < 0) return 20264;
  Add(FakeTag("SIDE"), name);
  layerOf[name] = layer;
  return 0;
}

void FakePresentationHost::RemoveLayerPage(const char* name, uint32_t layer) {
  ElementRef page = FindElementByName(name, FakeTag("SIDE"));
  auto it = layerOf.find(NameOf(page));
  // A page element without an entry in layerOf is refused, and so is a wrong layer: a page added
  // to layer 2 stays when layer 3 is named. The iterator is tested before it is read.
  if (page == 0 || it == layerOf.end() || it->second != layer) {
    transcript->Line(std::string("remove layer page ") + name + ": not in layer " + std::to_string(layer));
    return;
  }
  transcript->Line(std::string("remove layer page ") + name + " layer " + std::to_string(layer));
  layerOf.erase(it);
  // Remove only clears the element's alive flag; its record stays in `elements`.
  Remove(page);
}

void FakePresentationHost::SetDefaultFont(const char* name, const int32_t* size) {
  transcript->Line(std::string("default font ") + (name ? name : "-") + " " + Opt(size));
}

void FakePresentationHost::SetCursorState(uint32_t state) {
  cursor = state;
  transcript->Line("cursor " + std::to_string(state));
}

bool FakePresentationHost::PresentationTitle(std::string* text) {
  if (!hasTitle) return false;
  *text = title;
  return true;
}

bool FakePresentationHost::ResolvePath(const char* name, std::string* path) {
  // An entry in folderFiles wins; otherwise "a.txt" becomes "C:\pres\a.txt", whether or not such a
  // file exists.
  auto it = folderFiles.find(name);
  *path = it != folderFiles.end() ? it->second : std::string("C:\\pres\\") + name;
  return true;
}

void FakePresentationHost::ShowErrorBox(uint32_t titleNumber, uint32_t textNumber) {
  transcript->Line("error box " + std::to_string(titleNumber) + " " + std::to_string(textNumber));
}

// --- FakeSystemOs ---

uint32_t FakeSystemOs::ShellExecute(const char* verb, const char* file, const char* parameters) {
  log_->Line(std::string("os ShellExecute ") + (verb ? verb : "(default)") + " " + (file ? file : "") +
             (parameters ? " " + std::string(parameters) : ""));
  return shellResult;
}

bool FakeSystemOs::RegistryWrite(const char* key, const char* name, const std::vector<uint8_t>& data, uint32_t type) {
  // A forced failure returns before the base class sees the write.
  if (registryFails) return false;
  return FakeScriptOs::RegistryWrite(key, name, data, type);
}

uint32_t FakeSystemOs::AppendToFile(const char* path, const void* data, uint32_t size, bool overwrite) {
  log_->Line(std::string("os AppendToFile ") + path + (overwrite ? " overwrite" : " append") + " " +
             std::to_string(size));
  // A forced result leaves `files` unchanged, although the call is already logged.
  if (writeResult != 0) return writeResult;
  // The lookup creates a missing file, even for size 0. With 3 bytes stored, appending 2 gives 5,
  // while overwriting with 2 leaves 2.
  auto& bytes = files[path];
  if (overwrite) bytes.clear();
  const auto* p = static_cast<const uint8_t*>(data);
  bytes.insert(bytes.end(), p, p + size);
  return 0;
}

bool FakeSystemOs::ProgramResource(uint32_t id, std::vector<uint8_t>* bytes) {
  auto it = resources.find(id);
  if (it == resources.end()) return false;
  *bytes = it->second;
  return true;
}

int32_t FakeSystemOs::OwnedMessageBox(void*, const char* text, const char* caption, uint32_t style) {
  log_->Line(std::string("os MessageBox [") + caption + "] " + text + " style " + std::to_string(style));
  return 1;
}

void FakeSystemOs::MoveWindow(void*, const int32_t* x, const int32_t* y) {
  log_->Line("os MoveWindow " + Opt(x) + " " + Opt(y));
}
void FakeSystemOs::SizeWindow(void*, const int32_t* width, const int32_t* height) {
  log_->Line("os SizeWindow " + Opt(width) + " " + Opt(height));
}
void FakeSystemOs::ShowTopLevelWindow(void*, uint32_t how) { log_->Line("os ShowTopLevel " + std::to_string(how)); }
void FakeSystemOs::SetCursorPosition(int32_t x, int32_t y) {
  log_->Line("os SetCursorPos " + std::to_string(x) + " " + std::to_string(y));
}

uint32_t FakeSystemOs::CallLibrary(const char* library, const char* function, const ScriptValue* values,
                                   uint32_t count) {
  std::string line = std::string(library) + "!" + function + "(";
  for (uint32_t i = 0; i < count; ++i) {
    if (i != 0) line += ", ";
    // Texts are quoted and other types print as the integer in their first four bytes, so 5 and x
    // give lib!f(5, "x").
    line += values[i].type == kValueText ? std::string("\"") + ValueText(values[i]) + "\""
                                         : std::to_string(ValueInt(values[i]));
  }
  line += ")";
  libraryCalls.push_back(line);
  log_->Line("os CallLibrary " + line);
  return libraryResult;
}

bool FakeSystemOs::ChooseFile(void*, const char* title, std::string* path) {
  log_->Line(std::string("os OpenDialog ") + (title ? title : "(default)"));
  // An empty chosenFile plays a cancelled dialog: the result is false and the path stays as it
  // was.
  if (chosenFile.empty()) return false;
  *path = chosenFile;
  return true;
}

}  // namespace script
