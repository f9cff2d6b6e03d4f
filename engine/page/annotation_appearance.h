// SPDX-License-Identifier: Apache-2.0
// Appearances that we make for annotations whose file gives none: shapes,
// lines, ink, text markup, free text and filled-in form fields, written as
// ordinary content so that they are interpreted like any appearance stream.
#pragma once

#include <optional>
#include <string>

#include "engine/base/geometry.h"
#include "engine/syntax/object.h"

class CPDF_Document;
class QPDF;

namespace engine::page {

struct GeneratedAppearance {
  std::string content;       // content stream bytes, in default user space
  base::Rect bbox;           // the annotation's /Rect: the appearance maps onto it unchanged
  syntax::Object resources;  // a resource dictionary (fonts, graphics states), maybe empty
};

// Content, BBox and resources of a generated normal appearance for an
// annotation dictionary without one; nothing for kinds we do not draw, for
// an annotation without a usable /Rect, and where nothing would show.
std::optional<GeneratedAppearance> GenerateAppearance(const syntax::Object& annot,
                                                      CPDF_Document& doc);

// A generated appearance as a form XObject of the annotation's document,
// drawn exactly like an /AP /N stream. The stream is a new object of the
// parsed file; it lives while this does, and its data is dropped after.
class GeneratedForm {
 public:
  GeneratedForm() = default;
  ~GeneratedForm();
  GeneratedForm(const GeneratedForm&) = delete;
  GeneratedForm& operator=(const GeneratedForm&) = delete;

  // The form for `annot` (replacing any made before by this object), or
  // null when nothing is generated for it. Never throws.
  syntax::Object Make(const syntax::Object& annot, CPDF_Document& doc);

 private:
  void Release();

  syntax::Object form_;
  QPDF* qpdf_ = nullptr;
};

}  // namespace engine::page
