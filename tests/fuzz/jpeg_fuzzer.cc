// SPDX-License-Identifier: Apache-2.0
#include "fuzz/targets.h"

// Connects libFuzzer's entry point to the JPEG target, passing the input unchanged.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::FuzzJpeg(data, size);
}
