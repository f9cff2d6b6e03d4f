// SPDX-License-Identifier: Apache-2.0
// The Type 1 glyph map: the Type 1 route with its symbolic and non-symbolic
// loops, the route of SFNT substitutes, and the glyph-failure signal.
#include <gtest/gtest.h>

#include "engine/font/simple_font.h"
#include "engine/font/type1_font.h"
#include "font_test_support.h"

namespace engine::font {
namespace {

using testing::FontModuleScope;
using testing::PdfObjects;
using testing::RaisesGlyphFailure;

class Type1GlyphMapTest : public ::testing::Test {
 protected:
  // A Type 1 font dictionary; `program_key` is "FontFile" or "FontFile3"
  // (with `program_subtype`), or empty for a font that is only named.
  std::shared_ptr<SimpleFont> Load(const std::string& base_font, const std::string& extra,
                                   const std::string& descriptor, const std::string& program = "",
                                   const std::string& program_key = "FontFile",
                                   const std::string& program_subtype = "") {
    std::string text = "<< /Type /Font /Subtype /Type1 /BaseFont /" + base_font + " " + extra;
    if (!descriptor.empty())
      text += " /FontDescriptor << /Type /FontDescriptor " + descriptor + " >>";
    text += " >>";
    std::vector<std::pair<std::string, QPDFObjectHandle>> puts;
    if (!program.empty()) {
      std::string stream_dict =
          program_subtype.empty() ? "<< >>" : "<< /Subtype /" + program_subtype + " >>";
      puts.emplace_back("/FontDescriptor/" + program_key, objects_.Program(program, stream_dict));
    }
    syntax::Object dict = objects_.Font(text, puts);
    raised_ = RaisesGlyphFailure([&] { font_ = cache_.GetFont(dict); });
    auto simple = std::dynamic_pointer_cast<SimpleFont>(font_);
    EXPECT_NE(simple, nullptr);
    EXPECT_EQ(font_->Kind(), FontKind::kType1);
    return simple;
  }

  FontModuleScope module_;
  PdfObjects objects_;
  FontCache cache_;
  std::shared_ptr<Font> font_;
  bool raised_ = false;
};

// t1.pfb encodes 65 /A, 66 /B, 67 /foo; glyphs .notdef, A, B, foo.
TEST_F(Type1GlyphMapTest, SymbolicLoopUsesBuiltinEncodingAndGlyphNames) {
  auto font = Load("PdfpageT1", "", "/Flags 4", "t1.pfb");
  ASSERT_TRUE(font->HasEmbeddedProgram());
  EXPECT_TRUE(raised_);  // code 0 has no glyph, though no page shows it
  EXPECT_EQ(font->GlyphTable()[0], 0);
  EXPECT_EQ(font->GlyphTable()[65], 1);
  EXPECT_EQ(font->UnicodeTable()[65], 0x41);
  EXPECT_EQ(font->GlyphTable()[67], 3);
  EXPECT_EQ(font->UnicodeTable()[67], 0);  // "foo" is no glyph-list name
}

TEST_F(Type1GlyphMapTest, NonSymbolicLoopByNames) {
  auto font = Load("PdfpageT1", "/Encoding /WinAnsiEncoding", "/Flags 32", "t1.pfb");
  EXPECT_TRUE(raised_);  // 'a' and the rest are missing
  EXPECT_EQ(font->GlyphTable()[0x41], 1);
  EXPECT_EQ(font->GlyphTable()[0x42], 2);
  // A missing space raises nothing and draws nothing.
  EXPECT_EQ(font->GlyphTable()[0x20], SimpleFont::kNoGlyph);
  EXPECT_EQ(font->UnicodeTable()[0x20], 0x20);
  EXPECT_EQ(font->GlyphTable()[0x61], 0);
}

TEST_F(Type1GlyphMapTest, NonSymbolicNamesOnlyWhereFoundRaiseNothing) {
  auto font = Load("PdfpageT1", "/Encoding << /Differences [65 /A /B 32 /space 10 /.notdef] >>",
                   "/Flags 32", "t1.pfb");
  EXPECT_FALSE(raised_);
  EXPECT_EQ(font->GlyphTable()[0x42], 2);
  EXPECT_EQ(font->GlyphTable()[10], SimpleFont::kNoGlyph);
  EXPECT_EQ(font->UnicodeTable()[10], 0x20);
  // Codes /Differences leaves alone take the program's own encoding.
  EXPECT_EQ(font->GlyphTable()[67], 3);
}

TEST_F(Type1GlyphMapTest, NonSymbolicProgramWithoutEncodingUsesItsOwn) {
  auto font = Load("PdfpageT1", "", "/Flags 32", "t1.pfb");
  EXPECT_FALSE(raised_);
  EXPECT_EQ(font->GlyphTable()[65], 1);
  EXPECT_EQ(font->GlyphTable()[66], 2);
  EXPECT_EQ(font->GlyphTable()[0x61], SimpleFont::kNoGlyph);
  EXPECT_EQ(font->UnicodeOf(65), u"A");
}

TEST_F(Type1GlyphMapTest, StandardEncodingLeavesUnnamedCodesAlone) {
  auto font = Load("PdfpageT1", "/Encoding /StandardEncoding", "/Flags 32", "t1.pfb");
  EXPECT_EQ(font->GlyphTable()[10], SimpleFont::kNoGlyph);
  EXPECT_EQ(font->UnicodeTable()[10], 0);
}

TEST_F(Type1GlyphMapTest, BareCffProgramByDifferences) {
  auto font = Load("PdfpageCff", "/Encoding << /Differences [65 /A /B /C /D] >>", "/Flags 32",
                   "cff.cff", "FontFile3", "Type1C");
  ASSERT_TRUE(font->HasEmbeddedProgram());
  EXPECT_TRUE(raised_);  // D is missing
  EXPECT_EQ(font->GlyphTable()[0x41], 2);
  EXPECT_EQ(font->GlyphTable()[0x43], 4);
  EXPECT_EQ(font->GlyphTable()[0x44], 0);
}

TEST_F(Type1GlyphMapTest, OpenTypeProgram) {
  auto font = Load("PdfpageCff", "/Encoding << /Differences [65 /A /B /C] >>", "/Flags 32",
                   "cff.otf", "FontFile3", "OpenType");
  ASSERT_TRUE(font->HasEmbeddedProgram());
  EXPECT_FALSE(raised_);
  EXPECT_EQ(font->GlyphTable()[0x42], 3);
}

TEST_F(Type1GlyphMapTest, SfntSubstituteWithWindowsSymbolMap) {
  // The user folder's PdfpageSymF041 maps only U+F041.
  auto font = Load("PdfpageSymF041", "", "/Flags 4");
  ASSERT_FALSE(font->HasEmbeddedProgram());
  ASSERT_NE(font->Face(), nullptr);
  EXPECT_TRUE(raised_);
  EXPECT_EQ(font->GlyphTable()[0x41], 1);
  EXPECT_EQ(font->GlyphTable()[0x42], 0);
  EXPECT_EQ(font->UnicodeTable()[0x41], 0);
  EXPECT_EQ(font->GetBaseEncoding(), BaseEncoding::kBuiltin);
}

TEST_F(Type1GlyphMapTest, SfntSubstituteWithoutSymbolMapTakesStandardEncoding) {
  auto font = Load("PdfpageAZNames", "/Encoding << /Differences [1 /.notdef] >>", "/Flags 4");
  EXPECT_TRUE(raised_);  // StandardEncoding names 'a' and more that the face lacks
  EXPECT_EQ(font->GetBaseEncoding(), BaseEncoding::kStandard);
  EXPECT_EQ(font->GlyphTable()[0x41], 2);
  EXPECT_EQ(font->UnicodeTable()[0x41], 0x41);
  // ".notdef" falls to the space: glyph 1, U+0020.
  EXPECT_EQ(font->GlyphTable()[1], 1);
  EXPECT_EQ(font->UnicodeTable()[1], 0x20);
  EXPECT_EQ(font->GlyphTable()[2], SimpleFont::kNoGlyph);
}

TEST_F(Type1GlyphMapTest, StandardFontSubstituteCoversItsEncoding) {
  auto font = Load("Helvetica", "/Encoding /WinAnsiEncoding", "");
  ASSERT_NE(font->Face(), nullptr);
  EXPECT_FALSE(raised_);
  EXPECT_EQ(font->Flags(), kFlagNonsymbolic);
  EXPECT_NE(font->GlyphTable()[0x41], 0);
  EXPECT_NE(font->GlyphTable()[0x41], SimpleFont::kNoGlyph);
  EXPECT_EQ(font->UnicodeTable()[0xE9], 0xE9);
  EXPECT_EQ(font->UnicodeOf(0x80), u"\u20AC");
}

TEST_F(Type1GlyphMapTest, StockFontRaisesNothing) {
  FontCache cache;
  std::shared_ptr<Font> stock;
  EXPECT_FALSE(RaisesGlyphFailure([&] { stock = cache.GetStockFont(); }));
  EXPECT_EQ(stock->BaseFontName(), "Helvetica");
  EXPECT_EQ(stock.get(), cache.GetStockFont().get());
  EXPECT_EQ(stock->UnicodeOf('A'), u"A");
  EXPECT_NEAR(stock->CharWidth('A'), 667, 1);
}

}  // namespace
}  // namespace engine::font
