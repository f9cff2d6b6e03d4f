// SPDX-License-Identifier: Apache-2.0
#include "engine/syntax/repair.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "engine/base/bytes.h"
#include "engine/base/limits.h"
#include "engine/codec/filters.h"

namespace engine::syntax {
namespace {

// Rebuilds a cross-reference table by searching the raw bytes for object headers, without parsing
// the file properly. Small text helpers read the few dictionary entries needed, within bounded
// stretches of text. The scan notes where objects start, unpacks readable object streams and
// gathers the trailer's values. The result is the input unchanged, followed by the unpacked
// objects, a new table and a new trailer, so offsets noted during the scan stay right.
bool IsWhite(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsDelimiterOrWhite(char c) {
  return IsWhite(c) || std::strchr("()<>[]{}/%", c) != nullptr;
}

// offset is where the object number begins, not the "obj" keyword, because a table entry must
// point there.
struct Found {
  std::size_t offset = 0;
  int generation = 0;
};

// Reads "N G" backwards from the whitespace before an "obj" keyword.
bool ParseHeaderBefore(std::string_view bytes, std::size_t obj_at, int& number, int& generation,
                       std::size_t& start) {
  // Walks left from the keyword. In "\n12 0 obj", with the line break at 0, it starts at 6, reads
  // generation 0 at 4 and number 12 at 1, and returns start 1.
  std::size_t i = obj_at;
  auto skip_white = [&] {
    std::size_t n = 0;
    while (i > 0 && IsWhite(bytes[i - 1])) --i, ++n;
    return n;
  };
  auto read_int = [&](long long& v) {
    // Ten digits at most keep the value well inside long long.
    std::size_t end = i, digits = 0;
    while (i > 0 && IsDigit(bytes[i - 1]) && digits < 10) --i, ++digits;
    if (digits == 0) return false;
    v = 0;
    for (std::size_t k = i; k < end; ++k) v = v * 10 + (bytes[k] - '0');
    return true;
  };
  long long gen = 0, num = 0;
  if (skip_white() == 0 && obj_at > 0) return false;
  if (!read_int(gen)) return false;
  if (skip_white() == 0) return false;
  if (!read_int(num)) return false;
  // The number must begin a token: "a12 0 obj" is refused, and so is a number of more than ten
  // digits, as the character in front is then another digit.
  if (i > 0 && !IsDelimiterOrWhite(bytes[i - 1])) return false;
  if (num <= 0 || num > 8'000'000 || gen > 65535) return false;
  number = static_cast<int>(num);
  generation = static_cast<int>(gen);
  start = i;
  return true;
}

// The dictionary text that follows an object header, up to a bounded length,
// for the few keys the trailer needs.
std::string_view Peek(std::string_view bytes, std::size_t at, std::size_t n = 4096) {
  // substr throws when the start lies beyond the end, so that case is answered first with an empty
  // view.
  if (at >= bytes.size()) return {};
  return bytes.substr(at, std::min(n, bytes.size() - at));
}

// Goes on past keys that merely begin with /Type, such as /Type1. The name must end at a
// delimiter, so /Catalogue does not pass for /Catalog.
bool HasTypeName(std::string_view text, std::string_view type) {
  std::size_t p = text.find("/Type");
  while (p != std::string_view::npos) {
    std::size_t q = p + 5;
    while (q < text.size() && IsWhite(text[q])) ++q;
    if (text.substr(q, type.size()) == type &&
        (q + type.size() >= text.size() || IsDelimiterOrWhite(text[q + type.size()])))
      return true;
    p = text.find("/Type", p + 5);
  }
  return false;
}

// "/Key N G R" inside a dictionary text, copied as written.
std::string ReferenceEntry(std::string_view text, std::string_view key) {
  std::size_t p = text.find(key);
  if (p == std::string_view::npos) return {};
  std::size_t q = p + key.size();
  if (q < text.size() && !IsDelimiterOrWhite(text[q])) return {};
  // The value must close with an R within 40 characters and hold nothing but digits and white
  // space before it. A dictionary written in place is refused and yields an empty string.
  std::size_t end = text.find('R', q);
  if (end == std::string_view::npos || end - q > 40) return {};
  std::string_view v = text.substr(q, end + 1 - q);
  for (char c : v)
    if (!(IsDigit(c) || IsWhite(c) || c == 'R')) return {};
  return std::string(key) + std::string(v);
}

// "/ID [<...> <...>]" copied as written.
std::string IdEntry(std::string_view text) {
  std::size_t p = text.find("/ID");
  if (p == std::string_view::npos) return {};
  std::size_t open = text.find('[', p);
  std::size_t close = text.find(']', p);
  // Without both brackets in order and near the key, the entry is left out.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open ||
      close - p > 300)
    return {};
  return "/ID " + std::string(text.substr(open, close + 1 - open));
}


// The integer after a key in a dictionary text, or -1.
long long IntegerEntry(std::string_view text, std::string_view key) {
  // Minus one marks a missing value, as 0 is a valid answer for /First. Twelve digits at most
  // cannot overflow.
  std::size_t p = text.find(key);
  if (p == std::string_view::npos) return -1;
  std::size_t q = p + key.size();
  if (q < text.size() && !IsDelimiterOrWhite(text[q])) return -1;
  while (q < text.size() && IsWhite(text[q])) ++q;
  long long v = 0;
  std::size_t digits = 0;
  while (q < text.size() && IsDigit(text[q]) && digits < 12) v = v * 10 + (text[q++] - '0'), ++digits;
  return digits ? v : -1;
}

// body is the object's bare text; object streams store no "obj" header, so one is added on output.
struct Compressed {
  int number = 0;
  std::string body;
};

// The objects of an object stream, when its data can be read without the
// cross-reference table (no filter, or Flate alone).
void ReadObjectStream(std::string_view bytes, std::size_t header_end, std::vector<Compressed>& out) {
  std::string_view head = Peek(bytes, header_end, 1024);
  std::size_t dict_end = head.find("stream");
  if (dict_end == std::string_view::npos) return;
  std::string_view dict = head.substr(0, dict_end);
  long long n = IntegerEntry(dict, "/N");
  long long first = IntegerEntry(dict, "/First");
  bool flate = dict.find("/FlateDecode") != std::string_view::npos;
  // A missing /N or /First arrives as -1 and ends here too.
  if (n <= 0 || n > 100000 || first < 0) return;
  // Data under another filter would be read as if it were plain text, so the stream is passed
  // over.
  if (!flate && dict.find("/Filter") != std::string_view::npos) return;
  std::size_t data_start = header_end + dict_end + 6;
  // Six characters of "stream" are already skipped; the line end after it, CR LF or either one
  // alone, is not part of the data.
  if (data_start < bytes.size() && bytes[data_start] == '\r') ++data_start;
  if (data_start < bytes.size() && bytes[data_start] == '\n') ++data_start;
  // The end is found by its keyword, without using /Length, which may itself be a reference that
  // needs the missing table.
  std::size_t data_end = bytes.find("endstream", data_start);
  if (data_end == std::string_view::npos) return;
  base::Bytes data(bytes.begin() + data_start, bytes.begin() + data_end);
  if (flate) {
    base::Bytes inflated;
    // The status is not looked at: whatever could be inflated is used, and the range checks below
    // drop objects that were cut off before their start.
    codec::FlateDecode(base::ByteSpan(data.data(), data.size()), base::kMaxDecodedStreamBytes,
                       inflated);
    data = std::move(inflated);
  }
  std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  std::vector<std::pair<long long, long long>> index;
  std::size_t q = 0;
  auto next_int = [&](long long& v) {
    while (q < text.size() && IsWhite(text[q])) ++q;
    std::size_t digits = 0;
    v = 0;
    while (q < text.size() && IsDigit(text[q]) && digits < 12) v = v * 10 + (text[q++] - '0'), ++digits;
    return digits > 0;
  };
  // The data opens with pairs of object number and offset. A short list ends the loop, and the
  // pairs read so far are kept.
  for (long long i = 0; i < n; ++i) {
    long long num = 0, off = 0;
    if (!next_int(num) || !next_int(off)) break;
    index.emplace_back(num, off);
  }
  for (std::size_t i = 0; i < index.size(); ++i) {
    // Offsets count from /First, and an object runs to the start of the next. With /First 10 and
    // pairs "7 0 8 20", object 7 is bytes 10 to 30 and object 8 the rest.
    std::size_t from = static_cast<std::size_t>(first + index[i].second);
    std::size_t to = i + 1 < index.size() ? static_cast<std::size_t>(first + index[i + 1].second)
                                          : text.size();
    // Offsets out of order or past the end give no usable range, so that object alone is skipped.
    if (from >= text.size() || to > text.size() || to <= from) continue;
    if (index[i].first <= 0 || index[i].first > 8'000'000) continue;
    out.push_back({static_cast<int>(index[i].first), std::string(text.substr(from, to - from))});
  }
}

}  // namespace

std::optional<std::string> RebuildCrossReference(std::string_view bytes) {
  std::map<int, Found> objects;
  std::string root, info, encrypt, id;
  std::size_t last_xref_stream = std::string_view::npos;
  std::vector<Compressed> compressed;
  std::size_t pos = 0;
  while ((pos = bytes.find("obj", pos)) != std::string_view::npos) {
    std::size_t after = pos + 3;
    // Accepts "obj<<" but not a longer word such as "object".
    bool ends_well = after >= bytes.size() || IsDelimiterOrWhite(bytes[after]);
    int number = 0, generation = 0;
    std::size_t start = 0;
    if (ends_well && !(pos >= 3 && bytes.substr(pos - 3, 3) == "end") &&
        ParseHeaderBefore(bytes, pos, number, generation, start)) {
      objects[number] = Found{start, generation};  // later definitions win
      std::string_view head = Peek(bytes, after);
      // Finding the catalog by type serves files whose trailer is lost; an /XRef dictionary or a
      // trailer met later replaces this root.
      if (HasTypeName(head, "/Catalog")) root = std::to_string(number) + " " +
                                                std::to_string(generation) + " R";
      if (HasTypeName(head, "/ObjStm")) ReadObjectStream(bytes, after, compressed);
      if (HasTypeName(head, "/XRef")) {
        last_xref_stream = start;
        std::string r = ReferenceEntry(head, "/Root");
        // Drops the five characters of "/Root", as the root is kept as a bare reference. The other
        // entries keep their keys and are written out whole.
        if (!r.empty()) root = r.substr(5);
        std::string e = ReferenceEntry(head, "/Encrypt");
        if (!e.empty()) encrypt = e;
        std::string d = IdEntry(head);
        if (!d.empty()) id = d;
        std::string in = ReferenceEntry(head, "/Info");
        if (!in.empty()) info = in;
      }
    }
    pos = after;
  }
  // Old-style trailers that survive carry the best Root, Encrypt and ID.
  std::size_t t = 0;
  while ((t = bytes.find("trailer", t)) != std::string_view::npos) {
    // This pass runs after the object scan, so what a trailer states overrides it, and later
    // trailers override earlier ones. An entry that is absent or unreadable leaves the earlier
    // value in place.
    std::string_view head = Peek(bytes, t + 7, 2048);
    std::string r = ReferenceEntry(head, "/Root");
    if (!r.empty()) root = r.substr(5);
    std::string e = ReferenceEntry(head, "/Encrypt");
    if (!e.empty()) encrypt = e;
    std::string d = IdEntry(head);
    if (!d.empty()) id = d;
    std::string in = ReferenceEntry(head, "/Info");
    if (!in.empty()) info = in;
    t += 7;
  }
  // Objects of object streams that no plain definition replaces are written
  // out again as plain objects, so the rebuilt table can reach them.
  std::map<int, std::string> extracted;
  for (Compressed& c : compressed) {
    // A plain definition wins wherever it stands in the file.
    if (objects.count(c.number)) continue;
    // Objects in object streams have generation 0. The type must be tested before the body is
    // moved away below.
    if (HasTypeName(c.body, "/Catalog") && root.empty()) root = std::to_string(c.number) + " 0 R";
    extracted[c.number] = std::move(c.body);
  }
  // Without objects or a root no usable trailer can be written, so the caller gets nothing.
  if ((objects.empty() && extracted.empty()) || root.empty()) return std::nullopt;
  while (!root.empty() && IsWhite(root.front())) root.erase(root.begin());

  // /Size is one more than the highest object number; the maps are sorted, so the last key is that
  // number. Objects 3 and 12 give 13.
  int size = 1;
  if (!objects.empty()) size = std::max(size, objects.rbegin()->first + 1);
  if (!extracted.empty()) size = std::max(size, extracted.rbegin()->first + 1);
  // The input is copied first and only added to, which keeps the scanned offsets valid.
  std::string out(bytes);
  out += "\n";
  for (const auto& [number, body] : extracted) {
    // The offset is taken before the text is appended, so it points at the new header.
    objects[number] = Found{out.size(), 0};
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  std::size_t xref_at = out.size();
  // Object 0 heads the list of free objects and must be in the table.
  out += "xref\n0 1\n0000000000 65535 f \n";
  char line[64];
  for (const auto& [number, found] : objects) {
    // Each object gets a subsection of its own, so gaps in the numbering need no filler. Entries
    // must be exactly 20 bytes, hence the padding and the space before the line break: object 12
    // at 345 gives "12 1", then "0000000345 00000 n ".
    std::snprintf(line, sizeof line, "%d 1\n%010zu %05d n \n", number, found.offset,
                  found.generation);
    out += line;
  }
  // Encrypt, Info and ID may be empty and then leave only spaces.
  out += "trailer\n<< /Size " + std::to_string(size) + " /Root " + root + " " + encrypt + " " +
         info + " " + id;
  // Objects inside object streams are reachable only through the file's
  // last cross-reference stream; a hybrid entry lets qpdf read it too.
  if (last_xref_stream != std::string_view::npos && extracted.empty())
    out += " /XRefStm " + std::to_string(last_xref_stream);
  // Readers look for startxref from the end of the file, so this one takes the place of any older
  // one in the copied bytes.
  out += " >>\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
  return out;
}

}  // namespace engine::syntax
