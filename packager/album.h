// The packager's run state and the album file it reads: text whose lines end with CR LF, each a
// picture file name (in double quotes, or every character up to the next comma) and a display time
// in milliseconds (1 to 15 decimal digits), names relative to the album's folder.
//
// Reading stops at the first line it cannot read (a missing or too long time, a stray character, a
// name of 260 characters or more, the end of the text inside the line); the entries read so far make
// the slideshow. Times are read in 64 bits and clamped to the largest 32-bit script integer.
//
// Memory: the context holds the album text (an OwnMemBlock, owned by the context's creator).
#pragma once
#include <cstdint>

#include "base/status.h"

namespace packager {

inline constexpr uint32_t kMaxPath = 260;  // the system's path buffers: 259 characters and the zero

// Modes: the low byte chooses the road; the mail flag is added.
inline constexpr uint32_t kModeProgram = 1;      // /e: a self-playing program
inline constexpr uint32_t kModeScreenSaver = 2;  // /s: a screen saver in the system folder
inline constexpr uint32_t kModeDesktop = 3;      // /d: a desktop page in the system folder
inline constexpr uint32_t kModeDesktopKit = 4;   // /k: a desktop page from a template not carried
inline constexpr uint32_t kModeMail = 0x100;     // /m: hand the program to the mail client

// Effects chosen in the dialog.
inline constexpr uint32_t kEffectNone = 1;
inline constexpr uint32_t kEffectCrossfade = 2;
inline constexpr uint32_t kEffectRandom = 3;

inline constexpr uint32_t kPresentationWidth = 1280;  // the slideshow's page size
inline constexpr uint32_t kPresentationHeight = 1024;

struct PackagerContext {
  void* albumText = nullptr;  // the whole album file (OwnMemBlock)
  uint32_t readPosition = 0;  // byte offset of the next album line
  uint32_t albumSize = 0;     // bytes in the album text
  uint32_t mode = 0;
  uint32_t effect = kEffectCrossfade;
  uint32_t width = kPresentationWidth;
  uint32_t height = kPresentationHeight;
  uint32_t lineCount = 0;
  char albumFolder[kMaxPath] = {};  // the album path up to its last backslash, without it
  char outputName[kMaxPath] = {};   // the name of the mode switch; for /e the program's full path
};

// Display times above this are clamped: the script's integers are 32-bit.
inline constexpr int64_t kMaxDisplayTime = 0x7FFFFFFF;
inline constexpr uint32_t kMaxTimeDigits = 15;  // a time of 16 digits ends the album

// The number of CR LF pairs in the text plus 1; a CR LF that ends the text does not count.
base::StatusCode CountAlbumLines(const char* text, uint32_t size, uint32_t* count);

// One album line: the picture's file name, relative to the album folder, and its display time in
// milliseconds.
struct AlbumEntry {
  char name[kMaxPath] = {};
  int64_t time = 0;
};

// One entry: 0 with its name and time, the read position moved behind its line; E_FAIL at the end of
// the album or at a line it cannot read; E_INVALIDARG without a context or entry.
base::StatusCode ReadAlbumLine(PackagerContext* context, AlbumEntry* entry);

// The album folder: the path up to its last backslash (without it). False when the path has no
// backslash after its first character or the folder does not fit.
bool SplitAlbumFolder(const char* albumPath, char* folder);

}  // namespace packager
