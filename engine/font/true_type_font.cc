// SPDX-License-Identifier: Apache-2.0
#include "engine/font/true_type_font.h"

#include <cstring>

#include "engine/font/glyph_map_util.h"
#include "engine/font/glyph_names.h"

using engine::font::BaseEncoding;
using engine::font::CharIndex;
using engine::font::NameIndex;
using engine::font::PrefixSearch;
using engine::font::RaiseGlyphFailure;
using engine::font::SelectCharmap;

namespace {

// Which cmap NameRoute managed to select. With kNoMode, NameRouteCode skips the cmap lookup and
// goes on to the glyph name.
enum LookupMode { kNoMode, kUnicodeMode, kMacRomanMode, kSymbolMode };

std::uint16_t NameUnicode(const char* name) {
  // The Unicode table holds 16-bit values, so only the low 16 bits are kept; 0 stands for none.
  return static_cast<std::uint16_t>(engine::font::UnicodeFromGlyphName(name) & 0xFFFF);
}

}  // namespace

CPDF_TrueTypeFont::CPDF_TrueTypeFont(engine::syntax::Object dict)
    : SimpleFont(engine::font::FontKind::kTrueType, std::move(dict)) {}

std::shared_ptr<CPDF_TrueTypeFont> CPDF_TrueTypeFont::Load(const engine::syntax::Object& dict) {
  // Loading is a separate step after construction because it relies on virtual methods, and calls
  // made from the base constructor would not reach this class's overrides.
  std::shared_ptr<CPDF_TrueTypeFont> font(new CPDF_TrueTypeFont(dict));
  // The qualification is needed: the static Load of this class hides the inherited one.
  font->SimpleFont::Load();
  return font;
}

// An embedded program's own cmap is its encoding. A substitute's is not:
// a text font then reads as WinAnsi, the symbol fonts by their own tables.
// Producers flag standard text fonts symbolic too (text-nonemb-tt-js864847.pdf
// has such an Arial); their codes are still WinAnsi text.
void CPDF_TrueTypeFont::ChooseDefaultEncoding() {
  if (encoding_named_base_ || embedded_) return;
  if (standard_ == engine::font::StandardFont::kSymbol) {
    base_encoding_ = BaseEncoding::kSymbol;
  } else if (standard_ == engine::font::StandardFont::kZapfDingbats) {
    base_encoding_ = BaseEncoding::kZapfDingbats;
  } else if (standard_ || (flags_ & engine::font::kFlagSymbolic) == 0) {
    // A substitute flagged symbolic gets here only if its name is a standard one; other symbolic
    // substitutes keep the encoding they had.
    base_encoding_ = BaseEncoding::kWinAnsi;
  }
}

// A symbolic program that names WinAnsi or MacRoman but has only the other
// platform's cmap is read through the cmap it has.
BaseEncoding CPDF_TrueTypeFont::WorkingBaseEncoding() const {
  // Works on a copy: base_encoding_ keeps the encoding the font named, and only the glyph map uses
  // the result.
  BaseEncoding base = base_encoding_;
  FT_Face face = face_;
  const bool roman = base == BaseEncoding::kWinAnsi || base == BaseEncoding::kMacRoman;
  if (!embedded_ || !face->charmaps || face->num_charmaps == 0 || !roman ||
      (flags_ & engine::font::kFlagSymbolic) == 0) {
    return base;
  }
  bool windows = false;
  bool mac = false;
  for (FT_Int i = 0; i < face->num_charmaps; ++i) {
    const FT_UShort platform = face->charmaps[i]->platform_id;
    // Platform 0 is Unicode and 3 is Windows; either can serve WinAnsi codes. Platform 1 is
    // Macintosh.
    if (platform == 0 || platform == 3) windows = true;
    if (platform == 1) mac = true;
  }
  // WinAnsi with only a Macintosh cmap is read as MacRoman; with neither platform present it falls
  // back to the built-in encoding.
  if (base == BaseEncoding::kWinAnsi && !windows)
    return mac ? BaseEncoding::kMacRoman : BaseEncoding::kBuiltin;
  if (base == BaseEncoding::kMacRoman && !mac)
    return windows ? BaseEncoding::kWinAnsi : BaseEncoding::kBuiltin;
  return base;
}

void CPDF_TrueTypeFont::LoadGlyphMap() {
  // Without a face both tables stay as they are.
  if (!face_) return;
  const BaseEncoding base = WorkingBaseEncoding();
  const bool roman = base == BaseEncoding::kWinAnsi || base == BaseEncoding::kMacRoman;
  // Differences names send a font down the symbolic route even with a roman base encoding, unless
  // it is flagged nonsymbolic.
  if ((roman && char_names_.empty()) || (flags_ & engine::font::kFlagNonsymbolic)) {
    NameRoute(base);
  } else {
    SymbolicRoute(base);
  }
}

// The steps run in order until one returns true. A step that fails may already have written
// entries, but each later step, and the loop at the end, sets all 256 glyphs again.
void CPDF_TrueTypeFont::SymbolicRoute(BaseEncoding base) {
  if (WindowsSymbolStep(base)) return;
  if (MacRomanStep()) return;
  if (UnicodeStep(base)) return;
  // Nothing matched: the codes are taken for glyph indices.
  for (int code = 0; code < 256; ++code) glyphs_[code] = static_cast<std::uint16_t>(code);
}

// True when the step ends the map.
bool CPDF_TrueTypeFont::WindowsSymbolStep(BaseEncoding base) {
  FT_Face face = face_;
  // Platform 3, encoding 0 is the Windows symbol cmap.
  if (!SelectCharmap(face, 3, 0)) return false;
  bool found_any = false;
  for (int code = 0; code < 256; ++code) {
    glyphs_[code] = PrefixSearch(face, code);
    if (glyphs_[code] == 0) {
      RaiseGlyphFailure();
    } else {
      found_any = true;
    }
  }
  // A symbol cmap that matches no code counts as absent, and MacRomanStep gets its turn.
  if (!found_any) return false;
  // The glyphs are settled by now; what follows fills only the Unicode values. They come from the
  // glyph names if an encoding is known, else from MacRoman if the face has that cmap.
  if (base != BaseEncoding::kBuiltin) {
    for (int code = 0; code < 256; ++code) {
      if (const char* name = GlyphNameOf(base, code)) unicodes_[code] = NameUnicode(name);
    }
  } else if (SelectCharmap(face, 1, 0)) {
    for (int code = 0; code < 256; ++code)
      unicodes_[code] = engine::font::MacRomanToUnicode(static_cast<std::uint8_t>(code));
  }
  return true;
}

bool CPDF_TrueTypeFont::MacRomanStep() {
  FT_Face face = face_;
  if (!SelectCharmap(face, 1, 0)) return false;
  bool found_any = false;
  for (int code = 0; code < 256; ++code) {
    glyphs_[code] = CharIndex(face, static_cast<FT_ULong>(code));
    unicodes_[code] = engine::font::MacRomanToUnicode(static_cast<std::uint8_t>(code));
    if (glyphs_[code] == 0) {
      RaiseGlyphFailure();
    } else {
      found_any = true;
    }
  }
  // An embedded program ends here even if no code matched. A substitute must match at least one,
  // or UnicodeStep is tried next.
  return embedded_ || found_any;
}

bool CPDF_TrueTypeFont::UnicodeStep(BaseEncoding base) {
  FT_Face face = face_;
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) return false;
  const std::uint16_t* table =
      base == BaseEncoding::kBuiltin ? nullptr : engine::font::UnicodesOf(base);
  bool found_any = false;
  for (int code = 0; code < 256; ++code) {
    // Embedded fonts get this far only without a Macintosh Roman cmap, since MacRomanStep ends the
    // map for them; each code is then taken as its own Unicode value.
    if (embedded_) {
      unicodes_[code] = static_cast<std::uint16_t>(code);
    } else if (!char_names_.empty() && !char_names_[static_cast<std::size_t>(code)].empty()) {
      unicodes_[code] = NameUnicode(char_names_[static_cast<std::size_t>(code)].c_str());
    } else if (table) {
      unicodes_[code] = table[code];
    }
    // For a substitute, a code with neither a Differences name nor a table entry is looked up by
    // the value already in unicodes_, which MacRomanStep may have set.
    glyphs_[code] = CharIndex(face, unicodes_[code]);
    if (glyphs_[code] == 0) {
      RaiseGlyphFailure();
    } else {
      found_any = true;
    }
  }
  return found_any;
}

// A face with neither glyph names nor cmaps: the producer's subset order,
// which starts after the three glyphs every TrueType subset keeps first.
bool CPDF_TrueTypeFont::FirstCharNumbering() {
  FT_Face face = face_;
  if (FT_HAS_GLYPH_NAMES(face) || (face->num_charmaps != 0 && face->charmaps)) return false;
  const int first = dict_.IntAt("FirstChar", 0);
  // Returning true here ends the map with glyphs_ untouched, so no other lookup is tried for an
  // out-of-range FirstChar.
  if (first < 0 || first > 255) return true;
  // With FirstChar 32, code 32 gets glyph 3 and code 65 gets glyph 36; codes below 32 get glyph 0.
  for (int code = 0; code < 256; ++code)
    glyphs_[code] = code < first ? 0 : static_cast<std::uint16_t>(3 + (code - first));
  return true;
}

void CPDF_TrueTypeFont::NameRoute(BaseEncoding base) {
  if (FirstCharNumbering()) return;
  FT_Face face = face_;
  int mode = kNoMode;
  // The Windows Unicode cmap is preferred for every font. Failing that, nonsymbolic fonts try
  // Macintosh Roman before Windows symbol, and the others try them the other way round.
  if (SelectCharmap(face, 3, 1)) {
    mode = kUnicodeMode;
  } else if (flags_ & engine::font::kFlagNonsymbolic) {
    if (SelectCharmap(face, 1, 0)) {
      mode = kMacRomanMode;
    } else if (SelectCharmap(face, 3, 0)) {
      mode = kSymbolMode;
    }
  } else if (SelectCharmap(face, 3, 0)) {
    mode = kSymbolMode;
  } else if (SelectCharmap(face, 1, 0)) {
    mode = kMacRomanMode;
  }
  const bool has_to_unicode = dict_.Has("ToUnicode");
  for (int code = 0; code < 256; ++code) NameRouteCode(code, base, mode, has_to_unicode);
}

void CPDF_TrueTypeFont::NameRouteCode(int code, BaseEncoding base, int mode, bool has_to_unicode) {
  FT_Face face = face_;
  const char* name = GlyphNameOf(base, code);
  if (!name) {
    // A code without a name can still be looked up directly in an embedded program's cmap. In a
    // substitute the raw code would pick an unrelated glyph, so it gets none.
    glyphs_[code] = embedded_ ? CharIndex(face, static_cast<FT_ULong>(code)) : kNoGlyph;
    return;
  }
  const std::uint16_t unicode = NameUnicode(name);
  unicodes_[code] = unicode;
  if (mode == kSymbolMode) {
    glyphs_[code] = PrefixSearch(face, code);
  } else if (mode == kUnicodeMode && unicode != 0) {
    glyphs_[code] = CharIndex(face, unicode);
  } else if (mode == kMacRomanMode && unicode != 0) {
    const std::uint8_t mac = engine::font::MacRomanFromUnicode(unicode);
    // A character outside MacRoman has no code to look up in that cmap, so the glyph is sought by
    // name.
    glyphs_[code] = mac != 0 ? CharIndex(face, mac) : NameIndex(face, name);
  }
  // Glyph 0 counts as a miss, so everything below is a fallback for codes that the selected cmap
  // did not resolve.
  if (glyphs_[code] != 0 && glyphs_[code] != kNoGlyph) return;
  if (std::strcmp(name, ".notdef") == 0) {
    // .notdef takes the glyph of character 32, the space, instead of the face's missing-glyph box.
    glyphs_[code] = CharIndex(face, 32);
    return;
  }
  glyphs_[code] = NameIndex(face, name);
  if (glyphs_[code] != 0 || !has_to_unicode) return;
  std::u16string text = ToUnicodeOf(static_cast<std::uint32_t>(code));
  // ToUnicode text comes first; the value derived from the name fills in when there is none.
  if (text.empty() && unicodes_[code] != 0) text.assign(1, static_cast<char16_t>(unicodes_[code]));
  if (!text.empty()) {
    // Only the first UTF-16 unit takes part, and it also replaces the Unicode value of the code.
    glyphs_[code] = CharIndex(face, text[0]);
    unicodes_[code] = text[0];
  }
  if (glyphs_[code] == 0) RaiseGlyphFailure();
}
