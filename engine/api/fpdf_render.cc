// SPDX-License-Identifier: Apache-2.0
// Bitmaps and page rendering.
#include "engine/api/fpdf.h"
#include "engine/api/handles.h"
#include "engine/page/page.h"
#include "engine/render/bitmap.h"
#include "engine/render/renderer.h"

using engine::api::FromHandle;
using engine::api::Guarded;
using engine::api::GuardedVoid;
using engine::api::ToHandle;

// Creates, fills, describes and frees bitmaps, and draws a page into one, by passing each call on
// to the engine object behind the handle. A created bitmap is released from its owning pointer, so
// the caller owns it until FPDFBitmap_Destroy deletes it. Null handles turn the calls into no-ops
// or give null or 0.
extern "C" FPDF_BITMAP FPDFBitmap_Create(int width, int height, int alpha) {
  return Guarded<FPDF_BITMAP>(nullptr, [&] {
    return ToHandle(engine::render::Bitmap::Create(width, height, alpha != 0).release());
  });
}

extern "C" void FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height,
                                    FPDF_DWORD color) {
  GuardedVoid([&] {
    if (engine::render::Bitmap* b = FromHandle(bitmap)) b->FillRect(left, top, width, height, color);
  });
}

// The pointer comes from the bitmap itself, so it must not be used once the bitmap is destroyed.
extern "C" void* FPDFBitmap_GetBuffer(FPDF_BITMAP bitmap) {
  engine::render::Bitmap* b = FromHandle(bitmap);
  return b ? b->Buffer() : nullptr;
}

extern "C" int FPDFBitmap_GetStride(FPDF_BITMAP bitmap) {
  engine::render::Bitmap* b = FromHandle(bitmap);
  return b ? b->Stride() : 0;
}

extern "C" int FPDFBitmap_GetWidth(FPDF_BITMAP bitmap) {
  engine::render::Bitmap* b = FromHandle(bitmap);
  return b ? b->Width() : 0;
}

extern "C" int FPDFBitmap_GetHeight(FPDF_BITMAP bitmap) {
  engine::render::Bitmap* b = FromHandle(bitmap);
  return b ? b->Height() : 0;
}

extern "C" void FPDFBitmap_Destroy(FPDF_BITMAP bitmap) {
  // A null handle needs no test here, since deleting a null pointer does nothing.
  GuardedVoid([&] { delete FromHandle(bitmap); });
}

extern "C" void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x,
                                      int start_y, int size_x, int size_y, int rotate,
                                      int flags) {
  GuardedVoid([&] {
    engine::render::Bitmap* b = FromHandle(bitmap);
    engine::page::Page* p = FromHandle(page);
    // RenderPage takes both by reference, so neither may be null past this point.
    if (!b || !p) return;
    engine::render::RenderPage(*p, *b, start_x, start_y, size_x, size_y, rotate, flags);
  });
}
