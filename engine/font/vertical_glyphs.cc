// SPDX-License-Identifier: Apache-2.0
#include "engine/font/vertical_glyphs.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <set>
#include <vector>

namespace engine::font {
namespace {

// GSUB tables beyond this are not worth reading for vertical forms.
constexpr FT_ULong kMaxGsubBytes = 16u << 20;
// Limits what a range coverage can expand to. Ranges may overlap, so 65535 records of 65536 glyphs
// each would otherwise ask for over four billion entries.
constexpr std::size_t kMaxCoverageGlyphs = 1u << 20;

// Reads big-endian fields at offsets checked against the table's size; a
// read past the end gives 0 and marks the reader bad.
class TableReader {
 public:
  // Only a reference is kept, so the data must outlive the reader.
  explicit TableReader(const std::vector<std::uint8_t>& data) : data_(data) {}
  std::uint16_t U16(std::size_t at) {
    // Subtracting after the first test avoids the wraparound that at + 2 could have. In a table of
    // 10 bytes, offset 8 passes and offset 9 fails.
    if (at > data_.size() || data_.size() - at < 2) return Fail();
    return static_cast<std::uint16_t>(data_[at] << 8 | data_[at + 1]);
  }
  std::uint32_t U32(std::size_t at) {
    return static_cast<std::uint32_t>(U16(at)) << 16 | U16(at + 2);
  }
  bool Ok() const { return ok_; }
  std::size_t Size() const { return data_.size(); }

 private:
  std::uint16_t Fail() {
    // The flag is never set back, so one bad read ends every loop that tests Ok.
    ok_ = false;
    return 0;
  }
  const std::vector<std::uint8_t>& data_;
  bool ok_ = true;
};

// Lists the covered glyphs in table order. That order matters, since a glyph's position is its
// index into the substitutes of a format 2 substitution.
std::vector<std::uint16_t> ReadCoverage(TableReader& r, std::size_t at) {
  std::vector<std::uint16_t> glyphs;
  const std::uint16_t format = r.U16(at);
  const std::uint16_t count = r.U16(at + 2);
  if (format == 1) {
    for (std::uint16_t i = 0; i < count && r.Ok(); ++i) glyphs.push_back(r.U16(at + 4 + 2u * i));
  } else if (format == 2) {
    for (std::uint16_t i = 0; i < count && r.Ok(); ++i) {
      const std::size_t rec = at + 4 + 6u * i;
      const std::uint16_t start = r.U16(rec);
      const std::uint16_t end = r.U16(rec + 2);
      // The counter is wider than 16 bits so that a range ending at 0xFFFF terminates. A range of
      // 10 to 12 adds three glyphs, and one whose start exceeds its end adds none.
      for (std::uint32_t g = start; g <= end && glyphs.size() < kMaxCoverageGlyphs; ++g)
        glyphs.push_back(static_cast<std::uint16_t>(g));
    }
  }
  // A coverage cut short by damage is dropped whole.
  if (!r.Ok()) glyphs.clear();
  return glyphs;
}

void ReadSingleSubstitution(TableReader& r, std::size_t at, VerticalGlyphMap& out) {
  const std::uint16_t format = r.U16(at);
  // The coverage offset counts from the start of this subtable.
  std::vector<std::uint16_t> coverage = ReadCoverage(r, at + r.U16(at + 2));
  if (format == 1) {
    // The delta is added modulo 65536, so it can also point backwards: glyph 100 with delta 0xFFFE
    // becomes 98.
    const std::uint16_t delta = r.U16(at + 4);
    for (std::uint16_t glyph : coverage)
      out.emplace(glyph, static_cast<std::uint16_t>(glyph + delta));
  } else if (format == 2) {
    const std::uint16_t count = r.U16(at + 4);
    for (std::size_t i = 0; i < coverage.size() && i < count; ++i) {
      const std::uint16_t substitute = r.U16(at + 6 + 2 * i);
      // A failed read returns 0, so this test keeps a false mapping to glyph 0 out of the map.
      if (!r.Ok()) break;
      out.emplace(coverage[i], substitute);
    }
  }
}

void ReadLookup(TableReader& r, std::size_t at, VerticalGlyphMap& out) {
  const std::uint16_t type = r.U16(at);
  const std::uint16_t subtables = r.U16(at + 4);
  for (std::uint16_t i = 0; i < subtables && r.Ok(); ++i) {
    const std::size_t sub = at + r.U16(at + 6 + 2u * i);
    // Type 7 is an extension: its first word must be format 1 and its second the wrapped type 1.
    // Its 32-bit offset counts from the extension subtable, not from the lookup.
    if (type == 1) {
      ReadSingleSubstitution(r, sub, out);
    } else if (type == 7 && r.U16(sub) == 1 && r.U16(sub + 2) == 1) {
      // An extension subtable wrapping a single substitution.
      ReadSingleSubstitution(r, sub + r.U32(sub + 4), out);
    }
  }
}

// Collects lookup indices from each matching feature record, whatever script or language uses it.
// The set removes repeats and yields ascending order; as emplace keeps an existing entry, the
// lowest lookup that maps a glyph wins.
std::set<std::uint16_t> VerticalLookups(TableReader& r, std::size_t features) {
  std::set<std::uint16_t> lookups;
  const std::uint16_t count = r.U16(features);
  for (std::uint16_t i = 0; i < count && r.Ok(); ++i) {
    // Each record is a four-byte tag and a two-byte offset from the start of the feature list.
    const std::size_t rec = features + 2 + 6u * i;
    const std::uint32_t tag = r.U32(rec);
    if (tag != FT_MAKE_TAG('v', 'e', 'r', 't') && tag != FT_MAKE_TAG('v', 'r', 't', '2')) continue;
    const std::size_t feature = features + r.U16(rec + 4);
    const std::uint16_t indices = r.U16(feature + 2);
    for (std::uint16_t j = 0; j < indices && r.Ok(); ++j)
      lookups.insert(r.U16(feature + 4 + 2u * j));
  }
  return lookups;
}

}  // namespace

VerticalGlyphMap ReadVerticalGlyphs(FaceHandle face) {
  VerticalGlyphMap out;
  if (!face || !FT_IS_SFNT(face)) return out;
  FT_ULong length = 0;
  // With a null buffer and length 0, this call only reports the table's size. Ten bytes are needed
  // to reach the end of the lookup list offset at 8.
  if (FT_Load_Sfnt_Table(face, TTAG_GSUB, 0, nullptr, &length) != 0 || length < 10 ||
      length > kMaxGsubBytes) {
    return out;
  }
  std::vector<std::uint8_t> data(length);
  if (FT_Load_Sfnt_Table(face, TTAG_GSUB, 0, data.data(), &length) != 0) return out;
  TableReader r(data);
  const std::size_t features = r.U16(6);
  const std::size_t lookup_list = r.U16(8);
  const std::uint16_t lookup_count = r.U16(lookup_list);
  for (std::uint16_t index : VerticalLookups(r, features)) {
    // An index past the end of the lookup list is skipped, and after a bad read no further lookup
    // is followed.
    if (index >= lookup_count || !r.Ok()) continue;
    ReadLookup(r, lookup_list + r.U16(lookup_list + 2 + 2u * index), out);
  }
  return out;
}

}  // namespace engine::font
