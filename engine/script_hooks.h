// The interpreter's side of the engine's hook tables, for code that sees the element framework
// (whose script records share names with the interpreter's): the system services of every
// presentation's scripts, and the filling of the hook and extension tables. The script host itself
// is engine/script_host_engine.h.
//
// Memory: the ScriptOs is owned by the caller and must outlive the presentations.
#pragma once
#include <cstdint>

#include "engine/engine_hooks.h"
#include "engine/extensions.h"

namespace script { class ScriptOs; }

namespace engine {

struct PresentationContext;

// The system services of every presentation's scripts (null: presentations get no script state).
void SetEngineScriptOs(script::ScriptOs* os);
script::ScriptOs* EngineScriptOs();
// The loader of the script-extension libraries (the player's: script/win/extensions.h over the
// extension folder). It runs once per engine start, before the first script of a trusted
// presentation; never for an untrusted one (a presentation the control opened from an address that
// is not local). Null: no extension libraries.
void SetScriptExtensionLoader(void (*loader)());
// Fills the interpreter's slots: initScriptEngine (the player's commands and functions),
// termScriptEngine, createScriptState, freeScriptState, runEventScript; runStatements and
// resumeWaitingScript of the extensions.
void FillScriptHooks(EngineHooks* hooks);
void FillScriptExtensions(EngineExtensions* extensions);
// Resumes the script of the presentation that waits for the running transitions (a command such as
// WaitAnimation returned the wait result): the transitions call it, through the extension slot
// resumeWaitingScript, whenever one has ended. Nothing happens while transitions still run
// (runningTransitions > 0) or when no script waits; page commands the resumed script kept during a
// switch run afterwards. 1 when a script ran, else 0.
int32_t ResumeScriptAfterTransitions(PresentationContext* context);
// The first number of a script variable of the presentation; false when there is none.
bool ScriptVariableNumber(PresentationContext* context, const char* name, int32_t* value);

}  // namespace engine
