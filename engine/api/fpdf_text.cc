// SPDX-License-Identifier: Apache-2.0
// The text queries. Each reads what the text page recorded when it was
// built; none asks a font again, so none raises the glyph-failure signal.
#include <cstring>

#include "engine/api/fpdf.h"
#include "engine/api/handles.h"
#include "engine/page/page.h"
#include "engine/text/char_style.h"
#include "engine/text/text_page.h"

namespace {

using engine::text::TextChar;
using engine::text::TextPage;

// Answers character queries by looking up a recorded character by index and, for font and colour
// questions, the graphics state of its text object. A text page is built from a loaded page,
// belongs to the caller and is deleted by FPDFText_ClosePage. The queries share two lookups that
// return null for a missing page or character, and each query turns that null into its own failure
// value. The guard around each query yields the same kind of value when something throws.
const TextChar* CharOf(FPDF_TEXTPAGE text_page, int index) {
  const TextPage* page = engine::api::FromHandle(text_page);
  return page ? page->CharAt(index) : nullptr;
}

// The state of the character's text object; null for an index that is not
// valid and for a character without a text object.
const engine::page::GraphicsState* StateOf(FPDF_TEXTPAGE text_page, int index) {
  const TextChar* c = CharOf(text_page, index);
  // A character found means the text page handle is not null, so it can be dereferenced here.
  const engine::page::GraphicsState* state =
      c ? engine::api::FromHandle(text_page)->StateOf(*c) : nullptr;
  // A state without a font counts as no state, which lets callers use state->font untested.
  return state && state->font ? state : nullptr;
}

FPDF_BOOL WriteRgba(const engine::text::Rgba& rgba, unsigned int* r, unsigned int* g,
                    unsigned int* b, unsigned int* a) {
  // The outputs are written all together or not at all, so a caller never sees half a colour.
  if (!r || !g || !b || !a) return 0;
  *r = rgba.r;
  *g = rgba.g;
  *b = rgba.b;
  *a = rgba.a;
  return 1;
}

}  // namespace

extern "C" FPDF_TEXTPAGE FPDFText_LoadPage(FPDF_PAGE page) {
  return engine::api::Guarded<FPDF_TEXTPAGE>(nullptr, [&]() -> FPDF_TEXTPAGE {
    const engine::page::Page* p = engine::api::FromHandle(page);
    return p ? engine::api::ToHandle(TextPage::Build(*p).release()) : nullptr;
  });
}

extern "C" void FPDFText_ClosePage(FPDF_TEXTPAGE text_page) {
  engine::api::GuardedVoid([&] { delete engine::api::FromHandle(text_page); });
}

extern "C" int FPDFText_CountChars(FPDF_TEXTPAGE text_page) {
  return engine::api::Guarded(-1, [&] {
    // -1 marks a missing text page; 0 remains a real answer for a page without characters.
    const TextPage* page = engine::api::FromHandle(text_page);
    return page ? page->CountChars() : -1;
  });
}

extern "C" unsigned int FPDFText_GetUnicode(FPDF_TEXTPAGE text_page, int index) {
  return engine::api::Guarded(0u, [&] {
    const TextChar* c = CharOf(text_page, index);
    // 0 doubles as the answer for an index that is not valid.
    return c ? static_cast<unsigned int>(c->unicode) : 0u;
  });
}

extern "C" FPDF_BOOL FPDFText_GetCharBox(FPDF_TEXTPAGE text_page, int index, double* left,
                                         double* right, double* bottom, double* top) {
  return engine::api::Guarded<FPDF_BOOL>(0, [&] {
    const TextChar* c = CharOf(text_page, index);
    // Every output pointer is tested before the first write, so a refused call leaves the caller's
    // values as they were.
    if (!c || !left || !right || !bottom || !top) return 0;
    *left = c->left;
    *right = c->right;
    *bottom = c->bottom;
    *top = c->top;
    return 1;
  });
}

extern "C" FPDF_BOOL FPDFText_GetCharOrigin(FPDF_TEXTPAGE text_page, int index, double* x,
                                            double* y) {
  return engine::api::Guarded<FPDF_BOOL>(0, [&] {
    const TextChar* c = CharOf(text_page, index);
    if (!c || !x || !y) return 0;
    *x = c->origin_x;
    *y = c->origin_y;
    return 1;
  });
}

extern "C" FPDF_BOOL FPDFText_GetMatrix(FPDF_TEXTPAGE text_page, int index, float* matrix) {
  return engine::api::Guarded<FPDF_BOOL>(0, [&] {
    const TextChar* c = CharOf(text_page, index);
    if (!c || !matrix) return 0;
    // The size comes from the record's own field, so the caller's array must have room for that
    // whole field.
    std::memcpy(matrix, c->matrix, sizeof(c->matrix));
    return 1;
  });
}

// The name goes out with its terminator only when both fit; the length that
// it needs is the answer either way.
extern "C" unsigned long FPDFText_GetFontInfo(FPDF_TEXTPAGE text_page, int index, void* buffer,
                                              unsigned long buflen, int* flags) {
  return engine::api::Guarded(0ul, [&] {
    const engine::page::GraphicsState* state = StateOf(text_page, index);
    // 0 can only mean no answer, because even an empty name needs one byte for its terminator.
    if (!state) return 0ul;
    const std::string& name = state->font->BaseFontName();
    // The count includes the terminator: a name of 9 characters gives 10, and a 9-byte buffer then
    // receives nothing while 10 is still returned.
    const unsigned long needed = static_cast<unsigned long>(name.size()) + 1;
    if (buffer && needed <= buflen) std::memcpy(buffer, name.c_str(), needed);
    // Flags are written even when the name did not fit, so a sizing call can fetch them too.
    if (flags) *flags = state->font->Flags();
    return needed;
  });
}

extern "C" double FPDFText_GetFontSize(FPDF_TEXTPAGE text_page, int index) {
  return engine::api::Guarded(0.0, [&] {
    const TextChar* c = CharOf(text_page, index);
    // The character is tested apart from its state because the two failures differ: a bad index
    // gives 0.0, a character without a usable state gives 1.0.
    if (!c) return 0.0;
    const engine::page::GraphicsState* state = StateOf(text_page, index);
    return state ? state->font_size : 1.0;
  });
}

extern "C" int FPDFText_GetFontWeight(FPDF_TEXTPAGE text_page, int index) {
  return engine::api::Guarded(-1, [&] {
    const engine::page::GraphicsState* state = StateOf(text_page, index);
    // -1 covers both a bad index and a character without a font.
    return state ? state->font->Weight() : -1;
  });
}

extern "C" FPDF_BOOL FPDFText_GetFillColor(FPDF_TEXTPAGE text_page, int index, unsigned int* r,
                                           unsigned int* g, unsigned int* b, unsigned int* a) {
  return engine::api::Guarded<FPDF_BOOL>(0, [&] {
    const engine::page::GraphicsState* state = StateOf(text_page, index);
    // 0 comes back for a missing state and also when WriteRgba finds an output pointer null.
    return state ? WriteRgba(engine::text::FillRgba(*state), r, g, b, a) : 0;
  });
}

extern "C" FPDF_BOOL FPDFText_GetStrokeColor(FPDF_TEXTPAGE text_page, int index,
                                             unsigned int* r, unsigned int* g, unsigned int* b,
                                             unsigned int* a) {
  return engine::api::Guarded<FPDF_BOOL>(0, [&] {
    const engine::page::GraphicsState* state = StateOf(text_page, index);
    return state ? WriteRgba(engine::text::StrokeRgba(*state), r, g, b, a) : 0;
  });
}

extern "C" float FPDFText_GetCharAngle(FPDF_TEXTPAGE text_page, int index) {
  return engine::api::Guarded(-1.0f, [&] {
    const TextChar* c = CharOf(text_page, index);
    // -1.0 is the failure value, also returned when the computation throws.
    return c ? engine::text::CharAngle(*c) : -1.0f;
  });
}

// Answers 0 with the byte set, or 1 without an answer: the reverse sense of
// the success flags above.
extern "C" int FPDFText_IsFontEmbedded(FPDF_TEXTPAGE text_page, int index,
                                       unsigned char* embedded) {
  return engine::api::Guarded(1, [&] {
    const engine::page::GraphicsState* state = StateOf(text_page, index);
    // The byte is left untouched on this path, so the caller must test the result before reading
    // it.
    if (!state || !embedded) return 1;
    // Held across the test, so the font outlives it whatever the caller does.
    const std::shared_ptr<engine::font::Font> font = state->font;
    *embedded = engine::text::IsFontEmbedded(*font) ? 1 : 0;
    return 0;
  });
}
