// Parsing statements into their kept form and running them from it (see statement_cache.h). The
// parser reads the text with the lexer and the name resolution of the text path and follows the
// evaluator's descent step by step (ParseUnary, ParseBinary), so a kept expression combines the same
// operands in the same order; it gives up on anything outside the kept forms.
#include <algorithm>
#include <cstring>

#include "script/internal.h"

namespace script {

namespace {

uint32_t SkipBlanks(const char* text, uint32_t p) {
  while (text[p] == ' ' || text[p] == '\r') ++p;  // the blanks of the raw lexer
  return p;
}

// Copies the identifier in the text buffer into a record's name field; false when it is too long.
bool TakeName(const ScriptContext* context, char (&name)[CachedStatement::kMaxName + 1]) {
  const void* zero = std::memchr(context->textBuffer, 0, CachedStatement::kMaxName + 1);
  if (zero == nullptr) return false;
  std::memcpy(name, context->textBuffer, static_cast<const char*>(zero) - context->textBuffer + 1);
  return true;
}

// The parse of a statement's expressions and indices into a record's program, mirroring the
// evaluator's descent (ParseUnary, ParseBinary) and ParseArrayIndices.
class ProgramParser {
 public:
  ProgramParser(ScriptContext* context, ScriptToken* token, CachedStatement* record)
      : context_(context), t_(token), record_(record) {
    record_->opCount = 0;
    record_->arrayCount = 0;
  }

  // EvaluateExpression: the expression at the token's position; the position ends behind it, as the
  // evaluator leaves it.
  bool Expression() {
    NestingGuard nesting(this);
    if (nesting_ > CachedStatement::kMaxNesting) return false;
    uint32_t peekCode = 0, peekAfter = 0;
    if (!Operand(&peekCode, &peekAfter)) return false;
    return peekCode == 0 || Binary(1, &peekCode, &peekAfter);
  }

  // ParseArrayIndices and the element they name: as many indices as the int array has dimensions,
  // then the step kind (kElement reads the element, kTargetElement only works out its number).
  bool Element(const ScriptVariable& variable, uint8_t kind) {
    if (record_->arrayCount == CachedStatement::kMaxArrays) return false;
    uint32_t array = record_->arrayCount++;
    record_->arrays[array] = variable;
    uint32_t count = 0;
    for (uint32_t p = SkipBlanks(t_->text, t_->position); t_->text[p] == '['; p = SkipBlanks(t_->text, t_->position)) {
      if (count == kMaxDimensions) return false;  // an 8th index: an error there
      t_->position = p + 1;
      if (!Expression()) return false;
      p = SkipBlanks(t_->text, t_->position);
      if (t_->text[p] != ']') return false;
      t_->position = p + 1;
      ++count;
    }
    if (count != variable.dimensionCount) return false;
    return Emit(kind, array, count, kind == CachedOp::kElement ? 1 : 0);
  }

  // Expression levels entered at most (see CachedStatement::nesting).
  uint32_t Nesting() const { return maxNesting_; }

 private:
  struct NestingGuard {
    explicit NestingGuard(ProgramParser* p) : parser(p) {
      parser->maxNesting_ = std::max(parser->maxNesting_, ++parser->nesting_);
    }
    ~NestingGuard() { --parser->nesting_; }
    ProgramParser* parser;
  };

  // Appends a step that takes `pops` values and leaves `pushes`.
  bool Emit(uint8_t kind, uint32_t operand, uint32_t pops, uint32_t pushes) {
    if (record_->opCount == CachedStatement::kMaxOps) return false;
    record_->ops[record_->opCount++] = CachedOp{kind, operand};
    depth_ = depth_ - pops + pushes;
    return depth_ <= CachedStatement::kMaxStack;
  }

  // An int variable as the evaluator meets it (kTokVariable + kValueInt): plain, or an array element.
  bool IntVariable(const uint8_t* payload) {
    ScriptVariable variable;
    std::memcpy(&variable, payload, sizeof variable);
    if (variable.type != kValueInt) return false;
    bool indexed = t_->text[SkipBlanks(t_->text, t_->position)] == '[';
    if (indexed != (variable.dimensionCount != 0)) return false;  // an index error there
    if (indexed) return Element(variable, CachedOp::kElement);
    return Emit(CachedOp::kVariable, variable.valueOffset, 0, 1);
  }

  // ParseUnary: signs, then a literal, a variable or an expression in parentheses.
  bool Operand(uint32_t* peekCode, uint32_t* peekAfter) {
    bool negate = false;
    for (uint32_t signs = 0;;) {
      NameLookupCache::NameKind kind;
      uint8_t* payload;
      uint32_t code = ReadUnresolvedToken(context_, t_, &kind, &payload);
      if (code == kTokPlus || code == kTokMinus) {
        if (++signs > CachedStatement::kMaxSigns) return false;
        negate ^= code == kTokMinus;
        continue;
      }
      if (code == kTokIntLiteral) {
        if (!Emit(CachedOp::kConstant, static_cast<uint32_t>(ValueInt(t_->value)), 0, 1)) return false;
      } else if (code == kTokIdentifier && kind == NameLookupCache::kVariable) {
        if (!IntVariable(payload)) return false;
      } else if (code == kTokOpen) {
        NestingGuard nesting(this);
        if (nesting_ > CachedStatement::kMaxNesting) return false;
        uint32_t innerCode = 0, innerAfter = 0;
        if (!Operand(&innerCode, &innerAfter)) return false;
        if (innerCode != 0 && !Binary(1, &innerCode, &innerAfter)) return false;
        uint32_t p = SkipBlanks(t_->text, t_->position);
        if (t_->text[p] != ')') return false;
        t_->position = p + 1;
      } else {
        return false;
      }
      break;
    }
    if (negate && !Emit(CachedOp::kNegate, 0, 1, 1)) return false;
    *peekCode = PeekOperator(t_->text, t_->position, peekAfter);
    return true;
  }

  // ParseBinary: the operators of at least minLevel, left-associatively within a level.
  bool Binary(uint32_t minLevel, uint32_t* peekCode, uint32_t* peekAfter) {
    for (;;) {
      uint32_t op = *peekCode;
      uint32_t level = OperatorLevel(op);
      if (level == 0 || level < minLevel) return true;
      t_->position = *peekAfter;
      if (!Operand(peekCode, peekAfter)) return false;
      if (OperatorLevel(*peekCode) > level && !Binary(level + 1, peekCode, peekAfter)) return false;
      if (!Emit(BinaryOpKind(op), 0, 2, 1)) return false;
    }
  }

  ScriptContext* context_;
  ScriptToken* t_;
  CachedStatement* record_;
  uint32_t depth_ = 0, nesting_ = 0, maxNesting_ = 0;
};

// if <condition>, then behind it: the condition kept, the position left before then.
bool ParseCondition(ScriptContext* context, ScriptToken* t, CachedStatement* record) {
  ProgramParser parser(context, t, record);
  if (!parser.Expression()) return false;
  record->nesting = static_cast<uint8_t>(parser.Nesting());
  record->end = t->position;
  NameLookupCache::NameKind kind;
  uint8_t* payload;
  if (ReadUnresolvedToken(context, t, &kind, &payload) != kTokIdentifier || kind != NameLookupCache::kKeyword)
    return false;
  uint32_t index;
  std::memcpy(&index, payload, 4);
  return StatementTokenAt(index) == kTokThen && TakeName(context, record->lastName);
}

// <int variable or element> = <expression> and the line end.
bool ParseAssignment(ScriptContext* context, ScriptToken* t, const uint8_t* payload, CachedStatement* record) {
  std::memcpy(&record->target, payload, sizeof record->target);
  const ScriptVariable& target = record->target;
  if (target.type != kValueInt) return false;
  ProgramParser parser(context, t, record);
  if (target.dimensionCount != 0 && !parser.Element(target, CachedOp::kTargetElement)) return false;
  uint32_t p = SkipBlanks(t->text, t->position);
  if (t->text[p] != '=' || t->text[p + 1] == '=') return false;
  t->position = p + 1;
  if (!parser.Expression()) return false;
  record->nesting = static_cast<uint8_t>(parser.Nesting());
  p = SkipBlanks(t->text, t->position);
  if (t->text[p] == '\n')
    record->end = p + 1;
  else if (t->text[p] == 0)
    record->end = p;
  else
    return false;
  return TakeName(context, record->lastName);
}

// Parses the statement at start into record (kText when it has no kept form).
void ParseStatement(ScriptContext* context, ScriptRun* run, uint32_t start, uint64_t epoch, CachedStatement* record) {
  *record = CachedStatement{};
  record->epoch = epoch;
  ScriptToken t;
  t.text = run->script.c_str();
  t.position = start;
  NameLookupCache::NameKind kind;
  uint8_t* payload;
  uint32_t code = ReadUnresolvedToken(context, &t, &kind, &payload);
  if (code == kTokLineEnd) {
    record->kind = CachedStatement::kLineEnd;
    record->end = t.position;
    return;
  }
  if (code != kTokIdentifier) return;
  if (kind == NameLookupCache::kVariable) {
    if (ParseAssignment(context, &t, payload, record)) record->kind = CachedStatement::kAssignInt;
    return;
  }
  if (kind != NameLookupCache::kKeyword || !TakeName(context, record->keyword)) return;
  uint32_t index;
  std::memcpy(&index, payload, 4);
  record->keywordCode = StatementTokenAt(index);
  record->handler = StatementHandlerAt(index);
  if (record->keywordCode < kTokKeywordFirst || record->keywordCode > kTokKeywordLast) return;
  record->keywordEnd = t.position;
  record->kind = CachedStatement::kKeyword;
  if (record->keywordCode == kTokIf && ParseCondition(context, &t, record)) {
    record->kind = CachedStatement::kIf;
  } else {  // the keyword's handler reads the rest from the text
    record->opCount = 0;
    std::memcpy(record->lastName, record->keyword, sizeof record->keyword);
  }
}

// The two top values combined by the operator op; false on an error. The operator is a constant, so
// each use keeps only that operator's rule of CombineInts.
template <uint32_t op>
[[gnu::always_inline]] inline bool Combine(int32_t* stack, uint32_t* top) {
  --*top;
  return CombineInts(op, stack[*top - 1], stack[*top], &stack[*top - 1]) == 0;
}

// Runs a kept program: the value, and the target's element number when the program has one. False
// on an error or when it would nest beyond the evaluator's limit (the text path then gives the error).
bool Evaluate(const ScriptContext* context, const CachedStatement& record, int32_t* result, uint32_t* targetElement) {
  if (context->expressionDepth + record.nesting > kMaxExpressionNesting) return false;
  const auto* store = static_cast<const uint8_t*>(context->valueStore);
  int32_t stack[CachedStatement::kMaxStack];
  uint32_t top = 0;
  for (uint32_t i = 0; i < record.opCount; ++i) {
    const CachedOp& op = record.ops[i];
    switch (op.kind) {
      case CachedOp::kConstant: stack[top++] = static_cast<int32_t>(op.operand); break;
      case CachedOp::kVariable: std::memcpy(&stack[top++], store + op.operand, 4); break;
      case CachedOp::kNegate: stack[top - 1] = static_cast<int32_t>(0u - static_cast<uint32_t>(stack[top - 1])); break;
      case CachedOp::kElement:
      case CachedOp::kTargetElement: {
        const ScriptVariable& array = record.arrays[op.operand];
        top -= array.dimensionCount;
        uint64_t element;
        if (!ElementNumber(array, stack + top, &element)) return false;
        if (op.kind == CachedOp::kTargetElement) {
          *targetElement = static_cast<uint32_t>(element);
        } else {
          std::memcpy(&stack[top++], store + array.valueOffset + element * array.elementSize, 4);
        }
        break;
      }
#define SCRIPT_CACHED_BINARY(code)                 \
  case BinaryOpKind(code):                         \
    if (!Combine<code>(stack, &top)) return false; \
    break;
        SCRIPT_CACHED_BINARY(kTokEq)
        SCRIPT_CACHED_BINARY(kTokNe)
        SCRIPT_CACHED_BINARY(kTokGe)
        SCRIPT_CACHED_BINARY(kTokLe)
        SCRIPT_CACHED_BINARY(kTokGt)
        SCRIPT_CACHED_BINARY(kTokLt)
        SCRIPT_CACHED_BINARY(kTokShr)
        SCRIPT_CACHED_BINARY(kTokShl)
        SCRIPT_CACHED_BINARY(kTokAnd)
        SCRIPT_CACHED_BINARY(kTokOr)
        SCRIPT_CACHED_BINARY(kTokPlus)
        SCRIPT_CACHED_BINARY(kTokMinus)
        SCRIPT_CACHED_BINARY(kTokMul)
        SCRIPT_CACHED_BINARY(kTokDiv)
#undef SCRIPT_CACHED_BINARY
      default: return false;
    }
  }
  *result = stack[0];
  return true;
}

// The token as NextToken leaves it after a keyword.
void EnterKeyword(ScriptContext* context, ScriptToken* token, const CachedStatement& record) {
  std::memcpy(context->textBuffer, record.keyword, sizeof record.keyword);
  SetValueText(token->value, context->textBuffer);
  token->statementHandler = record.handler;
  token->position = record.keywordEnd;
}

}  // namespace

bool RunCachedStatement(ScriptContext* context, ScriptRun* run, ScriptToken* token, int32_t* result) {
  StatementCache& cache = run->cache;
  uint32_t start = token->position;
  if (cache.index.empty()) cache.index.assign(run->script.size() + 1, 0);
  if (start >= cache.index.size()) return false;
  uint64_t epoch = CurrentNameEpoch(context);
  if (cache.index[start] == 0) {
    cache.records.emplace_back();
    cache.index[start] = static_cast<uint32_t>(cache.records.size());
    ParseStatement(context, run, start, epoch, &cache.records.back());
  }
  CachedStatement& record = cache.records[cache.index[start] - 1];
  if (record.epoch != epoch) ParseStatement(context, run, start, epoch, &record);
  switch (record.kind) {
    case CachedStatement::kLineEnd:
      token->position = record.end;
      *result = 0;
      return true;
    case CachedStatement::kKeyword:
      EnterKeyword(context, token, record);
      *result = record.handler(context, token, run);
      return true;
    case CachedStatement::kIf: {
      int32_t condition;
      uint32_t none;
      if (!Evaluate(context, record, &condition, &none)) return false;
      EnterKeyword(context, token, record);
      std::memcpy(context->textBuffer, record.lastName, sizeof record.lastName);
      token->position = record.end;
      ControlFrame frame;
      frame.kind = kTokIf;
      frame.value = condition;
      run->stack.push_back(frame);
      *result = 0;
      return true;
    }
    case CachedStatement::kAssignInt: {
      int32_t value;
      uint32_t element = 0;
      if (!Evaluate(context, record, &value, &element)) return false;
      uint8_t* slot = static_cast<uint8_t*>(context->valueStore) + record.target.valueOffset +
                      static_cast<uint64_t>(element) * record.target.elementSize;
      int32_t old;
      std::memcpy(&old, slot, 4);
      SetValueInt(token->value, old);  // the target as NextToken read it
      std::memcpy(slot, &value, 4);
      token->variable = record.target;
      token->variableElement = element;
      std::memcpy(context->textBuffer, record.lastName, sizeof record.lastName);
      token->position = record.end;
      *result = 0;
      return true;
    }
    default: return false;
  }
}

}  // namespace script
