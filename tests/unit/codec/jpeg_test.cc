// SPDX-License-Identifier: Apache-2.0
#include "engine/codec/jpeg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include <jpeglib.h>

namespace engine::codec {
namespace {

using base::Bytes;

struct Picture {
  int width;
  int height;
  int components;
  Bytes pixels;
};

// Smooth ramps keep the lossy round trip close; each component runs a
// different direction so a swapped or unconverted channel shows.
Picture Ramps(int width, int height, int components) {
  Picture p{width, height, components, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < components; ++c) {
        int v = c % 2 == 0 ? 40 + x * 160 / width : 40 + y * 160 / height;
        if (c >= 2) v = 230 - v / 2 - 20 * c;
        p.pixels.push_back(static_cast<std::uint8_t>(v));
      }
    }
  }
  return p;
}

Picture Inverted(Picture p) {
  for (std::uint8_t& v : p.pixels) v = static_cast<std::uint8_t>(255 - v);
  return p;
}

using Setup = std::function<void(jpeg_compress_struct&)>;

// Runs libjpeg's compressor; `before` runs after the defaults, `after_start`
// once the headers are out (where application markers go).
Bytes Encode(const Picture& p, J_COLOR_SPACE in_space, const Setup& before,
             const Setup& after_start = nullptr) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(p.width);
  cinfo.image_height = static_cast<JDIMENSION>(p.height);
  cinfo.input_components = p.components;
  cinfo.in_color_space = in_space;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  if (before) before(cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  if (after_start) after_start(cinfo);
  std::size_t stride = static_cast<std::size_t>(p.width) * p.components;
  while (cinfo.next_scanline < cinfo.image_height) {
    auto row = const_cast<JSAMPROW>(p.pixels.data() + stride * cinfo.next_scanline);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

void WriteAdobeMarker(jpeg_compress_struct& cinfo, int transform) {
  const JOCTET body[12] = {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0,
                           static_cast<JOCTET>(transform)};
  jpeg_write_marker(&cinfo, JPEG_APP0 + 14, body, sizeof body);
}

int MaxDifference(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

constexpr int kTolerance = 8;

struct DecodeCase {
  const char* name;
  Picture source;        // what the compressor is fed
  J_COLOR_SPACE in_space;
  Setup before;
  Setup after_start;
  JpegParams params;
  Picture expected;      // what the decoder must give back
};

TEST(DecodeJpeg, ColourModelsRoundTrip) {
  Picture grey = Ramps(40, 24, 1);
  Picture rgb = Ramps(48, 32, 3);
  Picture cmyk = Ramps(32, 32, 4);
  auto plain_cmyk = [](jpeg_compress_struct& c) { c.write_Adobe_marker = FALSE; };
  auto ycck = [](jpeg_compress_struct& c) { jpeg_set_colorspace(&c, JCS_YCCK); };
  auto progressive = [](jpeg_compress_struct& c) { jpeg_simple_progression(&c); };
  const std::vector<DecodeCase> cases = {
      {"grey", grey, JCS_GRAYSCALE, nullptr, nullptr, {}, grey},
      {"rgb through YCbCr", rgb, JCS_RGB, nullptr, nullptr, {}, rgb},
      {"progressive rgb", rgb, JCS_RGB, progressive, nullptr, {}, rgb},
      // Adobe writers store 255 - ink; a PDF reader takes the samples as
      // stored and leaves the inversion to the image's Decode array.
      {"Adobe cmyk, marker written by hand", Inverted(cmyk), JCS_CMYK, plain_cmyk,
       [](jpeg_compress_struct& c) { WriteAdobeMarker(c, 0); }, {}, Inverted(cmyk)},
      {"Adobe ycck", Inverted(cmyk), JCS_CMYK, ycck, nullptr, {}, Inverted(cmyk)},
      {"cmyk without a marker is taken as stored", cmyk, JCS_CMYK, plain_cmyk, nullptr, {}, cmyk},
  };
  for (const DecodeCase& c : cases) {
    Bytes file = Encode(c.source, c.in_space, c.before, c.after_start);
    std::optional<Raster8> r = DecodeJpeg(file, c.params, 1 << 24);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->width, c.expected.width) << c.name;
    EXPECT_EQ(r->height, c.expected.height) << c.name;
    EXPECT_EQ(r->components, c.expected.components) << c.name;
    EXPECT_LE(MaxDifference(r->pixels, c.expected.pixels), kTolerance) << c.name;
  }
}

// Files without any marker telling the transform: libjpeg guesses YCbCr for
// three components and plain CMYK for four; ColorTransform must win.
TEST(DecodeJpeg, ColorTransformOverridesTheGuess) {
  Picture rgb = Ramps(32, 32, 3);
  Bytes raw_rgb = Encode(rgb, JCS_RGB, [](jpeg_compress_struct& c) {
    jpeg_set_colorspace(&c, JCS_RGB);
    c.write_Adobe_marker = FALSE;
    c.write_JFIF_header = FALSE;
    for (int i = 0; i < 3; ++i) c.comp_info[i].component_id = i + 1;  // not 'R','G','B'
  });
  Picture cmyk = Ramps(32, 32, 4);
  Bytes bare_ycck = Encode(cmyk, JCS_CMYK, [](jpeg_compress_struct& c) {
    jpeg_set_colorspace(&c, JCS_YCCK);
    c.write_Adobe_marker = FALSE;
  });
  struct Case {
    const Bytes* file;
    int color_transform;
    const Picture* expected;
    bool matches;
  };
  const std::vector<Case> cases = {
      {&raw_rgb, -1, &rgb, false}, {&raw_rgb, 0, &rgb, true},
      {&bare_ycck, -1, &cmyk, false}, {&bare_ycck, 1, &cmyk, true},
  };
  for (const Case& c : cases) {
    std::optional<Raster8> r = DecodeJpeg(*c.file, {c.color_transform}, 1 << 24);
    ASSERT_TRUE(r);
    int diff = MaxDifference(r->pixels, c.expected->pixels);
    if (c.matches) {
      EXPECT_LE(diff, kTolerance) << c.color_transform;
    } else {
      EXPECT_GT(diff, 40) << c.color_transform;
    }
  }
}

TEST(DecodeJpeg, TruncatedFileStillGivesTheImage) {
  Picture grey = Ramps(64, 64, 1);
  for (bool progressive : {false, true}) {
    Bytes file = Encode(grey, JCS_GRAYSCALE, [&](jpeg_compress_struct& c) {
      if (progressive) jpeg_simple_progression(&c);
    });
    file.resize(file.size() * 6 / 10);
    std::optional<Raster8> r = DecodeJpeg(file, {}, 1 << 24);
    ASSERT_TRUE(r) << progressive;
    EXPECT_EQ(r->width, 64);
    EXPECT_EQ(r->height, 64);
    ASSERT_EQ(r->pixels.size(), 64u * 64u);
    // The first rows arrived whole (for the progressive file, at least its
    // first scans did).
    Bytes top(r->pixels.begin(), r->pixels.begin() + 64 * 8);
    Bytes want(grey.pixels.begin(), grey.pixels.begin() + 64 * 8);
    EXPECT_LE(MaxDifference(top, want), progressive ? 40 : kTolerance) << progressive;
  }
}

TEST(DecodeJpeg, UnreadableInputGivesNothing) {
  Bytes valid = Encode(Ramps(16, 16, 3), JCS_RGB, nullptr);
  Bytes noise(3000);
  std::uint32_t state = 9;
  for (std::uint8_t& b : noise) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(state >> 24);
  }
  Bytes noise_after_soi = noise;
  noise_after_soi[0] = 0xFF;
  noise_after_soi[1] = 0xD8;
  const std::vector<Bytes> cases = {
      {},
      {0xFF, 0xD8},
      {0xFF, 0xD8, 0xFF, 0xD9},
      noise,
      noise_after_soi,
      Bytes(valid.begin(), valid.begin() + 20),  // ends inside the header
      {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_FALSE(DecodeJpeg(cases[i], {}, 1 << 24)) << i;
  }
}

// Every AC coefficient of every component in its own scan, sent one bit at a
// time: a legal file of 2080 scans, each a pass over the whole image.
std::vector<jpeg_scan_info> ManyScans() {
  std::vector<jpeg_scan_info> scans;
  scans.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
  for (int comp = 0; comp < 3; ++comp) {
    for (int k = 1; k < 64; ++k) {
      for (int al = 10; al >= 0; --al) {
        scans.push_back({1, {comp, 0, 0, 0}, k, k, al == 10 ? 0 : al + 1, al});
      }
    }
  }
  return scans;
}

TEST(DecodeJpeg, EndlessScanScriptsAreRefused) {
  Picture rgb = Ramps(16, 16, 3);
  std::vector<jpeg_scan_info> scans = ManyScans();
  ASSERT_EQ(scans.size(), 2080u);
  Bytes file = Encode(rgb, JCS_RGB, [&](jpeg_compress_struct& c) {
    c.scan_info = scans.data();
    c.num_scans = static_cast<int>(scans.size());
  });
  EXPECT_FALSE(DecodeJpeg(file, {}, 1 << 24));
  // The same script cut to a few hundred scans still decodes.
  scans.resize(400);
  Bytes shorter = Encode(rgb, JCS_RGB, [&](jpeg_compress_struct& c) {
    c.scan_info = scans.data();
    c.num_scans = static_cast<int>(scans.size());
  });
  EXPECT_TRUE(DecodeJpeg(shorter, {}, 1 << 24));
}

// Patches the frame header's dimensions so a tiny file claims a huge image.
Bytes WithSize(Bytes file, int width, int height) {
  for (std::size_t i = 0; i + 8 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xC0) {
      file[i + 5] = static_cast<std::uint8_t>(height >> 8);
      file[i + 6] = static_cast<std::uint8_t>(height);
      file[i + 7] = static_cast<std::uint8_t>(width >> 8);
      file[i + 8] = static_cast<std::uint8_t>(width);
      break;
    }
  }
  return file;
}

TEST(DecodeJpeg, SizeCapIsCheckedFromTheHeader) {
  Bytes file = Encode(Ramps(16, 8, 3), JCS_RGB, nullptr);
  EXPECT_TRUE(DecodeJpeg(file, {}, 16 * 8 * 3));
  EXPECT_FALSE(DecodeJpeg(file, {}, 16 * 8 * 3 - 1));
  EXPECT_FALSE(DecodeJpeg(WithSize(file, 65000, 65000), {}, 1 << 26));
  // Claims more rows than it holds: decodes, with the missing rows filled.
  std::optional<Raster8> tall = DecodeJpeg(WithSize(file, 16, 400), {}, 1 << 26);
  ASSERT_TRUE(tall);
  EXPECT_EQ(tall->height, 400);
}

}  // namespace
}  // namespace engine::codec
