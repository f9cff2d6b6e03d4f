// SPDX-License-Identifier: Apache-2.0
#include "engine/render/cairo/cairo_target.h"

#include <algorithm>
#include <cmath>

namespace engine::render::cairo {
namespace {

double ClampCoordinate(double v) {
  if (!(v == v)) return 0;
  return std::clamp(v, -kMaxDeviceCoordinate, kMaxDeviceCoordinate);
}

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

cairo_matrix_t ToCairo(const base::Matrix& m) {
  cairo_matrix_t c;
  cairo_matrix_init(&c, m.a, m.b, m.c, m.d, m.e, m.f);
  return c;
}

bool Usable(const base::Matrix& m) { return m.IsFinite() && m.IsInvertible(); }

CairoTarget::CairoTarget(cairo_surface_t* surface, const Smoothing& smoothing, GlyphCache& glyphs)
    : cr_(cairo_create(surface)), smoothing_(smoothing), glyphs_(glyphs) {}

CairoTarget::~CairoTarget() {
  // Unwind whatever a failed walk left open, innermost first.
  while (!group_clip_depths_.empty()) {
    EndGroup(Composite{});
  }
  base_clip_depth_ = 0;
  while (clip_depth_ > 0) PopClip();
  cairo_surface_flush(cairo_get_target(cr_));
  cairo_destroy(cr_);
}

void CairoTarget::SetAntialias(bool text) {
  bool smooth = text ? smoothing_.text : smoothing_.path;
  cairo_set_antialias(cr_, smooth ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

double CairoTarget::AppendPath(const std::vector<page::PathVerb>& verbs,
                               const std::vector<base::Point>& points,
                               const base::Matrix& matrix) {
  double length = 0;
  base::Point current{}, start{};
  bool has_current = false;
  std::size_t next = 0;
  auto take = [&]() -> base::Point {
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
        length += Distance(current, p);
        current = p;
        has_current = true;
        break;
      }
      case page::PathVerb::kCurve: {
        base::Point c1 = take(), c2 = take(), p = take();
        if (!has_current) cairo_move_to(cr_, c1.x, c1.y), current = start = c1;
        cairo_curve_to(cr_, c1.x, c1.y, c2.x, c2.y, p.x, p.y);
        length += Distance(current, c1) + Distance(c1, c2) + Distance(c2, p);
        current = p;
        has_current = true;
        break;
      }
      case page::PathVerb::kClose:
        if (has_current) {
          cairo_close_path(cr_);
          length += Distance(current, start);
          current = start;
        }
        break;
    }
  }
  return length;
}

double CairoTarget::AppendOutline(const Outline& outline) {
  cairo_new_path(cr_);
  if (outline.path) {
    return AppendPath(outline.path->Verbs(), outline.path->Points(), outline.matrix);
  }
  double length = 0;
  if (!outline.glyphs) return length;
  for (const PlacedGlyph& glyph : *outline.glyphs) {
    const GlyphPath& path = glyphs_.Get(glyph.face, glyph.index);
    length += AppendPath(path.verbs, path.points, glyph.matrix);
  }
  return length;
}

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
  cairo_save(cr_);
  ++clip_depth_;
  AppendOutline(outline);
  cairo_set_fill_rule(cr_, outline.rule == page::FillRule::kEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                                    : CAIRO_FILL_RULE_WINDING);
  SetAntialias(outline.glyphs != nullptr && !outline.path);
  cairo_clip(cr_);
}

void CairoTarget::PopClip() {
  int floor = group_clip_depths_.empty() ? base_clip_depth_ : group_clip_depths_.back();
  if (clip_depth_ <= floor) return;
  cairo_restore(cr_);
  --clip_depth_;
}

PixelRect CairoTarget::ClipBounds() {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
  PixelRect r{static_cast<int>(std::floor(ClampCoordinate(x0))),
              static_cast<int>(std::floor(ClampCoordinate(y0))),
              static_cast<int>(std::ceil(ClampCoordinate(x1))),
              static_cast<int>(std::ceil(ClampCoordinate(y1)))};
  return r.IsEmpty() ? PixelRect{} : r;
}

void CairoTarget::Fill(const Outline& outline, const Source& source, const Composite& composite) {
  bool text = outline.glyphs != nullptr && !outline.path;
  Composited(composite, true, [&](double alpha) {
    PaintSource(source, alpha, [&] {
      AppendOutline(outline);
      cairo_set_fill_rule(cr_, outline.rule == page::FillRule::kEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                                        : CAIRO_FILL_RULE_WINDING);
      SetAntialias(text);
      if (alpha >= 1 || source.kind == Source::Kind::kColor) {
        cairo_fill(cr_);
      } else {
        cairo_clip(cr_);
        cairo_paint_with_alpha(cr_, alpha);
      }
    });
  });
}

void CairoTarget::Stroke(const Outline& outline, const StrokeStyle& style, const Source& source,
                         const Composite& composite) {
  if (!Usable(style.user_to_device) || !(style.width >= 0)) return;
  double scale = style.user_to_device.ExpansionFactor();
  // A pen thinner than a pixel would drop pixels without anti-aliasing; it
  // draws exactly one device pixel wide instead.
  bool hairline = style.width * scale < 1;
  double dash_scale = hairline ? scale : 1;
  std::vector<double> dash = style.dash;
  double period = 0;
  for (double& d : dash) period += (d *= dash_scale);
  bool text = outline.glyphs != nullptr && !outline.path;
  Composited(composite, source.kind == Source::Kind::kColor, [&](double alpha) {
    PaintSource(source, alpha, [&] {
      double length = AppendOutline(outline);
      double device_period = hairline ? period : period * scale;
      bool dashed = !dash.empty() && device_period > 0 && length / device_period < kMaxDashes;
      if (!hairline) {
        cairo_matrix_t pen = ToCairo(style.user_to_device);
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
      cairo_identity_matrix(cr_);
    });
  });
}

void CairoTarget::PaintClip(const Source& source, const Composite& composite) {
  Composited(composite, true, [&](double alpha) {
    PaintSource(source, alpha, [&] {
      if (alpha >= 1 || source.kind == Source::Kind::kColor) {
        cairo_paint(cr_);
      } else {
        cairo_paint_with_alpha(cr_, alpha);
      }
    });
  });
}

void CairoTarget::Composited(const Composite& composite, bool honours_alpha,
                             const std::function<void(double alpha)>& draw) {
  if (!(composite.alpha > 0)) return;
  double alpha = std::min(composite.alpha, 1.0);
  cairo_surface_t* mask = nullptr;
  if (composite.mask) {
    bool empty = false;
    mask = MaskFor(*composite.mask, empty);
    if (empty) return;
  }
  cairo_save(cr_);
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
    cairo_push_group(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    cairo_set_source(cr_, layer);
    cairo_paint_with_alpha(cr_, composite.alpha);
    faded.reset(cairo_pop_group(cr_));
  }
  cairo_set_source(cr_, faded ? faded.get() : layer);
  cairo_mask_surface(cr_, mask, 0, 0);
}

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
    cairo_save(cr_);
    area();
    cairo_restore(cr_);
  }
  std::shared_ptr<void> keep;
  PatternPtr pattern = ShadingPattern(source, keep);
  if (pattern) {
    cairo_set_source(cr_, pattern.get());
    area();
  }
  cairo_restore(cr_);
}

void CairoTarget::BeginGroup() {
  cairo_push_group(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  group_clip_depths_.push_back(clip_depth_);
}

void CairoTarget::EndGroup(const Composite& composite) {
  if (group_clip_depths_.empty()) return;
  while (clip_depth_ > group_clip_depths_.back()) {
    cairo_restore(cr_);
    --clip_depth_;
  }
  group_clip_depths_.pop_back();
  PatternPtr layer(cairo_pop_group(cr_));
  if (!(composite.alpha > 0)) return;
  cairo_surface_t* mask = nullptr;
  if (composite.mask) {
    bool empty = false;
    mask = MaskFor(*composite.mask, empty);
    if (empty) return;
  }
  cairo_save(cr_);
  CompositeLayer(layer.get(), Composite{std::min(composite.alpha, 1.0), composite.blend, nullptr},
                 mask);
  cairo_restore(cr_);
}

std::unique_ptr<RasterTarget> MakeBitmapTarget(Bitmap& bitmap, const PixelRect& clip,
                                               const Smoothing& smoothing, GlyphCache& glyphs) {
  cairo_format_t format = bitmap.HasAlpha() ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
  if (cairo_format_stride_for_width(format, bitmap.Width()) != bitmap.Stride()) return nullptr;
  SurfacePtr surface(cairo_image_surface_create_for_data(bitmap.Buffer(), format, bitmap.Width(),
                                                         bitmap.Height(), bitmap.Stride()));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  auto target = std::make_unique<CairoTarget>(surface.get(), smoothing, glyphs);
  if (!target->Ok()) return nullptr;
  page::Path rect;
  rect.AppendRect(clip.left, clip.top, static_cast<double>(clip.right) - clip.left,
                  static_cast<double>(clip.bottom) - clip.top);
  target->PushClip(Outline{&rect, base::Matrix{}, nullptr, page::FillRule::kNonZero});
  target->SealBaseClip();
  return target;
}

}  // namespace engine::render::cairo
