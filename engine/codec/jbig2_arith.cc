// SPDX-License-Identifier: Apache-2.0
#include "engine/codec/jbig2_arith.h"

#include <algorithm>
#include <array>

#include "engine/base/error.h"

namespace engine::codec::jbig2 {
namespace {

struct QeEntry {
  std::uint16_t qe;
  std::uint8_t next_mps;
  std::uint8_t next_lps;
  std::uint8_t switch_mps;
};

// The probability estimation state machine of the MQ coder.
constexpr std::array<QeEntry, 47> kQe = {{
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
}};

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

void MqDecoder::Renormalize() {
  do {
    if (ct_ == 0) ByteIn();
    a_ <<= 1;
    c_ <<= 1;
    --ct_;
  } while ((a_ & 0x8000) == 0);
}

int MqDecoder::Decode(std::uint8_t& context) {
  const QeEntry& entry = kQe[std::min<std::size_t>(context >> 1, kQe.size() - 1)];
  int mps = context & 1;
  std::uint32_t qe = entry.qe;
  a_ -= qe;
  int d;
  bool lps;
  if ((c_ >> 16) < qe) {
    // The lower sub-interval; which symbol owns it depends on the sizes.
    lps = a_ >= qe;
    a_ = qe;
  } else {
    c_ -= qe << 16;
    if (a_ & 0x8000) return mps;
    lps = a_ < qe;
  }
  if (lps) {
    d = 1 - mps;
    if (entry.switch_mps) mps = 1 - mps;
    context = static_cast<std::uint8_t>((entry.next_lps << 1) | mps);
  } else {
    d = mps;
    context = static_cast<std::uint8_t>((entry.next_mps << 1) | mps);
  }
  Renormalize();
  return d;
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
