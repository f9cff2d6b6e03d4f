// SPDX-License-Identifier: Apache-2.0
// Generated appearances of the geometric annotations: squares, circles,
// lines with their endings, ink, polygons and polylines, link borders and
// the note icon of text annotations.
#include <algorithm>
#include <cmath>

#include "engine/page/annotation_appearance_internal.h"

namespace engine::page {
namespace {

constexpr double kNoteIconSize = 20;

base::Point Sub(base::Point a, base::Point b) { return {a.x - b.x, a.y - b.y}; }

// `v` scaled to length 1; nothing for a zero or non-finite vector.
std::optional<base::Point> Unit(base::Point v) {
  double length = std::hypot(v.x, v.y);
  if (!(length > 0) || !std::isfinite(length)) return std::nullopt;
  return base::Point{v.x / length, v.y / length};
}

bool Translucent(const syntax::Object& annot) { return annot.NumberAt("CA", 1) < 1; }

// Stroke colour, width and dashes of the border; false when it shows nothing.
bool SetStroke(ContentWriter& out, const std::vector<double>& color, const Border& border,
               double width) {
  if (color.empty() || !(width > 0)) return false;
  out.Color(color, true);
  out.LineWidth(width);
  if (!border.dash.empty()) out.Dash(border.dash);
  return true;
}

// One line ending at `tip`, `dir` pointing away from the line. Closed
// endings take the interior colour when there is one.
void DrawEnding(ContentWriter& out, std::string_view name, base::Point tip, base::Point dir,
                double width, bool fill) {
  double s = 3 * std::max(width, 1.0);
  base::Point normal{-dir.y, dir.x};
  auto at = [&](double along, double across) {
    return base::Point{tip.x + dir.x * along + normal.x * across,
                       tip.y + dir.y * along + normal.y * across};
  };
  const char* closed = fill ? "b" : "s";
  if (name == "Square") {
    base::Point p[] = {at(s, s), at(s, -s), at(-s, -s), at(-s, s)};
    out.Polyline(p, true);
    out.Op(closed);
  } else if (name == "Circle") {
    out.Ellipse({tip.x - s, tip.y - s, tip.x + s, tip.y + s});
    out.Op(closed);
  } else if (name == "Diamond") {
    base::Point p[] = {at(s, 0), at(0, s), at(-s, 0), at(0, -s)};
    out.Polyline(p, true);
    out.Op(closed);
  } else if (name == "OpenArrow" || name == "ClosedArrow" || name == "ROpenArrow" ||
             name == "RClosedArrow") {
    double back = name[0] == 'R' ? 2 * s : -2 * s;
    base::Point p[] = {at(back, s), tip, at(back, -s)};
    bool is_closed = name.find("Closed") != std::string_view::npos;
    out.Polyline(p, is_closed);
    out.Op(is_closed ? closed : "S");
  } else if (name == "Butt") {
    base::Point p[] = {at(0, s), at(0, -s)};
    out.Polyline(p, false);
    out.Op("S");
  } else if (name == "Slash") {
    base::Point p[] = {at(-0.5 * s, -0.866 * s), at(0.5 * s, 0.866 * s)};
    out.Polyline(p, false);
    out.Op("S");
  }
}

// Both endings of /LE on a path that leaves `start` toward `start_next` and
// arrives at `end` from `end_prev`.
void DrawEndings(AppearanceBuilder& b, const Border& border, bool fill, base::Point start,
                 base::Point start_next, base::Point end, base::Point end_prev) {
  syntax::Object endings = b.annot.Get("LE");
  std::string first = endings.At(0).Name(), last = endings.At(1).Name();
  if ((first.empty() || first == "None") && (last.empty() || last == "None")) return;
  if (!border.dash.empty()) b.out.Op("[] 0 d");  // endings are drawn whole
  if (std::optional<base::Point> dir = Unit(Sub(start, start_next))) {
    DrawEnding(b.out, first, start, *dir, border.width, fill);
  }
  if (std::optional<base::Point> dir = Unit(Sub(end, end_prev))) {
    DrawEnding(b.out, last, end, *dir, border.width, fill);
  }
}

// Leader lines of a line annotation (/LL, /LLE, /LLO): the line moves
// `LL` along its normal and short perpendiculars join it to the points.
void DrawLeaders(AppearanceBuilder& b, base::Point& p1, base::Point& p2) {
  double ll = b.annot.NumberAt("LL", 0);
  if (!std::isfinite(ll) || ll == 0 || std::fabs(ll) > kMaxAppearanceCoordinate) return;
  std::optional<base::Point> u = Unit(Sub(p2, p1));
  if (!u) return;
  base::Point n{-u->y, u->x};
  double sign = ll > 0 ? 1 : -1;
  double extension = std::clamp(b.annot.NumberAt("LLE", 0), 0.0, kMaxAppearanceCoordinate);
  double offset = std::clamp(b.annot.NumberAt("LLO", 0), 0.0, kMaxAppearanceCoordinate);
  if (!std::isfinite(extension)) extension = 0;
  if (!std::isfinite(offset)) offset = 0;
  for (base::Point* p : {&p1, &p2}) {
    b.out.MoveTo({p->x + n.x * sign * offset, p->y + n.y * sign * offset});
    b.out.LineTo({p->x + n.x * (ll + sign * extension), p->y + n.y * (ll + sign * extension)});
    *p = {p->x + n.x * ll, p->y + n.y * ll};
  }
  b.out.Op("S");
}

// The first point of `points` (from the end when `from_back`) that differs
// from the extreme one: the direction of the path at that end.
base::Point Neighbour(const std::vector<base::Point>& points, bool from_back) {
  std::size_t n = points.size();
  const base::Point& extreme = from_back ? points[n - 1] : points[0];
  for (std::size_t i = 1; i < n; ++i) {
    const base::Point& p = from_back ? points[n - 1 - i] : points[i];
    if (p.x != extreme.x || p.y != extreme.y) return p;
  }
  return extreme;
}

}  // namespace

std::vector<base::Point> ReadPoints(const syntax::Object& array, std::size_t max) {
  std::vector<base::Point> points;
  std::size_t n = std::min(array.Size() / 2, max);
  points.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    double x = array.At(2 * i).NumberOr(NAN), y = array.At(2 * i + 1).NumberOr(NAN);
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    points.push_back({x, y});
  }
  return points;
}

std::optional<base::Rect> Inset(const base::Rect& r, double amount) {
  base::Rect inner{r.left + amount, r.bottom + amount, r.right - amount, r.top - amount};
  if (!(inner.Width() > 0) || !(inner.Height() > 0)) return std::nullopt;
  return inner;
}

void DrawSquare(AppearanceBuilder& b, bool circle) {
  Border border = ReadBorder(b.annot);
  std::vector<double> stroke = ReadColor(b.annot.Get("C"));
  std::vector<double> fill = ReadColor(b.annot.Get("IC"));
  // /RD would move the shape inside Rect; viewers draw on Rect itself,
  // and so do we.
  const base::Rect& box = b.rect;
  // A border wider than the shape would turn it inside out.
  double width = std::min(border.width, std::min(box.Width(), box.Height()) / 4);
  bool stroked = SetStroke(b.out, stroke, border, width);
  bool filled = b.out.Color(fill, false);
  std::optional<base::Rect> outline = Inset(box, stroked ? width / 2 : 0);
  if ((!stroked && !filled) || !outline) return;
  auto shape = [&](const base::Rect& r) { circle ? b.out.Ellipse(r) : b.out.Rectangle(r); };
  if (stroked && filled && Translucent(b.annot)) {
    // Translucent fill and border must not overlap, or the overlap darkens.
    if (std::optional<base::Rect> inner = Inset(box, width)) {
      shape(*inner);
      b.out.Op("f");
    }
    shape(*outline);
    b.out.Op("S");
    return;
  }
  shape(*outline);
  b.out.Op(stroked && filled ? "B" : stroked ? "S" : "f");
}

void DrawLine(AppearanceBuilder& b) {
  std::vector<base::Point> ends = ReadPoints(b.annot.Get("L"), 2);
  Border border = ReadBorder(b.annot);
  if (ends.size() != 2 || !SetStroke(b.out, ReadColor(b.annot.Get("C")), border, border.width)) {
    return;
  }
  bool fill = b.out.Color(ReadColor(b.annot.Get("IC")), false);
  base::Point p1 = ends[0], p2 = ends[1];
  DrawLeaders(b, p1, p2);
  b.out.MoveTo(p1);
  b.out.LineTo(p2);
  b.out.Op("S");
  DrawEndings(b, border, fill, p1, p2, p2, p1);
}

void DrawInk(AppearanceBuilder& b) {
  syntax::Object ink = b.annot.Get("InkList");
  ContentWriter paths;
  std::size_t budget = kMaxAppearancePoints;
  for (std::size_t i = 0, n = ink.Size(); i < n && budget > 0; ++i) {
    std::vector<base::Point> points = ReadPoints(ink.At(i), budget);
    if (points.empty()) continue;
    budget -= points.size();
    // A lone point is a dot: a zero-length segment shows its round caps.
    if (points.size() == 1) points.push_back(points[0]);
    paths.Polyline(points, false);
  }
  Border border = ReadBorder(b.annot);
  if (paths.Empty() || !SetStroke(b.out, ReadColor(b.annot.Get("C")), border, border.width)) {
    return;
  }
  b.out.Op("1 J 1 j");
  b.out.Append(paths);
  b.out.Op("S");
}

void DrawPolygon(AppearanceBuilder& b, bool closed) {
  std::vector<base::Point> points = ReadPoints(b.annot.Get("Vertices"), kMaxAppearancePoints);
  if (points.size() < 2) return;
  Border border = ReadBorder(b.annot);
  bool stroked = SetStroke(b.out, ReadColor(b.annot.Get("C")), border, border.width);
  std::vector<double> interior = ReadColor(b.annot.Get("IC"));
  if (!closed) {
    if (!stroked) return;
    bool fill = b.out.Color(interior, false);
    b.out.Polyline(points, false);
    b.out.Op("S");
    DrawEndings(b, border, fill, points.front(), Neighbour(points, false), points.back(),
                Neighbour(points, true));
    return;
  }
  bool filled = b.out.Color(interior, false);
  if (!stroked && !filled) return;
  b.out.Polyline(points, true);
  b.out.Op(stroked && filled ? "b" : stroked ? "s" : "f");
}

void DrawLinkBorder(AppearanceBuilder& b) {
  // Only a border the file asks for: the implied default of /Border would
  // box every link of files that never meant one.
  Border border = ReadBorder(b.annot);
  double width = std::min(border.width, std::min(b.rect.Width(), b.rect.Height()) / 2);
  if (!border.given || !SetStroke(b.out, ReadColor(b.annot.Get("C")), border, width)) return;
  if (border.style == 'U') {
    double y = b.rect.bottom + width / 2;
    b.out.MoveTo({b.rect.left, y});
    b.out.LineTo({b.rect.right, y});
    b.out.Op("S");
  } else if (std::optional<base::Rect> outline = Inset(b.rect, width / 2)) {
    b.out.Rectangle(*outline);
    b.out.Op("S");
  }
}

void DrawNoteIcon(AppearanceBuilder& b) {
  // A note sheet with three lines of writing, in the annotation's colour,
  // at the top left corner of the rectangle. Viewers draw such icons at a
  // fixed size whatever the rectangle.
  std::vector<double> color = ReadColor(b.annot.Get("C"));
  if (color.empty()) color = {1, 1, 0};
  double s = std::min({kNoteIconSize, b.rect.Width(), b.rect.Height()});
  double x = b.rect.left, y = b.rect.top - s, unit = s / 20;
  b.out.Color(color, false);
  b.out.Op("0 G");
  b.out.LineWidth(unit);
  b.out.Rectangle({x + unit / 2, y + unit / 2, x + s - unit / 2, y + s - unit / 2});
  b.out.Op("B");
  for (double row : {14.0, 10.0, 6.0}) {
    b.out.MoveTo({x + 4 * unit, y + row * unit});
    b.out.LineTo({x + 16 * unit, y + row * unit});
  }
  b.out.Op("S");
}

}  // namespace engine::page
