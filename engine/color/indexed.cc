// SPDX-License-Identifier: Apache-2.0
// Indexed spaces: a palette of at most 256 colours of a base space, turned
// into RGB once at load so that images map an index straight to bytes.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/color/color_internal.h"

namespace engine::color::internal {
namespace {

constexpr int kMaxHival = 255;

class IndexedSpace final : public ColorSpace {
 public:
  // Keeps the palette in both forms: floats for single colours, bytes for rows.
  explicit IndexedSpace(std::vector<float> rgb)
      : ColorSpace(Family::kIndexed), rgb_(std::move(rgb)), bytes_(rgb_.size()) {
    for (std::size_t i = 0; i < rgb_.size(); ++i) bytes_[i] = ToByte(rgb_[i]);
  }
  int Components() const override { return 1; }
  void DefaultDecode(int bits_per_component, std::span<float> out) const override {
    // At 8 bits the range is 0 to 255, so a sample value is the index itself.
    int bits = std::clamp(bits_per_component, 1, 16);
    if (out.size() >= 2) {
      out[0] = 0;
      out[1] = static_cast<float>((1 << bits) - 1);
    }
  }
  void ToRgb(std::span<const float> in, float rgb[3]) const override {
    std::size_t base = Index(At(in, 0)) * 3;
    for (int c = 0; c < 3; ++c) rgb[c] = rgb_[base + c];
  }
  void ToRgbRow(const float* in, std::size_t count, std::uint8_t* out) const override {
    for (std::size_t i = 0; i < count; ++i, out += 3) {
      const std::uint8_t* entry = &bytes_[Index(in[i]) * 3];
      out[0] = entry[0];
      out[1] = entry[1];
      out[2] = entry[2];
    }
  }

 private:
  // Indices past the palette take its last entry, as if hival were larger.
  std::size_t Index(float v) const {
    // Needs at least one entry, or the subtraction would wrap; MakeIndexed builds hival + 1 of
    // them.
    float hival = static_cast<float>(rgb_.size() / 3 - 1);
    // NaN fails v > 0 and so becomes index 0.
    float clamped = v > 0 ? (v < hival ? v : hival) : 0;
    return static_cast<std::size_t>(clamped + 0.5f);
  }
  // Declared before bytes_, whose size the constructor takes from rgb_ after the move.
  std::vector<float> rgb_;
  std::vector<std::uint8_t> bytes_;
};

base::Bytes LookupBytes(const syntax::Object& lookup) {
  if (lookup.IsString()) {
    std::string s = lookup.String();
    return base::Bytes(s.begin(), s.end());
  }
  if (lookup.IsStream()) return lookup.DecodedData().data;
  return {};
}

}  // namespace

ColorSpaceRef MakeIndexed(const syntax::Object& array, const BaseLoader& load) {
  ColorSpaceRef base = load(array.At(1));
  if (!base || base->GetFamily() == Family::kIndexed || base->GetFamily() == Family::kPattern)
    return nullptr;
  double hival_number = array.At(2).NumberOr(-1);
  // A missing hival reads as -1 and is refused here, as is NaN.
  if (!(hival_number >= 0)) return nullptr;
  // The minimum is taken as a double, before the cast, so a huge number cannot overflow int: 3.7
  // gives 3, 1000 gives 255.
  int hival = static_cast<int>(std::min<double>(std::floor(hival_number), kMaxHival));
  // A table of the wrong type is refused, while an empty one is let through and reads as zeros.
  if (!array.At(3).IsString() && !array.At(3).IsStream()) return nullptr;
  base::Bytes lookup = LookupBytes(array.At(3));

  std::size_t n = static_cast<std::size_t>(base->Components());
  std::vector<float> decode(2 * n);
  // The table's bytes are scaled as 8-bit samples of the base space: over a range of -128 to 127,
  // byte 0 gives -128 and byte 255 gives 127.
  base->DefaultDecode(8, decode);
  std::vector<float> rgb(static_cast<std::size_t>(hival + 1) * 3);
  std::vector<float> value(n);
  for (int i = 0; i <= hival; ++i) {
    for (std::size_t c = 0; c < n; ++c) {
      std::size_t at = static_cast<std::size_t>(i) * n + c;
      float byte = at < lookup.size() ? lookup[at] : 0;  // a short table reads as zeros
      value[c] = decode[2 * c] + byte / 255.0f * (decode[2 * c + 1] - decode[2 * c]);
    }
    base->ToRgb(value, &rgb[static_cast<std::size_t>(i) * 3]);
  }
  return std::make_shared<IndexedSpace>(std::move(rgb));
}

}  // namespace engine::color::internal
