// SPDX-License-Identifier: Apache-2.0
// Annotation appearances: each normal appearance stream drawn like a form,
// its BBox (through its Matrix) fitted onto the annotation's Rect.
#include <cmath>

#include "engine/page/annotation_appearance.h"
#include "engine/page/interpreter_internal.h"
#include "engine/page/page.h"

namespace engine::page {
namespace {

constexpr int kFlagHidden = 2;
constexpr int kFlagNoView = 32;

// /AP /N: a stream, or a dictionary of states of which /AS picks one.
syntax::Object NormalAppearance(const syntax::Object& annot) {
  syntax::Object normal = annot.Get("AP").Get("N");
  if (normal.IsStream()) return normal;
  if (!normal.IsDict()) return syntax::Object();
  std::string state = annot.NameAt("AS");
  if (state.empty()) return syntax::Object();
  syntax::Object chosen = normal.Get(state);
  return chosen.IsStream() ? chosen : syntax::Object();
}

// The matrix A that maps the appearance's transformed BBox onto Rect.
std::optional<base::Matrix> FitMatrix(const syntax::Object& annot, const syntax::Object& stream) {
  std::optional<base::Rect> rect = annot.RectAt("Rect");
  std::optional<base::Rect> bbox = stream.RectAt("BBox");
  if (!rect || !bbox) return std::nullopt;
  base::Matrix matrix = stream.MatrixAt("Matrix").value_or(base::Matrix{});
  base::Rect box = matrix.ApplyRect(*bbox);
  if (!(box.Width() > 0) || !(box.Height() > 0)) return std::nullopt;
  base::Matrix a = base::Matrix::Translate(-box.left, -box.bottom)
                       .Then(base::Matrix::Scale(rect->Width() / box.Width(),
                                                 rect->Height() / box.Height()))
                       .Then(base::Matrix::Translate(rect->left, rect->bottom));
  if (!a.IsFinite()) return std::nullopt;
  return a;
}

}  // namespace

std::vector<AnnotationAppearance> LoadAnnotationAppearances(CPDF_Document& document,
                                                            const syntax::Object& page,
                                                            const syntax::Object& resources) {
  std::vector<AnnotationAppearance> out;
  syntax::Object annots = page.Get("Annots");
  std::size_t count = std::min<std::size_t>(annots.Size(), base::kMaxObjectsPerPage);
  PageContext context(document);  // the page's budgets cover all its annotations
  for (std::size_t i = 0; i < count && !context.exhausted; ++i) {
    syntax::Object annot = annots.At(i);
    if (!annot.IsDict() || annot.NameAt("Subtype") == "Popup") continue;
    int flags = annot.IntAt("F", 0);
    if (flags & (kFlagHidden | kFlagNoView)) continue;
    syntax::Object stream = NormalAppearance(annot);
    GeneratedForm generated;  // outlives the interpretation of its stream
    if (!stream.IsStream()) stream = generated.Make(annot, document);
    if (!stream.IsStream()) continue;
    std::optional<base::Matrix> fit = FitMatrix(annot, stream);
    if (!fit) continue;
    // Optional content may mark the annotation or its appearance stream.
    if (context.Oc().Hides(annot.Get("OC")) || context.Oc().Hides(stream.Get("OC"))) continue;
    try {
      auto initial = std::make_shared<GraphicsState>();
      initial->ctm = *fit;
      Interpreter interpreter(context, resources, initial, 0);
      interpreter.DrawForm(stream);
      ObjectListRef objects = interpreter.Finish();
      if (objects && !objects->objects.empty()) out.push_back(AnnotationAppearance{objects});
    } catch (const std::exception&) {
      // One broken appearance leaves the others.
    }
  }
  return out;
}

const std::vector<AnnotationAppearance>& Page::Annotations() {
  if (annotations_loaded_) return annotations_;
  annotations_loaded_ = true;
  try {
    annotations_ = LoadAnnotationAppearances(*document_, dict_, resources_);
  } catch (...) {
    annotations_.clear();
  }
  return annotations_;
}

}  // namespace engine::page
