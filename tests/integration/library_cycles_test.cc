// SPDX-License-Identifier: Apache-2.0
// Starting and stopping the library again and again, with documents opened,
// rendered and read in between, leaves no memory behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/fixture_pdf.h"
#include "support/library.h"

using testing_support::Library;

// Present when the tests run under AddressSanitizer: its count of live bytes
// is exact, where the C library's counts include blocks parked in its
// per-thread caches. LeakSanitizer checks for lost blocks at exit as well.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

// One host session: start, a count, a render by path, an open page with its
// characters and its own render, stop. Returns how many calls went wrong.
int Session(const std::string& path, std::vector<CharacterInfo>& records) {
  auto& lib = Library();
  int faults = 0;
  lib.InitLibray(nullptr);
  int32_t pages = 0;
  faults += lib.GetPageCount(path.c_str(), nullptr, &pages) != 0 || pages != 1;
  PageBitmap bitmap{};
  faults += lib.LoadPage(path.c_str(), 0, 1, nullptr, &bitmap) != 0;
  std::free(bitmap.buffer);
  int32_t status = -1;
  DocumentPageHandle* handle = lib.OpenPdfDocumentPage(path.c_str(), 0, nullptr, &status);
  faults += handle == nullptr;
  int32_t count = 0;
  faults += lib.GetPageCharCount(handle, &count) != 0 || count <= 0;
  if (count > 0 && static_cast<std::size_t>(count) <= records.size())
    faults += lib.FillCharactersInfo(handle, records.data(), static_cast<uint32_t>(count)) != 0;
  bitmap = PageBitmap{};
  faults += lib.LoadPageH(handle, 0, &bitmap) != 0;
  std::free(bitmap.buffer);
  lib.ClosePdfDocumentPage(handle);
  lib.DestroyLibray();
  return faults;
}

TEST(LibraryCyclesTest, StartStopCyclesLeaveNothingBehind) {
  std::string path = testing_support::WriteTempFile(
      "cycles.pdf",
      testing_support::OnePagePdf(
          "BT /F1 12 Tf 10 80 Td (Cycles) Tj /F2 10 Tf 0 -20 Td (again) Tj ET 0 0 1 rg"
          " 10 10 30 30 re f",
          100, 100,
          "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
          " /F2 << /Type /Font /Subtype /TrueType /BaseFont /Georgia,Italic >> >>"));
  std::vector<CharacterInfo> records(64);
  // The first sessions fill what a process keeps once (tables read on first use).
  ASSERT_EQ(Session(path, records), 0);
  ASSERT_EQ(Session(path, records), 0);
  const bool counted = __sanitizer_get_current_allocated_bytes != nullptr;
  std::size_t before = counted ? __sanitizer_get_current_allocated_bytes() : 0;
  int faults = 0;
  for (int i = 0; i < 20; ++i) faults += Session(path, records);
  std::size_t after = counted ? __sanitizer_get_current_allocated_bytes() : 0;
  EXPECT_EQ(faults, 0);
  if (!counted) GTEST_SKIP() << "live bytes are counted only in the sanitizer build";
  // cairo's small pools of freed objects may still fill up; a start, a
  // document or a page that kept anything would leave more each time.
  EXPECT_LT(after, before + 2048) << "grew by " << (after - before) << " bytes";
}

}  // namespace
