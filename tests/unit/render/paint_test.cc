// SPDX-License-Identifier: Apache-2.0
// Tiling patterns and shadings.
#include <gtest/gtest.h>

#include "engine/color/color_space.h"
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
  pattern->paint_type = paint_type;
  pattern->bbox = base::Rect{0, 0, 4, 4};
  pattern->x_step = step_x;
  pattern->y_step = step_y;
  pattern->matrix = matrix;
  auto cell = std::make_shared<page::ObjectList>();
  cell->objects.push_back(FillObject(RectPath(0, 0, 4, 4), MakeState({1, 0, 0})));
  pattern->cell = cell;
  return pattern;
}

std::string ExpectedTiles(int size, int step_x, int step_y, int dx, int dy, char ink) {
  std::string out;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      int u = ((x - dx) % step_x + step_x) % step_x, v = ((y - dy) % step_y + step_y) % step_y;
      out += u < 4 && v < 4 ? ink : '.';
    }
    out += '\n';
  }
  return out;
}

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
  for (const Case& c : cases) {
    auto state = MakeState();
    state->fill.pattern = SquarePattern(c.step_x, c.step_y, c.matrix, 1);
    page::ObjectList list;
    list.objects.push_back(FillObject(RectPath(0, 0, 20, 20), state));
    Canvas canvas(20, 20);
    canvas.Draw(list);
    EXPECT_EQ(canvas.Picture(0xFF0000),
              ExpectedTiles(20, static_cast<int>(std::abs(c.step_x)), static_cast<int>(c.step_y),
                            c.dx, c.dy, '#'))
        << c.step_x << " " << c.step_y;
  }
}

TEST(PaintTest, UncolouredPatternPaintsTheUnderlyingColour) {
  auto state = MakeState();
  state->fill.pattern = SquarePattern(8, 8, {}, 2);
  state->fill.rgb[0] = 0, state->fill.rgb[1] = 0, state->fill.rgb[2] = 1;
  page::ObjectList list;
  list.objects.push_back(FillObject(RectPath(0, 0, 16, 16), state));
  Canvas canvas(16, 16);
  canvas.Draw(list);
  EXPECT_EQ(canvas.Picture(0x0000FF), ExpectedTiles(16, 8, 8, 0, 0, '#'));
}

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
  inner_state->fill.pattern = pattern;
  cell->objects.push_back(FillObject(RectPath(0, 0, 4, 4), inner_state));
  pattern->cell = cell;
  auto state = MakeState();
  state->fill.pattern = pattern;
  page::ObjectList list;
  list.objects.push_back(FillObject(RectPath(0, 0, 16, 16), state));
  Canvas canvas(16, 16);
  canvas.Draw(list);
  SUCCEED();
}

std::shared_ptr<page::Shading> GreyAxial(bool extend) {
  auto s = std::make_shared<page::Shading>();
  s->type = 2;
  s->space = color::DeviceGray();
  s->coords = {10, 0, 90, 0, 0, 0};
  s->extend_start = s->extend_end = extend;
  return s;
}

TEST(PaintTest, AxialShadingRunsFromStartToEndColour) {
  page::ShadingObject sh;
  sh.shading = GreyAxial(true);
  sh.state = MakeState();
  page::ObjectList list;
  list.objects.push_back(sh);
  Canvas canvas(100, 1);
  canvas.Draw(list);
  auto grey = [&](int x) { return static_cast<int>(canvas.At(x, 0) & 0xFF); };
  EXPECT_EQ(canvas.At(0, 0), 0x000000u);   // extended before the start
  EXPECT_EQ(canvas.At(5, 0), 0x000000u);
  EXPECT_EQ(canvas.At(99, 0), 0xFFFFFFu);  // extended past the end
  EXPECT_LE(grey(10), 4);
  EXPECT_GE(grey(89), 250);
  EXPECT_NEAR(grey(50), 130, 5);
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
  EXPECT_LE(canvas.At(11, 0) & 0xFF, 8u);
}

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
  EXPECT_GT(canvas.At(55, 0) & 0xFF, 100u);
}

TEST(PaintTest, MeshShadingsPaintTheirCornerColours) {
  auto s = std::make_shared<page::Shading>();
  s->type = 4;
  s->space = color::DeviceRgb();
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

}  // namespace
}  // namespace engine::render
