// SPDX-License-Identifier: Apache-2.0
#include <exception>
#include <map>

#include "engine/font/cid_font.h"
#include "engine/font/font.h"
#include "engine/font/true_type_font.h"
#include "engine/font/type1_font.h"
#include "engine/font/type3_font.h"

namespace engine::font {
namespace {

std::shared_ptr<Font> LoadByType(const syntax::Object& dict) {
  const std::string subtype = dict.NameAt("Subtype");
  if (subtype == "TrueType") {
    if (CPDF_CIDFont::IsChineseTrueType(dict)) return CPDF_CIDFont::Load(dict);
    return CPDF_TrueTypeFont::Load(dict);
  }
  if (subtype == "Type3") return CPDF_Type3Font::Load(dict);
  if (subtype == "Type0") return CPDF_CIDFont::Load(dict);
  return CPDF_Type1Font::Load(dict);
}

}  // namespace

struct FontCache::Impl {
  // Keyed by the dictionary's identity; each font holds its dictionary, so
  // the key cannot be reused by another object while the entry lives.
  std::map<const void*, std::shared_ptr<Font>> fonts;
  std::shared_ptr<Font> stock;
};

FontCache::FontCache() : impl_(std::make_unique<Impl>()) {}
FontCache::~FontCache() = default;

std::shared_ptr<Font> FontCache::GetFont(const syntax::Object& font_dict) {
  if (!font_dict.IsDict()) return GetStockFont();
  const void* key = font_dict.Identity();
  auto found = impl_->fonts.find(key);
  if (found != impl_->fonts.end()) return found->second;
  std::shared_ptr<Font> font;
  try {
    font = LoadByType(font_dict);
  } catch (const std::exception&) {
    // Out of memory or a failure below us: the text still shows in the
    // stock font rather than vanishing.
    font = nullptr;
  }
  if (!font) font = GetStockFont();
  if (key) impl_->fonts.emplace(key, font);
  return font;
}

std::shared_ptr<Font> FontCache::GetStockFont() {
  if (!impl_->stock) impl_->stock = CPDF_Type1Font::MakeStock();
  return impl_->stock;
}

}  // namespace engine::font
