// SPDX-License-Identifier: Apache-2.0
// The one way into the cairo backend from outside render/cairo/: a target
// drawing onto a bitmap's own pixels. No cairo type appears here.
#pragma once

#include <memory>

#include "engine/render/bitmap.h"
#include "engine/render/glyph_cache.h"
#include "engine/render/raster_target.h"

namespace engine::render::cairo {

struct Smoothing {
  bool text = true;
  bool image = true;
  bool path = true;
};

// Draws onto `bitmap` (which must outlive the target) within `clip`; the
// pixels are final when the target is destroyed. Null when cairo refuses
// the surface.
std::unique_ptr<RasterTarget> MakeBitmapTarget(Bitmap& bitmap, const PixelRect& clip,
                                               const Smoothing& smoothing, GlyphCache& glyphs);

}  // namespace engine::render::cairo
