// SPDX-License-Identifier: Apache-2.0
#include "engine/text/text_page.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/text/separators.h"
#include "unit/text/text_fixtures.h"

namespace engine::text {
namespace {

using testing::FakeFont;
using testing::FormOf;
using testing::ListOf;
using testing::MakeState;
using testing::ShowText;

// Checks how a text page is built from hand-made page objects: which characters come out, where
// they stand, and where spaces and line breaks are generated between them. Tests lay out codes
// with ShowText on a FakeFont, nest them with ListOf and FormOf, and pass the list to
// TextPage::Build; UnicodeOf and ExpectBox then compare the outcome. A default glyph is 500 units
// wide and so advances half the font size: at size 10, "ab" shown from x = 100 ends at 110, the
// point from which the gap and line cases are measured.
std::u16string UnicodeOf(const TextPage& page) {
  std::u16string text;
  for (const TextChar& c : page.Chars()) text.push_back(c.unicode);
  return text;
}

// The order is left, right, bottom, top, whereas the font::CharBox values here run left, top,
// right, bottom, as in {0, 700, 500, -200}; the numbers of one cannot be copied into the other.
struct Box {
  double left, right, bottom, top;
};

void ExpectBox(const TextChar& c, const Box& box) {
  EXPECT_NEAR(c.left, box.left, 1e-4);
  EXPECT_NEAR(c.right, box.right, 1e-4);
  EXPECT_NEAR(c.bottom, box.bottom, 1e-4);
  EXPECT_NEAR(c.top, box.top, 1e-4);
}

TEST(TextPage, OneCharacterPerCodeInContentOrderThroughForms) {
  auto font = std::make_shared<FakeFont>();
  auto state = MakeState(font);
  // Each run sits on a line of its own, so line breaks come between them.
  const auto page = TextPage::Build(ListOf({
      ShowText(state, "ab", 72, 700),
      FormOf({ShowText(state, "c", 72, 680), FormOf({ShowText(state, "d", 72, 660)})}),
      page::PathObject{},
      ShowText(state, "e", 72, 640),
  }));
  EXPECT_EQ(UnicodeOf(*page), u"ab\r\nc\r\nd\r\ne");
  // The box is asked of the font once for every shown code.
  EXPECT_EQ(font->box_requests, 5);
  // In the text above, index 2 is the generated '\r' and index 4 is "c", the first character from
  // inside a form.
  const page::TextObject* first = page->ObjectOf(*page->CharAt(0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(page->ObjectOf(*page->CharAt(1)), first);
  EXPECT_NE(page->ObjectOf(*page->CharAt(4)), first);
  EXPECT_EQ(page->CharAt(2)->object, TextChar::kNoObject);
}

TEST(TextPage, SeveralUnitsOfOneCodeShareItsGeometryAndObject) {
  auto font = std::make_shared<FakeFont>();
  FakeFont::Glyph& ligature = font->Set('L');
  ligature.unicode = u"ffi";
  ligature.has_unicode = true;
  FakeFont::Glyph& unknown = font->Set('?');
  unknown.has_unicode = true;  // and empty: no Unicode known
  const auto page = TextPage::Build(ListOf({ShowText(MakeState(font), "L?", 72, 72)}));
  ASSERT_EQ(page->CountChars(), 4);
  // A code whose Unicode is empty still yields one character, with unit 0, so it keeps its place
  // and box. The zero is appended as a char16_t because a string built from a literal would stop
  // at it.
  EXPECT_EQ(UnicodeOf(*page), std::u16string(u"ffi") + char16_t{0});
  for (int i = 1; i < 3; ++i) {
    const TextChar& c = *page->CharAt(i);
    EXPECT_EQ(c.object, page->CharAt(0)->object);
    EXPECT_EQ(c.left, page->CharAt(0)->left);
    EXPECT_EQ(c.top, page->CharAt(0)->top);
    EXPECT_EQ(c.origin_x, page->CharAt(0)->origin_x);
  }
  // Two codes were shown, so the box is asked for twice although four characters come out.
  EXPECT_EQ(font->box_requests, 2);
}

struct PlacementCase {
  const char* name;
  font::CharBox glyph_box;
  testing::StateSpec style;
  base::Matrix tm;
  Box box;
  double origin_x, origin_y;
};

TEST(TextPage, GlyphBoxIsScaledAndPlacedByTheRenderingMatrix) {
  // At size 12 the plain box spans 72 to 72 + 0.5 x 12 = 78 across, and 72 - 2.4 = 69.6 to 72 +
  // 8.4 = 80.4 upwards. A rise of 3 lifts origin and box alike, and the doubling CTM doubles the
  // position too. In the quarter turn glyph heights run towards -x, so x goes from 72 - 8.4 = 63.6
  // to 72 + 2.4 = 74.4. An empty box is replaced by the advance and the font's 750 and -250: 72 -
  // 3 = 69 to 72 + 9 = 81.
  const PlacementCase cases[] = {
      {"plain", {0, 700, 500, -200}, {12}, {}, {72, 78, 69.6, 80.4}, 72, 72},
      {"top and bottom reversed", {0, -200, 500, 700}, {12}, {}, {72, 78, 69.6, 80.4}, 72, 72},
      {"half horizontal scale", {0, 700, 500, -200}, {12, {}, 0.5}, {}, {72, 75, 69.6, 80.4},
       72, 72},
      {"rise", {0, 700, 500, -200}, {12, {}, 1, 3}, {}, {72, 78, 72.6, 83.4}, 72, 75},
      {"ctm scales by two", {0, 700, 500, -200}, {12, base::Matrix::Scale(2, 2)}, {},
       {144, 156, 139.2, 160.8}, 144, 144},
      {"text matrix turned a quarter", {0, 700, 500, -200}, {12}, {0, 1, -1, 0, 0, 0},
       {63.6, 74.4, 72, 78}, 72, 72},
      {"no outline takes advance by ascent and descent", {0, 0, 0, 0}, {12}, {},
       {72, 78, 69, 81}, 72, 72},
  };
  for (const PlacementCase& test : cases) {
    SCOPED_TRACE(test.name);
    auto font = std::make_shared<FakeFont>();
    font->Set('a').box = test.glyph_box;
    const auto page =
        TextPage::Build(ListOf({ShowText(MakeState(font, test.style), "a", 72, 72, test.tm)}));
    ASSERT_EQ(page->CountChars(), 1);
    ExpectBox(*page->CharAt(0), test.box);
    EXPECT_NEAR(page->CharAt(0)->origin_x, test.origin_x, 1e-4);
    EXPECT_NEAR(page->CharAt(0)->origin_y, test.origin_y, 1e-4);
  }
}

TEST(TextPage, CharacterMatrixIsTextMatrixTimesCtmWithTheOriginInEF) {
  auto font = std::make_shared<FakeFont>();
  // ShowText overwrites e and f of the text matrix with (10, 20), which the CTM takes to (2 x 10 +
  // 5, 2 x 20 + 7) = (25, 47). The rise follows the text's y axis, which points to -x here and is
  // doubled, hence the 2 taken off x. The font size of 10 does not enter the matrix.
  testing::StateSpec style{10, {2, 0, 0, 2, 5, 7}, 1, 1};
  const auto page = TextPage::Build(
      ListOf({ShowText(MakeState(font, style), "a", 10, 20, base::Matrix{0, 1, -1, 0, 0, 0})}));
  const TextChar& c = *page->CharAt(0);
  // Tm x CTM = [0 2 -2 0 25 47]; the rise of 1 moves the origin to (23, 47).
  const float expected[6] = {0, 2, -2, 0, 23, 47};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(c.matrix[i], expected[i]) << i;
  EXPECT_FLOAT_EQ(c.origin_x, 23);
  EXPECT_FLOAT_EQ(c.origin_y, 47);
}

TEST(TextPage, VerticalTextRunsDownOneColumn) {
  auto font = std::make_shared<FakeFont>();
  font->vertical = true;
  auto state = MakeState(font, {10});
  // Built by hand because ShowText advances along the x axis of the text matrix only.
  page::TextObject column;
  column.state = state;
  // The default vertical metrics advance 1000 units down per glyph. The pen
  // runs down x = 100; the text matrix holds the glyph's horizontal origin,
  // the pen less (500, 880) units.
  for (int i = 0; i < 3; ++i) {
    column.codes.push_back({'a', base::Matrix::Translate(95, 491.2 - 10.0 * i)});
  }
  // Half an em further down: a word gap; then the next column to the left.
  column.codes.push_back({'b', base::Matrix::Translate(95, 491.2 - 35)});
  column.codes.push_back({'c', base::Matrix::Translate(83, 491.2)});
  const auto page = TextPage::Build(ListOf({column}));
  // The third "a" starts 20 below the first and its advance ends at 30, so "b" at 35 leaves a gap
  // of 5 and gets a space. "c" starts again at the top, 12 to the left, which makes a new line.
  EXPECT_EQ(UnicodeOf(*page), u"aaa b\r\nc");
  ExpectBox(*page->CharAt(0), {95, 100, 489.2, 498.2});
  EXPECT_NEAR(page->CharAt(0)->origin_x, 95, 1e-4);
  EXPECT_NEAR(page->CharAt(0)->origin_y, 491.2, 1e-4);
  EXPECT_NEAR(page->CharAt(1)->origin_y, 481.2, 1e-4);
}

TEST(TextPage, SpaceIsGeneratedAcrossAWideGapOnly) {
  struct Case {
    const char* name;
    std::string second;  // codes shown after "ab"
    double gap;          // in points at size 10, from the advance of "b"
    std::u16string text;
  };
  // The second run starts at 110 plus the gap. A gap of 3, or 0.3 em, makes a space, while 0.5 and
  // -1 pass as kerning. A shown space, no-break or not, takes the place of a generated one, so the
  // two never stand together here. The no-break literal is split in two because "c" and "d" are
  // hex digits and would be read as part of the escape.
  const Case cases[] = {
      {"wide gap", "cd", 3, u"ab cd"},
      {"kerning", "cd", 0.5, u"abcd"},
      {"tight back kern", "cd", -1, u"abcd"},
      {"shown space", " cd", 0, u"ab cd"},
      {"shown space then gap", " cd", 3, u"ab cd"},
      {"no-break space shown", "\xA0" "cd", 3, u"ab\u00A0cd"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto font = std::make_shared<FakeFont>();
    // FakeFont supplies a Unicode value by itself for codes below 128 only, so this one has to be
    // set.
    FakeFont::Glyph& nbsp = font->Set(0xA0);
    nbsp.unicode = std::u16string(1, u'\u00A0');
    nbsp.has_unicode = true;
    auto state = MakeState(font, {10});
    const auto page = TextPage::Build(
        ListOf({ShowText(state, "ab", 100, 500), ShowText(state, test.second, 110 + test.gap, 500)}));
    EXPECT_EQ(UnicodeOf(*page), test.text);
  }
}

TEST(TextPage, GeneratedSpaceSpansTheGapAndCarriesThePreviousObject) {
  auto font = std::make_shared<FakeFont>();
  auto state = MakeState(font, {10});
  const auto page = TextPage::Build(
      ListOf({ShowText(state, "ab", 100, 500), ShowText(state, "c", 114, 500)}));
  ASSERT_EQ(UnicodeOf(*page), u"ab c");
  const TextChar& space = *page->CharAt(2);
  EXPECT_TRUE(space.generated);
  // A generated space points at the object of the character before it, here "b", so it has a
  // graphics state to report; generated line breaks have none.
  EXPECT_EQ(space.object, page->CharAt(1)->object);
  EXPECT_NE(page->StateOf(space), nullptr);
  // From the end of "b" (110) to the origin of "c" (114), ascent to descent.
  ExpectBox(space, {110, 114, 497.5, 507.5});
  EXPECT_FLOAT_EQ(space.origin_x, 110);
}

TEST(TextPage, LineBreaksComeBetweenLinesAndHaveNoTextObject) {
  struct Case {
    const char* name;
    testing::StateSpec second_spec;
    double x, y;
    base::Matrix tm;
    std::u16string text;
  };
  // "ab" ends at (110, 500). A rise of 4 or a drop of 3 at size 7 stays on the line. A drop of 12,
  // a start 20 to the left of that end, and a turned baseline that begins exactly at the end each
  // break it.
  const Case cases[] = {
      {"next line", {10}, 100, 488, {}, u"ab\r\ncd"},
      {"superscript by rise", {7, {}, 1, 4}, 110, 500, {}, u"abcd"},
      {"subscript by a small move", {7}, 110, 497, {}, u"abcd"},
      {"back to the start of the same baseline", {10}, 90, 500, {}, u"ab\r\ncd"},
      {"turned a quarter", {10}, 110, 500, {0, 1, -1, 0, 0, 0}, u"ab\r\ncd"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto font = std::make_shared<FakeFont>();
    const auto page = TextPage::Build(ListOf(
        {ShowText(MakeState(font, {10}), "ab", 100, 500),
         ShowText(MakeState(font, test.second_spec), "cd", test.x, test.y, test.tm)}));
    EXPECT_EQ(UnicodeOf(*page), test.text);
  }
}

TEST(TextPage, GeneratedLineBreakStandsAtTheEndOfTheLine) {
  auto font = std::make_shared<FakeFont>();
  auto state = MakeState(font, {10});
  const auto page = TextPage::Build(
      ListOf({ShowText(state, "ab", 100, 500), ShowText(state, "c", 100, 488)}));
  ASSERT_EQ(UnicodeOf(*page), u"ab\r\nc");
  // Both units share one box of no width at the end of "b", 100 + 2 x 5 = 110, reaching from 500 -
  // 2.5 to 500 + 7.5 by the font's descent and ascent.
  for (int i : {2, 3}) {
    const TextChar& c = *page->CharAt(i);
    EXPECT_TRUE(c.generated);
    EXPECT_EQ(page->StateOf(c), nullptr);
    EXPECT_EQ(page->ObjectOf(c), nullptr);
    ExpectBox(c, {110, 110, 497.5, 507.5});
    EXPECT_FLOAT_EQ(c.origin_y, 500);
    EXPECT_FLOAT_EQ(c.matrix[0], 1);
  }
}

TEST(TextPage, ShownLineBreakIsNotDoubled) {
  auto font = std::make_shared<FakeFont>();
  auto state = MakeState(font, {10});
  // The '\n' is an ordinary code of the first run and comes through as its own character; after
  // it, neither '\r' nor a second '\n' may be generated.
  const auto page = TextPage::Build(
      ListOf({ShowText(state, "ab\n", 100, 500), ShowText(state, "c", 100, 488)}));
  EXPECT_EQ(UnicodeOf(*page), u"ab\nc");
}

TEST(TextPage, HostileObjectsEndInAResult) {
  auto font = std::make_shared<FakeFont>();
  font->throwing_code = 'x';
  auto no_font = MakeState(nullptr);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto state = MakeState(font);
  const auto page = TextPage::Build(ListOf({
      ShowText(state, "a", 72, 72),
      ShowText(state, "bxc", 72, 72),  // the font fails on x: the rest is dropped
      page::TextObject{{{'z', {}}}, no_font},
      page::TextObject{{{'d', {nan, 0, 0, 1e300, 1e300, nan}}}, state},
      page::FormObject{},  // no object list
  }));
  // A lower bound, not an exact count: "a", "b" and "d" must be there, but the test leaves open
  // which separators come before "d", whose position is not a number.
  ASSERT_GE(page->CountChars(), 3);
  EXPECT_EQ(page->CharAt(0)->unicode, u'a');
  EXPECT_EQ(page->CharAt(1)->unicode, u'b');
  const TextChar& last = page->Chars().back();
  EXPECT_EQ(last.unicode, u'd');
  // NaN and 1e300, which is beyond the range of float, both went into the matrix of "d", and
  // neither may reach the geometry as NaN or infinity.
  for (float v : {last.left, last.right, last.bottom, last.top, last.origin_x, last.origin_y}) {
    EXPECT_TRUE(std::isfinite(v));
  }
}

TEST(TextPage, SharedFormsCannotMultiplyTheWalkWithoutBound) {
  // Each level shows the level below twice: 2^40 leaves if walked in full.
  page::ObjectList leaf = ListOf({page::PathObject{}});
  auto level = std::make_shared<page::ObjectList>(leaf);
  // Both forms of a level share one pointer, so forty small lists are enough to describe the huge
  // tree.
  for (int i = 0; i < 40; ++i) {
    page::FormObject form;
    form.objects = level;
    level = std::make_shared<page::ObjectList>(ListOf({form, form}));
  }
  // The leaf holds no text, so the count is 0 however far the walk goes. What the test really asks
  // is that Build returns at all.
  EXPECT_EQ(TextPage::Build(*level)->CountChars(), 0);
}

TEST(Separators, WhitespaceFollowsIcu) {
  // No-break and ideographic spaces count as whitespace. The soft hyphen does not, nor does unit
  // 0, which a text page holds for a code without Unicode.
  for (char16_t unit : {u' ', u'\t', u'\u00A0', u'\u3000', u'\u2009'}) {
    EXPECT_TRUE(IsWhitespaceUnit(unit)) << static_cast<int>(unit);
  }
  for (char16_t unit : {u'a', u'-', u'\u00AD', char16_t{0}}) {
    EXPECT_FALSE(IsWhitespaceUnit(unit)) << static_cast<int>(unit);
  }
}

}  // namespace
}  // namespace engine::text
