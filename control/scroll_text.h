// The scrolling-text element (tag SCRO) of the control build: one line of text that runs sideways
// through the element's rectangle like a ticker, drawn frame by frame by a thread of its own.
//
// Chunk properties: 11 text colour (0x00RRGGBB, default 0); 12 font (descriptor 0x103: 0 size in
// points, 1 face name, 2 character set, 3 effect flags, 4 glyph height, 5 letter spacing; the view's
// default face and size where absent); 13 speed in 1/8 pixel per frame (default 8; positive runs to
// the left, negative to the right, 0 stands still); 14 flags (kScrollAutoStart, kScrollLoop); 15-18
// the left, top, right and bottom margins (16.16 fractions of the view's width or height); 19 the
// text per language (descriptor 0x102); 20 its source per language (descriptor 0x107: 0x300 the text
// itself, 0x1000 the name of a linked file). Scripts: methods "start", "stop", "reload"; properties
// "speed" and "text".
//
// The run: the characters' advances are measured once per run; each frame drops the characters that
// have left the rectangle at one end and takes in the ones that enter at the other (StepScrollRun),
// draws background, visible run and border into the view under the drawing lock, moves the run by
// the speed, waits for the next frame (the display's vertical blank, else 15 ms, and never less than
// kScrollMinFrameMs since the previous frame) and copies the element's rectangle alone to the
// window. When the text has run out the thread posts PM_SCROLL_END (wParam 0, lParam the element's
// sequence number) and ends; the window thread then fires onPlayEnd and starts again when looping.
//
// Threads: the scroll thread reads only its state record (whose address does not move while the
// element lives), a copy of the element record that the window thread refreshes under the drawing
// lock whenever it paints, shows or hides the element, and the view under the drawing lock. The
// window thread stops it by an atomic request and waits for it without a time limit and without
// holding the drawing lock, before anything the thread uses is changed or freed.
//
// Memory: the state (ScrollTextState, the instance's type state) owns the thread, the font reference,
// the advances block and, for a linked file, the text.
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

#include "engine/element.h"
#include "render/rtf.h"
#include "render/truetype.h"

namespace control {

// Flags (property 14).
inline constexpr uint32_t kScrollAutoStart = 0x01;  // start when shown (also set by "start" while hidden)
inline constexpr uint32_t kScrollLoop = 0x02;
// Sources of the text (descriptor 0x107).
inline constexpr uint32_t kScrollSourceText = 0x300;
inline constexpr uint32_t kScrollSourceFile = 0x1000;
inline constexpr int32_t kScrollDefaultSpeed = 8;
// Pacing: the pause without a vertical-blank wait, and the least time between two frames (a
// vertical-blank wait that returns at once, as Wine's does, must not make the text race).
inline constexpr uint32_t kScrollSleepMs = 15;
inline constexpr uint32_t kScrollMinFrameMs = 10;
// "Der Herkunftstyp des Elementes ist unbekannt."
inline constexpr int32_t kMsgUnknownTextSource = 20262;
// onPlayEnd.
inline constexpr int32_t kScrollPlayEndEvent = 14;

enum ScrollRunState : uint32_t { kScrollIdle = 0, kScrollRunning = 1, kScrollStopped = 2 };

// The visible run of characters. Units: 1/8 pixel.
struct ScrollRun {
  int32_t offset = 0;    // left edge of the run relative to the text rectangle's left edge
  uint32_t first = 0;    // index of the first visible character
  uint32_t count = 0;    // visible characters from first
  int32_t runWidth = 0;  // width of those characters
};

// One frame's adjustment of the run at its ends for a rectangle `width` pixels wide. advances: one
// per character, 1/8 pixel. True when the text has run out (nothing of it is left to show).
bool StepScrollRun(ScrollRun* run, const int32_t* advances, uint32_t length, int32_t width, int32_t speed);
// The run at a start from idle: entering from the right edge, or (negative speed) from the left.
ScrollRun FirstScrollRun(uint32_t length, int32_t width, int32_t speed);

// How the scroll thread waits. The default uses the steady clock and a plain sleep and has no
// vertical blank; the Windows build installs DirectDraw's vertical-blank wait; tests install a fake
// clock.
struct ScrollPacing {
  uint64_t (*nowMs)();
  void (*sleepMs)(uint32_t ms);
  bool (*waitVerticalBlank)();  // false: there is none (the thread sleeps kScrollSleepMs instead)
  void (*classStart)();         // the element type's start and end (the display's wait is made and freed)
  void (*classEnd)();
};
const ScrollPacing& GetScrollPacing();
void SetScrollPacing(const ScrollPacing* pacing);  // null: the default

struct ScrollTextState {
  std::thread* thread = nullptr;
  render::TrueTypeFont* font = nullptr;
  std::atomic<uint32_t> stopRequest{0};
  std::atomic<uint32_t> threadEnded{1};  // the thread has returned (set by the thread)
  ScrollRun run;
  uint32_t length = 0;    // characters in the text
  int32_t textWidth = 0;  // of the whole text, pixels
  uint32_t flags = 0;     // kScrollAutoStart, kScrollLoop
  uint32_t runState = kScrollIdle;
  int32_t speed = kScrollDefaultSpeed;
  const char* text = nullptr;  // in the chunk, or `ownedText`
  char* ownedText = nullptr;   // OwnMemBlock of a linked file's text
  uint32_t textSource = kScrollSourceText;
  int32_t* advances = nullptr;  // OwnMemBlock, 1/8 pixel per character (the thread's)
  engine::PresentationContext* context = nullptr;
  engine::PixelRect textRect;       // the element rectangle less the margins
  int32_t margins[4] = {};          // left, top, right, bottom, pixels
  render::CharFormat format{};      // the text attributes
  engine::ElementInstance shadow;   // the element as the thread sees it (refreshed under the lock)
  std::atomic<uint64_t> frames{0};  // frames drawn (for tests and the benchmark)
};

const engine::ElementType& ScrollTextElementType();

// The thread's preparation of a run (exposed for the benchmark): the text scaled to the view and its
// advances measured, under the drawing lock. False when the advances cannot be kept.
bool PrepareScrollRun(ScrollTextState* state);
// One frame of the scroll thread (exposed for the benchmark): the run stepped, drawn into the view
// and moved. True when the text has run out.
bool DrawScrollFrame(ScrollTextState* state);
// Copies the element's rectangle from the view to the window (under the drawing lock).
void PresentScrollFrame(ScrollTextState* state);

}  // namespace control
