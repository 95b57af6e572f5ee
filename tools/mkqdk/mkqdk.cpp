#include "tools/mkqdk/mkqdk.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/ansi_text.h"
#include "base/byte_order.h"
#include "base/memblock.h"
#include "control/control_commands.h"  // the control's command names, for links
#include "control/flash_element.h"     // the stream form's constants
#include "packager/container_services.h"
#include "packager/document.h"
#include "packager/serializer.h"
#include "qdk/qdk.h"
#include "script/commands.h"
#include "tools/mkqdk/font_names.h"

namespace tools {

// The keywords in the order of the table kKeywords below; the two stay in step.
const char kMkqdkUsage[] =
    "usage: mkqdk DESCRIPTION.txt OUT.qdk   (exit 0 written, 1 a bad description or file, 2 usage)\n"
    "\n"
    "A description is a list of lines; '#' starts a comment line. Words are separated by blanks;\n"
    "\"quoted text\" may hold blanks and the escapes \\n \\t \\\" \\\\. Numbers are decimal or 0x hex;\n"
    "a number with a point (0.25) is a 16.16 fraction of the page. File names are relative to the\n"
    "description's folder. An element's left, top, width and height are fractions of the page\n"
    "written with a point (1.0 is the whole page); the presentation's width and height are pixels.\n"
    "To write a property unchecked, use dword, text, data or texts with its number. Text in UTF-8\n"
    "is stored in Windows-1252 (a character it lacks is refused); other text is kept as it is.\n"
    "\n"
    "Records (each starts a new current record):\n"
    "  presentation            the application record (APPL); must come first\n"
    "  page NAME               a page (SIDE) named NAME\n"
    "  element TAG             an element (UNIV, IMAG, TEXT, ...) on the last page\n"
    "  embed NAME FILE         a file of the embedded-file directory (fonts)\n"
    "\n"
    "Properties of the current record:\n"
    "  title TEXT              6: presentation title, element name\n"
    "  width N, height N       presentation: page size in pixels (9, 10); element: fraction (9, 10)\n"
    "  left F, top F           element position (0, 1)\n"
    "  bgcolor N               5: background colour 0xTTRRGGBB\n"
    "  style N                 presentation style flags (11)\n"
    "  windowcolor N           window background colour (20)\n"
    "  start NAME              name of the start page (14); a page of the presentation\n"
    "  flags N                 page flags (14): 1 foreground, 2 background page\n"
    "  foreground NAMES...     page or presentation foreground pages (15 / 26), pages of the\n"
    "                          presentation\n"
    "  background NAMES...     page or presentation background pages (16 / 27), as foreground\n"
    "  link TEXT               7: page name or statements run on a click (a page name must match\n"
    "                          its page exactly; the player says so when a link names no page)\n"
    "  link PAGE EFFECT [SPEED]  7: the page shown with a transition: EFFECT none, fade, cubes,\n"
    "                          stripeshorz, stripesvert, shades(down), shadesup, shadesleft,\n"
    "                          shadesright, blend(down), blendup, blendleft, blendright (openhorz,\n"
    "                          openvert, closehorz, closevert, pixel show the page at once); SPEED\n"
    "                          slower, slow, normal (the default), fast, faster or 1-25\n"
    "  tooltip TEXT            8: tooltip text (language slot 0)\n"
    "  border TYPE W IN OUT    4: border type (0x100, 0x200, ... 0x900), width (a fraction of the\n"
    "                          page width, with a point), inner, outer colour; rectangles only\n"
    "  circle CX CY RA RB      2: ellipse by centre and radii (fractions)\n"
    "  polygon X Y X Y ...     2: polygon points (fractions), at least three\n"
    "  script EVENT TEXT       3: the script of an event (onConstruct, onLeftDown, ... or its number)\n"
    "  scriptfile EVENT FILE   3: the script of an event, read from a file\n"
    "  picture FILE            IMAG: the picture's bytes (22) and media type code (14)\n"
    "  linkpicture NAME        IMAG: a linked picture file's name (22, type 14 = 0x1000), read by\n"
    "                          the player beside the presentation\n"
    "  picturetype N           IMAG: media type code (14): 0 sniffed, 1 JPEG, 2 BMP, 0x1000 linked\n"
    "  imageflags N            IMAG: image flags (11): 0x100 clip, 0x200 scale, 0x300 tile, 0x400\n"
    "                          zoom, plus 1 for smoothing\n"
    "  origin X Y              IMAG: origin (12, 13) in page pixels\n"
    "  flash FILE              FLSH: a Flash movie embedded in the control's stream form (13: magic,\n"
    "                          length, movie; 12 = 0x600)\n"
    "  linkflash NAME          FLSH: a linked Flash movie file's name (13, 12 = 0x1000), read beside\n"
    "                          the presentation\n"
    "  flashflags N            FLSH: playback flags (11): 1 playing, 2 loop, 4 the control's menu\n"
    "  dword ID N              any dword property\n"
    "  text ID TEXT            any text property\n"
    "  data ID FILE            any data property, from a file\n"
    "  texts ID TEXT           any per-language text property (descriptor 0x102), slot 0\n"
    "  textfont SIZE NAME      TEXT: font (12, descriptor 0x103: 0 size in points, 1 face name); the\n"
    "                          face of an embedded font or of one installed for the player\n"
    "  textcolor N             TEXT: colour of a plain text (11), 0xRRGGBB\n"
    "  align WHERE [scroll]    TEXT: left, right or centre, and scroll for a scrolling text (13)\n"
    "  shadow COLOUR DX DY     TEXT: a shadow of that colour, offset by fractions DX, DY (17-19)\n"
    "  margins L T R B         TEXT: inner margins, fractions of the page (15, 16, 20, 21)\n"
    "  font ID SIZE NAME       any font property (descriptor 0x103: 0 size in points, 1 face name);\n"
    "                          form controls take 14, window objects 18\n"
    "  items ID WORDS...       a list of items (descriptor 0x102, slot 0): the words joined by CR LF;\n"
    "                          form controls take 12, window objects 16\n"
    "  key MS [left F] [top F] [width F] [height F] [flags N]\n"
    "                          32: appends a keyframe at MS milliseconds after the element appears,\n"
    "                          with the values given and placement flags N (keys in time order)\n"
    "  passwordbytes HEX       presentation: the stored start password (28, descriptor 0x108: 0),\n"
    "                          its bytes in hexadecimal\n"
    "  keyedpassword           presentation: the keyed start password (28, descriptor 0x108: 2);\n"
    "                          refused: no player reads pages with keys\n"
    "  hexdata ID HEX          any data property, its bytes in hexadecimal\n"
    "  names ID NAMES...       any name-list property (each name ended by a zero)\n"
    "  texttype N              TEXT: the type of the text (23, descriptor 0x107, slot 0): 0x301 RTF\n"
    "  scrolltext TEXT         SCRO: the scrolling text (19, slot 0; its source 20 = 0x300)\n"
    "  scrollfile NAME         SCRO: a linked text file's name (19, slot 0; its source 20 = 0x1000)\n"
    "  scrollfont SIZE NAME    SCRO: font (12, descriptor 0x103: 0 size in points, 1 face name)\n"
    "  speed N                 SCRO: 1/8 pixel per frame (13); negative numbers run to the right\n"
    "  scrollflags N           SCRO: flags (14): 1 start when shown, 2 loop\n"
    "  metafile FILE           CLIP: a .wmf or .emf file's bytes (13) and its kind (12: 0x500, 0x501)\n"
    "  linkmetafile NAME       CLIP: a linked .wmf or .emf file's name (13, kind 12 = 0x1000)\n"
    "  bitmap FILE             DSEA: a .bmp file's bytes (11)\n";

namespace {

using namespace qdk::ids;

constexpr uint32_t kFormatLevel = 2;           // the format level written into the APPL chunk
constexpr uint32_t kMaxLineLength = 1 << 20;   // bytes of one description line
constexpr uint32_t kMaxNumbers = 4;            // numbers of one line: border, circle
constexpr uint32_t kMediaTypeLinked = 0x1000;  // IMAG media type of a picture file beside the presentation

struct Owned {
  void* p = nullptr;
  explicit Owned(void* q = nullptr) : p(q) {}
  ~Owned() { base::OwnFreeMem(p); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
};

struct DocumentDeleter {
  void operator()(packager::PresentationDocument* d) const { packager::DestroyDocument(d); }
};

// --- Words and numbers ---

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A quoted word from row[*i] (just behind the opening quote) to its closing quote; false when the
// line ends first.
bool QuotedWord(const std::string& row, size_t* i, std::string* word) {
  while (*i < row.size()) {
    char c = row[(*i)++];
    if (c == '"') return true;
    if (c == '\\' && *i < row.size()) {
      char e = row[(*i)++];
      *word += e == 'n' ? '\n' : e == 't' ? '\t' : e;
    } else {
      *word += c;
    }
  }
  return false;
}

// The words of a line: runs of non-blanks and quoted texts. False for an unclosed quote.
bool Tokenize(const std::string& row, std::vector<std::string>* words) {
  size_t i = 0;
  while (i < row.size()) {
    if (IsBlank(row[i])) {
      ++i;
      continue;
    }
    std::string word;
    if (row[i] == '"') {
      ++i;
      if (!QuotedWord(row, &i, &word)) return false;
    } else {
      while (i < row.size() && !IsBlank(row[i])) word += row[i++];
    }
    words->push_back(word);
  }
  return true;
}

// A decimal or 0x number (INT32_MIN to UINT32_MAX), or with a point a 16.16 fraction.
bool Number(const std::string& word, uint32_t* value) {
  if (word.empty()) return false;
  char* end = nullptr;
  if (word.find('.') != std::string::npos) {
    double f = std::strtod(word.c_str(), &end);
    if (*end != 0 || !(f > -32768.0 && f < 32768.0)) return false;
    *value = static_cast<uint32_t>(static_cast<int32_t>(std::lround(f * 65536.0)));
    return true;
  }
  long long v = std::strtoll(word.c_str(), &end, 0);
  if (*end != 0 || v < INT32_MIN || v > static_cast<long long>(UINT32_MAX)) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

bool EventNumber(const std::string& word, uint32_t* event) {
  for (uint32_t e = 0; e < qdk::kEventCount; ++e) {
    char name[32];
    if (qdk::GetEventName(e, name, 1) != 0 && word == name) {
      *event = e;
      return true;
    }
  }
  return Number(word, event) && *event < qdk::kEventCount;
}

// --- Characters ---

// The characters 0x80-0x9F of Windows-1252 by their Unicode code points (0: the code page has none
// there); 0xA0-0xFF are the code points themselves.
constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The Windows-1252 byte of a code point; false when the code page has no such character.
bool Windows1252Byte(uint32_t codePoint, char* byte) {
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
    *byte = static_cast<char>(codePoint);
    return true;
  }
  for (uint32_t i = 0; i < 32; ++i) {
    if (kWindows1252High[i] != 0 && kWindows1252High[i] == codePoint) {
      *byte = static_cast<char>(0x80 + i);
      return true;
    }
  }
  return false;
}

// One UTF-8 sequence at text[*i] (strict: no overlong forms, no surrogates, at most U+10FFFF); false
// when the bytes there are no such sequence.
bool NextCodePoint(const std::string& text, size_t* i, uint32_t* codePoint) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  uint8_t lead = byte(*i);
  uint32_t length = lead < 0x80                    ? 1
                    : lead >= 0xC2 && lead <= 0xDF ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
  if (length == 0 || length > text.size() - *i) return false;
  uint32_t value = length == 1 ? lead : lead & (0xFF >> (length + 1));
  for (uint32_t k = 1; k < length; ++k) {
    uint8_t next = byte(*i + k);
    if ((next & 0xC0) != 0x80) return false;
    value = value << 6 | (next & 0x3F);
  }
  constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  *i += length;
  *codePoint = value;
  return true;
}

// A description line in UTF-8 as Windows-1252, the code page of the presentation's texts. A line
// that is no UTF-8 is taken as Windows-1252 already. False, with the code point, for a character
// that Windows-1252 lacks.
bool ToWindows1252(const std::string& line, std::string* out, uint32_t* missing) {
  std::string converted;
  for (size_t i = 0; i < line.size();) {
    uint32_t codePoint = 0;
    if (!NextCodePoint(line, &i, &codePoint)) {
      *out = line;
      return true;
    }
    char byte = 0;
    if (!Windows1252Byte(codePoint, &byte)) {
      *missing = codePoint;
      return false;
    }
    converted += byte;
  }
  *out = converted;
  return true;
}

// --- The document being described ---

class Builder {
 public:
  Builder(std::string base, MkqdkFileReader reader) : base_(std::move(base)), reader_(reader) {}
  ~Builder() { base::OwnFreeMem(current_); }

  bool Begin() {
    document_.reset(packager::CreateDocument());
    return document_ != nullptr;
  }

  // The first failure is kept, named by its line.
  base::StatusCode Fail(const std::string& what) {
    if (status_ == base::kSuccess) {
      status_ = base::kFail;
      message_ = "line " + std::to_string(line_) + ": " + what;
    }
    return status_;
  }
  bool Failed() const { return status_ != base::kSuccess; }
  void NextLine() { ++line_; }
  int Line() const { return line_; }

  // Names that must be pages of the presentation once it is read whole: the start page and the
  // layer pages, each with its line.
  struct PageReference {
    std::string name;
    int line;
    const char* what;
  };
  void AddPage(const std::string& name) { pages_.push_back(name); }
  void ReferPage(const std::string& name, const char* what) { references_.push_back({name, line_, what}); }
  void LinkText(const std::string& text) { links_.push_back({text, line_, "link"}); }
  const std::vector<std::string>& Pages() const { return pages_; }
  size_t ElementCount() const { return elements_; }
  void CountElement() { ++elements_; }

  bool HasPresentation() const { return document_->root.chunk != nullptr; }
  bool HasRecord() const { return current_ != nullptr; }
  uint32_t RecordTag() const { return qdk::QdkTagOf(current_); }
  const uint8_t* Value(uint32_t id) const { return qdk::QueryTagParamExists(current_, id); }

  // A new current record; the one before goes into the document.
  void Start(uint32_t tag) {
    Commit();
    if (Failed()) return;
    if (qdk::CreateQdkObject(tag, &current_) != base::kSuccess || qdk::FindTagSchemaByTag(tag) == nullptr) {
      base::OwnFreeMem(current_);
      current_ = nullptr;
      Fail("unknown tag");
    }
  }

  void SetDword(uint32_t id, uint32_t value) {
    if (current_ == nullptr) {
      Fail("no current record");
    } else if (qdk::InsertTagParam(&current_, id, qdk::QdkValue(value)) != base::kSuccess) {
      Fail("property " + std::to_string(id) + " is not a dword of this record");
    }
  }

  // Takes the QdkData block qdkData (null: out of memory).
  void SetData(uint32_t id, void* qdkData) {
    Owned data(qdkData);
    if (current_ == nullptr) {
      Fail("no current record");
    } else if (data.p == nullptr ||
               qdk::InsertTagParam(&current_, id, qdk::QdkValue(static_cast<const void*>(data.p))) != base::kSuccess) {
      Fail("property " + std::to_string(id) + " cannot take this value");
    }
  }

  void SetText(uint32_t id, const std::string& text) { SetData(id, qdk::MakeQdkText(text.c_str())); }

  // Sets a value of types 2-5 (length word first, copied); false when the record cannot take it.
  bool Insert(uint32_t id, const void* value) {
    return qdk::InsertTagParam(&current_, id, qdk::QdkValue(value)) == base::kSuccess;
  }

  // A descriptor value: the current one of property id (or an empty one), edited by `edit`.
  template <class Edit>
  void EditDesc(uint32_t id, Edit&& edit) {
    if (current_ == nullptr) {
      Fail("no current record");
      return;
    }
    // A value with a length word (descriptor or data) can be edited; a number cannot.
    const uint32_t type = qdk::GetSchemaParamType(id, qdk::FindTagSchemaByTag(RecordTag()));
    if (type == qdk::kQdkTypeDword || type == qdk::kQdkTypeFlag) {
      Fail("property " + std::to_string(id) + " is no descriptor of this record");
      return;
    }
    const uint8_t* old = Value(id);
    Owned desc(old != nullptr ? base::CopyDataMem(old, 0, static_cast<int32_t>(base::LoadLe32(old) + 4))
                              : qdk::CreateEmptyDesc());
    if (desc.p == nullptr || !edit(&desc.p)) {
      Fail("bad value");
      return;
    }
    if (qdk::InsertTagParam(&current_, id, qdk::QdkValue(static_cast<const void*>(desc.p))) != base::kSuccess) {
      Fail("cannot set");
    }
  }

  void SetLanguageText(uint32_t id, const std::string& text) {
    Owned value(qdk::MakeQdkText(text.c_str()));
    EditDesc(id, [&](void** d) {
      return value.p != nullptr &&
             qdk::InsertDescParam(d, 0, qdk::QdkValue(static_cast<const void*>(value.p)), qdk::kDescTexts) == 0;
    });
  }

  // A file named in the description, relative to the description's folder unless absolute.
  bool ReadFile(const std::string& name, Owned* block, uint32_t* size) {
    std::string path = name;
    bool absolute = !name.empty() && (name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos);
    if (!absolute && !base_.empty()) path = base_ + "/" + name;
    void* data = nullptr;
    if (reader_ == nullptr || reader_(path.c_str(), &data, size) != base::kSuccess) return false;
    block->p = data;
    return true;
  }

  // The same, a failure "cannot read FILE".
  bool ReadNamedFile(const std::string& name, Owned* block, uint32_t* size) {
    if (ReadFile(name, block, size)) return true;
    Fail("cannot read " + name);
    return false;
  }

  void Embed(const std::string& name, const std::string& file) {
    Owned bytes;
    uint32_t size = 0;
    if (!ReadNamedFile(file, &bytes, &size)) return;
    if (packager::AddDocumentEmbeddedFile(document_.get(), name.c_str(), bytes.p, size) != base::kSuccess) {
      Fail("cannot embed");
      return;
    }
    std::string face;
    if (ReadFontFaceName(bytes.p, size, &face)) embeddedFaces_.push_back(face);
  }

  // A text's font face, checked once the description is read whole (when installed fonts are known).
  void UseFont(const std::string& face) { fonts_.push_back({face, line_, "textfont"}); }
  void SetInstalledFonts(const std::vector<std::string>* installed) { installed_ = installed; }
  // The line of a border, for the check that its element is a rectangle.
  void BorderAt() { borderLine_ = line_; }

  // The last record committed and the document serialised into *out; the first failure's message
  // in *error.
  base::StatusCode Finish(void** out, std::string* error) {
    if (!Failed()) Commit();
    if (!Failed() && !HasPresentation()) Fail("no presentation record");
    if (!Failed()) CheckPageNames();
    if (!Failed()) CheckFonts();
    if (!Failed()) Serialize(out);
    if (Failed() && error != nullptr) *error = message_;
    return status_;
  }

 private:
  void Commit() {
    if (current_ == nullptr) return;
    CheckBorderShape();
    void* entry = nullptr;
    int32_t kind = packager::AddDocumentObject(document_.get(), current_, -1, -1, 0, &entry);
    base::OwnFreeMem(current_);
    current_ = nullptr;
    if (kind == 0) Fail("the record could not be added");
  }

  bool IsPage(const std::string& name) const {
    for (const std::string& page : pages_) {
      if (page == name) return true;
    }
    return false;
  }
  // The page that a name matches but for case (the player compares names exactly); empty if none.
  std::string SameButCase(const std::string& name) const {
    for (const std::string& page : pages_) {
      if (page.size() == name.size() && std::equal(page.begin(), page.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
          })) {
        return page;
      }
    }
    return {};
  }

  void CheckPageNames() {
    for (const PageReference& r : references_) {
      if (IsPage(r.name)) continue;
      line_ = r.line;
      std::string like = SameButCase(r.name);
      Fail(std::string(r.what) + " '" + r.name + "' is no page of the presentation" +
           (like.empty() ? "" : " (there is '" + like + "'; names are compared exactly)"));
      return;
    }
    // A link is a page name or statements; one that names a page but for case is surely a slip, and a
    // single word that is neither a page nor a command would show "page missing" when clicked.
    for (const PageReference& r : links_) {
      if (IsPage(r.name)) continue;
      std::string like = SameButCase(r.name);
      if (!like.empty()) {
        line_ = r.line;
        Fail("link '" + r.name + "' is no page of the presentation (there is '" + like +
             "'; names are compared exactly)");
        return;
      }
      if (IsOneWord(r.name) && !IsCommand(r.name)) {
        line_ = r.line;
        Fail("link '" + r.name + "' is no page of the presentation and no command");
        return;
      }
    }
  }

  // A name without blanks, quotes, points, brackets or operators: a page name or a bare command.
  static bool IsOneWord(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char ch) {
      const unsigned char c = static_cast<unsigned char>(ch);
      return std::isalnum(c) || c == '_' || c >= 0x80;
    });
  }
  // A command of the player's or the control's script language (compared without case).
  static bool IsCommand(const std::string& word) {
    auto same = [&](const char* name) { return base::EqualNamesI(word.c_str(), name); };
    for (const script::NamedCommand& c : script::PlayerCommands()) {
      if (same(c.name)) return true;
    }
    return std::any_of(std::begin(control::kControlOnlyCommandNames), std::end(control::kControlOnlyCommandNames),
                       same);
  }

  // Only rectangles get a border: one beside a circle or polygon would never be drawn.
  void CheckBorderShape() {
    if (Failed() || Value(kPropBorder) == nullptr || Value(kPropOutline) == nullptr) return;
    line_ = borderLine_;
    Fail("a border is drawn only around a rectangle; this element is a circle or polygon");
  }

  static bool SameFace(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  }
  static bool HasFace(const std::vector<std::string>& faces, const std::string& face) {
    return std::any_of(faces.begin(), faces.end(), [&](const std::string& f) { return SameFace(f, face); });
  }

  // Every text font is embedded (by its face name) or installed; unchecked when the caller named no
  // installed fonts.
  void CheckFonts() {
    if (installed_ == nullptr) return;
    for (const PageReference& f : fonts_) {
      if (HasFace(embeddedFaces_, f.name) || HasFace(*installed_, f.name)) continue;
      line_ = f.line;
      std::string known;
      for (const std::string& face : *installed_) known += (known.empty() ? "" : ", ") + face;
      Fail("font '" + f.name + "' is neither embedded (embed NAME FILE.ttf) nor installed (" +
           (known.empty() ? std::string("no fonts found") : "installed: " + known) + ")");
      return;
    }
  }

  void Serialize(void** out) {
    void* root = base::CopyDataMem(document_->root.chunk, 0, base::OwnMemSize(document_->root.chunk));
    base::StatusCode serialised = base::kSuccess;
    void* container =
        packager::SerializeDocument(document_.get(), kFormatLevel, root, 0, 0, nullptr, nullptr, &serialised);
    if (container == nullptr) {
      status_ = serialised != base::kSuccess ? serialised : base::kFail;
      message_ = "the document could not be written";
    } else {
      *out = container;
    }
  }

  std::string base_;
  MkqdkFileReader reader_;
  std::vector<std::string> pages_;
  std::vector<PageReference> references_;
  std::vector<PageReference> links_;
  std::vector<PageReference> fonts_;
  std::vector<std::string> embeddedFaces_;
  const std::vector<std::string>* installed_ = nullptr;
  int borderLine_ = 0;
  size_t elements_ = 0;
  std::unique_ptr<packager::PresentationDocument, DocumentDeleter> document_;
  void* current_ = nullptr;
  int line_ = 0;
  base::StatusCode status_ = base::kSuccess;
  std::string message_;
};

// --- Keywords ---

// A line whose words fit its keyword: the words (the keyword first), the arguments read as numbers
// where the keyword takes numbers, and the property id of the keyword's table row.
struct Command {
  std::vector<std::string> words;
  uint32_t numbers[kMaxNumbers] = {};
  uint32_t id = 0;
  const std::string& Arg(size_t i) const { return words[i + 1]; }
};

using Handler = void (*)(Builder& b, const Command& c);

// --- Records ---

void Presentation(Builder& b, const Command&) {
  if (b.HasPresentation() || b.HasRecord()) {
    b.Fail("the presentation record must come first, once");
    return;
  }
  b.Start(qdk::kTagAPPL);
}

void Page(Builder& b, const Command& c) {
  b.Start(qdk::kTagSIDE);
  b.SetText(kPropName, c.Arg(0));
  b.AddPage(c.Arg(0));
}

void Element(Builder& b, const Command& c) {
  if (!b.HasRecord() && !b.HasPresentation()) {
    b.Fail("element before the presentation record");
    return;
  }
  const std::string& t = c.Arg(0);
  b.Start(base::MakeTag({t[0], t[1], t[2], t[3], 0}));
  b.CountElement();
}

void Embed(Builder& b, const Command& c) { b.Embed(c.Arg(0), c.Arg(1)); }

// --- Properties named by the table row ---

void DwordProperty(Builder& b, const Command& c) { b.SetDword(c.id, c.numbers[0]); }

// left, top, width, height: the presentation's page size in whole pixels; an element's place and
// size as fractions of the page, written with a point (1.0 is the whole page; a bare 1 would be
// 1/65536 of it; 0 is 0.0; a hexadecimal number is the 16.16 value itself). An element's left or top edge lies
// before the page's far edge.
void Geometry(Builder& b, const Command& c) {
  const std::string& word = c.Arg(0);
  bool fraction = word.find('.') != std::string::npos;
  bool raw = word.rfind("0x", 0) == 0 || word.rfind("-0x", 0) == 0;  // a 16.16 value written out
  const int32_t value = static_cast<int32_t>(c.numbers[0]);
  constexpr int32_t kOne = 0x10000;  // 1.0 as a 16.16 fraction
  if (b.RecordTag() == qdk::kTagAPPL || b.RecordTag() == qdk::kTagSIDE) {
    if (fraction || value <= 0) {
      b.Fail("'" + c.words[0] + "' of the presentation is a page size in whole pixels (such as 640), not '" + word +
             "'");
      return;
    }
  } else if (!fraction && !raw && value != 0) {
    b.Fail("'" + c.words[0] + " " + word + "': an element's place and size are fractions of the page; write " + word +
           ".0 for " + word + " times the page");
    return;
  } else if ((c.id == kPropLeft || c.id == kPropTop) && (value >= kOne || value <= -kOne)) {
    b.Fail("'" + c.words[0] + " " + word + "' lies outside the page (0.0 is its first edge, 1.0 its far edge)");
    return;
  } else if ((c.id == kPropWidth || c.id == kPropHeight) && value <= 0) {
    b.Fail("'" + c.words[0] + " " + word + "': an element's size is more than 0.0");
    return;
  }
  b.SetDword(c.id, c.numbers[0]);
}
void TextProperty(Builder& b, const Command& c) { b.SetText(c.id, c.Arg(0)); }
void LanguageTextProperty(Builder& b, const Command& c) { b.SetLanguageText(c.id, c.Arg(0)); }

// --- Properties named in the line ---

void AnyDword(Builder& b, const Command& c) { b.SetDword(c.numbers[0], c.numbers[1]); }
void AnyText(Builder& b, const Command& c) { b.SetText(c.numbers[0], c.Arg(1)); }
void AnyLanguageText(Builder& b, const Command& c) { b.SetLanguageText(c.numbers[0], c.Arg(1)); }

void AnyData(Builder& b, const Command& c) {
  Owned bytes;
  uint32_t size = 0;
  if (b.ReadNamedFile(c.Arg(1), &bytes, &size)) b.SetData(c.numbers[0], qdk::MakeQdkData(bytes.p, size));
}

// --- Properties of the presentation and of pages ---

// Layer pages: the names after the keyword as a name list.
void SetLayerPages(Builder& b, const Command& c, uint32_t applId, uint32_t sideId) {
  std::string list;
  for (size_t i = 1; i < c.words.size(); ++i) {
    list.append(c.words[i]).push_back('\0');
    b.ReferPage(c.words[i], c.words[0] == "foreground" ? "foreground page" : "background page");
  }
  uint32_t id = b.RecordTag() == qdk::kTagAPPL ? applId : sideId;
  b.SetData(id, qdk::MakeQdkData(list.data(), static_cast<uint32_t>(list.size())));
}

void StartPage(Builder& b, const Command& c) {
  b.SetText(kApplStartPage, c.Arg(0));
  b.ReferPage(c.Arg(0), "start page");
}

// The page transitions and speeds of a link by their words, with the script constants they stand for.
struct TransitionWord {
  const char* word;
  const char* constant;
};
constexpr TransitionWord kEffectWords[] = {
    {"none", "ANIM_NONE"},
    {"stripeshorz", "ANIM_STRIPESHORZ"},
    {"stripesvert", "ANIM_STRIPESVERT"},
    {"fade", "ANIM_FADE"},
    {"cubes", "ANIM_CUBES"},
    {"shades", "ANIM_SHADES"},
    {"shadesdown", "ANIM_SHADESDOWN"},
    {"shadesup", "ANIM_SHADESUP"},
    {"shadesleft", "ANIM_SHADESLEFT"},
    {"shadesright", "ANIM_SHADESRIGHT"},
    {"blend", "ANIM_BLEND"},
    {"blenddown", "ANIM_BLENDDOWN"},
    {"blendup", "ANIM_BLENDUP"},
    {"blendleft", "ANIM_BLENDLEFT"},
    {"blendright", "ANIM_BLENDRIGHT"},
    {"openhorz", "ANIM_OPENHORZ"},
    {"openvert", "ANIM_OPENVERT"},
    {"closehorz", "ANIM_CLOSEHORZ"},
    {"closevert", "ANIM_CLOSEVERT"},
    {"pixel", "ANIM_PIXEL"},
};
constexpr TransitionWord kSpeedWords[] = {
    {"slower", "ANIM_SPEED_SLOWER"}, {"slow", "ANIM_SPEED_SLOW"},     {"normal", "ANIM_SPEED_NORMAL"},
    {"fast", "ANIM_SPEED_FAST"},     {"faster", "ANIM_SPEED_FASTER"},
};
constexpr uint32_t kFastestSpeed = 25;  // speeds run from 1 to 25

template <size_t kCount>
const char* TransitionConstant(const TransitionWord (&words)[kCount], const std::string& word) {
  for (const TransitionWord& w : words) {
    if (word == w.word) return w.constant;
  }
  return nullptr;
}

// "link PAGE EFFECT [SPEED]": the page shown with a transition, as the statement that does it.
void TransitionLink(Builder& b, const Command& c) {
  const std::string& page = c.Arg(0);
  const char* effect = TransitionConstant(kEffectWords, c.Arg(1));
  if (effect == nullptr) {
    std::string words;
    for (const TransitionWord& w : kEffectWords) words += std::string(words.empty() ? "" : ", ") + w.word;
    b.Fail("'link' transition '" + c.Arg(1) + "' is none of " + words);
    return;
  }
  std::string speed = c.words.size() > 3 ? c.Arg(2) : "normal";
  uint32_t number = 0;
  const char* speedConstant = TransitionConstant(kSpeedWords, speed);
  if (speedConstant != nullptr) {
    speed = speedConstant;
  } else if (speed.find('.') != std::string::npos || !Number(speed, &number) || number < 1 || number > kFastestSpeed) {
    b.Fail("'link' speed is slower, slow, normal, fast, faster or a number from 1 to 25, not '" + speed + "'");
    return;
  } else {
    speed = std::to_string(number);
  }
  if (page.find('"') != std::string::npos) {
    b.Fail("'link' page name '" + page + "' holds a quote");
    return;
  }
  b.SetText(kPropLink, "ShowPage \"" + page + "\", " + effect + ", " + speed);
  b.ReferPage(page, "link page");
}

void Link(Builder& b, const Command& c) {
  if (c.words.size() > 2) {
    TransitionLink(b, c);
    return;
  }
  b.SetText(kPropLink, c.Arg(0));
  b.LinkText(c.Arg(0));
}

void Foreground(Builder& b, const Command& c) { SetLayerPages(b, c, kApplForegroundPages, kSideForegroundPages); }
void Background(Builder& b, const Command& c) { SetLayerPages(b, c, kApplBackgroundPages, kSideBackgroundPages); }

// --- Shared element properties ---

// A descriptor property from the line's numbers, stored under the descriptor's ids in argument order.
void SetDescNumbers(Builder& b, const Command& c, uint32_t id, uint32_t descType,
                    const uint32_t (&argumentIds)[kMaxNumbers]) {
  b.EditDesc(id, [&](void** d) {
    for (uint32_t i = 0; i < kMaxNumbers; ++i) {
      if (qdk::InsertDescParam(d, argumentIds[i], qdk::QdkValue(c.numbers[i]), descType) != base::kSuccess) {
        return false;
      }
    }
    return true;
  });
}

// The start password (APPL 28, descriptor 0x108): the stored bytes of the scrambled form, given in
// hexadecimal, or the flag of the keyed form.
// Bytes written in hexadecimal, two digits each; false for anything else.
bool HexBytes(const std::string& hex, std::vector<uint8_t>* bytes) {
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    uint32_t value = 0;
    if (!Number("0x" + hex.substr(i, 2), &value)) break;
    bytes->push_back(static_cast<uint8_t>(value));
  }
  return bytes->size() * 2 == hex.size();
}

void PasswordBytes(Builder& b, const Command& c) {
  std::vector<uint8_t> bytes;
  if (!HexBytes(c.Arg(0), &bytes)) {
    b.Fail("bad hexadecimal bytes");
    return;
  }
  Owned data(qdk::MakeQdkData(bytes.data(), static_cast<uint32_t>(bytes.size())));
  b.EditDesc(kApplPassword, [&](void** d) {
    return data.p != nullptr && qdk::InsertDescParam(d, kPasswordProp0, qdk::QdkValue(static_cast<const void*>(data.p)),
                                                     qdk::kDescPassword) == base::kSuccess;
  });
}

// The keyed form asks for page keys that no player could undo: the writer refuses such a document,
// so the line says so instead of the end of the description.
void KeyedPassword(Builder& b, const Command&) {
  b.Fail(
      "'keyedpassword': a presentation with the keyed start password cannot be written (its pages would need "
      "keys that no player has); use passwordbytes");
}

bool FractionWord(Builder& b, const Command& c, size_t i);

// The border types: 0x100 to 0x900, the row of the sides' colour order (0x600 and above blend the
// colours).
constexpr uint32_t kBorderTypeStep = 0x100;
constexpr uint32_t kBorderTypeLast = 0x900;

// Any data property from bytes written in hexadecimal.
void AnyHexData(Builder& b, const Command& c) {
  std::vector<uint8_t> bytes;
  if (!HexBytes(c.Arg(1), &bytes)) {
    b.Fail("bad hexadecimal bytes");
    return;
  }
  b.SetData(c.numbers[0], qdk::MakeQdkData(bytes.data(), static_cast<uint32_t>(bytes.size())));
}

// Any name-list property: the names after the property number, each ended by a zero.
void AnyNames(Builder& b, const Command& c) {
  uint32_t id = 0;
  if (!Number(c.Arg(0), &id)) {
    b.Fail("'" + c.Arg(0) + "' is not a property number");
    return;
  }
  std::string list;
  for (size_t i = 2; i < c.words.size(); ++i) list.append(c.words[i]).push_back('\0');
  b.SetData(id, qdk::MakeQdkData(list.data(), static_cast<uint32_t>(list.size())));
}

// TEXT: the type of the text of language slot 0 (23, descriptor 0x107).
void TextType(Builder& b, const Command& c) {
  b.EditDesc(kTextTypes, [&](void** d) {
    return qdk::InsertDescParam(d, 0, qdk::QdkValue(c.numbers[0]), qdk::kDescTextTypes) == base::kSuccess;
  });
}

void Border(Builder& b, const Command& c) {
  const uint32_t type = c.numbers[0];
  if (type % kBorderTypeStep != 0 || type < kBorderTypeStep || type > kBorderTypeLast) {
    b.Fail("'border' type is one of 0x100, 0x200, ... 0x900, not '" + c.Arg(0) + "'");
    return;
  }
  if (!FractionWord(b, c, 1)) return;
  b.BorderAt();
  SetDescNumbers(b, c, kPropBorder, qdk::kDescBorder,
                 {kBorderType, kBorderWidth, kBorderInnerColor, kBorderOuterColor});
}

void Circle(Builder& b, const Command& c) {
  SetDescNumbers(b, c, kPropOutline, qdk::kDescOutline,
                 {kOutlineCentreX, kOutlineCentreY, kOutlineRadiusA, kOutlineRadiusB});
}

void Polygon(Builder& b, const Command& c) {
  std::vector<uint8_t> points((c.words.size() - 1) * 4);
  for (size_t i = 1; i < c.words.size(); ++i) {
    uint32_t p = 0;
    if (!Number(c.words[i], &p)) {
      b.Fail("bad point");
      return;
    }
    base::StoreLe32(points.data() + (i - 1) * 4, p);
  }
  Owned data(qdk::MakeQdkData(points.data(), static_cast<uint32_t>(points.size())));
  b.EditDesc(kPropOutline, [&](void** d) {
    return data.p != nullptr && qdk::InsertDescParam(d, kOutlinePoints, qdk::QdkValue(static_cast<const void*>(data.p)),
                                                     qdk::kDescOutline) == 0;
  });
}

void SetScript(Builder& b, const std::string& eventWord, const std::string& script) {
  uint32_t event = 0;
  if (!EventNumber(eventWord, &event)) {
    b.Fail("unknown event " + eventWord);
    return;
  }
  Owned text(qdk::MakeQdkText(script.c_str()));
  b.EditDesc(kPropScripts, [&](void** d) {
    return text.p != nullptr &&
           qdk::InsertDescParam(d, event, qdk::QdkValue(static_cast<const void*>(text.p)), qdk::kDescEvents) == 0;
  });
}

void Script(Builder& b, const Command& c) { SetScript(b, c.Arg(0), c.Arg(1)); }

// The script of an event from a file (its text as it stands; a zero byte ends it).
void ScriptFile(Builder& b, const Command& c) {
  Owned bytes;
  uint32_t size = 0;
  if (!b.ReadFile(c.Arg(1), &bytes, &size)) {
    b.Fail("cannot read " + c.Arg(1));
    return;
  }
  std::string text(static_cast<const char*>(bytes.p), size);
  SetScript(b, c.Arg(0), text.substr(0, text.find('\0')));
}

// --- IMAG and TEXT ---

void Picture(Builder& b, const Command& c) {
  const std::string& file = c.Arg(0);
  uint32_t type = packager::GetQdkFileType(file.c_str());
  if (type == 0) {
    b.Fail("unknown picture type " + file);
    return;
  }
  Owned bytes;
  uint32_t size = 0;
  if (!b.ReadNamedFile(file, &bytes, &size)) return;
  b.SetData(kImagPicture, qdk::MakeQdkData(bytes.p, size));
  b.SetDword(kImagMediaType, type);
}

void LinkPicture(Builder& b, const Command& c) {
  b.SetText(kImagPicture, c.Arg(0));
  b.SetDword(kImagMediaType, kMediaTypeLinked);
}

void Origin(Builder& b, const Command& c) {
  b.SetDword(kImagOriginX, c.numbers[0]);
  b.SetDword(kImagOriginY, c.numbers[1]);
}

void TextFont(Builder& b, const Command& c) {
  b.UseFont(c.Arg(1));
  Owned name(qdk::MakeQdkText(c.Arg(1).c_str()));
  b.EditDesc(kTextFont, [&](void** d) {
    return name.p != nullptr && qdk::InsertDescParam(d, kFontSize, qdk::QdkValue(c.numbers[0]), qdk::kDescFont) == 0 &&
           qdk::InsertDescParam(d, kFontName, qdk::QdkValue(static_cast<const void*>(name.p)), qdk::kDescFont) == 0;
  });
}

// --- FLSH ---

// The movie in the control's stream form: magic, the movie's length, the movie.
void Flash(Builder& b, const Command& c) {
  Owned bytes;
  uint32_t size = 0;
  if (!b.ReadNamedFile(c.Arg(0), &bytes, &size)) return;
  std::string stream(control::kFlashStreamHeader, '\0');
  base::StoreLe32(stream.data(), control::kFlashStreamMagic);
  base::StoreLe32(stream.data() + 4, size);
  stream.append(static_cast<const char*>(bytes.p), size);
  b.SetData(kFlshProp13, qdk::MakeQdkData(stream.data(), static_cast<uint32_t>(stream.size())));
  b.SetDword(kFlshProp12, control::kFlashStorageEmbedded);
}

void LinkFlash(Builder& b, const Command& c) {
  b.SetText(kFlshProp13, c.Arg(0));
  b.SetDword(kFlshProp12, control::kFlashStorageLinked);
}

// The alignment words of a TEXT element and their bits of property 13.
struct AlignWord {
  const char* word;
  uint32_t bits;
};
constexpr AlignWord kAlignWords[] = {
    {"left", 0x01}, {"right", 0x02}, {"centre", 0x04}, {"center", 0x04}, {"scroll", 0x100},
};

void Align(Builder& b, const Command& c) {
  uint32_t bits = 0;
  for (size_t i = 1; i < c.words.size(); ++i) {
    const AlignWord* found = nullptr;
    for (const AlignWord& a : kAlignWords) {
      if (c.words[i] == a.word) found = &a;
    }
    if (found == nullptr) {
      b.Fail("'align' takes left, right or centre and optionally scroll, not '" + c.words[i] + "'");
      return;
    }
    bits |= found->bits;
  }
  if ((bits & 0x7) == 0 || ((bits & 0x7) & ((bits & 0x7) - 1)) != 0) {
    b.Fail("'align' takes one of left, right and centre");
    return;
  }
  b.SetDword(kTextAlignment, bits);
}

// A 16.16 fraction of the page for a TEXT element's margins and shadow: with a point, or hexadecimal.
bool FractionWord(Builder& b, const Command& c, size_t i) {
  const std::string& word = c.Arg(i);
  if (word.find('.') != std::string::npos || word.rfind("0x", 0) == 0 || word.rfind("-0x", 0) == 0) return true;
  b.Fail("'" + c.words[0] + "' takes fractions of the page with a point (such as 0.02), not '" + word + "'");
  return false;
}

void Shadow(Builder& b, const Command& c) {
  if (!FractionWord(b, c, 1) || !FractionWord(b, c, 2)) return;
  b.SetDword(kTextShadowColor, c.numbers[0]);
  b.SetDword(kTextShadowX, c.numbers[1]);
  b.SetDword(kTextShadowY, c.numbers[2]);
}

void Margins(Builder& b, const Command& c) {
  for (size_t i = 0; i < 4; ++i) {
    if (!FractionWord(b, c, i)) return;
  }
  b.SetDword(kTextLeftSpace, c.numbers[0]);
  b.SetDword(kTextTopSpace, c.numbers[1]);
  b.SetDword(kTextRightSpace, c.numbers[2]);
  b.SetDword(kTextBottomSpace, c.numbers[3]);
}
// --- SCRO, CLIP and DSEA ---

constexpr uint32_t kScrollSourceText = 0x300;   // the text itself
constexpr uint32_t kScrollSourceFile = 0x1000;  // the name of a linked text file
constexpr uint32_t kClipWindowsMetafile = 0x500;
constexpr uint32_t kClipEnhancedMetafile = 0x501;
constexpr uint32_t kClipLinkedFile = 0x1000;

// The text of slot 0 and its source (descriptor 0x107).
void ScrollSource(Builder& b, const Command& c, uint32_t source) {
  b.SetLanguageText(kScroTexts, c.Arg(0));
  b.EditDesc(kScroTextTypes,
             [&](void** d) { return qdk::InsertDescParam(d, 0, qdk::QdkValue(source), qdk::kDescTextTypes) == 0; });
}
void ScrollText(Builder& b, const Command& c) { ScrollSource(b, c, kScrollSourceText); }
void ScrollFile(Builder& b, const Command& c) { ScrollSource(b, c, kScrollSourceFile); }

void ScrollFont(Builder& b, const Command& c) {
  Owned name(qdk::MakeQdkText(c.Arg(1).c_str()));
  b.EditDesc(kScroFont, [&](void** d) {
    return name.p != nullptr && qdk::InsertDescParam(d, kFontSize, qdk::QdkValue(c.numbers[0]), qdk::kDescFont) == 0 &&
           qdk::InsertDescParam(d, kFontName, qdk::QdkValue(static_cast<const void*>(name.p)), qdk::kDescFont) == 0;
  });
}

// A signed speed: "-16" is stored as its 32-bit two's complement.
void Speed(Builder& b, const Command& c) {
  const std::string& word = c.Arg(0);
  uint32_t v = 0;
  if (!word.empty() && word[0] == '-' ? Number(word.substr(1), &v) : Number(word, &v)) {
    b.SetDword(kScroProp13, !word.empty() && word[0] == '-' ? 0u - v : v);
  } else {
    b.Fail("speed must be a number: " + word);
  }
}

// The bytes of a file named in the line into property id; false (after saying so) when unreadable.
bool FileBytes(Builder& b, const std::string& file, uint32_t id) {
  Owned bytes;
  uint32_t size = 0;
  if (!b.ReadFile(file, &bytes, &size)) {
    b.Fail("cannot read " + file);
    return false;
  }
  b.SetData(id, qdk::MakeQdkData(bytes.p, size));
  return true;
}

// The metafile kind of a file name's extension, 0 for neither .wmf nor .emf.
uint32_t MetafileKind(const std::string& name) {
  const uint32_t type = packager::GetQdkFileType(name.c_str());
  return type == kClipWindowsMetafile || type == kClipEnhancedMetafile ? type : 0;
}

void Metafile(Builder& b, const Command& c) {
  const uint32_t kind = MetafileKind(c.Arg(0));
  if (kind == 0) {
    b.Fail("a metafile must end in .wmf or .emf: " + c.Arg(0));
  } else if (FileBytes(b, c.Arg(0), kClipProp13)) {
    b.SetDword(kClipProp12, kind);
  }
}

void LinkMetafile(Builder& b, const Command& c) {
  if (MetafileKind(c.Arg(0)) == 0) {
    b.Fail("a metafile must end in .wmf or .emf: " + c.Arg(0));
    return;
  }
  b.SetText(kClipProp13, c.Arg(0));
  b.SetDword(kClipProp12, kClipLinkedFile);
}

void Bitmap(Builder& b, const Command& c) { FileBytes(b, c.Arg(0), kDseaProp11); }

// --- Form controls ---

void AnyFont(Builder& b, const Command& c) {
  uint32_t size = 0;
  if (!Number(c.Arg(1), &size)) {
    b.Fail("font: '" + c.Arg(1) + "' is not a size in points");
    return;
  }
  Owned name(qdk::MakeQdkText(c.Arg(2).c_str()));
  b.EditDesc(c.numbers[0], [&](void** d) {
    return name.p != nullptr && qdk::InsertDescParam(d, kFontSize, qdk::QdkValue(size), qdk::kDescFont) == 0 &&
           qdk::InsertDescParam(d, kFontName, qdk::QdkValue(static_cast<const void*>(name.p)), qdk::kDescFont) == 0;
  });
}

void Items(Builder& b, const Command& c) {
  std::string list;
  for (size_t i = 1; i < c.words.size() - 1; ++i) list += (i > 1 ? "\r\n" : "") + c.Arg(i);
  b.SetLanguageText(c.numbers[0], list);
}

// --- Keyframes ---

// The element properties a key may set, by their words.
struct KeyWord {
  const char* word;
  uint32_t id;
};
constexpr KeyWord kKeyWords[] = {
    {"left", kPropLeft},
    {"top", kPropTop},
    {"width", kPropWidth},
    {"height", kPropHeight},
};

// One "NAME N" pair of a key: a placement flag into the keyframe, a value into the values chunk.
bool KeyPair(const std::string& name, const std::string& number, void** desc, void** values, bool* hasValues) {
  uint32_t v = 0;
  if (!Number(number, &v)) return false;
  if (name == "flags") {
    return qdk::InsertDescParam(desc, kKeyFlags, qdk::QdkValue(v), qdk::kDescKeyframe) == base::kSuccess;
  }
  for (const KeyWord& key : kKeyWords) {
    if (name == key.word) {
      *hasValues = true;
      return qdk::InsertTagParam(values, key.id, qdk::QdkValue(v)) == base::kSuccess;
    }
  }
  return false;
}

// A keyframe (descriptor 0x109) of the line: time, a values chunk of the element's tag with the
// values named (when there are any), placement flags. False for a bad key.
bool MakeKeyframe(uint32_t tag, const Command& c, Owned* desc) {
  uint32_t time = 0;
  if (c.words.size() % 2 != 0 || !Number(c.Arg(0), &time)) return false;
  Owned values;
  desc->p = qdk::CreateEmptyDesc();
  bool ok = qdk::CreateQdkObject(tag, &values.p) == base::kSuccess && desc->p != nullptr &&
            qdk::InsertDescParam(&desc->p, kKeyTime, qdk::QdkValue(time), qdk::kDescKeyframe) == base::kSuccess;
  bool hasValues = false;
  for (size_t i = 2; ok && i + 1 < c.words.size(); i += 2) {
    ok = KeyPair(c.words[i], c.words[i + 1], &desc->p, &values.p, &hasValues);
  }
  if (ok && hasValues) {
    Owned data(qdk::MakeQdkData(values.p, qdk::QdkSizeOf(values.p)));
    ok =
        data.p != nullptr && qdk::InsertDescParam(&desc->p, kKeyValues, qdk::QdkValue(static_cast<const void*>(data.p)),
                                                  qdk::kDescKeyframe) == base::kSuccess;
  }
  return ok;
}

// Appends the line's keyframe to the element's key list (property 32).
void Key(Builder& b, const Command& c) {
  Owned desc;
  if (!b.HasRecord() || !MakeKeyframe(b.RecordTag(), c, &desc)) {
    b.Fail("bad key");
    return;
  }
  const uint8_t* old = b.Value(kPropKeyframes);
  std::string list(4, '\0');
  if (old != nullptr) list.assign(reinterpret_cast<const char*>(old), base::LoadLe32(old) + 4);
  list.append(static_cast<const char*>(desc.p), base::LoadLe32(desc.p) + 4);
  base::StoreLe32(list.data(), static_cast<uint32_t>(list.size() - 4));
  if (!b.Insert(kPropKeyframes, list.data())) b.Fail("property 32 is not a key list of this record");
}

// --- The keyword table ---

// What the arguments of a keyword must be.
enum class Args {
  kWords,           // any words
  kTagWord,         // a tag word of four letters
  kNumbers,         // numbers, at most kMaxNumbers
  kNumberThenWord,  // a number (a property id), then a word
  kPairs,           // words in pairs
};

// The current record a keyword needs.
enum class Where {
  kAnyRecord,
  kPresentation,
  kPage,
  kPresentationOrPage,
  kImage,
  kText,
  kFlash,
  kScroll,
  kClip,
  kDsea,
  kElement,  // neither the presentation nor a page (the handler refuses a missing record)
};

constexpr uint32_t kMany = UINT32_MAX;

struct Keyword {
  const char* word;
  uint32_t minArgs;
  uint32_t maxArgs;
  Args args;
  Where where;
  uint32_t id;  // the property of DwordProperty, TextProperty and LanguageTextProperty
  Handler handler;
};

// The keywords of the description language (in step with kMkqdkUsage): the word, the fewest and the
// most arguments, their form, the record they need, the property the row names, the handler.
constexpr Keyword kKeywords[] = {
    {"presentation", 0, 0, Args::kWords, Where::kAnyRecord, 0, Presentation},
    {"page", 1, 1, Args::kWords, Where::kAnyRecord, 0, Page},
    {"element", 1, 1, Args::kTagWord, Where::kAnyRecord, 0, Element},
    {"embed", 2, 2, Args::kWords, Where::kAnyRecord, 0, Embed},
    {"title", 1, 1, Args::kWords, Where::kAnyRecord, kPropName, TextProperty},
    {"width", 1, 1, Args::kNumbers, Where::kAnyRecord, kPropWidth, Geometry},
    {"height", 1, 1, Args::kNumbers, Where::kAnyRecord, kPropHeight, Geometry},
    {"left", 1, 1, Args::kNumbers, Where::kAnyRecord, kPropLeft, Geometry},
    {"top", 1, 1, Args::kNumbers, Where::kAnyRecord, kPropTop, Geometry},
    {"bgcolor", 1, 1, Args::kNumbers, Where::kAnyRecord, kPropBackColor, DwordProperty},
    {"style", 1, 1, Args::kNumbers, Where::kPresentation, kApplStyle, DwordProperty},
    {"windowcolor", 1, 1, Args::kNumbers, Where::kPresentation, kApplWindowColour, DwordProperty},
    {"start", 1, 1, Args::kWords, Where::kPresentation, 0, StartPage},
    {"flags", 1, 1, Args::kNumbers, Where::kPage, kSideFlags, DwordProperty},
    {"foreground", 1, kMany, Args::kWords, Where::kPresentationOrPage, 0, Foreground},
    {"background", 1, kMany, Args::kWords, Where::kPresentationOrPage, 0, Background},
    {"link", 1, 3, Args::kWords, Where::kAnyRecord, 0, Link},
    {"tooltip", 1, 1, Args::kWords, Where::kAnyRecord, kPropTooltips, LanguageTextProperty},
    {"border", 4, 4, Args::kNumbers, Where::kAnyRecord, 0, Border},
    {"circle", 4, 4, Args::kNumbers, Where::kAnyRecord, 0, Circle},
    {"polygon", 6, kMany, Args::kPairs, Where::kAnyRecord, 0, Polygon},
    {"script", 2, 2, Args::kWords, Where::kAnyRecord, 0, Script},
    {"scriptfile", 2, 2, Args::kWords, Where::kAnyRecord, 0, ScriptFile},
    {"picture", 1, 1, Args::kWords, Where::kImage, 0, Picture},
    {"linkpicture", 1, 1, Args::kWords, Where::kImage, 0, LinkPicture},
    {"picturetype", 1, 1, Args::kNumbers, Where::kImage, kImagMediaType, DwordProperty},
    {"imageflags", 1, 1, Args::kNumbers, Where::kImage, kImagFlags, DwordProperty},
    {"origin", 2, 2, Args::kNumbers, Where::kImage, 0, Origin},
    {"flash", 1, 1, Args::kWords, Where::kFlash, 0, Flash},
    {"linkflash", 1, 1, Args::kWords, Where::kFlash, 0, LinkFlash},
    {"flashflags", 1, 1, Args::kNumbers, Where::kFlash, kFlshProp11, DwordProperty},
    {"dword", 2, 2, Args::kNumbers, Where::kAnyRecord, 0, AnyDword},
    {"text", 2, 2, Args::kNumberThenWord, Where::kAnyRecord, 0, AnyText},
    {"data", 2, 2, Args::kNumberThenWord, Where::kAnyRecord, 0, AnyData},
    {"texts", 2, 2, Args::kNumberThenWord, Where::kAnyRecord, 0, AnyLanguageText},
    {"textfont", 2, 2, Args::kNumberThenWord, Where::kText, 0, TextFont},
    {"textcolor", 1, 1, Args::kNumbers, Where::kText, kTextColor, DwordProperty},
    {"align", 1, 2, Args::kWords, Where::kText, 0, Align},
    {"shadow", 3, 3, Args::kNumbers, Where::kText, 0, Shadow},
    {"margins", 4, 4, Args::kNumbers, Where::kText, 0, Margins},
    {"font", 3, 3, Args::kNumberThenWord, Where::kElement, 0, AnyFont},
    {"items", 2, kMany, Args::kNumberThenWord, Where::kElement, 0, Items},
    {"key", 1, kMany, Args::kWords, Where::kElement, 0, Key},
    {"passwordbytes", 1, 1, Args::kWords, Where::kPresentation, 0, PasswordBytes},
    {"keyedpassword", 0, 0, Args::kWords, Where::kPresentation, 0, KeyedPassword},
    {"hexdata", 2, 2, Args::kNumberThenWord, Where::kAnyRecord, 0, AnyHexData},
    {"names", 2, kMany, Args::kWords, Where::kAnyRecord, 0, AnyNames},
    {"texttype", 1, 1, Args::kNumbers, Where::kText, 0, TextType},
    {"scrolltext", 1, 1, Args::kWords, Where::kScroll, 0, ScrollText},
    {"scrollfile", 1, 1, Args::kWords, Where::kScroll, 0, ScrollFile},
    {"scrollfont", 2, 2, Args::kNumberThenWord, Where::kScroll, 0, ScrollFont},
    {"speed", 1, 1, Args::kWords, Where::kScroll, 0, Speed},
    {"scrollflags", 1, 1, Args::kNumbers, Where::kScroll, kScroProp14, DwordProperty},
    {"metafile", 1, 1, Args::kWords, Where::kClip, 0, Metafile},
    {"linkmetafile", 1, 1, Args::kWords, Where::kClip, 0, LinkMetafile},
    {"bitmap", 1, 1, Args::kWords, Where::kDsea, 0, Bitmap},
};

constexpr bool NumbersFit() {
  for (const Keyword& k : kKeywords) {
    if (k.args == Args::kNumbers && k.maxArgs > kMaxNumbers) return false;
  }
  return true;
}
static_assert(NumbersFit(), "a keyword takes more numbers than a Command holds");

const Keyword* FindKeyword(const std::string& word) {
  for (const Keyword& k : kKeywords) {
    if (word == k.word) return &k;
  }
  return nullptr;
}

bool InRecord(Where where, uint32_t tag) {
  switch (where) {
    case Where::kAnyRecord: return true;
    case Where::kPresentation: return tag == qdk::kTagAPPL;
    case Where::kPage: return tag == qdk::kTagSIDE;
    case Where::kPresentationOrPage: return tag == qdk::kTagAPPL || tag == qdk::kTagSIDE;
    case Where::kImage: return tag == qdk::kTagIMAG;
    case Where::kText: return tag == qdk::kTagTEXT;
    case Where::kFlash: return tag == qdk::kTagFLSH;
    case Where::kScroll: return tag == qdk::kTagSCRO;
    case Where::kClip: return tag == qdk::kTagCLIP;
    case Where::kDsea: return tag == qdk::kTagDSEA;
    case Where::kElement: return tag != qdk::kTagAPPL && tag != qdk::kTagSIDE;
  }
  return false;
}

// Whether the arguments have the keyword's count and form; numbers are read into c->numbers.
bool ArgumentsFit(const Keyword& k, Command* c) {
  size_t count = c->words.size() - 1;
  if (count < k.minArgs || count > k.maxArgs) return false;
  switch (k.args) {
    case Args::kWords: return true;
    case Args::kTagWord: return c->Arg(0).size() == 4;
    case Args::kPairs: return count % 2 == 0;
    case Args::kNumberThenWord: return Number(c->Arg(0), &c->numbers[0]);
    case Args::kNumbers:
      for (size_t i = 0; i < count; ++i) {
        if (!Number(c->Arg(i), &c->numbers[i])) return false;
      }
      return true;
  }
  return false;
}

// --- Messages ---

std::string RecordName(uint32_t tag) {
  if (tag == 0) return "no record (write 'presentation' first)";
  if (tag == qdk::kTagAPPL) return "the presentation record";
  if (tag == qdk::kTagSIDE) return "a page record";
  char letters[5] = {static_cast<char>(tag), static_cast<char>(tag >> 8), static_cast<char>(tag >> 16),
                     static_cast<char>(tag >> 24), 0};
  return std::string("an element ") + letters;
}

const char* PlaceName(Where where) {
  switch (where) {
    case Where::kAnyRecord: return "any record";
    case Where::kPresentation: return "the presentation record";
    case Where::kPage: return "a page record";
    case Where::kPresentationOrPage: return "the presentation or a page";
    case Where::kImage: return "an element IMAG";
    case Where::kText: return "an element TEXT";
    case Where::kFlash: return "an element FLSH";
    case Where::kScroll: return "an element SCRO";
    case Where::kClip: return "an element CLIP";
    case Where::kDsea: return "an element DSEA";
    case Where::kElement: return "an element";
  }
  return "another record";
}

std::string ArgumentsName(const Keyword& k) {
  std::string count = k.minArgs == k.maxArgs ? std::to_string(k.minArgs)
                      : k.maxArgs == kMany   ? "at least " + std::to_string(k.minArgs)
                                             : std::to_string(k.minArgs) + " to " + std::to_string(k.maxArgs);
  switch (k.args) {
    case Args::kWords: return count + (k.maxArgs == 1 ? " word (quote a text with blanks)" : " words");
    case Args::kTagWord: return "a tag of four letters (UNIV, IMAG, TEXT, ...)";
    case Args::kNumbers: return count + (k.maxArgs == 1 ? " number" : " numbers");
    case Args::kNumberThenWord: return "a property number and a word";
    case Args::kPairs: return count + " numbers in pairs";
  }
  return count;
}

// ": 'x' is no number" for the first argument that should be a number and is not.
std::string RejectedWord(const Keyword& k, const Command& c) {
  size_t count = c.words.size() - 1;
  if (count < k.minArgs || count > k.maxArgs) return ", not " + std::to_string(count);
  size_t numbers = k.args == Args::kNumbers ? count : k.args == Args::kNumberThenWord ? 1 : 0;
  for (size_t i = 0; i < numbers; ++i) {
    uint32_t v = 0;
    if (!Number(c.Arg(i), &v)) return ": '" + c.Arg(i) + "' is no 32-bit number";
  }
  return "";
}

// --- Lines ---

// One line of the description: blank lines and comments ('#' first) do nothing; otherwise the first
// word is the keyword, the rest its arguments.
void ReadLine(Builder& b, const std::string& row) {
  if (row.size() > kMaxLineLength) {
    b.Fail("line too long");
    return;
  }
  std::string text;
  uint32_t missing = 0;
  if (!ToWindows1252(row, &text, &missing)) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", missing);
    b.Fail(std::string("the character ") + code + " has no place in Windows-1252, the code page of presentations");
    return;
  }
  Command c;
  if (!Tokenize(text, &c.words)) {
    b.Fail("unclosed quote");
    return;
  }
  if (c.words.empty() || c.words[0][0] == '#') return;
  const Keyword* k = FindKeyword(c.words[0]);
  if (k == nullptr) {
    b.Fail("unknown keyword '" + c.words[0] + "' (mkqdk --help lists them)");
    return;
  }
  if (!InRecord(k->where, b.RecordTag())) {
    b.Fail("'" + c.words[0] + "' cannot be used in " + RecordName(b.RecordTag()) + " (it belongs to " +
           PlaceName(k->where) + ")");
    return;
  }
  if (!ArgumentsFit(*k, &c)) {
    b.Fail("'" + c.words[0] + "' takes " + ArgumentsName(*k) + RejectedWord(*k, c));
    return;
  }
  c.id = k->id;
  k->handler(b, c);
}

// The description line by line, to the first failure; '\n' ends a line, and the text behind the
// last one is a line too.
void ReadLines(Builder& b, const std::string& text) {
  size_t pos = 0;
  while (!b.Failed()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    b.NextLine();
    ReadLine(b, text.substr(pos, end - pos));
    if (end == text.size()) break;
    pos = end + 1;
  }
}

}  // namespace

base::StatusCode BuildPresentationFromText(const std::string& text, const std::string& baseFolder,
                                           MkqdkFileReader reader, void** presentation, std::string* error,
                                           MkqdkSummary* summary, const std::vector<std::string>* installedFonts) {
  if (presentation == nullptr) return base::kInvalidArg;
  *presentation = nullptr;
  Builder builder(baseFolder, reader);
  if (!builder.Begin()) return builder.Fail("out of memory");
  builder.SetInstalledFonts(installedFonts);
  ReadLines(builder, text);
  base::StatusCode result = builder.Finish(presentation, error);
  if (summary != nullptr) {
    summary->pages = static_cast<uint32_t>(builder.Pages().size());
    summary->elements = static_cast<uint32_t>(builder.ElementCount());
  }
  return result;
}

}  // namespace tools
