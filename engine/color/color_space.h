// SPDX-License-Identifier: Apache-2.0
// Colour spaces of every family, reduced to what drawing needs: how many
// components a colour has, its initial value, and its RGB.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "engine/syntax/object.h"

namespace engine::color {

enum class Family {
  kDeviceGray, kDeviceRgb, kDeviceCmyk, kCalGray, kCalRgb, kLab, kIccBased,
  kIndexed, kPattern, kSeparation, kDeviceN,
};

class ColorSpace {
 public:
  virtual ~ColorSpace() = default;
  Family GetFamily() const { return family_; }
  // Components of a colour value in this space (1 for Indexed, 0 for a
  // Pattern space without an underlying space).
  virtual int Components() const = 0;
  // The initial colour of a space (black, or index 0, or 1.0 tints).
  virtual void DefaultColor(std::span<float> out) const;
  // RGB in 0..1 of a colour value; `in` holds Components() values (missing
  // ones read as 0); results are clamped to 0..1.
  virtual void ToRgb(std::span<const float> in, float rgb[3]) const = 0;
  // A row of image samples already scaled to component values in 0..1
  // (after Decode), `count` pixels of Components() floats each, to RGB bytes.
  virtual void ToRgbRow(const float* in, std::size_t count, std::uint8_t* rgb_out) const;
  // Decode default for images: [0 1] per component, [0 2^bpc-1] for Indexed.
  virtual void DefaultDecode(int bits_per_component, std::span<float> out) const;
  // Pattern spaces: the underlying space of uncoloured patterns, or null.
  virtual const ColorSpace* Underlying() const { return nullptr; }
  // Separation/DeviceN naming only None: paints nothing.
  virtual bool PaintsNothing() const { return false; }
  // The Lab/ICC/Cal spaces answer whether they are a grey space etc. (for
  // luminosity soft masks the renderer converts through RGB anyway).

 protected:
  explicit ColorSpace(Family family) : family_(family) {}
  Family family_;
};

using ColorSpaceRef = std::shared_ptr<const ColorSpace>;

ColorSpaceRef DeviceGray();
ColorSpaceRef DeviceRgb();
ColorSpaceRef DeviceCmyk();
ColorSpaceRef PatternWithoutBase();

// Naive CMYK to RGB that the whole engine shares (no profile at hand).
void CmykToRgb(float c, float m, float y, float k, float rgb[3]);

// Per-document cache of loaded colour spaces, keyed by object identity.
class ColorSpaceCache {
 public:
  ColorSpaceCache();
  ~ColorSpaceCache();
  // Loads a colour space from its PDF form: a name (DeviceRGB, ..., or the
  // abbreviations G, RGB, CMYK, I of inline images) or an array. Names not
  // of a device family are looked up in `resources`' /ColorSpace dictionary
  // (a null `resources` looks up nothing). Nothing (null) when the object is
  // not a usable colour space. Nesting is bounded.
  ColorSpaceRef Load(const syntax::Object& object, const syntax::Object& resources);

 private:
  ColorSpaceRef LoadAt(const syntax::Object& object, const syntax::Object& resources, int depth);
  ColorSpaceRef LoadArray(const syntax::Object& array, const syntax::Object& resources, int depth);
  // The object is kept with its space so that its address, the key, cannot
  // be reused by another object while the entry lives.
  struct Entry {
    syntax::Object object;
    ColorSpaceRef space;
  };
  std::map<const void*, Entry> cache_;
  struct IccCache;
  std::unique_ptr<IccCache> icc_;
};

}  // namespace engine::color
