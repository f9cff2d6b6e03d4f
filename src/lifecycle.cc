// SPDX-License-Identifier: Apache-2.0
#include "src/host_allocator.h"
#include "src/library.h"

namespace pdfpage {

// Starts and stops the engine, installs the host's memory functions and counts the pages of a
// file. The start call has to come before the calls that open documents, and the stop call after
// the last of them is closed. A page count opens the document, reads the number and closes it
// again, so it leaves nothing open.
void InitLibray(const char* font_folder) {
  FPDF_LIBRARY_CONFIG config;
  config.version = 2;
  config.m_pUserFontPaths = nullptr;
  config.m_pIsolate = nullptr;
  config.m_v8EmbedderSlot = 0;
  // The list lives only for the start call; the engine copies what it keeps.
  const char* paths[2] = {font_folder, nullptr};
  // A null folder and an empty one are treated alike: the list pointer stays null. The second
  // array element ends the list.
  if (font_folder != nullptr && font_folder[0] != '\0') config.m_pUserFontPaths = paths;
  FPDF_InitLibraryWithConfig(&config);
}

void DestroyLibray() {
  FPDF_SetLastError(0);
  FPDF_DestroyLibrary();
}

void TAVOSetGlobalAllocator(PdfPageAllocateFunction allocate, PdfPageReleaseFunction release,
                            void* /*unused*/) {
  // Both members are replaced together, nulls included, so passing two nulls brings back malloc
  // and free.
  HostAllocator& hook = GlobalHostAllocator();
  hook.allocate = allocate;
  hook.release = release;
}

int32_t GetPageCount(const char* path, const char* password, int32_t* page_count) {
  int status = 0;
  FPDF_DOCUMENT document = FPDF_LoadDocument(path, password, &status);
  if (!document) {
    *page_count = -1;
    return status;
  }
  *page_count = FPDF_GetPageCount(document);
  FPDF_CloseDocument(document);
  return 0;
}

int32_t GetPageCountW(const PdfWideChar* path, const char* password, int32_t* page_count) {
  int status = 0;
  FPDF_DOCUMENT document = FPDF_LoadDocumentW(path, password, &status);
  if (!document) {
    *page_count = -1;
    return status;
  }
  *page_count = FPDF_GetPageCount(document);
  FPDF_CloseDocument(document);
  return 0;
}

}  // namespace pdfpage
