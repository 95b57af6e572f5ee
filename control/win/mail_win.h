// The mail of the control over Win32: the worker thread (CreateThread), Windows Sockets loaded by full
// path from the system folder ("wsock32.dll", version 1.1) with connect, send and receive bounded by
// timeouts (non-blocking socket and select), the Yes/No question before an untrusted presentation's
// mail and the box with the outcome (caption 20006, texts 21016, 21017, 21020 and the question 21021 of
// the module's string table), owned by the presentation window.
//
// The settings, machine-wide values under HKEY_LOCAL_MACHINE\Software\KRN\Sandrel, each falling back
// to its preset (control/mail.h) when missing or malformed:
//   MailServer  REG_SZ     the preset server "a.b.c.d" (SetSMTPServer replaces it for the process)
//   MailDomain  REG_SZ     the domain named in the greeting
//   MailPort    REG_DWORD  the server's port (1-65535; only tests need another than 25)
//
// Memory: the platform lives for the process; the network and its sockets belong to the worker.
#pragma once
#include <windows.h>

#include <cstdint>

#include "control/mail.h"

namespace control {

// The question's text (recipient, server and attachment: three %s) and the attachment's stand-in
// when there is none.
inline constexpr uint32_t kMsgConfirmMail = 21021;
inline constexpr uint32_t kMsgNoAttachment = 21022;
inline constexpr uint32_t kMsgMailCaption = 20006;
// The registry key and values of the settings.
inline constexpr char kMailSettingsKey[] = "Software\\KRN\\Sandrel";

// The settings as the registry gives them (presets for what is missing); `server` gets the preset
// server's address.
MailSettings ReadMailSettings(uint8_t server[4]);

// Reads the settings, sets the preset server and installs the Win32 platform whose strings come from
// `module`.
void InstallMailPlatform(HINSTANCE module);

}  // namespace control
