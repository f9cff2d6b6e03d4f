// SPDX-License-Identifier: Apache-2.0
// The one way into the cairo backend from outside render/cairo/: a target
// drawing onto a bitmap's own pixels. No cairo type appears here.
#pragma once

#include <memory>

#include "engine/render/bitmap.h"
#include "engine/render/glyph_cache.h"
#include "engine/render/raster_target.h"

namespace engine::render::cairo {

// cairo refuses image surfaces with a side past this, so larger bitmaps are
// drawn in tiles.
inline constexpr int kMaxSurfaceSide = 32767;
// A tile is drawn on a surface reaching this far past it on every side,
// whose pixels beyond the tile are put back afterwards: cairo does not draw
// quite alike near a surface's edge and away from it, and the tile's own
// pixels must come out as one surface over the whole bitmap would draw them.
inline constexpr int kTileMargin = 64;
inline constexpr int kMaxTileSide = kMaxSurfaceSide - 2 * kTileMargin;

struct Smoothing {
  bool text = true;
  bool image = true;
  bool path = true;
};

// Draws onto `bitmap` (which must outlive the target) within `clip`; the
// pixels are final when the target is destroyed. Null when cairo refuses
// the surface, as it does for a clip with a side past kMaxTileSide.
std::unique_ptr<RasterTarget> MakeBitmapTarget(Bitmap& bitmap, const PixelRect& clip,
                                               const Smoothing& smoothing, GlyphCache& glyphs);

// The same for one tile of a render within `clip`: only the pixels of
// `tile` (cut to the bitmap, at most kMaxTileSide a side) change, drawn
// over the bitmap's own buffer, as one target over the whole clip would
// draw them (up to cairo's own variation, see kTileMargin).
std::unique_ptr<RasterTarget> MakeBitmapTileTarget(Bitmap& bitmap, const PixelRect& clip,
                                                   const PixelRect& tile,
                                                   const Smoothing& smoothing,
                                                   GlyphCache& glyphs);

}  // namespace engine::render::cairo
