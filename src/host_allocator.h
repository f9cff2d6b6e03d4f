// SPDX-License-Identifier: Apache-2.0
// The host's memory functions, for every block that crosses to the host.
#pragma once

#include <cstdint>

#include "pdfpage.h"

namespace pdfpage {

struct HostAllocator {
  PdfPageAllocateFunction allocate = nullptr;  // malloc while null
  PdfPageReleaseFunction release = nullptr;    // free while null
};

// The one process-wide hook; both members null at load.
HostAllocator& GlobalHostAllocator();

// A block of `size` bytes from the host (or malloc); null for a size of 0,
// without calling anything.
void* HostAlloc(std::uint64_t size);
// HostAlloc for a page raster: without a host hook, a large block is
// aligned to and advised for huge pages, since faulting in tens of
// megabytes a small page at a time costs more than the copy that fills them.
void* HostAllocPixels(std::uint64_t size);
// Gives a block back through the release function in force (or free).
void HostFree(void* block);

}  // namespace pdfpage
