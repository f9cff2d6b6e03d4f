// SPDX-License-Identifier: Apache-2.0
// How a character of the text layer is set, in the forms that the text
// queries hand out: colour bytes, rotation, font facts.
#pragma once

#include "engine/font/font.h"
#include "engine/page/graphics_state.h"
#include "engine/text/text_page.h"

namespace engine::text {

struct Rgba {
  unsigned int r = 0;
  unsigned int g = 0;
  unsigned int b = 0;
  unsigned int a = 0;
};

// RGB components times 255, rounded; alpha times 255 plus one half,
// truncated. Values outside 0 to 1 are clamped first.
Rgba FillRgba(const page::GraphicsState& state);
Rgba StrokeRgba(const page::GraphicsState& state);

// atan2(c, a) of the character matrix, moved into [0, 2π).
float CharAngle(const TextChar& c);

// The font's glyphs come from the file: a Type 3 font, or an embedded
// program that loaded.
bool IsFontEmbedded(const font::Font& font);

}  // namespace engine::text
