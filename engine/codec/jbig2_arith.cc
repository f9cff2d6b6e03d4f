// SPDX-License-Identifier: Apache-2.0
#include "engine/codec/jbig2_arith.h"

#include <algorithm>

#include "engine/base/error.h"

namespace engine::codec::jbig2 {
namespace {

// IAID contexts grow as 2^length; past this a symbol table is not plausible.
constexpr int kMaxIdCodeLength = 24;

}  // namespace

MqDecoder::MqDecoder(base::ByteSpan data) : data_(data) {
  c_ = static_cast<std::uint32_t>(ByteAt(0)) << 16;
  ByteIn();
  c_ <<= 7;
  ct_ -= 7;
  a_ = 0x8000;
}

// A 0xFF followed by a byte above 0x8F is a marker, and the end of the data
// acts as one: from there on the decoder is fed 1 bits without advancing.
void MqDecoder::ByteIn() {
  if (ByteAt(pos_) == 0xFF) {
    if (ByteAt(pos_ + 1) > 0x8F) {
      c_ += 0xFF00;
      ct_ = 8;
    } else {
      ++pos_;
      c_ += static_cast<std::uint32_t>(ByteAt(pos_)) << 9;
      ct_ = 7;
    }
  } else {
    ++pos_;
    c_ += static_cast<std::uint32_t>(ByteAt(pos_)) << 8;
    ct_ = 8;
  }
}

int IntDecoder::Bit(MqDecoder& mq, std::uint32_t& prev) {
  int d = mq.Decode(contexts_[prev]);
  prev = prev < 256 ? ((prev << 1) | static_cast<std::uint32_t>(d))
                    : ((((prev << 1) | static_cast<std::uint32_t>(d)) & 511) | 256);
  return d;
}

bool IntDecoder::Decode(MqDecoder& mq, std::int32_t& value) {
  struct Range {
    int bits;
    std::int64_t offset;
  };
  static constexpr Range kRanges[] = {{2, 0}, {4, 4}, {6, 20}, {8, 84}, {12, 340}, {32, 4436}};
  std::uint32_t prev = 1;
  int sign = Bit(mq, prev);
  std::size_t range = 0;
  while (range + 1 < std::size(kRanges) && Bit(mq, prev) == 1) ++range;
  std::int64_t v = 0;
  for (int i = 0; i < kRanges[range].bits; ++i) v = (v << 1) | Bit(mq, prev);
  v += kRanges[range].offset;
  if (sign && v == 0) return false;
  v = sign ? -v : v;
  value = static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
  return true;
}

IdDecoder::IdDecoder(int code_length) : code_length_(code_length) {
  if (code_length < 0 || code_length > kMaxIdCodeLength) base::ThrowLimit("jbig2: symbol code length");
  contexts_.assign(std::size_t{1} << code_length, 0);
}

std::uint32_t IdDecoder::Decode(MqDecoder& mq) {
  std::uint32_t prev = 1;
  for (int i = 0; i < code_length_; ++i) {
    prev = (prev << 1) | static_cast<std::uint32_t>(mq.Decode(contexts_[prev]));
  }
  return prev - (std::uint32_t{1} << code_length_);
}

}  // namespace engine::codec::jbig2
