/*
 * Converts distinguished names to and from the one-line text form, such as "CN=a, O=b", with one
 * shared table that maps attribute OIDs to short names. FormatRDN asks the table for each
 * attribute's rank and name, escapes the value and joins the parts; ExtractRDN cuts the text at
 * commas, looks the names up in the same table and appends the attributes to the name it is given.
 * The table keeps OIDs and descriptors in two parallel vectors and the ranks in a third. Changing
 * its mode, separator or order therefore affects later calls throughout the process.
 */
#include "signing/xmlsig/dsig/xmlsig_rdn.h"

#include <algorithm>

#include "signing/foundation/text/string_utils.h"
#include "signing/foundation/text/unicode.h"
#include "signing/xml/xml_defs.h"
#include "signing/xmlsig/dsig/xmlsig_methods.h"

namespace vr {

namespace {

// These are compared byte for byte with the OIDs a name holds, so they have to stay in the same
// encoded form.
const ByteArray kCN{0x55, 0x04, 0x03}, kC{0x55, 0x04, 0x06}, kO{0x55, 0x04, 0x0A}, kOU{0x55, 0x04, 0x0B};
const ByteArray kL{0x55, 0x04, 0x07}, kST{0x55, 0x04, 0x08}, kStreet{0x55, 0x04, 0x09};
const ByteArray kEmail{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x01};
const ByteArray kUID{0x09, 0x92, 0x26, 0x89, 0x93, 0xF2, 0x2C, 0x64, 0x01, 0x01};
const ByteArray kDC{0x09, 0x92, 0x26, 0x89, 0x93, 0xF2, 0x2C, 0x64, 0x01, 0x19};

// The loop runs at least once, so 0 gives "0" and is then padded to "00"; 10 gives "0A". Two
// digits are the least that Unescape accepts as a hexadecimal escape.
String Hex2(uint32_t c) {
    static const char16_t* digits = u"0123456789ABCDEF";
    String out;
    do {
        out.insert(out.begin(), digits[c & 0xF]);
        c >>= 4;
    } while (c != 0);
    if (out.size() < 2) {
        out.insert(out.begin(), u'0');
    }
    return out;
}

// Blanks and control characters at either end are written in hexadecimal, because ExtractRDN trims
// bare ones; blanks inside stay readable. " a b " becomes "\20a b\20".
String EscapeValue(const String& v) {
    size_t lead = 0;
    while (lead < v.size() && v[lead] <= 32)
        ++lead;
    size_t trail = 0;
    // Subtracting lead keeps a value made of blanks alone from being counted from both ends.
    while (trail < v.size() - lead && v[v.size() - 1 - trail] <= 32)
        ++trail;
    String out;
    for (size_t i = 0; i < v.size(); ++i) {
        const char16_t c = v[i];
        if (i < lead || i >= v.size() - trail || c < 32) {
            out += u'\\';
            out += Hex2(c);
        } else if ((c == u'#' && i == 0) || String(u",=+<>\\;\"").find(c) != String::npos) {
            out += u'\\';
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Undoes one escape at a time: "\," gives a comma and "\20" a space. A backslash before some other
// character is dropped, and one at the very end is kept as text.
String Unescape(const String& v) {
    String out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] != u'\\') {
            out += v[i];
            continue;
        }
        if (i + 1 >= v.size()) {
            out += u'\\';
            break;
        }
        const char16_t n = v[i + 1];
        if (String(u",=+<>\\;\"#").find(n) != String::npos) {
            out += n;
            ++i;
        } else if (i + 2 < v.size() && HexValue(n) >= 0 && HexValue(v[i + 2]) >= 0) {
            out += static_cast<char16_t>(HexValue(n) * 16 + HexValue(v[i + 2]));
            i += 2;
        } else {
            out += n;
            ++i;
        }
    }
    return out;
}

// One primitive DER element from its hexadecimal text; false when it is not exactly that.
bool HexElement(const String& hex, uint8_t& tag, ByteArray& content) {
    String h = hex;
    // An odd number of digits is read as if a leading zero were missing: "C0141" becomes "0C0141",
    // which is tag 0x0C, length 1, content 0x41.
    if (h.size() % 2 != 0) h.insert(h.begin(), u'0');
    ByteArray b;
    for (size_t i = 0; i < h.size(); i += 2) {
        const int hi = HexValue(h[i]), lo = HexValue(h[i + 1]);
        if (hi < 0 || lo < 0) return false;
        b.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    // Refuses constructed elements (bit 0x20) and tags that continue in further bytes (low five
    // bits all set), since the caller stores a single tag byte with plain content.
    if (b.size() < 2 || (b[0] & 0x20) != 0 || (b[0] & 0x1F) == 0x1F) return false;
    size_t len = b[1], pos = 2;
    // Long form: the low seven bits count the length bytes that follow. 0x81 0xC8 means one byte,
    // so the length is 200 and the content starts at offset 3. A count of zero, the indefinite
    // form, is refused, and so are more than four.
    if (len & 0x80) {
        const size_t n = len & 0x7F;
        if (n == 0 || n > 4 || b.size() < 2 + n) return false;
        len = 0;
        for (size_t k = 0; k < n; ++k)
            len = (len << 8) | b[2 + k];
        pos += n;
    }
    // The content has to end exactly where the input ends. The outputs are set after this test, so
    // a false result leaves them untouched.
    if (pos + len != b.size()) return false;
    tag = b[0];
    content.assign(b.begin() + static_cast<std::ptrdiff_t>(pos), b.end());
    return true;
}

}  // namespace

TVrXMLDescriptorMap::TVrXMLDescriptorMap() { SetCompatibilityMode(cmRFC); }

// The order of the calls matters. FindDescriptor returns the first entry for an OID, so the first
// name is the one written and the later ones serve for reading: the email OID is written as "E",
// yet "EMAIL" is also understood. The two modes differ in whether "S" or "ST" comes first.
void TVrXMLDescriptorMap::Fill(TVrXMLRDNCompatibilityMode mode) {
    if (mode == cmCustom) return;
    auto add = [&](const char16_t* d, const ByteArray& o) {
        FDescriptors.push_back(d);
        FOIDs.push_back(o);
    };
    add(u"CN", kCN);
    add(u"C", kC);
    add(u"O", kO);
    add(u"OU", kOU);
    add(u"E", kEmail);
    add(u"EMAIL", kEmail);
    add(u"EMAILADDRESS", kEmail);
    add(u"L", kL);
    if (mode == cmDotNET) {
        add(u"S", kST);
        add(u"ST", kST);
    } else {
        add(u"ST", kST);
        add(u"S", kST);
    }
    add(u"STREET", kStreet);
    add(u"UID", kUID);
    add(u"DC", kDC);
    if (mode == cmDotNET) {
        // The position in this list is the rank that GetOrder returns. In cmRFC the list stays
        // empty, so no attribute is ranked.
        FOrders = {kEmail, kCN, kOU, kO, kL, kST, kC};
    }
}

void TVrXMLDescriptorMap::SetCompatibilityMode(TVrXMLRDNCompatibilityMode value) {
    // Edits through the other methods switch the mode to cmCustom, so asking for cmRFC again after
    // an edit rebuilds the table. Asking for cmCustom while a standard mode is active empties it,
    // as Fill adds nothing then.
    if (value == FCompatibilityMode && !FOIDs.empty()) return;
    FOIDs.clear();
    FDescriptors.clear();
    FOrders.clear();
    Fill(value);
    FCompatibilityMode = value;
}

// The entry goes to the end, so an existing descriptor for the same OID keeps winning in
// FindDescriptor. To replace it, call ClearOID first.
void TVrXMLDescriptorMap::Add(const ByteArray& oid, const String& descriptor) {
    if (oid.empty()) return;
    FCompatibilityMode = cmCustom;
    FOIDs.push_back(oid);
    FDescriptors.push_back(descriptor);
}

void TVrXMLDescriptorMap::ClearOID(const ByteArray& oid) {
    FCompatibilityMode = cmCustom;
    // Runs backwards so that erasing an entry does not shift those still to be visited. Both
    // vectors lose the same index, which keeps them parallel.
    for (size_t i = FOIDs.size(); i-- > 0;) {
        if (FOIDs[i] == oid) {
            FOIDs.erase(FOIDs.begin() + static_cast<std::ptrdiff_t>(i));
            FDescriptors.erase(FDescriptors.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

void TVrXMLDescriptorMap::RemoveAt(int32_t index) {
    if (index < 0) return;
    FCompatibilityMode = cmCustom;
    // Called for its range check alone: an index past the end throws here, before either vector is
    // touched.
    GetOID(index);
    FOIDs.erase(FOIDs.begin() + index);
    FDescriptors.erase(FDescriptors.begin() + index);
}

void TVrXMLDescriptorMap::ClearOIDs() {
    FCompatibilityMode = cmCustom;
    FOIDs.clear();
    FDescriptors.clear();
}

void TVrXMLDescriptorMap::ClearOrders() {
    FCompatibilityMode = cmCustom;
    FOrders.clear();
}

// An empty result means the OID is unknown; FormatRDN then falls back to the dotted form.
String TVrXMLDescriptorMap::FindDescriptor(const ByteArray& oid) const {
    for (size_t i = 0; i < FOIDs.size(); ++i) {
        if (FOIDs[i] == oid) return FDescriptors[i];
    }
    return String();
}

ByteArray TVrXMLDescriptorMap::FindOID(const String& descriptor) const {
    const String d = StringToLower(descriptor);
    for (size_t i = 0; i < FDescriptors.size(); ++i) {
        if (StringToLower(FDescriptors[i]) == d) return FOIDs[i];
    }
    return ByteArray();
}

// A lower rank is written earlier, and -1 marks an attribute without a rank.
int32_t TVrXMLDescriptorMap::GetOrder(const ByteArray& oid) const {
    for (size_t i = 0; i < FOrders.size(); ++i) {
        if (FOrders[i] == oid) return static_cast<int32_t>(i);
    }
    return -1;
}

// A negative index appends. Inside the list, an empty slot is filled in place, while an occupied
// one is pushed back by an insertion.
void TVrXMLDescriptorMap::SetOrder(int32_t index, const ByteArray& oid) {
    if (oid.empty()) return;
    FCompatibilityMode = cmCustom;
    if (index < 0) {
        FOrders.push_back(oid);
        return;
    }
    const auto n = static_cast<int32_t>(FOrders.size());
    if (index < n) {
        if (FOrders[static_cast<size_t>(index)] != oid) {
            if (FOrders[static_cast<size_t>(index)].empty()) {
                FOrders[static_cast<size_t>(index)] = oid;
            } else {
                FOrders.insert(FOrders.begin() + index, oid);
            }
        }
    } else {
        // A gap of fewer than 256 places is padded with empty slots so the OID lands on the index
        // asked for: with 7 entries and index 9, slots 7 and 8 stay empty. For a larger gap the
        // OID goes right after the last entry, and index is corrected to match.
        if (index - n < 256) {
            FOrders.resize(static_cast<size_t>(index));
        }
        FOrders.push_back(oid);
        index = static_cast<int32_t>(FOrders.size()) - 1;
    }
    for (auto i = static_cast<int32_t>(FOrders.size()) - 1; i > index; --i) {
        if (FOrders[static_cast<size_t>(i)] == oid) FOrders.erase(FOrders.begin() + i);
    }
}

// The reference points into the vector and is good until the table is next changed.
const ByteArray& TVrXMLDescriptorMap::GetOID(int32_t index) const {
    if (index < 0 || index >= Count()) throw EVrXMLError(kXMLErrIndexOutOfBounds, kXMLMsgIndexOutOfBounds, index);
    return FOIDs[static_cast<size_t>(index)];
}

const String& TVrXMLDescriptorMap::GetDescriptor(int32_t index) const {
    GetOID(index);
    return FDescriptors[static_cast<size_t>(index)];
}

TVrXMLDescriptorMap& XMLDescriptorMap() {
    static TVrXMLDescriptorMap map;
    return map;
}

String FormatRDN(const TVrRelativeDistinguishedName& name) {
    const TVrXMLDescriptorMap& map = XMLDescriptorMap();
    const int32_t count = name.GetCount();
    std::vector<int32_t> rank(static_cast<size_t>(count));
    int32_t lo = -1, hi = -1;
    for (int32_t i = 0; i < count; ++i) {
        rank[static_cast<size_t>(i)] = map.GetOrder(name.GetOIDs(i));
        const int32_t r = rank[static_cast<size_t>(i)];
        if (r >= 0) {
            lo = lo < 0 ? r : std::min(lo, r);
            hi = std::max(hi, r);
        }
    }
    std::vector<int32_t> seq;
    // Ranked attributes come first, by ascending rank, and equal ranks keep the order they have in
    // the name. With none ranked, lo is -1 and the loop does not run.
    for (int32_t p = lo; lo >= 0 && p <= hi; ++p) {
        for (int32_t i = 0; i < count; ++i) {
            if (rank[static_cast<size_t>(i)] == p) seq.push_back(i);
        }
    }
    std::vector<int32_t> unranked;
    for (int32_t i = 0; i < count; ++i) {
        if (rank[static_cast<size_t>(i)] == -1) unranked.push_back(i);
    }
    // ReverseOrder touches the unranked attributes alone. In cmRFC that is the whole name, so one
    // stored as C, O, CN is written CN, O, C.
    if (map.ReverseOrder) std::reverse(unranked.begin(), unranked.end());
    seq.insert(seq.end(), unranked.begin(), unranked.end());

    String text;
    for (int32_t i : seq) {
        String descriptor = map.FindDescriptor(name.GetOIDs(i));
        const bool known = !descriptor.empty();
        if (!known) descriptor = OIDToStr(name.GetOIDs(i));
        if (descriptor.empty()) continue;
        if (!text.empty()) text += map.Separator;
        String value;
        // With no short name, the value is written as "#" and its complete DER element, which
        // keeps the tag that plain text would lose. Lengths from 128 up use the long form: 300 is
        // 0x012C and gives 0x82 0x01 0x2C.
        if (!known) {
            const ByteArray& content = name.GetValues(i);
            ByteArray der{name.GetTags(i)};
            const size_t n = content.size();
            if (n < 0x80) {
                der.push_back(static_cast<uint8_t>(n));
            } else {
                ByteArray len;
                for (size_t v = n; v != 0; v >>= 8)
                    len.insert(len.begin(), static_cast<uint8_t>(v & 0xFF));
                der.push_back(static_cast<uint8_t>(0x80 | len.size()));
                der.insert(der.end(), len.begin(), len.end());
            }
            der.insert(der.end(), content.begin(), content.end());
            value = u"#" + BinaryToString(der);
        } else {
            value = EscapeValue(GetRDNStringValue(name, i));
        }
        text += descriptor + u"=" + value;
    }
    return text;
}

// Attributes are appended in text order and name is not cleared first. A piece that cannot be read
// is skipped without an error.
void ExtractRDN(const String& text, TVrRelativeDistinguishedName& name) {
    String rest = text;
    bool comma = false;  // whether the last piece taken ended at a comma
    auto take = [&]() {
        const size_t p = rest.find(u',');
        String piece = rest.substr(0, p);
        comma = p != String::npos;
        rest = comma ? rest.substr(p + 1) : String();
        return piece;
    };
    while (!rest.empty()) {
        String piece = take();
        // An escaped comma: the comma belongs to the value (a backslash at the very end stays).
        while (!piece.empty() && piece.back() == u'\\' && comma) {
            piece += u',';
            piece += take();
        }
        const size_t eq = piece.find(u'=');
        if (eq == String::npos || eq == 0 || eq + 1 == piece.size()) continue;
        String type = StringTrim(piece.substr(0, eq));
        String value = StringTrim(piece.substr(eq + 1));
        if (type.empty() || value.empty()) continue;
        ByteArray oid = XMLDescriptorMap().FindOID(type);
        if (oid.empty()) {
            String t = StringToLower(type);
            if (t.size() > 3 && t.rfind(u"oid.", 0) == 0) t.erase(0, 4);
            try {
                oid = StrToOID(t);
            } catch (...) {
                RethrowIfNotRecoverable();
                continue;
            }
            if (oid.empty()) continue;
        }
        // If the digits do not form one primitive element, the value falls through and is stored
        // as ordinary text, "#" included.
        if (value[0] == u'#') {
            uint8_t tag = 0;
            ByteArray content;
            if (HexElement(value.substr(1), tag, content)) {
                name.Add(oid, content, tag);
                continue;
            }
        }
        if (value[0] == u'"') {
            // The comma that ended this piece lay inside the quotes, so it is put back and the
            // text up to the closing quote is fetched from rest. For O="a, b" the piece holds "a
            // and rest supplies b". Without a closing quote, the remaining text is taken.
            if (value.size() < 2 || value.back() != u'"') {
                value += u',';
                const size_t q = rest.find(u'"');
                value += rest.substr(0, q == String::npos ? String::npos : q + 1);
                rest = q == String::npos ? String() : rest.substr(q + 1);
            }
            value.erase(0, 1);
            if (!value.empty() && value.back() == u'"') value.pop_back();
        }
        // Unescaping comes after the trimming and the quote handling, so escaped blanks and quotes
        // survive as part of the value.
        name.Add(oid, WideStrToUTF8(Unescape(value)), 12);
    }
}

}  // namespace vr
