// SPDX-License-Identifier: Apache-2.0
// ICCBased spaces through lcms2, with the alternate (or the device space of
// the same component count) whenever the profile cannot be used.
#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/base/limits.h"
#include "engine/color/color_internal.h"

namespace engine::color::internal {
namespace {

// Profiles bigger than this are not colour profiles a page needs.
constexpr std::size_t kMaxProfileBytes = 64u << 20;
// Distinct profiles kept per document; spaces keep theirs alive past eviction.
constexpr std::size_t kMaxProfiles = 64;
constexpr int kMaxIccComponents = 15;
// Pixels per lcms2 call when converting rows.
constexpr std::size_t kRowChunk = 256;

void IgnoreLcmsError(cmsContext, cmsUInt32Number, const char*) {}

// A context of our own so that lcms2 reports to nobody.
cmsContext Context() {
  static const cmsContext context = [] {
    cmsContext c = cmsCreateContext(nullptr, nullptr);
    cmsSetLogErrorHandlerTHR(c, IgnoreLcmsError);
    return c;
  }();
  return context;
}

std::uint16_t ToWord(float v) { return static_cast<std::uint16_t>(Clamp01(v) * 65535.0f + 0.5f); }

}  // namespace

struct IccStore::Entry {
  base::Bytes profile;
  int components = 0;
  bool lab = false;
  cmsUInt32Number input_format = 0;  // 16-bit form
  // Made at load without lcms2's optimisation, which samples the whole
  // pipeline into a table and dominates the cost: it tells whether the
  // profile links to sRGB at all, and serves should an optimised transform
  // below fail to build.
  cmsHTRANSFORM linked = nullptr;
  // 16 bits in and out, for single colours; 8 bits in and out for image
  // rows, where lcms2's optimised 8-bit paths pay. Each is made on first
  // use, since most spaces only ever paint fills or only images.
  mutable std::once_flag single_once;
  mutable cmsHTRANSFORM single_transform = nullptr;
  mutable std::once_flag row_once;
  mutable cmsHTRANSFORM row_transform = nullptr;
  ~Entry() {
    if (linked) cmsDeleteTransform(linked);
    if (single_transform) cmsDeleteTransform(single_transform);
    if (row_transform) cmsDeleteTransform(row_transform);
  }
};

namespace {

using Entry = IccStore::Entry;

// A four-byte signature of the profile header, big-endian. lcms2 hands the
// colour space and class back as enums, but a profile may hold any value
// there, and an enum object may not (fixture: tests/fuzz/crashes/color/
// icc-unknown-colour-space).
std::uint32_t HeaderSignature(const base::Bytes& profile, std::size_t offset) {
  if (profile.size() < offset + 4) return 0;
  return (std::uint32_t{profile[offset]} << 24) | (std::uint32_t{profile[offset + 1]} << 16) |
         (std::uint32_t{profile[offset + 2]} << 8) | std::uint32_t{profile[offset + 3]};
}
constexpr std::size_t kClassOffset = 12;
constexpr std::size_t kColorSpaceOffset = 16;

cmsUInt32Number InputFormat(std::uint32_t space, int components) {
  switch (space) {
    case cmsSigGrayData: return components == 1 ? TYPE_GRAY_16 : 0;
    case cmsSigRgbData: return components == 3 ? TYPE_RGB_16 : 0;
    case cmsSigCmykData: return components == 4 ? TYPE_CMYK_16 : 0;
    case cmsSigLabData: return components == 3 ? TYPE_Lab_16 : 0;
    default: return 0;
  }
}

cmsHTRANSFORM TransformToSrgb(const Entry& entry, cmsUInt32Number input, cmsUInt32Number output,
                              cmsUInt32Number extra_flags = 0) {
  cmsContext context = Context();
  cmsHPROFILE profile = cmsOpenProfileFromMemTHR(
      context, entry.profile.data(), static_cast<cmsUInt32Number>(entry.profile.size()));
  if (!profile) return nullptr;
  cmsHTRANSFORM transform = nullptr;
  cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(context);
  if (srgb) {
    // No one-pixel cache: it would make the shared transform stateful.
    transform = cmsCreateTransformTHR(context, profile, input, srgb, output, INTENT_RELATIVE_COLORIMETRIC,
                                      cmsFLAGS_NOCACHE | cmsFLAGS_BLACKPOINTCOMPENSATION | extra_flags);
    cmsCloseProfile(srgb);
  }
  cmsCloseProfile(profile);
  return transform;
}

// Links the profile to sRGB, or leaves `linked` null when the profile is not
// an input profile of the expected colour space.
void CreateTransform(Entry& entry) {
  cmsHPROFILE profile = cmsOpenProfileFromMemTHR(
      Context(), entry.profile.data(), static_cast<cmsUInt32Number>(entry.profile.size()));
  if (!profile) return;
  cmsCloseProfile(profile);
  const std::uint32_t space = HeaderSignature(entry.profile, kColorSpaceOffset);
  const std::uint32_t kind = HeaderSignature(entry.profile, kClassOffset);
  entry.input_format = InputFormat(space, entry.components);
  bool usable = entry.input_format != 0 && kind != cmsSigLinkClass && kind != cmsSigAbstractClass &&
                kind != cmsSigNamedColorClass;
  if (!usable) return;
  entry.lab = space == cmsSigLabData;
  entry.linked = TransformToSrgb(entry, entry.input_format, TYPE_RGB_16, cmsFLAGS_NOOPTIMIZE);
}

// The optimised 16-bit transform, or the unoptimised one when it fails.
cmsHTRANSFORM SingleTransform(const Entry& entry) {
  std::call_once(entry.single_once, [&entry] {
    entry.single_transform = TransformToSrgb(entry, entry.input_format, TYPE_RGB_16);
  });
  return entry.single_transform ? entry.single_transform : entry.linked;
}

// The 8-bit row transform, or null (rows then take the 16-bit one).
cmsHTRANSFORM RowTransform(const Entry& entry) {
  std::call_once(entry.row_once, [&entry] {
    // Same layout, one byte per channel.
    cmsUInt32Number input = (entry.input_format & ~BYTES_SH(7)) | BYTES_SH(1);
    entry.row_transform = TransformToSrgb(entry, input, TYPE_RGB_8);
  });
  return entry.row_transform;
}

class IccSpace final : public ColorSpace {
 public:
  IccSpace(std::shared_ptr<const Entry> entry, std::vector<float> range)
      : ColorSpace(Family::kIccBased), entry_(std::move(entry)), range_(std::move(range)) {}
  int Components() const override { return entry_->components; }
  void DefaultColor(std::span<float> out) const override {
    for (std::size_t i = 0; i < out.size() && 2 * i + 1 < range_.size(); ++i)
      out[i] = std::clamp(0.0f, range_[2 * i], range_[2 * i + 1]);
  }
  void DefaultDecode(int, std::span<float> out) const override {
    for (std::size_t i = 0; i < out.size() && i < range_.size(); ++i) out[i] = range_[i];
  }
  void ToRgb(std::span<const float> in, float rgb[3]) const override {
    std::uint16_t words[kMaxIccComponents];
    std::uint16_t result[3];
    Encode(in.data(), std::min<std::size_t>(in.size(), Components()), words);
    cmsDoTransform(SingleTransform(*entry_), words, result, 1);
    for (int c = 0; c < 3; ++c) rgb[c] = result[c] / 65535.0f;
  }
  void ToRgbRow(const float* in, std::size_t count, std::uint8_t* out) const override {
    if (cmsHTRANSFORM rows = RowTransform(*entry_)) {
      RowThrough8Bits(rows, in, count, out);
      return;
    }
    cmsHTRANSFORM single = SingleTransform(*entry_);
    std::size_t n = static_cast<std::size_t>(Components());
    std::uint16_t words[kRowChunk * 4];
    std::uint16_t result[kRowChunk * 3];
    for (std::size_t done = 0; done < count;) {
      std::size_t chunk = std::min(kRowChunk, count - done);
      for (std::size_t i = 0; i < chunk; ++i) Encode(in + (done + i) * n, n, &words[i * n]);
      cmsDoTransform(single, words, result, static_cast<cmsUInt32Number>(chunk));
      for (std::size_t i = 0; i < chunk * 3; ++i)
        out[done * 3 + i] = static_cast<std::uint8_t>((result[i] * 255u + 32767u) / 65535u);
      done += chunk;
    }
  }

 private:
  void RowThrough8Bits(cmsHTRANSFORM rows, const float* in, std::size_t count, std::uint8_t* out) const {
    std::size_t n = static_cast<std::size_t>(Components());
    std::uint8_t bytes[kRowChunk * 4];
    for (std::size_t done = 0; done < count;) {
      std::size_t chunk = std::min(kRowChunk, count - done);
      const float* p = in + done * n;
      for (std::size_t i = 0; i < chunk * n; ++i) bytes[i] = ToByte(Normalised(p[i], i % n));
      cmsDoTransform(rows, bytes, out + done * 3, static_cast<cmsUInt32Number>(chunk));
      done += chunk;
    }
  }
  // A component value in 0..1 as lcms2's integer encodings expect it.
  float Normalised(float v, std::size_t component) const {
    if (!entry_->lab) return v;
    return component == 0 ? v / 100.0f : (v + 128.0f) / 255.0f;
  }
  // Component values to lcms2's 16-bit encodings; missing ones read as 0.
  void Encode(const float* in, std::size_t available, std::uint16_t* words) const {
    std::size_t n = static_cast<std::size_t>(Components());
    for (std::size_t c = 0; c < n; ++c) {
      words[c] = ToWord(Normalised(c < available ? in[c] : 0.0f, c));
    }
  }
  std::shared_ptr<const Entry> entry_;
  std::vector<float> range_;
};

bool UsableAlternate(const ColorSpaceRef& space, int components) {
  if (!space || space->Components() != components) return false;
  Family f = space->GetFamily();
  return f != Family::kPattern && f != Family::kIndexed;
}

std::vector<float> ReadRange(const syntax::Object& dict, int components) {
  std::vector<double> r = dict.Get("Range").Numbers();
  std::vector<float> range(2 * static_cast<std::size_t>(components));
  bool usable = r.size() == range.size();
  for (std::size_t i = 0; usable && i + 1 < r.size(); i += 2) usable = r[i] <= r[i + 1];
  for (std::size_t i = 0; i < range.size(); ++i)
    range[i] = usable ? static_cast<float>(std::clamp(r[i], -1e6, 1e6)) : (i % 2 ? 1.0f : 0.0f);
  return range;
}

}  // namespace

IccStore::IccStore() = default;
IccStore::~IccStore() = default;

std::shared_ptr<const IccStore::Entry> IccStore::Find(const base::Bytes& profile, int components) {
  for (const auto& entry : entries_)
    if (entry->components == components && entry->profile == profile) return entry;
  auto entry = std::make_shared<Entry>();
  entry->profile = profile;
  entry->components = components;
  CreateTransform(*entry);
  if (entries_.size() >= kMaxProfiles) entries_.erase(entries_.begin());
  entries_.push_back(entry);
  return entry;
}

ColorSpaceRef IccStore::MakeIccBased(const syntax::Object& array, const BaseLoader& load) {
  syntax::Object stream = array.At(1);
  if (!stream.IsStream()) return nullptr;
  syntax::Object alternate_object = stream.Get("Alternate");
  ColorSpaceRef alternate = alternate_object.IsNull() ? nullptr : load(alternate_object);
  int n = stream.IntAt("N", 0);
  if (n < 1 || n > kMaxIccComponents) {
    // Without N the alternate is the only guide to the colour's shape.
    if (!alternate) return nullptr;
    n = alternate->Components();
  }
  if (!UsableAlternate(alternate, n)) alternate = DeviceSpaceFor(n);

  syntax::Object::Decoded data = stream.DecodedData(kMaxProfileBytes);
  if (!data.data.empty() && data.image_filter.empty()) {
    std::shared_ptr<const Entry> entry = Find(data.data, n);
    if (entry->linked) return std::make_shared<IccSpace>(entry, ReadRange(stream, n));
  }
  return alternate;
}

}  // namespace engine::color::internal
