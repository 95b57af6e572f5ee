// lmk: photo fingerprints from the command line, through the lensmark interface (lensmark.dll on
// Windows, its static library elsewhere).
//
//   lmk extract <picture> <fingerprint>          writes the picture's fingerprint stream
//   lmk build <database> <picture>...            fingerprints the pictures under identifiers 1, 2, ...
//                                                and saves the database (names in <database>.names)
//   lmk search <database> <picture> [count [mode]]  prints the line "# identifier distance name", then
//                                                those per hit, nearest first (count 0: all; mode 1
//                                                by default)
//   lmk rank <original>... -- <query>...         puts the originals into a database (identifiers 1, 2,
//                                                ...), and prints "# query before after", then per
//                                                query the nearest identifier, then the same after a
//                                                save and load
//
// Pictures: JPEG and BMP through the player's decoders when they are built, binary PPM (P6, 8 bits)
// always. Output files are written to a temporary name and renamed when complete. Exit codes: 0 done,
// 1 file errors, 2 usage errors or a picture that cannot be decoded, 3 a library error (its text is
// printed); --help or -h prints the usage.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fingerprint/lensmark.h"
#if LMK_WITH_DECODERS
#include "render/bmp.h"
#include "render/decoded_image.h"
#include "render/jpeg.h"
#endif

namespace {

// Largest picture file read.
constexpr long kMaxInputBytes = 256L << 20;
// Largest PPM side accepted.
constexpr long kMaxPpmSide = 65536;

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> bgr;  // top row first
};

bool ReadFile(const std::string& name, std::vector<uint8_t>* bytes) {
  FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  long size = ok ? std::ftell(f) : -1;
  ok = ok && size >= 0 && size <= kMaxInputBytes && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    bytes->resize(size_t(size));
    ok = size == 0 || std::fread(bytes->data(), 1, bytes->size(), f) == bytes->size();
  }
  std::fclose(f);
  return ok;
}

// Binary PPM: "P6", width, height, maximum 255, one whitespace, then the pixels (red, green, blue).
bool ReadPpm(const std::vector<uint8_t>& bytes, Picture* picture) {
  size_t pos = 2;
  long numbers[3] = {};
  for (long& n : numbers) {
    while (pos < bytes.size() && (std::isspace(bytes[pos]) || bytes[pos] == '#')) {
      if (bytes[pos] == '#')
        while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
      else
        ++pos;
    }
    size_t start = pos;
    while (pos < bytes.size() && std::isdigit(bytes[pos]) && pos - start < 9) n = n * 10 + (bytes[pos++] - '0');
    if (pos == start) return false;
  }
  if (pos >= bytes.size() || !std::isspace(bytes[pos])) return false;
  ++pos;
  if (numbers[0] <= 0 || numbers[1] <= 0 || numbers[0] > kMaxPpmSide || numbers[1] > kMaxPpmSide || numbers[2] != 255)
    return false;
  uint64_t need = uint64_t(numbers[0]) * uint64_t(numbers[1]) * 3;
  if (need > bytes.size() - pos) return false;
  picture->width = int(numbers[0]);
  picture->height = int(numbers[1]);
  picture->bgr.resize(size_t(need));
  for (size_t i = 0; i < need; i += 3) {
    picture->bgr[i] = bytes[pos + i + 2];
    picture->bgr[i + 1] = bytes[pos + i + 1];
    picture->bgr[i + 2] = bytes[pos + i];
  }
  return true;
}

#if LMK_WITH_DECODERS
bool ReadJpeg(const std::vector<uint8_t>& bytes, Picture* picture) {
  render::DecodedImage image{};
  if (render::DecodeJpeg(bytes.data(), bytes.size(), &image) != render::kJpegOk) return false;
  picture->width = int(image.width);
  picture->height = int(image.height);
  picture->bgr.resize(size_t(image.width) * image.height * 3);
  const uint8_t* pixels = static_cast<const uint8_t*>(image.pixels);
  for (uint32_t y = 0; y < image.height; ++y)  // stored bottom-up
    std::memcpy(&picture->bgr[size_t(y) * image.width * 3], pixels + size_t(image.height - 1 - y) * image.stride,
                size_t(image.width) * 3);
  render::FreeDecodedImage(&image);
  return true;
}

bool ReadBitmap(const std::vector<uint8_t>& bytes, Picture* picture) {
  render::BmpView view;
  if (render::ReadBmp(bytes.data(), bytes.size(), &view) != 0) return false;
  picture->width = int(view.width);
  picture->height = int(view.height);
  picture->bgr.resize(size_t(view.width) * view.height * 3);
  unsigned char* out = picture->bgr.data();
  for (uint32_t y = 0; y < view.height; ++y)
    for (uint32_t x = 0; x < view.width; ++x, out += 3) {
      uint32_t argb = render::BmpPixel(view, x, y);
      out[0] = uint8_t(argb), out[1] = uint8_t(argb >> 8), out[2] = uint8_t(argb >> 16);
    }
  return true;
}
#endif

bool LoadPicture(const std::string& name, Picture* picture) {
  std::vector<uint8_t> bytes;
  if (!ReadFile(name, &bytes)) {
    std::fprintf(stderr, "lmk: cannot read %s\n", name.c_str());
    std::exit(1);
  }
  if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == '6') return ReadPpm(bytes, picture);
#if LMK_WITH_DECODERS
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return ReadBitmap(bytes, picture);
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return ReadJpeg(bytes, picture);
#endif
  return false;
}

LMK_Container& Fingerprint(LMK_Extractor& extractor, const std::string& name) {
  Picture picture;
  if (!LoadPicture(name, &picture)) {
    std::fprintf(stderr, "lmk: %s: not a picture lmk can read\n", name.c_str());
    std::exit(2);
  }
  return extractor.extract(picture.bgr.data(), picture.width, picture.height, picture.width * 3, 0, 0);
}

// Writes through a temporary file renamed when complete.
template <class Write>
bool WriteOutput(const std::string& name, Write write) {
  const std::string temporary = name + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary);
    if (!out) return false;
    write(out);
    out.flush();
    if (!out) {
      out.close();
      std::remove(temporary.c_str());
      return false;
    }
  }
  std::remove(name.c_str());
  if (std::rename(temporary.c_str(), name.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

constexpr char kUsage[] =
    "usage: lmk extract <picture> <fingerprint>\n"
    "       lmk build <database> <picture>...\n"
    "       lmk search <database> <picture> [count [mode]]\n"
    "       lmk rank <original>... -- <query>...\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int Run(int argc, char** argv) {
  const std::string command = argv[1];
  LMK_Extractor extractor(LMK_TYPE_IMAGE);
  if (command == "extract" && argc == 4) {
    LMK_Container& fingerprint = Fingerprint(extractor, argv[2]);
    if (!WriteOutput(argv[3], [&](std::ostream& out) { fingerprint.save(out); })) {
      std::fprintf(stderr, "lmk: cannot write %s\n", argv[3]);
      return 1;
    }
    return 0;
  }
  if (command == "build" && argc >= 4) {
    LMK_Database database(LMK_TYPE_IMAGE, argc - 3);
    std::string names;
    for (int i = 3; i < argc; ++i) {
      database.addSignature(Fingerprint(extractor, argv[i]), unsigned(i - 2), 0);
      names += std::string(argv[i]) + "\n";
    }
    const std::string file = argv[2];
    if (!WriteOutput(file, [&](std::ostream& out) { database.save(out); }) ||
        !WriteOutput(file + ".names", [&](std::ostream& out) { out << names; })) {
      std::fprintf(stderr, "lmk: cannot write %s\n", argv[2]);
      return 1;
    }
    std::printf("%u fingerprints in %s\n", database.getCount(), argv[2]);
    return 0;
  }
  if (command == "search" && argc >= 4 && argc <= 6) {
    LMK_Database database(LMK_TYPE_IMAGE, 0);
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "lmk: cannot read %s\n", argv[2]);
      return 1;
    }
    database.load(in);
    std::vector<std::string> names;
    std::ifstream list(std::string(argv[2]) + ".names");
    for (std::string line; std::getline(list, line);) names.push_back(line);
    unsigned count = argc >= 5 ? unsigned(std::strtoul(argv[4], nullptr, 10)) : 0;
    int mode = argc >= 6 ? std::atoi(argv[5]) : 1;
    LMK_ResultList& results = database.search(Fingerprint(extractor, argv[3]), count, mode);
    std::printf("# identifier distance name\n");
    for (const LMK_Result& r : results) {
      const char* name = r.id >= 1 && r.id <= names.size() ? names[r.id - 1].c_str() : "";
      std::printf("%u %.6g %s\n", r.id, double(r.distance), name);
    }
    return 0;
  }
  if (command == "rank" && argc >= 5) {
    int split = 2;
    while (split < argc && std::strcmp(argv[split], "--") != 0) ++split;
    if (split == 2 || split >= argc - 1) return Usage();
    LMK_Database database(LMK_TYPE_IMAGE, split - 2);
    for (int i = 2; i < split; ++i) database.addSignature(Fingerprint(extractor, argv[i]), unsigned(i - 1), 0);
    std::vector<LMK_Container> queries;
    std::vector<unsigned> before;
    for (int i = split + 1; i < argc; ++i) {
      queries.push_back(Fingerprint(extractor, argv[i]));
      before.push_back(database.search(queries.back(), 1, 1)[0].id);
    }
    std::stringstream bytes;
    database.save(bytes);
    LMK_Database loaded(LMK_TYPE_IMAGE, 0);
    loaded.load(bytes);
    std::printf("# query before after\n");
    for (size_t q = 0; q < queries.size(); ++q)
      std::printf("%s %u %u\n", argv[split + 1 + int(q)], before[q], loaded.search(queries[q], 1, 1)[0].id);
    return 0;
  }
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 2) return Usage();
  try {
    return Run(argc, argv);
  } catch (const LMK_Exception& e) {
    std::fprintf(stderr, "lmk: %s\n", e.what());
    return 3;
  }
}
