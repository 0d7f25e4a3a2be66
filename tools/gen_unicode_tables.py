#!/usr/bin/env python3
"""Generates signing/foundation/text/unicode_tables.cpp, the data behind name normalisation.

Inputs:
  - the Unicode Character Database as installed by Debian's unicode-data package
    (/usr/share/unicode: UnicodeData.txt, DerivedAge.txt, DerivedNormalizationProps.txt), filtered to the
    characters assigned in Unicode 8.0 (DerivedAge), since names are normalised with the 8.0 tables;
  - the prohibition tables of RFC 3454 (stringprep) that the LDAP string preparation of RFC 4518 uses, kept
    below as data: Appendix A.1 (unassigned in Unicode 3.2), C.3 (private use), C.4 (non-characters),
    C.5 (surrogates) and C.8 (display properties / deprecated).

Run from the repository root:  python3 tools/gen_unicode_tables.py [--ucd /usr/share/unicode]
The output is committed; edit this script, never the output.
"""

import argparse
import os
import sys

UNICODE_VERSION = (8, 0)
MAX_CODE_POINT = 0x2FFFF  # planes 0-2; nothing above has a decomposition or a combining class

# Pages of the lower-case table, by high byte of the UTF-16 unit: Latin, Greek, Cyrillic, Armenian
# (00-05), Latin Extended Additional and Greek Extended (1E-1F), letter-like symbols (21), enclosed
# alphanumerics (24) and half-/full-width forms (FF).
LOWER_CASE_PAGES = [0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x1E, 0x1F, 0x21, 0x24, 0xFF]

# Compatibility formatting tags of UnicodeData.txt field 5, numbered from 1 in this order.
DECOMPOSITION_TAGS = ["font", "noBreak", "initial", "medial", "final", "isolated", "circle", "super",
                      "sub", "vertical", "wide", "narrow", "small", "square", "fraction", "compat"]

# RFC 3454, Appendix A.1: unassigned code points in Unicode 3.2.
RFC3454_A1 = [
    "0221", "0234-024F", "02AE-02AF", "02EF-02FF", "0350-035F", "0370-0373", "0376-0379", "037B-037D",
    "037F-0383", "038B", "038D", "03A2", "03CF", "03F7-03FF", "0487", "04CF", "04F6-04F7", "04FA-04FF",
    "0510-0530", "0557-0558", "0560", "0588", "058B-0590", "05A2", "05BA", "05C5-05CF", "05EB-05EF",
    "05F5-060B", "060D-061A", "061C-061E", "0620", "063B-063F", "0656-065F", "06EE-06EF", "06FF", "070E",
    "072D-072F", "074B-077F", "07B2-0900", "0904", "093A-093B", "094E-094F", "0955-0957", "0971-0980", "0984",
    "098D-098E", "0991-0992", "09A9", "09B1", "09B3-09B5", "09BA-09BB", "09BD", "09C5-09C6", "09C9-09CA",
    "09CE-09D6", "09D8-09DB", "09DE", "09E4-09E5", "09FB-0A01", "0A03-0A04", "0A0B-0A0E", "0A11-0A12", "0A29",
    "0A31", "0A34", "0A37", "0A3A-0A3B", "0A3D", "0A43-0A46", "0A49-0A4A", "0A4E-0A58", "0A5D", "0A5F-0A65",
    "0A75-0A80", "0A84", "0A8C", "0A8E", "0A92", "0AA9", "0AB1", "0AB4", "0ABA-0ABB", "0AC6", "0ACA",
    "0ACE-0ACF", "0AD1-0ADF", "0AE1-0AE5", "0AF0-0B00", "0B04", "0B0D-0B0E", "0B11-0B12", "0B29", "0B31",
    "0B34-0B35", "0B3A-0B3B", "0B44-0B46", "0B49-0B4A", "0B4E-0B55", "0B58-0B5B", "0B5E", "0B62-0B65",
    "0B71-0B81", "0B84", "0B8B-0B8D", "0B91", "0B96-0B98", "0B9B", "0B9D", "0BA0-0BA2", "0BA5-0BA7",
    "0BAB-0BAD", "0BB6", "0BBA-0BBD", "0BC3-0BC5", "0BC9", "0BCE-0BD6", "0BD8-0BE6", "0BF3-0C00", "0C04",
    "0C0D", "0C11", "0C29", "0C34", "0C3A-0C3D", "0C45", "0C49", "0C4E-0C54", "0C57-0C5F", "0C62-0C65",
    "0C70-0C81", "0C84", "0C8D", "0C91", "0CA9", "0CB4", "0CBA-0CBD", "0CC5", "0CC9", "0CCE-0CD4", "0CD7-0CDD",
    "0CDF", "0CE2-0CE5", "0CF0-0D01", "0D04", "0D0D", "0D11", "0D29", "0D3A-0D3D", "0D44-0D45", "0D49",
    "0D4E-0D56", "0D58-0D5F", "0D62-0D65", "0D70-0D81", "0D84", "0D97-0D99", "0DB2", "0DBC", "0DBE-0DBF",
    "0DC7-0DC9", "0DCB-0DCE", "0DD5", "0DD7", "0DE0-0DF1", "0DF5-0E00", "0E3B-0E3E", "0E5C-0E80", "0E83",
    "0E85-0E86", "0E89", "0E8B-0E8C", "0E8E-0E93", "0E98", "0EA0", "0EA4", "0EA6", "0EA8-0EA9", "0EAC", "0EBA",
    "0EBE-0EBF", "0EC5", "0EC7", "0ECE-0ECF", "0EDA-0EDB", "0EDE-0EFF", "0F48", "0F6B-0F70", "0F8C-0F8F",
    "0F98", "0FBD", "0FCD-0FCE", "0FD0-0FFF", "1022", "1028", "102B", "1033-1035", "103A-103F", "105A-109F",
    "10C6-10CF", "10F9-10FA", "10FC-10FF", "115A-115E", "11A3-11A7", "11FA-11FF", "1207", "1247", "1249",
    "124E-124F", "1257", "1259", "125E-125F", "1287", "1289", "128E-128F", "12AF", "12B1", "12B6-12B7", "12BF",
    "12C1", "12C6-12C7", "12CF", "12D7", "12EF", "130F", "1311", "1316-1317", "131F", "1347", "135B-1360",
    "137D-139F", "13F5-1400", "1677-167F", "169D-169F", "16F1-16FF", "170D", "1715-171F", "1737-173F",
    "1754-175F", "176D", "1771", "1774-177F", "17DD-17DF", "17EA-17FF", "180F", "181A-181F", "1878-187F",
    "18AA-1DFF", "1E9C-1E9F", "1EFA-1EFF", "1F16-1F17", "1F1E-1F1F", "1F46-1F47", "1F4E-1F4F", "1F58", "1F5A",
    "1F5C", "1F5E", "1F7E-1F7F", "1FB5", "1FC5", "1FD4-1FD5", "1FDC", "1FF0-1FF1", "1FF5", "1FFF", "2053-2056",
    "2058-205E", "2064-2069", "2072-2073", "208F-209F", "20B2-20CF", "20EB-20FF", "213B-213C", "214C-2152",
    "2184-218F", "23CF-23FF", "2427-243F", "244B-245F", "24FF", "2614-2615", "2618", "267E-267F", "268A-2700",
    "2705", "270A-270B", "2728", "274C", "274E", "2753-2755", "2757", "275F-2760", "2795-2797", "27B0",
    "27BF-27CF", "27EC-27EF", "2B00-2E7F", "2E9A", "2EF4-2EFF", "2FD6-2FEF", "2FFC-2FFF", "3040", "3097-3098",
    "3100-3104", "312D-3130", "318F", "31B8-31EF", "321D-321F", "3244-3250", "327C-327E", "32CC-32CF", "32FF",
    "3377-337A", "33DE-33DF", "33FF", "4DB6-4DFF", "9FA6-9FFF", "A48D-A48F", "A4C7-ABFF", "D7A4-D7FF",
    "FA2E-FA2F", "FA6B-FAFF", "FB07-FB12", "FB18-FB1C", "FB37", "FB3D", "FB3F", "FB42", "FB45", "FBB2-FBD2",
    "FD40-FD4F", "FD90-FD91", "FDC8-FDCF", "FDFD-FDFF", "FE10-FE1F", "FE24-FE2F", "FE47-FE48", "FE53", "FE67",
    "FE6C-FE6F", "FE75", "FEFD-FEFE", "FF00", "FFBF-FFC1", "FFC8-FFC9", "FFD0-FFD1", "FFD8-FFD9", "FFDD-FFDF",
    "FFE7", "FFEF-FFF8", "10000-102FF", "1031F", "10324-1032F", "1034B-103FF", "10426-10427", "1044E-1CFFF",
    "1D0F6-1D0FF", "1D127-1D129", "1D1DE-1D3FF", "1D455", "1D49D", "1D4A0-1D4A1", "1D4A3-1D4A4", "1D4A7-1D4A8",
    "1D4AD", "1D4BA", "1D4BC", "1D4C1", "1D4C4", "1D506", "1D50B-1D50C", "1D515", "1D51D", "1D53A", "1D53F",
    "1D545", "1D547-1D549", "1D551", "1D6A4-1D6A7", "1D7CA-1D7CD", "1D800-1FFFD", "2A6D7-2F7FF", "2FA1E-2FFFD",
    "30000-3FFFD", "40000-4FFFD", "50000-5FFFD", "60000-6FFFD", "70000-7FFFD", "80000-8FFFD", "90000-9FFFD",
    "A0000-AFFFD", "B0000-BFFFD", "C0000-CFFFD", "D0000-DFFFD", "E0000", "E0002-E001F", "E0080-EFFFD",
]

# RFC 3454, Appendix C.8: change display properties or are deprecated.
RFC3454_C8 = ["0340-0341", "200E-200F", "202A-202E", "206A-206F"]
# RFC 3454, Appendix C.3: private use.
RFC3454_C3 = ["E000-F8FF", "F0000-FFFFD", "100000-10FFFD"]
# RFC 3454, Appendix C.4: non-character code points.
RFC3454_C4 = ["FDD0-FDEF"] + ["%X-%X" % ((p << 16) | 0xFFFE, (p << 16) | 0xFFFF) for p in range(17)]
# RFC 3454, Appendix C.5: surrogate codes.
RFC3454_C5 = ["D800-DFFF"]
# U+FFFD (REPLACEMENT CHARACTER) is prohibited by RFC 4518, section 2.4.
RFC4518_EXTRA = ["FFFD"]


def parse_range(text):
    if "-" in text:
        lo, hi = text.split("-")
        return int(lo, 16), int(hi, 16)
    return int(text, 16), int(text, 16)


def read_ucd_lines(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def code_range(text):
    if ".." in text:
        lo, hi = text.split("..")
        return int(lo, 16), int(hi, 16)
    return int(text, 16), int(text, 16)


def assigned_in_version(ucd):
    assigned = set()
    for fields in read_ucd_lines(os.path.join(ucd, "DerivedAge.txt")):
        lo, hi = code_range(fields[0])
        major, minor = (int(x) for x in fields[1].split("."))
        if (major, minor) <= UNICODE_VERSION:
            assigned.update(range(lo, hi + 1))
    return assigned


def read_unicode_data(ucd, assigned):
    """Yields (code point, fields) for every assigned code point, expanding First/Last ranges."""
    pending = None
    with open(os.path.join(ucd, "UnicodeData.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            cp = int(fields[0], 16)
            name = fields[1]
            if name.endswith(", First>"):
                pending = cp
                continue
            if name.endswith(", Last>"):
                for c in range(pending, cp + 1):
                    if c in assigned:
                        yield c, fields
                pending = None
                continue
            if cp in assigned:
                yield cp, fields


def full_composition_exclusions(ucd):
    result = set()
    for fields in read_ucd_lines(os.path.join(ucd, "DerivedNormalizationProps.txt")):
        if fields[1] == "Full_Composition_Exclusion":
            lo, hi = code_range(fields[0])
            result.update(range(lo, hi + 1))
    return result


def ranges_of(table):
    return [parse_range(r) for r in table]


def emit(out, ucd):
    assigned = assigned_in_version(ucd)
    exclusions = full_composition_exclusions(ucd)

    classes = {}
    decompositions = {}  # cp -> (type, [code points])
    lower = {}
    for cp, fields in read_unicode_data(ucd, assigned):
        if cp > 0x10FFFF:
            continue
        ccc = int(fields[3])
        if cp <= MAX_CODE_POINT and ccc:
            classes[cp] = ccc
        if cp <= MAX_CODE_POINT and fields[5]:
            parts = fields[5].split()
            kind = 0
            if parts[0].startswith("<"):
                kind = DECOMPOSITION_TAGS.index(parts[0][1:-1]) + 1
                parts = parts[1:]
            decompositions[cp] = (kind, [int(p, 16) for p in parts])
        if fields[13] and cp <= 0xFFFF:
            target = int(fields[13], 16)
            if target <= 0xFFFF and target in assigned:
                lower[cp] = target

    pairs = []
    for cp in sorted(decompositions):
        kind, seq = decompositions[cp]
        if kind == 0 and len(seq) == 2:
            pairs.append((seq[0], seq[1], cp, cp in exclusions))
    if len(pairs) != 1025:
        sys.exit("expected 1025 canonical pairs in Unicode %d.%d, found %d" % (UNICODE_VERSION + (len(pairs),)))
    # Table order is code-point order of the composite; the lookup keeps the first of equal sources.
    composable_firsts = {p[0] for p in pairs if not p[3]}

    codes = sorted(set(classes) | set(decompositions) | composable_firsts)
    pool = []
    entries = []
    for cp in codes:
        kind, seq = decompositions.get(cp, (-1, []))
        offset = len(pool)
        pool.extend(seq)
        entries.append((cp, classes.get(cp, 0), kind, offset if seq else 0, len(seq),
                        1 if cp in composable_firsts else 0))
    if len(pool) > 0xFFFF:
        sys.exit("decomposition pool too large")

    a1 = ranges_of(RFC3454_A1)
    if len(a1) != 396:
        sys.exit("RFC 3454 table A.1 must have 396 ranges")
    c4 = ranges_of(RFC3454_C4)
    prohibited = a1 + ranges_of(RFC3454_C8) + ranges_of(RFC3454_C3) + c4 + ranges_of(RFC3454_C5) + \
        ranges_of(RFC4518_EXTRA)

    with open(os.path.join(ucd, "DerivedAge.txt"), encoding="utf-8") as f:
        ucd_version = f.readline().strip("# \n").replace("DerivedAge-", "").replace(".txt", "")
    w = out.write
    w("// Generated by tools/gen_unicode_tables.py from the Unicode Character Database %s\n" % ucd_version)
    w("// (Debian unicode-data, /usr/share/unicode: UnicodeData.txt, DerivedAge.txt,\n")
    w("// DerivedNormalizationProps.txt), restricted to the characters assigned in Unicode %d.%d, and from the\n"
      % UNICODE_VERSION)
    w("// prohibition tables of RFC 3454 (A.1, C.3, C.4, C.5, C.8) as RFC 4518 applies them.\n")
    w("// Do not edit: change the generator and run it again (python3 tools/gen_unicode_tables.py).\n\n")
    w('#include "signing/foundation/text/unicode_tables.h"\n\nnamespace vr::unicode_tables {\n\n')
    w("const int kUnicodeMajor = %d;\nconst int kUnicodeMinor = %d;\n\n" % UNICODE_VERSION)

    w("// Code points with a combining class, a decomposition or a composition start, ascending.\n")
    w("const CodePointProperty kProperties[] = {\n")
    for e in entries:
        w("    {0x%04X, %d, %d, %d, %d, %d},\n" % e)
    w("};\nconst size_t kPropertyCount = sizeof(kProperties) / sizeof(kProperties[0]);\n\n")

    w("const char32_t kDecompositionPool[] = {\n")
    for i in range(0, len(pool), 12):
        w("    " + ", ".join("0x%04X" % c for c in pool[i:i + 12]) + ",\n")
    w("};\n\n")

    w("// Canonical pairs in the order of their composites; excluded pairs never compose.\n")
    w("const CompositionPair kCompositionPairs[] = {\n")
    for first, second, comp, excluded in pairs:
        w("    {0x%04X, 0x%04X, 0x%04X, %s},\n" % (first, second, comp, "true" if excluded else "false"))
    w("};\nconst size_t kCompositionPairCount = sizeof(kCompositionPairs) / sizeof(kCompositionPairs[0]);\n\n")

    w("// Simple lower-case mappings of the listed pages of UTF-16 units.\n")
    w("const char16_t kLowerCasePages[][256] = {\n")
    for page in LOWER_CASE_PAGES:
        w("    {  // U+%02X00\n" % page)
        units = [lower.get((page << 8) | i, (page << 8) | i) for i in range(256)]
        for i in range(0, 256, 12):
            w("        " + ", ".join("0x%04X" % u for u in units[i:i + 12]) + ",\n")
        w("    },\n")
    w("};\n")
    index = [-1] * 256
    for n, page in enumerate(LOWER_CASE_PAGES):
        index[page] = n
    w("const int8_t kLowerCasePageIndex[256] = {\n")
    for i in range(0, 256, 16):
        w("    " + ", ".join("%d" % v for v in index[i:i + 16]) + ",\n")
    w("};\n\n")

    w("// Prohibited ranges, in the order they are tested: A.1 (396), C.8 (4), C.3 (3), C.4 (18), C.5, U+FFFD.\n")
    w("const CodeRange kProhibitedRanges[] = {\n")
    for lo, hi in prohibited:
        w("    {0x%04X, 0x%04X},\n" % (lo, hi))
    w("};\nconst size_t kProhibitedRangeCount = sizeof(kProhibitedRanges) / sizeof(kProhibitedRanges[0]);\n\n")
    w("}  // namespace vr::unicode_tables\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--ucd", default="/usr/share/unicode")
    parser.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                                      "signing", "foundation", "unicode_tables.cpp"))
    args = parser.parse_args()
    tmp = args.out + ".tmp"
    with open(tmp, "w", encoding="utf-8") as out:
        emit(out, args.ucd)
    os.replace(tmp, args.out)


if __name__ == "__main__":
    main()
