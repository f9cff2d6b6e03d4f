// SPDX-License-Identifier: Apache-2.0
// LZWDecode: 9 to 12 bit codes, MSB first, 256 clears the table, 257 ends.
#include <array>
#include <cstdint>

#include "engine/codec/byte_sink.h"
#include "engine/codec/filters.h"

namespace engine::codec {
namespace {

constexpr int kClearCode = 256;
constexpr int kEndCode = 257;
constexpr int kFirstFreeCode = 258;
constexpr int kTableSize = 4096;
constexpr int kMaxCodeWidth = 12;

class BitReader {
 public:
  explicit BitReader(base::ByteSpan in) : in_(in) {}

  // -1 once fewer than `bits` bits remain: trailing pad bits are not a code.
  int Read(int bits) {
    while (count_ < bits) {
      if (pos_ >= in_.size()) return -1;
      acc_ = (acc_ << 8) | in_[pos_++];
      count_ += 8;
    }
    count_ -= bits;
    return static_cast<int>((acc_ >> count_) & ((1u << bits) - 1));
  }

 private:
  base::ByteSpan in_;
  std::size_t pos_ = 0;
  std::uint32_t acc_ = 0;  // only the low count_ bits matter; older bits may wrap away
  int count_ = 0;
};

class LzwTable {
 public:
  explicit LzwTable(int early_change) : early_(early_change) {
    for (int i = 0; i < 256; ++i) {
      auto b = static_cast<std::uint8_t>(i);
      entries_[i] = {0, b, b, 1};
    }
    Reset();
  }

  void Reset() {
    next_ = kFirstFreeCode;
    width_ = 9;
    prev_ = -1;
  }

  int Width() const { return width_; }

  // Writes the string of `code` and grows the table as the encoder did.
  // False for a code the table cannot hold yet: the data is damaged.
  bool Decode(int code, internal::ByteSink& sink, bool& full) {
    if (prev_ < 0) {
      if (code >= kClearCode) return false;
    } else if (code < next_) {
      Add(prev_, entries_[code].first);
    } else if (code == next_) {
      // The encoder used the entry it was just making: prev + prev's first byte.
      Add(prev_, entries_[prev_].first);
    } else {
      return false;
    }
    prev_ = code;
    full = !Emit(code, sink);
    return true;
  }

 private:
  struct Entry {
    std::uint16_t prefix;
    std::uint8_t last;
    std::uint8_t first;
    std::uint16_t length;
  };

  void Add(int prefix, std::uint8_t byte) {
    // A full table stays frozen until the encoder sends a clear code.
    if (next_ >= kTableSize) return;
    const Entry& p = entries_[prefix];
    entries_[next_] = {static_cast<std::uint16_t>(prefix), byte, p.first,
                       static_cast<std::uint16_t>(p.length + 1)};
    ++next_;
    if (next_ + early_ >= (1 << width_) && width_ < kMaxCodeWidth) ++width_;
  }

  bool Emit(int code, internal::ByteSink& sink) {
    std::size_t length = entries_[code].length;
    for (std::size_t i = length; i-- > 0;) {
      scratch_[i] = entries_[code].last;
      code = entries_[code].prefix;
    }
    return sink.Append(scratch_.data(), length);
  }

  int early_;
  int next_ = kFirstFreeCode;
  int width_ = 9;
  int prev_ = -1;
  std::array<Entry, kTableSize> entries_;
  std::array<std::uint8_t, kTableSize> scratch_;  // the longest string is one per table entry
};

}  // namespace

FilterStatus LzwDecode(base::ByteSpan in, int early_change, std::size_t max_out,
                       base::Bytes& out) {
  internal::ByteSink sink(out, max_out);
  BitReader bits(in);
  LzwTable table(early_change != 0 ? 1 : 0);
  for (;;) {
    int code = bits.Read(table.Width());
    if (code < 0) return FilterStatus::kTruncated;
    if (code == kEndCode) return FilterStatus::kOk;
    if (code == kClearCode) {
      table.Reset();
      continue;
    }
    bool full = false;
    if (!table.Decode(code, sink, full)) return FilterStatus::kTruncated;
    if (full) return FilterStatus::kLimit;
  }
}

}  // namespace engine::codec
