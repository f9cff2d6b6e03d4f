// SPDX-License-Identifier: Apache-2.0
// Page objects built by hand and drawn without anti-aliasing, for tests
// that check pixels exactly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/page/page_object.h"
#include "engine/render/bitmap.h"
#include "engine/render/renderer.h"

namespace engine::render::testing {

inline constexpr int kNoSmoothing = kRenderNoSmoothText | kRenderNoSmoothImage | kRenderNoSmoothPath;
inline constexpr std::uint32_t kWhite = 0xFFFFFF;

struct Rgb {
  float r, g, b;
};

// A state whose CTM is `ctm`, filling and stroking in `fill` and `stroke`.
inline std::shared_ptr<page::GraphicsState> MakeState(Rgb fill = {0, 0, 0}, Rgb stroke = {0, 0, 0},
                                                      base::Matrix ctm = {}) {
  auto s = std::make_shared<page::GraphicsState>();
  s->ctm = ctm;
  s->fill.rgb[0] = fill.r, s->fill.rgb[1] = fill.g, s->fill.rgb[2] = fill.b;
  s->stroke.rgb[0] = stroke.r, s->stroke.rgb[1] = stroke.g, s->stroke.rgb[2] = stroke.b;
  return s;
}

inline std::shared_ptr<page::Path> RectPath(double x, double y, double w, double h) {
  auto p = std::make_shared<page::Path>();
  p->AppendRect(x, y, w, h);
  return p;
}

inline page::PathObject FillObject(std::shared_ptr<const page::Path> path,
                                   page::StateRef state,
                                   page::FillRule rule = page::FillRule::kNonZero) {
  page::PathObject o;
  o.path = std::move(path);
  o.fill = true;
  o.fill_rule = rule;
  o.state = std::move(state);
  return o;
}

inline page::PathObject StrokeObject(std::shared_ptr<const page::Path> path, page::StateRef state) {
  page::PathObject o;
  o.path = std::move(path);
  o.stroke = true;
  o.state = std::move(state);
  return o;
}

inline page::ClipRef ClipRect(page::ClipRef parent, double x, double y, double w, double h,
                              base::Matrix ctm = {}) {
  auto node = std::make_shared<page::ClipNode>();
  node->parent = std::move(parent);
  node->path.AppendRect(x, y, w, h);
  node->ctm = ctm;
  return node;
}

// A white bitmap with the objects drawn on it; user space of the objects is
// the device (display matrix identity) unless `display` says otherwise.
class Canvas {
 public:
  Canvas(int width, int height) : bitmap_(Bitmap::Create(width, height, false)) {
    bitmap_->FillRect(0, 0, width, height, 0xFFFFFFFF);
  }
  void Draw(const page::ObjectList& list, const base::Matrix& display = {},
            int flags = kNoSmoothing, CPDF_Document* document = nullptr) {
    RenderOptions options{flags, document};
    RenderObjectLists({&list}, display, PixelRect{0, 0, bitmap_->Width(), bitmap_->Height()},
                      options, *bitmap_);
  }
  // 0xRRGGBB of a pixel.
  std::uint32_t At(int x, int y) const {
    const std::uint8_t* p = bitmap_->Buffer() + y * bitmap_->Stride() + x * 4;
    return (static_cast<std::uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0];
  }
  // Rows of the bitmap, '#' where the pixel is `ink`, '.' where white and
  // '?' otherwise: a readable picture for exact comparisons.
  std::string Picture(std::uint32_t ink = 0x000000) const {
    std::string out;
    for (int y = 0; y < bitmap_->Height(); ++y) {
      for (int x = 0; x < bitmap_->Width(); ++x) {
        std::uint32_t v = At(x, y);
        out += v == ink ? '#' : v == kWhite ? '.' : '?';
      }
      out += '\n';
    }
    return out;
  }
  // Bounds of the pixels that are not white: left, top, right, bottom
  // (exclusive); all -1 when there are none.
  std::vector<int> InkBounds() const {
    int l = bitmap_->Width(), t = bitmap_->Height(), r = -1, b = -1;
    for (int y = 0; y < bitmap_->Height(); ++y) {
      for (int x = 0; x < bitmap_->Width(); ++x) {
        if (At(x, y) == kWhite) continue;
        l = std::min(l, x), t = std::min(t, y), r = std::max(r, x + 1), b = std::max(b, y + 1);
      }
    }
    if (r < 0) return {-1, -1, -1, -1};
    return {l, t, r, b};
  }
  Bitmap& GetBitmap() { return *bitmap_; }

 private:
  std::unique_ptr<Bitmap> bitmap_;
};

// Joins picture rows written one per line in the test.
inline std::string Rows(std::initializer_list<const char*> rows) {
  std::string out;
  for (const char* r : rows) out += std::string(r) + "\n";
  return out;
}

}  // namespace engine::render::testing
