// SPDX-License-Identifier: Apache-2.0
// Transparency groups over a coloured backdrop: isolated and non-isolated
// groups with blend modes inside, and knockout groups, against values
// computed from the compositing formulas.
#include <gtest/gtest.h>

#include <string>

#include "unit/render/render_support.h"

namespace engine::render {
namespace {

using page::BlendMode;
using testing::Canvas;
using testing::FillObject;
using testing::MakeState;
using testing::RectPath;
using testing::Rgb;

// The canvas is 10 x 2: row 0 lies on a yellow backdrop, row 1 on the white
// page.
constexpr Rgb kYellow{1, 1, 0};

struct Expected {
  Rgb on_yellow;
  Rgb on_white;
};

std::string Describe(std::uint32_t v) {
  return std::to_string(v >> 16) + "," + std::to_string((v >> 8) & 0xFF) + "," +
         std::to_string(v & 0xFF);
}

void ExpectColor(const Canvas& canvas, int x, int y, Rgb want, const std::string& what) {
  std::uint32_t v = canvas.At(x, y);
  const float channels[3] = {want.r, want.g, want.b};
  for (int c = 0; c < 3; ++c) {
    int got = static_cast<int>((v >> (16 - 8 * c)) & 0xFF);
    EXPECT_NEAR(got, channels[c] * 255, 2.5) << what << " at " << x << "," << y << " is "
                                              << Describe(v);
  }
}

// A form holding `children` as a group with the given attributes, drawn with
// the group alpha and blend mode.
page::FormObject Group(std::shared_ptr<page::ObjectList> children, bool isolated, bool knockout,
                       BlendMode blend, double alpha) {
  page::FormObject form;
  form.objects = std::move(children);
  form.group = page::GroupAttributes{isolated, knockout, nullptr};
  auto state = MakeState();
  state->blend = blend;
  state->fill_alpha = alpha;
  form.state = state;
  return form;
}

// The yellow backdrop along row 0, then `form`.
Canvas DrawOverBackdrop(page::FormObject form) {
  page::ObjectList list;
  list.objects.push_back(FillObject(RectPath(0, 0, 10, 1), MakeState(kYellow)));
  list.objects.push_back(std::move(form));
  Canvas canvas(10, 2);
  canvas.Draw(list);
  return canvas;
}

TEST(GroupRenderTest, BlendModesInsideSeeTheBackdropOnlyWhenNotIsolated) {
  // One cyan element blended with Multiply inside the group.
  struct Case {
    const char* name;
    bool isolated;
    BlendMode group_blend;
    double group_alpha;
    double element_alpha;
    Expected expected;
  } cases[] = {
      // Isolated, cyan meets transparency and shows as cyan, then half of it
      // over the backdrop.
      {"isolated half", true, BlendMode::kNormal, 0.5, 1, {{0.5, 1, 0.5}, {0.5, 1, 1}}},
      // Not isolated, cyan x yellow = green inside, then halfway from the
      // backdrop to that.
      {"non-isolated half", false, BlendMode::kNormal, 0.5, 1, {{0.5, 1, 0}, {0.5, 1, 1}}},
      {"non-isolated whole", false, BlendMode::kNormal, 1, 1, {{0, 1, 0}, {0, 1, 1}}},
      // Screen of the group's own colour: cyan over yellow gives white; green
      // (what the group made of the backdrop) gives yellow back.
      {"isolated screen", true, BlendMode::kScreen, 1, 1, {{1, 1, 1}, {1, 1, 1}}},
      {"non-isolated screen", false, BlendMode::kScreen, 1, 1, {{1, 1, 0}, {1, 1, 1}}},
      // The element at half alpha: the group's own colour is green at alpha
      // 0.5 over yellow (cyan over white), screened at that alpha.
      {"isolated screen of half", true, BlendMode::kScreen, 1, 0.5, {{1, 1, 0.5}, {1, 1, 1}}},
      {"non-isolated screen of half", false, BlendMode::kScreen, 1, 0.5, {{1, 1, 0}, {1, 1, 1}}},
  };
  for (const Case& c : cases) {
    auto children = std::make_shared<page::ObjectList>();
    auto element = MakeState({0, 1, 1});
    element->blend = BlendMode::kMultiply;
    element->fill_alpha = c.element_alpha;
    children->objects.push_back(FillObject(RectPath(2, 0, 6, 2), element));
    Canvas canvas =
        DrawOverBackdrop(Group(children, c.isolated, false, c.group_blend, c.group_alpha));
    ExpectColor(canvas, 4, 0, c.expected.on_yellow, c.name);
    ExpectColor(canvas, 4, 1, c.expected.on_white, c.name);
    ExpectColor(canvas, 0, 0, kYellow, c.name);  // outside the element: the backdrop
    ExpectColor(canvas, 9, 1, {1, 1, 1}, c.name);
  }
}

TEST(GroupRenderTest, KnockoutElementsCompositeWithTheInitialBackdrop) {
  // Red over x 0..6 then blue over x 4..10: x = 1 red alone, x = 5 both,
  // x = 8 blue alone.
  struct Case {
    const char* name;
    bool isolated;
    bool knockout;
    BlendMode blend;
    double alpha;
    Expected red, overlap, blue;
  } cases[] = {
      // Blue at half alpha replaces the red under it: blue over the backdrop.
      {"isolated knockout", true, true, BlendMode::kNormal, 0.5,
       {{1, 0.5, 0}, {1, 0.5, 0.5}}, {{0.5, 0.5, 0.5}, {0.5, 0.5, 1}},
       {{0.5, 0.5, 0.5}, {0.5, 0.5, 1}}},
      {"non-isolated knockout", false, true, BlendMode::kNormal, 0.5,
       {{1, 0.5, 0}, {1, 0.5, 0.5}}, {{0.5, 0.5, 0.5}, {0.5, 0.5, 1}},
       {{0.5, 0.5, 0.5}, {0.5, 0.5, 1}}},
      // Without knockout blue composites over red.
      {"plain group", true, false, BlendMode::kNormal, 0.5,
       {{1, 0.5, 0}, {1, 0.5, 0.5}}, {{0.5, 0.25, 0.5}, {0.5, 0.25, 0.75}},
       {{0.5, 0.5, 0.5}, {0.5, 0.5, 1}}},
      // Multiply against the backdrop itself: blue x yellow is black, blue x
      // white is blue, whatever red left.
      {"non-isolated knockout multiply", false, true, BlendMode::kMultiply, 1,
       {{1, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {0, 0, 1}}, {{0, 0, 0}, {0, 0, 1}}},
      // Isolated, each element multiplies transparency: its own colour.
      {"isolated knockout multiply", true, true, BlendMode::kMultiply, 1,
       {{1, 0, 0}, {1, 0, 0}}, {{0, 0, 1}, {0, 0, 1}}, {{0, 0, 1}, {0, 0, 1}}},
      // Multiply through everything before.
      {"non-isolated multiply", false, false, BlendMode::kMultiply, 1,
       {{1, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 1}}},
  };
  for (const Case& c : cases) {
    auto children = std::make_shared<page::ObjectList>();
    auto red = MakeState({1, 0, 0});
    auto blue = MakeState({0, 0, 1});
    for (auto* s : {&red, &blue}) {
      (*s)->blend = c.blend;
      (*s)->fill_alpha = c.alpha;
    }
    children->objects.push_back(FillObject(RectPath(0, 0, 6, 2), red));
    children->objects.push_back(FillObject(RectPath(4, 0, 6, 2), blue));
    Canvas canvas = DrawOverBackdrop(Group(children, c.isolated, c.knockout, BlendMode::kNormal, 1));
    const std::pair<int, const Expected*> columns[] = {{1, &c.red}, {5, &c.overlap}, {8, &c.blue}};
    for (const auto& [x, expected] : columns) {
      ExpectColor(canvas, x, 0, expected->on_yellow, c.name);
      ExpectColor(canvas, x, 1, expected->on_white, c.name);
    }
  }
}

// A nested group is one element of a knockout group: it knocks out through
// its own layer, its alpha standing for its shape.
TEST(GroupRenderTest, KnockoutAppliesToNestedGroupsToo) {
  auto inner = std::make_shared<page::ObjectList>();
  inner->objects.push_back(FillObject(RectPath(4, 0, 6, 2), MakeState({0, 0, 1})));
  auto children = std::make_shared<page::ObjectList>();
  auto red = MakeState({1, 0, 0});
  red->fill_alpha = 0.5;
  children->objects.push_back(FillObject(RectPath(0, 0, 6, 2), red));
  children->objects.push_back(Group(inner, true, false, BlendMode::kNormal, 0.5));
  Canvas canvas = DrawOverBackdrop(Group(children, false, true, BlendMode::kNormal, 1));
  ExpectColor(canvas, 5, 0, {0.5, 0.5, 0.5}, "overlap on yellow");
  ExpectColor(canvas, 5, 1, {0.5, 0.5, 1}, "overlap on white");
  ExpectColor(canvas, 1, 1, {1, 0.5, 0.5}, "red alone");
}

TEST(GroupRenderTest, NonIsolatedGroupUnderASoftMaskWeighsLayerAgainstBackdrop) {
  // The mask lets the left half through: there the group shows as it
  // would unmasked, elsewhere only the backdrop.
  auto mask = std::make_shared<page::SoftMask>();
  mask->luminosity = true;
  auto mask_group = std::make_shared<page::ObjectList>();
  mask_group->objects.push_back(FillObject(RectPath(0, 0, 5, 2), MakeState({1, 1, 1})));
  mask->group = mask_group;
  mask->bbox_device_independent = base::Rect{0, 0, 10, 2};
  auto children = std::make_shared<page::ObjectList>();
  auto element = MakeState({0, 1, 1});
  element->blend = BlendMode::kMultiply;
  children->objects.push_back(FillObject(RectPath(0, 0, 10, 2), element));
  page::FormObject form = Group(children, false, false, BlendMode::kNormal, 1);
  auto state = std::make_shared<page::GraphicsState>(*form.state);
  state->soft_mask = mask;
  form.state = state;
  Canvas canvas = DrawOverBackdrop(form);
  ExpectColor(canvas, 2, 0, {0, 1, 0}, "masked in, on yellow");
  ExpectColor(canvas, 2, 1, {0, 1, 1}, "masked in, on white");
  ExpectColor(canvas, 7, 0, kYellow, "masked out");
  ExpectColor(canvas, 7, 1, {1, 1, 1}, "masked out");
}

TEST(GroupRenderTest, DeeplyNestedBlendingGroupsStillEnd) {
  // Each level blends and is not isolated, so each would draw the levels
  // below it twice: past a few levels they draw once.
  auto leaf_state = MakeState({0, 1, 1});
  leaf_state->blend = BlendMode::kMultiply;
  auto level = std::make_shared<page::ObjectList>();
  level->objects.push_back(FillObject(RectPath(2, 0, 6, 2), leaf_state));
  for (int depth = 0; depth < 20; ++depth) {
    auto outer = std::make_shared<page::ObjectList>();
    outer->objects.push_back(Group(level, false, depth % 2 == 0, BlendMode::kMultiply, 1));
    level = outer;
  }
  Canvas canvas = DrawOverBackdrop(Group(level, false, false, BlendMode::kNormal, 1));
  // Cyan multiplied in, however often: green on yellow, cyan on white.
  ExpectColor(canvas, 4, 0, {0, 1, 0}, "on yellow");
  ExpectColor(canvas, 4, 1, {0, 1, 1}, "on white");
  ExpectColor(canvas, 0, 0, kYellow, "outside");
}

}  // namespace
}  // namespace engine::render
