// SPDX-License-Identifier: Apache-2.0
// Glyph outlines placed by the text matrices, render modes and text clips.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>

#include "unit/render/render_support.h"

namespace engine::render {
namespace {

using testing::Canvas;
using testing::FillObject;
using testing::MakeState;
using testing::RectPath;

// The face is read from the installed system fonts, not from test data. Where this file is absent,
// SetUp's assertion fails each test of the fixture instead of skipping it.
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A font over an installed face whose codes are Unicode.
class FaceFont final : public font::Font {
 public:
  // `face_` is a member of the base class, so it is assigned in the body, not in the initializer
  // list. The face itself comes from the fixture, and several fonts may share it, as the cases of
  // the first test do with different stretches.
  FaceFont(FT_Face face, double stretch) : Font(font::FontKind::kTrueType, syntax::Object()), stretch_(stretch) {
    face_ = face;
  }
  double CharWidth(std::uint32_t) const override { return 500; }
  std::u16string UnicodeOf(std::uint32_t code) const override { return {static_cast<char16_t>(code)}; }
  // FreeType answers 0 for a character the face lacks, and glyph 0 is the face's own missing-glyph
  // shape. Turning it into -1 says that there is no glyph; passing 0 on could put that shape on
  // the canvas.
  int GlyphIndex(std::uint32_t code, bool*) const override {
    FT_UInt index = FT_Get_Char_Index(face_, code);
    return index ? static_cast<int>(index) : -1;
  }
  double GlyphStretch(std::uint32_t) const override { return stretch_; }
  font::CharBox GetCharBBox(std::uint32_t) override { return {}; }

 private:
  double stretch_;
};

class TextRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(FT_Init_FreeType(&library_), 0);
    ASSERT_EQ(FT_New_Face(library_, kFontFile, 0, &face_), 0);
  }
  // googletest runs this even after a failed assertion in SetUp, so either handle may still be
  // null. The face goes first because closing the library destroys its remaining faces.
  void TearDown() override {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }

  // Glyph `code`'s outline box in font units.
  FT_BBox Box(std::uint32_t code) {
    // Unscaled loading gives font units and needs no size set on the face. The glyph slot is
    // overwritten by the next load, so the box is copied out before anything is drawn.
    FT_Load_Glyph(face_, FT_Get_Char_Index(face_, code), FT_LOAD_NO_SCALE);
    FT_BBox box;
    FT_Outline_Get_CBox(&face_->glyph->outline, &box);
    return box;
  }

  // A text object showing `code` at (x, y) of page space (y up) at `size`.
  std::shared_ptr<page::TextObject> Text(std::uint32_t code, double x, double y, double size,
                                         std::shared_ptr<page::GraphicsState> state) {
    auto text = std::make_shared<page::TextObject>();
    text->codes.push_back(page::PlacedCode{code, base::Matrix::Translate(x, y)});
    // This writes into the caller's state, so each text needs a state of its own. `font_` must be
    // set before the call.
    state->font = font_;
    state->font_size = size;
    text->state = state;
    return text;
  }

  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  std::shared_ptr<font::Font> font_;
};

// Page space y up onto a canvas of this height.
constexpr int kHeight = 150;
// Maps y to 150 - y: the baseline at y = 20 used below lands on row 130.
const base::Matrix kFlip{1, 0, 0, -1, 0, kHeight};

TEST_F(TextRenderTest, GlyphLandsWhereItsOutlineBoxMapsTo) {
  struct Case {
    double size, horizontal_scale, stretch, rise;
  } cases[] = {{100, 1, 1, 0}, {100, 0.5, 1, 0}, {60, 1, 2, 0}, {100, 1, 1, 15}};
  FT_BBox box = Box('H');
  double em = face_->units_per_EM;
  for (const Case& c : cases) {
    font_ = std::make_shared<FaceFont>(face_, c.stretch);
    auto state = MakeState();
    state->horizontal_scale = c.horizontal_scale;
    state->rise = c.rise;
    page::ObjectList list;
    list.objects.push_back(*Text('H', 10, 20, c.size, state));
    Canvas canvas(150, kHeight);
    canvas.Draw(list, kFlip);
    // Horizontal scale and stretch act on x only. The third case, size 60 with stretch 2, gives sx
    // = 120 / em but sy = 60 / em.
    double sx = c.size * c.horizontal_scale * c.stretch / em, sy = c.size / em;
    std::vector<int> ink = canvas.InkBounds();
    ASSERT_EQ(ink.size(), 4u);
    EXPECT_NEAR(ink[0], 10 + box.xMin * sx, 1) << c.size << " " << c.horizontal_scale;
    EXPECT_NEAR(ink[2], 10 + box.xMax * sx, 1);
    // The flip makes yMax the top row and yMin the bottom one. A rise of 15 moves the baseline
    // from row 130 up to row 115.
    EXPECT_NEAR(ink[1], kHeight - (20 + c.rise + box.yMax * sy), 1);
    EXPECT_NEAR(ink[3], kHeight - (20 + c.rise + box.yMin * sy), 1);
    EXPECT_EQ(canvas.At((ink[0] + 2), (ink[1] + ink[3]) / 2), 0x000000u);  // the left stem
  }
}

TEST_F(TextRenderTest, RenderModesFillStrokeOrHide) {
  font_ = std::make_shared<FaceFont>(face_, 1);
  struct Case {
    int mode;
    bool ink;
    // Half of the line width of 4 falls outside the outline, hence 2.
    int grow;  // pixels the stroke adds on each side
  } cases[] = {{0, true, 0}, {1, true, 2}, {2, true, 2}, {3, false, 0}, {4, true, 0}, {7, false, 0}};
  std::vector<int> filled;
  for (const Case& c : cases) {
    auto state = MakeState({0, 0, 0}, {0, 0, 0});
    state->render_mode = c.mode;
    state->line_width = 4;
    page::ObjectList list;
    list.objects.push_back(*Text('H', 10, 20, 100, state));
    Canvas canvas(150, kHeight);
    canvas.Draw(list, kFlip);
    std::vector<int> ink = canvas.InkBounds();
    // Mode 0 must stay the first case: its bounds are the measure for the later ones.
    if (c.mode == 0) filled = ink;
    if (!c.ink) {
      EXPECT_EQ(ink[0], -1) << c.mode;
      continue;
    }
    ASSERT_EQ(filled.size(), 4u);
    EXPECT_NEAR(ink[0], filled[0] - c.grow, 1) << c.mode;
    EXPECT_NEAR(ink[3], filled[3] + c.grow, 1) << c.mode;
  }
}

TEST_F(TextRenderTest, TextClipKeepsOnlyTheGlyphArea) {
  font_ = std::make_shared<FaceFont>(face_, 1);
  page::ObjectList reference;
  reference.objects.push_back(*Text('H', 10, 20, 100, MakeState()));
  Canvas glyph(150, kHeight);
  glyph.Draw(reference, kFlip);

  auto clip = std::make_shared<page::ClipNode>();
  clip->is_text = true;
  clip->text.push_back(Text('H', 10, 20, 100, MakeState()));
  auto state = MakeState();
  state->clip = clip;
  page::ObjectList list;
  list.objects.push_back(FillObject(RectPath(0, 0, 150, kHeight), state));
  Canvas clipped(150, kHeight);
  clipped.Draw(list, kFlip);
  // Without smoothing a pixel is either inked or white, so filling the whole canvas through the
  // clip must match the drawn glyph exactly.
  EXPECT_EQ(clipped.Picture(), glyph.Picture());

  // A text clip with no glyphs clips everything away.
  auto empty = std::make_shared<page::ClipNode>();
  // The flag alone makes this a text clip; its list of texts stays empty.
  empty->is_text = true;
  auto none = MakeState();
  none->clip = empty;
  page::ObjectList nothing;
  nothing.objects.push_back(FillObject(RectPath(0, 0, 150, kHeight), none));
  Canvas blank(150, kHeight);
  blank.Draw(nothing, kFlip);
  EXPECT_EQ(blank.InkBounds()[0], -1);
}

TEST_F(TextRenderTest, MissingGlyphsAndZeroSizesDrawNothing) {
  font_ = std::make_shared<FaceFont>(face_, 1);
  page::ObjectList list;
  list.objects.push_back(*Text(0xE000, 10, 20, 100, MakeState()));  // no glyph for the code
  list.objects.push_back(*Text('H', 10, 20, 0, MakeState()));
  // NaN compares false with everything, so a plain test for sizes at or below zero would let it
  // pass.
  list.objects.push_back(*Text('H', 10, 20, NAN, MakeState()));
  Canvas canvas(150, kHeight);
  canvas.Draw(list, kFlip);
  EXPECT_EQ(canvas.InkBounds()[0], -1);
}

}  // namespace
}  // namespace engine::render
