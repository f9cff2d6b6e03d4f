// SPDX-License-Identifier: Apache-2.0
// A small T.4/T.6 encoder that the codec tests use to make their streams,
// written from the code tables independently of the decoder's copy.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/bytes.h"

namespace engine::codec::testing {

// Packs bits into bytes from the top bit down. count_ is the number of bits written so far, so
// bytes_ holds count_ / 8 rounded up, and the unwritten low bits of the last byte stay zero.
class BitWriter {
 public:
  // Writes the low n bits of `bits`, highest first: Put(5, 3) writes 1, 0, 1. n may be at most 64,
  // and zero writes nothing.
  void Put(std::uint64_t bits, int n) {
    for (int i = n - 1; i >= 0; --i) PutBit(static_cast<int>((bits >> i) & 1));
  }
  void PutCode(std::string_view code) {
    for (char c : code) PutBit(c == '1' ? 1 : 0);
  }
  void PutBit(int bit) {
    // A zero byte is opened just before its first bit goes in. bytes_.back() therefore exists on
    // the next line, and a 0 bit needs nothing but the count.
    if (count_ % 8 == 0) bytes_.push_back(0);
    if (bit) bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (0x80 >> (count_ % 8)));
    ++count_;
  }
  // Does nothing on a byte boundary, an empty writer included, so a second call adds no byte.
  void AlignToByte() {
    while (count_ % 8 != 0) PutBit(0);
  }
  std::size_t BitCount() const { return count_; }
  // A reference to the live buffer: later writes change what it shows, and it must not outlive the
  // writer.
  const base::Bytes& Bytes() const { return bytes_; }

 private:
  base::Bytes bytes_;
  std::size_t count_ = 0;
};

// A bitmap as text rows: '#' black, anything else white.
using Rows = std::vector<std::string>;

// Columns where the colour differs from the pixel before, with an imaginary white pixel ahead of
// the row. Even entries therefore start black runs and odd ones white: "##.." gives {0, 2}, an
// all-white row gives nothing. Encode2DRow relies on that parity.
inline std::vector<int> ChangesOf(const std::string& row) {
  std::vector<int> changes;
  bool black = false;
  for (int x = 0; x < static_cast<int>(row.size()); ++x) {
    bool b = row[static_cast<std::size_t>(x)] == '#';
    if (b != black) changes.push_back(x);
    black = b;
  }
  return changes;
}

namespace fax_tables {

// Indexed by run length, 0 to 63. Entry 0 is needed for a row that begins with black.
inline constexpr const char* kWhiteTerminating[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};

// 64, 128, ... 1728.
inline constexpr const char* kWhiteMakeup[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};

inline constexpr const char* kBlackTerminating[64] = {
    "0000110111",   "010",          "11",           "10",           "011",
    "0011",         "0010",         "00011",        "000101",       "000100",
    "0000100",      "0000101",      "0000111",      "00000100",     "00000111",
    "000011000",    "0000010111",   "0000011000",   "0000001000",   "00001100111",
    "00001101000",  "00001101100",  "00000110111",  "00000101000",  "00000010111",
    "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010",
    "000011010011", "000011010100", "000011010101", "000011010110", "000011010111",
    "000001101100", "000001101101", "000011011010", "000011011011", "000001010100",
    "000001010101", "000001010110", "000001010111", "000001100100", "000001100101",
    "000001010010", "000001010011", "000000100100", "000000110111", "000000111000",
    "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};

// Entry i stands for a run of 64 * (i + 1), which is what PutMakeup's index undoes.
inline constexpr const char* kBlackMakeup[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101"};

// 1792, 1856, ... 2560, both colours.
inline constexpr const char* kExtendedMakeup[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111"};

// Twelve bits long, a length EncodeFax counts on when it pads for byte alignment.
inline constexpr const char* kEol = "000000000001";

}  // namespace fax_tables

// `run` must be a multiple of 64 from 64 to 2560, since nothing here rounds or checks it. 128
// gives index 1; above 1728 the index is not used.
inline void PutMakeup(BitWriter& w, int run, bool black) {
  int index = run / 64 - 1;
  if (run <= 1728) {
    w.PutCode(black ? fax_tables::kBlackMakeup[index] : fax_tables::kWhiteMakeup[index]);
  } else {
    // The colour plays no part from here up: 1792 is entry 0 and 2560 entry 12, the last.
    w.PutCode(fax_tables::kExtendedMakeup[(run - 1792) / 64]);
  }
}

// A run becomes any number of 2560 codes, at most one smaller make-up code and exactly one
// terminating code. 5200 is written as 2560, 2560, 64 and terminating 16.
inline void PutRun(BitWriter& w, int run, bool black) {
  // Strictly greater, so that a run of exactly 2560 falls to the step below and gets one make-up
  // code followed by terminating 0.
  while (run > 2560) {
    PutMakeup(w, 2560, black);
    run -= 2560;
  }
  if (run >= 64) {
    PutMakeup(w, run / 64 * 64, black);
    run %= 64;
  }
  // Written even when nothing remains, because the terminating code is what tells a decoder that
  // the run is complete.
  w.PutCode(black ? fax_tables::kBlackTerminating[run] : fax_tables::kWhiteTerminating[run]);
}

inline void Encode1DRow(BitWriter& w, const std::string& row) {
  int columns = static_cast<int>(row.size());
  std::vector<int> changes = ChangesOf(row);
  int pos = 0;
  bool black = false;
  for (int c : changes) {
    // A row that starts black has its first change at 0, so this writes a white run of 0 and the
    // colours still alternate from white.
    PutRun(w, c - pos, black);
    pos = c;
    black = !black;
  }
  PutRun(w, columns - pos, black);  // the run that reaches the row end
}

// Codes `cur` as differences from `ref`, both lists from ChangesOf; an empty ref is an all-white
// row. With 8 columns, no ref and cur {4, 6}: a1 is 4 and b1 is 8, too far apart, so white 4 and
// black 2 are written out and a0 becomes 6. Then a1 and b1 are both 8, "1" is written and the row
// ends.
inline void Encode2DRow(BitWriter& w, const std::vector<int>& ref, const std::vector<int>& cur, int columns) {
  // A change that does not exist counts as lying just past the last column.
  auto at = [columns](const std::vector<int>& v, std::size_t i) {
    return i < v.size() ? v[i] : columns;
  };
  // Starts left of the row, so that a change at column 0 still counts as being after a0.
  int a0 = -1;
  int color = 0;
  while (a0 < columns) {
    std::size_t ia = 0;
    while (ia < cur.size() && cur[ia] <= a0) ++ia;
    int a1 = at(cur, ia);
    int a2 = at(cur, ia + 1);
    // b1 must lie right of a0 and change to the colour opposite to the current one. Even entries
    // turn black, so while the colour is white (0) only even indices qualify.
    std::size_t ib = 0;
    while (ib < ref.size() && (ref[ib] <= a0 || static_cast<int>(ib % 2) != color)) ++ib;
    int b1 = at(ref, ib);
    int b2 = at(ref, ib + 1);
    // Pass mode: a whole run of the reference ends before a1. Only a0 moves; the colour stays, as
    // the current run goes on underneath.
    if (b2 < a1) {
      w.PutCode("0001");
      a0 = b2;
    } else if (std::abs(a1 - b1) <= 3) {
      static constexpr const char* kVertical[7] = {"0000010", "000010", "010", "1", "011", "000011", "0000011"};
      // Index 3 is an exact match. A change two columns left of b1 gives -2 + 3 = 1, "000010".
      w.PutCode(kVertical[a1 - b1 + 3]);
      a0 = a1;
      color ^= 1;
    } else {
      w.PutCode("001");
      // a0 is -1 at the start of the row, but the run is counted from column 0. Two runs are
      // written, so the colour is the same afterwards.
      PutRun(w, a1 - (a0 < 0 ? 0 : a0), color != 0);
      PutRun(w, a2 - a1, color == 0);
      a0 = a2;
    }
  }
}

// The defaults produce a G4 stream with its end marker, which is what the JBIG2 tests take for MMR
// data.
struct FaxEncoding {
  int k = -1;              // < 0 G4, 0 MH, > 0 mixed: every k-th row one-dimensional
  bool eol = false;        // EOL before each row (G3)
  bool byte_align = false; // rows start on a byte (EOLs end on one)
  bool end_marker = true;  // EOFB (G4) or RTC (G3)
};

inline base::Bytes EncodeFax(const Rows& rows, const FaxEncoding& e) {
  BitWriter w;
  std::vector<int> ref;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& row = rows[i];
    if (e.k >= 0 && e.eol) {
      // Zero fill goes before the EOL so that the EOL ends on the boundary: at bit 3 one zero is
      // added, because 4 + 12 is 16.
      if (e.byte_align) {
        while ((w.BitCount() + 12) % 8 != 0) w.PutBit(0);
      }
      w.PutCode(fax_tables::kEol);
    } else if (e.byte_align) {
      w.AlignToByte();
    }
    // With k of 4, rows 0, 4 and 8 are one-dimensional. Row 0 is so for any k from 0 up, and only
    // G4 codes it against the empty reference.
    bool one_d = e.k == 0 || (e.k > 0 && i % static_cast<std::size_t>(e.k) == 0);
    if (e.k > 0) w.PutBit(one_d ? 1 : 0);
    std::vector<int> cur = ChangesOf(row);
    if (one_d) {
      Encode1DRow(w, row);
    } else {
      Encode2DRow(w, ref, cur, static_cast<int>(row.size()));
    }
    // Kept after one-dimensional rows too, since the next row may be coded against this one.
    ref = cur;
  }
  if (e.end_marker) {
    int eols = e.k < 0 ? 2 : 6;
    for (int i = 0; i < eols; ++i) {
      w.PutCode(fax_tables::kEol);
      if (e.k > 0) w.PutBit(1);
    }
  }
  w.AlignToByte();
  return w.Bytes();
}

// Rows of a packed bitmap back as text, `black` naming the bit value of black.
inline Rows UnpackRows(const base::Bytes& bits, int width, int stride, int black) {
  Rows rows;
  // Stops before an incomplete last row. The stride test comes first because a stride of zero
  // would never advance.
  for (std::size_t off = 0; stride > 0 && off + static_cast<std::size_t>(stride) <= bits.size();
       off += static_cast<std::size_t>(stride)) {
    std::string row;
    for (int x = 0; x < width; ++x) {
      // The leftmost pixel is the top bit: x of 10 is byte 1, shifted right by 5.
      int bit = (bits[off + static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1;
      row.push_back(bit == black ? '#' : '.');
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace engine::codec::testing
