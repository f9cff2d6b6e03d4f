// SPDX-License-Identifier: Apache-2.0
#include "engine/page/shading.h"

#include <gtest/gtest.h>

#include "unit/color/test_pdf.h"

namespace engine::page {
namespace {

using engine::testing::Bytes;
using engine::testing::TestPdf;

// GoogleTest builds a new fixture for each test, so neither the parsed objects nor the cached
// colour spaces pass from one test to another. Load is for shadings that are plain dictionaries,
// LoadMesh for those whose vertices come as stream data.
class ShadingTest : public ::testing::Test {
 protected:
  ShadingRef Load(const std::string& dict) { return LoadShading(pdf_.Parse(dict), spaces_, {}); }
  ShadingRef LoadMesh(const std::string& dict, const std::string& data) {
    return LoadShading(pdf_.Stream(dict, data), spaces_, {});
  }
  TestPdf pdf_;
  color::ColorSpaceCache spaces_;
};

// The shading's /Domain ends at 2 while the function's ends at 1. ColorAt gets t directly: 0.5 is
// halfway from red to blue, so red and blue are both 0.5. Scaling t by the shading's domain first
// would give 0.25 and a red of 0.75.
TEST_F(ShadingTest, AxialThroughItsFunction) {
  ShadingRef s = Load(
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Extend [true false] "
      "/Domain [0 2] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> "
      "/Background [1 1 1] /BBox [0 0 50 50] >>");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->type, 2);
  EXPECT_EQ(s->coords[2], 100);
  EXPECT_EQ(s->t1, 2);
  EXPECT_TRUE(s->extend_start);
  EXPECT_FALSE(s->extend_end);
  ASSERT_TRUE(s->background.has_value());
  ASSERT_TRUE(s->bbox.has_value());
  float t = 0.5f, rgb[3];
  s->ColorAt(&t, 1, rgb);
  EXPECT_FLOAT_EQ(rgb[0], 0.5f);
  EXPECT_FLOAT_EQ(rgb[2], 0.5f);
}

TEST_F(ShadingTest, UnusableDictionaries) {
  // After the two cases with remarks come an unknown shading type, a colour space name that stands
  // for nothing, and a Pattern space, which a shading may not use.
  for (const char* dict : {
           "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] >>",  // no function
           "<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [0 0 -1 0 0 5] /Function << "
           "/FunctionType 2 /Domain [0 1] /N 1 >> >>",                        // negative radius
           "<< /ShadingType 9 /ColorSpace /DeviceGray >>",
           "<< /ShadingType 1 /ColorSpace /Nonsense /Function << /FunctionType 2 /Domain [0 1] "
           "/N 1 >> >>",
           "<< /ShadingType 2 /ColorSpace /Pattern /Coords [0 0 1 0] /Function << /FunctionType 2 "
           "/Domain [0 1] /N 1 >> >>",
       }) {
    EXPECT_EQ(Load(dict), nullptr) << dict;
  }
}

// One byte per value, so the test data can be read directly: coordinates decode to the byte
// itself, and a colour byte of 255 decodes to 1. With the flag, a vertex takes 6 bytes: flag, x,
// y, red, green, blue.
const char* kMesh8 =
    "/ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
    "/Decode [0 255 0 255 0 1 0 1 0 1]";

// Flag 0 starts a triangle from three vertices. Flag 1 keeps the last two corners of the previous
// triangle, so 100,0 and 0,100 are joined by 100,100. Flag 2 keeps its first and last, so 100,0
// and 100,100 are joined by 50,50. The final vertex has 3 of its 6 bytes and must add no triangle,
// hence three in all.
TEST_F(ShadingTest, FreeFormTrianglesFollowEdgeFlags) {
  std::string data = Bytes({0, 0, 0, 255, 0, 0,       0, 100, 0, 0, 255, 0,
                            0, 0, 100, 0, 0, 255,      1, 100, 100, 255, 255, 255,
                            2, 50, 50, 0, 0, 0,        1, 7, 7});  // last vertex cut short
  ShadingRef s = LoadMesh("<< /ShadingType 4 " + std::string(kMesh8) + " >>", data);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->triangles.size(), 3u);
  auto xy = [](const MeshVertex& v) { return std::to_string(int(v.point.x)) + "," + std::to_string(int(v.point.y)); };
  EXPECT_EQ(xy(s->triangles[1][0]), "100,0");
  EXPECT_EQ(xy(s->triangles[1][1]), "0,100");
  EXPECT_EQ(xy(s->triangles[1][2]), "100,100");
  EXPECT_EQ(xy(s->triangles[2][0]), "100,0");
  EXPECT_EQ(xy(s->triangles[2][1]), "100,100");
  EXPECT_EQ(xy(s->triangles[2][2]), "50,50");
  // The first vertex is pure red and the second pure green, so a colour read from the wrong offset
  // shows up here.
  EXPECT_FLOAT_EQ(s->triangles[0][0].color.at(0), 1);
  EXPECT_FLOAT_EQ(s->triangles[0][1].color.at(1), 1);
}

// Lattice vertices have no flag byte, so each takes 5 bytes and the 30 bytes make six vertices in
// three rows of two. Each pair of neighbouring rows encloses one cell, split into two triangles,
// which gives 2 * 2 = 4.
TEST_F(ShadingTest, LatticeRowsMakeTriangleStrips) {
  ShadingRef s = LoadMesh(
      "<< /ShadingType 5 /VerticesPerRow 2 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 "
      "/BitsPerComponent 8 /Decode [0 255 0 255 0 1 0 1 0 1] >>",
      Bytes({0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 10, 0, 0, 0, 10, 10, 0, 0, 0, 0, 20, 0, 0, 0, 10,
             20, 0, 0, 0}));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->triangles.size(), 4u);
  // The last triangle must reach the third row, the only one at y 20.
  EXPECT_EQ(s->triangles[3][1].point.y, 20);
}

// A 3 x 3 square with its controls at thirds: a bilinear patch, whose
// Coons interior points are the grid points.
std::string SquarePatch(int flag) {
  std::string s(1, static_cast<char>(flag));
  // Stream order runs around the edge: up the left side, along the top, down the right side and
  // back along the bottom.
  const int boundary[12][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3},
                               {3, 3}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {1, 0}};
  // A patch with a non-zero flag takes its first four points and first two colours from its
  // neighbour, so the data leaves them out. That makes 1 + 16 + 2 = 19 bytes instead of 1 + 24 + 4
  // = 29.
  for (int k = flag ? 4 : 0; k < 12; ++k) {
    s.push_back(static_cast<char>(boundary[k][0]));
    s.push_back(static_cast<char>(boundary[k][1]));
  }
  // Corner colours are 0, 60, 120 and 180, different enough to show which corner each one came
  // from.
  for (int c = flag ? 2 : 0; c < 4; ++c) s.push_back(static_cast<char>(c * 60));
  return s;
}

// The lone byte at the end starts a third patch with no data behind it, so only two patches may
// come out.
TEST_F(ShadingTest, CoonsPatchesGetInteriorPointsAndShareEdges) {
  ShadingRef s = LoadMesh(
      "<< /ShadingType 6 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
      "/BitsPerFlag 8 /Decode [0 255 0 255 0 255] >>",
      SquarePatch(0) + SquarePatch(2) + std::string(1, '\x05'));
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->patches.size(), 2u);
  const Shading::Patch& p = s->patches[0];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // Points are stored as p(i, j) at 4 * i + j, with i running along x and j along y. The four
      // interior points are not in the data, so this also checks how they are computed from the
      // edge.
      EXPECT_NEAR(p.points[4 * i + j].x, i, 1e-9) << i << j;
      EXPECT_NEAR(p.points[4 * i + j].y, j, 1e-9) << i << j;
    }
  }
  EXPECT_EQ(p.colors[2].at(0), 120);
  const Shading::Patch& q = s->patches[1];
  // Flag 2 continues from the previous p33 ... p30 edge and its colours.
  EXPECT_EQ(q.points[0].x, 3);
  EXPECT_EQ(q.points[0].y, 3);
  EXPECT_EQ(q.points[3].x, 3);
  EXPECT_EQ(q.points[3].y, 0);
  // The first two colours come from the neighbour's corners 2 and 3, that is 120 and 180. The next
  // one is read from the patch's own data, whose first colour is 2 * 60 = 120.
  EXPECT_EQ(q.colors[0].at(0), 120);
  EXPECT_EQ(q.colors[1].at(0), 180);
  EXPECT_EQ(q.colors[2].at(0), 120);
}

TEST_F(ShadingTest, TensorPatchesReadTheirInteriorPoints) {
  std::string patch = SquarePatch(0);
  // In a tensor patch the interior points come after the twelve edge points and before the
  // colours. The four colour bytes are therefore cut off and put back after the new points.
  std::string colors = patch.substr(patch.size() - 4);
  patch.resize(patch.size() - 4);
  patch += Bytes({9, 9, 9, 8, 8, 8, 8, 9}) + colors;  // p11 p12 p22 p21
  ShadingRef s = LoadMesh(
      "<< /ShadingType 7 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
      "/BitsPerFlag 8 /Decode [0 255 0 255 0 1] >>",
      patch);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->patches.size(), 1u);
  const Shading::Patch& p = s->patches[0];
  // The interior values 8 and 9 lie outside the 3 x 3 square, so points computed from the edge
  // could not pass for them. Index 9 is p21 and index 10 is p22, although the stream gives p22
  // first.
  EXPECT_EQ(p.points[5].x, 9);   // p11
  EXPECT_EQ(p.points[6].y, 8);   // p12
  EXPECT_EQ(p.points[10].x, 8);  // p22
  EXPECT_EQ(p.points[9].y, 9);   // p21
  EXPECT_EQ(p.points[15].x, 3);  // p33
}

// Refused in turn are a coordinate size of 0 bits, a /Decode with four numbers where one grey
// component needs six, and a lattice of one vertex per row, which has no cells to split.
TEST_F(ShadingTest, MeshFormatsOutOfRange) {
  EXPECT_EQ(LoadMesh("<< /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 0 "
                     "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0 1] >>",
                     "abc"),
            nullptr);
  EXPECT_EQ(LoadMesh("<< /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 "
                     "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1] >>",
                     "abc"),
            nullptr);
  EXPECT_EQ(LoadMesh("<< /ShadingType 5 /VerticesPerRow 1 " + std::string(kMesh8) + " >>", "abc"),
            nullptr);
  // 32-bit coordinates decode over the whole range.
  ShadingRef s = LoadMesh(
      "<< /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 32 /BitsPerComponent 16 "
      "/BitsPerFlag 8 /Decode [0 10 -5 5 0 1] >>",
      Bytes({0, 255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
             0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->triangles.size(), 1u);
  // Each vertex takes 1 + 4 + 4 + 2 = 11 bytes. All 32 bits set must give exactly the upper limit
  // 10, which fails if the largest value is handled as a signed number, and zero must give the
  // lower limit -5.
  EXPECT_DOUBLE_EQ(s->triangles[0][0].point.x, 10);
  EXPECT_DOUBLE_EQ(s->triangles[0][0].point.y, -5);
  EXPECT_FLOAT_EQ(s->triangles[0][0].color.at(0), 1);
}

}  // namespace
}  // namespace engine::page
