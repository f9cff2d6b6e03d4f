// SPDX-License-Identifier: Apache-2.0
#include "engine/font/char_box_math.h"

#include <gtest/gtest.h>

#include <climits>

namespace engine::font {
namespace {

// Tables of inputs and expected results pin down the integer rounding of character boxes and the
// Japan1 vertical forms. Scaling and headroom are checked alone; the box transform takes the row
// that the CID lookup returns.
TEST(CharBoxMathTest, ScaleToThousandAddsHalfThenTruncates) {
  // 1434 x 1000 / 2048 is 700.2, plus a half and truncated gives 700; -250 becomes -249.5 and so
  // -249. Zero units per em leave the value unscaled, and results beyond 32 bits are clamped.
  struct Case {
    std::int32_t value;
    std::uint16_t units_per_em;
    int expected;
  } cases[] = {
      {1434, 2048, 700},
      {-250, 1000, -249},
      {-5, 2048, -1},
      {250, 1000, 250},
      {1, 2048, 0},
      {2, 2048, 1},
      {7, 0, 7},
      {-7, 0, -7},
      {INT32_MAX, 1, INT32_MAX},
      {INT32_MIN, 1, INT32_MIN},
      {1000, 1000, 1000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScaleToThousand(c.value, c.units_per_em), c.expected)
        << c.value << "/" << c.units_per_em;
}

TEST(CharBoxMathTest, HeadroomIsASixtyFourth) {
  // The added part is top / 64 truncated towards zero: 700 gains 10, while 63 and -63 gain
  // nothing. Sums past INT32_MAX are clamped.
  struct Case {
    std::int32_t top;
    std::int32_t expected;
  } cases[] = {
      {700, 710},
      {0, 0},
      {63, 63},
      {64, 65},
      {-64, -65},
      {-63, -63},
      {2114445437, 2147483646},
      {2114445438, INT32_MAX},
      {INT32_MAX, INT32_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(WithHeadroom(c.top), c.expected) << c.top;
}

TEST(CharBoxMathTest, Japan1RowsAreFoundByExactCid) {
  for (std::uint16_t cid : {97, 7887, 7889, 8819}) EXPECT_TRUE(FindJapan1VerticalRow(cid)) << cid;
  for (std::uint16_t cid : {0, 96, 98, 7888, 8820, 65535})
    EXPECT_FALSE(FindJapan1VerticalRow(cid)) << cid;
}

TEST(CharBoxMathTest, Japan1Transforms) {
  // Edges are rounded outwards: 17/127 x 1000 is 133.86, giving 133 on the left and 134 on the
  // right. The mirror swaps the sides, so x = 100 becomes 333.86 and supplies the left edge.
  struct Case {
    std::uint16_t cid;
    CharBox in;
    CharBox out;
  } cases[] = {
      // A zero box moves to the row's shift (17/127 x 1000, 1000).
      {7889, {0, 0, 0, 0}, {133, 1000, 134, 1000}},
      // A shift; top holds the smaller y afterwards.
      {7887, {100, 800, 900, -100}, {698, 600, 1499, 1501}},
      // The mirror of CID 97: x' = -126/127 x + 433.07.
      {97, {0, 0, 100, 0}, {333, 0, 434, 0}},
      // A quarter turn: x' = y + e, y' = -126/127 x + f, with e = -37/127 x 1000.
      {8819, {0, 100, 0, 0}, {-292, 850, -191, 851}},
      {8819, {100, 0, 100, 0}, {-292, 751, -291, 752}},
  };
  for (const Case& c : cases) {
    // The row is dereferenced unchecked, so a case may use only CIDs that have one.
    CharBox box = TransformJapan1Box(c.in, *FindJapan1VerticalRow(c.cid));
    EXPECT_EQ(box.left, c.out.left) << c.cid;
    EXPECT_EQ(box.top, c.out.top) << c.cid;
    EXPECT_EQ(box.right, c.out.right) << c.cid;
    EXPECT_EQ(box.bottom, c.out.bottom) << c.cid;
  }
}

}  // namespace
}  // namespace engine::font
