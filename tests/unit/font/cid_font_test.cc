// SPDX-License-Identifier: Apache-2.0
// CID fonts: character boxes with their cache and glyph-failure signal, the
// Japan1 vertical forms, widths, CIDToGIDMap, vertical metrics and Unicode.
#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H

#include "engine/font/cid_font.h"
#include "font_test_support.h"

namespace engine::font {
namespace {

using testing::FontModuleScope;
using testing::PdfObjects;
using testing::RaisesGlyphFailure;

// Small Type0 fonts are written as PDF text, loaded through the font cache and asked for boxes,
// widths, glyphs and Unicode. A test fills in a Setup; Load turns it into a dictionary, attaches
// the streams, records whether loading raised the glyph-failure signal and returns the font as a
// CID font. Fonts that Setup cannot describe are built directly from the same fixture objects. Box
// results and the last error value persist between calls, so the order of GetCharBBox calls
// matters in the tests of the signal.
std::string ToUnicodeOneCode(const std::string& code, const std::string& unicode) {
  return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
         "/CMapName /T def /CMapType 2 def\n"
         "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
         "1 beginbfchar <" +
         code + "> <" + unicode +
         "> endbfchar\n"
         "endcmap CMapName currentdict /CMap defineresource pop end end\n";
}

class CidFontTest : public ::testing::Test {
 protected:
  // The strings are pasted into PDF text as they stand. The encoding therefore carries its own
  // slash, while the font name, subtype and ordering get theirs, or their brackets, from Load.
  struct Setup {
    std::string base_font = "PdfpageAZ";
    std::string encoding = "/Identity-H";
    std::string subtype = "CIDFontType2";
    std::string ordering = "Identity";
    std::string cid_entries;  // W, DW, W2 ...
    std::string descriptor = "/Flags 4 /Ascent 800 /Descent -200 /FontBBox [0 -200 1000 800]";
    std::string program;     // fixture for /FontFile2, or "" for none
    std::string cid_to_gid;  // bytes of a /CIDToGIDMap stream, when set
    // Kept apart from the bytes so that an empty map can still be attached.
    bool has_cid_to_gid = false;
    std::string to_unicode;  // a ToUnicode CMap, when set
  };

  std::shared_ptr<CPDF_CIDFont> Load(const Setup& setup) {
    std::string text =
        "<< /Type /Font /Subtype /Type0 /BaseFont /" + setup.base_font + " /Encoding " +
        setup.encoding + " /DescendantFonts [ << /Type /Font /Subtype /" + setup.subtype +
        " /BaseFont /" + setup.base_font + " /CIDSystemInfo << /Registry (Adobe) /Ordering (" +
        setup.ordering + ") /Supplement 0 >> " + setup.cid_entries +
        " /FontDescriptor << /Type /FontDescriptor /FontName /" + setup.base_font + " " +
        setup.descriptor + " >> >> ] >>";
    // A PDF stream has to be an indirect object and cannot be written inside the dictionary text,
    // so streams are put in afterwards by path. The 0 in a path picks the first descendant font.
    std::vector<std::pair<std::string, QPDFObjectHandle>> puts;
    if (!setup.program.empty())
      puts.emplace_back("/DescendantFonts/0/FontDescriptor/FontFile2",
                        objects_.Program(setup.program));
    if (setup.has_cid_to_gid)
      puts.emplace_back("/DescendantFonts/0/CIDToGIDMap", objects_.Stream(setup.cid_to_gid));
    if (!setup.to_unicode.empty())
      puts.emplace_back("/ToUnicode", objects_.Stream(setup.to_unicode));
    syntax::Object dict = objects_.Font(text, puts);
    // Loading can itself ask for boxes and signal a failure, so the result is stored for tests to
    // examine. A second Load overwrites both this flag and font_.
    raised_on_load_ = RaisesGlyphFailure([&] { font_ = cache_.GetFont(dict); });
    // A font of another class makes this null; the failure is recorded here and the null is still
    // returned.
    auto cid = std::dynamic_pointer_cast<CPDF_CIDFont>(font_);
    EXPECT_NE(cid, nullptr);
    return cid;
  }

  // Members are destroyed in reverse order, so the font and the cache are released before the PDF
  // objects and the font module. Keep the module first.
  FontModuleScope module_;
  PdfObjects objects_;
  FontCache cache_;
  std::shared_ptr<Font> font_;
  bool raised_on_load_ = false;
};

TEST_F(CidFontTest, RefusedLoadSignalsOncePerCodeBelow256) {
  Setup setup;
  setup.program = "az31.ttf";
  setup.has_cid_to_gid = true;
  // The map holds two bytes per CID. The explicit length is needed because a string built from the
  // literal alone would stop at the first zero byte.
  setup.cid_to_gid = std::string("\x00\x00", 2);  // only CID 0, to glyph 0
  auto font = Load(setup);
  ASSERT_TRUE(font->HasEmbeddedProgram());
  EXPECT_FALSE(raised_on_load_);
  // 0x41 lies beyond the end of the one-entry map, which gives -1, not glyph 0.
  EXPECT_EQ(font->GlyphIndex(0x41), -1);

  CharBox box;
  // The first request signals and stores the empty box; the second is answered from the store in
  // silence. Code 0x1234 is above the cached range, so each of its three requests signals again.
  EXPECT_TRUE(RaisesGlyphFailure([&] { box = font->GetCharBBox(0x41); }));
  EXPECT_EQ(box, CharBox{});
  EXPECT_FALSE(RaisesGlyphFailure([&] { box = font->GetCharBBox(0x41); }));
  EXPECT_EQ(box, CharBox{});
  for (int round = 0; round < 3; ++round)
    EXPECT_TRUE(RaisesGlyphFailure([&] { font->GetCharBBox(0x1234); })) << round;
}

TEST_F(CidFontTest, GlyphZeroLoadsAndLeavesTheValueAlone) {
  Setup setup;
  setup.program = "az31.ttf";
  setup.has_cid_to_gid = true;
  setup.cid_to_gid = std::string("\x00\x00", 2);
  auto font = Load(setup);
  font->GetCharBBox(0x41);  // refused: the value is now 12
  EXPECT_EQ(base::GetLastError(), base::kGlyphFailure);
  // A load that succeeds must not reset the error value left by the refused one. The top is 700
  // plus 700 / 64, which is 710.
  CharBox box = font->GetCharBBox(0);  // .notdef: 50..450 x 0..700
  EXPECT_EQ(base::GetLastError(), base::kGlyphFailure);
  EXPECT_EQ(box, (CharBox{50, 710, 450, 0}));
}

// At 2048 units per em, x = 100 scales to 48.8 and rounds to 49, and 1200 becomes 586. The top,
// 1434, gives 700 and then 710 with headroom; the bottom, -10, is -4.88, plus a half and truncated
// -4.
TEST_F(CidFontTest, UnscaledBoxRoundsAndAddsHeadroom) {
  Setup setup;
  setup.base_font = "PdfpageUpem";
  setup.program = "upem2048.ttf";
  auto font = Load(setup);
  // Glyph 1: x 100..1200, y -10..1434 at 2048 units per em.
  EXPECT_EQ(font->GetCharBBox(1), (CharBox{49, 710, 586, -4}));
  EXPECT_EQ(font->FontMatrix().a, 1.0 / 2048);
}

TEST_F(CidFontTest, TrickyFaceBoxInPixelsLimitedByAscender) {
  Setup setup;
  setup.base_font = "MingLiU";
  setup.program = "tricky.ttf";
  auto font = Load(setup);
  // Confirms that FreeType treats the fixture as tricky; otherwise the test would pass through the
  // ordinary box code.
  ASSERT_NE(font->Face()->face_flags & FT_FACE_FLAG_TRICKY, 0);
  // The box of such a face is measured in pixels at the current size, so the size is set to 1000
  // to make the expected numbers thousandths of an em.
  ASSERT_EQ(FT_Set_Pixel_Sizes(font->Face(), 1000, 1000), 0);
  // Glyph 1: x 100..900, y -100..1200; ascender 800, descender -150.
  CharBox box = font->GetCharBBox(1);
  EXPECT_EQ(box.left, 100);
  EXPECT_EQ(box.right, 900);
  // The glyph reaches 1200 but is cut to the ascender, with no headroom on top. Its bottom, -100,
  // lies within the descender of -150 and stays.
  EXPECT_EQ(box.top, 800);
  EXPECT_EQ(box.bottom, -100);
}

TEST_F(CidFontTest, Japan1FormOfARefusedLoadInASubstitute) {
  // The user folder's PdfpageBroken cannot load B; ToUnicode sends CID 7889 there.
  Setup setup;
  setup.base_font = "PdfpageBroken";
  setup.subtype = "CIDFontType0";
  setup.ordering = "Japan1";
  // 1ED1 is 7889 in hexadecimal, and Identity-H uses the code as the CID. 0042 is the letter B.
  setup.to_unicode = ToUnicodeOneCode("1ED1", "0042");
  auto font = Load(setup);
  ASSERT_FALSE(font->HasEmbeddedProgram());
  ASSERT_EQ(font->Collection(), CharCollection::kJapan1);
  CharBox box;
  // The refused load leaves a zero box, but the Japan1 row is applied all the same. Its shift
  // turns zero into 133..134 by 1000, so a failed glyph need not have an empty box.
  EXPECT_TRUE(RaisesGlyphFailure([&] { box = font->GetCharBBox(7889); }));
  EXPECT_EQ(box, (CharBox{133, 1000, 134, 1000}));
}

TEST_F(CidFontTest, Japan1FormShiftsAndTurnsTheBox) {
  Setup setup;
  setup.base_font = "PdfpageBox";  // glyph A: 100, 800, 900, -100 as a box
  setup.subtype = "CIDFontType0";
  setup.ordering = "Japan1";
  // 1ECF is CID 7887, sent to the letter A to select the glyph whose box is known.
  setup.to_unicode = ToUnicodeOneCode("1ECF", "0041");
  auto font = Load(setup);
  // The row moves 100..900 to 698..1499 and -100..800 to 600..1501. The second number, top, now
  // holds the smaller y.
  EXPECT_EQ(font->GetCharBBox(7887), (CharBox{698, 600, 1499, 1501}));
  // Codes outside the table keep the face's box.
  PdfObjects other;
  (void)other;
}

TEST_F(CidFontTest, NoJapan1FormForVerticalGlyphsOrEmbeddedPrograms) {
  Setup vertical;
  vertical.base_font = "PdfpageVert";  // GSUB vert: A -> A.vert (0..300 square)
  vertical.subtype = "CIDFontType0";
  vertical.ordering = "Japan1";
  vertical.encoding = "/Identity-V";
  vertical.to_unicode = ToUnicodeOneCode("1ECF", "0041");
  auto font = Load(vertical);
  ASSERT_TRUE(font->IsVertical());
  bool is_vertical_form = false;
  // Glyph 2 is the vertical form that the font's own GSUB table substitutes for A. Since the glyph
  // is already vertical, the Japan1 shift must not be added.
  EXPECT_EQ(font->GlyphIndex(7887, &is_vertical_form), 2);
  EXPECT_TRUE(is_vertical_form);
  // Just the headroom is applied: 300 + 300 / 64 = 304.
  EXPECT_EQ(font->GetCharBBox(7887), (CharBox{0, 304, 300, 0}));

  Setup embedded;
  embedded.program = "box.ttf";
  embedded.base_font = "PdfpageBox";
  embedded.ordering = "Japan1";
  embedded.has_cid_to_gid = true;
  // CIDs 0 to 7887 need 7888 entries of two bytes. Entries are stored high byte first, so the odd
  // offset sets the low byte and selects glyph 1.
  std::string map(2 * 7888, '\0');
  map[2 * 7887 + 1] = 1;  // CID 7887 to glyph A
  embedded.cid_to_gid = map;
  auto embedded_font = Load(embedded);
  // The same CID in an embedded font keeps the face's box, without the move to 698, 600, 1499,
  // 1501.
  EXPECT_EQ(embedded_font->GetCharBBox(7887), (CharBox{100, 800, 900, -100}));
}

TEST_F(CidFontTest, WidthsFromWAndDW) {
  Setup setup;
  setup.program = "az31.ttf";
  // "1 [500 600]" sets CIDs 1 and 2, and "10 20 700" sets the range with both ends included. The
  // stray name is skipped. The string in the next list takes up the place of CID 30, which keeps
  // the default, so 300 goes to 31. The unfinished "40 41" sets nothing.
  setup.cid_entries = "/DW 900 /W [1 [500 600] 10 20 700 /junk 30 [(x) 300] 40 41]";
  auto font = Load(setup);
  struct Case {
    std::uint32_t code;
    double width;
  } cases[] = {{1, 500},  {2, 600},  {3, 900},  {10, 700}, {20, 700},
               {21, 900}, {30, 900}, {31, 300}, {40, 900}, {41, 900}};
  for (const Case& c : cases) EXPECT_EQ(font->CharWidth(c.code), c.width) << c.code;
}

TEST_F(CidFontTest, VerticalMetricsFromW2AndDW2) {
  Setup setup;
  setup.program = "az31.ttf";
  setup.encoding = "/Identity-V";
  // A W2 entry gives the vertical advance, then the origin's x and y, either as a list from a
  // first CID or as one triple for a range. DW2 has the opposite order: origin y, then advance.
  setup.cid_entries =
      "/W [3 [800]] /DW2 [900 -1100] /W2 [5 [-500 250 800] 10 12 -600 300 700 /x 20 [1 2]]";
  auto font = Load(setup);
  ASSERT_TRUE(font->IsVertical());
  auto m = font->CharVerticalMetrics(5);
  EXPECT_EQ(m.advance_y, -500);
  EXPECT_EQ(m.origin_x, 250);
  EXPECT_EQ(m.origin_y, 800);
  m = font->CharVerticalMetrics(11);
  EXPECT_EQ(m.advance_y, -600);
  EXPECT_EQ(m.origin_x, 300);
  // CID 3 has no W2 entry, so its advance and origin y come from DW2. The origin's x is half its
  // width: 800 / 2 = 400.
  m = font->CharVerticalMetrics(3);
  EXPECT_EQ(m.advance_y, -1100);
  EXPECT_EQ(m.origin_x, 400);
  EXPECT_EQ(m.origin_y, 900);
  Setup plain;
  plain.program = "az31.ttf";
  // With neither W nor DW2, the built-in defaults apply: advance -1000, origin y 880, and x at
  // half of the default width, 1000.
  m = Load(plain)->CharVerticalMetrics(7);
  EXPECT_EQ(m.advance_y, -1000);
  EXPECT_EQ(m.origin_x, 500);
  EXPECT_EQ(m.origin_y, 880);
}

TEST_F(CidFontTest, CidToGidMapOfOddLength) {
  Setup setup;
  setup.program = "az31.ttf";
  setup.has_cid_to_gid = true;
  // The first two bytes make glyph 5 for CID 0. The odd byte left over is no entry, so CID 1 has
  // no glyph.
  setup.cid_to_gid = std::string("\x00\x05\x00", 3);
  auto font = Load(setup);
  EXPECT_EQ(font->GlyphIndex(0), 5);
  EXPECT_EQ(font->GlyphIndex(1), -1);
}

TEST_F(CidFontTest, TwoByteCodesAndUnicode) {
  Setup setup;
  setup.program = "az31.ttf";
  setup.to_unicode = ToUnicodeOneCode("0002", "0078");
  auto font = Load(setup);
  std::size_t offset = 0;
  // The view needs its explicit length because of the zero bytes. Bytes 00 01 form code 1, and the
  // offset moves past those two alone.
  EXPECT_EQ(font->NextCode(std::string_view("\x00\x01\x00", 3), offset), 1u);
  EXPECT_EQ(offset, 2u);
  // PDF word spacing applies to the single-byte code 32, so a two-byte 32 does not count.
  EXPECT_FALSE(font->IsWordSpace(32, 2));
  EXPECT_EQ(font->UnicodeOf(2), u"x");  // ToUnicode first
  EXPECT_EQ(font->UnicodeOf(1), u"A");  // glyph 1 is 'A' in the face's cmap
  // Without a CIDToGIDMap, the CID itself is the glyph index.
  EXPECT_EQ(font->GlyphIndex(26), 26);
}

TEST_F(CidFontTest, MissingAscentAndDescentComeFromBoxesAtLoad) {
  Setup setup;
  setup.program = "az31.ttf";
  // With no Ascent or Descent given, loading measures character boxes, and the map below makes the
  // one for 0x41 fail.
  setup.descriptor = "/Flags 4";
  setup.has_cid_to_gid = true;
  setup.cid_to_gid = std::string("\x00\x00", 2);
  auto font = Load(setup);
  // Code 0x41 was asked for while loading, and its refusal is kept.
  EXPECT_TRUE(raised_on_load_);
  // The signal was used up during loading, so the first request after it is silent. The empty box
  // also leaves the ascent at 0.
  EXPECT_FALSE(RaisesGlyphFailure([&] { font->GetCharBBox(0x41); }));
  EXPECT_EQ(font->Ascent(), 0);
}

TEST_F(CidFontTest, CffGlyphsAreIndexedByCid) {
  syntax::Object dict = objects_.Font(
      "<< /Type /Font /Subtype /Type0 /BaseFont /PdfpageCff /Encoding /Identity-H "
      "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /PdfpageCff "
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) >> "
      "/FontDescriptor << /Flags 4 /Ascent 800 /Descent -200 >> >>] >>",
      {{"/DescendantFonts/0/FontDescriptor/FontFile3",
        objects_.Program("cff.cff", "<< /Subtype /CIDFontType0C >>")},
       {"/DescendantFonts/0/CIDToGIDMap", objects_.Stream(std::string("\x00\x03", 2))}});
  std::shared_ptr<Font> font = cache_.GetFont(dict);
  ASSERT_TRUE(font->HasEmbeddedProgram());
  // A CIDToGIDMap is attached but has no say here: it has no entry for CID 2, yet the lookup gives
  // glyph 2.
  EXPECT_EQ(font->GlyphIndex(2), 2);
  EXPECT_EQ(font->UnicodeOf(2), u"A");  // from the glyph name
  EXPECT_FALSE(RaisesGlyphFailure([&] {
    EXPECT_EQ(font->GetCharBBox(2), (CharBox{50, 710, 450, 0}));
  }));
  EXPECT_TRUE(RaisesGlyphFailure([&] { font->GetCharBBox(300); }));
}

TEST_F(CidFontTest, UseCMapLoopsEnd) {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "/CMapName /Loop def /Parent usecmap\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "1 begincidrange <20> <7E> 1 endcidrange\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  QPDFObjectHandle a = objects_.Stream(cmap, "<< /Type /CMap /CMapName /Loop >>");
  QPDFObjectHandle b = objects_.Stream(cmap, "<< /Type /CMap /CMapName /Loop2 >>");
  // Two maps that name each other form a longer loop, and the third names itself. Following
  // UseCMap without a stop would not return from GetFont.
  a.getDict().replaceKey("/UseCMap", b);
  b.getDict().replaceKey("/UseCMap", a);
  QPDFObjectHandle self = objects_.Stream(cmap, "<< /Type /CMap >>");
  self.getDict().replaceKey("/UseCMap", self);
  for (QPDFObjectHandle stream : {a, self}) {
    syntax::Object dict = objects_.Font(
        "<< /Type /Font /Subtype /Type0 /BaseFont /PdfpageAZ /DescendantFonts [<< /Subtype "
        "/CIDFontType2 /FontDescriptor << /Flags 4 /Ascent 1 >> >>] >>",
        {{"/Encoding", stream},
         {"/DescendantFonts/0/FontDescriptor/FontFile2", objects_.Program("az31.ttf")}});
    auto font = std::dynamic_pointer_cast<CPDF_CIDFont>(cache_.GetFont(dict));
    ASSERT_NE(font, nullptr);
    std::size_t offset = 0;
    // The map's own codespace has one byte per code, and its range survives the broken parent:
    // 0x41 - 0x20 + 1 = 0x22.
    EXPECT_EQ(font->NextCode("A", offset), 0x41u);
    EXPECT_EQ(font->CidOf(0x41), 0x22);
  }
}

TEST_F(CidFontTest, ChineseTrueTypeNameMakesACidFont) {
  syntax::Object dict = objects_.Font(
      "<< /Type /Font /Subtype /TrueType /BaseFont /#CB#CE#CC#E5 /Encoding /WinAnsiEncoding "
      "/FirstChar 32 /Widths [250] >>");
  std::shared_ptr<Font> font = cache_.GetFont(dict);
  // Despite its TrueType subtype, this font without a program is loaded as a CID font, and its
  // widths are still read from FirstChar and Widths. The second font has an embedded program and
  // stays TrueType.
  EXPECT_EQ(font->Kind(), FontKind::kCid);
  EXPECT_EQ(font->CharWidth(32), 250);
  syntax::Object with_program = objects_.Font(
      "<< /Type /Font /Subtype /TrueType /BaseFont /#CB#CE#CC#E5Bold /FontDescriptor << /Flags 32 "
      ">> >>",
      {{"/FontDescriptor/FontFile2", objects_.Program("az31.ttf")}});
  EXPECT_EQ(cache_.GetFont(with_program)->Kind(), FontKind::kTrueType);
}

}  // namespace
}  // namespace engine::font

namespace engine::font {
namespace {

// Windows writers leave core TrueType fonts out with Identity CIDs that are
// the font's glyph ids in the standard Macintosh order.
TEST_F(CidFontTest, UnembeddedTrueTypeIdentityCidsNameStandardGlyphs) {
  // The program stays empty, and the subtype and encoding keep their defaults, CIDFontType2 and
  // Identity-H, which this case depends on.
  Setup setup;
  setup.base_font = "TimesNewRoman";
  setup.descriptor = "/Flags 34 /Ascent 891 /Descent -216 /FontBBox [-568 -216 2000 891]";
  std::shared_ptr<CPDF_CIDFont> font = Load(setup);
  ASSERT_TRUE(font);
  // In the standard order the printable ASCII glyphs sit 29 below their character codes: 0x39 + 29
  // = 0x56, the letter V. 0x101 is 257, the last of the 258 names, so it tests the upper end.
  struct Case {
    std::uint32_t cid;
    std::u16string text;
  } cases[] = {{0x39, u"V"}, {0x52, u"o"}, {0x03, u" "}, {0x24, u"A"}, {0x101, u"\u0111"}};
  for (const Case& c : cases) {
    EXPECT_EQ(font->UnicodeOf(c.cid), c.text) << c.cid;
    // Glyph 0 is .notdef, so the index must be above zero to show that the substitute face has the
    // character.
    EXPECT_GT(font->GlyphIndex(c.cid), 0) << c.cid;
  }
  EXPECT_EQ(font->UnicodeOf(300), u"");  // past the standard order
}

}  // namespace
}  // namespace engine::font
