// SPDX-License-Identifier: Apache-2.0
// The implementations behind the fifteen exports, with the exports' own
// arguments; the render calls take the annotation switch as a flag.
#pragma once

#include <cstdint>

#include "engine/api/fpdf.h"
#include "pdfpage.h"

// Declares the record of an open page and the functions the exported entries forward to. Opening
// fills the record with a document, one of its pages and that page's text layer; the render, query
// and character calls then read from it, and closing releases the three together with the record.
// The calls that take a path and return no handle open and close a document of their own. Integer
// results are statuses, with 0 for success, while the answers travel through the pointer
// arguments.
struct DocumentPageHandle {
  FPDF_DOCUMENT document;
  FPDF_PAGE page;
  FPDF_TEXTPAGE textPage;
};

namespace pdfpage {

void InitLibray(const char* font_folder);
void DestroyLibray();
void TAVOSetGlobalAllocator(PdfPageAllocateFunction allocate, PdfPageReleaseFunction release,
                            void* unused);

// When the document cannot be opened, page_count receives -1 and the loader's status is returned.
int32_t GetPageCount(const char* path, const char* password, int32_t* page_count);
int32_t GetPageCountW(const PdfWideChar* path, const char* password, int32_t* page_count);

int32_t LoadPage(const char* path, int32_t page_index, bool annotations, const char* password,
                 PageBitmap* bitmap);
int32_t LoadPageW(const PdfWideChar* path, int32_t page_index, bool annotations,
                  const char* password, PageBitmap* bitmap);
int32_t LoadPageH(DocumentPageHandle* handle, bool annotations, PageBitmap* bitmap);
// Renders one page of an open document into the host's record.
int32_t RenderDocumentPage(FPDF_DOCUMENT document, int32_t page_index, bool annotations,
                           PageBitmap* bitmap);

// status is written on success as well as on failure, so it must point to a real integer.
DocumentPageHandle* OpenPdfDocumentPage(const char* path, int32_t page_index,
                                        const char* password, int32_t* status);
DocumentPageHandle* OpenPdfDocumentPageW(const PdfWideChar* path, int32_t page_index,
                                         const char* password, int32_t* status);
void ClosePdfDocumentPage(DocumentPageHandle* handle);

int32_t GetPageDimensions(DocumentPageHandle* handle, int32_t* width, int32_t* height);
int32_t IsFullImage(DocumentPageHandle* handle, uint8_t* answer);
int32_t GetPageCharCount(DocumentPageHandle* handle, int32_t* count);
int32_t FillCharactersInfo(DocumentPageHandle* handle, CharacterInfo* records, uint32_t count);

}  // namespace pdfpage
