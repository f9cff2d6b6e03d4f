// SPDX-License-Identifier: Apache-2.0
#include "engine/render/bitmap.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace engine::render {

std::unique_ptr<Bitmap> Bitmap::Create(int width, int height, bool alpha) {
  if (width < 1 || height < 1 || width > kMaxWidth) return nullptr;
  // The product is formed in 64 bits, where it stays below 2^60 for every width and height let
  // through above, so it cannot wrap before the limit test. A 16384 by 16384 bitmap comes to
  // exactly 2^30 bytes and is still accepted.
  std::uint64_t bytes = 4ull * static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (bytes > kMaxBytes) return nullptr;
  // The empty parentheses zero the pixels, and nothrow turns a failed allocation into the null
  // tested next.
  std::unique_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[bytes]());
  if (!pixels) return nullptr;
  return std::unique_ptr<Bitmap>(new (std::nothrow) Bitmap(width, height, alpha, std::move(pixels)));
}

void Bitmap::FillRect(int left, int top, int width, int height, std::uint32_t argb) {
  // 64-bit edges: left + width may overflow an int for hostile arguments.
  std::int64_t x0 = std::max<std::int64_t>(left, 0);
  std::int64_t y0 = std::max<std::int64_t>(top, 0);
  std::int64_t x1 = std::min<std::int64_t>(static_cast<std::int64_t>(left) + width, width_);
  std::int64_t y1 = std::min<std::int64_t>(static_cast<std::int64_t>(top) + height, height_);
  if (x0 >= x1 || y0 >= y1) return;
  std::uint32_t word = alpha_ ? argb : (argb | 0xFF000000u);
  // The word is split low byte first, so blue comes first in memory whatever the machine's byte
  // order: 0xFF112233 is stored as 33 22 11 FF.
  std::uint8_t bytes[4] = {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                           static_cast<std::uint8_t>(word >> 16),
                           static_cast<std::uint8_t>(word >> 24)};
  for (std::int64_t y = y0; y < y1; ++y) {
    std::uint8_t* row = pixels_.get() + y * Stride();
    for (std::int64_t x = x0; x < x1; ++x) std::memcpy(row + x * 4, bytes, 4);
  }
}

}  // namespace engine::render
