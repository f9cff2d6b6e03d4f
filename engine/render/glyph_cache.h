// SPDX-License-Identifier: Apache-2.0
// Glyph outlines of FreeType faces in font units, loaded once per face and
// glyph for the length of one render (faces are shared across documents, so
// a face pointer is only trusted while the page that uses it is alive).
#pragma once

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

class GlyphCache {
 public:
  // The outline of glyph `index`; empty when the face has no outline for it.
  const GlyphPath& Get(font::FaceHandle face, int index);
  // Font units per em of a scalable face, 0 for a face that cannot be drawn
  // as outlines.
  static int UnitsPerEm(font::FaceHandle face);

 private:
  std::map<std::pair<font::FaceHandle, int>, GlyphPath> paths_;
};

}  // namespace engine::render
