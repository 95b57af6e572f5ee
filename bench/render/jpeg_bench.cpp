// JPEG decode speed: this decoder against libjpeg-turbo, with its SIMD paths on and off, in the same
// run, as a table over the layouts the decoder accepts (4:4:4, 4:2:2, 4:2:0, 4:4:0, grey, and CMYK as
// ImageMagick writes it: Adobe's YCCK, all components at full resolution), the
// qualities 75, 90 and 95, baseline and progressive, and restart intervals.
//
// The photos are made at start from real pictures found on the machine (wallpapers and backgrounds,
// else the sample photos that image libraries install; $SANDREL_BENCH_PICTURES, a list separated by
// ':', names others): each enlarged to 4000 x 3000 (12 megapixels) with a little sensor-like noise,
// then coded by cjpeg (CMYK: by ImageMagick). They are kept in $TMPDIR (default /tmp) for later runs.
//
// libjpeg-turbo reads JSIMD_FORCENONE once per process, so its plain C path runs in a child process of
// this program started with JSIMD_FORCENONE=1 (it decodes the file it is told through a pipe and
// answers with the processor time it took); this process runs the SIMD path. libjpeg-turbo writes
// blue, green, red like this decoder, except for CMYK, which it cannot turn into RGB: there it hands
// out its CMYK samples (less work than this decoder's conversion).
//
// Each row decodes every photo several times with each of the three, in turn (so that other work on a
// shared machine disturbs all three alike), and takes per photo the fastest processor time of each
// (the least disturbed); a row's times are the sums over the photos. Printed per row: the times and
// this decoder's ratios to libjpeg-turbo's plain C and SIMD times; at the end the worst row (measured
// against the goals: at most 1.0x plain C and 1.8x SIMD) and the rows over either goal.
//
// Usage: render_jpeg_bench [--repeats N] [--photos N] [row-filter...]; a row runs when its name
// contains one of the filters (e.g. "4:4:4 q90", "progressive"). Run it pinned to one core.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <jpeglib.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "render/jpeg.h"
#include "tests/support/files.h"

using namespace render;
namespace fs = std::filesystem;

namespace {

constexpr double kPlainCGoal = 1.0;
constexpr double kSimdGoal = 1.8;

std::string TempDir() {
  const char* env = std::getenv("TMPDIR");
  return env && *env ? env : "/tmp";
}

bool IsPictureFile(const fs::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".webp";
}

// Real pictures of the machine, at most `count`: $SANDREL_BENCH_PICTURES, else wallpapers and
// backgrounds, else sample photos of image libraries (colour photos only; none smaller than 100 KB).
std::vector<std::string> SourcePictures(size_t count) {
  std::vector<std::string> found;
  if (const char* env = std::getenv("SANDREL_BENCH_PICTURES")) {
    std::string list = env;
    for (size_t at = 0; at <= list.size();) {
      size_t end = list.find(':', at);
      if (end == std::string::npos) end = list.size();
      if (end > at) found.push_back(list.substr(at, end - at));
      at = end + 1;
    }
  }
  for (const char* dir : {"/usr/share/wallpapers", "/usr/share/backgrounds"}) {
    std::error_code ec;
    std::vector<std::string> inDir;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_regular_file(ec) && IsPictureFile(it->path()) && it->file_size(ec) >= 100000) {
        inDir.push_back(it->path().string());
      }
    }
    std::sort(inDir.begin(), inDir.end());
    found.insert(found.end(), inDir.begin(), inDir.end());
  }
  for (const char* name : {"astronaut.png", "coffee.png", "motorcycle_left.png", "chelsea.png"}) {
    for (const char* dir :
         {"/usr/lib/python3/dist-packages/skimage/data/", "/usr/lib/python3/dist-packages/imageio/resources/images/"}) {
      if (fs::exists(std::string(dir) + name)) {
        found.push_back(std::string(dir) + name);
        break;
      }
    }
  }
  if (found.size() > count) found.resize(count);
  return found;
}

bool Run(const std::string& command) {
  if (std::system(command.c_str()) == 0) return true;
  std::fprintf(stderr, "failed: %s\n", command.c_str());
  return false;
}

// The 12-megapixel photo made from picture `index` (a PPM), made once.
std::string PhotoPpm(const std::string& source, size_t index) {
  const std::string path = TempDir() + "/sandrel-jpeg-bench-photo" + std::to_string(index) + ".ppm";
  const std::string note = path + ".source";
  if (!fs::exists(path) || tests::ReadFileString(note) != source) {
    if (!Run("convert '" + source + "' -resize '4000x3000!' -seed " + std::to_string(index + 1) +
             " -attenuate 0.4 +noise Gaussian -depth 8 ppm:" + path)) {
      return {};
    }
    tests::WriteFileBytes(note, source);
  }
  return path;
}

struct Layout {
  const char* name;
  const char* key;    // for the file names
  const char* cjpeg;  // cjpeg's options, or nullptr for ImageMagick's CMYK (YCCK)
};
const Layout kLayouts[] = {{"4:4:4", "444", "-sample 1x1"}, {"4:2:2", "422", "-sample 2x1"},
                           {"4:2:0", "420", "-sample 2x2"}, {"4:4:0", "440", "-sample 1x2"},
                           {"grey", "grey", "-grayscale"},  {"YCCK", "cmyk", nullptr}};

struct Row {
  std::string name;
  std::string key;      // for the file names
  std::string options;  // cjpeg's, or ImageMagick's for CMYK
  bool imageMagick = false;
  bool cmyk = false;
};

std::vector<Row> Rows() {
  std::vector<Row> rows;
  for (int progressive = 0; progressive < 2; ++progressive) {
    for (const Layout& layout : kLayouts) {
      for (int quality : {75, 90, 95}) {
        Row row;
        row.name = std::string(layout.name) + " q" + std::to_string(quality) + (progressive ? " progressive" : "");
        row.key = std::string(layout.key) + "-q" + std::to_string(quality) + (progressive ? "-p" : "");
        if (layout.cjpeg) {
          row.options =
              std::string(layout.cjpeg) + " -quality " + std::to_string(quality) + (progressive ? " -progressive" : "");
        } else {
          row.imageMagick = row.cmyk = true;
          row.options =
              "-colorspace CMYK -quality " + std::to_string(quality) + (progressive ? " -interlace Plane" : "");
        }
        rows.push_back(row);
      }
    }
  }
  rows.push_back({"4:2:0 q90 restart every MCU row", "420-q90-r1", "-sample 2x2 -quality 90 -restart 1"});
  rows.push_back({"4:4:4 q90 restart every 4 MCUs", "444-q90-r4b", "-sample 1x1 -quality 90 -restart 4B"});
  rows.push_back({"4:2:0 q90 progressive restart", "420-q90-pr1", "-sample 2x2 -quality 90 -progressive -restart 1"});
  return rows;
}

std::string MakeJpeg(const Row& row, const std::string& ppm, size_t photo) {
  const std::string path = TempDir() + "/sandrel-jpeg-bench-photo" + std::to_string(photo) + "-" + row.key + ".jpg";
  if (fs::exists(path) && fs::last_write_time(path) >= fs::last_write_time(ppm)) return path;
  const std::string command = row.imageMagick ? "convert " + ppm + " " + row.options + " " + path
                                              : "cjpeg " + row.options + " " + ppm + " > " + path;
  return Run(command) ? path : std::string();
}

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One decode by libjpeg-turbo into a fresh pixel block, bottom-up, as this decoder hands out.
void LibjpegTurboDecode(const std::vector<uint8_t>& photo) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, photo.data(), static_cast<unsigned long>(photo.size()));
  jpeg_read_header(&cinfo, TRUE);
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  const size_t stride = static_cast<size_t>(cinfo.output_width) * static_cast<size_t>(cinfo.output_components);
  std::unique_ptr<uint8_t[]> out(new uint8_t[stride * cinfo.output_height]);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = &out[(cinfo.output_height - 1 - cinfo.output_scanline) * stride];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  volatile uint8_t sink = out[0];
  (void)sink;
}

// The child process with libjpeg-turbo's SIMD paths off: it is sent a file name (its length as a
// uint32_t, then its bytes) and answers with the processor seconds of one decode (a double).
struct PlainCWorker {
  pid_t pid = -1;
  int ask = -1;
  int answer = -1;

  bool Start() {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return false;
    pid = fork();
    if (pid == 0) {
      dup2(toChild[0], STDIN_FILENO);
      dup2(fromChild[1], STDOUT_FILENO);
      close(toChild[1]);
      close(fromChild[0]);
      setenv("JSIMD_FORCENONE", "1", 1);
      execl("/proc/self/exe", "render_jpeg_bench", "--plain-c-worker", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    ask = toChild[1];
    answer = fromChild[0];
    return pid > 0;
  }
  bool Decode(const std::string& path, double* seconds) {
    const uint32_t length = static_cast<uint32_t>(path.size());
    return write(ask, &length, sizeof length) == sizeof length &&
           write(ask, path.data(), length) == static_cast<ssize_t>(length) &&
           read(answer, seconds, sizeof *seconds) == sizeof *seconds;
  }
  ~PlainCWorker() {
    if (ask >= 0) close(ask);
    if (answer >= 0) close(answer);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
};

bool ReadAll(int fd, void* to, size_t n) {
  auto* p = static_cast<char*>(to);
  while (n) {
    const ssize_t got = read(fd, p, n);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

int RunPlainCWorker() {
  std::string loadedPath;
  std::vector<uint8_t> photo;
  uint32_t length = 0;
  while (ReadAll(STDIN_FILENO, &length, sizeof length) && length < 4096) {
    std::string path(length, '\0');
    if (!ReadAll(STDIN_FILENO, path.data(), length)) return 1;
    if (path != loadedPath) {
      photo = tests::ReadFileBytes(path);
      loadedPath = path;
    }
    const double start = ProcessSeconds();
    LibjpegTurboDecode(photo);
    const double seconds = ProcessSeconds() - start;
    if (write(STDOUT_FILENO, &seconds, sizeof seconds) != sizeof seconds) return 1;
  }
  return 0;
}

struct Result {
  std::string name;
  double ours = 0, simd = 0, plainC = 0;  // sums over the photos of the fastest decode of each
  double ToPlainC() const { return ours / plainC; }
  double ToSimd() const { return ours / simd; }
  double Worst() const { return std::max(ToPlainC() / kPlainCGoal, ToSimd() / kSimdGoal); }
  bool OverGoal() const { return ToPlainC() > kPlainCGoal || ToSimd() > kSimdGoal; }
};

void PrintResult(const Result& r) {
  std::printf("%-34s %8.1f %8.1f %8.1f   %5.2fx   %5.2fx%s\n", r.name.c_str(), r.ours * 1e3, r.plainC * 1e3,
              r.simd * 1e3, r.ToPlainC(), r.ToSimd(), r.OverGoal() ? "   over" : "");
  std::fflush(stdout);
}

}  // namespace

// Keeps freed pixel blocks in the heap so both sides reuse memory instead of paying the page faults
// of a fresh mapping per picture (very costly on virtual machines, and the same for both sides).
int main(int argc, char** argv) {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
  if (argc == 2 && std::strcmp(argv[1], "--plain-c-worker") == 0) return RunPlainCWorker();
  unsetenv("JSIMD_FORCENONE");  // this process is the SIMD side
  int repeats = 5;
  size_t photoCount = 3;
  std::vector<std::string> filters;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repeats") == 0 && i + 1 < argc) {
      repeats = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--photos") == 0 && i + 1 < argc) {
      photoCount = static_cast<size_t>(std::max(1, std::atoi(argv[++i])));
    } else {
      filters.push_back(argv[i]);
    }
  }
  const std::vector<std::string> sources = SourcePictures(photoCount);
  if (sources.empty()) {
    std::fprintf(stderr, "no pictures found (set SANDREL_BENCH_PICTURES)\n");
    return 1;
  }
  std::vector<std::string> ppms;
  for (size_t i = 0; i < sources.size(); ++i) {
    std::printf("photo %zu: 4000 x 3000 from %s\n", i, sources[i].c_str());
    ppms.push_back(PhotoPpm(sources[i], i));
    if (ppms.back().empty()) return 1;
  }
  PlainCWorker worker;
  if (!worker.Start()) {
    std::fprintf(stderr, "cannot start the JSIMD_FORCENONE=1 worker\n");
    return 1;
  }
  std::printf("fastest processor time of %d decodes per photo, summed over %zu photos (ms); ratios of this decoder\n",
              repeats, ppms.size());
  std::printf("%-34s %8s %8s %8s   %6s   %6s\n", "row", "ours", "plain C", "SIMD", "/plain", "/SIMD");
  std::vector<Result> results;
  for (const Row& row : Rows()) {
    if (!filters.empty() && std::none_of(filters.begin(), filters.end(),
                                         [&](const std::string& f) { return row.name.find(f) != std::string::npos; })) {
      continue;
    }
    Result result{row.name};
    for (size_t p = 0; p < ppms.size(); ++p) {
      const std::string path = MakeJpeg(row, ppms[p], p);
      if (path.empty()) return 1;
      const std::vector<uint8_t> photo = tests::ReadFileBytes(path);
      double ours = 1e9, simd = 1e9, plainC = 1e9;
      for (int rep = 0; rep < repeats; ++rep) {
        double start = ProcessSeconds();
        DecodedImage image{};
        if (DecodeJpeg(photo.data(), photo.size(), &image) != 0) {
          std::fprintf(stderr, "%s: this decoder refuses it\n", path.c_str());
          return 1;
        }
        FreeDecodedImage(&image);
        ours = std::min(ours, ProcessSeconds() - start);
        start = ProcessSeconds();
        LibjpegTurboDecode(photo);
        simd = std::min(simd, ProcessSeconds() - start);
        double seconds = 0;
        if (!worker.Decode(path, &seconds)) {
          std::fprintf(stderr, "the JSIMD_FORCENONE=1 worker failed\n");
          return 1;
        }
        plainC = std::min(plainC, seconds);
      }
      result.ours += ours;
      result.simd += simd;
      result.plainC += plainC;
    }
    PrintResult(result);
    results.push_back(result);
  }
  if (results.empty()) return 0;
  std::printf("goals: at most %.1fx plain C and %.1fx SIMD\n", kPlainCGoal, kSimdGoal);
  int over = 0;
  for (const Result& r : results) over += r.OverGoal();
  std::printf("%d of %zu rows over a goal\n", over, results.size());
  const Result& worst = *std::max_element(results.begin(), results.end(),
                                          [](const Result& a, const Result& b) { return a.Worst() < b.Worst(); });
  std::printf("worst row: ");
  PrintResult(worst);
  return 0;
}
