// SPDX-License-Identifier: Apache-2.0
// The engine's C interface. Every function catches whatever the engine
// throws; none lets an exception out.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Declares a C interface in which callers hold engine objects through opaque pointers. The usual
// path starts the library, loads a document, loads a page from it, then builds a text page for
// character queries or creates a bitmap to render into. Handles from the load and create functions
// belong to the caller and go back through the matching close or destroy call, while a page object
// handle only points into its page. Every handle type has its own struct tag, so the compiler can
// tell one kind from another.
typedef struct fpdf_document_t__* FPDF_DOCUMENT;
typedef struct fpdf_page_t__* FPDF_PAGE;
typedef struct fpdf_textpage_t__* FPDF_TEXTPAGE;
typedef struct fpdf_bitmap_t__* FPDF_BITMAP;
typedef struct fpdf_pageobject_t__* FPDF_PAGEOBJECT;
typedef const char* FPDF_STRING;
typedef const char* FPDF_BYTESTRING;
typedef const char16_t* FPDF_WIDESTRING;
typedef int FPDF_BOOL;
typedef uint32_t FPDF_DWORD;

typedef struct FPDF_LIBRARY_CONFIG_ {
  // Start-up reads m_pUserFontPaths only when this is 2 or more.
  int version;
  const char** m_pUserFontPaths;
  void* m_pIsolate;
  unsigned int m_v8EmbedderSlot;
} FPDF_LIBRARY_CONFIG;

// Render flags.
#define FPDF_ANNOT 0x01
// The three smoothing flags are separate bits and combine with OR: 0x1000 | 0x4000 gives 0x5000.
#define FPDF_RENDER_NO_SMOOTHTEXT 0x1000
#define FPDF_RENDER_NO_SMOOTHIMAGE 0x2000
#define FPDF_RENDER_NO_SMOOTHPATH 0x4000

// Page object types.
#define FPDF_PAGEOBJ_UNKNOWN 0
#define FPDF_PAGEOBJ_TEXT 1
#define FPDF_PAGEOBJ_PATH 2
#define FPDF_PAGEOBJ_IMAGE 3
#define FPDF_PAGEOBJ_SHADING 4
#define FPDF_PAGEOBJ_FORM 5

// Lifecycle and the thread's last-error value.
void FPDF_InitLibraryWithConfig(const FPDF_LIBRARY_CONFIG* config);
void FPDF_DestroyLibrary(void);
// Reading does not clear the value, so set it to 0 before the work whose outcome is to be read.
unsigned long FPDF_GetLastError(void);
void FPDF_SetLastError(unsigned long value);

// Documents. `status` receives the load status: 0 loaded, 2 file, 3 format,
// 4 password, 5 security handler.
FPDF_DOCUMENT FPDF_LoadDocument(FPDF_STRING path, FPDF_BYTESTRING password, int* status);
FPDF_DOCUMENT FPDF_LoadDocumentW(FPDF_WIDESTRING path, FPDF_BYTESTRING password, int* status);
void FPDF_CloseDocument(FPDF_DOCUMENT document);
int FPDF_GetPageCount(FPDF_DOCUMENT document);

// Pages.
FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index);
void FPDF_ClosePage(FPDF_PAGE page);
double FPDF_GetPageWidth(FPDF_PAGE page);
double FPDF_GetPageHeight(FPDF_PAGE page);
// -1 stands for a null page, which keeps it apart from 0 for a page without objects.
int FPDFPage_CountObjects(FPDF_PAGE page);
// The result is borrowed from the page: it has no close call and must not be used after
// FPDF_ClosePage.
FPDF_PAGEOBJECT FPDFPage_GetObject(FPDF_PAGE page, int index);
int FPDFPageObj_GetType(FPDF_PAGEOBJECT page_object);

// Bitmaps and rendering.
FPDF_BITMAP FPDFBitmap_Create(int width, int height, int alpha);
void FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height,
                         FPDF_DWORD color);
void* FPDFBitmap_GetBuffer(FPDF_BITMAP bitmap);
int FPDFBitmap_GetStride(FPDF_BITMAP bitmap);
int FPDFBitmap_GetWidth(FPDF_BITMAP bitmap);
int FPDFBitmap_GetHeight(FPDF_BITMAP bitmap);
void FPDFBitmap_Destroy(FPDF_BITMAP bitmap);
void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y,
                           int size_x, int size_y, int rotate, int flags);

// Text pages and character queries.
FPDF_TEXTPAGE FPDFText_LoadPage(FPDF_PAGE page);
void FPDFText_ClosePage(FPDF_TEXTPAGE text_page);
int FPDFText_CountChars(FPDF_TEXTPAGE text_page);
unsigned int FPDFText_GetUnicode(FPDF_TEXTPAGE text_page, int index);
// All four output pointers are required; with one of them null the answer is 0 and nothing is
// written.
FPDF_BOOL FPDFText_GetCharBox(FPDF_TEXTPAGE text_page, int index, double* left, double* right,
                              double* bottom, double* top);
FPDF_BOOL FPDFText_GetCharOrigin(FPDF_TEXTPAGE text_page, int index, double* x, double* y);
FPDF_BOOL FPDFText_GetMatrix(FPDF_TEXTPAGE text_page, int index, float* matrix);
// Returns the bytes the name needs with its terminator, so a call with a null buffer gives the
// size for a second call.
unsigned long FPDFText_GetFontInfo(FPDF_TEXTPAGE text_page, int index, void* buffer,
                                   unsigned long buflen, int* flags);
double FPDFText_GetFontSize(FPDF_TEXTPAGE text_page, int index);
int FPDFText_GetFontWeight(FPDF_TEXTPAGE text_page, int index);
FPDF_BOOL FPDFText_GetFillColor(FPDF_TEXTPAGE text_page, int index, unsigned int* r,
                                unsigned int* g, unsigned int* b, unsigned int* a);
FPDF_BOOL FPDFText_GetStrokeColor(FPDF_TEXTPAGE text_page, int index, unsigned int* r,
                                  unsigned int* g, unsigned int* b, unsigned int* a);
float FPDFText_GetCharAngle(FPDF_TEXTPAGE text_page, int index);
// 0 when answered (the byte set to 1 for a Type 3 font or an embedded program
// that loaded, else 0); 1 when there is no answer.
int FPDFText_IsFontEmbedded(FPDF_TEXTPAGE text_page, int index, unsigned char* embedded);

#ifdef __cplusplus
}
#endif
