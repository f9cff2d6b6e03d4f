// SPDX-License-Identifier: Apache-2.0
// An open page: its size, the full-image test, the character count and
// the character records, as the host sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/fixture_pdf.h"
#include "support/library.h"

using testing_support::BuildPdf;
using testing_support::Library;
using testing_support::OnePagePdf;
using testing_support::StreamObject;
using testing_support::WriteTempFile;

namespace {

// Each test builds a small PDF, opens its first page through Open and checks what the handle-based
// exports report. The fixture owns the one open handle: Open closes the previous one, so a pointer
// from an earlier call is dead after the next, and TearDown closes the last before it stops the
// library. Page sizes and character positions come back at 300 units per inch, while text matrices
// stay in points. Many tests fill their outputs with a marker value first, to tell written fields
// from untouched ones.
class PageHandleTest : public ::testing::Test {
 protected:
  void SetUp() override { Library().InitLibray(nullptr); }
  void TearDown() override {
    if (handle_) Library().ClosePdfDocumentPage(handle_);
    Library().DestroyLibray();
  }
  // A failed open is recorded here but still returns null, so callers assert on the result before
  // they use it.
  DocumentPageHandle* Open(const std::string& name, const std::string& pdf) {
    if (handle_) Library().ClosePdfDocumentPage(handle_);
    int32_t status = -1;
    handle_ = Library().OpenPdfDocumentPage(WriteTempFile(name, pdf).c_str(), 0, nullptr, &status);
    EXPECT_EQ(status, 0);
    return handle_;
  }
  DocumentPageHandle* handle_ = nullptr;
};

// A bare piece of a resource dictionary without outer brackets, so a test can append further
// entries, such as /ExtGState.
const std::string kHelvetica =
    "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
    "/Encoding /WinAnsiEncoding >> >>";

TEST_F(PageHandleTest, NullHandlesAnswerWithDefinedValues) {
  int32_t w = 7, h = 7, count = 7;
  uint8_t full = 7;
  EXPECT_EQ(Library().GetPageDimensions(nullptr, &w, &h), 1);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(Library().IsFullImage(nullptr, &full), 1);
  EXPECT_EQ(full, 0);
  EXPECT_EQ(Library().GetPageCharCount(nullptr, &count), 1);
  EXPECT_EQ(count, 0);
  CharacterInfo record;
  // Unlike the single-value queries above, which set their outputs to 0, a null handle leaves the
  // record array untouched.
  std::memset(&record, 0x33, sizeof record);
  EXPECT_EQ(Library().FillCharactersInfo(nullptr, &record, 1), 1);
  EXPECT_EQ(record.index, 0x33333333);
}

TEST_F(PageHandleTest, DimensionsRoundTheExactScaledSize) {
  struct Case {
    double w, h;
    int32_t width, height;
  } cases[] = {{612, 792, 2550, 3300}, {597, 100, 2488, 417}, {595.276, 841.89, 2480, 3508}};
  for (const Case& c : cases) {
    DocumentPageHandle* h = Open("dim.pdf", OnePagePdf("", c.w, c.h));
    ASSERT_NE(h, nullptr);
    int32_t w = 0, hh = 0;
    EXPECT_EQ(Library().GetPageDimensions(h, &w, &hh), 0);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(hh, c.height);
  }
}

TEST_F(PageHandleTest, FullImageNeedsOneImageObjectAndNoText) {
  std::string image = "/XObject << /Im1 << /Type /XObject /Subtype /Image /Width 1 /Height 1 "
                      "/ColorSpace /DeviceGray /BitsPerComponent 8 /Length 1 >> >>";
  auto page_with = [&](const std::string& content, const std::string& xobjects) {
    // Objects are numbered by their place in this list, so 5 0 R is the image and 6 0 R the form
    // that draws it.
    return BuildPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources "
        "<< /XObject << /Im1 5 0 R /Fm1 6 0 R >> " + kHelvetica + " >> >>",
        StreamObject("", content),
        StreamObject("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                     "/BitsPerComponent 8",
                     "\x80"),
        StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "/Im1 Do"),
    });
  };
  (void)image;
  // The page must hold exactly one object, drawn directly as an image. A second draw, a path, a
  // form around the image or even invisible text (3 Tr) makes the answer 0, as does an empty page.
  struct Case {
    const char* content;
    uint8_t full;
  } cases[] = {
      {"q 612 0 0 792 0 0 cm /Im1 Do Q", 1},
      {"q 612 0 0 792 0 0 cm /Im1 Do Q 0 0 10 10 re f", 0},
      {"q 612 0 0 792 0 0 cm /Im1 Do /Im1 Do Q", 0},
      {"q 612 0 0 792 0 0 cm /Fm1 Do Q", 0},
      {"", 0},
      {"q 612 0 0 792 0 0 cm /Im1 Do Q BT /F1 12 Tf 3 Tr 10 10 Td (ocr) Tj ET", 0},
  };
  for (const Case& c : cases) {
    DocumentPageHandle* h = Open("full.pdf", page_with(c.content, ""));
    ASSERT_NE(h, nullptr);
    uint8_t full = 7;
    EXPECT_EQ(Library().IsFullImage(h, &full), 0);
    EXPECT_EQ(full, c.full) << c.content;
  }
}

TEST_F(PageHandleTest, CharacterRecordsOfSimpleText) {
  DocumentPageHandle* h = Open(
      "chars.pdf", OnePagePdf("BT /F1 12 Tf 1 0 0 rg 72 72 Td (Hi) Tj ET", 612, 792, kHelvetica));
  ASSERT_NE(h, nullptr);
  int32_t count = 0;
  ASSERT_EQ(Library().GetPageCharCount(h, &count), 0);
  ASSERT_EQ(count, 2);
  // Two more records than characters, to see what the call does past the end of the text.
  std::vector<CharacterInfo> records(4);
  std::memset(records.data(), 0xAB, records.size() * sizeof(CharacterInfo));
  ASSERT_EQ(Library().FillCharactersInfo(h, records.data(), 4), 0);

  const CharacterInfo& r = records[0];
  EXPECT_EQ(r.index, 0);
  EXPECT_EQ(r.unicode, static_cast<uint32_t>('H'));
  EXPECT_EQ(records[1].unicode, static_cast<uint32_t>('i'));
  // 72 x 300 / 72 = 300, measured from the bottom edge; from the top it would be 3000.
  EXPECT_DOUBLE_EQ(r.originY, 300.0);  // 72 points
  EXPECT_FLOAT_EQ(r.angle, 0.0f);
  EXPECT_STREQ(r.fontName, "Helvetica");
  // Ten times the 12 points set by Tf, not the 50 that the position scale would give.
  EXPECT_DOUBLE_EQ(r.fontSize, 120.0);
  EXPECT_EQ(r.fontEmbedded, 0);
  EXPECT_EQ(r.fillR, 255u);
  EXPECT_EQ(r.fillG, 0u);
  EXPECT_EQ(r.fillA, 255u);
  EXPECT_LT(r.left, r.right);
  EXPECT_LT(r.bottom, r.top);
  // The tolerance leaves room for the gap between the character's origin at 300 and the left edge
  // of its box.
  EXPECT_NEAR(r.left, 300.0, 10.0);
  EXPECT_FLOAT_EQ(r.matrix[4], 72.0f);
  EXPECT_FLOAT_EQ(r.matrix[5], 72.0f);
  const unsigned char* raw = reinterpret_cast<const unsigned char*>(&r);
  EXPECT_EQ(raw[20], 0xAB);  // never written

  // Past the end: defined failure values, the host's bytes elsewhere.
  for (int i = 2; i < 4; ++i) {
    const CharacterInfo& e = records[i];
    EXPECT_EQ(e.index, i);
    EXPECT_EQ(e.unicode, 0u);
    EXPECT_EQ(e.originY, 0.0);
    // 0 is a valid angle, so -1 marks a record without a character.
    EXPECT_EQ(e.angle, -1.0f);
    EXPECT_EQ(e.left, 0.0);
    EXPECT_EQ(e.top, 0.0);
    EXPECT_EQ(e.fontName[0], 0);
    EXPECT_EQ(e.fontSize, 0.0);
    // Colour and matrix are not written for such a record, so a host must not read them unless it
    // filled them itself.
    EXPECT_EQ(e.fillR, 0xABABABABu);
    const unsigned char* m = reinterpret_cast<const unsigned char*>(&e.matrix);
    EXPECT_EQ(m[0], 0xAB);
  }
  EXPECT_EQ(Library().FillCharactersInfo(h, records.data(), 0), 0);
}

TEST_F(PageHandleTest, FontNamesOfOneHundredFiftyBytesDoNotFit) {
  // 149 characters and the terminating null take 150 bytes, which still fit. One more leaves the
  // name empty instead of cut short, and the other fields are filled as usual.
  for (int length : {149, 150}) {
    std::string name(static_cast<std::size_t>(length), 'N');
    std::string resources = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /" + name +
                            " >> >>";
    DocumentPageHandle* h =
        Open("longname.pdf", OnePagePdf("BT /F1 10 Tf 0 0 Td (a) Tj ET", 612, 792, resources));
    ASSERT_NE(h, nullptr);
    CharacterInfo r;
    std::memset(&r, 0xAB, sizeof r);
    ASSERT_EQ(Library().FillCharactersInfo(h, &r, 1), 0);
    if (length == 149) {
      EXPECT_EQ(std::string(r.fontName), name);
    } else {
      EXPECT_EQ(r.fontName[0], 0);
    }
    EXPECT_DOUBLE_EQ(r.fontSize, 100.0);
  }
}

TEST_F(PageHandleTest, RotatedTextAndTranslucentFill) {
  DocumentPageHandle* h =
      Open("angle.pdf",
           OnePagePdf("/GS1 gs BT /F1 10 Tf 0 1 -1 0 300 300 Tm (A) Tj ET", 612, 792,
                      kHelvetica + " /ExtGState << /GS1 << /ca 0.5 >> >>"));
  ASSERT_NE(h, nullptr);
  CharacterInfo r;
  ASSERT_EQ(Library().FillCharactersInfo(h, &r, 1), 0);
  // The matrix turns the text a quarter turn counterclockwise, yet the angle is 3π/2, so angles
  // count clockwise.
  EXPECT_NEAR(r.angle, 3 * M_PI / 2, 1e-5);
  // 0.5 x 255 = 127.5, rounded up to 128.
  EXPECT_EQ(r.fillA, 128u);
}

}  // namespace

namespace {

// Multiplying two scales of 1e30 gives 1e60, far beyond the largest float of about 3.4e38, so
// unchecked products would turn into infinities or NaN.
TEST_F(PageHandleTest, OverflowingMatricesGiveFiniteRecords) {
  DocumentPageHandle* h = Open(
      "huge.pdf", OnePagePdf("1e30 0 0 1e30 0 0 cm BT /F1 1e30 Tf 1e30 0 0 1e30 1e30 1e30 Tm "
                             "(AB) Tj ET",
                             612, 792, kHelvetica));
  ASSERT_NE(h, nullptr);
  int32_t count = 0;
  ASSERT_EQ(Library().GetPageCharCount(h, &count), 0);
  // Keeps at least one record if the engine drops the characters. The vector zeroes its elements,
  // so fields left unwritten past the end still pass the finite checks.
  std::vector<CharacterInfo> records(static_cast<std::size_t>(std::max(count, 1)));
  ASSERT_EQ(Library().FillCharactersInfo(h, records.data(), static_cast<uint32_t>(records.size())), 0);
  for (const CharacterInfo& r : records) {
    for (double v : {r.originY, r.left, r.right, r.bottom, r.top, r.fontSize})
      EXPECT_TRUE(std::isfinite(v));
    EXPECT_TRUE(std::isfinite(r.angle));
    for (float m : r.matrix) EXPECT_TRUE(std::isfinite(m));
  }
  PageBitmap b{};
  b.buffer = nullptr;
  // The same handle must also render this page without reporting an error.
  EXPECT_EQ(Library().LoadPageH(h, 0, &b), 0);
  std::free(b.buffer);
}

}  // namespace
