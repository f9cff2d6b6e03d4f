// SPDX-License-Identifier: Apache-2.0
#include "engine/font/cmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine::font {
namespace {

using namespace std::literals;

// Checks how character map text is parsed, how byte strings are cut into codes, and how codes turn
// into CIDs or Unicode text. Literals go through SpanOf, which borrows their bytes, into a Load
// call. The resulting map is then walked with NextCode in ExpectSplit and queried code by code in
// ExpectCids. Maps built on a parent get it from the predefined set or from a callback that the
// test supplies. A second group sends ToUnicode text down the same path and compares Lookup
// results. The remaining tests cover the CID to Unicode tables and the names of character
// collections.
base::ByteSpan SpanOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Uses EXPECT_NE because the ASSERT macros return void and cannot stand in a function with a
// result. A failed load is recorded as a failure, and the null pointer still reaches the caller.
// With use_cmap left out, an empty std::function is passed to Load.
std::shared_ptr<const CMap> LoadCMap(
    std::string_view text,
    const std::function<std::shared_ptr<const CMap>(std::string_view)>& use_cmap = {}) {
  auto cmap = CMap::Load(SpanOf(text), use_cmap);
  EXPECT_NE(cmap, nullptr);
  return cmap;
}

// Keeps the byte count beside the value, since the value alone is ambiguous: 0x41 read from one
// byte and 0x0041 read from two are equal as numbers.
struct Split {
  std::uint32_t code;
  int length;
};

// Decodes the whole string by calling NextCode until the offset, which NextCode advances through
// its reference parameter, reaches the end. Each step also checks that the reported length equals
// the distance the offset moved.
std::vector<Split> SplitCodes(const CMap& cmap, std::string_view bytes) {
  std::vector<Split> out;
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    const std::size_t before = offset;
    int length = 0;
    const std::uint32_t code = cmap.NextCode(bytes, offset, &length);
    EXPECT_EQ(offset - before, static_cast<std::size_t>(length));
    // Without this exit a NextCode that consumed nothing would keep the loop running forever. The
    // result then comes out short, which ExpectSplit notices as a difference in size.
    if (offset == before) break;
    out.push_back({code, length});
  }
  return out;
}

void ExpectSplit(const CMap& cmap, std::string_view bytes, const std::vector<Split>& expected) {
  const std::vector<Split> got = SplitCodes(cmap, bytes);
  // Stops this helper before the loop indexes past the shorter vector. ASSERT_EQ returns from the
  // helper alone, so the calling test goes on.
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].code, expected[i].code) << "code " << i;
    EXPECT_EQ(got[i].length, expected[i].length) << "code " << i;
  }
}

// Takes pairs of code and expected CID; a code without a mapping is listed with CID 0. A failure
// prints the code in hexadecimal, the way it is written in the map text.
void ExpectCids(const CMap& cmap, const std::vector<std::pair<std::uint32_t, int>>& cases) {
  for (const auto& [code, cid] : cases) EXPECT_EQ(cmap.CidOf(code), cid) << std::hex << code;
}

// One-byte and two-byte code spaces lie side by side here, so the first byte decides how many
// bytes a code takes. The single entry for 8145 falls inside the range 8140 to 817E and has to win
// over it. The notdef range covers codes that have no ordinary mapping.
constexpr std::string_view kMixedCMap = R"(
%!PS-Adobe-3.0 Resource-CMap
/CIDInit /ProcSet findresource begin
12 dict begin
begincmap
/CIDSystemInfo << /Registry (Adobe) /Ordering (Korea1) /Supplement 2 >> def
/CMapName /Test-Mixed def
3 begincodespacerange
  <00> <80>
  <8140> <9FFC>
  <A0> <DF>
endcodespacerange
2 begincidrange
<20> <7e> 1
<8140> <817e> 633
endcidrange
1 begincidchar
<8145> 999
endcidchar
1 beginnotdefrange
<00> <1f> 5
endnotdefrange
endcmap
CMapName currentdict /CMap defineresource pop
end
end
)";

// A lead byte in 81 to 9F asks for a second byte, and the pair 81 20 is consumed whole although 20
// is below the lowest second byte, 40. The byte FD starts no range and is taken alone. The final
// 81 has no partner left and becomes a one-byte code.
TEST(CMapTest, SplitsCodesAlongMixedCodeSpaces) {
  auto cmap = LoadCMap(kMixedCMap);
  // 0x81 0x20: the first byte starts a two-byte range, the pair fits none.
  ExpectSplit(*cmap, "\x41\x81\x40\xA5\x81\x20\xFD\x00\x81"sv,
              {{0x41, 1}, {0x8140, 2}, {0xA5, 1}, {0x8120, 2}, {0xFD, 1}, {0x00, 1}, {0x81, 1}});
  // A call at the end of the data must return 0, leave the offset where it is and report length 0.
  // Starting length at -1 shows that NextCode really writes it.
  std::size_t end = 3;
  int length = -1;
  EXPECT_EQ(cmap->NextCode("abc", end, &length), 0u);
  EXPECT_EQ(end, 3u);
  EXPECT_EQ(length, 0);
}

// Range entries count upward from their first CID: 0x41 is 0x21 past 0x20, so it gets 1 + 33 = 34,
// and 0x817E gets 633 + 62 = 695. A notdef range does not count, so 0x03 and 0x1F both give 5.
// Code 0x7F is inside a code space but in no range and gives 0, as does 0x817F just past the end.
TEST(CMapTest, MapsRangesCharsAndNotdef) {
  auto cmap = LoadCMap(kMixedCMap);
  ExpectCids(*cmap, {{0x20, 1},
                     {0x41, 0x22},
                     {0x7E, 95},
                     {0x7F, 0},
                     {0x03, 5},
                     {0x1F, 5},
                     {0x8140, 633},
                     {0x8144, 637},
                     {0x8145, 999},
                     {0x8146, 639},
                     {0x817E, 695},
                     {0x817F, 0},
                     {0xFFFFFFFF, 0}});
  EXPECT_EQ(cmap->Collection(), CharCollection::kKorea1);
  EXPECT_EQ(cmap->Name(), "Test-Mixed");
  EXPECT_FALSE(cmap->IsVertical());
  EXPECT_FALSE(cmap->IsIdentity());
}

// An overriding entry cuts a hole in the wide range without shifting what follows. After 0x10 to
// 0x12 are replaced, 0x13 is still counted from the start of the first range, giving 1000 + 19 =
// 1019. Inside the hole 0x12 gives 50 + 2 = 52, while 0x11 belongs to the still later entry and
// gives 7.
TEST(CMapTest, LaterEntriesOverrideEarlierOnes) {
  auto cmap = LoadCMap(
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "3 begincidrange <0000> <00ff> 1000 <0010> <0012> 50 <0011> <0011> 7 endcidrange\n"
      "1 begincidchar <0000> 3 endcidchar\n");
  ExpectCids(*cmap, {{0x00, 3}, {0x01, 1001}, {0x0F, 1015}, {0x10, 50}, {0x11, 7}, {0x12, 52},
                     {0x13, 1019}, {0xFF, 1255}, {0x100, 0}});
}

// With no code space declared, codes are read as two bytes, most significant first. The odd byte
// left at the end is still delivered, as a code of length 1, so the walk reaches the end of the
// string.
TEST(CMapTest, WithoutCodeSpacesCodesHaveTwoBytes) {
  auto cmap = LoadCMap("/WMode 1 def 1 begincidrange <0000> <00ff> 10 endcidrange");
  ExpectSplit(*cmap, "\x00\x05\x07"sv, {{0x0005, 2}, {0x07, 1}});
  EXPECT_EQ(cmap->CidOf(0x0005), 15);
  EXPECT_TRUE(cmap->IsVertical());
}

// A map built on Identity-H takes over its two-byte code space, its collection and its mappings.
// One entry of its own, 0x41 to 7, is enough for IsIdentity to turn false, because code and CID
// are no longer equal throughout.
TEST(CMapTest, UseCMapOfIdentity) {
  auto cmap = LoadCMap(
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "/Identity-H usecmap\n"
      "1 begincidchar <0041> 7 endcidchar endcmap");
  ExpectCids(*cmap, {{0x41, 7}, {0x42, 0x42}, {0xFFFF, 0xFFFF}});
  ExpectSplit(*cmap, "\x12\x34\x56"sv, {{0x1234, 2}, {0x56, 1}});
  EXPECT_EQ(cmap->Collection(), CharCollection::kIdentity);
  EXPECT_FALSE(cmap->IsIdentity());
}

TEST(CMapTest, UseCMapOfPredefinedAndOfCallback) {
  // The parent's mappings stay below the CMap's own, wherever usecmap stands.
  auto cmap = LoadCMap("1 begincidchar <8140> 1 endcidchar /90ms-RKSJ-H usecmap /WMode 1 def");
  ASSERT_NE(cmap, nullptr);
  ExpectCids(*cmap, {{0x8140, 1}, {0x8141, 634}, {0x41, 264}});
  ExpectSplit(*cmap, "\x82\xA0\x41"sv, {{0x82A0, 2}, {0x41, 1}});
  EXPECT_TRUE(cmap->IsVertical());
  EXPECT_EQ(cmap->Collection(), CharCollection::kJapan1);

  std::vector<std::string> asked;
  auto parent = LoadCMap("1 begincodespacerange <00> <ff> endcodespacerange "
                         "1 begincidrange <00> <ff> 100 endcidrange");
  // The callback receives the name without its slash and is asked exactly once. The child declares
  // no code space, so the one-byte splits below show that it inherits the parent's; the two-byte
  // default would have read 41 42 as one code. Code 0x42 gives 100 + 66 = 166 from the parent.
  auto child = LoadCMap("/Parent usecmap 1 begincidchar <41> 1 endcidchar",
                        [&](std::string_view name) {
                          asked.emplace_back(name);
                          return parent;
                        });
  EXPECT_EQ(asked, std::vector<std::string>{"Parent"});
  ExpectCids(*child, {{0x41, 1}, {0x42, 166}});
  ExpectSplit(*child, "\x41\x42"sv, {{0x41, 1}, {0x42, 1}});
}

// Each load of this text asks for its parent, and the callback answers by loading the same text
// again. Load has to cut that chain, or the recursion would run until the stack is used up. The
// limit of 100 leaves the exact depth open, and the map's own entry must survive the cut.
TEST(CMapTest, SelfReferringUseCMapEnds) {
  const std::string text = "/Self usecmap 1 begincidchar <0041> 7 endcidchar";
  int calls = 0;
  // The type is spelled out because the lambda refers to resolve by name, which a variable
  // declared with auto does not allow in its own initializer. The capture is by reference, so
  // resolve and text must stay alive during the load.
  std::function<std::shared_ptr<const CMap>(std::string_view)> resolve =
      [&](std::string_view) {
        ++calls;
        return CMap::Load(SpanOf(text), resolve);
      };
  auto cmap = LoadCMap(text, resolve);
  EXPECT_EQ(cmap->CidOf(0x41), 7);
  EXPECT_GT(calls, 0);
  EXPECT_LT(calls, 100);
}

// Broken input must still produce a map, and 0x41 must stay unmapped in each of these cases.
// Reading codes from such a map has to come to an end as well.
TEST(CMapTest, DamagedStreamsYieldAMap) {
  // CIDs have 16 bits, so the ranges starting at -1 and 70000 are dropped and not wrapped: 70000
  // cut to 16 bits would be 4464 and would give 0x41 the CID 4529. Other cases hold reversed
  // ranges, codes of five bytes, operands of the wrong kind, or text that ends inside a token.
  const std::string_view cases[] = {
      "",
      "begincidrange",
      "begincodespacerange <00> endcodespacerange",
      "begincodespacerange <0102030405> <FFFFFFFFFF> <00> <FFFF> endcodespacerange",
      "1 begincidrange <00> 5 <10> <20> endcidrange <30> <40> 9",
      "1 begincidrange <20> <10> 5 <zz> <ff> 3 <00> <ff> -1 <00> <ff> 70000 endcidrange",
      "1 beginnotdefrange <00000000> <FFFFFFFF> 1 endnotdefrange",
      "1 begincidchar <41> (x) /y [ ] << >> { } ) > 5 endcidchar",
      "<", "(", "((\\", "/", "%", "/WMode def", "def def usecmap", "/../../etc/passwd usecmap",
      "1 begincidrange <00> <ff> 99999999999999999999 endcidrange",
  };
  for (std::string_view text : cases) {
    auto cmap = LoadCMap(text);
    ASSERT_NE(cmap, nullptr) << text;
    EXPECT_EQ(cmap->CidOf(0x41), 0) << text;
    SplitCodes(*cmap, "\x41\x42\xFF"sv);
  }
  // Pseudo-random bytes mixed with the keywords the parser acts on.
  std::string noise;
  // A fixed start value gives the same noise on each run, so a failure can be repeated. The
  // arithmetic is unsigned, where overflow wraps by definition.
  std::uint32_t state = 12345;
  const char* words[] = {" begincidrange ", " <00> ", " <ffff> ", " 7 ", " endcidrange ", "[",
                         " begincodespacerange ", " /A usecmap ", " beginnotdefrange "};
  for (int i = 0; i < 20000; ++i) {
    state = state * 1103515245 + 12345;
    // About one step in four adds a keyword, so that the parser gets past its tokenizer into the
    // mapping sections. The choice uses higher bits of the state because the lowest bits of such a
    // generator repeat after a few steps. The divisor 9 below must match the number of words.
    if ((state >> 16) % 4 == 0) {
      noise += words[(state >> 8) % 9];
    } else {
      noise.push_back(static_cast<char>(state >> 24));
    }
  }
  auto cmap = LoadCMap(noise);
  ASSERT_NE(cmap, nullptr);
  SplitCodes(*cmap, noise.substr(0, 4096));
}

// Looking up Identity-H gives the very object that MakeIdentity returns, as the pointers are
// compared. The identity ends at 16 bits: 0xFFFF maps to itself, 0x10000 to 0.
TEST(CMapTest, IdentityIsBuiltIn) {
  auto h = CMap::FindPredefined("Identity-H");
  auto v = CMap::FindPredefined("Identity-V");
  ASSERT_NE(h, nullptr);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(h, CMap::MakeIdentity(false));
  EXPECT_TRUE(h->IsIdentity());
  EXPECT_FALSE(h->IsVertical());
  EXPECT_TRUE(v->IsVertical());
  EXPECT_EQ(h->Collection(), CharCollection::kIdentity);
  ExpectCids(*h, {{0x1234, 0x1234}, {0, 0}, {0xFFFF, 0xFFFF}, {0x10000, 0}});
  ExpectSplit(*v, "\x12\x34\x56"sv, {{0x1234, 2}, {0x56, 1}});
}

// Two lookups of one name must return the same object, not two equal ones. Code 82A0 is one past
// 829F and gives 842 + 1 = 843, while 0x05 gets 231 unchanged because its range is a notdef range.
TEST(CMapTest, PredefinedCMaps) {
  auto h = CMap::FindPredefined("90ms-RKSJ-H");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h, CMap::FindPredefined("90ms-RKSJ-H"));
  EXPECT_EQ(h->Name(), "90ms-RKSJ-H");
  EXPECT_EQ(h->Collection(), CharCollection::kJapan1);
  EXPECT_FALSE(h->IsVertical());
  // Values read off the 90ms-RKSJ-H file: <20> <7d> 231, <8140> <817e> 633,
  // <829f> <82f1> 842, <a0> <df> 326, <00> <1f> notdef 231.
  ExpectCids(*h, {{0x41, 264}, {0x8140, 633}, {0x82A0, 843}, {0xA1, 327}, {0x05, 231}});
  ExpectSplit(*h, "\x82\xA0\x41\xA1"sv, {{0x82A0, 2}, {0x41, 1}, {0xA1, 1}});

  // The vertical map differs from the horizontal one for single codes: 8141 becomes 7887 in place
  // of 634, while 8140 and 82A0 keep their CIDs.
  auto v = CMap::FindPredefined("90ms-RKSJ-V");
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->IsVertical());
  ExpectCids(*v, {{0x8141, 7887}, {0x8140, 633}, {0x82A0, 843}});

  auto uni = CMap::FindPredefined("UniJIS-UCS2-H");
  ASSERT_NE(uni, nullptr);
  ExpectCids(*uni, {{0x3042, 843}, {0x41, 34}});
  auto gb = CMap::FindPredefined("GBK-EUC-H");
  ASSERT_NE(gb, nullptr);
  EXPECT_EQ(gb->Collection(), CharCollection::kGB1);
}

TEST(CMapTest, PredefinedNamesStayInTheirFolder) {
  // Path parts, a folder name, a trailing space and a changed separator must each miss. The name
  // with the NUL needs the sv suffix: built from a plain pointer, the view would stop at the NUL
  // and become the valid name.
  const std::string_view refused[] = {
      "../Adobe-Japan1/90ms-RKSJ-H", "Adobe-Japan1/90ms-RKSJ-H", "..", ".", "", "90ms-RKSJ-H ",
      "90ms-RKSJ-H\0"sv, "90ms_RKSJ_H", "NoSuchCMap-H", "Adobe-Japan1",
  };
  for (std::string_view name : refused) EXPECT_EQ(CMap::FindPredefined(name), nullptr) << name;
}

// Returns the pointer even when the check fails, for the same reason as LoadCMap.
std::shared_ptr<const ToUnicodeMap> LoadToUnicode(std::string_view text) {
  auto map = ToUnicodeMap::Load(SpanOf(text));
  EXPECT_NE(map, nullptr);
  return map;
}

// The counts in front of the first two blocks, 6 and 5, are lower than the 8 and 9 entries that
// follow. The expected values include the surplus entries, so reading has to go on to the end
// keyword. Several ranges overlap, and the later entry wins.
constexpr std::string_view kToUnicode = R"(
/CIDInit /ProcSet findresource begin
12 dict begin
begincmap
/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def
/CMapName /Adobe-Identity-UCS def
/CMapType 2 def
1 begincodespacerange
<0000> <FFFF>
endcodespacerange
6 beginbfchar
<0003> <0020>
<0010> <D83DDE00>
<0011> <006600660069>
<0012> /Euro
<0013> <41>
<0014> <004100>
<0015> <0030>
<0015> <0031>
endbfchar
5 beginbfrange
<0020> <0022> <0041>
<0030> <0032> [<0061> <0062> <D83DDE01>]
<0040> <0043> [<0078> /y]
<00FF> <0105> <FFFE>
<0050> <005F> <0061>
<0055> <0056> <0030>
<0070> <0077> [<0061> <0062> <0063> <0064> <0065> <0066> <0067> <0068>]
<0072> <0073> <0030>
<0075> <0075> <0039>
endbfrange
1 beginbfchar
<0052> <002A>
endbfchar
endcmap
)";

// A plain range counts up from its text: 0x57 is 7 past 0x50 and gives h, although 0x55 and 0x56
// in between were replaced. An array supplies one text per code, so 0x42 has none when the array
// holds two. The range from FF reaches FFFF at 0x100 and stops there, because 0x101 would need a
// value beyond 16 bits. The one-byte text 41 is accepted as A.
TEST(ToUnicodeTest, CharsRangesAndArrays) {
  auto map = LoadToUnicode(kToUnicode);
  ASSERT_FALSE(map->Empty());
  const struct {
    std::uint32_t code;
    std::u16string text;
  } cases[] = {
      {0x03, u" "},
      {0x10, u"\U0001F600"},  // a surrogate pair stays two units
      {0x11, u"ffi"},         // a ligature is three units
      {0x12, u"\u20AC"},
      {0x13, u"A"},
      {0x14, u""},
      {0x15, u"1"},
      {0x20, u"A"},
      {0x22, u"C"},
      {0x23, u""},
      {0x30, u"a"},
      {0x31, u"b"},
      {0x32, u"\U0001F601"},
      {0x40, u"x"},
      {0x41, u"y"},
      {0x42, u""},
      {0xFF, u"\uFFFE"},
      {0x100, u"\uFFFF"},
      {0x101, u""},
      {0x51, u"b"},
      {0x52, u"*"},
      {0x54, u"e"},
      {0x55, u"0"},
      {0x56, u"1"},
      {0x57, u"h"},
      {0x5F, u"p"},
      {0x60, u""},
      {0x70, u"a"},
      {0x71, u"b"},
      {0x72, u"0"},
      {0x73, u"1"},
      {0x74, u"e"},
      {0x75, u"9"},
      {0x76, u"g"},
      {0x77, u"h"},
      {0x9999, u""},
  };
  for (const auto& c : cases) EXPECT_EQ(map->Lookup(c.code), c.text) << std::hex << c.code;
}

// The range spans all 32-bit codes but ends where its text would pass FFFF. Counting from 0x41,
// that is at code 0xFFFF - 0x41 = 0xFFBE. The second range shows that codes above 16 bits are
// valid keys, and that its one-element array covers just the first code.
TEST(ToUnicodeTest, WideRangesAreCapped) {
  auto map = LoadToUnicode(
      "beginbfrange <00000000> <FFFFFFFF> <0041> <00010000> <00010005> [<0042>] endbfrange");
  EXPECT_EQ(map->Lookup(0), u"A");
  EXPECT_EQ(map->Lookup(0xFFBE), u"\uFFFF");
  EXPECT_EQ(map->Lookup(0xFFBF), u"");
  EXPECT_EQ(map->Lookup(0x10000), u"B");
  EXPECT_EQ(map->Lookup(0x10001), u"");
}

// A bad entry must use up its own operands and no more, so that the next one is read from the
// right place: after four unusable bfchar pairs, 05 still maps to E. In the nested array the inner
// bracket takes the place of code 0 and the text lands on code 1. Unclosed parentheses swallow the
// rest, including the keywords.
TEST(ToUnicodeTest, DamagedEntriesAreSkipped) {
  const struct {
    std::string_view text;
    std::vector<std::pair<std::uint32_t, std::u16string>> lookups;
  } cases[] = {
      {"", {{0, u""}}},
      {"beginbfchar", {{0, u""}}},
      {"beginbfchar <01>", {{1, u""}}},
      {"beginbfchar <01> <> <02> <4G> <03> (A) <04> /.notdef <05> <0045> endbfchar",
       {{1, u""}, {2, u""}, {3, u""}, {4, u""}, {5, u"E"}}},
      {"beginbfrange <00> <FF> [", {{0, u""}}},
      // Cut off at the end of the data: what was read still counts.
      {"beginbfrange <00> <FF> [ <0041> <0042", {{0, u"A"}, {1, u"B"}, {2, u""}}},
      {"beginbfrange <FF> <00> <0041> <00> <FF> [] <0102030405> <06> <0041> "
       "<07> <08> <0043> endbfrange",
       {{0xFF, u""}, {0, u""}, {6, u""}, {7, u"C"}, {8, u"D"}}},
      {"beginbfrange <00> <0F> [ [ <0041> ] ] <20> endbfrange", {{0, u""}, {1, u"A"}, {2, u""}}},
      {"beginbfrange <00> <FF> endbfrange <00> <FF> <0041>", {{0, u""}}},
      {"((((( beginbfchar <01> <0041> endbfchar", {{1, u""}}},
  };
  for (const auto& c : cases) {
    auto map = LoadToUnicode(c.text);
    for (const auto& [code, text] : c.lookups) EXPECT_EQ(map->Lookup(code), text) << c.text;
  }
  EXPECT_TRUE(LoadToUnicode("")->Empty());
}

// The same CID means different characters in different collections: CID 1 is 00A0 in Japan1 and 20
// in GB1. CID 7641 yields a value above FFFF, so results need more than 16 bits. Identity and
// unknown collections have no characters to name and give 0.
TEST(CidToUnicodeTest, AdobeCollections) {
  const struct {
    CharCollection collection;
    int cid;
    std::uint32_t unicode;
  } cases[] = {
      // Values read off poppler-data's cidToUnicode files.
      {CharCollection::kJapan1, 1, 0x00A0},   {CharCollection::kJapan1, 34, 0x41},
      {CharCollection::kJapan1, 843, 0x3042}, {CharCollection::kJapan1, 7641, 0x28CDD},
      {CharCollection::kJapan1, 0, 0},        {CharCollection::kJapan1, 65535, 0},
      {CharCollection::kGB1, 1, 0x20},        {CharCollection::kCNS1, 34, 0x41},
      {CharCollection::kKorea1, 34, 0x41},    {CharCollection::kIdentity, 34, 0},
      {CharCollection::kUnknown, 34, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CidToUnicode(c.collection, static_cast<std::uint16_t>(c.cid)), c.unicode)
        << static_cast<int>(c.collection) << " " << c.cid;
  }
}

// Both parts count: an ordering that is known under Adobe is refused under another registry, and
// UCS is no character collection even under Adobe.
TEST(CMapTest, CollectionFromOrdering) {
  EXPECT_EQ(CollectionFromOrdering("Adobe", "Japan1"), CharCollection::kJapan1);
  EXPECT_EQ(CollectionFromOrdering("Adobe", "GB1"), CharCollection::kGB1);
  EXPECT_EQ(CollectionFromOrdering("Adobe", "CNS1"), CharCollection::kCNS1);
  EXPECT_EQ(CollectionFromOrdering("Adobe", "Korea1"), CharCollection::kKorea1);
  EXPECT_EQ(CollectionFromOrdering("Adobe", "Identity"), CharCollection::kIdentity);
  EXPECT_EQ(CollectionFromOrdering("", "Japan1"), CharCollection::kJapan1);
  EXPECT_EQ(CollectionFromOrdering("Other", "Japan1"), CharCollection::kUnknown);
  EXPECT_EQ(CollectionFromOrdering("Adobe", "UCS"), CharCollection::kUnknown);
}

}  // namespace
}  // namespace engine::font
