#include "control/search.h"

namespace control {

namespace {

using script::ArgSlot;
int32_t SCRIPT_CALL CmdSearchDialog(script::ScriptContext*, void*, ArgSlot*, ArgSlot*, ArgSlot*, ArgSlot*, ArgSlot*,
                                    ArgSlot*, ArgSlot*, ArgSlot*) {
  return 0;
}

constexpr uint32_t T = script::kValueText;

}  // namespace

const script::CommandEntry kSearchDialogCommand = {
    0, script::HandlerAddress(&CmdSearchDialog), 8, {T, T, T, T, T, T, T, T}};

}  // namespace control
