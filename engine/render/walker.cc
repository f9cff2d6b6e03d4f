// SPDX-License-Identifier: Apache-2.0
#include "engine/render/walker.h"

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
  // A group that changes nothing when composited, and does not isolate its
  // blending from the backdrop, draws the same as its children directly.
  bool isolated = object.group && object.group->isolated;
  if (!object.group || !state || (IsTrivial(composite.composite) && !isolated)) {
    DrawList(*object.objects, inner);
    return;
  }
  // The group's layer is only as large as the clip at the Do operator.
  ApplyClip(state->clip, frame);
  EnterLevel(true);
  target_.BeginGroup();
  // A failure inside still closes the group, so the target's layers balance.
  ScopeExit close([&] {
    LeaveLevel();
    target_.EndGroup(composite.composite);
  });
  DrawList(*object.objects, inner);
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
  bool grouped = !IsTrivial(composite);
  if (grouped) target_.BeginGroup();
  ScopeExit close([&] {
    if (grouped) target_.EndGroup(composite);
    target_.PopClip();
  });
  for (int i = d.first_i; i <= d.last_i; ++i) {
    for (int j = d.first_j; j <= d.last_j; ++j) {
      Frame f;
      f.display = base::Matrix::Translate(i * d.step_x, j * d.step_y).Then(d.to_device);
      f.cache_masks = false;
      if (d.pattern->paint_type == 2) f.forced_paint = &d.uncolored;
      target_.PushClip(Outline{&bounds, f.display, nullptr, page::FillRule::kNonZero});
      {
        Walker walker(target_, options_, glyphs_, mask_depth_, pattern_depth_ + 1);
        walker.DrawList(*d.pattern->cell, f);
      }
      target_.PopClip();
    }
  }
}

void RenderObjectLists(const std::vector<const page::ObjectList*>& lists,
                       const base::Matrix& display, const PixelRect& clip,
                       const RenderOptions& options, Bitmap& bitmap) {
  PixelRect cut{std::max(clip.left, 0), std::max(clip.top, 0),
                std::min(clip.right, bitmap.Width()), std::min(clip.bottom, bitmap.Height())};
  if (cut.IsEmpty() || !Placeable(display)) return;
  cairo::Smoothing smoothing{(options.flags & kRenderNoSmoothText) == 0,
                             (options.flags & kRenderNoSmoothImage) == 0,
                             (options.flags & kRenderNoSmoothPath) == 0};
  GlyphCache glyphs;
  std::unique_ptr<RasterTarget> target = cairo::MakeBitmapTarget(bitmap, cut, smoothing, glyphs);
  if (!target) return;
  Walker walker(*target, options, glyphs, 0, 0);
  Frame frame;
  frame.display = display;
  for (const page::ObjectList* list : lists) {
    if (list) walker.DrawList(*list, frame);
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
