// SPDX-License-Identifier: Apache-2.0
// Text objects: the text state operators, positioning, and showing strings
// into one text object per operator with each code's text matrix.
#include <algorithm>
#include <cmath>

#include "engine/base/error.h"
#include "engine/page/interpreter_internal.h"

namespace engine::page {
namespace {

// Turns text operators into one TextObject per string-showing operator, with each code stored
// beside its matrix. line_matrix_ holds the start of the line and text_matrix_ the pen:
// positioning operators set both, while showing text moves only the pen. ShowString and AdjustText
// fill a TextRun, which FinishRun gives its state and emits. Runs in clipping render modes also
// gather in text_clip_ from BT on, and ET joins them into one clip node.
base::Matrix Translated(double tx, double ty, const base::Matrix& m) {
  return base::Matrix::Translate(tx, ty).Then(m);
}

}  // namespace

void Interpreter::BeginText(Args) {
  text_matrix_ = line_matrix_ = base::Matrix{};
  text_clip_used_ = false;
  text_clip_.clear();
}

void Interpreter::EndText(Args) {
  text_matrix_ = line_matrix_ = base::Matrix{};
  // The flag, not the list, decides: a clipping run without codes still leads to a clip node, one
  // with no text in it.
  if (!text_clip_used_) return;
  text_clip_used_ = false;
  auto node = std::make_shared<ClipNode>();
  node->is_text = true;
  node->ctm = state_.ctm;
  node->text = std::move(text_clip_);
  // A moved-from vector has unspecified contents, so it is emptied explicitly.
  text_clip_.clear();
  PushClip(std::move(node));
}

void Interpreter::SetCharSpacing(Args args) {
  if (args[0].number != state_.char_spacing) Mutable().char_spacing = args[0].number;
}

void Interpreter::SetWordSpacing(Args args) {
  if (args[0].number != state_.word_spacing) Mutable().word_spacing = args[0].number;
}

void Interpreter::SetHorizontalScale(Args args) {
  // The operand is a percentage: 50 is stored as 0.5.
  double scale = args[0].number / 100;
  if (scale != state_.horizontal_scale) Mutable().horizontal_scale = scale;
}

void Interpreter::SetLeading(Args args) {
  if (args[0].number != state_.leading) Mutable().leading = args[0].number;
}

void Interpreter::SetRise(Args args) {
  if (args[0].number != state_.rise) Mutable().rise = args[0].number;
}

void Interpreter::SetRenderMode(Args args) {
  double mode = args[0].number;
  // The negated form also rejects NaN, which must not reach the cast below. Fractions are cut off,
  // so 2.7 means mode 2.
  if (!(mode >= 0 && mode <= 7)) base::ThrowSyntax("bad text render mode");
  int m = static_cast<int>(mode);
  if (m != state_.render_mode) Mutable().render_mode = m;
}

std::shared_ptr<font::Font> Interpreter::FontNamed(const std::string& name) {
  // Cached by name in this interpreter only, since a name has meaning only within its resources_.
  auto it = fonts_.find(name);
  if (it != fonts_.end()) return it->second;
  syntax::Object dict = Resource("Font", name);
  font::FontCache& cache = context_.document.Fonts();
  // A name missing from the resources still shows its text in a stock face.
  std::shared_ptr<font::Font> font = dict.IsDict() ? cache.GetFont(dict) : nullptr;
  if (!font) font = cache.GetStockFont();
  // Once the map is full, further fonts still work but are looked up on each use.
  if (fonts_.size() < base::kMaxOperands) fonts_.emplace(name, font);
  return font;
}

void Interpreter::SetFont(Args args) {
  std::shared_ptr<font::Font> font = FontNamed(args[0].text);
  double size = args[1].number;
  if (font == state_.font && size == state_.font_size) return;
  GraphicsState& s = Mutable();
  s.font = std::move(font);
  s.font_size = size;
}

font::Font& Interpreter::CurrentFont() {
  if (!state_.font) {
    // Text shown before any Tf: the stock face keeps it visible and advancing.
    std::shared_ptr<font::Font> stock = context_.document.Fonts().GetStockFont();
    if (!stock) base::ThrowFormat("no font");
    // Stored in the state, so that the snapshot taken later for the text object carries the font
    // as well.
    Mutable().font = std::move(stock);
  }
  return *state_.font;
}

void Interpreter::MoveText(Args args) {
  // The offset counts from the start of the line, not from the pen: after text on a line begun at
  // (72, 700), 0 -14 Td goes to (72, 686) when the text matrix has no scaling.
  line_matrix_ = Translated(args[0].number, args[1].number, line_matrix_);
  text_matrix_ = line_matrix_;
}

void Interpreter::MoveTextSetLeading(Args args) {
  // The leading is the negated offset, so 0 -14 TD sets 14 and a later T* moves down by the same
  // 14.
  if (-args[1].number != state_.leading) Mutable().leading = -args[1].number;
  MoveText(args);
}

void Interpreter::SetTextMatrix(Args args) {
  base::Matrix m{args[0].number, args[1].number, args[2].number,
                 args[3].number, args[4].number, args[5].number};
  if (!m.IsFinite()) base::ThrowFormat("Tm overflows");
  text_matrix_ = line_matrix_ = m;
}

void Interpreter::NextLine(Args) {
  line_matrix_ = Translated(0, -state_.leading, line_matrix_);
  text_matrix_ = line_matrix_;
}

void Interpreter::GlyphWidth(Args) {
  // d0: a coloured glyph; nothing to do outside glyph procedures.
}

void Interpreter::GlyphWidthBox(Args) {
  if (!glyph_procedure_) return;
  // The flag reports the glyph as uncoloured to whoever runs the procedure; ignore_colors_ makes
  // the colour operators after d1 do nothing.
  glyph_uncolored_ = true;
  ignore_colors_ = true;
}

// Showing -------------------------------------------------------------------

void Interpreter::ShowText(Args args) {
  TextRun run;
  ShowString(run, args[0].text);
  FinishRun(run);
}

void Interpreter::ShowTextArray(Args args) {
  // One run spans the whole array, so its strings become a single object.
  TextRun run;
  for (const content::Operand& item : args[0].items) {
    if (item.IsString()) {
      ShowString(run, item.text);
    } else if (item.IsNumber()) {
      AdjustText(item.number);
    }
  }
  FinishRun(run);
}

void Interpreter::NextLineShowText(Args args) {
  NextLine(args);
  ShowText(args);
}

void Interpreter::SetSpacingShowText(Args args) {
  if (args[0].number != state_.word_spacing) Mutable().word_spacing = args[0].number;
  if (args[1].number != state_.char_spacing) Mutable().char_spacing = args[1].number;
  NextLine(args);
  // The two spacings come first; dropping them puts the string at index 0, where ShowText expects
  // it.
  ShowText(args.subspan(2));
}

// A TJ number moves the pen against the writing direction by thousandths
// of the font size.
void Interpreter::AdjustText(double amount) {
  const GraphicsState& s = State();
  // A number may come before any string has made CurrentFont choose a face, so the font can be
  // null here; the text then counts as horizontal.
  bool vertical = s.font && s.font->IsVertical();
  // At size 12, an amount of 250 gives -3, or -1.5 once a horizontal scale of 0.5 is applied.
  // Vertical shifts are not scaled.
  double shift = -amount / 1000 * s.font_size;
  text_matrix_ = vertical ? Translated(0, shift, text_matrix_)
                          : Translated(shift * s.horizontal_scale, 0, text_matrix_);
}

void Interpreter::ShowString(TextRun& run, const std::string& bytes) {
  font::Font& font = CurrentFont();
  const GraphicsState& s = State();
  const double size = s.font_size;
  const double scale = s.horizontal_scale;
  const bool vertical = font.IsVertical();
  // Hidden text skips the boxes but still moves the pen, so visible text after it lands in the
  // right place.
  const bool measure = !Hidden();
  std::string_view view(bytes);
  std::size_t offset = 0;
  while (offset < view.size()) {
    std::size_t before = offset;
    std::uint32_t code = font.NextCode(view, offset);
    // If the font reports no progress or runs past the end, one byte is consumed, which guarantees
    // that the loop ends.
    if (offset <= before || offset > view.size()) offset = before + 1;  // always consume
    std::size_t length = offset - before;
    double spacing = s.char_spacing + (font.IsWordSpace(code, length) ? s.word_spacing : 0);
    if (vertical) {
      font::Font::VerticalMetrics v = font.CharVerticalMetrics(code);
      // Shifts the glyph from its vertical origin to the pen: origin (500, 880) at size 10 and
      // scale 1 moves it by (-5, -8.8).
      base::Matrix glyph =
          Translated(-v.origin_x / 1000 * size * scale, -v.origin_y / 1000 * size, text_matrix_);
      run.object.codes.push_back({code, glyph});
      if (measure) AddGlyphBox(run, code, glyph);
      text_matrix_ = Translated(0, v.advance_y / 1000 * size + spacing, text_matrix_);
    } else {
      run.object.codes.push_back({code, text_matrix_});
      if (measure) AddGlyphBox(run, code, text_matrix_);
      // Spacing is scaled along with the width: width 500, size 12, spacing 1 and scale 0.5 give
      // (6 + 1) * 0.5 = 3.5.
      double advance = (font.CharWidth(code) / 1000 * size + spacing) * scale;
      text_matrix_ = Translated(advance, 0, text_matrix_);
    }
  }
}

void Interpreter::AddGlyphBox(TextRun& run, std::uint32_t code, const base::Matrix& glyph_matrix) {
  const GraphicsState& s = State();
  // Asked for every code: CID fonts report glyphs that fail to load here.
  font::CharBox box = state_.font->GetCharBBox(code);
  // Applies size, scale and rise before the glyph's matrix. The CTM is left out, so bounds are in
  // user space.
  base::Matrix rendering =
      base::Matrix{s.font_size * s.horizontal_scale, 0, 0, s.font_size, 0, s.rise}.Then(
          glyph_matrix);
  if (box.left == box.right || box.top == box.bottom) {
    // A first code with an empty box, such as a space, seeds the bounds with a point so that a
    // blank run still has a position. any_box stays false, so the first real box replaces that
    // point.
    if (!run.any_box && run.object.codes.size() == 1) {
      base::Point origin = rendering.Apply({0, 0});
      run.object.bounds = {origin.x, origin.y, origin.x, origin.y};
    }
    return;
  }
  base::Rect glyph{box.left / 1000.0, box.bottom / 1000.0, box.right / 1000.0, box.top / 1000.0};
  base::Rect mapped = rendering.ApplyRect(glyph.Normalized());
  run.object.bounds = run.any_box ? run.object.bounds.Union(mapped) : mapped;
  run.any_box = true;
}

void Interpreter::FinishRun(TextRun& run) {
  // Hidden text neither paints nor adds to the clip.
  if (Hidden()) return;
  bool clips = state_.render_mode >= 4;
  if (clips) text_clip_used_ = true;
  if (run.object.codes.empty()) return;
  run.object.state = Shared();
  // The copy for the clip must be made before Emit takes the object away.
  if (clips) text_clip_.push_back(std::make_shared<const TextObject>(run.object));
  Emit(std::move(run.object));
}

}  // namespace engine::page
