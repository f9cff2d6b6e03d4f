// SPDX-License-Identifier: Apache-2.0
#include "engine/page/document.h"

#include "engine/page/page.h"

CPDF_Document::CPDF_Document() = default;
CPDF_Document::~CPDF_Document() = default;

int CPDF_Document::LoadDoc(std::shared_ptr<engine::syntax::FileStream> stream,
                           const char* password) {
  return static_cast<int>(syntax_.Load(std::move(stream), password));
}

int CPDF_Document::GetPageCount() const {
  // Counts each entry of the page list, even one that is not a dictionary, so LoadPage can still
  // return null for an index below this count.
  return static_cast<int>(syntax_.Pages().size());
}

std::unique_ptr<engine::page::Page> CPDF_Document::LoadPage(int index) {
  const auto& pages = syntax_.Pages();
  if (index < 0 || static_cast<std::size_t>(index) >= pages.size()) return nullptr;
  const engine::syntax::Object& dict = pages[static_cast<std::size_t>(index)];
  if (!dict.IsDict()) return nullptr;
  // The page is given this document and later reads through it for its annotations, so the
  // document must outlive its pages.
  auto page = std::make_unique<engine::page::Page>(this, dict);
  page->Load();
  return page;
}
