// SPDX-License-Identifier: Apache-2.0
// The exported entries: each hands its arguments on unchanged; the render
// calls ask for annotations only when the switch equals 1.
#include "pdfpage.h"
#include "src/library.h"

extern "C" {

// Gives the pdfpage functions C linkage, so that a host can find them by plain name, and passes
// each call to the function of the same name inside the namespace. No state is kept here:
// statuses, out-parameters and handles come back just as the inner function left them. The library
// has to be started before a document is opened, and a handle from either open call stays usable
// until it is closed.
PDFPAGE_EXPORT void InitLibray(const char* fontFolder) { pdfpage::InitLibray(fontFolder); }

PDFPAGE_EXPORT void DestroyLibray(void) { pdfpage::DestroyLibray(); }

PDFPAGE_EXPORT void TAVOSetGlobalAllocator(PdfPageAllocateFunction allocate,
                                           PdfPageReleaseFunction release, void* unused) {
  // The third argument travels along but has no effect, since the inner function leaves that
  // parameter unnamed.
  pdfpage::TAVOSetGlobalAllocator(allocate, release, unused);
}

PDFPAGE_EXPORT int32_t GetPageCount(const char* path, const char* password, int32_t* pageCount) {
  return pdfpage::GetPageCount(path, password, pageCount);
}

PDFPAGE_EXPORT int32_t GetPageCountW(const PdfWideChar* path, const char* password,
                                     int32_t* pageCount) {
  return pdfpage::GetPageCountW(path, password, pageCount);
}

PDFPAGE_EXPORT int32_t LoadPage(const char* path, int32_t pageIndex, int32_t annotations,
                                const char* password, PageBitmap* bitmap) {
  // A switch of 2 or -1 becomes false here just as 0 does, so a host must pass exactly 1 and not
  // some other nonzero value.
  return pdfpage::LoadPage(path, pageIndex, annotations == 1, password, bitmap);
}

PDFPAGE_EXPORT int32_t LoadPageW(const PdfWideChar* path, int32_t pageIndex, int32_t annotations,
                                 const char* password, PageBitmap* bitmap) {
  return pdfpage::LoadPageW(path, pageIndex, annotations == 1, password, bitmap);
}

PDFPAGE_EXPORT int32_t LoadPageH(DocumentPageHandle* handle, int32_t annotations,
                                 PageBitmap* bitmap) {
  return pdfpage::LoadPageH(handle, annotations == 1, bitmap);
}

PDFPAGE_EXPORT DocumentPageHandle* OpenPdfDocumentPage(const char* path, int32_t pageIndex,
                                                       const char* password, int32_t* status) {
  // A non-null result belongs to the caller, who gives it back through ClosePdfDocumentPage; on
  // null the reason is in status.
  return pdfpage::OpenPdfDocumentPage(path, pageIndex, password, status);
}

PDFPAGE_EXPORT DocumentPageHandle* OpenPdfDocumentPageW(const PdfWideChar* path,
                                                        int32_t pageIndex, const char* password,
                                                        int32_t* status) {
  return pdfpage::OpenPdfDocumentPageW(path, pageIndex, password, status);
}

PDFPAGE_EXPORT void ClosePdfDocumentPage(DocumentPageHandle* handle) {
  // Null is ignored; otherwise the handle's own memory is released too, so it must not be used
  // again.
  pdfpage::ClosePdfDocumentPage(handle);
}

PDFPAGE_EXPORT int32_t GetPageDimensions(DocumentPageHandle* handle, int32_t* width,
                                         int32_t* height) {
  return pdfpage::GetPageDimensions(handle, width, height);
}

PDFPAGE_EXPORT int32_t IsFullImage(DocumentPageHandle* handle, uint8_t* answer) {
  return pdfpage::IsFullImage(handle, answer);
}

PDFPAGE_EXPORT int32_t GetPageCharCount(DocumentPageHandle* handle, int32_t* count) {
  return pdfpage::GetPageCharCount(handle, count);
}

PDFPAGE_EXPORT int32_t FillCharactersInfo(DocumentPageHandle* handle, CharacterInfo* records,
                                          uint32_t count) {
  // The caller provides room for count records, because every index below count is written.
  return pdfpage::FillCharactersInfo(handle, records, count);
}

}  // extern "C"
