// SPDX-License-Identifier: Apache-2.0
// The font descriptor's facts, shared by every kind of font.
#include <cmath>
#include <string>

#include "engine/base/bytes.h"
#include "engine/font/font.h"

namespace engine::font {
namespace {

// Finite values only, and bounded so that later arithmetic in 32-bit boxes
// and doubles stays meaningful.
double Bounded(double value) {
  constexpr double kLimit = 1e7;
  if (!std::isfinite(value)) return 0;
  return std::fmax(-kLimit, std::fmin(kLimit, value));
}

bool NameHas(const std::string& name, const char* word) {
  return name.find(word) != std::string::npos;
}

}  // namespace

void Font::ReadDescriptor(const syntax::Object& descriptor) {
  flags_ = descriptor.Has("Flags") ? descriptor.IntAt("Flags", kFlagNonsymbolic) : kFlagNonsymbolic;
  bool has_weight = descriptor.Get("FontWeight").IsNumber();
  if (has_weight) weight_ = base::ClampToInt(Bounded(descriptor.NumberAt("FontWeight", 400)), 400);
  italic_angle_ = Bounded(descriptor.NumberAt("ItalicAngle", 0));
  ascent_ = Bounded(descriptor.NumberAt("Ascent", 0));
  descent_ = Bounded(descriptor.NumberAt("Descent", 0));
  cap_height_ = Bounded(descriptor.NumberAt("CapHeight", 0));
  stem_v_ = Bounded(descriptor.NumberAt("StemV", 0));
  missing_width_ = Bounded(descriptor.NumberAt("MissingWidth", 0));
  if (std::optional<base::Rect> box = descriptor.RectAt("FontBBox")) {
    font_bbox_ = {Bounded(box->left), Bounded(box->bottom), Bounded(box->right), Bounded(box->top)};
    font_bbox_ = font_bbox_.Normalized();
  }
  GuessWeight(has_weight);
}

// Names say more than StemV, which producers often fill with a guess of
// their own; a bold stem is about twice a regular one (70 to 90 units).
void Font::GuessWeight(bool descriptor_had_weight) {
  if (descriptor_had_weight) {
    if (weight_ < 100 || weight_ > 1000) weight_ = 400;
    return;
  }
  const std::string& name = base_font_;
  if (NameHas(name, "Black") || NameHas(name, "Heavy")) {
    weight_ = 900;
  } else if (NameHas(name, "Semibold") || NameHas(name, "SemiBold") || NameHas(name, "Demi")) {
    weight_ = 600;
  } else if (NameHas(name, "Bold")) {
    weight_ = 700;
  } else if (NameHas(name, "Light")) {
    weight_ = 300;
  } else if ((flags_ & kFlagForceBold) != 0 || stem_v_ >= 120) {
    weight_ = 700;
  } else {
    weight_ = 400;
  }
}

}  // namespace engine::font
