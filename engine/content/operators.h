// SPDX-License-Identifier: Apache-2.0
// The content operators: one sorted table giving each operator's operands,
// so that counts and kinds are checked once, before any handler runs.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace engine::content {

// Every operator of a content stream, in the order of the table.
enum class Op : std::uint8_t {
  kSetSpacingShowText,  // "
  kNextLineShowText,    // '
  kFillStroke,          // B
  kEoFillStroke,        // B*
  kBeginMarkedProps,    // BDC
  kBeginInlineImage,    // BI
  kBeginMarked,         // BMC
  kBeginText,           // BT
  kBeginCompat,         // BX
  kSetStrokeSpace,      // CS
  kMarkPointProps,      // DP
  kDoXObject,           // Do
  kEndInlineImage,      // EI
  kEndMarked,           // EMC
  kEndText,             // ET
  kEndCompat,           // EX
  kFillOld,             // F
  kSetStrokeGray,       // G
  kInlineImageData,     // ID
  kSetLineCap,          // J
  kSetStrokeCmyk,       // K
  kSetMiterLimit,       // M
  kMarkPoint,           // MP
  kRestore,             // Q
  kSetStrokeRgb,        // RG
  kStroke,              // S
  kSetStrokeColor,      // SC
  kSetStrokeColorN,     // SCN
  kNextLine,            // T*
  kMoveTextSetLeading,  // TD
  kShowTextArray,       // TJ
  kSetLeading,          // TL
  kSetCharSpacing,      // Tc
  kMoveText,            // Td
  kSetFont,             // Tf
  kShowText,            // Tj
  kSetTextMatrix,       // Tm
  kSetRenderMode,       // Tr
  kSetRise,             // Ts
  kSetWordSpacing,      // Tw
  kSetHorizontalScale,  // Tz
  kClip,                // W
  kEoClip,              // W*
  kCloseFillStroke,     // b
  kCloseEoFillStroke,   // b*
  kCurveTo,             // c
  kConcat,              // cm
  kSetFillSpace,        // cs
  kSetDash,             // d
  kGlyphWidth,          // d0
  kGlyphWidthBox,       // d1
  kFill,                // f
  kEoFill,              // f*
  kSetFillGray,         // g
  kSetExtGState,        // gs
  kClosePath,           // h
  kSetFlatness,         // i
  kSetLineJoin,         // j
  kSetFillCmyk,         // k
  kLineTo,              // l
  kMoveTo,              // m
  kEndPath,             // n
  kSave,                // q
  kRectangle,           // re
  kSetFillRgb,          // rg
  kSetIntent,           // ri
  kCloseStroke,         // s
  kSetFillColor,        // sc
  kSetFillColorN,       // scn
  kShade,               // sh
  kCurveToV,            // v
  kSetLineWidth,        // w
  kCurveToY,            // y
  kCount,
};

// What one operand slot accepts.
enum class Arg : std::uint8_t {
  kNumber,
  kName,
  kString,
  kArray,
  kNameOrDict,
};

inline constexpr int kVariadic = -1;

struct OperatorInfo {
  std::string_view name;
  Op op;
  // Operands taken from the top of the stack; kVariadic: the handler takes
  // the whole stack (colour components, inline images).
  int count;
  std::array<Arg, 6> args;
};

// The operator of a keyword, or null for an unknown keyword.
const OperatorInfo* FindOperator(std::string_view name);

// The whole table, sorted by name (bytewise).
const OperatorInfo* OperatorTableBegin();
const OperatorInfo* OperatorTableEnd();

}  // namespace engine::content
