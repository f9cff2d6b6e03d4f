// SPDX-License-Identifier: Apache-2.0
#include "src/host_allocator.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace pdfpage {

HostAllocator& GlobalHostAllocator() {
  static HostAllocator allocator;
  return allocator;
}

void* HostAlloc(std::uint64_t size) {
  if (size == 0) return nullptr;
  PdfPageAllocateFunction allocate = GlobalHostAllocator().allocate;
  if (allocate) return allocate(size);
  return std::malloc(static_cast<std::size_t>(size));
}

void* HostAllocPixels(std::uint64_t size) {
  if (size == 0) return nullptr;
  if (GlobalHostAllocator().allocate) return HostAlloc(size);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uint64_t kHugePage = 2u << 20;
  if (size >= kHugePage && size <= SIZE_MAX) {
    void* block = nullptr;
    if (posix_memalign(&block, kHugePage, static_cast<std::size_t>(size)) != 0) return nullptr;
    // Only whole huge pages; the advice is a hint and failing it is harmless.
    std::size_t whole = static_cast<std::size_t>(size) & ~(static_cast<std::size_t>(kHugePage) - 1);
    madvise(block, whole, MADV_HUGEPAGE);
    return block;
  }
#endif
  return std::malloc(static_cast<std::size_t>(size));
}

void HostFree(void* block) {
  PdfPageReleaseFunction release = GlobalHostAllocator().release;
  if (release) {
    release(block);
    return;
  }
  std::free(block);
}

}  // namespace pdfpage
