// SPDX-License-Identifier: Apache-2.0
// Pattern resources: tiling patterns with their cell interpreted once, in
// pattern space, and shading patterns.
#include <algorithm>
#include <cmath>

#include "engine/page/interpreter_internal.h"

namespace engine::page {
namespace {

std::shared_ptr<const Pattern> BuildTiling(PageContext& context, const syntax::Object& stream,
                                           const syntax::Object& parent_resources, int depth) {
  auto pattern = std::make_shared<Pattern>();
  pattern->tiling = true;
  // Any value other than 2 is treated as 1, a coloured cell.
  pattern->paint_type = stream.IntAt("PaintType", 1) == 2 ? 2 : 1;
  pattern->tiling_type = std::clamp(stream.IntAt("TilingType", 1), 1, 3);
  std::optional<base::Rect> bbox = stream.RectAt("BBox");
  pattern->x_step = stream.NumberAt("XStep", 0);
  pattern->y_step = stream.NumberAt("YStep", 0);
  // A zero step would put every tile in the same place, so it makes the pattern unusable, as does
  // a missing or empty BBox. Negative steps are accepted.
  if (!bbox || bbox->IsEmpty() || !std::isfinite(pattern->x_step) ||
      !std::isfinite(pattern->y_step) || pattern->x_step == 0 || pattern->y_step == 0) {
    return nullptr;
  }
  pattern->bbox = *bbox;
  // Patterns need their own resources; writers leave them out, and the
  // using stream's are what such files expect.
  syntax::Object resources = stream.Get("Resources");
  if (!resources.IsDict()) resources = parent_resources;
  // While the cell runs, its stream is in the chain, so LoadPattern refuses a use of this same
  // pattern from inside the cell.
  ChainGuard guard(context, stream.Identity());
  // This counts nested cells; LoadPattern compares the count with its limit before it builds
  // another.
  DepthGuard nesting(context.pattern_depth);
  // The cell starts from a default state, not the user's, so its objects come out in pattern space
  // and the result can be shared by all uses of the pattern.
  Interpreter cell(context, resources, std::make_shared<GraphicsState>(), depth + 1);
  // An uncoloured cell ignores colour operators, and forms drawn inside it inherit that through
  // DrawForm.
  if (pattern->paint_type == 2) cell.IgnoreColors();
  cell.Run(JoinStreams({stream}));
  pattern->cell = cell.Finish();
  return pattern;
}

// This returns null for each kind of unusable pattern, and LoadPattern caches that null. Only a
// tiling pattern has to be a stream; a shading pattern may be a plain dictionary.
std::shared_ptr<const Pattern> Build(PageContext& context, const syntax::Object& object,
                                     const syntax::Object& resources, int depth) {
  int type = object.IntAt("PatternType", 0);
  base::Matrix matrix = object.MatrixAt("Matrix").value_or(base::Matrix{});
  if (!matrix.IsFinite()) return nullptr;
  std::shared_ptr<Pattern> pattern;
  if (type == 1 && object.IsStream()) {
    auto tiling = BuildTiling(context, object, resources, depth);
    if (!tiling) return nullptr;
    // BuildTiling hands back a const pattern, so a copy is made for the matrix to be set below.
    pattern = std::make_shared<Pattern>(*tiling);
  } else if (type == 2) {
    pattern = std::make_shared<Pattern>();
    pattern->shading =
        LoadShading(object.Get("Shading"), context.document.ColorSpaces(), resources);
    if (!pattern->shading) return nullptr;
  } else {
    return nullptr;
  }
  pattern->matrix = matrix;
  return pattern;
}

}  // namespace

// The order of the tests matters: recursion and the depth limits return null without caching, as
// they depend on where the pattern is used, while a finished build is cached whether it succeeded
// or not.
std::shared_ptr<const Pattern> LoadPattern(PageContext& context, const syntax::Object& object,
                                           const syntax::Object& resources, int depth) {
  if (!object.IsDict()) return nullptr;
  const void* id = object.Identity();
  // A pattern whose cell uses the pattern itself ends here.
  if (context.InChain(id)) return nullptr;
  // A hit may hold null, which means an earlier build failed; it is returned without another try.
  auto it = context.patterns.find(id);
  if (it != context.patterns.end()) return it->second.value;
  // Too deep here says nothing of the pattern: nothing is cached.
  if (context.pattern_depth >= base::kMaxPatternDepth || depth + 1 > base::kMaxFormDepth)
    return nullptr;
  std::shared_ptr<const Pattern> pattern;
  try {
    // The resources and depth of the first use decide the build, and later uses share its result.
    pattern = Build(context, object, resources, depth);
  } catch (const std::exception&) {
    pattern = nullptr;
  }
  // Building a cell can load other patterns into this same map, so the entry is added only now and
  // `it` is not used again.
  context.patterns.emplace(id, PageContext::Cached<std::shared_ptr<const Pattern>>{object, pattern});
  return pattern;
}

}  // namespace engine::page
