// SPDX-License-Identifier: Apache-2.0
#include "engine/codec/jpx.h"

#include <gtest/gtest.h>
#include <openjpeg.h>

#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace engine::codec {
namespace {

using base::Bytes;

// Samples sit on a coarser grid than the image: dx and dy are the step between samples in image
// pixels, so {2, 3} stores one sample for every 2 columns and 3 rows. Tests fill the fields by
// position, as in {1, 1, 8, true} for a signed component, so their order matters.
struct Component {
  std::uint32_t dx = 1;
  std::uint32_t dy = 1;
  std::uint32_t prec = 8;
  bool sgnd = false;
  bool alpha = false;
};

// Sample of component c at its own grid position (x, y).
using SampleFn = std::function<int(int c, std::uint32_t x, std::uint32_t y)>;

// Growable memory target for the encoder's stream callbacks. The write position is kept apart from
// the data size because the encoder may move back and overwrite bytes it has already written.
struct Sink {
  Bytes data;
  std::size_t pos = 0;
};

// Copies n bytes at the current position and grows the buffer only when they run past its end. A
// write after a backward seek therefore patches bytes in place and keeps what follows them, which
// the JP2 writer needs when it fills in a box length afterwards.
OPJ_SIZE_T WriteSink(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* s = static_cast<Sink*>(user);
  if (s->pos + n > s->data.size()) s->data.resize(s->pos + n);
  std::memcpy(s->data.data() + s->pos, buffer, n);
  s->pos += n;
  return n;
}

// Grows the buffer when the skip lands past its end, so data.size() covers a gap left for a header
// even before anything is written there.
OPJ_OFF_T SkipSink(OPJ_OFF_T n, void* user) {
  auto* s = static_cast<Sink*>(user);
  s->pos += static_cast<std::size_t>(n);
  if (s->pos > s->data.size()) s->data.resize(s->pos);
  return n;
}

// Moves the position only. A position past the end is harmless here because WriteSink resizes
// before it copies.
OPJ_BOOL SeekSink(OPJ_OFF_T n, void* user) {
  static_cast<Sink*>(user)->pos = static_cast<std::size_t>(n);
  return OPJ_TRUE;
}

// Swallows the library's messages. Encode judges success from return values, so nothing is lost
// for the test result.
void Quiet(const char*, void*) {}

// Tests set the leading fields by position and let the rest default: {OPJ_CODEC_J2K, 16, 8}
// describes a raw codestream of 16 by 8 pixels with one unsigned 8-bit component at full
// resolution.
struct EncodeSetup {
  OPJ_CODEC_FORMAT format = OPJ_CODEC_J2K;
  std::uint32_t width = 16;
  std::uint32_t height = 16;
  std::vector<Component> comps = {{}};
  OPJ_COLOR_SPACE space = OPJ_CLRSPC_UNKNOWN;  // a raw codestream carries none
  bool mct = false;
};

// Lossless (5/3 wavelet, one layer) so decoded samples are exact.
Bytes Encode(const EncodeSetup& setup, const SampleFn& sample) {
  std::vector<opj_image_cmptparm_t> params(setup.comps.size());
  for (std::size_t i = 0; i < setup.comps.size(); ++i) {
    const Component& c = setup.comps[i];
    params[i] = {};
    params[i].dx = c.dx;
    params[i].dy = c.dy;
    // Rounds up so that a partly covered last column or row still gets a sample: a width of 17
    // with dx 2 gives 9 samples, while 16 gives 8.
    params[i].w = (setup.width + c.dx - 1) / c.dx;
    params[i].h = (setup.height + c.dy - 1) / c.dy;
    params[i].prec = c.prec;
    params[i].sgnd = c.sgnd;
  }
  opj_image_t* image = opj_image_create(static_cast<OPJ_UINT32>(params.size()), params.data(),
                                        setup.space);
  // opj_image_create sets up the components but not the extent of the image on the reference grid,
  // so the far corner is set by hand. The origin stays at 0, 0.
  image->x1 = setup.width;
  image->y1 = setup.height;
  for (std::size_t i = 0; i < setup.comps.size(); ++i) {
    opj_image_comp_t& comp = image->comps[i];
    // The flag lets the JP2 writer record the component as an opacity channel. A raw codestream
    // has no place for it, so it matters only for OPJ_CODEC_JP2.
    comp.alpha = setup.comps[i].alpha ? 1 : 0;
    for (std::uint32_t y = 0; y < comp.h; ++y) {
      for (std::uint32_t x = 0; x < comp.w; ++x) {
        comp.data[y * comp.w + x] = sample(static_cast<int>(i), x, y);
      }
    }
  }
  opj_cparameters_t cp;
  opj_set_default_encoder_parameters(&cp);
  // One layer with rate 0 asks for no rate limit, which together with the default reversible
  // wavelet keeps every bit of the samples.
  cp.tcp_numlayers = 1;
  cp.tcp_rates[0] = 0;
  cp.cp_disto_alloc = 1;
  cp.numresolution = 3;
  cp.tcp_mct = setup.mct ? 1 : 0;
  opj_codec_t* codec = opj_create_compress(setup.format);
  // The handlers go in before the encoder is set up so that messages from the setup step are
  // silenced too.
  opj_set_info_handler(codec, Quiet, nullptr);
  opj_set_warning_handler(codec, Quiet, nullptr);
  opj_set_error_handler(codec, Quiet, nullptr);
  Sink sink;
  opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_FALSE);
  // The sink is a local variable, so no free callback is given. It has to outlive the stream,
  // which is destroyed below before the data is returned.
  opj_stream_set_user_data(stream, &sink, nullptr);
  opj_stream_set_write_function(stream, WriteSink);
  opj_stream_set_skip_function(stream, SkipSink);
  opj_stream_set_seek_function(stream, SeekSink);
  // The calls must run in this order, and the chain stops at the first failure. opj_end_compress
  // belongs to the result because it finishes the file.
  bool ok = opj_setup_encoder(codec, &cp, image) && opj_start_compress(codec, image, stream) &&
            opj_encode(codec, stream) && opj_end_compress(codec, stream);
  // Cleanup comes before the expectation and runs on success and failure alike. EXPECT_TRUE does
  // not leave the function, so after a failure the caller still receives whatever bytes were
  // written.
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  EXPECT_TRUE(ok);
  return sink.data;
}

// Gives values from 0 to 255 that differ by column, row and component, so swapped channels or
// shifted pixels show up as mismatches. Component 1 at (2, 3) gives 26 + 21 + 50 = 97, and larger
// sums wrap at 256.
int Pattern(int c, std::uint32_t x, std::uint32_t y) {
  return static_cast<int>((x * 13 + y * 7 + static_cast<std::uint32_t>(c) * 50) % 256);
}

// One row of the layout table: what to encode, how to fill it and what the decoder must report.
// The last two fields default to no opacity and 8 bits, so only rows that differ spell them out.
struct Expectation {
  const char* name;
  EncodeSetup setup;
  SampleFn sample;
  JpxColor space;
  int components;
  // Expected 8-bit output of colour component k (or alpha when k == -1) at (x, y).
  std::function<int(int k, std::uint32_t x, std::uint32_t y)> value;
  bool has_alpha = false;
  int bits = 8;
};

// Encodes one case, decodes it and compares the result with the expected values. A failed ASSERT
// leaves only this call, so the caller's loop goes on with the next case, and the name in each
// message tells which one failed.
void Check(const Expectation& e) {
  Bytes file = Encode(e.setup, e.sample);
  std::optional<JpxImage> img = DecodeJpx(file, 1 << 24);
  ASSERT_TRUE(img) << e.name;
  EXPECT_EQ(img->color_space, e.space) << e.name;
  // This is the depth of the source, such as 12 or 4, while the pixels compared below are 8-bit
  // whatever that depth was.
  EXPECT_EQ(img->bits_per_component, e.bits) << e.name;
  const Raster8& r = img->color;
  ASSERT_EQ(r.width, static_cast<int>(e.setup.width)) << e.name;
  ASSERT_EQ(r.height, static_cast<int>(e.setup.height)) << e.name;
  ASSERT_EQ(r.components, e.components) << e.name;
  // Both buffer sizes are asserted before the loops because the indexing below relies on them.
  // Alpha is a separate plane with one byte per pixel and must be empty when no opacity is
  // expected.
  ASSERT_EQ(r.pixels.size(), std::size_t{e.setup.width} * e.setup.height * e.components) << e.name;
  ASSERT_EQ(img->alpha.size(), e.has_alpha ? std::size_t{e.setup.width} * e.setup.height : 0u)
      << e.name;
  // Mismatches are counted and reported once, so a wrong layout gives one failure per case instead
  // of one per sample.
  int mismatches = 0;
  for (std::uint32_t y = 0; y < e.setup.height; ++y) {
    for (std::uint32_t x = 0; x < e.setup.width; ++x) {
      std::size_t at = std::size_t{y} * e.setup.width + x;
      for (int k = 0; k < e.components; ++k) {
        // Colour samples are interleaved: component 2 of pixel 5 in an RGB image is at index 5 * 3
        // + 2 = 17. A difference of 1 is allowed for rounding in depth scaling.
        mismatches += std::abs(r.pixels[at * e.components + k] - e.value(k, x, y)) > 1;
      }
      // Opacity gets no tolerance, unlike the colour samples.
      if (e.has_alpha) mismatches += img->alpha[at] != e.value(-1, x, y);
    }
  }
  EXPECT_EQ(mismatches, 0) << e.name;
}

TEST(DecodeJpx, ComponentLayoutsAndPrecisions) {
  // Colour component k carries Pattern(k); the opacity one (k < 0) the
  // pattern of whichever component index it was stored at.
  using Px = std::uint32_t;
  // Its k < 0 branch is not reached, since the cases that use it expect no opacity.
  auto same = [](int k, Px x, Px y) { return Pattern(k < 0 ? 1 : k, x, y); };
  auto gray_alpha = [](int k, Px x, Px y) { return Pattern(k < 0 ? 1 : 0, x, y); };
  // Opacity is stored as the fourth component here, so it carries the pattern of index 3.
  auto rgb_alpha = [](int k, Px x, Px y) { return Pattern(k < 0 ? 3 : k, x, y); };
  std::vector<Component> three(3);
  std::vector<Component> four(4);
  std::vector<Component> rgba(4);
  rgba[3].alpha = true;
  std::vector<Component> ga(2);
  ga[1].alpha = true;
  // The raw two-component case sets no alpha flag, so the second component must be taken as
  // opacity from the count alone. For 12 bits, (15, 15) encodes 3765 and must come out as 3765 >>
  // 4 = 235. For 4 bits, 15 becomes 15 * 17 = 255. Signed samples run from -128 to 127 and come
  // back with 128 added, so -128 reads as 0.
  const std::vector<Expectation> cases = {
      {"j2k grey", {OPJ_CODEC_J2K, 16, 16, {{}}}, Pattern, JpxColor::kGray, 1, same},
      {"jp2 sRGB with the component transform",
       {OPJ_CODEC_JP2, 24, 16, three, OPJ_CLRSPC_SRGB, true}, Pattern, JpxColor::kRgb, 3, same},
      {"j2k three components infer RGB", {OPJ_CODEC_J2K, 16, 16, three}, Pattern,
       JpxColor::kRgb, 3, same},
      {"j2k four components infer CMYK", {OPJ_CODEC_J2K, 16, 16, four}, Pattern,
       JpxColor::kCmyk, 4, same},
      {"j2k two components: grey and opacity", {OPJ_CODEC_J2K, 16, 16, std::vector<Component>(2)},
       Pattern, JpxColor::kGray, 1, gray_alpha, true},
      {"jp2 grey with an opacity channel", {OPJ_CODEC_JP2, 16, 16, ga, OPJ_CLRSPC_GRAY},
       Pattern, JpxColor::kGray, 1, gray_alpha, true},
      {"jp2 sRGB plus opacity", {OPJ_CODEC_JP2, 16, 16, rgba, OPJ_CLRSPC_SRGB}, Pattern,
       JpxColor::kRgb, 3, rgb_alpha, true},
      {"12-bit keeps the high bits", {OPJ_CODEC_J2K, 16, 16, {{1, 1, 12}}},
       [](int, std::uint32_t x, std::uint32_t y) { return static_cast<int>(x * 250 + y); },
       JpxColor::kGray, 1,
       [](int, std::uint32_t x, std::uint32_t y) { return static_cast<int>((x * 250 + y) >> 4); },
       false, 12},
      {"4-bit stretches to the full range", {OPJ_CODEC_J2K, 16, 16, {{1, 1, 4}}},
       [](int, std::uint32_t x, std::uint32_t) { return static_cast<int>(x); }, JpxColor::kGray, 1,
       [](int, std::uint32_t x, std::uint32_t) { return static_cast<int>(x * 17); }, false, 4},
      {"signed samples are offset to unsigned", {OPJ_CODEC_J2K, 16, 16, {{1, 1, 8, true}}},
       [](int, std::uint32_t x, std::uint32_t y) { return static_cast<int>(x * 16 + y) - 128; },
       JpxColor::kGray, 1,
       [](int, std::uint32_t x, std::uint32_t y) { return static_cast<int>(x * 16 + y); }},
      {"subsampled components are spread over the grid",
       {OPJ_CODEC_J2K, 16, 12, {{}, {2, 2}, {2, 3}}}, Pattern, JpxColor::kRgb, 3,
       [](int k, std::uint32_t x, std::uint32_t y) {
         // Each output pixel takes the stored sample whose cell covers it, without interpolation.
         // Pixel (5, 7) reads sample (2, 3) of component 1 and sample (2, 2) of component 2.
         if (k == 0) return Pattern(0, x, y);
         return k == 1 ? Pattern(1, x / 2, y / 2) : Pattern(2, x / 2, y / 3);
       }},
  };
  for (const Expectation& e : cases) Check(e);
}

// Writes the most significant byte first, as JP2 box fields require: 22 becomes 00 00 00 16 in
// hex.
void PutBe32(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// The length field counts its own four bytes and the four of the type, so a 14-byte ihdr body is
// written with length 22. The type must hold at least four characters, and exactly four are
// copied.
void PutBox(Bytes& out, const char* type, const Bytes& body) {
  PutBe32(out, static_cast<std::uint32_t>(body.size() + 8));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
}

// OpenJPEG's encoder writes neither palettes nor e-sYCC, so these JP2 files
// are assembled here around one of its codestreams.
Bytes WrapJp2(const Bytes& codestream, std::uint32_t w, std::uint32_t h, std::uint8_t components,
              std::uint8_t enumcs, const Bytes& extra_header_boxes = {}) {
  Bytes file;
  PutBox(file, "jP  ", {0x0D, 0x0A, 0x87, 0x0A});
  PutBox(file, "ftyp", {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '});
  // jp2h contains other boxes, so its children are built in a separate buffer first. Its length is
  // written ahead of them and has to be known by then.
  Bytes header;
  Bytes ihdr;
  // Height precedes width in ihdr, the reverse of this function's parameter order.
  PutBe32(ihdr, h);
  PutBe32(ihdr, w);
  // The component count is a 16-bit field with its high byte fixed at 0. The first 7 is the bit
  // depth minus one, so the wrapped codestream must hold unsigned 8-bit components.
  ihdr.insert(ihdr.end(), {0, components, 7, 7, 0, 0});
  PutBox(header, "ihdr", ihdr);
  // The leading 1 selects an enumerated colour space, whose 32-bit number ends in enumcs.
  PutBox(header, "colr", {1, 0, 0, 0, 0, 0, enumcs});
  header.insert(header.end(), extra_header_boxes.begin(), extra_header_boxes.end());
  PutBox(file, "jp2h", header);
  PutBox(file, "jp2c", codestream);
  return file;
}

Bytes PalettedJp2(const Bytes& codestream, std::uint32_t w, std::uint32_t h,
                  const std::vector<std::array<std::uint8_t, 3>>& palette) {
  Bytes boxes;
  // The entry count is a 16-bit field of which only the low byte is filled, so a palette may have
  // at most 255 entries. Three columns of 8 bits follow, each depth stored as 7.
  Bytes pclr = {0, static_cast<std::uint8_t>(palette.size()), 3, 7, 7, 7};
  for (const auto& entry : palette) pclr.insert(pclr.end(), entry.begin(), entry.end());
  PutBox(boxes, "pclr", pclr);
  // Three groups of four bytes, one per output channel. Each sends codestream component 0 through
  // the palette, and the last byte picks column 0, 1 or 2.
  PutBox(boxes, "cmap", {0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 2});
  // The header announces one component, because the codestream holds only the indices; the three
  // colours appear after the palette is applied.
  return WrapJp2(codestream, w, h, 1, 16, boxes);
}

TEST(DecodeJpx, YccBecomesRgb) {
  // Y 128, Cb 128, Cr 200 is a strong red; Cr 128 is neutral grey. Chroma is
  // subsampled, so its first four columns cover the left eight pixels.
  const EncodeSetup setup{OPJ_CODEC_J2K, 16, 16, {{}, {2, 2}, {2, 2}}};
  auto ycc = [](int c, std::uint32_t x, std::uint32_t) { return c == 2 && x < 4 ? 200 : 128; };
  Bytes codestream = Encode(setup, ycc);
  // Both files wrap the same codestream and differ only in the colour space number, so a failure
  // in just one points to how that number is handled.
  const Bytes sycc = WrapJp2(codestream, 16, 16, 3, 18);
  const Bytes esycc = WrapJp2(codestream, 16, 16, 3, 24);
  for (const Bytes* file : {&sycc, &esycc}) {
    std::optional<JpxImage> img = DecodeJpx(*file, 1 << 20);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->color_space, JpxColor::kRgb);
    ASSERT_EQ(img->color.pixels.size(), 16u * 16u * 3u);
    // With Cr 72 above neutral, red is 128 + 1.402 * 72, about 229, and green is 128 - 0.714 * 72,
    // about 77. Blue depends on Cb alone and stays at 128.
    const int red[3] = {229, 77, 128};
    int mismatches = 0;
    for (std::size_t i = 0; i < 16 * 16; ++i) {
      for (int k = 0; k < 3; ++k) {
        int want = i % 16 < 8 ? red[k] : 128;
        mismatches += std::abs(img->color.pixels[i * 3 + static_cast<std::size_t>(k)] - want) > 1;
      }
    }
    EXPECT_EQ(mismatches, 0) << (file == &sycc ? "sYCC" : "e-sYCC");
  }
}

TEST(DecodeJpx, PaletteIsApplied) {
  const std::vector<std::array<std::uint8_t, 3>> palette = {
      {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}};
  // The index stays within the four palette entries, and each row uses all of them.
  auto index = [](int, std::uint32_t x, std::uint32_t y) { return static_cast<int>((x + y) % 4); };
  Bytes codestream = Encode({OPJ_CODEC_J2K, 16, 8}, index);
  std::optional<JpxImage> img = DecodeJpx(PalettedJp2(codestream, 16, 8, palette), 1 << 20);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->color_space, JpxColor::kRgb);
  ASSERT_EQ(img->color.components, 3);
  ASSERT_EQ(img->color.pixels.size(), 16u * 8u * 3u);
  for (std::uint32_t y = 0; y < 8; ++y) {
    for (std::uint32_t x = 0; x < 16; ++x) {
      const auto& want = palette[static_cast<std::size_t>(index(0, x, y))];
      for (int k = 0; k < 3; ++k) {
        // Palette colours are compared exactly, since a lookup involves no rounding.
        ASSERT_EQ(img->color.pixels[(y * 16 + x) * 3 + static_cast<std::uint32_t>(k)], want[k])
            << x << "," << y;
      }
    }
  }
}

TEST(DecodeJpx, PaletteIndicesOnRequest) {
  const std::vector<std::array<std::uint8_t, 3>> palette = {
      {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}};
  auto index = [](int, std::uint32_t x, std::uint32_t y) { return static_cast<int>((x + y) % 4); };
  Bytes codestream = Encode({OPJ_CODEC_J2K, 16, 8}, index);
  // With the palette left unapplied, the same file must give one component per pixel instead of
  // three.
  std::optional<JpxImage> img =
      DecodeJpx(PalettedJp2(codestream, 16, 8, palette), 1 << 20, /*apply_palette=*/false);
  ASSERT_TRUE(img);
  ASSERT_EQ(img->color.components, 1);
  ASSERT_EQ(img->color.pixels.size(), 16u * 8u);
  // Indices come back as coded, scaled like any other component.
  for (std::uint32_t x = 0; x < 16; ++x) {
    int coded = index(0, x, 0);
    // Repeats the decoder's scaling with rounding to nearest. At 8 bits the scale is 255 and an
    // index is unchanged: (3 * 255 + 127) / 255 = 3. A lower reported depth would stretch it.
    int scale = (1 << img->bits_per_component) - 1;
    EXPECT_EQ(img->color.pixels[x], (coded * 255 + scale / 2) / scale) << x;
  }
}

TEST(DecodeJpx, CapsAndDamage) {
  Bytes grey = Encode({OPJ_CODEC_J2K, 16, 16}, Pattern);
  // The image has exactly 16 * 16 = 256 pixels, so the two calls pin the limit as inclusive.
  EXPECT_TRUE(DecodeJpx(grey, 256));
  EXPECT_FALSE(DecodeJpx(grey, 255));
  // The size fields of SIZ: a 40000 x 40000 claim is refused before decoding.
  Bytes huge = grey;
  // The width and height fields start at bytes 8 and 12, after two markers and two 16-bit fields.
  // 0x9C40 is 40000, and the product of 1.6 billion is far above the cap of 1048576.
  for (int at : {8, 12}) {
    huge[at] = 0;
    huge[at + 1] = 0;
    huge[at + 2] = 0x9C;
    huge[at + 3] = 0x40;
  }
  EXPECT_FALSE(DecodeJpx(huge, 1 << 20));

  Bytes noise(2000);
  // A fixed seed makes the noise the same on every run, so a failure can be repeated. The top byte
  // is used because the low bits of such a generator repeat quickly.
  std::uint32_t state = 5;
  for (std::uint8_t& b : noise) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(state >> 24);
  }
  Bytes j2k_noise = noise;
  // These are the codestream's opening markers, so the noise gets past a check of the first bytes
  // and reaches the header parser.
  j2k_noise[0] = 0xFF, j2k_noise[1] = 0x4F, j2k_noise[2] = 0xFF, j2k_noise[3] = 0x51;
  Bytes jp2 = Encode({OPJ_CODEC_JP2, 16, 16, {{}}, OPJ_CLRSPC_GRAY}, Pattern);
  // The first 12 bytes are the complete JP2 signature box, which leaves the noise to be read as
  // the boxes after it.
  Bytes jp2_noise(jp2.begin(), jp2.begin() + 12);
  jp2_noise.insert(jp2_noise.end(), noise.begin(), noise.end());
  // The list also covers empty input, a lone start marker and a valid file cut at 30 bytes, which
  // falls inside its SIZ segment.
  const std::vector<Bytes> garbage = {{}, {0xFF, 0x4F}, noise, j2k_noise, jp2_noise,
                                      Bytes(grey.begin(), grey.begin() + 30)};
  for (std::size_t i = 0; i < garbage.size(); ++i) {
    EXPECT_FALSE(DecodeJpx(garbage[i], 1 << 20)) << i;
  }

  // Cut anywhere, a file either decodes at its full size or gives nothing.
  Bytes big = Encode({OPJ_CODEC_JP2, 64, 64, std::vector<Component>(3), OPJ_CLRSPC_SRGB, true},
                     Pattern);
  // The step cannot be 0: the body runs only when the file is longer than 40 bytes, and 41 / 23 is
  // already 1.
  for (std::size_t cut = 40; cut < big.size(); cut += big.size() / 23) {
    Bytes head(big.begin(), big.begin() + static_cast<std::ptrdiff_t>(cut));
    std::optional<JpxImage> img = DecodeJpx(head, 1 << 20);
    if (img) {
      EXPECT_EQ(img->color.pixels.size(), 64u * 64u * 3u) << cut;
    }
  }
}

}  // namespace
}  // namespace engine::codec
