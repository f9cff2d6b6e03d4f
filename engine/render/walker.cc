// SPDX-License-Identifier: Apache-2.0
#include "engine/render/walker.h"

#include <algorithm>
#include <exception>

#include "engine/base/bytes.h"
#include "engine/base/limits.h"
#include "engine/page/document.h"
#include "engine/render/cairo/bitmap_target.h"

namespace engine::render {
namespace {

bool IsTrivial(const Composite& c) {
  return c.alpha >= 1 && c.blend == page::BlendMode::kNormal && !c.mask;
}

const page::GraphicsState* StateOf(const page::PageObject& object) {
  return std::visit([](const auto& o) { return o.state.get(); }, object);
}

// Whether an element of the list, or of a form inside that is not isolated
// from it, composites with a blend mode other than Normal. Only then can a
// group's backdrop show in its elements: Normal compositing is associative,
// so without blend modes a non-isolated group draws as an isolated one, and
// an isolated group that composites plainly draws as its elements would
// directly. `budget` bounds the look through forms shared many times over;
// when it runs out the answer is yes, which is never wrong, only slower.
bool BlendsWithBackdrop(const page::ObjectList& list, int depth, std::size_t& budget) {
  for (const page::PageObject& object : list.objects) {
    if (budget == 0) return true;
    --budget;
    const page::GraphicsState* state = StateOf(object);
    if (state && state->blend != page::BlendMode::kNormal) return true;
    const auto* form = std::get_if<page::FormObject>(&object);
    if (!form || !form->objects || depth >= base::kMaxFormDepth) continue;
    if (form->group && form->group->isolated) continue;
    if (BlendsWithBackdrop(*form->objects, depth + 1, budget)) return true;
  }
  return false;
}

bool BlendsWithBackdrop(const page::ObjectList& list, int depth) {
  constexpr std::size_t kMaxLook = 100'000;
  std::size_t budget = kMaxLook;
  return BlendsWithBackdrop(list, depth, budget);
}

// The document's glyph outlines outlive one render: every face that its
// fonts draw with stays alive, at its address, for as long as the document
// (the document's font cache holds each font it made until it closes, a
// font holds its embedded face, and shared substitute faces are held by
// each font using them). A face handle thus names one face for the cache's
// whole life.
GlyphCache& DocumentGlyphs(CPDF_Document& document) {
  std::shared_ptr<void>& slot = document.RendererCache();
  if (!slot) slot = std::make_shared<GlyphCache>();
  return *static_cast<GlyphCache*>(slot.get());
}

}  // namespace

bool Placeable(const base::Matrix& m) { return m.IsFinite() && m.IsInvertible(); }

Walker::Walker(RasterTarget& target, const RenderOptions& options, GlyphCache& glyphs,
               int mask_depth, int pattern_depth)
    : target_(target),
      options_(options),
      glyphs_(glyphs),
      mask_depth_(mask_depth),
      pattern_depth_(pattern_depth) {}

Walker::~Walker() { PopTo(0); }

void Walker::DrawList(const page::ObjectList& list, const Frame& frame) {
  for (const page::PageObject& object : list.objects) DrawObject(object, frame);
}

void Walker::DrawObject(const page::PageObject& object, const Frame& frame) {
  // One object that cannot be drawn (a damaged image, a glyph procedure
  // that fails, memory) is skipped; the rest of the page still draws.
  try {
    std::visit([&](const auto& o) { Draw(o, frame); }, object);
  } catch (const std::exception&) {
  }
}

void Walker::Draw(const page::PathObject& object, const Frame& frame) {
  const page::GraphicsState* state = object.state.get();
  if (!state || !object.path || object.path->Empty() || (!object.fill && !object.stroke)) return;
  base::Matrix to_device = state->ctm.Then(frame.display);
  if (!Placeable(to_device)) return;
  ApplyClip(state->clip, frame);
  Outline outline{object.path.get(), to_device, nullptr, object.fill_rule};
  if (object.fill) {
    ResolvedPaint paint;
    ResolvePaint(FillPaint(*state, frame), frame, paint);
    ResolvedComposite composite;
    ResolveComposite(*state, state->fill_alpha, frame, composite);
    if (paint.visible) Fill(outline, paint, composite.composite);
  }
  if (object.stroke) {
    ResolvedPaint paint;
    ResolvePaint(StrokePaint(*state, frame), frame, paint);
    ResolvedComposite composite;
    ResolveComposite(*state, state->stroke_alpha, frame, composite);
    if (paint.visible) {
      target_.Stroke(outline, MakeStrokeStyle(*state, to_device), paint.source, composite.composite);
    }
  }
}

void Walker::Draw(const page::ImageObject& object, const Frame& frame) {
  const page::GraphicsState* state = object.state.get();
  if (!state || !object.image) return;
  base::Matrix to_device = state->ctm.Then(frame.display);
  if (!Placeable(to_device)) return;
  ApplyClip(state->clip, frame);
  ResolvedComposite composite;
  ResolveComposite(*state, state->fill_alpha, frame, composite);
  if (object.image->IsStencil()) {
    std::shared_ptr<const image::DecodedStencil> stencil = object.image->DecodeStencil();
    if (!stencil) return;
    ResolvedPaint paint;
    ResolvePaint(FillPaint(*state, frame), frame, paint);
    if (paint.visible) target_.DrawStencil(*stencil, to_device, paint.source, composite.composite);
    return;
  }
  std::shared_ptr<const image::DecodedImage> pixels = object.image->Decode();
  if (!pixels) return;
  target_.DrawImage(*pixels, to_device, object.image->Interpolate(), composite.composite);
}

void Walker::Draw(const page::ShadingObject& object, const Frame& frame) {
  const page::GraphicsState* state = object.state.get();
  if (!state || !object.shading) return;
  base::Matrix to_device = state->ctm.Then(frame.display);
  if (!Placeable(to_device)) return;
  ApplyClip(state->clip, frame);
  ResolvedComposite composite;
  ResolveComposite(*state, state->fill_alpha, frame, composite);
  Source source;
  source.kind = Source::Kind::kShading;
  source.shading.shading = object.shading.get();
  source.shading.to_device = to_device;
  target_.PaintClip(source, composite.composite);
}

void Walker::Draw(const page::FormObject& object, const Frame& frame) {
  const page::GraphicsState* state = object.state.get();
  if (!object.objects || frame.form_depth >= base::kMaxFormDepth) return;
  Frame inner = frame;
  ++inner.form_depth;
  ResolvedComposite composite;
  if (state) ResolveComposite(*state, state->fill_alpha, frame, composite);
  const page::ObjectList& children = *object.objects;
  if (!object.group || !state) {
    DrawList(children, inner);
    return;
  }
  GroupSource group;
  group.isolated = object.group->isolated;
  group.knockout = object.group->knockout;
  // A group that changes nothing when composited and knocks nothing out
  // draws as its children do directly, unless it isolates blend modes
  // inside from the backdrop. Without blend modes inside, a non-isolated
  // group draws as an isolated one, which costs less.
  bool trivial = IsTrivial(composite.composite) && !group.knockout;
  if (trivial && !group.isolated) {
    DrawList(children, inner);
    return;
  }
  bool blends = BlendsWithBackdrop(children, inner.form_depth);
  if (trivial && !blends) {
    DrawList(children, inner);
    return;
  }
  if (!blends) group.isolated = true;
  // The group's layer is only as large as the clip at the Do operator.
  ApplyClip(state->clip, frame);
  group.draw = [&] {
    EnterLevel(true);
    ScopeExit leave([this] { LeaveLevel(); });
    DrawList(children, inner);
  };
  target_.DrawGroup(group, composite.composite);
}

void Walker::Fill(const Outline& outline, const ResolvedPaint& paint, const Composite& composite) {
  if (paint.direct.use) {
    FillCells(outline, paint, composite);
  } else {
    target_.Fill(outline, paint.source, composite);
  }
}

// The shape becomes a clip and each cell is drawn through it at full device
// resolution; the cells composite as one layer when alpha, blend mode or
// soft mask ask for it.
void Walker::FillCells(const Outline& outline, const ResolvedPaint& paint,
                       const Composite& composite) {
  const ResolvedPaint::DirectCells& d = paint.direct;
  page::Path bounds;
  base::Rect bbox = d.pattern->bbox.Normalized();
  bounds.AppendRect(bbox.left, bbox.bottom, bbox.Width(), bbox.Height());
  target_.PushClip(outline);
  ScopeExit pop([&] { target_.PopClip(); });
  auto cells = [&] {
    for (int i = d.first_i; i <= d.last_i; ++i) {
      for (int j = d.first_j; j <= d.last_j; ++j) {
        Frame f;
        f.display = base::Matrix::Translate(i * d.step_x, j * d.step_y).Then(d.to_device);
        f.cache_masks = false;
        if (d.pattern->paint_type == 2) f.forced_paint = &d.uncolored;
        target_.PushClip(Outline{&bounds, f.display, nullptr, page::FillRule::kNonZero});
        ScopeExit pop_cell([&] { target_.PopClip(); });
        Walker walker(target_, options_, glyphs_, mask_depth_, pattern_depth_ + 1);
        walker.DrawList(*d.pattern->cell, f);
      }
    }
  };
  if (IsTrivial(composite)) {
    cells();
  } else {
    target_.DrawGroup(GroupSource{true, false, cells}, composite);
  }
}

void RenderObjectLists(const std::vector<const page::ObjectList*>& lists,
                       const base::Matrix& display, const PixelRect& clip,
                       const RenderOptions& options, Bitmap& bitmap) {
  PixelRect cut = Intersect(clip, PixelRect{0, 0, bitmap.Width(), bitmap.Height()});
  if (cut.IsEmpty() || !Placeable(display)) return;
  cairo::Smoothing smoothing{(options.flags & kRenderNoSmoothText) == 0,
                             (options.flags & kRenderNoSmoothImage) == 0,
                             (options.flags & kRenderNoSmoothPath) == 0};
  GlyphCache local_glyphs;
  GlyphCache& glyphs = options.document ? DocumentGlyphs(*options.document) : local_glyphs;
  // Each tile walks the whole list onto its own share of the bitmap.
  long long side = options.tile_side > 0 ? std::min(options.tile_side, cairo::kMaxTileSide)
                                         : cairo::kMaxTileSide;
  Frame frame;
  frame.display = display;
  for (long long top = cut.top; top < cut.bottom; top += side) {
    for (long long left = cut.left; left < cut.right; left += side) {
      PixelRect tile{static_cast<int>(left), static_cast<int>(top),
                     static_cast<int>(std::min<long long>(left + side, cut.right)),
                     static_cast<int>(std::min<long long>(top + side, cut.bottom))};
      std::unique_ptr<RasterTarget> target =
          cairo::MakeBitmapTileTarget(bitmap, cut, tile, smoothing, glyphs);
      if (!target) continue;
      Walker walker(*target, options, glyphs, 0, 0);
      for (const page::ObjectList* list : lists) {
        if (list) walker.DrawList(*list, frame);
      }
    }
  }
}

base::Matrix PageToDevice(const page::Page& page, int start_x, int start_y, int size_x,
                          int size_y, int rotate) {
  rotate = ((rotate % 4) + 4) % 4;
  bool turned = rotate % 2 == 1;
  base::Matrix display = page.DisplayMatrix(turned ? size_y : size_x, turned ? size_x : size_y);
  double w = size_x, h = size_y;
  // Quarter turns clockwise within the rectangle (device y points down).
  const base::Matrix turns[4] = {
      {1, 0, 0, 1, 0, 0}, {0, 1, -1, 0, w, 0}, {-1, 0, 0, -1, w, h}, {0, -1, 1, 0, 0, h}};
  return display.Then(turns[rotate]).Then(base::Matrix::Translate(start_x, start_y));
}

void RenderPage(page::Page& page, Bitmap& bitmap, int start_x, int start_y, int size_x,
                int size_y, int rotate, int flags) {
  if (size_x <= 0 || size_y <= 0) return;
  std::vector<const page::ObjectList*> lists = {&page.Objects()};
  if (flags & kRenderAnnotations) {
    // Annotations that fail to load leave the page itself to draw.
    try {
      for (const page::AnnotationAppearance& annotation : page.Annotations()) {
        lists.push_back(annotation.objects.get());
      }
    } catch (const std::exception&) {
    }
  }
  PixelRect clip{start_x, start_y, base::ClampToInt(static_cast<double>(start_x) + size_x),
                 base::ClampToInt(static_cast<double>(start_y) + size_y)};
  RenderOptions options{flags, page.Document()};
  RenderObjectLists(lists, PageToDevice(page, start_x, start_y, size_x, size_y, rotate), clip,
                    options, bitmap);
}

}  // namespace engine::render
