// SPDX-License-Identifier: Apache-2.0
#include "engine/font/type3_font.h"

#include <algorithm>
#include <cmath>

#include "engine/font/char_names.h"
#include "engine/font/face_loader.h"
#include "engine/font/glyph_names.h"

using engine::font::BaseEncoding;

namespace {

// Loads a Type 3 font dictionary into tables of 256 names and widths, then answers queries by
// code. A glyph is found in two steps, from code to name and from name to a stream in CharProcs.
// The descriptor is read before the box, because the box supplies ascent and descent only when
// both are still 0. Codes above 255 have no name, no width and no procedure.
int SaturatedInt(double value) { return engine::base::ClampToInt(std::round(value)); }

}  // namespace

CPDF_Type3Font::CPDF_Type3Font(engine::syntax::Object dict)
    : Font(engine::font::FontKind::kType3, std::move(dict)) {}

std::shared_ptr<CPDF_Type3Font> CPDF_Type3Font::Load(const engine::syntax::Object& dict) {
  std::shared_ptr<CPDF_Type3Font> font(new CPDF_Type3Font(dict));
  font->LoadFromDict();
  return font;
}

void CPDF_Type3Font::LoadFromDict() {
  base_font_ = dict_.NameAt("BaseFont");
  if (base_font_.empty()) base_font_ = dict_.NameAt("Name");
  engine::syntax::Object descriptor = dict_.Get("FontDescriptor");
  if (descriptor.IsDict()) {
    ReadDescriptor(descriptor);
  } else {
    GuessWeight(false);
  }
  char_procs_ = dict_.Get("CharProcs");
  ReadMatrixAndBox();
  ReadWidths();
  ReadEncoding();
}

// A FontMatrix that cannot be inverted or holds non-finite values would put
// glyphs nowhere; the usual thousandth scale stands in for it.
void CPDF_Type3Font::ReadMatrixAndBox() {
  std::optional<engine::base::Matrix> matrix = dict_.MatrixAt("FontMatrix");
  if (matrix && matrix->IsFinite() && matrix->IsInvertible()) font_matrix_ = *matrix;
  std::optional<engine::base::Rect> bbox = dict_.RectAt("FontBBox");
  if (!bbox || bbox->IsEmpty()) return;
  // The box goes through the matrix and is then scaled to thousandths. With a plain 0.001 scale, a
  // FontBBox of 0 -200 1000 800 keeps those same numbers.
  engine::base::Rect mapped = font_matrix_.ApplyRect(*bbox);
  font_bbox_ = {mapped.left * 1000, mapped.bottom * 1000, mapped.right * 1000, mapped.top * 1000};
  // The order here is left, top, right, bottom, whereas font_bbox_ is filled as left, bottom,
  // right, top.
  box_ = {SaturatedInt(font_bbox_.left), SaturatedInt(font_bbox_.top),
          SaturatedInt(font_bbox_.right), SaturatedInt(font_bbox_.bottom)};
  if (ascent_ == 0 && descent_ == 0) {
    ascent_ = font_bbox_.top;
    descent_ = font_bbox_.bottom;
  }
}

void CPDF_Type3Font::ReadWidths() {
  engine::syntax::Object widths = dict_.Get("Widths");
  const std::int64_t first = dict_.IntAt("FirstChar", 0);
  const std::int64_t size = static_cast<std::int64_t>(widths.Size());
  // A negative FirstChar skips the widths that would fall below code 0. With FirstChar -2 and five
  // widths, i starts at 2 and codes 0 to 2 are filled.
  for (std::int64_t i = std::max<std::int64_t>(0, -first); i < size && first + i <= 255; ++i) {
    double width = widths.At(static_cast<std::size_t>(i)).NumberOr(0);
    widths_[static_cast<std::size_t>(first + i)] = std::isfinite(width) ? width : 0;
  }
}

void CPDF_Type3Font::ReadEncoding() {
  engine::font::EncodingEntry entry = engine::font::ReadEncodingEntry(dict_.Get("Encoding"));
  for (int code = 0; code < 256; ++code) {
    // The names list may be empty, so that is tested before indexing. An explicit name beats the
    // base encoding, and a code with neither keeps an empty name and so has no glyph.
    if (!entry.names.empty() && !entry.names[static_cast<std::size_t>(code)].empty()) {
      names_[static_cast<std::size_t>(code)] = entry.names[static_cast<std::size_t>(code)];
    } else if (entry.base) {
      if (const char* name =
              engine::font::GlyphNameOf(*entry.base, static_cast<std::uint8_t>(code)))
        names_[static_cast<std::size_t>(code)] = name;
    }
  }
}

double CPDF_Type3Font::CharWidth(std::uint32_t code) const {
  if (code > 255) return 0;
  // For example, a width of 50 with a matrix a of 0.01 gives 500.
  double width = widths_[code] * font_matrix_.a * 1000;
  // Two finite factors can still overflow to infinity, which is reported as 0.
  return std::isfinite(width) ? width : 0;
}

const std::string& CPDF_Type3Font::CharName(std::uint32_t code) const {
  // The result is a reference, so the empty name must outlive the call.
  static const std::string kNone;
  return code > 255 ? kNone : names_[code];
}

std::u16string CPDF_Type3Font::UnicodeOf(std::uint32_t code) const {
  std::u16string text = ToUnicodeOf(code);
  // ToUnicode text has priority; the glyph name is used only when that is empty.
  if (!text.empty() || code > 255 || names_[code].empty()) return text;
  engine::font::AppendUtf16(text, engine::font::UnicodeFromGlyphName(names_[code]));
  return text;
}

engine::syntax::Object CPDF_Type3Font::CharProc(std::uint32_t code) const {
  const std::string& name = CharName(code);
  if (name.empty() || !char_procs_.IsDict()) return {};
  engine::syntax::Object proc = char_procs_.Get(name);
  // An entry that is not a stream counts as no glyph, which also makes GlyphIndex return -1.
  return proc.IsStream() ? proc : engine::syntax::Object();
}

int CPDF_Type3Font::GlyphIndex(std::uint32_t code, bool* vertical) const {
  if (vertical) *vertical = false;
  return CharProc(code).IsNull() ? -1 : static_cast<int>(code);
}

engine::font::CharBox CPDF_Type3Font::GetCharBBox(std::uint32_t code) { return box_; }

engine::syntax::Object CPDF_Type3Font::Resources() const {
  engine::syntax::Object resources = dict_.Get("Resources");
  return resources.IsDict() ? resources : engine::syntax::Object();
}
