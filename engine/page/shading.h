// SPDX-License-Identifier: Apache-2.0
// Shadings and patterns, read into plain data the renderer draws from.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "engine/base/geometry.h"
#include "engine/color/color_space.h"
#include "engine/color/function.h"

namespace engine::page {

struct ObjectList;

struct MeshVertex {
  base::Point point;
  std::vector<float> color;  // t (one value) when the shading has a Function, else components
};

struct Shading {
  int type = 0;  // 1 to 7
  color::ColorSpaceRef space;
  std::optional<std::vector<float>> background;
  std::optional<base::Rect> bbox;
  color::FunctionRef function;  // may be null for types 4 to 7 (colours in the vertices)

  // Type 1: domain x0 x1 y0 y1 and the matrix mapping domain to shading space.
  std::array<float, 4> domain = {0, 1, 0, 1};
  base::Matrix matrix;
  // Types 2 and 3: coords (x0 y0 x1 y1, or x0 y0 r0 x1 y1 r1), t0 t1, extends.
  std::array<double, 6> coords = {};
  float t0 = 0;
  float t1 = 1;
  bool extend_start = false;
  bool extend_end = false;
  // Types 4 and 5: triangles, three vertices each.
  std::vector<std::array<MeshVertex, 3>> triangles;
  // Types 6 and 7: patches of 16 control points, points[4 * i + j] holding
  // p_ij of the surface S(u, v) = sum p_ij B_i(u) B_j(v) (type 6 patches are
  // completed with the Coons interior points), and corner colours in the
  // order of the corners p00, p03, p33, p30.
  struct Patch {
    std::array<base::Point, 16> points;
    std::array<std::vector<float>, 4> colors;
  };
  std::vector<Patch> patches;

  // The RGB of a colour value or a t, through the function when there is one.
  void ColorAt(const float* values, int count, float rgb[3]) const;
};
using ShadingRef = std::shared_ptr<const Shading>;

// Reads a shading dictionary (types 1 to 3) or stream (types 4 to 7); its
// colour space names resolve through `resources`. Null when unusable. Mesh
// data past kMaxMeshElements is dropped.
ShadingRef LoadShading(const syntax::Object& object, color::ColorSpaceCache& color_spaces,
                       const syntax::Object& resources);

struct Pattern {
  bool tiling = false;
  // Maps pattern space to the default space of the content stream that uses it.
  base::Matrix matrix;
  // Tiling patterns.
  int paint_type = 1;  // 1 coloured, 2 uncoloured
  int tiling_type = 1;
  base::Rect bbox;
  double x_step = 0;
  double y_step = 0;
  std::shared_ptr<const ObjectList> cell;  // objects in pattern space (CTM = identity)
  // Shading patterns.
  ShadingRef shading;
};

}  // namespace engine::page
