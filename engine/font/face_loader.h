// SPDX-License-Identifier: Apache-2.0
// The embedded font program of a font descriptor, as a FreeType face.
#pragma once

#include <memory>
#include <string>

#include "engine/font/face.h"
#include "engine/syntax/object.h"

namespace engine::font {

struct EmbeddedProgram {
  std::shared_ptr<LoadedFace> face;  // null: none, or FreeType refused it
  std::string key;                   // "FontFile", "FontFile2" or "FontFile3"
  std::string subtype;               // /Subtype of a FontFile3 stream
};

// /FontFile, /FontFile2 and /FontFile3 are looked up in that order and the
// first that holds a stream is the program; a program FreeType refuses
// leaves the font without one, to be substituted.
EmbeddedProgram LoadEmbeddedProgram(const syntax::Object& descriptor);

// Whether a face's outlines are CFF or Type 1 charstrings rather than
// TrueType glyf data (CID fonts then index glyphs by CID).
bool HasPostScriptOutlines(FaceHandle face);

// Appends a Unicode scalar value as UTF-16 (nothing for 0 or a surrogate).
void AppendUtf16(std::u16string& out, std::uint32_t unicode);

}  // namespace engine::font
