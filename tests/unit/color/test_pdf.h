// SPDX-License-Identifier: Apache-2.0
// A throwaway in-memory PDF for building the objects that colour and image
// tests feed to the engine.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <string>

#include "engine/syntax/object.h"

namespace engine::testing {

class TestPdf {
 public:
  TestPdf() { qpdf_.emptyPDF(); }

  // Any object in PDF syntax; "N 0 R" refers to objects made by Stream().
  syntax::Object Parse(const std::string& text) {
    return syntax::Object(QPDFObjectHandle::parse(&qpdf_, text));
  }
  // A stream with the given dictionary and (unfiltered) data.
  syntax::Object Stream(const std::string& dict, const std::string& data) {
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&qpdf_, data);
    QPDFObjectHandle d = QPDFObjectHandle::parse(&qpdf_, dict);
    for (const std::string& key : d.getKeys()) stream.getDict().replaceKey(key, d.getKey(key));
    return syntax::Object(stream);
  }
  // "N 0 R" for a stream made here, for use inside Parse() or Stream() text.
  static std::string Ref(const syntax::Object& object) {
    return std::to_string(object.Handle().getObjectID()) + " 0 R";
  }

 private:
  QPDF qpdf_;
};

// Bytes from a list of values, for sample data.
inline std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

}  // namespace engine::testing
