// Path fill speed: this rasterizer against cairo's fill (image surface, non-zero winding, default
// antialiasing) and FreeType's smooth renderer (coverage into an 8-bit bitmap, no blending) on the
// same paths in the same run. Ours fills the glyph as a glyph-sized target is filled (summed per pixel
// as it is built); OursCells keeps its cells first, as a path into a larger target does. Paths:
// glyph-sized (a 24-pixel letter-like outline of lines and curves) and page-sized (a 1024 x 768 ring
// of curves with a 40-point star inside). Surfaces are 32 bits per pixel (cairo RGB24), filled with a
// solid colour.
//
// FreeType alone only writes coverage, while the others blend a colour into the 32-bit surface: the
// pair ...FreeTypeBlend does the same work as ours (the coverage map cleared, rendered, then blended
// into the same surface with the same colour by a plain loop). The run ends with the ratios of ours to
// the others, each from its least time over the repetitions (the median when only aggregates are
// reported); run with e.g. --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "render/aa_raster.h"
#include "render/raster.h"

using namespace base;
using namespace render;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Segment {
  bool curve;     // quadratic when true
  double x, y;    // end, pixels
  double cx, cy;  // control
};
struct Contour {
  double x, y;  // start
  std::vector<Segment> segments;
};
using Shape = std::vector<Contour>;

// A ring of quadratic arcs (n arcs) around (cx, cy), clockwise or not.
Contour Ring(double cx, double cy, double r, int n, bool reverse) {
  Contour c{cx + r, cy, {}};
  const double rc = r / std::cos(kPi / n);
  for (int i = 1; i <= n; ++i) {
    const int k = reverse ? -i : i;
    const double a1 = 2 * kPi * k / n, am = 2 * kPi * (k - (reverse ? -0.5 : 0.5)) / n;
    c.segments.push_back(
        {true, cx + r * std::cos(a1), cy + r * std::sin(a1), cx + rc * std::cos(am), cy + rc * std::sin(am)});
  }
  return c;
}

Contour Star(double cx, double cy, double r0, double r1, int points) {
  Contour c{cx + r1, cy, {}};
  for (int i = 1; i <= 2 * points; ++i) {
    const double a = kPi * i / points, r = i % 2 ? r0 : r1;
    c.segments.push_back({false, cx + r * std::cos(a), cy + r * std::sin(a), 0, 0});
  }
  return c;
}

// Glyph-sized: an "o" with a stem, 24 pixels high, at (x, y).
Shape Glyph(double x, double y) {
  Shape s;
  s.push_back(Ring(x + 9, y + 14, 9, 8, false));
  s.push_back(Ring(x + 9, y + 14, 5.5, 8, true));
  Contour stem{x + 16, y, {}};
  stem.segments = {{false, x + 19.5, y, 0, 0},
                   {false, x + 19.5, y + 23, 0, 0},
                   {false, x + 16, y + 23, 0, 0},
                   {false, x + 16, y, 0, 0}};
  s.push_back(stem);
  return s;
}

Shape Page() {
  Shape s;
  s.push_back(Ring(512, 384, 370, 64, false));
  s.push_back(Ring(512, 384, 330, 64, true));
  s.push_back(Star(512, 384, 120, 300, 40));
  return s;
}

int32_t Fix(double v) { return static_cast<int32_t>(std::lround(v * 256)); }

// The shape in 1/256 pixel, converted once (as FreeType's outline below is made once): the loop
// times the rasterizer, not the conversion from doubles.
struct FixedCommand {
  enum Kind : uint8_t { kMove, kLine, kQuad } kind;
  int32_t x, y, cx, cy;
};
std::vector<FixedCommand> ToFixed(const Shape& shape) {
  std::vector<FixedCommand> commands;
  for (const auto& c : shape) {
    commands.push_back({FixedCommand::kMove, Fix(c.x), Fix(c.y), 0, 0});
    for (const auto& s : c.segments) {
      commands.push_back(
          {s.curve ? FixedCommand::kQuad : FixedCommand::kLine, Fix(s.x), Fix(s.y), Fix(s.cx), Fix(s.cy)});
    }
    commands.push_back({FixedCommand::kLine, Fix(c.x), Fix(c.y), 0, 0});
  }
  return commands;
}

void BuildOurs(CoverageRasterizer& r, const std::vector<FixedCommand>& commands) {
  for (const auto& c : commands) {
    switch (c.kind) {
      case FixedCommand::kMove: r.MoveTo(c.x, c.y); break;
      case FixedCommand::kLine: r.LineTo(c.x, c.y); break;
      case FixedCommand::kQuad: r.QuadTo(c.x, c.y, c.cx, c.cy); break;
    }
  }
}

void BuildCairo(cairo_t* cr, const Shape& shape) {
  for (const auto& c : shape) {
    cairo_move_to(cr, c.x, c.y);
    double px = c.x, py = c.y;
    for (const auto& s : c.segments) {
      if (s.curve) {
        // The quadratic as a cubic.
        cairo_curve_to(cr, px + 2.0 / 3 * (s.cx - px), py + 2.0 / 3 * (s.cy - py), s.x + 2.0 / 3 * (s.cx - s.x),
                       s.y + 2.0 / 3 * (s.cy - s.y), s.x, s.y);
      } else {
        cairo_line_to(cr, s.x, s.y);
      }
      px = s.x;
      py = s.y;
    }
    cairo_close_path(cr);
  }
}

struct FtOutline {
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> ends;
  FT_Outline outline{};
  FtOutline(const Shape& shape, int height) {
    auto v = [&](double x, double y) { return FT_Vector{std::lround(x * 64), std::lround((height - y) * 64)}; };
    for (const auto& c : shape) {
      points.push_back(v(c.x, c.y));
      tags.push_back(FT_CURVE_TAG_ON);
      for (size_t i = 0; i < c.segments.size(); ++i) {
        const auto& s = c.segments[i];
        if (s.curve) {
          points.push_back(v(s.cx, s.cy));
          tags.push_back(FT_CURVE_TAG_CONIC);
        }
        if (i + 1 < c.segments.size()) {  // the last end is the start again
          points.push_back(v(s.x, s.y));
          tags.push_back(FT_CURVE_TAG_ON);
        }
      }
      ends.push_back(static_cast<short>(points.size() - 1));
    }
    outline.n_points = static_cast<short>(points.size());
    outline.n_contours = static_cast<short>(ends.size());
    outline.points = points.data();
    outline.tags = tags.data();
    outline.contours = ends.data();
  }
};

constexpr uint32_t kColor = 0x336699;

struct Canvas {
  int32_t width, height;
  std::vector<uint8_t> bits;
  Canvas(int32_t w, int32_t h) : width(w), height(h), bits(static_cast<size_t>(w) * h * 4, 0) {}
};

// `grid`: the path summed per pixel as it is built (ClipToGrid, the way a glyph-sized target is filled),
// else kept as cells first (ClipTo).
void RunOurs(benchmark::State& state, const Shape& shape, int32_t w, int32_t h, bool grid) {
  CreateRasterTables();
  Canvas canvas(w, h);
  const PixelSurface s = MakePixelSurface(canvas.bits.data(), w, h, 32);
  CoverageCellBuffer cells;
  CoverageRasterizer r(&cells);
  const std::vector<FixedCommand> commands = ToFixed(shape);
  for (auto _ : state) {
    r.Reset();
    if (grid) {
      r.ClipToGrid(&s, nullptr);
    } else {
      r.ClipTo(&s, nullptr);
    }
    BuildOurs(r, commands);
    r.Fill(&s, kColor, nullptr, nullptr);
    benchmark::DoNotOptimize(canvas.bits.data());
  }
  FreeRasterTables();
}

void RunCairo(benchmark::State& state, const Shape& shape, int32_t w, int32_t h) {
  Canvas canvas(w, h);
  cairo_surface_t* surface = cairo_image_surface_create_for_data(canvas.bits.data(), CAIRO_FORMAT_RGB24, w, h,
                                                                 cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, w));
  cairo_t* cr = cairo_create(surface);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_source_rgb(cr, 0.2, 0.4, 0.6);
  for (auto _ : state) {
    BuildCairo(cr, shape);
    cairo_fill(cr);
    benchmark::DoNotOptimize(canvas.bits.data());
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

// FreeType with the outline of a shape and an 8-bit coverage map of the surface's size.
struct FtRender {
  FT_Library library{};
  FtOutline o;
  std::vector<uint8_t> gray;
  FT_Bitmap bitmap{};
  FtRender(const Shape& shape, int32_t w, int32_t h) : o(shape, h), gray(static_cast<size_t>(w) * h) {
    FT_Init_FreeType(&library);
    bitmap.rows = h;
    bitmap.width = w;
    bitmap.pitch = w;
    bitmap.buffer = gray.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  }
  ~FtRender() { FT_Done_FreeType(library); }
  FtRender(const FtRender&) = delete;
  FtRender& operator=(const FtRender&) = delete;
  void Render() { FT_Outline_Get_Bitmap(library, &o.outline, &bitmap); }
};

void RunFreeType(benchmark::State& state, const Shape& shape, int32_t w, int32_t h) {
  FtRender ft(shape, w, h);
  for (auto _ : state) {
    ft.Render();
    benchmark::DoNotOptimize(ft.gray.data());
  }
}

// FreeType's coverage blended into a 32-bit surface: the map cleared (the rasterizer draws into the
// caller's bitmap), rendered, and each covered pixel blended channel by channel,
// new = (old * (255 - a) + colour * a + 127) / 255.
void RunFreeTypeBlend(benchmark::State& state, const Shape& shape, int32_t w, int32_t h) {
  FtRender ft(shape, w, h);
  Canvas canvas(w, h);
  const uint32_t colour[3] = {kColor & 0xFF, (kColor >> 8) & 0xFF, (kColor >> 16) & 0xFF};
  for (auto _ : state) {
    std::memset(ft.gray.data(), 0, ft.gray.size());
    ft.Render();
    // The outline is flipped to FreeType's upward y; with a positive pitch the map's first row is the top one.
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* a = ft.gray.data() + static_cast<size_t>(y) * w;
      uint8_t* p = canvas.bits.data() + static_cast<size_t>(y) * w * 4;
      for (int32_t x = 0; x < w; ++x, p += 4) {
        const uint32_t k = a[x];
        if (k == 0) continue;
        for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>((p[i] * (255 - k) + colour[i] * k + 127) / 255);
      }
    }
    benchmark::DoNotOptimize(canvas.bits.data());
  }
}

const Shape kGlyph = Glyph(2, 2);
const Shape kPage = Page();

void BM_GlyphOurs(benchmark::State& s) { RunOurs(s, kGlyph, 28, 28, true); }
void BM_GlyphOursCells(benchmark::State& s) { RunOurs(s, kGlyph, 28, 28, false); }
void BM_GlyphCairo(benchmark::State& s) { RunCairo(s, kGlyph, 28, 28); }
void BM_GlyphFreeType(benchmark::State& s) { RunFreeType(s, kGlyph, 28, 28); }
void BM_GlyphFreeTypeBlend(benchmark::State& s) { RunFreeTypeBlend(s, kGlyph, 28, 28); }
void BM_PageOurs(benchmark::State& s) { RunOurs(s, kPage, 1024, 768, false); }
void BM_PageCairo(benchmark::State& s) { RunCairo(s, kPage, 1024, 768); }
void BM_PageFreeType(benchmark::State& s) { RunFreeType(s, kPage, 1024, 768); }
void BM_PageFreeTypeBlend(benchmark::State& s) { RunFreeTypeBlend(s, kPage, 1024, 768); }

BENCHMARK(BM_GlyphOurs);
BENCHMARK(BM_GlyphOursCells);
BENCHMARK(BM_GlyphCairo);
BENCHMARK(BM_GlyphFreeType);
BENCHMARK(BM_GlyphFreeTypeBlend);
BENCHMARK(BM_PageOurs);
BENCHMARK(BM_PageCairo);
BENCHMARK(BM_PageFreeType);
BENCHMARK(BM_PageFreeTypeBlend);

// The console report, keeping each run's time per iteration for the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // The least over repetitions: the machine is shared, and the slower runs are the disturbed ones.
      // With only the aggregates reported, the median stands in.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      const double time = run.GetAdjustedRealTime();
      const auto [it, added] = times_.emplace(run.run_name.str(), time);
      if (!added) it->second = std::min(it->second, time);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio(const char* ours, const char* theirs) const {
    const auto o = times_.find(ours), t = times_.find(theirs);
    if (o == times_.end() || t == times_.end() || t->second <= 0) return;
    std::printf("%-22s / %-22s %.2fx\n", ours, theirs, o->second / t->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const char* size : {"Glyph", "Page"}) {
    const std::string ours = std::string("BM_") + size + "Ours";
    for (const char* other : {"Cairo", "FreeType", "FreeTypeBlend"})
      reporter.PrintRatio(ours.c_str(), (std::string("BM_") + size + other).c_str());
  }
  // The glyph kept as cells first, as a path into a large target is.
  reporter.PrintRatio("BM_GlyphOursCells", "BM_GlyphFreeType");
  return 0;
}
