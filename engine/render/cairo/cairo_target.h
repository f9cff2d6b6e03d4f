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

class CairoTarget final : public RasterTarget {
 public:
  // Draws on `surface`; takes a reference of its own.
  CairoTarget(cairo_surface_t* surface, const Smoothing& smoothing, GlyphCache& glyphs);
  ~CairoTarget() override;
  CairoTarget(const CairoTarget&) = delete;
  CairoTarget& operator=(const CairoTarget&) = delete;

  bool Ok() const { return cairo_status(cr_) == CAIRO_STATUS_SUCCESS; }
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
  void BeginGroup() override;
  void EndGroup(const Composite& composite) override;
  PixelRect ClipBounds() override;

 private:
  // Paths, in device pixels; the result is the length of the control polygon.
  double AppendOutline(const Outline& outline);
  double AppendPath(const std::vector<page::PathVerb>& verbs, const std::vector<base::Point>& points,
                    const base::Matrix& matrix);
  void AppendPolygon(const base::Point* corners, int count);
  void SetAntialias(bool text);

  // Draws with `draw`, which paints at the alpha it is given, composited as
  // the composite says. `honours_alpha` tells whether `draw` can apply the
  // alpha itself; if not, or for a soft mask, it draws into a layer.
  void Composited(const Composite& composite, bool honours_alpha,
                  const std::function<void(double alpha)>& draw);
  void CompositeLayer(cairo_pattern_t* layer, const Composite& composite, cairo_surface_t* mask);
  // Sets `source` as cairo's source at `alpha` and runs `area` (which emits
  // and paints an area with the current source), clipped for shadings as
  // their BBox and extends require.
  void PaintSource(const Source& source, double alpha, const std::function<void()>& area);
  void PaintShading(const ShadingSource& shading, double alpha, const std::function<void()>& area);

  // Patterns (cairo_sources.cc).
  PatternPtr ShadingPattern(const ShadingSource& source, std::shared_ptr<void>& keep);
  PatternPtr GradientPattern(const ShadingSource& source);
  PatternPtr OneSidedRadial(const ShadingSource& source);
  PatternPtr MeshPattern(const ShadingSource& source);
  PatternPtr FunctionPattern(const ShadingSource& source, std::shared_ptr<void>& keep);
  void ClipToShadingBounds(const ShadingSource& source);
  PatternPtr TilePattern(const TileSource& tile);
  SurfacePtr RenderTile(const TileSource& tile);

  // Soft masks (cairo_masks.cc): an A8 surface over the clip bounds, owned
  // by the cache below; null when nothing would show.
  cairo_surface_t* MaskFor(const MaskSource& mask, bool& empty);
  SurfacePtr BuildMask(const MaskSource& mask, const PixelRect& rect);

  cairo_t* cr_;
  Smoothing smoothing_;
  GlyphCache& glyphs_;
  int clip_depth_ = 0;
  int base_clip_depth_ = 0;
  std::vector<int> group_clip_depths_;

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
