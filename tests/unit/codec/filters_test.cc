// SPDX-License-Identifier: Apache-2.0
#include "engine/codec/filters.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine::codec {
namespace {

using base::Bytes;

// A plain literal passed here ends at its first NUL, which is why cases holding zero bytes are
// written as std::string literals.
Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

std::string S(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Low-entropy bytes: compressible, but with enough variety to fill an LZW
// table several times over.
Bytes Sample(std::size_t n, std::uint32_t seed = 1) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned arithmetic wraps, so a seed gives the same bytes on every run. The letter comes
    // from bits 16 to 18, as the low bits of such a generator repeat quickly.
    seed = seed * 1103515245u + 12345u;
    // The alphabet moves up by 0, 1 or 2 letters in turn, changing every 997 bytes, so the output
    // spans 'a' to 'j'.
    out[i] = static_cast<std::uint8_t>("abcdefgh"[(seed >> 16) % 8] + (i / 997) % 3);
  }
  return out;
}

// window_bits of 15 writes a zlib header and checksum around the data; -15 writes raw deflate with
// neither.
Bytes Deflate(const Bytes& in, int window_bits) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The bound is large enough for one Z_FINISH call to complete, so no output loop is needed;
  // total_out then trims the buffer.
  Bytes out(deflateBound(&zs, in.size()));
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Streams `total` zero bytes through deflate without holding them.
Bytes DeflateZeros(std::size_t total) {
  z_stream zs{};
  EXPECT_EQ(deflateInit(&zs, 9), Z_OK);
  Bytes zeros(1 << 20, 0);
  Bytes out;
  Bytes chunk(1 << 16);
  // The same block of zeros is fed again and again, so memory grows only with the compressed
  // output.
  for (std::size_t left = total;;) {
    std::size_t piece = std::min(left, zeros.size());
    zs.next_in = zeros.data();
    zs.avail_in = static_cast<uInt>(piece);
    left -= piece;
    // Z_FINISH goes with the last piece, and only it can bring the Z_STREAM_END that leaves the
    // loop. A total of zero finishes on the first pass.
    int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    // A full chunk may mean that deflate has more to give, so it is called again; room left over
    // shows that the piece has been used up.
    do {
      zs.next_out = chunk.data();
      zs.avail_out = static_cast<uInt>(chunk.size());
      rc = deflate(&zs, flush);
      out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - zs.avail_out));
    } while (zs.avail_out == 0);
    if (rc == Z_STREAM_END) break;
  }
  deflateEnd(&zs);
  return out;
}

// The decoder is not told which wrapper it gets, so both must be recognised from the data, for
// empty input as well.
TEST(FlateDecode, RoundTripsZlibAndRawDeflate) {
  const std::vector<Bytes> inputs = {Bytes{}, B("hello, flate"), Sample(300000)};
  for (const Bytes& input : inputs) {
    for (int window_bits : {15, -15}) {
      Bytes out;
      EXPECT_EQ(FlateDecode(Deflate(input, window_bits), SIZE_MAX, out), FilterStatus::kOk)
          << "size " << input.size() << " bits " << window_bits;
      EXPECT_EQ(out, input);
    }
  }
}

// 78 01 is a valid zlib header, and also the start of a raw stored block of
// one byte: read as zlib it fails at once, read as raw deflate it is "A".
TEST(FlateDecode, RawDeflateThatLooksLikeZlib) {
  // As raw deflate, 78 opens a stored block that is not the last, 01 00 is its length with FE FF
  // the complement, and 03 00 is an empty final block. As zlib, the block would begin at the third
  // byte with length FE FF and complement 41 03, which do not match.
  const Bytes raw = {0x78, 0x01, 0x00, 0xFE, 0xFF, 'A', 0x03, 0x00};
  Bytes out;
  EXPECT_EQ(FlateDecode(raw, SIZE_MAX, out), FilterStatus::kOk);
  EXPECT_EQ(S(out), "A");
}

TEST(FlateDecode, DamageKeepsWhatInflated) {
  Bytes input = Sample(200000);
  Bytes z = Deflate(input, 15);
  // Cut in the middle of the compressed data, so neither the final block's end nor the checksum is
  // there.
  Bytes half(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(z.size() / 2));
  Bytes out;
  EXPECT_EQ(FlateDecode(half, SIZE_MAX, out), FilterStatus::kTruncated);
  ASSERT_GT(out.size(), 1000u);
  // Also a precondition for the comparison below: std::equal with three iterators reads as many
  // bytes of input as out holds.
  ASSERT_LT(out.size(), input.size());
  EXPECT_TRUE(std::equal(out.begin(), out.end(), input.begin()));

  // A broken checksum still yields every byte.
  Bytes bad_sum = z;
  // The last four bytes are zlib's checksum, so flipping one of them leaves the compressed data
  // itself intact.
  bad_sum.back() ^= 0xFF;
  // FlateDecode appends to what is there, so the buffer has to be emptied between calls.
  out.clear();
  EXPECT_EQ(FlateDecode(bad_sum, SIZE_MAX, out), FilterStatus::kTruncated);
  EXPECT_EQ(out, input);
}

// Empty input, a lone byte, a bare zlib header, letters and a block of FF bytes must all report
// truncation. How much came out first is left open, apart from the cap.
TEST(FlateDecode, GarbageEndsTruncated) {
  const std::vector<Bytes> inputs = {Bytes{}, B("x"), B("\x78\x9c"), Sample(5000, 7),
                                     Bytes(64, 0xFF)};
  for (const Bytes& input : inputs) {
    Bytes out;
    EXPECT_EQ(FlateDecode(input, 1 << 20, out), FilterStatus::kTruncated);
    EXPECT_LE(out.size(), 1u << 20);
  }
}

// 50 MiB of zeros must pack into less than 1 MiB, so that the cap, and not the input size, is what
// ends the decode.
TEST(FlateDecode, BombStopsAtTheCapWithoutOverAllocating) {
  Bytes bomb = DeflateZeros(50u << 20);
  ASSERT_LT(bomb.size(), 1u << 20);
  Bytes out;
  constexpr std::size_t kCap = 1u << 20;
  EXPECT_EQ(FlateDecode(bomb, kCap, out), FilterStatus::kLimit);
  EXPECT_EQ(out.size(), kCap);
  // The size alone would not reveal a buffer that doubled past the cap and was then trimmed; the
  // capacity does.
  EXPECT_LE(out.capacity(), kCap);
  EXPECT_EQ(std::count(out.begin(), out.end(), 0), static_cast<std::ptrdiff_t>(kCap));
}

// The cap counts the whole buffer, including the two bytes already in it. 4096 + 2 fits exactly
// and is kOk; one less gives kLimit with the buffer filled to 4097.
TEST(FlateDecode, ExactFitIsNotALimitAndOutputAppends) {
  Bytes input = Sample(4096);
  Bytes out = B("ab");
  EXPECT_EQ(FlateDecode(Deflate(input, 15), input.size() + 2, out), FilterStatus::kOk);
  EXPECT_EQ(out.size(), input.size() + 2);
  EXPECT_EQ(S(out).substr(0, 2), "ab");
  out = B("ab");
  EXPECT_EQ(FlateDecode(Deflate(input, 15), input.size() + 1, out), FilterStatus::kLimit);
  EXPECT_EQ(out.size(), input.size() + 1);
}

// An encoder written from the format's rules, independent of the decoder: the
// width of every code, the clear code included, is the one the decoder will be
// using, which with EarlyChange switches one code before the table needs it.
Bytes LzwEncode(const Bytes& in, int early) {
  Bytes out;
  std::uint32_t acc = 0;
  int count = 0;
  // `next` is the next free code as the decoder sees it when it reads this code, not as the
  // encoder does.
  auto put = [&](int code, int next) {
    // With early of 1 the width becomes 10 when next reaches 511, with 0 when it reaches 512. It
    // stops at 12, the widest code.
    int width = 9;
    while (width < 12 && next + early >= (1 << width)) ++width;
    // Bits already written out drift off the top of acc. At most 7 are waiting when up to 12 more
    // come in, so 32 bits are plenty.
    acc = (acc << width) | static_cast<std::uint32_t>(code);
    count += width;
    while (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> count));
    }
  };
  std::map<std::pair<int, int>, int> table;
  // 256 is the clear code and 257 the end code, so new strings are numbered from 258.
  int next = 258;
  put(256, next - 1);
  int current = -1;
  for (std::uint8_t b : in) {
    if (current < 0) {
      current = b;
      continue;
    }
    auto it = table.find({current, b});
    if (it != table.end()) {
      current = it->second;
      continue;
    }
    // The decoder can finish a table entry only once it has seen the first byte of the following
    // code, so it runs one entry behind the encoder; hence next - 1.
    put(current, next - 1);
    table[{current, b}] = next++;
    // Code 4095 has just been assigned and 12 bits allow no more. The clear code is still written
    // at the old width, before both sides start again from 258.
    if (next == 4096) {
      put(256, next - 1);
      table.clear();
      next = 258;
    }
    // The byte that ended the string is not yet written; it starts the next one, also across a
    // clear.
    current = b;
  }
  if (current >= 0) put(current, next - 1);
  // After a last data code the decoder has caught up by one entry, so the end code is sized with
  // next. Empty input has no data code and keeps next - 1.
  put(257, current >= 0 ? next : next - 1);
  // The last bits are moved to the top of their byte and the rest is zero.
  if (count > 0) out.push_back(static_cast<std::uint8_t>(acc << (8 - count)));
  return out;
}

// Nine bytes are 72 bits, or eight codes of 9 bits. The encoder is held to the same bytes, so the
// round trips below cannot pass on a mistake that both sides share.
TEST(LzwDecode, DecodesTheClassicExample) {
  const Bytes encoded = {0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01};
  Bytes out;
  EXPECT_EQ(LzwDecode(encoded, 1, SIZE_MAX, out), FilterStatus::kOk);
  EXPECT_EQ(S(out), "-----A---B");
  EXPECT_EQ(LzwEncode(B("-----A---B"), 1), encoded);
}

// A kOk status also needs the end code to be read at the right width, so it checks the last width
// step as well as the data.
TEST(LzwDecode, RoundTripsThroughEveryCodeWidthAndClear) {
  const std::vector<Bytes> inputs = {B("a"), B("abababababababab"), Sample(3000), Sample(60000, 3)};
  for (int early : {0, 1}) {
    for (const Bytes& input : inputs) {
      Bytes out;
      EXPECT_EQ(LzwDecode(LzwEncode(input, early), early, SIZE_MAX, out), FilterStatus::kOk)
          << "early " << early << " size " << input.size();
      EXPECT_EQ(out, input);
    }
  }
}

// The two settings agree until the first change of width, so a short stream would decode either
// way. Past that point the codes are cut at the wrong bits. The status is not checked because
// misread codes may end the decode in more than one way.
TEST(LzwDecode, WrongEarlyChangeDoesNotDecodeLongStreams) {
  Bytes input = Sample(60000, 3);
  Bytes out;
  LzwDecode(LzwEncode(input, 1), 0, SIZE_MAX, out);
  EXPECT_NE(out, input);
}

// Codes packed at 9 bits for hand-made streams.
Bytes Pack9(const std::vector<int>& codes) {
  // Valid only while the decoder still reads 9-bit codes; the lists below have at most eight
  // entries, far from the first change of width.
  Bytes out;
  std::uint32_t acc = 0;
  int count = 0;
  for (int code : codes) {
    acc = (acc << 9) | static_cast<std::uint32_t>(code);
    count += 9;
    while (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> count));
    }
  }
  if (count > 0) out.push_back(static_cast<std::uint8_t>(acc << (8 - count)));
  return out;
}

TEST(LzwDecode, DamageAndLimits) {
  struct Case {
    std::vector<int> codes;
    std::size_t max_out;
    FilterStatus status;
    std::string out;
  };
  // In the first stream 45 is "-", and 258 is used while being defined, giving "--". 258 again, 65
  // for "A", 259 for "---" and 66 for "B" make ten bytes. Without the 257 at the end the same
  // bytes count as truncated. A cap of 10 is an exact fit, a cap of 5 keeps the first five.
  const std::vector<Case> cases = {
      {{256, 45, 258, 258, 65, 259, 66, 257}, SIZE_MAX, FilterStatus::kOk, "-----A---B"},
      {{256, 45, 258, 258, 65, 259, 66}, SIZE_MAX, FilterStatus::kTruncated, "-----A---B"},
      {{256, 45, 300, 66, 257}, SIZE_MAX, FilterStatus::kTruncated, "-"},  // past the table
      {{256, 258, 257}, SIZE_MAX, FilterStatus::kTruncated, ""},  // no string to extend yet
      {{45, 256, 259}, SIZE_MAX, FilterStatus::kTruncated, "-"},  // clear forgets the table
      {{65, 258, 257}, SIZE_MAX, FilterStatus::kOk, "AAA"},       // the code being defined
      {{256, 45, 258, 258, 65, 259, 66, 257}, 5, FilterStatus::kLimit, "-----"},
      {{256, 45, 258, 258, 65, 259, 66, 257}, 10, FilterStatus::kOk, "-----A---B"},
  };
  for (const Case& c : cases) {
    Bytes out;
    EXPECT_EQ(LzwDecode(Pack9(c.codes), 1, c.max_out, out), c.status) << c.out;
    EXPECT_EQ(S(out), c.out);
  }
}

// The status is ignored, as noise may hit an end code, a bad code or the cap. round & 1 switches
// EarlyChange so that both width rules see noise.
TEST(LzwDecode, GarbageNeverOverrunsTheCap) {
  std::uint32_t state = 1;
  for (int round = 0; round < 40; ++round) {
    Bytes noise(4000);
    for (std::uint8_t& b : noise) {
      state = state * 2654435761u + 1;
      b = static_cast<std::uint8_t>(state >> 24);
    }
    Bytes out;
    LzwDecode(noise, round & 1, 10000, out);
    EXPECT_LE(out.size(), 10000u);
  }
}

// One row for the text and run-length filters. Both strings may contain zero bytes.
struct TextCase {
  std::string in;
  std::size_t max_out;
  FilterStatus status;
  std::string out;
};

TEST(AsciiHexDecode, Cases) {
  using namespace std::string_literals;
  // Whitespace, NUL and form feed included, may stand anywhere, even between the two digits of a
  // byte. What follows '>' is ignored, so "4>41" is the single byte 0x40. The padded last digit
  // counts against the cap too: "41424>" with room for two bytes is kLimit.
  const std::vector<TextCase> cases = {
      {"48656C6C6F>", SIZE_MAX, FilterStatus::kOk, "Hello"},
      {"48 65\n6c\t6C\r\f6f\0>"s, SIZE_MAX, FilterStatus::kOk, "Hello"},
      {"486>", SIZE_MAX, FilterStatus::kOk, "H`"},  // odd final digit padded with 0
      {"4>41", SIZE_MAX, FilterStatus::kOk, "@"},
      {"4865", SIZE_MAX, FilterStatus::kOk, "He"},  // no end marker
      {"", SIZE_MAX, FilterStatus::kOk, ""},
      {"48zz>", SIZE_MAX, FilterStatus::kTruncated, "H"},
      {"414243>", 2, FilterStatus::kLimit, "AB"},
      {"414243>", 3, FilterStatus::kOk, "ABC"},
      {"41424>", 2, FilterStatus::kLimit, "AB"},
  };
  for (const TextCase& c : cases) {
    Bytes out;
    EXPECT_EQ(AsciiHexDecode(B(c.in), c.max_out, out), c.status) << c.in;
    EXPECT_EQ(S(out), c.out) << c.in;
  }
}

TEST(Ascii85Decode, Cases) {
  using namespace std::string_literals;
  // A final group of n digits gives n - 1 bytes, filled up with 'u': "@/" is 31 and 14, then 84
  // three times, or 1627431249, whose top byte is 97, 'a'. One lone digit therefore gives nothing
  // and is an error. 'v' lies just past the last digit. A 'z' is four zero bytes, which the cap
  // may cut in two.
  const std::vector<TextCase> cases = {
      {"87cURD_*#TDfTZ)+T~>", SIZE_MAX, FilterStatus::kOk, "Hello, world!"},
      {"87cU RD_*\n#TDf\r\nTZ)+T ~>", SIZE_MAX, FilterStatus::kOk, "Hello, world!"},
      {"z@:E^~>", SIZE_MAX, FilterStatus::kOk, "\0\0\0\0abc"s},
      {"@/~>", SIZE_MAX, FilterStatus::kOk, "a"},
      {"@:B~>", SIZE_MAX, FilterStatus::kOk, "ab"},
      {"@:E^", SIZE_MAX, FilterStatus::kOk, "abc"},  // no end marker
      {"@:E_W~>", SIZE_MAX, FilterStatus::kOk, "abcd"},
      {"s8W-!~>", SIZE_MAX, FilterStatus::kOk, "\xff\xff\xff\xff"},
      {"@:E_W@~>", SIZE_MAX, FilterStatus::kTruncated, "abcd"},  // one lone digit
      {"@:zE_W~>", SIZE_MAX, FilterStatus::kTruncated, "a"},  // z inside a group
      {"@:E_Wv~>", SIZE_MAX, FilterStatus::kTruncated, "abcd"},
      {"uuuuu~>", SIZE_MAX, FilterStatus::kTruncated, ""},  // above 2^32 - 1
      {"@:E_W@:E_W~>", 6, FilterStatus::kLimit, "abcdab"},
      {"zz", 6, FilterStatus::kLimit, "\0\0\0\0\0\0"s},
  };
  for (const TextCase& c : cases) {
    Bytes out;
    EXPECT_EQ(Ascii85Decode(B(c.in), c.max_out, out), c.status) << c.in;
    EXPECT_EQ(S(out), c.out) << c.in;
  }
}

TEST(RunLengthDecode, Cases) {
  using namespace std::string_literals;
  // A length byte below 128 copies that many bytes plus one; above 128 it repeats the next byte
  // 257 minus itself times, so FE gives 3, 81 gives 128 and FB gives 6, here capped at 3. 80 ends
  // the data. The literals are split because a hex escape would otherwise swallow letters such as
  // "abc".
  const std::vector<TextCase> cases = {
      {"\x02" "abc" "\xFE" "x" "\x80" "zz"s, SIZE_MAX, FilterStatus::kOk, "abcxxx"},
      {"\x00" "q" "\xFF" "r"s, SIZE_MAX, FilterStatus::kOk, "qrr"},  // no end marker
      {"\x81" "m"s, SIZE_MAX, FilterStatus::kOk, std::string(128, 'm')},
      {"\x05" "ab"s, SIZE_MAX, FilterStatus::kTruncated, "ab"},
      {"\x00" "a" "\xF0"s, SIZE_MAX, FilterStatus::kTruncated, "a"},
      {"\x80"s, SIZE_MAX, FilterStatus::kOk, ""},
      {"\xFB" "k"s, 3, FilterStatus::kLimit, "kkk"},
      {"\x03" "abcd"s, 2, FilterStatus::kLimit, "ab"},
      {"\x01" "ab" "\x80"s, 2, FilterStatus::kOk, "ab"},
  };
  for (const TextCase& c : cases) {
    Bytes out;
    EXPECT_EQ(RunLengthDecode(B(c.in), c.max_out, out), c.status) << c.out;
    EXPECT_EQ(S(out), c.out);
  }
}

// The four numbers in params are the predictor, the colours, the bits per component and the
// columns.
struct PredictorCase {
  const char* name;
  PredictorParams params;
  Bytes in;
  Bytes out;
};

TEST(UnPredict, PngRows) {
  // The filter byte in front of a row decides, whatever PNG predictor is named. In the first case
  // sub turns 1 2 3 into 1 3 6, and up adds that row to 1 1 1 for 2 4 7. Average halves 0+2, 1+4
  // and 2+7 to 1 2 4. Paeth predicts 1, 11, 11 and gives 11 11 16. Filter 7 copies its row, and
  // the short last row still yields its two bytes.
  const std::vector<PredictorCase> cases = {
      {"each filter type, then unknown, then a short row",
       {12, 1, 8, 3},
       {1, 1, 2, 3,  2, 1, 1, 1,  3, 0, 0, 0,  4, 10, 0, 5,  0, 9, 9, 9,  7, 5, 5, 5,  1, 1, 1},
       {1, 3, 6,  2, 4, 7,  1, 2, 4,  11, 11, 16,  9, 9, 9,  5, 5, 5,  1, 2}},
      {"average on the first row sees zeros above, Paeth below it",
       {15, 1, 8, 3},
       {3, 10, 10, 10,  4, 1, 2, 3},
       {10, 15, 17,  11, 17, 20}},
      {"Paeth on the first row reduces to sub", {14, 1, 8, 3}, {4, 5, 6, 7}, {5, 11, 18}},
      {"sub wraps modulo 256 and steps by whole pixels",
       {11, 3, 8, 2},
       {1, 200, 20, 30, 100, 2, 3},
       {200, 20, 30, 44, 22, 33}},
      {"16-bit samples step by two bytes",
       {10, 1, 16, 2},
       {1, 0x01, 0x02, 0x03, 0x04},
       {0x01, 0x02, 0x04, 0x06}},
      {"sub-byte samples filter whole bytes",
       {10, 1, 1, 16},
       {1, 0x0F, 0x01,  2, 0xF0, 0x01},
       {0x0F, 0x10,  0xFF, 0x11}},
      {"a lone filter byte at the end adds nothing",
       {10, 1, 8, 2},
       {0, 4, 5,  2},
       {4, 5}},
      {"a row wider than the data is one short row",
       {10, 1, 8, INT_MAX},
       {1, 1, 2, 3},
       {1, 3, 6}},
  };
  for (const PredictorCase& c : cases) EXPECT_EQ(UnPredict(c.params, c.in), c.out) << c.name;
}

TEST(UnPredict, TiffRows) {
  // There is no filter byte: a sample is added to the one a pixel earlier, modulo its own width.
  // 0x12 0x34 as 4-bit samples is 1, 3, 6, 10, so 0x13 0x6A. 0x6F as two 2-bit colours is (1, 2)
  // and (3, 3), the second pixel becoming (0, 1), so 0x61. In 0xA5 only the top three bits are
  // samples; 101 becomes 110 and the other five stay.
  const std::vector<PredictorCase> cases = {
      {"8-bit RGB, each row starts afresh",
       {2, 3, 8, 2},
       {10, 20, 30, 1, 2, 3,  5, 5, 5, 250, 251, 252},
       {10, 20, 30, 11, 22, 33,  5, 5, 5, 255, 0, 1}},
      {"1-bit samples add modulo 2", {2, 1, 1, 8}, {0x80}, {0xFF}},
      {"4-bit samples", {2, 1, 4, 4}, {0x12, 0x34}, {0x13, 0x6A}},
      {"2-bit, two colours", {2, 2, 2, 2}, {0x6F}, {0x61}},
      {"16-bit big-endian wraps", {2, 1, 16, 3},
       {0x00, 0x01, 0xFF, 0xFF, 0x00, 0x02},
       {0x00, 0x01, 0x00, 0x00, 0x00, 0x02}},
      {"row padding bits pass through", {2, 1, 1, 3}, {0xA5}, {0xC5}},
      {"short final row", {2, 1, 8, 4}, {1, 1, 1, 1, 5, 5}, {1, 2, 3, 4, 5, 10}},
      {"odd trailing byte of a 16-bit row is left alone", {2, 1, 16, 4},
       {0, 1, 0, 1, 7}, {0, 1, 0, 2, 7}},
  };
  for (const PredictorCase& c : cases) EXPECT_EQ(UnPredict(c.params, c.in), c.out) << c.name;
}

TEST(UnPredict, InvalidParametersLeaveDataAlone) {
  const Bytes data = {1, 2, 3, 4, 5, 6};
  // Predictors other than 2 and 10 to 15, zero or negative counts and a 3-bit depth must return
  // the input unchanged. The last entry multiplies out to about 2^66 bits a row.
  const std::vector<PredictorParams> cases = {
      {1, 1, 8, 3},  {5, 1, 8, 3},  {16, 1, 8, 3},       {12, 0, 8, 3},
      {12, 1, 3, 3}, {2, 1, 8, 0},  {2, -4, 8, 3},       {12, 1, 8, -1},
      {2, INT_MAX, 16, INT_MAX},  // row size overflows 64 bits
  };
  for (const PredictorParams& p : cases) {
    EXPECT_EQ(UnPredict(p, data), data) << p.predictor << " " << p.colors << " "
                                        << p.bits_per_component << " " << p.columns;
  }
  EXPECT_TRUE(UnPredict({12, 1, 8, 3}, {}).empty());
}

}  // namespace
}  // namespace engine::codec
