// The movie element (tag MOVI) of the control build: a video file, or video bytes stored in the
// element, shown in the element's rectangle by one of two backends that the element's flags choose
// once, at construction:
//   - the system's video window (the class "MCIWndClass" of Video for Windows, registered by
//     MoviClassInit): a child window of the page that opens the linked file and draws itself; its mode
//     notifications (MCIWNDM_NOTIFYMODE to the page window) tell the element when the movie ends;
//   - the control's media engine (kMovieMediaEngine): the movie player (media/movie_player.h)
//     decodes and presents the pictures on its own thread straight into the element's place on the
//     screen; painting the page converts the current picture into a frame bitmap in the view's pixel
//     format and scales it into the element's rectangle.
//
// Chunk properties: 11 the movie (a linked file's name, or the movie's bytes when property 23 is
// present and not kMovieLinkedFile; the video window plays linked files only), 22 element flags
// (kMovie... below), 23 the storage kind of property 11. Scripts: methods "start", "stop", "reset",
// "reload", "seek" (video window only, a frame number) and the property "source".
//
// Behaviour: the end of a movie posts PM_PLAY_END (wParam 14, lParam the element's sequence number)
// to the page window, which fires the element's onPlayEnd event; a video-window movie with
// kMovieLoop starts again. "start" before the element is first shown starts it at its first
// presentation; in an editing host and in sources 6 and 7 "start" and "stop" do nothing.
//
// An element whose movie cannot be read or played (no video window class, a missing file, bytes that
// are no movie) is constructed without a movie: it paints nothing and its methods do nothing. The
// media engine must be running (media::StartMediaEngine); the video window needs an installed
// MovieWindowSystem (control/win/movie_window_win.h on Windows).
//
// Memory: the type state (MovieState or MciMovieState, an OwnMemBlock of the instance) owns the
// player, the open movie file, a private copy of embedded movie bytes (the chunk may move while the
// playback thread reads) and the frame bitmap, or the video window. The player's threads have ended
// before any of them is freed.
#pragma once
#include <cstdint>

#include "base/byte_source.h"
#include "engine/element.h"
#include "media/movie_player.h"
#include "render/decoded_image.h"

namespace control {

// Element flags (property 22).
inline constexpr uint32_t kMovieAutoStart = 0x1;
inline constexpr uint32_t kMovieLoop = 0x2;
inline constexpr uint32_t kMovieMediaEngine = 0x4;
// Storage kind of property 11 (property 23) that names a linked file; absent means the same.
inline constexpr uint32_t kMovieLinkedFile = 0x1000;
// Storage flags of the state.
inline constexpr uint32_t kMovieEmbedded = 0x4;
// The event number PM_PLAY_END carries in wParam (onPlayEnd).
inline constexpr uintptr_t kMoviePlayEndEvent = 14;
// The frame bitmap's slack beyond pitch x height (as the engine's bitmaps have it).
inline constexpr uint32_t kMovieFrameSlack = 68;
// The player's first rectangle, until the first presentation places it.
inline constexpr int32_t kMovieInitialSize = 32;
// CreateMoviePlayer flags: no DirectDraw YUY2 surface for element movies.
inline constexpr uint32_t kMoviePlayerFlags = 0x2;

struct MovieState {
  uint32_t storageFlags;  // kMovieEmbedded
  uint32_t flags;         // element flags; kMovieAutoStart doubles as "start pending"
  uint32_t videoWidth;
  uint32_t videoHeight;
  uint32_t pitch;              // frame bitmap row pitch
  base::ByteSource* file;      // the linked movie file (null when embedded)
  uint64_t startOffset;        // of the movie data in the file (always 0)
  media::MoviePlayer* player;  // null: an element without movie
  render::DecodedImage frame;  // describes the frame bitmap (top-down rows)
  void* frameBits;             // OwnMemBlock of pitch * height + kMovieFrameSlack bytes
  uint8_t* embedded;           // OwnMemBlock: private copy of the embedded movie bytes
  uint32_t embeddedSize;
  void* window;       // the page window PM_PLAY_END goes to
  uint32_t sequence;  // the element's sequence number
};

// --- The system's video window ---
// Modes of the video window (its MCI device's modes).
inline constexpr uint32_t kMciModeNotReady = 524;
inline constexpr uint32_t kMciModeStop = 525;
inline constexpr uint32_t kMciModePlay = 526;
inline constexpr uint32_t kMciModePause = 529;
// Messages understood by the video window, and the one it sends its parent when its mode changes
// (wParam the video window, lParam the new mode).
inline constexpr uint32_t kMciClose = 0x0804;
inline constexpr uint32_t kMciPlay = 0x0806;
inline constexpr uint32_t kMciSeek = 0x0807;
inline constexpr uint32_t kMciStop = 0x0808;
inline constexpr uint32_t kMciPause = 0x0809;
inline constexpr uint32_t kMciResume = 0x0855;
inline constexpr uintptr_t kMciTo = 0x8;  // MCI_SEEK's wParam: lParam is the target
inline constexpr uint32_t kMciWndmSetTimeFormatA = 0x400 + 119;
inline constexpr uint32_t kMciWndmSetTimers = 0x400 + 129;
inline constexpr uint32_t kMciWndmOpenA = 0x400 + 153;
inline constexpr uint32_t kMciWndmNotifyMode = 0x400 + 200;
inline constexpr uint32_t kWmSetRedraw = 0x000B;
inline constexpr uint32_t kWmCloseWindow = 0x0010;
// The video window: a disabled child without menu, play bar, open command or error boxes, that
// reports its mode changes.
inline constexpr uint32_t kMovieWindowStyle = 0x4800C10A;
// Its update timers while active and inactive (ms).
inline constexpr uintptr_t kMovieWindowTimerMs = 40;
// SetWindowPos flags.
inline constexpr uint32_t kSwpNoSize = 0x1;
inline constexpr uint32_t kSwpNoMove = 0x2;
inline constexpr uint32_t kSwpNoZOrder = 0x4;
inline constexpr uint32_t kSwpNoRedraw = 0x8;
inline constexpr uint32_t kSwpNoActivate = 0x10;
inline constexpr uint32_t kSwpShowWindow = 0x40;
inline constexpr uint32_t kSwpHideWindow = 0x80;

// The type state of a video-window element. Also kept in the window's user data, where the
// window's subclass procedure finds it.
struct MciMovieState {
  void* mciWindow;    // null: an element without movie
  void* pageWindow;   // the view's window: the video window's parent, PM_PLAY_END's target
  uintptr_t context;  // kept, not read
  uint32_t mode;      // the last mode the window reported (kMciModeStop at first)
  uint32_t flags;     // element flags; kMovieAutoStart doubles as "start pending"
  uint32_t open;      // 1 when the window opened the file
  int32_t width;      // the window's size after opening (kept)
  int32_t height;
};

// What the video-window backend needs of the platform. The Windows table is
// control/win/movie_window_win.cpp; tests install recording stand-ins.
class MovieWindowSystem {
 public:
  virtual ~MovieWindowSystem() = default;
  // Loads the video window library and registers its class: non-zero when registered, 0 when the
  // library or its registration is missing.
  virtual int32_t RegisterVideoClass() = 0;
  // A window of the class, child of `parent`, with the style, at (0, 0) with size 0; null on failure.
  virtual void* CreateVideoWindow(void* parent, uint32_t style) = 0;
  virtual intptr_t Send(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
  // SetWindowPos without an insert-after window.
  virtual void Place(void* window, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags) = 0;
  virtual void Enable(void* window, bool enable) = 0;
  virtual void Size(void* window, int32_t* width, int32_t* height) = 0;
  // Keeps the state in the window's user data and routes the window's messages through the
  // element's subclass procedure; Unsubclass gives the window back its class procedure.
  virtual void Subclass(void* window, MciMovieState* state) = 0;
  virtual void Unsubclass(void* window) = 0;
  virtual void BringToForeground(void* window) = 0;
};

// Installs the platform's video windows (null: none; video-window movies are then built without movie).
void SetMovieWindowSystem(MovieWindowSystem* system);
MovieWindowSystem* GetMovieWindowSystem();

// The element type: its class initialisation registers the video window class; its operation
// tables are the video window's, which construction replaces by MovieMediaEngineMethods() and
// MovieMediaEngineWindowInterface() for media-engine movies.
const engine::ElementType& MovieElementType();
const engine::WindowInterface& MovieWindowInterface();
const engine::ElementMethods& MovieMediaEngineMethods();
const engine::WindowInterface& MovieMediaEngineWindowInterface();

// The mode kept in a video window element's state; 0 without one.
uint32_t GetMciMode(const MciMovieState* state);

// The player's byte source and end callback (exposed for tests): the read callback of
// media/stream_source.h over the state, and the end callback that posts PM_PLAY_END.
int32_t ReadMovieData(uint32_t offsetLow, uint32_t offsetHigh, void* buffer, uint32_t size, uint32_t* bytesRead,
                      void* state);
int32_t NotifyMovieEnd(media::MoviePlayer* player, uint32_t reason, void* state);

}  // namespace control
