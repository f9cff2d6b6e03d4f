// SPDX-License-Identifier: Apache-2.0
// Glyph outlines: loaded once, bounded, and kept with the document across
// renders.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/render/glyph_cache.h"
#include "engine/render/renderer.h"
#include "unit/page/page_test_support.h"
#include "unit/render/render_support.h"

namespace engine::render {
namespace {

// Tests the glyph cache directly on a FreeType face, then through full page renders that keep it
// in the document. The direct tests compare addresses and the glyph and point counts to tell a
// reused outline from a reloaded one. The font must exist at this path, or the fixture's set-up
// fails.
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class GlyphCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(FT_Init_FreeType(&library_), 0);
    ASSERT_EQ(FT_New_Face(library_, kFontFile, 0, &face_), 0);
  }
  // Runs even when SetUp stops at a failed assertion, hence the null checks. The face goes first
  // because closing the library also destroys its faces.
  void TearDown() override {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }
  int Glyph(char c) { return static_cast<int>(FT_Get_Char_Index(face_, static_cast<FT_ULong>(c))); }

  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

TEST_F(GlyphCacheTest, OutlinesLoadOnceAndStayPut) {
  GlyphCache cache;
  const GlyphPath& first = cache.Get(face_, Glyph('o'));
  ASSERT_FALSE(first.points.empty());
  std::size_t points = cache.Points();
  // Equal addresses show the same stored outline came back, not an equal copy.
  EXPECT_EQ(&cache.Get(face_, Glyph('o')), &first);
  EXPECT_EQ(cache.Glyphs(), 1u);
  EXPECT_EQ(cache.Points(), points);
  // An index the face lacks gives an empty outline, cached like the rest.
  EXPECT_TRUE(cache.Get(face_, 1'000'000).verbs.empty());
  EXPECT_EQ(cache.Glyphs(), 2u);
}

TEST_F(GlyphCacheTest, StartsAfreshPastItsCap) {
  // Measures both outlines under the default cap, so the test needs no point counts tied to the
  // font.
  GlyphCache probe;
  std::size_t o_points = probe.Get(face_, Glyph('o')).points.size();
  std::size_t e_points = probe.Get(face_, Glyph('e')).points.size();
  // Room for one of the two outlines only.
  GlyphCache cache(std::max(o_points, e_points));
  // The result is not kept: adding the second outline exceeds the cap and drops this one.
  cache.Get(face_, Glyph('o'));
  const GlyphPath& e = cache.Get(face_, Glyph('e'));
  EXPECT_EQ(e.points.size(), e_points);
  EXPECT_EQ(cache.Glyphs(), 1u);
  EXPECT_EQ(cache.Points(), e_points);
}

TEST(DocumentGlyphsTest, OutlinesOutliveOneRender) {
  page::testing::PageFixture f;
  f.content = "BT /F1 40 Tf 10 80 Td (Outlines kept) Tj ET";
  f.resources = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
  page::testing::LoadedPage page(f);
  ASSERT_TRUE(page.Ok());
  auto render = [&] {
    // A new canvas per call, so the second picture cannot contain ink from the first.
    testing::Canvas canvas(200, 200);
    RenderOptions options{testing::kNoSmoothing, &page.Document()};
    RenderObjectLists({&page.GetPage().Objects()}, PageToDevice(page.GetPage(), 0, 0, 200, 200, 0),
                      PixelRect{0, 0, 200, 200}, options, canvas.GetBitmap());
    return canvas.Picture();
  };
  std::string first = render();
  // Two blank pictures would also match, so ink is required first.
  ASSERT_NE(first.find('#'), std::string::npos);
  // The cast is unchecked and relies on the renderer having stored a GlyphCache here.
  auto* kept = static_cast<GlyphCache*>(page.Document().RendererCache().get());
  ASSERT_NE(kept, nullptr);
  std::size_t glyphs = kept->Glyphs();
  EXPECT_GT(glyphs, 5u);
  EXPECT_EQ(render(), first);
  EXPECT_EQ(kept->Glyphs(), glyphs);  // nothing loaded again
  // Equal counts alone could come from a rebuilt cache; the same address rules that out.
  EXPECT_EQ(page.Document().RendererCache().get(), kept);
}

}  // namespace
}  // namespace engine::render
