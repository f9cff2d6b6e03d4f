// SPDX-License-Identifier: Apache-2.0
// One-page documents built by the tests, loaded through the engine, and a
// text dump of object lists so that expectations read as plain lines.
#pragma once

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "engine/font/font.h"
#include "engine/page/document.h"
#include "engine/page/page.h"
#include "engine/page/page_object.h"
#include "engine/syntax/file_stream.h"
#include "support/fixture_pdf.h"

namespace engine::page::testing {

// Objects 1 to 4 are the catalog, the page tree, the page and its content;
// `extra` bodies become objects 5, 6, ...
struct PageFixture {
  // Page content operators, stored unfiltered as the stream of object 4.
  std::string content;
  // Entries for inside the page's /Resources dictionary, without the outer << >>, which
  // BuildPagePdf adds.
  std::string resources;
  std::vector<std::string> extra;
  // Raw entries added to the catalog dictionary; page_extra does the same for the page dictionary.
  std::string catalog_extra;
  std::string page_extra;
};

// Object numbers follow from the position in this list, and the references 2 0 R, 3 0 R and 4 0 R
// are written out by hand. A new body in the middle would shift these and every 5 0 R in the
// tests.
inline std::string BuildPagePdf(const PageFixture& fixture) {
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R " + fixture.catalog_extra + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << " +
          fixture.resources + " >> " + fixture.page_extra + " >>",
      testing_support::StreamObject("", fixture.content)};
  bodies.insert(bodies.end(), fixture.extra.begin(), fixture.extra.end());
  return testing_support::BuildPdf(bodies);
}

// Holds the document and its first page for as long as a test looks at them. Members are destroyed
// in reverse order, so the page goes before the document it came from. Tests check Ok() before
// using GetPage(), Objects() or At(), which all reach through the page pointer.
class LoadedPage {
 public:
  explicit LoadedPage(const PageFixture& fixture) {
    // Shared by all instances in the process, so each page gets its own file name and a test may
    // have several documents open at once.
    static int counter = 0;
    font::StartFontModule(nullptr);
    std::string path = testing_support::WriteTempFile(
        "page-" + std::to_string(++counter) + ".pdf", BuildPagePdf(fixture));
    document_ = std::make_unique<CPDF_Document>();
    // LoadDoc returns 0 for success. On any other result page_ stays null and Ok() is false.
    loaded_ = document_->LoadDoc(syntax::FileStream::OpenPath(path.c_str()), nullptr) == 0;
    if (loaded_) page_ = document_->LoadPage(0);
  }
  bool Ok() const { return loaded_ && page_; }
  CPDF_Document& Document() { return *document_; }
  Page& GetPage() { return *page_; }
  const std::vector<PageObject>& Objects() const { return page_->Objects().objects; }
  // Gives 0 when there is no page, so a count check fails plainly and does not crash.
  std::size_t Count() const { return page_ ? page_->Objects().objects.size() : 0; }
  template <typename T>
  const T& At(std::size_t i) const {
    // An index past the end or an object of another kind throws, which ends the test there with a
    // failure.
    return std::get<T>(Objects().at(i));
  }

 private:
  std::unique_ptr<CPDF_Document> document_;
  std::unique_ptr<Page> page_;
  bool loaded_ = false;
};

// Rounding noise below 1e-9 prints as 0, which also prevents "-0". The %g format keeps six
// significant digits, so a computed 81.2 reads as 81.2 whatever its last bits are.
inline std::string Num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", std::fabs(v) < 1e-9 ? 0.0 : v);
  return b;
}

inline std::string MatrixText(const base::Matrix& m) {
  return "[" + Num(m.a) + " " + Num(m.b) + " " + Num(m.c) + " " + Num(m.d) + " " + Num(m.e) +
         " " + Num(m.f) + "]";
}

// Counts the nodes from the innermost clip through its parents. A null state or a state without a
// clip gives 0.
inline int ClipDepth(const StateRef& state) {
  int n = 0;
  for (const ClipNode* c = state ? state->clip.get() : nullptr; c; c = c->parent.get()) ++n;
  return n;
}

// Verbs and points are separate lists, and p is the index of the next unused point. A move or a
// line uses one, a curve three and a close none, so a rectangle of four points reads "M0 0 L1 0 L1
// 1 L0 1 Z".
inline std::string PathText(const Path& path) {
  std::string out;
  std::size_t p = 0;
  const auto& pts = path.Points();
  for (PathVerb v : path.Verbs()) {
    // Uses at(), so a path with fewer points than its verbs need throws and does not print stray
    // memory.
    auto pt = [&](std::size_t k) { return Num(pts.at(k).x) + " " + Num(pts.at(k).y); };
    switch (v) {
      case PathVerb::kMove: out += "M" + pt(p) + " "; p += 1; break;
      case PathVerb::kLine: out += "L" + pt(p) + " "; p += 1; break;
      case PathVerb::kCurve: out += "C" + pt(p) + " " + pt(p + 1) + " " + pt(p + 2) + " "; p += 3; break;
      case PathVerb::kClose: out += "Z "; break;
    }
  }
  // Each verb leaves a space behind it; the last one is removed here, and an empty path has none
  // to remove.
  if (!out.empty()) out.pop_back();
  return out;
}

// One line per object: kind, what it draws, its CTM and clip depth; form
// children follow indented.
inline std::string Hex(const float rgb[3]) {
  char b[16];
  // Rounds to the nearest step for components from 0 to 1: 0.5 gives 127.5 + 0.5 = 128, printed as
  // 80, and 1 gives ff.
  auto byte = [](float v) { return static_cast<int>(v * 255 + 0.5f); };
  std::snprintf(b, sizeof b, "#%02x%02x%02x", byte(rgb[0]), byte(rgb[1]), byte(rgb[2]));
  return b;
}

// The paint and line facts of an object's state, for detailed dumps.
inline std::string StateDetail(const GraphicsState& s, bool stroke) {
  std::string out = " fill=" + Hex(s.fill.rgb);
  if (s.fill.pattern) out += "(pattern)";
  if (stroke) out += " stroke=" + Hex(s.stroke.rgb) + " lw=" + Num(s.line_width);
  // Left out at full opacity, so only lines with a changed alpha carry it.
  if (s.fill_alpha != 1) out += " ca=" + Num(s.fill_alpha);
  return out;
}

// Appends to out, so one string is passed down through all nested forms. The type tests are
// resolved at compile time, and each branch uses only the members of its own object kind.
inline void DumpTo(const ObjectList& list, const std::string& indent, std::string& out,
                   bool detail = false) {
  for (const PageObject& object : list.objects) {
    std::visit(
        [&](const auto& o) {
          using T = std::decay_t<decltype(o)>;
          std::string line = indent;
          if constexpr (std::is_same_v<T, PathObject>) {
            line += "path";
            // The star marks the even-odd rule. A path that is neither filled nor stroked prints
            // just "path" and its outline.
            if (o.fill) line += o.fill_rule == FillRule::kEvenOdd ? " fill*" : " fill";
            if (o.stroke) line += " stroke";
            line += " {" + PathText(*o.path) + "}";
          } else if constexpr (std::is_same_v<T, TextObject>) {
            line += "text";
            // Only the translation of each text matrix is printed; rotation and scale do not show
            // in the dump.
            for (const PlacedCode& c : o.codes)
              line += " " + std::to_string(c.code) + "@" + Num(c.text_matrix.e) + "," +
                      Num(c.text_matrix.f);
          } else if constexpr (std::is_same_v<T, ImageObject>) {
            line += "image " + std::to_string(o.image->Width()) + "x" +
                    std::to_string(o.image->Height());
          } else if constexpr (std::is_same_v<T, ShadingObject>) {
            line += "shading " + std::to_string(o.shading->type);
          } else {
            // Reached by form objects alone. A new kind of object without a group member would
            // fail to compile here, a reminder to give it a branch of its own.
            line += "form";
            if (o.group) line += " group";
          }
          line += " ctm=" + MatrixText(o.state->ctm) + " clip=" + std::to_string(ClipDepth(o.state));
          if (detail) {
            // Only path objects carry a stroke flag, so the other kinds never list a stroke colour
            // or line width.
            bool stroke = false;
            if constexpr (std::is_same_v<T, PathObject>) stroke = o.stroke;
            line += StateDetail(*o.state, stroke);
            if constexpr (std::is_same_v<T, TextObject>)
              line += " size=" + Num(o.state->font_size) + " mode=" + std::to_string(o.state->render_mode);
          }
          out += line + "\n";
          // Comes after the form's own line has been written, so the children appear below it, two
          // spaces further in.
          if constexpr (std::is_same_v<T, FormObject>) DumpTo(*o.objects, indent + "  ", out, detail);
        },
        object);
  }
}

inline std::string Dump(const ObjectList& list, bool detail = false) {
  std::string out;
  DumpTo(list, "", out, detail);
  return out;
}

}  // namespace engine::page::testing
