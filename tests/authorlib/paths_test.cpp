// Path and title helpers: the file name offset, relative paths, absolute paths, cleaned names, the next
// variant of a file name, the component walk and page-title characters.
#include "authorlib/paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace authorlib;

namespace {

// Checks the path and title helpers against small tables of inputs and results. Several of them
// rewrite the caller's text in place, so the tests copy literals into writable arrays before the
// call. The component walk is tested through Walk, which records each callback as a pair of text
// and kind, and again through the exported function with a plain callback. Where a result may not
// fit, the tests also pin down what is left in the buffer.
TEST(Paths, FileFromPath) {
  EXPECT_EQ(GetFileFromPath(nullptr), 0u);
  EXPECT_EQ(GetFileFromPath(""), 0u);
  EXPECT_EQ(GetFileFromPath("photo.jpg"), 0u);
  EXPECT_EQ(GetFileFromPath("\\photo.jpg"), 0u);  // a backslash at index 0 does not count
  EXPECT_EQ(GetFileFromPath("C:\\Bilder\\photo.jpg"), 10u);
  EXPECT_EQ(GetFileFromPath("C:\\Bilder\\"), 10u);
}

// The base's folder, up to and including its last backslash, must match the start of the path byte
// for byte; it is then cut off in place. With "C:\x\show.qdk" the folder is "C:\x\", so "C:\x"
// without the closing backslash does not match. A base without a backslash has no folder and
// changes nothing.
TEST(Paths, MakePathRelative) {
  struct Case {
    const char* base;
    const char* path;
    bool shortened;
    const char* result;
  };
  const Case cases[] = {
      {"C:\\x\\show.qdk", "C:\\x\\movie\\a.avi", true, "movie\\a.avi"},
      {"C:\\x\\show.qdk", "C:\\y\\movie\\a.avi", false, "C:\\y\\movie\\a.avi"},
      {"C:\\x\\show.qdk", "c:\\x\\a.avi", false, "c:\\x\\a.avi"},  // case counts
      {"C:\\x\\show.qdk", "C:\\x\\", true, ""},
      {"C:\\x\\show.qdk", "C:\\x", false, "C:\\x"},
      {"show.qdk", "C:\\x\\a.avi", false, "C:\\x\\a.avi"},
      {"", "C:\\x\\a.avi", false, "C:\\x\\a.avi"},
  };
  for (const Case& c : cases) {
    char path[260];
    strcpy(path, c.path);
    EXPECT_EQ(MakePathRelative(c.base, path), c.shortened ? 1 : 0) << c.base << " " << c.path;
    EXPECT_STREQ(path, c.result);
  }
  // A null base reports 0, as a path that was not shortened does.
  char path[] = "C:\\x\\a.avi";
  EXPECT_EQ(MakePathRelative(nullptr, path), 0);
}

// A letter and a colon are enough when the text has more than three characters, so "z:ab" counts
// even without a backslash. Otherwise two leading backslashes are needed; a single one is not
// absolute here.
TEST(Paths, IsPathAbsolute) {
  EXPECT_EQ(IsPathAbsolute("C:\\"), 0);  // a drive root of three characters
  EXPECT_EQ(IsPathAbsolute("C:\\a"), 1);
  EXPECT_EQ(IsPathAbsolute("z:ab"), 1);
  EXPECT_EQ(IsPathAbsolute("\\\\srv\\share"), 1);
  EXPECT_EQ(IsPathAbsolute("\\a\\b\\c"), 0);
  EXPECT_EQ(IsPathAbsolute("1:\\abc"), 0);
  EXPECT_EQ(IsPathAbsolute(nullptr), 0);
  EXPECT_EQ(CheckTitleChar(0x141), 1);  // only the low byte counts
}

// Each refused character becomes one underscore, so the length stays the same and the buffer needs
// no spare room. The dot is kept, which leaves the extension intact.
TEST(Paths, SetFileValidChars) {
  char name[] = "a\\b/c:d<e>f?g*h|i j.k";
  SetFileValidChars(name);
  EXPECT_STREQ(name, "a_b_c_d_e_f_g_h_i_j.k");
}

// The first underscore of the last component decides. If only digits follow it up to the
// extension, at most nine of them, the number goes up by one; with no digits it becomes 1. In all
// other cases "_1" is put before the extension: in "a_b_2.jpg" the text behind the first
// underscore is "b_2", which is no number.
TEST(Paths, EnsureUniqueFile) {
  const std::pair<const char*, const char*> cases[] = {
      {"photo.jpg", "photo_1.jpg"},
      {"photo_1.jpg", "photo_2.jpg"},
      {"photo_.jpg", "photo_1.jpg"},
      {"photo_9.jpg", "photo_10.jpg"},
      {"a_b_2.jpg", "a_b_2_1.jpg"},  // the first underscore is taken
      {"photo", "photo_1"},
      {"photo_41", "photo_42"},
      {"x_1234567890.jpg", "x_1234567890_1.jpg"},  // ten digits do not count up
      {"x_999999999.jpg", "x_1000000000.jpg"},
      {"C:\\my_dir\\photo.jpg", "C:\\my_dir\\photo_1.jpg"},  // only the last component
      {"C:\\dir.d\\photo", "C:\\dir.d\\photo_1"},
      {"_7.jpg", "_7_1.jpg"},  // an underscore at index 0 counts as none
      {".jpg", "_1.jpg"},
  };
  for (const auto& [before, after] : cases) {
    // The function takes no size and may lengthen the name, so the caller must provide its full
    // 260 bytes.
    char name[260];
    strcpy(name, before);
    EXPECT_EQ(EnsureUniqueFile(name), 1) << before;
    EXPECT_STREQ(name, after) << before;
  }
}

// NextUniqueName takes the buffer size and returns false when the new name and its zero do not
// fit. The old name must then still be there unchanged.
TEST(Paths, EnsureUniqueFileStaysInItsBuffer) {
  char name[12] = "photo.jpg";  // 9 characters; "photo_1.jpg" needs 12 bytes
  EXPECT_TRUE(NextUniqueName(name, sizeof(name)));
  EXPECT_STREQ(name, "photo_1.jpg");
  char full[12] = "photo_9.jpg";
  EXPECT_FALSE(NextUniqueName(full, sizeof(full)));  // photo_10.jpg does not fit
  EXPECT_STREQ(full, "photo_9.jpg");
  // The buffer has 200 bytes and the name only 66 characters, so here the 64-character extension
  // is the reason for the refusal, not the room.
  std::string longExtension = "a." + std::string(64, 'x');
  std::vector<char> buffer(longExtension.begin(), longExtension.end());
  buffer.resize(200, '\0');
  EXPECT_FALSE(NextUniqueName(buffer.data(), buffer.size()));
  EXPECT_FALSE(NextUniqueName(nullptr, 10));
  std::string longName(258, 'n');  // 258 + "_1" does not fit 260 bytes
  std::vector<char> path(longName.begin(), longName.end());
  path.resize(300, '\0');
  EXPECT_EQ(EnsureUniqueFile(path.data()), 0);
  EXPECT_EQ(std::string(path.data()), longName);
}

// Copies each component into a string during the callback, so the result does not depend on how
// long the walk keeps its text.
std::vector<std::pair<std::string, int32_t>> Walk(const char* path, const char* prefix) {
  std::vector<std::pair<std::string, int32_t>> calls;
  WalkPath(path, prefix, [&](const char* component, int32_t kind) { calls.emplace_back(component, kind); });
  return calls;
}

// The exported form with its standard-call callback and user value.
int32_t FERROW_CALL Collect(const char* component, int32_t kind, intptr_t user) {
  // The user value carries the address of the caller's vector, so the type in this cast must match
  // the one passed to ProcessPathString.
  reinterpret_cast<std::vector<std::pair<std::string, int32_t>>*>(user)->emplace_back(component, kind);
  return 0;
}

// Kind 1 is the drive, 2 a folder and 3 the last component, which is empty when the path ends with
// a backslash. A prefix is skipped only as far as its characters agree with the path, and the walk
// starts behind that point.
TEST(Paths, ProcessPathString) {
  using Calls = std::vector<std::pair<std::string, int32_t>>;
  EXPECT_EQ(Walk("C:\\a\\b.txt", nullptr), (Calls{{"C:", 1}, {"a", 2}, {"b.txt", 3}}));
  EXPECT_EQ(Walk("C:\\a\\", nullptr), (Calls{{"C:", 1}, {"a", 2}, {"", 3}}));
  EXPECT_EQ(Walk("C:\\work\\a\\b.txt", "C:\\work"), (Calls{{"a", 2}, {"b.txt", 3}}));
  EXPECT_EQ(Walk("C:\\work\\a", "C:\\wOrk"), (Calls{{"ork", 2}, {"a", 3}}));  // skips "C:\\w" only
  EXPECT_EQ(Walk("name", nullptr), (Calls{{"name", 3}}));
  EXPECT_EQ(Walk("a:", nullptr), (Calls{{"a:", 3}}));  // no backslash behind the colon: no drive
  EXPECT_TRUE(Walk("", nullptr).empty());
  // 260 characters are the longest path walked; one more gives no callback at all instead of a cut
  // component.
  EXPECT_TRUE(Walk(std::string(261, 'a').c_str(), nullptr).empty());
  EXPECT_EQ(Walk(std::string(260, 'a').c_str(), nullptr).size(), 1u);
  Calls exported;
  EXPECT_EQ(ProcessPathString("C:\\a\\b", nullptr, Collect, reinterpret_cast<intptr_t>(&exported)), 0);
  EXPECT_EQ(exported, (Calls{{"C:", 1}, {"a", 2}, {"b", 3}}));
  EXPECT_EQ(ProcessPathString("C:\\a", nullptr, nullptr, 0), 0);
}

TEST(Paths, TitleCharacters) {
  std::string accepted;
  // Tries each byte value but zero, which ends a title.
  for (int c = 1; c < 256; ++c) {
    if (CheckTitleChar(static_cast<uint32_t>(c)) == 1) accepted += static_cast<char>(c);
  }
  std::string expected = "\b#0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
  for (int c = 0xA0; c < 256; ++c) expected += static_cast<char>(c);
  EXPECT_EQ(accepted, expected);
  // The literal is split because a hex escape takes in all hex digits that follow: without the
  // break the "e" would become part of \xDF.
  char title[] =
      "Seite 1: Gr\xFC\xDF"
      "e!";
  CheckTitleValidity(title);
  EXPECT_STREQ(title,
               "Seite_1__Gr\xFC\xDF"
               "e_");
}

// A backslash is added only when the folder does not already end with one. If the result and its
// zero do not fit, the call fails and leaves an empty string, not a cut path.
TEST(Paths, JoinPath) {
  char out[16];
  EXPECT_TRUE(JoinPath("C:\\a", "b.txt", out, sizeof(out)));
  EXPECT_STREQ(out, "C:\\a\\b.txt");
  EXPECT_TRUE(JoinPath("C:\\a\\", "b", out, sizeof(out)));
  EXPECT_STREQ(out, "C:\\a\\b");
  EXPECT_TRUE(JoinPath("C:\\a", "0123456789", out, sizeof(out)));  // 15 characters and the zero
  EXPECT_FALSE(JoinPath("C:\\a", "01234567890", out, sizeof(out)));
  EXPECT_STREQ(out, "");
}

}  // namespace
