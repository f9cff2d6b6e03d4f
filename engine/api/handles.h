// SPDX-License-Identifier: Apache-2.0
// Conversions between the C handles and the engine objects behind them, and
// the guard that keeps exceptions inside.
#pragma once

#include <new>
#include <utility>

#include "engine/api/fpdf.h"

class CPDF_Document;
namespace engine::page {
class Page;
}
namespace engine::text {
class TextPage;
}
namespace engine::render {
class Bitmap;
}

namespace engine::api {

// Runs `body`; any exception yields `fallback`.
template <typename T, typename F>
T Guarded(T fallback, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return fallback;
  }
}
template <typename F>
void GuardedVoid(F&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

inline CPDF_Document* FromHandle(FPDF_DOCUMENT h) { return reinterpret_cast<CPDF_Document*>(h); }
inline FPDF_DOCUMENT ToHandle(CPDF_Document* d) { return reinterpret_cast<FPDF_DOCUMENT>(d); }
inline page::Page* FromHandle(FPDF_PAGE h) { return reinterpret_cast<page::Page*>(h); }
inline FPDF_PAGE ToHandle(page::Page* p) { return reinterpret_cast<FPDF_PAGE>(p); }
inline text::TextPage* FromHandle(FPDF_TEXTPAGE h) { return reinterpret_cast<text::TextPage*>(h); }
inline FPDF_TEXTPAGE ToHandle(text::TextPage* t) { return reinterpret_cast<FPDF_TEXTPAGE>(t); }
inline render::Bitmap* FromHandle(FPDF_BITMAP h) { return reinterpret_cast<render::Bitmap*>(h); }
inline FPDF_BITMAP ToHandle(render::Bitmap* b) { return reinterpret_cast<FPDF_BITMAP>(b); }

}  // namespace engine::api
