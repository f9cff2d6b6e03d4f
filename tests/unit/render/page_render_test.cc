// SPDX-License-Identifier: Apache-2.0
// Whole pages through the C interface: placement, rotation, annotations,
// Type 3 glyphs and determinism.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/fpdf.h"
#include "support/fixture_pdf.h"

namespace {

using testing_support::BuildPdf;
using testing_support::OnePagePdf;
using testing_support::StreamObject;
using testing_support::WriteTempFile;

// With smoothing off for text, images and paths, a pixel is either painted in full or left alone.
// That is what lets the tests below compare ink boxes and colours for equality instead of within a
// tolerance.
constexpr int kExact = FPDF_RENDER_NO_SMOOTHTEXT | FPDF_RENDER_NO_SMOOTHIMAGE | FPDF_RENDER_NO_SMOOTHPATH;

// An open document and its first page, closed at the end of the test.
class OpenPage {
 public:
  // A failed load leaves the handles null instead of failing here, so a test that depends on the
  // page asserts on Page() first.
  explicit OpenPage(const std::string& pdf) {
    // The counter is shared by all instances, so two pages open at once get different files.
    // Without it a second document would overwrite the file of the first while that one is still
    // open.
    static int serial = 0;
    FPDF_InitLibraryWithConfig(nullptr);
    std::string path = WriteTempFile("render" + std::to_string(serial++) + ".pdf", pdf);
    int status = 0;
    doc_ = FPDF_LoadDocument(path.c_str(), nullptr, &status);
    page_ = doc_ ? FPDF_LoadPage(doc_, 0) : nullptr;
  }
  // The page goes before the document it came from, and handles that never opened are skipped.
  ~OpenPage() {
    if (page_) FPDF_ClosePage(page_);
    if (doc_) FPDF_CloseDocument(doc_);
  }
  // The handle is borrowed: it stays valid while this OpenPage lives, and it is null if loading
  // failed.
  FPDF_PAGE Page() const { return page_; }

 private:
  FPDF_DOCUMENT doc_ = nullptr;
  FPDF_PAGE page_ = nullptr;
};

// A white bitmap with the page drawn into (x, y, w, h).
struct Raster {
  // The white fill has to come before any drawing, because Ink() tells paint from background by
  // comparing with white.
  Raster(int width, int height) : bitmap(FPDFBitmap_Create(width, height, 0)) {
    FPDFBitmap_FillRect(bitmap, 0, 0, width, height, 0xFFFFFFFF);
  }
  ~Raster() { FPDFBitmap_Destroy(bitmap); }
  // Returns 0xRRGGBB. The bytes lie in memory as blue, green, red and a fourth that is dropped
  // here, so red is p[2]. The coordinates are not checked and must lie inside the bitmap.
  std::uint32_t At(int x, int y) const {
    // Rows are found by the stride, not by width * 4, since a row may be longer than its pixels.
    const auto* p = static_cast<const std::uint8_t*>(FPDFBitmap_GetBuffer(bitmap)) +
                    y * FPDFBitmap_GetStride(bitmap) + x * 4;
    return (static_cast<std::uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0];
  }
  // left, top, right, bottom of the non-white pixels.
  std::vector<int> Ink() const {
    // The box starts inside out (left = width, top = height, right and bottom = -1), so the first
    // inked pixel replaces all four values. Right and bottom are exclusive: a single pixel at (3,
    // 4) gives {3, 4, 4, 5}.
    int w = FPDFBitmap_GetWidth(bitmap), h = FPDFBitmap_GetHeight(bitmap);
    int l = w, t = h, r = -1, b = -1;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (At(x, y) == 0xFFFFFF) continue;
        l = std::min(l, x), t = std::min(t, y), r = std::max(r, x + 1), b = std::max(b, y + 1);
      }
    }
    // The right edge is still negative only when no pixel was inked, and a blank bitmap then
    // compares equal to four times -1.
    return r < 0 ? std::vector<int>{-1, -1, -1, -1} : std::vector<int>{l, t, r, b};
  }
  // Copies the whole buffer, including the fourth byte of each pixel and any row padding, so
  // comparing two results is stricter than comparing colours through At().
  std::vector<std::uint8_t> Bytes() const {
    const auto* p = static_cast<const std::uint8_t*>(FPDFBitmap_GetBuffer(bitmap));
    return {p, p + FPDFBitmap_GetStride(bitmap) * FPDFBitmap_GetHeight(bitmap)};
  }
  FPDF_BITMAP bitmap;
};

// A 40 x 30 point page with a red 10 x 10 square at its bottom left corner.
std::string CornerSquare(const std::string& page_extra = "") {
  // Page space has its origin at the bottom left, so without rotation the square lands on device
  // rows 20..30 of 30. Being in one corner, it shows which way the page was turned.
  return OnePagePdf("1 0 0 rg 0 0 10 10 re f", 40, 30, "", page_extra);
}

// The page's own /Rotate and the rotate argument add up: /Rotate 90 with one more turn gives the
// same box as two turns. The square moves from bottom left to top left, top right and then bottom
// right.
TEST(PageRenderTest, RotationTurnsThePageClockwiseWithinTheRectangle) {
  struct Case {
    const char* page_extra;
    int rotate;
    // Odd numbers of quarter turns swap the sides, so the target is 30 x 40 there and the page is
    // still drawn at one pixel per point.
    int width, height;
    std::vector<int> ink;
  } cases[] = {
      {"", 0, 40, 30, {0, 20, 10, 30}},
      {"", 1, 30, 40, {0, 0, 10, 10}},
      {"", 2, 40, 30, {30, 0, 40, 10}},
      {"", 3, 30, 40, {20, 30, 30, 40}},
      {"/Rotate 90", 0, 30, 40, {0, 0, 10, 10}},
      {"/Rotate 90", 1, 40, 30, {30, 0, 40, 10}},
      {"/Rotate 270", 0, 30, 40, {20, 30, 30, 40}},
  };
  for (const Case& c : cases) {
    OpenPage page(CornerSquare(c.page_extra));
    ASSERT_NE(page.Page(), nullptr);
    Raster raster(c.width, c.height);
    FPDF_RenderPageBitmap(raster.bitmap, page.Page(), 0, 0, c.width, c.height, c.rotate, kExact);
    EXPECT_EQ(raster.Ink(), c.ink) << c.page_extra << " rotate " << c.rotate;
    // The top left pixel of the ink box belongs to the square, so it must be pure red.
    EXPECT_EQ(raster.At(c.ink[0], c.ink[1]), 0xFF0000u);
  }
}

// The 40 x 30 page is scaled by one half into 20 x 15 pixels at (7, 9), so the ink must end at 7 +
// 20 = 27 and 9 + 15 = 24 although the content runs far beyond.
TEST(PageRenderTest, DrawingStaysInsideTheGivenRectangle) {
  // Content far past the page box on every side.
  OpenPage page(OnePagePdf("0 0 1 rg -100 -100 1000 1000 re f", 40, 30));
  Raster raster(60, 50);
  FPDF_RenderPageBitmap(raster.bitmap, page.Page(), 7, 9, 20, 15, 0, kExact);
  EXPECT_EQ(raster.Ink(), (std::vector<int>{7, 9, 27, 24}));
  // A rectangle partly off the bitmap is cut to it.
  Raster small(10, 10);
  // The target spans -5..35 by 4..34, which leaves columns 0..10 and rows 4..10 on this bitmap.
  FPDF_RenderPageBitmap(small.bitmap, page.Page(), -5, 4, 40, 30, 0, kExact);
  EXPECT_EQ(small.Ink(), (std::vector<int>{0, 4, 10, 10}));
}

TEST(PageRenderTest, BadArgumentsDrawNothingAndDoNotCrash) {
  OpenPage page(CornerSquare());
  Raster raster(40, 30);
  FPDF_RenderPageBitmap(nullptr, page.Page(), 0, 0, 40, 30, 0, 0);
  FPDF_RenderPageBitmap(raster.bitmap, nullptr, 0, 0, 40, 30, 0, 0);
  FPDF_RenderPageBitmap(raster.bitmap, page.Page(), 0, 0, 0, 30, 0, 0);
  FPDF_RenderPageBitmap(raster.bitmap, page.Page(), 0, 0, -40, -30, 0, 0);
  // Adding the offset to the size here does not fit in 32 bits, so the far edge of the rectangle
  // cannot be formed as an int.
  FPDF_RenderPageBitmap(raster.bitmap, page.Page(), INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 0, 0);
  // This check must stay ahead of the next render call, which has valid arguments and may leave
  // ink.
  EXPECT_EQ(raster.Ink(), (std::vector<int>{-1, -1, -1, -1}));
  FPDF_RenderPageBitmap(raster.bitmap, page.Page(), 0, 0, 40, 30, 7, kExact);  // 7 is 3 turns
  FPDFBitmap_FillRect(nullptr, 0, 0, 1, 1, 0);
  EXPECT_EQ(FPDFBitmap_GetBuffer(nullptr), nullptr);
  EXPECT_EQ(FPDFBitmap_GetWidth(nullptr), 0);
  EXPECT_EQ(FPDFBitmap_GetStride(nullptr), 0);
  FPDFBitmap_Destroy(nullptr);
  // At four bytes a pixel this single row would need 268,435,456 bytes, and creation reports the
  // refusal as null, as it does for a zero width.
  EXPECT_EQ(FPDFBitmap_Create(67'108'864, 1, 0), nullptr);
  EXPECT_EQ(FPDFBitmap_Create(0, 1, 0), nullptr);
}

// A page with a Square annotation whose appearance fills a blue square.
std::string AnnotatedPage() {
  // References follow the order of this list: the first entry is object 1, so /Contents 4 0 R
  // means the fourth. Inserting an entry shifts the numbers after it. The page's own content is
  // empty, so any ink comes from the annotation, whose 10 x 10 BBox matches its /Rect without
  // scaling.
  return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 40 30] /Contents 4 0 R "
                   "/Annots [5 0 R] >>",
                   StreamObject("", ""),
                   "<< /Type /Annot /Subtype /Square /Rect [20 10 30 20] /AP << /N 6 0 R >> >>",
                   StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 10 10]",
                                "0 0 1 rg 0 0 10 10 re f")});
}

// Both bitmaps come from the same open page and differ by the FPDF_ANNOT flag alone. The box reads
// the same in device space because rows 30 - 20 = 10 to 30 - 10 = 20 mirror onto themselves.
TEST(PageRenderTest, AnnotationsDrawOnlyWhenAsked) {
  OpenPage page(AnnotatedPage());
  ASSERT_NE(page.Page(), nullptr);
  Raster without(40, 30), with(40, 30);
  FPDF_RenderPageBitmap(without.bitmap, page.Page(), 0, 0, 40, 30, 0, kExact);
  FPDF_RenderPageBitmap(with.bitmap, page.Page(), 0, 0, 40, 30, 0, kExact | FPDF_ANNOT);
  EXPECT_EQ(without.Ink(), (std::vector<int>{-1, -1, -1, -1}));
  EXPECT_EQ(with.Ink(), (std::vector<int>{20, 10, 30, 20}));
  EXPECT_EQ(with.At(25, 15), 0x0000FFu);
}

// A Type 3 font whose glyph "a" is a square of the whole em; `colored`
// chooses d0 (its own colour, green) or d1 (the text's fill).
std::string Type3Page(bool colored) {
  // Both procedures set green. After d1 a glyph is a bare shape and its colour operators are
  // ignored, so the second one must come out in the blue of the text.
  std::string proc = colored ? "1000 0 d0 0 1 0 rg 0 0 1000 1000 re f"
                             : "1000 0 0 0 1000 1000 d1 0 1 0 rg 0 0 1000 1000 re f";
  // The glyph is 1000 units, times 0.001 from the FontMatrix, times font size 10, which makes 10
  // points. The width of 1000 advances by the same amount, so the second "a" touches the first.
  return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 40 30] /Contents 4 0 R "
                   "/Resources << /Font << /T 5 0 R >> >> >>",
                   StreamObject("", "BT 0 0 1 rg /T 10 Tf 5 5 Td (aa) Tj ET"),
                   "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
                   "/FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a 6 0 R >> "
                   "/Encoding << /Type /Encoding /Differences [97 /a] >> "
                   "/FirstChar 97 /LastChar 97 /Widths [1000] >>",
                   StreamObject("", proc)});
}

TEST(PageRenderTest, Type3GlyphsDrawTheirProcedures) {
  for (bool colored : {true, false}) {
    OpenPage page(Type3Page(colored));
    ASSERT_NE(page.Page(), nullptr);
    Raster raster(40, 30);
    FPDF_RenderPageBitmap(raster.bitmap, page.Page(), 0, 0, 40, 30, 0, kExact);
    // Two glyphs of 10 x 10 side by side from (5, 5) up: device rows 15..25.
    EXPECT_EQ(raster.Ink(), (std::vector<int>{5, 15, 25, 25})) << colored;
    // The pixel is inside the first glyph. The ink box is the same for both fonts, so the colour
    // is what tells d0 from d1.
    EXPECT_EQ(raster.At(10, 20), colored ? 0x00FF00u : 0x0000FFu);
  }
}

// A page of many kinds at once: text, a pattern, a shading, alpha, a clip.
std::string BusyPage() {
  // The graphics state set by gs stays in force until Q, so the half alpha and Multiply also apply
  // to the pattern and the shading, which blend with what lies beneath them.
  std::string content =
      "q 0 0 40 30 re W n "
      "BT /F1 12 Tf 2 18 Td (Hello) Tj ET "
      "/GS1 gs 0 1 0 rg 5 5 20 10 re f "
      "/Pattern cs /P1 scn 20 0 20 15 re f "
      "/Sh1 sh Q";
  std::string resources =
      "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
      "/ExtGState << /GS1 << /ca 0.5 /BM /Multiply >> >> "
      "/Pattern << /P1 5 0 R >> "
      "/Shading << /Sh1 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 40 0] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >>";
  // The tiling pattern is object 5, named by /P1 in the resources. Its step of 5 is wider than its
  // 4 x 4 cell, which leaves gaps between the tiles.
  return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 40 30] /Contents 4 0 R "
                   "/Resources << " + resources + " >> >>",
                   StreamObject("", content),
                   StreamObject("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 4 4] "
                                "/XStep 5 /YStep 5 /Resources << >>",
                                "1 0 0 rg 0 0 2 2 re f")});
}

// Rendering must not depend on what was drawn before. Another page is rendered between the rounds,
// so anything left over from it would show up as a changed byte.
TEST(PageRenderTest, SamePageTwiceGivesIdenticalBytes) {
  OpenPage busy(BusyPage());
  OpenPage other(CornerSquare());
  ASSERT_NE(busy.Page(), nullptr);
  std::vector<std::uint8_t> first;
  for (int round = 0; round < 3; ++round) {
    Raster raster(160, 120);
    FPDF_RenderPageBitmap(raster.bitmap, busy.Page(), 0, 0, 160, 120, 0, kExact);
    if (round == 0) {
      first = raster.Bytes();
      // Blank bitmaps would also be identical, so the first round has to prove that something was
      // drawn.
      EXPECT_NE(raster.Ink(), (std::vector<int>{-1, -1, -1, -1}));
    } else {
      EXPECT_EQ(raster.Bytes(), first) << "round " << round;
    }
    Raster between(40, 30);
    // Flags of 0 leave smoothing on here, so the render in between differs in its settings as well
    // as its page.
    FPDF_RenderPageBitmap(between.bitmap, other.Page(), 0, 0, 40, 30, 0, 0);
  }
}

}  // namespace
