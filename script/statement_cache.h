// The parsed form of the statements that one script run meets again and again (the body of a for
// loop, which the loop would otherwise read from the text on every pass), kept by statement start (a
// byte offset into the run's script copy). Four forms are kept; every other statement is read from
// the text as before:
//   - an empty line;
//   - a statement that opens with a keyword: the keyword and its handler (which reads the rest of the
//     statement from the text);
//   - if <expression>, with then behind it: the condition;
//   - <int variable or array element> = <expression> and the line end.
// An expression is kept only when it is made of int variables and int array elements, int literals,
// signs, parentheses and binary operators: the forms whose evaluation has no effect besides its value.
// It is kept as a postfix program over 32-bit ints that combines by the evaluator's own rules
// (CombineInts). When the program meets an error (overflow, division by zero, an index out of range)
// or would nest too deeply, the statement is read from the text instead, which gives the error
// exactly as before: nothing has happened yet.
//
// A parsed statement holds while the script copy and the name resolutions stay: the cache is emptied
// when an include splices text into the copy, and an entry is parsed again when the name lookup
// cache's epoch moved (a declaration, an extension library, a restart of the engine). Values are read
// from the value store on every pass. After a cached statement the token, its position and the text
// buffer are as reading the statement from the text leaves them.
//
// Ownership: the cache belongs to its ScriptRun and holds no blocks of its own besides its vectors.
#pragma once
#include <cstdint>
#include <vector>

#include "script/value.h"

namespace script {

// One step of a kept program: push a constant or a variable's value, negate the top value, replace
// the indices on top by the array element they name (kElement) or take them as the number of the
// element assigned to (kTargetElement), or combine the two top values by a binary operator (kind
// kBinary + the operator's code - kTokEq).
struct CachedOp {
  enum Kind : uint8_t { kConstant, kVariable, kNegate, kElement, kTargetElement, kBinary };
  uint8_t kind = kConstant;
  uint32_t operand = 0;  // the constant's bits, the variable's value offset or the array's number
};
constexpr uint8_t BinaryOpKind(uint32_t code) { return static_cast<uint8_t>(CachedOp::kBinary + (code - kTokEq)); }

struct CachedStatement {
  enum Kind : uint8_t { kText, kLineEnd, kKeyword, kIf, kAssignInt };
  static constexpr uint32_t kMaxOps = 48;      // steps of one expression; longer ones are read as text
  static constexpr uint32_t kMaxStack = 16;    // values waiting for their operator
  static constexpr uint32_t kMaxNesting = 16;  // parentheses and indices within one another
  static constexpr uint32_t kMaxArrays = 4;    // array elements in one statement
  static constexpr uint32_t kMaxSigns = 8;
  static constexpr uint32_t kMaxName = 31;  // longest identifier the text buffer is restored with

  uint64_t epoch = 0;  // of the name lookup cache when parsed
  Kind kind = kText;
  uint8_t opCount = 0;
  uint8_t arrayCount = 0;
  uint8_t nesting = 0;       // expression levels the evaluation enters at most (evaluations and parentheses)
  uint32_t keywordEnd = 0;   // kKeyword, kIf: the position behind the keyword
  uint32_t end = 0;          // kLineEnd, kAssignInt: behind the statement; kIf: behind the condition
  uint32_t keywordCode = 0;  // kKeyword, kIf
  StatementHandler handler = nullptr;
  ScriptVariable target;              // kAssignInt
  ScriptVariable arrays[kMaxArrays];  // of kElement and kTargetElement steps
  char keyword[kMaxName + 1] = {};    // the keyword's spelling (kKeyword, kIf)
  char lastName[kMaxName + 1] = {};   // the last identifier read: what the text buffer holds afterwards
  CachedOp ops[kMaxOps];
};

struct StatementCache {
  bool active = false;
  std::vector<uint32_t> index;  // per byte offset of the script: record number + 1, or 0
  std::vector<CachedStatement> records;
  void Clear() {
    index.clear();
    records.clear();
  }
};

}  // namespace script
