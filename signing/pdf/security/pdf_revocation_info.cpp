// Revocation data container and its signed attribute.
#include "signing/pdf/security/pdf_revocation_info.h"

#include <algorithm>

#include "signing/foundation/core/format.h"

#include "signing/pdf/pdf_objects.h"

namespace vr {

// Contents without tag and length, the same form SignHashPKCS7 uses for the Type of its own
// attributes.
const ByteArray kRevocationInfoArchivalOID{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x2F, 0x01, 0x01, 0x08};

namespace {
// Lengths below 128 take one byte. Longer ones start with 0x80 plus the number of length bytes,
// high byte first: 200 becomes 81 C8.
void PutLength(ByteArray& out, size_t n) {
    if (n < 0x80) {
        out.push_back(static_cast<uint8_t>(n));
        return;
    }
    ByteArray be;
    for (size_t v = n; v; v >>= 8)
        be.insert(be.begin(), static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(0x80 | be.size()));
    out.insert(out.end(), be.begin(), be.end());
}
ByteArray Tlv(uint8_t tag, const ByteArray& content) {
    ByteArray out{tag};
    PutLength(out, content.size());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}
ByteArray Concat(const std::vector<ByteArray>& items) {
    ByteArray out;
    for (const ByteArray& b : items)
        out.insert(out.end(), b.begin(), b.end());
    return out;
}
}  // namespace

TVrPDFPublicKeyRevocationInfo::TVrPDFPublicKeyRevocationInfo()
    : FCertificates(std::make_unique<TVrMemoryCertStorage>(nullptr)),
      FOtherInfo(std::make_unique<TVrRelativeDistinguishedName>()) {}

TVrPDFPublicKeyRevocationInfo::~TVrPDFPublicKeyRevocationInfo() = default;

namespace {
[[noreturn]] void IndexError(int32_t index) { throw EListError(Format(kListIndexError, {index})); }

// The CRL's DER encoding, asked for its size first; empty when it has none.
ByteArray EncodingOf(const TVrCertificateRevocationList& crl) {
    int32_t size = 0;
    crl.SaveToBuffer(nullptr, size);
    if (size <= 0) return {};
    ByteArray out(static_cast<size_t>(size));
    // A failed second call also counts as having no encoding, and MakeAttribute then leaves the
    // CRL out.
    if (!crl.SaveToBuffer(out.data(), size)) return {};
    out.resize(static_cast<size_t>(size));
    return out;
}
}  // namespace

// Appends an empty CRL and returns its index; the caller fills it through GetCRL. The list holds
// owning pointers, so a CRL's address survives later additions and ends with its removal.
int32_t TVrPDFPublicKeyRevocationInfo::AddCRL() {
    FCRLs.push_back(std::make_unique<TVrCertificateRevocationList>(nullptr));
    return GetCRLCount() - 1;
}

// Later entries move down by one, so indexes kept by a caller are stale after a removal.
void TVrPDFPublicKeyRevocationInfo::RemoveCRL(int32_t index) {
    if (index < 0 || index >= GetCRLCount()) IndexError(index);
    FCRLs.erase(FCRLs.begin() + index);
}

bool TVrPDFPublicKeyRevocationInfo::ContainsCRL(const TVrCertificateRevocationList* crl) const {
    return std::any_of(FCRLs.begin(), FCRLs.end(), [crl](const auto& c) { return c->SameCRL(crl, true); });
}

TVrCertificateRevocationList* TVrPDFPublicKeyRevocationInfo::GetCRL(int32_t index) const {
    if (index < 0 || index >= GetCRLCount()) IndexError(index);
    return FCRLs[static_cast<size_t>(index)].get();
}

// Adds an empty slot to be filled with SetOCSPResponse. Duplicates are not looked for;
// ContainsOCSPResponse tells beforehand.
int32_t TVrPDFPublicKeyRevocationInfo::AddOCSPResponse() {
    FOCSPResponses.emplace_back();
    return GetOCSPResponseCount() - 1;
}

void TVrPDFPublicKeyRevocationInfo::RemoveOCSPRespose(int32_t index) {
    if (index < 0 || index >= GetOCSPResponseCount()) IndexError(index);
    FOCSPResponses.erase(FOCSPResponses.begin() + index);
}

bool TVrPDFPublicKeyRevocationInfo::ContainsOCSPResponse(const ByteArray& response) const {
    return std::find(FOCSPResponses.begin(), FOCSPResponses.end(), response) != FOCSPResponses.end();
}

// The reference points into the vector itself, so unlike a CRL pointer it may become invalid as
// soon as another response is added.
const ByteArray& TVrPDFPublicKeyRevocationInfo::GetOCSPResponse(int32_t index) const {
    if (index < 0 || index >= GetOCSPResponseCount()) IndexError(index);
    return FOCSPResponses[static_cast<size_t>(index)];
}

void TVrPDFPublicKeyRevocationInfo::SetOCSPResponse(int32_t index, const ByteArray& value) {
    if (index < 0 || index >= GetOCSPResponseCount()) IndexError(index);
    FOCSPResponses[static_cast<size_t>(index)] = value;
}

void TVrPDFPublicKeyRevocationInfo::Clear() {
    FCertificates->Clear();
    FCRLs.clear();
    FOCSPResponses.clear();
    FOtherInfo->Clear();
}

// Certificates are left out on purpose of the count: MakeAttribute does not write them, so a
// container holding nothing else yields no attribute. IsEmpty does count them.
bool TVrPDFPublicKeyRevocationInfo::HasItems() const {
    return !FCRLs.empty() || !FOCSPResponses.empty() || FOtherInfo->GetCount() > 0;
}

bool TVrPDFPublicKeyRevocationInfo::IsEmpty() const { return FCertificates->GetCount() == 0 && !HasItems(); }

void TVrPDFPublicKeyRevocationInfo::Assign(const TVrPDFPublicKeyRevocationInfo& source, bool clear) {
    // Without this test, assigning an object to itself with clear set would wipe the data before
    // it is copied.
    if (&source == this) return;
    if (clear) Clear();
    source.FCertificates->ExportTo(FCertificates.get());
    for (const auto& crl : source.FCRLs) {
        int32_t i = AddCRL();
        try {
            FCRLs[static_cast<size_t>(i)]->Assign(crl.get());
        } catch (...) {
            RethrowIfNotRecoverable();
            // A CRL that cannot be copied is dropped and the loop goes on. i is the entry just
            // appended, so no other index moves.
            FCRLs.erase(FCRLs.begin() + i);
        }
    }
    for (const ByteArray& r : source.FOCSPResponses)
        FOCSPResponses.push_back(r);
    for (int32_t i = 0; i < source.FOtherInfo->GetCount(); ++i) {
        FOtherInfo->Add(source.FOtherInfo->GetOIDs(i), source.FOtherInfo->GetValues(i), source.FOtherInfo->GetTags(i));
    }
}

// Builds a SEQUENCE of up to three optional parts in fixed order: CRLs under [0], OCSP responses
// under [1], other items under [2], with an inner SEQUENCE in each. A part without entries is
// omitted. On false, out is untouched.
bool TVrPDFPublicKeyRevocationInfo::MakeAttribute(TVrPDFSignedAttribute& out) const {
    if (!HasItems()) return false;
    ByteArray seq;
    if (!FCRLs.empty()) {
        std::vector<ByteArray> crls;
        for (const auto& c : FCRLs) {
            ByteArray der = EncodingOf(*c);
            if (!der.empty()) crls.push_back(std::move(der));
        }
        // Tested again because CRLs without an encoding were dropped above; an empty [0] part is
        // not written.
        if (!crls.empty()) Append(seq, Tlv(0xA0, Tlv(0x30, Concat(crls))));
    }
    // The responses go in byte for byte, so they must already be complete DER elements.
    if (!FOCSPResponses.empty()) Append(seq, Tlv(0xA1, Tlv(0x30, Concat(FOCSPResponses))));
    if (FOtherInfo->GetCount() > 0) {
        std::vector<ByteArray> items;
        for (int32_t i = 0; i < FOtherInfo->GetCount(); ++i) {
            ByteArray pair = Tlv(0x06, FOtherInfo->GetOIDs(i));
            Append(pair, Tlv(0x04, FOtherInfo->GetValues(i)));
            items.push_back(Tlv(0x30, pair));
        }
        Append(seq, Tlv(0xA2, Tlv(0x30, Concat(items))));
    }
    out.Type = kRevocationInfoArchivalOID;
    out.Value = Tlv(0x30, seq);
    return true;
}

// Sums the contents plus 8 bytes per item and 32 for the outer layers. One OCSP response of 1500
// bytes counts as 32 + 1500 + 8 = 1540, while MakeAttribute's value takes 1512: three nested
// headers of 4 bytes each. CRLs are encoded here and once more when signing.
int64_t TVrPDFPublicKeyRevocationInfo::EstimatedSize() const {
    if (!HasItems()) return 0;
    int64_t n = 32;
    for (const auto& c : FCRLs)
        n += static_cast<int64_t>(EncodingOf(*c).size()) + 8;
    for (const ByteArray& r : FOCSPResponses)
        n += static_cast<int64_t>(r.size()) + 8;
    for (int32_t i = 0; i < FOtherInfo->GetCount(); ++i) {
        n += static_cast<int64_t>(FOtherInfo->GetOIDs(i).size() + FOtherInfo->GetValues(i).size()) + 8;
    }
    return n;
}

}  // namespace vr
