// SPDX-License-Identifier: Apache-2.0
// Shading colours the rasteriser cannot take from the shading directly:
// sampled gradient stops for axial and radial shadings, and function-based
// shadings rasterised into pixels.
#pragma once

#include <vector>

#include "engine/base/geometry.h"
#include "engine/image/image.h"
#include "engine/page/shading.h"
#include "engine/render/raster_target.h"

namespace engine::render {

// Stops sampled evenly over the shading's t0..t1 (axial and radial).
inline constexpr int kGradientStops = 256;
// Samples of one function-based shading; past this the grid gets coarser
// and the pixels are stretched.
inline constexpr long kMaxFunctionSamples = 1'000'000;

struct GradientStop {
  double offset = 0;
  float rgb[3] = {0, 0, 0};
};

// `count` stops (at least 2) for offsets 0..1 mapping to t0..t1.
std::vector<GradientStop> SampleGradient(const page::Shading& shading, int count);

// The colour of a mesh vertex (a t through the function, or components).
void VertexColor(const page::Shading& shading, const std::vector<float>& color, float rgb[3]);

// A function-based shading (type 1) rasterised over `area` of the device;
// `to_device` maps shading space to the device. Pixels outside the domain
// stay transparent. `unit_to_device` places the result like an image.
struct ShadingRaster {
  image::DecodedImage pixels;
  base::Matrix unit_to_device;
};
bool RasterizeFunctionShading(const page::Shading& shading, const base::Matrix& to_device,
                              const PixelRect& area, ShadingRaster& out);

}  // namespace engine::render
