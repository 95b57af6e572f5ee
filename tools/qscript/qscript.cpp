// qscript: runs a Quillet script file against the fake presentation and prints the transcript (host
// calls, errors with line and text, final variables), or evaluates one expression.
//   qscript [options] script.qs      (options: see script/testing/driver.h)
//   qscript --eval 'expression'
// The transcript is printed in UTF-8 (the interpreter's messages are Windows-1252); an error that the
// interpreter reports twice in a row for one line is printed once. Exit codes: 0 the script ran
// without errors, 1 it had errors (or the expression failed), 2 usage or an unreadable script.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "script/testing/driver.h"
#include "tools/console/console_text.h"

namespace {

bool ReadAll(const std::filesystem::path& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

constexpr char kUsage[] = "usage: qscript [options] script.qs | qscript --eval EXPRESSION\n";

// The transcript in UTF-8 without an error line repeated right after itself; *errors counts the
// error lines printed.
std::string Transcript(const std::string& out, int* errors) {
  std::string printed, last;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    end = end == std::string::npos ? out.size() : end + 1;
    const std::string line = out.substr(start, end - start);
    start = end;
    const bool error = line.rfind("error ", 0) == 0;
    if (error && line == last) continue;
    last = line;
    if (error) ++*errors;
    printed += line;
  }
  return tools::Windows1252ToUtf8(printed);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (tools::AskedForHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args.size() == 2 && args[0] == "--eval") {
    std::string out = tools::Windows1252ToUtf8(script::EvalQscript(args[1]));
    std::fwrite(out.data(), 1, out.size(), stdout);
    return out.rfind("error ", 0) == 0 ? 1 : 0;
  }
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::filesystem::path script = args.back();
  args.pop_back();
  std::string text;
  if (!ReadAll(script, &text)) {
    std::fprintf(stderr, "qscript: cannot read %s\n", script.string().c_str());
    return 2;
  }
  std::filesystem::path folder = script.parent_path();
  std::string out = script::RunQscript(
      args, text, [&](const std::string& name, std::string* bytes) { return ReadAll(folder / name, bytes); });
  int errors = 0;
  const std::string printed = Transcript(out, &errors);
  std::fwrite(printed.data(), 1, printed.size(), stdout);
  return errors != 0 ? 1 : 0;
}
