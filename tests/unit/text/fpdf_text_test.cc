// SPDX-License-Identifier: Apache-2.0
// The text queries of the C interface over text pages built from
// hand-made objects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "engine/api/fpdf.h"
#include "engine/api/handles.h"
#include "engine/text/text_page.h"
#include "unit/text/text_fixtures.h"

namespace engine::text {
namespace {

using testing::FakeFont;
using testing::ListOf;
using testing::MakeState;
using testing::ShowText;

// A text page whose characters are "ab", a generated line break, and "c".
class TextQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    font_ = std::make_shared<FakeFont>();
    // A copy, so that the colours can be changed before the state is shared as `state_`.
    auto state = std::make_shared<page::GraphicsState>(*MakeState(font_, {12}));
    state->fill.rgb[0] = 1;
    state->fill.rgb[1] = 0.5f;
    state->fill.rgb[2] = 0.2f;
    state->fill_alpha = 0.5;
    state->stroke.rgb[2] = 1;
    state_ = state;
    // The second baseline lies 22 units below the first, which makes the builder insert a carriage
    // return and a line feed. The indices are 0 'a', 1 'b', 2 CR, 3 LF and 4 'c'.
    page_ = TextPage::Build(
        ListOf({ShowText(state_, "ab", 72, 72), ShowText(state_, "c", 72, 50)}));
    // The handle only refers to the page, which `page_` still owns, so the tests must not close
    // it.
    handle_ = api::ToHandle(page_.get());
    ASSERT_EQ(FPDFText_CountChars(handle_), 5);
  }

  std::shared_ptr<FakeFont> font_;
  page::StateRef state_;
  std::unique_ptr<TextPage> page_;
  FPDF_TEXTPAGE handle_ = nullptr;
};

// Index of the line feed, the second of the two generated characters.
constexpr int kLineFeed = 3;
constexpr int kFlagsSerifItalic = font::kFlagSerif | font::kFlagItalic;

TEST_F(TextQueries, PositionsInPoints) {
  EXPECT_EQ(FPDFText_GetUnicode(handle_, 0), u'a');
  EXPECT_EQ(FPDFText_GetUnicode(handle_, 2), 13u);
  EXPECT_EQ(FPDFText_GetUnicode(handle_, kLineFeed), 10u);
  double left = 0, right = 0, bottom = 0, top = 0;
  ASSERT_TRUE(FPDFText_GetCharBox(handle_, 0, &left, &right, &bottom, &top));
  EXPECT_DOUBLE_EQ(left, 72);
  // The advance is half the font size: 72 + 6 = 78, which is also where 'b' starts.
  EXPECT_NEAR(right, 78, 1e-5);
  // The box runs from 0.2 of the size below the baseline to 0.7 above it: 72 - 2.4 and 72 + 8.4.
  EXPECT_NEAR(bottom, 69.6, 1e-5);
  EXPECT_NEAR(top, 80.4, 1e-5);
  double x = 0, y = 0;
  ASSERT_TRUE(FPDFText_GetCharOrigin(handle_, 1, &x, &y));
  EXPECT_DOUBLE_EQ(x, 78);
  EXPECT_DOUBLE_EQ(y, 72);
  float matrix[6] = {};
  ASSERT_TRUE(FPDFText_GetMatrix(handle_, 1, matrix));
  // The translation is the character's own origin, and the font size of 12 is not multiplied into
  // the scale.
  const float expected[6] = {1, 0, 0, 1, 78, 72};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(matrix[i], expected[i]) << i;
  EXPECT_EQ(FPDFText_GetCharAngle(handle_, 0), 0.0f);
}

TEST_F(TextQueries, ColoursAndAlphaAsBytes) {
  unsigned int r = 7, g = 7, b = 7, a = 7;
  ASSERT_TRUE(FPDFText_GetFillColor(handle_, 0, &r, &g, &b, &a));
  EXPECT_EQ(r, 255u);
  // 0.5 * 255 = 127.5 rounds up to 128, and 0.2 * 255 is 51.
  EXPECT_EQ(g, 128u);
  EXPECT_EQ(b, 51u);
  EXPECT_EQ(a, 128u);
  ASSERT_TRUE(FPDFText_GetStrokeColor(handle_, 0, &r, &g, &b, &a));
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(g, 0u);
  EXPECT_EQ(b, 255u);
  // Stroke alpha is separate: the fill's 0.5 must not show up here.
  EXPECT_EQ(a, 255u);
}

TEST(TextColours, AlphaAndComponentsAreClampedAndRounded) {
  struct Case {
    float component;
    double alpha;
    unsigned int component_byte, alpha_byte;
  };
  // 0.998 * 255 = 254.49 rounds down to 254. Values outside 0..1 clamp to the nearer end. NaN must
  // become 0 explicitly, since ordinary clamping can let it through and converting it to an
  // integer is undefined.
  const Case cases[] = {
      {0.5f, 0.5, 128, 128}, {1, 1, 255, 255}, {0, 0, 0, 0},    {0.998f, 0.998, 254, 254},
      {1.5f, 2, 255, 255},   {-0.2f, -1, 0, 0}, {NAN, NAN, 0, 0},
  };
  for (const Case& test : cases) {
    auto state = std::make_shared<page::GraphicsState>(
        *MakeState(std::make_shared<FakeFont>()));
    state->fill.rgb[1] = test.component;
    state->fill_alpha = test.alpha;
    const auto page = TextPage::Build(ListOf({ShowText(state, "a", 72, 72)}));
    unsigned int r, g, b, a;
    ASSERT_TRUE(FPDFText_GetFillColor(api::ToHandle(page.get()), 0, &r, &g, &b, &a));
    EXPECT_EQ(g, test.component_byte) << test.component;
    EXPECT_EQ(a, test.alpha_byte) << test.alpha;
  }
}

TEST_F(TextQueries, FontFacts) {
  // These are set after SetUp built the page, so the queries must read the font when called and
  // not a copy taken at build time.
  font_->SetFlags(kFlagsSerifItalic);
  font_->SetWeight(700);
  char name[150];
  int flags = 0;
  // Twelve letters and the terminator.
  EXPECT_EQ(FPDFText_GetFontInfo(handle_, 0, name, sizeof(name), &flags), 13u);
  EXPECT_STREQ(name, "Fake-Regular");
  EXPECT_EQ(flags, kFlagsSerifItalic);
  EXPECT_EQ(FPDFText_GetFontSize(handle_, 0), 12.0);
  EXPECT_EQ(FPDFText_GetFontWeight(handle_, 0), 700);
}

TEST(TextFontInfo, NameIsCopiedOnlyWhenItFitsWithItsTerminator) {
  struct Case {
    std::size_t length;
    bool copied;
  };
  // 149 characters and a terminator just fill the 150 bytes offered; 150 characters would need
  // 151.
  for (const Case test : {Case{0, true}, Case{149, true}, Case{150, false}, Case{400, false}}) {
    auto font = std::make_shared<FakeFont>();
    font->SetName(std::string(test.length, 'N'));
    font->SetFlags(32);
    const auto page = TextPage::Build(ListOf({ShowText(MakeState(font), "a", 72, 72)}));
    // One byte more than the call is told about, so the last byte reveals a write past the stated
    // size.
    char buffer[151];
    std::memset(buffer, 'x', sizeof(buffer));
    int flags = 0;
    // The needed size is returned whether or not the name was copied, so a caller can retry with a
    // larger buffer. The flags are written in both cases.
    EXPECT_EQ(FPDFText_GetFontInfo(api::ToHandle(page.get()), 0, buffer, 150, &flags),
              test.length + 1);
    EXPECT_EQ(flags, 32);
    if (test.copied) {
      EXPECT_EQ(std::strlen(buffer), test.length);
    } else {
      // A name that does not fit is left out whole, not truncated.
      EXPECT_EQ(buffer[0], 'x') << test.length;
    }
    EXPECT_EQ(buffer[150], 'x');
  }
}

TEST(TextFontEmbedded, TypeThreeAndLoadedProgramsAreEmbedded) {
  struct Case {
    const char* name;
    font::FontKind kind;
    bool program_loaded;
    unsigned char embedded;
  };
  // A Type 3 font counts as embedded even with no program loaded; for the other kinds the loaded
  // program decides.
  const Case cases[] = {
      {"type 3", font::FontKind::kType3, false, 1},
      {"embedded TrueType", font::FontKind::kTrueType, true, 1},
      {"named only", font::FontKind::kType1, false, 0},
      {"program failed to load", font::FontKind::kTrueType, false, 0},
  };
  for (const Case& test : cases) {
    auto font = std::make_shared<FakeFont>(test.kind);
    font->SetEmbedded(test.program_loaded);
    const auto page = TextPage::Build(ListOf({ShowText(MakeState(font), "a", 72, 72)}));
    unsigned char embedded = 9;
    // The return value 0 means success; the answer itself comes back through the pointer. The
    // starting 9 is neither answer, so a missing write is noticed.
    EXPECT_EQ(FPDFText_IsFontEmbedded(api::ToHandle(page.get()), 0, &embedded), 0) << test.name;
    EXPECT_EQ(embedded, test.embedded) << test.name;
  }
}

TEST_F(TextQueries, RotatedCharacterAngles) {
  struct Case {
    base::Matrix tm;
    float angle;
  };
  // Angles are measured clockwise within one turn. The second matrix turns the x axis to point up,
  // a quarter turn counterclockwise, and so reads as 3π/2.
  const Case cases[] = {
      {{1, 0, 0, 1, 0, 0}, 0},
      {{0, 1, -1, 0, 0, 0}, static_cast<float>(3 * std::numbers::pi / 2)},
      {{-1, 0, 0, -1, 0, 0}, static_cast<float>(std::numbers::pi)},
      {{0, -1, 1, 0, 0, 0}, static_cast<float>(std::numbers::pi / 2)},
  };
  for (const Case& test : cases) {
    const auto page = TextPage::Build(ListOf({ShowText(state_, "a", 72, 72, test.tm)}));
    EXPECT_NEAR(FPDFText_GetCharAngle(api::ToHandle(page.get()), 0), test.angle, 1e-6);
  }
}

TEST_F(TextQueries, LineBreakHasGeometryButNoTextObject) {
  double left = -1, right = -1, bottom = -1, top = -1;
  EXPECT_TRUE(FPDFText_GetCharBox(handle_, kLineFeed, &left, &right, &bottom, &top));
  // The break sits where 'b' ends, 72 + 6 + 6 = 84, and keeps the baseline of the line it closes.
  EXPECT_NEAR(left, 84, 1e-5);
  EXPECT_NEAR(top, 81, 1e-5);
  double x = -1, y = -1;
  EXPECT_TRUE(FPDFText_GetCharOrigin(handle_, kLineFeed, &x, &y));
  EXPECT_DOUBLE_EQ(y, 72);
  EXPECT_EQ(FPDFText_GetCharAngle(handle_, kLineFeed), 0.0f);

  char name[150] = {'x'};
  int flags = 77;
  EXPECT_EQ(FPDFText_GetFontInfo(handle_, kLineFeed, name, sizeof(name), &flags), 0u);
  EXPECT_EQ(name[0], 'x');
  EXPECT_EQ(flags, 77);
  // A generated character reports size 1, unlike an invalid index, which reports 0.
  EXPECT_EQ(FPDFText_GetFontSize(handle_, kLineFeed), 1.0);
  EXPECT_EQ(FPDFText_GetFontWeight(handle_, kLineFeed), -1);
  unsigned int r = 7, g = 7, b = 7, a = 7;
  EXPECT_FALSE(FPDFText_GetFillColor(handle_, kLineFeed, &r, &g, &b, &a));
  EXPECT_FALSE(FPDFText_GetStrokeColor(handle_, kLineFeed, &r, &g, &b, &a));
  // All four still hold 7, so neither failed call wrote a colour.
  EXPECT_EQ(r + g + b + a, 28u);
  unsigned char embedded = 9;
  // Here 1 is the failure value, and `embedded` stays as it was.
  EXPECT_EQ(FPDFText_IsFontEmbedded(handle_, kLineFeed, &embedded), 1);
  EXPECT_EQ(embedded, 9);
}

// Every query answers an index that is not valid, or a null text page, with
// its failure value and writes nothing.
TEST_F(TextQueries, InvalidIndexFailureValues) {
  for (FPDF_TEXTPAGE page : {handle_, static_cast<FPDF_TEXTPAGE>(nullptr)}) {
    // With five characters, 5 is the first index past the end. Index 0 is valid on the real page,
    // so it is tried only with the null one, and -2 takes its place otherwise.
    for (int index : {-1, 5, 1 << 30, page ? -2 : 0}) {
      SCOPED_TRACE(index);
      EXPECT_EQ(FPDFText_GetUnicode(page, index), 0u);
      // -1 cannot be mistaken for an angle, whereas 0 is the answer for upright text.
      EXPECT_EQ(FPDFText_GetCharAngle(page, index), -1.0f);
      // The nines are markers: the loops below check that no failed call touched them.
      double d[4] = {9, 9, 9, 9};
      EXPECT_FALSE(FPDFText_GetCharBox(page, index, &d[0], &d[1], &d[2], &d[3]));
      EXPECT_FALSE(FPDFText_GetCharOrigin(page, index, &d[0], &d[1]));
      float matrix[6] = {9, 9, 9, 9, 9, 9};
      EXPECT_FALSE(FPDFText_GetMatrix(page, index, matrix));
      char name[4] = {'x'};
      int flags = 9;
      EXPECT_EQ(FPDFText_GetFontInfo(page, index, name, sizeof(name), &flags), 0u);
      EXPECT_EQ(FPDFText_GetFontSize(page, index), 0.0);
      EXPECT_EQ(FPDFText_GetFontWeight(page, index), -1);
      unsigned int c[4] = {9, 9, 9, 9};
      EXPECT_FALSE(FPDFText_GetFillColor(page, index, &c[0], &c[1], &c[2], &c[3]));
      EXPECT_FALSE(FPDFText_GetStrokeColor(page, index, &c[0], &c[1], &c[2], &c[3]));
      unsigned char embedded = 9;
      EXPECT_EQ(FPDFText_IsFontEmbedded(page, index, &embedded), 1);
      for (double v : d) EXPECT_EQ(v, 9);
      for (float v : matrix) EXPECT_EQ(v, 9);
      for (unsigned int v : c) EXPECT_EQ(v, 9u);
      EXPECT_EQ(name[0], 'x');
      EXPECT_EQ(flags, 9);
      EXPECT_EQ(embedded, 9);
    }
  }
  // -1 keeps a null page apart from a page with no characters.
  EXPECT_EQ(FPDFText_CountChars(nullptr), -1);
  EXPECT_EQ(FPDFText_LoadPage(nullptr), nullptr);
  // Nothing to compare: closing null just has to return.
  FPDFText_ClosePage(nullptr);
}

}  // namespace
}  // namespace engine::text
