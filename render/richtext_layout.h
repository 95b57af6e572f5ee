// Rich-text layout: measures the runs of a RichTextDocument (render/rtf.h) with their fonts, breaks
// them into lines at spaces for the width of a text box less the paragraph indents, gives tabs their
// widths to fixed stops every 48 pixels, and places every run (x in 1/256 pixel from the box's left
// edge, y in pixels from its top) with the baselines of a line aligned and the line aligned left,
// right or centred. Also turns plain text into a document (PlainTextToRuns).
//
// Standard: none beyond the document model; paragraph measures are RTF twips (15 per pixel at 96 dots
// per inch).
//
// Results live in the runs (width, height, metrics, x, y) and in runs the layout inserts: line breaks
// (kind kRunParagraphEnd | kRunLayoutInserted, no text) and the spaces at a break (kRunLayoutPassed:
// neither drawn nor counted). PurgeLayoutRuns removes the breaks before a fresh layout; split runs stay
// split.
//
// Bounds: every line takes at least one character, also in a box without width, so a layout always
// ends; breaks are looked for only in the line that overflows, with the prefix widths of a run taken
// from one measurement; the runs a layout may add are bounded by kRtfMaxRuns (then 14). Text handed to
// PlainTextToRuns ends at its terminating zero or at its length, whichever comes first.
//
// Memory: the document owns every run; the layout inserts and deletes runs through the document's
// blocks (OwnMemBlocks) and keeps nothing.
#pragma once
#include <cstdint>

#include "base/status.h"
#include "render/rtf.h"
#include "render/surface.h"

namespace render {

// Tab stops: every 48 pixels, in 1/256 pixel.
inline constexpr int32_t kTabStopUnits = 12288;
// Twips per pixel at 96 dots per inch.
inline constexpr int32_t kTwipsPerPixel = 15;

// Builds a document from plain text: 0; 1 for empty input (the document is then zeroed); 14 when
// memory runs out. CR (and an LF after it) ends a line in the one paragraph, TAB makes a tab run, the
// terminating zero (or the length) ends the text with the end-of-text run.
uint32_t PlainTextToRuns(const RtfContext* context, const char* text, uint32_t length, RichTextDocument* document,
                         const CharFormat* format, const TextParagraph* paragraph, const char* faceName,
                         uint32_t color);
// Deletes the runs the layout inserted and clears the passed-over mark on all others.
void PurgeLayoutRuns(RichTextDocument* document);
// Sets each run's text offset to the sum of the lengths of the runs before it.
void RecomputeRunOffsets(RichTextDocument* document);
// Measures every run: width (1/256 pixel) and height (pixels) of text runs, ascent and descent of all.
base::StatusCode MeasureRuns(const PixelSurface* surface, RichTextDocument* document);
// Breaks the runs into lines for the box's width. 0 and the number of lines; E_INVALIDARG without
// document or box; 14 when the runs cannot grow.
base::StatusCode LayoutRichText(const PixelSurface* surface, RichTextDocument* document, const RasterRect* box,
                                float scale, int32_t* lineCount);
// Gives every run its x and y (and its line's metrics). E_INVALIDARG without document or box.
base::StatusCode PlaceRichTextLines(const PixelSurface* surface, RichTextDocument* document, const RasterRect* box,
                                    float scale);
// x (1/256 pixel) where a line of the paragraph starts; lineIndex 0 is a paragraph's first line.
base::StatusCode LineStartX(const TextParagraph* paragraph, int32_t lineIndex, const RasterRect* box, int32_t lineWidth,
                            int32_t* x, float scale);
// Width (1/256 pixel) of a tab at x: to the next stop, at most to the box's right edge, never negative.
base::StatusCode NextTabWidth(const RasterRect* box, int32_t x, int32_t* width, float scale);
// The width (1/256 pixel) left for a line: box width less the paragraph's indents (the first-line
// indent for lineIndex 0).
int32_t AvailableLineWidth(const TextParagraph* paragraph, int32_t lineIndex, const RasterRect* box, float scale);

}  // namespace render
