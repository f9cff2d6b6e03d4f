// SPDX-License-Identifier: Apache-2.0
// Bitmaps drawn in tiles: seamless against one untiled drawing of the same
// page, and bitmaps past cairo's surface size drawn at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/render/cairo/bitmap_target.h"
#include "engine/render/renderer.h"
#include "unit/page/page_test_support.h"
#include "unit/render/render_support.h"

namespace engine::render {
namespace {

using page::testing::LoadedPage;
using testing::Canvas;
using page::testing::PageFixture;
using testing_support::StreamObject;

// One free-form triangle mesh coloured through a function: flag, x, y, t
// bytes per vertex, decoded to 0..200 and t 0..1.
std::string MeshStream() {
  const unsigned char vertices[] = {0, 10, 10, 0, 0, 190, 40, 255, 0, 100, 190, 128};
  return StreamObject(
      "/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 "
      "/BitsPerFlag 8 /Decode [0 200 0 200 0 1] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 3 >>",
      std::string(reinterpret_cast<const char*>(vertices), sizeof vertices));
}

// Resources of the pages below: fonts, shadings, a soft mask, a tiling
// pattern and a knockout group with blend modes.
PageFixture WithResources(const std::string& content) {
  PageFixture f;
  f.content = content;
  f.resources =
      "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
      "/Shading << /Ax 5 0 R /Fn 6 0 R /Mesh 7 0 R /Rad 12 0 R >> "
      "/ExtGState << /Masked << /SMask << /S /Luminosity /G 8 0 R >> >> "
      "/Half << /ca 0.7 /BM /Darken >> >> "
      "/Pattern << /Cells 9 0 R >> /XObject << /Blend 10 0 R >>";
  const std::string ramp = "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 1 0] /C1 [1 0 1] /N 1 >>";
  f.extra = {
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [100 20 180 80] /Extend [true false] " +
          ramp + " >>",
      StreamObject("/ShadingType 1 /ColorSpace /DeviceGray /Domain [0 1 0 1] "
                   "/Matrix [70 0 0 50 15 60] /Function 11 0 R",
                   ""),
      MeshStream(),
      StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 200] "
                   "/Group << /S /Transparency /CS /DeviceRGB >> "
                   "/Resources << /Shading << /M << /ShadingType 1 /ColorSpace /DeviceGray "
                   "/Domain [0 1 0 1] /Matrix [100 0 0 100 50 50] /Function 11 0 R >> >> >>",
                   "/M sh"),
      StreamObject("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 9 7] /XStep 9 /YStep 7 "
                   "/Resources << >>",
                   "1 0 0 rg 0 0 5 4 re f 0 0 1 rg 4 3 5 4 re f"),
      StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 200] "
                   "/Group << /S /Transparency /I false /K true >> "
                   "/Resources << /ExtGState << /M << /BM /Multiply >> /S << /BM /Screen /ca 0.6 >> >> >>",
                   "/M gs 0 1 1 rg 20 100 120 40 re f /S gs 1 0 0 rg 60 90 100 40 re f"),
      StreamObject("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1]", "{ add 2 div }"),
      "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [60 150 5 70 140 50] /Extend [false true] " +
          ramp + " >>",
  };
  return f;
}

// What cairo draws alike wherever a tile's surface starts, without smoothing:
// fills and clips of any shape, strokes, glyphs, images, our own rasters of
// function and mesh shadings, soft masks, tiling patterns and groups.
const char* const kInvariantContent =
    "q 1 1 0.8 rg 0 0 200 200 re f Q\n"
    "q 0.7 0.2 0.1 rg 0.966 0.259 -0.259 0.966 30 20 cm 0 0 90 40 re f Q\n"
    "q 0 0 0 RG 0 w 5 5 m 195 37 l S Q\n"
    "q 0 0 1 RG 3 w [7 3] 2 d 1 J 10 190 m 190 120 l 60 10 l S Q\n"
    "q 0.1 0.1 0.1 rg BT /F1 31 Tf 0.98 0.2 -0.2 0.98 17 150 Tm (Tiles agree) Tj ET Q\n"
    "q 41 0 0 29 121 131 cm BI /W 4 /H 3 /CS /RGB /BPC 8 /F /AHx ID "
    "ff000000ff000000ffffffff 00000080808040404000ffff 123456abcdef654321fedcba> EI Q\n"
    "q 15 60 70 50 re W n /Fn sh Q\n"
    "q /Mesh sh Q\n"
    "q /Masked gs 0 0.6 0 rg 50 50 100 100 re f Q\n"
    "q /Pattern cs /Cells scn 140 75 53 53 re f Q\n"
    "q /Half gs /Blend Do Q\n";

// pixman samples gradients from where the surface starts.
const char* const kVariantContent =
    "q 101 21 79 61 re W n /Ax sh Q\n"
    "q 0 0 80 80 re W n /Rad sh Q\n";

std::vector<std::uint8_t> Render(LoadedPage& page, int width, int height, int flags,
                                 int tile_side) {
  std::unique_ptr<Bitmap> bitmap = Bitmap::Create(width, height, false);
  bitmap->FillRect(0, 0, width, height, 0xFFFFFFFF);
  RenderOptions options{flags, &page.Document(), tile_side};
  RenderObjectLists({&page.GetPage().Objects()},
                    PageToDevice(page.GetPage(), 0, 0, width, height, 0),
                    PixelRect{0, 0, width, height}, options, *bitmap);
  const std::uint8_t* p = bitmap->Buffer();
  return {p, p + static_cast<std::size_t>(bitmap->Stride()) * height};
}

// Where two renders differ first, for a readable failure.
std::string FirstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                            int width) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) {
      std::size_t pixel = i / 4;
      return "pixel " + std::to_string(pixel % width) + "," + std::to_string(pixel / width);
    }
  }
  return a.size() == b.size() ? "none" : "sizes";
}

constexpr int kWidth = 199, kHeight = 201;
constexpr int kTileSides[] = {23, 100};

TEST(TileRenderTest, TilesDrawTheSamePixelsAsOneSurface) {
  LoadedPage page(WithResources(kInvariantContent));
  ASSERT_TRUE(page.Ok());
  std::vector<std::uint8_t> whole = Render(page, kWidth, kHeight, testing::kNoSmoothing, 0);
  ASSERT_NE(std::memchr(whole.data(), 0, whole.size()), nullptr);  // ink of its parts
  for (int side : kTileSides) {
    std::vector<std::uint8_t> tiled = Render(page, kWidth, kHeight, testing::kNoSmoothing, side);
    EXPECT_TRUE(tiled == whole) << "tiles of " << side << ": "
                                << FirstDifference(whole, tiled, kWidth);
  }
}

// Smoothed edges and gradients come out within a level or two (and a
// misplaced, missing or twice drawn tile would move far more).
TEST(TileRenderTest, TilesDrawGradientsAndSmoothEdgesWithinALevelOrTwo) {
  LoadedPage page(WithResources(std::string(kInvariantContent) + kVariantContent));
  ASSERT_TRUE(page.Ok());
  for (int flags : {0, testing::kNoSmoothing}) {
    std::vector<std::uint8_t> whole = Render(page, kWidth, kHeight, flags, 0);
    for (int side : kTileSides) {
      std::vector<std::uint8_t> tiled = Render(page, kWidth, kHeight, flags, side);
      ASSERT_EQ(tiled.size(), whole.size());
      int worst = 0;
      for (std::size_t i = 0; i < whole.size(); ++i) {
        worst = std::max(worst, std::abs(whole[i] - tiled[i]));
      }
      EXPECT_LE(worst, 2) << "flags " << flags << " tiles of " << side;
    }
  }
}

TEST(TileRenderTest, BitmapsWiderThanASurfaceAreDrawnToTheirFarEnd) {
  // A side past cairo's surface limit: drawn in tiles, where one surface
  // would have been refused and the bitmap left blank.
  constexpr int kWide = 33'000;
  page::ObjectList list;
  list.objects.push_back(testing::FillObject(testing::RectPath(1, 1, kWide - 2, 1),
                                             testing::MakeState({0, 0, 1})));
  Canvas canvas(kWide, 3);
  canvas.Draw(list);
  for (int x : {1, cairo::kMaxTileSide - 1, cairo::kMaxTileSide, 32'767, 32'768, kWide - 2}) {
    EXPECT_EQ(canvas.At(x, 1), 0x0000FFu) << x;
    EXPECT_EQ(canvas.At(x, 0), testing::kWhite) << x;
    EXPECT_EQ(canvas.At(x, 2), testing::kWhite) << x;
  }
  EXPECT_EQ(canvas.At(kWide - 1, 1), testing::kWhite);
}

}  // namespace
}  // namespace engine::render
