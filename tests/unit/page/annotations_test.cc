// SPDX-License-Identifier: Apache-2.0
// Annotation appearances and Type 3 glyph procedures: content interpreted
// outside the page's own content stream.
#include <gtest/gtest.h>

#include "engine/base/limits.h"
#include "unit/page/page_test_support.h"

namespace engine::page {
namespace {

using testing::Dump;
using testing::LoadedPage;
using testing::PageFixture;
using testing_support::StreamObject;

// The list's first string is object 5, so /Annots names the first nine entries and the forms they
// draw are 14 to 17. Only objects 5, 8 and 9 give an appearance. Hidden (/F 2), NoView (/F 32),
// Popup, an /AS naming no state, a missing /AP and an entry that is not a dictionary are passed
// over.
TEST(AnnotationsTest, AppearancesFitTheirRect) {
  PageFixture fixture{
      "",
      "",
      {"<< /Type /Annot /Subtype /Square /Rect [100 100 200 150] /AP << /N 14 0 R >> >>",
       "<< /Type /Annot /Subtype /Square /F 2 /Rect [0 0 9 9] /AP << /N 14 0 R >> >>",
       "<< /Type /Annot /Subtype /Popup /Rect [0 0 9 9] /AP << /N 14 0 R >> >>",
       "<< /Type /Annot /Subtype /Widget /F 4 /Rect [0 0 20 20] /AS /On "
       "/AP << /N << /On 15 0 R /Off 16 0 R >> >> >>",
       "<< /Type /Annot /Subtype /Stamp /Rect [0 0 1 1] /AP << /N 17 0 R >> >>",
       "<< /Type /Annot /Subtype /Square /F 32 /Rect [0 0 9 9] /AP << /N 14 0 R >> >>",
       "<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] /AS /Gone /AP << /N << /On 15 0 R >> >> >>",
       "<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] >>",
       "[]",
       StreamObject("/Subtype /Form /BBox [0 0 10 5]", "0 0 10 5 re f"),
       StreamObject("/Subtype /Form /BBox [0 0 20 20] /Matrix [0 1 -1 0 0 0]", "0 0 1 1 re f"),
       StreamObject("/Subtype /Form /BBox [0 0 20 20]", "0 0 2 2 re f"),
       StreamObject("/Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Me 17 0 R >> >>",
                    "/Me Do 0 0 1 1 re f")},
      "",
      "/Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 12 0 R 13 0 R]"};
  LoadedPage page(fixture);
  ASSERT_TRUE(page.Ok());
  const std::vector<AnnotationAppearance>& appearances = page.GetPage().Annotations();
  // Dropped annotations leave no empty slots, so indices 0, 1 and 2 stand for objects 5, 8 and 9.
  ASSERT_EQ(appearances.size(), 3u);
  // A 10 by 5 BBox is fitted to a 100 by 50 Rect with its corner at (100, 100), hence scale 10 and
  // translation 100 100. The path's clip=1 comes from the form's BBox.
  EXPECT_EQ(Dump(*appearances[0].objects),
            "form ctm=[10 0 0 10 100 100] clip=0\n"
            "  path fill {M0 0 L10 0 L10 5 L0 5 Z} ctm=[10 0 0 10 100 100] clip=1\n");
  // /AS /On picks object 15, whose Matrix turns the BBox to x from -20 to 0, so the fit shifts it
  // by 20. The form line holds that fit alone, while the path's matrix has the form's Matrix
  // multiplied in.
  EXPECT_EQ(Dump(*appearances[1].objects),
            "form ctm=[1 0 0 1 20 0] clip=0\n"
            "  path fill {M0 0 L1 0 L1 1 L0 1 Z} ctm=[0 1 -1 0 20 0] clip=1\n");
  // Object 17 invokes itself through /Me. The nested Do is refused without a form line, and the
  // path after it is still drawn.
  EXPECT_EQ(Dump(*appearances[2].objects),
            "form ctm=[1 0 0 1 0 0] clip=0\n"
            "  path fill {M0 0 L1 0 L1 1 L0 1 Z} ctm=[1 0 0 1 0 0] clip=1\n");
  EXPECT_EQ(&page.GetPage().Annotations(), &appearances) << "interpreted once";
}

PageFixture Type3Fixture() {
  // The font is object 5 and its procedures are 6 and 7. The page shows "abc", but c has neither a
  // /Differences name nor a width, which gives the tests a code with no procedure.
  return PageFixture{
      "BT /T3 10 Tf (abc) Tj ET",
      "/Font << /T3 5 0 R >>",
      {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 "
       "0] /CharProcs << /a 6 0 R /b 7 0 R >> /Encoding << /Type /Encoding /Differences [97 /a /b] "
       ">> /FirstChar 97 /LastChar 98 /Widths [1000 500] /Resources << >> >>",
       StreamObject("", "1000 0 d0 1 0 0 rg 0 0 1000 1000 re f"),
       StreamObject("", "500 0 0 0 500 500 d1 1 0 0 rg 0 0 500 500 re f")}};
}

TEST(Type3GlyphsTest, GlyphProceduresInGlyphSpace) {
  LoadedPage page(Type3Fixture());
  ASSERT_TRUE(page.Ok());
  ASSERT_EQ(page.Count(), 1u);
  const TextObject& text = page.At<TextObject>(0);
  // Widths pass through FontMatrix and font size: 1000 * 0.001 * 10 = 10 for a, then 500 gives 5,
  // so c starts at 15.
  EXPECT_EQ(Dump(page.GetPage().Objects()), "text 97@0,0 98@10,0 99@15,0 ctm=[1 0 0 1 0 0] clip=0\n");
  const font::Font& font = *text.state->font;
  ASSERT_TRUE(font.IsType3());

  const CPDF_Document::Type3Glyph* a = page.Document().GetType3Glyph(font, 97, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->colored);
  // The matrix stays the identity: neither FontMatrix nor the text size is applied to the stored
  // glyph.
  EXPECT_EQ(Dump(*a->objects), "path fill {M0 0 L1000 0 L1000 1000 L0 1000 Z} ctm=[1 0 0 1 0 0] clip=0\n");
  EXPECT_FLOAT_EQ(std::get<PathObject>(a->objects->objects[0]).state->fill.rgb[0], 1);
  EXPECT_EQ(page.Document().GetType3Glyph(font, 97, 0), a) << "cached";

  const CPDF_Document::Type3Glyph* b = page.Document().GetType3Glyph(font, 98, 1);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->colored);
  EXPECT_FLOAT_EQ(std::get<PathObject>(b->objects->objects[0]).state->fill.rgb[0], 0)
      << "d1 glyphs ignore colour operators";

  EXPECT_EQ(page.Document().GetType3Glyph(font, 99, 0), nullptr) << "no procedure";
  EXPECT_EQ(page.Document().GetType3Glyph(*text.state->font, 97, base::kMaxType3Depth), a)
      << "a cached glyph serves every depth";
}

TEST(Type3GlyphsTest, DepthBoundsUncachedGlyphs) {
  // A freshly loaded page is needed, because a glyph already cached would be returned even at the
  // depth limit. The refused call must also come before the successful one.
  LoadedPage page(Type3Fixture());
  ASSERT_TRUE(page.Ok());
  const font::Font& font = *page.At<TextObject>(0).state->font;
  EXPECT_EQ(page.Document().GetType3Glyph(font, 97, base::kMaxType3Depth), nullptr);
  EXPECT_NE(page.Document().GetType3Glyph(font, 97, 0), nullptr) << "nothing cached by the refusal";
}

}  // namespace
}  // namespace engine::page
