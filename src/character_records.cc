// SPDX-License-Identifier: Apache-2.0
// The 288-byte records of the first N characters of an open page.
#include <cmath>
#include <cstring>

#include "src/library.h"

namespace pdfpage {
namespace {

double To300Dpi(double points) { return points / 72.0 * 300.0; }

// A crafted matrix can overflow to infinity or NaN; the host gets 0 there.
template <typename T>
T Finite(T v) {
  return std::isfinite(v) ? v : T(0);
}

void FillOne(FPDF_TEXTPAGE text_page, int i, CharacterInfo& r) {
  r.index = i;
  r.unicode = FPDFText_GetUnicode(text_page, i);
  FPDFText_GetFillColor(text_page, i, &r.fillR, &r.fillG, &r.fillB, &r.fillA);
  FPDFText_GetStrokeColor(text_page, i, &r.strokeR, &r.strokeG, &r.strokeB, &r.strokeA);
  r.angle = Finite(FPDFText_GetCharAngle(text_page, i));
  double left = 0.0, right = 0.0, bottom = 0.0, top = 0.0;
  FPDFText_GetCharBox(text_page, i, &left, &right, &bottom, &top);
  r.left = Finite(To300Dpi(left));
  r.right = Finite(To300Dpi(right));
  r.bottom = Finite(To300Dpi(bottom));
  r.top = Finite(To300Dpi(top));
  double x = 0.0, y = 0.0;
  FPDFText_GetCharOrigin(text_page, i, &x, &y);
  r.originY = Finite(To300Dpi(y));
  // Written only when the query answers; the host's bytes stay otherwise.
  float matrix[6];
  if (FPDFText_GetMatrix(text_page, i, matrix)) {
    for (int k = 0; k < 6; ++k) r.matrix[k] = Finite(matrix[k]);
  }
  // The font block: name, flags, size, weight and the embedded byte, with
  // the padding between them, cleared together.
  auto* block = reinterpret_cast<unsigned char*>(&r) + offsetof(CharacterInfo, fontName);
  std::memset(block, 0, offsetof(CharacterInfo, fillR) - offsetof(CharacterInfo, fontName));
  if (FPDFText_GetFontInfo(text_page, i, r.fontName, sizeof r.fontName, &r.fontFlags) != 0) {
    r.fontSize = Finite(FPDFText_GetFontSize(text_page, i) * 10.0);
    r.fontWeight = FPDFText_GetFontWeight(text_page, i);
    FPDFText_IsFontEmbedded(text_page, i, &r.fontEmbedded);
  }
}

}  // namespace

int32_t FillCharactersInfo(DocumentPageHandle* handle, CharacterInfo* records, uint32_t count) {
  if (!handle) return 1;
  for (uint32_t i = 0; i < count; ++i) FillOne(handle->textPage, static_cast<int>(i), records[i]);
  return 0;
}

}  // namespace pdfpage
