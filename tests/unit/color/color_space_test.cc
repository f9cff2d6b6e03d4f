// SPDX-License-Identifier: Apache-2.0
#include "engine/color/color_space.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <vector>

#include "unit/color/test_pdf.h"

namespace engine::color {
namespace {

using testing::TestPdf;

// The input may hold fewer values than the space has components, or values out of range; several
// rows test just that.
struct Case {
  const char* space;
  std::vector<float> in;
  float r, g, b;
};

// Fixture that parses colour spaces from PDF text and checks their conversions. Each test gets its
// own document and cache, so nothing loaded by one test can satisfy another.
class ColorSpaceTest : public ::testing::Test {
 protected:
  ColorSpaceRef Load(const std::string& text, const std::string& resources = "<< >>") {
    return cache_.Load(pdf_.Parse(text), pdf_.Parse(resources));
  }
  static void ExpectRgb(const ColorSpace& space, const std::vector<float>& in, float r, float g, float b,
                        const std::string& what, float tolerance = 0.01f) {
    // The start values lie outside the 0 to 1 range, so a channel that ToRgb leaves unwritten
    // fails the comparison.
    float rgb[3] = {-1, -1, -1};
    space.ToRgb(in, rgb);
    EXPECT_NEAR(rgb[0], r, tolerance) << what;
    EXPECT_NEAR(rgb[1], g, tolerance) << what;
    EXPECT_NEAR(rgb[2], b, tolerance) << what;
  }
  // Rows must agree with single conversions to within rounding.
  static void ExpectRowMatches(const ColorSpace& space, const std::vector<float>& row,
                               const std::string& what) {
    std::size_t n = static_cast<std::size_t>(space.Components());
    // The row holds whole pixels back to back. A trailing incomplete pixel would be dropped by the
    // division and go unchecked, so the row length should be a multiple of n.
    std::size_t count = row.size() / n;
    std::vector<std::uint8_t> bytes(count * 3);
    space.ToRgbRow(row.data(), count, bytes.data());
    for (std::size_t i = 0; i < count; ++i) {
      float rgb[3];
      space.ToRgb(std::span<const float>(row.data() + i * n, n), rgb);
      // The row gives bytes and the single call gives floats, so the float is scaled by 255 first.
      // The 1.6 margin leaves room for rounding and about one further step.
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(bytes[i * 3 + c], rgb[c] * 255.0f, 1.6f) << what << " pixel " << i;
    }
  }

  // Members are destroyed in reverse order, so the cache goes before the document its colour
  // spaces were loaded from.
  TestPdf pdf_;
  ColorSpaceCache cache_;
};

TEST_F(ColorSpaceTest, ConvertsEveryFamilyToRgb) {
  // CMYK converts as (1 - ink) * (1 - black): cyan 0.5 with black 0.5 gives red 0.25 and leaves
  // green and blue at 0.5. Indexed input is clamped to the table, so 7 reads entry 2 and -3 reads
  // entry 0. A Separation without a usable function falls back to 1 - tint. Linear 0.5 in the Cal
  // spaces becomes 0.7354 through the sRGB curve.
  const Case cases[] = {
      {"/DeviceGray", {0.5f}, 0.5f, 0.5f, 0.5f},
      {"/G", {2.0f}, 1, 1, 1},
      {"/DeviceRGB", {1, 0, 0.5f}, 1, 0, 0.5f},
      {"/RGB", {0.2f}, 0.2f, 0, 0},  // missing components read as 0
      {"/DeviceCMYK", {0, 0, 0, 0}, 1, 1, 1},
      {"/CMYK", {1, 0, 0, 0}, 0, 1, 1},
      {"[/DeviceCMYK]", {0, 0, 0, 1}, 0, 0, 0},
      {"/DeviceCMYK", {0.5f, 0, 0, 0.5f}, 0.25f, 0.5f, 0.5f},
      {"[/Indexed /DeviceRGB 2 <FF0000 00FF00 0000FF>]", {1}, 0, 1, 0},
      {"[/Indexed /DeviceRGB 2 <FF0000 00FF00 0000FF>]", {7}, 0, 0, 1},
      {"[/Indexed /DeviceRGB 2 <FF0000 00FF00 0000FF>]", {-3}, 1, 0, 0},
      {"[/I /RGB 1 <FF0000>]", {1}, 0, 0, 0},  // short table reads as zeros
      {"[/Indexed /DeviceGray 300 <00 80 FF>]", {2}, 1, 1, 1},
      {"[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
       "/C1 [0 1 0 0] /N 1 >>]", {1}, 1, 0, 1},
      {"[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
       "/C1 [0 1 0 0] /N 1 >>]", {0.5f}, 1, 0.5f, 1},
      {"[/Separation /All /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>]",
       {0.25f}, 0.75f, 0.75f, 0.75f},
      {"[/Separation /Spot /DeviceRGB /NotAFunction]", {0.25f}, 0.75f, 0.75f, 0.75f},
      {"[/Lab << /WhitePoint [0.9505 1 1.089] >>]", {100, 0, 0}, 1, 1, 1},
      {"[/Lab << /WhitePoint [0.9642 1 0.8249] >>]", {100, 0, 0}, 1, 1, 1},
      {"[/Lab << /WhitePoint [0.9642 1 0.8249] >>]", {0, 0, 0}, 0, 0, 0},
      {"[/CalGray << /WhitePoint [0.9505 1 1.089] >>]", {0.5f}, 0.7354f, 0.7354f, 0.7354f},
      {"[/CalGray << /WhitePoint [0.9505 1 1.089] /Gamma 2.2 >>]", {1}, 1, 1, 1},
      {"[/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [2.2 2.2 2.2] "
       "/Matrix [0.4124 0.2126 0.0193 0.3576 0.7152 0.1192 0.1805 0.0722 0.9505] >>]",
       {1, 1, 1}, 1, 1, 1},
      {"[/CalRGB << /WhitePoint [0.9505 1 1.089] "
       "/Matrix [0.4124 0.2126 0.0193 0.3576 0.7152 0.1192 0.1805 0.0722 0.9505] >>]",
       {0.5f, 0, 0}, 0.7354f, 0, 0},
      {"[/Pattern /DeviceRGB]", {0, 0, 1}, 0, 0, 1},
  };
  for (const Case& c : cases) {
    ColorSpaceRef space = Load(c.space);
    // This must stop the test, because the next line dereferences the space.
    ASSERT_TRUE(space) << c.space;
    ExpectRgb(*space, c.in, c.r, c.g, c.b, c.space);
  }
}

TEST_F(ColorSpaceTest, RowsAgreeWithSingleColours) {
  // Each row packs several pixels: eight values are two CMYK pixels, and three values are three
  // Indexed ones. The Indexed row ends with 5, beyond the highest index of 1, so clamping must
  // also match between the two paths.
  const std::pair<const char*, std::vector<float>> cases[] = {
      {"/DeviceCMYK", {0.1f, 0.2f, 0.3f, 0.4f, 1, 1, 0, 0}},
      {"[/Indexed /DeviceRGB 1 <102030 405060>]", {0, 1, 5}},
      {"[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
       "/C1 [0 1 0.5 0] /N 1 >>]", {0, 0.2f, 0.5f, 1}},
      {"[/Lab << /WhitePoint [0.9642 1 0.8249] >>]", {50, 20, -30, 90, -10, 40}},
      {"[/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [1.8 1.8 1.8] >>]", {0.1f, 0.5f, 0.9f}},
  };
  for (const auto& [text, row] : cases) {
    ColorSpaceRef space = Load(text);
    ASSERT_TRUE(space) << text;
    ExpectRowMatches(*space, row, text);
  }
}

TEST_F(ColorSpaceTest, DeviceNRunsItsTintTransform) {
  // The program leaves both tints on the stack and pushes two zeros, so (c, m) becomes the CMYK
  // colour (c, m, 0, 0). A calculator function has to be a stream, which is why the array refers
  // to it indirectly.
  syntax::Object tint = pdf_.Stream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] >>",
                                    "{ 0 0 }");
  ColorSpaceRef space = Load("[/DeviceN [/Cyan /Magenta] /DeviceCMYK " + TestPdf::Ref(tint) + "]");
  ASSERT_TRUE(space);
  EXPECT_EQ(space->GetFamily(), Family::kDeviceN);
  EXPECT_EQ(space->Components(), 2);
  EXPECT_FALSE(space->PaintsNothing());
  ExpectRgb(*space, {1, 0}, 0, 1, 1, "cyan");
  ExpectRgb(*space, {0, 1}, 1, 0, 1, "magenta");
  ExpectRowMatches(*space, {1, 0, 0, 1, 0.5f, 0.5f, 1, 0, 0, 0}, "devicen row");
  // Filled with 0 beforehand, so the expected full tint of 1 can only come from DefaultColor.
  std::vector<float> initial(2, 0);
  space->DefaultColor(initial);
  EXPECT_EQ(initial, (std::vector<float>{1, 1}));
}

TEST_F(ColorSpaceTest, NoneColourantsPaintNothing) {
  const std::string gray = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] >>";
  EXPECT_TRUE(Load("[/Separation /None /DeviceGray " + gray + "]")->PaintsNothing());
  // Takes two tints and returns their sum, which fits the two-colourant spaces below.
  syntax::Object tint = pdf_.Stream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1] >>", "{ add }");
  EXPECT_TRUE(Load("[/DeviceN [/None /None] /DeviceGray " + TestPdf::Ref(tint) + "]")->PaintsNothing());
  // One real colourant is enough to make the space paint; only a list made up entirely of None
  // paints nothing.
  EXPECT_FALSE(Load("[/DeviceN [/None /Black] /DeviceGray " + TestPdf::Ref(tint) + "]")->PaintsNothing());
  // All is a special name like None, yet it does mark the page, so the two must not be treated
  // alike.
  EXPECT_FALSE(Load("[/Separation /All /DeviceGray " + gray + "]")->PaintsNothing());
}

TEST_F(ColorSpaceTest, DecodeDefaultsFollowTheFamily) {
  std::vector<float> decode(2);
  // For Indexed the upper limit follows the bit depth, 2^4 - 1 = 15, and not the highest index of
  // 3. Samples then map to themselves as indices.
  Load("[/Indexed /DeviceRGB 3 <000000 000000 000000 000000>]")->DefaultDecode(4, decode);
  EXPECT_EQ(decode, (std::vector<float>{0, 15}));
  // The buffer needs a minimum and a maximum for each component, so a space with three components
  // needs six values.
  decode.assign(6, 0);
  // The first pair is the fixed 0 to 100 of lightness; the other two are taken from the Range
  // entry.
  Load("[/Lab << /WhitePoint [0.9642 1 0.8249] /Range [-50 50 -20 20] >>]")->DefaultDecode(8, decode);
  EXPECT_EQ(decode, (std::vector<float>{0, 100, -50, 50, -20, 20}));
  decode.assign(6, 0);
  DeviceRgb()->DefaultDecode(8, decode);
  EXPECT_EQ(decode, (std::vector<float>{0, 1, 0, 1, 0, 1}));
}

TEST_F(ColorSpaceTest, PatternSpacesExposeTheirBase) {
  ColorSpaceRef bare = Load("/Pattern");
  ASSERT_TRUE(bare);
  // A Pattern space without a base carries no colour values, while one with a base takes its
  // component count from that base, as checked below.
  EXPECT_EQ(bare->Components(), 0);
  EXPECT_EQ(bare->Underlying(), nullptr);
  ColorSpaceRef based = Load("[/Pattern /DeviceCMYK]");
  ASSERT_TRUE(based && based->Underlying());
  EXPECT_EQ(based->Underlying()->GetFamily(), Family::kDeviceCmyk);
  EXPECT_EQ(based->Components(), 4);
}

TEST_F(ColorSpaceTest, NamesResolveThroughResourcesAndCyclesStop) {
  // CS0 is a real space and Alias reaches it by name. Self names itself, Ping and Pong name each
  // other, and Loop and Deep contain themselves as their base. Loading has to end for all of them.
  const std::string resources =
      "<< /ColorSpace << /CS0 [/Indexed /DeviceRGB 0 <00FF00>] /Alias /CS0 /Self /Self "
      "/Loop [/Indexed /Loop 1 <0000>] /Ping /Pong /Pong /Ping /Deep [/Pattern /Deep] >> >>";
  ColorSpaceRef cs0 = Load("/CS0", resources);
  ASSERT_TRUE(cs0);
  EXPECT_EQ(cs0->GetFamily(), Family::kIndexed);
  ExpectRgb(*cs0, {0}, 0, 1, 0, "named indexed");
  ASSERT_TRUE(Load("/Alias", resources));
  // A bad space may load as null or as a space with no components. The second form is accepted
  // because a Pattern whose base cannot be resolved may still be a Pattern.
  for (const char* bad : {"/Self", "/Loop", "/Ping", "/Missing", "/Deep", "42", "[/Unknown]", "[/Indexed /Pattern 1 <00>]"})
    EXPECT_FALSE(Load(bad, resources) && Load(bad, resources)->Components() > 0) << bad;
  EXPECT_FALSE(Load("/CS0"));  // without resources nothing is found
}

TEST_F(ColorSpaceTest, LoadsAreCachedByObject) {
  syntax::Object array = pdf_.Parse("[/Indexed /DeviceRGB 0 <0000FF>]");
  syntax::Object none = pdf_.Parse("<< >>");
  // The same parsed object is loaded twice, and the two references must be equal. Parsing the text
  // again for the second call would test something else.
  EXPECT_EQ(cache_.Load(array, none), cache_.Load(array, none));
}

// An sRGB profile made by lcms2 itself: converting through it must give
// back (nearly) the same RGB.
std::string SrgbProfile() {
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  // The first save, with no buffer, only reports the size needed. The string is then allocated at
  // that size and filled by the second save.
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

TEST_F(ColorSpaceTest, IccProfilesConvertThroughLcms) {
  syntax::Object stream = pdf_.Stream("<< /N 3 >>", SrgbProfile());
  ColorSpaceRef space = Load("[/ICCBased " + TestPdf::Ref(stream) + "]");
  ASSERT_TRUE(space);
  EXPECT_EQ(space->GetFamily(), Family::kIccBased);
  EXPECT_EQ(space->Components(), 3);
  // Checks a mixed colour, white, black and a pure primary. The tolerance is twice the usual one,
  // because the profile's curves and matrix bring rounding of their own.
  for (std::vector<float> v : {std::vector<float>{0.2f, 0.5f, 0.8f}, {1, 1, 1}, {0, 0, 0}, {1, 0, 0}})
    ExpectRgb(*space, v, v[0], v[1], v[2], "srgb profile", 0.02f);
  ExpectRowMatches(*space, {0.2f, 0.5f, 0.8f, 0.9f, 0.1f, 0.3f}, "srgb profile row");
  // A second space with the same bytes shares the transform and agrees.
  syntax::Object copy = pdf_.Stream("<< /N 3 >>", SrgbProfile());
  ExpectRgb(*Load("[/ICCBased " + TestPdf::Ref(copy) + "]"), {0.3f, 0.3f, 0.3f}, 0.3f, 0.3f, 0.3f, "copy", 0.02f);
}

// The sRGB profile with four header bytes at `offset` replaced.
std::string SrgbProfileWith(std::size_t offset, const std::string& signature) {
  std::string bytes = SrgbProfile();
  // The signature must be exactly four bytes long; any other length would shift the rest of the
  // profile and damage more than the one field.
  bytes.replace(offset, 4, signature);
  return bytes;
}

TEST_F(ColorSpaceTest, UnusableIccProfilesFallBack) {
  // One broken stream: its dictionary, its data and the family that must take over.
  struct Fallback {
    std::string dict;
    std::string data;
    Family family;
  };
  // The fallback keeps the component count given by N. An Alternate is used only when its own
  // count matches, so DeviceGray is passed over for N 3 while CalRGB is taken. Without N, the
  // count comes from the Alternate. A valid sRGB profile under N 4 is rejected, as it has three
  // channels.
  const Fallback cases[] = {
      {"<< /N 4 >>", "not a profile", Family::kDeviceCmyk},
      {"<< /N 1 >>", "", Family::kDeviceGray},
      {"<< /N 3 /Alternate /DeviceGray >>", "junk", Family::kDeviceRgb},  // alternate of the wrong size
      {"<< /N 3 /Alternate [/CalRGB << /WhitePoint [0.9505 1 1.089] >>] >>", "junk", Family::kCalRgb},
      {"<< /N 4 >>", SrgbProfile(), Family::kDeviceCmyk},  // profile of another colour space
      {"<< /Alternate /DeviceRGB >>", "junk", Family::kDeviceRgb},
      // A colour space no enumerator names (fixture icc-unknown-colour-space).
      {"<< /N 3 >>", SrgbProfileWith(16, "\xAC\x47\x42\xC6"), Family::kDeviceRgb},
      {"<< /N 3 >>", SrgbProfileWith(12, "link"), Family::kDeviceRgb},  // a device link
  };
  for (const Fallback& c : cases) {
    syntax::Object stream = pdf_.Stream(c.dict, c.data);
    ColorSpaceRef space = Load("[/ICCBased " + TestPdf::Ref(stream) + "]");
    ASSERT_TRUE(space) << c.dict;
    EXPECT_EQ(space->GetFamily(), c.family) << c.dict;
  }
  // No device space has seven components and there is no Alternate, so nothing is left to fall
  // back to and the load fails.
  syntax::Object hopeless = pdf_.Stream("<< /N 7 >>", "junk");
  EXPECT_FALSE(Load("[/ICCBased " + TestPdf::Ref(hopeless) + "]"));
}

}  // namespace
}  // namespace engine::color
