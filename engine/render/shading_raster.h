// SPDX-License-Identifier: Apache-2.0
// Shading colours the rasteriser cannot take from the shading directly:
// sampled gradient stops for axial and radial shadings, and function-based
// shadings rasterised into pixels.
#pragma once

#include <cstdint>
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

// Where a rasterised shading takes its samples: every `step` device pixels
// from the corner of `area`, the piece of the clip that the shading covers,
// which is the same in every tile of one render. Only the samples that meet
// `window` (the area that can show here, with a sample of margin for
// filtering) are computed, so tiles sample alike without each computing the
// whole. (left, top) is the corner of the first computed sample.
struct SampleGrid {
  double left = 0;
  double top = 0;
  double step = 1;
  int columns = 0;
  int rows = 0;
  bool coarse = false;  // fewer samples than pixels: filter between them
};
// False when no sample is to be computed. The step keeps area's samples
// within `max_samples`.
bool PlanSampleGrid(const PixelRect& area, const PixelRect& window, double max_samples,
                    SampleGrid& out);

// A shading rasterised into pixels on a sample grid: BGRA premultiplied,
// transparent where the shading paints nothing. `unit_to_device` places the
// result like an image.
struct ShadingRaster {
  image::DecodedImage pixels;
  base::Matrix unit_to_device;
  bool coarse = false;
};

// Helpers shared by the rasterisers: an opaque BGRA pixel, and an image of
// the grid's samples, all transparent, with its placement.
void StorePixel(std::uint8_t* p, const float rgb[3]);
void StartRaster(const SampleGrid& grid, ShadingRaster& out);

// A function-based shading (type 1) over `area` of the device (see
// SampleGrid); `to_device` maps shading space to the device. Pixels outside
// the domain stay transparent.
bool RasterizeFunctionShading(const page::Shading& shading, const base::Matrix& to_device,
                              const PixelRect& area, const PixelRect& window, ShadingRaster& out);

// Samples of one mesh shading; past this the grid gets coarser.
inline constexpr double kMaxMeshSamples = 16.0 * 1024 * 1024;
// Pieces that the patches of one mesh are cut into, at most.
inline constexpr double kMaxPatchPieces = 4.0 * 1024 * 1024;

// A mesh shading (types 4 to 7) whose vertices carry a t for its Function:
// t is interpolated over each triangle (patch corners bilinearly over the
// patch) and each sample takes the function's colour at its own t, as
// interpolating the colours of the corners would not. Later triangles and
// patches, and within a patch the pieces of larger v then u, cover earlier
// ones. `area` is the device bounds of the mesh within the clip.
bool RasterizeMeshShading(const page::Shading& shading, const base::Matrix& to_device,
                          const PixelRect& area, const PixelRect& window, ShadingRaster& out);
// Device bounds of a mesh's vertices or control points, rounded out; empty
// for a mesh without any.
PixelRect MeshBounds(const page::Shading& shading, const base::Matrix& to_device);

}  // namespace engine::render
