// Values, tokens and codes of the Quillet interpreter.
//
// A ScriptValue is the 16-byte value record: a 32-bit type word and a 12-byte area (int in bytes
// 4-7, a text address in bytes 4-11, an 80-bit extended float in bytes 4-13, a date or time as a
// 64-bit count of 100 ns intervals since 1 January 1601, local time, in bytes 4-11). The area is read
// and written only through the accessors below (memcpy), so the record has no alignment needs and its
// byte form is the one that stored values use.
//
// A ScriptToken is the working record that every part of the interpreter passes around. Text
// positions are byte offsets into the script copy that `text` addresses (never raw addresses, since an
// include may move the copy); element references are sequence numbers that are looked up again
// whenever something may have run in between.
//
// Ownership: a text in a token's value that an expression produced is an OwnMemBlock owned by whoever
// evaluated the expression; texts handed out by the lexer and by functions live in the presentation's
// script text buffer until the next token is read.
#pragma once
#include <cfloat>
#include <cstdint>
#include <cstring>

namespace script {

static_assert(LDBL_MANT_DIG == 64, "the interpreter needs the 80-bit extended long double");

// Value types.
inline constexpr uint32_t kValueInt = 1;
inline constexpr uint32_t kValueText = 2;
inline constexpr uint32_t kValueFloat = 3;
inline constexpr uint32_t kValueDate = 4;
inline constexpr uint32_t kValueTime = 5;
inline constexpr uint32_t kValueRaw = 6;     // a whole property read as raw data (attribute form 5)
inline constexpr uint32_t kValueAny = 0xFF;  // only as a declared type: "any value" / "no conversion"

struct ScriptValue {
  uint32_t type = 0;
  uint8_t area[12] = {};
};
static_assert(sizeof(ScriptValue) == 16);

inline int32_t ValueInt(const ScriptValue& v) {
  int32_t i;
  std::memcpy(&i, v.area, 4);
  return i;
}
inline void SetValueInt(ScriptValue& v, int32_t i) {
  v.type = kValueInt;
  std::memset(v.area, 0, sizeof v.area);
  std::memcpy(v.area, &i, 4);
}
inline char* ValueText(const ScriptValue& v) {
  char* p;
  std::memcpy(&p, v.area, sizeof p);
  return p;
}
inline void SetValueText(ScriptValue& v, char* text) {
  v.type = kValueText;
  std::memset(v.area, 0, sizeof v.area);
  std::memcpy(v.area, &text, sizeof text);
}
inline long double ValueFloat(const ScriptValue& v) {
  long double f = 0;
  std::memcpy(&f, v.area, 10);
  return f;
}
inline void SetValueFloat(ScriptValue& v, long double f) {
  v.type = kValueFloat;
  std::memset(v.area, 0, sizeof v.area);
  std::memcpy(v.area, &f, 10);
}
inline int64_t ValueTicks(const ScriptValue& v) {
  int64_t t;
  std::memcpy(&t, v.area, 8);
  return t;
}
inline void SetValueTicks(ScriptValue& v, uint32_t type, int64_t ticks) {
  v.type = type;
  std::memset(v.area, 0, sizeof v.area);
  std::memcpy(v.area, &ticks, 8);
}

// Token codes. The codes 0x900-0x9FF and 0xA00-0xAFF are also message numbers (2304-2567).
inline constexpr uint32_t kTokComma = 4;
inline constexpr uint32_t kTokLineEnd = 6;
inline constexpr uint32_t kTokOpen = 7;
inline constexpr uint32_t kTokClose = 8;
inline constexpr uint32_t kTokDot = 0x0A;
inline constexpr uint32_t kTokColon = 0x0C;
inline constexpr uint32_t kTokSemicolon = 0x0D;
inline constexpr uint32_t kTokAssign = 0x0F;
inline constexpr uint32_t kTokBracketOpen = 0x14;
inline constexpr uint32_t kTokBracketClose = 0x15;
inline constexpr uint32_t kTokEnd = 0xFF;
inline constexpr uint32_t kTokByteFF = 0x6D;
inline constexpr uint32_t kTokEq = 0x200, kTokNe = 0x201, kTokGe = 0x202, kTokLe = 0x203, kTokGt = 0x204,
                          kTokLt = 0x205, kTokShr = 0x206, kTokShl = 0x207, kTokNot = 0x208, kTokAnd = 0x209,
                          kTokOr = 0x20A, kTokPlus = 0x20B, kTokMinus = 0x20C, kTokMul = 0x20D, kTokDiv = 0x20E;
inline constexpr uint32_t kTokIntLiteral = 0x301, kTokTextLiteral = 0x302, kTokFloatLiteral = 0x303;
inline constexpr uint32_t kTokKeywordFirst = 0x400, kTokKeywordLast = 0x40F;
inline constexpr uint32_t kTokInt = 0x400, kTokString = 0x401, kTokIf = 0x402, kTokThen = 0x403, kTokElse = 0x404,
                          kTokEndif = 0x405, kTokFor = 0x406, kTokTo = 0x407, kTokStep = 0x408, kTokNext = 0x409,
                          kTokSwitch = 0x40A, kTokCase = 0x40B, kTokEndcase = 0x40C, kTokRem = 0x40D, kTokFloat = 0x40E,
                          kTokInclude = 0x40F;
inline constexpr uint32_t kTokMethod = 0x500;
inline constexpr uint32_t kTokCommand = 0x600;
inline constexpr uint32_t kTokVariable = 0x700;    // + value type
inline constexpr uint32_t kTokFunction = 0x800;    // + value type
inline constexpr uint32_t kTokAttribute = 0x100;   // + 1 number, 2 text, 6 raw data
inline constexpr uint32_t kTokIdentifier = 0x900;  // 2304: names nothing

// Message numbers (texts in messages.cpp).
enum ScriptMessage : uint32_t {
  kMsgUnknownWord = 2304,
  kMsgUnknownAttribute = 2305,
  kMsgOpenString = 2560,
  kMsgBadNumber = 2561,
  kMsgBadAttribute = 2563,
  kMsgBadFloat = 2564,
  kMsgCommandTrailing = 2565,
  kMsgMethodTrailing = 2566,
  kMsgTooLong = 2567,
  kMsgStatementExpected = 21200,
  kMsgDoublePause = 21201,
  kMsgBadNesting = 21202,
  kMsgOverflow = 21203,
  kMsgDivisionByZero = 21204,
  kMsgNotAVariableName = 21206,
  kMsgOtherType = 21207,
  kMsgBadInt = 21208,
  kMsgBadString = 21209,
  kMsgBadFloatDecl = 21210,
  kMsgOtherSize = 21211,
  kMsgStepOutside = 21215,
  kMsgForVariable = 21216,
  kMsgForAssign = 21217,
  kMsgForTo = 21218,
  kMsgNextWithoutFor = 21219,
  kMsgToWithoutFor = 21220,
  kMsgCaseOutside = 21221,
  kMsgCaseColon = 21222,
  kMsgMissingEndcase = 21223,
  kMsgEndcaseWithoutSwitch = 21224,
  kMsgIfIncomplete = 21225,
  kMsgThenWithoutIf = 21226,
  kMsgElseWithoutEndif = 21227,
  kMsgElseWithoutIf = 21228,
  kMsgEndifWithoutIf = 21229,
  kMsgAttributeAssign = 21230,
  kMsgObjectWithoutMember = 21231,
  kMsgOpenParen = 21232,
  kMsgCloseParen = 21233,
  kMsgVariableAssign = 21234,
  kMsgDotExpected = 21235,
  kMsgMemberExpected = 21236,
  kMsgUnknownMember = 21237,
  kMsgBadExpression = 21238,
  kMsgMissingExpression = 21239,
  kMsgArrayTooBig = 21244,
  kMsgIndexCount = 21245,
  kMsgIndexRange = 21246,
  kMsgBracketExpected = 21247,
  kMsgTooManyDimensions = 21248,
  kMsgBadDimension = 21249,
  kMsgUnknownObject = 21250,
  kMsgObjectGone = 21251,
  kMsgStepZero = 21252,
  kMsgIncompatible = 21253,
  kMsgNestingTooDeep = 21254,  // new: nested script runs beyond kMaxScriptNesting
};

// The result of a command, a built-in function or an element's script method: 0 for success, a
// message number (ScriptMessage and the callers' own), or kScriptSuspend / kScriptWait below.
using MessageNumber = int32_t;

// Statement results besides 0 and message numbers.
inline constexpr int32_t kScriptSuspend = -1;  // SCRIPT_SUSPEND: the command Pause
inline constexpr int32_t kScriptWait = -2;     // SCRIPT_WAIT: wait for the running transitions
inline constexpr int32_t kScriptInclude = -3;  // splice the loaded text

// Element references are sequence numbers; 0 names no element.
using ElementRef = uint32_t;

// Variable record (the 52-byte payload of a variable dictionary entry; all fields 32-bit).
struct ScriptVariable {
  uint32_t type = 0;
  uint32_t elementSize = 0;
  uint32_t valueOffset = 0;
  uint32_t flags = 0;  // kVariableArray
  uint32_t dimensionCount = 0;
  uint32_t dimensions[8] = {};
};
static_assert(sizeof(ScriptVariable) == 52);
inline constexpr uint32_t kVariableArray = 2;
inline constexpr uint32_t kMaxDimensions = 7;

// Value forms of attributes and sub-attributes.
inline constexpr uint32_t kFormNumber = 1, kFormText = 2, kFormX = 3, kFormY = 4, kFormRaw = 5;
// Attribute kinds (low byte of ElementAttribute::kind).
inline constexpr uint32_t kAttributeStored = 0, kAttributeComputed = 1, kAttributeSubRecord = 2;

// An attribute of an element as the element's type publishes it, in the interpreter's terms. kind: low
// byte kAttributeStored (a chunk property stored under propertyId), kAttributeComputed (read and
// written through the host's GetAttribute and SetAttribute) or kAttributeSubRecord (a descriptor of
// type descType under propertyId, whose entries are named sub-attributes); second byte the value form
// (kFormNumber ... kFormRaw).
struct ElementAttribute {
  uint32_t kind = 0;
  uint32_t ownerTag = 0;  // 0: any element
  uint32_t propertyId = 0;
  uint32_t descType = 0;  // sub-records
  // Sub-records: the pairs {form, descriptor property} of the sub-attributes, in the order of their
  // names; null: each sub-attribute is the text of the descriptor entry with its index.
  const uint32_t* subForms = nullptr;
  // Sub-records: the names of the sub-attributes (a multi-string list); null: the presentation's
  // language names.
  const char* subNames = nullptr;
  const void* key = nullptr;  // the host's own record of the attribute
};

// A method of an element as the element's type publishes it: its argument types (1 number, 2 text);
// the host calls it (ScriptHost::CallMethod) through its own record.
inline constexpr uint32_t kMaxMethodArguments = 8;
struct ElementMethod {
  uint32_t argCount = 0;
  uint32_t argTypes[kMaxMethodArguments] = {};
  const void* key = nullptr;
};

struct ScriptContext;
struct ScriptToken;

#if defined(_WIN32) && defined(__i386__)
#define SCRIPT_CALL __attribute__((stdcall))
#else
#define SCRIPT_CALL
#endif

// Argument slot: {value, present}. The value is a number, the address of a text block or the address
// of a 16-byte ScriptValue block ("any value"); blocks are owned by the slot until FreeCallArguments.
struct ArgSlot {
  uintptr_t value = 0;
  uint32_t present = 0;
};
inline constexpr uint32_t kMaxArguments = 32;

// Records of commands and functions (also those of extension libraries): the handler is called with
// the prefix arguments of its kind followed by one ArgSlot* per declared argument (null for an
// omitted one), SCRIPT_CALL, and returns int32_t:
//   command:  (ScriptContext*, void* window, ArgSlot*...)
//   function: (ScriptContext*, void* window, ScriptToken* result, ArgSlot*...)
// argTypes: 1 number, 2 text, 0xFF any value. Records may be shorter than declared here: only
// argCount types are read.
// The handler slot of a record from a handler function of any of the forms above.
template <typename F>
void* HandlerAddress(F f) {
  return reinterpret_cast<void*>(f);
}

struct CommandEntry {
  uint32_t reserved;
  void* handler;
  uint32_t argCount;
  uint32_t argTypes[kMaxArguments];
};
struct BuiltinFunctionEntry {
  uint32_t resultType;  // 1, 2, 4, 5, or 0xFF (set by the handler)
  void* handler;
  uint32_t argCount;
  uint32_t argTypes[kMaxArguments];
};
// The methods and attributes of an element type: a multi-string list of names, one record per name.
struct ElementMethodTable {
  const char* names = nullptr;
  const ElementMethod* entries = nullptr;
};
struct ElementAttributeTable {
  const char* names = nullptr;
  const ElementAttribute* entries = nullptr;
};

// Frame of the control stack.
struct ControlFrame {
  uint32_t kind = 0;        // kTokIf, kTokSwitch, kTokFor
  int32_t value = 0;        // if: condition; switch: switch value
  uint32_t body = 0;        // for: offset where the loop body starts
  uint32_t varOffset = 0;   // for: value offset of the loop variable
  uint32_t varElement = 0;  // for: element number in the variable
  int32_t end = 0;
  int32_t step = 0;
};

using StatementHandler = int32_t (*)(ScriptContext* context, ScriptToken* token, struct ScriptRun* run);

struct ScriptToken {
  uint32_t statementStart = 0;
  uint32_t position = 0;
  ElementRef elementSequence = 0;  // element whose script runs
  void* rawData = nullptr;         // OwnMemBlock with a whole property read as raw data (owned)
  StatementHandler statementHandler = nullptr;
  const void* entry = nullptr;   // CommandEntry or BuiltinFunctionEntry
  uint32_t variableElement = 0;  // element number inside the variable
  ScriptVariable variable;
  ElementRef element = 0;  // element of an element reference
  uint32_t elementTag = 0;
  const ElementMethod* method = nullptr;  // of a method token
  ScriptValue value;
  ElementAttribute attribute;  // of an attribute token
  uint32_t subForm = 0;
  uint32_t subProperty = 0;
  const char* text = nullptr;  // the script text that positions count into (NUL-terminated)
};

}  // namespace script
