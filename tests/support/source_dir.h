// The source tree's root folder, for tests that read fixtures, seed corpora or helper scripts from
// the tree. It is the SANDREL_SOURCE_DIR environment variable when set (CTest sets it for every test)
// and otherwise the folder the tests were configured from. Only source_dir.cpp is compiled with that
// folder's path, so the other test objects do not depend on where the tree lies.
#pragma once
#include <filesystem>

namespace tests {

std::filesystem::path SourceDir();

}  // namespace tests
