// SPDX-License-Identifier: Apache-2.0
// JPXDecode through OpenJPEG.
#pragma once

#include <cstddef>
#include <optional>

#include "engine/codec/raster.h"

namespace engine::codec {

enum class JpxColor { kUnknown, kGray, kRgb, kCmyk, kYcc, kSycc };

struct JpxImage {
  // Colour components only, each upsampled to the full image size and scaled
  // to 8 bits; a palette is already applied.
  Raster8 color;
  // From the JP2 header, else from the component count: 1 grey, 3 RGB, 4 CMYK.
  JpxColor color_space = JpxColor::kUnknown;
  // The opacity channel when the file has one (for SMaskInData), 8 bits, else empty.
  base::Bytes alpha;
  int bits_per_component = 8;  // of the first component as coded
};

// Accepts a raw codestream (FF 4F FF 51) or a JP2 file. Nothing when the data
// is neither, is damaged or truncated (OpenJPEG runs in strict mode), or the
// colour and opacity planes would exceed max_bytes. sYCC and e-sYCC images
// come back converted to kRgb, so kYcc and kSycc are never reported.
// `apply_palette` false leaves the indices of a palette image (and ignores
// channel definitions), for images whose PDF colour space is Indexed.
std::optional<JpxImage> DecodeJpx(base::ByteSpan data, std::size_t max_bytes,
                                  bool apply_palette = true);

}  // namespace engine::codec
