// SPDX-License-Identifier: Apache-2.0
// The part of every function type that is the same: clipping to Domain and
// Range around the type's own evaluation.
#pragma once

#include <cmath>
#include <span>
#include <vector>

#include "engine/color/function.h"

namespace engine::color::internal {

// Inputs or outputs of one function (DeviceN allows 32 colourants).
inline constexpr int kMaxFunctionValues = 32;

class FunctionBase : public Function {
 public:
  int Outputs() const override { return static_cast<int>(range_.size() / 2); }
  bool Call(std::span<const float> in, std::span<float> out) const final;

 protected:
  // `x` holds Inputs() values within Domain; `y` has room for
  // kMaxFunctionValues outputs, all zero on entry.
  virtual bool Evaluate(const float* x, float* y) const = 0;
  // Reads Domain (or takes `fallback` when it is absent) and Range; false
  // when either is malformed or Range is required and absent.
  bool ReadDomainAndRange(const syntax::Object& dict, std::vector<float> fallback,
                          bool range_required);
};

// Pairs of numbers, each low <= high; empty when the entry is not that.
std::vector<float> ReadPairs(const syntax::Object& array);
// Linear map of x from [x0, x1] to [y0, y1]; y0 for an empty interval.
inline float Interpolate(float x, float x0, float x1, float y0, float y1) {
  return x1 == x0 ? y0 : y0 + (x - x0) * (y1 - y0) / (x1 - x0);
}

// Functions read by one Load, pieces of pieces included: a piece shared
// many times over at every level must not multiply the work.
inline constexpr int kMaxFunctionsPerLoad = 4096;

FunctionRef LoadFunction(const syntax::Object& object, int depth, int& budget);
FunctionRef MakeSampled(const syntax::Object& stream);
FunctionRef MakePostScript(const syntax::Object& stream);

}  // namespace engine::color::internal
