// rtfdump's listing of RTF and plain texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tools/rtfdump/rtf_dump.h"

using namespace tools;

namespace {

// Takes the length with strlen, so a listing covers the text up to its first NUL only. Callers
// that check just the listing leave result null.
std::string Dump(const char* text, unsigned* result = nullptr) {
  std::string out;
  unsigned r = DumpRichText(text, std::strlen(text), &out);
  if (result != nullptr) *result = r;
  return out;
}

TEST(RtfDump, ListsFontsColoursParagraphsAndRuns) {
  unsigned result = 99;
  // The index 0 colour is the empty entry before the first semicolon of \colortbl, so red is
  // colour 1. \fs counts half points, so \fs28 is listed as size 14.
  std::string out = Dump(
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1 Times New Roman;}}"
      "{\\colortbl;\\red255\\green0\\blue0;}\\pard\\qc\\fs28 Plain {\\b bold} {\\cf1 red}\\par\\pard\\f1 two\\par}",
      &result);
  EXPECT_EQ(result, 0u);
  EXPECT_NE(out.find("format rtf, result 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("font 0 charset 0 \"Arial\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("font 1 charset 0 \"Times New Roman\"\n"), std::string::npos) << out;
  // The prefix and the FF0000 ending are searched separately, which leaves any characters between
  // them unchecked.
  EXPECT_NE(out.find("colour 1 #"), std::string::npos) << out;
  EXPECT_NE(out.find("FF0000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("paragraph 0 centre"), std::string::npos) << out;
  EXPECT_NE(out.find("paragraph 1 left"), std::string::npos) << out;
  // Bold run with its text, the red run with the table's colour, the size in points.
  EXPECT_NE(out.find("bold,autocolor size 14 "), std::string::npos) << out;
  EXPECT_NE(out.find("\"bold\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("FF0000 font 0 \"\" \"red\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\"Times New Roman\" \"two\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find(",par "), std::string::npos) << out;
}

TEST(RtfDump, PlainTextAndEscapes) {
  unsigned result = 99;
  std::string out = Dump("one \"q\"\r\ntwo\tx", &result);
  EXPECT_EQ(result, 0u);
  EXPECT_NE(out.find("format plain, result 0\n"), std::string::npos) << out;
  // Quotes inside a run are listed with a backslash, so the text one "q" must appear escaped
  // within its own enclosing quotes.
  EXPECT_NE(out.find("\"one \\\"q\\\"\""), std::string::npos) << out;
  EXPECT_NE(out.find("tab"), std::string::npos) << out;
  EXPECT_NE(out.find("\"two\""), std::string::npos) << out;
}

TEST(RtfDump, EmptyAndBrokenInputEndCleanly) {
  unsigned result = 0;
  std::string out = Dump("", &result);
  // Empty input must report 1, whereas the truncated texts below are checked for their listing
  // only, not for a result.
  EXPECT_EQ(result, 1u);
  const char* broken[] = {"{\\rtf1", "{\\rtf1 {\\b x", "{\\rtf1 \\", "{\\rtf1{\\colortbl;\\red", "{\\rtf1}}}}"};
  for (const char* text : broken) {
    std::string listing = Dump(text);
    // rfind from position 0 can match only at the start, so 0 means the listing begins with this
    // prefix.
    EXPECT_EQ(listing.rfind("format rtf", 0), 0u) << text;
  }
}

}  // namespace
