// SPDX-License-Identifier: Apache-2.0
// DCTDecode through libjpeg-turbo.
#pragma once

#include <cstddef>
#include <optional>

#include "engine/codec/raster.h"

namespace engine::codec {

struct JpegParams {
  // The ColorTransform entry: -1 when absent (the decoder's own choice from the
  // Adobe marker), 0 no transform, 1 YCC to RGB / YCCK to CMYK.
  int color_transform = -1;
};

// Decodes to 1 (grey), 3 (RGB) or 4 (CMYK) components. CMYK comes back as
// stored, an Adobe marker's inversion included (the image's /Decode array
// undoes it where the writer meant it to); YCCK is converted to CMYK. Truncated data decodes as far as it
// goes (missing rows stay as the decoder left them). Nothing when the header
// cannot be read or the image would exceed max_bytes.
std::optional<Raster8> DecodeJpeg(base::ByteSpan data, const JpegParams& params,
                                  std::size_t max_bytes);

}  // namespace engine::codec
