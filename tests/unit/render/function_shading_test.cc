// SPDX-License-Identifier: Apache-2.0
// Function-based shadings sampled in blocks: smooth parts interpolated
// within a level of the function, edges and the domain's border exact, and
// every tile of one area sampled alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "engine/color/color_space.h"
#include "engine/color/function.h"
#include "engine/render/shading_raster.h"
#include "unit/color/test_pdf.h"

namespace engine::render {
namespace {

using testing::TestPdf;

class FunctionShadingTest : public ::testing::Test {
 protected:
  // A grey type 1 shading whose domain [0 1] x [0 1] covers `area`, the
  // unit square's y running down the page like the device's.
  page::Shading Shading(const std::string& program, const std::string& domain = "[0 1 0 1]") {
    page::Shading s;
    s.type = 1;
    s.space = color::DeviceGray();
    s.function = color::Function::Load(
        pdf_.Stream("<< /FunctionType 4 /Domain " + domain + " /Range [0 1] >>", program));
    EXPECT_TRUE(s.function);
    std::vector<double> d = pdf_.Parse(domain).Numbers();
    for (int i = 0; i < 4; ++i) s.domain[static_cast<std::size_t>(i)] = static_cast<float>(d[static_cast<std::size_t>(i)]);
    s.matrix = base::Matrix{kArea.right - kArea.left, 0, 0, kArea.bottom - kArea.top, kArea.left, kArea.top};
    return s;
  }

  // The grey of every sample, or -1 where nothing is painted.
  std::vector<int> Raster(const page::Shading& s, const PixelRect& window) {
    ShadingRaster out;
    EXPECT_TRUE(RasterizeFunctionShading(s, base::Matrix{}, kArea, window, out));
    const image::DecodedImage& img = out.pixels;
    EXPECT_EQ(img.width, window.right - window.left);
    EXPECT_EQ(img.height, window.bottom - window.top);
    std::vector<int> grey;
    for (std::size_t i = 0; i + 3 < img.bgra.size(); i += 4) {
      bool painted = img.bgra[i + 3] != 0;
      EXPECT_TRUE(!painted || (img.bgra[i] == img.bgra[i + 1] && img.bgra[i + 1] == img.bgra[i + 2]));
      grey.push_back(painted ? img.bgra[i] : -1);
    }
    return grey;
  }

  // The function's own grey at a sample, as one evaluation gives it.
  static int Exact(const page::Shading& s, int column, int row) {
    float xy[2] = {static_cast<float>((column + 0.5) / (kArea.right - kArea.left)),
                   static_cast<float>((row + 0.5) / (kArea.bottom - kArea.top))};
    if (xy[0] > s.domain[1] || xy[1] > s.domain[3]) return -1;
    float rgb[3];
    s.ColorAt(xy, 2, rgb);
    return static_cast<int>(std::lround(std::clamp(rgb[0], 0.0f, 1.0f) * 255.0f));
  }

  static constexpr PixelRect kArea{0, 0, 203, 117};
  TestPdf pdf_;
};

TEST_F(FunctionShadingTest, SamplesStayWithinALevelOfTheFunction) {
  struct Case {
    const char* program;
    int tolerance;  // 0: every sample as one evaluation gives it
  };
  const Case cases[] = {
      {"{ add 2 div }", 1},
      {"{ dup mul exch dup mul add 2 div }", 1},
      {"{ 0.5 sub exch 0.5 sub dup mul exch dup mul add sqrt }", 1},
      // Steps never blur: a block across one fails its centre test.
      {"{ pop 0.37 ge { 1 } { 0 } ifelse }", 0},
      {"{ 10 mul floor exch 10 mul floor add cvi 2 mod }", 0},
  };
  for (const Case& c : cases) {
    page::Shading s = Shading(c.program);
    std::vector<int> grey = Raster(s, kArea);
    int worst = 0;
    for (int row = 0; row < kArea.bottom; ++row) {
      for (int column = 0; column < kArea.right; ++column) {
        int got = grey[static_cast<std::size_t>(row * kArea.right + column)];
        worst = std::max(worst, std::abs(got - Exact(s, column, row)));
      }
    }
    EXPECT_LE(worst, c.tolerance) << c.program;
  }
}

TEST_F(FunctionShadingTest, OutsideTheDomainStaysUnpainted) {
  page::Shading s = Shading("{ add 2 div }", "[0 0.55 0 0.8]");
  std::vector<int> grey = Raster(s, kArea);
  for (int row = 0; row < kArea.bottom; ++row) {
    for (int column = 0; column < kArea.right; ++column) {
      int got = grey[static_cast<std::size_t>(row * kArea.right + column)];
      int exact = Exact(s, column, row);
      if (exact < 0) {
        EXPECT_EQ(got, -1) << column << "," << row;
      } else {
        EXPECT_NEAR(got, exact, 1) << column << "," << row;
      }
    }
  }
}

TEST_F(FunctionShadingTest, TilesSampleAlike) {
  page::Shading s = Shading("{ 0.5 sub exch 0.3 sub dup mul exch dup mul add 3 mul sqrt }");
  std::vector<int> whole = Raster(s, kArea);
  // Windows whose edges fall inside blocks, on their corners and centres.
  const PixelRect windows[] = {{0, 0, 61, 33}, {61, 0, 203, 33}, {3, 33, 130, 117}, {130, 40, 203, 117}};
  for (const PixelRect& w : windows) {
    std::vector<int> part = Raster(s, w);
    int width = w.right - w.left;
    for (int row = w.top; row < w.bottom; ++row) {
      for (int column = w.left; column < w.right; ++column) {
        ASSERT_EQ(part[static_cast<std::size_t>((row - w.top) * width + column - w.left)],
                  whole[static_cast<std::size_t>(row * kArea.right + column)])
            << column << "," << row;
      }
    }
  }
}

}  // namespace
}  // namespace engine::render
