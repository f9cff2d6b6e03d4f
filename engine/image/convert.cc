// SPDX-License-Identifier: Apache-2.0
// Samples to pixels. Rows are unpacked to integers once, then mapped
// through tables built per image: for one component a table straight to
// BGRA words, for several a table of Decode-mapped values per component
// that the colour space converts a row at a time.
#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "engine/image/image_internal.h"

namespace engine::image::internal {
namespace {

std::uint32_t Word(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
  return (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(r) << 16) |
         (static_cast<std::uint32_t>(g) << 8) | b;
}

void Store(std::uint8_t* out, std::uint32_t word) { std::memcpy(out, &word, 4); }

// Row `y` of the samples, zero-padded where the data ends early.
const std::uint8_t* Row(const Samples& s, int y, base::Bytes& scratch) {
  std::size_t start = static_cast<std::size_t>(y) * s.stride;
  if (start <= s.data.size() && s.data.size() - start >= s.stride) return s.data.data() + start;
  scratch.assign(s.stride, 0);
  if (start < s.data.size()) std::memcpy(scratch.data(), s.data.data() + start, s.data.size() - start);
  return scratch.data();
}

// The first `count` samples of a row as integers; the rest of `out` zeros.
void Unpack(const std::uint8_t* row, int bits, std::size_t count, std::vector<std::uint16_t>& out) {
  if (bits == 8) {
    for (std::size_t i = 0; i < count; ++i) out[i] = row[i];
  } else if (bits == 16) {
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint16_t>(row[2 * i] << 8 | row[2 * i + 1]);
  } else {
    unsigned mask = (1u << bits) - 1;
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t bit = i * static_cast<std::size_t>(bits);
      out[i] = static_cast<std::uint16_t>((row[bit >> 3] >> (8 - bits - (bit & 7))) & mask);
    }
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(count), out.end(), 0);
}

// Samples of fewer than 8 bits and one component, a whole byte at a time:
// each byte value maps to the values of its 8 / bits samples through a
// table of 256 entries built once per image.
template <typename Value>
class PackedRow {
 public:
  // `of_sample` holds the value of each of the 2^bits sample values.
  PackedRow(const std::vector<Value>& of_sample, int bits)
      : per_byte_(static_cast<std::size_t>(8 / bits)), zero_(of_sample[0]), table_(256 * per_byte_) {
    unsigned mask = (1u << bits) - 1;
    for (std::size_t byte = 0; byte < 256; ++byte) {
      for (std::size_t i = 0; i < per_byte_; ++i) {
        unsigned shift = static_cast<unsigned>(8 - bits * static_cast<int>(i + 1));
        table_[byte * per_byte_ + i] = of_sample[(byte >> shift) & mask];
      }
    }
  }
  // The values of the first `count` samples of `row`, then those of sample
  // value 0 up to `width`, as Unpack reads a row; `out` takes them in
  // native byte order.
  void Convert(const std::uint8_t* row, std::size_t count, std::size_t width, std::uint8_t* out) const {
    std::size_t whole = count / per_byte_;
    std::size_t run = per_byte_ * sizeof(Value);
    for (std::size_t b = 0; b < whole; ++b, out += run) std::memcpy(out, &table_[row[b] * per_byte_], run);
    std::size_t rest = count - whole * per_byte_;
    if (rest != 0) std::memcpy(out, &table_[row[whole] * per_byte_], rest * sizeof(Value));
    for (std::size_t i = rest; i < width - whole * per_byte_; ++i)
      std::memcpy(out + i * sizeof(Value), &zero_, sizeof(Value));
  }

 private:
  std::size_t per_byte_;
  Value zero_;
  std::vector<Value> table_;
};

// Opaque words of `width` RGB triples. On a little-endian machine the
// word's bytes are B, G, R, A, and writing them one by one through
// unaliased pointers lets the compiler vectorise the shuffle.
template <typename Sample>
void RgbToWords(const Sample* __restrict rgb, std::size_t width, std::uint8_t* __restrict out) {
  if constexpr (std::endian::native == std::endian::little) {
    for (std::size_t x = 0; x < width; ++x) {
      out[4 * x] = static_cast<std::uint8_t>(rgb[3 * x + 2]);
      out[4 * x + 1] = static_cast<std::uint8_t>(rgb[3 * x + 1]);
      out[4 * x + 2] = static_cast<std::uint8_t>(rgb[3 * x]);
      out[4 * x + 3] = 255;
    }
  } else {
    for (std::size_t x = 0; x < width; ++x, rgb += 3) {
      Store(out + 4 * x, Word(static_cast<std::uint8_t>(rgb[0]), static_cast<std::uint8_t>(rgb[1]),
                              static_cast<std::uint8_t>(rgb[2])));
    }
  }
}

class RowConverter {
 public:
  RowConverter(const color::ColorSpace& space, std::vector<float> decode, int components, int bits,
               std::size_t width);
  // `raw` holds width * components samples: bytes for 8-bit data taken
  // straight from the row, else unpacked integers.
  template <typename Sample>
  void Convert(const Sample* raw, std::uint8_t* out);
  // For one component of up to 8 bits: the BGRA word of each sample value.
  const std::vector<std::uint32_t>* WordTable() const {
    return mode_ == Mode::kWordTable ? &words_ : nullptr;
  }

 private:
  enum class Mode { kWordTable, kDirectRgb, kValueTable, kFormula };
  const color::ColorSpace& space_;
  std::vector<float> decode_;
  std::size_t components_;
  std::size_t width_;
  int bits_;
  Mode mode_;
  std::vector<std::uint32_t> words_;  // kWordTable: sample to BGRA
  std::vector<float> values_;         // kValueTable: [component][sample]
  std::vector<float> row_values_;
  std::vector<std::uint8_t> row_rgb_;
};

RowConverter::RowConverter(const color::ColorSpace& space, std::vector<float> decode, int components,
                           int bits, std::size_t width)
    : space_(space), decode_(std::move(decode)), components_(static_cast<std::size_t>(components)),
      width_(width), bits_(bits) {
  std::size_t levels = std::size_t{1} << bits;
  float max = static_cast<float>(levels - 1);
  bool identity = true;
  for (std::size_t i = 0; i < decode_.size(); ++i) identity = identity && decode_[i] == (i % 2 ? 1.0f : 0.0f);
  if (bits <= 8 && components == 1) {
    mode_ = Mode::kWordTable;
    std::vector<float> values(levels);
    for (std::size_t i = 0; i < levels; ++i) values[i] = decode_[0] + i * (decode_[1] - decode_[0]) / max;
    std::vector<std::uint8_t> rgb(levels * 3);
    space.ToRgbRow(values.data(), levels, rgb.data());
    for (std::size_t i = 0; i < levels; ++i) words_.push_back(Word(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]));
    return;
  }
  row_values_.resize(width * components_);
  row_rgb_.resize(width * 3);
  if (bits == 8 && identity && space.GetFamily() == color::Family::kDeviceRgb) {
    mode_ = Mode::kDirectRgb;
  } else if (bits <= 8) {
    mode_ = Mode::kValueTable;
    values_.resize(components_ * levels);
    for (std::size_t c = 0; c < components_; ++c)
      for (std::size_t i = 0; i < levels; ++i)
        values_[c * levels + i] = decode_[2 * c] + i * (decode_[2 * c + 1] - decode_[2 * c]) / max;
  } else {
    mode_ = Mode::kFormula;
  }
}

template <typename Sample>
void RowConverter::Convert(const Sample* raw, std::uint8_t* out) {
  if (mode_ == Mode::kWordTable) {
    for (std::size_t x = 0; x < width_; ++x) Store(out + 4 * x, words_[raw[x]]);
    return;
  }
  if (mode_ == Mode::kDirectRgb) {
    RgbToWords(raw, width_, out);
    return;
  }
  std::size_t levels = std::size_t{1} << bits_;
  float max = static_cast<float>(levels - 1);
  float* values = row_values_.data();
  for (std::size_t x = 0; x < width_; ++x, raw += components_, values += components_) {
    for (std::size_t c = 0; c < components_; ++c) {
      values[c] = mode_ == Mode::kValueTable
                      ? values_[c * levels + raw[c]]
                      : decode_[2 * c] + raw[c] * (decode_[2 * c + 1] - decode_[2 * c]) / max;
    }
  }
  space_.ToRgbRow(row_values_.data(), width_, row_rgb_.data());
  RgbToWords(row_rgb_.data(), width_, out);
}

// Pixels whose every raw component lies in its key range are masked out.
template <typename Sample>
void ApplyColorKey(const std::vector<int>& key, const Sample* raw, std::size_t width,
                   std::size_t components, std::uint8_t* alpha) {
  for (std::size_t x = 0; x < width; ++x, raw += components) {
    bool inside = true;
    for (std::size_t c = 0; c < components && inside; ++c)
      inside = raw[c] >= key[2 * c] && raw[c] <= key[2 * c + 1];
    if (inside) alpha[x] = 0;
  }
}

}  // namespace

std::shared_ptr<DecodedImage> ConvertSamples(const Samples& s, const color::ColorSpace& space,
                                             const Image::Impl& impl, base::Bytes* alpha) {
  int n = s.components;
  if (space.Components() != n || n < 1) return nullptr;
  std::size_t width = static_cast<std::size_t>(s.out_width);
  std::size_t components = static_cast<std::size_t>(n);
  std::vector<float> decode(2 * components);
  space.DefaultDecode(s.bits_per_component, decode);
  if (impl.decode.size() == decode.size())
    for (std::size_t i = 0; i < decode.size(); ++i) decode[i] = static_cast<float>(impl.decode[i]);
  bool keyed = impl.color_key.size() == decode.size();
  if (keyed) alpha->assign(width * static_cast<std::size_t>(s.out_height), 255);

  auto image = std::make_shared<DecodedImage>();
  image->width = s.out_width;
  image->height = s.out_height;
  image->bgra.resize(width * static_cast<std::size_t>(s.out_height) * 4);
  RowConverter converter(space, std::move(decode), n, s.bits_per_component, width);
  std::vector<std::uint16_t> raw(width * components);
  std::size_t count = std::min(width, static_cast<std::size_t>(s.columns)) * components;
  base::Bytes scratch;
  // Whole 8-bit rows need no unpacking, nor do packed rows of one component
  // when no colour key needs the samples themselves.
  bool bytes = s.bits_per_component == 8 && count == width * components;
  std::optional<PackedRow<std::uint32_t>> packed;
  if (s.bits_per_component < 8 && converter.WordTable() && !keyed)
    packed.emplace(*converter.WordTable(), s.bits_per_component);
  for (int y = 0; y < s.out_height; ++y) {
    std::size_t offset = static_cast<std::size_t>(y) * width;
    std::uint8_t* out = image->bgra.data() + offset * 4;
    const std::uint8_t* row = Row(s, y, scratch);
    if (packed) {
      packed->Convert(row, count, width, out);
      continue;
    }
    if (bytes) {
      converter.Convert(row, out);
      if (keyed) ApplyColorKey(impl.color_key, row, width, components, alpha->data() + offset);
      continue;
    }
    Unpack(row, s.bits_per_component, count, raw);
    converter.Convert(raw.data(), out);
    if (keyed) ApplyColorKey(impl.color_key, raw.data(), width, components, alpha->data() + offset);
  }
  return image;
}

std::shared_ptr<DecodedStencil> StencilFromSamples(const Samples& s, bool invert) {
  auto stencil = std::make_shared<DecodedStencil>();
  stencil->width = s.out_width;
  stencil->height = s.out_height;
  std::size_t width = static_cast<std::size_t>(s.out_width);
  stencil->coverage.resize(width * static_cast<std::size_t>(s.out_height));
  std::size_t components = static_cast<std::size_t>(s.components);
  std::vector<std::uint16_t> raw(width * components);
  std::size_t count = std::min(width, static_cast<std::size_t>(s.columns)) * components;
  // A codec's 8-bit samples (a JPEG used as a mask) split at half.
  std::uint16_t threshold = static_cast<std::uint16_t>((1u << s.bits_per_component) / 2);
  std::uint8_t paint_zero = invert ? 0 : 255;
  std::uint8_t paint_one = invert ? 255 : 0;
  base::Bytes scratch;
  std::optional<PackedRow<std::uint8_t>> packed;
  if (components == 1 && s.bits_per_component < 8) {
    std::vector<std::uint8_t> of_sample(std::size_t{1} << s.bits_per_component);
    for (std::size_t v = 0; v < of_sample.size(); ++v) of_sample[v] = v < threshold ? paint_zero : paint_one;
    packed.emplace(of_sample, s.bits_per_component);
  }
  for (int y = 0; y < s.out_height; ++y) {
    const std::uint8_t* row = Row(s, y, scratch);
    std::uint8_t* out = stencil->coverage.data() + static_cast<std::size_t>(y) * width;
    if (packed) {
      packed->Convert(row, count, width, out);
      continue;
    }
    Unpack(row, s.bits_per_component, count, raw);
    for (std::size_t x = 0; x < width; ++x) out[x] = raw[x * components] < threshold ? paint_zero : paint_one;
  }
  return stencil;
}

base::Bytes ResampleChannel(const std::uint8_t* pixels, int src_width, int src_height, int pixel_bytes,
                            int channel, int width, int height) {
  if (src_width < 1 || src_height < 1 || width < 1 || height < 1) return {};
  std::vector<std::size_t> column(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x)
    column[x] = static_cast<std::size_t>(static_cast<std::uint64_t>(x) * src_width / width) * pixel_bytes + channel;
  base::Bytes out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  std::size_t src_stride = static_cast<std::size_t>(src_width) * pixel_bytes;
  for (int y = 0; y < height; ++y) {
    std::size_t sy = static_cast<std::size_t>(static_cast<std::uint64_t>(y) * src_height / height);
    const std::uint8_t* src = pixels + sy * src_stride;
    std::uint8_t* dst = out.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) dst[x] = src[column[x]];
  }
  return out;
}

void ApplyAlpha(DecodedImage& image, const base::Bytes& alpha, const float* matte_rgb) {
  std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  if (alpha.size() != pixels) return;
  int matte[3] = {0, 0, 0};
  for (int c = 0; matte_rgb && c < 3; ++c) matte[c] = std::clamp(static_cast<int>(matte_rgb[c] * 255.0f + 0.5f), 0, 255);
  for (std::size_t i = 0; i < pixels; ++i) {
    unsigned a = alpha[i];
    if (a == 255) continue;
    image.has_alpha = true;
    std::uint32_t word;
    std::memcpy(&word, image.bgra.data() + 4 * i, 4);
    int channel[3] = {static_cast<int>(word >> 16 & 0xFF), static_cast<int>(word >> 8 & 0xFF),
                      static_cast<int>(word & 0xFF)};
    for (int c = 0; c < 3; ++c) {
      int v = channel[c];
      // The data was composed against the matte: undo that before premultiplying.
      if (matte_rgb && a > 0) v = std::clamp(matte[c] + (v - matte[c]) * 255 / static_cast<int>(a), 0, 255);
      channel[c] = static_cast<int>((static_cast<unsigned>(v) * a + 127) / 255);
    }
    Store(image.bgra.data() + 4 * i, Word(static_cast<std::uint8_t>(channel[0]), static_cast<std::uint8_t>(channel[1]),
                                          static_cast<std::uint8_t>(channel[2]), static_cast<std::uint8_t>(a)));
  }
}

}  // namespace engine::image::internal
