// SPDX-License-Identifier: Apache-2.0
// Size, full-image test and character count of an open page.
#include <cmath>

#include "src/library.h"

namespace pdfpage {
namespace {

// Scaled exactly and rounded, halves away from zero.
int32_t RoundedPixels(double points) {
  // A side of 841.89 points gives 3507.875 and so 3508 pixels. The raster code cuts to 841 points
  // first and arrives at 3504, so the two sizes may differ.
  double pixels = std::round(points / 72.0 * 300.0);
  // NaN is the one value that differs from itself. It and the out-of-range values must be handled
  // before the cast, which is undefined for them.
  if (!(pixels == pixels)) return 0;
  if (pixels > 2147483647.0) return 2147483647;
  if (pixels < -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(pixels);
}

}  // namespace

int32_t GetPageDimensions(DocumentPageHandle* handle, int32_t* width, int32_t* height) {
  if (!handle) {
    *width = 0;
    *height = 0;
    return 1;
  }
  *width = RoundedPixels(FPDF_GetPageWidth(handle->page));
  *height = RoundedPixels(FPDF_GetPageHeight(handle->page));
  return 0;
}

int32_t IsFullImage(DocumentPageHandle* handle, uint8_t* answer) {
  *answer = 0;
  if (!handle) return 1;
  // One character is enough to answer 0, and so is an object count other than one; these are
  // answers, not errors, so the status stays 0.
  if (FPDFText_CountChars(handle->textPage) != 0) return 0;
  if (FPDFPage_CountObjects(handle->page) != 1) return 0;
  FPDF_PAGEOBJECT object = FPDFPage_GetObject(handle->page, 0);
  if (FPDFPageObj_GetType(object) == FPDF_PAGEOBJ_IMAGE) *answer = 1;
  return 0;
}

int32_t GetPageCharCount(DocumentPageHandle* handle, int32_t* count) {
  *count = 0;
  if (!handle) return 1;
  *count = FPDFText_CountChars(handle->textPage);
  return 0;
}

}  // namespace pdfpage
