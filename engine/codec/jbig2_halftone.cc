// SPDX-License-Identifier: Apache-2.0
#include "engine/codec/jbig2_halftone.h"

#include <algorithm>
#include <vector>

#include "engine/base/error.h"
#include "engine/codec/jbig2_arith.h"
#include "engine/codec/jbig2_generic.h"

namespace engine::codec::jbig2 {
namespace {

// Real dictionaries hold up to a few hundred patterns (one per grey level).
constexpr std::uint64_t kMaxPatterns = 1 << 16;

struct HalftoneParams {
  bool mmr = false;
  int template_id = 0;
  bool enable_skip = false;
  ComposeOp op = ComposeOp::kOr;
  int default_pixel = 0;
  std::uint32_t grid_width = 0;
  std::uint32_t grid_height = 0;
  std::int64_t grid_x = 0;
  std::int64_t grid_y = 0;
  // Grid offsets and steps are in 1/256 pixel. The steps are read unsigned but held signed, so
  // that CellOrigin can subtract their products without wrapping.
  std::int64_t step_x = 0;
  std::int64_t step_y = 0;
};

// The fields must be read in exactly this order. They take 21 bytes, after which the reader stands
// at the coded grey-scale data.
HalftoneParams ReadHalftoneParams(ByteReader& reader) {
  HalftoneParams p;
  int flags = reader.U8();
  p.mmr = flags & 1;
  p.template_id = (flags >> 1) & 3;
  p.enable_skip = (flags >> 3) & 1;
  p.op = ToComposeOp((flags >> 4) & 7);
  p.default_pixel = (flags >> 7) & 1;
  p.grid_width = reader.U32();
  p.grid_height = reader.U32();
  p.grid_x = reader.S32();
  p.grid_y = reader.S32();
  p.step_x = reader.U16();
  p.step_y = reader.U16();
  return p;
}

// Where the grid cell (column n, row m) puts its pattern, in region pixels.
struct Cell {
  std::int64_t x;
  std::int64_t y;
};

// A non-zero step_y tilts the grid. With offsets 0, step_x = 2048 and step_y = 0, row 1, column 2
// lands at x = 4096 >> 8 = 16 and y = 2048 >> 8 = 8. The shift rounds down, so a cell slightly
// left of the region gets -1, not 0.
Cell CellOrigin(const HalftoneParams& p, std::int64_t m, std::int64_t n) {
  return {(p.grid_x + m * p.step_y + n * p.step_x) >> 8, (p.grid_y + m * p.step_x - n * p.step_y) >> 8};
}

// Cells whose pattern would fall wholly outside the region are not coded.
Image SkipMap(Budget& budget, const HalftoneParams& p, const RegionInfo& info, const Image& pattern) {
  Image skip = Image::Make(budget, p.grid_width, p.grid_height);
  budget.ChargeWork(static_cast<std::uint64_t>(p.grid_width) * p.grid_height);
  for (std::int64_t m = 0; m < p.grid_height; ++m) {
    for (std::int64_t n = 0; n < p.grid_width; ++n) {
      Cell c = CellOrigin(p, m, n);
      // A pattern 8 wide at x = -8 covers columns -8 to -1 and is skipped; at x = -7 it still
      // shows one column and is coded.
      if (c.x + pattern.Width() <= 0 || c.x >= info.width || c.y + pattern.Height() <= 0 ||
          c.y >= info.height) {
        skip.Set(n, m, 1);
      }
    }
  }
  return skip;
}

// The grey-scale image: bit planes, most significant first, each after the
// first Gray-coded against the one above it.
std::vector<std::uint32_t> DecodeGrayScale(Budget& budget, base::ByteSpan data, const HalftoneParams& p,
                                           int bits_per_value, const Image* skip) {
  // Widened before multiplying, as the product of two 32-bit sizes can exceed 32 bits.
  const std::uint64_t cells = static_cast<std::uint64_t>(p.grid_width) * p.grid_height;
  // Charged before the vector is allocated, at four bytes per value.
  budget.ChargeBytes(cells * 4);
  std::vector<std::uint32_t> values(cells, 0);
  std::vector<Image> planes(static_cast<std::size_t>(bits_per_value));
  // Decoder and contexts are shared by all arithmetic-coded planes, which form one continuous
  // stream. MMR planes are instead located by the byte position in pos.
  MqDecoder mq(data);
  Contexts contexts;
  std::size_t pos = 0;
  for (int j = bits_per_value - 1; j >= 0; --j) {
    auto& plane = planes[static_cast<std::size_t>(j)];
    if (p.mmr) {
      std::size_t used = 0;
      // The clamp yields an empty span once the data is used up; subspan must not be given an
      // offset past the end.
      plane = DecodeGenericMmr(budget, data.subspan(std::min(pos, data.size())), p.grid_width, p.grid_height, &used);
      pos += used;
    } else {
      GenericParams gp;
      gp.width = p.grid_width;
      gp.height = p.grid_height;
      gp.template_id = p.template_id;
      gp.at = DefaultGenericAt(p.template_id);
      gp.skip = skip;
      plane = DecodeGeneric(budget, mq, contexts, gp);
    }
    if (j + 1 < bits_per_value) {
      auto above = planes[static_cast<std::size_t>(j + 1)].Bits();
      auto bits = plane.Bits();
      // Works because planes are decoded from the top down, so the one above is already plain
      // binary. Coded bits 1, 1, 0 become 1, 0, 0, which is the value 4. A skipped cell is 0 in
      // every plane and stays 0.
      for (std::size_t i = 0; i < bits.size(); ++i) bits[i] ^= above[i];
    }
  }
  budget.ChargeWork(cells * static_cast<std::uint64_t>(bits_per_value));
  // With bits_per_value 0 no plane was read and every value remains 0.
  for (int j = 0; j < bits_per_value; ++j) {
    const Image& plane = planes[static_cast<std::size_t>(j)];
    for (std::uint32_t m = 0; m < p.grid_height; ++m) {
      for (std::uint32_t n = 0; n < p.grid_width; ++n) {
        values[static_cast<std::size_t>(m) * p.grid_width + n] |= static_cast<std::uint32_t>(plane.Get(n, m)) << j;
      }
    }
  }
  return values;
}

}  // namespace

// All patterns are coded side by side as one wide bitmap, which is then cut into equal pieces.
SymbolList DecodePatternDictionary(Budget& budget, base::ByteSpan data) {
  ByteReader reader(data);
  int flags = reader.U8();
  bool mmr = flags & 1;
  int template_id = (flags >> 1) & 3;
  int width = reader.U8();
  int height = reader.U8();
  // The data stores the highest pattern index, not the count. Adding 1 in 64 bits keeps 0xFFFFFFFF
  // from wrapping to 0.
  std::uint64_t count = std::uint64_t{reader.U32()} + 1;
  if (width == 0 || height == 0) base::ThrowFormat("jbig2: empty patterns");
  if (count > kMaxPatterns) base::ThrowLimit("jbig2: too many patterns");
  // Bounded by the check above: at most 65536 patterns of 255 columns, or 16711680.
  const std::int64_t total_width = static_cast<std::int64_t>(count) * width;
  Image collective;
  if (mmr) {
    collective = DecodeGenericMmr(budget, reader.Rest(), total_width, height, nullptr);
  } else {
    GenericParams gp;
    gp.width = total_width;
    gp.height = height;
    gp.template_id = template_id;
    gp.at = DefaultGenericAt(template_id);
    // The first adaptive pixel looks one pattern back.
    gp.at[0] = -width;
    gp.at[1] = 0;
    MqDecoder mq(reader.Rest());
    Contexts contexts;
    collective = DecodeGeneric(budget, mq, contexts, gp);
  }
  SymbolList patterns;
  for (std::uint64_t i = 0; i < count; ++i) {
    // With a width of 8, pattern 3 is columns 24 to 31.
    patterns.push_back(std::make_shared<const Image>(
        collective.Crop(budget, static_cast<std::int64_t>(i) * width, 0, width, height)));
  }
  return patterns;
}

// Decodes one pattern index per grid cell, then stamps the patterns row by row onto the
// background. Where patterns overlap, the later cell is combined with what earlier ones left.
Image DecodeHalftoneRegion(Budget& budget, base::ByteSpan data, const RegionInfo& info,
                           const SymbolList& patterns) {
  if (patterns.empty() || patterns.front() == nullptr) base::ThrowFormat("jbig2: halftone without patterns");
  ByteReader reader(data);
  HalftoneParams p = ReadHalftoneParams(reader);
  const std::uint64_t cells = static_cast<std::uint64_t>(p.grid_width) * p.grid_height;
  // Must precede SkipMap and DecodeGrayScale, which both allocate and loop by grid size.
  if (cells > kMaxBitmapPixels) base::ThrowLimit("jbig2: halftone grid too large");
  Image region = Image::Make(budget, info.width, info.height);
  // The background has to be in place before any pattern, because the compose operator combines
  // with it.
  if (p.default_pixel) region.Fill(1);
  Image skip;
  // The first pattern's size stands for all of them, which holds for lists from
  // DecodePatternDictionary.
  if (p.enable_skip) skip = SkipMap(budget, p, info, *patterns.front());
  const int bits_per_value = CeilLog2(patterns.size());
  std::vector<std::uint32_t> gray =
      DecodeGrayScale(budget, reader.Rest(), p, bits_per_value, p.enable_skip ? &skip : nullptr);
  const Image& first = *patterns.front();
  budget.ChargeWork(cells * (static_cast<std::uint64_t>(first.Height()) * (first.Stride() + 1) + 1));
  for (std::uint32_t m = 0; m < p.grid_height; ++m) {
    for (std::uint32_t n = 0; n < p.grid_width; ++n) {
      // The bits can express more than there are patterns: with 5 patterns and 3 bits, a value of
      // 7 is drawn as pattern 4.
      std::size_t index = std::min<std::size_t>(gray[static_cast<std::size_t>(m) * p.grid_width + n],
                                                patterns.size() - 1);
      Cell c = CellOrigin(p, m, n);
      if (patterns[index] != nullptr) region.Compose(*patterns[index], c.x, c.y, p.op);
    }
  }
  return region;
}

}  // namespace engine::codec::jbig2
