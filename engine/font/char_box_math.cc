// SPDX-License-Identifier: Apache-2.0
#include "engine/font/char_box_math.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace engine::font {
namespace {

// Only these rows of the Adobe-Japan1 vertical forms are known to us; the
// table is sorted by CID.
constexpr Japan1VerticalRow kJapan1Vertical[] = {
    {97, {129, 0, 0, 127, 55, 0}},
    {7887, {127, 0, 0, 127, 76, 89}},
    {7889, {0, 129, 127, 0, 17, 127}},
    {8819, {0, 129, 127, 0, 218, 108}},
};

// The upper half counts back from 255, so 128 gives -1, 129 gives -126/127 and 255 gives 0.
float Coefficient(std::uint8_t p) {
  const float k = 1.0f / 127.0f;
  return p < 128 ? static_cast<float>(p) * k : static_cast<float>(static_cast<int>(p) - 255) * k;
}

int Saturated(double value) {
  // Only NaN differs from itself. It and out-of-range values are handled first because converting
  // them to int is undefined.
  if (!(value == value)) return 0;
  if (value <= -2147483648.0) return std::numeric_limits<int>::min();
  if (value >= 2147483647.0) return std::numeric_limits<int>::max();
  return static_cast<int>(value);
}

}  // namespace

int ScaleToThousand(std::int32_t value, std::uint16_t units_per_em) {
  if (units_per_em == 0) return value;
  // Multiplying by 1000.0 moves the sum into double, so a large value cannot overflow. Half an em
  // is added to negatives too: at 1000 units, 2 gives 2.5 and then 2, while -2 gives -1.5 and then
  // -1.
  const double scaled = (value * 1000.0 + units_per_em / 2) / units_per_em;
  return Saturated(std::trunc(scaled));
}

std::int32_t WithHeadroom(std::int32_t top) {
  // At this limit the sum is 2114445437 + 33038209 = 2147483646, which still fits.
  if (top > 2114445437) return std::numeric_limits<std::int32_t>::max();
  const std::int64_t sum = std::int64_t{top} + top / 64;
  // Keeping the low 32 bits makes a very negative top wrap instead of saturating.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(sum & 0xFFFFFFFF));
}

std::optional<Japan1VerticalRow> FindJapan1VerticalRow(std::uint16_t cid) {
  const Japan1VerticalRow* end = std::end(kJapan1Vertical);
  const Japan1VerticalRow* row =
      std::lower_bound(std::begin(kJapan1Vertical), end, cid,
                       [](const Japan1VerticalRow& r, std::uint16_t c) { return r.cid < c; });
  // The search may stop at the next larger CID, so 98 finds row 7887 and is refused here.
  if (row == end || row->cid != cid) return std::nullopt;
  return *row;
}

CharBox TransformJapan1Box(const CharBox& box, const Japan1VerticalRow& row) {
  const float a = Coefficient(row.p[0]), b = Coefficient(row.p[1]);
  const float c = Coefficient(row.p[2]), d = Coefficient(row.p[3]);
  const float e = Coefficient(row.p[4]) * 1000.0f, f = Coefficient(row.p[5]) * 1000.0f;
  const float xs[2] = {static_cast<float>(box.left), static_cast<float>(box.right)};
  const float ys[2] = {static_cast<float>(box.top), static_cast<float>(box.bottom)};
  float min_x = std::numeric_limits<float>::infinity(), max_x = -min_x;
  float min_y = min_x, max_y = -min_x;
  // All four corners are needed, since a row can swap or flip the axes. Row 7889 takes x from y: y
  // from 0 to 1000 becomes x from 133.86 to 1133.86, returned as 133 and 1134.
  for (float x : xs) {
    for (float y : ys) {
      const float mx = a * x + c * y + e;
      const float my = b * x + d * y + f;
      min_x = std::min(min_x, mx);
      max_x = std::max(max_x, mx);
      min_y = std::min(min_y, my);
      max_y = std::max(max_y, my);
    }
  }
  return {Saturated(std::floor(min_x)), Saturated(std::floor(min_y)), Saturated(std::ceil(max_x)),
          Saturated(std::ceil(max_y))};
}

}  // namespace engine::font
