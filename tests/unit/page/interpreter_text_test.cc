// SPDX-License-Identifier: Apache-2.0
// Text objects: positions after Tc, Tw, Tz, TJ and the line operators,
// two-byte codes, vertical writing, boxes and text clips.
#include <gtest/gtest.h>

#include "engine/page/interpreter.h"
#include "unit/page/page_test_support.h"

namespace engine::page {
namespace {

using testing::Dump;
using testing::LoadedPage;
using testing::PageFixture;

// Codes 32, 33, 34 are 250, 500 and 600 units wide.
const char* kSimpleFont =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 34 "
    "/Widths [250 500 600] >>";

// Every test page built here has the same font as object 5, since the fixture's first extra body
// gets that number and /F1 points to it. A page that fails to load is reported by the EXPECT and
// gives an empty string, so the caller's comparison fails as well instead of reaching through a
// null page.
std::string TextDump(const std::string& content) {
  LoadedPage page(PageFixture{content, "/Font << /F1 5 0 R >>", {kSimpleFont}});
  EXPECT_TRUE(page.Ok());
  return page.Ok() ? Dump(page.GetPage().Objects()) : std::string();
}

// Each glyph moves the pen by (width / 1000 * size + Tc + Tw for code 32) * Tz, and a TJ number n
// by -n / 1000 * size * Tz. In the first case code 33 advances (5 + 2) * 0.5 = 3.5 to 103.5, then
// code 32 advances (2.5 + 2 + 3) * 0.5 = 3.75 to 107.25. With size -10 and Tz 200 the pen goes to
// -10, and the number 100 brings it back by 2, to -8.
TEST(InterpreterTextTest, AdvancesWithSpacingAndScaling) {
  struct Case {
    const char* content;
    // Only the object lines without their common tail, which the loop below adds. The TD case
    // gives -4 from 10 + 2 * -7, and as TD also sets the leading to 7, T* goes down another 14 to
    // -18.
    const char* dump;
  } cases[] = {
      {"BT /F1 10 Tf 2 Tc 3 Tw 50 Tz 100 200 Td <212022> Tj ET",
       "text 33@100,200 32@103.5,200 34@107.25,200"},
      {"BT /F1 10 Tf [<21> -500 <22> 250 <20>] TJ ET", "text 33@0,0 34@10,0 32@13.5,0"},
      {"BT /F1 -10 Tf 200 Tz [<21> 100 <21>] TJ ET", "text 33@0,0 33@-8,0"},
      {"BT /F1 10 Tf 2 0 0 2 10 10 Tm 5 -7 TD (!) Tj T* (!) Tj ET",
       "text 33@20,-4\ntext 33@20,-18"},
      {"BT /F1 10 Tf 12 TL 5 50 Td (!) ' 1 2 (\") \" ET", "text 33@5,38\ntext 34@5,26"},
      {"BT /F1 10 Tf 3 Tw (! !) Tj ET", "text 33@0,0 32@5,0 33@10.5,0"},
  };
  for (const Case& c : cases) {
    std::string expected;
    std::string lines = c.dump;
    // The test is <= so that the text after the last newline gets its tail too. There end becomes
    // lines.size(), start goes one past it and the loop stops.
    for (std::size_t start = 0; start <= lines.size();) {
      std::size_t end = lines.find('\n', start);
      if (end == std::string::npos) end = lines.size();
      // The same tail fits every line because no case uses cm or a clip. Text positions show up in
      // the text matrix and leave the CTM at identity.
      expected += lines.substr(start, end - start) + " ctm=[1 0 0 1 0 0] clip=0\n";
      start = end + 1;
    }
    EXPECT_EQ(TextDump(c.content), expected) << c.content;
  }
}

// The double-quote operator takes word spacing, then character spacing, then the string, so "1 2"
// must end up as word spacing 1 and character spacing 2. Swapping the operands would break the
// last checks.
TEST(InterpreterTextTest, TextStateLivesInTheObjectsState) {
  LoadedPage page(PageFixture{"BT /F1 9 Tf 12 TL 1 Ts 3 Tr (!) Tj 1 2 (!) \" ET",
                          "/Font << /F1 5 0 R >>", {kSimpleFont}});
  ASSERT_TRUE(page.Ok());
  ASSERT_EQ(page.Count(), 2u);
  const TextObject& first = page.At<TextObject>(0);
  EXPECT_EQ(first.state->font_size, 9);
  EXPECT_EQ(first.state->rise, 1);
  EXPECT_EQ(first.state->render_mode, 3) << "invisible text is still an object";
  const TextObject& second = page.At<TextObject>(1);
  EXPECT_EQ(second.state->word_spacing, 1);
  EXPECT_EQ(second.state->char_spacing, 2);
  // No Tf comes between the two strings, so both states must hold the same font and not two loads
  // of it.
  EXPECT_EQ(first.state->font, second.state->font);
}

// The cm doubles the page scale, yet the expected box starts at x 100 and not 200. Bounds are
// given before the CTM, which the object keeps in its state.
TEST(InterpreterTextTest, BoundsAreTheGlyphBoxesInUserSpace) {
  LoadedPage page(PageFixture{"2 0 0 2 0 0 cm BT /F1 10 Tf 1 Ts 50 Tz 100 100 Td (!\") Tj ET",
                          "/Font << /F1 5 0 R >>", {kSimpleFont}});
  ASSERT_TRUE(page.Ok());
  const TextObject& text = page.At<TextObject>(0);
  font::Font& font = *text.state->font;
  base::Rect expected;
  bool any = false;
  // Pen position along the baseline, kept by hand so that the boxes are worked out independently
  // of the interpreter.
  double x = 100;
  for (std::uint32_t code : {33u, 34u}) {
    font::CharBox box = font.GetCharBBox(code);
    // Horizontally an em is 10 * 50% = 5 units, vertically the full 10, since Tz scales only the x
    // direction. The baseline is 101: 100 from Td plus the rise of 1.
    base::Rect r{x + box.left / 1000.0 * 5, 101 + box.bottom / 1000.0 * 10,
                 x + box.right / 1000.0 * 5, 101 + box.top / 1000.0 * 10};
    // A glyph with no width to its box must not take part, or its empty rectangle could stretch
    // the union.
    if (box.left != box.right) {
      expected = any ? expected.Union(r) : r;
      any = true;
    }
    // Code 33 is 500 wide, so code 34 starts at 100 + 0.5 * 10 * 0.5 = 102.5. Tc and Tw are left
    // out because the content sets neither.
    x += font.CharWidth(code) / 1000 * 10 * 0.5;
  }
  ASSERT_TRUE(any) << "the stock face has boxes for ! and \"";
  EXPECT_NEAR(text.bounds.left, expected.left, 1e-9);
  EXPECT_NEAR(text.bounds.bottom, expected.bottom, 1e-9);
  EXPECT_NEAR(text.bounds.right, expected.right, 1e-9);
  EXPECT_NEAR(text.bounds.top, expected.top, 1e-9);
}

TEST(InterpreterTextTest, MissingFontNameUsesTheStockFont) {
  LoadedPage page(PageFixture{"BT /Nope 10 Tf (AB) Tj ET BT (A) Tj ET"});
  ASSERT_TRUE(page.Ok());
  ASSERT_EQ(page.Count(), 2u);
  const TextObject& text = page.At<TextObject>(0);
  EXPECT_EQ(text.state->font, page.Document().Fonts().GetStockFont());
  ASSERT_EQ(text.codes.size(), 2u);
  EXPECT_NEAR(text.codes[1].text_matrix.e, 6.67, 1e-9) << "Helvetica's A is 667 wide";
  EXPECT_EQ(page.At<TextObject>(1).state->font, text.state->font) << "text before any Tf";
}

// The five objects are two texts and three rectangles. The empty string makes no object, though it
// still leaves a clip. The rectangles come after each ET because the clip takes effect there, so
// their states show what each text block left behind.
TEST(InterpreterTextTest, ClipModesClipAtEndOfText) {
  LoadedPage page(PageFixture{"BT /F1 10 Tf 7 Tr (!) Tj 0 Tr (!) Tj ET 0 0 1 1 re f "
                          "BT 7 Tr ET 0 0 2 2 re f BT 5 Tr () Tj ET 0 0 3 3 re f",
                          "/Font << /F1 5 0 R >>", {kSimpleFont}});
  ASSERT_TRUE(page.Ok());
  ASSERT_EQ(page.Count(), 5u);
  const PathObject& clipped = page.At<PathObject>(2);
  ASSERT_NE(clipped.state->clip, nullptr);
  EXPECT_TRUE(clipped.state->clip->is_text);
  ASSERT_EQ(clipped.state->clip->text.size(), 1u) << "only the clip-mode text clips";
  EXPECT_EQ(clipped.state->clip->text[0]->codes.size(), 1u);
  // The depth of 1 is the clip from the first text block, still in force because no q and Q
  // surround it.
  EXPECT_EQ(testing::ClipDepth(page.At<PathObject>(3).state), 1) << "no text shown, no clip";
  const PathObject& empty = page.At<PathObject>(4);
  // The new clip is chained onto the first one and does not replace it, hence two nodes.
  ASSERT_EQ(testing::ClipDepth(empty.state), 2);
  EXPECT_TRUE(empty.state->clip->text.empty()) << "a clip mode showing nothing clips all away";
}

// A Type 0 font over a CID font with Identity-H (or -V): two-byte codes.
PageFixture CidFixture(const std::string& content, const std::string& encoding) {
  // The three bodies become objects 5, 6 and 7, so their order must match the references 6 0 R and
  // 7 0 R inside them. /W gives code 1 a width of 600 and code 2 a width of 700; other codes fall
  // back to the /DW of 1000.
  return PageFixture{
      content,
      "/Font << /F1 5 0 R >>",
      {"<< /Type /Font /Subtype /Type0 /BaseFont /NoSuchCid /Encoding /" + encoding +
           " /DescendantFonts [6 0 R] >>",
       "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /NoSuchCid /CIDSystemInfo << /Registry "
       "(Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 /W [1 [600 700]] "
       "/FontDescriptor 7 0 R >>",
       "<< /Type /FontDescriptor /FontName /NoSuchCid /Flags 4 /FontBBox [0 -200 1000 900] "
       "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>"}};
}

// At size 10 the first string advances 6, 7 and 10, so the second starts at 23. Code 32 then adds
// 10 and the -1000 another 10, giving 43; with the word spacing of 3 applied it would be 46.
TEST(InterpreterTextTest, TwoByteCodes) {
  LoadedPage page(CidFixture("BT /F1 10 Tf 3 Tw <000100020003> Tj [<0020> -1000 <0001>] TJ ET",
                          "Identity-H"));
  ASSERT_TRUE(page.Ok());
  EXPECT_EQ(Dump(page.GetPage().Objects()),
            "text 1@0,0 2@6,0 3@13,0 ctm=[1 0 0 1 0 0] clip=0\n"
            "text 32@23,0 1@43,0 ctm=[1 0 0 1 0 0] clip=0\n")
      << "no word spacing for a two-byte code 32";
}

// The pen starts at 100,100 and each glyph is placed at the pen minus its vertical origin. Code 1
// is 600 wide, so it lands at 100 - 3, 100 - 8.8. The pen then drops 10, code 2 lands at
// 96.5,81.2, and the pen is at 80. The TJ number 500 moves it down 5 more, to 75, and 75 - 8.8 is
// 66.2.
TEST(InterpreterTextTest, VerticalWritingPlacesTheVerticalOrigin) {
  LoadedPage page(CidFixture("BT /F1 10 Tf 100 100 Td <00010002> Tj [500 <0001>] TJ ET",
                          "Identity-V"));
  ASSERT_TRUE(page.Ok());
  ASSERT_EQ(page.Count(), 2u);
  const TextObject& text = page.At<TextObject>(0);
  // Checked first, since the positions below make sense only if the -V encoding has switched the
  // font to vertical writing.
  ASSERT_TRUE(text.state->font->IsVertical());
  // DW2 defaults: origin (w0 / 2, 880), advance -1000.
  EXPECT_EQ(Dump(page.GetPage().Objects()),
            "text 1@97,91.2 2@96.5,81.2 ctm=[1 0 0 1 0 0] clip=0\n"
            "text 1@97,66.2 ctm=[1 0 0 1 0 0] clip=0\n");
}

}  // namespace
}  // namespace engine::page
