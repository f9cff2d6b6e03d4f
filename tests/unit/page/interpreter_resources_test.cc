// SPDX-License-Identifier: Apache-2.0
// Resources that the interpreter draws from: ExtGState and soft masks,
// colour spaces and patterns, shadings.
#include <gtest/gtest.h>

#include "engine/page/interpreter.h"
#include "unit/page/page_test_support.h"

namespace engine::page {
namespace {

using testing::Dump;
using testing::LoadedPage;
using testing::PageFixture;
using testing_support::StreamObject;

TEST(InterpreterResourcesTest, ExtGStateEntries) {
  // Object 5 is G1 and object 6 is its mask's form. The three paths see G1 alone, then G2 on top
  // of G1, then a name that is not in the resources. Nothing resets the state between them.
  PageFixture fixture{"/G1 gs 0 0 1 1 re f /G2 gs 0 0 1 1 re f /Nope gs 0 0 1 1 re f",
               "/ExtGState << /G1 5 0 R /G2 << /SMask /None /BM /Screen /OP true >> >>",
               {"<< /LW 3 /LC 1 /LJ 2 /ML 4 /D [[2 1] 1] /RI /Perceptual /CA 0.5 /ca 0.25 "
                "/BM [/Foo /Multiply /Screen] /AIS true /TK false /SA true /FL 2 /OPM 1 "
                "/SMask << /S /Luminosity /G 6 0 R /BC [0.5] >> >>",
                StreamObject("/Subtype /Form /BBox [0 0 10 10] /Matrix [1 0 0 1 2 0] /Group << "
                             "/S /Transparency /CS /DeviceGray >>",
                             "0.7 g 0 0 5 5 re f")}};
  LoadedPage page(fixture);
  ASSERT_TRUE(page.Ok());
  ASSERT_EQ(page.Count(), 3u);
  const GraphicsState& s = *page.At<PathObject>(0).state;
  EXPECT_EQ(s.line_width, 3);
  EXPECT_EQ(s.line_cap, 1);
  EXPECT_EQ(s.line_join, 2);
  EXPECT_EQ(s.miter_limit, 4);
  EXPECT_EQ(s.dash, (std::vector<double>{2, 1}));
  EXPECT_EQ(s.dash_phase, 1);
  EXPECT_EQ(s.rendering_intent, 3);
  EXPECT_EQ(s.stroke_alpha, 0.5);
  EXPECT_EQ(s.fill_alpha, 0.25);
  EXPECT_EQ(s.blend, BlendMode::kMultiply) << "the first known mode of the array";
  EXPECT_TRUE(s.alpha_is_shape);
  EXPECT_FALSE(s.text_knockout);
  EXPECT_TRUE(s.stroke_adjust);
  EXPECT_EQ(s.flatness, 2);
  EXPECT_EQ(s.overprint_mode, 1);
  ASSERT_NE(s.soft_mask, nullptr);
  EXPECT_TRUE(s.soft_mask->luminosity);
  // The space comes from /CS in the form's /Group. /BC is read in that space, so the single gray
  // value 0.5 becomes 0.5 in each RGB channel.
  EXPECT_EQ(s.soft_mask->group_space, color::DeviceGray());
  EXPECT_FLOAT_EQ(s.soft_mask->backdrop_rgb[1], 0.5f);
  // The form's Matrix moves its BBox by 2 in x, so the left edge goes from 0 to 2. The path inside
  // the mask carries the same shift in its CTM.
  EXPECT_EQ(s.soft_mask->bbox_device_independent.left, 2);
  ASSERT_EQ(s.soft_mask->group->objects.size(), 1u);
  const auto& mask_path = std::get<PathObject>(s.soft_mask->group->objects[0]);
  EXPECT_EQ(mask_path.state->ctm.e, 2);
  EXPECT_FLOAT_EQ(mask_path.state->fill.rgb[0], 0.7f);

  const GraphicsState& t = *page.At<PathObject>(1).state;
  // G2 is applied over G1, so the mask must be removed by the explicit /SMask /None and not merely
  // by its absence.
  EXPECT_EQ(t.soft_mask, nullptr);
  EXPECT_EQ(t.blend, BlendMode::kScreen);
  EXPECT_TRUE(t.stroke_overprint);
  EXPECT_TRUE(t.fill_overprint) << "OP sets op too when op is absent";
  // This compares the state pointers, not the contents: an unknown ExtGState name must leave the
  // very same state object in use.
  EXPECT_EQ(page.At<PathObject>(2).state, page.At<PathObject>(1).state);
}

TEST(InterpreterResourcesTest, ExtGStateFontSelectsTheFont) {
  // The page has no Tf and no /Font resources, so both the font and its size of 20 can only come
  // from the ExtGState entry.
  LoadedPage page(PageFixture{"/GF gs BT (!!) Tj ET", "/ExtGState << /GF << /Font [5 0 R 20] >> >>",
                              {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 33 "
                               "/LastChar 33 /Widths [400] >>"}});
  ASSERT_TRUE(page.Ok());
  // The second glyph starts at 400 / 1000 * 20 = 8, which shows that the size as well as the width
  // took effect.
  EXPECT_EQ(Dump(page.GetPage().Objects()), "text 33@0,0 33@8,0 ctm=[1 0 0 1 0 0] clip=0\n");
  EXPECT_EQ(page.At<TextObject>(0).state->font_size, 20);
}

TEST(InterpreterResourcesTest, ColourOperators) {
  // Each painting operator captures the colours in force at that point: the five paths follow rg,
  // k, sc, CS and the failed cs in turn. Stroke and fill colours are separate, so the CS before
  // the fourth path leaves the indexed fill alone.
  PageFixture fixture{"0.5 G 0 0 1 rg 0 0 1 1 re B 1 0 0 0 k 0 0 1 1 re f /Cs1 cs 1 sc 0 0 1 1 re f "
               "/DeviceRGB CS 0 0 1 1 re S /Bad cs 0 0 1 1 re f",
               "/ColorSpace << /Cs1 [/Indexed /DeviceRGB 1 <000000ff0000>] >>"};
  LoadedPage page(fixture);
  ASSERT_TRUE(page.Ok());
  ASSERT_EQ(page.Count(), 5u);
  const GraphicsState& a = *page.At<PathObject>(0).state;
  EXPECT_EQ(a.stroke.space, color::DeviceGray());
  EXPECT_FLOAT_EQ(a.stroke.rgb[1], 0.5f);
  EXPECT_EQ(a.fill.space, color::DeviceRgb());
  EXPECT_FLOAT_EQ(a.fill.rgb[2], 1);
  EXPECT_EQ(page.At<PathObject>(1).state->fill.space, color::DeviceCmyk());
  const Paint& indexed = page.At<PathObject>(2).state->fill;
  EXPECT_EQ(indexed.space->GetFamily(), color::Family::kIndexed);
  // The component stays the palette index as written, while rgb holds the looked-up colour. Index
  // 1 selects the second three-byte entry, ff0000, so red is 1.
  EXPECT_EQ(indexed.components, (std::vector<float>{1}));
  EXPECT_FLOAT_EQ(indexed.rgb[0], 1);
  const Paint& stroke = page.At<PathObject>(3).state->stroke;
  EXPECT_EQ(stroke.space, color::DeviceRgb());
  // The stroke was 0.5 gray until here, so the three zeros show that CS replaced the old
  // components along with the space.
  EXPECT_EQ(stroke.components, (std::vector<float>{0, 0, 0})) << "CS sets the initial colour";
  EXPECT_EQ(page.At<PathObject>(4).state->fill.space->GetFamily(), color::Family::kIndexed)
      << "an unknown space leaves the colour as it was";
}

// Pattern 5: a coloured tiling; 6: uncoloured; 7: a shading pattern;
// 8: a tiling whose cell paints with itself.
PageFixture PatternFixture(const std::string& content) {
  // The /U space pairs /Pattern with DeviceRGB, so scn can give an uncoloured pattern three
  // components before its name. /Me in object 8 points back at object 8, which makes the cell
  // refer to itself.
  return PageFixture{
      content,
      "/Pattern << /P1 5 0 R /P2 6 0 R /P3 7 0 R /P4 8 0 R >> /ColorSpace << /U [/Pattern "
      "/DeviceRGB] >>",
      {StreamObject("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 4 4] /XStep 4 /YStep 4 "
                    "/Matrix [2 0 0 2 0 0] /Resources << >>",
                    "1 0 0 rg 0 0 2 2 re f"),
       StreamObject("/PatternType 1 /PaintType 2 /TilingType 2 /BBox [0 0 4 4] /XStep 5 /YStep 5",
                    "1 1 0 rg 0 0 2 2 re f"),
       "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] "
       "/Function << /FunctionType 2 /Domain [0 1] /N 1 >> >> >>",
       StreamObject("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 4 4] /XStep 4 /YStep 4 "
                    "/Resources << /Pattern << /Me 8 0 R >> >>",
                    "/Pattern cs /Me scn 0 0 1 1 re f")}};
}

TEST(InterpreterResourcesTest, TilingPatternsInterpretTheirCellOnce) {
  // The scaling by 5 comes before scn so that a base matrix wrongly taken from the current CTM
  // would read 5 instead of 1.
  LoadedPage page(PatternFixture("5 0 0 5 0 0 cm /Pattern cs /P1 scn 0 0 9 9 re f "
                              "0 0 9 9 re f /P1 scn 0 0 1 1 re f"));
  ASSERT_TRUE(page.Ok());
  ASSERT_EQ(page.Count(), 3u);
  const Paint& fill = page.At<PathObject>(0).state->fill;
  ASSERT_NE(fill.pattern, nullptr);
  EXPECT_TRUE(fill.pattern->tiling);
  EXPECT_EQ(fill.pattern->matrix.a, 2);
  EXPECT_EQ(fill.pattern->x_step, 4);
  EXPECT_EQ(fill.pattern_base.a, 1) << "the stream's starting CTM, not the CTM at scn";
  // The cell is kept in its own pattern space: neither the pattern's Matrix of 2 nor the page's
  // scale of 5 shows in the CTM.
  EXPECT_EQ(Dump(*fill.pattern->cell),
            "path fill {M0 0 L2 0 L2 2 L0 2 Z} ctm=[1 0 0 1 0 0] clip=0\n");
  // The pattern is selected by a second scn here, so equal pointers mean that the lookup returned
  // the existing pattern with its cell.
  EXPECT_EQ(page.At<PathObject>(2).state->fill.pattern, fill.pattern) << "cached per page";
}

TEST(InterpreterResourcesTest, UncolouredPatternsTakeTheUnderlyingColour) {
  LoadedPage page(PatternFixture("/U cs 0 1 0 /P2 scn 0 0 9 9 re f /P4 scn 0 0 1 1 re f"));
  ASSERT_TRUE(page.Ok());
  ASSERT_EQ(page.Count(), 2u);
  const Paint& fill = page.At<PathObject>(0).state->fill;
  ASSERT_NE(fill.pattern, nullptr);
  EXPECT_EQ(fill.pattern->paint_type, 2);
  // The components belong to the Paint that uses the pattern, not to the pattern, so the colour
  // does not depend on the cell's content.
  EXPECT_EQ(fill.components, (std::vector<float>{0, 1, 0}));
  EXPECT_FLOAT_EQ(fill.rgb[1], 1);
  const auto& cell = std::get<PathObject>(fill.pattern->cell->objects.at(0));
  // The cell runs 1 1 0 rg before its path; had that taken effect, the space would be DeviceRGB.
  EXPECT_EQ(cell.state->fill.space, color::DeviceGray()) << "colour operators do nothing in the cell";
  // The self-painting pattern: its cell's own use of it is refused.
  const Paint& self = page.At<PathObject>(1).state->fill;
  ASSERT_NE(self.pattern, nullptr);
  const auto& inner = std::get<PathObject>(self.pattern->cell->objects.at(0));
  // Only the inner scn fails. The cell still records its path, now with no pattern, so
  // interpretation ends after one level.
  EXPECT_EQ(inner.state->fill.pattern, nullptr);
}

TEST(InterpreterResourcesTest, ShadingsAndShadingPatterns) {
  // This fixture has no /Shading resources, so /Sh is as unknown as /Nope, and the pattern fill is
  // the only object.
  LoadedPage page(PatternFixture("/Pattern cs /P3 scn 0 0 1 1 re f /Sh sh /Nope sh"));
  ASSERT_TRUE(page.Ok());
  ASSERT_EQ(page.Count(), 1u) << "sh with a missing shading is skipped";
  const Paint& fill = page.At<PathObject>(0).state->fill;
  ASSERT_NE(fill.pattern, nullptr);
  EXPECT_FALSE(fill.pattern->tiling);
  EXPECT_EQ(fill.pattern->shading->type, 2);

  // Here /Sh does exist. The rectangle is only a clip, since n paints nothing, and sh adds a
  // single object that carries that clip.
  PageFixture fixture{"q 0 0 5 5 re W n /Sh sh Q",
               "/Shading << /Sh << /ShadingType 3 /ColorSpace /DeviceRGB /Coords [0 0 0 0 0 5] "
               "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >> >> >>"};
  LoadedPage shaded(fixture);
  ASSERT_TRUE(shaded.Ok());
  EXPECT_EQ(Dump(shaded.GetPage().Objects()), "shading 3 ctm=[1 0 0 1 0 0] clip=1\n");
}

}  // namespace
}  // namespace engine::page
