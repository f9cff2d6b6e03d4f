// SPDX-License-Identifier: Apache-2.0
#include "engine/font/cid_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/base/limits.h"
#include "engine/font/char_box_math.h"
#include "engine/font/face_loader.h"
#include "engine/font/glyph_map_util.h"
#include "engine/font/glyph_names.h"
#include "engine/font/substitution.h"

using engine::font::CharBox;
using engine::font::CharCollection;
using engine::font::CMap;
using engine::syntax::Object;

namespace {

// CIDs are held in 16 bits, so range ends and array starts are cut to this value before they
// become integers, and the glyph map indexed by CID has at most 65536 entries.
constexpr std::uint32_t kMaxCid = 0xFFFF;
// Entries of /W and /W2 kept per font.
constexpr std::size_t kMaxWidthEntries = engine::base::kMaxCMapEntries;

// The GBK bytes of SimSun, SimHei, KaiTi, FangSong and LiSu.
constexpr unsigned char kChineseNames[5][4] = {
    {0xCB, 0xCE, 0xCC, 0xE5}, {0xBA, 0xDA, 0xCC, 0xE5}, {0xBF, 0xAC, 0xCC, 0xE5},
    {0xB7, 0xC2, 0xCB, 0xCE}, {0xC1, 0xA5, 0xCA, 0xE9},
};

// 32-bit wrapping arithmetic, without the undefined behaviour of overflow.
std::int32_t Wrap32(std::int64_t value) {
  // Keeps the low 32 bits and reads them as signed, so 2147483648 comes out as -2147483648.
  // UnscaledFaceBox adds in 64 bits and passes the sum here, so the addition itself cannot
  // overflow.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value & 0xFFFFFFFF));
}

// Cuts a pixel value so that TrickyFaceBox can multiply it by 1000 in 32 bits: 2147483 * 1000 is
// 2147483000, just below the maximum of 2147483647, while 2147484 * 1000 would overflow.
std::int32_t ClampPixel(FT_Pos value) {
  constexpr FT_Pos kLimit = 2147483;
  return static_cast<std::int32_t>(std::clamp<FT_Pos>(value, -kLimit, kLimit));
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  // The size test comes first because the subtraction is unsigned and would wrap for a string
  // shorter than the suffix.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// An embedded CMap stream; its /UseCMap parent is read at most once per
// level, and the chain is bounded, so a loop of parents ends.
std::shared_ptr<const CMap> LoadEmbeddedCMap(const Object& stream, int depth) {
  // Null means there was no usable stream. ReadCMap then falls back to horizontal identity, and a
  // nested call simply leaves its child without a parent.
  if (depth > engine::base::kMaxObjectDepth || !stream.IsStream()) return nullptr;
  Object parent = stream.Get("UseCMap");
  bool parent_read = false;
  std::shared_ptr<const CMap> parent_cmap;
  // Answers the parser's usecmap requests. A predefined name wins over the /UseCMap entry, and an
  // empty name goes straight to that entry. parent_read is set before the load, so a parent that
  // failed to load is not tried again.
  auto resolve = [&](std::string_view name) -> std::shared_ptr<const CMap> {
    if (!name.empty()) {
      if (auto predefined = CMap::FindPredefined(name)) return predefined;
    }
    if (!parent_read) {
      parent_read = true;
      if (parent.IsStream()) {
        parent_cmap = LoadEmbeddedCMap(parent, depth + 1);
      } else if (parent.IsName()) {
        parent_cmap = CMap::FindPredefined(parent.Name());
      }
    }
    return parent_cmap;
  };
  Object::Decoded decoded = stream.DecodedData(engine::base::kMaxDecodedStreamBytes);
  std::shared_ptr<const CMap> cmap = CMap::Load(decoded.data, resolve);
  if (!cmap || cmap->code_spaces_.empty()) {
    // A CMap without code spaces splits nothing; its name may still be one
    // we know, else two-byte identity is the common intent.
    std::shared_ptr<const CMap> named = CMap::FindPredefined(stream.NameAt("CMapName"));
    if (named) return named;
    // The empty name skips the predefined lookup in resolve and leaves the /UseCMap parent,
    // reusing the first read if the parser already asked for it.
    if (parent.IsName() || parent.IsStream()) {
      if (auto inherited = resolve(std::string_view())) return inherited;
    }
    return CMap::MakeIdentity(stream.IntAt("WMode", 0) == 1);
  }
  // /WMode 1 in the stream dictionary makes the map vertical even if the CMap program does not say
  // so; /WMode 0 does not undo a vertical program. The map is held as const, so the flag is set on
  // a copy.
  if (stream.IntAt("WMode", 0) == 1 && !cmap->IsVertical()) {
    auto vertical = std::make_shared<CMap>(*cmap);
    vertical->vertical_ = true;
    cmap = vertical;
  }
  return cmap;
}

// Reads the first Unicode scalar value of UTF-16 text.
std::uint32_t FirstScalar(const std::u16string& text) {
  // Zero stands for no text and sends UnicodeForGlyphLookup on to its next source.
  if (text.empty()) return 0;
  const std::uint32_t first = text[0];
  // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone
  // surrogate is returned as it is.
  if (first >= 0xD800 && first < 0xDC00 && text.size() > 1 && text[1] >= 0xDC00 && text[1] < 0xE000)
    return 0x10000 + ((first - 0xD800) << 10) + (text[1] - 0xDC00);
  return first;
}

}  // namespace

CPDF_CIDFont::CPDF_CIDFont(Object dict) : Font(engine::font::FontKind::kCid, std::move(dict)) {
  // A right edge of -1 marks a slot as not computed yet; GetCharBBox tests that field alone.
  box_cache_.fill(CharBox{-1, -1, -1, -1});
}

bool CPDF_CIDFont::IsChineseTrueType(const Object& dict) {
  if (dict.NameAt("Subtype") != "TrueType") return false;
  const std::string name = dict.NameAt("BaseFont");
  // The comparison below reads four bytes, so shorter names must leave here.
  if (name.size() < 4) return false;
  bool chinese = false;
  for (const auto& bytes : kChineseNames)
    chinese = chinese || std::memcmp(name.data(), bytes, 4) == 0;
  if (!chinese) return false;
  Object descriptor = dict.Get("FontDescriptor");
  // A font without a descriptor dictionary counts as having no program of its own.
  return !descriptor.IsDict() || !descriptor.Has("FontFile2");
}

std::shared_ptr<CPDF_CIDFont> CPDF_CIDFont::Load(const Object& dict) {
  // The constructor is private, which rules out std::make_shared.
  std::shared_ptr<CPDF_CIDFont> font(new CPDF_CIDFont(dict));
  font->LoadFromDict();
  return font;
}

// The order of steps matters. ReadCollection asks cmap_ for its collection, LoadFace uses both to
// choose a substitute, and ReadCidToGid inspects the loaded face. DeriveMetricsFromBoxes must come
// last: it calls GetCharBBox, which stores boxes that would be stale if the map, collection or
// face changed afterwards.
void CPDF_CIDFont::LoadFromDict() {
  chinese_true_type_ = dict_.NameAt("Subtype") == "TrueType";
  Object cid_font = dict_;
  if (!chinese_true_type_) {
    Object descendants = dict_.Get("DescendantFonts");
    // The descendant is normally the first element of an array, but a dictionary given directly is
    // accepted too.
    cid_font = descendants.IsArray() ? descendants.At(0) : descendants;
    if (!cid_font.IsDict()) cid_font = Object();
  }
  true_type_glyphs_ = chinese_true_type_ || cid_font.NameAt("Subtype") == "CIDFontType2";
  base_font_ = dict_.NameAt("BaseFont");
  if (base_font_.empty()) base_font_ = cid_font.NameAt("BaseFont");
  Object descriptor = cid_font.Get("FontDescriptor");
  if (descriptor.IsDict()) {
    ReadDescriptor(descriptor);
  } else {
    GuessWeight(false);
  }
  ReadCMap();
  ReadCollection(cid_font);
  ReadWidths(cid_font);
  ReadVerticalWidths(cid_font);
  LoadFace(descriptor);
  ReadCidToGid(cid_font);
  // The matrix takes font units to a one-unit em, so 2048 units per em give a scale of 1/2048. A
  // face that reports zero units keeps the matrix it had, as dividing by zero would make it
  // useless.
  if (face_ && face_->units_per_EM != 0)
    font_matrix_ =
        engine::base::Matrix::Scale(1.0 / face_->units_per_EM, 1.0 / face_->units_per_EM);
  DeriveMetricsFromBoxes();
}

// Leaves cmap_ non-null on every path, which CidOf, IsVertical, NextCode and LoadFace rely on when
// they dereference it unchecked.
void CPDF_CIDFont::ReadCMap() {
  if (chinese_true_type_) {
    cmap_ = CMap::FindPredefined("GBK-EUC-H");
  } else {
    Object encoding = dict_.Get("Encoding");
    if (encoding.IsName()) {
      cmap_ = CMap::FindPredefined(encoding.Name());
      // An unknown name still tells the writing direction through its ending: an unrecognised
      // "Custom-V" becomes the vertical identity map, "Custom-H" the horizontal one.
      if (!cmap_) cmap_ = CMap::MakeIdentity(EndsWith(encoding.Name(), "-V"));
    } else if (encoding.IsStream()) {
      cmap_ = LoadEmbeddedCMap(encoding, 0);
    }
  }
  if (!cmap_) cmap_ = CMap::MakeIdentity(false);
}

// The CMap's collection wins; Identity CMaps name none of their own, so the
// descendant's CIDSystemInfo decides for them.
void CPDF_CIDFont::ReadCollection(const Object& cid_font) {
  if (chinese_true_type_) {
    collection_ = CharCollection::kGB1;
    return;
  }
  collection_ = cmap_->Collection();
  if (collection_ != CharCollection::kUnknown && collection_ != CharCollection::kIdentity) return;
  Object info = cid_font.Get("CIDSystemInfo");
  if (info.IsArray()) info = info.At(0);
  CharCollection named = engine::font::CollectionFromOrdering(info.Get("Registry").String(),
                                                              info.Get("Ordering").String());
  // An identity collection survives an unrecognised CIDSystemInfo, while an unknown one takes
  // whatever was found. With Identity-H and an Adobe Japan1 descendant, collection_ therefore ends
  // as kJapan1.
  if (named != CharCollection::kUnknown || collection_ == CharCollection::kUnknown)
    collection_ = named;
}

void CPDF_CIDFont::ReadWidths(const Object& cid_font) {
  if (chinese_true_type_) {
    const std::int64_t first = dict_.IntAt("FirstChar", 0);
    Object widths = dict_.Get("Widths");
    const std::int64_t size = static_cast<std::int64_t>(widths.Size());
    // Starts at the first element whose code is not negative and stops after code 255, which keeps
    // the array index in range. With a FirstChar of -3 the loop begins at i = 3, which is code 0.
    for (std::int64_t i = std::max<std::int64_t>(0, -first); i < size && first + i <= 255; ++i) {
      Object item = widths.At(static_cast<std::size_t>(i));
      if (!item.IsNumber()) continue;
      simple_widths_[static_cast<std::size_t>(first + i)] = item.NumberOr(0);
      simple_width_given_[static_cast<std::size_t>(first + i)] = true;
    }
    return;
  }
  default_width_ = cid_font.NumberAt("DW", 1000);
  Object w = cid_font.Get("W");
  const std::size_t size = w.Size();
  // Two entry forms are mixed in /W: a CID with an array of consecutive widths, and a first CID,
  // last CID and shared width. [1 [500 600] 10 20 250] yields 1-1 at 500, 2-2 at 600 and 10-20 at
  // 250. Anything that fits neither form is stepped over one element at a time until an entry fits
  // again.
  for (std::size_t i = 0; i + 1 < size && widths_.size() < kMaxWidthEntries;) {
    Object first = w.At(i);
    Object second = w.At(i + 1);
    if (!first.IsNumber() || first.NumberOr(-1) < 0) {
      ++i;
    } else if (second.IsArray()) {
      // The limit is applied while the value is still a double, because converting one beyond the
      // integer's range is undefined.
      const std::uint32_t cid =
          static_cast<std::uint32_t>(std::min<double>(first.NumberOr(0), kMaxCid));
      const std::size_t count = second.Size();
      for (std::size_t j = 0; j < count && cid + j <= kMaxCid && widths_.size() < kMaxWidthEntries;
           ++j) {
        // An item that is not a number still uses up its CID, so the widths after it stay aligned.
        Object item = second.At(j);
        if (item.IsNumber())
          widths_.push_back({cid + static_cast<std::uint32_t>(j),
                             cid + static_cast<std::uint32_t>(j), item.NumberOr(0)});
      }
      i += 2;
    } else if (second.IsNumber() && i + 2 < size && w.At(i + 2).IsNumber()) {
      const double low = first.NumberOr(0), high = second.NumberOr(0);
      // Reversed ranges and those that start past the last CID are dropped; a range that merely
      // ends past it is shortened.
      if (high >= low && low <= kMaxCid) {
        widths_.push_back({static_cast<std::uint32_t>(low),
                           static_cast<std::uint32_t>(std::min<double>(high, kMaxCid)),
                           w.At(i + 2).NumberOr(0)});
      }
      i += 3;
    } else {
      ++i;
    }
  }
  // CharWidth's binary search needs the ranges ordered by first CID. The sort is stable, so of two
  // ranges with the same first CID the one later in the file stays last, and that is the one the
  // search picks.
  std::stable_sort(widths_.begin(), widths_.end(),
                   [](const WidthRange& a, const WidthRange& b) { return a.first < b.first; });
}

// Works like ReadWidths, but with three numbers per CID: the array form holds triples, and the
// range form takes five elements in all.
void CPDF_CIDFont::ReadVerticalWidths(const Object& cid_font) {
  std::vector<double> dw2 = cid_font.Get("DW2").Numbers();
  if (dw2.size() >= 2) {
    default_vy_ = dw2[0];
    default_w1y_ = dw2[1];
  }
  Object w2 = cid_font.Get("W2");
  const std::size_t size = w2.Size();
  for (std::size_t i = 0; i + 1 < size && vertical_widths_.size() < kMaxWidthEntries;) {
    Object first = w2.At(i);
    Object second = w2.At(i + 1);
    if (!first.IsNumber() || first.NumberOr(-1) < 0) {
      ++i;
    } else if (second.IsArray()) {
      const std::uint32_t cid =
          static_cast<std::uint32_t>(std::min<double>(first.NumberOr(0), kMaxCid));
      std::vector<double> values = second.Numbers();
      // Each triple belongs to the next CID, so six numbers after CID 120 describe 120 and 121. An
      // incomplete triple at the end is ignored.
      for (std::size_t j = 0; j + 2 < values.size() && cid + j / 3 <= kMaxCid; j += 3) {
        const std::uint32_t c = cid + static_cast<std::uint32_t>(j / 3);
        vertical_widths_.push_back({c, c, {values[j], values[j + 1], values[j + 2]}});
      }
      i += 2;
    } else if (i + 4 < size && second.IsNumber() && w2.At(i + 2).IsNumber() &&
               w2.At(i + 3).IsNumber() && w2.At(i + 4).IsNumber()) {
      const double low = first.NumberOr(0), high = second.NumberOr(0);
      if (high >= low && low <= kMaxCid) {
        vertical_widths_.push_back(
            {static_cast<std::uint32_t>(low),
             static_cast<std::uint32_t>(std::min<double>(high, kMaxCid)),
             {w2.At(i + 2).NumberOr(-1000), w2.At(i + 3).NumberOr(0), w2.At(i + 4).NumberOr(880)}});
      }
      i += 5;
    } else {
      ++i;
    }
  }
  // CharVerticalMetrics searches as CharWidth does, and needs the same order and the same
  // stability.
  std::stable_sort(
      vertical_widths_.begin(), vertical_widths_.end(),
      [](const VerticalRange& a, const VerticalRange& b) { return a.first < b.first; });
}

void CPDF_CIDFont::ReadCidToGid(const Object& cid_font) {
  Object map = cid_font.Get("CIDToGIDMap");
  // Without a stream, as with the name Identity, cid_to_gid_stream_ stays false and EmbeddedGlyph
  // uses the CID as the glyph index.
  if (!map.IsStream()) return;
  // With CFF glyphs FreeType indexes by CID already.
  if (!true_type_glyphs_ && engine::font::HasPostScriptOutlines(face_)) return;
  // Kept apart from the vector because an empty stream is still a map: EmbeddedGlyph then returns
  // -1 for each CID instead of the CID itself.
  cid_to_gid_stream_ = true;
  // Two bytes for each of the 65536 CIDs make 131072 bytes; more could not be addressed.
  Object::Decoded decoded = map.DecodedData(2 * (kMaxCid + 1));
  const engine::base::Bytes& bytes = decoded.data;
  // An odd last byte is half an entry and is dropped.
  cid_to_gid_.resize(std::min<std::size_t>(bytes.size() / 2, kMaxCid + 1));
  // Entries are big-endian: the bytes 01 2C give glyph 300.
  for (std::size_t i = 0; i < cid_to_gid_.size(); ++i)
    cid_to_gid_[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
}

void CPDF_CIDFont::LoadFace(const Object& descriptor) {
  // The document's own program comes first; a substitute is looked for when it yields no face.
  engine::font::EmbeddedProgram program = engine::font::LoadEmbeddedProgram(descriptor);
  if (program.face) {
    AdoptFace(std::move(program.face), true);
    return;
  }
  engine::font::SubstituteRequest request;
  request.base_font = base_font_;
  request.flags = flags_;
  request.weight = weight_;
  request.italic_angle = italic_angle_;
  request.prefer_true_type = true;
  // Either sign is enough, since a font may have an unrecognised collection and still use a CMap
  // whose name shows that it is CJK.
  request.cjk = chinese_true_type_ || engine::font::IsCjkCollection(collection_) ||
                engine::font::IsCjkCMapName(cmap_->Name());
  AdoptFace(engine::font::FindSubstituteFace(request), false);
}

// Text extents need an ascent and a descent; a font without them takes them
// from the boxes of 'A' and 'g'.
void CPDF_CIDFont::DeriveMetricsFromBoxes() {
  if (!face_ && font_bbox_.IsEmpty()) {
    for (std::uint32_t code = 0; code < 256; ++code) {
      CharBox box = GetCharBBox(code);
      engine::base::Rect rect =
          engine::base::Rect{static_cast<double>(box.left), static_cast<double>(box.bottom),
                             static_cast<double>(box.right), static_cast<double>(box.top)}
              .Normalized();
      // Empty boxes are left out so that codes without a glyph do not pull the union towards the
      // origin.
      if (!rect.IsEmpty()) font_bbox_ = font_bbox_.IsEmpty() ? rect : font_bbox_.Union(rect);
    }
  }
  // Both must be zero: a font that gives just one of the two values keeps the pair as it is.
  if (ascent_ == 0 && descent_ == 0) {
    ascent_ = GetCharBBox(0x41).top;
    descent_ = GetCharBBox(0x67).bottom;
  }
}

std::uint32_t CPDF_CIDFont::NextCode(std::string_view bytes, std::size_t& offset) const {
  // Moves an offset that lies past the end back to the end, which CMap::NextCode does not do.
  if (offset >= bytes.size()) {
    offset = bytes.size();
    return 0;
  }
  return cmap_->NextCode(bytes, offset);
}

std::uint16_t CPDF_CIDFont::CidOf(std::uint32_t code) const { return cmap_->CidOf(code); }

bool CPDF_CIDFont::IsVertical() const { return cmap_->IsVertical(); }

double CPDF_CIDFont::CharWidth(std::uint32_t code) const {
  // One-byte widths from /Widths are indexed by code, not by CID, so they are tried before the
  // code is mapped.
  if (chinese_true_type_ && code < 256 && simple_width_given_[code]) return simple_widths_[code];
  const std::uint32_t cid = CidOf(code);
  // Finds the first range starting after the CID; the one before it is the sole candidate. With
  // 2-2 and 10-20, CID 15 lands on 10-20 and matches, while CID 5 lands on 2-2, fails the test of
  // its end and gets the default width.
  auto it = std::upper_bound(widths_.begin(), widths_.end(), cid,
                             [](std::uint32_t c, const WidthRange& r) { return c < r.first; });
  if (it != widths_.begin() && std::prev(it)->last >= cid) return std::prev(it)->width;
  return default_width_;
}

engine::font::Font::VerticalMetrics CPDF_CIDFont::CharVerticalMetrics(std::uint32_t code) const {
  const std::uint32_t cid = CidOf(code);
  auto it = std::upper_bound(vertical_widths_.begin(), vertical_widths_.end(), cid,
                             [](std::uint32_t c, const VerticalRange& r) { return c < r.first; });
  if (it != vertical_widths_.begin() && std::prev(it)->last >= cid) return std::prev(it)->metrics;
  // Without an entry, the vertical origin sits over the middle of the glyph: a width of 1000 gives
  // an origin_x of 500.
  VerticalMetrics metrics;
  metrics.advance_y = default_w1y_;
  metrics.origin_x = CharWidth(code) / 2;
  metrics.origin_y = default_vy_;
  return metrics;
}

int CPDF_CIDFont::EmbeddedGlyph(std::uint16_t cid) const {
  if (!cid_to_gid_stream_) return cid;
  return cid < cid_to_gid_.size() ? cid_to_gid_[cid] : -1;
}

// Windows writers leave core TrueType fonts (Arial, Times New Roman) out
// with Identity CIDs that are the font's own glyph indices; those fonts keep
// the standard Macintosh order for their first 258 glyphs, which names the
// characters (cid-nonemb-identity.pdf).
std::uint32_t CPDF_CIDFont::UnicodeOfStandardGlyph(std::uint16_t cid) const {
  // The glyph order is a guess that fits just substituted TrueType fonts. An embedded face can be
  // asked directly, and a CJK collection has its own CID table.
  if (embedded_ || !true_type_glyphs_ || engine::font::IsCjkCollection(collection_)) return 0;
  const char* name = engine::font::MacStandardGlyphName(cid);
  return name ? engine::font::UnicodeFromGlyphName(name) : 0;
}

std::uint32_t CPDF_CIDFont::UnicodeForGlyphLookup(std::uint32_t code, std::uint16_t cid) const {
  // Sources run from most to least specific: the font's ToUnicode data, the collection's table,
  // then the standard glyph order. Zero means that none of them knew the character.
  std::uint32_t unicode = FirstScalar(ToUnicodeOf(code));
  if (unicode == 0 && engine::font::IsCjkCollection(collection_))
    unicode = engine::font::CidToUnicode(collection_, cid);
  if (unicode == 0) unicode = UnicodeOfStandardGlyph(cid);
  return unicode;
}

// A substitute face is reached through Unicode; a character it lacks gets
// its missing glyph, which draws a box rather than nothing.
int CPDF_CIDFont::SubstituteGlyph(std::uint32_t code, std::uint16_t cid) const {
  const std::uint32_t unicode = UnicodeForGlyphLookup(code, cid);
  // The lookup works on the face's active charmap, so the Unicode one is selected first. Glyph 0
  // is the missing glyph.
  if (unicode == 0 || FT_Select_Charmap(face_, FT_ENCODING_UNICODE) != 0) return 0;
  return static_cast<int>(FT_Get_Char_Index(face_, unicode));
}

std::optional<int> CPDF_CIDFont::VerticalForm(int glyph) const {
  // The table is read on first use. A separate flag records this because an empty map is a valid
  // result and must not cause another read.
  if (!vertical_glyphs_read_) {
    vertical_glyphs_read_ = true;
    vertical_glyphs_ = engine::font::ReadVerticalGlyphs(face_);
  }
  // Keys are 16 bits wide; without this test glyph 65536 would wrap round to 0 and find the wrong
  // entry.
  if (glyph < 0 || glyph > 0xFFFF) return std::nullopt;
  auto it = vertical_glyphs_.find(static_cast<std::uint16_t>(glyph));
  if (it == vertical_glyphs_.end()) return std::nullopt;
  return it->second;
}

int CPDF_CIDFont::GlyphIndex(std::uint32_t code, bool* vertical) const {
  if (vertical) *vertical = false;
  if (!face_) return -1;
  const std::uint16_t cid = CidOf(code);
  int glyph = embedded_ ? EmbeddedGlyph(cid) : SubstituteGlyph(code, cid);
  // Neither -1 nor the missing glyph has a vertical form to look for. `vertical` is set just when
  // a form was found, which ApplyJapan1Transform relies on.
  if (glyph > 0 && IsVertical()) {
    if (std::optional<int> form = VerticalForm(glyph)) {
      glyph = *form;
      if (vertical) *vertical = true;
    }
  }
  return glyph;
}

std::uint32_t CPDF_CIDFont::UnicodeFromFace(int glyph) const {
  // Glyph 0 stands for no character, and EmbeddedGlyph may pass -1.
  if (!face_ || glyph <= 0 || glyph >= face_->num_glyphs) return 0;
  if (FT_HAS_GLYPH_NAMES(face_)) {
    char name[256] = {};
    if (FT_Get_Glyph_Name(face_, static_cast<FT_UInt>(glyph), name, sizeof name) == 0) {
      name[255] = '\0';
      if (std::uint32_t unicode = engine::font::UnicodeFromGlyphName(name)) return unicode;
    }
  }
  // Builds the glyph-to-character table once by walking the Unicode charmap. If the face has no
  // such charmap the table stays empty, the flag prevents another try, and the result is 0.
  if (!reverse_unicode_read_) {
    reverse_unicode_read_ = true;
    FT_CharMap previous = face_->charmap;
    if (FT_Select_Charmap(face_, FT_ENCODING_UNICODE) == 0) {
      reverse_unicode_.assign(static_cast<std::size_t>(face_->num_glyphs), 0);
      FT_UInt index = 0;
      FT_ULong unicode = FT_Get_First_Char(face_, &index);
      // FreeType reports the end with glyph index 0. The step limit equals the number of Unicode
      // code points, so a damaged charmap cannot keep the loop going.
      for (int steps = 0; index != 0 && steps <= 0x110000; ++steps) {
        // Characters come in rising order and the first is kept, so a glyph shared by U+0020 and
        // U+00A0 reports U+0020.
        if (index < reverse_unicode_.size() && reverse_unicode_[index] == 0)
          reverse_unicode_[index] = static_cast<std::uint32_t>(unicode);
        unicode = FT_Get_Next_Char(face_, unicode, &index);
      }
      // The active charmap is state of the face, so the earlier choice is put back for other
      // users.
      if (previous) FT_Set_Charmap(face_, previous);
    }
  }
  const std::size_t index = static_cast<std::size_t>(glyph);
  return index < reverse_unicode_.size() ? reverse_unicode_[index] : 0;
}

std::u16string CPDF_CIDFont::UnicodeOf(std::uint32_t code) const {
  std::u16string text = ToUnicodeOf(code);
  if (!text.empty()) return text;
  const std::uint16_t cid = CidOf(code);
  if (engine::font::IsCjkCollection(collection_)) {
    engine::font::AppendUtf16(text, engine::font::CidToUnicode(collection_, cid));
    if (!text.empty()) return text;
  }
  // An embedded face can name its own glyph; for a substitute the glyph index says nothing about
  // the document's CID, so the standard order is used instead.
  if (embedded_) engine::font::AppendUtf16(text, UnicodeFromFace(EmbeddedGlyph(cid)));
  else engine::font::AppendUtf16(text, UnicodeOfStandardGlyph(cid));
  return text;
}

CharBox CPDF_CIDFont::GetCharBBox(std::uint32_t code) {
  // Codes of 256 and above have no slot and are computed on each call.
  if (code < 256 && box_cache_[code].right != -1) return box_cache_[code];
  CharBox box;
  bool vertical = false;
  const int glyph = GlyphIndex(code, &vertical);
  if (face_) box = FaceBox(glyph);
  ApplyJapan1Transform(code, vertical, box);
  if (code < 256) box_cache_[code] = box;
  return box;
}

CharBox CPDF_CIDFont::FaceBox(int glyph) const {
  if (face_->face_flags & FT_FACE_FLAG_TRICKY) return TrickyFaceBox(glyph);
  return UnscaledFaceBox(glyph);
}

// Tricky faces only draw right when hinted, so their box comes from a
// scaled load, in pixels of the face's current size.
CharBox CPDF_CIDFont::TrickyFaceBox(int glyph) const {
  FT_Face face = face_;
  if (FT_Load_Glyph(face, static_cast<FT_UInt>(glyph), FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH) != 0) {
    engine::font::RaiseGlyphFailure();
    return {};
  }
  // FT_Get_Glyph hands over a copy that this method owns and must release with FT_Done_Glyph
  // before returning.
  FT_Glyph copy = nullptr;
  if (FT_Get_Glyph(face->glyph, &copy) != 0) return {};
  FT_BBox cbox;
  FT_Glyph_Get_CBox(copy, FT_GLYPH_BBOX_PIXELS, &cbox);
  const std::int32_t x_min = ClampPixel(cbox.xMin), y_min = ClampPixel(cbox.yMin);
  const std::int32_t x_max = ClampPixel(cbox.xMax), y_max = ClampPixel(cbox.yMax);
  const std::int32_t x_ppem = face->size ? face->size->metrics.x_ppem : 0;
  const std::int32_t y_ppem = face->size ? face->size->metrics.y_ppem : 0;
  CharBox box;
  // Turns pixels into thousandths of an em: 12 pixels at 24 pixels per em become 500. Without a
  // size there is nothing to divide by, and the pixel values are used directly.
  if (x_ppem != 0 && y_ppem != 0) {
    box = {x_min * 1000 / x_ppem, y_max * 1000 / y_ppem, x_max * 1000 / x_ppem,
           y_min * 1000 / y_ppem};
  } else {
    box = {x_min, y_max, x_max, y_min};
  }
  if (box.top > face->ascender) box.top = face->ascender;
  if (box.bottom < face->descender) box.bottom = face->descender;
  FT_Done_Glyph(copy);
  return box;
}

CharBox CPDF_CIDFont::UnscaledFaceBox(int glyph) const {
  FT_Face face = face_;
  // FT_LOAD_NO_SCALE gives metrics in font units, so the box does not depend on the size currently
  // set on the face.
  if (FT_Load_Glyph(face, static_cast<FT_UInt>(glyph), FT_LOAD_NO_SCALE) != 0) {
    engine::font::RaiseGlyphFailure();
    return {};
  }
  const FT_Glyph_Metrics& m = face->glyph->metrics;
  const FT_UShort upem = face->units_per_EM;
  const std::int32_t bearing_x = Wrap32(m.horiBearingX);
  const std::int32_t bearing_y = Wrap32(m.horiBearingY);
  CharBox box;
  box.left = engine::font::ScaleToThousand(bearing_x, upem);
  box.top = engine::font::ScaleToThousand(bearing_y, upem);
  // The edge is summed in font units and scaled once: a bearing of 100 and a width of 600 scale
  // 700.
  box.right =
      engine::font::ScaleToThousand(Wrap32(std::int64_t{bearing_x} + Wrap32(m.width)), upem);
  // The y axis points up, so the bottom is the top bearing minus the height: 700 - 900 gives -200,
  // below the baseline.
  box.bottom =
      engine::font::ScaleToThousand(Wrap32(std::int64_t{bearing_y} - Wrap32(m.height)), upem);
  // A sixty-fourth more headroom: hinted renderings reach above the outline.
  box.top = engine::font::WithHeadroom(box.top);
  return box;
}

void CPDF_CIDFont::ApplyJapan1Transform(std::uint32_t code, bool vertical, CharBox& box) const {
  // Embedded glyphs already have their own shapes; the table describes changes to a substitute's
  // upright glyphs.
  if (embedded_ || collection_ != CharCollection::kJapan1) return;
  const std::uint16_t cid = cmap_ ? cmap_->CidOf(code) : static_cast<std::uint16_t>(code & 0xFFFF);
  std::optional<engine::font::Japan1VerticalRow> row = engine::font::FindJapan1VerticalRow(cid);
  // Skipped when the face supplied its own vertical form, as the change would then be applied
  // twice.
  if (row && !vertical) box = engine::font::TransformJapan1Box(box, *row);
}
