// The slideshow builder: turns the album into one presentation and hands it to the output writer.
// It starts from a template presentation of the packager's resources (900 for a program, 910 for the
// screen saver and the desktop page, 920 for the template road that the packager does not carry),
// adds one page per picture ("Seite 0000" ...) with a whole-page picture element that fits itself to
// the screen and an optional caption along the bottom edge, and writes the start script that holds
// the display times and the chosen effect. The template's timer and key scripts run the show.
//
// Side file of a picture: an ini file in the album folder named as the picture with its last
// character replaced by x, with [Size] Width and Height (the picture's size; missing, zero or
// negative: the presentation size) and [Description] Comment (the caption).
//
// Files: nothing is deleted until the output was written; then exactly the album's pictures and
// their side files that lie in the album folder itself (plain names) are deleted. Captions are
// RTF-escaped. Everything outside the process goes through SlideshowHost.
//
// Pictures: the build takes each picture's size and leaves room for it in its element without filling
// it; the output is written piece by piece, each picture read from its file into one reused buffer
// when its turn comes, so it is read once and the album is never held in memory. A picture whose size
// changed meanwhile fails the write.
//
// Memory: the document and every block are freed before BuildSlideshow returns.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "base/status.h"
#include "packager/album.h"
#include "packager/output_pieces.h"

namespace packager {

inline constexpr uint32_t kTemplateProgram = 900;
inline constexpr uint32_t kTemplateScreen = 910;
inline constexpr uint32_t kTemplateKit = 920;
inline constexpr uint32_t kMaxComment = kMaxPath - 1;  // characters of a caption kept

struct SideFile {
  int64_t width = 0;  // 0 when missing
  int64_t height = 0;
  std::string comment;
};

// Hands out the buffer a file of `size` bytes is read into (null when there is none).
using FileBuffer = std::function<uint8_t*(uint32_t size)>;

class SlideshowHost {
 public:
  virtual ~SlideshowHost() = default;
  // The template chunk; false when the packager does not carry it.
  virtual bool FindTemplate(uint32_t id, const void** bytes, uint32_t* size) = 0;
  // The whole file, read once into the buffer that `place` hands out for its size: 0, or an error
  // (also when `place` gives no buffer).
  virtual base::StatusCode ReadFile(const char* path, const FileBuffer& place) = 0;
  virtual void ReadSideFile(const char* path, SideFile* side) = 0;
  virtual void StepProgress() = 0;
  // The size of the file: 0, or an error.
  virtual base::StatusCode FileSize(const char* path, uint32_t* size) = 0;
  // The presentation of `size` bytes, handed out piece by piece (packager/output_pieces.h): 1 when
  // written, 0 otherwise.
  virtual int WriteOutput(const char* path, uint64_t size, const PieceProducer& presentation) = 0;
  virtual void RemoveFile(const char* path) = 0;
  // Why the build failed (which file, why), said once before BuildSlideshow returns the failure.
  virtual void BuildFailed(const std::string& reason) {}
};

// 0 when the output was written; E_FAIL for a missing template, an unreadable picture, a picture of
// an unknown type or a failed write; the status of a chunk that cannot be made.
base::StatusCode BuildSlideshow(SlideshowHost& host, PackagerContext* context, const char* outputPath,
                                uint32_t templateId);

// FileSize and ReadFile over the system's files (base/os.h). FileSizeOf: 0, the system's error, or
// ERROR_NOT_ENOUGH_MEMORY (8) for a file larger than a block. ReadWholeFile: the same, also when
// there is no buffer, and ERROR_READ_FAULT (30) for a short read.
base::StatusCode FileSizeOf(const char* path, uint32_t* size);
base::StatusCode ReadWholeFile(const char* path, const FileBuffer& place);

// The generated texts (lines end with CR LF unless noted).
std::string StartScriptHead(uint32_t lineCount, uint32_t effect);
std::string StartScriptPictureLine(uint32_t index, int64_t time);
std::string StartScriptClosing();  // no CR LF after its last line
// The picture fits itself to the screen's aspect ratio, centred in the page.
std::string PictureScript(int64_t width, int64_t height, uint32_t pageWidth, uint32_t pageHeight);
std::string CaptionRtf(const std::string& comment);
std::string PageName(uint32_t index);  // "Seite 0000", more digits from 10,000 on
// RTF text: \ { } escaped, bytes from 0x80 and control characters as \'hh.
std::string RtfEscape(const std::string& text);
// The side file's name: the picture's with its last character replaced by `last`.
std::string ReplaceLastCharacter(const std::string& name, char last);

}  // namespace packager
