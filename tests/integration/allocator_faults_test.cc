// SPDX-License-Identifier: Apache-2.0
// A host allocator that fails on the n-th block, for every n that a render
// and an open ask for: each failure ends in status 10 or a null handle, and
// every block the library took is given back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>

#include "support/fixture_pdf.h"
#include "support/library.h"

using testing_support::Library;

namespace {

struct FaultingAllocator {
  static inline int served = 0;    // blocks asked for since the last Arm
  static inline int fail_at = -1;  // the block (0-based) that gets null; -1 none
  static inline std::set<void*> live;

  static void* Allocate(uint64_t size) {
    if (served++ == fail_at) return nullptr;
    void* block = std::malloc(size);
    if (block) live.insert(block);
    return block;
  }
  static void Release(void* block) {
    if (block) {
      EXPECT_EQ(live.erase(block), 1u) << "released a block it never served";
    }
    std::free(block);
  }
  static void Arm(int n) {
    served = 0;
    fail_at = n;
  }
};

// Text, a path and an image, so that a render and a text layer do real work.
std::string PagePath() {
  static const std::string path = testing_support::WriteTempFile(
      "allocator-faults.pdf",
      testing_support::OnePagePdf(
          "0 0 1 rg 10 10 50 50 re f BT /F1 12 Tf 10 80 Td (Faults) Tj ET"
          " q 20 0 0 20 60 10 cm BI /W 2 /H 2 /CS /G /BPC 8 ID \x10\x80\xC0\xFF EI Q",
          100, 100, "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>"));
  return path;
}

// The same path as a host's UTF-16 string (the fixture path is ASCII).
std::u16string WidePath() {
  std::string narrow = PagePath();
  return std::u16string(narrow.begin(), narrow.end());
}

class AllocatorFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FaultingAllocator::Arm(-1);
    FaultingAllocator::live.clear();
    Library().InitLibray(nullptr);
    Library().TAVOSetGlobalAllocator(&FaultingAllocator::Allocate, &FaultingAllocator::Release,
                                     nullptr);
  }
  void TearDown() override {
    Library().TAVOSetGlobalAllocator(nullptr, nullptr, nullptr);
    Library().DestroyLibray();
  }

  // Runs `call` once with no fault to count its blocks, then once per block
  // with that block refused. `call` returns a status and gives back whatever
  // it was handed; a refused block must turn into status 10.
  static void ForEveryBlock(const std::function<int32_t()>& call) {
    const std::set<void*> held = FaultingAllocator::live;  // blocks of the caller's own
    FaultingAllocator::Arm(-1);
    ASSERT_EQ(call(), 0);
    int blocks = FaultingAllocator::served;
    ASSERT_GT(blocks, 0);
    EXPECT_EQ(FaultingAllocator::live, held);
    for (int n = 0; n < blocks; ++n) {
      SCOPED_TRACE("refused block " + std::to_string(n));
      FaultingAllocator::Arm(n);
      EXPECT_EQ(call(), 10);
      EXPECT_EQ(FaultingAllocator::live, held);
    }
    FaultingAllocator::Arm(-1);
  }
};

// The host's side of a delivered raster: it owns the buffer and frees it.
int32_t Deliver(int32_t status, PageBitmap& bitmap) {
  if (status == 10) {
    EXPECT_EQ(bitmap.buffer, nullptr);
  }
  if (bitmap.buffer) {
    EXPECT_EQ(bitmap.bufferSize, bitmap.stride * bitmap.height);
    FaultingAllocator::Release(bitmap.buffer);
  }
  return status;
}

TEST_F(AllocatorFaultsTest, RenderByPath) {
  for (int32_t annotations : {0, 1}) {
    ForEveryBlock([&] {
      PageBitmap bitmap{};
      return Deliver(Library().LoadPage(PagePath().c_str(), 0, annotations, nullptr, &bitmap),
                     bitmap);
    });
    ForEveryBlock([&] {
      PageBitmap bitmap{};
      return Deliver(Library().LoadPageW(WidePath().c_str(), 0, annotations, nullptr, &bitmap),
                     bitmap);
    });
  }
}

TEST_F(AllocatorFaultsTest, RenderOfAnOpenHandle) {
  int32_t status = -1;
  DocumentPageHandle* handle = Library().OpenPdfDocumentPage(PagePath().c_str(), 0, nullptr,
                                                             &status);
  ASSERT_NE(handle, nullptr);
  ForEveryBlock([&] {
    PageBitmap bitmap{};
    return Deliver(Library().LoadPageH(handle, 0, &bitmap), bitmap);
  });
  // The handle still answers after its renders failed.
  int32_t count = 0;
  EXPECT_EQ(Library().GetPageCharCount(handle, &count), 0);
  EXPECT_GT(count, 0);
  Library().ClosePdfDocumentPage(handle);
  EXPECT_TRUE(FaultingAllocator::live.empty());
}

// A handle from either open, checked and closed; the open's status.
int32_t UseAndClose(DocumentPageHandle* handle, int32_t status) {
  EXPECT_EQ(handle == nullptr, status != 0);
  if (handle) {
    int32_t width = 0, height = 0;
    EXPECT_EQ(Library().GetPageDimensions(handle, &width, &height), 0);
    Library().ClosePdfDocumentPage(handle);
  }
  return status;
}

TEST_F(AllocatorFaultsTest, Open) {
  ForEveryBlock([&] {
    int32_t status = -1;
    DocumentPageHandle* handle =
        Library().OpenPdfDocumentPage(PagePath().c_str(), 0, nullptr, &status);
    return UseAndClose(handle, status);
  });
  ForEveryBlock([&] {
    int32_t status = -1;
    DocumentPageHandle* handle =
        Library().OpenPdfDocumentPageW(WidePath().c_str(), 0, nullptr, &status);
    return UseAndClose(handle, status);
  });
}

}  // namespace
