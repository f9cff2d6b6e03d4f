// SPDX-License-Identifier: Apache-2.0
// Every input that once crashed, hung or leaked in a fuzz target, run again
// through the same target body in the ordinary (and the sanitizer) build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/api/fpdf.h"
#include "fuzz/targets.h"
#include "support/fixture_pdf.h"

namespace fuzz {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The kept inputs of one target, in a stable order; dot files hold the folder.
std::vector<fs::path> KeptInputs(std::string_view target) {
  std::vector<fs::path> inputs;
  fs::path folder = fs::path(PDFPAGE_FUZZ_CRASHES) / target;
  if (!fs::is_directory(folder)) return inputs;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
      inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

class ReplayTest : public ::testing::TestWithParam<Target> {
 protected:
  void SetUp() override {
    FPDF_LIBRARY_CONFIG config{2, nullptr, nullptr, 0};
    FPDF_InitLibraryWithConfig(&config);
  }
  void TearDown() override { FPDF_DestroyLibrary(); }

  void Run(const std::vector<std::uint8_t>& input) {
    EXPECT_EQ(GetParam().run(input.data(), input.size()), 0);
  }
};

TEST_P(ReplayTest, KeptInputsRunToTheirEnd) {
  for (const fs::path& path : KeptInputs(GetParam().name)) {
    SCOPED_TRACE(path.string());
    Run(ReadFile(path));
  }
}

// Short and degenerate inputs reach each target's own parameter decoding.
TEST_P(ReplayTest, ShortInputs) {
  for (std::size_t size = 0; size < 8; ++size) {
    SCOPED_TRACE(size);
    Run(std::vector<std::uint8_t>(size, 0xFF));
    Run(std::vector<std::uint8_t>(size, 0x00));
  }
}

// A well-formed document through every target: the whole-file targets then
// walk each of their steps, which damaged inputs rarely reach.
TEST_P(ReplayTest, WellFormedDocument) {
  std::string pdf = testing_support::OnePagePdf("BT /F1 12 Tf 10 10 Td (Hi) Tj ET", 100, 100,
                                                "/Font << /F1 << /Type /Font /Subtype /Type1"
                                                " /BaseFont /Helvetica >> >>");
  Run(std::vector<std::uint8_t>(pdf.begin(), pdf.end()));
}

INSTANTIATE_TEST_SUITE_P(Targets, ReplayTest, ::testing::ValuesIn(Targets()),
                         [](const auto& info) { return std::string(info.param.name); });

// The fixed documents of the wrapping targets load, and a well-formed input
// shows up on their page as it should; a skeleton that stopped loading would
// make its target fuzz nothing but the loader's failure path.
class SkeletonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FPDF_LIBRARY_CONFIG config{2, nullptr, nullptr, 0};
    FPDF_InitLibraryWithConfig(&config);
  }
  void TearDown() override {
    FPDFText_ClosePage(text_);
    FPDF_ClosePage(page_);
    FPDF_CloseDocument(document_);
    FPDF_DestroyLibrary();
  }

  void Open(const std::string& pdf) {
    int status = -1;
    document_ = FPDF_LoadDocument(testing_support::WriteTempFile("skeleton.pdf", pdf).c_str(),
                                  nullptr, &status);
    ASSERT_EQ(status, 0);
    page_ = FPDF_LoadPage(document_, 0);
    ASSERT_NE(page_, nullptr);
    text_ = FPDFText_LoadPage(page_);
  }

  std::vector<int> ObjectTypes() const {
    std::vector<int> types;
    for (int i = 0; i < FPDFPage_CountObjects(page_); ++i)
      types.push_back(FPDFPageObj_GetType(FPDFPage_GetObject(page_, i)));
    return types;
  }

  FPDF_DOCUMENT document_ = nullptr;
  FPDF_PAGE page_ = nullptr;
  FPDF_TEXTPAGE text_ = nullptr;
};

TEST_F(SkeletonTest, ContentReachesEveryResource) {
  Open(ContentDocument(
      "/GS1 gs /CS1 cs 1 sc 0 0 10 10 re f /P1 scn /Pattern cs /P1 scn 0 0 20 20 re f"
      " /Im1 Do /Fm1 Do /Sh1 sh BT /F1 10 Tf (a) Tj /F2 10 Tf (b) Tj ET"));
  EXPECT_EQ(ObjectTypes(), (std::vector<int>{2, 2, 3, 5, 4, 1, 1}));
  // The form's own text comes first, then "a" and "b" from the two fonts.
  int count = FPDFText_CountChars(text_);
  ASSERT_GE(count, 2);
  EXPECT_EQ(FPDFText_GetUnicode(text_, count - 1), u'b');
}

TEST_F(SkeletonTest, FontProgramIsEmbedded) {
  std::ifstream in(testing_support::FixturePath("font/az31.ttf"), std::ios::binary);
  std::string input = std::string(1, '\0') + std::string(std::istreambuf_iterator<char>(in), {});
  ASSERT_GT(input.size(), 100u);
  Open(FontDocument(input));
  ASSERT_GT(FPDFText_CountChars(text_), 0);
  unsigned char embedded = 0;
  EXPECT_EQ(FPDFText_IsFontEmbedded(text_, 0, &embedded), 0);
  EXPECT_EQ(embedded, 1);
}

TEST_F(SkeletonTest, ColorStreamIsUsedByEveryPaint) {
  Open(ColorDocument(std::string(1, '\0') + "{ dup 0.5 mul exch 1 exch sub 0.25 }"));
  EXPECT_EQ(ObjectTypes(), (std::vector<int>{2, 2, 3, 4}));
}

TEST(ReplayFolders, EveryTargetHasItsFolder) {
  for (const Target& target : Targets()) {
    EXPECT_TRUE(fs::is_directory(fs::path(PDFPAGE_FUZZ_CRASHES) / target.name)) << target.name;
  }
}

}  // namespace
}  // namespace fuzz
