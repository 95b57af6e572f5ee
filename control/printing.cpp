#include "control/printing.h"

namespace control {

namespace {

int32_t SCRIPT_CALL CmdNothing(script::ScriptContext*, void*) { return 0; }
int32_t SCRIPT_CALL CmdPrintPage(script::ScriptContext*, void*, script::ArgSlot*, script::ArgSlot*) { return 0; }

constexpr uint32_t N = script::kValueInt, T = script::kValueText;

}  // namespace

const script::CommandEntry kPrintDialogCommand = {0, script::HandlerAddress(&CmdNothing), 0, {}};
const script::CommandEntry kOpenPrinterCommand = {0, script::HandlerAddress(&CmdNothing), 0, {}};
const script::CommandEntry kPrintPageCommand = {0, script::HandlerAddress(&CmdPrintPage), 2, {T, N}};
const script::CommandEntry kClosePrinterCommand = {0, script::HandlerAddress(&CmdNothing), 0, {}};

}  // namespace control
