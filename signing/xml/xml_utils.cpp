// XML utility functions: base64 and big-integer text, element text, searches, identifiers and dates.
#include "signing/xml/xml_utils.h"

#include <cmath>

#include "signing/foundation/text/base64.h"
#include "signing/foundation/bigint/lint.h"
#include "signing/foundation/text/string_utils.h"

namespace vr {

// Works in two passes: the call without a buffer obtains the size, the second fills the string,
// which is then cut to the size that call reports. Empty input gives an empty string without
// calling the encoder.
String ConvertToBase64String(const ByteArray& bytes) {
    if (bytes.empty()) {
        return String();
    }
    int32_t size = 0;
    Base64Encode(bytes.data(), static_cast<int32_t>(bytes.size()), nullptr, size, false);
    std::string out(static_cast<size_t>(size), '\0');
    if (!Base64Encode(bytes.data(), static_cast<int32_t>(bytes.size()), out.data(), size, false)) {
        throw EVrXMLError(kXMLErrBase64Encode, u"Encode to Base64 failed.");
    }
    out.resize(static_cast<size_t>(size));
    return String(out.begin(), out.end());
}

// Spaces, tabs, line breaks and other values up to 32 are dropped before decoding, so wrapped or
// indented base64 is accepted. Text with nothing else in it gives an empty array, not an error.
ByteArray ConvertFromBase64String(const String& text) {
    std::string in;
    in.reserve(text.size());
    for (char16_t c : text) {
        const uint8_t b = static_cast<uint8_t>(c & 0xFF);
        if (b > 32) {
            in.push_back(static_cast<char>(b));
        }
    }
    if (in.empty()) {
        return ByteArray();
    }
    int32_t size = 0;
    Base64Decode(in.data(), static_cast<int32_t>(in.size()), nullptr, size);
    ByteArray out(static_cast<size_t>(std::max(size, 0)));
    // Success is 0 here, whereas Base64Encode returns true for it. As the input is not empty at
    // this point, a size of zero or less also counts as a failure.
    if (size <= 0 || Base64Decode(in.data(), static_cast<int32_t>(in.size()), out.data(), size) != 0) {
        throw EVrXMLError(kXMLErrBase64Decode, u"Decode from Base64 failed.");
    }
    out.resize(static_cast<size_t>(size));
    return out;
}

namespace {
constexpr size_t kMaxBigIntBytes = 3075;

// Magnitude as little-endian 32-bit words.
using Words = std::vector<uint32_t>;

// Turns a big-endian byte string into words with the lowest first: 01 02 03 04 05 gives w[0] =
// 0x02030405 and w[1] = 0x01. Leading zero bytes may leave zero words at the top, which IsZero and
// DivSmall cope with.
Words FromBytes(const ByteArray& bytes) {
    if (bytes.size() > kMaxBigIntBytes) {
        throw EVrMathException(kMathNumberTooLarge);
    }
    Words w((bytes.size() + 3) / 4, 0);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const size_t bit = (bytes.size() - 1 - i) * 8;
        w[bit / 32] |= static_cast<uint32_t>(bytes[i]) << (bit % 32);
    }
    return w;
}

bool IsZero(const Words& w) {
    for (uint32_t v : w) {
        if (v != 0) {
            return false;
        }
    }
    return true;
}

// Long division from the top word down: w becomes the quotient and the remainder is returned. The
// remainder carried along is smaller than d, so each partial quotient fits in 32 bits. d must not
// be zero.
uint32_t DivSmall(Words& w, uint32_t d) {
    uint64_t rem = 0;
    for (size_t i = w.size(); i-- > 0;) {
        const uint64_t cur = (rem << 32) | w[i];
        w[i] = static_cast<uint32_t>(cur / d);
        rem = cur % d;
    }
    return static_cast<uint32_t>(rem);
}

// Computes w = w * m + a in place, which is how text is read digit by digit. An empty w stands for
// zero and stays empty while a is 0, so leading zeros add no words.
void MulAddSmall(Words& w, uint32_t m, uint32_t a) {
    uint64_t carry = a;
    for (uint32_t& v : w) {
        const uint64_t cur = static_cast<uint64_t>(v) * m + carry;
        v = static_cast<uint32_t>(cur);
        carry = cur >> 32;
    }
    if (carry != 0) {
        w.push_back(static_cast<uint32_t>(carry));
    }
    // Checked after each digit, so overlong text fails early instead of growing the number
    // further. The extra 4 allow for rounding up to whole words: 769 words (3076 bytes) pass, 770
    // do not.
    if (w.size() * 4 > kMaxBigIntBytes + 4) {
        throw EVrMathException(kMathNumberTooLarge);
    }
}

// Writes whole words from the highest down, so the length is a multiple of four and small values
// carry leading zeros: 0xFF gives 00 00 00 FF. An empty w gives four zero bytes; trimming is left
// to the caller.
ByteArray WordsToBytesBE(const Words& w) {
    ByteArray out;
    const size_t n = std::max<size_t>(w.size(), 1);
    for (size_t i = n; i-- > 0;) {
        const uint32_t v = i < w.size() ? w[i] : 0;
        out.push_back(static_cast<uint8_t>(v >> 24));
        out.push_back(static_cast<uint8_t>(v >> 16));
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

Words HexToWords(const String& text) {
    Words w;
    for (char16_t c : text) {
        // A minus is skipped as long as no nonzero digit has been read, because zeros leave w
        // empty. The result is a magnitude without a sign.
        if (c == u'-' && w.empty()) {
            continue;
        }
        const int32_t d = GetHexNum(c);
        MulAddSmall(w, 16, static_cast<uint32_t>(d));
    }
    return w;
}
}  // namespace

// Reads the bytes as an unsigned big-endian number and writes it in decimal, so a single byte FF
// gives 255.
String ConvertBinaryToBigInt(const ByteArray& bytes, bool) {
    Words w = FromBytes(bytes);
    // Zero is answered here because the loop below would produce no groups for it, and
    // groups.back() needs at least one.
    if (IsZero(w)) {
        return u"0";
    }
    std::vector<uint32_t> groups;
    while (!IsZero(w)) {
        // Each division takes off nine decimal digits, the lowest group first, which needs far
        // fewer passes over the words than one digit at a time.
        groups.push_back(DivSmall(w, 1000000000u));
    }
    std::string out = std::to_string(groups.back());
    for (size_t i = groups.size() - 1; i-- > 0;) {
        std::string g = std::to_string(groups[i]);
        // Groups below the top one are padded to nine digits, or their zeros would be lost:
        // 5000000007 splits into 7 and 5 and is joined as 5 and 000000007.
        out += std::string(9 - g.size(), '0') + g;
    }
    return String(out.begin(), out.end());
}

// Reads decimal text, or hexadecimal where allowHex permits it, into big-endian bytes. With
// allowHex a leading 0 selects hex at once, so 010 is 16, while 12 is still twelve. Empty text
// takes the hex path and gives a single zero byte.
ByteArray ConvertBigIntToBinary(const String& text, bool allowHex) {
    Words w;
    bool hex = text.empty() || (allowHex && text[0] == u'0');
    if (!hex) {
        size_t i = text[0] == u'-' ? 1 : 0;
        for (; i < text.size(); ++i) {
            const char16_t c = text[i];
            if (c < u'0' || c > u'9') {
                if (!allowHex) {
                    throw EConvertError(u"'" + text + u"' is not a valid integer value");
                }
                // A character that is no decimal digit changes the reading of the whole text: 12A
                // is 0x12A, so the decimal value gathered so far is thrown away and HexToWords
                // starts again from the first character.
                hex = true;
                break;
            }
            MulAddSmall(w, 10, static_cast<uint32_t>(c - u'0'));
        }
    }
    if (hex) {
        w = HexToWords(text);
    }
    ByteArray out = WordsToBytesBE(w);
    size_t skip = 0;
    // Drops leading zeros but keeps one in front of a byte whose top bit is set: 00 00 00 80
    // becomes 00 80, and 00 00 00 7F becomes 7F. The last byte stays, so zero is one byte long.
    while (skip + 1 < out.size() && out[skip] == 0 && (out[skip + 1] & 0x80) == 0) {
        ++skip;
    }
    return ByteArray(out.begin() + static_cast<ptrdiff_t>(skip), out.end());
}

ByteArray ConvertHexToBinary(const String& text) { return WordsToBytesBE(HexToWords(text)); }

// ---------------------------------------------------------------------------------------------------
namespace {
// Splits the text into text nodes and entity references, so that markup characters do not end up
// in a text node: a<b&c becomes the text a, a reference lt, the text b, a reference amp and the
// text c. Each piece goes in before the same refChild, which keeps them in order.
void AddText(const String& text, TVrXMLDOMElement* element, TVrXMLDOMNode* refChild) {
    if (element == nullptr) {
        throw EVrXMLError(kXMLErrNoElement, u"No XML element available.");
    }
    TVrXMLDOMDocument* d = element->OwnerDocument();
    String run;
    auto flush = [&]() {
        if (!run.empty()) {
            element->InsertBefore(d->CreateTextNode(run), refChild);
            run.clear();
        }
    };
    for (char16_t c : text) {
        if (c == u'<' || c == u'&' || c == 0) {
            // The run gathered so far must go in before the reference, or the two would change
            // places.
            flush();
            TVrXMLDOMEntityReference* r = d->CreateEntityReference(u" ");
            r->SetNodeValue(c == u'<' ? u"lt" : c == u'&' ? u"amp" : u"0");
            element->InsertBefore(r, refChild);
        } else {
            run.push_back(c);
        }
    }
    flush();
}

// Joins the text of the direct children, without going down into child elements. Comments are
// skipped in both modes; a child of another kind, such as an element, is skipped too unless strict
// is set, when it raises an error.
String TextOf(TVrXMLDOMElement* element, bool strict) {
    String out;
    for (TVrXMLDOMNode* c = element->GetFirstChild(); c != nullptr; c = c->fNextSibling) {
        switch (c->GetNodeType()) {
        case TEXT_NODE:
        case CDATA_SECTION_NODE: {
            auto* t = static_cast<TVrXMLDOMCharacterData*>(c);
            if (t->fLoaded) {
                out += t->fNodeValue;
            } else {
                // Text that is not in memory is loaded for the moment and unloaded again, which
                // leaves the node as it was found. It has to be appended before UnloadData.
                t->ReloadData(kXMLLoadAll);
                out += t->fNodeValue;
                t->UnloadData(kXMLLoadAll);
            }
            break;
        }
        case ENTITY_REFERENCE_NODE: out += XMLReferenceText(c); break;
        case COMMENT_NODE: break;
        default:
            if (strict) {
                throw EVrXMLError(kXMLErrInvalidElement, u"Invalid XML element.");
            }
            break;
        }
    }
    return out;
}

// Tries all three spellings, so an element whose Id differs can still match by its id or ID. The
// values are compared exactly.
bool IdMatches(TVrXMLDOMElement* e, const String& id) {
    for (const char16_t* name : {u"Id", u"id", u"ID"}) {
        if (TVrXMLDOMAttr* a = e->GetAttributeNode(name)) {
            if (a->GetNodeValue() == id) {
                return true;
            }
        }
    }
    return false;
}

// Walks the subtree in document order, the root included, and returns the first element that
// satisfies pred. It follows the node links instead of recursing, so deep nesting uses no stack. A
// null root gives null.
template <class Pred>
TVrXMLDOMElement* FindInSubtree(TVrXMLDOMElement* root, Pred pred) {
    TVrXMLDOMNode* n = root;
    while (n != nullptr) {
        if (n->GetNodeType() == ELEMENT_NODE) {
            auto* e = static_cast<TVrXMLDOMElement*>(n);
            if (pred(e)) {
                return e;
            }
            if (e->GetFirstChild() != nullptr) {
                n = e->GetFirstChild();
                continue;
            }
        }
        // With no child to go down to, climbs to the nearest node that has a next sibling.
        // Stopping at root keeps the walk from straying into the siblings of root itself.
        while (n != root && n->fNextSibling == nullptr) {
            n = n->fParentNode;
        }
        if (n == root) {
            break;
        }
        n = n->fNextSibling;
    }
    return nullptr;
}
}  // namespace

void AddTextToXMLElement(const String& text, TVrXMLDOMElement* element) { AddText(text, element, nullptr); }

void InsertTextBeforeXMLElement(const String& text, TVrXMLDOMElement* element, TVrXMLDOMNode* refChild) {
    AddText(text, element, refChild);
}

// The lenient form: a null element gives an empty string, where GetStrictTextFromXMLElement
// throws.
String GetTextFromXMLElement(TVrXMLDOMElement* element) {
    return element == nullptr ? String() : TextOf(element, false);
}

String GetStrictTextFromXMLElement(TVrXMLDOMElement* element) {
    if (element == nullptr) {
        throw EVrXMLError(kXMLErrNoElement, u"No XML element available.");
    }
    return TextOf(element, true);
}

// Looks at direct children and compares the local name alone, whatever the namespace.
TVrXMLDOMElement* FindChildElementByLocalName(TVrXMLDOMElement* element, const String& localName) {
    if (element == nullptr) {
        return nullptr;
    }
    for (TVrXMLDOMNode* c = element->GetFirstChild(); c != nullptr; c = c->fNextSibling) {
        if (c->GetNodeType() == ELEMENT_NODE && c->GetLocalName() == localName) {
            return static_cast<TVrXMLDOMElement*>(c);
        }
    }
    return nullptr;
}

// Finds the first direct child with the local name that also fits the namespace. Normally its URI
// must equal namespaceURI; if prefix resolves to no URI at element, a child carrying that same
// prefix is accepted as well.
TVrXMLDOMElement* FindChildElement(TVrXMLDOMElement* element, const String& localName, const String& namespaceURI,
                                   const String& prefix) {
    if (element == nullptr) {
        return nullptr;
    }
    const String u = element->GetCurrentNSURI(prefix);
    for (TVrXMLDOMNode* c = element->GetFirstChild(); c != nullptr; c = c->fNextSibling) {
        if (c->GetNodeType() != ELEMENT_NODE || !StringEquals(c->GetLocalName(), localName, true)) {
            continue;
        }
        if (c->GetNamespaceURI() == namespaceURI || (u.empty() && c->GetPrefix() == prefix)) {
            return static_cast<TVrXMLDOMElement*>(c);
        }
    }
    return nullptr;
}

TVrXMLDOMElement* FindElementById(TVrXMLDOMElement* element, const String& id) {
    // An empty id is turned away here, as it would otherwise match any element with an empty id
    // attribute.
    if (element == nullptr || id.empty()) {
        return nullptr;
    }
    return FindInSubtree(element, [&](TVrXMLDOMElement* e) { return IdMatches(e, id); });
}

// Unlike FindChildElement, this searches the element itself and its whole subtree, and has no
// fallback on the prefix: local name and namespace must both be equal.
TVrXMLDOMElement* FindElementByName(TVrXMLDOMElement* element, const String& localName, const String& namespaceURI) {
    if (element == nullptr) {
        return nullptr;
    }
    return FindInSubtree(element, [&](TVrXMLDOMElement* e) {
        return e->GetLocalName() == localName && e->GetNamespaceURI() == namespaceURI;
    });
}

// Gets the id from a same-document reference: #abc and #xpointer(id('abc')) both give abc. A URI
// that does not start with # returns false with id empty. A lone # returns true with an empty id,
// for which FindElementById finds nothing.
bool ExtractIdFromLocalURI(const String& uri, String& id) {
    id.clear();
    if (uri.empty() || uri[0] != u'#') {
        return false;
    }
    const String rest = uri.substr(1);
    const String xp = u"xpointer(id(";
    if (rest.compare(0, xp.size(), xp) == 0) {
        const String after = rest.substr(xp.size());
        const size_t close = after.find(u')');
        // Without a closing parenthesis, close is npos and substr takes everything that is left.
        String v = after.substr(0, close);
        String cleaned;
        for (char16_t c : v) {
            if (c != u'\'' && c != u'"') {
                cleaned.push_back(c);
            }
        }
        if (cleaned.empty()) {
            return false;
        }
        id = cleaned;
        return true;
    }
    id = rest;
    return true;
}

// The counterpart of URIToCanonicalizationMethod: this side writes the DefaultVersion of a URI,
// the other recognises one through IsEqual. A new method needs a branch in both, or the conversion
// throws.
String CanonicalizationMethodToURI(TVrXMLCanonicalizationMethod method) {
    switch (method) {
    case xcmCanon: return C14NVersionURI().DefaultVersion();
    case xcmCanonComment: return C14NCommentsVersionURI().DefaultVersion();
    case xcmExclCanon: return ExclC14NVersionURI().DefaultVersion();
    case xcmExclCanonComment: return ExclC14NCommentsVersionURI().DefaultVersion();
    case xcmCanon_v1_1: return C14N11VersionURI().DefaultVersion();
    case xcmCanonComment_v1_1: return C14N11CommentsVersionURI().DefaultVersion();
    case xcmMinCanon: return String(kXMLDSigNamespaceURI) + u"minimal";
    default: throw EVrXMLSecurityError(kXMLErrBadCanonMethod, u"Bad canonicalization method.");
    }
}

TVrXMLCanonicalizationMethod URIToCanonicalizationMethod(const String& uri) {
    // A missing URI stands for inclusive canonicalization without comments, whereas an unknown one
    // is an error.
    if (uri.empty()) {
        return xcmCanon;
    }
    if (C14NVersionURI().IsEqual(uri)) {
        return xcmCanon;
    }
    if (C14NCommentsVersionURI().IsEqual(uri)) {
        return xcmCanonComment;
    }
    if (C14N11VersionURI().IsEqual(uri)) {
        return xcmCanon_v1_1;
    }
    if (C14N11CommentsVersionURI().IsEqual(uri)) {
        return xcmCanonComment_v1_1;
    }
    if (uri == String(kXMLDSigNamespaceURI) + u"minimal") {
        return xcmMinCanon;
    }
    if (ExclC14NVersionURI().IsEqual(uri)) {
        return xcmExclCanon;
    }
    if (ExclC14NCommentsVersionURI().IsEqual(uri)) {
        return xcmExclCanonComment;
    }
    throw EVrXMLSecurityError(kXMLErrBadCanonMethod, u"Bad canonicalization method.");
}

// Declares each prefix of a space-separated list on the element, all bound to the same uri: the
// list "ds #default" sets xmlns:ds and xmlns. Repeated spaces yield empty pieces, which are
// skipped.
void AddPrefixes(TVrXMLDOMElement* element, const String& prefixes, const String& uri) {
    if (element == nullptr) {
        throw EVrXMLError(kXMLErrNoElement, u"No XML element available.");
    }
    for (const String& piece : StringSplit(prefixes, u' ')) {
        const String p = StringTrim(piece);
        if (p.empty()) {
            continue;
        }
        element->SetAttributeNS(String(), p == u"#default" ? String(u"xmlns") : u"xmlns:" + p, uri);
    }
}

// Parses the text as the content of a temporary element and accepts it if that leaves exactly one
// child, an element. A second node beside it, even a text node or comment, gives null.
TVrXMLDOMElement* ParseElementFromXMLString(const String& value, TVrXMLDOMDocument* document) {
    std::unique_ptr<TVrXMLDOMElement> tmp(document->CreateElement(u"tmp"));
    tmp->SetInnerXML(value);
    TVrXMLDOMNode* first = tmp->GetFirstChild();
    if (first != nullptr && first->fNextSibling == nullptr && first->GetNodeType() == ELEMENT_NODE) {
        // The parsed node hangs under tmp, which is deleted on return, so the caller gets a deep
        // copy made for document.
        return static_cast<TVrXMLDOMElement*>(first->CloneNode(true, document));
    }
    return nullptr;
}

TVrXMLDOMNodeList* ParseNodeListFromXMLString(const String& value, TVrXMLDOMDocument* document) {
    std::unique_ptr<TVrXMLDOMElement> tmp(document->CreateElement(u"tmp"));
    tmp->SetInnerXML(value);
    if (tmp->GetFirstChild() == nullptr) {
        return nullptr;
    }
    // The list is built on the temporary element itself, so tmp gives it up here; otherwise it
    // would be deleted on return, under the list.
    return new TVrXMLDOMNodeList(tmp.release(), true);
}

// ---------------------------------------------------------------------------------------------------
namespace {
String Pad(int64_t v, size_t width) {
    std::string s = std::to_string(v);
    if (s.size() < width) {
        s.insert(0, width - s.size(), '0');
    }
    return String(s.begin(), s.end());
}

// Strict decimal reading with an optional sign; blanks, a sign alone and empty text throw.
int32_t ToInt(const String& s) {
    if (s.empty()) {
        throw EConvertError(u"'' is not a valid integer value");
    }
    int64_t v = 0;
    size_t i = 0;
    bool neg = false;
    if (s[0] == u'-' || s[0] == u'+') {
        neg = s[0] == u'-';
        i = 1;
    }
    if (i >= s.size()) {
        throw EConvertError(u"'" + s + u"' is not a valid integer value");
    }
    for (; i < s.size(); ++i) {
        // The limit is tested before the next digit is added, so the largest value accepted is
        // 1000000009, which fits in 32 bits.
        if (s[i] < u'0' || s[i] > u'9' || v > 100000000) {
            throw EConvertError(u"'" + s + u"' is not a valid integer value");
        }
        v = v * 10 + (s[i] - u'0');
    }
    return static_cast<int32_t>(neg ? -v : v);
}

size_t FindAny(const String& s, size_t from, const char16_t* set) {
    for (size_t i = from; i < s.size(); ++i) {
        for (const char16_t* p = set; *p; ++p) {
            if (s[i] == *p) {
                return i;
            }
        }
    }
    return String::npos;
}
}  // namespace

String DateTimeToXMLString(TDateTime value) {
    // Rounded to the millisecond: the fraction of a day is rarely exact in binary.
    double days = std::floor(value);
    int64_t total = std::llround((value - days) * 86400000.0);
    // Rounding can reach a full day: a fraction of 0.999999999 comes to 86400000 ms. It is carried
    // into the date, or the time would be written as 24:00:00.
    if (total >= 86400000) {
        days += 1;
        total -= 86400000;
    }
    int32_t y, mo, d;
    DecodeDate(days, y, mo, d);
    // The milliseconds of the day are split by division: 45296789 gives 12:34:56.789.
    const int32_t ms = static_cast<int32_t>(total % 1000);
    const int32_t s = static_cast<int32_t>(total / 1000 % 60);
    const int32_t mi = static_cast<int32_t>(total / 60000 % 60);
    const int32_t h = static_cast<int32_t>(total / 3600000);
    // The Z is added without converting anything, so value must already be in UTC.
    return Pad(y, 4) + u"-" + Pad(mo, 2) + u"-" + Pad(d, 2) + u"T" + Pad(h, 2) + u":" + Pad(mi, 2) + u":" + Pad(s, 2) +
           u"." + Pad(ms, 3) + u"Z";
}

// Takes the fields off the front one by one, with r holding what is still to be read. Missing
// parts keep their defaults, so 2024 alone is midnight on 1 January 2024. Empty text gives 0, and
// a field that cannot be read ends in an EVrXMLError quoting the text.
TDateTime XMLStringToDateTime(const String& text) {
    if (text.empty()) {
        return 0;
    }
    try {
        String r;
        // The search starts at 1, so that a minus at the very start is not taken for the separator
        // after the year.
        size_t dash = text.find(u'-', 1);
        const String year = text.substr(0, dash);
        r = dash == String::npos ? String() : text.substr(dash + 1);
        String month = u"1", day = u"1", hour = u"0", minute = u"0", second = u"0";
        int32_t millis = 0;
        if (!r.empty()) {
            const size_t p = r.find(u'-', 1);
            month = r.substr(0, p);
            r = p == String::npos ? String() : r.substr(p + 1);
        }
        if (!r.empty() && r[0] != u'T') {
            const size_t p = r.find(u'T');
            day = r.substr(0, p);
            r = p == String::npos ? String() : r.substr(p + 1);
        } else if (!r.empty()) {
            r = r.substr(1);
        }
        TDateTime value = 0;
        if (!TryEncodeDate(ToInt(year), ToInt(month), ToInt(day), value)) {
            throw EConvertError(u"Invalid argument to date encode");
        }
        if (!r.empty()) {
            const size_t p = r.find(u':', 1);
            hour = r.substr(0, p);
            r = p == String::npos ? String() : r.substr(p + 1);
        }
        if (!r.empty()) {
            const size_t p = FindAny(r, 1, u":Z+-.,");
            minute = r.substr(0, p);
            // A colon is dropped, but a fraction or zone mark stays at the front of r, where the
            // blocks below look for it. In 10:20Z the rest is Z, so the seconds are passed over
            // and stay 0.
            r = p == String::npos ? String() : (r[p] == u':' ? r.substr(p + 1) : r.substr(p));
        }
        if (!r.empty() && FindAny(r, 0, u"Z+-.,") != 0) {
            const size_t p = FindAny(r, 0, u"Z+-.,");
            second = r.substr(0, p);
            r = p == String::npos ? String() : r.substr(p);
        }
        if (!r.empty() && (r[0] == u'.' || r[0] == u',')) {
            const size_t p = FindAny(r, 1, u"Z+-.,");
            String frac = r.substr(1, p == String::npos ? String::npos : p - 1);
            // The fraction is brought to exactly three digits: .5 becomes 500 ms, and .123456 is
            // cut to 123 ms, not rounded.
            frac.append(3 > frac.size() ? 3 - frac.size() : 0, u'0');
            millis = ToInt(frac.substr(0, 3));
            r = p == String::npos ? String() : r.substr(p);
        }
        TDateTime t = 0;
        if (!TryEncodeTime(ToInt(hour), ToInt(minute), ToInt(second), millis, t)) {
            throw EConvertError(u"Invalid argument to time encode");
        }
        value += t;
        // Brings the time to UTC: 10:00+02:00 has an offset of 120 / 1440 of a day, which is
        // subtracted to give 08:00, while a negative offset is added. With Z, or no zone at all,
        // the value stays as read.
        if (!r.empty() && r[0] != u'Z') {
            const bool plus = r[0] == u'+';
            const size_t colon = r.find(u':', 2);
            const int32_t oh = ToInt(r.substr(1, colon == String::npos ? String::npos : colon - 1));
            const int32_t om = colon == String::npos ? 0 : ToInt(r.substr(colon + 1));
            const TDateTime offset = (oh * 60.0 + om) / 1440.0;
            value += plus ? -offset : offset;
        }
        return value;
    } catch (const Exception& e) {
        throw EVrXMLError(kXMLErrDateTime, u"Failed to parse XML date time: " + text + u", Error: " + e.Message());
    }
}

}  // namespace vr
