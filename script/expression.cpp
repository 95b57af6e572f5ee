// Expression evaluator: recursive descent over five precedence levels (logical, comparison,
// additive, multiplicative, unary), straight from the script text; the type rules of every operator
// with overflow checks; conversion of a result to the type its user wants; text forms of values.
#include <climits>
#include <cmath>
#include <cstring>

#include "base/fpu.h"
#include "base/memblock.h"
#include "base/strutil.h"
#include "script/internal.h"

namespace script {

namespace {

bool IsText(const ScriptValue& v) { return v.type == kValueText; }
bool IsDateOrTime(const ScriptValue& v) { return v.type == kValueDate || v.type == kValueTime; }

// An int, float, date or time as an 80-bit number.
long double AsExtended(const ScriptValue& v) {
  switch (v.type) {
    case kValueInt: return ValueInt(v);
    case kValueFloat: return ValueFloat(v);
    default: return static_cast<long double>(ValueTicks(v));
  }
}

// An int or a date/time as a 64-bit date operand (an int counts units of 2^32 x 100 ns).
int64_t AsDateOperand(const ScriptValue& v) {
  if (v.type == kValueInt) return static_cast<int64_t>(static_cast<uint64_t>(static_cast<int64_t>(ValueInt(v))) << 32);
  return ValueTicks(v);
}

// Gives both operands as texts (converting a number, float, date or time). 0 or a message.
uint32_t BothAsText(ScriptContext* context, ScriptValue* left, ScriptValue* right) {
  uint32_t r = ValueToString(context, left, nullptr);
  if (r == 0) r = ValueToString(context, right, nullptr);
  return r;
}

uint32_t Concatenate(ScriptContext* context, ScriptValue* left, ScriptValue* right) {
  uint32_t r = BothAsText(context, left, right);
  if (r != 0) return r;
  char* a = ValueText(*left);
  char* b = ValueText(*right);
  uint64_t la = std::strlen(a), lb = std::strlen(b);
  if (la + lb > context->textLimit) return kMsgTooLong;
  char* joined = static_cast<char*>(base::OwnAllocMem(static_cast<uint32_t>(la + lb + 1)));
  if (joined == nullptr) return kMsgTooLong;
  std::memcpy(joined, a, la);
  std::memcpy(joined + la, b, lb + 1);
  FreeValue(left);
  FreeValue(right);
  SetValueText(*left, joined);
  return 0;
}

uint32_t Compare(ScriptContext* context, uint32_t op, ScriptValue* left, ScriptValue* right) {
  int32_t order;
  if (IsText(*left) || IsText(*right)) {
    uint32_t r = BothAsText(context, left, right);
    if (r != 0) return r;
    order = context->os->CompareText(ValueText(*left), ValueText(*right), false);
    FreeValue(left);
    FreeValue(right);
  } else if (left->type == kValueFloat || right->type == kValueFloat) {
    if (left->type == kValueRaw || right->type == kValueRaw) return kMsgIncompatible;
    base::X87ExtendedPrecisionScope precision;
    long double a = AsExtended(*left), b = AsExtended(*right);
    // Unordered (NaN) operands compare as neither less, equal nor greater.
    if (std::isnan(a) || std::isnan(b)) {
      SetValueInt(*left, op == kTokNe ? 1 : 0);
      return 0;
    }
    order = a < b ? -1 : a > b ? 1 : 0;
  } else {
    return kMsgIncompatible;
  }
  SetValueInt(*left, CompareResult(op, order) ? 1 : 0);
  return 0;
}

uint32_t AddSubtract(ScriptContext* context, uint32_t op, ScriptValue* left, ScriptValue* right) {
  if (IsText(*left) || IsText(*right)) {
    if (op == kTokMinus) return kMsgIncompatible;
    return Concatenate(context, left, right);
  }
  if (left->type == kValueRaw || right->type == kValueRaw) return kMsgBadExpression;
  if (left->type == kValueFloat || right->type == kValueFloat) {
    base::X87ExtendedPrecisionScope precision;
    long double a = AsExtended(*left), b = AsExtended(*right);
    SetValueFloat(*left, op == kTokPlus ? a + b : a - b);
    return 0;
  }
  if (IsDateOrTime(*left) || IsDateOrTime(*right)) {
    uint32_t type = (left->type == kValueDate || right->type == kValueDate) ? kValueDate : kValueTime;
    uint64_t a = static_cast<uint64_t>(AsDateOperand(*left)), b = static_cast<uint64_t>(AsDateOperand(*right));
    SetValueTicks(*left, type, static_cast<int64_t>(op == kTokPlus ? a + b : a - b));
    return 0;
  }
  return kMsgBadExpression;
}

uint32_t MultiplyDivide(uint32_t op, ScriptValue* left, ScriptValue* right) {
  if (IsText(*left) || IsText(*right)) return kMsgIncompatible;
  if (left->type == kValueRaw || right->type == kValueRaw) return kMsgIncompatible;
  if (left->type == kValueFloat || right->type == kValueFloat) {
    if (op == kTokShr || op == kTokShl) return kMsgIncompatible;
    base::X87ExtendedPrecisionScope precision;
    long double a = AsExtended(*left), b = AsExtended(*right);
    SetValueFloat(*left, op == kTokMul ? a * b : a / b);  // division by zero: inf or nan, masked
    return 0;
  }
  return kMsgIncompatible;
}

// The operator that follows an operand: its code (0 for none) and the position behind it. Each level
// of the descent leaves it for the level above, so the text after an operand is looked at once.
struct OperatorPeek {
  uint32_t code = 0;
  uint32_t after = 0;
};

uint32_t ParseLogical(ScriptContext* context, ScriptToken* t, uint32_t terminator, OperatorPeek* peek);

// Copies a text operand into a new block owned by the evaluation.
uint32_t OwnTextOperand(ScriptContext* context, ScriptToken* t) {
  const char* source = ValueText(t->value);
  uint64_t length = source ? std::strlen(source) : 0;
  if (length > context->textLimit) return kMsgTooLong;
  char* copy = NewTextBlock(source ? source : "", static_cast<uint32_t>(length));
  if (copy == nullptr) return kMsgTooLong;
  SetValueText(t->value, copy);
  return 0;
}

uint32_t Negate(ScriptValue* v) {
  if (v->type == kValueInt) {
    SetValueInt(*v, static_cast<int32_t>(0u - static_cast<uint32_t>(ValueInt(*v))));
    return 0;
  }
  if (v->type == kValueFloat) {
    SetValueFloat(*v, -ValueFloat(*v));
    return 0;
  }
  FreeValue(v);
  return kMsgIncompatible;
}

struct DepthGuard {
  explicit DepthGuard(ScriptContext* c) : context(c) { ++context->expressionDepth; }
  ~DepthGuard() { --context->expressionDepth; }
  bool TooDeep() const { return context->expressionDepth > kMaxExpressionNesting; }
  ScriptContext* context;
};

uint32_t ParseUnary(ScriptContext* context, ScriptToken* t, uint32_t terminator, OperatorPeek* peek) {
  bool negate = false;
  uint32_t signs = 0;
  uint32_t before = t->position;
  uint32_t code = NextToken(context, t);
  if (code == kTokVariable + kValueInt || code == kTokIntLiteral) {
    // The most common operand, without signs: nothing to copy or negate.
    peek->code = PeekOperator(t->text, t->position, &peek->after);
    return 0;
  }
  for (;; before = t->position, code = NextToken(context, t)) {
    if (code == kTokPlus || code == kTokMinus) {
      if (++signs > kMaxExpressionNesting) return kMsgBadExpression;
      if (code == kTokMinus) negate = !negate;
      continue;
    }
    if (code == terminator || code == kTokLineEnd || code == kTokEnd) {
      t->position = before;
      return kMsgMissingExpression;
    }
    break;
  }
  uint32_t r = 0;
  switch (code) {
    case kTokOpen: {
      DepthGuard depth(context);
      if (depth.TooDeep()) return kMsgBadExpression;
      r = ParseLogical(context, t, terminator, peek);
      if (r != 0) return r;
      uint32_t p = t->position;
      while (t->text[p] == ' ' || t->text[p] == '\r') ++p;  // the blanks of the raw lexer
      if (t->text[p] == ')') {
        t->position = p + 1;
        break;
      }
      ScriptToken close = SubToken(*t);
      if (ReadRawToken(context, &close) != kTokClose) {
        FreeValue(&t->value);
        return kMsgCloseParen;
      }
      t->position = close.position;
      break;
    }
    case kTokIntLiteral:
    case kTokFloatLiteral:
    case kTokVariable + kValueInt:
    case kTokVariable + kValueFloat:
    case kTokAttribute + kValueInt: break;
    case kTokTextLiteral:
    case kTokVariable + kValueText:
    case kTokAttribute + kValueText: r = OwnTextOperand(context, t); break;
    case kTokAttribute + kValueRaw:
      base::OwnFreeMem(t->rawData);
      t->rawData = nullptr;
      t->value = ScriptValue{};
      t->value.type = kValueRaw;
      break;
    default:
      if (code >= kTokFunction + kValueInt && code <= kTokFunction + kValueTime) {
        if (t->value.type == kValueText) r = OwnTextOperand(context, t);
        break;
      }
      if (IsErrorCode(code)) return code;
      return kMsgBadExpression;
  }
  if (r != 0) return r;
  if (negate) {
    r = Negate(&t->value);
    if (r != 0) return r;
  }
  peek->code = PeekOperator(t->text, t->position, &peek->after);
  return 0;
}

uint32_t Combine(ScriptContext* context, uint32_t level, uint32_t op, ScriptValue* left, ScriptValue* right) {
  if (left->type == kValueInt && right->type == kValueInt) {
    // Two ints: the last rule of each level (the rules below see no pair of ints).
    int32_t result;
    uint32_t r = CombineInts(op, ValueInt(*left), ValueInt(*right), &result);
    if (r != 0) return r;
    SetValueInt(*left, result);
    return 0;
  }
  switch (level) {
    case 4: return MultiplyDivide(op, left, right);
    case 3: return AddSubtract(context, op, left, right);
    case 2: return Compare(context, op, left, right);
    default: return kMsgIncompatible;  // & and | combine two ints only
  }
}

// The binary operators after the operand in t (with *peek the operator behind it) whose level is at
// least minLevel, left-associatively within a level: the same order of evaluation, combination and
// errors as one recursive function per level, without passing every operand through all four. On
// success *peek is the operator after the expression (of a lower level, or none).
uint32_t ParseBinary(ScriptContext* context, ScriptToken* t, uint32_t terminator, OperatorPeek* peek,
                     uint32_t minLevel) {
  for (;;) {
    uint32_t op = peek->code;
    uint32_t level = OperatorLevel(op);
    if (level == 0 || level < minLevel) return 0;  // not consumed
    ScriptToken right = SubToken(*t);
    right.position = peek->after;
    uint32_t r = ParseUnary(context, &right, terminator, peek);
    if (r == 0 && OperatorLevel(peek->code) > level) r = ParseBinary(context, &right, terminator, peek, level + 1);
    t->position = right.position;
    if (r != 0) {
      FreeValue(&t->value);
      return r;
    }
    r = Combine(context, level, op, &t->value, &right.value);
    if (r != 0) {
      FreeValue(&t->value);
      FreeValue(&right.value);
      return r;
    }
  }
}

uint32_t ParseLogical(ScriptContext* context, ScriptToken* t, uint32_t terminator, OperatorPeek* peek) {
  uint32_t r = ParseUnary(context, t, terminator, peek);
  if (r != 0 || peek->code == 0) return r;  // no operator follows
  return ParseBinary(context, t, terminator, peek, 1);
}

// Rounds to the nearest integer, ties to even; 21203 for NaN, infinities and values outside int32.
uint32_t RoundToInt(long double x, int32_t* out) {
  base::X87ExtendedPrecisionScope precision;
  if (!std::isfinite(x)) return kMsgOverflow;
  long double floor = std::floor(x);
  long double diff = x - floor;
  long double rounded = floor;
  if (diff > 0.5L) {
    rounded = floor + 1;
  } else if (diff == 0.5L) {
    rounded = std::fmod(floor, 2.0L) == 0 ? floor : floor + 1;
  }
  if (rounded > 2147483647.0L || rounded < -2147483648.0L) return kMsgOverflow;
  *out = static_cast<int32_t>(rounded);
  return 0;
}

uint32_t TextToInt(ScriptValue* value) {
  char* text = ValueText(*value);
  uint32_t bits = 0, kind = 0;
  base::StatusCode status = base::StringToBinary(text, &bits, &kind);
  FreeValue(value);
  int32_t result = 0;
  if (status == base::kSuccess) {
    if (kind == base::kNumFloat) {
      float f;
      std::memcpy(&f, &bits, 4);
      uint32_t r = RoundToInt(f, &result);
      if (r != 0) return r;
    } else {
      result = static_cast<int32_t>(bits);
    }
  }
  SetValueInt(*value, result);
  return 0;
}

}  // namespace

char* NewTextBlock(const char* text, uint32_t length) {
  if (length >= base::kMemBlockMaxSize) return nullptr;
  char* block = static_cast<char*>(base::OwnAllocMem(length + 1));
  if (block == nullptr) return nullptr;
  if (length > 0) std::memcpy(block, text, length);
  block[length] = 0;
  return block;
}

void FreeValue(ScriptValue* value) {
  if (value->type == kValueText) base::OwnFreeMem(ValueText(*value));
  *value = ScriptValue{};
}

uint32_t ValueToString(ScriptContext* context, ScriptValue* value, char** text) {
  std::string form;
  switch (value->type) {
    case kValueText:
      if (text != nullptr) *text = ValueText(*value);
      return 0;
    case kValueInt: form = std::to_string(ValueInt(*value)); break;
    case kValueFloat: form = FloatText(ValueFloat(*value), 6); break;
    case kValueDate:
      if (!context->os->DateText(ValueTicks(*value), &form)) return kMsgBadExpression;
      break;
    case kValueTime:
      if (!context->os->TimeText(ValueTicks(*value), &form)) return kMsgBadExpression;
      break;
    default: return kMsgBadExpression;
  }
  char* block = NewTextBlock(form.data(), static_cast<uint32_t>(form.size()));
  if (block == nullptr) return kMsgTooLong;
  SetValueText(*value, block);
  if (text != nullptr) *text = block;
  return 0;
}

uint32_t ConvertValue(ScriptContext* context, ScriptValue* value, uint32_t wanted) {
  if (wanted == kValueAny || wanted == value->type) return 0;
  switch (value->type) {
    case kValueInt:
      if (wanted == kValueText) return ValueToString(context, value, nullptr);
      if (wanted == kValueFloat) {
        SetValueFloat(*value, ValueInt(*value));
        return 0;
      }
      SetValueTicks(*value, wanted, static_cast<int64_t>(static_cast<uint32_t>(ValueInt(*value))));
      return 0;
    case kValueFloat: {
      if (wanted == kValueText) return ValueToString(context, value, nullptr);
      if (wanted != kValueInt) return kMsgIncompatible;
      int32_t i = 0;
      uint32_t r = RoundToInt(ValueFloat(*value), &i);
      if (r != 0) return r;
      SetValueInt(*value, i);
      return 0;
    }
    case kValueText:
      if (wanted == kValueInt) return TextToInt(value);
      FreeValue(value);
      return kMsgIncompatible;
    case kValueDate:
    case kValueTime: {
      int64_t ticks = ValueTicks(*value);
      if (wanted == kValueDate || wanted == kValueTime) {
        value->type = wanted;
        return 0;
      }
      if (wanted == kValueInt) {
        if ((static_cast<uint64_t>(ticks) >> 32) != 0) return kMsgOverflow;
        SetValueInt(*value, static_cast<int32_t>(static_cast<uint32_t>(ticks)));
        return 0;
      }
      if (wanted == kValueFloat) {
        base::X87ExtendedPrecisionScope precision;
        SetValueFloat(*value, static_cast<long double>(ticks));
        return 0;
      }
      return ValueToString(context, value, nullptr);
    }
    default: return kMsgBadExpression;
  }
}

uint32_t EvaluateExpression(ScriptContext* context, ScriptToken* token, uint32_t terminator, uint32_t wanted) {
  DepthGuard depth(context);
  if (depth.TooDeep()) return kMsgBadExpression;
  token->value = ScriptValue{};
  OperatorPeek peek;
  uint32_t r = ParseLogical(context, token, terminator, &peek);
  if (r != 0) return r;
  if (wanted == kValueAny || wanted == token->value.type) return 0;  // nothing to convert
  r = ConvertValue(context, &token->value, wanted);
  if (r != 0) FreeValue(&token->value);
  return r;
}

}  // namespace script
