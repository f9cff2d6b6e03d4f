// SPDX-License-Identifier: Apache-2.0
// An open page: document, page and text layer held together until closed.
#include "src/host_allocator.h"
#include "src/library.h"

namespace pdfpage {
namespace {

// Opens a document with one page and its text layer, and later closes them as a unit. Both public
// open calls go through OpenWith, which takes the loader as a function pointer over an untyped
// path, so the narrow and wide forms share one body. The record is allocated first, then the
// document is loaded, the index checked and the page and text layer loaded. Closing runs the other
// way, because the text layer depends on the page and the page on the document.
DocumentPageHandle* OpenWith(FPDF_DOCUMENT (*load)(const void*, const char*, int*),
                             const void* path, int32_t page_index, const char* password,
                             int32_t* status) {
  auto* handle = static_cast<DocumentPageHandle*>(HostAlloc(sizeof(DocumentPageHandle)));
  if (!handle) {
    // Nothing is loaded when the record cannot be had.
    *status = 10;
    return nullptr;
  }
  int load_status = 0;
  handle->document = load(path, password, &load_status);
  *status = load_status;
  if (!handle->document) {
    HostFree(handle);
    return nullptr;
  }
  int page_count = FPDF_GetPageCount(handle->document);
  // As unsigned numbers one comparison covers both ends: -1 becomes 4294967295 and fails, and so
  // does index 3 in a document of 3 pages.
  if (static_cast<uint32_t>(page_index) >= static_cast<uint32_t>(page_count)) {
    *status = 9;
    // The page members are still unset at this point, as malloc does not clear a block, so
    // ClosePdfDocumentPage, which tests them, cannot do this cleanup.
    FPDF_CloseDocument(handle->document);
    HostFree(handle);
    return nullptr;
  }
  // The results are stored as they come, null included, which is why closing tests each member.
  handle->page = FPDF_LoadPage(handle->document, page_index);
  handle->textPage = FPDFText_LoadPage(handle->page);
  return handle;
}

FPDF_DOCUMENT LoadNarrow(const void* path, const char* password, int* status) {
  return FPDF_LoadDocument(static_cast<const char*>(path), password, status);
}

FPDF_DOCUMENT LoadWide(const void* path, const char* password, int* status) {
  return FPDF_LoadDocumentW(static_cast<const char16_t*>(path), password, status);
}

}  // namespace

DocumentPageHandle* OpenPdfDocumentPage(const char* path, int32_t page_index,
                                        const char* password, int32_t* status) {
  return OpenWith(LoadNarrow, path, page_index, password, status);
}

DocumentPageHandle* OpenPdfDocumentPageW(const PdfWideChar* path, int32_t page_index,
                                         const char* password, int32_t* status) {
  return OpenWith(LoadWide, path, page_index, password, status);
}

void ClosePdfDocumentPage(DocumentPageHandle* handle) {
  if (!handle) return;
  if (handle->textPage) FPDFText_ClosePage(handle->textPage);
  if (handle->page) FPDF_ClosePage(handle->page);
  if (handle->document) FPDF_CloseDocument(handle->document);
  HostFree(handle);
}

}  // namespace pdfpage
