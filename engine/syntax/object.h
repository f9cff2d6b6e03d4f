// SPDX-License-Identifier: Apache-2.0
// A small, value-type view over one PDF object. Accessors never throw on a
// wrong type or a missing key: they answer with a default, so callers outside
// syntax/ never see qpdf or its exceptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/bytes.h"
#include "engine/base/geometry.h"

class QPDFObjectHandle;

namespace engine::syntax {

// Identity of an indirect object (0 for a direct one); used as cache key.
struct ObjectId {
  int number = 0;
  int generation = 0;
  bool operator==(const ObjectId&) const = default;
  bool operator<(const ObjectId& o) const {
    return number != o.number ? number < o.number : generation < o.generation;
  }
  bool IsIndirect() const { return number != 0; }
};

class Object {
 public:
  Object();  // the null object
  ~Object();
  Object(const Object& other);
  Object& operator=(const Object& other);
  Object(Object&& other) noexcept;
  Object& operator=(Object&& other) noexcept;

  bool IsNull() const;
  bool IsBool() const;
  bool IsNumber() const;
  bool IsInteger() const;
  bool IsName() const;
  bool IsString() const;
  bool IsArray() const;
  bool IsDict() const;  // a stream counts as a dictionary (its own)
  bool IsStream() const;
  // The operand-only kinds that the content lexer produces never appear here.

  bool BoolOr(bool fallback) const;
  double NumberOr(double fallback) const;
  int IntOr(int fallback) const;
  // Name without the leading slash; empty for a non-name.
  std::string Name() const;
  bool IsName(std::string_view name) const { return IsName() && Name() == name; }
  // String bytes as stored (after decryption); empty for a non-string.
  std::string String() const;

  // Arrays.
  std::size_t Size() const;  // 0 for a non-array
  Object At(std::size_t index) const;

  // Dictionaries (and a stream's dictionary).
  Object Get(std::string_view key) const;
  bool Has(std::string_view key) const;
  std::vector<std::string> Keys() const;
  double NumberAt(std::string_view key, double fallback) const { return Get(key).NumberOr(fallback); }
  int IntAt(std::string_view key, int fallback) const { return Get(key).IntOr(fallback); }
  std::string NameAt(std::string_view key) const { return Get(key).Name(); }
  // /Matrix-style six numbers, or nothing when absent or malformed.
  std::optional<base::Matrix> MatrixAt(std::string_view key) const;
  // /BBox-style four numbers (normalised), or nothing.
  std::optional<base::Rect> RectAt(std::string_view key) const;
  // An array of numbers, non-numbers skipped.
  std::vector<double> Numbers() const;

  // Streams. Raw data is decrypted but not decoded. Decoded data runs the
  // filter chain up to (not including) the first image filter, bounded by
  // the engine's stream limit; a damaged stream yields what was decoded.
  base::Bytes RawData() const;
  struct Decoded {
    base::Bytes data;
    // The image filter left undone (DCTDecode, JPXDecode, CCITTFaxDecode,
    // JBIG2Decode), with its parameters, when the chain ends in one.
    std::string image_filter;
    bool complete = true;            // false when a filter failed or a limit was hit
  };
  Decoded DecodedData(std::size_t max_bytes = 0) const;
  // DecodeParms entry of the image filter of the chain, or null.
  Object ImageFilterParams() const;

  ObjectId Id() const;
  // Identity of the underlying object, direct ones included, for cycle checks
  // and caches within one document.
  const void* Identity() const;

  // Escape hatch for syntax/ only.
  explicit Object(const QPDFObjectHandle& handle);
  QPDFObjectHandle& Handle();
  const QPDFObjectHandle& Handle() const;

 private:
  alignas(8) unsigned char storage_[16];
};

}  // namespace engine::syntax
