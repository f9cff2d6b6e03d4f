// SPDX-License-Identifier: Apache-2.0
// Separation and DeviceN: tints through the tint transform into the
// alternate space. Tint transforms can be slow (PostScript calculators), so
// image rows go through a table of 8-bit tints.
#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/limits.h"
#include "engine/color/color_internal.h"

namespace engine::color::internal {
namespace {

constexpr int kMaxAlternateComponents = 32;
// Colourant combinations remembered per image row when there are several.
constexpr std::size_t kRowCacheSize = 1024;
// Past this many colourants a combination no longer fits the cache key.
constexpr int kMaxCachedComponents = 8;

class TintSpace final : public ColorSpace {
 public:
  // A null `tint` stands for a transform that did not load: the tints then
  // show as the grey of their inverse, which keeps the ink visible.
  TintSpace(Family family, int components, ColorSpaceRef alternate, FunctionRef tint,
            bool paints_nothing)
      : ColorSpace(family), components_(components), alternate_(std::move(alternate)),
        tint_(std::move(tint)), paints_nothing_(paints_nothing) {}

  int Components() const override { return components_; }
  bool PaintsNothing() const override { return paints_nothing_; }
  void DefaultColor(std::span<float> out) const override {
    for (float& v : out) v = 1.0f;
  }
  void ToRgb(std::span<const float> in, float rgb[3]) const override {
    float tints[kMaxDeviceNComponents];
    for (int i = 0; i < components_; ++i) tints[i] = At(in, static_cast<std::size_t>(i));
    Convert(tints, rgb);
  }
  void ToRgbRow(const float* in, std::size_t count, std::uint8_t* out) const override {
    if (components_ == 1) {
      RowFromTable(in, count, out);
    } else if (components_ <= kMaxCachedComponents) {
      RowFromCache(in, count, out);
    } else {
      ColorSpace::ToRgbRow(in, count, out);
    }
  }

 private:
  void Convert(const float* tints, float rgb[3]) const {
    if (!tint_) {
      float sum = 0;
      for (int i = 0; i < components_; ++i) sum += Clamp01(tints[i]);
      rgb[0] = rgb[1] = rgb[2] = 1.0f - Clamp01(sum);
      return;
    }
    float values[kMaxAlternateComponents] = {};
    std::size_t n = static_cast<std::size_t>(alternate_->Components());
    tint_->Call(std::span<const float>(tints, components_), std::span<float>(values, n));
    alternate_->ToRgb(std::span<const float>(values, n), rgb);
  }
  void ConvertToBytes(const float* tints, std::uint8_t* out) const {
    float rgb[3];
    Convert(tints, rgb);
    for (int c = 0; c < 3; ++c) out[c] = ToByte(rgb[c]);
  }
  void RowFromTable(const float* in, std::size_t count, std::uint8_t* out) const {
    std::call_once(table_once_, [this] {
      for (int i = 0; i < 256; ++i) {
        float tint = i / 255.0f;
        ConvertToBytes(&tint, &table_[static_cast<std::size_t>(i) * 3]);
      }
    });
    for (std::size_t i = 0; i < count; ++i, out += 3) {
      const std::uint8_t* entry = &table_[ToByte(in[i]) * 3u];
      out[0] = entry[0];
      out[1] = entry[1];
      out[2] = entry[2];
    }
  }
  void RowFromCache(const float* in, std::size_t count, std::uint8_t* out) const {
    struct Slot {
      std::uint64_t key = ~0ull;
      std::uint8_t rgb[3] = {};
    };
    std::vector<Slot> cache(kRowCacheSize);
    float tints[kMaxDeviceNComponents];
    for (std::size_t i = 0; i < count; ++i, in += components_, out += 3) {
      std::uint64_t key = 0;
      for (int c = 0; c < components_; ++c) key = (key << 8) | ToByte(in[c]);
      Slot& slot = cache[(key * 0x9E3779B97F4A7C15ull) >> 54];
      if (slot.key != key) {
        for (int c = 0; c < components_; ++c) tints[c] = ((key >> (8 * (components_ - 1 - c))) & 0xFF) / 255.0f;
        ConvertToBytes(tints, slot.rgb);
        slot.key = key;
      }
      out[0] = slot.rgb[0];
      out[1] = slot.rgb[1];
      out[2] = slot.rgb[2];
    }
  }

  int components_;
  ColorSpaceRef alternate_;
  FunctionRef tint_;
  bool paints_nothing_;
  mutable std::once_flag table_once_;
  mutable std::array<std::uint8_t, 256 * 3> table_{};
};

static_assert(kRowCacheSize == 1u << 10, "the slot index takes the top 10 bits of the hash");

bool UsableAlternate(const ColorSpaceRef& space) {
  if (!space) return false;
  Family f = space->GetFamily();
  return f != Family::kPattern && f != Family::kIndexed && f != Family::kSeparation &&
         f != Family::kDeviceN && space->Components() <= kMaxAlternateComponents;
}

ColorSpaceRef MakeTint(Family family, int components, const syntax::Object& array,
                       const BaseLoader& load, bool paints_nothing) {
  ColorSpaceRef alternate = load(array.At(2));
  FunctionRef tint = Function::Load(array.At(3));
  bool usable = UsableAlternate(alternate) && tint &&
                (tint->Outputs() == 0 || tint->Outputs() >= alternate->Components());
  if (!usable) {
    alternate = DeviceGray();
    tint = nullptr;
  }
  return std::make_shared<TintSpace>(family, components, std::move(alternate), std::move(tint),
                                     paints_nothing);
}

}  // namespace

ColorSpaceRef MakeSeparation(const syntax::Object& array, const BaseLoader& load) {
  if (!array.At(1).IsName()) return nullptr;
  // "All" goes through its tint transform like any other colourant; the
  // transforms that files give it produce the grey of the inverse tint.
  return MakeTint(Family::kSeparation, 1, array, load, array.At(1).Name() == "None");
}

ColorSpaceRef MakeDeviceN(const syntax::Object& array, const BaseLoader& load) {
  syntax::Object names = array.At(1);
  std::size_t n = names.Size();
  if (n < 1 || n > static_cast<std::size_t>(kMaxDeviceNComponents)) return nullptr;
  bool all_none = true;
  for (std::size_t i = 0; i < n; ++i) all_none = all_none && names.At(i).IsName("None");
  return MakeTint(Family::kDeviceN, static_cast<int>(n), array, load, all_none);
}

}  // namespace engine::color::internal
