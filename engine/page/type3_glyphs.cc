// SPDX-License-Identifier: Apache-2.0
// Type 3 glyph procedures, interpreted on demand into objects in glyph space.
#include "engine/page/interpreter_internal.h"

namespace engine::page {

CPDF_Document::Type3Glyph InterpretGlyph(CPDF_Document& document, const syntax::Object& procedure,
                                         const syntax::Object& resources, int depth) {
  CPDF_Document::Type3Glyph glyph;
  PageContext context(document);
  Interpreter interpreter(context, resources, std::make_shared<GraphicsState>(), depth);
  interpreter.SetGlyphProcedure();
  interpreter.Run(JoinStreams({procedure}));
  glyph.objects = interpreter.Finish();
  glyph.colored = !interpreter.GlyphUncolored();
  return glyph;
}

}  // namespace engine::page

const CPDF_Document::Type3Glyph* CPDF_Document::GetType3Glyph(const engine::font::Font& font,
                                                              std::uint32_t code, int depth) {
  auto key = std::make_pair(static_cast<const void*>(&font), code);
  auto it = type3_glyphs_.find(key);
  if (it != type3_glyphs_.end()) return it->second.objects ? &it->second : nullptr;
  // Glyphs that show Type 3 text of their own nest; past the bound they are
  // left undrawn, and uncached, as a shallower use may still draw them.
  if (depth >= engine::base::kMaxType3Depth) return nullptr;
  const auto* glyphs = dynamic_cast<const engine::font::Type3Glyphs*>(&font);
  if (!glyphs) return nullptr;
  Type3Glyph glyph;
  try {
    engine::syntax::Object procedure = glyphs->CharProc(code);
    if (procedure.IsStream())
      glyph = engine::page::InterpretGlyph(*this, procedure, glyphs->Resources(), depth);
  } catch (...) {
    glyph = Type3Glyph{};
  }
  Type3Glyph& slot = type3_glyphs_[key] = std::move(glyph);
  return slot.objects ? &slot : nullptr;
}
