// The packager's output writer: by the output's extension, a copy of the player program (.exe, .tmp)
// or of the screen saver (.scr) from the packager's own folder with the presentation as its
// "PRESENTATION" resource (packager/pe_image.h), or the plain presentation. Written through a
// temporary file (packager/win/repack_file_win.h); the read-only question and the missing-template
// message come from ferrow.dll's string table, every other failure shows the packager's message
// 20103 and leaves the output as it was.
#include "packager/win/output_file_win.h"

#include <windows.h>

#include <cctype>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "authorlib/win/ferrow.h"
#include "base/byte_order.h"
#include "packager/pe_image.h"
#include "packager/win/repack_file_win.h"

namespace packager {

namespace {

// ferrow.dll's strings: "Brimwald - Hinweis ..", "Brimwald - Bestätigung der Aktion ..", the missing
// template, the read-only question.
constexpr uint32_t kCaptionNote = 20000;
constexpr uint32_t kCaptionConfirm = 20001;
constexpr uint32_t kTextTemplateMissing = 20031;
constexpr uint32_t kTextReadOnly = 20261;
// The packager's own failure message, and its text where the running program does not carry it.
constexpr UINT kTextFailure = 20103;
constexpr char kFailureText[] = "An error encountered.";
// The serialised presentation: a chunk tag, then its size word counting the whole chunk.
constexpr uint32_t kChunkHeaderSize = 8;
// The templates beside the packager, under the deliverables' names.
constexpr char kPlayerTemplate[] = "sandrel.exe";
constexpr char kSaverTemplate[] = "tolvane.scr";
// Messages longer than this are cut.
constexpr int kMessageSize = 512;

void ShowFailure(const std::string& reason) {
  OutputDebugStringA(("corvatt: the output file was not written: " + reason + "\n").c_str());
  SayOnStandardError("the output file was not written: " + reason);
  char text[kMessageSize];
  if (LoadStringA(GetModuleHandleA(nullptr), kTextFailure, text, sizeof text) <= 0) {
    std::strcpy(text, kFailureText);
  }
  MessageBoxA(nullptr, text, nullptr, MB_OK | MB_ICONSTOP);
}

// The template the extension asks for, or null for the plain presentation.
const char* TemplateFor(const std::string& path) {
  if (path.size() < 4) return nullptr;
  std::string extension = path.substr(path.size() - 4);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".exe" || extension == ".tmp") return kPlayerTemplate;
  if (extension == ".scr") return kSaverTemplate;
  return nullptr;
}

// The running program's folder with its trailing backslash; empty when its name cannot be read.
std::string ProgramFolder() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) return {};
  std::string folder(path, length);
  const size_t slash = folder.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

int WritePlayerCopy(const std::string& outputPath, uint64_t size, const PieceProducer& show, const char* templateName) {
  MappedFile program;
  const std::string folder = ProgramFolder();
  if (folder.empty() || program.Open((folder + templateName).c_str()) != ERROR_SUCCESS) {
    int32_t button = 0;
    authorlib::DisplayMessage(nullptr, MB_OK | MB_ICONSTOP, kCaptionNote, kTextTemplateMissing, &button);
    return 0;
  }
  // The re-packer takes the presentation whole (its bytes go into the program's checksum).
  std::vector<uint8_t> presentation;
  presentation.reserve(static_cast<size_t>(size));
  if (!show([&](std::span<const uint8_t> piece) {
        presentation.insert(presentation.end(), piece.begin(), piece.end());
        return true;
      })) {
    ShowFailure("a picture could not be read again");
    return 0;
  }
  RepackedImage image;
  std::string reason;
  if (!RepackPlayerImage(program.Bytes(), presentation, &image, &reason)) {
    ShowFailure(std::string(templateName) + ": " + reason);
    return 0;
  }
  const std::span<const uint8_t> pieces[] = {image.head, image.presentation, image.tail};
  if (!WriteFileReplacing(outputPath.c_str(), pieces, &reason)) {
    ShowFailure(reason);
    return 0;
  }
  return 1;
}

int WriteContainerFile(const std::string& outputPath, const PieceProducer& pieces) {
  std::string reason;
  if (!WriteFileReplacing(outputPath.c_str(), pieces, &reason)) {
    ShowFailure(reason);
    return 0;
  }
  return 1;
}

}  // namespace

void SayOnStandardError(const std::string& text) {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  const std::string line = "corvatt: " + text + "\n";
  DWORD written = 0;
  WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

int WriteOutputFile(const char* outputPath, const uint8_t* presentation, bool* done) {
  if (done != nullptr) *done = false;
  if (outputPath == nullptr || presentation == nullptr) return 0;
  const uint32_t size = base::LoadLe32(presentation + 4);
  const std::span<const uint8_t> whole(presentation, size < kChunkHeaderSize ? 0 : size);
  return WriteOutputFile(
      outputPath, whole.size(), [whole](const PieceSink& sink) { return sink(whole); }, done);
}

int WriteOutputFile(const char* outputPath, uint64_t size, const PieceProducer& presentation, bool* done) {
  if (done != nullptr) *done = false;
  if (outputPath == nullptr || !presentation) return 0;
  const std::string path(outputPath);
  if (path.empty() || path.size() >= MAX_PATH) {
    ShowFailure("the output path is empty or too long");
    return 0;
  }
  const DWORD attributes = GetFileAttributesA(outputPath);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ShowFailure("the output path names a folder");
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  if (size < kChunkHeaderSize) {
    ShowFailure("the presentation is damaged");
    return 0;
  }
  const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly) {
    int32_t button = 0;
    authorlib::DisplayMessage(nullptr, MB_YESNO | MB_ICONQUESTION, kCaptionConfirm, kTextReadOnly, &button);
    if (button == IDNO) return 1;
    SetFileAttributesA(outputPath, attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  const char* templateName = TemplateFor(path);
  const int written = templateName != nullptr ? WritePlayerCopy(path, size, presentation, templateName)
                                              : WriteContainerFile(path, presentation);
  // A file that was not replaced keeps its read-only attribute.
  if (written == 0 && readOnly) SetFileAttributesA(outputPath, attributes);
  if (done != nullptr) *done = written == 1;
  return written;
}

}  // namespace packager
