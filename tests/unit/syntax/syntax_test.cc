// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstring>

#include "engine/syntax/document.h"
#include "engine/syntax/file_stream.h"
#include "engine/syntax/repair.h"
#include "support/fixture_pdf.h"

namespace engine::syntax {
namespace {

using testing_support::BuildPdf;
using testing_support::StreamObject;
using testing_support::WriteTempFile;

// Surrogate pairs become one four-byte sequence: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600, which is F0 9F 98 80. Refused are a high surrogate before an ordinary letter, a low one
// with no high before it, and a high one at the very end, where the next unit is the terminator.
TEST(Utf16ToUtf8Test, ConvertsAndRefusesUnpairedSurrogates) {
  struct Case {
    std::u16string in;
    bool ok;
    std::string out;
  } cases[] = {
      {u"abc", true, "abc"},
      {u"\u00fc\u65e5", true, "\xC3\xBC\xE6\x97\xA5"},
      {u"\U0001F600", true, "\xF0\x9F\x98\x80"},
      {std::u16string(1, char16_t(0xD800)) + u"a", false, ""},
      {std::u16string(1, char16_t(0xDC00)), false, ""},
      {u"x" + std::u16string(1, char16_t(0xD83D)), false, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    // The output is compared only on success; what a refused conversion leaves in it is not fixed
    // here.
    EXPECT_EQ(Utf16ToUtf8(c.in.c_str(), out), c.ok);
    if (c.ok) {
      EXPECT_EQ(out, c.out);
    }
  }
}

TEST(DocumentTest, WalksPageTreesWithCyclesAndJunk) {
  // Kids that repeat a page, point back at the root, or hold non-dictionaries.
  std::string pdf = BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 2 0 R 3 0 R 7 (junk) null] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R >>",
      "<< /Type /Pages /Kids [5 0 R 6 0 R 4 0 R] >>",
      "<< /Type /Page >>",
      "<< /Type /Page >>",
  });
  std::string path = WriteTempFile("cycle-tree.pdf", pdf);
  Document doc;
  EXPECT_EQ(doc.Load(FileStream::OpenPath(path.c_str()), nullptr), ParseResult::kSuccess);
  // Objects 3, 5 and 6 count once each. The second 3 0 R, the links back to nodes 2 and 4, and the
  // number, string and null add nothing. Pages 5 and 6 count although they have no /Parent.
  EXPECT_EQ(doc.Pages().size(), 3u);
}

TEST(DocumentTest, ReadsStreamsThroughTheirFilters) {
  // Hex digits of "Hello"; the closing > is the filter's end-of-data mark.
  std::string hex = "48656c6c6f>";
  std::string pdf = BuildPdf({"<< /Type /Catalog /Pages 2 0 R /Extra 3 0 R >>",
                              "<< /Type /Pages /Kids [] /Count 0 >>",
                              StreamObject("/Filter /ASCIIHexDecode", hex)});
  std::string path = WriteTempFile("filters.pdf", pdf);
  Document doc;
  ASSERT_EQ(doc.Load(FileStream::OpenPath(path.c_str()), nullptr), ParseResult::kSuccess);
  Object stream = doc.Catalog().Get("Extra");
  ASSERT_TRUE(stream.IsStream());
  Object::Decoded decoded = stream.DecodedData();
  EXPECT_EQ(std::string(decoded.data.begin(), decoded.data.end()), "Hello");
  EXPECT_TRUE(decoded.complete);
  // An absent key yields an object that can still be asked for a value, and it answers with the
  // fallback.
  EXPECT_EQ(doc.Catalog().Get("Missing").NumberOr(7), 7);
  EXPECT_EQ(doc.Catalog().Get("Type").IntOr(3), 3);  // a name is no number
  EXPECT_EQ(doc.Catalog().NameAt("Type"), "Catalog");
  EXPECT_EQ(doc.Catalog().Get("Pages").Get("Kids").Size(), 0u);
  // Reading past the end of an array gives a null object, so callers can index without checking
  // the size first.
  EXPECT_TRUE(doc.Catalog().Get("Pages").Get("Kids").At(5).IsNull());
}

TEST(RepairTest, RebuildsFromObjectHeaders) {
  // Objects only: there is no cross-reference table, trailer or startxref to find them by.
  std::string body = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                     "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                     "3 0 obj << /Type /Page /Parent 2 0 R >> endobj\n";
  std::optional<std::string> rebuilt = RebuildCrossReference(body);
  ASSERT_TRUE(rebuilt.has_value());
  EXPECT_NE(rebuilt->find("/Root 1 0 R"), std::string::npos);
  EXPECT_NE(rebuilt->find("startxref"), std::string::npos);
  EXPECT_FALSE(RebuildCrossReference("no objects here").has_value());
  // An object header is not enough: with no catalog there is nothing for /Root to name.
  EXPECT_FALSE(RebuildCrossReference("1 0 obj << /Type /Page >> endobj").has_value());
  std::string path = WriteTempFile("no-xref.pdf", body);
  Document doc;
  // The file holds the damaged body, not the rebuilt text, so loading has to recover by itself.
  EXPECT_EQ(doc.Load(FileStream::OpenPath(path.c_str()), nullptr), ParseResult::kSuccess);
  EXPECT_EQ(doc.Pages().size(), 1u);
}

}  // namespace
}  // namespace engine::syntax
