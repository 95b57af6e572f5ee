// mkqdk's keywords: the usage text, the table of keywords with the arguments and the record each
// takes and its action, and the messages naming what did not fit.
#include <string>

#include "qdk/qdk.h"
#include "tools/mkqdk/mkqdk_internal.h"

namespace tools {
// The keywords in the order of the table kKeywords below; the two stay in step.
const char kMkqdkUsage[] =
    "usage: mkqdk DESCRIPTION.txt OUT.qdk   (exit 0 written, 1 a bad description or file, 2 usage)\n"
    "\n"
    "A description is a list of lines; '#' starts a comment line. Words are separated by blanks;\n"
    "\"quoted text\" may hold blanks and the escapes \\n (a line break, written CR LF), \\t \\\" \\\\.\n"
    "Numbers are decimal or 0x hex; a number with a point (0.25) is a 16.16 fraction of the page.\n"
    "File names are relative to the description's folder. An element's left, top, width and height\n"
    "are fractions of the page written with a point (1.0 is the whole page); the presentation's\n"
    "width and height are pixels.\n"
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
    "  textcolor N             TEXT: colour of a plain text (11), 0xRRGGBB; SCRO: the text's colour\n"
    "                          (11)\n"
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
    "  bitmap FILE             DSEA: a .bmp file's bytes (11)\n"
    "  movie FILE              MOVI: the movie's bytes (11; its storage 23 = 0, embedded)\n"
    "  linkmovie NAME          MOVI: a linked movie file's name (11, 23 = 0x1000), read beside the\n"
    "                          presentation\n"
    "  movieflags N            MOVI: flags (22): 1 start when shown, 2 loop (the system's video\n"
    "                          window), 4 play through the media engine (MPEG)\n"
    "  sound NAME FILE         presentation: a sound of the sound list (17, descriptor 0x106: 0 NAME,\n"
    "                          1 its kind from FILE's extension: .wav, .mp3, .mid, .mpa ..., 5 FILE,\n"
    "                          read beside the presentation when played)\n"
    "  playsound NAME          7: a click plays the sound NAME of the sound list (PlaySound)\n"
    "  panorama FILE           PANO: the 360-degree picture's bytes (17; its source 16 = 0, the\n"
    "                          format found from the bytes)\n"
    "  linkpanorama NAME       PANO: a linked picture file's name (17, 16 = 0x1000)\n"
    "  view YAW PITCH ZOOM     PANO: the view's yaw, pitch and field of view in whole degrees (12-14)\n"
    "  panoflags N             PANO: flags (11): 1 turn when shown, 2 keep turning, 4 the mouse turns,\n"
    "                          8 the keys turn and zoom, 0x10 limits, 0x20 smooth\n"
    "  panospeed N             PANO: tenths of a degree per 40 ms (18); negative numbers turn left\n";

namespace mkqdk_internal {

namespace {

using namespace qdk::ids;

// --- The keyword table ---

// What the arguments of a keyword must be.
enum class Args {
  // Only the count is checked. c.numbers stays untouched, so a handler that expects a number among
  // these words, such as the SPEED of link, has to read it from the word itself.
  kWords,           // any words
  // Only the length is tested, four bytes, not whether they are letters or a known tag: "element
  // ABCD" passes this check and "element TXT" does not.
  kTagWord,         // a tag word of four letters
  // Argument i is parsed into c.numbers[i], so the three arguments of shadow arrive in slots 0, 1
  // and 2.
  kNumbers,         // numbers, at most kMaxNumbers
  // Only the first argument is parsed, into c.numbers[0]. What follows stays text, including the
  // SIZE of "font ID SIZE NAME" and the item words of "items".
  kNumberThenWord,  // a number (a property id), then a word
  // Only an even count is checked; the words are not parsed here, so a row of this form is not
  // bound by kMaxNumbers. With polygon's minimum of 6, seven words are refused and eight pass.
  kPairs,           // words in pairs
};

// The current record a keyword needs.
enum class Where {
  // Also lets a keyword through when there is no current record at all, which "presentation" needs
  // as the first line. Any stricter order is left to the handlers.
  kAnyRecord,
  kPresentation,
  kPage,
  kPresentationOrPage,
  kImage,
  kText,
  kFlash,
  kScroll,
  kTextOrScroll,
  kClip,
  kDsea,
  kMovie,
  kPanorama,
  kElement,  // neither the presentation nor a page (the handler refuses a missing record)
};

// Stands for "no upper limit" in maxArgs. The count check needs no special case for it, since a
// count does not exceed it in practice, but ArgumentsName tests for it to write "at least N".
constexpr uint32_t kMany = UINT32_MAX;

// One row of the table. FindKeyword matches the word, InRecord tests the place, ArgumentsFit tests
// count and form, and only then does RunCommand call the handler; a new keyword therefore needs a
// row here and its lines in the usage text.
struct Keyword {
  const char* word;
  // Both limits are inclusive and count the words after the keyword, so "title Hello" has one
  // argument.
  uint32_t minArgs;
  // In a row of the form kNumbers this may not exceed kMaxNumbers, or the static_assert below the
  // table stops the build.
  uint32_t maxArgs;
  Args args;
  Where where;
  // RunCommand copies it to c.id before the call, which lets one handler serve several rows. The
  // Geometry rows use it too, to tell width, height, left and top apart; rows that name no
  // property hold 0.
  uint32_t id;  // the property of DwordProperty, TextProperty and LanguageTextProperty
  // Called as handler(b, c) once the record, count and form have been accepted, so it can rely on
  // the argument count lying within the row's limits.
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
    {"textcolor", 1, 1, Args::kNumbers, Where::kTextOrScroll, kTextColor, DwordProperty},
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
    {"movie", 1, 1, Args::kWords, Where::kMovie, 0, Movie},
    {"linkmovie", 1, 1, Args::kWords, Where::kMovie, 0, LinkMovie},
    {"movieflags", 1, 1, Args::kNumbers, Where::kMovie, kMoviProp22, DwordProperty},
    {"sound", 2, 2, Args::kWords, Where::kPresentation, 0, Sound},
    {"playsound", 1, 1, Args::kWords, Where::kAnyRecord, 0, PlaySoundLink},
    {"panorama", 1, 1, Args::kWords, Where::kPanorama, 0, Panorama},
    {"linkpanorama", 1, 1, Args::kWords, Where::kPanorama, 0, LinkPanorama},
    {"view", 3, 3, Args::kNumbers, Where::kPanorama, 0, View},
    {"panoflags", 1, 1, Args::kNumbers, Where::kPanorama, kPanoProp11, DwordProperty},
    {"panospeed", 1, 1, Args::kWords, Where::kPanorama, 0, PanoramaSpeed},
};

// Evaluated by the compiler over the whole table, so a row that would let ArgumentsFit write past
// the end of c.numbers cannot be built.
constexpr bool NumbersFit() {
  for (const Keyword& k : kKeywords) {
    // Only kNumbers rows are tested because the other forms store at most one number, in slot 0. A
    // kNumbers row with kMany would fail here, which is why an open-ended list of numbers such as
    // polygon's uses kPairs.
    if (k.args == Args::kNumbers && k.maxArgs > kMaxNumbers) return false;
  }
  return true;
}
// Adding a row with more numbers means raising kMaxNumbers or letting the handler parse the words
// itself.
static_assert(NumbersFit(), "a keyword takes more numbers than a Command holds");

// Searches from the top and returns the first match, so a second row with the same word would
// never be reached. The pointer refers to the constant table and stays valid for the whole run.
const Keyword* FindKeyword(const std::string& word) {
  for (const Keyword& k : kKeywords) {
    // The comparison is exact and case-sensitive: "Title" does not find "title".
    if (word == k.word) return &k;
  }
  // The caller must test for null before it uses the row; RunCommand turns it into the "unknown
  // keyword" message.
  return nullptr;
}

// Tells whether a keyword may be used while the record with this tag is current; a tag of 0 means
// that there is none. A value added to Where needs a case here and in PlaceName, as without one
// its keywords would be refused in every record.
bool InRecord(Where where, uint32_t tag) {
  switch (where) {
    // True for tag 0 as well, so "title" on the first line passes this test and the missing record
    // is left to the handler.
    case Where::kAnyRecord: return true;
    case Where::kPresentation: return tag == qdk::kTagAPPL;
    case Where::kPage: return tag == qdk::kTagSIDE;
    case Where::kPresentationOrPage: return tag == qdk::kTagAPPL || tag == qdk::kTagSIDE;
    case Where::kImage: return tag == qdk::kTagIMAG;
    case Where::kText: return tag == qdk::kTagTEXT;
    case Where::kFlash: return tag == qdk::kTagFLSH;
    case Where::kScroll: return tag == qdk::kTagSCRO;
    case Where::kTextOrScroll: return tag == qdk::kTagTEXT || tag == qdk::kTagSCRO;
    case Where::kClip: return tag == qdk::kTagCLIP;
    case Where::kDsea: return tag == qdk::kTagDSEA;
    case Where::kMovie: return tag == qdk::kTagMOVI;
    case Where::kPanorama: return tag == qdk::kTagPANO;
    // Tested by exclusion, so element tags without a Where value of their own are accepted too.
    // Tag 0 is neither of the two and also passes.
    case Where::kElement: return tag != qdk::kTagAPPL && tag != qdk::kTagSIDE;
  }
  // Reached only by a value without a case above; the keyword is then refused rather than run in
  // the wrong record.
  return false;
}

// Whether the arguments have the keyword's count and form; numbers are read into c->numbers.
bool ArgumentsFit(const Keyword& k, Command* c) {
  // The first word is the keyword itself, so "border 0x100 0.01 0 0" has five words and a count of
  // 4. The list must not be empty, or the unsigned subtraction would wrap round.
  size_t count = c->words.size() - 1;
  // The count has to be settled before the form, because the cases below read Arg(0) and write one
  // slot per argument without checking that either exists.
  if (count < k.minArgs || count > k.maxArgs) return false;
  switch (k.args) {
    case Args::kWords: return true;
    case Args::kTagWord: return c->Arg(0).size() == 4;
    case Args::kPairs: return count % 2 == 0;
    // Such rows have a minimum of at least 2, so Arg(0) exists here. The parsed number is left in
    // slot 0 for the handler.
    case Args::kNumberThenWord: return Number(c->Arg(0), &c->numbers[0]);
    case Args::kNumbers:
      for (size_t i = 0; i < count; ++i) {
        // Stops at the first word that is not a number. Slots filled before it keep their values,
        // which does no harm because RunCommand then reports the error and does not call the
        // handler.
        if (!Number(c->Arg(i), &c->numbers[i])) return false;
      }
      return true;
  }
  return false;
}

// --- Messages ---

std::string RecordName(uint32_t tag) {
  // Has to come before the letters are taken from the tag: four zero bytes would give an empty
  // name.
  if (tag == 0) return "no record (write 'presentation' first)";
  if (tag == qdk::kTagAPPL) return "the presentation record";
  if (tag == qdk::kTagSIDE) return "a page record";
  // The first letter sits in the lowest byte, so 0x47414D49 is taken apart as 49, 4D, 41, 47 and
  // reads "IMAG". The closing zero ends the string for the concatenation below.
  char letters[5] = {static_cast<char>(tag), static_cast<char>(tag >> 8), static_cast<char>(tag >> 16),
                     static_cast<char>(tag >> 24), 0};
  return std::string("an element ") + letters;
}

// The counterpart of InRecord for messages: it words the same condition that InRecord tests, so a
// change to one case has to be made in both.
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
    case Where::kTextOrScroll: return "an element TEXT or SCRO";
    case Where::kClip: return "an element CLIP";
    case Where::kDsea: return "an element DSEA";
    case Where::kMovie: return "an element MOVI";
    case Where::kPanorama: return "an element PANO";
    case Where::kElement: return "an element";
  }
  // Keeps the message readable for a value without a case; it matches the false that InRecord
  // returns for it.
  return "another record";
}

// Words what the row expects, to follow "'KEYWORD' takes " in RunCommand's message. It depends on
// the row alone; what was wrong with the actual arguments is added by RejectedWord.
std::string ArgumentsName(const Keyword& k) {
  // Three forms: equal limits give one number ("2" for sound), kMany gives "at least 6" for
  // polygon, and other ranges give "1 to 3" for link. kMany is tested before the range is written,
  // so that its huge value does not appear in a message.
  std::string count = k.minArgs == k.maxArgs ? std::to_string(k.minArgs)
                      : k.maxArgs == kMany   ? "at least " + std::to_string(k.minArgs)
                                             : std::to_string(k.minArgs) + " to " + std::to_string(k.maxArgs);
  switch (k.args) {
    // A text with blanks but no quotes is split into several arguments, hence the hint for
    // one-word keywords: "title My Show" is answered with "takes 1 word (quote a text with
    // blanks), not 2".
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
  // Counted as in ArgumentsFit, and the two must agree, or the message would give a different
  // reason from the one that led to the refusal.
  size_t count = c.words.size() - 1;
  // A wrong count is reported before any word is examined, since ArgumentsFit did not look at the
  // words in that case either: "link" alone ends in "takes 1 to 3 words, not 0".
  if (count < k.minArgs || count > k.maxArgs) return ", not " + std::to_string(count);
  // How many leading arguments had to be numbers: all of them for kNumbers, the first for
  // kNumberThenWord, none for the other forms, whose loop is then skipped.
  size_t numbers = k.args == Args::kNumbers ? count : k.args == Args::kNumberThenWord ? 1 : 0;
  for (size_t i = 0; i < numbers; ++i) {
    uint32_t v = 0;
    // Parses again into a scratch variable, because ArgumentsFit returns only yes or no. "width
    // abc" gives "'width' takes 1 number: 'abc' is no 32-bit number".
    if (!Number(c.Arg(i), &v)) return ": '" + c.Arg(i) + "' is no 32-bit number";
  }
  // Nothing to add when the count is within the limits and no number was rejected, as for a tag of
  // three letters or an odd number of polygon words; the text of ArgumentsName then says it alone.
  return "";
}

}  // namespace

// Runs one line of the description, already split into words. It checks keyword, record and
// arguments in that order, reports the first that fails through b.Fail and returns, so a handler
// is not called for a refused line. c.words must hold at least the keyword.
void RunCommand(Builder& b, Command& c) {
  const Keyword* k = FindKeyword(c.words[0]);
  if (k == nullptr) {
    b.Fail("unknown keyword '" + c.words[0] + "' (mkqdk --help lists them)");
    return;
  }
  // Checked before the arguments, so a keyword in the wrong place is reported as such even when
  // its arguments are wrong too: "picture" without a file on a page names the record, not the
  // count.
  if (!InRecord(k->where, b.RecordTag())) {
    b.Fail("'" + c.words[0] + "' cannot be used in " + RecordName(b.RecordTag()) + " (it belongs to " +
           PlaceName(k->where) + ")");
    return;
  }
  // Besides testing, this fills c.numbers, so it has to run before the handler, which may read its
  // values from there.
  if (!ArgumentsFit(*k, &c)) {
    b.Fail("'" + c.words[0] + "' takes " + ArgumentsName(*k) + RejectedWord(*k, c));
    return;
  }
  // Must be set before the call: DwordProperty serves bgcolor, style, flags and others, and the id
  // is what distinguishes their rows. For "dword ID N" the row holds 0 and the property number is
  // in c.numbers[0] instead.
  c.id = k->id;
  k->handler(b, c);
}

}  // namespace mkqdk_internal
}  // namespace tools
