#!/usr/bin/env python3
"""Generates the conversion tables of the code-page and East-Asian charsets.

Outputs (static const arrays in the page format of signing/xml/charsets/table_charset.h):
  signing/xml/charsets/tables/code_page_units.inc   the registered 8-bit and Big5 charsets, in order
  signing/xml/charsets/tables/data_<source>.inc     their tables, one file per source
  signing/xml/charsets/cjk/tables/data_<name>.inc   the East-Asian members, one file per table
  signing/xml/charsets/best_fit_records.inc         the best-fit records of the US-ASCII family

Sources, all read on the machine that runs this script (Debian 12):
  python3 codecs (the interpreter running this script), glibc charmaps (package locales,
  /usr/share/i18n/charmaps), ICU uconv (package icu-devtools), Perl Encode (package perl) and recode.
The build needs none of them: the output is committed. Run once from the repository root:
  /usr/bin/python3 tools/gen_charset_tables.py
"""
import gzip
import os
import re
import subprocess
import sys
import unicodedata

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CS = os.path.join(ROOT, "signing", "xml", "charsets")
PY = "python3 %s codecs" % sys.version.split()[0]
GLIBC_VER = subprocess.run(["ldd", "--version"], capture_output=True, text=True).stdout.split("\n")[0]
GLIBC = "glibc charmap (%s)" % GLIBC_VER.split()[-1]
ICU = "ICU uconv %s" % subprocess.run(["uconv", "--version"], capture_output=True,
                                      text=True).stdout.split()[-1]
PERL = "Perl Encode %s" % subprocess.run(["perl", "-MEncode", "-e", "print $Encode::VERSION"],
                                         capture_output=True, text=True).stdout
RECODE = subprocess.run(["recode", "--version"], capture_output=True, text=True).stdout.split("\n")[0]

# The registered 8-bit charsets and Big5, in registration order: class, parent, aliases, category,
# description, MaxDirectMapped, source (kind, name). Source None: no mapping on this machine, not built.
UNITS = [
    ("TPlISO_8859_2", "", "iso-8859-2,csISOLatin2,iso_8859-2,iso_8859-2:1987,iso8859-2,iso-ir-101,l2,latin2,28592", "Central European", "Central European (ISO-8859-2)", 0xA0, ("py", "iso8859_2")),
    ("TPlISO_8859_3", "", "iso-8859-3,csISOLatin3,ISO_8859-3,ISO_8859-3:1988,iso-ir-109,l3,latin3,28593", "South European", "South European (ISO-8859-3)", 0xA0, ("py", "iso8859_3")),
    ("TPlISO_8859_4", "", "iso-8859-4,csISOLatin4,ISO_8859-4,ISO_8859-4:1988,iso-ir-110,l4,latin4,28594", "Central European", "Baltic (ISO-8859-4)", 0xA0, ("py", "iso8859_4")),
    ("TPlISO_8859_5", "", "iso-8859-5,csISOLatin5,csISOLatinCyrillic,cyrillic,ISO_8859-5,ISO_8859-5:1988,iso-ir-144,l5,latin5,28595", "Cyrillic", "Cyrillic (ISO-8859-5)", 0xA0, ("py", "iso8859_5")),
    ("TPlISO_8859_6", "", "iso-8859-6,arabic,csISOLatinArabic,ECMA-114,ISO_8859-6,ISO_8859-6:1987,iso-ir-127,28596", "Arabic", "Arabic (ISO-8859-6)", 0xA0, ("py", "iso8859_6")),
    ("TPlISO_8859_7", "", "iso-8859-7,csISOLatinGreek,ECMA-118,ELOT_928,greek,greek8,ISO_8859-7,ISO_8859-7:1987,iso-ir-126,28597", "South European", "Greek (ISO-8859-7)", 0xA0, ("py", "iso8859_7")),
    ("TPlISO_8859_8", "", "iso-8859-8,csISOLatinHebrew,hebrew,ISO_8859-8,ISO_8859-8:1988,iso-ir-138,visual,28598", "Hebrew", "Hebrew-Visual (ISO-8859-8)", 0xA0, ("py", "iso8859_8")),
    ("TPlISO_8859_8i", "TPlISO_8859_8", "iso-8859-8-i,logical,38598", "Hebrew", "Hebrew-Logical (ISO-8859-8-i)", 0xA0, ("same", "TPlISO_8859_8")),
    ("TPlISO_8859_9", "", "iso-8859-9,ISO_8859-9,ISO_8859-9:1989,iso-ir-148,28599", "South European", "Turkish (ISO-8859-9)", 0xCF, ("py", "iso8859_9")),
    ("TPlISO_8859_10", "", "iso-8859-10,iso_8859-10:1992,iso_8859-10,latin6,l6,csISOLatin6,iso-ir-157", "Central European", "Nordic (ISO-8859-10)", 0xA0, ("py", "iso8859_10")),
    ("TPlISO_8859_11", "", "iso-8859-11", "South-West Asian", "Thai (ISO-8859-11/TIS-620)", 0xA0, ("py", "iso8859_11")),
    ("TPlISO_8859_13", "", "iso-8859-13,iso_8859-13:1998,iso_8859-13,latin7,l7", "Central European", "Baltic (ISO-8859-13)", 0xA0, ("py", "iso8859_13")),
    ("TPlISO_8859_14", "", "iso-8859-14,iso_8859-14:1998,iso_8859-14,latin8,l8,iso-celtic,iso-ir-199", "Western European", "Celtic (ISO-8859-14)", 0xA0, ("py", "iso8859_14")),
    ("TPlISO_8859_15", "", "iso-8859-15,iso_8859-15:1998,iso_8859-15,latin9,l9,Latin-9", "Western European", "Western European (ISO-8859-15)", 0xA3, ("py", "iso8859_15")),
    ("TPlISO_8859_16", "", "iso-8859-16,iso_8859-16:2001,iso_8859-16,latin10,l10,iso-ir-226", "South European", "Romanian (ISO-8859-16)", 0xA0, ("py", "iso8859_16")),
    ("TPlCP1250", "", "windows-1250,x-cp1250,cp1250,1250", "Central European", "Central European (Windows-1250)", 0x7F, ("py", "cp1250")),
    ("TPlCP1251", "", "windows-1251,x-cp1251,cp1251,1251", "Cyrillic", "Cyrillic (Windows-1251)", 0x7F, ("py", "cp1251")),
    ("TPlCP1252", "", "windows-1252,x-cp1252,cp1252,1252", "Western European", "Western European (Windows-1252)", 0x7F, ("py", "cp1252")),
    ("TPlCP1253", "", "windows-1253,x-cp1253,cp1253,1253", "South European", "Greek (Windows-1253)", 0x7F, ("py", "cp1253")),
    ("TPlCP1254", "", "windows-1254,x-cp1254,cp1254,1254", "South European", "Turkish (Windows-1254)", 0x7F, ("py", "cp1254")),
    ("TPlCP1255", "", "windows-1255,x-cp1255,cp1255,1255", "Hebrew", "Hebrew (Windows-1255)", 0x7F, ("py", "cp1255")),
    ("TPlCP1256", "", "windows-1256,x-cp1256,cp1256,1256", "Arabic", "Arabic (Windows-1256)", 0x7F, ("py", "cp1256")),
    ("TPlCP1257", "", "windows-1257,x-cp1257,cp1257,1257", "Central European", "Baltic (Windows-1257)", 0x7F, ("py", "cp1257")),
    ("TPlCP1258", "", "windows-1258,x-cp1258,cp1258,1258", "South-West Asian", "Vietnamese (Windows-1258)", 0x7F, ("py", "cp1258")),
    ("TPlCP437", "", "ibm437,ibm-437,cp437,cspc8,codepage437,csPC8CodePage437,437", "United States", "United States (IBM-437)", 0x7F, ("py", "cp437")),
    ("TPlCP500", "TPlTableCharset", "ibm500,ebcdic-cp-be,ebcdic-cp-ch,ibm-500,cp500,csIBM500,500", "Central European", "Baltic (IBM-500)", 3, ("py", "cp500")),
    ("TPlCP737", "", "ibm737,ibm-737,cp737,737", "South European", "Greek (IBM-737)", 0x7F, ("py", "cp737")),
    ("TPlCP775", "", "ibm775,ibm-775,cp775,csPC775Baltic,775", "Central European", "Baltic (IBM-775)", 0x7F, ("py", "cp775")),
    ("TPlCP850", "", "ibm850,ibm-850,cp850,850,csPC850Multilingual", "Western European", "Western European (IBM-850)", 0x7F, ("py", "cp850")),
    ("TPlCP852", "", "ibm852,ibm-852,dos-852,cp852,852,csPCp852", "Central European", "DOS Latin-2 (IBM-852)", 0x7F, ("py", "cp852")),
    ("TPlCP857", "", "ibm857,ibm-857,cp857,857,csIBM857", "South European", "Turkish (IBM-857)", 0x7F, ("py", "cp857")),
    ("TPlCP861", "", "ibm861,cp-is,ibm-861,cp861,861,csIBM861", "Central European", "Icelandic (IBM-861)", 0x7F, ("py", "cp861")),
    ("TPlCP862", "", "dos-862,ibm862,cp862,862,csPC862LatinHebrew", "Hebrew", "Hebrew (IBM-862)", 0x7F, ("py", "cp862")),
    ("TPlCP866", "", "dos-866,ibm866,csIBM866,cp866,866", "Cyrillic", "Cyrillic/Russian (IBM-866)", 0x7F, ("py", "cp866")),
    ("TPlCP869", "", "dos-869,ibm869,cp-gr,cp869,869,csIBM869", "South European", "Greek, Modern (IBM-869)", 0x7F, ("py", "cp869")),
    ("TPlCP874", "", "windows-874,cp874,dos-874,ibm874,tis-620,874", "South-West Asian", "Thai (ISO-8859-11/TIS-620/Windows-874)", 0x7F, ("py", "cp874")),
    ("TPlCP037", "TPlTableCharset", "ibm037,ebcdic-cp-us,ebcdic-cp-ca,ebcdic-cp-wt,ebcdic-cp-nl,cp37,cp037,cpibm37,csIBM037,ccsid-37,ebdic-037,codepage037,037", "United States", "IBM US/Canada (IBM-037)", 3, ("py", "cp037")),
    ("TPlCP424", "TPlTableCharset", "x-ebcdic-hebrew,ibm-424,cp424,ibm424,424,ebcdic-cp-he,csIBM424", "Hebrew", "IBM EBCDIC Israel (Hebrew)", 3, ("py", "cp424")),
    ("TPlCP853", "", "ibm853,ibm-853,dos-853,cp853,853", "Central European", "DOS Multilingual Latin (IBM-853)", 0x7F, None),
    ("TPlCP855", "", "ibm855,ibm-855,dos-855,cp855,855,csIBM855", "Cyrillic", "DOS Cyrillic (IBM-855)", 0x7F, ("py", "cp855")),
    ("TPlCP856", "", "ibm856,ibm-856,cp856,856", "Hebrew", "Hebrew (IBM-856)", 0x7F, ("py", "cp856")),
    ("TPlCP860", "", "ibm860,ibm-860,cp860,860,csIBM860", "South European", "DOS Portuguese (IBM-860)", 0x7F, ("py", "cp860")),
    ("TPlCP863", "", "dos-863,ibm863,csIBM863,cp863,863", "United States", "DOS Canada F (IBM-863)", 0x7F, ("py", "cp863")),
    ("TPlCP864", "", "dos-864,ibm864,csIBM864,cp864,864", "Arabic", "DOS Arabic (IBM-864)", 0x24, ("py", "cp864")),
    ("TPlCP865", "", "dos-865,ibm865,csIBM865,cp865,865", "North European", "DOS Nordic (IBM-865)", 0x7F, ("py", "cp865")),
    ("TPlCP875", "TPlTableCharset", "ibm875,ibm-875,cp875,875", "South European", "Greek (IBM-875)", 3, ("py", "cp875")),
    ("TPlCP1006", "", "x-ibm-1006,cp1006,ibm-1006,ibm1006,1006", "South-West Asian", "IBM AIX Pakistan (Urdu)", 0xA0, ("py", "cp1006")),
    ("TPlCP1131", "TPlTableCharset", "ibm-1131,cp1131,ibm1131,1131", "Cyrillic", "Belarusian (IBM)", 0x19, ("icu", "ibm-1131_P100-1997")),
    ("TPlCP1133", "", "ibm-1133,cp1133,cp-1133,ibm1133,1133", "Southeast Asian", "ISO-8 Lao (IBM)", 0xA0, ("glibc", "IBM1133")),
    ("TPlKOI8R", "", "koi8-r,csKOI8R,koi,koi8,koi8r,20866", "Cyrillic", "Cyrillic (KOI8-R)", 0x7F, ("py", "koi8_r")),
    ("TPlKOI8U", "", "koi8-u,csKOI8U,koi8u,21866", "Cyrillic", "Cyrillic/Ukrainian (KOI8-U)", 0x7F, ("py", "koi8_u")),
    ("TPlKOI8RU", "", "koi8-ru,csKOI8RU,koi8ru", "Cyrillic", "Cyrillic/Russian-Belarusian-Ukrainian (KOI8-RU)", 0x7F, ("glibc", "KOI8-RU")),
    ("TPlKOI8T", "", "koi8-t", "Cyrillic", "Cyrillic/Tajik (KOI8-T)", 0x7F, ("py", "koi8_t")),
    ("TPlBigFive", "TPlTableCharset", "big5,csBig5,cn-big5,x-x-big5", "Chinese", "Chinese Traditional (Big5)", 0x7F, ("big5", "big5")),
    ("TPlGeorgianAcademy", "", "georgian-academy", "South European", "Georgian (Academy)", 0x81, ("glibc", "GEORGIAN-ACADEMY")),
    ("TPlGeorgianPS", "", "georgian-ps", "South European", "Georgian (PS)", 0x81, ("glibc", "GEORGIAN-PS")),
    ("TPlGEOSTD8", "", "geostd8,geo8-gov", "South European", "Georgian (GEOSTD8)", 0x7F, None),
    ("TPlARMSCII_8", "", "armscii-8", "South European", "Armenian (ARMSCII-8)", 0xA0, ("glibc", "ARMSCII-8")),
    ("TPlVISCII", "TPlTableCharset", "viscii,csVISCII,viscii1.1-1", "South-West Asian", "Vietnamese (VISCII)", 1, ("glibc", "VISCII")),
    ("TPlAtariST", "", "atarist,atari,x-atarist", "Western European", "AtariST", 0x7F, ("recode", "AtariST")),
    ("TPlHPRoman8", "", "hp-roman8,roman8,r8,csHPRoman8,X-roman8", "Western European", "HP Roman-8", 0xA0, ("py", "hp_roman8")),
    ("TPlNextStep", "", "nextstep,x-nextstep,next", "Western European", "NeXTSTEP", 0x7F, ("glibc", "NEXTSTEP")),
    ("TPlMacCeltic", "", "x-mac-celtic,macceltic", "Central European", "Celtic (Mac)", 0x7F, None),
    ("TPlMacCentralEuropean", "", "x-mac-ce,mac-ce,x-mac-centeuro,cmac,macce,maccentraleurope,10029,x-mac-latin2", "Central European", "Central European (Mac)", 0x7F, ("py", "mac_latin2")),
    ("TPlMacCroatian", "", "x-mac-croatian,10082,maccroatian", "Central European", "Croatian (Mac)", 0x7F, ("py", "mac_croatian")),
    ("TPlMacCyrillic", "", "x-mac-cyrillic,10007,maccyrillic,maccyr,x-mac-ukraine,10017,macukraine,macukr", "Cyrillic", "Cyrillic (Mac)", 0x7F, ("py", "mac_cyrillic")),
    ("TPlMacGaelic", "", "x-mac-gaelic,macgaelic", "North European", "Gaelic (Mac)", 0x7F, None),
    ("TPlMacGreek", "", "x-mac-greek,10006,macgreek", "South European", "Greek (Mac)", 0x7F, ("py", "mac_greek")),
    ("TPlMacHebrew", "", "x-mac-hebrew,10005,machebrew", "Hebrew", "Hebrew (Mac)", 0x7F, ("perl", "MacHebrew")),
    ("TPlMacIcelandic", "", "x-mac-icelandic,10079,maciceland", "Central European", "Icelandic (Mac)", 0x7F, ("py", "mac_iceland")),
    ("TPlMacRoman", "", "macintosh,x-mac-roman,csMacintosh,mac,macroman,applemac,10000", "Western European", "Roman (Mac)", 0x7F, ("py", "mac_roman")),
    ("TPlMacRomanian", "", "x-mac-romanian,10010,macromania", "South European", "Romanian (Mac)", 0x7F, ("py", "mac_romanian")),
    ("TPlMacThai", "", "x-mac-thai,10021,macthai", "South-West Asian", "Thai (Mac)", 0x7F, ("perl", "MacThai")),
    ("TPlMacTurkish", "", "x-mac-turkish,10081,macturkish", "South European", "Turkish (Mac)", 0x7F, ("py", "mac_turkish")),
]

# Bytes up to MaxDirectMapped are the code points of the same value, even where the source leaves one
# undefined: IBM 1133's A0 (a no-break space in the code page, unassigned in the charmap), and Mac Hebrew's
# neutral ASCII characters, which Perl leaves undefined because the vendor table gives each of them a
# right-to-left twin as well.
DIRECT_GAPS = {"TPlCP1133": {0xA0},
               "TPlMacThai": {0x7F},
               "TPlMacHebrew": set(range(0x20, 0x2C)) - {0x26} | set(range(0x2C, 0x40)) | {0x5B, 0x5D, 0x7B, 0x7C, 0x7D, 0x7F}}
BIG5_DROPPED = {0xA15A, 0xA1C3, 0xA1C5, 0xA1FE, 0xA240, 0xA2CC, 0xA2CE}


def fail(msg):
    sys.exit("gen_charset_tables: " + msg)


def py_byte(codec, data):
    try:
        s = data.decode(codec)
    except UnicodeDecodeError:
        return None
    return ord(s) if len(s) == 1 else None


def charmap(name):
    """Byte sequence -> code point of a glibc charmap (entries with one code point only)."""
    out = {}
    path = "/usr/share/i18n/charmaps/%s.gz" % name
    in_map = False
    for line in gzip.open(path, "rt", encoding="latin-1"):
        if line.startswith("CHARMAP"):
            in_map = True
            continue
        if line.startswith("END CHARMAP"):
            break
        if not in_map:
            continue
        m = re.match(r"<U([0-9A-Fa-f]+)>(?:\.\.<U([0-9A-Fa-f]+)>)?\s+((?:/x[0-9a-fA-F]{2})+)", line)
        if not m:
            continue
        if m.group(2):
            fail("ranges in charmap %s" % name)
        key = bytes(int(h, 16) for h in re.findall(r"/x([0-9a-fA-F]{2})", m.group(3)))
        out.setdefault(key, int(m.group(1), 16))
    return out


def uconv_bytes(conv, seqs):
    """Decodes each byte sequence with uconv; None where it is no single code point."""
    res = []
    for s in seqs:
        p = subprocess.run(["uconv", "-f", conv, "-t", "UTF-32BE", "--from-callback", "stop"], input=s,
                           capture_output=True)
        if p.returncode != 0 or len(p.stdout) != 4:
            res.append(None)
        else:
            res.append(int.from_bytes(p.stdout, "big"))
    return res


def uconv_pairs(conv, pairs):
    """Decodes many two-byte codes at once: each followed by LF, the output split at LF."""
    data = b"".join(bytes(p) + b"\n" for p in pairs)
    p = subprocess.run(["uconv", "-f", conv, "-t", "UTF-32BE", "--from-callback", "substitute"], input=data,
                       capture_output=True, check=True)
    cps = [int.from_bytes(p.stdout[i:i + 4], "big") for i in range(0, len(p.stdout), 4)]
    lines, cur = [], []
    for c in cps:
        if c == 10:
            lines.append(cur)
            cur = []
        else:
            cur.append(c)
    if len(lines) != len(pairs):
        fail("uconv %s: %d lines for %d codes" % (conv, len(lines), len(pairs)))
    return [l[0] if len(l) == 1 and l[0] not in (0xFFFD, 0x1A) else None for l in lines]


def perl_bytes(enc):
    script = ('use Encode; for my $b (0..255) { my $s = decode("%s", chr($b), Encode::FB_QUIET);'
              ' print join(" ", $b, map { ord } split //, $s), "\\n"; }' % enc)
    out = {}
    for line in subprocess.run(["perl", "-e", script], capture_output=True, text=True, check=True).stdout.split("\n"):
        f = line.split()
        if len(f) == 2:  # exactly one code point; sequences stay undefined
            out[int(f[0])] = int(f[1])
    return out


def recode_byte(charset, b):
    p = subprocess.run(["recode", "%s..UTF-8" % charset], input=bytes([b]), capture_output=True)
    if p.returncode != 0:
        return None
    s = p.stdout.decode("utf-8")
    return ord(s) if len(s) == 1 else None


def single_byte_map(src):
    kind, name = src
    if kind == "py":
        return {b: py_byte(name, bytes([b])) for b in range(256)}, PY + " '%s'" % name
    if kind == "glibc":
        m = charmap(name)
        return {b: m.get(bytes([b])) for b in range(256)}, GLIBC + " %s" % name
    if kind == "icu":
        return dict(zip(range(256), uconv_bytes(name, [bytes([b]) for b in range(256)]))), ICU + " '%s'" % name
    if kind == "perl":
        m = perl_bytes(name)
        return {b: m.get(b) for b in range(256)}, PERL + " '%s'" % name
    if kind == "recode":
        return {b: recode_byte(name, b) for b in range(256)}, RECODE + " '%s'" % name
    fail("unknown source " + kind)


def hexlist(vals, fmt="0x%04X", per=16):
    lines = []
    for i in range(0, len(vals), per):
        lines.append(",".join(fmt % v for v in vals[i:i + per]))
    return ",\n".join(lines)


def emit_single(ident, mdm, m):
    defined = [b for b in range(mdm + 1, 256) if m.get(b) is not None]
    hi = max(defined) if defined else mdm + 1
    lo = mdm + 1
    chars = []
    for b in range(lo, hi + 1):
        cp = m.get(b)
        if cp is not None and cp > 0xFFFF:
            fail("%s: byte %02X above the BMP" % (ident, b))
        chars.append(0xFFFD if cp is None else cp)
    return ("static const uint16_t k%s_Chars[%d] = {\n%s};\n"
            "static const TPlConversionPage k%s_Pages[1] = {{k%s_Chars, nullptr, nullptr, 0x%02X, 0x%02X, 0, 0}};\n"
            "TPlConversionTable g%s_Table{%d, 1, k%s_Pages, 0, {}, {}};\n"
            % (ident, len(chars), hexlist(chars), ident, ident, lo, hi, ident, mdm, ident))


def emit_multi(ident, mdm, m, lead_lo, lead_hi, trail_lo, trail_hi, all_leads=False, singles=None):
    """m: (lead, trail) -> code point; singles: byte -> code point on page 0."""
    singles = singles or {}
    leads = sorted({l for (l, t) in m})
    if all_leads:
        leads = list(range(lead_lo, lead_hi + 1))
    for (l, t), cp in m.items():
        if not (lead_lo <= l <= lead_hi and trail_lo <= t <= trail_hi):
            fail("%s: code %02X%02X outside its page ranges" % (ident, l, t))
        if cp > 0x10FFFF:
            fail("%s: code point above U+10FFFF" % ident)
    page0_lo = min(leads + list(singles))
    page0_hi = max(leads + list(singles))
    page_of = {l: i + 1 for i, l in enumerate(leads)}
    if len(leads) + 1 > 0xFFFF:
        fail("too many pages")
    p0 = []
    for b in range(page0_lo, page0_hi + 1):
        if b in page_of:
            p0.append(page_of[b])
        elif b in singles:
            p0.append(singles[b])
        else:
            p0.append(0xFFFD)
    width = trail_hi - trail_lo + 1
    chars, hib, page_hi = [], [], []
    for l in leads:
        row = [m.get((l, t), 0xFFFD) for t in range(trail_lo, trail_hi + 1)]
        chars.extend(c & 0xFFFF if c != 0xFFFD else 0xFFFD for c in row)
        page_hi.append(any(c > 0xFFFF and c != 0xFFFD for c in row))
        hib.extend((c >> 16) if c != 0xFFFD else 0 for c in row)
    bits = [0, 0, 0, 0]
    for l in leads:
        bits[l // 64] |= 1 << (l % 64)
    out = []
    out.append("static const uint16_t k%s_Page0[%d] = {\n%s};\n" % (ident, len(p0), hexlist(p0)))
    out.append("static const uint16_t k%s_Chars[%d] = {\n%s};\n" % (ident, len(chars), hexlist(chars)))
    if any(page_hi):
        out.append("static const uint8_t k%s_Hi[%d] = {\n%s};\n" % (ident, len(hib), hexlist(hib, "%d", 32)))
    out.append("static const TPlPrefixes k%s_Leads{{0x%016XULL, 0x%016XULL, 0x%016XULL, 0x%016XULL}};\n"
               % (ident, bits[0], bits[1], bits[2], bits[3]))
    pages = ["{k%s_Page0, nullptr, &k%s_Leads, 0x%02X, 0x%02X, 0, 0}" % (ident, ident, page0_lo, page0_hi)]
    for i, l in enumerate(leads):
        hi = "k%s_Hi + %d" % (ident, i * width) if page_hi[i] else "nullptr"
        pages.append("{k%s_Chars + %d, %s, nullptr, 0x%02X, 0x%02X, 0, 0x%02X}"
                     % (ident, i * width, hi, trail_lo, trail_hi, l))
    out.append("static const TPlConversionPage k%s_Pages[%d] = {\n%s};\n" % (ident, len(pages), ",\n".join(pages)))
    out.append("TPlConversionTable g%s_Table{%d, %d, k%s_Pages, 0, {}, {}};\n" % (ident, mdm, len(pages), ident))
    return "".join(out), len(m) + len(singles)


def header(what, sources):
    return ("// Generated by tools/gen_charset_tables.py; do not edit.\n// %s\n// Sources: %s.\n"
            % (what, "; ".join(sources)))


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def check_direct(cls, mdm, m):
    for b in range(mdm + 1):
        if m.get(b) != b and not (m.get(b) is None and b in DIRECT_GAPS.get(cls, ())):
            fail("%s: byte %02X is not the code point of the same value (MaxDirectMapped %02X)" % (cls, b, mdm))


def big5_map():
    m = {}
    for l in range(0xA1, 0xFA):
        for t in list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF)):
            if (l << 8 | t) in BIG5_DROPPED:
                continue
            cp = py_byte("big5", bytes([l, t]))
            if cp is not None:
                m[(l, t)] = cp
    if len(m) != 13703:
        fail("Big5 has %d codes, not 13,703" % len(m))
    return m


def gen_code_pages():
    by_source = {}
    units = []
    tables = {}
    for cls, parent, aliases, cat, desc, mdm, src in UNITS:
        if src is None:
            continue
        ident = cls[3:]
        if src[0] == "same":
            units.append((cls, parent, aliases, cat, desc, src[1][3:]))
            continue
        if src[0] == "big5":
            m = big5_map()
            text, n = emit_multi(ident, mdm, m, 0xA1, 0xF9, 0x40, 0xFE, all_leads=True)
            note = PY + " 'big5' less the codes A15A A1C3 A1C5 A1FE A240 A2CC A2CE (13,703 codes)"
            by_source.setdefault("big5", ([], []))
            by_source["big5"][0].append(note)
            by_source["big5"][1].append("// %s: %s\n%s" % (cls, note, text))
            units.append((cls, parent, aliases, cat, desc, ident))
            continue
        m, note = single_byte_map(src)
        check_direct(cls, mdm, m)
        tables[cls] = m
        key = src[0]
        by_source.setdefault(key, ([], []))
        by_source[key][0].append("%s: %s" % (cls, note))
        by_source[key][1].append("// %s: %s\n%s" % (cls, note, emit_single(ident, mdm, m)))
        units.append((cls, parent, aliases, cat, desc, ident))
    names = {"py": "data_python.inc", "glibc": "data_glibc.inc", "icu": "data_icu.inc", "perl": "data_perl.inc",
             "recode": "data_recode.inc", "big5": "data_big5.inc"}
    for key, (notes, texts) in by_source.items():
        write(os.path.join(CS, "tables", names[key]),
              header("Code-page tables: one page each, bytes above MaxDirectMapped.", notes) + "\n" + "\n".join(texts))
    lines = []
    for cls, parent, aliases, cat, desc, ident in units:
        lines.append('VX_CODE_PAGE(%s, %s, u"%s", u"%s", u"%s", %s)' % (
            cls, parent or "TPlASCII", aliases, cat, desc, ident))
    write(os.path.join(CS, "tables", "code_page_units.inc"),
          header("The registered code-page charsets in registration order: class, parent, aliases, category,"
                 " description, table.", ["the charset list kept in the generator"]) + "\n".join(lines) + "\n")
    return tables


# ---------------------------------------------------------------------------------------------------
# Best-fit records: NFKD base letters, typographic punctuation, fullwidth forms. Never markup.
# ---------------------------------------------------------------------------------------------------
PUNCT = {0x2010: "-", 0x2011: "-", 0x2012: "-", 0x2013: "-", 0x2014: "-", 0x2015: "-", 0x2018: "`",
         0x2019: "`", 0x201A: ",", 0x201B: "`", 0x2032: "`", 0x2035: "`", 0x2039: "(", 0x203A: ")",
         0x2022: ".", 0x2026: ".", 0x2044: "/", 0x2212: "-", 0x2215: "/", 0x2216: "\\", 0x2217: "*",
         0x2223: "|", 0x2236: ":", 0x223C: "~", 0x02C6: "^", 0x02DC: "~", 0x00A6: "|", 0x00B7: ".",
         0x00D7: "x", 0x00F7: "/", 0x00A9: "C", 0x00AE: "R", 0x00B2: "2", 0x00B3: "3", 0x00B9: "1",
         0x00AA: "a", 0x00BA: "o", 0x00A0: " ", 0x2002: " ", 0x2003: " ", 0x2009: " ", 0x3000: " ",
         0x00AD: "-", 0x00B4: "`", 0x00B8: ",", 0x00A8: ".", 0x00AF: "-", 0x00DF: "s", 0x00F8: "o",
         0x00D8: "O", 0x0141: "L", 0x0142: "l", 0x0110: "D", 0x0111: "d", 0x0131: "i", 0x00C6: "A",
         0x00E6: "a", 0x0152: "O", 0x0153: "o", 0x00D0: "D", 0x00F0: "d", 0x00DE: "T", 0x00FE: "t",
         0x0126: "H", 0x0127: "h", 0x0166: "T", 0x0167: "t", 0x014A: "N", 0x014B: "n", 0x0138: "k"}
MARKUP = set(b'<>&"\'')
BEST_FIT_COUNT = 371


def best_fit_records():
    recs = {}
    for cp, ch in PUNCT.items():
        recs[cp] = ord(ch)
    for cp in range(0xA0, 0x250):  # Latin letters with marks
        base = unicodedata.normalize("NFKD", chr(cp))
        if base and base[0].isascii() and base[0].isalnum() and cp not in recs:
            recs[cp] = ord(base[0])
    for cp in range(0xFF01, 0xFF5F):  # fullwidth ASCII
        b = cp - 0xFEE0
        if b not in MARKUP:
            recs[cp] = b
    items = sorted((cp, b) for cp, b in recs.items() if b not in MARKUP and 0x20 <= b <= 0x7E)
    if len(items) < BEST_FIT_COUNT:
        fail("only %d best-fit records" % len(items))
    # Keep the punctuation and fullwidth forms whole; trim the Latin letters from the top.
    keep = [r for r in items if r[0] in PUNCT or r[0] >= 0xFF01]
    rest = [r for r in items if not (r[0] in PUNCT or r[0] >= 0xFF01)]
    items = sorted(keep + rest[:BEST_FIT_COUNT - len(keep)])
    assert len(items) == BEST_FIT_COUNT
    flat = []
    for cp, b in items:
        flat.extend([cp >> 8, cp & 0xFF, b])
    write(os.path.join(CS, "best_fit_records.inc"),
          header("Best-fit records of the US-ASCII family: code point (high byte, low byte), ASCII byte.",
                 [PY.replace("codecs", "unicodedata %s (NFKD base letters)" % unicodedata.unidata_version),
                  "typographic punctuation and fullwidth forms listed in the generator"])
          + "static const uint8_t kBestFitRecords[%d] = {\n%s};\n" % (len(flat), hexlist(flat, "0x%02X", 24)))


# ---------------------------------------------------------------------------------------------------
# East-Asian members
# ---------------------------------------------------------------------------------------------------
def seven_bit(codec, prefix, rows):
    m = {}
    for r in rows:
        for c in range(0x21, 0x7F):
            cp = py_byte(codec, bytes(prefix + [r | 0x80, c | 0x80]))
            if cp is not None:
                m[(r, c)] = cp
    return m


def cjk_file(name, ident, note, text, count):
    write(os.path.join(CS, "cjk", "tables", "data_%s.inc" % name),
          header("%s: %d codes." % (ident, count), [note]) + "\n" + text)


def gen_cjk(big5):
    trails_big5 = list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF))
    # JIS X 0201: Roman and katakana, as the charset defines it.
    p = [0xA5] + list(range(0x5D, 0x7E)) + [0x203E] + [0xFFFD] * (0xA1 - 0x7F) + list(range(0xFF61, 0xFFA0))
    text = ("static const uint16_t kJIS_0201_Chars[%d] = {\n%s};\n"
            "static const TPlConversionPage kJIS_0201_Pages[1] = {{kJIS_0201_Chars, nullptr, nullptr, 0x5C, 0xDF, 0, 0}};\n"
            "TPlConversionTable gJIS_0201_Table{0x5B, 1, kJIS_0201_Pages, 0, {}, {}};\n" % (len(p), hexlist(p)))
    cjk_file("jis_0201", "JIS X 0201", "the Roman and katakana halves of the standard, kept in the generator", text, 256 - 34)
    m = seven_bit("euc_jp", [], range(0x21, 0x75))
    t, n = emit_multi("JIS_0208", -1, m, 0x21, 0x74, 0x21, 0x7E)
    cjk_file("jis_0208", "JIS X 0208", PY + " 'euc_jp' (bytes A1-FE A1-FE)", t, n)
    m = seven_bit("euc_jp", [0x8F], range(0x22, 0x6E))
    t, n = emit_multi("JIS_0212", -1, m, 0x22, 0x6D, 0x21, 0x7E)
    cjk_file("jis_0212", "JIS X 0212", PY + " 'euc_jp' (bytes 8F A1-FE A1-FE)", t, n)
    m = {}
    for l in [0x87, 0xED, 0xEE] + list(range(0xF0, 0xFD)):
        for tr in range(0x40, 0xFD):
            cp = py_byte("cp932", bytes([l, tr]))
            if cp is not None:
                m[(l, tr)] = cp
    singles = {b: py_byte("cp932", bytes([b])) for b in range(0xA1, 0xE0)}
    t, n = emit_multi("ShiftJISData", -1, m, 0x87, 0xFC, 0x40, 0xFC, singles=singles)
    cjk_file("shift_jis", "the code page 932 additions to Shift_JIS", PY + " 'cp932' (lead bytes 87, ED-EE, F0-FC; single bytes A1-DF)", t, n)
    m = seven_bit("gb2312", [], range(0x21, 0x78))
    t, n = emit_multi("GB_2312", -1, m, 0x21, 0x77, 0x21, 0x7E)
    cjk_file("gb_2312", "GB 2312", PY + " 'gb2312' (bytes A1-F7 A1-FE)", t, n)
    pairs = [(l, tr) for l in range(0x81, 0xFF) for tr in range(0x40, 0xFF) if tr != 0x7F]
    gbk = {pr: cp for pr, cp in zip(pairs, uconv_pairs("windows-936-2000", pairs)) if cp is not None}
    t, n = emit_multi("GBKData", -1, gbk, 0x81, 0xFE, 0x40, 0xFE)
    cjk_file("gbk", "GBK (code page 936, user-defined rows included)", ICU + " 'windows-936-2000'", t, n)
    diff = {}
    for pr in pairs:
        cp = py_byte("gb18030", bytes(pr))
        if cp is not None and gbk.get(pr) != cp:
            diff[pr] = cp
    if len(diff) != 81 or {l for (l, _) in diff} != {0xA2, 0xA8, 0xA9, 0xFE}:
        fail("GB 18030 differs from GBK in %d codes, not 81" % len(diff))
    t, n = emit_multi("GB_18030Data", -1, diff, 0xA2, 0xFE, 0x50, 0xE3)
    cjk_file("gb_18030", "the two-byte codes of GB 18030 (2000) that differ from GBK",
             PY + " 'gb18030' against " + ICU + " 'windows-936-2000'", t, n)
    # Four-byte ranges of the Basic Multilingual Plane.
    runs = []
    for L in range(39420):
        d4 = L % 10; d3 = (L // 10) % 126; d2 = (L // 1260) % 10; d1 = L // 12600
        cp = py_byte("gb18030", bytes([0x81 + d1, 0x30 + d2, 0x81 + d3, 0x30 + d4]))
        if cp is None:
            fail("GB 18030 index %d has no code point" % L)
        if runs and runs[-1][1] + 1 == L and runs[-1][3] + 1 == cp:
            runs[-1][1] = L
            runs[-1][3] = cp
        else:
            runs.append([L, L, cp, cp])
    if runs[0] != [0, 35, 0x80, 0xA3] or runs[-1] != [39394, 39419, 0xFFE6, 0xFFFF]:
        fail("GB 18030 ranges do not start or end as expected")
    text = "static const TPlGB18030Range kGB18030Ranges[%d] = {\n%s};\n" % (
        len(runs), ",\n".join("{%d, %d, 0x%04X, 0x%04X}" % tuple(r) for r in runs))
    cjk_file("gb_18030_ranges", "GB 18030 (2000) four-byte ranges of the Basic Multilingual Plane (%d ranges)" % len(runs),
             PY + " 'gb18030', every index 0-39419", text, 39420)
    # HKSCS additions: big5hkscs less the Big5 table; codes of two code points stay undefined.
    m = {}
    for l in range(0x87, 0xFF):
        for tr in trails_big5:
            if (l, tr) in big5:
                continue
            cp = py_byte("big5hkscs", bytes([l, tr]))
            if cp is not None:
                m[(l, tr)] = cp
    t, n = emit_multi("HKSCSData", -1, m, 0x87, 0xFE, 0x40, 0xFE)
    cjk_file("hkscs", "HKSCS additions to Big5", PY + " 'big5hkscs' less the Big5 table", t, n)
    pairs = [(l, tr) for l in range(0x81, 0xFF) for tr in trails_big5]
    m = {pr: cp for pr, cp in zip(pairs, uconv_pairs("windows-950-2000", pairs))
         if cp is not None and big5.get(pr) != cp}
    t, n = emit_multi("CP950Data", -1, m, 0x81, 0xFE, 0x40, 0xFE)
    cjk_file("cp950", "code page 950 additions to Big5", ICU + " 'windows-950-2000' less the Big5 table", t, n)
    m = seven_bit("euc_kr", [], range(0x21, 0x7E))
    t, n = emit_multi("KS_X_1001", -1, m, 0x21, 0x7D, 0x21, 0x7E)
    cjk_file("ks_x_1001", "KS X 1001", PY + " 'euc_kr' (bytes A1-FE A1-FE)", t, n)
    m = {}
    for l in range(0x81, 0xC7):
        for tr in range(0x41, 0xFF):
            if l >= 0xA1 and tr >= 0xA1:
                continue
            cp = py_byte("cp949", bytes([l, tr]))
            if cp is not None:
                m[(l, tr)] = cp
    t, n = emit_multi("UHC", -1, m, 0x81, 0xC6, 0x41, 0xFE)
    cjk_file("uhc", "the Unified Hangul Code additions of code page 949", PY + " 'cp949' (codes outside A1-FE A1-FE)", t, n)
    tw = charmap("EUC-TW")
    planes = {}
    for k, cp in tw.items():
        if len(k) == 4 and k[0] == 0x8E:
            planes.setdefault(k[1] - 0xA0, {}).setdefault((k[2] & 0x7F, k[3] & 0x7F), cp)
        elif len(k) == 2 and k[0] >= 0xA1:
            planes.setdefault(1, {}).setdefault((k[0] & 0x7F, k[1] & 0x7F), cp)
    for pl, suffix in [(1, "1"), (2, "2"), (3, "3"), (4, "4"), (5, "5"), (6, "6"), (7, "7"), (15, "F")]:
        m = planes[pl]
        t, n = emit_multi("CNS_11643_" + suffix, -1, m, 0x21, 0x7D, 0x21, 0x7E)
        cjk_file("cns_11643_" + suffix.lower(), "CNS 11643 plane %d" % pl, GLIBC + " EUC-TW (8E A%X ..)" % pl, t, n)


def main():
    tables = gen_code_pages()
    best_fit_records()
    gen_cjk(big5_map())


if __name__ == "__main__":
    main()
