// SearchForString against GNU grep -i -F on the same 10 MB of German text (lines of words with
// umlauts, mixed case), the pattern standing in the last line, so both read the whole text. grep runs
// as a process on the text in a file (its start-up, about a millisecond, counts on its side). Goal:
// SearchForString within 3x of grep's time.
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "authorlib/text_search.h"
#include "tests/support/files.h"

namespace {

constexpr size_t kTextBytes = size_t{10} << 20;
// Latin-1, as the library's texts are.
const char kPattern[] = "WEITERLEITUNG ZUR \xC4NDERUNGSSEITE";
const char kLastLine[] = "die weiterleitung zur \xE4nderungsseite steht am ende\n";

const std::string& Text() {
  static const std::string text = [] {
    const char* words[] = {"Seite",
                           "weiter",
                           "Pr\xE4sentation",
                           "Bild",
                           "Klang",
                           "\xFC"
                           "ber",
                           "Ebene",
                           "Schrift",
                           "Fenster",
                           "gr\xF6\xDF"
                           "er",
                           "Datei",
                           "Einstellungen",
                           "Leitung",
                           "zur",
                           "\xC4nderung",
                           "Text",
                           "Film",
                           "Vorlage"};
    std::string t;
    t.reserve(kTextBytes + 128);
    uint32_t seed = 12345;
    size_t line = 0;
    while (t.size() < kTextBytes - sizeof(kLastLine)) {
      seed = seed * 1103515245u + 12345u;
      t += words[(seed >> 16) % (sizeof(words) / sizeof(words[0]))];
      t += ++line % 12 == 0 ? '\n' : ' ';
    }
    t += kLastLine;
    return t;
  }();
  return text;
}

void BM_SearchForString(benchmark::State& state) {
  const std::string& text = Text();
  int32_t position = -1;
  for (auto _ : state) {
    int32_t found = authorlib::SearchForString(text.c_str(), kPattern, 0, &position);
    benchmark::DoNotOptimize(found);
    if (found != 1) state.SkipWithError("the pattern was not found");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_GrepIgnoreCaseFixed(benchmark::State& state) {
  const std::string& text = Text();
  std::filesystem::path file = std::filesystem::temp_directory_path() / "authorlib_bench_text.txt";
  tests::WriteFileBytes(file, text);
  // grep's folding of the Latin-1 umlauts needs a Latin-1 locale; in C it folds ASCII only, so the
  // pattern's umlaut is given as the text has it.
  std::string command =
      "LC_ALL=C grep -c -i -F 'weiterleitung zur \xE4nderungsseite' '" + file.string() + "' >/dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("grep did not find the pattern");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  std::filesystem::remove(file);
}

}  // namespace

BENCHMARK(BM_SearchForString)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrepIgnoreCaseFixed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
