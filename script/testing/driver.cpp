#include "script/testing/driver.h"

#include <cstdlib>

#include "script/tables.h"
#include "script/testing/fake_host.h"

namespace script {

namespace {

struct EngineScope {
  EngineScope() { InitScriptEngine(FakeCommandTable(), FakeFunctionTable()); }
  ~EngineScope() { TermScriptEngine(); }
};

bool SplitTarget(const std::string& word, std::string* name, int32_t* event, std::string* file) {
  size_t colon = word.rfind(':', word.find('='));
  if (colon == std::string::npos) return false;
  *name = word.substr(0, colon);
  size_t equal = word.find('=', colon);
  *event =
      std::atoi(word.substr(colon + 1, equal == std::string::npos ? std::string::npos : equal - colon - 1).c_str());
  if (file != nullptr) *file = equal == std::string::npos ? "" : word.substr(equal + 1);
  return true;
}

// What the options ask of the run itself; the others go straight to the fake host and OS.
struct RunSettings {
  std::string element = "Bild1";
  int32_t event = 0;
  bool linkText = false;
  int64_t budget = -1;
  StatementCacheMode cache = StatementCacheMode::kLoops;
  std::vector<std::pair<std::string, int32_t>> fires;
};

// --page W H, which the host is made with (the last one counts).
void PageSize(const std::vector<std::string>& options, int32_t* width, int32_t* height) {
  for (size_t i = 0; i + 2 < options.size(); ++i) {
    if (options[i] == "--page") {
      *width = std::atoi(options[i + 1].c_str());
      *height = std::atoi(options[i + 2].c_str());
    }
  }
}

// --attach NAME:EVENT=FILE: the file's text becomes the named element's event script.
void AttachScript(FakeScriptHost& host, const std::string& target, const FileLoader& load) {
  std::string name, file;
  int32_t ev = 0;
  std::string bytes;
  if (SplitTarget(target, &name, &ev, &file) && load(file, &bytes)) {
    if (auto* e = host.FindNamed(name.c_str())) e->scripts[ev] = bytes;
  }
}

StatementCacheMode CacheMode(const std::string& mode) {
  return mode == "off"      ? StatementCacheMode::kOff
         : mode == "always" ? StatementCacheMode::kAlways
                            : StatementCacheMode::kLoops;
}

// The options in order (see driver.h); unknown words are passed over.
RunSettings ApplyOptions(const std::vector<std::string>& options, const FileLoader& load, FakeScriptHost& host,
                         FakeScriptOs& os) {
  RunSettings run;
  for (size_t i = 0; i < options.size(); ++i) {
    const std::string& o = options[i];
    auto next = [&]() { return i + 1 < options.size() ? options[++i] : std::string(); };
    if (o == "--page") {
      i += 2;
    } else if (o == "--screen") {
      os.screenWidth = std::atoi(next().c_str());
      os.screenHeight = std::atoi(next().c_str());
    } else if (o == "--style") {
      host.info.styleFlags = static_cast<uint32_t>(std::strtoul(next().c_str(), nullptr, 0));
    } else if (o == "--silent") {
      host.info.styleFlags |= kStyleSilentScriptErrors;
    } else if (o == "--element") {
      run.element = next();
    } else if (o == "--event") {
      run.event = std::atoi(next().c_str());
    } else if (o == "--answer") {
      os.errorAnswers.push_back(std::atoi(next().c_str()));
    } else if (o == "--attach") {
      AttachScript(host, next(), load);
    } else if (o == "--fire") {
      std::string name;
      int32_t ev = 0;
      if (SplitTarget(next(), &name, &ev, nullptr)) run.fires.emplace_back(name, ev);
    } else if (o == "--link") {
      std::string name = next(), bytes;
      if (load(name, &bytes)) host.linkedFiles[name] = bytes;
    } else if (o == "--key") {
      host.lastKey = std::atoi(next().c_str());
    } else if (o == "--budget") {
      run.budget = std::atoll(next().c_str());
    } else if (o == "--statement-cache") {
      run.cache = CacheMode(next());
    } else if (o == "--link-text") {
      run.linkText = true;
    }
  }
  return run;
}

// The script (as a link text, or as the element's event script), then each fired event, with their
// results.
void RunScripts(ScriptContext* context, FakeScriptHost& host, const RunSettings& run, const std::string& script,
                Transcript& transcript) {
  int32_t result;
  if (run.linkText) {
    result = RunStatements(context, script.data(), static_cast<uint32_t>(script.size()));
  } else {
    FakeScriptHost::Element* runner = host.FindNamed(run.element.c_str());
    if (runner != nullptr) runner->scripts[run.event] = script;
    result = runner ? RunEventScript(context, runner->sequence, run.event) : 0;
  }
  transcript.Line("result " + std::to_string(result));
  for (const auto& [name, ev] : run.fires) {
    ElementRef target = host.FindElementByName(name.c_str(), 0);
    transcript.Line("fire " + name + " " + std::to_string(ev));
    transcript.Line("result " + std::to_string(RunEventScript(context, target, ev)));
  }
}

}  // namespace

std::string RunQscript(const std::vector<std::string>& options, const std::string& script, const FileLoader& load) {
  EngineScope engine;
  Transcript transcript;
  int32_t pageWidth = 640, pageHeight = 480;
  PageSize(options, &pageWidth, &pageHeight);
  FakeScriptHost host(&transcript, pageWidth, pageHeight);
  FakeScriptOs os(&transcript);
  const RunSettings run = ApplyOptions(options, load, host, os);
  ScriptContext* context = CreateSymbolTable(&host, &os);
  host.context = context;
  context->statementBudget = run.budget;
  context->statementCache = run.cache;
  RunScripts(context, host, run, script, transcript);
  transcript.Line("variables:");
  transcript.text += DumpVariables(context);
  FreeSymbolTable(context);
  return transcript.text;
}

std::string EvalQscript(const std::string& expression) {
  EngineScope engine;
  Transcript transcript;
  FakeScriptHost host(&transcript);
  FakeScriptOs os(&transcript);
  ScriptContext* context = CreateSymbolTable(&host, &os);
  host.context = context;
  ScriptToken token;
  token.text = expression.c_str();
  token.elementSequence = host.FindElementByName("Bild1", 0);
  uint32_t r = EvaluateExpression(context, &token, kTokLineEnd, kValueAny);
  std::string out = transcript.text;
  if (r != 0) {
    const char* text = ScriptMessageText(r);
    out += "error " + std::to_string(r) + ": " + (text ? text : "") + "\n";
  } else {
    out += DescribeValue(context, token.value) + "\n";
    FreeValue(&token.value);
  }
  FreeSymbolTable(context);
  return out;
}

}  // namespace script
