// The script commands of the control build: the player's 31, then after Pause the sound commands
// and the printing and search dialogs, and after Freeze the mail, printer and page-printing commands.
// Handlers of the control's commands are in sound.h, printing.h, search.h and mail.h.
//
// Memory: the table and its packed list are static.
#pragma once
#include <vector>

#include "script/commands.h"

namespace control {

const std::vector<script::NamedCommand>& ControlCommands();
// The packed list of ControlCommands() for the engine's start (engine::SetScriptCommandTable).
const char* ControlCommandTable();

}  // namespace control
