// SPDX-License-Identifier: Apache-2.0
// The arithmetic of CID glyph boxes: font units to thousandths, the extra
// headroom on top, and the Adobe-Japan1 vertical-form transform.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/font/font.h"

namespace engine::font {

// (value x 1000 + units_per_em / 2) / units_per_em, in double precision,
// truncated toward zero and saturated to 32 bits; the value itself when
// units_per_em is 0.
int ScaleToThousand(std::int32_t value, std::uint16_t units_per_em);

// top + top / 64 in 32-bit arithmetic, or INT32_MAX above 2114445437.
std::int32_t WithHeadroom(std::int32_t top);

// A row of the Adobe-Japan1 vertical-form table: the CID and six bytes, each
// standing for p/127 (or (p - 255)/127 from 128 on), forming the matrix
// (a, b, c, d, e x 1000, f x 1000).
struct Japan1VerticalRow {
  std::uint16_t cid;
  std::uint8_t p[6];
};

std::optional<Japan1VerticalRow> FindJapan1VerticalRow(std::uint16_t cid);

// Maps the box's corners through the row's matrix in single precision and
// returns floor/ceil of their extent, with top holding the smaller y.
CharBox TransformJapan1Box(const CharBox& box, const Japan1VerticalRow& row);

}  // namespace engine::font
