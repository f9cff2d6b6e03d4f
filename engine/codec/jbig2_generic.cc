// SPDX-License-Identifier: Apache-2.0
#include "engine/codec/jbig2_generic.h"

#include "engine/base/error.h"
#include "engine/codec/fax_internal.h"

namespace engine::codec::jbig2 {
namespace {

// The fixed pixels of a template as runs on rows above and on the current row:
// pixels x_min..x_max of row dy occupy contiguous context bits ending at `shift`.
struct TemplateRow {
  int dy;
  int x_min;
  int x_max;
  int shift;
};

struct TemplateShape {
  std::array<TemplateRow, 3> rows;
  int row_count;
  std::array<int, 4> at_shift;
  int at_count;
  // The context of the pseudo-pixel that flags a row as typical.
  std::uint32_t typical_context;
};

constexpr TemplateShape kShapes[4] = {
    {{{{-2, -1, 1, 12}, {-1, -2, 2, 5}, {0, -4, -1, 0}}}, 3, {4, 10, 11, 15}, 4, 0x9B25},
    {{{{-2, -1, 2, 9}, {-1, -2, 2, 4}, {0, -3, -1, 0}}}, 3, {3, 0, 0, 0}, 1, 0x0795},
    {{{{-2, -1, 1, 7}, {-1, -2, 1, 3}, {0, -2, -1, 0}}}, 3, {2, 0, 0, 0}, 1, 0x00E5},
    {{{{-1, -3, 1, 5}, {0, -4, -1, 0}, {0, 0, 0, 0}}}, 2, {4, 0, 0, 0}, 1, 0x0195},
};

const TemplateShape& ShapeOf(int template_id) {
  if (template_id < 0 || template_id > 3) base::ThrowFormat("jbig2: bad template");
  return kShapes[template_id];
}

// Decodes one row of a generic region, the fixed template pixels kept in
// sliding windows so each step reads only the pixels entering them.
void DecodeGenericRow(MqDecoder& mq, Contexts& contexts, const GenericParams& params,
                      const TemplateShape& shape, Image& image, int y) {
  std::array<std::uint32_t, 3> window{};
  std::array<std::uint32_t, 3> mask{};
  for (int r = 0; r < shape.row_count; ++r) {
    const TemplateRow& row = shape.rows[static_cast<std::size_t>(r)];
    mask[static_cast<std::size_t>(r)] = (1u << (row.x_max - row.x_min + 1)) - 1;
    for (int xx = row.x_min; xx <= row.x_max; ++xx) {
      window[static_cast<std::size_t>(r)] = (window[static_cast<std::size_t>(r)] << 1) | image.Get(xx, y + row.dy);
    }
  }
  const int width = image.Width();
  for (int x = 0; x < width; ++x) {
    std::uint32_t context = 0;
    for (int r = 0; r < shape.row_count; ++r) {
      context |= window[static_cast<std::size_t>(r)] << shape.rows[static_cast<std::size_t>(r)].shift;
    }
    for (int k = 0; k < shape.at_count; ++k) {
      auto kk = static_cast<std::size_t>(k);
      context |= static_cast<std::uint32_t>(image.Get(x + params.at[2 * kk], y + params.at[2 * kk + 1]))
                 << shape.at_shift[kk];
    }
    int pixel = 0;
    if (params.skip == nullptr || params.skip->Get(x, y) == 0) {
      pixel = mq.Decode(contexts[context]);
      if (pixel) image.Set(x, y, 1);
    }
    for (int r = 0; r < shape.row_count; ++r) {
      const TemplateRow& row = shape.rows[static_cast<std::size_t>(r)];
      std::uint32_t in = row.dy == 0 ? static_cast<std::uint32_t>(pixel)
                                     : static_cast<std::uint32_t>(image.Get(x + 1 + row.x_max, y + row.dy));
      auto rr = static_cast<std::size_t>(r);
      window[rr] = ((window[rr] << 1) | in) & mask[rr];
    }
  }
}

}  // namespace

std::array<int, 8> DefaultGenericAt(int template_id) {
  if (template_id == 0) return {3, -1, -3, -1, 2, -2, -2, -2};
  if (template_id == 1) return {3, -1, 0, 0, 0, 0, 0, 0};
  return {2, -1, 0, 0, 0, 0, 0, 0};
}

std::size_t GenericContextCount(int template_id) {
  return template_id == 0 ? std::size_t{1} << 16 : template_id == 1 ? std::size_t{1} << 13 : std::size_t{1} << 10;
}

Image DecodeGeneric(Budget& budget, MqDecoder& mq, Contexts& contexts, const GenericParams& params) {
  const TemplateShape& shape = ShapeOf(params.template_id);
  if (contexts.size() < GenericContextCount(params.template_id)) {
    contexts.assign(GenericContextCount(params.template_id), 0);
  }
  Image image = Image::Make(budget, params.width, params.height);
  int ltp = 0;
  for (int y = 0; y < image.Height(); ++y) {
    budget.ChargeWork(static_cast<std::uint64_t>(image.Width()) + 1);
    if (params.tpgdon) {
      ltp ^= mq.Decode(contexts[shape.typical_context]);
      if (ltp) {
        image.CopyRow(y - 1, y);
        continue;
      }
    }
    DecodeGenericRow(mq, contexts, params, shape, image, y);
  }
  return image;
}

Image DecodeGenericMmr(Budget& budget, base::ByteSpan data, std::int64_t width, std::int64_t height,
                       std::size_t* consumed) {
  Image image = Image::Make(budget, width, height);
  budget.ChargeWork(static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height));
  std::size_t used = fax::DecodeMmr(data, image.Width(), image.Height(), image.Stride(), image.Bits());
  if (consumed != nullptr) *consumed = used;
  return image;
}

std::size_t RefinementContextCount(int template_id) {
  return template_id == 0 ? std::size_t{1} << 13 : std::size_t{1} << 10;
}

namespace {

std::uint32_t RefinementContext(const Image& cur, const Image& ref, const RefinementParams& p,
                                std::int64_t x, std::int64_t y) {
  std::int64_t rx = x - p.dx;
  std::int64_t ry = y - p.dy;
  auto c = [&](std::int64_t dx, std::int64_t dy) { return static_cast<std::uint32_t>(cur.Get(x + dx, y + dy)); };
  auto r = [&](std::int64_t dx, std::int64_t dy) { return static_cast<std::uint32_t>(ref.Get(rx + dx, ry + dy)); };
  if (p.template_id == 0) {
    return c(-1, 0) | c(1, -1) << 1 | c(0, -1) << 2 | c(p.at[0], p.at[1]) << 3 | r(1, 1) << 4 |
           r(0, 1) << 5 | r(p.at[2], p.at[3]) << 6 | r(1, 0) << 7 | r(0, 0) << 8 | r(-1, 0) << 9 |
           r(1, -1) << 10 | r(0, -1) << 11 | r(-1, -1) << 12;
  }
  return c(-1, 0) | c(1, -1) << 1 | c(0, -1) << 2 | c(-1, -1) << 3 | r(1, 1) << 4 | r(0, 1) << 5 |
         r(1, 0) << 6 | r(0, 0) << 7 | r(-1, 0) << 8 | r(0, -1) << 9;
}

// -1 unless the 3x3 reference pixels around (x, y) all share one value.
int UniformNeighbourhood(const Image& ref, std::int64_t x, std::int64_t y) {
  int first = ref.Get(x - 1, y - 1);
  for (std::int64_t dy = -1; dy <= 1; ++dy) {
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
      if (ref.Get(x + dx, y + dy) != first) return -1;
    }
  }
  return first;
}

}  // namespace

Image DecodeRefinement(Budget& budget, MqDecoder& mq, Contexts& contexts, const RefinementParams& params) {
  if (params.reference == nullptr) base::ThrowFormat("jbig2: refinement without reference");
  if (params.template_id < 0 || params.template_id > 1) base::ThrowFormat("jbig2: bad refinement template");
  if (contexts.size() < RefinementContextCount(params.template_id)) {
    contexts.assign(RefinementContextCount(params.template_id), 0);
  }
  const Image& ref = *params.reference;
  Image image = Image::Make(budget, params.width, params.height);
  const std::uint32_t typical_context = params.template_id == 0 ? 0x0100 : 0x0080;
  int ltp = 0;
  for (int y = 0; y < image.Height(); ++y) {
    budget.ChargeWork(static_cast<std::uint64_t>(image.Width()) + 1);
    if (params.tpgron) ltp ^= mq.Decode(contexts[typical_context]);
    for (int x = 0; x < image.Width(); ++x) {
      if (ltp) {
        int uniform = UniformNeighbourhood(ref, x - params.dx, y - params.dy);
        if (uniform >= 0) {
          image.Set(x, y, uniform);
          continue;
        }
      }
      if (mq.Decode(contexts[RefinementContext(image, ref, params, x, y)])) image.Set(x, y, 1);
    }
  }
  return image;
}

}  // namespace engine::codec::jbig2
