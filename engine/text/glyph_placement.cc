// SPDX-License-Identifier: Apache-2.0
#include "engine/text/glyph_placement.h"

#include <algorithm>
#include <cmath>

namespace engine::text {
namespace {

// A line's height when the font states neither ascent, descent nor a font
// box: the usual proportions of a Latin face, in 1000 units per em.
constexpr double kFallbackAscent = 800;
constexpr double kFallbackDescent = -200;

// The glyph in its own space, 1000 units per em: the box and the pen
// relative to the glyph's origin, the advance and the line's extent
// relative to the pen.
struct GlyphFrame {
  base::Rect box;
  base::Point pen;
  base::Point advance;
  base::Point across_low;
  base::Point across_high;
};

struct LineExtent {
  double low = kFallbackDescent;
  double high = kFallbackAscent;
};

LineExtent ExtentOf(const font::Font& font) {
  double low = std::min(font.Ascent(), font.Descent());
  double high = std::max(font.Ascent(), font.Descent());
  if (high > low && std::isfinite(low) && std::isfinite(high)) return {low, high};
  const base::Rect bbox = font.FontBBox().Normalized();
  if (bbox.top > bbox.bottom && std::isfinite(bbox.bottom) && std::isfinite(bbox.top)) {
    return {bbox.bottom, bbox.top};
  }
  return {};
}

bool IsEmptyBox(const font::CharBox& box) {
  return box.left == 0 && box.top == 0 && box.right == 0 && box.bottom == 0;
}

// Fonts may hand top and bottom over in either order.
base::Rect RectOf(const font::CharBox& box) {
  return {static_cast<double>(std::min(box.left, box.right)),
          static_cast<double>(std::min(box.top, box.bottom)),
          static_cast<double>(std::max(box.left, box.right)),
          static_cast<double>(std::max(box.top, box.bottom))};
}

// A glyph whose font gives it no width still takes up the width of its box,
// so the gap to the next glyph is measured from where the ink ends.
double AdvanceWidth(const font::Font& font, std::uint32_t code, const base::Rect& box) {
  double width = font.CharWidth(code);
  if (width != 0 && std::isfinite(width)) return width;
  return box.Width();
}

GlyphFrame HorizontalFrame(font::Font& font, std::uint32_t code) {
  const font::CharBox char_box = font.GetCharBBox(code);
  const base::Rect box = RectOf(char_box);
  const double width = AdvanceWidth(font, code, box);
  const LineExtent extent = ExtentOf(font);
  GlyphFrame frame;
  frame.box = IsEmptyBox(char_box) ? base::Rect{0, extent.low, width, extent.high} : box;
  frame.advance = {width, 0};
  frame.across_low = {0, extent.low};
  frame.across_high = {0, extent.high};
  return frame;
}

// The text matrix of a vertical glyph already maps its horizontal origin;
// the pen, the vertical origin, lies (vx, vy) from there, and the glyph
// hangs from it.
GlyphFrame VerticalFrame(font::Font& font, std::uint32_t code) {
  const font::CharBox char_box = font.GetCharBBox(code);
  const font::Font::VerticalMetrics metrics = font.CharVerticalMetrics(code);
  const base::Rect box = RectOf(char_box);
  const double width = AdvanceWidth(font, code, box);
  const double low_x = -metrics.origin_x;
  const double high_x = width - metrics.origin_x;
  const double below_pen = metrics.origin_y + metrics.advance_y;
  GlyphFrame frame;
  frame.box = IsEmptyBox(char_box) ? base::Rect{0, std::min(below_pen, metrics.origin_y), width,
                                                std::max(below_pen, metrics.origin_y)}
                                   : box;
  frame.pen = {metrics.origin_x, metrics.origin_y};
  frame.advance = {0, metrics.advance_y};
  frame.across_low = {low_x, 0};
  frame.across_high = {high_x, 0};
  return frame;
}

base::Point Scaled(base::Point p, double factor) { return {p.x * factor, p.y * factor}; }
base::Point Plus(base::Point a, base::Point b) { return {a.x + b.x, a.y + b.y}; }

double Length(base::Point v) { return std::hypot(v.x, v.y); }

// The unit vector along `v`, or nothing usable when `v` has no length.
bool Normalize(base::Point v, base::Point& unit) {
  const double length = Length(v);
  if (!(length > 0) || !std::isfinite(length)) return false;
  unit = {v.x / length, v.y / length};
  return true;
}

base::Point WritingDirection(const base::Point& advance, const base::Matrix& user, bool vertical) {
  base::Point unit{1, 0};
  if (Normalize(advance, unit)) return unit;
  // A zero advance (zero size, zero width): fall back to the direction that
  // the text matrix writes in.
  if (Normalize(user.ApplyVector(vertical ? base::Point{0, -1} : base::Point{1, 0}), unit)) {
    return unit;
  }
  return {1, 0};
}

}  // namespace

GlyphPlacement PlaceGlyph(font::Font& font, std::uint32_t code, const page::GraphicsState& state,
                          const base::Matrix& text_matrix) {
  const bool vertical = font.IsVertical();
  const GlyphFrame frame = vertical ? VerticalFrame(font, code) : HorizontalFrame(font, code);
  const base::Matrix user = text_matrix.Then(state.ctm);
  const double size = state.font_size;
  const base::Matrix glyph =
      base::Matrix{size * state.horizontal_scale, 0, 0, size, 0, state.rise}.Then(user);
  constexpr double kUnit = 0.001;

  GlyphPlacement placement;
  placement.origin = glyph.Apply({0, 0});
  placement.pen = glyph.Apply(Scaled(frame.pen, kUnit));
  placement.end = glyph.Apply(Scaled(Plus(frame.pen, frame.advance), kUnit));
  const base::Rect& b = frame.box;
  placement.box = glyph.ApplyRect({b.left * kUnit, b.bottom * kUnit, b.right * kUnit, b.top * kUnit});
  placement.char_matrix = user;
  placement.char_matrix.e = placement.origin.x;
  placement.char_matrix.f = placement.origin.y;
  placement.direction = WritingDirection(glyph.ApplyVector(Scaled(frame.advance, kUnit)), user,
                                         vertical);
  placement.em = Length(glyph.ApplyVector(vertical ? base::Point{1, 0} : base::Point{0, 1}));
  placement.across_low = glyph.ApplyVector(Scaled(frame.across_low, kUnit));
  placement.across_high = glyph.ApplyVector(Scaled(frame.across_high, kUnit));
  return placement;
}

}  // namespace engine::text
