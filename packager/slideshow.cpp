/*
 * Builds a slideshow presentation from a template and an album's pictures and writes it to one
 * output file. BuildSlideshow checks its arguments and runs a Build, which fills a document in
 * order: the template's root and first page, a page per album line, then the start script gathered
 * along the way. No picture is read while the document grows; its element gets room of the file's
 * size, and WritePieces puts the file's bytes there as the serialised pieces go to the host. The
 * album's files are therefore still needed until the output is written, and are deleted after
 * that.
 */
#include "packager/slideshow.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "base/memblock.h"
#include "base/os.h"
#include "packager/container_services.h"
#include "packager/document.h"
#include "packager/serializer.h"
#include "qdk/qdk.h"

namespace packager {

namespace {

using namespace qdk::ids;

constexpr uint32_t kFormatLevel = 2;           // the format level of the written presentation
constexpr uint32_t kPictureFullSize = 0xFFFF;  // the picture's width and height: the whole page
constexpr uint32_t kImageFlagsZoomSmooth = 0x401;
// The caption band along the bottom edge (16.16 fractions of the page) and its look.
constexpr uint32_t kCaptionLeft = 0x0A00;
constexpr uint32_t kCaptionTop = 0xF000;
// Left 0x0A00 plus this width ends at 0xF600, which leaves 0x0A00 free on the right as well, so
// the centred text sits in the middle of the page.
constexpr uint32_t kCaptionWidth = 0xEC00;
// Top 0xF000 plus this height ends at 0xFB00, so 0x0500 (about 2 percent of the page) stays free
// below the band.
constexpr uint32_t kCaptionHeight = 0x0B00;
constexpr uint32_t kCaptionBackground = 0x80000000;  // fully transparent
constexpr uint32_t kCaptionTextType = 0x301;         // rich text
constexpr const char* kCaptionFace = "Arial";
constexpr int kCaptionAlpha = 64;
constexpr int kCaptionRed = 255, kCaptionGreen = 255, kCaptionBlue = 255;
// RTF counts font sizes in half points, so 36 gives 18 point text.
constexpr int kCaptionHalfPoints = 36;
constexpr const char* kCrLf = "\r\n";

// Measures with a first snprintf, then prints into a string of exactly that length; the terminator
// lands on the string's own. Both arguments travel as long long, so formats must use %lli; a
// format with one placeholder simply ignores b. A failed measurement gives an empty string.
std::string Format(const char* format, long long a, long long b = 0) {
  int length = std::snprintf(nullptr, 0, format, a, b);
  std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
  std::snprintf(text.data(), text.size() + 1, format, a, b);
  return text;
}

// Puts CR LF between the lines, and after the last one when lastEnds is set: "a", "b" gives
// "a\r\nb" or "a\r\nb\r\n". Pieces that are followed by more script need lastEnds, or two
// statements would run together on one line.
std::string JoinLines(std::initializer_list<const char*> lines, bool lastEnds) {
  std::string text;
  size_t i = 0;
  for (const char* line : lines) {
    text += line;
    if (++i < lines.size() || lastEnds) text += kCrLf;
  }
  return text;
}

// --- Chunk helpers (each returns the status of the insertion) ---

struct Block {
  void* p = nullptr;
  Block() = default;
  explicit Block(void* q) : p(q) {}
  ~Block() { base::OwnFreeMem(p); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  // Hands the block to a new owner; the destructor then has nothing of it left to free.
  void* Take() {
    void* q = p;
    p = nullptr;
    return q;
  }
};

base::StatusCode SetDword(void** chunk, uint32_t id, uint32_t value) {
  return qdk::InsertTagParam(chunk, id, qdk::QdkValue(value));
}

// Null data counts as out of memory, so a caller may pass the result of an allocating call
// straight in, as MakePage does with its name.
base::StatusCode SetData(void** chunk, uint32_t id, const void* qdkData) {
  if (qdkData == nullptr) return base::kErrorOutOfMemory;
  return qdk::InsertTagParam(chunk, id, qdk::QdkValue(qdkData));
}

// A descriptor holding one entry `slot` (a text or a dword).
base::StatusCode SetDescEntry(void** chunk, uint32_t id, uint32_t descType, uint32_t slot, qdk::QdkValue value) {
  Block desc(qdk::CreateEmptyDesc());
  if (desc.p == nullptr || qdk::InsertDescParam(&desc.p, slot, value, descType) != base::kSuccess) {
    return base::kErrorOutOfMemory;
  }
  return SetData(chunk, id, desc.p);
}

// The script becomes the entry `event` of a newly made events descriptor holding nothing else, so
// a second call for the same chunk would not add to the first one's descriptor.
base::StatusCode SetScript(void** chunk, uint32_t event, const std::string& script) {
  Block text(qdk::MakeQdkText(script.c_str()));
  if (text.p == nullptr) return base::kErrorOutOfMemory;
  return SetDescEntry(chunk, kPropScripts, qdk::kDescEvents, event, qdk::QdkValue(static_cast<const void*>(text.p)));
}

// Runs the steps in order and stops at the first failure.
template <class... Steps>
base::StatusCode All(Steps&&... steps) {
  // The fold runs left to right and calls a step only while the status is still success. If the
  // second of three steps fails, the third is never called and the second's status is returned.
  base::StatusCode status = base::kSuccess;
  ((status == base::kSuccess ? (status = steps()) : status), ...);
  return status;
}

// --- Pages and elements ---

base::StatusCode MakePage(uint32_t index, Block* page) {
  // The number in the name counts pictures from 0, not document pages: with the template's page
  // standing first, "Seite 0000" is the document's second page.
  base::StatusCode status = qdk::CreateQdkObject(qdk::kTagSIDE, &page->p);
  if (status != base::kSuccess) return status;
  Block name(qdk::MakeQdkText(PageName(index).c_str()));
  return SetData(&page->p, kPropName, name.p);
}

// The picture element without its picture, which ReadPicture puts in.
base::StatusCode MakePicture(const std::string& script, uint32_t type, Block* image) {
  // The element starts out covering the whole page from its top left corner; the script stored as
  // event 0 later shrinks one side to the picture's shape and centres it.
  base::StatusCode status = qdk::CreateQdkObject(qdk::kTagIMAG, &image->p);
  if (status != base::kSuccess) return status;
  return All([&] { return SetDword(&image->p, kPropLeft, 0); }, [&] { return SetDword(&image->p, kPropTop, 0); },
             [&] { return SetDword(&image->p, kPropWidth, kPictureFullSize); },
             [&] { return SetDword(&image->p, kPropHeight, kPictureFullSize); },
             [&] { return SetScript(&image->p, 0, script); }, [&] { return SetDword(&image->p, kImagMediaType, type); },
             [&] { return SetDword(&image->p, kImagFlags, kImageFlagsZoomSmooth); });
}

// Room for the picture in its element (its last value, so nothing moves it afterwards), left
// unwritten: the picture's bytes go to the output from its file (see Build::Write).
base::StatusCode ReservePicture(uint32_t size, Block* image, const uint8_t** bytes) {
  // Stays null when the reservation fails, so *bytes never keeps an old address.
  uint8_t* room = nullptr;
  base::StatusCode status = qdk::ReserveTagParam(&image->p, kImagPicture, size, &room);
  *bytes = room;
  return status;
}

base::StatusCode MakeCaption(const std::string& comment, Block* text) {
  base::StatusCode status = qdk::CreateQdkObject(qdk::kTagTEXT, &text->p);
  if (status != base::kSuccess) return status;
  // Must live until the last step below has run, because the lambda for the text refers to its
  // block.
  Block rtf(qdk::MakeQdkText(CaptionRtf(comment).c_str()));
  if (rtf.p == nullptr) return base::kErrorOutOfMemory;
  return All(
      [&] { return SetDword(&text->p, kPropLeft, kCaptionLeft); },
      [&] { return SetDword(&text->p, kPropTop, kCaptionTop); },
      [&] { return SetDword(&text->p, kPropWidth, kCaptionWidth); },
      [&] { return SetDword(&text->p, kPropHeight, kCaptionHeight); },
      [&] {
        return SetDescEntry(&text->p, kTextTexts, qdk::kDescTexts, 0, qdk::QdkValue(static_cast<const void*>(rtf.p)));
      },
      [&] { return SetDescEntry(&text->p, kTextTypes, qdk::kDescTextTypes, 0, qdk::QdkValue(kCaptionTextType)); },
      [&] { return SetDword(&text->p, kPropBackColor, kCaptionBackground); });
}

// AddTo and MoveTo both pass -1 for page and element position, so the order of the calls alone
// decides where an object lands: a page goes in first, then its picture, then its caption. A
// result of 0 is reported as out of memory.
base::StatusCode AddTo(PresentationDocument* document, void* chunk) {
  void* entry = nullptr;
  return AddDocumentObject(document, static_cast<const qdk::QdkObject*>(chunk), -1, -1, 0, &entry) != 0
             ? base::kSuccess
             : base::kErrorOutOfMemory;
}

// The same without a copy: the document takes the block.
base::StatusCode MoveTo(PresentationDocument* document, Block* chunk) {
  // The block is given up before the outcome is known, so the caller's Block is empty afterwards
  // even on failure.
  void* entry = nullptr;
  return AdoptDocumentObject(document, static_cast<qdk::QdkObject*>(chunk->Take()), -1, -1, 0, &entry) != 0
             ? base::kSuccess
             : base::kErrorOutOfMemory;
}

// The written presentation carries no embedded-file directory: taken out of the APPL chunk before
// the pages go in.
qdk::QdkObject* WithoutEmbeddedFiles(PresentationDocument*, qdk::QdkObject* chunk, int32_t kind, int32_t, int32_t,
                                     void*) {
  // The serialiser inserts this property, if need be as an empty list, before it calls back with
  // the root chunk, so removing it from the document beforehand would not be enough.
  if (kind == kDocRoot) qdk::RemoveTagParam(&chunk, kApplEmbeddedFiles);
  return chunk;
}

// --- The build ---

// A status code as failures say it: 0x and its hexadecimal digits.
std::string ErrorText(base::StatusCode status) {
  // Enough for "0x", eight digits and the terminator; status 14 reads "0xE".
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(status));
  return text;
}

// Ties the document's life to the Build. Creation may give null, which Steps tests before anything
// else uses it.
struct DocumentOwner {
  PresentationDocument* d = CreateDocument();
  ~DocumentOwner() { DestroyDocument(d); }
};

// Serves one run: the document, the start script, the picture list and the delete list gather
// during Steps and are never reset. The host supplies templates, file access and output; the
// context supplies the album and the page size.
class Build {
 public:
  Build(SlideshowHost& host, PackagerContext* context) : host_(host), context_(context) {}

  // The build's steps; a failure is said to the host with its reason.
  base::StatusCode Run(const char* outputPath, uint32_t templateId) {
    // A reason set through Fail is more exact than the status, so it wins; other failures, such as
    // lack of memory, are reported by their code.
    const base::StatusCode status = Steps(outputPath, templateId);
    if (status != base::kSuccess) {
      host_.BuildFailed(!reason_.empty() ? reason_
                                         : "the slideshow could not be made (error " + ErrorText(status) + ")");
    }
    return status;
  }

 private:
  base::StatusCode Fail(const std::string& reason) {
    reason_ = reason;
    return base::kFail;
  }

  base::StatusCode Steps(const char* outputPath, uint32_t templateId) {
    if (document_.d == nullptr) return base::kErrorOutOfMemory;
    base::StatusCode status = StartFromTemplate(templateId);
    if (status != base::kSuccess) return status;
    // The array dwTime is declared here with lineCount places, before the lines that fill it; the
    // closing part reads dwTime[0] and so must come last.
    std::string script = StartScriptHead(context_->lineCount, context_->effect);
    AlbumEntry entry;
    // i numbers the page name and the dwTime place alike, both from 0. Reading stops at the first
    // status that is not success.
    for (uint32_t i = 0; ReadAlbumLine(context_, &entry) == base::kSuccess; ++i) {
      script += StartScriptPictureLine(i, entry.time);
      status = AddPicture(i, entry.name);
      if (status != base::kSuccess) return status;
      host_.StepProgress();
    }
    script += StartScriptClosing();
    status = StoreStartScript(script, templateId);
    if (status != base::kSuccess) return status;
    status = Write(outputPath);
    // Not before this point: Write reads the pictures from their files. A failed build thus leaves
    // the album as it was.
    if (status == base::kSuccess) DeleteAlbumFiles();
    return status;
  }

  std::string InAlbum(const std::string& name) const { return std::string(context_->albumFolder) + "\\" + name; }

  // The template's APPL chunk without its page directory; its first page (the "State" page with
  // its elements) becomes page 0 and its scripts are kept for the start script.
  base::StatusCode StartFromTemplate(uint32_t templateId) {
    const void* bytes = nullptr;
    uint32_t size = 0;
    // The order of the tests matters: the host's bytes are validated against their size before the
    // tag is read from them.
    if (!host_.FindTemplate(templateId, &bytes, &size) || bytes == nullptr ||
        qdk::ValidateQdkObject(static_cast<const qdk::QdkObject*>(bytes), size) != base::kSuccess ||
        qdk::QdkTagOf(static_cast<const qdk::QdkObject*>(bytes)) != qdk::kTagAPPL) {
      return Fail("the template " + std::to_string(templateId) + " is not among the packager's resources");
    }
    Block root(
        base::CopyDataMem(bytes, 0, static_cast<int32_t>(qdk::QdkSizeOf(static_cast<const qdk::QdkObject*>(bytes)))));
    if (root.p == nullptr) return base::kErrorOutOfMemory;
    qdk::RemoveTagParam(&root.p, kApplPageDirectory);
    Block pages;
    // The page list moves out of the root into `pages`, so that AddFirstPage can take one page
    // from it while the template's others are left behind.
    qdk::RemoveTagParam(&root.p, kApplPages, &pages.p);
    const uint8_t* scripts = qdk::QueryTagParamExists(static_cast<const qdk::QdkObject*>(root.p), kPropScripts);
    // The value is a length word followed by that many bytes, hence the 4: a length word of 20
    // means 24 bytes to copy. A template without scripts starts from an empty descriptor.
    scripts_.p = scripts != nullptr ? base::CopyDataMem(scripts, 0, static_cast<int32_t>(base::LoadLe32(scripts) + 4))
                                    : qdk::CreateEmptyDesc();
    if (scripts_.p == nullptr) return base::kErrorOutOfMemory;
    base::StatusCode status = All([&] { return SetDword(&root.p, kApplPageWidth, context_->width); },
                                  [&] { return SetDword(&root.p, kApplPageHeight, context_->height); },
                                  [&] { return AddTo(document_.d, root.p); });
    if (status != base::kSuccess) return status;
    return AddFirstPage(pages.p);
  }

  base::StatusCode AddFirstPage(const void* pageList) {
    // A template without pages, or with an empty list, is no failure; the first picture's page
    // then opens the presentation.
    if (pageList == nullptr) return base::kSuccess;
    struct First {
      const uint8_t* chunk = nullptr;
    } first;
    qdk::ProcessTagList(
        static_cast<const qdk::QdkChunkList*>(pageList),
        [](uint8_t* entry, int32_t, void* user) -> int32_t {
          static_cast<First*>(user)->chunk = entry;
          return 0;
        },
        &first);
    // The entry points into the page list, which the caller keeps until the document has made its
    // copy.
    return first.chunk != nullptr ? AddTo(document_.d, const_cast<uint8_t*>(first.chunk)) : base::kSuccess;
  }

  base::StatusCode AddPicture(uint32_t index, const char* name) {
    std::string picturePath = InAlbum(name);
    std::string sidePath = InAlbum(ReplaceLastCharacter(name, 'x'));
    Block page;
    base::StatusCode status = MakePage(index, &page);
    if (status != base::kSuccess) return status;
    // The page goes in before the file checks below; a failure there ends the whole build, so a
    // page without its picture is never written.
    if ((status = MoveTo(document_.d, &page)) != base::kSuccess) return status;
    SideFile side;
    // The side file is optional: whatever comes of the read, a width or height of zero or less is
    // replaced by the page's own, each separately, and an empty comment gives no caption.
    host_.ReadSideFile(sidePath.c_str(), &side);
    int64_t width = side.width > 0 ? side.width : context_->width;
    int64_t height = side.height > 0 ? side.height : context_->height;
    uint32_t type = GetQdkFileType(name);
    if (type == 0) return Fail(picturePath + ": the name's extension names no picture type the packager knows");
    uint32_t size = 0;
    // Only the size is taken now. The file must still have this size when Write reads it, or the
    // build fails there.
    if (const base::StatusCode read = host_.FileSize(picturePath.c_str(), &size); read != base::kSuccess) {
      return Fail(picturePath + ": cannot be read (error " + ErrorText(read) + ")");
    }
    Block image;
    Picture picture{picturePath, nullptr, size};
    status = MakePicture(PictureScript(width, height, context_->width, context_->height), type, &image);
    if (status != base::kSuccess || (status = ReservePicture(size, &image, &picture.bytes)) != base::kSuccess) {
      return status;
    }
    // The document takes the very block, so picture.bytes still points at the room inside it.
    // Anything that moved or copied this element later would break the match in Holds.
    if ((status = MoveTo(document_.d, &image)) != base::kSuccess) return status;
    // An empty file has no bytes to fill in, so its element is already complete and needs no visit
    // to the file in WritePieces.
    if (size != 0) pictures_.push_back(picture);
    if (!side.comment.empty()) {
      Block caption;
      // Cut before the RTF is made, so the limit counts bytes of the comment and can never split
      // an escape sequence.
      status = MakeCaption(side.comment.substr(0, kMaxComment), &caption);
      if (status != base::kSuccess || (status = MoveTo(document_.d, &caption)) != base::kSuccess) return status;
    }
    delete_.push_back({picturePath, sidePath, IsInFolder(name)});
    return base::kSuccess;
  }

  // Only plain names are deleted: files of the album folder itself.
  static bool IsInFolder(const char* name) {
    // "a.jpg" passes; "sub\\a.jpg", "c:a.jpg" and even "a..jpg" do not. Such pictures still go
    // into the slideshow, but their files stay.
    return std::strpbrk(name, "\\/:") == nullptr && std::strstr(name, "..") == nullptr;
  }

  base::StatusCode StoreStartScript(const std::string& script, uint32_t templateId) {
    Block text(qdk::MakeQdkText(script.c_str()));
    // Entry 0 takes the start script, while the template's scripts for other events stay in the
    // descriptor.
    if (text.p == nullptr || qdk::InsertDescParam(&scripts_.p, 0, qdk::QdkValue(static_cast<const void*>(text.p)),
                                                  qdk::kDescEvents) != base::kSuccess) {
      return base::kErrorOutOfMemory;
    }
    // For this template the new descriptor is not stored, and the root keeps the scripts it came
    // with.
    if (templateId == kTemplateKit) return base::kSuccess;
    return SetData(&document_.d->root.chunk, kPropScripts, scripts_.p);
  }

  base::StatusCode Write(const char* outputPath) {
    void* root = document_.d->root.chunk;
    // The serialiser consumes the chunk it is given, even on failure, so it gets a copy and the
    // document keeps its root.
    Block copy(
        base::CopyDataMem(root, 0, static_cast<int32_t>(qdk::QdkSizeOf(static_cast<const qdk::QdkObject*>(root)))));
    if (copy.p == nullptr) return base::kErrorOutOfMemory;
    SerializedContainer container;
    // The mask names the root alone. With the element bit set, elements would be written from
    // copies at other addresses, no picture's room would be found, and WritePieces would report
    // failure.
    base::StatusCode status =
        SerializeDocumentPieces(document_.d, kFormatLevel, static_cast<qdk::QdkObject*>(copy.Take()),
                                WithoutEmbeddedFiles, nullptr, &container, 1u << kDocRoot);
    if (status != base::kSuccess) return status;
    PieceProducer presentation = [&](const PieceSink& sink) { return WritePieces(container, sink); };
    // The size can be announced in advance because each picture replaces a room of exactly its own
    // size. The container is still alive here, as the producer refers to it.
    if (host_.WriteOutput(outputPath, container.Size(), presentation) != 1) {
      return Fail(std::string(outputPath) + ": not written");
    }
    return base::kSuccess;
  }

  // The container's pieces in order, each picture's room replaced by the picture read from its file.
  // The rooms lie in the element pieces in document order.
  bool WritePieces(const SerializedContainer& container, const PieceSink& sink) {
    std::vector<uint8_t> buffer;
    size_t next = 0;
    for (std::span<const uint8_t> piece : container.Pieces()) {
      // For a piece of 1000 bytes with a room of 700 at offset 200, this sends 200 bytes, then the
      // file's 700, and leaves 100 for the next turn or the send below. The room's own unwritten
      // bytes never reach the sink.
      while (next < pictures_.size() && Holds(piece, pictures_[next])) {
        const Picture& picture = pictures_[next++];
        const size_t before = static_cast<size_t>(picture.bytes - piece.data());
        if (!sink(piece.first(before)) || !ReadAgain(picture, &buffer) || !sink(buffer)) return false;
        piece = piece.subspan(before + picture.size);
      }
      if (!piece.empty() && !sink(piece)) return false;
    }
    // A picture whose room was not met would mean unfilled bytes in the output, so that counts as
    // failure.
    return next == pictures_.size();
  }

  // A picture whose bytes are still to come. `bytes` serves as an address to compare and is never
  // read through.
  struct Picture {
    std::string path;
    const uint8_t* bytes;  // its room in the element
    uint32_t size;
  };

  static bool Holds(std::span<const uint8_t> piece, const Picture& picture) {
    // Addresses are compared as integers because the pointers may belong to different blocks.
    // Testing the offset first keeps the last subtraction from wrapping: at offset 200 of 1000, at
    // most 800 bytes fit.
    const auto start = reinterpret_cast<uintptr_t>(piece.data());
    const auto at = reinterpret_cast<uintptr_t>(picture.bytes);
    return at >= start && at - start <= piece.size() && picture.size <= piece.size() - (at - start);
  }

  // The picture's file into the buffer; false when it cannot be read or its size changed.
  bool ReadAgain(const Picture& picture, std::vector<uint8_t>* buffer) {
    return host_.ReadFile(picture.path.c_str(), [&](uint32_t size) -> uint8_t* {
      // Refusing the buffer stops the read; a longer or shorter file would shift everything behind
      // it and belie the sizes already stored.
      if (size != picture.size) return nullptr;
      buffer->resize(size);
      return buffer->data();
    }) == base::kSuccess;
  }

  void DeleteAlbumFiles() {
    for (const Written& w : delete_) {
      if (!w.deletable) continue;
      // A name that already ends in 'x' has itself as side file, and is then removed once, not
      // twice.
      if (w.side != w.picture) host_.RemoveFile(w.side.c_str());
      host_.RemoveFile(w.picture.c_str());
    }
  }

  struct Written {
    std::string picture;
    std::string side;
    bool deletable;
  };

  SlideshowHost& host_;
  PackagerContext* context_;
  DocumentOwner document_;
  Block scripts_;  // the template's scripts descriptor, receiving the start script
  std::vector<Written> delete_;
  std::vector<Picture> pictures_;  // in document order
  std::string reason_;             // why the build failed, when it says so itself
};

}  // namespace

std::string StartScriptHead(uint32_t lineCount, uint32_t effect) {
  return JoinLines({"int fRun, dwEffect, dwSide", "fRun = TRUE"}, true) + Format("int dwTime[%lli]", lineCount) +
         kCrLf + Format("dwEffect = %lli", effect) + kCrLf;
}

std::string StartScriptPictureLine(uint32_t index, int64_t time) {
  return Format("dwTime[%lli] = %lli", index, time) + kCrLf;
}

std::string StartScriptClosing() {
  // Ratios are whole numbers scaled by 256: 1280 by 1024 gives 320, a 1920 by 1080 screen about
  // 455. As 320 is smaller, the height is stretched by 455/320 to offset the player's widening.
  return JoinLines({"int w, h, dw, dh, dwin, dsys", "w = 1280", "h = 1024", "dw = GetSystemInfo(SCREENWIDTH)",
                    "dh = GetSystemInfo(SCREENHEIGHT)", "dwin = (w * 256) / h", "dsys = (dw * 256) / dh",
                    "if dwin < dsys then", "  Quorvel_Kopie.height = (dsys * Quorvel_Kopie.height) / dwin", "else",
                    "  Quorvel_Kopie.width = (dwin * Quorvel_Kopie.width) / dsys", "endif", "this.settimer dwTime[0]"},
                   false);
}

std::string PictureScript(int64_t width, int64_t height, uint32_t pageWidth, uint32_t pageHeight) {
  // Element places in scripts are pixels of the page, which the player stretches over the screen:
  // the picture is centred in the page's own size (the screen size only gives the aspect ratio).
  return JoinLines({"int w, h, dw, dh, dpic, dsrc"}, true) + Format("w = %lli", width) + kCrLf +
         Format("h = %lli", height) + kCrLf +
         JoinLines({"dw = GetSystemInfo(SCREENWIDTH)", "dh = GetSystemInfo(SCREENHEIGHT)", "dpic = (w * 256) / h",
                    "dsrc = (dw * 256) / dh", "if dpic > dsrc then", "  this.height = (dsrc * this.height) / dpic"},
                   true) +
         Format("  this.top = (%lli - this.height) / 2", pageHeight) + kCrLf +
         JoinLines({"else", "this.width = (dpic * this.width) / dsrc"}, true) +
         Format("this.left = (%lli - this.width) / 2", pageWidth) + kCrLf + "endif";
}

std::string CaptionRtf(const std::string& comment) {
  char head[512];
  // Colour 0 is black and colour 1 the caption's, which \cf1 selects. The space after it ends the
  // control word, so a comment starting with a digit is not read as part of it. The comment is
  // appended outside this buffer, so its length does not matter here.
  std::snprintf(
      head, sizeof head,
      "{\\rtf1\\ansi\\deff0\\deftab720{\\fonttbl{\\f0\\fswiss\\fprq2\\fcharset0 %s;}}{\\colortbl\\red0\\green0"
      "\\blue0;\\alpha%03d\\red%03d\\green%03d\\blue%03d;}\\deflang1031\\pard\\qc\\plain\\f0\\fs%d\\cf1 ",
      kCaptionFace, kCaptionAlpha, kCaptionRed, kCaptionGreen, kCaptionBlue, kCaptionHalfPoints);
  return head + RtfEscape(comment) + "\\par}";
}

std::string PageName(uint32_t index) { return Format("Seite %04lli", index); }

std::string RtfEscape(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (char c : text) {
    // Without the cast, bytes from 0x80 up could be negative, and the shift below would index
    // before the table. 0xE4 becomes \'e4 and a line feed \'0a.
    auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += c;
    } else if (u >= 0x80 || u < 0x20) {
      out += "\\'";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string ReplaceLastCharacter(const std::string& name, char last) {
  std::string out = name;
  // Changes one byte, whatever the extension's length: "a.jpg" becomes "a.jpx", "a.jpeg" becomes
  // "a.jpex". An empty name stays empty.
  if (!out.empty()) out.back() = last;
  return out;
}

base::StatusCode FileSizeOf(const char* path, uint32_t* size) {
  base::ByteSource* opened = nullptr;
  uint64_t length = 0;
  base::StatusCode status = base::OpenFileForRead(path, &opened, &length);
  if (status != base::kSuccess) return status;
  // The file was opened for its length alone. The limit below also makes the narrowing to 32 bits
  // lossless, and *size is written on success only.
  delete opened;
  if (length > base::kMemBlockMaxSize) return base::kErrorNotEnoughMemory;
  *size = static_cast<uint32_t>(length);
  return base::kSuccess;
}

base::StatusCode ReadWholeFile(const char* path, const FileBuffer& place) {
  base::ByteSource* opened = nullptr;
  uint64_t size = 0;
  base::StatusCode status = base::OpenFileForRead(path, &opened, &size);
  if (status != base::kSuccess) return status;
  std::unique_ptr<base::ByteSource> file(opened);
  if (size > base::kMemBlockMaxSize) return base::kErrorNotEnoughMemory;
  // The caller sees the size before any byte is read and can refuse by returning null, which is
  // how ReadAgain rejects a changed file. An empty file asks for a buffer too, but is not read.
  uint8_t* buffer = place(static_cast<uint32_t>(size));
  if (buffer == nullptr) return base::kErrorNotEnoughMemory;
  return size == 0 || file->Read(0, buffer, static_cast<uint32_t>(size)) ? base::kSuccess : base::kErrorReadFault;
}

base::StatusCode BuildSlideshow(SlideshowHost& host, PackagerContext* context, const char* outputPath,
                                uint32_t templateId) {
  // Refused before a Build exists, so the host gets no BuildFailed call for these.
  if (context == nullptr || outputPath == nullptr) return base::kInvalidArg;
  Build build(host, context);
  return build.Run(outputPath, templateId);
}

}  // namespace packager
