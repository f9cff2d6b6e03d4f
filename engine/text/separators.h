// SPDX-License-Identifier: Apache-2.0
// The rules that decide where the text page puts characters of its own
// between two shown ones: a space across a wide gap on a line, a line break
// where the baseline moves.
#pragma once

#include "engine/text/glyph_placement.h"

namespace engine::text {

enum class Separator { kNone, kSpace, kLineBreak };

// A new line starts when the next pen position lies further than this many
// ems off the previous baseline: superscripts and subscripts (a third of an
// em or so) stay on their line, a line of text set solid (one em) does not.
inline constexpr double kLineShiftEms = 0.5;
// ... or when it lies further back along the baseline than this: text that
// returns to the start of a line on the same baseline (a second column, text
// drawn over again) reads as a new line; kerning and accents placed over the
// previous letter do not reach that far.
inline constexpr double kLineReturnEms = 1.0;
// ... or when the writing direction turns by more than this (a cosine):
// a label set at an angle is a line of its own.
inline constexpr double kSameDirectionCosine = 0.7071;
// A gap wider than this between one glyph's advance and the next pen
// position is a word space: an eighth of an em. Word spaces in text faces
// are a quarter to a third of an em and justification squeezes them, while
// kerning and tracking inside words stay under it.
inline constexpr double kWordGapEms = 0.125;

// `previous_unit` is the last UTF-16 unit recorded for the previous code,
// `next_unit` the first one of the next code; 0 stands for a code without
// Unicode. Whitespace that the content shows itself (ICU's notion, so
// no-break and ideographic spaces count) already separates words, and a
// shown CR or LF already separates lines.
Separator SeparatorBetween(const GlyphPlacement& previous, char16_t previous_unit,
                           const GlyphPlacement& next, char16_t next_unit);

// Whitespace by ICU, line breaks included.
bool IsWhitespaceUnit(char16_t unit);

}  // namespace engine::text
