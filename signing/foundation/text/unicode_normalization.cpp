// Normalisation (UAX #15), prohibition, bidi removal and lower-casing of name values.

#include "signing/foundation/text/unicode_normalization.h"

#include <algorithm>
#include <vector>

#include "signing/foundation/core/errors.h"
#include "signing/foundation/text/unicode_tables.h"

namespace vr {

namespace {

namespace ut = unicode_tables;

using CodePoints = std::vector<char32_t>;

// Hangul syllable arithmetic (The Unicode Standard, section 3.12).
constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
// kTBase is one below the first trailing consonant, so kTCount is 27 consonants plus the case of
// none. kNCount is 588 and kSCount 11172, which makes U+D7A3 the last syllable.
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28;
constexpr char32_t kNCount = kVCount * kTCount, kSCount = kLCount * kNCount;

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Binary search, so kProperties must stay in ascending order of code. A null result means the
// table has no entry; callers treat that as class 0 with no decomposition.
const ut::CodePointProperty* FindProperty(char32_t c) {
    const ut::CodePointProperty* begin = ut::kProperties;
    const ut::CodePointProperty* end = ut::kProperties + ut::kPropertyCount;
    const ut::CodePointProperty* it =
        std::lower_bound(begin, end, c, [](const ut::CodePointProperty& p, char32_t v) { return p.code < v; });
    return it != end && it->code == c ? it : nullptr;
}

int CombiningClass(char32_t c) {
    const ut::CodePointProperty* p = FindProperty(c);
    return p ? p->combiningClass : 0;
}

// The composition pairs sorted by source, built once.
const std::vector<const ut::CompositionPair*>& PairsBySource() {
    static const std::vector<const ut::CompositionPair*> sorted = [] {
        std::vector<const ut::CompositionPair*> v;
        v.reserve(ut::kCompositionPairCount);
        for (size_t i = 0; i < ut::kCompositionPairCount; ++i)
            v.push_back(&ut::kCompositionPairs[i]);
        // Stable, so that of two equal sources the first in table order is found.
        std::stable_sort(v.begin(), v.end(), [](const ut::CompositionPair* a, const ut::CompositionPair* b) {
            // FindComposite searches with this same ordering (first, then second); change both
            // together or the search misses pairs.
            return a->first != b->first ? a->first < b->first : a->second < b->second;
        });
        return v;
    }();
    return sorted;
}

// The composite of (first, second), or 0 when the pair is unknown or excluded.
char32_t FindComposite(char32_t first, char32_t second) {
    const auto& pairs = PairsBySource();
    auto it = std::lower_bound(pairs.begin(), pairs.end(), std::make_pair(first, second),
                               [](const ut::CompositionPair* p, const std::pair<char32_t, char32_t>& key) {
                                   return p->first != key.first ? p->first < key.first : p->second < key.second;
                               });
    // lower_bound gives the first pair not below the key, which may be a different pair, so both
    // halves are compared again.
    if (it == pairs.end() || (*it)->first != first || (*it)->second != second || (*it)->excluded) return 0;
    return (*it)->composite;
}

// Values up to U+FFFF, surrogates included, go out as one unit. Example: U+1D11E less 0x10000 is
// 0xD11E; its top ten bits 0x34 give D834 and its low ten bits 0x11E give DD1E.
void AppendUTF16(String& out, char32_t c) {
    if (c <= 0xFFFF) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

String ToUTF16(const CodePoints& cps) {
    String out;
    out.reserve(cps.size());
    for (char32_t c : cps)
        AppendUTF16(out, c);
    return out;
}

// Splits UTF-16 into code points. strict: an unpaired surrogate raises; otherwise it stands for itself.
CodePoints ToCodePoints(const String& text, bool strict) {
    CodePoints cps;
    cps.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // The test of i + 1 comes before the read of the next unit, so a high surrogate ending the
        // text is handled as unpaired.
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (strict && (IsHighSurrogate(c) || IsLowSurrogate(c))) {
            throw EVozavaRavazudeError(String(u"Invalid code sequence"));
        }
        cps.push_back(c);
    }
    return cps;
}

// Appends the full decomposition of c (decompositions applied until none is left).
void Decompose(char32_t c, bool compatibility, CodePoints& out) {
    // Syllables are split by arithmetic without a table lookup. Example: U+D55C has s = 10588;
    // 10588 / 588 = 18 gives U+1112, the remainder 4 / 28 = 0 gives U+1161, and 10588 % 28 = 4
    // gives U+11AB.
    if (c >= kSBase && c < kSBase + kSCount) {
        const char32_t s = c - kSBase;
        out.push_back(kLBase + s / kNCount);
        out.push_back(kVBase + (s % kNCount) / kTCount);
        if (s % kTCount != 0) out.push_back(kTBase + s % kTCount);
        return;
    }
    const ut::CodePointProperty* p = FindProperty(c);
    // A compatibility mapping (type above 0) is followed only on request, and the flag is passed
    // down so nested mappings obey the same choice. The recursion ends only because no mapping in
    // the table leads back to itself.
    if (p && p->decompositionLength > 0 && (p->decompositionType == 0 || compatibility)) {
        for (int k = 0; k < p->decompositionLength; ++k) {
            Decompose(ut::kDecompositionPool[p->decompositionOffset + k], compatibility, out);
        }
        return;
    }
    out.push_back(c);
}

// Canonical ordering: within each run of non-starters, a stable sort by combining class; the same result
// as swapping neighbours until no mark is followed by one of a lower, non-zero class.
void CanonicalOrder(CodePoints& cps) {
    // Classes are looked up once per code point and kept parallel to cps. Sorting a run leaves its
    // entries here stale, which does no harm because the scan then continues at j, past that run.
    std::vector<int> classes(cps.size());
    for (size_t i = 0; i < cps.size(); ++i)
        classes[i] = CombiningClass(cps[i]);
    size_t i = 0;
    while (i < cps.size()) {
        if (classes[i] == 0) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < cps.size() && classes[j] != 0)
            ++j;
        if (j - i > 1) {
            std::vector<std::pair<int, char32_t>> run;
            for (size_t k = i; k < j; ++k)
                run.emplace_back(classes[k], cps[k]);
            // Stability matters: marks of equal class must keep their order, since swapping them
            // would change the text. Example: classes 230, 220 after a base letter become 220,
            // 230, as with U+0301 followed by U+0323.
            std::stable_sort(run.begin(), run.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (size_t k = i; k < j; ++k)
                cps[k] = run[k - i].second;
        }
        i = j;
    }
}

// Expects decomposed text in canonical order, because the blocking test below relies on classes
// rising within a run. One pass: each code point is either merged into the last starter, which is
// rewritten in place, or appended.
CodePoints Compose(const CodePoints& in) {
    CodePoints out;
    out.reserve(in.size());
    ptrdiff_t starter = -1;  // index in out of the last starter written
    int highest = -1;        // highest class written since that starter
    for (char32_t c : in) {
        const int cc = CombiningClass(c);
        // A code point is blocked when something of an equal or higher class stands between it and
        // the starter. With highest at -1 even a class 0 code point may combine, which the Hangul
        // vowels need; after any kept mark it no longer can.
        if (starter >= 0 && highest < cc) {
            char32_t& s = out[static_cast<size_t>(starter)];
            // Leading consonant + vowel -> LV syllable.
            if (s >= kLBase && s < kLBase + kLCount && c >= kVBase && c < kVBase + kVCount) {
                // Example: U+1112 and U+1161 give (18 * 21 + 0) * 28 = 10584, so U+D558.
                s = kSBase + ((s - kLBase) * kVCount + (c - kVBase)) * kTCount;
                continue;
            }
            // LV syllable + trailing consonant -> LVT syllable. The trailing consonants are U+11A8-U+11C2
            // (U+11A7 is a vowel) and only a real syllable may take one.
            if (s >= kSBase && s < kSBase + kSCount && (s - kSBase) % kTCount == 0 && c > kTBase &&
                c < kTBase + kTCount) {
                // The offset is 1 to 27, so the syllable stops being a multiple of 28 and cannot
                // take a second trailing consonant. Example: U+D558 with U+11AB becomes U+D55C.
                s += c - kTBase;
                continue;
            }
            const ut::CodePointProperty* p = FindProperty(s);
            if (p && p->combiningClass == 0 && p->isCompositionStart) {
                const char32_t composite = FindComposite(s, c);
                if (composite != 0) {
                    // The merged mark is not written and highest stays as it was, so the next mark
                    // is tested only against marks really kept, and against the new composite.
                    s = composite;
                    continue;
                }
            }
        }
        out.push_back(c);
        if (cc == 0) {
            // Every class 0 code point that did not merge becomes the new starter, and marks kept
            // before it no longer block anything.
            starter = static_cast<ptrdiff_t>(out.size()) - 1;
            highest = -1;
        } else {
            highest = std::max(highest, cc);
        }
    }
    return out;
}

String HexCodePoints(const char32_t* cps, int count) {
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    String out;
    for (int k = 0; k < count; ++k) {
        if (k > 0) out.push_back(u' ');
        char32_t c = cps[k];
        char16_t buf[8];
        int n = 0;
        // Digits come out lowest first and are reversed below. The loop runs to at least four
        // digits, so 0xC5 gives "00C5"; a 32-bit value needs at most the eight places of buf.
        do {
            buf[n++] = kDigits[c & 0xF];
            c >>= 4;
        } while (c != 0 || n < 4);
        while (n > 0)
            out.push_back(buf[--n]);
    }
    return out;
}

bool IsProhibited(char32_t c) {
    // Both ends of a range are included. The scan is linear, so the ranges need no particular
    // order.
    for (size_t i = 0; i < ut::kProhibitedRangeCount; ++i) {
        if (c >= ut::kProhibitedRanges[i].first && c <= ut::kProhibitedRanges[i].last) return true;
    }
    return false;
}

bool IsBidiControl(char16_t u) {
    return u == 0x200E || u == 0x200F || u == 0x061C || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

}  // namespace

// Decomposition must run first, since Compose needs decomposed, ordered input. It also raises the
// error for an unpaired surrogate before any composition starts.
String Normalize_NFKC(const String& text) { return CompositionString(DecompositionString(text, true)); }

String DecompositionString(const String& text, bool compatibility) {
    const CodePoints in = ToCodePoints(text, true);
    CodePoints out;
    out.reserve(in.size() + in.size() / 2);
    for (char32_t c : in)
        Decompose(c, compatibility, out);
    // Ordering waits until the whole text is decomposed, because marks from neighbouring code
    // points can fall into one run.
    CanonicalOrder(out);
    return ToUTF16(out);
}

// Read leniently: an unpaired surrogate stands for itself here and raises nothing.
String CompositionString(const String& decomposed) { return ToUTF16(Compose(ToCodePoints(decomposed, false))); }

String DecompositionChar(int32_t codePoint, bool compatibility) {
    if (codePoint < 0 || codePoint > 0x10FFFF) return String();
    const char32_t c = static_cast<char32_t>(codePoint);
    CodePoints out;
    // A syllable with a trailing consonant goes straight to its three parts, not to a shorter
    // syllable plus consonant.
    if (c >= kSBase && c < kSBase + kSCount) {
        Decompose(c, compatibility, out);
    } else {
        // One step only: the mapping as the tables hold it.
        const ut::CodePointProperty* p = FindProperty(c);
        if (p && p->decompositionLength > 0 && (p->decompositionType == 0 || compatibility)) {
            out.assign(ut::kDecompositionPool + p->decompositionOffset,
                       ut::kDecompositionPool + p->decompositionOffset + p->decompositionLength);
        } else {
            out.push_back(c);
        }
    }
    return ToUTF16(out);
}

void GetProperty(int32_t codePoint, TDecompositionProperty& property) {
    // Reset first, so a negative or unlisted code point leaves the defaults (type -1, empty value)
    // and nothing from an earlier call.
    property = TDecompositionProperty();
    if (codePoint < 0) return;
    const ut::CodePointProperty* p = FindProperty(static_cast<char32_t>(codePoint));
    if (!p) return;
    property.combining_class = p->combiningClass;
    property.decomp_type = p->decompositionType;
    property.is_comp = p->isCompositionStart;
    if (p->decompositionLength > 0) {
        property.decomp_value = HexCodePoints(ut::kDecompositionPool + p->decompositionOffset, p->decompositionLength);
    }
}

String GetComposition(const String& pair) {
    const CodePoints cps = ToCodePoints(pair, false);
    // Counts code points, not units, so a surrogate pair is one. Only the pair table is consulted
    // afterwards; the Hangul arithmetic of Compose plays no part.
    if (cps.size() != 2) return String();
    const char32_t composite = FindComposite(cps[0], cps[1]);
    return composite ? ToUTF16({composite}) : String();
}

void HexToInt(const String& text, int32_t first, int32_t last, int32_t& count, CharArray& units) {
    if (first < 1 || last > static_cast<int32_t>(text.size()) || count < 0) throw ERangeError(String(kRangeCheckError));
    uint32_t value = 0;
    for (int32_t i = first; i <= last; ++i) {
        const char16_t ch = text[static_cast<size_t>(i - 1)];
        uint32_t digit;
        if (ch >= u'0' && ch <= u'9') {
            digit = ch - u'0';
        } else if (ch >= u'a' && ch <= u'f') {
            digit = ch - u'a' + 10;
        } else if (ch >= u'A' && ch <= u'F') {
            digit = ch - u'A' + 10;
        } else {
            throw EConvertError(String(kNonHexadecimalCharacters));
        }
        value = value * 16 + digit;
        // Checked after each digit, so value never exceeds 0x10FFFF before the next multiplication
        // and 32 bits cannot overflow, however many digits follow.
        if (value > 0x10FFFF) throw ERangeError(String(kRangeCheckError));
    }
    String encoded;
    AppendUTF16(encoded, value);
    // The array only grows and may be longer than count; callers must take count as the length in
    // use.
    if (units.size() < static_cast<size_t>(count) + encoded.size())
        units.resize(static_cast<size_t>(count) + encoded.size());
    for (char16_t u : encoded)
        units[static_cast<size_t>(count++)] = u;
}

String UnicodeValue(const String& hex) {
    if (hex.empty()) return String();
    try {
        CharArray units;
        int32_t count = 0;
        const int32_t n = static_cast<int32_t>(hex.size());
        int32_t i = 1;
        // i and j are positions counted from 1, so hex[j] is the character after position j.
        // Example: "0041 030A" converts positions 1 to 4, skips the blank at 5, then converts 6 to
        // 9. Text of blanks alone gives "".
        while (i <= n) {
            if (hex[static_cast<size_t>(i - 1)] == u' ') {
                ++i;
                continue;
            }
            int32_t j = i;
            while (j < n && hex[static_cast<size_t>(j)] != u' ')
                ++j;
            HexToInt(hex, i, j, count, units);
            i = j + 1;
        }
        return String(units.begin(), units.begin() + count);
    } catch (const Exception& e) {
        // The plain throw passes on the original exception with its type. Otherwise "-1" replaces
        // the whole result, including code points already converted.
        if (DefaultExceptionHandler(e)) throw;
        return String(u"-1");
    }
}

int32_t GetCharCode(const String& text) {
    if (text.empty()) return -1;
    const char32_t c = text[0];
    if (!IsHighSurrogate(c) && !IsLowSurrogate(c)) return static_cast<int32_t>(c);
    // The inverse of AppendUTF16: D834 DD1E gives 0x10000 + (0x34 << 10) + 0x11E = U+1D11E.
    if (IsHighSurrogate(c) && text.size() > 1 && IsLowSurrogate(text[1])) {
        return static_cast<int32_t>(0x10000 + ((c - 0xD800) << 10) + (text[1] - 0xDC00));
    }
    return -1;
}

String GetCharValue(int32_t codePoint) {
    String out;
    // A surrogate value is within the range and comes back as a single unit.
    if (codePoint >= 0 && codePoint <= 0x10FFFF) AppendUTF16(out, static_cast<char32_t>(codePoint));
    return out;
}

String CheckProhibit(const String& text) {
    String out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        size_t units = 1;
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            units = 2;
        }
        // A pair is judged by its full code point and kept or dropped as a whole, so removal never
        // leaves half of it. An unpaired surrogate is looked up by its own value.
        if (!IsProhibited(c)) out.append(text, i, units);
        i += units - 1;
    }
    return out;
}

String CheckBidi(const String& text) {
    String out;
    out.reserve(text.size());
    // Working unit by unit is enough: the controls all lie below U+10000 and none equals a
    // surrogate.
    for (char16_t u : text) {
        if (!IsBidiControl(u)) out.push_back(u);
    }
    return out;
}

void WideLowerCase(char16_t& unit) {
    // The high byte selects a page, and a negative index means that no unit of that block changes.
    // A page holds the resulting units themselves, so a unit without a lower-case form must be
    // stored there as itself.
    const int page = ut::kLowerCasePageIndex[unit >> 8];
    if (page >= 0) unit = ut::kLowerCasePages[page][unit & 0xFF];
}

String WideLowerCase(const String& text) {
    String out(text);
    // Each unit is mapped alone and replaced by exactly one unit, so the length never changes and
    // surrogate pairs are not looked up as code points.
    for (char16_t& u : out)
        WideLowerCase(u);
    return out;
}

}  // namespace vr
