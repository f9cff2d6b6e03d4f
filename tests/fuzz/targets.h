// SPDX-License-Identifier: Apache-2.0
// The bodies of the fuzz targets. Each libFuzzer main calls one of them, and
// the replay test runs every kept crash input through the same function, so
// a fault found once stays covered in every build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace fuzz {

// One input through one part of the engine. Always returns 0, as libFuzzer
// expects; a fault shows as a sanitizer report, a hang or a leak.
using TargetFunction = int (*)(const std::uint8_t* data, std::size_t size);

// A whole file: load and page count.
int FuzzDocument(const std::uint8_t* data, std::size_t size);
// A whole file: the first two pages, their objects, text pages and every
// character query.
int FuzzText(const std::uint8_t* data, std::size_t size);
// A whole file: the first page rendered within 200 x 200 pixels, without and
// with annotations.
int FuzzRender(const std::uint8_t* data, std::size_t size);
// The input as the content stream of a fixed page with a font, an image, a
// form, a pattern, a shading and a graphics state among its resources.
int FuzzContent(const std::uint8_t* data, std::size_t size);
// The input as an embedded CMap and as a ToUnicode map, then used.
int FuzzCMap(const std::uint8_t* data, std::size_t size);
// The first byte picks a font kind; the rest is its embedded program, drawn
// and read back as text.
int FuzzFont(const std::uint8_t* data, std::size_t size);
// The first byte picks a colour resource (a PostScript calculator function of
// a Separation or DeviceN space, an ICC profile, a sampled function); the rest
// is its stream, used by a fill, a stroke, an image and a shading.
int FuzzColor(const std::uint8_t* data, std::size_t size);
// The first bytes pick a filter and predictor parameters; the rest is data.
int FuzzFilters(const std::uint8_t* data, std::size_t size);
// The first byte picks the colour transform.
int FuzzJpeg(const std::uint8_t* data, std::size_t size);
// The first byte picks whether a palette is applied.
int FuzzJpx(const std::uint8_t* data, std::size_t size);
// The first five bytes are the parameters (K, columns, rows, flags).
int FuzzFax(const std::uint8_t* data, std::size_t size);
// The first byte (or, when it is 255, the next two) is the length of the
// global segments that follow; the rest is the page's own data.
int FuzzJbig2(const std::uint8_t* data, std::size_t size);

// The fixed documents that the content, font and colour targets wrap their
// input in (for the font and colour ones, the input's first byte included),
// so tests can check that a well-formed input reaches the engine's loaders.
std::string ContentDocument(std::string_view content);
std::string FontDocument(std::string_view input);
std::string ColorDocument(std::string_view input);

struct Target {
  std::string_view name;  // also the folder of its kept inputs under crashes/
  TargetFunction run;
};

// Every target, in a fixed order.
std::span<const Target> Targets();

}  // namespace fuzz
