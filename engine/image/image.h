// SPDX-License-Identifier: Apache-2.0
// Image XObjects and inline images: the dictionary's facts at load, the
// pixels on demand (decoded once, then shared).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/base/bytes.h"
#include "engine/color/color_space.h"
#include "engine/syntax/object.h"

namespace engine::image {

// Pixels ready to draw: premultiplied BGRA in native 32-bit words (blue in
// the lowest byte), rows of 4 * width bytes, top row first as the image's
// data lays it out (row 0 maps to the top of the unit square).
struct DecodedImage {
  int width = 0;
  int height = 0;
  base::Bytes bgra;
  bool has_alpha = false;  // some pixel is not opaque
};

// A stencil (ImageMask true): one byte per pixel, 255 where the fill colour
// paints, 0 where it does not, rows of `width` bytes.
struct DecodedStencil {
  int width = 0;
  int height = 0;
  base::Bytes coverage;
};

class Image {
 public:
  // An image XObject stream. `resources` resolves named colour spaces (for
  // inline images) and is otherwise unused. Null when the dictionary is not
  // a usable image (no size, sizes past the limits, bad colour space).
  static std::shared_ptr<Image> Load(const syntax::Object& stream,
                                     color::ColorSpaceCache& color_spaces,
                                     const syntax::Object& resources);
  // An inline image: its dictionary with abbreviated keys and values as
  // written (BPC, CS, D, DP, F, H, IM, I, W; AHx, A85, LZW, Fl, RL, CCF,
  // DCT; G, RGB, CMYK, I), and its still-filtered data.
  static std::shared_ptr<Image> LoadInline(const syntax::Object& dict, base::Bytes data,
                                           color::ColorSpaceCache& color_spaces,
                                           const syntax::Object& resources);

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool IsStencil() const { return stencil_; }
  bool Interpolate() const { return interpolate_; }

  // Decoded pixels; null when the data does not decode at all. A damaged
  // stream yields what decoded (the rest white or transparent).
  std::shared_ptr<const DecodedImage> Decode() const;
  std::shared_ptr<const DecodedStencil> DecodeStencil() const;

  struct Impl;
  explicit Image(std::unique_ptr<Impl> impl);
  ~Image();

 private:
  std::unique_ptr<Impl> impl_;
  int width_ = 0;
  int height_ = 0;
  bool stencil_ = false;
  bool interpolate_ = false;
};

using ImageRef = std::shared_ptr<const Image>;

}  // namespace engine::image
