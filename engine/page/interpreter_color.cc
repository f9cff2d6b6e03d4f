// SPDX-License-Identifier: Apache-2.0
// Colour operators: spaces, components, device shortcuts and patterns.
#include <algorithm>

#include "engine/base/error.h"
#include "engine/page/interpreter_internal.h"

namespace engine::page {
namespace {

// Spaces are compared by pointer, so equal spaces held as separate objects count as different,
// which costs only a new state. The RGB is left out because it follows from space and components.
bool SamePaint(const Paint& a, const Paint& b) {
  return a.space == b.space && a.components == b.components && a.pattern == b.pattern &&
         !a.pattern;  // pattern paints differ by their base; set them anew
}

}  // namespace

void Interpreter::NormalizePaint(Paint& paint) const {
  // A paint that already has a space is left alone, so colours inherited from the initial state
  // survive. Otherwise it becomes black, gray level 0.
  if (paint.space) return;
  paint.space = color::DeviceGray();
  paint.components.assign(1, 0.0f);
  paint.pattern_base = stream_base_;
  ResolveRgb(paint);
}

void Interpreter::ResolveRgb(Paint& paint) const {
  // Black is set first as the result for paths that convert nothing: no space, or a pattern space
  // without an underlying one.
  paint.rgb[0] = paint.rgb[1] = paint.rgb[2] = 0;
  if (!paint.space) return;
  if (paint.space->GetFamily() == color::Family::kPattern) {
    // An uncoloured pattern paints in the underlying space's colour.
    if (const color::ColorSpace* base = paint.space->Underlying())
      base->ToRgb(paint.components, paint.rgb);
    return;
  }
  paint.space->ToRgb(paint.components, paint.rgb);
}

int Interpreter::ComponentsOf(const syntax::Object& color_space) {
  try {
    color::ColorSpaceRef space = context_.document.ColorSpaces().Load(color_space, resources_);
    return space ? space->Components() : 0;
  } catch (const std::exception&) {
    // A space that cannot be loaded is reported as 0 components, so a bad definition does not
    // throw into the lexer that asks.
    return 0;
  }
}

void Interpreter::AssignPaint(bool stroke, Paint paint) {
  Paint& current = stroke ? state_.stroke : state_.fill;
  // Returns before Mutable() when nothing changes, so repeating the same colour lets later objects
  // go on sharing the current state.
  if (SamePaint(current, paint)) return;
  (stroke ? Mutable().stroke : Mutable().fill) = std::move(paint);
}

void Interpreter::SetSpace(bool stroke, Args args) {
  if (ignore_colors_) return;
  color::ColorSpaceRef space =
      context_.document.ColorSpaces().Load(content::MakeName(args[0].text), resources_);
  // Thrown before the current paint is touched, so a failed operator leaves the old colour in
  // force; SetColor likewise assigns only at its end.
  if (!space) base::ThrowFormat("unknown colour space");
  Paint paint;
  paint.space = space;
  // The clamp matters because a negative count cast to size_t would ask for an enormous vector.
  paint.components.assign(static_cast<std::size_t>(std::max(0, space->Components())), 0.0f);
  space->DefaultColor(paint.components);
  paint.pattern_base = stream_base_;
  ResolveRgb(paint);
  AssignPaint(stroke, std::move(paint));
}

void Interpreter::SetColor(bool stroke, Args args, bool allow_pattern) {
  if (ignore_colors_) return;
  const Paint& current = stroke ? state_.stroke : state_.fill;
  Paint paint;
  // Only the components change; the space stays as last set, unlike in SetDevice.
  paint.space = current.space;
  paint.pattern_base = stream_base_;
  bool pattern_space = paint.space->GetFamily() == color::Family::kPattern;
  if (pattern_space) {
    if (!allow_pattern || args.empty() || !args.back().IsName())
      base::ThrowSyntax("pattern colour needs a pattern name");
    // The pattern's name is the last operand, and any numbers before it are the underlying colour.
    paint.pattern = LoadPattern(context_, Resource("Pattern", args.back().text), resources_,
                                depth_);
    if (!paint.pattern) base::ThrowFormat("unusable pattern");
    // Drops the name, so that the loop below meets only components.
    args = args.first(args.size() - 1);
  }
  std::size_t n = static_cast<std::size_t>(std::max(0, paint.space->Components()));
  // For an RGB space, the operands 9 1 0 0 become 1 0 0.
  if (args.size() > n && !pattern_space) args = args.last(n);  // extra operands in front
  paint.components.assign(n, 0.0f);
  // Missing components keep the 0 assigned above: a lone 0.5 in an RGB space gives 0.5 0 0.
  for (std::size_t i = 0; i < args.size() && i < n; ++i) {
    if (!args[i].IsNumber()) base::ThrowSyntax("colour component is not a number");
    paint.components[i] = static_cast<float>(args[i].number);
  }
  ResolveRgb(paint);
  AssignPaint(stroke, std::move(paint));
}

void Interpreter::SetDevice(bool stroke, color::ColorSpaceRef space, Args args) {
  if (ignore_colors_) return;
  Paint paint;
  paint.space = std::move(space);
  paint.pattern_base = stream_base_;
  // Reads the numbers without testing types or count, relying on CheckOperands to have matched
  // them to the operator.
  for (const content::Operand& a : args) paint.components.push_back(static_cast<float>(a.number));
  ResolveRgb(paint);
  AssignPaint(stroke, std::move(paint));
}

void Interpreter::SetStrokeGray(Args args) { SetDevice(true, color::DeviceGray(), args); }
void Interpreter::SetFillGray(Args args) { SetDevice(false, color::DeviceGray(), args); }
void Interpreter::SetStrokeRgb(Args args) { SetDevice(true, color::DeviceRgb(), args); }
void Interpreter::SetFillRgb(Args args) { SetDevice(false, color::DeviceRgb(), args); }
void Interpreter::SetStrokeCmyk(Args args) { SetDevice(true, color::DeviceCmyk(), args); }
void Interpreter::SetFillCmyk(Args args) { SetDevice(false, color::DeviceCmyk(), args); }

}  // namespace engine::page
