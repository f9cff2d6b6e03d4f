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
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> px;

  static Pixels FromRows(const Rows& rows) {
    Pixels p;
    p.height = static_cast<int>(rows.size());
    p.width = rows.empty() ? 0 : static_cast<int>(rows[0].size());
    for (const std::string& r : rows) {
      for (char c : r) p.px.push_back(c == '#' ? 1 : 0);
    }
    return p;
  }
  int Get(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return px[static_cast<std::size_t>(y * width + x)];
  }
};

class MqEncoder {
 public:
  MqEncoder() { out_.push_back(0); }  // the byte before the first, never sent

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
    a_ -= qe;
    if (d == mps) {
      if ((a_ & 0x8000) == 0) {
        if (a_ < qe) {
          a_ = qe;
        } else {
          c_ += qe;
        }
        cx = static_cast<std::uint8_t>((kNmps[index] << 1) | mps);
        Renormalize();
      } else {
        c_ += qe;
      }
    } else {
      if (a_ < qe) {
        c_ += qe;
      } else {
        a_ = qe;
      }
      if (qe == 0x5601 && (index == 0 || index == 6 || index == 14)) mps = 1 - mps;
      cx = static_cast<std::uint8_t>((kNlps[index] << 1) | mps);
      Renormalize();
    }
  }

  base::Bytes Finish() {
    std::uint32_t temp = c_ + a_;
    c_ |= 0xFFFF;
    if (c_ >= temp) c_ -= 0x8000;
    c_ <<= ct_;
    ByteOut();
    c_ <<= ct_;
    ByteOut();
    base::Bytes out(out_.begin() + 1, out_.end());
    out.push_back(0xFF);
    out.push_back(0xAC);
    return out;
  }

 private:
  void Renormalize() {
    do {
      a_ <<= 1;
      c_ <<= 1;
      if (--ct_ == 0) ByteOut();
    } while ((a_ & 0x8000) == 0);
  }
  void ByteOut() {
    if (out_.back() == 0xFF) {
      Emit(20, 0xFFFFF, 7);
    } else if (c_ < 0x8000000) {
      Emit(19, 0x7FFFF, 8);
    } else {
      ++out_.back();
      if (out_.back() == 0xFF) {
        c_ &= 0x7FFFFFF;
        Emit(20, 0xFFFFF, 7);
      } else {
        Emit(19, 0x7FFFF, 8);
      }
    }
  }
  void Emit(int shift, std::uint32_t mask, int ct) {
    out_.push_back(static_cast<std::uint8_t>(c_ >> shift));
    c_ &= mask;
    ct_ = ct;
  }

  std::uint32_t a_ = 0x8000;
  std::uint32_t c_ = 0;
  int ct_ = 12;
  base::Bytes out_;
};

// IAx integer coding; `oob` writes the out-of-band value.
class IntEncoder {
 public:
  IntEncoder() : cx_(512, 0) {}
  void Encode(MqEncoder& mq, std::int64_t value, bool oob = false) {
    prev_ = 1;
    if (oob) {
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
    for (const Range& candidate : kRanges) {
      if (m >= candidate.low) r = &candidate;
    }
    for (int i = 0; i < r->prefix; ++i) Bit(mq, 1);
    if (r->prefix < 5) Bit(mq, 0);
    for (int i = r->bits - 1; i >= 0; --i) Bit(mq, static_cast<int>(((m - r->low) >> i) & 1));
  }

 private:
  void Bit(MqEncoder& mq, int d) {
    mq.Encode(cx_[prev_], d);
    prev_ = prev_ < 256 ? ((prev_ << 1) | static_cast<std::uint32_t>(d))
                        : ((((prev_ << 1) | static_cast<std::uint32_t>(d)) & 511) | 256);
  }
  std::vector<std::uint8_t> cx_;
  std::uint32_t prev_ = 1;
};

class IdEncoder {
 public:
  explicit IdEncoder(int length) : length_(length), cx_(std::size_t{1} << length, 0) {}
  void Encode(MqEncoder& mq, std::uint32_t id) {
    std::uint32_t prev = 1;
    for (int i = length_ - 1; i >= 0; --i) {
      int d = static_cast<int>((id >> i) & 1);
      mq.Encode(cx_[prev], d);
      prev = (prev << 1) | static_cast<std::uint32_t>(d);
    }
  }

 private:
  int length_;
  std::vector<std::uint8_t> cx_;
};

struct Neighbour {
  int dx;
  int dy;
  int bit;
};

// The template pixels with their context bits; the adaptive ones take the
// positions in `at` (A1..A4 as x, y pairs).
inline std::vector<Neighbour> GenericTemplate(int t, const std::array<int, 8>& at) {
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

struct GenericEncoding {
  int template_id = 0;
  bool tpgdon = false;
  std::array<int, 8> at{3, -1, -3, -1, 2, -2, -2, -2};
  const Pixels* skip = nullptr;
};

inline std::array<int, 8> DefaultAt(int t) {
  if (t == 0) return {3, -1, -3, -1, 2, -2, -2, -2};
  if (t == 1) return {3, -1, 0, 0, 0, 0, 0, 0};
  return {2, -1, 0, 0, 0, 0, 0, 0};
}

inline void EncodeGeneric(MqEncoder& mq, std::vector<std::uint8_t>& cx, const Pixels& img,
                          const GenericEncoding& e) {
  static constexpr std::uint32_t kTypical[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
  cx.resize(std::size_t{1} << 16, 0);
  std::vector<Neighbour> tpl = GenericTemplate(e.template_id, e.at);
  int ltp = 0;
  for (int y = 0; y < img.height; ++y) {
    if (e.tpgdon) {
      bool same = true;
      for (int x = 0; x < img.width; ++x) same = same && img.Get(x, y) == img.Get(x, y - 1);
      int typical = same ? 1 : 0;
      mq.Encode(cx[kTypical[e.template_id]], typical ^ ltp);
      ltp = typical;
      if (ltp) continue;
    }
    for (int x = 0; x < img.width; ++x) {
      if (e.skip != nullptr && e.skip->Get(x, y)) continue;
      std::uint32_t context = 0;
      for (const Neighbour& n : tpl) context |= static_cast<std::uint32_t>(img.Get(x + n.dx, y + n.dy)) << n.bit;
      mq.Encode(cx[context], img.Get(x, y));
    }
  }
}

struct RefinementEncoding {
  int template_id = 0;
  bool tpgron = false;
  int dx = 0;
  int dy = 0;
  std::array<int, 4> at{-1, -1, -1, -1};
};

inline void EncodeRefinement(MqEncoder& mq, std::vector<std::uint8_t>& cx, const Pixels& img,
                             const Pixels& ref, const RefinementEncoding& e) {
  cx.resize(std::size_t{1} << 13, 0);
  auto context = [&](int x, int y) {
    auto c = [&](int dx, int dy) { return static_cast<std::uint32_t>(img.Get(x + dx, y + dy)); };
    auto r = [&](int dx, int dy) { return static_cast<std::uint32_t>(ref.Get(x - e.dx + dx, y - e.dy + dy)); };
    if (e.template_id == 0) {
      return c(-1, 0) | c(1, -1) << 1 | c(0, -1) << 2 | c(e.at[0], e.at[1]) << 3 | r(1, 1) << 4 | r(0, 1) << 5 |
             r(e.at[2], e.at[3]) << 6 | r(1, 0) << 7 | r(0, 0) << 8 | r(-1, 0) << 9 | r(1, -1) << 10 |
             r(0, -1) << 11 | r(-1, -1) << 12;
    }
    return c(-1, 0) | c(1, -1) << 1 | c(0, -1) << 2 | c(-1, -1) << 3 | r(1, 1) << 4 | r(0, 1) << 5 |
           r(1, 0) << 6 | r(0, 0) << 7 | r(-1, 0) << 8 | r(0, -1) << 9;
  };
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
        if (u >= 0 && u != img.Get(x, y)) typical = false;
      }
      mq.Encode(cx[e.template_id == 0 ? 0x100 : 0x80], (typical ? 1 : 0) ^ ltp);
      ltp = typical ? 1 : 0;
    }
    for (int x = 0; x < img.width; ++x) {
      if (ltp && uniform(x, y) >= 0) continue;
      mq.Encode(cx[context(x, y)], img.Get(x, y));
    }
  }
}

// Big-endian fields.
class ByteWriter {
 public:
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

inline base::Bytes RegionInfo(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y, int op = 0) {
  return ByteWriter().U32(w).U32(h).U32(x).U32(y).U8(static_cast<std::uint32_t>(op)).Bytes();
}

inline base::Bytes Segment(std::uint32_t number, int type, const std::vector<std::uint32_t>& refs,
                           const base::Bytes& data, bool unknown_length = false) {
  ByteWriter w;
  w.U32(number).U8(static_cast<std::uint32_t>(type));
  if (refs.size() <= 4) {
    w.U8(static_cast<std::uint32_t>(refs.size() << 5));
  } else {
    w.U32(0xE0000000u | static_cast<std::uint32_t>(refs.size()));
    for (std::size_t i = 0; i < (refs.size() + 8) / 8; ++i) w.U8(0);
  }
  for (std::uint32_t r : refs) {
    if (number <= 256) {
      w.U8(r);
    } else if (number <= 65536) {
      w.U16(r);
    } else {
      w.U32(r);
    }
  }
  w.U8(1);  // page 1
  w.U32(unknown_length ? 0xFFFFFFFFu : static_cast<std::uint32_t>(data.size()));
  return w.Append(data).Bytes();
}

inline base::Bytes PageInfo(std::uint32_t w, std::uint32_t h, int flags = 0, std::uint32_t striping = 0) {
  return ByteWriter().U32(w).U32(h).U32(0).U32(0).U8(static_cast<std::uint32_t>(flags)).U16(striping).Bytes();
}

// Huffman coding of values with a table given by its lines, codes assigned
// the canonical way.
class HuffmanEncoder {
 public:
  explicit HuffmanEncoder(std::vector<jbig2::HuffmanLine> lines) : lines_(std::move(lines)) {
    int max_len = 0;
    for (const auto& l : lines_) max_len = std::max(max_len, l.prefix_length);
    std::vector<int> count(static_cast<std::size_t>(max_len) + 1, 0);
    for (const auto& l : lines_) {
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
    count_zero_ = count.empty() ? 0 : count[0];
  }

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
  int count_zero_ = 0;
};

inline HuffmanEncoder StandardEncoder(int number) { return HuffmanEncoder(jbig2::StandardTableLines(number)); }

}  // namespace engine::codec::testing
