// SPDX-License-Identifier: Apache-2.0
// Test-only JBIG2 encoders: the MQ coder, integer and ID coding, generic and
// refinement bitmaps, Huffman values and segment framing. Contexts are formed
// pixel by pixel, apart from the decoder's sliding windows.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/bytes.h"
#include "engine/codec/jbig2_huffman.h"
#include "unit/codec/fax_test_encoder.h"

namespace engine::codec::testing {

// A bitmap in JBIG2 polarity (1 black) made from text rows.
struct Pixels {
  // The bitmap is stored row by row with one byte per pixel, so pixel (x, y) is at y * width + x.
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> px;

  // The width comes from the first row, so the other rows need that same length or later pixels
  // shift out of place. No rows gives a 0 by 0 bitmap. A character other than '#' counts as white.
  static Pixels FromRows(const Rows& rows) {
    Pixels p;
    p.height = static_cast<int>(rows.size());
    p.width = rows.empty() ? 0 : static_cast<int>(rows[0].size());
    for (const std::string& r : rows) {
      for (char c : r) p.px.push_back(c == '#' ? 1 : 0);
    }
    return p;
  }
  // Reads outside the bitmap give 0. The context code relies on this at the edges, where template
  // pixels lie left of, right of or above the image.
  int Get(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return px[static_cast<std::size_t>(y * width + x)];
  }
};

// An adaptive binary arithmetic coder. Encode narrows the interval for one decision, Renormalize
// shifts settled bits up, ByteOut moves them into out_, and Finish closes the stream. Finish does
// not reset the registers, so one object serves one stream. Coders that share the stream must be
// called in the order in which a decoder reads.
class MqEncoder {
 public:
  MqEncoder() { out_.push_back(0); }  // the byte before the first, never sent

  // A context byte holds the probability state in its upper bits and the likelier symbol (MPS) in
  // bit 0, so a zeroed byte means state 0 with MPS 0. The caller owns these bytes, and coding
  // adapts them in place.
  void Encode(std::uint8_t& cx, int d) {
    static constexpr std::uint16_t kQe[47] = {
        0x5601, 0x3401, 0x1801, 0x0AC1, 0x0521, 0x0221, 0x5601, 0x5401, 0x4801, 0x3801, 0x3001, 0x2401,
        0x1C01, 0x1601, 0x5601, 0x5401, 0x5101, 0x4801, 0x3801, 0x3401, 0x3001, 0x2801, 0x2401, 0x2201,
        0x1C01, 0x1801, 0x1601, 0x1401, 0x1201, 0x1101, 0x0AC1, 0x09C1, 0x08A1, 0x0521, 0x0441, 0x02A1,
        0x0221, 0x0141, 0x0111, 0x0085, 0x0049, 0x0025, 0x0015, 0x0009, 0x0005, 0x0001, 0x5601};
    static constexpr std::uint8_t kNmps[47] = {1,  2,  3,  4,  5,  38, 7,  8,  9,  10, 11, 12, 13, 29, 15, 16,
                                               17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
                                               33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 45, 46};
    static constexpr std::uint8_t kNlps[47] = {1,  6,  9,  12, 29, 33, 6,  14, 14, 14, 17, 18, 20, 21, 14, 14,
                                               15, 16, 17, 18, 19, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
                                               30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 46};
    int index = cx >> 1;
    int mps = cx & 1;
    std::uint32_t qe = kQe[index];
    // The interval splits into a lower part of size qe and an upper part holding the rest. Taking
    // the upper part means adding qe to the base c_.
    a_ -= qe;
    if (d == mps) {
      if ((a_ & 0x8000) == 0) {
        // When the rest has become smaller than qe, the two parts change roles so that the
        // likelier symbol keeps the larger one. Coding 0 in a fresh context does this: 0x8000 -
        // 0x5601 = 0x29FF is below 0x5601, so a_ becomes 0x5601 and c_ stays.
        if (a_ < qe) {
          a_ = qe;
        } else {
          c_ += qe;
        }
        cx = static_cast<std::uint8_t>((kNmps[index] << 1) | mps);
        Renormalize();
      } else {
        // Here a_ still has bit 15 set, so neither a shift nor a state change is due. Contexts
        // adapt only when the interval is renormalized.
        c_ += qe;
      }
    } else {
      // The same exchange seen from the unlikely symbol: it takes the upper part when that is the
      // smaller one, and otherwise the lower part of size qe.
      if (a_ < qe) {
        c_ += qe;
      } else {
        a_ = qe;
      }
      if (index == 0 || index == 6 || index == 14) mps = 1 - mps;  // the states that swap MPS
      cx = static_cast<std::uint8_t>((kNlps[index] << 1) | mps);
      Renormalize();
    }
  }

  base::Bytes Finish() {
    // Picks a value inside the final interval with as many low 1 bits as possible. Setting the low
    // 16 bits may reach the top of the interval, and subtracting 0x8000 then brings the value back
    // inside.
    std::uint32_t temp = c_ + a_;
    c_ |= 0xFFFF;
    if (c_ >= temp) c_ -= 0x8000;
    // Two rounds push out the bits still held in c_. Each shift by ct_ lines the register up for
    // ByteOut, which sets ct_ again for the next round.
    c_ <<= ct_;
    ByteOut();
    c_ <<= ct_;
    ByteOut();
    // Drops the placeholder byte that the constructor added, then ends the data with the marker
    // 0xFF 0xAC.
    base::Bytes out(out_.begin() + 1, out_.end());
    out.push_back(0xFF);
    out.push_back(0xAC);
    return out;
  }

 private:
  // Doubles the interval until bit 15 of a_ is set again. ct_ counts the shifts left before a full
  // byte is ready. The body runs at least once, as callers arrive with a_ below 0x8000 or after an
  // unlikely symbol.
  void Renormalize() {
    do {
      a_ <<= 1;
      c_ <<= 1;
      if (--ct_ == 0) ByteOut();
    } while ((a_ & 0x8000) == 0);
  }
  void ByteOut() {
    // After a 0xFF byte only seven new bits go out, leaving the top bit of the next byte free for
    // a carry. Without that bit a carry would have to ripple through the 0xFF into earlier bytes.
    if (out_.back() == 0xFF) {
      Emit(20, 0xFFFFF, 7);
    } else if (c_ < 0x8000000) {
      Emit(19, 0x7FFFF, 8);
    } else {
      // Bit 27 of c_ is a carry and belongs to the byte already written. That byte is not 0xFF
      // here, so the increment cannot wrap.
      ++out_.back();
      if (out_.back() == 0xFF) {
        // The carry has just turned the previous byte into 0xFF, so the stuffing rule now applies
        // to the next byte. The carry bit is cleared first, or the wider shift would emit it a
        // second time.
        c_ &= 0x7FFFFFF;
        Emit(20, 0xFFFFF, 7);
      } else {
        // The carry needs no clearing in this case: after a shift by 19 it sits in bit 8, which
        // the cast to a byte drops, and the mask removes it from c_.
        Emit(19, 0x7FFFF, 8);
      }
    }
  }
  // Writes the top bits of c_, keeps the rest under `mask`, and sets how many shifts must pass
  // before the next byte.
  void Emit(int shift, std::uint32_t mask, int ct) {
    out_.push_back(static_cast<std::uint8_t>(c_ >> shift));
    c_ &= mask;
    ct_ = ct;
  }

  std::uint32_t a_ = 0x8000;
  std::uint32_t c_ = 0;
  // The first byte takes 12 shifts, while later ones take 7 or 8.
  int ct_ = 12;
  base::Bytes out_;
};

// IAx integer coding; `oob` writes the out-of-band value.
class IntEncoder {
 public:
  // prev_ stays below 512, which is why 512 contexts are enough. They persist between calls, so
  // use one object per kind of value and keep it for the whole stream.
  IntEncoder() : cx_(512, 0) {}
  // Writes the sign, a unary prefix that selects a magnitude range, then the offset within that
  // range. For 25 the range starts at 20 with prefix 2 and 6 bits, so the decisions are 0, 110,
  // 000101.
  void Encode(MqEncoder& mq, std::int64_t value, bool oob = false) {
    prev_ = 1;
    if (oob) {
      // Out-of-band is coded as minus zero: sign 1, the shortest prefix, and two zero bits.
      // Ordinary values cannot collide with it, because 0 is written with sign 0.
      Bit(mq, 1);
      Bit(mq, 0);
      Bit(mq, 0);
      Bit(mq, 0);
      return;
    }
    std::int64_t m = value < 0 ? -value : value;
    Bit(mq, value < 0 ? 1 : 0);
    struct Range {
      int prefix;
      int bits;
      std::int64_t low;
    };
    static constexpr Range kRanges[] = {{0, 2, 0}, {1, 4, 4}, {2, 6, 20}, {3, 8, 84}, {4, 12, 340}, {5, 32, 4436}};
    const Range* r = &kRanges[0];
    // The ranges are in ascending order, so the last one whose start does not exceed m wins.
    for (const Range& candidate : kRanges) {
      if (m >= candidate.low) r = &candidate;
    }
    for (int i = 0; i < r->prefix; ++i) Bit(mq, 1);
    // A zero ends the prefix. The last range needs none, since five ones are already the longest
    // prefix.
    if (r->prefix < 5) Bit(mq, 0);
    for (int i = r->bits - 1; i >= 0; --i) Bit(mq, static_cast<int>(((m - r->low) >> i) & 1));
  }

 private:
  void Bit(MqEncoder& mq, int d) {
    mq.Encode(cx_[prev_], d);
    // prev_ is a leading 1 followed by the decisions so far. Once it reaches 256 it keeps the
    // latest eight decisions and bit 8 stays set, so the index remains between 256 and 511.
    prev_ = prev_ < 256 ? ((prev_ << 1) | static_cast<std::uint32_t>(d))
                        : ((((prev_ << 1) | static_cast<std::uint32_t>(d)) & 511) | 256);
  }
  std::vector<std::uint8_t> cx_;
  std::uint32_t prev_ = 1;
};

// Codes symbol IDs as fixed-length numbers, highest bit first, choosing the context by the bits
// already sent. With length 2, ID 2 uses context 1 for the bit 1, then context 3 for the bit 0.
// Length 0 codes nothing.
class IdEncoder {
 public:
  explicit IdEncoder(int length) : length_(length), cx_(std::size_t{1} << length, 0) {}
  void Encode(MqEncoder& mq, std::uint32_t id) {
    std::uint32_t prev = 1;
    for (int i = length_ - 1; i >= 0; --i) {
      int d = static_cast<int>((id >> i) & 1);
      // Before the last bit prev is at most 2^length - 1, so the table of 2^length contexts is
      // never overrun.
      mq.Encode(cx_[prev], d);
      prev = (prev << 1) | static_cast<std::uint32_t>(d);
    }
  }

 private:
  int length_;
  std::vector<std::uint8_t> cx_;
};

// One template pixel: its offset from the pixel being coded and the context bit it supplies.
// Offsets must point to pixels earlier in raster order, as a decoder knows no others.
struct Neighbour {
  int dx;
  int dy;
  int bit;
};

// The template pixels with their context bits; the adaptive ones take the
// positions in `at` (A1..A4 as x, y pairs).
inline std::vector<Neighbour> GenericTemplate(int t, const std::array<int, 8>& at) {
  // Template 0 builds 16-bit contexts and uses four adaptive pairs. Template 1 builds 13 bits and
  // the remaining two 10 bits, each with just the first pair of `at`.
  switch (t) {
    case 0:
      return {{-1, 0, 0},   {-2, 0, 1},  {-3, 0, 2},  {-4, 0, 3},   {at[0], at[1], 4}, {2, -1, 5},
              {1, -1, 6},   {0, -1, 7},  {-1, -1, 8}, {-2, -1, 9},  {at[2], at[3], 10}, {at[4], at[5], 11},
              {1, -2, 12},  {0, -2, 13}, {-1, -2, 14}, {at[6], at[7], 15}};
    case 1:
      return {{-1, 0, 0},  {-2, 0, 1},  {-3, 0, 2},  {at[0], at[1], 3}, {2, -1, 4},   {1, -1, 5}, {0, -1, 6},
              {-1, -1, 7}, {-2, -1, 8}, {2, -2, 9},  {1, -2, 10},       {0, -2, 11},  {-1, -2, 12}};
    case 2:
      return {{-1, 0, 0},  {-2, 0, 1},  {at[0], at[1], 2}, {1, -1, 3}, {0, -1, 4},
              {-1, -1, 5}, {-2, -1, 6}, {1, -2, 7},        {0, -2, 8}, {-1, -2, 9}};
    default:
      return {{-1, 0, 0},  {-2, 0, 1},  {-3, 0, 2},  {-4, 0, 3},  {at[0], at[1], 4},
              {1, -1, 5},  {0, -1, 6},  {-1, -1, 7}, {-2, -1, 8}, {-3, -1, 9}};
  }
}

// Settings for EncodeGeneric. Callers fill them by position in braces, so the field order matters.
// The default `at` suits template 0, and the other templates take theirs from DefaultAt.
struct GenericEncoding {
  int template_id = 0;
  bool tpgdon = false;
  std::array<int, 8> at{3, -1, -3, -1, 2, -2, -2, -2};
  // Not owned. Pixels set to 1 in this bitmap are left out of the coded data, so the image should
  // hold 0 there.
  const Pixels* skip = nullptr;
};

// The usual adaptive positions for a template. The trailing zeros of templates 1 to 3 are filler
// that GenericTemplate does not read.
inline std::array<int, 8> DefaultAt(int t) {
  if (t == 0) return {3, -1, -3, -1, 2, -2, -2, -2};
  if (t == 1) return {3, -1, 0, 0, 0, 0, 0, 0};
  return {2, -1, 0, 0, 0, 0, 0, 0};
}

// Codes the image in raster order with one context per template pattern. The caller keeps `mq` and
// `cx`, so several bitmaps can continue one stream with the statistics learned so far.
inline void EncodeGeneric(MqEncoder& mq, std::vector<std::uint8_t>& cx, const Pixels& img,
                          const GenericEncoding& e) {
  static constexpr std::uint32_t kTypical[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
  // The first call creates zeroed contexts. Later calls find the vector at this size and leave its
  // adapted states alone.
  cx.resize(std::size_t{1} << 16, 0);
  std::vector<Neighbour> tpl = GenericTemplate(e.template_id, e.at);
  int ltp = 0;
  for (int y = 0; y < img.height; ++y) {
    if (e.tpgdon) {
      bool same = true;
      // A row is typical when it equals the row above. The row above the first reads as white, so
      // a blank first row is typical too.
      for (int x = 0; x < img.width; ++x) same = same && img.Get(x, y) == img.Get(x, y - 1);
      int typical = same ? 1 : 0;
      // What is coded is whether the typical state changed, not the state itself. Rows that are
      // typical, typical, not typical give 1, 0, 1. The decision uses a fixed context from the
      // same table as the pixels.
      mq.Encode(cx[kTypical[e.template_id]], typical ^ ltp);
      ltp = typical;
      if (ltp) continue;
    }
    for (int x = 0; x < img.width; ++x) {
      // A skipped pixel is not coded but still feeds the contexts of its neighbours. A decoder
      // takes it as 0, so a 1 here would put the two out of step.
      if (e.skip != nullptr && e.skip->Get(x, y)) continue;
      std::uint32_t context = 0;
      for (const Neighbour& n : tpl) context |= static_cast<std::uint32_t>(img.Get(x + n.dx, y + n.dy)) << n.bit;
      mq.Encode(cx[context], img.Get(x, y));
    }
  }
}

// Settings for EncodeRefinement. (dx, dy) is where the reference's top-left corner lies in the new
// bitmap. The first pair of `at` picks a pixel of the new bitmap, the second one of the reference.
struct RefinementEncoding {
  int template_id = 0;
  bool tpgron = false;
  int dx = 0;
  int dy = 0;
  std::array<int, 4> at{-1, -1, -1, -1};
};

// Codes a bitmap given a similar one. Contexts mix pixels already coded with pixels around the
// matching reference position, which may also lie ahead, since the whole reference is known
// beforehand.
inline void EncodeRefinement(MqEncoder& mq, std::vector<std::uint8_t>& cx, const Pixels& img,
                             const Pixels& ref, const RefinementEncoding& e) {
  cx.resize(std::size_t{1} << 13, 0);
  auto context = [&](int x, int y) {
    auto c = [&](int dx, int dy) { return static_cast<std::uint32_t>(img.Get(x + dx, y + dy)); };
    // Image position (x, y) matches reference position (x - e.dx, y - e.dy). Positions outside the
    // reference read as 0.
    auto r = [&](int dx, int dy) { return static_cast<std::uint32_t>(ref.Get(x - e.dx + dx, y - e.dy + dy)); };
    if (e.template_id == 0) {
      return c(-1, 0) | c(1, -1) << 1 | c(0, -1) << 2 | c(e.at[0], e.at[1]) << 3 | r(1, 1) << 4 | r(0, 1) << 5 |
             r(e.at[2], e.at[3]) << 6 | r(1, 0) << 7 | r(0, 0) << 8 | r(-1, 0) << 9 | r(1, -1) << 10 |
             r(0, -1) << 11 | r(-1, -1) << 12;
    }
    // The second template has 10 bits and no adaptive pixels, so `at` has no effect on it.
    return c(-1, 0) | c(1, -1) << 1 | c(0, -1) << 2 | c(-1, -1) << 3 | r(1, 1) << 4 | r(0, 1) << 5 |
           r(1, 0) << 6 | r(0, 0) << 7 | r(-1, 0) << 8 | r(0, -1) << 9;
  };
  // Returns the shared colour of the 3 by 3 reference block around the matching pixel, or -1 when
  // the block is mixed.
  auto uniform = [&](int x, int y) {
    int v = ref.Get(x - e.dx - 1, y - e.dy - 1);
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (ref.Get(x - e.dx + dx, y - e.dy + dy) != v) return -1;
      }
    }
    return v;
  };
  int ltp = 0;
  for (int y = 0; y < img.height; ++y) {
    if (e.tpgron) {
      bool typical = true;
      for (int x = 0; x < img.width; ++x) {
        int u = uniform(x, y);
        // One pixel that differs from its uniform reference block makes the row untypical. Mixed
        // blocks predict nothing and do not count against it.
        if (u >= 0 && u != img.Get(x, y)) typical = false;
      }
      // The fixed context is the one where just the centre reference pixel is set: bit 8 in
      // template 0, bit 7 in the other. As in generic coding, the decision says whether the state
      // changed.
      mq.Encode(cx[e.template_id == 0 ? 0x100 : 0x80], (typical ? 1 : 0) ^ ltp);
      ltp = typical ? 1 : 0;
    }
    for (int x = 0; x < img.width; ++x) {
      // In a typical row a uniform block already fixes the pixel, so it is left out. Pixels with
      // mixed blocks are still coded, so typical rows are not dropped as a whole.
      if (ltp && uniform(x, y) >= 0) continue;
      mq.Encode(cx[context(x, y)], img.Get(x, y));
    }
  }
}

// Big-endian fields.
class ByteWriter {
 public:
  // Keeps the low 8 bits. U16 and U32 depend on that truncation when they pass unmasked values
  // down.
  ByteWriter& U8(std::uint32_t v) {
    bytes_.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  ByteWriter& U16(std::uint32_t v) { return U8(v >> 8).U8(v); }
  ByteWriter& U32(std::uint32_t v) { return U16(v >> 16).U16(v); }
  ByteWriter& Append(const base::Bytes& b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  const base::Bytes& Bytes() const { return bytes_; }

 private:
  base::Bytes bytes_;
};

// The 17-byte header that starts a region segment: size, position, then the combination operator.
// The return type is a value, so the bytes are copied before the temporary writer is destroyed.
inline base::Bytes RegionInfo(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y, int op = 0) {
  return ByteWriter().U32(w).U32(h).U32(x).U32(y).U8(static_cast<std::uint32_t>(op)).Bytes();
}

// Builds a segment header followed by its data. The page number takes one byte, which matches a
// type byte with bit 6 clear.
inline base::Bytes Segment(std::uint32_t number, int type, const std::vector<std::uint32_t>& refs,
                           const base::Bytes& data, bool unknown_length = false) {
  ByteWriter w;
  w.U32(number).U8(static_cast<std::uint32_t>(type));
  if (refs.size() <= 4) {
    // Up to four references, the count fits in the top three bits of one byte, with the retention
    // flags below it left at zero.
    w.U8(static_cast<std::uint32_t>(refs.size() << 5));
  } else {
    // The long form has ones in the top three bits and the count in the other 29. Retention flags
    // follow, one bit per reference plus one for this segment, rounded up to bytes: 5 references
    // take 1 byte, 8 take 2.
    w.U32(0xE0000000u | static_cast<std::uint32_t>(refs.size()));
    for (std::size_t i = 0; i < (refs.size() + 8) / 8; ++i) w.U8(0);
  }
  for (std::uint32_t r : refs) {
    // The width of a reference depends on this segment's own number, not on the number referred
    // to. References point to lower numbers, so one byte is enough up to segment 256.
    if (number <= 256) {
      w.U8(r);
    } else if (number <= 65536) {
      w.U16(r);
    } else {
      w.U32(r);
    }
  }
  w.U8(1);  // page 1
  // All ones marks an unknown length, in which case the reader has to find the end from the data.
  w.U32(unknown_length ? 0xFFFFFFFFu : static_cast<std::uint32_t>(data.size()));
  return w.Append(data).Bytes();
}

// The two zero fields after the size are the resolutions, where 0 means unknown.
inline base::Bytes PageInfo(std::uint32_t w, std::uint32_t h, int flags = 0, std::uint32_t striping = 0) {
  return ByteWriter().U32(w).U32(h).U32(0).U32(0).U8(static_cast<std::uint32_t>(flags)).U16(striping).Bytes();
}

// Huffman coding of values with a table given by its lines, codes assigned
// the canonical way.
class HuffmanEncoder {
 public:
  // Lines of equal prefix length get consecutive codes in table order, and each longer length
  // continues from the shorter ones. Lengths 1, 2, 3, 3 give 0, 10, 110, 111.
  explicit HuffmanEncoder(std::vector<jbig2::HuffmanLine> lines) : lines_(std::move(lines)) {
    int max_len = 0;
    for (const auto& l : lines_) max_len = std::max(max_len, l.prefix_length);
    std::vector<int> count(static_cast<std::size_t>(max_len) + 1, 0);
    for (const auto& l : lines_) {
      // Length 0 marks a line without a code. Leaving it out keeps count[0] at zero, so codes of
      // length 1 start at 0.
      if (l.prefix_length > 0) ++count[static_cast<std::size_t>(l.prefix_length)];
    }
    codes_.assign(lines_.size(), 0);
    std::uint32_t first = 0;
    for (int len = 1; len <= max_len; ++len) {
      first = (first + static_cast<std::uint32_t>(count[static_cast<std::size_t>(len) - 1])) << 1;
      std::uint32_t code = first;
      for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].prefix_length == len) codes_[i] = code++;
      }
    }
  }

  // Tries the bounded lines first, then the open-ended ones, whose offsets take 32 bits. Nothing
  // is written when no line covers the value, so the value has to fit the table.
  void Encode(BitWriter& w, std::int64_t value) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const auto& l = lines_[i];
      if (l.prefix_length == 0) continue;
      if (l.kind == jbig2::HuffmanLine::kNormal && value >= l.range_low &&
          value < l.range_low + (std::int64_t{1} << l.range_length)) {
        w.Put(codes_[i], l.prefix_length);
        w.Put(static_cast<std::uint64_t>(value - l.range_low), l.range_length);
        return;
      }
    }
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const auto& l = lines_[i];
      if (l.kind == jbig2::HuffmanLine::kLower && value <= l.range_low) {
        w.Put(codes_[i], l.prefix_length);
        // The lower line counts downwards from its limit, so the offset is stored as a positive
        // distance.
        w.Put(static_cast<std::uint64_t>(l.range_low - value), 32);
        return;
      }
      if (l.kind == jbig2::HuffmanLine::kUpper && value >= l.range_low) {
        w.Put(codes_[i], l.prefix_length);
        w.Put(static_cast<std::uint64_t>(value - l.range_low), 32);
        return;
      }
    }
  }
  void EncodeOob(BitWriter& w) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i].kind == jbig2::HuffmanLine::kOob) w.Put(codes_[i], lines_[i].prefix_length);
    }
  }

 private:
  std::vector<jbig2::HuffmanLine> lines_;
  std::vector<std::uint32_t> codes_;
};

inline HuffmanEncoder StandardEncoder(int number) { return HuffmanEncoder(jbig2::StandardTableLines(number)); }

// The number of bits needed to tell n items apart: 5 and 8 both give 3, while 0 and 1 give 0.
inline int CeilLog2(std::size_t n) {
  int bits = 0;
  while ((std::size_t{1} << bits) < n) ++bits;
  return bits;
}

// One symbol instance of a text region: where its top-left corner lands in
// the region, which symbol, and optionally the bitmap it is refined into
// (with the refinement offset rdx, rdy).
struct Instance {
  int x = 0;
  int y = 0;
  std::uint32_t id = 0;
  // Not owned, so the rows must outlive the encoding. Null means the symbol is used as it stands
  // in the dictionary.
  const Rows* refined = nullptr;
  int rdx = 0;
  int rdy = 0;
};

// Layout settings of a text region. TextFlags packs them for the header and TextSteps uses the
// same values for the coordinates, so both must get the same object.
struct TextLayout {
  int corner = 1;  // 0 bottom-left, 1 top-left, 2 bottom-right, 3 top-right
  bool transposed = false;
  // Base-2 logarithm of the strip height. Its header field has two bits, so it ranges from 0 to 3.
  int log_strips = 0;
  int op = 0;
  int default_pixel = 0;
  int ds_offset = 0;
  bool refine = false;
};

// Bit 15 stays clear here, and ArithTextRegion adds the refinement template there. ds_offset is a
// signed 5-bit field, so -1 becomes 31, and the mask keeps its sign bits out of bit 15.
inline std::uint32_t TextFlags(const TextLayout& l, bool huffman) {
  return (huffman ? 1u : 0u) | (l.refine ? 2u : 0u) | static_cast<std::uint32_t>(l.log_strips << 2) |
         static_cast<std::uint32_t>(l.corner << 4) | (l.transposed ? 0x40u : 0u) |
         static_cast<std::uint32_t>(l.op << 7) | static_cast<std::uint32_t>(l.default_pixel << 9) |
         (static_cast<std::uint32_t>(l.ds_offset & 0x1F) << 10);
}

// The values a text region codes for its instances, in coding order, as the
// decoding procedure consumes them: S positions follow the reference corner.
struct TextStep {
  enum Kind { kStripDelta, kFirstS, kDeltaS, kStripEnd, kCurT, kId, kRefine } kind;
  std::int64_t value = 0;
  // Set for kId and kRefine steps. It points into the caller's instance list, which must outlive
  // the steps.
  const Instance* instance = nullptr;
};

// Turns placed symbols into the relative values of the bitstream by following the running position
// a decoder would keep. Instances are taken in the given order without sorting, so those of one
// strip must be adjacent.
inline std::vector<TextStep> TextSteps(const std::vector<Instance>& instances, const std::vector<Rows>& symbols,
                                       const TextLayout& l, std::int64_t initial_strip_units) {
  const std::int64_t strips = std::int64_t{1} << l.log_strips;
  const bool right = l.corner == 2 || l.corner == 3;
  const bool bottom = l.corner == 0 || l.corner == 2;
  struct Placed {
    const Instance* inst;
    std::int64_t s, t, pre, post;
  };
  std::vector<Placed> placed;
  for (const Instance& in : instances) {
    bool known = in.id < symbols.size();
    // Sizes come from the refined bitmap when there is one, as that is what gets drawn. A bitmap
    // used here needs at least one row.
    const Rows* bitmap = in.refined ? in.refined : known ? &symbols[in.id] : nullptr;
    std::int64_t w = bitmap ? static_cast<std::int64_t>((*bitmap)[0].size()) : 0;
    std::int64_t h = bitmap ? static_cast<std::int64_t>(bitmap->size()) : 0;
    std::int64_t x = in.x, y = in.y;
    // S runs along the text and T across it; transposing swaps the axes. Both refer to the chosen
    // corner, so a right or bottom corner adds the size minus one.
    std::int64_t s = l.transposed ? (bottom ? y + h - 1 : y) : (right ? x + w - 1 : x);
    std::int64_t t = l.transposed ? (right ? x + w - 1 : x) : (bottom ? y + h - 1 : y);
    // A decoder advances S by the symbol's extent minus one, before drawing if the corner is at
    // the far end and after drawing otherwise. An ID outside `symbols` advances nothing.
    std::int64_t pre = !known ? 0 : (!l.transposed && right) ? w - 1 : (l.transposed && bottom) ? h - 1 : 0;
    std::int64_t post = !known ? 0 : (!l.transposed && !right) ? w - 1 : (l.transposed && !bottom) ? h - 1 : 0;
    placed.push_back({&in, s, t, pre, post});
  }
  std::vector<TextStep> steps;
  // The region starts with a coded value that the decoder negates and scales, so the caller must
  // write this same initial value before the steps.
  std::int64_t strip_t = -initial_strip_units * strips;
  std::int64_t first_s = 0;
  for (std::size_t i = 0; i < placed.size();) {
    // Rounds T down to a multiple of the strip height. With strips of 4, T = 13 falls in strip 12
    // and leaves 1 for kCurT.
    std::int64_t this_strip = placed[i].t / strips * strips;
    steps.push_back({TextStep::kStripDelta, (this_strip - strip_t) / strips});
    strip_t = this_strip;
    std::int64_t cur_s = 0;
    for (bool first = true; i < placed.size() && placed[i].t / strips * strips == this_strip; first = false, ++i) {
      const Placed& p = placed[i];
      std::int64_t target = p.s - p.pre;
      if (first) {
        // The first S of a strip is relative to the first S of the previous strip, not to where
        // that strip ended.
        steps.push_back({TextStep::kFirstS, target - first_s});
        first_s = target;
      } else {
        // Later positions are relative to the last pixel of the symbol before. An 8-wide symbol at
        // 10 ends at 17, so one at 20 is coded as 3 when ds_offset is 0.
        steps.push_back({TextStep::kDeltaS, target - cur_s - l.ds_offset});
      }
      cur_s = target + p.pre + p.post;
      steps.push_back({TextStep::kCurT, p.t - this_strip});
      steps.push_back({TextStep::kId, p.inst->id, p.inst});
      if (l.refine) steps.push_back({TextStep::kRefine, p.inst->refined ? 1 : 0, p.inst});
    }
    steps.push_back({TextStep::kStripEnd});
  }
  return steps;
}

// The arithmetic coders of the text-region procedure; a symbol dictionary
// shares one set across its aggregates.
struct ArithTextCoders {
  explicit ArithTextCoders(int id_length) : iaid(id_length) {}
  // One coder for each kind of value, so their statistics stay apart. All of them survive between
  // Encode calls, as do the bitmap contexts in `gr`.
  IntEncoder iadt, iafs, iads, iait, iari, iardw, iardh, iardx, iardy;
  IdEncoder iaid;
  std::vector<std::uint8_t> gr;
  RefinementEncoding refinement;

  void Encode(MqEncoder& mq, const std::vector<Instance>& instances, const std::vector<Rows>& symbols,
              const TextLayout& l) {
    // The initial strip value is 0, matching the 0 passed to TextSteps.
    iadt.Encode(mq, 0);
    for (const TextStep& step : TextSteps(instances, symbols, l, 0)) {
      switch (step.kind) {
        case TextStep::kStripDelta: iadt.Encode(mq, step.value); break;
        case TextStep::kFirstS: iafs.Encode(mq, step.value); break;
        case TextStep::kDeltaS: iads.Encode(mq, step.value); break;
        case TextStep::kStripEnd: iads.Encode(mq, 0, true); break;
        case TextStep::kCurT:
          // With strips one row high the offset can only be 0, so the format leaves it out.
          if (l.log_strips > 0) iait.Encode(mq, step.value);
          break;
        case TextStep::kId: iaid.Encode(mq, static_cast<std::uint32_t>(step.value)); break;
        case TextStep::kRefine:
          iari.Encode(mq, step.value);
          if (step.value) EncodeRefined(mq, *step.instance, symbols);
          break;
      }
    }
  }

  // Codes the size difference and the offset, then the refined bitmap against the dictionary
  // symbol. An unknown ID has an empty reference, so the differences equal the full size.
  void EncodeRefined(MqEncoder& mq, const Instance& in, const std::vector<Rows>& symbols) {
    static const Rows kNone;
    const Rows& base = in.id < symbols.size() ? symbols[in.id] : kNone;
    int bw = base.empty() ? 0 : static_cast<int>(base[0].size());
    int bh = static_cast<int>(base.size());
    int rdw = static_cast<int>((*in.refined)[0].size()) - bw;
    int rdh = static_cast<int>(in.refined->size()) - bh;
    iardw.Encode(mq, rdw);
    iardh.Encode(mq, rdh);
    iardx.Encode(mq, in.rdx);
    iardy.Encode(mq, in.rdy);
    RefinementEncoding e = refinement;
    // Half the size difference centres the reference, and rdx and rdy shift it from there. The
    // shift right rounds down: a difference of 3 gives 1, and -3 gives -2.
    e.dx = (rdw >> 1) + in.rdx;
    e.dy = (rdh >> 1) + in.rdy;
    EncodeRefinement(mq, gr, Pixels::FromRows(*in.refined), Pixels::FromRows(base), e);
  }
};

inline std::int64_t Width(const Rows& r) { return r.empty() ? 0 : static_cast<std::int64_t>(r[0].size()); }
inline std::int64_t Height(const Rows& r) { return static_cast<std::int64_t>(r.size()); }

// Symbols are grouped into height classes as given: consecutive symbols of
// one height form a class, classes in increasing height.
template <typename PerSymbol, typename EndClass>
void ForEachHeightClass(const std::vector<Rows>& symbols, PerSymbol per_symbol, EndClass end_class) {
  // Deltas start from 0 for the first class, and widths restart from 0 in each class. Symbols 3x5,
  // 4x5 and 6x7 give height steps 5 and 2, and width steps 3, 1 and 6.
  std::int64_t prev_h = 0;
  for (std::size_t i = 0; i < symbols.size();) {
    std::int64_t h = Height(symbols[i]);
    std::int64_t prev_w = 0;
    std::size_t first = i;
    for (; i < symbols.size() && Height(symbols[i]) == h; ++i) {
      // The height step is passed for every symbol of the class, but callers code it only when the
      // last argument marks the first one.
      per_symbol(i, h - prev_h, Width(symbols[i]) - prev_w, i == first);
      prev_w = Width(symbols[i]);
    }
    end_class(first, i, h);
    prev_h = h;
  }
}

// A plain arithmetic symbol dictionary exporting all its symbols.
inline base::Bytes ArithSymbolDictionary(const std::vector<Rows>& symbols, int template_id) {
  ByteWriter w;
  w.U16(static_cast<std::uint32_t>(template_id << 10));
  std::array<int, 8> at = DefaultAt(template_id);
  // Template 0 has four adaptive pairs and the others one. The mask stores negative offsets as
  // signed bytes, so -3 becomes 0xFD.
  for (int i = 0; i < (template_id == 0 ? 8 : 2); ++i) w.U8(static_cast<std::uint32_t>(at[static_cast<std::size_t>(i)]) & 0xFF);
  // The two counts are exported symbols and new symbols, equal here because everything is
  // exported.
  w.U32(static_cast<std::uint32_t>(symbols.size())).U32(static_cast<std::uint32_t>(symbols.size()));
  MqEncoder mq;
  IntEncoder iadh, iadw, iaex;
  std::vector<std::uint8_t> gb;
  ForEachHeightClass(
      symbols,
      [&](std::size_t i, std::int64_t dh, std::int64_t dw, bool first) {
        if (first) iadh.Encode(mq, dh);
        iadw.Encode(mq, dw);
        EncodeGeneric(mq, gb, Pixels::FromRows(symbols[i]), {template_id, false, at});
      },
      [&](std::size_t, std::size_t, std::int64_t) { iadw.Encode(mq, 0, true); });
  // Export flags are run lengths that begin with the symbols not exported: a run of 0, then one
  // covering all of them.
  iaex.Encode(mq, 0);
  iaex.Encode(mq, static_cast<std::int64_t>(symbols.size()));
  return w.Append(mq.Finish()).Bytes();
}

inline base::Bytes ArithTextRegion(const std::vector<Instance>& instances, const std::vector<Rows>& symbols,
                                   const TextLayout& l, std::uint32_t w, std::uint32_t h, std::uint32_t x,
                                   std::uint32_t y, RefinementEncoding refinement = {}) {
  ByteWriter out;
  out.Append(RegionInfo(w, h, x, y, 0));
  out.U16(TextFlags(l, false) | static_cast<std::uint32_t>(refinement.template_id << 15));
  if (l.refine && refinement.template_id == 0) {
    for (int v : refinement.at) out.U8(static_cast<std::uint32_t>(v) & 0xFF);
  }
  out.U32(static_cast<std::uint32_t>(instances.size()));
  MqEncoder mq;
  // IDs get just enough bits for the symbol count, so with a single symbol they cost nothing.
  ArithTextCoders coders(CeilLog2(symbols.size()));
  coders.refinement = refinement;
  coders.Encode(mq, instances, symbols, l);
  return out.Append(mq.Finish()).Bytes();
}


// A new symbol of a refinement/aggregate dictionary: either one input or
// earlier symbol refined (base, rdx, rdy), or several instances aggregated.
struct AggregateSymbol {
  Rows bitmap;
  std::uint32_t base = 0;
  int rdx = 0;
  int rdy = 0;
  std::vector<Instance> parts;  // empty: a single refinement of `base`
};

inline base::Bytes ArithRefAggDictionary(const std::vector<Rows>& inputs, const std::vector<AggregateSymbol>& fresh) {
  const std::array<int, 4> rat = {-1, -1, -1, -1};
  ByteWriter w;
  w.U16(0x0002);  // arithmetic, refinement/aggregation, templates 0
  std::array<int, 8> at = DefaultAt(0);
  for (int v : at) w.U8(static_cast<std::uint32_t>(v) & 0xFF);
  for (int v : rat) w.U8(static_cast<std::uint32_t>(v) & 0xFF);
  w.U32(static_cast<std::uint32_t>(fresh.size())).U32(static_cast<std::uint32_t>(fresh.size()));
  MqEncoder mq;
  IntEncoder iadh, iadw, iaex, iaai;
  // The ID length counts the input symbols and all the new ones, even those not yet coded, and
  // stays fixed for the dictionary.
  ArithTextCoders coders(CeilLog2(inputs.size() + fresh.size()));
  coders.refinement.at = rat;
  std::vector<Rows> all = inputs;
  std::vector<Rows> bitmaps;
  for (const auto& f : fresh) bitmaps.push_back(f.bitmap);
  ForEachHeightClass(
      bitmaps,
      [&](std::size_t i, std::int64_t dh, std::int64_t dw, bool first) {
        const AggregateSymbol& f = fresh[i];
        if (first) iadh.Encode(mq, dh);
        iadw.Encode(mq, dw);
        // The count of 1 selects the short form: ID and offset without size differences, since the
        // height class already gives the size. An aggregate therefore needs at least two parts.
        if (f.parts.empty()) {
          iaai.Encode(mq, 1);
          coders.iaid.Encode(mq, f.base);
          coders.iardx.Encode(mq, f.rdx);
          coders.iardy.Encode(mq, f.rdy);
          EncodeRefinement(mq, coders.gr, Pixels::FromRows(f.bitmap), Pixels::FromRows(all[f.base]),
                           {0, false, f.rdx, f.rdy, rat});
        } else {
          iaai.Encode(mq, static_cast<std::int64_t>(f.parts.size()));
          // An aggregate is a small text region with the default layout: top-left corner and
          // strips one row high. Its parts are placed relative to the new symbol.
          TextLayout l;
          l.refine = true;
          coders.Encode(mq, f.parts, all, l);
        }
        // Added after coding, so later symbols can refer to this one. New symbol i gets the ID
        // inputs.size() + i.
        all.push_back(f.bitmap);
      },
      [&](std::size_t, std::size_t, std::int64_t) { iadw.Encode(mq, 0, true); });
  // The first run skips the inputs, so only the new symbols are exported.
  iaex.Encode(mq, static_cast<std::int64_t>(inputs.size()));
  iaex.Encode(mq, static_cast<std::int64_t>(fresh.size()));
  return w.Append(mq.Finish()).Bytes();
}

inline void PutBytes(BitWriter& w, const base::Bytes& bytes) {
  for (std::uint8_t b : bytes) w.Put(b, 8);
}

// A Huffman symbol dictionary with the standard tables; each height class is
// one collective bitmap, stored raw or MMR-coded.
inline base::Bytes HuffmanSymbolDictionary(const std::vector<Rows>& symbols, bool mmr) {
  ByteWriter w;
  w.U16(0x0001).U32(static_cast<std::uint32_t>(symbols.size())).U32(static_cast<std::uint32_t>(symbols.size()));
  BitWriter bits;
  HuffmanEncoder dh = StandardEncoder(4), dw = StandardEncoder(2), size = StandardEncoder(1);
  ForEachHeightClass(
      symbols,
      [&](std::size_t, std::int64_t d_h, std::int64_t d_w, bool first) {
        if (first) dh.Encode(bits, d_h);
        dw.Encode(bits, d_w);
      },
      [&](std::size_t first, std::size_t last, std::int64_t h) {
        // Out-of-band ends the list of widths. A decoder needs all of them before the bitmap, as
        // their sum is its width.
        dw.EncodeOob(bits);
        Rows collective(static_cast<std::size_t>(h));
        for (std::size_t i = first; i < last; ++i) {
          // Joins the symbols side by side. They share one height, so each row index exists in
          // each symbol.
          for (std::size_t y = 0; y < collective.size(); ++y) collective[y] += symbols[i][y];
        }
        if (mmr) {
          base::Bytes coded = EncodeFax(collective, {});
          size.Encode(bits, static_cast<std::int64_t>(coded.size()));
          bits.AlignToByte();
          PutBytes(bits, coded);
          return;
        }
        // Size 0 announces an uncompressed bitmap. Its rows are padded to whole bytes, so 10
        // pixels take 2 bytes.
        size.Encode(bits, 0);
        bits.AlignToByte();
        for (const std::string& row : collective) {
          for (char c : row) bits.PutBit(c == '#' ? 1 : 0);
          bits.AlignToByte();
        }
      });
  size.Encode(bits, 0);
  size.Encode(bits, static_cast<std::int64_t>(symbols.size()));
  bits.AlignToByte();
  return w.Append(bits.Bytes()).Bytes();
}

// A Huffman text region with the standard FS/DS tables and either the
// standard DT table B.11 or `custom_dt` (a table segment the region refers to).
inline base::Bytes HuffmanTextRegion(const std::vector<Instance>& instances, const std::vector<Rows>& symbols,
                                     const TextLayout& l, std::uint32_t w, std::uint32_t h,
                                     const HuffmanEncoder* custom_dt = nullptr) {
  ByteWriter out;
  out.Append(RegionInfo(w, h, 0, 0, 0));
  out.U16(TextFlags(l, true));
  // Bits 4 and 5 select the DT table, and 3 there means a custom one. Zeros select the standard
  // tables.
  out.U16(custom_dt ? 0x0030 : 0x0000);
  out.U32(static_cast<std::uint32_t>(instances.size()));
  BitWriter bits;
  // At least 1, because a code length of 0 would mark the symbol as unused even if it is the only
  // one.
  const int code_length = std::max(1, CeilLog2(symbols.size()));
  // The symbol code lengths are themselves Huffman coded with 35 run codes. Just the one meaning
  // `code_length` gets a code, one bit long, so a single 0 bit per symbol states its length.
  for (int i = 0; i < 35; ++i) bits.Put(i == code_length ? 1 : 0, 4);
  for (std::size_t i = 0; i < symbols.size(); ++i) bits.PutBit(0);  // every symbol: `code_length` bits
  bits.AlignToByte();
  HuffmanEncoder standard_dt = StandardEncoder(11), fs = StandardEncoder(6), ds = StandardEncoder(8);
  const HuffmanEncoder& dt = custom_dt ? *custom_dt : standard_dt;
  const std::int64_t initial = custom_dt ? 0 : 1;  // B.11 has no 0
  dt.Encode(bits, initial);
  for (const TextStep& step : TextSteps(instances, symbols, l, initial)) {
    switch (step.kind) {
      case TextStep::kStripDelta: dt.Encode(bits, step.value); break;
      case TextStep::kFirstS: fs.Encode(bits, step.value); break;
      case TextStep::kDeltaS: ds.Encode(bits, step.value); break;
      case TextStep::kStripEnd: ds.EncodeOob(bits); break;
      case TextStep::kCurT:
        if (l.log_strips > 0) bits.Put(static_cast<std::uint64_t>(step.value), l.log_strips);
        break;
      // With equal lengths the canonical code of a symbol is its own index, so the ID is written
      // directly. Of 5 symbols, ID 4 is 100.
      case TextStep::kId: bits.Put(static_cast<std::uint64_t>(step.value), code_length); break;
      case TextStep::kRefine: bits.PutBit(0); break;
    }
  }
  bits.AlignToByte();
  return out.Append(bits.Bytes()).Bytes();
}

// Patterns are coded side by side as one bitmap. The list must not be empty, and its members share
// the size of the first, which has to fit in a byte per dimension.
inline base::Bytes PatternDictionary(const std::vector<Rows>& patterns, bool mmr, int template_id) {
  const int pw = static_cast<int>(patterns[0][0].size());
  const int ph = static_cast<int>(patterns[0].size());
  ByteWriter w;
  w.U8((mmr ? 1u : 0u) | static_cast<std::uint32_t>(template_id << 1))
      .U8(static_cast<std::uint32_t>(pw))
      .U8(static_cast<std::uint32_t>(ph))
      .U32(static_cast<std::uint32_t>(patterns.size() - 1));
  Rows collective(static_cast<std::size_t>(ph));
  for (const Rows& p : patterns) {
    for (std::size_t y = 0; y < collective.size(); ++y) collective[y] += p[y];
  }
  if (mmr) return w.Append(EncodeFax(collective, {})).Bytes();
  std::array<int, 8> at = DefaultAt(template_id);
  // The first adaptive pixel looks one pattern width to the left, at the same spot in the previous
  // pattern. The segment does not store this position, as it follows from the width.
  at[0] = -pw;
  at[1] = 0;
  MqEncoder mq;
  std::vector<std::uint8_t> cx;
  EncodeGeneric(mq, cx, Pixels::FromRows(collective), {template_id, false, at});
  return w.Append(mq.Finish()).Bytes();
}

struct HalftoneGrid {
  int width = 0;   // cells per row
  int height = 0;  // rows of cells
  std::int32_t x = 0;  // grid origin and steps in 1/256 pixel
  std::int32_t y = 0;
  int step_x = 0;
  int step_y = 0;
  bool mmr = false;
  int template_id = 0;
  bool skip = false;
  int op = 0;
  int default_pixel = 0;

  // Pixel position of the cell in row m and column n. The shift drops the fraction and rounds
  // down, also for negative values. With step_x = 2048, step_y = 0 and the origin at 0, row 1
  // column 2 lands at (16, 8).
  std::pair<int, int> Cell(int m, int n) const {
    return {static_cast<int>((std::int64_t{x} + std::int64_t{m} * step_y + std::int64_t{n} * step_x) >> 8),
            static_cast<int>((std::int64_t{y} + std::int64_t{m} * step_x - std::int64_t{n} * step_y) >> 8)};
  }
};

// `gray[m][n]` chooses the pattern of each cell.
inline base::Bytes HalftoneRegion(const HalftoneGrid& g, const std::vector<std::vector<int>>& gray, int patterns,
                                  int pw, int ph, std::uint32_t rw, std::uint32_t rh) {
  ByteWriter w;
  w.Append(RegionInfo(rw, rh, 0, 0, 0));
  w.U8((g.mmr ? 1u : 0u) | static_cast<std::uint32_t>(g.template_id << 1) | (g.skip ? 8u : 0u) |
       static_cast<std::uint32_t>(g.op << 4) | static_cast<std::uint32_t>(g.default_pixel << 7));
  w.U32(static_cast<std::uint32_t>(g.width)).U32(static_cast<std::uint32_t>(g.height));
  w.U32(static_cast<std::uint32_t>(g.x)).U32(static_cast<std::uint32_t>(g.y));
  w.U16(static_cast<std::uint32_t>(g.step_x)).U16(static_cast<std::uint32_t>(g.step_y));
  Pixels skip;
  skip.width = g.width;
  skip.height = g.height;
  skip.px.assign(static_cast<std::size_t>(g.width * g.height), 0);
  std::vector<std::vector<int>> values = gray;
  for (int m = 0; m < g.height && g.skip; ++m) {
    for (int n = 0; n < g.width; ++n) {
      auto [cx, cy] = g.Cell(m, n);
      // A cell is skipped when its pattern would fall wholly outside the region. Its value is set
      // to 0 as well, because neighbouring contexts still read it.
      if (cx + pw <= 0 || cx >= static_cast<int>(rw) || cy + ph <= 0 || cy >= static_cast<int>(rh)) {
        skip.px[static_cast<std::size_t>(m * g.width + n)] = 1;
        values[static_cast<std::size_t>(m)][static_cast<std::size_t>(n)] = 0;
      }
    }
  }
  const int bpp = CeilLog2(static_cast<std::size_t>(patterns));
  MqEncoder mq;
  std::vector<std::uint8_t> cx;
  // Planes go from the highest bit down, since a decoder needs the plane above to undo the Gray
  // code. The value 6 (110) is sent as 1, 0, 1.
  for (int j = bpp - 1; j >= 0; --j) {
    Rows plane;
    for (int m = 0; m < g.height; ++m) {
      std::string row;
      for (int n = 0; n < g.width; ++n) {
        int v = values[static_cast<std::size_t>(m)][static_cast<std::size_t>(n)];
        int bit = ((v >> j) ^ (j + 1 < bpp ? v >> (j + 1) : 0)) & 1;  // Gray code
        row.push_back(bit ? '#' : '.');
      }
      plane.push_back(row);
    }
    if (g.mmr) {
      // MMR planes are separate blocks appended one after another. Arithmetic planes share one
      // coder and its contexts, and are finished once after the loop.
      w.Append(EncodeFax(plane, {}));
    } else {
      EncodeGeneric(mq, cx, Pixels::FromRows(plane), {g.template_id, false, DefaultAt(g.template_id), g.skip ? &skip : nullptr});
    }
  }
  if (!g.mmr) w.Append(mq.Finish());
  return w.Bytes();
}

}  // namespace engine::codec::testing
