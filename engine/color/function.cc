// SPDX-License-Identifier: Apache-2.0
// Function loading, exponential (type 2) and stitching (type 3) functions,
// and arrays of one-output functions acting as one.
#include "engine/color/function.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/base/limits.h"
#include "engine/color/function_internal.h"

namespace engine::color::internal {
namespace {

// Pieces of one stitching function and members of one function array.
constexpr std::size_t kMaxPieces = 1024;

// Loads function objects into an immutable tree and evaluates it. LoadFunction picks a Make by
// object type, and the stitching and array forms call it again for their parts, passing on one
// depth count and one shared budget. At run time Call clips the inputs, hands them to the type's
// Evaluate, then cleans and clips the outputs; composite types use Call on their parts, so the
// parts apply their own limits too. A part that fails to load makes the whole load return null.
class ExponentialFunction final : public FunctionBase {
 public:
  static FunctionRef Make(const syntax::Object& dict);
  int Outputs() const override { return static_cast<int>(c0_.size()); }

 private:
  bool Evaluate(const float* x, float* y) const override {
    double p = std::pow(static_cast<double>(x[0]), exponent_);
    // Treating p as 0 makes the result C0. This also covers a negative input with a fractional
    // exponent, where pow gives NaN.
    if (!std::isfinite(p)) p = 0;  // 0 to a negative power, say
    for (std::size_t j = 0; j < c0_.size(); ++j)
      y[j] = static_cast<float>(c0_[j] + p * (c1_[j] - c0_[j]));
    return true;
  }
  std::vector<double> c0_;
  std::vector<double> c1_;
  double exponent_ = 1;
};

FunctionRef ExponentialFunction::Make(const syntax::Object& dict) {
  auto f = std::make_shared<ExponentialFunction>();
  if (!f->ReadDomainAndRange(dict, {0, 1}, false)) return nullptr;
  // Evaluate reads just x[0], so Inputs() must report 1 even if Domain lists more pairs.
  f->domain_.resize(2);  // one input, whatever Domain claims
  f->c0_ = dict.Has("C0") ? dict.Get("C0").Numbers() : std::vector<double>{0};
  f->c1_ = dict.Has("C1") ? dict.Get("C1").Numbers() : std::vector<double>{1};
  // The two lists are read in step, so their lengths must match: a three-value C1 with no C0 is
  // refused, because the default C0 has one value.
  if (f->c0_.empty() || f->c0_.size() != f->c1_.size() || f->c0_.size() > kMaxFunctionValues)
    return nullptr;
  // A Range of the wrong length is dropped rather than fatal; outputs then go unclipped.
  if (!f->range_.empty() && f->range_.size() != 2 * f->c0_.size()) f->range_.clear();
  f->exponent_ = dict.NumberAt("N", 1.0);
  if (!std::isfinite(f->exponent_)) return nullptr;
  return f;
}

class StitchingFunction final : public FunctionBase {
 public:
  static FunctionRef Make(const syntax::Object& dict, int depth, int& budget);
  int Outputs() const override { return outputs_; }

 private:
  bool Evaluate(const float* x, float* y) const override {
    std::size_t k = pieces_.size();
    std::size_t i = 0;
    while (i + 1 < k && !(x[0] < bounds_[i])) ++i;
    // A value equal to a bound belongs to the piece above it. With domain 0..1 and one bound at
    // 0.5, x = 0.5 picks piece 1, whose interval is 0.5..1.
    float low = i == 0 ? domain_[0] : bounds_[i - 1];
    float high = i + 1 == k ? domain_[1] : bounds_[i];
    // For x = 0.75 in 0.5..1 and an encode pair of 0 1, t is 0.5. A pair of 1 0 runs the piece
    // backwards.
    float t = Interpolate(x[0], low, high, encode_[2 * i], encode_[2 * i + 1]);
    // A piece with fewer outputs than outputs_ leaves the rest at the zeros Call put in y.
    return pieces_[i]->Call(std::span<const float>(&t, 1),
                            std::span<float>(y, static_cast<std::size_t>(outputs_)));
  }
  std::vector<FunctionRef> pieces_;
  std::vector<float> bounds_;
  std::vector<float> encode_;
  int outputs_ = 0;
};

FunctionRef StitchingFunction::Make(const syntax::Object& dict, int depth, int& budget) {
  auto f = std::make_shared<StitchingFunction>();
  if (!f->ReadDomainAndRange(dict, {0, 1}, false)) return nullptr;
  f->domain_.resize(2);
  syntax::Object functions = dict.Get("Functions");
  std::size_t k = functions.Size();
  if (k == 0 || k > kMaxPieces) return nullptr;
  for (std::size_t i = 0; i < k; ++i) {
    FunctionRef piece = LoadFunction(functions.At(i), depth + 1, budget);
    if (!piece) return nullptr;
    f->pieces_.push_back(std::move(piece));
  }
  for (double b : dict.Get("Bounds").Numbers()) f->bounds_.push_back(static_cast<float>(b));
  for (double e : dict.Get("Encode").Numbers()) f->encode_.push_back(static_cast<float>(e));
  // k pieces meet at k - 1 inner bounds; Evaluate indexes bounds_ on that basis.
  if (f->bounds_.size() != k - 1) return nullptr;
  // A missing or wrongly sized Encode falls back to 0 1 for each piece.
  if (f->encode_.size() != 2 * k) {
    f->encode_.clear();
    for (std::size_t i = 0; i < k; ++i) f->encode_.insert(f->encode_.end(), {0.0f, 1.0f});
  }
  // Without Range the first piece decides the output count.
  f->outputs_ = f->range_.empty() ? f->pieces_[0]->Outputs() : static_cast<int>(f->range_.size() / 2);
  if (f->outputs_ < 1 || f->outputs_ > kMaxFunctionValues) return nullptr;
  return f;
}

// Shadings may give one function per colour component.
class FunctionArray final : public FunctionBase {
 public:
  static FunctionRef Make(const syntax::Object& array, int depth, int& budget);
  int Outputs() const override { return static_cast<int>(members_.size()); }

 private:
  bool Evaluate(const float* x, float* y) const override {
    float result[kMaxFunctionValues] = {};
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (!members_[i]->Call(std::span<const float>(x, 1), result)) return false;
      // Just the first output of a member is used, which is why Make demands at least one.
      y[i] = result[0];
    }
    return true;
  }
  std::vector<FunctionRef> members_;
};

FunctionRef FunctionArray::Make(const syntax::Object& array, int depth, int& budget) {
  std::size_t n = array.Size();
  if (n == 0 || n > kMaxFunctionValues) return nullptr;
  auto f = std::make_shared<FunctionArray>();
  for (std::size_t i = 0; i < n; ++i) {
    FunctionRef member = LoadFunction(array.At(i), depth + 1, budget);
    if (!member || member->Outputs() < 1) return nullptr;
    f->members_.push_back(std::move(member));
  }
  // Each member clips to its own domain.
  f->domain_ = {-FLT_MAX, FLT_MAX};
  return f;
}

}  // namespace

std::vector<float> ReadPairs(const syntax::Object& array) {
  std::vector<double> v = array.Numbers();
  // A count that differs from the array's size means some element did not yield a number.
  if (v.empty() || v.size() % 2 != 0 || v.size() != array.Size()) return {};
  std::vector<float> pairs;
  for (std::size_t i = 0; i < v.size(); i += 2) {
    // Written as a negated <= so that NaN fails as well.
    if (!(v[i] <= v[i + 1]) || !std::isfinite(v[i]) || !std::isfinite(v[i + 1])) return {};
    // Keeps the value within what a float can hold.
    pairs.push_back(static_cast<float>(std::clamp(v[i], -1e30, 1e30)));
    pairs.push_back(static_cast<float>(std::clamp(v[i + 1], -1e30, 1e30)));
  }
  return pairs;
}

bool FunctionBase::ReadDomainAndRange(const syntax::Object& dict, std::vector<float> fallback,
                                      bool range_required) {
  syntax::Object domain = dict.Get("Domain");
  domain_ = domain.IsNull() ? std::move(fallback) : ReadPairs(domain);
  syntax::Object range = dict.Get("Range");
  range_ = range.IsNull() ? std::vector<float>() : ReadPairs(range);
  // Call copies inputs into an array of kMaxFunctionValues, so more pairs than that must not load.
  // An empty fallback makes Domain mandatory.
  if (domain_.empty() || domain_.size() > 2 * kMaxFunctionValues) return false;
  if (range_.size() > 2 * kMaxFunctionValues) return false;
  return !range_required || !range_.empty();
}

bool FunctionBase::Call(std::span<const float> in, std::span<float> out) const {
  float x[kMaxFunctionValues];
  for (int i = 0; i < Inputs(); ++i) {
    float v = static_cast<std::size_t>(i) < in.size() ? in[i] : 0.0f;
    // The comparison order sends NaN to the low end of Domain, where std::clamp would let it
    // through.
    x[i] = v >= domain_[2 * i] ? (v <= domain_[2 * i + 1] ? v : domain_[2 * i + 1]) : domain_[2 * i];
  }
  float y[kMaxFunctionValues] = {};
  // On failure out has not been touched, so the caller's defaults survive.
  if (!Evaluate(x, y)) return false;
  std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(Outputs()), out.size());
  for (std::size_t j = 0; j < n; ++j) {
    // Zeroing comes before clipping, so a NaN output under a Range of 1 2 ends up as 1.
    float v = std::isfinite(y[j]) ? y[j] : 0.0f;
    if (2 * j + 1 < range_.size()) v = std::clamp(v, range_[2 * j], range_[2 * j + 1]);
    out[j] = v;
  }
  return true;
}

FunctionRef LoadFunction(const syntax::Object& object, int depth, int& budget) {
  // Depth stops chains that refer back to themselves; the budget counts each function read,
  // including repeats of a shared one.
  if (depth > base::kMaxFunctionDepth || --budget < 0) return nullptr;
  if (object.IsArray()) return FunctionArray::Make(object, depth, budget);
  if (!object.IsDict()) return nullptr;
  switch (object.IntAt("FunctionType", -1)) {
    case 0: return object.IsStream() ? MakeSampled(object) : nullptr;
    case 2: return ExponentialFunction::Make(object);
    case 3: return StitchingFunction::Make(object, depth, budget);
    case 4: return object.IsStream() ? MakePostScript(object) : nullptr;
    default: return nullptr;
  }
}

}  // namespace engine::color::internal

namespace engine::color {

std::shared_ptr<const Function> Function::Load(const syntax::Object& object) {
  int budget = internal::kMaxFunctionsPerLoad;
  return internal::LoadFunction(object, 0, budget);
}

}  // namespace engine::color
