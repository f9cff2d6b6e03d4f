// SPDX-License-Identifier: Apache-2.0
// Which installed face draws a font that has no usable embedded program.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/font/cmap.h"
#include "engine/font/face.h"

namespace engine::font {

enum class StandardFont {
  kCourier,
  kCourierBold,
  kCourierOblique,
  kCourierBoldOblique,
  kHelvetica,
  kHelveticaBold,
  kHelveticaOblique,
  kHelveticaBoldOblique,
  kTimesRoman,
  kTimesBold,
  kTimesItalic,
  kTimesBoldItalic,
  kSymbol,
  kZapfDingbats,
};

// The /BaseFont name without a subset tag ("ABCDEF+Name" gives "Name").
std::string_view StripSubsetTag(std::string_view name);

// The standard font a /BaseFont name designates, aliases included (Arial,
// TimesNewRoman, CourierNew with their style suffixes); the name may carry a
// subset tag.
std::optional<StandardFont> StandardFontOf(std::string_view base_font);

inline bool IsSymbolicStandard(std::optional<StandardFont> font) {
  return font == StandardFont::kSymbol || font == StandardFont::kZapfDingbats;
}

struct SubstituteRequest {
  std::string base_font;  // as in the dictionary
  int flags = 0;
  int weight = 400;
  double italic_angle = 0;
  // TrueType fonts get TrueType faces where one fits, Type 1 fonts Type 1 faces.
  bool prefer_true_type = false;
  bool cjk = false;
};

// Never fails for want of a choice; null only when no candidate file could
// be opened on this machine.
std::shared_ptr<LoadedFace> FindSubstituteFace(const SubstituteRequest& request);

// Whether a CMap name or collection asks for a CJK face.
bool IsCjkCollection(CharCollection collection);
bool IsCjkCMapName(std::string_view name);

}  // namespace engine::font
