// The settings key and the three requests under Wine: values written by the library read back by
// reg.exe, the file request's filter list, default filter, default name and extension, stored folder
// and filter index, and cancelling; the folder request; the colour request with its alpha byte.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authorlib/win/ferrow.h"
#include "base/memblock.h"
#include "host_support.h"
#include "tests/support/owned_block.h"

using namespace authorlib;
using namespace ferrowtest;

namespace {

constexpr char kKey[] = "HKCU\\Software\\KRN\\Brimwald.pro\\Version 2.0";

// The file-dialog controls of the system's explorer-style dialog: the file name and the filter list.
constexpr int kFileNameEdit = 0x47C;  // cmb13
constexpr int kFilterCombo = 0x470;   // cmb1

std::string Reg(const std::string& arguments) { return RunAndCapture("reg.exe " + arguments); }

TEST(FerrowSettings, ValuesAsRegExeSeesThem) {
  Reg(std::string("delete \"") + kKey + "\" /f");
  EXPECT_EQ(QueryRegEntry(HKEY_CURRENT_USER, "ClipartPath", nullptr, 0), 0);        // no key yet
  EXPECT_EQ(SetRegEntry(HKEY_CURRENT_USER, "ClipartPath", REG_SZ, "C:\\x", 5), 0);  // the key must exist
  CheckRegPath(HKEY_CURRENT_USER);
  CheckRegPath(HKEY_CURRENT_USER);  // an existing key stays
  EXPECT_EQ(SetRegEntry(HKEY_CURRENT_USER, "ClipartPath", REG_SZ, "C:\\Cliparts", 12), 1);
  BYTE index = 3;
  EXPECT_EQ(SetRegEntry(HKEY_CURRENT_USER, "ClipartType", REG_BINARY, &index, 1), 1);
  std::string query = Reg(std::string("query \"") + kKey + "\"");
  EXPECT_NE(query.find("ClipartPath    REG_SZ    C:\\Cliparts"), std::string::npos) << query;
  EXPECT_NE(query.find("ClipartType    REG_BINARY    03"), std::string::npos) << query;

  char buffer[32] = "unchanged";
  EXPECT_EQ(QueryRegEntry(HKEY_CURRENT_USER, "NoSuchValue", buffer, sizeof(buffer)), 0);
  EXPECT_STREQ(buffer, "unchanged");  // a missing value leaves the buffer as it was
  char small[4];
  EXPECT_EQ(QueryRegEntry(HKEY_CURRENT_USER, "ClipartPath", small, sizeof(small)), 0);  // too small
  EXPECT_EQ(QueryRegEntry(HKEY_CURRENT_USER, "ClipartPath", buffer, sizeof(buffer)), 1);
  EXPECT_STREQ(buffer, "C:\\Cliparts");
  EXPECT_EQ(DeleteRegEntry(HKEY_CURRENT_USER, "ClipartPath"), 1);
  EXPECT_EQ(DeleteRegEntry(HKEY_CURRENT_USER, "ClipartPath"), 0);
  EXPECT_EQ(Reg(std::string("query \"") + kKey + "\" /v ClipartPath").find("ClipartPath    REG_SZ"), std::string::npos);
}

// The descriptor as the packager passes it for cliparts: title 20017, default filter 1, values 20632
// and 20660, open, strip, pairs (20183, 20182) and (20167, 20166).
std::vector<uint32_t> Descriptor(uint32_t open, uint32_t strip, uint32_t defaultFilter, std::vector<FilterPair> pairs) {
  std::vector<uint32_t> words = {20017, defaultFilter, 20632, 20660, open, strip, static_cast<uint32_t>(pairs.size())};
  for (const FilterPair& p : pairs) {
    words.push_back(p.description);
    words.push_back(p.pattern);
  }
  return words;
}

const FileRequestDescriptor* AsDescriptor(const std::vector<uint32_t>& words) {
  return reinterpret_cast<const FileRequestDescriptor*>(words.data());
}

struct Seen {
  std::string title, name;
  int filter = -1;
};

HRESULT Request(const std::vector<uint32_t>& words, const char* defaultName, const std::string& choose, char* path,
                Seen* seen) {
  HRESULT result = E_UNEXPECTED;
  int answered = WithDialog(
      [&](HWND dialog) {
        seen->title = WindowText(dialog);
        char text[MAX_PATH] = "";
        GetDlgItemTextA(dialog, kFileNameEdit, text, sizeof(text));
        seen->name = text;
        seen->filter = static_cast<int>(SendDlgItemMessageA(dialog, kFilterCombo, CB_GETCURSEL, 0, 0));
        if (choose.empty()) {
          Press(dialog, IDCANCEL);
        } else {
          SetDlgItemTextA(dialog, kFileNameEdit, choose.c_str());
          Press(dialog, IDOK);
        }
      },
      [&] { result = OpenFileRequest(nullptr, AsDescriptor(words), defaultName, path); });
  EXPECT_EQ(answered, 1);
  return result;
}

TEST(FerrowRequests, OpenAndStoreTheFolder) {
  CheckRegPath(HKEY_CURRENT_USER);
  DeleteRegEntry(HKEY_CURRENT_USER, "ClipartPath");
  DeleteRegEntry(HKEY_CURRENT_USER, "ClipartType");
  CreateDirectoryA("C:\\Bilder", nullptr);
  ASSERT_TRUE(ferrowtest::WriteFile("C:\\Bilder\\karte.wmf", "wmf"));
  auto words = Descriptor(1, 1, 2, {{20183, 20182}, {20167, 20166}});
  char path[MAX_PATH] = "x";
  Seen seen;
  EXPECT_EQ(Request(words, nullptr, "C:\\Bilder\\karte.wmf", path, &seen), S_OK);
  EXPECT_STREQ(path, "C:\\Bilder\\karte.wmf");
  EXPECT_EQ(seen.title, "Lade Clipart");
  EXPECT_EQ(seen.filter, 1);  // no stored index: the descriptor's default, 2
  std::string query = Reg(std::string("query \"") + kKey + "\"");
  EXPECT_NE(query.find("ClipartPath    REG_SZ    C:\\Bilder\r\n"), std::string::npos) << query;
  EXPECT_NE(query.find("ClipartType    REG_BINARY    02\r\n"), std::string::npos) << query;
  // The folder value's bytes: "C:\Bilder" and its zero, no trailing backslash.
  char folder[32] = "";
  ASSERT_EQ(QueryRegEntry(HKEY_CURRENT_USER, "ClipartPath", folder, sizeof(folder)), 1);
  EXPECT_STREQ(folder, "C:\\Bilder");

  // The next request starts from the stored index; cancelling stores nothing.
  SetRegEntry(HKEY_CURRENT_USER, "ClipartPath", REG_SZ, "C:\\Cancel", 10);
  EXPECT_EQ(Request(words, nullptr, "", path, &seen), E_FAIL);
  EXPECT_EQ(seen.filter, 1);
  EXPECT_STREQ(path, "");
  ASSERT_EQ(QueryRegEntry(HKEY_CURRENT_USER, "ClipartPath", folder, sizeof(folder)), 1);
  EXPECT_STREQ(folder, "C:\\Cancel");
  DeleteFileA("C:\\Bilder\\karte.wmf");
  RemoveDirectoryA("C:\\Bilder");
}

TEST(FerrowRequests, SaveNamesAndExtensions) {
  std::string folder = ScratchFolder("save");
  // Strip flag set: "name.txt" is shown as "name"; the first pattern "*.jpg;..." gives the extension.
  auto pictures = Descriptor(0, 1, 1, {{20151, 20150}, {20167, 20166}});
  char path[MAX_PATH];
  Seen seen;
  EXPECT_EQ(Request(pictures, "bild.txt", folder + "\\bild", path, &seen), S_OK);
  EXPECT_EQ(seen.name, "bild");
  EXPECT_EQ(std::string(path), folder + "\\bild.jpg");
  auto plain = Descriptor(0, 0, 1, {{20151, 20150}});
  EXPECT_EQ(Request(plain, "bild.txt", "", path, &seen), E_FAIL);
  EXPECT_EQ(seen.name, "bild.txt");  // strip flag clear: the whole name
  // The first pattern "*.*": no default extension.
  auto all = Descriptor(0, 1, 1, {{20167, 20166}});
  EXPECT_EQ(Request(all, nullptr, folder + "\\roh", path, &seen), S_OK);
  EXPECT_EQ(std::string(path), folder + "\\roh");
  RemoveTree(folder);
}

TEST(FerrowRequests, FilterListThatDoesNotFitFails) {
  std::vector<FilterPair> many(40, FilterPair{20178 + 1, 20178});  // 40 x 104 bytes
  auto words = Descriptor(1, 0, 1, many);
  char path[MAX_PATH] = "x";
  int answered = WithDialog([](HWND dialog) { Press(dialog, IDCANCEL); },
                            [&] { EXPECT_EQ(OpenFileRequest(nullptr, AsDescriptor(words), nullptr, path), E_FAIL); });
  EXPECT_EQ(answered, 0);  // refused before any dialog
  EXPECT_STREQ(path, "");
}

TEST(FerrowRequests, Folder) {
  void* chosen = nullptr;
  std::string title;
  int answered = WithDialog(
      [&](HWND dialog) {
        title = StaticTexts(dialog);
        Press(dialog, IDOK);
      },
      [&] { chosen = OpenPathRequest(nullptr, 20256); });
  EXPECT_EQ(answered, 1);
  tests::OwnedBlock block(chosen);
  ASSERT_NE(block.Get(), nullptr);
  EXPECT_EQ(base::OwnMemSize(block), MAX_PATH);
  DWORD attributes = GetFileAttributesA(block.As<char>());
  EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << block.As<char>();
  EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_NE(title.find("Zielordner"), std::string::npos) << title;
  void* cancelled = reinterpret_cast<void*>(1);
  answered = WithDialog([](HWND dialog) { Press(dialog, IDCANCEL); }, [&] { cancelled = OpenPathRequest(nullptr, 0); });
  EXPECT_EQ(answered, 1);
  EXPECT_EQ(cancelled, nullptr);
}

// The colour dialog's fields of red, green and blue.
constexpr int kRed = 706, kGreen = 707, kBlue = 708;

TEST(FerrowRequests, ColourKeepsItsAlpha) {
  std::string shown;
  uint32_t result = 0;
  int answered = WithDialog(
      [&](HWND dialog) {
        shown = WindowText(GetDlgItem(dialog, kRed)) + "," + WindowText(GetDlgItem(dialog, kGreen)) + "," +
                WindowText(GetDlgItem(dialog, kBlue));
        SetDlgItemTextA(dialog, kRed, "0");
        SetDlgItemTextA(dialog, kGreen, "0");
        SetDlgItemTextA(dialog, kBlue, "255");
        for (int id : {kRed, kGreen, kBlue}) {
          SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, EN_UPDATE), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
        }
        Press(dialog, IDOK);
      },
      [&] { result = OpenColorRequest(nullptr, 0x80FF0000); });
  EXPECT_EQ(answered, 1);
  EXPECT_EQ(shown, "255,0,0");     // pure red selected
  EXPECT_EQ(result, 0x800000FFu);  // pure blue with the same alpha byte
  answered =
      WithDialog([](HWND dialog) { Press(dialog, IDCANCEL); }, [&] { result = OpenColorRequest(nullptr, 0x12345678); });
  EXPECT_EQ(answered, 1);
  EXPECT_EQ(result, 0x12345678u);  // cancelled: the input unchanged
}

}  // namespace
