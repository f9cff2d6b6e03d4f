// SPDX-License-Identifier: Apache-2.0
// One parsed PDF file: qpdf over our file stream, with passwords and the
// repair of files that qpdf's own recovery gives up on.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/syntax/file_stream.h"
#include "engine/syntax/object.h"

class QPDF;

namespace engine::syntax {

// The parser's result in the engine's numbering.
enum class ParseResult : int {
  kSuccess = 0,
  kFile = 1,
  kFormat = 2,
  kPassword = 3,
  kSecurityHandler = 4,
};

class Document {
 public:
  Document();
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Parses the file. `password` may be null; it is used for the standard
  // security handler as given (user or owner password) and kept nowhere
  // beyond the parse.
  ParseResult Load(std::shared_ptr<FileStream> stream, const char* password);

  Object Trailer() const;
  Object Catalog() const;
  // The page dictionaries in page-tree order (inherited attributes are
  // resolved by the page module).
  const std::vector<Object>& Pages() const { return pages_; }
  // The parsed file, for page/ building objects of its own in it (generated
  // annotation appearances); null before a successful Load.
  QPDF* Qpdf() const { return qpdf_.get(); }

 private:
  ParseResult Parse(const std::string& password);
  bool CollectPages();

  std::shared_ptr<FileStream> stream_;
  std::unique_ptr<QPDF> qpdf_;
  std::vector<Object> pages_;
  std::string repaired_;  // bytes of a rebuilt file, when repair was needed
};

}  // namespace engine::syntax
