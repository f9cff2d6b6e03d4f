// SPDX-License-Identifier: Apache-2.0
// The content-stream lexer: splits any bytes into operators with their
// operands. Safe on hostile input: every step consumes input, operand
// stacks, nesting and array sizes are bounded, and nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/bytes.h"
#include "engine/base/limits.h"
#include "engine/syntax/object.h"

namespace engine::content {

// Values held by one operator's operands together (arrays' items included):
// a bound on the memory that one operator can claim.
inline constexpr std::size_t kMaxOperandValues = 64 * base::kMaxOperands;
// Largest magnitude of a number operand; larger ones are clamped.
inline constexpr double kMaxNumber = 3.4e38;

enum class OperandKind : std::uint8_t { kNull, kBool, kNumber, kName, kString, kArray, kDict };

struct Operand {
  OperandKind kind = OperandKind::kNull;
  double number = 0;            // kNumber; kBool holds 1 or 0
  std::string text;             // kName: decoded, without the slash; kString: bytes
  std::vector<Operand> items;   // kArray
  syntax::Object dict;          // kDict (values built as PDF objects)

  bool IsNumber() const { return kind == OperandKind::kNumber; }
  bool IsName() const { return kind == OperandKind::kName; }
  bool IsString() const { return kind == OperandKind::kString; }
  bool IsArray() const { return kind == OperandKind::kArray; }
  bool IsDict() const { return kind == OperandKind::kDict; }
};

// One operator and the operands in front of it, oldest first.
struct Operation {
  std::string_view name;  // the keyword, a view into the lexed bytes
  std::vector<Operand> operands;
  // Some operand was dropped (stack, nesting or size caps, stray closers):
  // the operator should not run on what is left.
  bool damaged = false;
  // BI ... ID data EI comes back as one operation named "BI": the image's
  // dictionary (keys as written) and its still-filtered data.
  syntax::Object image_dict;
  base::Bytes image_data;
};

class Lexer {
 public:
  // Components of a colour space named in an inline image's /CS that the
  // lexer cannot tell by itself (a resource name); 0 when unknown. It sizes
  // unfiltered inline image data.
  using ComponentCount = std::function<int(const syntax::Object& color_space)>;

  explicit Lexer(base::ByteSpan data, ComponentCount components = {});

  // The next operator; false at the end of the data (operands with no
  // operator after them are dropped).
  bool Next(Operation& operation);
  std::size_t Offset() const { return pos_; }

 private:
  bool AtEnd() const { return pos_ >= data_.size(); }
  void SkipWhitespace();
  std::string_view Keyword();
  // Reads one value at pos_; false when the token is an operator keyword
  // (left unread) or the data ended.
  bool ReadValue(Operand& out, int depth, std::size_t& values);
  void ReadArray(Operand& out, int depth, std::size_t& values);
  void ReadDict(Operand& out, int depth, std::size_t& values);
  void ReadName(std::string& out);
  void ReadLiteralString(std::string& out);
  void ReadHexString(std::string& out);
  double ReadNumber();
  void SkipNested();
  bool ReadInlineImage(Operation& operation);
  std::size_t InlineDataLength(const syntax::Object& dict) const;
  std::size_t FindInlineImageEnd(std::size_t start, std::size_t& data_end) const;
  bool PlausibleAfter(std::size_t pos) const;

  base::ByteSpan data_;
  std::size_t pos_ = 0;
  ComponentCount components_;
  bool damaged_ = false;
};

// A PDF object of an operand (arrays and dictionaries included).
syntax::Object ToObject(const Operand& operand);
syntax::Object MakeName(std::string_view name);

}  // namespace engine::content
