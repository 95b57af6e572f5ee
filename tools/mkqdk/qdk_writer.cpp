// mkqdk's document being described: the current record, its properties, the records committed into
// the packager's document, the checks made once the description is read whole, and the serialised
// presentation file.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "base/ansi_text.h"
#include "base/byte_order.h"
#include "base/memblock.h"
#include "control/control_commands.h"  // the control's command names, for links
#include "packager/document.h"
#include "packager/serializer.h"
#include "qdk/qdk.h"
#include "script/commands.h"
#include "tools/mkqdk/font_names.h"
#include "tools/mkqdk/mkqdk_internal.h"

namespace tools::mkqdk_internal {

namespace {

using namespace qdk::ids;

constexpr uint32_t kFormatLevel = 2;  // the format level written into the APPL chunk

bool SameLetters(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool HasFace(const std::vector<std::string>& faces, const std::string& face) {
  return std::any_of(faces.begin(), faces.end(), [&](const std::string& f) { return SameLetters(f, face); });
}

// A name without blanks, quotes, points, brackets or operators: a page name or a bare command.
bool IsOneWord(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char ch) {
    const unsigned char c = static_cast<unsigned char>(ch);
    return std::isalnum(c) || c == '_' || c >= 0x80;
  });
}

// A command of the player's or the control's script language (compared without case).
bool IsCommand(const std::string& word) {
  auto same = [&](const char* name) { return base::EqualNamesI(word.c_str(), name); };
  for (const script::NamedCommand& c : script::PlayerCommands()) {
    if (same(c.name)) return true;
  }
  return std::any_of(std::begin(control::kControlOnlyCommandNames), std::end(control::kControlOnlyCommandNames), same);
}

}  // namespace

void Builder::DocumentDeleter::operator()(packager::PresentationDocument* d) const { packager::DestroyDocument(d); }

Builder::Builder(std::string base, MkqdkFileReader reader) : base_(std::move(base)), reader_(reader) {}
Builder::~Builder() { base::OwnFreeMem(current_); }

bool Builder::Begin() {
  document_.reset(packager::CreateDocument());
  return document_ != nullptr;
}

base::StatusCode Builder::Fail(const std::string& what) {
  if (status_ == base::kSuccess) {
    status_ = base::kFail;
    message_ = "line " + std::to_string(line_) + ": " + what;
  }
  return status_;
}

bool Builder::HasPresentation() const { return document_->root.chunk != nullptr; }
uint32_t Builder::RecordTag() const { return qdk::QdkTagOf(current_); }
const uint8_t* Builder::Value(uint32_t id) const { return qdk::QueryTagParamExists(current_, id); }

void Builder::Start(uint32_t tag) {
  Commit();
  if (Failed()) return;
  recordLine_ = line_;
  if (qdk::CreateQdkObject(tag, &current_) != base::kSuccess || qdk::FindTagSchemaByTag(tag) == nullptr) {
    base::OwnFreeMem(current_);
    current_ = nullptr;
    Fail("unknown tag");
  }
}

void Builder::SetDword(uint32_t id, uint32_t value) {
  if (current_ == nullptr) {
    Fail("no current record");
  } else if (qdk::InsertTagParam(&current_, id, qdk::QdkValue(value)) != base::kSuccess) {
    Fail("property " + std::to_string(id) + " is not a dword of this record");
  }
}

void Builder::SetData(uint32_t id, void* qdkData) {
  Owned data(qdkData);
  if (current_ == nullptr) {
    Fail("no current record");
  } else if (data.p == nullptr ||
             qdk::InsertTagParam(&current_, id, qdk::QdkValue(static_cast<const void*>(data.p))) != base::kSuccess) {
    Fail("property " + std::to_string(id) + " cannot take this value");
  }
}

void Builder::SetText(uint32_t id, const std::string& text) { SetData(id, qdk::MakeQdkText(text.c_str())); }

bool Builder::Insert(uint32_t id, const void* value) {
  return qdk::InsertTagParam(&current_, id, qdk::QdkValue(value)) == base::kSuccess;
}

void Builder::AppendToList(uint32_t id, const void* desc, const char* what) {
  if (current_ == nullptr) {
    Fail("no current record");
    return;
  }
  const uint8_t* old = Value(id);
  std::string list(4, '\0');
  if (old != nullptr) list.assign(reinterpret_cast<const char*>(old), base::LoadLe32(old) + 4);
  list.append(static_cast<const char*>(desc), base::LoadLe32(desc) + 4);
  base::StoreLe32(list.data(), static_cast<uint32_t>(list.size() - 4));
  if (!Insert(id, list.data())) Fail("property " + std::to_string(id) + " is not " + what + " of this record");
}

void Builder::EditDesc(uint32_t id, const std::function<bool(void** desc)>& edit) {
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

void Builder::SetLanguageText(uint32_t id, const std::string& text) {
  Owned value(qdk::MakeQdkText(text.c_str()));
  EditDesc(id, [&](void** d) {
    return value.p != nullptr &&
           qdk::InsertDescParam(d, 0, qdk::QdkValue(static_cast<const void*>(value.p)), qdk::kDescTexts) == 0;
  });
}

bool Builder::ReadFile(const std::string& name, Owned* block, uint32_t* size) {
  std::string path = name;
  bool absolute = !name.empty() && (name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos);
  if (!absolute && !base_.empty()) path = base_ + "/" + name;
  void* data = nullptr;
  if (reader_ == nullptr || reader_(path.c_str(), &data, size) != base::kSuccess) return false;
  block->p = data;
  return true;
}

bool Builder::ReadNamedFile(const std::string& name, Owned* block, uint32_t* size) {
  if (ReadFile(name, block, size)) return true;
  Fail("cannot read " + name);
  return false;
}

void Builder::Embed(const std::string& name, const std::string& file) {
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

base::StatusCode Builder::Finish(void** out, std::string* error) {
  if (!Failed()) Commit();
  if (!Failed() && !HasPresentation()) Fail("no presentation record");
  if (!Failed()) CheckPageNames();
  if (!Failed()) CheckLinks();
  if (!Failed()) CheckSounds();
  if (!Failed()) CheckFonts();
  if (!Failed()) Serialize(out);
  if (Failed() && error != nullptr) *error = message_;
  return status_;
}

void Builder::Commit() {
  if (current_ == nullptr) return;
  CheckBorderShape();
  void* entry = nullptr;
  int32_t kind = packager::AddDocumentObject(document_.get(), current_, -1, -1, 0, &entry);
  base::OwnFreeMem(current_);
  current_ = nullptr;
  if (kind == 0) {
    line_ = recordLine_;  // named by the record's own line, not by the one that ended it
    Fail("the record could not be added");
  }
}

bool Builder::IsPage(const std::string& name) const {
  return std::find(pages_.begin(), pages_.end(), name) != pages_.end();
}

// The page that a name matches but for case (the player compares names exactly); empty if none.
std::string Builder::SameButCase(const std::string& name) const {
  for (const std::string& page : pages_) {
    if (SameLetters(page, name)) return page;
  }
  return {};
}

// The start page and the layer pages are pages of the presentation.
void Builder::CheckPageNames() {
  for (const PageReference& r : references_) {
    if (IsPage(r.name)) continue;
    line_ = r.line;
    std::string like = SameButCase(r.name);
    Fail(std::string(r.what) + " '" + r.name + "' is no page of the presentation" +
         (like.empty() ? "" : " (there is '" + like + "'; names are compared exactly)"));
    return;
  }
}

// A link is a page name or statements; one that names a page but for case is surely a slip, and a
// single word that is neither a page nor a command would show "page missing" when clicked.
void Builder::CheckLinks() {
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

bool Builder::HasSound(const std::string& name) const {
  return std::find(sounds_.begin(), sounds_.end(), name) != sounds_.end();
}

// Every sound a link plays is a sound of the list, by its exact name.
void Builder::CheckSounds() {
  for (const PageReference& r : soundReferences_) {
    if (HasSound(r.name)) continue;
    line_ = r.line;
    std::string like;
    for (const std::string& sound : sounds_) {
      if (SameLetters(sound, r.name)) like = sound;
    }
    Fail("playsound '" + r.name + "' is no sound of the presentation (" +
         (like.empty() ? std::string("sound NAME FILE adds one")
                       : "there is '" + like + "'; names are compared exactly") +
         ")");
    return;
  }
}

// Only rectangles get a border: one beside a circle or polygon would never be drawn.
void Builder::CheckBorderShape() {
  if (Failed() || Value(kPropBorder) == nullptr || Value(kPropOutline) == nullptr) return;
  line_ = borderLine_;
  Fail("a border is drawn only around a rectangle; this element is a circle or polygon");
}

// Every text font is embedded (by its face name) or installed; unchecked when the caller named no
// installed fonts.
void Builder::CheckFonts() {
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

void Builder::Serialize(void** out) {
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

}  // namespace tools::mkqdk_internal
