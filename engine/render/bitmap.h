// SPDX-License-Identifier: Apache-2.0
// The pixels that pages are drawn onto: 32 bits a pixel, blue in the lowest
// byte (BGRx, or BGRA premultiplied when the bitmap has alpha), rows of
// 4 * width bytes, top row first.
#pragma once

#include <cstdint>
#include <memory>

namespace engine::render {

class Bitmap {
 public:
  // Sides past this make 4 * width overflow a stride of type int.
  static constexpr int kMaxWidth = 67'108'863;
  static constexpr std::uint64_t kMaxBytes = 1ull << 30;

  // A bitmap of the given size, all bytes zero; null when a side is below 1,
  // the width is past kMaxWidth, the pixels would take more than kMaxBytes,
  // or the memory is not there.
  static std::unique_ptr<Bitmap> Create(int width, int height, bool alpha);

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Stride() const { return width_ * 4; }
  bool HasAlpha() const { return alpha_; }
  std::uint8_t* Buffer() { return pixels_.get(); }
  const std::uint8_t* Buffer() const { return pixels_.get(); }

  // Sets the pixels of the rectangle, cut to the bitmap, to `argb`
  // (0xAARRGGBB). Without alpha the colour's alpha is ignored and the unused
  // byte set to 0xFF; with alpha the pixels take the colour and its alpha as
  // they are, without compositing.
  void FillRect(int left, int top, int width, int height, std::uint32_t argb);

 private:
  Bitmap(int width, int height, bool alpha, std::unique_ptr<std::uint8_t[]> pixels)
      : width_(width), height_(height), alpha_(alpha), pixels_(std::move(pixels)) {}

  int width_;
  int height_;
  bool alpha_;
  std::unique_ptr<std::uint8_t[]> pixels_;
};

}  // namespace engine::render
