// SPDX-License-Identifier: Apache-2.0
// The text layer of whole pages: small PDFs written here, loaded through the
// engine's C interface, read back with the text queries.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>

#include "engine/api/fpdf.h"
#include "support/fixture_pdf.h"

namespace {

using testing_support::BuildPdf;
using testing_support::StreamObject;
using testing_support::WriteTempFile;

// Builds small one-page PDFs as strings, loads each through the C interface and checks what the
// text queries report about characters, fonts, colours and matrices. A test composes a content
// stream and resources, PagePdf or PagePdfWith turns them into a document, and LoadedText writes
// that to a temporary file and holds the three handles. The fixture initialises the library before
// a test and destroys it afterwards. A LoadedText must therefore be a local of the test body, so
// that its handles are closed before TearDown runs.
constexpr const char* kHelvetica =
    "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
    "/Encoding /WinAnsiEncoding >> >>";

// Loads page 0 of a document and its text page; releases them in reverse.
class LoadedText {
 public:
  explicit LoadedText(const std::string& pdf) {
    // Counts on across the tests of one process, so that each document gets a file name of its
    // own.
    static int serial = 0;
    const std::string path = WriteTempFile("text-" + std::to_string(++serial) + ".pdf", pdf);
    int status = -1;
    document_ = FPDF_LoadDocument(path.c_str(), nullptr, &status);
    // A step runs only when the one before it gave a handle, so a failed load leaves text_ null
    // instead of passing a null document or page on.
    page_ = document_ ? FPDF_LoadPage(document_, 0) : nullptr;
    text_ = page_ ? FPDFText_LoadPage(page_) : nullptr;
  }
  ~LoadedText() {
    FPDFText_ClosePage(text_);
    if (page_) FPDF_ClosePage(page_);
    if (document_) FPDF_CloseDocument(document_);
  }
  FPDF_TEXTPAGE Get() const { return text_; }

  // One UTF-16 unit per character index, with generated spaces and line breaks included, so
  // positions in this string are also the indices the other queries take.
  std::u16string Text() const {
    std::u16string text;
    for (int i = 0; i < FPDFText_CountChars(text_); ++i) {
      text.push_back(static_cast<char16_t>(FPDFText_GetUnicode(text_, i)));
    }
    return text;
  }

 private:
  FPDF_DOCUMENT document_ = nullptr;
  FPDF_PAGE page_ = nullptr;
  FPDF_TEXTPAGE text_ = nullptr;
};

std::string PagePdf(const std::string& content, const std::string& resources = kHelvetica) {
  return testing_support::OnePagePdf(content, 612, 792, resources);
}

// A page whose resources name objects 5 onwards, given as `extra` bodies.
std::string PagePdfWith(const std::string& content, const std::string& resources,
                        const std::vector<std::string>& extra) {
  // The order fixes the object numbers that the bodies refer to: catalog 1, page tree 2, page 3,
  // content 4, and so extra[0] is object 5. The resources text lands inside an open dictionary and
  // must hold entries without the enclosing brackets.
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << " +
          resources + " >> >>",
      StreamObject("", content)};
  bodies.insert(bodies.end(), extra.begin(), extra.end());
  return BuildPdf(bodies);
}

class TextPagePdf : public ::testing::Test {
 protected:
  void SetUp() override {
    FPDF_LIBRARY_CONFIG config{2, nullptr, nullptr, 0};
    FPDF_InitLibraryWithConfig(&config);
  }
  void TearDown() override { FPDF_DestroyLibrary(); }
};

TEST_F(TextPagePdf, LinesWordsAndPositions) {
  // TJ subtracts its number in thousandths of an em, so -400 at size 12 moves "b" 4.8 points to
  // the right, enough for a space. "a" follows "Hi" with no move and gets none. Td counts from the
  // start of the line, not from the pen, which puts "you" at (72, 686).
  const LoadedText text(PagePdf(
      "BT /F1 12 Tf 72 700 Td (Hi) Tj [(a) -400 (b)] TJ 0 -14 Td (you) Tj ET"));
  ASSERT_NE(text.Get(), nullptr);
  EXPECT_EQ(text.Text(), u"Hia b\r\nyou");
  double x = 0, y = 0;
  ASSERT_TRUE(FPDFText_GetCharOrigin(text.Get(), 0, &x, &y));
  EXPECT_NEAR(x, 72, 1e-4);
  EXPECT_NEAR(y, 700, 1e-4);
  double left = 0, right = 0, bottom = 0, top = 0;
  ASSERT_TRUE(FPDFText_GetCharBox(text.Get(), 0, &left, &right, &bottom, &top));
  // Helvetica's H: a stem a little in from the origin, cap height 0.72 em.
  EXPECT_GT(left, 72.5);
  EXPECT_LT(right, 72 + 0.722 * 12);
  EXPECT_NEAR(bottom, 700, 0.2);
  EXPECT_NEAR(top, 700 + 0.718 * 12, 0.3);
  char name[150];
  int flags = 0;
  // Nine letters and the terminating zero make 10.
  EXPECT_EQ(FPDFText_GetFontInfo(text.Get(), 0, name, sizeof(name), &flags), 10u);
  EXPECT_STREQ(name, "Helvetica");
  EXPECT_EQ(FPDFText_GetFontSize(text.Get(), 0), 12.0);
  // The call returns 0 here and also for the embedded font in the Type 3 test, so the answer is in
  // the out parameter alone. Starting it at 9 exposes a call that writes nothing.
  unsigned char embedded = 9;
  EXPECT_EQ(FPDFText_IsFontEmbedded(text.Get(), 0, &embedded), 0);
  EXPECT_EQ(embedded, 0);
  // The generated line break has no text object.
  EXPECT_EQ(FPDFText_GetFontInfo(text.Get(), 6, name, sizeof(name), &flags), 0u);
  // Index 6 of "Hia b\r\nyou" is the '\n'; without a text object the size reads 1, not the 12 of
  // its neighbours.
  EXPECT_EQ(FPDFText_GetFontSize(text.Get(), 6), 1.0);
}

TEST_F(TextPagePdf, FormTextInPlaceAndInvisibleTextIncluded) {
  const std::string resources =
      std::string(kHelvetica) + " /XObject << /X1 5 0 R >>";
  const std::string form = StreamObject(
      "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Matrix [1 0 0 1 30 0] "
      "/Resources << " + std::string(kHelvetica) + " >>",
      "BT /F1 12 Tf 72 700 Td (B) Tj ET");
  // "A" stands at 72, "B" at 72 + 30 = 102 through the form's matrix, and "C" at 132 in the
  // invisible mode 3, so the two gaps each yield a space.
  const LoadedText text(PagePdfWith(
      "BT /F1 12 Tf 72 700 Td (A) Tj ET /X1 Do BT 3 Tr /F1 12 Tf 132 700 Td (C) Tj ET",
      resources, {form}));
  EXPECT_EQ(text.Text(), u"A B C");
}

TEST_F(TextPagePdf, RotationColourAndAlpha) {
  const std::string resources =
      std::string(kHelvetica) + " /ExtGState << /G1 << /ca 0.5 /CA 1 >> >>";
  const LoadedText text(PagePdf(
      "/G1 gs 1 0 0 rg 0 0 1 RG BT /F1 12 Tf 0 1 -1 0 300 300 Tm (R) Tj ET", resources));
  ASSERT_EQ(FPDFText_CountChars(text.Get()), 1);
  // The text matrix turns the baseline a quarter counterclockwise, to point up the page; the angle
  // is counted clockwise, which makes that three quarters.
  EXPECT_NEAR(FPDFText_GetCharAngle(text.Get(), 0), 3 * std::numbers::pi / 2, 1e-5);
  unsigned int r = 0, g = 0, b = 0, a = 0;
  ASSERT_TRUE(FPDFText_GetFillColor(text.Get(), 0, &r, &g, &b, &a));
  EXPECT_EQ(r, 255u);
  EXPECT_EQ(g, 0u);
  // /ca is the fill alpha: 0.5 x 255 = 127.5, rounded up to 128. /CA, the stroke alpha, stays at 1
  // and gives 255 below.
  EXPECT_EQ(a, 128u);
  ASSERT_TRUE(FPDFText_GetStrokeColor(text.Get(), 0, &r, &g, &b, &a));
  EXPECT_EQ(b, 255u);
  EXPECT_EQ(a, 255u);
  float m[6] = {};
  ASSERT_TRUE(FPDFText_GetMatrix(text.Get(), 0, m));
  EXPECT_FLOAT_EQ(m[2], -1);
  EXPECT_FLOAT_EQ(m[4], 300);
}

TEST_F(TextPagePdf, TypeThreeFontCountsAsEmbedded) {
  const std::string resources = "/Font << /T3 5 0 R >>";
  // Object 5 is the font and object 6 its glyph procedure; code 97, "a", reaches it through the
  // name /sq. No font file is involved, yet the font must count as embedded.
  const std::string font =
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
      "/FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /sq 6 0 R >> "
      "/Encoding << /Type /Encoding /Differences [97 /sq] >> /FirstChar 97 /LastChar 97 "
      "/Widths [1000] >>";
  const std::string glyph = StreamObject("", "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f");
  const LoadedText text(PagePdfWith("BT /T3 10 Tf 72 72 Td (a) Tj ET", resources, {font, glyph}));
  ASSERT_EQ(FPDFText_CountChars(text.Get()), 1);
  unsigned char embedded = 9;
  EXPECT_EQ(FPDFText_IsFontEmbedded(text.Get(), 0, &embedded), 0);
  EXPECT_EQ(embedded, 1);
}

// A file that cannot be opened gives an empty string, not an error, so the caller has to check for
// that.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(TextPagePdf, EmbeddedTrueTypeCountsOnlyWhenItsProgramLoads) {
  const std::string program =
      ReadFile("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
  ASSERT_FALSE(program.empty());
  struct Case {
    std::string program;
    unsigned char embedded;
  };
  // Both documents carry a FontFile2 stream. The second holds 4000 equal bytes that are no font
  // program, so an entry in the descriptor is not enough to count as embedded.
  for (const Case& test : {Case{program, 1}, Case{std::string(4000, '\x5a'), 0}}) {
    const std::string font =
        "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FirstChar 32 "
        "/LastChar 126 /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>";
    const std::string descriptor =
        "<< /Type /FontDescriptor /FontName /LiberationSans /Flags 32 "
        "/FontBBox [-200 -300 1200 1000] /ItalicAngle 0 /Ascent 905 /Descent -212 "
        "/CapHeight 700 /StemV 80 /FontFile2 7 0 R >>";
    const LoadedText text(PagePdfWith("BT /F1 12 Tf 72 72 Td (x) Tj ET", "/Font << /F1 5 0 R >>",
                                      {font, descriptor, StreamObject("", test.program)}));
    ASSERT_EQ(FPDFText_CountChars(text.Get()), 1);
    unsigned char embedded = 9;
    EXPECT_EQ(FPDFText_IsFontEmbedded(text.Get(), 0, &embedded), 0);
    EXPECT_EQ(embedded, test.embedded);
  }
}

TEST_F(TextPagePdf, PageWithoutTextHasNoCharacters) {
  const LoadedText text(PagePdf("0 0 100 100 re f"));
  // A page that draws only a path still gets a text page; a null handle would mean a failed load,
  // not an absence of text.
  ASSERT_NE(text.Get(), nullptr);
  EXPECT_EQ(FPDFText_CountChars(text.Get()), 0);
}

}  // namespace
