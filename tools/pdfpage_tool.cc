// SPDX-License-Identifier: Apache-2.0
// A small host program: loads libpdfpage.so by path, finds the exports by
// name, and answers on stdout (messages go to stderr).
//
//   pdfpage-tool count FILE [--password PW]
//   pdfpage-tool render FILE PAGE OUT.ppm|OUT.png [--annots] [--password PW]
//   pdfpage-tool chars FILE PAGE [--password PW]
//   pdfpage-tool info FILE PAGE [--password PW]
//
// The library is found through PDFPAGE_LIBRARY, else next to this program.
#include <dlfcn.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pdfpage.h"

namespace {

// Calls the library's exports from the command line and prints what they return, as key=value
// lines or, for chars, as JSON. main separates options from positional arguments, LoadLibrary
// fills this table, and init runs before the chosen verb and destroy after it. Chars and Info open
// a page handle and close it themselves, while Render makes one load_page call and frees the
// bitmap it gets. A failure reported by the library is printed as a status and leaves the exit
// code at 0; 1 means the library did not load, and 2 a usage error.
struct Library {
  decltype(&::InitLibray) init = nullptr;
  decltype(&::DestroyLibray) destroy = nullptr;
  decltype(&::GetPageCount) count = nullptr;
  decltype(&::LoadPage) load_page = nullptr;
  decltype(&::OpenPdfDocumentPage) open = nullptr;
  decltype(&::ClosePdfDocumentPage) close = nullptr;
  decltype(&::GetPageDimensions) dimensions = nullptr;
  decltype(&::IsFullImage) full_image = nullptr;
  decltype(&::GetPageCharCount) char_count = nullptr;
  decltype(&::FillCharactersInfo) fill_chars = nullptr;
};

std::string LibraryPath() {
  if (const char* env = std::getenv("PDFPAGE_LIBRARY")) return env;
  char self[4096];
  // readlink writes no terminating zero, so one byte is held back for the zero stored below.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  // A name without a slash makes dlopen search the system's library path.
  if (n <= 0) return "libpdfpage.so";
  self[n] = 0;
  std::string dir(self);
  // Keeps the slash: in "/opt/bin/pdfpage-tool" the last one is at index 8, and resizing to 9
  // leaves "/opt/bin/".
  dir.resize(dir.rfind('/') + 1);
  return dir + "libpdfpage.so";
}

// T is deduced from the table's member, so the cast follows the header's declaration. A missing
// export leaves the member null and is reported by name.
template <typename T>
bool Find(void* lib, const char* name, T& out) {
  out = reinterpret_cast<T>(dlsym(lib, name));
  if (!out) std::fprintf(stderr, "pdfpage-tool: export %s not found\n", name);
  return out != nullptr;
}

bool LoadLibrary(Library& l) {
  std::string path = LibraryPath();
  // The handle is neither stored nor closed, because the pointers in the table are valid only
  // while the library stays mapped. RTLD_LOCAL keeps its symbols from resolving references in
  // libraries loaded later.
  void* lib = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "pdfpage-tool: cannot load %s: %s\n", path.c_str(), dlerror());
    return false;
  }
  // The chain stops at the first missing export, so one name is reported and the members after it
  // stay null; the table is usable only when this returns true.
  return Find(lib, "InitLibray", l.init) && Find(lib, "DestroyLibray", l.destroy) &&
         Find(lib, "GetPageCount", l.count) && Find(lib, "LoadPage", l.load_page) &&
         Find(lib, "OpenPdfDocumentPage", l.open) && Find(lib, "ClosePdfDocumentPage", l.close) &&
         Find(lib, "GetPageDimensions", l.dimensions) && Find(lib, "IsFullImage", l.full_image) &&
         Find(lib, "GetPageCharCount", l.char_count) &&
         Find(lib, "FillCharactersInfo", l.fill_chars);
}

// BGRx to RGB. Without the restrict qualifiers the compiler must assume the
// rows overlap and cannot vectorise the loop.
void RowToRgb(const uint8_t* __restrict src, int width, unsigned char* __restrict dst) {
  for (int x = 0; x < width; ++x) {
    dst[3 * x] = src[4 * x + 2];
    dst[3 * x + 1] = src[4 * x + 1];
    dst[3 * x + 2] = src[4 * x];
  }
}

// Rows go out in batches of about a megabyte, one write each.
bool WritePpm(const char* path, const PageBitmap& b) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", b.width, b.height);
  const std::size_t row_bytes = static_cast<std::size_t>(b.width) * 3;
  // At width 1000 a row takes 3000 bytes, so a batch holds 1048576 / 3000 = 349 rows. The inner
  // max avoids a division by zero at width 0; the outer one keeps a batch at one row or more when
  // a single row exceeds a megabyte.
  const std::size_t batch_rows = std::max<std::size_t>(1, (std::size_t{1} << 20) / std::max<std::size_t>(row_bytes, 1));
  std::vector<unsigned char> batch(row_bytes * batch_rows);
  bool written = true;
  for (int y = 0; y < b.height && written;) {
    std::size_t rows = std::min<std::size_t>(batch_rows, static_cast<std::size_t>(b.height - y));
    // Rows are found through the stride, which may be larger than four bytes times the width.
    for (std::size_t r = 0; r < rows; ++r)
      RowToRgb(b.buffer + (static_cast<std::size_t>(y) + r) * b.stride, b.width, batch.data() + r * row_bytes);
    written = std::fwrite(batch.data(), 1, rows * row_bytes, f) == rows * row_bytes;
    y += static_cast<int>(rows);
  }
  // fclose comes first in the condition so that the file is closed even after a short write; its
  // result counts as well, since buffered data may fail to reach the disk only then.
  return std::fclose(f) == 0 && written;
}

void PutChunk(FILE* f, const char* type, const std::vector<unsigned char>& data) {
  // The length is big-endian and counts the data alone, without the type or the checksum.
  unsigned char len[4] = {static_cast<unsigned char>(data.size() >> 24),
                          static_cast<unsigned char>(data.size() >> 16),
                          static_cast<unsigned char>(data.size() >> 8),
                          static_cast<unsigned char>(data.size())};
  std::fwrite(len, 1, 4, f);
  std::fwrite(type, 1, 4, f);
  if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  unsigned char c[4] = {static_cast<unsigned char>(crc >> 24), static_cast<unsigned char>(crc >> 16),
                        static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)};
  std::fwrite(c, 1, 4, f);
}

bool WritePng(const char* path, const PageBitmap& b) {
  std::vector<unsigned char> raw;
  raw.reserve(static_cast<std::size_t>(b.height) * (b.width * 3 + 1));
  for (int y = 0; y < b.height; ++y) {
    // A PNG row starts with its filter type; 0 means that the bytes follow unfiltered. This is the
    // 1 in the reserved row size.
    raw.push_back(0);
    const uint8_t* src = b.buffer + static_cast<std::size_t>(y) * b.stride;
    for (int x = 0; x < b.width; ++x) {
      raw.push_back(src[x * 4 + 2]);
      raw.push_back(src[x * 4 + 1]);
      raw.push_back(src[x * 4]);
    }
  }
  // compressBound gives the worst case for the buffer. compress2 then replaces size with the
  // length it used, and the vector is cut to that. Compression comes before fopen, so a failure
  // here creates no file.
  uLongf size = compressBound(raw.size());
  std::vector<unsigned char> z(size);
  if (compress2(z.data(), &size, raw.data(), raw.size(), 6) != Z_OK) return false;
  z.resize(size);
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::fwrite(sig, 1, 8, f);
  std::vector<unsigned char> ihdr(13, 0);
  // Big-endian, width in bytes 0 to 3 and height in 4 to 7: a width of 612 is stored as 00 00 02
  // 64.
  for (int i = 0; i < 4; ++i) {
    ihdr[i] = static_cast<unsigned char>(b.width >> (24 - 8 * i));
    ihdr[4 + i] = static_cast<unsigned char>(b.height >> (24 - 8 * i));
  }
  // Eight bits per sample and colour type 2, plain RGB. The three bytes left at zero select the
  // standard compression and filter methods and no interlacing.
  ihdr[8] = 8;
  ihdr[9] = 2;
  PutChunk(f, "IHDR", ihdr);
  PutChunk(f, "IDAT", z);
  PutChunk(f, "IEND", {});
  return std::fclose(f) == 0;
}

void PrintJsonString(const char* s) {
  std::putchar('"');
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
    if (*p == '"' || *p == '\\') std::printf("\\%c", *p);
    else if (*p < 0x20 || *p >= 0x7F) std::printf("\\u%04x", *p);
    else std::putchar(*p);
  }
  std::putchar('"');
}

// JSON has no form for NaN or infinity, so both are written as 0.
double Num(double v) { return std::isfinite(v) ? v : 0.0; }

int Chars(Library& l, const char* file, int page, const char* password) {
  int32_t status = 0;
  DocumentPageHandle* h = l.open(file, page, password, &status);
  if (!h) {
    std::printf("{\"status\":%d, \"count\":0, \"chars\":[]}\n", status);
    return 0;
  }
  int32_t count = 0;
  l.char_count(h, &count);
  std::vector<CharacterInfo> records(count > 0 ? static_cast<std::size_t>(count) : 0);
  // The status of the fill replaces that of the open call; on a page with no characters the open
  // status is the one printed.
  if (count > 0) status = l.fill_chars(h, records.data(), static_cast<uint32_t>(count));
  std::printf("{\"status\":%d, \"count\":%d, \"chars\":[", status, count > 0 ? count : 0);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const CharacterInfo& r = records[i];
    std::printf("%s\n{\"index\":%d,\"unicode\":%u,\"originY\":%.4f,\"angle\":%.6f,\"fontName\":",
                i ? "," : "", r.index, r.unicode, Num(r.originY), Num(r.angle));
    // The name field is 150 bytes and may be full with no terminating zero, so it is copied into a
    // buffer one byte longer that is ended here.
    char name[151];
    std::memcpy(name, r.fontName, 150);
    name[150] = 0;
    PrintJsonString(name);
    std::printf(
        ",\"fontFlags\":%d,\"fontSize\":%.4f,\"fontWeight\":%d,\"fontEmbedded\":%d,"
        "\"fill\":[%u,%u,%u,%u],\"stroke\":[%u,%u,%u,%u],\"box\":[%.4f,%.4f,%.4f,%.4f],"
        "\"matrix\":[%.6f,%.6f,%.6f,%.6f,%.6f,%.6f]}",
        r.fontFlags, Num(r.fontSize), r.fontWeight, r.fontEmbedded, r.fillR, r.fillG, r.fillB,
        r.fillA, r.strokeR, r.strokeG, r.strokeB, r.strokeA, Num(r.left), Num(r.right),
        Num(r.bottom), Num(r.top), Num(r.matrix[0]), Num(r.matrix[1]), Num(r.matrix[2]),
        Num(r.matrix[3]), Num(r.matrix[4]), Num(r.matrix[5]));
  }
  std::printf("]}\n");
  l.close(h);
  return 0;
}

int Info(Library& l, const char* file, int page, const char* password) {
  int32_t status = 0;
  DocumentPageHandle* h = l.open(file, page, password, &status);
  if (!h) {
    std::printf("status=%d width=0 height=0 fullimage=0 chars=0\n", status);
    return 0;
  }
  // Zero at the start, so a query that writes nothing is printed as 0. The status on the line is
  // the one from open.
  int32_t w = 0, hgt = 0, chars = 0;
  uint8_t full = 0;
  l.dimensions(h, &w, &hgt);
  l.full_image(h, &full);
  l.char_count(h, &chars);
  std::printf("status=%d width=%d height=%d fullimage=%d chars=%d\n", status, w, hgt, full, chars);
  l.close(h);
  return 0;
}

int Render(Library& l, const char* file, int page, const char* out, bool annots,
           const char* password) {
  PageBitmap b{};
  b.buffer = nullptr;
  int32_t status = l.load_page(file, page, annots ? 1 : 0, password, &b);
  // The buffer, not the status, decides whether an image is written.
  if (b.buffer) {
    std::size_t n = std::strlen(out);
    // The suffix must match in lower case and have something before it; other names get a PPM.
    bool png = n > 4 && std::strcmp(out + n - 4, ".png") == 0;
    if (!(png ? WritePng(out, b) : WritePpm(out, b)))
      std::fprintf(stderr, "pdfpage-tool: cannot write %s\n", out);
    std::free(b.buffer);
  }
  std::printf("status=%d width=%d height=%d\n", status, b.buffer ? b.width : 0,
              b.buffer ? b.height : 0);
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: pdfpage-tool count FILE [--password PW]\n"
               "       pdfpage-tool render FILE PAGE OUT.ppm [--annots] [--password PW]\n"
               "       pdfpage-tool chars FILE PAGE [--password PW]\n"
               "       pdfpage-tool info FILE PAGE [--password PW]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> args;
  const char* password = nullptr;
  bool annots = false;
  for (int i = 1; i < argc; ++i) {
    // Options may stand anywhere among the arguments. A "--password" at the very end has no value
    // to take and is kept as a positional argument.
    if (std::strcmp(argv[i], "--password") == 0 && i + 1 < argc) {
      password = argv[++i];
    } else if (std::strcmp(argv[i], "--annots") == 0) {
      annots = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  // Checked before the library is loaded, so that the usage text appears even where there is none.
  if (args.size() < 2) return Usage();
  Library l;
  if (!LoadLibrary(l)) return 1;
  std::string verb = args[0];
  const char* file = args[1];
  int result = 0;
  l.init(nullptr);
  if (verb == "count") {
    int32_t pages = 0;
    int32_t status = l.count(file, password, &pages);
    std::printf("status=%d pages=%d\n", status, pages);
  } else if (args.size() >= 3 && (verb == "chars" || verb == "info" || verb == "render")) {
    // atoi gives 0 for text that is not a number, so such an argument selects page 0.
    int page = std::atoi(args[2]);
    if (verb == "chars") result = Chars(l, file, page, password);
    else if (verb == "info") result = Info(l, file, page, password);
    else if (args.size() >= 4) result = Render(l, file, page, args[3], annots, password);
    else result = Usage();
  } else {
    result = Usage();
  }
  // Usage errors found after init also come through here, so init is paired with destroy on each
  // of these paths.
  l.destroy();
  return result;
}
