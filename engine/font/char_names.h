// SPDX-License-Identifier: Apache-2.0
// A simple font's /Encoding entry: a base encoding name and the glyph names
// of a /Differences array.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/font/encoding.h"
#include "engine/syntax/object.h"

namespace engine::font {

struct EncodingEntry {
  std::optional<BaseEncoding> base;  // absent when no known name is given
  // 256 names (empty strings for codes it leaves alone) whenever the entry is
  // a dictionary with a /Differences array, even one that names nothing.
  std::vector<std::string> names;
};

// Integers set the next code, names fill codes upward; codes outside 0 to
// 255 and entries of other types are skipped.
EncodingEntry ReadEncodingEntry(const syntax::Object& encoding);

}  // namespace engine::font
