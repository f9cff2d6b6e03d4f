// SPDX-License-Identifier: Apache-2.0
// Keeping the target's clip in step with each object's clip chain.
#include <algorithm>

#include "engine/base/limits.h"
#include "engine/render/walker.h"

namespace engine::render {
namespace {

// Nodes of a chain, root first. A chain deeper than the clip limit keeps
// its root part: the clip is then wider than asked, never wrongly empty.
std::vector<const page::ClipNode*> ChainOf(const page::ClipNode* leaf) {
  std::vector<const page::ClipNode*> chain;
  // The walk up is bounded too: the chain is input-shaped.
  constexpr std::size_t kMaxWalk = 1'000'000;
  for (const page::ClipNode* n = leaf; n && chain.size() < kMaxWalk; n = n->parent.get()) {
    chain.push_back(n);
  }
  std::reverse(chain.begin(), chain.end());
  if (chain.size() > static_cast<std::size_t>(base::kMaxClipDepth)) {
    chain.resize(static_cast<std::size_t>(base::kMaxClipDepth));
  }
  return chain;
}

// Device coordinates past every surface.
constexpr double kFar = 1'000'000;

}  // namespace

void Walker::ApplyClip(const page::ClipRef& clip, const Frame& frame) {
  std::vector<const page::ClipNode*> chain = ChainOf(clip.get());
  std::vector<const page::ClipNode*>& applied = clips_.applied;
  std::size_t base = clips_.levels.empty() ? 0 : clips_.levels.back().base;
  bool shares = clips_.levels.empty() || clips_.levels.back().shares_outer;
  // Where the chain's root would sit among the applied nodes.
  std::size_t start = shares ? 0 : base;
  std::size_t match = 0;
  while (start + match < applied.size() && match < chain.size() &&
         applied[start + match] == chain[match]) {
    ++match;
  }
  // A chain that leaves the outer clip below this level cannot pop it: the
  // outer clip stays and the chain's own tail is added inside it.
  PopTo(std::max(start + match, base));
  for (std::size_t i = match; i < chain.size(); ++i) PushNode(*chain[i], frame);
}

void Walker::PushNode(const page::ClipNode& node, const Frame& frame) {
  std::vector<PlacedGlyph> glyphs;
  Outline outline;
  outline.rule = node.rule;
  static const page::Path kEmpty;
  page::Path everything;
  page::Path shapes;
  if (node.is_text) {
    // Glyph outlines of every listed object, as one area; none clips all.
    bool type3 = false;
    for (const auto& text : node.text) {
      type3 = type3 || (text && text->state && text->state->font && text->state->font->IsType3());
    }
    outline.rule = page::FillRule::kNonZero;
    if (!type3) {
      for (const auto& text : node.text) {
        if (text) AppendGlyphs(*text, frame.display, glyphs);
      }
      outline.glyphs = &glyphs;
    } else if (AppendTextClipShapes(node, frame, shapes)) {
      outline.path = &shapes;
    } else {
      // Some glyph has no shape and no box to stand for it; clipping to
      // less would hide what it meant to show, so the clip lets all through.
      everything.AppendRect(-kFar, -kFar, 2 * kFar, 2 * kFar);
      outline.path = &everything;
    }
  } else {
    base::Matrix to_device = node.ctm.Then(frame.display);
    // A clip through a degenerate matrix has no area: it clips everything.
    bool placeable = Placeable(to_device);
    outline.path = placeable ? &node.path : &kEmpty;
    outline.matrix = to_device;
  }
  target_.PushClip(outline);
  clips_.applied.push_back(&node);
}

void Walker::PopTo(std::size_t depth) {
  while (clips_.applied.size() > depth) {
    target_.PopClip();
    clips_.applied.pop_back();
  }
}

void Walker::EnterLevel(bool shares_outer) {
  clips_.levels.push_back(ClipStack::Level{clips_.applied.size(), shares_outer});
}

void Walker::LeaveLevel() {
  if (clips_.levels.empty()) return;
  PopTo(clips_.levels.back().base);
  clips_.levels.pop_back();
}

}  // namespace engine::render
