// SPDX-License-Identifier: Apache-2.0
#include "engine/font/font.h"

#include "engine/base/limits.h"
#include "engine/font/cmap.h"
#include "engine/font/face.h"

namespace engine::font {

// Supplies the defaults that derived fonts build on: one-byte codes, a shared hold on the FreeType
// face, and /ToUnicode text parsed on first use.
Font::Font(FontKind kind, syntax::Object dict) : kind_(kind), dict_(std::move(dict)) {}

Font::~Font() = default;

std::uint32_t Font::NextCode(std::string_view bytes, std::size_t& offset) const {
  if (offset >= bytes.size()) {
    offset = bytes.size();
    return 0;
  }
  return static_cast<std::uint8_t>(bytes[offset++]);
}

bool Font::IsWordSpace(std::uint32_t code, std::size_t code_length) const {
  return code == 32 && code_length == 1;
}

void Font::AdoptFace(std::shared_ptr<LoadedFace> face, bool embedded) {
  face_owner_ = std::move(face);
  // face_ is a raw view into face_owner_, so the two change together. A null face also clears
  // embedded_, whatever the caller passed.
  face_ = face_owner_ ? face_owner_->Get() : nullptr;
  embedded_ = embedded && face_ != nullptr;
}

std::u16string Font::ToUnicodeOf(std::uint32_t code) const {
  if (!to_unicode_read_) {
    // Set before the read, so a font without a usable map is not parsed again for each code.
    to_unicode_read_ = true;
    syntax::Object stream = dict_.Get("ToUnicode");
    if (stream.IsStream()) {
      syntax::Object::Decoded decoded = stream.DecodedData(base::kMaxDecodedStreamBytes);
      to_unicode_ = ToUnicodeMap::Load(decoded.data);
    }
  }
  return to_unicode_ ? to_unicode_->Lookup(code) : std::u16string();
}

}  // namespace engine::font
