/*
 * Implements the player's script commands and the lookup tables that bind their names to handlers.
 * A handler reads its argument slots through the call_args.h helpers, acts through the context's
 * host or os object, and returns 0, a kMsg code for the script error, or a code that makes the
 * script pause or wait. Page commands first pack their arguments into a ScriptPageRequest, which
 * the host may take for later; otherwise RunPageRequest carries it out at once. Each handler has a
 * CommandEntry giving its argument count and types, PlayerCommands pairs these entries with names,
 * and the lookup and packing functions at the end work from that list. The mail server address is
 * the one piece of changeable state kept here.
 */
#include "script/commands.h"

#include <algorithm>
#include <cstring>

#include "base/ansi_text.h"
#include "base/tag.h"
#include "script/call_args.h"
#include "script/functions.h"
#include "script/interpreter.h"
#include "script/tables.h"

namespace script {

namespace {

SmtpServerAddress g_smtpServer;  // program-wide: SetSMTPServer overwrites it for the rest of the process

constexpr uint32_t kTagSide = base::MakeTag("SIDE");  // the page element, as the engine tags it

ScriptHost* Host(ScriptContext* context) { return context->host; }
ScriptOs* Os(ScriptContext* context) { return context->os; }

// --- Page navigation ---

ScriptPageRequest MakeRequest(ScriptPageCommand command, ArgSlot* effect, ArgSlot* speed) {
  ScriptPageRequest request;
  request.command = command;
  request.effect = NumberArg(effect, kDefaultEffect);
  // A speed out of range is pulled to the nearest limit instead of being refused. The effect is
  // passed on unchecked, so a command that wants a range error has to test it itself, as
  // CmdShowPage does.
  request.speed = std::clamp(NumberArg(speed, kDefaultSpeed), kMinSpeed, kMaxSpeed);
  return request;
}

// Shows the page just made current; on failure the history steps back and 21006 is reported.
uint32_t ShowOrStepBack(ScriptHost* host, const ScriptPageRequest& request) {
  // ShowCurrentPage returns 0 for success. The caller must already have called SetCurrentPage,
  // because the pop on failure is meant to undo that step.
  if (host->ShowCurrentPage(request.effect, request.speed) == 0) return 0;
  host->PopPageHistory();
  return kMsgNoValidPage;
}

// The next (step 1) or previous (step -1) page whose flags have neither bit 0 nor bit 1 set.
uint32_t StepPage(ScriptHost* host, const ScriptPageRequest& request, int32_t step) {
  const std::string current = host->CurrentPageName();
  // Held in 64 bits so that adding the step cannot wrap, even when the index sits at the edge of
  // the 32-bit range.
  int64_t index = host->FindPageIndex(current.c_str());
  // A current page that is not in the directory gives no starting point; the command then does
  // nothing and reports no error.
  if (index < 0) return 0;
  const int64_t first = host->FirstPageIndex();
  const int64_t last = host->LastPageIndex();
  std::string name;
  for (;;) {
    // Steps before testing, so the current page itself is never a candidate. With indexes 0 to 4,
    // flags 0, 0, 1, 2, 0 and the current page at 1, a step of 1 passes over 2 and 3 and stops at
    // 4; from 4 the next index is 5, which is past the last, and kMsgNoValidPage is returned.
    // There is no wrapping round to the other end.
    index += step;
    if (index > last || index < first) return kMsgNoValidPage;
    uint32_t flags = 0;
    name.clear();
    if (!host->PageEntry(static_cast<int32_t>(index), &name, &flags)) return kMsgNoValidPage;
    if ((flags & 3) == 0) break;
  }
  if (name.empty()) return kMsgNoValidPage;
  // Reached only once a target is found, so a failed search leaves the current page and the
  // history as they were.
  host->SetCurrentPage(name.c_str());
  return ShowOrStepBack(host, request);
}

// The first or last page of the directory, whatever its flags. The show's result is not reported.
uint32_t EndPage(ScriptHost* host, const ScriptPageRequest& request, bool last) {
  std::string name;
  uint32_t flags = 0;
  int32_t index = last ? host->LastPageIndex() : host->FirstPageIndex();
  // Last below first means an empty directory; returning here keeps the index computed above from
  // reaching PageEntry.
  if (host->LastPageIndex() < host->FirstPageIndex()) return 0;
  if (!host->PageEntry(index, &name, &flags) || name.empty()) return 0;
  host->SetCurrentPage(name.c_str());
  host->ShowCurrentPage(request.effect, request.speed);
  return 0;
}

// When the host defers the request, the command returns 0 straight away, so the script does not
// learn from this call whether the page could be shown. Otherwise the result of RunPageRequest
// becomes the command's result.
uint32_t PageCommand(ScriptContext* context, const ScriptPageRequest& request) {
  if (Host(context)->DeferPageRequest(request)) return 0;
  return RunPageRequest(context, request);
}

// As in the other handlers, the context and a second pointer come first and do not count as script
// arguments; one slot per declared argument follows. An omitted slot is null, which MakeRequest
// turns into the default effect or speed.
int32_t SCRIPT_CALL CmdShowNextPage(ScriptContext* c, void*, ArgSlot* effect, ArgSlot* speed) {
  return static_cast<int32_t>(PageCommand(c, MakeRequest(ScriptPageCommand::kNext, effect, speed)));
}
int32_t SCRIPT_CALL CmdShowPreviousPage(ScriptContext* c, void*, ArgSlot* effect, ArgSlot* speed) {
  return static_cast<int32_t>(PageCommand(c, MakeRequest(ScriptPageCommand::kPrevious, effect, speed)));
}
int32_t SCRIPT_CALL CmdShowFormerPage(ScriptContext* c, void*, ArgSlot* effect, ArgSlot* speed) {
  return static_cast<int32_t>(PageCommand(c, MakeRequest(ScriptPageCommand::kFormer, effect, speed)));
}
int32_t SCRIPT_CALL CmdShowFirstPage(ScriptContext* c, void*, ArgSlot* effect, ArgSlot* speed) {
  return static_cast<int32_t>(PageCommand(c, MakeRequest(ScriptPageCommand::kFirst, effect, speed)));
}
int32_t SCRIPT_CALL CmdShowLastPage(ScriptContext* c, void*, ArgSlot* effect, ArgSlot* speed) {
  return static_cast<int32_t>(PageCommand(c, MakeRequest(ScriptPageCommand::kLast, effect, speed)));
}
int32_t SCRIPT_CALL CmdShowPage(ScriptContext* c, void*, ArgSlot* name, ArgSlot* effect, ArgSlot* speed) {
  if (EmptyText(name)) return kMsgShowPageName;
  ScriptPageRequest request = MakeRequest(ScriptPageCommand::kNamed, effect, speed);
  // Only this page command refuses an effect outside 0 to kMaxEffect. The test comes before
  // PageCommand, so a bad effect is reported even when the host would have deferred the request.
  if (request.effect < 0 || request.effect > kMaxEffect) return kMsgUnknownEffect;
  request.name = TextArg(name);
  return static_cast<int32_t>(PageCommand(c, request));
}

int32_t SCRIPT_CALL CmdSetDefaultFont(ScriptContext* c, void*, ArgSlot* name, ArgSlot* size, ArgSlot*) {
  int32_t points = NumberArg(size);
  // A null size pointer tells the host that no size was given, which a plain 0 could not. The
  // third argument is declared in the command's entry but not used.
  Host(c)->SetDefaultFont(TextArg(name), Given(size) ? &points : nullptr);
  return 0;
}

// --- Page layers ---

int32_t AddLayer(ScriptContext* c, ArgSlot* name, uint32_t layer) {
  if (EmptyText(name)) return kMsgAddLayerPage;
  // A page element of that name in any layer: nothing to do.
  if (Host(c)->FindElementByName(TextArg(name), kTagSide) != 0) return 0;
  // The host returns 0 for success; any other result is reported with the same message as a
  // missing name.
  return Host(c)->AddLayerPage(TextArg(name), layer) == 0 ? 0 : kMsgAddLayerPage;
}
// Only a missing or empty name is an error. Nothing is read back from the host, so a script gets
// no message when the page was not in that layer.
int32_t RemoveLayer(ScriptContext* c, ArgSlot* name, uint32_t layer) {
  if (EmptyText(name)) return kMsgRemoveLayerPage;
  Host(c)->RemoveLayerPage(TextArg(name), layer);
  return 0;
}
int32_t SCRIPT_CALL CmdAddForegroundPage(ScriptContext* c, void*, ArgSlot* name) {
  return AddLayer(c, name, kLayerForeground);
}
int32_t SCRIPT_CALL CmdAddBackgroundPage(ScriptContext* c, void*, ArgSlot* name) {
  return AddLayer(c, name, kLayerBackground);
}
int32_t SCRIPT_CALL CmdRemForegroundPage(ScriptContext* c, void*, ArgSlot* name) {
  return RemoveLayer(c, name, kLayerForeground);
}
int32_t SCRIPT_CALL CmdRemBackgroundPage(ScriptContext* c, void*, ArgSlot* name) {
  return RemoveLayer(c, name, kLayerBackground);
}

// --- Program and documents ---

int32_t SCRIPT_CALL CmdExit(ScriptContext* c, void*) {
  Host(c)->PostExit();
  return 0;
}

// Opens a document with the shell: 0, 21002 or 21003.
int32_t OpenDocument(ScriptContext* c, const char* document, const char* verb) {
  // The empty name is tested first, so it gives its own message even where the host would refuse
  // to open documents at all.
  if (document == nullptr || document[0] == 0) return kMsgExecuteName;
  if (!Host(c)->Trusted()) return kMsgExecuteFailed;
  std::string path;
  if (!Host(c)->ResolvePath(document, &path)) return kMsgExecuteFailed;
  // An empty verb is treated like an omitted one: null makes the shell use the document type's
  // default verb.
  const char* shellVerb = verb != nullptr && verb[0] != 0 ? verb : nullptr;
  // ShellExecute reports success with a value above 32; values up to 32 are error codes.
  return Os(c)->ShellExecute(shellVerb, path.c_str(), nullptr) > 32 ? 0 : kMsgExecuteFailed;
}
int32_t SCRIPT_CALL CmdExecute(ScriptContext* c, void*, ArgSlot* document, ArgSlot* verb) {
  return OpenDocument(c, TextArg(document), TextArg(verb));
}
int32_t SCRIPT_CALL CmdExecutePDF(ScriptContext* c, void*, ArgSlot* file) {
  int32_t result = OpenDocument(c, TextArg(file), nullptr);
  // The box is added only when opening failed, not when the file name was missing. The error code
  // is still returned, so the script sees the failure as well.
  if (result == kMsgExecuteFailed) Host(c)->ShowErrorBox(kStrErrorBoxTitle, kMsgNoAcrobat);
  return result;
}

int32_t SCRIPT_CALL CmdPause(ScriptContext*, void*, ArgSlot* delay) {
  // Negative delays are refused because the cast below would turn them into huge ones: -1 would
  // become 4294967295.
  if (!Given(delay) || NumberArg(delay) < 0) return kMsgPauseTime;
  SetScriptPauseDelay(static_cast<uint32_t>(NumberArg(delay)));
  // The delay is stored first and the return code then asks for the suspension; the handler itself
  // does not block.
  return kScriptSuspend;
}

int32_t SCRIPT_CALL CmdLoadDialog(ScriptContext* c, void*) {
  Host(c)->PostLoadDialog();
  return 0;
}

// --- Message boxes ---

int32_t Display(ScriptContext* c, void* window, const std::string& text, ArgSlot* caption) {
  std::string title;
  if (EmptyText(caption)) {
    // Without a caption the title comes from the message texts, and stays empty if that text is
    // missing.
    const char* fallback = ScriptMessageText(kStrOutputWindow);
    title = fallback != nullptr ? fallback : "";
  } else {
    // strnlen stops at the terminator or at kMaxCaptionLength, whichever comes first, so a longer
    // caption is cut, not refused.
    title.assign(TextArg(caption), strnlen(TextArg(caption), kMaxCaptionLength));
  }
  Os(c)->OwnedMessageBox(window, text.c_str(), title.c_str(), kDisplayBoxStyle);
  return 0;
}
// An omitted number is displayed as 0, the fallback of NumberArg.
int32_t SCRIPT_CALL CmdDisplayValue(ScriptContext* c, void* window, ArgSlot* number, ArgSlot* caption) {
  return Display(c, window, std::to_string(NumberArg(number)), caption);
}
int32_t SCRIPT_CALL CmdDisplayString(ScriptContext* c, void* window, ArgSlot* text, ArgSlot* caption) {
  return Display(c, window, TextArg(text) != nullptr ? TextArg(text) : "", caption);
}

// --- Window and cursor ---

int32_t SCRIPT_CALL CmdMoveWindow(ScriptContext* c, void* window, ArgSlot* x, ArgSlot* y) {
  int32_t px = NumberArg(x), py = NumberArg(y);
  // A null pointer marks an omitted coordinate and so keeps it apart from a given 0. CmdSizeWindow
  // does the same for width and height.
  Os(c)->MoveWindow(window, Given(x) ? &px : nullptr, Given(y) ? &py : nullptr);
  return 0;
}
int32_t SCRIPT_CALL CmdSizeWindow(ScriptContext* c, void* window, ArgSlot* width, ArgSlot* height) {
  int32_t w = NumberArg(width), h = NumberArg(height);
  Os(c)->SizeWindow(window, Given(width) ? &w : nullptr, Given(height) ? &h : nullptr);
  return 0;
}
int32_t SCRIPT_CALL CmdMaximize(ScriptContext* c, void* window) {
  Os(c)->ShowTopLevelWindow(window, kShowMaximized);
  return 0;
}
int32_t SCRIPT_CALL CmdMinimize(ScriptContext* c, void* window) {
  Os(c)->ShowTopLevelWindow(window, kShowMinimized);
  return 0;
}
int32_t SCRIPT_CALL CmdRestore(ScriptContext* c, void* window) {
  Os(c)->ShowTopLevelWindow(window, kShowNormal);
  return 0;
}
int32_t SCRIPT_CALL CmdSetCursor(ScriptContext* c, void*, ArgSlot* state) {
  // The unsigned comparison covers both ends of the range: -1 becomes 4294967295 and fails just
  // like a state above kCursorWait.
  if (!Given(state) || static_cast<uint32_t>(NumberArg(state)) > kCursorWait) return kMsgSetCursor;
  Host(c)->SetCursorState(static_cast<uint32_t>(NumberArg(state)));
  return 0;
}
int32_t SCRIPT_CALL CmdSetCursorPos(ScriptContext* c, void*, ArgSlot* x, ArgSlot* y) {
  Os(c)->SetCursorPosition(NumberArg(x), NumberArg(y));
  return 0;
}

// --- Files ---

int32_t SCRIPT_CALL CmdLogFile(ScriptContext* c, void*, ArgSlot* file, ArgSlot* line, ArgSlot* mode) {
  if (EmptyText(file)) return kMsgLogFileName;
  if (!Host(c)->Trusted()) return kMsgLogFileOpen;
  const char* text = TextArg(line);
  // An omitted line returns success without touching the file, while an empty line still goes to
  // AppendToFile with length 0.
  if (text == nullptr) return 0;
  uint32_t r = Os(c)->AppendToFile(TextArg(file), text, static_cast<uint32_t>(std::strlen(text)), NumberArg(mode) != 0);
  if (r == 0) return 0;
  // A short write has its own message; every other failure is reported as a failure to open.
  return r == kFileShortWrite ? kMsgLogFileWrite : kMsgLogFileOpen;
}

int32_t SCRIPT_CALL CmdReleaseLineFile(ScriptContext*, void*, ArgSlot* handle) {
  if (!Given(handle)) return kMsgReleaseLineFile;
  return static_cast<int32_t>(ReleaseLineFile(NumberArg(handle)));
}

int32_t SCRIPT_CALL CmdWaitAnimation(ScriptContext* c, void*) {
  // The handler only looks at the state and returns at once; kScriptWait is the result while
  // transitions run, and 0 lets the script go on.
  return Host(c)->TransitionsRunning() ? kScriptWait : 0;
}
// Accepted so that scripts using the name still run; it has no effect.
int32_t SCRIPT_CALL CmdFreeze(ScriptContext*, void*) { return 0; }

// --- Registry and mail ---

int32_t SCRIPT_CALL CmdSetRegData(ScriptContext* c, void*, ArgSlot* name, ArgSlot* value) {
  if (EmptyText(name)) return kMsgSetRegDataName;
  std::string title;
  // The title forms part of the registry key, so without one there is nowhere to write and the
  // command fails before looking at the value.
  if (!Host(c)->PresentationTitle(&title) || title.empty()) return kMsgRegistryFailed;
  const ScriptValue* v = ValueArg(value);
  // An omitted value writes nothing and counts as success; it does not delete the stored entry.
  if (v == nullptr) return 0;
  std::vector<uint8_t> data;
  uint32_t type;
  if (v->type == kValueText) {
    const char* text = ValueText(*v) != nullptr ? ValueText(*v) : "";
    // The terminating zero is stored too, as registry strings expect: "abc" gives 4 bytes and an
    // empty text gives 1.
    data.assign(text, text + std::strlen(text) + 1);
    type = kRegString;
  } else {
    // The 16-byte value record with its unused bytes zeroed.
    ScriptValue stored;
    switch (v->type) {
      case kValueInt: SetValueInt(stored, ValueInt(*v)); break;
      case kValueFloat: SetValueFloat(stored, ValueFloat(*v)); break;
      case kValueDate:
      case kValueTime: SetValueTicks(stored, v->type, ValueTicks(*v)); break;
      default: return 0;  // no other value reaches a command
    }
    data.resize(sizeof stored);
    // Lays the record out by hand: the type in bytes 0 to 3, the value area from byte 4. Code that
    // reads the entry back depends on this layout.
    std::memcpy(data.data(), &stored.type, 4);
    std::memcpy(data.data() + 4, stored.area, sizeof stored.area);
    type = kRegBinary;
  }
  std::string key = ScriptRegistryKey(c, title);
  return Os(c)->RegistryWrite(key.c_str(), TextArg(name), data, type) ? 0 : kMsgRegistryFailed;
}

int32_t SCRIPT_CALL CmdSetSMTPServer(ScriptContext*, void*, ArgSlot* a, ArgSlot* b, ArgSlot* c3, ArgSlot* d) {
  // Works on a copy that replaces the global in one assignment at the end; any field not set below
  // keeps its earlier value.
  SmtpServerAddress address = g_smtpServer;
  ArgSlot* octets[4] = {a, b, c3, d};
  for (int i = 0; i < 4; ++i) {
    int32_t octet = NumberArg(octets[i]);
    // An octet that is omitted or outside 0 to 255 becomes 0 without an error: 192, 168, 300, 1 is
    // stored as 192.168.0.1.
    address.octets[i] = static_cast<uint8_t>(octet >= 0 && octet <= 255 ? octet : 0);
  }
  // 2 is the socket family AF_INET (IPv4), and 25 is the standard SMTP port; a script cannot
  // choose another one here.
  address.family = 2;
  address.port = 25;
  g_smtpServer = address;
  return 0;
}

// Short names for the argument types in the entries below. The count in an entry must equal the
// number of ArgSlot* parameters of its handler: CallHandler builds the call from a count, and with
// stdcall on x86 a mismatch would unbalance the stack. Change a handler's parameters and its entry
// together.
constexpr uint32_t N = kValueInt, T = kValueText, A = kValueAny;
const CommandEntry kShowNextPage = {0, HandlerAddress(&CmdShowNextPage), 2, {N, N}};
const CommandEntry kShowPreviousPage = {0, HandlerAddress(&CmdShowPreviousPage), 2, {N, N}};
const CommandEntry kShowFormerPage = {0, HandlerAddress(&CmdShowFormerPage), 2, {N, N}};
const CommandEntry kShowFirstPage = {0, HandlerAddress(&CmdShowFirstPage), 2, {N, N}};
const CommandEntry kShowLastPage = {0, HandlerAddress(&CmdShowLastPage), 2, {N, N}};
const CommandEntry kShowPage = {0, HandlerAddress(&CmdShowPage), 3, {T, N, N}};
const CommandEntry kSetDefaultFont = {0, HandlerAddress(&CmdSetDefaultFont), 3, {T, N, N}};
const CommandEntry kAddForegroundPage = {0, HandlerAddress(&CmdAddForegroundPage), 1, {T}};
const CommandEntry kAddBackgroundPage = {0, HandlerAddress(&CmdAddBackgroundPage), 1, {T}};
const CommandEntry kRemForegroundPage = {0, HandlerAddress(&CmdRemForegroundPage), 1, {T}};
const CommandEntry kRemBackgroundPage = {0, HandlerAddress(&CmdRemBackgroundPage), 1, {T}};
const CommandEntry kExit = {0, HandlerAddress(&CmdExit), 0, {}};
const CommandEntry kExecute = {0, HandlerAddress(&CmdExecute), 2, {T, T}};
const CommandEntry kExecutePDF = {0, HandlerAddress(&CmdExecutePDF), 1, {T}};
const CommandEntry kPause = {0, HandlerAddress(&CmdPause), 1, {N}};
const CommandEntry kLoadDialog = {0, HandlerAddress(&CmdLoadDialog), 0, {}};
const CommandEntry kDisplayValue = {0, HandlerAddress(&CmdDisplayValue), 2, {N, T}};
const CommandEntry kDisplayString = {0, HandlerAddress(&CmdDisplayString), 2, {T, T}};
const CommandEntry kMoveWindow = {0, HandlerAddress(&CmdMoveWindow), 2, {N, N}};
const CommandEntry kSizeWindow = {0, HandlerAddress(&CmdSizeWindow), 2, {N, N}};
const CommandEntry kMaximize = {0, HandlerAddress(&CmdMaximize), 0, {}};
const CommandEntry kMinimize = {0, HandlerAddress(&CmdMinimize), 0, {}};
const CommandEntry kRestore = {0, HandlerAddress(&CmdRestore), 0, {}};
const CommandEntry kSetCursor = {0, HandlerAddress(&CmdSetCursor), 1, {N}};
const CommandEntry kSetCursorPos = {0, HandlerAddress(&CmdSetCursorPos), 2, {N, N}};
const CommandEntry kLogFile = {0, HandlerAddress(&CmdLogFile), 3, {T, T, N}};
const CommandEntry kReleaseLineFile = {0, HandlerAddress(&CmdReleaseLineFile), 1, {N}};
const CommandEntry kWaitAnimation = {0, HandlerAddress(&CmdWaitAnimation), 0, {}};
const CommandEntry kFreeze = {0, HandlerAddress(&CmdFreeze), 0, {}};
const CommandEntry kSetRegData = {0, HandlerAddress(&CmdSetRegData), 2, {T, A}};
const CommandEntry kSetSMTPServer = {0, HandlerAddress(&CmdSetSMTPServer), 4, {N, N, N, N}};

}  // namespace

// Does the page change itself, without asking the host about deferring again. Only next, previous
// and named pages can return an error.
uint32_t RunPageRequest(ScriptContext* context, const ScriptPageRequest& request) {
  ScriptHost* host = Host(context);
  switch (request.command) {
    case ScriptPageCommand::kNext: return StepPage(host, request, 1);
    case ScriptPageCommand::kPrevious: return StepPage(host, request, -1);
    case ScriptPageCommand::kFormer:
      // With no former page to go back to, nothing is shown and no error is reported. The pop
      // already makes the former page current, so SetCurrentPage is not called.
      if (!host->PopPageHistory()) return 0;
      host->ShowCurrentPage(request.effect, request.speed);
      return 0;
    case ScriptPageCommand::kFirst: return EndPage(host, request, false);
    case ScriptPageCommand::kLast: return EndPage(host, request, true);
    case ScriptPageCommand::kNamed: host->SetCurrentPage(request.name.c_str()); return ShowOrStepBack(host, request);
  }
  return 0;
}

SmtpServerAddress SmtpServer() { return g_smtpServer; }
void SetSMTPServer(const SmtpServerAddress& address) { g_smtpServer = address; }

// A null origin puts the title right after the prefix. A non-null one adds the web branch and the
// origin as a level of their own, so equal titles from different origins get different keys; an
// empty origin becomes "unknown" so that the level is never blank.
std::string PresentationRegistryKey(const std::string& title, const char* origin) {
  if (origin == nullptr) return kRegistryKeyPrefix + title;
  return std::string(kRegistryKeyPrefix) + kRegistryWebBranch + (origin[0] != 0 ? origin : "unknown") + "\\" + title;
}

// Picks the key form by the host's Trusted() answer: true leaves out the origin, false always
// includes it.
std::string ScriptRegistryKey(ScriptContext* context, const std::string& title) {
  if (context->host->Trusted()) return PresentationRegistryKey(title);
  return PresentationRegistryKey(title, context->host->Origin().c_str());
}

const std::vector<NamedCommand>& PlayerCommands() {
  // Built on the first call and kept for the whole run. The entries it points to are namespace
  // constants, so the pointers stay valid in copies of the list too.
  static const std::vector<NamedCommand> table = {
      {"ShowNextPage", &kShowNextPage},
      {"ShowPreviousPage", &kShowPreviousPage},
      {"ShowFormerPage", &kShowFormerPage},
      {"ShowFirstPage", &kShowFirstPage},
      {"ShowLastPage", &kShowLastPage},
      {"ShowPage", &kShowPage},
      {"SetDefaultFont", &kSetDefaultFont},
      {"AddForegroundPage", &kAddForegroundPage},
      {"AddBackgroundPage", &kAddBackgroundPage},
      {"RemForegroundPage", &kRemForegroundPage},
      {"RemBackgroundPage", &kRemBackgroundPage},
      {"Exit", &kExit},
      {"Execute", &kExecute},
      {"ExecutePDF", &kExecutePDF},
      {"Pause", &kPause},
      {"LoadDialog", &kLoadDialog},
      {"DisplayValue", &kDisplayValue},
      {"DisplayString", &kDisplayString},
      {"MoveWindow", &kMoveWindow},
      {"SizeWindow", &kSizeWindow},
      {"Maximize", &kMaximize},
      {"Minimize", &kMinimize},
      {"Restore", &kRestore},
      {"SetCursor", &kSetCursor},
      {"SetCursorPos", &kSetCursorPos},
      {"LogFile", &kLogFile},
      {"ReleaseLineFile", &kReleaseLineFile},
      {"WaitAnimation", &kWaitAnimation},
      {"Freeze", &kFreeze},
      {"SetRegData", &kSetRegData},
      {"SetSMTPServer", &kSetSMTPServer},
  };
  return table;
}

// Inserts the commands, in the order given, behind the entry named `after`: A, B, C with X, Y
// after B becomes A, B, X, Y, C. If the name is not found they go to the end.
void InsertCommandsAfter(std::vector<NamedCommand>* table, const char* after,
                         std::initializer_list<NamedCommand> commands) {
  auto at = std::find_if(table->begin(), table->end(),
                         [after](const NamedCommand& c) { return base::EqualNamesI(c.name, after); });
  // The end iterator must not be advanced, hence the test.
  if (at != table->end()) ++at;
  table->insert(at, commands.begin(), commands.end());
}

std::string PackCommandTable(const std::vector<NamedCommand>& table) {
  std::vector<std::pair<const char*, const void*>> entries;
  entries.reserve(table.size());
  for (const NamedCommand& c : table) entries.emplace_back(c.name, c.entry);
  return PackNameList(entries);
}

const char* PlayerCommandTable() {
  // Static, so the returned pointer stays valid after the call. The text is packed once from
  // PlayerCommands; commands inserted into a copy of that list do not appear in it.
  static const std::string packed = PackCommandTable(PlayerCommands());
  return packed.c_str();
}

// Searches PlayerCommands in order and returns the first match, or null for an unknown name, which
// the caller must check.
const CommandEntry* FindPlayerCommand(const char* name) {
  for (const NamedCommand& c : PlayerCommands()) {
    if (base::EqualNamesI(c.name, name)) return c.entry;
  }
  return nullptr;
}

}  // namespace script
