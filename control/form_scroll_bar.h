// The owner-drawn vertical scroll bar of the list box, the combo box's drop-down list and the text
// element: two arrows, the track and a thumb whose length shows the visible share of the lines.
// A press on an arrow or the track moves by a line or a page and repeats every 50 ms on an element
// timer of kind 103 until released; the thumb is dragged with the mouse captured.
//
// The record (ScrollBarRecord, control/form_control.h) holds the counts, the position, the geometry of
// the last drawing and what is held. No step divides by zero: an empty list, a zero line height or a
// track without room leave the position as it is.
//
// Memory: nothing is allocated; the record lives in the element's state.
#pragma once
#include <cstdint>

#include "control/form_control.h"

namespace control {

inline constexpr uint32_t kScrollRepeatTimerKind = 103;
inline constexpr uint32_t kScrollRepeatInterval = 50;  // ms

// The geometry DrawScrollBar computes: visible lines, the track's length, the thumb's length and
// offset from the track's top (pixels).
struct ScrollGeometry {
  int32_t visible;
  int32_t track;
  int32_t thumb;
  int32_t offset;
};
ScrollGeometry ComputeScrollGeometry(const ScrollBarRecord& bar, int32_t height);

// Draws the bar along the rectangle's right edge (the bar's width) and stores the thumb's edges.
void DrawScrollBar(const render::PixelSurface& surface, ScrollBarRecord* bar, const render::RasterRect& rect,
                   const render::RasterRect& clip);
// A press (or, with the thumb held, a drag; or a repeat) at y within the rectangle; 1 when the
// position changed. With startTimer a changed press starts the repeat timer.
int32_t TrackScrollBar(engine::PresentationContext* context, engine::ElementInstance* instance, ScrollBarRecord* bar,
                       int32_t y, const render::RasterRect& rect, bool startTimer);
// Stops the repeat and lets go of what was held; *released 1 when something was held.
void ReleaseScrollBar(engine::PresentationContext* context, engine::ElementInstance* instance, ScrollBarRecord* bar,
                      int32_t* released);
// The top line kept within max(0, min(top, items - visible)).
int32_t ClampScrollTop(int32_t top, int32_t items, int32_t visible);

}  // namespace control
