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
// Gives a block back through the release function in force (or free).
void HostFree(void* block);

}  // namespace pdfpage
