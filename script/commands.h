// The commands of Quillet: page navigation with transition effects and history, page layers, the
// default font, pauses and waiting for transitions, starting documents, the presentation window's
// placement, the cursor, message boxes, the log file, line-file release, per-presentation registry
// values and the mail server address.
//
// Every handler follows the command convention of script/value.h (SCRIPT_CALL, one ArgSlot* per
// declared argument, null for an omitted one) and reaches the presentation only through the
// context's ScriptHost and the system only through its ScriptOs (script/host.h), so the same table
// serves the player, the screen saver, the control and the tests.
//
// The table is composable: PlayerCommands() gives the 31 commands in table order, and a build that
// has more (the control's sound, printing, search and mail commands) inserts its own entries with
// InsertCommandsAfter before packing the list for InitScriptEngine.
//
// Trust: in a presentation the host reports as not trusted (opened from an address that is not
// local) Execute and ExecutePDF give 21003 and LogFile gives 21010 without touching the system.
//
// Memory: the records and packed lists are static; texts passed in belong to the interpreter.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "script/host.h"
#include "script/value.h"

namespace script {

struct ScriptContext;

// Command message numbers (texts in script/tables.cpp).
inline constexpr int32_t kMsgPauseTime = 21000;
inline constexpr int32_t kMsgShowPageName = 21001;
inline constexpr int32_t kMsgExecuteName = 21002;
inline constexpr int32_t kMsgExecuteFailed = 21003;
inline constexpr int32_t kMsgSetCursor = 21004;
inline constexpr int32_t kMsgNoValidPage = 21006;
inline constexpr int32_t kMsgUnknownEffect = 21007;
inline constexpr int32_t kMsgLogFileOpen = 21010;
inline constexpr int32_t kMsgLogFileWrite = 21011;
inline constexpr int32_t kMsgLogFileName = 21012;
inline constexpr int32_t kMsgNoAcrobat = 21014;
inline constexpr int32_t kMsgSetRegDataName = 21018;
inline constexpr int32_t kMsgRegistryFailed = 21019;
inline constexpr int32_t kMsgReleaseLineFile = 21121;
inline constexpr int32_t kMsgAddLayerPage = 21242;
inline constexpr int32_t kMsgRemoveLayerPage = 21243;
// Strings of the player's string table used by the commands.
inline constexpr uint32_t kStrErrorBoxTitle = 20001;
inline constexpr uint32_t kStrOutputWindow = 20003;  // "Ausgabefenster"

// Limits and defaults of the page commands.
inline constexpr int32_t kDefaultEffect = 0;
inline constexpr int32_t kDefaultSpeed = 5;  // ANIM_SPEED_NORMAL
inline constexpr int32_t kMinSpeed = 1;      // ANIM_SPEED_SLOWER
inline constexpr int32_t kMaxSpeed = 25;     // ANIM_SPEED_FASTER
inline constexpr int32_t kMaxEffect = 17;    // ANIM_PIXEL
// Characters of a message-box caption that DisplayValue/DisplayString keep.
inline constexpr uint32_t kMaxCaptionLength = 31;
// Cursor states of SetCursor.
inline constexpr uint32_t kCursorNormal = 0, kCursorNone = 1, kCursorArrow = 2, kCursorHand = 3, kCursorWait = 4;
// Message-box style of DisplayValue/DisplayString: MB_OK | MB_TASKMODAL.
inline constexpr uint32_t kDisplayBoxStyle = 0x2000;
// Registry value types of SetRegData/GetRegData (REG_SZ, REG_BINARY) and the key under
// HKEY_CURRENT_USER that the presentation's title is appended to.
inline constexpr uint32_t kRegString = 1;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr char kRegistryKeyPrefix[] = "Software\\KRN\\Sandrel\\";
// Below the prefix, the branch of untrusted presentations: one key per origin, then the title, so
// that a page can neither read nor plant the values of a presentation of this machine or of another
// origin.
inline constexpr char kRegistryWebBranch[] = "Web\\";

// The mail server record that SetSMTPServer fills and the control's SendMail reads.
struct SmtpServerAddress {
  uint16_t family = 2;  // AF_INET
  uint16_t port = 25;
  uint8_t octets[4] = {};
};
SmtpServerAddress SmtpServer();
// The control build sets its default server address (a setting) at start.
void SetSMTPServer(const SmtpServerAddress& address);

// One command of a table: its name and its record.
struct NamedCommand {
  const char* name;
  const CommandEntry* entry;
};
// The 31 commands of the player and the screen saver, in table order.
const std::vector<NamedCommand>& PlayerCommands();
// Inserts commands after the named one (compared without case), or at the end when it is absent.
void InsertCommandsAfter(std::vector<NamedCommand>* table, const char* after,
                         std::initializer_list<NamedCommand> commands);
// The packed name list of a table, for InitScriptEngine.
std::string PackCommandTable(const std::vector<NamedCommand>& table);
// The packed list of PlayerCommands() (static storage).
const char* PlayerCommandTable();
// The record of a command by name (without case) in the player's table; null when absent.
const CommandEntry* FindPlayerCommand(const char* name);

// Runs a page command that the host kept while a page switch ran (ScriptHost::DeferPageRequest):
// 0 or a message number.
uint32_t RunPageRequest(ScriptContext* context, const ScriptPageRequest& request);

// The registry key of a presentation title: kRegistryKeyPrefix + title for a trusted presentation
// (origin null); for an untrusted one kRegistryKeyPrefix + kRegistryWebBranch + origin + '\' + title
// (an empty origin reads as "unknown").
std::string PresentationRegistryKey(const std::string& title, const char* origin = nullptr);
// The key of the presentation whose script runs, by its trust and origin.
std::string ScriptRegistryKey(ScriptContext* context, const std::string& title);

}  // namespace script
