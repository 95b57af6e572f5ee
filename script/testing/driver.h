// Runs a script against the fake host and OS and returns the transcript: every host and OS call,
// every error with its line and text, the run's result and the variables at the end. Shared by the
// qscript tool and the corpus test, so both give byte-identical transcripts.
//
// Options (whitespace-separated words):
//   --page W H        page size (default 640 480)        --screen W H   screen size (1024 768)
//   --style N         presentation style flags             --silent       style flag 0x10
//   --element NAME    element that runs the script (Bild1) --event N      its event (0)
//   --answer 0|1      next answer of the error dialog (repeatable; default: go on)
//   --attach NAME:EVENT=FILE   another event script        --fire NAME:EVENT   run it afterwards
//   --link FILE       a linked file that include may load  --key N        the last key
//   --budget N        statement budget                     --link-text    run as a link text
//   --statement-cache off|loops|always   when runs keep parsed statements (default: loops)
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace script {

using FileLoader = std::function<bool(const std::string& name, std::string* bytes)>;

std::string RunQscript(const std::vector<std::string>& options, const std::string& script, const FileLoader& load);
// Evaluates one expression (no conversion) and returns its text form or "error N: text".
std::string EvalQscript(const std::string& expression);

}  // namespace script
