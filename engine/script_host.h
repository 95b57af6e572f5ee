// The engine's script host: the presentation as the script interpreter sees it (element walks by
// sequence number, the method and attribute tables of the element types, chunk reads and writes with
// the property-changing/changed calls, event scripts, linked files, element timers, the page
// directory, history and layers, the cursor and the title), each presentation's script state, and
// the runs of event scripts, link texts and waiting scripts that the element framework, the window
// code and the transitions start (script/interpreter.h does the interpreting).
//
// The system side (error dialog, shell, registry, dialogs...) is the ScriptOs installed with
// SetEngineScriptOs: script/win/script_os_win.h in the player, a recording fake in tests. Without one,
// presentations get no script state and no script runs.
//
// Trust: a presentation the control opened (kind 8) is trusted only when the control said so when it
// opened (PresentationContext::trusted); nothing changes that later. Script-extension libraries are loaded (by the
// loader installed with SetScriptExtensionLoader) just before the first script of a trusted presentation runs, never
// for an untrusted one, whose scripts are also refused the functions of libraries already loaded.
//
// Page commands from onConstruct/onDestruct while a page switch of the host runs are kept and run
// (RunPageRequest) when that switch has finished. Those of the presentation element's onConstruct
// (no page shown yet) choose the page that the attaching of the presentation then shows first.
//
// Memory: each presentation's script state (host and interpreter context) is created by
// CreateScriptState, kept in the context's first script-table slot and freed by FreeScriptState.
// The ScriptOs is owned by the caller and must outlive the presentations.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "base/status.h"
#include "script/host.h"
#include "script/interpreter.h"

namespace engine {

struct PresentationContext;
struct ElementInstance;

// --- Start and stop, script states ---

// The program-wide dictionaries with the build's commands and the functions (the engine's start and
// stop). The commands are the player's unless a build installed its own packed table
// (script::PackCommandTable; the control's has its sound, printing, search and mail commands) with
// SetScriptCommandTable before the start; null restores the player's. The table must outlive the engine.
void SetScriptCommandTable(const char* packedTable);
base::StatusCode InitScripts();
void TermScripts();
// The system services of every presentation's scripts (null: presentations get no script state).
void SetEngineScriptOs(script::ScriptOs* os);
script::ScriptOs* EngineScriptOs();
// The loader of the script-extension libraries (the player's: script/win/extensions.h over the
// extension folder). Null: no extension libraries.
void SetScriptExtensionLoader(void (*loader)());
// The script state of a presentation (kinds with scripts, when a ScriptOs is installed): 0 or E_FAIL.
base::StatusCode CreateScriptState(PresentationContext* context);
void FreeScriptState(PresentationContext* context);

// --- Runs ---

// Runs an element's event script (kEventResume: its paused script). 1 when a script ran, 0 when
// there was nothing to run.
int32_t RunEventScript(PresentationContext* context, void* window, ElementInstance* instance, int32_t event);
// Runs a link text that names no page as script statements of the element; its result (0 when
// nothing ran).
int32_t RunLinkStatements(PresentationContext* context, ElementInstance* instance, const char* text);
// Whether a link text would do nothing as statements: its first token is no command, element method
// or element attribute of the presentation's script language (anything else ends a link's run at
// once). False for a presentation without a script state.
bool LinkTextRunsNothing(PresentationContext* context, const char* text);
// Resumes the script of the presentation that waits for the running transitions (a command such as
// WaitAnimation returned the wait result): the transitions call it whenever one has ended. Nothing
// happens while transitions still run (runningTransitions > 0) or when no script waits; page commands
// the resumed script kept during a switch run afterwards. 1 when a script ran, else 0.
int32_t ResumeScriptAfterTransitions(PresentationContext* context);
// The three runs above go to the interpreter; a test may install runs of its own (every slot filled;
// null: the interpreter's again) to record them or act inside them.
struct ScriptRuns {
  int32_t (*event)(PresentationContext* context, void* window, ElementInstance* instance, int32_t event);
  int32_t (*statements)(PresentationContext* context, ElementInstance* instance, const char* text);
  int32_t (*resumeWaiting)(PresentationContext* context);
};
void SetScriptRuns(const ScriptRuns* runs);
// The first number of a script variable of the presentation; false when there is none.
bool ScriptVariableNumber(PresentationContext* context, const char* name, int32_t* value);

// --- The host ---

class EngineScriptHost : public script::ScriptHost {
 public:
  explicit EngineScriptHost(PresentationContext* context) : context_(context) {}

  script::ScriptPresentationInfo PresentationInfo() override;
  void* Window() override;
  script::ElementRef FindElementByName(const char* name, uint32_t tag) override;
  script::ElementRef MainElement() override;
  bool ElementAlive(script::ElementRef element) override;
  uint32_t ElementTag(script::ElementRef element) override;
  uint32_t ElementFlags(script::ElementRef element) override;
  void ChangeElementFlags(script::ElementRef element, uint32_t set, uint32_t clear) override;
  void StopAllScriptTimers() override;
  script::ElementMethodTable Methods(script::ElementRef element) override;
  script::ElementAttributeTable Attributes(script::ElementRef element) override;
  int32_t CallMethod(script::ElementRef element, const script::ElementMethod& method, script::ArgSlot* const* args,
                     uint32_t count) override;
  int32_t GetAttribute(script::ElementRef element, const script::ElementAttribute& attribute, void* value) override;
  int32_t SetAttribute(script::ElementRef element, const script::ElementAttribute& attribute, uintptr_t value) override;
  bool ReadNumber(script::ElementRef element, uint32_t property, int32_t* value) override;
  bool ReadText(script::ElementRef element, uint32_t property, std::string* text) override;
  bool ReadRaw(script::ElementRef element, uint32_t property, std::vector<uint8_t>* bytes) override;
  bool ReadDescNumber(script::ElementRef element, uint32_t property, uint32_t descType, uint32_t descProperty,
                      int32_t* value) override;
  bool ReadDescText(script::ElementRef element, uint32_t property, uint32_t descType, uint32_t descProperty,
                    std::string* text) override;
  uint32_t WriteNumber(script::ElementRef element, uint32_t property, int32_t value) override;
  uint32_t WriteText(script::ElementRef element, uint32_t property, const char* text) override;
  uint32_t WriteRaw(script::ElementRef element, uint32_t property, const std::vector<uint8_t>& bytes) override;
  uint32_t WriteDescNumber(script::ElementRef element, uint32_t property, uint32_t descType, uint32_t descProperty,
                           int32_t value) override;
  uint32_t WriteDescText(script::ElementRef element, uint32_t property, uint32_t descType, uint32_t descProperty,
                         const char* text) override;
  bool LanguageNames(std::string* names) override;
  bool EventScript(script::ElementRef element, int32_t event, std::string* text) override;
  uint32_t LoadLinkedFile(const char* name, std::string* bytes) override;
  uint32_t StartElementTimer(script::ElementRef element, uint32_t kind, uint32_t delayMs) override;
  void StopElementTimer(script::ElementRef element, uint32_t timer) override;

  int32_t FirstPageIndex() override { return 0; }
  int32_t LastPageIndex() override;
  bool PageEntry(int32_t index, std::string* name, uint32_t* flags) override;
  int32_t FindPageIndex(const char* name) override;
  std::string CurrentPageName() override;
  void SetCurrentPage(const char* name) override;
  bool PopPageHistory() override;
  uint32_t ShowCurrentPage(int32_t effect, int32_t speed) override;
  bool DeferPageRequest(const script::ScriptPageRequest& request) override;
  uint32_t AddLayerPage(const char* name, uint32_t layer) override;
  void RemoveLayerPage(const char* name, uint32_t layer) override;
  bool TransitionsRunning() override;
  void PostExit() override;
  void PostLoadDialog() override;
  void SetCursorState(uint32_t state) override;
  void SetDefaultFont(const char* name, const int32_t* size) override;
  int32_t LastKey() override;
  bool PresentationTitle(std::string* title) override;
  bool ResolvePath(const char* name, std::string* path) override;
  void ShowErrorBox(uint32_t titleNumber, uint32_t textNumber) override;
  // The presentation's trust and origin, fixed when it opened (PresentationContext::trusted).
  bool Trusted() override;
  std::string Origin() override;

  PresentationContext* Context() const { return context_; }
  // Runs the page requests kept during a switch (after the switch has finished).
  void RunDeferredPageRequests(script::ScriptContext* script);
  // True while a page switch of this host runs.
  bool Switching() const { return switching_ > 0; }
  void BeginSwitch() { ++switching_; }
  void EndSwitch() { --switching_; }
  // While the presentation element's onConstruct runs (before the first page is shown), page
  // commands only choose the current page, which the attaching then shows.
  void SetAttaching(bool attaching) { attaching_ = attaching; }

 private:
  ElementInstance* Find(script::ElementRef element);
  const void* ChunkOf(script::ElementRef element);
  uint32_t WriteProperty(script::ElementRef element, uint32_t property, const void* block, uint32_t number);
  uint32_t WriteDesc(script::ElementRef element, uint32_t property, uint32_t descType, uint32_t descProperty,
                     const void* block, const int32_t* number);

  PresentationContext* context_;
  std::deque<script::ScriptPageRequest> deferred_;
  int switching_ = 0;
  bool attaching_ = false;
};

// The script state of a presentation (null when it has none).
struct EngineScriptState {
  explicit EngineScriptState(PresentationContext* context) : host(context) {}
  EngineScriptHost host;
  script::ScriptContext* script = nullptr;
};
EngineScriptState* ScriptStateOf(PresentationContext* context);
// The presentation whose script a command or function handler runs for (the control's commands reach
// the view and the page directory through it); null for a script without an engine host.
PresentationContext* PresentationOfScript(script::ScriptContext* script);

}  // namespace engine
