// Printing commands of the control build: PrintDialog, OpenPrinter, PrintPage, ClosePrinter.
#pragma once
#include "script/value.h"

namespace control {

extern const script::CommandEntry kPrintDialogCommand;   // no arguments
extern const script::CommandEntry kOpenPrinterCommand;   // no arguments
extern const script::CommandEntry kPrintPageCommand;     // text page name, number flag
extern const script::CommandEntry kClosePrinterCommand;  // no arguments

}  // namespace control
