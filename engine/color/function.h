// SPDX-License-Identifier: Apache-2.0
// PDF functions: sampled (type 0), exponential (2), stitching (3) and
// PostScript calculator (4).
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "engine/syntax/object.h"

namespace engine::color {

class Function {
 public:
  virtual ~Function() = default;
  int Inputs() const { return static_cast<int>(domain_.size() / 2); }
  // Outputs, or 0 when the function has no Range and its type does not fix it.
  virtual int Outputs() const = 0;
  // Evaluates with inputs clipped to Domain and outputs clipped to Range.
  // `out` receives Outputs() values; false when evaluation failed (the
  // caller keeps its defaults).
  virtual bool Call(std::span<const float> in, std::span<float> out) const = 0;

  // Loads a function dictionary or stream, or an array of 1-in 1-out
  // functions (as shadings allow), combined into one. Null when unusable.
  static std::shared_ptr<const Function> Load(const syntax::Object& object);

 protected:
  std::vector<float> domain_;
  std::vector<float> range_;
};

using FunctionRef = std::shared_ptr<const Function>;

}  // namespace engine::color
