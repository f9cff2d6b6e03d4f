// SPDX-License-Identifier: Apache-2.0
#include "engine/base/last_error.h"

namespace engine::base {
namespace {
// Keeps one last-error value per thread, starting at 0; reading leaves it unchanged.
thread_local std::uint32_t g_last_error = 0;
}

std::uint32_t GetLastError() { return g_last_error; }
void SetLastError(std::uint32_t value) { g_last_error = value; }

}  // namespace engine::base
