// SPDX-License-Identifier: Apache-2.0
// Glyph names to Unicode (Adobe Glyph List and the uniXXXX / uXXXX[XX] forms),
// and the Mac Roman character set.
#pragma once

#include <cstdint>
#include <string_view>

namespace engine::font {

// The Unicode value of a glyph name: the glyph list's value, or that of a
// name of the form uniXXXX or uXXXX to uXXXXXX (upper-case hex digits). When
// a dot follows the first character, only the part before the first dot
// counts ("a.sc" is "a"). 0 when nothing matches.
std::uint32_t UnicodeFromGlyphName(std::string_view name);

// A glyph-list name of a Unicode value, or nullptr: the name the list of new
// fonts prefers, else the first name the glyph list gives.
const char* GlyphNameFromUnicode(std::uint32_t unicode);

// The name of glyph `index` in the standard Macintosh glyph order that
// TrueType fonts share for their first 258 glyphs, or nullptr past them.
const char* MacStandardGlyphName(std::uint32_t index);

// Mac Roman code to Unicode: 0 for codes 0 to 31, 127 and unassigned ones.
std::uint16_t MacRomanToUnicode(std::uint8_t code);
// The lowest Mac Roman code whose Unicode value equals `unicode`, 0 if none.
std::uint8_t MacRomanFromUnicode(std::uint32_t unicode);

}  // namespace engine::font
