// Scripts of the mail tests: the control's command table over the recording presentation and system
// fakes, a script run as the element Bild1's onConstruct, and the error numbers it reported.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "control/control_commands.h"
#include "script/functions.h"
#include "script/interpreter.h"
#include "script/testing/fake_presentation.h"

namespace control {

class MailScriptRunner {
 public:
  MailScriptRunner() {
    script::InitScriptEngine(ControlCommandTable(), script::BuiltinFunctionTable());
    context_ = script::CreateSymbolTable(&host, &os);
    host.context = context_;
  }
  ~MailScriptRunner() {
    script::FreeSymbolTable(context_);
    script::TermScriptEngine();
  }
  MailScriptRunner(const MailScriptRunner&) = delete;
  MailScriptRunner& operator=(const MailScriptRunner&) = delete;

  std::vector<uint32_t> Run(const std::string& text) {
    os.errors.clear();
    script::FakeScriptHost::Element* e = host.FindNamed("Bild1");
    e->scripts[0] = text + "\r\n";
    script::RunEventScript(context_, e->sequence, 0);
    std::vector<uint32_t> numbers;
    for (const auto& error : os.errors) numbers.push_back(error.number);
    return numbers;
  }

  script::Transcript transcript;
  script::FakePresentationHost host{&transcript};
  script::FakeSystemOs os{&transcript};

 private:
  script::ScriptContext* context_ = nullptr;
};

}  // namespace control
