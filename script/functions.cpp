/*
 * Runs the script language's built-in functions and supplies the tables through which they are
 * found. A name leads to a static record, which holds the handler's address and its parameter
 * kinds. The handler reads its argument slots, reaches the system or presentation through the
 * context, stores a result in the token and returns 0, or returns a message number instead. Text
 * results share one buffer in the context, so each must be taken before the next is made. Line
 * files sit in one program-wide table that the handlers and the release functions both use.
 */
#include "script/functions.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "base/ansi_text.h"
#include "base/memblock.h"
#include "base/random.h"
#include "base/strutil.h"
#include "script/call_args.h"
#include "script/commands.h"
#include "script/interpreter.h"

namespace script {

namespace {

constexpr uint32_t kModulus = 0x7FFFFFFFu;  // 2^31 - 1
constexpr uint32_t kMultiplier = 16807;

// --- Results ---

// A text result in the script text buffer, cut to kMaxTextResult characters.
int32_t TextResult(ScriptContext* c, ScriptToken* t, const char* text, size_t length) {
  // The cut comes before the copy so that the terminating zero written below still fits into the
  // buffer.
  if (length > kMaxTextResult) length = kMaxTextResult;
  // memmove allows the source to overlap the buffer itself. The length test keeps a null pointer,
  // which an empty vector may give, away from the call.
  if (length > 0) std::memmove(c->textBuffer, text, length);
  c->textBuffer[length] = 0;
  SetValueText(t->value, c->textBuffer);
  return 0;
}
int32_t TextResult(ScriptContext* c, ScriptToken* t, const std::string& text) {
  return TextResult(c, t, text.data(), text.size());
}
int32_t IntResult(ScriptToken* t, int32_t value) {
  SetValueInt(t->value, value);
  return 0;
}

// --- Conversions ---

int32_t SCRIPT_CALL FnCint(ScriptContext*, void*, ScriptToken* t, ArgSlot* text) {
  if (!Given(text)) return kMsgCintMissing;
  // A text that cannot be read as a number is no error here: TextToInt turns it into 0.
  return IntResult(t, TextToInt(TextArg(text)));
}
int32_t SCRIPT_CALL FnCstr(ScriptContext* c, void*, ScriptToken* t, ArgSlot* number) {
  if (!Given(number)) return kMsgCstrMissing;
  return TextResult(c, t, std::to_string(NumberArg(number)));
}
int32_t SCRIPT_CALL FnChr(ScriptContext* c, void*, ScriptToken* t, ArgSlot* code) {
  if (!Given(code)) return kMsgChrMissing;
  uint32_t value = static_cast<uint32_t>(NumberArg(code));  // negative codes count as too big
  // Through the unsigned cast above, -1 becomes 4294967295, so this single test covers both ends
  // of the range.
  if (value > 255) return kMsgChrTooBig;
  const char one = static_cast<char>(value);
  // Code 0 gives the empty text, since a zero byte would end the text anyway.
  return TextResult(c, t, &one, value == 0 ? 0 : 1);
}
int32_t SCRIPT_CALL FnAsc(ScriptContext*, void*, ScriptToken* t, ArgSlot* text) {
  if (!Given(text)) return kMsgAscMissing;
  // The unsigned cast keeps bytes above 127 positive: 0xE4 gives 228, not -28. An empty text gives
  // 0, its terminator.
  return IntResult(t, static_cast<uint8_t>(TextArg(text)[0]));
}
int32_t SCRIPT_CALL FnRnd(ScriptContext*, void*, ScriptToken* t, ArgSlot* n) {
  if (!Given(n)) return kMsgRndMissing;
  return IntResult(t, NextRnd(NumberArg(n)));
}

// --- Text operations ---

int32_t SCRIPT_CALL FnStrlen(ScriptContext*, void*, ScriptToken* t, ArgSlot* text) {
  if (!Given(text)) return kMsgStrlenMissing;
  size_t length = std::strlen(TextArg(text));
  // Capped because a longer length would turn negative in the signed result.
  return IntResult(t, static_cast<int32_t>(length > 0x7FFFFFFF ? 0x7FFFFFFF : length));
}
int32_t SCRIPT_CALL FnLeft(ScriptContext* c, void*, ScriptToken* t, ArgSlot* text, ArgSlot* n) {
  if (!Given(text)) return kMsgLeftMissing;
  const char* s = TextArg(text);
  size_t length = std::strlen(s);
  int32_t count = NumberArg(n);
  // The sign is tested before the cast, as a negative count would otherwise become a huge size.
  // With "Hello", a count of 2 gives "He", and 9 gives all five characters.
  size_t take = count < 0 ? length : std::min<size_t>(length, static_cast<size_t>(count));
  return TextResult(c, t, s, take);
}
int32_t SCRIPT_CALL FnRight(ScriptContext* c, void*, ScriptToken* t, ArgSlot* text, ArgSlot* n) {
  if (!Given(text)) return kMsgRightMissing;
  const char* s = TextArg(text);
  size_t length = std::strlen(s);
  int32_t count = NumberArg(n);
  // A negative count (outside the function's range) gives the whole text, as left does.
  size_t take = count < 0 ? length : std::min<size_t>(length, static_cast<size_t>(count));
  // For "abcdef" and a count of 2, start is 4 and the result is "ef".
  size_t start = length - take;
  // TextResult cuts at the end, which would lose the very characters asked for. With 5000
  // characters wanted from a text of 5000, start moves to 905 and the last 4095 are kept.
  if (take > kMaxTextResult) start = length - kMaxTextResult;  // keep the text's end
  return TextResult(c, t, s + start, length - start);
}
int32_t SCRIPT_CALL FnInstr(ScriptContext*, void*, ScriptToken* t, ArgSlot* text, ArgSlot* pattern) {
  if (!Given(text) || !Given(pattern)) return kMsgInstrMissing;
  return IntResult(t, InstrOffset(TextArg(text), TextArg(pattern)));
}
int32_t ChangeCase(ScriptContext* c, ScriptToken* t, ArgSlot* text, bool upper) {
  std::string copy;
  // No more is converted than TextResult can return. An omitted text leaves the copy empty and
  // gives an empty result, not a message.
  if (Given(text)) copy.assign(TextArg(text), strnlen(TextArg(text), kMaxTextResult));
  c->os->ChangeCase(&copy, upper);
  return TextResult(c, t, copy);
}
int32_t SCRIPT_CALL FnLcase(ScriptContext* c, void*, ScriptToken* t, ArgSlot* text) {
  return ChangeCase(c, t, text, false);
}
int32_t SCRIPT_CALL FnUcase(ScriptContext* c, void*, ScriptToken* t, ArgSlot* text) {
  return ChangeCase(c, t, text, true);
}

// --- Colours ---

int32_t Colour(ScriptToken* t, ArgSlot* const* parts, int count) {
  // The parts are packed with the first one highest, one byte each: rgb(255, 128, 0) builds
  // 0xFF8000, which is 16744448. The first missing or out-of-range part ends the call before any
  // result is stored.
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) {
    if (!Given(parts[i])) return kMsgColourMissing;
    uint32_t part = static_cast<uint32_t>(NumberArg(parts[i]));
    // A negative part is a huge unsigned number after the cast and is refused here too, so no part
    // can spill into its neighbour's byte.
    if (part > 255) return kMsgColourRange;
    value = (value << 8) | part;
  }
  // With four parts the top bit may be set, so argb(255, 0, 0, 0) is seen by the script as
  // -16777216.
  return IntResult(t, static_cast<int32_t>(value));
}
int32_t SCRIPT_CALL FnArgb(ScriptContext*, void*, ScriptToken* t, ArgSlot* a, ArgSlot* r, ArgSlot* g, ArgSlot* b) {
  ArgSlot* parts[4] = {a, r, g, b};
  return Colour(t, parts, 4);
}
int32_t SCRIPT_CALL FnRgb(ScriptContext*, void*, ScriptToken* t, ArgSlot* r, ArgSlot* g, ArgSlot* b) {
  ArgSlot* parts[3] = {r, g, b};
  return Colour(t, parts, 3);
}

// --- Mouse and system ---

int32_t SCRIPT_CALL FnMouseX(ScriptContext* c, void* window, ScriptToken* t) {
  // Both start at 0, which is the result if the system stores no position.
  int32_t x = 0, y = 0;
  c->os->ClientMousePosition(window, &x, &y);
  return IntResult(t, x);
}
int32_t SCRIPT_CALL FnMouseY(ScriptContext* c, void* window, ScriptToken* t) {
  int32_t x = 0, y = 0;
  c->os->ClientMousePosition(window, &x, &y);
  return IntResult(t, y);
}
int32_t SCRIPT_CALL FnGetSystemInfo(ScriptContext* c, void*, ScriptToken* t, ArgSlot* which) {
  int32_t selector = NumberArg(which, -1);
  // A missing selector and an unknown one share one message, and both are refused before the
  // screen is queried.
  if (!Given(which) || (selector != kScreenWidth && selector != kScreenHeight)) return kMsgSystemInfo;
  int32_t width = 0, height = 0;
  c->os->ScreenSize(&width, &height);
  return IntResult(t, selector == kScreenWidth ? width : height);
}
// An untrusted presentation gets the names' failure value, the empty text: a page could otherwise
// send them to its server in a linked file's address.
int32_t SCRIPT_CALL FnGetUserName(ScriptContext* c, void*, ScriptToken* t) {
  return TextResult(c, t, c->host->Trusted() ? c->os->UserName() : std::string());
}
int32_t SCRIPT_CALL FnGetComputerName(ScriptContext* c, void*, ScriptToken* t) {
  // The condition picks the branch before the call, so the system is not even asked for the name
  // when the presentation is not trusted.
  return TextResult(c, t, c->host->Trusted() ? c->os->ComputerName() : std::string());
}
int32_t SCRIPT_CALL FnLoadString(ScriptContext* c, void*, ScriptToken* t, ArgSlot* file) {
  std::vector<uint8_t> bytes;
  // The tests run left to right: the text must be present before it is used as a path, and trust
  // must hold before the file is touched. Each failure ends in the same empty text, with no
  // message number.
  if (!EmptyText(file) && c->host->Trusted() &&
      c->os->ReadFileLimited(TextArg(file), kMaxLoadStringBytes, true, false, &bytes) == 0) {
    const char* data = reinterpret_cast<const char*>(bytes.data());
    // The bytes carry no terminator of their own, so the search for a zero is bounded by the
    // number read.
    return TextResult(c, t, data, strnlen(data, bytes.size()));
  }
  return TextResult(c, t, "", 0);
}
int32_t Compare(ScriptContext* c, ScriptToken* t, ArgSlot* a, ArgSlot* b, bool ignoreCase) {
  // Both comparisons share this code, so the flag also selects which function's message is
  // reported.
  if (!Given(a) || !Given(b)) return ignoreCase ? kMsgStrcmpiMissing : kMsgStrcmpMissing;
  return IntResult(t, c->os->CompareText(TextArg(a), TextArg(b), ignoreCase));
}
int32_t SCRIPT_CALL FnStrcmpi(ScriptContext* c, void*, ScriptToken* t, ArgSlot* a, ArgSlot* b) {
  return Compare(c, t, a, b, true);
}
int32_t SCRIPT_CALL FnStrcmp(ScriptContext* c, void*, ScriptToken* t, ArgSlot* a, ArgSlot* b) {
  return Compare(c, t, a, b, false);
}

// --- Date and time ---

CivilDateTime Now(ScriptContext* c) {
  CivilDateTime civil{};
  // Ticks that cannot be converted give 1 January 1601, the start of FILETIME counting, so the
  // callers always get a complete date. The clock is read anew on each call, so two fields fetched
  // one after the other may lie on either side of midnight.
  if (!TicksToCivil(c->os->LocalTimeNow(), &civil)) civil = CivilDateTime{1601, 1, 1, 0, 0, 0, 0};
  return civil;
}
int32_t SCRIPT_CALL FnDay(ScriptContext* c, void*, ScriptToken* t) { return IntResult(t, Now(c).day); }
int32_t SCRIPT_CALL FnMonth(ScriptContext* c, void*, ScriptToken* t) { return IntResult(t, Now(c).month); }
int32_t SCRIPT_CALL FnYear(ScriptContext* c, void*, ScriptToken* t) { return IntResult(t, Now(c).year); }
int32_t SCRIPT_CALL FnHour(ScriptContext* c, void*, ScriptToken* t) { return IntResult(t, Now(c).hour); }
int32_t SCRIPT_CALL FnMinute(ScriptContext* c, void*, ScriptToken* t) { return IntResult(t, Now(c).minute); }
int32_t SCRIPT_CALL FnSecond(ScriptContext* c, void*, ScriptToken* t) { return IntResult(t, Now(c).second); }
int32_t SCRIPT_CALL FnDate(ScriptContext* c, void*, ScriptToken* t) {
  // The full tick value is stored, as FnTime does too; only the kind tag tells a date from a time.
  SetValueTicks(t->value, kValueDate, c->os->LocalTimeNow());
  return 0;
}
int32_t SCRIPT_CALL FnTime(ScriptContext* c, void*, ScriptToken* t) {
  SetValueTicks(t->value, kValueTime, c->os->LocalTimeNow());
  return 0;
}

int32_t SCRIPT_CALL FnOpenDialog(ScriptContext* c, void* window, ScriptToken* t, ArgSlot* title) {
  std::string path;
  // A cancelled dialog is no error: the path is cleared and the script receives the empty text.
  if (!c->os->ChooseFile(window, EmptyText(title) ? nullptr : TextArg(title), &path)) path.clear();
  return TextResult(c, t, path);
}
int32_t SCRIPT_CALL FnGetLastKey(ScriptContext* c, void*, ScriptToken* t) { return IntResult(t, c->host->LastKey()); }

// --- Line files ---

struct LineFileTable {
  // The strings are held through pointers so that growth of the vector does not move them. A
  // released slot stays in place as null, which keeps the other handles valid.
  std::vector<std::unique_ptr<std::string>> files;  // slot i holds handle i + 1; null when free
};
LineFileTable& LineFiles() {
  // Created on first use and shared by all contexts, so a handle is not tied to the script that
  // opened it.
  static LineFileTable table;
  return table;
}

// A new line file of the bytes (cut at the first zero, as the text they are read as): its handle,
// or 0 when the table is full.
int32_t AddLineFile(const std::vector<uint8_t>& bytes) {
  auto& files = LineFiles().files;
  // The lowest free slot is taken first, so handles are reused: with 1, 2 and 3 live, releasing 2
  // makes the next file 2 again. A script that kept the old 2 then reads the new file.
  size_t slot = 0;
  while (slot < files.size() && files[slot] != nullptr) ++slot;
  if (slot == files.size()) {
    // The limit matters only when no freed slot was found, so a full table accepts a new file
    // again after one release.
    if (files.size() >= kMaxLineFiles) return 0;
    files.emplace_back();
  }
  const char* data = reinterpret_cast<const char*>(bytes.data());
  files[slot] = std::make_unique<std::string>(data, strnlen(data, bytes.size()));
  return static_cast<int32_t>(slot + 1);
}
const std::string* LineFile(int32_t handle) {
  auto& files = LineFiles().files;
  // Zero and negative handles are refused before the cast, which would turn them into large
  // indexes.
  if (handle <= 0 || static_cast<size_t>(handle) > files.size()) return nullptr;
  // A released slot gives null as well, so callers need one test for unknown and for released
  // handles.
  return files[static_cast<size_t>(handle) - 1].get();
}

int32_t SCRIPT_CALL FnInitLineResource(ScriptContext* c, void*, ScriptToken* t, ArgSlot* id) {
  if (!Given(id)) return kMsgLineFileName;
  std::vector<uint8_t> bytes;
  // The system call takes no size limit, so the size is checked after the read. An unreadable
  // resource, an oversized one and a full table all report the same message.
  if (!c->os->ProgramResource(static_cast<uint32_t>(NumberArg(id)), &bytes) || bytes.size() > kMaxLineFileBytes) {
    return kMsgLineFileOpen;
  }
  int32_t handle = AddLineFile(bytes);
  return handle == 0 ? kMsgLineFileOpen : IntResult(t, handle);
}
int32_t SCRIPT_CALL FnInitLineFile(ScriptContext* c, void*, ScriptToken* t, ArgSlot* file) {
  if (!Given(file)) return kMsgLineFileName;
  std::string path;
  // Trust is tested first, so the path of an untrusted presentation is not even resolved.
  if (!c->host->Trusted() || !c->host->ResolvePath(TextArg(file), &path)) return kMsgLineFileOpen;
  std::vector<uint8_t> bytes;
  // Truncation is off: a file over the limit is refused as a whole instead of losing its end
  // unnoticed.
  uint32_t r = c->os->ReadFileLimited(path.c_str(), kMaxLineFileBytes, false, true, &bytes);
  if (r == kFileOpenFailed) return kMsgLineFileOpen;
  // This includes kFileTooLarge, so an oversized file reports the read message, while an oversized
  // resource reports the open message.
  if (r != 0) return kMsgLineFileRead;
  int32_t handle = AddLineFile(bytes);
  return handle == 0 ? kMsgLineFileOpen : IntResult(t, handle);
}
int32_t SCRIPT_CALL FnGetLineFileCount(ScriptContext*, void*, ScriptToken* t, ArgSlot* handle) {
  if (!Given(handle)) return kMsgLineCountHandle;
  const std::string* file = LineFile(NumberArg(handle));
  if (file == nullptr) return kMsgBadLineHandle;
  size_t count = 0;
  // Carriage returns are counted, not lines. "a\r\nb" gives 1, though GetLineFile can fetch both
  // index 0 and index 1.
  for (char ch : *file) count += ch == '\r';
  return IntResult(t, static_cast<int32_t>(count));
}
int32_t SCRIPT_CALL FnGetLineFile(ScriptContext* c, void*, ScriptToken* t, ArgSlot* handle, ArgSlot* index) {
  if (!Given(handle)) return kMsgLineHandle;
  if (!Given(index)) return kMsgLineNumber;
  const std::string* file = LineFile(NumberArg(handle));
  if (file == nullptr) return kMsgBadLineHandle;
  // Skip `index` line feeds; a negative index counts as one far beyond the end.
  uint32_t skip = static_cast<uint32_t>(NumberArg(index));
  // Take "ab\r\ncd\r\nef" and index 1: the first feed is at 3, so `at` becomes 4, the next
  // carriage return is at 6, and the result is "cd". Index 0 skips nothing and gives "ab".
  size_t at = 0;
  for (uint32_t i = 0; i < skip; ++i) {
    size_t feed = file->find('\n', at);
    // Leaving at the first failed search bounds the loop by the feeds in the file, even when a
    // negative index has become a count of billions.
    if (feed == std::string::npos) return kMsgTooFewLines;
    at = feed + 1;
  }
  size_t end = file->find('\r', at);
  // A last line without a carriage return runs to the end of the file.
  if (end == std::string::npos) end = file->size();
  return TextResult(c, t, file->data() + at, end - at);
}

// --- Registry ---

int32_t SCRIPT_CALL FnGetRegData(ScriptContext* c, void*, ScriptToken* t, ArgSlot* name) {
  if (EmptyText(name)) return kMsgGetRegDataName;
  std::string title;
  // The title is needed because the registry key is built from it; without one there is no place
  // to read from.
  if (!c->host->PresentationTitle(&title) || title.empty()) return kMsgGetRegDataFailed;
  std::vector<uint8_t> data;
  uint32_t type = 0;
  std::string key = ScriptRegistryKey(c, title);
  if (c->os->RegistryRead(key.c_str(), TextArg(name), &data, &type)) {
    if (type == kRegString) {
      const char* text = reinterpret_cast<const char*>(data.data());
      // Registry text need not end in a zero, so the stored size bounds the search.
      return TextResult(c, t, text, strnlen(text, data.size()));
    }
    // The exact size is required because the copies below read a whole ScriptValue: the kind in
    // the first 4 bytes, the value area after it.
    if (type == kRegBinary && data.size() == sizeof(ScriptValue)) {
      // Only a stored number, float, date or time: a stored text would be a stale address.
      uint32_t valueType;
      std::memcpy(&valueType, data.data(), 4);
      ScriptValue stored;
      std::memcpy(stored.area, data.data() + 4, sizeof stored.area);
      // The kind read from the data decides how the area is interpreted. Any kind not listed falls
      // through to the empty text at the end.
      switch (valueType) {
        case kValueInt: SetValueInt(t->value, ValueInt(stored)); return 0;
        case kValueFloat: SetValueFloat(t->value, ValueFloat(stored)); return 0;
        case kValueDate:
        case kValueTime: SetValueTicks(t->value, valueType, ValueTicks(stored)); return 0;
        default: break;
      }
    }
  }
  // An absent value, another registry type or a wrong size all give the empty text, so a script
  // can ask for a value that was never stored without raising an error.
  return TextResult(c, t, "", 0);
}

// --- Format, file test, library calls ---

int32_t SCRIPT_CALL FnFormat(ScriptContext* c, void*, ScriptToken* t, ArgSlot* number, ArgSlot* pattern) {
  // Missing arguments give an empty text here, where most handlers with required arguments report
  // a message.
  if (!Given(number) || !Given(pattern)) return TextResult(c, t, "", 0);
  std::string out;
  if (!FormatNumber(NumberArg(number), TextArg(pattern), kMaxTextResult, &out)) return kMsgTooLong;
  return TextResult(c, t, out);
}
int32_t SCRIPT_CALL FnCheckForFile(ScriptContext* c, void*, ScriptToken* t, ArgSlot* file) {
  std::string path;
  // Each test guards the next one, and path is filled by ResolvePath before FileExists reads it. A
  // script cannot tell a refused check from a file that does not exist.
  bool found = !EmptyText(file) && c->host->Trusted() && c->host->ResolvePath(TextArg(file), &path) &&
               c->os->FileExists(path.c_str());
  return IntResult(t, found ? 1 : 0);
}

int32_t SCRIPT_CALL FnWinCall(ScriptContext* c, void*, ScriptToken* t, ArgSlot* library, ArgSlot* function, ArgSlot* v0,
                              ArgSlot* v1, ArgSlot* v2, ArgSlot* v3, ArgSlot* v4, ArgSlot* v5, ArgSlot* v6, ArgSlot* v7,
                              ArgSlot* v8, ArgSlot* v9, ArgSlot* v10, ArgSlot* v11, ArgSlot* v12, ArgSlot* v13,
                              ArgSlot* v14, ArgSlot* v15) {
  // A refused call gives 0, which a script cannot tell from a library function that returned 0.
  if (EmptyText(library) || EmptyText(function) || !c->host->Trusted()) return IntResult(t, 0);
  ArgSlot* slots[kMaxWinCallValues] = {v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14, v15};
  ScriptValue values[kMaxWinCallValues];
  uint32_t count = 0;
  for (ArgSlot* slot : slots) {
    // Present values close up over the gaps: with only v0 and v2 given, they land in values[0] and
    // values[1], and count is 2.
    if (const ScriptValue* v = ValueArg(slot)) values[count++] = *v;  // omitted values are skipped
  }
  uint32_t result = c->os->CallLibrary(TextArg(library), TextArg(function), values, count);
  return IntResult(t, static_cast<int32_t>(result));
}

// Short names for the parameter kinds in the records below. Each record holds the result kind, the
// handler, the parameter count and the kinds in order; count and kinds must match the handler's
// slots, as {T, N} with 2 does for the text and n of FnLeft.
constexpr uint32_t N = kValueInt, T = kValueText, A = kValueAny;
const BuiltinFunctionEntry kCint = {kValueInt, HandlerAddress(&FnCint), 1, {T}};
const BuiltinFunctionEntry kCstr = {kValueText, HandlerAddress(&FnCstr), 1, {N}};
const BuiltinFunctionEntry kChr = {kValueText, HandlerAddress(&FnChr), 1, {N}};
const BuiltinFunctionEntry kAsc = {kValueInt, HandlerAddress(&FnAsc), 1, {T}};
const BuiltinFunctionEntry kRnd = {kValueInt, HandlerAddress(&FnRnd), 1, {N}};
const BuiltinFunctionEntry kStrlen = {kValueInt, HandlerAddress(&FnStrlen), 1, {T}};
const BuiltinFunctionEntry kLeft = {kValueText, HandlerAddress(&FnLeft), 2, {T, N}};
const BuiltinFunctionEntry kRight = {kValueText, HandlerAddress(&FnRight), 2, {T, N}};
const BuiltinFunctionEntry kInstr = {kValueInt, HandlerAddress(&FnInstr), 2, {T, T}};
const BuiltinFunctionEntry kLcase = {kValueText, HandlerAddress(&FnLcase), 1, {T}};
const BuiltinFunctionEntry kUcase = {kValueText, HandlerAddress(&FnUcase), 1, {T}};
const BuiltinFunctionEntry kArgb = {kValueInt, HandlerAddress(&FnArgb), 4, {N, N, N, N}};
const BuiltinFunctionEntry kRgb = {kValueInt, HandlerAddress(&FnRgb), 3, {N, N, N}};
const BuiltinFunctionEntry kMouseX = {kValueInt, HandlerAddress(&FnMouseX), 0, {}};
const BuiltinFunctionEntry kMouseY = {kValueInt, HandlerAddress(&FnMouseY), 0, {}};
const BuiltinFunctionEntry kGetSystemInfo = {kValueInt, HandlerAddress(&FnGetSystemInfo), 1, {N}};
const BuiltinFunctionEntry kGetUserName = {kValueText, HandlerAddress(&FnGetUserName), 0, {}};
const BuiltinFunctionEntry kGetComputerName = {kValueText, HandlerAddress(&FnGetComputerName), 0, {}};
const BuiltinFunctionEntry kLoadString = {kValueText, HandlerAddress(&FnLoadString), 1, {T}};
const BuiltinFunctionEntry kStrcmpi = {kValueInt, HandlerAddress(&FnStrcmpi), 2, {T, T}};
const BuiltinFunctionEntry kStrcmp = {kValueInt, HandlerAddress(&FnStrcmp), 2, {T, T}};
const BuiltinFunctionEntry kDay = {kValueInt, HandlerAddress(&FnDay), 0, {}};
const BuiltinFunctionEntry kMonth = {kValueInt, HandlerAddress(&FnMonth), 0, {}};
const BuiltinFunctionEntry kYear = {kValueInt, HandlerAddress(&FnYear), 0, {}};
const BuiltinFunctionEntry kHour = {kValueInt, HandlerAddress(&FnHour), 0, {}};
const BuiltinFunctionEntry kMinute = {kValueInt, HandlerAddress(&FnMinute), 0, {}};
const BuiltinFunctionEntry kSecond = {kValueInt, HandlerAddress(&FnSecond), 0, {}};
const BuiltinFunctionEntry kOpenDialog = {kValueText, HandlerAddress(&FnOpenDialog), 1, {T}};
const BuiltinFunctionEntry kGetLastKey = {kValueInt, HandlerAddress(&FnGetLastKey), 0, {}};
const BuiltinFunctionEntry kInitLineResource = {kValueInt, HandlerAddress(&FnInitLineResource), 1, {N}};
const BuiltinFunctionEntry kInitLineFile = {kValueInt, HandlerAddress(&FnInitLineFile), 1, {T}};
const BuiltinFunctionEntry kGetLineFileCount = {kValueInt, HandlerAddress(&FnGetLineFileCount), 1, {N}};
const BuiltinFunctionEntry kGetLineFile = {kValueText, HandlerAddress(&FnGetLineFile), 2, {N, N}};
// The result kind is open because it depends on what the registry holds: a text, a number, a
// float, a date or a time.
const BuiltinFunctionEntry kGetRegData = {kValueAny, HandlerAddress(&FnGetRegData), 1, {T}};
const BuiltinFunctionEntry kFormat = {kValueText, HandlerAddress(&FnFormat), 2, {N, T}};
const BuiltinFunctionEntry kCheckForFile = {kValueInt, HandlerAddress(&FnCheckForFile), 1, {T}};
const BuiltinFunctionEntry kDate = {kValueDate, HandlerAddress(&FnDate), 0, {}};
const BuiltinFunctionEntry kTime = {kValueTime, HandlerAddress(&FnTime), 0, {}};
// The 18 parameters are the two names plus kMaxWinCallValues values, so a change of that limit
// must also reach this record and the handler's parameter list.
const BuiltinFunctionEntry kWinCall = {
    kValueInt, HandlerAddress(&FnWinCall), 18, {T, T, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A}};

}  // namespace

// --- Pieces without a context ---

int32_t InstrOffset(const char* text, const char* pattern) {
  if (pattern[0] == 0) return 0;
  const char* found = std::strstr(text, pattern);
  // The offset counts from 0: "nan" in "banana" gives 2.
  return found == nullptr ? 0 : static_cast<int32_t>(found - text);
}

bool FormatNumber(int32_t number, const char* pattern, uint32_t maxLength, std::string* out) {
  // Pattern and digits are both walked from the right, and the result is built backwards. 1234 in
  // "00.00" collects "43.21", which is turned into "12.34". Digits left over when the pattern ends
  // are dropped, so 12345 in "##" gives "45".
  const std::string digits = std::to_string(number);
  std::string reversed;
  size_t d = digits.size();
  for (size_t p = std::strlen(pattern); p-- > 0;) {
    const char ch = pattern[p];
    if (ch == '0') {
      // Once the digits run out, '0' still fills its place while '#' adds nothing: 5 in "#0.00"
      // gives "0.05".
      reversed += d > 0 ? digits[--d] : '0';
    } else if (ch == '#') {
      if (d > 0) reversed += digits[--d];
    } else {
      reversed += ch;
    }
    // Checked after each step, so the text never grows more than one character past the limit. On
    // failure `out` is left untouched.
    if (reversed.size() > maxLength) return false;
  }
  out->assign(reversed.rbegin(), reversed.rend());
  return true;
}

int32_t TextToInt(const char* text) {
  uint32_t value = 0, kind = 0;
  if (text == nullptr || base::StringToBinary(text, &value, &kind) != base::kSuccess) return 0;
  // For every kind but float, the 32 bits are already the integer.
  if (kind != static_cast<uint32_t>(base::kNumFloat)) return static_cast<int32_t>(value);
  float single;
  // For a float, the same 32 bits hold its encoding; copying them reinterprets the bits without
  // converting the number. After rounding, 2.5 gives 2 and 3.5 gives 4.
  std::memcpy(&single, &value, 4);
  // Nearest integer, ties to even; values beyond the int range give the integer-indefinite value
  // that the processor's conversion gives.
  const float rounded = std::nearbyint(single);
  // Written as a negated range test so that NaN, which fails every comparison, is caught as well.
  // The upper bound is exclusive because 2^31 is exact as a float and 2^31 - 1 is not.
  if (!(rounded >= -2147483648.0f && rounded < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(rounded);
}

int32_t NextRnd(int32_t n) {
  // The product needs 64 bits, since a seed near 2^31 times 16807 overflows 32. A seed of 1 steps
  // to 16807, and that to 282475249.
  uint32_t seed = static_cast<uint32_t>(static_cast<uint64_t>(base::GetRandomSeed()) * kMultiplier % kModulus);
  base::SetRandomSeed(seed);
  // Read back so that the result rests on the seed the generator really holds after the store.
  seed = base::GetRandomSeed();
  // This guards the remainder against division by zero. It comes after the step, so rnd(0) still
  // moves the generator on and changes the numbers that follow.
  if (n == 0) return 0;
  // The remainder takes the sign of the seed, not of n, so a negative n gives the same range as
  // its positive form: seed 16807 gives 2 for both 6 and -6. The 64-bit form also covers the
  // smallest int32_t.
  return static_cast<int32_t>(static_cast<int64_t>(seed) % n + 1);
}

uint32_t ReleaseLineFile(int32_t handle) {
  // This check makes the index below valid, and it makes a second release of the same handle
  // report the message.
  if (LineFile(handle) == nullptr) return kMsgBadLineHandle;
  // Only the text is freed. Erasing the slot would shift later entries and change what their
  // handles name.
  LineFiles().files[static_cast<size_t>(handle) - 1].reset();
  return 0;
}

// This drops the slots too, so every earlier handle becomes unknown and numbering starts again at
// 1.
void ReleaseAllLineFiles() { LineFiles().files.clear(); }

uint32_t LiveLineFileCount() {
  uint32_t count = 0;
  // Freed slots remain in the vector, so its size would count too many.
  for (const auto& f : LineFiles().files) count += f != nullptr;
  return count;
}

const std::vector<NamedFunction>& BuiltinFunctions() {
  // Built once on first use. The entries point to static records, so the pointers stay valid for
  // as long as the program uses the table.
  static const std::vector<NamedFunction> table = {
      {"cint", &kCint},
      {"cstr", &kCstr},
      {"chr", &kChr},
      {"asc", &kAsc},
      {"rnd", &kRnd},
      {"strlen", &kStrlen},
      {"left", &kLeft},
      {"right", &kRight},
      {"instr", &kInstr},
      {"lcase", &kLcase},
      {"ucase", &kUcase},
      {"argb", &kArgb},
      {"rgb", &kRgb},
      {"mousex", &kMouseX},
      {"mousey", &kMouseY},
      {"GetSystemInfo", &kGetSystemInfo},
      {"GetUserName", &kGetUserName},
      {"GetComputerName", &kGetComputerName},
      {"LoadString", &kLoadString},
      {"strcmpi", &kStrcmpi},
      {"strcmp", &kStrcmp},
      {"day", &kDay},
      {"month", &kMonth},
      {"year", &kYear},
      {"hour", &kHour},
      {"minute", &kMinute},
      {"second", &kSecond},
      {"OpenDialog", &kOpenDialog},
      {"GetLastKey", &kGetLastKey},
      {"InitLineResource", &kInitLineResource},
      {"InitLineFile", &kInitLineFile},
      {"GetLineFileCount", &kGetLineFileCount},
      {"GetLineFile", &kGetLineFile},
      {"GetRegData", &kGetRegData},
      {"Format", &kFormat},
      {"CheckForFile", &kCheckForFile},
      {"Date", &kDate},
      {"Time", &kTime},
      {"WinCall", &kWinCall},
  };
  return table;
}

std::string PackFunctionTable(const std::vector<NamedFunction>& table) {
  std::vector<std::pair<const char*, const void*>> entries;
  entries.reserve(table.size());
  // Table order is passed on unchanged, and only the pointers are copied, not the names or
  // records.
  for (const NamedFunction& f : table) entries.emplace_back(f.name, f.entry);
  return PackNameList(entries);
}

const char* BuiltinFunctionTable() {
  // The string is static because the returned pointer refers to its storage; a local one would
  // leave the caller with a dangling address.
  static const std::string packed = PackFunctionTable(BuiltinFunctions());
  return packed.c_str();
}

const BuiltinFunctionEntry* FindBuiltinFunction(const char* name) {
  // A linear search in table order: the first matching name wins, and an unknown name gives null,
  // which the caller must test for.
  for (const NamedFunction& f : BuiltinFunctions()) {
    if (base::EqualNamesI(f.name, name)) return f.entry;
  }
  return nullptr;
}

}  // namespace script
