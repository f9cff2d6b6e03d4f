// SPDX-License-Identifier: Apache-2.0
#include "engine/codec/fax.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "engine/codec/fax_internal.h"
#include "unit/codec/fax_test_encoder.h"

namespace engine::codec {
namespace {

using testing::BitWriter;
using testing::EncodeFax;
using testing::FaxEncoding;
using testing::Rows;
using testing::UnpackRows;

// Checks the fax decoder against rows written as strings, with '#' for black and '.' for white.
// Most tests encode such rows with the test encoder, turn the same settings into decoder
// parameters with ParamsFor, and compare the rows that Decode unpacks. Others feed hand-written
// codes, damaged, cut or pseudo-random data, and one compares a real scan by hash. This limit of
// 16 MiB is the default output cap, large enough not to interfere where the cap is not under test.
constexpr std::size_t kBig = 1 << 24;

// Keeps encoder and decoder settings in step. Fields not set here, such as black_is_1 and
// damaged_rows_before_error, keep their defaults until a test changes them.
FaxParams ParamsFor(const FaxEncoding& e, int columns, int rows) {
  FaxParams p;
  p.k = e.k;
  p.columns = columns;
  p.rows = rows;
  p.end_of_line = e.eol;
  p.byte_align = e.byte_align;
  p.end_of_block = e.end_marker;
  return p;
}

Rows Decode(const base::Bytes& data, const FaxParams& p, std::size_t max_out = kBig) {
  base::Bytes out = DecodeFax(data, p, max_out);
  // Rows are padded to whole bytes, so 203 columns take 26. Passing the polarity along gives the
  // same strings whichever bit value means black.
  return UnpackRows(out, p.columns, (p.columns + 7) / 8, p.black_is_1 ? 1 : 0);
}

// A deterministic scatter of runs of every length class.
Rows NoiseRows(int columns, int count, std::uint32_t seed) {
  Rows rows;
  std::uint32_t s = seed;
  for (int y = 0; y < count; ++y) {
    std::string row;
    // Rows 1, 4, 7 and so on start black, which exercises the zero-length white run that must come
    // first in a one-dimensional row.
    bool black = (y % 3) == 1;
    while (static_cast<int>(row.size()) < columns) {
      // Unsigned arithmetic wraps by definition, so a seed gives the same rows on every platform.
      s = s * 1103515245u + 12345u;
      // When two chosen bits are both zero the run is 1 to 90 pixels, otherwise 1 to 9. The last
      // run may overshoot the row and is cut by the resize below.
      int run = 1 + static_cast<int>((s >> 16) % ((s >> 8) % 4 == 0 ? 90 : 9));
      row.append(static_cast<std::size_t>(run), black ? '#' : '.');
      black = !black;
    }
    row.resize(static_cast<std::size_t>(columns));
    rows.push_back(row);
  }
  return rows;
}

// Colours alternate starting with white, so a leading 0 makes a row that starts black: {0, 24} is
// 24 black pixels.
std::string Runs(std::initializer_list<int> runs) {
  std::string row;
  bool black = false;
  for (int r : runs) {
    row.append(static_cast<std::size_t>(r), black ? '#' : '.');
    black = !black;
  }
  return row;
}

TEST(FaxTables, EveryRunLengthHasOneCodeAndNoCodePrefixesAnother) {
  for (auto table : {fax::WhiteRunCodes(), fax::BlackRunCodes()}) {
    std::multiset<int> values;
    for (const fax::Code& c : table) values.insert(c.value);
    for (int v = 0; v < 64; ++v) EXPECT_EQ(values.count(v), 1u) << v;
    for (int v = 64; v <= 2560; v += 64) EXPECT_EQ(values.count(v), 1u) << v;
    // 64 codes for 0 to 63 and 40 for the multiples of 64 up to 2560. With each counted once
    // above, this total rules out any further value.
    EXPECT_EQ(values.size(), 64u + 40u);
    for (const fax::Code& a : table) {
      for (const fax::Code& b : table) {
        // Longer codes are skipped because they cannot be a prefix of a shorter one. Codes of
        // equal length are still compared, so duplicates fail as well.
        if (&a == &b || a.length > b.length) continue;
        // Cuts b to the length of a. For black, 0010 (6) against 10 (3) compares 00 with 10, which
        // differ.
        EXPECT_NE(b.bits >> (b.length - a.length), a.bits)
            << "code for " << a.value << " prefixes code for " << b.value;
      }
    }
  }
}

TEST(FaxDecode, HandAssembledRows) {
  struct Case {
    const char* name;
    int k;
    const char* bits;
    std::string row;
  };
  const Case cases[] = {
      // white 2 (0111), black 3 (10), white 3 (1000)
      {"mh", 0, "0111" "10" "1000", "..###..."},
      // white 0 then black 8 (000101): a row that starts black
      {"mh black start", 0, "00110101" "000101", "########"},
      // horizontal: white 2, black 3; then V0 onto the imaginary b1 at the end
      {"g4 horizontal", -1, "001" "0111" "10" "1", "..###..."},
      // uncompressed mode: "01" white+black, "1" black, "00001" 4 whites+black,
      // then exit with nothing more and white next
      {"g4 uncompressed", -1, "0000001111" "01" "1" "00001" "0000001" "0", ".##....#"},
      // white 64 make-up + white 0, black 6 (0010), white 2
      {"mh make-up", 0, "11011" "00110101" "0010" "0111", std::string(64, '.') + "######.."},
  };
  for (const Case& c : cases) {
    BitWriter w;
    w.PutCode(c.bits);
    w.AlignToByte();
    std::string expected = c.row;
    FaxParams p;
    p.k = c.k;
    p.columns = static_cast<int>(expected.size());
    // The streams carry no end marker, so the row count stops the decoder before it reads the
    // padding bits as another row.
    p.rows = 1;
    EXPECT_EQ(Decode(w.Bytes(), p), Rows{expected}) << c.name;
  }
}

TEST(FaxDecode, RoundTripsEveryCodingMode) {
  const Rows small = {"..##....####..#.", "..##....####..#.", "#..............#",
                      "################", "................", ".#.#.#.#.#.#.#.#",
                      "####......######", "..#...........#."};
  // Every row adds up to 5073 pixels, as the column count is taken from the first one. One make-up
  // and one terminating code reach at most 2560 + 63 = 2623, so a run of 5073 needs several
  // make-up codes: 2560 + 2496 + 17.
  const Rows wide = {Runs({2600, 70, 1800, 3, 600}), Runs({0, 5073}), Runs({5073}),
                     Runs({1, 2560, 64, 2448}), Runs({2561, 2512})};
  const Rows noise = NoiseRows(203, 40, 7);
  struct Mode {
    const char* name;
    FaxEncoding e;
  };
  // The values are k, end-of-line codes, byte alignment and end marker. A negative k is pure
  // two-dimensional coding, 0 is one-dimensional and a positive k mixes both.
  const Mode modes[] = {
      {"g4", {-1, false, false, true}},        {"g4 aligned", {-1, false, true, true}},
      {"g4 no eofb", {-1, false, false, false}}, {"mh", {0, false, false, true}},
      {"mh eol", {0, true, false, true}},      {"mh eol aligned", {0, true, true, true}},
      {"mh aligned", {0, false, true, false}}, {"k2 eol", {2, true, false, true}},
      {"k3 eol aligned", {3, true, true, true}}, {"k2 no eol", {2, false, false, false}},
  };
  for (const Rows* rows : {&small, &wide, &noise}) {
    int columns = static_cast<int>(rows->front().size());
    for (const Mode& m : modes) {
      base::Bytes data = EncodeFax(*rows, m.e);
      // With 0 the decoder has to find the end itself. In the modes without an end marker it must
      // then stop at the end of the data and not make a row from padding.
      for (int declared_rows : {0, static_cast<int>(rows->size())}) {
        EXPECT_EQ(Decode(data, ParamsFor(m.e, columns, declared_rows)), *rows)
            << m.name << " columns " << columns << " rows " << declared_rows;
      }
    }
  }
}

TEST(FaxDecode, BlackIs1FlipsTheOutputBits) {
  const Rows rows = {"##..", ".##."};
  base::Bytes data = EncodeFax(rows, {});
  FaxParams p = ParamsFor({}, 4, 0);
  base::Bytes normal = DecodeFax(data, p, kBig);
  p.black_is_1 = true;
  base::Bytes flipped = DecodeFax(data, p, kBig);
  ASSERT_EQ(normal.size(), 2u);
  // "##.." is 0011 with black as 0 and 1100 with black as 1. The mask drops the four padding bits.
  EXPECT_EQ(normal[0] & 0xF0, 0x30);  // black is 0
  EXPECT_EQ(flipped[0] & 0xF0, 0xC0);
  EXPECT_EQ(Decode(data, p), rows);
}

TEST(FaxDecode, StopsAtEndMarkerAndAtRows) {
  const Rows rows = NoiseRows(40, 6, 3);
  for (FaxEncoding e : {FaxEncoding{-1, false, false, true}, FaxEncoding{0, true, false, true},
                        FaxEncoding{2, true, false, true}}) {
    base::Bytes data = EncodeFax(rows, e);
    base::Bytes junk = data;
    // These bytes follow the end marker and must not turn into rows.
    for (int i = 0; i < 50; ++i) junk.push_back(static_cast<std::uint8_t>(i * 37 + 1));
    EXPECT_EQ(Decode(junk, ParamsFor(e, 40, 0)), rows) << e.k;
    Rows first_two(rows.begin(), rows.begin() + 2);
    EXPECT_EQ(Decode(data, ParamsFor(e, 40, 2)), first_two) << e.k;
  }
}

TEST(FaxDecode, OutputIsCappedAtMaxOut) {
  const Rows rows = NoiseRows(100, 10, 5);  // 13 bytes per row
  base::Bytes data = EncodeFax(rows, {});
  FaxParams p = ParamsFor({}, 100, 0);
  // The cap works on bytes and not on rows: 20 yields one full row and 7 bytes of the second. All
  // ten rows need 130, so 1000 changes nothing.
  for (std::size_t cap : {1u, 13u, 20u, 129u, 130u, 1000u}) {
    base::Bytes out = DecodeFax(data, p, cap);
    EXPECT_EQ(out.size(), std::min<std::size_t>(cap, 130)) << cap;
  }
}

TEST(FaxDecode, RowsLongerThanColumnsAreClipped) {
  // The rows are 24 pixels wide but decoded as 16. {3, 10, 11} is cut inside its last run, {20, 4}
  // inside its first, and {15, 1, 8} exactly between two runs.
  const Rows rows = {Runs({3, 10, 11}), Runs({20, 4}), Runs({0, 24}), Runs({15, 1, 8})};
  Rows clipped;
  for (const std::string& r : rows) clipped.push_back(r.substr(0, 16));
  for (FaxEncoding e : {FaxEncoding{0, true, false, true}, FaxEncoding{2, true, false, true}}) {
    EXPECT_EQ(Decode(EncodeFax(rows, e), ParamsFor(e, 16, 0)), clipped) << e.k;
  }
  // Without EOLs there is nothing to resynchronise on; the first row is still
  // clipped and the rest stays bounded.
  for (FaxEncoding e : {FaxEncoding{-1, false, false, true}, FaxEncoding{0, false, false, true}}) {
    Rows out = Decode(EncodeFax(rows, e), ParamsFor(e, 16, 0));
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front(), clipped.front());
    EXPECT_LE(out.size(), 64u);
  }
}

TEST(FaxDecode, TruncatedDataKeepsTheRowsBeforeTheCut) {
  const Rows rows = NoiseRows(77, 12, 11);
  for (FaxEncoding e : {FaxEncoding{-1, false, false, true}, FaxEncoding{0, true, false, true},
                        FaxEncoding{3, true, false, true}}) {
    base::Bytes data = EncodeFax(rows, e);
    for (std::size_t n = 0; n < data.size(); ++n) {
      base::Bytes cut(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
      Rows out = Decode(cut, ParamsFor(e, 77, 12));
      ASSERT_LE(out.size(), rows.size());
      // The last row returned may be the one the cut went through, so it is not compared. Writing
      // y + 1 on the left also handles an empty result, where size() - 1 would wrap.
      for (std::size_t y = 0; y + 1 < out.size(); ++y) ASSERT_EQ(out[y], rows[y]) << e.k << " cut " << n;
    }
  }
}

TEST(FaxDecode, HugeRowCountWithLittleDataStopsAtTheEnd) {
  const Rows rows(3, std::string(1728, '.'));
  base::Bytes data = EncodeFax(rows, {-1, false, false, false});
  // At 216 bytes per row the output cap would still admit over 77000 rows, so getting 3 shows that
  // the end of the data stops the decoder.
  FaxParams p = ParamsFor({-1, false, false, false}, 1728, 1 << 30);
  EXPECT_EQ(Decode(data, p).size(), 3u);
  // Reading the same bits as one-dimensional codes gives no meaningful rows; only the bound is
  // checked.
  p.k = 0;
  EXPECT_LE(Decode(data, p).size(), 3u);
}

TEST(FaxDecode, DamagedRowsAreRepairedFromTheRowAbove) {
  const Rows good = {"..####..", "#......#"};
  const Rows after = {"........", ".######."};
  // No end marker yet, or decoding would finish before the damaged row. It is switched on for the
  // tail only.
  FaxEncoding e{0, true, false, false};
  base::Bytes data = EncodeFax(good, e);
  BitWriter damaged;
  damaged.PutCode(testing::fax_tables::kEol);
  damaged.PutCode("0000000001");  // no code starts like this
  damaged.AlignToByte();
  data.insert(data.end(), damaged.Bytes().begin(), damaged.Bytes().end());
  e.end_marker = true;
  base::Bytes tail = EncodeFax(after, e);
  data.insert(data.end(), tail.begin(), tail.end());

  FaxParams p = ParamsFor(e, 8, 0);
  // With one damaged row allowed, the bad row becomes a copy of good[1] and decoding resumes at
  // the next EOL. With 0 it ends there and keeps only the rows before it.
  p.damaged_rows_before_error = 1;
  EXPECT_EQ(Decode(data, p), (Rows{good[0], good[1], good[1], after[0], after[1]}));
  p.damaged_rows_before_error = 0;
  EXPECT_EQ(Decode(data, p), good);

  // G4 has no EOLs to resynchronise on: decoding stops at the damage.
  BitWriter g4;
  // The first row is coded against an empty change list, meaning an all-white row above it; each
  // later row refers to the one before.
  testing::Encode2DRow(g4, {}, testing::ChangesOf(good[0]), 8);
  testing::Encode2DRow(g4, testing::ChangesOf(good[0]), testing::ChangesOf(good[1]), 8);
  g4.PutCode("0000001000");  // an extension code other than uncompressed mode
  testing::Encode2DRow(g4, testing::ChangesOf(good[1]), testing::ChangesOf(after[0]), 8);
  g4.AlignToByte();
  FaxParams p4 = ParamsFor({}, 8, 0);
  // Even a generous allowance must not help here, so the row encoded after the damage stays out of
  // the result.
  p4.damaged_rows_before_error = 5;
  EXPECT_EQ(Decode(g4.Bytes(), p4), good);
}

TEST(FaxDecode, HostileInputEndsBoundedAndQuietly) {
  std::uint32_t s = 99;
  for (int trial = 0; trial < 60; ++trial) {
    base::Bytes data(static_cast<std::size_t>(trial * 13 % 300));
    for (auto& b : data) {
      s = s * 1664525u + 1013904223u;
      b = static_cast<std::uint8_t>(s >> 24);
    }
    if (trial % 5 == 0) std::fill(data.begin(), data.end(), 0);
    FaxParams p;
    // The different divisors mix the settings: k cycles through -1, 0 and 1 while the width varies
    // from 1 to 2000. Trial 0 also covers empty input.
    p.k = trial % 3 - 1;
    p.columns = 1 + trial * 37 % 2000;
    p.rows = trial % 2 ? 0 : 1 << 20;
    p.end_of_line = trial % 4 == 0;
    p.byte_align = trial % 7 == 0;
    p.damaged_rows_before_error = trial % 2 ? 1000 : 0;
    const std::size_t cap = 5000;
    base::Bytes out = DecodeFax(data, p, cap);
    std::size_t stride = static_cast<std::size_t>((p.columns + 7) / 8);
    EXPECT_LE(out.size(), cap);
    // Below the cap the output must consist of whole rows; only reaching the cap may split one.
    if (out.size() < cap) {
      EXPECT_EQ(out.size() % stride, 0u);
    }
  }
  FaxParams bad;
  bad.columns = 0;
  EXPECT_TRUE(DecodeFax(base::Bytes{1, 2, 3}, bad, kBig).empty());
  bad.columns = -5;
  EXPECT_TRUE(DecodeFax(base::Bytes{1, 2, 3}, bad, kBig).empty());
  // A single row this wide would take 128 MiB, more than the cap, and the result is empty as for
  // zero and negative widths.
  bad.columns = 1 << 30;
  EXPECT_TRUE(DecodeFax(base::Bytes{1, 2, 3}, bad, kBig).empty());
}

// 64-bit FNV-1a: each byte is XORed in before the multiplication, which wraps modulo 2^64.
// Swapping the two steps would give a different hash.
std::uint64_t Fnv1a(const base::Bytes& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

// A G4 scan taken from a PDF of the shared corpus; the expected hash is of
// the bitmap that a reference renderer's image extractor wrote for it.
TEST(FaxDecode, RealG4ScanMatchesReference) {
  std::ifstream f(std::string(PDFPAGE_TEST_DATA) + "/codec/ccitt-g4-pdfbox-1680x2330.bin", std::ios::binary);
  ASSERT_TRUE(f.good());
  base::Bytes data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  FaxParams p;
  p.k = -1;
  p.columns = 1680;
  base::Bytes out = DecodeFax(data, p, kBig);
  // 1680 columns are 210 bytes per row. No row count is set here, so the 2330 rows come from the
  // data; checking the size separately tells a wrong height from wrong pixels.
  EXPECT_EQ(out.size(), 210u * 2330u);
  EXPECT_EQ(Fnv1a(out), 0x8d9ad538893f7aa3ull);
}

}  // namespace
}  // namespace engine::codec
