// The Quillet interpreter: program-wide dictionaries, the per-presentation symbol table, and the
// entry points that run event scripts and link texts.
//
// Scripts are interpreted straight from a private copy of their source text (terminated at their
// stored length or first zero byte); nothing is compiled ahead, but a run whose for loop turns back
// keeps the parsed form of the simple statements it meets (script/statement_cache.h). The
// program-wide command, function and keyword dictionaries are built once by InitScriptEngine from
// packed name lists whose payloads are the addresses of CommandEntry / BuiltinFunctionEntry records
// (pointer-sized payloads: the records live only in memory); script-extension libraries add further
// functions (script/win/extensions.h).
//
// A ScriptContext is one presentation's script state: the host and OS interfaces, the variable
// dictionary (with the 124 constants), the value store, the 4,096-byte script text buffer, the paused
// scripts of its elements and its waiting script. The presentation owns it (CreateSymbolTable /
// FreeSymbolTable). Everything runs on the presentation window's thread.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/name_dictionary.h"
#include "script/host.h"
#include "script/value.h"

namespace script {

inline constexpr uint32_t kScriptTextBufferSize = 4096;
inline constexpr uint32_t kMaxScriptNesting = 32;        // nested script runs (21254)
inline constexpr uint32_t kMaxExpressionNesting = 256;   // parentheses, unary chains, indices (21238)
inline constexpr uint32_t kMaxIncludeDepth = 16;         // nested includes (2567)
inline constexpr uint32_t kMaxIncludedBytes = 1u << 20;  // spliced text per run (2567)
inline constexpr uint32_t kMaxArrayBytes = 0x3FFFFFFF;   // one array's values (21244)
inline constexpr uint32_t kErrorLineLimit = 259;         // characters of the source line in the dialog

// A suspended script: paused (held for its element) or waiting for the running transitions.
struct SuspendedScript {
  std::string script;  // the script copy
  std::vector<ControlFrame> stack;
  std::vector<uint32_t> includeEnds;
  uint32_t includedBytes = 0;
  uint32_t position = 0;
  int32_t event = 0;
  uint32_t timer = 0;      // paused: the element timer that resumes it
  ElementRef element = 0;  // the element whose script it is
};

// Which dictionary an identifier names first, in the order of resolution (commands, built-in
// functions, keywords, variables), by its exact spelling, with the offset of its payload in that
// dictionary's block. Filled by the resolver; an entry counts only while its epoch is the cache's, and
// the cache moves to a new epoch whenever DictionaryGeneration() or one of the four dictionary blocks
// differs from what it was filled with, so a declaration, an extension library or a restart of the
// engine is always seen. Payloads are read from the dictionary on every use.
struct NameLookupCache {
  static constexpr uint32_t kSlots = 256;   // direct-mapped by hash
  static constexpr uint32_t kMaxName = 31;  // longer names are not cached
  struct Slot {
    uint64_t epoch = 0;
    uint32_t payload = 0;  // byte offset of the payload in the dictionary block
    uint8_t kind = 0;      // NameKind
    uint8_t length = 0;
    char name[kMaxName + 1] = {};
  };
  enum NameKind : uint8_t { kNone = 0, kCommand = 1, kFunction = 2, kKeyword = 3, kVariable = 4 };
  uint64_t epoch = 1;
  uint64_t generation = 0;
  base::NameDictionary blocks[4] = {};  // command, function, keyword and variable dictionaries when filled
  Slot slots[kSlots];
};

enum class StatementCacheMode : uint8_t { kOff, kLoops, kAlways };

struct ScriptContext {
  ScriptHost* host = nullptr;
  ScriptOs* os = nullptr;
  base::NameDictionary variables = nullptr;  // payload: ScriptVariable, case-sensitive
  void* valueStore = nullptr;                // OwnMemBlock
  char* textBuffer = nullptr;                // OwnMemBlock of kScriptTextBufferSize bytes
  std::string attributeText;                 // text of the last attribute read (valid until the next token)
  std::unique_ptr<SuspendedScript> waiting;
  std::map<ElementRef, std::unique_ptr<SuspendedScript>> paused;
  uint32_t runDepth = 0;
  uint32_t expressionDepth = 0;
  NameLookupCache nameCache;
  // When a run keeps the parsed form of its statements (script/statement_cache.h): kLoops once a for
  // loop turns back; kAlways and kOff for tests that compare the two.
  StatementCacheMode statementCache = StatementCacheMode::kLoops;
  // Limits a caller may lower (tests, fuzzing): statements left for all runs (negative: no limit;
  // a run that meets 0 stops quietly), bytes of the value store, bytes of one text.
  int64_t statementBudget = -1;
  uint32_t valueStoreLimit = 0x7FFF0000u;
  uint32_t textLimit = 0x7FFF0000u;
};

// --- Program-wide start and stop ---
// Builds the command, function and keyword dictionaries. The lists may be null (empty dictionaries).
uint32_t InitScriptEngine(const char* commandTable, const char* functionTable);
void TermScriptEngine();
// Adds every entry of a packed list (pointer-sized payloads: BuiltinFunctionEntry addresses) to the
// function dictionary, case-insensitively; returns the number of entries added. The records count as
// extension functions: a presentation whose host is not trusted calls none of them (the call's
// arguments are evaluated and it gives 0 or the empty text).
uint32_t AddScriptFunctions(const char* packedList);
// True for a record added by AddScriptFunctions (until TermScriptEngine).
bool IsExtensionFunction(const void* entry);
base::NameDictionary* CommandDictionary();
base::NameDictionary* FunctionDictionary();
base::NameDictionary* KeywordDictionary();
// Builds a packed name list with pointer-sized payloads from parallel arrays.
std::string PackNameList(const std::vector<std::pair<const char*, const void*>>& entries);

// The delay (ms) that the command Pause leaves for the statement loop.
void SetScriptPauseDelay(uint32_t milliseconds);
uint32_t ScriptPauseDelay();

// --- Per presentation ---
ScriptContext* CreateSymbolTable(ScriptHost* host, ScriptOs* os);
uint32_t FreeSymbolTable(ScriptContext* context);
// name + ScriptVariable: the value offset is set to the store's current size, the values appended
// (null values: byteCount zero bytes). 0, or kFail when the store cannot grow.
uint32_t AddVariable(ScriptContext* context, const char* name, ScriptVariable variable, const void* values,
                     uint32_t byteCount);
// Looks a variable up by name (case-sensitive); false when none.
bool FindVariable(ScriptContext* context, const char* name, ScriptVariable* variable);
// Address of a variable element in the value store (valid until the store grows).
uint8_t* VariableElement(ScriptContext* context, const ScriptVariable& variable, uint32_t element);
// Element count of a variable (product of its dimensions, 1 for a plain variable).
uint32_t VariableElementCount(const ScriptVariable& variable);

// --- Running scripts ---
// Event >= 0 runs the element's script of that event; -1 resumes its paused script; -2 resumes the
// presentation's waiting script. 1 when a script ran, stopped or was suspended, 0 when nothing ran.
int32_t RunEventScript(ScriptContext* context, ElementRef element, int32_t event);
// The reduced loop of link texts. 1 when the text ran to its end, 0 on the first error.
int32_t RunStatements(ScriptContext* context, const char* text, uint32_t length);
void FreePausedScript(ScriptContext* context, ElementRef element);
void FreeScriptState(ScriptContext* context);
// Line of a statement (1 + line feeds before it) and its source line as the error dialog shows them.
ScriptErrorReport MakeErrorReport(ScriptContext* context, const char* script, uint32_t statementStart,
                                  ElementRef element, int32_t event, uint32_t number);

// --- Tokens and expressions ---
uint32_t ReadRawToken(ScriptContext* context, ScriptToken* token);
uint32_t NextToken(ScriptContext* context, ScriptToken* token);
// Evaluates the expression at token->position; the result (converted to wanted: 1-5 or 0xFF) is in
// token->value, and a text result is a new block owned by the caller. 0 or a message number.
uint32_t EvaluateExpression(ScriptContext* context, ScriptToken* token, uint32_t terminator, uint32_t wanted);
uint32_t ParseArrayIndices(ScriptContext* context, ScriptToken* token, int32_t indices[8], uint32_t* count);
// Arguments of a command, method or function. In parentheses (a function call) a ")" where an
// argument should start leaves it and the rest omitted: f() is a call without arguments.
uint32_t ParseCallArguments(ScriptContext* context, ScriptToken* token, ArgSlot slots[kMaxArguments], uint32_t argCount,
                            const uint32_t* argTypes, bool parenthesised = false);
void FreeCallArguments(ArgSlot slots[kMaxArguments], uint32_t argCount, const uint32_t* argTypes);
uint32_t ReadOperandRaw(ScriptContext* context, ScriptToken* token, uint32_t terminator);

// Text of a value as a new block (a text value's own block is given back). 0 or a message number.
uint32_t ValueToString(ScriptContext* context, ScriptValue* value, char** text);
// Frees the text a value owns (text type) and clears the value.
void FreeValue(ScriptValue* value);
// A new text block holding a copy of n bytes plus a zero; null when it cannot be allocated.
char* NewTextBlock(const char* text, uint32_t length);

// The text form of an 80-bit value with `decimals` digits after the dot (cut, not rounded; trailing
// zeros and a trailing dot removed; "inf", "-inf", "nan"). Returns the length written; with a null
// buffer a length of at least the text's length plus the decimal count.
uint32_t FloatToString(const long double* value, uint32_t decimals, char* buffer);
std::string FloatText(long double value, uint32_t decimals);

// --- Calendar helpers (FILETIME-form ticks) for the OS implementations and their fakes ---
struct CivilDateTime {
  int32_t year, month, day, hour, minute, second, millisecond;
};
bool TicksToCivil(int64_t ticks, CivilDateTime* out);  // false before 1601 or after 30827
int64_t CivilToTicks(const CivilDateTime& civil);

}  // namespace script
