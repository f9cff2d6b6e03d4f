// SPDX-License-Identifier: Apache-2.0
// CID to Unicode for the Adobe character collections, from the cidToUnicode
// files: one hex value per line, the line number being the CID.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "engine/font/cmap.h"
#include "engine/font/cmap_parse.h"

namespace engine::font {
namespace {

constexpr std::size_t kMaxCids = 0x10000;
constexpr std::size_t kMaxTableFileBytes = 4u << 20;

const char* OrderingOf(CharCollection collection) {
  switch (collection) {
    case CharCollection::kJapan1: return "Japan1";
    case CharCollection::kGB1: return "GB1";
    case CharCollection::kCNS1: return "CNS1";
    case CharCollection::kKorea1: return "Korea1";
    default: return nullptr;
  }
}

// A line's value: up to six hex digits naming a Unicode scalar, else 0.
std::uint32_t LineValue(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  if (line.empty() || line.size() > 6) return 0;
  std::uint32_t value = 0;
  for (char c : line) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return 0;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF) ? value : 0;
}

std::vector<std::uint32_t> ReadTable(const char* ordering) {
  const std::string data = ReadDataFile(
      std::string(kCMapDataDir) + "/cidToUnicode/Adobe-" + ordering, kMaxTableFileBytes);
  std::vector<std::uint32_t> table;
  std::string_view rest = data;
  while (!rest.empty() && table.size() < kMaxCids) {
    const std::size_t end = rest.find('\n');
    table.push_back(LineValue(rest.substr(0, end)));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return table;
}

}  // namespace

std::uint32_t CidToUnicode(CharCollection collection, std::uint16_t cid) {
  const char* ordering = OrderingOf(collection);
  if (!ordering) return 0;
  // Read on first use, once per collection; a missing file stays empty.
  static std::array<std::optional<std::vector<std::uint32_t>>, 5> tables;
  auto& table = tables.at(static_cast<std::size_t>(collection));
  if (!table) table = ReadTable(ordering);
  return cid < table->size() ? (*table)[cid] : 0;
}

}  // namespace engine::font
