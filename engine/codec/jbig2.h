// SPDX-License-Identifier: Apache-2.0
// JBIG2Decode (ITU-T T.88 as embedded in PDF: no file header, optional
// global segments from the JBIG2Globals stream).
#pragma once

#include <cstddef>
#include <optional>

#include "engine/codec/raster.h"

namespace engine::codec {

// The page as the PDF filter delivers it: 1 bit per pixel, rows padded to
// bytes, and, as PDF requires, 0 for black (JBIG2's own 1 = black inverted).
// Nothing when no page information segment is found or it exceeds max_bytes.
std::optional<Bitmap1> DecodeJbig2(base::ByteSpan data, base::ByteSpan globals,
                                   std::size_t max_bytes);

}  // namespace engine::codec
