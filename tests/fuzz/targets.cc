// SPDX-License-Identifier: Apache-2.0
#include "fuzz/targets.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/api/fpdf.h"
#include "engine/base/bytes.h"
#include "engine/codec/fax.h"
#include "engine/codec/filters.h"
#include "engine/codec/jbig2.h"
#include "engine/codec/jpeg.h"
#include "engine/codec/jpx.h"
#include "engine/font/cmap.h"
#include "support/fixture_pdf.h"

namespace fuzz {
namespace {

using engine::base::ByteSpan;
using testing_support::BuildPdf;
using testing_support::StreamObject;

// Caps lower than the engine's own, so that a run spends its time on many
// inputs rather than on one large output; hitting them takes the same paths.
constexpr std::size_t kMaxFilterOutput = 16u << 20;
// 67,108,864 bytes, four times the filter cap; the JPEG, JPX and JBIG2 targets pass it to their
// decoders.
constexpr std::size_t kMaxImageOutput = 64u << 20;
constexpr int kMaxPages = 2;
constexpr int kMaxChars = 100'000;
// Limits the longer side of a test raster, so one holds at most 200 * 200 = 40,000 pixels.
constexpr int kMaxRenderPixels = 200;

// The engine loads from a path; an anonymous in-memory file gives each input
// one without touching the disk.
class MemoryFile {
 public:
  MemoryFile(const void* data, std::size_t size) : fd_(memfd_create("fuzz-input", MFD_CLOEXEC)) {
    // Without a descriptor the path stays empty, and the destructor has nothing to close.
    if (fd_ < 0) return;
    const auto* bytes = static_cast<const char*>(data);
    // write may accept fewer bytes than offered, so the loop goes on behind the part already
    // taken. An error or a result of 0 ends it and leaves a shorter file.
    while (size > 0) {
      ssize_t written = write(fd_, bytes, size);
      if (written <= 0) break;
      bytes += written;
      size -= static_cast<std::size_t>(written);
    }
    // On Linux, opening this name gives a fresh file position at 0, although fd_ itself stands at
    // the end after the writes.
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemoryFile() {
    // The name in path_ leads to the file only while this descriptor is open, so the object must
    // live until the load is done.
    if (fd_ >= 0) close(fd_);
  }
  // A copy would hold the same descriptor and close it a second time.
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  const char* Path() const { return path_.c_str(); }

 private:
  int fd_;
  std::string path_;
};

// Documents close with the scope, whatever the target did with them.
class Document {
 public:
  Document(const void* data, std::size_t size) {
    // The start call is repeated for each document, so a target needs no setup step of its own.
    FPDF_LIBRARY_CONFIG config{2, nullptr, nullptr, 0};
    FPDF_InitLibraryWithConfig(&config);
    // A local that is gone when the constructor returns, while the document stays open; it has to
    // cover both load attempts below.
    MemoryFile file(data, size);
    int status = 0;
    document_ = FPDF_LoadDocument(file.Path(), nullptr, &status);
    // The encrypted fixtures share one user password; with it, mutations of
    // them reach the decrypted objects too.
    if (!document_ && status == 4) document_ = FPDF_LoadDocument(file.Path(), "user", &status);
  }
  explicit Document(const std::string& bytes) : Document(bytes.data(), bytes.size()) {}
  // Also runs with a null document when neither attempt succeeded.
  ~Document() { FPDF_CloseDocument(document_); }
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  FPDF_DOCUMENT get() const { return document_; }

 private:
  FPDF_DOCUMENT document_ = nullptr;
};

// Runs the per-character queries one after another and drops the answers, because the calls
// themselves are what is being tested. ExerciseText passes ordinary indices as well as ones
// outside the text.
void QueryChar(FPDF_TEXTPAGE text, int index) {
  FPDFText_GetUnicode(text, index);
  double left = 0, right = 0, bottom = 0, top = 0, x = 0, y = 0;
  FPDFText_GetCharBox(text, index, &left, &right, &bottom, &top);
  FPDFText_GetCharOrigin(text, index, &x, &y);
  float matrix[6];
  FPDFText_GetMatrix(text, index, matrix);
  int flags = 0;
  // With no buffer and a size of 0, this call only asks how long the name is; the next one fetches
  // it.
  unsigned long length = FPDFText_GetFontInfo(text, index, nullptr, 0, &flags);
  // A reported length of 10 gives 11 bytes and one of 100,000 gives 4097. The added byte keeps the
  // vector from being empty when the length is 0.
  std::vector<char> name(std::min<unsigned long>(length, 4096) + 1);
  FPDFText_GetFontInfo(text, index, name.data(), static_cast<unsigned long>(name.size()), &flags);
  char short_buffer[2];  // too small for most names: nothing may be written past it
  FPDFText_GetFontInfo(text, index, short_buffer, sizeof short_buffer, nullptr);
  FPDFText_GetFontSize(text, index);
  FPDFText_GetFontWeight(text, index);
  unsigned int r = 0, g = 0, b = 0, a = 0;
  FPDFText_GetFillColor(text, index, &r, &g, &b, &a);
  FPDFText_GetStrokeColor(text, index, &r, &g, &b, &a);
  FPDFText_GetCharAngle(text, index);
  unsigned char embedded = 0;
  FPDFText_IsFontEmbedded(text, index, &embedded);
}

void ExerciseText(FPDF_PAGE page) {
  int objects = FPDFPage_CountObjects(page);
  // The type query receives whatever the object lookup returned, without a check in between.
  for (int i = 0; i < objects; ++i) FPDFPageObj_GetType(FPDFPage_GetObject(page, i));
  FPDF_TEXTPAGE text = FPDFText_LoadPage(page);
  // A page reporting 250,000 characters has only its first 100,000 queried in the loop.
  int count = std::min(FPDFText_CountChars(text), kMaxChars);
  for (int i = 0; i < count; ++i) QueryChar(text, i);
  // One past each end, as a careless host asks.
  QueryChar(text, -1);
  QueryChar(text, count);
  FPDFText_ClosePage(text);
}

// Whole pixels of a page side scaled so that the longer side fits the cap.
int ScaledSide(double side, double longer) {
  // A zero, negative or NaN side, or an unbounded longer side, becomes one pixel, so the
  // arithmetic below sees only positive finite numbers.
  if (!(side > 0) || !(longer > 0) || !std::isfinite(longer)) return 1;
  // The factor shrinks but never enlarges. For 612 by 792 points it is 200 / 792 = 0.2525, giving
  // 155 by 200 pixels, while a page of 100 by 50 keeps its size.
  double scaled = side * std::min(1.0, kMaxRenderPixels / longer);
  // The lower bound matters for very narrow pages: 1 by 10,000 points scales to a width of 0.02,
  // which rounds to 0 and is raised to 1.
  return std::clamp(static_cast<int>(std::lround(scaled)), 1, kMaxRenderPixels);
}

// Follows the steps of the library's own raster at a small size and throws the pixels away. Both
// sides are scaled by the same longer side, which keeps the page's proportions.
void RenderSmall(FPDF_PAGE page, int flags) {
  double width = FPDF_GetPageWidth(page);
  double height = FPDF_GetPageHeight(page);
  double longer = std::max(width, height);
  int w = ScaledSide(width, longer);
  int h = ScaledSide(height, longer);
  FPDF_BITMAP bitmap = FPDFBitmap_Create(w, h, 0);
  if (!bitmap) return;
  FPDFBitmap_FillRect(bitmap, 0, 0, w, h, 0xFFFFFFFF);
  FPDF_RenderPageBitmap(bitmap, page, 0, 0, w, h, 0, flags);
  FPDFBitmap_Destroy(bitmap);
}

// Loads, renders and reads the first page of a document built around the input.
void ExercisePage(const std::string& pdf) {
  // Declared ahead of the page, so it is destroyed after FPDF_ClosePage has run, and also on the
  // early return.
  Document document(pdf);
  FPDF_PAGE page = FPDF_LoadPage(document.get(), 0);
  if (!page) return;
  RenderSmall(page, 0x7000);
  ExerciseText(page);
  FPDF_ClosePage(page);
}

// The fixed page around a fuzzed content stream: every kind of resource an
// operator can name, each small.
std::string ContentPdf(const std::string& content) {
  // Two by two pixels with three 8-bit components take exactly 12 bytes.
  const std::string image(12, '\x80');
  // An entry's position is its object number, counted from 1, and the references rely on that: 4
  // is the fuzzed content, 6 the image, 7 the form, 8 the pattern and 9 the shading. A new entry
  // belongs at the end, or the numbers after it shift.
  return BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources"
      " << /Font << /F1 5 0 R /F2 << /Type /Font /Subtype /Type1 /BaseFont /Times-Bold"
      " /Encoding /WinAnsiEncoding >> >> /XObject << /Im1 6 0 R /Fm1 7 0 R >>"
      " /ExtGState << /GS1 << /CA 0.5 /ca 0.5 /BM /Multiply /LW 2 >> >>"
      " /ColorSpace << /CS1 [/Indexed /DeviceRGB 1 <FF000000FF00>] /CS2 [/Separation /Spot"
      " /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >>] >>"
      " /Pattern << /P1 8 0 R >> /Shading << /Sh1 9 0 R >> >> >>",
      StreamObject("", content),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      StreamObject("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB"
                   " /BitsPerComponent 8",
                   image),
      StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 50 50] /Resources << /Font"
                   " << /F1 5 0 R >> >>",
                   "0 0 1 rg 0 0 20 20 re f BT /F1 8 Tf 2 30 Td (Form) Tj ET"),
      StreamObject("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10"
                   " /YStep 10 /Resources << >>",
                   "1 0 0 rg 0 0 5 5 re f"),
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 100] /Extend [true true]"
      " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>",
  });
}

// The font dictionaries a program can sit in, picked by the first byte.
struct FontKind {
  const char* font;        // the font dictionary up to its descriptor reference
  const char* file_key;    // the descriptor's key for the program
  const char* file_extra;  // entries of the program's stream dictionary
  const char* text;        // what the content shows
};

// The order decides which first byte selects which entry, and the number of entries is the
// divisor, so changing either gives stored inputs a different meaning. The simple fonts show
// literal strings, while the two CID fonts show hex strings of two-byte codes.
constexpr FontKind kFontKinds[] = {
    {"/Subtype /TrueType /BaseFont /Fuzz /FirstChar 32 /LastChar 126", "FontFile2", "",
     "(ABC abc 0123 \\001\\377) Tj"},
    {"/Subtype /Type1 /BaseFont /Fuzz /Encoding << /BaseEncoding /WinAnsiEncoding /Differences"
     " [65 /A /B /uni0043 /g5 /.notdef] >>",
     "FontFile", "/Length1 0 /Length2 0 /Length3 0", "(ABCD abc 0123) Tj"},
    {"/Subtype /Type1 /BaseFont /Fuzz", "FontFile3", "/Subtype /Type1C", "(ABC abc) Tj"},
    {"/Subtype /TrueType /BaseFont /Fuzz", "FontFile3", "/Subtype /OpenType", "(ABC abc) Tj"},
    {"/Subtype /CIDFontType2 /BaseFont /Fuzz /CIDSystemInfo << /Registry (Adobe) /Ordering"
     " (Identity) /Supplement 0 >> /CIDToGIDMap /Identity /W [1 [500 600] 3 10 700]",
     "FontFile2", "", "<0000 0001 0002 0003 0041 0102 FFFF> Tj"},
    {"/Subtype /CIDFontType0 /BaseFont /Fuzz /CIDSystemInfo << /Registry (Adobe) /Ordering"
     " (Identity) /Supplement 0 >> /DW 800",
     "FontFile3", "/Subtype /CIDFontType0C", "<0000 0001 0002 0003 0041 0102 FFFF> Tj"},
};

std::string FontPdf(const FontKind& kind, const std::string& program) {
  // In PDF a CID font is reached through a Type0 font, not named by the page directly. For such a
  // kind object 5 becomes the Type0 wrapper that points to object 8; for the others objects 5 and
  // 8 hold the same dictionary, and nothing refers to 8.
  bool cid = std::string_view(kind.font).find("/CIDFontType") != std::string_view::npos;
  std::string descendant = std::string("<< /Type /Font ") + kind.font + " /FontDescriptor 6 0 R >>";
  std::string font = cid ? "<< /Type /Font /Subtype /Type0 /BaseFont /Fuzz /Encoding /Identity-H"
                           " /DescendantFonts [8 0 R] >>"
                         : descendant;
  // Shows the text three times: as plain fill, then filled and stroked with extra character
  // spacing (mode 2), then added to the clipping path (mode 7). Each takes the glyph outlines
  // along a different route.
  std::string content = std::string("BT /F1 24 Tf 10 150 Td ") + kind.text +
                        " 0 -40 Td 2 Tr 0.5 Tc " + kind.text + " 7 Tr " + kind.text + " ET";
  // Objects are numbered by position here too: the descriptor must stay sixth and the font program
  // seventh, as the references in the strings say.
  return BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
      " /Resources << /Font << /F1 5 0 R >> >> >>",
      StreamObject("", content),
      font,
      std::string("<< /Type /FontDescriptor /FontName /Fuzz /Flags 32 /FontBBox [0 -200 1000"
                  " 900] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /") +
          kind.file_key + " 7 0 R >>",
      StreamObject(kind.file_extra, program),
      descendant,
  });
}

// The colour resources a fuzzed stream can be, picked by the first byte: a
// PostScript calculator program (of a Separation or a DeviceN space), an ICC
// profile, a sampled function's table.
struct ColorKind {
  const char* stream_dict;  // entries of the fuzzed stream's dictionary
  const char* space;        // the colour space that uses it (object 5 is the stream)
  // Placed after /Function in the page's shading: either a reference to the fuzzed stream or a
  // complete dictionary.
  const char* shading_function;
};

// The shading paints in DeviceRGB along one axis, so its function needs one input and three
// outputs. The first and third streams have that shape and serve as the function themselves. An
// ICC profile is no function, and the last program takes two inputs and gives four outputs, so
// those two entries bring a fixed function.
constexpr ColorKind kColorKinds[] = {
    {"/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]",
     "[/Separation /Spot /DeviceRGB 5 0 R]", "5 0 R"},
    {"/N 3 /Alternate /DeviceRGB", "[/ICCBased 5 0 R]", "<< /FunctionType 2 /Domain [0 1]"
     " /C0 [0 0 0] /C1 [1 1 1] /N 1 >>"},
    {"/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [4] /BitsPerSample 8",
     "[/Separation /Spot /DeviceRGB 5 0 R]", "5 0 R"},
    {"/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]",
     "[/DeviceN [/A /B] /DeviceCMYK 5 0 R]", "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0]"
     " /C1 [1 1 1] /N 1 >>"},
};

std::string ColorPdf(const ColorKind& kind, const std::string& stream) {
  // The 16 pixels take 16, 48, 16 and 32 bytes in the four spaces of kColorKinds, so the ICC entry
  // uses the whole string.
  const std::string image(48, '\x5A');  // enough for four components or fewer
  // The fuzzed stream must stay fifth, because the strings in kColorKinds refer to it by number;
  // the image is object 6 and the colour space 7. The content uses the space for a fill, a stroke
  // and an image, then paints the shading inside a clip.
  return BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources"
      " << /ColorSpace << /CS1 7 0 R >> /XObject << /Im1 6 0 R >> /Shading << /Sh1"
      " << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function " +
          std::string(kind.shading_function) + " >> >> >> >>",
      StreamObject("", "/CS1 cs 0.3 0.7 scn 0 0 50 50 re f /CS1 CS 1 0 SCN 60 60 20 20 re S"
                       " q 40 0 0 40 50 0 cm /Im1 Do Q q 0 50 50 50 re W n /Sh1 sh Q"),
      StreamObject(kind.stream_dict, stream),
      StreamObject("/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace 7 0 R"
                   " /BitsPerComponent 8 /Decode [1 0 0 1]",
                   image),
      kind.space,
  });
}

}  // namespace

// The parsing under test happens in the Document constructor; the count is asked for even when the
// load failed.
int FuzzDocument(const std::uint8_t* data, std::size_t size) {
  Document document(data, size);
  FPDF_GetPageCount(document.get());
  return 0;
}

int FuzzText(const std::uint8_t* data, std::size_t size) {
  Document document(data, size);
  // A count of 0 or less leaves the loop unentered, so a failed load needs no test of its own.
  int pages = std::min(FPDF_GetPageCount(document.get()), kMaxPages);
  for (int i = 0; i < pages; ++i) {
    FPDF_PAGE page = FPDF_LoadPage(document.get(), i);
    // One page that fails to load does not keep the next from being tried.
    if (!page) continue;
    ExerciseText(page);
    FPDF_ClosePage(page);
  }
  return 0;
}

int FuzzRender(const std::uint8_t* data, std::size_t size) {
  Document document(data, size);
  if (FPDF_GetPageCount(document.get()) < 1) return 0;
  FPDF_PAGE page = FPDF_LoadPage(document.get(), 0);
  if (!page) return 0;
  RenderSmall(page, 0x7000);
  // Draws the same page object a second time, with only the lowest flag bit changed.
  RenderSmall(page, 0x7001);
  FPDF_ClosePage(page);
  return 0;
}

// Returns the finished PDF as bytes, so the document an input stands for can be had without
// running the target.
std::string ContentDocument(std::string_view content) {
  return ContentPdf(std::string(content));
}

std::string FontDocument(std::string_view input) {
  // There is no first byte to choose a kind by, so the result is an empty string and not a PDF.
  if (input.empty()) return {};
  // The cast is needed because char may be signed, and a negative remainder would index before the
  // table. With six entries, byte 255 selects 255 % 6 = 3, the OpenType program.
  const FontKind& kind = kFontKinds[static_cast<std::uint8_t>(input[0]) % std::size(kFontKinds)];
  // A single-byte input is valid and yields a font with an empty program.
  return FontPdf(kind, std::string(input.substr(1)));
}

std::string ColorDocument(std::string_view input) {
  if (input.empty()) return {};
  // With four entries, bytes 1, 5 and 9 all select the ICC profile; the bytes after the first
  // become the stream.
  const ColorKind& kind =
      kColorKinds[static_cast<std::uint8_t>(input[0]) % std::size(kColorKinds)];
  return ColorPdf(kind, std::string(input.substr(1)));
}

int FuzzContent(const std::uint8_t* data, std::size_t size) {
  // No byte is set aside as a selector here, so even an input of size 0 gives a complete page,
  // with an empty content stream.
  ExercisePage(ContentDocument(std::string_view(reinterpret_cast<const char*>(data), size)));
  return 0;
}

// Uses the same bytes three ways: as a character map, as a to-Unicode map and as the text to be
// read through them.
int FuzzCMap(const std::uint8_t* data, std::size_t size) {
  ByteSpan input(data, size);
  // The callback supplies a predefined map when the loader asks for one by name.
  auto cmap = engine::font::CMap::Load(input, [](std::string_view name) {
    return engine::font::CMap::FindPredefined(name);
  });
  auto to_unicode = engine::font::ToUnicodeMap::Load(input);
  // The input read as a string of codes through the map it defined.
  std::string_view codes(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 4096));
  std::size_t offset = 0;
  // Either map may be null after loading, so each is tested before use; without a character map
  // the loop is skipped.
  while (cmap && offset < codes.size()) {
    std::size_t before = offset;
    // NextCode moves offset forward itself, which is why the old value is kept for the comparison
    // below.
    std::uint32_t code = cmap->NextCode(codes, offset);
    cmap->CidOf(code);
    if (to_unicode) to_unicode->Lookup(code);
    if (offset <= before) break;  // a stuck reader is a fault of its own; stop, don't hang
  }
  // Looks up codes 0 to 255 whether or not they occurred in the input, so the to-Unicode map is
  // exercised even without a character map.
  for (std::uint32_t code = 0; to_unicode && code < 256; ++code) to_unicode->Lookup(code);
  return 0;
}

int FuzzFont(const std::uint8_t* data, std::size_t size) {
  // The first byte chooses the font kind, so at least one is required.
  if (size < 1) return 0;
  ExercisePage(FontDocument(std::string_view(reinterpret_cast<const char*>(data), size)));
  return 0;
}

int FuzzColor(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  ExercisePage(ColorDocument(std::string_view(reinterpret_cast<const char*>(data), size)));
  return 0;
}

int FuzzFilters(const std::uint8_t* data, std::size_t size) {
  // Byte 0 picks the filter and bytes 1 to 3 set up the predictor; the encoded data starts at byte
  // 4 and may be empty.
  if (size < 4) return 0;
  ByteSpan input(data + 4, size - 4);
  engine::base::Bytes out;
  switch (data[0] % 6) {
    case 0: engine::codec::FlateDecode(input, kMaxFilterOutput, out); break;
    case 1: engine::codec::LzwDecode(input, 1, kMaxFilterOutput, out); break;
    case 2: engine::codec::LzwDecode(input, 0, kMaxFilterOutput, out); break;
    case 3: engine::codec::AsciiHexDecode(input, kMaxFilterOutput, out); break;
    case 4: engine::codec::Ascii85Decode(input, kMaxFilterOutput, out); break;
    default: engine::codec::RunLengthDecode(input, kMaxFilterOutput, out); break;
  }
  // These are the predictor values PDF defines: 1 for none, 2 for TIFF and 10 to 15 for PNG. In
  // the next table 3, 0 and 32 are depths PDF does not allow, kept to reach the rejecting paths.
  static constexpr int kPredictors[] = {1, 2, 10, 11, 12, 13, 14, 15};
  static constexpr int kBits[] = {1, 2, 4, 8, 16, 3, 0, 32};
  engine::codec::PredictorParams params;
  // Byte 1 is split three ways: bits 0 to 2 pick the predictor, bits 3 and 4 the colour count, and
  // bits 5 to 7 the depth. For example, 0x6D gives index 5 and so predictor 13, 1 + 1 = 2 colours,
  // and index 3 and so 8 bits.
  params.predictor = kPredictors[data[1] & 7];
  params.colors = 1 + ((data[1] >> 3) & 3);
  params.bits_per_component = kBits[data[1] >> 5];
  // Two bytes, high one first, less 16: the range is -16 to 65519, and the bytes 0 and 20 give 4
  // columns.
  params.columns = ((data[2] << 8) | data[3]) - 16;  // a few invalid ones too
  // Runs on whatever the filter produced, as the filter's own result is not looked at. The buffer
  // is moved away, so out must not be read after this.
  engine::codec::UnPredict(params, std::move(out));
  return 0;
}

int FuzzJpeg(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  engine::codec::JpegParams params;
  // The remainder 0, 1 or 2 becomes -1, 0 or 1; byte 5, for instance, gives 2 - 1 = 1.
  params.color_transform = data[0] % 3 - 1;
  engine::codec::DecodeJpeg(ByteSpan(data + 1, size - 1), params, kMaxImageOutput);
  return 0;
}

int FuzzJpx(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // An even first byte passes true as the last argument and an odd one false, so both settings are
  // reached.
  engine::codec::DecodeJpx(ByteSpan(data + 1, size - 1), kMaxImageOutput, (data[0] & 1) == 0);
  return 0;
}

int FuzzFax(const std::uint8_t* data, std::size_t size) {
  // Five bytes hold the parameters, and the fax data follows them.
  if (size < 5) return 0;
  engine::codec::FaxParams params;
  // Read as signed so that all three coding schemes occur: in PDF a negative K means Group 4, 0
  // means one-dimensional Group 3 and a positive value mixed coding. Byte 0xFF gives -1.
  params.k = static_cast<std::int8_t>(data[0]);
  // The high byte comes first, so 0x06 and 0xC0 give 1728 columns.
  params.columns = (data[1] << 8) | data[2];  // 0 is invalid and stays in
  params.rows = data[3];
  // The low four bits are switches and the high four a number from 0 to 15. Byte 0x39 sets
  // black_is_1 and end_of_block and allows 3 damaged rows.
  params.black_is_1 = data[4] & 1;
  params.byte_align = data[4] & 2;
  params.end_of_line = data[4] & 4;
  params.end_of_block = data[4] & 8;
  params.damaged_rows_before_error = data[4] >> 4;
  engine::codec::DecodeFax(ByteSpan(data + 5, size - 5), params, kMaxFilterOutput);
  return 0;
}

int FuzzJbig2(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  ByteSpan input(data + 1, size - 1);
  // Lengths up to 254 fit in this byte; 255 announces a two-byte length, high byte first, so 255,
  // 1, 44 means 300 bytes of globals.
  std::size_t globals = data[0];
  if (globals == 255) {
    if (input.size() < 2) return 0;
    globals = (std::size_t{input[0]} << 8) | input[1];
    // Steps over the length bytes, so that the globals start at the front of input in both cases.
    input = input.subspan(2);
  }
  // The cuts below need a length within the input. With 10 bytes left and a length of 200, all 10
  // become globals and the page data is empty.
  globals = std::min(globals, input.size());
  // The globals come first in the input but are the second argument here.
  engine::codec::DecodeJbig2(input.subspan(globals), input.first(globals), kMaxImageOutput);
  return 0;
}

namespace {
// Pairs each target with a name. A new Fuzz function has to be entered here to show up in
// Targets().
constexpr Target kTargets[] = {
    {"document", FuzzDocument}, {"text", FuzzText},   {"render", FuzzRender},
    {"content", FuzzContent},   {"cmap", FuzzCMap},   {"font", FuzzFont},
    {"color", FuzzColor},       {"filters", FuzzFilters}, {"jpeg", FuzzJpeg},
    {"jpx", FuzzJpx},           {"fax", FuzzFax},     {"jbig2", FuzzJbig2},
};
}  // namespace

// The span points into a constant table that lasts as long as the program, so callers may keep it.
std::span<const Target> Targets() { return kTargets; }

}  // namespace fuzz
