// SPDX-License-Identifier: Apache-2.0
// Load statuses and page counts through the exports, for good, protected,
// damaged and missing files, by 8-bit and wide paths.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/fixture_pdf.h"
#include "support/library.h"

using testing_support::FixturePath;
using testing_support::Library;
using testing_support::WriteTempFile;

namespace {

// The tests hand files to the page-count exports and check the status and the count together. Most
// go through Count, which first sets the count to 12345, so a later -1 or real count must have
// been written by that call. Wide turns a UTF-8 path into UTF-16 for the wide export, so both path
// forms can be compared on one file. The library is started before and stopped after each test.
class DocumentLoadTest : public ::testing::Test {
 protected:
  void SetUp() override { Library().InitLibray(nullptr); }
  void TearDown() override { Library().DestroyLibray(); }

  static int32_t Count(const std::string& path, const char* password, int32_t* pages) {
    *pages = 12345;
    return Library().GetPageCount(path.c_str(), password, pages);
  }
};

// Expects well-formed UTF-8: the lead byte alone decides the length, and the bytes after it are
// read without a check.
std::u16string Wide(const std::string& utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    char32_t cp;
    int n;
    // The lead byte gives the sequence length and the top bits; each following byte adds six more.
    // For 0xC3 0xBC, 0xC3 & 0x1F is 3, and (3 << 6) | 0x3C gives 252, which is U+00FC.
    if (c < 0x80) cp = c, n = 1;
    else if (c < 0xE0) cp = c & 0x1F, n = 2;
    else if (c < 0xF0) cp = c & 0x0F, n = 3;
    else cp = c & 0x07, n = 4;
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += n;
    // UTF-16 holds code points from 0x10000 up as a surrogate pair. U+1F600 leaves 0xF600 after
    // the subtraction; its upper bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDC00 +
    // 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

TEST_F(DocumentLoadTest, CountsPagesAndClosesTheFile) {
  // A document with no pages still loads: status 0 with a count of 0, not the -1 of a failure.
  for (int n : {0, 1, 7}) {
    std::string path = WriteTempFile("pages" + std::to_string(n) + ".pdf", testing_support::PagesPdf(n));
    int32_t pages = 0;
    EXPECT_EQ(Count(path, nullptr, &pages), 0);
    EXPECT_EQ(pages, n);
    EXPECT_EQ(Count(path, "any password", &pages), 0);  // not encrypted: ignored
    EXPECT_EQ(pages, n);
    EXPECT_EQ(unlink(path.c_str()), 0);  // nothing holds the file any more
  }
}

TEST_F(DocumentLoadTest, FilesThatDoNotOpenGiveStatusTwo) {
  // The empty file serves only to obtain a path, which a directory then takes over.
  std::string folder = WriteTempFile("folder.pdf", "");
  unlink(folder.c_str());
  mkdir(folder.c_str(), 0700);
  std::string unreadable = WriteTempFile("unreadable.pdf", testing_support::PagesPdf(1));
  chmod(unreadable.c_str(), 0);
  bool root = geteuid() == 0;  // root reads anything
  int32_t pages = 0;
  EXPECT_EQ(Count("/no/such/file.pdf", nullptr, &pages), 2);
  EXPECT_EQ(pages, -1);
  EXPECT_EQ(Count("", nullptr, &pages), 2);
  EXPECT_EQ(Library().GetPageCount(nullptr, nullptr, &pages), 2);
  EXPECT_EQ(pages, -1);
  EXPECT_EQ(Count(folder, nullptr, &pages), 2);
  if (!root) {
    EXPECT_EQ(Count(unreadable, nullptr, &pages), 2);
  }

  EXPECT_EQ(Library().GetPageCountW(nullptr, nullptr, &pages), 2);
  EXPECT_EQ(Library().GetPageCountW(u"", nullptr, &pages), 2);
  // 0xD800 opens a surrogate pair but 'x' cannot close it, so the string has no valid UTF-8 form
  // and is answered like a missing file.
  const char16_t unpaired[] = {u'/', u't', u'm', u'p', 0xD800, u'x', 0};
  EXPECT_EQ(Library().GetPageCountW(unpaired, nullptr, &pages), 2);
  EXPECT_EQ(pages, -1);
}

TEST_F(DocumentLoadTest, FilesThatAreNoPdfGiveStatusThree) {
  std::string plain = testing_support::PagesPdf(1);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty.pdf", ""},
      {"text.pdf", "hello, this is not a PDF at all\n"},
      {"header-only.pdf", "%PDF-1.7\n"},
      {"truncated.pdf", plain.substr(0, 20)},
      {"garbage.pdf", std::string(5000, '\xAB')},
  };
  for (const Case& c : cases) {
    int32_t pages = 0;
    // Status 3 means the file could be read but held no document, unlike status 2 for one that
    // could not be opened.
    EXPECT_EQ(Count(WriteTempFile(c.name, c.bytes), nullptr, &pages), 3) << c.name;
    EXPECT_EQ(pages, -1);
  }
}

TEST_F(DocumentLoadTest, RepairsBrokenCrossReferences) {
  for (const char* name : {"damaged-offsets.pdf", "damaged-no-trailer.pdf"}) {
    int32_t pages = 0;
    EXPECT_EQ(Count(FixturePath(name), nullptr, &pages), 0) << name;
    EXPECT_EQ(pages, 1) << name;
  }
}

TEST_F(DocumentLoadTest, PasswordsOfTheStandardSecurityHandler) {
  for (const char* name :
       {"enc-rc4-40.pdf", "enc-rc4-128.pdf", "enc-aes-128.pdf", "enc-aes-256.pdf"}) {
    std::string path = FixturePath(name);
    int32_t pages = 0;
    EXPECT_EQ(Count(path, "user", &pages), 0) << name;
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(Count(path, "owner", &pages), 0) << name;
    EXPECT_EQ(Count(path, "wrong", &pages), 4) << name;
    EXPECT_EQ(pages, -1);
    // A null and an empty password count as wrong ones here, because these files have a non-empty
    // user password.
    EXPECT_EQ(Count(path, nullptr, &pages), 4) << name;
    EXPECT_EQ(Count(path, "", &pages), 4) << name;
  }
  int32_t pages = 0;
  // This file opens without a password, so only its owner password is set; the missing password
  // must not be refused up front.
  EXPECT_EQ(Count(FixturePath("enc-aes-256-owner-only.pdf"), nullptr, &pages), 0);
  EXPECT_EQ(Count(FixturePath("enc-aes-256-owner-only.pdf"), "owner", &pages), 0);
  EXPECT_EQ(Count(FixturePath("enc-other-handler.pdf"), "user", &pages), 5);
  EXPECT_EQ(pages, -1);
}

TEST_F(DocumentLoadTest, WidePathsWithCharactersBeyondAscii) {
  std::string path = WriteTempFile("Zürich-日本-\xF0\x9F\x98\x80.pdf", testing_support::PagesPdf(3));
  std::u16string wide = Wide(path);
  int32_t pages = 0;
  EXPECT_EQ(Library().GetPageCountW(wide.c_str(), nullptr, &pages), 0);
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(Count(path, nullptr, &pages), 0);  // the same bytes as an 8-bit path
  EXPECT_EQ(pages, 3);
}

}  // namespace
