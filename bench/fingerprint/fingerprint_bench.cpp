// Writing and reading fingerprint streams of the image fingerprint's typical shape (four float
// features of 96, 144, 36 and 36 values, "Cuid" and "VER" frames: about 1.3 KB), against a plain
// copy of the same bytes (memcpy) and a copy through the same standard streams.
//
//   cmake --preset native -B build/bench-fp -DSANDREL_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release
//   ninja -C build/bench-fp fingerprint_bench && build/bench-fp/bench/fingerprint/fingerprint_bench
//
// Goal: at least 100,000 streams a second each way, and within 3x of a plain copy.
#include <benchmark/benchmark.h>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fingerprint/sign_data.h"

using namespace fingerprint;

namespace {

CAudioSignMulti TypicalFingerprint() {
  auto* content = new CSignDataMulti();
  struct Feature {
    const char* name;
    uint32_t columns;
    const char* sizeKey;
  } features[] = {{"EDG", 96, nullptr}, {"HUE", 144, "H_SIZE"}, {"SAT", 36, "S_SIZE"}, {"VAL", 36, "V_SIZE"}};
  uint32_t seed = 1;
  for (const Feature& f : features) {
    auto object = std::make_unique<CFeatureObject<float>>(2027, f.name);
    std::vector<float> row(f.columns);
    for (float& v : row) {
      seed = seed * 1103515245u + 12345u;
      v = float(seed >> 8) / float(1 << 24);
    }
    object->appendFrame(BaseVector<float>(row.data(), f.columns));
    if (f.sizeKey) object->setIntParam(f.sizeKey, 256);
    object->setMsPerRow(30);
    content->addFeature(std::move(object));
  }
  content->setCuid(21);
  std::memcpy(content->getMetaFrames().add("VER", 2), "V6", 2);
  CAudioSignMulti sign;
  sign.attach(content);
  return sign;
}

std::string TypicalBytes() {
  std::ostringstream out;
  TypicalFingerprint().write(out);
  return out.str();
}

void BM_WriteStream(benchmark::State& state) {
  CAudioSignMulti sign = TypicalFingerprint();
  std::ostringstream out;
  for (auto _ : state) {
    out.str(std::string());
    sign.write(out);
    benchmark::DoNotOptimize(out.tellp());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.str().size()));
}

void BM_ReadStream(benchmark::State& state) {
  std::string bytes = TypicalBytes();
  CAudioSignMulti sign;
  for (auto _ : state) {
    std::istringstream in(bytes);
    sign.read(in, nullptr);
    benchmark::DoNotOptimize(sign.getSignData());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_PlainCopy(benchmark::State& state) {
  std::string bytes = TypicalBytes();
  std::vector<char> target(bytes.size());
  for (auto _ : state) {
    std::memcpy(target.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_StreamCopyOut(benchmark::State& state) {
  std::string bytes = TypicalBytes();
  std::ostringstream out;
  for (auto _ : state) {
    out.str(std::string());
    out.write(bytes.data(), std::streamsize(bytes.size()));
    benchmark::DoNotOptimize(out.tellp());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_StreamCopyIn(benchmark::State& state) {
  std::string bytes = TypicalBytes();
  std::vector<char> target(bytes.size());
  for (auto _ : state) {
    std::istringstream in(bytes);
    in.read(target.data(), std::streamsize(target.size()));
    benchmark::DoNotOptimize(target.data());
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_WriteStream);
BENCHMARK(BM_ReadStream);
BENCHMARK(BM_PlainCopy);
BENCHMARK(BM_StreamCopyOut);
BENCHMARK(BM_StreamCopyIn);
BENCHMARK_MAIN();
