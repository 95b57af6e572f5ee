/*
 * A variable that is set but empty also falls back to the compiled-in path.
 */
#include "tests/support/source_dir.h"

#include <cstdlib>

namespace tests {

std::filesystem::path SourceDir() {
  const char* env = std::getenv("SANDREL_SOURCE_DIR");
  return std::filesystem::path(env != nullptr && *env != 0 ? env : SANDREL_SOURCE_DIR);
}

}  // namespace tests
