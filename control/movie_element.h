// The movie element (tag MOVI) of the control build: a video file, or video bytes stored in the
// element, shown in the element's rectangle by the media engine's movie player (media/movie_player.h).
//
// Chunk properties: 11 the movie (a linked file's name, or the movie's bytes when property 23 is
// present and not kMovieLinkedFile), 22 element flags (kMovie... below), 23 the storage kind of
// property 11. Scripts: methods "start", "stop", "reset", "reload" and the property "source".
//
// Behaviour: the player decodes and presents the pictures on its own thread straight into the
// element's place on the screen; painting the page converts the current picture into a frame bitmap
// in the view's pixel format and scales it into the element's rectangle. The end of the video stream
// posts PM_PLAY_END (wParam 14, lParam the element's sequence number) to the page window, which fires
// the element's onPlayEnd event. "start" before the element is first shown starts it at its first
// presentation; in an editing host and in sources 6 and 7 "start" and "stop" do nothing. Without
// kMovieMediaEngine the element belongs to the system's video window, which this build does not
// have: such elements are constructed without a movie.
//
// An element whose movie cannot be read or played is constructed without a movie: it paints nothing
// and its methods do nothing. The media engine must be running (media::StartMediaEngine).
//
// Memory: the type state (MovieState, an OwnMemBlock of the instance) owns the player, the open movie
// file, a private copy of embedded movie bytes (the chunk may move while the playback thread reads)
// and the frame bitmap. The player's threads have ended before any of them is freed.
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

const engine::ElementType& MovieElementType();
const engine::WindowInterface& MovieWindowInterface();

// The player's byte source and end callback (exposed for tests): the read callback of
// media/stream_source.h over the state, and the end callback that posts PM_PLAY_END.
int32_t ReadMovieData(uint32_t offsetLow, uint32_t offsetHigh, void* buffer, uint32_t size, uint32_t* bytesRead,
                      void* state);
int32_t NotifyMovieEnd(media::MoviePlayer* player, uint32_t reason, void* state);

}  // namespace control
