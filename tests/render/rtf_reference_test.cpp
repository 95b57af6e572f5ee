// RTF reader and writer against RTF made by LibreOffice and pandoc from one sample document, and our
// writer's output read back by unrtf. Needs libreoffice-writer-nogui, pandoc and unrtf; each check is
// skipped when its tool is missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>

#include "tests/render/rtf_test_util.h"
#include "tests/support/files.h"
#include "tests/support/wait.h"

using namespace base;
using namespace render;
using namespace tests;

namespace {

namespace fs = std::filesystem;

// The sample: three paragraphs, bold and italic words, a centred paragraph with RTF's special
// characters and accented letters (Windows-1252 in the runs), a red run.
const char* const kSampleHtml =
    "<html><head><meta charset=\"utf-8\"></head><body>"
    "<p>Plain start <b>bold words</b> and <i>italic words</i> end.</p>"
    "<p style=\"text-align:center\">Centred {braces} and back\\slash \xc3\xa4\xc3\xb6\xc3\xbc</p>"
    "<p><span style=\"color:#ff0000\">Red text</span> then normal.</p>"
    "</body></html>";
const char* const kParagraphs[] = {"Plain start bold words and italic words end.",
                                   "Centred {braces} and back\\slash \xe4\xf6\xfc", "Red text then normal."};

bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

class RtfReference : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("sandrel_rtf_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    WriteFileBytes(folder_ / "sample.html", kSampleHtml);
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(folder_, error);
  }

  // The runs' text equals the sample's, paragraph by paragraph; bold, italic and red words carry their
  // formats; with `styles` (the writer keeps the page's styles) the red run is red and the centred
  // paragraph centred.
  void CheckSample(const std::string& rtf, bool styles) {
    auto d = rtftest::Parse(rtf);
    ASSERT_EQ(d->status, kRtfOk);
    std::string text = rtftest::PlainText(d->doc);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    EXPECT_EQ(text, std::string(kParagraphs[0]) + "\n" + kParagraphs[1] + "\n" + kParagraphs[2]);
    bool sawBold = false, sawItalic = false, sawRed = false, sawCentred = false;
    for (const auto& r : rtftest::Runs(d->doc)) {
      const bool bold = (r.effects & kEffectBold) != 0;
      const bool italic = (r.effects & kEffectItalic) != 0;
      if (r.text.find("bold words") != std::string::npos) sawBold = bold && !italic;
      if (r.text.find("italic words") != std::string::npos) sawItalic = italic && !bold;
      if (r.text.find("Plain start") != std::string::npos || r.text.find(" and ") != std::string::npos) {
        EXPECT_FALSE(bold || italic) << r.text;
      }
      if (r.text.find("Red text") != std::string::npos) sawRed = (r.run->format.color & 0xFFFFFF) == 0xFF0000;
      if (r.text.find("then normal") != std::string::npos) {
        EXPECT_NE(r.run->format.color & 0xFFFFFF, 0xFF0000u);
      }
      if (r.text.find("Centred") != std::string::npos) {
        sawCentred = RichTextParagraphAt(&d->doc, r.run->paragraph)->alignment == 2;
      }
    }
    EXPECT_TRUE(sawBold);
    EXPECT_TRUE(sawItalic);
    EXPECT_EQ(sawRed, styles);
    EXPECT_EQ(sawCentred, styles);
    // Written back and read again: the same text.
    auto again = rtftest::Parse(rtftest::Write(d->doc));
    EXPECT_EQ(rtftest::PlainText(again->doc), rtftest::PlainText(d->doc));
  }

  fs::path folder_;
};

TEST_F(RtfReference, LibreOfficeWriterRtf) {
  if (!Have("soffice")) GTEST_SKIP() << "LibreOffice is not installed";
  const std::string command = "cd '" + folder_.string() + "' && HOME='" + folder_.string() + "' " + kToolDeadline +
                              "soffice --headless -env:UserInstallation=file://" + folder_.string() +
                              "/profile --infilter='HTML (StarWriter)' --convert-to rtf --outdir . sample.html"
                              " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string rtf = ReadFileString(folder_ / "sample.rtf");
  ASSERT_FALSE(rtf.empty());
  CheckSample(rtf, true);
}

TEST_F(RtfReference, PandocRtf) {
  if (!Have("pandoc")) GTEST_SKIP() << "pandoc is not installed";
  const std::string command = "pandoc -s -f html -t rtf -o '" + (folder_ / "sample.rtf").string() + "' '" +
                              (folder_ / "sample.html").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  CheckSample(ReadFileString(folder_ / "sample.rtf"), false);  // pandoc drops the page's styles
}

TEST_F(RtfReference, UnrtfReadsTheWriterOutput) {
  if (!Have("unrtf")) GTEST_SKIP() << "unrtf is not installed";
  auto d = rtftest::Parse(
      "{\\rtf1{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red255\\green0\\blue0;}\\qc First {\\b bold} line\\par"
      "\\pard\\cf1 Second {\\i italic} line with \\{braces\\} and a back\\\\slash\\par Third\\tab tabbed}");
  ASSERT_EQ(d->status, kRtfOk);
  WriteFileBytes(folder_ / "ours.rtf", rtftest::Write(d->doc));
  const std::string out = folder_.string() + "/ours.txt";
  ASSERT_EQ(std::system(("unrtf --text '" + (folder_ / "ours.rtf").string() + "' > '" + out + "' 2>/dev/null").c_str()),
            0);
  // unrtf's text without its comment lines, blanks collapsed.
  std::istringstream lines(ReadFileString(out));
  std::string line, text;
  while (std::getline(lines, line)) {
    if (line.rfind("###", 0) == 0) continue;
    for (char c : line) {
      if (c == ' ' || c == '\t') {
        if (!text.empty() && text.back() != ' ') text += ' ';
      } else {
        text += c;
      }
    }
    if (!text.empty() && text.back() != ' ') text += ' ';
  }
  for (const char* expected :
       {"First bold line", "Second italic line with {braces} and a back\\slash", "Third tabbed"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in: " << text;
  }
}

}  // namespace
