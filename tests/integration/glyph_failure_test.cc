// SPDX-License-Identifier: Apache-2.0
// The glyph-failure signal as the host sees it: a page whose embedded font
// leaves codes without a glyph renders in full and reports status 12.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "support/fixture_pdf.h"
#include "support/library.h"

using testing_support::BuildPdf;
using testing_support::FixturePath;
using testing_support::Library;
using testing_support::StreamObject;
using testing_support::WriteTempFile;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A page showing "AB" in a symbolic TrueType font whose only cmap (3,0)
// maps U+F020 to U+F07E: every other one-byte code has no glyph.
std::string SymbolicTrueTypePage() {
  std::string font = ReadFile(FixturePath("font/sym30.ttf"));
  return BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      StreamObject("", "BT /F1 40 Tf 10 30 Td (AB) Tj ET"),
      "<< /Type /Font /Subtype /TrueType /BaseFont /PdfpageSym30 /FirstChar 32 /LastChar 126 "
      "/Widths [" + Repeat("600 ", 95) + "] /FontDescriptor 6 0 R >>",
      "<< /Type /FontDescriptor /FontName /PdfpageSym30 /Flags 4 /FontBBox [0 0 1000 1000] "
      "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 7 0 R >>",
      StreamObject("/Length1 " + std::to_string(font.size()), font),
  });
}

class GlyphFailureTest : public ::testing::Test {
 protected:
  void SetUp() override { Library().InitLibray(nullptr); }
  void TearDown() override { Library().DestroyLibray(); }
};

TEST_F(GlyphFailureTest, PathRenderDeliversTheRasterWithStatusTwelve) {
  std::string path = WriteTempFile("sym30.pdf", SymbolicTrueTypePage());
  for (int round = 0; round < 2; ++round) {  // each call loads the font anew
    PageBitmap b{};
    b.buffer = nullptr;
    EXPECT_EQ(Library().LoadPage(path.c_str(), 0, 0, nullptr, &b), 12);
    ASSERT_NE(b.buffer, nullptr);
    EXPECT_EQ(b.width, 833);
    EXPECT_EQ(b.height, 416);
    std::free(b.buffer);
  }
  int32_t pages = 0;  // counting loads no page and reads no value
  EXPECT_EQ(Library().GetPageCount(path.c_str(), nullptr, &pages), 0);
}

TEST_F(GlyphFailureTest, HandleRenderTakesOverWhatTheOpenLeft) {
  std::string path = WriteTempFile("sym30h.pdf", SymbolicTrueTypePage());
  int32_t status = -1;
  DocumentPageHandle* h = Library().OpenPdfDocumentPage(path.c_str(), 0, nullptr, &status);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(status, 0);  // the open reports no page trouble
  PageBitmap b{};
  b.buffer = nullptr;
  EXPECT_EQ(Library().LoadPageH(h, 0, &b), 12);
  ASSERT_NE(b.buffer, nullptr);
  std::free(b.buffer);
  b.buffer = nullptr;
  EXPECT_EQ(Library().LoadPageH(h, 0, &b), 0);  // the font loaded once, with the open
  std::free(b.buffer);
  CharacterInfo r;
  ASSERT_EQ(Library().FillCharactersInfo(h, &r, 1), 0);
  EXPECT_EQ(r.fontEmbedded, 1);
  EXPECT_STREQ(r.fontName, "PdfpageSym30");
  Library().ClosePdfDocumentPage(h);
}

}  // namespace
