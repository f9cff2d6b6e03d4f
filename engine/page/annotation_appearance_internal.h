// SPDX-License-Identifier: Apache-2.0
// The machinery shared by the generators of annotation appearances
// (annotation_*.cc); not for other modules.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/geometry.h"
#include "engine/base/limits.h"
#include "engine/page/annotation_appearance.h"
#include "engine/syntax/object.h"

namespace engine::font {
class Font;
}

namespace engine::page {

// Points taken from one annotation's /InkList, /Vertices or /QuadPoints:
// the interpreter's own cap on a path.
inline constexpr std::size_t kMaxAppearancePoints = base::kMaxPathPoints;
// Characters of text laid out for one annotation; far more than any
// rectangle can show.
inline constexpr std::size_t kMaxAppearanceChars = 1u << 18;
// Coordinates written into generated content are kept within this.
inline constexpr double kMaxAppearanceCoordinate = 1e7;

// Content operators with compactly written numbers.
class ContentWriter {
 public:
  ContentWriter& Number(double value);
  ContentWriter& Point(base::Point p) { return Number(p.x).Number(p.y); }
  // The operator and a line break.
  ContentWriter& Op(std::string_view op);
  ContentWriter& Name(std::string_view name);
  ContentWriter& LiteralString(std::string_view bytes);

  void MoveTo(base::Point p) { Point(p).Op("m"); }
  void LineTo(base::Point p) { Point(p).Op("l"); }
  void CurveTo(base::Point a, base::Point b, base::Point c) { Point(a).Point(b).Point(c).Op("c"); }
  void Rectangle(const base::Rect& r);
  // An ellipse inscribed in `r`, four Bézier quarters from its right end.
  void Ellipse(const base::Rect& r);
  // A polyline through `points`, closed with h when asked.
  void Polyline(std::span<const base::Point> points, bool close);
  // g/rg/k (G/RG/K when `stroke`) for 1, 3 or 4 components; false, and
  // nothing written, for any other count.
  bool Color(const std::vector<double>& components, bool stroke);
  void LineWidth(double width) { Number(width).Op("w"); }
  void Dash(const std::vector<double>& dash);

  void Append(const ContentWriter& other) { out_ += other.out_; }
  // Drops what was written after the first `size` bytes.
  void Truncate(std::size_t size) { out_.resize(std::min(size, out_.size())); }
  bool Empty() const { return out_.empty(); }
  const std::string& Text() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

// An annotation's colour array: 1, 3 or 4 numbers in [0, 1]; empty for
// none (the colour is transparent), for a missing entry and for other sizes.
std::vector<double> ReadColor(const syntax::Object& array);

struct Border {
  double width = 1;
  std::vector<double> dash;  // empty: solid
  char style = 'S';          // S solid, D dashed, B beveled, I inset, U underline
  bool given = false;        // /BS or /Border is present
};
// /BS (width, style, dashes), else the /Border array; width 1 when neither
// is there.
Border ReadBorder(const syntax::Object& annot);

// The resources of one generated appearance.
class ResourceBuilder {
 public:
  ResourceBuilder();
  // The name of a graphics state with constant alpha `alpha` for strokes
  // and fills and, when `multiply`, the Multiply blend mode.
  std::string ExtGState(double alpha, bool multiply);
  // The name under which `font_dict` is available.
  std::string Font(const syntax::Object& font_dict);
  const syntax::Object& Dict() const { return dict_; }

 private:
  syntax::Object dict_;
  std::vector<std::pair<const void*, std::string>> fonts_;
  int states_ = 0;
};

// A font dictionary of one of the standard 14 (WinAnsiEncoding unless
// symbolic), made in memory.
syntax::Object MakeStandardFont(std::string_view base_font);

// What the generators fill in for one annotation.
struct AppearanceBuilder {
  const syntax::Object& annot;
  CPDF_Document& doc;
  base::Rect rect;
  ContentWriter out;
  ResourceBuilder resources;
};

// annotation_shapes.cc
void DrawSquare(AppearanceBuilder& b, bool circle);
void DrawLine(AppearanceBuilder& b);
void DrawInk(AppearanceBuilder& b);
void DrawPolygon(AppearanceBuilder& b, bool closed);
void DrawLinkBorder(AppearanceBuilder& b);
void DrawNoteIcon(AppearanceBuilder& b);
// /Vertices, /L and the like: pairs of numbers as points, at most `max`.
std::vector<base::Point> ReadPoints(const syntax::Object& array, std::size_t max);
// The rectangle inset by `amount` on every side; empty when nothing is left.
std::optional<base::Rect> Inset(const base::Rect& r, double amount);

// annotation_markup.cc: Highlight, Underline, StrikeOut, Squiggly.
void DrawTextMarkup(AppearanceBuilder& b, std::string_view subtype);

// annotation_text.cc: fonts and text of generated appearances.

// What generated text takes from a /DA string.
struct DefaultAppearance {
  std::string font_name;       // resource name after Tf; empty when none
  double size = -1;            // Tf size; -1 when none (0 asks for auto size)
  std::vector<double> color;   // the last g, rg or k operands; empty when none
};
DefaultAppearance ParseDefaultAppearance(std::string_view da);

// A font to show generated text in, with what it takes to encode text for it.
struct TextFont {
  syntax::Object dict;
  std::shared_ptr<font::Font> font;
  // Single-byte codes by the Unicode value they show, sorted by value.
  std::vector<std::pair<char32_t, std::uint8_t>> codes;
  // Helvetica's, unless the file gives the font's own; glyph space units.
  double ascent = 718;
  double descent = -207;

  // The code for `c`, '?' (or its code) when the font has none.
  std::uint8_t Encode(char32_t c) const;
  // Advance of a code in text space units at `size`.
  double Width(std::uint8_t code, double size) const;
  double Width(std::string_view codes, double size) const;
};

// The font that /DA names: the AcroForm's /DR font of that name when it is a
// simple font, else the standard font the name stands for (Helv, TiRo,
// Cour, ZaDb... or a standard name), else Helvetica. Loaded through the
// document's font cache.
TextFont ResolveTextFont(CPDF_Document& doc, const std::string& name);

// A PDF text string (PDFDocEncoding, UTF-16BE or UTF-8 with their byte
// order marks) as code points, at most `max_chars`.
std::u32string DecodeTextString(std::string_view bytes, std::size_t max_chars);

// Lines of encoded text: the text split at line breaks (CR, LF, CR LF) and,
// when `max_width` > 0, wrapped at spaces (or anywhere in a word longer
// than a line) to fit `max_width` at `size`.
std::vector<std::string> LayOutLines(const TextFont& font, std::u32string_view text,
                                     double size, double max_width);

// Text in one font, size and alignment (/Q: 0 left, 1 centred, 2 right).
struct TextStyle {
  TextFont font;
  std::string resource;  // the font's name in the appearance's resources
  double size = 12;
  int quadding = 0;
  std::vector<double> color{0};
  double Leading() const { return size * 1.15; }
  double Ascent() const { return font.ascent * size / 1000; }
  double Descent() const { return font.descent * size / 1000; }
};

// The style that a /DA string asks for, its font made available in the
// builder's resources; size 0 when the string asks for an automatic size
// or names none; its colour, else black.
TextStyle ApplyDefaultAppearance(AppearanceBuilder& b, std::string_view da);

// BT ... ET showing `codes` with its origin at `origin`.
void ShowText(ContentWriter& out, const TextStyle& style, base::Point origin,
              std::string_view codes);
// Lines from the top of `box` down, aligned within it; lines that would
// start below the box are left out.
void ShowLines(ContentWriter& out, const TextStyle& style, const base::Rect& box,
               const std::vector<std::string>& lines);

// FreeText: its text in the /DA font, wrapped within the rectangle.
void DrawFreeText(AppearanceBuilder& b);

// annotation_fields.cc: widgets of text, button and choice fields.
void DrawWidget(AppearanceBuilder& b);

}  // namespace engine::page
