// SPDX-License-Identifier: Apache-2.0
// JBIG2's MQ arithmetic decoder and the integer and symbol-ID decoders on it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/bytes.h"

namespace engine::codec::jbig2 {

// One adaptive context: probability state index << 1 | MPS.
using Contexts = std::vector<std::uint8_t>;

struct QeEntry {
  std::uint16_t qe;
  std::uint8_t next_mps;
  std::uint8_t next_lps;
  std::uint8_t switch_mps;
};

// The probability estimation state machine of the MQ coder.
inline constexpr QeEntry kQe[47] = {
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
};

class MqDecoder {
 public:
  explicit MqDecoder(base::ByteSpan data);

  // Inline: it runs once per pixel of every arithmetic-coded bitmap.
  int Decode(std::uint8_t& context) {
    const QeEntry& entry = kQe[context >> 1 < 47 ? context >> 1 : 46];
    int mps = context & 1;
    const std::uint32_t qe = entry.qe;
    a_ -= qe;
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
    int d = mps;
    if (lps) {
      d = 1 - mps;
      if (entry.switch_mps) mps = 1 - mps;
      context = static_cast<std::uint8_t>((entry.next_lps << 1) | mps);
    } else {
      context = static_cast<std::uint8_t>((entry.next_mps << 1) | mps);
    }
    do {
      if (ct_ == 0) ByteIn();
      a_ <<= 1;
      c_ <<= 1;
      --ct_;
    } while ((a_ & 0x8000) == 0);
    return d;
  }

 private:
  std::uint8_t ByteAt(std::size_t i) const { return i < data_.size() ? data_[i] : 0xFF; }
  void ByteIn();

  base::ByteSpan data_;
  std::size_t pos_ = 0;
  std::uint32_t c_ = 0;
  std::uint32_t a_ = 0;
  int ct_ = 0;
};

// The IAx integer decoders (IADH, IADW, IAEX, IAAI, IADT, IAFS, IADS, IAIT,
// IARI, IARDW, IARDH, IARDX, IARDY), each with its own 512 contexts.
class IntDecoder {
 public:
  IntDecoder() : contexts_(512, 0) {}
  // False for the out-of-band value.
  bool Decode(MqDecoder& mq, std::int32_t& value);

 private:
  int Bit(MqDecoder& mq, std::uint32_t& prev);
  Contexts contexts_;
};

// IAID: symbol IDs as fixed-length binary numbers, one context per prefix.
class IdDecoder {
 public:
  explicit IdDecoder(int code_length);
  std::uint32_t Decode(MqDecoder& mq);

 private:
  int code_length_;
  Contexts contexts_;
};

}  // namespace engine::codec::jbig2
