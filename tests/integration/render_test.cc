// SPDX-License-Identifier: Apache-2.0
// The 300-dpi rasters by path and by handle: geometry, statuses, the
// host's record, annotations, and the last-error value taken over.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/fixture_pdf.h"
#include "support/library.h"

using testing_support::BuildPdf;
using testing_support::FixturePath;
using testing_support::Library;
using testing_support::OnePagePdf;
using testing_support::StreamObject;
using testing_support::WriteTempFile;

namespace {

// Renders small PDF files through the shared library and checks the returned status, the
// PageBitmap record and sample pixels. A test usually writes a file, presets a record with Marked,
// calls a render function, then inspects the result with Pixel or Untouched and releases the
// buffer with std::free. The fixture starts the engine before each test and stops it afterwards,
// so a last-error value or a host allocator set in one test must not reach the next. This
// allocator's fail switch is static state shared by the tests, and it makes allocation failures
// happen on demand.
struct Allocator {
  static inline bool fail = false;
  static void* Allocate(uint64_t size) { return fail ? nullptr : std::malloc(size); }
  static void Release(void* p) { std::free(p); }
};

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override { Library().InitLibray(nullptr); }
  // The switch and the installed allocator outlive a test body, even one that an ASSERT ended
  // early, so both are reset here before the engine stops.
  void TearDown() override {
    Allocator::fail = false;
    Library().TAVOSetGlobalAllocator(nullptr, nullptr, nullptr);
    Library().DestroyLibray();
  }

  // A record whose every byte is a marker, to see what the call wrote.
  static PageBitmap Marked() {
    PageBitmap b;
    std::memset(&b, 0x5A, sizeof b);
    // The pointer is the one field without the marker: a test can then tell a delivered buffer
    // from none, and std::free on an unfilled record does nothing.
    b.buffer = nullptr;
    return b;
  }
  // Compares the whole record with a fresh Marked one, so a single written byte in any field makes
  // it false.
  static bool Untouched(const PageBitmap& b) {
    PageBitmap m = Marked();
    return std::memcmp(&b, &m, sizeof b) == 0;
  }
  // Blue, green, red of pixel (x, y), y from the top.
  static std::vector<int> Pixel(const PageBitmap& b, int x, int y) {
    // Rows run from the top with 4 bytes per pixel. The fourth byte is left out of the result, so
    // no pixel check depends on it.
    const uint8_t* p = b.buffer + static_cast<std::size_t>(y) * b.stride + x * 4;
    return {p[0], p[1], p[2]};
  }
};

const std::vector<int> kWhite = {255, 255, 255};

TEST_F(RenderTest, UsLetterPageGeometryAndPixels) {
  std::string path = WriteTempFile("letter.pdf", OnePagePdf("0 0 1 rg 72 72 144 144 re f"));
  PageBitmap b = Marked();
  ASSERT_EQ(Library().LoadPage(path.c_str(), 0, 0, nullptr, &b), 0);
  ASSERT_NE(b.buffer, nullptr);
  // 300 dpi over 72 points per inch: 612 * 300 / 72 = 2550 and 792 * 300 / 72 = 3300. The stride
  // is 2550 * 4 = 10200, and 10200 * 3300 gives the 33660000 bytes.
  EXPECT_EQ(b.width, 2550);
  EXPECT_EQ(b.height, 3300);
  EXPECT_EQ(b.stride, 10200);
  EXPECT_EQ(b.bufferSize, 33660000);
  EXPECT_EQ(b.bytesPerPixel, 4);
  EXPECT_EQ(b.reserved, 0x5A5A5A5A);  // never written
  // The square spans 72..216 points: pixels 300..899 across, rows 2400..2999 from the top.
  EXPECT_EQ(Pixel(b, 300, 2999), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(Pixel(b, 899, 2400), (std::vector<int>{255, 0, 0}));
  // These four probes sit one pixel outside each edge of the square, so an offset or a blurred
  // edge of even one pixel fails.
  EXPECT_EQ(Pixel(b, 299, 2700), kWhite);
  EXPECT_EQ(Pixel(b, 900, 2700), kWhite);
  EXPECT_EQ(Pixel(b, 600, 2399), kWhite);
  EXPECT_EQ(Pixel(b, 600, 3000), kWhite);
  EXPECT_EQ(Pixel(b, 10, 10), kWhite);
  std::free(b.buffer);
}

// Both cuts drop the fraction. 595.276 becomes 595 points, then 2479.17 becomes 2479 pixels; 597
// points give 2487.5, hence 2487 and not 2488. A width of 0.5 becomes 0 points and is refused with
// 11. 5000 points give 20833 pixels a side, about 1.74e9 bytes, which is refused with the same
// status.
TEST_F(RenderTest, SizesAreCutToWholePointsThenToWholePixels) {
  struct Case {
    double w, h;
    int32_t status, width, height;
  } cases[] = {
      {595.276, 841.89, 0, 2479, 3504},
      {597, 100, 0, 2487, 416},
      {0.5, 100, 11, 0, 0},
      {5000, 5000, 11, 0, 0},  // over 2^30 bytes
  };
  for (const Case& c : cases) {
    std::string path = WriteTempFile("size.pdf", OnePagePdf("", c.w, c.h));
    PageBitmap b = Marked();
    EXPECT_EQ(Library().LoadPage(path.c_str(), 0, 0, nullptr, &b), c.status) << c.w;
    if (c.status == 0) {
      EXPECT_EQ(b.width, c.width);
      EXPECT_EQ(b.height, c.height);
      std::free(b.buffer);
    } else {
      EXPECT_TRUE(Untouched(b));
    }
  }
}

TEST_F(RenderTest, RotatedPagesSwapSides) {
  std::string path = WriteTempFile("rot.pdf", OnePagePdf("0 0 1 rg 0 0 100 50 re f", 612, 792,
                                                          "", "/Rotate 90"));
  PageBitmap b = Marked();
  ASSERT_EQ(Library().LoadPage(path.c_str(), 0, 0, nullptr, &b), 0);
  EXPECT_EQ(b.width, 3300);
  EXPECT_EQ(b.height, 2550);
  // Turned clockwise, the page's lower-left corner is at the top left.
  EXPECT_EQ(Pixel(b, 10, 10), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(Pixel(b, 3290, 2540), kWhite);
  std::free(b.buffer);
}

TEST_F(RenderTest, PageIndexOutOfRangeLeavesTheRecordAlone) {
  std::string path = WriteTempFile("three.pdf", testing_support::PagesPdf(3));
  std::string empty = WriteTempFile("none.pdf", testing_support::PagesPdf(0));
  // Valid indexes are 0 to 2, so 3 is the first one past the end. A document without pages refuses
  // even index 0 with the same status.
  for (int32_t index : {3, -1, 1000}) {
    PageBitmap b = Marked();
    EXPECT_EQ(Library().LoadPage(path.c_str(), index, 0, nullptr, &b), 9);
    EXPECT_TRUE(Untouched(b));
    EXPECT_EQ(Library().LoadPage(empty.c_str(), 0, 0, nullptr, &b), 9);
  }
}

TEST_F(RenderTest, FailedHostAllocationWritesOnlyTheSize) {
  Library().TAVOSetGlobalAllocator(&Allocator::Allocate, &Allocator::Release, nullptr);
  // The switch goes on just before the render, and TearDown turns it off again. The size is
  // reported although no memory came back; the geometry fields keep their markers.
  Allocator::fail = true;
  std::string path = WriteTempFile("alloc-fail.pdf", OnePagePdf(""));
  PageBitmap b = Marked();
  EXPECT_EQ(Library().LoadPage(path.c_str(), 0, 0, nullptr, &b), 10);
  EXPECT_EQ(b.buffer, nullptr);
  EXPECT_EQ(b.bufferSize, 33660000);
  EXPECT_EQ(b.width, 0x5A5A5A5A);
  EXPECT_EQ(b.height, 0x5A5A5A5A);
  EXPECT_EQ(b.stride, 0x5A5A5A5A);
  EXPECT_EQ(b.bytesPerPixel, 0x5A5A5A5A);
}

// The order of calls is the test: each failure leaves a value behind for a later render to pick
// up, so moving or adding a render changes the statuses that follow.
TEST_F(RenderTest, LoadErrorsLeftInTheThreadAreTakenOverOnce) {
  std::string good = WriteTempFile("good.pdf", OnePagePdf(""));
  std::string junk = WriteTempFile("junk.pdf", "not a pdf");
  PageBitmap b = Marked();
  EXPECT_EQ(Library().LoadPage(junk.c_str(), 0, 0, nullptr, &b), 3);
  EXPECT_TRUE(Untouched(b));
  // The failed load left 3 in the thread: the next render delivers and reports it.
  EXPECT_EQ(Library().LoadPage(good.c_str(), 0, 0, nullptr, &b), 3);
  ASSERT_NE(b.buffer, nullptr);
  std::free(b.buffer);
  b = Marked();
  // The previous render consumed the 3, so the same file now reports 0.
  EXPECT_EQ(Library().LoadPage(good.c_str(), 0, 0, nullptr, &b), 0);
  std::free(b.buffer);

  // A wrong password leaves 4; a count neither reads nor clears it.
  int32_t pages = 0;
  EXPECT_EQ(Library().GetPageCount(FixturePath("enc-aes-256.pdf").c_str(), "bad", &pages), 4);
  EXPECT_EQ(Library().GetPageCount(good.c_str(), nullptr, &pages), 0);
  b = Marked();
  // The password is right and the page is rendered, yet the status is the 4 left by the earlier
  // failed count.
  EXPECT_EQ(Library().LoadPage(FixturePath("enc-aes-256.pdf").c_str(), 0, 0, "user", &b), 4);
  std::free(b.buffer);

  // Stopping the engine clears the value.
  EXPECT_EQ(Library().GetPageCount(junk.c_str(), nullptr, &pages), 3);
  Library().DestroyLibray();
  // The restart also leaves a running engine for TearDown to stop.
  Library().InitLibray(nullptr);
  b = Marked();
  EXPECT_EQ(Library().LoadPage(good.c_str(), 0, 0, nullptr, &b), 0);
  std::free(b.buffer);
}

TEST_F(RenderTest, AnnotationsAreDrawnOnlyWhenTheSwitchIsOne) {
  std::string ap = "1 0 0 rg 0 0 100 100 re f";
  std::string pdf = BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
      "<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /AP << /N 5 0 R >> >>",
      StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", ap),
  });
  std::string path = WriteTempFile("annot.pdf", pdf);
  // Only the exact value 1 draws annotations; 2 and -1 behave like 0, so the argument is not a
  // plain true or false test.
  for (int32_t annotations : {1, 0, 2, -1}) {
    PageBitmap b = Marked();
    ASSERT_EQ(Library().LoadPage(path.c_str(), 0, annotations, nullptr, &b), 0);
    // The middle of the annotation's rectangle: (150, 150) points.
    std::vector<int> expected = annotations == 1 ? std::vector<int>{0, 0, 255} : kWhite;
    // 150 points are 625 pixels. PDF measures y from the bottom and Pixel from the top, hence 3300
    // - 625. Red shows as {0, 0, 255} because blue comes first.
    EXPECT_EQ(Pixel(b, 625, 3300 - 625), expected) << annotations;
    std::free(b.buffer);
  }
}

TEST_F(RenderTest, WidePathsAndRepeatedRendersGiveIdenticalBytes) {
  std::string path = WriteTempFile("wide.pdf", OnePagePdf("0.5 g 10 10 300 300 re f 1 0 0 RG 5 w 0 0 m 600 700 l S"));
  // Each char is widened on its own, which gives a correct UTF-16 path only while the path is
  // plain ASCII.
  std::u16string wide(path.begin(), path.end());
  PageBitmap a = Marked(), b = Marked();
  ASSERT_EQ(Library().LoadPage(path.c_str(), 0, 0, nullptr, &a), 0);
  ASSERT_EQ(Library().LoadPageW(wide.c_str(), 0, 0, nullptr, &b), 0);
  // Equal sizes must be established first, since the comparison below reads a.bufferSize bytes
  // from both buffers. It also covers the fourth byte of each pixel.
  ASSERT_EQ(a.bufferSize, b.bufferSize);
  EXPECT_EQ(std::memcmp(a.buffer, b.buffer, a.bufferSize), 0);
  std::free(a.buffer);
  std::free(b.buffer);
}

TEST_F(RenderTest, HandleRendersKeepTheHandleOpen) {
  std::string path = WriteTempFile("handle.pdf", OnePagePdf("0 0 1 rg 72 72 144 144 re f"));
  int32_t status = -1;
  DocumentPageHandle* h = Library().OpenPdfDocumentPage(path.c_str(), 0, nullptr, &status);
  ASSERT_NE(h, nullptr);
  PageBitmap b = Marked();
  EXPECT_EQ(Library().LoadPageH(nullptr, 0, &b), 1);
  EXPECT_TRUE(Untouched(b));
  // The second pass shows that a render neither closes nor uses up the handle.
  for (int i = 0; i < 2; ++i) {
    b = Marked();
    ASSERT_EQ(Library().LoadPageH(h, 0, &b), 0);
    EXPECT_EQ(b.width, 2550);
    EXPECT_EQ(Pixel(b, 600, 2700), (std::vector<int>{255, 0, 0}));
    std::free(b.buffer);
  }
  // The allocator is swapped while the handle is open. After the failed render the handle must
  // still answer GetPageDimensions, and it is closed before TearDown stops the engine.
  Library().TAVOSetGlobalAllocator(&Allocator::Allocate, &Allocator::Release, nullptr);
  Allocator::fail = true;
  b = Marked();
  EXPECT_EQ(Library().LoadPageH(h, 0, &b), 10);
  EXPECT_EQ(b.buffer, nullptr);
  Allocator::fail = false;
  Library().TAVOSetGlobalAllocator(nullptr, nullptr, nullptr);
  int32_t w = 0, hh = 0;
  EXPECT_EQ(Library().GetPageDimensions(h, &w, &hh), 0);
  EXPECT_EQ(w, 2550);
  Library().ClosePdfDocumentPage(h);
}

}  // namespace
