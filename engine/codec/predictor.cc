// SPDX-License-Identifier: Apache-2.0
// Undoing the TIFF and PNG predictors. Output never exceeds the input, so the
// only sizes to guard are the row arithmetic and the reads near the end.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <span>

#include "engine/codec/filters.h"

namespace engine::codec {
namespace {

constexpr int kTiffPredictor = 2;
constexpr int kFirstPngPredictor = 10;
constexpr int kLastPngPredictor = 15;

struct RowShape {
  std::uint64_t samples = 0;     // components in one row
  std::uint64_t bytes = 0;       // bytes in one row, padding included
  std::size_t pixel_bytes = 1;   // the PNG filters' "left" distance, at least 1
};

bool ValidBpc(int bpc) { return bpc == 1 || bpc == 2 || bpc == 4 || bpc == 8 || bpc == 16; }

std::optional<RowShape> ShapeOf(const PredictorParams& p) {
  if (p.columns < 1 || p.colors < 1 || !ValidBpc(p.bits_per_component)) return std::nullopt;
  std::uint64_t pixel_bits = static_cast<std::uint64_t>(p.colors) * p.bits_per_component;
  auto columns = static_cast<std::uint64_t>(p.columns);
  if (columns > (std::numeric_limits<std::uint64_t>::max() - 7) / pixel_bits) return std::nullopt;
  RowShape shape;
  shape.samples = columns * static_cast<std::uint64_t>(p.colors);
  shape.bytes = (columns * pixel_bits + 7) / 8;
  shape.pixel_bytes = static_cast<std::size_t>(std::max<std::uint64_t>(1, (pixel_bits + 7) / 8));
  return shape;
}

unsigned GetSample(std::span<const std::uint8_t> row, std::size_t index, int bpc) {
  std::size_t bit = index * bpc;
  unsigned shift = 8 - bpc - static_cast<unsigned>(bit % 8);
  return (row[bit / 8] >> shift) & ((1u << bpc) - 1);
}

void SetSample(std::span<std::uint8_t> row, std::size_t index, int bpc, unsigned value) {
  std::size_t bit = index * bpc;
  unsigned shift = 8 - bpc - static_cast<unsigned>(bit % 8);
  unsigned mask = ((1u << bpc) - 1) << shift;
  row[bit / 8] = static_cast<std::uint8_t>((row[bit / 8] & ~mask) | ((value << shift) & mask));
}

// Each sample was stored as the difference from the same component of the
// pixel to its left; rows start afresh. Works in place, left to right.
void UndoTiffRow(std::span<std::uint8_t> row, std::size_t colors, int bpc, std::uint64_t samples) {
  std::uint64_t present = std::min<std::uint64_t>(samples, row.size() * 8 / bpc);
  for (std::size_t i = colors; i < present; ++i) {
    if (bpc == 8) {
      row[i] = static_cast<std::uint8_t>(row[i] + row[i - colors]);
    } else if (bpc == 16) {
      std::size_t j = 2 * (i - colors);
      unsigned v = (row[2 * i] << 8 | row[2 * i + 1]) + (row[j] << 8 | row[j + 1]);
      row[2 * i] = static_cast<std::uint8_t>(v >> 8);
      row[2 * i + 1] = static_cast<std::uint8_t>(v);
    } else {
      SetSample(row, i, bpc, GetSample(row, i, bpc) + GetSample(row, i - colors, bpc));
    }
  }
}

void UndoTiff(const PredictorParams& p, const RowShape& shape, base::Bytes& data) {
  // A row longer than the data can only be the one short row there is.
  auto row_bytes = static_cast<std::size_t>(std::min<std::uint64_t>(shape.bytes, data.size()));
  auto colors = static_cast<std::size_t>(p.colors);
  for (std::size_t start = 0; start < data.size(); start += row_bytes) {
    std::size_t n = std::min(row_bytes, data.size() - start);
    UndoTiffRow(std::span(data).subspan(start, n), colors, p.bits_per_component, shape.samples);
  }
}

std::uint8_t Paeth(int left, int up, int up_left) {
  int estimate = left + up - up_left;
  int to_left = std::abs(estimate - left);
  int to_up = std::abs(estimate - up);
  int to_up_left = std::abs(estimate - up_left);
  if (to_left <= to_up && to_left <= to_up_left) return static_cast<std::uint8_t>(left);
  if (to_up <= to_up_left) return static_cast<std::uint8_t>(up);
  return static_cast<std::uint8_t>(up_left);
}

// `up` is empty for the first row, where the row above counts as zeros.
void UnfilterRow(int type, std::span<std::uint8_t> row, std::span<const std::uint8_t> up,
                 std::size_t bpp) {
  for (std::size_t i = 0; i < row.size(); ++i) {
    int a = i >= bpp ? row[i - bpp] : 0;
    int b = up.empty() ? 0 : up[i];
    int c = i >= bpp && !up.empty() ? up[i - bpp] : 0;
    int predicted = 0;
    switch (type) {
      case 1: predicted = a; break;
      case 2: predicted = b; break;
      case 3: predicted = (a + b) / 2; break;
      case 4: predicted = Paeth(a, b, c); break;
      default: break;  // 0, and bytes no PNG writer uses, leave the row as stored
    }
    row[i] = static_cast<std::uint8_t>(row[i] + predicted);
  }
}

// Rows are a filter-type byte then the row; output is the rows alone.
base::Bytes UndoPng(const RowShape& shape, const base::Bytes& in) {
  auto row_bytes = static_cast<std::size_t>(std::min<std::uint64_t>(shape.bytes, in.size()));
  base::Bytes out;
  out.reserve(in.size());
  std::size_t pos = 0;
  while (pos + 1 < in.size()) {
    int type = in[pos];
    std::size_t n = std::min(row_bytes, in.size() - pos - 1);
    std::size_t start = out.size();
    out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(pos + 1),
               in.begin() + static_cast<std::ptrdiff_t>(pos + 1 + n));
    std::span<std::uint8_t> row = std::span(out).subspan(start, n);
    std::span<const std::uint8_t> up;
    if (start >= row_bytes) up = std::span<const std::uint8_t>(out).subspan(start - row_bytes, n);
    UnfilterRow(type, row, up, shape.pixel_bytes);
    pos += 1 + n;
  }
  return out;
}

}  // namespace

base::Bytes UnPredict(const PredictorParams& params, base::Bytes data) {
  bool tiff = params.predictor == kTiffPredictor;
  bool png = params.predictor >= kFirstPngPredictor && params.predictor <= kLastPngPredictor;
  if (!tiff && !png) return data;
  std::optional<RowShape> shape = ShapeOf(params);
  if (!shape) return data;
  if (png) return UndoPng(*shape, data);
  UndoTiff(params, *shape, data);
  return data;
}

}  // namespace engine::codec
