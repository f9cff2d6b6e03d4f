// SPDX-License-Identifier: Apache-2.0
// Tiling patterns and shadings.
#include <gtest/gtest.h>

#include <limits>
#include <span>

#include "engine/color/color_space.h"
#include "engine/color/function.h"
#include "unit/render/render_support.h"

namespace engine::render {
namespace {

using testing::Canvas;
using testing::FillObject;
using testing::MakeState;
using testing::RectPath;

// A tiling pattern whose cell is a red square at 0..4 of its space.
std::shared_ptr<page::Pattern> SquarePattern(double step_x, double step_y, base::Matrix matrix,
                                             int paint_type) {
  auto pattern = std::make_shared<page::Pattern>();
  pattern->tiling = true;
  // Type 1 paints the cell in its own colours. Type 2 treats the cell as a stencil for the fill
  // colour of the object that uses the pattern.
  pattern->paint_type = paint_type;
  pattern->bbox = base::Rect{0, 0, 4, 4};
  pattern->x_step = step_x;
  pattern->y_step = step_y;
  pattern->matrix = matrix;
  auto cell = std::make_shared<page::ObjectList>();
  // The red matters for paint type 1; the test of type 2 expects blue from this same cell.
  cell->objects.push_back(FillObject(RectPath(0, 0, 4, 4), MakeState({1, 0, 0})));
  pattern->cell = cell;
  return pattern;
}

// Works out the picture from the arithmetic of the grid alone, independent of the renderer. Steps
// must be positive, and the 4 in the test below is the cell size set in SquarePattern.
std::string ExpectedTiles(int size, int step_x, int step_y, int dx, int dy, char ink) {
  std::string out;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // The remainder of a negative number is negative in C++, so the step is added before taking
      // it again. With x = 0, dx = 2 and a step of 8, -2 becomes 6, which is in the gap and not in
      // a cell.
      int u = ((x - dx) % step_x + step_x) % step_x, v = ((y - dy) % step_y + step_y) % step_y;
      out += u < 4 && v < 4 ? ink : '.';
    }
    out += '\n';
  }
  return out;
}

// The matrix offsets turn up unchanged as dx and dy, since the canvas takes object coordinates as
// pixels with y running down.
TEST(PaintTest, TilingPatternCellsSitAtEachStep) {
  struct Case {
    double step_x, step_y;
    base::Matrix matrix;
    int dx, dy;
  } cases[] = {
      {8, 8, {}, 0, 0},
      {6, 8, {}, 0, 0},
      {8, 5, base::Matrix::Translate(2, 1), 2, 1},
      {-8, 8, base::Matrix::Translate(3, 0), 3, 0},  // a negative step tiles the same
  };
  // A small area draws each cell in place; a large one repeats a tile.
  for (int size : {20, 72}) {
    for (const Case& c : cases) {
      auto state = MakeState();
      // The state is made anew for each case, so no pattern carries over from the case before.
      state->fill.pattern = SquarePattern(c.step_x, c.step_y, c.matrix, 1);
      page::ObjectList list;
      list.objects.push_back(FillObject(RectPath(0, 0, size, size), state));
      Canvas canvas(size, size);
      canvas.Draw(list);
      EXPECT_EQ(canvas.Picture(0xFF0000),
                ExpectedTiles(size, static_cast<int>(std::abs(c.step_x)), static_cast<int>(c.step_y),
                              c.dx, c.dy, '#'))
          << c.step_x << " " << c.step_y << " size " << size;
    }
  }
}

// The cell itself is red, so blue tiles show that its colour was replaced by the one in the fill
// state. Both sizes are tried because small and large areas are drawn in different ways.
TEST(PaintTest, UncolouredPatternPaintsTheUnderlyingColour) {
  for (int size : {16, 72}) {
    auto state = MakeState();
    state->fill.pattern = SquarePattern(8, 8, {}, 2);
    // The pattern and the underlying colour sit side by side in the fill, and the colour is used
    // because the pattern has paint type 2.
    state->fill.rgb[0] = 0, state->fill.rgb[1] = 0, state->fill.rgb[2] = 1;
    page::ObjectList list;
    list.objects.push_back(FillObject(RectPath(0, 0, size, size), state));
    Canvas canvas(size, size);
    canvas.Draw(list);
    EXPECT_EQ(canvas.Picture(0x0000FF), ExpectedTiles(size, 8, 8, 0, 0, '#')) << size;
  }
}

// A zero step gives no distance to repeat by. One missing step is enough to stop the tiling in
// both directions: y_step is 8, yet the ink is the single cell 0..4 moved by 2 to 2..6.
TEST(PaintTest, PatternWithoutStepDrawsTheCellOnce) {
  auto state = MakeState();
  state->fill.pattern = SquarePattern(0, 8, base::Matrix::Translate(2, 2), 1);
  page::ObjectList list;
  list.objects.push_back(FillObject(RectPath(0, 0, 16, 16), state));
  Canvas canvas(16, 16);
  canvas.Draw(list);
  EXPECT_EQ(canvas.InkBounds(), (std::vector<int>{2, 2, 6, 6}));
}

TEST(PaintTest, PatternsNestedPastTheLimitStop) {
  // A pattern whose cell fills with itself: must end, drawing what it can.
  auto pattern = SquarePattern(8, 8, {}, 1);
  auto cell = std::make_shared<page::ObjectList>();
  auto inner_state = MakeState();
  // This closes a loop: pattern, cell, object, state and back to the pattern. The cell can be
  // attached only after its object exists, and the loop has to be broken at the end or the shared
  // pointers would never free it.
  inner_state->fill.pattern = pattern;
  cell->objects.push_back(FillObject(RectPath(0, 0, 4, 4), inner_state));
  pattern->cell = cell;
  auto state = MakeState();
  state->fill.pattern = pattern;
  page::ObjectList list;
  list.objects.push_back(FillObject(RectPath(0, 0, 16, 16), state));
  Canvas canvas(16, 16);
  canvas.Draw(list);
  EXPECT_EQ(canvas.At(8, 8), testing::kWhite);  // outside every cell
  pattern->cell = nullptr;  // the test's own cycle of shared pointers
}

// A ramp from black at x = 10 to white at x = 90. It has no function, so t itself is the grey
// value.
std::shared_ptr<page::Shading> GreyAxial(bool extend) {
  auto s = std::make_shared<page::Shading>();
  s->type = 2;
  s->space = color::DeviceGray();
  // An axial shading uses the first four numbers, x0, y0, x1 and y1. The last two are there to
  // fill the array that radial shadings need in full.
  s->coords = {10, 0, 90, 0, 0, 0};
  s->extend_start = s->extend_end = extend;
  return s;
}

TEST(PaintTest, AxialShadingRunsFromStartToEndColour) {
  // A shading object paints without a path, so with no clip in its state it may reach the whole
  // canvas.
  page::ShadingObject sh;
  sh.shading = GreyAxial(true);
  sh.state = MakeState();
  page::ObjectList list;
  list.objects.push_back(sh);
  Canvas canvas(100, 1);
  canvas.Draw(list);
  // One channel is enough, as red, green and blue are equal in a grey.
  auto grey = [&](int x) { return static_cast<int>(canvas.At(x, 0) & 0xFF); };
  EXPECT_EQ(canvas.At(0, 0), 0x000000u);   // extended before the start
  EXPECT_EQ(canvas.At(5, 0), 0x000000u);
  EXPECT_EQ(canvas.At(99, 0), 0xFFFFFFu);  // extended past the end
  // Values are taken at pixel centres: x = 10 gives t = 0.5 / 80, a grey of about 2, and x = 89
  // gives t = 79.5 / 80, about 253.
  EXPECT_LE(grey(10), 4);
  EXPECT_GE(grey(89), 250);
  // t = (50.5 - 10) / 80 = 0.506, which is a grey of about 129.
  EXPECT_NEAR(grey(50), 130, 5);
  // The ramp must never step back, which the few sampled points above could miss.
  for (int x = 1; x < 100; ++x) EXPECT_GE(grey(x), grey(x - 1)) << x;
}

TEST(PaintTest, AxialShadingWithoutExtendStopsAtItsEnds) {
  page::ShadingObject sh;
  sh.shading = GreyAxial(false);
  sh.state = MakeState();
  page::ObjectList list;
  list.objects.push_back(sh);
  Canvas canvas(100, 1);
  canvas.Draw(list);
  EXPECT_EQ(canvas.At(5, 0), testing::kWhite);
  EXPECT_EQ(canvas.At(95, 0), testing::kWhite);
  // Just inside the start, t = 1.5 / 80 gives a grey of about 5, so the ramp begins at its end
  // point and not later.
  EXPECT_LE(canvas.At(11, 0) & 0xFF, 8u);
}

// The three pixels lie inside the inner circle, between the circles and outside the outer one. The
// first depends on the start flag, the last on the end flag, and the ring on neither.
TEST(PaintTest, RadialShadingExtendsEachEndOnItsOwn) {
  struct Case {
    bool start, end;
    std::uint32_t centre, ring, outside;
  } cases[] = {
      // Circles r 10 and 30 about (50, 50): black at t = 0 to red at t = 1.
      {true, true, 0x000000, 0x800000, 0xFF0000},
      {true, false, 0x000000, 0x800000, testing::kWhite},
      {false, true, testing::kWhite, 0x800000, 0xFF0000},
      {false, false, testing::kWhite, 0x800000, testing::kWhite},
  };
  for (const Case& c : cases) {
    auto s = std::make_shared<page::Shading>();
    s->type = 3;
    s->space = color::DeviceRgb();
    // The order is x0, y0, r0, x1, y1, r1. The circles share a centre, so the radius at t is 10 +
    // 20t and t depends on the distance alone.
    s->coords = {50, 50, 10, 50, 50, 30};
    s->extend_start = c.start;
    s->extend_end = c.end;
    page::ShadingObject sh;
    sh.shading = s;
    sh.state = MakeState();
    page::ObjectList list;
    list.objects.push_back(sh);
    Canvas canvas(100, 100);
    canvas.Draw(list);
    EXPECT_EQ(canvas.At(50, 50), c.centre) << c.start << c.end;
    // The pixel's centre is about 20.5 from the middle, so t = 0.525 and red is about 134. The
    // tolerance of 6 covers the distance to the 128 of the table.
    EXPECT_NEAR(static_cast<int>(canvas.At(70, 50) >> 16), static_cast<int>(c.ring >> 16), 6);
    EXPECT_EQ(canvas.At(95, 50), c.outside) << c.start << c.end;
  }
}

// The background fills the parts of the shape that the ramp does not reach, while the BBox cuts
// the shading off even where the ramp would continue.
TEST(PaintTest, ShadingPatternFillsTheShapeWithBackgroundAndBBox) {
  auto shading = GreyAxial(false);
  shading->background = std::vector<float>{0.0f};
  shading->bbox = base::Rect{0, 0, 60, 10};
  auto pattern = std::make_shared<page::Pattern>();
  pattern->shading = shading;
  auto state = MakeState();
  state->fill.pattern = pattern;
  page::ObjectList list;
  list.objects.push_back(FillObject(RectPath(0, 0, 80, 1), state));
  Canvas canvas(100, 1);
  canvas.Draw(list);
  EXPECT_EQ(canvas.At(2, 0), 0x000000u);        // background before the start
  EXPECT_EQ(canvas.At(65, 0), testing::kWhite);  // outside the BBox
  EXPECT_EQ(canvas.At(90, 0), testing::kWhite);  // outside the shape
  // Inside shape, BBox and ramp at once: t = 45.5 / 80, a grey of about 145, so neither the black
  // background nor the white canvas can pass for it.
  EXPECT_GT(canvas.At(55, 0) & 0xFF, 100u);
}

TEST(PaintTest, MeshShadingsPaintTheirCornerColours) {
  auto s = std::make_shared<page::Shading>();
  s->type = 4;
  s->space = color::DeviceRgb();
  // The long side is the line x + y = 40, so (5, 5) is inside and (35, 35) is not. Equal corner
  // colours keep the expected red exact.
  s->triangles.push_back({page::MeshVertex{{0, 0}, {1, 0, 0}}, page::MeshVertex{{40, 0}, {1, 0, 0}},
                          page::MeshVertex{{0, 40}, {1, 0, 0}}});
  page::ShadingObject sh;
  sh.shading = s;
  sh.state = MakeState();
  page::ObjectList list;
  list.objects.push_back(sh);
  Canvas canvas(40, 40);
  canvas.Draw(list);
  EXPECT_EQ(canvas.At(5, 5), 0xFF0000u);
  EXPECT_EQ(canvas.At(35, 35), testing::kWhite);
}

TEST(PaintTest, CoonsPatchFillsBetweenItsCurves) {
  auto s = std::make_shared<page::Shading>();
  s->type = 6;
  s->space = color::DeviceRgb();
  page::Shading::Patch patch;
  // A square 4..36 with straight sides: p_ij at x = 4 + j * 32/3, y = 4 + i * 32/3.
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // Control points are stored row by row, index i * 4 + j. Even spacing with the last at 4 + 3
      // * 32/3 = 36 keeps the sides straight and the surface undistorted.
      patch.points[static_cast<std::size_t>(i * 4 + j)] = {4 + j * 32.0 / 3, 4 + i * 32.0 / 3};
    }
  }
  // All four corners are the same blue, so this test does not depend on which colour belongs to
  // which corner.
  patch.colors = {std::vector<float>{0, 0, 1}, std::vector<float>{0, 0, 1},
                  std::vector<float>{0, 0, 1}, std::vector<float>{0, 0, 1}};
  s->patches.push_back(patch);
  page::ShadingObject sh;
  sh.shading = s;
  sh.state = MakeState();
  page::ObjectList list;
  list.objects.push_back(sh);
  Canvas canvas(40, 40);
  canvas.Draw(list);
  EXPECT_EQ(canvas.At(20, 20), 0x0000FFu);
  EXPECT_EQ(canvas.At(5, 35), 0x0000FFu);
  EXPECT_EQ(canvas.At(2, 20), testing::kWhite);
  EXPECT_EQ(canvas.At(38, 38), testing::kWhite);
}

// Red t squared: a colour that interpolating corner colours cannot follow.
class RedSquared final : public color::Function {
 public:
  RedSquared() {
    // One pair of bounds for the single input and three pairs for the outputs, in step with
    // Outputs().
    domain_ = {0, 1};
    range_ = {0, 1, 0, 1, 0, 1};
  }
  int Outputs() const override { return 3; }
  // Needs at least one input and room for three outputs; it checks neither.
  bool Call(std::span<const float> in, std::span<float> out) const override {
    out[0] = in[0] * in[0];
    out[1] = out[2] = 0;
    return true;
  }
};

// Red at a pixel of a mesh whose t grows as `t_of(x, y)`, against the
// function's value there.
template <typename T>
void ExpectRedFollowsT(const Canvas& canvas, std::initializer_list<std::pair<int, int>> points,
                       T t_of) {
  for (auto [x, y] : points) {
    // Colours are evaluated at pixel centres, hence the half pixel added to both coordinates.
    double t = t_of(x + 0.5, y + 0.5);
    std::uint32_t v = canvas.At(x, y);
    // At t = 0.5 the function gives about 64, while blending the corner colours would give about
    // 128. That is far outside the tolerance of 2, so it tells the two methods apart.
    EXPECT_NEAR(static_cast<int>(v >> 16), 255 * t * t, 2) << x << "," << y;
    EXPECT_EQ(v & 0xFFFF, 0u) << x << "," << y;
  }
}

TEST(PaintTest, FunctionMeshTrianglesMapEachPixelsOwnT) {
  auto s = std::make_shared<page::Shading>();
  s->type = 4;
  s->space = color::DeviceRgb();
  s->function = std::make_shared<RedSquared>();
  // t runs from 0 on the left edge to 1 at (40, 0).
  s->triangles.push_back({page::MeshVertex{{0, 0}, {0}}, page::MeshVertex{{40, 0}, {1}},
                          page::MeshVertex{{0, 40}, {0}}});
  page::ShadingObject sh;
  sh.shading = s;
  sh.state = MakeState();
  page::ObjectList list;
  list.objects.push_back(sh);
  Canvas canvas(40, 40);
  canvas.Draw(list);
  // The points satisfy x + y < 40 and so lie inside the triangle. At x = 20, t = 20.5 / 40 =
  // 0.5125 and the red should be about 67.
  ExpectRedFollowsT(canvas, {{2, 1}, {10, 5}, {20, 2}, {30, 3}, {36, 1}},
                    [](double x, double y) { return x / 40; });
  EXPECT_EQ(canvas.At(35, 35), testing::kWhite);
}

TEST(PaintTest, FunctionMeshSkipsTrianglesPastAnyRange) {
  auto s = std::make_shared<page::Shading>();
  s->type = 4;
  s->space = color::DeviceRgb();
  s->function = std::make_shared<RedSquared>();
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each of these triangles has two unusable corners and a NaN as the t of the third. They come
  // before the good one, so giving up at the first bad triangle would leave (5, 5) white.
  for (double far : {1e300, -1e300, inf, nan}) {
    s->triangles.push_back({page::MeshVertex{{far, 0}, {0}}, page::MeshVertex{{40, far}, {1}},
                            page::MeshVertex{{0, 40}, {std::numeric_limits<float>::quiet_NaN()}}});
  }
  // The one usable triangle still draws, in full red (t = 1 throughout).
  s->triangles.push_back({page::MeshVertex{{0, 0}, {1}}, page::MeshVertex{{40, 0}, {1}},
                          page::MeshVertex{{0, 40}, {1}}});
  page::ShadingObject sh;
  sh.shading = s;
  sh.state = MakeState();
  page::ObjectList list;
  list.objects.push_back(sh);
  Canvas canvas(40, 40);
  canvas.Draw(list);
  EXPECT_EQ(canvas.At(5, 5), 0xFF0000u);
  EXPECT_EQ(canvas.At(35, 35), testing::kWhite);
}

TEST(PaintTest, FunctionMeshPatchesMapTInterpolatedOverThePatch) {
  auto s = std::make_shared<page::Shading>();
  s->type = 6;
  s->space = color::DeviceRgb();
  s->function = std::make_shared<RedSquared>();
  page::Shading::Patch patch;
  // The square 4..36 again; t is 0 along u = 0 (y = 4) and 1 along u = 1.
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      patch.points[static_cast<std::size_t>(i * 4 + j)] = {4 + j * 32.0 / 3, 4 + i * 32.0 / 3};
    }
  }
  // The order matters here: the first two colours belong to the corners at y = 4 and the last two
  // to those at y = 36, so t grows with y alone.
  patch.colors = {std::vector<float>{0}, std::vector<float>{0}, std::vector<float>{1},
                  std::vector<float>{1}};
  s->patches.push_back(patch);
  page::ShadingObject sh;
  sh.shading = s;
  sh.state = MakeState();
  page::ObjectList list;
  list.objects.push_back(sh);
  Canvas canvas(40, 40);
  canvas.Draw(list);
  // For (20, 20), t = (20.5 - 4) / 32 = 0.516, which squared is a red of about 68.
  ExpectRedFollowsT(canvas, {{20, 5}, {10, 12}, {20, 20}, {30, 28}, {6, 34}},
                    [](double x, double y) { return (y - 4) / 32; });
  EXPECT_EQ(canvas.At(2, 20), testing::kWhite);
  EXPECT_EQ(canvas.At(20, 38), testing::kWhite);
}

TEST(PaintTest, FunctionShadingColoursEachPixelOfItsDomain) {
  auto s = std::make_shared<page::Shading>();
  s->type = 1;
  s->space = color::DeviceRgb();  // without a function, (x, y) are red and green
  // The matrix maps the unit square of the domain to 20 x 20 pixels, so pixel (5, 15) comes from
  // 5.5 / 20 and 15.5 / 20.
  s->matrix = base::Matrix{20, 0, 0, 20, 0, 0};
  page::ShadingObject sh;
  sh.shading = s;
  sh.state = MakeState();
  page::ObjectList list;
  list.objects.push_back(sh);
  Canvas canvas(30, 30);
  canvas.Draw(list);
  std::uint32_t v = canvas.At(5, 15);  // domain point (0.275, 0.775)
  EXPECT_NEAR(static_cast<int>(v >> 16), 0.275 * 255, 2);
  EXPECT_NEAR(static_cast<int>((v >> 8) & 0xFF), 0.775 * 255, 2);
  // The domain has two coordinates, so the third colour component gets no value and stays 0.
  EXPECT_EQ(v & 0xFF, 0u);
  EXPECT_EQ(canvas.At(25, 5), testing::kWhite);  // outside the domain
}

}  // namespace
}  // namespace engine::render
