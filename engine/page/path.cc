// SPDX-License-Identifier: Apache-2.0
#include "engine/page/path.h"

namespace engine::page {

void Path::MoveTo(base::Point p) {
  // A move after a move replaces it: "m m m" draws nothing more than one.
  if (!verbs_.empty() && verbs_.back() == PathVerb::kMove) {
    // Only the point is overwritten, so verbs and points stay in step. Readers pair them by the
    // number of points each verb takes.
    points_.back() = p;
  } else {
    verbs_.push_back(PathVerb::kMove);
    points_.push_back(p);
  }
  current_ = p;
  // Close returns the current point to this position.
  subpath_start_ = p;
  has_current_ = true;
}

void Path::LineTo(base::Point p) {
  if (!has_current_) {
    MoveTo(p);  // tolerated: writers start paths with l
    return;
  }
  verbs_.push_back(PathVerb::kLine);
  points_.push_back(p);
  current_ = p;
}

void Path::CurveTo(base::Point c1, base::Point c2, base::Point end) {
  // With no current point the curve starts at its own first control point, which is then stored
  // twice: once for the move, once for the curve.
  if (!has_current_) MoveTo(c1);
  verbs_.push_back(PathVerb::kCurve);
  points_.push_back(c1);
  points_.push_back(c2);
  points_.push_back(end);
  current_ = end;
}

void Path::Close() {
  if (!has_current_ || verbs_.empty()) return;
  // Repeated closes add a single verb. A LineTo after a close adds no move, so whoever walks the
  // verbs must continue from the subpath's start.
  if (verbs_.back() != PathVerb::kClose) verbs_.push_back(PathVerb::kClose);
  current_ = subpath_start_;
}

// A negative width or height is kept as given; the corners then run in another direction, which
// matters for the nonzero fill rule.
void Path::AppendRect(double x, double y, double w, double h) {
  MoveTo({x, y});
  LineTo({x + w, y});
  LineTo({x + w, y + h});
  LineTo({x, y + h});
  Close();
}

base::Rect Path::Bounds() const {
  if (points_.empty()) return {};
  // Seeding with the first point instead of zeros keeps the origin out of the bounds.
  base::Rect r{points_[0].x, points_[0].y, points_[0].x, points_[0].y};
  for (const base::Point& p : points_) {
    r.left = std::min(r.left, p.x);
    r.right = std::max(r.right, p.x);
    r.bottom = std::min(r.bottom, p.y);
    r.top = std::max(r.top, p.y);
  }
  return r;
}

void Path::Clear() {
  verbs_.clear();
  points_.clear();
  current_ = {};
  subpath_start_ = {};
  has_current_ = false;
}

}  // namespace engine::page
