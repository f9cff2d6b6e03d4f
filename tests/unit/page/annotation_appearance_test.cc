// SPDX-License-Identifier: Apache-2.0
// Generated appearances of annotations that come without one: the content
// written per kind, the fonts and resources it uses, how the engine
// interprets it, and pixels of whole pages rendered with and without
// annotations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/api/fpdf.h"
#include "engine/page/annotation_appearance.h"
#include "engine/page/annotation_appearance_internal.h"
#include "unit/page/page_test_support.h"

namespace engine::page {
namespace {

using testing::LoadedPage;
using testing::PageFixture;

// A 200 x 200 page whose annotation is object 5; `extra` bodies are 6, 7 ...
PageFixture AnnotatedPage(const std::string& annot, std::vector<std::string> extra = {},
                      const std::string& catalog_extra = "", const std::string& content = "") {
  PageFixture fixture{content, "", {annot}, catalog_extra, "/Annots [5 0 R]"};
  // The extra bodies must follow the annotation, as the position sets the object number. An
  // annotation that says 6 0 R means the first of them.
  fixture.extra.insert(fixture.extra.end(), extra.begin(), extra.end());
  return fixture;
}

// The generated appearance of the page's annotation, with the document
// kept open for looking at its resources.
class Generated {
 public:
  // Uses EXPECT because the fatal ASSERT macros cannot be used in a constructor. If the page does
  // not load, appearance_ stays empty and the object counts as not drawn.
  explicit Generated(const PageFixture& fixture) : page_(fixture) {
    EXPECT_TRUE(page_.Ok());
    if (page_.Ok()) {
      annot_ = page_.GetPage().Dict().Get("Annots").At(0);
      appearance_ = GenerateAppearance(annot_, page_.Document());
    }
  }
  bool Drawn() const { return appearance_.has_value(); }
  const std::string& Content() const {
    static const std::string none = "(none)";
    return appearance_ ? appearance_->content : none;
  }
  // Only to be called when Drawn() is true, as dereferencing an empty optional is undefined.
  const GeneratedAppearance& Appearance() const { return *appearance_; }
  bool Has(const std::string& piece) const { return Content().find(piece) != std::string::npos; }
  int Count(const std::string& piece) const {
    int n = 0;
    // The search resumes one character after each hit, so overlapping occurrences would be counted
    // too.
    for (std::size_t at = Content().find(piece); at != std::string::npos;
         at = Content().find(piece, at + 1)) {
      ++n;
    }
    return n;
  }
  const syntax::Object& Annot() const { return annot_; }
  LoadedPage& Page() { return page_; }

 private:
  // Declared first and so destroyed last: the annotation object and the appearance go before the
  // page and document they came from.
  LoadedPage page_;
  syntax::Object annot_;
  std::optional<GeneratedAppearance> appearance_;
};

// The default rectangle is 40 wide and 30 high with its corner at (10, 10). The expected
// coordinates of many tests below are worked out from it.
std::string Annot(const std::string& subtype, const std::string& entries,
                  const std::string& rect = "[10 10 50 40]") {
  return "<< /Type /Annot /Subtype /" + subtype + " /Rect " + rect + " " + entries + " >>";
}

TEST(AnnotationAppearanceTest, ContentWriterNumbersAndStrings) {
  // Numbers are rounded to four decimals and end in a space. Tiny values become a plain 0 without
  // a minus sign, finite ones are limited to 10000000 either way, and NaN or infinity is written
  // as 0.
  struct Case {
    double value;
    const char* text;
  } numbers[] = {{1.5, "1.5 "},     {-2, "-2 "},          {0.00001, "0 "},
                 {-0.00001, "0 "},  {12.34567, "12.3457 "}, {NAN, "0 "},
                 {1e30, "10000000 "}, {-1e30, "-10000000 "}, {-INFINITY, "0 "}};
  for (const Case& c : numbers) {
    ContentWriter out;
    out.Number(c.value);
    EXPECT_EQ(out.Text(), c.text) << c.value;
  }
  ContentWriter out;
  // Parentheses, the backslash and the carriage return are escaped. A bare carriage return in a
  // PDF literal string would be read back as a line feed, while a line feed survives as it is.
  out.LiteralString("a(b)c\\d\re\n");
  EXPECT_EQ(out.Text(), "(a\\(b\\)c\\\\d\\re\n) ");
}

TEST(AnnotationAppearanceTest, ColoursTakeTheirComponentCount) {
  // One, three or four components select G, RG or K. Other counts, or an entry that is not a
  // number, leave the square without a border colour, and with no interior either there is nothing
  // to draw. A component of 2 is limited to 1.
  struct Case {
    const char* c;
    const char* op;  // nullptr: nothing drawn
  } cases[] = {
      {"[0.5]", "0.5 G\n"},     {"[1 0 0]", "1 0 0 RG\n"}, {"[0 0 0 1]", "0 0 0 1 K\n"},
      {"[2]", "1 G\n"},         {"[]", nullptr},           {"[1 0]", nullptr},
      {"[1 /x 0]", nullptr},    {"(red)", nullptr},
  };
  for (const Case& c : cases) {
    Generated g(AnnotatedPage(Annot("Square", std::string("/C ") + c.c)));
    if (c.op) {
      EXPECT_TRUE(g.Has(c.op)) << c.c << ": " << g.Content();
    } else {
      EXPECT_FALSE(g.Drawn()) << c.c << ": " << g.Content();
    }
  }
}

TEST(AnnotationAppearanceTest, SquareAndCircleInsetByHalfTheBorder) {
  Generated square(AnnotatedPage(Annot("Square", "/C [1 0 0] /BS << /W 4 >>")));
  // The stroke is centred on its path, so a border of 4 moves the path in by 2 to stay inside the
  // rectangle: 10 + 2 = 12, 40 - 4 = 36, 30 - 4 = 26.
  EXPECT_EQ(square.Content(), "1 0 0 RG\n4 w\n12 12 36 26 re\nS\n");
  EXPECT_EQ(square.Appearance().bbox.left, 10);
  EXPECT_EQ(square.Appearance().bbox.top, 40);

  // Without /BS or /Border the width is 1, so the inset is 0.5. Fill and stroke share one path,
  // painted with B.
  Generated filled(AnnotatedPage(Annot("Square", "/C [1 0 0] /IC [0 0 1]")));
  EXPECT_EQ(filled.Content(), "1 0 0 RG\n1 w\n0 0 1 rg\n10.5 10.5 39 29 re\nB\n");
  // With no border colour there is no inset, and the fill takes the whole rectangle.
  Generated interior_only(AnnotatedPage(Annot("Square", "/IC [0 0 1]")));
  EXPECT_EQ(interior_only.Content(), "0 0 1 rg\n10 10 40 30 re\nf\n");
  Generated no_border(AnnotatedPage(Annot("Square", "/C [1 0 0] /Border [0 0 0]")));
  EXPECT_FALSE(no_border.Drawn());

  Generated circle(AnnotatedPage(Annot("Circle", "/C [0 0 1] /BS << /W 2 >>")));
  // The ellipse is made of four curves, one a quarter, starting at the right end.
  EXPECT_EQ(circle.Count(" c\n"), 4);
  EXPECT_TRUE(circle.Has("49 25 m\n")) << circle.Content();  // right end, inset 1
  EXPECT_TRUE(circle.Has(" 30 39 c\n")) << "top, inset 1: " << circle.Content();
  EXPECT_TRUE(circle.Has("h\nS\n"));
}

TEST(AnnotationAppearanceTest, TranslucentShapesDoNotOverlapFillAndBorder) {
  // The border band runs from 10 to 14 on the left, so the fill starts at 14 and is 40 - 8 = 32
  // wide. A single B operator would let the inner half of the stroke blend over the fill and show
  // as a darker rim.
  Generated g(AnnotatedPage(Annot("Square", "/C [1 0 0] /IC [0 0 1] /BS << /W 4 >> /CA 0.5")));
  EXPECT_TRUE(g.Has("/GS0 gs\n"));
  EXPECT_TRUE(g.Has("14 14 32 22 re\nf\n")) << g.Content();
  EXPECT_TRUE(g.Has("12 12 36 26 re\nS\n"));
  // CA governs strokes and ca fills. Both are needed for border and interior to be equally
  // translucent.
  syntax::Object state = g.Appearance().resources.Get("ExtGState").Get("GS0");
  EXPECT_EQ(state.NumberAt("CA", 0), 0.5);
  EXPECT_EQ(state.NumberAt("ca", 0), 0.5);
  EXPECT_FALSE(state.Has("BM"));
}

TEST(AnnotationAppearanceTest, DashesFromBorderStyleOrBorderArray) {
  // Dashes count only with style /D, or as the fourth element of /Border. Without a usable array
  // the dash is 3. The solid case expects the path right after the width, which proves that no
  // dash operator was written between them.
  struct Case {
    const char* entries;
    const char* expected;
  } cases[] = {
      {"/BS << /W 2 /S /D /D [4 2] >>", "2 w\n[4 2 ] 0 d\n"},
      {"/BS << /S /D >>", "1 w\n[3 ] 0 d\n"},
      {"/BS << /S /D /D [0 0] >>", "1 w\n[3 ] 0 d\n"},  // a dash of nothing falls back
      {"/Border [0 0 3 [2]]", "3 w\n[2 ] 0 d\n"},
      {"/BS << /W 2 /S /S /D [4 2] >>", "2 w\n11 11 38 28 re\nS\n"},  // solid: no dashes
  };
  for (const Case& c : cases) {
    Generated g(AnnotatedPage(Annot("Square", std::string("/C [0] ") + c.entries)));
    EXPECT_TRUE(g.Has(c.expected)) << c.entries << ": " << g.Content();
  }
}

TEST(AnnotationAppearanceTest, LineWithEndings) {
  std::string base = "/L [20 20 180 20] /C [0 0 1] /IC [0 1 0] ";
  Generated g(AnnotatedPage(
      Annot("Line", base + "/LE [/OpenArrow /ClosedArrow]", "[10 10 190 30]")));
  // At width 1 an arrowhead reaches 6 back from the tip and 3 to each side, hence 26 or 174 and 17
  // or 23. The open arrow is only stroked, while the closed one is closed, filled and stroked with
  // b.
  EXPECT_EQ(g.Content(),
            "0 0 1 RG\n1 w\n0 1 0 rg\n20 20 m\n180 20 l\nS\n"
            "26 17 m\n20 20 l\n26 23 l\nS\n"
            "174 23 m\n180 20 l\n174 17 l\nh\nb\n");
  // The other endings are centred on the end point (180, 20) and reach 3 from it, so the square
  // spans 177 to 183. The reversed arrow opens beyond the end, at 186. The slash leans 60 degrees:
  // 3 cos 60 = 1.5 and 3 sin 60 = 2.598.
  struct Case {
    const char* ending;
    const char* expected;
  } endings[] = {
      {"Square", "183 23 m\n183 17 l\n177 17 l\n177 23 l\nh\nb\n"},
      {"Circle", "183 20 m\n"},
      {"Diamond", "183 20 m\n180 23 l\n177 20 l\n180 17 l\nh\nb\n"},
      {"Butt", "180 23 m\n180 17 l\nS\n"},
      {"ROpenArrow", "186 23 m\n180 20 l\n186 17 l\nS\n"},
      {"Slash", "178.5 17.402 m\n181.5 22.598 l\nS\n"},
  };
  for (const Case& c : endings) {
    Generated e(AnnotatedPage(
        Annot("Line", base + "/LE [/None /" + c.ending + "]", "[10 10 190 30]")));
    EXPECT_TRUE(e.Has(c.expected)) << c.ending << ": " << e.Content();
  }
  Generated none(AnnotatedPage(Annot("Line", base + "/LE [/None /None]", "[10 10 190 30]")));
  // The text must end with the line itself, so no ending may follow it.
  EXPECT_TRUE(none.Content().ends_with("20 20 m\n180 20 l\nS\n")) << none.Content();
  // Without an interior colour closed endings are only outlined.
  Generated open(AnnotatedPage(
      Annot("Line", "/L [20 20 180 20] /C [0] /LE [/None /Square]", "[10 10 190 30]")));
  EXPECT_TRUE(open.Has("h\ns\n")) << open.Content();
  // Leader lines: the line moves up by LL, joined to its points.
  Generated leaders(AnnotatedPage(
      Annot("Line", "/L [20 20 180 20] /C [0] /LL 10 /LLE 2 /LLO 1", "[10 10 190 40]")));
  // The points lie at y = 20. Each leader starts LLO above, at 21, and runs LLE past the raised
  // line, to 20 + 10 + 2 = 32. The line itself is at 30.
  EXPECT_TRUE(leaders.Has("20 21 m\n20 32 l\n180 21 m\n180 32 l\nS\n20 30 m\n180 30 l\nS\n"))
      << leaders.Content();
}

TEST(AnnotationAppearanceTest, InkPolygonAndPolyline) {
  Generated ink(AnnotatedPage(Annot(
      "Ink", "/C [1 0 0] /BS << /W 3 >> /InkList [[10 10 20 30 30 10] [40 40] 7 [1 /x]]",
      "[0 0 50 50]")));
  // The number 7 and the array with a name in it are skipped without losing the good strokes. A
  // lone point becomes a line of zero length, which the round caps (1 J) show as a dot.
  EXPECT_EQ(ink.Content(),
            "1 0 0 RG\n3 w\n1 J 1 j\n10 10 m\n20 30 l\n30 10 l\n40 40 m\n40 40 l\nS\n");

  Generated polygon(AnnotatedPage(
      Annot("Polygon", "/C [0] /IC [1 1 0] /Vertices [10 10 40 10 25 40]", "[0 0 50 50]")));
  EXPECT_EQ(polygon.Content(), "0 G\n1 w\n1 1 0 rg\n10 10 m\n40 10 l\n25 40 l\nh\nb\n");
  Generated polyline(AnnotatedPage(Annot(
      "PolyLine", "/C [0] /IC [1 1 0] /Vertices [10 10 40 10 40 40] /LE [/None /Butt]",
      "[0 0 50 50]")));
  // A polyline is stroked but not filled, even though its interior colour is set. Its last segment
  // runs straight up to (40, 40), so the butt lies across it, from 37 to 43.
  EXPECT_EQ(polyline.Content(),
            "0 G\n1 w\n1 1 0 rg\n10 10 m\n40 10 l\n40 40 l\nS\n37 40 m\n43 40 l\nS\n");
  // One vertex makes no edge, so there is nothing to draw.
  Generated lone(AnnotatedPage(Annot("Polygon", "/C [0] /Vertices [10 10]")));
  EXPECT_FALSE(lone.Drawn());
  // Ink without /C draws nothing, unlike highlights and underlines, which have a default colour.
  Generated colourless(AnnotatedPage(Annot("Ink", "/InkList [[10 10 20 20]]")));
  EXPECT_FALSE(colourless.Drawn());
}

TEST(AnnotationAppearanceTest, HighlightMultipliesInYellowByDefault) {
  // The same quadrilateral in both orders that files use.
  for (const char* quad : {"[0 20 100 20 0 4 100 4]", "[0 4 100 4 100 20 0 20]"}) {
    Generated g(AnnotatedPage(
        Annot("Highlight", std::string("/QuadPoints ") + quad, "[0 0 100 30]")));
    EXPECT_EQ(g.Content(), "/GS0 gs\n1 1 0 rg\n0 4 m\n100 4 l\n100 20 l\n0 20 l\nh\nf\n") << quad;
    // Guarded by Drawn(), so that a failure shows up in the checks below instead of dereferencing
    // an empty optional.
    syntax::Object state = g.Drawn() ? g.Appearance().resources.Get("ExtGState").Get("GS0")
                                     : syntax::Object();
    // Multiply lets dark text under the highlight stay dark.
    EXPECT_EQ(state.NameAt("BM"), "Multiply");
    EXPECT_EQ(state.NumberAt("ca", 0), 1);
  }
  Generated coloured(AnnotatedPage(
      Annot("Highlight", "/C [0 1 0] /CA 0.25 /QuadPoints [0 20 100 20 0 4 100 4]", "[0 0 100 30]")));
  EXPECT_TRUE(coloured.Has("0 1 0 rg\n"));
  EXPECT_EQ(coloured.Appearance().resources.Get("ExtGState").Get("GS0").NumberAt("ca", 0), 0.25);
  // An empty /C means transparent and draws nothing, whereas a missing /C takes the default
  // yellow.
  Generated transparent(AnnotatedPage(
      Annot("Highlight", "/C [] /QuadPoints [0 20 100 20 0 4 100 4]", "[0 0 100 30]")));
  EXPECT_FALSE(transparent.Drawn());
  // A quadrilateral needs eight numbers, and the seven here are not completed or guessed.
  Generated no_quads(AnnotatedPage(Annot("Highlight", "/QuadPoints [0 20 100 20 0 4 100]")));
  EXPECT_FALSE(no_quads.Drawn());
}

TEST(AnnotationAppearanceTest, LinesAlongTheQuadrilaterals) {
  // 16 units high: lines 1 unit thick.
  const std::string quad = "/C [0 0 1] /QuadPoints [0 20 100 20 0 4 100 4]";
  Generated underline(AnnotatedPage(Annot("Underline", quad, "[0 0 100 30]")));
  // The thickness is a sixteenth of the height. The line lies half of that above the bottom edge,
  // at 4 + 0.5, so it stays inside the quadrilateral.
  EXPECT_EQ(underline.Content(), "0 0 1 RG\n1 w\n0 4.5 m\n100 4.5 l\nS\n");
  Generated strike(AnnotatedPage(Annot("StrikeOut", quad, "[0 0 100 30]")));
  // Halfway between 4 and 20.
  EXPECT_TRUE(strike.Has("0 12 m\n100 12 l\nS\n")) << strike.Content();
  Generated squiggly(AnnotatedPage(Annot("Squiggly", quad, "[0 0 100 30]")));
  // The wave moves 2 along at each step and swings between 4.5 and 6.1, a rise of a tenth of the
  // height.
  EXPECT_TRUE(squiggly.Has("0 4.5 m\n2 6.1 l\n4 4.5 l\n6 6.1 l\n")) << squiggly.Content();
  EXPECT_TRUE(squiggly.Has("100 4.5 l\nS\n")) << squiggly.Content();
  // Text that runs upward has its bottom on the right.
  Generated turned(AnnotatedPage(Annot(
      "Underline", "/C [0] /QuadPoints [4 0 4 100 20 0 20 100]", "[0 0 30 100]")));
  // The bottom edge is at x = 20 here, so the line is drawn half its thickness inside, at 19.5,
  // and runs along y.
  EXPECT_TRUE(turned.Has("19.5 0 m\n19.5 100 l\n")) << turned.Content();
  // No colour at all draws in black.
  Generated black(AnnotatedPage(Annot("Underline", "/QuadPoints [0 20 100 20 0 4 100 4]")));
  EXPECT_TRUE(black.Has("0 G\n"));
}

TEST(AnnotationAppearanceTest, TextStringsDecode) {
  // The leading bytes choose the encoding. Strings with a zero byte are built with an explicit
  // length, since a plain literal would end there. The UTF-8 literal is split in two because the
  // letter a would otherwise be read as part of the hex escape before it.
  struct Case {
    std::string bytes;
    std::u32string text;
  } cases[] = {
      {"abc", U"abc"},
      {"\x80\x8D\xA0", U"\u2022\u201C\u20AC"},                           // PDFDocEncoding
      {std::string("\xFE\xFF\x00\x41\xD8\x3D\xDE\x00", 8), U"A\U0001F600"},  // UTF-16BE
      {std::string("\xFE\xFF\xD8\x3D\x00\x41", 6), U"\uFFFDA"},           // lone surrogate
      {"\xEF\xBB\xBF" "a\xC3\xA9\xE2\x82\xAC\xFF", U"a\u00E9\u20AC\uFFFD"},  // UTF-8
      {std::string("\xFE\xFF\x00", 3), U""},
  };
  // Malformed input never stops the decoding. A lone surrogate becomes U+FFFD and the A after it
  // is kept, a stray 0xFF is replaced likewise, and an odd last byte in UTF-16 is dropped.
  for (const Case& c : cases) EXPECT_EQ(DecodeTextString(c.bytes, 100), c.text) << c.bytes;
  // The second argument limits the number of characters returned.
  EXPECT_EQ(DecodeTextString("abcdef", 3), U"abc");
}

TEST(AnnotationAppearanceTest, DefaultAppearanceStrings) {
  DefaultAppearance a = ParseDefaultAppearance("/Helv 12 Tf 0 0 1 rg");
  EXPECT_EQ(a.font_name, "Helv");
  EXPECT_EQ(a.size, 12);
  EXPECT_EQ(a.color, (std::vector<double>{0, 0, 1}));
  // Operators may come in either order. Size 0 is kept as it is, since it asks for an automatic
  // size, and differs from -1, which means that no size was given.
  DefaultAppearance b = ParseDefaultAppearance("0.5 g /TiRo 0 Tf 2 g");
  EXPECT_EQ(b.font_name, "TiRo");
  EXPECT_EQ(b.size, 0);
  EXPECT_EQ(b.color, (std::vector<double>{1}));  // the last colour, clamped
  // Operators without their operands and an unclosed string leave the defaults untouched.
  DefaultAppearance c = ParseDefaultAppearance("Tf /X rg (((");
  EXPECT_EQ(c.font_name, "");
  EXPECT_EQ(c.size, -1);
  EXPECT_TRUE(c.color.empty());
}

TEST(AnnotationAppearanceTest, LinesBreakAtSpacesAndLineEnds) {
  LoadedPage page(PageFixture{""});
  ASSERT_TRUE(page.Ok());
  TextFont helvetica = ResolveTextFont(page.Document(), "Helv");
  ASSERT_NE(helvetica.font, nullptr);
  EXPECT_EQ(helvetica.font->BaseFontName(), "Helvetica");
  // Helvetica's a is 556 thousandths of the font size wide, so 5.56 at size 10.
  EXPECT_DOUBLE_EQ(helvetica.Width('a', 10), 5.56);
  // At size 10: "a" is 5.56 wide, a space 2.78.
  struct Case {
    std::u32string text;
    double width;
    std::vector<std::string> lines;
  } cases[] = {
      {U"aaa aaa", 0, {"aaa aaa"}},
      {U"aaa aaa", 40, {"aaa aaa"}},
      {U"aaa aaa", 20, {"aaa", "aaa"}},
      {U"aaaaaa", 20, {"aaa", "aaa"}},
      {U"a\r\nb\rc\nd", 0, {"a", "b", "c", "d"}},
      {U"a\n\nb", 100, {"a", "", "b"}},
      {U"\u00E9\u20AC\u4E2D(", 0, {"\xE9\x80?("}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LayOutLines(helvetica, c.text, 10, c.width), c.lines)
        << std::string(c.text.begin(), c.text.end());
  }
}

TEST(AnnotationAppearanceTest, FreeTextWrapsInTheDefaultAppearance) {
  Generated g(AnnotatedPage(Annot(
      "FreeText", "/Contents (aaa aaa \\(x\\)) /DA (1 0 0 rg /Helv 10 Tf) /C [0.9 0.9 1]",
      "[10 10 36 100]")));
  // For free text /C fills the background, and the border takes its colour from /DA instead.
  EXPECT_TRUE(g.Has("0.9 0.9 1 rg\n10 10 26 90 re\nf\n")) << g.Content();
  EXPECT_TRUE(g.Has("1 0 0 RG\n1 w\n10.5 10.5 25 89 re\nS\n")) << "border in the text colour";
  // The text area is inset by the border of 1 and a padding of 2: 26 - 6 = 20 wide and 90 - 6 = 84
  // high.
  EXPECT_TRUE(g.Has("q\n13 13 20 84 re\nW n\n1 0 0 rg\n"));
  // Inner box 20 wide: one word per line; first baseline an ascent below its top.
  EXPECT_TRUE(g.Has("/F0 10 Tf\n1 0 0 1 13 89.82 Tm\n(aaa) Tj\n")) << g.Content();
  // The first baseline is 97 - 7.18 = 89.82, and each further line goes down by 11.5, which is
  // 1.15 times the size.
  EXPECT_TRUE(g.Has("1 0 0 1 13 78.32 Tm\n(aaa) Tj\n"));
  EXPECT_TRUE(g.Has("(\\(x\\)) Tj\n"));
  syntax::Object font = g.Appearance().resources.Get("Font").Get("F0");
  EXPECT_EQ(font.NameAt("BaseFont"), "Helvetica");
  EXPECT_EQ(font.NameAt("Encoding"), "WinAnsiEncoding");

  // No /DA: Helvetica 12 in black, and a unicode /Contents.
  Generated plain(AnnotatedPage(Annot(
      "FreeText", "/Contents <FEFF00E920AC4E2D> /Border [0 0 0]", "[0 0 100 50]")));
  EXPECT_TRUE(plain.Has("0 g\nBT\n/F0 12 Tf\n")) << plain.Content();
  EXPECT_TRUE(plain.Has("(\xE9\x80?) Tj")) << plain.Content();
  // An automatic size shrinks until the lines fit.
  Generated shrunk(AnnotatedPage(Annot(
      "FreeText", "/Contents (a\\nb\\nc\\nd) /DA (/Helv 0 Tf) /Border [0 0 0]", "[0 0 100 40]")));
  // With no border, 36 of the 40 units are left after the padding. Four lines at size 7 need 4 *
  // 8.05 = 32.2, whereas size 8 would need 36.8.
  EXPECT_TRUE(shrunk.Has("/F0 7 Tf")) << shrunk.Content();
}

TEST(AnnotationAppearanceTest, FontsComeFromTheFormResourcesWhenThere) {
  std::string form = "/AcroForm << /DR << /Font << /Cour 6 0 R >> >> /DA (/Cour 9 Tf) >>";
  Generated g(AnnotatedPage(
      Annot("FreeText", "/Contents (x) /DA (/Cour 11 Tf)", "[0 0 100 50]"),
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>"}, form));
  syntax::Object font = g.Appearance().resources.Get("Font").Get("F0");
  // The font object of the form is referred to, not copied, so its number must survive. The
  // annotation's own size of 11 wins over the form's 9.
  EXPECT_EQ(font.Id().number, 6) << "the document's own font object";
  EXPECT_TRUE(g.Has("/F0 11 Tf"));
  // A name the resources lack stands for its standard font.
  Generated times(AnnotatedPage(
      Annot("FreeText", "/Contents (x) /DA (/TiBo 11 Tf)", "[0 0 100 50]")));
  EXPECT_EQ(times.Appearance().resources.Get("Font").Get("F0").NameAt("BaseFont"), "Times-Bold");
}

// A widget of a text field whose type, value and appearance string come
// from its parent field (object 6).
std::string TextWidget(const std::string& entries, const std::string& rect = "[0 0 100 20]") {
  return Annot("Widget", "/Parent 6 0 R " + entries, rect);
}
const char* kTextParent = "<< /FT /Tx /T (name) /V (John) /DA (/Helv 10 Tf 0 0 1 rg) >>";

TEST(AnnotationAppearanceTest, TextFieldsShowTheirValue) {
  Generated g(AnnotatedPage(TextWidget("/MK << /BG [0.9] /BC [0] >>"), {kTextParent}));
  // The frame comes first, then the text clipped to the inside of the border. The text starts at 1
  // + 2 = 3. The baseline centres the span from descent to ascent: (20 - 9.25) / 2 + 2.07 = 7.445.
  EXPECT_EQ(g.Content(),
            "1 0 0 1 0 0 cm\n0.9 g\n0 0 100 20 re\nf\n0 G\n1 w\n0.5 0.5 99 19 re\nS\n"
            "q\n1 1 98 18 re\nW n\n0 0 1 rg\n"
            "BT\n/F0 10 Tf\n1 0 0 1 3 7.445 Tm\n(John) Tj\nET\nQ\n");
  // "John" is 21.68 wide at size 10, so centred it starts at (100 - 21.68) / 2 = 39.16, and
  // right-aligned at 100 - 2 - 21.68 = 76.32. Flag 8192 is the password bit, which shows a star
  // for each character. A single-line field shows only the text before the line end.
  struct Case {
    const char* entries;
    const char* expected;
  } cases[] = {
      {"/Q 1", "1 0 0 1 39.16 7.445 Tm\n(John) Tj"},
      {"/Q 2", "1 0 0 1 76.32 7.445 Tm\n(John) Tj"},
      {"/Ff 8192", "(****) Tj"},
      {"/V (a\\(b\\rc)", "(a\\(b) Tj"},
      {"/DA (/Helv 0 Tf)", "/F0 14.7027 Tf"},
      {"/Ff 16777216 /MaxLen 5", "1 0 0 1 7.5 7.445 Tm\n(J) Tj"},
  };
  for (const Case& c : cases) {
    Generated v(AnnotatedPage(TextWidget(c.entries), {kTextParent}));
    EXPECT_TRUE(v.Has(c.expected)) << c.entries << ": " << v.Content();
  }
  // Flag 16777216 with /MaxLen 5 splits the field into five cells and shows each character on its
  // own. Inside the border a cell is 98 / 5 = 19.6 wide, so the first divider is at 20.6. Without
  // a border the cells are 20 wide, and J, 5 wide, starts at 7.5.
  Generated comb(AnnotatedPage(TextWidget("/Ff 16777216 /MaxLen 5 /MK << /BC [0] >>"),
                               {kTextParent}));
  EXPECT_EQ(comb.Count(") Tj"), 4);
  EXPECT_TRUE(comb.Has("20.6 1 m\n20.6 19 l\n")) << "cell dividers: " << comb.Content();
  // Flag 4096 allows several lines. The two words need 47.26 of the 36 available and so are split.
  // The text starts at the top, with the baseline at 60 - 2 - 7.18 = 50.82, and is not centred in
  // height.
  Generated multiline(AnnotatedPage(TextWidget("/Ff 4096 /V (aaaa aaaa)", "[0 0 40 60]"),
                                    {kTextParent}));
  EXPECT_EQ(multiline.Count(") Tj"), 2) << multiline.Content();
  EXPECT_TRUE(multiline.Has("1 0 0 1 2 50.82 Tm\n(aaaa) Tj")) << multiline.Content();
  Generated empty(AnnotatedPage(TextWidget("/V ()"), {kTextParent}));
  EXPECT_FALSE(empty.Drawn()) << "no value, no frame: nothing to draw";
  // /MK /R turns the field: its width runs up the rectangle.
  Generated turned(AnnotatedPage(TextWidget("/MK << /R 90 >>", "[10 10 30 110]"), {kTextParent}));
  // The matrix maps (x, y) to (30 - y, 10 + x). The field is laid out as if it were 100 wide and
  // 20 high, which is why the baseline is the same as in the upright one.
  EXPECT_TRUE(turned.Has("0 1 -1 0 30 10 cm\n")) << turned.Content();
  EXPECT_TRUE(turned.Has("1 0 0 1 2 7.445 Tm")) << turned.Content();
}

TEST(AnnotationAppearanceTest, ButtonsShowTheirState) {
  // A 20 x 20 box with a 1 point border: marks fit a 16 point square.
  struct Case {
    std::string entries;
    std::string caption;
    const char* mark;  // nullptr: the frame only
  } cases[] = {
      {"/AS /Yes /V /Off", "", "1 0 0 rg\n1 0 0 RG\n1.92 w\n1 J 1 j\n4.88 10.32 m\n"},
      {"/V /Yes", "", "1 J 1 j\n"},
      {"/AS /Off /V /Yes", "", nullptr},
      {"/V /Off", "", nullptr},
      {"/AS /Yes", "/CA (8)", "1.92 w\n1 J\n4.88 4.88 m\n15.12 15.12 l\n"},
      {"/AS /Yes", "/CA (n)", "5.2 5.2 9.6 9.6 re\nf\n"},
      {"/AS /Yes /Ff 32768", "", "14.8 10 m\n"},  // radio: a dot
  };
  for (const Case& c : cases) {
    Generated g(AnnotatedPage(Annot(
        "Widget",
        "/FT /Btn /DA (/ZaDb 0 Tf 1 0 0 rg) /MK << /BC [0] " + c.caption + " >> " + c.entries,
        "[0 0 20 20]")));
    ASSERT_TRUE(g.Drawn()) << c.entries;
    if (c.mark) {
      EXPECT_TRUE(g.Has(c.mark)) << c.entries << ": " << g.Content();
    } else {
      EXPECT_EQ(g.Content(), "1 0 0 1 0 0 cm\n0 G\n1 w\n0.5 0.5 19 19 re\nS\n") << c.entries;
    }
  }
  // Flag 32768 makes it a radio button. Its frame is a circle inset by half the border, starting
  // at 19.5, and the off state has no dot that would add further curves.
  Generated radio(AnnotatedPage(
      Annot("Widget", "/FT /Btn /Ff 32768 /AS /Off /MK << /BC [0] >>", "[0 0 20 20]")));
  EXPECT_EQ(radio.Count(" c\n"), 4) << "a round frame: " << radio.Content();
  EXPECT_TRUE(radio.Has("19.5 10 m\n"));
  // Flag 65536 is a push button, which has no on or off state and shows its caption as text.
  Generated push(AnnotatedPage(
      Annot("Widget", "/FT /Btn /Ff 65536 /MK << /CA (Go) >>", "[0 0 60 20]")));
  EXPECT_TRUE(push.Has("(Go) Tj")) << push.Content();
  Generated off(AnnotatedPage(Annot("Widget", "/FT /Btn /AS /Off", "[0 0 20 20]")));
  EXPECT_FALSE(off.Drawn());
}

TEST(AnnotationAppearanceTest, ChoiceFieldsShowTheSelection) {
  std::string options = "/Opt [[(a) (Apple)] [(b) (Banana)] (Cherry)] /DA (/Helv 10 Tf) ";
  // Flag 131072 makes it a combo box, which shows only the selected option. /V holds the export
  // value b, and the text shown is the name paired with it.
  Generated combo(AnnotatedPage(
      Annot("Widget", "/FT /Ch /Ff 131072 /V (b) " + options, "[0 0 100 20]")));
  EXPECT_TRUE(combo.Has("(Banana) Tj")) << combo.Content();
  EXPECT_EQ(combo.Count(") Tj"), 1);
  // A list box shows all its options. An option without a pair, such as Cherry, is matched by its
  // own text.
  Generated list(AnnotatedPage(
      Annot("Widget", "/FT /Ch /V [(b) (Cherry)] " + options, "[0 0 100 50]")));
  EXPECT_EQ(list.Count(") Tj"), 3) << list.Content();
  EXPECT_EQ(list.Count("0.6 0.75 0.86 rg\n"), 2) << list.Content();
  // Rows are 11.5 high and start 2 below the top, at 48. Apple fills 36.5 to 48 and Banana 25 to
  // 36.5. The bar spans the full width.
  EXPECT_TRUE(list.Has("0.6 0.75 0.86 rg\n0 25 100 11.5 re\nf\n")) << list.Content();
  // /I wins over /V when both are there: index 0 marks Apple although /V names Banana.
  Generated by_index(AnnotatedPage(
      Annot("Widget", "/FT /Ch /V (b) /I [0] /TI 0 " + options, "[0 0 100 50]")));
  EXPECT_TRUE(by_index.Has("0.6 0.75 0.86 rg\n0 36.5 100 11.5 re\nf\n")) << by_index.Content();
  EXPECT_EQ(by_index.Count("0.6 0.75 0.86 rg\n"), 1);
  // /TI is the index of the first row shown, so the options before Cherry are skipped.
  Generated scrolled(AnnotatedPage(
      Annot("Widget", "/FT /Ch /TI 2 " + options, "[0 0 100 50]")));
  EXPECT_EQ(scrolled.Count(") Tj"), 1);
  EXPECT_TRUE(scrolled.Has("(Cherry) Tj"));
}

TEST(AnnotationAppearanceTest, KindsWeDoNotDrawAndUnusableDictionaries) {
  // These cover kinds that are not generated, rectangles that are missing, empty or far too large,
  // a widget without a field type and an object that is no dictionary. The two links each lack
  // either a border or a colour.
  const char* cases[] = {
      "<< /Type /Annot /Subtype /Popup /Rect [0 0 10 10] /C [1 0 0] >>",
      "<< /Type /Annot /Subtype /Stamp /Rect [0 0 10 10] /C [1 0 0] >>",
      "<< /Type /Annot /Subtype /Square /C [1 0 0] >>",
      "<< /Type /Annot /Subtype /Square /Rect [0 0 0 10] /C [1 0 0] >>",
      "<< /Type /Annot /Subtype /Square /Rect [0 0 1e30 10] /C [1 0 0] >>",
      "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /C [1 0 0] >>",
      "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Border [0 0 1] >>",
      "<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /V (x) >>",
      "[1 2 3]",
  };
  for (const char* annot : cases) {
    Generated g(AnnotatedPage(annot));
    EXPECT_FALSE(g.Drawn()) << annot << ": " << g.Content();
  }
  // A link is drawn only when it has both /C and /Border, as a plain stroked rectangle.
  Generated link(AnnotatedPage(Annot("Link", "/C [1 0 0] /Border [0 0 2]")));
  EXPECT_EQ(link.Content(), "1 0 0 RG\n2 w\n11 11 38 28 re\nS\n");
  Generated note(AnnotatedPage(Annot("Text", "", "[0 0 40 40]")));
  // A note gets an icon of 20 x 20 in the upper left corner of its rectangle, so y runs from 20 to
  // 40.
  EXPECT_TRUE(note.Has("1 1 0 rg\n0 G\n1 w\n0.5 20.5 19 19 re\nB\n")) << note.Content();
}

TEST(AnnotationAppearanceTest, HostileEntriesEndInAResult) {
  const char* cases[] = {
      "/Subtype /Ink /C [0] /InkList [[1e308 -1e308 1e400 5] [0 0 1e300 1e300]]",
      "/Subtype /Line /C [0] /L [5 5 5 5] /LE [/ClosedArrow /Circle] /LL 1e300",
      "/Subtype /Squiggly /C [0] /QuadPoints [0 1e-300 1e6 1e-300 0 0 1e6 0]",
      "/Subtype /Squiggly /C [0] /QuadPoints [0 10 1e7 10 0 0 1e7 0]",
      "/Subtype /Polygon /C [0] /Vertices [(a) 1 2 3] /BS << /W -5 /S /D /D [1 -1] >>",
      "/Subtype /FreeText /Contents (x) /DA (/Helv 1e30 Tf) /BS << /W 1e30 >>",
      "/Subtype /Widget /FT /Tx /V (x) /MaxLen -3 /Ff 16777216 /Q 7 /MK << /R 45 >>",
      "/Subtype /Widget /Parent 5 0 R /V (x)",  // a field that is its own parent
      "/Subtype /Widget /FT /Ch /Opt 5 /TI -4 /I [1e300]",
  };
  for (const char* entries : cases) {
    Generated g(AnnotatedPage(std::string("<< /Type /Annot /Rect [0 0 50 50] ") + entries + " >>"));
    EXPECT_LT(g.Content().size(), 1u << 20) << entries;
  }
}

// The page's annotation appearances as the renderer sees them.
std::string AppearanceDump(const PageFixture& fixture) {
  LoadedPage page(fixture);
  EXPECT_TRUE(page.Ok());
  std::string out;
  if (!page.Ok()) return out;
  // The dumps are joined in page order, and annotations that draw nothing add nothing, so an empty
  // string means a page without visible annotations.
  for (const AnnotationAppearance& a : page.GetPage().Annotations()) out += testing::Dump(*a.objects);
  return out;
}

TEST(AnnotationAppearanceTest, InterpretedLikeAnAppearanceFormOnTheRect) {
  // The generated content is already in page coordinates with the rectangle as its BBox, so the
  // form's matrix comes out as the identity. The file's own form below has a unit BBox, which has
  // to be scaled by 40 and 30 and moved to (10, 10).
  EXPECT_EQ(AppearanceDump(AnnotatedPage(Annot("Square", "/C [1 0 0] /BS << /W 2 >>"))),
            "form ctm=[1 0 0 1 0 0] clip=0\n"
            "  path stroke {M11 11 L49 11 L49 39 L11 39 Z} ctm=[1 0 0 1 0 0] clip=1\n");
  // An appearance of the file's own is used as it is.
  EXPECT_EQ(AppearanceDump(AnnotatedPage(
                Annot("Square", "/C [1 0 0] /AP << /N 6 0 R >>"),
                {testing_support::StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 1 1]",
                                               "0 0 1 1 re f")})),
            "form ctm=[40 0 0 30 10 10] clip=0\n"
            "  path fill {M0 0 L1 0 L1 1 L0 1 Z} ctm=[40 0 0 30 10 10] clip=1\n");
  // Hidden and NoView annotations draw nothing, generated or not.
  EXPECT_EQ(AppearanceDump(AnnotatedPage(Annot("Square", "/C [1 0 0] /F 2"))), "");
  EXPECT_EQ(AppearanceDump(AnnotatedPage(Annot("Square", "/C [1 0 0] /F 32"))), "");
}

TEST(AnnotationAppearanceTest, GeneratedFontsLoadThroughTheDocumentCache) {
  LoadedPage page(AnnotatedPage(
      Annot("FreeText", "/Contents (Hi) /DA (/Helv 10 Tf) /Border [0 0 0]", "[0 0 100 50]")));
  ASSERT_TRUE(page.Ok());
  const std::vector<AnnotationAppearance>& annotations = page.GetPage().Annotations();
  ASSERT_EQ(annotations.size(), 1u);
  // The appearance is a form object that wraps the content, so the text has to be looked for one
  // level further down.
  const auto& form = std::get<FormObject>(annotations[0].objects->objects.at(0));
  const TextObject* text = nullptr;
  for (const PageObject& o : form.objects->objects) {
    if (const auto* t = std::get_if<TextObject>(&o)) text = t;
  }
  ASSERT_NE(text, nullptr);
  std::shared_ptr<font::Font> font = text->state->font;
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->BaseFontName(), "Helvetica");
  // Comparing pointers shows that the font the interpreter used is the one the document's cache
  // holds for that dictionary.
  EXPECT_EQ(page.Document().Fonts().GetFont(font->Dict()), font) << "one font per dictionary";
  ASSERT_EQ(text->codes.size(), 2u);
  EXPECT_EQ(text->codes[0].code, 'H');
}

TEST(AnnotationAppearanceTest, GeneratedFormLivesWhileItsHolderDoes) {
  LoadedPage page(AnnotatedPage(Annot("Square", "/C [1 0 0]")));
  ASSERT_TRUE(page.Ok());
  syntax::Object annot = page.GetPage().Dict().Get("Annots").At(0);
  syntax::Object kept;
  {
    // The inner block ends the holder's life while the handle `kept` lives on, which is what the
    // last check needs.
    GeneratedForm generated;
    kept = generated.Make(annot, page.Document());
    ASSERT_TRUE(kept.IsStream());
    EXPECT_EQ(kept.NameAt("Subtype"), "Form");
    // No /Matrix is needed, because the content uses page coordinates.
    EXPECT_FALSE(kept.Has("Matrix"));
    std::optional<base::Rect> bbox = kept.RectAt("BBox");
    ASSERT_TRUE(bbox);
    EXPECT_EQ(bbox->left, 10);
    EXPECT_EQ(bbox->top, 40);
    EXPECT_TRUE(kept.Get("Resources").IsDict());
    base::Bytes bytes = kept.DecodedData().data;
    std::string data(bytes.begin(), bytes.end());
    EXPECT_EQ(data, "1 0 0 RG\n1 w\n10.5 10.5 39 29 re\nS\n");
    // The page dictionary is no annotation, so nothing is generated. The call still releases the
    // earlier form, and a handle to it reads as null from then on, so a caller must be done with
    // one form before making the next.
    EXPECT_FALSE(generated.Make(page.GetPage().Dict(), page.Document()).IsStream());
    EXPECT_TRUE(kept.IsNull()) << "a second Make drops the first form";
    // A failed Make leaves the holder usable.
    kept = generated.Make(annot, page.Document());
    EXPECT_TRUE(kept.IsStream());
  }
  EXPECT_TRUE(kept.IsNull()) << "the stream's data is dropped with its holder";
}

// Whole pages through the C interface, one point a pixel.
class Rendered {
 public:
  Rendered(const PageFixture& fixture, int flags) {
    FPDF_InitLibraryWithConfig(nullptr);
    // The counter gives each instance its own file, so two renderings in one test do not overwrite
    // each other.
    static int serial = 0;
    std::string path = testing_support::WriteTempFile(
        "annot-render-" + std::to_string(serial++) + ".pdf", testing::BuildPagePdf(fixture));
    int status = 0;
    FPDF_DOCUMENT doc = FPDF_LoadDocument(path.c_str(), nullptr, &status);
    FPDF_PAGE page = doc ? FPDF_LoadPage(doc, 0) : nullptr;
    bitmap_ = FPDFBitmap_Create(200, 200, 0);
    // The bitmap is filled with white first, since rendering draws over what is already there.
    // Blank() and the expected background rely on it.
    FPDFBitmap_FillRect(bitmap_, 0, 0, 200, 200, 0xFFFFFFFF);
    if (page) FPDF_RenderPageBitmap(bitmap_, page, 0, 0, 200, 200, 0, flags | kExact);
    // The page is closed before the document it belongs to. The bitmap is independent of both and
    // stays until the destructor.
    if (page) FPDF_ClosePage(page);
    if (doc) FPDF_CloseDocument(doc);
  }
  ~Rendered() { FPDFBitmap_Destroy(bitmap_); }
  // 0xRRGGBB at page point (x, y).
  std::uint32_t At(int x, int y) const {
    // Bitmap rows run downwards while page coordinates run upwards, so y = 0 is row 199. Pixels
    // are stored as B, G, R and an unused byte, which is why p[2] is the red.
    const auto* p = static_cast<const std::uint8_t*>(FPDFBitmap_GetBuffer(bitmap_)) +
                    (199 - y) * FPDFBitmap_GetStride(bitmap_) + x * 4;
    return (static_cast<std::uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0];
  }
  bool Blank() const {
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 200; ++x) {
        if (At(x, y) != 0xFFFFFF) return false;
      }
    }
    return true;
  }

 private:
  // With smoothing off, edges are not blended with the background, so the tests can compare exact
  // colours.
  static constexpr int kExact =
      FPDF_RENDER_NO_SMOOTHTEXT | FPDF_RENDER_NO_SMOOTHIMAGE | FPDF_RENDER_NO_SMOOTHPATH;
  FPDF_BITMAP bitmap_;
};

TEST(AnnotationAppearanceTest, RenderedOnlyWithTheAnnotationFlag) {
  PageFixture square = AnnotatedPage(Annot("Square", "/C [1 0 0] /BS << /W 4 >>", "[20 20 100 80]"));
  Rendered with(square, FPDF_ANNOT), without(square, 0);
  // The border covers x from 20 to 24, so 22 is in its middle, 18 is outside the rectangle and 60
  // is in the unfilled interior.
  EXPECT_EQ(with.At(22, 50), 0xFF0000u) << "inside the border";
  EXPECT_EQ(with.At(60, 50), 0xFFFFFFu) << "no interior colour";
  EXPECT_EQ(with.At(18, 50), 0xFFFFFFu) << "outside the rectangle";
  EXPECT_TRUE(without.Blank());
  // The hidden flag wins even when annotations are asked for.
  EXPECT_TRUE(Rendered(AnnotatedPage(Annot("Square", "/C [1 0 0] /BS << /W 4 >> /F 2",
                                           "[20 20 100 80]")),
                       FPDF_ANNOT)
                  .Blank());
}

TEST(AnnotationAppearanceTest, HighlightKeepsTheInkUnderIt) {
  // Black ink, as of text, under half of a highlight.
  PageFixture fixture = AnnotatedPage(
      Annot("Highlight", "/QuadPoints [20 80 180 80 20 40 180 40]", "[20 40 180 80]"), {}, "",
      "0 g 20 40 80 40 re f");
  Rendered page(fixture, FPDF_ANNOT);
  // The ink covers x from 20 to 100. Multiplying black by yellow leaves black, white paper turns
  // yellow at x = 150, and y = 90 lies above the highlight's top of 80.
  EXPECT_EQ(page.At(50, 60), 0x000000u);
  EXPECT_EQ(page.At(150, 60), 0xFFFF00u);
  EXPECT_EQ(page.At(150, 90), 0xFFFFFFu);
}

}  // namespace
}  // namespace engine::page
