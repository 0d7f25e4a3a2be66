// Distinguished names to and from their short-name text form.
#include "signing/crypto/names/rdn_text.h"

#include "signing/foundation/asn1/asn1_values.h"
#include "signing/foundation/text/string_utils.h"

namespace vr {

namespace {

// Converts distinguished names to and from slash-separated text through one table that pairs short
// names with attribute OIDs. The constructor fills that table, and both directions search it from
// the top, so row order decides which name or OID wins. Writing uses the short name and escaped
// text for a known type, or the dotted OID and hex for others. Reading splits at the separator,
// then tries a short name, a hex value and plain text under a dotted OID, in that order.
const char16_t* kWrongRDNValueFormat = u"Wrong RDN value format";

bool IsHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'); }

// The caller must have checked c with IsHexDigit; any other character falls through to the last
// line and gives a meaningless number.
int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return c - u'a' + 10;
}

char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool SameIgnoringCase(const String& a, const String& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

// Example: "\2C" becomes 2 * 16 + 12 = 44, a comma, and "\," gives the same comma through the
// literal branch.
String Unescape(const String& s) {
    String out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != u'\\' || i + 1 >= s.size()) {
            out += s[i];  // a backslash at the very end is kept
            continue;
        }
        // The hex form is tried first, so a backslash before two hex digits is never read as an
        // escaped letter.
        if (i + 2 < s.size() && IsHexDigit(s[i + 1]) && IsHexDigit(s[i + 2])) {
            out += static_cast<char16_t>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i + 1];
            ++i;
        }
    }
    return out;
}

String Trim(const String& s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && s[b] <= 0x20) {
        ++b;
    }
    while (e > b && s[e - 1] <= 0x20) {
        --e;
    }
    return s.substr(b, e - b);
}

}  // namespace

TVrRDNConverter::TVrRDNConverter() { SetupKnownOIDs(); }

// The two lists are parallel: a name and its OID share an index, so they must grow together.
void TVrRDNConverter::AddPair(const String& Prefix, const ByteArray& OID) {
    FPrefixes.Add(Prefix);
    FOIDs.Add(OID);
}

// Where an OID has several rows, the first is the one written: E for mail and SN for the serial
// number. The later aliases are only understood on reading.
void TVrRDNConverter::SetupKnownOIDs() {
    AddPair(u"C", StrToOID(u"2.5.4.6"));
    AddPair(u"ST", StrToOID(u"2.5.4.8"));
    AddPair(u"L", StrToOID(u"2.5.4.7"));
    AddPair(u"O", StrToOID(u"2.5.4.10"));
    AddPair(u"OU", StrToOID(u"2.5.4.11"));
    AddPair(u"CN", StrToOID(u"2.5.4.3"));
    AddPair(u"N", StrToOID(u"2.5.4.41"));
    AddPair(u"G", StrToOID(u"2.5.4.42"));
    AddPair(u"S", StrToOID(u"2.5.4.4"));
    AddPair(u"I", StrToOID(u"2.5.4.43"));
    AddPair(u"T", StrToOID(u"2.5.4.12"));
    AddPair(u"E", StrToOID(u"1.2.840.113549.1.9.1"));
    AddPair(u"Email", StrToOID(u"1.2.840.113549.1.9.1"));
    AddPair(u"emailAddress", StrToOID(u"1.2.840.113549.1.9.1"));
    AddPair(u"SN", StrToOID(u"2.5.4.5"));
    AddPair(u"serialNumber", StrToOID(u"2.5.4.5"));
    AddPair(u"DC", StrToOID(u"0.9.2342.19200300.100.1.25"));
}

String TVrRDNConverter::PrefixOf(const ByteArray& OID) const {
    for (int32_t i = 0; i < FOIDs.Count(); ++i) {
        if (CompareContent(FOIDs.GetItem(i), OID)) {
            return FPrefixes.Strings(i);
        }
    }
    return {};
}

ByteArray TVrRDNConverter::OIDOf(const String& Prefix) const {
    for (int32_t i = 0; i < FPrefixes.Count(); ++i) {
        if (SameIgnoringCase(FPrefixes.Strings(i), Prefix)) {
            return FOIDs.GetItem(i);
        }
    }
    return {};
}

String TVrRDNConverter::SaveToDNString(const TVrRelativeDistinguishedName& RDN) const {
    // With the prefix on, a name without entries still yields the separator alone.
    String out = InsertSeparatorPrefix ? Separator : String();
    for (int32_t i = 0; i < RDN.GetCount(); ++i) {
        if (i > 0) {
            out += Separator;
        }
        const String prefix = PrefixOf(RDN.GetOIDs(i));
        if (prefix.empty()) {
            out += OIDToStr(RDN.GetOIDs(i));
            out += u"=#";
            out += BinaryToString(FormatAttributeValue(RDN.GetTags(i), RDN.GetValues(i)));
        } else {
            out += prefix;
            out += u'=';
            out += EscapeRDNStringValue(GetRDNStringValue(RDN, i));
        }
    }
    return out;
}

void TVrRDNConverter::LoadFromDNString(TVrRelativeDistinguishedName& RDN, const String& S, bool LiberalMode) const {
    // Clearing comes first, so an exception further down leaves RDN with just the entries read up
    // to that point.
    RDN.Clear();
    std::vector<String> pieces;
    String rest = S;
    for (;;) {
        // An empty separator would match at position 0, so the whole text is then taken as one
        // piece.
        const size_t at = Separator.empty() ? String::npos : rest.find(Separator);
        if (at == String::npos) {
            pieces.push_back(rest);
            break;
        }
        pieces.push_back(rest.substr(0, at));
        rest = rest.substr(at + 1);
    }
    for (const String& raw : pieces) {
        const String piece = Trim(raw);
        const size_t eq = piece.find(u'=');
        // The leading separator of "/C=ES/O=Acme" produces an empty first piece, which is dropped
        // here.
        if (piece.empty() || eq == String::npos) {
            continue;
        }
        const String name = piece.substr(0, eq);
        const String value = piece.substr(eq + 1);
        const ByteArray known = OIDOf(name);
        if (!known.empty()) {
            // Short names always carry text, so a leading # is kept as part of the value.
            RDN.Add(known, BytesOfString(Unescape(value)), 0x04);
            continue;
        }
        if (!value.empty() && value[0] == u'#') {
            const String hex = value.substr(1);
            int32_t size = static_cast<int32_t>(hex.size() / 2);
            ByteArray der(static_cast<size_t>(size));
            // Halving rounds down, so five digits would give size 2; the parity test rejects them.
            if (hex.size() % 2 != 0 || !StringToBinary(hex, der.data(), size)) {
                throw EVrRelativeDistinguishedNameError(kWrongRDNValueFormat);
            }
            int32_t tagId = 0;
            ByteArray content = ASN1ReadSimpleValue(der, tagId);
            // tagId starts at 0, and a 0 after the read is treated as failure, in liberal mode
            // too, since this lies outside the try.
            if (tagId == 0) {
                throw EVrRelativeDistinguishedNameError(kWrongRDNValueFormat);
            }
            RDN.Add(StrToOID(name), content, 0x04);
            continue;
        }
        try {
            RDN.Add(StrToOID(name), BytesOfString(value), 0x04);
        } catch (...) {
            if (!LiberalMode) {
                throw;
            }
            // If this returns, the piece is skipped and reading goes on with the next.
            RethrowIfNotRecoverable();
        }
    }
}

String TVrRelativeDistinguishedName::SaveToDNString() const { return TVrRDNConverter().SaveToDNString(*this); }

bool TVrRelativeDistinguishedName::LoadFromDNString(const String& S, bool LiberalMode) {
    TVrRDNConverter converter;
    converter.Separator = u"/";
    converter.LoadFromDNString(*this, S, LiberalMode);
    return true;
}

}  // namespace vr
