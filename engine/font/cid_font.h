// SPDX-License-Identifier: Apache-2.0
// CID-keyed fonts: Type 0 fonts with a CIDFontType0 (CFF or Type 1 glyphs)
// or CIDFontType2 (TrueType glyphs) descendant, and TrueType fonts with a
// Chinese name and no TrueType program of their own, read as GBK text.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/font/cmap.h"
#include "engine/font/font.h"
#include "engine/font/vertical_glyphs.h"

class CPDF_CIDFont final : public engine::font::Font {
 public:
  // A Type 0 font dictionary, or a TrueType one that IsChineseTrueType picks.
  static std::shared_ptr<CPDF_CIDFont> Load(const engine::syntax::Object& dict);
  // A /Subtype TrueType font whose /BaseFont starts with the GBK bytes of
  // SimSun, SimHei, KaiTi, FangSong or LiSu and that has no /FontFile2.
  static bool IsChineseTrueType(const engine::syntax::Object& dict);

  std::uint32_t NextCode(std::string_view bytes, std::size_t& offset) const override;
  double CharWidth(std::uint32_t code) const override;
  bool IsVertical() const override;
  VerticalMetrics CharVerticalMetrics(std::uint32_t code) const override;
  std::u16string UnicodeOf(std::uint32_t code) const override;
  // The glyph of the code's CID: through /CIDToGIDMap for TrueType glyphs
  // (-1 past the end of a map stream), the CID itself for CFF glyphs, and
  // through Unicode for a substitute face. `vertical` is set when a vertical
  // CMap got the face's vertical form of the glyph.
  int GlyphIndex(std::uint32_t code, bool* vertical = nullptr) const override;
  // Boxes of codes below 256 are kept once computed; a glyph FreeType
  // refuses to load sets the thread's last-error value to kGlyphFailure.
  engine::font::CharBox GetCharBBox(std::uint32_t code) override;

  std::uint16_t CidOf(std::uint32_t code) const;
  engine::font::CharCollection Collection() const { return collection_; }
  const engine::font::CMap* CMapOf() const { return cmap_.get(); }

 private:
  struct WidthRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    double width = 0;
  };
  struct VerticalRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    VerticalMetrics metrics;
  };

  explicit CPDF_CIDFont(engine::syntax::Object dict);

  void LoadFromDict();
  void ReadCMap();
  void ReadCollection(const engine::syntax::Object& cid_font);
  void ReadWidths(const engine::syntax::Object& cid_font);
  void ReadVerticalWidths(const engine::syntax::Object& cid_font);
  void ReadCidToGid(const engine::syntax::Object& cid_font);
  void LoadFace(const engine::syntax::Object& descriptor);
  void DeriveMetricsFromBoxes();

  int EmbeddedGlyph(std::uint16_t cid) const;
  int SubstituteGlyph(std::uint32_t code, std::uint16_t cid) const;
  std::uint32_t UnicodeOfStandardGlyph(std::uint16_t cid) const;
  std::uint32_t UnicodeForGlyphLookup(std::uint32_t code, std::uint16_t cid) const;
  std::uint32_t UnicodeFromFace(int glyph) const;
  std::optional<int> VerticalForm(int glyph) const;

  engine::font::CharBox FaceBox(int glyph) const;
  engine::font::CharBox TrickyFaceBox(int glyph) const;
  engine::font::CharBox UnscaledFaceBox(int glyph) const;
  void ApplyJapan1Transform(std::uint32_t code, bool vertical, engine::font::CharBox& box) const;

  bool chinese_true_type_ = false;
  bool true_type_glyphs_ = false;  // CIDFontType2: /CIDToGIDMap applies
  std::shared_ptr<const engine::font::CMap> cmap_;
  engine::font::CharCollection collection_ = engine::font::CharCollection::kUnknown;
  std::vector<WidthRange> widths_;
  double default_width_ = 1000;
  std::vector<VerticalRange> vertical_widths_;
  double default_vy_ = 880;
  double default_w1y_ = -1000;
  bool cid_to_gid_stream_ = false;
  std::vector<std::uint16_t> cid_to_gid_;
  // Widths of the one-byte codes of a Chinese TrueType font.
  std::array<double, 256> simple_widths_{};
  std::array<bool, 256> simple_width_given_{};
  std::array<engine::font::CharBox, 256> box_cache_;

  mutable bool vertical_glyphs_read_ = false;
  mutable engine::font::VerticalGlyphMap vertical_glyphs_;
  mutable bool reverse_unicode_read_ = false;
  mutable std::vector<std::uint32_t> reverse_unicode_;  // by glyph index
};
