// The plain-object scan: the forms accepted are those the reader keeps as they are and the writer
// renders without change, but for one: an array of several items under a dictionary key, which the
// writer renders with the key's single space added after each item but the last; the scan notes where
// those spaces go and the copy writes them. Where the writer would normalise otherwise (white space
// after a dictionary key, the numbers of a reference, white space in a hex string) or the reader would
// repair or drop something, the scan gives up and the object is read and rendered as before.
#include "signing/pdf/pdf_plain_copy.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace vr {

namespace {
constexpr int kMaxDepth = 16;
static_assert(kMaxDepth < kPDFMaxNestingDepth, "the scan must give up before the reader would");

enum class VKind { Name, Hex, ArrayLike, Other };

struct Scanner {
    PdfSourceWindow& w;
    int64_t p;
    int depth = 0;
    // The first /Length of the outermost dictionary: -1 none, -2 not a plain integer.
    int64_t length = -1;
    // Where the copy adds a space, in increasing order.
    std::vector<int64_t>& spaces;
    // The entries of the outermost dictionary, when asked for.
    std::vector<PdfPlainEntry>* entries = nullptr;

    int C(int64_t q) { return w.At(q); }
    bool Sp(int64_t q) {
        int b = C(q);
        return b >= 0 && cndSps(static_cast<uint8_t>(b));
    }
    bool Regular(int64_t q) {
        int b = C(q);
        return b >= 0 && !cndSpsDelims(static_cast<uint8_t>(b));
    }
    int64_t TokenEnd(int64_t q) {
        while (Regular(q))
            ++q;
        return q;
    }
    // Skips white space from p; answers whether there was any.
    bool Ws() {
        int64_t s = p;
        while (Sp(p))
            ++p;
        return p > s;
    }
    bool Word(int64_t q, const char* t) {
        size_t n = std::strlen(t);
        for (size_t i = 0; i < n; ++i) {
            if (C(q + static_cast<int64_t>(i)) != static_cast<uint8_t>(t[i])) return false;
        }
        return TokenEnd(q) == q + static_cast<int64_t>(n);
    }
    // [-]digits, the form the reader takes for an integer.
    bool IntLike(int64_t q, int64_t e) {
        if (q < e && C(q) == '-') ++q;
        if (q >= e) return false;
        for (; q < e; ++q) {
            if (C(q) < '0' || C(q) > '9') return false;
        }
        return true;
    }
    // Digits as std::to_string writes them, small enough for an object number.
    bool Canonical(int64_t q, int64_t e) {
        if (e - q < 1 || e - q > 9 || (C(q) == '0' && e - q > 1)) return false;
        for (; q < e; ++q) {
            if (C(q) < '0' || C(q) > '9') return false;
        }
        return true;
    }
    // [-]digits[.digits] or [-].digits.
    bool Decimal(int64_t q, int64_t e) {
        if (q < e && C(q) == '-') ++q;
        bool digit = false, dot = false;
        for (; q < e; ++q) {
            int b = C(q);
            if (b >= '0' && b <= '9') {
                digit = true;
            } else if (b == '.' && !dot) {
                dot = true;
            } else {
                return false;
            }
        }
        return digit;
    }

    // A number or a reference at p; a reference must be written "n g R" with single spaces, and a
    // number must not be the first of the two a reference is read from.
    bool NumberOrRef(bool inDict) {
        int64_t e1 = TokenEnd(p);
        if (!Decimal(p, e1)) return false;
        bool isInt = IntLike(p, e1);
        int64_t q = e1;
        while (Sp(q))
            ++q;
        int64_t e2 = TokenEnd(q);
        bool nextInt = q > e1 && e2 > q && IntLike(q, e2);
        bool ref = false;
        int64_t r = e2;
        if (nextInt) {
            while (Sp(r))
                ++r;
            ref = r > e2 && C(r) == 'R' && TokenEnd(r) == r + 1;
        }
        if (ref) {
            if (!isInt || !Canonical(p, e1) || !Canonical(q, e2) || q != e1 + 1 || C(e1) != ' ' || r != e2 + 1 ||
                C(e2) != ' ') {
                return false;
            }
            p = r + 1;
            Ws();
            return true;
        }
        // Two integers in a row under one key are not a value the reader takes.
        if (inDict && isInt && nextInt) return false;
        p = e1;
        Ws();
        return true;
    }

    bool LiteralString() {
        int d = 0;
        bool esc = false;
        int prev = -1;
        for (int64_t q = p;; ++q) {
            int c = C(q);
            if (c < 0) return false;
            if (prev == '>' && c == '>') return false;  // the reader's runaway-string check looks for ">>"
            prev = c;
            if (!esc && c == '\\') {
                esc = true;
            } else if (!esc && c == '(') {
                ++d;
            } else if (!esc && c == ')') {
                if (--d <= 0) {
                    p = q + 1;
                    Ws();
                    return true;
                }
            } else {
                esc = false;
            }
        }
    }

    bool HexString() {
        int64_t q = p + 1;
        while (true) {
            int c = C(q);
            if (c < 0) return false;
            if (c == '>') break;
            if (!ishex(static_cast<uint8_t>(c))) return false;
            ++q;
        }
        p = q + 1;
        Ws();
        return true;
    }

    // One value from p, with the white space after it; afterEmpty when there is none.
    bool Value(VKind& kind, bool& afterEmpty, bool inDict) {
        int c = C(p);
        kind = VKind::Other;
        bool ok = false;
        if (c == '/') {
            kind = VKind::Name;
            p = TokenEnd(p + 1);
            Ws();
            ok = true;
        } else if (c == '<' && C(p + 1) == '<') {
            kind = VKind::ArrayLike;
            ok = Dict(false);
        } else if (c == '<') {
            kind = VKind::Hex;
            ok = HexString();
        } else if (c == '[') {
            kind = VKind::ArrayLike;
            ok = Array(inDict);
        } else if (c == '(') {
            ok = LiteralString();
        } else if (c == '-' || c == '.' || (c >= '0' && c <= '9')) {
            ok = NumberOrRef(inDict);
        } else if (Word(p, "true") || Word(p, "false") || Word(p, "null")) {
            p = TokenEnd(p);
            Ws();
            ok = true;
        }
        afterEmpty = ok && !Sp(p - 1);
        return ok;
    }

    // Items after "[", up to the "]" and the white space after it. Under a dictionary key an array is
    // rendered with the key's single space after each item but the last (after the item's own white
    // space), and with nothing else put between items that touch.
    bool Array(bool underKey) {
        if (++depth > kMaxDepth) return false;
        ++p;
        Ws();
        int count = 0;
        VKind prevKind = VKind::Other;
        bool prevAfterEmpty = false;
        while (C(p) != ']') {
            if (C(p) < 0) return false;
            VKind k;
            bool afterEmpty;
            if (underKey && count > 0) spaces.push_back(p);
            if (!Value(k, afterEmpty, false)) return false;
            // Elsewhere the writer puts a space between two items that touch, unless a name, a hex
            // string, an array or a dictionary is on either side.
            if (!underKey && count > 0 && prevAfterEmpty && k != VKind::Name && k != VKind::Hex &&
                k != VKind::ArrayLike && prevKind != VKind::Hex && prevKind != VKind::ArrayLike) {
                return false;
            }
            prevKind = k;
            prevAfterEmpty = afterEmpty;
            ++count;
        }
        ++p;
        Ws();
        --depth;
        return true;
    }

    // From "<<" to ">>" and the white space after it (the stream keyword's white space, at the top).
    bool Dict(bool top) {
        if (++depth > kMaxDepth) return false;
        p += 2;
        Ws();
        while (true) {
            int c = C(p);
            if (c == '>') {
                if (C(p + 1) != '>') return false;
                p += 2;
                Ws();
                --depth;
                return true;
            }
            if (c != '/') return false;
            int64_t ks = p + 1;
            int64_t ke = TokenEnd(ks);
            for (int64_t q = ks; q < ke; ++q) {
                if (C(q) == '#') return false;
            }
            // The key is written back followed by exactly one space.
            if (C(ke) != ' ' || Sp(ke + 1)) return false;
            bool isLength = top && length == -1 && Word(ks, "Length");
            p = ke + 1;
            int64_t vs = p;
            VKind k;
            bool afterEmpty;
            if (!Value(k, afterEmpty, true)) return false;
            if (top && entries) {
                int64_t ve = p;
                while (ve > vs && Sp(ve - 1))
                    --ve;
                entries->push_back({ks, ke, vs, ve});
            }
            if (isLength) {
                // Only a plain decimal integer: a reference, a sign or a fraction goes to the reader.
                length = -2;
                int64_t ve = TokenEnd(vs);
                int64_t q = ve;
                while (Sp(q))
                    ++q;
                // The value was this one token (not "n g R").
                bool digits = ve > vs && ve - vs <= 15 && q == p;
                int64_t v = 0;
                for (int64_t d = vs; digits && d < ve; ++d) {
                    if (C(d) < '0' || C(d) > '9') digits = false;
                    v = v * 10 + (C(d) - '0');
                }
                if (digits) length = v;
            }
        }
    }
};
}  // namespace

PdfSourceWindow::PdfSourceWindow(TStream& s, int64_t window)
    : fStream(s), fSize(s.Size()), fWindow(std::max<int64_t>(window, 1)) {}

bool PdfSourceWindow::Fill(int64_t p) {
    if (p < 0 || p >= fSize) return false;
    int64_t n = std::min(fWindow, fSize - p);
    fBuf.resize(static_cast<size_t>(n));
    fStream.SetPosition(p);
    fStream.ReadBuffer(fBuf.data(), n);
    fBase = p;
    fLen = n;
    return true;
}

void PdfSourceWindow::CopyTo(TStream& out, int64_t from, int64_t to, const int64_t* spaces, size_t nSpaces) {
    for (size_t i = 0; i < nSpaces; ++i) {
        CopyTo(out, from, spaces[i], nullptr, 0);
        out.WriteBuffer(" ", 1);
        from = spaces[i];
    }
    while (from < to) {
        if (!(from >= fBase && from < fBase + fLen) && !Fill(from)) return;
        int64_t n = std::min(to, fBase + fLen) - from;
        out.WriteBuffer(fBuf.data() + (from - fBase), n);
        from += n;
    }
}

std::string PdfSourceWindow::Text(int64_t from, int64_t to) {
    std::string t;
    for (int64_t q = from; q < to; ++q) {
        int c = At(q);
        if (c < 0) break;
        t.push_back(static_cast<char>(c));
    }
    return t;
}

namespace {
int64_t ScanObject(PdfSourceWindow& w, int64_t offset, int32_t objN, int32_t genN, std::vector<int64_t>& spaces,
                   std::vector<PdfPlainEntry>* entries, bool& stream) {
    stream = false;
    if (offset <= 0 || offset >= w.Size()) return -1;
    Scanner sc{w, offset, 0, -1, spaces, entries};
    std::string head = std::to_string(objN) + " " + std::to_string(genN) + " obj";
    for (size_t i = 0; i < head.size(); ++i) {
        if (sc.C(offset + static_cast<int64_t>(i)) != static_cast<uint8_t>(head[i])) return -1;
    }
    sc.p = offset + static_cast<int64_t>(head.size());
    // The white space after "obj" is kept only when it starts a new line.
    int first = sc.C(sc.p);
    if (first != '\r' && first != '\n') return -1;
    sc.Ws();
    if (sc.C(sc.p) != '<' || sc.C(sc.p + 1) != '<') return -1;
    if (!sc.Dict(true)) return -1;
    if (sc.Word(sc.p, "stream")) {
        stream = true;
        if (sc.length < 0) return -1;
        int64_t q = sc.p + 6;
        if (sc.C(q) == '\r') ++q;
        if (sc.C(q) == '\n') ++q;
        if (q == sc.p + 6) return -1;
        int64_t off = q;
        if (sc.length >= w.Size() - off - 1) return -1;
        sc.p = off + sc.length;
        // Content, then at least one white space byte, then the keyword.
        if (!sc.Ws()) return -1;
        if (!sc.Word(sc.p, "endstream")) return -1;
        sc.p += 9;
        sc.Ws();
    }
    if (!sc.Word(sc.p, "endobj")) return -1;
    sc.p += 6;
    // White space after "endobj" is kept; none at all would be written as a line end.
    if (!sc.Ws()) return -1;
    return sc.p;
}
}  // namespace

int64_t PlainObjectEnd(PdfSourceWindow& w, int64_t offset, int32_t objN, int32_t genN, std::vector<int64_t>& spaces) {
    size_t noted = spaces.size();
    bool stream = false;
    int64_t end = ScanObject(w, offset, objN, genN, spaces, nullptr, stream);
    if (end < 0) spaces.resize(noted);
    return end;
}

bool PlainDictionaryEntries(PdfSourceWindow& w, int64_t offset, int32_t objN, int32_t genN,
                            std::vector<PdfPlainEntry>& entries) {
    entries.clear();
    std::vector<int64_t> spaces;
    bool stream = false;
    if (ScanObject(w, offset, objN, genN, spaces, &entries, stream) < 0 || stream) {
        entries.clear();
        return false;
    }
    return true;
}

}  // namespace vr
