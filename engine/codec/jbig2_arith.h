// SPDX-License-Identifier: Apache-2.0
// JBIG2's MQ arithmetic decoder and the integer and symbol-ID decoders on it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/bytes.h"

namespace engine::codec::jbig2 {

// One adaptive context: probability state index << 1 | MPS.
using Contexts = std::vector<std::uint8_t>;

class MqDecoder {
 public:
  explicit MqDecoder(base::ByteSpan data);

  int Decode(std::uint8_t& context);
  // Bytes read so far, counting the 0xFF bytes fed in past the end.
  std::size_t Position() const { return pos_; }

 private:
  std::uint8_t ByteAt(std::size_t i) const { return i < data_.size() ? data_[i] : 0xFF; }
  void ByteIn();
  void Renormalize();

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
