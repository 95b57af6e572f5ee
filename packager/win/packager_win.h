// corvatt.exe on Windows: the program entry, the options dialog 4000 and the roads it takes (a
// self-playing program, a screen saver, a desktop page), with the services they call: the packager's
// folder, the desktop page file, the mail client.
//
// Libraries loaded by name (desk.cpl, MAPI32.DLL) come from the system folder only.
//
// Memory: RunPackager owns the PackagerContext and the album text; everything else is freed where it
// is made.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "base/status.h"
#include "packager/album.h"
#include "packager/slideshow.h"

namespace packager {

// Ids of dialog 4000.
inline constexpr int kDialogPackager = 4000;
inline constexpr int kIdTargetPath = 4030;
inline constexpr int kIdBrowse = 4040;
inline constexpr int kIdTest = 4050;
inline constexpr int kIdInstall = 4060;
inline constexpr int kIdNoEffect = 4075;
inline constexpr int kIdCrossfade = 4080;
inline constexpr int kIdRandom = 4085;
inline constexpr int kIdProgress = 4090;
inline constexpr int kDesktopPageResource = 1000;  // RCDATA: the desktop page's text

// The slideshow's files, templates and progress on Windows: templates from the RCDATA resources of
// `resources`, side files through the profile calls, progress in the dialog's bar (none without a
// dialog), output through WriteOutputFile.
class WindowsSlideshowHost : public SlideshowHost {
 public:
  WindowsSlideshowHost(HWND dialog, HMODULE resources);
  bool FindTemplate(uint32_t id, const void** bytes, uint32_t* size) override;
  base::StatusCode FileSize(const char* path, uint32_t* size) override;
  base::StatusCode ReadFile(const char* path, const FileBuffer& place) override;
  void ReadSideFile(const char* path, SideFile* side) override;
  void StepProgress() override;
  int WriteOutput(const char* path, uint64_t size, const PieceProducer& presentation) override;
  void RemoveFile(const char* path) override;
  void BuildFailed(const std::string& reason) override;
  // Why the build failed (which file, why); empty when it did not say.
  std::string FailureReason() const;
  // Nothing was written: the writer has shown its own message, or the user declined to replace a
  // read-only file.
  bool WriterFailed() const { return writerFailed_; }

 private:
  static constexpr int64_t kMaxSideSize = 65535;  // the largest picture side a JPEG can have
  static int64_t Number(const char* path, const char* section, const char* key);
  HWND dialog_;
  HMODULE resources_;
  bool writerFailed_ = false;
  std::string reason_;
  std::string declined_;  // the read-only output the user chose to keep
};

// The program entry: never returns (the process ends with code 0 when the slideshow was made, 1 after
// the usage box, a failure or a dialog closed without making one; the reason goes to the standard
// error as well).
[[noreturn]] void RunPackager();

INT_PTR CALLBACK PackagerDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// 1 with the packager file's folder and a trailing backslash (kMaxPath characters), 0 when the
// module name cannot be read.
int GetModuleFolder(char* path);

// 0, or E_FAIL when the page's resource cannot be found or the file cannot be written.
base::StatusCode WriteDesktopPage(const PackagerContext* context, const char* pagePath, const char* containerPath);

// 0, E_FAIL, or 1114 when the mail library or its function cannot be found.
base::StatusCode MailAttachment(HWND owner, const char* path);

}  // namespace packager
