// SPDX-License-Identifier: Apache-2.0
// Font dictionaries for tests: parsed by qpdf into an empty in-memory PDF,
// with font programs from tests/fixtures/font attached as streams.
#pragma once

#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/last_error.h"
#include "engine/font/font.h"
#include "engine/syntax/object.h"

namespace engine::font {

inline bool operator==(const CharBox& a, const CharBox& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline void PrintTo(const CharBox& b, std::ostream* os) {
  *os << "{" << b.left << ", " << b.top << ", " << b.right << ", " << b.bottom << "}";
}

}  // namespace engine::font

namespace engine::font::testing {

inline std::string FixtureDir() { return std::string(PDFPAGE_TEST_DATA) + "/font"; }

inline std::string ReadFixture(const std::string& name) {
  std::ifstream in(FixtureDir() + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One in-memory document per test; objects stay valid while it lives.
class PdfObjects {
 public:
  PdfObjects() : pdf_(std::make_unique<QPDF>()) {
    pdf_->emptyPDF();
    pdf_->setSuppressWarnings(true);
  }

  QPDFObjectHandle Parse(const std::string& text) {
    return pdf_->makeIndirectObject(QPDFObjectHandle::parse(pdf_.get(), text));
  }
  QPDFObjectHandle Stream(const std::string& data, const std::string& dict = "<< >>") {
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(pdf_.get(), data);
    QPDFObjectHandle extra = QPDFObjectHandle::parse(dict);
    for (const std::string& key : extra.getKeys())
      stream.getDict().replaceKey(key, extra.getKey(key));
    return pdf_->makeIndirectObject(stream);
  }
  // Sets `value` at a path of keys such as "/FontDescriptor/FontFile2";
  // "/DescendantFonts/0/..." steps into an array.
  static void Put(QPDFObjectHandle dict, const std::string& path, QPDFObjectHandle value) {
    std::vector<std::string> keys;
    std::stringstream parts(path.substr(1));
    for (std::string part; std::getline(parts, part, '/');) keys.push_back("/" + part);
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
      dict = keys[i] == "/0" ? dict.getArrayItem(0) : dict.getKey(keys[i]);
    }
    dict.replaceKey(keys.back(), value);
  }

  syntax::Object View(const QPDFObjectHandle& handle) { return syntax::Object(handle); }

  // A font dictionary with fixture programs or streams put at paths.
  syntax::Object Font(const std::string& text,
                      const std::vector<std::pair<std::string, QPDFObjectHandle>>& puts = {}) {
    QPDFObjectHandle dict = Parse(text);
    for (const auto& [path, value] : puts) Put(dict, path, value);
    return View(dict);
  }
  QPDFObjectHandle Program(const std::string& fixture, const std::string& dict = "<< >>") {
    return Stream(ReadFixture(fixture), dict);
  }

 private:
  std::unique_ptr<QPDF> pdf_;
};

// The fixture folder serves as the user font folder, so non-embedded fonts
// named after a fixture get that fixture as their substitute face.
class FontModuleScope {
 public:
  FontModuleScope() {
    dir_ = FixtureDir();
    const char* paths[] = {dir_.c_str(), nullptr};
    StartFontModule(paths);
  }
  ~FontModuleScope() { StartFontModule(nullptr); }

 private:
  std::string dir_;
};

// Runs `load` with the last-error value cleared and tells whether it was set
// to the glyph-failure value.
template <typename F>
bool RaisesGlyphFailure(F&& load) {
  base::SetLastError(0);
  load();
  return base::GetLastError() == base::kGlyphFailure;
}

}  // namespace engine::font::testing
