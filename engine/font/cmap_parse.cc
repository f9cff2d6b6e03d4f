// SPDX-License-Identifier: Apache-2.0
// The CMap tokenizer: only what CMap and ToUnicode streams use. Anything else
// becomes a token of its own so the parsers can step over it.
#include "engine/font/cmap_parse.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

namespace engine::font {
namespace {

// Longest string a CMap entry needs: a ToUnicode result of a long ligature or
// a registry name. Longer strings are consumed but marked invalid.
constexpr std::size_t kMaxTokenBytes = 512;

// A NUL byte counts as white space here, so zero padding between tokens is skipped rather than
// read as a keyword.
bool IsSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool IsDelimiter(char c) {
  switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']':
    case '{': case '}': case '/': case '%':
      return true;
    default:
      return IsSpace(c);
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads the first character unchecked, so the text must not be empty. At least one digit is
// required: "-3" and "12.5" pass, while a lone "+" or "." stays a keyword.
bool LooksNumeric(std::string_view text) {
  std::size_t i = (text.front() == '+' || text.front() == '-') ? 1 : 0;
  bool digit = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      digit = true;
    } else if (text[i] != '.') {
      return false;
    }
  }
  return digit;
}

}  // namespace

CMapLexer::CMapLexer(base::ByteSpan data)
    : data_(reinterpret_cast<const char*>(data.data()), data.size()) {}

// The scanned token is kept until Next() takes it, so repeated calls don't advance. The reference
// points into that slot: finish with it before calling Next().
const Token& CMapLexer::Peek() {
  if (!peeked_) peeked_ = Scan();
  return *peeked_;
}

Token CMapLexer::Next() {
  Peek();
  Token token = std::move(*peeked_);
  peeked_.reset();
  return token;
}

void CMapLexer::SkipSpaceAndComments() {
  while (pos_ < data_.size()) {
    if (IsSpace(data_[pos_])) {
      ++pos_;
    } else if (data_[pos_] == '%') {
      while (pos_ < data_.size() && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
    } else {
      return;
    }
  }
}

// At the end of the data this returns a default kEnd token without moving, so further calls keep
// returning kEnd. Names, keywords and numbers view the input buffer, which must outlive them; hex
// and literal strings own their bytes.
Token CMapLexer::Scan() {
  SkipSpaceAndComments();
  if (pos_ >= data_.size()) return {};
  const char c = data_[pos_];
  const bool doubled = pos_ + 1 < data_.size() && data_[pos_ + 1] == c;
  Token token;
  switch (c) {
    case '<':
      if (!doubled) return ScanHex();
      pos_ += 2;
      token.type = TokenType::kOther;
      return token;
    case '(':
      return ScanString();
    case '/':
      ++pos_;
      return ScanRegular(TokenType::kName);
    case '[':
    case ']':
      ++pos_;
      token.type = c == '[' ? TokenType::kArrayOpen : TokenType::kArrayClose;
      return token;
    default:
      // Catches the delimiters without a case of their own: ')', '>', '{' and '}'. They must be
      // consumed here, because ScanRegular() stops at a delimiter at once and would hand
      // LooksNumeric() an empty text.
      if (IsDelimiter(c)) {
        pos_ += (c == '>' && doubled) ? 2 : 1;
        token.type = TokenType::kOther;
        return token;
      }
      return ScanRegular(TokenType::kKeyword);
  }
}

Token CMapLexer::ScanHex() {
  Token token;
  token.type = TokenType::kHex;
  ++pos_;  // '<'
  // Holds the first digit of a pair, or -1 when none is pending. It survives white space, so <4 1>
  // gives the single byte 0x41.
  int high_nibble = -1;
  while (pos_ < data_.size() && data_[pos_] != '>') {
    const char c = data_[pos_++];
    if (IsSpace(c)) continue;
    const int v = HexValue(c);
    if (v < 0) {
      token.valid = false;
    } else if (high_nibble < 0) {
      high_nibble = v;
    } else {
      if (token.bytes.size() < kMaxTokenBytes) {
        token.bytes.push_back(static_cast<char>(high_nibble << 4 | v));
      } else {
        // Scanning goes on to the closing '>' even when the string is too long, so the next token
        // starts after it and not among leftover digits.
        token.valid = false;
      }
      high_nibble = -1;
    }
  }
  if (pos_ < data_.size()) ++pos_;  // '>'
  // An odd digit count reads as if a final 0 followed.
  if (high_nibble >= 0 && token.bytes.size() < kMaxTokenBytes) {
    // For example, <123> yields the bytes 0x12 and 0x30.
    token.bytes.push_back(static_cast<char>(high_nibble << 4));
  }
  return token;
}

Token CMapLexer::ScanString() {
  Token token;
  token.type = TokenType::kString;
  ++pos_;  // '('
  int depth = 1;
  while (pos_ < data_.size()) {
    char c = data_[pos_++];
    // The escaped byte bypasses the parenthesis checks below, so "\)" neither closes the string
    // nor changes the depth.
    if (c == '\\' && pos_ < data_.size()) {
      c = data_[pos_++];  // escapes keep the escaped byte; enough for registry names
    } else if (c == '(') {
      // Inner parentheses are balanced and kept; just the outermost pair is dropped, so (a(b)c)
      // yields a(b)c.
      ++depth;
    } else if (c == ')' && --depth == 0) {
      break;
    }
    if (token.bytes.size() < kMaxTokenBytes) {
      token.bytes.push_back(c);
    } else {
      token.valid = false;
    }
  }
  return token;
}

Token CMapLexer::ScanRegular(TokenType type) {
  const std::size_t start = pos_;
  while (pos_ < data_.size() && !IsDelimiter(data_[pos_])) ++pos_;
  Token token;
  token.text = data_.substr(start, pos_ - start);
  token.type = type;
  // The type test keeps names out: /12 remains a name, while a bare 12 becomes a number.
  if (type == TokenType::kKeyword && LooksNumeric(token.text)) token.type = TokenType::kNumber;
  return token;
}

// The byte length is lost in the result: <41> and <0041> both give 0x41. A caller that must tell
// them apart needs the size of token.bytes.
std::optional<std::uint32_t> CodeOf(const Token& token) {
  if (token.type != TokenType::kHex || !token.valid) return std::nullopt;
  if (token.bytes.empty() || token.bytes.size() > 4) return std::nullopt;
  std::uint32_t code = 0;
  // The cast stops bytes from 0x80 up from being sign-extended where char is signed, which would
  // overwrite the higher bytes. <8140> becomes 0x81, then 0x8140.
  for (char c : token.bytes) code = code << 8 | static_cast<std::uint8_t>(c);
  return code;
}

// Digits are read up to the first '.', so "12.9" gives 12 and ".5" gives 0. Any leading minus is
// refused, even in "-0".
std::optional<std::uint32_t> IntegerOf(const Token& token) {
  if (token.type != TokenType::kNumber || token.text.front() == '-') return std::nullopt;
  std::uint64_t value = 0;
  for (char c : token.text) {
    if (c == '.') break;
    if (c < '0' || c > '9') continue;  // a leading '+'
    // Clamping at every digit keeps the next multiplication by ten within 64 bits, so a number of
    // any length saturates instead of wrapping: 4294967296 yields 4294967295.
    value = std::min<std::uint64_t>(value * 10 + static_cast<unsigned>(c - '0'),
                                    std::numeric_limits<std::uint32_t>::max());
  }
  return static_cast<std::uint32_t>(value);
}

bool IsKeyword(const Token& token, std::string_view keyword) {
  return token.type == TokenType::kKeyword && token.text == keyword;
}

bool IsName(const Token& token, std::string_view name) {
  return token.type == TokenType::kName && token.text == name;
}

std::string ReadDataFile(const std::string& path, std::size_t max_bytes) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // The size is checked before the buffer is allocated. Callers get the same empty string for a
  // missing, oversized, unopenable or empty file.
  if (ec || size > max_bytes) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string data(static_cast<std::size_t>(size), '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  // A short read leaves zero bytes at the tail; trimming to the count actually read removes them.
  data.resize(static_cast<std::size_t>(in.gcount()));
  return data;
}

}  // namespace engine::font
