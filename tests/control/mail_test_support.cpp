/*
 * Runs the mail server helper as a child process and reads stored mails through a second Python
 * helper that prints one "key value" line per fact. Start passes the server the storage folder and
 * learns its port from the first line it prints. Messages then travel through the folder as 1.eml,
 * 2.eml and so on, each with an .env file beside it, which WaitForMessage and MessageCount look
 * for. The destructor ends the child by closing its standard input.
 */
#include "tests/control/mail_test_support.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/files.h"
#include "tests/support/source_dir.h"

extern char** environ;

namespace tests {

namespace {

constexpr char kPython[] = "/usr/bin/python3";

// Two hex digits make one byte, so "4142" gives "AB". A leftover odd digit is dropped, and a pair
// that does not start with a hex digit makes std::stoi throw.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

std::filesystem::path Helper(const char* name) { return SourceDir() / "tests" / "control" / name; }

}  // namespace

std::filesystem::path MakeTempFolder(const char* prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp writes the chosen name over the X's in place, so it needs a mutable buffer. Failure
  // gives an empty path.
  char* made = mkdtemp(pattern.data());
  return made != nullptr ? std::filesystem::path(made) : std::filesystem::path();
}

// On success the status is the raw wait status from pclose, not the exit code: on Linux an exit
// code of 1 arrives as 256. Compare it only with 0.
std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return out;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  *status = pclose(pipe);
  return out;
}

ParsedMail ParseMailWithPython(const std::filesystem::path& file) {
  ParsedMail mail;
  int status = 0;
  std::string out =
      RunCommand(std::string(kPython) + " '" + Helper("mail_parse.py").string() + "' '" + file.string() + "'", &status);
  if (status != 0) return mail;
  mail.ok = true;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // Only the first blank separates, so "subject Re: a b" keeps "Re: a b" as its value.
    size_t blank = line.find(' ');
    std::string key = line.substr(0, blank);
    std::string value = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    if (key == "defects") {
      mail.defects = std::stoi(value);
    } else if (key == "defect") {
      mail.defectNames.push_back(value);
    } else if (key == "from") {
      mail.from = value;
    } else if (key == "to") {
      mail.to = value;
    } else if (key == "subject") {
      mail.subject = value;
    } else if (key == "multipart") {
      mail.multipart = value == "1";
    } else if (key == "part") {
      ParsedMailPart part;
      size_t cut = value.find(' ');
      part.type = value.substr(0, cut);
      part.charset = cut == std::string::npos ? "-" : value.substr(cut + 1);
      mail.parts.push_back(part);
    } else if (key == "filename" && !mail.parts.empty()) {
      // A filename or payload belongs to the latest part line, so the helper must print the part
      // first.
      mail.parts.back().filename = value;
    } else if (key == "payload" && !mail.parts.empty()) {
      mail.parts.back().payload = FromHex(value);
    }
  }
  return mail;
}

MailTestServer::~MailTestServer() {
  // Close before waiting: the server runs until its input ends, so the other order would wait
  // forever.
  if (input_ >= 0) close(input_);
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
}

bool MailTestServer::Start(std::string* reason) {
  int toServer[2], fromServer[2];
  if (pipe(toServer) != 0) return false;
  if (pipe(fromServer) != 0) {
    close(toServer[0]);
    close(toServer[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toServer[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromServer[1], 1);
  // The child must not keep the write end of its own input, or it would never see the end of it.
  posix_spawn_file_actions_addclose(&actions, toServer[1]);
  posix_spawn_file_actions_addclose(&actions, fromServer[0]);
  std::string script = Helper("mail_smtp_server.py").string();
  std::string folder = folder_.string();
  char* argv[] = {const_cast<char*>(kPython), script.data(), folder.data(), nullptr};
  int spawned = posix_spawn(&pid_, kPython, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(toServer[0]);
  // With this write end still open here, the fgets below would not return if the child died
  // without printing a port.
  close(fromServer[1]);
  input_ = toServer[1];
  if (spawned != 0) {
    pid_ = -1;
    close(fromServer[0]);
    *reason = "cannot start " + std::string(kPython);
    return false;
  }
  FILE* out = fdopen(fromServer[0], "r");
  char line[32] = {};
  bool got = out != nullptr && std::fgets(line, sizeof line, out) != nullptr;
  if (out != nullptr) std::fclose(out);
  port_ = got ? static_cast<uint16_t>(std::atoi(line)) : 0;
  if (port_ == 0) *reason = "the mail server did not start (is python3-aiosmtpd installed?)";
  return port_ != 0;
}

bool MailTestServer::WaitForMessage(int n, uint32_t timeoutMs, std::string* message, std::string* envelope) const {
  std::filesystem::path base = folder_ / std::to_string(n);
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Only the .eml file is polled, so the .env file must be complete by the time it appears.
  while (!std::filesystem::exists(base.string() + ".eml")) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ReadFileInto(base.string() + ".eml", message) && ReadFileInto(base.string() + ".env", envelope);
}

int MailTestServer::MessageCount() const {
  // Counts up from 1 and stops at the first missing number.
  int n = 0;
  while (std::filesystem::exists(folder_ / (std::to_string(n + 1) + ".eml"))) ++n;
  return n;
}

}  // namespace tests
