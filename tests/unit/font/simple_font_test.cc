// SPDX-License-Identifier: Apache-2.0
// What simple and Type 3 fonts read from their dictionaries: widths, flags,
// weight, metrics, Unicode and glyph procedures.
#include "engine/font/simple_font.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/font/type3_font.h"
#include "font_test_support.h"

namespace engine::font {
namespace {

using testing::FontModuleScope;
using testing::PdfObjects;

// Builds font dictionaries from text, loads them through a font cache and checks the values the
// loaded fonts report. Load is the shared path: objects_ parses the text and attaches any streams,
// then cache_ turns the dictionary into a font. The parameterised suites feed that path small
// variations of the same entries, and the Type 3 fixture adds a glyph procedure and casts to the
// concrete class. Members are destroyed in reverse order, so the cache goes first, then the
// document, and the font module is reset last.
class SimpleFontTest : public ::testing::Test {
 protected:
  std::shared_ptr<Font> Load(
      const std::string& text,
      const std::vector<std::pair<std::string, QPDFObjectHandle>>& puts = {}) {
    return cache_.GetFont(objects_.Font(text, puts));
  }

  FontModuleScope module_;
  PdfObjects objects_;
  FontCache cache_;
};

// `entries` is pasted into a larger dictionary, so a case can leave out, shorten or damage
// /FirstChar, /LastChar and /Widths.
struct WidthCase {
  const char* entries;
  std::uint32_t code;
  double width;
};

class SimpleFontWidthTest : public SimpleFontTest,
                            public ::testing::WithParamInterface<WidthCase> {};

TEST_P(SimpleFontWidthTest, Width) {
  const WidthCase& c = GetParam();
  // No /Widths array in the cases holds 111, so that result shows the code fell back to
  // /MissingWidth.
  auto font = Load(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /PdfpageT1Sub ") +
                   c.entries + " /FontDescriptor << /Flags 32 /MissingWidth 111 >> >>");
  EXPECT_EQ(font->CharWidth(c.code), c.width);
}

// The index into /Widths is code minus /FirstChar: with -2, code 1 reads entry 3, which is 4; with
// 250, code 255 reads entry 5, which is 6, however large /LastChar is. A non-number such as /x
// loses only its own code, and without /LastChar the array's length sets the end. A /FirstChar of
// 2147483647 must not wrap round to a valid index.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimpleFontWidthTest,
    ::testing::Values(WidthCase{"/FirstChar 32 /LastChar 34 /Widths [250 300 350]", 33, 300},
                      WidthCase{"/FirstChar 32 /LastChar 34 /Widths [250 300 350]", 31, 111},
                      WidthCase{"/FirstChar 32 /LastChar 34 /Widths [250 300 350]", 35, 111},
                      // /Widths shorter than the range: the rest is missing.
                      WidthCase{"/FirstChar 32 /LastChar 40 /Widths [250]", 33, 111},
                      // Entries past LastChar are not the font's.
                      WidthCase{"/FirstChar 32 /LastChar 32 /Widths [250 300]", 33, 111},
                      WidthCase{"/FirstChar 32 /Widths [250 /x 350]", 33, 111},
                      WidthCase{"/FirstChar 32 /Widths [250 /x 350]", 34, 350},
                      WidthCase{"/FirstChar -2 /Widths [1 2 3 4]", 1, 4},
                      WidthCase{"/FirstChar 2147483647 /LastChar 2147483647 /Widths [5]", 255, 111},
                      WidthCase{"/FirstChar 250 /LastChar 9999999 /Widths [1 2 3 4 5 6 7 8]", 255,
                                6},
                      WidthCase{"/FirstChar 0 /Widths 12", 0, 111},
                      WidthCase{"/FirstChar 0 /Widths [1]", 300, 111}));

// Widths are in thousandths of the em, with a tolerance of 1 for rounding. The Times and Courier
// names are aliases rather than standard font names, so they also check that the alias leads to
// the right face. A narrow 'i' at 600 shows that the face is fixed-pitch.
TEST_F(SimpleFontTest, StandardFontWithoutWidthsTakesTheSubstituteAdvances) {
  auto font = Load("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>");
  EXPECT_NEAR(font->CharWidth('A'), 722, 1);
  EXPECT_NEAR(font->CharWidth(' '), 278, 1);
  auto times = Load("<< /Type /Font /Subtype /Type1 /BaseFont /TimesNewRomanPS-ItalicMT >>");
  EXPECT_NEAR(times->CharWidth('A'), 611, 1);
  auto courier = Load("<< /Type /Font /Subtype /TrueType /BaseFont /CourierNew,Bold >>");
  EXPECT_NEAR(courier->CharWidth('i'), 600, 1);
}

struct FlagsCase {
  const char* dict;
  int flags;
  int weight;
};

class SimpleFontFlagsTest : public SimpleFontTest,
                            public ::testing::WithParamInterface<FlagsCase> {};

TEST_P(SimpleFontFlagsTest, FlagsAndWeight) {
  auto font = Load(GetParam().dict);
  EXPECT_EQ(font->Flags(), GetParam().flags);
  EXPECT_EQ(font->Weight(), GetParam().weight);
}

// In PDF font flags, 4 means symbolic and 32 nonsymbolic. A descriptor whose /Flags is absent or
// not a number gives 32, but with no descriptor the result depends on the font's name and subtype:
// /Arial as TrueType gives 0. 262176 is 262144 (force bold) plus 32, and /Foo-Black still weighs
// 900, not a plain bold 700.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimpleFontFlagsTest,
    ::testing::Values(
        FlagsCase{"<< /Subtype /Type1 /BaseFont /Symbol >>", 4, 400},
        FlagsCase{"<< /Subtype /Type1 /BaseFont /ZapfDingbats >>", 4, 400},
        FlagsCase{"<< /Subtype /Type1 /BaseFont /Helvetica-Bold >>", 32, 700},
        FlagsCase{"<< /Subtype /Type1 /BaseFont /Arial,Bold >>", 32, 700},
        FlagsCase{"<< /Subtype /Type1 /BaseFont /SomethingElse >>", 0, 400},
        FlagsCase{"<< /Subtype /TrueType /BaseFont /Arial >>", 0, 400},
        FlagsCase{"<< /Subtype /TrueType /BaseFont /Arial /FontDescriptor << /StemV 80 >> >>", 32,
                  400},
        FlagsCase{
            "<< /Subtype /Type1 /BaseFont /Foo /FontDescriptor << /Flags 6 /FontWeight 300 >> >>",
            6, 300},
        FlagsCase{
            "<< /Subtype /Type1 /BaseFont /Foo /FontDescriptor << /Flags (x) /StemV 150 >> >>", 32,
            700},
        FlagsCase{"<< /Subtype /Type1 /BaseFont /Foo-Black /FontDescriptor << /Flags 262176 >> >>",
                  262176, 900}));

TEST_F(SimpleFontTest, DescriptorMetrics) {
  auto font = Load(
      "<< /Subtype /Type1 /BaseFont /Foo /FontDescriptor << /Flags 34 /ItalicAngle -12 /Ascent 720 "
      "/Descent -210 /CapHeight 680 /StemV 90 /FontBBox [1000 -250 -100 900] >> >>");
  EXPECT_EQ(font->ItalicAngle(), -12);
  EXPECT_EQ(font->Ascent(), 720);
  EXPECT_EQ(font->Descent(), -210);
  EXPECT_EQ(font->CapHeight(), 680);
  EXPECT_EQ(font->StemV(), 90);
  // The box is written with its left and right edges swapped, 1000 before -100, and must come back
  // in order.
  EXPECT_EQ(font->FontBBox().left, -100);
  EXPECT_EQ(font->FontBBox().right, 1000);
  EXPECT_FALSE(font->HasEmbeddedProgram());
  // A font without an embedded program still gets a face, taken from a substitute.
  EXPECT_NE(font->Face(), nullptr);
}

// Each code exercises a different source: 0x41 has a /ToUnicode entry, which yields two
// characters, while 0x42 to 0x44 have only their /Differences names. "foo" carries no Unicode, so
// it gives an empty string, as does a code beyond one byte.
TEST_F(SimpleFontTest, UnicodeFromToUnicodeThenTableThenName) {
  const std::string to_unicode =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "1 beginbfchar <41> <00660069> endbfchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  auto font = Load(
      "<< /Subtype /Type1 /BaseFont /PdfpageT1 /Encoding << /Differences [66 /uni00E9 67 /foo 68 "
      "/u1F600] >> "
      "/FontDescriptor << /Flags 32 >> >>",
      {{"/FontDescriptor/FontFile", objects_.Program("t1.pfb")},
       {"/ToUnicode", objects_.Stream(to_unicode)}});
  EXPECT_EQ(font->UnicodeOf(0x41), u"fi");
  EXPECT_EQ(font->UnicodeOf(0x42), u"\u00E9");
  EXPECT_EQ(font->UnicodeOf(0x43), u"");
  // This character lies above U+FFFF and takes two UTF-16 units, so a result cut to 16 bits would
  // fail here.
  EXPECT_EQ(font->UnicodeOf(0x44), u"\U0001F600");
  EXPECT_EQ(font->UnicodeOf(0x1234), u"");
  EXPECT_TRUE(font->IsWordSpace(32, 1));
  std::size_t offset = 0;
  // The byte must be read as unsigned, since 0xE9 is negative in a signed char. The trailing x
  // shows that only one byte is consumed.
  EXPECT_EQ(font->NextCode("\xE9x", offset), 0xE9u);
  EXPECT_EQ(offset, 1u);
}

// Helvetica's 'A' is 667 wide, so a /Widths entry of 1334 gives a stretch of 1334 / 667 = 2. 'B'
// has no entry and keeps exactly 1.
TEST_F(SimpleFontTest, SubstituteGlyphsStretchToThePdfWidth) {
  auto font = Load(
      "<< /Subtype /TrueType /BaseFont /Helvetica /FirstChar 65 /Widths [1334] "
      "/Encoding /WinAnsiEncoding >>");
  EXPECT_NEAR(font->GlyphStretch('A'), 2.0, 0.01);
  EXPECT_EQ(font->GlyphStretch('B'), 1.0);
  CharBox box = font->GetCharBBox('A');
  // An unstretched 'A' would end well before 1200, so this holds only if the box is widened along
  // with the glyph.
  EXPECT_GT(box.right, 1200);
  EXPECT_GT(box.top, 600);
}

class Type3FontTest : public SimpleFontTest {
 protected:
  // The empty /CharProcs in the text is needed because Put walks into an existing dictionary
  // before it sets the last key. The cast gives null for any other font class, so callers assert
  // on the result first.
  std::shared_ptr<CPDF_Type3Font> LoadType3(const std::string& extra) {
    QPDFObjectHandle proc = objects_.Stream("0 0 m 1 1 l S");
    auto font = Load("<< /Type /Font /Subtype /Type3 " + extra +
                         " /CharProcs << >> /Resources << /Font << >> >> >>",
                     {{"/CharProcs/square", proc}});
    return std::dynamic_pointer_cast<CPDF_Type3Font>(font);
  }
};

// Widths and box go through /FontMatrix and then to thousandths: 50 * 0.01 * 1000 = 500, and the
// box bottom of -10 becomes -100. The glyph box comes from /FontBBox here, as the procedure's own
// path only spans 0 to 1.
TEST_F(Type3FontTest, WidthsGlyphsAndBox) {
  auto font = LoadType3(
      "/FontMatrix [0.01 0 0 0.01 0 0] /FontBBox [0 -10 50 80] /FirstChar 65 /LastChar 66 "
      "/Widths [50 60] /Encoding << /Type /Encoding /Differences [65 /square /bullet] >>");
  ASSERT_NE(font, nullptr);
  EXPECT_TRUE(font->IsType3());
  EXPECT_EQ(font->CharWidth(65), 500);
  EXPECT_EQ(font->CharWidth(66), 600);
  // Past /LastChar the width is 0.
  EXPECT_EQ(font->CharWidth(67), 0);
  EXPECT_TRUE(font->CharProc(65).IsStream());
  // /bullet is encoded at 66 but has no entry in /CharProcs, so it has no procedure and glyph -1.
  // Its name alone still gives it a Unicode value below.
  EXPECT_TRUE(font->CharProc(66).IsNull());
  EXPECT_EQ(font->GlyphIndex(65), 65);
  EXPECT_EQ(font->GlyphIndex(66), -1);
  EXPECT_TRUE(font->Resources().IsDict());
  EXPECT_EQ(font->UnicodeOf(66), u"\u2022");
  CharBox box = font->GetCharBBox(65);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.bottom, -100);
  EXPECT_EQ(box.right, 500);
  EXPECT_EQ(box.top, 800);
  EXPECT_EQ(font->FontMatrix().a, 0.01);
  EXPECT_FALSE(font->HasEmbeddedProgram());
}

// An all-zero matrix would collapse every glyph, so the usual 0.001 scale replaces it. The unknown
// encoding name leaves code 65 without a glyph name, so the attached /square procedure is never
// reached.
TEST_F(Type3FontTest, DamagedMatrixAndEncoding) {
  auto font = LoadType3("/FontMatrix [0 0 0 0 0 0] /Encoding /Garbage /Widths [(x)] /FirstChar -5");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->FontMatrix().a, 0.001);
  EXPECT_EQ(font->CharWidth(0), 0);
  EXPECT_TRUE(font->CharProc(65).IsNull());
  CharBox box = font->GetCharBBox(65);
  EXPECT_EQ(box.right - box.left, 0);
}

}  // namespace
}  // namespace engine::font
