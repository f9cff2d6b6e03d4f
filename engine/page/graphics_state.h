// SPDX-License-Identifier: Apache-2.0
// The graphics state that each page object refers to. States are immutable
// once an object refers to them and are shared between objects that did not
// change it; the clip is a persistent chain.
#pragma once

#include <memory>
#include <vector>

#include "engine/base/geometry.h"
#include "engine/color/color_space.h"
#include "engine/color/function.h"
#include "engine/font/font.h"
#include "engine/page/path.h"

namespace engine::page {

struct ObjectList;
struct TextObject;
struct Pattern;

enum class FillRule { kNonZero, kEvenOdd };

enum class BlendMode {
  kNormal, kMultiply, kScreen, kOverlay, kDarken, kLighten, kColorDodge, kColorBurn,
  kHardLight, kSoftLight, kDifference, kExclusion, kHue, kSaturation, kColor, kLuminosity,
};

// A fill or stroke colour: a colour space, its component values, and the
// RGB that they give (resolved once when the colour is set). For a Pattern
// colour, `pattern` is set and `components` hold the underlying colour of
// an uncoloured pattern.
struct Paint {
  color::ColorSpaceRef space;
  std::vector<float> components;
  float rgb[3] = {0, 0, 0};
  std::shared_ptr<const Pattern> pattern;
  // Maps pattern space's parent space (the default space of the content
  // stream that uses the pattern) to device-independent page space: the CTM
  // at the start of that stream.
  base::Matrix pattern_base;
};

// One clip step: the previous clip intersected with a path (in the user
// space whose CTM is `ctm`) or with the outlines of text objects.
struct ClipNode {
  std::shared_ptr<const ClipNode> parent;
  bool is_text = false;
  Path path;
  base::Matrix ctm;
  FillRule rule = FillRule::kNonZero;
  // Text clip: glyph outlines of these objects (render modes 4 to 7). An
  // empty list clips everything away (a clip mode with no glyphs shown).
  std::vector<std::shared_ptr<const TextObject>> text;
};
using ClipRef = std::shared_ptr<const ClipNode>;

// A soft mask from an ExtGState /SMask dictionary.
struct SoftMask {
  bool luminosity = false;
  std::shared_ptr<const ObjectList> group;  // the mask group's objects (with full CTMs)
  base::Rect bbox_device_independent;       // the group's BBox mapped by its CTM at set time
  color::ColorSpaceRef group_space;         // the group's /CS, may be null
  std::vector<float> backdrop;              // BC in the group colour space
  float backdrop_rgb[3] = {0, 0, 0};
  color::FunctionRef transfer;              // TR, null for Identity
};

struct GraphicsState {
  base::Matrix ctm;
  ClipRef clip;
  Paint fill;
  Paint stroke;

  double line_width = 1;
  int line_cap = 0;
  int line_join = 0;
  double miter_limit = 10;
  std::vector<double> dash;
  double dash_phase = 0;
  int rendering_intent = 1;  // 0 AbsoluteColorimetric, 1 RelativeColorimetric, ...
  double flatness = 1;
  bool stroke_adjust = false;

  double fill_alpha = 1;
  double stroke_alpha = 1;
  bool alpha_is_shape = false;
  BlendMode blend = BlendMode::kNormal;
  std::shared_ptr<const SoftMask> soft_mask;
  bool fill_overprint = false;
  bool stroke_overprint = false;
  int overprint_mode = 0;

  // Text state.
  std::shared_ptr<font::Font> font;
  double font_size = 0;
  double char_spacing = 0;
  double word_spacing = 0;
  double horizontal_scale = 1;  // Tz / 100
  double leading = 0;
  double rise = 0;
  int render_mode = 0;
  bool text_knockout = true;
};
using StateRef = std::shared_ptr<const GraphicsState>;

}  // namespace engine::page
