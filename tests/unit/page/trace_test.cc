// SPDX-License-Identifier: Apache-2.0
// Golden traces: every tests/trace/NAME.content is interpreted on a page
// with the fixed resources below, and its object list, dumped, must equal
// NAME.trace. Set PDFPAGE_MAKE_REF=1 to write the .trace files anew (then
// review the diff before committing it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "unit/page/page_test_support.h"

namespace engine::page {
namespace {

namespace fs = std::filesystem;

const char* kResources =
    "/Font << /F1 5 0 R >> /XObject << /Fm1 6 0 R /Im1 7 0 R >> "
    "/ExtGState << /Half << /ca 0.5 >> >> /Pattern << /P1 8 0 R >>";

std::vector<std::string> ResourceObjects() {
  using testing_support::StreamObject;
  return {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 34 "
          "/Widths [250 500 600] >>",
          StreamObject("/Subtype /Form /BBox [0 0 10 10] /Matrix [1 0 0 1 5 5]", "0 0 5 5 re f"),
          StreamObject("/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                       "/BitsPerComponent 8",
                       "\x80"),
          StreamObject("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 4 4] /XStep 4 "
                       "/YStep 4 /Resources << >>",
                       "0 0 2 2 re f")};
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(TraceTest, ContentFixturesMatchTheirTraces) {
  fs::path dir = fs::path(PDFPAGE_TEST_DATA).parent_path() / "trace";
  bool make_ref = std::getenv("PDFPAGE_MAKE_REF") != nullptr;
  int seen = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".content") continue;
    ++seen;
    testing::LoadedPage page({ReadFile(entry.path()), kResources, ResourceObjects()});
    ASSERT_TRUE(page.Ok()) << entry.path();
    std::string actual = testing::Dump(page.GetPage().Objects(), true);
    fs::path expected_path = fs::path(entry.path()).replace_extension(".trace");
    if (make_ref) std::ofstream(expected_path, std::ios::binary) << actual;
    EXPECT_EQ(actual, ReadFile(expected_path)) << entry.path().filename();
  }
  EXPECT_GT(seen, 0) << "no fixtures in " << dir;
}

}  // namespace
}  // namespace engine::page
