// SPDX-License-Identifier: Apache-2.0
// The interpreter's core: the operator loop, dispatch through the operator
// table, the object list and marked content.
#include "engine/page/interpreter.h"

#include <algorithm>
#include <exception>

#include "engine/base/error.h"
#include "engine/page/interpreter_internal.h"

namespace engine::page {

using content::Op;

bool PageContext::InChain(const void* id) const {
  // A null id never matches, so something without an identity is not taken for part of the chain.
  return id && std::find(chain.begin(), chain.end(), id) != chain.end();
}

const OptionalContent& PageContext::Oc() {
  // Built on first use and then kept, so the catalog's optional content settings are read once per
  // context, and not at all for content that never asks.
  if (!oc_) oc_.emplace(document.Syntax().Catalog());
  return *oc_;
}

base::Bytes JoinStreams(const std::vector<syntax::Object>& streams) {
  base::Bytes joined;
  for (const syntax::Object& stream : streams) {
    syntax::Object::Decoded decoded = stream.DecodedData();
    if (!decoded.image_filter.empty()) continue;  // not content at all
    // Cannot wrap below zero: a stream is added only if it is shorter than the room left, which
    // also reserves the byte for its newline. With 10 bytes of room, 9 bytes of data and the
    // newline fill it exactly; the next stream then finds 0 and stops the loop.
    std::size_t room = base::kMaxDecodedStreamBytes - joined.size();
    // Stops instead of skipping to a smaller stream, so the result is an unbroken run of the
    // leading content streams and not one with a gap in the middle.
    if (decoded.data.size() >= room) break;
    joined.insert(joined.end(), decoded.data.begin(), decoded.data.end());
    // Streams of one page split anywhere between tokens, never inside one.
    joined.push_back('\n');
  }
  return joined;
}

Interpreter::Interpreter(PageContext& context, syntax::Object resources, StateRef initial,
                         int depth)
    : context_(context),
      resources_(std::move(resources)),
      depth_(depth),
      list_(std::make_shared<ObjectList>()) {
  if (!initial) initial = std::make_shared<GraphicsState>();
  state_ = *initial;
  // The caller's state doubles as the first snapshot, so objects emitted before any change can
  // refer to it without a copy.
  snapshot_ = initial;
  // Fixed at the CTM in force at the start of the stream; later cm operators do not move it. It
  // must be set before the paints are normalized, because NormalizePaint copies it into
  // pattern_base.
  stream_base_ = state_.ctm;
  // States made from defaults carry no colour space. Filling them in here lets SetColor
  // dereference the current space without a null check.
  if (!state_.fill.space || !state_.stroke.space) {
    NormalizePaint(Mutable().fill);
    NormalizePaint(Mutable().stroke);
  }
}

const std::array<Interpreter::Handler, static_cast<std::size_t>(Op::kCount)>&
Interpreter::Handlers() {
  // Entries may stand in any order, as the table is indexed by the operator's value. Several
  // operators may share one handler, as kFill and kFillOld do.
  struct Entry {
    Op op;
    Handler handler;
  };
  static const Entry kEntries[] = {
      {Op::kSetSpacingShowText, &Interpreter::SetSpacingShowText},
      {Op::kNextLineShowText, &Interpreter::NextLineShowText},
      {Op::kFillStroke, &Interpreter::FillStroke},
      {Op::kEoFillStroke, &Interpreter::EoFillStroke},
      {Op::kBeginMarkedProps, &Interpreter::BeginMarkedProps},
      {Op::kBeginInlineImage, &Interpreter::InlineImage},
      {Op::kBeginMarked, &Interpreter::BeginMarked},
      {Op::kBeginText, &Interpreter::BeginText},
      {Op::kBeginCompat, &Interpreter::BeginCompat},
      {Op::kSetStrokeSpace, &Interpreter::SetStrokeSpace},
      {Op::kMarkPointProps, &Interpreter::MarkPoint},
      {Op::kDoXObject, &Interpreter::DoXObject},
      {Op::kEndInlineImage, &Interpreter::Nothing},
      {Op::kEndMarked, &Interpreter::EndMarked},
      {Op::kEndText, &Interpreter::EndText},
      {Op::kEndCompat, &Interpreter::EndCompat},
      {Op::kFillOld, &Interpreter::Fill},
      {Op::kSetStrokeGray, &Interpreter::SetStrokeGray},
      {Op::kInlineImageData, &Interpreter::Nothing},
      {Op::kSetLineCap, &Interpreter::SetLineCap},
      {Op::kSetStrokeCmyk, &Interpreter::SetStrokeCmyk},
      {Op::kSetMiterLimit, &Interpreter::SetMiterLimit},
      {Op::kMarkPoint, &Interpreter::MarkPoint},
      {Op::kRestore, &Interpreter::Restore},
      {Op::kSetStrokeRgb, &Interpreter::SetStrokeRgb},
      {Op::kStroke, &Interpreter::Stroke},
      {Op::kSetStrokeColor, &Interpreter::SetStrokeColor},
      {Op::kSetStrokeColorN, &Interpreter::SetStrokeColorN},
      {Op::kNextLine, &Interpreter::NextLine},
      {Op::kMoveTextSetLeading, &Interpreter::MoveTextSetLeading},
      {Op::kShowTextArray, &Interpreter::ShowTextArray},
      {Op::kSetLeading, &Interpreter::SetLeading},
      {Op::kSetCharSpacing, &Interpreter::SetCharSpacing},
      {Op::kMoveText, &Interpreter::MoveText},
      {Op::kSetFont, &Interpreter::SetFont},
      {Op::kShowText, &Interpreter::ShowText},
      {Op::kSetTextMatrix, &Interpreter::SetTextMatrix},
      {Op::kSetRenderMode, &Interpreter::SetRenderMode},
      {Op::kSetRise, &Interpreter::SetRise},
      {Op::kSetWordSpacing, &Interpreter::SetWordSpacing},
      {Op::kSetHorizontalScale, &Interpreter::SetHorizontalScale},
      {Op::kClip, &Interpreter::Clip},
      {Op::kEoClip, &Interpreter::EoClip},
      {Op::kCloseFillStroke, &Interpreter::CloseFillStroke},
      {Op::kCloseEoFillStroke, &Interpreter::CloseEoFillStroke},
      {Op::kCurveTo, &Interpreter::CurveTo},
      {Op::kConcat, &Interpreter::Concat},
      {Op::kSetFillSpace, &Interpreter::SetFillSpace},
      {Op::kSetDash, &Interpreter::SetDash},
      {Op::kGlyphWidth, &Interpreter::GlyphWidth},
      {Op::kGlyphWidthBox, &Interpreter::GlyphWidthBox},
      {Op::kFill, &Interpreter::Fill},
      {Op::kEoFill, &Interpreter::EoFill},
      {Op::kSetFillGray, &Interpreter::SetFillGray},
      {Op::kSetExtGState, &Interpreter::SetExtGState},
      {Op::kClosePath, &Interpreter::ClosePath},
      {Op::kSetFlatness, &Interpreter::SetFlatness},
      {Op::kSetLineJoin, &Interpreter::SetLineJoin},
      {Op::kSetFillCmyk, &Interpreter::SetFillCmyk},
      {Op::kLineTo, &Interpreter::LineTo},
      {Op::kMoveTo, &Interpreter::MoveTo},
      {Op::kEndPath, &Interpreter::EndPath},
      {Op::kSave, &Interpreter::Save},
      {Op::kRectangle, &Interpreter::Rectangle},
      {Op::kSetFillRgb, &Interpreter::SetFillRgb},
      {Op::kSetIntent, &Interpreter::SetIntent},
      {Op::kCloseStroke, &Interpreter::CloseStroke},
      {Op::kSetFillColor, &Interpreter::SetFillColor},
      {Op::kSetFillColorN, &Interpreter::SetFillColorN},
      {Op::kShade, &Interpreter::Shade},
      {Op::kCurveToV, &Interpreter::CurveToV},
      {Op::kSetLineWidth, &Interpreter::SetLineWidth},
      {Op::kCurveToY, &Interpreter::CurveToY},
  };
  // Compares counts only: a new operator without an entry fails to build, but a duplicate entry in
  // place of a missing one would pass and leave a null handler.
  static_assert(std::size(kEntries) == static_cast<std::size_t>(Op::kCount));
  static const auto kHandlers = [] {
    std::array<Handler, static_cast<std::size_t>(Op::kCount)> table{};
    for (const Entry& e : kEntries) table[static_cast<std::size_t>(e.op)] = e.handler;
    return table;
  }();
  return kHandlers;
}

void Interpreter::Run(base::ByteSpan content) {
  // The callback lets the lexer ask for a colour space's component count, resolved against this
  // interpreter's resources. It captures this, so the lexer must not outlive the interpreter.
  content::Lexer lexer(content,
                       [this](const syntax::Object& space) { return ComponentsOf(space); });
  content::Operation operation;
  try {
    // The exhausted flag lives in the context and so ends every interpreter that shares it, while
    // errors_ belongs to this one. Both are tested before Next, so no further operation is read
    // after a stop.
    while (!context_.exhausted && errors_ <= base::kMaxErrorsPerStream &&
           lexer.Next(operation)) {
      // The operator that passes the budget is not executed: with a maximum of 1000, the 1001st
      // sets the flag and leaves the loop.
      if (++context_.operators > context_.max_operators) {
        context_.exhausted = true;
        break;
      }
      Execute(operation);
    }
  } catch (...) {
    // Out of memory or a fault outside any operator: keep what is built.
  }
}

bool Interpreter::CheckOperands(const content::OperatorInfo& info,
                                const std::vector<content::Operand>& operands, Args& args) {
  // Variadic operators get all their operands unchecked, so their handlers have to test count and
  // types themselves.
  if (info.count == content::kVariadic) {
    args = Args(operands);
    return true;
  }
  std::size_t count = static_cast<std::size_t>(info.count);
  // Extra operands in front are tolerated: the operator takes its own.
  if (operands.size() < count) return false;
  // Keeps the last operands, those nearest the operator: for a count of 2, the operands 9 1 2 give
  // 1 2. The result is a view into the operation's operands and holds only while they stay
  // unchanged.
  args = Args(operands).subspan(operands.size() - count);
  for (std::size_t i = 0; i < count; ++i) {
    const content::Operand& a = args[i];
    switch (info.args[i]) {
      case content::Arg::kNumber:
        if (!a.IsNumber()) return false;
        break;
      case content::Arg::kName:
        if (!a.IsName()) return false;
        break;
      case content::Arg::kString:
        if (!a.IsString()) return false;
        break;
      case content::Arg::kArray:
        if (!a.IsArray()) return false;
        break;
      case content::Arg::kNameOrDict:
        if (!a.IsName() && !a.IsDict()) return false;
        break;
    }
  }
  return true;
}

void Interpreter::Execute(content::Operation& operation) {
  const content::OperatorInfo* info = content::FindOperator(operation.name);
  if (!info) {
    // Unknown operators are what BX/EX sections are for; elsewhere they
    // count against the stream, so that garbage ends it early.
    if (compat_depth_ == 0) ++errors_;
    return;
  }
  Args args;
  if (operation.damaged || !CheckOperands(*info, operation.operands, args)) {
    ++errors_;
    return;
  }
  // Gives the handler access to the whole operation beyond its checked operands. It is set only
  // around the call, since Run reuses the same operation object for the next one.
  operation_ = &operation;
  try {
    (this->*Handlers()[static_cast<std::size_t>(info->op)])(args);
  } catch (const std::exception&) {
    ++errors_;  // the operator is skipped; interpretation goes on
  }
  operation_ = nullptr;
}

ObjectListRef Interpreter::Finish() {
  // The fresh list keeps the interpreter usable after the hand-over, as Emit dereferences list_
  // without a check.
  ObjectListRef out = std::move(list_);
  list_ = std::make_shared<ObjectList>();
  return out;
}

StateRef Interpreter::Shared() {
  // Copies the state only if no snapshot is current, so a run of objects drawn without a state
  // change refers to one shared copy.
  if (!snapshot_) snapshot_ = std::make_shared<const GraphicsState>(state_);
  return snapshot_;
}

void Interpreter::Emit(PageObject object) {
  // Tested before counting, so hidden objects do not use up the page's object budget.
  if (Hidden()) return;
  // The count is kept in the context, so nested streams that share it draw on one limit. The
  // object that passes the limit is dropped.
  if (++context_.objects > base::kMaxObjectsPerPage) {
    context_.exhausted = true;
    return;
  }
  list_->objects.push_back(std::move(object));
}

void Interpreter::PushClip(std::shared_ptr<ClipNode> node) {
  int depth = 0;
  for (const ClipNode* c = state_.clip.get(); c; c = c->parent.get()) {
    // Counts the nodes already in the chain and throws before anything is linked, leaving the
    // current clip as it was. With a limit of 3, a chain of two takes one more and a chain of
    // three is refused.
    if (++depth >= base::kMaxClipDepth) base::ThrowLimit("clip nesting");
  }
  // The parent has to be set before the node enters the state, where it becomes const. The older
  // chain is shared, not copied, so saved states that refer to it are unaffected.
  node->parent = state_.clip;
  Mutable().clip = std::move(node);
}

syntax::Object Interpreter::Resource(const char* category, const std::string& name) const {
  return resources_.Get(category).Get(name);
}

// Marked content ----------------------------------------------------------

void Interpreter::BeginMarked(Args) { ++marked_depth_; }

void Interpreter::BeginMarkedProps(Args args) {
  // Counted even inside hidden content, because each nested section brings its own EMC and the
  // depths must still match.
  ++marked_depth_;
  // Once a section is hidden, inner ones are not evaluated, so hidden_at_ keeps the depth of the
  // outermost hidden section and a visible inner group cannot end the hiding early.
  if (Hidden() || args[0].text != "OC") return;
  // The properties are either an inline dictionary or a name to look up under /Properties.
  syntax::Object props =
      args[1].IsDict() ? args[1].dict : Resource("Properties", args[1].text);
  if (context_.Oc().Hides(props)) hidden_at_ = marked_depth_;
}

void Interpreter::EndMarked(Args) {
  if (marked_depth_ == 0) return;  // an EMC without its BMC
  // Compared before the decrement, so that the EMC of the hiding section itself ends it. If depth
  // 1 hides and depth 2 is nested, the first EMC compares 1 with 2 and changes nothing; the second
  // compares 1 with 1 and clears it. Zero means no section is hiding, and cannot match here
  // because the depth is at least 1.
  if (hidden_at_ == marked_depth_) hidden_at_ = 0;
  --marked_depth_;
}

bool Interpreter::HiddenByOc(const syntax::Object& dict) {
  syntax::Object oc = dict.Get("OC");
  // The null test comes first so that content without /OC does not cause the settings to be built.
  return !oc.IsNull() && context_.Oc().Hides(oc);
}

// Optional content ----------------------------------------------------------

namespace {

void Collect(const syntax::Object& array, std::set<syntax::ObjectId>& ids,
             std::set<const void*>& direct, std::vector<syntax::Object>& keep) {
  std::size_t n = std::min<std::size_t>(array.Size(), base::kMaxObjectsPerPage);
  for (std::size_t i = 0; i < n; ++i) {
    syntax::Object group = array.At(i);
    if (!group.IsDict()) continue;
    syntax::ObjectId id = group.Id();
    // An indirect group is known by its object id, which is the same wherever it is referenced. A
    // direct one has no such id and is known by its address.
    if (id.IsIndirect()) {
      ids.insert(id);
    } else {
      direct.insert(group.Identity());
      // Holding the object keeps its address from being reused by another one, which would then
      // match the set by accident.
      keep.push_back(group);
    }
  }
}

}  // namespace

OptionalContent::OptionalContent(const syntax::Object& catalog) {
  syntax::Object config = catalog.Get("OCProperties").Get("D");
  if (!config.IsDict()) return;
  // Any other value, or none, counts as on.
  base_off_ = config.NameAt("BaseState") == "OFF";
  Collect(config.Get("ON"), on_ids_, on_direct_, keep_);
  Collect(config.Get("OFF"), off_ids_, off_direct_, keep_);
}

bool OptionalContent::Contains(const std::set<syntax::ObjectId>& ids,
                               const std::set<const void*>& direct,
                               const syntax::Object& group) const {
  syntax::ObjectId id = group.Id();
  // Has to choose between id and address exactly as Collect does, or a listed group would not be
  // found.
  return id.IsIndirect() ? ids.count(id) > 0 : direct.count(group.Identity()) > 0;
}

bool OptionalContent::GroupOff(const syntax::Object& group) const {
  // The OFF list wins, even over an entry in ON. The ON list matters only when the base state is
  // OFF, where it names the exceptions.
  if (Contains(off_ids_, off_direct_, group)) return true;
  return base_off_ && !Contains(on_ids_, on_direct_, group);
}

bool OptionalContent::Hides(const syntax::Object& oc) const {
  if (!oc.IsDict()) return false;
  // Anything not marked as a membership dictionary is judged as a single group.
  if (oc.NameAt("Type") != "OCMD") return GroupOff(oc);
  std::vector<syntax::Object> groups;
  syntax::Object ocgs = oc.Get("OCGs");
  // /OCGs may be one group or an array of them; entries that are not dictionaries are left out and
  // do not count in the policy.
  if (ocgs.IsDict()) {
    groups.push_back(ocgs);
  } else {
    std::size_t n = std::min<std::size_t>(ocgs.Size(), base::kMaxOperands);
    for (std::size_t i = 0; i < n; ++i) {
      if (ocgs.At(i).IsDict()) groups.push_back(ocgs.At(i));
    }
  }
  // With no usable group there is nothing to judge by, so the content stays visible whatever the
  // policy.
  if (groups.empty()) return false;
  std::size_t on = 0;
  for (const syntax::Object& g : groups) on += GroupOff(g) ? 0 : 1;
  // With three groups of which one is off, on is 2: AnyOn and AnyOff show the content, AllOn (2 of
  // 3) and AllOff (2, not 0) hide it. An unknown policy acts as AnyOn.
  std::string policy = oc.NameAt("P");
  bool visible = on > 0;  // AnyOn, the default
  if (policy == "AllOn") visible = on == groups.size();
  if (policy == "AnyOff") visible = on < groups.size();
  if (policy == "AllOff") visible = on == 0;
  return !visible;
}

// The entry point -----------------------------------------------------------

ObjectListRef InterpretContent(CPDF_Document& document, const std::vector<syntax::Object>& streams,
                               const syntax::Object& resources, StateRef initial, int depth) {
  try {
    // Each call has its own context, so budgets are not shared with other calls.
    PageContext context(document);
    Interpreter interpreter(context, resources, std::move(initial), depth);
    try {
      // Run catches its own failures; the inner try is there for the joining, so that Finish is
      // still reached. The outer one covers setting up the context and interpreter, where there is
      // no list to return yet.
      base::Bytes data = JoinStreams(streams);
      interpreter.Run(data);
    } catch (...) {
      // Keep the objects built so far.
    }
    return interpreter.Finish();
  } catch (...) {
    return std::make_shared<ObjectList>();
  }
}

}  // namespace engine::page
