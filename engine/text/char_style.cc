// SPDX-License-Identifier: Apache-2.0
#include "engine/text/char_style.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine::text {
namespace {

// NaN counts as 0 so that a damaged colour still gives a byte.
double Unit(double value) { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0); }

unsigned int ComponentByte(float value) {
  return static_cast<unsigned int>(std::lround(Unit(value) * 255.0));
}

unsigned int AlphaByte(double alpha) {
  return static_cast<unsigned int>(Unit(alpha) * 255.0 + 0.5);
}

Rgba RgbaOf(const page::Paint& paint, double alpha) {
  return {ComponentByte(paint.rgb[0]), ComponentByte(paint.rgb[1]), ComponentByte(paint.rgb[2]),
          AlphaByte(alpha)};
}

}  // namespace

Rgba FillRgba(const page::GraphicsState& state) { return RgbaOf(state.fill, state.fill_alpha); }

Rgba StrokeRgba(const page::GraphicsState& state) {
  return RgbaOf(state.stroke, state.stroke_alpha);
}

float CharAngle(const TextChar& c) {
  double angle = std::atan2(static_cast<double>(c.matrix[2]), static_cast<double>(c.matrix[0]));
  if (angle < 0) angle += 2 * std::numbers::pi;
  // atan2 keeps the sign of a zero c; an unrotated character reads 0, not -0.
  if (angle == 0) angle = 0;
  return static_cast<float>(angle);
}

bool IsFontEmbedded(const font::Font& font) { return font.IsType3() || font.HasEmbeddedProgram(); }

}  // namespace engine::text
