// The geometry of the paragraph ruler control ("Brimwa32 Ruler"): the band and the paragraph column in
// pixels, the three indents in ruler units, the scale between them (pixels per unit as a 16.16 number),
// the tick marks and numbers of the scale, the places and hit rectangles of the three markers, and the
// value a marker drag stands for. The window procedure (win/ruler_control.cpp) paints and routes the
// mouse from these.
//
// Arithmetic: conversions multiply in 64 bits (pixels = units x scale / 65536, units = pixels x 65536 /
// scale) and hold the results to 32 bits. While the scale is 0 (before the owner sets one) there is
// nothing to measure: no marks, no markers, nothing to hit; the indents are then only held at 0 and
// above.
//
// Memory: a plain value; nothing is allocated except the vector of marks.
#pragma once
#include <cstdint>
#include <vector>

namespace authorlib {

struct RulerRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool Contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool Empty() const { return right <= left || bottom <= top; }
};

enum class RulerMarker : int32_t { kNone = 0, kLeft = 1, kFirstLine = 2, kRight = 3 };

// Fixed measures of the ruler, in pixels.
inline constexpr int32_t kRulerInset = 4;         // band and column: top 4, bottom ruler height - 4
inline constexpr int32_t kRulerExtraHeight = 16;  // ruler height = text height + 16
inline constexpr int32_t kRulerEdge = 2;          // the band's inner edge
inline constexpr int32_t kRulerMarkStep = 25;     // a mark every 25 pixels
inline constexpr int32_t kRulerTextTop = 8;       // marks are written at y = 8
inline constexpr int32_t kMarkerHitWidth = 11;
inline constexpr int32_t kMarkerHitHeight = 10;
inline constexpr int32_t kMarkerIconSize = 16;
inline constexpr uint32_t kRulerUnity = 0x10000;  // scale of one pixel per unit

class RulerModel {
 public:
  explicit RulerModel(int32_t height) : height_(height) {}

  int32_t Height() const { return height_; }
  uint32_t Scale() const { return scale_; }
  void SetScale(uint32_t scale) { scale_ = scale; }

  // Band: left and right in pixels (top and bottom follow the height).
  void SetBand(int32_t left, int32_t right);
  RulerRect Band() const { return {bandLeft_, kRulerInset, bandRight_, height_ - kRulerInset}; }
  // Paragraph: start and end in pixels from the band's left; equal values remove the column.
  void SetParagraph(int32_t start, int32_t end);
  int32_t ParagraphStart() const { return paragraphStart_; }
  bool ColumnSet() const { return columnSet_; }
  RulerRect Column() const;  // start and end held within 0 and the band's width
  // A column is set and not empty (the column and the markers are drawn).
  bool ShowsColumn() const;

  // Indents in units, each held within 0 and the room the column leaves (see the .cpp).
  void SetLeftIndent(int32_t units);
  void SetFirstLineFromColumn(int32_t units);  // units from the column's left; stored relative to the left indent
  void SetRightIndent(int32_t units);
  int32_t LeftIndent() const { return leftIndent_; }
  int32_t FirstLineIndent() const { return firstLineIndent_; }
  int32_t RightIndent() const { return rightIndent_; }

  int64_t ToPixels(int32_t units) const;  // |units x scale| < 2^63 for 32-bit inputs
  int64_t ToUnits(int64_t pixels) const;

  // One mark of the scale: a tick "|" or a number, centred on x.
  struct Mark {
    int32_t x;
    bool number;
    int32_t value;  // units from the band's inner left edge (numbers only)
  };
  // The marks whose x lies within clipLeft and clipRight (the painted area), in order.
  std::vector<Mark> Marks(int32_t clipLeft, int32_t clipRight) const;

  // A marker's icon position and hit rectangle; shown is false (and hit empty) when it is not drawn.
  struct MarkerPlace {
    bool shown = false;
    int32_t iconX = 0;
    int32_t iconY = 0;
    RulerRect hit;
  };
  MarkerPlace Place(RulerMarker marker) const;
  // The first marker (left, first-line, right) whose hit rectangle holds the point.
  RulerMarker HitTest(int32_t x, int32_t y) const;
  // The value a drag of `marker` to x stands for, to be set through the indent setters.
  int32_t DragValue(RulerMarker marker, int32_t x) const;

 private:
  int32_t IndentLimit(int32_t subtract) const;
  int32_t MarkerX(RulerMarker marker) const;

  int32_t height_;
  bool columnSet_ = false;
  int32_t bandLeft_ = 0;
  int32_t bandRight_ = 0;
  int32_t paragraphStart_ = 0;
  int32_t paragraphEnd_ = 0;
  int32_t leftIndent_ = 0;
  int32_t firstLineIndent_ = 0;
  int32_t rightIndent_ = 0;
  uint32_t scale_ = 0;
};

}  // namespace authorlib
