// SPDX-License-Identifier: Apache-2.0
// Type 3 fonts: glyphs are content streams (/CharProcs) in the space that
// /FontMatrix maps to text space.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/font/encoding.h"
#include "engine/font/font.h"

class CPDF_Type3Font final : public engine::font::Font, public engine::font::Type3Glyphs {
 public:
  static std::shared_ptr<CPDF_Type3Font> Load(const engine::syntax::Object& dict);

  // Widths are in glyph space; this gives them in thousandths of text space
  // like every other font (width x FontMatrix a x 1000).
  double CharWidth(std::uint32_t code) const override;
  std::u16string UnicodeOf(std::uint32_t code) const override;
  // The code itself when it has a glyph procedure, else -1.
  int GlyphIndex(std::uint32_t code, bool* vertical = nullptr) const override;
  // The font's box (FontBBox through FontMatrix, in thousandths), the same
  // for every code; all zero without a usable FontBBox.
  engine::font::CharBox GetCharBBox(std::uint32_t code) override;

  engine::syntax::Object CharProc(std::uint32_t code) const override;
  engine::syntax::Object Resources() const override;

  // The glyph name of a code, empty for none.
  const std::string& CharName(std::uint32_t code) const;

 private:
  explicit CPDF_Type3Font(engine::syntax::Object dict);
  void LoadFromDict();
  void ReadMatrixAndBox();
  void ReadWidths();
  void ReadEncoding();

  std::array<std::string, 256> names_;
  std::array<double, 256> widths_{};
  engine::syntax::Object char_procs_;
  engine::font::CharBox box_;
};
