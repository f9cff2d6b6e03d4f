// SPDX-License-Identifier: Apache-2.0
#include "engine/render/glyph_cache.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "engine/base/limits.h"

namespace engine::render {
namespace {

// Collects one outline; FreeType calls these for each segment.
struct Decomposer {
  GlyphPath* out;
  base::Point current;
  bool overflow = false;

  void Add(page::PathVerb verb, std::initializer_list<base::Point> points) {
    if (out->points.size() + points.size() > base::kMaxPathPoints) {
      overflow = true;
      return;
    }
    out->verbs.push_back(verb);
    out->points.insert(out->points.end(), points);
    if (points.size() > 0) current = *(points.end() - 1);
  }
};

base::Point P(const FT_Vector* v) { return {static_cast<double>(v->x), static_cast<double>(v->y)}; }
Decomposer& D(void* user) { return *static_cast<Decomposer*>(user); }

int MoveTo(const FT_Vector* to, void* user) {
  // Contours are closed: FreeType outlines always are, and filling treats an
  // open subpath as closed anyway, but strokes need the closing segment.
  if (!D(user).out->verbs.empty()) D(user).Add(page::PathVerb::kClose, {});
  D(user).Add(page::PathVerb::kMove, {P(to)});
  return D(user).overflow ? 1 : 0;
}

int LineTo(const FT_Vector* to, void* user) {
  D(user).Add(page::PathVerb::kLine, {P(to)});
  return D(user).overflow ? 1 : 0;
}

int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  base::Point q0 = D(user).current, q1 = P(control), q2 = P(to);
  base::Point c1{q0.x + 2.0 / 3.0 * (q1.x - q0.x), q0.y + 2.0 / 3.0 * (q1.y - q0.y)};
  base::Point c2{q2.x + 2.0 / 3.0 * (q1.x - q2.x), q2.y + 2.0 / 3.0 * (q1.y - q2.y)};
  D(user).Add(page::PathVerb::kCurve, {c1, c2, q2});
  return D(user).overflow ? 1 : 0;
}

int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  D(user).Add(page::PathVerb::kCurve, {P(c1), P(c2), P(to)});
  return D(user).overflow ? 1 : 0;
}

GlyphPath LoadOutline(font::FaceHandle face, int index) {
  GlyphPath path;
  if (!face || index < 0) return path;
  // Unscaled, unhinted outlines: the renderer places them itself at any
  // matrix, so they must not depend on a pixel size set on the shared face.
  FT_Int32 flags = FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING;
  if (FT_Load_Glyph(face, static_cast<FT_UInt>(index), flags) != 0) return path;
  FT_GlyphSlot slot = face->glyph;
  if (!slot || slot->format != FT_GLYPH_FORMAT_OUTLINE) return path;
  FT_Outline_Funcs funcs{};
  funcs.move_to = MoveTo;
  funcs.line_to = LineTo;
  funcs.conic_to = ConicTo;
  funcs.cubic_to = CubicTo;
  Decomposer decomposer{&path, {}};
  if (FT_Outline_Decompose(&slot->outline, &funcs, &decomposer) != 0 || decomposer.overflow) {
    return GlyphPath();
  }
  if (!path.verbs.empty()) path.verbs.push_back(page::PathVerb::kClose);
  return path;
}

}  // namespace

const GlyphPath& GlyphCache::Get(font::FaceHandle face, int index) {
  auto key = std::make_pair(face, index);
  auto it = paths_.find(key);
  if (it != paths_.end()) return it->second;
  GlyphPath path = LoadOutline(face, index);
  // A cache kept across renders stays bounded: past the cap it starts
  // afresh, which only costs the outlines' loading again.
  if (points_ + path.points.size() > max_points_) {
    paths_.clear();
    points_ = 0;
  }
  points_ += path.points.size();
  return paths_.emplace(key, std::move(path)).first->second;
}

int GlyphCache::UnitsPerEm(font::FaceHandle face) {
  if (!face || !FT_IS_SCALABLE(face)) return 0;
  return face->units_per_EM;
}

}  // namespace engine::render
