// SPDX-License-Identifier: Apache-2.0
// Generated appearances of text markup: highlights multiplied over the text,
// and underlines, strike-outs and squiggles along it, one per quadrilateral.
#include <algorithm>
#include <cmath>

#include "engine/page/annotation_appearance_internal.h"

namespace engine::page {
namespace {

// Zigzag teeth of one squiggle: enough for any line a page can hold.
constexpr double kMaxTeethPerQuad = 4096;

// One quadrilateral in the frame of its text: the baseline direction, the
// normal toward the top, and the corners.
struct Quad {
  base::Point bottom_left, bottom_right, top_left, top_right;
  base::Point dir, up;
  double height = 0;
};

base::Point Mid(base::Point a, base::Point b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }
double Distance(base::Point a, base::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
base::Point Along(base::Point p, base::Point v, double t) { return {p.x + v.x * t, p.y + v.y * t}; }

// Files write the four points in two orders: the first two along the top
// and the next two below them (the common one), or all four around the
// quadrilateral. Either way the first two run in the text's direction.
std::optional<Quad> MakeQuad(const double* v) {
  base::Point p1{v[0], v[1]}, p2{v[2], v[3]}, p3{v[4], v[5]}, p4{v[6], v[7]};
  bool around = Distance(p1, p4) + Distance(p2, p3) < Distance(p1, p3) + Distance(p2, p4);
  base::Point c1 = around ? p4 : p3, c2 = around ? p3 : p4;  // c1 faces p1
  double length = Distance(p1, p2);
  if (!(length > 0) || !std::isfinite(length)) return std::nullopt;
  Quad q;
  q.dir = {(p2.x - p1.x) / length, (p2.y - p1.y) / length};
  q.up = {-q.dir.y, q.dir.x};
  base::Point offset{Mid(c1, c2).x - Mid(p1, p2).x, Mid(c1, c2).y - Mid(p1, p2).y};
  double rise = offset.x * q.up.x + offset.y * q.up.y;
  q.height = std::fabs(rise);
  if (!(q.height > 0) || !std::isfinite(q.height)) return std::nullopt;
  bool first_on_top = rise < 0;
  q.bottom_left = first_on_top ? c1 : p1;
  q.bottom_right = first_on_top ? c2 : p2;
  q.top_left = first_on_top ? p1 : c1;
  q.top_right = first_on_top ? p2 : c2;
  return q;
}

std::vector<Quad> ReadQuads(const syntax::Object& annot) {
  std::vector<double> v = annot.Get("QuadPoints").Numbers();
  std::vector<Quad> quads;
  std::size_t n = std::min(v.size() / 8, kMaxAppearancePoints / 4);
  for (std::size_t i = 0; i < n; ++i) {
    bool finite = std::all_of(v.begin() + 8 * i, v.begin() + 8 * i + 8,
                              [](double x) { return std::isfinite(x); });
    if (!finite) continue;
    if (std::optional<Quad> q = MakeQuad(v.data() + 8 * i)) quads.push_back(*q);
  }
  return quads;
}

void Highlight(ContentWriter& out, const Quad& q) {
  base::Point corners[] = {q.bottom_left, q.bottom_right, q.top_right, q.top_left};
  out.Polyline(corners, true);
  out.Op("f");
}

// A line across the quadrilateral `fraction` of its height above the bottom.
void Rule(ContentWriter& out, const Quad& q, double fraction) {
  double width = q.height / 16;
  double lift = std::max(fraction * q.height, width / 2);
  out.LineWidth(width);
  out.MoveTo(Along(q.bottom_left, q.up, lift));
  out.LineTo(Along(q.bottom_right, q.up, lift));
  out.Op("S");
}

// A zigzag along the bottom; `budget` counts the teeth left for the whole
// annotation.
void Squiggle(ContentWriter& out, const Quad& q, std::size_t& budget) {
  double width = q.height / 16, amplitude = q.height / 10;
  double length = Distance(q.bottom_left, q.bottom_right);
  double most = std::min(kMaxTeethPerQuad, static_cast<double>(budget));
  double step = std::max(q.height / 8, length / most);
  auto teeth = static_cast<std::size_t>(std::min(most, std::ceil(length / step)));
  if (teeth == 0 || !std::isfinite(step)) return;
  budget -= teeth;
  out.LineWidth(width);
  out.MoveTo(Along(q.bottom_left, q.up, width / 2));
  for (std::size_t i = 1; i <= teeth; ++i) {
    base::Point p = Along(q.bottom_left, q.dir, std::min(i * step, length));
    out.LineTo(Along(p, q.up, width / 2 + (i % 2 ? amplitude : 0)));
  }
  out.Op("S");
}

}  // namespace

void DrawTextMarkup(AppearanceBuilder& b, std::string_view subtype) {
  std::vector<Quad> quads = ReadQuads(b.annot);
  syntax::Object c = b.annot.Get("C");
  std::vector<double> color = ReadColor(c);
  // No colour at all is the usual yellow marker (or black pen); an empty
  // array is a transparent one.
  if (c.IsNull()) color = subtype == "Highlight" ? std::vector<double>{1, 1, 0} : std::vector<double>{0};
  if (quads.empty() || color.empty()) return;
  bool highlight = subtype == "Highlight";
  double opacity = b.annot.NumberAt("CA", 1);
  if (!std::isfinite(opacity)) opacity = 1;
  // Multiply keeps the text under a highlight as dark as it was.
  if (highlight || opacity < 1) b.out.Name(b.resources.ExtGState(opacity, highlight)).Op("gs");
  b.out.Color(color, highlight ? false : true);
  std::size_t teeth = kMaxAppearancePoints;
  for (const Quad& q : quads) {
    if (highlight) {
      Highlight(b.out, q);
    } else if (subtype == "Underline") {
      Rule(b.out, q, 0);
    } else if (subtype == "StrikeOut") {
      Rule(b.out, q, 0.5);
    } else {
      Squiggle(b.out, q, teeth);
    }
  }
}

}  // namespace engine::page
