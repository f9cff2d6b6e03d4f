// SPDX-License-Identifier: Apache-2.0
// XObjects (forms and images), inline images and the sh operator.
#include "engine/base/error.h"
#include "engine/image/image.h"
#include "engine/page/interpreter_internal.h"

namespace engine::page {

void Interpreter::DoXObject(Args args) {
  if (Hidden()) return;  // nothing inside could show
  // An unknown name and a resource of the wrong type end the same way: anything but a stream
  // throws on the next line.
  syntax::Object xobject = Resource("XObject", args[0].text);
  if (!xobject.IsStream()) base::ThrowFormat("no such XObject");
  // Optional content is tested before the subtype is looked at, so a hidden group suppresses
  // images and forms alike.
  if (HiddenByOc(xobject)) return;
  // A stream that names no Subtype but has a BBox is still drawn as a form. Any other subtype
  // falls through both branches and draws nothing.
  std::string subtype = xobject.NameAt("Subtype");
  if (subtype == "Image") {
    DrawImage(xobject);
  } else if (subtype == "Form" || (subtype.empty() && xobject.Has("BBox"))) {
    DrawForm(xobject);
  }
  // PostScript XObjects are not drawn.
}

void Interpreter::DrawImage(const syntax::Object& stream) {
  // The cache is keyed by the stream's identity, so an image drawn many times under different
  // names is loaded once. The load uses the resources in force at the first draw.
  const void* id = stream.Identity();
  auto it = context_.images.find(id);
  if (it == context_.images.end()) {
    image::ImageRef image;
    try {
      image = image::Image::Load(stream, context_.document.ColorSpaces(), resources_);
    } catch (const std::exception&) {
      image = nullptr;  // an image that does not load is skipped, and stays so
    }
    // A null image is stored like a good one, so a later Do finds the entry and returns quietly
    // instead of loading again.
    it = context_.images.emplace(id, PageContext::Cached<image::ImageRef>{stream, image}).first;
  }
  const image::ImageRef& image = it->second.value;
  if (!image) return;
  // Uncoloured contexts (d1 glyphs, uncoloured patterns) draw only stencils.
  if (ignore_colors_ && !image->IsStencil()) return;
  Emit(ImageObject{image, Shared()});
}

void Interpreter::InlineImage(Args) {
  if (Hidden() || !operation_ || !operation_->image_dict.IsDict()) return;
  // The bytes are moved out of the operation, so they can be consumed only once. Unlike DrawImage
  // this keeps no cache entry, and a null result throws instead of being skipped.
  image::ImageRef image = image::Image::LoadInline(
      operation_->image_dict, std::move(operation_->image_data), context_.document.ColorSpaces(),
      resources_);
  if (!image) base::ThrowFormat("unusable inline image");
  if (ignore_colors_ && !image->IsStencil()) return;
  Emit(ImageObject{image, Shared()});
}

void Interpreter::DrawForm(const syntax::Object& form) {
  const void* id = form.Identity();
  // A form that draws itself, directly or through others, stops at its
  // second appearance in the chain.
  if (!form.IsStream() || depth_ + 1 > base::kMaxFormDepth || context_.InChain(id)) return;
  // A missing or non-finite Matrix falls back to the default one, so the form is still drawn.
  base::Matrix matrix = form.MatrixAt("Matrix").value_or(base::Matrix{});
  if (!matrix.IsFinite()) matrix = base::Matrix{};
  std::optional<base::Rect> bbox = form.RectAt("BBox");
  syntax::Object resources = form.Get("Resources");
  // A form without its own Resources looks names up in those of the stream that invokes it.
  if (!resources.IsDict()) resources = resources_;

  // The form works on a copy of the state, so nothing it sets reaches the operators after the Do.
  auto initial = std::make_shared<GraphicsState>(state_);
  // The form matrix applies first and the current CTM second: a form shifted by 10 under a CTM
  // that scales by 2 has its origin at 20.
  initial->ctm = matrix.Then(state_.ctm);
  if (!initial->ctm.IsFinite()) return;
  if (bbox) {
    auto clip = std::make_shared<ClipNode>();
    // The BBox narrows the clip in force rather than replacing it. Its path stays in form space,
    // and the node's own ctm places it, so a rotated form gets a rotated clip.
    clip->parent = state_.clip;
    clip->path.AppendRect(bbox->left, bbox->bottom, bbox->Width(), bbox->Height());
    clip->ctm = initial->ctm;
    initial->clip = std::move(clip);
  }
  std::optional<GroupAttributes> group;
  syntax::Object group_dict = form.Get("Group");
  if (group_dict.NameAt("S") == "Transparency") {
    GroupAttributes g;
    g.isolated = group_dict.Get("I").BoolOr(false);
    g.knockout = group_dict.Get("K").BoolOr(false);
    syntax::Object cs = group_dict.Get("CS");
    // The group's colour space is looked up in the form's resources, already replaced by the
    // caller's if the form had none.
    if (!cs.IsNull()) g.space = context_.document.ColorSpaces().Load(cs, resources);
    group = std::move(g);
    // The group's own alpha, blend mode and mask apply to it as a whole.
    initial->fill_alpha = initial->stroke_alpha = 1;
    initial->blend = BlendMode::kNormal;
    initial->soft_mask = nullptr;
  }

  // The guard has to be in place while the sub-interpreter runs, because nested DrawForm and
  // LoadPattern calls use the chain to detect recursion.
  ChainGuard guard(context_, id);
  Interpreter sub(context_, resources, initial, depth_ + 1);
  if (ignore_colors_) sub.IgnoreColors();
  sub.Run(JoinStreams({form}));
  FormObject object;
  object.objects = sub.Finish();
  object.matrix = matrix;
  object.bbox = bbox.value_or(base::Rect{});
  object.group = std::move(group);
  // state_ was not touched by the form, so this is the state at the Do, with the alpha, blend mode
  // and soft mask that were reset for the children of a group.
  object.state = Shared();
  Emit(std::move(object));
}

void Interpreter::Shade(Args args) {
  // A shading brings its own colours, so an uncoloured context draws none at all, whereas it still
  // draws stencil images.
  if (Hidden() || ignore_colors_) return;
  syntax::Object object = Resource("Shading", args[0].text);
  const void* id = object.Identity();
  auto it = context_.shadings.find(id);
  if (it == context_.shadings.end()) {
    // A null result is cached as well, so each later sh with this shading throws below without
    // parsing it again.
    ShadingRef shading = LoadShading(object, context_.document.ColorSpaces(), resources_);
    it = context_.shadings.emplace(id, PageContext::Cached<ShadingRef>{object, shading}).first;
  }
  if (!it->second.value) base::ThrowFormat("unusable shading");
  Emit(ShadingObject{it->second.value, Shared()});
}

}  // namespace engine::page
