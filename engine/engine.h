// The engine's program-wide start and stop, its build variant (player or control) and error boxes.
//
// StartEngine runs, in this order: random seed from the tick count, processor features, the script
// dictionaries, common controls and cursors, the raster tables, the font registry, and the
// ClassInit of every element type; StopEngine undoes it in reverse. The control build adds the
// process-wide drawing lock, which LockPresentation then uses for every presentation.
//
// Memory: nothing is handed out; the drawing lock lives from StartEngine to StopEngine.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "base/os.h"
#include "base/status.h"

namespace engine {

struct PresentationContext;

enum class EngineBuild { kPlayer, kControl };
void SetEngineBuild(EngineBuild build);  // before StartEngine
EngineBuild GetEngineBuild();
bool IsControlBuild();
base::OsLock* GetDrawingLock();  // the control build's process-wide lock, null otherwise

// On attach (reason 1) keeps the module instance and sets the timer counter to 0x100.
void AttachModule(void* instance, uint32_t reason);
void* GetModuleInstance();
base::StatusCode StartEngine();
void StopEngine();
// The processor features (base/cpu_features.h) as StartEngine found them.
uint32_t GetCachedCpuFeatures();

// The message box of an error: title and text from the string table, the text a wsprintf format
// whose placeholders take the arguments last to first (%d %i %u %x %X %c %s with the flags - and 0,
// a width and the l/h size letters). OK only, exclamation icon, task-modal (0x2030), owned by the
// presentation window. Nothing is shown (result 0) for contexts of kinds 6 and 7, with the style
// flag 0x80, or when a string is missing. Arguments are 32-bit numbers or text pointers.
int32_t ShowErrorBoxArgs(PresentationContext* context, uint32_t titleNumber, uint32_t textNumber,
                         const uintptr_t* args, uint32_t count);
template <class... Args>
int32_t ShowErrorBox(PresentationContext* context, uint32_t titleNumber, uint32_t textNumber, Args... args) {
  const uintptr_t values[sizeof...(Args) + 1] = {(uintptr_t)(args)..., 0};
  return ShowErrorBoxArgs(context, titleNumber, textNumber, values, sizeof...(Args));
}
// The formatting of ShowErrorBox (exposed for tests): any length.
char* FormatErrorText(const char* format, const uintptr_t* args, uint32_t count);  // OwnMemBlock or null

}  // namespace engine
