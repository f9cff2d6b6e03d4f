// SPDX-License-Identifier: Apache-2.0
// Paints (colours, shading and tiling patterns), stroke styles and
// compositing (alpha, blend mode, soft mask) of one object.
#include <algorithm>
#include <cmath>

#include "engine/base/limits.h"
#include "engine/render/walker.h"

namespace engine::render {
namespace {

// One pattern tile at device resolution is kept within these.
constexpr int kMaxTileSide = 4096;
// 16,777,216 pixels, the area of a 4096 by 4096 tile. The area limit shrinks both sides alike,
// while the side limit also catches long, narrow tiles whose area is small.
constexpr double kMaxTilePixels = 16.0 * 1024 * 1024;
// Cells of a pattern whose BBox is wider than its step reach into this many
// neighbouring steps, at most.
constexpr int kMaxCellOverlap = 4;

// NaN fails the first comparison and becomes 0, so callers can round or store the result without
// checking it.
float Unit(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

// Samples the transfer function at the 256 mask levels i / 255. Without a function the table is
// the identity: 128 goes in as 128 / 255 and comes back as 128.
std::array<std::uint8_t, 256> TransferTable(const color::Function* transfer) {
  std::array<std::uint8_t, 256> table{};
  // The function writes as many outputs as it has; only the first is used.
  std::vector<float> out(transfer ? static_cast<std::size_t>(std::max(transfer->Outputs(), 1)) : 1);
  for (int i = 0; i < 256; ++i) {
    float in = static_cast<float>(i) / 255.0f;
    out[0] = in;
    // A failed call may have touched out[0], so the input is put back and that level maps to
    // itself.
    if (transfer && !transfer->Call(std::span<const float>(&in, 1), out)) out[0] = in;
    table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::lround(Unit(out[0]) * 255.0f));
  }
  return table;
}

// Device corners of a rect of page space; an empty rect means no bound.
std::array<base::Point, 4> Corners(const base::Rect& r, const base::Matrix& display) {
  if (r.IsEmpty()) {
    constexpr double kFar = 1'000'000;
    return {base::Point{-kFar, -kFar}, {kFar, -kFar}, {kFar, kFar}, {-kFar, kFar}};
  }
  // Four points rather than a rect, because display may rotate or skew the box.
  return {display.Apply({r.left, r.bottom}), display.Apply({r.right, r.bottom}),
          display.Apply({r.right, r.top}), display.Apply({r.left, r.top})};
}

// Negative, non-finite or all-zero dashes draw a solid line, as readers do.
std::vector<double> CheckedDash(const std::vector<double>& dash) {
  double total = 0;
  for (double d : dash) {
    if (!std::isfinite(d) || d < 0) return {};
    total += d;
  }
  // Finite dashes can still add up to infinity, such as two of 1e308, so the sum is checked as
  // well as each entry.
  if (!(total > 0) || !std::isfinite(total)) return {};
  return dash;
}

}  // namespace

// A forced paint replaces the colours that objects set themselves. DrawType3Glyphs uses it to give
// uncoloured glyphs the fill of their text. The result refers into the state or the frame's paint
// and must not outlive them.
const page::Paint& Walker::FillPaint(const page::GraphicsState& state, const Frame& frame) const {
  return frame.forced_paint ? *frame.forced_paint : state.fill;
}

const page::Paint& Walker::StrokePaint(const page::GraphicsState& state, const Frame& frame) const {
  return frame.forced_paint ? *frame.forced_paint : state.stroke;
}

// Replaces numbers a rasterizer could not use: a negative width counts by its size, a non-finite
// one becomes 0, and a bad miter limit falls back to 10, PDF's initial value. The width stays in
// user space, with the matrix beside it.
StrokeStyle Walker::MakeStrokeStyle(const page::GraphicsState& state,
                                    const base::Matrix& user_to_device) const {
  StrokeStyle style;
  style.user_to_device = user_to_device;
  style.width = std::isfinite(state.line_width) ? std::fabs(state.line_width) : 0;
  style.cap = state.line_cap;
  style.join = state.line_join;
  style.miter_limit = std::isfinite(state.miter_limit) ? state.miter_limit : 10;
  style.dash = CheckedDash(state.dash);
  style.dash_phase = std::isfinite(state.dash_phase) ? state.dash_phase : 0;
  return style;
}

// Sorts a paint into tiling, shading or plain colour. The plain colour path never sets
// out.visible, so pass a freshly made ResolvedPaint, as Draw does for each fill and stroke.
void Walker::ResolvePaint(const page::Paint& paint, const Frame& frame, ResolvedPaint& out) {
  if (paint.pattern) {
    const page::Pattern& pattern = *paint.pattern;
    if (pattern.tiling) {
      ResolveTile(pattern, paint, frame, out);
      return;
    }
    ShadingSource& s = out.source.shading;
    s.shading = pattern.shading.get();
    // Pattern space goes through the pattern's own matrix, then the paint's base, then display.
    // The CTM of the painted object is not read here.
    s.to_device = pattern.matrix.Then(paint.pattern_base).Then(frame.display);
    out.source.kind = Source::Kind::kShading;
    out.visible = s.shading != nullptr && Placeable(s.to_device);
    if (out.visible && s.shading->background && s.shading->space) {
      s.shading->space->ToRgb(*s.shading->background, s.background_rgb);
      s.paint_background = true;
    }
    return;
  }
  if (paint.space && paint.space->PaintsNothing()) {
    out.visible = false;
    return;
  }
  out.source.kind = Source::Kind::kColor;
  for (int i = 0; i < 3; ++i) out.source.rgb[i] = Unit(paint.rgb[i]);
}

// Describes one lattice step as a bitmap tile and, where cells are few or the tile loses detail,
// also plans drawing them directly. out.visible starts false so that every early return paints
// nothing. out.source.tile points into out itself, so out must stay in place while the source is
// used.
void Walker::ResolveTile(const page::Pattern& pattern, const page::Paint& paint,
                         const Frame& frame, ResolvedPaint& out) {
  out.visible = false;
  base::Matrix to_device = pattern.matrix.Then(paint.pattern_base).Then(frame.display);
  base::Rect bbox = pattern.bbox.Normalized();
  if (pattern_depth_ >= base::kMaxPatternDepth || !pattern.cell || !Placeable(to_device) ||
      bbox.IsEmpty() || !std::isfinite(bbox.Width()) || !std::isfinite(bbox.Height())) {
    return;
  }
  // The sign of a step does not change the lattice, so only its size is kept.
  double xs = std::fabs(pattern.x_step), ys = std::fabs(pattern.y_step);
  // Without a usable step the cell is drawn once, where it stands.
  bool repeat = std::isfinite(xs) && std::isfinite(ys) && xs > 0 && ys > 0;
  if (!repeat) xs = bbox.Width(), ys = bbox.Height();
  // Length in device pixels of one step along each pattern axis, rotation included: a step of 10
  // under a scale of 2 gives 20.
  double sx = std::hypot(to_device.a, to_device.b) * xs;
  double sy = std::hypot(to_device.c, to_device.d) * ys;
  // The square root spreads the reduction over both sides. For 8192 by 8192 pixels the area is 4
  // times the limit, so shrink is 2 and the tile becomes 4096 by 4096.
  double shrink = std::max(1.0, std::sqrt(sx * sy / kMaxTilePixels));
  TileSource& tile = out.tile;
  tile.identity = &pattern;
  // Rounding up and clamping change only the resolution: the tile matrix divides the step by the
  // final width and height, so the tile still spans exactly one step.
  tile.width = static_cast<int>(std::clamp(std::ceil(sx / shrink), 1.0, double{kMaxTileSide}));
  tile.height = static_cast<int>(std::clamp(std::ceil(sy / shrink), 1.0, double{kMaxTileSide}));
  tile.repeat = repeat;
  tile.uncolored = pattern.paint_type == 2;
  for (int i = 0; i < 3; ++i) tile.rgb[i] = Unit(paint.rgb[i]);
  // Tile pixels to pattern space: one step per tile, from the BBox corner.
  base::Matrix tile_to_pattern{xs / tile.width, 0, 0, ys / tile.height, bbox.left, bbox.bottom};
  tile.tile_to_device = tile_to_pattern.Then(to_device);
  if (!Placeable(tile.tile_to_device)) return;
  base::Matrix cell_display = tile_to_pattern.Inverse();
  // How many earlier cells reach into this tile. A BBox 25 wide with a step of 10 gives ceil(2.5)
  // - 1 = 2, so the cells at -2, -1 and 0 are drawn.
  int kx = repeat ? std::clamp(static_cast<int>(std::ceil(bbox.Width() / xs)) - 1, 0, kMaxCellOverlap) : 0;
  int ky = repeat ? std::clamp(static_cast<int>(std::ceil(bbox.Height() / ys)) - 1, 0, kMaxCellOverlap) : 0;
  const page::ObjectList* cell = pattern.cell.get();
  // Runs later, when the target needs the tile. It borrows this walker and the pattern's cell, so
  // both must still exist then; the numbers are copied.
  tile.draw_cell = [this, cell, cell_display, bbox, xs, ys, kx, ky](RasterTarget& target) {
    page::Path bounds;
    bounds.AppendRect(bbox.left, bbox.bottom, bbox.Width(), bbox.Height());
    for (int i = -kx; i <= 0; ++i) {
      for (int j = -ky; j <= 0; ++j) {
        Frame f;
        f.display = base::Matrix::Translate(i * xs, j * ys).Then(cell_display);
        // A mask's identity is its SoftMask pointer alone, which is the same in every copy of the
        // cell. Shifted copies place the mask elsewhere, so only the unshifted one may offer it
        // for caching.
        f.cache_masks = i == 0 && j == 0;
        target.PushClip(Outline{&bounds, f.display, nullptr, page::FillRule::kNonZero});
        {
          // The raised pattern depth is what ends patterns that use themselves in their cells. The
          // braces destroy the nested walker before the cell's clip is popped.
          Walker walker(target, options_, glyphs_, mask_depth_, pattern_depth_ + 1);
          walker.DrawList(*cell, f);
        }
        target.PopClip();
      }
    }
  };
  out.source.kind = Source::Kind::kTile;
  out.source.tile = &out.tile;
  out.visible = true;
  if (repeat) PlanDirectCells(pattern, to_device, xs, ys, shrink > 1 || sx > kMaxTileSide || sy > kMaxTileSide, out);
  if (out.direct.use && pattern.paint_type == 2) {
    for (int i = 0; i < 3; ++i) out.direct.uncolored.rgb[i] = tile.rgb[i];
  }
}

// Chooses drawing the cells one by one over the tile, by setting out.direct.use. On an early
// return the tile made by ResolveTile stands.
void Walker::PlanDirectCells(const page::Pattern& pattern, const base::Matrix& to_device,
                             double xs, double ys, bool shrunk, ResolvedPaint& out) {
  PixelRect clip = target_.ClipBounds();
  if (clip.IsEmpty()) return;
  base::Rect device{static_cast<double>(clip.left), static_cast<double>(clip.top),
                    static_cast<double>(clip.right), static_cast<double>(clip.bottom)};
  // The bounding rect of the clip in pattern space. Under rotation it is larger than the clip, so
  // some cells outside may be counted, but none inside is missed.
  base::Rect area = to_device.Inverse().ApplyRect(device);
  base::Rect bbox = pattern.bbox.Normalized();
  // Lattice steps whose cell (the BBox moved by i, j steps) meets the area.
  double i0 = std::floor((area.left - bbox.right) / xs), i1 = std::ceil((area.right - bbox.left) / xs);
  // With an area from 0 to 100, a BBox from 0 to 10 and a step of 10, j runs from -1 to 10: 12
  // rows, including those that only touch the edge.
  double j0 = std::floor((area.bottom - bbox.top) / ys), j1 = std::ceil((area.top - bbox.bottom) / ys);
  double cells = (i1 - i0 + 1) * (j1 - j0 + 1);
  constexpr double kFewCells = 16, kMaxDirectCells = 1024;
  // A lattice of 12 by 12 is 144 cells: too many for a full-resolution tile, but accepted when the
  // tile was shrunk and would look coarse.
  if (!std::isfinite(cells) || cells > (shrunk ? kMaxDirectCells : kFewCells)) return;
  auto& d = out.direct;
  d.use = true;
  d.pattern = &pattern;
  d.to_device = to_device;
  d.step_x = xs;
  d.step_y = ys;
  d.first_i = static_cast<int>(i0), d.last_i = static_cast<int>(i1);
  d.first_j = static_cast<int>(j0), d.last_j = static_cast<int>(j1);
}

void Walker::ResolveComposite(const page::GraphicsState& state, double alpha, const Frame& frame,
                              ResolvedComposite& out) {
  // A non-finite alpha counts as opaque.
  out.composite.alpha = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0;
  out.composite.blend = state.blend;
  const page::SoftMask* sm = state.soft_mask.get();
  // Masks nested past the limit are dropped: the object shows unmasked.
  if (!sm || !sm->group || mask_depth_ >= base::kMaxSoftMaskDepth) return;
  MaskSource& mask = out.mask;
  mask.identity = frame.cache_masks ? sm : nullptr;
  mask.luminosity = sm->luminosity;
  for (int i = 0; i < 3; ++i) mask.backdrop_rgb[i] = Unit(sm->backdrop_rgb[i]);
  mask.transfer = TransferTable(sm->transfer.get());
  mask.bbox = Corners(sm->bbox_device_independent, frame.display);
  // The copied pointer keeps the group alive for as long as draw_group exists; this walker is only
  // borrowed and must outlive the call.
  std::shared_ptr<const page::ObjectList> group = sm->group;
  base::Matrix display = frame.display;
  mask.draw_group = [this, group, display](RasterTarget& target) {
    Walker walker(target, options_, glyphs_, mask_depth_ + 1, pattern_depth_);
    Frame f;
    f.display = display;
    walker.DrawList(*group, f);
  };
  // Points into out, so out must not be moved or destroyed before the composite has been used.
  out.composite.mask = &mask;
}

}  // namespace engine::render
