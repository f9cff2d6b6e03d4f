// SPDX-License-Identifier: Apache-2.0
// ToUnicode CMaps: bfchar and bfrange entries to UTF-16 text.
#include <algorithm>
#include <optional>
#include <utility>

#include "engine/base/limits.h"
#include "engine/font/cmap.h"
#include "engine/font/cmap_parse.h"
#include "engine/font/glyph_names.h"

namespace engine::font {
namespace {

// One bfrange may cover this many codes; producers write whole 16-bit blocks.
constexpr std::uint32_t kMaxRangeCodes = 0x10000;

// Collects entries in file order; Finish sorts them into the map. `entries` is one budget for both
// lists: a bfchar or counting range costs 1, an array range 1 plus its elements.
struct ToUnicodeBuilder {
  std::vector<std::pair<std::uint32_t, std::u16string>> singles;
  std::vector<ToUnicodeMap::RangeEntry> ranges;
  std::size_t entries = 0;

  bool Full() const { return entries >= base::kMaxCMapEntries; }
  std::size_t Room() const {
    // The min keeps the unsigned subtraction from wrapping should `entries` ever pass the limit.
    return base::kMaxCMapEntries - std::min(entries, base::kMaxCMapEntries);
  }
};

std::u16string Utf16Of(std::uint32_t unicode) {
  if (unicode < 0x10000) return std::u16string(1, static_cast<char16_t>(unicode));
  // Surrogate pair: U+1F600 leaves 0xF600, whose top bits 0x3D give 0xD83D and whose low ten bits
  // 0x200 give 0xDE00.
  unicode -= 0x10000;
  return {static_cast<char16_t>(0xD800 + (unicode >> 10)),
          static_cast<char16_t>(0xDC00 + (unicode & 0x3FF))};
}

// A destination: UTF-16BE hex, or a glyph name as some producers write. A
// single byte is taken as one unit; other odd lengths are damaged.
std::optional<std::u16string> DestinationOf(const Token& token) {
  if (token.type == TokenType::kName) {
    const std::uint32_t unicode = UnicodeFromGlyphName(token.text);
    if (unicode == 0) return std::nullopt;
    return Utf16Of(unicode);
  }
  // Rejecting empty hex means a result always holds at least one unit. AddCountingRange and Lookup
  // call back() on it without checking.
  if (token.type != TokenType::kHex || !token.valid || token.bytes.empty()) return std::nullopt;
  const std::string& b = token.bytes;
  if (b.size() == 1) return std::u16string(1, static_cast<std::uint8_t>(b[0]));
  if (b.size() % 2 != 0) return std::nullopt;
  std::u16string units;
  for (std::size_t i = 0; i < b.size(); i += 2) {
    // The casts stop bytes from 0x80 up from being sign-extended where char is signed; 0x20 0xAC
    // gives 0x20AC.
    units.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(b[i]) << 8 |
                                          static_cast<std::uint8_t>(b[i + 1])));
  }
  return units;
}

bool IsDestinationToken(const Token& token) {
  return token.type == TokenType::kHex || token.type == TokenType::kName;
}

void ParseBfChars(CMapLexer& lex, ToUnicodeBuilder& b) {
  ParseBlock(lex, "endbfchar", [&] {
    const auto code = CodeOf(lex.Next());
    // Only peeks, so a token that cannot be a destination, such as endbfchar, stays unread.
    if (!IsDestinationToken(lex.Peek())) return;
    auto dst = DestinationOf(lex.Next());
    // Tested after both tokens are consumed, so a bad pair is dropped whole and the next pair
    // still starts at its code.
    if (!code || !dst || b.Full()) return;
    b.singles.emplace_back(*code, std::move(*dst));
    ++b.entries;
  });
}

// [<d1> <d2> ...]: one result per code from `low` on; elements past the
// range's end are read and dropped.
void ParseArrayRange(CMapLexer& lex, ToUnicodeBuilder& b, std::uint32_t low, std::uint32_t count) {
  lex.Next();  // '['
  ToUnicodeMap::RangeEntry range;
  range.low = low;
  // Stopping at a keyword keeps an array without "]" from swallowing endbfrange and what follows.
  while (!lex.AtEnd() && lex.Peek().type != TokenType::kArrayClose &&
         lex.Peek().type != TokenType::kKeyword) {
    const Token element = lex.Next();
    // Surplus elements are still read, to reach the "]". The extra 1 is the cost of the range
    // itself: with room for 5 entries, 4 elements are kept. A damaged range comes with count 0 and
    // keeps none.
    if (range.array.size() >= count || range.array.size() + 1 >= b.Room()) continue;
    // A bad element becomes an empty string so that later elements keep their positions.
    range.array.push_back(DestinationOf(element).value_or(std::u16string()));
  }
  if (lex.Peek().type == TokenType::kArrayClose) lex.Next();
  if (range.array.empty()) return;
  // The end follows the elements kept, not the written high code: three elements from 0x10 end at
  // 0x12.
  range.high = low + static_cast<std::uint32_t>(range.array.size() - 1);
  b.entries += 1 + range.array.size();
  b.ranges.push_back(std::move(range));
}

// <low> <high> <base>: the last unit of `base` counts up, and the range ends
// before that unit would pass 0xFFFF.
void AddCountingRange(ToUnicodeBuilder& b, std::uint32_t low, std::uint32_t count,
                      std::u16string base) {
  const std::uint32_t last = base.back();
  // With a last unit of 0xFFFE and a count of 10, only 0x10000 - 0xFFFE = 2 codes remain. The
  // limit is at least 1, and callers pass a count of at least 1, so high never falls below low.
  count = std::min(count, 0x10000 - last);
  b.ranges.push_back({low, low + (count - 1), std::move(base), {}});
  ++b.entries;
}

void ParseBfRanges(CMapLexer& lex, ToUnicodeBuilder& b) {
  ParseBlock(lex, "endbfrange", [&] {
    const auto low = CodeOf(lex.Next());
    if (lex.Peek().type != TokenType::kHex) return;
    const auto high = CodeOf(lex.Next());
    const bool ok = low && high && *low <= *high && !b.Full();
    // The cap comes before the + 1, because a range from 0 to 0xFFFFFFFF would otherwise overflow
    // to a count of 0.
    const std::uint32_t count = ok ? std::min(*high - *low, kMaxRangeCodes - 1) + 1 : 0;
    if (lex.Peek().type == TokenType::kArrayOpen) {
      ParseArrayRange(lex, b, ok ? *low : 0, count);  // a damaged range still reads its array
      return;
    }
    if (!IsDestinationToken(lex.Peek())) return;
    auto dst = DestinationOf(lex.Next());
    if (ok && dst) AddCountingRange(b, *low, count, std::move(*dst));
  });
}

// Cuts out the part from `low` to `high`, both inclusive, which must lie within `range`. The text
// moves along with the start: a range from 0x20 with base 0x41, cut at 0x25, skips 5 and gets base
// 0x46.
ToUnicodeMap::RangeEntry Slice(const ToUnicodeMap::RangeEntry& range, std::uint32_t low,
                               std::uint32_t high) {
  ToUnicodeMap::RangeEntry part{low, high, {}, {}};
  const std::uint32_t skip = low - range.low;
  if (range.array.empty()) {
    part.base = range.base;
    part.base.back() = static_cast<char16_t>(part.base.back() + skip);
  } else {
    const auto first = range.array.begin() + skip;
    // An array holds exactly one element per code of its range, so these iterators stay inside it.
    part.array.assign(first, first + (high - low) + 1);
  }
  return part;
}

void Finish(ToUnicodeBuilder& b, ToUnicodeMap& map) {
  // A later bfchar for the same code wins.
  std::stable_sort(b.singles.begin(), b.singles.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  for (auto& single : b.singles) {
    // The stable sort left equal codes in file order, so overwriting the previous one keeps the
    // last.
    if (!map.singles_.empty() && map.singles_.back().first == single.first) {
      map.singles_.back() = std::move(single);
    } else {
      map.singles_.push_back(std::move(single));
    }
  }
  // Lookup examines just one range per code, so it needs ranges sorted by low code and free of
  // overlaps.
  map.ranges_ = ResolveOverlaps(std::move(b.ranges), Slice);
}

}  // namespace

// Looks only for the two block keywords and skips other tokens. The result is never null: data
// without usable entries gives an empty map.
std::shared_ptr<const ToUnicodeMap> ToUnicodeMap::Load(base::ByteSpan data) {
  CMapLexer lex(data);
  ToUnicodeBuilder builder;
  while (!lex.AtEnd() && !builder.Full()) {
    const Token token = lex.Next();
    if (IsKeyword(token, "beginbfchar")) {
      ParseBfChars(lex, builder);
    } else if (IsKeyword(token, "beginbfrange")) {
      ParseBfRanges(lex, builder);
    }
  }
  auto map = std::make_shared<ToUnicodeMap>();
  Finish(builder, *map);
  return map;
}

// A bfchar takes precedence over a range that covers the same code. Empty text means the code has
// no mapping.
std::u16string ToUnicodeMap::Lookup(std::uint32_t code) const {
  auto single = std::lower_bound(
      singles_.begin(), singles_.end(), code,
      [](const auto& entry, std::uint32_t c) { return entry.first < c; });
  if (single != singles_.end() && single->first == code) return single->second;
  // Finds the first range that starts after the code; the one before it is the only range that can
  // contain it.
  auto range = std::upper_bound(ranges_.begin(), ranges_.end(), code,
                                [](std::uint32_t c, const RangeEntry& r) { return c < r.low; });
  if (range == ranges_.begin()) return {};
  --range;
  if (code > range->high) return {};
  const std::uint32_t offset = code - range->low;
  if (!range->array.empty()) return offset < range->array.size() ? range->array[offset] : u"";
  std::u16string text = range->base;
  // Cannot pass 0xFFFF, since AddCountingRange ended the range in time. With base 0x41, offset 2
  // gives 0x43.
  text.back() = static_cast<char16_t>(text.back() + offset);
  return text;
}

}  // namespace engine::font
