// SPDX-License-Identifier: Apache-2.0
#include "engine/codec/jbig2_generic.h"

#include <algorithm>

#include "engine/base/error.h"
#include "engine/codec/fax_internal.h"

namespace engine::codec::jbig2 {
namespace {

// Template pixels as runs on the rows above and on the current row: pixels
// x_min..x_max of row dy fill contiguous context bits, the last at `shift`.
struct Window {
  // Row offset from the pixel being decoded: 0 is its own row, -1 the row above.
  int dy;
  // Both ends are column offsets from the current pixel and both are included. The pixel at x_min
  // takes the highest bit: {-1, -2, 2, 5} is five pixels in bits 9 down to 5.
  int x_min;
  int x_max;
  int shift;
};

// An adaptive pixel at its default place must land on the same bit in both forms, so that either
// one addresses the same contexts. In template 0, A1 has bit 4, and its default (3, -1) is the
// last pixel of the window {-1, -3, 3, 4}, again bit 4.
struct TemplateShape {
  // The fixed pixels alone, and the fixed pixels together with the adaptive
  // ones where they sit by default: then every pixel is in a window.
  std::array<Window, 3> fixed;
  std::array<Window, 3> with_defaults;
  // Template 3 counts two windows and its third entry is filler. The last counted window must be
  // the current row, because DecodeGenericRow feeds that one from decoded pixels.
  int window_count;
  std::array<int, 4> at_shift;
  int at_count;
  // The context of the pseudo-pixel that flags a row as typical.
  std::uint32_t typical_context;
};

constexpr TemplateShape kShapes[4] = {
    {{{{-2, -1, 1, 12}, {-1, -2, 2, 5}, {0, -4, -1, 0}}},
     {{{-2, -2, 2, 11}, {-1, -3, 3, 4}, {0, -4, -1, 0}}}, 3, {4, 10, 11, 15}, 4, 0x9B25},
    {{{{-2, -1, 2, 9}, {-1, -2, 2, 4}, {0, -3, -1, 0}}},
     {{{-2, -1, 2, 9}, {-1, -2, 3, 3}, {0, -3, -1, 0}}}, 3, {3, 0, 0, 0}, 1, 0x0795},
    {{{{-2, -1, 1, 7}, {-1, -2, 1, 3}, {0, -2, -1, 0}}},
     {{{-2, -1, 1, 7}, {-1, -2, 2, 2}, {0, -2, -1, 0}}}, 3, {2, 0, 0, 0}, 1, 0x00E5},
    {{{{-1, -3, 1, 5}, {0, -4, -1, 0}, {0, 0, 0, 0}}},
     {{{-1, -3, 2, 4}, {0, -4, -1, 0}, {0, 0, 0, 0}}}, 2, {4, 0, 0, 0}, 1, 0x0195},
};

// DecodeGeneric calls this before anything else uses the id: DefaultGenericAt and
// GenericContextCount do not reject a bad id, they answer as for templates 2 and 3.
const TemplateShape& ShapeOf(int template_id) {
  if (template_id < 0 || template_id > 3) base::ThrowFormat("jbig2: bad template");
  return kShapes[template_id];
}

// How one region forms its contexts: windows, plus the adaptive pixels that
// were moved from their default places.
struct ContextPlan {
  std::array<Window, 3> windows;
  int window_count = 0;
  std::array<int, 4> at_x{};
  std::array<int, 4> at_y{};
  std::array<int, 4> at_shift{};
  // Stays 0 when all adaptive pixels are at their defaults, which allows the fast path in
  // DecodeGenericRow.
  int at_count = 0;
};

// Moving a single adaptive pixel switches all of the template's adaptive pixels to individual
// reads, since the fixed windows contain none of them. Only the first at_count pairs are compared,
// so the unused pairs of templates 1 to 3 have no effect.
ContextPlan MakePlan(const TemplateShape& shape, int template_id, const std::array<int, 8>& at) {
  ContextPlan plan;
  plan.window_count = shape.window_count;
  const std::array<int, 8> defaults = DefaultGenericAt(template_id);
  bool moved = !std::equal(at.begin(), at.begin() + 2 * shape.at_count, defaults.begin());
  plan.windows = moved ? shape.fixed : shape.with_defaults;
  if (moved) {
    plan.at_count = shape.at_count;
    for (std::size_t k = 0; k < static_cast<std::size_t>(shape.at_count); ++k) {
      plan.at_x[k] = at[2 * k];
      plan.at_y[k] = at[2 * k + 1];
      plan.at_shift[k] = shape.at_shift[k];
    }
  }
  return plan;
}

// One row of a generic region. The windows slide along the row, so each
// step reads only the pixels entering them; N windows, known at compile time,
// keep the inner loop free of loops.
template <int N>
void DecodeGenericRow(MqDecoder& mq, Contexts& contexts, const GenericParams& params, const ContextPlan& plan,
                      Image& image, int y) {
  const int width = image.Width();
  std::array<const std::uint8_t*, N> rows{};
  std::array<std::uint32_t, N> window{};
  std::array<std::uint32_t, N> mask{};
  std::array<int, N> ahead{};
  // Pixels left or right of the image, and whole rows above it (null here), count as 0.
  auto bit = [width](const std::uint8_t* row, int x) -> std::uint32_t {
    return row != nullptr && x >= 0 && x < width ? (row[x >> 3] >> (7 - (x & 7))) & 1u : 0u;
  };
  for (std::size_t r = 0; r < N; ++r) {
    const Window& w = plan.windows[r];
    // The last window is the current row, filled by the pixels decoded.
    if (r + 1 < N && y + w.dy >= 0) rows[r] = image.Row(y + w.dy).data();
    // Keeps a window to its own pixels, so that older ones do not spill into the neighbouring
    // context bits. Five pixels give 0x1F.
    mask[r] = (1u << (w.x_max - w.x_min + 1)) - 1;
    // Offset of the pixel that enters when the window moves on from x: at x + 1 its right end is x
    // + 1 + x_max.
    ahead[r] = w.x_max + 1;
    // Fills the window for x = 0. The current row has a null pointer here and so starts as all
    // zeros.
    for (int xx = w.x_min; xx <= w.x_max; ++xx) window[r] = (window[r] << 1) | bit(rows[r], xx);
  }
  std::uint8_t* out = image.Row(y).data();
  const bool plain = plan.at_count == 0 && params.skip == nullptr;
  for (int x = 0; x < width; ++x) {
    std::uint32_t context = 0;
    for (std::size_t r = 0; r < N; ++r) context |= window[r] << plan.windows[r].shift;
    // A skipped pixel keeps this 0 and still enters the current row's window below, so later
    // contexts see it as 0.
    std::uint32_t pixel = 0;
    if (plain) {
      pixel = static_cast<std::uint32_t>(mq.Decode(contexts[context]));
    } else {
      for (std::size_t k = 0; k < static_cast<std::size_t>(plan.at_count); ++k) {
        context |= static_cast<std::uint32_t>(image.Get(x + plan.at_x[k], y + plan.at_y[k])) << plan.at_shift[k];
      }
      // A skipped pixel must not touch the decoder: no decision was coded for it, and reading one
      // would put every later pixel out of step.
      if (params.skip == nullptr || params.skip->Get(x, y) == 0) {
        pixel = static_cast<std::uint32_t>(mq.Decode(contexts[context]));
      }
    }
    // Only 1 bits are written, so the row has to start out zeroed. The leftmost pixel is the top
    // bit: x = 10 sets 0x20 in byte 1.
    if (pixel) out[x >> 3] = static_cast<std::uint8_t>(out[x >> 3] | (0x80 >> (x & 7)));
    for (std::size_t r = 0; r + 1 < N; ++r) window[r] = ((window[r] << 1) | bit(rows[r], x + ahead[r])) & mask[r];
    window[N - 1] = ((window[N - 1] << 1) | pixel) & mask[N - 1];
  }
}

}  // namespace

std::array<int, 8> DefaultGenericAt(int template_id) {
  if (template_id == 0) return {3, -1, -3, -1, 2, -2, -2, -2};
  if (template_id == 1) return {3, -1, 0, 0, 0, 0, 0, 0};
  return {2, -1, 0, 0, 0, 0, 0, 0};
}

// One context per value of the template's bits. With the defaults, template 0 has windows of 5, 7
// and 4 pixels, hence 16 bits.
std::size_t GenericContextCount(int template_id) {
  return template_id == 0 ? std::size_t{1} << 16 : template_id == 1 ? std::size_t{1} << 13 : std::size_t{1} << 10;
}

// Contexts are reset only when the table is too small. A caller that passes the same table again
// continues with the adapted states, as DecodeGrayScale does across its bit planes.
Image DecodeGeneric(Budget& budget, MqDecoder& mq, Contexts& contexts, const GenericParams& params) {
  const TemplateShape& shape = ShapeOf(params.template_id);
  const ContextPlan plan = MakePlan(shape, params.template_id, params.at);
  if (contexts.size() < GenericContextCount(params.template_id)) {
    contexts.assign(GenericContextCount(params.template_id), 0);
  }
  Image image = Image::Make(budget, params.width, params.height);
  int ltp = 0;
  for (int y = 0; y < image.Height(); ++y) {
    // The extra 1 makes rows of zero width cost something too, so a huge height cannot loop for
    // free.
    budget.ChargeWork(static_cast<std::uint64_t>(image.Width()) + 1);
    if (params.tpgdon) {
      // The decoded bit says whether typicality changes, not whether this row is typical. Bits 0,
      // 1, 0, 1 give ltp 0, 1, 1, 0: rows 1 and 2 repeat row 0, and row 3 is coded again.
      ltp ^= mq.Decode(contexts[shape.typical_context]);
      if (ltp) {
        image.CopyRow(y - 1, y);
        continue;
      }
    }
    if (plan.window_count == 3) {
      DecodeGenericRow<3>(mq, contexts, params, plan, image, y);
    } else {
      DecodeGenericRow<2>(mq, contexts, params, plan, image, y);
    }
  }
  return image;
}

Image DecodeGenericMmr(Budget& budget, base::ByteSpan data, std::int64_t width, std::int64_t height,
                       std::size_t* consumed) {
  Image image = Image::Make(budget, width, height);
  budget.ChargeWork(static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height));
  std::size_t used = fax::DecodeMmr(data, image.Width(), image.Height(), image.Stride(), image.Bits());
  // The byte count lets a caller find the next bitmap in the same data; callers with a single
  // bitmap pass null.
  if (consumed != nullptr) *consumed = used;
  return image;
}

std::size_t RefinementContextCount(int template_id) {
  return template_id == 0 ? std::size_t{1} << 13 : std::size_t{1} << 10;
}

namespace {

// Builds the context from pixels already decoded and from the reference around the same spot. The
// offset is subtracted because (dx, dy) places the reference within the new bitmap: with dx = 2,
// pixel x = 5 lies over reference column 3.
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
  // The single set bit is that of the reference pixel directly under the current one, r(0, 0): bit
  // 8 in template 0, bit 7 in template 1.
  const std::uint32_t typical_context = params.template_id == 0 ? 0x0100 : 0x0080;
  int ltp = 0;
  for (int y = 0; y < image.Height(); ++y) {
    // A refined pixel costs about two generic ones.
    budget.ChargeWork(2 * static_cast<std::uint64_t>(image.Width()) + 1);
    // Toggles as in DecodeGeneric, but a typical row is not copied whole. It only lets pixels with
    // a uniform reference neighbourhood go uncoded; the others are still decoded.
    if (params.tpgron) ltp ^= mq.Decode(contexts[typical_context]);
    for (int x = 0; x < image.Width(); ++x) {
      if (ltp) {
        int uniform = UniformNeighbourhood(ref, x - params.dx, y - params.dy);
        if (uniform >= 0) {
          image.Set(x, y, uniform);
          continue;
        }
      }
      // Reads the image while it is being filled, so pixels must be decoded left to right and top
      // to bottom.
      if (mq.Decode(contexts[RefinementContext(image, ref, params, x, y)])) image.Set(x, y, 1);
    }
  }
  return image;
}

}  // namespace engine::codec::jbig2
