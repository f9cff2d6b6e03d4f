// SPDX-License-Identifier: Apache-2.0
// Soft masks: the mask group drawn over the clip bounds, reduced to one
// coverage byte a pixel.
#include <cstring>

#include "engine/render/cairo/cairo_target.h"

namespace engine::render::cairo {
namespace {

bool Contains(const PixelRect& outer, const PixelRect& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}

// Premultiplied ARGB to the mask's value: luminosity masks are drawn over
// an opaque backdrop, so their pixels are opaque and need no unpremultiply.
std::uint8_t MaskValue(std::uint32_t pixel, bool luminosity) {
  if (!luminosity) return static_cast<std::uint8_t>(pixel >> 24);
  std::uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
  return static_cast<std::uint8_t>((77 * r + 151 * g + 28 * b + 128) >> 8);
}

}  // namespace

cairo_surface_t* CairoTarget::MaskFor(const MaskSource& mask, bool& empty) {
  // Only what can show is masked; in a tile that is the tile's
  // share of the clip, and the mask group inside still sees the whole.
  PixelRect rect = DrawableBounds();
  empty = rect.IsEmpty();
  if (empty) return nullptr;
  CachedMask& c = mask_cache_;
  if (mask.identity && c.surface && c.identity == mask.identity && Contains(c.rect, rect)) {
    return c.surface.get();
  }
  long long w = static_cast<long long>(rect.right) - rect.left;
  long long h = static_cast<long long>(rect.bottom) - rect.top;
  // A mask that cannot be had leaves the object unmasked rather than gone.
  if (w > kMaxSurfaceSide || h > kMaxSurfaceSide || w * h > kMaxLayerPixels) return nullptr;
  SurfacePtr surface = BuildMask(mask, rect, ClipBounds());
  if (!surface) return nullptr;
  c = CachedMask{mask.identity, rect, std::move(surface)};
  return c.surface.get();
}

SurfacePtr CairoTarget::BuildMask(const MaskSource& mask, const PixelRect& rect,
                                  const PixelRect& frame) {
  int w = rect.right - rect.left, h = rect.bottom - rect.top;
  SurfacePtr group(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  SurfacePtr values(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h));
  if (cairo_surface_status(group.get()) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_status(values.get()) != CAIRO_STATUS_SUCCESS) {
    return nullptr;
  }
  cairo_surface_set_device_offset(group.get(), -rect.left, -rect.top);
  {
    CairoTarget sub(group.get(), frame, smoothing_, glyphs_);
    if (mask.luminosity) {
      cairo_set_source_rgb(sub.cr_, mask.backdrop_rgb[0], mask.backdrop_rgb[1], mask.backdrop_rgb[2]);
      cairo_paint(sub.cr_);
    }
    cairo_save(sub.cr_);
    sub.AppendPolygon(mask.bbox.data(), 4);
    sub.ClipToPath();
    sub.SealBaseClip();
    if (mask.draw_group) mask.draw_group(sub);
  }
  cairo_surface_flush(group.get());
  cairo_surface_flush(values.get());
  const unsigned char* in = cairo_image_surface_get_data(group.get());
  unsigned char* out = cairo_image_surface_get_data(values.get());
  int in_stride = cairo_image_surface_get_stride(group.get());
  int out_stride = cairo_image_surface_get_stride(values.get());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint32_t pixel;
      std::memcpy(&pixel, in + static_cast<std::size_t>(y) * in_stride + x * 4, 4);
      out[static_cast<std::size_t>(y) * out_stride + x] = mask.transfer[MaskValue(pixel, mask.luminosity)];
    }
  }
  cairo_surface_mark_dirty(values.get());
  cairo_surface_set_device_offset(values.get(), -rect.left, -rect.top);
  return values;
}

}  // namespace engine::render::cairo
