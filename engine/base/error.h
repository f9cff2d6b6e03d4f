// SPDX-License-Identifier: Apache-2.0
// The engine's one exception type, classified by what the catcher may do.
#pragma once

#include <stdexcept>
#include <string>

namespace engine::base {

enum class ErrorKind {
  kSyntax,       // skip this operator or entry
  kFormat,       // this object is unusable: drop it or fall back
  kLimit,        // a cap was hit: stop this unit, keep what is built
  kUnsupported,  // a feature the engine does not handle
};

class EngineError : public std::runtime_error {
 public:
  EngineError(ErrorKind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  ErrorKind Kind() const { return kind_; }

 private:
  ErrorKind kind_;
};

[[noreturn]] inline void ThrowSyntax(const char* what) {
  throw EngineError(ErrorKind::kSyntax, what);
}
[[noreturn]] inline void ThrowFormat(const char* what) {
  throw EngineError(ErrorKind::kFormat, what);
}
[[noreturn]] inline void ThrowLimit(const char* what) {
  throw EngineError(ErrorKind::kLimit, what);
}

}  // namespace engine::base
