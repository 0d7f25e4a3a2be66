// Text and byte-array utilities and OID text conversion.
#include "signing/foundation/text/string_utils.h"

#include <algorithm>
#include <array>
#include <limits>

#include "signing/foundation/core/errors.h"

namespace vr {

namespace {

// Implements the text, URL, host-name, byte-array and object-identifier helpers of the signing
// code as free functions without shared mutable state. Text positions arrive counted from 1 and
// are turned into 0-based offsets at the edge of each routine, while byte arrays use 0-based
// offsets throughout. The larger routines build on the small ones: URL parsing trims its input and
// reads the port through the strict integer parser, and host matching trims and folds both names
// first. Object identifiers are split into arcs, checked and packed into base-128 groups, and the
// reverse routine unpacks those groups into dotted text. Malformed numbers and identifiers raise
// exceptions, whereas out-of-range positions are clamped or give an empty, unchanged or "not
// found" result.
char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// Reads n units from both pointers without a length check of its own, so callers compare or bound
// the sizes first.
bool EqualFolded(const char16_t* a, const char16_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

// 0-based index of sub in text at or after from, or npos.
size_t Find(const String& text, const String& sub, size_t from = 0) { return text.find(sub, from); }

// Decimal number the way the platform's StrToInt reads it: optional sign, digits only, 32-bit signed.
int64_t StrToIntStrict(const String& s) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) {
        negative = s[i] == u'-';
        ++i;
    }
    // Catches the empty text and a lone sign, which would otherwise pass through the digit loop
    // and come out as 0.
    if (i >= s.size()) {
        throw EConvertError(Format(u"'%s' is not a valid integer value", {s}));
    }
    int64_t value = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < u'0' || s[i] > u'9') {
            throw EConvertError(Format(u"'%s' is not a valid integer value", {s}));
        }
        value = value * 10 + (s[i] - u'0');
        // Testing after every digit keeps value far below the 64-bit limit, so the multiplication
        // cannot overflow however long the text is. 4294967295 still passes and 4294967296 raises.
        if (value > std::numeric_limits<uint32_t>::max()) {
            throw EConvertError(Format(u"'%s' is not a valid integer value", {s}));
        }
    }
    return negative ? -value : value;
}

// Arc of an object identifier: a decimal number that fits 64 bits (sign allowed so that negative arcs
// are reported as invalid identifiers rather than as unreadable numbers).
bool ParseArc(const String& s, bool& negative, uint64_t& value) {
    size_t i = 0;
    negative = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) {
        negative = s[i] == u'-';
        ++i;
    }
    if (i >= s.size()) {
        return false;
    }
    value = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < u'0' || s[i] > u'9') {
            return false;
        }
        const uint64_t digit = static_cast<uint64_t>(s[i] - u'0');
        // Tests for overflow before multiplying, since unsigned arithmetic would wrap silently.
        // With value 1844674407370955161, a next digit 5 gives exactly the 64-bit maximum and
        // passes, while a 6 lowers the limit to 1844674407370955160 and is refused.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    return true;
}

// Writes v in groups of seven bits, highest group first, with the high bit set on each byte but
// the last. 840 is 6 * 128 + 72, so it becomes 86 48 in hex.
void AppendBase128(ByteArray& out, uint64_t v) {
    // 64 bits need at most ten groups of seven. The do loop runs at least once, so 0 still yields
    // one byte.
    uint8_t groups[10];
    int n = 0;
    do {
        groups[n++] = static_cast<uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n > 1) {
        out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
    }
    out.push_back(groups[0]);
}

// Digits come out lowest first and are copied back in reverse. The largest 64-bit value has 20
// digits, which fits the buffer.
String UIntToStr(uint64_t v) {
    char16_t buf[24];
    int n = 0;
    do {
        buf[n++] = static_cast<char16_t>(u'0' + v % 10);
        v /= 10;
    } while (v != 0);
    String s;
    while (n > 0) {
        s.push_back(buf[--n]);
    }
    return s;
}

struct UpperPair {
    char32_t from;
    char32_t to;
};
// The entries must stay in ascending order of from, because UpperOf finds them by binary search;
// an entry out of order could make lookups miss.
constexpr UpperPair kUpperPairs[] = {
#include "signing/foundation/text/upper_case_table.inc"
};

// lower_bound stops at the first entry not below c, which may belong to a later character, hence
// the equality test. Characters without an entry map to themselves.
char32_t UpperOf(char32_t c) {
    const auto* end = std::end(kUpperPairs);
    const auto* it =
        std::lower_bound(std::begin(kUpperPairs), end, c, [](const UpperPair& p, char32_t v) { return p.from < v; });
    return (it != end && it->from == c) ? it->to : c;
}

// Values from 0x10000 up become a surrogate pair: the upper ten bits of c - 0x10000 go into the
// first unit and the lower ten into the second. 0x1F600 leaves 0xF600 and is written as D83D DE00.
void AppendCodePoint(String& out, char32_t c) {
    if (c >= 0x10000) {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(c));
    }
}

}  // namespace

// ----- texts -----------------------------------------------------------------------------------------

bool StringEquals(const String& a, const String& b) { return a == b; }

bool StringEquals(const String& a, const String& b, bool ignoreCase) {
    if (!ignoreCase) {
        return a == b;
    }
    // The size test has to come first, because EqualFolded reads the same number of units from
    // both texts.
    return a.size() == b.size() && EqualFolded(a.data(), b.data(), a.size());
}

int32_t StringIndexOf(const String& text, char16_t c) {
    const size_t p = text.find(c);
    return p == String::npos ? 0 : static_cast<int32_t>(p + 1);
}

int32_t StringIndexOf(const String& text, const String& sub) {
    if (sub.empty()) {
        return 0;
    }
    const size_t p = Find(text, sub);
    return p == String::npos ? 0 : static_cast<int32_t>(p + 1);
}

String StringInsert(const String& text, int32_t index, char16_t c) { return StringInsert(text, index, String(1, c)); }

String StringInsert(const String& text, int32_t index, const String& s) {
    String r = text;
    // Position 1 becomes offset 0. The clamp on the next line matters because insert throws for an
    // offset beyond the end.
    size_t at = index < 1 ? 0 : static_cast<size_t>(index - 1);
    at = std::min(at, r.size());
    r.insert(at, s);
    return r;
}

bool StringIsEmpty(const String& text) { return text.empty(); }

String StringRemove(const String& text, int32_t index, int32_t count) {
    // A start position outside the text removes nothing, even when the count would reach back into
    // it. An overlong count is cut by erase: removing 3 units at position 2 of "abcdef" leaves
    // "aef".
    if (index < 1 || count <= 0 || static_cast<size_t>(index) > text.size()) {
        return text;
    }
    String r = text;
    r.erase(static_cast<size_t>(index - 1), static_cast<size_t>(count));
    return r;
}

String WideStringRemove(const String& text, int32_t index, int32_t count) { return StringRemove(text, index, count); }

String StringToLower(const String& text) {
    String r = text;
    for (auto& c : r) {
        c = AsciiLower(c);
    }
    return r;
}

String StringToUpper(const String& text) {
    String r;
    r.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Joins a valid surrogate pair into one code point so that letters beyond 0xFFFF can be
        // looked up too. The extra increment skips the second half, which is already consumed.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        // A surrogate still seen here has no partner and is copied unchanged instead of being
        // looked up.
        AppendCodePoint(r, (c >= 0xD800 && c <= 0xDFFF) ? c : UpperOf(c));
    }
    return r;
}

bool StringEndsWith(const String& text, const String& suffix, bool ignoreCase) {
    // An empty suffix counts as no match, unlike in the usual library convention. The length test
    // also keeps the tail pointer inside the text.
    if (text.empty() || suffix.empty() || text.size() < suffix.size()) {
        return false;
    }
    const char16_t* tail = text.data() + (text.size() - suffix.size());
    return ignoreCase ? EqualFolded(tail, suffix.data(), suffix.size())
                      : std::equal(suffix.begin(), suffix.end(), tail);
}

bool StringStartsWith(const String& text, const String& prefix) { return StringStartsWith(text, prefix, false); }

bool StringStartsWith(const String& text, const String& prefix, bool ignoreCase) {
    if (text.empty() || prefix.empty() || text.size() < prefix.size()) {
        return false;
    }
    return ignoreCase ? EqualFolded(text.data(), prefix.data(), prefix.size())
                      : std::equal(prefix.begin(), prefix.end(), text.begin());
}

String StringSubstring(const String& text, int32_t from) {
    const size_t start = from < 1 ? 0 : static_cast<size_t>(from - 1);
    return start >= text.size() ? String() : text.substr(start);
}

String StringSubstring(const String& text, int32_t from, int32_t count) {
    // A start below 1 moves to the front without shortening count, so from -1 with count 3 still
    // returns the first three units.
    const size_t start = from < 1 ? 0 : static_cast<size_t>(from - 1);
    if (start >= text.size() || count <= 0) {
        return String();
    }
    return text.substr(start, static_cast<size_t>(count));
}

String StringTrim(const String& text) {
    size_t b = 0;
    size_t e = text.size();
    while (b < e && text[b] <= 32) {
        ++b;
    }
    while (e > b && text[e - 1] <= 32) {
        --e;
    }
    return text.substr(b, e - b);
}

bool StringSplitPV(const String& text, String& name, String& value) { return StringSplitPV(text, name, value, u'='); }

bool StringSplitPV(const String& text, String& name, String& value, char16_t separator) {
    const size_t p = text.find(separator);
    // Only the first separator splits, so "a=b=c" gives "a" and "b=c". "=b" and "a=" fail because
    // one side would be empty. Since value is cut from text after name is assigned, name must not
    // be the same object as text.
    if (p != String::npos && p > 0 && p + 1 < text.size()) {
        name = text.substr(0, p);
        value = text.substr(p + 1);
        return true;
    }
    name.clear();
    value.clear();
    return false;
}

std::vector<String> StringSplit(const String& text, char16_t separator) { return StringSplit(text, separator, false); }

// An empty text gives one empty part unless removeEmpty is set, so StrToOID may read the first
// part without checking. "a,,b" gives three parts, or two with removeEmpty.
std::vector<String> StringSplit(const String& text, char16_t separator, bool removeEmpty) {
    std::vector<String> parts;
    size_t start = 0;
    for (;;) {
        const size_t p = text.find(separator, start);
        String part = text.substr(start, p == String::npos ? String::npos : p - start);
        if (!removeEmpty || !part.empty()) {
            parts.push_back(std::move(part));
        }
        if (p == String::npos) {
            break;
        }
        // After a separator at the very end, start equals the text size. The next find then fails
        // and substr returns the empty last part.
        start = p + 1;
    }
    return parts;
}

String StringReplace(const String& text, const String& oldPattern, const String& newPattern) {
    // An empty pattern would match at every offset without moving i forward, and the loop would
    // never end.
    if (oldPattern.empty()) {
        return text;
    }
    String r;
    size_t i = 0;
    while (i < text.size()) {
        // Near the end compare sees fewer units than the pattern has and reports a difference, so
        // no bounds test is needed. In "aaa", replacing "aa" with "b" gives "ba".
        if (text.compare(i, oldPattern.size(), oldPattern) == 0) {
            r += newPattern;
            i += oldPattern.size();
        } else {
            r.push_back(text[i]);
            ++i;
        }
    }
    return r;
}

void ParseURL(const String& url, bool loneNameIsPath, String& protocol, String& username, String& password,
              String& host, uint16_t& port, String& path, String& anchor, String& parameters) {
    ParseURL(url, loneNameIsPath, protocol, username, password, host, port, path, anchor, parameters, u"http");
}

void ParseURL(const String& url, bool loneNameIsPath, String& protocol, String& username, String& password,
              String& host, uint16_t& port, String& path, String& anchor, String& parameters,
              const String& defaultProtocol) {
    // Outputs are reset before url is read, so url must not be the same object as one of them.
    // They are also filled step by step: when the port raises, the parts found earlier stay
    // assigned.
    protocol = defaultProtocol;
    username.clear();
    password.clear();
    host.clear();
    parameters.clear();
    anchor.clear();
    port = 0;
    path = u"/";
    if (url.empty()) {
        return;
    }
    String s = StringTrim(url);
    // Dropping only the dot turns "./a" into "/a", which the later steps read as an empty host
    // with the path "/a".
    if (s.compare(0, 2, u"./") == 0) {
        s.erase(0, 1);
    }

    const size_t scheme = Find(s, u"://");
    const bool hadScheme = scheme != String::npos;
    if (hadScheme) {
        protocol = s.substr(0, scheme);
        s.erase(0, scheme + 3);
    } else if (s.compare(0, 2, u"//") == 0) {
        s.erase(0, 2);
    }

    String userInfo;
    {
        const size_t at = s.find(u'@');
        const size_t slash = s.find(u'/');
        // An "@" after the first slash belongs to the path and does not introduce user
        // information.
        if (at != String::npos && (slash == String::npos || at < slash)) {
            userInfo = s.substr(0, at);
            s.erase(0, at + 1);
        }
    }

    bool bracketed = false;
    // A bracketed host contains colons of its own, so it is taken out before the port is searched.
    // "[::1]:8443/x" gives the host "::1" and leaves ":8443/x"; the bracketed flag keeps later
    // branches from overwriting that host.
    if (!s.empty() && s[0] == u'[') {
        const size_t close = s.find(u']');
        if (close != String::npos) {
            host = s.substr(1, close - 1);
            s.erase(0, close + 1);
            bracketed = true;
        }
    }

    {
        const size_t hash = s.find(u'#');
        size_t query = s.find(u'?');
        if (query != String::npos && hash != String::npos && query > hash) {
            query = String::npos;  // a "?" inside the anchor belongs to it
        }
        if (query != String::npos) {
            parameters = s.substr(query, hash == String::npos ? String::npos : hash - query);
        }
        if (hash != String::npos) {
            anchor = s.substr(hash + 1);
        }
        // npos is the largest size_t, so the minimum picks whichever mark exists and comes first.
        // Cutting here keeps a "/" or ":" in the query or anchor out of the host and port search
        // below: "a/b?x=1#top" leaves "a/b".
        const size_t cut = std::min(query, hash);
        if (cut != String::npos) {
            s.erase(cut);
        }
    }

    const size_t slash = s.find(u'/');
    const size_t colon = s.find(u':');
    if (slash != String::npos || colon != String::npos || hadScheme) {
        // A colon introduces a port only when it precedes the first slash; a later one is part of
        // the path.
        if (colon != String::npos && (slash == String::npos || colon < slash)) {
            if (!bracketed) {
                host = s.substr(0, colon);
            }
            const size_t portEnd = slash == String::npos ? s.size() : slash;
            // For "host:8080/a" the colon is at 4 and the slash at 9, so four units from offset 5
            // are read. An empty port, as in "host:/a", raises EConvertError, and 65537 is reduced
            // to 1.
            port = static_cast<uint16_t>(StrToIntStrict(s.substr(colon + 1, portEnd - colon - 1)) & 0xFFFF);
            path = slash == String::npos ? String() : s.substr(slash);
        } else if (slash == String::npos) {
            if (!bracketed) {
                host = s;
            }
            path = u"/";
        } else {
            if (!bracketed) {
                host = s.substr(0, slash);
            }
            path = s.substr(slash);
        }
    } else if (loneNameIsPath) {
        if (!bracketed) {
            host.clear();
        }
        path = s;
    } else if (!bracketed) {
        host = s;
    }
    if (path.empty()) {
        path = u"/";
    }

    // Only the first colon divides the user information, so "user:a:b" gives the password "a:b".
    const size_t sep = userInfo.find(u':');
    if (sep == String::npos) {
        username = userInfo;
    } else {
        username = userInfo.substr(0, sep);
        password = userInfo.substr(sep + 1);
    }
}

// The last two outputs stand in the opposite order to the other overloads. Both are String
// references, so the compiler does not notice when a caller swaps them.
void ParseURL(const String& url, String& protocol, String& username, String& password, String& host, uint16_t& port,
              String& path, String& parameters, String& anchor) {
    ParseURL(url, false, protocol, username, password, host, port, path, anchor, parameters);
}

bool DomainNameMatchesCertSN(const String& domainName, const String& certName) {
    const String d = StringToLower(StringTrim(domainName));
    const String c = StringToLower(StringTrim(certName));
    // Must run before the equality test, or a domain name holding "*" would match an identical
    // certificate name.
    if (d.empty() || c.empty() || d.find(u'*') != String::npos) {
        return false;
    }
    if (d == c) {
        return true;
    }
    if (c.find(u'*') == String::npos) {
        return false;
    }
    ptrdiff_t i = static_cast<ptrdiff_t>(d.size()) - 1;
    ptrdiff_t j = static_cast<ptrdiff_t>(c.size()) - 1;
    while (j >= 0) {
        if (c[j] == u'*') {
            // A star takes units up to the previous dot and may take none. It never crosses a
            // label: with "a.b.example.com" it stops before "b", "a." remains and the final test
            // fails.
            while (i >= 0 && d[i] != u'.') {
                --i;
            }
        } else {
            if (i < 0 || d[i] != c[j]) {
                return false;
            }
            --i;
        }
        --j;
    }
    return i < 0;
}

String PathLastComponent(const String& path) {
    size_t end = path.size();
    // Only one trailing separator is dropped, so "a/b/" gives "b" but "a//" gives an empty text.
    if (end > 0 && (path[end - 1] == u'/' || path[end - 1] == u'\\')) {
        --end;
    }
    const String body = path.substr(0, end);
    const size_t p = body.find_last_of(u"/\\");
    return p == String::npos ? body : body.substr(p + 1);
}

// ----- byte arrays -----------------------------------------------------------------------------------

ByteArray SgCopy(const ByteArray& data, int32_t offset, int32_t count) {
    if (offset < 0 || count <= 0 || static_cast<size_t>(offset) >= data.size()) {
        return ByteArray();
    }
    // The guard above ensures offset is below the size, so the subtraction cannot wrap. Offset 2
    // and count 5 on four bytes copy two.
    const size_t n = std::min(static_cast<size_t>(count), data.size() - static_cast<size_t>(offset));
    return ByteArray(data.begin() + offset, data.begin() + offset + static_cast<ptrdiff_t>(n));
}

ByteArray SgCopy(const ByteArray& data) { return data; }

int32_t SgPos(const ByteArray& pattern, const ByteArray& data, int32_t start) {
    // The order of the tests matters: start is known to lie inside data before the remaining
    // length is computed from it.
    if (pattern.empty() || data.empty() || start < 0 || static_cast<size_t>(start) >= data.size() ||
        pattern.size() > data.size() - static_cast<size_t>(start)) {
        return -1;
    }
    const auto it = std::search(data.begin() + start, data.end(), pattern.begin(), pattern.end());
    // The result counts from the beginning of data, not from start, so a caller can pass it plus
    // one as the next start.
    return it == data.end() ? -1 : static_cast<int32_t>(it - data.begin());
}

int32_t SgPos(uint8_t b, const ByteArray& data) {
    const auto it = std::find(data.begin(), data.end(), b);
    return it == data.end() ? -1 : static_cast<int32_t>(it - data.begin());
}

// ----- object identifiers ----------------------------------------------------------------------------

String OIDToStr(const ByteArray& oid) {
    String text;
    size_t i = 0;
    bool first = true;
    while (i < oid.size()) {
        uint64_t v = 0;
        for (;;) {
            const uint8_t b = oid[i++];
            v = (v << 7) | (b & 0x7F);
            // Stops at a byte without the continuation bit, or at the end of the input, so a
            // truncated last group never reads past the array.
            if ((b & 0x80) == 0 || i >= oid.size()) {
                break;
            }
        }
        if (first) {
            // The first sub-identifier holds two arcs as 40 * arc1 + arc2. 42 gives "1.2", and
            // everything from 80 up belongs to arc 2, so 1079 gives "2.999".
            const uint64_t arc1 = v < 40 ? 0 : (v < 80 ? 1 : 2);
            text = UIntToStr(arc1) + u"." + UIntToStr(v - 40 * arc1);
            first = false;
        } else {
            text += u".";
            text += UIntToStr(v);
        }
    }
    return text;
}

ByteArray StrToOID(const String& text) {
    const std::vector<String> parts = StringSplit(text, u'.');
    // A text without a second part has an empty second arc, which is not a number.
    const String second = parts.size() > 1 ? parts[1] : String();
    bool neg1 = false;
    bool neg2 = false;
    uint64_t arc1 = 0;
    uint64_t arc2 = 0;
    // Both leading arcs are parsed before their ranges are checked, so "3.x" raises EConvertError
    // and not EVrOIDError.
    if (!ParseArc(parts[0], neg1, arc1)) {
        throw EConvertError(Format(u"'%s' is not a valid integer value", {parts[0]}));
    }
    if (!ParseArc(second, neg2, arc2)) {
        throw EConvertError(Format(u"'%s' is not a valid integer value", {second}));
    }
    // The last condition leaves room for the 40 * arc1 added below, which is at most 80, so the
    // sum cannot wrap.
    if (neg1 || arc1 > 2 || neg2 || (arc1 < 2 && arc2 >= 40) || arc2 > std::numeric_limits<uint64_t>::max() - 80) {
        throw EVrOIDError(String(kInvalidObjectIdentifier));
    }
    ByteArray out;
    AppendBase128(out, 40 * arc1 + arc2);
    // The first two arcs are already packed together, so this starts at the third. "1.2.840" ends
    // up as 2A 86 48 in hex, and a trailing dot leaves an empty part that raises EConvertError.
    for (size_t k = 2; k < parts.size(); ++k) {
        bool negative = false;
        uint64_t arc = 0;
        if (!ParseArc(parts[k], negative, arc)) {
            throw EConvertError(Format(u"'%s' is not a valid integer value", {parts[k]}));
        }
        // Here "-0" is accepted and written as 0, while a minus sign on either of the first two
        // arcs is refused whatever the value.
        if (negative && arc != 0) {
            throw EVrOIDError(String(kInvalidObjectIdentifier));
        }
        AppendBase128(out, arc);
    }
    return out;
}

}  // namespace vr
