// SPDX-License-Identifier: Apache-2.0
// Constant alpha, blend modes, transparency groups and soft masks.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/color/function.h"
#include "unit/render/render_support.h"

namespace engine::render {
namespace {

using testing::Canvas;
using testing::FillObject;
using testing::MakeState;
using testing::RectPath;

// Draws small object lists on a canvas and compares single pixels, or the whole picture, with
// results worked out by hand or by formula. States carry the colour, alpha, blend mode and soft
// mask, while forms carry the group attributes, so each test varies these and leaves the geometry
// plain. Channel takes one 8-bit component from a packed pixel: shift 16 is red, 8 green and 0
// blue. Comparisons of fractional values allow a small tolerance for rounding to whole levels.
int Channel(std::uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFF); }

TEST(CompositingTest, HalfAlphaFillOverWhite) {
  auto state = MakeState({0, 0, 1});
  state->fill_alpha = 0.5;
  page::ObjectList list;
  list.objects.push_back(FillObject(RectPath(0, 0, 2, 2), state));
  Canvas canvas(2, 2);
  canvas.Draw(list);
  // Blue stays 255; red and green fall to white x (1 - 0.5).
  std::uint32_t v = canvas.At(1, 1);
  // 127.5 has no 8-bit value, so both 127 and 128 pass.
  EXPECT_NEAR(Channel(v, 16), 127.5, 1);
  EXPECT_NEAR(Channel(v, 8), 127.5, 1);
  EXPECT_EQ(Channel(v, 0), 255);
}

TEST(CompositingTest, StrokeAlphaAppliesToStrokesOnly) {
  auto state = MakeState({0, 0, 0}, {0, 0, 0});
  state->fill_alpha = 1;
  state->stroke_alpha = 0;
  state->line_width = 2;
  // The edge runs from 2 to 6 and the stroke reaches one unit to either side. Pixel (3, 3)
  // therefore shows the fill alone, and pixel (1, 1) would turn black if the stroke took the
  // fill's alpha.
  page::PathObject o = FillObject(RectPath(2, 2, 4, 4), state);
  o.stroke = true;
  page::ObjectList list;
  list.objects.push_back(o);
  Canvas canvas(8, 8);
  canvas.Draw(list);
  EXPECT_EQ(canvas.At(3, 3), 0x000000u);
  EXPECT_EQ(canvas.At(1, 1), testing::kWhite);  // the stroke's outer half
}

// Backdrop b and source s (0..1) through each separable mode.
double Blend(page::BlendMode mode, double b, double s) {
  switch (mode) {
    case page::BlendMode::kMultiply: return b * s;
    case page::BlendMode::kScreen: return b + s - b * s;
    case page::BlendMode::kDarken: return std::min(b, s);
    case page::BlendMode::kLighten: return std::max(b, s);
    case page::BlendMode::kDifference: return std::fabs(b - s);
    case page::BlendMode::kExclusion: return b + s - 2 * b * s;
    // Normal lands here: an opaque source simply replaces the backdrop.
    default: return s;
  }
}

TEST(CompositingTest, SeparableBlendModesMatchTheirFormulas) {
  const page::BlendMode modes[] = {page::BlendMode::kNormal,  page::BlendMode::kMultiply,
                                   page::BlendMode::kScreen,  page::BlendMode::kDarken,
                                   page::BlendMode::kLighten, page::BlendMode::kDifference,
                                   page::BlendMode::kExclusion};
  // Red has the backdrop above the source, green and blue have it below, so Darken and Lighten
  // must each pick from both sides.
  const float backdrop[3] = {0.8f, 0.4f, 0.2f};
  const float source[3] = {0.5f, 1.0f, 0.6f};
  for (page::BlendMode mode : modes) {
    page::ObjectList list;
    list.objects.push_back(FillObject(RectPath(0, 0, 2, 2),
                                      MakeState({backdrop[0], backdrop[1], backdrop[2]})));
    // Only the top object gets the mode. With both layers opaque the result is the blend value
    // itself, with no alpha terms: Exclusion on red gives 0.8 + 0.5 - 0.8 = 0.5, about 127.
    auto top = MakeState({source[0], source[1], source[2]});
    top->blend = mode;
    list.objects.push_back(FillObject(RectPath(0, 0, 2, 2), top));
    Canvas canvas(2, 2);
    canvas.Draw(list);
    std::uint32_t v = canvas.At(0, 0);
    for (int c = 0; c < 3; ++c) {
      double expected = 255 * Blend(mode, backdrop[c], source[c]);
      // Component c = 0, 1, 2 maps to shift 16, 8, 0, matching the red, green, blue order of the
      // arrays.
      EXPECT_NEAR(Channel(v, 16 - 8 * c), expected, 2) << "mode " << static_cast<int>(mode) << " c " << c;
    }
  }
}

// Two overlapping black squares, as a form with or without a group.
page::FormObject OverlappingForm(bool group, double alpha) {
  auto children = std::make_shared<page::ObjectList>();
  auto child_state = MakeState();
  // Without a group the alpha goes on each child; with one it goes on the form's state and the
  // children keep their own default. Setting it in both places would apply it twice.
  if (!group) child_state->fill_alpha = alpha;
  // The squares span x 0..4 and 2..6, so column 0 has one layer and column 3 has both.
  children->objects.push_back(FillObject(RectPath(0, 0, 4, 4), child_state));
  children->objects.push_back(FillObject(RectPath(2, 0, 4, 4), child_state));
  page::FormObject form;
  form.objects = children;
  auto state = MakeState();
  if (group) {
    state->fill_alpha = alpha;
    // Isolated, not knockout.
    form.group = page::GroupAttributes{true, false, nullptr};
  }
  form.state = state;
  return form;
}

TEST(CompositingTest, GroupAlphaAppliesOnceToTheWholeGroup) {
  for (bool group : {false, true}) {
    page::ObjectList list;
    list.objects.push_back(OverlappingForm(group, 0.5));
    Canvas canvas(6, 4);
    canvas.Draw(list);
    int single = Channel(canvas.At(0, 0), 16), overlap = Channel(canvas.At(3, 0), 16);
    EXPECT_NEAR(single, 127.5, 1);
    if (group) {
      // Inside the group black over black is still black, so the single half alpha gives identical
      // pixels and equality can be exact.
      EXPECT_EQ(overlap, single);
    } else {
      // Each child halves what lies below: 255 to 127.5 to 63.75. The wider tolerance covers
      // rounding at both steps.
      EXPECT_NEAR(overlap, 63.75, 1.5);
    }
  }
}

// 1 - x: turns a mask around.
class Invert final : public color::Function {
 public:
  Invert() {
    domain_ = {0, 1};
    range_ = {0, 1};
  }
  int Outputs() const override { return 1; }
  // Uses the first element of each span without checking sizes, so both must hold at least one.
  bool Call(std::span<const float> in, std::span<float> out) const override {
    out[0] = 1 - in[0];
    return true;
  }
};

std::shared_ptr<page::SoftMask> LeftHalfMask(bool luminosity, color::FunctionRef transfer) {
  auto mask = std::make_shared<page::SoftMask>();
  mask->luminosity = luminosity;
  auto group = std::make_shared<page::ObjectList>();
  // White for luminosity; any opaque colour for alpha.
  group->objects.push_back(FillObject(RectPath(0, 0, 4, 4), MakeState({1, 1, 1})));
  mask->group = group;
  // The box is twice as wide as the white square, so the right half belongs to the mask but has
  // nothing painted in it. Inverting turns that 0 into 1, which is why the inverted case paints
  // there.
  mask->bbox_device_independent = base::Rect{0, 0, 8, 4};
  mask->transfer = std::move(transfer);
  return mask;
}

TEST(CompositingTest, SoftMasksLetThroughWhereTheGroupSays) {
  struct Case {
    bool luminosity;
    bool inverted;
    const char* row;
  } cases[] = {
      {true, false, "####...."},
      {false, false, "####...."},
      {true, true, "....####"},
  };
  for (const Case& c : cases) {
    auto state = MakeState();
    // A null transfer leaves the mask values as they are.
    state->soft_mask = LeftHalfMask(c.luminosity, c.inverted ? std::make_shared<Invert>() : nullptr);
    page::ObjectList list;
    // Two objects under one mask: the second reuses the first one's.
    list.objects.push_back(FillObject(RectPath(0, 0, 8, 1), state));
    list.objects.push_back(FillObject(RectPath(0, 1, 8, 1), state));
    Canvas canvas(8, 2);
    canvas.Draw(list);
    std::string row(c.row);
    EXPECT_EQ(canvas.Picture(), row + "\n" + row + "\n") << c.luminosity << c.inverted;
  }
}

TEST(CompositingTest, LuminosityBackdropShowsOutsideTheGroup) {
  auto mask = LeftHalfMask(true, nullptr);
  auto group = std::make_shared<page::ObjectList>();
  // Replaces the white square from LeftHalfMask but keeps its box, which covers the whole filled
  // row.
  mask->group = group;  // nothing drawn: the backdrop alone decides
  // White has luminosity 1, so the mask lets everything through even where its group painted
  // nothing.
  mask->backdrop_rgb[0] = mask->backdrop_rgb[1] = mask->backdrop_rgb[2] = 1;
  auto state = MakeState();
  state->soft_mask = mask;
  page::ObjectList list;
  list.objects.push_back(FillObject(RectPath(0, 0, 4, 1), state));
  Canvas canvas(4, 1);
  canvas.Draw(list);
  EXPECT_EQ(canvas.Picture(), "####\n");
}

}  // namespace
}  // namespace engine::render
