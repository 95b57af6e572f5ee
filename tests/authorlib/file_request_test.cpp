// The file request's filter list, default extension and name, and the stored folder.
#include "authorlib/file_request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace authorlib;

namespace {

// Checks how a numbered filter descriptor becomes the zero-separated list of descriptions and
// patterns for a file dialog, and how extensions, default names and folder lengths are taken from
// texts. Load stands in for the string source and reads this map, while Descriptor lays out the
// words that BuildFilterList reads. The map is shared and changeable: the size test adds entries 1
// to 3 and they stay for later tests in the same run.
std::map<uint32_t, std::string> g_strings = {
    {20166, "*.*"},
    {20167, "Alle Dateien (*.*)"},
    {20182, "*.wmf;*.emf"},
    {20183, "Windows Metadateien (*.wmf *.emf)"},
};

// An unknown number gives an empty text. A long text is cut to size - 1 characters, and since
// strncpy writes no zero when it cuts, the last byte is set by hand; size must be at least 1.
void Load(uint32_t number, char* buffer, size_t size) {
  auto it = g_strings.find(number);
  std::string text = it == g_strings.end() ? "" : it->second;
  strncpy(buffer, text.c_str(), size - 1);
  buffer[size - 1] = '\0';
}

// Seven header words, the last of them the pair count, then description and pattern number for
// each pair. Callers cast words.data() to the descriptor, so the vector must outlive every use of
// that pointer.
std::vector<uint32_t> Descriptor(std::vector<FilterPair> pairs) {
  std::vector<uint32_t> words = {20017, 1, 20632, 20660, 1, 1, static_cast<uint32_t>(pairs.size())};
  for (const FilterPair& p : pairs) {
    words.push_back(p.description);
    words.push_back(p.pattern);
  }
  return words;
}

TEST(FileRequest, FilterList) {
  auto words = Descriptor({{20183, 20182}, {20167, 20166}});
  const auto* descriptor = reinterpret_cast<const FileRequestDescriptor*>(words.data());
  char list[kFilterListSize];
  ASSERT_TRUE(BuildFilterList(*descriptor, Load, list, sizeof(list)));
  // The explicit length keeps the inner zeros, which would otherwise end the string: 34 + 12 + 19
  // + 4 bytes for the texts with their zeros, plus the closing zero, make 70.
  std::string expected("Windows Metadateien (*.wmf *.emf)\0*.wmf;*.emf\0Alle Dateien (*.*)\0*.*\0\0", 70);
  EXPECT_EQ(std::string(list, expected.size()), expected);
  // Steps over the description and its zero to the first pattern. The result is the rest of that
  // text behind "*.", so the second pattern is still attached.
  EXPECT_STREQ(DefaultExtension(list + strlen(list) + 1), "wmf;*.emf");
}

TEST(FileRequest, FilterListMustFit) {
  // 30 pairs of 35 bytes each do not fit 1024 bytes.
  std::vector<FilterPair> pairs(30, FilterPair{20183, 20182});
  // One pair takes 34 + 12 = 46 bytes with its zeros, so 30 pairs would need 1380.
  auto words = Descriptor(pairs);
  char list[kFilterListSize];
  EXPECT_FALSE(
      BuildFilterList(*reinterpret_cast<const FileRequestDescriptor*>(words.data()), Load, list, sizeof(list)));
  // Exactly full: two pairs and the final zero take all 1024 bytes (texts are read up to 259 characters).
  g_strings[1] = std::string(300, 'd');
  g_strings[2] = std::string(259, 'p');
  g_strings[3] = std::string(242, 'q');  // 260 + 260 + 260 + 243 + 1 = 1024
  words = Descriptor({{1, 2}, {1, 3}});
  ASSERT_TRUE(BuildFilterList(*reinterpret_cast<const FileRequestDescriptor*>(words.data()), Load, list, sizeof(list)));
  EXPECT_EQ(list[1023], '\0');
  EXPECT_EQ(list[1022], '\0');
  EXPECT_EQ(list[1021], 'q');
  // One more character makes 1025 bytes, so the closing zero no longer has a place and the whole
  // build fails.
  g_strings[3] += 'q';
  EXPECT_FALSE(
      BuildFilterList(*reinterpret_cast<const FileRequestDescriptor*>(words.data()), Load, list, sizeof(list)));
  char small[10];
  words = Descriptor({{20167, 20166}});
  EXPECT_FALSE(
      BuildFilterList(*reinterpret_cast<const FileRequestDescriptor*>(words.data()), Load, small, sizeof(small)));
}

// DefaultExtension returns the uncut rest behind "*.", while DialogExtension copies only the first
// pattern's extension into the given buffer. Both return null when there is no usable extension.
TEST(FileRequest, DefaultExtensionAndName) {
  EXPECT_EQ(DefaultExtension("*.*"), nullptr);
  EXPECT_STREQ(DefaultExtension("*.jpg;*.jpe;*.jpeg"), "jpg;*.jpe;*.jpeg");
  EXPECT_EQ(DefaultExtension("*"), nullptr);
  EXPECT_EQ(DefaultExtension("*."), nullptr);
  EXPECT_EQ(DefaultExtension(""), nullptr);
  char extension[8];
  EXPECT_STREQ(DialogExtension("*.jpg;*.jpe;*.jpeg", extension, sizeof(extension)), "jpg");
  EXPECT_STREQ(DialogExtension("*.qdk", extension, sizeof(extension)), "qdk");
  EXPECT_EQ(DialogExtension("*.*", extension, sizeof(extension)), nullptr);
  // Only the first pattern counts: its extension is empty, and the search does not go on to "x".
  EXPECT_EQ(DialogExtension("*.;*.x", extension, sizeof(extension)), nullptr);
  EXPECT_EQ(DialogExtension("*.abcdefgh", extension, sizeof(extension)), nullptr);  // does not fit
  char path[kRequestTextSize];
  // The flag asks for the extension to be removed; without it the name is copied as it stands.
  PrepareDefaultName("name.txt", true, path, sizeof(path));
  EXPECT_STREQ(path, "name");
  PrepareDefaultName("name.txt", false, path, sizeof(path));
  EXPECT_STREQ(path, "name.txt");
  PrepareDefaultName("name.jpeg", true, path, sizeof(path));
  EXPECT_STREQ(path, "name.jpeg");  // only a three-letter extension
  PrepareDefaultName(".txt", true, path, sizeof(path));
  EXPECT_STREQ(path, "");
  PrepareDefaultName("abc", true, path, sizeof(path));
  EXPECT_STREQ(path, "abc");
  // A name longer than the buffer is cut, not refused, and still ends with a zero.
  std::string longName(400, 'n');
  PrepareDefaultName(longName.c_str(), false, path, sizeof(path));
  EXPECT_EQ(strlen(path), kRequestTextSize - 1);
}

// The length is the index of the last backslash, so the backslash itself is left out. For a file
// in the drive root this leaves just "C:", and a name without a folder gives 0.
TEST(FileRequest, ChosenFolder) {
  EXPECT_EQ(ChosenFolderLength("C:\\Bilder\\x.jpg"), 9u);  // "C:\Bilder"
  EXPECT_EQ(ChosenFolderLength("C:\\x.jpg"), 2u);
  EXPECT_EQ(ChosenFolderLength("x.jpg"), 0u);
}

}  // namespace
