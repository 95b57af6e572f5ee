// Rendering for a hosting editor into its own device contexts: a page into a DC at the DC's depth,
// a page scaled into a rectangle of a DC (StretchDIBits, halftone), and one element into a
// device-dependent bitmap. Each builds what it paints into a temporary off-screen view (context
// kind 7 while it runs) and restores the context's kind, view and current page afterwards.
//
// Supports: page records as a hosting editor hands them over (second word the SIDE chunk, fourth an
// array of 12-byte child records with the child chunk in the second word). The chunks stay the
// caller's: the elements are built on copies.
//
// Memory: the bitmap handed out by RenderElementToBitmap belongs to the caller (DeleteObject).
#pragma once
#include <windows.h>

#include "base/status.h"
#include "engine/presentation.h"

namespace engine {

// 0, E_INVALIDARG (no context, no SIDE page, no presentation element), E_FAIL (no view could be made).
base::StatusCode RenderPageToDC(PresentationContext* context, const void* pageRecord, HDC dc, int32_t x, int32_t y,
                                int32_t width, int32_t height);
// The page at the size of the context's view (24 bits, the view's language), stretched into the
// rectangle with halftone.
base::StatusCode RenderPageScaled(PresentationContext* context, const void* pageRecord, HDC dc, int32_t x, int32_t y,
                                  int32_t width, int32_t height);
// The element of `chunk` alone on an empty presentation of width x height pixels; a chunk without
// geometry fills the whole bitmap.
base::StatusCode RenderElementToBitmap(PresentationContext* context, const qdk::QdkObject* chunk, int32_t width,
                                       int32_t height, HBITMAP* bitmap);

}  // namespace engine
