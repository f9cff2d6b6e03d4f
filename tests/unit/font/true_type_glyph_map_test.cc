// SPDX-License-Identifier: Apache-2.0
// The TrueType glyph map: routes by flags and encoding, the lookups through
// the face's cmaps, and the glyph-failure signal they leave.
#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H

#include "engine/font/glyph_names.h"
#include "engine/font/simple_font.h"
#include "engine/font/true_type_font.h"
#include "font_test_support.h"

namespace engine::font {
namespace {

using testing::FontModuleScope;
using testing::PdfObjects;
using testing::RaisesGlyphFailure;

// Checks which glyph index each character code gets in a TrueType font, and whether building that
// map leaves the glyph-failure value as the last error. Load assembles a dictionary from an
// encoding, descriptor entries and an optional embedded fixture, then requests the font with the
// error cleared beforehand. The result is kept in raised_, next to the font itself. The signal
// belongs to the first load of a dictionary, so it has to be captured around that one request; a
// repeated request returns the cached font silently.
constexpr const char* kToUnicodeAZ =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
    "/CMapName /T def /CMapType 2 def\n"
    "1 begincodespacerange <00> <FF> endcodespacerange\n"
    "1 beginbfrange <41> <5A> <0041> endbfrange\n"
    "endcmap CMapName currentdict /CMap defineresource pop end end\n";

class TrueTypeGlyphMapTest : public ::testing::Test {
 protected:
  // Loads a TrueType font dictionary whose descriptor is `descriptor`, with
  // the fixture as /FontFile2 when `program` is not empty.
  std::shared_ptr<SimpleFont> Load(const std::string& base_font, const std::string& extra,
                                   const std::string& descriptor, const std::string& program,
                                   bool to_unicode = false) {
    // The descriptor is written even when no program is embedded, and Put needs it in place to
    // attach /FontFile2 under it.
    std::string text = "<< /Type /Font /Subtype /TrueType /BaseFont /" + base_font + " " + extra +
                       " /FontDescriptor << /Type /FontDescriptor /FontName /" + base_font + " " +
                       descriptor + " >> >>";
    std::vector<std::pair<std::string, QPDFObjectHandle>> puts;
    if (!program.empty()) puts.emplace_back("/FontDescriptor/FontFile2", objects_.Program(program));
    // This maps only the codes 0x41 to 0x5A, each to the capital letter of the same value. Its
    // presence changes when a missing glyph raises the signal.
    if (to_unicode) puts.emplace_back("/ToUnicode", objects_.Stream(kToUnicodeAZ));
    syntax::Object dict = objects_.Font(text, puts);
    // Only the font request runs inside the lambda, so raised_ cannot pick up an error left by
    // building the dictionary. Each Load overwrites it, so read it before loading again.
    raised_ = RaisesGlyphFailure([&] { font_ = cache_.GetFont(dict); });
    auto simple = std::dynamic_pointer_cast<SimpleFont>(font_);
    // These are EXPECT checks because a fatal ASSERT needs a function returning void.
    EXPECT_NE(simple, nullptr);
    EXPECT_EQ(font_->Kind(), FontKind::kTrueType);
    return simple;
  }

  // Destruction runs upwards from the bottom: the font is released first, then the cache, then the
  // document its dictionary lives in, and the font module last.
  FontModuleScope module_;
  PdfObjects objects_;
  FontCache cache_;
  std::shared_ptr<Font> font_;
  bool raised_ = false;
};

TEST_F(TrueTypeGlyphMapTest, SymbolicFontWithOnlyWindowsSymbolMapSignalsUnmappedCodes) {
  auto font = Load("PdfpageSym30", "", "/Flags 4", "sym30.ttf");
  // Codes such as 0 and 0xFF have no entry at U+F000 plus the code, which is enough to raise the
  // signal although the printable range is complete.
  EXPECT_TRUE(raised_);
  EXPECT_TRUE(font->HasEmbeddedProgram());
  const auto& glyphs = font->GlyphTable();
  // Glyph 1 is g20 (U+F020); codes 32 to 126 find theirs at U+F000 + code.
  for (int code = 0; code < 256; ++code) {
    // For example, 0x41 gives 1 + 65 - 32 = 34, and the last mapped code, 0x7E, gives 95.
    const int expected = code >= 0x20 && code <= 0x7E ? 1 + code - 0x20 : 0;
    EXPECT_EQ(glyphs[code], expected) << code;
  }
  // With just the symbol map, glyphs are found but no Unicode values are filled in.
  EXPECT_EQ(font->UnicodeTable()[0x41], 0);
}

TEST_F(TrueTypeGlyphMapTest, WindowsSymbolStepEndsWithMacRomanUnicodesAndMacMapSelected) {
  auto font = Load("PdfpageSym30Mac", "", "/Flags 4", "sym30_mac.ttf");
  EXPECT_TRUE(raised_);
  // The (1,0) map would give g7e for 'A'; the glyph is the (3,0) one.
  EXPECT_EQ(font->GlyphTable()[0x41], 1 + 0x41 - 0x20);
  // FreeType looks characters up in whichever charmap is currently selected on the face, so the
  // one left selected affects later lookups. Platform 1 is Macintosh; the glyphs themselves came
  // from the Microsoft map, platform 3.
  ASSERT_NE(font->Face()->charmap, nullptr);
  EXPECT_EQ(font->Face()->charmap->platform_id, 1);
  EXPECT_EQ(font->UnicodeTable()[0x41], 0x41);
  // 0x41 is the same in most encodings, so 0x80 is what identifies Mac Roman. The nonzero check
  // below keeps two empty values from passing as equal.
  EXPECT_EQ(font->UnicodeTable()[0x80], MacRomanToUnicode(0x80));
  EXPECT_NE(font->UnicodeTable()[0x80], 0);
}

// The Macintosh map supplies only the capitals, from glyph 34 for 'A' to 59 for 'Z'. The signal is
// still raised because the remaining codes find nothing in either map.
TEST_F(TrueTypeGlyphMapTest, EmptyWindowsSymbolMapFallsBackToMacMap) {
  auto font = Load("PdfpageSymNoneMac", "", "/Flags 4", "sym_none_mac.ttf");
  EXPECT_TRUE(raised_);
  for (int code = 0; code < 256; ++code) {
    const int expected = code >= 0x41 && code <= 0x5A ? 1 + code - 0x20 : 0;
    EXPECT_EQ(font->GlyphTable()[code], expected) << code;
  }
}

// `name` becomes part of the generated test name, so it must be unique and made of letters and
// digits. `raised` describes the whole load, whereas `glyph` is checked for the single `code`.
struct NameRouteCase {
  const char* name;
  const char* extra;    // font dictionary entries
  const char* flags;    // descriptor entries
  const char* program;  // fixture, or "" for a substitute from the user folder
  bool to_unicode;
  bool raised;
  int code;
  int glyph;
};

class TrueTypeNameRouteTest : public TrueTypeGlyphMapTest,
                              public ::testing::WithParamInterface<NameRouteCase> {};

TEST_P(TrueTypeNameRouteTest, GlyphAndSignal) {
  const NameRouteCase& c = GetParam();
  auto font = Load("PdfpageAZ", c.extra, c.flags, c.program, c.to_unicode);
  // The signal may come from a different code than the one checked: in ToUnicodeSubset, 'Z' has
  // its glyph while other WinAnsi names, such as the lowercase letters, do not.
  EXPECT_EQ(raised_, c.raised);
  EXPECT_EQ(font->GlyphTable()[c.code], c.glyph);
}

// In az31.ttf the capitals are numbered from 1, so 0x5A gives 1 + 90 - 65 = 26. Glyph 0 and
// kNoGlyph are distinct results: code 5 has no name in either case, but the embedded face yields 0
// and the substitute yields kNoGlyph. The last two cases differ only in the form of the encoding,
// and that alone decides whether the signal is raised.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrueTypeNameRouteTest,
    ::testing::Values(
        // Without ToUnicode, codes the face lacks stay 0 and nothing is raised.
        NameRouteCase{"NoToUnicodeFound", "/Encoding /WinAnsiEncoding", "/Flags 32", "az31.ttf",
                      false, false, 0x41, 1},
        NameRouteCase{"NoToUnicodeMissing", "/Encoding /WinAnsiEncoding", "/Flags 32", "az31.ttf",
                      false, false, 0x61, 0},
        // Codes 0 to 31 have no WinAnsi name: Lookup(c) when embedded.
        NameRouteCase{"UnnamedEmbedded", "/Encoding /WinAnsiEncoding", "/Flags 32", "az31.ttf",
                      false, false, 5, 0},
        NameRouteCase{"UnnamedSubstitute", "/Encoding /WinAnsiEncoding", "/Flags 32", "", false,
                      false, 5, SimpleFont::kNoGlyph},
        // With ToUnicode every named code the subset lacks raises the signal.
        NameRouteCase{"ToUnicodeSubset", "/Encoding /WinAnsiEncoding", "/Flags 32", "az31.ttf",
                      true, true, 0x5A, 26},
        // Names only where the face has glyphs: nothing to raise.
        NameRouteCase{"ToUnicodeAllNamedFound",
                      "/Encoding << /Differences [65 /A /B /C /D /E /F /G /H /I /J /K /L /M /N /O "
                      "/P /Q /R /S /T /U /V /W /X /Y /Z] >>",
                      "/Flags 32", "az31.ttf", true, false, 0x42, 2},
        // ".notdef" takes the space's glyph (none here) and raises nothing.
        NameRouteCase{"NotdefWithoutSpace", "/Encoding << /Differences [10 /.notdef] >>",
                      "/Flags 32", "az31.ttf", false, false, 10, 0},
        // Flags 0: an empty Differences array makes the route symbolic.
        NameRouteCase{"FlagsZeroNameRoute", "/Encoding /WinAnsiEncoding", "/Flags 0", "az31.ttf",
                      false, false, 0x41, 1},
        NameRouteCase{"FlagsZeroEmptyDifferences",
                      "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [] >>", "/Flags 0",
                      "az31.ttf", false, true, 0x41, 1}),
    [](const ::testing::TestParamInfo<NameRouteCase>& info) { return info.param.name; });

// The dictionary has the same encoding as the NotdefWithoutSpace case, but this program does
// contain a space, so code 10 gets a real glyph instead of 0.
TEST_F(TrueTypeGlyphMapTest, NotdefTakesTheSpaceGlyph) {
  auto font = Load("PdfpageAZNames", "/Encoding << /Differences [10 /.notdef] >>", "/Flags 32",
                   "az31_names.ttf");
  EXPECT_FALSE(raised_);
  EXPECT_EQ(font->GlyphTable()[10], 1);  // "space" is glyph 1
}

// `first_char` is a complete dictionary entry; an empty string leaves /FirstChar out, and
// numbering then starts at code 0.
struct FirstCharCase {
  const char* first_char;
  int code;
  int glyph;
};

class TrueTypeFirstCharTest : public TrueTypeGlyphMapTest,
                              public ::testing::WithParamInterface<FirstCharCase> {};

// With no character map to consult, glyphs are numbered in code order as 3 + code - /FirstChar.
// Codes below /FirstChar get 0, and none of this raises the signal.
TEST_P(TrueTypeFirstCharTest, NumbersGlyphsFromThree) {
  auto font =
      Load("PdfpageNoCmap", std::string("/Encoding /WinAnsiEncoding ") + GetParam().first_char,
           "/Flags 32", "nocmap.ttf");
  EXPECT_FALSE(raised_);
  EXPECT_EQ(font->GlyphTable()[GetParam().code], GetParam().glyph);
}

// With /FirstChar 10, code 255 gives 3 + 255 - 10 = 248; without the entry it gives 258. A
// /FirstChar outside 0 to 255 yields 0xFFFF for the codes tried here, rather than numbers counted
// from a bad start.
INSTANTIATE_TEST_SUITE_P(Cases, TrueTypeFirstCharTest,
                         ::testing::Values(FirstCharCase{"/FirstChar 10", 9, 0},
                                           FirstCharCase{"/FirstChar 10", 10, 3},
                                           FirstCharCase{"/FirstChar 10", 255, 248},
                                           FirstCharCase{"", 0, 3}, FirstCharCase{"", 255, 258},
                                           FirstCharCase{"/FirstChar 256", 0, 0xFFFF},
                                           FirstCharCase{"/FirstChar 256", 200, 0xFFFF},
                                           FirstCharCase{"/FirstChar -1", 100, 0xFFFF}));

TEST_F(TrueTypeGlyphMapTest, SymbolicWinAnsiWithOnlyMacMapReadsAsMacRoman) {
  auto font = Load("PdfpageMac", "/Encoding /WinAnsiEncoding", "/Flags 4", "mac10.ttf");
  EXPECT_FALSE(raised_);
  // The font keeps reporting the encoding it was given, even though the glyph lookup treats the
  // codes as Mac Roman.
  EXPECT_EQ(font->GetBaseEncoding(), BaseEncoding::kWinAnsi);
  EXPECT_EQ(font->GlyphTable()[0x41], 1);
  EXPECT_EQ(font->Face()->charmap->platform_id, 1);

  // The second font repeats the program, flags and encoding and adds /ToUnicode, which is what
  // turns the silent gaps into a raised signal. Its own document and cache keep it apart from the
  // font loaded above.
  PdfObjects more;
  FontCache cache;
  syntax::Object dict = more.Font(
      "<< /Type /Font /Subtype /TrueType /BaseFont /PdfpageMac /Encoding /WinAnsiEncoding "
      "/FontDescriptor << /Flags 4 >> >>",
      {{"/FontDescriptor/FontFile2", more.Program("mac10.ttf")},
       {"/ToUnicode", more.Stream(kToUnicodeAZ)}});
  EXPECT_TRUE(RaisesGlyphFailure([&] { cache.GetFont(dict); }));
}

// Both requests use the same dictionary object, and the last error is cleared before each. A
// signal on the second would therefore mean the map had been built again. `first` is still held at
// that point, so this does not cover a font whose users have all let go.
TEST_F(TrueTypeGlyphMapTest, GlyphMapIsBuiltOncePerDictionary) {
  syntax::Object dict = objects_.Font(
      "<< /Type /Font /Subtype /TrueType /BaseFont /PdfpageSym30 /FontDescriptor << /Flags 4 >> >>",
      {{"/FontDescriptor/FontFile2", objects_.Program("sym30.ttf")}});
  std::shared_ptr<Font> first;
  EXPECT_TRUE(RaisesGlyphFailure([&] { first = cache_.GetFont(dict); }));
  std::shared_ptr<Font> second;
  EXPECT_FALSE(RaisesGlyphFailure([&] { second = cache_.GetFont(dict); }));
  EXPECT_EQ(first.get(), second.get());
}

}  // namespace
}  // namespace engine::font
