// SPDX-License-Identifier: Apache-2.0
// The general stream filters: bytes and plain parameters in, bytes out.
// Every decoder appends to `out` and never lets it grow past `max_out`; on
// damaged input it keeps what decoded so far and says so in its status.
#pragma once

#include <cstddef>

#include "engine/base/bytes.h"

namespace engine::codec {

enum class FilterStatus {
  kOk,         // the input decoded to its end (or its end-of-data marker)
  kTruncated,  // the input ended early or was damaged; `out` holds what decoded
  kLimit,      // `max_out` was reached; `out` holds exactly `max_out` bytes
};

struct PredictorParams {
  int predictor = 1;  // 1 none, 2 TIFF, 10..15 PNG
  int colors = 1;
  int bits_per_component = 8;
  int columns = 1;
};

// max_out caps the size of `out` as a whole, bytes already in it included; it
// is never reserved past either. kLimit only when more output was still due.

// A zlib stream; data whose header is invalid, or that fails before yielding
// a byte, is read again as raw deflate. A stream that stops before its end
// (or whose checksum is wrong) keeps every inflated byte and says kTruncated.
FilterStatus FlateDecode(base::ByteSpan in, std::size_t max_out, base::Bytes& out);
// early_change: 1 (the default) or 0; other values count as 1. Input that ends
// without the end-of-data code, or a code the table cannot hold yet, is
// kTruncated.
FilterStatus LzwDecode(base::ByteSpan in, int early_change, std::size_t max_out, base::Bytes& out);
// For these three, writers often omit the end marker, so input that simply
// runs out is kOk; a character outside the alphabet (or a broken run) stops
// the decoder with kTruncated.
FilterStatus AsciiHexDecode(base::ByteSpan in, std::size_t max_out, base::Bytes& out);
FilterStatus Ascii85Decode(base::ByteSpan in, std::size_t max_out, base::Bytes& out);
FilterStatus RunLengthDecode(base::ByteSpan in, std::size_t max_out, base::Bytes& out);
// Undoes a TIFF or PNG predictor; predictor 1 (or an unknown one) returns the
// input unchanged. Invalid parameters (columns < 1, colors < 1, bpc not in
// 1,2,4,8,16, a row size that overflows) also return the input unchanged.
// PNG predictors follow each row's own filter byte (an unknown byte means no
// filter); a short final row is decoded as far as it goes.
base::Bytes UnPredict(const PredictorParams& params, base::Bytes data);

}  // namespace engine::codec
