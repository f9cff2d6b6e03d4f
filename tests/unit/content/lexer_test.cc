// SPDX-License-Identifier: Apache-2.0
#include "engine/content/lexer.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>

#include "engine/content/operators.h"

namespace engine::content {
namespace {

// Short content strings go through the lexer, and the operations that come out are compared with
// expected names, operands and image bytes. Most tests use LexAll, which keeps a copy of the input
// alive and gathers operations until Next returns false; OnlyOperand builds on it by adding an
// operator so that a lone operand comes out. The garbage test drives a Lexer itself because it
// needs the offset after each step. The last test checks the operator table instead of the lexer.
base::ByteSpan SpanOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// All operations of a content string.
// Operation names view the lexed bytes, which therefore live to the end.
std::vector<Operation> LexAll(const std::string& input, Lexer::ComponentCount count = {}) {
  // A deque does not move its elements when it grows at the end. In a vector, growth would move
  // the strings, and a short string that keeps its bytes inside itself would leave earlier names
  // pointing at freed memory.
  static std::deque<std::string> kept;
  const std::string& text = kept.emplace_back(input);
  Lexer lexer(SpanOf(text), std::move(count));
  std::vector<Operation> out;
  // The same Operation is reused for each call, so push_back has to copy it before the next one.
  // The size limit ends the loop even if Next went on returning true.
  Operation op;
  while (lexer.Next(op) && out.size() < 10000) out.push_back(op);
  return out;
}

// The single operand in front of "X".
Operand OnlyOperand(const std::string& text) {
  // Operands come out with the operator that follows them, so one is added. The space keeps it
  // apart from a number or name: "12abc X" gives operator X with the operand 12.
  std::vector<Operation> ops = LexAll(text + " X");
  EXPECT_EQ(ops.size(), 1u) << text;
  // A fatal ASSERT cannot be used in a function that returns a value. This check keeps the index
  // below within bounds and hands back a default operand after recording the failure.
  if (ops.empty() || ops[0].operands.size() != 1) {
    ADD_FAILURE() << "no single operand in " << text;
    return {};
  }
  return ops[0].operands[0];
}

// Malformed numbers still give a value: repeated signs count as one, a lone sign or dot is 0, and
// letters after the digits are dropped. Exponents are read, and a value too large is clamped to
// kMaxNumber with its sign kept.
TEST(LexerTest, Numbers) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"1", 1},          {"-.5", -0.5},      {"4.", 4},          {"--5", -5},
      {"+3.25", 3.25},   {"0.000001", 1e-6}, {"-0", 0},          {".", 0},
      {"-", 0},          {"1e3", 1000},      {"12abc", 12},      {"007", 7},
      {"123456789012345678901234", 1.2345678901234568e23},
      {"1e999", kMaxNumber},                 {"-1e999", -kMaxNumber},
  };
  for (const Case& c : cases) {
    Operand o = OnlyOperand(c.text);
    ASSERT_TRUE(o.IsNumber()) << c.text;
    EXPECT_DOUBLE_EQ(o.number, c.value) << c.text;
  }
  // 400 digits exceed the range of a double without any exponent, so the clamp must also work for
  // plain digits.
  std::string huge(400, '9');
  EXPECT_DOUBLE_EQ(OnlyOperand(huge).number, kMaxNumber);
}

// An octal escape takes at most three digits: \0061 is byte 6 followed by "1". \777 is 511, of
// which the low eight bits, 0xFF, remain. An unknown escape loses its backslash, an escaped line
// end vanishes, and a bare CR or CR LF becomes LF.
TEST(LexerTest, LiteralStrings) {
  struct Case {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"(plain)", "plain"},
      {"(a\\(b\\)c)", "a(b)c"},
      {"(nested (paren) ok)", "nested (paren) ok"},
      {"(\\101\\60\\0061)", std::string("A0\x06" "1")},
      {"(\\777)", std::string("\xFF")},
      {"(\\n\\r\\t\\b\\f\\\\)", "\n\r\t\b\f\\"},
      {"(a\\qb)", "aqb"},
      {"(line\\\ncont)", "linecont"},
      {"(line\\\r\ncont)", "linecont"},
      {"(cr\rlf\r\nend)", "cr\nlf\nend"},
      {"()", ""},
  };
  for (const Case& c : cases) {
    Operand o = OnlyOperand(c.text);
    ASSERT_TRUE(o.IsString()) << c.text;
    EXPECT_EQ(o.text, c.bytes) << c.text;
  }
}

TEST(LexerTest, HexStringsNamesAndKeywords) {
  EXPECT_EQ(OnlyOperand("<48 65 6C6C\n6f>").text, "Hello");
  // A missing last digit counts as 0, so 4 becomes 0x40.
  EXPECT_EQ(OnlyOperand("<4>").text, "\x40");
  EXPECT_EQ(OnlyOperand("<zz41>").text, "A");
  EXPECT_EQ(OnlyOperand("<>").text, "");
  // An escape takes exactly two hex digits: #42 is B and the C after it is plain text. With fewer
  // than two, the # stays as written.
  EXPECT_EQ(OnlyOperand("/A#42C").text, "ABC");
  EXPECT_EQ(OnlyOperand("/A#4").text, "A#4");
  EXPECT_EQ(OnlyOperand("/A#zz").text, "A#zz");
  EXPECT_EQ(OnlyOperand("/").text, "");
  EXPECT_EQ(OnlyOperand("true").kind, OperandKind::kBool);
  EXPECT_EQ(OnlyOperand("false").number, 0);
  EXPECT_EQ(OnlyOperand("null").kind, OperandKind::kNull);

  // The % ends the Tf token and the comment runs to the line end, so the q inside it must not
  // appear among the operations.
  std::vector<Operation> ops = LexAll("/F1 12 Tf%comment q\nBT T* ET");
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[0].name, "Tf");
  ASSERT_EQ(ops[0].operands.size(), 2u);
  EXPECT_EQ(ops[0].operands[0].text, "F1");
  EXPECT_EQ(ops[1].name, "BT");
  EXPECT_EQ(ops[2].name, "T*");
  EXPECT_EQ(ops[3].name, "ET");
}

TEST(LexerTest, NestedArraysAndDictionaries) {
  Operand a = OnlyOperand("[1 [2 (x)] /N << /K [3 4] /D << /E true >> >>]");
  ASSERT_TRUE(a.IsArray());
  ASSERT_EQ(a.items.size(), 4u);
  EXPECT_EQ(a.items[0].number, 1);
  ASSERT_TRUE(a.items[1].IsArray());
  EXPECT_EQ(a.items[1].items[1].text, "x");
  EXPECT_EQ(a.items[2].text, "N");
  ASSERT_TRUE(a.items[3].IsDict());
  // A nested dictionary is held as a syntax::Object, so it is read with Get, while array members
  // are operands in items.
  const syntax::Object& d = a.items[3].dict;
  EXPECT_EQ(d.Get("K").Numbers(), (std::vector<double>{3, 4}));
  EXPECT_TRUE(d.Get("D").Get("E").BoolOr(false));

  // Conversion must keep the order and number of the members, here checked by the name at index 2.
  syntax::Object built = ToObject(a);
  ASSERT_TRUE(built.IsArray());
  EXPECT_EQ(built.Size(), 4u);
  EXPECT_EQ(built.At(2).Name(), "N");
  EXPECT_EQ(ToObject(OnlyOperand("2.5")).NumberOr(0), 2.5);
  EXPECT_EQ(ToObject(OnlyOperand("(s)")).String(), "s");
}

TEST(LexerTest, UnclosedStructuresEndAtTheOperator) {
  // The keyword TJ closes the open array, which becomes its one operand with three items. This
  // repair does not count as damage.
  std::vector<Operation> ops = LexAll("[(a) -20 (b) TJ 0 0 m");
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].name, "TJ");
  ASSERT_EQ(ops[0].operands.size(), 1u);
  EXPECT_EQ(ops[0].operands[0].items.size(), 3u);
  EXPECT_FALSE(ops[0].damaged);
  EXPECT_EQ(ops[1].name, "m");

  // BDC closes the dictionary in the same way, leaving it as the second operand after the tag.
  ops = LexAll("/Tag << /K 1 BDC EMC");
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].name, "BDC");
  EXPECT_TRUE(ops[0].operands.at(1).IsDict());

  // An unterminated string runs to the end: no operator follows.
  ops = LexAll("q (abc Tj");
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].name, "q");
  // Stray closers are dropped.
  ops = LexAll(") > ] } { 1 w");
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].operands.size(), 1u);
}

TEST(LexerTest, CapsMarkTheOperationDamaged) {
  std::string many;
  // Ten operands more than the cap: the surplus is dropped and the operation marked. The mark and
  // the operands must not carry over to "2 w".
  for (std::size_t i = 0; i < base::kMaxOperands + 10; ++i) many += "1 ";
  std::vector<Operation> ops = LexAll(many + "m 2 w");
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_TRUE(ops[0].damaged);
  EXPECT_EQ(ops[0].operands.size(), base::kMaxOperands);
  EXPECT_FALSE(ops[1].damaged);
  EXPECT_EQ(ops[1].operands.size(), 1u);

  // Nesting this deep passes the limit. The closing brackets still have to be consumed, or "3 w"
  // would not come out with its single operand.
  std::string deep = std::string(200, '[') + "1" + std::string(200, ']') + " d 3 w";
  ops = LexAll(deep);
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_TRUE(ops[0].damaged);
  EXPECT_EQ(ops[1].name, "w");
  EXPECT_EQ(ops[1].operands.size(), 1u);
}

TEST(LexerTest, GarbageAlwaysEnds) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::string bytes(1 + rng() % 600, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    if (round % 3 == 0) bytes += " BI /W 1 ID \xff";  // an inline image cut short
    Lexer lexer(SpanOf(bytes));
    Operation op;
    std::size_t steps = 0;
    std::size_t last = 0;
    // Each operation must end beyond the previous one. With at least one byte used per step, there
    // can be no more operations than bytes.
    while (lexer.Next(op)) {
      ASSERT_GT(lexer.Offset(), last) << "no progress";
      last = lexer.Offset();
      ASSERT_LT(++steps, bytes.size() + 1);
    }
  }
}

TEST(LexerTest, InlineImageOfKnownLengthHoldsEI) {
  // 4 x 1 grey bytes that read " EI " themselves.
  std::vector<Operation> ops = LexAll("BI /W 4 /H 1 /BPC 8 /CS /G ID  EI \nEI Q");
  // 4 pixels x 1 row x 8 bits is 4 bytes, so the lexer can take the data by length and look for EI
  // after it. The single space after ID is a separator, not data.
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].name, "BI");
  EXPECT_EQ(std::string(ops[0].image_data.begin(), ops[0].image_data.end()), " EI ");
  EXPECT_EQ(ops[0].image_dict.Get("W").IntOr(0), 4);
  EXPECT_EQ(ops[0].image_dict.Get("CS").Name(), "G");
  EXPECT_EQ(ops[1].name, "Q");

  // A resource colour space sized through the callback: 3 x 1 RGB.
  ops = LexAll("BI /W 3 /H 1 /BPC 8 /CS /CS0 ID a EI Q bc\nEI q",
               [](const syntax::Object& cs) { return cs.Name() == "CS0" ? 3 : 0; });
  // The callback gives 3 components, so the length is 3 x 1 x 3 = 9 bytes. That covers the false
  // EI even though a real operator, Q, follows it.
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(std::string(ops[0].image_data.begin(), ops[0].image_data.end()), "a EI Q bc");
  EXPECT_EQ(ops[1].name, "q");

  // An image mask: one bit per pixel, rows padded to bytes.
  ops = LexAll("BI /IM true /W 9 /H 2 ID \x01\x02\x03\x04 EI n");
  // 9 bits need 2 bytes per row, and two rows make 4.
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].image_data.size(), 4u);
}

TEST(LexerTest, FilteredInlineImageEndsAtPlausibleEI) {
  // A filter hides the data length, so the end has to be searched for. Both inner EIs stand
  // between white space but are followed by binary bytes; the real one is followed by "Q 0 0 m",
  // which reads as content.
  std::string binary = std::string("\xff\xd8 EI \x01\x02zz\x7f") + " EI\n\x90" + "\xff\xd9";
  std::string content = "BI /W 8 /H 8 /BPC 8 /CS /RGB /F /DCT ID " + binary + "\nEI Q 0 0 m";
  std::vector<Operation> ops = LexAll(content);
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(std::string(ops[0].image_data.begin(), ops[0].image_data.end()), binary);
  EXPECT_EQ(ops[1].name, "Q");
  EXPECT_EQ(ops[2].name, "m");

  // At the very end of the data.
  ops = LexAll("BI /F /AHx /W 1 /H 1 ID 00> EI");
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(std::string(ops[0].image_data.begin(), ops[0].image_data.end()), "00>");
  // Binary right after ID with no space, and no EI at all: data to the end.
  ops = LexAll("BI /F /Fl ID\x78\x9c\x01");
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].image_data.size(), 3u);
}

// Data made of spaced "EI"s that never read as content: the search gives
// up checking and ends at the first one, in time linear in the data.
TEST(LexerTest, ManyFalseEndsStillEnd) {
  std::string data;
  while (data.size() < (1u << 20)) data += " EI (";
  std::vector<Operation> ops = LexAll("BI /F /DCT ID" + data);
  // What follows the first EI may itself give operations, so their number is left open. That EI
  // comes one space after ID, hence the empty data.
  ASSERT_GE(ops.size(), 1u);
  EXPECT_EQ(ops[0].name, "BI");
  EXPECT_TRUE(ops[0].image_data.empty());
}

TEST(OperatorsTest, TableFindsEveryOperatorAndNothingElse) {
  std::size_t n = 0;
  for (const OperatorInfo* it = OperatorTableBegin(); it != OperatorTableEnd(); ++it, ++n) {
    // Comparing addresses also catches duplicate names, since a lookup can return just one of two
    // equal entries. The count then ties the table to the Op enum.
    const OperatorInfo* found = FindOperator(it->name);
    ASSERT_EQ(found, it) << it->name;
  }
  EXPECT_EQ(n, static_cast<std::size_t>(Op::kCount));
  for (const char* unknown : {"", "Tx", "BDCX", "a", "{", "zz"}) EXPECT_EQ(FindOperator(unknown), nullptr);
  EXPECT_EQ(FindOperator("re")->count, 4);
  EXPECT_EQ(FindOperator("scn")->count, kVariadic);
  EXPECT_EQ(FindOperator("\"")->args[2], Arg::kString);
}

}  // namespace
}  // namespace engine::content
