// SPDX-License-Identifier: Apache-2.0
// Generic regions (arithmetic templates 0-3 or MMR) and generic refinement.
#pragma once

#include <array>
#include <cstddef>

#include "engine/codec/jbig2_arith.h"
#include "engine/codec/jbig2_internal.h"

namespace engine::codec::jbig2 {

struct GenericParams {
  std::int64_t width = 0;
  std::int64_t height = 0;
  int template_id = 0;
  bool tpgdon = false;
  // Adaptive pixels A1..A4 as (x, y) pairs; templates 1-3 use only A1.
  std::array<int, 8> at{};
  // Pixels set here are not coded and stay 0 (halftone skipping).
  const Image* skip = nullptr;
};

// The adaptive pixels a template has when nothing moves them.
std::array<int, 8> DefaultGenericAt(int template_id);
std::size_t GenericContextCount(int template_id);
Image DecodeGeneric(Budget& budget, MqDecoder& mq, Contexts& contexts, const GenericParams& params);

// An MMR-coded bitmap; `consumed` receives the bytes it used.
Image DecodeGenericMmr(Budget& budget, base::ByteSpan data, std::int64_t width, std::int64_t height,
                       std::size_t* consumed);

struct RefinementParams {
  std::int64_t width = 0;
  std::int64_t height = 0;
  int template_id = 0;
  bool tpgron = false;
  const Image* reference = nullptr;  // required
  std::int64_t dx = 0;
  std::int64_t dy = 0;
  // RA1 (in the bitmap being decoded) and RA2 (in the reference), template 0 only.
  std::array<int, 4> at{-1, -1, -1, -1};
};

std::size_t RefinementContextCount(int template_id);
Image DecodeRefinement(Budget& budget, MqDecoder& mq, Contexts& contexts, const RefinementParams& params);

}  // namespace engine::codec::jbig2
