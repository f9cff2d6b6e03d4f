// SPDX-License-Identifier: Apache-2.0
// Start, stop, the host allocator and the exported surface, seen by a host.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "support/fixture_pdf.h"
#include "support/library.h"

using testing_support::Library;

namespace {

// The tests look at the library from outside: its dynamic symbols, repeated starts and stops, and
// which allocator supplies the handle records. CountingAllocator keeps its state in static members
// because the callbacks are plain functions without a context argument. The allocator test calls
// Reset before each new phase, so the counts it checks belong to that phase alone. The fixture
// starts the library before each of its tests, and afterwards puts the default allocator back
// before the stop.
struct CountingAllocator {
  static inline int allocations = 0;
  static inline int releases = 0;
  static inline int fail_at = -1;  // the n-th allocation (0-based) returns null
  static inline std::set<void*> live;
  static void* Allocate(uint64_t size) {
    // Just one of these two lines counts a request: the first when a fault is armed, the second
    // when none is. With fail_at at 0 the first request compares 0 with 0, gets null and leaves
    // allocations at 1.
    if (fail_at >= 0 && allocations++ == fail_at) return nullptr;
    if (fail_at < 0) ++allocations;
    void* p = std::malloc(size);
    live.insert(p);
    return p;
  }
  static void Release(void* p) {
    // Releases of null are counted too, so the release totals checked below also rule out needless
    // calls.
    ++releases;
    if (p) live.erase(p);
    std::free(p);
  }
  // Forgets the live blocks without freeing them, so call it only when none are outstanding. It
  // also disarms the fault.
  static void Reset() {
    allocations = releases = 0;
    fail_at = -1;
    live.clear();
  }
};

class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CountingAllocator::Reset();
    Library().InitLibray(nullptr);
  }
  void TearDown() override {
    Library().TAVOSetGlobalAllocator(nullptr, nullptr, nullptr);
    Library().DestroyLibray();
  }
};

TEST(ExportsTest, SharedLibraryExportsExactlyTheFifteenFunctions) {
  std::string command = std::string("nm -D --defined-only ") + PDFPAGE_LIBRARY;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> names;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe)) {
    // Each width in the sscanf format is one less than its buffer, which leaves room for the
    // terminating null.
    char addr[64], type[8], name[512];
    if (std::sscanf(line, "%63s %7s %511s", addr, type, name) == 3) {
      std::string t = type;
      // These letters mark symbols other modules can bind to, weak ones included, so an inline or
      // template function that slips into the export table shows up as an extra name.
      if (t == "T" || t == "D" || t == "B" || t == "R" || t == "W" || t == "V" || t == "u" ||
          t == "i")
        names.insert(name);
    }
  }
  pclose(pipe);
  std::set<std::string> expected = {
      "InitLibray",          "DestroyLibray",        "TAVOSetGlobalAllocator", "GetPageCount",
      "GetPageCountW",       "LoadPage",             "LoadPageW",              "LoadPageH",
      "OpenPdfDocumentPage", "OpenPdfDocumentPageW", "ClosePdfDocumentPage",   "GetPageDimensions",
      "IsFullImage",         "GetPageCharCount",     "FillCharactersInfo"};
  EXPECT_EQ(names, expected);
}

TEST_F(LifecycleTest, StartAndStopInAnyOrderAreHarmless) {
  auto& lib = Library();
  // SetUp has already started the library, so the first call is a real stop and the second finds
  // nothing to stop.
  lib.DestroyLibray();
  lib.DestroyLibray();  // stopped twice
  lib.InitLibray("");
  lib.InitLibray("/nonexistent/fonts");  // already started: ignored
  std::string path = testing_support::WriteTempFile("cycle.pdf", testing_support::PagesPdf(2));
  int32_t pages = 0;
  EXPECT_EQ(lib.GetPageCount(path.c_str(), nullptr, &pages), 0);
  EXPECT_EQ(pages, 2);
  for (int i = 0; i < 3; ++i) {
    lib.DestroyLibray();
    lib.InitLibray(i % 2 ? "/tmp" : nullptr);
    EXPECT_EQ(lib.GetPageCount(path.c_str(), nullptr, &pages), 0);
    EXPECT_EQ(pages, 2);
  }
}

TEST_F(LifecycleTest, HandleRecordsComeFromTheHostAllocatorAndGoBack) {
  auto& lib = Library();
  lib.TAVOSetGlobalAllocator(&CountingAllocator::Allocate, &CountingAllocator::Release,
                             reinterpret_cast<void*>(0x1234));
  std::string path = testing_support::WriteTempFile("alloc.pdf", testing_support::PagesPdf(1));
  int32_t status = -7;
  DocumentPageHandle* h = lib.OpenPdfDocumentPage(path.c_str(), 0, nullptr, &status);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(CountingAllocator::allocations, 1);
  lib.ClosePdfDocumentPage(h);
  EXPECT_EQ(CountingAllocator::releases, 1);
  EXPECT_TRUE(CountingAllocator::live.empty());

  // Failed opens give back the one record they took.
  CountingAllocator::Reset();
  // Page indexes start at 0, so index 1 is just past the end of this one-page file.
  EXPECT_EQ(lib.OpenPdfDocumentPage(path.c_str(), 1, nullptr, &status), nullptr);
  EXPECT_EQ(status, 9);
  EXPECT_EQ(lib.OpenPdfDocumentPage("/nonexistent.pdf", 0, nullptr, &status), nullptr);
  EXPECT_EQ(status, 2);
  // Two failed opens make two requests and two releases: the record is taken before the path or
  // the page index is found to be bad.
  EXPECT_EQ(CountingAllocator::allocations, 2);
  EXPECT_EQ(CountingAllocator::releases, 2);
  EXPECT_TRUE(CountingAllocator::live.empty());

  // A record the host cannot supply: no handle, nothing left behind.
  CountingAllocator::Reset();
  CountingAllocator::fail_at = 0;
  EXPECT_EQ(lib.OpenPdfDocumentPage(path.c_str(), 0, nullptr, &status), nullptr);
  EXPECT_EQ(status, 10);
  EXPECT_TRUE(CountingAllocator::live.empty());

  // Two nulls give every later block back to malloc and free.
  lib.TAVOSetGlobalAllocator(nullptr, nullptr, nullptr);
  // Zeroed after the switch, so a single block still routed to the old callbacks would show in the
  // counts below.
  CountingAllocator::Reset();
  h = lib.OpenPdfDocumentPage(path.c_str(), 0, nullptr, &status);
  ASSERT_NE(h, nullptr);
  lib.ClosePdfDocumentPage(h);
  EXPECT_EQ(CountingAllocator::allocations, 0);
  EXPECT_EQ(CountingAllocator::releases, 0);
  lib.ClosePdfDocumentPage(nullptr);
}

}  // namespace
