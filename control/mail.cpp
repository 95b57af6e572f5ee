#include "control/mail.h"

namespace control {

namespace {

using script::ArgSlot;
int32_t SCRIPT_CALL CmdSendMail(script::ScriptContext*, void*, ArgSlot*, ArgSlot*, ArgSlot*, ArgSlot*, ArgSlot*) {
  return 0;
}

constexpr uint32_t T = script::kValueText;

}  // namespace

const script::CommandEntry kSendMailCommand = {0, script::HandlerAddress(&CmdSendMail), 5, {T, T, T, T, T}};

}  // namespace control
