// The search dialog command of the control build: SearchDialog.
#pragma once
#include "script/value.h"

namespace control {

extern const script::CommandEntry kSearchDialogCommand;  // eight texts

}  // namespace control
