// SPDX-License-Identifier: Apache-2.0
// Page loading (content interpretation with its fonts) per page, through the
// engine's own API: the first load of each of the first pages of every PDF
// named on the command line (fonts loading) and the best of N (fonts cached).
//
//   load_page_bench [--runs N] [--pages P] FILE...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/api/fpdf.h"

int main(int argc, char** argv) {
  int runs = 3, pages = 3;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--pages") && i + 1 < argc) pages = std::atoi(argv[++i]);
    else files.push_back(argv[i]);
  }
  FPDF_LIBRARY_CONFIG config{2, nullptr, nullptr, 0};
  FPDF_InitLibraryWithConfig(&config);
  double total = 0, total_warm = 0;
  int timed = 0;
  for (const char* file : files) {
    int status = 0;
    FPDF_DOCUMENT doc = FPDF_LoadDocument(file, nullptr, &status);
    if (!doc) continue;
    int count = FPDF_GetPageCount(doc);
    for (int p = 0; p < count && p < pages; ++p) {
      double best = 1e9, first = 0;
      for (int r = 0; r < runs; ++r) {
        auto start = std::chrono::steady_clock::now();
        FPDF_PAGE page = FPDF_LoadPage(doc, p);
        auto end = std::chrono::steady_clock::now();
        FPDF_ClosePage(page);
        double seconds = std::chrono::duration<double>(end - start).count();
        if (r == 0) first = seconds;  // with the page's fonts loading
        best = std::min(best, seconds);
      }
      std::printf("%s\t%d\tfirst %.6f\tbest %.6f\n", file, p, first, best);
      total += first;
      total_warm += best;
      ++timed;
    }
    FPDF_CloseDocument(doc);
  }
  std::printf("pages %d total first %.3f s, best %.3f s\n", timed, total, total_warm);
  FPDF_DestroyLibrary();
  return 0;
}
