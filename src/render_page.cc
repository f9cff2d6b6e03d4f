// SPDX-License-Identifier: Apache-2.0
// The 300-dpi rasters: by path, and of an open handle's page.
#include <cmath>
#include <cstring>

#include "src/host_allocator.h"
#include "src/library.h"

namespace pdfpage {
namespace {

// Draws a page into an engine bitmap and hands the pixels to the host in a block from HostAlloc.
// The path calls load a document, let RenderDocumentPage check the index and load the page, and
// close both before returning; the handle call draws the page that is already open. Both routes
// end in RenderIntoHostBuffer. The engine's last-error value is taken and cleared before drawing
// and becomes the status of a raster that was delivered.
constexpr int kFlagsWithoutAnnotations =
    FPDF_RENDER_NO_SMOOTHTEXT | FPDF_RENDER_NO_SMOOTHIMAGE | FPDF_RENDER_NO_SMOOTHPATH;

// Whole points first, then 300/72, then whole pixels.
int32_t PixelsOf(double points) {
  // 595.28 points are cut to 595, then 595 / 72 * 300 = 2479.17 gives 2479 pixels.
  double whole_points = std::trunc(points);
  // The negated comparison also catches NaN, which fails every comparison; a side shorter than one
  // point ends here as well.
  if (!(whole_points > 0)) return 0;
  // Keeps the cast below within uint32_t; the scaled value can still exceed int32_t, hence the
  // second limit.
  if (whole_points > 4294967295.0) whole_points = 4294967295.0;
  auto cut = static_cast<uint32_t>(whole_points);
  double pixels = std::trunc(static_cast<double>(cut) / 72.0 * 300.0);
  if (pixels > 2147483647.0) return 2147483647;
  return static_cast<int32_t>(pixels);
}

// Takes over the thread's last-error value as a status and clears it.
int32_t TakeLastError() {
  unsigned long value = FPDF_GetLastError();
  if (value == 0) return 0;
  FPDF_SetLastError(0);
  // Values 1 to 12 are passed on as statuses; 13 and above have been cleared as well but are
  // reported as 0.
  return static_cast<uint32_t>(value) < 13 ? static_cast<int32_t>(value) : 0;
}

// Renders `page` and copies the pixels once into a host block; `status` is
// what a delivered raster reports.
int32_t RenderIntoHostBuffer(FPDF_PAGE page, bool annotations, int32_t status,
                             PageBitmap* bitmap) {
  int32_t width = PixelsOf(FPDF_GetPageWidth(page));
  int32_t height = PixelsOf(FPDF_GetPageHeight(page));
  FPDF_BITMAP engine_bitmap = FPDFBitmap_Create(width, height, 0);
  if (!engine_bitmap) return 11;
  // The bitmap starts as opaque white, so areas the page does not paint look like paper.
  FPDFBitmap_FillRect(engine_bitmap, 0, 0, width, height, 0xFFFFFFFF);
  int flags = kFlagsWithoutAnnotations | (annotations ? FPDF_ANNOT : 0);
  FPDF_RenderPageBitmap(engine_bitmap, page, 0, 0, width, height, 0, flags);
  const void* pixels = FPDFBitmap_GetBuffer(engine_bitmap);
  if (!pixels) {
    status = 1;
  } else {
    int32_t stride = FPDFBitmap_GetStride(engine_bitmap);
    // The stride counts bytes per row, so a 2550 by 3300 raster with a stride of 10200 needs
    // 33,660,000 bytes. The product is formed unsigned because signed overflow is undefined.
    bitmap->bufferSize = static_cast<int32_t>(static_cast<uint32_t>(stride) *
                                              static_cast<uint32_t>(height));
    bitmap->buffer = static_cast<uint8_t*>(HostAlloc(static_cast<uint32_t>(bitmap->bufferSize)));
    // A size of 0 also lands here, as HostAlloc then returns null. bufferSize is already written,
    // while width, height, stride and bytesPerPixel keep the host's values.
    if (!bitmap->buffer) {
      status = 10;
    } else {
      std::memcpy(bitmap->buffer, pixels, static_cast<uint32_t>(bitmap->bufferSize));
      bitmap->width = width;
      bitmap->height = height;
      bitmap->stride = stride;
      bitmap->bytesPerPixel = 4;
    }
  }
  // The failure branches above fall through to this line instead of returning, so the engine
  // bitmap is released on each of them.
  FPDFBitmap_Destroy(engine_bitmap);
  return status;
}

}  // namespace

int32_t RenderDocumentPage(FPDF_DOCUMENT document, int32_t page_index, bool annotations,
                           PageBitmap* bitmap) {
  int page_count = FPDF_GetPageCount(document);
  if (static_cast<uint32_t>(page_index) >= static_cast<uint32_t>(page_count)) return 9;
  FPDF_PAGE page = FPDF_LoadPage(document, page_index);
  // Taken before the null test, so a failed load leaves no stale error on the thread for a later
  // call to pick up.
  int32_t status = TakeLastError();
  if (!page) return 1;
  status = RenderIntoHostBuffer(page, annotations, status, bitmap);
  FPDF_ClosePage(page);
  return status;
}

int32_t LoadPage(const char* path, int32_t page_index, bool annotations, const char* password,
                 PageBitmap* bitmap) {
  if (!bitmap) return 1;
  int status = 0;
  FPDF_DOCUMENT document = FPDF_LoadDocument(path, password, &status);
  if (!document) return status;
  int32_t result = RenderDocumentPage(document, page_index, annotations, bitmap);
  FPDF_CloseDocument(document);
  return result;
}

int32_t LoadPageW(const PdfWideChar* path, int32_t page_index, bool annotations,
                  const char* password, PageBitmap* bitmap) {
  if (!bitmap) return 1;
  int status = 0;
  FPDF_DOCUMENT document = FPDF_LoadDocumentW(path, password, &status);
  if (!document) return status;
  int32_t result = RenderDocumentPage(document, page_index, annotations, bitmap);
  FPDF_CloseDocument(document);
  return result;
}

int32_t LoadPageH(DocumentPageHandle* handle, bool annotations, PageBitmap* bitmap) {
  // Comes before the argument check, so the value is cleared even when 1 is returned. No page is
  // loaded here, so the status reflects what earlier engine calls on this thread left behind.
  int32_t status = TakeLastError();
  if (!handle || !handle->page || !bitmap) return 1;
  return RenderIntoHostBuffer(handle->page, annotations, status, bitmap);
}

}  // namespace pdfpage
