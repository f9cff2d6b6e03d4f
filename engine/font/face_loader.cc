// SPDX-License-Identifier: Apache-2.0
#include "engine/font/face_loader.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H

#include <cstring>

#include "engine/base/limits.h"

namespace engine::font {

// The first key holding a stream wins, and later keys are not tried even if FreeType refuses that
// program. Then `key` and `subtype` are set while `face` is null, so test `face` before using it.
EmbeddedProgram LoadEmbeddedProgram(const syntax::Object& descriptor) {
  EmbeddedProgram program;
  if (!descriptor.IsDict()) return program;
  for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) {
    syntax::Object stream = descriptor.Get(key);
    if (!stream.IsStream()) continue;
    program.key = key;
    program.subtype = stream.NameAt("Subtype");
    syntax::Object::Decoded decoded = stream.DecodedData(base::kMaxDecodedStreamBytes);
    // A truncated program is still offered: FreeType decides what it can use.
    program.face = OpenMemoryFace(std::move(decoded.data));
    return program;
  }
  return program;
}

// A null face or an unreported format counts as false, as does TrueType.
bool HasPostScriptOutlines(FaceHandle face) {
  if (!face) return false;
  const char* format = FT_Get_Font_Format(face);
  if (!format) return false;
  return std::strcmp(format, "CFF") == 0 || std::strcmp(format, "Type 1") == 0 ||
         std::strcmp(format, "CID Type 1") == 0;
}

// Zero, lone surrogates and values above 0x10FFFF append nothing, so the string may come back
// unchanged.
void AppendUtf16(std::u16string& out, std::uint32_t unicode) {
  if (unicode == 0 || unicode > 0x10FFFF || (unicode >= 0xD800 && unicode <= 0xDFFF)) return;
  if (unicode < 0x10000) {
    out.push_back(static_cast<char16_t>(unicode));
    return;
  }
  // The remainder fits in 20 bits, ten per unit. U+1F600 leaves 0xF600, whose halves 0x3D and
  // 0x200 give D83D DE00.
  unicode -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (unicode >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (unicode & 0x3FF)));
}

}  // namespace engine::font
