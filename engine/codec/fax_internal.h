// SPDX-License-Identifier: Apache-2.0
// The row coder behind CCITTFaxDecode, shared with JBIG2's MMR regions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/base/bytes.h"

namespace engine::codec::fax {

// Widest row the filter decodes: far past any scanner, small enough that a
// row buffer is never a memory risk.
inline constexpr int kMaxColumns = 1 << 20;

// Reads bits most significant first. Bits past the end read as 0 so that a
// look-ahead near the end never fails; callers ask Overran() to tell the
// difference between real zeros and padding.
class BitReader {
 public:
  explicit BitReader(base::ByteSpan data) : data_(data) {}

  // The next n bits (n <= 24) without consuming them.
  std::uint32_t Peek(int n) const;
  void Skip(std::size_t n) { pos_ += n; }
  int ReadBit();
  std::uint32_t ReadBits(int n);
  void AlignToByte() { pos_ = (pos_ + 7) & ~std::size_t{7}; }
  bool AtEnd() const { return pos_ >= TotalBits(); }
  bool Overran() const { return pos_ > TotalBits(); }
  std::size_t BitsLeft() const { return AtEnd() ? 0 : TotalBits() - pos_; }
  // Bytes touched so far, a partly read byte counting as read.
  std::size_t BytesConsumed() const;

 private:
  std::size_t TotalBits() const { return data_.size() * 8; }

  base::ByteSpan data_;
  std::size_t pos_ = 0;
};

// One row as the positions where the colour flips, the row starting white:
// entries 0, 2, 4 ... start black runs, entries 1, 3 ... start white runs.
// Every entry is below the row width and the list never decreases.
using Changes = std::vector<int>;

enum class RowStatus {
  kOk,
  kBadCode,    // a bit pattern that no code of the current mode starts with
  kEndOfData,  // the data ended inside the row
};

// A variable-length code: `bits` holds the code right-aligned in `length` bits.
struct Code {
  std::uint16_t bits;
  std::uint8_t length;
  std::int16_t value;
};

// The run-length code tables: terminating codes (values 0-63), make-up codes
// (64-1728) and the extended make-up codes (1792-2560) that both colours share.
std::span<const Code> WhiteRunCodes();
std::span<const Code> BlackRunCodes();

// Row decoders over a fixed width. Runs past the row end are clamped.
class RowDecoder {
 public:
  explicit RowDecoder(int columns) : columns_(columns) {}

  // Modified Huffman (one-dimensional) row.
  RowStatus Decode1D(BitReader& reader, Changes& row) const;
  // Two-dimensional row coded against `reference`.
  RowStatus Decode2D(BitReader& reader, const Changes& reference, Changes& row) const;

 private:
  struct RowState;
  RowStatus ReadRun(BitReader& reader, bool black, int& run) const;
  RowStatus Horizontal(BitReader& reader, RowState& state) const;
  RowStatus Uncompressed(BitReader& reader, RowState& state) const;
  RowStatus ModeStep(BitReader& reader, const Changes& reference, RowState& state) const;

  int columns_;
};

// If the reader stands on an end-of-line code, with any zero fill bits before
// it, consumes it and returns true.
bool SkipEol(BitReader& reader);

// Sets the bits of the black runs of `row` to `black` and the rest to !black,
// in `out` (at least (columns + 7) / 8 bytes).
void FillRow(const Changes& row, int columns, bool black, std::span<std::uint8_t> out);

// Decodes `height` rows of `width` pixels coded as T.6 without EOLs (JBIG2's
// MMR mode) into `bits` with 1 for black and `stride` bytes per row. Stops early
// at an EOFB or damaged data, leaving the rest 0. Returns the number of bytes
// used, a trailing EOFB included.
std::size_t DecodeMmr(base::ByteSpan data, int width, int height, int stride,
                      std::span<std::uint8_t> bits);

}  // namespace engine::codec::fax
