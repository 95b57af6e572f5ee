// mkqdk's parts and what they share: the reading of a description into words and numbers
// (description_reader.cpp), the keyword table that checks a line and names its action
// (keyword_table.cpp), the actions of the keywords (keyword_actions.cpp) and the document they write
// into, the Builder (qdk_writer.cpp).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/memblock.h"
#include "base/status.h"
#include "tools/mkqdk/mkqdk.h"

namespace packager {
struct PresentationDocument;
}

namespace tools::mkqdk_internal {

constexpr uint32_t kMaxNumbers = 4;  // numbers of one line: border, circle

// A block of the memory manager, freed with its owner.
struct Owned {
  void* p = nullptr;
  explicit Owned(void* q = nullptr) : p(q) {}
  ~Owned() { base::OwnFreeMem(p); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
};

// --- Words and numbers (description_reader.cpp) ---

// A decimal or 0x number (INT32_MIN to UINT32_MAX), or with a point a 16.16 fraction.
bool Number(const std::string& word, uint32_t* value);
// An event by its name (onConstruct, ...) or its number.
bool EventNumber(const std::string& word, uint32_t* event);
// Bytes written in hexadecimal, two digits each; false for anything else.
bool HexBytes(const std::string& hex, std::vector<uint8_t>* bytes);

// --- The document being described (qdk_writer.cpp) ---

class Builder {
 public:
  Builder(std::string base, MkqdkFileReader reader);
  ~Builder();

  bool Begin();

  // The first failure is kept, named by its line.
  base::StatusCode Fail(const std::string& what);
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

  bool HasPresentation() const;
  bool HasRecord() const { return current_ != nullptr; }
  uint32_t RecordTag() const;
  const uint8_t* Value(uint32_t id) const;

  // A new current record; the one before goes into the document.
  void Start(uint32_t tag);

  void SetDword(uint32_t id, uint32_t value);
  // Takes the QdkData block qdkData (null: out of memory).
  void SetData(uint32_t id, void* qdkData);
  void SetText(uint32_t id, const std::string& text);
  // Sets a value of types 2-5 (length word first, copied); false when the record cannot take it.
  bool Insert(uint32_t id, const void* value);
  // Appends a descriptor (length word first) to the list value of property id (a key list or a
  // descriptor list); `what` names the list in the failure.
  void AppendToList(uint32_t id, const void* desc, const char* what);
  // A descriptor value: the current one of property id (or an empty one), edited by `edit`.
  void EditDesc(uint32_t id, const std::function<bool(void** desc)>& edit);
  void SetLanguageText(uint32_t id, const std::string& text);

  // A file named in the description, relative to the description's folder unless absolute.
  bool ReadFile(const std::string& name, Owned* block, uint32_t* size);
  // The same, a failure "cannot read FILE".
  bool ReadNamedFile(const std::string& name, Owned* block, uint32_t* size);

  void Embed(const std::string& name, const std::string& file);

  // The sounds of the presentation's sound list, and the names that links play, checked once the
  // description is read whole (PlaySound compares names exactly).
  bool HasSound(const std::string& name) const;
  void AddSound(const std::string& name) { sounds_.push_back(name); }
  void PlaySoundAt(const std::string& name) { soundReferences_.push_back({name, line_, "playsound"}); }

  // A text's font face, checked once the description is read whole (when installed fonts are known).
  void UseFont(const std::string& face) { fonts_.push_back({face, line_, "textfont"}); }
  void SetInstalledFonts(const std::vector<std::string>* installed) { installed_ = installed; }
  // The line of a border, for the check that its element is a rectangle.
  void BorderAt() { borderLine_ = line_; }

  // The last record committed and the document serialised into *out; the first failure's message
  // in *error.
  base::StatusCode Finish(void** out, std::string* error);

 private:
  struct DocumentDeleter {
    void operator()(packager::PresentationDocument* d) const;
  };

  void Commit();
  bool IsPage(const std::string& name) const;
  std::string SameButCase(const std::string& name) const;
  void CheckPageNames();
  void CheckLinks();
  void CheckSounds();
  void CheckBorderShape();
  void CheckFonts();
  void Serialize(void** out);

  std::string base_;
  MkqdkFileReader reader_;
  std::vector<std::string> pages_;
  std::vector<PageReference> references_;
  std::vector<PageReference> links_;
  std::vector<PageReference> fonts_;
  std::vector<std::string> sounds_;
  std::vector<PageReference> soundReferences_;
  std::vector<std::string> embeddedFaces_;
  const std::vector<std::string>* installed_ = nullptr;
  int borderLine_ = 0;
  size_t elements_ = 0;
  std::unique_ptr<packager::PresentationDocument, DocumentDeleter> document_;
  void* current_ = nullptr;
  int line_ = 0;
  int recordLine_ = 0;  // the line that started the current record
  base::StatusCode status_ = base::kSuccess;
  std::string message_;
};

// --- A line's command and the keyword table (keyword_table.cpp) ---

// A line whose words fit its keyword: the words (the keyword first), the arguments read as numbers
// where the keyword takes numbers, and the property id of the keyword's table row.
struct Command {
  std::vector<std::string> words;
  uint32_t numbers[kMaxNumbers] = {};
  uint32_t id = 0;
  const std::string& Arg(size_t i) const { return words[i + 1]; }
};

using Handler = void (*)(Builder& b, const Command& c);

// The words of one line (the keyword first) checked against the keyword's row and handed to its
// action; a failure names what did not fit.
void RunCommand(Builder& b, Command& c);

// --- What the keywords do (keyword_actions.cpp), in the table's order ---

void Presentation(Builder& b, const Command& c);
void Page(Builder& b, const Command& c);
void Element(Builder& b, const Command& c);
void Embed(Builder& b, const Command& c);
void DwordProperty(Builder& b, const Command& c);
void Geometry(Builder& b, const Command& c);
void TextProperty(Builder& b, const Command& c);
void LanguageTextProperty(Builder& b, const Command& c);
void StartPage(Builder& b, const Command& c);
void Foreground(Builder& b, const Command& c);
void Background(Builder& b, const Command& c);
void Link(Builder& b, const Command& c);
void Border(Builder& b, const Command& c);
void Circle(Builder& b, const Command& c);
void Polygon(Builder& b, const Command& c);
void Script(Builder& b, const Command& c);
void ScriptFile(Builder& b, const Command& c);
void Picture(Builder& b, const Command& c);
void LinkPicture(Builder& b, const Command& c);
void Origin(Builder& b, const Command& c);
void Flash(Builder& b, const Command& c);
void LinkFlash(Builder& b, const Command& c);
void AnyDword(Builder& b, const Command& c);
void AnyText(Builder& b, const Command& c);
void AnyData(Builder& b, const Command& c);
void AnyLanguageText(Builder& b, const Command& c);
void TextFont(Builder& b, const Command& c);
void Align(Builder& b, const Command& c);
void Shadow(Builder& b, const Command& c);
void Margins(Builder& b, const Command& c);
void AnyFont(Builder& b, const Command& c);
void Items(Builder& b, const Command& c);
void Key(Builder& b, const Command& c);
void PasswordBytes(Builder& b, const Command& c);
void KeyedPassword(Builder& b, const Command& c);
void AnyHexData(Builder& b, const Command& c);
void AnyNames(Builder& b, const Command& c);
void TextType(Builder& b, const Command& c);
void ScrollText(Builder& b, const Command& c);
void ScrollFile(Builder& b, const Command& c);
void ScrollFont(Builder& b, const Command& c);
void Speed(Builder& b, const Command& c);
void Metafile(Builder& b, const Command& c);
void LinkMetafile(Builder& b, const Command& c);
void Bitmap(Builder& b, const Command& c);
void Movie(Builder& b, const Command& c);
void LinkMovie(Builder& b, const Command& c);
void Sound(Builder& b, const Command& c);
void PlaySoundLink(Builder& b, const Command& c);
void Panorama(Builder& b, const Command& c);
void LinkPanorama(Builder& b, const Command& c);
void View(Builder& b, const Command& c);
void PanoramaSpeed(Builder& b, const Command& c);

}  // namespace tools::mkqdk_internal
