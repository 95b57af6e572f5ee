// Rich text: the control-word dictionary, the tokenizer, the parser and the building operations.
#include "render/rtf.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "base/ansi_text.h"
#include "base/memblock.h"
#include "base/name_dictionary.h"
#include "render/codepages.h"

namespace render {

namespace {

// --- Control words ---

struct WordEntry {
  // Control word without its backslash; the spelling is matched with case.
  const char* word;
  // Stored as four raw bytes behind the name in the packed list; LookupRtfWord copies them back
  // out.
  int32_t code;
};

// One row per control word the reader knows; the value is the word's code.
constexpr WordEntry kRtfWords[] = {
    {"rtf", kRtfWordRtf},
    {"fonttbl", kRtfWordFontTable},
    {"f", kRtfWordFont},
    {"fnil", kRtfWordFnil},
    {"froman", kRtfWordFroman},
    {"fswiss", kRtfWordFswiss},
    {"fmodern", kRtfWordFmodern},
    {"fscript", kRtfWordFscript},
    {"fdecor", kRtfWordFdecor},
    {"ftech", kRtfWordFtech},
    {"fbidi", kRtfWordFbidi},
    {"fcharset", kRtfWordCharset},
    {"fprq", kRtfWordFprq},
    {"colortbl", kRtfWordColorTable},
    {"red", kRtfWordRed},
    {"green", kRtfWordGreen},
    {"blue", kRtfWordBlue},
    {"alpha", kRtfWordAlpha},
    {"b", kRtfWordBold},
    {"i", kRtfWordItalic},
    {"ul", kRtfWordUnderline},
    {"plain", kRtfWordPlain},
    {"line", kRtfWordLine},
    {"par", kRtfWordPar},
    {"pard", kRtfWordPard},
    {"cf", kRtfWordColor},
    {"cb", kRtfWordBackground},
    {"fs", kRtfWordFontSize},
    {"tab", kRtfWordTab},
    {"kerning", kRtfWordKerning},
    {"strike", kRtfWordStrike},
    {"sub", kRtfWordSub},
    {"super", kRtfWordSuper},
    {"lcase", kRtfWordLcase},
    {"caps", kRtfWordCaps},
    {"scaps", kRtfWordScaps},
    {"ql", kRtfWordQl},
    {"qr", kRtfWordQr},
    {"qc", kRtfWordQc},
    {"qj", kRtfWordQj},
    {"fi", kRtfWordFi},
    {"li", kRtfWordLi},
    {"ri", kRtfWordRi},
    {"sl", kRtfWordSl},
    {"pn", kRtfWordPn},
    {"pntext", kRtfWordPntext},
    {"pnlvlcont", kRtfWordPnlvlcont},
    {"pnlvlbody", kRtfWordPnlvlbody},
    {"pnlvlblt", kRtfWordPnlvlblt},
    {"pnlvl", kRtfWordPnlvl},
    {"pnf", kRtfWordPnf},
    {"pnfs", kRtfWordPnfs},
    {"pnb", kRtfWordPnb},
    {"pni", kRtfWordPni},
    {"pncaps", kRtfWordPncaps},
    {"pnscaps", kRtfWordPnscaps},
    {"pnul", kRtfWordPnul},
    {"pnuld", kRtfWordPnuld},
    {"pnuldb", kRtfWordPnuldb},
    {"pnulnone", kRtfWordPnulnone},
    {"pnulw", kRtfWordPnulw},
    {"pnstrike", kRtfWordPnstrike},
    {"pncf", kRtfWordPncf},
    {"pnindent", kRtfWordPnindent},
    {"pntxtb", kRtfWordPntxtb},
    {"stylesheet", kRtfWordStylesheet},
    {"info", kRtfWordInfo},
    {"pict", kRtfWordPict},
    {"fldinst", kRtfWordFldinst},
    {"u", kRtfWordUnicode},
    {"uc", kRtfWordUnicodeSkip},
    {"deff", kRtfWordDeff},
};

// Control words compare with case, as RTF writes them.
constexpr bool kRtfWordsCaseSensitive = true;
constexpr uint32_t kMaxWordLength = 32;  // longer words are read whole and looked up by their start

// Shared by every parse. While it is null, LookupRtfWord answers kRtfWordUnknown for any word, so
// ParseRtf has CreateRtfDictionary fill it before the first token is read.
base::NameDictionary g_rtfDictionary = nullptr;

// --- Memory helpers ---

bool Append(void** block, const void* data, uint32_t length) {
  // A null block is first created empty, so callers can append to a table that does not exist yet.
  // The block may move when it grows, so pointers into it must be fetched again after a call.
  if (*block == nullptr) {
    *block = base::OwnAllocMem(0);
    if (*block == nullptr) return false;
  }
  // The insert takes a signed length, so anything above INT32_MAX is refused before the cast could
  // turn it negative. Position -1 adds at the end.
  return length > INT32_MAX ? false : base::IDMIndirect(block, -1, data, static_cast<int32_t>(length)) == 0;
}

// A negative size counts as 0, so the record counts derived from it by division come out as 0 too.
uint32_t BlockSize(const void* block) {
  const int32_t size = base::OwnMemSize(block);
  return size < 0 ? 0 : static_cast<uint32_t>(size);
}

// Bounds-checked view of record number index in a block of T; null when the block is null or the
// record does not fit whole. The pointer goes stale once the block grows or shrinks.
template <typename T>
T* RecordAt(const void* block, uint32_t index) {
  // The end of the record is computed in 64 bits: index 0xFFFFFFFF with 4-byte records gives
  // 0x400000000, where 32-bit arithmetic would wrap to 0 and pass the test.
  if (block == nullptr || (uint64_t{index} + 1) * sizeof(T) > BlockSize(block)) return nullptr;
  return reinterpret_cast<T*>(static_cast<uint8_t*>(const_cast<void*>(block)) + size_t{index} * sizeof(T));
}

// Fills the whole field, so the bytes behind the name are zero. A longer name is cut to
// kRtfFaceNameSize - 1 bytes, which leaves room for the terminating zero; a null name gives an
// empty one.
void CopyFaceName(char* out, const char* name) {
  std::memset(out, 0, kRtfFaceNameSize);
  if (name != nullptr) std::memcpy(out, name, strnlen(name, kRtfFaceNameSize - 1));
}

bool IsWordLetter(uint8_t c) {
  // Letters as the system's ANSI code page classifies them (ASCII letters and the accented ones).
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  // Above ASCII, a byte whose upper and lower forms differ is a letter. The four bytes listed are
  // accepted even where both conversions give the same byte.
  return c >= 0x80 && (base::AnsiUpper(c) != base::AnsiLower(c) || c == 0xDF || c == 0xAA || c == 0xBA || c == 0xB5);
}

// Value 0 to 15 of a hexadecimal digit. Other bytes give -1, because 0 is a digit's value.
int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;  // upper case accepted too
  return -1;
}

// A paragraph's value and the mask bit that marks it as set.
void SetParagraphValue(TextParagraph* p, int32_t TextParagraph::*field, uint32_t maskBit, int32_t value) {
  p->*field = value;
  // The bit tells a value that was set to zero from one that was not set at all.
  p->mask |= maskBit;
}

// --- Tokenizer ---

class RtfTokenizer {
 public:
  // The text is borrowed and must outlive the tokenizer. Reading it as unsigned bytes keeps
  // characters from 0x80 upwards positive in the comparisons below.
  RtfTokenizer(const char* text, uint32_t length) : text_(reinterpret_cast<const uint8_t*>(text)), length_(length) {}

  // Result of the latest Next; the following call overwrites it, so whatever is needed longer must
  // be copied.
  int32_t kind = kRtfTokenEnd;
  int32_t code = kRtfWordUnknown;
  bool hasParameter = false;
  int32_t parameter = 0;
  // Open groups after the current token: an opening brace is already counted and a closing one
  // already taken off. The tokens of {a{b}} give 1, 1, 2, 2, 1, 0.
  int32_t depth = 0;
  char buffer[kRtfTokenBufferSize];
  // Text is to be measured by this length and not by a terminating zero: \'00 puts a zero byte
  // into the buffer, and the text of \~ and \_ is stored without a terminator.
  uint32_t bufferLength = 0;

  uint32_t Position() const { return position_; }
  // Undoes one look ahead: the caller notes Position and depth, calls Next and comes back here.
  // Depth has to go back as well because the token read may have been a brace. The other result
  // fields keep the values of that token.
  void Restore(uint32_t position, int32_t savedDepth) {
    position_ = position;
    depth = savedDepth;
  }

  // Reads one token. Line breaks between tokens are dropped, and a zero byte ends the text like
  // its length does. The end is not stepped over, so later calls report it again.
  int32_t Next() {
    hasParameter = false;
    parameter = 0;
    code = kRtfWordUnknown;
    bufferLength = 0;
    while (position_ < length_ && (text_[position_] == '\r' || text_[position_] == '\n')) ++position_;
    if (position_ >= length_ || text_[position_] == 0) return kind = kRtfTokenEnd;
    const uint8_t c = text_[position_];
    // A semicolon becomes a separator token just at the start of a token; further on it stays
    // inside the text. FontTable and ColorTable therefore look for it in both places.
    if (c == ';') {
      ++position_;
      return kind = kRtfTokenSeparator;
    }
    if (c == '{') {
      ++position_;
      ++depth;
      return kind = kRtfTokenGroupOpen;
    }
    if (c == '}') {
      ++position_;
      // Depth can reach zero or below here; CloseGroup takes that as the end of the document.
      --depth;
      return kind = kRtfTokenGroupClose;
    }
    if (c == '\\') {
      if (position_ + 1 >= length_) {  // a backslash at the very end
        position_ = length_;
        return kind = kRtfTokenEnd;
      }
      // Escapes that stand for a character go to Text, so that they join the characters around
      // them in one token.
      if (!StartsText(text_[position_ + 1])) return ControlWord();
    }
    return Text();
  }

 private:
  static bool StartsText(uint8_t next) { return next == '\'' || next == '\\' || next == '{' || next == '}'; }

  // Expects a backslash with at least one byte behind it, which Next has checked, so the first
  // read stays inside the text.
  int32_t ControlWord() {
    ++position_;  // the backslash
    const uint8_t first = text_[position_];
    kind = kRtfTokenControl;
    // \* is a token of its own; the word naming the destination comes with the next call.
    if (first == '*') {
      ++position_;
      code = kRtfWordIgnorable;
      return kind;
    }
    if (!IsWordLetter(first)) {
      // A control symbol: one character. \~ and \_ stand for text; the others are ignored.
      ++position_;
      if (first == '~' || first == '_') {
        buffer[0] = first == '~' ? static_cast<char>(0xA0) : '-';
        bufferLength = 1;
        return kind = kRtfTokenText;
      }
      // The code is still kRtfWordUnknown, which has no effect in the body.
      return kind;
    }
    char word[kMaxWordLength + 1];
    uint32_t wordLength = 0;
    while (position_ < length_ && IsWordLetter(text_[position_])) {
      // Letters past the limit are stepped over without being stored; left unread, they would turn
      // up as document text.
      if (wordLength < kMaxWordLength) word[wordLength++] = static_cast<char>(text_[position_]);
      ++position_;
    }
    word[wordLength] = 0;
    bool negative = false;
    // A minus sign belongs to the parameter only when a digit follows: \li-720 gives -720, while
    // the minus in \b-x is left to be read as text.
    if (position_ < length_ && text_[position_] == '-' && position_ + 1 < length_ && text_[position_ + 1] >= '0' &&
        text_[position_ + 1] <= '9') {
      negative = true;
      ++position_;
    }
    int64_t value = 0;
    while (position_ < length_ && text_[position_] >= '0' && text_[position_] <= '9') {
      hasParameter = true;
      // Capping after each digit keeps the 64-bit product far from overflow however many digits
      // follow. The cap is one above INT32_MAX so that -2147483648 can still be expressed; a
      // positive value that reaches it becomes 2147483647 in the clamp below.
      value = std::min<int64_t>(value * 10 + (text_[position_] - '0'), int64_t{INT32_MAX} + 1);
      ++position_;
    }
    if (negative) value = -value;
    parameter = static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    // One space ends the word and belongs to it; a second one is text.
    if (position_ < length_ && text_[position_] == ' ') ++position_;
    code = LookupRtfWord(word);
    return kind;
  }

  // Collects characters up to a brace, a control word, a zero byte or a full buffer. Longer text
  // arrives as several tokens. A token can also be empty, for instance after a broken escape.
  int32_t Text() {
    kind = kRtfTokenText;
    while (position_ < length_ && bufferLength < kRtfTokenBufferSize - 1) {
      const uint8_t c = text_[position_];
      // The brace is not consumed, so that Next can report it and adjust the depth.
      if (c == 0 || c == '{' || c == '}') break;
      // Raw line breaks in the source are layout of the file and not text; \par and \line end
      // lines.
      if (c == '\r' || c == '\n') {
        ++position_;
        continue;
      }
      if (c != '\\') {
        buffer[bufferLength++] = static_cast<char>(c);
        ++position_;
        continue;
      }
      // The position stays on the backslash, and the following Next reads the control word or
      // finds the end of the text.
      if (position_ + 1 >= length_ || !StartsText(text_[position_ + 1])) break;  // a control word follows
      const uint8_t next = text_[position_ + 1];
      // The escapes \\, \{ and \} give the character itself.
      if (next != '\'') {
        buffer[bufferLength++] = static_cast<char>(next);
        position_ += 2;
        continue;
      }
      // A digit beyond the end of the text counts as no digit, so a cut-off escape takes the same
      // path as a malformed one.
      const int high = position_ + 2 < length_ ? HexValue(text_[position_ + 2]) : -1;
      const int low = position_ + 3 < length_ ? HexValue(text_[position_ + 3]) : -1;
      if (high < 0 || low < 0) {  // a broken escape: dropped
        // Just the backslash and the quote are stepped over: \'4z leaves 4z to be read as text.
        position_ = std::min(position_ + 2, length_);
        continue;
      }
      // For \'e9 this is 14 * 16 + 9 = 233.
      buffer[bufferLength++] = static_cast<char>(high * 16 + low);
      position_ += 4;
    }
    // The loop stops one byte short of the buffer's size, so the zero fits.
    buffer[bufferLength] = 0;
    return kind;
  }

  const uint8_t* text_;
  uint32_t length_;
  uint32_t position_ = 0;
};

// --- Parser ---

struct FormatState {
  // What a group saves besides its paragraph. The background index is kept apart because
  // CharFormat does not carry it; AddText writes it into the run. Records go into formatStack as
  // raw bytes, so the struct has to stay trivially copyable.
  CharFormat format;
  int32_t background;
};

// Pulls tokens and turns them into runs, paragraphs and tables of the document. Words that open a
// destination read tokens themselves, up to and including the closing brace of their group. A
// method that returns false has set stop_ (the text is over) or status_ (failure), and Run ends
// its loop on either, which is why it can ignore the return values.
class RtfParser {
 public:
  RtfParser(const RtfContext* context, RichTextDocument* document, const char* text, uint32_t length)
      : context_(context), doc_(document), tokens_(text, length) {}

  uint32_t Run(CharFormat* finalFormat);

 private:
  // Looked up anew on each call because appending to the paragraphs may move them; do not hold the
  // pointer across an Append to that block.
  TextParagraph* Paragraph() { return RichTextParagraphAt(doc_, doc_->currentParagraph); }
  // Records the failure and returns false, so that callers can leave with one statement. Reaching
  // kRtfMaxRuns is reported through it with the same code as lack of memory.
  bool Fail() {
    status_ = base::kErrorOutOfMemory;
    return false;
  }
  bool OpenGroup();
  bool CloseGroup(bool keepParagraph);  // false: the outermost group closed (or memory ran out)
  bool SkipGroup(int32_t groupDepth);   // consumes up to and including the group's closing brace
  bool SkipCurrentGroup() {
    // The skip has consumed the closing brace, so the state saved when the group opened still has
    // to be popped by CloseGroup.
    if (!SkipGroup(tokens_.depth)) return false;
    return CloseGroup(false);
  }
  bool ControlWord();
  bool IgnorableDestination();
  bool UnicodeCharacter(int32_t v);
  bool ParagraphEnd();
  bool CharacterFormatWord(int32_t v);
  void PlainFormat();
  void SelectColor(int32_t index);
  void ParagraphFormatWord(int32_t v);
  bool FontTable();
  bool ColorTable();
  bool Numbering();
  bool NumberingText();
  bool AddText(const char* bytes, uint32_t length, uint32_t kindBits);
  void SetToggle(uint32_t bit);
  uint32_t ColorAt(int32_t index, bool* found) const;
  void SelectFont(int32_t number);

  const RtfContext* context_;
  RichTextDocument* doc_;
  RtfTokenizer tokens_;
  CharFormat format_{};
  // Index given by \cb, stored in the runs as it stands and not resolved to a colour here.
  int32_t background_ = 0;
  uint32_t overflowGroups_ = 0;  // groups past kRtfMaxGroupDepth (nothing saved for them)
  uint32_t status_ = kRtfOk;
  bool stop_ = false;
  int32_t unicodeSkip_ = 1;  // \uc: fallback bytes after each \u
  int32_t pendingSkip_ = 0;  // fallback bytes still to drop
};

// Saves the formatting when a group opens. The outermost group does not come through here, since
// Run reads its brace directly, so the stacks hold one record fewer than the depth.
bool RtfParser::OpenGroup() {
  // Past the limit groups are counted and not saved. CloseGroup takes the count back first, which
  // keeps the stacks matched with the braces.
  if (BlockSize(doc_->formatStack) / sizeof(FormatState) >= kRtfMaxGroupDepth) {
    ++overflowGroups_;
    return true;
  }
  const FormatState state{format_, background_};
  const TextParagraph* paragraph = Paragraph();
  // The two stacks grow and shrink together; CloseGroup derives the index for both from the size
  // of formatStack.
  if (!Append(&doc_->formatStack, &state, sizeof state)) return Fail();
  if (!Append(&doc_->paragraphStack, paragraph, sizeof(TextParagraph))) return Fail();
  return true;
}

// Called after the tokenizer has counted the closing brace. Restores the formatting saved by the
// matching OpenGroup; keepParagraph leaves the paragraph's values as the group set them, which
// Numbering needs.
bool RtfParser::CloseGroup(bool keepParagraph) {
  // The outermost group has closed. Nothing was saved for it, so there is nothing to pop, and
  // whatever follows in the text is not read.
  if (tokens_.depth <= 0) {
    stop_ = true;
    return false;
  }
  if (overflowGroups_ > 0) {
    --overflowGroups_;
    return true;
  }
  const uint32_t formats = BlockSize(doc_->formatStack) / sizeof(FormatState);
  if (formats == 0) return true;
  const FormatState* state = RecordAt<FormatState>(doc_->formatStack, formats - 1);
  format_ = state->format;
  background_ = state->background;
  const TextParagraph* saved = RecordAt<TextParagraph>(doc_->paragraphStack, formats - 1);
  if (!keepParagraph) {
    // The values are written back into the paragraph that is current now. If the group contained a
    // \par, that is a later paragraph than the one current when the group opened.
    if (TextParagraph* current = Paragraph()) *current = *saved;
  }
  // The records are deleted after their values have been copied out, as both pointers above lead
  // into these blocks. The offset is that of the last record: with three saved groups, twice the
  // record size.
  base::DDMIndirect(&doc_->formatStack, static_cast<int32_t>((formats - 1) * sizeof(FormatState)), sizeof(FormatState),
                    nullptr);
  base::DDMIndirect(&doc_->paragraphStack, static_cast<int32_t>((formats - 1) * sizeof(TextParagraph)),
                    sizeof(TextParagraph), nullptr);
  return true;
}

// groupDepth is the depth inside the group. For a group at depth 3 the loop reads on through
// nested groups until a closing brace brings the depth to 2. If the text ends first, parsing
// stops.
bool RtfParser::SkipGroup(int32_t groupDepth) {
  while (tokens_.depth >= groupDepth) {
    if (tokens_.Next() == kRtfTokenEnd) {
      stop_ = true;
      return false;
    }
  }
  return true;
}

// The separate flag is needed because 0 is a colour as well as the answer for an index outside the
// table.
uint32_t RtfParser::ColorAt(int32_t index, bool* found) const {
  const uint32_t count = RichTextColorCount(doc_);
  *found = index >= 0 && static_cast<uint32_t>(index) < count;
  return *found ? *RecordAt<uint32_t>(doc_->colorTable, static_cast<uint32_t>(index)) : 0;
}

// The number is kept even when the font table has no such entry; character set and face name then
// stay as they were, and InsertRun falls back to the default font.
void RtfParser::SelectFont(int32_t number) {
  format_.fontNumber = number;
  TrueTypeFont* font = nullptr;
  int32_t charset = 0;
  char face[kRtfFaceNameSize];
  if (FindFontTableEntry(doc_->fontTable, number, &font, &charset, face, nullptr) == base::kSuccess) {
    format_.charset = charset;
    CopyFaceName(format_.faceName, face);
  }
}

void RtfParser::SetToggle(uint32_t bit) {
  if (!tokens_.hasParameter) {
    format_.effects ^= bit;
  } else if (tokens_.parameter == 0) {
    format_.effects &= ~bit;
  } else {
    format_.effects |= bit;
  }
}

bool RtfParser::AddText(const char* bytes, uint32_t length, uint32_t kindBits) {
  // Checked before anything is added, so a document at the limit stays as it is.
  if (RichTextRunCount(doc_) >= kRtfMaxRuns) return Fail();
  // A copy takes the kind bits; set in format_, they would mark all later runs as well.
  CharFormat format = format_;
  format.effects |= kindBits;
  if (InsertRun(doc_, -1, bytes, length, &format, kCharMaskAll) != base::kSuccess) return Fail();
  // InsertRun has no argument for the background, so it is set on the run just added, which is the
  // last one because of position -1.
  RichTextRunAt(doc_, RichTextRunCount(doc_) - 1)->backgroundColorIndex = background_;
  return true;
}

// Reads the whole \fonttbl group. Each \f starts an entry, text gives its name, and the lambda
// below stores it. Nested groups are not saved with OpenGroup, so CloseGroup is called just once,
// for the brace that ends the table.
bool RtfParser::FontTable() {
  const int32_t tableDepth = tokens_.depth;
  std::string name;
  int32_t number = 0;
  int32_t charset = 0;
  bool haveNumber = false;
  // Stores the entry being read, if there is one. Several events end an entry, and haveNumber
  // makes the later ones do nothing: in {\f0 Arial;} the semicolon stores the font and the brace
  // finds no entry open.
  auto finish = [&]() -> bool {
    if (!haveNumber) return true;
    haveNumber = false;
    const std::string face = name.empty() ? std::string("Arial") : name;
    name.clear();
    if (AddFontTableEntry(context_, doc_, face.c_str(), charset, number) != base::kSuccess) return Fail();
    // Cleared so that the next font does not inherit this one's character set.
    charset = 0;
    return true;
  };
  for (;;) {
    switch (tokens_.Next()) {
      // A font still open when the text ends is stored; the result is false either way.
      case kRtfTokenEnd: stop_ = true; return finish() && false;
      case kRtfTokenGroupOpen: {
        const uint32_t at = tokens_.Position();
        const int32_t depth = tokens_.depth;
        // A {\* ...} group inside an entry is skipped so that its text does not become part of the
        // font's name. In any other group the token is put back and read as part of the table.
        if (tokens_.Next() == kRtfTokenControl && tokens_.code == kRtfWordIgnorable) {
          if (!SkipGroup(depth)) return false;
        } else {
          tokens_.Restore(at, depth);
        }
        break;
      }
      case kRtfTokenGroupClose:
        // Below the depth of the table its own group has closed; otherwise the brace ends the
        // group of a single font.
        if (tokens_.depth < tableDepth) return finish() && CloseGroup(false);
        if (!finish()) return false;
        break;
      case kRtfTokenControl:
        if (tokens_.code == kRtfWordFont) {
          if (!finish()) return false;
          number = tokens_.parameter;
          haveNumber = true;
        } else if (tokens_.code == kRtfWordCharset) {
          charset = tokens_.parameter;
        }
        break;
      case kRtfTokenSeparator:
        if (!finish()) return false;
        break;
      case kRtfTokenText:
        for (uint32_t i = 0; i < tokens_.bufferLength; ++i) {
          const char c = tokens_.buffer[i];
          // The usual place of the semicolon is here, because it follows the name within the same
          // text token.
          if (c == ';') {
            if (!finish()) return false;
          } else if (name.size() < kRtfFaceNameSize - 1) {
            name += c;
          }
        }
        break;
    }
  }
}

// Reads the whole \colortbl group. The components build up in one value until a semicolon stores
// it, so \red255\green128\blue0; adds 0x00FF8000. A semicolon with no components before it adds 0
// and still takes up an index.
bool RtfParser::ColorTable() {
  const int32_t tableDepth = tokens_.depth;
  uint32_t value = 0;
  auto add = [&]() -> bool {
    if (AddColorTableEntry(doc_, value) != base::kSuccess) return Fail();
    value = 0;
    return true;
  };
  auto part = [&](uint32_t shift) {
    // Replaces one byte of the value and leaves the other three. A parameter is cut to its low
    // eight bits, so 256 gives 0.
    value = (value & ~(0xFFu << shift)) | ((static_cast<uint32_t>(tokens_.parameter) & 0xFF) << shift);
  };
  for (;;) {
    switch (tokens_.Next()) {
      case kRtfTokenEnd: stop_ = true; return false;
      case kRtfTokenGroupOpen:
        if (!SkipGroup(tokens_.depth)) return false;
        break;
      case kRtfTokenGroupClose:
        // Components not followed by a semicolon are dropped when the table ends.
        if (tokens_.depth < tableDepth) return CloseGroup(false);
        break;
      case kRtfTokenControl:
        if (tokens_.code == kRtfWordRed) part(16);
        if (tokens_.code == kRtfWordGreen) part(8);
        if (tokens_.code == kRtfWordBlue) part(0);
        if (tokens_.code == kRtfWordAlpha) part(24);
        break;
      case kRtfTokenSeparator:
        if (!add()) return false;
        break;
      case kRtfTokenText:
        for (uint32_t i = 0; i < tokens_.bufferLength; ++i) {
          if (tokens_.buffer[i] == ';' && !add()) return false;
        }
        break;
    }
  }
}

// Reads a {\*\pn ...} group into the current paragraph. The group was saved by OpenGroup in Run;
// those nested in it are not, so their closing braces pop nothing.
bool RtfParser::Numbering() {
  const int32_t groupDepth = tokens_.depth;
  if (TextParagraph* p = Paragraph()) p->mask |= kParaNumbered;
  int32_t textDepth = -1;  // depth of a \pntxtb group being read
  for (;;) {
    TextParagraph* p = Paragraph();
    switch (tokens_.Next()) {
      case kRtfTokenEnd: stop_ = true; return false;
      case kRtfTokenGroupOpen: break;
      case kRtfTokenGroupClose:
        if (tokens_.depth < groupDepth) return CloseGroup(true);  // the numbering stays with the paragraph
        // The group that holds \pntxtb has closed, so text after it is not part of the numbering
        // text.
        if (tokens_.depth < textDepth) textDepth = -1;
        break;
      case kRtfTokenText:
        if (textDepth >= 0 && p != nullptr) {
          // Each text token replaces the one before. Shorter text is filled up with zeros; text
          // that fills the field has no terminating zero, so it has to be read by the field's
          // size.
          std::memset(p->numberText, 0, sizeof p->numberText);
          std::memcpy(p->numberText, tokens_.buffer, std::min<uint32_t>(tokens_.bufferLength, sizeof p->numberText));
        }
        break;
      case kRtfTokenControl: {
        if (p == nullptr) break;
        const int32_t v = tokens_.parameter;
        // A word without a parameter switches the effect on, and a parameter of 0 switches it off.
        const bool on = !tokens_.hasParameter || v != 0;
        auto effect = [&](uint32_t bit) {
          p->numberTextFlags = on ? (p->numberTextFlags | bit) : (p->numberTextFlags & ~bit);
        };
        switch (tokens_.code) {
          case kRtfWordPnlvlblt:
            p->bulletFlag = 1;
            p->mask |= kParaBulletLevel;
            break;
          case kRtfWordPnf:
            p->numberFont = v;
            p->numberTextFlags |= kNumberFontSet;
            break;
          case kRtfWordPnfs:
            // RTF gives font sizes in half points: \pnfs24 stores 12.
            p->numberSize[0] = p->numberSize[1] = v / 2;
            p->numberTextFlags |= kNumberSizeSet;
            break;
          case kRtfWordPnb: effect(kEffectBold); break;
          case kRtfWordPni: effect(kEffectItalic); break;
          case kRtfWordPnul: effect(kEffectUnderline); break;
          case kRtfWordPnstrike: effect(kEffectStrikeout); break;
          case kRtfWordPncf: {
            bool found = false;
            // Resolved to a colour at once, so the colour table must have been read by then.
            p->numberColor = ColorAt(v, &found);
            p->numberTextFlags |= kNumberColorSet;
            break;
          }
          case kRtfWordPnindent:
            p->numberIndent = v;
            p->mask |= kParaNumberIndent;
            break;
          case kRtfWordPntxtb: textDepth = tokens_.depth; break;
          default: break;
        }
        break;
      }
      default: break;
    }
  }
}

// Replaces the content of a {\pntext ...} group with one numbering run holding a hyphen. The font
// and colour set here end with the group, because SkipCurrentGroup restores the saved format.
// OpenGroup must have run before.
bool RtfParser::NumberingText() {
  if (const TextParagraph* p = Paragraph()) {
    if (p->numberTextFlags & kNumberFontSet) SelectFont(p->numberFont);
    if (p->numberTextFlags & kNumberColorSet) {
      format_.color = p->numberColor;
      format_.effects &= ~kEffectAutoColor;
    }
  }
  if (!AddText("-", 1, kRunNumbering)) return false;
  return SkipCurrentGroup();
}

// A control word in the body: destinations, document settings and the words that add text are taken
// here; the rest are character or paragraph formatting.
bool RtfParser::ControlWord() {
  const int32_t v = tokens_.parameter;
  switch (tokens_.code) {
    case kRtfWordFontTable: return FontTable();
    case kRtfWordColorTable: return ColorTable();
    case kRtfWordStylesheet:
    case kRtfWordInfo:
    case kRtfWordPict:
    // The text in these groups is not document text; skipping consumes it together with the
    // closing brace.
    case kRtfWordFldinst: return SkipCurrentGroup();
    case kRtfWordIgnorable: return IgnorableDestination();
    case kRtfWordDeff: doc_->defaultFont = v; break;
    // The range keeps a negative or huge count from reaching pendingSkip_, which Run casts to
    // unsigned.
    case kRtfWordUnicodeSkip: unicodeSkip_ = std::clamp(v, 0, 16); break;
    case kRtfWordUnicode: return UnicodeCharacter(v);
    // A tab gets a run of its own, so that the layout can give it a width by its position.
    case kRtfWordTab: return AddText("\t", 1, kRunTab);
    case kRtfWordLine:
    case kRtfWordPar: return ParagraphEnd();
    default:
      // The order matters: ParagraphFormatWord is the last stop and passes over what it does not
      // know.
      if (!CharacterFormatWord(v)) ParagraphFormatWord(v);  // unknown words have no effect in the body
      break;
  }
  return true;
}

// {\* ...}: the paragraph numbering ({\*\pn ...}) is read; any other such group is skipped.
bool RtfParser::IgnorableDestination() {
  const uint32_t at = tokens_.Position();
  const int32_t depth = tokens_.depth;
  if (tokens_.Next() == kRtfTokenControl && tokens_.code == kRtfWordPn) return Numbering();
  // The token must go back before the skip. If it was a brace, depth has changed, and
  // SkipCurrentGroup would take the wrong group as its target.
  tokens_.Restore(at, depth);
  return SkipCurrentGroup();
}

// \uN: one character in the font's code page (a symbol font takes its low byte); the next \uc bytes
// of fallback text are dropped.
bool RtfParser::UnicodeCharacter(int32_t v) {
  const uint16_t character = static_cast<uint16_t>(v);  // negative values stand for v + 65536
  // The code page follows the character set of the font selected now; a character it lacks becomes
  // a question mark.
  const char byte = format_.charset == kCharsetSymbol
                        ? static_cast<char>(character & 0xFF)
                        : static_cast<char>(UnicodeToCodePageByte(CodePageOfCharset(format_.charset), character, '?'));
  if (!AddText(&byte, 1, 0)) return false;
  pendingSkip_ = unicodeSkip_;
  return true;
}

// \line and \par end a line; \par also starts a new paragraph with the current one's formatting.
bool RtfParser::ParagraphEnd() {
  if (RichTextRunCount(doc_) >= kRtfMaxRuns) return Fail();
  const bool par = tokens_.code == kRtfWordPar;
  // Inserted before currentParagraph moves on, so the end belongs to the paragraph it closes.
  if (InsertParagraphEnd(doc_, -1, doc_->currentParagraph, &format_, par ? kRunEndFromPar : 0) != base::kSuccess) {
    return Fail();
  }
  const TextParagraph* p = Paragraph();
  if (par && p != nullptr) {
    // Copied first, because p points into the block that Append is about to grow.
    const TextParagraph copy = *p;
    // currentParagraph is a byte offset and not an index; the size before the append is where the
    // new record starts.
    const uint32_t offset = BlockSize(doc_->paragraphs);
    if (!Append(&doc_->paragraphs, &copy, sizeof copy)) return Fail();
    doc_->currentParagraph = offset;
  }
  return true;
}

// The character formatting words; false for any other word.
bool RtfParser::CharacterFormatWord(int32_t v) {
  switch (tokens_.code) {
    case kRtfWordFont: SelectFont(v); break;
    case kRtfWordBold: SetToggle(kEffectBold); break;
    case kRtfWordItalic: SetToggle(kEffectItalic); break;
    case kRtfWordUnderline: SetToggle(kEffectUnderline); break;
    case kRtfWordStrike: SetToggle(kEffectStrikeout); break;
    case kRtfWordSub: SetToggle(kEffectSubscript); break;
    case kRtfWordSuper: SetToggle(kEffectSuperscript); break;
    case kRtfWordCaps: SetToggle(kEffectAllCaps); break;
    case kRtfWordLcase: SetToggle(kEffectAllSmall); break;
    case kRtfWordScaps: SetToggle(kEffectSmallCaps); break;
    case kRtfWordPlain: PlainFormat(); break;
    case kRtfWordColor: SelectColor(v); break;
    case kRtfWordBackground: background_ = v; break;
    // Half points again: \fs24 gives 12.
    case kRtfWordFontSize: format_.height = format_.width = v / 2; break;
    case kRtfWordKerning: format_.extraSpacing = v; break;
    default: return false;
  }
  return true;
}

// \plain: the default character format, in the font numbered 0 with no character set.
void RtfParser::PlainFormat() {
  const CharFormat plain = DefaultCharFormat(doc_->windowTextColor);
  format_.mask = 0;
  format_.charset = 0;
  format_.fontNumber = 0;
  format_.height = format_.width = plain.height;
  format_.effects = plain.effects;
  format_.color = plain.color;
  format_.extraSpacing = 0;
}

// \cfN: the colour table's entry N; an index beyond the table gives the automatic colour.
void RtfParser::SelectColor(int32_t index) {
  bool found = false;
  const uint32_t color = ColorAt(index, &found);
  // While the colour table is empty, any \cf selects colour 0 as an explicit colour and not the
  // automatic one.
  if (found || RichTextColorCount(doc_) == 0) {
    format_.color = color;
    format_.effects &= ~kEffectAutoColor;
  } else {
    format_.color = doc_->windowTextColor;
    format_.effects |= kEffectAutoColor;
  }
}

// The paragraph formatting words, on the current paragraph; other words are passed over.
void RtfParser::ParagraphFormatWord(int32_t v) {
  TextParagraph* p = Paragraph();
  if (p == nullptr) return;
  switch (tokens_.code) {
    case kRtfWordPard:
      // Assigned and not added to, so the marks for numbering, bullet and indents go as well.
      p->mask = kParaAlignment;
      p->alignment = p->firstIndent = p->leftIndent = p->rightIndent = p->lineSpacing = 0;
      break;
    case kRtfWordQl:
    case kRtfWordQr:
    case kRtfWordQc:
    case kRtfWordQj:
      // Relies on the order of the codes: \ql gives 0, and the others give their distance from it.
      // Renumbering the codes changes the stored alignments.
      p->alignment = tokens_.code - kRtfWordQl;
      p->mask |= kParaAlignment;
      break;
    case kRtfWordFi: SetParagraphValue(p, &TextParagraph::firstIndent, kParaFirstIndent, v); break;
    case kRtfWordLi: SetParagraphValue(p, &TextParagraph::leftIndent, kParaLeftIndent, v); break;
    case kRtfWordRi: SetParagraphValue(p, &TextParagraph::rightIndent, kParaRightIndent, v); break;
    case kRtfWordSl: SetParagraphValue(p, &TextParagraph::lineSpacing, kParaLineSpacing, v); break;
    default: break;
  }
}

// Drives the whole parse. The text must begin with a group whose first token is \rtf; otherwise
// nothing is added and finalFormat is left untouched.
uint32_t RtfParser::Run(CharFormat* finalFormat) {
  format_ = DefaultCharFormat(doc_->windowTextColor);
  if (tokens_.Next() != kRtfTokenGroupOpen || tokens_.Next() != kRtfTokenControl || tokens_.code != kRtfWordRtf) {
    return kRtfNotRtf;
  }
  while (!stop_ && status_ == kRtfOk) {
    switch (tokens_.Next()) {
      case kRtfTokenEnd: stop_ = true; break;
      case kRtfTokenGroupOpen: {
        pendingSkip_ = 0;
        // The group is saved before looking for \pntext, because NumberingText ends by popping
        // that record.
        if (!OpenGroup()) break;
        const uint32_t at = tokens_.Position();
        const int32_t depth = tokens_.depth;
        if (tokens_.Next() == kRtfTokenControl && tokens_.code == kRtfWordPntext) {
          NumberingText();
        } else {
          // The token is handed to the loop again, so that a nested brace or any other word takes
          // its normal path.
          tokens_.Restore(at, depth);
        }
        break;
      }
      case kRtfTokenGroupClose: CloseGroup(false); break;
      case kRtfTokenText: {
        // Fallback bytes of a \u character are dropped.
        const uint32_t skip = std::min<uint32_t>(static_cast<uint32_t>(pendingSkip_), tokens_.bufferLength);
        // Fallback bytes may be spread over several tokens: with three to drop and a token of two,
        // one is left for the next text.
        pendingSkip_ -= static_cast<int32_t>(skip);
        if (tokens_.bufferLength > skip) AddText(tokens_.buffer + skip, tokens_.bufferLength - skip, 0);
        break;
      }
      case kRtfTokenControl:
        pendingSkip_ = 0;
        ControlWord();
        break;
      default:  // separators in the body
        break;
    }
  }
  // A complete parse ends with an end-of-text run, even in an empty document and at the run limit,
  // which is not tested here. Length 1 takes in the zero that ends the empty literal, so the text
  // block gets a terminator.
  if (status_ == kRtfOk) {
    CharFormat end = format_;
    end.effects |= kRunEndOfText;
    if (InsertRun(doc_, -1, "", 1, &end, 0) != base::kSuccess) status_ = base::kErrorOutOfMemory;
  }
  // The format in force at the end is handed over on failure too.
  if (finalFormat != nullptr) *finalFormat = format_;
  return status_;
}

}  // namespace

// --- Dictionary ---

base::StatusCode CreateRtfDictionary() {
  // A second call keeps the existing dictionary, so each parse can call this.
  if (g_rtfDictionary != nullptr) return base::kSuccess;
  // Packed list: name, zero, 4-byte code; ended by an empty name.
  std::string packed;
  for (const WordEntry& entry : kRtfWords) {
    packed.append(entry.word);
    packed.push_back(0);
    // Native byte order, as the code is read back on the same machine. The word b takes six bytes:
    // the letter, a zero and four for the code.
    packed.append(reinterpret_cast<const char*>(&entry.code), sizeof entry.code);
  }
  packed.push_back(0);
  return base::CreateDictionary(packed.data(), &g_rtfDictionary, sizeof(int32_t), kRtfWordsCaseSensitive);
}

void FreeRtfDictionary() { base::FreeDictionary(&g_rtfDictionary); }

// A missing dictionary, an empty word and a word not in the table give the same answer, so the
// parser needs no error path for them.
int32_t LookupRtfWord(const char* word) {
  if (g_rtfDictionary == nullptr || word == nullptr || word[0] == 0) return kRtfWordUnknown;
  const char* name = nullptr;
  void* payload = nullptr;
  if (base::LookupDictionary(&g_rtfDictionary, word, &name, &payload, kRtfWordsCaseSensitive) != base::kSuccess ||
      payload == nullptr) {
    return kRtfWordUnknown;
  }
  int32_t code;
  // Copied bytewise, as the payload need not be aligned for an int32_t.
  std::memcpy(&code, payload, sizeof code);
  return code;
}

// --- Documents ---

CharFormat DefaultCharFormat(uint32_t windowTextColor) {
  CharFormat f{};
  f.effects = kEffectAutoColor;
  f.height = f.width = 12;
  f.color = windowTextColor;
  f.matrix[0] = 1.0f;
  f.matrix[5] = 1.0f;
  return f;
}

// Overwrites the document without releasing what it held, so one that is in use has to go through
// FreeRichText first.
uint32_t InitRichText(RichTextDocument* document, const RtfContext* context) {
  *document = RichTextDocument{};
  document->fontServices = context != nullptr ? context->fonts : nullptr;
  document->windowTextColor = context != nullptr ? context->windowTextColor : 0;
  // Every document has one paragraph from the start, at offset 0, so that formatting words and
  // runs have one to refer to.
  TextParagraph first{};
  first.mask = kParaAlignment;
  document->text = base::OwnAllocMem(0);
  document->runs = base::OwnAllocMem(0);
  // If one of the three allocations fails, the ones that succeeded are freed with the document.
  if (document->text == nullptr || document->runs == nullptr || !Append(&document->paragraphs, &first, sizeof first)) {
    FreeRichText(document);
    return base::kErrorOutOfMemory;
  }
  return kRtfOk;
}

// As in InitRichText, the previous content is not released. A failure while reading leaves the
// runs made so far in the document, and the caller still has to free them; text that is not RTF
// leaves it empty.
uint32_t ParseRtf(const RtfContext* context, const char* text, uint32_t length, RichTextDocument* document,
                  CharFormat* format) {
  if (document == nullptr) return kRtfNotRtf;
  *document = RichTextDocument{};
  if (text == nullptr || length == 0) return kRtfEmpty;
  if (CreateRtfDictionary() != base::kSuccess) return base::kErrorOutOfMemory;
  if (InitRichText(document, context) != kRtfOk) return base::kErrorOutOfMemory;
  document->inputLength = length;
  RtfParser parser(context, document, text, length);
  const uint32_t status = parser.Run(format);
  if (status == kRtfNotRtf) FreeRichText(document);
  return status;
}

void FreeRichText(RichTextDocument* document) {
  if (document == nullptr) return;
  // Fonts go first, since their handles are stored in the font table block freed below. Runs hold
  // copies of the same handles and do not release them.
  const uint32_t fonts = RichTextFontCount(document);
  for (uint32_t i = 0; i < fonts; ++i) {
    FontTableEntry* entry = RecordAt<FontTableEntry>(document->fontTable, i);
    // Uses the services noted in the document, which must therefore outlive it.
    if (entry->font != nullptr && document->fontServices != nullptr && document->fontServices->releaseFont) {
      document->fontServices->releaseFont(&entry->font, document->fontServices->user);
    }
    entry->font = nullptr;
  }
  for (void** block : {&document->text, &document->runs, &document->paragraphs, &document->colorTable,
                       &document->fontTable, &document->paragraphStack, &document->formatStack}) {
    base::OwnFreeMem(*block);
    *block = nullptr;
  }
  *document = RichTextDocument{};
}

// Once the entry is stored, the document owns the font and FreeRichText releases it. A number that
// occurs twice is stored twice, and lookups find the first.
base::StatusCode AddFontTableEntry(const RtfContext* context, RichTextDocument* document, const char* faceName,
                                   int32_t charset, int32_t number) {
  if (document == nullptr || faceName == nullptr) return base::kInvalidArg;
  FontTableEntry entry{};
  entry.charset = charset;
  entry.number = number;
  CopyFaceName(entry.faceName, faceName);
  const RtfFontServices* services = context != nullptr ? context->fonts : nullptr;
  if (services != nullptr && services->openFontByName != nullptr) {
    // A font that cannot be opened is not an error: the entry stays with its name and character
    // set, and InsertRun gives its runs the default font.
    if (services->openFontByName(entry.faceName, &entry.font, services->user) != base::kSuccess) entry.font = nullptr;
    document->fontServices = services;
  }
  if (!Append(&document->fontTable, &entry, sizeof entry)) {
    // The entry did not reach the table, so nothing else would release the font. A font that is
    // set implies that services is not null.
    if (entry.font != nullptr && services->releaseFont != nullptr) services->releaseFont(&entry.font, services->user);
    return base::kErrorOutOfMemory;
  }
  if (number > document->largestFontNumber) document->largestFontNumber = number;
  return base::kSuccess;
}

// The first entry with the number wins. Outputs may be null, and those given stay unchanged when
// nothing is found. The entry pointer leads into the table and holds until the table grows.
base::StatusCode FindFontTableEntry(const void* fontTable, int32_t number, TrueTypeFont** font, int32_t* charset,
                                    char* faceName, const FontTableEntry** entry) {
  const uint32_t count = BlockSize(fontTable) / sizeof(FontTableEntry);
  for (uint32_t i = 0; i < count; ++i) {
    const FontTableEntry* e = RecordAt<FontTableEntry>(fontTable, i);
    if (e->number != number) continue;
    if (font != nullptr) *font = e->font;
    if (charset != nullptr) *charset = e->charset;
    if (faceName != nullptr) CopyFaceName(faceName, e->faceName);
    if (entry != nullptr) *entry = e;
    return base::kSuccess;
  }
  return base::kFail;
}

// A colour's index is its place in the order of adding, which is what \cf and \pncf refer to.
base::StatusCode AddColorTableEntry(RichTextDocument* document, uint32_t color) {
  if (document == nullptr) return base::kInvalidArg;
  return Append(&document->colorTable, &color, sizeof color) ? base::kSuccess : base::kErrorOutOfMemory;
}

namespace {

// runPosition is a byte offset into the runs, so a multiple of sizeof(TextRun); -1 or the size of
// the block appends. Pointers to runs fetched before are stale afterwards.
base::StatusCode InsertRunRecord(RichTextDocument* document, int32_t runPosition, TextRun* run) {
  if (document->runs == nullptr && (document->runs = base::OwnAllocMem(0)) == nullptr) return base::kErrorOutOfMemory;
  if (runPosition != -1 && (runPosition < 0 || static_cast<uint32_t>(runPosition) > BlockSize(document->runs))) {
    return base::kInvalidArg;
  }
  return base::IDMIndirect(&document->runs, runPosition, run, sizeof *run) == 0 ? base::kSuccess
                                                                                : base::kErrorOutOfMemory;
}

// Text goes to the end of the block even when its run is inserted further forward. The offset
// handed back is the size before the append; with length 0 it is set and nothing is added.
base::StatusCode AppendText(RichTextDocument* document, const char* bytes, uint32_t length, uint32_t* offset) {
  if (document->text == nullptr && (document->text = base::OwnAllocMem(0)) == nullptr) return base::kErrorOutOfMemory;
  *offset = BlockSize(document->text);
  if (length == 0) return base::kSuccess;
  return Append(&document->text, bytes, length) ? base::kSuccess : base::kErrorOutOfMemory;
}

}  // namespace

// Adds the text first and then the run that refers to it. The mask argument replaces the one in
// the format, and the run joins the current paragraph.
base::StatusCode InsertRun(RichTextDocument* document, int32_t runPosition, const char* bytes, uint32_t length,
                           const CharFormat* format, uint32_t mask) {
  if (document == nullptr || format == nullptr || (bytes == nullptr && length > 0)) return base::kInvalidArg;
  TextRun run{};
  run.format = *format;
  run.format.mask = mask;
  base::StatusCode status = AppendText(document, bytes, length, &run.textOffset);
  if (status != base::kSuccess) return status;
  run.textLength = length;
  run.paragraph = document->currentParagraph;
  // The default font steps in both for a number missing from the table and for an entry whose font
  // did not open. If that yields nothing either, the run is stored with a null font.
  if (FindFontTableEntry(document->fontTable, format->fontNumber, &run.font, nullptr, nullptr, nullptr) !=
          base::kSuccess ||
      run.font == nullptr) {
    FindFontTableEntry(document->fontTable, document->defaultFont, &run.font, nullptr, nullptr, nullptr);
  }
  return InsertRunRecord(document, runPosition, &run);
}

base::StatusCode InsertParagraphEnd(RichTextDocument* document, int32_t runPosition, uint32_t paragraph,
                                    const CharFormat* format, uint32_t flags) {
  if (document == nullptr || format == nullptr) return base::kInvalidArg;
  TextRun run{};
  run.format = *format;
  run.format.mask &= 0xFFFF0000u;
  run.format.effects |= kRunParagraphEnd | flags;
  run.paragraph = paragraph;
  uint32_t offset = 0;
  // A break made by the layout has no text, so the text positions of the runs behind it do not
  // shift. One from the document holds CR and LF.
  base::StatusCode status = AppendText(document, "\r\n", (flags & kRunLayoutInserted) ? 0 : 2, &offset);
  if (status != base::kSuccess) return status;
  run.textOffset = offset;
  run.textLength = (flags & kRunLayoutInserted) ? 0 : 2;
  run.width = 0;
  if (FindFontTableEntry(document->fontTable, format->fontNumber, &run.font, nullptr, nullptr, nullptr) !=
          base::kSuccess ||
      run.font == nullptr) {
    FindFontTableEntry(document->fontTable, document->defaultFont, &run.font, nullptr, nullptr, nullptr);
  }
  return InsertRunRecord(document, runPosition, &run);
}

// Cuts the run that contains the position in two with the same format. At the border between runs
// there is nothing to cut, and the call succeeds without a change.
base::StatusCode SplitRunAt(RichTextDocument* document, uint32_t textPosition) {
  if (document == nullptr) return base::kInvalidArg;
  if (textPosition > BlockSize(document->text)) return base::kFail;
  const uint32_t count = RichTextRunCount(document);
  for (uint32_t i = 0; i < count; ++i) {
    TextRun* run = RichTextRunAt(document, i);
    if (textPosition <= run->textOffset || textPosition >= run->textOffset + run->textLength) continue;
    TextRun second = *run;
    second.textOffset = textPosition;
    // For a run at 10 with length 5 cut at 12, the second part gets 10 + 5 - 12 = 3 characters and
    // the first keeps 2. This has to be computed before the first part's length is changed.
    second.textLength = run->textOffset + run->textLength - textPosition;
    second.width = 0;
    run->textLength = textPosition - run->textOffset;
    // Neither part has the old width, so both must be measured again.
    run->width = 0;
    // Placed directly behind the first part. The insert may move the runs, so run is not used
    // after it.
    return InsertRunRecord(document, static_cast<int32_t>((i + 1) * sizeof(TextRun)), &second);
  }
  return base::kSuccess;
}

// --- Access ---

uint32_t RichTextRunCount(const RichTextDocument* d) { return BlockSize(d->runs) / sizeof(TextRun); }
// Null past the last run; the pointer holds until runs are inserted or deleted.
TextRun* RichTextRunAt(const RichTextDocument* d, uint32_t index) { return RecordAt<TextRun>(d->runs, index); }
uint32_t RichTextParagraphCount(const RichTextDocument* d) { return BlockSize(d->paragraphs) / sizeof(TextParagraph); }
// Takes the byte offset that runs and currentParagraph store. One that does not fall on the start
// of a record gives null.
TextParagraph* RichTextParagraphAt(const RichTextDocument* d, uint32_t offset) {
  if (offset % sizeof(TextParagraph) != 0) return nullptr;
  return RecordAt<TextParagraph>(d->paragraphs, offset / sizeof(TextParagraph));
}
uint32_t RichTextColorCount(const RichTextDocument* d) { return BlockSize(d->colorTable) / sizeof(uint32_t); }
uint32_t RichTextFontCount(const RichTextDocument* d) { return BlockSize(d->fontTable) / sizeof(FontTableEntry); }
const FontTableEntry* RichTextFontAt(const RichTextDocument* d, uint32_t index) {
  return RecordAt<FontTableEntry>(d->fontTable, index);
}
// The text is not zero-terminated at the run's end and must be read by textLength. Null stands for
// an empty run, such as a break made by the layout, and for a range outside the text; the 64-bit
// sum keeps a large offset from wrapping past that test.
const char* RichTextRunText(const RichTextDocument* d, const TextRun* run) {
  if (run == nullptr || run->textLength == 0 || uint64_t{run->textOffset} + run->textLength > BlockSize(d->text)) {
    return nullptr;
  }
  return static_cast<const char*>(d->text) + run->textOffset;
}

}  // namespace render
