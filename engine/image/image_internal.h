// SPDX-License-Identifier: Apache-2.0
// The pieces of image decoding: what Load read from the dictionary, the
// samples a filter chain yields, and the steps from samples to pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/bytes.h"
#include "engine/color/color_space.h"
#include "engine/image/image.h"
#include "engine/syntax/object.h"

namespace engine::image {

struct Image::Impl {
  syntax::Object dict;  // the stream itself for XObjects
  bool is_inline = false;
  base::Bytes inline_data;  // still filtered
  int width = 0;
  int height = 0;
  int bits_per_component = 8;
  bool stencil = false;
  bool invert_stencil = false;  // Decode [1 0]: 1 bits paint
  std::string image_filter;     // DCTDecode, JPXDecode, CCITTFaxDecode, JBIG2Decode or empty
  color::ColorSpaceRef space;   // null: the data's own space (JPX, DCT)
  std::vector<double> decode;   // as written; checked against the final space
  std::vector<int> color_key;   // Mask array: ranges of raw sample values
  std::shared_ptr<Image> soft_mask;
  std::vector<float> matte;
  std::shared_ptr<Image> stencil_mask;
  bool alpha_in_data = false;  // SMaskInData

  mutable std::mutex mutex;
  mutable bool image_done = false;
  mutable bool stencil_done = false;
  mutable std::shared_ptr<const DecodedImage> image;
  mutable std::shared_ptr<const DecodedStencil> coverage;
};

namespace internal {

// Samples as a filter chain or a codec left them: `columns` samples per
// row of `stride` bytes; rows past the data, and columns past `columns`,
// read as zeros. The pixel grid is out_width by out_height.
struct Samples {
  base::Bytes data;
  std::size_t stride = 0;
  int columns = 0;
  int components = 1;
  int bits_per_component = 8;
  int out_width = 0;
  int out_height = 0;
  bool from_codec = false;  // a JPEG or JPX raster: its component count is the truth
  color::ColorSpaceRef codec_space;  // JPX: the space the codestream names
  base::Bytes alpha;                 // JPX opacity, out_width * out_height
};

// The device space of a component count (1, 3, 4), else null.
color::ColorSpaceRef DeviceSpaceFor(int components);

// Normalised name of an image filter ("DCT" is "DCTDecode"), or empty.
std::string ImageFilterName(const std::string& name);
// The image filter that ends the dictionary's chain, if any.
std::string FinalImageFilter(const syntax::Object& dict, bool is_inline);

// Runs the chain up to its image filter and the image filter itself.
std::optional<Samples> FetchSamples(const Image::Impl& impl);

// Opaque BGRA of the samples through `space`, applying Decode; the colour
// key, when there is one, goes to `alpha` (sized to the pixels, 255 = opaque).
std::shared_ptr<DecodedImage> ConvertSamples(const Samples& samples, const color::ColorSpace& space,
                                             const Image::Impl& impl, base::Bytes* alpha);

// Stencil coverage (255 paints) of one-component samples.
std::shared_ptr<DecodedStencil> StencilFromSamples(const Samples& samples, bool invert);

// One channel of an interleaved picture, resized to width x height by
// nearest sample.
base::Bytes ResampleChannel(const std::uint8_t* pixels, int src_width, int src_height,
                            int pixel_bytes, int channel, int width, int height);

// Premultiplies by `alpha` (one byte per pixel), removing a Matte first.
void ApplyAlpha(DecodedImage& image, const base::Bytes& alpha, const float* matte_rgb);

}  // namespace internal
}  // namespace engine::image
