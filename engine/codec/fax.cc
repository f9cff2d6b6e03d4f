// SPDX-License-Identifier: Apache-2.0
// CCITTFaxDecode: Group 3 one- and two-dimensional coding and Group 4 (T.4, T.6).
#include "engine/codec/fax.h"

#include <algorithm>
#include <array>
#include <utility>

#include "engine/codec/fax_internal.h"

namespace engine::codec::fax {
namespace {

// The longest run-length code (black make-up codes) has 13 bits.
constexpr int kMaxCodeBits = 13;
// Runs are summed from make-up codes, which a hostile row may repeat at will.
constexpr int kMaxRunSum = 1 << 30;
// Zero bits before the 1 of an end-of-line code.
constexpr int kEolZeros = 11;
// Eleven zeros and a one, compared with a 12-bit look-ahead.
constexpr std::uint32_t kEolCode = 0x001;
// Two end-of-line codes back to back, compared with a 24-bit look-ahead.
constexpr std::uint32_t kEofbCode = 0x001001;

// A code spelled as a string of 0 and 1 characters, so that leading zeros, and with them the
// code's length, are not lost as they would be in a number.
struct CodeText {
  const char* bits;
  int value;
};

// Pads a code with zeros on the right to 13 bits so that codes of different lengths compare in
// stream order: 11 has value 3 and length 2, and becomes 3 << 11 = 6144.
constexpr std::uint32_t LeftAligned(const Code& code) {
  return static_cast<std::uint32_t>(code.bits) << (kMaxCodeBits - code.length);
}

// Shifts the characters in from the left and counts them: 0111 ends as bits 7, length 4.
constexpr Code MakeCode(const CodeText& text) {
  Code code{0, 0, static_cast<std::int16_t>(text.value)};
  for (const char* p = text.bits; *p != '\0'; ++p) {
    code.bits = static_cast<std::uint16_t>((code.bits << 1) | (*p == '1' ? 1 : 0));
    ++code.length;
  }
  return code;
}

// Codes sorted by their left-aligned bits: since the codes of one table form a
// prefix code, the only candidate for a look-ahead is the last entry not above it.
template <std::size_t N>
constexpr std::array<Code, N> SortedCodes(const CodeText (&texts)[N]) {
  std::array<Code, N> codes{};
  for (std::size_t i = 0; i < N; ++i) codes[i] = MakeCode(texts[i]);
  std::sort(codes.begin(), codes.end(),
            [](const Code& a, const Code& b) { return LeftAligned(a) < LeftAligned(b); });
  return codes;
}

// Needs a table from SortedCodes and a look-ahead of exactly 13 bits. For white 1011 followed by
// nine ones the look-ahead is 6143; the last entry not above it is 1011 at 5632, as 1100 starts at
// 6144, and 6143 >> 9 gives 11, which matches.
const Code* FindCode(std::span<const Code> table, std::uint32_t look_ahead) {
  auto it = std::upper_bound(table.begin(), table.end(), look_ahead,
                             [](std::uint32_t v, const Code& c) { return v < LeftAligned(c); });
  if (it == table.begin()) return nullptr;
  const Code& code = *(it - 1);
  // The nearest entry may still not be a prefix of the look-ahead, because some bit patterns
  // belong to no code; those give null.
  if ((look_ahead >> (kMaxCodeBits - code.length)) != code.bits) return nullptr;
  return &code;
}

// Values below 64 end a run and multiples of 64 add to it, which is the test ReadRun uses to stop.
// Sorting happens later, so the order here is free.
constexpr CodeText kWhiteText[] = {
    {"00110101", 0},     {"000111", 1},       {"0111", 2},         {"1000", 3},
    {"1011", 4},         {"1100", 5},         {"1110", 6},         {"1111", 7},
    {"10011", 8},        {"10100", 9},        {"00111", 10},       {"01000", 11},
    {"001000", 12},      {"000011", 13},      {"110100", 14},      {"110101", 15},
    {"101010", 16},      {"101011", 17},      {"0100111", 18},     {"0001100", 19},
    {"0001000", 20},     {"0010111", 21},     {"0000011", 22},     {"0000100", 23},
    {"0101000", 24},     {"0101011", 25},     {"0010011", 26},     {"0100100", 27},
    {"0011000", 28},     {"00000010", 29},    {"00000011", 30},    {"00011010", 31},
    {"00011011", 32},    {"00010010", 33},    {"00010011", 34},    {"00010100", 35},
    {"00010101", 36},    {"00010110", 37},    {"00010111", 38},    {"00101000", 39},
    {"00101001", 40},    {"00101010", 41},    {"00101011", 42},    {"00101100", 43},
    {"00101101", 44},    {"00000100", 45},    {"00000101", 46},    {"00001010", 47},
    {"00001011", 48},    {"01010010", 49},    {"01010011", 50},    {"01010100", 51},
    {"01010101", 52},    {"00100100", 53},    {"00100101", 54},    {"01011000", 55},
    {"01011001", 56},    {"01011010", 57},    {"01011011", 58},    {"01001010", 59},
    {"01001011", 60},    {"00110010", 61},    {"00110011", 62},    {"00110100", 63},
    {"11011", 64},       {"10010", 128},      {"010111", 192},     {"0110111", 256},
    {"00110110", 320},   {"00110111", 384},   {"01100100", 448},   {"01100101", 512},
    {"01101000", 576},   {"01100111", 640},   {"011001100", 704},  {"011001101", 768},
    {"011010010", 832},  {"011010011", 896},  {"011010100", 960},  {"011010101", 1024},
    {"011010110", 1088}, {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280},
    {"011011010", 1344}, {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536},
    {"010011010", 1600}, {"011000", 1664},    {"010011011", 1728},
    {"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},
    {"000000010010", 1984}, {"000000010011", 2048}, {"000000010100", 2112},
    {"000000010101", 2176}, {"000000010110", 2240}, {"000000010111", 2304},
    {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};

// Entries from 1792 up have the same codes as in the white table, but must appear in both because
// a lookup searches one table only.
constexpr CodeText kBlackText[] = {
    {"0000110111", 0},      {"010", 1},             {"11", 2},
    {"10", 3},              {"011", 4},             {"0011", 5},
    {"0010", 6},            {"00011", 7},           {"000101", 8},
    {"000100", 9},          {"0000100", 10},        {"0000101", 11},
    {"0000111", 12},        {"00000100", 13},       {"00000111", 14},
    {"000011000", 15},      {"0000010111", 16},     {"0000011000", 17},
    {"0000001000", 18},     {"00001100111", 19},    {"00001101000", 20},
    {"00001101100", 21},    {"00000110111", 22},    {"00000101000", 23},
    {"00000010111", 24},    {"00000011000", 25},    {"000011001010", 26},
    {"000011001011", 27},   {"000011001100", 28},   {"000011001101", 29},
    {"000001101000", 30},   {"000001101001", 31},   {"000001101010", 32},
    {"000001101011", 33},   {"000011010010", 34},   {"000011010011", 35},
    {"000011010100", 36},   {"000011010101", 37},   {"000011010110", 38},
    {"000011010111", 39},   {"000001101100", 40},   {"000001101101", 41},
    {"000011011010", 42},   {"000011011011", 43},   {"000001010100", 44},
    {"000001010101", 45},   {"000001010110", 46},   {"000001010111", 47},
    {"000001100100", 48},   {"000001100101", 49},   {"000001010010", 50},
    {"000001010011", 51},   {"000000100100", 52},   {"000000110111", 53},
    {"000000111000", 54},   {"000000100111", 55},   {"000000101000", 56},
    {"000001011000", 57},   {"000001011001", 58},   {"000000101011", 59},
    {"000000101100", 60},   {"000001011010", 61},   {"000001100110", 62},
    {"000001100111", 63},   {"0000001111", 64},     {"000011001000", 128},
    {"000011001001", 192},  {"000001011011", 256},  {"000000110011", 320},
    {"000000110100", 384},  {"000000110101", 448},  {"0000001101100", 512},
    {"0000001101101", 576}, {"0000001001010", 640}, {"0000001001011", 704},
    {"0000001001100", 768}, {"0000001001101", 832}, {"0000001110010", 896},
    {"0000001110011", 960}, {"0000001110100", 1024}, {"0000001110101", 1088},
    {"0000001110110", 1152}, {"0000001110111", 1216}, {"0000001010010", 1280},
    {"0000001010011", 1344}, {"0000001010100", 1408}, {"0000001010101", 1472},
    {"0000001011010", 1536}, {"0000001011011", 1600}, {"0000001100100", 1664},
    {"0000001100101", 1728},
    {"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},
    {"000000010010", 1984}, {"000000010011", 2048}, {"000000010100", 2112},
    {"000000010101", 2176}, {"000000010110", 2240}, {"000000010111", 2304},
    {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};

// Starts at 100 to stay clear of the vertical offsets -3 to 3, which share the same value field in
// the mode table.
enum Mode : int {
  kPass = 100,
  kHorizontal = 101,
  kUncompressedMode = 102,
};

// Vertical modes carry their offset a1 - b1 as the value.
constexpr CodeText kModeText[] = {
    {"1", 0},          {"011", 1},           {"000011", 2},   {"0000011", 3},
    {"010", -1},       {"000010", -2},       {"0000010", -3}, {"0001", kPass},
    {"001", kHorizontal}, {"0000001111", kUncompressedMode},
};

// The sorted tables are built at compile time, so decoding pays no set-up cost.
constexpr auto kWhiteCodes = SortedCodes(kWhiteText);
constexpr auto kBlackCodes = SortedCodes(kBlackText);
constexpr auto kModeCodes = SortedCodes(kModeText);

// The code that enters uncompressed mode from a one-dimensional row.
constexpr std::uint32_t kUncompressed1D = 0x00F;  // 000000001111

}  // namespace

// The span views a table with static storage, so it stays valid for the whole run.
std::span<const Code> WhiteRunCodes() { return kWhiteCodes; }
std::span<const Code> BlackRunCodes() { return kBlackCodes; }

// ---------------------------------------------------------------------------
// BitReader

std::uint32_t BitReader::Peek(int n) const {
  std::uint32_t value = 0;
  std::size_t byte = pos_ >> 3;
  // Starts below zero by the bits already used in the first byte. At bit 3 with n = 12, have goes
  // -3, 5, 13; the 16 loaded bits then lose 1 at the bottom by the shift and the 3 used ones at
  // the top by the mask.
  int have = -static_cast<int>(pos_ & 7);
  while (have < n) {
    // Bytes past the end read as zero, so a look-ahead near the end works, but a code may match
    // padding; the decoders test Overran after skipping to catch that.
    std::uint32_t b = byte < data_.size() ? data_[byte] : 0;
    value = (value << 8) | b;
    have += 8;
    ++byte;
  }
  value >>= (have - n);
  return value & ((n >= 32) ? 0xFFFFFFFFu : ((1u << n) - 1));
}

int BitReader::ReadBit() {
  int bit = static_cast<int>(Peek(1));
  // The position moves on even past the end, where the bit returned is 0.
  ++pos_;
  return bit;
}

std::uint32_t BitReader::ReadBits(int n) {
  std::uint32_t v = Peek(n);
  Skip(n);
  return v;
}

std::size_t BitReader::BytesConsumed() const {
  // A partly used byte counts as consumed, so bit position 17 gives 3; the minimum is needed
  // because the position can pass the end.
  return std::min(data_.size(), (pos_ + 7) >> 3);
}

// ---------------------------------------------------------------------------
// Row decoding

struct RowDecoder::RowState {
  // Change positions in rising order: even entries start black runs, odd entries start white ones.
  // The list belongs to the caller, so what was decoded survives a failure.
  Changes& row;
  int columns;
  int a0 = -1;     // -1: the imaginary white pixel before the row
  int color = 0;   // colour of the pixels from a0 on: 0 white, 1 black
  // First reference entry that may lie right of a0; it only moves forward within a row, as a0 does
  // not go back.
  std::size_t ref_index = 0;

  void Push(int pos) {
    // A change at or past the right edge is left out, since readers of the list take a missing
    // entry to mean the row's width.
    if (pos >= columns) return;
    // Keeps the list from falling. Equal positions are stored all the same, because a run of
    // length zero must still flip the even and odd order.
    if (!row.empty() && pos < row.back()) pos = row.back();
    row.push_back(std::max(pos, 0));
  }
};

// Adds codes until one below 64 ends the run: white 200 arrives as 010111 for 192 and then 10011
// for 8. On failure the sum so far is left in run, but callers drop it.
RowStatus RowDecoder::ReadRun(BitReader& reader, bool black, int& run) const {
  std::span<const Code> table = black ? BlackRunCodes() : WhiteRunCodes();
  run = 0;
  for (;;) {
    if (reader.AtEnd()) return RowStatus::kEndOfData;
    const Code* code = FindCode(table, reader.Peek(kMaxCodeBits));
    if (code == nullptr) return RowStatus::kBadCode;
    reader.Skip(code->length);
    if (reader.Overran()) return RowStatus::kEndOfData;
    // Capping after each code keeps the sum within int however many make-up codes follow.
    run = std::min(run + code->value, kMaxRunSum);
    if (code->value < 64) return RowStatus::kOk;
  }
}

// Reads one run of the current colour and one of the opposite, so the colour is the same
// afterwards. At the start of a row, white 4 and black 3 give changes at 4 and 7 and leave a0 at
// 7.
RowStatus RowDecoder::Horizontal(BitReader& reader, RowState& state) const {
  int first = 0;
  int second = 0;
  RowStatus status = ReadRun(reader, state.color != 0, first);
  if (status == RowStatus::kOk) status = ReadRun(reader, state.color == 0, second);
  if (status != RowStatus::kOk) return status;
  // a0 may be -1 at the start of a row, but runs are counted from column 0.
  int a1 = std::min(std::max(state.a0, 0) + first, columns_);
  int a2 = std::min(a1 + second, columns_);
  state.Push(a1);
  state.Push(a2);
  state.a0 = a2;
  return RowStatus::kOk;
}

// Uncompressed mode spells pixels out: n zeros and a one give n white pixels and
// a black one (n < 5), six bits give five whites, and 6 to 10 zeros, a one and a
// colour bit leave the mode after n - 6 whites, the colour bit naming the colour
// that follows.
RowStatus RowDecoder::Uncompressed(BitReader& reader, RowState& state) const {
  int pos = std::max(state.a0, 0);
  int color = state.color;
  // Records a change only where the pixel differs from the one before; pos stops at the row's
  // width, where Push drops further changes.
  auto put = [&](int pixel) {
    if (pixel != color) {
      state.Push(pos);
      color = pixel;
    }
    pos = std::min(pos + 1, columns_);
  };
  for (;;) {
    if (reader.AtEnd()) return RowStatus::kEndOfData;
    int zeros = 0;
    while (zeros < 11 && reader.Peek(zeros + 1) == 0) ++zeros;
    // Eleven zeros in a row fit none of the patterns.
    if (zeros >= 11) return RowStatus::kBadCode;
    reader.Skip(zeros + 1);
    // With zeros = 2 the bits are 001: two white pixels, then a black one.
    if (zeros < 5) {
      for (int i = 0; i < zeros; ++i) put(0);
      put(1);
    } else if (zeros == 5) {
      for (int i = 0; i < 5; ++i) put(0);
    } else {
      // With zeros = 8 two white pixels come first, and the bit after the one is the colour that
      // follows.
      for (int i = 0; i < zeros - 6; ++i) put(0);
      int next = reader.ReadBit();
      if (reader.Overran()) return RowStatus::kEndOfData;
      if (next != color) state.Push(pos);
      // The shared state is updated only on leaving the mode; until then pos and color are local,
      // and an error return ends the row anyway.
      state.a0 = pos;
      state.color = next;
      return RowStatus::kOk;
    }
    if (reader.Overran()) return RowStatus::kEndOfData;
  }
}

// Decodes one mode code and moves a0. With reference changes 3 and 7, a white a0 of -1 gives b1 =
// 3 and b2 = 7; once a0 is 3 and the colour black, entry 3 is passed and b1 is 7.
RowStatus RowDecoder::ModeStep(BitReader& reader, const Changes& ref, RowState& state) const {
  if (reader.AtEnd()) return RowStatus::kEndOfData;
  const Code* code = FindCode(kModeCodes, reader.Peek(kMaxCodeBits));
  if (code == nullptr) return RowStatus::kBadCode;
  reader.Skip(code->length);
  if (reader.Overran()) return RowStatus::kEndOfData;

  // Past its last change the reference row acts as if it changed at the right edge, so an empty
  // list serves as an all-white row.
  auto ref_at = [&](std::size_t i) { return i < ref.size() ? ref[i] : columns_; };
  while (state.ref_index < ref.size() && ref[state.ref_index] <= state.a0) ++state.ref_index;
  // b1 starts a run of the opposite colour: even entries start black runs.
  std::size_t b1_index = state.ref_index + ((state.ref_index & 1) != static_cast<std::size_t>(state.color));
  int b1 = ref_at(b1_index);
  int b2 = ref_at(b1_index + 1);

  switch (code->value) {
    case kPass:
      // Pass mode skips a reference run without a change in this row: nothing is pushed and the
      // colour stays.
      state.a0 = b2;
      return RowStatus::kOk;
    case kHorizontal:
      return Horizontal(reader, state);
    case kUncompressedMode:
      return Uncompressed(reader, state);
    default: {
      // With b1 = 7 and offset -2 the change lands on 5. The lower bound stops a bad offset from
      // moving left of a0, and the row loop's a0 < columns_ keeps the bounds of the clamp in
      // order.
      int a1 = std::clamp(b1 + code->value, std::max(state.a0, 0), columns_);
      state.Push(a1);
      state.a0 = a1;
      state.color ^= 1;
      return RowStatus::kOk;
    }
  }
}

RowStatus RowDecoder::Decode2D(BitReader& reader, const Changes& reference, Changes& row) const {
  row.clear();
  RowState state{row, columns_};
  while (state.a0 < columns_) {
    RowStatus status = ModeStep(reader, reference, state);
    // Changes found so far stay in row, so callers can still paint a damaged row.
    if (status != RowStatus::kOk) return status;
  }
  return RowStatus::kOk;
}

RowStatus RowDecoder::Decode1D(BitReader& reader, Changes& row) const {
  row.clear();
  RowState state{row, columns_};
  // Runs count from column 0 here; the -1 start matters only when comparing with a reference row.
  state.a0 = 0;
  while (state.a0 < columns_) {
    // Tested before the run tables, which do not contain this code.
    if (reader.Peek(12) == kUncompressed1D) {
      reader.Skip(12);
      RowStatus status = Uncompressed(reader, state);
      if (status != RowStatus::kOk) return status;
      continue;
    }
    int run = 0;
    RowStatus status = ReadRun(reader, state.color != 0, run);
    if (status != RowStatus::kOk) return status;
    state.a0 = std::min(state.a0 + run, columns_);
    // A row that begins black opens with a white run of 0, which stores a change at 0 and keeps
    // black runs on even entries.
    state.Push(state.a0);
    state.color ^= 1;
  }
  return RowStatus::kOk;
}

bool SkipEol(BitReader& reader) {
  // Without eleven zeros ahead nothing is consumed, so callers may probe for an optional
  // end-of-line code.
  if (reader.Peek(kEolZeros) != 0) return false;
  // Fill before an EOL may be long; whole zero bytes go at once so that a
  // hostile stream of zeros costs one pass.
  while (!reader.AtEnd()) {
    if (reader.BitsLeft() >= 8 && reader.Peek(8) == 0) {
      reader.Skip(8);
    } else if (reader.ReadBit() == 1) {
      return true;
    }
  }
  // Only zeros were left; the reader now stands at the end of the data.
  return false;
}

namespace {

void SetRun(std::span<std::uint8_t> out, int start, int end, bool value) {
  for (int x = start; x < end;) {
    std::size_t byte = static_cast<std::size_t>(x) >> 3;
    int bit = x & 7;
    int n = std::min(8 - bit, end - x);
    // Bits run from the top of the byte down. For start 3 and end 6, n is 3, 0xFF << 5 leaves
    // 0xE0, and shifting by 3 gives 0x1C, which covers pixels 3 to 5.
    auto mask = static_cast<std::uint8_t>(((0xFFu << (8 - n)) & 0xFFu) >> bit);
    if (value) {
      out[byte] |= mask;
    } else {
      out[byte] &= static_cast<std::uint8_t>(~mask);
    }
    x += n;
  }
}

}  // namespace

// Lays down a white row, then paints each black run; black says whether a set bit means black.
// With 8 columns, black true and changes 2 and 5, the byte is 0x38. Padding bits after the last
// column keep the white value, and out must hold the rounded-up byte count.
void FillRow(const Changes& row, int columns, bool black, std::span<std::uint8_t> out) {
  std::size_t bytes = (static_cast<std::size_t>(columns) + 7) / 8;
  std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(bytes),
            black ? std::uint8_t{0x00} : std::uint8_t{0xFF});
  for (std::size_t i = 0; i < row.size(); i += 2) {
    // A black run without an end reaches the right edge, matching the changes that Push leaves
    // out.
    int end = i + 1 < row.size() ? row[i + 1] : columns;
    SetRun(out, row[i], end, black);
  }
}

// Decodes two-dimensional rows into the caller's bitmap with set bits for black, and returns how
// many input bytes were used. Rows not reached, because the data ended or the bitmap is too short,
// are left as they were.
std::size_t DecodeMmr(base::ByteSpan data, int width, int height, int stride,
                      std::span<std::uint8_t> bits) {
  if (width <= 0 || height <= 0 || stride < (width + 7) / 8) return 0;
  BitReader reader(data);
  RowDecoder decoder(width);
  Changes reference;
  Changes row;
  std::size_t row_bytes = static_cast<std::size_t>(stride);
  for (int y = 0; y < height; ++y) {
    if (reader.Peek(24) == kEofbCode) break;
    std::size_t offset = static_cast<std::size_t>(y) * row_bytes;
    if (offset + row_bytes > bits.size()) break;
    RowStatus status = decoder.Decode2D(reader, reference, row);
    // Painted before the status is tested, so the part of a broken row that was decoded still
    // shows.
    FillRow(row, width, true, bits.subspan(offset, row_bytes));
    if (status != RowStatus::kOk) return reader.BytesConsumed();
    // The finished row becomes the reference, and the old list is cleared and reused by the next
    // decode.
    std::swap(reference, row);
  }
  // An end marker is consumed too, so the returned count points behind it.
  if (reader.Peek(24) == kEofbCode) reader.Skip(24);
  return reader.BytesConsumed();
}

// ---------------------------------------------------------------------------
// The filter

namespace {

// Turns the data into packed rows by repeating three steps: StartRow passes line codes and picks
// the coding, DecodeRow fills the change list, Emit paints and appends it. The parameters are held
// by reference and must outlive the decoder.
class FaxDecoder {
 public:
  FaxDecoder(base::ByteSpan data, const FaxParams& params, std::size_t max_out)
      : params_(params),
        reader_(data),
        rows_(params.columns),
        row_bytes_((static_cast<std::size_t>(params.columns) + 7) / 8),
        max_out_(max_out),
        row_buffer_(row_bytes_) {}

  base::Bytes Run();

 private:
  enum class Start { kRow, kEnd };
  Start StartRow(bool& two_d);
  bool DecodeRow(bool two_d, std::size_t start_bit);
  bool Emit(const Changes& row);
  // Recovery needs end-of-line codes to find the next row, so it is ruled out for k below 0 and
  // once the allowed number of damaged rows is used up.
  bool CanResync() const {
    return params_.end_of_line && params_.k >= 0 &&
           damaged_ < params_.damaged_rows_before_error;
  }
  bool SeekNextEol();

  const FaxParams& params_;
  BitReader reader_;
  RowDecoder rows_;
  std::size_t row_bytes_;
  std::size_t max_out_;
  base::Bytes row_buffer_;
  base::Bytes out_;
  Changes reference_;
  Changes current_;
  int emitted_ = 0;
  int damaged_ = 0;
};

base::Bytes FaxDecoder::Run() {
  // A row count of 0 or less means decoding until the data or the output room ends.
  while (params_.rows <= 0 || emitted_ < params_.rows) {
    bool two_d = false;
    if (StartRow(two_d) == Start::kEnd) break;
    // Taken after the line codes, so DecodeRow can tell whether the row itself used any bits.
    std::size_t start = reader_.BitsLeft();
    if (!DecodeRow(two_d, start)) break;
  }
  // The move avoids copying a member and leaves the decoder spent, so Run is for one use.
  return std::move(out_);
}

FaxDecoder::Start FaxDecoder::StartRow(bool& two_d) {
  // Where end-of-line codes are in use with k of 0 or more, SkipEol passes the zero fill itself
  // and no alignment is done.
  if (params_.byte_align && (params_.k < 0 || !params_.end_of_line)) reader_.AlignToByte();
  if (reader_.AtEnd()) return Start::kEnd;
  bool eol = SkipEol(reader_);
  if (!eol && params_.end_of_line && params_.k >= 0 && emitted_ > 0) {
    // A row that ran past Columns: what is left of it up to the next EOL is
    // dropped.
    eol = SeekNextEol() && SkipEol(reader_);
  }
  if (reader_.AtEnd()) return Start::kEnd;
  // A second EOL straight after the first (after the tag bit in mixed coding)
  // is RTC or EOFB: the data ends there.
  if (eol && params_.k <= 0 && reader_.Peek(12) == kEolCode) return Start::kEnd;
  // Below 0 every row is two-dimensional and at 0 none is; above 0 a tag bit decides row by row, 1
  // for one-dimensional.
  two_d = params_.k < 0;
  if (params_.k > 0) {
    two_d = reader_.ReadBit() == 0;
    if (eol && reader_.Peek(12) == kEolCode) return Start::kEnd;
  }
  return reader_.AtEnd() ? Start::kEnd : Start::kRow;
}

// Returns false when decoding stops.
bool FaxDecoder::DecodeRow(bool two_d, std::size_t start_bits_left) {
  RowStatus status = two_d ? rows_.Decode2D(reader_, reference_, current_)
                           : rows_.Decode1D(reader_, current_);
  if (status == RowStatus::kOk) {
    if (!Emit(current_)) return false;
    // One-dimensional rows are kept as well, since the next row may be coded against them.
    std::swap(reference_, current_);
    return true;
  }
  // Only a bad code can be recovered from; running out of data leaves no next row to look for.
  if (status == RowStatus::kBadCode && CanResync()) {
    ++damaged_;
    // The damaged row repeats the one above it (white for the first row).
    if (!Emit(reference_)) return false;
    // Stops decoding when no further end-of-line code exists.
    return SeekNextEol();
  }
  // What decoded of the last row is still shown.
  if (reader_.BitsLeft() != start_bits_left) Emit(current_);
  return false;
}

bool FaxDecoder::SeekNextEol() {
  while (!reader_.AtEnd()) {
    // Returns with the code still unread, because StartRow expects to consume it.
    if (reader_.Peek(12) == kEolCode) return true;
    reader_.Skip(1);
  }
  return false;
}

// Appends one row, cut short if the output cap falls inside it. Repeated rows count towards the
// row limit like decoded ones.
bool FaxDecoder::Emit(const Changes& row) {
  FillRow(row, params_.columns, params_.black_is_1, row_buffer_);
  // Cannot wrap, because no append takes the output past the cap.
  std::size_t room = max_out_ - out_.size();
  std::size_t n = std::min(room, row_bytes_);
  out_.insert(out_.end(), row_buffer_.begin(), row_buffer_.begin() + static_cast<std::ptrdiff_t>(n));
  ++emitted_;
  // Also false when the row fitted exactly, so no further row is decoded without room for it.
  return n == row_bytes_ && out_.size() < max_out_;
}

}  // namespace
}  // namespace engine::codec::fax

namespace engine::codec {

base::Bytes DecodeFax(base::ByteSpan data, const FaxParams& params, std::size_t max_out) {
  // Checked before the decoder is built, because its row buffer is sized from the column count.
  if (params.columns <= 0 || params.columns > fax::kMaxColumns || max_out == 0) return {};
  fax::FaxDecoder decoder(data, params, max_out);
  return decoder.Run();
}

}  // namespace engine::codec
