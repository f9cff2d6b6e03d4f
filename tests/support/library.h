// SPDX-License-Identifier: Apache-2.0
// The built shared library, loaded by path and resolved by name as a host does.
#pragma once

#include "pdfpage.h"

namespace testing_support {

struct PdfPageLibrary {
  void* handle = nullptr;
  decltype(&::InitLibray) InitLibray = nullptr;
  decltype(&::DestroyLibray) DestroyLibray = nullptr;
  decltype(&::TAVOSetGlobalAllocator) TAVOSetGlobalAllocator = nullptr;
  decltype(&::GetPageCount) GetPageCount = nullptr;
  decltype(&::GetPageCountW) GetPageCountW = nullptr;
  decltype(&::LoadPage) LoadPage = nullptr;
  decltype(&::LoadPageW) LoadPageW = nullptr;
  decltype(&::LoadPageH) LoadPageH = nullptr;
  decltype(&::OpenPdfDocumentPage) OpenPdfDocumentPage = nullptr;
  decltype(&::OpenPdfDocumentPageW) OpenPdfDocumentPageW = nullptr;
  decltype(&::ClosePdfDocumentPage) ClosePdfDocumentPage = nullptr;
  decltype(&::GetPageDimensions) GetPageDimensions = nullptr;
  decltype(&::IsFullImage) IsFullImage = nullptr;
  decltype(&::GetPageCharCount) GetPageCharCount = nullptr;
  decltype(&::FillCharactersInfo) FillCharactersInfo = nullptr;
};

// Loaded once per process; aborts the test run when an export is missing.
PdfPageLibrary& Library();

}  // namespace testing_support
