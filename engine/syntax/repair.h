// SPDX-License-Identifier: Apache-2.0
// Rebuilding the cross-reference data of a file whose own is beyond qpdf's
// recovery (a trailer that is gone, offsets into cross-reference streams).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace engine::syntax {

// Returns `bytes` with a new cross-reference section and trailer appended,
// built from the object headers found by scanning, or nothing when the scan
// finds no object that could be the catalog.
std::optional<std::string> RebuildCrossReference(std::string_view bytes);

}  // namespace engine::syntax
