// Paragraph ruler geometry: marks and numbers, indent limits, marker places and hits, drags, scale 0.
#include "authorlib/ruler_model.h"

#include <gtest/gtest.h>

using namespace authorlib;

namespace {

// Checks the ruler's arithmetic without a window. Pixel positions are counted from the band, the
// paragraph column lies relative to the band's start, and indents are kept in units that the scale
// turns into pixels. Most tests start from the Ruler helper, then set indents and read back the
// limits, marker places, hits and drag values that follow from them. The setters hold a value to
// the limits in force at the time of the call, so their order matters in these tests.
constexpr int32_t kHeight = 30;

// Gives a band of 0..300 and a column of 10..250, so 240 pixels are shared by the indents; at
// unity scale one unit is one pixel.
RulerModel Ruler(uint32_t scale = kRulerUnity) {
  RulerModel ruler(kHeight);
  ruler.SetScale(scale);
  ruler.SetBand(0, 300);
  ruler.SetParagraph(10, 250);
  return ruler;
}

// Ticks and numbers alternate every 25 pixels, shifted right by 2: the first tick stands at 25 + 2
// = 27, the first number at 50 + 2 = 52.
TEST(RulerModel, MarksOfABandOf300Pixels) {
  RulerModel ruler = Ruler();
  auto marks = ruler.Marks(0, 1000);
  ASSERT_EQ(marks.size(), 10u);
  const int32_t ticks[] = {27, 77, 127, 177, 227};
  const int32_t numbers[] = {52, 102, 152, 202, 252};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(marks[2 * i].x, ticks[i]);
    EXPECT_FALSE(marks[2 * i].number);
    EXPECT_EQ(marks[2 * i + 1].x, numbers[i]);
    EXPECT_TRUE(marks[2 * i + 1].number);
    EXPECT_EQ(marks[2 * i + 1].value, 50 * (i + 1));
  }
  ruler.SetScale(kRulerUnity * 2);  // two pixels a unit
  // The scale changes the numbers, not their places: the mark at 52 still stands for 50 pixels,
  // which are now 25 units.
  EXPECT_EQ(ruler.Marks(0, 1000)[1].value, 25);
  EXPECT_EQ(ruler.Marks(60, 110).size(), 2u);  // 77 and 102
  EXPECT_TRUE(ruler.Marks(60, 110)[1].number);
  ruler.SetScale(0);
  EXPECT_TRUE(ruler.Marks(0, 1000).empty());
}

TEST(RulerModel, IndentsHeldToTheColumn) {
  RulerModel ruler = Ruler();  // column 10..250: 240 pixels
  ruler.SetLeftIndent(10);
  // The value is measured from the column's edge but stored relative to the left indent: 30 - 10 =
  // 20.
  ruler.SetFirstLineFromColumn(30);
  EXPECT_EQ(ruler.FirstLineIndent(), 20);
  ruler.SetRightIndent(40);
  ruler.SetLeftIndent(1000);
  EXPECT_EQ(ruler.LeftIndent(), 200);  // 240 - 40
  ruler.SetLeftIndent(-5);
  EXPECT_EQ(ruler.LeftIndent(), 0);
  ruler.SetLeftIndent(100);
  // The indent set last gives way: the left one keeps its 100, and the right one gets what
  // remains.
  ruler.SetRightIndent(500);
  EXPECT_EQ(ruler.RightIndent(), 140);  // 240 - 100
  ruler.SetScale(kRulerUnity / 2);      // half a pixel a unit: twice the units
  ruler.SetLeftIndent(1000);
  EXPECT_EQ(ruler.LeftIndent(), 200);  // (240 - 140) x 2
}

// The icon's left edge lies 1 pixel before the marker position for the two left markers and 3
// before it for the right one. The hit area starts one pixel further left, so a click just beside
// the icon still counts.
TEST(RulerModel, MarkersAndTheirHits) {
  RulerModel ruler = Ruler();
  ruler.SetLeftIndent(20);
  ruler.SetFirstLineFromColumn(40);
  ruler.SetRightIndent(30);
  RulerModel::MarkerPlace left = ruler.Place(RulerMarker::kLeft);
  ASSERT_TRUE(left.shown);
  EXPECT_EQ(left.iconX, 29);  // x = 0 + 10 + 20
  EXPECT_EQ(left.iconY, kHeight - 4 - 8);
  EXPECT_EQ(left.hit.left, 28);
  EXPECT_EQ(left.hit.right, 39);
  EXPECT_EQ(left.hit.bottom - left.hit.top, 10);
  RulerModel::MarkerPlace first = ruler.Place(RulerMarker::kFirstLine);
  // The first line is at 0 + 10 + 40 = 50, and its icon starts one pixel earlier.
  EXPECT_EQ(first.iconX, 49);
  EXPECT_EQ(first.iconY, 4);
  RulerModel::MarkerPlace right = ruler.Place(RulerMarker::kRight);
  EXPECT_EQ(right.iconX, 217);  // x = 250 - 30
  EXPECT_EQ(right.hit.left, 216);
  EXPECT_EQ(ruler.HitTest(30, kHeight - 10), RulerMarker::kLeft);
  EXPECT_EQ(ruler.HitTest(50, 5), RulerMarker::kFirstLine);
  EXPECT_EQ(ruler.HitTest(220, kHeight - 10), RulerMarker::kRight);
  EXPECT_EQ(ruler.HitTest(120, 10), RulerMarker::kNone);
}

// With no column width there is nothing to indent. The hit rectangles must be empty too, or a
// hidden marker could still be picked up.
TEST(RulerModel, EqualParagraphEndsHideColumnAndMarkers) {
  RulerModel ruler = Ruler();
  ruler.SetParagraph(40, 40);
  EXPECT_FALSE(ruler.ShowsColumn());
  for (RulerMarker m : {RulerMarker::kLeft, RulerMarker::kFirstLine, RulerMarker::kRight}) {
    EXPECT_FALSE(ruler.Place(m).shown);
    EXPECT_TRUE(ruler.Place(m).hit.Empty());
  }
  EXPECT_EQ(ruler.HitTest(40, kHeight - 10), RulerMarker::kNone);
}

TEST(RulerModel, MarkersOutsideTheBandAreNeitherDrawnNorHit) {
  RulerModel ruler = Ruler();
  ruler.SetBand(100, 300);
  // Positions start at the band: 100 - 50 = 50 lies before 100, while the right marker at 100 +
  // 150 = 250 is inside.
  ruler.SetParagraph(-50, 150);  // the left marker at 50 lies left of the band
  EXPECT_FALSE(ruler.Place(RulerMarker::kLeft).shown);
  EXPECT_EQ(ruler.HitTest(50, kHeight - 10), RulerMarker::kNone);
  EXPECT_TRUE(ruler.Place(RulerMarker::kRight).shown);
}

// The pixel distance from the marker's own column edge is divided by the scale, then 2 is added.
// The right indent grows as the pointer moves left. No limit is applied here; that is left to the
// setters.
TEST(RulerModel, DragValues) {
  RulerModel ruler = Ruler();                                  // column 10..250
  EXPECT_EQ(ruler.DragValue(RulerMarker::kLeft, 60), 52);      // (60 - 10) + 2
  EXPECT_EQ(ruler.DragValue(RulerMarker::kRight, 200), 52);    // (250 - 200) + 2
  EXPECT_EQ(ruler.DragValue(RulerMarker::kFirstLine, 0), -8);  // left of the column: the setter holds it at 0
  ruler.SetScale(kRulerUnity * 2);
  // (60 - 10) / 2 + 2 = 27: the added 2 is not scaled.
  EXPECT_EQ(ruler.DragValue(RulerMarker::kLeft, 60), 27);
}

TEST(RulerModel, ScaleZeroShowsAndHitsNothing) {
  RulerModel ruler = Ruler(0);
  ruler.SetLeftIndent(50);  // no limit to measure: only held at 0 and above
  EXPECT_EQ(ruler.LeftIndent(), 50);
  EXPECT_FALSE(ruler.Place(RulerMarker::kLeft).shown);
  // Pixels cannot be turned into units at scale 0, so the distance counts as 0 and just the added
  // 2 is left.
  EXPECT_EQ(ruler.DragValue(RulerMarker::kLeft, 100), 2);
}

TEST(RulerModel, LargeValuesDoNotOverflow) {
  // The largest scale together with the largest indents: the products go far beyond 32 bits, and a
  // wrapped result would show up as a negative indent.
  RulerModel ruler = Ruler(0xFFFFFFFFu);
  ruler.SetLeftIndent(INT32_MAX);
  ruler.SetFirstLineFromColumn(INT32_MAX);
  EXPECT_GE(ruler.LeftIndent(), 0);
  (void)ruler.Place(RulerMarker::kFirstLine);
  RulerModel wide(kHeight);
  // The smallest scale above 0 makes the column's width in units larger than an int32_t holds, so
  // the limit must not wrap and cut the indent.
  wide.SetScale(1);
  wide.SetBand(INT32_MIN, INT32_MAX);
  wide.SetParagraph(0, INT32_MAX);
  wide.SetLeftIndent(INT32_MAX);
  EXPECT_EQ(wide.LeftIndent(), INT32_MAX);
  auto marks = wide.Marks(0, 1000);
  // 1000 pixels at one mark every 25 give 40, although the band covers the whole 32-bit range.
  EXPECT_EQ(marks.size(), 40u);  // only the painted area
  EXPECT_GE(marks.front().x, 0);
}

}  // namespace
