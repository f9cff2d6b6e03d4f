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

// Points of a path mapped by `m` onto `out`, as long as `out` stays within
// the path limit.
void AppendMapped(const std::vector<page::PathVerb>& verbs, const std::vector<base::Point>& points,
                  const base::Matrix& m, page::Path& out) {
  if (out.PointCount() + points.size() > base::kMaxPathPoints) return;
  std::size_t next = 0;
  auto take = [&] { return next < points.size() ? m.Apply(points[next++]) : m.Apply({}); };
  for (page::PathVerb verb : verbs) {
    switch (verb) {
      case page::PathVerb::kMove: out.MoveTo(take()); break;
      case page::PathVerb::kLine: {
        base::Point p = take();
        if (!out.HasCurrentPoint()) out.MoveTo(p);
        out.LineTo(p);
        break;
      }
      case page::PathVerb::kCurve: {
        base::Point c1 = take(), c2 = take(), end = take();
        if (!out.HasCurrentPoint()) out.MoveTo(c1);
        out.CurveTo(c1, c2, end);
        break;
      }
      case page::PathVerb::kClose: out.Close(); break;
    }
  }
}

// The rectangle (x0, y0) to (x1, y1) mapped by `m`, as a closed polygon.
void AppendBox(double x0, double y0, double x1, double y1, const base::Matrix& m, page::Path& out) {
  if (out.PointCount() + 4 > base::kMaxPathPoints) return;
  out.MoveTo(m.Apply({x0, y0}));
  out.LineTo(m.Apply({x1, y0}));
  out.LineTo(m.Apply({x1, y1}));
  out.LineTo(m.Apply({x0, y1}));
  out.Close();
}

// The area that a glyph's objects paint, through `display` (glyph space to
// the device): filled paths, and the square of each image. False when an
// object paints in a way without an area at hand (strokes alone, shadings,
// text).
bool AppendPaintedArea(const page::ObjectList& list, const base::Matrix& display, int depth,
                       page::Path& out) {
  for (const page::PageObject& object : list.objects) {
    if (const auto* path = std::get_if<page::PathObject>(&object)) {
      if (!path->fill) return false;
      if (!path->path || !path->state) continue;
      AppendMapped(path->path->Verbs(), path->path->Points(), path->state->ctm.Then(display), out);
    } else if (const auto* image = std::get_if<page::ImageObject>(&object)) {
      if (image->state) AppendBox(0, 0, 1, 1, image->state->ctm.Then(display), out);
    } else if (const auto* form = std::get_if<page::FormObject>(&object)) {
      // Children carry the form matrix in their own CTMs.
      if (!form->objects || depth >= base::kMaxFormDepth) continue;
      if (!AppendPaintedArea(*form->objects, display, depth + 1, out)) return false;
    } else {
      return false;
    }
  }
  return true;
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
  auto glyphs = [&] { DrawType3Glyphs(text, frame, glyph_to_text, user_to_device); };
  if (grouped) {
    target_.DrawGroup(GroupSource{true, false, glyphs}, composite.composite);
  } else {
    glyphs();
  }
}

void Walker::DrawType3Glyphs(const page::TextObject& text, const Frame& frame,
                             const base::Matrix& glyph_to_text,
                             const base::Matrix& user_to_device) {
  const page::GraphicsState& state = *text.state;
  CPDF_Document* document = options_.document;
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

// Text clips made of Type 3 glyphs clip to what the glyphs paint: their
// filled paths as one nonzero area (a glyph's even-odd holes fill in), and
// images by the square they cover. A glyph whose procedure cannot be run,
// or which paints without such an area, stands in with its box: the
// font's FontBBox through its FontMatrix. Outlines of other fonts in the
// same clip join the area.
bool Walker::AppendTextClipShapes(const page::ClipNode& node, const Frame& frame, page::Path& out) {
  for (const auto& text : node.text) {
    if (!text || !text->state || !text->state->font) continue;
    if (text->state->font->IsType3()) {
      if (!AppendType3Shapes(*text, frame, out)) return false;
      continue;
    }
    std::vector<PlacedGlyph> glyphs;
    AppendGlyphs(*text, frame.display, glyphs);
    for (const PlacedGlyph& glyph : glyphs) {
      const GlyphPath& path = glyphs_.Get(glyph.face, glyph.index);
      AppendMapped(path.verbs, path.points, glyph.matrix, out);
    }
  }
  return true;
}

bool Walker::AppendType3Shapes(const page::TextObject& text, const Frame& frame, page::Path& out) {
  const page::GraphicsState& state = *text.state;
  font::Font& font = *state.font;
  base::Matrix size = TextSizeMatrix(state);
  base::Matrix glyph_to_text = Type3FontMatrix(font).Then(size);
  base::Matrix user_to_device = state.ctm.Then(frame.display);
  CPDF_Document* document = options_.document;
  for (const page::PlacedCode& placed : text.codes) {
    base::Matrix text_to_device = placed.text_matrix.Then(user_to_device);
    const CPDF_Document::Type3Glyph* glyph = nullptr;
    if (document && frame.type3_depth < base::kMaxType3Depth) {
      try {
        glyph = document->GetType3Glyph(font, placed.code, frame.type3_depth);
      } catch (const std::exception&) {
        glyph = nullptr;
      }
    }
    base::Matrix glyph_to_device = glyph_to_text.Then(text_to_device);
    if (glyph && glyph->objects && Placeable(glyph_to_device) &&
        AppendPaintedArea(*glyph->objects, glyph_to_device, 0, out)) {
      continue;
    }
    // The box is in thousandths of text space.
    font::CharBox box = font.GetCharBBox(placed.code);
    if (box.right <= box.left || box.top <= box.bottom) return false;
    AppendBox(box.left / 1000.0, box.bottom / 1000.0, box.right / 1000.0, box.top / 1000.0,
              size.Then(text_to_device), out);
  }
  return true;
}

}  // namespace engine::render
