// SPDX-License-Identifier: Apache-2.0
// Plane geometry in PDF's conventions: row vectors, [a b c d e f] maps
// (x, y) to (a x + c y + e, b x + d y + f).
#pragma once

#include <algorithm>
#include <cmath>

namespace engine::base {

struct Point {
  double x = 0;
  double y = 0;
};

struct Rect {
  double left = 0;
  double bottom = 0;
  double right = 0;
  double top = 0;

  double Width() const { return right - left; }
  double Height() const { return top - bottom; }
  bool IsEmpty() const { return !(right > left) || !(top > bottom); }
  Rect Normalized() const {
    return {std::min(left, right), std::min(bottom, top), std::max(left, right),
            std::max(bottom, top)};
  }
  Rect Intersect(const Rect& o) const {
    Rect r{std::max(left, o.left), std::max(bottom, o.bottom), std::min(right, o.right),
           std::min(top, o.top)};
    if (r.right < r.left) r.right = r.left;
    if (r.top < r.bottom) r.top = r.bottom;
    return r;
  }
  Rect Union(const Rect& o) const {
    return {std::min(left, o.left), std::min(bottom, o.bottom), std::max(right, o.right),
            std::max(top, o.top)};
  }
};

struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  static Matrix Translate(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
  static Matrix Scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }

  // this then m: a point is first mapped by *this, then by m.
  Matrix Then(const Matrix& m) const {
    return {a * m.a + b * m.c,         a * m.b + b * m.d,         c * m.a + d * m.c,
            c * m.b + d * m.d,         e * m.a + f * m.c + m.e, e * m.b + f * m.d + m.f};
  }
  Point Apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
  Point ApplyVector(Point p) const { return {a * p.x + c * p.y, b * p.x + d * p.y}; }
  double Determinant() const { return a * d - b * c; }
  bool IsInvertible() const {
    double det = Determinant();
    return std::isfinite(det) && std::fabs(det) > 1e-300;
  }
  Matrix Inverse() const {
    double det = Determinant();
    if (!IsInvertible()) return {};
    double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    return {ia, ib, ic, id, -(e * ia + f * ic), -(e * ib + f * id)};
  }
  Rect ApplyRect(const Rect& r) const {
    Point p[4] = {Apply({r.left, r.bottom}), Apply({r.right, r.bottom}),
                  Apply({r.left, r.top}), Apply({r.right, r.top})};
    Rect out{p[0].x, p[0].y, p[0].x, p[0].y};
    for (const Point& q : p) {
      out.left = std::min(out.left, q.x);
      out.right = std::max(out.right, q.x);
      out.bottom = std::min(out.bottom, q.y);
      out.top = std::max(out.top, q.y);
    }
    return out;
  }
  // Length scale of the matrix along a unit vector in the average direction.
  double ExpansionFactor() const { return std::sqrt(std::fabs(Determinant())); }
  bool IsFinite() const {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) &&
           std::isfinite(e) && std::isfinite(f);
  }
};

}  // namespace engine::base
