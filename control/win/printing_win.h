// The printer of the control build over Win32: the print dialog (PrintDlgA) whose settings are kept
// from one dialog to the next, the printable area (GetDeviceCaps HORZRES, VERTRES) and one sheet per
// page (StartDocA with the control's document name, StartPage, the bitmap stretched colour on colour
// with StretchDIBits, EndPage, EndDoc).
//
// Supported: any device context that GDI prints on, an enhanced metafile's too (the tests print into
// one). Left out: reporting failed printing calls (a sheet that fails is not retried or reported).
//
// Memory: the dialog's DEVMODE and DEVNAMES are global memory kept module-wide until
// releaseSettings (the engine's stop); device contexts are deleted through deleteDc.
#pragma once
#include <windows.h>

#include "control/printing.h"

namespace control {

// PrintDlgA's flags: PD_DISABLEPRINTTOFILE | PD_USEDEVMODECOPIESANDCOLLATE | PD_RETURNDC |
// PD_NOPAGENUMS | PD_NOSELECTION.
inline constexpr DWORD kPrintDialogFlags = 0xC010C;

// The Win32 printer table; `module` gives the document name (string kStrPrintDocument).
const PrinterPlatform& Win32PrinterPlatform(HINSTANCE module);

}  // namespace control
