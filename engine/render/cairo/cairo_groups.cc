// SPDX-License-Identifier: Apache-2.0
// Transparency groups: isolated and non-isolated layers, the group's own
// colour and alpha recovered from a layer drawn over its backdrop, and
// knockout elements.
//
// A non-isolated group's elements are drawn onto a copy of the backdrop.
// Where the group then composites with Normal and a weight k (its alpha
// times its soft mask), taking the backdrop's contribution out again and
// compositing comes to backdrop + k * (layer - backdrop) in premultiplied
// terms, which cairo's SOURCE operator computes through the weight. A
// blend mode needs the group's colour without the backdrop: with the
// group's alpha a (from a second, isolated drawing of the elements) the
// premultiplied colour is layer - backdrop * (1 - a).
//
// Knockout elements replace what the group holds within their shape by
// their composite with the group's initial backdrop: each is drawn over that
// backdrop into a layer of its own, its shape is its coverage drawn opaque,
// and SOURCE through the shape puts it in place. Alone in an isolated group
// a plain colour composites with transparency, which SOURCE gives at once.
// A nested group's shape is taken from its alpha.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/render/cairo/cairo_target.h"

namespace engine::render::cairo {
namespace {

// The image surface behind a group's pattern, flushed; null when it is not
// one.
cairo_surface_t* ImageOf(cairo_pattern_t* pattern) {
  cairo_surface_t* surface = nullptr;
  if (!pattern || cairo_pattern_get_surface(pattern, &surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
    return nullptr;
  }
  cairo_surface_flush(surface);
  return surface;
}

std::uint32_t PixelAt(const unsigned char* data, int stride, int x, int y) {
  std::uint32_t v;
  std::memcpy(&v, data + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4, 4);
  return v;
}

// Premultiplied with_backdrop - backdrop * (1 - alpha), channel by channel,
// cut to 0 .. alpha.
std::uint32_t OwnColor(std::uint32_t with, std::uint32_t backdrop, std::uint32_t alpha) {
  std::uint32_t out = alpha << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    int w = static_cast<int>((with >> shift) & 0xFF);
    int b = static_cast<int>((backdrop >> shift) & 0xFF);
    int c = w - (b * (255 - static_cast<int>(alpha)) + 127) / 255;
    out |= static_cast<std::uint32_t>(std::clamp(c, 0, static_cast<int>(alpha))) << shift;
  }
  return out;
}

}  // namespace

void CairoTarget::DrawGroup(const GroupSource& group, const Composite& composite) {
  if (!group.draw) return;
  if (group.isolated) {
    PatternPtr layer = DrawLayer(group, true);
    if (layer) CompositeGroupLayer(layer.get(), composite);
    return;
  }
  // An outer knockout replaces with the group's own colour, and a blend
  // mode blends it: both need the backdrop taken out first.
  if (composite.blend == page::BlendMode::kNormal && !InKnockout()) {
    PatternPtr layer = DrawLayer(group, false);
    if (layer) CompositeOverBackdrop(layer.get(), composite);
    return;
  }
  if (twice_drawn_ >= kMaxTwiceDrawnGroups) {
    PatternPtr layer = DrawLayer(group, true);
    if (layer) CompositeGroupLayer(layer.get(), composite);
    return;
  }
  cairo_surface_t* backdrop = BackdropOfNewGroup();
  ++twice_drawn_;
  PatternPtr alone, with_backdrop;
  try {
    alone = DrawLayer(group, true);
    with_backdrop = DrawLayer(group, false);
  } catch (...) {
    --twice_drawn_;
    throw;
  }
  --twice_drawn_;
  if (!alone || !with_backdrop) return;
  PatternPtr own = RemoveBackdrop(with_backdrop.get(), alone.get(), backdrop);
  CompositeGroupLayer(own ? own.get() : alone.get(), composite);
}

// Inside a knockout group every element, a nested group too, composites
// with that group's initial backdrop (transparent when it is isolated)
// rather than with what the elements before it left.
cairo_surface_t* CairoTarget::BackdropOfNewGroup() {
  if (InKnockout()) return groups_.back().isolated ? nullptr : groups_.back().backdrop;
  return cairo_get_group_target(cr_);
}

PatternPtr CairoTarget::DrawLayer(const GroupSource& group, bool isolated) {
  cairo_surface_t* backdrop = isolated ? nullptr : BackdropOfNewGroup();
  cairo_push_group(cr_);
  if (backdrop) {
    cairo_set_source_surface(cr_, backdrop, 0, 0);
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr_);
  }
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  groups_.push_back(GroupLevel{clip_depth_, isolated, group.knockout, backdrop});
  // The layer closes however the drawing ends, so cairo's groups and the
  // clip stack stay balanced.
  try {
    group.draw();
  } catch (...) {
    CloseLayer();
    throw;
  }
  return CloseLayer();
}

PatternPtr CairoTarget::CloseLayer() {
  while (clip_depth_ > groups_.back().clip_depth) RestoreClip();
  groups_.pop_back();
  return PatternPtr(cairo_pop_group(cr_));
}

PatternPtr CairoTarget::RemoveBackdrop(cairo_pattern_t* with_backdrop, cairo_pattern_t* alone,
                                       cairo_surface_t* backdrop) {
  cairo_surface_t* with = ImageOf(with_backdrop);
  cairo_surface_t* own_alpha = ImageOf(alone);
  if (!with || !own_alpha) return nullptr;
  int w = cairo_image_surface_get_width(with), h = cairo_image_surface_get_height(with);
  if (cairo_image_surface_get_width(own_alpha) != w || cairo_image_surface_get_height(own_alpha) != h) {
    return nullptr;
  }
  double dx = 0, dy = 0;
  cairo_surface_get_device_offset(with, &dx, &dy);
  // The result starts as the backdrop under the layer's pixels.
  SurfacePtr out(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  if (cairo_surface_status(out.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_set_device_offset(out.get(), dx, dy);
  if (backdrop) {
    cairo_t* cr = cairo_create(out.get());
    cairo_set_source_surface(cr, backdrop, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  cairo_surface_flush(out.get());
  const unsigned char* wd = cairo_image_surface_get_data(with);
  const unsigned char* ad = cairo_image_surface_get_data(own_alpha);
  unsigned char* od = cairo_image_surface_get_data(out.get());
  int ws = cairo_image_surface_get_stride(with), as = cairo_image_surface_get_stride(own_alpha);
  int os = cairo_image_surface_get_stride(out.get());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint32_t alpha = PixelAt(ad, as, x, y) >> 24;
      std::uint32_t v = OwnColor(PixelAt(wd, ws, x, y), PixelAt(od, os, x, y), alpha);
      std::memcpy(od + static_cast<std::size_t>(y) * os + static_cast<std::size_t>(x) * 4, &v, 4);
    }
  }
  cairo_surface_mark_dirty(out.get());
  return PatternPtr(cairo_pattern_create_for_surface(out.get()));
}

void CairoTarget::CompositeOverBackdrop(cairo_pattern_t* layer, const Composite& composite) {
  if (!(composite.alpha > 0)) return;
  double alpha = std::min(composite.alpha, 1.0);
  cairo_surface_t* mask = nullptr;
  if (composite.mask) {
    bool empty = false;
    mask = MaskFor(*composite.mask, empty);
    if (empty) return;
  }
  cairo_save(cr_);
  PatternPtr weight;
  if (mask && alpha < 1) {
    cairo_push_group_with_content(cr_, CAIRO_CONTENT_ALPHA);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    cairo_set_source_surface(cr_, mask, 0, 0);
    cairo_paint_with_alpha(cr_, alpha);
    weight.reset(cairo_pop_group(cr_));
  }
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  cairo_set_source(cr_, layer);
  if (weight) {
    cairo_mask(cr_, weight.get());
  } else if (mask) {
    cairo_mask_surface(cr_, mask, 0, 0);
  } else {
    cairo_paint_with_alpha(cr_, alpha);
  }
  cairo_restore(cr_);
}

void CairoTarget::CompositeGroupLayer(cairo_pattern_t* layer, const Composite& composite) {
  if (InKnockout() && !composite.mask) {
    Composited(composite, AlphaUse::kPainted, [&](double alpha) {
      cairo_set_source(cr_, layer);
      cairo_paint_with_alpha(cr_, alpha);
    });
    return;
  }
  if (!(composite.alpha > 0)) return;
  cairo_surface_t* mask = nullptr;
  if (composite.mask) {
    bool empty = false;
    mask = MaskFor(*composite.mask, empty);
    if (empty) return;
  }
  cairo_save(cr_);
  CompositeLayer(layer, Composite{std::min(composite.alpha, 1.0), composite.blend, nullptr}, mask);
  cairo_restore(cr_);
}

void CairoTarget::KnockoutElement(const Composite& composite, AlphaUse use,
                                  const DrawFunction& draw, const PixelRect* extent) {
  if (!(composite.alpha > 0)) return;
  const GroupLevel& level = groups_.back();
  double alpha = std::min(composite.alpha, 1.0);
  if (level.isolated && use == AlphaUse::kInSource) {
    cairo_save(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    draw(alpha);
    cairo_restore(cr_);
    return;
  }
  // The layers need only cover the element.
  PixelRect r = extent ? Intersect(*extent, DrawableBounds()) : DrawableBounds();
  knockout_pixels_ += (static_cast<double>(r.right) - r.left) * (static_cast<double>(r.bottom) - r.top);
  if (knockout_pixels_ > kMaxKnockoutPixels) {
    CompositedDirect(composite, use != AlphaUse::kNone, draw);
    return;
  }
  cairo_save(cr_);
  if (extent) {
    cairo_rectangle(cr_, r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_clip(cr_);
  }
  cairo_push_group(cr_);
  if (!level.isolated && level.backdrop) {
    cairo_set_source_surface(cr_, level.backdrop, 0, 0);
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr_);
  }
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  CompositedDirect(composite, use != AlphaUse::kNone, draw);
  PatternPtr element(cairo_pop_group(cr_));
  cairo_push_group_with_content(cr_, CAIRO_CONTENT_ALPHA);
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  draw(1);
  PatternPtr shape(cairo_pop_group(cr_));
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  cairo_set_source(cr_, element.get());
  cairo_mask(cr_, shape.get());
  cairo_restore(cr_);
}

PixelRect CairoTarget::OutlineExtent(const Outline& outline, double pad) {
  AppendOutline(outline);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  cairo_path_extents(cr_, &x0, &y0, &x1, &y1);
  cairo_new_path(cr_);
  pad = std::clamp(pad, 0.0, kMaxDeviceCoordinate);
  auto cut = [](double v) { return std::clamp(v, -kMaxDeviceCoordinate, kMaxDeviceCoordinate); };
  return PixelRect{static_cast<int>(std::floor(cut(x0 - pad))), static_cast<int>(std::floor(cut(y0 - pad))),
                   static_cast<int>(std::ceil(cut(x1 + pad))), static_cast<int>(std::ceil(cut(y1 + pad)))};
}

}  // namespace engine::render::cairo
