// Base and scalar PDF objects, byte classes and byte-buffer routines.
#include "signing/pdf/pdf_objects.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "signing/pdf/pdf_file.h"

namespace vr {

namespace pdfchar {
namespace {
// Builds the class table at compile time. Flags are OR-ed together because a byte may belong to
// several classes: '7' ends up as kDigit | kHex | kOct, and 0x0A as kSpace | kEol. Bytes left at 0
// are regular characters.
constexpr auto MakeTable() {
    std::array<uint8_t, 256> t{};
    for (int c : {0x00, 0x09, 0x0A, 0x0C, 0x0D, 0x20})
        t[c] |= kSpace;
    for (int c : {'%', '(', ')', '/', '<', '>', '[', ']', '{', '}'})
        t[c] |= kDelim;
    for (int c = '0'; c <= '9'; ++c)
        t[c] |= kDigit | kHex;
    for (int c = '0'; c <= '7'; ++c)
        t[c] |= kOct;
    for (int c = 'a'; c <= 'f'; ++c)
        t[c] |= kHex;
    for (int c = 'A'; c <= 'F'; ++c)
        t[c] |= kHex;
    t[0x0A] |= kEol;
    t[0x0D] |= kEol;
    return t;
}
constexpr auto kBuilt = MakeTable();
}  // namespace
// The header declares a plain array, so the computed values are spelled out here eight at a time.
// Every initializer is a constant expression, which means the table is ready before dynamic
// initialization and static constructors elsewhere may already use it.
const uint8_t kTable[256] = {
#define R(i) \
    kBuilt[i], kBuilt[i + 1], kBuilt[i + 2], kBuilt[i + 3], kBuilt[i + 4], kBuilt[i + 5], kBuilt[i + 6], kBuilt[i + 7]
    R(0),   R(8),   R(16),  R(24),  R(32),  R(40),  R(48),  R(56),  R(64),  R(72),  R(80),
    R(88),  R(96),  R(104), R(112), R(120), R(128), R(136), R(144), R(152), R(160), R(168),
    R(176), R(184), R(192), R(200), R(208), R(216), R(224), R(232), R(240), R(248)
#undef R
};
}  // namespace pdfchar

// ----- byte buffers ---------------------------------------------------------------------------------
namespace {
// Makes index `needed` valid, so the size ends up strictly greater than `needed`. Growth by a
// quarter keeps repeated single-byte appends cheap: an empty buffer goes to 128 bytes, and a full
// one of 128 goes to 128 + 32 + 1 = 161.
void GrowFor(ByteArray& buffer, int64_t needed) {
    int64_t L = static_cast<int64_t>(buffer.size());
    if (L > needed) {
        return;
    }
    int64_t n = std::max<int64_t>({128, L + L / 4 + 1, needed + 1});
    buffer.resize(static_cast<size_t>(n));
}
const char* kHexDigits = "0123456789ABCDEF";
}  // namespace

// Here buffer.size() is the capacity and `count` the number of bytes in use. The caller keeps both
// together and calls NormB at the end to cut off the unused tail.
void AddB(ByteArray& buffer, int64_t& count, uint8_t b) {
    GrowFor(buffer, count);
    buffer[static_cast<size_t>(count)] = b;
    ++count;
}

void AddB(ByteArray& buffer, int64_t& count, const ByteArray& source) {
    int64_t n = count + static_cast<int64_t>(source.size());
    if (static_cast<int64_t>(buffer.size()) < n) {
        GrowFor(buffer, n);
    }
    if (!source.empty()) {
        std::memcpy(buffer.data() + count, source.data(), source.size());
    }
    count = n;
}

// The result has exactly `count` bytes. A count beyond the buffer is padded with zeros, and a
// negative one gives an empty array.
ByteArray NormB(const ByteArray& buffer, int64_t count) {
    ByteArray r(static_cast<size_t>(std::max<int64_t>(count, 0)), 0);
    int64_t n = std::min<int64_t>(count, static_cast<int64_t>(buffer.size()));
    if (n > 0) {
        std::memcpy(r.data(), buffer.data(), static_cast<size_t>(n));
    }
    return r;
}

// The count is clipped to what the source still holds and what the destination can still take, so
// the destination never grows. A negative index or an empty range copies nothing. memmove lets
// both arguments be the same array with overlapping ranges.
void ArrCpy(const ByteArray& source, int64_t sourceIndex, ByteArray& dest, int64_t count, int64_t destIndex) {
    int64_t n = std::min(
        {count, static_cast<int64_t>(source.size()) - sourceIndex, static_cast<int64_t>(dest.size()) - destIndex});
    if (n <= 0 || sourceIndex < 0 || destIndex < 0) {
        return;
    }
    std::memmove(dest.data() + destIndex, source.data() + sourceIndex, static_cast<size_t>(n));
}

bool ArrCmp(const ByteArray& a, const ByteArray& b) { return a == b; }

void WriteArr(TStream& s, const ByteArray& a) {
    if (!a.empty()) {
        s.WriteBuffer(a.data(), static_cast<int64_t>(a.size()));
    }
}

void WriteArr(TStream& s, const TPDFBytes& a) {
    if (!a.empty()) {
        s.WriteBuffer(a.data(), static_cast<int64_t>(a.size()));
    }
}

// The current size of the array is the number of bytes asked for, so the caller must size it
// first. The array is not shortened after a short read; the answer tells how much of it is filled.
int64_t ReadArr(TStream& s, ByteArray& a) {
    if (a.empty()) {
        return 0;
    }
    return s.Read(a.data(), static_cast<int64_t>(a.size()));
}

// Gives three digits even for small values, so that a digit following the escape in a string is
// not taken as part of it. 0xE9 gives "351" and 0x01 gives "001".
ByteArray tooct(uint8_t b) {
    return ByteArray{static_cast<uint8_t>('0' + (b >> 6)), static_cast<uint8_t>('0' + ((b >> 3) & 7)),
                     static_cast<uint8_t>('0' + (b & 7))};
}

// Strips both ends and leaves inner bytes alone. The set is narrower than cndSps: a form feed
// (0x0C) stops the trimming.
void TrimArray(ByteArray& a) {
    auto trim = [](uint8_t c) {
        return c == 0x00 || c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20;
    };
    size_t b = 0;
    size_t e = a.size();
    while (b < e && trim(a[b]))
        ++b;
    while (e > b && trim(a[e - 1]))
        --e;
    if (b == 0 && e == a.size()) {
        return;
    }
    a = ByteArray(a.begin() + static_cast<std::ptrdiff_t>(b), a.begin() + static_cast<std::ptrdiff_t>(e));
}

// Escapes white space, delimiters and '#' itself as '#' plus two hex digits, so that DecodeName
// gets the same bytes back: "A B" becomes "A#20B". Other bytes, including those above 0x7E, pass
// through unchanged. The leading '/' is not added here.
std::string FormatNameBytes(std::string_view name) {
    std::string r;
    r.reserve(name.size());
    for (unsigned char c : name) {
        if (cndSpsDelims(c) || c == '#') {
            r.push_back('#');
            r.push_back(kHexDigits[c >> 4]);
            r.push_back(kHexDigits[c & 15]);
        } else {
            r.push_back(static_cast<char>(c));
        }
    }
    return r;
}

String FormatName(const String& name) { return WidenOf(FormatNameBytes(NarrowOf(name))); }

// Lossy above U+00FF: U+20AC becomes the byte 0xAC. Text that came from WidenOf survives the round
// trip unchanged.
std::string NarrowOf(const String& s) {
    std::string r(s.size(), '\0');
    for (size_t i = 0; i < s.size(); ++i)
        r[i] = static_cast<char>(s[i] & 0xFF);
    return r;
}

String WidenOf(std::string_view s) {
    String r(s.size(), u'\0');
    // The cast to unsigned char prevents sign extension where char is signed: 0xE9 must become
    // U+00E9, not U+FFE9.
    for (size_t i = 0; i < s.size(); ++i)
        r[i] = static_cast<unsigned char>(s[i]);
    return r;
}

// ----- base -----------------------------------------------------------------------------------------
TVrPDFObject::TVrPDFObject(TVrPDFFile* owner) : FFile(owner) {
    if (!owner) {
        throw EAssertionFailed(u"PDF object without owner");
    }
    owner->RegisterOwned(this);
    sp_after = std::string_view(owner->NewLine());
    sp_between = sp_after;
}

TVrPDFObject::~TVrPDFObject() = default;

ByteArray TVrPDFObject::GetData() { return ByteArray(FData); }
void TVrPDFObject::SetData(const ByteArray& value) { FData = value; }
void TVrPDFObject::Refresh() {}
// Default for classes without a copy of their own, such as the end markers: copying one is an
// error rather than a silent null.
TVrPDFObject* TVrPDFObject::CreateCopy() { throw EVrPDFError(kPDFErrorBase + 1, sPDFFailedToClone); }

// Records where the text lands in the stream, so Offset() and Size() describe the last write.
// Refresh has to come before the size is taken because it may regenerate FData.
void TVrPDFObject::Write(TStream& s, bool assemble) {
    if (assemble) {
        Refresh();
    }
    FOffset = s.Position();
    // The size covers the text alone; the separator written after it is not counted.
    FSize = static_cast<int64_t>(FData.size());
    WriteArr(s, FData);
    if (!sp_after.empty()) {
        WriteArr(s, sp_after);
    }
}

// Copies spacing, error flag and tag, but neither text nor position. The copy starts detached, and
// its class must then fill in FData itself. With FParent null, the setters used for that do not
// refresh a container.
void TVrPDFObject::CopyBaseProps(const TVrPDFObject& source, TVrPDFObject& copy) const {
    copy.FParent = nullptr;
    copy.FData.clear();
    copy.sp_after = source.sp_after;
    copy.sp_between = source.sp_between;
    copy.ftypeerr = source.ftypeerr;
    copy.FTag = source.FTag;
    copy.FOffset = 0;
    copy.FSize = 0;
    copy.FOrigOffset = 0;
}

// ----- null, boolean --------------------------------------------------------------------------------
TVrPDFObject* TVrPDFNull::CreateCopy() {
    auto* c = new TVrPDFNull(FFile);
    CopyBaseProps(*this, *c);
    c->SetRawData(ToBytes("null"));
    return c;
}

// Exact, case-sensitive comparison: any text other than "true" reads as false.
bool TVrPDFBoolean::rBool() const { return FData.view() == "true"; }
void TVrPDFBoolean::wBool(bool v) { FData = std::string_view(v ? "true" : "false"); }
TVrPDFObject* TVrPDFBoolean::CreateCopy() {
    auto* c = new TVrPDFBoolean(FFile);
    CopyBaseProps(*this, *c);
    c->wBool(rBool());
    return c;
}

// ----- numbers --------------------------------------------------------------------------------------
namespace {
// Decimal syntax: optional sign, digits, optional fraction, optional exponent; at least one digit.
bool ParseDecimal(const TPDFBytes& d, double& out) {
    size_t i = 0;
    size_t n = d.size();
    if (n == 0) return false;
    bool neg = false;
    if (d[i] == '+' || d[i] == '-') {
        neg = d[i] == '-';
        ++i;
    }
    // Most numbers are short integers: exact in a double, so summed digit by digit.
    if (n - i >= 1 && n - i <= 15) {
        const uint8_t* p = d.data();
        int64_t iv = 0;
        size_t k = i;
        while (k < n && isdigit_pdf(p[k]))
            iv = iv * 10 + (p[k++] - '0');
        if (k == n) {
            double v = static_cast<double>(iv);
            out = neg ? -v : v;
            return true;
        }
    }
    size_t digits = 0;
    // Collects the number without its sign, since from_chars rejects a leading '+'. The sign is
    // applied at the end. from_chars also ignores the locale, so '.' is the decimal point
    // everywhere.
    std::string text;
    while (i < n && isdigit_pdf(d[i])) {
        text.push_back(static_cast<char>(d[i++]));
        ++digits;
    }
    if (i < n && d[i] == '.') {
        text.push_back('.');
        ++i;
        while (i < n && isdigit_pdf(d[i])) {
            text.push_back(static_cast<char>(d[i++]));
            ++digits;
        }
    }
    // A digit on either side of the point is enough: "5." and ".5" pass, while ".", "-" and "+."
    // fail.
    if (digits == 0) return false;
    if (i < n && (d[i] == 'e' || d[i] == 'E')) {
        text.push_back('e');
        ++i;
        if (i < n && (d[i] == '+' || d[i] == '-')) text.push_back(static_cast<char>(d[i++]));
        size_t ed = 0;
        while (i < n && isdigit_pdf(d[i])) {
            text.push_back(static_cast<char>(d[i++]));
            ++ed;
        }
        if (ed == 0) return false;
    }
    // The whole text must be consumed; trailing bytes, even white space, make it no number.
    if (i != n) return false;
    if (text[0] == '.') text.insert(text.begin(), '0');
    double v = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    if (res.ec == std::errc::result_out_of_range) {
        v = std::numeric_limits<double>::infinity();
    } else if (res.ec != std::errc()) {
        return false;
    }
    out = neg ? -v : v;
    return true;
}

// The integer syntax: white space, at most one sign, digits, white space.
bool ScanInteger(const TPDFBytes& d, bool& neg, std::string& digits) {
    size_t i = 0;
    size_t n = d.size();
    int signs = 0;
    neg = false;
    // White space and the sign may mix here, so "- 5" is accepted as -5, while a second sign as in
    // "--5" is refused.
    while (i < n && (cndSps(d[i]) || d[i] == '+' || d[i] == '-')) {
        if (d[i] == '+' || d[i] == '-') {
            if (++signs > 1) return false;
            neg = d[i] == '-';
        }
        ++i;
    }
    while (i < n && isdigit_pdf(d[i]))
        digits.push_back(static_cast<char>(d[i++]));
    while (i < n && cndSps(d[i]))
        ++i;
    return i == n && !digits.empty();
}
}  // namespace

bool PdfNumberValue(std::string_view text, double& out) {
    // A failed parse leaves `out` at 0, the same value rReal gives for such text.
    out = 0;
    return ParseDecimal(TPDFBytes(text), out);
}

// Keeps the text even when it is no number, so it can still be written back as it was. The failure
// shows in TypeErr(), and rReal then answers 0.
void TVrPDFReal::SetData(const ByteArray& value) {
    FData = value;
    double v;
    ftypeerr = !ParseDecimal(FData, v);
}

double TVrPDFReal::rReal() {
    double v = 0;
    if (!ParseDecimal(FData, v)) return 0;
    return v;
}

// Writes plain decimal notation, as PDF numbers have no exponent form. The value is first
// formatted in scientific notation to get its significant digits and exponent, then the decimal
// point is placed by hand. Zero, infinities and NaN are written as "0".
void TVrPDFReal::wReal(double v) {
    std::string out;
    if (v == 0 || !std::isfinite(v)) {
        out = "0";
    } else {
        bool neg = v < 0;
        char buf[64];
        // 14 digits after the point make 15 significant ones, few enough to hide binary rounding
        // noise: 0.1 + 0.2 comes out as 3.00000000000000e-01 and is written as "0.3".
        auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 14);
        std::string sci(buf, res.ptr);
        // d.dddddddddddddde[+-]xx
        size_t epos = sci.find('e');
        std::string mant;
        for (size_t i = 0; i < epos; ++i) {
            if (sci[i] != '.') mant.push_back(sci[i]);
        }
        int exp = std::stoi(sci.substr(epos + 1));
        // Trailing zeros go here; those that belong to a large integer are put back below from the
        // exponent.
        while (mant.size() > 1 && mant.back() == '0')
            mant.pop_back();
        // value = 0.mant * 10^(exp+1)
        int pointPos = exp + 1;  // digits before the decimal point
        std::string digits;
        // Three positions of the point. 0.05 has mant "5" and pointPos -1, giving "0." + "0" +
        // "5". 1200 has mant "12" and pointPos 4, so two zeros are appended. 595.28 has mant
        // "59528" and pointPos 3, which splits it into "595" and "28".
        if (pointPos <= 0) {
            digits = "0." + std::string(static_cast<size_t>(-pointPos), '0') + mant;
        } else if (static_cast<size_t>(pointPos) >= mant.size()) {
            digits = mant + std::string(static_cast<size_t>(pointPos) - mant.size(), '0');
        } else {
            digits = mant.substr(0, static_cast<size_t>(pointPos)) + "." + mant.substr(static_cast<size_t>(pointPos));
        }
        out = (neg ? "-" : "") + digits;
    }
    FData = std::string_view(out);
    ftypeerr = false;
    // The setters for new values pass the change on to the container through Refresh. SetData does
    // not, so a caller using it has to refresh the container where that matters.
    if (FParent) FParent->Refresh();
}

int32_t TVrPDFReal::e2i() {
    // Halves go up: 2.5 -> 3, -2.5 -> -2.
    double x = rReal();
    // The fraction is tested exactly because std::round moves halves away from zero and would turn
    // -2.5 into -3. Other fractions round to the nearest integer: -2.7 gives -3.
    double frac = x - std::trunc(x);
    double r = (frac == 0.5 || frac == -0.5) ? x + 0.5 : std::round(x);
    // Values outside the 32-bit range are clamped before the cast, which would otherwise be
    // undefined behaviour. An infinite value from rReal ends up at a limit too.
    if (!(r >= static_cast<double>(INT32_MIN))) return INT32_MIN;
    if (!(r <= static_cast<double>(INT32_MAX))) return INT32_MAX;
    return static_cast<int32_t>(r);
}

void TVrPDFReal::i2e(int32_t v) {
    FData = std::string_view(std::to_string(v));
    ftypeerr = false;
    if (FParent) FParent->Refresh();
}

void TVrPDFReal::SetInt64(int64_t v) {
    FData = std::string_view(std::to_string(v));
    ftypeerr = false;
    if (FParent) FParent->Refresh();
}

// Tests the text, not the value: "5.0" is no integer here. Up to nine digits always fit in 32
// bits, ten need the range check (2147483647 passes, 2147483648 does not), and longer texts are
// refused even if they begin with zeros.
bool TVrPDFReal::fIsInt() const {
    bool neg;
    std::string digits;
    if (!ScanInteger(FData, neg, digits)) return false;
    if (digits.size() <= 9) return true;
    if (digits.size() > 10) return false;
    int64_t v = std::stoll(digits);
    if (neg) v = -v;
    return v >= INT32_MIN && v <= INT32_MAX;
}

bool TVrPDFReal::IsInt64(int64_t& value) const {
    bool neg;
    std::string digits;
    if (!ScanInteger(FData, neg, digits)) return false;
    // Leading zeros do not count toward the limit, so zero-padded offsets such as
    // "00000000000000000042" are accepted. Any 18 digits fit in int64_t, so stoll cannot overflow.
    // When the answer is false, `value` is left untouched.
    size_t first = digits.find_first_not_of('0');
    if (first != std::string::npos && digits.size() - first > 18) return false;
    int64_t v = first == std::string::npos ? 0 : std::stoll(digits.substr(first));
    value = neg ? -v : v;
    return true;
}

// The copy gets newly formatted text instead of the source's spelling: "1.50" is copied as "1.5"
// and "+7" as "7".
TVrPDFObject* TVrPDFReal::CreateCopy() {
    auto* c = new TVrPDFReal(FFile);
    CopyBaseProps(*this, *c);
    if (fIsInt()) {
        c->i2e(e2i());
    } else {
        c->wReal(rReal());
    }
    return c;
}

// ----- strings --------------------------------------------------------------------------------------
bool TVrPDFString::Decode(ByteArray& out) {
    const TPDFBytes& d = FData;
    out.clear();
    size_t n = d.size();
    if (n < 2) return false;
    if (d[0] == '(') {
        int depth = 0;
        size_t i = 1;
        while (i < n) {
            uint8_t c = d[i];
            if (c == ')') {
                // Closes at the matching parenthesis, or at the last byte even if inner ones are
                // still open: "(a(b)" gives "a(b". Balanced inner parentheses are part of the
                // value.
                if (depth == 0 || i == n - 1) return true;
                --depth;
                out.push_back(c);
                ++i;
            } else if (c == '(') {
                ++depth;
                out.push_back(c);
                ++i;
            } else if (c == '\\') {
                if (i + 1 >= n) return false;
                uint8_t e = d[i + 1];
                i += 2;
                switch (e) {
                // A backslash before a line end continues the string on the next line and adds
                // nothing to the value. CR LF counts as one line end.
                case '\n': break;
                case '\r':
                    if (i < n && d[i] == '\n') ++i;
                    break;
                case 'b': out.push_back(0x08); break;
                case 'f': out.push_back(0x0C); break;
                case 'n': out.push_back(0x0A); break;
                case 'r': out.push_back(0x0D); break;
                case 't': out.push_back(0x09); break;
                default:
                    if (isoct(e)) {
                        unsigned v = e - '0';
                        // Takes up to two more octal digits and stops at the first other byte:
                        // "\53" is 5 * 8 + 3 = 43, a '+'. Values above 255 keep their low eight
                        // bits, so "\777" gives 0xFF.
                        for (int k = 0; k < 2 && i < n && isoct(d[i]); ++k)
                            v = v * 8 + (d[i++] - '0');
                        out.push_back(static_cast<uint8_t>(v & 0xFF));
                    } else {
                        // An unknown escape drops the backslash and keeps the byte. This branch
                        // also handles "\(", "\)" and "\\".
                        out.push_back(e);
                    }
                }
            } else if (c == '\r') {
                // An unescaped CR or CR LF in the text reads as a single LF. A real CR in the
                // value therefore has to be written as "\r", which wStrBytes does.
                out.push_back('\n');
                ++i;
                if (i < n && d[i] == '\n') ++i;
            } else {
                out.push_back(c);
                ++i;
            }
        }
        return false;
    }
    // A second '<' would open a dictionary, not a hexadecimal string.
    if (d[0] == '<' && d[1] != '<') {
        size_t i = 1;
        int half = -1;
        while (i < n && ishex(d[i])) {
            uint8_t c = d[i];
            // Setting bit 0x20 lowercases a letter, so both cases share one formula: 'B' becomes
            // 'b', 1 + 10 = 11.
            int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
            if (half < 0) {
                half = v;
            } else {
                out.push_back(static_cast<uint8_t>(half * 16 + v));
                half = -1;
            }
            ++i;
        }
        if (i >= n || d[i] != '>') {
            out.clear();
            return false;
        }
        // An odd last digit counts as the high half of a byte: "<ABC>" gives AB C0.
        if (half >= 0) out.push_back(static_cast<uint8_t>(half * 16));
        // Remembers the syntax, so a later wStrBytes writes the new value in hexadecimal as well.
        Encoding = TPDFStringEncoding::seHexadecimal;
        return true;
    }
    return false;
}

// Decodes the text anew on each call and updates ftypeerr as a side effect. Malformed text yields
// an empty array, so a caller must look at TypeErr() to tell it from an empty string.
ByteArray TVrPDFString::StrBytes() {
    ByteArray out;
    ftypeerr = true;
    if (Decode(out)) {
        ftypeerr = false;
        return out;
    }
    return {};
}

String TVrPDFString::rStr() { return StringOfBytes(StrBytes()); }

// Inverse of Decode: Encoding selects the form, and the result replaces the stored text.
// Parentheses are escaped even when balanced, so the value never depends on nesting.
void TVrPDFString::wStrBytes(const ByteArray& b) {
    ByteArray d;
    d.reserve(b.size() + 2);
    if (Encoding == TPDFStringEncoding::seHexadecimal) {
        d.push_back('<');
        for (uint8_t c : b) {
            d.push_back(static_cast<uint8_t>(kHexDigits[c >> 4]));
            d.push_back(static_cast<uint8_t>(kHexDigits[c & 15]));
        }
        d.push_back('>');
    } else {
        d.push_back('(');
        for (uint8_t c : b) {
            switch (c) {
            case 0x08: Append(d, "\\b"); break;
            case 0x09: Append(d, "\\t"); break;
            case 0x0A: Append(d, "\\n"); break;
            case 0x0C: Append(d, "\\f"); break;
            case 0x0D: Append(d, "\\r"); break;
            case '(': Append(d, "\\("); break;
            case ')': Append(d, "\\)"); break;
            case '\\': Append(d, "\\\\"); break;
            default:
                // Only seOctal escapes bytes outside printable ASCII, 0x01 becoming "\001". With
                // seBinary they are stored as they are, apart from the control characters handled
                // above.
                if (Encoding == TPDFStringEncoding::seOctal && (c < 0x20 || c > 0x7E)) {
                    d.push_back('\\');
                    Append(d, tooct(c));
                } else {
                    d.push_back(c);
                }
            }
        }
        d.push_back(')');
    }
    FData = std::move(d);
    ftypeerr = false;
}

void TVrPDFString::wStr(const String& v) { wStrBytes(BytesOfString(v)); }

void TVrPDFString::SetData(const ByteArray& value) {
    FData = value;
    // Called for its side effects: it sets ftypeerr and, for a hexadecimal text, Encoding. The
    // decoded bytes are dropped.
    StrBytes();
}

TVrPDFObject* TVrPDFString::CreateCopy() {
    auto* c = new TVrPDFString(FFile);
    CopyBaseProps(*this, *c);
    // Must precede wStrBytes, which picks the syntax from the copy's Encoding.
    c->Encoding = Encoding;
    c->OrigStr = OrigStr;
    c->wStrBytes(StrBytes());
    return c;
}

// ----- comments -------------------------------------------------------------------------------------
TVrPDFComment::TVrPDFComment(TVrPDFFile* owner) : TVrPDFObject(owner) {
    FKind = TPDFKind::Comment;
    // A comment carries its line end inside its own text, as wCmt appends it, so no separator
    // follows.
    sp_after.clear();
}

// Returns what follows the '%', including any line end kept in the text. Text without a leading
// '%' sets the error flag and gives an empty array.
ByteArray TVrPDFComment::rCmt() {
    if (FData.empty() || FData[0] != '%') {
        ftypeerr = true;
        return {};
    }
    ftypeerr = false;
    return ByteArray(FData.begin() + 1, FData.end());
}

void TVrPDFComment::wCmt(const ByteArray& v) {
    ByteArray d{'%'};
    Append(d, v);
    Append(d, FFile->NewLine());
    FData = d;
}

void TVrPDFComment::SetData(const ByteArray& value) {
    FData = value;
    rCmt();
}

TVrPDFObject* TVrPDFComment::CreateCopy() {
    auto* c = new TVrPDFComment(FFile);
    CopyBaseProps(*this, *c);
    c->wCmt(rCmt());
    return c;
}

// ----- names ----------------------------------------------------------------------------------------
bool TVrPDFName::NameBytes(std::string& out) const { return DecodeName(FData.data(), FData.size(), out); }

// Static, so a name can be decoded from raw bytes without creating an object. The slash is
// required and not part of the result; a lone "/" is refused. An unescaped space or delimiter
// makes the name malformed, and each failure leaves `out` empty.
bool TVrPDFName::DecodeName(const uint8_t* d, size_t n, std::string& out) {
    out.clear();
    if (n < 2 || d[0] != '/') return false;
    out.reserve(n - 1);
    for (size_t i = 1; i < n; ++i) {
        uint8_t c = d[i];
        if (cndSpsDelims(c)) {
            out.clear();
            return false;
        }
        if (c == '#') {
            if (i + 1 >= n) {
                out.clear();
                return false;
            }
            // Normally two hex digits follow '#': "/A#20B" gives "A B". When the text ends after
            // one digit, that digit is the whole value, so "/A#4" gives 'A' and the byte 0x04.
            size_t take = (i + 2 < n) ? 2 : 1;
            unsigned v = 0;
            for (size_t k = 1; k <= take; ++k) {
                uint8_t h = d[i + k];
                if (!ishex(h)) {
                    out.clear();
                    return false;
                }
                v = v * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
            }
            out.push_back(static_cast<char>(v));
            i += take;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return true;
}

String TVrPDFName::rName() {
    std::string s;
    // Malformed text gives an empty name with TypeErr() set.
    ftypeerr = !NameBytes(s);
    return WidenOf(s);
}

void TVrPDFName::wName(const String& v) {
    // The temporary string may be viewed here because assigning to FData copies the bytes before
    // it is destroyed.
    FData = std::string_view("/" + FormatNameBytes(NarrowOf(v)));
    ftypeerr = false;
}

void TVrPDFName::SetData(const ByteArray& value) {
    FData = value;
    rName();
}

// Decoding and formatting again normalizes the spelling: "/A#42" is copied as "/AB".
TVrPDFObject* TVrPDFName::CreateCopy() {
    auto* c = new TVrPDFName(FFile);
    CopyBaseProps(*this, *c);
    c->wName(rName());
    return c;
}

}  // namespace vr
