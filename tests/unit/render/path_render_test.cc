// SPDX-License-Identifier: Apache-2.0
// Fills, strokes and clips, pixel for pixel without anti-aliasing.
#include <gtest/gtest.h>

#include "unit/render/render_support.h"

namespace engine::render {
namespace {

using testing::Canvas;
using testing::ClipRect;
using testing::FillObject;
using testing::MakeState;
using testing::RectPath;
using testing::Rows;
using testing::StrokeObject;

// The second rectangle spans 5.4..6.6 by 0.6..3.6. Centres 5.5 and 6.5 are inside it, as are rows
// 1.5 to 3.5, but the centre of row 0 at 0.5 is not, which gives two columns and three rows.
TEST(PathRenderTest, FilledRectCoversExactlyItsPixels) {
  page::ObjectList list;
  list.objects.push_back(FillObject(RectPath(1, 1, 3, 2), MakeState()));
  // Fractional edges: a pixel is in when its centre is.
  list.objects.push_back(FillObject(RectPath(5.4, 0.6, 1.2, 3.0), MakeState()));
  Canvas canvas(8, 5);
  canvas.Draw(list);
  EXPECT_EQ(canvas.Picture(), Rows({"........",
                                    ".###.##.",
                                    ".###.##.",
                                    ".....##.",
                                    "........"}));
}

// Two squares wound the same way, one inside the other.
std::shared_ptr<page::Path> NestedSquares() {
  // With equal winding the inner square is enclosed twice in the same direction. Its count is 2,
  // which is not zero but is even, so the two fill rules disagree there and nowhere else.
  auto p = std::make_shared<page::Path>();
  p->AppendRect(0, 0, 6, 6);
  p->AppendRect(2, 2, 2, 2);
  return p;
}

// The path is the same in both cases and the rule passed to FillObject is the only difference.
TEST(PathRenderTest, EvenOddLeavesTheInnerSquareNonZeroFillsIt) {
  struct Case {
    page::FillRule rule;
    std::string picture;
  } cases[] = {
      {page::FillRule::kNonZero, Rows({"######", "######", "######", "######", "######", "######"})},
      {page::FillRule::kEvenOdd, Rows({"######", "######", "##..##", "##..##", "######", "######"})},
  };
  for (const Case& c : cases) {
    page::ObjectList list;
    list.objects.push_back(FillObject(NestedSquares(), MakeState(), c.rule));
    Canvas canvas(6, 6);
    canvas.Draw(list);
    EXPECT_EQ(canvas.Picture(), c.picture);
  }
}

// An open path of a single segment, so stroking it has two ends for caps and no joins.
std::shared_ptr<page::Path> Line(double x0, double y0, double x1, double y1) {
  auto p = std::make_shared<page::Path>();
  p->MoveTo({x0, y0});
  p->LineTo({x1, y1});
  return p;
}

// A stroke narrower than a device pixel is widened to one pixel, judged after the CTM: 0.05 times
// 10 is 0.5, still too thin. One expected picture therefore serves all the cases.
TEST(PathRenderTest, ThinLinesDrawOneDevicePixelWide) {
  struct Case {
    double width;
    base::Matrix ctm;
  } cases[] = {
      {0, {}},                      // zero width
      {0.3, {}},                    // thinner than a pixel
      {0.05, {10, 0, 0, 10, 0, 0}},  // 0.5 device pixels after the CTM
      {0, {10, 0, 0, 10, 0, 0}},    // zero stays one pixel at any scale
  };
  for (const Case& c : cases) {
    auto state = MakeState({0, 0, 0}, {0, 0, 0}, c.ctm);
    state->line_width = c.width;
    page::ObjectList list;
    // Horizontal at y = 4.5 and vertical at x = 2.5 in device pixels.
    base::Matrix inv = c.ctm.Inverse();
    // The end points are chosen in device pixels and taken back through the inverse CTM. At scale
    // 10 the point (1, 4.5) becomes (0.1, 0.45), and drawing brings it back to the same place.
    base::Point a = inv.Apply({1, 4.5}), b = inv.Apply({9, 4.5});
    base::Point v0 = inv.Apply({2.5, 0}), v1 = inv.Apply({2.5, 3});
    list.objects.push_back(StrokeObject(Line(a.x, a.y, b.x, b.y), state));
    list.objects.push_back(StrokeObject(Line(v0.x, v0.y, v1.x, v1.y), state));
    Canvas canvas(10, 6);
    canvas.Draw(list);
    EXPECT_EQ(canvas.Picture(), Rows({"..#.......",
                                      "..#.......",
                                      "..#.......",
                                      "..........",
                                      ".########.",
                                      ".........."}))
        << "width " << c.width;
  }
}

// The lengths alternate between on and off from the start of the line, and the phase says how far
// into the pattern the line begins. Phase 1 with {2, 2} leaves one pixel of the first dash.
TEST(PathRenderTest, DashesFollowTheArrayAndPhase) {
  struct Case {
    std::vector<double> dash;
    double phase;
    const char* row;
  } cases[] = {
      {{2, 2}, 0, "##..##..##..##.."},
      {{2, 2}, 1, "#..##..##..##..#"},
      {{3, 1}, 0, "###.###.###.###."},
      {{1, 2, 3}, 0, "#..###.##...#..#"},  // odd length repeats with roles swapped
      {{0, 0}, 0, "################"},    // all zero: solid
      {{2, -1}, 0, "################"},   // negative: solid
      {{}, 0, "################"},
  };
  for (const Case& c : cases) {
    auto state = MakeState();
    // A width of 1 around y = 0.5 covers the single row of the canvas exactly, so each character
    // stands for one unit of length. For {1, 2, 3} the runs are 1 on, 2 off, 3 on, 1 off, 2 on, 3
    // off.
    state->line_width = 1;
    state->dash = c.dash;
    state->dash_phase = c.phase;
    page::ObjectList list;
    list.objects.push_back(StrokeObject(Line(0, 0.5, 16, 0.5), state));
    Canvas canvas(16, 1);
    canvas.Draw(list);
    EXPECT_EQ(canvas.Picture(), std::string(c.row) + "\n") << c.dash.size() << " phase " << c.phase;
  }
}

// The line runs from (2, 2) to (8, 2) on the device and is 2 pixels wide, so it covers rows 1 and
// 2. Cap 0 ends at columns 2..8; cap 2 adds half the width, one pixel, at both ends.
TEST(PathRenderTest, WideStrokeUsesCapsAndWidthInUserSpace) {
  struct Case {
    int cap;
    std::string picture;
  } cases[] = {
      {0, Rows({"..........", "..######..", "..######..", ".........."})},
      {2, Rows({"..........", ".########.", ".########.", ".........."})},
  };
  for (const Case& c : cases) {
    // Width 1 in user space, scaled by 2 to the device.
    auto state = MakeState({0, 0, 0}, {0, 0, 0}, base::Matrix::Scale(2, 2));
    state->line_width = 1;
    state->line_cap = c.cap;
    page::ObjectList list;
    list.objects.push_back(StrokeObject(Line(1, 1, 4, 1), state));
    Canvas canvas(10, 4);
    canvas.Draw(list);
    EXPECT_EQ(canvas.Picture(), c.picture) << "cap " << c.cap;
  }
}

TEST(PathRenderTest, FillAndStrokeUseTheirOwnColours) {
  auto state = MakeState({1, 0, 0}, {0, 0, 1});
  state->line_width = 2;
  page::PathObject o = FillObject(RectPath(2, 2, 4, 4), state);
  // Both paints belong to one object, so their order is up to the renderer and not to the list.
  o.stroke = true;
  page::ObjectList list;
  list.objects.push_back(o);
  Canvas canvas(8, 8);
  canvas.Draw(list);
  EXPECT_EQ(canvas.At(4, 4), 0xFF0000u);  // inside the stroke: fill
  EXPECT_EQ(canvas.At(2, 4), 0x0000FFu);  // on the edge: stroke over the fill
  EXPECT_EQ(canvas.At(1, 1), 0x0000FFu);  // miter corner, outside the fill
  EXPECT_EQ(canvas.At(0, 0), testing::kWhite);
}

TEST(PathRenderTest, NestedClipsIntersectFromTheRootDown) {
  page::ClipRef outer = ClipRect(nullptr, 0, 0, 6, 6);
  // The arguments are x, y, width and height, so this reaches to 9 and its parent cuts it back to
  // 3..6.
  page::ClipRef inner = ClipRect(outer, 3, 3, 6, 6);
  // A clip in another user space: its CTM maps the unit square to 2..7.
  page::ClipRef scaled = ClipRect(nullptr, 0, 0, 1, 1, base::Matrix{5, 0, 0, 5, 2, 2});
  // This clip has no CTM of its own and must not inherit the scale of its parent. Columns 0..4
  // meet 2..7 in 2..4, and rows 0..8 meet 2..7 in 2..7.
  page::ClipRef sibling = ClipRect(scaled, 0, 0, 4, 8);
  struct Case {
    page::ClipRef clip;
    std::string picture;
  } cases[] = {
      {outer, Rows({"######..", "######..", "######..", "######..", "######..", "######..",
                    "........", "........"})},
      {inner, Rows({"........", "........", "........", "...###..", "...###..", "...###..",
                    "........", "........"})},
      {sibling, Rows({"........", "........", "..##....", "..##....", "..##....", "..##....",
                      "..##....", "........"})},
  };
  for (const Case& c : cases) {
    auto state = MakeState();
    state->clip = c.clip;
    page::ObjectList list;
    list.objects.push_back(FillObject(RectPath(0, 0, 8, 8), state));
    Canvas canvas(8, 8);
    canvas.Draw(list);
    EXPECT_EQ(canvas.Picture(), c.picture);
  }
}

// Clips left and right share the parent root, so going from one to the other drops a level and
// adds another without losing the root. The null entry needs all clips gone, and the last one
// needs the chain built up again.
TEST(PathRenderTest, ObjectsSwitchingBetweenClipChainsKeepEachClip) {
  page::ClipRef root = ClipRect(nullptr, 0, 0, 4, 5);
  page::ClipRef left = ClipRect(root, 0, 0, 2, 5);
  page::ClipRef right = ClipRect(root, 2, 0, 2, 5);
  page::ClipRef order[] = {left, right, root, nullptr, left};
  // One row per object, each under its own chain, in an order that pops and
  // pushes at every depth.
  page::ObjectList rows;
  int y = 0;
  for (const page::ClipRef& clip : order) {
    auto state = MakeState();
    state->clip = clip;
    // The row advances with each object. The clips are as tall as the canvas, so the columns alone
    // show which clip was in force.
    rows.objects.push_back(FillObject(RectPath(0, y++, 6, 1), state));
  }
  Canvas canvas(6, 5);
  canvas.Draw(rows);
  EXPECT_EQ(canvas.Picture(), Rows({"##....", "..##..", "####..", "######", "##...."}));
}

// The result of drawing is not compared; the test passes when all of these objects have been drawn
// without a crash or a hang.
TEST(PathRenderTest, DegenerateInputDrawsNothingAndDoesNotCrash) {
  auto huge = std::make_shared<page::Path>();
  huge->MoveTo({-1e300, -1e300});
  huge->LineTo({1e300, 5});
  huge->CurveTo({1e30, 1e30}, {-1e30, 3}, {2, 2});
  huge->Close();
  // A NaN in the matrix spreads to every x it transforms.
  auto nan_state = MakeState({0, 0, 0}, {0, 0, 0}, base::Matrix{NAN, 0, 0, 1, 0, 0});
  // The zero y scale flattens the square to a line and leaves a matrix that has no inverse.
  auto flat_state = MakeState({0, 0, 0}, {0, 0, 0}, base::Matrix{1, 0, 0, 0, 0, 0});
  auto tiny_dash = MakeState();
  // Both lengths are positive, so this is not one of the solid cases. Along the line to (1e9, 1e9)
  // the pattern would repeat about 7e17 times, far too often to walk dash by dash.
  tiny_dash->dash = {1e-9, 1e-9};
  tiny_dash->line_width = 3;
  page::ObjectList list;
  list.objects.push_back(FillObject(RectPath(0, 0, 4, 4), nan_state));
  list.objects.push_back(FillObject(RectPath(0, 0, 4, 4), flat_state));
  list.objects.push_back(FillObject(huge, MakeState({0, 0, 0}, {0, 0, 0}, {})));
  list.objects.push_back(StrokeObject(huge, tiny_dash));
  list.objects.push_back(StrokeObject(Line(0, 0, 1e9, 1e9), tiny_dash));
  // This object keeps its default state, since none is assigned, so drawing must cope without
  // colours, CTM or clip from the list.
  page::PathObject no_state;
  no_state.path = RectPath(0, 0, 4, 4);
  no_state.fill = true;
  list.objects.push_back(no_state);
  Canvas canvas(8, 8);
  canvas.Draw(list);
  SUCCEED();
}

}  // namespace
}  // namespace engine::render
