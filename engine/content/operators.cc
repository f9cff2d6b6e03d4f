// SPDX-License-Identifier: Apache-2.0
#include "engine/content/operators.h"

#include <algorithm>
#include <iterator>

namespace engine::content {
namespace {

// Maps operator keywords to their Op value and operand signature through one constant table. The
// table is searched by name in FindOperator and exposed as a pointer range by the two functions at
// the end. Its order carries two meanings at once: sorted names make the binary search valid, and
// each row's index equals its Op value. A compile-time check holds both, so nothing is built or
// verified at run time.
constexpr Arg N = Arg::kNumber;
constexpr Arg Nm = Arg::kName;
constexpr Arg S = Arg::kString;
constexpr Arg A = Arg::kArray;
constexpr Arg ND = Arg::kNameOrDict;
constexpr int V = kVariadic;

// A new operator needs its enumerator in Op and its row here at the same position. Sorting is
// bytewise, so capitals precede small letters and "B*" falls between "B" and "BDC". Slots of args
// past count are zero-filled, which reads as Arg::kNumber, so count must decide how many slots
// mean anything.
constexpr OperatorInfo kTable[] = {
    {"\"", Op::kSetSpacingShowText, 3, {N, N, S}},
    {"'", Op::kNextLineShowText, 1, {S}},
    {"B", Op::kFillStroke, 0, {}},
    {"B*", Op::kEoFillStroke, 0, {}},
    {"BDC", Op::kBeginMarkedProps, 2, {Nm, ND}},
    {"BI", Op::kBeginInlineImage, V, {}},
    {"BMC", Op::kBeginMarked, 1, {Nm}},
    {"BT", Op::kBeginText, 0, {}},
    {"BX", Op::kBeginCompat, 0, {}},
    {"CS", Op::kSetStrokeSpace, 1, {Nm}},
    {"DP", Op::kMarkPointProps, 2, {Nm, ND}},
    {"Do", Op::kDoXObject, 1, {Nm}},
    {"EI", Op::kEndInlineImage, 0, {}},
    {"EMC", Op::kEndMarked, 0, {}},
    {"ET", Op::kEndText, 0, {}},
    {"EX", Op::kEndCompat, 0, {}},
    {"F", Op::kFillOld, 0, {}},
    {"G", Op::kSetStrokeGray, 1, {N}},
    {"ID", Op::kInlineImageData, 0, {}},
    {"J", Op::kSetLineCap, 1, {N}},
    {"K", Op::kSetStrokeCmyk, 4, {N, N, N, N}},
    {"M", Op::kSetMiterLimit, 1, {N}},
    {"MP", Op::kMarkPoint, 1, {Nm}},
    {"Q", Op::kRestore, 0, {}},
    {"RG", Op::kSetStrokeRgb, 3, {N, N, N}},
    {"S", Op::kStroke, 0, {}},
    {"SC", Op::kSetStrokeColor, V, {}},
    {"SCN", Op::kSetStrokeColorN, V, {}},
    {"T*", Op::kNextLine, 0, {}},
    {"TD", Op::kMoveTextSetLeading, 2, {N, N}},
    {"TJ", Op::kShowTextArray, 1, {A}},
    {"TL", Op::kSetLeading, 1, {N}},
    {"Tc", Op::kSetCharSpacing, 1, {N}},
    {"Td", Op::kMoveText, 2, {N, N}},
    {"Tf", Op::kSetFont, 2, {Nm, N}},
    {"Tj", Op::kShowText, 1, {S}},
    {"Tm", Op::kSetTextMatrix, 6, {N, N, N, N, N, N}},
    {"Tr", Op::kSetRenderMode, 1, {N}},
    {"Ts", Op::kSetRise, 1, {N}},
    {"Tw", Op::kSetWordSpacing, 1, {N}},
    {"Tz", Op::kSetHorizontalScale, 1, {N}},
    {"W", Op::kClip, 0, {}},
    {"W*", Op::kEoClip, 0, {}},
    {"b", Op::kCloseFillStroke, 0, {}},
    {"b*", Op::kCloseEoFillStroke, 0, {}},
    {"c", Op::kCurveTo, 6, {N, N, N, N, N, N}},
    {"cm", Op::kConcat, 6, {N, N, N, N, N, N}},
    {"cs", Op::kSetFillSpace, 1, {Nm}},
    {"d", Op::kSetDash, 2, {A, N}},
    {"d0", Op::kGlyphWidth, 2, {N, N}},
    {"d1", Op::kGlyphWidthBox, 6, {N, N, N, N, N, N}},
    {"f", Op::kFill, 0, {}},
    {"f*", Op::kEoFill, 0, {}},
    {"g", Op::kSetFillGray, 1, {N}},
    {"gs", Op::kSetExtGState, 1, {Nm}},
    {"h", Op::kClosePath, 0, {}},
    {"i", Op::kSetFlatness, 1, {N}},
    {"j", Op::kSetLineJoin, 1, {N}},
    {"k", Op::kSetFillCmyk, 4, {N, N, N, N}},
    {"l", Op::kLineTo, 2, {N, N}},
    {"m", Op::kMoveTo, 2, {N, N}},
    {"n", Op::kEndPath, 0, {}},
    {"q", Op::kSave, 0, {}},
    {"re", Op::kRectangle, 4, {N, N, N, N}},
    {"rg", Op::kSetFillRgb, 3, {N, N, N}},
    {"ri", Op::kSetIntent, 1, {Nm}},
    {"s", Op::kCloseStroke, 0, {}},
    {"sc", Op::kSetFillColor, V, {}},
    {"scn", Op::kSetFillColorN, V, {}},
    {"sh", Op::kShade, 1, {Nm}},
    {"v", Op::kCurveToV, 4, {N, N, N, N}},
    {"w", Op::kSetLineWidth, 1, {N}},
    {"y", Op::kCurveToY, 4, {N, N, N, N}},
};

constexpr bool TableIsConsistent() {
  for (std::size_t i = 0; i < std::size(kTable); ++i) {
    if (static_cast<std::size_t>(kTable[i].op) != i) return false;
    // Strict less-than rejects duplicate names as well as misplaced ones.
    if (i > 0 && !(kTable[i - 1].name < kTable[i].name)) return false;
  }
  // The loop alone would accept a table cut short at its end; comparing with kCount catches a
  // missing last row.
  return std::size(kTable) == static_cast<std::size_t>(Op::kCount);
}
static_assert(TableIsConsistent(), "operator table must follow Op and be sorted by name");

}  // namespace

// The result points into the static table, so it stays valid for the whole run and is not the
// caller's to free.
const OperatorInfo* FindOperator(std::string_view name) {
  const OperatorInfo* end = std::end(kTable);
  const OperatorInfo* it = std::lower_bound(
      std::begin(kTable), end, name,
      [](const OperatorInfo& info, std::string_view key) { return info.name < key; });
  // The search yields the first name not less than the key, so equality must still be tested: "Tx"
  // lands on "Tz", and "zz" lands on end, which must not be dereferenced.
  return (it != end && it->name == name) ? it : nullptr;
}

// Because index and Op value agree, adding an Op's numeric value (below kCount) to this pointer
// gives its row.
const OperatorInfo* OperatorTableBegin() { return std::begin(kTable); }
const OperatorInfo* OperatorTableEnd() { return std::end(kTable); }

}  // namespace engine::content
