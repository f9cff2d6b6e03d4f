// SPDX-License-Identifier: Apache-2.0
// Text objects: glyph outlines of FreeType faces, and Type 3 glyph
// procedures drawn as object lists of their own.
#include <exception>

#include "engine/base/limits.h"
#include "engine/page/document.h"
#include "engine/render/walker.h"

namespace engine::render {
namespace {

// Text space of one code before the text matrix: size, horizontal scale and
// rise, as every code of the object shares them.
base::Matrix TextSizeMatrix(const page::GraphicsState& state) {
  return base::Matrix{state.font_size * state.horizontal_scale, 0, 0, state.font_size, 0,
                      state.rise};
}

bool Fills(int mode) { return mode == 0 || mode == 2; }
bool Strokes(int mode) { return mode == 1 || mode == 2; }

// A Type 3 font's FontMatrix, from its dictionary: glyph space to text space.
base::Matrix Type3FontMatrix(const font::Font& font) {
  std::optional<base::Matrix> m = font.Dict().MatrixAt("FontMatrix");
  return m && Placeable(*m) ? *m : base::Matrix::Scale(0.001, 0.001);
}

}  // namespace

// Glyph outlines are unscaled FreeType outlines in font units. One em is
// units_per_EM units, so font units reach text space through
// Scale(stretch / units_per_EM, 1 / units_per_EM), where the stretch widens
// substitute glyphs to the PDF width. Text space reaches the device through
// [size*Th 0 0 size 0 rise] x text matrix of the code x CTM x display.
// Font::FontMatrix() is not used for FreeType faces: their own units per em
// say the same more exactly (fonts of 2048 units, CFF matrices). Vertical
// fonts need nothing more: each code's text matrix already puts the glyph's
// vertical origin at the pen position.
void Walker::AppendGlyphs(const page::TextObject& text, const base::Matrix& display,
                          std::vector<PlacedGlyph>& out) const {
  const page::GraphicsState* state = text.state.get();
  if (!state || !state->font || state->font->IsType3()) return;
  const font::Font& font = *state->font;
  font::FaceHandle face = font.Face();
  int units = GlyphCache::UnitsPerEm(face);
  if (units <= 0) return;
  base::Matrix size = TextSizeMatrix(*state);
  base::Matrix user_to_device = state->ctm.Then(display);
  for (const page::PlacedCode& placed : text.codes) {
    int index = font.GlyphIndex(placed.code);
    if (index < 0) continue;
    double stretch = font.GlyphStretch(placed.code);
    base::Matrix m{stretch / units, 0, 0, 1.0 / units, 0, 0};
    m = m.Then(size).Then(placed.text_matrix).Then(user_to_device);
    if (!m.IsFinite()) continue;
    out.push_back(PlacedGlyph{face, index, m});
  }
}

void Walker::Draw(const page::TextObject& text, const Frame& frame) {
  const page::GraphicsState* state = text.state.get();
  if (!state || !state->font || text.codes.empty()) return;
  // Modes 4 to 7 add their outlines to the clip, which the clip chain of
  // later objects carries; what shows here is the part of modes 0 to 3.
  int mode = state->render_mode & 3;
  if (mode == 3) return;
  if (state->font->IsType3()) {
    DrawType3(text, frame);
    return;
  }
  std::vector<PlacedGlyph> glyphs;
  AppendGlyphs(text, frame.display, glyphs);
  if (glyphs.empty()) return;
  ApplyClip(state->clip, frame);
  Outline outline{nullptr, base::Matrix{}, &glyphs, page::FillRule::kNonZero};
  if (Fills(mode)) {
    ResolvedPaint paint;
    ResolvePaint(FillPaint(*state, frame), frame, paint);
    ResolvedComposite composite;
    ResolveComposite(*state, state->fill_alpha, frame, composite);
    if (paint.visible) Fill(outline, paint, composite.composite);
  }
  base::Matrix user_to_device = state->ctm.Then(frame.display);
  if (Strokes(mode) && Placeable(user_to_device)) {
    ResolvedPaint paint;
    ResolvePaint(StrokePaint(*state, frame), frame, paint);
    ResolvedComposite composite;
    ResolveComposite(*state, state->stroke_alpha, frame, composite);
    if (paint.visible) {
      target_.Stroke(outline, MakeStrokeStyle(*state, user_to_device), paint.source,
                     composite.composite);
    }
  }
}

// Type 3 glyphs are small object lists in glyph space, cached by the
// document, so they cannot carry the text's alpha, blend mode or soft mask
// in their own states: those apply to the object's glyphs as one group.
void Walker::DrawType3(const page::TextObject& text, const Frame& frame) {
  const page::GraphicsState& state = *text.state;
  CPDF_Document* document = options_.document;
  if (!document || frame.type3_depth >= base::kMaxType3Depth) return;
  base::Matrix glyph_to_text = Type3FontMatrix(*state.font).Then(TextSizeMatrix(state));
  base::Matrix user_to_device = state.ctm.Then(frame.display);
  ApplyClip(state.clip, frame);
  ResolvedComposite composite;
  ResolveComposite(state, state.fill_alpha, frame, composite);
  bool grouped = composite.composite.alpha < 1 || composite.composite.mask ||
                 composite.composite.blend != page::BlendMode::kNormal;
  if (grouped) target_.BeginGroup();
  ScopeExit close_group([&] {
    if (grouped) target_.EndGroup(composite.composite);
  });
  for (const page::PlacedCode& placed : text.codes) {
    const CPDF_Document::Type3Glyph* glyph = nullptr;
    try {
      glyph = document->GetType3Glyph(*state.font, placed.code, frame.type3_depth);
    } catch (const std::exception&) {
      continue;
    }
    if (!glyph || !glyph->objects) continue;
    Frame inner = frame;
    inner.display = glyph_to_text.Then(placed.text_matrix).Then(user_to_device);
    if (!Placeable(inner.display)) continue;
    inner.type3_depth = frame.type3_depth + 1;
    inner.cache_masks = false;
    if (!glyph->colored) inner.forced_paint = frame.forced_paint ? frame.forced_paint : &state.fill;
    EnterLevel(false);
    ScopeExit leave([this] { LeaveLevel(); });
    DrawList(*glyph->objects, inner);
  }
}

}  // namespace engine::render
