// qdkdump FILE          prints the chunk tree of a qdk file, or of the "PRESENTATION" resource of a
//                       program file (32- or 64-bit)
// qdkdump --demo OUT    writes the demo presentation to OUT (then dump it like any other file)
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/byte_source.h"
#include "base/memblock.h"
#include "base/pe_resource.h"
#include "tools/console/console_text.h"
#include "tools/qdkdump/qdk_dump.h"

namespace {

// Presentations are small; a larger file is not read whole.
constexpr uint64_t kMaxFileSize = 256ull << 20;

constexpr char kUsage[] = "usage: qdkdump FILE.qdk\n       qdkdump --demo OUT.qdk\n";

// Wrong arguments give exit code 2, while a failed dump or write gives 1.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int WriteDemo(const char* name) {
  void* presentation = nullptr;
  if (tools::BuildDemoPresentation(&presentation) != base::kSuccess) {
    std::fprintf(stderr, "qdkdump: could not build the demo presentation\n");
    return 1;
  }
  // The bytes go to OUT.tmp and are renamed only when complete, so a failed write leaves an
  // existing OUT untouched.
  std::string temp = std::string(name) + ".tmp";
  bool ok = false;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(presentation), base::OwnMemSize(presentation));
    // Closing flushes the buffered bytes, and a failure there shows only in the stream state, so
    // `ok` is read afterwards.
    out.close();
    ok = static_cast<bool>(out);
  }
  base::OwnFreeMem(presentation);
  if (!ok || std::rename(temp.c_str(), name) != 0) {
    std::remove(temp.c_str());
    std::fprintf(stderr, "qdkdump: cannot write %s\n", name);
    return 1;
  }
  std::printf("wrote %s\n", name);
  return 0;
}

int Dump(const char* name) {
  std::ifstream in(name, std::ios::binary | std::ios::ate);
  if (!in) {
    std::fprintf(stderr, "qdkdump: cannot open %s\n", name);
    return 1;
  }
  // The stream was opened at its end, so the position is the size. A failed tellg gives -1, which
  // becomes a huge unsigned value and is refused by the limit below.
  auto size = static_cast<uint64_t>(in.tellg());
  if (size > kMaxFileSize) {
    std::fprintf(stderr, "qdkdump: %s: larger than %llu bytes\n", name, static_cast<unsigned long long>(kMaxFileSize));
    return 1;
  }
  std::vector<char> bytes(static_cast<size_t>(size));
  in.seekg(0);
  // An empty file skips the read and goes on to DumpQdk with size 0.
  if (size != 0 && !in.read(bytes.data(), static_cast<std::streamsize>(size))) {
    std::fprintf(stderr, "qdkdump: cannot read %s\n", name);
    return 1;
  }
  // A program file: dump its language-neutral RCDATA resource "PRESENTATION".
  const char* data = bytes.data();
  // Program files begin with the letters MZ; the size test keeps shorter files from being indexed.
  if (size >= 2 && bytes[0] == 'M' && bytes[1] == 'Z') {
    base::MemoryByteSource file(bytes.data(), size);
    uint32_t length = 0;
    uint32_t offset = base::OwnFindResource(file, base::kRtRcData, base::ResourceName(base::kPresentationResourceName),
                                            base::kLanguageNeutral, &length);
    // Offset 0 can mean "not found" because the MZ header lies there.
    if (offset == 0) {
      std::fprintf(stderr, "qdkdump: %s: no \"PRESENTATION\" resource (language 0)\n", name);
      return 1;
    }
    std::printf("PRESENTATION resource at file offset %u, %u bytes\n", offset, length);
    // From here on only the resource's bytes are dumped, by the same path as a plain qdk file.
    data += offset;
    size = length;
  }
  std::string text;
  // `text` receives the dump on success and the error message on failure.
  if (tools::DumpQdk(data, size, &text) != base::kSuccess) {
    std::fprintf(stderr, "qdkdump: %s: %s\n", name, text.c_str());
    return 1;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (tools::AskedForHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--demo") == 0) return WriteDemo(argv[2]);
  // A lone argument starting with '-' is taken for an unknown option; a file with such a name can
  // be given as ./-name.
  if (argc == 2 && argv[1][0] != '-') return Dump(argv[1]);
  return Usage();
}
