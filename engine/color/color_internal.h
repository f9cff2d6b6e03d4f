// SPDX-License-Identifier: Apache-2.0
// Shared pieces of the colour module: the conversion helpers every family
// uses and the factories that the loader dispatches to.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/base/bytes.h"
#include "engine/color/color_space.h"
#include "engine/color/function.h"
#include "engine/syntax/object.h"

namespace engine::color::internal {

// Arrays nested through bases and alternates; real files need three levels.
inline constexpr int kMaxColorSpaceDepth = 8;
// Colourants of a DeviceN space (and so inputs of its tint transform).
inline constexpr int kMaxDeviceNComponents = 32;
// Entries kept per document before the cache starts afresh; inline images
// with array colour spaces would otherwise add one per page view.
inline constexpr std::size_t kMaxCachedSpaces = 4096;

// NaN and everything below zero read as 0, everything above one as 1.
inline float Clamp01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }
inline std::uint8_t ToByte(float v) { return static_cast<std::uint8_t>(Clamp01(v) * 255.0f + 0.5f); }
inline float At(std::span<const float> in, std::size_t i) { return i < in.size() ? in[i] : 0.0f; }

// Linear-light 0..1 to the sRGB curve, exactly or through a table for rows.
float LinearToSrgb(float linear);
std::uint8_t LinearToSrgbByte(float linear);

using Matrix3 = std::array<double, 9>;  // row-major
// XYZ relative to `white` to linear sRGB, white mapping to white (Bradford).
Matrix3 XyzToLinearSrgb(const double white[3]);
// WhitePoint of a CIE dictionary; D50 when absent or unusable.
void ReadWhitePoint(const syntax::Object& dict, double white[3]);

// Loads a base or alternate space one level deeper.
using BaseLoader = std::function<ColorSpaceRef(const syntax::Object&)>;

ColorSpaceRef MakeCalGray(const syntax::Object& dict);
ColorSpaceRef MakeCalRgb(const syntax::Object& dict);
ColorSpaceRef MakeLab(const syntax::Object& dict);
ColorSpaceRef MakeIndexed(const syntax::Object& array, const BaseLoader& load);
ColorSpaceRef MakePattern(ColorSpaceRef base);
ColorSpaceRef MakeSeparation(const syntax::Object& array, const BaseLoader& load);
ColorSpaceRef MakeDeviceN(const syntax::Object& array, const BaseLoader& load);

// Transforms per ICC profile, shared by every space that embeds the same
// bytes (files often repeat one profile per page).
class IccStore {
 public:
  IccStore();
  ~IccStore();
  ColorSpaceRef MakeIccBased(const syntax::Object& array, const BaseLoader& load);
  struct Entry;  // a profile and its transform

 private:
  std::shared_ptr<const Entry> Find(const base::Bytes& profile, int components);
  std::vector<std::shared_ptr<const Entry>> entries_;
};

// The device space of a component count (1, 3, 4), else null.
ColorSpaceRef DeviceSpaceFor(int components);

}  // namespace engine::color::internal
