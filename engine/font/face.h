// SPDX-License-Identifier: Apache-2.0
// FreeType faces with what keeps them alive: the process-wide library, and
// for embedded programs the program's bytes, which FreeType reads from for
// as long as the face lives.
#pragma once

#include <memory>
#include <string>

#include "engine/base/bytes.h"
#include "engine/font/font.h"

namespace engine::font {

class FreeTypeLibrary;

class LoadedFace {
 public:
  LoadedFace(std::shared_ptr<FreeTypeLibrary> library, FaceHandle face, base::Bytes bytes);
  ~LoadedFace();
  LoadedFace(const LoadedFace&) = delete;
  LoadedFace& operator=(const LoadedFace&) = delete;

  FaceHandle Get() const { return face_; }
  // Shared faces are handed to one font after another; each glyph map must
  // start from the character map that FreeType chose when it opened the face,
  // not from whatever the previous font left selected.
  void RestoreInitialCharmap();

 private:
  std::shared_ptr<FreeTypeLibrary> library_;
  FaceHandle face_;
  base::Bytes bytes_;
  int initial_charmap_ = -1;
};

// A face of a font program held in memory, owned by the caller; null when
// FreeType refuses the program.
std::shared_ptr<LoadedFace> OpenMemoryFace(base::Bytes bytes);

// A face of an installed file, cached for the process and shared; null when
// the file is missing or refused.
std::shared_ptr<LoadedFace> OpenSystemFace(const std::string& path, int face_index);

// A font of the user font folders matching a PostScript or family name
// (compared without case, spaces, hyphens and commas), preferring the given
// style; null when none matches.
std::shared_ptr<LoadedFace> FindUserFace(const std::string& name, bool bold, bool italic);

// True while the module holds a FreeType library (started explicitly or on
// first use).
bool FontModuleRunning();

}  // namespace engine::font
