// SPDX-License-Identifier: Apache-2.0
#include "engine/font/simple_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cmath>

#include "engine/font/char_names.h"
#include "engine/font/face.h"
#include "engine/font/face_loader.h"
#include "engine/font/glyph_names.h"

namespace engine::font {
namespace {

// Builds a font with single-byte codes from its dictionary and answers queries about width, glyph,
// text and box from per-code tables. Load fills those tables once, in an order where each step
// relies on earlier ones. The face is either the embedded program or a substitute, and a
// substitute's outlines are stretched sideways towards the widths the PDF states. Glyph boxes are
// the exception to the up-front work: they are measured on request and then kept.
double FiniteOr(double value, double fallback) {
  return std::isfinite(value) && std::fabs(value) < 1e7 ? value : fallback;
}

// Font units to the 1000-unit glyph space, rounded to the nearest unit.
int ToThousandths(FT_Pos value, FT_UShort units_per_em) {
  // With no em size there is nothing to scale by, so the value passes unscaled. Otherwise 1024
  // units in a 2048-unit em become 500.
  if (units_per_em == 0) return base::ClampToInt(static_cast<double>(value));
  return base::ClampToInt(std::round(static_cast<double>(value) * 1000.0 / units_per_em));
}

}  // namespace

SimpleFont::SimpleFont(FontKind kind, syntax::Object dict) : Font(kind, std::move(dict)) {
  // Codes that the glyph map leaves untouched then read as having no glyph.
  glyphs_.fill(kNoGlyph);
}

void SimpleFont::Load(const char* stock_name, std::optional<BaseEncoding> stock_encoding) {
  // Comes first because the widths default to the descriptor's missing_width_, and the substitute
  // search uses the name, flags and weight set here.
  ReadFontDictionary(stock_name);
  ReadWidths();
  ReadEncoding(stock_encoding);
  LoadFaceOrSubstitute(dict_.Get("FontDescriptor"));
  ChooseDefaultEncoding();
  LoadGlyphMap();
  // Must run before char_names_ is cleared: afterwards GlyphNameOf knows only the base encoding,
  // and UnicodeOf relies on the values saved here.
  KeepNameUnicodes();
  // The names were only needed to build the map.
  char_names_.clear();
  char_names_.shrink_to_fit();
  // Needs the finished glyph map, since advances are fetched by glyph index.
  MeasureFaceAdvances();
  FillMetricsFromFace();
}

void SimpleFont::ReadFontDictionary(const char* stock_name) {
  base_font_ = stock_name ? std::string(stock_name) : dict_.NameAt("BaseFont");
  standard_ = StandardFontOf(base_font_);
  syntax::Object descriptor = dict_.Get("FontDescriptor");
  if (descriptor.IsDict()) {
    ReadDescriptor(descriptor);
  } else {
    flags_ = FlagsWithoutDescriptor();
    // Reads base_font_ and flags_, so both are set beforehand.
    GuessWeight(false);
  }
}

void SimpleFont::ReadWidths() {
  widths_.fill(missing_width_);
  syntax::Object widths = dict_.Get("Widths");
  has_widths_array_ = widths.IsArray();
  if (!has_widths_array_) return;
  const std::int64_t first = dict_.IntAt("FirstChar", 0);
  std::int64_t last = 255;
  // A LastChar below FirstChar is ignored and the limit stays at 255.
  if (dict_.Get("LastChar").IsNumber() && dict_.IntAt("LastChar", 255) >= first)
    last = std::min<std::int64_t>(255, dict_.IntAt("LastChar", 255));
  const std::int64_t size = static_cast<std::int64_t>(widths.Size());
  // Keeps the code within 0 to 255 whatever FirstChar says: with -2 the loop starts at i = 2,
  // which is code 0; with 250 and ten widths it stops after i = 5, code 255.
  for (std::int64_t i = std::max<std::int64_t>(0, -first); i < size && first + i <= last; ++i) {
    syntax::Object item = widths.At(static_cast<std::size_t>(i));
    // The code keeps the missing width and does not count as given, so CharWidth and GlyphStretch
    // treat it as unlisted.
    if (!item.IsNumber()) continue;
    const std::size_t code = static_cast<std::size_t>(first + i);
    widths_[code] = FiniteOr(item.NumberOr(missing_width_), missing_width_);
    width_given_[code] = true;
  }
}

void SimpleFont::ReadEncoding(std::optional<BaseEncoding> stock_encoding) {
  // A stock encoding replaces the dictionary's /Encoding entirely, so no individual names are
  // read.
  if (stock_encoding) {
    base_encoding_ = *stock_encoding;
    encoding_named_base_ = true;
    return;
  }
  EncodingEntry entry = ReadEncodingEntry(dict_.Get("Encoding"));
  if (entry.base) {
    base_encoding_ = *entry.base;
    encoding_named_base_ = true;
  }
  char_names_ = std::move(entry.names);
}

void SimpleFont::LoadFaceOrSubstitute(const syntax::Object& descriptor) {
  EmbeddedProgram program = LoadEmbeddedProgram(descriptor);
  if (program.face) {
    AdoptFace(std::move(program.face), true);
    return;
  }
  SubstituteRequest request;
  request.base_font = base_font_;
  request.flags = flags_;
  request.weight = weight_;
  request.italic_angle = italic_angle_;
  request.prefer_true_type = PrefersTrueTypeSubstitute();
  AdoptFace(FindSubstituteFace(request), false);
}

const char* SimpleFont::GlyphNameOf(BaseEncoding base, int code) const {
  if (code < 0 || code > 255) return nullptr;
  // A name given for the single code overrides the base encoding, even a built-in one, which has
  // no names of its own here.
  if (!char_names_.empty() && !char_names_[static_cast<std::size_t>(code)].empty())
    return char_names_[static_cast<std::size_t>(code)].c_str();
  if (base == BaseEncoding::kBuiltin) return nullptr;
  return engine::font::GlyphNameOf(base, static_cast<std::uint8_t>(code));
}

void SimpleFont::KeepNameUnicodes() {
  for (int code = 0; code < 256; ++code) {
    const char* name = GlyphNameOf(base_encoding_, code);
    name_unicodes_[static_cast<std::size_t>(code)] = name ? UnicodeFromGlyphName(name) : 0;
  }
}

void SimpleFont::MeasureFaceAdvances() {
  if (!face_ || face_->units_per_EM == 0) return;
  // The advances stand in for a missing /Widths and stretch substitutes; an
  // embedded program with its widths needs neither, and a Type 1 or CFF face
  // has no quick advances: each one loads its glyph.
  if (has_widths_array_ && embedded_) return;
  for (std::size_t code = 0; code < 256; ++code) {
    if (glyphs_[code] == kNoGlyph) continue;
    FT_Fixed advance = 0;
    if (FT_Get_Advance(face_, glyphs_[code], FT_LOAD_NO_SCALE, &advance) != 0) continue;
    // FT_LOAD_NO_SCALE gives the advance in font units, so 1229 in a 2048-unit em comes to about
    // 600.
    face_advances_[code] = static_cast<double>(advance) * 1000.0 / face_->units_per_EM;
  }
}

void SimpleFont::FillMetricsFromFace() {
  if (!face_) return;
  const FT_UShort upem = face_->units_per_EM;
  // Outlines are loaded unscaled, so the matrix must divide by this face's own em rather than the
  // default 1000.
  if (upem != 0) font_matrix_ = base::Matrix::Scale(1.0 / upem, 1.0 / upem);
  // The face steps in only when both values are zero; a descriptor that gives just one keeps its
  // pair as it is.
  if (ascent_ == 0 && descent_ == 0 && upem != 0) {
    ascent_ = face_->ascender * 1000.0 / upem;
    descent_ = face_->descender * 1000.0 / upem;
  }
  if (font_bbox_.IsEmpty() && upem != 0) {
    font_bbox_ = base::Rect{face_->bbox.xMin * 1000.0 / upem, face_->bbox.yMin * 1000.0 / upem,
                            face_->bbox.xMax * 1000.0 / upem, face_->bbox.yMax * 1000.0 / upem}
                     .Normalized();
  }
}

double SimpleFont::CharWidth(std::uint32_t code) const {
  if (code > 255) return missing_width_;
  // A listed width wins even when it is 0.
  if (width_given_[code]) return widths_[code];
  // Without /Widths (the standard 14 may omit it) the face's advances stand
  // in: the substitutes of the standard fonts share their metrics.
  if (!has_widths_array_ && face_advances_[code] > 0) return face_advances_[code];
  return missing_width_;
}

double SimpleFont::GlyphStretch(std::uint32_t code) const {
  if (embedded_ || code > 255 || !width_given_[code]) return 1.0;
  double advance = face_advances_[code];
  double width = widths_[code];
  // Written as negations so that a NaN also ends in no stretch.
  if (!(advance > 0) || !(width > 0)) return 1.0;
  // A PDF width of 600 over a face advance of 500 gives 1.2.
  double stretch = width / advance;
  // Beyond these the substitute is no likeness of the font it replaces.
  return std::clamp(stretch, 0.25, 4.0);
}

std::u16string SimpleFont::UnicodeOf(std::uint32_t code) const {
  std::u16string text = ToUnicodeOf(code);
  if (!text.empty() || code > 255) return text;
  const std::uint32_t from_name = name_unicodes_[code];
  // The table holds 16 bits; a name beyond the BMP keeps its full value.
  const bool truncated_name = from_name > 0xFFFF && (from_name & 0xFFFF) == unicodes_[code];
  if (unicodes_[code] != 0 && !truncated_name)
    return std::u16string(1, static_cast<char16_t>(unicodes_[code]));
  AppendUtf16(text, from_name);
  return text;
}

int SimpleFont::GlyphIndex(std::uint32_t code, bool* vertical) const {
  if (vertical) *vertical = false;
  if (code > 255 || glyphs_[code] == kNoGlyph) return -1;
  return glyphs_[code];
}

CharBox SimpleFont::GetCharBBox(std::uint32_t code) {
  if (code > 255) return {};
  // A box that stayed zero because its glyph was missing or failed to load is remembered too, and
  // not tried again.
  if (box_known_[code]) return boxes_[code];
  CharBox box;
  int glyph = GlyphIndex(code);
  if (face_ && glyph >= 0 &&
      FT_Load_Glyph(face_, static_cast<FT_UInt>(glyph), FT_LOAD_NO_SCALE) == 0) {
    // The metrics live in the face's single glyph slot and last only until the next load;
    // GlyphStretch uses stored advances and leaves the slot alone.
    const FT_Glyph_Metrics& m = face_->glyph->metrics;
    const FT_UShort upem = face_->units_per_EM;
    double stretch = GlyphStretch(code);
    box.left = base::ClampToInt(ToThousandths(m.horiBearingX, upem) * stretch);
    // Only the horizontal edges are stretched. In a 1000-unit em, a bearing of 50 and a width of
    // 400 at stretch 1.2 give left 60 and right 540.
    box.right = base::ClampToInt(ToThousandths(m.horiBearingX + m.width, upem) * stretch);
    box.top = ToThousandths(m.horiBearingY, upem);
    box.bottom = ToThousandths(m.horiBearingY - m.height, upem);
  }
  boxes_[code] = box;
  box_known_[code] = true;
  return box;
}

}  // namespace engine::font
