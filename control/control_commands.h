// The script commands of the control build: the player's 31, then after Pause the sound commands
// and the printing and search dialogs, and after Freeze the mail, printer and page-printing commands.
// Handlers of the control's commands are in sound.h, printing.h, search.h and mail.h.
//
// Memory: the table and its packed list are static.
#pragma once
#include <vector>

#include "script/commands.h"

namespace control {

// The names of the commands the control adds to the player's (a page's link may name one of them as its
// statement, which mkqdk checks).
inline constexpr const char* kControlOnlyCommandNames[] = {
    "PlaySound",    "StopSound", "PauseSound",  "SetVolume",    "PrintDialog",
    "SearchDialog", "SendMail",  "OpenPrinter", "ClosePrinter", "PrintPage",
};

const std::vector<script::NamedCommand>& ControlCommands();
// The packed list of ControlCommands() for the engine's start (engine::SetScriptCommandTable).
const char* ControlCommandTable();

}  // namespace control
