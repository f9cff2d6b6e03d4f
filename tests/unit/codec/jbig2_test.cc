// SPDX-License-Identifier: Apache-2.0
#include "engine/codec/jbig2.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "engine/codec/jbig2_arith.h"
#include "engine/codec/jbig2_huffman.h"
#include "unit/codec/jbig2_test_encoder.h"

namespace engine::codec {
namespace {

using namespace testing;  // NOLINT: the test encoders

// 64 MiB, the limit handed to the decoder for the size of a page bitmap; ExpectWellFormed holds
// results to it.
constexpr std::size_t kMaxBytes = 1 << 26;

// Type numbers as they stand in a segment header. An intermediate region (kInterGeneric) is kept
// for other segments to refer to, while an immediate one is drawn on the page.
enum : int {
  kSymbolDict = 0,
  kImmText = 6,
  kPatternDict = 16,
  kImmHalftone = 22,
  kInterGeneric = 36,
  kImmGeneric = 38,
  kImmRefine = 42,
  kPage = 48,
  kEndPage = 49,
  kEndStripe = 50,
  kTable = 53,
};

base::Bytes Concat(std::initializer_list<base::Bytes> parts) {
  base::Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The decoder's bitmap has 0 for black, hence the last argument. A missing page gives no rows, so
// that a comparison fails instead of reading through an empty optional.
Rows PageRows(const std::optional<Bitmap1>& page) {
  if (!page) return {};
  return UnpackRows(page->bits, page->width, page->stride, 0);
}

Rows Blank(int w, int h, char c = '.') { return Rows(static_cast<std::size_t>(h), std::string(static_cast<std::size_t>(w), c)); }

// Draws `src` onto `dst` at (x, y) the way a combination operator does.
void Draw(Rows& dst, const Rows& src, int x, int y, int op) {
  for (int sy = 0; sy < static_cast<int>(src.size()); ++sy) {
    for (int sx = 0; sx < static_cast<int>(src[static_cast<std::size_t>(sy)].size()); ++sx) {
      int dx = x + sx;
      int dy = y + sy;
      // Pixels off the destination are dropped, so x and y may be negative or the source larger
      // than the target, the same clipping the decoder is expected to do.
      if (dy < 0 || dy >= static_cast<int>(dst.size()) || dx < 0 ||
          dx >= static_cast<int>(dst[static_cast<std::size_t>(dy)].size())) {
        continue;
      }
      char& d = dst[static_cast<std::size_t>(dy)][static_cast<std::size_t>(dx)];
      bool a = d == '#';
      bool b = src[static_cast<std::size_t>(sy)][static_cast<std::size_t>(sx)] == '#';
      // Operators 0 to 4 are OR, AND, XOR, XNOR and REPLACE. Black counts as 1.
      bool r = op == 0 ? (a || b) : op == 1 ? (a && b) : op == 2 ? (a != b) : op == 3 ? (a == b) : b;
      d = r ? '#' : '.';
    }
  }
}

// About a third of the pixels are black. A given seed yields the same picture on every run.
Rows NoiseBitmap(int w, int h, std::uint32_t seed, int repeat_every = 0) {
  Rows rows;
  std::uint32_t s = seed;
  for (int y = 0; y < h; ++y) {
    // With repeat_every of 3, rows 1 and 2 copy row 0, and row 3 is new. Row 0 never takes this
    // branch, since 0 % n is 0, so rows.back() exists.
    if (repeat_every > 0 && y % repeat_every != 0) {
      rows.push_back(rows.back());
      continue;
    }
    std::string row;
    for (int x = 0; x < w; ++x) {
      s = s * 1103515245u + 12345u;
      row.push_back(((s >> 16) % 3) == 0 ? '#' : '.');
    }
    rows.push_back(row);
  }
  return rows;
}

// The coder and its contexts start fresh for each call, because a region's data must decode
// without help from another's.
base::Bytes ArithGenericData(const Rows& rows, const GenericEncoding& e) {
  MqEncoder mq;
  std::vector<std::uint8_t> cx;
  EncodeGeneric(mq, cx, Pixels::FromRows(rows), e);
  return mq.Finish();
}

// Generic region segment data: region information, flags, AT pixels, coded data.
base::Bytes GenericRegion(const Rows& rows, std::uint32_t x, std::uint32_t y, int op, const GenericEncoding& e,
                          bool mmr = false) {
  ByteWriter w;
  w.Append(RegionInfo(static_cast<std::uint32_t>(rows[0].size()), static_cast<std::uint32_t>(rows.size()), x, y, op));
  // Bit 0 is MMR, bits 1 and 2 the template, bit 3 typical prediction: template 3 with prediction
  // gives 6 | 8 = 14.
  w.U8((mmr ? 1u : 0u) | static_cast<std::uint32_t>(e.template_id << 1) | (e.tpgdon ? 8u : 0u));
  // MMR data follows the flags at once: no templates are in use, so no AT pixels are written.
  if (mmr) return w.Append(EncodeFax(rows, {})).Bytes();
  // Template 0 has four AT pixels of two bytes, the others one. The decoder works out the same
  // count from the flags, so a wrong number would shift the start of the coded data.
  int n = e.template_id == 0 ? 8 : 2;
  // Coordinates are signed bytes in two's complement: -5 is written as 0xFB.
  for (int i = 0; i < n; ++i) w.U8(static_cast<std::uint32_t>(e.at[static_cast<std::size_t>(i)]) & 0xFF);
  return w.Append(ArithGenericData(rows, e)).Bytes();
}

std::optional<Bitmap1> Decode(const base::Bytes& data, const base::Bytes& globals = {}) {
  return DecodeJbig2(data, globals, kMaxBytes);
}

// Adaptive coding works only while both sides keep the same state for every context, so the
// decoder must use i % 4 exactly as the encoder did. The skews of 2, 50 and 97 percent, and the
// one that turns from 10 to 90, take the states through long runs and through reversals.
TEST(Jbig2Arith, MqDecoderReadsWhatTheEncoderWrote) {
  MqEncoder enc;
  std::vector<std::uint8_t> ecx(4, 0);
  std::vector<int> bits;
  std::uint32_t s = 1;
  for (int i = 0; i < 20000; ++i) {
    s = s * 1664525u + 1013904223u;
    int context = i % 4;
    // Contexts of very different skew, and one that flips halfway.
    int threshold = context == 0 ? 2 : context == 1 ? 50 : context == 2 ? 97 : (i < 10000 ? 10 : 90);
    int bit = static_cast<int>((s >> 8) % 100) < threshold ? 1 : 0;
    bits.push_back(bit);
    enc.Encode(ecx[static_cast<std::size_t>(context)], bit);
  }
  base::Bytes data = enc.Finish();
  jbig2::MqDecoder dec(data);
  jbig2::Contexts dcx(4, 0);
  for (std::size_t i = 0; i < bits.size(); ++i) {
    // Stops at the first wrong bit, since after it the decoder is out of step and the rest says
    // nothing.
    ASSERT_EQ(dec.Decode(dcx[i % 4]), bits[i]) << i;
  }
}

TEST(Jbig2Arith, IntegerAndIdCodingRoundTrip) {
  // Many of these lie on either side of a border between the coder's ranges: 3 and 4, 19 and 20,
  // 339 and 340, 4435 and 4436. The last is the largest value an int32 can hold.
  const std::int64_t values[] = {0, 1, -1, 3, -3, 4, 19, 20, -83, 84, 339, 340, 4435, 4436, 65536, -123456, 2147483647};
  MqEncoder enc;
  IntEncoder ia;
  // IDs of five bits, so the values are masked with 31: -1 becomes 31.
  IdEncoder id(5);
  for (std::int64_t v : values) {
    ia.Encode(enc, v);
    id.Encode(enc, static_cast<std::uint32_t>(v & 31));
  }
  // Writes the out-of-band mark instead of a number; the last Decode below must answer it with
  // false.
  ia.Encode(enc, 0, true);
  base::Bytes data = enc.Finish();
  jbig2::MqDecoder dec(data);
  jbig2::IntDecoder ib;
  jbig2::IdDecoder idd(5);
  // Integers and IDs share one arithmetic-coded stream, so they must be read in the order they
  // were written.
  for (std::int64_t v : values) {
    std::int32_t got = 0;
    ASSERT_TRUE(ib.Decode(dec, got));
    EXPECT_EQ(got, v);
    EXPECT_EQ(idd.Decode(dec), static_cast<std::uint32_t>(v & 31));
  }
  std::int32_t oob = 0;
  EXPECT_FALSE(ib.Decode(dec, oob));
}

// Every standard table must be a complete prefix code whose ranges tile the
// integers between its lower and upper range lines without gap or overlap.
TEST(Jbig2Huffman, StandardTablesAreCompleteAndContiguous) {
  for (int n = 1; n <= 15; ++n) {
    auto lines = jbig2::StandardTableLines(n);
    std::uint64_t kraft = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    std::optional<std::int64_t> lower, upper;
    for (const auto& l : lines) {
      // A code of p bits takes up 2^(32 - p) of the 2^32 possible 32-bit words. Lengths 1, 2, 3, 3
      // add up to exactly 2^32; less would leave unused codes, more would make codes collide.
      kraft += std::uint64_t{1} << (32 - l.prefix_length);
      // Half-open ranges: a low of 0 with four extra bits is [0, 16), so neighbours fit when one's
      // end equals the next one's start.
      if (l.kind == jbig2::HuffmanLine::kNormal) ranges.push_back({l.range_low, l.range_low + (std::int64_t{1} << l.range_length)});
      if (l.kind == jbig2::HuffmanLine::kLower) lower = l.range_low;
      if (l.kind == jbig2::HuffmanLine::kUpper) upper = l.range_low;
    }
    EXPECT_EQ(kraft, std::uint64_t{1} << 32) << "table B." << n;
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 1; i < ranges.size(); ++i) {
      EXPECT_EQ(ranges[i - 1].second, ranges[i].first) << "table B." << n << " line " << i;
    }
    // The lower line counts down from its range_low, which must thus be one below the smallest
    // normal value; the upper line starts where the last range ends. A table without such a line
    // passes through value_or.
    EXPECT_EQ(lower.value_or(ranges.front().first - 1), ranges.front().first - 1) << "table B." << n;
    EXPECT_EQ(upper.value_or(ranges.back().second), ranges.back().second) << "table B." << n;
    EXPECT_NO_THROW(jbig2::StandardTable(n));
  }
}

TEST(Jbig2Huffman, DecodesHandAssembledCodes) {
  struct Case {
    int table;
    const char* bits;
    std::optional<std::int32_t> value;  // nullopt: out-of-band
  };
  // The first literal is the prefix, the second the extra bits. "10" in table 1 starts at 16, and
  // 00000100 adds 4 to make 20. Lower lines subtract: in table 3 the extra bits 3 are taken from
  // -257, giving -260.
  const Case cases[] = {
      {1, "0" "0101", 5},
      {1, "10" "00000100", 20},
      {1, "110" "0000000000000001", 273},
      {1, "111" "00000000000000000000000000000010", 65810},
      {2, "0", 0},
      {2, "11110" "000001", 12},
      {2, "111111", std::nullopt},
      {2, "111110" "00000000000000000000000000000000", 75},
      {3, "11111111" "00000000000000000000000000000011", -260},
      {3, "11111110" "11111111", -1},
      {8, "01", std::nullopt},
      {8, "00" "1", 1},
      {14, "100", -2},
      {15, "0", 0},
  };
  for (const Case& c : cases) {
    BitWriter w;
    w.PutCode(c.bits);
    jbig2::BitReader reader(w.Bytes());
    std::int32_t v = 0;
    // False stands for out-of-band, and v is then not looked at.
    bool in_band = jbig2::StandardTable(c.table).Decode(reader, v);
    EXPECT_EQ(in_band, c.value.has_value()) << "B." << c.table << " " << c.bits;
    if (in_band && c.value) {
      EXPECT_EQ(v, *c.value) << "B." << c.table << " " << c.bits;
    }
  }
}

TEST(Jbig2Huffman, TableSegmentsAssignCanonicalCodes) {
  // HTOOB, 3-bit prefix lengths, 2-bit range lengths, values 0..9.
  BitWriter w;
  // Bit 0 announces an out-of-band code, and the two size fields hold one less than their value: 2
  // means three bits, 1 means two.
  w.Put(0x01 | (2 << 1) | (1 << 4), 8);
  w.Put(0, 32);
  // No line count is stored. The reader adds up the ranges until it reaches this end: 1 + 2 + 4 +
  // 4 is 11, so it stops after the fourth line, and what follows is the lower, upper and
  // out-of-band prefix lengths.
  w.Put(10, 32);
  const int lines[][2] = {{1, 0}, {2, 1}, {3, 2}, {4, 2}};  // 0, 1-2, 3-6, 7-10
  for (auto& l : lines) {
    w.Put(static_cast<std::uint64_t>(l[0]), 3);
    w.Put(static_cast<std::uint64_t>(l[1]), 2);
  }
  w.Put(5, 3);  // lower
  w.Put(6, 3);  // upper
  w.Put(6, 3);  // OOB
  w.AlignToByte();
  jbig2::HuffmanTable table = jbig2::ReadTableSegment(w.Bytes());
  // Codes: 0 -> 0, 1-2 -> 10x, 3-6 -> 110xx, 7-10 -> 1110xx, lower 11110,
  // upper 111110, OOB 111111.
  BitWriter values;
  values.PutCode("0" "101" "11011" "111000" "11110" "00000000000000000000000000000011" "111110" "00000000000000000000000000000001" "111111");
  jbig2::BitReader reader(values.Bytes());
  std::int32_t v = 0;
  // -4 comes from the lower line, -1 minus 3. 11 comes from the upper line, which starts at the
  // declared end of 10 and adds 1, although the last normal line runs to 10 itself.
  const std::int32_t expected[] = {0, 2, 6, 7, -4, 11};
  for (std::int32_t e : expected) {
    ASSERT_TRUE(table.Decode(reader, v));
    EXPECT_EQ(v, e);
  }
  EXPECT_FALSE(table.Decode(reader, v));
}

TEST(Jbig2Generic, ArithmeticTemplatesRoundTrip) {
  // 37 columns end inside a byte, and each third row is repeated below itself, which gives typical
  // prediction whole rows to skip.
  const Rows bitmap = NoiseBitmap(37, 23, 5, 3);
  struct Case {
    int template_id;
    bool tpgdon;
    std::array<int, 8> at;
  };
  // Besides the default AT pixels, every template family that is tested with moved ones must take
  // the positions from the segment and not from a constant.
  const Case cases[] = {
      {0, false, DefaultAt(0)}, {0, true, DefaultAt(0)}, {0, false, {-5, -1, 4, -2, -1, -3, -6, 0}},
      {1, false, DefaultAt(1)}, {1, true, {-4, -2, 0, 0, 0, 0, 0, 0}},
      {2, false, DefaultAt(2)}, {2, true, DefaultAt(2)},
      {3, false, DefaultAt(3)}, {3, true, {-6, -1, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    GenericEncoding e{c.template_id, c.tpgdon, c.at};
    // The page is larger than the region on all sides, so a wrong offset or stray pixels in the
    // margin would show.
    base::Bytes stream = Concat({Segment(0, kPage, {}, PageInfo(45, 30)),
                                 Segment(1, kImmGeneric, {}, GenericRegion(bitmap, 3, 2, 0, e)),
                                 Segment(2, kEndPage, {}, {})});
    Rows expected = Blank(45, 30);
    Draw(expected, bitmap, 3, 2, 0);
    EXPECT_EQ(PageRows(Decode(stream)), expected) << "template " << c.template_id << " tpgdon " << c.tpgdon;
  }
}

// Covers both codings with a known length first, then the same two with the length left open. The
// first stream has no end-of-page segment and must still yield its page.
TEST(Jbig2Generic, MmrRegionAndOpenLengthRegions) {
  const Rows bitmap = NoiseBitmap(29, 17, 9);
  Rows expected = Blank(40, 20);
  Draw(expected, bitmap, 5, 1, 0);
  GenericEncoding e;
  base::Bytes mmr = Concat({Segment(0, kPage, {}, PageInfo(40, 20)),
                            Segment(1, kImmGeneric, {}, GenericRegion(bitmap, 5, 1, 0, e, true))});
  EXPECT_EQ(PageRows(Decode(mmr)), expected);

  // Data length left open: the region ends at its marker and row count, which
  // may say fewer rows than the region header.
  Rows first_rows(bitmap.begin(), bitmap.begin() + 11);
  Rows short_expected = Blank(40, 20);
  Draw(short_expected, first_rows, 5, 1, 0);
  for (bool use_mmr : {false, true}) {
    base::Bytes region = GenericRegion(bitmap, 5, 1, 0, e, use_mmr);
    if (use_mmr) region = Concat({region, {0x00, 0x00}});  // arithmetic data ends in FF AC already
    // The row count closes the segment: the header promises 17 rows, the count says 11, and only
    // those 11 may reach the page.
    region = Concat({region, ByteWriter().U32(11).Bytes()});
    // The region after the open one lands in the last row only if the decoder found the exact end
    // of the data before it.
    base::Bytes open = Concat({Segment(0, kPage, {}, PageInfo(40, 20)), Segment(1, kImmGeneric, {}, region, true),
                               Segment(2, kImmGeneric, {}, GenericRegion({"##"}, 0, 19, 0, e)),
                               Segment(3, kEndPage, {}, {})});
    Rows want = short_expected;
    Draw(want, {"##"}, 0, 19, 0);
    EXPECT_EQ(PageRows(Decode(open)), want) << use_mmr;
  }
}

TEST(Jbig2Page, DefaultPixelAndCombinationOperators) {
  // Both colours occur here, and placed at (1, 1) the region lies partly over the first drawing
  // and partly over the untouched default.
  const Rows region = {"##..", "#.#.", "...."};
  for (int default_pixel : {0, 1}) {
    for (int op = 0; op <= 4; ++op) {
      // Half the page is drawn first so each operator meets both colours.
      Rows first = Blank(6, 4, default_pixel ? '#' : '.');
      Rows half = {"###", "...", "###", "..."};
      // Drawn with REPLACE, so that its white pixels count as well, even on a black page.
      Draw(first, half, 0, 0, 4);
      base::Bytes stream = Concat({Segment(0, kPage, {}, PageInfo(6, 4, default_pixel << 2)),
                                   Segment(1, kImmGeneric, {}, GenericRegion(half, 0, 0, 4, {})),
                                   Segment(2, kImmGeneric, {}, GenericRegion(region, 1, 1, op, {}))});
      Rows expected = first;
      Draw(expected, region, 1, 1, op);
      EXPECT_EQ(PageRows(Decode(stream)), expected) << "default " << default_pixel << " op " << op;
    }
  }
}

TEST(Jbig2Page, OpenHeightGrowsWithStripes) {
  const Rows top = NoiseBitmap(12, 8, 1);
  const Rows bottom = NoiseBitmap(12, 5, 2);
  // A height of 0xFFFFFFFF means unknown. 0x8008 marks the page as striped, with at most 8 rows to
  // a stripe.
  base::Bytes stream = Concat({Segment(0, kPage, {}, PageInfo(12, 0xFFFFFFFF, 0, 0x8008)),
                               Segment(1, kImmGeneric, {}, GenericRegion(top, 0, 0, 0, {})),
                               Segment(2, kEndStripe, {}, ByteWriter().U32(7).Bytes()),
                               Segment(3, kImmGeneric, {}, GenericRegion(bottom, 0, 8, 0, {})),
                               Segment(4, kEndStripe, {}, ByteWriter().U32(15).Bytes()),
                               Segment(5, kEndPage, {}, {})});
  // The end-of-stripe segments name their last row, 7 and then 15, so the page has 16 rows
  // although drawing stops at row 12.
  Rows expected = Blank(12, 16);
  Draw(expected, top, 0, 0, 0);
  Draw(expected, bottom, 0, 8, 0);
  EXPECT_EQ(PageRows(Decode(stream)), expected);
}

// The reference is not stored in the segment: it only shapes the contexts. The decoder must come
// up with the same bitmap by itself, from a referred segment or from the page, or it decodes
// nonsense.
base::Bytes RefinementRegion(const Rows& target, const Rows& reference, std::uint32_t x, std::uint32_t y, int op,
                             const RefinementEncoding& e) {
  ByteWriter w;
  w.Append(RegionInfo(static_cast<std::uint32_t>(target[0].size()), static_cast<std::uint32_t>(target.size()), x, y, op));
  // Bit 0 is the template and bit 1 typical prediction.
  w.U8(static_cast<std::uint32_t>(e.template_id) | (e.tpgron ? 2u : 0u));
  // Only template 0 has movable pixels, two of them, so only it carries the four coordinate bytes.
  if (e.template_id == 0) {
    for (int v : e.at) w.U8(static_cast<std::uint32_t>(v) & 0xFF);
  }
  MqEncoder mq;
  std::vector<std::uint8_t> cx;
  EncodeRefinement(mq, cx, Pixels::FromRows(target), Pixels::FromRows(reference), e);
  return w.Append(mq.Finish()).Bytes();
}

TEST(Jbig2Refinement, RefinesAnIntermediateRegionOrThePage) {
  const Rows coarse = NoiseBitmap(20, 12, 4, 4);
  Rows fine = coarse;
  // One flipped pixel and one rewritten stretch: close enough to use the reference, different
  // enough that copying it would fail.
  fine[3][5] = fine[3][5] == '#' ? '.' : '#';
  fine[9].replace(2, 6, "#.#.#.");
  for (int t : {0, 1}) {
    for (bool tpgron : {false, true}) {
      RefinementEncoding e{t, tpgron, 0, 0, {-1, -1, -1, -1}};
      // Moves the AT pixels to unusual places; for template 1 the array is not written to the
      // segment.
      if (t == 0) e.at = {1, -2, 0, 2};
      // Refining an intermediate region: only the refinement reaches the page.
      base::Bytes stream = Concat({Segment(0, kPage, {}, PageInfo(30, 15)),
                                   Segment(1, kInterGeneric, {}, GenericRegion(coarse, 4, 2, 0, {})),
                                   Segment(2, kImmRefine, {1}, RefinementRegion(fine, coarse, 4, 2, 0, e))});
      Rows expected = Blank(30, 15);
      Draw(expected, fine, 4, 2, 0);
      EXPECT_EQ(PageRows(Decode(stream)), expected) << t << tpgron;
      // Refining what the page holds, replacing it.
      base::Bytes in_place = Concat({Segment(0, kPage, {}, PageInfo(30, 15)),
                                     Segment(1, kImmGeneric, {}, GenericRegion(coarse, 4, 2, 0, {})),
                                     Segment(2, kImmRefine, {}, RefinementRegion(fine, coarse, 4, 2, 4, e))});
      // The second region is drawn with REPLACE because OR could not turn off pixels that the
      // coarse picture had set.
      EXPECT_EQ(PageRows(Decode(in_place)), expected) << t << tpgron;
    }
  }
}

// Widths of 3, 5 and 4 and heights of 4, 4 and 6, so that mistaking one reference corner for
// another moves the symbols visibly.
const std::vector<Rows> kGlyphs = {
    {"###", "#.#", "###", "#.."},
    {"#...#", ".#.#.", "..#..", ".#.#."},
    {"####", "#..#", "#..#", "#..#", "#..#", "####"},
};

// The region as the decoder should build it: default pixel, then each known
// symbol (or its refinement) at its place with the region's operator.
Rows ExpectedRegion(int w, int h, const std::vector<Instance>& instances, const std::vector<Rows>& symbols,
                    const TextLayout& l) {
  Rows region = Blank(w, h, l.default_pixel ? '#' : '.');
  for (const Instance& in : instances) {
    // An ID without a symbol is left out and the others are still drawn, as the decoder is
    // expected to do.
    if (in.id >= symbols.size()) continue;
    // x and y are the top left of what is drawn, whichever corner the layout uses for coding.
    Draw(region, in.refined ? *in.refined : symbols[in.id], in.x, in.y, l.op);
  }
  return region;
}

// The region is ORed onto a white page.
Rows ExpectedPage(int pw, int ph, const Rows& region, int x, int y) {
  Rows page = Blank(pw, ph);
  Draw(page, region, x, y, 0);
  return page;
}

// Neighbours in this list share strips both ways round: (2,3) and (7,3) a row,
// (13,1) and (13,9) a column, (4,10) and (5,2) a four-pixel strip of columns.
const std::vector<Instance> kInstances = {
    {2, 3, 0}, {7, 3, 1}, {13, 1, 2}, {13, 9, 0}, {4, 10, 2}, {5, 2, 1}, {10, 12, 0}, {16, 11, 1}, {0, 0, 1},
};

// 32 streams that differ mainly in how positions are coded. ExpectedRegion reads neither the
// corner nor the transposition, strip size or offset from the layout, so those must cancel out
// between encoder and decoder; only the operator and default pixel change the picture.
TEST(Jbig2Text, ArithmeticRegionsPlaceSymbolsByEveryCorner) {
  for (int template_id : {0, 2}) {
    for (int corner = 0; corner < 4; ++corner) {
      for (bool transposed : {false, true}) {
        for (int log_strips : {0, 2}) {
          TextLayout l;
          l.corner = corner;
          l.transposed = transposed;
          l.log_strips = log_strips;
          // A negative, a positive and a zero offset between symbols, tied to the corner to keep
          // the number of combinations down.
          l.ds_offset = corner == 2 ? -3 : corner == 3 ? 5 : 0;
          // XOR makes overlapping symbols and a black background show up differently from OR.
          l.op = corner == 1 ? 2 : 0;
          l.default_pixel = corner == 1 && transposed ? 1 : 0;
          base::Bytes stream =
              Concat({Segment(0, kSymbolDict, {}, ArithSymbolDictionary(kGlyphs, template_id)),
                      Segment(1, kPage, {}, PageInfo(24, 20)),
                      Segment(2, kImmText, {0}, ArithTextRegion(kInstances, kGlyphs, l, 22, 18, 1, 1))});
          Rows expected = ExpectedPage(24, 20, ExpectedRegion(22, 18, kInstances, kGlyphs, l), 1, 1);
          EXPECT_EQ(PageRows(Decode(stream)), expected)
              << "template " << template_id << " corner " << corner << " transposed " << transposed
              << " strips " << log_strips;
        }
      }
    }
  }
}

TEST(Jbig2Text, GlobalsHoldTheDictionaryAndUnknownIdsAreSkipped) {
  std::vector<Instance> instances = kInstances;
  instances.push_back({5, 5, 3});  // three symbols: ID 3 is out of range
  // Comes after the unknown ID, so it appears only if decoding goes on in step past it.
  instances.push_back({9, 7, 1});
  TextLayout l;
  base::Bytes globals = Segment(0, kSymbolDict, {}, ArithSymbolDictionary(kGlyphs, 1));
  base::Bytes page = Concat({Segment(1, kPage, {}, PageInfo(24, 20)),
                             Segment(2, kImmText, {0}, ArithTextRegion(instances, kGlyphs, l, 24, 20, 0, 0))});
  EXPECT_EQ(PageRows(Decode(page, globals)), ExpectedRegion(24, 20, instances, kGlyphs, l));
  // Without the globals the region has no symbols at all and stays blank.
  EXPECT_EQ(PageRows(Decode(page)), Blank(24, 20));
}

TEST(Jbig2Text, InstancesMayBeRefined) {
  // One column wider than glyph 1, so the refined size must come from the stream and not from the
  // symbol.
  Rows wider = {"#...##", ".#.#..", "..#..#", ".#.#.#"};
  // Glyph 2 moved down by one row, which tests the offset between the symbol and its refinement.
  Rows shifted = {"....", "####", "#..#", "#..#", "#..#", "#..#", "####"};
  // The last entry is not refined, so plain and refined instances share a region. The instances
  // point at the local bitmaps above, which have to outlive the encoding.
  std::vector<Instance> instances = {{1, 1, 0}, {6, 2, 1, &wider, 0, 0}, {14, 3, 2, &shifted, 0, 1}, {3, 8, 1}};
  for (int t : {0, 1}) {
    TextLayout l;
    l.refine = true;
    RefinementEncoding r;
    r.template_id = t;
    if (t == 0) r.at = {-1, -1, 1, 1};
    base::Bytes stream = Concat({Segment(0, kSymbolDict, {}, ArithSymbolDictionary(kGlyphs, 0)),
                                 Segment(1, kPage, {}, PageInfo(24, 16)),
                                 Segment(2, kImmText, {0}, ArithTextRegion(instances, kGlyphs, l, 24, 16, 0, 0, r))});
    EXPECT_EQ(PageRows(Decode(stream)), ExpectedRegion(24, 16, instances, kGlyphs, l)) << t;
  }
}

TEST(Jbig2Symbols, RefinementAndAggregateSymbols) {
  Rows refined = kGlyphs[1];
  refined[3] = "##.##";
  // An aggregate of glyph 0 and the refined symbol side by side.
  Rows pair = Blank(9, 4);
  // Glyph 0 is 3 columns wide and the refined symbol 5, so with a one-column gap the pair needs 9.
  Draw(pair, kGlyphs[0], 0, 0, 0);
  Draw(pair, refined, 4, 0, 0);
  // The three imported glyphs have IDs 0 to 2, which makes the first new symbol 3 while the
  // dictionary is still being built. The last entry refines glyph 2 into itself.
  std::vector<AggregateSymbol> fresh = {
      {refined, 1, 0, 0, {}},
      {pair, 0, 0, 0, {{0, 0, 0}, {4, 0, 3}}},  // 3: the first new symbol
      {kGlyphs[2], 2, 0, 0, {}},
  };
  // Only the new symbols are exported, so the text region, which refers to segment 1 alone,
  // numbers them from 0 again.
  std::vector<Rows> exported = {refined, pair, kGlyphs[2]};
  std::vector<Instance> instances = {{1, 1, 0}, {8, 1, 1}, {2, 7, 2}, {9, 8, 1}};
  TextLayout l;
  base::Bytes stream = Concat({Segment(0, kSymbolDict, {}, ArithSymbolDictionary(kGlyphs, 0)),
                               Segment(1, kSymbolDict, {0}, ArithRefAggDictionary(kGlyphs, fresh)),
                               Segment(2, kPage, {}, PageInfo(20, 14)),
                               Segment(3, kImmText, {1}, ArithTextRegion(instances, exported, l, 20, 14, 0, 0))});
  EXPECT_EQ(PageRows(Decode(stream)), ExpectedRegion(20, 14, instances, exported, l));
}

TEST(Jbig2Symbols, HuffmanDictionariesAndTextRegions) {
  // B.11 codes only positive strip steps: strips go down the page.
  std::vector<Instance> instances = kInstances;
  // Stable, so that symbols in the same row stay in their listed order.
  std::stable_sort(instances.begin(), instances.end(), [](const Instance& a, const Instance& b) { return a.y < b.y; });
  for (bool mmr : {false, true}) {
    for (int log_strips : {0, 1}) {
      TextLayout l;
      l.log_strips = log_strips;
      // Both are top corners, so the strip position follows y and the sort above holds; with a
      // bottom corner the glyph heights would enter into it.
      l.corner = log_strips ? 3 : 1;
      base::Bytes stream = Concat({Segment(0, kSymbolDict, {}, HuffmanSymbolDictionary(kGlyphs, mmr)),
                                   Segment(1, kPage, {}, PageInfo(22, 18)),
                                   Segment(2, kImmText, {0}, HuffmanTextRegion(instances, kGlyphs, l, 22, 18))});
      EXPECT_EQ(PageRows(Decode(stream)), ExpectedRegion(22, 18, instances, kGlyphs, l))
          << "mmr " << mmr << " strips " << log_strips;
    }
  }
}

TEST(Jbig2Symbols, CustomTableSegmentsFeedHuffmanRegions) {
  using L = jbig2::HuffmanLine;
  // The encoder's copy of the table: pairs of values from 0 to 7, everything from -1 down and
  // everything from 8 up. It must match the segment written below line for line, because both
  // sides derive the codes from the prefix lengths alone.
  HuffmanEncoder dt({{2, 1, 0}, {2, 1, 2}, {3, 1, 4}, {3, 1, 6}, {3, 32, -1, L::kLower}, {3, 32, 8, L::kUpper}});
  BitWriter table;
  table.Put((2 << 1) | (0 << 4), 8);  // no OOB, 3-bit prefix lengths, 1-bit range lengths
  table.Put(0, 32);
  table.Put(8, 32);
  // Four lines of one extra bit cover 0 to 7 and reach the declared end of 8, so the reader stops
  // there.
  for (int prefix : {2, 2, 3, 3}) {
    table.Put(static_cast<std::uint64_t>(prefix), 3);
    table.Put(1, 1);
  }
  // Prefix lengths of the lower and then the upper line. The flags announce no out-of-band code,
  // so none follows.
  table.Put(3, 3);
  table.Put(3, 3);
  table.AlignToByte();
  TextLayout l;
  // kInstances is used unsorted here: steps back up the page need the lower line, which the custom
  // table has.
  base::Bytes stream = Concat({Segment(0, kSymbolDict, {}, HuffmanSymbolDictionary(kGlyphs, false)),
                               Segment(1, kTable, {}, table.Bytes()), Segment(2, kPage, {}, PageInfo(22, 18)),
                               Segment(3, kImmText, {1, 0}, HuffmanTextRegion(kInstances, kGlyphs, l, 22, 18, &dt))});
  EXPECT_EQ(PageRows(Decode(stream)), ExpectedRegion(22, 18, kInstances, kGlyphs, l));
}

TEST(Jbig2Halftone, PatternsTileTheGrid) {
  const std::vector<Rows> patterns = {{"...", "...", "..."}, {"...", ".#.", "..."},
                                      {"#.#", ".#.", "#.#"}, {"###", "###", "###"},
                                      {"##.", "#..", "..."}};
  std::vector<std::vector<int>> gray;
  for (int m = 0; m < 6; ++m) {
    gray.emplace_back();
    // Values stay within 0 to 4, the five patterns; the first row reads 0, 2, 4, 1, 3, 0, 2.
    for (int n = 0; n < 7; ++n) gray.back().push_back((m * 3 + n * 2) % 5);
  }
  struct Case {
    const char* name;
    HalftoneGrid grid;
    bool dict_mmr;
    int dict_template;
  };
  // Grid offsets and steps are in 1/256 pixel: 3 << 8 is three whole pixels, while 640 and 200 are
  // 2.5 and about 0.78, so the skewed case also tests rounding. The skipping cases start outside
  // the region, where some cells do not touch it at all.
  const Case cases[] = {
      {"arith aligned", {7, 6, 0, 0, 3 << 8, 0, false, 0, false, 0, 0}, false, 0},
      {"mmr aligned", {7, 6, 256, 512, 3 << 8, 0, true, 0, false, 0, 0}, true, 0},
      {"template 1 skewed xor", {7, 6, 2 << 8, 1 << 8, 640, 200, false, 1, false, 2, 1}, false, 1},
      {"template 3 skipping", {7, 6, -7 << 8, -4 << 8, 3 << 8, 0, false, 3, true, 0, 0}, false, 3},
      {"template 2 rotated skipping", {7, 6, 10 << 8, -2 << 8, 2 << 8, 2 << 8, false, 2, true, 4, 0}, false, 2},
  };
  for (const Case& c : cases) {
    base::Bytes stream =
        Concat({Segment(0, kPatternDict, {}, PatternDictionary(patterns, c.dict_mmr, c.dict_template)),
                Segment(1, kPage, {}, PageInfo(24, 20)),
                Segment(2, kImmHalftone, {0}, HalftoneRegion(c.grid, gray, 5, 3, 3, 22, 18))});
    Rows region = Blank(22, 18, c.grid.default_pixel ? '#' : '.');
    // Cells are drawn row by row in the order they are coded. That matters where they overlap:
    // with operator 4 the later cell wins.
    for (int m = 0; m < c.grid.height; ++m) {
      for (int n = 0; n < c.grid.width; ++n) {
        auto [x, y] = c.grid.Cell(m, n);
        Draw(region, patterns[static_cast<std::size_t>(gray[static_cast<std::size_t>(m)][static_cast<std::size_t>(n)])], x, y,
             c.grid.op);
      }
    }
    EXPECT_EQ(PageRows(Decode(stream)), ExpectedPage(24, 20, region, 0, 0)) << c.name;
  }
}

// A file that cannot be opened comes back as empty bytes, not as an error.
base::Bytes ReadFixture(const std::string& name) {
  std::ifstream f(std::string(PDFPAGE_TEST_DATA) + "/codec/" + name, std::ios::binary);
  return base::Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// 64-bit FNV-1a over the rows, so that a page of millions of pixels compares as one number.
std::uint64_t PixelHash(const Bitmap1& page) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  // Bits past the width are cleared before hashing, as they are not part of the picture. At 431
  // columns the stride is 54 bytes or 432 bits, so one bit of the last byte is masked.
  const int pad = page.stride * 8 - page.width;
  for (int y = 0; y < page.height; ++y) {
    for (int i = 0; i < page.stride; ++i) {
      std::uint8_t b = page.bits[static_cast<std::size_t>(y * page.stride + i)];
      if (i == page.stride - 1) b = static_cast<std::uint8_t>(b & (0xFF << pad));
      h = (h ^ b) * 0x100000001b3ull;
    }
  }
  return h;
}

// globals is null for a stream that brings all of its segments itself.
struct RealStream {
  const char* file;
  const char* globals;
  int width;
  int height;
  std::uint64_t hash;
};

// Image streams taken from PDFs of the shared corpus (see the README beside
// them); the hashes are of the bitmaps a reference renderer's image extractor
// wrote for the same images.
const RealStream kRealStreams[] = {
    {"jbig2-generic-pdfbox-431x359.jb2", nullptr, 431, 359, 0xce827117c9f9e6e5ull},
    {"jbig2-text-pdfminer-3296x2551.jb2", "jbig2-text-pdfminer-globals.jb2", 3296, 2551, 0x735678112f5310a8ull},
    {"jbig2-text-pdfjs-2480x3507.jb2", nullptr, 2480, 3507, 0x1e792930cb525bc3ull},
};

TEST(Jbig2Real, CorpusStreamsMatchTheReference) {
  for (const RealStream& r : kRealStreams) {
    base::Bytes data = ReadFixture(r.file);
    // Fails on a missing fixture by name, before it could pass for a decoding error.
    ASSERT_FALSE(data.empty()) << r.file;
    base::Bytes globals = r.globals ? ReadFixture(r.globals) : base::Bytes{};
    auto page = DecodeJbig2(data, globals, kMaxBytes);
    ASSERT_TRUE(page.has_value()) << r.file;
    EXPECT_EQ(page->width, r.width);
    EXPECT_EQ(page->height, r.height);
    EXPECT_EQ(page->stride, (r.width + 7) / 8);
    EXPECT_EQ(PixelHash(*page), r.hash) << r.file;
  }
}

// No page at all is an acceptable answer to damaged data. A page that is returned must have a
// stride and buffer that agree with its size and stay within the cap, so that callers can index
// it.
void ExpectWellFormed(const std::optional<Bitmap1>& page) {
  if (!page) return;
  EXPECT_GT(page->width, 0);
  EXPECT_EQ(page->stride, (page->width + 7) / 8);
  EXPECT_EQ(page->bits.size(), static_cast<std::size_t>(page->stride) * static_cast<std::size_t>(page->height));
  EXPECT_LE(page->bits.size(), kMaxBytes);
}

TEST(Jbig2Hostile, TruncatedAndMutatedStreamsEndQuietly) {
  std::vector<std::pair<base::Bytes, base::Bytes>> streams;
  for (const RealStream& r : kRealStreams) {
    streams.push_back({ReadFixture(r.file), r.globals ? ReadFixture(r.globals) : base::Bytes{}});
  }
  TextLayout l;
  l.refine = true;
  std::vector<Instance> refined_instances = {{1, 1, 0}, {6, 2, 1, &kGlyphs[2], 0, 0}};
  // A small stream that combines MMR symbols, a Huffman text region and a refined arithmetic one,
  // so damage reaches those paths too.
  streams.push_back({Concat({Segment(0, kSymbolDict, {}, HuffmanSymbolDictionary(kGlyphs, true)),
                             Segment(1, kPage, {}, PageInfo(22, 18)),
                             Segment(2, kImmText, {0}, HuffmanTextRegion(kInstances, kGlyphs, TextLayout{}, 22, 18)),
                             Segment(3, kImmText, {0}, ArithTextRegion(refined_instances, kGlyphs, l, 22, 18, 0, 0))}),
                     {}});
  std::uint32_t s = 17;
  for (const auto& [data, globals] : streams) {
    // The real pages are large: sample their cuts, try every cut of the rest.
    const bool large = data.size() > 2000;
    // Large files are cut at about sixteen points; small ones lose one byte at a time, starting
    // from the empty stream.
    const std::size_t step = large ? data.size() / 16 : 1;
    for (std::size_t n = 0; n < data.size(); n += step) {
      base::Bytes cut(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
      ExpectWellFormed(DecodeJbig2(cut, globals, kMaxBytes));
    }
    for (int trial = 0; trial < (large ? 12 : 40); ++trial) {
      base::Bytes mutated = data;
      // One to four bytes change in a trial. The generator runs on across trials and streams, so
      // damage varies but is the same on every run.
      for (int k = 0; k < 1 + trial % 4; ++k) {
        s = s * 1664525u + 1013904223u;
        mutated[(s >> 8) % mutated.size()] = static_cast<std::uint8_t>(s >> 24);
      }
      ExpectWellFormed(DecodeJbig2(mutated, globals, kMaxBytes));
    }
  }
}

TEST(Jbig2Hostile, RandomBytesEndQuietly) {
  std::uint32_t s = 5;
  auto next = [&] {
    s = s * 1664525u + 1013904223u;
    return static_cast<std::uint8_t>(s >> 24);
  };
  for (int trial = 0; trial < 300; ++trial) {
    base::Bytes data;
    // Half the streams start with a sane page so that region parsing is reached.
    if (trial % 2) data = Segment(0, kPage, {}, PageInfo(64, 64, trial % 8));
    // Up to 255 * 4 = 1020 bytes of noise; zero is possible and leaves the page alone or nothing
    // at all.
    std::size_t n = static_cast<std::size_t>(next()) * 4;
    for (std::size_t i = 0; i < n; ++i) data.push_back(next());
    if (trial % 3 == 0 && data.size() > 20) {
      data[11] = static_cast<std::uint8_t>(std::vector<int>{0, 6, 16, 22, 38, 42, 53}[trial % 7]);
    }
    ExpectWellFormed(DecodeJbig2(data, {}, kMaxBytes));
  }
}

TEST(Jbig2Hostile, PagesAndRegionsAreBounded) {
  GenericEncoding e;
  base::Bytes end = Segment(9, kEndPage, {}, {});
  // No page, a page past the byte cap, an empty page.
  EXPECT_FALSE(DecodeJbig2(Segment(1, kImmGeneric, {}, GenericRegion({"#"}, 0, 0, 0, e)), {}, kMaxBytes));
  // 1000 columns are 125 bytes a row, so the page needs 125000. One byte less is refused, and the
  // exact amount on the next line is accepted.
  EXPECT_FALSE(DecodeJbig2(Segment(0, kPage, {}, PageInfo(1000, 1000)), {}, 1000 * 125 - 1));
  EXPECT_TRUE(DecodeJbig2(Segment(0, kPage, {}, PageInfo(1000, 1000)), {}, 1000 * 125));
  EXPECT_FALSE(Decode(Segment(0, kPage, {}, PageInfo(0, 10))));
  // About 2^59 bytes: a size computed in 32 bits could wrap round to something that looks small.
  EXPECT_FALSE(Decode(Segment(0, kPage, {}, PageInfo(0x7FFFFFFF, 0x7FFFFFFF))));

  // A region larger than the page is clipped to it.
  const Rows big = NoiseBitmap(30, 20, 3);
  Rows expected = Blank(20, 10);
  // Of the 30 by 20 region only 10 columns and 5 rows fall on the page.
  Draw(expected, big, 10, 5, 0);
  EXPECT_EQ(PageRows(Decode(Concat({Segment(0, kPage, {}, PageInfo(20, 10)),
                                    Segment(1, kImmGeneric, {}, GenericRegion(big, 10, 5, 0, e)), end}))),
            expected);

  // Claims far past what the data holds stop that segment or the decode, and
  // keep what was drawn before.
  const Rows small = {"##..", "..##"};
  Rows first = Blank(20, 10);
  Draw(first, small, 1, 1, 0);
  base::Bytes page = Concat({Segment(0, kPage, {}, PageInfo(20, 10)),
                             Segment(1, kImmGeneric, {}, GenericRegion(small, 1, 1, 0, e))});
  // Claims 2^31 - 1 pixels each way, yet has four bytes after the flags, fewer than the eight AT
  // bytes of template 0.
  base::Bytes huge_region = ByteWriter().Append(RegionInfo(0x7FFFFFFF, 0x7FFFFFFF, 0, 0)).U8(0).U32(0x03FD0000).Bytes();
  base::Bytes many_symbols = ByteWriter().U16(0).U32(0xFFFFFFFF).U32(0xFFFFFFFF).U32(0).Bytes();
  // Four thousand million instances on four bytes of data: the loop must be bounded by more than
  // the stated count.
  base::Bytes many_instances =
      ByteWriter().Append(RegionInfo(20, 10, 0, 0)).U16(0).U32(0xFFFFFFFF).U32(0x12345678).Bytes();
  // 65535 by 65535 cells with almost no data, so space for the gray values must not be taken on
  // trust.
  base::Bytes huge_grid = ByteWriter().Append(RegionInfo(20, 10, 0, 0)).U8(0).U32(0xFFFF).U32(0xFFFF).U32(0).U32(0)
                              .U16(256).U16(0).U32(0).Bytes();
  // The field holds the largest gray value, one less than the number of patterns, so adding one
  // overflows 32 bits.
  base::Bytes many_patterns = ByteWriter().U8(0).U8(8).U8(8).U32(0xFFFFFFFF).U32(0).Bytes();
  // The top three bits select the long form of the reference count, and the other 29 then claim
  // 536870911 references.
  base::Bytes long_refs = ByteWriter().U32(5).U8(kImmGeneric).U32(0xFFFFFFFF).Bytes();
  // States a data length of 1000 where only four bytes and the end segment follow.
  base::Bytes past_end = ByteWriter().U32(5).U8(kImmGeneric).U8(0).U8(1).U32(1000).U32(7).Bytes();
  const base::Bytes cases[] = {
      Segment(2, kImmGeneric, {}, huge_region),
      Concat({Segment(2, kSymbolDict, {}, many_symbols), Segment(3, kImmText, {2}, many_instances)}),
      Concat({Segment(2, kSymbolDict, {}, ArithSymbolDictionary(kGlyphs, 0)), Segment(3, kImmText, {2}, many_instances)}),
      Concat({Segment(2, kPatternDict, {}, PatternDictionary({{"#"}, {"."}}, false, 0)),
              Segment(3, kImmHalftone, {2}, huge_grid)}),
      Segment(2, kPatternDict, {}, many_patterns),
      long_refs,
      past_end,
  };
  for (const base::Bytes& c : cases) {
    auto result = Decode(Concat({page, c, end}));
    ExpectWellFormed(result);
    // The page and its first region were complete before the bad segment, so they must be returned
    // whatever that segment does.
    ASSERT_TRUE(result.has_value());
    Rows rows = PageRows(result);
    // Only what the hostile segment itself may have drawn differs.
    EXPECT_EQ(rows[1].substr(0, 5), first[1].substr(0, 5));
  }
}

}  // namespace
}  // namespace engine::codec
