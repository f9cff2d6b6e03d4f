// SPDX-License-Identifier: Apache-2.0
// One page: its boxes and rotation, and the objects of its content, which
// are interpreted once, when the page is loaded.
#pragma once

#include <memory>
#include <vector>

#include "engine/base/geometry.h"
#include "engine/page/page_object.h"
#include "engine/syntax/object.h"

class CPDF_Document;

namespace engine::page {

// An annotation's normal appearance, ready to draw like a form.
struct AnnotationAppearance {
  ObjectListRef objects;  // children with complete states in page space
};

class Page {
 public:
  Page(CPDF_Document* document, syntax::Object dict);
  ~Page();

  // Interprets the content. Called once by the document's LoadPage.
  void Load();

  // Size as displayed, in points: the CropBox cut to the MediaBox,
  // normalised, width and height swapped for /Rotate 90 and 270.
  double Width() const;
  double Height() const;
  // The displayed box in default user space and the rotation (0, 90, 180, 270).
  const base::Rect& Box() const { return box_; }
  int Rotation() const { return rotation_; }
  // Maps default user space onto a device of `width` x `height` pixels, y
  // down, drawing the displayed box onto the whole device.
  base::Matrix DisplayMatrix(int width, int height) const;

  const ObjectList& Objects() const { return *objects_; }
  // The annotations' appearances, interpreted at the first call (their fonts
  // load then); Hidden, NoView and Popup annotations are left out.
  const std::vector<AnnotationAppearance>& Annotations();

  CPDF_Document* Document() const { return document_; }
  const syntax::Object& Dict() const { return dict_; }
  const syntax::Object& Resources() const { return resources_; }

 private:
  CPDF_Document* document_;
  syntax::Object dict_;
  syntax::Object resources_;
  base::Rect box_;
  int rotation_ = 0;
  ObjectListRef objects_;
  bool annotations_loaded_ = false;
  std::vector<AnnotationAppearance> annotations_;
};

}  // namespace engine::page
