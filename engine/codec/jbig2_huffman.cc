// SPDX-License-Identifier: Apache-2.0
#include "engine/codec/jbig2_huffman.h"

#include <algorithm>

#include "engine/base/error.h"
#include "engine/codec/jbig2_internal.h"

namespace engine::codec::jbig2 {
namespace {

// Builds canonical prefix-code tables from lists of lines and decodes signed integers through them
// one bit at a time. Lines() holds the standard lists and ReadTableSegment() parses a custom one;
// both end in the HuffmanTable constructor, which drops lines without a code, sorts the rest by
// prefix length and derives the codes. Decode() then needs just the first code, the count and the
// first line index of each length. Malformed tables and exhausted data end in an exception, not in
// a partial value.
constexpr auto kLow = HuffmanLine::kLower;
constexpr auto kUp = HuffmanLine::kUpper;
constexpr auto kOob = HuffmanLine::kOob;

// A table segment may list lines one by one; no real table needs more.
constexpr std::size_t kMaxTableLines = 1 << 16;

// Each entry gives prefix length, number of extra bits, base value and kind. No codes are stored:
// the constructor derives them from the lengths and the order, so swapping two entries of equal
// length changes the codes. In table 1 the lengths 1, 2, 3, 3 yield 0, 10, 110 and 111, and {2, 8,
// 16} covers 16 to 271.
std::vector<HuffmanLine> Lines(int number) {
  switch (number) {
    case 1:
      return {{1, 4, 0}, {2, 8, 16}, {3, 16, 272}, {3, 32, 65808, kUp}};
    case 2:
      return {{1, 0, 0}, {2, 0, 1}, {3, 0, 2}, {4, 3, 3}, {5, 6, 11}, {6, 32, 75, kUp}, {6, 0, 0, kOob}};
    case 3:
      return {{8, 8, -256}, {1, 0, 0},          {2, 0, 1},         {3, 0, 2},       {4, 3, 3},
              {5, 6, 11},   {8, 32, -257, kLow}, {7, 32, 75, kUp}, {6, 0, 0, kOob}};
    case 4:
      return {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 3, 4}, {5, 6, 12}, {5, 32, 76, kUp}};
    case 5:
      return {{7, 8, -255}, {1, 0, 1},  {2, 0, 2},           {3, 0, 3},
              {4, 3, 4},    {5, 6, 12}, {7, 32, -256, kLow}, {6, 32, 76, kUp}};
    case 6:
      return {{5, 10, -2048}, {4, 9, -1024}, {4, 8, -512},          {4, 7, -256},
              {5, 6, -128},   {5, 5, -64},   {4, 5, -32},           {2, 7, 0},
              {3, 7, 128},    {3, 8, 256},   {4, 9, 512},           {4, 10, 1024},
              {6, 32, -2049, kLow}, {6, 32, 2048, kUp}};
    case 7:
      return {{4, 9, -1024}, {3, 8, -512}, {4, 7, -256}, {5, 6, -128}, {5, 5, -64},
              {4, 5, -32},   {4, 5, 0},    {5, 5, 32},   {5, 6, 64},   {4, 7, 128},
              {3, 8, 256},   {3, 9, 512},  {3, 10, 1024}, {5, 32, -1025, kLow}, {5, 32, 2048, kUp}};
    case 8:
      return {{8, 3, -15}, {9, 1, -7},  {8, 1, -5},   {9, 0, -3},   {7, 0, -2},
              {4, 0, -1},  {2, 1, 0},   {5, 0, 2},    {6, 0, 3},    {3, 4, 4},
              {6, 1, 20},  {4, 4, 22},  {4, 5, 38},   {5, 6, 70},   {5, 7, 134},
              {6, 7, 262}, {7, 8, 390}, {6, 10, 646}, {9, 32, -16, kLow}, {9, 32, 1670, kUp},
              {2, 0, 0, kOob}};
    case 9:
      return {{8, 4, -31},  {9, 2, -15},  {8, 2, -11},  {9, 1, -7},   {7, 1, -5},
              {4, 1, -3},   {3, 1, -1},   {3, 1, 1},    {5, 1, 3},    {6, 1, 5},
              {3, 5, 7},    {6, 2, 39},   {4, 5, 43},   {4, 6, 75},   {5, 7, 139},
              {5, 8, 267},  {6, 8, 523},  {7, 9, 779},  {6, 11, 1291}, {9, 32, -32, kLow},
              {9, 32, 3339, kUp}, {2, 0, 0, kOob}};
    case 10:
      return {{7, 4, -21},  {8, 0, -5},   {7, 0, -4},   {5, 0, -3},    {2, 2, -2},
              {5, 0, 2},    {6, 0, 3},    {7, 0, 4},    {8, 0, 5},     {2, 6, 6},
              {5, 5, 70},   {6, 5, 102},  {6, 6, 134},  {6, 7, 198},   {6, 8, 326},
              {6, 9, 582},  {6, 10, 1094}, {7, 11, 2118}, {8, 32, -22, kLow}, {8, 32, 4166, kUp},
              {2, 0, 0, kOob}};
    case 11:
      return {{1, 0, 1},  {2, 1, 2},  {4, 0, 4},  {4, 1, 5},  {5, 1, 7},  {5, 2, 9},  {6, 2, 13},
              {7, 2, 17}, {7, 3, 21}, {7, 4, 29}, {7, 5, 45}, {7, 6, 77}, {7, 32, 141, kUp}};
    case 12:
      return {{1, 0, 1},  {2, 0, 2},  {3, 1, 3},  {5, 0, 5},  {5, 1, 6},  {6, 1, 8},  {7, 0, 10},
              {7, 1, 11}, {7, 2, 13}, {7, 3, 17}, {7, 4, 25}, {8, 5, 41}, {8, 32, 73, kUp}};
    case 13:
      return {{1, 0, 1},  {3, 0, 2},  {4, 0, 3},  {5, 0, 4},  {4, 1, 5},  {3, 3, 7},  {6, 1, 15},
              {6, 2, 17}, {6, 3, 21}, {6, 4, 29}, {6, 5, 45}, {7, 6, 77}, {7, 32, 141, kUp}};
    case 14:
      return {{3, 0, -2}, {3, 0, -1}, {1, 0, 0}, {3, 0, 1}, {3, 0, 2}};
    case 15:
      return {{7, 4, -24}, {6, 2, -8}, {5, 1, -4}, {4, 0, -2}, {3, 0, -1}, {1, 0, 0},
              {3, 0, 1},   {4, 0, 2},  {5, 1, 3},  {6, 2, 5},  {7, 4, 9},  {7, 32, -25, kLow},
              {7, 32, 25, kUp}};
    default:
      base::ThrowFormat("jbig2: no such standard table");
  }
}

}  // namespace

std::vector<HuffmanLine> StandardTableLines(int number) { return Lines(number); }

const HuffmanTable& StandardTable(int number) {
  // All fifteen tables are built on the first call and live until the program ends, so callers may
  // keep pointers to them.
  static const std::vector<HuffmanTable> tables = [] {
    std::vector<HuffmanTable> all;
    for (int i = 1; i <= 15; ++i) all.emplace_back(Lines(i));
    return all;
  }();
  if (number < 1 || number > 15) base::ThrowFormat("jbig2: no such standard table");
  return tables[static_cast<std::size_t>(number - 1)];
}

HuffmanTable::HuffmanTable(std::vector<HuffmanLine> lines) {
  for (const HuffmanLine& line : lines) {
    if (line.prefix_length < 0 || line.prefix_length > kMaxPrefix || line.range_length < 0 ||
        line.range_length > 32) {
      base::ThrowFormat("jbig2: bad Huffman line");
    }
    // Skipped lines must not be counted: count_[0] has to stay 0 for the first code of length 1 to
    // come out as 0.
    if (line.prefix_length == 0) continue;  // a line without a code
    if (line.kind == HuffmanLine::kOob) has_oob_ = true;
    ++count_[static_cast<std::size_t>(line.prefix_length)];
    max_length_ = std::max(max_length_, line.prefix_length);
    lines_.push_back(line);
  }
  // The sort has to be stable, because codes of one length are handed out in listed order.
  std::stable_sort(lines_.begin(), lines_.end(), [](const HuffmanLine& a, const HuffmanLine& b) {
    return a.prefix_length < b.prefix_length;
  });
  std::uint64_t code = 0;
  std::uint32_t index = 0;
  for (int len = 1; len <= max_length_; ++len) {
    // The first code of a length follows the last code of the length before, with a 0 bit
    // appended. For lengths 1, 2, 3, 3 this gives 0, then (0 + 1) << 1 = 2, then (2 + 1) << 1 = 6.
    code = (code + count_[static_cast<std::size_t>(len - 1)]) << 1;
    // Codes of this length must fit in len bits; three lines of length 1 would need 3 of 2 codes.
    // Tables that leave codes unassigned pass, and Decode throws when it meets such a pattern. The
    // sum is 64-bit because 1 << 32 occurs at length 32.
    if (code + count_[static_cast<std::size_t>(len)] > (std::uint64_t{1} << len)) {
      base::ThrowFormat("jbig2: Huffman table over-subscribed");
    }
    first_code_[static_cast<std::size_t>(len)] = static_cast<std::uint32_t>(code);
    first_line_[static_cast<std::size_t>(len)] = index;
    index += count_[static_cast<std::size_t>(len)];
  }
}

bool HuffmanTable::Decode(BitReader& reader, std::int32_t& value) const {
  std::uint32_t code = 0;
  for (int len = 1; len <= max_length_; ++len) {
    code = (code << 1) | static_cast<std::uint32_t>(reader.ReadBit());
    // Checked before matching, so that bits made up past the end cannot select a line.
    if (reader.Overran()) base::ThrowFormat("jbig2: Huffman data ended");
    auto l = static_cast<std::size_t>(len);
    // A code belongs to this length if it is among the count_[l] codes from first_code_[l] on.
    // With table 1 the bits 1, 0 miss at length 1 (1 - 0 >= 1) and hit at length 2, where code 2
    // is the first; eight more bits worth 5 give 16 + 5 = 21.
    if (code < first_code_[l] || code - first_code_[l] >= count_[l]) continue;
    const HuffmanLine& line = lines_[first_line_[l] + (code - first_code_[l])];
    std::int64_t v = line.range_low;
    switch (line.kind) {
      case HuffmanLine::kOob: return false;
      // A lower line counts downwards from range_low: base -257 with bits worth 5 gives -262.
      case HuffmanLine::kLower: v -= ReadBits(reader, 32); break;
      default: v += ReadBits(reader, line.range_length); break;
    }
    // Base plus 32 unsigned bits can leave the int32 range, so the result saturates instead of
    // wrapping.
    value = static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    return true;
  }
  base::ThrowFormat("jbig2: no Huffman code matches");
}

std::uint32_t ReadBits(BitReader& reader, int n) {
  std::uint32_t v = 0;
  // Wide values are read in two parts, high part first, so n = 20 takes 4 bits and then 16.
  if (n > 16) {
    v = reader.ReadBits(n - 16) << 16;
    n = 16;
  }
  v |= reader.ReadBits(n);
  if (reader.Overran()) base::ThrowFormat("jbig2: data ended");
  return v;
}

HuffmanTable ReadTableSegment(base::ByteSpan data) {
  ByteReader header(data);
  int flags = header.U8();
  bool oob = flags & 1;
  // Both field widths are stored less one. Flags 0x25 mean an out-of-band line, 3-bit prefix
  // lengths and 3-bit range lengths.
  int prefix_bits = ((flags >> 1) & 7) + 1;
  int range_bits = ((flags >> 4) & 7) + 1;
  // Kept in 64 bits so that low - 1 and a cur beyond high cannot overflow.
  std::int64_t low = header.S32();
  std::int64_t high = header.S32();
  BitReader reader(header.Rest());
  std::vector<HuffmanLine> lines;
  // The lines cover low to high end to end, each starting where the one before stopped. With low
  // >= high there are none, but the closing lines below are still read.
  for (std::int64_t cur = low; cur < high;) {
    if (lines.size() >= kMaxTableLines) base::ThrowLimit("jbig2: table too long");
    int prefix = static_cast<int>(ReadBits(reader, prefix_bits));
    int range = static_cast<int>(ReadBits(reader, range_bits));
    // Must precede the shift below, since an 8-bit field can hold up to 255.
    if (range > 32) base::ThrowFormat("jbig2: table range too wide");
    lines.push_back({prefix, range, cur});
    cur += std::int64_t{1} << range;
  }
  // The closing lines store a prefix length alone, in the order lower, upper, out-of-band; that
  // order also decides the codes among equal lengths.
  lines.push_back({static_cast<int>(ReadBits(reader, prefix_bits)), 32, low - 1, kLow});
  lines.push_back({static_cast<int>(ReadBits(reader, prefix_bits)), 32, high, kUp});
  if (oob) lines.push_back({static_cast<int>(ReadBits(reader, prefix_bits)), 0, 0, kOob});
  return HuffmanTable(std::move(lines));
}

}  // namespace engine::codec::jbig2
