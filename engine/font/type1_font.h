// SPDX-License-Identifier: Apache-2.0
// Type 1 fonts: /Subtype Type1, MMType1 and whatever is neither TrueType,
// Type3 nor Type0, with embedded Type 1, CFF or OpenType programs or a
// substitute face; also the stock Helvetica.
#pragma once

#include <memory>

#include "engine/font/simple_font.h"

class CPDF_Type1Font final : public engine::font::SimpleFont {
 public:
  static std::shared_ptr<CPDF_Type1Font> Load(const engine::syntax::Object& dict);
  // Helvetica with WinAnsiEncoding, without a dictionary.
  static std::shared_ptr<CPDF_Type1Font> MakeStock();

 protected:
  void LoadGlyphMap() override;
  int FlagsWithoutDescriptor() const override;
  void ChooseDefaultEncoding() override;
  bool PrefersTrueTypeSubstitute() const override { return false; }

 private:
  explicit CPDF_Type1Font(engine::syntax::Object dict);

  void LoadSfntSubstituteMap();
  bool WindowsSymbolStep();
  void UnicodeStep();
  void LoadType1Map();
  void PickCharmap();
  void SymbolicLoop();
  void NonSymbolicLoop();
  void FillBuiltinNames();
};
