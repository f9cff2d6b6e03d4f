// SPDX-License-Identifier: Apache-2.0
// Where one shown code stands on the page: the geometry that the text page
// records for it and that the line and word rules compare between
// neighbouring codes.
#pragma once

#include <cstdint>

#include "engine/base/geometry.h"
#include "engine/font/font.h"
#include "engine/page/graphics_state.h"

namespace engine::text {

// All positions are in page space (points, y up).
struct GlyphPlacement {
  // The glyph's own origin, from which it is drawn: the point (0, 0) of the
  // rendering matrix [size*Th 0 0 size 0 rise] x Tm x CTM. For horizontal
  // fonts it is the pen position; for vertical ones the pen less the
  // position vector (vx, vy), which the text matrix already holds.
  base::Point origin;
  // The pen position (for vertical fonts the vertical origin); neighbouring
  // glyphs are compared by it.
  base::Point pen;
  // The pen position after the glyph's own advance (without Tc, Tw or TJ
  // adjustments, so the distance to the next pen position is the gap).
  base::Point end;
  // Axis-aligned bounds of the glyph box; a glyph without outline gets the
  // advance by the font's ascent to descent, so spaces have a box too.
  base::Rect box;
  // Tm x CTM, with e and f replaced by `origin`.
  base::Matrix char_matrix;
  // Unit vector of the writing direction.
  base::Point direction{1, 0};
  // The font size measured in page space across the writing direction.
  double em = 0;
  // From the pen's baseline to the font's descent and ascent (for vertical fonts,
  // to the two sides of the column), so generated characters can be given
  // boxes of the line's height.
  base::Point across_low;
  base::Point across_high;
};

// Asks the font for the code's box (CID fonts raise the glyph-failure signal
// there when a glyph does not load) and places the glyph. `state` supplies
// the CTM and the text state; its font must be `font`.
GlyphPlacement PlaceGlyph(font::Font& font, std::uint32_t code, const page::GraphicsState& state,
                          const base::Matrix& text_matrix);

}  // namespace engine::text
