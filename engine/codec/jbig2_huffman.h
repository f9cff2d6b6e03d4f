// SPDX-License-Identifier: Apache-2.0
// JBIG2's Huffman tables: the fifteen standard ones and table segments.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/base/bytes.h"
#include "engine/codec/fax_internal.h"

namespace engine::codec::jbig2 {

using BitReader = fax::BitReader;

struct HuffmanLine {
  enum Kind : std::uint8_t { kNormal, kLower, kUpper, kOob };
  int prefix_length;
  int range_length;
  std::int64_t range_low;
  Kind kind = kNormal;
};

class HuffmanTable {
 public:
  // Assigns the prefix codes in line order; throws kFormat for lines that no
  // prefix code can have.
  explicit HuffmanTable(std::vector<HuffmanLine> lines);

  // False for the out-of-band value. Throws kFormat for a bit pattern that no
  // line has or for data that ran out.
  bool Decode(BitReader& reader, std::int32_t& value) const;
  bool HasOob() const { return has_oob_; }

 private:
  static constexpr int kMaxPrefix = 32;
  std::vector<HuffmanLine> lines_;  // by prefix length, line order kept within one length
  std::array<std::uint32_t, kMaxPrefix + 1> first_code_{};
  std::array<std::uint32_t, kMaxPrefix + 1> count_{};
  std::array<std::uint32_t, kMaxPrefix + 1> first_line_{};
  int max_length_ = 0;
  bool has_oob_ = false;
};

// Tables B.1 to B.15; `number` outside 1..15 throws kFormat.
const HuffmanTable& StandardTable(int number);
// The lines of a standard table, as listed.
std::vector<HuffmanLine> StandardTableLines(int number);

// A table segment (type 53).
HuffmanTable ReadTableSegment(base::ByteSpan data);

// n bits (0..32) as an unsigned number; throws kFormat past the end.
std::uint32_t ReadBits(BitReader& reader, int n);

}  // namespace engine::codec::jbig2
