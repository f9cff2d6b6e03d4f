// SPDX-License-Identifier: Apache-2.0
// Text clips of Type 3 glyphs: the shapes the glyph procedures fill, and
// the font's box where a glyph gives no shape.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/renderer.h"
#include "unit/page/page_test_support.h"
#include "unit/render/render_support.h"

namespace engine::render {
namespace {

using page::testing::LoadedPage;
using page::testing::PageFixture;
using testing_support::StreamObject;

// Codes a, b, c of a Type 3 font of 1000 units per em: a fills the lower
// left quarter of the em, b only strokes a diagonal, c has no procedure.
PageFixture ClipPage(const std::string& codes, const std::string& font_bbox) {
  PageFixture f;
  // The glyphs at (20, 20), 100 units tall, clip a blue page-wide fill.
  f.content = "BT /T3 100 Tf 7 Tr 20 20 Td (" + codes + ") Tj ET 0 0 1 rg 0 0 200 200 re f";
  f.resources = "/Font << /T3 5 0 R >>";
  f.extra = {
      "<< /Type /Font /Subtype /Type3 /FontBBox " + font_bbox +
          " /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /sq 6 0 R /diag 7 0 R >> "
          "/Encoding << /Type /Encoding /Differences [97 /sq /diag /none] >> "
          "/FirstChar 97 /LastChar 99 /Widths [1000 1000 1000] /Resources << >> >>",
      StreamObject("", "1000 0 0 0 500 500 d1 0 0 500 500 re f"),
      StreamObject("", "1000 0 d0 10 w 0 0 m 1000 1000 l S"),
  };
  return f;
}

// The page at one pixel per unit, y down; true where the blue fill shows.
class Clipped {
 public:
  Clipped(LoadedPage& page, bool with_document) : canvas_(200, 200) {
    RenderOptions options{testing::kNoSmoothing, with_document ? &page.Document() : nullptr};
    RenderObjectLists({&page.GetPage().Objects()}, PageToDevice(page.GetPage(), 0, 0, 200, 200, 0),
                      PixelRect{0, 0, 200, 200}, options, canvas_.GetBitmap());
  }
  bool Shows(int x, int y) const { return canvas_.At(x, 199 - y) == 0x0000FFu; }

 private:
  testing::Canvas canvas_;
};

TEST(Type3ClipTest, GlyphShapesOrTheirBoxesClip) {
  struct Case {
    const char* name;
    const char* codes;
    const char* font_bbox;
    bool with_document;
    std::vector<std::pair<int, int>> shown, hidden;  // page points
  } cases[] = {
      // The filled square of glyph a: 20..70 on both axes.
      {"filled shape", "a", "[0 0 1000 1000]", true, {{21, 21}, {68, 68}}, {{72, 30}, {30, 72}, {100, 100}, {10, 10}}},
      // A stroke alone has no area here: the font's box, 20..120, stands in.
      {"stroke only", "b", "[0 0 1000 1000]", true, {{21, 118}, {118, 21}, {100, 60}}, {{125, 60}, {60, 125}}},
      {"no procedure", "c", "[0 0 1000 1000]", true, {{21, 118}, {118, 21}}, {{125, 60}, {10, 10}}},
      // Each glyph adds its own area, at its own place.
      {"two glyphs", "ac", "[0 0 1000 1000]", true, {{21, 21}, {121, 21}, {150, 110}}, {{30, 90}, {10, 60}}},
      // Without the document the procedures cannot run: boxes throughout.
      {"no document", "a", "[0 0 1000 1000]", false, {{21, 21}, {100, 100}}, {{125, 60}}},
  };
  for (const Case& c : cases) {
    LoadedPage page(ClipPage(c.codes, c.font_bbox));
    ASSERT_TRUE(page.Ok()) << c.name;
    Clipped clipped(page, c.with_document);
    for (auto [x, y] : c.shown) EXPECT_TRUE(clipped.Shows(x, y)) << c.name << " " << x << "," << y;
    for (auto [x, y] : c.hidden) EXPECT_FALSE(clipped.Shows(x, y)) << c.name << " " << x << "," << y;
  }
}

TEST(Type3ClipTest, GlyphWithoutShapeOrBoxLetsTheClipThrough) {
  // Nothing says where glyph b would paint: hiding the fill could hide what
  // it meant to show.
  LoadedPage page(ClipPage("b", "[0 0 0 0]"));
  ASSERT_TRUE(page.Ok());
  Clipped clipped(page, true);
  EXPECT_TRUE(clipped.Shows(10, 10));
  EXPECT_TRUE(clipped.Shows(190, 190));
}

}  // namespace
}  // namespace engine::render
