// The built-in functions of Quillet: text and number conversions, text operations, colours, the
// mouse position, system and time information, line files, per-presentation registry values,
// number formatting, a file test, the open-file dialog and calls into libraries (39 functions, the
// same in every build).
//
// Handlers follow the function convention of script/value.h and reach the presentation only through
// the context's ScriptHost and the system only through its ScriptOs. Text results are written into
// the presentation's script text buffer (kScriptTextBufferSize bytes, at most 4,095 characters and
// a zero) and are copied by the caller at once; results that would be longer are cut, except for
// Format, which reports 2567.
//
// rnd uses the engine's Park-Miller generator (engine/engine.h: seed * 16807 mod (2^31 - 1), seed
// kept in 1 .. 2^31 - 2), with the remainder of a signed division.
//
// Line files: InitLineFile and InitLineResource read the whole file or resource into a table of
// the program (at most kMaxLineFiles live files of at most kMaxLineFileBytes each); the handle is a
// small number (1 ..) naming a table slot, never an address, and an unknown handle is refused with
// 21122. A line file lives until ReleaseLineFile or ReleaseAllLineFiles (program end).
//
// Trust: in a presentation the host reports as not trusted, LoadString gives the empty text,
// InitLineFile 21115, CheckForFile 0 and WinCall 0 without touching the system.
//
// Memory: the records and packed list are static; line files are owned by the table.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/strutil.h"
#include "script/value.h"

namespace script {

struct ScriptContext;

// Function message numbers (texts in script/tables.cpp).
inline constexpr int32_t kMsgChrMissing = 21100;
inline constexpr int32_t kMsgChrTooBig = 21101;
inline constexpr int32_t kMsgCintMissing = 21102;
inline constexpr int32_t kMsgCstrMissing = 21103;
inline constexpr int32_t kMsgColourRange = 21104;
inline constexpr int32_t kMsgColourMissing = 21105;
inline constexpr int32_t kMsgLeftMissing = 21106;
inline constexpr int32_t kMsgRightMissing = 21107;
inline constexpr int32_t kMsgRndMissing = 21108;
inline constexpr int32_t kMsgStrcmpiMissing = 21109;
inline constexpr int32_t kMsgStrcmpMissing = 21110;
inline constexpr int32_t kMsgInstrMissing = 21111;
inline constexpr int32_t kMsgStrlenMissing = 21112;
inline constexpr int32_t kMsgSystemInfo = 21113;
inline constexpr int32_t kMsgLineFileName = 21114;
inline constexpr int32_t kMsgLineFileOpen = 21115;
inline constexpr int32_t kMsgLineFileRead = 21116;
inline constexpr int32_t kMsgLineCountHandle = 21117;
inline constexpr int32_t kMsgLineHandle = 21118;
inline constexpr int32_t kMsgTooFewLines = 21119;
inline constexpr int32_t kMsgLineNumber = 21120;
inline constexpr int32_t kMsgBadLineHandle = 21122;
inline constexpr int32_t kMsgAscMissing = 21123;
inline constexpr int32_t kMsgGetRegDataName = 21124;
inline constexpr int32_t kMsgGetRegDataFailed = 21125;

// Limits.
inline constexpr uint32_t kMaxTextResult = 4095;          // the script text buffer less its zero
inline constexpr uint32_t kMaxLineFiles = 1024;           // live line files of the program
inline constexpr uint32_t kMaxLineFileBytes = 64u << 20;  // one line file (64 MiB)
inline constexpr uint32_t kMaxWinCallValues = 16;         // values WinCall passes
inline constexpr uint32_t kMaxLoadStringBytes = 4095;     // bytes LoadString reads
// GetSystemInfo selectors.
inline constexpr int32_t kScreenWidth = 0, kScreenHeight = 1;

struct NamedFunction {
  const char* name;
  const BuiltinFunctionEntry* entry;
};
// The 39 functions in table order.
const std::vector<NamedFunction>& BuiltinFunctions();
std::string PackFunctionTable(const std::vector<NamedFunction>& table);
// The packed list of BuiltinFunctions() (static storage), for InitScriptEngine.
const char* BuiltinFunctionTable();
const BuiltinFunctionEntry* FindBuiltinFunction(const char* name);

// Line files (also used by the command ReleaseLineFile): 0, or 21122 for a handle that names no
// line file.
uint32_t ReleaseLineFile(int32_t handle);
void ReleaseAllLineFiles();
uint32_t LiveLineFileCount();

// The pieces of the functions that do not need a context (for tests):
// instr: offset of the first match of pattern in text (0 for a match at offset 0, no match or an
// empty pattern).
int32_t InstrOffset(const char* text, const char* pattern);
// Format: the digits of number placed into the pattern from the right; false when the result would
// exceed maxLength characters.
bool FormatNumber(int32_t number, const char* pattern, uint32_t maxLength, std::string* out);
// cint: StringToBinary's value, fractions rounded to the nearest integer with ties to even; 0 for a
// refused text.
int32_t TextToInt(const char* text);
// rnd: the next value of the engine's generator for n (0 for n = 0, else 1 .. |n|).
int32_t NextRnd(int32_t n);

}  // namespace script
