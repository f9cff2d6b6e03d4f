// SPDX-License-Identifier: Apache-2.0
// The engine document: the parsed file with the caches that its pages share.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "engine/color/color_space.h"
#include "engine/font/font.h"
#include "engine/page/page_object.h"
#include "engine/syntax/document.h"

namespace engine::page {
class Page;
class Interpreter;
}  // namespace engine::page

class CPDF_Document {
 public:
  CPDF_Document();
  ~CPDF_Document();

  // The parser result of ISO numbering 0 success, 2 format, 3 password,
  // 4 security handler.
  int LoadDoc(std::shared_ptr<engine::syntax::FileStream> stream, const char* password);

  int GetPageCount() const;
  // The page with its content interpreted, or null when the index is out of
  // range or the page has no usable dictionary.
  std::unique_ptr<engine::page::Page> LoadPage(int index);

  engine::syntax::Document& Syntax() { return syntax_; }
  engine::font::FontCache& Fonts() { return fonts_; }
  engine::color::ColorSpaceCache& ColorSpaces() { return color_spaces_; }

  // Glyph procedures of Type 3 fonts, interpreted once per font and code.
  // The objects are in glyph space; `colored` is false for d1 glyphs, whose
  // shapes take the text's fill colour.
  struct Type3Glyph {
    engine::page::ObjectListRef objects;
    bool colored = true;
  };
  const Type3Glyph* GetType3Glyph(const engine::font::Font& font, std::uint32_t code, int depth);

  // Held for the renderer, which keeps what outlives one render call (glyph
  // outlines of this document's fonts) here; opaque to this module, and
  // released before the fonts are.
  std::shared_ptr<void>& RendererCache() { return renderer_cache_; }

 private:
  engine::syntax::Document syntax_;
  engine::font::FontCache fonts_;
  engine::color::ColorSpaceCache color_spaces_;
  std::map<std::pair<const void*, std::uint32_t>, Type3Glyph> type3_glyphs_;
  std::shared_ptr<void> renderer_cache_;  // last: destroyed first
};
