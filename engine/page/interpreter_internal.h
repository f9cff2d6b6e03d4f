// SPDX-License-Identifier: Apache-2.0
// The interpreter's machinery, shared by its sources (interpreter*.cc,
// pattern.cc, type3_glyphs.cc, annotations.cc); not for other modules.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/base/bytes.h"
#include "engine/base/limits.h"
#include "engine/content/lexer.h"
#include "engine/content/operators.h"
#include "engine/page/document.h"
#include "engine/page/graphics_state.h"
#include "engine/page/page.h"
#include "engine/page/page_object.h"
#include "engine/syntax/object.h"

namespace engine::page {

// q operators kept on the save stack; deeper ones are counted and ignored
// with their Q.
inline constexpr std::size_t kMaxSaveDepth = base::kMaxOperands;

// Optional content that the document's default configuration turns off.
class OptionalContent {
 public:
  explicit OptionalContent(const syntax::Object& catalog);
  // Whether an /OC value (an OCG or an OCMD) hides what it marks.
  bool Hides(const syntax::Object& oc) const;

 private:
  bool GroupOff(const syntax::Object& group) const;
  bool Contains(const std::set<syntax::ObjectId>& ids, const std::set<const void*>& direct,
                const syntax::Object& group) const;

  bool base_off_ = false;
  std::set<syntax::ObjectId> on_ids_, off_ids_;
  std::set<const void*> on_direct_, off_direct_;
  std::vector<syntax::Object> keep_;  // keeps direct objects' identities valid
};

// What the streams of one page (its forms, patterns and soft masks with it)
// share: the operator and object budgets, the chain of streams being
// interpreted, and caches by object identity.
struct PageContext {
  explicit PageContext(CPDF_Document& doc) : document(doc) {}

  CPDF_Document& document;
  std::size_t max_operators = base::kMaxOperatorsPerPage;  // lowered by tests only
  std::size_t operators = 0;
  std::size_t objects = 0;
  bool exhausted = false;  // a page budget ran out: every stream stops
  std::vector<const void*> chain;
  int pattern_depth = 0;
  int soft_mask_depth = 0;

  const OptionalContent& Oc();
  bool InChain(const void* id) const;

  template <typename T>
  struct Cached {
    syntax::Object object;  // holds the identity used as key
    T value;
  };
  std::map<const void*, Cached<image::ImageRef>> images;
  std::map<const void*, Cached<std::shared_ptr<const Pattern>>> patterns;
  std::map<const void*, Cached<ShadingRef>> shadings;
  struct MaskEntry {
    syntax::Object dict;
    base::Matrix ctm;
    std::shared_ptr<const SoftMask> mask;
  };
  std::map<const void*, std::vector<MaskEntry>> soft_masks;

 private:
  std::optional<OptionalContent> oc_;
};

// Pushes an identity onto the context's chain for the guard's lifetime.
class ChainGuard {
 public:
  ChainGuard(PageContext& context, const void* id) : context_(context) {
    context_.chain.push_back(id);
  }
  ~ChainGuard() { context_.chain.pop_back(); }
  ChainGuard(const ChainGuard&) = delete;
  ChainGuard& operator=(const ChainGuard&) = delete;

 private:
  PageContext& context_;
};

// Counts one level of nesting for the guard's lifetime.
class DepthGuard {
 public:
  explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  int& depth_;
};

// Decoded bytes of content streams, joined by newlines, bounded in total.
base::Bytes JoinStreams(const std::vector<syntax::Object>& streams);

class Interpreter {
 public:
  Interpreter(PageContext& context, syntax::Object resources, StateRef initial, int depth);
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  // Interprets one content stream's bytes; never throws.
  void Run(base::ByteSpan content);
  // The objects built; the interpreter is spent afterwards.
  ObjectListRef Finish();

  // Colour operators do nothing (uncoloured tiling patterns; d1 glyphs
  // switch this on by themselves).
  void IgnoreColors() { ignore_colors_ = true; }
  // A Type 3 glyph procedure: d0/d1 take effect.
  void SetGlyphProcedure() { glyph_procedure_ = true; }
  bool GlyphUncolored() const { return glyph_uncolored_; }

  // Draws a form XObject as Do does (annotations use it for appearances).
  void DrawForm(const syntax::Object& form);

 private:
  using Args = std::span<const content::Operand>;
  using Handler = void (Interpreter::*)(Args);
  struct Saved {
    GraphicsState state;
    StateRef snapshot;
  };
  struct TextRun {
    TextObject object;
    bool any_box = false;
  };

  static const std::array<Handler, static_cast<std::size_t>(content::Op::kCount)>& Handlers();
  void Execute(content::Operation& operation);
  static bool CheckOperands(const content::OperatorInfo& info,
                            const std::vector<content::Operand>& operands, Args& args);

  // State.
  const GraphicsState& State() const { return state_; }
  GraphicsState& Mutable() {
    snapshot_.reset();
    return state_;
  }
  StateRef Shared();
  bool Hidden() const { return hidden_at_ != 0; }
  void Emit(PageObject object);
  void PushClip(std::shared_ptr<ClipNode> node);
  syntax::Object Resource(const char* category, const std::string& name) const;

  // interpreter_state.cc
  void Save(Args);
  void Restore(Args);
  void Concat(Args args);
  void SetLineWidth(Args args);
  void SetLineCap(Args args);
  void SetLineJoin(Args args);
  void SetMiterLimit(Args args);
  void SetDash(Args args);
  void SetIntent(Args args);
  void SetFlatness(Args args);
  void SetExtGState(Args args);
  void ApplyExtGState(const syntax::Object& dict);
  void ApplyExtGStateKey(const syntax::Object& dict, const std::string& key);
  static bool ApplyLineStyleKey(const std::string& key, const syntax::Object& value,
                                GraphicsState& state);
  std::shared_ptr<const SoftMask> LoadSoftMask(const syntax::Object& dict);
  std::shared_ptr<const SoftMask> BuildSoftMask(const syntax::Object& dict);

  // interpreter_path.cc
  void MoveTo(Args args);
  void LineTo(Args args);
  void CurveTo(Args args);
  void CurveToV(Args args);
  void CurveToY(Args args);
  void ClosePath(Args);
  void Rectangle(Args args);
  void CheckPathRoom(std::size_t points) const;
  void PaintPath(bool close, bool fill, FillRule rule, bool stroke);
  void Stroke(Args) { PaintPath(false, false, FillRule::kNonZero, true); }
  void CloseStroke(Args) { PaintPath(true, false, FillRule::kNonZero, true); }
  void Fill(Args) { PaintPath(false, true, FillRule::kNonZero, false); }
  void EoFill(Args) { PaintPath(false, true, FillRule::kEvenOdd, false); }
  void FillStroke(Args) { PaintPath(false, true, FillRule::kNonZero, true); }
  void EoFillStroke(Args) { PaintPath(false, true, FillRule::kEvenOdd, true); }
  void CloseFillStroke(Args) { PaintPath(true, true, FillRule::kNonZero, true); }
  void CloseEoFillStroke(Args) { PaintPath(true, true, FillRule::kEvenOdd, true); }
  void EndPath(Args) { PaintPath(false, false, FillRule::kNonZero, false); }
  void Clip(Args) { pending_clip_ = FillRule::kNonZero; }
  void EoClip(Args) { pending_clip_ = FillRule::kEvenOdd; }
  void ApplyPendingClip(const Path& path);

  // interpreter_text.cc
  void BeginText(Args);
  void EndText(Args);
  void SetCharSpacing(Args args);
  void SetWordSpacing(Args args);
  void SetHorizontalScale(Args args);
  void SetLeading(Args args);
  void SetFont(Args args);
  void SetRenderMode(Args args);
  void SetRise(Args args);
  void MoveText(Args args);
  void MoveTextSetLeading(Args args);
  void SetTextMatrix(Args args);
  void NextLine(Args);
  void ShowText(Args args);
  void ShowTextArray(Args args);
  void NextLineShowText(Args args);
  void SetSpacingShowText(Args args);
  void GlyphWidth(Args);
  void GlyphWidthBox(Args);
  std::shared_ptr<font::Font> FontNamed(const std::string& name);
  font::Font& CurrentFont();
  void ShowString(TextRun& run, const std::string& bytes);
  void AdjustText(double amount);
  void AddGlyphBox(TextRun& run, std::uint32_t code, const base::Matrix& glyph_matrix);
  void FinishRun(TextRun& run);

  // interpreter_color.cc
  void SetStrokeSpace(Args args) { SetSpace(true, args); }
  void SetFillSpace(Args args) { SetSpace(false, args); }
  void SetStrokeColor(Args args) { SetColor(true, args, false); }
  void SetFillColor(Args args) { SetColor(false, args, false); }
  void SetStrokeColorN(Args args) { SetColor(true, args, true); }
  void SetFillColorN(Args args) { SetColor(false, args, true); }
  void SetStrokeGray(Args args);
  void SetFillGray(Args args);
  void SetStrokeRgb(Args args);
  void SetFillRgb(Args args);
  void SetStrokeCmyk(Args args);
  void SetFillCmyk(Args args);
  void SetSpace(bool stroke, Args args);
  void SetColor(bool stroke, Args args, bool allow_pattern);
  void SetDevice(bool stroke, color::ColorSpaceRef space, Args args);
  void AssignPaint(bool stroke, Paint paint);
  void ResolveRgb(Paint& paint) const;
  int ComponentsOf(const syntax::Object& color_space);
  void NormalizePaint(Paint& paint) const;

  // interpreter_xobject.cc
  void DoXObject(Args args);
  void DrawImage(const syntax::Object& stream);
  void InlineImage(Args);
  void Shade(Args args);
  bool HiddenByOc(const syntax::Object& dict);

  // interpreter.cc: marked content and compatibility sections.
  void BeginMarked(Args);
  void BeginMarkedProps(Args args);
  void EndMarked(Args);
  void MarkPoint(Args) {}
  void BeginCompat(Args) { ++compat_depth_; }
  void EndCompat(Args) {
    if (compat_depth_ > 0) --compat_depth_;
  }
  void Nothing(Args) {}

  PageContext& context_;
  syntax::Object resources_;
  int depth_;
  content::Operation* operation_ = nullptr;  // the one being executed
  std::shared_ptr<ObjectList> list_;

  GraphicsState state_;
  StateRef snapshot_;
  std::vector<Saved> saved_;
  std::size_t ignored_saves_ = 0;
  base::Matrix stream_base_;

  Path path_;
  std::optional<FillRule> pending_clip_;

  base::Matrix text_matrix_;
  base::Matrix line_matrix_;
  bool text_clip_used_ = false;
  std::vector<std::shared_ptr<const TextObject>> text_clip_;
  std::map<std::string, std::shared_ptr<font::Font>> fonts_;

  int marked_depth_ = 0;
  int hidden_at_ = 0;
  int compat_depth_ = 0;
  int errors_ = 0;
  bool ignore_colors_ = false;
  bool glyph_procedure_ = false;
  bool glyph_uncolored_ = false;
};

// A pattern resource, with a tiling pattern's cell interpreted (cached per
// page by identity); null when unusable or nested too deep.
std::shared_ptr<const Pattern> LoadPattern(PageContext& context, const syntax::Object& pattern,
                                           const syntax::Object& resources, int depth);

// A Type 3 glyph procedure in glyph space.
CPDF_Document::Type3Glyph InterpretGlyph(CPDF_Document& document, const syntax::Object& procedure,
                                         const syntax::Object& resources, int depth);

// The appearances of a page's annotations.
std::vector<AnnotationAppearance> LoadAnnotationAppearances(CPDF_Document& document,
                                                            const syntax::Object& page,
                                                            const syntax::Object& resources);

}  // namespace engine::page
