// SPDX-License-Identifier: Apache-2.0
// Sampled functions (type 0): a grid of samples, decoded once at load and
// interpolated multilinearly (nearest sample past a few inputs, where the
// corners would multiply).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/base/limits.h"
#include "engine/color/function_internal.h"

namespace engine::color::internal {
namespace {

// Samples one function may hold (inputs grid times outputs).
constexpr std::uint64_t kMaxSamples = 1u << 24;
// Up to this many inputs every corner of the cell is weighted.
constexpr int kMaxMultilinearInputs = 8;

// Big-endian bit fields of up to 32 bits; past the end reads zeros.
class BitReader {
 public:
  // Keeps a reference, so the bytes must outlive the reader.
  explicit BitReader(const base::Bytes& data) : data_(data) {}
  std::uint32_t Read(int bits) {
    std::uint64_t v = 0;
    for (int done = 0; done < bits;) {
      std::size_t byte = static_cast<std::size_t>(position_ >> 3);
      int offset = static_cast<int>(position_ & 7);
      // Each pass takes what is left of the current byte or of the field, whichever is shorter. A
      // 12-bit read at the start of AB CD takes 8 bits, then 4, and gives 0xABC.
      int take = std::min(8 - offset, bits - done);
      std::uint32_t b = byte < data_.size() ? data_[byte] : 0;
      v = (v << take) | ((b >> (8 - offset - take)) & ((1u << take) - 1));
      done += take;
      position_ += static_cast<std::uint64_t>(take);
    }
    return static_cast<std::uint32_t>(v);
  }

 private:
  const base::Bytes& data_;
  std::uint64_t position_ = 0;
};

class SampledFunction final : public FunctionBase {
 public:
  static FunctionRef Make(const syntax::Object& stream);

 private:
  bool ReadGrid(const syntax::Object& stream);
  bool ReadSamples(const syntax::Object& stream);
  bool Evaluate(const float* x, float* y) const override;
  void Nearest(const float* e, float* y) const;

  std::vector<int> size_;
  std::vector<std::size_t> stride_;  // in floats, first input varying fastest
  std::vector<float> encode_;
  std::vector<float> samples_;  // already mapped through Decode
};

// Turns Size into strides and a total. Size [4 3] with 3 outputs gives strides 3 and 12 and 36
// floats in all, so the outputs of one grid point lie side by side.
bool SampledFunction::ReadGrid(const syntax::Object& stream) {
  std::size_t m = domain_.size() / 2;
  std::vector<double> size = stream.Get("Size").Numbers();
  if (size.size() != m) return false;
  std::uint64_t total = static_cast<std::uint64_t>(Outputs());
  for (double s : size) {
    // Written as a negation so that NaN fails too. The upper bound keeps the product below within
    // 64 bits until it is checked.
    if (!(s >= 1 && s <= static_cast<double>(kMaxSamples))) return false;
    stride_.push_back(static_cast<std::size_t>(total));
    size_.push_back(static_cast<int>(s));
    total *= static_cast<std::uint64_t>(s);
    if (total > kMaxSamples) return false;
  }
  for (double e : stream.Get("Encode").Numbers()) encode_.push_back(static_cast<float>(e));
  if (encode_.size() != 2 * m) {
    encode_.clear();
    for (int s : size_) encode_.insert(encode_.end(), {0.0f, static_cast<float>(s - 1)});
  }
  samples_.resize(static_cast<std::size_t>(total));
  return true;
}

bool SampledFunction::ReadSamples(const syntax::Object& stream) {
  int bits = stream.IntAt("BitsPerSample", 0);
  if (bits < 1 || bits > 32) return false;
  std::vector<float> decode = ReadPairs(stream.Get("Decode"));
  if (decode.size() != range_.size()) decode = range_;
  syntax::Object::Decoded data = stream.DecodedData();
  BitReader reader(data.data);
  double max_value = std::ldexp(1.0, bits) - 1.0;
  std::size_t n = static_cast<std::size_t>(Outputs());
  for (std::size_t i = 0; i < samples_.size(); ++i) {
    std::size_t j = i % n;
    double raw = reader.Read(bits);
    // A raw 0 maps to the low end of the output's Decode pair and the largest raw value to the
    // high end. Data that runs out gives raw 0, hence the low end, and not a failure.
    samples_[i] = static_cast<float>(decode[2 * j] + raw / max_value * (decode[2 * j + 1] - decode[2 * j]));
  }
  return true;
}

FunctionRef SampledFunction::Make(const syntax::Object& stream) {
  auto f = std::make_shared<SampledFunction>();
  // The order counts: ReadGrid needs the domain and the output count, and ReadSamples fills the
  // vector that ReadGrid has sized.
  if (!f->ReadDomainAndRange(stream, {}, true)) return nullptr;
  if (!f->ReadGrid(stream) || !f->ReadSamples(stream)) return nullptr;
  return f;
}

// Adding a half and truncating rounds to the nearest sample: 2.4 picks 2, 2.5 picks 3. It relies
// on Evaluate having clamped e to the grid.
void SampledFunction::Nearest(const float* e, float* y) const {
  std::size_t offset = 0;
  for (std::size_t i = 0; i < size_.size(); ++i)
    offset += static_cast<std::size_t>(e[i] + 0.5f) * stride_[i];
  for (int j = 0; j < Outputs(); ++j) y[j] = samples_[offset + static_cast<std::size_t>(j)];
}

bool SampledFunction::Evaluate(const float* x, float* y) const {
  std::size_t m = size_.size();
  float e[kMaxFunctionValues];
  for (std::size_t i = 0; i < m; ++i) {
    float v = Interpolate(x[i], domain_[2 * i], domain_[2 * i + 1], encode_[2 * i], encode_[2 * i + 1]);
    // The finite test comes first because std::clamp lets NaN through, and the casts to int below
    // need a value in range.
    e[i] = std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, static_cast<float>(size_[i] - 1));
  }
  if (m > kMaxMultilinearInputs) {
    Nearest(e, y);
    return true;
  }
  // The cell's lower corner, and the inputs that fall between two samples.
  std::size_t base = 0;
  std::size_t active[kMaxMultilinearInputs];
  float fraction[kMaxMultilinearInputs];
  int count = 0;
  for (std::size_t i = 0; i < m; ++i) {
    // Stops one short of the last sample so that low + 1 exists: with 4 samples, e = 3 gives low 2
    // and fraction 1. An input with one sample gets low 0 and fraction 0.
    int low = std::min(static_cast<int>(e[i]), std::max(size_[i] - 2, 0));
    float f = e[i] - static_cast<float>(low);
    base += static_cast<std::size_t>(low) * stride_[i];
    if (f > 0) {
      active[count] = i;
      fraction[count++] = f;
    }
  }
  int n = Outputs();
  // Bit a of corner chooses the upper sample of active input a. Fractions 0.25 and 0.5 give
  // weights 0.375, 0.125, 0.375 and 0.125, which add up to 1.
  for (unsigned corner = 0; corner < (1u << count); ++corner) {
    float weight = 1;
    std::size_t offset = base;
    for (int a = 0; a < count; ++a) {
      bool high = (corner >> a) & 1u;
      weight *= high ? fraction[a] : 1.0f - fraction[a];
      if (high) offset += stride_[active[a]];
    }
    // Adds to y, unlike Nearest, which overwrites it, so y has to be zero on entry.
    for (int j = 0; j < n; ++j) y[j] += weight * samples_[offset + static_cast<std::size_t>(j)];
  }
  return true;
}

}  // namespace

FunctionRef MakeSampled(const syntax::Object& stream) { return SampledFunction::Make(stream); }

}  // namespace engine::color::internal
