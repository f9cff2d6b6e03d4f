// SPDX-License-Identifier: Apache-2.0
#include "engine/color/function.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/color/test_pdf.h"

namespace engine::color {
namespace {

using testing::Bytes;
using testing::TestPdf;

// The length of out also decides how many outputs the call is asked for.
struct Eval {
  std::vector<float> in;
  std::vector<float> out;
};

// Calls f once per entry and compares each output. A call that reports failure ends this helper
// only, and the calling test carries on.
void ExpectCalls(const Function& f, const std::vector<Eval>& evals, const std::string& what) {
  for (const Eval& e : evals) {
    // -99 matches none of the expected values, so an output that Call leaves unwritten is noticed.
    std::vector<float> out(e.out.size(), -99);
    ASSERT_TRUE(f.Call(e.in, out)) << what;
    for (std::size_t j = 0; j < out.size(); ++j)
      EXPECT_NEAR(out[j], e.out[j], 1e-4) << what << " output " << j << " for input " << e.in[0];
  }
}

class FunctionTest : public ::testing::Test {
 protected:
  FunctionRef Dict(const std::string& text) { return Function::Load(pdf_.Parse(text)); }
  // Wraps the program in a stream, since calculator code is stream data and cannot be written
  // inside a plain dictionary as the other types here are.
  FunctionRef Calculator(const std::string& domain, const std::string& range, const std::string& program) {
    return Function::Load(pdf_.Stream("<< /FunctionType 4 /Domain " + domain + " /Range " + range + " >>", program));
  }
  TestPdf pdf_;
};

TEST_F(FunctionTest, ExponentialInterpolatesAndClips) {
  FunctionRef square = Dict("<< /FunctionType 2 /Domain [0 1] /C0 [0 1] /C1 [1 0] /N 2 >>");
  ASSERT_TRUE(square);
  EXPECT_EQ(square->Inputs(), 1);
  EXPECT_EQ(square->Outputs(), 2);
  // At 0.5 the weight is 0.5^2 = 0.25, which moves the outputs from (0, 1) to (0.25, 0.75). Inputs
  // 2 and -1 are clipped to the domain and give the values at its ends.
  ExpectCalls(*square, {{{0.5f}, {0.25f, 0.75f}}, {{2}, {1, 0}}, {{-1}, {0, 1}}}, "N 2");
  FunctionRef ranged = Dict("<< /FunctionType 2 /Domain [0 1] /N 1 /Range [0 0.5] >>");
  ASSERT_TRUE(ranged);
  ExpectCalls(*ranged, {{{0.25f}, {0.25f}}, {{0.9f}, {0.5f}}}, "defaults C0 [0] C1 [1], clipped to Range");
  // C0 has two values and C1 only one, so the number of outputs is contradictory and loading
  // fails.
  EXPECT_FALSE(Dict("<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1] /N 1 >>"));
}

TEST_F(FunctionTest, StitchingPicksThePieceAndEncodes) {
  const std::string up = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";
  const std::string down = "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>";
  FunctionRef f = Dict("<< /FunctionType 3 /Domain [0 1] /Functions [" + up + down +
                       "] /Bounds [0.5] /Encode [0 1 0 1] >>");
  ASSERT_TRUE(f);
  // 0.25 is halfway through the first piece and gives 0.5, and 0.75 is halfway down the second. At
  // the bound 0.5 both ramps give 1, so this input does not tell which piece was chosen.
  ExpectCalls(*f, {{{0.25f}, {0.5f}}, {{0.5f}, {1}}, {{0.75f}, {0.5f}}, {{1}, {0}}}, "two ramps");
  FunctionRef reversed = Dict("<< /FunctionType 3 /Domain [0 2] /Functions [" + up + up +
                              "] /Bounds [1] /Encode [1 0 0 1] >>");
  ASSERT_TRUE(reversed);
  // Encode [1 0] runs the first piece backwards: 0.25 on [0 1] is passed on as 0.75. Input 1.5 is
  // halfway through [1 2] and reaches the second piece as 0.5.
  ExpectCalls(*reversed, {{{0}, {1}}, {{0.25f}, {0.75f}}, {{1.5f}, {0.5f}}}, "encode reverses the first piece");
  // Two pieces need one bound between them, and here the list is empty.
  EXPECT_FALSE(Dict("<< /FunctionType 3 /Domain [0 1] /Functions [" + up + up + "] /Bounds [] >>"));
}

TEST_F(FunctionTest, StitchingDepthIsBounded) {
  std::string nested = "<< /FunctionType 2 /Domain [0 1] /N 1 >>";
  // Each pass wraps the text so far in one more stitching function, which gives a chain 40 deep
  // without any cycle.
  for (int i = 0; i < 40; ++i)
    nested = "<< /FunctionType 3 /Domain [0 1] /Functions [" + nested + "] /Bounds [] /Encode [0 1] >>";
  EXPECT_FALSE(Dict(nested));

  // One piece shared 64 times at each of five levels: loading must give up
  // long before reading it 64^5 times.
  syntax::Object piece = pdf_.Stream("<< /FunctionType 2 /Domain [0 1] /N 1 >>", "");
  std::string bounds, encode;
  // 64 pieces need 63 rising bounds. Multiples of 1/64 have at most six decimals, so
  // std::to_string writes them exactly and no two become equal.
  for (int i = 1; i < 64; ++i) bounds += std::to_string(i / 64.0) + " ";
  for (int i = 0; i < 64; ++i) encode += "0 1 ";
  // Each level refers 64 times to the stream of the level below, so six small streams stand for
  // 64^5, about 1.07 billion, loads if every reference is followed.
  for (int level = 0; level < 5; ++level) {
    std::string functions;
    for (int i = 0; i < 64; ++i) functions += TestPdf::Ref(piece) + " ";
    piece = pdf_.Stream("<< /FunctionType 3 /Domain [0 1] /Functions [" + functions + "] /Bounds [" + bounds +
                        "] /Encode [" + encode + "] >>", "");
  }
  EXPECT_FALSE(Function::Load(piece));
}

TEST_F(FunctionTest, ArraysCombineOneOutputFunctions) {
  FunctionRef f = Function::Load(pdf_.Parse(
      "[<< /FunctionType 2 /Domain [0 1] /N 1 >> << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>]"));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Inputs(), 1);
  EXPECT_EQ(f->Outputs(), 2);
  // Both functions receive the same input, and their results are placed in array order: 0.25 from
  // the rising one and 0.75 from the falling one.
  ExpectCalls(*f, {{{0.25f}, {0.25f, 0.75f}}}, "array");
}

TEST_F(FunctionTest, CalculatorEvaluatesPrograms) {
  struct Program {
    const char* domain;
    const char* range;
    const char* code;
    std::vector<Eval> evals;
  };
  // Results are clipped to the range, so 0.8 doubled gives 1 and not 1.6. In the bitshift row, 0.5
  // + 7 mod 3 + (1 shifted left by 2) is 0.5 + 1 + 4 = 5.5. Angles are in degrees, so 0.5 * 360
  // has cosine -1. The braces in the % comment must not count as a block, and its newline is
  // needed to end the comment before the closing brace.
  const Program programs[] = {
      {"[0 1]", "[0 1]", "{ 2 mul }", {{{0.3f}, {0.6f}}, {{0.8f}, {1}}}},
      {"[0 1 0 1]", "[0 1 0 1]", "{ exch }", {{{0.1f, 0.9f}, {0.9f, 0.1f}}}},
      {"[0 1 0 1 0 1]", "[0 1 0 1 0 1]", "{ 3 1 roll }", {{{0.1f, 0.2f, 0.3f}, {0.3f, 0.1f, 0.2f}}}},
      {"[0 1 0 1 0 1]", "[0 1 0 1 0 1]", "{ 3 -1 roll }", {{{0.1f, 0.2f, 0.3f}, {0.2f, 0.3f, 0.1f}}}},
      {"[0 1 0 1 0 1]", "[0 1 0 1 0 1 0 1]", "{ 2 index }", {{{0.1f, 0.2f, 0.3f}, {0.1f, 0.2f, 0.3f, 0.1f}}}},
      {"[0 1 0 1]", "[0 1 0 1 0 2]", "{ 2 copy add }", {{{0.25f, 0.5f}, {0.25f, 0.5f, 0.75f}}}},
      {"[0 1]", "[0 1]", "{ dup 0.5 gt { pop 1 } { pop 0 } ifelse }", {{{0.7f}, {1}}, {{0.2f}, {0}}}},
      {"[0 1]", "[0 1]", "{ dup 0.5 lt { pop 0.25 } if }", {{{0.3f}, {0.25f}}, {{0.8f}, {0.8f}}}},
      {"[0 1]", "[0 10]", "{ 10 mul cvi 3 idiv }", {{{0.95f}, {3}}}},
      {"[0 1]", "[0 10]", "{ 7 3 mod add 1 2 bitshift add }", {{{0.5f}, {5.5f}}}},
      {"[0 1]", "[0 1]", "{ pop true false xor { 1 } { 0 } ifelse }", {{{0.5f}, {1}}}},
      {"[0 1]", "[-1 1]", "{ 360 mul cos }", {{{0.5f}, {-1}}, {{0.25f}, {0}}}},
      {"[0 1]", "[0 100]", "{ 2 exch exp 4 sqrt mul % comment { } \n }", {{{3.0f / 3}, {4}}}},
      {"[0 1]", "[0 1]",
       "{ dup 0.25 ge { dup 0.5 ge { dup 0.75 ge { pop 1 } { pop 0.75 } ifelse } { pop 0.5 } ifelse } if }",
       {{{0.1f}, {0.1f}}, {{0.3f}, {0.5f}}, {{0.6f}, {0.75f}}, {{0.9f}, {1}}}},
      {"[0 1]", "[0 1]", "{ 0.5 eq { 1 } { 0 } ifelse }", {{{0.5f}, {1}}, {{0.4f}, {0}}}},
  };
  for (const Program& p : programs) {
    FunctionRef f = Calculator(p.domain, p.range, p.code);
    ASSERT_TRUE(f) << p.code;
    ExpectCalls(*f, p.evals, p.code);
  }
}

TEST_F(FunctionTest, CalculatorFailuresAreReported) {
  std::string overflow = "{";
  // With the input, 1500 copies make 1501 stack entries, enough that the call must fail instead of
  // growing the stack without limit.
  for (int i = 0; i < 1500; ++i) overflow += " dup";
  overflow += " }";
  // These programs are well formed, so they must load and fail only when called: too few operands,
  // division by zero, the root of -0.5, a number where if needs a boolean, no result left, and a
  // full stack.
  for (const std::string& code : {std::string("{ pop pop }"), std::string("{ 0 div }"),
                                  std::string("{ neg sqrt }"), std::string("{ 1 add { 1 } if }"),
                                  std::string("{ pop }"), overflow}) {
    FunctionRef f = Calculator("[0 1]", "[0 1]", code);
    ASSERT_TRUE(f) << code;
    std::vector<float> out = {0.5f};
    float in = 0.5f;
    EXPECT_FALSE(f->Call(std::span<const float>(&in, 1), out)) << code;
  }
  // The braces balance and every if has its condition, so the nesting depth of 200 is the only
  // reason left to reject this program.
  std::string deep = "{ ";
  for (int i = 0; i < 200; ++i) deep += "true { ";
  for (int i = 0; i < 200; ++i) deep += "} if ";
  deep += "}";
  // Unlike the programs above, these must be refused at load time: unknown words, a block without
  // an operator, a missing closing brace, two blocks before if, and no program at all.
  for (const std::string& code : {std::string("garbage"), std::string("{ 1 foo }"), std::string("{ 1 { 2 } }"),
                                  std::string("{ 1 2"), std::string("{ {1} {2} if }"), std::string(""), deep})
    EXPECT_FALSE(Calculator("[0 1]", "[0 1]", code)) << code;
  EXPECT_FALSE(Function::Load(pdf_.Stream("<< /FunctionType 4 /Domain [0 1] >>", "{ }")));  // no Range
}

TEST_F(FunctionTest, SampledInterpolatesBetweenSamples) {
  FunctionRef tent = Function::Load(pdf_.Stream(
      "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [3] /BitsPerSample 8 >>", Bytes({0, 255, 0})));
  ASSERT_TRUE(tent);
  // Three samples put input 0.25 at grid position 0.5, halfway between 0 and 255, which gives 0.5.
  ExpectCalls(*tent, {{{0}, {0}}, {{0.25f}, {0.5f}}, {{0.5f}, {1}}, {{0.75f}, {0.5f}}, {{1}, {0}}}, "tent");

  FunctionRef square = Function::Load(pdf_.Stream(
      "<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2 2] /BitsPerSample 8 >>",
      Bytes({0, 255, 255, 0})));
  ASSERT_TRUE(square);
  // The corners are 0, 1, 1 and 0, so the centre averages to 0.5. The grid is symmetric in its two
  // inputs, so it would not reveal them being swapped.
  ExpectCalls(*square, {{{0.5f, 0.5f}, {0.5f}}, {{1, 0}, {1}}, {{0, 1}, {1}}, {{0.25f, 0}, {0.25f}}}, "bilinear");

  // 4-bit samples, two outputs, Decode scaling and Encode reversing the input.
  FunctionRef packed = Function::Load(pdf_.Stream(
      "<< /FunctionType 0 /Domain [0 1] /Range [0 2 0 1] /Decode [0 2 0 1] /Encode [1 0] /Size [2] "
      "/BitsPerSample 4 >>", Bytes({0xF0, 0x0F})));
  ASSERT_TRUE(packed);
  ExpectCalls(*packed, {{{0}, {0, 1}}, {{1}, {2, 0}}}, "4-bit");

  // The larger sample is 4294967295, which does not fit a signed 32-bit integer; reading it as one
  // would make it -1 and spoil the midpoint.
  FunctionRef wide = Function::Load(pdf_.Stream(
      "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 32 >>",
      Bytes({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})));
  ASSERT_TRUE(wide);
  ExpectCalls(*wide, {{{0.5f}, {0.5f}}}, "32-bit");

  // Four samples are declared but one byte is supplied. The function still loads, and input 1
  // reads the absent last sample as 0.
  FunctionRef short_data = Function::Load(pdf_.Stream(
      "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 8 >>", Bytes({255})));
  ASSERT_TRUE(short_data);
  ExpectCalls(*short_data, {{{0}, {1}}, {{1}, {0}}}, "missing samples are zero");
}

TEST_F(FunctionTest, SampledRejectsUnusableGrids) {
  // In order: an empty grid, an unsupported sample width, no Range, one Size entry for two inputs,
  // and a grid of 10^15 samples. The last must be turned down without allocating for it or letting
  // the product overflow.
  for (const char* dict : {
           "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [0] /BitsPerSample 8 >>",
           "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 33 >>",
           "<< /FunctionType 0 /Domain [0 1] /Size [2] /BitsPerSample 8 >>",
           "<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>",
           "<< /FunctionType 0 /Domain [0 1 0 1 0 1] /Range [0 1] /Size [100000 100000 100000] /BitsPerSample 8 >>",
       })
    EXPECT_FALSE(Function::Load(pdf_.Stream(dict, "\x01\x02"))) << dict;
}

}  // namespace
}  // namespace engine::color
