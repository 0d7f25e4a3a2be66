// CRL distribution points and authority information access: read from a certificate and built and
// written from their fields.
#include "signing/foundation/asn1/asn1_parser.h"
#include "signing/foundation/asn1/oid_constants.h"
#include "signing/pki/extensions/certificate_extensions.h"
#include "signing/pki/extensions/der_reading.h"

namespace vr {

namespace {

// The reason flags and their bits in the 16-bit word of the reasons BIT STRING (first data byte low).
struct ReasonBitOf {
    TSgCRLReasonFlag Flag;
    uint16_t Bit;
    // Tested only by LoadFromTag. Encode writes the bit of a set flag whatever this holds.
    bool Read;
};
// Both directions use this one table, so a changed mask affects reading and writing alike. The
// only mask above 0xFF is that of rfAACompromise, and it alone makes Encode add a second data
// byte.
constexpr ReasonBitOf kReasonBits[] = {
    {rfPrivilegeWithdrawn, 0x0080, true}, {rfKeyCompromise, 0x0040, true}, {rfCACompromise, 0x0020, true},
    {rfAffiliationChanged, 0x0010, true}, {rfSuperseded, 0x0008, true},    {rfCessationOfOperation, 0x0004, true},
    {rfCertificateHold, 0x0002, true},    {rfUnspecified, 0x0001, false},  {rfAACompromise, 0x8000, true},
};

// Serialises the names with their ordinary tag and then overwrites the first byte, which gives
// them the context tag the field needs. This works because the old and the new tag are both one
// byte long, so the length bytes behind them stay right. Encode calls it only for lists that have
// entries.
ByteArray NamesWithTag(const TVrGeneralNames& names, uint8_t tag) {
    auto t = TVrASN1ConstrainedTag::CreateInstance();
    names.SaveToTag(t.get());
    ByteArray b = SaveTagToBytes(*t);
    b[0] = tag;
    return b;
}

}  // namespace

// ----- distribution points ------------------------------------------------------------------------

void TVrDistributionPoint::Assign(const TPersistent* Source) {
    // A null Source also casts to null, so it ends in the same exception as an object of another
    // class. Nothing has been changed at that point.
    const auto* s = dynamic_cast<const TVrDistributionPoint*>(Source);
    if (s == nullptr) {
        throw EVrCertificateError(String(kInvalidTypeCast));
    }
    FName->Assign(s->FName.get());
    FCRLIssuer->Assign(s->FCRLIssuer.get());
    ReasonFlags = s->ReasonFlags;
    Included = s->Included;
}

// Reads the three optional fields in their fixed order. The position moves on only when a field
// was found, so an absent one does not shift the search for the next: with nothing but an issuer
// in Tag, it is still 0 at the last test and the issuer is found there. Unrecognised content is
// passed over, and the result is true in each case.
bool TVrDistributionPoint::LoadFromTag(TVrASN1ConstrainedTag* Tag) {
    int32_t at = 0;
    if (auto* dp = der::Constrained(Tag, at, 0xA0)) {
        // The outer tag wraps a choice between two name forms, so exactly one child is expected.
        // With another count no name is loaded, but the field still counts as consumed below.
        if (dp->Count() == 1) {
            if (auto* full = der::Constrained(dp, 0, 0xA0)) {
                FName->LoadFromTag(full, false);
            } else if (auto* relative = der::Constrained(dp, 0, 0xA1)) {
                // A name relative to the CRL issuer: its attributes make the entry's distinguished name.
                TVrGeneralName* n = FName->Names(FName->Add());
                n->NameType = gnDirectoryName;
                // The relative form carries bare attributes, while a distinguished name is a
                // SEQUENCE of SETs of attributes. The two missing levels are built here, and all
                // the attributes go into a single SET.
                auto seq = TVrASN1ConstrainedTag::CreateInstance();
                seq->SetTagId(0x30);
                auto* set = der::AddConstrained(seq.get(), 0x31);
                for (int32_t i = 0; i < relative->Count(); ++i) {
                    der::AddEncoded(set, der::Encode(relative->GetField(i)));
                }
                // The built tree is written out and parsed again, so that the name loads from an
                // ordinary parsed SEQUENCE, which is field 0 of the new root. If the parse gives
                // null, the entry added above stays in the list without a loaded name.
                const ByteArray bytes = SaveTagToBytes(*seq);
                if (auto parsed = der::ParseAll(bytes, false)) {
                    n->DirectoryName->LoadFromTag(static_cast<TVrASN1ConstrainedTag*>(parsed->GetField(0)), false);
                }
            }
        }
        ++at;
    }
    if (auto* reasons = der::Simple(Tag, at, 0x81)) {
        const ByteArray c = reasons->GetContent();
        // Byte 0 of a BIT STRING is its count of unused bits, so the flags start at c[1]. Content
        // 00 40 gives 0x0040, rfKeyCompromise; content 07 00 80 gives 0 + 256 * 0x80 = 0x8000,
        // rfAACompromise. Content without a data byte gives 0, and bytes after the third are
        // ignored.
        const uint16_t w = c.size() >= 3 ? static_cast<uint16_t>(c[1] + 256 * c[2]) : c.size() == 2 ? c[1] : 0;
        // Cleared only when the field is present; without it the flags keep their earlier value.
        ReasonFlags = 0;
        for (const ReasonBitOf& r : kReasonBits) {
            if (r.Read && (w & r.Bit) != 0) {
                ReasonFlags |= ReasonBit(r.Flag);
            }
        }
        ++at;
    }
    if (auto* issuer = der::Constrained(Tag, at, 0xA2)) {
        FCRLIssuer->LoadFromTag(issuer, false);
    }
    Included = kAllDistributionPointParameters;
    return true;
}

// Builds the SEQUENCE from the fields in the order LoadFromTag expects. A name list needs both an
// entry and its bit in Included, while the reasons depend on their bit alone and are written as 00
// 00 when no flag is set.
ByteArray TVrDistributionPoint::Encode() const {
    std::vector<ByteArray> items;
    if (FName->Count() > 0 && (Included & (1u << dppName)) != 0) {
        // The name gets two tags: the inner 0xA0 marks the full form and the wrapper is the field
        // itself. A name that was read in relative form is therefore written as a full directory
        // name.
        items.push_back(WriteExplicit(NamesWithTag(*FName, 0xA0)));
    }
    if ((Included & (1u << dppReasonFlags)) != 0) {
        uint16_t w = 0;
        for (const ReasonBitOf& r : kReasonBits) {
            if ((ReasonFlags & ReasonBit(r.Flag)) != 0) {
                w |= r.Bit;
            }
        }
        // The leading zero says that no bits are unused. rfKeyCompromise alone gives 00 40;
        // together with rfAACompromise the word is 0x8040 and the content 00 40 80, low byte first
        // as LoadFromTag reads it.
        ByteArray content{0x00, static_cast<uint8_t>(w & 0xFF)};
        if (w > 0xFF) {
            content.push_back(static_cast<uint8_t>(w >> 8));
        }
        items.push_back(WritePrimitive(0x81, content));
    }
    if (FCRLIssuer->Count() > 0 && (Included & (1u << dppCRLIssuer)) != 0) {
        // Takes a single tag, with no wrapper, because this field is a plain list of names and not
        // a choice.
        items.push_back(NamesWithTag(*FCRLIssuer, 0xA2));
    }
    return WriteArraySequence(items);
}

TVrCRLDistributionPointsExtension::TVrCRLDistributionPointsExtension()
    : TVrFixedOIDExtension(OID_CE_CRL_DISTRIBUTION_POINTS) {}

void TVrCRLDistributionPointsExtension::SetValue(const ByteArray& Value) {
    TVrCustomExtension::SetValue(Value);
    auto root = ParseValue(Value, 0x30, true);
    if (!root) {
        return;
    }
    auto* seq = static_cast<TVrASN1ConstrainedTag*>(root->GetField(0));
    for (int32_t i = 0; i < seq->Count(); ++i) {
        // An element that is not a SEQUENCE is skipped without an error, so the number of points
        // can be smaller than the number of elements.
        if (auto* p = der::Constrained(seq, i, 0x30)) {
            FPoints.push_back(std::make_unique<TVrDistributionPoint>());
            FPoints.back()->LoadFromTag(p);
        }
    }
}

ByteArray TVrCRLDistributionPointsExtension::Encode() const {
    std::vector<ByteArray> items;
    for (const auto& p : FPoints) {
        items.push_back(p->Encode());
    }
    return WriteArraySequence(items);
}

// Treats a negative count as zero, drops points from the end and fills up with default ones. Each
// point is its own heap object, so pointers to the remaining points stay valid when the list
// grows.
void TVrCRLDistributionPointsExtension::SetCount(int32_t Value) {
    const auto n = static_cast<size_t>(std::max(Value, 0));
    while (FPoints.size() > n) {
        FPoints.pop_back();
    }
    while (FPoints.size() < n) {
        FPoints.push_back(std::make_unique<TVrDistributionPoint>());
    }
}

// The extension keeps ownership; the pointer is good until that point is removed or the count is
// cut below it.
TVrDistributionPoint* TVrCRLDistributionPointsExtension::DistributionPoints(int32_t Index) const {
    if (Index < 0 || Index >= Count()) {
        throw EVrCertificateError(String(kListIndexOutOfBounds));
    }
    return FPoints[static_cast<size_t>(Index)].get();
}

void TVrCRLDistributionPointsExtension::Remove(int32_t Index) {
    if (Index < 0 || Index >= Count()) {
        throw EVrCertificateError(String(kListIndexOutOfBounds));
    }
    // Later points move down by one index, so a loop that removes several should run from the end.
    FPoints.erase(FPoints.begin() + Index);
}

// ----- authority information access -------------------------------------------------------------

TVrAuthorityInformationAccessExtension::TVrAuthorityInformationAccessExtension()
    : TVrFixedOIDExtension(OID_PE_AUTHORITY_INFO_ACCESS) {}

void TVrAuthorityInformationAccessExtension::SetValue(const ByteArray& Value) {
    TVrCustomExtension::SetValue(Value);
    auto root = ParseValue(Value, 0x30, true);
    if (!root) {
        return;
    }
    auto* seq = static_cast<TVrASN1ConstrainedTag*>(root->GetField(0));
    for (int32_t i = 0; i < seq->Count(); ++i) {
        auto* d = der::Constrained(seq, i, 0x30);
        if (d == nullptr) {
            RaiseInvalidExtensionError();
            // Needed for the case where the call above returns instead of throwing: d is null here
            // and must not be used.
            continue;
        }
        // An entry must be exactly an identifier and a location. Others are left out quietly,
        // unlike an element of the wrong type above.
        if (d->Count() != 2 || der::Simple(d, 0, 0x06) == nullptr) {
            continue;
        }
        TVrAccessDescription a;
        a.AccessMethod = der::Content(d->GetField(0));
        // A location that cannot be loaded does not drop the entry: the access method is kept and
        // the name is marked as unknown.
        if (!a.AccessLocation->LoadFromTag(d->GetField(1))) {
            a.AccessLocation->NameType = gnUnknown;
        }
        FDescriptions.push_back(std::move(a));
    }
}

ByteArray TVrAuthorityInformationAccessExtension::Encode() const {
    std::vector<ByteArray> items;
    for (const TVrAccessDescription& a : FDescriptions) {
        auto holder = TVrASN1ConstrainedTag::CreateInstance();
        ByteArray location;
        // The name is saved into a temporary parent, and its encoding is taken only if exactly one
        // field came out. Otherwise the location stays empty.
        if (a.AccessLocation->SaveToTag(holder.get()) && holder->Count() == 1) {
            location = der::Encode(holder->GetField(0));
        }
        items.push_back(WriteArraySequence({WriteOID(a.AccessMethod), location}));
    }
    return WriteArraySequence(items);
}

// Entries are held by value, unlike the distribution points, so a reference from
// AccessDescriptions should not be kept across a change of count.
void TVrAuthorityInformationAccessExtension::SetCount(int32_t Value) {
    FDescriptions.resize(static_cast<size_t>(std::max(Value, 0)));
}

const TVrAccessDescription& TVrAuthorityInformationAccessExtension::AccessDescriptions(int32_t Index) const {
    if (Index < 0 || Index >= Count()) {
        throw EVrCertificateError(String(kListIndexOutOfBounds));
    }
    return FDescriptions[static_cast<size_t>(Index)];
}

// Gives the stored entry itself, so edits made through it show up in the next Encode.
TVrAccessDescription& TVrAuthorityInformationAccessExtension::AccessDescriptions(int32_t Index) {
    if (Index < 0 || Index >= Count()) {
        throw EVrCertificateError(String(kListIndexOutOfBounds));
    }
    return FDescriptions[static_cast<size_t>(Index)];
}

void TVrAuthorityInformationAccessExtension::Remove(int32_t Index) {
    if (Index < 0 || Index >= Count()) {
        throw EVrCertificateError(String(kListIndexOutOfBounds));
    }
    FDescriptions.erase(FDescriptions.begin() + Index);
}

// ----- subject directory attributes ------------------------------------------------------------

TVrSubjectDirectoryAttributesExtension::TVrSubjectDirectoryAttributesExtension()
    : TVrRawKnownExtension(OID_CE_SUBJECT_DIRECTORY_ATTRIBUTES) {}

void TVrSubjectDirectoryAttributesExtension::Clear() {
    TVrRawKnownExtension::Clear();
    FAttributes->SetCount(0);
}

void TVrSubjectDirectoryAttributesExtension::SetValue(const ByteArray& Value) {
    TVrCustomExtension::SetValue(Value);
    // Emptied before parsing, so a second load replaces the attributes, and a value that does not
    // parse leaves none.
    FAttributes->SetCount(0);
    auto root = der::ParseAll(Value, false);
    auto* seq = root && root->Count() == 1 ? der::Constrained(root.get(), 0, 0x30) : nullptr;
    // A malformed outer value leaves seq null, and the test in the loop condition then turns the
    // load into zero rounds.
    for (int32_t i = 0; seq != nullptr && i < seq->Count(); ++i) {
        auto* a = der::Constrained(seq, i, 0x30);
        auto* set = a != nullptr && a->Count() == 2 && der::Simple(a, 0, 0x06) ? der::Constrained(a, 1, 0x31) : nullptr;
        if (set == nullptr) {
            continue;
        }
        // The list must grow before slot k can be filled. Using the count and not i keeps the
        // slots dense when malformed attributes are skipped.
        const int32_t k = FAttributes->Count();
        FAttributes->SetCount(k + 1);
        FAttributes->SetAttributes(k, der::Content(a->GetField(0)));
        for (int32_t v = 0; v < set->Count(); ++v) {
            // Each value is stored with its own tag and length, which lets Encode simply join
            // them.
            FAttributes->Values(k)->Add(der::Encode(set->GetField(v)));
        }
    }
}

ByteArray TVrSubjectDirectoryAttributesExtension::Encode() const {
    std::vector<ByteArray> items;
    for (int32_t i = 0; i < FAttributes->Count(); ++i) {
        ByteArray values;
        TVrByteArrayList* list = FAttributes->Values(i);
        for (int32_t v = 0; list != nullptr && v < list->Count(); ++v) {
            const ByteArray& one = list->Item(v);
            values.insert(values.end(), one.begin(), one.end());
        }
        // 0x31 already contains the constructed bit, so the primitive writer yields a proper SET
        // around the finished values. They keep their stored order; nothing is sorted here.
        items.push_back(WriteArraySequence({WriteOID(FAttributes->Attributes(i)), WritePrimitive(0x31, values)}));
    }
    return WriteArraySequence(items);
}

// ----- writers --------------------------------------------------------------------------------------

ByteArray TVrExtensionWriter::WriteDistributionPoint(const TVrDistributionPoint* P) const { return P->Encode(); }

ByteArray TVrExtensionWriter::WriteExtensionCRLDistributionPoints() {
    auto* e = FExtensions->CRLDistributionPoints();
    return WriteExtension(OID_CE_CRL_DISTRIBUTION_POINTS, e->Critical(), e->Encode());
}

ByteArray TVrExtensionWriter::WriteExtensionSubjectDirectoryAttributes() {
    // The critical flag is fixed to false, where the two neighbouring writers pass on the member's
    // own flag.
    return WriteExtension(OID_CE_SUBJECT_DIRECTORY_ATTRIBUTES, false,
                          FExtensions->SubjectDirectoryAttributes()->Encode());
}

ByteArray TVrExtensionWriter::WriteExtensionAuthorityInformationAccess() {
    auto* e = FExtensions->AuthorityInformationAccess();
    return WriteExtension(OID_PE_AUTHORITY_INFO_ACCESS, e->Critical(), e->Encode());
}

}  // namespace vr
