// Runs every script of tests/script/corpus against the fake presentation and compares the transcript
// byte for byte with its .expected file, also with the statement cache off and with it kept from the
// first run of each statement. A .args file beside a script holds the driver's options.
// Set SANDREL_UPDATE_CORPUS=1 to rewrite the expected files (review the diff).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>

#include "script/testing/driver.h"
#include "tests/support/files.h"
#include "tests/support/source_dir.h"

using namespace script;
using namespace tests;

namespace {

namespace fs = std::filesystem;

TEST(ScriptCorpus, TranscriptsMatch) {
  fs::path folder = SourceDir() / "tests" / "script" / "corpus";
  std::vector<fs::path> scripts;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".qs" && entry.path().stem().string().rfind("inc_", 0) != 0) {
      scripts.push_back(entry.path());
    }
  }
  std::sort(scripts.begin(), scripts.end());
  ASSERT_GE(scripts.size(), 10u);
  bool update = std::getenv("SANDREL_UPDATE_CORPUS") != nullptr;
  for (const fs::path& script : scripts) {
    std::string text, args, expected;
    ASSERT_TRUE(ReadFileInto(script, &text)) << script;
    fs::path argsPath = script;
    ReadFileInto(argsPath.replace_extension(".args"), &args);
    std::istringstream words(args);
    std::vector<std::string> options{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    auto load = [&](const std::string& name, std::string* bytes) { return ReadFileInto(folder / name, bytes); };
    std::string transcript = RunQscript(options, text, load);
    fs::path expectedPath = script;
    expectedPath.replace_extension(".expected");
    if (update) {
      WriteFileBytes(expectedPath, transcript);
      continue;
    }
    ASSERT_TRUE(ReadFileInto(expectedPath, &expected)) << expectedPath;
    EXPECT_EQ(transcript, expected) << script.filename();
    // Every statement read from the text, and every statement kept from its first run: the same.
    for (const char* mode : {"off", "always"}) {
      std::vector<std::string> more = options;
      more.insert(more.end(), {"--statement-cache", mode});
      EXPECT_EQ(RunQscript(more, text, load), expected) << script.filename() << " with the statement cache " << mode;
    }
  }
}

}  // namespace
