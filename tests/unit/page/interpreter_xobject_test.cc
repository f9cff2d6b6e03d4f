// SPDX-License-Identifier: Apache-2.0
// Forms (nesting, cycles, groups), images and inline images.
#include <gtest/gtest.h>

#include "engine/base/limits.h"
#include "engine/page/interpreter.h"
#include "unit/page/page_test_support.h"

namespace engine::page {
namespace {

using testing::Dump;
using testing::LoadedPage;
using testing::PageFixture;
using testing_support::StreamObject;

// Takes the whole fixture, as these tests need their own XObject resources and streams. A failed
// load counts as a test failure and gives an empty string.
std::string DumpOf(const PageFixture& fixture) {
  LoadedPage page(fixture);
  EXPECT_TRUE(page.Ok());
  return page.Ok() ? Dump(page.GetPage().Objects()) : std::string();
}

// A form object records the CTM at its Do, and its /Matrix applies only to what it contains. So
// the outer form shows the page's [1 0 0 1 3 0], the inner one [2 0 0 2 3 0], and the innermost
// path 2 * 5 + 3 = 13 and 2 * 5 = 10. Each BBox adds one clip node for the contents, and the last
// page path shows that both CTM and clip are restored after Do.
TEST(InterpreterXObjectTest, NestedFormsComposeMatricesAndClips) {
  PageFixture fixture{"1 0 0 1 3 0 cm /A Do 0 0 1 1 re f",
               "/XObject << /A 5 0 R >>",
               {StreamObject("/Subtype /Form /BBox [0 0 50 50] /Matrix [2 0 0 2 0 0] "
                             "/Resources << /XObject << /B 6 0 R >> >>",
                             "/B Do"),
                StreamObject("/Subtype /Form /BBox [0 0 10 10] /Matrix [1 0 0 1 5 5]",
                             "0 0 1 1 re f")}};
  EXPECT_EQ(DumpOf(fixture),
            "form ctm=[1 0 0 1 3 0] clip=0\n"
            "  form ctm=[2 0 0 2 3 0] clip=1\n"
            "    path fill {M0 0 L1 0 L1 1 L0 1 Z} ctm=[2 0 0 2 13 10] clip=2\n"
            "path fill {M0 0 L1 0 L1 1 L0 1 Z} ctm=[1 0 0 1 3 0] clip=0\n");
  // Loaded a second time to look at fields that the dump leaves out: the form's matrix, its BBox
  // and the clip path itself.
  LoadedPage page(fixture);
  ASSERT_TRUE(page.Ok());
  const FormObject& outer = page.At<FormObject>(0);
  EXPECT_EQ(outer.matrix.a, 2);
  EXPECT_EQ(outer.bbox.right, 50);
  const auto& inner = std::get<FormObject>(outer.objects->objects.at(0));
  const auto& path = std::get<PathObject>(inner.objects->objects.at(0));
  // The clip path keeps the BBox in its own coordinates and is paired with the CTM in force inside
  // the form.
  EXPECT_EQ(testing::PathText(path.state->clip->path), "M0 0 L10 0 L10 10 L0 10 Z");
  EXPECT_EQ(path.state->clip->ctm.e, 13) << "the BBox lies in the form's space";
}

// A Do is dropped only when its form is already being drawn further up the chain. Other therefore
// appears inside Me and again on the page, where it draws Me in turn. The rest of each content
// stream still runs after a dropped Do: Other's 2 x 2 path follows its refused /Me.
TEST(InterpreterXObjectTest, FormThatDrawsItselfStops) {
  PageFixture fixture{"/Me Do /Other Do",
               "/XObject << /Me 5 0 R /Other 6 0 R >>",
               {StreamObject("/Subtype /Form /BBox [0 0 9 9] /Resources << /XObject << /Me 5 0 R "
                             "/Other 6 0 R >> >>",
                             "0 0 1 1 re f /Me Do /Other Do"),
                StreamObject("/Subtype /Form /BBox [0 0 9 9] /Resources << /XObject << /Me 5 0 R "
                             ">> >>",
                             "/Me Do 0 0 2 2 re f")}};
  EXPECT_EQ(DumpOf(fixture),
            "form ctm=[1 0 0 1 0 0] clip=0\n"
            "  path fill {M0 0 L1 0 L1 1 L0 1 Z} ctm=[1 0 0 1 0 0] clip=1\n"
            "  form ctm=[1 0 0 1 0 0] clip=1\n"
            "    path fill {M0 0 L2 0 L2 2 L0 2 Z} ctm=[1 0 0 1 0 0] clip=2\n"
            "form ctm=[1 0 0 1 0 0] clip=0\n"
            "  form ctm=[1 0 0 1 0 0] clip=1\n"
            "    path fill {M0 0 L1 0 L1 1 L0 1 Z} ctm=[1 0 0 1 0 0] clip=2\n"
            "  path fill {M0 0 L2 0 L2 2 L0 2 Z} ctm=[1 0 0 1 0 0] clip=1\n");
}

TEST(InterpreterXObjectTest, DeepChainsOfFormsStopAtTheDepthLimit) {
  PageFixture fixture{"/X Do", "/XObject << /X 5 0 R >>", {}};
  // More forms than the limit allows, so the chain must be cut well before the last one, the only
  // form that paints a path.
  const int forms = base::kMaxFormDepth + 6;
  for (int i = 0; i < forms; ++i) {
    // Form i is object 5 + i, so the next one is 6 + i. The last form names an object that does
    // not exist, which does no harm because its content never uses /X.
    std::string next = std::to_string(6 + i) + " 0 R";
    fixture.extra.push_back(StreamObject("/Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << "
                                      "/X " + next + " >> >>",
                                      i + 1 < forms ? "/X Do" : "0 0 1 1 re f"));
  }
  LoadedPage page(fixture);
  ASSERT_TRUE(page.Ok());
  int depth = 0;
  const ObjectList* list = &page.GetPage().Objects();
  // Follows the first object of each list downwards, counting forms until a list is empty or
  // starts with something else.
  while (!list->objects.empty() && std::holds_alternative<FormObject>(list->objects[0])) {
    list = std::get<FormObject>(list->objects[0]).objects.get();
    ++depth;
  }
  EXPECT_EQ(depth, base::kMaxFormDepth);
  // The deepest form is kept as an object, but its own Do adds nothing, so its list is empty.
  EXPECT_TRUE(list->objects.empty());
}

// Alpha 0.5 and Multiply belong to the group as a whole, so they stay on the form's state. Its
// contents start again from alpha 1 and Normal; otherwise the alpha would count twice, once on the
// path and once on the group.
TEST(InterpreterXObjectTest, TransparencyGroupResetsAlphaInside) {
  PageFixture fixture{"/G1 gs /F Do",
               "/XObject << /F 5 0 R >> /ExtGState << /G1 << /ca 0.5 /BM /Multiply >> >>",
               {StreamObject("/Subtype /Form /BBox [0 0 9 9] /Group << /S /Transparency /I true "
                             "/CS /DeviceRGB >>",
                             "0 0 1 1 re f"),
                StreamObject("/Subtype /Form /BBox [0 0 9 9]", "0 0 1 1 re f")}};
  LoadedPage page(fixture);
  ASSERT_TRUE(page.Ok());
  const FormObject& form = page.At<FormObject>(0);
  ASSERT_TRUE(form.group.has_value());
  EXPECT_TRUE(form.group->isolated);
  // The group dictionary has no /K entry, so knockout must come out as false.
  EXPECT_FALSE(form.group->knockout);
  EXPECT_EQ(form.group->space, color::DeviceRgb());
  EXPECT_EQ(form.state->fill_alpha, 0.5);
  const auto& child = std::get<PathObject>(form.objects->objects.at(0));
  EXPECT_EQ(child.state->fill_alpha, 1);
  EXPECT_EQ(child.state->blend, BlendMode::kNormal);
}

// A name missing from the resources draws nothing, and the path after it shows that the content
// goes on. The pixel data is built with an explicit length because its first byte is zero, which
// would end a plain C string.
TEST(InterpreterXObjectTest, ImagesAreLoadedOncePerPage) {
  PageFixture fixture{"q 10 0 0 10 0 0 cm /Im Do Q /Im Do /Missing Do 0 0 1 1 re f",
               "/XObject << /Im 5 0 R >>",
               {StreamObject("/Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
                             "/BitsPerComponent 8",
                             std::string("\x00\xff", 2))}};
  LoadedPage page(fixture);
  ASSERT_TRUE(page.Ok());
  EXPECT_EQ(Dump(page.GetPage().Objects()),
            "image 2x1 ctm=[10 0 0 10 0 0] clip=0\n"
            "image 2x1 ctm=[1 0 0 1 0 0] clip=0\n"
            "path fill {M0 0 L1 0 L1 1 L0 1 Z} ctm=[1 0 0 1 0 0] clip=0\n");
  // Compares the image handles, not the pixels: both Do operators must share one loaded image.
  EXPECT_EQ(page.At<ImageObject>(0).image, page.At<ImageObject>(1).image);
}

// The unfiltered image needs 4 * 1 bytes, which are exactly " EI ", so the marker inside the data
// must be skipped by length. In the filtered one the first EI is followed by byte 01 and not by
// white space, so it must not count as the end. The rectangles are 1, 2 and 3 units wide to tell
// the three contents apart.
TEST(InterpreterXObjectTest, InlineImagesEndAtTheRightEI) {
  std::string unfiltered = "BI /W 4 /H 1 /BPC 8 /CS /G ID  EI \nEI 0 0 1 1 re f";
  std::string filtered = std::string("BI /W 1 /H 1 /BPC 8 /CS /G /F /AHx ID ff EI\x01 EI\n") +
                         "0 0 2 2 re f";
  // The braces make a PageFixture with only its content set; the other members stay empty.
  EXPECT_EQ(DumpOf({unfiltered}),
            "image 4x1 ctm=[1 0 0 1 0 0] clip=0\n"
            "path fill {M0 0 L1 0 L1 1 L0 1 Z} ctm=[1 0 0 1 0 0] clip=0\n");
  EXPECT_EQ(DumpOf({filtered}),
            "image 1x1 ctm=[1 0 0 1 0 0] clip=0\n"
            "path fill {M0 0 L2 0 L2 2 L0 2 Z} ctm=[1 0 0 1 0 0] clip=0\n");
  // An inline image whose colour space is a resource name.
  EXPECT_EQ(DumpOf({"BI /W 1 /H 1 /BPC 8 /CS /Cs1 ID \x01\x02\x03\nEI 0 0 3 3 re f",
                    "/ColorSpace << /Cs1 /DeviceRGB >>"}),
            "image 1x1 ctm=[1 0 0 1 0 0] clip=0\n"
            "path fill {M0 0 L3 0 L3 3 L0 3 Z} ctm=[1 0 0 1 0 0] clip=0\n");
}

}  // namespace
}  // namespace engine::page
