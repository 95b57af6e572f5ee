// What each keyword of a description does to the current record: the records, their properties
// named by the table row or by the line, and the properties of each kind of element.
#include <cstdio>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "base/memblock.h"
#include "control/flash_element.h"  // the stream form's constants
#include "packager/container_services.h"
#include "qdk/qdk.h"
#include "tools/mkqdk/mkqdk_internal.h"

namespace tools::mkqdk_internal {

using namespace qdk::ids;

namespace {

constexpr uint32_t kMediaTypeLinked = 0x1000;  // IMAG media type of a picture file beside the presentation

// A file beside the presentation: its name in property id, and in property sourceId the value that
// says the name is a file's.
void LinkedFile(Builder& b, const std::string& name, uint32_t id, uint32_t sourceId, uint32_t linked) {
  b.SetText(id, name);
  b.SetDword(sourceId, linked);
}

}  // namespace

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
  if (b.Pages().empty()) {
    b.Fail("element before any page: an element belongs to the page above it (write 'page NAME' first)");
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

namespace {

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

}  // namespace

void StartPage(Builder& b, const Command& c) {
  b.SetText(kApplStartPage, c.Arg(0));
  b.ReferPage(c.Arg(0), "start page");
}

namespace {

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

}  // namespace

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

namespace {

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

// A 16.16 fraction of the page for a border's width and a TEXT element's margins and shadow: with a
// point, or hexadecimal.
bool FractionWord(Builder& b, const Command& c, size_t i) {
  const std::string& word = c.Arg(i);
  if (word.find('.') != std::string::npos || word.rfind("0x", 0) == 0 || word.rfind("-0x", 0) == 0) return true;
  b.Fail("'" + c.words[0] + "' takes fractions of the page with a point (such as 0.02), not '" + word + "'");
  return false;
}

// The border types: 0x100 to 0x900, the row of the sides' colour order (0x600 and above blend the
// colours).
constexpr uint32_t kBorderTypeStep = 0x100;
constexpr uint32_t kBorderTypeLast = 0x900;

}  // namespace

// The start password (APPL 28, descriptor 0x108): the stored bytes of the scrambled form, given in
// hexadecimal, or the flag of the keyed form.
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

namespace {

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

}  // namespace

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
  LinkedFile(b, c.Arg(0), kImagPicture, kImagMediaType, kMediaTypeLinked);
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
  LinkedFile(b, c.Arg(0), kFlshProp13, kFlshProp12, control::kFlashStorageLinked);
}

namespace {

// The alignment words of a TEXT element and their bits of property 13.
struct AlignWord {
  const char* word;
  uint32_t bits;
};
constexpr AlignWord kAlignWords[] = {
    {"left", 0x01}, {"right", 0x02}, {"centre", 0x04}, {"center", 0x04}, {"scroll", 0x100},
};

}  // namespace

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

namespace {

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

}  // namespace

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
  LinkedFile(b, c.Arg(0), kClipProp13, kClipProp12, kClipLinkedFile);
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

namespace {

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

}  // namespace

// Appends the line's keyframe to the element's key list (property 32).
void Key(Builder& b, const Command& c) {
  Owned desc;
  if (!b.HasRecord() || !MakeKeyframe(b.RecordTag(), c, &desc)) {
    b.Fail("bad key");
    return;
  }
  b.AppendToList(kPropKeyframes, desc.p, "a key list");
}

// --- MOVI, the sound list and PANO ---

namespace {

constexpr uint32_t kMovieEmbedded = 0;        // MOVI 23: property 11 holds the movie's bytes
constexpr uint32_t kMovieLinked = 0x1000;     // MOVI 23: property 11 names a file
constexpr uint32_t kPanoramaSniffed = 0;      // PANO 16: the picture's format found from its bytes
constexpr uint32_t kPanoramaLinked = 0x1000;  // PANO 16: property 17 names a file
constexpr int32_t kWholeCircle = 360;         // degrees

// The kinds of sound that PlaySound plays: the media type codes of their extensions.
bool IsSoundKind(uint32_t kind) { return kind == 0x100 || kind == 0x101 || kind == 0x102 || kind == 0x104; }

}  // namespace

void Movie(Builder& b, const Command& c) {
  if (FileBytes(b, c.Arg(0), kMoviProp11)) b.SetDword(kMoviProp23, kMovieEmbedded);
}

void LinkMovie(Builder& b, const Command& c) { LinkedFile(b, c.Arg(0), kMoviProp11, kMoviProp23, kMovieLinked); }

// A sound of the presentation's sound list: its name, its kind and its file's name.
void Sound(Builder& b, const Command& c) {
  const std::string& name = c.Arg(0);
  const std::string& file = c.Arg(1);
  const uint32_t kind = packager::GetQdkFileType(file.c_str());
  if (!IsSoundKind(kind)) {
    b.Fail("sound '" + name + "': " + file + " is no sound the player plays (.wav, .mp3, .mid, .mpa ...)");
    return;
  }
  if (b.HasSound(name)) {
    b.Fail("sound '" + name + "' is already in the sound list");
    return;
  }
  Owned desc(qdk::CreateEmptyDesc());
  Owned nameText(qdk::MakeQdkText(name.c_str()));
  Owned fileText(qdk::MakeQdkText(file.c_str()));
  const bool made =
      desc.p != nullptr && nameText.p != nullptr && fileText.p != nullptr &&
      qdk::InsertDescParam(&desc.p, kSoundProp0, qdk::QdkValue(static_cast<const void*>(nameText.p)),
                           qdk::kDescSound) == base::kSuccess &&
      qdk::InsertDescParam(&desc.p, kSoundProp1, qdk::QdkValue(kind), qdk::kDescSound) == base::kSuccess &&
      qdk::InsertDescParam(&desc.p, kSoundProp5, qdk::QdkValue(static_cast<const void*>(fileText.p)),
                           qdk::kDescSound) == base::kSuccess;
  if (!made) {
    b.Fail("out of memory");
    return;
  }
  b.AppendToList(kApplSoundList, desc.p, "a sound list");
  b.AddSound(name);
}

// A click plays the sound: the link is the PlaySound statement.
void PlaySoundLink(Builder& b, const Command& c) {
  const std::string& name = c.Arg(0);
  if (name.find('"') != std::string::npos) {
    b.Fail("'playsound' name '" + name + "' holds a quote");
    return;
  }
  b.SetText(kPropLink, "PlaySound \"" + name + "\"");
  b.PlaySoundAt(name);
}

void Panorama(Builder& b, const Command& c) {
  if (FileBytes(b, c.Arg(0), kPanoProp17)) b.SetDword(kPanoProp16, kPanoramaSniffed);
}

void LinkPanorama(Builder& b, const Command& c) { LinkedFile(b, c.Arg(0), kPanoProp17, kPanoProp16, kPanoramaLinked); }

// Yaw, pitch and field of view in whole degrees: a yaw within a turn either way, a pitch from
// straight down to straight up, a field of view above 0 and below a half turn.
void View(Builder& b, const Command& c) {
  for (size_t i = 0; i < 3; ++i) {
    if (c.Arg(i).find('.') != std::string::npos) {
      b.Fail("'view' takes whole degrees, not '" + c.Arg(i) + "'");
      return;
    }
  }
  const auto yaw = static_cast<int32_t>(c.numbers[0]);
  const auto pitch = static_cast<int32_t>(c.numbers[1]);
  const auto zoom = static_cast<int32_t>(c.numbers[2]);
  if (yaw <= -kWholeCircle || yaw >= kWholeCircle || pitch < -kWholeCircle / 4 || pitch > kWholeCircle / 4 ||
      zoom <= 0 || zoom >= kWholeCircle / 2) {
    b.Fail("'view' is a yaw from -359 to 359, a pitch from -90 to 90 and a field of view from 1 to 179 degrees");
    return;
  }
  b.SetDword(kPanoProp12, c.numbers[0]);
  b.SetDword(kPanoProp13, c.numbers[1]);
  b.SetDword(kPanoProp14, c.numbers[2]);
}

// A signed speed in tenths of a degree per tick.
void PanoramaSpeed(Builder& b, const Command& c) {
  uint32_t v = 0;
  if (c.Arg(0).find('.') != std::string::npos || !Number(c.Arg(0), &v)) {
    b.Fail("'panospeed' takes a whole number of tenths of a degree, not '" + c.Arg(0) + "'");
    return;
  }
  b.SetDword(kPanoProp18, v);
}

}  // namespace tools::mkqdk_internal
