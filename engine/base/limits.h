// SPDX-License-Identifier: Apache-2.0
// Every cap that protects the engine from hostile input, in one place. A limit
// that is hit skips the object or stops the unit at hand; it never aborts a page.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine::base {

// Bytes one decoded stream may produce (content, image, font program, CMap).
inline constexpr std::size_t kMaxDecodedStreamBytes = 256u << 20;
// Pixels one image may claim before it is skipped.
inline constexpr std::uint64_t kMaxImagePixels = 1ull << 26;
// Bytes one decoded image may occupy at 8 bits per component.
inline constexpr std::uint64_t kMaxImageBytes = 1ull << 30;
// Nesting of form XObjects, tiling patterns, Type 3 glyphs, soft masks and annotations.
inline constexpr int kMaxFormDepth = 24;
inline constexpr int kMaxPatternDepth = 8;
inline constexpr int kMaxType3Depth = 4;
inline constexpr int kMaxSoftMaskDepth = 4;
// Operators interpreted per page (forms included) and objects kept per list.
inline constexpr std::size_t kMaxOperatorsPerPage = 20'000'000;
inline constexpr std::size_t kMaxObjectsPerPage = 4'000'000;
// Operand or syntax errors tolerated per content stream before it is abandoned.
inline constexpr int kMaxErrorsPerStream = 1000;
// Points of one path and nesting of clips.
inline constexpr std::size_t kMaxPathPoints = 4'000'000;
inline constexpr int kMaxClipDepth = 256;
// Operand stack of the content lexer and of PostScript calculator functions.
inline constexpr std::size_t kMaxOperands = 4096;
inline constexpr int kMaxFunctionStack = 1000;
inline constexpr int kMaxFunctionDepth = 16;
// Entries of one CMap (ranges and single mappings together).
inline constexpr std::size_t kMaxCMapEntries = 1'000'000;
// Depth of nested PDF objects walked recursively (arrays in arrays, usecmap chains).
inline constexpr int kMaxObjectDepth = 64;
// Characters one text page holds.
inline constexpr std::size_t kMaxCharsPerPage = 1u << 21;
// Pages walked in the page tree.
inline constexpr int kMaxPages = 1'000'000;
// Patches or triangles of one mesh shading, and tiles of one tiling pattern.
inline constexpr std::size_t kMaxMeshElements = 2'000'000;
inline constexpr std::size_t kMaxPatternTiles = 1'000'000;

}  // namespace engine::base
