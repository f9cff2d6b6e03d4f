// SPDX-License-Identifier: Apache-2.0
#include "src/host_allocator.h"

#include <cstdlib>

namespace pdfpage {

// Keeps one process-wide pair of host functions, created on first use, and sends block requests
// and releases through it, with malloc or free standing in for a null member.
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

void HostFree(void* block) {
  // Looked up at release time, so a block must go back while the pair that allocated it is still
  // installed.
  PdfPageReleaseFunction release = GlobalHostAllocator().release;
  if (release) {
    release(block);
    return;
  }
  std::free(block);
}

}  // namespace pdfpage
