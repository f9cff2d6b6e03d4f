// SPDX-License-Identifier: Apache-2.0
#include "engine/font/char_names.h"

#include <algorithm>
#include <cstdint>

namespace engine::font {
namespace {

// Longer names are not glyph names any font uses; keeping them short bounds
// what a crafted array can make us hold.
constexpr std::size_t kMaxGlyphNameLength = 127;

std::vector<std::string> ReadDifferences(const syntax::Object& array) {
  std::vector<std::string> names(256);
  std::int64_t code = 0;
  const std::size_t size = array.Size();
  for (std::size_t i = 0; i < size; ++i) {
    syntax::Object item = array.At(i);
    if (item.IsNumber()) {
      code = item.IntOr(-1);
    } else if (item.IsName()) {
      if (code >= 0 && code < 256) {
        std::string name = item.Name();
        if (name.size() <= kMaxGlyphNameLength) names[static_cast<std::size_t>(code)] = name;
      }
      // Past 255 every further name is out of range too, but a later integer
      // may bring the count back.
      code = std::min<std::int64_t>(code + 1, 1 << 20);
    }
  }
  return names;
}

}  // namespace

EncodingEntry ReadEncodingEntry(const syntax::Object& encoding) {
  EncodingEntry entry;
  if (encoding.IsName()) {
    entry.base = BaseEncodingFromName(encoding.Name());
    return entry;
  }
  if (!encoding.IsDict()) return entry;
  if (encoding.Get("BaseEncoding").IsName())
    entry.base = BaseEncodingFromName(encoding.NameAt("BaseEncoding"));
  syntax::Object differences = encoding.Get("Differences");
  if (differences.IsArray()) entry.names = ReadDifferences(differences);
  return entry;
}

}  // namespace engine::font
