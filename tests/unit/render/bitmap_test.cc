// SPDX-License-Identifier: Apache-2.0
#include "engine/render/bitmap.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace engine::render {
namespace {

// Checks bitmap creation and rectangle filling by reading the pixel buffer directly. Creation must
// refuse bad sizes with null and otherwise hand out zeroed rows, and the fill tests rely on that
// zeroing to tell painted pixels from untouched ones. Word reads the pixels back for them.
TEST(BitmapTest, RefusesSizesPastTheLimits) {
  // The last three sizes have sides of at most 65536 but large products: 32768 x 32768 x 4 bytes
  // is 2^32, which would wrap to 0 in 32 bits.
  struct Case {
    int width, height;
  } refused[] = {{0, 1}, {1, 0}, {-1, 5}, {5, -1}, {67'108'864, 1}, {INT_MAX, 1},
                 {16384, 16385}, {32768, 32768}, {65536, 4097}};
  for (const Case& c : refused) {
    EXPECT_EQ(Bitmap::Create(c.width, c.height, false), nullptr) << c.width << "x" << c.height;
  }
}

TEST(BitmapTest, CreatesZeroedPixelsWithStrideFourTimesWidth) {
  auto bitmap = Bitmap::Create(7, 3, false);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->Width(), 7);
  EXPECT_EQ(bitmap->Height(), 3);
  EXPECT_EQ(bitmap->Stride(), 28);
  for (int i = 0; i < 28 * 3; ++i) ASSERT_EQ(bitmap->Buffer()[i], 0) << i;
  // The widest allowed row still gets a bitmap when memory allows it.
  EXPECT_NE(Bitmap::Create(67'108'863 / 64, 1, false), nullptr);
}

// Pixel (x, y) of a 4x4 bitmap as a native word.
std::uint32_t Word(const Bitmap& b, int x, int y) {
  std::uint32_t v;
  // Copying the bytes avoids an aliased or misaligned read; (3, 3) with stride 16 starts at byte
  // 60.
  std::memcpy(&v, b.Buffer() + y * b.Stride() + x * 4, 4);
  return v;
}

TEST(BitmapTest, FillRectIsCutToTheBitmap) {
  struct Case {
    int left, top, width, height;
    const char* rows;  // 4 rows of 4, '#' filled
  } cases[] = {
      {-2, -2, 4, 4, "##..##..........."},
      {3, 3, 10, 10, "...............#"},
      {1, 0, INT_MAX, 1, ".###............"},
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX, "................"},
      {-5, 1, 100, 2, "....########...."},
      {0, 0, 0, 4, "................"},
      {2, 2, -1, 3, "................"},
  };
  // From left 1, a width of INT_MAX puts the right edge past the int range, yet columns 1 to 3
  // must still fill.
  for (const Case& c : cases) {
    auto bitmap = Bitmap::Create(4, 4, false);
    bitmap->FillRect(c.left, c.top, c.width, c.height, 0x80123456u);
    std::string got;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) got += Word(*bitmap, x, y) ? '#' : '.';
    }
    EXPECT_EQ(got, std::string(c.rows).substr(0, 16)) << c.left << "," << c.top;
  }
}

TEST(BitmapTest, FillRectKeepsAlphaOnlyWithAlpha) {
  auto plain = Bitmap::Create(1, 1, false);
  auto with_alpha = Bitmap::Create(1, 1, true);
  plain->FillRect(0, 0, 1, 1, 0x40123456u);
  with_alpha->FillRect(0, 0, 1, 1, 0x40123456u);
  // Blue in the lowest byte: B G R then the alpha or unused byte.
  EXPECT_EQ(Word(*plain, 0, 0), 0xFF123456u);
  EXPECT_EQ(Word(*with_alpha, 0, 0), 0x40123456u);
  // The bytes in memory order fix the layout independently of Word's native reading.
  const std::uint8_t* p = plain->Buffer();
  EXPECT_EQ(p[0], 0x56);
  EXPECT_EQ(p[1], 0x34);
  EXPECT_EQ(p[2], 0x12);
}

}  // namespace
}  // namespace engine::render
