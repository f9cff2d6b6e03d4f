// SPDX-License-Identifier: Apache-2.0
// Glyph names to Unicode and back, and the Mac OS Roman character set.
#include "engine/font/glyph_names.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace engine::font {
namespace {

// Translates between glyph names, Unicode values and Mac Roman codes by searching or indexing the
// included tables. The searches are binary, so each searched table must stay in ascending order of
// the field its comparison reads. A glyph name is looked up in the list first and parsed as a uni
// or u form only when that fails. A miss comes back as 0 or nullptr, never as an error.
struct GlyphListEntry {
  const char* name;
  std::uint16_t unicode;
};
struct UnicodeNameEntry {
  std::uint16_t unicode;
  const char* name;
};
struct MacRomanEntry {
  std::uint16_t unicode;
  std::uint8_t code;
};

#include "engine/font/tables/glyph_list.inc"
#include "engine/font/tables/mac_standard_glyphs.inc"
#include "engine/font/tables/mac_roman.inc"

std::uint32_t GlyphListValue(std::string_view name) {
  const auto* end = std::end(kGlyphList);
  // lower_bound gives the first entry not less than the name, which may be a different name or the
  // end, hence the equality test below.
  const auto* it = std::lower_bound(
      std::begin(kGlyphList), end, name,
      [](const GlyphListEntry& e, std::string_view n) { return std::string_view(e.name) < n; });
  return it != end && std::string_view(it->name) == name ? it->unicode : 0;
}

// Upper-case hex only: "uni00e9" is no uniXXXX name.
std::optional<std::uint32_t> UpperHexValue(std::string_view digits) {
  std::uint32_t value = 0;
  for (char c : digits) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    // Each digit adds four bits: "00E9" runs through 0, 0, 0xE and 0xE9. Callers pass at most six
    // digits, so the value cannot overflow.
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  return value;
}

bool IsScalarValue(std::uint32_t value) {
  // Surrogate halves, 0xD800 to 0xDFFF, are not characters by themselves.
  return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
}

// uniXXXX, or uniXXXXYYYY... of which the first value counts: every group
// must be well formed for the name to count at all.
std::uint32_t UniNameValue(std::string_view digits) {
  // "uni00410042" arrives as eight digits and yields 0x41; with seven digits the name is refused.
  if (digits.empty() || digits.size() % 4 != 0) return 0;
  std::uint32_t first = 0;
  for (std::size_t i = 0; i < digits.size(); i += 4) {
    const auto value = UpperHexValue(digits.substr(i, 4));
    if (!value || !IsScalarValue(*value)) return 0;
    if (i == 0) first = *value;
  }
  return first;
}

std::uint32_t UNameValue(std::string_view digits) {
  if (digits.size() < 4 || digits.size() > 6) return 0;
  const auto value = UpperHexValue(digits);
  return value && IsScalarValue(*value) ? *value : 0;
}

}  // namespace

std::uint32_t UnicodeFromGlyphName(std::string_view name) {
  // A dot in first place is left alone, so ".notdef" is not cut down to an empty name.
  if (const std::size_t dot = name.find('.'); dot != std::string_view::npos && dot > 0) {
    name = name.substr(0, dot);
  }
  if (const std::uint32_t value = GlyphListValue(name)) return value;
  if (name.starts_with("uni")) {
    if (const std::uint32_t value = UniNameValue(name.substr(3))) return value;
  }
  // A malformed uni name also gets here, but its remainder starts with "n", which is no hex digit,
  // so the result is still 0.
  if (name.starts_with("u")) return UNameValue(name.substr(1));
  return 0;
}

const char* GlyphNameFromUnicode(std::uint32_t unicode) {
  const auto* end = std::end(kGlyphNameByUnicode);
  const auto* it = std::lower_bound(
      std::begin(kGlyphNameByUnicode), end, unicode,
      [](const UnicodeNameEntry& e, std::uint32_t u) { return e.unicode < u; });
  return it != end && it->unicode == unicode ? it->name : nullptr;
}

// The code is used as an index without a check, so the table needs an entry for all 256 byte
// values.
std::uint16_t MacRomanToUnicode(std::uint8_t code) { return kMacRomanToUnicode[code]; }

std::uint8_t MacRomanFromUnicode(std::uint32_t unicode) {
  const auto* end = std::end(kMacRomanByUnicode);
  // The search lands on the first of equal Unicode values, so duplicates must be ordered by code
  // for the lowest one to be returned.
  const auto* it = std::lower_bound(
      std::begin(kMacRomanByUnicode), end, unicode,
      [](const MacRomanEntry& e, std::uint32_t u) { return e.unicode < u; });
  return it != end && it->unicode == unicode ? it->code : 0;
}

const char* MacStandardGlyphName(std::uint32_t index) {
  return index < std::size(kMacStandardGlyphNames) ? kMacStandardGlyphNames[index] : nullptr;
}

}  // namespace engine::font
