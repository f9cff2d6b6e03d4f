// SPDX-License-Identifier: Apache-2.0
#include "engine/codec/jbig2_symbols.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "engine/base/error.h"
#include "engine/codec/jbig2_generic.h"

namespace engine::codec::jbig2 {
namespace {

// New symbols one dictionary may define, and symbols one region may use:
// pages hold thousands; these caps keep the ID contexts and lists small.
constexpr std::uint32_t kMaxNewSymbols = 1 << 20;
// With this cap a symbol ID needs at most 22 bits.
constexpr std::uint64_t kMaxSymbols = 1 << 22;
// Widths and heights of symbols are sums of decoded deltas.
constexpr std::int64_t kMaxSymbolSide = 1 << 20;
// Work charged for each decoded symbol, instance, strip or run: decoding one
// takes several arithmetic decisions, and a hostile count may be 2^32.
constexpr std::uint64_t kStepWork = 256;

// ReadTextParams stores the raw two-bit field as a corner, so these numbers must stay: bit 1 means
// right and bit 0 means top.
enum Corner { kBottomLeft = 0, kTopLeft = 1, kBottomRight = 2, kTopRight = 3 };

// Custom tables are used up in the order of the calls; `next` moves on only when a table was
// there.
const HuffmanTable* NextCustom(const TableList& tables, std::size_t& next) {
  if (next >= tables.size() || tables[next] == nullptr) base::ThrowFormat("jbig2: missing table segment");
  return tables[next++];
}

// Maps a selector of a Huffman flags field to a table: `standard[i]` is the
// standard table for selector i (0 where none), selector `custom` takes the
// next referred table segment.
const HuffmanTable* SelectTable(int selector, std::initializer_list<int> standard, int custom,
                                const TableList& tables, std::size_t& next) {
  // Tested first, because the custom selector can lie just past the standard list, as with {1} and
  // custom 1.
  if (selector == custom) return NextCustom(tables, next);
  if (selector < 0 || static_cast<std::size_t>(selector) >= standard.size()) {
    base::ThrowFormat("jbig2: bad table selector");
  }
  int number = *(standard.begin() + selector);
  if (number == 0) base::ThrowFormat("jbig2: bad table selector");
  return &StandardTable(number);
}

// The integer decoders and refinement contexts of the text-region procedure;
// a symbol dictionary keeps one set across all of its aggregates.
struct TextArithState {
  // The ID decoder is sized by the code length at construction. Huffman-coded callers pass 0, as
  // they read IDs from the bit reader.
  explicit TextArithState(int id_code_length) : iaid(id_code_length) {}
  IntDecoder iadt, iafs, iads, iait, iari, iardw, iardh, iardx, iardy;
  IdDecoder iaid;
  Contexts gr;
};

// Borrowed pointers to standard tables or to referred table segments. DecodeAggregate fills them
// by position, so the member order matters.
struct TextTables {
  const HuffmanTable* fs = nullptr;
  const HuffmanTable* ds = nullptr;
  const HuffmanTable* dt = nullptr;
  const HuffmanTable* rdw = nullptr;
  const HuffmanTable* rdh = nullptr;
  const HuffmanTable* rdx = nullptr;
  const HuffmanTable* rdy = nullptr;
  const HuffmanTable* rsize = nullptr;
};

// Filled from a segment by ReadTextParams or by hand in DecodeAggregate. The latter relies on the
// defaults for strips, corner, direction, operator and background.
struct TextParams {
  bool huffman = false;
  bool refine = false;
  std::int64_t width = 0;
  std::int64_t height = 0;
  // Strips are 1 << log_strips rows high, so 1, 2, 4 or 8.
  int log_strips = 0;
  int corner = kTopLeft;
  bool transposed = false;
  ComposeOp op = ComposeOp::kOr;
  int default_pixel = 0;
  int ds_offset = 0;
  int rtemplate = 0;
  // Offsets for the refinement template; a segment carries its own only for refinement with
  // template 0.
  std::array<int, 4> rat{-1, -1, -1, -1};
  std::uint32_t instances = 0;
  TextTables tables;
  // Huffman symbol IDs: this table, or fixed-length codes when null.
  const HuffmanTable* symbol_codes = nullptr;
  int symbol_code_length = 0;
};

// Where a text region's values come from: the arithmetic decoder, or a bit
// reader over `data` for Huffman coding.
struct TextSource {
  // Both readers run over the same bytes, but only the one that fits the coding advances. `data`
  // must be the span that `bits` was made from, since RefineChunk indexes it with the reader's
  // position. `arith` must be set for Huffman coding too, as TextDecoder dereferences it in its
  // constructor.
  MqDecoder* mq = nullptr;
  BitReader* bits = nullptr;
  base::ByteSpan data;
  TextArithState* arith = nullptr;
};

// An integer from the arithmetic decoder or the Huffman table, as the region's
// coding says; false for out-of-band.
bool DecodeInt(const TextSource& src, bool huffman, IntDecoder* ia, const HuffmanTable* table,
               std::int32_t& value) {
  if (huffman) {
    if (table == nullptr) base::ThrowFormat("jbig2: no table");
    return table->Decode(*src.bits, value);
  }
  if (ia == nullptr) base::ThrowFormat("jbig2: no integer decoder");
  return ia->Decode(*src.mq, value);
}

// For values where out-of-band has no meaning; callers that use it as an end mark call DecodeInt
// themselves.
std::int32_t RequireInt(const TextSource& src, bool huffman, IntDecoder* ia, const HuffmanTable* table) {
  std::int32_t value = 0;
  if (!DecodeInt(src, huffman, ia, table, value)) base::ThrowFormat("jbig2: unexpected out-of-band value");
  return value;
}

// Refinement data inside Huffman-coded segments is arithmetic-coded in
// chunks of `size` bytes starting at the next byte boundary.
Image RefineChunk(Budget& budget, const TextSource& src, std::int32_t size, const RefinementParams& params) {
  // The position is meaningful only after aligning, so this has to come before BytesConsumed.
  src.bits->AlignToByte();
  std::size_t pos = src.bits->BytesConsumed();
  // The sign is tested first: a negative size would turn into a huge one in the cast.
  if (size < 0 || static_cast<std::size_t>(size) > src.data.size() - pos) {
    base::ThrowFormat("jbig2: refinement data too long");
  }
  // Every chunk starts with a new decoder and new contexts, so nothing learned in one carries over
  // to the next.
  MqDecoder chunk(src.data.subspan(pos, static_cast<std::size_t>(size)));
  Contexts contexts;
  Image image = DecodeRefinement(budget, chunk, contexts, params);
  // Moves the bit reader by the announced size, however much of the chunk the arithmetic decoder
  // used; the next Huffman code starts there.
  src.bits->Skip(static_cast<std::size_t>(size) * 8);
  return image;
}

class TextDecoder {
 public:
  // Keeps references only, so params, symbols and source must outlive the decoder. Run reads the
  // strips, DecodeStrip the instances in each, and Place draws them.
  TextDecoder(Budget& budget, const TextParams& params, const SymbolList& symbols, const TextSource& src)
      : budget_(budget), p_(params), symbols_(symbols), src_(src), arith_(*src.arith) {}

  Image Run();

 private:
  // Takes both the arithmetic decoder and the table for a value and lets the region's coding
  // choose. A null table is fine where the Huffman path reads raw bits instead.
  std::int32_t Required(IntDecoder& ia, const HuffmanTable* table) {
    return RequireInt(src_, p_.huffman, &ia, table);
  }
  std::int64_t StripOffset();
  std::uint32_t SymbolId();
  bool RefineFlag();
  Image Refine(const Image& base);
  void DecodeStrip(Image& region, std::int64_t strip_t, std::int64_t& first_s, std::uint32_t& count);
  void Place(Image& region, const Image& symbol, std::int64_t& cur_s, std::int64_t t);

  Budget& budget_;
  const TextParams& p_;
  const SymbolList& symbols_;
  const TextSource& src_;
  TextArithState& arith_;
};

Image TextDecoder::Run() {
  Image region = Image::Make(budget_, p_.width, p_.height);
  if (p_.default_pixel) region.Fill(1);
  const std::int64_t strips = std::int64_t{1} << p_.log_strips;
  // The start value is stored negated and in units of strips. With strips of 4 rows, a start of 1
  // gives -4, and a first delta of 3 then moves strip_t to 8.
  std::int64_t strip_t = -std::int64_t{Required(arith_.iadt, p_.tables.dt)} * strips;
  std::int64_t first_s = 0;
  std::uint32_t count = 0;
  // The count is compared between strips only, since a strip runs to its own end mark.
  while (count < p_.instances) {
    // Arithmetic data never runs out, so this charge is what ends a loop over meaningless strips.
    budget_.ChargeWork(kStepWork);
    strip_t += std::int64_t{Required(arith_.iadt, p_.tables.dt)} * strips;
    DecodeStrip(region, strip_t, first_s, count);
  }
  return region;
}

void TextDecoder::DecodeStrip(Image& region, std::int64_t strip_t, std::int64_t& first_s,
                              std::uint32_t& count) {
  std::int64_t cur_s = 0;
  // A strip ends only at its out-of-band S delta, also after the last
  // instance: in a dictionary's aggregate more data follows it.
  for (bool first = true;; first = false) {
    budget_.ChargeWork(kStepWork);
    if (first) {
      // The first position is relative to the first one of the strip before, not to its last
      // instance: deltas of 10 and 5 start two strips at 10 and 15.
      first_s += Required(arith_.iafs, p_.tables.fs);
      cur_s = first_s;
    } else {
      std::int32_t ds = 0;
      if (!DecodeInt(src_, p_.huffman, &arith_.iads, p_.tables.ds, ds)) return;
      // Place has left cur_s on the last pixel of the previous symbol. After an 8-pixel symbol at
      // 10 it is 17, so a delta of 2 with no offset continues at 19.
      cur_s += std::int64_t{ds} + p_.ds_offset;
    }
    // Row offset, symbol ID and refinement flag are read in the order they are coded; moving one
    // of these calls misreads all that follows.
    std::int64_t t = strip_t + StripOffset();
    std::uint32_t id = SymbolId();
    bool refine = p_.refine && RefineFlag();
    ++count;
    // An ID beyond the list or an empty slot gives null. Such an instance draws nothing and leaves
    // cur_s where it was, but it still counts.
    const Image* symbol = id < symbols_.size() ? symbols_[id].get() : nullptr;
    if (refine) {
      // A refinement of a missing symbol is still decoded to keep the
      // arithmetic decoder in step, against an empty reference.
      static const Image kEmpty;
      Image refined = Refine(symbol != nullptr ? *symbol : kEmpty);
      if (symbol != nullptr) Place(region, refined, cur_s, t);
    } else if (symbol != nullptr) {
      Place(region, *symbol, cur_s, t);
    }
  }
}

std::int64_t TextDecoder::StripOffset() {
  // With strips one row high the offset can only be 0 and is not coded at all.
  if (p_.log_strips == 0) return 0;
  if (p_.huffman) return ReadBits(*src_.bits, p_.log_strips);
  return Required(arith_.iait, nullptr);
}

// The ID comes from one of three codings: the arithmetic ID decoder, fixed-length bits inside a
// dictionary's aggregate, or the region's own code table, whose values are the symbol indexes. It
// is not checked here; DecodeStrip compares it with the list.
std::uint32_t TextDecoder::SymbolId() {
  if (!p_.huffman) return arith_.iaid.Decode(*src_.mq);
  if (p_.symbol_codes == nullptr) return ReadBits(*src_.bits, p_.symbol_code_length);
  return static_cast<std::uint32_t>(RequireInt(src_, true, nullptr, p_.symbol_codes));
}

bool TextDecoder::RefineFlag() {
  if (p_.huffman) return ReadBits(*src_.bits, 1) != 0;
  return Required(arith_.iari, nullptr) != 0;
}

Image TextDecoder::Refine(const Image& base) {
  // These four reads must keep their order. The sizes are differences from the base symbol's size.
  std::int32_t rdw = Required(arith_.iardw, p_.tables.rdw);
  std::int32_t rdh = Required(arith_.iardh, p_.tables.rdh);
  std::int32_t rdx = Required(arith_.iardx, p_.tables.rdx);
  std::int32_t rdy = Required(arith_.iardy, p_.tables.rdy);
  RefinementParams params;
  params.width = std::int64_t{base.Width()} + rdw;
  params.height = std::int64_t{base.Height()} + rdh;
  params.template_id = p_.rtemplate;
  params.reference = &base;
  // Half of the growth is added to the coded offset. The shift rounds down, so rdw = 3 gives 1 and
  // rdw = -3 gives -2; with rdx = 1 the results are 2 and -1.
  params.dx = (rdw >> 1) + std::int64_t{rdx};
  params.dy = (rdh >> 1) + std::int64_t{rdy};
  params.at = p_.rat;
  if (!p_.huffman) return DecodeRefinement(budget_, *src_.mq, arith_.gr, params);
  // Only Huffman coding states a byte count, after the four deltas. Arithmetic coding goes on in
  // the same stream and shares its contexts between instances.
  std::int32_t size = RequireInt(src_, true, nullptr, p_.tables.rsize);
  return RefineChunk(budget_, src_, size, params);
}

void TextDecoder::Place(Image& region, const Image& symbol, std::int64_t& cur_s, std::int64_t t) {
  const std::int64_t wi = symbol.Width();
  const std::int64_t hi = symbol.Height();
  // Charged by bytes touched rather than by pixels: a symbol 10 wide and 20 high costs 20 * 3 =
  // 60.
  budget_.ChargeWork(static_cast<std::uint64_t>(hi) * static_cast<std::uint64_t>((wi + 7) / 8 + 1));
  const bool right = p_.corner == kTopRight || p_.corner == kBottomRight;
  const bool bottom = p_.corner == kBottomLeft || p_.corner == kBottomRight;
  // The symbol's extent along the S direction is added once, before drawing if the reference
  // corner is at the far end and after drawing otherwise. For a width of 8 and cur_s = 10, a left
  // corner draws at x = 10 and then moves to 17; a right corner moves to 17 first and draws at 17
  // - 7 = 10.
  if (!p_.transposed && right) cur_s += wi - 1;
  if (p_.transposed && bottom) cur_s += hi - 1;
  const std::int64_t s = cur_s;
  // S runs along x, or down the page when transposed.
  std::int64_t x = p_.transposed ? t : s;
  std::int64_t y = p_.transposed ? s : t;
  // Turns the reference corner into the top-left corner that Compose expects.
  if (right) x -= wi - 1;
  if (bottom) y -= hi - 1;
  region.Compose(symbol, x, y, p_.op);
  if (!p_.transposed && !right) cur_s += wi - 1;
  if (p_.transposed && !bottom) cur_s += hi - 1;
}

// ---------------------------------------------------------------------------
// Text region segments

// The symbol ID code lengths of a Huffman text region, themselves coded with
// a table of 35 run codes.
HuffmanTable ReadSymbolCodeTable(Budget& budget, BitReader& bits, std::size_t symbol_count) {
  std::vector<HuffmanLine> run_lines;
  // Each run code has a 4-bit prefix length, where 0 means that it is unused, and decodes to its
  // own index.
  for (int i = 0; i < 35; ++i) run_lines.push_back({static_cast<int>(ReadBits(bits, 4)), 0, i});
  HuffmanTable runs(std::move(run_lines));
  std::vector<int> lengths(symbol_count, 0);
  for (std::size_t i = 0; i < symbol_count;) {
    budget.ChargeWork(1);
    std::int32_t code = 0;
    if (!runs.Decode(bits, code)) base::ThrowFormat("jbig2: bad symbol code table");
    std::size_t repeat = 1;
    int value = code;
    // Codes 0 to 31 are a length themselves. Code 32 repeats the previous length 3 to 6 times, 33
    // writes 3 to 10 zeros and 34 writes 11 to 138 zeros.
    if (code == 32) {
      // There is no previous length to repeat at the first symbol.
      if (i == 0) base::ThrowFormat("jbig2: bad symbol code table");
      value = lengths[i - 1];
      repeat = 3 + ReadBits(bits, 2);
    } else if (code == 33) {
      value = 0;
      repeat = 3 + ReadBits(bits, 3);
    } else if (code == 34) {
      value = 0;
      repeat = 11 + ReadBits(bits, 7);
    }
    // A run that reaches past the last symbol is cut off there.
    for (; repeat > 0 && i < symbol_count; --repeat) lengths[i++] = value;
  }
  // The region's data starts at the next byte boundary after the lengths.
  bits.AlignToByte();
  std::vector<HuffmanLine> lines;
  lines.reserve(symbol_count);
  for (std::size_t i = 0; i < symbol_count; ++i) {
    // With no extra bits and the index as base value, decoding a code yields the symbol's index
    // directly. Symbols of length 0 get no code.
    lines.push_back({lengths[i], 0, static_cast<std::int64_t>(i)});
  }
  return HuffmanTable(std::move(lines));
}

TextTables ReadTextTables(std::uint16_t flags, const TableList& tables) {
  std::size_t next = 0;
  TextTables t;
  // The order of these calls decides which table segment goes where. If only the first field and
  // the rdw field select a custom table, they get tables[0] and tables[1]. All selectors are
  // checked, even those for refinement in a region that does not refine.
  t.fs = SelectTable(flags & 3, {6, 7, 0}, 3, tables, next);
  t.ds = SelectTable((flags >> 2) & 3, {8, 9, 10}, 3, tables, next);
  t.dt = SelectTable((flags >> 4) & 3, {11, 12, 13}, 3, tables, next);
  t.rdw = SelectTable((flags >> 6) & 3, {14, 15, 0}, 3, tables, next);
  t.rdh = SelectTable((flags >> 8) & 3, {14, 15, 0}, 3, tables, next);
  t.rdx = SelectTable((flags >> 10) & 3, {14, 15, 0}, 3, tables, next);
  t.rdy = SelectTable((flags >> 12) & 3, {14, 15, 0}, 3, tables, next);
  t.rsize = SelectTable((flags >> 14) & 1, {1}, 1, tables, next);
  return t;
}

// Reads the fields in segment order: flags, Huffman flags if that coding is used, template offsets
// if present, instance count. The symbol ID coding is left for DecodeTextRegion to fill in, as it
// depends on the symbol list.
TextParams ReadTextParams(ByteReader& reader, const RegionInfo& info, const TableList& tables) {
  TextParams p;
  std::uint16_t flags = reader.U16();
  p.huffman = flags & 1;
  p.refine = (flags >> 1) & 1;
  p.log_strips = (flags >> 2) & 3;
  p.corner = (flags >> 4) & 3;
  p.transposed = (flags >> 6) & 1;
  // Two bits only, so kReplace cannot come from here.
  p.op = ToComposeOp((flags >> 7) & 3);
  p.default_pixel = (flags >> 9) & 1;
  p.ds_offset = (flags >> 10) & 0x1F;
  // Sign-extends the five-bit field: 15 stays 15, 16 becomes -16 and 31 becomes -1.
  if (p.ds_offset >= 16) p.ds_offset -= 32;
  p.rtemplate = (flags >> 15) & 1;
  if (p.huffman) p.tables = ReadTextTables(reader.U16(), tables);
  if (p.refine && p.rtemplate == 0) {
    for (int& v : p.rat) v = reader.S8();
  }
  p.instances = reader.U32();
  p.width = info.width;
  p.height = info.height;
  return p;
}

// ---------------------------------------------------------------------------
// Symbol dictionaries

class SymbolDictionaryDecoder {
 public:
  // Meant for a single Run, because decoder state and symbols pile up in the members. `input` is
  // held by reference until Run copies it.
  SymbolDictionaryDecoder(Budget& budget, const SymbolList& input) : budget_(budget), input_(input) {}

  // Reads the header, then height classes until the announced number of symbols exists, then the
  // export flags. `from` supplies the starting contexts and may be null.
  SymbolDictionary Run(base::ByteSpan data, const TableList& tables, const SymbolDictionary* from);

 private:
  void ReadHeader(ByteReader& reader, const TableList& tables);
  // Valid only once all_ starts with the input symbols; before that the subtraction would wrap.
  std::size_t NewCount() const { return all_.size() - input_.size(); }
  std::int32_t Required(IntDecoder* ia, const HuffmanTable* table) {
    return RequireInt(Source(), huffman_, ia, table);
  }
  // Hands out borrowed pointers, so it can be used only after Run has created the decoders.
  TextSource Source() { return {mq_.get(), bits_.get(), data_, arith_.get()}; }
  void DecodeHeightClass(std::int64_t height);
  Image DecodeBitmap(std::int64_t width, std::int64_t height);
  Image DecodeSingleRefinement(std::int64_t width, std::int64_t height);
  Image DecodeAggregate(std::int64_t width, std::int64_t height, std::int32_t count);
  void DecodeCollective(std::size_t first, const std::vector<std::int64_t>& widths, std::int64_t total,
                        std::int64_t height);
  SymbolList Export();

  Budget& budget_;
  const SymbolList& input_;
  bool huffman_ = false;
  bool refagg_ = false;
  bool reuse_contexts_ = false;
  bool keep_contexts_ = false;
  int template_ = 0;
  int rtemplate_ = 0;
  std::array<int, 8> at_{};
  std::array<int, 4> rat_{-1, -1, -1, -1};
  std::uint32_t num_new_ = 0;
  const HuffmanTable* dh_ = nullptr;
  const HuffmanTable* dw_ = nullptr;
  const HuffmanTable* bmsize_ = nullptr;
  const HuffmanTable* agginst_ = nullptr;
  // Computed from the input symbols plus all announced new ones, so it stays the same while the
  // list grows.
  int code_length_ = 0;

  // The bytes after the header; positions from bits_ are offsets into this span.
  base::ByteSpan data_;
  std::unique_ptr<MqDecoder> mq_;
  std::unique_ptr<BitReader> bits_;
  std::unique_ptr<TextArithState> arith_;
  IntDecoder iadh_, iadw_, iaex_, iaai_;
  Contexts gb_;
  SymbolList all_;  // the input symbols, then the new ones
};

void SymbolDictionaryDecoder::ReadHeader(ByteReader& reader, const TableList& tables) {
  std::uint16_t flags = reader.U16();
  huffman_ = flags & 1;
  refagg_ = (flags >> 1) & 1;
  reuse_contexts_ = (flags >> 8) & 1;
  keep_contexts_ = (flags >> 9) & 1;
  template_ = (flags >> 10) & 3;
  rtemplate_ = (flags >> 12) & 1;
  if (huffman_) {
    std::size_t next = 0;
    dh_ = SelectTable((flags >> 2) & 3, {4, 5, 0}, 3, tables, next);
    dw_ = SelectTable((flags >> 4) & 3, {2, 3, 0}, 3, tables, next);
    bmsize_ = SelectTable((flags >> 6) & 1, {1}, 1, tables, next);
    agginst_ = SelectTable((flags >> 7) & 1, {1}, 1, tables, next);
  } else {
    at_ = DefaultGenericAt(template_);
    // Template 0 has eight offset bytes in the segment, the others two; the remaining entries keep
    // their defaults.
    int n = template_ == 0 ? 8 : 2;
    for (int i = 0; i < n; ++i) at_[static_cast<std::size_t>(i)] = reader.S8();
  }
  if (refagg_ && rtemplate_ == 0) {
    for (int& v : rat_) v = reader.S8();
  }
  // The value is dropped, but its four bytes have to be passed to reach the next field.
  reader.U32();  // the exported count: the export flags say it again
  num_new_ = reader.U32();
  if (num_new_ > kMaxNewSymbols || input_.size() + num_new_ > kMaxSymbols) {
    base::ThrowLimit("jbig2: too many symbols");
  }
}

SymbolDictionary SymbolDictionaryDecoder::Run(base::ByteSpan data, const TableList& tables,
                                              const SymbolDictionary* from) {
  ByteReader reader(data);
  ReadHeader(reader, tables);
  data_ = reader.Rest();
  mq_ = std::make_unique<MqDecoder>(data_);
  bits_ = std::make_unique<BitReader>(data_);
  code_length_ = CeilLog2(input_.size() + num_new_);
  // Huffman coding reads IDs as plain bits, so the arithmetic ID decoder needs no contexts then.
  arith_ = std::make_unique<TextArithState>(huffman_ ? 0 : code_length_);
  // Contexts carry over only if this segment asks for them and the earlier one kept them. They are
  // copied, so the earlier dictionary can serve others too.
  if (reuse_contexts_ && from != nullptr && from->kept_contexts) {
    gb_ = from->generic;
    arith_->gr = from->refinement;
  }
  // Must come before the first NewCount(), and puts the input symbols at the lowest IDs.
  all_ = input_;
  std::int64_t height = 0;
  while (NewCount() < num_new_) {
    budget_.ChargeWork(kStepWork);
    // Heights are coded as differences from the class before, which may be negative; the sum is
    // checked, not the delta.
    height += Required(&iadh_, dh_);
    if (height < 0 || height > kMaxSymbolSide) base::ThrowFormat("jbig2: bad symbol height");
    DecodeHeightClass(height);
  }
  SymbolDictionary result;
  // The export runs follow the last height class in the same stream, so they can be read only now.
  result.exported = Export();
  if (keep_contexts_) {
    result.kept_contexts = true;
    // Moved out last, when no more decoding needs them.
    result.generic = std::move(gb_);
    result.refinement = std::move(arith_->gr);
  }
  return result;
}

void SymbolDictionaryDecoder::DecodeHeightClass(std::int64_t height) {
  // In this mode a class first lists all its widths and then stores one bitmap with the symbols
  // side by side.
  const bool collective = huffman_ && !refagg_;
  const std::size_t first = all_.size();
  std::vector<std::int64_t> widths;
  std::int64_t width = 0;
  std::int64_t total = 0;
  for (;;) {
    std::int32_t dw = 0;
    // Out-of-band ends the class. It is looked for before the count check, so that the class
    // holding the last symbol can still be closed.
    if (!DecodeInt(Source(), huffman_, &iadw_, dw_, dw)) break;
    if (NewCount() >= num_new_) base::ThrowFormat("jbig2: more symbols than announced");
    budget_.ChargeWork(kStepWork);
    // Widths add up within a class: deltas 5, 2 and -1 give widths 5, 7 and 6 and a total of 18.
    width += dw;
    total += width;
    if (width < 0 || width > kMaxSymbolSide || total > std::int64_t{INT32_MAX}) {
      base::ThrowFormat("jbig2: bad symbol width");
    }
    if (collective) {
      widths.push_back(width);
      // The empty slot keeps NewCount() right until DecodeCollective fills it in.
      all_.push_back(nullptr);
    } else {
      // Added only once decoded, so a symbol built from others can refer only to earlier ones.
      all_.push_back(std::make_shared<const Image>(DecodeBitmap(width, height)));
    }
  }
  if (collective) DecodeCollective(first, widths, total, height);
}

Image SymbolDictionaryDecoder::DecodeBitmap(std::int64_t width, std::int64_t height) {
  // Reached with arithmetic coding only, since Huffman coding without refinement takes the
  // collective path.
  if (!refagg_) {
    GenericParams params;
    params.width = width;
    params.height = height;
    params.template_id = template_;
    params.at = at_;
    return DecodeGeneric(budget_, *mq_, gb_, params);
  }
  std::int32_t count = Required(&iaai_, agginst_);
  // A single instance has a shorter coding of its own, without strips or positions.
  if (count == 1) return DecodeSingleRefinement(width, height);
  if (count < 1) base::ThrowFormat("jbig2: bad aggregate count");
  return DecodeAggregate(width, height, count);
}

Image SymbolDictionaryDecoder::DecodeSingleRefinement(std::int64_t width, std::int64_t height) {
  std::uint32_t id = 0;
  std::int32_t rdx = 0;
  std::int32_t rdy = 0;
  if (huffman_) {
    // The ID and then the two offsets, in coded order. Unlike an instance in a text region there
    // are no size deltas: the new symbol's size is already known from its class.
    id = ReadBits(*bits_, code_length_);
    rdx = Required(nullptr, &StandardTable(15));
    rdy = Required(nullptr, &StandardTable(15));
  } else {
    id = arith_->iaid.Decode(*mq_);
    rdx = Required(&arith_->iardx, nullptr);
    rdy = Required(&arith_->iardy, nullptr);
  }
  static const Image kEmpty;
  RefinementParams params;
  params.width = width;
  params.height = height;
  params.template_id = rtemplate_;
  // An ID without a symbol is refined against an empty bitmap, which reads as 0 everywhere, so the
  // stream stays in step.
  params.reference = id < all_.size() && all_[id] != nullptr ? all_[id].get() : &kEmpty;
  params.dx = rdx;
  params.dy = rdy;
  params.at = rat_;
  if (!huffman_) return DecodeRefinement(budget_, *mq_, arith_->gr, params);
  std::int32_t size = Required(nullptr, &StandardTable(1));
  return RefineChunk(budget_, Source(), size, params);
}

// Decodes the symbol as a small text region from the dictionary's own stream. The arithmetic state
// in arith_ is shared by all aggregates, so its statistics carry on from one to the next.
Image SymbolDictionaryDecoder::DecodeAggregate(std::int64_t width, std::int64_t height, std::int32_t count) {
  TextParams p;
  p.huffman = huffman_;
  p.refine = true;
  p.width = width;
  p.height = height;
  p.rtemplate = rtemplate_;
  p.rat = rat_;
  p.instances = static_cast<std::uint32_t>(count);
  // In the member order of TextTables. Only Huffman coding looks at these.
  p.tables = {&StandardTable(6),  &StandardTable(8),  &StandardTable(11), &StandardTable(15),
              &StandardTable(15), &StandardTable(15), &StandardTable(15), &StandardTable(1)};
  p.symbol_code_length = code_length_;
  TextSource src = Source();
  // all_ holds the input symbols and the new ones decoded so far; it does not change while the
  // region is decoded.
  return TextDecoder(budget_, p, all_, src).Run();
}

void SymbolDictionaryDecoder::DecodeCollective(std::size_t first, const std::vector<std::int64_t>& widths,
                                               std::int64_t total, std::int64_t height) {
  // The byte count comes first, and the bitmap starts at the next byte boundary.
  std::int32_t size = Required(nullptr, bmsize_);
  bits_->AlignToByte();
  std::size_t pos = bits_->BytesConsumed();
  std::size_t left = data_.size() - pos;
  Image collective;
  std::size_t used = 0;
  if (size == 0) {
    // Stored uncompressed, rows padded to bytes.
    collective = Image::Make(budget_, total, height);
    // A total width of 18 and a height of 10 take 3 * 10 = 30 bytes.
    used = collective.Bits().size();
    if (used > left) base::ThrowFormat("jbig2: collective bitmap truncated");
    auto src = data_.subspan(pos, used);
    std::copy(src.begin(), src.end(), collective.Bits().begin());
  } else {
    if (size < 0 || static_cast<std::size_t>(size) > left) base::ThrowFormat("jbig2: collective bitmap truncated");
    used = static_cast<std::size_t>(size);
    collective = DecodeGenericMmr(budget_, data_.subspan(pos, used), total, height, nullptr);
  }
  // Leaves the reader behind the bitmap, where the next class or the export runs begin.
  bits_->Skip(used * 8);
  std::int64_t x = 0;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    // Cuts the symbols out from left to right: widths 5, 7 and 6 start at x = 0, 5 and 12. Each is
    // a bitmap of its own and is charged to the budget again.
    all_[first + i] = std::make_shared<const Image>(collective.Crop(budget_, x, 0, widths[i], height));
    x += widths[i];
  }
}

// Run lengths alternate between skipped and exported symbols, starting with skipped, and cover the
// input symbols as well as the new ones. Over five symbols, runs of 2 and 3 export the last three.
SymbolList SymbolDictionaryDecoder::Export() {
  const std::size_t total = all_.size();
  std::vector<char> exported(total, 0);
  bool flag = false;
  for (std::size_t i = 0; i < total;) {
    // A run may be 0, which does not move i; the charge keeps a series of them from going on for
    // ever.
    budget_.ChargeWork(kStepWork);
    std::int32_t run = Required(&iaex_, huffman_ ? &StandardTable(1) : nullptr);
    if (run < 0) base::ThrowFormat("jbig2: bad export run");
    // A run past the end is cut to the symbols left.
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(run), total - i);
    if (flag) std::fill(exported.begin() + static_cast<std::ptrdiff_t>(i),
                        exported.begin() + static_cast<std::ptrdiff_t>(i + n), 1);
    i += n;
    flag = !flag;
  }
  SymbolList out;
  for (std::size_t i = 0; i < total; ++i) {
    if (exported[i] && all_[i] != nullptr) out.push_back(all_[i]);
  }
  return out;
}

}  // namespace

SymbolDictionary DecodeSymbolDictionary(Budget& budget, base::ByteSpan data, const SymbolList& input,
                                        const TableList& tables, const SymbolDictionary* contexts_from) {
  SymbolDictionaryDecoder decoder(budget, input);
  return decoder.Run(data, tables, contexts_from);
}

Image DecodeTextRegion(Budget& budget, base::ByteSpan data, const RegionInfo& info,
                       const SymbolList& symbols, const TableList& tables) {
  if (symbols.size() > kMaxSymbols) base::ThrowLimit("jbig2: too many symbols");
  ByteReader reader(data);
  TextParams p = ReadTextParams(reader, info, tables);
  // Must be set before TextArithState below is sized with it.
  p.symbol_code_length = CeilLog2(symbols.size());
  base::ByteSpan rest = reader.Rest();
  BitReader bits(rest);
  MqDecoder mq(rest);
  TextArithState arith(p.huffman ? 0 : p.symbol_code_length);
  // Lives here because p.symbol_codes points into it until Run returns.
  std::optional<HuffmanTable> codes;
  if (p.huffman) {
    // The ID code table comes first in the data. Reading it leaves `bits` aligned at the first
    // strip, where TextDecoder takes over.
    codes.emplace(ReadSymbolCodeTable(budget, bits, symbols.size()));
    p.symbol_codes = &*codes;
  }
  TextSource src{&mq, &bits, rest, &arith};
  return TextDecoder(budget, p, symbols, src).Run();
}

}  // namespace engine::codec::jbig2
