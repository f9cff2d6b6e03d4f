// SPDX-License-Identifier: Apache-2.0
// The output side every stream filter shares: appends to the caller's buffer
// and refuses to let it grow, or even reserve, past the cap. Growth doubles,
// so a stream of single bytes costs amortised constant time, but the last
// step is clamped so a bomb can never make the vector allocate beyond max_out.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/base/bytes.h"

namespace engine::codec::internal {

class ByteSink {
 public:
  ByteSink(base::Bytes& out, std::size_t max_out) : out_(out), max_out_(max_out) {}

  // False when the byte did not fit: the cap is reached.
  bool Put(std::uint8_t b) {
    if (out_.size() >= max_out_) return false;
    Grow(1);
    out_.push_back(b);
    return true;
  }

  // Appends as much of [p, p + n) as fits; false when some of it did not.
  bool Append(const std::uint8_t* p, std::size_t n) {
    std::size_t room = Room();
    std::size_t take = std::min(n, room);
    Grow(take);
    out_.insert(out_.end(), p, p + take);
    return take == n;
  }

  std::size_t Room() const { return out_.size() >= max_out_ ? 0 : max_out_ - out_.size(); }

 private:
  void Grow(std::size_t n) {
    std::size_t need = out_.size() + n;
    if (need <= out_.capacity()) return;
    std::size_t doubled = std::max<std::size_t>(out_.capacity() * 2, 4096);
    out_.reserve(std::max(need, std::min(doubled, max_out_)));
  }

  base::Bytes& out_;
  std::size_t max_out_;
};

}  // namespace engine::codec::internal
