// The captions' rich text read back by LibreOffice: the text it finds is the comment, with the
// characters RTF reserves and the code page's letters intact. Skipped without soffice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "packager/slideshow.h"
#include "tests/support/files.h"
#include "tests/support/wait.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CaptionRtf, LibreOfficeReadsTheComment) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "soffice is missing";
  const std::string folder = tests::UniqueTempPath("sandrel-caption-rtf").string();
  std::system(("mkdir -p '" + folder + "'").c_str());
  const struct {
    const char* name;
    std::string comment;  // Windows-1252, as the side file holds it
    std::string utf8;     // what LibreOffice gives back
  } cases[] = {
      {"plain", "Sommer am See", "Sommer am See"},
      {"reserved", "Tom & {Jerry} \\ \\par {\\b no}", "Tom & {Jerry} \\ \\par {\\b no}"},
      {"letters",
       "K\xe4se, Stra\xdf"
       "e, \x80 5",
       "K\xc3\xa4se, Stra\xc3\x9f"
       "e, \xe2\x82\xac 5"},
  };
  // One start of LibreOffice (minutes on a loaded machine) converts the three files.
  std::string files;
  for (const auto& c : cases) {
    std::ofstream(folder + "/" + c.name + ".rtf", std::ios::binary) << packager::CaptionRtf(c.comment);
    files += std::string(" '") + c.name + ".rtf'";
  }
  const std::string command = "cd '" + folder + "' && " + tests::kToolDeadline +
                              "soffice -env:UserInstallation=file://" + folder +
                              "/profile --headless --convert-to 'txt:Text (encoded):UTF8'" + files + " >/dev/null 2>&1";
  // A LibreOffice still ending with the profile hands a new start's conversion to itself and drops
  // it, while the new start reports success: a conversion that wrote nothing is tried again.
  const auto allWritten = [&] {
    for (const auto& c : cases)
      if (!std::ifstream(folder + "/" + c.name + ".txt").good()) return false;
    return true;
  };
  for (int attempt = 0; attempt < 3 && !allWritten(); ++attempt) {
    ASSERT_EQ(tests::ExitCode(std::system(command.c_str())), 0);
  }
  for (const auto& c : cases) {
    std::string text = ReadAll(folder + "/" + c.name + ".txt");
    if (text.rfind("\xef\xbb\xbf", 0) == 0) text.erase(0, 3);  // the byte-order mark
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    EXPECT_EQ(text, c.utf8) << c.name;
  }
  std::system(("rm -rf '" + folder + "'").c_str());
}

}  // namespace
