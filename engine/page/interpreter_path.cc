// SPDX-License-Identifier: Apache-2.0
// Path construction, painting and clipping.
#include "engine/base/error.h"
#include "engine/page/interpreter_internal.h"

namespace engine::page {

// Collects path segments in path_ and uses them up when a painting operator calls PaintPath.
// Points stay in user space; the CTM travels separately, in the shared state of a painted object
// or in the clip node. W and W* only record a rule in pending_clip_, which PaintPath applies once
// the object is emitted. Operators that add points check for room first, so a path over the limit
// throws before it is changed.
void Interpreter::CheckPathRoom(std::size_t points) const {
  if (path_.PointCount() + points > base::kMaxPathPoints) base::ThrowLimit("path points");
}

void Interpreter::MoveTo(Args args) {
  CheckPathRoom(1);
  path_.MoveTo({args[0].number, args[1].number});
}

void Interpreter::LineTo(Args args) {
  CheckPathRoom(1);
  path_.LineTo({args[0].number, args[1].number});
}

void Interpreter::CurveTo(Args args) {
  CheckPathRoom(3);
  path_.CurveTo({args[0].number, args[1].number}, {args[2].number, args[3].number},
                {args[4].number, args[5].number});
}

void Interpreter::CurveToV(Args args) {
  // The current point doubles as the first control point, so it must exist before it is read.
  if (!path_.HasCurrentPoint()) base::ThrowSyntax("v without a current point");
  CheckPathRoom(3);
  path_.CurveTo(path_.CurrentPoint(), {args[0].number, args[1].number},
                {args[2].number, args[3].number});
}

void Interpreter::CurveToY(Args args) {
  CheckPathRoom(3);
  base::Point end{args[2].number, args[3].number};
  path_.CurveTo({args[0].number, args[1].number}, end, end);
}

void Interpreter::ClosePath(Args) { path_.Close(); }

void Interpreter::Rectangle(Args args) {
  CheckPathRoom(4);
  path_.AppendRect(args[0].number, args[1].number, args[2].number, args[3].number);
}

void Interpreter::PaintPath(bool close, bool fill, FillRule rule, bool stroke) {
  if (close) path_.Close();
  std::shared_ptr<const Path> painted;
  if ((fill || stroke) && !path_.Empty() && !Hidden()) {
    // The path is moved, not copied, so from here on the clip step has to read it through painted.
    painted = std::make_shared<const Path>(std::move(path_));
    PathObject object;
    object.path = painted;
    object.fill = fill;
    object.fill_rule = rule;
    object.stroke = stroke;
    object.state = Shared();  // before the clip: W applies after the painting
    Emit(std::move(object));
  }
  try {
    // When nothing was painted (n, or hidden content), path_ still holds the segments, so clipping
    // works there too.
    ApplyPendingClip(painted ? *painted : path_);
  } catch (const std::exception&) {
    ++errors_;  // the clip is lost
  }
  path_.Clear();
}

void Interpreter::ApplyPendingClip(const Path& path) {
  if (!pending_clip_) return;
  FillRule rule = *pending_clip_;
  pending_clip_.reset();
  // W n with no path at all would clip everything away; writers emit it by
  // mistake, so it is taken as no clip.
  if (path.Empty()) return;
  auto node = std::make_shared<ClipNode>();
  node->path = path;
  node->ctm = state_.ctm;
  node->rule = rule;
  PushClip(std::move(node));
}

}  // namespace engine::page
