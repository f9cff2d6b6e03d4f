// SPDX-License-Identifier: Apache-2.0
#include "engine/font/encoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/font/glyph_names.h"

namespace engine::font {
namespace {

using E = BaseEncoding;

// Checks the tables that link character codes, glyph names and Unicode values for the simple font
// encodings. Most tests walk a local table of cases through one lookup function and compare the
// answers, with a null pointer, 0 or an empty optional standing for no entry. Others run over
// whole tables to show that two lookups agree, such as names against Unicode values or a mapping
// against its inverse. The tests keep no state between them and can run in any order.
struct NameCase {
  BaseEncoding encoding;
  int code;
  const char* name;  // nullptr: none
};

TEST(EncodingTest, GlyphNames) {
  // The rows pick codes where the encodings part ways: 0x80 is Euro in WinAnsi but bullet in
  // PdfDoc, which has Euro at 0xA0, and 0x27 is quotesingle in WinAnsi but quoteright in Standard.
  // WinAnsi fills the unused codes 0x7F, 0x81 and 0x9D with bullet, yet leaves the control codes
  // without a name. The last two encodings have no names for 0x41.
  const NameCase cases[] = {
      {E::kWinAnsi, 0x41, "A"},          {E::kWinAnsi, 0x80, "Euro"},
      {E::kWinAnsi, 0x81, "bullet"},     {E::kWinAnsi, 0x7F, "bullet"},
      {E::kWinAnsi, 0x9D, "bullet"},     {E::kWinAnsi, 0x27, "quotesingle"},
      {E::kWinAnsi, 0x92, "quoteright"}, {E::kWinAnsi, 0xA0, "space"},
      {E::kWinAnsi, 0xAD, "hyphen"},     {E::kWinAnsi, 0xFF, "ydieresis"},
      {E::kWinAnsi, 0x1F, nullptr},      {E::kWinAnsi, 0x00, nullptr},
      {E::kPdfDoc, 24, "breve"},         {E::kPdfDoc, 31, "tilde"},
      {E::kPdfDoc, 23, nullptr},         {E::kPdfDoc, 0x80, "bullet"},
      {E::kPdfDoc, 0x8A, "minus"},       {E::kPdfDoc, 0x9F, nullptr},
      {E::kPdfDoc, 0xA0, "Euro"},        {E::kPdfDoc, 0xAD, nullptr},
      {E::kPdfDoc, 0x7F, nullptr},       {E::kStandard, 0x27, "quoteright"},
      {E::kStandard, 0x60, "quoteleft"}, {E::kStandard, 0xE1, "AE"},
      {E::kStandard, 0xFB, "germandbls"}, {E::kStandard, 0x80, nullptr},
      {E::kStandard, 0xA0, nullptr},     {E::kSymbol, 0x61, "alpha"},
      {E::kSymbol, 0x44, "Delta"},       {E::kSymbol, 0xA0, "Euro"},
      {E::kSymbol, 0x80, nullptr},       {E::kZapfDingbats, 0x21, "a1"},
      {E::kZapfDingbats, 0x80, "a89"},   {E::kZapfDingbats, 0xFF, nullptr},
      {E::kMacRoman, 0x80, "Adieresis"}, {E::kMacRoman, 0xCA, "space"},
      {E::kMacRoman, 0xDB, "currency"},  {E::kMacRoman, 0xB9, nullptr},
      {E::kMacRoman, 0xF0, nullptr},     {E::kMacRoman, 0xDE, "fi"},
      {E::kMacRoman, 0x60, "grave"},     {E::kMacExpert, 0x61, "Asmall"},
      {E::kMacExpert, 0x56, "ff"},       {E::kMacExpert, 0x24, "dollaroldstyle"},
      {E::kMacExpert, 0xFB, "Ringsmall"}, {E::kMacExpert, 0x41, nullptr},
      {E::kMsSymbol, 0x41, nullptr},     {E::kBuiltin, 0x41, nullptr},
  };
  for (const NameCase& c : cases) {
    const char* name = GlyphNameOf(c.encoding, static_cast<std::uint8_t>(c.code));
    // Attaches encoding and code to any failure in this pass of the loop. The code is an int, so
    // it prints as a number; a std::uint8_t would print as a character.
    SCOPED_TRACE(testing::Message() << "encoding " << static_cast<int>(c.encoding) << " code "
                                    << c.code);
    if (c.name == nullptr) {
      // The streamed name is read only if the check fails, and then it is not null.
      EXPECT_EQ(name, nullptr) << name;
    } else {
      ASSERT_NE(name, nullptr);
      EXPECT_STREQ(name, c.name);
    }
  }
}

// The values follow the glyph names, so WinAnsi 0xA0, named space, gives 0020 and not 00A0.
// MsSymbol has no names but does have values: from 0x20 up they should be 0xF000 plus the code, as
// in 0x41 to F041, while 0x1F gives 0.
TEST(EncodingTest, UnicodeValues) {
  const struct {
    BaseEncoding encoding;
    int code;
    std::uint16_t unicode;
  } cases[] = {
      {E::kWinAnsi, 0x80, 0x20AC},      {E::kWinAnsi, 0x81, 0x2022},
      {E::kWinAnsi, 0xA0, 0x0020},      {E::kWinAnsi, 0x10, 0},
      {E::kStandard, 0x27, 0x2019},     {E::kSymbol, 0x61, 0x03B1},
      {E::kZapfDingbats, 0x21, 0x2701}, {E::kZapfDingbats, 0x80, 0x2768},
      {E::kPdfDoc, 0x0A, 0x000A},       {E::kPdfDoc, 0x8A, 0x2212},
      {E::kPdfDoc, 0x18, 0x02D8},       {E::kMacRoman, 0xDB, 0x00A4},
      {E::kMacExpert, 0x61, 0xF761},    {E::kMsSymbol, 0x41, 0xF041},
      {E::kMsSymbol, 0xFF, 0xF0FF},     {E::kMsSymbol, 0x1F, 0},
  };
  for (const auto& c : cases) {
    const std::uint16_t* unicodes = UnicodesOf(c.encoding);
    // An encoding without a table returns null, as kBuiltin does below, so this has to hold before
    // the table is indexed.
    ASSERT_NE(unicodes, nullptr);
    EXPECT_EQ(unicodes[c.code], c.unicode)
        << "encoding " << static_cast<int>(c.encoding) << " code " << c.code;
  }
  EXPECT_EQ(UnicodesOf(E::kBuiltin), nullptr);
}

// Every named code carries its name's glyph-list value (the dingbats' a1...
// names come from their own list, so that table is left out).
TEST(EncodingTest, UnicodeTablesAgreeWithNames) {
  for (BaseEncoding e : {E::kWinAnsi, E::kMacRoman, E::kMacExpert, E::kStandard, E::kSymbol,
                         E::kPdfDoc}) {
    const std::uint16_t* unicodes = UnicodesOf(e);
    // An int counter is needed, since a std::uint8_t would wrap from 255 to 0 and never reach 256.
    for (int code = 0; code < 256; ++code) {
      const char* name = GlyphNameOf(e, static_cast<std::uint8_t>(code));
      // Codes without a name have nothing to compare and are passed over. For a named one both
      // ways must meet: WinAnsi 0x80 is 20AC in the table, and its name Euro gives 20AC too.
      if (name == nullptr) continue;
      EXPECT_EQ(unicodes[code], UnicodeFromGlyphName(name)) << name;
    }
  }
}

// Names must match exactly, including case and length, so a trailing space is enough to miss.
// Symbol is the name of an encoding here, but not one that can be asked for by name.
TEST(EncodingTest, BaseEncodingFromName) {
  const struct {
    const char* name;
    std::optional<BaseEncoding> encoding;
  } cases[] = {
      {"WinAnsiEncoding", E::kWinAnsi},     {"MacRomanEncoding", E::kMacRoman},
      {"MacExpertEncoding", E::kMacExpert}, {"StandardEncoding", E::kStandard},
      {"PDFDocEncoding", E::kPdfDoc},       {"Symbol", std::nullopt},
      {"winansiencoding", std::nullopt},    {"", std::nullopt},
      {"WinAnsiEncoding ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(BaseEncodingFromName(c.name), c.encoding) << c.name;
}

// The uni form takes groups of four uppercase hex digits and returns the first group, so
// uni00410042 gives 41. A surrogate in a later group still spoils the whole name. The u form takes
// four to six digits, up to 10FFFF. A suffix from the dot on is ignored, which turns a.sc into a
// and leaves .notdef with nothing to look up.
TEST(GlyphNamesTest, UnicodeFromGlyphName) {
  const struct {
    const char* name;
    std::uint32_t unicode;
  } cases[] = {
      {"A", 0x41},           {"Euro", 0x20AC},        {"ff", 0xFB00},
      {"dalethatafpatah", 0x05D3},                   {"uni0041", 0x41},
      {"uni00E9", 0xE9},     {"uni00e9", 0},          {"uniXYZ", 0},
      {"uni004", 0},         {"uni00410042", 0x41},   {"uni004100", 0},
      {"uniD800", 0},        {"uni0041D800", 0},      {"u0041", 0x41},
      {"u1F600", 0x1F600},   {"u10FFFF", 0x10FFFF},   {"u110000", 0},
      {"u41", 0},            {"u1234567", 0},         {"uDFFF", 0},
      {"a.sc", 0x61},        {"uni20AC.alt", 0x20AC}, {"A.", 0x41},
      {".notdef", 0},        {".", 0},                {"", 0},
      {"g123", 0},           {"cid123", 0},           {"f_i", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(UnicodeFromGlyphName(c.name), c.unicode) << c.name;
}

// Going from value to name picks one name out of several possible ones: A, uni0041 and u0041 all
// mean 0x41, but 0x41 gives A.
TEST(GlyphNamesTest, GlyphNameFromUnicode) {
  const struct {
    std::uint32_t unicode;
    const char* name;
  } cases[] = {
      {0x41, "A"},     {0x20, "space"},          {0x2022, "bullet"},
      {0x02DC, "tilde"}, {0xB7, "periodcentered"}, {0x0378, nullptr},
      {0x1F600, nullptr}, {0, nullptr},
  };
  for (const auto& c : cases) {
    const char* name = GlyphNameFromUnicode(c.unicode);
    if (c.name == nullptr) {
      EXPECT_EQ(name, nullptr) << c.unicode;
    } else {
      ASSERT_NE(name, nullptr) << c.unicode;
      EXPECT_STREQ(name, c.name);
    }
  }
  // Each name handed out must lead back to the value it came from. The counter is wider than 16
  // bits, or it could never reach the limit.
  for (std::uint32_t u = 0; u < 0x10000; ++u) {
    if (const char* name = GlyphNameFromUnicode(u)) {
      EXPECT_EQ(UnicodeFromGlyphName(name), u) << name;
    }
  }
}

// This character set is not the kMacRoman encoding tested above. Code 0xDB is 20AC here and
// currency there, 0xCA is A0 and not a plain space, and 0xF0 has a value although the encoding has
// no name for it.
TEST(GlyphNamesTest, MacRomanCharacterSet) {
  const struct {
    int code;
    std::uint16_t unicode;
  } cases[] = {
      {0x41, 0x41},   {0x80, 0xC4},   {0xCA, 0xA0}, {0xDB, 0x20AC}, {0xF0, 0xF8FF},
      {0xFF, 0x02C7}, {0x1F, 0},      {0x7F, 0},    {0x00, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MacRomanToUnicode(static_cast<std::uint8_t>(c.code)), c.unicode) << c.code;
  }
  // The way back works only if no two codes share a value. That is why 0xCA must give A0: with 20
  // it would collide with the space at 0x20, and one of the two codes could not be recovered.
  for (int code = 32; code < 256; ++code) {
    const std::uint16_t u = MacRomanToUnicode(static_cast<std::uint8_t>(code));
    if (u != 0) {
      EXPECT_EQ(MacRomanFromUnicode(u), code) << u;
    }
  }
  EXPECT_EQ(MacRomanFromUnicode(0x4E00), 0);
  // The low 16 bits of this value are 00C4, which belongs to code 0x80. The lookup must compare
  // the full value, or it would return 0x80.
  EXPECT_EQ(MacRomanFromUnicode(0x100C4), 0);
}

}  // namespace
}  // namespace engine::font
