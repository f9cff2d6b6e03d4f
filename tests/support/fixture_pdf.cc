// SPDX-License-Identifier: Apache-2.0
#include "support/fixture_pdf.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace testing_support {

// Assembles PDF files as strings and puts them on disk for tests to open by path. OnePagePdf and
// PagesPdf only compose object bodies; BuildPdf numbers them by position and adds the header,
// cross-reference table and trailer. References such as "3 0 R" are therefore written by hand and
// must match the order of the bodies.
std::string BuildPdf(const std::vector<std::string>& bodies, const std::string& trailer_extra) {
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    // The offset is taken before the object is appended, because the table must point at the first
    // byte of "N 0 obj".
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  std::size_t xref = out.size();
  // The count is one higher than the number of bodies because entry 0 is the head of the free
  // list.
  out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (std::size_t off : offsets) {
    // Each entry must be exactly 20 bytes, including the space before the newline, since readers
    // find entries by multiplication.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R " +
         trailer_extra + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string StreamObject(const std::string& dict_entries, const std::string& data) {
  return "<< " + dict_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
         data + "\nendstream";
}

std::string OnePagePdf(const std::string& content, double width, double height,
                       const std::string& resources, const std::string& page_extra) {
  char box[128];
  std::snprintf(box, sizeof box, "[0 0 %g %g]", width, height);
  return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   std::string("<< /Type /Page /Parent 2 0 R /MediaBox ") + box +
                       " /Contents 4 0 R /Resources << " + resources + " >> " + page_extra + " >>",
                   StreamObject("", content)});
}

std::string PagesPdf(int pages) {
  // Object 2 is a placeholder until the page references are known; pages start at object 3.
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    kids += std::to_string(i + 3) + " 0 R ";
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  }
  bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  return BuildPdf(bodies);
}

std::string WriteTempFile(const std::string& name, const std::string& bytes) {
  static std::string dir = [] {
    char tmpl[] = "/tmp/pdfpage-test-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return std::string(d ? d : "/tmp");
  }();
  std::string path = dir + "/" + name;
  // The temporary stream closes at the end of this statement, so the file is complete before its
  // path is returned. A repeated name overwrites the earlier file.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string FixturePath(const std::string& name) {
  return std::string(PDFPAGE_TEST_DATA) + "/" + name;
}

}  // namespace testing_support
