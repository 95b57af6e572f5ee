// The control's picture decoders against the reference libraries on the same input in the same run:
// - inflate of a 36 MB picture's zlib stream (level 6) against zlib's uncompress;
// - PNG decode of a 12-megapixel RGB photo (ImageMagick, default compression) against libpng's
//   simplified API (blue, green, red out, as the decoder hands out);
// - GIF decode of a 3-megapixel 256-colour picture against giflib's DGifSlurp;
// - TIFF decode of the 12-megapixel photo coded with LZW against libtiff's strip reads;
// - TGA decode of the photo, run-length coded, against stb_image.
// The photo is ImageMagick's "rose:" enlarged to 4000 x 3000 with sensor-like noise, made at the first
// run in the temporary folder. Goals: inflate and TIFF within 1.2x of zlib and libtiff, PNG within 2x of
// libpng, GIF within 2x of giflib, TGA within 1.5x of stb_image. Each reference runs beside ours in the
// same run; the ratio is ours over the reference's CPU time. The TIFF reference reads the strips only
// (with the predictor undone), ours also turns them into the picture's blue, green, red rows.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gif_lib.h>
#include <png.h>
#include <stb_image.h>
#include <string>
#include <tiffio.h>
#include <vector>
#include <zlib.h>

#include "control/image/gif.h"
#include "control/image/inflate.h"
#include "control/image/png.h"
#include "control/image/tga.h"
#include "control/image/tiff.h"
#include "tests/support/files.h"

using namespace control;

namespace {

std::string Temp(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("sandrel-bench-" + name)).string();
}

void Make(const std::string& path, const std::string& command) {
  if (!std::filesystem::exists(path) && std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "cannot make %s\n", path.c_str());
  }
}

const std::string& Photo() {
  static const std::string path = [] {
    const std::string p = Temp("photo-12mp.ppm");
    Make(p, "convert rose: -resize '4000x3000!' -attenuate 0.4 +noise Gaussian -depth 8 " + p);
    return p;
  }();
  return path;
}

const std::vector<uint8_t>& File(const std::string& name, const std::string& options) {
  static std::vector<std::pair<std::string, std::vector<uint8_t>>> cache;
  for (auto& entry : cache) {
    if (entry.first == name) return entry.second;
  }
  const std::string path = Temp(name);
  Make(path, "convert " + Photo() + " " + options + " " + path);
  cache.emplace_back(name, tests::ReadFileBytes(path));
  return cache.back().second;
}

// --- Inflate ------------------------------------------------------------------------------------------

struct Stream {
  std::vector<uint8_t> raw, zlib;
};

const Stream& InflateInput() {
  static const Stream s = [] {
    Stream out;
    out.raw = tests::ReadFileBytes(Photo());
    uLongf size = compressBound(static_cast<uLong>(out.raw.size()));
    out.zlib.resize(size);
    compress2(out.zlib.data(), &size, out.raw.data(), static_cast<uLong>(out.raw.size()), 6);
    out.zlib.resize(size);
    return out;
  }();
  return s;
}

void BM_SandrelInflate(benchmark::State& state) {
  const Stream& s = InflateInput();
  std::vector<uint8_t> out(s.raw.size());
  for (auto _ : state) {
    size_t written = 0;
    if (InflateZlib(s.zlib.data(), s.zlib.size(), out.data(), out.size(), &written) != InflateResult::kOk) {
      state.SkipWithError("inflate failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.raw.size()));
}

void BM_ZlibUncompress(benchmark::State& state) {
  const Stream& s = InflateInput();
  std::vector<uint8_t> out(s.raw.size());
  for (auto _ : state) {
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &size, s.zlib.data(), static_cast<uLong>(s.zlib.size())) != Z_OK) {
      state.SkipWithError("uncompress failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.raw.size()));
}

// --- Decoders -----------------------------------------------------------------------------------------

void Decode(benchmark::State& state, const std::vector<uint8_t>& file,
            uint32_t (*decode)(const uint8_t*, size_t, render::DecodedImage*)) {
  for (auto _ : state) {
    render::DecodedImage image{};
    if (decode(file.data(), file.size(), &image) != 0) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(image.pixels);
    state.counters["megapixels"] = image.width * static_cast<double>(image.height) / 1e6;
    render::FreeDecodedImage(&image);
  }
}

const std::vector<uint8_t>& Png() { return File("photo.png", "PNG24:"); }
const std::vector<uint8_t>& Gif() { return File("photo.gif", "-resize 2000x1500 -colors 256"); }
const std::vector<uint8_t>& Tiff() { return File("photo.tif", "-compress lzw"); }
const std::vector<uint8_t>& Tga() { return File("photo.tga", "-compress RLE"); }

void BM_SandrelPng(benchmark::State& state) { Decode(state, Png(), DecodePng); }
void BM_LibpngPng(benchmark::State& state) {
  const std::vector<uint8_t>& file = Png();
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
      state.SkipWithError("libpng failed");
      break;
    }
    image.format = PNG_FORMAT_BGR;
    std::vector<uint8_t> out(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_SandrelGif(benchmark::State& state) { Decode(state, Gif(), DecodeGif); }
void BM_GiflibGif(benchmark::State& state) {
  struct Reader {
    const std::vector<uint8_t>* file;
    size_t pos;
  };
  for (auto _ : state) {
    Reader reader{&Gif(), 0};
    int error = 0;
    GifFileType* gif = DGifOpen(
        &reader,
        [](GifFileType* g, GifByteType* to, int n) {
          auto* r = static_cast<Reader*>(g->UserData);
          const size_t take = std::min<size_t>(static_cast<size_t>(n), r->file->size() - r->pos);
          std::memcpy(to, r->file->data() + r->pos, take);
          r->pos += take;
          return static_cast<int>(take);
        },
        &error);
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
      state.SkipWithError("giflib failed");
      break;
    }
    benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
    DGifCloseFile(gif, &error);
  }
}

void BM_SandrelTiff(benchmark::State& state) { Decode(state, Tiff(), DecodeTiff); }
void BM_LibtiffTiff(benchmark::State& state) {
  struct Memory {
    const std::vector<uint8_t>* file;
    toff_t pos;
  };
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  for (auto _ : state) {
    Memory m{&Tiff(), 0};
    TIFF* tiff = TIFFClientOpen(
        "memory", "rm", &m,
        [](thandle_t h, tdata_t to, tmsize_t n) -> tmsize_t {
          auto* mem = static_cast<Memory*>(h);
          const tmsize_t take = std::min<tmsize_t>(n, static_cast<tmsize_t>(mem->file->size() - mem->pos));
          std::memcpy(to, mem->file->data() + mem->pos, take);
          mem->pos += take;
          return take;
        },
        [](thandle_t, tdata_t, tmsize_t) -> tmsize_t { return 0; },
        [](thandle_t h, toff_t off, int whence) -> toff_t {
          auto* mem = static_cast<Memory*>(h);
          mem->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? mem->pos + off : mem->file->size() + off;
          return mem->pos;
        },
        [](thandle_t) { return 0; }, [](thandle_t h) -> toff_t { return static_cast<Memory*>(h)->file->size(); },
        [](thandle_t, tdata_t*, toff_t*) { return 0; }, [](thandle_t, tdata_t, toff_t) {});
    if (tiff == nullptr) {
      state.SkipWithError("libtiff failed");
      break;
    }
    std::vector<uint8_t> out(static_cast<size_t>(TIFFNumberOfStrips(tiff)) * TIFFStripSize(tiff));
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(tiff); ++s) {
      TIFFReadEncodedStrip(tiff, s, out.data() + static_cast<size_t>(s) * TIFFStripSize(tiff), -1);
    }
    benchmark::DoNotOptimize(out.data());
    TIFFClose(tiff);
  }
}

void BM_SandrelTga(benchmark::State& state) { Decode(state, Tga(), DecodeTga); }
void BM_StbImageTga(benchmark::State& state) {
  const std::vector<uint8_t>& file = Tga();
  for (auto _ : state) {
    int w = 0, h = 0, n = 0;
    stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &n, 0);
    if (pixels == nullptr) {
      state.SkipWithError("stb_image failed");
      break;
    }
    benchmark::DoNotOptimize(pixels);
    stbi_image_free(pixels);
  }
}

BENCHMARK(BM_SandrelInflate)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SandrelPng)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LibpngPng)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SandrelGif)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GiflibGif)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SandrelTiff)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LibtiffTiff)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SandrelTga)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StbImageTga)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
