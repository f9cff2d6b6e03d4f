// SPDX-License-Identifier: Apache-2.0
// The seam between the walk over page objects and the rasteriser. Every call
// is fully specified in device pixels (y down): the walk resolves matrices,
// paints, alpha and masks, the target only draws. The target keeps a clip
// stack and, while DrawGroup runs its callback, a group layer; calls outside
// any group draw onto the target's own pixels.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/base/geometry.h"
#include "engine/font/font.h"
#include "engine/image/image.h"
#include "engine/page/graphics_state.h"
#include "engine/page/path.h"
#include "engine/page/shading.h"

namespace engine::render {

class RasterTarget;
using DrawCallback = std::function<void(RasterTarget&)>;

// One glyph outline of `face` (glyph `index`, loaded unscaled, in font
// units) placed by `matrix`, which maps font units to device pixels.
struct PlacedGlyph {
  font::FaceHandle face = nullptr;
  int index = 0;
  base::Matrix matrix;
};

// An area to fill, stroke or clip to: a path of user space with the matrix
// that maps it onto the device, or the union of glyph outlines.
struct Outline {
  const page::Path* path = nullptr;
  base::Matrix matrix;
  const std::vector<PlacedGlyph>* glyphs = nullptr;  // used when `path` is null
  page::FillRule rule = page::FillRule::kNonZero;
};

// Stroke parameters in user space; `user_to_device` maps user space onto
// the device and sizes the pen. A width under one device pixel draws one
// device pixel wide.
struct StrokeStyle {
  base::Matrix user_to_device;
  double width = 1;
  int cap = 0;
  int join = 0;
  double miter_limit = 10;
  std::vector<double> dash;  // already checked: empty, or positive lengths
  double dash_phase = 0;
};

// A shading painted through `to_device` (shading space to device).
struct ShadingSource {
  const page::Shading* shading = nullptr;
  base::Matrix to_device;
  bool paint_background = false;  // only for shading patterns, not for sh
  float background_rgb[3] = {0, 0, 0};
};

// A tiling pattern's cell, drawn once by `draw_cell` into a tile of
// width x height pixels and repeated by `tile_to_device`, which maps tile
// pixels (x right, y down, one step of the pattern per tile) onto the device.
// Uncoloured cells paint `rgb` where they leave coverage.
struct TileSource {
  // Names the cell for caching: equal identities with equal sizes and
  // colours must draw equal tiles.
  const void* identity = nullptr;
  int width = 1;
  int height = 1;
  base::Matrix tile_to_device;
  bool repeat = true;
  bool uncolored = false;
  float rgb[3] = {0, 0, 0};
  DrawCallback draw_cell;
};

struct Source {
  enum class Kind { kColor, kShading, kTile };
  Kind kind = Kind::kColor;
  float rgb[3] = {0, 0, 0};
  ShadingSource shading;
  const TileSource* tile = nullptr;
};

// A soft mask: `draw_group` draws the mask group over the device (backdrop
// already painted for luminosity masks), cut to the corners `bbox` (device,
// four points); the mask value of a pixel is its luminosity or its alpha,
// then mapped through `transfer`. `identity` names the mask for caching:
// equal identities must draw equal masks.
struct MaskSource {
  const void* identity = nullptr;
  bool luminosity = false;
  float backdrop_rgb[3] = {0, 0, 0};
  std::array<std::uint8_t, 256> transfer{};
  std::array<base::Point, 4> bbox{};
  DrawCallback draw_group;
};

struct Composite {
  double alpha = 1;
  page::BlendMode blend = page::BlendMode::kNormal;
  const MaskSource* mask = nullptr;
};

// A transparency group. `draw` draws the group's elements through the calls
// of the target that runs it; the target may run it more than once and
// each run must draw the same. An isolated group starts from a transparent
// layer; a non-isolated one from the backdrop beneath it, so that blend
// modes inside see what lies under the group. In a knockout group each
// element composites with the group's initial backdrop instead of the
// elements drawn before it.
struct GroupSource {
  bool isolated = true;
  bool knockout = false;
  std::function<void()> draw;
};

// Device rectangle in whole pixels.
struct PixelRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool IsEmpty() const { return right <= left || bottom <= top; }
};

// The pixels in both rectangles; empty (all zero) when there are none.
inline PixelRect Intersect(const PixelRect& a, const PixelRect& b) {
  PixelRect r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
              a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
  return r.IsEmpty() ? PixelRect{} : r;
}

class RasterTarget {
 public:
  virtual ~RasterTarget() = default;

  // Intersects the clip with an outline; PopClip undoes the latest push
  // made since the innermost open group began.
  virtual void PushClip(const Outline& outline) = 0;
  virtual void PopClip() = 0;

  virtual void Fill(const Outline& outline, const Source& source, const Composite& composite) = 0;
  virtual void Stroke(const Outline& outline, const StrokeStyle& style, const Source& source,
                      const Composite& composite) = 0;
  // Paints the whole clip (the sh operator).
  virtual void PaintClip(const Source& source, const Composite& composite) = 0;
  // `unit_to_device` maps the unit square (image row 0 at y = 1).
  virtual void DrawImage(const image::DecodedImage& image, const base::Matrix& unit_to_device,
                         bool interpolate, const Composite& composite) = 0;
  virtual void DrawStencil(const image::DecodedStencil& stencil,
                           const base::Matrix& unit_to_device, const Source& source,
                           const Composite& composite) = 0;
  // Draws the group's elements and composites the result as one layer.
  virtual void DrawGroup(const GroupSource& group, const Composite& composite) = 0;

  // Bounds of the current clip; empty when nothing can be drawn. A render
  // drawn in tiles gets the same bounds in every tile: the tile does not cut
  // them, so choices made from them come out alike on both sides of a seam.
  virtual PixelRect ClipBounds() = 0;
};

}  // namespace engine::render
