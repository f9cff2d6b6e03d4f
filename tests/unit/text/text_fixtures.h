// SPDX-License-Identifier: Apache-2.0
// Hand-made page objects for the text layer's tests: a font with fixed
// metrics, and lines of codes laid out as the interpreter would place them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/error.h"
#include "engine/base/geometry.h"
#include "engine/font/font.h"
#include "engine/page/graphics_state.h"
#include "engine/page/page_object.h"
#include "engine/syntax/object.h"

namespace engine::text::testing {

// Codes are ASCII; each has width 500 and the box 0..500 x -200..700 unless
// set otherwise, and its own character as Unicode.
class FakeFont : public font::Font {
 public:
  struct Glyph {
    double width = 500;
    font::CharBox box{0, 700, 500, -200};
    std::u16string unicode;
    bool has_unicode = false;
  };

  explicit FakeFont(font::FontKind kind = font::FontKind::kType1)
      : Font(kind, syntax::Object()) {
    base_font_ = "Fake-Regular";
    ascent_ = 750;
    descent_ = -250;
  }

  double CharWidth(std::uint32_t code) const override { return GlyphOf(code).width; }
  std::u16string UnicodeOf(std::uint32_t code) const override {
    const Glyph& glyph = GlyphOf(code);
    if (glyph.has_unicode) return glyph.unicode;
    return code < 128 ? std::u16string(1, static_cast<char16_t>(code)) : std::u16string();
  }
  int GlyphIndex(std::uint32_t, bool*) const override { return -1; }
  font::CharBox GetCharBBox(std::uint32_t code) override {
    ++box_requests;
    if (code == throwing_code) base::ThrowFormat("glyph program damaged");
    return GlyphOf(code).box;
  }
  bool IsVertical() const override { return vertical; }

  Glyph& Set(std::uint32_t code) { return glyphs_[code]; }
  void SetName(std::string name) { base_font_ = std::move(name); }
  void SetFlags(int flags) { flags_ = flags; }
  void SetWeight(int weight) { weight_ = weight; }
  void SetEmbedded(bool embedded) { embedded_ = embedded; }
  void SetExtent(double ascent, double descent) {
    ascent_ = ascent;
    descent_ = descent;
  }

  int box_requests = 0;
  bool vertical = false;
  std::uint32_t throwing_code = 0xFFFFFFFF;

 private:
  const Glyph& GlyphOf(std::uint32_t code) const {
    static const Glyph kDefault;
    auto it = glyphs_.find(code);
    return it == glyphs_.end() ? kDefault : it->second;
  }
  std::map<std::uint32_t, Glyph> glyphs_;
};

struct StateSpec {
  double size = 12;
  base::Matrix ctm;
  double horizontal_scale = 1;
  double rise = 0;
};

inline page::StateRef MakeState(std::shared_ptr<font::Font> font, const StateSpec& style = {}) {
  auto state = std::make_shared<page::GraphicsState>();
  state->font = std::move(font);
  state->font_size = style.size;
  state->ctm = style.ctm;
  state->horizontal_scale = style.horizontal_scale;
  state->rise = style.rise;
  return state;
}

// One text object showing `codes` from (x, y) onwards along the text
// matrix `tm`'s x axis, each code advancing by its width, as Tj would.
inline page::TextObject ShowText(const page::StateRef& state, const std::string& codes,
                                 double x, double y, base::Matrix tm = {}) {
  page::TextObject object;
  object.state = state;
  tm.e = x;
  tm.f = y;
  for (unsigned char code : codes) {
    object.codes.push_back({code, tm});
    const double advance =
        state->font->CharWidth(code) / 1000 * state->font_size * state->horizontal_scale;
    tm = base::Matrix::Translate(advance, 0).Then(tm);
  }
  return object;
}

inline page::ObjectList ListOf(std::vector<page::PageObject> objects) {
  page::ObjectList list;
  list.objects = std::move(objects);
  return list;
}

inline page::PageObject FormOf(std::vector<page::PageObject> objects) {
  page::FormObject form;
  form.objects = std::make_shared<page::ObjectList>(ListOf(std::move(objects)));
  return form;
}

}  // namespace engine::text::testing
