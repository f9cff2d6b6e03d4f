// SPDX-License-Identifier: Apache-2.0
#include "engine/syntax/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace engine::syntax {

// Opens regular files read-only and reads them by absolute offset, for any number of holders of
// one descriptor. Both ways of opening end in OpenPath, a UTF-16 path being converted first. The
// object owns the descriptor from construction on, and it is closed here.
FileStream::~FileStream() {
  if (fd_ >= 0) ::close(fd_);
}

std::shared_ptr<FileStream> FileStream::OpenPath(const char* path) {
  if (path == nullptr || path[0] == '\0') return nullptr;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  // A folder opens for reading on Linux; it is no file stream for us.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int saved = errno;
    ::close(fd);
    // close may overwrite errno, so the value from before it is put back for the caller.
    errno = saved;
    return nullptr;
  }
  // make_shared could not reach the private constructor.
  return std::shared_ptr<FileStream>(
      new FileStream(fd, static_cast<std::uint64_t>(st.st_size > 0 ? st.st_size : 0)));
}

std::shared_ptr<FileStream> FileStream::OpenWidePath(const char16_t* path) {
  if (path == nullptr || path[0] == 0) return nullptr;
  std::string utf8;
  if (!Utf16ToUtf8(path, utf8)) return nullptr;
  return OpenPath(utf8.c_str());
}

// pread leaves the descriptor's own offset alone, so holders do not disturb each other. Short
// reads are continued until the end of file or an error, and bytes read before an error still
// count.
std::size_t FileStream::ReadAt(std::uint64_t offset, void* buffer, std::size_t length) const {
  std::size_t done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < length) {
    ssize_t n = ::pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool Utf16ToUtf8(const char16_t* text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; text[i] != 0; ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      // At the end of the text this reads the terminator, which is no low surrogate, so the pair
      // is refused without reading further.
      char32_t low = text[i + 1];
      if (low < 0xDC00 || low > 0xDFFF) return false;
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written below as F0 9F 98 80.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      // On failure, out keeps what was converted before the bad unit.
      return false;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return true;
}

}  // namespace engine::syntax
