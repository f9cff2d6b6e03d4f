// SPDX-License-Identifier: Apache-2.0
// Images and stencil masks through the raster target.
#include <gtest/gtest.h>

#include "engine/render/cairo/bitmap_target.h"
#include "unit/render/render_support.h"

namespace engine::render {
namespace {

using testing::Canvas;
using testing::Rows;

// Draws through a target of the canvas's bitmap without smoothing.
template <typename F>
void WithTarget(Canvas& canvas, F&& draw) {
  GlyphCache glyphs;
  Bitmap& b = canvas.GetBitmap();
  auto target = cairo::MakeBitmapTarget(b, PixelRect{0, 0, b.Width(), b.Height()},
                                        cairo::Smoothing{false, false, false}, glyphs);
  ASSERT_NE(target, nullptr);
  draw(*target);
}

// 2x2 premultiplied BGRA: red, green / blue, half-transparent black.
image::DecodedImage TwoByTwo() {
  image::DecodedImage img;
  img.width = 2;
  img.height = 2;
  img.has_alpha = true;
  img.bgra = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 0, 0, 0, 0};
  return img;
}

TEST(ImageRenderTest, NearestNeighbourScalesEachPixelToABlock) {
  Canvas canvas(8, 4);
  WithTarget(canvas, [](RasterTarget& t) {
    // The unit square onto x 0..8, y 0..4 with the image's row 0 at the top.
    t.DrawImage(TwoByTwo(), base::Matrix{8, 0, 0, -4, 0, 4}, false, Composite{});
  });
  const char* expected[4] = {"RRRRGGGG", "RRRRGGGG", "BBBB....", "BBBB...."};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      std::uint32_t v = canvas.At(x, y);
      char c = v == 0xFF0000 ? 'R' : v == 0x00FF00 ? 'G' : v == 0x0000FF ? 'B' : v == 0xFFFFFF ? '.' : '?';
      EXPECT_EQ(c, expected[y][x]) << x << "," << y;
    }
  }
}

TEST(ImageRenderTest, FlippedAndRotatedMatricesTurnTheImage) {
  struct Case {
    base::Matrix unit_to_device;
    std::uint32_t top_left;
  } cases[] = {
      {{4, 0, 0, -4, 0, 4}, 0xFF0000},  // upright: row 0 at the top
      {{4, 0, 0, 4, 0, 0}, 0x0000FF},   // flipped: row 1 at the top
      {{-4, 0, 0, 4, 4, 0}, 0xFFFFFF},  // half turn: the transparent pixel at the top left
      {{-4, 0, 0, -4, 4, 4}, 0x00FF00},  // mirrored: row 0 right to left
      {{0, 4, 4, 0, 0, 0}, 0x0000FF},   // transposed: the bottom left pixel at the top left
  };
  for (const Case& c : cases) {
    Canvas canvas(4, 4);
    WithTarget(canvas, [&](RasterTarget& t) { t.DrawImage(TwoByTwo(), c.unit_to_device, false, Composite{}); });
    EXPECT_EQ(canvas.At(0, 0), c.top_left);
  }
}

TEST(ImageRenderTest, ImageAlphaAndConstantAlphaCombine) {
  image::DecodedImage img;
  img.width = img.height = 1;
  img.has_alpha = false;
  img.bgra = {0, 0, 0, 255};
  Canvas canvas(2, 2);
  WithTarget(canvas, [&](RasterTarget& t) {
    t.DrawImage(img, base::Matrix{2, 0, 0, -2, 0, 2}, false, Composite{0.5, page::BlendMode::kNormal, nullptr});
  });
  EXPECT_NEAR(static_cast<int>(canvas.At(0, 0) & 0xFF), 127.5, 1);
}

TEST(ImageRenderTest, StencilPaintsTheFillColourWhereItCovers) {
  image::DecodedStencil stencil;
  stencil.width = 3;
  stencil.height = 2;
  stencil.coverage = {255, 0, 255, 0, 255, 0};
  Source blue;
  blue.rgb[2] = 1;
  Canvas canvas(6, 4);
  WithTarget(canvas, [&](RasterTarget& t) {
    t.DrawStencil(stencil, base::Matrix{6, 0, 0, -4, 0, 4}, blue, Composite{});
  });
  EXPECT_EQ(canvas.Picture(0x0000FF), Rows({"##..##", "##..##", "..##..", "..##.."}));
}

TEST(ImageRenderTest, BrokenImagesDrawNothing) {
  image::DecodedImage short_data = TwoByTwo();
  short_data.bgra.resize(8);
  image::DecodedImage empty;
  Canvas canvas(4, 4);
  WithTarget(canvas, [&](RasterTarget& t) {
    t.DrawImage(short_data, base::Matrix{4, 0, 0, -4, 0, 4}, false, Composite{});
    t.DrawImage(empty, base::Matrix{4, 0, 0, -4, 0, 4}, false, Composite{});
    t.DrawImage(TwoByTwo(), base::Matrix{0, 0, 0, 0, 0, 0}, false, Composite{});
    t.DrawImage(TwoByTwo(), base::Matrix{1e300, 0, 0, 1e300, 0, 0}, false, Composite{});
  });
  EXPECT_EQ(canvas.InkBounds(), (std::vector<int>{-1, -1, -1, -1}));
}

}  // namespace
}  // namespace engine::render
