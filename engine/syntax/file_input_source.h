// SPDX-License-Identifier: Apache-2.0
// qpdf's input over our file stream, buffered, read-only.
#pragma once

#include <qpdf/InputSource.hh>

#include <memory>
#include <string>
#include <vector>

#include "engine/syntax/file_stream.h"

namespace engine::syntax {

// Adapts the shared file stream to the input interface qpdf parses from. It keeps its own position
// and one buffered window, so several sources can share a stream, but one source must not be used
// from two threads at once.
class FileInputSource final : public InputSource {
 public:
  explicit FileInputSource(std::shared_ptr<FileStream> stream);

  qpdf_offset_t findAndSkipNextEOL() override;
  std::string const& getName() const override { return name_; }
  qpdf_offset_t tell() override { return position_; }
  void seek(qpdf_offset_t offset, int whence) override;
  void rewind() override { position_ = 0; }
  size_t read(char* buffer, size_t length) override;
  void unreadCh(char ch) override;

 private:
  bool Fill(qpdf_offset_t offset);

  std::shared_ptr<FileStream> stream_;
  std::string name_ = "document";
  qpdf_offset_t size_ = 0;
  qpdf_offset_t position_ = 0;
  std::vector<char> buffer_;
  // File offset of buffer_[0]; only the first buffer_length_ bytes after it are valid.
  qpdf_offset_t buffer_start_ = 0;
  std::size_t buffer_length_ = 0;
};

}  // namespace engine::syntax
