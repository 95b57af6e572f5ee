// The captions' rich text read back by LibreOffice: the text it finds is the comment, with the
// characters RTF reserves and the code page's letters intact. Skipped without soffice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "packager/slideshow.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CaptionRtf, LibreOfficeReadsTheComment) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "soffice is missing";
  // A folder of this run's own: two builds on one machine run this test at the same time.
  const std::string folder = ::testing::TempDir() + "caption_rtf_" + std::to_string(::getpid());
  std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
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
  for (const auto& c : cases) {
    const std::string rtf = folder + "/" + c.name + ".rtf";
    std::ofstream(rtf, std::ios::binary) << packager::CaptionRtf(c.comment);
    const std::string txt = folder + "/" + c.name + ".txt";
    std::string command = "cd '" + folder + "' && timeout 120 soffice -env:UserInstallation=file://" + folder +
                          "/profile --headless --convert-to 'txt:Text (encoded):UTF8' '" + rtf + "' >/dev/null 2>&1";
    // A LibreOffice still ending with the profile hands a new start's conversion to itself and drops
    // it, while the new start reports success: a conversion that wrote nothing is tried again.
    for (int attempt = 0; attempt < 3 && !std::ifstream(txt).good(); ++attempt) {
      ASSERT_EQ(std::system(command.c_str()), 0) << c.name;
    }
    std::string text = ReadAll(txt);
    if (text.rfind("\xef\xbb\xbf", 0) == 0) text.erase(0, 3);  // the byte-order mark
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    EXPECT_EQ(text, c.utf8) << c.name;
  }
  std::system(("rm -rf '" + folder + "'").c_str());
}

}  // namespace
