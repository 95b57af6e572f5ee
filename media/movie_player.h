// The movie player: one playing media stream of the media engine, made from a byte source
// (MediaReadCallback). The player sniffs the container, chooses a video and an audio stream, plays
// the audio through a voice of the engine's sound device (pulled by its feeder thread) and decodes
// and presents the pictures on a playback thread of its own, paced by the picture rate through the
// host's waiter: late pictures are decoded but not shown, a repeated first field lasts 1.5 periods.
// Audio and video both start at Play and are not synchronised with each other.
//
// Callers reach the operations through the table (`ops`), three empty entries and then RenderFrame,
// Play, Pause, Reserved1, SetVideoRect, GetVideoSize, ExtractStream, Reserved2, GetPalette, or through
// the functions below.
//
// Threads: the caller's thread (creation, operations, destruction), the playback thread, the sound
// device's feeder. The player's lock guards the video decoder and the display. A playback thread that
// does not end within the stop wait of DestroyMoviePlayer is never killed: the player is orphaned
// and frees itself when the thread ends, and no end callback comes after destruction.
//
// Memory: the caller owns the player (DestroyMoviePlayer); the player owns its sources, readers,
// decoders, display, voice, thread and lock.
#pragma once
#include <cstdint>

#include "media/media_engine.h"
#include "media/stream_source.h"
#include "media/video_display.h"

namespace media {

struct MoviePlayer;

// The end notification: (player, reason, context); reason 1 = end of the video stream. Called on the
// playback thread.
using PlayerEndCallback = int32_t (*)(MoviePlayer* player, uint32_t reason, void* context);
inline constexpr uint32_t kEndOfVideo = 1;

// Private stream markers of the enumeration.
inline constexpr uint32_t kPlayerThreadWaitMs = 2000;   // how long destruction waits for the thread
inline constexpr uint32_t kVideoReaderSize = 0x100000;  // whole pictures fit the ring (1 MB)
inline constexpr float kDefaultFrameRate = 25.0f;       // streams that give no known rate
inline constexpr uint32_t kShortestWaitMs = 4;          // shorter waits are not worth a timer

// Options of GetVideoSize.
inline constexpr uint32_t kSizeApplyAspect = 1;
inline constexpr uint32_t kSizeFieldHeight = 2;

struct MoviePlayerOps {
  void* empty[3];
  int32_t (*RenderFrame)(MoviePlayer* player, uint32_t bitsPerPixel, ptrdiff_t pitch, uint8_t* pixels);
  int32_t (*Play)(MoviePlayer* player);
  int32_t (*Pause)(MoviePlayer* player);
  int32_t (*Reserved1)(MoviePlayer* player);
  int32_t (*SetVideoRect)(MoviePlayer* player, const VideoRect* rect, int32_t redraw);
  int32_t (*GetVideoSize)(MoviePlayer* player, uint32_t options, VideoRect* out);
  int32_t (*ExtractStream)(MoviePlayer* player, const char* fileName);
  int32_t (*Reserved2)(MoviePlayer* player, uintptr_t argument);
  int32_t (*GetPalette)(MoviePlayer* player, const uint8_t** palette);
};

struct MoviePlayerCore;

struct MoviePlayer {
  const MoviePlayerOps* ops;
  MoviePlayerCore* core;
};

// Makes a player over the byte source: 0 and the player, or E_FAIL. The rectangle (screen
// coordinates) is where the pictures go; it may be null when the medium has no video.
int32_t CreateMoviePlayer(void* window, MediaReadCallback read, void* readContext, PlayerEndCallback end,
                          void* endContext, const VideoRect* rect, uint32_t flags, MoviePlayer** out);
// Stops and frees everything; null is accepted.
void DestroyMoviePlayer(MoviePlayer* player);

int32_t RenderFrame(MoviePlayer* player, uint32_t bitsPerPixel, ptrdiff_t pitch, uint8_t* pixels);
int32_t Play(MoviePlayer* player);
int32_t Pause(MoviePlayer* player);
int32_t SetVideoRect(MoviePlayer* player, const VideoRect* rect, int32_t redraw);
int32_t GetVideoSize(MoviePlayer* player, uint32_t options, VideoRect* out);
int32_t ExtractStream(MoviePlayer* player, const char* fileName);
int32_t GetPalette(MoviePlayer* player, const uint8_t** palette);

// What a player has done so far, for diagnostics and tests.
struct PlayerCounters {
  uint32_t decoded = 0;    // pictures decoded (result 0)
  uint32_t shown = 0;      // pictures converted and presented
  uint32_t late = 0;       // decoded pictures not shown because they were late
  uint32_t errors = 0;     // pictures skipped after a decoding error
  uint32_t fallbacks = 0;  // DirectDraw displays replaced by GDI after a failed lock or blit
  uint32_t endCallbacks = 0;
  uint32_t containerType = 0;
  bool hasVideo = false;
  bool hasAudio = false;
};
void GetPlayerCounters(MoviePlayer* player, PlayerCounters* counters);
// The display of the player (null without video), for the information text and tests.
const VideoDisplay* GetPlayerDisplay(MoviePlayer* player);

}  // namespace media
