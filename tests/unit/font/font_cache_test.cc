// SPDX-License-Identifier: Apache-2.0
// The font cache: one font per dictionary, a font for every dictionary, and
// the choice of substitute faces.
#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>

#include "engine/font/substitution.h"
#include "font_test_support.h"

namespace engine::font {
namespace {

using testing::FontModuleScope;
using testing::PdfObjects;

// Checks that the cache hands out one font per dictionary, that broken dictionaries and font
// programs still lead to usable fonts, and that substitute faces are chosen by name and style.
// Most tests build dictionaries from text through PdfObjects, pass them to FontCache::GetFont and
// question the font that comes back. The last tests call the substitution functions directly,
// without a cache. Where a FontModuleScope is used it is declared first, so it is destroyed after
// the fonts and caches. One test stops and restarts the module by hand.
TEST(FontCacheTest, OneFontPerDictionary) {
  FontModuleScope module;
  PdfObjects objects;
  FontCache cache;
  syntax::Object a = objects.Font("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  syntax::Object b = objects.Font("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  std::shared_ptr<Font> first = cache.GetFont(a);
  EXPECT_EQ(first.get(), cache.GetFont(a).get());
  // A copied Object still refers to the same dictionary and finds the same font. Object b has
  // identical text but is a separate dictionary, so the key is identity and not content.
  EXPECT_EQ(first.get(), cache.GetFont(syntax::Object(a)).get());
  EXPECT_NE(first.get(), cache.GetFont(b).get());
  // Substitute faces are shared between fonts.
  EXPECT_EQ(first->Face(), cache.GetFont(b)->Face());
  // An empty object has no dictionary to serve as a key, and the stock font answers for it.
  EXPECT_EQ(cache.GetFont(syntax::Object()).get(), cache.GetStockFont().get());
}

// Damaged dictionaries all load, and every answer is a plain value.
TEST(FontCacheTest, DamagedDictionariesStillGiveFonts) {
  FontModuleScope module;
  // Wrong types stand where numbers, names, arrays or dictionaries belong, and some numbers sit at
  // the limits. LastChar minus FirstChar does not fit an int in the sixth entry. Twelve CID widths
  // starting at 65530 would run to 65541, past the last 16-bit CID. The huge matrix and width of
  // the last Type3 font overflow a double when multiplied.
  const char* const kDicts[] = {
      "<< >>",
      "<< /Subtype 12 /BaseFont (x) >>",
      "<< /Subtype /TrueType /BaseFont /Arial /FontDescriptor 5 /Widths /x /FirstChar /y >>",
      "<< /Subtype /Type1 /Encoding << /Differences [/a 3 (s) 1e30 /b -5 /c 300 /d [1] /e] >> >>",
      "<< /Subtype /Type1 /Encoding << /Differences 7 /BaseEncoding 4 >> >>",
      "<< /Subtype /Type1 /FirstChar 2147483647 /LastChar -2147483648 /Widths [1 2 3] >>",
      "<< /Subtype /Type0 >>",
      "<< /Subtype /Type0 /Encoding /NoSuchCMap-V /DescendantFonts [5] >>",
      "<< /Subtype /Type0 /Encoding 5 /DescendantFonts << /Subtype /CIDFontType2 /W [1 /x [2] 3 4] "
      "/W2 [(a)] /DW2 [1] /CIDToGIDMap 9 /CIDSystemInfo 5 >> >>",
      "<< /Subtype /Type0 /DescendantFonts [<< /Subtype /CIDFontType0 /W [0 65535 500 65530 [1 2 3 "
      "4 5 6 7 8 9 10 11 12]] /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) >> >>] >>",
      "<< /Subtype /Type3 >>",
      "<< /Subtype /Type3 /FontMatrix [1e308 1e308 1e308 1e308 0 0] /FontBBox [0 0 1e300 1e300] "
      "/Widths [1e300] >>",
  };
  for (const char* text : kDicts) {
    // New objects and a new cache for each text keep one dictionary from affecting the next.
    PdfObjects objects;
    FontCache cache;
    std::shared_ptr<Font> font = cache.GetFont(objects.Font(text));
    ASSERT_NE(font, nullptr) << text;
    // The codes step over the limits of one byte, two bytes and the usual character range. Widths
    // and stretch factors must be finite, as an infinity or NaN would spread into later layout
    // arithmetic. The other calls merely have to return.
    for (std::uint32_t code : {0u, 32u, 65u, 255u, 256u, 0x1234u, 0xFFFFFFFFu}) {
      EXPECT_TRUE(std::isfinite(font->CharWidth(code))) << text;
      font->GetCharBBox(code);
      font->UnicodeOf(code);
      font->GlyphIndex(code);
      EXPECT_TRUE(std::isfinite(font->GlyphStretch(code))) << text;
    }
    std::size_t offset = 0;
    // The length is given because the first byte is NUL; without it the string would be empty.
    const std::string bytes("\x00\x41\xFF\xFF\x12", 5);
    // Five bytes need at most five steps if each one moves forward, so the limit of ten matters
    // only when NextCode stands still. The offset must end exactly at the size, also when a
    // two-byte code starts on the last byte.
    for (int steps = 0; offset < bytes.size() && steps < 10; ++steps) font->NextCode(bytes, offset);
    EXPECT_EQ(offset, bytes.size()) << text;
  }
}

// One font program and whether it should be used. The key names the descriptor entry that holds
// it, and an empty subtype leaves /Subtype out of the stream dictionary.
struct ProgramCase {
  const char* key;
  const char* subtype;
  std::string data;
  bool embedded;
};

TEST(FontCacheTest, EmbeddedProgramsThatDoNotLoadAreSubstituted) {
  FontModuleScope module;
  // The first 40 bytes of a TrueType file have room for the 12-byte header and one whole 16-byte
  // record of the table directory, so the start looks right but the tables are missing. The last
  // two rows load, which shows that the others are refused for their content.
  const ProgramCase cases[] = {
      {"FontFile2", "", "not a font at all", false},
      {"FontFile2", "", testing::ReadFixture("az31.ttf").substr(0, 40), false},
      {"FontFile", "", "", false},
      {"FontFile3", "Type1C", "\x01\x00\x04\x01garbage", false},
      {"FontFile2", "", testing::ReadFixture("az31.ttf"), true},
      {"FontFile3", "OpenType", testing::ReadFixture("cff.otf"), true},
  };
  for (const ProgramCase& c : cases) {
    PdfObjects objects;
    FontCache cache;
    std::string dict = c.subtype[0] ? std::string("<< /Subtype /") + c.subtype + " >>" : "<< >>";
    // The stream is attached under a path, which places it inside the descriptor written in the
    // text.
    syntax::Object font_dict = objects.Font(
        "<< /Subtype /TrueType /BaseFont /Damaged /FontDescriptor << /Flags 32 >> /Encoding "
        "/WinAnsiEncoding >>",
        {{std::string("/FontDescriptor/") + c.key, objects.Stream(c.data, dict)}});
    std::shared_ptr<Font> font = cache.GetFont(font_dict);
    EXPECT_EQ(font->HasEmbeddedProgram(), c.embedded) << c.key << " " << c.data.size();
    // A face must be there in both outcomes, whether it comes from the program or from
    // substitution.
    EXPECT_NE(font->Face(), nullptr);
  }
}

TEST(FontCacheTest, OnlyTheFirstProgramEntryHoldingAStreamCounts) {
  FontModuleScope module;
  PdfObjects objects;
  FontCache cache;
  // FontFile holds a number and is passed over. FontFile2 is the first entry with a stream, so it
  // is the one tried, and it does not load. The good program in FontFile3 is not used as a second
  // attempt, which leaves the font without an embedded one.
  syntax::Object dict = objects.Font(
      "<< /Subtype /TrueType /BaseFont /X /FontDescriptor << /Flags 32 /FontFile 3 >> >>",
      {{"/FontDescriptor/FontFile2", objects.Stream("garbage")},
       {"/FontDescriptor/FontFile3", objects.Program("cff.otf", "<< /Subtype /OpenType >>")}});
  EXPECT_FALSE(cache.GetFont(dict)->HasEmbeddedProgram());
}

// Faces outlive a stop of the module while fonts still hold them.
TEST(FontCacheTest, FontsKeepTheirFacesAcrossAModuleStop) {
  PdfObjects objects;
  // Held by pointer so that the cache can be destroyed at a chosen moment, while the two fonts
  // live on.
  auto cache = std::make_unique<FontCache>();
  std::shared_ptr<Font> substitute =
      cache->GetFont(objects.Font("<< /Subtype /Type1 /BaseFont /Times-Bold >>"));
  std::shared_ptr<Font> embedded = cache->GetFont(
      objects.Font("<< /Subtype /TrueType /BaseFont /PdfpageAZ /FontDescriptor << /Flags 32 >> >>",
                   {{"/FontDescriptor/FontFile2", objects.Program("az31.ttf")}}));
  // Measured before the stop, to compare with the answer given afterwards.
  const CharBox before = substitute->GetCharBBox('H');
  StopFontModule();
  EXPECT_EQ(substitute->GetCharBBox('H').right, before.right);
  // FT_Load_Glyph returns 0 on success. FT_LOAD_NO_SCALE loads the outline in font units, so no
  // size has to be set on the face first. The call needs a live FreeType library behind the face,
  // which is what the stop must not take away.
  EXPECT_EQ(FT_Load_Glyph(substitute->Face(), substitute->GlyphIndex('H'), FT_LOAD_NO_SCALE), 0);
  EXPECT_EQ(FT_Load_Glyph(embedded->Face(), embedded->GlyphIndex('A'), FT_LOAD_NO_SCALE), 0);
  // The cache goes first and the fonts after it, so these references to the faces are given up
  // while the module is stopped. That release must work without a running module.
  cache.reset();
  substitute.reset();
  embedded.reset();
  // Starting again proves that a stop is not final, and it leaves the module running when the test
  // ends.
  StartFontModule(nullptr);
  FontCache again;
  EXPECT_NE(again.GetStockFont()->Face(), nullptr);
}

// An empty optional marks a name that must not be taken for one of the standard fonts.
struct StandardCase {
  const char* name;
  std::optional<StandardFont> font;
};

TEST(SubstitutionTest, StandardFontNames) {
  // A subset tag of six letters and a plus sign is ignored, and styles may follow a comma or a
  // hyphen, with or without MT. Matching by the beginning of the name would be wrong: Arial-Black
  // and ArialNarrow start like Arial but have other shapes and widths.
  const StandardCase cases[] = {
      {"Helvetica", StandardFont::kHelvetica},
      {"ABCDEF+Helvetica-BoldOblique", StandardFont::kHelveticaBoldOblique},
      {"Arial", StandardFont::kHelvetica},
      {"ArialMT", StandardFont::kHelvetica},
      {"Arial,Bold", StandardFont::kHelveticaBold},
      {"Arial-BoldItalicMT", StandardFont::kHelveticaBoldOblique},
      {"Arial-ItalicMT", StandardFont::kHelveticaOblique},
      {"Times-Roman", StandardFont::kTimesRoman},
      {"TimesNewRoman", StandardFont::kTimesRoman},
      {"TimesNewRomanPS-BoldMT", StandardFont::kTimesBold},
      {"TimesNewRoman,BoldItalic", StandardFont::kTimesBoldItalic},
      {"Courier", StandardFont::kCourier},
      {"CourierNewPSMT", StandardFont::kCourier},
      {"CourierNew,Italic", StandardFont::kCourierOblique},
      {"Symbol", StandardFont::kSymbol},
      {"SymbolMT", StandardFont::kSymbol},
      {"ZapfDingbats", StandardFont::kZapfDingbats},
      {"Arial-Black", std::nullopt},
      {"ArialNarrow", std::nullopt},
      {"Calibri", std::nullopt},
      {"", std::nullopt},
  };
  for (const StandardCase& c : cases) EXPECT_EQ(StandardFontOf(c.name), c.font) << c.name;
}

// Joins family and style with a slash, so one string comparison covers both, or returns an empty
// string if no face is found. The names belong to the face, so they are copied while the shared
// pointer still holds it.
std::string FamilyOf(const SubstituteRequest& request) {
  std::shared_ptr<LoadedFace> face = FindSubstituteFace(request);
  if (!face) return "";
  return std::string(face->Get()->family_name) + "/" + face->Get()->style_name;
}

TEST(SubstitutionTest, FacesByNameAndFlags) {
  FontModuleScope module;
  // The expected text has the form that FamilyOf builds, family and style with a slash between
  // them.
  struct Case {
    SubstituteRequest request;
    const char* family;
  } cases[] = {
      {{"Helvetica"}, "Nimbus Sans/Regular"},
      {{"Arial,BoldItalic"}, "Nimbus Sans/Bold Italic"},
      {{"Times-Bold"}, "Nimbus Roman/Bold"},
      {{"CourierNew", 0, 400, 0, true}, "Nimbus Mono PS/Regular"},
      {{"Symbol"}, "Standard Symbols PS/Regular"},
      {{"ZapfDingbats"}, "D050000L/Regular"},
      {{"Garamond", kFlagSerif, 400, 0, true}, "Liberation Serif/Regular"},
      {{"Garamond", kFlagSerif, 700, -12, true}, "Liberation Serif/Bold Italic"},
      {{"Consolas", kFlagFixedPitch, 400, 0, true}, "Liberation Mono/Regular"},
      {{"Calibri", kFlagNonsymbolic, 400, 0, true}, "Liberation Sans/Regular"},
      {{"Calibri", kFlagNonsymbolic, 400, 0, false}, "Nimbus Sans/Regular"},
      {{"MSMincho", 0, 400, 0, true, true}, "Droid Sans Fallback/Regular"},
      {{"PdfpageAZ", 0, 400, 0, false}, "PdfpageAZ/Regular"},
  };
  // Names of standard fonts decide before anything else, so CourierNew gives Nimbus Mono PS with
  // no flag set. For other names the flags choose serif, fixed pitch or sans, and weight 700 with
  // angle -12 turns Garamond into Bold Italic. The two Calibri rows differ in the fifth value
  // alone, and that switches the family from Liberation Sans to Nimbus Sans.
  for (const Case& c : cases) EXPECT_EQ(FamilyOf(c.request), c.family) << c.request.base_font;
}

}  // namespace
}  // namespace engine::font
