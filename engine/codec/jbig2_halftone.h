// SPDX-License-Identifier: Apache-2.0
// Pattern dictionaries and halftone regions.
#pragma once

#include "engine/codec/jbig2_internal.h"

namespace engine::codec::jbig2 {

// A pattern dictionary segment's data: its patterns in order.
SymbolList DecodePatternDictionary(Budget& budget, base::ByteSpan data);

// A halftone region segment's data after its region information.
Image DecodeHalftoneRegion(Budget& budget, base::ByteSpan data, const RegionInfo& info,
                           const SymbolList& patterns);

}  // namespace engine::codec::jbig2
