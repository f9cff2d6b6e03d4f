// SPDX-License-Identifier: Apache-2.0
// FlateDecode and the three text/run-length filters. LZW and the predictors
// live in lzw.cc and predictor.cc.
#define ZLIB_CONST
#include "engine/codec/filters.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

#include "engine/codec/byte_sink.h"

namespace engine::codec {
namespace {

using internal::ByteSink;

// Inflate writes into this scratch first so the caller's buffer only ever
// grows by what the cap still allows.
constexpr std::size_t kInflateChunk = 16 * 1024;

bool HasZlibHeader(base::ByteSpan in) {
  if (in.size() < 2) return false;
  unsigned cmf = in[0];
  unsigned flg = in[1];
  return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0;
}

// zlib counts input in uInt, so a span larger than that is fed in pieces.
void Refill(z_stream& zs, base::ByteSpan in, std::size_t& fed) {
  if (zs.avail_in != 0 || fed >= in.size()) return;
  std::size_t piece = std::min<std::size_t>(in.size() - fed, UINT_MAX);
  zs.next_in = in.data() + fed;
  zs.avail_in = static_cast<uInt>(piece);
  fed += piece;
}

// One pass over the input; window_bits 15 expects a zlib header, -15 raw
// deflate. `produced` tells the caller whether a retry is still clean.
FilterStatus Inflate(base::ByteSpan in, int window_bits, ByteSink& sink, bool& produced) {
  z_stream zs{};
  if (inflateInit2(&zs, window_bits) != Z_OK) return FilterStatus::kTruncated;
  std::array<std::uint8_t, kInflateChunk> chunk;
  std::size_t fed = 0;
  FilterStatus status = FilterStatus::kTruncated;
  for (;;) {
    Refill(zs, in, fed);
    zs.next_out = chunk.data();
    zs.avail_out = static_cast<uInt>(chunk.size());
    int rc = inflate(&zs, Z_NO_FLUSH);
    std::size_t got = chunk.size() - zs.avail_out;
    produced = produced || got != 0;
    if (!sink.Append(chunk.data(), got)) {
      status = FilterStatus::kLimit;
      break;
    }
    if (rc == Z_STREAM_END) status = FilterStatus::kOk;
    // Z_BUF_ERROR here means the input ran out: inflate always has output room.
    if (rc != Z_OK) break;
  }
  inflateEnd(&zs);
  return status;
}

bool IsPdfWhite(std::uint8_t c) {
  return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

int HexValue(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes the first `count` bytes of a base-85 group; a group above 2^32 - 1
// cannot come from any encoder and counts as damage.
FilterStatus EmitA85(std::uint64_t value, int count, ByteSink& sink) {
  if (value > 0xFFFFFFFFu) return FilterStatus::kTruncated;
  for (int i = 0; i < count; ++i) {
    if (!sink.Put(static_cast<std::uint8_t>(value >> (24 - 8 * i)))) return FilterStatus::kLimit;
  }
  return FilterStatus::kOk;
}

// A final group of n characters stands for n - 1 bytes, the rest padded with
// the highest digit so the kept bytes round correctly.
FilterStatus FlushA85(std::uint64_t value, int n, FilterStatus status, ByteSink& sink) {
  if (n == 0) return status;
  if (n == 1) return FilterStatus::kTruncated;
  for (int i = n; i < 5; ++i) value = value * 85 + 84;
  FilterStatus emitted = EmitA85(value, n - 1, sink);
  return emitted == FilterStatus::kOk ? status : emitted;
}

}  // namespace

FilterStatus FlateDecode(base::ByteSpan in, std::size_t max_out, base::Bytes& out) {
  ByteSink sink(out, max_out);
  bool produced = false;
  if (HasZlibHeader(in)) {
    FilterStatus status = Inflate(in, 15, sink, produced);
    // Some writers emit raw deflate whose first bytes happen to pass the
    // header check; only a pass that yielded nothing is safe to redo.
    if (status != FilterStatus::kTruncated || produced) return status;
  }
  return Inflate(in, -15, sink, produced);
}

FilterStatus AsciiHexDecode(base::ByteSpan in, std::size_t max_out, base::Bytes& out) {
  ByteSink sink(out, max_out);
  FilterStatus status = FilterStatus::kOk;
  int high = -1;
  for (std::uint8_t c : in) {
    if (IsPdfWhite(c)) continue;
    if (c == '>') break;
    int v = HexValue(c);
    if (v < 0) {
      status = FilterStatus::kTruncated;
      break;
    }
    if (high < 0) {
      high = v;
      continue;
    }
    if (!sink.Put(static_cast<std::uint8_t>(high << 4 | v))) return FilterStatus::kLimit;
    high = -1;
  }
  if (high >= 0 && !sink.Put(static_cast<std::uint8_t>(high << 4))) return FilterStatus::kLimit;
  return status;
}

FilterStatus Ascii85Decode(base::ByteSpan in, std::size_t max_out, base::Bytes& out) {
  ByteSink sink(out, max_out);
  std::uint64_t value = 0;
  int n = 0;
  for (std::uint8_t c : in) {
    if (IsPdfWhite(c)) continue;
    if (c == '~') break;
    if (c == 'z' && n == 0) {
      FilterStatus s = EmitA85(0, 4, sink);
      if (s != FilterStatus::kOk) return s;
      continue;
    }
    if (c < '!' || c > 'u') return FlushA85(value, n, FilterStatus::kTruncated, sink);
    value = value * 85 + (c - '!');
    if (++n < 5) continue;
    FilterStatus s = EmitA85(value, 4, sink);
    if (s != FilterStatus::kOk) return s;
    value = 0;
    n = 0;
  }
  return FlushA85(value, n, FilterStatus::kOk, sink);
}

FilterStatus RunLengthDecode(base::ByteSpan in, std::size_t max_out, base::Bytes& out) {
  ByteSink sink(out, max_out);
  std::size_t i = 0;
  while (i < in.size()) {
    unsigned length = in[i++];
    if (length == 128) return FilterStatus::kOk;
    if (length < 128) {
      std::size_t want = length + 1;
      std::size_t have = std::min(want, in.size() - i);
      if (!sink.Append(in.data() + i, have)) return FilterStatus::kLimit;
      i += have;
      if (have < want) return FilterStatus::kTruncated;
      continue;
    }
    if (i >= in.size()) return FilterStatus::kTruncated;
    std::array<std::uint8_t, 128> run;
    run.fill(in[i++]);
    if (!sink.Append(run.data(), 257 - length)) return FilterStatus::kLimit;
  }
  return FilterStatus::kOk;
}

}  // namespace engine::codec
