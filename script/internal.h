// Declarations shared by the interpreter's own files (not part of its interface).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "script/interpreter.h"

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

uint32_t CallBuiltinFunction(ScriptContext* context, ScriptToken* token, const BuiltinFunctionEntry* entry);
uint32_t ResolveElementCall(ScriptContext* context, ScriptToken* token, ElementRef* element);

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
};

// Converts a value to the wanted type (1-5, 0xFF none). Frees what it consumes. 0 or a message.
uint32_t ConvertValue(ScriptContext* context, ScriptValue* value, uint32_t wanted);

}  // namespace script
