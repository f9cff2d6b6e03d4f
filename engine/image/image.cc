// SPDX-License-Identifier: Apache-2.0
// Reading an image's dictionary at load, and decoding its pixels once on
// first use.
#include "engine/image/image.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/base/limits.h"
#include "engine/image/image_internal.h"

namespace engine::image {
namespace {

// What an image dictionary is loaded as: itself, or the mask of another.
enum class Role { kImage, kSoftMask, kStencilMask };

// Keys of image dictionaries and their inline abbreviations.
syntax::Object Entry(const Image::Impl& impl, std::string_view key, std::string_view abbreviation) {
  // The full key wins, and the abbreviation counts only for inline images: an XObject with W but
  // no Width has no width here, and ReadSize turns it down.
  syntax::Object value = impl.dict.Get(key);
  if (value.IsNull() && impl.is_inline) value = impl.dict.Get(abbreviation);
  return value;
}

// A missing entry becomes 0 and so fails the same test as a negative size.
bool ReadSize(Image::Impl& impl) {
  impl.width = Entry(impl, "Width", "W").IntOr(0);
  impl.height = Entry(impl, "Height", "H").IntOr(0);
  if (impl.width < 1 || impl.height < 1) return false;
  // Widened before multiplying: 70000 x 70000 is 4,900,000,000, more than 32 bits hold. The pixel
  // limit is tested first, so pixels * 4 is formed only for a bounded count.
  std::uint64_t pixels = static_cast<std::uint64_t>(impl.width) * static_cast<std::uint64_t>(impl.height);
  return pixels <= base::kMaxImagePixels && pixels * 4 <= base::kMaxImageBytes;
}

// Bits per component as the data has them; 0 when unusable.
int ReadBits(const Image::Impl& impl) {
  // The codec settles the depth, so BitsPerComponent is not read for these filters. LoadAs must
  // have set image_filter before this runs.
  if (impl.image_filter == "DCTDecode" || impl.image_filter == "JPXDecode") return 8;
  if (impl.image_filter == "CCITTFaxDecode" || impl.image_filter == "JBIG2Decode") return 1;
  int bits = Entry(impl, "BitsPerComponent", "BPC").IntOr(0);
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 ? bits : 0;
}

// Sets impl.space or fails the load. A null space with a true result puts the choice off until
// decoding, when SpaceForSamples has the codec's own space and component count.
bool ReadColorSpace(Image::Impl& impl, color::ColorSpaceCache& spaces, const syntax::Object& resources,
                    Role role) {
  syntax::Object object = Entry(impl, "ColorSpace", "CS");
  bool own_space = impl.image_filter == "JPXDecode" || impl.image_filter == "DCTDecode";
  if (object.IsNull() || role == Role::kSoftMask) {
    // Soft masks are grey by definition; other images without a space are
    // taken as grey unless their data knows better.
    impl.space = own_space && role != Role::kSoftMask ? nullptr : color::DeviceGray();
    return true;
  }
  impl.space = spaces.Load(object, resources);
  // JPX data can name its own space, so a dictionary space that does not load is not fatal for it.
  // A JPEG in the same position fails on the next line.
  if (!impl.space && impl.image_filter == "JPXDecode") return true;
  if (!impl.space || impl.space->GetFamily() == color::Family::kPattern) return false;
  std::uint64_t bytes = static_cast<std::uint64_t>(impl.width) * static_cast<std::uint64_t>(impl.height) *
                        static_cast<std::uint64_t>(impl.space->Components());
  return impl.space->Components() > 0 && bytes <= base::kMaxImageBytes;
}

// Declared ahead because ReadMasks and LoadAs call each other.
std::shared_ptr<Image> LoadAs(std::unique_ptr<Image::Impl> impl, color::ColorSpaceCache& spaces,
                              const syntax::Object& resources, Role role);

// Attaches at most one mask image. A soft mask that loads keeps a Mask stream from being loaded;
// one that fails leaves room for it. A Mask array is recorded either way.
void ReadMasks(Image::Impl& impl, color::ColorSpaceCache& spaces, const syntax::Object& resources) {
  syntax::Object soft = impl.dict.Get("SMask");
  if (soft.IsStream()) {
    auto mask = std::make_unique<Image::Impl>();
    mask->dict = soft;
    // Matte sits in the mask's dictionary but is kept on the parent, because DecodeImage converts
    // it through the parent's colour space.
    for (double m : soft.Get("Matte").Numbers()) impl.matte.push_back(static_cast<float>(m));
    impl.soft_mask = LoadAs(std::move(mask), spaces, resources, Role::kSoftMask);
  }
  syntax::Object mask = impl.dict.Get("Mask");
  if (mask.IsStream() && !impl.soft_mask) {
    auto stencil = std::make_unique<Image::Impl>();
    stencil->dict = mask;
    impl.stencil_mask = LoadAs(std::move(stencil), spaces, resources, Role::kStencilMask);
  } else if (mask.IsArray()) {
    // 12.7 becomes 12 and -0.5 becomes -1; the clamp keeps a huge number from overflowing the int.
    for (double v : mask.Numbers()) impl.color_key.push_back(base::ClampToInt(std::floor(v)));
  }
  impl.alpha_in_data = impl.dict.IntAt("SMaskInData", 0) != 0;
}

// Order matters: ReadBits and ReadColorSpace branch on image_filter, and invert_stencil is worked
// out from decode, so both are filled in first. No pixel is decoded here.
std::shared_ptr<Image> LoadAs(std::unique_ptr<Image::Impl> impl, color::ColorSpaceCache& spaces,
                              const syntax::Object& resources, Role role) {
  if (!impl->dict.IsDict() || !ReadSize(*impl)) return nullptr;
  impl->image_filter = internal::FinalImageFilter(impl->dict, impl->is_inline);
  impl->decode = Entry(*impl, "Decode", "D").Numbers();
  // A Mask stream is a stencil whatever its own ImageMask says, and a soft mask never is one.
  impl->stencil = role == Role::kStencilMask ||
                  (role == Role::kImage && Entry(*impl, "ImageMask", "IM").BoolOr(false));
  if (impl->stencil) {
    impl->bits_per_component = 1;
    impl->invert_stencil = impl->decode.size() >= 2 && impl->decode[0] > impl->decode[1];
  } else {
    impl->bits_per_component = ReadBits(*impl);
    if (impl->bits_per_component == 0) return nullptr;
    if (!ReadColorSpace(*impl, spaces, resources, role)) return nullptr;
    // Mask images and inline images load no masks of their own, so the recursion ends one level
    // down, even when an SMask refers back to its own image.
    if (role == Role::kImage && !impl->is_inline) ReadMasks(*impl, spaces, resources);
  }
  return std::make_shared<Image>(std::move(impl));
}

}  // namespace

// Reads through impl_, since the argument has already been moved from.
Image::Image(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  width_ = impl_->width;
  height_ = impl_->height;
  stencil_ = impl_->stencil;
  interpolate_ = Entry(*impl_, "Interpolate", "I").BoolOr(false);
}

// Defined here because unique_ptr needs the complete Impl to destroy it, and image.h only declares
// it.
Image::~Image() = default;

std::shared_ptr<Image> Image::Load(const syntax::Object& stream, color::ColorSpaceCache& color_spaces,
                                   const syntax::Object& resources) {
  if (!stream.IsStream()) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->dict = stream;
  return LoadAs(std::move(impl), color_spaces, resources, Role::kImage);
}

std::shared_ptr<Image> Image::LoadInline(const syntax::Object& dict, base::Bytes data,
                                         color::ColorSpaceCache& color_spaces,
                                         const syntax::Object& resources) {
  auto impl = std::make_unique<Impl>();
  impl->dict = dict;
  // Must be set before LoadAs, where it turns on the abbreviated keys and skips the masks.
  impl->is_inline = true;
  impl->inline_data = std::move(data);
  return LoadAs(std::move(impl), color_spaces, resources, Role::kImage);
}

namespace {

// The dictionary's space comes first, then the codec's. When a codec raster has another component
// count, the count decides: a three-component space over a one-component JPEG gives DeviceGray. A
// count of 2 gives null, and DecodeImage gives up.
color::ColorSpaceRef SpaceForSamples(const Image::Impl& impl, const internal::Samples& samples) {
  color::ColorSpaceRef space = impl.space ? impl.space : samples.codec_space;
  if (!space || (samples.from_codec && space->Components() != samples.components))
    space = internal::DeviceSpaceFor(samples.components);
  return space;
}

// The size of an explicit or soft mask, which may differ from the image's.
std::pair<int, int> MaskSize(const Image::Impl& impl) {
  if (impl.soft_mask) {
    std::shared_ptr<const DecodedImage> mask = impl.soft_mask->Decode();
    if (mask) return {mask->width, mask->height};
  } else if (impl.stencil_mask) {
    std::shared_ptr<const DecodedStencil> mask = impl.stencil_mask->DecodeStencil();
    if (mask) return {mask->width, mask->height};
  }
  // Zeros lose each std::max in UpsampleToMask, so a mask that is absent or does not decode leaves
  // the picture's size alone.
  return {0, 0};
}

// A mask finer than its image (a 50x40 picture under a 1000x800 mask, as in
// indexed-js4246.pdf) keeps its detail: the picture is sampled up to it.
void UpsampleToMask(const Image::Impl& impl, DecodedImage& image) {
  auto [mw, mh] = MaskSize(impl);
  // Each side grows separately: 50x40 under a 1000x20 mask becomes 1000x40, and MaskAlpha then
  // fits the mask to that.
  int width = std::max(image.width, mw), height = std::max(image.height, mh);
  if (width == image.width && height == image.height) return;
  // Past the limit the picture keeps its size, and MaskAlpha fits the mask to it instead.
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > base::kMaxImagePixels)
    return;
  base::Bytes out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int c = 0; c < 4; ++c) {
    base::Bytes channel =
        internal::ResampleChannel(image.bgra.data(), image.width, image.height, 4, c, width, height);
    if (channel.size() * 4 != out.size()) return;
    for (std::size_t i = 0; i < channel.size(); ++i) out[i * 4 + static_cast<std::size_t>(c)] = channel[i];
  }
  image.bgra = std::move(out);
  image.width = width;
  image.height = height;
}

// The alpha of the image from whichever mask it has, sized to its pixels.
base::Bytes MaskAlpha(const Image::Impl& impl, const internal::Samples& samples, int width, int height) {
  // An empty result means no mask alpha. A soft mask that does not decode returns empty at once,
  // without trying the opacity in the image's own data.
  if (impl.soft_mask) {
    std::shared_ptr<const DecodedImage> mask = impl.soft_mask->Decode();
    if (!mask) return {};
    // Grey, so green carries the value.
    return internal::ResampleChannel(mask->bgra.data(), mask->width, mask->height, 4, 1, width, height);
  }
  if (impl.stencil_mask) {
    std::shared_ptr<const DecodedStencil> mask = impl.stencil_mask->DecodeStencil();
    if (!mask) return {};
    return internal::ResampleChannel(mask->coverage.data(), mask->width, mask->height, 1, 0, width, height);
  }
  if (impl.alpha_in_data && !samples.alpha.empty())
    return internal::ResampleChannel(samples.alpha.data(), samples.out_width, samples.out_height, 1, 0,
                                     width, height);
  return {};
}

// Runs with this image's mutex held and may lock its mask's mutex as well. Masks have no masks, so
// the nesting stops there.
std::shared_ptr<const DecodedImage> DecodeImage(const Image::Impl& impl) {
  std::optional<internal::Samples> samples = internal::FetchSamples(impl);
  if (!samples) return nullptr;
  color::ColorSpaceRef space = SpaceForSamples(impl, *samples);
  if (!space) return nullptr;
  base::Bytes alpha;
  std::shared_ptr<DecodedImage> image = internal::ConvertSamples(*samples, *space, impl, &alpha);
  if (!image) return nullptr;
  // Colour-key alpha has one byte per pixel of the picture as converted, so resizing the picture
  // now would put the two out of step.
  if (alpha.empty()) UpsampleToMask(impl, *image);
  base::Bytes mask = MaskAlpha(impl, *samples, image->width, image->height);
  // A mask's alpha replaces that of the colour key; the two are not combined.
  if (!mask.empty()) alpha = std::move(mask);
  if (alpha.empty()) return image;
  float matte_rgb[3];
  // Matte needs one value per component: [0 0 0] fits an RGB image but is ignored for a CMYK one.
  bool matte = impl.soft_mask && impl.matte.size() == static_cast<std::size_t>(space->Components());
  if (matte) space->ToRgb(impl.matte, matte_rgb);
  internal::ApplyAlpha(*image, alpha, matte ? matte_rgb : nullptr);
  return image;
}

}  // namespace

std::shared_ptr<const DecodedImage> Image::Decode() const {
  // Held throughout the decoding, so a second caller waits and then shares the first one's result.
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (!impl_->image_done && !impl_->stencil) impl_->image = DecodeImage(*impl_);
  // Set after a failure too, so data that does not decode is tried once and gives null from then
  // on. A stencil also gives null here; its pixels come from DecodeStencil.
  impl_->image_done = true;
  return impl_->image;
}

std::shared_ptr<const DecodedStencil> Image::DecodeStencil() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (!impl_->stencil_done && impl_->stencil) {
    std::optional<internal::Samples> samples = internal::FetchSamples(*impl_);
    if (samples) impl_->coverage = internal::StencilFromSamples(*samples, impl_->invert_stencil);
  }
  impl_->stencil_done = true;
  return impl_->coverage;
}

}  // namespace engine::image
