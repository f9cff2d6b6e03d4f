// SPDX-License-Identifier: Apache-2.0
// A path as the content builds it, in the user space of its object.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/geometry.h"

namespace engine::page {

enum class PathVerb : std::uint8_t {
  kMove,   // one point
  kLine,   // one point
  kCurve,  // three points: two controls and the end
  kClose,  // no point
};

class Path {
 public:
  void MoveTo(base::Point p);
  void LineTo(base::Point p);
  void CurveTo(base::Point c1, base::Point c2, base::Point end);
  void Close();
  // re: a closed rectangle subpath.
  void AppendRect(double x, double y, double w, double h);

  bool Empty() const { return verbs_.empty(); }
  const std::vector<PathVerb>& Verbs() const { return verbs_; }
  const std::vector<base::Point>& Points() const { return points_; }
  std::size_t PointCount() const { return points_.size(); }
  bool HasCurrentPoint() const { return has_current_; }
  base::Point CurrentPoint() const { return current_; }
  // Bounds of all points (controls included); empty rect for an empty path.
  base::Rect Bounds() const;
  void Clear();

 private:
  std::vector<PathVerb> verbs_;
  std::vector<base::Point> points_;
  base::Point current_;
  base::Point subpath_start_;
  bool has_current_ = false;
};

}  // namespace engine::page
