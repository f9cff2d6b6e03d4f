// SPDX-License-Identifier: Apache-2.0
// Library start and stop, the last-error value, documents and pages.
#include <memory>

#include "engine/api/fpdf.h"
#include "engine/api/handles.h"
#include "engine/base/last_error.h"
#include "engine/font/font.h"
#include "engine/page/document.h"
#include "engine/page/page.h"
#include "engine/syntax/file_stream.h"

namespace {

// Starts and stops the font module once per start and stop pair, tracked by this flag, and manages
// documents and pages behind handles. Loading opens a stream and lets a new document parse it;
// success releases the document to the caller, failure gives a null handle with a status. Pages
// are loaded from an open document, queried for size and objects, and deleted by their own close
// call.
bool g_started = false;

// The load status of a parser result.
int TranslateParseError(int result) {
  // Known results move up by one, so a password failure, 3, becomes status 4; the freed value 1
  // stands for a result outside the list.
  switch (result) {
    case 0: return 0;
    case 1: return 2;
    case 2: return 3;
    case 3: return 4;
    case 4: return 5;
    default: return 1;
  }
}

// The last-error value that a failed parse leaves for the caller.
void ProcessParseError(int result) {
  // Known failures get the same numbers as the load status, but a result outside the list leaves 0
  // here where the status would be 1.
  int value = 0;
  switch (result) {
    case 1: value = 2; break;
    case 2: value = 3; break;
    case 3: value = 4; break;
    case 4: value = 5; break;
    default: value = 0; break;
  }
  engine::base::SetLastError(static_cast<std::uint32_t>(value));
}

FPDF_DOCUMENT LoadDocumentImpl(std::shared_ptr<engine::syntax::FileStream> stream,
                               FPDF_BYTESTRING password, int* status) {
  // Status is optional, so each write tests the pointer first.
  if (status) *status = 0;
  if (!stream) {
    // A stream that did not open is treated as parser result 1, giving status 2; the last-error
    // value is not touched on this path.
    if (status) *status = TranslateParseError(1);
    return nullptr;
  }
  auto document = std::make_unique<CPDF_Document>();
  int result = document->LoadDoc(std::move(stream), password);
  if (result != 0) {
    if (status) *status = TranslateParseError(result);
    ProcessParseError(result);
    // The document is still held by its unique_ptr here, so returning destroys it.
    return nullptr;
  }
  // Unsupported features are reported to a handler; none is ever installed.
  return engine::api::ToHandle(document.release());
}

}  // namespace

using engine::api::FromHandle;
using engine::api::Guarded;
using engine::api::GuardedVoid;
using engine::api::ToHandle;

extern "C" void FPDF_InitLibraryWithConfig(const FPDF_LIBRARY_CONFIG* config) {
  GuardedVoid([&] {
    // A repeated start changes nothing, so the font paths of a second config are ignored until the
    // library is stopped.
    if (g_started) return;
    const char* const* paths = nullptr;
    if (config && config->version >= 2) paths = config->m_pUserFontPaths;
    engine::font::StartFontModule(paths);
    // Set only after the font module has started: if that throws, the flag stays false and a later
    // call can try again.
    g_started = true;
  });
}

extern "C" void FPDF_DestroyLibrary(void) {
  GuardedVoid([&] {
    if (!g_started) return;
    engine::font::StopFontModule();
    g_started = false;
  });
}

extern "C" unsigned long FPDF_GetLastError(void) { return engine::base::GetLastError(); }

extern "C" void FPDF_SetLastError(unsigned long value) {
  // Only the low 32 bits are kept where unsigned long is wider.
  engine::base::SetLastError(static_cast<std::uint32_t>(value));
}

extern "C" FPDF_DOCUMENT FPDF_LoadDocument(FPDF_STRING path, FPDF_BYTESTRING password,
                                           int* status) {
  return Guarded<FPDF_DOCUMENT>(nullptr, [&] {
    return LoadDocumentImpl(engine::syntax::FileStream::OpenPath(path), password, status);
  });
}

extern "C" FPDF_DOCUMENT FPDF_LoadDocumentW(FPDF_WIDESTRING path, FPDF_BYTESTRING password,
                                            int* status) {
  return Guarded<FPDF_DOCUMENT>(nullptr, [&] {
    return LoadDocumentImpl(engine::syntax::FileStream::OpenWidePath(path), password, status);
  });
}

extern "C" void FPDF_CloseDocument(FPDF_DOCUMENT document) {
  GuardedVoid([&] { delete FromHandle(document); });
}

extern "C" int FPDF_GetPageCount(FPDF_DOCUMENT document) {
  return Guarded(0, [&] {
    CPDF_Document* doc = FromHandle(document);
    return doc ? doc->GetPageCount() : 0;
  });
}

extern "C" FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index) {
  return Guarded<FPDF_PAGE>(nullptr, [&] {
    CPDF_Document* doc = FromHandle(document);
    // Release hands the page to the caller, whose FPDF_ClosePage deletes it.
    return doc ? ToHandle(doc->LoadPage(page_index).release()) : nullptr;
  });
}

extern "C" void FPDF_ClosePage(FPDF_PAGE page) {
  GuardedVoid([&] { delete FromHandle(page); });
}

extern "C" double FPDF_GetPageWidth(FPDF_PAGE page) {
  return Guarded(0.0, [&] {
    engine::page::Page* p = FromHandle(page);
    return p ? p->Width() : 0.0;
  });
}

extern "C" double FPDF_GetPageHeight(FPDF_PAGE page) {
  return Guarded(0.0, [&] {
    engine::page::Page* p = FromHandle(page);
    return p ? p->Height() : 0.0;
  });
}

extern "C" int FPDFPage_CountObjects(FPDF_PAGE page) {
  return Guarded(-1, [&] {
    engine::page::Page* p = FromHandle(page);
    return p ? static_cast<int>(p->Objects().objects.size()) : -1;
  });
}

extern "C" FPDF_PAGEOBJECT FPDFPage_GetObject(FPDF_PAGE page, int index) {
  // The return type is spelled out because the body returns both nullptr and a handle, which would
  // not deduce to one type.
  return Guarded<FPDF_PAGEOBJECT>(nullptr, [&]() -> FPDF_PAGEOBJECT {
    engine::page::Page* p = FromHandle(page);
    // Negative indexes go first, since the cast below would turn them into huge values.
    if (!p || index < 0) return nullptr;
    const auto& objects = p->Objects().objects;
    if (static_cast<std::size_t>(index) >= objects.size()) return nullptr;
    // The handle is the address of an element in the page's own list. The const_cast only fits the
    // handle type; FPDFPageObj_GetType reads it back as const.
    return reinterpret_cast<FPDF_PAGEOBJECT>(
        const_cast<engine::page::PageObject*>(&objects[static_cast<std::size_t>(index)]));
  });
}

extern "C" int FPDFPageObj_GetType(FPDF_PAGEOBJECT page_object) {
  return Guarded(FPDF_PAGEOBJ_UNKNOWN, [&] {
    if (!page_object) return FPDF_PAGEOBJ_UNKNOWN;
    const auto* object = reinterpret_cast<const engine::page::PageObject*>(page_object);
    // The engine's kind goes out as a number unchanged, so its values have to agree with the
    // FPDF_PAGEOBJ constants.
    return static_cast<int>(engine::page::KindOf(*object));
  });
}
