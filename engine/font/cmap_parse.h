// SPDX-License-Identifier: Apache-2.0
// Internal to the font module: the tokenizer shared by the CMap and ToUnicode
// parsers, the overlap resolution of their code ranges, and the reader of the
// data files installed with poppler-data.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <optional>
#include <queue>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/bytes.h"

#ifndef PDFPAGE_CMAP_DATA_DIR
#define PDFPAGE_CMAP_DATA_DIR "/usr/share/poppler"
#endif

namespace engine::font {

// Holds the cMap/ and cidToUnicode/ folders.
inline constexpr const char* kCMapDataDir = PDFPAGE_CMAP_DATA_DIR;

enum class TokenType {
  kEnd,
  kHex,      // <...>: bytes
  kString,   // (...): bytes
  kName,     // /Name: text without the slash
  kNumber,   // text
  kKeyword,  // text
  kArrayOpen,
  kArrayClose,
  kOther,  // dictionary brackets, procedure braces, stray delimiters
};

struct Token {
  TokenType type = TokenType::kEnd;
  std::string_view text;
  std::string bytes;
  // A hex string holding something other than hex digits, or a string past the
  // size a CMap entry can use: it still occupies its place but maps nothing.
  bool valid = true;
};

// PostScript-like tokens of a CMap stream. Every token consumes at least one
// byte, so loops over tokens always end.
class CMapLexer {
 public:
  explicit CMapLexer(base::ByteSpan data);
  const Token& Peek();
  Token Next();
  bool AtEnd() { return Peek().type == TokenType::kEnd; }

 private:
  Token Scan();
  void SkipSpaceAndComments();
  Token ScanHex();
  Token ScanString();
  Token ScanRegular(TokenType type);

  std::string_view data_;
  std::size_t pos_ = 0;
  std::optional<Token> peeked_;
};

// Reads the entries of a begin...end block, each starting with a hex string.
// `entry` consumes one entry's tokens (at least the first); any other token
// that cannot start an entry is dropped. Stops at any keyword
// (consuming only the block's own end keyword) so a damaged block cannot
// swallow the rest of the stream.
template <typename Entry>
void ParseBlock(CMapLexer& lex, std::string_view end, Entry entry) {
  while (!lex.AtEnd()) {
    const Token& next = lex.Peek();
    if (next.type == TokenType::kKeyword) {
      if (next.text == end) lex.Next();
      return;
    }
    if (next.type != TokenType::kHex) {
      lex.Next();
      continue;
    }
    entry();
  }
}

// The big-endian value of a valid 1 to 4 byte hex string.
std::optional<std::uint32_t> CodeOf(const Token& token);
// A non-negative integer token (fractions ignored), saturating at UINT32_MAX.
std::optional<std::uint32_t> IntegerOf(const Token& token);
bool IsKeyword(const Token& token, std::string_view keyword);
bool IsName(const Token& token, std::string_view name);

// A file of the data folder, empty when missing or larger than `max_bytes`.
std::string ReadDataFile(const std::string& path, std::size_t max_bytes);

// Makes code ranges disjoint. `items` come in rising priority: where codes
// overlap, the later item wins. `slice(item, low, high)` returns the item
// reduced to the codes low..high. The result is sorted by `low`. Overlaps are
// resolved by one sweep over the range ends, so each code of the result is
// sliced out once however the ranges nest.
template <typename T, typename Slice>
std::vector<T> ResolveOverlaps(std::vector<T> items, Slice slice) {
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return items[a].low < items[b].low; });
  bool overlap = false;
  for (std::size_t k = 1; k < order.size() && !overlap; ++k) {
    overlap = items[order[k]].low <= items[order[k - 1]].high;
  }
  std::vector<T> out;
  if (!overlap) {
    out.reserve(items.size());
    for (std::size_t i : order) out.push_back(std::move(items[i]));
    return out;
  }
  std::vector<std::uint64_t> bounds;
  bounds.reserve(2 * items.size());
  for (const T& item : items) {
    bounds.push_back(item.low);
    bounds.push_back(std::uint64_t{item.high} + 1);
  }
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  struct Piece {
    std::size_t item;
    std::uint32_t low;
    std::uint32_t high;
  };
  std::vector<Piece> pieces;
  std::priority_queue<std::size_t> open;  // the latest open item on top
  std::size_t next = 0;
  for (std::size_t b = 0; b + 1 < bounds.size(); ++b) {
    const std::uint64_t at = bounds[b];
    while (next < order.size() && items[order[next]].low == at) open.push(order[next++]);
    while (!open.empty() && items[open.top()].high < at) open.pop();
    if (open.empty()) continue;
    const auto low = static_cast<std::uint32_t>(at);
    const auto high = static_cast<std::uint32_t>(bounds[b + 1] - 1);
    if (!pieces.empty() && pieces.back().item == open.top() &&
        std::uint64_t{pieces.back().high} + 1 == at) {
      pieces.back().high = high;
    } else {
      pieces.push_back({open.top(), low, high});
    }
  }
  out.reserve(pieces.size());
  for (const Piece& piece : pieces) out.push_back(slice(items[piece.item], piece.low, piece.high));
  return out;
}

}  // namespace engine::font
