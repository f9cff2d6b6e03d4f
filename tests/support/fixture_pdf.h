// SPDX-License-Identifier: Apache-2.0
// Small PDF files written by the tests themselves: each fixture shows one
// behaviour, and its bytes are spelled out where the test needs them.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// Builds a PDF file from object bodies (object i + 1 is bodies[i]) with a
// correct cross-reference table; object 1 must be the catalog.
std::string BuildPdf(const std::vector<std::string>& bodies, const std::string& trailer_extra = "");

// A stream object body with a correct /Length.
std::string StreamObject(const std::string& dict_entries, const std::string& data);

// A one-page document whose page has the given content, size and resources.
std::string OnePagePdf(const std::string& content, double width = 612, double height = 792,
                       const std::string& resources = "", const std::string& page_extra = "");

// A document with `pages` empty pages.
std::string PagesPdf(int pages);

// Writes bytes to a new file under a per-process temporary folder; returns its path.
std::string WriteTempFile(const std::string& name, const std::string& bytes);

// The directory that holds the committed fixtures.
std::string FixturePath(const std::string& name);

}  // namespace testing_support
