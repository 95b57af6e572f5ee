// Raw lexer and token resolution: identifiers, literals, operators and punctuation by a 256-entry
// character-class table; then commands, built-in functions (called at once), keywords, variable
// elements with their indices, and element references with their methods and attributes.
#include <array>
#include <bit>
#include <cstring>

#include "base/ansi_text.h"
#include "base/fpu.h"
#include "base/memblock.h"
#include "script/calls.h"
#include "script/internal.h"

namespace script {

namespace {

// The character classes of the raw lexer, one per byte. A punctuation character that makes a token of
// its own has that token's code as its class (the raw lexer returns the class as the code); the
// operators' classes name them, Punctuation works out their codes.
enum CharClass : uint8_t {
  // Class 0 is also what MakeCharClassTable leaves for a byte that no row covers. It is no end of
  // text: such a byte comes out of Punctuation as a one-byte token with code 0.
  kClassControl = 0,
  kClassIdent = 1,
  kClassBlank = 2,
  kClassQuote = 3,
  kClassComma = kTokComma,  // 4
  kClassDigit = 5,
  kClassLineFeed = 6,
  kClassOpen = kTokOpen,    // 7
  kClassClose = kTokClose,  // 8
  kClassMinus = 9,
  kClassDot = kTokDot,  // 0x0A
  kClassSlash = 0x0B,
  kClassColon = kTokColon,          // 0x0C
  kClassSemicolon = kTokSemicolon,  // 0x0D
  kClassLess = 0x0E,
  kClassEquals = 0x0F,
  kClassGreater = 0x10,
  kClassStar = 0x11,
  kClassPlus = 0x12,
  kClassBracketOpen = kTokBracketOpen,    // 0x14
  kClassBracketClose = kTokBracketClose,  // 0x15
  kClassBang = 0x16,
  kClassAmpersand = 0x17,
  kClassBar = 0x18,
  kClassByteFF = kTokByteFF,  // 0x6D
  // A class value, not a byte: the byte 0xFF has the class kClassByteFF, and kClassEnd belongs to
  // the byte 0x00 alone.
  kClassEnd = 0xFF,           // the terminating zero
};
// Counts the integer digits, leading zeros included: 259 digits pass and 260 give kMsgTooLong.
constexpr uint32_t kMaxNumberDigits = 259;  // the 260-byte digit buffer

// The classes by byte range; a later row wins over an earlier one.
struct ClassRange {
  // Both bounds are inclusive.
  uint8_t first;
  uint8_t last;
  CharClass cls;
};
// The order of the first rows matters: line feed and CR are cut out of the 0x01 to 0x1F row above
// them. Tab is not cut out, so it stays a control character and does not separate tokens the way a
// blank does.
constexpr ClassRange kClassRanges[] = {
    {0x01, 0x1F, kClassControl},   // control characters
    {0x00, 0x00, kClassEnd},       // the end of the text
    {'\n', '\n', kClassLineFeed},  // a line ends
    {'\r', '\r', kClassBlank},     // CR of CR LF counts as a blank
    {' ', ' ', kClassBlank},       {'"', '"', kClassQuote},        {',', ',', kClassComma},
    {'0', '9', kClassDigit},       {'A', 'Z', kClassIdent},        {'a', 'z', kClassIdent},
    {'#', '%', kClassIdent},  // # $ %
    {'\'', '\'', kClassIdent},     {'?', '@', kClassIdent},        {'\\', '\\', kClassIdent},
    {'^', '`', kClassIdent},                                 // ^ _ `
    {'{', '{', kClassIdent},       {'}', '~', kClassIdent},  // } ~
    {0x7F, 0xFE, kClassIdent},                               // DEL and the upper half of the code page
    {'(', '(', kClassOpen},        {')', ')', kClassClose},        {'-', '-', kClassMinus},
    {'.', '.', kClassDot},         {'/', '/', kClassSlash},        {':', ':', kClassColon},
    {';', ';', kClassSemicolon},   {'<', '<', kClassLess},         {'=', '=', kClassEquals},
    {'>', '>', kClassGreater},     {'*', '*', kClassStar},         {'+', '+', kClassPlus},
    {'[', '[', kClassBracketOpen}, {']', ']', kClassBracketClose}, {'!', '!', kClassBang},
    {'&', '&', kClassAmpersand},   {'|', '|', kClassBar},          {0xFF, 0xFF, kClassByteFF},
};

constexpr std::array<uint8_t, 256> MakeCharClassTable() {
  std::array<uint8_t, 256> t{};
  for (const ClassRange& r : kClassRanges) {
    // The counter is an int because the last row ends at 0xFF; a uint8_t would wrap to 0 there and
    // the loop would not end.
    for (int c = r.first; c <= r.last; ++c) t[c] = r.cls;
  }
  return t;
}
constexpr std::array<uint8_t, 256> kCharClassTable = MakeCharClassTable();
static_assert(
    [] {
      for (int c = 0; c < 256; ++c) {
        if ((kCharClassTable[c] == kClassBlank) != (c == ' ' || c == '\r')) return false;
      }
      return true;
    }(),
    "PeekOperator (internal.h) passes over exactly these blanks");

// The cast keeps bytes from 0x80 up from becoming negative indices where char is signed.
uint8_t ClassAt(const char* text, uint32_t p) { return kCharClassTable[static_cast<uint8_t>(text[p])]; }

// A number must not run straight into a name, a quote or a control character: 12abc fails, while
// 12+ and 12) simply end the number. The dot is left to the callers, since it means a float in one
// place and an error in the other.
bool BadAfterNumber(uint8_t cls) { return cls == kClassControl || cls == kClassIdent || cls == kClassQuote; }

// Characters that continue an identifier (classes 1 and 5).
constexpr std::array<bool, 256> MakeNameCharTable() {
  // A digit may continue a name but not begin one: ReadRawTokenAt chooses by the first character's
  // class, so a1 is one identifier and 1a goes to ReadNumber.
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = kCharClassTable[c] == kClassIdent || kCharClassTable[c] == kClassDigit;
  return t;
}
constexpr std::array<bool, 256> kNameChar = MakeNameCharTable();

// The spelling of the identifier just read: its length and hash (for the lookup cache).
struct NameKey {
  // Both fields stay 0 unless ReadIdentifier succeeds, so use them only together with
  // kTokIdentifier.
  uint32_t length = 0;
  uint32_t hash = 0;
};

constexpr uint32_t kHashStart = 2166136261u, kHashFactor = 16777619u;  // FNV-1a

// Copies the name into the context's shared text buffer and hashes it in the same pass. The next
// name or string literal read overwrites that buffer, so a caller that needs the name for longer
// must copy it first.
uint32_t ReadIdentifier(ScriptContext* context, ScriptToken* token, uint32_t p, NameKey* key) {
  const auto* s = reinterpret_cast<const uint8_t*>(token->text);
  char* buffer = context->textBuffer;
  uint32_t n = 0, hash = kHashStart;
  bool tooLong = false;
  // The terminating zero is no name character, so the loop cannot run past the end of the text.
  for (uint8_t c = s[p]; kNameChar[c]; c = s[++p]) {
    // One byte is kept for the terminating zero. An overlong name is still passed over to its end,
    // so the position lies behind the whole name when kMsgTooLong is returned.
    if (n + 1 >= kScriptTextBufferSize) {
      tooLong = true;
    } else {
      buffer[n++] = static_cast<char>(c);
      hash = (hash ^ c) * kHashFactor;
    }
  }
  buffer[n] = 0;
  token->position = p;
  if (tooLong) return kMsgTooLong;
  key->length = n;
  key->hash = hash;
  SetValueText(token->value, buffer);
  return kTokIdentifier;
}

// Copies the literal into the shared text buffer without its outer quotes and turns each doubled
// quote into one: "a""b" gives a"b. The literal must close on its own line.
[[gnu::noinline]] uint32_t ReadString(ScriptContext* context, ScriptToken* token, uint32_t p) {
  const char* s = token->text;
  char* buffer = context->textBuffer;
  uint32_t n = 0;
  ++p;  // the opening quote
  for (;;) {
    char c = s[p];
    uint8_t cls = ClassAt(s, p);
    if (c == '"') {
      // Looking one byte ahead stays inside the text, because s[p] is a quote and so at worst the
      // terminating zero follows.
      if (s[p + 1] == '"') {
        if (n + 1 >= kScriptTextBufferSize) break;
        buffer[n++] = '"';
        p += 2;
        continue;
      }
      buffer[n] = 0;
      token->position = p + 1;
      SetValueText(token->value, buffer);
      return kTokTextLiteral;
    }
    // A tab is a control character too, so it ends the literal with this error just as a line end
    // does.
    if (cls == kClassControl || cls == kClassLineFeed || cls == kClassEnd) {
      buffer[n] = 0;
      // The CR before the line feed has the blank class and was already passed over as text;
      // stepping back puts the position before the whole CR LF pair.
      if (cls == kClassLineFeed && p > 0 && s[p - 1] == '\r') --p;  // before the line end
      token->position = p;
      return kMsgOpenString;
    }
    // Leaves p on the character that did not fit, which is where the skipping loop below takes
    // over. The same holds for a doubled quote, whose two characters are both still unread.
    if (n + 1 >= kScriptTextBufferSize) break;
    buffer[n++] = c;
    ++p;
  }
  // Too long: pass over the rest of the literal (to its closing quote or its line end).
  buffer[n] = 0;
  for (;;) {
    uint8_t cls = ClassAt(s, p);
    if (cls == kClassControl || cls == kClassLineFeed || cls == kClassEnd) break;
    if (s[p] == '"') {
      // A doubled quote belongs to the literal here as well; taking it for the end would leave the
      // rest of the string to be read as script.
      if (s[p + 1] != '"') {
        ++p;
        break;
      }
      ++p;
    }
    ++p;
  }
  token->position = p;
  return kMsgTooLong;
}

// The float literal whose integer digits run from first to the dot at p.
[[gnu::noinline]] uint32_t ReadFloat(ScriptToken* token, uint32_t first, uint32_t p) {
  const char* s = token->text;
  // Lives until the function returns, so the sums, products and divisions below all run under it.
  base::X87ExtendedPrecisionScope precision;
  long double sum = 0, weight = 1;
  // Runs from the units digit to the left: for 123 it adds 3*1, 2*10 and 1*100.
  for (uint32_t i = p; i-- > first;) {
    sum += (s[i] - '0') * weight;
    weight *= 10;
  }
  ++p;  // the dot
  // The fraction's digits are summed exactly in integer chunks of up to 18 digits, each scaled by one
  // division per 18 places, and the chunks are added smallest first: within an ulp or two of the
  // correctly rounded value (adding digit x 10^-k one digit at a time drifts by several ulps).
  uint32_t fractionFirst = p;
  while (ClassAt(s, p) == kClassDigit) ++p;
  // With no digit after the dot the loop below does not run and the fraction stays 0, so "1." is a
  // valid float.
  long double fraction = 0;
  // Works from the last digits towards the dot. The odd-sized chunk comes first: 20 digits split
  // into the last 2 and then the first 18, giving (c2 / 10^2 + c18) / 10^18.
  for (uint32_t chunkEnd = p; chunkEnd > fractionFirst;) {
    uint32_t chunkStart =
        chunkEnd - fractionFirst > 18 ? chunkEnd - ((chunkEnd - fractionFirst - 1) % 18 + 1) : fractionFirst;
    // 18 digits stay below 10^18 and so fit in 64 bits with no rounding.
    uint64_t chunk = 0;
    long double scale = 1;
    for (uint32_t i = chunkStart; i < chunkEnd; ++i) {
      chunk = chunk * 10 + static_cast<uint64_t>(s[i] - '0');
      scale *= 10;
    }
    // The chunks already summed lie to the right of this one, so they are below 1 in its units and
    // are scaled down along with it. For .25 the only chunk is 25 and the scale 100, which gives
    // 0.25.
    fraction = (fraction + static_cast<long double>(chunk)) / scale;
    chunkEnd = chunkStart;
  }
  sum += fraction;
  // A second dot, as in 1.2.3, is an error here rather than the start of a member access. The
  // position goes one past the offending character.
  if (BadAfterNumber(ClassAt(s, p)) || s[p] == '.') {
    token->position = p + 1;
    return kMsgBadFloat;
  }
  token->position = p;
  SetValueFloat(token->value, sum);
  return kTokFloatLiteral;
}

// Reads the digits only; a minus sign before them is a token of its own. Only a dot directly after
// the digits makes the number a float.
[[gnu::always_inline]] inline uint32_t ReadNumber(ScriptToken* token, uint32_t p) {
  const char* s = token->text;
  uint32_t first = p;
  uint32_t value = 0;  // wraps modulo 2^32
  for (uint8_t c = static_cast<uint8_t>(s[p]); c >= '0' && c <= '9'; c = static_cast<uint8_t>(s[++p])) {
    // Overlong values are not reported: 4294967295 becomes -1 and 4294967296 becomes 0.
    value = value * 10u + (c - '0');
  }
  uint32_t digits = p - first;
  if (digits > kMaxNumberDigits) {
    token->position = p;
    return kMsgTooLong;
  }
  if (BadAfterNumber(ClassAt(s, p))) {
    token->position = p + 1;
    return kMsgBadNumber;
  }
  if (s[p] != '.') {
    token->position = p;
    SetValueInt(token->value, static_cast<int32_t>(value));
    return kTokIntLiteral;
  }
  // The integer value is dropped; ReadFloat sums the digits from first again in long double, so a
  // float's integer part does not wrap.
  return ReadFloat(token, first, p);
}

// The operator or punctuation character c (not a blank, letter, digit, quote, line end or the end)
// followed by next: its code and length (1 or 2). Codes as ReadRawToken gives them.
[[gnu::always_inline]] inline uint32_t Punctuation(uint8_t c, uint8_t cls, char next, uint32_t* length) {
  *length = 1;
  // The longest operator wins: >= is one token, not > and =. Pairs that are not listed stay two
  // tokens, so && gives kTokAnd twice.
  switch (c) {
    case '=':
      if (next == '=') {
        *length = 2;
        return kTokEq;
      }
      return kTokAssign;
    case '!':
      if (next == '=') {
        *length = 2;
        return kTokNe;
      }
      return kTokNot;
    case '>':
      if (next == '>') {
        *length = 2;
        return kTokShr;
      }
      if (next == '=') {
        *length = 2;
        return kTokGe;
      }
      return kTokGt;
    case '<':
      if (next == '<') {
        *length = 2;
        return kTokShl;
      }
      if (next == '=') {
        *length = 2;
        return kTokLe;
      }
      return kTokLt;
    case '&': return kTokAnd;
    case '|': return kTokOr;
    case '+': return kTokPlus;
    case '-': return kTokMinus;
    case '*': return kTokMul;
    case '/': return kTokDiv;
    // Commas, parentheses, dots, colons, semicolons, brackets and the byte 0xFF end up here, where
    // the class is the token code.
    default: return cls;
  }
}

// The raw lexer from p, where the blanks have been passed over. *key is filled for an identifier.
inline uint32_t ReadRawTokenAt(ScriptContext* context, ScriptToken* token, uint32_t p, NameKey* key) {
  const char* s = token->text;
  uint8_t cls = ClassAt(s, p);
  switch (cls) {
    case kClassIdent: return ReadIdentifier(context, token, p, key);
    case kClassDigit: return ReadNumber(token, p);
    case kClassQuote: return ReadString(context, token, p);
    // The position stays on the terminating zero, so reading again gives kTokEnd again.
    case kClassEnd: token->position = p; return kTokEnd;
    case kClassLineFeed: token->position = p + 1; return kTokLineEnd;
    default: {
      uint32_t length;
      uint32_t code = Punctuation(static_cast<uint8_t>(s[p]), cls, s[p + 1], &length);  // s[p] is no zero
      token->position = p + length;
      return code;
    }
  }
}

// Stops at the terminating zero, whose class is kClassEnd. It also stops at line feeds, which are
// tokens.
inline uint32_t SkipBlanks(const char* s, uint32_t p) {
  while (ClassAt(s, p) == kClassBlank) ++p;
  return p;
}

// --- Resolution helpers ---

const void* PayloadAddress(void* payload) {
  // The payload bytes hold a pointer; memcpy fetches it whatever the payload's alignment in its
  // dictionary.
  const void* address;
  std::memcpy(&address, payload, sizeof address);
  return address;
}

// The list is a run of zero-terminated names closed by an empty one; the result is the name's
// place in it, which callers use as an index into a parallel array. A null list counts as empty
// and gives -1.
int32_t FindName(const char* list, const char* name) {
  if (list == nullptr) return -1;
  int32_t index = 0;
  for (const char* p = list; *p != 0; p += std::strlen(p) + 1, ++index) {
    if (base::EqualNamesI(p, name)) return index;
  }
  return -1;
}

int32_t ToPixels(int32_t stored, int32_t extent) {
  // The stored value is a 16.16 fraction of the extent, and 0x8000 rounds to the nearest pixel.
  // For example 0x4000 of 1023 is 255.75 and gives 256. The product is taken in 64 bits because it
  // can exceed 32.
  int64_t v = (static_cast<int64_t>(stored) * extent + 0x8000) >> 16;
  return static_cast<int32_t>(v);
}

uint32_t SetAttributeText(ScriptContext* context, ScriptToken* token, std::string text) {
  // The text moves into the context before its address is taken, so the value does not point into
  // a string that dies with the caller. The next text attribute replaces it.
  context->attributeText = std::move(text);
  SetValueText(token->value, context->attributeText.data());
  return kTokAttribute + kValueText;
}

uint32_t SetAttributeNumber(ScriptToken* token, int32_t value) {
  SetValueInt(token->value, value);
  // As for variables and functions, the value's type is added to the base code, so the caller can
  // tell the type from the token alone.
  return kTokAttribute + kValueInt;
}

int32_t ExtentFor(ScriptContext* context, uint32_t form) {
  ScriptPresentationInfo info = context->host->PresentationInfo();
  // Every form but kFormX gets the height, so callers must pass only kFormX or kFormY.
  return form == kFormX ? info.pageWidth : info.pageHeight;
}

uint32_t ReadComputedAttribute(ScriptContext* context, ScriptToken* token, uint32_t form) {
  ScriptHost* host = context->host;
  if (form == kFormText) {
    const char* text = nullptr;
    int32_t r = host->GetAttribute(token->element, token->attribute, &text);
    // A nonzero answer from the host is passed up as the token code itself; IsErrorCode also takes
    // negative ones for errors, since they become large unsigned numbers.
    if (r != 0) return static_cast<uint32_t>(r);
    return SetAttributeText(context, token, text ? text : "");
  }
  // The form is checked before the host is asked, so a raw or unknown form never reaches
  // GetAttribute with an int as its target.
  if (form != kFormNumber && form != kFormX && form != kFormY) return kMsgBadAttribute;
  int32_t value = 0;
  int32_t r = host->GetAttribute(token->element, token->attribute, &value);
  if (r != 0) return static_cast<uint32_t>(r);
  if (form != kFormNumber) value = ToPixels(value, ExtentFor(context, form));
  return SetAttributeNumber(token, value);
}

uint32_t ReadPlainAttribute(ScriptContext* context, ScriptToken* token, uint32_t form) {
  ScriptHost* host = context->host;
  uint32_t id = token->attribute.propertyId;
  // Starts at 0, which is the attribute's value if the host stores nothing.
  int32_t number = 0;
  switch (form) {
    case kFormNumber: host->ReadNumber(token->element, id, &number); return SetAttributeNumber(token, number);
    case kFormX:
    case kFormY:
      host->ReadNumber(token->element, id, &number);
      return SetAttributeNumber(token, ToPixels(number, ExtentFor(context, form)));
    case kFormText: {
      std::string text;
      host->ReadText(token->element, id, &text);
      return SetAttributeText(context, token, std::move(text));
    }
    case kFormRaw: {
      std::vector<uint8_t> bytes;
      // The bytes travel in token->rawData, which the token owns, and not in its value. When the
      // host has none, the pointer stays null as ResolveMember left it, and the token is still of
      // the raw type.
      if (host->ReadRaw(token->element, id, &bytes)) {
        token->rawData = base::OwnAllocMem(static_cast<uint32_t>(bytes.size()));
        if (token->rawData != nullptr && !bytes.empty()) std::memcpy(token->rawData, bytes.data(), bytes.size());
      }
      token->value = ScriptValue{};
      token->value.type = kValueRaw;
      return kTokAttribute + kValueRaw;
    }
    default: return kMsgBadAttribute;
  }
}

uint32_t ReadSubRecordAttribute(ScriptContext* context, ScriptToken* token) {
  const ElementAttribute& entry = token->attribute;
  ScriptToken peek = *token;
  // The copy must not hold the same owned block as the original token, or the two could both free
  // it.
  peek.rawData = nullptr;
  // Reads on the copy, so token->position moves only once a dot is really there.
  if (ReadRawToken(context, &peek) != kTokDot) {
    // The whole property as raw data; the position stays before the token just looked at.
    return ReadPlainAttribute(context, token, kFormRaw);
  }
  if (ReadRawToken(context, &peek) != kTokIdentifier) {
    token->position = peek.position;
    return kMsgBadAttribute;
  }
  token->position = peek.position;
  // Copied because the text buffer is shared and the host is called before the name is looked up.
  std::string name = context->textBuffer;
  std::string languages;
  const char* names = nullptr;
  if (entry.subNames == nullptr) {
    // The names point into the local string, which therefore has to outlive FindName. If the host
    // has no language names, the list stays null and every name is unknown.
    if (context->host->LanguageNames(&languages)) names = languages.c_str();
  } else {
    names = entry.subNames;
  }
  int32_t index = FindName(names, name.c_str());
  if (index < 0) return kMsgBadAttribute;
  // Without a form table the field is text and its place in the list is its property number.
  uint32_t form = kFormText, descProperty = static_cast<uint32_t>(index);
  if (entry.subForms != nullptr) {
    // The table holds pairs of form and property: the name at index 2 uses entries 4 and 5.
    form = entry.subForms[2 * index];
    descProperty = entry.subForms[2 * index + 1];
  }
  // Noted before the read, so the token says which field was meant and in which form.
  token->subForm = form;
  token->subProperty = descProperty;
  ScriptHost* host = context->host;
  uint32_t descType = entry.descType;
  int32_t number = 0;
  switch (form) {
    case kFormNumber:
      host->ReadDescNumber(token->element, entry.propertyId, descType, descProperty, &number);
      return SetAttributeNumber(token, number);
    case kFormX:
    case kFormY:
      host->ReadDescNumber(token->element, entry.propertyId, descType, descProperty, &number);
      return SetAttributeNumber(token, ToPixels(number, ExtentFor(context, form)));
    case kFormText: {
      std::string text;
      host->ReadDescText(token->element, entry.propertyId, descType, descProperty, &text);
      return SetAttributeText(context, token, std::move(text));
    }
    default: return kMsgBadAttribute;
  }
}

const ElementMethod* FindMethod(ScriptHost* host, ElementRef element, const char* name) {
  // The element's own table is searched first and that of reference 0 second, so an element's own
  // method hides a general one of the same name.
  for (ElementRef owner : {element, ElementRef{0}}) {
    ElementMethodTable table = host->Methods(owner);
    int32_t index = FindName(table.names, name);
    if (index >= 0 && table.entries != nullptr) return &table.entries[index];
  }
  return nullptr;
}

const ElementAttribute* FindAttribute(ScriptHost* host, ElementRef element, const char* name) {
  // Same order as in FindMethod: the element's own attributes hide those of reference 0.
  for (ElementRef owner : {element, ElementRef{0}}) {
    ElementAttributeTable table = host->Attributes(owner);
    int32_t index = FindName(table.names, name);
    if (index >= 0 && table.entries != nullptr) return &table.entries[index];
  }
  return nullptr;
}

// Steps 10-12 of the resolution: the member after an element reference.
uint32_t ResolveMember(ScriptContext* context, ScriptToken* token, ElementRef element) {
  ScriptHost* host = context->host;
  // Set before the dot is checked, so the token names its element even when the member turns out
  // wrong.
  token->element = element;
  token->elementTag = host->ElementTag(element);
  if (ReadRawToken(context, token) != kTokDot) return kMsgDotExpected;
  if (ReadRawToken(context, token) != kTokIdentifier) return kMsgMemberExpected;
  // Copied out of the shared text buffer, since both searches below go through host calls.
  std::string name = context->textBuffer;
  // Methods come first, so a method hides an attribute of the same name. The position stays right
  // after the name; arguments are left to the caller.
  if (const ElementMethod* method = FindMethod(host, element, name.c_str())) {
    token->method = method;
    token->value = ScriptValue{};
    return kTokMethod;
  }
  const ElementAttribute* attribute = FindAttribute(host, element, name.c_str());
  if (attribute == nullptr) return kMsgUnknownMember;
  token->attribute = *attribute;
  // An owner tag of 0 fits every element; any other must equal the element's tag.
  if (attribute->ownerTag != 0 && attribute->ownerTag != token->elementTag) return kMsgUnknownAttribute;
  context->textBuffer[0] = 0;
  // Frees the bytes of an earlier raw attribute. The pointer must be null from here on, because
  // the readers below set it only when there are new bytes.
  base::OwnFreeMem(token->rawData);
  token->rawData = nullptr;
  // The low byte of kind says how the attribute is read, the next byte in which form: 0x0201 means
  // kind 1 and form 2.
  uint32_t form = (attribute->kind >> 8) & 0xFF;
  switch (attribute->kind & 0xFF) {
    case kAttributeComputed: return ReadComputedAttribute(context, token, form);
    case kAttributeStored: return ReadPlainAttribute(context, token, form);
    case kAttributeSubRecord: return ReadSubRecordAttribute(context, token);
    default: return kMsgBadAttribute;
  }
}

// The indices of an array element (a "[" follows the name): its element number.
[[gnu::noinline]] uint32_t ResolveIndices(ScriptContext* context, ScriptToken* token, uint32_t* elementOut) {
  ScriptVariable variable = token->variable;
  int32_t indices[8];
  uint32_t count = 0;
  // Moves token->position past the last bracket, or to where the error was found.
  uint32_t r = ParseArrayIndices(context, token, indices, &count);
  if (r != 0) return r;
  if (count != variable.dimensionCount) return kMsgIndexCount;
  uint64_t element = 0;
  // The count is checked first, so ElementNumber gets exactly as many indices as the variable has
  // dimensions.
  if (!ElementNumber(variable, indices, &element)) return kMsgIndexRange;
  *elementOut = static_cast<uint32_t>(element);
  return 0;
}

// Step 5 with token->variable holding the variable (known to the declarations even when the
// indices fail).
uint32_t ResolveVariable(ScriptContext* context, ScriptToken* token) {
  uint32_t element = 0;
  // Looks ahead without moving the position. A plain variable followed by a bracket also goes this
  // way and fails with kMsgIndexCount, as its dimension count is 0.
  if (token->text[SkipBlanks(token->text, token->position)] == '[') {
    uint32_t r = ResolveIndices(context, token, &element);
    if (r != 0) return r;
  } else if (token->variable.dimensionCount != 0) {
    return kMsgIndexCount;  // no index where the variable has dimensions
  }
  const ScriptVariable& variable = token->variable;
  token->variableElement = element;
  // The slot lies at the variable's offset plus element times size: offset 100, element 3 and size
  // 4 give byte 112. The product is taken in 64 bits so that a large array does not wrap.
  uint8_t* slot = static_cast<uint8_t*>(context->valueStore) + variable.valueOffset +
                  static_cast<uint64_t>(element) * variable.elementSize;
  switch (variable.type) {
    case kValueInt: {
      int32_t v;
      std::memcpy(&v, slot, 4);
      SetValueInt(token->value, v);
      break;
    }
    case kValueFloat: {
      // Only 10 bytes are stored per float, so the rest of the long double keeps what this
      // initialization gave it.
      long double f = 0;
      std::memcpy(&f, slot, 10);
      SetValueFloat(token->value, f);
      break;
    }
    default: {
      char* text;
      std::memcpy(&text, slot, sizeof text);
      // A text slot that has not been filled gets its empty block on first use. The block is
      // stored back, so the slot owns it and the next read finds the same one.
      if (text == nullptr) {
        text = NewTextBlock("", 0);
        if (text == nullptr) return kMsgArrayTooBig;
        std::memcpy(slot, &text, sizeof text);
      }
      SetValueText(token->value, text);
      break;
    }
  }
  return kTokVariable + variable.type;
}

// Whether the first length (at most 31) bytes of two names are equal, eight at a time. Both may be
// read up to 32 bytes: a cache slot's name and the script text buffer are that long.
bool SameShortName(const char* a, const char* b, uint32_t length) {
  // The caller must have compared the lengths already; only the bytes are looked at here. Length 0
  // is equal without a read.
  for (uint32_t i = 0; i < length; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    uint32_t left = length - i;
    if (left < 8) {
      // Keeps just the bytes that belong to the name: with 3 left the mask is 0xFFFFFF. What
      // follows the name in the text buffer is left over from earlier tokens and must not count.
      uint64_t mask = (uint64_t{1} << (8 * left)) - 1;
      if constexpr (std::endian::native == std::endian::big) mask = ~(~uint64_t{0} >> (8 * left));
      x &= mask;
      y &= mask;
    }
    if (x != y) return false;
  }
  return true;
}

// The four dictionary lookups of a name that the cache does not answer; the answer goes into the
// slot (null: a name too long to be cached).
[[gnu::noinline]] uint8_t* LookupAndRemember(ScriptContext* context, const char* name, uint32_t length,
                                             NameLookupCache::Slot* slot, NameLookupCache::NameKind* kind) {
  // The order sets the precedence: a command hides a function, a function a keyword, and a keyword
  // a variable. It also has to match NameKind, whose value is the index here plus one.
  base::NameDictionary* dictionaries[4] = {CommandDictionary(), FunctionDictionary(), KeywordDictionary(),
                                           &context->variables};
  // Only the script's own variables are told apart by case.
  static constexpr bool kCaseSensitive[4] = {false, false, false, true};
  *kind = NameLookupCache::kNone;
  uint8_t* found = nullptr;
  for (uint32_t i = 0; i < 4; ++i) {
    void* payload = nullptr;
    if (base::LookupDictionary(dictionaries[i], name, nullptr, &payload, kCaseSensitive[i]) == base::kSuccess) {
      *kind = static_cast<NameLookupCache::NameKind>(i + 1);
      found = static_cast<uint8_t*>(payload);
      break;
    }
  }
  // A name found nowhere is remembered as well, as kNone, so repeated element names skip the four
  // lookups.
  if (slot != nullptr) {
    slot->epoch = context->nameCache.epoch;
    slot->kind = *kind;
    slot->length = static_cast<uint8_t>(length);
    std::memset(slot->name, 0, sizeof slot->name);
    std::memcpy(slot->name, name, length);
    // Kept as an offset from the start of the dictionary's block, not as an address; a hit adds it
    // to the block address held in the cache.
    slot->payload =
        found == nullptr ? 0 : static_cast<uint32_t>(found - static_cast<uint8_t*>(*dictionaries[*kind - 1]));
  }
  return found;
}

// Steps 2-5 of the resolution without their actions: which dictionary holds the name first and the
// address of its payload there (null for none). The answer is remembered by spelling in the context's
// cache (see NameLookupCache for when it is thrown away).
uint8_t* LookupIdentifier(ScriptContext* context, const char* name, NameKey key, NameLookupCache::NameKind* kind) {
  NameLookupCache& cache = context->nameCache;
  // Has to come first: the epoch compared below and the block addresses used on a hit are read
  // from the cache after this call.
  CurrentNameEpoch(context);
  uint32_t length = key.length;
  NameLookupCache::Slot* slot = nullptr;
  if (length <= NameLookupCache::kMaxName) {
    // Folds the upper half of the hash into the lower; the mask needs kSlots to be a power of two.
    // Names that share a slot simply replace each other.
    slot = &cache.slots[(key.hash ^ (key.hash >> 16)) & (NameLookupCache::kSlots - 1)];
    // The spelling is compared with its case, because variables depend on it. A command written in
    // two ways therefore takes two entries.
    if (slot->epoch == cache.epoch && slot->length == length && SameShortName(slot->name, name, length)) {
      *kind = static_cast<NameLookupCache::NameKind>(slot->kind);
      if (*kind == NameLookupCache::kNone) return nullptr;
      return static_cast<uint8_t*>(cache.blocks[*kind - 1]) + slot->payload;
    }
  }
  return LookupAndRemember(context, name, length, slot, kind);
}

// Steps 6-12 of the resolution: a name that no dictionary holds (in the text buffer).
[[gnu::noinline]] uint32_t ResolveElementName(ScriptContext* context, ScriptToken* token) {
  // Points into the shared text buffer, so it is good only until the next token is read.
  const char* name = context->textBuffer;
  ScriptHost* host = context->host;
  ElementRef element = 0;
  if (base::EqualNamesI(name, "element")) {
    uint32_t r = ResolveElementCall(context, token, &element);
    if (r != 0) return r;
  } else if (base::EqualNamesI(name, "this")) {
    element = token->elementSequence;
    // The script may outlive the element it belongs to, so a nonzero reference is not enough.
    if (element == 0 || !host->ElementAlive(element)) return kMsgObjectGone;
  } else if (base::EqualNamesI(name, "main")) {
    element = host->MainElement();
    if (element == 0) return kMsgObjectGone;
  } else {
    std::string copy = name;
    element = host->FindElementByName(copy.c_str(), 0);
    if (element == 0) {
      // Puts the name back whatever the host call did to the buffer: the caller gets a bare
      // kTokIdentifier and finds the name there. It fits, as it came from this buffer.
      std::memcpy(context->textBuffer, copy.c_str(), copy.size() + 1);
      return kTokIdentifier;
    }
  }
  return ResolveMember(context, token, element);
}

}  // namespace

// Tokens and messages share one number space: 0x8FF is still a token, 0x900 to 0xAFF and
// everything from 20000 are messages. A negative result cast to unsigned falls into the last
// range.
bool IsErrorCode(uint32_t code) { return (code >= 0x900 && code <= 0xAFF) || code >= 20000; }

// Moves token->position past the token but looks nothing up, so it has no side effects beyond the
// token and the text buffer. To look ahead, call it on a copy.
uint32_t ReadRawToken(ScriptContext* context, ScriptToken* token) {
  NameKey key;
  return ReadRawTokenAt(context, token, SkipBlanks(token->text, token->position), &key);
}

// Does the lookup half of NextToken without acting on it: no function is called and no variable
// read. The payload points into the dictionary's own block, so use it at once.
uint32_t ReadUnresolvedToken(ScriptContext* context, ScriptToken* token, NameLookupCache::NameKind* kind,
                             uint8_t** payload) {
  NameKey key;
  uint32_t code = ReadRawTokenAt(context, token, SkipBlanks(token->text, token->position), &key);
  if (code == kTokIdentifier) {
    *payload = LookupIdentifier(context, context->textBuffer, key, kind);
  } else {
    *kind = NameLookupCache::kNone;
    *payload = nullptr;
  }
  return code;
}

uint32_t NextToken(ScriptContext* context, ScriptToken* token) {
  NameLookupCache::NameKind kind;
  uint8_t* payload;
  uint32_t code = ReadUnresolvedToken(context, token, &kind, &payload);
  // Errors from the raw lexer leave here too; only names need resolving.
  if (code != kTokIdentifier) return code;
  switch (kind) {
    case NameLookupCache::kCommand: token->entry = PayloadAddress(payload); return kTokCommand;
    case NameLookupCache::kFunction: {
      auto* entry = static_cast<const BuiltinFunctionEntry*>(PayloadAddress(payload));
      token->entry = entry;
      // The call happens during the read, so reading this token can run other code and must not be
      // repeated just to look ahead.
      return CallBuiltinFunction(context, token, entry);
    }
    case NameLookupCache::kKeyword: {
      uint32_t index;
      // A keyword's payload is a 32-bit index that picks both the handler and the token code.
      std::memcpy(&index, payload, 4);
      token->statementHandler = StatementHandlerAt(index);
      return StatementTokenAt(index);
    }
    case NameLookupCache::kVariable:
      // The token gets its own copy of the description, so it does not depend on the dictionary
      // block while the index expressions are evaluated.
      std::memcpy(&token->variable, payload, sizeof token->variable);
      return ResolveVariable(context, token);
    default: break;
  }
  // Reached only when no dictionary has the name, so a variable called "this" or named like an
  // element hides the element.
  return ResolveElementName(context, token);
}

uint32_t ResolveElementCall(ScriptContext* context, ScriptToken* token, ElementRef* element) {
  *element = 0;
  if (ReadRawToken(context, token) != kTokOpen) return kMsgOpenParen;
  ScriptToken name = SubToken(*token);
  uint32_t r = EvaluateExpression(context, &name, kTokClose, kValueText);
  // Taken over before the result is checked, so an error inside the argument is reported at its
  // own place.
  token->position = name.position;
  if (r != 0) return r;
  char* text = ValueText(name.value);
  *element = context->host->FindElementByName(text, 0);
  // The evaluated text belongs to this function, and both exits below come after it is freed.
  base::OwnFreeMem(text);
  if (*element == 0) return kMsgUnknownObject;
  if (NextToken(context, token) != kTokClose) return kMsgCloseParen;
  return 0;
}

uint32_t ParseArrayIndices(ScriptContext* context, ScriptToken* token, int32_t indices[8], uint32_t* count) {
  // Dimensions without an index read as 0.
  std::memset(indices, 0, 8 * sizeof(int32_t));
  *count = 0;
  uint32_t n = 0;
  for (;;) {
    uint32_t p = token->position;
    while (ClassAt(token->text, p) == kClassBlank) ++p;
    // Zero brackets is a valid outcome with a count of 0; whether that suits the variable is for
    // the caller to decide.
    if (token->text[p] != '[') break;  // put back: the position stays before that token
    ScriptToken index = SubToken(*token);
    index.position = p + 1;
    uint32_t r = EvaluateExpression(context, &index, kTokBracketClose, kValueInt);
    token->position = index.position;
    if (r != 0) return r;
    // Checked after the eighth expression has been evaluated but before it is stored. *count is
    // still 0 on this and every other error.
    if (n == 7) return kMsgTooManyDimensions;  // an 8th index
    indices[n++] = ValueInt(index.value);
    // The expression stops before its closing bracket, which is read here. In a[1][2] the loop
    // then finds the second opening bracket.
    ScriptToken peek = SubToken(*token);
    if (ReadRawToken(context, &peek) != kTokBracketClose) {
      token->position = peek.position;
      return kMsgBracketExpected;
    }
    token->position = peek.position;
  }
  *count = n;
  return 0;
}

uint32_t ParseCallArguments(ScriptContext* context, ScriptToken* token, ArgSlot slots[kMaxArguments], uint32_t argCount,
                            const uint32_t* argTypes, bool parenthesised) {
  // Neither the slots nor the token are touched in this case, so the slots are not initialized.
  if (argCount == 0) return 0;
  // All slots are cleared first, so that FreeCallArguments can run after a failure at any
  // argument.
  for (uint32_t i = 0; i < kMaxArguments; ++i) slots[i] = ArgSlot{};
  for (uint32_t i = 0; i < argCount; ++i) {
    if (parenthesised) {
      ScriptToken peek = SubToken(*token);
      // Ends the list early: the remaining arguments stay absent, which is not an error here.
      if (ReadRawToken(context, &peek) == kTokClose) break;  // the position stays before the ")"
    }
    uint32_t type = argTypes[i];
    ScriptToken arg = SubToken(*token);
    // Any declared type other than text and any is evaluated as an integer.
    uint32_t wanted = type == kValueText ? kValueText : type == kValueAny ? kValueAny : kValueInt;
    uint32_t r = EvaluateExpression(context, &arg, kTokComma, wanted);
    token->position = arg.position;
    // An empty place between commas: in f(1,,3) the second slot stays absent and the third is
    // still filled.
    if (r == kMsgMissingExpression) {
      // omitted
    } else if (r != 0) {
      FreeCallArguments(slots, argCount, argTypes);
      return r;
    } else if (wanted == kValueText) {
      slots[i] = ArgSlot{reinterpret_cast<uintptr_t>(ValueText(arg.value)), 1};
    } else if (wanted == kValueAny) {
      // A slot holds a single integer, so a value of any type goes into a block of its own. The
      // block takes over what the value owns; FreeCallArguments releases both.
      auto* copy = static_cast<ScriptValue*>(base::OwnAllocMem(sizeof(ScriptValue)));
      if (copy == nullptr) {
        FreeValue(&arg.value);
        FreeCallArguments(slots, argCount, argTypes);
        return kMsgArrayTooBig;
      }
      std::memcpy(copy, &arg.value, sizeof arg.value);
      slots[i] = ArgSlot{reinterpret_cast<uintptr_t>(copy), 1};
    } else {
      // Goes through uint32_t so that a negative number is not sign-extended in a 64-bit slot: -1
      // is stored as 0xFFFFFFFF.
      slots[i] = ArgSlot{static_cast<uintptr_t>(static_cast<uint32_t>(ValueInt(arg.value))), 1};
    }
    // Nothing is read after the last argument, so whatever follows it is left to the caller.
    if (i + 1 == argCount) break;
    ScriptToken peek = SubToken(*token);
    uint32_t code = ReadRawToken(context, &peek);
    // These are only looked at; the position stays before them for the caller to check.
    if (code == kTokClose || code == kTokLineEnd || code == kTokEnd) break;
    token->position = peek.position;  // normally the comma
  }
  return 0;
}

// Needs the same argTypes the slots were parsed with, since the type alone tells a text from a
// number. Freed slots are cleared, so a second call does nothing.
void FreeCallArguments(ArgSlot slots[kMaxArguments], uint32_t argCount, const uint32_t* argTypes) {
  for (uint32_t i = 0; i < argCount && i < kMaxArguments; ++i) {
    if (!slots[i].present) continue;
    if (argTypes[i] == kValueText) {
      base::OwnFreeMem(reinterpret_cast<void*>(slots[i].value));
    } else if (argTypes[i] == kValueAny) {
      auto* value = reinterpret_cast<ScriptValue*>(slots[i].value);
      FreeValue(value);
      base::OwnFreeMem(value);
    }
    slots[i] = ArgSlot{};
  }
}

uint32_t CallBuiltinFunction(ScriptContext* context, ScriptToken* token, const BuiltinFunctionEntry* entry) {
  // The parentheses are required even for a function without arguments.
  if (ReadRawToken(context, token) != kTokOpen) return kMsgOpenParen;
  uint32_t count = entry->argCount <= kMaxArguments ? entry->argCount : kMaxArguments;
  ArgSlot slots[kMaxArguments];
  uint32_t r = ParseCallArguments(context, token, slots, count, entry->argTypes, true);
  // Nothing to free here: ParseCallArguments has released its slots before returning an error.
  if (r != 0) return r;
  ArgSlot* pointers[kMaxArguments];
  // The handler recognises an omitted argument by its null pointer.
  for (uint32_t i = 0; i < count; ++i) pointers[i] = slots[i].present ? &slots[i] : nullptr;
  token->value = ScriptValue{};
  int32_t result = 0;
  // The arguments have been parsed and evaluated by now, so the token ends at the same place
  // whether or not the handler runs.
  if (!context->host->Trusted() && IsExtensionFunction(entry)) {
    // An untrusted presentation calls no extension library: 0, or the empty text.
    context->textBuffer[0] = 0;
    if (entry->resultType == kValueText) {
      SetValueText(token->value, context->textBuffer);
    } else {
      SetValueInt(token->value, 0);
    }
  } else {
    result = CallHandler(entry->handler, count, pointers, context, context->host->Window(), token);
  }
  // Done before the closing parenthesis is checked, so that no return below can leak the
  // arguments.
  FreeCallArguments(slots, count, entry->argTypes);
  ScriptToken close = SubToken(*token);
  if (ReadRawToken(context, &close) != kTokClose) {
    token->position = close.position;
    return kMsgCloseParen;
  }
  token->position = close.position;
  // A handler's result is 0 or a message number; anything else (a stray value from a foreign
  // library) is taken as an invalid expression rather than as a token code or a suspension.
  if (result != 0) {
    // The same ranges as in IsErrorCode but on the signed number, so a negative result is no
    // message here and becomes kMsgBadExpression.
    bool message = result >= 20000 || (result >= 0x900 && result <= 0xAFF);
    return message ? static_cast<uint32_t>(result) : static_cast<uint32_t>(kMsgBadExpression);
  }
  // A declared result type overrides what the handler set; only kValueAny leaves the choice to the
  // handler.
  if (entry->resultType != kValueAny) token->value.type = entry->resultType;
  uint32_t type = token->value.type;
  // The type becomes part of the token code, so one out of range would turn into some other token.
  if (type < kValueInt || type > kValueTime) return kMsgBadExpression;
  return kTokFunction + type;
}

// Accepts only a raw attribute and returns 0 for it; the bytes are then in token->rawData. Any
// other operand, a text literal for instance, gives kMsgBadExpression.
uint32_t ReadOperandRaw(ScriptContext* context, ScriptToken* token, uint32_t terminator) {
  uint32_t before = token->position;
  uint32_t code = NextToken(context, token);
  if (code == terminator || code == kTokLineEnd || code == kTokEnd) {
    // Puts the terminator or line end back, so the caller can still read it after learning that
    // the operand is missing.
    token->position = before;
    return kMsgMissingExpression;
  }
  // Comes before the type check so that the operand's own message is not replaced by the general
  // one.
  if (IsErrorCode(code)) return code;
  if (code == kTokAttribute + kValueRaw) return 0;
  return kMsgBadExpression;
}

}  // namespace script
