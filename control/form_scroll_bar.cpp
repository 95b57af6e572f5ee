/*
 * Computes, draws and operates a vertical scroll bar whose whole state sits in the caller's
 * ScrollBarRecord. DrawScrollBar turns the counts and the top line into pixels and leaves the
 * thumb's edges in the record. TrackScrollBar and its helpers compare a press with those stored
 * edges, so the bar must be drawn before a press can be placed. Top-line changes go through
 * MoveTop, whose 1 reports a real change, and ReleaseScrollBar ends what a press began.
 */
#include "control/form_scroll_bar.h"

#include <algorithm>

#include "engine/element.h"

namespace control {

int32_t ClampScrollTop(int32_t top, int32_t items, int32_t visible) {
  // The difference is taken in 64 bits so that it cannot overflow, and the floor of 0 keeps the
  // bounds in the order std::clamp requires. With 10 visible lines, top 35 of 40 items becomes 30,
  // and any top of 5 items becomes 0.
  const int64_t last = std::max<int64_t>(0, int64_t{items} - visible);
  return static_cast<int32_t>(std::clamp<int64_t>(top, 0, last));
}

// Line heights are in 1/256 pixel, hence the shift by 8. With height 200, line height 5120 (20
// pixels), arrows of 16, 40 items and top 15: visible is 10, track 168, thumb 168 * 10 / 40 = 42
// and offset 126 * 15 / 30 = 63.
ScrollGeometry ComputeScrollGeometry(const ScrollBarRecord& bar, int32_t height) {
  ScrollGeometry g{};
  g.visible = bar.lineHeight > 0 ? static_cast<int32_t>((int64_t{height} << 8) / bar.lineHeight) : 0;
  g.track = std::max(0, height - 2 * bar.arrowHeight);
  if (bar.itemCount > 0) {
    g.thumb =
        static_cast<int32_t>(std::min<int64_t>(int64_t{g.track} * std::max(g.visible, 1) / bar.itemCount, g.track));
  }
  const int64_t product = int64_t{g.track - g.thumb} * bar.top;
  const int64_t range = int64_t{bar.itemCount} - g.visible;
  // Without lines beyond the visible ones the thumb stays at the top (no division by zero).
  if (product != 0 && range > 0) g.offset = static_cast<int32_t>(std::min<int64_t>(product / range, g.track - g.thumb));
  return g;
}

void DrawScrollBar(const render::PixelSurface& surface, ScrollBarRecord* bar, const render::RasterRect& rect,
                   const render::RasterRect& clip) {
  if (bar->barWidth <= 0 || rect.height <= 0) return;
  const ScrollGeometry g = ComputeScrollGeometry(*bar, rect.height);
  const int32_t x = rect.x + rect.width - bar->barWidth, arrow = bar->arrowHeight;
  const int32_t thumbTop = g.offset + arrow, thumbBottom = thumbTop + g.thumb;
  auto track = [&](uint32_t held) {
    return FormSystemColour((bar->flags & held) != 0 ? kColor3dDkShadow : kColorScrollbar);
  };
  // Both track fills run on under the arrows, so the arrows are drawn after them and the thumb
  // last.
  FillFormRect(surface, {x, rect.y, bar->barWidth, thumbTop}, track(kBarUpperTrack), clip);
  FillFormRect(surface, {x, rect.y + thumbBottom, bar->barWidth, rect.height - thumbBottom}, track(kBarLowerTrack),
               clip);
  DrawFormFrame(surface, {x, rect.y, bar->barWidth, arrow}, FormFrame::kArrowUp, (bar->flags & kBarUpperArrow) != 0,
                clip);
  DrawFormFrame(surface, {x, rect.y + rect.height - arrow, bar->barWidth, arrow}, FormFrame::kArrowDown,
                (bar->flags & kBarLowerArrow) != 0, clip);
  // The edges count from the rectangle's top, not the surface's, as Press and DragThumb expect.
  bar->thumbTop = thumbTop;
  bar->thumbBottom = thumbBottom;
  DrawFormFrame(surface, {x, rect.y + thumbTop, bar->barWidth, g.thumb}, FormFrame::kPush, false, clip);
}

namespace {

int32_t MoveTop(ScrollBarRecord* bar, int32_t top) {
  top = ClampScrollTop(top, bar->itemCount, bar->visible);
  if (top == bar->top) return 0;
  bar->top = top;
  return 1;
}

int32_t PageUp(ScrollBarRecord* bar) { return bar->top == 0 ? 0 : MoveTop(bar, bar->top - bar->visible); }
int32_t PageDown(ScrollBarRecord* bar) { return MoveTop(bar, bar->top + bar->visible); }

int32_t DragThumb(ScrollBarRecord* bar, int32_t y) {
  if (bar->lineHeight < 128) return 0;  // below half a pixel (or negative)
  // The inverse of the thumb offset: free is the distance the thumb can travel, taken from whole
  // visible lines. With 10 lines of 20 pixels, a thumb of 42 and arrows of 16 it is 126, so y 89
  // with dragOffset 10 gives 63 * 30 / 126 = top 15 of 40 items.
  const int64_t free = ((int64_t{bar->visible} * bar->lineHeight + 128) >> 8) - (bar->thumbBottom - bar->thumbTop) -
                       2 * int64_t{bar->arrowHeight};
  if (free <= 0) return 0;
  const int64_t top =
      (int64_t{y} - bar->arrowHeight - bar->dragOffset) * (int64_t{bar->itemCount} - bar->visible) / free;
  return MoveTop(bar, static_cast<int32_t>(std::clamp<int64_t>(top, INT32_MIN, INT32_MAX)));
}

// The zones are tested from the top down, each relying on the earlier ones having failed. With
// height 200, arrows of 16 and the thumb at 79 to 121, r 10 is the upper arrow, 50 pages up, 100
// takes the thumb with dragOffset 21, 150 pages down and 190 is the lower arrow.
int32_t Press(engine::PresentationContext* context, engine::ElementInstance* instance, ScrollBarRecord* bar, int32_t r,
              int32_t height) {
  if (r < 0) return 0;
  if (r <= bar->arrowHeight) {
    bar->flags |= kBarUpperArrow;
    return bar->top >= 1 ? MoveTop(bar, bar->top - 1) : 0;
  }
  if (r <= bar->thumbTop) {
    bar->flags |= kBarUpperTrack;
    return PageUp(bar);
  }
  if (r <= bar->thumbBottom) {
    bar->flags |= kBarThumb;
    bar->dragOffset = r - bar->thumbTop;
    engine::CaptureMouse(context, instance);
    return 0;
  }
  if (r > height - bar->arrowHeight && r <= height) {
    bar->flags |= kBarLowerArrow;
    return bar->top < bar->itemCount - bar->visible ? MoveTop(bar, bar->top + 1) : 0;
  }
  bar->flags |= kBarLowerTrack;
  return PageDown(bar);
}

}  // namespace

int32_t TrackScrollBar(engine::PresentationContext* context, engine::ElementInstance* instance, ScrollBarRecord* bar,
                       int32_t y, const render::RasterRect& rect, bool startTimer) {
  // A drag uses y as it is, so the caller must count it from the bar's top; for a press rect.y is
  // subtracted below.
  if ((bar->flags & kBarThumb) != 0) return DragThumb(bar, y);
  int32_t changed = 0;
  // A held track pages on without looking at y again. Going through Press would take hold of the
  // thumb once it had moved under the pointer. A held arrow does go through Press and steps one
  // line more.
  if ((bar->flags & kBarUpperTrack) != 0) {
    changed = PageUp(bar);
  } else if ((bar->flags & kBarLowerTrack) != 0) {
    changed = PageDown(bar);
  } else {
    changed = Press(context, instance, bar, y - rect.y, rect.height);
  }
  // A press that moved nothing, such as one at the end of the list, starts no repeat.
  if (changed != 0 && startTimer && (bar->flags & kBarThumb) == 0) {
    bar->lastY = y;
    if (bar->repeatTimer == 0) {
      engine::StartElementTimer(context, kScrollRepeatInterval, kScrollRepeatTimerKind, nullptr, &bar->repeatTimer);
    }
  }
  return changed;
}

void ReleaseScrollBar(engine::PresentationContext* context, engine::ElementInstance* instance, ScrollBarRecord* bar,
                      int32_t* released) {
  if (bar->repeatTimer != 0) engine::StopElementTimer(context, &bar->repeatTimer);
  bar->repeatTimer = 0;
  int32_t held = 1;
  if ((bar->flags & kBarUpperArrow) != 0) {
    bar->flags &= ~kBarUpperArrow;
  } else if ((bar->flags & kBarLowerArrow) != 0) {
    bar->flags &= ~kBarLowerArrow;
  } else if ((bar->flags & kBarUpperTrack) != 0) {
    bar->flags &= ~kBarUpperTrack;
  } else if ((bar->flags & kBarLowerTrack) != 0) {
    bar->flags &= ~kBarLowerTrack;
  } else if ((bar->flags & kBarThumb) != 0) {
    bar->flags &= ~kBarThumb;
    // Taking the thumb is what captured the mouse, so the other parts have nothing to give back
    // here.
    engine::ReleaseMouse(context, instance);
  } else {
    held = 0;
  }
  if (released != nullptr) *released = held;
}

}  // namespace control
