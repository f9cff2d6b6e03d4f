// SPDX-License-Identifier: Apache-2.0
#include "engine/page/page.h"

#include <cmath>
#include <set>

#include "engine/base/limits.h"
#include "engine/page/document.h"
#include "engine/page/interpreter.h"

namespace engine::page {
namespace {

// Attributes that a page inherits from its ancestors in the page tree.
syntax::Object Inherited(const syntax::Object& page, std::string_view key) {
  // The walk starts at the page itself and the nearest value wins. A null value counts as absent,
  // so the search moves on to the parent.
  syntax::Object node = page;
  // A Parent chain that loops back ends at the first node met twice; the depth limit bounds a long
  // chain without a loop.
  std::set<const void*> seen;
  for (int depth = 0; depth < base::kMaxObjectDepth && node.IsDict(); ++depth) {
    if (!seen.insert(node.Identity()).second) break;
    syntax::Object value = node.Get(key);
    if (!value.IsNull()) return value;
    node = node.Get("Parent");
  }
  return syntax::Object();
}

std::optional<base::Rect> BoxOf(const syntax::Object& value) {
  std::vector<double> v = value.Numbers();
  // Both the numbers and the array itself must count exactly four, otherwise the box is treated as
  // missing and the caller picks its fallback.
  if (v.size() != 4 || value.Size() != 4) return std::nullopt;
  base::Rect r = base::Rect{v[0], v[1], v[2], v[3]}.Normalized();
  return r;
}

}  // namespace

Page::Page(CPDF_Document* document, syntax::Object dict)
    : document_(document), dict_(std::move(dict)) {
  resources_ = Inherited(dict_, "Resources");
  // A page without a usable MediaBox is taken as US Letter, as readers do.
  base::Rect media = BoxOf(Inherited(dict_, "MediaBox")).value_or(base::Rect{0, 0, 612, 792});
  if (media.IsEmpty()) media = base::Rect{0, 0, 612, 792};
  base::Rect box = media;
  if (std::optional<base::Rect> crop = BoxOf(Inherited(dict_, "CropBox"))) {
    // A CropBox reaching beyond the MediaBox is cut to it. One that lies wholly outside leaves an
    // empty rect and is ignored, so the MediaBox is shown.
    base::Rect cut = crop->Intersect(media);
    if (!cut.IsEmpty()) box = cut;
  }
  box_ = box;
  int rotate = Inherited(dict_, "Rotate").IntOr(0);
  // The result is one of 0, 90, 180 and 270: -90 becomes 270, 450 becomes 90, and 100 is rounded
  // down to 90.
  rotate %= 360;
  if (rotate < 0) rotate += 360;
  rotation_ = (rotate / 90) * 90;
  // An empty list is set at once because Objects() dereferences the pointer, even before Load has
  // run.
  objects_ = std::make_shared<ObjectList>();
}

Page::~Page() = default;

void Page::Load() {
  std::vector<syntax::Object> streams;
  syntax::Object contents = dict_.Get("Contents");
  if (contents.IsStream()) {
    streams.push_back(contents);
  } else if (contents.IsArray()) {
    // Array elements that are not streams are skipped, and the rest keep their order, since one
    // stream can depend on the state left by another.
    for (std::size_t i = 0; i < contents.Size(); ++i) {
      syntax::Object s = contents.At(i);
      if (s.IsStream()) streams.push_back(s);
    }
  }
  auto initial = std::make_shared<GraphicsState>();
  ObjectListRef objects = InterpretContent(*document_, streams, resources_, initial, 0);
  // A null result leaves the empty list from the constructor in place.
  if (objects) objects_ = std::move(objects);
}

double Page::Width() const {
  return (rotation_ == 90 || rotation_ == 270) ? box_.Height() : box_.Width();
}

double Page::Height() const {
  return (rotation_ == 90 || rotation_ == 270) ? box_.Width() : box_.Height();
}

base::Matrix Page::DisplayMatrix(int width, int height) const {
  const base::Rect& b = box_;
  // The fallback to 1 keeps the divisions below defined.
  double bw = b.Width() > 0 ? b.Width() : 1;
  double bh = b.Height() > 0 ? b.Height() : 1;
  // A point maps to x' = a*x + c*y + e and y' = b*x + d*y + f. For a box of 612 x 792 at rotation
  // 90 on a 792 x 612 device both scales are 1: the lower left corner (0, 0) goes to the device's
  // top left, and (612, 0) goes to (0, 612), its bottom left.
  switch (rotation_) {
    case 90: {
      double sx = width / bh, sy = height / bw;
      return {0, sy, sx, 0, -b.bottom * sx, -b.left * sy};
    }
    case 180: {
      double sx = width / bw, sy = height / bh;
      return {-sx, 0, 0, sy, b.right * sx, -b.bottom * sy};
    }
    case 270: {
      double sx = width / bh, sy = height / bw;
      return {0, -sy, -sx, 0, b.top * sx, b.right * sy};
    }
    // Without rotation only y is flipped: the box's top edge lands on device row 0 and its bottom
    // edge on `height`.
    default: {
      double sx = width / bw, sy = height / bh;
      return {sx, 0, 0, -sy, -b.left * sx, b.top * sy};
    }
  }
}

}  // namespace engine::page
