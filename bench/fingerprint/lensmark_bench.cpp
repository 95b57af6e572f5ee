// Image fingerprints against OpenCV doing the same work single-threaded, in the same run:
// - extraction of a 12-megapixel and a 0.3-megapixel picture in memory against an OpenCV pipeline of
//   the same steps (cubic resize to 256, channel swap, gray, edge blocks from 2 x 2 quarter means, HSV,
//   even-bin histograms of 3 x 3 cells); goal within 1.5x;
// - search over 10,000 and 100,000 fingerprints against cv::batchDistance (L1) over the same 576-value
//   vectors plus a sort; goal within 1.5x; and the best ten of 100,000 against batchDistance's own
//   nearest-K search;
// - save and load of 100,000 fingerprints against a plain write and read of the same bytes; goal
//   within 3x, and peak memory during the operation within 2.2x of the file (counter "peak_x_file",
//   measured from the process's resident high-water mark, reset before each operation).
//
//   cmake --preset native -B build/bench-fp -DSANDREL_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release
//   ninja -C build/bench-fp lensmark_bench && build/bench-fp/bench/fingerprint/lensmark_bench
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fingerprint/classifier.h"
#include "fingerprint/image_pipeline.h"
#include "tests/fingerprint/search_util.h"

using namespace fingerprint;

namespace {

// --- Pictures ---

std::vector<uint8_t> MakePicture(int w, int h) {
  std::vector<uint8_t> p(size_t(w) * h * 3);
  std::mt19937 random(7);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = &p[(size_t(y) * w + x) * 3];
      q[0] = uint8_t(128 + 100 * std::sin(x * 0.01 + y * 0.003));
      q[1] = uint8_t(((x / 37) ^ (y / 23)) & 1 ? 200 : 40);
      q[2] = uint8_t((x + y) & 255);
    }
  return p;
}

const std::vector<uint8_t>& Picture(int w, int h) {
  static std::vector<uint8_t> big = MakePicture(4000, 3000), small = MakePicture(640, 480);
  return w == 4000 ? big : small;
}

void BM_ExtractLensmark(benchmark::State& state) {
  int w = int(state.range(0)), h = int(state.range(1));
  const std::vector<uint8_t>& p = Picture(w, h);
  CFeatureExtractor extractor(256, 256);
  for (auto _ : state) benchmark::DoNotOptimize(extractor.extract(p.data(), w, h, w * 3));
}

// The same steps with OpenCV.
void BM_ExtractOpenCV(benchmark::State& state) {
  cv::setNumThreads(0);
  int w = int(state.range(0)), h = int(state.range(1));
  const std::vector<uint8_t>& p = Picture(w, h);
  cv::Mat source(h, w, CV_8UC3, const_cast<uint8_t*>(p.data()));
  cv::Mat working, rgb, gray, hsv, quarters;
  float edges[96], hue[144], sat[36], val[36];
  for (auto _ : state) {
    double scale = w < h ? 256.0 / h : 256.0 / w;
    cv::Size size(w < h ? int(w * scale) : 256, w < h ? 256 : int(h * scale));
    cv::resize(source, working, size, scale, scale, cv::INTER_CUBIC);
    cv::cvtColor(working, rgb, cv::COLOR_BGR2RGB);
    cv::cvtColor(rgb, gray, cv::COLOR_RGB2GRAY);
    // Edge blocks: quarter means by area averaging, then the five strengths per block.
    int b = CEdgeHistogram::BlockSize(gray.cols, gray.rows);
    int bx = gray.cols / b, by = gray.rows / b;
    cv::resize(gray(cv::Rect(0, 0, bx * b, by * b)), quarters, cv::Size(bx * 2, by * 2), 0, 0, cv::INTER_AREA);
    int counts[16] = {}, classes[96] = {};
    for (int y = 0; y < by; ++y)
      for (int x = 0; x < bx; ++x) {
        float a0 = quarters.at<uint8_t>(2 * y, 2 * x), a1 = quarters.at<uint8_t>(2 * y, 2 * x + 1);
        float a2 = quarters.at<uint8_t>(2 * y + 1, 2 * x), a3 = quarters.at<uint8_t>(2 * y + 1, 2 * x + 1);
        float s[5] = {std::fabs(a0 + a2 - a1 - a3), std::fabs(a0 + a1 - a2 - a3), 1.4142f * std::fabs(a0 - a3),
                      1.4142f * std::fabs(a1 - a2), 2 * std::fabs(a0 - a1 - a2 + a3)};
        int k = int(std::max_element(s, s + 5) - s);
        int sub = (4 * y * b / gray.rows) * 4 + 4 * x * b / gray.cols;
        ++counts[sub];
        ++classes[sub * 6 + (s[k] < 11 ? 5 : k)];
      }
    for (int i = 0; i < 96; ++i) edges[i] = counts[i / 6] ? float(classes[i]) / counts[i / 6] : 0.0f;
    cv::cvtColor(rgb, hsv, cv::COLOR_RGB2HSV_FULL);
    int cw = hsv.cols / 3, ch = hsv.rows / 3;
    for (int cell = 0; cell < 9; ++cell) {
      cv::Mat part = hsv(cv::Rect((cell % 3) * cw, (cell / 3) * ch, cw, ch));
      struct {
        int channel, bins;
        float* out;
      } sets[3] = {{0, 16, hue}, {1, 4, sat}, {2, 4, val}};
      for (auto& set : sets) {
        cv::Mat hist;
        float range[] = {0, 255};
        const float* ranges[] = {range};
        cv::calcHist(&part, 1, &set.channel, cv::Mat(), hist, 1, &set.bins, ranges);
        for (int k = 0; k < set.bins; ++k) set.out[cell * set.bins + k] = hist.at<float>(k) / float(cw * ch);
      }
    }
    benchmark::DoNotOptimize(edges);
    benchmark::DoNotOptimize(hue);
    benchmark::DoNotOptimize(sat);
    benchmark::DoNotOptimize(val);
  }
}

BENCHMARK(BM_ExtractLensmark)->Args({4000, 3000})->Args({640, 480})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractOpenCV)->Args({4000, 3000})->Args({640, 480})->Unit(benchmark::kMillisecond);

// --- Databases of random fingerprints ---

struct Fixture {
  std::unique_ptr<CClassifierDatabase> database;
  CAudioSignMulti query;
  cv::Mat vectors;  // the same full vectors, one row of 576 per fingerprint
  cv::Mat queryVector;
};

Fixture& Database(int n) {
  static std::map<int, std::unique_ptr<Fixture>> made;
  auto& slot = made[n];
  if (slot) return *slot;
  slot = std::make_unique<Fixture>();
  Fixture& f = *slot;
  f.database = std::make_unique<CClassifierDatabase>(kDatabaseHeader);
  f.database->init(getDefaultFeatureGroups(), uint32_t(n));
  std::mt19937 random(11);
  CFingerprintBuilder builder;
  for (int i = 0; i < n; ++i)
    f.database->addSignature(*builder.build(fptest::RandomRecord(random)), uint32_t(i + 1), 0, 0);
  f.query = *builder.build(fptest::RandomRecord(random));
  {
    // Searched as a host uses it: saved and loaded again (the stored vectors of a group then lie in
    // load order).
    std::stringstream bytes;
    f.database->save(bytes);
    f.database = std::make_unique<CClassifierDatabase>(kDatabaseHeader);
    f.database->init(getDefaultFeatureGroups(), 0);
    f.database->load(bytes);
  }
  f.vectors.create(n, 576, CV_32F);
  for (int i = 0; i < n; ++i) {
    float* row = f.vectors.ptr<float>(i);
    for (const CFeatureGroup& g : f.database->getGroups()) {
      const HeapMatrix<float> v = g.getVector(size_t(i));
      std::copy(v.getData(), v.getData() + v.getColumns(), row);
      row += v.getColumns();
    }
  }
  f.queryVector = f.vectors.row(0).clone();
  return f;
}

void BM_SearchLensmark(benchmark::State& state) {
  Fixture& f = Database(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(f.database->classifyFloat(f.query, 1).data());
}

void BM_SearchOpenCV(benchmark::State& state) {
  cv::setNumThreads(0);
  Fixture& f = Database(int(state.range(0)));
  cv::Mat distances, order;
  for (auto _ : state) {
    cv::batchDistance(f.queryVector, f.vectors, distances, CV_32F, cv::noArray(), cv::NORM_L1);
    cv::sortIdx(distances, order, cv::SORT_EVERY_ROW | cv::SORT_ASCENDING);
    benchmark::DoNotOptimize(order.data);
  }
}

// Only the best ten, as a host asks for them: against OpenCV's own nearest-K form of batchDistance.
constexpr unsigned kBest = 10;

void BM_SearchBestLensmark(benchmark::State& state) {
  Fixture& f = Database(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(f.database->classifyBest(f.query, 1, kBest).data());
}

void BM_SearchBestOpenCV(benchmark::State& state) {
  cv::setNumThreads(0);
  Fixture& f = Database(int(state.range(0)));
  cv::Mat distances, nearest;
  for (auto _ : state) {
    cv::batchDistance(f.queryVector, f.vectors, distances, CV_32F, nearest, cv::NORM_L1, int(kBest));
    benchmark::DoNotOptimize(nearest.data);
  }
}

BENCHMARK(BM_SearchLensmark)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchOpenCV)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchBestLensmark)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchBestOpenCV)->Arg(100000)->Unit(benchmark::kMillisecond);

// --- Save and load ---

long ReadStatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return 0;
}

// Resets the resident high-water mark (Linux: 5 into clear_refs) and returns the resident size.
long ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return ReadStatusKb("VmRSS:");
}

std::string BenchFile() { return (std::filesystem::temp_directory_path() / "lensmark_bench.db").string(); }

void BM_SaveLensmark(benchmark::State& state) {
  Fixture& f = Database(int(state.range(0)));
  double peak = 0, size = 0;
  for (auto _ : state) {
    long before = ResetPeak();
    std::ofstream out(BenchFile(), std::ios::binary);
    size = f.database->save(out);
    out.close();
    peak = double(ReadStatusKb("VmHWM:") - before) * 1024.0;
  }
  state.counters["peak_x_file"] = peak / size;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void BM_LoadLensmark(benchmark::State& state) {
  Fixture& f = Database(int(state.range(0)));
  {
    std::ofstream out(BenchFile(), std::ios::binary);
    f.database->save(out);
  }
  double peak = 0, size = 0;
  for (auto _ : state) {
    auto loaded = std::make_unique<CClassifierDatabase>(kDatabaseHeader);
    loaded->init(getDefaultFeatureGroups(), 0);
    long before = ResetPeak();
    std::ifstream in(BenchFile(), std::ios::binary);
    size = loaded->load(in);
    peak = double(ReadStatusKb("VmHWM:") - before) * 1024.0;
    state.PauseTiming();
    loaded.reset();
    state.ResumeTiming();
  }
  state.counters["peak_x_file"] = peak / size;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// The plain reference: the same bytes written and read whole.
void BM_PlainWrite(benchmark::State& state) {
  Fixture& f = Database(int(state.range(0)));
  std::ostringstream bytes;
  f.database->save(bytes);
  const std::string data = bytes.str();
  for (auto _ : state) {
    FILE* out = std::fopen(BenchFile().c_str(), "wb");
    std::fwrite(data.data(), 1, data.size(), out);
    std::fclose(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_PlainRead(benchmark::State& state) {
  Fixture& f = Database(int(state.range(0)));
  {
    std::ofstream out(BenchFile(), std::ios::binary);
    f.database->save(out);
  }
  size_t size = std::filesystem::file_size(BenchFile());
  for (auto _ : state) {
    std::vector<char> data(size);
    FILE* in = std::fopen(BenchFile().c_str(), "rb");
    benchmark::DoNotOptimize(std::fread(data.data(), 1, size, in));
    std::fclose(in);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

BENCHMARK(BM_SaveLensmark)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainWrite)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadLensmark)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainRead)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
