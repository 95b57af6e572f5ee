/*
 * Turns the engine into its control build by handing it element tables, script commands and
 * platform back ends before it starts. The hooks for printing and sound sit in one constant whose
 * address the engine receives, so it must live as long as the module.
 */
#include "control/win/control_parts_win.h"

#include "control/control_commands.h"
#include "control/control_types.h"
#include "control/printing.h"
#include "control/win/flash_site_win.h"
#include "control/win/mail_win.h"
#include "control/win/movie_window_win.h"
#include "control/win/printing_win.h"
#include "control/win/scroll_text_win.h"
#include "control/win/search_dialog_win.h"
#include "control/win/sound_win.h"
#include "engine/build.h"
#include "engine/engine.h"
#include "engine/script_host.h"
#include "engine/win/player_platform_win.h"
#include "engine/win/script_engine_win.h"

namespace control {

namespace {

// The services the control plugs into the engine's start and stop.
const engine::ControlServices kControlServices = [] {
  engine::ControlServices services;
  // A lambda fills a mutable copy first, because AddSoundServices writes through a pointer and the
  // finished table is const.
  services.initPrinting = InitPrinting;
  services.termPrinting = FreePrinting;
  AddSoundServices(&services);
  return services;
}();

}  // namespace

// AcquireEngine calls this whenever the user count is zero, so it also repeats after a failed
// start or a full stop.
void InstallControlParts(HINSTANCE module) {
  engine::SetEngineBuild(engine::EngineBuild::kControl);
  engine::InstallPlayerEngine();
  engine::SetElementTables(&ControlElementTables());
  engine::InstallPlayerScripts(module);
  engine::SetScriptCommandTable(ControlCommandTable());
  SetPrinterPlatform(&Win32PrinterPlatform(module));
  InstallSearchDialog(module);
  InstallMailPlatform(module);
  InstallScrollClipPlatform();
  SetMovieWindowSystem(&Win32MovieWindowSystem(module));
  engine::SetControlServices(&kControlServices);
  InstallFlashPlatform();
}

}  // namespace control
