// SPDX-License-Identifier: Apache-2.0
// The graphics-state operators: q/Q, cm, line style, and ExtGState
// dictionaries with their soft masks.
#include <algorithm>
#include <cmath>

#include "engine/base/error.h"
#include "engine/color/function.h"
#include "engine/page/interpreter_internal.h"

namespace engine::page {
namespace {

// Applies the operators that change state_, directly or through the entries of an ExtGState
// dictionary. Emitted objects share a snapshot of the state and Mutable() drops it, so the simple
// setters compare first and leave the snapshot alone when the value is unchanged. Save and Restore
// move state and snapshot as a pair. A soft mask entry goes through LoadSoftMask, which reuses a
// cached mask or has BuildSoftMask run the group's stream in a nested Interpreter.
double Clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 1.0; }

// An unknown name gives nullopt rather than Normal, so the caller can try the next name in a list.
std::optional<BlendMode> BlendModeNamed(const std::string& name) {
  static const std::pair<const char*, BlendMode> kModes[] = {
      {"Normal", BlendMode::kNormal},         {"Compatible", BlendMode::kNormal},
      {"Multiply", BlendMode::kMultiply},     {"Screen", BlendMode::kScreen},
      {"Overlay", BlendMode::kOverlay},       {"Darken", BlendMode::kDarken},
      {"Lighten", BlendMode::kLighten},       {"ColorDodge", BlendMode::kColorDodge},
      {"ColorBurn", BlendMode::kColorBurn},   {"HardLight", BlendMode::kHardLight},
      {"SoftLight", BlendMode::kSoftLight},   {"Difference", BlendMode::kDifference},
      {"Exclusion", BlendMode::kExclusion},   {"Hue", BlendMode::kHue},
      {"Saturation", BlendMode::kSaturation}, {"Color", BlendMode::kColor},
      {"Luminosity", BlendMode::kLuminosity},
  };
  for (const auto& [n, mode] : kModes) {
    if (name == n) return mode;
  }
  return std::nullopt;
}

// Names not listed, RelativeColorimetric among them, give 1.
int IntentNamed(const std::string& name) {
  if (name == "AbsoluteColorimetric") return 0;
  if (name == "Saturation") return 2;
  if (name == "Perceptual") return 3;
  return 1;
}

// A dash array: negative entries or all zeros mean a solid line.
std::vector<double> DashOf(const std::vector<double>& values) {
  bool any = false;
  for (double v : values) {
    // Written as a negated comparison so that NaN is rejected too. One bad entry discards the
    // whole array: [3 -1] becomes solid, while [3 0] is kept.
    if (!(v >= 0) || !std::isfinite(v)) return {};
    any |= v > 0;
  }
  return any ? values : std::vector<double>{};
}

}  // namespace

void Interpreter::Save(Args) {
  if (saved_.size() >= kMaxSaveDepth) {
    // Counting the dropped q keeps later Q operators paired: two saves past the limit make the
    // next two Q do nothing, and the third restores the top entry.
    ++ignored_saves_;
    return;
  }
  // Taking the snapshot now lets objects after the Q share it with the
  // objects before the q.
  StateRef snapshot = Shared();
  saved_.push_back(Saved{state_, std::move(snapshot)});
}

void Interpreter::Restore(Args) {
  // Ignored saves are the innermost ones, so they must be used up before the real stack is popped.
  if (ignored_saves_ > 0) {
    --ignored_saves_;
    return;
  }
  if (saved_.empty()) return;  // a Q at the bottom of the stack
  state_ = std::move(saved_.back().state);
  // The snapshot must come back with its state; a leftover one would describe the state being
  // discarded.
  snapshot_ = std::move(saved_.back().snapshot);
  saved_.pop_back();
}

void Interpreter::Concat(Args args) {
  base::Matrix m{args[0].number, args[1].number, args[2].number,
                 args[3].number, args[4].number, args[5].number};
  // The new matrix applies before the old CTM: with a CTM that scales by 2, a cm translating by 10
  // moves the origin to 20. The result is checked before it is stored, so an overflow leaves the
  // old CTM in force.
  base::Matrix ctm = m.Then(state_.ctm);
  if (!ctm.IsFinite()) base::ThrowFormat("cm overflows");
  Mutable().ctm = ctm;
}

void Interpreter::SetLineWidth(Args args) {
  double w = std::fabs(args[0].number);
  if (w != state_.line_width) Mutable().line_width = w;
}

void Interpreter::SetLineCap(Args args) {
  // Out-of-range styles go to the nearest valid one, so 5 becomes 2.
  int cap = std::clamp(base::ClampToInt(args[0].number), 0, 2);
  if (cap != state_.line_cap) Mutable().line_cap = cap;
}

void Interpreter::SetLineJoin(Args args) {
  int join = std::clamp(base::ClampToInt(args[0].number), 0, 2);
  if (join != state_.line_join) Mutable().line_join = join;
}

void Interpreter::SetMiterLimit(Args args) {
  double limit = std::max(1.0, args[0].number);
  if (limit != state_.miter_limit) Mutable().miter_limit = limit;
}

void Interpreter::SetDash(Args args) {
  std::vector<double> values;
  for (const content::Operand& item : args[0].items) {
    // Entries that are not numbers are skipped, so they do not void the rest of the array.
    if (item.IsNumber()) values.push_back(item.number);
  }
  GraphicsState& s = Mutable();
  s.dash = DashOf(values);
  s.dash_phase = args[1].number;
}

void Interpreter::SetIntent(Args args) {
  int intent = IntentNamed(args[0].text);
  if (intent != state_.rendering_intent) Mutable().rendering_intent = intent;
}

void Interpreter::SetFlatness(Args args) {
  double flatness = std::clamp(args[0].number, 0.0, 100.0);
  if (flatness != state_.flatness) Mutable().flatness = flatness;
}

void Interpreter::SetExtGState(Args args) {
  syntax::Object dict = Resource("ExtGState", args[0].text);
  if (!dict.IsDict()) base::ThrowFormat("no such ExtGState");
  ApplyExtGState(dict);
}

void Interpreter::ApplyExtGState(const syntax::Object& dict) {
  for (const std::string& key : dict.Keys()) {
    // The try block sits inside the loop so that a throwing entry ends only its own turn.
    try {
      ApplyExtGStateKey(dict, key);
    } catch (const std::exception&) {
      ++errors_;  // one bad entry leaves the others in force
    }
  }
}

void Interpreter::ApplyExtGStateKey(const syntax::Object& dict, const std::string& key) {
  syntax::Object v = dict.Get(key);
  GraphicsState& s = Mutable();
  if (ApplyLineStyleKey(key, v, s)) return;
  if (key == "OP") {
    s.stroke_overprint = v.BoolOr(s.stroke_overprint);
    // OP also governs fills unless the dictionary has its own op. Testing for op here makes the
    // result independent of the order in which the keys are visited.
    if (!dict.Has("op")) s.fill_overprint = s.stroke_overprint;
  } else if (key == "op") {
    s.fill_overprint = v.BoolOr(s.fill_overprint);
  } else if (key == "OPM") {
    s.overprint_mode = v.IntOr(s.overprint_mode) != 0 ? 1 : 0;
  } else if (key == "Font" && v.Size() == 2) {
    // The entry holds a font object, not a resource name, so it bypasses FontNamed and its
    // per-name cache.
    syntax::Object font = v.At(0);
    s.font = font.IsDict() ? context_.document.Fonts().GetFont(font)
                           : context_.document.Fonts().GetStockFont();
    s.font_size = v.At(1).NumberOr(s.font_size);
  } else if (key == "BM") {
    // BM may be one name or a list in order of preference; the first known name wins, so [/Foo
    // /Multiply] gives Multiply. If none is known, the current mode stays. At most 64 entries are
    // tried.
    std::size_t n = v.IsArray() ? v.Size() : 1;
    for (std::size_t i = 0; i < n && i < 64; ++i) {
      std::optional<BlendMode> mode = BlendModeNamed(v.IsArray() ? v.At(i).Name() : v.Name());
      if (mode) {
        s.blend = *mode;
        break;
      }
    }
  } else if (key == "SMask") {
    // If loading throws, the assignment never happens and the previous mask stays; a null result
    // removes it.
    s.soft_mask = v.IsDict() ? LoadSoftMask(v) : nullptr;  // /None and junk: no mask
  } else if (key == "CA") {
    // A value that is not finite becomes 1, fully opaque.
    s.stroke_alpha = Clamp01(v.NumberOr(s.stroke_alpha));
  } else if (key == "ca") {
    s.fill_alpha = Clamp01(v.NumberOr(s.fill_alpha));
  } else if (key == "AIS") {
    s.alpha_is_shape = v.BoolOr(s.alpha_is_shape);
  } else if (key == "TK") {
    s.text_knockout = v.BoolOr(s.text_knockout);
  }
}

// Returns whether the key was handled here, so the caller knows to try its own keys. The current
// value serves as the fallback for most entries.
bool Interpreter::ApplyLineStyleKey(const std::string& key, const syntax::Object& v,
                                    GraphicsState& s) {
  if (key == "LW") {
    s.line_width = std::fabs(v.NumberOr(s.line_width));
  } else if (key == "LC") {
    s.line_cap = std::clamp(v.IntOr(s.line_cap), 0, 2);
  } else if (key == "LJ") {
    s.line_join = std::clamp(v.IntOr(s.line_join), 0, 2);
  } else if (key == "ML") {
    s.miter_limit = std::max(1.0, v.NumberOr(s.miter_limit));
  } else if (key == "D" && v.Size() == 2) {
    s.dash = DashOf(v.At(0).Numbers());
    s.dash_phase = v.At(1).NumberOr(0);
  } else if (key == "RI") {
    s.rendering_intent = IntentNamed(v.Name());
  } else if (key == "FL") {
    s.flatness = std::clamp(v.NumberOr(s.flatness), 0.0, 100.0);
  } else if (key == "SA") {
    s.stroke_adjust = v.BoolOr(s.stroke_adjust);
  } else {
    return false;
  }
  return true;
}

// A soft mask's group depends on the CTM at the gs operator: cache it per
// dictionary and CTM, as pages set the same mask again and again.
std::shared_ptr<const SoftMask> Interpreter::LoadSoftMask(const syntax::Object& dict) {
  const void* id = dict.Identity();
  // Building a mask can add entries for other dictionaries, but a std::map keeps references to its
  // elements valid through insertions.
  std::vector<PageContext::MaskEntry>& entries = context_.soft_masks[id];
  for (const PageContext::MaskEntry& e : entries) {
    const base::Matrix& m = e.ctm;
    const base::Matrix& c = state_.ctm;
    // The comparison is exact: a CTM that differs even slightly gets its own mask.
    if (m.a == c.a && m.b == c.b && m.c == c.c && m.d == c.d && m.e == c.e && m.f == c.f)
      return e.mask;
  }
  std::shared_ptr<const SoftMask> mask = BuildSoftMask(dict);
  // Past 16 matrices for one dictionary, masks are still built but no longer stored, which bounds
  // the memory. The stored dict keeps the identity used as key alive.
  if (entries.size() < 16) entries.push_back({dict, state_.ctm, mask});
  return mask;
}

std::shared_ptr<const SoftMask> Interpreter::BuildSoftMask(const syntax::Object& dict) {
  syntax::Object group = dict.Get("G");
  const void* id = group.Identity();
  // A group already being interpreted would recurse into itself. That case, nesting too deep and a
  // group that is no stream all give null, which the caller takes as no mask.
  if (!group.IsStream() || context_.InChain(id) || depth_ + 1 > base::kMaxFormDepth ||
      context_.soft_mask_depth >= base::kMaxSoftMaskDepth) {
    return nullptr;
  }
  auto mask = std::make_shared<SoftMask>();
  mask->luminosity = dict.NameAt("S") == "Luminosity";
  syntax::Object resources = group.Get("Resources");
  // A group without its own resources resolves names in those of the stream that set the mask.
  if (!resources.IsDict()) resources = resources_;
  mask->group_space =
      context_.document.ColorSpaces().Load(group.Get("Group").Get("CS"), resources);
  mask->backdrop.clear();
  for (double v : dict.Get("BC").Numbers()) mask->backdrop.push_back(static_cast<float>(v));
  color::ColorSpaceRef backdrop_space = mask->group_space;
  if (!backdrop_space) {
    std::size_t n = mask->backdrop.size();
    // Without a usable group space, the number of BC components picks the device space: 4 CMYK, 3
    // RGB, anything else gray. Only the backdrop conversion uses this choice; group_space stays
    // null.
    backdrop_space = n == 4 ? color::DeviceCmyk() : n == 3 ? color::DeviceRgb() : color::DeviceGray();
  }
  if (!mask->backdrop.empty()) backdrop_space->ToRgb(mask->backdrop, mask->backdrop_rgb);
  syntax::Object transfer = dict.Get("TR");
  if (!transfer.IsNull() && !transfer.IsName("Identity"))
    mask->transfer = color::Function::Load(transfer);

  // Group coordinates pass through the form's Matrix first, then through the CTM in force now.
  base::Matrix ctm = group.MatrixAt("Matrix").value_or(base::Matrix{}).Then(state_.ctm);
  if (!ctm.IsFinite()) return nullptr;
  // The group starts from a fresh state, so the caller's alpha, blend mode, font and clip do not
  // leak into the mask.
  auto initial = std::make_shared<GraphicsState>();
  initial->ctm = ctm;
  if (std::optional<base::Rect> bbox = group.RectAt("BBox")) {
    auto clip = std::make_shared<ClipNode>();
    // The box is stored in group space and paired with ctm, like a clip made by W.
    clip->path.AppendRect(bbox->left, bbox->bottom, bbox->Width(), bbox->Height());
    clip->ctm = ctm;
    initial->clip = clip;
    mask->bbox_device_independent = ctm.ApplyRect(*bbox);
  }
  // The identity must be on the chain before Run, or a nested use of this group would pass the
  // InChain test above. Both guards undo themselves on every exit.
  ChainGuard guard(context_, id);
  DepthGuard nesting(context_.soft_mask_depth);
  Interpreter sub(context_, resources, initial, depth_ + 1);
  sub.Run(JoinStreams({group}));
  mask->group = sub.Finish();
  return mask;
}

}  // namespace engine::page
