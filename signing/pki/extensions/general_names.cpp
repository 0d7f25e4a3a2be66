/*
 * Converts X.509 general names between tag trees and objects, compares them, and turns IP
 * addresses into text and back. A name list hands each child tag to TVrGeneralName::LoadFromTag,
 * which picks the field to fill by the tag byte and records the choice in NameType. Saving and
 * comparing then switch on NameType, so code that builds a name by hand must set it along with the
 * field. Wrong object types and list indexes throw EVrCertificateError, while unreadable names and
 * addresses are reported by false or an empty result.
 */
#include "signing/pki/extensions/general_names.h"

#include "signing/foundation/asn1/oid_constants.h"
#include <algorithm>
#include <string>

#include "signing/foundation/asn1/asn1_values.h"
#include "signing/foundation/text/unicode.h"
#include "signing/pki/extensions/der_reading.h"

namespace vr {

namespace {

String Latin1(const ByteArray& b) { return StringOfBytes(b); }

ByteArray Utf8(const String& s) { return WideStrToUTF8(s); }

// Gives 0 to 15, or -1 for any other character, which callers treat as a failed parse.
int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Folds A to Z only, independent of locale; other letters stay as they are and so must match
// exactly.
String LowerAscii(const String& s) {
    String r = s;
    for (char16_t& c : r) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return r;
}

const char16_t kHex[] = u"0123456789abcdef";

}  // namespace

// The rest of the class uses DirectoryName without a null check, so it must stay allocated for the
// object's whole life.
TVrGeneralName::TVrGeneralName() : DirectoryName(std::make_unique<TVrRelativeDistinguishedName>()) {}
TVrGeneralName::~TVrGeneralName() = default;

void TVrGeneralName::Assign(const TPersistent* Source) {
    // dynamic_cast gives null both for a null source and for another class, so the throw comes
    // before any field has changed.
    const auto* s = dynamic_cast<const TVrGeneralName*>(Source);
    if (s == nullptr) {
        throw EVrCertificateError(String(kInvalidTypeCast));
    }
    RFC822Name = s->RFC822Name;
    DNSName = s->DNSName;
    UniformResourceIdentifier = s->UniformResourceIdentifier;
    IpAddress = s->IpAddress;
    IpAddressBytes = s->IpAddressBytes;
    RegisteredID = s->RegisteredID;
    // Copies into this object's own directory name instead of sharing the pointer, which has a
    // single owner.
    DirectoryName->Assign(s->DirectoryName.get());
    EdiPartyName = s->EdiPartyName;
    OtherName = s->OtherName;
    PermanentIdentifier = s->PermanentIdentifier;
    NameType = s->NameType;
}

void TVrGeneralName::AssignTo(TPersistent* Dest) const {
    auto* d = dynamic_cast<TVrGeneralName*>(Dest);
    if (d == nullptr) {
        throw EVrCertificateError(String(kInvalidTypeCast));
    }
    d->Assign(this);
}

bool TVrGeneralName::LoadFromTag(TVrASN1CustomTag* Tag) {
    if (Tag == nullptr) {
        return false;
    }
    // The byte joins class, form and number: 0x80 for context-specific, 0x20 for constructed, then
    // the choice. So 0x82 is a primitive [2] and 0xA4 a constructed [4]; a [4] in primitive form,
    // 0x84, matches no case and is refused.
    const uint8_t id = Tag->TagId();
    auto* c = Tag->GetConstrained() ? static_cast<TVrASN1ConstrainedTag*>(Tag) : nullptr;
    switch (id) {
    case 0x81:
        NameType = gnRFC822Name;
        RFC822Name = Latin1(der::Content(Tag));
        return true;
    case 0x82:
        NameType = gnDNSName;
        DNSName = Latin1(der::Content(Tag));
        return true;
    case 0x86:
        NameType = gnUniformResourceIdentifier;
        UniformResourceIdentifier = Latin1(der::Content(Tag));
        return true;
    case 0x87:
        NameType = gnIPAddress;
        // Both forms are kept. Octets of a length other than 4 or 16, such as an address with its
        // mask, give empty text, but the name still loads and its bytes are written back
        // unchanged.
        IpAddressBytes = der::Content(Tag);
        IpAddress = OctetsToIPAddress(IpAddressBytes);
        return true;
    case 0x88:
        NameType = gnRegisteredID;
        RegisteredID = der::Content(Tag);
        return true;
    case 0xA4:
        // Any content is a directory name; only one SEQUENCE gives it attributes.
        NameType = gnDirectoryName;
        DirectoryName->Clear();
        if (c != nullptr && c->Count() == 1 && c->GetField(0)->CheckType(0x30, true)) {
            DirectoryName->LoadFromTag(static_cast<TVrASN1ConstrainedTag*>(c->GetField(0)), true);
        }
        return true;
    case 0xA5: {
        NameType = gnEdiPartyName;
        EdiPartyName = {};
        for (int32_t i = 0; c != nullptr && i < c->Count(); ++i) {
            TVrASN1CustomTag* f = c->GetField(i);
            String text;
            // Each field is an explicit tag around a string of some type, so the text comes from
            // the inner element and is decoded by the inner tag.
            if (f->GetConstrained()) {
                auto* fc = static_cast<TVrASN1ConstrainedTag*>(f);
                if (fc->Count() > 0 && !fc->GetField(0)->GetConstrained()) {
                    text = ASN1ReadString(der::Content(fc->GetField(0)), fc->GetField(0)->TagId());
                }
            }
            // The low five bits are the tag number: 0xA0 gives 0, the assigner, and 0xA1 gives 1,
            // the party name.
            if ((f->TagId() & 0x1F) == 0) {
                EdiPartyName.NameAssigner = text;
            } else {
                EdiPartyName.PartyName = text;
            }
        }
        return true;
    }
    case 0xA0: {
        // Refused before any member changes, so NameType keeps its earlier value.
        if (c == nullptr || c->Count() < 2 || der::Simple(c, 0, 0x06) == nullptr) {
            return false;
        }
        OtherName.OID = der::Content(c->GetField(0));
        auto* v = der::Constrained(c, 1, 0xA0);
        // Keeps the complete encoding of the element inside the [0] wrapper, header included,
        // because SaveToTag puts it back without adding one. A missing value leaves this empty and
        // the name still counts as read.
        OtherName.Value = (v != nullptr && v->Count() > 0) ? der::Encode(v->GetField(0)) : ByteArray{};
        NameType = gnOtherName;
        // A permanent identifier is an other name with a known type identifier. OtherName stays
        // filled too, but saving and comparing use the decoded fields from here on.
        if (CompareContent(OtherName.OID, OID_ON_PERMANENT_IDENTIFIER) && v != nullptr) {
            NameType = gnPermanentIdentifier;
            PermanentIdentifier = {};
            auto* seq = der::Constrained(v, 0, 0x30);
            // Both fields are optional, so they are told apart by type, UTF8String or OBJECT
            // IDENTIFIER, not by position. Other elements are passed over.
            for (int32_t i = 0; seq != nullptr && i < seq->Count(); ++i) {
                TVrASN1CustomTag* f = seq->GetField(i);
                if (f->CheckType(0x0C, false)) {
                    PermanentIdentifier.PermanentIdentifier = der::Content(f);
                } else if (f->CheckType(0x06, false)) {
                    PermanentIdentifier.Assigner = der::Content(f);
                }
            }
        }
        return true;
    }
    // Accepted so that the list goes on reading, but no content is kept and SaveToTag writes
    // nothing for it.
    case 0xA3: NameType = gnUnknown; return true;
    default: return false;
    }
}

bool TVrGeneralName::SaveToTag(TVrASN1ConstrainedTag* Parent) const {
    switch (NameType) {
    case gnRFC822Name: der::AddSimple(Parent, 0x81, Utf8(RFC822Name)); return true;
    case gnDNSName: der::AddSimple(Parent, 0x82, Utf8(DNSName)); return true;
    case gnUniformResourceIdentifier: der::AddSimple(Parent, 0x86, Utf8(UniformResourceIdentifier)); return true;
    case gnIPAddress:
        // Octets take precedence over text. To set an address by text, leave IpAddressBytes empty,
        // or the old octets are written.
        der::AddSimple(Parent, 0x87, IpAddressBytes.empty() ? IPAddressToOctets(IpAddress) : IpAddressBytes);
        return true;
    case gnRegisteredID: der::AddSimple(Parent, 0x88, RegisteredID); return true;
    case gnDirectoryName: {
        // A directory name is itself a CHOICE, which forces explicit tagging: the SEQUENCE keeps
        // its 0x30 inside 0xA4.
        auto* w = der::AddConstrained(Parent, 0xA4);
        auto* n = der::AddConstrained(w, 0x30);
        DirectoryName->SaveToTag(n);
        return true;
    }
    case gnEdiPartyName: {
        auto* w = der::AddConstrained(Parent, 0xA5);
        // The assigner is optional and left out when empty; the party name is mandatory and
        // written even when empty.
        if (!EdiPartyName.NameAssigner.empty()) {
            der::AddSimple(der::AddConstrained(w, 0xA0), 0x0C, Utf8(EdiPartyName.NameAssigner));
        }
        der::AddSimple(der::AddConstrained(w, 0xA1), 0x0C, Utf8(EdiPartyName.PartyName));
        return true;
    }
    case gnOtherName: {
        auto* w = der::AddConstrained(Parent, 0xA0);
        der::AddSimple(w, 0x06, OtherName.OID);
        // The value must already be one complete DER element, since it goes in without a header.
        der::AddEncoded(der::AddConstrained(w, 0xA0), OtherName.Value);
        return true;
    }
    case gnPermanentIdentifier: {
        auto* w = der::AddConstrained(Parent, 0xA0);
        der::AddSimple(w, 0x06, OID_ON_PERMANENT_IDENTIFIER);
        auto* seq = der::AddConstrained(der::AddConstrained(w, 0xA0), 0x30);
        if (!PermanentIdentifier.PermanentIdentifier.empty()) {
            der::AddSimple(seq, 0x0C, PermanentIdentifier.PermanentIdentifier);
        }
        if (!PermanentIdentifier.Assigner.empty()) {
            der::AddSimple(seq, 0x06, PermanentIdentifier.Assigner);
        }
        return true;
    }
    default: return false;
    }
}

bool TVrGeneralName::Equals(const TVrGeneralName& Other) const {
    if (NameType != Other.NameType) {
        return false;
    }
    switch (NameType) {
    // The whole address is compared without regard to ASCII case, the part before the @ included.
    case gnRFC822Name: return LowerAscii(RFC822Name) == LowerAscii(Other.RFC822Name);
    case gnDNSName: return LowerAscii(DNSName) == LowerAscii(Other.DNSName);
    case gnUniformResourceIdentifier: return UniformResourceIdentifier == Other.UniformResourceIdentifier;
    case gnIPAddress: return CompareContent(IpAddressBytes, Other.IpAddressBytes);
    case gnRegisteredID: return CompareContent(RegisteredID, Other.RegisteredID);
    case gnDirectoryName: return CompareRDN(*DirectoryName, *Other.DirectoryName);
    case gnEdiPartyName:
        return EdiPartyName.NameAssigner == Other.EdiPartyName.NameAssigner &&
               EdiPartyName.PartyName == Other.EdiPartyName.PartyName;
    case gnOtherName:
        return CompareContent(OtherName.OID, Other.OtherName.OID) &&
               CompareContent(OtherName.Value, Other.OtherName.Value);
    case gnPermanentIdentifier:
        return CompareContent(PermanentIdentifier.PermanentIdentifier, Other.PermanentIdentifier.PermanentIdentifier) &&
               CompareContent(PermanentIdentifier.Assigner, Other.PermanentIdentifier.Assigner);
    // A gnUnknown name has no content to compare, so it equals nothing, not even itself; a list
    // holding one is unequal to its own copy.
    default: return false;
    }
}

bool TVrGeneralName::IsEmpty() const {
    return RFC822Name.empty() && DNSName.empty() && EdiPartyName.NameAssigner.empty() &&
           EdiPartyName.PartyName.empty() && UniformResourceIdentifier.empty() && IpAddress.empty() &&
           DirectoryName->Count() == 0 && IpAddressBytes.empty() && RegisteredID.empty();
}

TVrGeneralName* TVrGeneralNames::Names(int32_t Index) const {
    if (Index < 0 || Index >= Count()) {
        throw EVrCertificateError(String(kListIndexOutOfBounds));
    }
    return FNames[static_cast<size_t>(Index)].get();
}

// Answers the index of the new name, which is what lets Names(Add()) create and fetch in one step.
int32_t TVrGeneralNames::Add() {
    FNames.push_back(std::make_unique<TVrGeneralName>());
    return Count() - 1;
}

void TVrGeneralNames::Remove(int32_t Index) {
    if (Index < 0 || Index >= Count()) {
        throw EVrCertificateError(String(kListIndexOutOfBounds));
    }
    // Destroys the name and moves later ones down by one, so a loop that removes entries should
    // run backwards.
    FNames.erase(FNames.begin() + Index);
}

void TVrGeneralNames::Assign(const TPersistent* Source) {
    const auto* s = dynamic_cast<const TVrGeneralNames*>(Source);
    if (s == nullptr) {
        throw EVrCertificateError(String(kInvalidTypeCast));
    }
    // Without this test, Clear would empty the source before it is copied.
    if (s == this) {
        return;
    }
    Clear();
    for (const auto& n : s->FNames) {
        Names(Add())->Assign(n.get());
    }
}

void TVrGeneralNames::AssignTo(TPersistent* Dest) const {
    auto* d = dynamic_cast<TVrGeneralNames*>(Dest);
    if (d == nullptr) {
        throw EVrCertificateError(String(kInvalidTypeCast));
    }
    d->Assign(this);
}

bool TVrGeneralNames::LoadFromTag(TVrASN1ConstrainedTag* Tag, bool AllowRDN) {
    // Comes before the null check, so a failed load leaves an empty list and not the old names.
    Clear();
    if (Tag == nullptr) {
        return false;
    }
    bool result = true;
    for (int32_t i = 0; i < Tag->Count(); ++i) {
        TVrASN1CustomTag* f = Tag->GetField(i);
        // The name is appended first and filled in place, which is why a failure has to take it
        // off again.
        TVrGeneralName* n = Names(Add());
        if (n->LoadFromTag(f)) {
            continue;
        }
        // A bare SEQUENCE, 0x30, has no general-name tag, so LoadFromTag refuses it; AllowRDN lets
        // it stand for a directory name.
        if (AllowRDN && f->CheckType(0x30, true)) {
            n->NameType = gnDirectoryName;
            n->DirectoryName->LoadFromTag(static_cast<TVrASN1ConstrainedTag*>(f), false);
            continue;
        }
        // A name that cannot be read is dropped; the others are still read.
        Remove(Count() - 1);
        // False means incomplete, not empty: the names that could be read stay in the list.
        result = false;
    }
    return result;
}

bool TVrGeneralNames::SaveToTag(TVrASN1ConstrainedTag* Tag) const {
    Tag->Clear();
    // Resets the identifier to 0x30, so a caller that needs a context tag must set it after this
    // call.
    Tag->SetTagId(0x30);
    for (const auto& n : FNames) {
        // The result is ignored: a name without an encoding simply adds no child.
        n->SaveToTag(Tag);
    }
    return true;
}

int32_t TVrGeneralNames::FindNameByType(TSgGeneralName NameType, int32_t StartIndex) const {
    // A negative start counts as 0. To visit all matches, pass the last hit plus one until -1
    // comes back.
    for (int32_t i = std::max(StartIndex, 0); i < Count(); ++i) {
        if (FNames[static_cast<size_t>(i)]->NameType == NameType) {
            return i;
        }
    }
    return -1;
}

bool TVrGeneralNames::ContainsEmailAddress(const String& Addr) const {
    const String a = LowerAscii(Addr);
    for (const auto& n : FNames) {
        if (n->NameType == gnRFC822Name && LowerAscii(n->RFC822Name) == a) {
            return true;
        }
    }
    return false;
}

bool TVrGeneralNames::HasCommon(const TVrGeneralNames& Other) const {
    for (const auto& a : FNames) {
        for (const auto& b : Other.FNames) {
            if (a->Equals(*b)) {
                return true;
            }
        }
    }
    return false;
}

bool TVrGeneralNames::Equals(const TVrGeneralNames& Other) const {
    if (Count() != Other.Count()) {
        return false;
    }
    // Order does not matter. Both directions are needed: [a, a] is covered by [a, b], but not the
    // reverse. Repeats are not counted, so [a, a, b] and [a, b, b] are equal.
    auto covered = [](const TVrGeneralNames& x, const TVrGeneralNames& y) {
        for (const auto& a : x.FNames) {
            bool found = false;
            for (const auto& b : y.FNames) {
                found = found || a->Equals(*b);
            }
            if (!found) {
                return false;
            }
        }
        return true;
    };
    return covered(*this, Other) && covered(Other, *this);
}

String OctetsToIPAddress(const ByteArray& Octets) {
    String r;
    // C0 00 02 01 becomes 192.0.2.1. Sixteen octets become eight groups of four lowercase digits,
    // with zeros written out and no "::", so 20 01 0D B8 starts as 2001:0db8. Other lengths give
    // an empty string.
    if (Octets.size() == 4) {
        for (size_t i = 0; i < 4; ++i) {
            if (i > 0) {
                r += u'.';
            }
            const std::string d = std::to_string(Octets[i]);
            r.append(d.begin(), d.end());
        }
    } else if (Octets.size() == 16) {
        for (size_t i = 0; i < 16; ++i) {
            // A colon goes before each even octet but the first, so two octets form one group.
            if (i > 0 && i % 2 == 0) {
                r += u':';
            }
            r += kHex[Octets[i] >> 4];
            r += kHex[Octets[i] & 15];
        }
    }
    return r;
}

bool TryStrToIPv4Elem(const String& Piece, uint8_t& Value) {
    // Decimal digits, or the "$" hexadecimal form the platform's integer conversion also reads.
    uint32_t v = 0;
    size_t i = 0;
    const bool hex = !Piece.empty() && Piece[0] == u'$';
    if (hex) {
        i = 1;
    }
    // Catches both an empty piece and a lone "$"; "$1F" goes on and gives 31.
    if (i >= Piece.size()) {
        return false;
    }
    for (; i < Piece.size(); ++i) {
        const int d = hex ? HexValue(Piece[i]) : (Piece[i] >= u'0' && Piece[i] <= u'9' ? Piece[i] - u'0' : -1);
        if (d < 0) {
            return false;
        }
        v = v * (hex ? 16 : 10) + static_cast<uint32_t>(d);
        // Testing after each digit also keeps v from overflowing on long input: it is at most 255
        // before the next step. Leading zeros pass, and Value is written only on success.
        if (v > 255) {
            return false;
        }
    }
    Value = static_cast<uint8_t>(v);
    return true;
}

bool TryStrToIPv6Elem(const String& Piece, int32_t& Value) {
    if (Piece.empty()) {
        return false;
    }
    uint32_t v = 0;
    for (char16_t c : Piece) {
        const int d = HexValue(c);
        if (d < 0) {
            return false;
        }
        v = v * 16 + static_cast<uint32_t>(d);
        // Bounds the value, not the number of digits, so 00001 is read as 1.
        if (v > 0xFFFF) {
            return false;
        }
    }
    Value = static_cast<int32_t>(v);
    return true;
}

ByteArray IPAddressToOctets(const String& Text) {
    std::vector<String> pieces;
    if (Text.find(u':') == String::npos) {
        // IPv4: empty pieces are dropped, exactly four numbers remain.
        size_t from = 0;
        while (from <= Text.size()) {
            size_t dot = Text.find(u'.', from);
            if (dot == String::npos) {
                dot = Text.size();
            }
            if (dot > from) {
                pieces.push_back(Text.substr(from, dot - from));
            }
            // After the last piece dot equals the text size, so this steps past the end and stops
            // the loop.
            from = dot + 1;
        }
        if (pieces.size() != 4) {
            return {};
        }
        ByteArray r(4);
        for (size_t i = 0; i < 4; ++i) {
            if (!TryStrToIPv4Elem(pieces[i], r[i])) {
                return {};
            }
        }
        return r;
    }
    size_t from = 0;
    while (true) {
        const size_t colon = Text.find(u':', from);
        // Empty pieces are kept because they mark the "::": 2001:db8::1 splits into 2001, db8, an
        // empty piece and 1.
        pieces.push_back(Text.substr(from, colon == String::npos ? String::npos : colon - from));
        if (colon == String::npos) {
            break;
        }
        from = colon + 1;
    }
    // The shortest compressed forms, "::", "::1" and "1::", all split into three pieces.
    if (pieces.size() < 3 || pieces.size() > 8) {
        return {};
    }
    ByteArray r(16, 0);
    size_t firstEmpty = pieces.size();
    // The first pass fills groups from the front, high byte first, until the first empty piece:
    // db8 at index 1 puts 0D in r[2] and B8 in r[3].
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].empty()) {
            firstEmpty = i;
            break;
        }
        int32_t v = 0;
        if (!TryStrToIPv6Elem(pieces[i], v)) {
            return {};
        }
        r[2 * i] = static_cast<uint8_t>(v >> 8);
        r[2 * i + 1] = static_cast<uint8_t>(v);
    }
    if (firstEmpty == pieces.size()) {
        // Without "::" the text must name all eight groups: a shorter one is no address.
        return pieces.size() == 8 ? r : ByteArray{};
    }
    // The second pass fills from the end back towards the gap; bytes in between keep their initial
    // zero. For 2001:db8::1 the gap is at index 2, the final 1 lands in r[14] and r[15], and bytes
    // 4 to 13 stay zero.
    size_t back = 16;
    const size_t last = pieces.size() - 1;
    for (size_t j = last; j > firstEmpty; --j) {
        if (pieces[j].empty()) {
            // A "::" at the very start or end yields a second empty piece next to the first: "::1"
            // meets it at index 1, "1::" at the last index. Anywhere else it means a second gap,
            // as in 1::2::3, and the text is refused.
            if (j == 1 || j == last) {
                break;
            }
            return {};
        }
        int32_t v = 0;
        // The bound keeps the two passes from overlapping: with the gap at index 2 the front owns
        // bytes 0 to 3, so back must be at least 6 before it drops by 2.
        if (!TryStrToIPv6Elem(pieces[j], v) || back < 2 + 2 * firstEmpty) {
            return {};
        }
        back -= 2;
        r[back] = static_cast<uint8_t>(v >> 8);
        r[back + 1] = static_cast<uint8_t>(v);
    }
    return r;
}

}  // namespace vr
