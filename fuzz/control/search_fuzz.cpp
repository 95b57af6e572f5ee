// Fuzz target: the search over a page directory. The first byte chooses the language slot, the
// bytes up to the first zero (at most 32) are the search term, and the rest are the directory's
// entries, behind a length word that says how many there are (as the presentation's reader keeps the
// directory: its own length checked, its entries not). Keyword hits, the title list and a lookup of
// every listed title run over it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "control/search.h"
#include "engine/presentation.h"

namespace {

constexpr size_t kMaxTerm = 32;
constexpr size_t kMaxDirectory = size_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint32_t language = data[0] % 32;
  size_t at = 1;
  std::string term;
  while (at < size && data[at] != 0 && term.size() < kMaxTerm) term.push_back(static_cast<char>(data[at++]));
  if (at < size && data[at] == 0) ++at;
  if (size - at > kMaxDirectory) return 0;
  std::vector<uint8_t> directory(4 + (size - at));
  base::StoreLe32(directory.data(), static_cast<uint32_t>(size - at));
  if (size > at) std::memcpy(directory.data() + 4, data + at, size - at);

  engine::PresentationContext context;
  context.pageDirectory = directory.data();
  control::CollectSearchHits(&context, term.c_str(), language);
  std::vector<std::string> titles;
  control::ListPageTitles(
      &context, [](const char* title, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(title); },
      &titles, language);
  std::string name;
  for (const std::string& title : titles) control::FindPageByTitle(&context, title.c_str(), &name, language);
  return 0;
}
