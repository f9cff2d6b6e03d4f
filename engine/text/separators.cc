// SPDX-License-Identifier: Apache-2.0
#include "engine/text/separators.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

namespace engine::text {
namespace {

double Dot(base::Point a, base::Point b) { return a.x * b.x + a.y * b.y; }
double Cross(base::Point a, base::Point b) { return a.x * b.y - a.y * b.x; }
base::Point Minus(base::Point a, base::Point b) { return {a.x - b.x, a.y - b.y}; }

bool IsLineBreakUnit(char16_t unit) {
  return unit == u'\r' || unit == u'\n' || unit == 0x2028 || unit == 0x2029;
}

bool StartsNewLine(const GlyphPlacement& previous, const GlyphPlacement& next) {
  if (Dot(previous.direction, next.direction) < kSameDirectionCosine) return true;
  // Measured against the larger size, so a small line after a heading and
  // a big initial beside small text both behave.
  const double em = std::max(previous.em, next.em);
  const base::Point shift = Minus(next.pen, previous.pen);
  if (std::fabs(Cross(previous.direction, shift)) > kLineShiftEms * em) return true;
  return Dot(previous.direction, shift) < -kLineReturnEms * em;
}

bool IsWordGap(const GlyphPlacement& previous, const GlyphPlacement& next) {
  // Measured against the smaller size, so the space after a footnote mark
  // or before a small word is not lost.
  const double em = std::min(previous.em, next.em);
  const double gap = Dot(previous.direction, Minus(next.pen, previous.end));
  return gap > kWordGapEms * em;
}

}  // namespace

bool IsWhitespaceUnit(char16_t unit) { return unit != 0 && u_isspace(unit); }

Separator SeparatorBetween(const GlyphPlacement& previous, char16_t previous_unit,
                           const GlyphPlacement& next, char16_t next_unit) {
  if (IsLineBreakUnit(previous_unit) || IsLineBreakUnit(next_unit)) return Separator::kNone;
  if (StartsNewLine(previous, next)) return Separator::kLineBreak;
  if (IsWhitespaceUnit(previous_unit) || IsWhitespaceUnit(next_unit)) return Separator::kNone;
  return IsWordGap(previous, next) ? Separator::kSpace : Separator::kNone;
}

}  // namespace engine::text
