// SPDX-License-Identifier: Apache-2.0
// The interpreter's core: states shared between objects, paths and clips,
// operator errors, budgets and optional content.
#include <gtest/gtest.h>

#include "engine/page/interpreter.h"
#include "engine/page/interpreter_internal.h"
#include "unit/page/page_test_support.h"

namespace engine::page {
namespace {

using testing::Dump;
using testing::LoadedPage;
using testing::PageFixture;

std::string DumpOf(const PageFixture& fixture) {
  // EXPECT is used because gtest's ASSERT macros need a function that returns void. If loading
  // fails, the empty result can equal an expected "", but the test has already been marked as
  // failed.
  LoadedPage page(fixture);
  EXPECT_TRUE(page.Ok());
  return page.Ok() ? Dump(page.GetPage().Objects()) : std::string();
}

TEST(InterpreterTest, ObjectsShareStatesUntilSomethingChanges) {
  // Each f or S adds one object, five in all. Inside q, the 0 g repeats the initial colour, so the
  // cm alone makes the second state differ.
  LoadedPage page({"0 0 1 1 re f q 0 g 1 0 0 1 10 10 cm 0 0 5 5 re f Q 0 0 2 2 re f "
                   "0 g 1 w 0 0 3 3 re f 2 w 0 0 1 1 re S"});
  ASSERT_TRUE(page.Ok());
  ASSERT_EQ(page.Count(), 5u);
  // Objects are variants, so the visitor fetches the state whatever the type. The comparisons
  // below are on pointers: they test sharing, not equal values.
  const auto& s = [&](std::size_t i) { return std::visit([](const auto& o) { return o.state; }, page.Objects()[i]); };
  EXPECT_EQ(s(0), s(2)) << "q/Q brings back the very same state";
  EXPECT_EQ(s(2), s(3)) << "setting values already in force changes nothing";
  EXPECT_NE(s(0), s(1));
  EXPECT_NE(s(3), s(4));
  EXPECT_EQ(s(1)->ctm.e, 10);
  EXPECT_EQ(s(4)->line_width, 2);
  EXPECT_EQ(s(0)->fill.space, color::DeviceGray());
}

// The path is left open on purpose: s, b and b* close it and show a Z, while the fills leave it as
// written. An empty line stands for an operator that records no object.
TEST(InterpreterTest, PaintingOperators) {
  struct Case {
    const char* op;
    const char* line;
  } cases[] = {
      {"S", "path stroke {M0 0 L10 0 L10 10}"},
      {"s", "path stroke {M0 0 L10 0 L10 10 Z}"},
      {"f", "path fill {M0 0 L10 0 L10 10}"},
      {"F", "path fill {M0 0 L10 0 L10 10}"},
      {"f*", "path fill* {M0 0 L10 0 L10 10}"},
      {"B", "path fill stroke {M0 0 L10 0 L10 10}"},
      {"B*", "path fill* stroke {M0 0 L10 0 L10 10}"},
      {"b", "path fill stroke {M0 0 L10 0 L10 10 Z}"},
      {"b*", "path fill* stroke {M0 0 L10 0 L10 10 Z}"},
      {"n", ""},
  };
  for (const Case& c : cases) {
    std::string expected = c.line[0] ? std::string(c.line) + " ctm=[1 0 0 1 0 0] clip=0\n" : "";
    EXPECT_EQ(DumpOf({std::string("0 0 m 10 0 l 10 10 l ") + c.op}), expected) << c.op;
  }
  // The v curve takes the current point 7 8 as its first control point, and y repeats its end
  // point 15 16 as the second. The h after re adds no second Z, because the rectangle is already
  // closed.
  EXPECT_EQ(DumpOf({"1 2 m 3 4 5 6 7 8 c 9 10 11 12 v 13 14 15 16 y 1 1 4 5 re h S"}),
            "path stroke {M1 2 C3 4 5 6 7 8 C7 8 9 10 11 12 C13 14 15 16 15 16 "
            "M1 1 L5 1 L5 6 L1 6 Z} ctm=[1 0 0 1 0 0] clip=0\n");
}

TEST(InterpreterTest, ClipAppliesAfterThePaintingOperator) {
  // W and W* only mark the path, and the painting operator that follows installs the clip. The
  // first rectangle is therefore painted unclipped, and the second is the first object to see the
  // clip.
  LoadedPage page({"2 0 0 2 0 0 cm 0 0 10 10 re W* f 0 0 1 1 re f 5 5 m W n 0 0 1 1 re f"});
  ASSERT_TRUE(page.Ok());
  ASSERT_EQ(page.Count(), 3u);
  const PathObject& first = page.At<PathObject>(0);
  EXPECT_EQ(first.state->clip, nullptr) << "the clipping path does not clip its own painting";
  const PathObject& second = page.At<PathObject>(1);
  ASSERT_NE(second.state->clip, nullptr);
  EXPECT_EQ(second.state->clip->rule, FillRule::kEvenOdd);
  // The clip keeps its path in user space together with the CTM of its time. That is why the path
  // text still reads 10 and not 20.
  EXPECT_EQ(second.state->clip->ctm.a, 2);
  EXPECT_EQ(testing::PathText(second.state->clip->path), "M0 0 L10 0 L10 10 L0 10 Z");
  // W n with a lone move still clips: a degenerate path, taken as given.
  EXPECT_EQ(testing::ClipDepth(page.At<PathObject>(2).state), 2);
  // Q drops the clip; an empty path's W is no clip at all.
  EXPECT_EQ(DumpOf({"q 0 0 1 1 re W n Q W n 0 0 1 1 re f"}),
            "path fill {M0 0 L1 0 L1 1 L0 1 Z} ctm=[1 0 0 1 0 0] clip=0\n");
}

TEST(InterpreterTest, OperatorErrorsSkipOnlyTheOperator) {
  // Three paths are expected, so each rejected operator must leave both the state and the rest of
  // the stream usable. The extra Q operators meet an empty stack and are ignored.
  LoadedPage page({"(bad) w 1 0 0 rg 0 0 10 10 re f foo bar 1 2 3 m /N 5 l 0 0 5 5 re f "
                   "Q Q Q 9 Tr 1 (x) 2 3 4 5 cm 0 0 1 1 re f"});
  ASSERT_TRUE(page.Ok());
  ASSERT_EQ(page.Count(), 3u);
  const PathObject& first = page.At<PathObject>(0);
  // The string operand makes w fail, so the width remains at its initial 1, while the rg right
  // after it works.
  EXPECT_EQ(first.state->line_width, 1);
  EXPECT_FLOAT_EQ(first.state->fill.rgb[0], 1);
  // "/N 5 l" is skipped; the move of re replaces the lone "2 3 m".
  EXPECT_EQ(testing::PathText(*page.At<PathObject>(1).path), "M0 0 L5 0 L5 5 L0 5 Z");
  EXPECT_EQ(page.At<PathObject>(2).state->ctm.a, 1) << "cm with a string operand is skipped";
  EXPECT_EQ(page.At<PathObject>(2).state->render_mode, 0) << "9 Tr is out of range";
}

TEST(InterpreterTest, ErrorBudgetEndsTheStreamButNotCompatibilitySections) {
  std::string junk;
  // The loop's <= writes one more unknown operator than the limit, so the budget is spent before
  // the rectangle is reached.
  for (int i = 0; i <= base::kMaxErrorsPerStream; ++i) junk += "junk ";
  EXPECT_EQ(DumpOf({junk + "0 0 1 1 re f"}), "");
  // Between BX and EX unknown operators do not count as errors, so the same junk leaves the budget
  // untouched.
  EXPECT_EQ(DumpOf({"BX " + junk + "EX 0 0 1 1 re f"}),
            "path fill {M0 0 L1 0 L1 1 L0 1 Z} ctm=[1 0 0 1 0 0] clip=0\n");
}

TEST(InterpreterTest, SaveStackIsBoundedAndBalanced) {
  std::string content;
  // Going five past the limit on both sides exercises the refused saves and the surplus restores.
  // The width is changed at the deepest point, so reading 1 at the end means that the initial
  // state came back.
  for (std::size_t i = 0; i < kMaxSaveDepth + 5; ++i) content += "q ";
  content += "2 w ";
  for (std::size_t i = 0; i < kMaxSaveDepth + 5; ++i) content += "Q ";
  content += "0 0 1 1 re S";
  LoadedPage page({content});
  ASSERT_TRUE(page.Ok());
  ASSERT_EQ(page.Count(), 1u);
  EXPECT_EQ(page.At<PathObject>(0).state->line_width, 1);
}

// The page budget is shared with forms: a form drawn again and again stops
// once the page has run its operators.
TEST(InterpreterTest, OperatorBudgetCoversForms) {
  PageFixture fixture{"/F Do /F Do /F Do /F Do", "/XObject << /F 5 0 R >>",
               {testing_support::StreamObject(
                   "/Type /XObject /Subtype /Form /BBox [0 0 10 10]",
                   "0 0 1 1 re f 0 0 1 1 re f 0 0 1 1 re f")}};
  LoadedPage page(fixture);
  ASSERT_TRUE(page.Ok());
  // Under the default budget all four forms are drawn, which shows that the shorter list below is
  // due to max_operators alone.
  ASSERT_EQ(page.Count(), 4u);

  PageContext context(page.Document());
  // Do and its form's six operators twice, then Do re f re: the third form
  // keeps one path, and the fourth Do never runs.
  context.max_operators = 18;
  syntax::Object resources = page.GetPage().Resources();
  Interpreter interpreter(context, resources, nullptr, 0);
  std::string content = fixture.content;
  // Run is given a pointer and a length into content, so that string has to stay alive and
  // unchanged during the call.
  interpreter.Run({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
  ObjectListRef list = interpreter.Finish();
  // The count is 7 + 7 for two whole forms, then Do, re, f and re reach 18. Finish still returns
  // what was drawn, including the cut-off third form; its second rectangle was never painted and
  // leaves no path.
  EXPECT_TRUE(context.exhausted);
  EXPECT_EQ(Dump(*list),
            "form ctm=[1 0 0 1 0 0] clip=0\n"
            "  path fill {M0 0 L1 0 L1 1 L0 1 Z} ctm=[1 0 0 1 0 0] clip=1\n"
            "  path fill {M0 0 L1 0 L1 1 L0 1 Z} ctm=[1 0 0 1 0 0] clip=1\n"
            "  path fill {M0 0 L1 0 L1 1 L0 1 Z} ctm=[1 0 0 1 0 0] clip=1\n"
            "form ctm=[1 0 0 1 0 0] clip=0\n"
            "  path fill {M0 0 L1 0 L1 1 L0 1 Z} ctm=[1 0 0 1 0 0] clip=1\n"
            "  path fill {M0 0 L1 0 L1 1 L0 1 Z} ctm=[1 0 0 1 0 0] clip=1\n"
            "  path fill {M0 0 L1 0 L1 1 L0 1 Z} ctm=[1 0 0 1 0 0] clip=1\n"
            "form ctm=[1 0 0 1 0 0] clip=0\n"
            "  path fill {M0 0 L1 0 L1 1 L0 1 Z} ctm=[1 0 0 1 0 0] clip=1\n");
}

// Groups 6 (off), 7 (on); 8 is an OCMD over both; the config turns 6 off.
PageFixture OptionalContentFixture(const std::string& content, const std::string& policy) {
  // The form is object 5 and carries its own /OC, so it is hidden without any marked content
  // around it. The policy text is spliced into the membership dictionary, and an empty string
  // leaves out /P.
  return PageFixture{
      content,
      "/Properties << /off 6 0 R /on 7 0 R /md 8 0 R >> /XObject << /Hid 5 0 R >>",
      {testing_support::StreamObject("/Subtype /Form /BBox [0 0 9 9] /OC 6 0 R", "0 0 9 9 re f"),
       "<< /Type /OCG /Name (off) >>", "<< /Type /OCG /Name (on) >>",
       "<< /Type /OCMD /OCGs [6 0 R 7 0 R] " + policy + " >>"},
      "/OCProperties << /OCGs [6 0 R 7 0 R] /D << /OFF [6 0 R] >> >>"};
}

TEST(InterpreterTest, OptionalContentOffHidesUntilItsEmc) {
  // The rectangle's size tells which section it belongs to: 1 is inside /off, 2 inside /on and 3
  // outside both. The EMC of the nested /Span must not end the hidden section, so the rectangle
  // after it stays hidden too. The two EMC at the end have nothing to close.
  std::string content =
      "/OC /off BDC 0 0 1 1 re f /Span BMC 0 0 1 1 re f EMC 0 0 1 1 re f EMC "
      "/OC /on BDC 0 0 2 2 re f EMC /Hid Do 0 0 3 3 re f EMC EMC";
  EXPECT_EQ(DumpOf(OptionalContentFixture(content, "")),
            "path fill {M0 0 L2 0 L2 2 L0 2 Z} ctm=[1 0 0 1 0 0] clip=0\n"
            "path fill {M0 0 L3 0 L3 3 L0 3 Z} ctm=[1 0 0 1 0 0] clip=0\n");
  // Inline property dictionaries that are not optional content hide nothing.
  EXPECT_EQ(DumpOf(OptionalContentFixture("/OC << /Type /OCG >> BDC 0 0 1 1 re f EMC", "")),
            "path fill {M0 0 L1 0 L1 1 L0 1 Z} ctm=[1 0 0 1 0 0] clip=0\n");
}

TEST(InterpreterTest, MembershipPolicies) {
  struct Case {
    const char* policy;
    // Group 6 is off and 7 is on, so both "any" policies hold and both "all" policies fail.
    // Without /P the result is that of /AnyOn.
    bool visible;
  } cases[] = {{"", true},
               {"/P /AnyOn", true},
               {"/P /AllOn", false},
               {"/P /AnyOff", true},
               {"/P /AllOff", false}};
  for (const Case& c : cases) {
    std::string dump = DumpOf(OptionalContentFixture("/OC /md BDC 0 0 1 1 re f EMC", c.policy));
    EXPECT_EQ(!dump.empty(), c.visible) << c.policy;
  }
}

TEST(InterpreterTest, BaseStateOffWithOnList) {
  PageFixture fixture = OptionalContentFixture("/OC /off BDC 0 0 1 1 re f EMC /OC /on BDC 0 0 2 2 re f EMC", "");
  // This replaces the fixture's configuration and swaps the roles: everything starts off and only
  // group 6 is turned on. The section named /off is therefore drawn and the one named /on is
  // hidden.
  fixture.catalog_extra = "/OCProperties << /OCGs [6 0 R 7 0 R] /D << /BaseState /OFF /ON [6 0 R] >> >>";
  EXPECT_EQ(DumpOf(fixture), "path fill {M0 0 L1 0 L1 1 L0 1 Z} ctm=[1 0 0 1 0 0] clip=0\n");
}

TEST(InterpreterTest, InterpretContentStartsFromTheGivenState) {
  LoadedPage page({"0 0 1 1 re f"});
  ASSERT_TRUE(page.Ok());
  auto initial = std::make_shared<GraphicsState>();
  initial->ctm = base::Matrix{1, 0, 0, -1, 0, 200};
  // The same stream is passed twice, so two paths must appear, both with the given flipped matrix,
  // which maps y to 200 - y.
  ObjectListRef list = InterpretContent(page.Document(), {page.GetPage().Dict().Get("Contents"),
                                                          page.GetPage().Dict().Get("Contents")},
                                        page.GetPage().Resources(), initial);
  EXPECT_EQ(Dump(*list),
            "path fill {M0 0 L1 0 L1 1 L0 1 Z} ctm=[1 0 0 -1 0 200] clip=0\n"
            "path fill {M0 0 L1 0 L1 1 L0 1 Z} ctm=[1 0 0 -1 0 200] clip=0\n");
  // With no streams, no resources and a null state the call still returns a list, since the result
  // is dereferenced directly.
  EXPECT_TRUE(InterpretContent(page.Document(), {}, syntax::Object(), nullptr)->objects.empty());
}

}  // namespace
}  // namespace engine::page
