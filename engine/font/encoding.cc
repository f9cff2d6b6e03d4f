// SPDX-License-Identifier: Apache-2.0
// The predefined simple-font encodings, as generated tables.
#include "engine/font/encoding.h"

namespace engine::font {
namespace {

#include "engine/font/tables/encodings.inc"

// Two parallel tables indexed by character code. Either pointer may be null, meaning the encoding
// has no such table at all.
struct EncodingTable {
  const char* const* names;
  const std::uint16_t* unicodes;
};

EncodingTable TableOf(BaseEncoding encoding) {
  switch (encoding) {
    case BaseEncoding::kWinAnsi: return {kWinAnsiNames, kWinAnsiUnicodes};
    case BaseEncoding::kMacRoman: return {kMacRomanNames, kMacRomanUnicodes};
    case BaseEncoding::kMacExpert: return {kMacExpertNames, kMacExpertUnicodes};
    case BaseEncoding::kStandard: return {kStandardNames, kStandardUnicodes};
    case BaseEncoding::kSymbol: return {kSymbolNames, kSymbolUnicodes};
    case BaseEncoding::kZapfDingbats: return {kZapfDingbatsNames, kZapfDingbatsUnicodes};
    case BaseEncoding::kPdfDoc: return {kPdfDocNames, kPdfDocUnicodes};
    case BaseEncoding::kMsSymbol: return {nullptr, kMsSymbolUnicodes};
    // kBuiltin has no fixed table, so it leaves the switch and gets the pair of null pointers, as
    // would a value outside the enum.
    case BaseEncoding::kBuiltin: break;
  }
  return {nullptr, nullptr};
}

}  // namespace

// Null can come from two places, a missing name table or an empty entry in one, and callers can't
// tell which.
const char* GlyphNameOf(BaseEncoding encoding, std::uint8_t code) {
  const EncodingTable table = TableOf(encoding);
  return table.names ? table.names[code] : nullptr;
}

const std::uint16_t* UnicodesOf(BaseEncoding encoding) { return TableOf(encoding).unicodes; }

// The match is exact and case-sensitive. Symbol, ZapfDingbats, Microsoft Symbol and the built-in
// encoding are never returned, so code that needs those must select the enum value directly.
std::optional<BaseEncoding> BaseEncodingFromName(std::string_view name) {
  if (name == "WinAnsiEncoding") return BaseEncoding::kWinAnsi;
  if (name == "MacRomanEncoding") return BaseEncoding::kMacRoman;
  if (name == "MacExpertEncoding") return BaseEncoding::kMacExpert;
  if (name == "StandardEncoding") return BaseEncoding::kStandard;
  if (name == "PDFDocEncoding") return BaseEncoding::kPdfDoc;
  return std::nullopt;
}

}  // namespace engine::font
