#!/usr/bin/env python3
"""Whole-process page counting: pdfpage-tool count beside qpdf --show-npages
and pdfinfo, over every PDF of a folder, best of N runs each, interleaved.

    bench/count_speed.py CORPUS [--tool build/release/pdfpage-tool] [--runs 3]
"""
import argparse, csv, math, os, re, subprocess, sys, time


def passwords(folder):
    path = os.path.join(folder, "MANIFEST.tsv")
    out = {}
    if not os.path.exists(path):
        return out
    for row in csv.DictReader(open(path), delimiter="\t"):
        cell = row.get("password", "") or ""
        m = re.search(r"user=([^;\s]*)", cell)
        pw = m.group(1) if m else ""
        if pw in ("", "(empty)"):
            m = re.search(r"owner=([^;\s]*)", cell)
            pw = m.group(1) if m and m.group(1) not in ("(empty)", "unknown") else ""
        if not m and cell and "=" not in cell and not cell.startswith("("):
            pw = cell.split()[0]
        out[row.get("file", "")] = pw
    return out


def best(cmd, runs):
    t = math.inf
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        t = min(t, time.perf_counter() - start)
    return t


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("corpus")
    ap.add_argument("--tool", default="build/release/pdfpage-tool")
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    pw = passwords(args.corpus)
    files = sorted(f for f in os.listdir(args.corpus) if f.lower().endswith(".pdf"))
    totals = {"ours": 0.0, "qpdf": 0.0, "pdfinfo": 0.0}
    logs = {"qpdf": [], "pdfinfo": []}
    for f in files:
        path = os.path.join(args.corpus, f)
        p = pw.get(f, "")
        t_ours = best([args.tool, "count", path] + (["--password", p] if p else []), args.runs)
        t_qpdf = best(["qpdf"] + ([f"--password={p}"] if p else []) + ["--show-npages", path], args.runs)
        t_info = best(["pdfinfo"] + (["-upw", p] if p else []) + [path], args.runs)
        totals["ours"] += t_ours
        totals["qpdf"] += t_qpdf
        totals["pdfinfo"] += t_info
        logs["qpdf"].append(math.log(t_ours / t_qpdf))
        logs["pdfinfo"].append(math.log(t_ours / t_info))
    print(f"files: {len(files)}")
    for k, v in totals.items():
        print(f"total {k}: {v:.3f} s")
    for k, v in logs.items():
        print(f"geometric mean ours/{k}: {math.exp(sum(v) / len(v)):.3f}")


if __name__ == "__main__":
    sys.exit(main())
