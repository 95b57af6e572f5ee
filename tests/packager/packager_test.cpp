// The packager's rules: the command line, the album grammar, the slideshow builder (through a host
// that keeps files in memory) and the desktop page.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "base/md5.h"
#include "base/memblock.h"
#include "packager/album.h"
#include "packager/command_line.h"
#include "packager/desktop_page.h"
#include "packager/document.h"
#include "packager/serializer.h"
#include "packager/slideshow.h"
#include "qdk/qdk.h"

using namespace packager;
using namespace qdk;
using namespace qdk::ids;

namespace {

// --- Command line ---

struct LineCase {
  // One command line and what parsing it must give. When `message` is not 0, the album, mode and
  // output are not compared and their values in the table are fillers.
  const char* line;
  uint32_t message;
  const char* album;
  uint32_t mode;
  const char* output;
};

TEST(CommandLine, Table) {
  // A later mode switch replaces an earlier one together with its name (/e "One" /k "Two" leaves
  // the kit mode and "Two"), while /m adds a flag and is no mode by itself. Names for /s and /d
  // may hold no backslash, slash or colon, but /e accepts a folder as in sub\Show. A missing album
  // is reported before a missing mode.
  const LineCase cases[] = {
      {"corvatt.exe \"C:\\A\\a.r4v\" /e \"Show\"", 0, "C:\\A\\a.r4v", kModeProgram, "Show"},
      {"corvatt.exe \"C:\\A\\a.r4v\" /E \"Show\"", 0, "C:\\A\\a.r4v", kModeProgram, "Show"},
      {"\"C:\\Program Files\\corvatt.exe\" \"C:\\A\\a.r4v\" /s \"Saver\"", 0, "C:\\A\\a.r4v", kModeScreenSaver,
       "Saver"},
      {"corvatt.exe \"C:\\A\\a.r4v\" /d \"Desk\" /m", 0, "C:\\A\\a.r4v", kModeDesktop | kModeMail, "Desk"},
      {"corvatt.exe \"C:\\A\\a.r4v\" /e \"One\" /k \"Two\"", 0, "C:\\A\\a.r4v", kModeDesktopKit, "Two"},
      {"corvatt.exe \"C:\\A\\a.r4v\"  /e \"Show\"", kMsgUsage, "", 0, ""},  // two blanks
      {"corvatt.exe \"C:\\A\\a.r4v\" /e\"Show\"", kMsgUsage, "", 0, ""},    // quote right behind the letter
      {"corvatt.exe \"C:\\A\\a.r4v\" /e \"\"", kMsgUsage, "", 0, ""},       // empty output name
      {"corvatt.exe \"C:\\A\\a.r4v\" /x \"Show\"", kMsgUsage, "", 0, ""},
      {"corvatt.exe \"C:\\A\\a.r4v\" /", kMsgUsage, "", 0, ""},
      // Names typed without quotes run up to the next blank.
      {"corvatt.exe C:\\A\\a.r4v /e \"Show\"", 0, "C:\\A\\a.r4v", kModeProgram, "Show"},
      {"corvatt.exe /e Show C:\\A\\a.r4v", 0, "C:\\A\\a.r4v", kModeProgram, "Show"},
      {"corvatt.exe \"C:\\A\\a.r4v\" /S Saver /m", 0, "C:\\A\\a.r4v", kModeScreenSaver | kModeMail, "Saver"},
      {"corvatt.exe album.r4v /e out.exe", 0, "album.r4v", kModeProgram, "out.exe"},
      {"corvatt.exe C:\\A\\a.r4v /e  Show", kMsgUsage, "", 0, ""},   // two blanks
      {"corvatt.exe C:\\A\\a.r4v /e /m", kMsgUsage, "", 0, ""},      // a switch is no name
      {"corvatt.exe C:\\A\\a.r4v /e", kMsgUsage, "", 0, ""},         // no name at the end
      {"corvatt.exe C:\\A\\a.r4v /e \"Show", kMsgUsage, "", 0, ""},  // unclosed quote
      {"corvatt.exe C:\\A\\a.r4v  /e Show", kMsgUsage, "", 0, ""},   // two blanks after the album
      {"corvatt.exe C:\\A\\a.r4v /s ..\\evil", kMsgBadFileName, "", 0, ""},
      {"corvatt.exe \"C:\\A\\a.r4v /e \"Show\"", kMsgNoMode, "", 0, ""},  // the quotes pair differently
      {"corvatt.exe \"C:\\A\\a.r4v", kMsgSyntax, "", 0, ""},
      {"corvatt.exe \"\" /e \"Show\"", kMsgBadFileName, "", 0, ""},
      {"corvatt.exe /e \"Show\"", kMsgBadFileName, "", 0, ""},
      {"corvatt.exe", kMsgBadFileName, "", 0, ""},
      {"corvatt.exe \"C:\\A\\a.r4v\"", kMsgNoMode, "", 0, ""},
      {"corvatt.exe \"C:\\A\\a.r4v\" /m", kMsgNoMode, "", 0, ""},
      {"corvatt.exe \"C:\\A\\a.r4v\" /s \"..\\evil\"", kMsgBadFileName, "", 0, ""},
      {"corvatt.exe \"C:\\A\\a.r4v\" /d \"sub\\x\"", kMsgBadFileName, "", 0, ""},
      {"corvatt.exe \"C:\\A\\a.r4v\" /s \"c:x\"", kMsgBadFileName, "", 0, ""},
      {"corvatt.exe \"C:\\A\\a.r4v\" /d \"a/b\"", kMsgBadFileName, "", 0, ""},
      {"corvatt.exe \"C:\\A\\a.r4v\" /e \"sub\\Show\"", 0, "C:\\A\\a.r4v", kModeProgram, "sub\\Show"},
  };
  for (const LineCase& c : cases) {
    char album[kMaxPath], output[kMaxPath];
    uint32_t mode = 0;
    uint32_t message = ParseCommandLine(c.line, album, &mode, output);
    EXPECT_EQ(message, c.message) << c.line;
    // The buffers start uninitialised and are compared only after a successful parse, so a row
    // that fails unexpectedly does not read them.
    if (c.message == 0 && message == 0) {
      EXPECT_STREQ(album, c.album) << c.line;
      EXPECT_EQ(mode, c.mode) << c.line;
      EXPECT_STREQ(output, c.output) << c.line;
    }
  }
}

// kMaxPath includes the terminating zero, so the longest name that fits has kMaxPath - 1
// characters. One more must be refused, not cut short.
TEST(CommandLine, NamesOfTheSystemsPathLength) {
  char album[kMaxPath], output[kMaxPath];
  uint32_t mode = 0;
  std::string longest(kMaxPath - 1, 'a');
  std::string tooLong(kMaxPath, 'a');
  // "C:\" takes three characters and the run of a's kMaxPath - 4, together kMaxPath - 1: the
  // longest album path that still fits.
  EXPECT_EQ(
      ParseCommandLine(("p \"C:\\" + std::string(kMaxPath - 4, 'a') + "\" /e \"x\"").c_str(), album, &mode, output),
      0u);
  // Here the three characters of "C:\" come on top of kMaxPath others, so the path is well over
  // the limit.
  EXPECT_EQ(ParseCommandLine(("p \"C:\\" + tooLong + "\" /e \"x\"").c_str(), album, &mode, output), kMsgBadFileName);
  EXPECT_EQ(ParseCommandLine(("p \"C:\\a\" /s \"" + longest + "\"").c_str(), album, &mode, output), 0u);
  EXPECT_EQ(ParseCommandLine(("p \"C:\\a\" /s \"" + tooLong + "\"").c_str(), album, &mode, output), kMsgBadFileName);
  // The same without quotes.
  EXPECT_EQ(ParseCommandLine(("p C:\\a /s " + longest).c_str(), album, &mode, output), 0u);
  EXPECT_EQ(ParseCommandLine(("p C:\\a /s " + tooLong).c_str(), album, &mode, output), kMsgBadFileName);
  EXPECT_EQ(ParseCommandLine(("p C:\\" + tooLong + " /e x").c_str(), album, &mode, output), kMsgBadFileName);
}

// --- Album ---

TEST(Album, LineCount) {
  const struct {
    const char* text;
    uint32_t lines;
  } cases[] = {
      {"", 1},
      {"a,1\r\nb,2\r\nc,3\r\n", 3},
      {"a,1\r\nb,2\r\nc,3", 3},
      {"a,1\nb,2\n", 1},  // only CR LF pairs count
      {"\r\n", 1},
      {"\r\n\r\n", 2},
  };
  for (const auto& c : cases) {
    uint32_t count = 0;
    CountAlbumLines(c.text, static_cast<uint32_t>(std::strlen(c.text)), &count);
    EXPECT_EQ(count, c.lines) << c.text;
  }
}

struct Entry {
  std::string name;
  int64_t time;
};

// Reads until the first call that does not succeed, so the normal end of the album and a bad line
// look the same here: both just end the list. The context points into `text` and remembers the
// read position between calls.
std::vector<Entry> ReadAll(const std::string& text) {
  PackagerContext context;
  // `albumText` is a plain char pointer, hence the cast. The size is passed separately, so the end
  // of the text does not depend on a terminating zero.
  context.albumText = const_cast<char*>(text.data());
  context.albumSize = static_cast<uint32_t>(text.size());
  std::vector<Entry> entries;
  AlbumEntry entry;
  while (ReadAlbumLine(&context, &entry) == base::kSuccess) entries.push_back({entry.name, entry.time});
  return entries;
}

// A bad line ends the whole album instead of being skipped: after "a.jpg,12x" the valid b.jpg is
// not read either. A quoted name may go without a time and gets 0, while a plain name without one
// is an error.
TEST(Album, Grammar) {
  const struct {
    std::string text;
    std::vector<Entry> entries;
  } cases[] = {
      {"a.jpg,3000\r\nb.jpg, 4000\r\n", {{"a.jpg", 3000}, {"b.jpg", 4000}}},
      {"\"my photo.jpg\" 2500\r\n", {{"my photo.jpg", 2500}}},
      {"\"my, photo.jpg\",\r\nb.jpg,5\r\n", {{"my, photo.jpg", 0}, {"b.jpg", 5}}},
      {"a.jpg,123456789012345\r\n", {{"a.jpg", kMaxDisplayTime}}},  // 15 digits, clamped
      {"a.jpg,1234567890123456\r\nb.jpg,1\r\n", {}},                // 16 digits end the album
      {"a.jpg,\r\n", {}},                                           // no time
      {"a.jpg,12x\r\nb.jpg,1\r\n", {}},                             // another character
      {"a.jpg,1\r\n\"b.jpg 2\r\n", {{"a.jpg", 1}}},                 // unclosed quote
      {"a.jpg,7", {{"a.jpg", 7}}},                                  // the last line without CR LF
      {"a.jpg,7 , rest of the line\r\nb.jpg,8,\r\n", {{"a.jpg", 7}, {"b.jpg", 8}}},
      {"noco\r\nmma.jpg,9\r\n", {{"noco\r\nmma.jpg", 9}}},  // a line break does not end a plain name
      {",x,4\r\n", {{",x", 4}}},                            // the first character is always taken
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<Entry> got = ReadAll(c.text);
    // An assertion that stops the test, because the loop below indexes the expected entries by the
    // number of entries read.
    ASSERT_EQ(got.size(), c.entries.size()) << c.text;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, c.entries[i].name) << c.text;
      EXPECT_EQ(got[i].time, c.entries[i].time) << c.text;
    }
  }
}

// The name needs room for its terminating zero in kMaxPath characters, so kMaxPath a's end the
// album at once and one fewer gives an entry.
TEST(Album, LongNameEndsTheAlbum) {
  EXPECT_TRUE(ReadAll(std::string(kMaxPath, 'a') + ",1\r\n").empty());
  EXPECT_EQ(ReadAll(std::string(kMaxPath - 1, 'a') + ",1\r\n").size(), 1u);
  EXPECT_EQ(ReadAlbumLine(nullptr, nullptr), base::kInvalidArg);
}

// The folder comes back without its trailing backslash. False means that the path holds no usable
// folder part.
TEST(Album, Folder) {
  char folder[kMaxPath];
  EXPECT_TRUE(SplitAlbumFolder("C:\\Album\\show.r4v", folder));
  EXPECT_STREQ(folder, "C:\\Album");
  EXPECT_FALSE(SplitAlbumFolder("show.r4v", folder));
  EXPECT_FALSE(SplitAlbumFolder("\\show.r4v", folder));  // a backslash only in the first character
}

// --- Slideshow ---

void* Chunk(uint32_t tag) {
  // The caller owns the new chunk and releases it with OwnFreeMem.
  void* chunk = nullptr;
  CreateQdkObject(tag, &chunk);
  return chunk;
}

// Takes the address of the chunk pointer, as InsertTagParam does, so callers must go on with the
// pointer as it stands after the call. The text is freed right after the insert, so the chunk has
// to hold its own copy.
void SetText(void** chunk, uint32_t id, const char* text) {
  void* value = MakeQdkText(text);
  InsertTagParam(chunk, id, QdkValue(static_cast<const void*>(value)));
  base::OwnFreeMem(value);
}

// Scripts sit two levels deep: each text goes into a descriptor under its event number, and the
// descriptor goes into the chunk as kPropScripts. Script() below reads them back by the same two
// steps.
void SetScripts(void** chunk, std::initializer_list<std::pair<uint32_t, const char*>> scripts) {
  void* desc = CreateEmptyDesc();
  for (const auto& [event, text] : scripts) {
    void* value = MakeQdkText(text);
    InsertDescParam(&desc, event, QdkValue(static_cast<const void*>(value)), kDescEvents);
    base::OwnFreeMem(value);
  }
  InsertTagParam(chunk, kPropScripts, QdkValue(static_cast<const void*>(desc)));
  base::OwnFreeMem(desc);
}

// A small template: an APPL chunk with scripts and one "State" page holding one element.
std::vector<uint8_t> MakeTemplate() {
  PresentationDocument* document = CreateDocument();
  void* appl = Chunk(kTagAPPL);
  SetText(&appl, kPropName, "Slideshow");
  // Event 0 is the script the builder replaces with its own start script. Events 11 and 12 are
  // there to show that the other scripts survive.
  SetScripts(&appl, {{0, "old start"}, {11, "timer"}, {12, "keys"}});
  void* entry = nullptr;
  AddDocumentObject(document, static_cast<QdkObject*>(appl), -1, -1, 0, &entry);
  void* page = Chunk(kTagSIDE);
  SetText(&page, kPropName, "State");
  InsertTagParam(&page, kSideFlags, QdkValue(1u));
  AddDocumentObject(document, static_cast<QdkObject*>(page), -1, -1, 0, &entry);
  void* element = Chunk(kTagUNIV);
  AddDocumentObject(document, static_cast<QdkObject*>(element), -1, -1, 0, &entry);
  void* root = base::CopyDataMem(document->root.chunk, 0, base::OwnMemSize(document->root.chunk));
  void* container = SerializeDocument(document, 2, static_cast<QdkObject*>(root), 0, 0, nullptr, nullptr);
  // The bytes are copied out by the container's own size, so the container can be freed along with
  // the chunks before returning.
  std::vector<uint8_t> bytes(static_cast<uint8_t*>(container),
                             static_cast<uint8_t*>(container) + QdkSizeOf(static_cast<QdkObject*>(container)));
  for (void* p : {appl, page, element, container}) base::OwnFreeMem(p);
  DestroyDocument(document);
  return bytes;
}

// Stands in for the disk and the packager's resources. Tests fill `files`, `sides` and
// `templates`, run the builder, then look at what it wrote, deleted and reported. Paths are
// compared as exact strings, so a path joined differently counts as a missing file.
class MemoryHost : public SlideshowHost {
 public:
  std::map<std::string, std::string> files;  // by path
  std::map<std::string, SideFile> sides;
  std::map<uint32_t, std::vector<uint8_t>> templates;
  std::vector<std::string> deleted;
  std::vector<uint8_t> written;
  std::string writtenPath;
  int writeResult = 1;
  int steps = 0;

  // Hands out a pointer into the map's own vector, so it holds only until that template is
  // replaced.
  bool FindTemplate(uint32_t id, const void** bytes, uint32_t* size) override {
    auto t = templates.find(id);
    if (t == templates.end()) return false;
    *bytes = t->second.data();
    *size = static_cast<uint32_t>(t->second.size());
    return true;
  }
  // The caller supplies the memory: `place` is told the file's present size and returns the buffer
  // to fill. That size can differ from what FileSize said earlier, which is how a picture changed
  // in between comes to light.
  base::StatusCode ReadFile(const char* path, const FileBuffer& place) override {
    auto f = files.find(path);
    if (f == files.end()) return base::kFail;
    uint8_t* buffer = place(static_cast<uint32_t>(f->second.size()));
    if (buffer == nullptr) return base::kErrorNotEnoughMemory;
    std::memcpy(buffer, f->second.data(), f->second.size());
    return base::kSuccess;
  }
  // Without a side file `side` is left untouched, so the caller's preset values stand.
  void ReadSideFile(const char* path, SideFile* side) override {
    auto s = sides.find(path);
    if (s != sides.end()) *side = s->second;
  }
  void StepProgress() override { ++steps; }
  base::StatusCode FileSize(const char* path, uint32_t* size) override {
    auto f = files.find(path);
    if (f == files.end()) return base::kFail;
    *size = static_cast<uint32_t>(f->second.size());
    return base::kSuccess;
  }
  // Runs the hook first, so files can change after the builder has announced `size` but before the
  // pieces are produced. `written` is set only when the producer finishes and the total matches
  // `size`, so it stays empty after a broken write. `writeResult` comes last and can report
  // failure even for complete bytes.
  int WriteOutput(const char* path, uint64_t size, const PieceProducer& presentation) override {
    if (changeBeforeWriting) changeBeforeWriting();
    writtenPath = path;
    std::vector<uint8_t> bytes;
    bool whole = presentation([&](std::span<const uint8_t> piece) {
      bytes.insert(bytes.end(), piece.begin(), piece.end());
      return true;
    });
    if (!whole || bytes.size() != size) return 0;
    written = bytes;
    return writeResult;
  }
  // Left unset in most tests; an empty std::function tests as false, and WriteOutput then skips
  // it.
  std::function<void()> changeBeforeWriting;
  void RemoveFile(const char* path) override { deleted.push_back(path); }
  void BuildFailed(const std::string& reason) override { reasons.push_back(reason); }
  std::vector<std::string> reasons;  // what the builder said of its failures
};

// The context points into this object's own `text`, so an Album must not be copied or moved: the
// new object's context would still point into the old one.
struct Album {
  std::string text;
  PackagerContext context;
  explicit Album(std::string t, uint32_t effect = kEffectCrossfade) : text(std::move(t)) {
    context.albumText = text.data();
    context.albumSize = static_cast<uint32_t>(text.size());
    // The line count is taken before any line is parsed, and it sets the length of the dwTime
    // array in the start script, even if reading stops early.
    CountAlbumLines(text.data(), context.albumSize, &context.lineCount);
    context.effect = effect;
    std::strcpy(context.albumFolder, "C:\\Album");
  }
};

// A text value starts with four bytes that are not part of the text; the characters follow, up to
// a terminating zero. A missing value reads as an empty string.
std::string Text(const uint8_t* value) {
  return value != nullptr ? std::string(reinterpret_cast<const char*>(value + 4)) : "";
}

// The written container's pages: (name, element chunks).
struct Page {
  // The elements point into the container that PagesOf was given, so they are valid only while
  // that vector is unchanged.
  std::string name;
  std::vector<const uint8_t*> elements;
};

// Walks two nested lists, the pages and then each page's elements. The lambdas capture nothing and
// get their target through the `user` pointer, because ProcessTagList takes it as a separate
// argument.
std::vector<Page> PagesOf(const std::vector<uint8_t>& container) {
  std::vector<Page> pages;
  const uint8_t* list = QueryTagParamExists(reinterpret_cast<const QdkObject*>(container.data()), kApplPages);
  ProcessTagList(
      reinterpret_cast<const QdkChunkList*>(list),
      [](uint8_t* chunk, int32_t, void* user) -> int32_t {
        Page page;
        page.name = Text(QueryTagParamExists(reinterpret_cast<QdkObject*>(chunk), kPropName));
        ProcessTagList(
            reinterpret_cast<const QdkChunkList*>(
                QueryTagParamExists(reinterpret_cast<QdkObject*>(chunk), kSideObjects)),
            [](uint8_t* element, int32_t, void* u) -> int32_t {
              static_cast<Page*>(u)->elements.push_back(element);
              return 1;
            },
            &page);
        static_cast<std::vector<Page>*>(user)->push_back(page);
        return 1;
      },
      &pages);
  return pages;
}

// Gives an empty string when the event has no script, as Text does for a null value.
std::string Script(const uint8_t* chunk, uint32_t event) {
  const uint8_t* scripts = QueryTagParamExists(reinterpret_cast<const QdkObject*>(chunk), kPropScripts);
  return Text(QueryDescParamExists(reinterpret_cast<const QdkDesc*>(scripts), event, kDescEvents));
}

class Slideshow : public ::testing::Test {
 protected:
  // A fresh host for each test, holding both templates and three pictures under C:\Album, the
  // folder that Album puts in its context.
  MemoryHost host;
  void SetUp() override {
    host.templates[kTemplateProgram] = MakeTemplate();
    host.templates[kTemplateScreen] = MakeTemplate();
    host.files["C:\\Album\\a.jpg"] = "JPEG-A";
    host.files["C:\\Album\\b.jpg"] = "JPEG-B";
    host.files["C:\\Album\\c d.png"] = "PNG-C";
  }
};

TEST_F(Slideshow, ThreePicturesMakeFourPagesAndTheStartScript) {
  // A side file has the picture's name with the last letter of the extension turned into x: b.jpg
  // has b.jpx, and "c d.png" would have "c d.pnx".
  host.sides["C:\\Album\\b.jpx"] = {800, 600, "Tom & {Jerry} \\ K\xe4se"};
  host.sides["C:\\Album\\a.jpx"] = {-5, 0, ""};  // sizes <= 0 take the defaults
  Album album("a.jpg,3000\r\nb.jpg,4000\r\n\"c d.png\" 5000\r\n", kEffectRandom);
  ASSERT_EQ(BuildSlideshow(host, &album.context, "C:\\Album\\Show.exe", kTemplateProgram), base::kSuccess);
  EXPECT_EQ(host.writtenPath, "C:\\Album\\Show.exe");
  // One step for each picture.
  EXPECT_EQ(host.steps, 3);
  ASSERT_EQ(ValidateQdkObject(reinterpret_cast<const QdkObject*>(host.written.data()), host.written.size()),
            base::kSuccess);
  const auto* appl = reinterpret_cast<const QdkObject*>(host.written.data());
  EXPECT_EQ(QueryTagParamDefault(appl, kApplPageWidth, 0), 1280u);
  EXPECT_EQ(QueryTagParamDefault(appl, kApplPageHeight, 0), 1024u);
  EXPECT_EQ(QueryTagParamExists(appl, kApplEmbeddedFiles), nullptr);
  EXPECT_NE(QueryTagParamExists(appl, kApplPageDirectory), nullptr);

  std::vector<Page> pages = PagesOf(host.written);
  // The template's own "State" page stays in front and each picture adds one page, so three
  // pictures make four. Picture pages are numbered from 0, one behind their index here.
  ASSERT_EQ(pages.size(), 4u);
  EXPECT_EQ(pages[0].name, "State");
  EXPECT_EQ(pages[1].name, "Seite 0000");
  EXPECT_EQ(pages[2].name, "Seite 0001");
  EXPECT_EQ(pages[3].name, "Seite 0002");
  ASSERT_EQ(pages[1].elements.size(), 1u);  // no comment: no caption
  ASSERT_EQ(pages[2].elements.size(), 2u);
  ASSERT_EQ(pages[3].elements.size(), 1u);

  const auto* picture = reinterpret_cast<const QdkObject*>(pages[2].elements[0]);
  EXPECT_EQ(QdkTagOf(picture), kTagIMAG);
  EXPECT_EQ(QueryTagParamDefault(picture, kPropWidth, 0), 0xFFFFu);
  EXPECT_EQ(QueryTagParamDefault(picture, kImagFlags, 0), 0x401u);
  EXPECT_EQ(QueryTagParamDefault(picture, kImagMediaType, 0), 1u);
  // The + 4 skips the size in front of the picture; the six characters after it are the file's
  // bytes, stored as they are.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(QueryTagParamExists(picture, kImagPicture) + 4), 6), "JPEG-B");
  // b.jpg takes 800 by 600 from its side file, while a.jpg on the next line falls back to the page
  // size of 1280 by 1024.
  EXPECT_EQ(Script(pages[2].elements[0], 0), PictureScript(800, 600, 1280, 1024));
  EXPECT_EQ(Script(pages[1].elements[0], 0), PictureScript(1280, 1024, 1280, 1024));
  EXPECT_NE(Script(pages[1].elements[0], 0).find("w = 1280\r\nh = 1024\r\n"), std::string::npos);
  EXPECT_NE(Script(pages[1].elements[0], 0).find("this.top = (1024 - this.height) / 2\r\nelse\r\n"), std::string::npos);
  EXPECT_NE(Script(pages[1].elements[0], 0).find("this.left = (1280 - this.width) / 2\r\nendif"), std::string::npos);

  // The caption comes after the picture in the page's element list, and only for a picture whose
  // side file has a comment.
  const auto* caption = reinterpret_cast<const QdkObject*>(pages[2].elements[1]);
  EXPECT_EQ(QdkTagOf(caption), kTagTEXT);
  EXPECT_EQ(QueryTagParamDefault(caption, kPropTop, 0), 0xF000u);
  EXPECT_EQ(QueryTagParamDefault(caption, kPropBackColor, 0), 0x80000000u);
  std::string rtf = Text(
      QueryDescParamExists(reinterpret_cast<const QdkDesc*>(QueryTagParamExists(caption, kTextTexts)), 0, kDescTexts));
  EXPECT_NE(rtf.find("\\alpha064\\red255\\green255\\blue255;"), std::string::npos);
  // Braces and backslashes are RTF syntax and get a backslash in front; the byte E4 becomes \'e4.
  // The ampersand means nothing in RTF and passes unchanged.
  EXPECT_NE(rtf.find("\\fs36\\cf1 Tom & \\{Jerry\\} \\\\ K\\'e4se\\par}"), std::string::npos);

  std::string start = Script(host.written.data(), 0);
  // Compared whole, so nothing of the template's "old start" may remain. The array length is the
  // line count, and the times follow in album order.
  EXPECT_EQ(start,
            "int fRun, dwEffect, dwSide\r\nfRun = TRUE\r\nint dwTime[3]\r\ndwEffect = 3\r\n"
            "dwTime[0] = 3000\r\ndwTime[1] = 4000\r\ndwTime[2] = 5000\r\n" +
                StartScriptClosing());
  EXPECT_EQ(Script(host.written.data(), 11), "timer");  // the template's other scripts stay
  EXPECT_EQ(Script(host.written.data(), 12), "keys");

  // After the output was written: exactly the pictures and their side files.
  std::vector<std::string> expected = {"C:\\Album\\a.jpx", "C:\\Album\\a.jpg",   "C:\\Album\\b.jpx",
                                       "C:\\Album\\b.jpg", "C:\\Album\\c d.pnx", "C:\\Album\\c d.png"};
  // The order counts: for each picture the side file goes first. "c d.pnx" is listed though the
  // host has no such side file, so the removal is requested without checking.
  EXPECT_EQ(host.deleted, expected);
}

// The pictures are the user's originals, and once they are packaged the output is their only other
// copy. No deletion may therefore happen before the host reports a successful write.
TEST_F(Slideshow, NothingIsDeletedWhenTheWriteFails) {
  host.writeResult = 0;
  Album album("a.jpg,1\r\nb.jpg,2\r\n");
  EXPECT_EQ(BuildSlideshow(host, &album.context, "C:\\Album\\Show.exe", kTemplateProgram), base::kFail);
  EXPECT_TRUE(host.deleted.empty());
  EXPECT_EQ(host.reasons, std::vector<std::string>{"C:\\Album\\Show.exe: not written"});
}

TEST_F(Slideshow, AnUnreadableOrUnknownPictureEndsTheBuildWithoutWriting) {
  // Each failure says which file and why, once.
  const struct {
    const char* album;
    const char* reason;
  } cases[] = {
      {"a.jpg,1\r\nmissing.jpg,2\r\n", "C:\\Album\\missing.jpg: cannot be read (error 0x80004005)"},
      {"a.jpg,1\r\nnotes.xyz,2\r\n",
       "C:\\Album\\notes.xyz: the name's extension names no picture type the packager knows"},
  };
  for (const auto& c : cases) {
    // The file exists, so this case fails for its extension and not because it cannot be read.
    host.files["C:\\Album\\notes.xyz"] = "text";
    // The host is shared by both cases; without clearing, the second comparison would also see the
    // first reason.
    host.reasons.clear();
    Album album(c.album);
    EXPECT_EQ(BuildSlideshow(host, &album.context, "C:\\Album\\Show.exe", kTemplateProgram), base::kFail) << c.album;
    EXPECT_TRUE(host.written.empty());
    EXPECT_TRUE(host.deleted.empty());
    EXPECT_EQ(host.reasons, std::vector<std::string>{c.reason});
  }
}

TEST_F(Slideshow, APictureThatChangesBeforeItIsWrittenFailsTheWrite) {
  Album album("a.jpg,1\r\nb.jpg,2\r\n");
  // Each round starts from the contents the round before left behind: 6 bytes become 7, then 7
  // become 4, then 4 become 0. So the size announced is wrong each time, once too small and twice
  // too large.
  for (const char* changed : {"JPEG-B2", "JPEG", ""}) {
    host.changeBeforeWriting = [&] { host.files["C:\\Album\\b.jpg"] = changed; };
    // The build before read the album to its end; without going back to the start, the next one
    // would find no pictures.
    album.context.readPosition = 0;
    EXPECT_EQ(BuildSlideshow(host, &album.context, "C:\\Album\\Show.exe", kTemplateProgram), base::kFail) << changed;
    EXPECT_TRUE(host.written.empty());
    EXPECT_TRUE(host.deleted.empty());
  }
  // Here the picture disappears altogether between measuring and writing, so the read itself
  // fails.
  host.changeBeforeWriting = [&] { host.files.erase("C:\\Album\\a.jpg"); };
  album.context.readPosition = 0;
  EXPECT_EQ(BuildSlideshow(host, &album.context, "C:\\Album\\Show.exe", kTemplateProgram), base::kFail);
  EXPECT_TRUE(host.deleted.empty());
}

// All three pictures are packaged, but only a plain name directly in the album folder is deleted.
// A name with a folder part keeps its file, whether it leads out of the album or into a subfolder.
TEST_F(Slideshow, PicturesOutsideTheAlbumFolderAreNotDeleted) {
  host.files["C:\\Album\\..\\x.jpg"] = "JPEG-X";
  host.files["C:\\Album\\sub\\y.jpg"] = "JPEG-Y";
  Album album("..\\x.jpg,1\r\nsub\\y.jpg,1\r\na.jpg,1\r\n");
  ASSERT_EQ(BuildSlideshow(host, &album.context, "C:\\Album\\Show.exe", kTemplateProgram), base::kSuccess);
  std::vector<std::string> expected = {"C:\\Album\\a.jpx", "C:\\Album\\a.jpg"};
  EXPECT_EQ(host.deleted, expected);
}

TEST_F(Slideshow, ABadLineEndsTheAlbumAndTheTimesKeepTheLineCount) {
  // The second line has no valid time, so only a.jpg is read and the third line is not reached.
  // That leaves "State" and one picture page, while dwTime keeps its length of 3 from the line
  // count.
  Album album("a.jpg,1\r\nb.jpg,x\r\nc d.png,3\r\n");
  ASSERT_EQ(BuildSlideshow(host, &album.context, "out.qdk", kTemplateScreen), base::kSuccess);
  EXPECT_EQ(PagesOf(host.written).size(), 2u);
  // The closing part's "int w," follows directly behind dwTime[0], which shows that no times are
  // written for the two lines not read.
  EXPECT_NE(Script(host.written.data(), 0).find("int dwTime[3]\r\ndwEffect = 2\r\ndwTime[0] = 1\r\nint w,"),
            std::string::npos);
}

TEST_F(Slideshow, TheTemplateRoadWithoutItsTemplateFails) {
  Album album("a.jpg,1\r\n");
  EXPECT_EQ(BuildSlideshow(host, &album.context, "C:\\W\\desk.qdk", kTemplateKit), base::kFail);
  // Three bytes are no valid template. The builder reports this in the same words as a missing
  // one, so the two reasons below differ only in the template's number.
  host.templates[kTemplateProgram] = {1, 2, 3};  // a damaged template
  EXPECT_EQ(BuildSlideshow(host, &album.context, "C:\\W\\desk.qdk", kTemplateProgram), base::kFail);
  EXPECT_TRUE(host.written.empty());
  const std::vector<std::string> expected = {"the template 920 is not among the packager's resources",
                                             "the template 900 is not among the packager's resources"};
  EXPECT_EQ(host.reasons, expected);
}

// The packaged bytes of a fixed album, pinned by their MD5 digest: pictures of several sizes (one
// empty, one of a megabyte, one whose size is not a multiple of 4), captions and sizes from side files,
// both templates. Any change to what the builder, the document or the serialiser writes shows here.
std::string PackagedDigest(MemoryHost& host, uint32_t templateId) {
  uint32_t seed = 7;
  // Pseudo-random but repeatable bytes. The seed carries on from call to call, so swapping the two
  // calls below or changing a size alters the bytes that come after and with them the digest.
  auto bytes = [&seed](size_t count) {
    std::string b(count, '\0');
    for (char& c : b) {
      // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on every
      // platform. The top eight bits become the byte.
      seed = seed * 1664525u + 1013904223u;
      c = static_cast<char>(seed >> 24);
    }
    return b;
  };
  host.files["C:\\Album\\big.jpg"] = bytes(1u << 20);
  host.files["C:\\Album\\odd.png"] = bytes(4099);
  host.files["C:\\Album\\empty.gif"] = "";
  host.sides["C:\\Album\\big.jpx"] = {4000, 3000, "Gipfel {Nord} \xe4"};
  host.sides["C:\\Album\\odd.pnx"] = {0, 700, ""};
  host.sides["C:\\Album\\a.jpx"] = {0, 0, "kurz"};
  Album album("big.jpg,3000\r\n\"odd.png\" 1500\r\nempty.gif,1\r\na.jpg,2500\r\nb.jpg,10\r\n", kEffectRandom);
  // A failed build gives a word that cannot be taken for a digest, so the mismatch says what
  // happened.
  if (BuildSlideshow(host, &album.context, "C:\\Album\\Show.exe", templateId) != base::kSuccess) return "failed";
  uint8_t digest[16];
  base::ComputeMd5(host.written.data(), static_cast<uint32_t>(host.written.size()), digest);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  // High half first: the byte 3F gives "3f".
  for (uint8_t d : digest) text += {kHex[d >> 4], kHex[d & 15]};
  return text + " " + std::to_string(host.written.size());
}

TEST_F(Slideshow, PackagedBytesOfAFixedAlbumStayTheSame) {
  // Of the 1056217 bytes, 1048576 and 4099 are the two generated pictures; the other 3542 are
  // everything else. After an intended change to the output both values have to be taken anew.
  EXPECT_EQ(PackagedDigest(host, kTemplateProgram), "383963d8105ae666a6267325fc470e0d 1056217");
}

// Four digits are a minimum width, not a limit. 4000000000 lies above the signed 32-bit range, so
// the number has to be printed as unsigned.
TEST(SlideshowTexts, PageNamesGrowPastFourDigits) {
  EXPECT_EQ(PageName(0), "Seite 0000");
  EXPECT_EQ(PageName(9999), "Seite 9999");
  EXPECT_EQ(PageName(10000), "Seite 10000");
  EXPECT_EQ(PageName(4000000000u), "Seite 4000000000");
}

TEST(SlideshowTexts, ScriptLines) {
  // The longest display time is the largest signed 32-bit number and must come out in full; the
  // index is not padded.
  EXPECT_EQ(StartScriptPictureLine(7, kMaxDisplayTime), "dwTime[7] = 2147483647\r\n");
  std::string closing = StartScriptClosing();
  // The last 25 characters are exactly this line, so the script ends without a line break. The
  // picture script's last 7 characters below show the same.
  EXPECT_EQ(closing.substr(closing.size() - 25), "\r\nthis.settimer dwTime[0]");
  std::string picture = PictureScript(1, 2, 1280, 1024);
  EXPECT_EQ(picture.substr(picture.size() - 7), "\r\nendif");
  // Control characters become \' and two hex digits, with a leading zero: the tab is \'09.
  EXPECT_EQ(RtfEscape(std::string("a\tb\x01")), "a\\'09b\\'01");
}

// --- Desktop page ---

TEST(DesktopPage, FormatAndEscape) {
  const char page[] =
      "<OBJECT width=\"%ld\" height=\"%ld\"><PARAM NAME=\"Filename\" VALUE=\"file://%s\">"
      "<PARAM VALUE=\"%ld\"><PARAM VALUE=\"%ld\"> 100%%";
  // The length leaves out the terminating zero. The values fill the conversions in order: width,
  // height, name, then width and height again. Only the name is escaped, and %% becomes a single
  // percent sign.
  std::string out = FormatDesktopPage(page, sizeof page - 1, 1280, 1024, "C:\\W\\a\"b<c>&'.qdk");
  EXPECT_EQ(out,
            "<OBJECT width=\"1280\" height=\"1024\"><PARAM NAME=\"Filename\" "
            "VALUE=\"file://C:\\W\\a&quot;b&lt;c&gt;&amp;&#39;.qdk\">"
            "<PARAM VALUE=\"1280\"><PARAM VALUE=\"1024\"> 100%");
  // Five conversions are filled, as many as the page above has, and each %s gives the name. The
  // sixth %s is surplus and yields nothing, while %d is not a conversion known here and is copied
  // as it stands.
  EXPECT_EQ(FormatDesktopPage("%s%s%s%s%s%s%d", 14, 1, 2, "p"), "ppppp%d");  // surplus conversions stay empty
}

}  // namespace
