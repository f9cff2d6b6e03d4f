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

bool InDomain(const page::Shading& s, double x, double y) {
  return x >= s.domain[0] && x <= s.domain[1] && y >= s.domain[2] && y <= s.domain[3];
}

}  // namespace

// Native word order.
void StorePixel(std::uint8_t* p, const float rgb[3]) {
  p[0] = ToByte(rgb[2]);
  p[1] = ToByte(rgb[1]);
  p[2] = ToByte(rgb[0]);
  p[3] = 255;
}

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

bool PlanSampleGrid(const PixelRect& area, const PixelRect& window, double max_samples,
                    SampleGrid& out) {
  if (area.IsEmpty()) return false;
  double width = static_cast<double>(area.right) - area.left;
  double height = static_cast<double>(area.bottom) - area.top;
  // Coarser samples for large areas keep one shading's cost bounded.
  double step = std::max(1.0, std::sqrt(width * height / max_samples));
  int total_columns = std::max(1, static_cast<int>(std::ceil(width / step)));
  int total_rows = std::max(1, static_cast<int>(std::ceil(height / step)));
  PixelRect shown = Intersect(area, window);
  if (shown.IsEmpty()) return false;
  bool coarse = total_columns < width || total_rows < height;
  // One sample of margin: filtering between samples reaches that far.
  int margin = coarse ? 1 : 0;
  auto first = [&](int edge, int origin) {
    return static_cast<int>(std::floor((static_cast<double>(edge) - origin) / step)) - margin;
  };
  auto last = [&](int edge, int origin) {
    return static_cast<int>(std::ceil((static_cast<double>(edge) - origin) / step)) + margin;
  };
  int c0 = std::max(0, first(shown.left, area.left));
  int c1 = std::min(total_columns, last(shown.right, area.left));
  int r0 = std::max(0, first(shown.top, area.top));
  int r1 = std::min(total_rows, last(shown.bottom, area.top));
  if (c1 <= c0 || r1 <= r0) return false;
  out.step = step;
  out.left = area.left + c0 * step;
  out.top = area.top + r0 * step;
  out.columns = c1 - c0;
  out.rows = r1 - r0;
  out.coarse = coarse;
  return true;
}

void StartRaster(const SampleGrid& grid, ShadingRaster& out) {
  image::DecodedImage& img = out.pixels;
  img.width = grid.columns;
  img.height = grid.rows;
  img.has_alpha = true;
  img.bgra.assign(static_cast<std::size_t>(grid.columns) * static_cast<std::size_t>(grid.rows) * 4, 0);
  // Unit square: row 0 at the top (y = 1), as images lay it out.
  double w = grid.columns * grid.step, h = grid.rows * grid.step;
  out.unit_to_device = base::Matrix{w, 0, 0, -h, grid.left, grid.top + h};
  out.coarse = grid.coarse;
}

namespace {

// A function-based shading costs a function evaluation per sample, often a
// calculator program of hundreds of instructions, yet is mostly smooth over
// a few samples. So a block of samples evaluates its corners and centre,
// and is filled bilinearly from the corners when the centre lies within
// kFunctionTolerance of what they predict; a block that fails, or reaches
// outside the domain, is split in four, down to kSmallestFunctionBlock,
// below which every sample is evaluated. Blocks sit at fixed places on the
// whole area's grid, so tiles of one render agree.
constexpr int kFunctionBlock = 8;
constexpr int kSmallestFunctionBlock = 4;
constexpr float kFunctionTolerance = 0.5f / 255.0f;
static_assert((kFunctionBlock & (kFunctionBlock - 1)) == 0 && kSmallestFunctionBlock >= 2 &&
              kSmallestFunctionBlock <= kFunctionBlock, "blocks halve down to whole samples");

struct FunctionSample {
  float rgb[3] = {0, 0, 0};
  bool inside = false;
};

class FunctionSampler {
 public:
  FunctionSampler(const page::Shading& shading, const base::Matrix& device_to_domain,
                  const SampleGrid& grid, ShadingRaster& out)
      : shading_(shading), device_to_domain_(device_to_domain), grid_(grid), img_(out.pixels) {}

  // Every sample of the grid; `first_column` and `first_row` place the
  // grid's first sample on the area's grid, where the blocks are aligned.
  void Run(int first_column, int first_row);

 private:
  // The sample at grid column and row, which may lie beyond the grid.
  FunctionSample At(int column, int row) const {
    FunctionSample s;
    base::Point d{grid_.left + (column + 0.5) * grid_.step, grid_.top + (row + 0.5) * grid_.step};
    base::Point p = device_to_domain_.Apply(d);
    if (!InDomain(shading_, p.x, p.y)) return s;
    float xy[2] = {static_cast<float>(p.x), static_cast<float>(p.y)};
    shading_.ColorAt(xy, 2, s.rgb);
    s.inside = true;
    return s;
  }
  std::uint8_t* Pixel(int column, int row) {
    return &img_.bgra[(static_cast<std::size_t>(row) * grid_.columns + column) * 4];
  }
  // Samples [left, left + size) by [top, top + size) within the grid, with
  // the corners top left, top right, bottom left, bottom right.
  void Block(int left, int top, int size, const FunctionSample* corners);
  void Interpolate(int left, int top, int size, const FunctionSample* corners);
  void Evaluate(int left, int top, int size);

  const page::Shading& shading_;
  const base::Matrix& device_to_domain_;
  const SampleGrid& grid_;
  image::DecodedImage& img_;
};

int AlignedStart(int origin) {
  int offset = origin % kFunctionBlock;
  if (offset < 0) offset += kFunctionBlock;
  return -offset;
}

void FunctionSampler::Run(int first_column, int first_row) {
  int left0 = AlignedStart(first_column);
  int top0 = AlignedStart(first_row);
  std::size_t blocks = static_cast<std::size_t>((grid_.columns - left0 + kFunctionBlock - 1) / kFunctionBlock);
  std::vector<FunctionSample> upper(blocks + 1), lower(blocks + 1);
  for (std::size_t i = 0; i <= blocks; ++i) upper[i] = At(left0 + static_cast<int>(i) * kFunctionBlock, top0);
  for (int top = top0; top < grid_.rows; top += kFunctionBlock) {
    for (std::size_t i = 0; i <= blocks; ++i)
      lower[i] = At(left0 + static_cast<int>(i) * kFunctionBlock, top + kFunctionBlock);
    for (std::size_t i = 0; i < blocks; ++i) {
      FunctionSample corners[4] = {upper[i], upper[i + 1], lower[i], lower[i + 1]};
      Block(left0 + static_cast<int>(i) * kFunctionBlock, top, kFunctionBlock, corners);
    }
    std::swap(upper, lower);
  }
}

bool Predicts(const FunctionSample* corners, const FunctionSample& centre) {
  if (!centre.inside) return false;
  for (int c = 0; c < 3; ++c) {
    float predicted = 0.25f * (corners[0].rgb[c] + corners[1].rgb[c] + corners[2].rgb[c] + corners[3].rgb[c]);
    if (!(std::fabs(centre.rgb[c] - predicted) <= kFunctionTolerance)) return false;
  }
  return true;
}

void FunctionSampler::Block(int left, int top, int size, const FunctionSample* corners) {
  if (left >= grid_.columns || top >= grid_.rows || left + size <= 0 || top + size <= 0) return;
  int half = size / 2;
  bool inside = corners[0].inside && corners[1].inside && corners[2].inside && corners[3].inside;
  FunctionSample centre;
  if (inside || size > kSmallestFunctionBlock) centre = At(left + half, top + half);
  if (inside && Predicts(corners, centre)) return Interpolate(left, top, size, corners);
  if (size <= kSmallestFunctionBlock) return Evaluate(left, top, size);
  FunctionSample top_middle = At(left + half, top), bottom_middle = At(left + half, top + size);
  FunctionSample middle_left = At(left, top + half), middle_right = At(left + size, top + half);
  const FunctionSample quarters[4][4] = {{corners[0], top_middle, middle_left, centre},
                                         {top_middle, corners[1], centre, middle_right},
                                         {middle_left, centre, corners[2], bottom_middle},
                                         {centre, middle_right, bottom_middle, corners[3]}};
  for (int q = 0; q < 4; ++q) Block(left + (q % 2) * half, top + (q / 2) * half, half, quarters[q]);
}

void FunctionSampler::Evaluate(int left, int top, int size) {
  for (int row = std::max(top, 0); row < std::min(top + size, grid_.rows); ++row) {
    for (int column = std::max(left, 0); column < std::min(left + size, grid_.columns); ++column) {
      FunctionSample s = At(column, row);
      if (s.inside) StorePixel(Pixel(column, row), s.rgb);
    }
  }
}

// Bilinear in the stored bytes of the corners, in whole numbers: each row
// steps from its left end by a constant per sample.
void FunctionSampler::Interpolate(int left, int top, int size, const FunctionSample* corners) {
  std::uint8_t corner[4][4];
  for (int k = 0; k < 4; ++k) StorePixel(corner[k], corners[k].rgb);
  int c0 = std::max(left, 0), c1 = std::min(left + size, grid_.columns);
  int shift = 0;
  while ((1 << shift) < size * size) ++shift;
  int whole = 1 << shift;
  for (int row = std::max(top, 0); row < std::min(top + size, grid_.rows); ++row) {
    int y = row - top;
    int value[4], step[4];
    for (int b = 0; b < 4; ++b) {
      int row_left = (size - y) * corner[0][b] + y * corner[2][b];
      int row_right = (size - y) * corner[1][b] + y * corner[3][b];
      step[b] = row_right - row_left;
      value[b] = size * row_left + (c0 - left) * step[b] + whole / 2;
    }
    std::uint8_t* p = Pixel(c0, row);
    for (int column = c0; column < c1; ++column, p += 4) {
      for (int b = 0; b < 4; ++b) {
        p[b] = static_cast<std::uint8_t>(value[b] >> shift);
        value[b] += step[b];
      }
    }
  }
}

}  // namespace

bool RasterizeFunctionShading(const page::Shading& shading, const base::Matrix& to_device,
                              const PixelRect& area, const PixelRect& window, ShadingRaster& out) {
  base::Matrix domain_to_device = shading.matrix.Then(to_device);
  if (!domain_to_device.IsInvertible() || !domain_to_device.IsFinite()) return false;
  base::Matrix device_to_domain = domain_to_device.Inverse();
  SampleGrid grid;
  if (!PlanSampleGrid(area, window, kMaxFunctionSamples, grid)) return false;
  StartRaster(grid, out);
  int first_column = static_cast<int>(std::lround((grid.left - area.left) / grid.step));
  int first_row = static_cast<int>(std::lround((grid.top - area.top) / grid.step));
  FunctionSampler(shading, device_to_domain, grid, out).Run(first_column, first_row);
  return true;
}

}  // namespace engine::render
