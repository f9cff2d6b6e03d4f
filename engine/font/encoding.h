// SPDX-License-Identifier: Apache-2.0
// The predefined simple-font encodings: glyph names and Unicode values by code.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace engine::font {

// Numbering shared by the glyph-map builders.
enum class BaseEncoding : int {
  kBuiltin = 0,  // the font program's own encoding
  kWinAnsi = 1,
  kMacRoman = 2,
  kMacExpert = 3,
  kStandard = 4,
  kSymbol = 5,        // built-in encoding of the Symbol font
  kZapfDingbats = 6,  // built-in encoding of the ZapfDingbats font
  kPdfDoc = 7,
  kMsSymbol = 8,  // Microsoft Symbol: Unicode values only, no names
};

// The glyph name of `code` in the encoding's table, or nullptr: none below 32
// (below 24 for PDFDoc), none where the table assigns nothing, none at all for
// kBuiltin and kMsSymbol. WinAnsi names its unassigned codes from 32 up "bullet".
const char* GlyphNameOf(BaseEncoding encoding, std::uint8_t code);

// The encoding's 256 Unicode values (0 for none), or nullptr for kBuiltin.
const std::uint16_t* UnicodesOf(BaseEncoding encoding);

// "WinAnsiEncoding", "MacRomanEncoding", "MacExpertEncoding", "StandardEncoding",
// "PDFDocEncoding" (the names an /Encoding or /BaseEncoding entry may hold).
std::optional<BaseEncoding> BaseEncodingFromName(std::string_view name);

}  // namespace engine::font
