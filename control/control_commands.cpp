/*
 * Extends the player's script commands with the control's own and packs the result into the list
 * form the engine starts with. ControlCommandTable builds on ControlCommands, and both keep their
 * result in a function static, so the order of the calls does not matter.
 */
#include "control/control_commands.h"

#include <string>

#include "control/mail.h"
#include "control/printing.h"
#include "control/search.h"
#include "control/sound.h"

namespace control {

const std::vector<script::NamedCommand>& ControlCommands() {
  static const std::vector<script::NamedCommand> table = [] {
    std::vector<script::NamedCommand> t = script::PlayerCommands();
    script::InsertCommandsAfter(&t, "Pause",
                                {{"PlaySound", &kPlaySoundCommand},
                                 {"StopSound", &kStopSoundCommand},
                                 {"PauseSound", &kPauseSoundCommand},
                                 {"SetVolume", &kSetVolumeCommand},
                                 {"PrintDialog", &kPrintDialogCommand},
                                 {"SearchDialog", &kSearchDialogCommand}});
    script::InsertCommandsAfter(&t, "Freeze",
                                {{"SendMail", &kSendMailCommand},
                                 {"OpenPrinter", &kOpenPrinterCommand},
                                 {"ClosePrinter", &kClosePrinterCommand},
                                 {"PrintPage", &kPrintPageCommand}});
    return t;
  }();
  return table;
}

const char* ControlCommandTable() {
  static const std::string packed = script::PackCommandTable(ControlCommands());
  // Points into the static string, which is not changed after it is built, so the caller may keep
  // the pointer.
  return packed.c_str();
}

}  // namespace control
