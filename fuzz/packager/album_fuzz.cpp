// The packager's readers of outside text over any bytes: the album (line count, lines, and the
// slideshow built from it over files kept in memory), the command line, and the desktop page
// template with its conversions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "base/memblock.h"
#include "packager/album.h"
#include "packager/command_line.h"
#include "packager/desktop_page.h"
#include "packager/slideshow.h"
#include "qdk/qdk.h"

namespace {

constexpr uint8_t kPicture[] = {0xFF, 0xD8, 0xFF, 0xD9};  // any bytes stand for a picture here

class MemoryHost : public packager::SlideshowHost {
 public:
  explicit MemoryHost(void* appl) : appl_(appl) {}
  bool FindTemplate(uint32_t, const void** bytes, uint32_t* size) override {
    *bytes = appl_;
    *size = qdk::QdkSizeOf(static_cast<const qdk::QdkObject*>(appl_));
    return appl_ != nullptr;
  }
  base::StatusCode ReadFile(const char*, const packager::FileBuffer& place) override {
    uint8_t* buffer = place(sizeof kPicture);
    if (buffer == nullptr) return base::kFail;
    std::memcpy(buffer, kPicture, sizeof kPicture);
    return base::kSuccess;
  }
  void ReadSideFile(const char* path, packager::SideFile* side) override {
    side->width = static_cast<int64_t>(std::strlen(path)) - 20;
    side->height = 768;
    side->comment = path;
  }
  void StepProgress() override {}
  base::StatusCode FileSize(const char*, uint32_t* size) override {
    *size = sizeof kPicture;
    return base::kSuccess;
  }
  // The written presentation must be a sound container of the size announced, whatever the album said.
  int WriteOutput(const char*, uint64_t size, const packager::PieceProducer& presentation) override {
    std::vector<uint8_t> whole;
    if (!presentation([&](std::span<const uint8_t> piece) {
          whole.insert(whole.end(), piece.begin(), piece.end());
          return true;
        })) {
      std::abort();
    }
    if (whole.size() != size || qdk::ValidateQdkObject(whole.data(), whole.size()) != base::kSuccess ||
        qdk::QdkSizeOf(whole.data()) != whole.size()) {
      std::abort();
    }
    return 1;
  }
  void RemoveFile(const char*) override {}

 private:
  void* appl_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);

  uint32_t lines = 0;
  packager::CountAlbumLines(text.data(), static_cast<uint32_t>(text.size()), &lines);

  std::string line = text.substr(0, text.find('\0'));
  char album[packager::kMaxPath], output[packager::kMaxPath];
  uint32_t mode = 0;
  packager::ParseCommandLine(line.c_str(), album, &mode, output);

  packager::FormatDesktopPage(text.data(), static_cast<uint32_t>(text.size()), 1280, 1024, line);

  void* appl = nullptr;
  qdk::CreateQdkObject(qdk::kTagAPPL, &appl);
  MemoryHost host(appl);
  packager::PackagerContext context;
  context.albumText = text.data();
  context.albumSize = static_cast<uint32_t>(text.size());
  context.lineCount = lines;
  std::strcpy(context.albumFolder, "C:\\Album");
  packager::BuildSlideshow(host, &context, "C:\\Album\\out.qdk", packager::kTemplateScreen);
  base::OwnFreeMem(appl);
  return 0;
}
