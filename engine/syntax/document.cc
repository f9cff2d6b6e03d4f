// SPDX-License-Identifier: Apache-2.0
#include "engine/syntax/document.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/Constants.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>

#include <set>

#include "engine/base/limits.h"
#include "engine/syntax/file_input_source.h"
#include "engine/syntax/repair.h"

namespace engine::syntax {
namespace {

std::unique_ptr<QPDF> MakeQuietQpdf() {
  auto qpdf = std::make_unique<QPDF>();
  // qpdf would otherwise print warnings and errors of damaged files.
  auto logger = QPDFLogger::create();
  logger->setInfo(logger->discard());
  logger->setWarn(logger->discard());
  logger->setError(logger->discard());
  qpdf->setLogger(logger);
  qpdf->setSuppressWarnings(true);
  // Lets qpdf try its own recovery first; Parse rebuilds the cross-reference data only when that
  // fails too.
  qpdf->setAttemptRecovery(true);
  return qpdf;
}

// What one attempt at opening came to. Only kDamaged leads Parse to a second attempt.
enum class Outcome { kOk, kPassword, kSecurityHandler, kDamaged };

Outcome Classify(const QPDFExc& e) {
  if (e.getErrorCode() == qpdf_e_password) return Outcome::kPassword;
  if (e.getErrorCode() == qpdf_e_unsupported) {
    // The unsupported code is not specific to encryption, so the message text decides. Without
    // either word the file counts as damaged and gets the rebuild.
    std::string message = e.getMessageDetail();
    if (message.find("encryption") != std::string::npos ||
        message.find("security") != std::string::npos)
      return Outcome::kSecurityHandler;
  }
  return Outcome::kDamaged;
}

// A usable catalog and page tree: qpdf can open files whose trailer lacks
// a catalog, which for us is no document.
bool HasCatalog(QPDF& qpdf) {
  // getRoot can throw on a broken trailer, so call this inside a try block, as both attempts in
  // Parse do.
  QPDFObjectHandle root = qpdf.getRoot();
  return root.isDictionary();
}

}  // namespace

Document::Document() = default;
Document::~Document() = default;

// An empty Object stands for both no document and a failed lookup, so callers test the result and
// need no catch.
Object Document::Trailer() const {
  try {
    return qpdf_ ? Object(qpdf_->getTrailer()) : Object();
  } catch (...) {
    return Object();
  }
}

Object Document::Catalog() const {
  try {
    return qpdf_ ? Object(qpdf_->getRoot()) : Object();
  } catch (...) {
    return Object();
  }
}

// A null stream is refused before any member changes. After any other failure the parser and the
// page list are dropped, so the accessors return empty objects.
ParseResult Document::Load(std::shared_ptr<FileStream> stream, const char* password) {
  if (!stream) return ParseResult::kFile;
  stream_ = std::move(stream);
  std::string pw = password ? password : "";
  ParseResult result = Parse(pw);
  if (result != ParseResult::kSuccess) {
    qpdf_.reset();
    pages_.clear();
  }
  return result;
}

ParseResult Document::Parse(const std::string& password) {
  Outcome outcome = Outcome::kDamaged;
  try {
    qpdf_ = MakeQuietQpdf();
    qpdf_->processInputSource(std::make_shared<FileInputSource>(stream_), password.c_str());
    outcome = HasCatalog(*qpdf_) ? Outcome::kOk : Outcome::kDamaged;
  } catch (const QPDFExc& e) {
    outcome = Classify(e);
  } catch (...) {
    outcome = Outcome::kDamaged;
  }
  // Rebuilding cannot supply a password or a security handler, so these two outcomes return at
  // once.
  if (outcome == Outcome::kPassword) return ParseResult::kPassword;
  if (outcome == Outcome::kSecurityHandler) return ParseResult::kSecurityHandler;

  if (outcome == Outcome::kDamaged) {
    // qpdf's own recovery needs a trailer keyword; rebuild the
    // cross-reference data from the object headers and try once more.
    std::uint64_t size = stream_->Size();
    // The repair holds the whole file in memory, hence the bound of 4 GiB, itself still allowed.
    if (size == 0 || size > (std::uint64_t{1} << 32)) return ParseResult::kFormat;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // A short read cuts the buffer to the bytes that arrived, so no zero padding is scanned.
    bytes.resize(stream_->ReadAt(0, bytes.data(), bytes.size()));
    std::optional<std::string> rebuilt = RebuildCrossReference(bytes);
    if (!rebuilt) return ParseResult::kFormat;
    // Kept in a member because the Buffer below only refers to these bytes and qpdf reads objects
    // from them on demand. own_memory frees the Buffer object, not the bytes, so repaired_ must
    // stay unchanged while qpdf_ is in use.
    repaired_ = std::move(*rebuilt);
    try {
      qpdf_ = MakeQuietQpdf();
      auto* buffer = new Buffer(reinterpret_cast<unsigned char*>(repaired_.data()),
                                repaired_.size());
      qpdf_->processInputSource(
          std::make_shared<BufferInputSource>("document", buffer, /*own_memory=*/true),
          password.c_str());
      if (!HasCatalog(*qpdf_)) return ParseResult::kFormat;
    } catch (const QPDFExc& e) {
      // Encryption may come to light only once the rebuilt data can be read, so the error is
      // sorted again.
      Outcome again = Classify(e);
      if (again == Outcome::kPassword) return ParseResult::kPassword;
      if (again == Outcome::kSecurityHandler) return ParseResult::kSecurityHandler;
      return ParseResult::kFormat;
    } catch (...) {
      return ParseResult::kFormat;
    }
  }
  CollectPages();
  return ParseResult::kSuccess;
}

// Flattens the page tree into pages_ in document order, depth first.
bool Document::CollectPages() {
  pages_.clear();
  Object pages = Catalog().Get("Pages");
  std::set<const void*> visited;
  // An explicit stack: page trees from the wild can be deep, and cyclic.
  struct Item {
    Object node;
    int depth;
  };
  std::vector<Item> stack;
  stack.push_back({pages, 0});
  while (!stack.empty() && pages_.size() < static_cast<std::size_t>(base::kMaxPages)) {
    Item item = std::move(stack.back());
    stack.pop_back();
    if (!item.node.IsDict()) continue;
    const void* identity = item.node.Identity();
    // Each node is taken once, which ends cycles; a page listed twice therefore appears once.
    if (!visited.insert(identity).second) continue;
    Object kids = item.node.Get("Kids");
    bool is_leaf = item.node.NameAt("Type") == "Page" || !kids.IsArray();
    if (is_leaf) {
      // A root that has no Kids array and is not itself a Page adds no page.
      if (item.depth > 0 || item.node.NameAt("Type") == "Page") pages_.push_back(item.node);
      continue;
    }
    if (item.depth >= base::kMaxObjectDepth) continue;
    // Pushed last to first, so the first kid is popped first: A, B, C go on as C, B, A.
    for (std::size_t i = kids.Size(); i-- > 0;) stack.push_back({kids.At(i), item.depth + 1});
  }
  return true;
}

}  // namespace engine::syntax
