// SPDX-License-Identifier: Apache-2.0
#include "engine/text/text_page.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <variant>

#include "engine/base/error.h"
#include "engine/base/limits.h"
#include "engine/text/glyph_placement.h"
#include "engine/text/separators.h"

namespace engine::text {
namespace {

// Hostile matrices reach any double; a float cannot hold every one.
float ToFloat(double value) {
  if (!std::isfinite(value)) return 0;
  constexpr double kMax = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(value, -kMax, kMax));
}

base::Point Plus(base::Point a, base::Point b) { return {a.x + b.x, a.y + b.y}; }

base::Rect BoundsOf(std::initializer_list<base::Point> points) {
  base::Rect r{points.begin()->x, points.begin()->y, points.begin()->x, points.begin()->y};
  for (const base::Point& p : points) r = r.Union({p.x, p.y, p.x, p.y});
  return r;
}

void SetGeometry(TextChar& c, base::Point origin, const base::Rect& box, base::Matrix matrix) {
  c.origin_x = ToFloat(origin.x);
  c.origin_y = ToFloat(origin.y);
  c.left = ToFloat(box.left);
  c.right = ToFloat(box.right);
  c.bottom = ToFloat(box.bottom);
  c.top = ToFloat(box.top);
  matrix.e = origin.x;
  matrix.f = origin.y;
  const double m[6] = {matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f};
  for (int i = 0; i < 6; ++i) c.matrix[i] = ToFloat(m[i]);
}

}  // namespace

// Walks the object lists and lays the characters down one code at a time,
// comparing each code with the one shown before it.
class TextPageBuilder {
 public:
  explicit TextPageBuilder(TextPage& page) : page_(page) {}

  void Walk(const page::ObjectList& list, int depth) {
    if (depth > base::kMaxFormDepth) return;
    for (const page::PageObject& object : list.objects) {
      if (Full() || ++visited_ > base::kMaxObjectsPerPage) return;
      if (const auto* text = std::get_if<page::TextObject>(&object)) {
        AddObject(*text);
      } else if (const auto* form = std::get_if<page::FormObject>(&object)) {
        if (form->objects) Walk(*form->objects, depth + 1);
      }
    }
  }

 private:
  struct Previous {
    GlyphPlacement placement;
    char16_t unit = 0;
    std::uint32_t object = TextChar::kNoObject;
  };

  bool Full() const { return page_.chars_.size() >= base::kMaxCharsPerPage; }

  void AddObject(const page::TextObject& object) {
    // Without a font nothing can be said about the codes; the interpreter
    // gives every shown string one, so this is a damaged list at most.
    if (!object.state || !object.state->font || object.codes.empty()) return;
    const auto index = static_cast<std::uint32_t>(page_.objects_.size());
    page_.objects_.push_back({&object, object.state});
    try {
      for (const page::PlacedCode& placed : object.codes) {
        if (Full()) return;
        AddCode(index, *object.state, placed);
      }
    } catch (const base::EngineError&) {
      // A font that fails on one code fails on the object: keep what came
      // before it, and go on with the next object.
    }
  }

  void AddCode(std::uint32_t index, const page::GraphicsState& state,
               const page::PlacedCode& placed) {
    font::Font& font = *state.font;
    const GlyphPlacement placement = PlaceGlyph(font, placed.code, state, placed.text_matrix);
    std::u16string units = font.UnicodeOf(placed.code);
    if (units.empty()) units.push_back(0);
    if (previous_) {
      AddSeparator(SeparatorBetween(previous_->placement, previous_->unit, placement, units.front()),
                   placement);
    }
    TextChar c;
    c.object = index;
    SetGeometry(c, placement.origin, placement.box, placement.char_matrix);
    for (char16_t unit : units) {
      if (Full()) break;
      c.unicode = unit;
      page_.chars_.push_back(c);
    }
    previous_ = Previous{placement, units.back(), index};
  }

  void AddSeparator(Separator separator, const GlyphPlacement& next) {
    if (separator == Separator::kSpace) AddSpace(next);
    if (separator == Separator::kLineBreak) AddLineBreak();
  }

  // The space spans the gap, from the previous glyph's advance to where the
  // next pen position falls on the previous baseline.
  void AddSpace(const GlyphPlacement& next) {
    const GlyphPlacement& p = previous_->placement;
    const base::Point dir = p.direction;
    const double gap = (next.pen.x - p.end.x) * dir.x + (next.pen.y - p.end.y) * dir.y;
    const base::Point far{p.end.x + dir.x * gap, p.end.y + dir.y * gap};
    const base::Rect box = BoundsOf({Plus(p.end, p.across_low), Plus(p.end, p.across_high),
                                     Plus(far, p.across_low), Plus(far, p.across_high)});
    TextChar c;
    c.unicode = u' ';
    c.generated = true;
    c.object = previous_->object;
    SetGeometry(c, p.end, box, p.char_matrix);
    Push(c);
  }

  // The line break stands where the line's last glyph ends.
  void AddLineBreak() {
    const GlyphPlacement& p = previous_->placement;
    const base::Rect box = BoundsOf({Plus(p.end, p.across_low), Plus(p.end, p.across_high)});
    TextChar c;
    c.generated = true;
    SetGeometry(c, p.end, box, p.char_matrix);
    c.unicode = u'\r';
    Push(c);
    c.unicode = u'\n';
    Push(c);
  }

  void Push(const TextChar& c) {
    if (!Full()) page_.chars_.push_back(c);
  }

  TextPage& page_;
  std::size_t visited_ = 0;
  std::optional<Previous> previous_;
};

std::unique_ptr<TextPage> TextPage::Build(const page::Page& page) { return Build(page.Objects()); }

std::unique_ptr<TextPage> TextPage::Build(const page::ObjectList& objects) {
  auto text_page = std::make_unique<TextPage>();
  TextPageBuilder(*text_page).Walk(objects, 0);
  return text_page;
}

const TextChar* TextPage::CharAt(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= chars_.size()) return nullptr;
  return &chars_[static_cast<std::size_t>(index)];
}

const page::GraphicsState* TextPage::StateOf(const TextChar& c) const {
  if (c.object >= objects_.size()) return nullptr;
  return objects_[c.object].state.get();
}

const page::TextObject* TextPage::ObjectOf(const TextChar& c) const {
  if (c.object >= objects_.size()) return nullptr;
  return objects_[c.object].object;
}

}  // namespace engine::text
