// SPDX-License-Identifier: Apache-2.0
// CMaps: parsing of embedded and predefined CMap streams, code splitting
// along the code-space ranges, and code-to-CID lookup.
#include "engine/font/cmap.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "engine/base/limits.h"
#include "engine/font/cmap_parse.h"

namespace engine::font {
namespace {

using UseCMapFn = std::function<std::shared_ptr<const CMap>(std::string_view)>;

// A notdef range is stored code by code (they span a few control codes in
// practice); wider ones are dropped rather than expanded.
constexpr std::uint32_t kMaxNotdefRange = 0x10000;
// Predefined CMap files are at most a few hundred kilobytes.
constexpr std::size_t kMaxCMapFileBytes = 16u << 20;
// Names come from documents and become part of a file path and a cache key, so their length is
// limited.
constexpr std::size_t kMaxCMapNameLength = 128;
// Real CMaps declare a handful of code-space ranges; NextCode walks them for
// every code, so a crafted list is cut short.
constexpr std::size_t kMaxCodeSpaces = 256;

// Nesting of Load through usecmap, whoever resolves the parent.
int g_load_depth = 0;

// Parse holds one of these while it runs. A usecmap parent is parsed inside its child's run, so
// the counter equals the length of the current chain. Copying is disabled because a copy would
// decrement without having incremented.
struct DepthGuard {
  DepthGuard() { ++g_load_depth; }
  ~DepthGuard() { --g_load_depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

// Collects what the parser finds; Finish turns it into a CMap. The layers stay apart until then
// because a usecmap or notdef block may come after the mappings that outrank it.
struct CMapBuilder {
  std::vector<CMap::CodeSpace> parent_spaces;
  std::vector<CMap::CodeSpace> own_spaces;
  // Mapping layers in rising priority: inherited, notdef, cidrange/cidchar.
  std::vector<CMap::Range> parent_ranges;
  std::vector<CMap::Range> notdef_ranges;
  std::vector<CMap::Range> own_ranges;
  // Unset differs from an explicit 0: a child with /WMode 0 stays horizontal under a vertical
  // parent, while one that says nothing inherits.
  std::optional<bool> vertical;
  std::optional<bool> parent_vertical;
  std::string registry;
  std::string ordering;
  CharCollection parent_collection = CharCollection::kUnknown;
  std::string name;
  // Counts ranges across the three layers together, inherited ones included.
  std::size_t entries = 0;

  bool Full() const { return entries >= base::kMaxCMapEntries; }
  // False means that the builder is full, which also ends the loop that expands notdef ranges.
  bool Add(std::vector<CMap::Range>& layer, CMap::Range range) {
    if (Full()) return false;
    layer.push_back(range);
    ++entries;
    return true;
  }
};

// The two hex codes that open a range entry, when both are there.
std::optional<std::pair<Token, Token>> ReadHexPair(CMapLexer& lex) {
  Token low = lex.Next();
  // The second token is only looked at, so one that is not a hex string stays in the lexer for the
  // next read.
  if (lex.Peek().type != TokenType::kHex) return std::nullopt;
  return std::make_pair(std::move(low), lex.Next());
}

void ParseCodeSpaces(CMapLexer& lex, CMapBuilder& b) {
  ParseBlock(lex, "endcodespacerange", [&] {
    auto pair = ReadHexPair(lex);
    if (!pair || !pair->first.valid || !pair->second.valid) return;
    const std::string& low = pair->first.bytes;
    const std::string& high = pair->second.bytes;
    // Both ends need the same length of one to four bytes, which is what a 32-bit code can hold.
    if (low.size() != high.size() || low.empty() || low.size() > 4) return;
    if (b.parent_spaces.size() + b.own_spaces.size() >= kMaxCodeSpaces) return;
    CMap::CodeSpace space;
    space.length = static_cast<int>(low.size());
    std::memcpy(space.low, low.data(), low.size());
    std::memcpy(space.high, high.data(), high.size());
    b.own_spaces.push_back(space);
  });
}

// cidrange and notdefrange entries: <low> <high> cid.
void ParseCidRanges(CMapLexer& lex, CMapBuilder& b, bool notdef) {
  ParseBlock(lex, notdef ? "endnotdefrange" : "endcidrange", [&] {
    auto pair = ReadHexPair(lex);
    if (!pair) return;
    const auto low = CodeOf(pair->first);
    const auto high = CodeOf(pair->second);
    const auto cid = IntegerOf(lex.Peek());
    if (!cid) return;
    // The number is consumed before the range is checked, so a rejected entry is skipped whole and
    // the next one starts at the right token.
    lex.Next();
    if (!low || !high || *low > *high || *cid > 0xFFFF) return;
    if (!notdef) {
      // Only the first CID has been checked against 0xFFFF; CMap::CidOf deals with ranges that run
      // past it.
      b.Add(b.own_ranges, {*low, *high, *cid});
      return;
    }
    // The difference is one less than the number of codes, so a range of exactly 65536 codes is
    // still accepted.
    if (*high - *low >= kMaxNotdefRange) return;
    // Each code gets its own range because all of them share one CID, whereas a longer range would
    // count upward. The end is tested inside the body, since ++code would wrap to 0 if high were
    // 0xFFFFFFFF.
    for (std::uint32_t code = *low;; ++code) {
      if (!b.Add(b.notdef_ranges, {code, code, *cid}) || code == *high) break;
    }
  });
}

void ParseCidChars(CMapLexer& lex, CMapBuilder& b) {
  ParseBlock(lex, "endcidchar", [&] {
    const auto code = CodeOf(lex.Next());
    const auto cid = IntegerOf(lex.Peek());
    if (!cid) return;
    lex.Next();
    if (code && *cid <= 0xFFFF) b.Add(b.own_ranges, {*code, *code, *cid});
  });
}

void InheritFrom(const CMap& parent, CMapBuilder& b) {
  // Takes as many code spaces as still fit. The inner minimum keeps the unsigned subtraction from
  // wrapping.
  const std::size_t spaces = std::min(
      parent.code_spaces_.size(),
      kMaxCodeSpaces - std::min(kMaxCodeSpaces, b.parent_spaces.size() + b.own_spaces.size()));
  b.parent_spaces.insert(b.parent_spaces.end(), parent.code_spaces_.begin(),
                         parent.code_spaces_.begin() + static_cast<std::ptrdiff_t>(spaces));
  // Inherited ranges use up the same allowance as the child's own, so a chain of parents cannot
  // grow past the limit for one map.
  const std::size_t room = base::kMaxCMapEntries - std::min(b.entries, base::kMaxCMapEntries);
  const std::size_t take = std::min(room, parent.cid_ranges_.size());
  b.parent_ranges.insert(b.parent_ranges.end(), parent.cid_ranges_.begin(),
                         parent.cid_ranges_.begin() + static_cast<std::ptrdiff_t>(take));
  b.entries += take;
  b.parent_vertical = parent.vertical_;
  b.parent_collection = parent.collection_;
}

// A parent the caller does not know may still be a predefined CMap.
void UseParent(std::string_view name, const UseCMapFn& use_cmap, CMapBuilder& b) {
  // Past this depth the parent is ignored and the child is finished from its own entries.
  if (g_load_depth > base::kMaxObjectDepth) return;
  std::shared_ptr<const CMap> parent = use_cmap ? use_cmap(name) : nullptr;
  if (!parent) parent = CMap::FindPredefined(name);
  if (parent) InheritFrom(*parent, b);
}

// Entries that sit outside blocks: "/Name usecmap", "/WMode 1 def",
// "/CMapName /X def", and the registry and ordering strings.
class CMapParser {
 public:
  CMapParser(base::ByteSpan data, const UseCMapFn& use_cmap, CMapBuilder& b)
      : lex_(data), use_cmap_(use_cmap), b_(b) {}

  void Run() {
    // Once the entry limit is reached the rest of the data is not read, including any later
    // definitions.
    while (!lex_.AtEnd() && !b_.Full()) {
      Token token = lex_.Next();
      if (token.type == TokenType::kKeyword) {
        Keyword(token.text);
      } else if (token.type == TokenType::kString && token.valid) {
        if (IsName(last_, "Registry")) b_.registry = token.bytes;
        if (IsName(last_, "Ordering")) b_.ordering = token.bytes;
      }
      // Shifted after the token is handled, so Keyword sees the tokens before it: at "def" in
      // "/WMode 1 def", last_ is 1 and before_last_ is /WMode.
      before_last_ = std::move(last_);
      last_ = std::move(token);
    }
  }

 private:
  void Keyword(std::string_view word) {
    if (word == "begincodespacerange") {
      ParseCodeSpaces(lex_, b_);
    } else if (word == "begincidrange") {
      ParseCidRanges(lex_, b_, false);
    } else if (word == "beginnotdefrange") {
      ParseCidRanges(lex_, b_, true);
    } else if (word == "begincidchar") {
      ParseCidChars(lex_, b_);
    } else if (word == "usecmap" && last_.type == TokenType::kName) {
      // PostScript puts operands first, so the parent's name is the token before the keyword.
      UseParent(last_.text, use_cmap_, b_);
    } else if (word == "def") {
      Definition();
    }
  }

  void Definition() {
    if (IsName(before_last_, "WMode")) {
      if (const auto mode = IntegerOf(last_)) b_.vertical = *mode == 1;
    } else if (IsName(before_last_, "CMapName") && last_.type == TokenType::kName) {
      b_.name = std::string(last_.text);
    }
  }

  CMapLexer lex_;
  const UseCMapFn& use_cmap_;
  CMapBuilder& b_;
  Token last_;
  Token before_last_;
};

// CodeLength depends on this order: it takes the first match, which must be the shortest. Within
// one length, comparing the bytes gives the numeric order of big-endian codes.
bool SpaceBefore(const CMap::CodeSpace& a, const CMap::CodeSpace& b) {
  if (a.length != b.length) return a.length < b.length;
  return std::memcmp(a.low, b.low, 4) < 0;
}

std::shared_ptr<CMap> Finish(CMapBuilder& b) {
  auto cmap = std::make_shared<CMap>();
  cmap->code_spaces_ = std::move(b.parent_spaces);
  cmap->code_spaces_.insert(cmap->code_spaces_.end(), b.own_spaces.begin(), b.own_spaces.end());
  std::stable_sort(cmap->code_spaces_.begin(), cmap->code_spaces_.end(), SpaceBefore);
  // The layers are joined from lowest to highest priority, which lets ResolveOverlaps settle
  // conflicts by position.
  std::vector<CMap::Range> layers = std::move(b.parent_ranges);
  layers.insert(layers.end(), b.notdef_ranges.begin(), b.notdef_ranges.end());
  layers.insert(layers.end(), b.own_ranges.begin(), b.own_ranges.end());
  cmap->cid_ranges_ = ResolveOverlaps(
      std::move(layers), [](const CMap::Range& r, std::uint32_t low, std::uint32_t high) {
        // When a range loses its start, the CID moves with it: 0x20-0x7E from CID 1, cut to begin
        // at 0x30, begins at CID 17.
        return CMap::Range{low, high, r.cid + (low - r.low)};
      });
  cmap->vertical_ = b.vertical.value_or(b.parent_vertical.value_or(false));
  // A map that names no ordering belongs to its parent's collection.
  cmap->collection_ = b.ordering.empty() ? b.parent_collection
                                         : CollectionFromOrdering(b.registry, b.ordering);
  cmap->name_ = std::move(b.name);
  return cmap;
}

bool InSpace(const CMap::CodeSpace& space, std::string_view bytes, std::size_t offset) {
  for (int i = 0; i < space.length; ++i) {
    // Every byte is tested against its own bounds, not the code as one number: for <8140> to
    // <FEFE>, the bytes 81 30 fail although 0x8130 is close to the range, because 30 is below 40.
    const auto byte = static_cast<std::uint8_t>(bytes[offset + i]);
    if (byte < space.low[i] || byte > space.high[i]) return false;
  }
  return true;
}

std::uint32_t ReadCode(std::string_view bytes, std::size_t offset, int length) {
  std::uint32_t code = 0;
  // The first byte is the most significant: 82 A0 reads as 0x82A0.
  for (int i = 0; i < length; ++i) code = code << 8 | static_cast<std::uint8_t>(bytes[offset + i]);
  return code;
}

// The byte length of the code at `offset`: the first length whose leading
// bytes fall in a range of that length; else the shortest range whose first
// byte matches; else one byte.
int CodeLength(const std::vector<CMap::CodeSpace>& spaces, std::string_view bytes,
               std::size_t offset) {
  const std::size_t left = bytes.size() - offset;
  // Without code spaces, text is split into pairs, and an odd last byte stands alone.
  if (spaces.empty()) return left >= 2 ? 2 : 1;
  for (const CMap::CodeSpace& space : spaces) {  // sorted by length
    if (static_cast<std::size_t>(space.length) <= left && InSpace(space, bytes, offset)) {
      return space.length;
    }
  }
  const auto first = static_cast<std::uint8_t>(bytes[offset]);
  for (const CMap::CodeSpace& space : spaces) {
    if (first >= space.low[0] && first <= space.high[0]) {
      // The second byte was wrong or missing, but the whole code is still consumed so that its
      // tail is not read as a new character. At the end of the text it is cut to the bytes left.
      return static_cast<int>(std::min<std::size_t>(space.length, left));
    }
  }
  return 1;
}

bool IsSafeCMapName(std::string_view name) {
  // Dots and slashes are refused along with other punctuation, so path parts such as ".." do not
  // pass.
  if (name.empty() || name.size() > kMaxCMapNameLength) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-';
  });
}

// The file of a predefined CMap: cMap/<Registry-Ordering>/<name>, or cMap/<name>.
// `name` passed IsSafeCMapName, so it cannot leave the folder.
std::optional<std::filesystem::path> FindCMapFile(std::string_view name) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(kCMapDataDir) / "cMap";
  std::error_code ec;
  // A file directly in the root wins over one in a collection's folder.
  if (fs::is_regular_file(root / name, ec)) return root / name;
  std::vector<fs::path> folders;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec)) folders.push_back(it->path());
  }
  // Directory order differs between systems; sorting makes the choice the same everywhere when two
  // folders hold the same name.
  std::sort(folders.begin(), folders.end());
  for (const fs::path& folder : folders) {
    if (fs::is_regular_file(folder / name, ec)) return folder / name;
  }
  return std::nullopt;
}

std::shared_ptr<CMap> Parse(base::ByteSpan data, const UseCMapFn& use_cmap) {
  DepthGuard depth;
  CMapBuilder builder;
  CMapParser(data, use_cmap, builder).Run();
  return Finish(builder);
}

std::shared_ptr<const CMap> LoadPredefined(std::string_view name) {
  const auto path = FindCMapFile(name);
  if (!path) return nullptr;
  const std::string data = ReadDataFile(path->string(), kMaxCMapFileBytes);
  // An unreadable or empty file counts as unknown rather than as a map without entries.
  if (data.empty()) return nullptr;
  auto cmap = Parse(
      base::ByteSpan(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), {});
  // Keeps the name the map was asked for, since callers use it, for example to recognise CJK maps.
  if (cmap->name_.empty()) cmap->name_ = std::string(name);
  return cmap;
}

std::shared_ptr<const CMap> BuiltinIdentity(bool vertical) {
  auto cmap = std::make_shared<CMap>();
  CMap::CodeSpace space;
  space.length = 2;
  space.high[0] = space.high[1] = 0xFF;
  cmap->code_spaces_.push_back(space);
  // One range covers the two-byte codes and maps each to itself, so code 0x1234 gives CID 0x1234.
  cmap->cid_ranges_.push_back({0, 0xFFFF, 0});
  cmap->vertical_ = vertical;
  cmap->identity_ = true;
  cmap->collection_ = CharCollection::kIdentity;
  cmap->name_ = vertical ? "Identity-V" : "Identity-H";
  return cmap;
}

}  // namespace

CharCollection CollectionFromOrdering(std::string_view registry, std::string_view ordering) {
  // Tested before the registry, so Identity is recognised whatever registry accompanies it.
  if (ordering == "Identity") return CharCollection::kIdentity;
  // Producers that leave the registry out still mean Adobe's collections.
  if (registry != "Adobe" && !registry.empty()) return CharCollection::kUnknown;
  if (ordering == "Japan1") return CharCollection::kJapan1;
  if (ordering == "GB1") return CharCollection::kGB1;
  if (ordering == "CNS1") return CharCollection::kCNS1;
  if (ordering == "Korea1") return CharCollection::kKorea1;
  return CharCollection::kUnknown;
}

std::shared_ptr<const CMap> CMap::MakeIdentity(bool vertical) {
  // The two maps are built once and shared by all callers, which is possible because they are
  // const.
  static const std::shared_ptr<const CMap> horizontal = BuiltinIdentity(false);
  static const std::shared_ptr<const CMap> vertical_map = BuiltinIdentity(true);
  return vertical ? vertical_map : horizontal;
}

std::shared_ptr<const CMap> CMap::FindPredefined(std::string_view name) {
  if (name == "Identity-H") return MakeIdentity(false);
  if (name == "Identity-V") return MakeIdentity(true);
  if (!IsSafeCMapName(name)) return nullptr;
  // Loading a CMap looks up its usecmap parent here again: the maps are only
  // touched before and after that call, and a name being loaded is a cycle.
  static std::map<std::string, std::shared_ptr<const CMap>, std::less<>> cache;
  static std::set<std::string, std::less<>> loading;
  if (auto it = cache.find(name); it != cache.end()) return it->second;
  // Reached when a map names itself as parent, directly or through others. Null makes UseParent go
  // on without a parent, which ends the cycle.
  if (loading.count(name) != 0) return nullptr;
  loading.emplace(name);
  std::shared_ptr<const CMap> cmap = LoadPredefined(name);
  loading.erase(loading.find(name));
  // Unknown names are not remembered: a document could invent any number.
  if (cmap) cache.emplace(std::string(name), cmap);
  return cmap;
}

std::shared_ptr<const CMap> CMap::Load(base::ByteSpan data, const UseCMapFn& use_cmap) {
  return Parse(data, use_cmap);
}

std::uint32_t CMap::NextCode(std::string_view bytes, std::size_t& offset, int* length) const {
  if (offset >= bytes.size()) {
    if (length) *length = 0;
    return 0;
  }
  // The result is at least 1 because bytes remain, so a caller looping until the end of the text
  // makes progress.
  const int n = CodeLength(code_spaces_, bytes, offset);
  const std::uint32_t code = ReadCode(bytes, offset, n);
  offset += static_cast<std::size_t>(n);
  if (length) *length = n;
  return code;
}

std::uint16_t CMap::CidOf(std::uint32_t code) const {
  // Relies on ranges that are sorted and do not overlap, as Finish leaves them: the last range
  // starting at or before the code is the only one that can hold it. A code outside it gets CID 0.
  auto it = std::upper_bound(cid_ranges_.begin(), cid_ranges_.end(), code,
                             [](std::uint32_t c, const Range& r) { return c < r.low; });
  if (it == cid_ranges_.begin()) return 0;
  --it;
  if (code > it->high) return 0;
  // Summed in 64 bits so that a large offset cannot wrap round to a valid CID. A range 0x0-0xFF
  // starting at CID 0xFFF0 gives 0xFFFF for code 0xF and 0 from code 0x10 on.
  const std::uint64_t cid = std::uint64_t{it->cid} + (code - it->low);
  return cid > 0xFFFF ? 0 : static_cast<std::uint16_t>(cid);
}

}  // namespace engine::font
