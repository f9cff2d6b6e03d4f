// SPDX-License-Identifier: Apache-2.0
// JPXDecode through OpenJPEG, reading from memory. OpenJPEG applies the JP2
// palette (pclr/cmap) and channel definitions (cdef) inside opj_decode, and
// marks opacity channels in comps[i].alpha; everything after that, sampling
// each component up to the full grid, reducing to 8 bits and turning sYCC
// into RGB, happens here.
#include "engine/codec/jpx.h"

#include <openjpeg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "engine/base/limits.h"

namespace engine::codec {
namespace {

constexpr std::size_t kStreamChunk = 64 * 1024;

struct MemoryStream {
  base::ByteSpan data;
  std::size_t pos = 0;
};

OPJ_SIZE_T ReadStream(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  if (s->pos >= s->data.size()) return static_cast<OPJ_SIZE_T>(-1);
  std::size_t take = std::min<std::size_t>(n, s->data.size() - s->pos);
  std::memcpy(buffer, s->data.data() + s->pos, take);
  s->pos += take;
  return take;
}

// OpenJPEG only skips forward (it seeks to go back); a skip past the end
// stops at the end, and one from the end reports failure.
OPJ_OFF_T SkipStream(OPJ_OFF_T n, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  if (n < 0 || (n > 0 && s->pos >= s->data.size())) return -1;
  std::uint64_t ahead =
      std::min<std::uint64_t>(s->data.size() - s->pos, static_cast<std::uint64_t>(n));
  s->pos += static_cast<std::size_t>(ahead);
  return static_cast<OPJ_OFF_T>(ahead);
}

OPJ_BOOL SeekStream(OPJ_OFF_T n, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  if (n < 0 || static_cast<std::uint64_t>(n) > s->data.size()) return OPJ_FALSE;
  s->pos = static_cast<std::size_t>(n);
  return OPJ_TRUE;
}

void Quiet(const char*, void*) {}

struct CodecDeleter {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

std::uint32_t ReadBe32(base::ByteSpan d, std::size_t at) {
  return static_cast<std::uint32_t>(d[at]) << 24 | static_cast<std::uint32_t>(d[at + 1]) << 16 |
         static_cast<std::uint32_t>(d[at + 2]) << 8 | d[at + 3];
}

bool IsJp2(base::ByteSpan d) {
  static constexpr std::uint8_t kSignature[] = {0,   0,   0,    0x0C, 'j',  'P',
                                                 ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  return d.size() >= sizeof kSignature &&
         std::memcmp(d.data(), kSignature, sizeof kSignature) == 0;
}

bool IsJ2k(base::ByteSpan d) {
  return d.size() >= 4 && d[0] == 0xFF && d[1] == 0x4F && d[2] == 0xFF && d[3] == 0x51;
}

struct Box {
  std::uint32_t type = 0;
  std::size_t body = 0;  // offset of the contents
  std::size_t end = 0;   // offset just past the box
};

// Reads the box header at `at` within [at, limit); nothing when it does not fit.
std::optional<Box> BoxAt(base::ByteSpan d, std::size_t at, std::size_t limit) {
  if (limit - at < 8) return std::nullopt;
  std::uint64_t length = ReadBe32(d, at);
  Box box{ReadBe32(d, at + 4), at + 8, 0};
  if (length == 1) {
    if (limit - at < 16) return std::nullopt;
    length = static_cast<std::uint64_t>(ReadBe32(d, at + 8)) << 32 | ReadBe32(d, at + 12);
    box.body = at + 16;
  } else if (length == 0) {
    length = limit - at;
  }
  if (length < box.body - at || length > limit - at) return std::nullopt;
  box.end = at + static_cast<std::size_t>(length);
  return box;
}

std::optional<Box> FindBox(base::ByteSpan d, std::size_t from, std::size_t limit,
                           std::uint32_t type) {
  // Every box header is at least 8 bytes, so the walk always advances.
  for (std::size_t at = from; at < limit;) {
    std::optional<Box> box = BoxAt(d, at, limit);
    if (!box) return std::nullopt;
    if (box->type == type) return box;
    at = box->end;
  }
  return std::nullopt;
}

// The channel count a JP2 palette expands to, so the size check before
// decoding sees the image OpenJPEG will actually build. 0 without a palette.
int PaletteChannels(base::ByteSpan d) {
  constexpr std::uint32_t kHeaderBox = 0x6A703268;   // 'jp2h'
  constexpr std::uint32_t kPaletteBox = 0x70636C72;  // 'pclr'
  std::optional<Box> header = FindBox(d, 0, d.size(), kHeaderBox);
  if (!header) return 0;
  std::optional<Box> palette = FindBox(d, header->body, header->end, kPaletteBox);
  if (!palette || palette->end - palette->body < 3) return 0;
  return d[palette->body + 2];
}

CodecPtr MakeDecoder(OPJ_CODEC_FORMAT format, bool apply_palette) {
  CodecPtr codec(opj_create_decompress(format));
  if (!codec) return nullptr;
  opj_set_info_handler(codec.get(), Quiet, nullptr);
  opj_set_warning_handler(codec.get(), Quiet, nullptr);
  opj_set_error_handler(codec.get(), Quiet, nullptr);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  // A PDF /Indexed space wants the palette indices, not the colours.
  if (!apply_palette) parameters.flags |= OPJ_DPARAMETERS_IGNORE_PCLR_CMAP_CDEF_FLAG;
  if (!opj_setup_decoder(codec.get(), &parameters)) return nullptr;
  // Non-strict mode would decode the layers of a truncated codestream, but in
  // OpenJPEG 2.5.0 it reads freed and wild memory on some damaged files (found
  // by mutating test files under ASan). A truncated file gives nothing instead.
  opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE);
  return codec;
}

StreamPtr MakeStream(MemoryStream* source) {
  StreamPtr stream(opj_stream_create(kStreamChunk, OPJ_TRUE));
  if (!stream) return nullptr;
  opj_stream_set_user_data(stream.get(), source, nullptr);
  opj_stream_set_user_data_length(stream.get(), source->data.size());
  opj_stream_set_read_function(stream.get(), ReadStream);
  opj_stream_set_skip_function(stream.get(), SkipStream);
  opj_stream_set_seek_function(stream.get(), SeekStream);
  return stream;
}

struct Grid {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

std::optional<Grid> GridOf(const opj_image_t& image) {
  if (image.x1 <= image.x0 || image.y1 <= image.y0) return std::nullopt;
  return Grid{image.x1 - image.x0, image.y1 - image.y0};
}

bool FitsCaps(const Grid& grid, std::uint64_t channels, std::size_t max_bytes) {
  std::uint64_t pixels = static_cast<std::uint64_t>(grid.width) * grid.height;
  if (pixels > base::kMaxImagePixels) return false;
  return channels != 0 && channels <= max_bytes / pixels;
}

// Which decoded components carry colour, which one opacity, and what they mean.
struct Layout {
  std::vector<int> color;
  int alpha = -1;
  JpxColor space = JpxColor::kUnknown;
};

int ColorCount(OPJ_COLOR_SPACE space) {
  switch (space) {
    case OPJ_CLRSPC_GRAY: return 1;
    case OPJ_CLRSPC_SRGB:
    case OPJ_CLRSPC_SYCC:
    case OPJ_CLRSPC_EYCC: return 3;
    case OPJ_CLRSPC_CMYK: return 4;
    default: return 0;
  }
}

JpxColor SpaceOf(OPJ_COLOR_SPACE space, int count) {
  // e-sYCC shares sYCC's matrix and only widens the range, which 8-bit
  // samples centred on 128 cannot use anyway.
  if (space == OPJ_CLRSPC_SYCC || space == OPJ_CLRSPC_EYCC) return JpxColor::kSycc;
  if (count == 1) return JpxColor::kGray;
  return count == 3 ? JpxColor::kRgb : JpxColor::kCmyk;
}

// Without a usable colour space the component count decides: 1 or 2 grey,
// 3 RGB, 4 or more CMYK; the component after the colour ones is opacity.
Layout LayoutOf(const opj_image_t& image) {
  Layout layout;
  std::vector<int> plain;
  for (OPJ_UINT32 i = 0; i < image.numcomps; ++i) {
    if (image.comps[i].alpha == 0) {
      plain.push_back(static_cast<int>(i));
    } else if (layout.alpha < 0) {
      layout.alpha = static_cast<int>(i);
    }
  }
  int count = ColorCount(image.color_space);
  int available = static_cast<int>(plain.size());
  OPJ_COLOR_SPACE space = image.color_space;
  if (count == 0 || count > available) {
    count = available >= 4 ? 4 : available == 3 ? 3 : std::min(available, 1);
    space = OPJ_CLRSPC_UNKNOWN;
  }
  if (count == 0) return layout;
  layout.color.assign(plain.begin(), plain.begin() + count);
  if (layout.alpha < 0 && available > count) layout.alpha = plain[count];
  layout.space = SpaceOf(space, count);
  return layout;
}

bool UsableComponent(const opj_image_comp_t& c) {
  return c.data != nullptr && c.w != 0 && c.h != 0 && c.prec >= 1 && c.prec <= 31;
}

class Scaler {
 public:
  explicit Scaler(const opj_image_comp_t& c)
      : offset_(c.sgnd ? std::int64_t{1} << (c.prec - 1) : 0),
        max_((std::int64_t{1} << c.prec) - 1),
        shift_(c.prec > 8 ? static_cast<int>(c.prec) - 8 : 0) {
    // Fewer than 8 bits scale by a division; a table of their few values
    // keeps it out of the per-sample loop.
    for (std::int64_t v = 0; max_ < 255 && v <= max_; ++v)
      small_[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>((v * 255 + max_ / 2) / max_);
  }

  std::uint8_t operator()(OPJ_INT32 raw) const {
    // Damaged data can decode outside the declared range.
    std::int64_t v = std::clamp<std::int64_t>(std::int64_t{raw} + offset_, 0, max_);
    if (max_ >= 255) return static_cast<std::uint8_t>(v >> shift_);
    return small_[static_cast<std::size_t>(v)];
  }

 private:
  std::int64_t offset_;
  std::int64_t max_;
  int shift_;
  std::array<std::uint8_t, 128> small_{};
};

// Writes component `c` at full grid size into every `step`-th byte of `dst`.
// Proportional mapping covers both subsampling and components whose size does
// not divide the grid evenly, and never indexes outside the component.
void PlaceComponent(const opj_image_comp_t& c, const Grid& grid, std::uint8_t* dst,
                    std::size_t step) {
  Scaler scale(c);
  // A component as wide as the grid, the usual case, maps sample to sample.
  const bool full_width = c.w == grid.width;
  std::vector<std::uint32_t> column(full_width ? 0 : grid.width);
  for (std::uint32_t x = 0; x < column.size(); ++x) {
    column[x] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(x) * c.w / grid.width);
  }
  for (std::uint32_t y = 0; y < grid.height; ++y) {
    std::uint64_t sy = static_cast<std::uint64_t>(y) * c.h / grid.height;
    const OPJ_INT32* src = c.data + sy * c.w;
    std::uint8_t* out = dst + static_cast<std::size_t>(y) * grid.width * step;
    if (full_width) {
      for (std::uint32_t x = 0; x < grid.width; ++x) out[x * step] = scale(src[x]);
    } else {
      for (std::uint32_t x = 0; x < grid.width; ++x) out[x * step] = scale(src[column[x]]);
    }
  }
}

std::uint8_t ClampByte(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Full-range YCbCr as JPEG 2000 files carry it, after reduction to 8 bits.
void SyccToRgb(base::Bytes& pixels) {
  for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
    double y = pixels[i];
    double cb = pixels[i + 1] - 128.0;
    double cr = pixels[i + 2] - 128.0;
    pixels[i] = ClampByte(y + 1.402 * cr);
    pixels[i + 1] = ClampByte(y - 0.344136 * cb - 0.714136 * cr);
    pixels[i + 2] = ClampByte(y + 1.772 * cb);
  }
}

std::optional<JpxImage> BuildImage(const opj_image_t& image, std::size_t max_bytes) {
  std::optional<Grid> grid = GridOf(image);
  Layout layout = LayoutOf(image);
  if (!grid || layout.color.empty()) return std::nullopt;
  std::uint64_t channels = layout.color.size() + (layout.alpha >= 0 ? 1 : 0);
  if (!FitsCaps(*grid, channels, max_bytes)) return std::nullopt;
  for (int i : layout.color) {
    if (!UsableComponent(image.comps[i])) return std::nullopt;
  }
  if (layout.alpha >= 0 && !UsableComponent(image.comps[layout.alpha])) layout.alpha = -1;
  JpxImage out;
  Raster8& color = out.color;
  color.width = static_cast<int>(grid->width);
  color.height = static_cast<int>(grid->height);
  color.components = static_cast<int>(layout.color.size());
  std::size_t pixels = static_cast<std::size_t>(grid->width) * grid->height;
  color.pixels.assign(pixels * layout.color.size(), 0);
  for (std::size_t k = 0; k < layout.color.size(); ++k) {
    PlaceComponent(image.comps[layout.color[k]], *grid, color.pixels.data() + k,
                   layout.color.size());
  }
  if (layout.alpha >= 0) {
    out.alpha.assign(pixels, 0);
    PlaceComponent(image.comps[layout.alpha], *grid, out.alpha.data(), 1);
  }
  out.color_space = layout.space;
  if (out.color_space == JpxColor::kSycc) {
    SyccToRgb(color.pixels);
    out.color_space = JpxColor::kRgb;
  }
  return out;
}

// Rejects, from the header alone, an image whose decoded planes would pass
// the cap: OpenJPEG allocates them all inside opj_decode.
bool HeaderFits(const opj_image_t& image, int palette_channels, std::size_t max_bytes) {
  std::optional<Grid> grid = GridOf(image);
  if (!grid || image.numcomps == 0) return false;
  std::uint64_t channels = image.numcomps;
  if (palette_channels > 0) channels += static_cast<std::uint64_t>(palette_channels) - 1;
  return FitsCaps(*grid, channels, max_bytes);
}

}  // namespace

std::optional<JpxImage> DecodeJpx(base::ByteSpan data, std::size_t max_bytes, bool apply_palette) {
  bool jp2 = IsJp2(data);
  if (!jp2 && !IsJ2k(data)) return std::nullopt;
  CodecPtr codec = MakeDecoder(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K, apply_palette);
  MemoryStream source{data, 0};
  StreamPtr stream = MakeStream(&source);
  if (!codec || !stream) return std::nullopt;
  opj_image_t* raw = nullptr;
  bool header = opj_read_header(stream.get(), codec.get(), &raw);
  ImagePtr image(raw);
  if (!header || !image) return std::nullopt;
  if (!HeaderFits(*image, jp2 ? PaletteChannels(data) : 0, max_bytes)) return std::nullopt;
  int coded_bits = static_cast<int>(image->comps[0].prec);
  if (!opj_decode(codec.get(), stream.get(), image.get())) return std::nullopt;
  opj_end_decompress(codec.get(), stream.get());
  std::optional<JpxImage> out = BuildImage(*image, max_bytes);
  if (out) out->bits_per_component = coded_bits;
  return out;
}

}  // namespace engine::codec
