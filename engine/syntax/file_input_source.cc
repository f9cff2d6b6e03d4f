// SPDX-License-Identifier: Apache-2.0
#include "engine/syntax/file_input_source.h"

#include <qpdf/QPDFExc.hh>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace engine::syntax {
namespace {
// Feeds qpdf from the file stream through one window of up to 64 KiB. Reading and line-end search
// call Fill to make the window cover position_, then take bytes from it. Seeking and unreading
// move position_ alone, so they cost no file access until a byte is wanted.
constexpr std::size_t kBufferSize = 64 * 1024;
}

// The stream must not be null. Its size is read through stream_, which works because that member
// is declared ahead of size_.
FileInputSource::FileInputSource(std::shared_ptr<FileStream> stream)
    : stream_(std::move(stream)),
      size_(static_cast<qpdf_offset_t>(stream_->Size())),
      buffer_(kBufferSize) {}

bool FileInputSource::Fill(qpdf_offset_t offset) {
  if (offset >= buffer_start_ &&
      offset < buffer_start_ + static_cast<qpdf_offset_t>(buffer_length_))
    return true;
  if (offset < 0 || offset >= size_) return false;
  buffer_start_ = offset;
  // A failed read leaves a window of length zero, which no offset matches, so the next call reads
  // afresh.
  buffer_length_ = stream_->ReadAt(static_cast<std::uint64_t>(offset), buffer_.data(), kBufferSize);
  return buffer_length_ > 0;
}

size_t FileInputSource::read(char* buffer, size_t length) {
  last_offset = position_;
  std::size_t done = 0;
  while (done < length && Fill(position_)) {
    std::size_t at = static_cast<std::size_t>(position_ - buffer_start_);
    std::size_t n = std::min(length - done, buffer_length_ - at);
    std::memcpy(buffer + done, buffer_.data() + at, n);
    done += n;
    position_ += static_cast<qpdf_offset_t>(n);
  }
  return done;
}

void FileInputSource::seek(qpdf_offset_t offset, int whence) {
  qpdf_offset_t target = offset;
  if (whence == SEEK_CUR) target = position_ + offset;
  if (whence == SEEK_END) target = size_ + offset;
  if (target < 0) throw QPDFExc(qpdf_e_system, name_, "", 0, "seek before start of file");
  position_ = target;
}

void FileInputSource::unreadCh(char) {
  if (position_ > 0) --position_;
}

// From 0 in "ab", CR, LF, "cd" this returns 2 and leaves position_ at 4; with no line end it
// returns where reading stopped.
qpdf_offset_t FileInputSource::findAndSkipNextEOL() {
  qpdf_offset_t result = -1;
  while (Fill(position_)) {
    char c = buffer_[static_cast<std::size_t>(position_ - buffer_start_)];
    if (c == '\r' || c == '\n') {
      if (result < 0) result = position_;
    } else if (result >= 0) {
      return result;
    }
    ++position_;
  }
  return result < 0 ? position_ : result;
}

}  // namespace engine::syntax
