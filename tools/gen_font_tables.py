#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes engine/font/tables/*.inc: the glyph list and the simple-font encodings.

Run once when a source changes; the generated files are committed so the
build never needs python:

    python3 tools/gen_font_tables.py [--out engine/font/tables]

Sources: the Adobe Glyph List (glyphlist.txt, aglfn.txt, zapfdingbats.txt),
the AFM files of fonts-urw-base35 (StandardEncoding and the Symbol and
ZapfDingbats built-in encodings), python's cp1252 and mac_roman codecs, and the
PDFDocEncoding, MacRomanEncoding and MacExpertEncoding tables written out below.
"""

import argparse
import os
import sys

AGL_DIR = "/work/shared/data/agl"
URW_DIR = "/usr/share/fonts/type1/urw-base35"

# ---------------------------------------------------------------- glyph list


def read_semicolon_list(path, fields):
    rows = []
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split(";")
            if len(parts) != fields:
                sys.exit(f"{path}: bad line {line!r}")
            rows.append(parts)
    return rows


def read_glyph_list():
    """Name -> first code point, and code point -> first name (file order)."""
    by_name = {}
    first_name = {}
    for name, values in read_semicolon_list(os.path.join(AGL_DIR, "glyphlist.txt"), 2):
        if name in by_name:
            sys.exit(f"glyph list names {name} twice")
        points = [int(v, 16) for v in values.split()]
        by_name[name] = points[0]
        # A name standing for a sequence is no name of its first code point.
        if len(points) == 1:
            first_name.setdefault(points[0], name)
    return by_name, first_name


def read_aglfn():
    return {int(u, 16): n for u, n, _ in read_semicolon_list(os.path.join(AGL_DIR, "aglfn.txt"), 3)}


def read_zapf_list():
    rows = read_semicolon_list(os.path.join(AGL_DIR, "zapfdingbats.txt"), 2)
    return {name: int(value, 16) for name, value in rows}


# ---------------------------------------------------------------- AFM encodings


def read_afm_encoding(file_name, scheme):
    names = [None] * 256
    found_scheme = None
    with open(os.path.join(URW_DIR, file_name), encoding="latin-1") as f:
        for line in f:
            if line.startswith("EncodingScheme"):
                found_scheme = line.split()[1]
            if not line.startswith("C "):
                continue
            fields = [p.strip() for p in line.split(";")]
            code = int(fields[0].split()[1])
            name = next(p.split()[1] for p in fields if p.startswith("N "))
            if 0 <= code <= 255:
                names[code] = name
    if found_scheme != scheme:
        sys.exit(f"{file_name}: EncodingScheme {found_scheme}, expected {scheme}")
    return names


# ---------------------------------------------------------------- written-out tables

# PDFDocEncoding's codes that differ from Latin-1 (code: name). 127, 159 and 173
# are unassigned; 0 to 23 have no glyph names.
PDFDOC_SPECIFIC = {
    24: "breve", 25: "caron", 26: "circumflex", 27: "dotaccent",
    28: "hungarumlaut", 29: "ogonek", 30: "ring", 31: "tilde",
    128: "bullet", 129: "dagger", 130: "daggerdbl", 131: "ellipsis",
    132: "emdash", 133: "endash", 134: "florin", 135: "fraction",
    136: "guilsinglleft", 137: "guilsinglright", 138: "minus", 139: "perthousand",
    140: "quotedblbase", 141: "quotedblleft", 142: "quotedblright", 143: "quoteleft",
    144: "quoteright", 145: "quotesinglbase", 146: "trademark", 147: "fi",
    148: "fl", 149: "Lslash", 150: "OE", 151: "Scaron",
    152: "Ydieresis", 153: "Zcaron", 154: "dotlessi", 155: "lslash",
    156: "oe", 157: "scaron", 158: "zcaron", 160: "Euro",
}

# MacRomanEncoding leaves out fifteen characters of the Mac OS Roman set
# (symbols that live in the Symbol font) and keeps currency at 0xDB where the
# character set moved to the euro.
MAC_ROMAN_OMITTED = {0xAD, 0xB0, 0xB2, 0xB3, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBD,
                     0xC3, 0xC5, 0xC6, 0xD7, 0xF0}
MAC_ROMAN_NAMES_OVERRIDE = {0xCA: "space", 0xDB: "currency"}

# MacExpertEncoding, code (octal) and name.
MAC_EXPERT = {
    0o040: "space", 0o041: "exclamsmall", 0o042: "Hungarumlautsmall",
    0o043: "centoldstyle", 0o044: "dollaroldstyle", 0o045: "dollarsuperior",
    0o046: "ampersandsmall", 0o047: "Acutesmall", 0o050: "parenleftsuperior",
    0o051: "parenrightsuperior", 0o052: "twodotenleader", 0o053: "onedotenleader",
    0o054: "comma", 0o055: "hyphen", 0o056: "period", 0o057: "fraction",
    0o060: "zerooldstyle", 0o061: "oneoldstyle", 0o062: "twooldstyle",
    0o063: "threeoldstyle", 0o064: "fouroldstyle", 0o065: "fiveoldstyle",
    0o066: "sixoldstyle", 0o067: "sevenoldstyle", 0o070: "eightoldstyle",
    0o071: "nineoldstyle", 0o072: "colon", 0o073: "semicolon",
    0o075: "threequartersemdash", 0o077: "questionsmall", 0o104: "Ethsmall",
    0o107: "onequarter", 0o110: "onehalf", 0o111: "threequarters",
    0o112: "oneeighth", 0o113: "threeeighths", 0o114: "fiveeighths",
    0o115: "seveneighths", 0o116: "onethird", 0o117: "twothirds",
    0o126: "ff", 0o127: "fi", 0o130: "fl", 0o131: "ffi", 0o132: "ffl",
    0o133: "parenleftinferior", 0o135: "parenrightinferior",
    0o136: "Circumflexsmall", 0o137: "hypheninferior", 0o140: "Gravesmall",
    0o173: "colonmonetary", 0o174: "onefitted", 0o175: "rupiah", 0o176: "Tildesmall",
    0o201: "asuperior", 0o202: "centsuperior", 0o207: "Aacutesmall",
    0o210: "Agravesmall", 0o211: "Acircumflexsmall", 0o212: "Adieresissmall",
    0o213: "Atildesmall", 0o214: "Aringsmall", 0o215: "Ccedillasmall",
    0o216: "Eacutesmall", 0o217: "Egravesmall", 0o220: "Ecircumflexsmall",
    0o221: "Edieresissmall", 0o222: "Iacutesmall", 0o223: "Igravesmall",
    0o224: "Icircumflexsmall", 0o225: "Idieresissmall", 0o226: "Ntildesmall",
    0o227: "Oacutesmall", 0o230: "Ogravesmall", 0o231: "Ocircumflexsmall",
    0o232: "Odieresissmall", 0o233: "Otildesmall", 0o234: "Uacutesmall",
    0o235: "Ugravesmall", 0o236: "Ucircumflexsmall", 0o237: "Udieresissmall",
    0o241: "eightsuperior", 0o242: "fourinferior", 0o243: "threeinferior",
    0o244: "sixinferior", 0o245: "eightinferior", 0o246: "seveninferior",
    0o247: "Scaronsmall", 0o251: "centinferior", 0o252: "twoinferior",
    0o254: "Dieresissmall", 0o256: "Caronsmall", 0o257: "osuperior",
    0o260: "fiveinferior", 0o262: "commainferior", 0o263: "periodinferior",
    0o264: "Yacutesmall", 0o266: "dollarinferior", 0o271: "Thornsmall",
    0o273: "nineinferior", 0o274: "zeroinferior", 0o275: "Zcaronsmall",
    0o276: "AEsmall", 0o277: "Oslashsmall", 0o300: "questiondownsmall",
    0o301: "oneinferior", 0o302: "Lslashsmall", 0o311: "Cedillasmall",
    0o317: "OEsmall", 0o320: "figuredash", 0o321: "hyphensuperior",
    0o326: "exclamdownsmall", 0o330: "Ydieresissmall", 0o332: "onesuperior",
    0o333: "twosuperior", 0o334: "threesuperior", 0o335: "foursuperior",
    0o336: "fivesuperior", 0o337: "sixsuperior", 0o340: "sevensuperior",
    0o341: "ninesuperior", 0o342: "zerosuperior", 0o344: "esuperior",
    0o345: "rsuperior", 0o346: "tsuperior", 0o351: "isuperior",
    0o352: "ssuperior", 0o353: "dsuperior", 0o361: "lsuperior",
    0o362: "Ogoneksmall", 0o363: "Brevesmall", 0o364: "Macronsmall",
    0o365: "bsuperior", 0o366: "nsuperior", 0o367: "msuperior",
    0o370: "commasuperior", 0o371: "periodsuperior", 0o372: "Dotaccentsmall",
    0o373: "Ringsmall",
}
for i in range(26):
    MAC_EXPERT[0o141 + i] = chr(ord("A") + i) + "small"

# ---------------------------------------------------------------- building


class Names:
    """Preferred glyph name of a code point: the AGLFN name, else the first AGL one."""

    def __init__(self, first_name, aglfn):
        self.first_name = first_name
        self.aglfn = aglfn

    def of(self, point):
        name = self.aglfn.get(point) or self.first_name.get(point)
        if name is None:
            sys.exit(f"no glyph name for U+{point:04X}")
        return name


def ascii_names(names):
    table = [None] * 256
    for code in range(32, 127):
        table[code] = names.of(code)
    return table


def codec_point(codec, code):
    try:
        return ord(bytes([code]).decode(codec))
    except UnicodeDecodeError:
        return None


def win_ansi(names):
    table = ascii_names(names)
    for code in range(127, 256):
        point = codec_point("cp1252", code)
        table[code] = "bullet" if point is None or point == 0x7F else names.of(point)
    table[0xA0] = "space"
    table[0xAD] = "hyphen"
    return table


def mac_roman(names):
    table = ascii_names(names)
    for code in range(128, 256):
        if code not in MAC_ROMAN_OMITTED:
            table[code] = names.of(codec_point("mac_roman", code))
    for code, name in MAC_ROMAN_NAMES_OVERRIDE.items():
        table[code] = name
    return table


def pdf_doc(names):
    table = ascii_names(names)
    for code in range(161, 256):
        if code != 0xAD:
            table[code] = names.of(code)
    for code, name in PDFDOC_SPECIFIC.items():
        table[code] = name
    return table


def mac_expert():
    table = [None] * 256
    for code, name in MAC_EXPERT.items():
        table[code] = name
    return table


def standard_encoding():
    return read_afm_encoding("NimbusSans-Regular.afm", "AdobeStandardEncoding")


def symbol_encoding():
    table = read_afm_encoding("StandardSymbolsPS.afm", "FontSpecific")
    # URW parks the Apple logo at 128, a code the Symbol encoding leaves unused.
    if table[128] == "apple":
        table[128] = None
    return table


def dingbats_encoding():
    return read_afm_encoding("D050000L.afm", "FontSpecific")


def unicodes_of(table, lookups):
    out = []
    for name in table:
        if name is None:
            out.append(0)
            continue
        point = next((d[name] for d in lookups if name in d), None)
        if point is None:
            sys.exit(f"no Unicode value for glyph {name}")
        if point > 0xFFFF:
            sys.exit(f"{name}: U+{point:X} does not fit a 16-bit table")
        out.append(point)
    return out


def check(condition, what):
    if not condition:
        sys.exit(f"check failed: {what}")


def sanity_checks(enc):
    win, mac, doc, std, sym, zapf, expert = (enc[k][0] for k in (
        "WinAnsi", "MacRoman", "PdfDoc", "Standard", "Symbol", "ZapfDingbats", "MacExpert"))
    check(win[0x80] == "Euro" and win[0x81] == "bullet" and win[0x27] == "quotesingle",
          "WinAnsi")
    check(win[0x92] == "quoteright" and win[0xB7] == "periodcentered" and win[0x98] == "tilde",
          "WinAnsi punctuation")
    check(mac[0xDB] == "currency" and mac[0xCA] == "space" and mac[0xB9] is None, "MacRoman")
    check(mac[0xDE] == "fi" and mac[0xE1] == "periodcentered" and mac[0xF7] == "tilde",
          "MacRoman names")
    check(doc[24] == "breve" and doc[0xA0] == "Euro" and doc[0xAD] is None, "PDFDoc")
    check(std[0x27] == "quoteright" and std[0x60] == "quoteleft" and std[0xE8] == "Lslash",
          "Standard")
    check(sym[0x61] == "alpha" and sym[0xA0] == "Euro", "Symbol")
    check(zapf[0x21] == "a1" and zapf[0xFE] == "a191", "ZapfDingbats")
    check(expert[0x61] == "Asmall" and expert[0xFB] == "Ringsmall", "MacExpert")


# ---------------------------------------------------------------- output

HEADER = ("// SPDX-License-Identifier: Apache-2.0\n"
          "// Generated by tools/gen_font_tables.py; do not edit.\n")


def c_string(name):
    return "nullptr" if name is None else f'"{name}"'


def rows(items, per_line, label=False):
    lines = []
    for i in range(0, len(items), per_line):
        line = "    " + ", ".join(items[i:i + per_line]) + ","
        lines.append(line + f"  // 0x{i:02X}" if label else line)
    return "\n".join(lines)


def write(path, text):
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write(text)


def write_glyph_list(out, by_name, first_name, aglfn):
    entries = sorted(by_name.items(), key=lambda kv: kv[0].encode("ascii"))
    body = "\n".join(f'    {{"{n}", 0x{v:04X}}},' for n, v in entries)
    names = Names(first_name, aglfn)
    points = sorted(set(first_name) | set(aglfn))
    reverse = "\n".join(f'    {{0x{p:04X}, "{names.of(p)}"}},' for p in points)
    write(os.path.join(out, "glyph_list.inc"), HEADER +
          "// The Adobe Glyph List: name and (first) Unicode value, by name in byte order.\n"
          f"inline constexpr GlyphListEntry kGlyphList[{len(entries)}] = {{\n{body}\n}};\n\n"
          "// Unicode value to name: the AGLFN name where it has one (the name fonts\n"
          "// carry), else the first name the glyph list gives; by Unicode value.\n"
          f"inline constexpr UnicodeNameEntry kGlyphNameByUnicode[{len(points)}] = {{\n"
          f"{reverse}\n}};\n")


def write_encodings(out, enc):
    parts = [HEADER]
    for key, (names, unicodes) in enc.items():
        parts.append(f"\ninline constexpr const char* k{key}Names[256] = {{\n")
        parts.append(rows([c_string(n) for n in names], 8, True) + "\n};\n")
        parts.append(f"inline constexpr std::uint16_t k{key}Unicodes[256] = {{\n")
        parts.append(rows([f"0x{u:04X}" for u in unicodes], 8, True) + "\n};\n")
    ms_symbol = [0 if c < 32 else 0xF000 + c for c in range(256)]
    parts.append("\n// Microsoft Symbol: the Windows symbol cmap puts code c at U+F000 + c.\n")
    parts.append("inline constexpr std::uint16_t kMsSymbolUnicodes[256] = {\n")
    parts.append(rows([f"0x{u:04X}" for u in ms_symbol], 8, True) + "\n};\n")
    write(os.path.join(out, "encodings.inc"), "".join(parts))


def write_mac_roman(out):
    table = [0] * 256
    for code in range(128, 256):
        table[code] = codec_point("mac_roman", code) or 0
    for code in range(32, 127):
        table[code] = code
    by_unicode = sorted({u: c for c, u in reversed(list(enumerate(table))) if u}.items())
    write(os.path.join(out, "mac_roman.inc"), HEADER +
          "// The Mac OS Roman character set, code to Unicode (0: none).\n"
          "inline constexpr std::uint16_t kMacRomanToUnicode[256] = {\n" +
          rows([f"0x{u:04X}" for u in table], 8, True) + "\n};\n\n"
          "// Unicode to the lowest Mac OS Roman code, by Unicode value.\n"
          f"inline constexpr MacRomanEntry kMacRomanByUnicode[{len(by_unicode)}] = {{\n" +
          rows([f"{{0x{u:04X}, 0x{c:02X}}}" for u, c in by_unicode], 6) + "\n};\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "engine", "font", "tables"))
    out = parser.parse_args().out

    by_name, first_name = read_glyph_list()
    aglfn = read_aglfn()
    names = Names(first_name, aglfn)
    zapf = read_zapf_list()
    tables = {
        "WinAnsi": win_ansi(names),
        "MacRoman": mac_roman(names),
        "MacExpert": mac_expert(),
        "Standard": standard_encoding(),
        "Symbol": symbol_encoding(),
        "ZapfDingbats": dingbats_encoding(),
        "PdfDoc": pdf_doc(names),
    }
    enc = {}
    for key, table in tables.items():
        lookups = [zapf, by_name] if key == "ZapfDingbats" else [by_name]
        unicodes = unicodes_of(table, lookups)
        if key == "PdfDoc":
            # Text strings carry tab, line feed and carriage return as themselves.
            for code in (9, 10, 13):
                unicodes[code] = code
        enc[key] = (table, unicodes)
    sanity_checks(enc)

    write_glyph_list(out, by_name, first_name, aglfn)
    write_encodings(out, enc)
    write_mac_roman(out)


if __name__ == "__main__":
    main()
