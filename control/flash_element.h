// The Flash element (tag FLSH) of the control build: a Flash movie on a page, played by the outside
// Flash ActiveX control hosted as an embedded OLE object. The element gives the control its movie
// through a read-only stream in the control's persisted form, activates it in place in the page
// window, draws it into the page's back buffer when the page is painted and maps its script methods
// to the control's automation interface.
//
// Chunk properties: 11 playback flags (kFlash... below; kFlashDefaultFlags when absent), 12 the
// storage kind of property 13 (kFlashStorageEmbedded: 13 holds the movie stream itself;
// kFlashStorageLinked: 13 names a linked file), 13 the movie stream or the linked file's name.
// Scripts: methods "start", "stop", "reset", "reload" and "seek N"; properties "source" (13) and
// "frames" (read only).
//
// The movie stream is the control's persisted form: the magic kFlashStreamMagic, the movie's byte
// length, then the movie's bytes (32-bit little-endian words). An embedded movie is stored in that
// form; for a linked file the element builds it: the file whole, with 12 bytes put in front (the
// stream's length, the magic, the file's length), so that the movie block is a length-prefixed blob
// like a data property, and the stream served is the blob's bytes.
//
// Everything that talks to the control goes through FlashPlatform (control/win/flash_site_win.h
// implements it over COM; tests fake it). Without a platform, without the control's module, or when
// any step of the construction fails, the element is built without control: it paints nothing and
// its methods do nothing and give 0; no message is shown.
//
// Memory: the type state (FlashState, an OwnMemBlock of the instance) holds the platform's site,
// released by the destruction, and the movie block of a linked file, freed with it.
#pragma once
#include <cstdint>

#include "base/status.h"
#include "engine/element.h"

namespace control {

// Playback flags (property 11).
inline constexpr uint32_t kFlashPlaying = 0x1;
inline constexpr uint32_t kFlashLoop = 0x2;
inline constexpr uint32_t kFlashMenu = 0x4;
inline constexpr uint32_t kFlashDefaultFlags = kFlashPlaying | kFlashLoop;
// Storage kinds of property 13 (property 12): the media type code of "swf", or a linked file.
inline constexpr uint32_t kFlashStorageEmbedded = 0x600;
inline constexpr uint32_t kFlashStorageLinked = 0x1000;
// The persisted form's magic word and the bytes put in front of a linked file (length, magic, length).
inline constexpr uint32_t kFlashStreamMagic = 0x55665566;
inline constexpr uint32_t kFlashStreamHeader = 8;
inline constexpr uint32_t kFlashBlockPrefix = 12;
// The largest linked movie taken: its block (prefix included) must stay a memory block.
inline constexpr uint32_t kFlashMaxLinkedMovie = 0x7FFFF000u - 16 - kFlashBlockPrefix;
// Results of a stream read, as IStream::Read gives them (S_OK, S_FALSE, STG_E_INVALIDPOINTER).
inline constexpr base::StatusCode kFlashReadDone = 0;
inline constexpr base::StatusCode kFlashReadEnd = 1;
inline constexpr base::StatusCode kFlashReadBadPointer = 0x80030009u;
// The control's boolean values (VARIANT_BOOL).
inline constexpr int16_t kFlashTrue = -1;
inline constexpr int16_t kFlashFalse = 0;

// The operations of the control's automation interface that scripts reach.
enum class FlashCall : uint32_t {
  kPlay,
  kStop,
  kRewind,
  kGotoFrame,    // argument: the frame
  kTotalFrames,  // out: the movie's frames
};

// The control's flags as put_Playing, put_Loop and put_Menu take them.
struct FlashSwitches {
  int16_t playing;
  int16_t loop;
  int16_t menu;
};

// The movie a site reads: a length-prefixed blob (32-bit length, then the bytes), and the read offset.
struct FlashStream {
  const uint8_t* blob;
  uint32_t offset;
};

// The host of the control. Every slot may be left null (then it does nothing and reports failure);
// sites are the platform's own handles.
struct FlashPlatform {
  // The control's module (null: none), loaded from its full path; freed at the end.
  void* (*loadModule)();
  void (*freeModule)(void* module);
  // A new site for an element in `window` with the control made from the module's class object;
  // null on failure.
  void* (*createSite)(void* module, void* window);
  // The site made the control's client site, advise sink and view sink, and the control placed at
  // `rect`; 0 or an error.
  base::StatusCode (*connectFlashControl)(void* site, const engine::PixelRect& rect);
  // The control loads its movie from the site's stream over `stream` (read only during the call).
  base::StatusCode (*loadMovie)(void* site, FlashStream* stream);
  // put_Playing, put_Loop, put_Menu; false when the control has no automation interface.
  bool (*applySwitches)(void* site, const FlashSwitches& switches);
  // The control placed at `rect` (position and clip).
  void (*setFlashObjectRects)(void* site, const engine::PixelRect& rect);
  // The control drawn into `dc` over `bounds`, limited to `area`; 0 or an error.
  base::StatusCode (*draw)(void* site, void* dc, const engine::PixelRect& bounds, const engine::PixelRect& area);
  // In-place activation in `window` at `rect` (twice, as the control wants it) and the keyboard
  // focus to the window.
  void (*activate)(void* site, void* window, const engine::PixelRect& rect);
  // One automation call; 0 or an error (the interface missing included).
  base::StatusCode (*call)(void* site, FlashCall operation, int32_t argument, int32_t* out);
  // The control closed and disconnected from the site, then released with the site.
  void (*releaseSite)(void* site);
};
const FlashPlatform& GetFlashPlatform();
void SetFlashPlatform(const FlashPlatform* platform);  // null: none (every element without control)

// The element's type state.
struct FlashState {
  void* site;        // the platform's site, null: an element without control
  void* movieBlock;  // OwnMemBlock: the movie blob of a linked file
  void* window;      // the page window
};

const engine::ElementType& FlashElementType();
const engine::WindowInterface& FlashWindowInterface();

// --- The pieces of the element's logic (exposed for tests) ---

// The control's flags of a chunk (property 11, kFlashDefaultFlags when absent).
FlashSwitches FlashSwitchesOf(uint32_t flags);
// A linked file's movie block: length + 8, the magic, the file's length, then the file's bytes; takes
// `file` (an OwnMemBlock of `size` bytes) and returns the new block, or null (the file freed) when it
// is too large or memory runs out.
void* BuildFlashMovieBlock(void* file, uint32_t size);
// The blob the stream serves for a chunk: property 13 when embedded, the movie block when linked,
// else null.
const uint8_t* FlashMovieBlob(const qdk::QdkObject* chunk, const void* movieBlock);
// IStream::Read over a stream: kFlashReadBadPointer for a null stream or buffer; kFlashReadEnd with
// nothing read (and *count untouched) when there is no blob or nothing is left; otherwise up to
// `size` bytes copied, the offset advanced, *count (when given) set, kFlashReadDone.
base::StatusCode ReadFlashStream(FlashStream* stream, void* buffer, uint32_t size, uint32_t* count);
// The frame "seek" goes to: 0 without an argument, else the argument kept within 0..totalFrames.
int32_t FlashSeekTarget(const int32_t* frame, int32_t totalFrames);

}  // namespace control
