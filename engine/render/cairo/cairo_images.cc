// SPDX-License-Identifier: Apache-2.0
// Images and stencil masks as cairo surface patterns.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/render/cairo/cairo_target.h"

namespace engine::render::cairo {
namespace {

// Samples of an oversized raster, every `step`-th pixel, so cairo accepts it.
struct Reduced {
  std::vector<std::uint8_t> bytes;
  int width = 0;
  int height = 0;
};

// One step serves both axes, rounded up so that neither side stays above kMaxSurfaceSide. A 70000
// by 1000 raster gets step 3, as 2 * 32767 falls short of 70000, and becomes 23333 by 333. A side
// shorter than the step would come to 0 and is held at 1, taking its sample from row or column 0.
Reduced Reduce(const std::uint8_t* data, int width, int height, int pixel_bytes) {
  int step = std::max((width + kMaxSurfaceSide - 1) / kMaxSurfaceSide,
                      (height + kMaxSurfaceSide - 1) / kMaxSurfaceSide);
  Reduced r;
  r.width = std::max(1, width / step);
  r.height = std::max(1, height / step);
  r.bytes.resize(static_cast<std::size_t>(r.width) * r.height * pixel_bytes);
  for (int y = 0; y < r.height; ++y) {
    for (int x = 0; x < r.width; ++x) {
      std::size_t from = (static_cast<std::size_t>(y) * step * width + static_cast<std::size_t>(x) * step) * pixel_bytes;
      std::memcpy(&r.bytes[(static_cast<std::size_t>(y) * r.width + x) * pixel_bytes], data + from,
                  pixel_bytes);
    }
  }
  return r;
}

// Device pixels that the image's unit square covers, with a pixel of margin.
PixelRect CornersExtent(const base::Point (&corners)[4]) {
  double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
  for (const base::Point& p : corners) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  // Coordinates are cut before the cast, since converting a double that an int cannot hold is
  // undefined.
  auto cut = [](double v) { return std::clamp(v, -kMaxDeviceCoordinate, kMaxDeviceCoordinate); };
  return PixelRect{static_cast<int>(std::floor(cut(x0))) - 1, static_cast<int>(std::floor(cut(y0))) - 1,
                   static_cast<int>(std::ceil(cut(x1))) + 1, static_cast<int>(std::ceil(cut(y1))) + 1};
}

// Maps image pixels (row 0 at the top of the unit square) to the device.
base::Matrix PixelsToDevice(int width, int height, const base::Matrix& unit_to_device) {
  // Pixel (0, 0) goes to (0, 1) in the unit square and pixel (0, height) to (0, 0), which turns
  // the image's downward rows into the square's upward y.
  return base::Matrix{1.0 / width, 0, 0, -1.0 / height, 0, 1}.Then(unit_to_device);
}

}  // namespace

void CairoTarget::DrawImage(const image::DecodedImage& image, const base::Matrix& unit_to_device,
                            bool interpolate, const Composite& composite) {
  if (image.width < 1 || image.height < 1 || !Usable(unit_to_device) ||
      image.bgra.size() < static_cast<std::size_t>(image.width) * image.height * 4) {
    return;
  }
  // cairo reads the shared pixels and never writes a source surface.
  auto* data = const_cast<std::uint8_t*>(image.bgra.data());
  int width = image.width, height = image.height;
  // Declared at function level because the surface below borrows these bytes instead of copying
  // them; they have to last until the drawing is done.
  Reduced reduced;
  if (width > kMaxSurfaceSide || height > kMaxSurfaceSide) {
    reduced = Reduce(data, width, height, 4);
    data = reduced.bytes.data();
    width = reduced.width;
    height = reduced.height;
  }
  // Opaque images skip alpha compositing altogether.
  cairo_format_t format = image.has_alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
  SurfacePtr surface(cairo_image_surface_create_for_data(data, format, width, height, width * 4));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return;
  PatternPtr pattern(cairo_pattern_create_for_surface(surface.get()));
  bool smooth = smoothing_.image;
  cairo_pattern_set_filter(pattern.get(), smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
  // Filtering near the border reads beyond the image. Repeating the edge pixels there keeps the
  // border from fading into transparency, while the polygon drawn below limits what is painted.
  cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
  // cairo's pattern matrix runs from user space to pattern space, hence the inverse. It uses the
  // reduced size, so a thinned image still fills the whole unit square.
  cairo_matrix_t m = ToCairo(PixelsToDevice(width, height, unit_to_device).Inverse());
  cairo_pattern_set_matrix(pattern.get(), &m);
  base::Point corners[4] = {unit_to_device.Apply({0, 0}), unit_to_device.Apply({1, 0}),
                            unit_to_device.Apply({1, 1}), unit_to_device.Apply({0, 1})};
  PixelRect extent = CornersExtent(corners);
  // The callback sets up its source and path anew because it can run more than once:
  // KnockoutElement draws an element with its alpha and then again with 1 to get its shape.
  Composited(composite, AlphaUse::kPainted, [&](double alpha) {
    cairo_set_source(cr_, pattern.get());
    AppendPolygon(corners, 4);
    cairo_set_antialias(cr_, smooth ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    // cairo_fill takes no alpha, so a translucent image is clipped to its outline and painted with
    // the alpha instead.
    if (alpha >= 1) {
      cairo_fill(cr_);
    } else {
      cairo_clip(cr_);
      cairo_paint_with_alpha(cr_, alpha);
    }
  }, &extent);
  // Finishing ends cairo's use of the borrowed pixels before the image or the reduced copy can go
  // away, even if a reference to the surface remains.
  cairo_surface_finish(surface.get());
}

void CairoTarget::DrawStencil(const image::DecodedStencil& stencil,
                              const base::Matrix& unit_to_device, const Source& source,
                              const Composite& composite) {
  if (stencil.width < 1 || stencil.height < 1 || !Usable(unit_to_device) ||
      stencil.coverage.size() < static_cast<std::size_t>(stencil.width) * stencil.height) {
    return;
  }
  const std::uint8_t* data = stencil.coverage.data();
  int width = stencil.width, height = stencil.height;
  Reduced reduced;
  if (width > kMaxSurfaceSide || height > kMaxSurfaceSide) {
    reduced = Reduce(data, width, height, 1);
    data = reduced.bytes.data();
    width = reduced.width;
    height = reduced.height;
  }
  // Coverage is copied row by row because cairo chooses the stride and pads A8 rows to a multiple
  // of four bytes: a stencil 5 wide has rows of 8 bytes, against 5 in the source.
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return;
  cairo_surface_flush(surface.get());
  unsigned char* out = cairo_image_surface_get_data(surface.get());
  int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < height; ++y) {
    std::memcpy(out + static_cast<std::size_t>(y) * stride, data + static_cast<std::size_t>(y) * width,
                static_cast<std::size_t>(width));
  }
  // cairo has to be told of pixels written behind its back, or it may go on using what it held
  // before.
  cairo_surface_mark_dirty(surface.get());
  PatternPtr pattern(cairo_pattern_create_for_surface(surface.get()));
  cairo_pattern_set_filter(pattern.get(), smoothing_.image ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
  // cairo_mask reaches over the whole clip, so coverage must be zero outside the stencil; padding
  // would smear its edge pixels outwards.
  cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_NONE);
  cairo_matrix_t m = ToCairo(PixelsToDevice(width, height, unit_to_device).Inverse());
  cairo_pattern_set_matrix(pattern.get(), &m);
  base::Point corners[4] = {unit_to_device.Apply({0, 0}), unit_to_device.Apply({1, 0}),
                            unit_to_device.Apply({1, 1}), unit_to_device.Apply({0, 1})};
  PixelRect extent = CornersExtent(corners);
  // A plain colour carries the alpha in its source, which lets KnockoutElement write it straight
  // into an isolated group. Other sources are marked kNone and go through layers there.
  AlphaUse use = source.kind == Source::Kind::kColor ? AlphaUse::kInSource : AlphaUse::kNone;
  Composited(composite, use, [&](double alpha) {
    PaintSource(source, alpha, [&] { cairo_mask(cr_, pattern.get()); });
  }, &extent);
}

}  // namespace engine::render::cairo
