// SPDX-License-Identifier: Apache-2.0
// Text in generated appearances: the /DA string, the font it names, PDF text
// strings turned into the font's codes, line breaking, and FreeText.
#include <algorithm>
#include <cmath>

#include "engine/content/lexer.h"
#include "engine/font/encoding.h"
#include "engine/font/font.h"
#include "engine/page/annotation_appearance_internal.h"
#include "engine/page/document.h"

namespace engine::page {
namespace {

using CodeTable = std::vector<std::pair<char32_t, std::uint8_t>>;

// Stands in for input that can't be decoded. A font whose table lacks this value shows it as a
// question mark, through the fallback in Encode.
constexpr char32_t kReplacement = 0xFFFD;
// Text larger than this is no text a rectangle shows.
constexpr double kMaxFontSize = 10000;
// An automatic FreeText size starts here and shrinks until the text fits.
constexpr double kAutoFreeTextSize = 12;
// Shrinking stops here. Text still too tall at this size runs past the bottom of the box and is
// clipped.
constexpr double kMinAutoSize = 4;
// Space between a FreeText's border and its text.
constexpr double kFreeTextPadding = 2;

struct StandardAlias {
  const char* alias;
  const char* name;
};
// The short names that form writers give the standard fonts in /DR and /DA.
constexpr StandardAlias kStandardFonts[] = {
    {"Helv", "Helvetica"},     {"HeBo", "Helvetica-Bold"},   {"HeOb", "Helvetica-Oblique"},
    {"HeBO", "Helvetica-BoldOblique"}, {"TiRo", "Times-Roman"}, {"TiBo", "Times-Bold"},
    {"TiIt", "Times-Italic"},  {"TiBI", "Times-BoldItalic"}, {"Cour", "Courier"},
    {"CoBo", "Courier-Bold"},  {"CoOb", "Courier-Oblique"},  {"CoBO", "Courier-BoldOblique"},
    {"Symb", "Symbol"},        {"ZaDb", "ZapfDingbats"},
};

// Matches the short or the full name exactly, case included. An unknown or empty name gets
// Helvetica, so callers always have a font to build. The returned view points into the static
// table and stays valid.
std::string_view StandardFontFor(std::string_view name) {
  for (const StandardAlias& f : kStandardFonts) {
    if (name == f.alias || name == f.name) return f.name;
  }
  return "Helvetica";
}

// Sorted by Unicode value; of several codes for one value the lowest wins.
CodeTable Sorted(CodeTable codes) {
  // Both callers append codes in ascending order. The stable sort keeps that order among equal
  // values, and unique keeps the first of each run, which is how the lowest code wins.
  std::stable_sort(codes.begin(), codes.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  codes.erase(std::unique(codes.begin(), codes.end(),
                          [](const auto& a, const auto& b) { return a.first == b.first; }),
              codes.end());
  return codes;
}

// Codes below 32 are left out, as are entries of zero. A null table gives an empty result.
CodeTable CodesOfTable(const std::uint16_t* unicodes) {
  CodeTable codes;
  for (int code = 32; code < 256; ++code) {
    if (unicodes && unicodes[code]) codes.emplace_back(unicodes[code], code);
  }
  return Sorted(std::move(codes));
}

// The value of a UTF-16 string holding one character; 0 otherwise.
char32_t SingleChar(const std::u16string& s) {
  // A lone surrogate is not a character, so it falls through to 0.
  if (s.size() == 1 && (s[0] < 0xD800 || s[0] > 0xDFFF)) return s[0];
  if (s.size() == 2 && s[0] >= 0xD800 && s[0] < 0xDC00 && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
    // For example D83D DE00: 0x3D shifted left by 10 is 0xF400, plus 0x200, plus 0x10000, gives
    // 0x1F600.
    return 0x10000 + ((char32_t(s[0]) - 0xD800) << 10) + (s[1] - 0xDC00);
  }
  return 0;
}

// A code that maps to nothing, or to several characters such as a spelled-out ligature, is left
// out, because Encode looks up one character at a time.
CodeTable CodesOfFont(const font::Font& font) {
  CodeTable codes;
  for (int code = 0; code < 256; ++code) {
    if (char32_t c = SingleChar(font.UnicodeOf(code))) codes.emplace_back(c, code);
  }
  return Sorted(std::move(codes));
}

// Builds the reverse table that Encode searches: from WinAnsi when `win_ansi` is set, otherwise
// from the font's own Unicode values.
TextFont MakeTextFont(CPDF_Document& doc, const syntax::Object& dict, bool win_ansi) {
  TextFont f;
  f.dict = dict;
  f.font = doc.Fonts().GetFont(dict);
  // With no font the code table stays empty: Encode then yields '?' for every character and Width
  // yields 0.
  if (!f.font) return f;
  f.codes = win_ansi ? CodesOfTable(font::UnicodesOf(font::BaseEncoding::kWinAnsi))
                     : CodesOfFont(*f.font);
  // Metrics that a file gives; a substitute face's own include its line
  // gap and would set text too low.
  double ascent = f.font->Ascent(), descent = f.font->Descent();
  // Both metrics are taken or neither, so they always come from the same source. An ascent of 750
  // with a descent of -250 spans 1000 and passes; a positive descent or a span of 2000 and more
  // keeps the defaults of TextFont.
  if (dict.Get("FontDescriptor").IsDict() && ascent > 0 && descent <= 0 &&
      ascent - descent < 2000) {
    f.ascent = ascent;
    f.descent = descent;
  }
  return f;
}

// A font of the AcroForm's /DR that we can write text for: a simple font
// with Unicode values for its codes.
std::optional<TextFont> ResourceFont(CPDF_Document& doc, const std::string& name) {
  if (name.empty()) return std::nullopt;
  syntax::Object dict = doc.Syntax().Catalog().Get("AcroForm").Get("DR").Get("Font").Get(name);
  std::string subtype = dict.NameAt("Subtype");
  if (!dict.IsDict() || (subtype != "Type1" && subtype != "TrueType" && subtype != "MMType1")) {
    return std::nullopt;
  }
  TextFont f = MakeTextFont(doc, dict, false);
  // Text is written one byte per character, which a composite font's codes don't fit. An empty
  // table would turn all text into question marks, so such a font is refused and ResolveTextFont
  // falls back to a standard one.
  if (!f.font || f.font->IsType3() || f.font->Kind() == font::FontKind::kCid || f.codes.empty()) {
    return std::nullopt;
  }
  return f;
}

// Starts behind the two-byte order mark. `max` limits the characters in `out`, where a surrogate
// pair counts as one, and an odd last byte is ignored.
void DecodeUtf16(std::string_view bytes, bool big_endian, std::size_t max, std::u32string& out) {
  auto unit = [&](std::size_t i) -> char32_t {
    auto hi = static_cast<std::uint8_t>(bytes[big_endian ? i : i + 1]);
    auto lo = static_cast<std::uint8_t>(bytes[big_endian ? i + 1 : i]);
    return (char32_t(hi) << 8) | lo;
  };
  for (std::size_t i = 2; i + 1 < bytes.size() && out.size() < max; i += 2) {
    char32_t u = unit(i);
    // The second unit needs bytes i + 2 and i + 3. A high surrogate at the very end, or one
    // without a low surrogate after it, becomes a single replacement and the next unit is decoded
    // on its own.
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
      char32_t next = unit(i + 2);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out += 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00);
        i += 2;
        continue;
      }
    }
    out += (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u;
  }
}

// Starts behind the three-byte mark. The lead byte gives the number of continuation bytes, each
// adding six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
void DecodeUtf8(std::string_view bytes, std::size_t max, std::u32string& out) {
  for (std::size_t i = 3; i < bytes.size() && out.size() < max;) {
    auto b = static_cast<std::uint8_t>(bytes[i]);
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    char32_t c = extra == 0 ? b : extra == 1 ? b & 0x1F : extra == 2 ? b & 0x0F : b & 0x07;
    bool valid = extra >= 0 && i + extra < bytes.size();
    for (int k = 1; valid && k <= extra; ++k) {
      auto cont = static_cast<std::uint8_t>(bytes[i + k]);
      valid = (cont & 0xC0) == 0x80;
      c = (c << 6) | (cont & 0x3F);
    }
    out += valid ? c : kReplacement;
    // A bad sequence costs one byte only, so decoding picks up again at the next valid lead byte.
    i += valid ? extra + 1 : 1;
  }
}

// One paragraph's codes wrapped into `lines`.
void WrapParagraph(const TextFont& font, std::u32string_view text, double size,
                   double max_width, std::vector<std::string>& lines) {
  // One code per character, so index k means the same character in `codes` and in `text`; the loop
  // below relies on this.
  std::string codes;
  codes.reserve(text.size());
  for (char32_t c : text) codes += static_cast<char>(font.Encode(c == '\t' ? ' ' : c));
  if (!(max_width > 0)) {
    lines.push_back(std::move(codes));
    return;
  }
  // `start` is the first code of the current line, `space` the last place it may break, `width`
  // the sum from `start` up to k. With room for four equal codes, "ab cd" overflows at 'd': "ab"
  // is pushed, `start` moves to 'c', and `width` restarts at the width of 'c'.
  std::size_t start = 0, space = std::string::npos;
  double width = 0;
  for (std::size_t k = 0; k < codes.size(); ++k) {
    double advance = font.Width(static_cast<std::uint8_t>(codes[k]), size);
    // Requiring k > start puts at least one code on each line, so a box narrower than a glyph
    // still makes progress.
    if (k > start && width + advance > max_width) {
      // Without a usable space the word is cut before code k. A space at the very start doesn't
      // count, as breaking there would push an empty line.
      bool at_space = space != std::string::npos && space > start;
      lines.push_back(codes.substr(start, (at_space ? space : k) - start));
      start = at_space ? space + 1 : k;
      space = std::string::npos;
      width = font.Width(std::string_view(codes).substr(start, k - start), size);
    }
    // Tests the text, not the code: a no-break space is encoded like a plain space but must not
    // become a break.
    if (text[k] == ' ') space = k;
    width += advance;
  }
  // Runs for an empty paragraph too, which keeps blank lines in the layout.
  lines.push_back(codes.substr(start));
}

}  // namespace

// Reads the string as content operators. Later font or colour operators replace earlier ones,
// other operators are ignored, and what is never set keeps its default.
DefaultAppearance ParseDefaultAppearance(std::string_view da) {
  DefaultAppearance out;
  content::Lexer lexer(base::ByteSpan(reinterpret_cast<const std::uint8_t*>(da.data()), da.size()));
  content::Operation op;
  while (lexer.Next(op)) {
    const std::vector<content::Operand>& args = op.operands;
    // Checks the last n operands only, so stray ones before them do no harm. The size test must
    // come first, or end() - n would leave the vector.
    auto numbers = [&](std::size_t n) {
      if (args.size() < n) return false;
      return std::all_of(args.end() - n, args.end(), [](const auto& a) { return a.IsNumber(); });
    };
    if (op.name == "Tf" && args.size() >= 2 && args[args.size() - 2].IsName() && numbers(1)) {
      out.font_name = args[args.size() - 2].text;
      out.size = args.back().number;
    } else if ((op.name == "g" && numbers(1)) || (op.name == "rg" && numbers(3)) ||
               (op.name == "k" && numbers(4))) {
      std::size_t n = op.name == "g" ? 1 : op.name == "rg" ? 3 : 4;
      // The number of components left here tells the colour space: one for gray, three for RGB,
      // four for CMYK.
      out.color.clear();
      for (std::size_t i = args.size() - n; i < args.size(); ++i) {
        out.color.push_back(std::clamp(args[i].number, 0.0, 1.0));
      }
    }
  }
  return out;
}

// The binary search needs `codes` sorted by Unicode value, as Sorted leaves it.
std::uint8_t TextFont::Encode(char32_t c) const {
  if (c == 0xA0) c = ' ';  // no-break space: the tables give its code to the space
  auto find = [&](char32_t value) {
    auto it = std::lower_bound(codes.begin(), codes.end(), value,
                               [](const auto& entry, char32_t v) { return entry.first < v; });
    return it != codes.end() && it->first == value ? std::optional<std::uint8_t>(it->second)
                                                   : std::nullopt;
  };
  if (std::optional<std::uint8_t> code = find(c)) return *code;
  // A font without a question mark in its table still gets that character's ASCII byte.
  return find('?').value_or('?');
}

double TextFont::Width(std::uint8_t code, double size) const {
  if (!font) return 0;
  double w = font->CharWidth(code);
  // Widths are in thousandths of the font size: 500 at size 12 is 6 units.
  return std::isfinite(w) ? w * size / 1000 : 0;
}

double TextFont::Width(std::string_view codes, double size) const {
  double total = 0;
  for (char c : codes) total += Width(static_cast<std::uint8_t>(c), size);
  return total;
}

TextFont ResolveTextFont(CPDF_Document& doc, const std::string& name) {
  if (std::optional<TextFont> f = ResourceFont(doc, name)) return *f;
  std::string_view base = StandardFontFor(name);
  // These two have their own encodings, so WinAnsi would give wrong codes; their tables come from
  // the font itself.
  bool symbolic = base == "Symbol" || base == "ZapfDingbats";
  return MakeTextFont(doc, MakeStandardFont(base), !symbolic);
}

std::u32string DecodeTextString(std::string_view bytes, std::size_t max_chars) {
  std::u32string out;
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
    DecodeUtf16(bytes, true, max_chars, out);
  } else if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    DecodeUtf16(bytes, false, max_chars, out);  // byte-swapped, as some writers produce
  } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    DecodeUtf8(bytes, max_chars, out);
  } else {
    const std::uint16_t* table = font::UnicodesOf(font::BaseEncoding::kPdfDoc);
    for (std::size_t i = 0; i < bytes.size() && out.size() < max_chars; ++i) {
      std::uint16_t u = table ? table[static_cast<std::uint8_t>(bytes[i])] : 0;
      out += u ? char32_t(u) : kReplacement;
    }
  }
  return out;
}

// CR, LF and CR LF each end one paragraph. "a\r\nb" gives two lines, "a\n\nb" three with an empty
// middle one, and empty text gives one empty line.
std::vector<std::string> LayOutLines(const TextFont& font, std::u32string_view text, double size,
                                     double max_width) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (true) {
    std::size_t end = text.find_first_of(U"\r\n", i);
    std::u32string_view paragraph = text.substr(i, end == std::u32string_view::npos ? end : end - i);
    WrapParagraph(font, paragraph, size, max_width, lines);
    if (end == std::u32string_view::npos) break;
    i = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

TextStyle ApplyDefaultAppearance(AppearanceBuilder& b, std::string_view da) {
  DefaultAppearance parsed = ParseDefaultAppearance(da);
  TextStyle style;
  style.font = ResolveTextFont(b.doc, parsed.font_name);
  style.resource = b.resources.Font(style.font.dict);
  // Zero means automatic and also covers a missing or negative size. The caller must choose a real
  // size before layout, as DrawFreeText does.
  style.size = parsed.size > 0 ? std::min(parsed.size, kMaxFontSize) : 0;
  if (!parsed.color.empty()) style.color = parsed.color;
  return style;
}

// `origin` is the left end of the baseline. Each call sets font and matrix anew in its own text
// object, so no position carries over from the line before.
void ShowText(ContentWriter& out, const TextStyle& style, base::Point origin,
              std::string_view codes) {
  out.Op("BT");
  out.Name(style.resource).Number(style.size).Op("Tf");
  out.Number(1).Number(0).Number(0).Number(1).Point(origin).Op("Tm");
  out.LiteralString(codes).Op("Tj");
  out.Op("ET");
}

void ShowLines(ContentWriter& out, const TextStyle& style, const base::Rect& box,
               const std::vector<std::string>& lines) {
  double y = box.top - style.Ascent();
  for (const std::string& line : lines) {
    // y plus the ascent is the top of the line. A line that starts inside the box is drawn even if
    // its foot sticks out; the caller's clip cuts it.
    if (y + style.Ascent() <= box.bottom) break;
    // For a box 100 wide and a line of 60 the slack is 40: centred text moves right by 20,
    // right-aligned text by 40.
    double slack = box.Width() - style.font.Width(line, style.size);
    double x = box.left + (style.quadding == 1 ? slack / 2 : style.quadding == 2 ? slack : 0);
    ShowText(out, style, {x, y}, line);
    y -= style.Leading();
  }
}

void DrawFreeText(AppearanceBuilder& b) {
  std::string da = b.annot.Get("DA").String();
  if (da.empty()) da = b.doc.Syntax().Catalog().Get("AcroForm").Get("DA").String();
  TextStyle style = ApplyDefaultAppearance(b, da);
  style.quadding = std::clamp(b.annot.IntAt("Q", 0), 0, 2);
  Border border = ReadBorder(b.annot);
  // The cap also guarantees that the inset for the border has a result to dereference: in a 40 by
  // 20 rectangle the width is at most 5, and an inset of 2.5 leaves 35 by 15.
  double width = std::min(border.width, std::min(b.rect.Width(), b.rect.Height()) / 4);
  // The annotation's colour fills the box; the border takes the text's.
  if (b.out.Color(ReadColor(b.annot.Get("C")), false)) {
    b.out.Rectangle(b.rect);
    b.out.Op("f");
  }
  if (width > 0 && b.out.Color(style.color, true)) {
    b.out.LineWidth(width);
    if (!border.dash.empty()) b.out.Dash(border.dash);
    b.out.Rectangle(*Inset(b.rect, width / 2));
    b.out.Op("S");
  }
  std::u32string text = DecodeTextString(b.annot.Get("Contents").String(), kMaxAppearanceChars);
  // A rectangle too small for border and padding has no text box; its background and border are
  // already drawn by then.
  std::optional<base::Rect> box = Inset(b.rect, width + kFreeTextPadding);
  if (text.empty() || !box) return;
  bool auto_size = style.size <= 0;
  if (auto_size) style.size = kAutoFreeTextSize;
  std::vector<std::string> lines = LayOutLines(style.font, text, style.size, box->Width());
  // Each step wraps anew, since smaller text fits more on a line. From 12 down to 4 that is at
  // most eight more layouts. A size given in the file is never reduced.
  while (auto_size && style.size > kMinAutoSize &&
         static_cast<double>(lines.size()) * style.Leading() > box->Height()) {
    style.size = std::max(kMinAutoSize, style.size - 1);
    lines = LayOutLines(style.font, text, style.size, box->Width());
  }
  b.out.Op("q");
  b.out.Rectangle(*box);
  b.out.Op("W n");
  // The background may have changed the fill colour, which also paints text, so the text's colour
  // is set here.
  b.out.Color(style.color, false);
  ShowLines(b.out, style, *box, lines);
  b.out.Op("Q");
}

}  // namespace engine::page
