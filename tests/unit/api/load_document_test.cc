// SPDX-License-Identifier: Apache-2.0
// The engine's loaders: the status out-parameter and the last-error value.
#include <gtest/gtest.h>

#include <thread>

#include "engine/api/fpdf.h"
#include "support/fixture_pdf.h"

namespace {

using testing_support::FixturePath;
using testing_support::WriteTempFile;

// Checks how FPDF_LoadDocument reports through two channels: the status argument and the calling
// thread's last-error value. The fixture starts the engine and zeroes that value before each test,
// because it belongs to the thread and could carry over from an earlier one.
class LoadDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FPDF_LIBRARY_CONFIG config{2, nullptr, nullptr, 0};
    FPDF_InitLibraryWithConfig(&config);
    FPDF_SetLastError(0);
  }
  void TearDown() override { FPDF_DestroyLibrary(); }
};

TEST_F(LoadDocumentTest, StatusAndLastErrorPerCase) {
  struct Case {
    std::string path;
    const char* password;
    int status;
    unsigned long last_error;  // what the thread holds afterwards, from 99
  } cases[] = {
      {"/no/such/file.pdf", nullptr, 2, 99},
      {WriteTempFile("zero.pdf", ""), nullptr, 3, 3},
      {FixturePath("enc-rc4-128.pdf"), "wrong", 4, 4},
      {FixturePath("enc-rc4-128.pdf"), nullptr, 4, 4},
      {FixturePath("enc-other-handler.pdf"), nullptr, 5, 5},
      {FixturePath("enc-rc4-128.pdf"), "owner", 0, 99},
      {FixturePath("plain.pdf"), "anything", 0, 99},
  };
  for (const Case& c : cases) {
    // 99 and -42 are values no case expects as a status, so they reveal what was written. A
    // missing file returns 2 but leaves 99 in the thread; a successful load leaves it too.
    FPDF_SetLastError(99);
    int status = -42;
    FPDF_DOCUMENT doc = FPDF_LoadDocument(c.path.c_str(), c.password, &status);
    EXPECT_EQ(status, c.status) << c.path;
    EXPECT_EQ(doc != nullptr, c.status == 0) << c.path;
    EXPECT_EQ(FPDF_GetLastError(), c.last_error) << c.path;
    FPDF_CloseDocument(doc);
  }
}

TEST_F(LoadDocumentTest, LastErrorBelongsToTheCallingThread) {
  FPDF_SetLastError(7);
  unsigned long seen = 1;
  // The new thread sees 0 and not 7, and its own 12 must not replace the 7 here. The join comes
  // before seen is read.
  std::thread other([&] {
    seen = FPDF_GetLastError();
    FPDF_SetLastError(12);
  });
  other.join();
  EXPECT_EQ(seen, 0u);
  EXPECT_EQ(FPDF_GetLastError(), 7u);
}

}  // namespace
