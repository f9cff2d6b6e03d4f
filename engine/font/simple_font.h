// SPDX-License-Identifier: Apache-2.0
// Fonts with one-byte codes and a 256-entry glyph map: Type 1 (with its
// CFF and substitute forms) and TrueType. Loading reads the descriptor, the
// widths and the encoding, loads or substitutes the face, builds the glyph
// map once (LoadGlyphMap), and then lets the character names go.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/font/encoding.h"
#include "engine/font/font.h"
#include "engine/font/substitution.h"

namespace engine::font {

class SimpleFont : public Font {
 public:
  // Glyph table value of a code without a glyph.
  static constexpr std::uint16_t kNoGlyph = 0xFFFF;

  double CharWidth(std::uint32_t code) const override;
  std::u16string UnicodeOf(std::uint32_t code) const override;
  int GlyphIndex(std::uint32_t code, bool* vertical = nullptr) const override;
  double GlyphStretch(std::uint32_t code) const override;
  CharBox GetCharBBox(std::uint32_t code) override;

  // What the glyph map made of the encoding: the base encoding in force
  // (a Type 1 glyph map may change it), and by code the glyph index
  // (kNoGlyph for none) and the Unicode value (0 for none).
  BaseEncoding GetBaseEncoding() const { return base_encoding_; }
  const std::array<std::uint16_t, 256>& GlyphTable() const { return glyphs_; }
  const std::array<std::uint16_t, 256>& UnicodeTable() const { return unicodes_; }
  std::optional<StandardFont> Standard() const { return standard_; }

 protected:
  SimpleFont(FontKind kind, syntax::Object dict);

  // The whole load, from dict_. `stock_name` and `stock_encoding` stand in
  // for /BaseFont and /Encoding when the font is made without a dictionary.
  void Load(const char* stock_name = nullptr,
            std::optional<BaseEncoding> stock_encoding = std::nullopt);

  // Builds glyphs_ and unicodes_ from face_, base_encoding_ and char_names_.
  virtual void LoadGlyphMap() = 0;
  // Flags of a font without a /FontDescriptor.
  virtual int FlagsWithoutDescriptor() const = 0;
  // Runs after the face is loaded and before LoadGlyphMap: the base encoding
  // of a font whose /Encoding names none.
  virtual void ChooseDefaultEncoding() = 0;
  virtual bool PrefersTrueTypeSubstitute() const = 0;

  // The glyph name of a code: the Differences name when there is one, else
  // the base encoding's name; null when neither names the code.
  const char* GlyphNameOf(BaseEncoding base, int code) const;

  std::optional<StandardFont> standard_;
  BaseEncoding base_encoding_ = BaseEncoding::kBuiltin;
  bool encoding_named_base_ = false;  // /Encoding or /BaseEncoding gave one
  // 256 names when the encoding has a Differences array, else empty.
  std::vector<std::string> char_names_;
  std::array<std::uint16_t, 256> unicodes_{};
  std::array<std::uint16_t, 256> glyphs_{};

 private:
  void ReadFontDictionary(const char* stock_name);
  void ReadWidths();
  void ReadEncoding(std::optional<BaseEncoding> stock_encoding);
  void LoadFaceOrSubstitute(const syntax::Object& descriptor);
  void KeepNameUnicodes();
  void MeasureFaceAdvances();
  void FillMetricsFromFace();

  std::array<double, 256> widths_{};
  std::array<bool, 256> width_given_{};
  bool has_widths_array_ = false;
  std::array<double, 256> face_advances_{};  // 0 where the face gives none
  // Unicode of each code's glyph name, kept when the names go.
  std::array<std::uint32_t, 256> name_unicodes_{};
  std::array<CharBox, 256> boxes_{};
  std::array<bool, 256> box_known_{};
};

}  // namespace engine::font
