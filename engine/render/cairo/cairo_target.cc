// SPDX-License-Identifier: Apache-2.0
#include "engine/render/cairo/cairo_target.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace engine::render::cairo {
namespace {

// Draws outlines, strokes and clip-wide paint on a cairo context, turning outline points into
// clamped device pixels first. Fill, Stroke and PaintClip hand a drawing closure to Composited,
// which settles alpha, blending, masks and knockout; the closure runs PaintSource, which sets the
// source and calls back to emit the area. Clips go on two contexts in step: cr_, which draws, and
// shadow_, which only reports extents. The tile factory wraps a region of a bitmap, saves the
// pixels that must not change, then pushes and seals the frame clip, all before any drawing. The
// destructor puts those pixels back, so the bitmap must outlive the target.
double ClampCoordinate(double v) {
  // Only NaN differs from itself. It is caught first because its comparisons are all false, so
  // std::clamp would let it through.
  if (!(v == v)) return 0;
  return std::clamp(v, -kMaxDeviceCoordinate, kMaxDeviceCoordinate);
}

// Clamps after the matrix is applied, so a large scale cannot escape the limit: a point mapped to
// x = 1e9 ends at 4,000,000.
base::Point ToDevice(const base::Matrix& m, base::Point p) {
  base::Point d = m.Apply(p);
  return {ClampCoordinate(d.x), ClampCoordinate(d.y)};
}

double Distance(base::Point a, base::Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

cairo_line_cap_t Cap(int cap) {
  switch (cap) {
    case 1: return CAIRO_LINE_CAP_ROUND;
    case 2: return CAIRO_LINE_CAP_SQUARE;
    default: return CAIRO_LINE_CAP_BUTT;
  }
}

cairo_line_join_t Join(int join) {
  switch (join) {
    case 1: return CAIRO_LINE_JOIN_ROUND;
    case 2: return CAIRO_LINE_JOIN_BEVEL;
    default: return CAIRO_LINE_JOIN_MITER;
  }
}

}  // namespace

// A mode without an operator of its own falls out of the switch and composites as plain OVER, just
// as kNormal does.
cairo_operator_t BlendOperator(page::BlendMode mode) {
  using page::BlendMode;
  switch (mode) {
    case BlendMode::kMultiply: return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::kScreen: return CAIRO_OPERATOR_SCREEN;
    case BlendMode::kOverlay: return CAIRO_OPERATOR_OVERLAY;
    case BlendMode::kDarken: return CAIRO_OPERATOR_DARKEN;
    case BlendMode::kLighten: return CAIRO_OPERATOR_LIGHTEN;
    case BlendMode::kColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
    case BlendMode::kColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
    case BlendMode::kHardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    case BlendMode::kSoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
    case BlendMode::kDifference: return CAIRO_OPERATOR_DIFFERENCE;
    case BlendMode::kExclusion: return CAIRO_OPERATOR_EXCLUSION;
    case BlendMode::kHue: return CAIRO_OPERATOR_HSL_HUE;
    case BlendMode::kSaturation: return CAIRO_OPERATOR_HSL_SATURATION;
    case BlendMode::kColor: return CAIRO_OPERATOR_HSL_COLOR;
    case BlendMode::kLuminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
    case BlendMode::kNormal: break;
  }
  return CAIRO_OPERATOR_OVER;
}

// cairo reads the six values as x' = a*x + c*y + e and y' = b*x + d*y + f, so the argument order
// matters.
cairo_matrix_t ToCairo(const base::Matrix& m) {
  cairo_matrix_t c;
  cairo_matrix_init(&c, m.a, m.b, m.c, m.d, m.e, m.f);
  return c;
}

// A singular matrix would put the cairo context into an error state that sticks, and every later
// drawing call on it would do nothing. Check here before cairo_set_matrix.
bool Usable(const base::Matrix& m) { return m.IsFinite() && m.IsInvertible(); }

CairoTarget::CairoTarget(cairo_surface_t* surface, const PixelRect& frame,
                         const Smoothing& smoothing, GlyphCache& glyphs)
    : cr_(cairo_create(surface)), smoothing_(smoothing), glyphs_(glyphs) {
  // The context takes its own reference, so the recording surface lives on after this local owner
  // is gone.
  SurfacePtr unbounded(cairo_recording_surface_create(CAIRO_CONTENT_ALPHA, nullptr));
  shadow_ = cairo_create(unbounded.get());
  // The frame is the outermost clip of the shadow, which keeps its extents finite while no clip is
  // pushed. The sides are subtracted as doubles so that the difference cannot overflow an int.
  cairo_rectangle(shadow_, frame.left, frame.top, static_cast<double>(frame.right) - frame.left,
                  static_cast<double>(frame.bottom) - frame.top);
  cairo_clip(shadow_);
}

CairoTarget::~CairoTarget() {
  // Groups close within DrawGroup, however it ends; only clips can remain.
  while (clip_depth_ > 0) RestoreClip();
  // Pending drawing has to reach the pixel memory before the saved rows are copied over it;
  // otherwise it could land on top of them.
  cairo_surface_flush(cairo_get_target(cr_));
  cairo_destroy(cr_);
  cairo_destroy(shadow_);
  for (const SavedRows::Run& run : saved_.runs) {
    std::memcpy(saved_.origin + static_cast<std::size_t>(run.y) * saved_.stride +
                    static_cast<std::size_t>(run.x) * 4,
                saved_.bytes.data() + run.offset, static_cast<std::size_t>(run.width) * 4);
  }
}

// Must run before the first drawing and after the surface's device offset is set. It keeps a raw
// pointer to the pixels, so their memory has to stay valid until the destructor has written them
// back.
void CairoTarget::RestoreOutside(cairo_surface_t* surface, const PixelRect& keep) {
  // The pixels are read directly below, so cairo must first finish whatever it still holds back.
  cairo_surface_flush(surface);
  double dx = 0, dy = 0;
  cairo_surface_get_device_offset(surface, &dx, &dy);
  int width = cairo_image_surface_get_width(surface);
  int height = cairo_image_surface_get_height(surface);
  // The kept rectangle in surface pixels.
  PixelRect k = Intersect(PixelRect{keep.left + static_cast<int>(dx), keep.top + static_cast<int>(dy),
                                    keep.right + static_cast<int>(dx), keep.bottom + static_cast<int>(dy)},
                          PixelRect{0, 0, width, height});
  saved_.origin = cairo_image_surface_get_data(surface);
  saved_.stride = cairo_image_surface_get_stride(surface);
  auto save = [&](int x, int y, int w) {
    if (w <= 0) return;
    // The offset is taken before the bytes are appended, so it marks where this run starts. An
    // offset stays valid when the vector grows and moves, which a pointer would not.
    saved_.runs.push_back(SavedRows::Run{x, y, w, saved_.bytes.size()});
    const std::uint8_t* from = saved_.origin + static_cast<std::size_t>(y) * saved_.stride +
                               static_cast<std::size_t>(x) * 4;
    saved_.bytes.insert(saved_.bytes.end(), from, from + static_cast<std::size_t>(w) * 4);
  };
  // Rows above and below the kept rectangle are saved whole, the others only left and right of it.
  // With width 10 and columns 2 to 8 kept, a row gives the runs (x 0, width 2) and (x 8, width 2).
  // An empty rectangle saves everything.
  for (int y = 0; y < height; ++y) {
    if (k.IsEmpty() || y < k.top || y >= k.bottom) {
      save(0, y, width);
    } else {
      save(0, y, k.left);
      save(k.right, y, width - k.right);
    }
  }
}

void CairoTarget::SetAntialias(bool text) {
  bool smooth = text ? smoothing_.text : smoothing_.path;
  cairo_set_antialias(cr_, smooth ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

// Appends to the current path without starting a new one, so that AppendOutline can gather many
// glyphs into one. Curves are measured along their control polygon, which is never shorter than
// the curve itself.
double CairoTarget::AppendPath(const std::vector<page::PathVerb>& verbs,
                               const std::vector<base::Point>& points,
                               const base::Matrix& matrix, bool measure) {
  double length = 0;
  base::Point current{}, start{};
  bool has_current = false;
  std::size_t next = 0;
  auto take = [&]() -> base::Point {
    // When the verbs ask for more points than there are, the last current point stands in, so a
    // truncated path degenerates instead of reading past the end.
    return next < points.size() ? ToDevice(matrix, points[next++]) : current;
  };
  for (page::PathVerb verb : verbs) {
    switch (verb) {
      case page::PathVerb::kMove:
        current = start = take();
        cairo_move_to(cr_, current.x, current.y);
        has_current = true;
        break;
      case page::PathVerb::kLine: {
        base::Point p = take();
        if (!has_current) cairo_move_to(cr_, p.x, p.y), start = p;
        cairo_line_to(cr_, p.x, p.y);
        if (measure) length += Distance(current, p);
        current = p;
        has_current = true;
        break;
      }
      case page::PathVerb::kCurve: {
        base::Point c1 = take(), c2 = take(), p = take();
        // A curve with no current point starts at its first control point, which is also what
        // cairo does by itself; the explicit move keeps start and current in agreement with it.
        if (!has_current) cairo_move_to(cr_, c1.x, c1.y), current = start = c1;
        cairo_curve_to(cr_, c1.x, c1.y, c2.x, c2.y, p.x, p.y);
        if (measure) length += Distance(current, c1) + Distance(c1, c2) + Distance(c2, p);
        current = p;
        has_current = true;
        break;
      }
      case page::PathVerb::kClose:
        if (has_current) {
          cairo_close_path(cr_);
          if (measure) length += Distance(current, start);
          // After a close the current point is the subpath's start, so a line that follows without
          // a move continues from there, in cairo as here.
          current = start;
        }
        break;
    }
  }
  return length;
}

// A path wins over glyphs when both are set, and an outline with neither leaves an empty path.
// Glyphs share one path, so a fill or stroke treats the whole run as a single shape and overlaps
// do not blend twice.
double CairoTarget::AppendOutline(const Outline& outline, bool measure) {
  cairo_new_path(cr_);
  if (outline.path) {
    return AppendPath(outline.path->Verbs(), outline.path->Points(), outline.matrix, measure);
  }
  double length = 0;
  if (!outline.glyphs) return length;
  for (const PlacedGlyph& glyph : *outline.glyphs) {
    const GlyphPath& path = glyphs_.Get(glyph.face, glyph.index);
    length += AppendPath(path.verbs, path.points, glyph.matrix, measure);
  }
  return length;
}

// The corners are already in device space: they are only clamped, with no matrix applied.
void CairoTarget::AppendPolygon(const base::Point* corners, int count) {
  cairo_new_path(cr_);
  for (int i = 0; i < count; ++i) {
    double x = ClampCoordinate(corners[i].x), y = ClampCoordinate(corners[i].y);
    if (i == 0) {
      cairo_move_to(cr_, x, y);
    } else {
      cairo_line_to(cr_, x, y);
    }
  }
  cairo_close_path(cr_);
}

void CairoTarget::PushClip(const Outline& outline) {
  // Pairs with the restore in RestoreClip. ClipToPath makes the matching save on the shadow, so
  // the two contexts' save stacks stay level.
  cairo_save(cr_);
  AppendOutline(outline);
  cairo_set_fill_rule(cr_, outline.rule == page::FillRule::kEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                                    : CAIRO_FILL_RULE_WINDING);
  SetAntialias(outline.glyphs != nullptr && !outline.path);
  ClipToPath();
}

// The shadow takes the same path, rule and smoothing, so its extents are
// the ones cairo gives for this clip, only not cut to this surface.
void CairoTarget::ClipToPath() {
  // The path is copied before cr_ is clipped, since cairo_clip consumes it. If the copy fails, the
  // shadow is clipped to an empty path and ClipBounds becomes empty.
  cairo_path_t* path = cairo_copy_path(cr_);
  cairo_save(shadow_);
  cairo_new_path(shadow_);
  if (path && path->status == CAIRO_STATUS_SUCCESS) cairo_append_path(shadow_, path);
  cairo_path_destroy(path);
  cairo_set_fill_rule(shadow_, cairo_get_fill_rule(cr_));
  cairo_set_antialias(shadow_, cairo_get_antialias(cr_));
  cairo_clip(shadow_);
  ++clip_depth_;
  cairo_clip(cr_);
}

void CairoTarget::RestoreClip() {
  cairo_restore(cr_);
  cairo_restore(shadow_);
  --clip_depth_;
}

void CairoTarget::PopClip() {
  // Pops stop at the depth recorded for the innermost group, or at the sealed base outside groups.
  // With one sealed clip, a surplus pop at depth 1 does nothing, so unbalanced input cannot undo a
  // clip it did not push.
  int floor = groups_.empty() ? base_clip_depth_ : groups_.back().clip_depth;
  if (clip_depth_ <= floor) return;
  RestoreClip();
}

namespace {

// Rounds outward so that partly covered pixels count: 10.2 to 19.5 becomes 10 to 20. Clamping
// first keeps the casts within int, and every empty clip comes back as the same default rectangle.
PixelRect ClipExtents(cairo_t* cr) {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  PixelRect r{static_cast<int>(std::floor(ClampCoordinate(x0))),
              static_cast<int>(std::floor(ClampCoordinate(y0))),
              static_cast<int>(std::ceil(ClampCoordinate(x1))),
              static_cast<int>(std::ceil(ClampCoordinate(y1)))};
  return r.IsEmpty() ? PixelRect{} : r;
}

}  // namespace

PixelRect CairoTarget::ClipBounds() { return ClipExtents(shadow_); }

PixelRect CairoTarget::DrawableBounds() { return Intersect(ClipExtents(cr_), ClipBounds()); }

void CairoTarget::Fill(const Outline& outline, const Source& source, const Composite& composite) {
  bool text = outline.glyphs != nullptr && !outline.path;
  PixelRect extent;
  // The extent is needed only for a knockout element; the pad of one pixel leaves room for
  // anti-aliased edges.
  if (InKnockout()) extent = OutlineExtent(outline, 1);
  AlphaUse use = source.kind == Source::Kind::kColor ? AlphaUse::kInSource : AlphaUse::kPainted;
  Composited(composite, use, [&](double alpha) {
    PaintSource(source, alpha, [&] {
      // The path is built anew on each call, because filling or clipping consumes it and
      // PaintShading may run this closure twice.
      AppendOutline(outline);
      cairo_set_fill_rule(cr_, outline.rule == page::FillRule::kEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                                        : CAIRO_FILL_RULE_WINDING);
      SetAntialias(text);
      if (alpha >= 1 || source.kind == Source::Kind::kColor) {
        cairo_fill(cr_);
      } else {
        // cairo_fill has no alpha argument, so a shading or tile is painted through the path as a
        // clip. This clip is not mirrored on the shadow and lasts only until the enclosing
        // cairo_restore.
        cairo_clip(cr_);
        cairo_paint_with_alpha(cr_, alpha);
      }
    });
  }, InKnockout() ? &extent : nullptr);
}

void CairoTarget::Stroke(const Outline& outline, const StrokeStyle& style, const Source& source,
                         const Composite& composite) {
  // The negated comparison also turns away a NaN width. A width of zero passes and is drawn as a
  // hairline.
  if (!Usable(style.user_to_device) || !(style.width >= 0)) return;
  double scale = style.user_to_device.ExpansionFactor();
  // A pen thinner than a pixel would drop pixels without anti-aliasing; it
  // draws exactly one device pixel wide instead.
  bool hairline = style.width * scale < 1;
  // A hairline is stroked under the identity matrix, so its dashes must be in device pixels
  // already; a wider pen keeps them in user units and the matrix scales them. At scale 2 a width
  // of 0.25 covers half a pixel, and a dash of 3 becomes 6.
  double dash_scale = hairline ? scale : 1;
  std::vector<double> dash = style.dash;
  double period = 0;
  for (double& d : dash) period += (d *= dash_scale);
  bool text = outline.glyphs != nullptr && !outline.path;
  PixelRect extent;
  if (InKnockout()) {
    // Joins reach past the pen by at most the miter limit, caps by half
    // the pen's diagonal.
    double pen = hairline ? 1 : style.width * scale;
    // A pen 4 pixels wide with a miter limit of 10 gives a pad of 4 * 10 / 2 + 2 = 22 pixels.
    extent = OutlineExtent(outline, pen * std::max(style.miter_limit, 1.5) / 2 + 2);
  }
  // cairo_stroke cannot fade a pattern, so a shading or tile with alpha below 1 is stroked opaque
  // into a layer that is then faded as a whole.
  AlphaUse use = source.kind == Source::Kind::kColor ? AlphaUse::kInSource : AlphaUse::kNone;
  Composited(composite, use, [&](double alpha) {
    PaintSource(source, alpha, [&] {
      double length = AppendOutline(outline, !dash.empty());
      double device_period = hairline ? period : period * scale;
      // Both lengths are in device pixels. A 1,000 pixel path with a period of 0.0005 would repeat
      // 2,000,000 times, over the limit, so it is drawn solid. A zero period is also solid, which
      // keeps the division out.
      bool dashed = !dash.empty() && device_period > 0 && length / device_period < kMaxDashes;
      if (!hairline) {
        cairo_matrix_t pen = ToCairo(style.user_to_device);
        // Set after the path is built: cairo holds the path in device space, so the matrix now
        // shapes only the pen and its dashes. The source was fixed under the identity matrix and
        // does not move either.
        cairo_set_matrix(cr_, &pen);
      }
      cairo_set_line_width(cr_, hairline ? 1.0 : style.width);
      cairo_set_line_cap(cr_, Cap(style.cap));
      cairo_set_line_join(cr_, Join(style.join));
      cairo_set_miter_limit(cr_, std::max(1.0, style.miter_limit));
      cairo_set_dash(cr_, dashed ? dash.data() : nullptr, dashed ? static_cast<int>(dash.size()) : 0,
                     style.dash_phase * dash_scale);
      SetAntialias(text);
      cairo_stroke(cr_);
      // Other drawing relies on the identity matrix between calls.
      cairo_identity_matrix(cr_);
    });
  }, InKnockout() ? &extent : nullptr);
}

// No extent is passed, as the painted area is the whole clip and there is no outline to measure.
void CairoTarget::PaintClip(const Source& source, const Composite& composite) {
  AlphaUse use = source.kind == Source::Kind::kColor ? AlphaUse::kInSource : AlphaUse::kPainted;
  Composited(composite, use, [&](double alpha) {
    PaintSource(source, alpha, [&] {
      if (alpha >= 1 || source.kind == Source::Kind::kColor) {
        cairo_paint(cr_);
      } else {
        cairo_paint_with_alpha(cr_, alpha);
      }
    });
  });
}

void CairoTarget::Composited(const Composite& composite, AlphaUse use, const DrawFunction& draw,
                             const PixelRect* extent) {
  // Soft-masked elements composite as they would outside the knockout
  // group, as both reference renderers draw them.
  if (InKnockout() && !composite.mask) {
    KnockoutElement(composite, use, draw, extent);
    return;
  }
  CompositedDirect(composite, use != AlphaUse::kNone, draw);
}

void CairoTarget::CompositedDirect(const Composite& composite, bool honours_alpha,
                                   const DrawFunction& draw) {
  // Written so that a NaN alpha draws nothing, like zero or a negative one.
  if (!(composite.alpha > 0)) return;
  double alpha = std::min(composite.alpha, 1.0);
  cairo_surface_t* mask = nullptr;
  if (composite.mask) {
    bool empty = false;
    mask = MaskFor(*composite.mask, empty);
    // An empty mask hides everything, so the drawing is skipped before any state is saved.
    if (empty) return;
  }
  cairo_save(cr_);
  // Drawing straight to the target needs no layer when there is no mask and the closure can apply
  // the alpha itself. Otherwise the element is drawn at full alpha into a layer, and alpha, blend
  // mode and mask are applied once to the result.
  if (!mask && (alpha >= 1 || honours_alpha)) {
    cairo_set_operator(cr_, BlendOperator(composite.blend));
    draw(alpha);
  } else {
    cairo_push_group(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    draw(1);
    PatternPtr layer(cairo_pop_group(cr_));
    CompositeLayer(layer.get(), Composite{alpha, composite.blend, nullptr}, mask);
  }
  cairo_restore(cr_);
}

// The caller keeps ownership of both layer and mask. The alpha is expected to be within 0 to 1
// already, as CompositedDirect clamps it.
void CairoTarget::CompositeLayer(cairo_pattern_t* layer, const Composite& composite,
                                 cairo_surface_t* mask) {
  cairo_set_operator(cr_, BlendOperator(composite.blend));
  if (!mask) {
    cairo_set_source(cr_, layer);
    cairo_paint_with_alpha(cr_, composite.alpha);
    return;
  }
  PatternPtr faded;
  if (composite.alpha < 1) {
    // cairo_mask_surface takes no alpha, so the fade goes into a second layer first. Popping that
    // group restores the blend operator set above, which the masking step then uses.
    cairo_push_group(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    cairo_set_source(cr_, layer);
    cairo_paint_with_alpha(cr_, composite.alpha);
    faded.reset(cairo_pop_group(cr_));
  }
  cairo_set_source(cr_, faded ? faded.get() : layer);
  cairo_mask_surface(cr_, mask, 0, 0);
}

// The source is set before area runs, so area must paint with the current source and not replace
// it. A missing tile, or one that yields no pattern, paints nothing.
void CairoTarget::PaintSource(const Source& source, double alpha,
                              const std::function<void()>& area) {
  switch (source.kind) {
    case Source::Kind::kColor:
      cairo_set_source_rgba(cr_, source.rgb[0], source.rgb[1], source.rgb[2], alpha);
      area();
      return;
    case Source::Kind::kShading:
      PaintShading(source.shading, alpha, area);
      return;
    case Source::Kind::kTile: {
      if (!source.tile) return;
      PatternPtr pattern = TilePattern(*source.tile);
      if (!pattern) return;
      cairo_set_source(cr_, pattern.get());
      area();
      return;
    }
  }
}

void CairoTarget::PaintShading(const ShadingSource& source, double alpha,
                               const std::function<void()>& area) {
  if (!source.shading) return;
  cairo_save(cr_);
  ClipToShadingBounds(source);
  if (source.paint_background) {
    cairo_set_source_rgba(cr_, source.background_rgb[0], source.background_rgb[1],
                          source.background_rgb[2], alpha);
    // Fill's closure may leave a clip behind. Without this inner save the shading would be clipped
    // to the same path twice, which thins anti-aliased edges.
    cairo_save(cr_);
    area();
    cairo_restore(cr_);
  }
  // Declared before the pattern so that it is destroyed after it: what it holds may back the
  // pattern's pixels. The restore below also drops the context's reference to the pattern before
  // this goes.
  std::shared_ptr<void> keep;
  PatternPtr pattern = ShadingPattern(source, keep);
  if (pattern) {
    cairo_set_source(cr_, pattern.get());
    area();
  }
  cairo_restore(cr_);
}

// Returns null when the tile misses the frame, the surface would be too large, the strides
// disagree or cairo fails, so callers must check.
std::unique_ptr<RasterTarget> MakeBitmapTileTarget(Bitmap& bitmap, const PixelRect& clip,
                                                   const PixelRect& tile,
                                                   const Smoothing& smoothing,
                                                   GlyphCache& glyphs) {
  PixelRect whole{0, 0, bitmap.Width(), bitmap.Height()};
  PixelRect frame = Intersect(clip, whole);
  PixelRect kept = Intersect(tile, frame);
  if (kept.IsEmpty()) return nullptr;
  // The margin around the tile is drawn on but put back afterwards by RestoreOutside. It is cut to
  // the frame, so tiles at the edge get less of it.
  PixelRect area = Intersect(PixelRect{kept.left - kTileMargin, kept.top - kTileMargin,
                                       kept.right + kTileMargin, kept.bottom + kTileMargin},
                             frame);
  int width = area.right - area.left, height = area.bottom - area.top;
  cairo_format_t format = bitmap.HasAlpha() ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
  if (width > kMaxSurfaceSide || height > kMaxSurfaceSide ||
      cairo_format_stride_for_width(format, bitmap.Width()) != bitmap.Stride()) {
    return nullptr;
  }
  // The tile's pixels within the bitmap's rows: the full stride steps from
  // one row of the tile to the next, and the device offset keeps device
  // coordinates those of the whole bitmap.
  std::uint8_t* origin = bitmap.Buffer() + static_cast<std::size_t>(area.top) * bitmap.Stride() +
                         static_cast<std::size_t>(area.left) * 4;
  SurfacePtr surface(
      cairo_image_surface_create_for_data(origin, format, width, height, bitmap.Stride()));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  // With a stride of 4000 and an area starting at (100, 50), the buffer begins 50 * 4000 + 100 * 4
  // = 200,400 bytes in, and this offset makes device point (100, 50) its first pixel.
  cairo_surface_set_device_offset(surface.get(), -area.left, -area.top);
  auto target = std::make_unique<CairoTarget>(surface.get(), frame, smoothing, glyphs);
  if (!target->Ok()) return nullptr;
  if (area.left != kept.left || area.top != kept.top || area.right != kept.right ||
      area.bottom != kept.bottom) {
    target->RestoreOutside(surface.get(), kept);
  }
  page::Path rect;
  rect.AppendRect(frame.left, frame.top, static_cast<double>(frame.right) - frame.left,
                  static_cast<double>(frame.bottom) - frame.top);
  // The local path may be passed by address because PushClip turns it into a cairo clip before
  // returning.
  target->PushClip(Outline{&rect, base::Matrix{}, nullptr, page::FillRule::kNonZero});
  target->SealBaseClip();
  return target;
}

std::unique_ptr<RasterTarget> MakeBitmapTarget(Bitmap& bitmap, const PixelRect& clip,
                                               const Smoothing& smoothing, GlyphCache& glyphs) {
  // The clip doubles as the tile, so the kept area equals the whole frame and no pixels need
  // saving.
  return MakeBitmapTileTarget(bitmap, clip, clip, smoothing, glyphs);
}

}  // namespace engine::render::cairo
