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
  size_t length = strnlen(context->textBuffer, CachedStatement::kMaxName + 1);
  if (length > CachedStatement::kMaxName) return false;
  std::memcpy(name, context->textBuffer, length + 1);
  return true;
}

// The parse of one expression into a record's program, mirroring the evaluator's descent.
class ExpressionParser {
 public:
  ExpressionParser(ScriptContext* context, ScriptToken* token, CachedStatement* record)
      : context_(context), t_(token), record_(record) {}

  // The expression at the token's position; the position ends behind it, as the evaluator leaves it.
  bool Parse() {
    record_->opCount = 0;
    uint32_t peekCode = 0, peekAfter = 0;
    if (!Operand(&peekCode, &peekAfter)) return false;
    if (peekCode != 0 && !Binary(1, &peekCode, &peekAfter)) return false;
    record_->nesting = static_cast<uint8_t>(1 + maxParens_);
    return true;
  }

 private:
  bool Emit(uint8_t kind, uint32_t operand) {
    if (record_->opCount == CachedStatement::kMaxOps) return false;
    record_->ops[record_->opCount++] = CachedOp{kind, operand};
    if (kind == CachedOp::kConstant || kind == CachedOp::kVariable) {
      if (++depth_ > CachedStatement::kMaxStack) return false;
    } else if (kind >= CachedOp::kBinary) {
      --depth_;
    }
    return true;
  }

  // An int variable without indices as the evaluator meets it (kTokVariable + kValueInt).
  bool PlainIntVariable(const uint8_t* payload, uint32_t* valueOffset) {
    ScriptVariable variable;
    std::memcpy(&variable, payload, sizeof variable);
    if (variable.type != kValueInt || variable.dimensionCount != 0) return false;
    if (t_->text[SkipBlanks(t_->text, t_->position)] == '[') return false;  // indices: an error there
    *valueOffset = variable.valueOffset;
    return true;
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
        if (!Emit(CachedOp::kConstant, static_cast<uint32_t>(ValueInt(t_->value)))) return false;
      } else if (code == kTokIdentifier && kind == NameLookupCache::kVariable) {
        uint32_t offset;
        if (!PlainIntVariable(payload, &offset) || !Emit(CachedOp::kVariable, offset)) return false;
      } else if (code == kTokOpen) {
        if (++parens_ > CachedStatement::kMaxParens) return false;
        maxParens_ = std::max(maxParens_, parens_);
        uint32_t innerCode = 0, innerAfter = 0;
        if (!Operand(&innerCode, &innerAfter)) return false;
        if (innerCode != 0 && !Binary(1, &innerCode, &innerAfter)) return false;
        uint32_t p = SkipBlanks(t_->text, t_->position);
        if (t_->text[p] != ')') return false;
        t_->position = p + 1;
        --parens_;
      } else {
        return false;
      }
      break;
    }
    if (negate && !Emit(CachedOp::kNegate, 0)) return false;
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
      if (!Emit(BinaryOpKind(op), 0)) return false;
    }
  }

  ScriptContext* context_;
  ScriptToken* t_;
  CachedStatement* record_;
  uint32_t depth_ = 0, parens_ = 0, maxParens_ = 0;
};

// if <condition>, then behind it: the condition kept, the position left before then.
bool ParseCondition(ScriptContext* context, ScriptToken* t, CachedStatement* record) {
  ExpressionParser parser(context, t, record);
  if (!parser.Parse()) return false;
  record->end = t->position;
  NameLookupCache::NameKind kind;
  uint8_t* payload;
  if (ReadUnresolvedToken(context, t, &kind, &payload) != kTokIdentifier || kind != NameLookupCache::kKeyword)
    return false;
  uint32_t index;
  std::memcpy(&index, payload, 4);
  return StatementTokenAt(index) == kTokThen && TakeName(context, record->lastName);
}

// <int variable> = <expression> and the line end.
bool ParseAssignment(ScriptContext* context, ScriptToken* t, const uint8_t* payload, CachedStatement* record) {
  std::memcpy(&record->target, payload, sizeof record->target);
  const ScriptVariable& target = record->target;
  if (target.type != kValueInt || target.dimensionCount != 0) return false;
  uint32_t p = SkipBlanks(t->text, t->position);
  if (t->text[p] != '=' || t->text[p + 1] == '=') return false;
  t->position = p + 1;
  ExpressionParser parser(context, t, record);
  if (!parser.Parse()) return false;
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
  std::memcpy(record->lastName, record->keyword, sizeof record->keyword);
  if (record->keywordCode == kTokIf && ParseCondition(context, &t, record)) {
    record->kind = CachedStatement::kIf;
  } else {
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

// Runs a kept expression: false on an error or when it would nest beyond the evaluator's limit (the
// text path then gives the error).
bool Evaluate(const ScriptContext* context, const CachedStatement& record, int32_t* result) {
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
      if (!Evaluate(context, record, &condition)) return false;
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
      if (!Evaluate(context, record, &value)) return false;
      uint8_t* slot = static_cast<uint8_t*>(context->valueStore) + record.target.valueOffset;
      int32_t old;
      std::memcpy(&old, slot, 4);
      SetValueInt(token->value, old);  // the target as NextToken read it
      std::memcpy(slot, &value, 4);
      token->variable = record.target;
      token->variableElement = 0;
      std::memcpy(context->textBuffer, record.lastName, sizeof record.lastName);
      token->position = record.end;
      *result = 0;
      return true;
    }
    default: return false;
  }
}

}  // namespace script
