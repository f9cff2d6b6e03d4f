// SPDX-License-Identifier: Apache-2.0
#include "engine/render/shading_raster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace engine::render {
namespace {

std::uint8_t ToByte(float v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}

// One opaque BGRA pixel, native word order.
void StorePixel(std::uint8_t* p, const float rgb[3]) {
  p[0] = ToByte(rgb[2]);
  p[1] = ToByte(rgb[1]);
  p[2] = ToByte(rgb[0]);
  p[3] = 255;
}

bool InDomain(const page::Shading& s, double x, double y) {
  return x >= s.domain[0] && x <= s.domain[1] && y >= s.domain[2] && y <= s.domain[3];
}

}  // namespace

std::vector<GradientStop> SampleGradient(const page::Shading& shading, int count) {
  count = std::max(count, 2);
  std::vector<GradientStop> stops(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    double offset = static_cast<double>(i) / (count - 1);
    float t = static_cast<float>(shading.t0 + (shading.t1 - shading.t0) * offset);
    GradientStop& stop = stops[static_cast<std::size_t>(i)];
    stop.offset = offset;
    shading.ColorAt(&t, 1, stop.rgb);
  }
  return stops;
}

void VertexColor(const page::Shading& shading, const std::vector<float>& color, float rgb[3]) {
  rgb[0] = rgb[1] = rgb[2] = 0;
  if (color.empty()) return;
  shading.ColorAt(color.data(), static_cast<int>(color.size()), rgb);
}

bool RasterizeFunctionShading(const page::Shading& shading, const base::Matrix& to_device,
                              const PixelRect& area, ShadingRaster& out) {
  if (area.IsEmpty()) return false;
  base::Matrix domain_to_device = shading.matrix.Then(to_device);
  if (!domain_to_device.IsInvertible() || !domain_to_device.IsFinite()) return false;
  base::Matrix device_to_domain = domain_to_device.Inverse();
  double width = static_cast<double>(area.right) - area.left;
  double height = static_cast<double>(area.bottom) - area.top;
  // Coarser samples for large areas keep one shading's cost bounded.
  double step = std::max(1.0, std::sqrt(width * height / kMaxFunctionSamples));
  int columns = std::max(1, static_cast<int>(std::ceil(width / step)));
  int rows = std::max(1, static_cast<int>(std::ceil(height / step)));
  image::DecodedImage& img = out.pixels;
  img.width = columns;
  img.height = rows;
  img.has_alpha = true;
  img.bgra.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows) * 4, 0);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      base::Point d{area.left + (column + 0.5) * step, area.top + (row + 0.5) * step};
      base::Point p = device_to_domain.Apply(d);
      if (!InDomain(shading, p.x, p.y)) continue;
      float xy[2] = {static_cast<float>(p.x), static_cast<float>(p.y)};
      float rgb[3] = {0, 0, 0};
      shading.ColorAt(xy, 2, rgb);
      StorePixel(&img.bgra[(static_cast<std::size_t>(row) * columns + column) * 4], rgb);
    }
  }
  // Unit square: row 0 at the top (y = 1), as images lay it out.
  double w = columns * step, h = rows * step;
  out.unit_to_device = base::Matrix{w, 0, 0, -h, static_cast<double>(area.left), area.top + h};
  return true;
}

}  // namespace engine::render
