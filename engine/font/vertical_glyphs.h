// SPDX-License-Identifier: Apache-2.0
// Vertical-writing forms of a face: the single substitutions of its GSUB
// 'vert' and 'vrt2' features.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "engine/font/font.h"

namespace engine::font {

using VerticalGlyphMap = std::unordered_map<std::uint16_t, std::uint16_t>;

// Empty for a face without GSUB or without those features; a damaged table
// yields what was read before the damage.
VerticalGlyphMap ReadVerticalGlyphs(FaceHandle face);

}  // namespace engine::font
