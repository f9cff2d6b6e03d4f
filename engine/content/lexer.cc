// SPDX-License-Identifier: Apache-2.0
#include "engine/content/lexer.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/content/operators.h"

namespace engine::content {
namespace {

enum CharClass : std::uint8_t { kRegular = 0, kSpace = 1, kDelimiter = 2 };

// Bytes not listed stay regular, those from 0x80 up included, so a run of binary data can read as
// one long token.
constexpr std::array<std::uint8_t, 256> kClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c : {0, 9, 10, 12, 13, 32}) t[static_cast<std::size_t>(c)] = kSpace;
  for (char c : std::string_view("()<>[]{}/%")) t[static_cast<unsigned char>(c)] = kDelimiter;
  return t;
}();

bool IsSpace(std::uint8_t c) { return kClass[c] == kSpace; }
bool IsRegular(std::uint8_t c) { return kClass[c] == kRegular; }
bool IsNumberStart(std::uint8_t c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}
bool IsPrintable(std::uint8_t c) { return c > 0x20 && c < 0x7F; }

int HexValue(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                             1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};

// The digits of a number token; "-.5", "4.", "--5" and exponents are
// tolerated, as writers produce them, and anything after the numeric prefix
// is ignored.
double ParseNumber(const std::uint8_t* p, const std::uint8_t* end) {
  // One minus anywhere in the run of signs makes the number negative, so "--5" is -5.
  bool negative = false;
  while (p < end && (*p == '+' || *p == '-')) negative |= (*p++ == '-');
  std::uint64_t mantissa = 0;
  int digits = 0;
  int exponent = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    // Eighteen digits fit 64 bits. Further integer digits only raise the exponent: twenty digits
    // keep the first 18 and an exponent of 2.
    if (digits < 18) {
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
      ++digits;
    } else {
      ++exponent;
    }
  }
  if (p < end && *p == '.') {
    for (++p; p < end && *p >= '0' && *p <= '9'; ++p) {
      // Digits past the eighteenth are dropped here without touching the exponent. "12.34" ends as
      // mantissa 1234 and exponent -2.
      if (digits < 18) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
        ++digits;
        --exponent;
      }
    }
  }
  if (p + 1 < end && (*p == 'e' || *p == 'E')) {
    const std::uint8_t* q = p + 1;
    bool exp_negative = false;
    if (*q == '+' || *q == '-') exp_negative = (*q++ == '-');
    int e = 0;
    for (; q < end && *q >= '0' && *q <= '9'; ++q) e = std::min(e * 10 + (*q - '0'), 1000);
    exponent += exp_negative ? -e : e;
  }
  double value = static_cast<double>(mantissa);
  // A zero mantissa skips the scaling, where 0 times infinity would give NaN.
  if (exponent != 0 && mantissa != 0) {
    if (exponent < 0 && exponent >= -18) {
      value /= kPow10[-exponent];
    } else {
      value *= std::pow(10.0, exponent);
    }
  }
  // Brings infinity, as from 1e999, down to the limit too.
  if (!(value <= kMaxNumber)) value = kMaxNumber;
  return negative ? -value : value;
}

// Fixed notation, since PDF reals have no exponent form. Trailing zeros go but one digit stays
// after the point: 0.5 gives "0.5", 1e-12 gives "0.0".
std::string FormatReal(double v) {
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "%.10f", v);
  std::string s(buffer);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.push_back('0');
  }
  return s;
}

// Recurses through array items, to a depth that ReadArray limits for operands it has read. qpdf
// may throw here; ToObject and PutKey catch it.
QPDFObjectHandle BuildObject(const Operand& operand) {
  switch (operand.kind) {
    case OperandKind::kNull:
      return QPDFObjectHandle::newNull();
    case OperandKind::kBool:
      return QPDFObjectHandle::newBool(operand.number != 0);
    case OperandKind::kNumber: {
      double v = operand.number;
      // Whole numbers become integers. Below 9.0e15 a double holds each one exactly, so the cast
      // loses nothing.
      if (v == std::trunc(v) && std::fabs(v) < 9.0e15)
        return QPDFObjectHandle::newInteger(static_cast<long long>(v));
      return QPDFObjectHandle::newReal(FormatReal(v));
    }
    case OperandKind::kName:
      return QPDFObjectHandle::newName("/" + operand.text);
    case OperandKind::kString:
      return QPDFObjectHandle::newString(operand.text);
    case OperandKind::kArray: {
      QPDFObjectHandle array = QPDFObjectHandle::newArray();
      for (const Operand& item : operand.items) array.appendItem(BuildObject(item));
      return array;
    }
    case OperandKind::kDict:
      // The operand already holds a qpdf dictionary, which is passed on as it is. It is missing if
      // NewDict failed, and null takes its place.
      return operand.dict.IsDict() ? operand.dict.Handle() : QPDFObjectHandle::newNull();
  }
  return QPDFObjectHandle::newNull();
}

// Adds a key to a dictionary operand under construction.
void PutKey(Operand& dict, const std::string& key, const Operand& value) {
  try {
    // PDF treats a null value as an absent key. A repeated key keeps its last value that is not
    // null.
    if (value.kind == OperandKind::kNull) return;
    dict.dict.Handle().replaceKey("/" + key, BuildObject(value));
  } catch (...) {
    // A value qpdf refuses is left out of the dictionary.
  }
}

Operand NewDict() {
  Operand d;
  d.kind = OperandKind::kDict;
  try {
    d.dict = syntax::Object(QPDFObjectHandle::newDictionary());
  } catch (...) {
  }
  return d;
}

}  // namespace

syntax::Object ToObject(const Operand& operand) {
  try {
    return syntax::Object(BuildObject(operand));
  } catch (...) {
    return syntax::Object();
  }
}

syntax::Object MakeName(std::string_view name) {
  try {
    return syntax::Object(QPDFObjectHandle::newName("/" + std::string(name)));
  } catch (...) {
    return syntax::Object();
  }
}

// components may be empty. It is asked only for an inline image's colour space that
// DeviceComponents does not know.
Lexer::Lexer(base::ByteSpan data, ComponentCount components)
    : data_(data), components_(std::move(components)) {}

// A comment counts as whitespace. Its end of line is left for the next round of the loop.
void Lexer::SkipWhitespace() {
  while (pos_ < data_.size()) {
    std::uint8_t c = data_[pos_];
    if (IsSpace(c)) {
      ++pos_;
    } else if (c == '%') {
      while (pos_ < data_.size() && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
    } else {
      return;
    }
  }
}

// Returns a view into the input, not a copy, and an empty one if a delimiter or space is next.
std::string_view Lexer::Keyword() {
  std::size_t start = pos_;
  while (pos_ < data_.size() && IsRegular(data_[pos_])) ++pos_;
  return std::string_view(reinterpret_cast<const char*>(data_.data()) + start, pos_ - start);
}

// Collects operands until an operator ends them. Operands with no operator before the end of the
// data give false, with the name left empty.
bool Lexer::Next(Operation& operation) {
  operation.name = {};
  operation.operands.clear();
  operation.image_dict = syntax::Object();
  operation.image_data.clear();
  damaged_ = false;
  // Counts nested values too, across all operands of this operation, so a deep or wide array
  // cannot slip past the operand limit.
  std::size_t values = 0;
  for (;;) {
    SkipWhitespace();
    if (AtEnd()) return false;
    std::uint8_t c = data_[pos_];
    if (c == ')' || c == '>' || c == ']' || c == '{' || c == '}') {
      ++pos_;  // a stray closer or PostScript brace: nothing to keep
      continue;
    }
    Operand operand;
    if (ReadValue(operand, 0, values)) {
      // Operands over the limit are still read, to keep the position right, but dropped; the
      // operator is returned with the first ones.
      if (operation.operands.size() >= base::kMaxOperands || values > kMaxOperandValues) {
        damaged_ = true;
      } else {
        operation.operands.push_back(std::move(operand));
      }
      continue;
    }
    // ReadValue left a regular byte here, every delimiter being dealt with above, so Keyword takes
    // at least one byte and the lexer cannot stall.
    operation.name = Keyword();
    // The result can be ignored: both failures set damaged_, which is copied only after this call.
    if (operation.name == "BI") ReadInlineImage(operation);
    operation.damaged = damaged_;
    return true;
  }
}

// On false the position is at the byte that is no value and the count is unchanged, so the caller
// can read an operator or skip a closer.
bool Lexer::ReadValue(Operand& out, int depth, std::size_t& values) {
  SkipWhitespace();
  if (AtEnd()) return false;
  std::uint8_t c = data_[pos_];
  // Counted before containers recurse, so that a parent counts along with its items; both failures
  // below take it back.
  ++values;
  switch (c) {
    case '/':
      ++pos_;
      out.kind = OperandKind::kName;
      ReadName(out.text);
      return true;
    case '(':
      ++pos_;
      out.kind = OperandKind::kString;
      ReadLiteralString(out.text);
      return true;
    case '<':
      if (pos_ + 1 < data_.size() && data_[pos_ + 1] == '<') {
        pos_ += 2;
        ReadDict(out, depth + 1, values);
      } else {
        ++pos_;
        out.kind = OperandKind::kString;
        ReadHexString(out.text);
      }
      return true;
    case '[':
      ++pos_;
      ReadArray(out, depth + 1, values);
      return true;
    default:
      break;
  }
  // Only closers and braces get here. They are left in place since their meaning depends on the
  // caller: ] ends an array but is stray elsewhere.
  if (!IsRegular(c)) {
    --values;
    return false;
  }
  if (IsNumberStart(c)) {
    out.kind = OperandKind::kNumber;
    out.number = ReadNumber();
    return true;
  }
  std::size_t start = pos_;
  std::string_view word = Keyword();
  if (word == "true" || word == "false") {
    out.kind = OperandKind::kBool;
    out.number = word == "true" ? 1 : 0;
    return true;
  }
  if (word == "null") {
    out.kind = OperandKind::kNull;
    return true;
  }
  pos_ = start;  // an operator: the caller reads it
  --values;
  return false;
}

// Starts just after the [ and stops after the matching ], at the end of the data or before an
// operator.
void Lexer::ReadArray(Operand& out, int depth, std::size_t& values) {
  out.kind = OperandKind::kArray;
  // Too deep: the whole array becomes null, and SkipNested moves past its end so that the outer
  // container goes on in step.
  if (depth > base::kMaxObjectDepth) {
    damaged_ = true;
    out.kind = OperandKind::kNull;
    SkipNested();
    return;
  }
  for (;;) {
    SkipWhitespace();
    if (AtEnd()) return;
    std::uint8_t c = data_[pos_];
    if (c == ']') {
      ++pos_;
      return;
    }
    if (c == ')' || c == '>' || c == '{' || c == '}') {
      ++pos_;
      continue;
    }
    Operand item;
    if (!ReadValue(item, depth, values)) {
      // An operator inside an array: the array was never closed. End it here
      // so the operator still runs (on "[(a) TJ" TJ gets its array).
      return;
    }
    if (values <= kMaxOperandValues) {
      out.items.push_back(std::move(item));
    } else {
      damaged_ = true;
    }
  }
}

void Lexer::ReadDict(Operand& out, int depth, std::size_t& values) {
  if (depth > base::kMaxObjectDepth) {
    damaged_ = true;
    out.kind = OperandKind::kNull;
    SkipNested();
    return;
  }
  out = NewDict();
  std::string key;
  for (;;) {
    SkipWhitespace();
    if (AtEnd()) return;
    std::uint8_t c = data_[pos_];
    if (c == '>') {
      pos_ += (pos_ + 1 < data_.size() && data_[pos_ + 1] == '>') ? 2 : 1;
      return;
    }
    if (c != '/') {
      Operand junk;  // a key that is not a name: skipped with its value
      if (!ReadValue(junk, depth, values)) {
        if (IsRegular(c)) return;  // an operator: the dictionary was never closed
        // A stray closer or brace: stepping over it keeps the loop moving.
        ++pos_;
      }
      continue;
    }
    ++pos_;
    ReadName(key);
    SkipWhitespace();
    Operand value;
    if (!AtEnd() && data_[pos_] == '>') continue;  // a key without a value
    // No value here means an operator, a stray delimiter or the end; the dictionary ends with the
    // keys it has.
    if (!ReadValue(value, depth, values)) return;
    if (values <= kMaxOperandValues) {
      PutKey(out, key, value);
    } else {
      damaged_ = true;
    }
  }
}

void Lexer::ReadName(std::string& out) {
  out.clear();
  while (pos_ < data_.size() && IsRegular(data_[pos_])) {
    std::uint8_t c = data_[pos_++];
    // "A#20B" gives "A B". Without two hex digits after it the # stays as an ordinary character.
    if (c == '#' && pos_ + 1 < data_.size()) {
      int hi = HexValue(data_[pos_]);
      int lo = HexValue(data_[pos_ + 1]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        pos_ += 2;
        continue;
      }
    }
    out.push_back(static_cast<char>(c));
  }
}

void Lexer::ReadLiteralString(std::string& out) {
  out.clear();
  // Inner brackets that balance are part of the text: "(a(b)c)" gives "a(b)c", and only the ) at
  // depth 0 ends it.
  int nesting = 0;
  while (pos_ < data_.size()) {
    std::uint8_t c = data_[pos_++];
    if (c == ')') {
      if (nesting == 0) return;
      --nesting;
    } else if (c == '(') {
      ++nesting;
    } else if (c == '\r') {
      // An end of line in a string reads as one newline, however written.
      if (pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
      c = '\n';
    } else if (c == '\\') {
      if (pos_ >= data_.size()) return;
      std::uint8_t e = data_[pos_++];
      switch (e) {
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        // A backslash at the end of a line joins it to the next. The continue skips the append
        // below, so neither byte gets into the string.
        case '\r':
          if (pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
          continue;
        case '\n':
          continue;
        default:
          if (e >= '0' && e <= '7') {
            int v = e - '0';
            // At most three octal digits: \0053 is byte 5 and then the character 3. A value over
            // 255 keeps its low 8 bits, so \777 gives 255.
            for (int i = 0; i < 2 && pos_ < data_.size() && data_[pos_] >= '0' &&
                            data_[pos_] <= '7';
                 ++i) {
              v = v * 8 + (data_[pos_++] - '0');
            }
            c = static_cast<std::uint8_t>(v & 0xFF);
          } else {
            c = e;  // \( \) \\ and unknown escapes: the character itself
          }
      }
    }
    out.push_back(static_cast<char>(c));
  }
}

void Lexer::ReadHexString(std::string& out) {
  out.clear();
  int pending = -1;
  while (pos_ < data_.size()) {
    std::uint8_t c = data_[pos_++];
    if (c == '>') break;
    int v = HexValue(c);
    if (v < 0) continue;  // whitespace and stray bytes are skipped
    if (pending < 0) {
      pending = v;
    } else {
      out.push_back(static_cast<char>(pending * 16 + v));
      pending = -1;
    }
  }
  // An odd last digit counts as if followed by 0: <901FA> gives 90 1F A0.
  if (pending >= 0) out.push_back(static_cast<char>(pending * 16));
}

// Takes the whole regular run and not just the numeric prefix, so the rest of "1.2abc" does not
// turn up as an operator.
double Lexer::ReadNumber() {
  std::size_t start = pos_;
  while (pos_ < data_.size() && IsRegular(data_[pos_])) ++pos_;
  return ParseNumber(data_.data() + start, data_.data() + pos_);
}

// Entered just past an opener, hence level 1. It counts instead of recursing, so the nesting it
// skips costs no stack; arrays and dictionaries share one count.
void Lexer::SkipNested() {
  std::size_t level = 1;
  std::string scratch;
  while (level > 0 && !AtEnd()) {
    SkipWhitespace();
    if (AtEnd()) return;
    std::uint8_t c = data_[pos_];
    bool pair = pos_ + 1 < data_.size() && data_[pos_ + 1] == c;
    if (c == '[' || (c == '<' && pair)) {
      ++level;
      pos_ += c == '[' ? 1 : 2;
    } else if (c == ']' || (c == '>' && pair)) {
      --level;
      pos_ += c == ']' ? 1 : 2;
    } else if (c == '(') {
      // Strings are read properly so that brackets inside them do not count.
      ++pos_;
      ReadLiteralString(scratch);
    } else if (c == '<') {
      ++pos_;
      ReadHexString(scratch);
    } else if (IsRegular(c)) {
      Keyword();
    } else {
      ++pos_;
    }
  }
}

// Inline images ------------------------------------------------------------

bool Lexer::ReadInlineImage(Operation& operation) {
  Operand dict = NewDict();
  std::size_t values = 0;
  std::string key;
  bool found_id = false;
  while (!found_id) {
    SkipWhitespace();
    if (AtEnd()) {
      damaged_ = true;
      return false;
    }
    std::uint8_t c = data_[pos_];
    if (c == '/') {
      ++pos_;
      ReadName(key);
      Operand value;
      // When no value follows, the position stays put and the next round sees what is there, ID
      // for instance.
      if (ReadValue(value, 1, values)) PutKey(dict, key, value);
      continue;
    }
    if (IsRegular(c) && !IsNumberStart(c)) {
      std::size_t start = pos_;
      std::string_view word = Keyword();
      // Binary data may follow ID with no space: only the two bytes count.
      if (word.substr(0, 2) == "ID") {
        // Keyword may have run on into the image bytes, so the position goes back to just after
        // ID.
        pos_ = start + 2;
        found_id = true;
      } else if (word == "EI") {
        damaged_ = true;
        return false;
      }
      continue;
    }
    Operand junk;
    if (!ReadValue(junk, 1, values)) ++pos_;
  }
  // Only one byte is the separator; the next may be image data that happens to look like a space.
  if (pos_ < data_.size() && IsSpace(data_[pos_])) ++pos_;
  operation.image_dict = dict.dict;

  std::size_t start = pos_;
  // Called while pos_ is at the data, because it measures what is left from there.
  std::size_t length = InlineDataLength(dict.dict);
  if (length > 0 && length <= data_.size() - start) {
    // The computed length is believed only if EI follows it, after optional whitespace. Otherwise
    // the search below decides.
    std::size_t p = start + length;
    while (p < data_.size() && IsSpace(data_[p])) ++p;
    if (p + 1 < data_.size() && data_[p] == 'E' && data_[p + 1] == 'I' &&
        (p + 2 == data_.size() || !IsRegular(data_[p + 2]))) {
      operation.image_data.assign(data_.begin() + static_cast<std::ptrdiff_t>(start),
                                  data_.begin() + static_cast<std::ptrdiff_t>(start + length));
      pos_ = p + 2;
      return true;
    }
  }
  std::size_t data_end = start;
  pos_ = FindInlineImageEnd(start, data_end);
  operation.image_data.assign(data_.begin() + static_cast<std::ptrdiff_t>(start),
                              data_.begin() + static_cast<std::ptrdiff_t>(data_end));
  return true;
}

namespace {

int DeviceComponents(const syntax::Object& cs) {
  std::string name = cs.IsArray() ? cs.At(0).Name() : cs.Name();
  if (name == "G" || name == "DeviceGray" || name == "CalGray") return 1;
  if (name == "RGB" || name == "DeviceRGB" || name == "CalRGB" || name == "Lab") return 3;
  if (name == "CMYK" || name == "DeviceCMYK") return 4;
  if (name == "I" || name == "Indexed") return 1;
  return 0;
}

syntax::Object Either(const syntax::Object& dict, std::string_view short_key,
                      std::string_view long_key) {
  syntax::Object v = dict.Get(short_key);
  return v.IsNull() ? dict.Get(long_key) : v;
}

}  // namespace

// Bytes of unfiltered image data, or 0 when they cannot be told.
std::size_t Lexer::InlineDataLength(const syntax::Object& dict) const {
  syntax::Object filter = Either(dict, "F", "Filter");
  if (!filter.IsNull() && !(filter.IsArray() && filter.Size() == 0)) return 0;
  int width = Either(dict, "W", "Width").IntOr(0);
  int height = Either(dict, "H", "Height").IntOr(0);
  if (width <= 0 || height <= 0) return 0;
  bool mask = Either(dict, "IM", "ImageMask").BoolOr(false);
  // A mask has one bit per pixel whatever BitsPerComponent says.
  int bpc = mask ? 1 : Either(dict, "BPC", "BitsPerComponent").IntOr(0);
  if (bpc <= 0 || bpc > 32) return 0;
  int components = 1;
  if (!mask) {
    syntax::Object cs = Either(dict, "CS", "ColorSpace");
    components = DeviceComponents(cs);
    if (components == 0 && components_) components = components_(cs);
  }
  if (components <= 0 || components > 32) return 0;
  std::uint64_t bits = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(components) *
                       static_cast<std::uint64_t>(bpc);
  // Rows are padded to whole bytes: 10 pixels of 1 bit take 2 bytes.
  std::uint64_t row = (bits + 7) / 8;
  std::uint64_t remaining = data_.size() - pos_;
  // Dividing avoids a product that could overflow 64 bits before it is compared.
  if (row == 0 || row > remaining || static_cast<std::uint64_t>(height) > remaining / row) return 0;
  return static_cast<std::size_t>(row * static_cast<std::uint64_t>(height));
}

// Finds "EI" after filtered data, where the data's own bytes may contain
// "EI": the one that counts has whitespace before it, a non-regular byte or
// the end after it, and content after it that lexes as operators. Returns
// the offset after EI and sets `data_end` to where the data stops.
std::size_t Lexer::FindInlineImageEnd(std::size_t start, std::size_t& data_end) const {
  std::string_view text(reinterpret_cast<const char*>(data_.data()), data_.size());
  // Real image data seldom holds a spaced "EI"; data made of them would make
  // every check scan its window, so only so many are checked.
  constexpr int kMaxChecks = 256;
  int checks = 0;
  std::size_t first = std::string_view::npos;
  for (std::size_t i = text.find("EI", start); i != std::string_view::npos && checks < kMaxChecks;
       i = text.find("EI", i + 1)) {
    bool before = i == start || IsSpace(data_[i - 1]);
    bool after = i + 2 == data_.size() || !IsRegular(data_[i + 2]);
    if (!before || !after) continue;
    // Kept as the fallback should no candidate pass the check.
    if (first == std::string_view::npos) first = i;
    ++checks;
    if (PlausibleAfter(i + 2)) {
      // Leaves out the whitespace byte before EI: with EI at 151 the data stops at 150 and lexing
      // resumes at 153.
      data_end = i > start ? i - 1 : start;
      return i + 2;
    }
  }
  if (first != std::string_view::npos) {
    data_end = first > start ? first - 1 : start;
    return first + 2;
  }
  // No EI at all: the rest of the stream is the image.
  data_end = data_.size();
  return data_.size();
}

// Whether the bytes at `pos` read like content: tokens of printable
// characters whose keywords are operators, or the end of the data.
bool Lexer::PlausibleAfter(std::size_t pos) const {
  constexpr int kTokens = 32;
  constexpr std::size_t kWindow = 4096;
  const std::size_t size = data_.size();
  std::size_t p = pos;
  // Two known operators settle it; with fewer, one is enough if the window or the token limit ends
  // the scan.
  int operators = 0;
  for (int tokens = 0; tokens < kTokens; ++tokens) {
    // Every scan stops at the window, so that many candidates over one long
    // comment or hex string cost no more than the window each.
    while (p < size && p - pos <= kWindow && (IsSpace(data_[p]) || data_[p] == '%')) {
      if (data_[p] == '%') {
        while (p < size && p - pos <= kWindow && data_[p] != '\n' && data_[p] != '\r') ++p;
      } else {
        ++p;
      }
    }
    // The data may well end after the image, so no operator is asked for.
    if (p >= size) return true;
    if (p - pos > kWindow) return operators > 0;
    std::uint8_t c = data_[p];
    if (c == '(') {
      int nesting = 0;
      for (++p; p < size && p - pos <= kWindow; ++p) {
        if (data_[p] == '\\') {
          // Steps over the escaped byte, so \) does not close the string.
          ++p;
        } else if (data_[p] == '(') {
          ++nesting;
        } else if (data_[p] == ')' && nesting-- == 0) {
          break;
        }
      }
      if (p >= size || p - pos > kWindow) return operators > 0;
      ++p;
    } else if (c == '<' || c == '>') {
      if (p + 1 < size && data_[p + 1] == c) {
        p += 2;
      } else if (c == '>') {
        return false;
      } else {
        for (++p; p < size && p - pos <= kWindow && data_[p] != '>'; ++p) {
          if (HexValue(data_[p]) < 0 && !IsSpace(data_[p])) return false;
        }
        ++p;
      }
    } else if (c == '[' || c == ']') {
      ++p;
    } else if (c == '/' || IsRegular(c)) {
      std::size_t begin = p;
      if (c == '/') ++p;
      while (p < size && IsRegular(data_[p])) {
        // Binary bytes count as regular, so they end up in tokens and are caught here.
        if (!IsPrintable(data_[p])) return false;
        if (++p - pos > kWindow) return operators > 0;
      }
      // Names and numbers prove little, as binary data can hold them by chance; they use up a
      // token and no more.
      if (c == '/' || IsNumberStart(c)) continue;
      std::string_view word(reinterpret_cast<const char*>(data_.data()) + begin, p - begin);
      if (word == "true" || word == "false" || word == "null") continue;
      if (!FindOperator(word)) return false;
      if (++operators >= 2) return true;
    } else {
      return false;  // ) { } out of place
    }
  }
  return operators > 0;
}

}  // namespace engine::content
