// Distinguished names: entry list, DER reading and writing, string preparation and comparisons.
#include "signing/crypto/names/rdn.h"

#include <algorithm>

#include "signing/foundation/asn1/asn1_values.h"
#include "signing/foundation/core/format.h"
#include "signing/foundation/text/unicode_normalization.h"

namespace vr {

namespace {

// The first argument is the class name of the source and the second that of the destination, with
// nil standing in for a null pointer.
const char16_t* kCannotAssign = u"Can not assign %s to %s";

}  // namespace

// Lets the source decide how to copy itself by calling its AssignTo. A class that knows how to
// read a source overrides Assign, as the name class below does.
void TPersistent::Assign(const TPersistent* Source) {
    if (Source) {
        Source->AssignTo(this);
        return;
    }
    throw EConvertError(Format(kCannotAssign, {u"nil", ClassName()}));
}

// Reached when neither side knows how to copy to the other, so the base version always throws.
void TPersistent::AssignTo(TPersistent* Dest) const {
    throw EConvertError(Format(kCannotAssign, {ClassName(), Dest ? Dest->ClassName() : String(u"nil")}));
}

TVrRelativeDistinguishedName::~TVrRelativeDistinguishedName() {
    for (auto& e : FEntries) {
        ReleaseArray(e.Value, true);
    }
}

void TVrRelativeDistinguishedName::Assign(const TPersistent* Source) {
    auto* src = dynamic_cast<const TVrRelativeDistinguishedName*>(Source);
    // The cast gives null both for a null source and for an object of another class, so one test
    // covers both. The message tells them apart.
    if (!src) {
        throw EConvertError(Format(kCannotAssign, {Source ? Source->ClassName() : String(u"nil"), ClassName()}));
    }
    if (src != this) {
        // Replaces the whole list, including group numbers and cached normalized text. CopyTo, in
        // contrast, appends to what the destination already holds.
        FEntries = src->FEntries;
    }
}

void TVrRelativeDistinguishedName::AssignTo(TPersistent* Dest) const {
    if (!Dest) {
        throw EConvertError(Format(kCannotAssign, {ClassName(), u"nil"}));
    }
    Dest->Assign(this);
}

void TVrRelativeDistinguishedName::CopyTo(TVrRelativeDistinguishedName& Dest) const {
    const auto copy = FEntries;  // copying a name into itself must not read what it appends
    Dest.FEntries.insert(Dest.FEntries.end(), copy.begin(), copy.end());
}

// Every indexed getter goes through this check and throws EListError when the index is out of
// range. The reference points into the vector, so it must not be kept across calls that add or
// remove entries.
const TVrRelativeDistinguishedName::Entry& TVrRelativeDistinguishedName::At(int32_t Index) const {
    if (Index < 0 || Index >= GetCount()) {
        throw EListError(Format(kListIndexError, {Index}));
    }
    return FEntries[static_cast<size_t>(Index)];
}

TVrRelativeDistinguishedName::Entry& TVrRelativeDistinguishedName::At(int32_t Index) {
    if (Index < 0 || Index >= GetCount()) {
        throw EListError(Format(kListIndexError, {Index}));
    }
    return FEntries[static_cast<size_t>(Index)];
}

// One above the group of the last entry, not above the highest group in the list. A newly added
// entry thus never shares a group with its neighbour and is saved in a SET of its own.
int32_t TVrRelativeDistinguishedName::NextGroup() const { return FEntries.empty() ? 0 : FEntries.back().Group + 1; }

// Shrinking drops entries from the end. Growing adds entries with empty type and value, each in a
// new group: from a last group of 2, two more entries get 3 and 4. A negative count is treated as
// 0.
void TVrRelativeDistinguishedName::SetCount(int32_t Value) {
    if (Value < 0) {
        Value = 0;
    }
    while (GetCount() > Value) {
        FEntries.pop_back();
    }
    while (GetCount() < Value) {
        Entry e;
        e.Group = NextGroup();
        FEntries.push_back(std::move(e));
    }
}

const ByteArray& TVrRelativeDistinguishedName::GetOIDs(int32_t Index) const { return At(Index).Type; }
// The cached text stays valid here because it is derived from value and tag, not from the type.
void TVrRelativeDistinguishedName::SetOIDs(int32_t Index, const ByteArray& Value) { At(Index).Type = Value; }
const ByteArray& TVrRelativeDistinguishedName::GetValues(int32_t Index) const { return At(Index).Value; }
void TVrRelativeDistinguishedName::SetValues(int32_t Index, const ByteArray& Value) {
    Entry& e = At(Index);
    e.Value = Value;
    // The cached text was built from the old value. Without clearing it, text comparisons would go
    // on using that value.
    e.NormValue.clear();
}
uint8_t TVrRelativeDistinguishedName::GetTags(int32_t Index) const { return At(Index).Tag; }
void TVrRelativeDistinguishedName::SetTags(int32_t Index, uint8_t Value) {
    Entry& e = At(Index);
    e.Tag = Value;
    // The tag decides how the value bytes are read as text, so a new tag invalidates the cache as
    // well.
    e.NormValue.clear();
}
int32_t TVrRelativeDistinguishedName::GetGroup(int32_t Index) const { return At(Index).Group; }
// Adjacent entries with equal group numbers are saved in one SET: groups 0, 0, 1 give two SETs,
// the first with two attributes.
void TVrRelativeDistinguishedName::SetGroup(int32_t Index, int32_t Value) { At(Index).Group = Value; }

int32_t TVrRelativeDistinguishedName::Add(const ByteArray& OID, const ByteArray& Value, uint8_t Tag) {
    Entry e;
    e.Type = OID;
    e.Value = Value;
    // A tag of 0 means that the caller gave none, and the value is then marked as an OCTET STRING.
    e.Tag = Tag == 0 ? 0x04 : Tag;
    e.Group = NextGroup();
    FEntries.push_back(std::move(e));
    return GetCount() - 1;
}

// An index out of range is silently ignored, unlike in the getters and setters. Later entries move
// down by one and keep their group numbers.
void TVrRelativeDistinguishedName::Remove(int32_t Index) {
    if (Index >= 0 && Index < GetCount()) {
        FEntries.erase(FEntries.begin() + Index);
    }
}

void TVrRelativeDistinguishedName::Clear() { FEntries.clear(); }

int32_t TVrRelativeDistinguishedName::IndexOf(const ByteArray& OID) const {
    for (int32_t i = 0; i < GetCount(); ++i) {
        if (CompareContent(FEntries[static_cast<size_t>(i)].Type, OID)) {
            return i;
        }
    }
    return -1;
}

// The list is emptied first, so afterwards it holds exactly the matching values in entry order, or
// nothing if the type does not occur.
void TVrRelativeDistinguishedName::GetValuesByOID(const ByteArray& OID, TVrByteArrayList* Values) const {
    if (!Values) {
        return;
    }
    Values->Clear();
    for (const auto& e : FEntries) {
        if (CompareContent(e.Type, OID)) {
            Values->Add(e.Value);
        }
    }
}

ByteArray TVrRelativeDistinguishedName::GetFirstValueByOID(const ByteArray& OID) const {
    const int32_t i = IndexOf(OID);
    // A missing type and a present but empty value both give an empty array. Callers that must
    // tell them apart should use IndexOf.
    return i < 0 ? ByteArray{} : FEntries[static_cast<size_t>(i)].Value;
}

String TVrRelativeDistinguishedName::GetStringValuesByOID(const ByteArray& OID) const {
    return GetStringValuesByOID(OID, u",", false);
}

String TVrRelativeDistinguishedName::GetStringValuesByOID(const ByteArray& OID, const String& ValueSeparator,
                                                          bool EncodeSpecialChars) const {
    String result;
    // A flag is used instead of testing whether result is empty, because the first match may be an
    // empty string. Values "" and "b" must give ",b" and not "b".
    bool first = true;
    for (int32_t i = 0; i < GetCount(); ++i) {
        if (!CompareContent(FEntries[static_cast<size_t>(i)].Type, OID)) {
            continue;
        }
        if (!first) {
            result += ValueSeparator;
        }
        first = false;
        const String text = GetRDNStringValue(*this, i);
        // Only the values are escaped, not the separator, so an escaped comma inside a value can
        // be told from the one between values.
        result += EncodeSpecialChars ? EscapeRDNStringValue(text) : text;
    }
    return result;
}

String TVrRelativeDistinguishedName::GetFirstStringValueByOID(const ByteArray& OID) const {
    return GetFirstStringValueByOID(OID, false);
}

String TVrRelativeDistinguishedName::GetFirstStringValueByOID(const ByteArray& OID, bool EncodeSpecialChars) const {
    const int32_t i = IndexOf(OID);
    if (i < 0) {
        return {};
    }
    const String text = GetRDNStringValue(*this, i);
    return EncodeSpecialChars ? EscapeRDNStringValue(text) : text;
}

bool TVrRelativeDistinguishedName::Contains(const TVrRelativeDistinguishedName& RDN, bool IgnoreTags) const {
    // Looks in one direction only: each entry of RDN must occur here, while extra entries here do
    // not matter. Groups and positions are not compared, and an empty RDN is contained in any
    // name.
    for (const auto& want : RDN.FEntries) {
        const bool found = std::any_of(FEntries.begin(), FEntries.end(), [&](const Entry& have) {
            return CompareContent(have.Type, want.Type) && CompareContent(have.Value, want.Value) &&
                   (IgnoreTags || have.Tag == want.Tag);
        });
        if (!found) {
            return false;
        }
    }
    return true;
}

// ----- DER -------------------------------------------------------------------------------------------

bool TVrRelativeDistinguishedName::LoadFromTag(TVrASN1ConstrainedTag* Tag, bool IgnoreTopSequence) {
    // Reads a SEQUENCE of SETs, each holding SEQUENCEs of a type and a value. The old entries are
    // dropped only after the top-level check. A failure further down returns false and leaves the
    // entries read so far in the list.
    if (!Tag) {
        return false;
    }
    if (!IgnoreTopSequence && !Tag->CheckType(0x30, true)) {
        return false;
    }
    Clear();
    for (int32_t g = 0; g < Tag->GetCount(); ++g) {
        auto* set = dynamic_cast<TVrASN1ConstrainedTag*>(Tag->GetField(g));
        if (!set || !set->CheckType(0x31, true)) {
            return false;
        }
        for (int32_t k = 0; k < set->GetCount(); ++k) {
            auto* seq = dynamic_cast<TVrASN1ConstrainedTag*>(set->GetField(k));
            // An attribute must have exactly two fields, type and value; more or fewer make the
            // whole load fail.
            if (!seq || !seq->CheckType(0x30, true) || seq->GetCount() != 2) {
                return false;
            }
            auto* oid = dynamic_cast<TVrASN1SimpleTag*>(seq->GetField(0));
            if (!oid || !oid->CheckType(0x06, false)) {
                return false;
            }
            TVrASN1CustomTag* valueTag = seq->GetField(1);
            // The value is encoded again so that one helper can split tag and content for whatever
            // type the value has.
            const ByteArray encoded = SaveTagToBytes(*valueTag);
            Entry e;
            e.Type = oid->GetContent();
            // The position of the SET becomes the group number, which lets SaveToTag put
            // attributes from one SET together again.
            e.Group = g;
            int32_t tagId = 0;
            ByteArray content = UnformatAttributeValue(encoded, tagId);
            // An identifier of 0 is ambiguous: it is the initial value, but an encoding can also
            // really begin with 0. The first byte decides, and only a non-empty encoding that
            // starts with something else counts as not parsed.
            if (tagId == 0 && !encoded.empty() && encoded[0] != 0) {
                // Could not be parsed again: keep the whole encoding and its identifier.
                e.Value = encoded;
                e.Tag = valueTag->TagId();
            } else {
                e.Value = std::move(content);
                e.Tag = static_cast<uint8_t>(tagId);
            }
            FEntries.push_back(std::move(e));
        }
    }
    return true;
}

bool TVrRelativeDistinguishedName::SaveToTag(TVrASN1ConstrainedTag* Tag) const {
    Tag->SetTagId(0x30);
    TVrASN1ConstrainedTag* set = nullptr;
    for (size_t i = 0; i < FEntries.size(); ++i) {
        const Entry& e = FEntries[i];
        // A new SET begins whenever the group differs from that of the previous entry. The tests
        // before it keep FEntries[i - 1] from being read for the first entry. Only neighbours are
        // compared, so groups 0, 1, 0 give three SETs.
        if (!set || i == 0 || e.Group != FEntries[i - 1].Group) {
            set = static_cast<TVrASN1ConstrainedTag*>(Tag->GetField(Tag->AddField(true)));
            set->SetTagId(0x31);
        }
        auto* seq = static_cast<TVrASN1ConstrainedTag*>(set->GetField(set->AddField(true)));
        seq->SetTagId(0x30);
        auto* oid = static_cast<TVrASN1SimpleTag*>(seq->GetField(seq->AddField(false)));
        oid->SetTagId(0x06);
        oid->SetContent(e.Type);
        // The value is written as a simple tag from the stored identifier and content bytes,
        // without converting the text.
        auto* value = static_cast<TVrASN1SimpleTag*>(seq->GetField(seq->AddField(false)));
        value->SetTagId(e.Tag);
        value->SetContent(e.Value);
    }
    return true;
}

bool TVrRelativeDistinguishedName::LoadFromBuffer(const ByteArray& Buf, int32_t StartIndex, int32_t Count,
                                                  bool IgnoreTopSequence) {
    // The sum is formed in size_t because two large int32_t values could overflow. The tests for
    // negative values must come first, since the casts would turn those into huge numbers.
    if (StartIndex < 0 || Count < 0 || static_cast<size_t>(StartIndex) + static_cast<size_t>(Count) > Buf.size()) {
        return false;
    }
    auto tag = TVrASN1ConstrainedTag::CreateInstance();
    if (!tag->LoadFromBuffer(Buf.data() + StartIndex, Count)) {
        return false;
    }
    // The parsed data sits inside a container tag, so the name is its first field. Input that
    // yields no field is refused before field 0 is requested.
    if (tag->GetCount() == 0) {
        return false;
    }
    auto* first = dynamic_cast<TVrASN1ConstrainedTag*>(tag->GetField(0));
    if (!first) {
        return false;
    }
    // Only the first element is used; further elements in the range are not examined.
    return LoadFromTag(first, IgnoreTopSequence);
}

ByteArray TVrRelativeDistinguishedName::SaveToBuffer() const {
    try {
        auto tag = TVrASN1ConstrainedTag::CreateInstance();
        SaveToTag(tag.get());
        return SaveTagToBytes(*tag);
    } catch (...) {
        // Gives errors that must not be swallowed the chance to propagate. For the others the
        // caller gets an empty array instead of an exception.
        RethrowIfNotRecoverable();
        return {};
    }
}

const String& TVrRelativeDistinguishedName::GetNormalizedValue(int32_t Index) {
    Entry& e = At(Index);
    // The normalized text is computed on first use and kept in the entry, which is why this method
    // is not const. An empty string doubles as the mark for not computed, so a value that
    // normalizes to nothing is worked out again on each call.
    if (e.NormValue.empty()) {
        e.NormValue = NormalizeRDNStringValue(GetRDNStringValue(*this, Index));
    }
    return e.NormValue;
}

// ----- text values -----------------------------------------------------------------------------------

String GetRDNStringValue(const TVrRelativeDistinguishedName& RDN, int32_t Index) {
    // The tag is passed along because it determines the character encoding of the value bytes.
    return ASN1ReadString(RDN.GetValues(Index), RDN.GetTags(Index));
}

String EscapeRDNStringValue(const String& Value) {
    static const char16_t* kHex = u"0123456789ABCDEF";
    const size_t n = Value.size();
    size_t lead = 0;
    // Finds the end of the leading run of spaces and control characters; the loop below does the
    // same from the other end. For a value made up only of such characters lead reaches n, so all
    // of them are escaped.
    while (lead < n && Value[lead] <= 0x20) {
        ++lead;
    }
    size_t trail = n;
    while (trail > lead && Value[trail - 1] <= 0x20) {
        --trail;
    }
    String out;
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = Value[i];
        // Leading and trailing blanks are written as hex pairs so that a reader cannot trim them:
        // " a" becomes "\20a". Whatever gets here is at most 0x20, so two digits are enough.
        if (i < lead || i >= trail || c < 0x20) {
            out += u'\\';
            out += kHex[(c >> 4) & 0xF];
            out += kHex[c & 0xF];
        } else if (i == 0 && c == u'#') {
            out += u"\\#";
        } else if (c == u',' || c == u'=' || c == u'+' || c == u'<' || c == u'>' || c == u'\\' || c == u';' ||
                   c == u'"') {
            out += u'\\';
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

// RFC 4518 section 2.2: code points mapped to nothing.
bool MapsToNothing(int32_t cp) {
    // Takes a full code point, not a UTF-16 unit, because the last ranges lie above 0xFFFF. The
    // gaps at 0x0009 to 0x000D and at 0x0085 are code points that MapsToSpace handles.
    return cp == 0x00AD || cp == 0x1806 || cp == 0x034F || (cp >= 0x180B && cp <= 0x180D) ||
           (cp >= 0xFE00 && cp <= 0xFE0F) || cp == 0xFFFC || (cp >= 0x0000 && cp <= 0x0008) ||
           (cp >= 0x000E && cp <= 0x001F) || (cp >= 0x007F && cp <= 0x0084) || (cp >= 0x0086 && cp <= 0x009F) ||
           cp == 0x06DD || cp == 0x070F || cp == 0x180E || (cp >= 0x200B && cp <= 0x200F) ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2063) || (cp >= 0x206A && cp <= 0x206F) ||
           cp == 0xFEFF || (cp >= 0xFFF9 && cp <= 0xFFFB) || (cp >= 0x1D173 && cp <= 0x1D17A) || cp == 0xE0001 ||
           (cp >= 0xE0020 && cp <= 0xE007F);
}

// RFC 4518 section 2.2: code points mapped to SPACE.
bool MapsToSpace(int32_t cp) {
    return (cp >= 0x0009 && cp <= 0x000D) || cp == 0x0085 || cp == 0x00A0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

}  // namespace

String NormalizeRDNStringValue(const String& Value) {
    String mapped;
    for (size_t i = 0; i < Value.size();) {
        const char16_t u = Value[i];
        int32_t cp = u;
        size_t len = 1;
        // A valid surrogate pair is joined before the tables are consulted: 0xD834 0xDD73 gives
        // 0x10000 + 0xD000 + 0x173 = 0x1D173, which is dropped. An unpaired surrogate is handled
        // as a single unit and copied through.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < Value.size() && Value[i + 1] >= 0xDC00 && Value[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((u - 0xD800) << 10) + (Value[i + 1] - 0xDC00);
            len = 2;
        }
        if (MapsToNothing(cp)) {
            // dropped
        } else if (MapsToSpace(cp)) {
            mapped += u' ';
        } else {
            mapped.append(Value, i, len);
        }
        i += len;
    }
    // Runs from the inside out: lower case, then NFKC, then the prohibited character check, then
    // the bidirectional check. The checks therefore see the normalized text and not the raw input.
    String text = CheckBidi(CheckProhibit(Normalize_NFKC(WideLowerCase(mapped))));
    if (text.empty()) {
        return text;
    }
    // Insignificant space handling: one space at each end, inner runs become two spaces.
    size_t b = text.find_first_not_of(u' ');
    // Text made up only of spaces becomes one space, which keeps it distinct from an empty value.
    if (b == String::npos) {
        return u" ";
    }
    size_t e = text.find_last_not_of(u' ');
    String out = u" ";
    for (size_t i = b; i <= e;) {
        if (text[i] == u' ') {
            // Needs no bounds test: the character at e is not a space, so the run always ends at
            // or before it. "a b" and "a    b" both become " a  b ".
            while (text[i] == u' ') {
                ++i;
            }
            out += u"  ";
        } else {
            out += text[i++];
        }
    }
    out += u' ';
    return out;
}

// ----- comparisons -----------------------------------------------------------------------------------

namespace {

// Exact comparison of type, value bytes and tag. Groups are left out, so the way attributes are
// divided into SETs does not affect the comparisons built on this.
bool SameEntryBytes(const TVrRelativeDistinguishedName& a, int32_t i, const TVrRelativeDistinguishedName& b,
                    int32_t j) {
    return CompareContent(a.GetOIDs(i), b.GetOIDs(j)) && CompareContent(a.GetValues(i), b.GetValues(j)) &&
           a.GetTags(i) == b.GetTags(j);
}

// Tags are not compared, so the same text stored as PrintableString and as UTF8String can match.
// The names are not const because reading the normalized text may fill its cache.
bool SameEntryText(TVrRelativeDistinguishedName& a, int32_t i, TVrRelativeDistinguishedName& b, int32_t j) {
    return CompareContent(a.GetOIDs(i), b.GetOIDs(j)) && a.GetNormalizedValue(i) == b.GetNormalizedValue(j);
}

// Searches second from the start for each entry of first, so order does not matter. One entry of
// second may serve several equal entries of first, and an empty first gives true. The types are
// template parameters so that const and non-const names both work.
template <class A, class B, class Same>
bool EveryEntryFound(A& first, B& second, Same same) {
    for (int32_t i = 0; i < first.GetCount(); ++i) {
        bool found = false;
        for (int32_t j = 0; j < second.GetCount() && !found; ++j) {
            found = same(first, i, second, j);
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The strict forms look both ways: with equal counts, a one-way search lets a repeated entry of the
// first name hide an entry of the second that has no partner ({CN=a, CN=a} against {CN=a, O=b}).
bool CompareRDN(const TVrRelativeDistinguishedName& Name1, const TVrRelativeDistinguishedName& Name2) {
    return Name1.GetCount() == Name2.GetCount() && EveryEntryFound(Name1, Name2, SameEntryBytes) &&
           EveryEntryFound(Name2, Name1, SameEntryBytes);
}

bool NonstrictCompareRDN(const TVrRelativeDistinguishedName& Name1, const TVrRelativeDistinguishedName& Name2) {
    // True when each entry of Name1 occurs in Name2, so the argument order matters: {CN=a} matches
    // {CN=a, O=b}, but not the other way round. An empty Name1 matches any name.
    return EveryEntryFound(Name1, Name2, SameEntryBytes);
}

bool CompareRDNAsStrings(TVrRelativeDistinguishedName& Name1, TVrRelativeDistinguishedName& Name2) {
    // The count test comes first and is cheap, so names of different length are rejected without
    // normalizing any text.
    return Name1.GetCount() == Name2.GetCount() && EveryEntryFound(Name1, Name2, SameEntryText) &&
           EveryEntryFound(Name2, Name1, SameEntryText);
}

bool NonstrictCompareRDNAsStrings(TVrRelativeDistinguishedName& Name1, TVrRelativeDistinguishedName& Name2) {
    // One-way search like NonstrictCompareRDN, but on normalized text, so differences in letter
    // case or in the length of inner space runs do not prevent a match.
    return EveryEntryFound(Name1, Name2, SameEntryText);
}

}  // namespace vr
