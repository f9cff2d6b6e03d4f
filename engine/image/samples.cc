// SPDX-License-Identifier: Apache-2.0
// From an image's stream (or an inline image's bytes) to samples: the
// general filters, then the image codec that ends the chain.
#include <algorithm>
#include <utility>

#include "engine/base/limits.h"
#include "engine/codec/fax.h"
#include "engine/codec/filters.h"
#include "engine/codec/jbig2.h"
#include "engine/codec/jpeg.h"
#include "engine/codec/jpx.h"
#include "engine/image/image_internal.h"

namespace engine::image::internal {
namespace {

// Longest filter chain followed.
constexpr std::size_t kMaxFilters = 32;
// Widest fax row accepted (pixels); far beyond any scanner.
constexpr int kMaxFaxColumns = 1 << 20;

// What Unfilter hands to FetchSamples. With an empty image_filter, data holds raw samples;
// otherwise data is still coded and params belongs to that filter.
struct Filtered {
  base::Bytes data;
  std::string image_filter;
  syntax::Object params;
  bool usable = true;
};

// Other names pass through unchanged, full ones included, so applying it twice does no harm, as
// happens when ImageFilterName gets a name from Chain.
std::string FullFilterName(const std::string& name) {
  if (name == "AHx") return "ASCIIHexDecode";
  if (name == "A85") return "ASCII85Decode";
  if (name == "LZW") return "LZWDecode";
  if (name == "Fl") return "FlateDecode";
  if (name == "RL") return "RunLengthDecode";
  if (name == "CCF") return "CCITTFaxDecode";
  if (name == "DCT") return "DCTDecode";
  return name;
}

syntax::Object InlineEntry(const syntax::Object& dict, std::string_view key, std::string_view abbreviation) {
  syntax::Object value = dict.Get(key);
  return value.IsNull() ? dict.Get(abbreviation) : value;
}

// The chain as (name, parameters) pairs, names unabbreviated.
std::vector<std::pair<std::string, syntax::Object>> Chain(const syntax::Object& dict, bool is_inline) {
  syntax::Object filter = is_inline ? InlineEntry(dict, "Filter", "F") : dict.Get("Filter");
  syntax::Object params = is_inline ? InlineEntry(dict, "DecodeParms", "DP") : dict.Get("DecodeParms");
  std::vector<std::pair<std::string, syntax::Object>> chain;
  if (filter.IsName()) {
    // Parameters for a single filter name may be bare or in an array, whose first element is then
    // taken.
    chain.emplace_back(FullFilterName(filter.Name()), params.IsArray() ? params.At(0) : params);
  }
  // Array parameters pair up with the filters by index, while anything else is given whole to each
  // filter. Filters past kMaxFilters are dropped. With no Filter entry the chain stays empty and
  // the data counts as raw.
  for (std::size_t i = 0; filter.IsArray() && i < filter.Size() && i < kMaxFilters; ++i)
    chain.emplace_back(FullFilterName(filter.At(i).Name()), params.IsArray() ? params.At(i) : params);
  return chain;
}

// Missing entries take the values given here; parameters that are not a dictionary leave the
// struct at its own defaults.
codec::PredictorParams Predictor(const syntax::Object& params) {
  codec::PredictorParams p;
  if (!params.IsDict()) return p;
  p.predictor = params.IntAt("Predictor", 1);
  p.colors = params.IntAt("Colors", 1);
  p.bits_per_component = params.IntAt("BitsPerComponent", 8);
  p.columns = params.IntAt("Columns", 1);
  return p;
}

// One general filter over `data`; false for a filter that is not one.
bool RunGeneralFilter(const std::string& name, const syntax::Object& params, base::Bytes& data) {
  base::Bytes out;
  // This span points into data, so the decoders write to out and data is replaced only once they
  // are done. Their results are not tested: damaged input passes on whatever reached out.
  base::ByteSpan in(data.data(), data.size());
  std::size_t cap = base::kMaxDecodedStreamBytes;
  if (name == "FlateDecode") {
    codec::FlateDecode(in, cap, out);
    out = codec::UnPredict(Predictor(params), std::move(out));
  } else if (name == "LZWDecode") {
    codec::LzwDecode(in, params.IsDict() ? params.IntAt("EarlyChange", 1) : 1, cap, out);
    out = codec::UnPredict(Predictor(params), std::move(out));
  } else if (name == "ASCIIHexDecode") {
    codec::AsciiHexDecode(in, cap, out);
  } else if (name == "ASCII85Decode") {
    codec::Ascii85Decode(in, cap, out);
  } else if (name == "RunLengthDecode") {
    codec::RunLengthDecode(in, cap, out);
  } else {
    // Leaves data as it was; RunInlineFilters then marks the whole image unusable.
    return false;
  }
  data = std::move(out);
  return true;
}

// Inline images carry their data still filtered.
Filtered RunInlineFilters(const syntax::Object& dict, base::Bytes data) {
  Filtered result;
  result.data = std::move(data);
  for (auto& [name, params] : Chain(dict, true)) {
    // Stops at the first image filter with its data still coded. For [A85 DCT] the ASCII85 step
    // runs here and the JPEG bytes go on to JpegSamples. Filters listed after the image filter are
    // ignored.
    if (!ImageFilterName(name).empty()) {
      result.image_filter = ImageFilterName(name);
      result.params = params;
      return result;
    }
    if (!RunGeneralFilter(name, params, result.data)) {
      result.usable = false;
      return result;
    }
  }
  return result;
}

// Inline data is copied and filtered here, since the Impl is const and keeps its own bytes. For a
// stream, DecodedData does that work and names the image filter that is left, if there is one.
Filtered Unfilter(const Image::Impl& impl) {
  if (impl.is_inline) return RunInlineFilters(impl.dict, impl.inline_data);
  Filtered result;
  syntax::Object::Decoded decoded = impl.dict.DecodedData();
  result.data = std::move(decoded.data);
  result.image_filter = ImageFilterName(decoded.image_filter);
  if (!result.image_filter.empty()) result.params = impl.dict.ImageFilterParams();
  // An unknown filter leaves nothing; a damaged one leaves what decoded.
  result.usable = !result.data.empty() || !result.image_filter.empty();
  return result;
}

// The same limits as in ReadSize, applied to sizes that come out of a codec and may differ from
// the dictionary's.
bool PixelsWithinLimits(int width, int height) {
  if (width < 1 || height < 1) return false;
  std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  return pixels <= base::kMaxImagePixels && pixels * 4 <= base::kMaxImageBytes;
}

// Other than for a stencil, impl.space must not be null, as it gives the component count;
// FetchSamples checks that first. Data that is too short is accepted, and the rows it lacks read
// as zeros.
std::optional<Samples> RawSamples(const Image::Impl& impl, base::Bytes data) {
  if (data.empty()) return std::nullopt;
  Samples s;
  s.components = impl.stencil ? 1 : impl.space->Components();
  s.bits_per_component = impl.bits_per_component;
  s.columns = impl.width;
  // Rows are rounded up to whole bytes: 10 pixels of three 1-bit components are 30 bits, so 4
  // bytes.
  s.stride = (static_cast<std::size_t>(impl.width) * static_cast<std::size_t>(s.components) *
                  static_cast<std::size_t>(s.bits_per_component) + 7) / 8;
  s.out_width = impl.width;
  s.out_height = impl.height;
  s.data = std::move(data);
  return s;
}

// The raster's own size and component count take the place of the dictionary's, and from_codec
// lets that count override the colour space in SpaceForSamples.
std::optional<Samples> RasterSamples(codec::Raster8 raster) {
  if (!PixelsWithinLimits(raster.width, raster.height) || raster.components < 1) return std::nullopt;
  Samples s;
  s.components = raster.components;
  s.bits_per_component = 8;
  s.columns = raster.width;
  s.stride = static_cast<std::size_t>(raster.width) * static_cast<std::size_t>(raster.components);
  s.out_width = raster.width;
  s.out_height = raster.height;
  s.from_codec = true;
  s.data = std::move(raster.pixels);
  return s;
}

std::optional<Samples> JpegSamples(const Filtered& f) {
  codec::JpegParams params;
  // -1 is passed when the dictionary has no ColorTransform; without a dictionary the default in
  // JpegParams stays.
  if (f.params.IsDict()) params.color_transform = f.params.IntAt("ColorTransform", -1);
  std::optional<codec::Raster8> raster =
      codec::DecodeJpeg(base::ByteSpan(f.data.data(), f.data.size()), params, base::kMaxImageBytes);
  if (!raster) return std::nullopt;
  return RasterSamples(std::move(*raster));
}

// Both YCC kinds are treated as RGB from here on. Null leaves SpaceForSamples to go by the
// component count when the dictionary gave no space.
color::ColorSpaceRef JpxSpace(codec::JpxColor color) {
  switch (color) {
    case codec::JpxColor::kGray: return color::DeviceGray();
    case codec::JpxColor::kRgb:
    case codec::JpxColor::kYcc:
    case codec::JpxColor::kSycc: return color::DeviceRgb();
    case codec::JpxColor::kCmyk: return color::DeviceCmyk();
    default: return nullptr;
  }
}

// The space may be null, when the dictionary gave none that loads. An Indexed one changes both the
// decoder call and the scaling below, because the samples are then palette indices and not
// intensities.
std::optional<Samples> JpxSamples(const Filtered& f, const color::ColorSpace* space) {
  bool indexed = space && space->GetFamily() == color::Family::kIndexed;
  std::optional<codec::JpxImage> jpx = codec::DecodeJpx(
      base::ByteSpan(f.data.data(), f.data.size()), base::kMaxImageBytes, !indexed);
  if (!jpx) return std::nullopt;
  // The decoder scales samples to 8 bits, but palette indices coded in fewer
  // bits must stay indices (icc-jpx-indexed.pdf).
  int bits = jpx->bits_per_component;
  if (indexed && bits >= 1 && bits < 8) {
    int top = (1 << bits) - 1;
    // Undoes the scaling with rounding. For 4 bits top is 15, so 17 gives (255 + 127) / 255 = 1,
    // and 255 gives 15.
    for (std::uint8_t& v : jpx->color.pixels) v = static_cast<std::uint8_t>((v * top + 127) / 255);
  }
  std::optional<Samples> s = RasterSamples(std::move(jpx->color));
  if (!s) return std::nullopt;
  // Only jpx->color has been moved from; color_space and alpha can still be read.
  s->codec_space = JpxSpace(jpx->color_space);
  std::size_t pixels = static_cast<std::size_t>(s->out_width) * static_cast<std::size_t>(s->out_height);
  // Opacity of another size is dropped, because MaskAlpha reads it as out_width by out_height
  // bytes.
  if (jpx->alpha.size() == pixels) s->alpha = std::move(jpx->alpha);
  return s;
}

// A Rows value below 1 gives way to the image's height, which ReadSize has made at least 1, so
// FaxSamples can multiply by a positive row count.
codec::FaxParams FaxParamsOf(const syntax::Object& p, int height) {
  codec::FaxParams fax;
  fax.k = p.IntAt("K", 0);
  fax.columns = p.IntAt("Columns", 1728);
  fax.rows = p.IntAt("Rows", height);
  fax.black_is_1 = p.Get("BlackIs1").BoolOr(false);
  fax.byte_align = p.Get("EncodedByteAlign").BoolOr(false);
  fax.end_of_line = p.Get("EndOfLine").BoolOr(false);
  fax.end_of_block = p.Get("EndOfBlock").BoolOr(true);
  fax.damaged_rows_before_error = p.IntAt("DamagedRowsBeforeError", 0);
  if (fax.rows < 1) fax.rows = height;
  return fax;
}

// Rows are laid out by Columns, not by the image's Width. With 1728 columns the stride is 216
// bytes; an image 1700 wide leaves the last 28 samples of each row unused, and a wider one reads
// zeros past the columns.
std::optional<Samples> FaxSamples(const Image::Impl& impl, const Filtered& f) {
  codec::FaxParams params = FaxParamsOf(f.params, impl.height);
  if (params.columns < 1 || params.columns > kMaxFaxColumns) return std::nullopt;
  std::size_t stride = (static_cast<std::size_t>(params.columns) + 7) / 8;
  // Multiplied in 64 bits and cut to kMaxImageBytes, so a huge Rows cannot raise the output limit
  // beyond that.
  std::size_t max_out = std::min<std::uint64_t>(static_cast<std::uint64_t>(stride) * params.rows,
                                                base::kMaxImageBytes);
  base::Bytes data = codec::DecodeFax(base::ByteSpan(f.data.data(), f.data.size()), params, max_out);
  if (data.empty()) return std::nullopt;
  Samples s;
  s.columns = params.columns;
  s.stride = stride;
  s.components = 1;
  s.bits_per_component = 1;
  s.out_width = impl.width;
  s.out_height = impl.height;
  s.data = std::move(data);
  return s;
}

// The size comes from the decoded page, not from the dictionary. JBIG2Globals is optional, and
// without it the decoder gets an empty span.
std::optional<Samples> Jbig2Samples(const Image::Impl& impl, const Filtered& f) {
  base::Bytes globals;
  syntax::Object globals_stream = f.params.Get("JBIG2Globals");
  if (globals_stream.IsStream()) globals = globals_stream.DecodedData().data;
  std::optional<codec::Bitmap1> page = codec::DecodeJbig2(
      base::ByteSpan(f.data.data(), f.data.size()), base::ByteSpan(globals.data(), globals.size()),
      base::kMaxImageBytes);
  // A row of 10 pixels needs 2 bytes; with a smaller stride, neighbouring rows would overlap.
  if (!page || !PixelsWithinLimits(page->width, page->height) ||
      page->stride < (page->width + 7) / 8)
    return std::nullopt;
  Samples s;
  s.columns = page->width;
  s.stride = static_cast<std::size_t>(page->stride);
  s.components = 1;
  s.bits_per_component = 1;
  s.out_width = page->width;
  s.out_height = page->height;
  s.data = std::move(page->bits);
  return s;
}

}  // namespace

color::ColorSpaceRef DeviceSpaceFor(int components) {
  switch (components) {
    case 1: return color::DeviceGray();
    case 3: return color::DeviceRgb();
    case 4: return color::DeviceCmyk();
    default: return nullptr;
  }
}

// The names accepted here are the ones FetchSamples has a branch for. A new codec needs a branch
// there too, or its data would end up in Jbig2Samples.
std::string ImageFilterName(const std::string& name) {
  std::string full = FullFilterName(name);
  bool image = full == "DCTDecode" || full == "JPXDecode" || full == "CCITTFaxDecode" ||
               full == "JBIG2Decode";
  return image ? full : std::string();
}

// Takes the first image filter in the chain, where RunInlineFilters also stops, so for inline
// images the depth and space chosen at load belong to the codec that runs later.
std::string FinalImageFilter(const syntax::Object& dict, bool is_inline) {
  for (auto& [name, params] : Chain(dict, is_inline)) {
    std::string image = ImageFilterName(name);
    if (!image.empty()) return image;
  }
  return {};
}

std::optional<Samples> FetchSamples(const Image::Impl& impl) {
  Filtered f = Unfilter(impl);
  if (!f.usable) return std::nullopt;
  if (f.image_filter.empty()) {
    // Loading leaves the space null only for stencils, JPX and DCT. If no image filter is left
    // here, nothing else gives the component count.
    if (!impl.stencil && !impl.space) return std::nullopt;
    return RawSamples(impl, std::move(f.data));
  }
  if (f.image_filter == "DCTDecode") return JpegSamples(f);
  if (f.image_filter == "JPXDecode") return JpxSamples(f, impl.space.get());
  if (f.image_filter == "CCITTFaxDecode") return FaxSamples(impl, f);
  // JBIG2Decode is the one name left, since ImageFilterName returns no others.
  return Jbig2Samples(impl, f);
}

}  // namespace engine::image::internal
