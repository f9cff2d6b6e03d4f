// SPDX-License-Identifier: Apache-2.0
// Read-only, seekable streams over one open file. Shared by every holder;
// the file closes when the last reference goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace engine::syntax {

class FileStream {
 public:
  ~FileStream();
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // Opens an existing file for reading; the bytes of `path` reach the system
  // unchanged. Null when the path is null or empty or the file does not open
  // (or is not a regular file).
  static std::shared_ptr<FileStream> OpenPath(const char* path);
  // The same for a NUL-terminated UTF-16 path, converted to UTF-8; a path
  // that is not valid UTF-16 (an unpaired surrogate) opens nothing.
  static std::shared_ptr<FileStream> OpenWidePath(const char16_t* path);

  // The file's size at open time; 0 when it cannot be told.
  std::uint64_t Size() const { return size_; }
  // Reads up to `length` bytes at `offset`; the number read (0 at the end or
  // on a read error).
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t length) const;

 private:
  FileStream(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  std::uint64_t size_;
};

// UTF-16 (NUL-terminated) to UTF-8; false for an unpaired surrogate.
bool Utf16ToUtf8(const char16_t* text, std::string& out);

}  // namespace engine::syntax
