// Declarations shared by the interpreter's own files (not part of its interface).
#pragma once
#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "script/interpreter.h"
#include "script/statement_cache.h"

namespace script {

// A token for a nested evaluation: the same text, position and running element, nothing else.
inline ScriptToken SubToken(const ScriptToken& parent) {
  ScriptToken t;
  t.text = parent.text;
  t.position = parent.position;
  t.statementStart = parent.statementStart;
  t.elementSequence = parent.elementSequence;
  return t;
}

// The program-wide command, function and keyword dictionaries (CommandDictionary() and so on).
extern base::NameDictionary g_scriptCommands, g_scriptFunctions, g_scriptKeywords;

// Codes that are errors: 2304-2815 (lexer and resolver) and message numbers from 20000.
bool IsErrorCode(uint32_t code);
// First characters of operators: the code of the single-character operator (0 for characters that
// start none); = ! > < are marked with kOperatorPair, their code depends on the next character.
inline constexpr uint32_t kOperatorPair = 1;
inline constexpr std::array<uint32_t, 256> kOperatorStart = [] {
  std::array<uint32_t, 256> t{};
  t['&'] = kTokAnd;
  t['|'] = kTokOr;
  t['+'] = kTokPlus;
  t['-'] = kTokMinus;
  t['*'] = kTokMul;
  t['/'] = kTokDiv;
  t['='] = t['!'] = t['>'] = t['<'] = kOperatorPair;
  return t;
}();

// The operator token at a position (0 for anything else) without building a token; *after is the
// position behind it. Gives the same codes as ReadRawToken for operators (blanks are space and CR).
inline uint32_t PeekOperator(const char* text, uint32_t position, uint32_t* after) {
  uint32_t p = position;
  while (text[p] == ' ' || text[p] == '\r') ++p;
  uint8_t c = static_cast<uint8_t>(text[p]);
  uint32_t code = kOperatorStart[c];
  *after = p + 1;
  if (code != kOperatorPair) return code;
  char next = text[p + 1];  // c is no zero
  switch (c) {
    case '=': code = next == '=' ? kTokEq : 0; break;
    case '!': code = next == '=' ? kTokNe : 0; break;
    case '>': code = next == '>' ? kTokShr : next == '=' ? kTokGe : kTokGt; break;
    default: code = next == '<' ? kTokShl : next == '=' ? kTokLe : kTokLt; break;
  }
  if (code == kTokEq || code == kTokNe || code == kTokShr || code == kTokGe || code == kTokShl || code == kTokLe)
    *after = p + 2;
  return code;
}

// How tightly a binary operator binds: 4 multiplicative (*, /, >>, <<), 3 additive, 2 comparison,
// 1 logical (&, pipe); 0 for anything else.
inline uint32_t OperatorLevel(uint32_t code) {
  switch (code) {
    case kTokMul:
    case kTokDiv:
    case kTokShr:
    case kTokShl: return 4;
    case kTokPlus:
    case kTokMinus: return 3;
    case kTokEq:
    case kTokNe:
    case kTokGe:
    case kTokLe:
    case kTokGt:
    case kTokLt: return 2;
    case kTokAnd:
    case kTokOr: return 1;
    default: return 0;
  }
}

// Whether a comparison holds for the order of its operands (-1, 0, 1).
inline bool CompareResult(uint32_t op, int32_t order) {
  switch (op) {
    case kTokEq: return order == 0;
    case kTokNe: return order != 0;
    case kTokGe: return order >= 0;
    case kTokLe: return order <= 0;
    case kTokGt: return order > 0;
    default: return order < 0;
  }
}

// Two ints combined by a binary operator as the evaluator combines them: the result, or the overflow
// or division error (no other error is possible for two ints). Inline, so that a caller that knows
// the operator gets only its rule.
[[gnu::always_inline]] inline uint32_t CombineInts(uint32_t op, int32_t a, int32_t b, int32_t* result) {
  switch (op) {
    case kTokPlus: return __builtin_add_overflow(a, b, result) ? static_cast<uint32_t>(kMsgOverflow) : 0u;
    case kTokMinus: return __builtin_sub_overflow(a, b, result) ? static_cast<uint32_t>(kMsgOverflow) : 0u;
    case kTokMul: return __builtin_mul_overflow(a, b, result) ? static_cast<uint32_t>(kMsgOverflow) : 0u;
    case kTokDiv:
      if (b == 0) return kMsgDivisionByZero;
      if (a == INT32_MIN && b == -1) return kMsgOverflow;
      *result = a / b;
      return 0;
    case kTokShr: *result = a >> (static_cast<uint32_t>(b) & 31); return 0;
    case kTokShl: {
      uint32_t n = static_cast<uint32_t>(b) & 31;
      uint32_t bits = static_cast<uint32_t>(a);
      if (n > 0 && ((bits >> (32 - n)) & 1) != 0) return kMsgOverflow;
      *result = static_cast<int32_t>(bits << n);
      return 0;
    }
    case kTokAnd: *result = a != 0 && b != 0 ? 1 : 0; return 0;
    case kTokOr: *result = a != 0 || b != 0 ? 1 : 0; return 0;
    default: *result = CompareResult(op, a < b ? -1 : a > b ? 1 : 0) ? 1 : 0; return 0;
  }
}

// The element number that indices name in an array (the first dimension fastest); false when one
// is out of range.
inline bool ElementNumber(const ScriptVariable& array, const int32_t* indices, uint64_t* element) {
  uint64_t number = 0;
  for (uint32_t i = array.dimensionCount; i-- > 0;) {
    if (indices[i] < 0 || static_cast<uint32_t>(indices[i]) >= array.dimensions[i]) return false;
    number = number * array.dimensions[i] + static_cast<uint32_t>(indices[i]);
  }
  *element = number;
  return true;
}

uint32_t CallBuiltinFunction(ScriptContext* context, ScriptToken* token, const BuiltinFunctionEntry* entry);
uint32_t ResolveElementCall(ScriptContext* context, ScriptToken* token, ElementRef* element);

// The epoch of the context's name lookup cache, moved on first when a dictionary changed since the
// last call (see NameLookupCache): a resolution made in an epoch holds while the epoch stays.
inline uint64_t CurrentNameEpoch(ScriptContext* context) {
  NameLookupCache& cache = context->nameCache;
  uint64_t generation = base::DictionaryGeneration();
  if (generation != cache.generation || cache.blocks[0] != g_scriptCommands || cache.blocks[1] != g_scriptFunctions ||
      cache.blocks[2] != g_scriptKeywords || cache.blocks[3] != context->variables) {
    ++cache.epoch;
    cache.generation = generation;
    cache.blocks[0] = g_scriptCommands;
    cache.blocks[1] = g_scriptFunctions;
    cache.blocks[2] = g_scriptKeywords;
    cache.blocks[3] = context->variables;
  }
  return cache.epoch;
}

// The raw token at token->position, as NextToken reads it; an identifier is looked up but not acted
// on: *kind says which dictionary names it first, *payload is its payload there (null for none).
uint32_t ReadUnresolvedToken(ScriptContext* context, ScriptToken* token, NameLookupCache::NameKind* kind,
                             uint8_t** payload);

// The statement table: keyword index -> statement token and handler.
uint32_t StatementTokenAt(uint32_t index);
StatementHandler StatementHandlerAt(uint32_t index);

// One run of a script: its private copy and control stack.
struct ScriptRun {
  std::string script;  // NUL-terminated copy; token positions count into it
  std::vector<ControlFrame> stack;
  std::vector<uint32_t> includeEnds;  // end offsets of the included texts being run, innermost last
  uint32_t includedBytes = 0;
  std::string includeText;  // text loaded by an include statement, spliced by the loop
  int32_t event = 0;
  ElementRef element = 0;
  StatementCache cache;  // parsed statements (statement_cache.h)
};

// Runs the statement at token->position (the statement start) from its parsed form when it has one:
// true with the statement's result in *result, as RunStatement gives it after NextToken; false (with
// nothing changed) when the statement is to be read from the text.
bool RunCachedStatement(ScriptContext* context, ScriptRun* run, ScriptToken* token, int32_t* result);

// Converts a value to the wanted type (1-5, 0xFF none). Frees what it consumes. 0 or a message.
uint32_t ConvertValue(ScriptContext* context, ScriptValue* value, uint32_t wanted);

}  // namespace script
