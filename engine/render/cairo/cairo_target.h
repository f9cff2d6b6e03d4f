// SPDX-License-Identifier: Apache-2.0
// RasterTarget over a cairo image surface: the device is the surface's
// pixel grid (with its device offset), the context's matrix stays identity
// between calls and every path is emitted in device pixels.
#pragma once

#include <cairo.h>

#include <functional>
#include <memory>
#include <vector>

#include "engine/render/cairo/bitmap_target.h"
#include "engine/render/glyph_cache.h"
#include "engine/render/raster_target.h"
#include "engine/render/shading_raster.h"

namespace engine::render::cairo {

// Owners of cairo objects, so no early return leaks one.
struct PatternDeleter {
  void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};
struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using PatternPtr = std::unique_ptr<cairo_pattern_t, PatternDeleter>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// Device coordinates are kept well inside cairo's 24.8 fixed point range.
inline constexpr double kMaxDeviceCoordinate = 4'000'000;
// Pixels of one offscreen layer that the backend makes itself (tiles, masks).
inline constexpr long long kMaxLayerPixels = 1ll << 26;
// Dashes one stroke may produce before it is drawn solid instead.
inline constexpr double kMaxDashes = 1'000'000;
// Non-isolated groups drawn twice (for their own alpha) nest this deep at
// most; deeper ones draw once, as isolated groups: each level doubles the
// drawing below it.
inline constexpr int kMaxTwiceDrawnGroups = 2;
// Pixels of the layers that knockout elements of one target may take in
// all; past them elements composite as they would outside a knockout group,
// so that a crafted page of many large elements still ends soon.
inline constexpr double kMaxKnockoutPixels = 1u << 31;
class CairoTarget final : public RasterTarget {
 public:
  // Draws on `surface`; takes a reference of its own. `frame` is the area
  // that ClipBounds starts from: the whole render, of which the surface may
  // hold one tile.
  CairoTarget(cairo_surface_t* surface, const PixelRect& frame, const Smoothing& smoothing,
              GlyphCache& glyphs);
  ~CairoTarget() override;
  CairoTarget(const CairoTarget&) = delete;
  CairoTarget& operator=(const CairoTarget&) = delete;

  bool Ok() const { return cairo_status(cr_) == CAIRO_STATUS_SUCCESS; }
  // Pixels of `surface` to put back as they are now once the target is
  // done: all but `keep`, which is in device pixels.
  void RestoreOutside(cairo_surface_t* surface, const PixelRect& keep);
  // The clips pushed so far stay for the target's life: PopClip never
  // removes them.
  void SealBaseClip() { base_clip_depth_ = clip_depth_; }

  void PushClip(const Outline& outline) override;
  void PopClip() override;
  void Fill(const Outline& outline, const Source& source, const Composite& composite) override;
  void Stroke(const Outline& outline, const StrokeStyle& style, const Source& source,
              const Composite& composite) override;
  void PaintClip(const Source& source, const Composite& composite) override;
  void DrawImage(const image::DecodedImage& image, const base::Matrix& unit_to_device,
                 bool interpolate, const Composite& composite) override;
  void DrawStencil(const image::DecodedStencil& stencil, const base::Matrix& unit_to_device,
                   const Source& source, const Composite& composite) override;
  void DrawGroup(const GroupSource& group, const Composite& composite) override;
  PixelRect ClipBounds() override;

 private:
  // How a drawing applies the alpha it is given: in its source colour, by
  // painting with it, or not at all (it must then draw into a layer).
  enum class AlphaUse { kInSource, kPainted, kNone };
  using DrawFunction = std::function<void(double alpha)>;

  // Paths, in device pixels; the result is the length of the control
  // polygon when `measure` asks for it (only dashing needs it), else 0.
  double AppendOutline(const Outline& outline, bool measure = false);
  double AppendPath(const std::vector<page::PathVerb>& verbs, const std::vector<base::Point>& points,
                    const base::Matrix& matrix, bool measure);
  void AppendPolygon(const base::Point* corners, int count);
  void SetAntialias(bool text);
  // Clips to the current path (after a cairo_save made for the clip) and
  // keeps ClipBounds in step; RestoreClip undoes the latest.
  void ClipToPath();
  void RestoreClip();
  // The clip's extent on this surface: ClipBounds cut to the tile.
  PixelRect DrawableBounds();

  // Draws with `draw` composited as `composite` says; in a knockout group
  // the drawing is one element and knocks out what is under it.
  void Composited(const Composite& composite, AlphaUse use, const DrawFunction& draw,
                  const PixelRect* extent = nullptr);
  void CompositedDirect(const Composite& composite, bool honours_alpha, const DrawFunction& draw);
  void CompositeLayer(cairo_pattern_t* layer, const Composite& composite, cairo_surface_t* mask);
  // Sets `source` as cairo's source at `alpha` and runs `area` (which emits
  // and paints an area with the current source), clipped for shadings as
  // their BBox and extends require.
  void PaintSource(const Source& source, double alpha, const std::function<void()>& area);
  void PaintShading(const ShadingSource& shading, double alpha, const std::function<void()>& area);

  // Groups and knockout (cairo_groups.cc).
  struct GroupLevel {
    int clip_depth = 0;
    bool isolated = true;
    bool knockout = false;
    // What the group started from when it is not isolated; not owned, and
    // unchanged while the group is open since drawing goes to the layer.
    cairo_surface_t* backdrop = nullptr;
  };
  bool InKnockout() const { return !groups_.empty() && groups_.back().knockout; }
  PatternPtr DrawLayer(const GroupSource& group, bool isolated);
  PatternPtr CloseLayer();
  cairo_surface_t* BackdropOfNewGroup();
  PatternPtr RemoveBackdrop(cairo_pattern_t* with_backdrop, cairo_pattern_t* alone,
                            cairo_surface_t* backdrop);
  void CompositeOverBackdrop(cairo_pattern_t* layer, const Composite& composite);
  void CompositeGroupLayer(cairo_pattern_t* layer, const Composite& composite);
  void KnockoutElement(const Composite& composite, AlphaUse use, const DrawFunction& draw,
                       const PixelRect* extent);
  PixelRect OutlineExtent(const Outline& outline, double pad);

  // Patterns (cairo_sources.cc).
  PatternPtr ShadingPattern(const ShadingSource& source, std::shared_ptr<void>& keep);
  PatternPtr GradientPattern(const ShadingSource& source);
  PatternPtr OneSidedRadial(const ShadingSource& source);
  PatternPtr MeshPattern(const ShadingSource& source, std::shared_ptr<void>& keep);
  PatternPtr FunctionPattern(const ShadingSource& source, std::shared_ptr<void>& keep);
  PatternPtr RasterPattern(std::shared_ptr<ShadingRaster> raster, std::shared_ptr<void>& keep);
  void ClipToShadingBounds(const ShadingSource& source);
  PatternPtr TilePattern(const TileSource& tile);
  SurfacePtr RenderTile(const TileSource& tile);

  // Soft masks (cairo_masks.cc): an A8 surface over the clip bounds, owned
  // by the cache below; null when nothing would show.
  cairo_surface_t* MaskFor(const MaskSource& mask, bool& empty);
  SurfacePtr BuildMask(const MaskSource& mask, const PixelRect& rect, const PixelRect& frame);

  cairo_t* cr_;
  Smoothing smoothing_;
  GlyphCache& glyphs_;
  int clip_depth_ = 0;
  int base_clip_depth_ = 0;
  // The same clips over an unbounded surface that draws nothing, so that
  // cairo gives their extents without the tile's edges.
  cairo_t* shadow_;
  // Rows of the surface outside the kept rectangle, saved before drawing.
  struct SavedRows {
    std::uint8_t* origin = nullptr;  // the surface's first pixel
    int stride = 0;
    struct Run {
      int x, y, width;  // surface pixels
      std::size_t offset;
    };
    std::vector<Run> runs;
    std::vector<std::uint8_t> bytes;
  } saved_;
  std::vector<GroupLevel> groups_;
  int twice_drawn_ = 0;
  double knockout_pixels_ = 0;

  struct CachedMask {
    const void* identity = nullptr;
    PixelRect rect;
    SurfacePtr surface;
  };
  CachedMask mask_cache_;
  struct CachedTile {
    const void* identity = nullptr;
    int width = 0;
    int height = 0;
    bool uncolored = false;
    float rgb[3] = {0, 0, 0};
    SurfacePtr surface;
  };
  CachedTile tile_cache_;
};

// cairo's operator for a blend mode.
cairo_operator_t BlendOperator(page::BlendMode mode);
// A cairo matrix of a base one.
cairo_matrix_t ToCairo(const base::Matrix& m);
// `m` is usable as a cairo matrix: finite and invertible.
bool Usable(const base::Matrix& m);

}  // namespace engine::render::cairo
