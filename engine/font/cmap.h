// SPDX-License-Identifier: Apache-2.0
// CMaps: code-space ranges (1 to 4 byte codes), code-to-CID mappings, and the
// character collection; embedded CMap streams and the predefined CMaps.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/bytes.h"

namespace engine::font {

enum class CharCollection { kUnknown, kJapan1, kGB1, kCNS1, kKorea1, kIdentity };

CharCollection CollectionFromOrdering(std::string_view registry, std::string_view ordering);

class CMap {
 public:
  // Identity-H / Identity-V: two-byte codes, CID = code.
  static std::shared_ptr<const CMap> MakeIdentity(bool vertical);
  // A predefined CMap by name (Identity-H/V and the Adobe CJK CMaps, with
  // their usecmap chains), read once per process; nullptr when unknown.
  static std::shared_ptr<const CMap> FindPredefined(std::string_view name);
  // An embedded CMap stream's decoded bytes. `use_cmap` resolves a usecmap
  // name or embedded parent (may return nullptr). Never fails: damaged
  // entries are skipped; an empty result maps nothing.
  static std::shared_ptr<const CMap> Load(
      base::ByteSpan data,
      const std::function<std::shared_ptr<const CMap>(std::string_view)>& use_cmap = {});

  // Reads the next character code at `offset` following the code-space ranges
  // and advances `offset` by its byte length (at least 1 while bytes remain).
  // A byte sequence matching no range consumes the shortest partial match, or
  // one byte, and yields the code those bytes form.
  std::uint32_t NextCode(std::string_view bytes, std::size_t& offset, int* length = nullptr) const;
  // The CID of a code; 0 when the CMap does not map it.
  std::uint16_t CidOf(std::uint32_t code) const;
  bool IsVertical() const { return vertical_; }
  bool IsIdentity() const { return identity_; }
  CharCollection Collection() const { return collection_; }
  const std::string& Name() const { return name_; }

  struct Range {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::uint32_t cid = 0;  // CID of `low`; later codes count up
  };
  struct CodeSpace {
    int length = 1;
    std::uint8_t low[4] = {};
    std::uint8_t high[4] = {};
  };

  // The parser fills these; sorted by `low` after loading.
  std::vector<CodeSpace> code_spaces_;
  std::vector<Range> cid_ranges_;
  bool vertical_ = false;
  bool identity_ = false;
  CharCollection collection_ = CharCollection::kUnknown;
  std::string name_;
};

// A ToUnicode CMap: bfchar and bfrange (with arrays), results of several
// UTF-16 units, surrogate pairs kept as two units.
class ToUnicodeMap {
 public:
  static std::shared_ptr<const ToUnicodeMap> Load(base::ByteSpan data);
  // The UTF-16 units for a code; empty when the map has none.
  std::u16string Lookup(std::uint32_t code) const;
  bool Empty() const { return singles_.empty() && ranges_.empty(); }

  struct RangeEntry {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::u16string base;                 // result for `low`; the last unit counts up
    std::vector<std::u16string> array;   // explicit results, when the range used an array
  };
  std::vector<std::pair<std::uint32_t, std::u16string>> singles_;  // sorted by code
  std::vector<RangeEntry> ranges_;                                   // sorted by low
};

// The Unicode value of a CID in a character collection, from the Adobe
// cidToUnicode tables; 0 when unknown.
std::uint32_t CidToUnicode(CharCollection collection, std::uint16_t cid);

}  // namespace engine::font
