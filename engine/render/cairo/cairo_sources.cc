// SPDX-License-Identifier: Apache-2.0
// Shading and tiling patterns as cairo sources.
#include <algorithm>
#include <cmath>

#include "engine/base/limits.h"
#include "engine/render/cairo/cairo_target.h"
#include "engine/render/shading_raster.h"

namespace engine::render::cairo {
namespace {

// A vector of no length gives the zero vector, which avoids a division by zero.
base::Point Unit(base::Point v) {
  double length = std::hypot(v.x, v.y);
  return length > 0 ? base::Point{v.x / length, v.y / length} : base::Point{};
}

// `to_device` runs from pattern space to the device, while cairo wants the way back. The matrix
// must be invertible; ShadingPattern and TilePattern test theirs with Usable beforehand.
void SetPatternMatrix(cairo_pattern_t* pattern, const base::Matrix& to_device) {
  cairo_matrix_t m = ToCairo(to_device.Inverse());
  cairo_pattern_set_matrix(pattern, &m);
}

// cairo only blends linearly between fixed stops, so the shading's colours are sampled along the
// gradient to follow a function that is not linear.
void AddStops(cairo_pattern_t* pattern, const page::Shading& shading) {
  for (const GradientStop& stop : SampleGradient(shading, kGradientStops)) {
    cairo_pattern_add_color_stop_rgb(pattern, stop.offset, stop.rgb[0], stop.rgb[1], stop.rgb[2]);
  }
}

void CornerColor(cairo_pattern_t* mesh, int corner, const page::Shading& shading,
                 const std::vector<float>& color) {
  float rgb[3];
  VertexColor(shading, color, rgb);
  cairo_mesh_pattern_set_corner_color_rgb(mesh, static_cast<unsigned>(corner), rgb[0], rgb[1],
                                          rgb[2]);
}

void AddTriangle(cairo_pattern_t* mesh, const page::Shading& shading,
                 const std::array<page::MeshVertex, 3>& t) {
  // A patch of three sides is a Gouraud triangle; cairo closes it with a
  // fourth side of no length back at the first corner.
  cairo_mesh_pattern_begin_patch(mesh);
  cairo_mesh_pattern_move_to(mesh, t[0].point.x, t[0].point.y);
  cairo_mesh_pattern_line_to(mesh, t[1].point.x, t[1].point.y);
  cairo_mesh_pattern_line_to(mesh, t[2].point.x, t[2].point.y);
  for (int corner = 0; corner < 3; ++corner) CornerColor(mesh, corner, shading, t[corner].color);
  // Corner 3 coincides with corner 0 and takes its colour. Left unset, cairo would make it
  // transparent black and the triangle would fade toward that corner.
  CornerColor(mesh, 3, shading, t[0].color);
  cairo_mesh_pattern_end_patch(mesh);
}

void AddPatch(cairo_pattern_t* mesh, const page::Shading& shading,
              const page::Shading::Patch& patch) {
  // points[i * 4 + j] is p_ij; the boundary runs p00 p03 p33 p30 as the
  // corner colours do, and cairo's control point k sits next to corner k.
  auto p = [&](int i, int j) { return patch.points[static_cast<std::size_t>(i * 4 + j)]; };
  auto curve = [&](base::Point a, base::Point b, base::Point c) {
    cairo_mesh_pattern_curve_to(mesh, a.x, a.y, b.x, b.y, c.x, c.y);
  };
  cairo_mesh_pattern_begin_patch(mesh);
  cairo_mesh_pattern_move_to(mesh, p(0, 0).x, p(0, 0).y);
  // Each curve starts where the one before ended, so only two handles and an end point are given.
  // The second and fourth sides walk along i, the first and third along j, and the last returns to
  // p00.
  curve(p(0, 1), p(0, 2), p(0, 3));
  curve(p(1, 3), p(2, 3), p(3, 3));
  curve(p(3, 2), p(3, 1), p(3, 0));
  curve(p(2, 0), p(1, 0), p(0, 0));
  // In corner order, p11 lies by p00, p12 by p03, p22 by p33 and p21 by p30. Plain index order
  // would swap the last two and twist the surface.
  const base::Point inner[4] = {p(1, 1), p(1, 2), p(2, 2), p(2, 1)};
  for (unsigned k = 0; k < 4; ++k) cairo_mesh_pattern_set_control_point(mesh, k, inner[k].x, inner[k].y);
  for (int corner = 0; corner < 4; ++corner) {
    CornerColor(mesh, corner, shading, patch.colors[static_cast<std::size_t>(corner)]);
  }
  cairo_mesh_pattern_end_patch(mesh);
}

}  // namespace

// Null means there is no pattern to paint with. When the pattern reads from a raster, `keep`
// receives the owner of those pixels and the caller must hold it for as long as the pattern is
// used; gradients and meshes without a function leave it alone.
PatternPtr CairoTarget::ShadingPattern(const ShadingSource& source, std::shared_ptr<void>& keep) {
  if (!Usable(source.to_device)) return nullptr;
  switch (source.shading->type) {
    case 1: return FunctionPattern(source, keep);
    case 2:
    case 3: return GradientPattern(source);
    case 4:
    case 5:
    case 6:
    case 7: return MeshPattern(source, keep);
    default: return nullptr;
  }
}

PatternPtr CairoTarget::GradientPattern(const ShadingSource& source) {
  const page::Shading& s = *source.shading;
  const auto& c = s.coords;
  PatternPtr pattern;
  if (s.type == 2) {
    // An axis of no length gives no direction for the colours to run in.
    if (c[0] == c[2] && c[1] == c[3]) return nullptr;
    pattern.reset(cairo_pattern_create_linear(c[0], c[1], c[2], c[3]));
  } else {
    // The negated comparisons turn away NaN as well as negative radii. Two circles of radius zero
    // enclose nothing to paint.
    if (!(c[2] >= 0) || !(c[5] >= 0) || (c[2] == 0 && c[5] == 0)) return nullptr;
    // Unlike an axial shading, a radial one cannot have its surplus extension cut off by a half
    // plane, so a single extended end is built into the circles themselves.
    if (s.extend_start != s.extend_end) return OneSidedRadial(source);
    pattern.reset(cairo_pattern_create_radial(c[0], c[1], c[2], c[3], c[4], c[5]));
  }
  if (cairo_pattern_status(pattern.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  AddStops(pattern.get(), s);
  // cairo has one extend for both ends; a one-sided extend is padded here
  // and cut back by ClipToShadingBounds for axial shadings.
  bool extend = s.extend_start || s.extend_end;
  cairo_pattern_set_extend(pattern.get(), extend ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
  SetPatternMatrix(pattern.get(), source.to_device);
  return pattern;
}

// cairo extends both ends of a gradient or neither. One end alone is had by
// moving that end's circle along the family of circles (radius r0 + t dr)
// until it covers the clip, or until its radius reaches zero, and giving
// the added part of the gradient the end colour.
PatternPtr CairoTarget::OneSidedRadial(const ShadingSource& source) {
  const page::Shading& s = *source.shading;
  const auto& c = s.coords;
  double dr = c[5] - c[2];
  PixelRect clip = ClipBounds();
  // The clip is taken back into shading space so that it can be measured in the same units as the
  // coords.
  base::Rect area = source.to_device.Inverse().ApplyRect(
      base::Rect{double(clip.left), double(clip.top), double(clip.right), double(clip.bottom)});
  // A generous bound on the radius needed: the farthest the clip gets from the start centre on
  // each axis, plus the distance between the centres, plus both radii.
  double reach = std::hypot(std::max(std::fabs(area.left - c[0]), std::fabs(area.right - c[0])),
                            std::max(std::fabs(area.bottom - c[1]), std::fabs(area.top - c[1]))) +
                 std::hypot(c[3] - c[0], c[4] - c[1]) + c[2] + c[5];
  // Past this the gradient's own part gets too few of pixman's stop steps.
  constexpr double kMaxReach = 64;
  // Dividing by the change in radius turns the distance into steps of t: a reach of 500 with dr =
  // 50 gives 10. The floor of 1e-9 avoids dividing by zero when the radii are equal, where the cap
  // normally decides.
  double far = std::min(kMaxReach, reach / std::max(std::fabs(dr), 1e-9));
  double lo = 0, hi = 1;
  // Going back from a growing circle, the radius shrinks to zero at t = -r0 / dr: radii 10 and 50
  // give lo = -0.25. If the circle does not grow, it is moved back by `far` instead.
  if (s.extend_start) lo = dr > 0 ? -c[2] / dr : -far;
  // The mirror case: radii 50 and 10 reach zero at t = 50 / 40 = 1.25. Circles that do not shrink
  // go on to 1 + far.
  if (s.extend_end) hi = dr < 0 ? c[2] / -dr : 1 + far;
  // A range with hi above lo also keeps the division that places the stops below from being by
  // zero.
  if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo)) return nullptr;
  auto x = [&](double t) { return c[0] + t * (c[3] - c[0]); };
  auto y = [&](double t) { return c[1] + t * (c[4] - c[1]); };
  // Rounding can leave the radius just under zero at the end where it vanishes, and cairo needs it
  // non-negative.
  auto r = [&](double t) { return std::max(0.0, c[2] + t * dr); };
  PatternPtr pattern(cairo_pattern_create_radial(x(lo), y(lo), r(lo), x(hi), y(hi), r(hi)));
  if (cairo_pattern_status(pattern.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  std::vector<GradientStop> stops = SampleGradient(s, kGradientStops);
  const GradientStop& first = stops.front();
  const GradientStop& last = stops.back();
  // This stop and the one at 1 hold the end colours over the added parts; on the side that was not
  // moved they merely repeat the stop already there.
  cairo_pattern_add_color_stop_rgb(pattern.get(), 0, first.rgb[0], first.rgb[1], first.rgb[2]);
  for (const GradientStop& stop : stops) {
    // Offsets are rescaled from lo .. hi to 0 .. 1. With lo = -0.25 and hi = 1, the shading's own
    // start lands at 0.2 and its end at 1, leaving 0 to 0.2 in the first colour.
    cairo_pattern_add_color_stop_rgb(pattern.get(), (stop.offset - lo) / (hi - lo), stop.rgb[0],
                                     stop.rgb[1], stop.rgb[2]);
  }
  cairo_pattern_add_color_stop_rgb(pattern.get(), 1, last.rgb[0], last.rgb[1], last.rgb[2]);
  // The extension is already part of the circles, so cairo must add none; the end that does not
  // extend stays cut off.
  cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_NONE);
  SetPatternMatrix(pattern.get(), source.to_device);
  return pattern;
}

PatternPtr CairoTarget::MeshPattern(const ShadingSource& source, std::shared_ptr<void>& keep) {
  const page::Shading& s = *source.shading;
  std::size_t elements = s.type <= 5 ? s.triangles.size() : s.patches.size();
  // An empty mesh has nothing to draw, and the upper limit bounds the work spent on a single
  // shading.
  if (elements == 0 || elements > base::kMaxMeshElements) return nullptr;
  if (s.function) {
    // cairo interpolates colours; a function's colours follow t instead.
    PixelRect area = Intersect(ClipBounds(), MeshBounds(s, source.to_device));
    auto raster = std::make_shared<ShadingRaster>();
    // The area comes from the whole clip, with the drawable part passed separately, because the
    // two differ when a tile is being drawn.
    if (!RasterizeMeshShading(s, source.to_device, area, DrawableBounds(), *raster)) return nullptr;
    return RasterPattern(std::move(raster), keep);
  }
  PatternPtr mesh(cairo_pattern_create_mesh());
  if (s.type <= 5) {
    for (const auto& triangle : s.triangles) AddTriangle(mesh.get(), s, triangle);
  } else {
    for (const auto& patch : s.patches) AddPatch(mesh.get(), s, patch);
  }
  // A cairo pattern remembers its first error and ignores later calls, so one test after all the
  // patches covers them together.
  if (cairo_pattern_status(mesh.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  SetPatternMatrix(mesh.get(), source.to_device);
  return mesh;
}

PatternPtr CairoTarget::FunctionPattern(const ShadingSource& source, std::shared_ptr<void>& keep) {
  const page::Shading& s = *source.shading;
  // The domain is stored as x0 x1 y0 y1 but the rectangle takes x0 y0 x1 y1, hence the swapped
  // middle indices.
  base::Rect domain{s.domain[0], s.domain[2], s.domain[1], s.domain[3]};
  base::Rect device = s.matrix.Then(source.to_device).ApplyRect(domain);
  PixelRect area = ClipBounds();
  // Edges are rounded outwards, so pixels that the domain covers only partly stay in the area. The
  // rectangle's `bottom` is its smaller y, which on the device is the top edge.
  area.left = std::max(area.left, static_cast<int>(std::floor(std::max(device.left, -kMaxDeviceCoordinate))));
  area.top = std::max(area.top, static_cast<int>(std::floor(std::max(device.bottom, -kMaxDeviceCoordinate))));
  area.right = std::min(area.right, static_cast<int>(std::ceil(std::min(device.right, kMaxDeviceCoordinate))));
  area.bottom = std::min(area.bottom, static_cast<int>(std::ceil(std::min(device.top, kMaxDeviceCoordinate))));
  auto raster = std::make_shared<ShadingRaster>();
  if (!RasterizeFunctionShading(s, source.to_device, area, DrawableBounds(), *raster)) return nullptr;
  return RasterPattern(std::move(raster), keep);
}

PatternPtr CairoTarget::RasterPattern(std::shared_ptr<ShadingRaster> raster,
                                      std::shared_ptr<void>& keep) {
  image::DecodedImage& pixels = raster->pixels;
  if (pixels.width < 1 || pixels.height < 1 || pixels.width > kMaxSurfaceSide ||
      pixels.height > kMaxSurfaceSide) {
    return nullptr;
  }
  // The surface borrows the raster's bytes, so the raster must outlive each use of the pattern.
  SurfacePtr surface(cairo_image_surface_create_for_data(pixels.bgra.data(), CAIRO_FORMAT_ARGB32,
                                                         pixels.width, pixels.height,
                                                         pixels.width * 4));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  PatternPtr pattern(cairo_pattern_create_for_surface(surface.get()));
  base::Matrix to_device = base::Matrix{1.0 / pixels.width, 0, 0, -1.0 / pixels.height, 0, 1}
                               .Then(raster->unit_to_device);
  // A raster flagged coarse is blended between its pixels; any other is read pixel for pixel,
  // without softening.
  cairo_pattern_set_filter(pattern.get(), raster->coarse ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
  // Outside the raster the shading paints nothing.
  cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_NONE);
  SetPatternMatrix(pattern.get(), to_device);
  // Sharing ownership through `keep` is what holds the pixels once this function's own pointer is
  // gone.
  keep = raster;
  return pattern;
}

// Both clips below narrow the current one and stay in force on return, so the caller has to
// restore the cairo state when the shading is done.
void CairoTarget::ClipToShadingBounds(const ShadingSource& source) {
  const page::Shading& s = *source.shading;
  const base::Matrix& m = source.to_device;
  if (!Usable(m)) return;
  if (s.bbox) {
    const base::Rect& b = *s.bbox;
    // The corners are mapped one by one because a rotated or skewed box is no longer an upright
    // rectangle on the device.
    base::Point corners[4] = {m.Apply({b.left, b.bottom}), m.Apply({b.right, b.bottom}),
                              m.Apply({b.right, b.top}), m.Apply({b.left, b.top})};
    AppendPolygon(corners, 4);
    cairo_clip(cr_);
  }
  if (s.type != 2 || s.extend_start == s.extend_end) return;
  // The side that does not extend ends at the line through its end point,
  // across the axis; keep the half plane toward the other end.
  const auto& c = s.coords;
  base::Point axis = Unit(m.ApplyVector({c[2] - c[0], c[3] - c[1]}));
  // The perpendicular is taken in shading space and then mapped, since a skew does not keep right
  // angles. Under x' = x + y, the axis (1, 0) stays put but its perpendicular (0, 1) maps to the
  // direction (1, 1), along which the colour is constant.
  base::Point across = Unit(m.ApplyVector({-(c[3] - c[1]), c[2] - c[0]}));
  // Exactly one end extends at this point, so the other is the one to cut.
  bool cut_start = !s.extend_start;
  base::Point origin = m.Apply(cut_start ? base::Point{c[0], c[1]} : base::Point{c[2], c[3]});
  // The half plane as a square only just covering the clip: cairo's
  // smoothed clipping misplaces edges near a polygon of far-off corners.
  PixelRect clip = ClipBounds();
  double far = 16;
  for (double x : {double(clip.left), double(clip.right)}) {
    for (double y : {double(clip.top), double(clip.bottom)}) {
      // The farthest clip corner sets the size. With the origin at (100, 100) and a clip from 0 to
      // 400 both ways, that corner is about 424 away and `far` becomes about 440.
      far = std::max(far, std::hypot(x - origin.x, y - origin.y) + 16);
    }
  }
  far = std::min(far, 2 * kMaxDeviceCoordinate);
  // The axis points from start to end, so a cut at the start keeps the side ahead of it and a cut
  // at the end the side behind.
  double toward = cut_start ? far : -far;
  base::Point corners[4] = {
      {origin.x - across.x * far, origin.y - across.y * far},
      {origin.x + across.x * far, origin.y + across.y * far},
      {origin.x + across.x * far + axis.x * toward, origin.y + across.y * far + axis.y * toward},
      {origin.x - across.x * far + axis.x * toward, origin.y - across.y * far + axis.y * toward}};
  AppendPolygon(corners, 4);
  cairo_clip(cr_);
}

SurfacePtr CairoTarget::RenderTile(const TileSource& tile) {
  // The area is multiplied in 64 bits, as two sides within the limit can still make a cell larger
  // than kMaxLayerPixels.
  if (tile.width < 1 || tile.height < 1 || tile.width > kMaxSurfaceSide ||
      tile.height > kMaxSurfaceSide ||
      static_cast<long long>(tile.width) * tile.height > kMaxLayerPixels) {
    return nullptr;
  }
  SurfacePtr cell(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, tile.width, tile.height));
  if (cairo_surface_status(cell.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  if (tile.draw_cell) {
    // The inner target lives only in this block, so it is gone before the cell's pixels are
    // flushed and used.
    CairoTarget sub(cell.get(), PixelRect{0, 0, tile.width, tile.height}, smoothing_, glyphs_);
    tile.draw_cell(sub);
  }
  cairo_surface_flush(cell.get());
  if (!tile.uncolored) return cell;
  // An uncoloured cell is a shape: its coverage paints the given colour.
  SurfacePtr colored(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, tile.width, tile.height));
  if (cairo_surface_status(colored.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_t* cr = cairo_create(colored.get());
  cairo_set_source_rgb(cr, tile.rgb[0], tile.rgb[1], tile.rgb[2]);
  // Only the cell's alpha counts in a mask, so colours its drawing may have set have no effect.
  cairo_mask_surface(cr, cell.get(), 0, 0);
  cairo_destroy(cr);
  cairo_surface_flush(colored.get());
  return colored;
}

PatternPtr CairoTarget::TilePattern(const TileSource& tile) {
  if (!Usable(tile.tile_to_device)) return nullptr;
  CachedTile& c = tile_cache_;
  // A tile without an identity never matches. Size and colour are compared too, because the same
  // cell at another scale or in another colour needs different pixels.
  bool hit = tile.identity && c.surface && c.identity == tile.identity && c.width == tile.width &&
             c.height == tile.height && c.uncolored == tile.uncolored &&
             std::equal(tile.rgb, tile.rgb + 3, c.rgb);
  if (!hit) {
    SurfacePtr surface = RenderTile(tile);
    // A failed rendering returns before the cache is touched, so the tile held there stays usable.
    if (!surface) return nullptr;
    c = CachedTile{tile.identity, tile.width, tile.height, tile.uncolored,
                   {tile.rgb[0], tile.rgb[1], tile.rgb[2]}, std::move(surface)};
  }
  // The pattern takes its own reference to the surface and stays valid if a later tile replaces
  // the cache's single entry.
  PatternPtr pattern(cairo_pattern_create_for_surface(c.surface.get()));
  cairo_pattern_set_extend(pattern.get(), tile.repeat ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_NONE);
  cairo_pattern_set_filter(pattern.get(),
                           smoothing_.image ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
  SetPatternMatrix(pattern.get(), tile.tile_to_device);
  return pattern;
}

}  // namespace engine::render::cairo
