// SPDX-License-Identifier: Apache-2.0
// Small FreeType steps shared by the glyph-map builders of simple fonts.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>

#include "engine/base/last_error.h"

namespace engine::font {

// The thread's last-error value is how the caller learns that a glyph map
// left codes without a glyph.
inline void RaiseGlyphFailure() { base::SetLastError(base::kGlyphFailure); }

// Selects the face's first map with this platform and encoding ID. The result
// of FT_Set_Charmap does not matter: finding the map is what counts.
inline bool SelectCharmap(FT_Face face, int platform_id, int encoding_id) {
  if (!face->charmaps) return false;
  for (FT_Int i = 0; i < face->num_charmaps; ++i) {
    FT_CharMap map = face->charmaps[i];
    if (map && map->platform_id == platform_id && map->encoding_id == encoding_id) {
      FT_Set_Charmap(face, map);
      return true;
    }
  }
  return false;
}

// Symbol fonts put their glyphs at the code itself or in the private-use rows
// U+F000, U+F100 or U+F200 over it. Returns the last lookup's result.
inline std::uint16_t PrefixSearch(FT_Face face, int code) {
  static constexpr FT_ULong kPrefixes[] = {0x00, 0xF0, 0xF1, 0xF2};
  FT_UInt glyph = 0;
  for (FT_ULong prefix : kPrefixes) {
    glyph = FT_Get_Char_Index(face, prefix * 256 + static_cast<FT_ULong>(code));
    if (glyph != 0) break;
  }
  return static_cast<std::uint16_t>(glyph);
}

inline std::uint16_t CharIndex(FT_Face face, FT_ULong value) {
  return static_cast<std::uint16_t>(FT_Get_Char_Index(face, value));
}

inline std::uint16_t NameIndex(FT_Face face, const char* name) {
  return static_cast<std::uint16_t>(FT_Get_Name_Index(face, name));
}

}  // namespace engine::font
