#include "tools/mkqdk/mkqdk.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/memblock.h"
#include "qdk/qdk.h"
#include "packager/container_services.h"
#include "packager/document.h"
#include "packager/serializer.h"

namespace tools {

const char kMkqdkUsage[] =
    "usage: mkqdk DESCRIPTION.txt OUT.qdk\n"
    "\n"
    "A description is a list of lines; '#' starts a comment line. Words are separated by blanks;\n"
    "\"quoted text\" may hold blanks and the escapes \\n \\t \\\" \\\\. Numbers are decimal or 0x hex;\n"
    "a number with a point (0.25) is a 16.16 fraction of the page. File names are relative to the\n"
    "description's folder.\n"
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
    "  start NAME              name of the start page (14)\n"
    "  flags N                 page flags (14): 1 foreground, 2 background page\n"
    "  foreground NAMES...     page or presentation foreground pages (15 / 26)\n"
    "  background NAMES...     page or presentation background pages (16 / 27)\n"
    "  link TEXT               7: page name or statements run on a click\n"
    "  tooltip TEXT            8: tooltip text (language slot 0)\n"
    "  border TYPE W IN OUT    4: border type (0x100-0x900), width fraction, inner, outer colour\n"
    "  circle CX CY RA RB      2: ellipse by centre and radii (fractions)\n"
    "  polygon X Y X Y ...     2: polygon points (fractions), at least three\n"
    "  script EVENT TEXT       3: the script of an event (onConstruct, onLeftDown, ... or its number)\n"
    "  picture FILE            IMAG: the picture's bytes (22) and media type code (14)\n"
    "  linkpicture NAME        IMAG: a linked picture file's name (22, type 14 = 0x1000), read by\n"
    "                          the player beside the presentation\n"
    "  picturetype N           IMAG: media type code (14): 0 sniffed, 1 JPEG, 2 BMP, 0x1000 linked\n"
    "  imageflags N            IMAG: image flags (11): 0x100 clip, 0x200 scale, 0x300 tile, 0x400\n"
    "                          zoom, plus 1 for smoothing\n"
    "  origin X Y              IMAG: origin (12, 13) in page pixels\n"
    "  dword ID N              any dword property\n"
    "  text ID TEXT            any text property\n"
    "  data ID FILE            any data property, from a file\n"
    "  texts ID TEXT           any per-language text property (descriptor 0x102), slot 0\n"
    "  textfont SIZE NAME      TEXT: font (12, descriptor 0x103: 0 size in points, 1 face name)\n"
    "  key MS [left F] [top F] [width F] [height F] [flags N]\n"
    "                          32: appends a keyframe at MS milliseconds after the element appears,\n"
    "                          with the values given and placement flags N (keys in time order)\n";

namespace {

constexpr uint32_t kApplStartPage = 14;
constexpr uint32_t kApplForeground = 26;
constexpr uint32_t kApplBackground = 27;
constexpr uint32_t kSideForeground = 15;
constexpr uint32_t kSideBackground = 16;
constexpr uint32_t kImagFlags = 11;
constexpr uint32_t kImagOriginX = 12;
constexpr uint32_t kImagOriginY = 13;
constexpr uint32_t kImagType = 14;
constexpr uint32_t kImagLinked = 0x1000;
constexpr uint32_t kImagPicture = 22;
constexpr uint32_t kFormatLevel = 2;
constexpr uint32_t kMaxLineLength = 1 << 20;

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

class Builder {
 public:
  Builder(std::string base, MkqdkFileReader reader) : base_(std::move(base)), reader_(reader) {}

  base::StatusCode Run(const std::string& text, void** out, std::string* error) {
    document_.reset(packager::CreateDocument());
    if (!document_) return Fail("out of memory");
    size_t pos = 0;
    while (pos <= text.size() && status_ == base::kSuccess) {
      size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      ++line_;
      std::string row = text.substr(pos, end - pos);
      pos = end + 1;
      if (row.size() > kMaxLineLength) {
        Fail("line too long");
        break;
      }
      Line(row);
      if (end == text.size()) break;
    }
    if (status_ == base::kSuccess) Commit();
    if (status_ == base::kSuccess && document_->root.chunk == nullptr) Fail("no presentation record");
    if (status_ == base::kSuccess) {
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
    if (status_ != base::kSuccess && error != nullptr) *error = message_;
    return status_;
  }

 private:
  base::StatusCode Fail(const std::string& what) {
    if (status_ == base::kSuccess) {
      status_ = base::kFail;
      message_ = "line " + std::to_string(line_) + ": " + what;
    }
    return status_;
  }

  static bool Tokenize(const std::string& row, std::vector<std::string>* words) {
    size_t i = 0;
    while (i < row.size()) {
      char c = row[i];
      if (c == ' ' || c == '\t' || c == '\r') {
        ++i;
        continue;
      }
      std::string word;
      if (c == '"') {
        ++i;
        bool closed = false;
        while (i < row.size()) {
          char d = row[i++];
          if (d == '"') {
            closed = true;
            break;
          }
          if (d == '\\' && i < row.size()) {
            char e = row[i++];
            word += e == 'n' ? '\n' : e == 't' ? '\t' : e;
          } else {
            word += d;
          }
        }
        if (!closed) return false;
      } else {
        while (i < row.size() && row[i] != ' ' && row[i] != '\t' && row[i] != '\r') word += row[i++];
      }
      words->push_back(word);
    }
    return true;
  }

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

  bool Numbers(const std::vector<std::string>& w, size_t from, size_t count, uint32_t* out) {
    if (w.size() != from + count) return false;
    for (size_t i = 0; i < count; ++i) {
      if (!Number(w[from + i], &out[i])) return false;
    }
    return true;
  }

  bool ReadFile(const std::string& name, Owned* block, uint32_t* size) {
    std::string path = name;
    bool absolute = !name.empty() && (name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos);
    if (!absolute && !base_.empty()) path = base_ + "/" + name;
    void* data = nullptr;
    if (reader_ == nullptr || reader_(path.c_str(), &data, size) != base::kSuccess) return false;
    block->p = data;
    return true;
  }

  // The record being described; committed to the document when the next record starts.
  void Commit() {
    if (current_ == nullptr) return;
    void* entry = nullptr;
    int32_t kind = packager::AddDocumentObject(document_.get(), current_, -1, -1, 0, &entry);
    base::OwnFreeMem(current_);
    current_ = nullptr;
    if (kind == 0) Fail("the record could not be added");
  }

  void Start(uint32_t tag) {
    Commit();
    if (status_ != base::kSuccess) return;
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

  void SetData(uint32_t id, void* qdkData) {
    Owned data(qdkData);
    if (current_ == nullptr) {
      Fail("no current record");
    } else if (data.p == nullptr || qdk::InsertTagParam(&current_, id, qdk::QdkValue(static_cast<const void*>(data.p))) != base::kSuccess) {
      Fail("property " + std::to_string(id) + " cannot take this value");
    }
  }

  void SetText(uint32_t id, const std::string& text) { SetData(id, qdk::MakeQdkText(text.c_str())); }

  void SetNameList(uint32_t id, const std::vector<std::string>& w) {
    std::string list;
    for (size_t i = 1; i < w.size(); ++i) list.append(w[i]).push_back('\0');
    SetData(id, qdk::MakeQdkData(list.data(), static_cast<uint32_t>(list.size())));
  }

  // A descriptor value: the current one of property id (or an empty one), edited by `edit`.
  template <class Edit>
  void EditDesc(uint32_t id, uint32_t descType, Edit&& edit) {
    if (current_ == nullptr) {
      Fail("no current record");
      return;
    }
    const uint8_t* old = qdk::QueryTagParamExists(current_, id);
    Owned desc(old != nullptr ? base::CopyDataMem(old, 0, static_cast<int32_t>(base::LoadLe32(old) + 4)) : qdk::CreateEmptyDesc());
    if (desc.p == nullptr || !edit(&desc.p)) {
      Fail("bad value");
      return;
    }
    if (qdk::InsertTagParam(&current_, id, qdk::QdkValue(static_cast<const void*>(desc.p))) != base::kSuccess) Fail("cannot set");
  }

  void SetLanguageText(uint32_t id, const std::string& text) {
    Owned value(qdk::MakeQdkText(text.c_str()));
    EditDesc(id, qdk::kDescTexts, [&](void** d) {
      return value.p != nullptr && qdk::InsertDescParam(d, 0, qdk::QdkValue(static_cast<const void*>(value.p)), qdk::kDescTexts) == 0;
    });
  }

  // A keyframe (descriptor 0x109) appended to the element's key list (property 32): 0 time, 1 a
  // values chunk of the element's tag with the values named, 4 placement flags.
  void AddKeyframe(const std::vector<std::string>& w) {
    uint32_t time = 0;
    if (current_ == nullptr || w.size() % 2 != 0 || !Number(w[1], &time)) {
      Fail("bad key");
      return;
    }
    Owned values;
    Owned desc(qdk::CreateEmptyDesc());
    bool ok = qdk::CreateQdkObject(qdk::QdkTagOf(current_), &values.p) == base::kSuccess && desc.p != nullptr &&
              qdk::InsertDescParam(&desc.p, 0, qdk::QdkValue(time), qdk::kDescKeyframe) == base::kSuccess;
    bool hasValues = false;
    for (size_t i = 2; ok && i + 1 < w.size(); i += 2) {
      uint32_t v = 0;
      const std::string& name = w[i];
      uint32_t id = name == "left" ? qdk::kPropLeft : name == "top" ? qdk::kPropTop : name == "width" ? qdk::kPropWidth
                  : name == "height" ? qdk::kPropHeight : 0xFFFFFFFFu;
      if (!Number(w[i + 1], &v)) {
        ok = false;
      } else if (name == "flags") {
        ok = qdk::InsertDescParam(&desc.p, 4, qdk::QdkValue(v), qdk::kDescKeyframe) == base::kSuccess;
      } else if (id != 0xFFFFFFFFu) {
        ok = qdk::InsertTagParam(&values.p, id, qdk::QdkValue(v)) == base::kSuccess;
        hasValues = true;
      } else {
        ok = false;
      }
    }
    if (ok && hasValues) {
      Owned data(qdk::MakeQdkData(values.p, qdk::QdkSizeOf(values.p)));
      ok = data.p != nullptr &&
           qdk::InsertDescParam(&desc.p, 1, qdk::QdkValue(static_cast<const void*>(data.p)), qdk::kDescKeyframe) == base::kSuccess;
    }
    if (!ok) {
      Fail("bad key");
      return;
    }
    const uint8_t* old = qdk::QueryTagParamExists(current_, qdk::kPropKeyframes);
    std::string list(4, '\0');
    if (old != nullptr) list.assign(reinterpret_cast<const char*>(old), base::LoadLe32(old) + 4);
    list.append(static_cast<const char*>(desc.p), base::LoadLe32(desc.p) + 4);
    base::StoreLe32(list.data(), static_cast<uint32_t>(list.size() - 4));
    if (qdk::InsertTagParam(&current_, qdk::kPropKeyframes, qdk::QdkValue(static_cast<const void*>(list.data()))) != base::kSuccess) {
      Fail("property 32 is not a key list of this record");
    }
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

  void Line(const std::string& row) {
    std::vector<std::string> w;
    if (!Tokenize(row, &w)) {
      Fail("unclosed quote");
      return;
    }
    if (w.empty() || w[0][0] == '#') return;
    const std::string& key = w[0];
    uint32_t tag = qdk::QdkTagOf(current_);
    bool appl = tag == qdk::kTagAPPL;
    bool side = tag == qdk::kTagSIDE;
    uint32_t v[4];
    if (key == "presentation" && w.size() == 1) {
      if (document_->root.chunk != nullptr || current_ != nullptr) {
        Fail("the presentation record must come first, once");
        return;
      }
      Start(qdk::kTagAPPL);
    } else if (key == "page" && w.size() == 2) {
      Start(qdk::kTagSIDE);
      SetText(qdk::kPropName, w[1]);
    } else if (key == "element" && w.size() == 2 && w[1].size() == 4) {
      if (current_ == nullptr && document_->root.chunk == nullptr) {
        Fail("element before the presentation record");
        return;
      }
      Start(base::MakeTag({w[1][0], w[1][1], w[1][2], w[1][3], 0}));
    } else if (key == "embed" && w.size() == 3) {
      Owned bytes;
      uint32_t size = 0;
      if (!ReadFile(w[2], &bytes, &size)) {
        Fail("cannot read " + w[2]);
        return;
      }
      if (packager::AddDocumentEmbeddedFile(document_.get(), w[1].c_str(), bytes.p, size) != base::kSuccess) Fail("cannot embed");
    } else if (key == "title" && w.size() == 2) {
      SetText(qdk::kPropName, w[1]);
    } else if ((key == "width" || key == "height") && Numbers(w, 1, 1, v)) {
      SetDword(key == "width" ? qdk::kPropWidth : qdk::kPropHeight, v[0]);
    } else if ((key == "left" || key == "top") && Numbers(w, 1, 1, v)) {
      SetDword(key == "left" ? qdk::kPropLeft : qdk::kPropTop, v[0]);
    } else if (key == "bgcolor" && Numbers(w, 1, 1, v)) {
      SetDword(qdk::kPropBackColor, v[0]);
    } else if (key == "style" && appl && Numbers(w, 1, 1, v)) {
      SetDword(11, v[0]);
    } else if (key == "windowcolor" && appl && Numbers(w, 1, 1, v)) {
      SetDword(20, v[0]);
    } else if (key == "start" && appl && w.size() == 2) {
      SetText(kApplStartPage, w[1]);
    } else if (key == "flags" && side && Numbers(w, 1, 1, v)) {
      SetDword(qdk::kSideFlags, v[0]);
    } else if ((key == "foreground" || key == "background") && (appl || side) && w.size() >= 2) {
      bool fore = key == "foreground";
      SetNameList(appl ? (fore ? kApplForeground : kApplBackground) : (fore ? kSideForeground : kSideBackground), w);
    } else if (key == "link" && w.size() == 2) {
      SetText(qdk::kPropLink, w[1]);
    } else if (key == "tooltip" && w.size() == 2) {
      SetLanguageText(qdk::kPropTooltips, w[1]);
    } else if (key == "border" && Numbers(w, 1, 4, v)) {
      EditDesc(qdk::kPropBorder, qdk::kDescBorder, [&](void** d) {
        for (uint32_t i = 0; i < 4; ++i) {
          uint32_t id = i == 0 ? 0 : i == 1 ? 3 : i - 1;  // type, width, inner, outer
          if (qdk::InsertDescParam(d, id, qdk::QdkValue(v[i]), qdk::kDescBorder) != base::kSuccess) return false;
        }
        return true;
      });
    } else if (key == "circle" && Numbers(w, 1, 4, v)) {
      EditDesc(qdk::kPropOutline, qdk::kDescOutline, [&](void** d) {
        for (uint32_t i = 0; i < 4; ++i) {
          if (qdk::InsertDescParam(d, i, qdk::QdkValue(v[i]), qdk::kDescOutline) != base::kSuccess) return false;
        }
        return true;
      });
    } else if (key == "polygon" && w.size() >= 7 && (w.size() - 1) % 2 == 0) {
      std::vector<uint8_t> points((w.size() - 1) * 4);
      for (size_t i = 1; i < w.size(); ++i) {
        uint32_t p = 0;
        if (!Number(w[i], &p)) {
          Fail("bad point");
          return;
        }
        base::StoreLe32(points.data() + (i - 1) * 4, p);
      }
      Owned data(qdk::MakeQdkData(points.data(), static_cast<uint32_t>(points.size())));
      EditDesc(qdk::kPropOutline, qdk::kDescOutline, [&](void** d) {
        return data.p != nullptr && qdk::InsertDescParam(d, 4, qdk::QdkValue(static_cast<const void*>(data.p)), qdk::kDescOutline) == 0;
      });
    } else if (key == "script" && w.size() == 3) {
      uint32_t event = 0;
      if (!EventNumber(w[1], &event)) {
        Fail("unknown event " + w[1]);
        return;
      }
      Owned text(qdk::MakeQdkText(w[2].c_str()));
      EditDesc(qdk::kPropScripts, qdk::kDescEvents, [&](void** d) {
        return text.p != nullptr && qdk::InsertDescParam(d, event, qdk::QdkValue(static_cast<const void*>(text.p)), qdk::kDescEvents) == 0;
      });
    } else if (key == "picture" && tag == qdk::kTagIMAG && w.size() == 2) {
      Owned bytes;
      uint32_t size = 0;
      uint32_t type = packager::GetQdkFileType(w[1].c_str());
      if (type == 0) {
        Fail("unknown picture type " + w[1]);
        return;
      }
      if (!ReadFile(w[1], &bytes, &size)) {
        Fail("cannot read " + w[1]);
        return;
      }
      SetData(kImagPicture, qdk::MakeQdkData(bytes.p, size));
      SetDword(kImagType, type);
    } else if (key == "linkpicture" && tag == qdk::kTagIMAG && w.size() == 2) {
      SetText(kImagPicture, w[1]);
      SetDword(kImagType, kImagLinked);
    } else if (key == "picturetype" && tag == qdk::kTagIMAG && Numbers(w, 1, 1, v)) {
      SetDword(kImagType, v[0]);
    } else if (key == "imageflags" && tag == qdk::kTagIMAG && Numbers(w, 1, 1, v)) {
      SetDword(kImagFlags, v[0]);
    } else if (key == "origin" && tag == qdk::kTagIMAG && Numbers(w, 1, 2, v)) {
      SetDword(kImagOriginX, v[0]);
      SetDword(kImagOriginY, v[1]);
    } else if (key == "dword" && Numbers(w, 1, 2, v)) {
      SetDword(v[0], v[1]);
    } else if (key == "text" && w.size() == 3 && Number(w[1], &v[0])) {
      SetText(v[0], w[2]);
    } else if (key == "data" && w.size() == 3 && Number(w[1], &v[0])) {
      Owned bytes;
      uint32_t size = 0;
      if (!ReadFile(w[2], &bytes, &size)) {
        Fail("cannot read " + w[2]);
        return;
      }
      SetData(v[0], qdk::MakeQdkData(bytes.p, size));
    } else if (key == "texts" && w.size() == 3 && Number(w[1], &v[0])) {
      SetLanguageText(v[0], w[2]);
    } else if (key == "textfont" && tag == qdk::kTagTEXT && w.size() == 3 && Number(w[1], &v[0])) {
      Owned name(qdk::MakeQdkText(w[2].c_str()));
      EditDesc(12, qdk::kDescFont, [&](void** d) {
        return name.p != nullptr && qdk::InsertDescParam(d, 0, qdk::QdkValue(v[0]), qdk::kDescFont) == 0 &&
               qdk::InsertDescParam(d, 1, qdk::QdkValue(static_cast<const void*>(name.p)), qdk::kDescFont) == 0;
      });
    } else if (key == "key" && w.size() >= 2 && !appl && !side) {
      AddKeyframe(w);
    } else {
      Fail("cannot read '" + key + "' here");
    }
  }

  std::string base_;
  MkqdkFileReader reader_;
  std::unique_ptr<packager::PresentationDocument, DocumentDeleter> document_;
  void* current_ = nullptr;
  int line_ = 0;
  base::StatusCode status_ = base::kSuccess;
  std::string message_;

 public:
  ~Builder() { base::OwnFreeMem(current_); }
};

}  // namespace

base::StatusCode BuildPresentationFromText(const std::string& text, const std::string& baseFolder, MkqdkFileReader reader,
                                     void** presentation, std::string* error) {
  if (presentation == nullptr) return base::kInvalidArg;
  *presentation = nullptr;
  Builder builder(baseFolder, reader);
  return builder.Run(text, presentation, error);
}

}  // namespace tools
