// SPDX-License-Identifier: Apache-2.0
// PostScript calculator functions (type 4). The program is compiled once to
// a flat list with forward jumps for if/ifelse, so a run is one pass over
// the code: no loops exist, and no input can make evaluation hang.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/limits.h"
#include "engine/color/function_internal.h"

namespace engine::color::internal {
namespace {

// Instructions of one program and nesting of its procedures.
constexpr std::size_t kMaxInstructions = 20'000;
// Compiles a calculator program to a flat instruction list and runs it on a small typed stack. At
// load time Make reads Domain and Range, and Compiler turns the source into a Program by recursive
// descent, patching jump targets once a branch's length is known. At call time Evaluate pushes the
// inputs on a fresh Machine, runs the Program and takes the results from the top of the stack. A
// false from a step, such as a stack underflow or a wrong operand kind, travels up and ends the
// evaluation.
constexpr int kMaxProcedureNesting = 64;
constexpr double kPi = 3.14159265358979323846;

// The order matters: Machine::Step picks a handler by comparing against kTruncate, kSub, kLe and
// kFalse, the last members of their groups. A new operator must go inside its own group, or it
// reaches a handler that rejects or misreads it.
enum class Op : std::uint8_t {
  kPush, kJumpUnless, kJump,
  // one operand, numeric
  kAbs, kCeiling, kCos, kCvi, kCvr, kFloor, kLn, kLog, kNeg, kRound, kSin, kSqrt, kTruncate,
  // two operands, numeric
  kAdd, kAtan, kDiv, kExp, kIdiv, kMod, kMul, kSub,
  // comparisons and logic
  kEq, kNe, kGt, kGe, kLt, kLe, kAnd, kOr, kXor, kNot, kBitshift, kTrue, kFalse,
  // stack
  kCopy, kDup, kExch, kIndex, kPop, kRoll,
};

struct Operator {
  std::string_view name;
  Op op;
};

// Searched at compile time alone, so its order is free. The push and jump instructions have no
// entry, and neither do if and ifelse, which Conditional handles; a stray "if" therefore fails in
// Word.
constexpr Operator kOperators[] = {
    {"abs", Op::kAbs},     {"ceiling", Op::kCeiling}, {"cos", Op::kCos},
    {"cvi", Op::kCvi},     {"cvr", Op::kCvr},         {"floor", Op::kFloor},
    {"ln", Op::kLn},       {"log", Op::kLog},         {"neg", Op::kNeg},
    {"round", Op::kRound}, {"sin", Op::kSin},         {"sqrt", Op::kSqrt},
    {"truncate", Op::kTruncate}, {"add", Op::kAdd},   {"atan", Op::kAtan},
    {"div", Op::kDiv},     {"exp", Op::kExp},         {"idiv", Op::kIdiv},
    {"mod", Op::kMod},     {"mul", Op::kMul},         {"sub", Op::kSub},
    {"eq", Op::kEq},       {"ne", Op::kNe},           {"gt", Op::kGt},
    {"ge", Op::kGe},       {"lt", Op::kLt},           {"le", Op::kLe},
    {"and", Op::kAnd},     {"or", Op::kOr},           {"xor", Op::kXor},
    {"not", Op::kNot},     {"bitshift", Op::kBitshift}, {"true", Op::kTrue},
    {"false", Op::kFalse}, {"copy", Op::kCopy},       {"dup", Op::kDup},
    {"exch", Op::kExch},   {"index", Op::kIndex},     {"pop", Op::kPop},
    {"roll", Op::kRoll},
};

enum class Kind : std::uint8_t { kInt, kReal, kBool };

// Trivial, so that the machine's stack costs nothing to set up per call.
struct Value {
  // A double holds every 32-bit integer exactly, so one field serves all kinds. Booleans are
  // stored as 1 or 0.
  double v;
  Kind kind;
};

struct Instruction {
  Op op = Op::kPush;
  Value value{};           // kPush
  // Index into the program; it may equal the program's size, which ends the run.
  std::size_t target = 0;  // kJumpUnless, kJump
};

using Program = std::vector<Instruction>;

// ---- Compilation ----------------------------------------------------------

class Compiler {
 public:
  Compiler(std::string_view source, Program& code) : source_(source), code_(code) {}
  // Reading stops at the brace that closes the program, so text after it is not examined.
  bool Compile() { return Next() == "{" && Procedure(0); }

 private:
  std::string_view Next();
  bool Procedure(int depth);
  bool Conditional(int depth);
  bool Emit(Instruction instruction) {
    if (code_.size() >= kMaxInstructions) return false;
    code_.push_back(instruction);
    return true;
  }
  bool Word(std::string_view token);

  std::string_view source_;
  std::size_t position_ = 0;
  Program& code_;
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }
bool IsDelimiter(char c) { return c == '{' || c == '}' || c == '%' || IsSpace(c); }

// Returns a view of the next token, or an empty view at the end of the source. Braces stand alone
// even without spaces: "{dup mul}" yields "{", "dup", "mul" and "}". A comment runs to the end of
// its line and acts as white space.
std::string_view Compiler::Next() {
  while (position_ < source_.size()) {
    char c = source_[position_];
    if (c == '%') {
      while (position_ < source_.size() && source_[position_] != '\n' && source_[position_] != '\r')
        ++position_;
    } else if (IsSpace(c)) {
      ++position_;
    } else {
      break;
    }
  }
  if (position_ >= source_.size()) return {};
  std::size_t start = position_;
  if (source_[position_] == '{' || source_[position_] == '}') return source_.substr(position_++, 1);
  while (position_ < source_.size() && !IsDelimiter(source_[position_])) ++position_;
  return source_.substr(start, position_ - start);
}

// Called after "{"; compiles up to the matching "}".
bool Compiler::Procedure(int depth) {
  if (depth > kMaxProcedureNesting) return false;
  for (;;) {
    std::string_view token = Next();
    // The source ended before the closing brace.
    if (token.empty()) return false;
    if (token == "}") return true;
    bool ok = token == "{" ? Conditional(depth) : Word(token);
    if (!ok) return false;
  }
}

// A procedure operand: "{...} if" or "{...} {...} ifelse", the condition
// already on the stack when the jump runs.
bool Compiler::Conditional(int depth) {
  // The jump is emitted before it is known whether "if" or "ifelse" follows, since the operator
  // comes after its procedures. An index is kept rather than a pointer because code_ may
  // reallocate as it grows.
  std::size_t skip_then = code_.size();
  if (!Emit({Op::kJumpUnless}) || !Procedure(depth + 1)) return false;
  std::string_view token = Next();
  if (token == "if") {
    code_[skip_then].target = code_.size();
    return true;
  }
  if (token != "{") return false;
  std::size_t skip_else = code_.size();
  if (!Emit({Op::kJump})) return false;
  // The false branch starts just after the jump that ends the true branch. If "{1} {2} ifelse"
  // starts at index 0, the code is: 0 jump-unless to 3, 1 push 1, 2 jump to 4, 3 push 2.
  code_[skip_then].target = code_.size();
  if (!Procedure(depth + 1) || Next() != "ifelse") return false;
  code_[skip_else].target = code_.size();
  return true;
}

bool Compiler::Word(std::string_view token) {
  for (const Operator& o : kOperators)
    if (o.name == token) return Emit({o.op});
  std::string text(token);
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // The whole token must parse, so an unknown operator or a number with trailing letters rejects
  // the program; "inf" and "nan" parse but are not finite.
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return false;
  // "3" is an integer, while "3.0" and "3e2" are reals, and so is 3000000000, which exceeds 32
  // bits. The kind matters later because idiv, mod and the stack counts refuse reals.
  bool integer = text.find_first_of(".eE") == std::string::npos && std::fabs(v) <= 2147483647.0;
  return Emit({Op::kPush, Value{v, integer ? Kind::kInt : Kind::kReal}});
}

// ---- Execution ------------------------------------------------------------

class Machine {
 public:
  bool Run(const Program& code);
  bool Push(Value v) {
    if (size_ >= static_cast<std::size_t>(base::kMaxFunctionStack)) return false;
    stack_[size_++] = v;
    return true;
  }
  std::size_t Size() const { return size_; }
  const Value& At(std::size_t i) const { return stack_[i]; }

 private:
  bool Step(const Instruction& instruction, std::size_t& pc);
  bool Unary(Op op);
  bool Binary(Op op);
  bool Compare(Op op);
  bool Logic(Op op);
  bool Stack(Op op);
  // On an empty stack v is left unset, so callers must test the result before using it.
  bool Pop(Value& v) {
    if (size_ == 0) return false;
    v = stack_[--size_];
    return true;
  }
  bool PopNumber(Value& v) { return Pop(v) && v.kind != Kind::kBool; }
  // Takes a non-negative integer. The caller still has to compare n with size_, which no longer
  // includes the count itself.
  bool PopCount(std::size_t& n) {
    Value v;
    if (!Pop(v) || v.kind != Kind::kInt || v.v < 0) return false;
    n = static_cast<std::size_t>(v.v);
    return true;
  }

  Value stack_[base::kMaxFunctionStack];
  std::size_t size_ = 0;
};

Value Int(double v) { return Value{v, Kind::kInt}; }
Value Real(double v) { return Value{v, Kind::kReal}; }
Value Bool(bool v) { return Value{v ? 1.0 : 0.0, Kind::kBool}; }
// Integer results that overflow 32 bits become reals, as in PostScript.
Value IntOrReal(double v) { return std::fabs(v) <= 2147483647.0 ? Int(v) : Real(v); }

bool Machine::Run(const Program& code) {
  // Jump targets lie after their jumps and Step otherwise advances by one, so pc grows on each
  // pass and the loop ends.
  for (std::size_t pc = 0; pc < code.size();) {
    if (!Step(code[pc], pc)) return false;
  }
  return true;
}

bool Machine::Step(const Instruction& instruction, std::size_t& pc) {
  Op op = instruction.op;
  // Advances first, so that a jump can overwrite pc afterwards.
  ++pc;
  if (op == Op::kPush) return Push(instruction.value);
  if (op == Op::kJump) {
    pc = instruction.target;
    return true;
  }
  if (op == Op::kJumpUnless) {
    Value condition;
    // The condition must be a boolean: "1 {...} if" fails instead of treating 1 as true.
    if (!Pop(condition) || condition.kind != Kind::kBool) return false;
    if (condition.v == 0) pc = instruction.target;
    return true;
  }
  if (op <= Op::kTruncate) return Unary(op);
  if (op <= Op::kSub) return Binary(op);
  if (op <= Op::kFalse) return op <= Op::kLe ? Compare(op) : Logic(op);
  return Stack(op);
}

bool Machine::Unary(Op op) {
  Value a;
  if (!PopNumber(a)) return false;
  bool integer = a.kind == Kind::kInt;
  double x = a.v;
  switch (op) {
    case Op::kAbs: return Push(integer ? IntOrReal(std::fabs(x)) : Real(std::fabs(x)));
    case Op::kNeg: return Push(integer ? IntOrReal(-x) : Real(-x));
    // Rounding keeps the operand's kind, so 3.2 becomes the real 4.0 and still needs cvi before
    // idiv.
    case Op::kCeiling: return Push(Value{std::ceil(x), a.kind});
    case Op::kFloor: return Push(Value{std::floor(x), a.kind});
    // Halves go up: 2.5 gives 3 and -2.5 gives -2.
    case Op::kRound: return Push(Value{std::floor(x + 0.5), a.kind});
    case Op::kTruncate: return Push(Value{std::trunc(x), a.kind});
    // Out-of-range values fail, which keeps integers within what the int32 casts in Logic can
    // represent.
    case Op::kCvi: return std::fabs(x) < 2147483648.0 && Push(Int(std::trunc(x)));
    case Op::kCvr: return Push(Real(x));
    // Angles are in degrees: 30 gives 0.5.
    case Op::kSin: return Push(Real(std::sin(x * kPi / 180.0)));
    case Op::kCos: return Push(Real(std::cos(x * kPi / 180.0)));
    case Op::kSqrt: return x >= 0 && Push(Real(std::sqrt(x)));
    case Op::kLn: return x > 0 && Push(Real(std::log(x)));
    case Op::kLog: return x > 0 && Push(Real(std::log10(x)));
    default: return false;
  }
}

bool Machine::Binary(Op op) {
  Value b;
  Value a;
  // The right operand is on top and comes off first, so "7 2 sub" is 5.
  if (!PopNumber(b) || !PopNumber(a)) return false;
  bool integers = a.kind == Kind::kInt && b.kind == Kind::kInt;
  switch (op) {
    case Op::kAdd: return Push(integers ? IntOrReal(a.v + b.v) : Real(a.v + b.v));
    case Op::kSub: return Push(integers ? IntOrReal(a.v - b.v) : Real(a.v - b.v));
    case Op::kMul: return Push(integers ? IntOrReal(a.v * b.v) : Real(a.v * b.v));
    case Op::kDiv: return b.v != 0 && Push(Real(a.v / b.v));
    // Truncates toward zero, so -7 and 2 give -3. The remainder below takes the sign of the
    // dividend: -7 and 3 give -1.
    case Op::kIdiv: return integers && b.v != 0 && Push(IntOrReal(std::trunc(a.v / b.v)));
    case Op::kMod: return integers && b.v != 0 && Push(Int(std::fmod(a.v, b.v)));
    case Op::kAtan: {
      if (a.v == 0 && b.v == 0) return false;
      double degrees = std::atan2(a.v, b.v) * 180.0 / kPi;
      // atan2 returns -180..180 degrees, and negative angles are moved up by a full turn: "-1 0
      // atan" gives -90, then 270.
      return Push(Real(degrees < 0 ? degrees + 360.0 : degrees));
    }
    case Op::kExp: {
      double p = std::pow(a.v, b.v);
      return std::isfinite(p) && Push(Real(p));
    }
    default: return false;
  }
}

bool Machine::Compare(Op op) {
  Value b;
  Value a;
  if (!Pop(b) || !Pop(a)) return false;
  bool same_kind = (a.kind == Kind::kBool) == (b.kind == Kind::kBool);
  // An integer and a real can be equal, but a boolean never equals a number, even though true is
  // stored as 1. Comparing the outcome with (op == kEq) inverts it for ne.
  if (op == Op::kEq || op == Op::kNe) return Push(Bool((same_kind && a.v == b.v) == (op == Op::kEq)));
  if (a.kind == Kind::kBool || b.kind == Kind::kBool) return false;
  switch (op) {
    case Op::kGt: return Push(Bool(a.v > b.v));
    case Op::kGe: return Push(Bool(a.v >= b.v));
    case Op::kLt: return Push(Bool(a.v < b.v));
    default: return Push(Bool(a.v <= b.v));
  }
}

bool Machine::Logic(Op op) {
  // These two take no operands, so they must be handled before the first Pop.
  if (op == Op::kTrue || op == Op::kFalse) return Push(Bool(op == Op::kTrue));
  Value b;
  if (!Pop(b) || b.kind == Kind::kReal) return false;
  // Integers are inverted bit by bit, so 5 becomes -6; booleans are negated logically.
  if (op == Op::kNot) return Push(b.kind == Kind::kBool ? Bool(b.v == 0) : Int(~static_cast<std::int32_t>(b.v)));
  Value a;
  if (!Pop(a) || a.kind == Kind::kReal) return false;
  if (op == Op::kBitshift) {
    if (a.kind != Kind::kInt || b.kind != Kind::kInt) return false;
    std::uint32_t bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(a.v));
    int shift = static_cast<int>(b.v);
    // Shifting a 32-bit value by 32 or more is undefined in C++, so such counts give 0. Unsigned
    // bits make a right shift fill with zeros: -8 shifted by -1 gives 2147483644.
    if (shift >= 32 || shift <= -32) bits = 0;
    else bits = shift >= 0 ? bits << shift : bits >> -shift;
    return Push(Int(static_cast<std::int32_t>(bits)));
  }
  // Both must be booleans or both integers. Booleans can share the bitwise code because they are 0
  // or 1.
  if (a.kind != b.kind) return false;
  auto x = static_cast<std::int32_t>(a.v);
  auto y = static_cast<std::int32_t>(b.v);
  std::int32_t r = op == Op::kAnd ? (x & y) : op == Op::kOr ? (x | y) : (x ^ y);
  return Push(a.kind == Kind::kBool ? Bool(r != 0) : Int(r));
}

bool Machine::Stack(Op op) {
  Value a{};
  Value b{};
  std::size_t n = 0;
  switch (op) {
    case Op::kPop: return Pop(a);
    case Op::kDup: return Pop(a) && Push(a) && Push(a);
    case Op::kExch: return Pop(b) && Pop(a) && Push(b) && Push(a);
    case Op::kIndex:
      // PopCount has already removed the count, so n = 0 means the current top. On 5 6 7, an index
      // of 1 pushes 6.
      return PopCount(n) && n < size_ && Push(stack_[size_ - 1 - n]);
    case Op::kCopy: {
      if (!PopCount(n) || n > size_) return false;
      // Fixed before pushing, because size_ moves with each Push. "1 2 2 copy" leaves 1 2 1 2.
      std::size_t start = size_ - n;
      for (std::size_t i = 0; i < n; ++i)
        if (!Push(stack_[start + i])) return false;
      return true;
    }
    case Op::kRoll: {
      Value shift;
      if (!Pop(shift) || shift.kind != Kind::kInt || !PopCount(n) || n > size_) return false;
      // Nothing to move, and the modulo below must not divide by zero.
      if (n == 0) return true;
      long long j = static_cast<long long>(shift.v) % static_cast<long long>(n);
      // Brings the shift into 0..n-1. On 1 2 3, "3 1 roll" gives 3 1 2, while a shift of -1
      // becomes 2 and gives 2 3 1.
      if (j < 0) j += static_cast<long long>(n);
      // Rolling up by j moves the top j elements to the bottom of the window.
      std::rotate(stack_ + (size_ - n), stack_ + (size_ - static_cast<std::size_t>(j)), stack_ + size_);
      return true;
    }
    default: return false;
  }
}

class PostScriptFunction final : public FunctionBase {
 public:
  static FunctionRef Make(const syntax::Object& stream) {
    auto f = std::make_shared<PostScriptFunction>();
    // Range is required because it alone fixes how many results to take; the empty fallback makes
    // Domain required too.
    if (!f->ReadDomainAndRange(stream, {}, true)) return nullptr;
    syntax::Object::Decoded data = stream.DecodedData();
    std::string_view source(reinterpret_cast<const char*>(data.data.data()), data.data.size());
    // The source view points into data, but the compiled program stores values and indices, so
    // data can go once compilation ends.
    if (!Compiler(source, f->code_).Compile()) return nullptr;
    return f;
  }

 private:
  bool Evaluate(const float* x, float* y) const override {
    Machine machine;
    for (int i = 0; i < Inputs(); ++i)
      if (!machine.Push(Real(x[i]))) return false;
    if (!machine.Run(code_)) return false;
    std::size_t n = static_cast<std::size_t>(Outputs());
    if (machine.Size() < n) return false;
    // The top n entries are the outputs, deepest first: with 5 entries and 3 outputs, positions 2,
    // 3 and 4 are read. Entries below them are ignored.
    std::size_t first = machine.Size() - n;
    for (std::size_t j = 0; j < n; ++j) y[j] = static_cast<float>(machine.At(first + j).v);
    return true;
  }
  Program code_;
};

}  // namespace

FunctionRef MakePostScript(const syntax::Object& stream) { return PostScriptFunction::Make(stream); }

}  // namespace engine::color::internal
