#!/usr/bin/env python3
"""Character records of every page (OpenPdfDocumentPage + FillCharactersInfo,
through `pdfpage-tool chars`) beside MuPDF's structured text of the same page
(`mutool draw -F stext`), whole process each, one run, interleaved.

    bench/chars_speed.py CORPUS [--tool build/release/pdfpage-tool] [--max-pages 50]
"""
import argparse, math, os, subprocess, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from count_speed import best, passwords  # noqa: E402


def page_count(tool, path, pw):
    out = subprocess.run([tool, "count", path] + (["--password", pw] if pw else []),
                         capture_output=True, text=True).stdout
    for part in out.split():
        if part.startswith("pages="):
            return max(0, int(part[6:]))
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("corpus")
    ap.add_argument("--tool", default="build/release/pdfpage-tool")
    ap.add_argument("--max-pages", type=int, default=50)
    args = ap.parse_args()
    pw = passwords(args.corpus)
    ours = mupdf = 0.0
    logs = []
    pages = 0
    for f in sorted(x for x in os.listdir(args.corpus) if x.lower().endswith(".pdf")):
        path = os.path.join(args.corpus, f)
        p = pw.get(f, "")
        for page in range(min(page_count(args.tool, path, p), args.max_pages)):
            a = best([args.tool, "chars", path, str(page)] + (["--password", p] if p else []), 1)
            b = best(["mutool", "draw", "-q", "-F", "stext", "-o", "/dev/null"] +
                      (["-p", p] if p else []) + [path, str(page + 1)], 1)
            ours += a
            mupdf += b
            logs.append(math.log(a / b))
            pages += 1
    print(f"pages: {pages}")
    print(f"total ours: {ours:.3f} s, mupdf: {mupdf:.3f} s")
    print(f"geometric mean ours/mupdf: {math.exp(sum(logs) / len(logs)):.3f}")


if __name__ == "__main__":
    sys.exit(main())
