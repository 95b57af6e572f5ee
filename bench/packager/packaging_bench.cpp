// Packaging an album of 100 photos of 3 MB each (about 300 MB): the album read, the document built,
// serialised and written as a presentation file, against copying the album folder (what `cp -r`
// does) on the same files in the same run. Report: packaging time / copy time; the goal is at most 3.
// The photos are random bytes (the packager embeds them without decoding); the files lie in a
// temporary folder that is removed at the end.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "base/memblock.h"
#include "base/os.h"
#include "packager/album.h"
#include "packager/document.h"
#include "packager/serializer.h"
#include "packager/slideshow.h"
#include "qdk/qdk.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPhotos = 100;
constexpr size_t kPhotoSize = 3u << 20;

struct Album {
  fs::path root = fs::temp_directory_path() / "packager_bench";
  fs::path folder = root / "album";
  std::string text;
  std::vector<uint8_t> templateBytes;

  Album() {
    fs::remove_all(root);
    fs::create_directories(folder);
    std::mt19937_64 rng(5);
    std::vector<uint64_t> bytes(kPhotoSize / 8);
    for (int i = 0; i < kPhotos; ++i) {
      for (uint64_t& b : bytes) b = rng();
      char name[16];
      std::snprintf(name, sizeof name, "p%03d.jpg", i);
      std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), kPhotoSize);
      text += std::string(name) + ",4000\r\n";
    }
    MakeTemplate();
  }
  ~Album() { fs::remove_all(root); }

  // An APPL chunk with one empty page, standing for the packager's template.
  void MakeTemplate() {
    void* appl = nullptr;
    qdk::CreateQdkObject(qdk::kTagAPPL, &appl);
    templateBytes.assign(static_cast<uint8_t*>(appl),
                         static_cast<uint8_t*>(appl) + qdk::QdkSizeOf(static_cast<qdk::QdkObject*>(appl)));
    base::OwnFreeMem(appl);
  }
};

Album& TheAlbum() {
  static Album album;
  return album;
}

class FileHost : public packager::SlideshowHost {
 public:
  explicit FileHost(const Album& album) : album_(album) {}
  bool FindTemplate(uint32_t, const void** bytes, uint32_t* size) override {
    *bytes = album_.templateBytes.data();
    *size = static_cast<uint32_t>(album_.templateBytes.size());
    return true;
  }
  base::StatusCode ReadFile(const char* path, const packager::FileBuffer& place) override {
    return packager::ReadWholeFile(Native(path).c_str(), place);
  }
  void ReadSideFile(const char*, packager::SideFile*) override {}
  void StepProgress() override {}
  base::StatusCode FileSize(const char* path, uint32_t* size) override {
    return packager::FileSizeOf(Native(path).c_str(), size);
  }
  // Written as the packager writes: each piece with one large write, to a temporary name renamed
  // over the output.
  int WriteOutput(const char* path, uint64_t, const packager::PieceProducer& presentation) override {
    const std::string target = Native(path);
    const std::string temp = target + ".tmp";
    std::FILE* file = std::fopen(temp.c_str(), "wb");
    if (file == nullptr) return 0;
    bool written = presentation([file](std::span<const uint8_t> piece) {
      return std::fwrite(piece.data(), 1, piece.size(), file) == piece.size();
    });
    written = std::fclose(file) == 0 && written && std::rename(temp.c_str(), target.c_str()) == 0;
    if (!written) std::remove(temp.c_str());
    return written ? 1 : 0;
  }
  void RemoveFile(const char*) override {}  // the album stays for the next round

 private:
  static std::string Native(std::string path) {
    for (char& c : path) c = c == '\\' ? '/' : c;
    return path;
  }
  const Album& album_;
};

void BM_PackageAlbum(benchmark::State& state) {
  Album& album = TheAlbum();
  std::string output = (album.root / "show.qdk").string();
  for (auto _ : state) {
    // As for the copy: the previous round's output goes outside the timing (deleting a large file
    // waits for its pages, which is no part of either road).
    state.PauseTiming();
    fs::remove(output);
    state.ResumeTiming();
    packager::PackagerContext context;
    context.albumText = album.text.data();
    context.albumSize = static_cast<uint32_t>(album.text.size());
    packager::CountAlbumLines(album.text.data(), context.albumSize, &context.lineCount);
    std::strncpy(context.albumFolder, album.folder.c_str(), sizeof context.albumFolder - 1);
    FileHost host(album);
    if (packager::BuildSlideshow(host, &context, output.c_str(), packager::kTemplateScreen) != base::kSuccess) {
      state.SkipWithError("the album was not packaged");
      break;
    }
  }
  fs::remove(output);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPhotos * static_cast<int64_t>(kPhotoSize));
}

void BM_CopyAlbumFolder(benchmark::State& state) {
  Album& album = TheAlbum();
  fs::path copy = album.root / "copy";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(copy);
    state.ResumeTiming();
    fs::copy(album.folder, copy, fs::copy_options::recursive);
  }
  fs::remove_all(copy);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPhotos * static_cast<int64_t>(kPhotoSize));
}

BENCHMARK(BM_PackageAlbum)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CopyAlbumFolder)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
