// SPDX-License-Identifier: Apache-2.0
// Glyph outlines of FreeType faces in font units, loaded once per face and
// glyph. A cache lives for one render, or for a document's life when the
// faces it is asked about live as long (see RenderObjectLists); a face
// pointer is only a key while the face behind it is alive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "engine/base/geometry.h"
#include "engine/font/font.h"
#include "engine/page/path.h"

namespace engine::render {

// A glyph outline: verbs and points as page::Path lays them out, in font
// units (y up), quadratic pieces already raised to cubics.
struct GlyphPath {
  std::vector<page::PathVerb> verbs;
  std::vector<base::Point> points;
};

// Outline points a cache holds before it starts afresh: some 64 MB, well
// past the glyphs of the densest pages.
inline constexpr std::size_t kMaxCachedGlyphPoints = 4'000'000;

class GlyphCache {
 public:
  explicit GlyphCache(std::size_t max_points = kMaxCachedGlyphPoints) : max_points_(max_points) {}

  // The outline of glyph `index`; empty when the face has no outline for it.
  // The reference stays valid until the next call.
  const GlyphPath& Get(font::FaceHandle face, int index);
  // Font units per em of a scalable face, 0 for a face that cannot be drawn
  // as outlines.
  static int UnitsPerEm(font::FaceHandle face);
  // Glyphs and points held now.
  std::size_t Glyphs() const { return paths_.size(); }
  std::size_t Points() const { return points_; }

 private:
  std::map<std::pair<font::FaceHandle, int>, GlyphPath> paths_;
  std::size_t points_ = 0;
  std::size_t max_points_;
};

}  // namespace engine::render
