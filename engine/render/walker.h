// SPDX-License-Identifier: Apache-2.0
// The walk over an object list: resolves each object's matrices, clip,
// paints and compositing and hands them to a RasterTarget. Internal to
// render/.
#pragma once

#include <memory>
#include <vector>

#include "engine/page/page_object.h"
#include "engine/render/glyph_cache.h"
#include "engine/render/raster_target.h"
#include "engine/render/renderer.h"

namespace engine::render {

// Where the objects of one list are drawn: how their page space (or glyph
// or pattern space) reaches the device, and the nesting so far.
struct Frame {
  base::Matrix display;
  // Uncoloured Type 3 glyphs paint everything in the text's fill.
  const page::Paint* forced_paint = nullptr;
  int form_depth = 0;
  int type3_depth = 0;
  // Soft masks are cached per target only where their drawing does not
  // depend on the frame (not inside glyphs or shifted pattern cells).
  bool cache_masks = true;
};

// The target's clip kept in step with the objects' clip chains: a chain
// shares its root part with the chain before, so only the differing tail is
// popped and pushed. Frames mark what a group or glyph must not pop.
struct ClipStack {
  std::vector<const page::ClipNode*> applied;
  struct Level {
    std::size_t base;
    bool shares_outer;  // the frame's chains continue the outer ones
  };
  std::vector<Level> levels;
};

class Walker {
 public:
  Walker(RasterTarget& target, const RenderOptions& options, GlyphCache& glyphs, int mask_depth,
         int pattern_depth);
  ~Walker();
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;

  void DrawList(const page::ObjectList& list, const Frame& frame);

 private:
  void DrawObject(const page::PageObject& object, const Frame& frame);
  void Draw(const page::PathObject& path, const Frame& frame);
  void Draw(const page::TextObject& text, const Frame& frame);
  void Draw(const page::ImageObject& image, const Frame& frame);
  void Draw(const page::ShadingObject& shading, const Frame& frame);
  void Draw(const page::FormObject& form, const Frame& frame);

  // Clips (walker_clip.cc).
  void ApplyClip(const page::ClipRef& clip, const Frame& frame);
  void PushNode(const page::ClipNode& node, const Frame& frame);
  void PopTo(std::size_t depth);
  void EnterLevel(bool shares_outer);
  void LeaveLevel();

  // Text (walker_text.cc).
  void AppendGlyphs(const page::TextObject& text, const base::Matrix& display,
                    std::vector<PlacedGlyph>& out) const;
  void DrawType3(const page::TextObject& text, const Frame& frame);
  // The area of a text clip with Type 3 glyphs, in device space, into
  // `out`; false when some glyph's area is unknown.
  bool AppendTextClipShapes(const page::ClipNode& node, const Frame& frame, page::Path& out);
  bool AppendType3Shapes(const page::TextObject& text, const Frame& frame, page::Path& out);
  void DrawType3Glyphs(const page::TextObject& text, const Frame& frame,
                       const base::Matrix& glyph_to_text, const base::Matrix& user_to_device);

  // Paints and compositing (walker_paint.cc). A resolved paint owns what
  // its Source points to.
  struct ResolvedPaint {
    Source source;
    TileSource tile;
    bool visible = true;
    // A tiling pattern with few cells over the clip, or whose tile would lose
    // resolution, is filled by drawing each cell in place instead.
    struct DirectCells {
      bool use = false;
      const page::Pattern* pattern = nullptr;
      base::Matrix to_device;  // pattern space to the device
      double step_x = 0, step_y = 0;
      int first_i = 0, last_i = 0, first_j = 0, last_j = 0;
      page::Paint uncolored;  // the colour of an uncoloured pattern's cells
    } direct;
  };
  void ResolvePaint(const page::Paint& paint, const Frame& frame, ResolvedPaint& out);
  void ResolveTile(const page::Pattern& pattern, const page::Paint& paint, const Frame& frame,
                   ResolvedPaint& out);
  void PlanDirectCells(const page::Pattern& pattern, const base::Matrix& to_device, double xs,
                       double ys, bool shrunk, ResolvedPaint& out);
  void FillCells(const Outline& outline, const ResolvedPaint& paint, const Composite& composite);
  void Fill(const Outline& outline, const ResolvedPaint& paint, const Composite& composite);
  struct ResolvedComposite {
    Composite composite;
    MaskSource mask;
  };
  void ResolveComposite(const page::GraphicsState& state, double alpha, const Frame& frame,
                        ResolvedComposite& out);
  const page::Paint& FillPaint(const page::GraphicsState& state, const Frame& frame) const;
  const page::Paint& StrokePaint(const page::GraphicsState& state, const Frame& frame) const;
  StrokeStyle MakeStrokeStyle(const page::GraphicsState& state, const base::Matrix& user_to_device) const;

  RasterTarget& target_;
  const RenderOptions& options_;
  GlyphCache& glyphs_;
  int mask_depth_;
  int pattern_depth_;
  ClipStack clips_;
};

// Runs `f` when the scope ends, however it ends.
template <typename F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(std::move(f)) {}
  ~ScopeExit() { f_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  F f_;
};

// Whether a matrix may place anything: finite and invertible.
bool Placeable(const base::Matrix& m);

}  // namespace engine::render
