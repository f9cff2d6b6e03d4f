// SPDX-License-Identifier: Apache-2.0
// The text layer of a page: one character per UTF-16 unit of every code that
// the page's text objects show, in content order (the text objects of forms
// in place), with the characters that the layer generates itself between
// them: a space across a wide gap on a line, and CR LF between lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/page/page.h"
#include "engine/page/page_object.h"

namespace engine::text {

// One character of the layer. Positions are in page space (points, y up),
// held in single precision.
struct TextChar {
  static constexpr std::uint32_t kNoObject = 0xFFFFFFFFu;

  // A UTF-16 code unit: a code whose Unicode takes several units (a
  // ligature, a surrogate pair) gives one character per unit, all with the
  // code's geometry. 0 for a code without Unicode.
  char16_t unicode = 0;
  // Set for the spaces and line breaks that the layer generates.
  bool generated = false;
  // Index into the layer's text objects; kNoObject for generated line
  // breaks. A generated space carries the text object of the character
  // before it, so it answers font and colour queries like that character.
  std::uint32_t object = kNoObject;
  // The glyph's origin, the point from which it is drawn: the pen position
  // for horizontal fonts; for vertical ones the pen less the glyph's
  // position vector, so the origin lies left of and below the pen.
  float origin_x = 0;
  float origin_y = 0;
  // Axis-aligned bounds of the glyph box. A generated space spans the gap
  // it stands for, a generated line break is a zero-width box at the end of
  // the line's last glyph; both are as tall as that glyph's font.
  float left = 0;
  float right = 0;
  float bottom = 0;
  float top = 0;
  // a b c d of the text matrix times the CTM; e f the origin.
  float matrix[6] = {1, 0, 0, 1, 0, 0};
};

class TextPage {
 public:
  // Never null. Asks each shown code's font for the code's box, which is
  // where CID fonts raise the glyph-failure signal.
  static std::unique_ptr<TextPage> Build(const page::Page& page);
  static std::unique_ptr<TextPage> Build(const page::ObjectList& objects);

  int CountChars() const { return static_cast<int>(chars_.size()); }
  // Null when `index` is negative or not below CountChars().
  const TextChar* CharAt(int index) const;

  // The graphics state of the text object that showed `c` (font, size,
  // colours, alpha), or null for a character without a text object. The
  // layer keeps the state alive; fonts of characters with a text object are
  // never null.
  const page::GraphicsState* StateOf(const TextChar& c) const;
  // The text object itself, for identity; it lives as long as the page.
  const page::TextObject* ObjectOf(const TextChar& c) const;

  const std::vector<TextChar>& Chars() const { return chars_; }

 private:
  friend class TextPageBuilder;
  struct ObjectEntry {
    const page::TextObject* object = nullptr;
    page::StateRef state;
  };

  std::vector<TextChar> chars_;
  std::vector<ObjectEntry> objects_;
};

}  // namespace engine::text
