#!/usr/bin/env bash
# Builds the seed corpora of the fuzz targets under OUTDIR (one folder per
# target) from the repository's fixtures and, when present, the shared
# corpus beside the repository. Seeds are made at build time and never
# committed. Needs qpdf (to take streams out of the PDFs) and python3.
set -euo pipefail
out="${1:?usage: make_seeds.sh OUTDIR}"
top="$(cd "$(dirname "$0")/../.." && pwd)"
corpus="${PDFPAGE_CORPUS:-$top/../shared/corpus}"
mkdir -p "$out"

python3 - "$top" "$corpus" "$out" <<'PY'
import base64, glob, hashlib, os, re, subprocess, sys, tempfile, zlib

top, corpus, out = sys.argv[1:4]
targets = ["document", "text", "render", "content", "cmap", "font", "color",
           "filters", "jpeg", "jpx", "fax", "jbig2"]
for t in targets:
    os.makedirs(os.path.join(out, t), exist_ok=True)

MAX_SEED = 1 << 20

def put(target, data):
    if not data or len(data) > MAX_SEED:
        return
    name = hashlib.sha1(data).hexdigest()[:16]
    with open(os.path.join(out, target, name), "wb") as f:
        f.write(data)

def read(path):
    with open(path, "rb") as f:
        return f.read()

pdfs = sorted(glob.glob(os.path.join(corpus, "*.pdf")))
pdfs += sorted(glob.glob(os.path.join(top, "tests/fixtures/**/*.pdf"), recursive=True))
for path in pdfs:
    data = read(path)
    for t in ("document", "text", "render"):
        put(t, data)

# Streams as qpdf's QDF form shows them: general filters undone, image
# codecs kept, page contents marked.
stream_re = re.compile(rb"\n(\d+) 0 obj\n(<<.*?>>)\nstream\n(.*?)endstream", re.S)
def streams(path):
    with tempfile.NamedTemporaryFile(suffix=".pdf") as tmp:
        r = subprocess.run(["qpdf", "--qdf", "--object-streams=disable", path, tmp.name],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if r.returncode not in (0, 3):
            return []
        qdf = read(tmp.name)
    found = []
    for m in stream_re.finditer(qdf):
        before = qdf[max(0, m.start() - 200):m.start()]
        found.append((m.group(2), m.group(3), b"%% Contents for page" in before))
    return found

for path in pdfs:
    for d, body, is_content in streams(path):
        if is_content:
            put("content", body)
        elif b"begincmap" in body:
            put("cmap", body)
        elif body[36:40] == b"acsp":
            put("color", b"\x01" + body)
        elif b"/FunctionType 4" in d:
            put("color", b"\x00" + body)
        elif b"/FunctionType 0" in d:
            put("color", b"\x02" + body)
        elif b"/DCTDecode" in d:
            put("jpeg", b"\x00" + body)
        elif b"/JPXDecode" in d:
            put("jpx", b"\x00" + body)
        elif b"/CCITTFaxDecode" in d:
            k = re.search(rb"/K (-?\d+)", d)
            cols = re.search(rb"/Columns (\d+)", d)
            kk = int(k.group(1)) if k else 0
            cc = int(cols.group(1)) if cols else 1728
            flags = 1 if b"/BlackIs1 true" in d else 0
            put("fax", bytes([kk & 0xFF, (cc >> 8) & 0xFF, cc & 0xFF, 0, flags | 8]) + body)
        elif b"/JBIG2Decode" in d:
            put("jbig2", b"\x00" + body)
        elif b"/Type1C" in d:
            put("font", b"\x02" + body)
        elif b"/CIDFontType0C" in d:
            put("font", b"\x05" + body)
        elif b"/OpenType" in d:
            put("font", b"\x03" + body)
        elif b"/Length1" in d:
            put("font", (b"\x01" if body[:2] in (b"%!", b"\x80\x01") else b"\x00") + body)

for path in sorted(glob.glob(os.path.join(top, "tests/trace/*.content"))):
    put("content", read(path))

kinds = {".ttf": [0, 4], ".pfb": [1], ".cff": [2, 5], ".otf": [3, 4]}
for path in sorted(glob.glob(os.path.join(top, "tests/fixtures/font/*"))):
    for k in kinds.get(os.path.splitext(path)[1], []):
        put("font", bytes([k]) + read(path))

for path in sorted(glob.glob("/usr/share/poppler/cMap/*/*"))[:40]:
    put("cmap", read(path))
put("cmap", b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
            b"1 begincodespacerange <00> <FF> endcodespacerange\n"
            b"2 beginbfrange <20> <7E> <0020> <80> <81> [<00410042> <D835DC00>] endbfrange\n"
            b"1 beginbfchar <01> <0041> endbfchar\n"
            b"1 begincidrange <00> <FF> 1 endcidrange\nendcmap\n")

for program in (b"{ dup 0.5 mul exch 1 exch sub 0.25 }",
                b"{ 2 copy gt { exch } if pop dup dup }",
                b"{ dup 0.5 lt { 2 mul 0 0 } { 1 exch sub dup 3 1 roll } ifelse }",
                b"{ 3 index 2 index add 1 min cvi cvr sin cos atan 360 div 0 0 }"):
    put("color", b"\x00" + program)
put("color", b"\x03{ 2 copy mul 3 1 roll exch 0.5 }")
put("color", b"\x02" + bytes(range(0, 256, 21)))
try:
    from PIL import ImageCms
    for name in ("sRGB", "LAB", "XYZ"):
        put("color", b"\x01" + ImageCms.ImageCmsProfile(ImageCms.createProfile(name)).tobytes())
except Exception:
    pass

codec = os.path.join(top, "tests/fixtures/codec")
put("fax", b"\xff\x06\x90\x00\x08" + read(os.path.join(codec, "ccitt-g4-pdfbox-1680x2330.bin")))
for name in ("jbig2-generic-pdfbox-431x359.jb2", "jbig2-text-pdfjs-2480x3507.jb2"):
    put("jbig2", b"\x00" + read(os.path.join(codec, name)))
g = read(os.path.join(codec, "jbig2-text-pdfminer-globals.jb2"))
page = read(os.path.join(codec, "jbig2-text-pdfminer-3296x2551.jb2"))
put("jbig2", b"\xff" + bytes([len(g) >> 8, len(g) & 0xFF]) + g + page)

# Filters: selector, predictor byte, two column bytes, then data.
def rows(columns, count, bpp=1):
    data = b""
    for y in range(count):
        data += bytes([2]) + bytes((x * 7 + y) & 0xFF for x in range(columns * bpp))
    return data
sample = bytes(range(256)) * 8
def rle(data):
    o = b""
    for i in range(0, len(data), 100):
        chunk = data[i:i + 100]
        o += bytes([len(chunk) - 1]) + chunk
    return o + b"\x80"
cols = lambda c: bytes([(c + 16) >> 8, (c + 16) & 0xFF])
put("filters", b"\x00\x82" + cols(32) + zlib.compress(rows(32, 16)))     # Flate, PNG Up-ish, 8 bpc
put("filters", b"\x00\x01" + cols(16) + zlib.compress(sample))           # Flate, TIFF
put("filters", b"\x03\x80" + cols(8) + sample.hex().encode() + b">")      # ASCIIHex
put("filters", b"\x04\x80" + cols(8) + base64.a85encode(sample, adobe=True)[2:])
put("filters", b"\x05\x80" + cols(8) + rle(sample))
put("filters", b"\x01\x80" + cols(8) + bytes.fromhex("800b6050220c0c8501"))  # LZW "-----A---B"
PY
for t in "$out"/*/; do echo "$(basename "$t"): $(ls "$t" | wc -l) seeds" >&2; done
