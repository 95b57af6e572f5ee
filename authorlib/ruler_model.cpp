// Paragraph ruler geometry (see ruler_model.h).
#include "authorlib/ruler_model.h"

#include <algorithm>

namespace authorlib {

namespace {

// Holds at the 32-bit limits, where a plain cast could turn a large value into one of the other
// sign.
int32_t Hold32(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

// value held within 0 and limit (0 when the limit itself is below 0).
int32_t HoldIndent(int32_t value, int32_t limit) { return std::max(0, std::min(value, limit)); }

RulerRect HitAt(int32_t left, int32_t top) { return {left, top, left + kMarkerHitWidth, top + kMarkerHitHeight}; }

}  // namespace

void RulerModel::SetBand(int32_t left, int32_t right) {
  bandLeft_ = left;
  bandRight_ = right;
}

void RulerModel::SetParagraph(int32_t start, int32_t end) {
  paragraphStart_ = start;
  paragraphEnd_ = end;
  // Tells only that the ends differ; they are stored as given, and Column holds them within the
  // band on each call.
  columnSet_ = start != end;
}

RulerRect RulerModel::Column() const {
  // Never negative, since std::clamp needs its upper bound at or above the lower. The result
  // counts from the band's left: in a band from 10 to 210, a paragraph from -5 to 300 gives a
  // column from 0 to 200.
  int32_t width = std::max(0, Hold32(int64_t{bandRight_} - bandLeft_));
  return {std::clamp(paragraphStart_, 0, width), kRulerInset, std::clamp(paragraphEnd_, 0, width),
          height_ - kRulerInset};
}

bool RulerModel::ShowsColumn() const {
  RulerRect column = Column();
  // A column that is set can still be empty: with a band 200 wide, 250 to 300 is held to 200 at
  // both ends.
  return columnSet_ && column.right > column.left;
}

// At a scale of 0x8000, half a pixel per unit, 100 units give 50 pixels. The division cuts towards
// zero.
int64_t RulerModel::ToPixels(int32_t units) const { return int64_t{units} * scale_ / int64_t{kRulerUnity}; }

int64_t RulerModel::ToUnits(int64_t pixels) const { return scale_ == 0 ? 0 : pixels * int64_t{kRulerUnity} / scale_; }

// (column width - subtract) x 65536 / scale: the room for an indent, where `subtract` is the opposite
// indent as stored (in units, taken from the pixel width as the owner's program does). No limit while
// the scale is 0.
int32_t RulerModel::IndentLimit(int32_t subtract) const {
  // Leaves HoldIndent with its lower bound only.
  if (scale_ == 0) return INT32_MAX;
  RulerRect column = Column();
  return Hold32(ToUnits(int64_t{column.right} - column.left - subtract));
}

// Uses the right indent as it stands and does not hold that one again. The first-line indent is
// relative to this one, so the first line moves along.
void RulerModel::SetLeftIndent(int32_t units) { leftIndent_ = HoldIndent(units, IndentLimit(rightIndent_)); }

void RulerModel::SetFirstLineFromColumn(int32_t units) {
  int32_t value = HoldIndent(units, IndentLimit(rightIndent_));
  // Below 0 when the first line starts left of the other lines: 30 from the column with a left
  // indent of 50 is stored as -20. Set the left indent first.
  firstLineIndent_ = Hold32(int64_t{value} - leftIndent_);
}

void RulerModel::SetRightIndent(int32_t units) { rightIndent_ = HoldIndent(units, IndentLimit(leftIndent_)); }

std::vector<RulerModel::Mark> RulerModel::Marks(int32_t clipLeft, int32_t clipRight) const {
  std::vector<Mark> marks;
  if (scale_ == 0) return marks;
  int64_t inner = int64_t{bandLeft_} + kRulerEdge;
  // Keeps the last mark at least one step away from the band's right inner edge.
  int64_t last = std::min<int64_t>(int64_t{bandRight_} - kRulerEdge - kRulerMarkStep, clipRight);
  // Mark k (from 0) stands at inner + 25 (k + 1); odd marks are numbers. Start at the first one in the clip.
  int64_t k = 0;
  // Skips marks left of the clip but keeps their count, so a partial repaint still alternates
  // ticks and numbers correctly. With inner 2 and clipLeft 100, k is 97 / 25 = 3 and the first
  // mark stands at 102.
  if (inner + kRulerMarkStep < clipLeft) k = (clipLeft - inner - 1) / kRulerMarkStep;
  for (int64_t x = inner + kRulerMarkStep * (k + 1); x <= last; x += kRulerMarkStep, ++k) {
    bool number = (k & 1) != 0;
    marks.push_back({static_cast<int32_t>(x), number, number ? Hold32(ToUnits(x - inner)) : 0});
  }
  return marks;
}

int32_t RulerModel::MarkerX(RulerMarker marker) const {
  int64_t start = int64_t{bandLeft_} + paragraphStart_;
  switch (marker) {
    case RulerMarker::kLeft: return Hold32(start + ToPixels(leftIndent_));
    // The first-line indent is relative, so the left indent is added back.
    case RulerMarker::kFirstLine: return Hold32(start + ToPixels(Hold32(int64_t{leftIndent_} + firstLineIndent_)));
    // The right indent is measured leftwards from the paragraph's end.
    case RulerMarker::kRight: return Hold32(int64_t{bandLeft_} + paragraphEnd_ - ToPixels(rightIndent_));
    case RulerMarker::kNone: break;
  }
  return 0;
}

RulerModel::MarkerPlace RulerModel::Place(RulerMarker marker) const {
  MarkerPlace place;
  if (marker == RulerMarker::kNone || scale_ == 0 || !ShowsColumn()) return place;
  int32_t x = MarkerX(marker);
  // A marker outside the band is left out, not moved to its edge.
  if (x < bandLeft_ || x > bandRight_) return place;
  RulerRect column = Column();
  place.shown = true;
  switch (marker) {
    case RulerMarker::kLeft:
      place.iconX = x - 1;
      place.iconY = column.bottom - 8;
      // Each hit rectangle starts one pixel left of and above its icon. This marker sits at the
      // column's bottom and the first-line marker at its top, so both can stand at the same x.
      place.hit = HitAt(x - 2, column.bottom - 9);
      break;
    case RulerMarker::kFirstLine:
      place.iconX = x - 1;
      place.iconY = column.top;
      place.hit = HitAt(x - 2, column.top - 1);
      break;
    default:
      place.iconX = x - 3;
      place.iconY = column.bottom - 8;
      place.hit = HitAt(x - 4, column.bottom - 9);
      break;
  }
  return place;
}

RulerMarker RulerModel::HitTest(int32_t x, int32_t y) const {
  // Where hit rectangles overlap, this order decides.
  for (RulerMarker marker : {RulerMarker::kLeft, RulerMarker::kFirstLine, RulerMarker::kRight}) {
    MarkerPlace place = Place(marker);
    if (place.shown && place.hit.Contains(x, y)) return marker;
  }
  return RulerMarker::kNone;
}

// Measured from the column's edge, so a first-line drag belongs in SetFirstLineFromColumn. With
// the band at 10, the column's left at 20, x at 80 and one pixel per unit, the result is 50 + 2 =
// 52. It is not held to the column; the setters do that.
int32_t RulerModel::DragValue(RulerMarker marker, int32_t x) const {
  RulerRect column = Column();
  int64_t pixels = marker == RulerMarker::kRight ? int64_t{bandLeft_} + column.right - x
                                                 : int64_t{x} - (int64_t{bandLeft_} + column.left);
  return Hold32(ToUnits(pixels) + 2);
}

}  // namespace authorlib
