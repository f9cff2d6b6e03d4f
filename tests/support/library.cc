// SPDX-License-Identifier: Apache-2.0
#include "support/library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace testing_support {
namespace {

// Loads the shared library on the first call to Library and fills a table of function pointers,
// which later calls reuse. Each export goes through Resolve, which takes the pointer type from the
// field it fills and aborts on a missing name, so no test runs with a null entry.
template <typename T>
void Resolve(void* handle, const char* name, T& out) {
  out = reinterpret_cast<T>(dlsym(handle, name));
  if (!out) {
    std::fprintf(stderr, "missing export %s\n", name);
    std::abort();
  }
}

}  // namespace

PdfPageLibrary& Library() {
  static PdfPageLibrary lib = [] {
    PdfPageLibrary l;
    // RTLD_NOW makes unresolved functions fail here and not in the middle of a test; RTLD_LOCAL
    // keeps the library's symbols from satisfying lookups by other libraries.
    l.handle = dlopen(PDFPAGE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!l.handle) {
      std::fprintf(stderr, "cannot load %s: %s\n", PDFPAGE_LIBRARY, dlerror());
      std::abort();
    }
    Resolve(l.handle, "InitLibray", l.InitLibray);
    Resolve(l.handle, "DestroyLibray", l.DestroyLibray);
    Resolve(l.handle, "TAVOSetGlobalAllocator", l.TAVOSetGlobalAllocator);
    Resolve(l.handle, "GetPageCount", l.GetPageCount);
    Resolve(l.handle, "GetPageCountW", l.GetPageCountW);
    Resolve(l.handle, "LoadPage", l.LoadPage);
    Resolve(l.handle, "LoadPageW", l.LoadPageW);
    Resolve(l.handle, "LoadPageH", l.LoadPageH);
    Resolve(l.handle, "OpenPdfDocumentPage", l.OpenPdfDocumentPage);
    Resolve(l.handle, "OpenPdfDocumentPageW", l.OpenPdfDocumentPageW);
    Resolve(l.handle, "ClosePdfDocumentPage", l.ClosePdfDocumentPage);
    Resolve(l.handle, "GetPageDimensions", l.GetPageDimensions);
    Resolve(l.handle, "IsFullImage", l.IsFullImage);
    Resolve(l.handle, "GetPageCharCount", l.GetPageCharCount);
    Resolve(l.handle, "FillCharactersInfo", l.FillCharactersInfo);
    return l;
  }();
  return lib;
}

}  // namespace testing_support
