// SPDX-License-Identifier: Apache-2.0
// The content interpreter's entry point: content streams in, page objects out.
#pragma once

#include <vector>

#include "engine/page/graphics_state.h"
#include "engine/page/page_object.h"
#include "engine/syntax/object.h"

class CPDF_Document;

namespace engine::page {

// Interprets content streams (concatenated, as for a page's /Contents array) with
// `resources`, starting from `initial` (its CTM and clip). Never throws; damage
// ends in the objects built so far. `depth` counts form/pattern/glyph nesting.
ObjectListRef InterpretContent(CPDF_Document& document, const std::vector<syntax::Object>& streams,
                               const syntax::Object& resources, StateRef initial, int depth = 0);

}  // namespace engine::page
