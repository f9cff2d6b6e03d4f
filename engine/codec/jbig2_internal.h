// SPDX-License-Identifier: Apache-2.0
// What the parts of the JBIG2 decoder share: bitmaps, the decode budget and
// the reader of segment fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/base/bytes.h"
#include "engine/base/limits.h"

namespace engine::codec::jbig2 {

// One bitmap of any kind (page, region, symbol, pattern, bitplane).
inline constexpr std::uint64_t kMaxBitmapPixels = base::kMaxImagePixels;
// All bitmaps one decode allocates, added up, so that many small segments
// cannot do what one large one may not.
inline constexpr std::uint64_t kMaxAllocatedBytes = base::kMaxDecodedStreamBytes;
// Pixel-sized steps (decoded pixels, drawn pixels, decoded values) of one
// decode: arithmetic-coded data past its end reads as an endless stream, so
// time is bounded by this and not by the input. Twice the page's pixel count
// is added on top, so that a large real page is never cut short.
inline constexpr std::uint64_t kMaxWork = std::uint64_t{1} << 24;

enum class ComposeOp { kOr = 0, kAnd = 1, kXor = 2, kXnor = 3, kReplace = 4 };

// Throws a kLimit EngineError once either total is exceeded.
class Budget {
 public:
  void ChargeBytes(std::uint64_t n);
  void ChargeWork(std::uint64_t n);
  void AddWork(std::uint64_t n) { max_work_ += n; }

 private:
  std::uint64_t bytes_ = 0;
  std::uint64_t work_ = 0;
  std::uint64_t max_work_ = kMaxWork;
};

// A bitmap with JBIG2's polarity: 1 is black. Reads outside it give 0 and
// writes outside it are dropped.
class Image {
 public:
  Image() = default;
  // Throws kLimit for a size past the caps and kFormat for a negative one.
  static Image Make(Budget& budget, std::int64_t width, std::int64_t height);

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Stride() const { return stride_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }

  int Get(std::int64_t x, std::int64_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    auto i = static_cast<std::size_t>(y) * static_cast<std::size_t>(stride_) +
             (static_cast<std::size_t>(x) >> 3);
    return (bits_[i] >> (7 - (x & 7))) & 1;
  }
  void Set(std::int64_t x, std::int64_t y, int value);
  void Fill(int value);
  void CopyRow(int from, int to);
  std::span<std::uint8_t> Bits() { return bits_; }
  std::span<const std::uint8_t> Bits() const { return bits_; }
  std::span<std::uint8_t> Row(int y);

  // Draws `src` with its top-left corner at (x, y), clipped to this bitmap.
  void Compose(const Image& src, std::int64_t x, std::int64_t y, ComposeOp op);
  // The w x h rectangle at (x, y); parts outside this bitmap read as 0.
  Image Crop(Budget& budget, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) const;
  // Grows to `height` rows, new rows set to `value`.
  void GrowTo(Budget& budget, std::int64_t height, int value);

 private:
  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
  base::Bytes bits_;
};

using SymbolRef = std::shared_ptr<const Image>;
using SymbolList = std::vector<SymbolRef>;

// Big-endian fields of a segment; reading past the end throws kFormat.
class ByteReader {
 public:
  explicit ByteReader(base::ByteSpan data) : data_(data) {}

  std::uint8_t U8();
  std::uint16_t U16();
  std::uint32_t U32();
  std::int8_t S8() { return static_cast<std::int8_t>(U8()); }
  std::int32_t S32() { return static_cast<std::int32_t>(U32()); }
  void Skip(std::size_t n);
  std::size_t Offset() const { return pos_; }
  std::size_t Left() const { return data_.size() - pos_; }
  base::ByteSpan Rest() const { return data_.subspan(pos_); }

 private:
  base::ByteSpan data_;
  std::size_t pos_ = 0;
};

// The 17-byte header of every region segment.
struct RegionInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  ComposeOp op = ComposeOp::kOr;
};

RegionInfo ReadRegionInfo(ByteReader& reader);
ComposeOp ToComposeOp(int value);

// ceil(log2(n)) for n >= 1, 0 for n <= 1.
int CeilLog2(std::uint64_t n);

}  // namespace engine::codec::jbig2
