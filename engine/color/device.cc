// SPDX-License-Identifier: Apache-2.0
// DeviceGray, DeviceRGB, DeviceCMYK and the bare Pattern space.
#include <algorithm>

#include "engine/color/color_internal.h"

namespace engine::color {

using internal::At;
using internal::Clamp01;
using internal::ToByte;

// Converts colour values of the grey, RGB, CMYK and Pattern spaces to RGB, and supplies the
// behaviour a ColorSpace subclass inherits when it does not override it. A single colour goes
// through ToRgb, which reads components with At; an image row goes through ToRgbRow, which reads
// the raw array and writes three bytes per pixel. The stateless spaces are shared instances
// returned by accessor functions, while a Pattern space with a base is built on demand and
// forwards to that base.
void CmykToRgb(float c, float m, float y, float k, float rgb[3]) {
  // The product form keeps rich black black and never goes negative, which
  // is what people expect from a file without a profile.
  float white = 1.0f - Clamp01(k);
  // With c = 0.2 and k = 0.5 this gives 0.8 * 0.5 = 0.4. At k = 1 white is 0, so the inks no
  // longer matter.
  rgb[0] = (1.0f - Clamp01(c)) * white;
  rgb[1] = (1.0f - Clamp01(m)) * white;
  rgb[2] = (1.0f - Clamp01(y)) * white;
}

namespace {

class DeviceGraySpace final : public ColorSpace {
 public:
  DeviceGraySpace() : ColorSpace(Family::kDeviceGray) {}
  int Components() const override { return 1; }
  void ToRgb(std::span<const float> in, float rgb[3]) const override {
    rgb[0] = rgb[1] = rgb[2] = Clamp01(At(in, 0));
  }
  void ToRgbRow(const float* in, std::size_t count, std::uint8_t* out) const override {
    // The row carries no length of its own: the caller must supply count floats and room for 3 *
    // count bytes.
    for (std::size_t i = 0; i < count; ++i, out += 3) out[0] = out[1] = out[2] = ToByte(in[i]);
  }
};

class DeviceRgbSpace final : public ColorSpace {
 public:
  DeviceRgbSpace() : ColorSpace(Family::kDeviceRgb) {}
  int Components() const override { return 3; }
  void ToRgb(std::span<const float> in, float rgb[3]) const override {
    for (int i = 0; i < 3; ++i) rgb[i] = Clamp01(At(in, i));
  }
  void ToRgbRow(const float* in, std::size_t count, std::uint8_t* out) const override {
    for (std::size_t i = 0; i < count * 3; ++i) out[i] = ToByte(in[i]);
  }
};

class DeviceCmykSpace final : public ColorSpace {
 public:
  DeviceCmykSpace() : ColorSpace(Family::kDeviceCmyk) {}
  int Components() const override { return 4; }
  void ToRgb(std::span<const float> in, float rgb[3]) const override {
    CmykToRgb(At(in, 0), At(in, 1), At(in, 2), At(in, 3), rgb);
  }
  void ToRgbRow(const float* in, std::size_t count, std::uint8_t* out) const override {
    float rgb[3];
    for (std::size_t i = 0; i < count; ++i, in += 4, out += 3) {
      // Shares the formula with ToRgb, so a pixel and a single colour of the same value agree.
      CmykToRgb(in[0], in[1], in[2], in[3], rgb);
      out[0] = ToByte(rgb[0]);
      out[1] = ToByte(rgb[1]);
      out[2] = ToByte(rgb[2]);
    }
  }
};

class PatternSpace final : public ColorSpace {
 public:
  explicit PatternSpace(ColorSpaceRef base) : ColorSpace(Family::kPattern), base_(std::move(base)) {}
  int Components() const override { return base_ ? base_->Components() : 0; }
  void DefaultColor(std::span<float> out) const override {
    // Without a base there are no components to set, and out keeps what it held.
    if (base_) base_->DefaultColor(out);
  }
  void ToRgb(std::span<const float> in, float rgb[3]) const override {
    if (base_) {
      base_->ToRgb(in, rgb);
    } else {
      rgb[0] = rgb[1] = rgb[2] = 0;
    }
  }
  // The pointer is borrowed from base_, so a caller must keep this space alive while using it.
  const ColorSpace* Underlying() const override { return base_.get(); }

 private:
  ColorSpaceRef base_;
};

}  // namespace

void ColorSpace::DefaultColor(std::span<float> out) const {
  std::fill(out.begin(), out.end(), 0.0f);
}

void ColorSpace::ToRgbRow(const float* in, std::size_t count, std::uint8_t* rgb_out) const {
  std::size_t n = static_cast<std::size_t>(std::max(Components(), 0));
  float rgb[3];
  for (std::size_t i = 0; i < count; ++i, in += n, rgb_out += 3) {
    // With zero components, as in a Pattern space without a base, the span is empty and in never
    // advances.
    ToRgb(std::span<const float>(in, n), rgb);
    rgb_out[0] = ToByte(rgb[0]);
    rgb_out[1] = ToByte(rgb[1]);
    rgb_out[2] = ToByte(rgb[2]);
  }
}

void ColorSpace::DefaultDecode(int bits_per_component, std::span<float> out) const {
  // Entries are low, high pairs: three components give 0 1 0 1 0 1.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = (i % 2 == 0) ? 0.0f : 1.0f;
}

ColorSpaceRef DeviceGray() {
  // Built on first use, then shared by later calls.
  static const ColorSpaceRef space = std::make_shared<DeviceGraySpace>();
  return space;
}

ColorSpaceRef DeviceRgb() {
  static const ColorSpaceRef space = std::make_shared<DeviceRgbSpace>();
  return space;
}

ColorSpaceRef DeviceCmyk() {
  static const ColorSpaceRef space = std::make_shared<DeviceCmykSpace>();
  return space;
}

ColorSpaceRef PatternWithoutBase() {
  static const ColorSpaceRef space = std::make_shared<PatternSpace>(nullptr);
  return space;
}

namespace internal {

ColorSpaceRef MakePattern(ColorSpaceRef base) {
  if (!base) return PatternWithoutBase();
  return std::make_shared<PatternSpace>(std::move(base));
}

ColorSpaceRef DeviceSpaceFor(int components) {
  switch (components) {
    case 1: return DeviceGray();
    case 3: return DeviceRgb();
    case 4: return DeviceCmyk();
    // Other counts, such as 2, have no device space, so callers must handle null.
    default: return nullptr;
  }
}

}  // namespace internal
}  // namespace engine::color
