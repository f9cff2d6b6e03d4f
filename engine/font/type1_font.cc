// SPDX-License-Identifier: Apache-2.0
#include "engine/font/type1_font.h"

#include <cstring>

#include "engine/font/glyph_map_util.h"
#include FT_TRUETYPE_IDS_H
#include "engine/font/glyph_names.h"

using engine::font::BaseEncoding;
using engine::font::CharIndex;
using engine::font::NameIndex;
using engine::font::PrefixSearch;
using engine::font::RaiseGlyphFailure;

namespace {

// Settles the encoding of a Type 1 font and maps its 256 codes to glyph indices and Unicode
// values. Embedded programs, the symbolic standard fonts and faces that are not SFNT are searched
// by glyph name, with a charmap for what names cannot reach; other SFNT substitutes go through a
// Windows symbol map or else a Unicode map. The default encoding has to be chosen before the glyph
// map is loaded, since the loops take their names from it. All steps share the face's current
// charmap, so the order in which they select one matters.
std::uint16_t NameUnicode(const char* name) {
  return static_cast<std::uint16_t>(engine::font::UnicodeFromGlyphName(name) & 0xFFFF);
}

}  // namespace

CPDF_Type1Font::CPDF_Type1Font(engine::syntax::Object dict)
    : SimpleFont(engine::font::FontKind::kType1, std::move(dict)) {}

std::shared_ptr<CPDF_Type1Font> CPDF_Type1Font::Load(const engine::syntax::Object& dict) {
  // The constructor is private, so std::make_shared cannot reach it.
  std::shared_ptr<CPDF_Type1Font> font(new CPDF_Type1Font(dict));
  font->SimpleFont::Load();
  return font;
}

std::shared_ptr<CPDF_Type1Font> CPDF_Type1Font::MakeStock() {
  std::shared_ptr<CPDF_Type1Font> font(new CPDF_Type1Font(engine::syntax::Object()));
  font->SimpleFont::Load("Helvetica", BaseEncoding::kWinAnsi);
  return font;
}

// A standard font is classified by its identity. For other fonts the result is 0, which counts as
// not symbolic wherever that flag is tested here.
int CPDF_Type1Font::FlagsWithoutDescriptor() const {
  if (engine::font::IsSymbolicStandard(standard_)) return engine::font::kFlagSymbolic;
  return standard_ ? engine::font::kFlagNonsymbolic : 0;
}

// A Type 1 font without an encoding uses the one of its program. Substitute
// faces have their own, which is not the missing font's: a text font's is
// StandardEncoding, the symbol fonts' are their built-in ones.
void CPDF_Type1Font::ChooseDefaultEncoding() {
  // An encoding that names its base keeps it, and no built-in names are filled in.
  if (encoding_named_base_) return;
  const bool symbolic = (flags_ & engine::font::kFlagSymbolic) != 0;
  if (!embedded_) {
    if (standard_ == engine::font::StandardFont::kSymbol) {
      base_encoding_ = BaseEncoding::kSymbol;
    } else if (standard_ == engine::font::StandardFont::kZapfDingbats) {
      base_encoding_ = BaseEncoding::kZapfDingbats;
    } else if (!symbolic) {
      base_encoding_ = BaseEncoding::kStandard;
    }
    return;
  }
  // A symbolic font needs no names here, because SymbolicLoop sends nameless codes straight
  // through the charmap.
  if (!symbolic) FillBuiltinNames();
}

// An embedded program flagged nonsymbolic finds its glyphs by name only, so
// the program's own encoding supplies the names that /Differences leaves out;
// without them such a font would draw nothing.
void CPDF_Type1Font::FillBuiltinNames() {
  FT_Face face = face_;
  if (!face || !FT_HAS_GLYPH_NAMES(face) || !face->charmaps) return;
  FT_CharMap builtin = nullptr;
  for (FT_Int i = 0; i < face->num_charmaps && !builtin; ++i) {
    if (face->charmaps[i] && face->charmaps[i]->platform_id == TT_PLATFORM_ADOBE)
      builtin = face->charmaps[i];
  }
  if (!builtin) return;
  FT_CharMap previous = face->charmap;
  FT_Set_Charmap(face, builtin);
  // The table may still be empty, and the loop below indexes all 256 entries.
  if (char_names_.empty()) char_names_.resize(256);
  for (int code = 0; code < 256; ++code) {
    std::string& name = char_names_[static_cast<std::size_t>(code)];
    // Names already present win over the program's own.
    if (!name.empty()) continue;
    FT_UInt glyph = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
    char buffer[256] = {};
    if (glyph == 0 || FT_Get_Glyph_Name(face, glyph, buffer, sizeof buffer) != 0) continue;
    buffer[255] = '\0';
    // An undefined code keeps its empty name instead of being called .notdef.
    if (std::strcmp(buffer, ".notdef") != 0) name = buffer;
  }
  // The face gets its earlier charmap back. FT_Set_Charmap rejects a null map, so having had none
  // is restored by clearing the field directly.
  if (previous) {
    FT_Set_Charmap(face, previous);
  } else {
    face->charmap = nullptr;
  }
}

void CPDF_Type1Font::LoadGlyphMap() {
  FT_Face face = face_;
  if (!face) return;
  // Only a nonsymbolic SFNT substitute takes the other branch, where names are turned into Unicode
  // values instead of being looked up in the face.
  if (embedded_ || engine::font::IsSymbolicStandard(standard_) || !FT_IS_SFNT(face)) {
    LoadType1Map();
  } else {
    LoadSfntSubstituteMap();
  }
}

void CPDF_Type1Font::LoadSfntSubstituteMap() {
  if (WindowsSymbolStep()) return;
  UnicodeStep();
}

// True when the step found a glyph for some code and so ends the map.
bool CPDF_Type1Font::WindowsSymbolStep() {
  FT_Face face = face_;
  FT_CharMap symbol_map = nullptr;
  for (FT_Int i = 0; face->charmaps && i < face->num_charmaps && !symbol_map; ++i) {
    FT_CharMap map = face->charmaps[i];
    // Platform 3 with encoding 0 is the Microsoft symbol charmap.
    if (map && map->platform_id == 3 && map->encoding_id == 0) symbol_map = map;
  }
  if (!symbol_map) return false;
  FT_Set_Charmap(face, symbol_map);
  bool found_any = false;
  for (int code = 0; code < 256; ++code) {
    glyphs_[code] = PrefixSearch(face, code);
    if (glyphs_[code] == 0) {
      RaiseGlyphFailure();
    } else {
      found_any = true;
    }
  }
  // One hit is enough to keep this map, and the codes that missed stay at 0. With no hit at all,
  // UnicodeStep runs next and selects its own charmap.
  return found_any;
}

void CPDF_Type1Font::UnicodeStep() {
  FT_Face face = face_;
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  // This step reaches glyphs only through names, so the built-in encoding gives way to
  // StandardEncoding.
  if (base_encoding_ == BaseEncoding::kBuiltin) base_encoding_ = BaseEncoding::kStandard;
  for (int code = 0; code < 256; ++code) {
    const char* name = GlyphNameOf(base_encoding_, code);
    if (!name) continue;
    unicodes_[code] = NameUnicode(name);
    glyphs_[code] = CharIndex(face, unicodes_[code]);
    // A .notdef without a glyph is shown as a space, and counts as a failure only if the space is
    // missing too.
    if (glyphs_[code] == 0 && std::strcmp(name, ".notdef") == 0) {
      unicodes_[code] = 0x20;
      glyphs_[code] = CharIndex(face, 0x20);
    }
    if (glyphs_[code] == 0) RaiseGlyphFailure();
  }
}

void CPDF_Type1Font::LoadType1Map() {
  // This comes before the loops because SymbolicLoop looks up nameless codes in whichever charmap
  // is current.
  PickCharmap();
  if (flags_ & engine::font::kFlagSymbolic) {
    SymbolicLoop();
  } else {
    NonSymbolicLoop();
  }
}

// The built-in encoding's map is what codes without names go through; a
// lone Unicode map is left as the face has it.
void CPDF_Type1Font::PickCharmap() {
  FT_Face face = face_;
  const FT_Int count = face->charmaps ? face->num_charmaps : 0;
  if (count == 0) return;
  if (count == 1 && face->charmaps[0]->encoding == FT_ENCODING_UNICODE) return;
  FT_CharMap first = face->charmaps[0];
  // With several maps, a Unicode map in first place is passed over for the second: a face listing
  // Unicode and then its own encoding gets the latter.
  FT_Set_Charmap(face, first->encoding == FT_ENCODING_UNICODE ? face->charmaps[1] : first);
}

void CPDF_Type1Font::SymbolicLoop() {
  FT_Face face = face_;
  for (int code = 0; code < 256; ++code) {
    // A named code is looked up by name alone; the charmap is not tried when the name has no
    // glyph.
    if (const char* name = GlyphNameOf(base_encoding_, code)) {
      unicodes_[code] = NameUnicode(name);
      glyphs_[code] = NameIndex(face, name);
    } else {
      glyphs_[code] = CharIndex(face, static_cast<FT_ULong>(code));
      if (glyphs_[code] != 0) {
        char buffer[256] = {};
        FT_Get_Glyph_Name(face, glyphs_[code], buffer, sizeof buffer);
        buffer[255] = '\0';
        // The Unicode value is worked back from the glyph's name. The buffer starts zeroed, so a
        // glyph without a name gives 0.
        unicodes_[code] = buffer[0] ? NameUnicode(buffer) : 0;
      }
    }
    if (glyphs_[code] == 0) RaiseGlyphFailure();
  }
}

void CPDF_Type1Font::NonSymbolicLoop() {
  FT_Face face = face_;
  // On failure the charmap chosen by PickCharmap stays current, and the fallback below must then
  // be keyed by code.
  const bool unicode_map = FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0;
  for (int code = 0; code < 256; ++code) {
    const char* name = GlyphNameOf(base_encoding_, code);
    if (!name) continue;
    unicodes_[code] = NameUnicode(name);
    glyphs_[code] = NameIndex(face, name);
    if (glyphs_[code] != 0) continue;
    // A missing space or .notdef is a blank, not an error: it gets kNoGlyph and U+0020, and the
    // charmap is not consulted.
    if (std::strcmp(name, ".notdef") == 0 || std::strcmp(name, "space") == 0) {
      unicodes_[code] = 0x20;
      glyphs_[code] = kNoGlyph;
      continue;
    }
    // The key has to suit the current map. For Euro at code 0x80, a Unicode map is asked for
    // 0x20AC, another map for 0x80.
    glyphs_[code] = CharIndex(face, unicode_map ? unicodes_[code] : static_cast<FT_ULong>(code));
    if (glyphs_[code] == 0) RaiseGlyphFailure();
  }
}
