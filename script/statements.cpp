// The statement loop: event scripts and link texts, commands, element methods, assignments,
// declarations and arrays, if/then/else/endif, switch/case/endcase, for/to/step/next, rem and
// include, pausing and waiting scripts, skipping, and the script error dialog.
#include <cstring>

#include "base/memblock.h"
#include "base/name_dictionary.h"
#include "script/calls.h"
#include "script/internal.h"
#include "script/tables.h"

namespace script {

namespace {

// --- Helpers ---

bool LineEndsHere(ScriptContext* context, ScriptToken* token) {
  // The quick path settles the common case, blanks and then a newline or the terminating zero,
  // without a call to the lexer. At the final zero the position stays on it, so the next read
  // still finds the end of the text.
  uint32_t p = token->position;
  const char* s = token->text;
  while (s[p] == ' ' || s[p] == '\r') ++p;  // the blanks of the raw lexer
  if (s[p] == '\n' || s[p] == 0) {
    token->position = s[p] == 0 ? p : p + 1;  // as ReadRawToken leaves a line end or the end
    return true;
  }
  // The raw lexer decides about every other character. When it finds a real token the position
  // ends behind that token, so a script that goes on after the trailing-text error resumes beyond
  // the surplus word instead of meeting it again.
  ScriptToken peek = SubToken(*token);
  uint32_t code = ReadRawToken(context, &peek);
  if (code == kTokLineEnd || code == kTokEnd) {
    token->position = peek.position;
    return true;
  }
  token->position = peek.position;
  return false;
}

// Reads the next token; when it is not `expected` the position goes back before it. True when seen.
bool PeekKeyword(ScriptContext* context, ScriptToken* token, uint32_t expected) {
  // The lookahead runs on a copy, so a mismatch leaves the caller's token as it was. The context's
  // text buffer is shared, though, and may hold the name just peeked at.
  ScriptToken peek = SubToken(*token);
  uint32_t code = NextToken(context, &peek);
  base::OwnFreeMem(peek.rawData);
  if (code != expected) return false;
  token->position = peek.position;
  return true;
}

// Evaluates one expression on a copy of the token and carries back only the position, which moves
// on failure too. The value is handed out only on success, so callers that return on an error have
// nothing to free.
uint32_t EvaluateInto(ScriptContext* context, ScriptToken* token, uint32_t terminator, uint32_t wanted,
                      ScriptValue* out) {
  ScriptToken sub = SubToken(*token);
  uint32_t r = EvaluateExpression(context, &sub, terminator, wanted);
  token->position = sub.position;
  if (r == 0) *out = sub.value;
  return r;
}

// Elements are addressed by offset and number, not by pointer, because the value store can move
// while expressions run. The element is widened to 64 bits before the multiplication; the fixed
// factor 4 makes this fit int variables only.
void StoreInt(ScriptContext* context, uint32_t valueOffset, uint32_t element, int32_t value) {
  std::memcpy(static_cast<uint8_t*>(context->valueStore) + valueOffset + static_cast<uint64_t>(element) * 4, &value, 4);
}

// Copies through memcpy, like StoreInt, so the slot needs no particular alignment and no int
// object has to live in the byte store.
int32_t LoadInt(ScriptContext* context, uint32_t valueOffset, uint32_t element) {
  int32_t v;
  std::memcpy(&v, static_cast<uint8_t*>(context->valueStore) + valueOffset + static_cast<uint64_t>(element) * 4, 4);
  return v;
}

// The returned pointer goes into the run's vector and holds only until the next push or pop. Null
// means that no block is open, which each closing keyword reports with its own error.
ControlFrame* Top(ScriptRun* run) { return run->stack.empty() ? nullptr : &run->stack.back(); }

// --- Skipping ---

enum class SkipTo { ElseOrEndif, Endif, CaseOrEndcase };

// Reads on token by token until the keyword that ends the skipped branch at the current nesting
// level. It stops in front of that keyword, so its handler still runs and can pop or test the
// control frame; an end of text gives the caller's endError.
uint32_t Skip(ScriptContext* context, ScriptToken* token, SkipTo target, uint32_t endError) {
  uint32_t depth = 0;
  for (;;) {
    // Kept from before each read, since only after reading is it known whether the token was the
    // one to stop at.
    uint32_t before = token->position;
    uint32_t code = NextToken(context, token);
    base::OwnFreeMem(token->rawData);
    token->rawData = nullptr;
    if (code == kTokEnd) return endError;
    // Other error codes, such as those for names that do not resolve, are passed over: a skipped
    // branch need not make sense, it only has to be readable as tokens.
    if (code >= 0xA00 && code <= 0xAFF) return code;  // errors of the raw lexer stop the skip
    bool stop = false;
    if (target == SkipTo::CaseOrEndcase) {
      // Only switch and endcase count here. With depth 1 an inner case is ignored and the inner
      // endcase lowers the depth to 0 without stopping; the next case or endcase then belongs to
      // the outer switch.
      if (code == kTokSwitch)
        ++depth;
      else if (code == kTokEndcase)
        stop = depth == 0 || (--depth, false);
      else if (code == kTokCase)
        stop = depth == 0;
    } else {
      // In "if 0 then if 1 then a else b endif else c endif" the inner if raises the depth to 1,
      // its else is ignored, its endif brings the depth back to 0, and the skip stops at the
      // second else.
      if (code == kTokIf)
        ++depth;
      else if (code == kTokEndif)
        stop = depth == 0 || (--depth, false);
      else if (code == kTokElse && target == SkipTo::ElseOrEndif)
        stop = depth == 0;
    }
    if (stop) {
      token->position = before;  // read again as the next statement
      return 0;
    }
  }
}

// --- Declarations ---

uint32_t DeclareArray(ScriptContext* context, ScriptToken* token, ScriptVariable* variable, uint32_t* bytes) {
  // Reads the optional index list behind a declared name as dimension sizes and works out the
  // bytes to reserve. Without brackets the count is 0, so the loop does nothing and the result is
  // one element: 4 bytes for an int.
  int32_t sizes[8];
  uint32_t count = 0;
  uint32_t r = ParseArrayIndices(context, token, sizes, &count);
  if (r != 0) return r;
  // The product is built in 64 bits and tested after each factor, so it is caught as soon as it
  // passes the limit. For an int array [10][20] it goes 4, 40, 800.
  uint64_t total = variable->elementSize;
  for (uint32_t i = 0; i < count; ++i) {
    if (sizes[i] < 1 || sizes[i] > 0x3FFFFFFF) return kMsgBadDimension;
    variable->dimensions[i] = static_cast<uint32_t>(sizes[i]);
    total *= static_cast<uint32_t>(sizes[i]);
    if (total > kMaxArrayBytes) return kMsgArrayTooBig;
  }
  variable->dimensionCount = count;
  // A plain variable keeps a dimension count of 0 and no array flag; the evaluator and the
  // statement cache tell the two apart by that count.
  if (count > 0) variable->flags |= kVariableArray;
  *bytes = static_cast<uint32_t>(total);
  return 0;
}

// Shared by int, string and float: handles one name per pass, separated by commas. Names declared
// before an error in the same list stay declared, since each is added as soon as it has been read.
int32_t Declare(ScriptContext* context, ScriptToken* token, uint32_t type, uint32_t elementSize, uint32_t syntaxError) {
  for (;;) {
    uint32_t code = NextToken(context, token);
    base::OwnFreeMem(token->rawData);
    token->rawData = nullptr;
    if (code == kTokIdentifier) {
      // Copied now because the index expressions read by DeclareArray go through the same text
      // buffer and would overwrite the name.
      std::string name = context->textBuffer;
      ScriptVariable variable;
      variable.type = type;
      variable.elementSize = elementSize;
      // A name no dictionary can hold (not starting with a letter) is a name error, not a size one.
      if (!base::DictionaryCanHold(name.c_str())) return kMsgNotAVariableName;
      uint32_t bytes = 0;
      uint32_t r = DeclareArray(context, token, &variable, &bytes);
      if (r != 0) return static_cast<int32_t>(r);
      if (AddVariable(context, name.c_str(), variable, nullptr, bytes) != 0) return kMsgArrayTooBig;
    } else if ((code >= kTokVariable + kValueInt && code <= kTokVariable + kValueFloat) || code == kMsgIndexRange ||
               code == kMsgIndexCount) {
      // The name already exists, so NextToken resolved it to a variable and read the brackets as
      // an index. Declaring it again with the same type is accepted and leaves its storage and
      // value alone. The range error is let through because "int a[10]" on an existing 10-element
      // array names element 10, one past the last.
      if (token->variable.type != type) return kMsgOtherType;
      if (code == kMsgIndexCount) return kMsgOtherSize;
    } else if (code >= 20000) {
      // Codes from 20000 up are message numbers already, so the lexer's or evaluator's own error
      // is passed on instead of a general one.
      return static_cast<int32_t>(code);
    } else {
      return kMsgNotAVariableName;
    }
    // Looks for a comma without consuming a line end, which the statement loop reads as an empty
    // statement of its own.
    ScriptToken peek = SubToken(*token);
    uint32_t next = ReadRawToken(context, &peek);
    if (next == kTokComma) {
      token->position = peek.position;
      continue;
    }
    if (next == kTokLineEnd || next == kTokEnd) return 0;  // the loop reads the line end
    // Steps over the unexpected token before reporting, so that a script that continues after the
    // error does not read it again.
    token->position = peek.position;
    return static_cast<int32_t>(syntaxError);
  }
}

// The element sizes given here decide the layout in the value store: 4 bytes for an int, a pointer
// for a string and 16 bytes for a float. AssignVariable writes by the same sizes.
int32_t StatementInt(ScriptContext* c, ScriptToken* t, ScriptRun*) { return Declare(c, t, kValueInt, 4, kMsgBadInt); }
int32_t StatementString(ScriptContext* c, ScriptToken* t, ScriptRun*) {
  return Declare(c, t, kValueText, sizeof(char*), kMsgBadString);
}
int32_t StatementFloat(ScriptContext* c, ScriptToken* t, ScriptRun*) {
  return Declare(c, t, kValueFloat, 16, kMsgBadFloatDecl);
}

// --- if / then / else / endif ---

int32_t StatementIf(ScriptContext* context, ScriptToken* token, ScriptRun* run) {
  // Evaluates the condition and records it in a new frame; the branching itself is left to the
  // then handler. The frame is pushed only after then has been seen, so a broken if leaves no open
  // block behind.
  ScriptValue v;
  uint32_t r = EvaluateInto(context, token, kTokThen, kValueInt, &v);
  if (r != 0) return static_cast<int32_t>(r);
  // then stays unread because the loop must meet it as a statement of its own. The kept form of if
  // in the statement cache ends at the same place.
  ScriptToken peek = SubToken(*token);
  uint32_t code = NextToken(context, &peek);  // must be then; not consumed
  base::OwnFreeMem(peek.rawData);
  if (code != kTokThen) return kMsgIfIncomplete;
  ControlFrame frame;
  frame.kind = kTokIf;
  frame.value = ValueInt(v);
  run->stack.push_back(frame);
  return 0;
}

int32_t StatementThen(ScriptContext* context, ScriptToken* token, ScriptRun* run) {
  // For a true condition the statements behind then simply run. For 0 the skip ends in front of
  // else or endif, and the frame stays on the stack for whichever of them comes next.
  ControlFrame* top = Top(run);
  if (top == nullptr) return kMsgThenWithoutIf;
  if (top->kind != kTokIf) return kMsgBadNesting;
  if (top->value != 0) return 0;
  return static_cast<int32_t>(Skip(context, token, SkipTo::ElseOrEndif, kMsgIfIncomplete));
}

int32_t StatementElse(ScriptContext* context, ScriptToken* token, ScriptRun* run) {
  // Reached in two ways: after a false condition, where the else branch must now run, or at the
  // end of a then branch that did run, where everything up to endif is passed over. The kept
  // condition value tells them apart.
  ControlFrame* top = Top(run);
  if (top == nullptr) return kMsgElseWithoutIf;
  if (top->kind != kTokIf) return kMsgBadNesting;
  if (top->value == 0) return 0;
  return static_cast<int32_t>(Skip(context, token, SkipTo::Endif, kMsgElseWithoutEndif));
}

int32_t StatementEndif(ScriptContext*, ScriptToken*, ScriptRun* run) {
  // Runs for both outcomes, as both skips stop before endif. This is the one place where the frame
  // of an if is removed.
  ControlFrame* top = Top(run);
  if (top == nullptr) return kMsgEndifWithoutIf;
  if (top->kind != kTokIf) return kMsgBadNesting;
  run->stack.pop_back();
  return 0;
}

// --- switch / case / endcase ---

int32_t StatementSwitch(ScriptContext* context, ScriptToken* token, ScriptRun* run) {
  // Only stores the value to compare with. The statements before the first case are not skipped,
  // so they run whatever the value is.
  ScriptValue v;
  uint32_t r = EvaluateInto(context, token, kTokLineEnd, kValueInt, &v);
  if (r != 0) return static_cast<int32_t>(r);
  ControlFrame frame;
  frame.kind = kTokSwitch;
  frame.value = ValueInt(v);
  run->stack.push_back(frame);
  return 0;
}

// Each case compares its own value with the one in the frame and nothing records that a case has
// matched. With switch 2, "case 1" skips to "case 2", whose statements run until "case 3" is met;
// that one fails its own test and skips on. Two cases with the same value therefore both run.
int32_t StatementCase(ScriptContext* context, ScriptToken* token, ScriptRun* run) {
  ControlFrame* top = Top(run);
  if (top == nullptr) return kMsgCaseOutside;
  if (top->kind != kTokSwitch) return kMsgBadNesting;
  // Copied out before the case expression is evaluated, so the comparison does not rely on the
  // frame pointer staying valid through the evaluation.
  int32_t switchValue = top->value;
  ScriptValue v;
  uint32_t r = EvaluateInto(context, token, kTokColon, kValueInt, &v);
  if (r != 0) return static_cast<int32_t>(r);
  if (ValueInt(v) == switchValue) {
    // The colon is consumed only for a matching case, so that the next statement can start right
    // behind it, on the same line if wanted. A case that does not match passes over its colon
    // while skipping.
    ScriptToken peek = SubToken(*token);
    if (ReadRawToken(context, &peek) != kTokColon) return kMsgCaseColon;
    token->position = peek.position;
    return 0;
  }
  return static_cast<int32_t>(Skip(context, token, SkipTo::CaseOrEndcase, kMsgMissingEndcase));
}

int32_t StatementEndcase(ScriptContext*, ScriptToken*, ScriptRun* run) {
  // The skip of a last case that does not match stops before endcase, so the frame is popped here
  // whether or not a case matched.
  ControlFrame* top = Top(run);
  if (top == nullptr) return kMsgEndcaseWithoutSwitch;
  if (top->kind != kTokSwitch) return kMsgBadNesting;
  run->stack.pop_back();
  return 0;
}

// --- for / to / step / next ---

int32_t StatementFor(ScriptContext* context, ScriptToken* token, ScriptRun* run) {
  // Sets up the loop and falls through into the body. The end is not tested here, so the body runs
  // at least once: "for i = 5 to 1" runs with i as 5, then next finds 6 beyond 1 and ends it.
  uint32_t code = NextToken(context, token);
  base::OwnFreeMem(token->rawData);
  token->rawData = nullptr;
  if (code != kTokVariable + kValueInt) return kMsgForVariable;
  ControlFrame frame;
  frame.kind = kTokFor;
  // Offset and element number are kept instead of an address because the value store can move
  // while the body runs. An array element can be the loop variable; its index is fixed here and
  // not worked out again.
  frame.varOffset = token->variable.valueOffset;
  frame.varElement = token->variableElement;
  ScriptToken peek = SubToken(*token);
  if (ReadRawToken(context, &peek) != kTokAssign) return kMsgForAssign;
  token->position = peek.position;
  ScriptValue start, end;
  uint32_t r = EvaluateInto(context, token, kTokTo, kValueInt, &start);
  if (r != 0) return static_cast<int32_t>(r);
  // Stored before the end value is read, so the end may use the new start: "for i = 3 to i + 2"
  // runs to 5. The variable keeps the start value even when the rest of the header is wrong.
  StoreInt(context, frame.varOffset, frame.varElement, ValueInt(start));
  if (!PeekKeyword(context, token, kTokTo)) return kMsgForTo;
  r = EvaluateInto(context, token, kTokStep, kValueInt, &end);
  if (r != 0) return static_cast<int32_t>(r);
  // End and step are evaluated once and kept in the frame; changes the body makes to variables
  // used in them have no effect on the loop.
  frame.end = ValueInt(end);
  frame.step = 1;
  if (PeekKeyword(context, token, kTokStep)) {
    ScriptValue step;
    r = EvaluateInto(context, token, kTokLineEnd, kValueInt, &step);
    if (r != 0) return static_cast<int32_t>(r);
    // With a step of 0 the variable would never pass the end, so this is refused before a frame
    // exists.
    if (ValueInt(step) == 0) return kMsgStepZero;
    frame.step = ValueInt(step);
  }
  // The position behind the header, to which next jumps back. It is an offset into the run's
  // script copy, which is why Splice has to adjust it when the text changes.
  frame.body = token->position;
  run->stack.push_back(frame);
  return 0;
}

// The for handler consumes its own to and step, so these two handlers are reached only when the
// words stand where a statement should begin.
int32_t StatementTo(ScriptContext*, ScriptToken*, ScriptRun*) { return kMsgToWithoutFor; }
int32_t StatementStep(ScriptContext*, ScriptToken*, ScriptRun*) { return kMsgStepOutside; }

int32_t StatementNext(ScriptContext* context, ScriptToken* token, ScriptRun* run) {
  ControlFrame* top = Top(run);
  if (top == nullptr) return kMsgNextWithoutFor;
  if (top->kind != kTokFor) return kMsgBadNesting;
  // 64-bit arithmetic: a loop near the integer limit ends instead of wrapping.
  int64_t next = static_cast<int64_t>(LoadInt(context, top->varOffset, top->varElement)) + top->step;
  // The direction of the test follows the sign of the step. "for i = 10 to 1 step -4" runs with
  // 10, 6 and 2; the next value, -2, is below 1 and ends the loop.
  bool done = top->step >= 0 ? next > top->end : next < top->end;
  if (done) {
    // The variable is not advanced on the last pass: after "for i = 1 to 3" it still holds 3, not
    // 4. The position stays behind next, so the script runs on from there.
    run->stack.pop_back();
    return 0;
  }
  StoreInt(context, top->varOffset, top->varElement, static_cast<int32_t>(next));
  token->position = top->body;
  // The body runs again: from here on the run keeps the statements it parses.
  if (context->statementCache != StatementCacheMode::kOff) run->cache.active = true;
  return 0;
}

// --- rem / include ---

int32_t StatementRem(ScriptContext* context, ScriptToken* token, ScriptRun*) {
  // The comment is read as ordinary tokens up to the line end, which is consumed with it. Errors
  // for words that mean nothing are ignored, and raw bytes a token brought along are freed on each
  // pass.
  for (;;) {
    uint32_t code = NextToken(context, token);
    base::OwnFreeMem(token->rawData);
    token->rawData = nullptr;
    if (code == kTokLineEnd || code == kTokEnd) return 0;
  }
}

int32_t StatementInclude(ScriptContext* context, ScriptToken* token, ScriptRun* run) {
  ScriptValue name;
  // Loads the file and leaves its text in the run; the script itself is not touched here. The
  // special result tells RunLoop to splice, which needs the start of the statement and has to
  // repair the saved positions.
  uint32_t r = EvaluateInto(context, token, kTokLineEnd, kValueText, &name);
  if (r != 0) return static_cast<int32_t>(r);
  std::string bytes;
  r = context->host->LoadLinkedFile(ValueText(name), &bytes);
  // Freed before the load result is tested, so the name is released on both ways out.
  FreeValue(&name);
  if (r != 0) return static_cast<int32_t>(r);
  // The script is read as a zero-terminated string, so text behind a zero byte would never be
  // reached but would still count in the length Splice adds to the saved positions.
  size_t zero = bytes.find('\0');
  if (zero != std::string::npos) bytes.resize(zero);
  run->includeText = std::move(bytes);
  return kScriptInclude;
}

struct StatementEntry {
  uint32_t token;
  StatementHandler handler;
};

// Indexed by the keyword's dictionary payload (tables.cpp keeps the names in the same order).
const StatementEntry kStatementTable[kKeywordCount] = {
    {kTokInt, StatementInt},         {kTokString, StatementString}, {kTokIf, StatementIf},
    {kTokThen, StatementThen},       {kTokElse, StatementElse},     {kTokEndif, StatementEndif},
    {kTokSwitch, StatementSwitch},   {kTokCase, StatementCase},     {kTokEndcase, StatementEndcase},
    {kTokFor, StatementFor},         {kTokTo, StatementTo},         {kTokStep, StatementStep},
    {kTokNext, StatementNext},       {kTokRem, StatementRem},       {kTokFloat, StatementFloat},
    {kTokInclude, StatementInclude},
};

// --- Commands, methods and assignments ---

// Parses the arguments of a command or method (argCount of argTypes), makes the call with a pointer
// to each present slot (null for an omitted one) and frees the slots. A result of 0 with more on the
// line gives `trailing`.
template <class Call>
int32_t CallWithArguments(ScriptContext* context, ScriptToken* token, uint32_t argCount, const uint32_t* argTypes,
                          uint32_t trailing, Call&& call) {
  // The slot arrays have a fixed size, so a longer argument list in the table is cut to that size
  // here.
  uint32_t count = argCount <= kMaxArguments ? argCount : kMaxArguments;
  ArgSlot slots[kMaxArguments];
  uint32_t r = ParseCallArguments(context, token, slots, count, argTypes);
  if (r != 0) return static_cast<int32_t>(r);
  ArgSlot* pointers[kMaxArguments];
  for (uint32_t i = 0; i < count; ++i) pointers[i] = slots[i].present ? &slots[i] : nullptr;
  int32_t result = call(pointers, count);
  FreeCallArguments(slots, count, argTypes);
  // Trailing text is looked for only after the call succeeded, so the command has already taken
  // effect when this error is given. Any other result, including the requests to suspend or wait,
  // goes to the loop unchanged.
  if (result == 0 && !LineEndsHere(context, token)) return static_cast<int32_t>(trailing);
  return result;
}

int32_t CallCommand(ScriptContext* context, ScriptToken* token) {
  auto* entry = static_cast<const CommandEntry*>(token->entry);
  return CallWithArguments(context, token, entry->argCount, entry->argTypes, kMsgCommandTrailing,
                           [&](ArgSlot* const* args, uint32_t count) {
                             return CallHandler(entry->handler, count, args, context, context->host->Window());
                           });
}

int32_t CallElementMethod(ScriptContext* context, ScriptToken* token) {
  const ElementMethod& method = *token->method;
  ElementRef element = token->element;
  return CallWithArguments(context, token, method.argCount, method.argTypes, kMsgMethodTrailing,
                           [&](ArgSlot* const* args, uint32_t count) -> int32_t {
                             // The arguments may have run functions that removed the element.
                             if (!context->host->ElementAlive(element)) return kMsgObjectGone;
                             return context->host->CallMethod(element, method, args, count);
                           });
}

int32_t AssignVariable(ScriptContext* context, ScriptToken* token) {
  // The target is fixed before the right side is evaluated. Its offset and element number are
  // enough to find the slot again afterwards.
  ScriptVariable variable = token->variable;
  uint32_t element = token->variableElement;
  uint32_t p = token->position;
  const char* s = token->text;
  while (s[p] == ' ' || s[p] == '\r') ++p;
  // The ordinary "=" is recognized without the lexer. The second character is tested so that "=="
  // is not taken for an assignment followed by a stray "=".
  if (s[p] == '=' && s[p + 1] != '=') {
    token->position = p + 1;  // the = token
  } else {
    ScriptToken peek = SubToken(*token);
    uint32_t code = ReadRawToken(context, &peek);
    if (code != kTokAssign) {
      if (code == kTokLineEnd || code == kTokEnd) return kMsgVariableAssign;
      token->position = peek.position;
      return kMsgCommandTrailing;
    }
    token->position = peek.position;
  }
  ScriptValue v;
  // The variable's type is passed as the wanted type, so the stores below can write the value
  // without converting it.
  uint32_t r = EvaluateInto(context, token, kTokLineEnd, variable.type, &v);
  if (r != 0) return static_cast<int32_t>(r);
  // The store may have moved meanwhile.
  uint8_t* slot = static_cast<uint8_t*>(context->valueStore) + variable.valueOffset +
                  static_cast<uint64_t>(element) * variable.elementSize;
  if (variable.type == kValueInt) {
    int32_t i = ValueInt(v);
    std::memcpy(slot, &i, 4);
  } else if (variable.type == kValueFloat) {
    long double f = ValueFloat(v);
    // Ten bytes hold an x87 extended value; the slot has 16. Clearing it first gives the six bytes
    // behind the value a fixed content.
    std::memset(slot, 0, 16);
    std::memcpy(slot, &f, 10);
  } else {
    // The slot owns its string. The old one is freed only after the right side has been evaluated,
    // so the expression may use the variable being assigned, and the new text passes to the slot
    // and is not freed here.
    char* old;
    std::memcpy(&old, slot, sizeof old);
    base::OwnFreeMem(old);
    char* text = ValueText(v);
    std::memcpy(slot, &text, sizeof text);
  }
  // The value is stored by now; surplus text on the line gives an error but does not undo the
  // assignment.
  if (!LineEndsHere(context, token)) return kMsgCommandTrailing;
  return 0;
}

int32_t ScaleCoordinate(int32_t value, int32_t extent) {
  // Turns a page coordinate into a fraction of the page in units of 1/65536: 200 on a page 800
  // wide gives 16384, a quarter. The product is formed in 64 bits because 65536 times an int soon
  // exceeds 32. A page without extent gives 0 instead of a division by zero.
  if (extent == 0) return 0;
  int64_t scaled = static_cast<int64_t>(value) * 65536 / extent;  // toward zero
  return static_cast<int32_t>(scaled);
}

int32_t AssignAttribute(ScriptContext* context, ScriptToken* token, uint32_t code) {
  ScriptHost* host = context->host;
  // Attribute and element are copied out first, because the right side can run functions and the
  // write must still go to the element named on the left.
  const ElementAttribute attribute = token->attribute;
  ElementRef element = token->element;
  uint32_t kind = attribute.kind & 0xFF;
  // A sub-record attribute is written field by field unless the token stands for the whole record,
  // in which case the raw form applies. The low byte of the kind tells how to write and the next
  // byte in which form.
  bool sub = kind == kAttributeSubRecord && code != kTokAttribute + kValueRaw;
  uint32_t form = sub ? token->subForm : (attribute.kind >> 8) & 0xFF;
  uint32_t subProperty = token->subProperty;
  // Reading the left side may have fetched the current raw value. It is not needed for a write, so
  // it is released before anything else can return.
  base::OwnFreeMem(token->rawData);
  token->rawData = nullptr;
  ScriptToken peek = SubToken(*token);
  if (ReadRawToken(context, &peek) != kTokAssign) {
    token->position = peek.position;
    return kMsgAttributeAssign;
  }
  token->position = peek.position;
  ScriptValue v;
  std::vector<uint8_t> raw;
  uint32_t r = 0;
  ScriptPresentationInfo info = host->PresentationInfo();
  switch (form) {
    case kFormText: r = EvaluateInto(context, token, kTokLineEnd, kValueText, &v); break;
    case kFormNumber:
    case kFormX:
    case kFormY:
      r = EvaluateInto(context, token, kTokLineEnd, kValueInt, &v);
      if (r == 0 && form == kFormX) SetValueInt(v, ScaleCoordinate(ValueInt(v), info.pageWidth));
      if (r == 0 && form == kFormY) SetValueInt(v, ScaleCoordinate(ValueInt(v), info.pageHeight));
      break;
    case kFormRaw: {
      ScriptToken source = SubToken(*token);
      // Raw bytes come back in a block owned by the token. They are copied into the vector and the
      // block is freed even when an error is returned with it.
      r = ReadOperandRaw(context, &source, kTokLineEnd);
      token->position = source.position;
      if (source.rawData != nullptr) {
        auto* bytes = static_cast<uint8_t*>(source.rawData);
        raw.assign(bytes, bytes + base::OwnMemSize(source.rawData));
        base::OwnFreeMem(source.rawData);
      }
      break;
    }
    default: return kMsgBadAttribute;
  }
  if (r != 0) return static_cast<int32_t>(r);
  // Checked after the evaluation, since the right side may have removed the element. A text value
  // is already owned here and has to be freed on this way out as well.
  if (!host->ElementAlive(element)) {
    FreeValue(&v);
    return kMsgObjectGone;
  }
  int32_t result = 0;
  uint32_t id = attribute.propertyId;
  if (kind == kAttributeComputed) {
    // One pointer-sized argument carries either form. A number goes through uint32_t first, so -1
    // arrives as 0xFFFFFFFF and is not sign-extended to 64 bits. A text is freed below, so its
    // pointer holds only for the duration of the call.
    uintptr_t arg = form == kFormText ? reinterpret_cast<uintptr_t>(ValueText(v))
                                      : static_cast<uintptr_t>(static_cast<uint32_t>(ValueInt(v)));
    result = host->SetAttribute(element, attribute, arg);
  } else if (sub) {
    if (form == kFormText)
      host->WriteDescText(element, id, attribute.descType, subProperty, ValueText(v));
    else
      host->WriteDescNumber(element, id, attribute.descType, subProperty, ValueInt(v));
  } else if (form == kFormRaw) {
    host->WriteRaw(element, id, raw);
  } else if (form == kFormText) {
    host->WriteText(element, id, ValueText(v));
  } else {
    host->WriteNumber(element, id, ValueInt(v));
  }
  FreeValue(&v);
  if (result == 0 && !LineEndsHere(context, token)) return kMsgCommandTrailing;
  return result;
}

// --- The loop ---

enum class LoopEnd { Finished, Stopped, Suspended };

bool IsAttributeCode(uint32_t code) {
  return code == kTokAttribute + kValueInt || code == kTokAttribute + kValueText || code == kTokAttribute + kValueRaw;
}

// Picks the action from the code of the statement's first token. A result of 0 goes on with the
// next statement; other values are either message numbers or the special requests that RunLoop
// sorts out.
int32_t RunStatement(ScriptContext* context, ScriptToken* token, ScriptRun* run, uint32_t code) {
  if (code == kTokLineEnd) return 0;
  if (code == kTokCommand) return CallCommand(context, token);
  if (code >= kTokKeywordFirst && code <= kTokKeywordLast) return token->statementHandler(context, token, run);
  if (code == kTokMethod) return CallElementMethod(context, token);
  if (IsAttributeCode(code)) return AssignAttribute(context, token, code);
  if (code >= kTokVariable + kValueInt && code <= kTokVariable + kValueFloat) return AssignVariable(context, token);
  if (IsErrorCode(code)) return static_cast<int32_t>(code);
  return kMsgStatementExpected;
}

// Replaces the include statement by the loaded text. The statement is then gone from the copy, so
// a loop around it runs the spliced text on later passes and does not load the file again.
uint32_t Splice(ScriptRun* run, ScriptToken* token) {
  uint32_t start = token->statementStart;
  uint32_t removed = token->position - start;
  uint64_t length = run->includeText.size();
  // Two separate limits: how many includes are open within one another, and how many bytes the run
  // has taken in overall. The byte count is never lowered, so it also stops a long chain of
  // includes that each end before the next begins.
  if (run->includeEnds.size() >= kMaxIncludeDepth || run->includedBytes + length > kMaxIncludedBytes) {
    run->includeText.clear();
    return kMsgTooLong;
  }
  run->script.replace(start, removed, run->includeText);
  // Every saved position behind the statement moves by the difference in length. A 20-byte
  // statement at 100 replaced by 50 bytes gives 30: an outer include end at 300 becomes 330, and
  // the new one ends at 150.
  int64_t delta = static_cast<int64_t>(length) - removed;
  for (uint32_t& end : run->includeEnds) end = static_cast<uint32_t>(end + delta);
  for (ControlFrame& frame : run->stack) {
    // A body that begins exactly at the include stays where it is, because the spliced text now
    // starts there and belongs to the loop.
    if (frame.kind == kTokFor && frame.body > start) frame.body = static_cast<uint32_t>(frame.body + delta);
  }
  run->includeEnds.push_back(static_cast<uint32_t>(start + length));
  run->includedBytes += static_cast<uint32_t>(length);
  run->includeText.clear();
  run->cache.Clear();  // the parsed statements count positions of the text as it was
  // The replacement may have moved the string's buffer, so the old text pointer must not be used
  // again. Reading resumes at the first byte of the included text.
  token->text = run->script.c_str();
  token->position = start;
  return 0;
}

// Moves the text, the open blocks and the include ends into a record that outlives the run. The
// run is left without its script, so it must not be continued. The statement cache is not carried
// over; a resumed run starts with an empty one.
std::unique_ptr<SuspendedScript> Suspend(ScriptRun* run, uint32_t position) {
  auto record = std::make_unique<SuspendedScript>();
  record->script = std::move(run->script);
  record->stack = std::move(run->stack);
  record->includeEnds = std::move(run->includeEnds);
  record->includedBytes = run->includedBytes;
  record->position = position;
  record->event = run->event;
  record->element = run->element;
  return record;
}

// Pause: 0 when suspended, else the error.
uint32_t PauseRun(ScriptContext* context, ScriptRun* run, ScriptToken* token) {
  ScriptHost* host = context->host;
  ElementRef element = run->element;
  // All refusals come before Suspend, because the error report still needs the script that Suspend
  // would move away.
  if (element == 0 || !host->ElementAlive(element)) return kMsgObjectGone;
  if ((host->ElementFlags(element) & kElementPaused) != 0 || context->paused.count(element) != 0)
    return kMsgDoublePause;
  auto record = Suspend(run, token->position);
  record->timer = host->StartElementTimer(element, kTimerPausedScript, ScriptPauseDelay());
  host->ChangeElementFlags(element, kElementPaused, 0);
  context->paused[element] = std::move(record);
  return 0;
}

// Shows the error (unless errors pass silently). True when the script goes on.
bool HandleError(ScriptContext* context, ScriptRun* run, ScriptToken* token, uint32_t number) {
  ScriptHost* host = context->host;
  if ((host->PresentationInfo().styleFlags & kStyleSilentScriptErrors) != 0) return true;
  // Timers are stopped before the dialog opens and stay stopped even when the answer is to go on.
  // Silent mode returns earlier and leaves them running.
  host->StopAllScriptTimers();
  ScriptErrorReport report =
      MakeErrorReport(context, run->script.c_str(), token->statementStart, run->element, run->event, number);
  return context->os->ShowScriptError(report) == 1;
}

// Runs statements until the text ends, a stop is called for or the script suspends itself. Each
// pass tries the kept form first, then the text, and sorts out the result in one place for both.
LoopEnd RunLoop(ScriptContext* context, ScriptRun* run, ScriptToken* token) {
  token->text = run->script.c_str();
  for (;;) {
    while (!run->includeEnds.empty() && token->position >= run->includeEnds.back()) run->includeEnds.pop_back();
    // A positive budget is spent one per statement and 0 stops the run; a negative value means no
    // limit. It belongs to the context, so nested runs draw on the same amount.
    if (context->statementBudget == 0) return LoopEnd::Stopped;
    if (context->statementBudget > 0) --context->statementBudget;
    // Needed after the statement has run: Splice cuts from here, the error report finds its line
    // from here, and the recovery at the end measures progress against it.
    token->statementStart = token->position;
    int32_t result;
    // A refusal leaves the position where it was, so the same statement can be read from the text.
    // The end of the text has no kept form and is therefore seen only on this second path.
    if (!run->cache.active || !RunCachedStatement(context, run, token, &result)) {
      uint32_t code = NextToken(context, token);
      if (code == kTokEnd) {
        base::OwnFreeMem(token->rawData);
        token->rawData = nullptr;
        return LoopEnd::Finished;
      }
      result = RunStatement(context, token, run, code);
    }
    if (token->rawData != nullptr) {
      base::OwnFreeMem(token->rawData);
      token->rawData = nullptr;
    }
    if (result == 0) continue;
    if (result == kScriptInclude) {
      // On success reading goes on inside the included text. A refused splice turns into an
      // ordinary error and is reported below, as a refused pause is.
      uint32_t r = Splice(run, token);
      if (r == 0) continue;
      result = static_cast<int32_t>(r);
    } else if (result == kScriptSuspend) {
      uint32_t r = PauseRun(context, run, token);
      if (r == 0) return LoopEnd::Suspended;
      result = static_cast<int32_t>(r);
    } else if (result == kScriptWait) {
      // The position saved is behind the waiting statement, so resuming goes on with the next one.
      // The run has been emptied by now, which is why this returns at once.
      context->waiting = Suspend(run, token->position);
      return LoopEnd::Suspended;
    }
    if (!HandleError(context, run, token, static_cast<uint32_t>(result))) return LoopEnd::Stopped;
    // Going on: the position always moves past the failing statement's start.
    if (token->position <= token->statementStart && token->text[token->statementStart] != 0) {
      token->position = token->statementStart + 1;
    }
  }
}

// Counts nested runs for as long as it lives, so every early return lowers the count again.
struct RunDepth {
  explicit RunDepth(ScriptContext* c) : context(c) { ++context->runDepth; }
  ~RunDepth() { --context->runDepth; }
  ScriptContext* context;
};

std::string CutAtZero(std::string text) {
  size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

}  // namespace

// An index outside the table comes back as a plain identifier, so callers can treat it as a name
// without a meaning as a statement.
uint32_t StatementTokenAt(uint32_t index) {
  return index < kKeywordCount ? kStatementTable[index].token : kTokIdentifier;
}
// The null handler for an unknown index pairs with the identifier code above; callers test the
// code before they call the handler.
StatementHandler StatementHandlerAt(uint32_t index) {
  return index < kKeywordCount ? kStatementTable[index].handler : nullptr;
}

ScriptErrorReport MakeErrorReport(ScriptContext* context, const char* script, uint32_t statementStart,
                                  ElementRef element, int32_t event, uint32_t number) {
  ScriptErrorReport report;
  report.number = number;
  // Message numbers are shown relative to the start of their range: 20005 appears as 5 and 2310 as
  // 6. The full number is still used to look up the text.
  uint32_t shown = number >= 20000 ? number - 20000 : number - 2304;
  std::string caption = ScriptMessageText(kStrErrorCaption);
  size_t at = caption.find("%ld");
  if (at != std::string::npos) caption.replace(at, 3, std::to_string(shown));
  report.caption = caption;
  std::string name;
  if (element == 0 || !context->host->ElementAlive(element) || !context->host->ReadText(element, 6, &name) ||
      name.empty()) {
    name = ScriptMessageText(kStrUnnamedElement);
  }
  report.elementName = name;
  // Only events 0 to 11 have a name. The negative numbers used for resumed runs and link texts
  // must not reach the table, so the name stays empty for them.
  if (event >= 0 && event <= 11) report.eventName = ScriptMessageText(kStrEventNames + event);
  // Lines count from 1 in the run's own copy of the script. Text spliced in by an include counts
  // too, so the number can differ from the line in the script as it was stored.
  uint32_t line = 1;
  for (uint32_t i = 0; i < statementStart && script[i] != 0; ++i) line += script[i] == '\n';
  report.line = line;
  const char* text = ScriptMessageText(number);
  report.message = text != nullptr ? text : "";
  // Widens the statement's start to the whole line around it: back to the previous newline,
  // forward to the next one, without a carriage return at its end and cut to the length limit.
  uint32_t begin = statementStart;
  while (begin > 0 && script[begin - 1] != '\n') --begin;
  uint32_t end = begin;
  while (script[end] != 0 && script[end] != '\n') ++end;
  if (script[end] == '\n' && end > begin && script[end - 1] == '\r') --end;
  if (end - begin > kErrorLineLimit) end = begin + kErrorLineLimit;
  report.sourceLine.assign(script + begin, end - begin);
  return report;
}

// Runs an element's script for an event, or resumes one: -1 the script paused on this element, -2
// the one waiting in the context. The result tells whether there was a script to run, not whether
// it succeeded.
int32_t RunEventScript(ScriptContext* context, ElementRef element, int32_t event) {
  if (context == nullptr || element == 0) return 0;
  ScriptHost* host = context->host;
  ScriptRun run;
  run.element = element;
  run.event = event;
  uint32_t position = 0;
  if (event == -1 || event == -2) {
    std::unique_ptr<SuspendedScript> record;
    if (event == -1) {
      auto it = context->paused.find(element);
      if (it == context->paused.end()) return 0;
      // The record leaves the map and the paused flag is cleared before the script runs. PauseRun
      // refuses an element that still has either, so a script that pauses repeatedly depends on
      // this order.
      record = std::move(it->second);
      context->paused.erase(it);
      if (host->ElementAlive(element)) {
        host->ChangeElementFlags(element, 0, kElementPaused);
        host->StopElementTimer(element, record->timer);
      }
    } else {
      if (!context->waiting) return 0;
      record = std::move(context->waiting);
    }
    run.script = std::move(record->script);
    run.stack = std::move(record->stack);
    run.includeEnds = std::move(record->includeEnds);
    run.includedBytes = record->includedBytes;
    // The event and element come from the record, because the arguments only said what to resume.
    // Error reports then name the event that first started the script.
    run.event = record->event;
    run.element = record->element;
    position = record->position;
  } else {
    std::string text;
    if (!host->EventScript(element, event, &text)) return 0;
    run.script = CutAtZero(std::move(text));
    if (run.script.empty()) return 0;
  }
  // In this mode statements are kept from the first one on. Otherwise the cache stays off until a
  // next jumps back, so a script without loops does not pay for parsing into records.
  run.cache.active = context->statementCache == StatementCacheMode::kAlways;
  ScriptToken token;
  token.elementSequence = run.element;
  token.position = position;
  token.text = run.script.c_str();
  RunDepth depth(context);
  // The guard above has already counted this run, so exactly kMaxScriptNesting runs may be active
  // at once. A script refused here is reported but still counts as found.
  if (context->runDepth > kMaxScriptNesting) {
    HandleError(context, &run, &token, kMsgNestingTooDeep);
    return 1;
  }
  RunLoop(context, &run, &token);
  return 1;
}

// Runs the text of a link, which may hold only commands, element methods and attribute
// assignments. It shows no error dialog: the result is 1 when the end of the text was reached and
// 0 for anything that stopped it earlier.
int32_t RunStatements(ScriptContext* context, const char* text, uint32_t length) {
  if (context == nullptr || text == nullptr) return 0;
  ScriptRun run;
  // The text is copied so that it ends in a zero for the lexer and stays in place while commands
  // run.
  run.script = CutAtZero(std::string(text, length));
  run.event = -3;
  RunDepth depth(context);
  if (context->runDepth > kMaxScriptNesting) return 0;
  ScriptToken token;
  token.text = run.script.c_str();
  for (;;) {
    if (context->statementBudget == 0) return 0;
    if (context->statementBudget > 0) --context->statementBudget;
    token.statementStart = token.position;
    uint32_t code = NextToken(context, &token);
    int32_t result;
    if (code == kTokEnd) {
      base::OwnFreeMem(token.rawData);
      return 1;
    }
    if (code == kTokLineEnd) continue;
    if (code == kTokCommand)
      result = CallCommand(context, &token);
    else if (code == kTokMethod)
      result = CallElementMethod(context, &token);
    else if (code == kTokAttribute + kValueRaw)
      result = kMsgObjectWithoutMember;
    else if (IsAttributeCode(code))
      result = AssignAttribute(context, &token, code);
    else
      result = 1;  // keywords, variables and anything else end the run quietly
    base::OwnFreeMem(token.rawData);
    token.rawData = nullptr;
    // Requests to suspend, wait or include are nonzero too, so they end the run here like an
    // error; nothing is saved for a later resume.
    if (result != 0) return 0;
  }
}

}  // namespace script
