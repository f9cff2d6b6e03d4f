// SPDX-License-Identifier: Apache-2.0
// Generated annotation appearances: which kinds we draw, the content
// writer, colours and borders, and the objects that carry the result. The
// only page/ source besides the engine's object views that touches qpdf:
// generated resources and streams are new objects, which the views cannot
// make.
#include "engine/page/annotation_appearance.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "engine/page/annotation_appearance_internal.h"
#include "engine/page/document.h"

namespace engine::page {
namespace {

// Arrays with more elements than this are refused whole by ReadDash rather than cut short.
constexpr std::size_t kMaxDashes = 16;

// Must run before std::clamp or std::min, since NaN passes through both; infinity also becomes
// `fallback`, not the nearest limit.
double Finite(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// The edges are tested before Width() and Height(), so those subtract only bounded numbers. Zero
// extent fails: a /Rect of 10 20 110 20 has height 0, and its annotation gets no appearance.
bool FiniteRect(const base::Rect& r) {
  for (double v : {r.left, r.bottom, r.right, r.top}) {
    if (!std::isfinite(v) || std::fabs(v) > kMaxAppearanceCoordinate) return false;
  }
  return r.Width() > 0 && r.Height() > 0;
}

// A dash array that draws something: finite, non-negative, not all zero.
std::vector<double> ReadDash(const syntax::Object& array, std::vector<double> fallback) {
  if (!array.IsArray() || array.Size() == 0 || array.Size() > kMaxDashes) return fallback;
  std::vector<double> dash = array.Numbers();
  // Every element has to yield a number; otherwise the whole array is dropped, because a shortened
  // one would swap dashes and gaps.
  if (dash.size() != array.Size()) return fallback;
  bool any = false;
  for (double d : dash) {
    if (!std::isfinite(d) || d < 0 || d > kMaxAppearanceCoordinate) return fallback;
    any = any || d > 0;
  }
  // [0 3] passes because one entry is positive; [0 0] returns `fallback`.
  return any ? dash : fallback;
}

QPDFObjectHandle& HandleOf(syntax::Object& object) { return object.Handle(); }

// The subdictionary `category` of a resource dictionary, made when absent.
QPDFObjectHandle Category(syntax::Object& dict, const char* category) {
  // QPDFObjectHandle copies share one underlying dictionary, so a replaceKey on the returned
  // handle changes the resources themselves. A value of another type under the key is overwritten.
  QPDFObjectHandle& resources = HandleOf(dict);
  std::string key = std::string("/") + category;
  if (!resources.getKey(key).isDictionary()) {
    resources.replaceKey(key, QPDFObjectHandle::newDictionary());
  }
  return resources.getKey(key);
}

// Draws the annotation's kind; false for kinds we leave undrawn.
bool DrawKind(AppearanceBuilder& b, const std::string& subtype) {
  // True means only that a generator ran, not that it wrote anything; GenerateAppearance compares
  // text lengths to find that out.
  if (subtype == "Square" || subtype == "Circle") {
    DrawSquare(b, subtype == "Circle");
  } else if (subtype == "Line") {
    DrawLine(b);
  } else if (subtype == "Ink") {
    DrawInk(b);
  } else if (subtype == "Polygon" || subtype == "PolyLine") {
    DrawPolygon(b, subtype == "Polygon");
  } else if (subtype == "Highlight" || subtype == "Underline" || subtype == "StrikeOut" ||
             subtype == "Squiggly") {
    DrawTextMarkup(b, subtype);
  } else if (subtype == "FreeText") {
    DrawFreeText(b);
  } else if (subtype == "Widget") {
    DrawWidget(b);
  } else if (subtype == "Link") {
    DrawLinkBorder(b);
  } else if (subtype == "Text") {
    DrawNoteIcon(b);
  } else {
    return false;
  }
  return true;
}

// /CA applies to the whole annotation; widgets have no such entry, and
// text markup folds it into its own graphics state.
bool TakesOpacity(const std::string& subtype) {
  return subtype != "Widget" && subtype != "Highlight" && subtype != "Underline" &&
         subtype != "StrikeOut" && subtype != "Squiggly";
}

}  // namespace

ContentWriter& ContentWriter::Number(double value) {
  value = std::clamp(Finite(value, 0), -kMaxAppearanceCoordinate, kMaxAppearanceCoordinate);
  char buffer[32];
  // Values are within ±1e7, so the longest text, "-10000000.0000", fits the buffer easily. Fixed
  // notation matters because PDF numbers have no exponent form.
  int n = std::snprintf(buffer, sizeof buffer, "%.4f", value);
  std::string_view text(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  while (!text.empty() && text.back() == '0') text.remove_suffix(1);
  // The zeros go first and the point second: 2.5000 becomes 2.5, and 100.0000 becomes "100." and
  // then 100. Stripping stops at the point, so the zeros of 100 survive.
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  // A tiny negative such as -0.00001 prints as -0.0000 and is trimmed to -0.
  if (text.empty() || text == "-0") text = "0";
  out_.append(text);
  // Each operand ends in a space, so the next operand or operator can follow directly.
  out_ += ' ';
  return *this;
}

ContentWriter& ContentWriter::Op(std::string_view op) {
  out_.append(op);
  out_ += '\n';
  return *this;
}

// The bytes are written without #xx escapes, so callers must pass names made of regular
// characters, such as the GS0 and F0 that ResourceBuilder returns.
ContentWriter& ContentWriter::Name(std::string_view name) {
  out_ += '/';
  out_.append(name);
  out_ += ' ';
  return *this;
}

ContentWriter& ContentWriter::LiteralString(std::string_view bytes) {
  out_ += '(';
  for (char c : bytes) {
    // Escaping each parenthesis means the string needs no balancing: a(b is written as (a\(b).
    if (c == '(' || c == ')' || c == '\\') {
      out_ += '\\';
      out_ += c;
    } else if (c == '\r') {
      out_ += "\\r";  // a raw CR would be read back as LF
    } else {
      out_ += c;
    }
  }
  out_ += ") ";
  return *this;
}

// re takes a corner and a size, not two corners: edges 10 20 110 70 give 10 20 100 50 re.
void ContentWriter::Rectangle(const base::Rect& r) {
  Number(r.left).Number(r.bottom).Number(r.Width()).Number(r.Height()).Op("re");
}

void ContentWriter::Ellipse(const base::Rect& r) {
  // Control points at this fraction of the radius make a quarter of an
  // ellipse within 0.03% of the true curve.
  constexpr double kKappa = 0.5522847498;
  double cx = (r.left + r.right) / 2, cy = (r.bottom + r.top) / 2;
  double rx = r.Width() / 2, ry = r.Height() / 2;
  double kx = rx * kKappa, ky = ry * kKappa;
  // The quarters run counterclockwise: right, top, left, bottom, right. For the rectangle 0 0 200
  // 100 the path starts at (200, 50), kx is 55.2285 and ky 27.6142, and the first curve ends at
  // (100, 100). No paint operator is written; the caller adds f or S.
  MoveTo({cx + rx, cy});
  CurveTo({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
  CurveTo({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
  CurveTo({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
  CurveTo({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
  Op("h");
}

void ContentWriter::Polyline(std::span<const base::Point> points, bool close) {
  // front() on an empty span is undefined, so nothing is written, not even h.
  if (points.empty()) return;
  MoveTo(points.front());
  for (std::size_t i = 1; i < points.size(); ++i) LineTo(points[i]);
  if (close) Op("h");
}

bool ContentWriter::Color(const std::vector<double>& components, bool stroke) {
  const char* op = nullptr;
  switch (components.size()) {
    case 1: op = stroke ? "G" : "g"; break;
    case 3: op = stroke ? "RG" : "rg"; break;
    case 4: op = stroke ? "K" : "k"; break;
    // Leaves before any operand is written, so callers can pass an empty ReadColor result and use
    // the false to skip the fill, as DrawFrame does.
    default: return false;
  }
  for (double c : components) Number(std::clamp(Finite(c, 0), 0.0, 1.0));
  Op(op);
  return true;
}

// An empty array writes "[] 0 d", a solid line; {3} writes "[3 ] 0 d".
void ContentWriter::Dash(const std::vector<double>& dash) {
  out_ += '[';
  for (double d : dash) Number(d);
  out_ += "] 0 d\n";
}

std::vector<double> ReadColor(const syntax::Object& array) {
  std::size_t n = array.Size();
  if (n != 1 && n != 3 && n != 4) return {};
  std::vector<double> color = array.Numbers();
  if (color.size() != n) return {};
  for (double& c : color) c = std::clamp(Finite(c, 0), 0.0, 1.0);
  return color;
}

Border ReadBorder(const syntax::Object& annot) {
  Border border;
  syntax::Object bs = annot.Get("BS");
  syntax::Object array = annot.Get("Border");
  if (bs.IsDict()) {
    border.given = true;
    border.width = bs.NumberAt("W", 1);
    std::string style = bs.NameAt("S");
    // An unknown or longer style name keeps the default S.
    if (style.size() == 1 && std::string_view("SDBIU").find(style[0]) != std::string_view::npos) {
      border.style = style[0];
    }
    // /D is read only for dashed borders, where a missing or unusable array means dashes and gaps
    // of 3.
    if (border.style == 'D') border.dash = ReadDash(bs.Get("D"), {3});
  } else if (array.IsArray() && array.Size() >= 3) {
    border.given = true;
    border.width = array.At(2).NumberOr(1);
    border.dash = ReadDash(array.At(3), {});
    if (!border.dash.empty()) border.style = 'D';
  }
  // NaN would survive the std::min below. Width 0 makes DrawFrame skip the border.
  if (!std::isfinite(border.width) || border.width < 0) border.width = 0;
  border.width = std::min(border.width, kMaxAppearanceCoordinate);
  return border;
}

ResourceBuilder::ResourceBuilder() : dict_(QPDFObjectHandle::newDictionary()) {}

std::string ResourceBuilder::ExtGState(double alpha, bool multiply) {
  QPDFObjectHandle state = QPDFObjectHandle::newDictionary();
  state.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
  alpha = std::clamp(Finite(alpha, 1), 0.0, 1.0);
  state.replaceKey("/CA", QPDFObjectHandle::newReal(alpha, 4));
  state.replaceKey("/ca", QPDFObjectHandle::newReal(alpha, 4));
  if (multiply) state.replaceKey("/BM", QPDFObjectHandle::newName("/Multiply"));
  // Each call adds a new state, even for equal arguments; the counter keeps the names distinct.
  std::string name = "GS" + std::to_string(states_++);
  Category(dict_, "ExtGState").replaceKey("/" + name, state);
  return name;
}

std::string ResourceBuilder::Font(const syntax::Object& font_dict) {
  const void* id = font_dict.Identity();
  // Fonts are matched by identity, so repeated requests for one dictionary share a name.
  for (const auto& [known, name] : fonts_) {
    if (known == id) return name;
  }
  std::string name = "F" + std::to_string(fonts_.size());
  // The key carries the slash but the returned name does not, because ContentWriter::Name writes
  // its own.
  Category(dict_, "Font").replaceKey("/" + name, font_dict.Handle());
  fonts_.emplace_back(id, name);
  return name;
}

syntax::Object MakeStandardFont(std::string_view base_font) {
  QPDFObjectHandle font = QPDFObjectHandle::newDictionary();
  font.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
  font.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
  font.replaceKey("/BaseFont", QPDFObjectHandle::newName("/" + std::string(base_font)));
  // These two have built-in encodings of their own symbols, which a Latin encoding would override.
  if (base_font != "Symbol" && base_font != "ZapfDingbats") {
    font.replaceKey("/Encoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
  }
  return syntax::Object(font);
}

std::optional<GeneratedAppearance> GenerateAppearance(const syntax::Object& annot,
                                                      CPDF_Document& doc) {
  try {
    if (!annot.IsDict()) return std::nullopt;
    std::optional<base::Rect> rect = annot.RectAt("Rect");
    if (!rect || !FiniteRect(*rect)) return std::nullopt;
    std::string subtype = annot.NameAt("Subtype");
    AppearanceBuilder b{annot, doc, *rect, {}, {}};
    double opacity = annot.NumberAt("CA", 1);
    // Opacity 1 is already the initial state and needs no gs. Negative values get here and are
    // clamped to 0 by ExtGState.
    if (TakesOpacity(subtype) && std::isfinite(opacity) && opacity < 1) {
      b.out.Name(b.resources.ExtGState(opacity, false)).Op("gs");
    }
    // Measured after the optional gs, so that operator alone does not count as a drawing: "/GS0
    // gs" and its newline make 8 bytes, and a generator that adds nothing leaves the length at 8.
    std::size_t preamble = b.out.Text().size();
    if (!DrawKind(b, subtype) || b.out.Text().size() == preamble) return std::nullopt;
    return GeneratedAppearance{b.out.Take(), *rect, b.resources.Dict()};
  } catch (const std::exception&) {
    return std::nullopt;  // a damaged entry, or memory: the annotation stays undrawn
  }
}

GeneratedForm::~GeneratedForm() { Release(); }

// Runs from the destructor, hence no exception may escape. Clearing both members makes a second
// call do nothing. `qpdf_` is a plain pointer, so the QPDF must still exist when this runs.
void GeneratedForm::Release() {
  if (qpdf_ && form_.IsStream()) {
    try {
      // The QPDF's object table keeps its own reference to the stream, so dropping `form_` alone
      // would not free the data.
      qpdf_->replaceObject(form_.Handle().getObjGen(), QPDFObjectHandle::newNull());
    } catch (...) {
      // The object stays; it is only unused.
    }
  }
  form_ = syntax::Object();
  qpdf_ = nullptr;
}

syntax::Object GeneratedForm::Make(const syntax::Object& annot, CPDF_Document& doc) {
  // The earlier form goes first, so it is gone even when nothing is generated this time.
  Release();
  try {
    QPDF* qpdf = doc.Syntax().Qpdf();
    if (!qpdf) return syntax::Object();
    // Generated before the stream is created, so an undrawn annotation adds no object to the file.
    std::optional<GeneratedAppearance> appearance = GenerateAppearance(annot, doc);
    if (!appearance) return syntax::Object();
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(qpdf, appearance->content);
    // Both members are set before the dictionary is filled in, so if a later step throws,
    // Release() in the handler can still find the half-built stream.
    qpdf_ = qpdf;
    form_ = syntax::Object(stream);
    QPDFObjectHandle dict = stream.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    const base::Rect& r = appearance->bbox;
    dict.replaceKey("/BBox", QPDFObjectHandle::newArray(
                                 QPDFObjectHandle::Rectangle(r.left, r.bottom, r.right, r.top)));
    dict.replaceKey("/Resources", appearance->resources.Handle());
    return form_;
  } catch (...) {
    Release();
    return syntax::Object();
  }
}

}  // namespace engine::page
