// SPDX-License-Identifier: Apache-2.0
#include <algorithm>

#include "engine/base/error.h"
#include "engine/codec/jbig2_internal.h"

namespace engine::codec::jbig2 {

// Implements the decoder's shared basics: the totals that limit memory and work, bitmaps packed
// eight pixels to a byte with the leftmost pixel in the top bit, and big-endian field reads.
// Bitmaps are charged to the budget before their storage is allocated, both in Make and in GrowTo.
// Compose does the drawing a destination byte at a time through SourceByte and Combine, and Crop
// is a Compose into a new bitmap. The field readers all go through U8, whose bounds check
// therefore covers them.
void Budget::ChargeBytes(std::uint64_t n) {
  bytes_ += n;
  if (n > kMaxAllocatedBytes || bytes_ > kMaxAllocatedBytes) base::ThrowLimit("jbig2: memory");
}

void Budget::ChargeWork(std::uint64_t n) {
  work_ += n;
  // n is also tested by itself, because a huge n could wrap the sum round to a small total.
  if (n > max_work_ || work_ > max_work_) base::ThrowLimit("jbig2: work");
}

Image Image::Make(Budget& budget, std::int64_t width, std::int64_t height) {
  if (width < 0 || height < 0) base::ThrowFormat("jbig2: negative bitmap size");
  // Both sides are bounded before they are multiplied, so the 64-bit product cannot overflow.
  if (width > INT32_MAX - 7 || height > INT32_MAX ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxBitmapPixels) {
    base::ThrowLimit("jbig2: bitmap too large");
  }
  Image image;
  image.width_ = static_cast<int>(width);
  image.height_ = static_cast<int>(height);
  // Rows are padded to whole bytes: a width of 9 takes 2.
  image.stride_ = static_cast<int>((width + 7) / 8);
  std::uint64_t bytes = static_cast<std::uint64_t>(image.stride_) * static_cast<std::uint64_t>(height);
  budget.ChargeBytes(bytes);
  image.bits_.assign(bytes, 0);
  return image;
}

void Image::Set(std::int64_t x, std::int64_t y, int value) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  auto i = static_cast<std::size_t>(y) * static_cast<std::size_t>(stride_) + (static_cast<std::size_t>(x) >> 3);
  // For x = 10 this is bit 0x20 of byte 1.
  auto mask = static_cast<std::uint8_t>(0x80 >> (x & 7));
  if (value) {
    bits_[i] |= mask;
  } else {
    bits_[i] &= static_cast<std::uint8_t>(~mask);
  }
}

// Padding bits beyond the width are filled too. They do no harm in Compose, whose mask stops at
// the source's width.
void Image::Fill(int value) { std::fill(bits_.begin(), bits_.end(), value ? 0xFF : 0x00); }

// There is no range check here: y must be within 0 to height_ - 1.
std::span<std::uint8_t> Image::Row(int y) {
  return std::span<std::uint8_t>(bits_).subspan(static_cast<std::size_t>(y) * static_cast<std::size_t>(stride_),
                                                static_cast<std::size_t>(stride_));
}

void Image::CopyRow(int from, int to) {
  if (from < 0 || to < 0 || from >= height_ || to >= height_ || from == to) return;
  auto src = Row(from);
  std::copy(src.begin(), src.end(), Row(to).begin());
}

namespace {

// Eight source pixels starting at x (which may be down to -7): bits outside
// the row read as 0.
std::uint8_t SourceByte(std::span<const std::uint8_t> row, std::int64_t x) {
  auto at = [&](std::int64_t i) -> unsigned {
    return i >= 0 && static_cast<std::size_t>(i) < row.size() ? row[static_cast<std::size_t>(i)] : 0u;
  };
  // At x = -3 the first three bits are 0 and the row's first five pixels follow.
  if (x < 0) return static_cast<std::uint8_t>(at(0) >> (-x));
  std::int64_t i = x >> 3;
  int shift = static_cast<int>(x & 7);
  if (shift == 0) return static_cast<std::uint8_t>(at(i));
  // The eight pixels straddle two bytes: x = 10 takes the low six bits of byte 1 and the top two
  // of byte 2.
  return static_cast<std::uint8_t>((at(i) << shift) | (at(i + 1) >> (8 - shift)));
}

// m marks the pixels to change; under each operator the bits outside it keep their value from d.
// For kAnd that means turning s into 1 there.
std::uint8_t Combine(std::uint8_t d, std::uint8_t s, std::uint8_t m, ComposeOp op) {
  unsigned r;
  switch (op) {
    case ComposeOp::kOr: r = d | (s & m); break;
    case ComposeOp::kAnd: r = d & (s | static_cast<unsigned>(~m)); break;
    case ComposeOp::kXor: r = d ^ (s & m); break;
    case ComposeOp::kXnor: r = (d & ~m) | (~(d ^ s) & m); break;
    case ComposeOp::kReplace: default: r = (d & ~m) | (s & m); break;
  }
  return static_cast<std::uint8_t>(r);
}

}  // namespace

void Image::Compose(const Image& src, std::int64_t x, std::int64_t y, ComposeOp op) {
  std::int64_t x0 = std::max<std::int64_t>(x, 0);
  std::int64_t x1 = std::min<std::int64_t>(x + src.width_, width_);
  std::int64_t y0 = std::max<std::int64_t>(y, 0);
  std::int64_t y1 = std::min<std::int64_t>(y + src.height_, height_);
  if (x0 >= x1 || y0 >= y1) return;
  for (std::int64_t dy = y0; dy < y1; ++dy) {
    auto src_row = std::span<const std::uint8_t>(src.bits_).subspan(
        static_cast<std::size_t>(dy - y) * static_cast<std::size_t>(src.stride_),
        static_cast<std::size_t>(src.stride_));
    auto dst_row = Row(static_cast<int>(dy));
    for (std::int64_t bx = x0 & ~std::int64_t{7}; bx < x1; bx += 8) {
      std::int64_t lo = std::max(bx, x0) - bx;
      std::int64_t hi = std::min(bx + 8, x1) - bx;
      // Limits the write to columns x0 to x1 - 1 of this byte. A 5-pixel source at x = 10 gives bx
      // = 8, lo = 2, hi = 7 and the mask 0x3E.
      auto mask = static_cast<std::uint8_t>((0xFFu >> lo) & (0xFFu << (8 - hi)));
      auto& d = dst_row[static_cast<std::size_t>(bx >> 3)];
      d = Combine(d, SourceByte(src_row, bx - x), mask, op);
    }
  }
}

Image Image::Crop(Budget& budget, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) const {
  Image out = Make(budget, w, h);
  // Drawing this bitmap at the negated offset brings its pixel (x, y) to (0, 0); whatever is not
  // covered stays 0 from Make.
  out.Compose(*this, -x, -y, ComposeOp::kReplace);
  return out;
}

void Image::GrowTo(Budget& budget, std::int64_t height, int value) {
  if (height <= height_) return;
  if (height > INT32_MAX ||
      static_cast<std::uint64_t>(width_) * static_cast<std::uint64_t>(height) > kMaxBitmapPixels) {
    base::ThrowLimit("jbig2: page too tall");
  }
  std::uint64_t bytes = static_cast<std::uint64_t>(stride_) * static_cast<std::uint64_t>(height);
  // Only the added rows are charged. The stride does not change, so existing rows keep their place
  // when the buffer grows.
  budget.ChargeBytes(bytes - bits_.size());
  bits_.resize(bytes, value ? 0xFF : 0x00);
  height_ = static_cast<int>(height);
}

std::uint8_t ByteReader::U8() {
  if (pos_ >= data_.size()) base::ThrowFormat("jbig2: segment too short");
  return data_[pos_++];
}

std::uint16_t ByteReader::U16() {
  std::uint16_t hi = U8();
  return static_cast<std::uint16_t>((hi << 8) | U8());
}

std::uint32_t ByteReader::U32() {
  // The high half gets a statement of its own because C++ does not fix the order in which the
  // operands of | are evaluated.
  std::uint32_t hi = U16();
  return (hi << 16) | U16();
}

void ByteReader::Skip(std::size_t n) {
  // Comparing with what is left avoids an overflow in pos_ + n.
  if (n > Left()) base::ThrowFormat("jbig2: segment too short");
  pos_ += n;
}

ComposeOp ToComposeOp(int value) {
  return value >= 0 && value <= 4 ? static_cast<ComposeOp>(value) : ComposeOp::kOr;
}

RegionInfo ReadRegionInfo(ByteReader& reader) {
  RegionInfo info;
  info.width = reader.U32();
  info.height = reader.U32();
  info.x = reader.U32();
  info.y = reader.U32();
  info.op = ToComposeOp(reader.U8() & 7);
  return info;
}

int CeilLog2(std::uint64_t n) {
  // The result is the number of bits that can tell n values apart: 5 and 8 both give 3. The bound
  // of 64 keeps the shift defined.
  int bits = 0;
  while (bits < 64 && (std::uint64_t{1} << bits) < n) ++bits;
  return bits;
}

}  // namespace engine::codec::jbig2
