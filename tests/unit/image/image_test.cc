// SPDX-License-Identifier: Apache-2.0
#include "engine/image/image.h"

#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "unit/color/test_pdf.h"

namespace engine::image {
namespace {

using testing::Bytes;
using testing::TestPdf;

// A baseline JPEG of flat colour, made with libjpeg at full quality.
std::string FlatJpeg(int width, int height, int components, const std::uint8_t* color) {
  // Full quality keeps quantisation loss small, so callers can compare decoded pixels with the
  // source colour within a few levels.
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  // The error manager has to be set before jpeg_create_compress, which already reports through it.
  // The standard one exits the process on a fatal error, so the calls below have no return values
  // to check.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  // A null buffer with size 0 makes jpeg_mem_dest allocate the output itself, and the caller then
  // owns that memory.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  // jpeg_set_defaults reads in_color_space to choose the JPEG's own colour space, so this must be
  // set first. The quality follows the defaults because they would overwrite its tables.
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // One scanline is enough, since each row of the picture is the same. The modulo repeats the
  // components: for RGB, bytes 0, 3 and 6 are all red.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width * components));
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = color[i % static_cast<std::size_t>(components)];
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  // The size is only final after jpeg_finish_compress. The bytes are copied out before the buffer
  // goes, and jpeg_destroy_compress does not free that buffer, hence the separate free.
  std::string bytes(reinterpret_cast<char*>(buffer), size);
  jpeg_destroy_compress(&cinfo);
  free(buffer);
  return bytes;
}

// Puts alpha 255 in the top byte, the form that Words gives a fully opaque pixel. With full alpha,
// premultiplied and plain colours are equal.
std::uint32_t Opaque(std::uint32_t rgb) { return 0xFF000000u | rgb; }

// Views each four bytes B, G, R, A as one number. On a little-endian machine this gives
// 0xAARRGGBB, so the bytes 00 80 FF FF read as 0xFFFF8000. Copying with memcpy avoids alignment
// and aliasing trouble.
std::vector<std::uint32_t> Words(const DecodedImage& image) {
  std::vector<std::uint32_t> words(image.bgra.size() / 4);
  std::memcpy(words.data(), image.bgra.data(), words.size() * 4);
  return words;
}

class ImageTest : public ::testing::Test {
 protected:
  // The resources are passed on each load so that a dictionary can name /CS0. The colour space
  // cache is shared by all loads within one test.
  std::shared_ptr<Image> Load(const std::string& dict, const std::string& data) {
    return Image::Load(pdf_.Stream(dict, data), spaces_, pdf_.Parse(resources_));
  }
  // Gives an empty vector both when loading and when decoding fails, so a comparison with expected
  // pixels fails with a message instead of dereferencing null.
  std::vector<std::uint32_t> Pixels(const std::string& dict, const std::string& data) {
    std::shared_ptr<Image> image = Load(dict, data);
    if (!image) return {};
    std::shared_ptr<const DecodedImage> decoded = image->Decode();
    if (!decoded) return {};
    // Rows carry no padding: four bytes a pixel, so 3 x 2 pixels must take exactly 24 bytes. Words
    // and the indexing in the tests depend on this.
    EXPECT_EQ(decoded->bgra.size(), static_cast<std::size_t>(decoded->width) * decoded->height * 4);
    return Words(*decoded);
  }

  TestPdf pdf_;
  color::ColorSpaceCache spaces_;
  // In /CS0 index 0 is black and index 1 is yellow.
  std::string resources_ = "<< /ColorSpace << /CS0 [/Indexed /DeviceRGB 1 <000000 FFFF00>] >> >>";
};

TEST_F(ImageTest, DecodesSamplesThroughTheColourSpace) {
  struct Case {
    const char* name;
    std::string dict;
    std::string data;
    std::vector<std::uint32_t> pixels;
  };
  const std::string indexed = "[/Indexed /DeviceRGB 2 <FF0000 00FF00 0000FF>]";
  // Some rows traced: Decode [1 0 0 1 0 0.5] turns three samples of 255 into 0, 1 and 0.5, so
  // 00FF80. In the 1-bit case 0xA0 starts with 101 and 0x40 with 010, each row starting on a new
  // byte, and Decode swaps black and white. The indexed bytes 0x01 0x2F hold 0, 1, 2 and 15, and
  // 15 is taken as 2. The short RGB data ends inside the second pixel, whose blue becomes 0.
  const Case cases[] = {
      {"8-bit RGB", "<< /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>",
       Bytes({255, 0, 0, 0, 128, 255}), {Opaque(0xFF0000), Opaque(0x0080FF)}},
      {"8-bit RGB with Decode", "<< /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
       "/Decode [1 0 0 1 0 0.5] >>", Bytes({255, 255, 255}), {Opaque(0x00FF80)}},
      {"1-bit grey, Decode [1 0]", "<< /Width 3 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1 "
       "/Decode [1 0] >>", Bytes({0xA0, 0x40}),
       {Opaque(0), Opaque(0xFFFFFF), Opaque(0), Opaque(0xFFFFFF), Opaque(0), Opaque(0xFFFFFF)}},
      {"4-bit indexed, index past hival clamps", "<< /Width 4 /Height 1 /ColorSpace " + indexed +
       " /BitsPerComponent 4 >>", Bytes({0x01, 0x2F}),
       {Opaque(0xFF0000), Opaque(0x00FF00), Opaque(0x0000FF), Opaque(0x0000FF)}},
      {"2-bit grey", "<< /Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 2 >>",
       Bytes({0x1B}), {Opaque(0), Opaque(0x555555), Opaque(0xAAAAAA), Opaque(0xFFFFFF)}},
      {"16-bit grey", "<< /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 16 >>",
       Bytes({0xFF, 0xFF, 0x80, 0x00}), {Opaque(0xFFFFFF), Opaque(0x808080)}},
      {"16-bit RGB", "<< /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 16 >>",
       Bytes({0xFF, 0xFF, 0, 0, 0x80, 0}), {Opaque(0xFF0080)}},
      {"CMYK inverted by Decode", "<< /Width 2 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8 "
       "/Decode [1 0 1 0 1 0 1 0] >>", Bytes({255, 255, 255, 255, 255, 0, 255, 255}),
       {Opaque(0xFFFFFF), Opaque(0xFF00FF)}},
      {"named space from resources", "<< /Width 2 /Height 1 /ColorSpace /CS0 /BitsPerComponent 8 >>",
       Bytes({1, 0}), {Opaque(0xFFFF00), Opaque(0)}},
      {"short data reads as zeros", "<< /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>",
       Bytes({255, 0, 0, 0, 255}), {Opaque(0xFF0000), Opaque(0x00FF00), Opaque(0), Opaque(0)}},
  };
  for (const Case& c : cases) EXPECT_EQ(Pixels(c.dict, c.data), c.pixels) << c.name;
}

// Packed rows are expanded a byte at a time; every width that ends inside a
// byte, and the row padding, must still read sample by sample.
TEST_F(ImageTest, PackedSamplesReadOneByOne) {
  for (int bits : {1, 2, 4}) {
    for (int width : {1, 3, 7, 8, 9, 13}) {
      const int height = 3;
      // Rows are padded to whole bytes: 13 samples of 2 bits are 26 bits, so 4 bytes.
      const int stride = (width * bits + 7) / 8;
      std::vector<int> bytes(static_cast<std::size_t>(stride * height));
      // A fixed pattern starting 89, 0, 167. Padding bits are often set, so a reader that ran on
      // into them would give wrong pixels in the next row.
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<int>((i * 167 + 89) % 256);
      std::vector<std::uint32_t> grey;
      std::vector<std::uint8_t> coverage;
      const int max = (1 << bits) - 1;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          int bit = x * bits;
          // The first sample sits in the high bits. With 2 bits, x = 0 shifts by 6 and x = 3 by 0.
          // As 1, 2 and 4 divide 8, no sample spans two bytes.
          int v = (bytes[static_cast<std::size_t>(y * stride + bit / 8)] >> (8 - bits - bit % 8)) & max;
          // 255 / max is exact for these depths (255, 85 and 17), so the expected levels need no
          // rounding.
          std::uint32_t level = static_cast<std::uint32_t>(v * (255 / max));
          grey.push_back(Opaque(level << 16 | level << 8 | level));
          // In a stencil a 0 sample paints and a 1 leaves the page alone, the opposite sense to
          // the grey level.
          if (bits == 1) coverage.push_back(v ? 0 : 255);
        }
      }
      std::string data(bytes.begin(), bytes.end());
      std::string size = "/Width " + std::to_string(width) + " /Height " + std::to_string(height);
      EXPECT_EQ(Pixels("<< " + size + " /ColorSpace /DeviceGray /BitsPerComponent " + std::to_string(bits) + " >>",
                       data), grey) << bits << " bits, width " << width;
      // Stencil masks have one bit a sample, so the other depths stop here.
      if (bits != 1) continue;
      std::shared_ptr<Image> mask = Load("<< " + size + " /ImageMask true >>", data);
      ASSERT_TRUE(mask && mask->DecodeStencil());
      EXPECT_EQ(mask->DecodeStencil()->coverage, coverage) << "mask width " << width;
    }
  }
}

TEST_F(ImageTest, RefusesUnusableDictionaries) {
  // Each entry has its own reason to be refused: too large, zero width, no width, 3 bits, no bit
  // depth, a pattern space, an unknown space. The last one has 18 components, which at 8192 x 8192
  // makes about 1.2 billion sample bytes. The data is one byte, not empty, so the refusal has to
  // come from the dictionary.
  for (const char* dict : {
           "<< /Width 100000 /Height 100000 /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
           "<< /Width 0 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
           "<< /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
           "<< /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 3 >>",
           "<< /Width 1 /Height 1 /ColorSpace /DeviceGray >>",
           "<< /Width 1 /Height 1 /ColorSpace /Pattern /BitsPerComponent 8 >>",
           "<< /Width 1 /Height 1 /ColorSpace /NoSuchSpace /BitsPerComponent 8 >>",
           "<< /Width 8192 /Height 8192 /ColorSpace [/DeviceN [/A /B /C /D /E /F /G /H /I /J /K /L /M /N /O /P /Q /R] "
           "/DeviceGray << /FunctionType 2 /Domain [0 1] /N 1 >>] /BitsPerComponent 8 >>",
       })
    EXPECT_FALSE(Load(dict, "\x01")) << dict;
  // Empty data is no image, but the dictionary itself was fine.
  std::shared_ptr<Image> empty = Load("<< /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", "");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->Decode());
  EXPECT_FALSE(empty->DecodeStencil());
}

TEST_F(ImageTest, StencilsGiveCoverage) {
  struct Case {
    std::string dict;
    std::string data;
    std::vector<std::uint8_t> coverage;
  };
  // 0x0F is four zeros and four ones, so the left half is painted, or the right half with Decode
  // [1 0]. In the last case one byte serves two rows: 0xE0 gives 111 for the first, and the absent
  // second row reads as zeros, which Decode [1 0] leaves unpainted.
  const Case cases[] = {
      {"<< /Width 8 /Height 1 /ImageMask true >>", Bytes({0x0F}), {255, 255, 255, 255, 0, 0, 0, 0}},
      {"<< /Width 8 /Height 1 /ImageMask true /BitsPerComponent 1 /Decode [1 0] >>", Bytes({0x0F}),
       {0, 0, 0, 0, 255, 255, 255, 255}},
      {"<< /Width 3 /Height 2 /ImageMask true >>", Bytes({0x0F, 0x40}), {255, 255, 255, 255, 0, 255}},
      {"<< /Width 3 /Height 2 /ImageMask true /Decode [1 0] >>", Bytes({0xE0}), {255, 255, 255, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::shared_ptr<Image> image = Load(c.dict, c.data);
    ASSERT_TRUE(image) << c.dict;
    EXPECT_TRUE(image->IsStencil());
    // The two decoders are exclusive here: a stencil has no colours of its own, so Decode gives
    // null.
    EXPECT_FALSE(image->Decode());
    std::shared_ptr<const DecodedStencil> stencil = image->DecodeStencil();
    ASSERT_TRUE(stencil) << c.dict;
    EXPECT_EQ(stencil->coverage, c.coverage) << c.dict;
    // Comparing the pointers, not the contents, proves that the second call returns the kept
    // result.
    EXPECT_EQ(image->DecodeStencil(), stencil);  // decoded once
  }
}

TEST_F(ImageTest, ColourKeyMasksMatchingSamples) {
  std::shared_ptr<Image> image =
      Load("<< /Width 3 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [100 200] >>", Bytes({10, 128, 250}));
  ASSERT_TRUE(image);
  std::shared_ptr<const DecodedImage> decoded = image->Decode();
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(decoded->has_alpha);
  // Only 128 lies within 100 to 200. A masked pixel becomes the word 0, colour included, as suits
  // premultiplied data.
  EXPECT_EQ(Words(*decoded), (std::vector<std::uint32_t>{Opaque(0x0A0A0A), 0, Opaque(0xFAFAFA)}));
  EXPECT_EQ(image->Decode(), decoded);

  // A pixel is masked only if each component is in its own range. 5, 255, 0 fits 0-10, 250-255 and
  // 0-0, while 5, 255, 1 misses on blue alone and stays opaque.
  std::vector<std::uint32_t> rgb = Pixels(
      "<< /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [0 10 250 255 0 0] >>",
      Bytes({5, 255, 0, 5, 255, 1}));
  EXPECT_EQ(rgb, (std::vector<std::uint32_t>{0, Opaque(0x05FF01)}));
}

TEST_F(ImageTest, SoftMaskOfAnotherSizeGivesAlpha) {
  // The mask is 2 x 1 and the image 4 x 2, so each mask sample covers a block two pixels wide and
  // two high. The left half becomes transparent and the right half stays opaque.
  syntax::Object mask = pdf_.Stream("<< /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
                                    Bytes({0, 255}));
  std::vector<std::uint32_t> pixels = Pixels(
      "<< /Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask " + TestPdf::Ref(mask) + " >>",
      std::string(8, '\xFF'));
  EXPECT_EQ(pixels, (std::vector<std::uint32_t>{0, 0, Opaque(0xFFFFFF), Opaque(0xFFFFFF), 0, 0, Opaque(0xFFFFFF),
                                                Opaque(0xFFFFFF)}));

  syntax::Object half = pdf_.Stream("<< /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
                                    Bytes({128}));
  std::vector<std::uint32_t> premultiplied = Pixels(
      "<< /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask " + TestPdf::Ref(half) + " >>",
      Bytes({255, 128, 0}));
  // Alpha 128 scales the colour: 255 becomes 128 (0x80), 128 becomes 64 (0x40) and 0 stays 0,
  // which makes the word 0x80804000.
  EXPECT_EQ(premultiplied, (std::vector<std::uint32_t>{0x80804000}));
}

TEST_F(ImageTest, MatteIsRemovedBeforePremultiplying) {
  // Composed against white at half alpha, 191 was 127 before.
  syntax::Object mask = pdf_.Stream(
      "<< /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Matte [1] >>", Bytes({128}));
  std::vector<std::uint32_t> pixels = Pixels(
      "<< /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask " + TestPdf::Ref(mask) + " >>",
      Bytes({191}));
  ASSERT_EQ(pixels.size(), 1u);
  EXPECT_EQ(pixels[0] >> 24, 128u);
  // Undoing the white matte gives 255 + (191 - 255) * 255 / 128, about 127.5, and premultiplying
  // by 128 / 255 gives 64. The tolerance of 1 leaves room for rounding in either step.
  EXPECT_NEAR(static_cast<int>(pixels[0] & 0xFF), 64, 1);
}

TEST_F(ImageTest, ExplicitMaskHidesItsOnes) {
  // 0x40 starts with the bits 01. The first sample keeps the left two pixels and the second hides
  // the right two, since the mask is stretched from 2 to 4 columns.
  syntax::Object mask = pdf_.Stream("<< /Width 2 /Height 1 /ImageMask true >>", Bytes({0x40}));
  std::vector<std::uint32_t> pixels = Pixels(
      "<< /Width 4 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask " + TestPdf::Ref(mask) + " >>",
      std::string(12, '\x80'));
  EXPECT_EQ(pixels, (std::vector<std::uint32_t>{Opaque(0x808080), Opaque(0x808080), 0, 0}));
}

TEST_F(ImageTest, InlineImagesExpandAbbreviationsAndFilters) {
  struct Case {
    const char* dict;
    std::string data;
    std::vector<std::uint32_t> pixels;
  };
  // Abbreviated keys, colour spaces and filters are mixed with /CS0, which has to be looked up in
  // the resources instead. The filter may be a single name or an array.
  const Case cases[] = {
      {"<< /W 2 /H 1 /CS /RGB /BPC 8 /F /AHx >>", "FF0000 00FF00>", {Opaque(0xFF0000), Opaque(0x00FF00)}},
      {"<< /W 2 /H 1 /CS /G /BPC 8 /F [/AHx] /D [1 0] >>", "00FF>", {Opaque(0xFFFFFF), Opaque(0)}},
      {"<< /W 2 /H 1 /CS /CS0 /BPC 8 >>", Bytes({0, 1}), {Opaque(0), Opaque(0xFFFF00)}},
      {"<< /W 1 /H 1 /CS [/I /RGB 0 <00FF00>] /BPC 8 >>", Bytes({0}), {Opaque(0x00FF00)}},
      {"<< /W 1 /H 1 /CS /CMYK /BPC 8 >>", Bytes({0, 0, 0, 255}), {Opaque(0)}},
  };
  for (const Case& c : cases) {
    base::Bytes data(c.data.begin(), c.data.end());
    std::shared_ptr<Image> image = Image::LoadInline(pdf_.Parse(c.dict), data, spaces_, pdf_.Parse(resources_));
    ASSERT_TRUE(image) << c.dict;
    std::shared_ptr<const DecodedImage> decoded = image->Decode();
    ASSERT_TRUE(decoded) << c.dict;
    EXPECT_EQ(Words(*decoded), c.pixels) << c.dict;
  }
  // /I is Interpolate as a key but Indexed at the head of a colour space array, as in the cases
  // above. 0xA0 starts with 1010, and with /D [1 0] the ones are painted.
  std::shared_ptr<Image> stencil = Image::LoadInline(pdf_.Parse("<< /W 4 /H 1 /IM true /D [1 0] /I true >>"),
                                                     base::Bytes{0xA0}, spaces_, pdf_.Parse(resources_));
  ASSERT_TRUE(stencil);
  EXPECT_TRUE(stencil->Interpolate());
  ASSERT_TRUE(stencil->DecodeStencil());
  EXPECT_EQ(stencil->DecodeStencil()->coverage, (base::Bytes{255, 0, 255, 0}));
}

TEST_F(ImageTest, JpegDataTakesItsOwnComponentCount) {
  const std::uint8_t orange[3] = {255, 128, 0};
  const std::uint8_t grey[1] = {64};
  struct Case {
    const char* dict;
    std::string data;
    int r, g, b;
  };
  // Three components under a declared /DeviceGray must still come out orange, and a missing
  // /ColorSpace is settled by the data. /Decode still applies to JPEG samples: 255 - 64 = 191.
  const Case cases[] = {
      {"<< /Width 16 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode >>",
       FlatJpeg(16, 8, 3, orange), 255, 128, 0},
      {"<< /Width 16 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode >>",
       FlatJpeg(16, 8, 3, orange), 255, 128, 0},  // the declared space has the wrong size
      {"<< /Width 16 /Height 8 /Filter /DCTDecode >>", FlatJpeg(16, 8, 1, grey), 64, 64, 64},
      {"<< /Width 16 /Height 8 /ColorSpace /DeviceGray /Decode [1 0] /Filter /DCTDecode >>",
       FlatJpeg(16, 8, 1, grey), 191, 191, 191},
  };
  for (const Case& c : cases) {
    std::shared_ptr<Image> image = Load(c.dict, c.data);
    ASSERT_TRUE(image) << c.dict;
    std::shared_ptr<const DecodedImage> decoded = image->Decode();
    ASSERT_TRUE(decoded) << c.dict;
    ASSERT_EQ(decoded->width, 16);
    ASSERT_EQ(decoded->height, 8);
    // Word 37 is row 2, column 5 of the 16-pixel rows, a pixel away from the edges.
    std::uint32_t word = Words(*decoded)[37];
    // The colour went through JPEG's lossy conversion and back, so 3 levels of difference are
    // allowed.
    EXPECT_NEAR(static_cast<int>(word >> 16 & 0xFF), c.r, 3) << c.dict;
    EXPECT_NEAR(static_cast<int>(word >> 8 & 0xFF), c.g, 3) << c.dict;
    EXPECT_NEAR(static_cast<int>(word & 0xFF), c.b, 3) << c.dict;
  }
  // Broken JPEG data is only noticed on decoding. Load must still return an image here, because
  // the result is dereferenced.
  EXPECT_FALSE(Load("<< /Width 16 /Height 8 /Filter /DCTDecode >>", "not a jpeg")->Decode());
}

TEST_F(ImageTest, FaxParametersReachTheDecoder) {
  // Two all-white G4 rows (one vertical-mode bit each), then end of block.
  const std::string g4 = Bytes({0xC0, 0x04, 0x00, 0x40});
  const std::string dict = "<< /Width 8 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1 "
                           "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 8";
  // White comes out as 1 bits by default, so DeviceGray shows white. /BlackIs1 true turns them
  // into 0 and the same data shows black.
  EXPECT_EQ(Pixels(dict + " >> >>", g4), std::vector<std::uint32_t>(16, Opaque(0xFFFFFF)));
  EXPECT_EQ(Pixels(dict + " /BlackIs1 true >> >>", g4), std::vector<std::uint32_t>(16, Opaque(0)));
  std::shared_ptr<Image> mask = Load("<< /Width 8 /Height 2 /ImageMask true /Filter /CCITTFaxDecode "
                                     "/DecodeParms << /K -1 /Columns 8 >> >>", g4);
  ASSERT_TRUE(mask && mask->DecodeStencil());
  // The white pixels are 1 samples, which a stencil does not paint, so the coverage is 0
  // throughout.
  EXPECT_EQ(mask->DecodeStencil()->coverage, base::Bytes(16, 0));

  // Columns short of Width: the pixels past the coded ones read as zeros.
  const std::string wide = "<< /Width 12 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1 "
                           "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 8 >> >>";
  std::vector<std::uint32_t> rows;
  base::Bytes mask_rows;
  // Two rows of 12: columns 0 to 7 are coded white and 8 to 11 are filled with zeros. A zero is
  // black in the grey image but painted, 255, in the mask.
  for (int i = 0; i < 24; ++i) {
    rows.push_back(i % 12 < 8 ? Opaque(0xFFFFFF) : Opaque(0));
    mask_rows.push_back(i % 12 < 8 ? 0 : 255);
  }
  EXPECT_EQ(Pixels(wide, g4), rows);
  std::shared_ptr<Image> wide_mask = Load("<< /Width 12 /Height 2 /ImageMask true /Filter /CCITTFaxDecode "
                                          "/DecodeParms << /K -1 /Columns 8 >> >>", g4);
  ASSERT_TRUE(wide_mask && wide_mask->DecodeStencil());
  EXPECT_EQ(wide_mask->DecodeStencil()->coverage, mask_rows);
}

}  // namespace
}  // namespace engine::image
