// SPDX-License-Identifier: Apache-2.0
// Mesh shadings coloured through a Function, rasterised sample by sample:
// t is what varies smoothly over a triangle or patch, and the function may
// bend colour anywhere along it, so corners' colours cannot be interpolated.
#include <algorithm>
#include <array>
#include <cmath>

#include "engine/render/shading_raster.h"

namespace engine::render {
namespace {

// Entries of the table of colours over the mesh's range of t: finer than
// 8-bit pixels can tell apart along any function of ordinary slope.
constexpr int kColorTableSize = 4096;
// Device pixels that one piece of a patch spans at most along u or v (fewer
// pieces where the budget runs short).
constexpr double kPatchPiecePixels = 2;
constexpr int kMaxPiecesPerSide = 256;
// Samples that one mesh may paint, overdraw included, before the rest of
// its triangles are dropped: a crafted mesh of large overlapping triangles
// must not hold the page for long.
constexpr double kMaxMeshPaints = 1u << 28;

// A point in sample units of the grid, and its t.
struct Sample {
  double x = 0;
  double y = 0;
  float t = 0;
};

class MeshRasterizer {
 public:
  MeshRasterizer(const page::Shading& shading, const SampleGrid& grid, ShadingRaster& out)
      : grid_(grid), img_(out.pixels) {
    BuildTable(shading);
  }

  Sample ToSample(base::Point device, float t) const {
    return {(device.x - grid_.left) / grid_.step, (device.y - grid_.top) / grid_.step, t};
  }

  // Samples whose centre lies inside or on an edge of the triangle; shared
  // edges are painted by both sides, so abutting triangles leave no gap.
  void Triangle(const Sample& a, const Sample& b, const Sample& c) {
    double det = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (!(std::fabs(det) > 1e-12) || !std::isfinite(det)) return;
    // t as a plane over the triangle: t = a.t + dx * (x - a.x) + dy * (y - a.y).
    double dx = ((b.t - a.t) * (c.y - a.y) - (c.t - a.t) * (b.y - a.y)) / det;
    double dy = ((c.t - a.t) * (b.x - a.x) - (b.t - a.t) * (c.x - a.x)) / det;
    int r0 = First(std::min({a.y, b.y, c.y}), img_.height);
    int r1 = Last(std::max({a.y, b.y, c.y}), img_.height);
    for (int row = r0; row <= r1 && paints_ < kMaxMeshPaints; ++row) {
      double y = row + 0.5, left = 0, right = 0;
      if (!Span(a, b, c, y, left, right)) continue;
      int c0 = First(left, img_.width), c1 = Last(right, img_.width);
      paints_ += std::max(1, c1 - c0 + 1);
      for (int column = c0; column <= c1; ++column) {
        double t = a.t + dx * (column + 0.5 - a.x) + dy * (y - a.y);
        Store(row, column, t);
      }
    }
  }

  void Patch(const page::Shading::Patch& patch, const base::Matrix& to_device, int pieces_u,
             int pieces_v);

 private:
  // The first and last sample index whose centre is at or past `from`, or
  // at or before `to`, within 0 .. count - 1 (an empty range when none).
  static int First(double from, int count) {
    return static_cast<int>(std::ceil(std::clamp(from - 0.5, 0.0, static_cast<double>(count))));
  }
  static int Last(double to, int count) {
    return std::min(count - 1, static_cast<int>(std::floor(std::clamp(to - 0.5, -1.0, static_cast<double>(count)))));
  }

  // Where the horizontal line at y crosses the triangle.
  static bool Span(const Sample& a, const Sample& b, const Sample& c, double y, double& left,
                   double& right) {
    bool any = false;
    auto edge = [&](const Sample& p, const Sample& q) {
      if ((y < p.y && y < q.y) || (y > p.y && y > q.y) || p.y == q.y) return;
      double x = p.x + (y - p.y) * (q.x - p.x) / (q.y - p.y);
      left = any ? std::min(left, x) : x;
      right = any ? std::max(right, x) : x;
      any = true;
    };
    edge(a, b);
    edge(b, c);
    edge(c, a);
    return any;
  }

  void BuildTable(const page::Shading& shading);
  void Store(int row, int column, double t) {
    double index = std::round((t - lo_) * scale_);
    if (!(index == index)) index = 0;
    std::size_t i = static_cast<std::size_t>(std::clamp(index, 0.0, double{kColorTableSize - 1}));
    std::size_t at = (static_cast<std::size_t>(row) * static_cast<std::size_t>(img_.width) +
                      static_cast<std::size_t>(column)) * 4;
    std::copy_n(table_[i].begin(), 4, img_.bgra.begin() + static_cast<std::ptrdiff_t>(at));
  }

  SampleGrid grid_;
  image::DecodedImage& img_;
  double lo_ = 0;
  double scale_ = 0;
  double paints_ = 0;
  std::vector<std::array<std::uint8_t, 4>> table_;
};

float T(const std::vector<float>& color) { return color.empty() ? 0.0f : color[0]; }

void MeshRasterizer::BuildTable(const page::Shading& shading) {
  float lo = 0, hi = 0;
  bool any = false;
  auto see = [&](float t) {
    if (!std::isfinite(t)) return;
    lo = any ? std::min(lo, t) : t;
    hi = any ? std::max(hi, t) : t;
    any = true;
  };
  for (const auto& triangle : shading.triangles) {
    for (const page::MeshVertex& v : triangle) see(T(v.color));
  }
  for (const auto& patch : shading.patches) {
    for (const auto& color : patch.colors) see(T(color));
  }
  lo_ = lo;
  scale_ = hi > lo ? (kColorTableSize - 1) / (static_cast<double>(hi) - lo) : 0;
  table_.resize(kColorTableSize);
  for (int i = 0; i < kColorTableSize; ++i) {
    float t = hi > lo ? static_cast<float>(lo + (hi - lo) * (static_cast<double>(i) / (kColorTableSize - 1))) : lo;
    float rgb[3] = {0, 0, 0};
    shading.ColorAt(&t, 1, rgb);
    StorePixel(table_[static_cast<std::size_t>(i)].data(), rgb);
  }
}

double Bernstein(int i, double s) {
  double r = 1 - s;
  switch (i) {
    case 0: return r * r * r;
    case 1: return 3 * s * r * r;
    case 2: return 3 * s * s * r;
    default: return s * s * s;
  }
}

base::Point SurfacePoint(const page::Shading::Patch& patch, double u, double v) {
  base::Point p{};
  for (int i = 0; i < 4; ++i) {
    double bu = Bernstein(i, u);
    for (int j = 0; j < 4; ++j) {
      double w = bu * Bernstein(j, v);
      const base::Point& c = patch.points[static_cast<std::size_t>(i * 4 + j)];
      p.x += w * c.x;
      p.y += w * c.y;
    }
  }
  return p;
}

// The corners' t bilinearly: colours[0..3] sit at (u, v) = (0, 0), (0, 1),
// (1, 1), (1, 0).
float PatchT(const page::Shading::Patch& patch, double u, double v) {
  double t = (1 - u) * (1 - v) * T(patch.colors[0]) + (1 - u) * v * T(patch.colors[1]) +
             u * v * T(patch.colors[2]) + u * (1 - v) * T(patch.colors[3]);
  return static_cast<float>(t);
}

void MeshRasterizer::Patch(const page::Shading::Patch& patch, const base::Matrix& to_device,
                           int pieces_u, int pieces_v) {
  std::vector<Sample> previous(static_cast<std::size_t>(pieces_u) + 1);
  std::vector<Sample> current(previous.size());
  // Rows of constant v, v growing, so that folds with larger v cover.
  for (int jv = 0; jv <= pieces_v; ++jv) {
    double v = static_cast<double>(jv) / pieces_v;
    for (int iu = 0; iu <= pieces_u; ++iu) {
      double u = static_cast<double>(iu) / pieces_u;
      current[static_cast<std::size_t>(iu)] =
          ToSample(to_device.Apply(SurfacePoint(patch, u, v)), PatchT(patch, u, v));
    }
    if (jv > 0) {
      for (std::size_t iu = 0; iu + 1 < current.size(); ++iu) {
        Triangle(previous[iu], previous[iu + 1], current[iu + 1]);
        Triangle(previous[iu], current[iu + 1], current[iu]);
      }
    }
    previous.swap(current);
  }
}

// Device length of the control polygon along u (rows of constant j) and v.
void PatchExtent(const page::Shading::Patch& patch, const base::Matrix& to_device, double& along_u,
                 double& along_v) {
  along_u = along_v = 0;
  auto at = [&](int i, int j) { return to_device.Apply(patch.points[static_cast<std::size_t>(i * 4 + j)]); };
  for (int k = 0; k < 4; ++k) {
    double u = 0, v = 0;
    for (int s = 0; s < 3; ++s) {
      base::Point a = at(s, k), b = at(s + 1, k), c = at(k, s), d = at(k, s + 1);
      u += std::hypot(b.x - a.x, b.y - a.y);
      v += std::hypot(d.x - c.x, d.y - c.y);
    }
    along_u = std::max(along_u, u);
    along_v = std::max(along_v, v);
  }
}

int Pieces(double length, double scale) {
  double n = std::ceil(length / kPatchPiecePixels * scale);
  if (!(n >= 1)) return 1;
  return static_cast<int>(std::min(n, double{kMaxPiecesPerSide}));
}

bool Meets(const std::array<base::Point, 16>& points, const base::Matrix& to_device,
           const SampleGrid& grid) {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (const base::Point& p : points) {
    base::Point d = to_device.Apply(p);
    x0 = std::min(x0, d.x), y0 = std::min(y0, d.y), x1 = std::max(x1, d.x), y1 = std::max(y1, d.y);
  }
  return x1 >= grid.left && y1 >= grid.top && x0 <= grid.left + grid.columns * grid.step &&
         y0 <= grid.top + grid.rows * grid.step;
}

void DrawPatches(const page::Shading& shading, const base::Matrix& to_device,
                 const SampleGrid& grid, MeshRasterizer& raster) {
  std::vector<std::pair<int, int>> pieces(shading.patches.size(), {0, 0});
  double total = 0;
  for (std::size_t k = 0; k < shading.patches.size(); ++k) {
    if (!Meets(shading.patches[k].points, to_device, grid)) continue;
    double u = 0, v = 0;
    PatchExtent(shading.patches[k], to_device, u, v);
    pieces[k] = {Pieces(u / grid.step, 1), Pieces(v / grid.step, 1)};
    total += static_cast<double>(pieces[k].first) * pieces[k].second;
  }
  // Past the budget every patch is cut coarser alike.
  double scale = total > kMaxPatchPieces ? std::sqrt(kMaxPatchPieces / total) : 1;
  for (std::size_t k = 0; k < shading.patches.size(); ++k) {
    auto [pu, pv] = pieces[k];
    if (pu == 0) continue;
    if (scale < 1) {
      pu = std::max(1, static_cast<int>(pu * scale));
      pv = std::max(1, static_cast<int>(pv * scale));
    }
    raster.Patch(shading.patches[k], to_device, pu, pv);
  }
}

}  // namespace

PixelRect MeshBounds(const page::Shading& shading, const base::Matrix& to_device) {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool any = false;
  auto see = [&](base::Point p) {
    base::Point d = to_device.Apply(p);
    if (!std::isfinite(d.x) || !std::isfinite(d.y)) return;
    x0 = any ? std::min(x0, d.x) : d.x, x1 = any ? std::max(x1, d.x) : d.x;
    y0 = any ? std::min(y0, d.y) : d.y, y1 = any ? std::max(y1, d.y) : d.y;
    any = true;
  };
  for (const auto& triangle : shading.triangles) {
    for (const page::MeshVertex& v : triangle) see(v.point);
  }
  for (const auto& patch : shading.patches) {
    for (const base::Point& p : patch.points) see(p);
  }
  if (!any) return PixelRect{};
  // Well past any surface, and inside int.
  static constexpr double kFar = 1'000'000'000;
  auto cut = [](double v) { return std::clamp(v, -kFar, kFar); };
  return PixelRect{static_cast<int>(std::floor(cut(x0))), static_cast<int>(std::floor(cut(y0))),
                   static_cast<int>(std::ceil(cut(x1))) + 1, static_cast<int>(std::ceil(cut(y1))) + 1};
}

bool RasterizeMeshShading(const page::Shading& shading, const base::Matrix& to_device,
                          const PixelRect& area, const PixelRect& window, ShadingRaster& out) {
  if (!shading.function || !to_device.IsFinite()) return false;
  SampleGrid grid;
  if (!PlanSampleGrid(area, window, kMaxMeshSamples, grid)) return false;
  StartRaster(grid, out);
  MeshRasterizer raster(shading, grid, out);
  if (shading.type <= 5) {
    for (const auto& t : shading.triangles) {
      raster.Triangle(raster.ToSample(to_device.Apply(t[0].point), T(t[0].color)),
                      raster.ToSample(to_device.Apply(t[1].point), T(t[1].color)),
                      raster.ToSample(to_device.Apply(t[2].point), T(t[2].color)));
    }
  } else {
    DrawPatches(shading, to_device, grid, raster);
  }
  return true;
}

}  // namespace engine::render
