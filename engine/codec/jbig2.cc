// SPDX-License-Identifier: Apache-2.0
// JBIG2Decode: segment parsing and page composition.
#include "engine/codec/jbig2.h"

#include <algorithm>
#include <map>
#include <new>
#include <optional>

#include "engine/base/error.h"
#include "engine/codec/jbig2_generic.h"
#include "engine/codec/jbig2_halftone.h"
#include "engine/codec/jbig2_huffman.h"
#include "engine/codec/jbig2_internal.h"
#include "engine/codec/jbig2_symbols.h"

namespace engine::codec::jbig2 {
namespace {

// Turns JBIG2 segments into a single page bitmap. Process cuts a stream into header and data,
// HandleGuarded decides whether a failure costs one segment or the whole decode, and Handle
// dispatches on the segment type. Dictionaries, patterns, tables and intermediate images are
// stored under their segment number, so they must arrive before the segments that refer to them.
// Immediate regions are drawn onto the page in stream order, and Result hands out the inverted
// page. The globals and the data pass through the same Decoder and therefore share this state and
// one budget.
enum SegmentType : int {
  kSymbolDictionary = 0,
  kIntermediateText = 4,
  kImmediateText = 6,
  kImmediateLosslessText = 7,
  kPatternDictionary = 16,
  kIntermediateHalftone = 20,
  kImmediateHalftone = 22,
  kImmediateLosslessHalftone = 23,
  kIntermediateGeneric = 36,
  kImmediateGeneric = 38,
  kImmediateLosslessGeneric = 39,
  kIntermediateRefinement = 40,
  kImmediateRefinement = 42,
  kImmediateLosslessRefinement = 43,
  kPageInformation = 48,
  kEndOfPage = 49,
  kEndOfStripe = 50,
  kEndOfFile = 51,
  kTables = 53,
};

constexpr std::uint32_t kUnknownLength = 0xFFFFFFFF;
// Width, height, x and y at four bytes each, plus one flag byte.
constexpr std::size_t kRegionInfoBytes = 17;

struct SegmentHeader {
  std::uint32_t number = 0;
  int type = 0;
  std::vector<std::uint32_t> referred;
  std::uint32_t data_length = 0;
};

// Leaves the reader on the first byte of segment data. An exception here ends the stream in
// Process, because without a whole header the next segment cannot be located.
SegmentHeader ReadSegmentHeader(ByteReader& reader) {
  SegmentHeader h;
  h.number = reader.U32();
  int flags = reader.U8();
  h.type = flags & 0x3F;
  bool long_page = flags & 0x40;
  int first = reader.U8();
  // The top three bits hold a count of up to 4, so 0x60 means 3 references. A 7 announces the long
  // form, whose count fills the remaining 29 bits of a four-byte field; 5 and 6 are rejected.
  std::uint32_t count = static_cast<std::uint32_t>(first >> 5);
  if (count == 7) {
    count = static_cast<std::uint32_t>(first & 0x1F) << 24;
    count |= std::uint32_t{reader.U8()} << 16;
    count |= std::uint32_t{reader.U16()};
    reader.Skip((count + 8) / 8);  // retention flags, one bit per segment and one for this one
  } else if (count > 4) {
    base::ThrowFormat("jbig2: bad referred-to segment count");
  }
  // References point to lower segment numbers, so this segment's own number sets their width:
  // segment 256 refers to at most 255, which fits one byte, and segment 65536 to at most 65535,
  // which fits two.
  const std::size_t ref_size = h.number <= 256 ? 1 : h.number <= 65536 ? 2 : 4;
  // Checked before the reserve, since a long-form count can claim over 500 million entries.
  // Dividing the bytes left avoids a product that could overflow.
  if (count > reader.Left() / ref_size) base::ThrowFormat("jbig2: segment header truncated");
  h.referred.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    h.referred.push_back(ref_size == 1 ? reader.U8() : ref_size == 2 ? reader.U16() : reader.U32());
  }
  // The page number is not used, but its one or four bytes must be consumed to reach the data
  // length.
  if (long_page) {
    reader.U32();
  } else {
    reader.U8();
  }
  h.data_length = reader.U32();
  return h;
}

// An immediate generic region may leave its length open: its data then ends
// with a marker (FF AC after arithmetic data, 00 00 after MMR data) and a
// four-byte row count.
std::size_t FindGenericRegionEnd(base::ByteSpan rest) {
  // These skips mirror the fields DecodeGenericRegion reads, so the marker search begins at the
  // coded data and cannot match inside the header fields.
  ByteReader reader(rest);
  reader.Skip(kRegionInfoBytes);
  int flags = reader.U8();
  bool mmr = flags & 1;
  // Template 0 has four adaptive pixels and the others one, at two bytes per pixel. MMR data has
  // none.
  if (!mmr) reader.Skip(((flags >> 1) & 3) == 0 ? 8 : 2);
  const std::uint8_t a = mmr ? 0x00 : 0xFF;
  const std::uint8_t b = mmr ? 0x00 : 0xAC;
  // Six bytes are the two-byte marker plus the row count, and both belong to the segment: a marker
  // at offset 30 gives a length of 36.
  for (std::size_t i = reader.Offset(); i + 6 <= rest.size(); ++i) {
    if (rest[i] == a && rest[i + 1] == b) return i + 6;
  }
  return rest.size();
}

class Decoder {
 public:
  explicit Decoder(std::size_t max_bytes) : max_bytes_(max_bytes) {}

  // Walks the segments of one stream, up to its end, an end-of-page or
  // end-of-file segment, or a header or length that makes no sense.
  void Process(base::ByteSpan stream);
  std::optional<Bitmap1> Result() const;

 private:
  // False means the whole decode must stop; true covers both success and a dropped segment.
  bool HandleGuarded(const SegmentHeader& header, base::ByteSpan data);
  void Handle(const SegmentHeader& header, base::ByteSpan data);
  void ReadPageInfo(base::ByteSpan data);
  void EndOfStripe(base::ByteSpan data);
  void Region(const SegmentHeader& header, base::ByteSpan data);
  Image DecodeRegion(const SegmentHeader& header, ByteReader& reader, RegionInfo& info);
  Image DecodeGenericRegion(const SegmentHeader& header, ByteReader& reader, RegionInfo& info);
  Image DecodeRefinementRegion(const SegmentHeader& header, ByteReader& reader, const RegionInfo& info);
  void ComposeOntoPage(const RegionInfo& info, const Image& image);
  void GrowPage(std::int64_t rows);
  SymbolList ReferredSymbols(const SegmentHeader& header);
  TableList ReferredTables(const SegmentHeader& header) const;

  std::size_t max_bytes_;
  // Shared by both streams, so the globals and the page data draw on the same allowance.
  Budget budget_;
  std::optional<Image> page_;
  // Set when the page gave its height as 0xFFFFFFFF; only then may GrowPage add rows.
  bool page_height_open_ = false;
  // Pixel value for a fresh page and for rows added later.
  int page_default_ = 0;
  bool finished_ = false;  // this stream is done
  bool aborted_ = false;   // a cap was hit: no stream goes on
  std::map<std::uint32_t, SymbolDictionary> dictionaries_;
  std::map<std::uint32_t, SymbolList> patterns_;
  std::map<std::uint32_t, HuffmanTable> tables_;
  std::map<std::uint32_t, Image> intermediates_;
};

void Decoder::Process(base::ByteSpan stream) {
  // An end-of-page or end-of-file segment in one stream does not stop the next, but an abort does.
  finished_ = aborted_;
  ByteReader reader(stream);
  while (!finished_ && reader.Left() > 0) {
    SegmentHeader header;
    std::size_t length = 0;
    try {
      header = ReadSegmentHeader(reader);
      length = header.data_length;
      if (header.data_length == kUnknownLength) {
        // Other types have no end marker to search for, so the next header could not be found.
        if (header.type != kImmediateGeneric && header.type != kImmediateLosslessGeneric) return;
        length = FindGenericRegionEnd(reader.Rest());
      }
    } catch (const base::EngineError&) {
      return;
    }
    if (length > reader.Left()) return;
    base::ByteSpan data = reader.Rest().subspan(0, length);
    // Moving on before the segment is handled keeps the reader on the next header even if decoding
    // throws.
    reader.Skip(length);
    if (!HandleGuarded(header, data)) aborted_ = finished_ = true;
  }
}

// One damaged segment is dropped; a cap that is hit, or memory that runs out,
// ends the decode with the page as it stands.
bool Decoder::HandleGuarded(const SegmentHeader& header, base::ByteSpan data) {
  try {
    Handle(header, data);
    return true;
  } catch (const base::EngineError& e) {
    return e.Kind() != base::ErrorKind::kLimit;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void Decoder::Handle(const SegmentHeader& header, base::ByteSpan data) {
  switch (header.type) {
    case kPageInformation:
      if (page_) {
        finished_ = true;  // a second page: a PDF image holds one
        return;
      }
      ReadPageInfo(data);
      return;
    case kEndOfPage:
    case kEndOfFile:
      finished_ = true;
      return;
    case kEndOfStripe:
      EndOfStripe(data);
      return;
    case kSymbolDictionary: {
      auto refs = ReferredSymbols(header);
      const SymbolDictionary* from = nullptr;
      // All referred dictionaries supply symbols through refs, but only the last one found is
      // passed as `from`.
      for (std::uint32_t r : header.referred) {
        auto it = dictionaries_.find(r);
        if (it != dictionaries_.end()) from = &it->second;
      }
      // The right side is evaluated first, so a decode that throws adds no entry. `from` points
      // into this map, whose nodes stay put on insertion.
      dictionaries_[header.number] = DecodeSymbolDictionary(budget_, data, refs, ReferredTables(header), from);
      return;
    }
    case kPatternDictionary:
      patterns_[header.number] = DecodePatternDictionary(budget_, data);
      return;
    case kTables:
      tables_.insert_or_assign(header.number, ReadTableSegment(data));
      return;
    // Types that are not regions also land here; DecodeRegion throws for them and HandleGuarded
    // drops the segment.
    default:
      Region(header, data);
      return;
  }
}

void Decoder::ReadPageInfo(base::ByteSpan data) {
  ByteReader reader(data);
  std::uint32_t width = reader.U32();
  std::uint32_t height = reader.U32();
  reader.Skip(8);  // resolution
  int flags = reader.U8();
  page_default_ = (flags >> 2) & 1;
  page_height_open_ = height == 0xFFFFFFFF;
  // An open height starts with no rows, so the size check below passes and GrowPage enforces the
  // cap instead.
  std::uint64_t rows = page_height_open_ ? 0 : height;
  // Widened to 64 bits so that adding 7 cannot wrap. A width of 1728 gives 216 bytes per row, and
  // 2200 such rows take 475,200 bytes.
  std::uint64_t stride = (std::uint64_t{width} + 7) / 8;
  if (width == 0 || stride * rows > max_bytes_) {
    finished_ = true;
    return;
  }
  page_ = Image::Make(budget_, width, static_cast<std::int64_t>(rows));
  budget_.AddWork(2 * std::uint64_t{width} * rows);
  if (page_default_) page_->Fill(1);
}

// Does nothing for a page of fixed height and never shrinks one.
void Decoder::GrowPage(std::int64_t rows) {
  if (!page_ || !page_height_open_ || rows <= page_->Height()) return;
  // Rows beyond the cap are cut off rather than treated as an error: 1000 bytes at a stride of 100
  // allow 10 rows. ReadPageInfo refuses zero width, which keeps the divisor above zero.
  const std::int64_t cap = static_cast<std::int64_t>(max_bytes_ / static_cast<std::uint64_t>(page_->Stride()));
  const std::int64_t old_rows = page_->Height();
  page_->GrowTo(budget_, std::min(rows, cap), page_default_);
  // Only the added rows count, so a page grown in steps adds up to the same figure as one created
  // at full height.
  budget_.AddWork(2 * static_cast<std::uint64_t>(page_->Width()) * static_cast<std::uint64_t>(page_->Height() - old_rows));
}

void Decoder::EndOfStripe(base::ByteSpan data) {
  ByteReader reader(data);
  // The segment names the last row of the stripe, so row 99 means 100 rows. The 64-bit sum keeps
  // 0xFFFFFFFF from wrapping to 0.
  GrowPage(std::int64_t{reader.U32()} + 1);
}

// Joins the exported symbols in the order of reference, which fixes their indices: after a
// dictionary of 10 symbols, the next one starts at index 10. Numbers that name no stored
// dictionary are passed over.
SymbolList Decoder::ReferredSymbols(const SegmentHeader& header) {
  SymbolList symbols;
  for (std::uint32_t r : header.referred) {
    auto it = dictionaries_.find(r);
    if (it == dictionaries_.end()) continue;
    // Many segments may each refer to one large dictionary.
    budget_.ChargeWork(it->second.exported.size());
    symbols.insert(symbols.end(), it->second.exported.begin(), it->second.exported.end());
  }
  return symbols;
}

// The pointers lead into tables_, so they hold only until an entry is replaced; callers use them
// within the handling of one segment.
TableList Decoder::ReferredTables(const SegmentHeader& header) const {
  TableList tables;
  for (std::uint32_t r : header.referred) {
    auto it = tables_.find(r);
    if (it != tables_.end()) tables.push_back(&it->second);
  }
  return tables;
}

void Decoder::Region(const SegmentHeader& header, base::ByteSpan data) {
  const bool intermediate = header.type == kIntermediateText || header.type == kIntermediateHalftone ||
                            header.type == kIntermediateGeneric || header.type == kIntermediateRefinement;
  ByteReader reader(data);
  RegionInfo info = ReadRegionInfo(reader);
  // info is passed by reference because a generic region of open length may lower its height while
  // decoding.
  Image image = DecodeRegion(header, reader, info);
  if (intermediate) {
    intermediates_.insert_or_assign(header.number, std::move(image));
  } else {
    ComposeOntoPage(info, image);
  }
}

Image Decoder::DecodeRegion(const SegmentHeader& header, ByteReader& reader, RegionInfo& info) {
  switch (header.type) {
    case kIntermediateText:
    case kImmediateText:
    case kImmediateLosslessText:
      return DecodeTextRegion(budget_, reader.Rest(), info, ReferredSymbols(header), ReferredTables(header));
    case kIntermediateHalftone:
    case kImmediateHalftone:
    case kImmediateLosslessHalftone:
      // The first referred pattern dictionary that exists is used.
      for (std::uint32_t r : header.referred) {
        auto it = patterns_.find(r);
        if (it != patterns_.end()) return DecodeHalftoneRegion(budget_, reader.Rest(), info, it->second);
      }
      base::ThrowFormat("jbig2: halftone without pattern dictionary");
    case kIntermediateGeneric:
    case kImmediateGeneric:
    case kImmediateLosslessGeneric:
      return DecodeGenericRegion(header, reader, info);
    case kIntermediateRefinement:
    case kImmediateRefinement:
    case kImmediateLosslessRefinement:
      return DecodeRefinementRegion(header, reader, info);
    default:
      base::ThrowFormat("jbig2: segment type not handled");  // profiles, extensions, reserved
  }
}

Image Decoder::DecodeGenericRegion(const SegmentHeader& header, ByteReader& reader, RegionInfo& info) {
  int flags = reader.U8();
  bool mmr = flags & 1;
  GenericParams params;
  params.template_id = (flags >> 1) & 3;
  params.tpgdon = (flags >> 3) & 1;
  // This error is not of the limit kind, so only this segment is lost and the stream goes on.
  if ((flags >> 4) & 1) throw base::EngineError(base::ErrorKind::kUnsupported, "jbig2: extended template");
  params.at = DefaultGenericAt(params.template_id);
  if (!mmr) {
    // Counts single signed bytes, two per adaptive pixel, which replace the defaults set above.
    int n = params.template_id == 0 ? 8 : 2;
    for (int i = 0; i < n; ++i) params.at[static_cast<std::size_t>(i)] = reader.S8();
  }
  base::ByteSpan rest = reader.Rest();
  if (header.data_length == kUnknownLength && rest.size() >= 4) {
    // The row count after the end marker says how many rows there really are.
    ByteReader tail(rest.subspan(rest.size() - 4));
    // The minimum lets the trailing count only lower the height: a declared 0xFFFFFFFF with a
    // count of 500 gives 500, while a count above the declared height changes nothing.
    info.height = std::min(info.height, tail.U32());
  }
  params.width = info.width;
  params.height = info.height;
  if (mmr) return DecodeGenericMmr(budget_, rest, params.width, params.height, nullptr);
  MqDecoder mq(rest);
  // Fresh contexts for this region, so no adaptive statistics carry over from an earlier one.
  Contexts contexts;
  return DecodeGeneric(budget_, mq, contexts, params);
}

Image Decoder::DecodeRefinementRegion(const SegmentHeader& header, ByteReader& reader, const RegionInfo& info) {
  int flags = reader.U8();
  RefinementParams params;
  params.template_id = flags & 1;
  params.tpgron = (flags >> 1) & 1;
  // Only template 0 carries adaptive pixel bytes; reading them for template 1 would eat into the
  // coded data.
  if (params.template_id == 0) {
    for (int& v : params.at) v = reader.S8();
  }
  params.width = info.width;
  params.height = info.height;
  // The reference is the intermediate region referred to, or else what the
  // page holds where this region goes.
  Image reference;
  // Points either into intermediates_ or at the local crop, which is declared outside the branch
  // so that it outlives the decode call. If several intermediates are referred to, the last one
  // wins.
  const Image* ref = nullptr;
  for (std::uint32_t r : header.referred) {
    auto it = intermediates_.find(r);
    if (it != intermediates_.end()) ref = &it->second;
  }
  if (ref == nullptr) {
    if (!page_) base::ThrowFormat("jbig2: refinement before the page");
    reference = page_->Crop(budget_, info.x, info.y, info.width, info.height);
    ref = &reference;
  }
  params.reference = ref;
  MqDecoder mq(reader.Rest());
  Contexts contexts;
  return DecodeRefinement(budget_, mq, contexts, params);
}

void Decoder::ComposeOntoPage(const RegionInfo& info, const Image& image) {
  // A region that arrives before the page information is discarded without an error.
  if (!page_) return;
  // The page must grow before drawing, or rows below its current end would have no place. A region
  // at y 200 with 50 rows needs 250.
  GrowPage(std::int64_t{info.y} + image.Height());
  // Charged before the work is done, at stride plus one per row: 100 rows of 216 bytes cost
  // 21,700.
  budget_.ChargeWork(static_cast<std::uint64_t>(image.Height()) * (static_cast<std::uint64_t>(image.Stride()) + 1));
  page_->Compose(image, info.x, info.y, info.op);
}

std::optional<Bitmap1> Decoder::Result() const {
  // A page of open height that never grew has no pixels and gives no result, just like a missing
  // page.
  if (!page_ || page_->Empty()) return std::nullopt;
  Bitmap1 out;
  out.width = page_->Width();
  out.height = page_->Height();
  out.stride = page_->Stride();
  auto bits = page_->Bits();
  out.bits.resize(bits.size());
  // PDF wants 0 for black, JBIG2 codes 1 for black.
  std::transform(bits.begin(), bits.end(), out.bits.begin(),
                 [](std::uint8_t b) { return static_cast<std::uint8_t>(~b); });
  return out;
}

}  // namespace
}  // namespace engine::codec::jbig2

namespace engine::codec {

std::optional<Bitmap1> DecodeJbig2(base::ByteSpan data, base::ByteSpan globals, std::size_t max_bytes) {
  try {
    jbig2::Decoder decoder(max_bytes);
    // The globals go first because segments in the data refer to the dictionaries and tables they
    // define.
    decoder.Process(globals);
    decoder.Process(data);
    return decoder.Result();
  } catch (...) {
    // Only an allocation failure of the result itself can land here.
    return std::nullopt;
  }
}

}  // namespace engine::codec
