// Re-packing a player program with a 300 MB presentation (the template read, the copy laid out and
// written to a file) against cp copying the 300 MB presentation file, both on the same disk in the
// same run. The template is the shipped player build (SANDREL_TEMPLATE, else
// build/win32/player/sandrel.exe in the tree). Goal: the re-packer within 3x of cp.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "packager/pe_image.h"
#include "tests/support/files.h"
#include "tests/support/source_dir.h"

namespace {

constexpr size_t kPresentationBytes = size_t{300} << 20;

std::filesystem::path Scratch() { return std::filesystem::temp_directory_path() / "packager_repack_bench"; }

std::filesystem::path TemplatePath() {
  const char* given = std::getenv("SANDREL_TEMPLATE");
  if (given != nullptr) return given;
  return std::filesystem::path(tests::SourceDir()) / "build/win32/player/sandrel.exe";
}

// The presentation as the packager holds it (an APPL chunk in memory), and the same bytes in a file.
const std::vector<uint8_t>& Presentation() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(kPresentationBytes);
    uint32_t seed = 1;
    for (size_t i = 0; i < b.size(); i += 4) {
      seed = seed * 1664525u + 1013904223u;
      base::StoreLe32(&b[i], seed);
    }
    std::memcpy(b.data(), "APPL", 4);
    base::StoreLe32(&b[4], static_cast<uint32_t>(b.size()));
    std::filesystem::create_directories(Scratch());
    tests::WriteFileBytes(Scratch() / "show.qdk", b);
    return b;
  }();
  return bytes;
}

// Written as the Windows glue writes: at most 16 MB a call.
constexpr size_t kWriteChunk = size_t{16} << 20;

bool WriteAll(std::FILE* file, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const size_t count = std::min(bytes.size(), kWriteChunk);
    if (std::fwrite(bytes.data(), 1, count, file) != count) return false;
    bytes = bytes.subspan(count);
  }
  return true;
}

void BM_RepackPlayer(benchmark::State& state) {
  const std::vector<uint8_t>& show = Presentation();
  const std::filesystem::path out = Scratch() / "show.exe";
  for (auto _ : state) {
    const std::vector<uint8_t> program = tests::ReadFileBytes(TemplatePath());
    packager::RepackedImage image;
    std::string reason;
    if (!packager::RepackPlayerImage(program, show, &image, &reason)) {
      state.SkipWithError(("cannot re-pack " + TemplatePath().string() + ": " + reason).c_str());
      break;
    }
    std::FILE* file = std::fopen(out.c_str(), "wb");
    const bool written = file != nullptr && WriteAll(file, image.head) && WriteAll(file, image.presentation) &&
                         WriteAll(file, image.tail);
    if (file == nullptr || std::fclose(file) != 0 || !written) state.SkipWithError("cannot write the copy");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * show.size()));
  std::filesystem::remove(out);
}

void BM_CpPresentation(benchmark::State& state) {
  const std::vector<uint8_t>& show = Presentation();
  const std::string command =
      "cp '" + (Scratch() / "show.qdk").string() + "' '" + (Scratch() / "copy.qdk").string() + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * show.size()));
  std::filesystem::remove(Scratch() / "copy.qdk");
}

}  // namespace

BENCHMARK(BM_RepackPlayer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CpPresentation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(Scratch());
  return 0;
}
