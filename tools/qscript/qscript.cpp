// qscript: runs a Quillet script file against the fake presentation and prints the transcript (host
// calls, errors with line and text, final variables), or evaluates one expression.
//   qscript [options] script.qs      (options: see script/testing/driver.h)
//   qscript --eval 'expression'
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "script/testing/driver.h"

namespace {

bool ReadAll(const std::filesystem::path& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--eval") {
    std::string out = script::EvalQscript(args[1]);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return out.rfind("error ", 0) == 0 ? 1 : 0;
  }
  if (args.empty()) {
    std::fprintf(stderr, "usage: qscript [options] script.qs | qscript --eval EXPRESSION\n");
    return 2;
  }
  std::filesystem::path script = args.back();
  args.pop_back();
  std::string text;
  if (!ReadAll(script, &text)) {
    std::fprintf(stderr, "cannot read %s\n", script.string().c_str());
    return 2;
  }
  std::filesystem::path folder = script.parent_path();
  std::string out = script::RunQscript(
      args, text, [&](const std::string& name, std::string* bytes) { return ReadAll(folder / name, bytes); });
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
