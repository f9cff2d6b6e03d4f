// SPDX-License-Identifier: Apache-2.0
// A PDF font as the interpreter, the renderer and the text layer see it: codes
// out of strings, widths, glyphs of a FreeType face, Unicode and glyph boxes.
// Fonts are made once per font dictionary per document (FontCache) and shared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/base/geometry.h"
#include "engine/syntax/object.h"

struct FT_FaceRec_;

namespace engine::font {

class LoadedFace;
class ToUnicodeMap;

using FaceHandle = FT_FaceRec_*;

// A glyph's box in glyph space at 1000 units per em, y up, in the order
// left, top, right, bottom. All zero for a glyph without extent.
struct CharBox {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

enum class FontKind { kType1, kTrueType, kType3, kCid };

// Font descriptor flags (ISO 32000-1, 9.8.2).
inline constexpr int kFlagFixedPitch = 1;
inline constexpr int kFlagSerif = 2;
inline constexpr int kFlagSymbolic = 4;
inline constexpr int kFlagScript = 8;
inline constexpr int kFlagNonsymbolic = 32;
inline constexpr int kFlagItalic = 64;
inline constexpr int kFlagForceBold = 1 << 18;

class Font {
 public:
  virtual ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  FontKind Kind() const { return kind_; }
  bool IsType3() const { return kind_ == FontKind::kType3; }

  // The next character code of a string operand at `offset`; advances
  // `offset` by the code's length in bytes (1 for simple fonts).
  virtual std::uint32_t NextCode(std::string_view bytes, std::size_t& offset) const;
  // Whether word spacing applies: a single-byte code 32.
  virtual bool IsWordSpace(std::uint32_t code, std::size_t code_length) const;

  // Horizontal advance in glyph space units (1000 per em).
  virtual double CharWidth(std::uint32_t code) const = 0;
  // Vertical writing (CID fonts with a vertical CMap).
  virtual bool IsVertical() const { return false; }
  // w1y (the vertical advance, usually negative) and the position vector
  // (vx, vy) from the horizontal origin to the vertical one, 1000 units.
  struct VerticalMetrics {
    double advance_y = -1000;
    double origin_x = 500;
    double origin_y = 880;
  };
  virtual VerticalMetrics CharVerticalMetrics(std::uint32_t code) const { return {}; }

  // The code's Unicode text as UTF-16 units: ToUnicode first, then the
  // encoding's or the collection's value. Empty when nothing is known.
  virtual std::u16string UnicodeOf(std::uint32_t code) const = 0;

  // The glyph of `code` in Face(), or -1 for none. `vertical`, when given, is
  // set when the glyph is the face's vertical substitute.
  virtual int GlyphIndex(std::uint32_t code, bool* vertical = nullptr) const = 0;
  // The face that draws the glyphs: embedded program or substitute; null
  // for Type 3 fonts and when no face could be had.
  FaceHandle Face() const { return face_; }
  // For substitute faces: horizontal scale applied to glyph outlines so that
  // the glyph's advance matches the PDF width (1 when embedded).
  virtual double GlyphStretch(std::uint32_t code) const { return 1.0; }
  // Maps glyph outline units of Face(), loaded unscaled (FT_LOAD_NO_SCALE),
  // to text space (1 unit = 1 em). For Type 3 fonts: their /FontMatrix,
  // which maps glyph procedure space to text space.
  base::Matrix FontMatrix() const { return font_matrix_; }

  // The glyph's box, from the face (or the font's own data for Type 3).
  virtual CharBox GetCharBBox(std::uint32_t code) = 0;

  const std::string& BaseFontName() const { return base_font_; }
  int Flags() const { return flags_; }
  // FontWeight of the descriptor, else from StemV or the name ("Bold": 700),
  // else 400.
  int Weight() const { return weight_; }
  double ItalicAngle() const { return italic_angle_; }
  // In glyph space units (1000 per em; for Type 3 fonts the FontMatrix is
  // applied and the result scaled to the same 1000 units).
  double Ascent() const { return ascent_; }
  double Descent() const { return descent_; }
  double CapHeight() const { return cap_height_; }
  double StemV() const { return stem_v_; }
  // The descriptor's MissingWidth: the width of codes outside /Widths.
  double MissingWidth() const { return missing_width_; }
  base::Rect FontBBox() const { return font_bbox_; }
  // The font holds an embedded program that FreeType loaded.
  bool HasEmbeddedProgram() const { return embedded_; }

  const syntax::Object& Dict() const { return dict_; }

 protected:
  Font(FontKind kind, syntax::Object dict);

  // Flags, weight, angle, metrics and box of a /FontDescriptor dictionary.
  // Flags absent from the descriptor read as Nonsymbolic.
  void ReadDescriptor(const syntax::Object& descriptor);
  // Fills in Weight() from the name or StemV when the descriptor gave none.
  void GuessWeight(bool descriptor_had_weight);
  // Takes a face: embedded (the font owns it) or substitute (shared).
  void AdoptFace(std::shared_ptr<LoadedFace> face, bool embedded);
  // The /ToUnicode map of dict_, read at the first call; empty when absent.
  std::u16string ToUnicodeOf(std::uint32_t code) const;

  FontKind kind_;
  syntax::Object dict_;
  FaceHandle face_ = nullptr;
  std::string base_font_;
  int flags_ = 0;
  int weight_ = 400;
  double italic_angle_ = 0;
  double ascent_ = 0;
  double descent_ = 0;
  base::Rect font_bbox_;
  bool embedded_ = false;
  base::Matrix font_matrix_ = base::Matrix::Scale(0.001, 0.001);
  double cap_height_ = 0;
  double stem_v_ = 0;
  double missing_width_ = 0;
  std::shared_ptr<LoadedFace> face_owner_;

 private:
  mutable std::shared_ptr<const ToUnicodeMap> to_unicode_;
  mutable bool to_unicode_read_ = false;
};

// The parts of a Type 3 font that the page module needs to run glyph
// procedures. Implemented by CPDF_Type3Font.
class Type3Glyphs {
 public:
  virtual ~Type3Glyphs() = default;
  // The glyph procedure stream for a code, or null.
  virtual syntax::Object CharProc(std::uint32_t code) const = 0;
  // The font's Resources, or null (the page's resources then apply).
  virtual syntax::Object Resources() const = 0;
};

// The per-document font cache: one Font per font dictionary, made at first use.
class FontCache {
 public:
  FontCache();
  ~FontCache();
  // The font of a font dictionary; never null: a dictionary that cannot be
  // loaded yields a substitute so text still shows and advances.
  std::shared_ptr<Font> GetFont(const syntax::Object& font_dict);
  // The stock Helvetica (Type1, WinAnsiEncoding) that stands in for a font
  // name missing from the resources; made once per document.
  std::shared_ptr<Font> GetStockFont();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Process-wide font services: the FreeType library, the face cache and the
// index of the user font folder. Start is idempotent per Stop.
void StartFontModule(const char* const* user_font_paths);
void StopFontModule();

}  // namespace engine::font
