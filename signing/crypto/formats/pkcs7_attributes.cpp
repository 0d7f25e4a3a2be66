// PKCS#7 attribute lists, the signer identifier and the raw AlgorithmIdentifier reader and writer.
#include "signing/crypto/formats/pkcs7_attributes.h"

#include <algorithm>

namespace vr {

namespace {

// Byte strings compared after the shorter is padded with zero bytes at its end.
int32_t ComparePadded(const ByteArray& a, const ByteArray& b) {
    // The missing tail counts as zeros, so 31 05 and 31 05 00 compare equal, while 31 05 01 sorts
    // after both. This is the order DER prescribes for the elements of a SET OF.
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const uint8_t x = i < a.size() ? a[i] : 0;
        const uint8_t y = i < b.size() ? b[i] : 0;
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

// Builds SEQUENCE { OID, SET { values } } with the same layout as SaveAttributes, but as
// standalone bytes for one attribute. The values go into the SET in list order.
ByteArray AttributeSequence(const ByteArray& oid, const TVrByteArrayList& values) {
    TVrASN1ConstrainedTag seq;
    seq.SetTagId(0x30);
    auto* id = static_cast<TVrASN1SimpleTag*>(seq.GetField(seq.AddField(false)));
    id->SetTagId(0x06);
    id->SetContent(oid);
    auto* set = static_cast<TVrASN1ConstrainedTag*>(seq.GetField(seq.AddField(true)));
    set->SetTagId(0x31);
    for (int32_t i = 0; i < values.Count(); ++i) {
        // Each value is complete DER already: written as it is, without a header of its own.
        auto* v = static_cast<TVrASN1SimpleTag*>(set->GetField(set->AddField(false)));
        v->SetWriteHeader(false);
        v->SetContent(values.Item(i));
    }
    return SaveTagToBytes(seq);
}

}  // namespace

// ----- TVrPKCS7Attributes -------------------------------------------------------------------------------

TVrPKCS7Attributes::TVrPKCS7Attributes() = default;
TVrPKCS7Attributes::~TVrPKCS7Attributes() = default;

// An index out of range gives an empty array, which a caller cannot tell from an entry whose OID
// was never set.
ByteArray TVrPKCS7Attributes::Attributes(int32_t Index) const {
    return Index >= 0 && Index < Count() ? FAttributes.Item(Index) : ByteArray{};
}

// An index out of range is ignored and the list does not grow: call SetCount first. The raw
// sequence of the entry is left as it was, so it still encodes the previous OID until it is
// replaced or emptied.
void TVrPKCS7Attributes::SetAttributes(int32_t Index, const ByteArray& Value) {
    if (Index >= 0 && Index < Count()) {
        FAttributes.SetItem(Index, Value);
    }
}

ByteArray TVrPKCS7Attributes::RawAttributeSequences(int32_t Index) const {
    return Index >= 0 && Index < Count() ? FRawAttributeSequences.Item(Index) : ByteArray{};
}

void TVrPKCS7Attributes::SetRawAttributeSequences(int32_t Index, const ByteArray& Value) {
    if (Index >= 0 && Index < Count()) {
        FRawAttributeSequences.SetItem(Index, Value);
    }
}

// The list stays owned by this object: the pointer ends with the entry on Remove, Clear or a
// smaller SetCount. Sorting moves the entry to another index but keeps its list object.
TVrByteArrayList* TVrPKCS7Attributes::Values(int32_t Index) const {
    return Index >= 0 && Index < Count() ? FValues[static_cast<std::size_t>(Index)].get() : nullptr;
}

void TVrPKCS7Attributes::SetCount(int32_t Value) {
    if (Value < 0) {
        Value = 0;
    }
    // Shrinking drops entries from the end, so the remaining ones keep their indexes.
    while (Count() > Value) {
        Remove(Count() - 1);
    }
    // The three containers grow in step, since one index addresses the OID, the raw bytes and the
    // values of an attribute. A new entry gets a real, empty value list, so Values returns null
    // just for a bad index.
    while (Count() < Value) {
        FAttributes.Add({});
        FRawAttributeSequences.Add({});
        FValues.push_back(std::make_unique<TVrByteArrayList>());
    }
}

void TVrPKCS7Attributes::Clear() {
    FAttributes.Clear();
    FRawAttributeSequences.Clear();
    FValues.clear();
}

// With duplicate OIDs the first entry wins; -1 means none matched.
int32_t TVrPKCS7Attributes::FindAttribute(const ByteArray& Name) const {
    for (int32_t i = 0; i < Count(); ++i) {
        if (CompareContent(FAttributes.Item(i), Name)) {
            return i;
        }
    }
    return -1;
}

bool TVrPKCS7Attributes::Remove(int32_t Index) {
    if (Index < 0 || Index >= Count()) {
        return false;
    }
    // Later entries move down by one in all three containers, so a loop that removes while it
    // walks should run from the end.
    FAttributes.Delete(Index);
    FRawAttributeSequences.Delete(Index);
    FValues.erase(FValues.begin() + Index);
    return true;
}

// Appends to Dest and does not clear it: copying 2 entries into a list of 3 leaves 5, the new ones
// at 3 and 4. A null Dest or the object itself is ignored; copying onto itself would otherwise
// never end, as Count would grow with each pass.
void TVrPKCS7Attributes::Copy(TVrPKCS7Attributes* Dest) const {
    if (Dest == nullptr || Dest == this) {
        return;
    }
    for (int32_t i = 0; i < Count(); ++i) {
        const int32_t at = Dest->Count();
        Dest->SetCount(at + 1);
        Dest->SetAttributes(at, FAttributes.Item(i));
        Dest->SetRawAttributeSequences(at, FRawAttributeSequences.Item(i));
        Dest->Values(at)->Assign(*FValues[static_cast<std::size_t>(i)]);
    }
}

bool TVrPKCS7Attributes::SaveToBuffer(void* Buffer, int32_t& Size) const {
    TVrASN1ConstrainedTag tag;
    // Encodes from the OIDs and values in their present order; the raw sequences are not used
    // here.
    SaveAttributes(&tag, this, 0x31);
    return tag.SaveToBuffer(Buffer, Size);
}

bool TVrPKCS7Attributes::LoadFromBuffer(const void* Buffer, int32_t Size) {
    TVrASN1ConstrainedTag root;
    // Exactly one top-level element is accepted, and it must be a SET. A refusal here leaves the
    // present entries untouched, whereas a failure inside ProcessAttributes comes after the list
    // was emptied and may leave the attributes read before the bad one.
    if (Buffer == nullptr || Size <= 0 || !root.LoadFromBuffer(Buffer, Size) || root.GetCount() != 1 ||
        !root.GetField(0)->CheckType(0x31, true)) {
        return false;
    }
    return ProcessAttributes(static_cast<TVrASN1ConstrainedTag*>(root.GetField(0)), this) == 0;
}

void TVrPKCS7Attributes::RecalculateRawAttributeSequences() {
    for (int32_t i = 0; i < Count(); ++i) {
        // Bytes that are already there are kept, so a loaded attribute retains the encoding saved
        // when it was read. After changing an OID or a value, set the raw sequence to empty to
        // have it built again.
        if (FRawAttributeSequences.Item(i).empty()) {
            FRawAttributeSequences.SetItem(
                i, AttributeSequence(FAttributes.Item(i), *FValues[static_cast<std::size_t>(i)]));
        }
    }
}

void TVrPKCS7Attributes::SortLexicographically() {
    // The sort must not start on an empty list, because its first comparison reads entry 0.
    if (Count() == 0) {
        return;
    }
    // The comparison works on the raw bytes, so every entry needs them before sorting.
    RecalculateRawAttributeSequences();
    auto cmp = [this](int32_t a, int32_t b) {
        return ComparePadded(FRawAttributeSequences.Item(a), FRawAttributeSequences.Item(b));
    };
    auto exchange = [this](int32_t a, int32_t b) {
        const ByteArray oid = FAttributes.Item(a);
        FAttributes.SetItem(a, FAttributes.Item(b));
        FAttributes.SetItem(b, oid);
        const ByteArray raw = FRawAttributeSequences.Item(a);
        FRawAttributeSequences.SetItem(a, FRawAttributeSequences.Item(b));
        FRawAttributeSequences.SetItem(b, raw);
        // Swapping the owning pointers moves the value lists without copying them.
        std::swap(FValues[static_cast<std::size_t>(a)], FValues[static_cast<std::size_t>(b)]);
    };
    // Quicksort with the middle element as pivot; the pivot index follows its entry when exchanged.
    auto sort = [&](auto& self, int32_t l, int32_t r) -> void {
        int32_t i;
        do {
            i = l;
            int32_t j = r;
            int32_t p = (l + r) / 2;
            do {
                // No bounds check is needed on the first scan, because the pivot lies between l
                // and r and stops both sides by comparing equal to itself. Later scans are stopped
                // by the entries already exchanged.
                while (cmp(i, p) < 0) {
                    ++i;
                }
                while (cmp(j, p) > 0) {
                    --j;
                }
                if (i <= j) {
                    if (i != j) {
                        exchange(i, j);
                    }
                    // For example, with p = 1 and an exchange of 1 and 4, the pivot entry now sits
                    // at 4, so p becomes 4. Otherwise the following comparisons would use a
                    // different entry.
                    if (p == i) {
                        p = j;
                    } else if (p == j) {
                        p = i;
                    }
                    ++i;
                    --j;
                }
            } while (i <= j);
            // The left part is sorted by recursion, the right part by another turn of the outer
            // loop with l moved up to i.
            if (l < j) {
                self(self, l, j);
            }
            l = i;
        } while (i < r);
    };
    sort(sort, 0, Count() - 1);
}

// ----- TVrPKCS7Issuer -----------------------------------------------------------------------------------

TVrPKCS7Issuer::TVrPKCS7Issuer() : FIssuer(std::make_unique<TVrRelativeDistinguishedName>()) {}
TVrPKCS7Issuer::~TVrPKCS7Issuer() = default;

void TVrPKCS7Issuer::Reset() {
    FSerialNumber.clear();
    FSubjectKeyIdentifier.clear();
    // The name object is emptied, not replaced, so FIssuer is non-null for the whole life of the
    // object.
    FIssuer->Clear();
    FIssuerType = itIssuerAndSerialNumber;
}

void TVrPKCS7Issuer::Assign(const TVrPKCS7Issuer* Source) {
    if (Source == nullptr || Source == this) {
        return;
    }
    FSerialNumber = Source->FSerialNumber;
    FSubjectKeyIdentifier = Source->FSubjectKeyIdentifier;
    FIssuer->Assign(Source->FIssuer.get());
    FIssuerType = Source->FIssuerType;
}

// ----- unit functions -----------------------------------------------------------------------------------

int32_t ProcessAttributes(TVrASN1ConstrainedTag* Tag, TVrPKCS7Attributes* Attributes) {
    // Old entries go first, even when Tag is then refused. Returns 0 on success.
    Attributes->SetCount(0);
    if (Tag == nullptr || !Tag->GetConstrained()) {
        return kPKCS7ErrorInvalidAttributes;
    }
    for (int32_t i = 0; i < Tag->GetCount(); ++i) {
        TVrASN1CustomTag* f = Tag->GetField(i);
        if (!f->CheckType(0x30, true)) {
            return kPKCS7ErrorInvalidAttributes;
        }
        auto* seq = static_cast<TVrASN1ConstrainedTag*>(f);
        if (seq->GetCount() < 2 || !seq->GetField(0)->CheckType(0x06, false) ||
            !seq->GetField(1)->CheckType(0x31, true)) {
            return kPKCS7ErrorInvalidAttributes;
        }
        auto* set = static_cast<TVrASN1ConstrainedTag*>(seq->GetField(1));
        const int32_t at = Attributes->Count();
        Attributes->SetCount(at + 1);
        Attributes->SetAttributes(at, static_cast<TVrASN1SimpleTag*>(seq->GetField(0))->GetContent());
        // Keeps the whole attribute encoded beside its parsed parts; SortLexicographically then
        // compares these bytes without building them again.
        Attributes->SetRawAttributeSequences(at, SaveTagToBytes(*seq));
        for (int32_t v = 0; v < set->GetCount(); ++v) {
            // Each value is stored with its own tag and length, which is why the writers turn the
            // header off.
            Attributes->Values(at)->Add(SaveTagToBytes(*set->GetField(v)));
        }
    }
    return 0;
}

void SaveAttributes(TVrASN1ConstrainedTag* Tag, const TVrPKCS7Attributes* Attributes, uint8_t TagId) {
    // TagId replaces the outer SET tag: 0x31 gives a plain SET, 0xA0 an implicit [0]. Fields are
    // added to those Tag already has, so pass an empty one. Entries are written in list order;
    // call SortLexicographically beforehand where DER order matters.
    Tag->SetTagId(TagId);
    for (int32_t i = 0; i < Attributes->Count(); ++i) {
        auto* seq = static_cast<TVrASN1ConstrainedTag*>(Tag->GetField(Tag->AddField(true)));
        seq->SetTagId(0x30);
        auto* id = static_cast<TVrASN1SimpleTag*>(seq->GetField(seq->AddField(false)));
        id->SetTagId(0x06);
        id->SetContent(Attributes->Attributes(i));
        auto* set = static_cast<TVrASN1ConstrainedTag*>(seq->GetField(seq->AddField(true)));
        set->SetTagId(0x31);
        const TVrByteArrayList* values = Attributes->Values(i);
        for (int32_t v = 0; v < values->Count(); ++v) {
            auto* t = static_cast<TVrASN1SimpleTag*>(set->GetField(set->AddField(false)));
            t->SetWriteHeader(false);
            t->SetContent(values->Item(v));
        }
    }
}

int32_t ProcessAlgorithmIdentifier(TVrASN1CustomTag* Tag, ByteArray& OID, ByteArray& Params, bool ImplicitTagging) {
    // With ImplicitTagging the outer tag may be any constructed one, since a context tag then
    // stands in place of 0x30; the fields inside are checked the same way.
    if (Tag == nullptr || !Tag->GetConstrained() || (!ImplicitTagging && Tag->TagId() != 0x30)) {
        return kPKCS7ErrorInvalidAlgorithmIdentifier;
    }
    auto* seq = static_cast<TVrASN1ConstrainedTag*>(Tag);
    if (seq->GetCount() < 1 || seq->GetCount() > 2 || !seq->GetField(0)->CheckType(0x06, false)) {
        return kPKCS7ErrorInvalidAlgorithmIdentifier;
    }
    // OID and Params are assigned after all checks, so they keep their old values on an error.
    OID = static_cast<TVrASN1SimpleTag*>(seq->GetField(0))->GetContent();
    // Absent parameters give an empty array, while an explicit NULL gives its encoding 05 00, so
    // the two forms stay distinct.
    Params = seq->GetCount() == 2 ? SaveTagToBytes(*seq->GetField(1)) : ByteArray{};
    return 0;
}

void SaveAlgorithmIdentifier(TVrASN1ConstrainedTag* Tag, const ByteArray& OID, const ByteArray& Params,
                             uint8_t ImplicitTag, bool WriteNull) {
    Tag->SetTagId(ImplicitTag != 0 ? ImplicitTag : 0x30);
    auto* id = static_cast<TVrASN1SimpleTag*>(Tag->GetField(Tag->AddField(false)));
    id->SetTagId(0x06);
    id->SetContent(OID);
    // Params must be complete DER, as ProcessAlgorithmIdentifier returns it. When empty, WriteNull
    // chooses between an explicit NULL and no field; it has no effect when Params holds bytes.
    if (!Params.empty()) {
        auto* p = static_cast<TVrASN1SimpleTag*>(Tag->GetField(Tag->AddField(false)));
        p->SetWriteHeader(false);
        p->SetContent(Params);
    } else if (WriteNull) {
        auto* p = static_cast<TVrASN1SimpleTag*>(Tag->GetField(Tag->AddField(false)));
        p->SetTagId(0x05);
    }
}

}  // namespace vr
