// SPDX-License-Identifier: Apache-2.0
// Generated appearances of form fields' widgets: the background and border
// of /MK, and the field's value: text, a check mark or dot, the chosen
// option.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include "engine/page/annotation_appearance_internal.h"
#include "engine/page/document.h"

namespace engine::page {
namespace {

// Field flags (/Ff), bit n of the table counted from 1.
constexpr int kFlagMultiline = 1 << 12;
constexpr int kFlagPassword = 1 << 13;
constexpr int kFlagRadio = 1 << 15;
constexpr int kFlagPushButton = 1 << 16;
constexpr int kFlagCombo = 1 << 17;
constexpr int kFlagComb = 1 << 24;

// Space between a field's border and its text.
constexpr double kPadding = 2;
// Automatic sizes: single lines fill this share of the height; multiline
// text and lists use a fixed size.
constexpr double kAutoHeightShare = 0.85;
constexpr double kAutoListSize = 12;
constexpr double kMinAutoSize = 4;
// Options of a list box looked at, and cells of a comb field: more than
// any box shows.
constexpr std::size_t kMaxOptions = 4096;
constexpr int kMaxCombCells = 4096;
// Selected options of a list box: the usual highlight colour.
const std::vector<double> kSelectionColor = {0.6, 0.75, 0.86};

// A field attribute from the widget or the nearest ancestor field that has
// it; the depth bound also ends a /Parent cycle.
syntax::Object Inherited(const syntax::Object& widget, std::string_view key) {
  syntax::Object node = widget;
  for (int depth = 0; depth < base::kMaxObjectDepth && node.IsDict(); ++depth) {
    syntax::Object value = node.Get(key);
    if (!value.IsNull()) return value;
    node = node.Get("Parent");
  }
  return syntax::Object();
}

struct Field {
  std::string type;  // /FT
  int flags = 0;
  std::string da;
  int quadding = 0;
  base::Rect outer;  // the widget in its own upright space, origin at 0 0
  base::Rect inner;  // within the border
  std::vector<double> border_color;
  double border_width = 0;
};

Field ReadField(AppearanceBuilder& b, double width, double height) {
  Field f;
  syntax::Object acro_form = b.doc.Syntax().Catalog().Get("AcroForm");
  f.type = Inherited(b.annot, "FT").Name();
  f.flags = Inherited(b.annot, "Ff").IntOr(0);
  syntax::Object da = Inherited(b.annot, "DA");
  f.da = da.IsString() ? da.String() : acro_form.Get("DA").String();
  syntax::Object q = Inherited(b.annot, "Q");
  f.quadding = std::clamp(q.IsNumber() ? q.IntOr(0) : acro_form.IntAt("Q", 0), 0, 2);
  f.outer = {0, 0, width, height};
  return f;
}

// Maps the widget's upright space onto its Rect, turned by /MK /R.
base::Matrix Orientation(int rotation, const base::Rect& r) {
  switch (rotation) {
    case 90: return {0, 1, -1, 0, r.right, r.bottom};
    case 180: return {-1, 0, 0, -1, r.right, r.top};
    case 270: return {0, -1, 1, 0, r.left, r.top};
    default: return {1, 0, 0, 1, r.left, r.bottom};
  }
}

// Background and border from /MK; radio buttons draw them round.
void DrawFrame(AppearanceBuilder& b, Field& f, bool round) {
  syntax::Object mk = b.annot.Get("MK");
  auto shape = [&](const base::Rect& r) { round ? b.out.Ellipse(r) : b.out.Rectangle(r); };
  if (b.out.Color(ReadColor(mk.Get("BG")), false)) {
    shape(f.outer);
    b.out.Op("f");
  }
  Border border = ReadBorder(b.annot);
  f.border_color = ReadColor(mk.Get("BC"));
  f.border_width = f.border_color.empty()
                       ? 0
                       : std::min(border.width, std::min(f.outer.Width(), f.outer.Height()) / 4);
  f.inner = Inset(f.outer, f.border_width).value_or(f.outer);
  if (!(f.border_width > 0)) return;
  b.out.Color(f.border_color, true);
  b.out.LineWidth(f.border_width);
  if (!border.dash.empty()) b.out.Dash(border.dash);
  if (border.style == 'U') {
    b.out.MoveTo({0, f.border_width / 2});
    b.out.LineTo({f.outer.right, f.border_width / 2});
  } else {
    shape(*Inset(f.outer, f.border_width / 2));
  }
  b.out.Op("S");
  if (!border.dash.empty()) b.out.Op("[] 0 d");
}

// The automatic size of one line of `text`: most of the box's height, less
// when the line would be wider than the box.
double AutoLineSize(const TextStyle& style, std::string_view codes, const base::Rect& box) {
  double em_height = (style.font.ascent - style.font.descent) / 1000;
  double size = kAutoHeightShare * box.Height() / em_height;
  double width = style.font.Width(codes, size);
  if (width > box.Width() && width > 0) size *= box.Width() / width;
  return std::max(size, kMinAutoSize);
}

// The baseline that centres a line vertically in `box`.
double CentredBaseline(const TextStyle& style, const base::Rect& box) {
  return box.bottom + (box.Height() - (style.Ascent() - style.Descent())) / 2 - style.Descent();
}

// One line of text, centred vertically, aligned by /Q.
void ShowSingleLine(AppearanceBuilder& b, TextStyle& style, const base::Rect& box,
                    const std::string& codes) {
  if (style.size <= 0) style.size = AutoLineSize(style, codes, box);
  double slack = box.Width() - style.font.Width(codes, style.size);
  double x = box.left + (style.quadding == 1 ? slack / 2 : style.quadding == 2 ? slack : 0);
  ShowText(b.out, style, {x, CentredBaseline(style, box)}, codes);
}

// Each character in its own cell of MaxLen cells, with dividers in the
// border's colour.
void ShowComb(AppearanceBuilder& b, const Field& f, TextStyle& style, const std::string& codes,
              int cells) {
  double cell = f.inner.Width() / cells;
  if (f.border_width > 0) {
    b.out.Color(f.border_color, true);
    for (int i = 1; i < cells; ++i) {
      b.out.MoveTo({f.inner.left + i * cell, f.inner.bottom});
      b.out.LineTo({f.inner.left + i * cell, f.inner.top});
    }
    b.out.Op("S");
  }
  base::Rect box = Inset(f.inner, kPadding).value_or(f.inner);
  if (style.size <= 0) style.size = AutoLineSize(style, "W", {0, box.bottom, cell, box.top});
  double y = CentredBaseline(style, box);
  std::size_t n = std::min(codes.size(), static_cast<std::size_t>(cells));
  for (std::size_t i = 0; i < n; ++i) {
    double w = style.font.Width(static_cast<std::uint8_t>(codes[i]), style.size);
    ShowText(b.out, style, {f.inner.left + i * cell + (cell - w) / 2, y}, codes.substr(i, 1));
  }
}

void DrawTextField(AppearanceBuilder& b, const Field& f) {
  syntax::Object value = Inherited(b.annot, "V");
  std::u32string text = DecodeTextString(value.String(), kMaxAppearanceChars);
  if (text.empty()) return;
  if (f.flags & kFlagPassword) text.assign(text.size(), U'*');
  TextStyle style = ApplyDefaultAppearance(b, f.da);
  style.quadding = f.quadding;
  base::Rect box = Inset(f.inner, kPadding).value_or(f.inner);
  int max_len = Inherited(b.annot, "MaxLen").IntOr(0);
  bool multiline = f.flags & kFlagMultiline;
  bool comb = (f.flags & kFlagComb) && max_len > 0 && max_len <= kMaxCombCells && !multiline &&
              !(f.flags & kFlagPassword);
  b.out.Op("q");
  b.out.Rectangle(f.inner);
  b.out.Op("W n");
  b.out.Color(style.color, false);
  if (multiline) {
    if (style.size <= 0) style.size = kAutoListSize;
    ShowLines(b.out, style, box, LayOutLines(style.font, text, style.size, box.Width()));
  } else {
    // A single-line field shows its value up to the first line break.
    std::string line = LayOutLines(style.font, text, 1, 0).front();
    if (comb) {
      ShowComb(b, f, style, line, max_len);
    } else {
      ShowSingleLine(b, style, box, line);
    }
  }
  b.out.Op("Q");
}

bool ButtonIsOn(const syntax::Object& widget) {
  if (widget.Has("AS")) {
    std::string state = widget.NameAt("AS");
    return !state.empty() && state != "Off";
  }
  syntax::Object value = Inherited(widget, "V");
  return value.IsName() && !value.Name().empty() && value.Name() != "Off";
}

// The ZapfDingbats symbols that /MK /CA names, drawn as shapes in a square
// of side `s` centred on `c`.
void DrawSymbol(ContentWriter& out, char symbol, base::Point c, double s) {
  auto at = [&](double x, double y) { return base::Point{c.x + x * s, c.y + y * s}; };
  if (symbol == '8') {  // cross
    out.LineWidth(0.12 * s);
    out.Op("1 J");
    base::Point a[] = {at(-0.32, -0.32), at(0.32, 0.32)}, d[] = {at(-0.32, 0.32), at(0.32, -0.32)};
    out.Polyline(a, false);
    out.Polyline(d, false);
    out.Op("S");
  } else if (symbol == 'l') {  // dot
    out.Ellipse({c.x - 0.3 * s, c.y - 0.3 * s, c.x + 0.3 * s, c.y + 0.3 * s});
    out.Op("f");
  } else if (symbol == 'n') {  // square
    out.Rectangle({c.x - 0.3 * s, c.y - 0.3 * s, c.x + 0.3 * s, c.y + 0.3 * s});
    out.Op("f");
  } else if (symbol == 'u') {  // diamond
    base::Point p[] = {at(0, 0.4), at(0.4, 0), at(0, -0.4), at(-0.4, 0)};
    out.Polyline(p, true);
    out.Op("f");
  } else if (symbol == 'H') {  // star
    std::vector<base::Point> p;
    for (int i = 0; i < 10; ++i) {
      double angle = std::numbers::pi / 2 + i * std::numbers::pi / 5, r = i % 2 ? 0.17 : 0.42;
      p.push_back(at(r * std::cos(angle), r * std::sin(angle)));
    }
    out.Polyline(p, true);
    out.Op("f");
  } else {  // check mark
    out.LineWidth(0.12 * s);
    out.Op("1 J 1 j");
    base::Point p[] = {at(-0.32, 0.02), at(-0.1, -0.26), at(0.34, 0.3)};
    out.Polyline(p, false);
    out.Op("S");
  }
}

void DrawButton(AppearanceBuilder& b, const Field& f) {
  syntax::Object mk = b.annot.Get("MK");
  std::string caption = mk.Get("CA").String();
  if (f.flags & kFlagPushButton) {
    std::u32string text = DecodeTextString(caption, kMaxAppearanceChars);
    if (text.empty()) return;
    TextStyle style = ApplyDefaultAppearance(b, f.da);
    style.quadding = 1;
    b.out.Color(style.color, false);
    base::Rect box = Inset(f.inner, kPadding).value_or(f.inner);
    ShowSingleLine(b, style, box, LayOutLines(style.font, text, 1, 0).front());
    return;
  }
  if (!ButtonIsOn(b.annot)) return;
  DefaultAppearance da = ParseDefaultAppearance(f.da);
  std::vector<double> color = da.color.empty() ? std::vector<double>{0} : da.color;
  b.out.Color(color, false);
  b.out.Color(color, true);
  char symbol = !caption.empty() ? caption[0] : (f.flags & kFlagRadio) ? 'l' : '4';
  base::Rect box = Inset(f.inner, kPadding / 2).value_or(f.inner);
  base::Point centre{(box.left + box.right) / 2, (box.bottom + box.top) / 2};
  DrawSymbol(b.out, symbol, centre, std::min(box.Width(), box.Height()));
}

// An option of /Opt: a text string, or an [export display] pair.
std::string OptionText(const syntax::Object& option, bool display) {
  if (option.IsArray()) return option.At(display && option.Size() > 1 ? 1 : 0).String();
  return option.String();
}

std::vector<std::string> SelectedValues(const syntax::Object& value) {
  std::vector<std::string> out;
  if (value.IsString()) out.push_back(value.String());
  for (std::size_t i = 0, n = std::min(value.Size(), kMaxOptions); i < n; ++i) {
    out.push_back(value.At(i).String());
  }
  return out;
}

void DrawList(AppearanceBuilder& b, const Field& f, TextStyle& style,
              const std::vector<std::string>& selected) {
  syntax::Object options = Inherited(b.annot, "Opt");
  syntax::Object indices = b.annot.Get("I");
  std::set<int> chosen;
  for (double i : indices.Numbers()) chosen.insert(static_cast<int>(std::clamp(i, -1.0, 1e6)));
  if (style.size <= 0) style.size = kAutoListSize;
  base::Rect box = Inset(f.inner, kPadding).value_or(f.inner);
  std::size_t top = static_cast<std::size_t>(std::clamp(b.annot.IntAt("TI", 0), 0, 1'000'000));
  double y = box.top;
  for (std::size_t i = top, n = std::min(options.Size(), kMaxOptions); i < n && y > box.bottom; ++i) {
    std::string export_value = OptionText(options.At(i), false);
    bool on = indices.IsArray() ? chosen.count(static_cast<int>(i)) > 0
                                : std::find(selected.begin(), selected.end(), export_value) !=
                                      selected.end();
    if (on) {
      b.out.Color(kSelectionColor, false);
      b.out.Rectangle({f.inner.left, y - style.Leading(), f.inner.right, y});
      b.out.Op("f");
    }
    b.out.Color(style.color, false);
    std::u32string text = DecodeTextString(OptionText(options.At(i), true), kMaxAppearanceChars);
    std::string line = LayOutLines(style.font, text, 1, 0).front();
    ShowText(b.out, style, {box.left, y - style.Ascent()}, line);
    y -= style.Leading();
  }
}

void DrawChoice(AppearanceBuilder& b, const Field& f) {
  std::vector<std::string> selected = SelectedValues(Inherited(b.annot, "V"));
  bool combo = f.flags & kFlagCombo;
  if (combo ? selected.empty() : Inherited(b.annot, "Opt").Size() == 0) return;
  TextStyle style = ApplyDefaultAppearance(b, f.da);
  style.quadding = f.quadding;
  b.out.Op("q");
  b.out.Rectangle(f.inner);
  b.out.Op("W n");
  if (combo) {
    // The value is an export value; the option that has it says what shows.
    std::string shown = selected.front();
    syntax::Object options = Inherited(b.annot, "Opt");
    for (std::size_t i = 0, n = std::min(options.Size(), kMaxOptions); i < n; ++i) {
      if (OptionText(options.At(i), false) == shown) {
        shown = OptionText(options.At(i), true);
        break;
      }
    }
    std::u32string text = DecodeTextString(shown, kMaxAppearanceChars);
    b.out.Color(style.color, false);
    base::Rect box = Inset(f.inner, kPadding).value_or(f.inner);
    ShowSingleLine(b, style, box, LayOutLines(style.font, text, 1, 0).front());
  } else {
    DrawList(b, f, style, selected);
  }
  b.out.Op("Q");
}

}  // namespace

void DrawWidget(AppearanceBuilder& b) {
  int rotation = b.annot.Get("MK").IntAt("R", 0);
  rotation = ((rotation % 360) + 360) % 360;
  if (rotation % 90 != 0) rotation = 0;
  bool turned = rotation == 90 || rotation == 270;
  Field f = ReadField(b, turned ? b.rect.Height() : b.rect.Width(),
                      turned ? b.rect.Width() : b.rect.Height());
  if (f.type != "Tx" && f.type != "Btn" && f.type != "Ch") return;
  std::size_t start = b.out.Text().size();
  base::Matrix m = Orientation(rotation, b.rect);
  b.out.Number(m.a).Number(m.b).Number(m.c).Number(m.d).Number(m.e).Number(m.f).Op("cm");
  std::size_t body = b.out.Text().size();
  bool radio = f.type == "Btn" && (f.flags & kFlagRadio) && !(f.flags & kFlagPushButton);
  DrawFrame(b, f, radio);
  if (f.type == "Tx") {
    DrawTextField(b, f);
  } else if (f.type == "Btn") {
    DrawButton(b, f);
  } else {
    DrawChoice(b, f);
  }
  if (b.out.Text().size() == body) b.out.Truncate(start);
}

}  // namespace engine::page
