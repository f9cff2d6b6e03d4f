/* SPDX-License-Identifier: Apache-2.0
 *
 * pdfpage: page counts, 300-dpi page rasters, page sizes, a full-page-image
 * test and per-character records of PDF files, through fifteen C functions.
 * Every function answers with a status code (or a handle); none throws.
 */
#ifndef PDFPAGE_H_
#define PDFPAGE_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(PDFPAGE_BUILDING)
#define PDFPAGE_EXPORT __attribute__((visibility("default")))
#else
#define PDFPAGE_EXPORT
#endif

/* A wide path: NUL-terminated UTF-16 in 16-bit units. */
#ifdef __cplusplus
typedef char16_t PdfWideChar;
#else
typedef uint_least16_t PdfWideChar;
#endif

/* Status codes. A render call can also pass through any value from 1 to 12
 * that the thread's last-error value held, with the raster delivered. */
enum {
  PDFPAGE_OK = 0,
  PDFPAGE_ERROR = 1,            /* missing handle, page not loaded, no pixel buffer */
  PDFPAGE_ERROR_FILE = 2,       /* the file does not open */
  PDFPAGE_ERROR_FORMAT = 3,     /* not a PDF, or damaged beyond repair */
  PDFPAGE_ERROR_PASSWORD = 4,   /* the password does not open the document */
  PDFPAGE_ERROR_SECURITY = 5,   /* an unsupported security handler */
  PDFPAGE_ERROR_PAGE_INDEX = 9, /* page index not below the page count */
  PDFPAGE_ERROR_ALLOCATION = 10,/* the host allocator returned null */
  PDFPAGE_ERROR_BITMAP = 11,    /* the engine refused the bitmap */
  PDFPAGE_ERROR_GLYPH = 12      /* a font of the page has codes without a glyph */
};

/* A raster handed to the host. The buffer belongs to the host once the call
 * returns, whatever the status; it came from the host allocator (or malloc). */
typedef struct PageBitmap {
  uint8_t* buffer;       /* BGRx pixels, row 0 at the top */
  int32_t bufferSize;    /* stride * height */
  int32_t width;
  int32_t height;
  int32_t stride;        /* 4 * width */
  int32_t bytesPerPixel; /* 4 */
  int32_t reserved;
} PageBitmap;

/* One character of a page's text layer. Positions are in 300-dpi units,
 * y up from the bottom of the page; fontSize is in tenths of a point. */
typedef struct CharacterInfo {
  int32_t index;
  uint32_t unicode; /* one UTF-16 code unit */
  double originY;
  float angle; /* radians, 0 to 2 pi */
  uint8_t reserved0[4];
  char fontName[150];
  uint8_t reserved1[2];
  int32_t fontFlags;
  uint8_t reserved2[4];
  double fontSize;
  int32_t fontWeight;
  uint8_t fontEmbedded;
  uint8_t reserved3[3];
  uint32_t fillR, fillG, fillB, fillA;
  uint32_t strokeR, strokeG, strokeB, strokeA;
  double left, right, bottom, top;
  float matrix[6];
} CharacterInfo;

/* An open page of a document; opaque to the host. */
typedef struct DocumentPageHandle DocumentPageHandle;

typedef void* (*PdfPageAllocateFunction)(uint64_t size);
typedef void (*PdfPageReleaseFunction)(void* block);

PDFPAGE_EXPORT void InitLibray(const char* fontFolder);
PDFPAGE_EXPORT void DestroyLibray(void);
PDFPAGE_EXPORT void TAVOSetGlobalAllocator(PdfPageAllocateFunction allocate,
                                           PdfPageReleaseFunction release, void* unused);

PDFPAGE_EXPORT int32_t GetPageCount(const char* path, const char* password, int32_t* pageCount);
PDFPAGE_EXPORT int32_t GetPageCountW(const PdfWideChar* path, const char* password,
                                     int32_t* pageCount);

PDFPAGE_EXPORT int32_t LoadPage(const char* path, int32_t pageIndex, int32_t annotations,
                                const char* password, PageBitmap* bitmap);
PDFPAGE_EXPORT int32_t LoadPageW(const PdfWideChar* path, int32_t pageIndex, int32_t annotations,
                                 const char* password, PageBitmap* bitmap);
PDFPAGE_EXPORT int32_t LoadPageH(DocumentPageHandle* handle, int32_t annotations,
                                 PageBitmap* bitmap);

PDFPAGE_EXPORT DocumentPageHandle* OpenPdfDocumentPage(const char* path, int32_t pageIndex,
                                                       const char* password, int32_t* status);
PDFPAGE_EXPORT DocumentPageHandle* OpenPdfDocumentPageW(const PdfWideChar* path,
                                                        int32_t pageIndex, const char* password,
                                                        int32_t* status);
PDFPAGE_EXPORT void ClosePdfDocumentPage(DocumentPageHandle* handle);

PDFPAGE_EXPORT int32_t GetPageDimensions(DocumentPageHandle* handle, int32_t* width,
                                         int32_t* height);
PDFPAGE_EXPORT int32_t IsFullImage(DocumentPageHandle* handle, uint8_t* answer);
PDFPAGE_EXPORT int32_t GetPageCharCount(DocumentPageHandle* handle, int32_t* count);
PDFPAGE_EXPORT int32_t FillCharactersInfo(DocumentPageHandle* handle, CharacterInfo* records,
                                          uint32_t count);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(PageBitmap) == 32, "PageBitmap layout");
static_assert(offsetof(PageBitmap, bufferSize) == 8, "PageBitmap layout");
static_assert(offsetof(PageBitmap, width) == 12, "PageBitmap layout");
static_assert(offsetof(PageBitmap, height) == 16, "PageBitmap layout");
static_assert(offsetof(PageBitmap, stride) == 20, "PageBitmap layout");
static_assert(offsetof(PageBitmap, bytesPerPixel) == 24, "PageBitmap layout");
static_assert(sizeof(CharacterInfo) == 288, "CharacterInfo layout");
static_assert(offsetof(CharacterInfo, unicode) == 4, "CharacterInfo layout");
static_assert(offsetof(CharacterInfo, originY) == 8, "CharacterInfo layout");
static_assert(offsetof(CharacterInfo, angle) == 16, "CharacterInfo layout");
static_assert(offsetof(CharacterInfo, fontName) == 24, "CharacterInfo layout");
static_assert(offsetof(CharacterInfo, fontFlags) == 176, "CharacterInfo layout");
static_assert(offsetof(CharacterInfo, fontSize) == 184, "CharacterInfo layout");
static_assert(offsetof(CharacterInfo, fontWeight) == 192, "CharacterInfo layout");
static_assert(offsetof(CharacterInfo, fontEmbedded) == 196, "CharacterInfo layout");
static_assert(offsetof(CharacterInfo, fillR) == 200, "CharacterInfo layout");
static_assert(offsetof(CharacterInfo, strokeR) == 216, "CharacterInfo layout");
static_assert(offsetof(CharacterInfo, left) == 232, "CharacterInfo layout");
static_assert(offsetof(CharacterInfo, top) == 256, "CharacterInfo layout");
static_assert(offsetof(CharacterInfo, matrix) == 264, "CharacterInfo layout");
#else
_Static_assert(sizeof(PageBitmap) == 32, "PageBitmap layout");
_Static_assert(sizeof(CharacterInfo) == 288, "CharacterInfo layout");
#endif

#endif /* PDFPAGE_H_ */
