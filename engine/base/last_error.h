// SPDX-License-Identifier: Apache-2.0
// The calling thread's last-error value: the one channel through which the
// engine reports load errors and the glyph-failure signal to its caller.
#pragma once

#include <cstdint>

namespace engine::base {

// The value that fonts set when a glyph map leaves codes without a glyph or a
// glyph of a CID font does not load.
inline constexpr std::uint32_t kGlyphFailure = 12;

std::uint32_t GetLastError();
void SetLastError(std::uint32_t value);

}  // namespace engine::base
