// SPDX-License-Identifier: Apache-2.0
// Turning the PDF forms of colour spaces into ColorSpace objects.
#include "engine/color/color_space.h"

#include <string>

#include "engine/color/color_internal.h"

namespace engine::color {

// Resolves a name or array object to a shared ColorSpace, or null when it denotes none. Load
// starts LoadAt at depth 0; LoadAt settles names and the cache, and LoadArray picks the factory by
// family. Factories that need a base or alternate space call back into LoadAt one level deeper.
// Arrays are cached by object identity, and ICC profiles have a store of their own that lasts as
// long as the cache.
struct ColorSpaceCache::IccCache : internal::IccStore {};

ColorSpaceCache::ColorSpaceCache() : icc_(std::make_unique<IccCache>()) {}
ColorSpaceCache::~ColorSpaceCache() = default;

namespace {

// The families that a bare name denotes (inline abbreviations included).
ColorSpaceRef DeviceByName(const std::string& name) {
  if (name == "DeviceGray" || name == "G") return DeviceGray();
  if (name == "DeviceRGB" || name == "RGB") return DeviceRgb();
  if (name == "DeviceCMYK" || name == "CMYK") return DeviceCmyk();
  if (name == "Pattern") return PatternWithoutBase();
  return nullptr;
}

}  // namespace

ColorSpaceRef ColorSpaceCache::Load(const syntax::Object& object, const syntax::Object& resources) {
  return LoadAt(object, resources, 0);
}

// Depths 0 to 8 are accepted. Following a name through the resources also costs a level, so names
// that refer to each other end in null instead of endless recursion.
ColorSpaceRef ColorSpaceCache::LoadAt(const syntax::Object& object,
                                      const syntax::Object& resources, int depth) {
  if (depth > internal::kMaxColorSpaceDepth) return nullptr;
  if (object.IsName()) {
    std::string name = object.Name();
    // Device names win over resource entries of the same name.
    if (ColorSpaceRef device = DeviceByName(name)) return device;
    syntax::Object named = resources.Get("ColorSpace").Get(name);
    if (named.IsNull()) return nullptr;
    return LoadAt(named, resources, depth + 1);
  }
  if (!object.IsArray()) return nullptr;
  const void* key = object.Identity();
  // Objects without an identity are loaded anew on each call.
  if (key != nullptr) {
    auto found = cache_.find(key);
    if (found != cache_.end()) return found->second.space;
  }
  ColorSpaceRef space = LoadArray(object, resources, depth);
  if (key != nullptr) {
    // Nested loads may have changed the cache since the lookup, so the earlier iterator is not
    // reused. A null space is stored too.
    if (cache_.size() >= internal::kMaxCachedSpaces) cache_.clear();
    cache_[key] = Entry{object, space};
  }
  return space;
}

ColorSpaceRef ColorSpaceCache::LoadArray(const syntax::Object& array,
                                         const syntax::Object& resources, int depth) {
  std::string family = array.At(0).Name();
  // Holds `resources` by reference, so it must not outlive this call.
  internal::BaseLoader load = [this, &resources, depth](const syntax::Object& o) {
    return LoadAt(o, resources, depth + 1);
  };
  // Tested before DeviceByName, which also knows "Pattern" and would drop the base space in
  // array.At(1).
  if (family == "Pattern") {
    return internal::MakePattern(array.Size() > 1 ? load(array.At(1)) : nullptr);
  }
  // Some writers wrap a device name in an array of one.
  if (ColorSpaceRef device = DeviceByName(family)) return device;
  if (family == "CalGray") return internal::MakeCalGray(array.At(1));
  if (family == "CalRGB") return internal::MakeCalRgb(array.At(1));
  if (family == "Lab") return internal::MakeLab(array.At(1));
  if (family == "ICCBased") return icc_->MakeIccBased(array, load);
  if (family == "Indexed" || family == "I") return internal::MakeIndexed(array, load);
  if (family == "Separation") return internal::MakeSeparation(array, load);
  if (family == "DeviceN") return internal::MakeDeviceN(array, load);
  return nullptr;
}

}  // namespace engine::color
