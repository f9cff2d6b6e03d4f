// SPDX-License-Identifier: Apache-2.0
// Plain pixel containers that the image decoders hand back.
#pragma once

#include <cstdint>

#include "engine/base/bytes.h"

namespace engine::codec {

// 8 bits per component, components interleaved, rows without padding.
struct Raster8 {
  int width = 0;
  int height = 0;
  int components = 0;
  base::Bytes pixels;  // width * height * components bytes
};

// One bit per pixel, rows padded to whole bytes, most significant bit first.
struct Bitmap1 {
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes per row: (width + 7) / 8
  base::Bytes bits;
};

}  // namespace engine::codec
