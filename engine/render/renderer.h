// SPDX-License-Identifier: Apache-2.0
// Drawing pages: the walk over a page's objects onto a bitmap.
#pragma once

#include <vector>

#include "engine/base/geometry.h"
#include "engine/page/page.h"
#include "engine/page/page_object.h"
#include "engine/render/bitmap.h"
#include "engine/render/raster_target.h"

class CPDF_Document;

namespace engine::render {

// Render flags of the C interface.
inline constexpr int kRenderAnnotations = 0x01;
inline constexpr int kRenderNoSmoothText = 0x1000;
inline constexpr int kRenderNoSmoothImage = 0x2000;
inline constexpr int kRenderNoSmoothPath = 0x4000;

struct RenderOptions {
  int flags = 0;
  // Runs Type 3 glyph procedures, and keeps glyph outlines between renders;
  // without a document, Type 3 text is not drawn.
  CPDF_Document* document = nullptr;
  // Largest side of the tiles that the bitmap is drawn in; 0 or past
  // cairo::kMaxTileSide means that size. Smaller tiles draw the same
  // pixels without smoothing (smoothed edges and gradients within a level
  // or two), more slowly: a test hook for the seams between tiles.
  int tile_side = 0;
};

// Draws object lists, one after the other, through `display` (page space to
// device pixels) onto `bitmap`, cut to `clip`.
void RenderObjectLists(const std::vector<const page::ObjectList*>& lists,
                       const base::Matrix& display, const PixelRect& clip,
                       const RenderOptions& options, Bitmap& bitmap);

// The matrix that draws `page` as displayed into the rectangle at
// (start_x, start_y) of size_x x size_y pixels, turned `rotate` quarter
// turns clockwise.
base::Matrix PageToDevice(const page::Page& page, int start_x, int start_y, int size_x,
                          int size_y, int rotate);

// Draws the page (and, with kRenderAnnotations, its annotations) into that
// rectangle, cut to the bitmap.
void RenderPage(page::Page& page, Bitmap& bitmap, int start_x, int start_y, int size_x,
                int size_y, int rotate, int flags);

}  // namespace engine::render
