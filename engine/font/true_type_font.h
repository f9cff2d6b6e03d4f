// SPDX-License-Identifier: Apache-2.0
// TrueType simple fonts, embedded (/FontFile2, or an OpenType /FontFile3) or
// substituted.
#pragma once

#include <memory>

#include "engine/font/simple_font.h"

// Declares a simple font that is built only through Load, because the constructor is private. It
// plugs into SimpleFont by overriding the hooks that build the glyph map and choose the default
// encoding. It asks for a TrueType substitute and reports flags of 0 when there is no descriptor.
class CPDF_TrueTypeFont final : public engine::font::SimpleFont {
 public:
  static std::shared_ptr<CPDF_TrueTypeFont> Load(const engine::syntax::Object& dict);

 protected:
  void LoadGlyphMap() override;
  int FlagsWithoutDescriptor() const override { return 0; }
  void ChooseDefaultEncoding() override;
  bool PrefersTrueTypeSubstitute() const override { return true; }

 private:
  explicit CPDF_TrueTypeFont(engine::syntax::Object dict);

  engine::font::BaseEncoding WorkingBaseEncoding() const;
  void SymbolicRoute(engine::font::BaseEncoding base);
  bool WindowsSymbolStep(engine::font::BaseEncoding base);
  bool MacRomanStep();
  bool UnicodeStep(engine::font::BaseEncoding base);
  void NameRoute(engine::font::BaseEncoding base);
  bool FirstCharNumbering();
  void NameRouteCode(int code, engine::font::BaseEncoding base, int mode, bool has_to_unicode);
};
