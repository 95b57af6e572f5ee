// WriteOutputFile under Wine: the choice by extension, the player and screen-saver copies made from the
// real program files beside the test, the read-only question, and failures that show their message and
// leave the output as it was. The message boxes are answered from a timer on the test's thread.
#include "packager/win/output_file_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/byte_order.h"
#include "base/byte_source.h"
#include "base/pe_resource.h"
#include "tests/authorlib/win/host_support.h"
#include "tests/support/files.h"

using namespace packager;

namespace {

using Bytes = std::vector<uint8_t>;

// A serialised presentation: the APPL tag, the size word, and some payload.
Bytes Presentation(size_t payload) {
  // Eight header bytes come before the payload, so Presentation(50) is 58 bytes long.
  Bytes chunk(8 + payload);
  std::memcpy(chunk.data(), "APPL", 4);
  // The size word counts the header too: Presentation(50) stores 58. WriteOutputFile is given a
  // bare pointer and no length, so this word is what says how much there is to write.
  base::StoreLe32(&chunk[4], static_cast<uint32_t>(chunk.size()));
  // The filler runs 5, 18, 31 and so on, wrapping at 256, so bytes lost or shifted by a few places
  // break the comparison with the written file.
  for (size_t i = 0; i < payload; ++i) chunk[8 + i] = static_cast<uint8_t>(i * 13 + 5);
  return chunk;
}

std::string TestFolder() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder(path, length);
  // The +1 keeps the trailing backslash, because callers append a bare file name to the result.
  return folder.substr(0, folder.find_last_of('\\') + 1);
}

// The offset found is a position in the file, so the resource is cut straight out of `program`.
// Offset 0 stands for "not found" and gives an empty vector, which compares unequal to the
// expected show.
Bytes PresentationResource(const Bytes& program) {
  base::MemoryByteSource file(program.data(), program.size());
  uint32_t size = 0;
  const uint32_t offset =
      base::OwnFindResource(file, base::kRtRcData, base::ResourceName(base::kPresentationResourceName), 0, &size);
  if (offset == 0) return {};
  return Bytes(program.begin() + offset, program.begin() + offset + size);
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
  // A failed search gives an empty list, the same answer as a folder with nothing in it.
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = entry.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  return names;
}

// Runs WriteOutputFile; a message box that comes up is answered with `answer` and its text kept.
struct Outcome {
  // -1 is neither 0 nor 1, the two results the tests expect, so an outcome that was not filled in
  // cannot pass.
  int result = -1;
  bool written = false;
  DWORD error = 0;
  std::string message;
};
// The message stays empty when no box comes up, which is how a silent success is told from a
// reported failure.
Outcome Write(const std::string& path, const Bytes& show, int answer = IDOK) {
  Outcome outcome;
  ferrowtest::WithDialog(
      [&](HWND box) {
        // The text has to be read before the press, because the answer closes the box and its
        // controls.
        outcome.message = ferrowtest::StaticTexts(box);
        ferrowtest::Press(box, answer);
      },
      [&] {
        outcome.result = WriteOutputFile(path.c_str(), show.data(), &outcome.written);
        // Fetched right behind the call, before another system call can replace the thread's error
        // code.
        outcome.error = GetLastError();
      });
  return outcome;
}

// Moves a file beside the test away (or puts another in its place) for one test.
class SwappedFile {
 public:
  SwappedFile(const std::string& name, const std::string* replacement) : path_(TestFolder() + name) {
    MoveFileA(path_.c_str(), (path_ + ".away").c_str());
    if (replacement != nullptr) ferrowtest::WriteFile(path_, *replacement);
  }
  // The replacement has to go first, since MoveFileA does not move onto an existing name. Without
  // a replacement the delete finds nothing, and the move alone restores the file.
  ~SwappedFile() {
    DeleteFileA(path_.c_str());
    MoveFileA((path_ + ".away").c_str(), path_.c_str());
  }

 private:
  std::string path_;
};

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = ferrowtest::ScratchFolder("output"); }
  void TearDown() override { ferrowtest::RemoveTree(folder_); }
  std::string folder_;
};

// Letter case does not matter and the last extension decides: show.exe.qdk stays plain, and so
// does the cut-off show.ex.
TEST_F(OutputFileTest, TheExtensionChoosesThePlayerTheScreenSaverOrThePlainPresentation) {
  struct Case {
    const char* name;
    const char* template_;  // null: the plain presentation
  };
  const Case cases[] = {{"show.exe", "sandrel.exe"},
                        {"Show.EXE", "sandrel.exe"},
                        {"show.tmp", "sandrel.exe"},
                        {"saver.scr", "tolvane.scr"},
                        {"SAVER.Scr", "tolvane.scr"},
                        {"show.qdk", nullptr},
                        {"show", nullptr},
                        {"show.ex", nullptr},
                        {"show.exe.qdk", nullptr}};
  // With its header this show is 70009 bytes, an odd size past 64 KB, so the resource has to come
  // back at its exact length without padding.
  const Bytes show = Presentation(70001);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_ + "\\" + c.name;
    const Outcome outcome = Write(path, show);
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(outcome.message, "");
    const Bytes written = tests::ReadFileBytes(path);
    if (c.template_ == nullptr) {
      EXPECT_EQ(written, show);
    } else {
      EXPECT_EQ(PresentationResource(written), show);
      const Bytes program = tests::ReadFileBytes(TestFolder() + c.template_);
      EXPECT_EQ(Bytes(written.begin(), written.begin() + 2), Bytes(program.begin(), program.begin() + 2));
      EXPECT_GT(written.size(), program.size());
    }
    EXPECT_EQ(FilesIn(folder_).size(), 1u) << "a temporary file was left behind";
    // Each case needs an empty folder for the count of one above, and show.exe and Show.EXE are
    // the same name to Windows.
    DeleteFileA(path.c_str());
  }
}

TEST_F(OutputFileTest, WritingTheSameShowAgainGivesTheSameFile) {
  const Bytes show = Presentation(1234);
  const std::string first = folder_ + "\\first.exe", second = folder_ + "\\second.exe";
  ASSERT_EQ(Write(first, show).result, 1);
  ASSERT_EQ(Write(second, show).result, 1);
  EXPECT_EQ(tests::ReadFileBytes(first), tests::ReadFileBytes(second));
  // Over an existing output: replaced whole.
  ASSERT_EQ(Write(first, Presentation(10)).result, 1);
  // The second show is 18 bytes against 1242 before, so bytes left over from the longer one would
  // show here.
  EXPECT_EQ(PresentationResource(tests::ReadFileBytes(first)), Presentation(10));
}

TEST_F(OutputFileTest, AFolderIsNotWritten) {
  const Outcome outcome = Write(folder_, Presentation(10));
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(outcome.message, "An error encountered.");
  EXPECT_TRUE(FilesIn(folder_).empty());
}

TEST_F(OutputFileTest, AReadOnlyFileIsReplacedOnlyWhenTheUserSaysYes) {
  const std::string path = folder_ + "\\locked.exe";
  ferrowtest::WriteFile(path, "old bytes");
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
  // Answering no still returns 1: the result alone does not tell the caller that the file was left
  // as it was, `written` does.
  Outcome outcome = Write(path, Presentation(50), IDNO);
  EXPECT_EQ(outcome.result, 1);
  EXPECT_FALSE(outcome.written);  // the caller keeps what it would delete after a write
  // ferrow.dll's texts are Windows-1252.
  EXPECT_EQ(outcome.message,
            "Die Datei ist schreibgesch\xFCtzt. Soll sie trotzdem \xFC"
            "berschrieben werden?");
  EXPECT_EQ(tests::ReadFileString(path), "old bytes");
  outcome = Write(path, Presentation(50), IDYES);
  EXPECT_EQ(outcome.result, 1);
  EXPECT_TRUE(outcome.written);
  EXPECT_EQ(PresentationResource(tests::ReadFileBytes(path)), Presentation(50));
  EXPECT_EQ(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST_F(OutputFileTest, AMissingTemplateIsNamedAndNothingIsWritten) {
  // Lives until the end of the test, so the template is away during the write and back for the
  // tests that follow.
  SwappedFile away("sandrel.exe", nullptr);
  const std::string path = folder_ + "\\show.exe";
  const Outcome outcome = Write(path, Presentation(50));
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.message,
            "Die Datei <sandrel.exe> konnte nicht ge\xF6"
            "ffnet werden.");
  EXPECT_TRUE(FilesIn(folder_).empty());
}

TEST_F(OutputFileTest, FailuresShowTheirMessageAndKeepTheOldOutput) {
  const std::string path = folder_ + "\\saver.scr";
  ferrowtest::WriteFile(path, "the old saver");
  {
    const std::string notAProgram = "MZ but nothing more";
    // The inner block ends this swap before the next write, which needs the real template to get
    // as far as replacing the held file.
    SwappedFile damaged("tolvane.scr", &notAProgram);
    const Outcome outcome = Write(path, Presentation(50));
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.message, "An error encountered.");
  }
  EXPECT_EQ(tests::ReadFileString(path), "the old saver");
  // The output held open by someone else: written aside, not renamed, the aside file removed.
  HANDLE holder = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // Share mode 0 lets nobody else open, replace or delete the file while `holder` is open.
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const Outcome outcome = Write(path, Presentation(50));
  // Closed before the checks, because the exclusive handle would also keep the test from reading
  // the file back.
  CloseHandle(holder);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.message, "An error encountered.");
  EXPECT_EQ(tests::ReadFileString(path), "the old saver");
  EXPECT_EQ(FilesIn(folder_).size(), 1u);
  // A damaged presentation (size word below its own header).
  Bytes damaged = Presentation(50);
  base::StoreLe32(&damaged[4], 3);
  EXPECT_EQ(Write(folder_ + "\\other.qdk", damaged).result, 0);
  EXPECT_EQ(FilesIn(folder_).size(), 1u);
}

TEST_F(OutputFileTest, NullArgumentsWriteNothing) {
  // These calls go straight to WriteOutputFile without WithDialog, so nothing here would answer a
  // message box.
  const Bytes show = Presentation(5);
  EXPECT_EQ(WriteOutputFile(nullptr, show.data()), 0);
  EXPECT_EQ(WriteOutputFile((folder_ + "\\x.exe").c_str(), nullptr), 0);
  EXPECT_TRUE(FilesIn(folder_).empty());
}

}  // namespace
