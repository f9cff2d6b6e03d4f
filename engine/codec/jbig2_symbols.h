// SPDX-License-Identifier: Apache-2.0
// Symbol dictionaries and text regions.
#pragma once

#include <array>
#include <vector>

#include "engine/codec/jbig2_arith.h"
#include "engine/codec/jbig2_huffman.h"
#include "engine/codec/jbig2_internal.h"

namespace engine::codec::jbig2 {

using TableList = std::vector<const HuffmanTable*>;

struct SymbolDictionary {
  SymbolList exported;
  // The generic and refinement contexts as the dictionary left them, when it
  // asks for them to be kept for a later dictionary.
  bool kept_contexts = false;
  Contexts generic;
  Contexts refinement;
};

// A symbol dictionary segment's data. `input` are the symbols of the
// dictionaries it refers to, `tables` its referred table segments in order,
// `contexts_from` the last referred dictionary (for reused contexts) or null.
SymbolDictionary DecodeSymbolDictionary(Budget& budget, base::ByteSpan data, const SymbolList& input,
                                        const TableList& tables, const SymbolDictionary* contexts_from);

// A text region segment's data after its region information.
Image DecodeTextRegion(Budget& budget, base::ByteSpan data, const RegionInfo& info,
                       const SymbolList& symbols, const TableList& tables);

}  // namespace engine::codec::jbig2
