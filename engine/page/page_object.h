// SPDX-License-Identifier: Apache-2.0
// The page objects that interpreting a content stream yields. The renderer
// and the text layer both walk the same list.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "engine/base/geometry.h"
#include "engine/image/image.h"
#include "engine/page/graphics_state.h"
#include "engine/page/path.h"
#include "engine/page/shading.h"

namespace engine::page {

enum class ObjectKind : int { kText = 1, kPath = 2, kImage = 3, kShading = 4, kForm = 5 };

// One shown code: the text matrix Tm in force when its glyph is drawn (the
// advances of earlier codes, Tc, Tw, Tz and TJ adjustments already applied).
// The glyph's rendering matrix is
//   [size*Th 0 0 size 0 rise] x text_matrix x CTM.
// Vertical fonts: the pen position is the glyph's vertical origin, so
// text_matrix is the pen's Tm translated by minus the position vector
// (vx, vy) of CharVerticalMetrics in text space, that is by
// (-vx/1000 * size * Th, -vy/1000 * size): the rendering matrix then maps
// the glyph's horizontal origin (0, 0), and its vertical origin lands on the
// pen. The pen itself is text_matrix translated back by the same vector.
struct PlacedCode {
  std::uint32_t code = 0;
  base::Matrix text_matrix;
};

// One text-showing operator (Tj, TJ, ', ").
struct TextObject {
  std::vector<PlacedCode> codes;
  StateRef state;  // font, size, render mode and spacing live here
  // The union of the codes' glyph boxes (Font::GetCharBBox through each
  // code's rendering matrix without the CTM): user space. A zero-size rect
  // at the first code's origin when no glyph has extent.
  base::Rect bounds;
};

struct PathObject {
  std::shared_ptr<const Path> path;
  bool fill = false;
  FillRule fill_rule = FillRule::kNonZero;
  bool stroke = false;
  StateRef state;
};

// The state's CTM maps the unit square onto the page; image row 0 is at the
// top (y = 1 in image space).
struct ImageObject {
  image::ImageRef image;
  StateRef state;
};

// The sh operator: paints the shading over the current clip.
struct ShadingObject {
  ShadingRef shading;
  StateRef state;
};

struct GroupAttributes {
  bool isolated = false;
  bool knockout = false;
  color::ColorSpaceRef space;  // may be null
};

// A form XObject. Its children carry complete states (their CTMs include the
// form matrix, their clips the form's BBox); `state` is the state at the Do
// operator, whose alpha, blend mode and soft mask apply to the group as a
// whole when `group` is set (the children then start from alpha 1, Normal
// and no soft mask). Without a group the children carry the state's alpha,
// blend mode and soft mask themselves. `bbox` is empty when the form has none.
struct FormObject {
  std::shared_ptr<const ObjectList> objects;
  base::Matrix matrix;
  base::Rect bbox;
  std::optional<GroupAttributes> group;
  StateRef state;
};

using PageObject = std::variant<TextObject, PathObject, ImageObject, ShadingObject, FormObject>;

inline ObjectKind KindOf(const PageObject& object) {
  return static_cast<ObjectKind>(object.index() + 1);
}

struct ObjectList {
  std::vector<PageObject> objects;
};
using ObjectListRef = std::shared_ptr<const ObjectList>;

}  // namespace engine::page
