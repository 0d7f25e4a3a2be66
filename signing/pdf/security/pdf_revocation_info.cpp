// Revocation data container and its signed attribute.
#include "signing/pdf/security/pdf_revocation_info.h"

#include <algorithm>

#include "signing/pdf/pdf_objects.h"

namespace vr {

const ByteArray kRevocationInfoArchivalOID{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x2F, 0x01, 0x01, 0x08};

namespace {
void PutLength(ByteArray& out, size_t n) {
    if (n < 0x80) {
        out.push_back(static_cast<uint8_t>(n));
        return;
    }
    ByteArray be;
    for (size_t v = n; v; v >>= 8) be.insert(be.begin(), static_cast<uint8_t>(v & 0xFF));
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
    for (const ByteArray& b : items) out.insert(out.end(), b.begin(), b.end());
    return out;
}
}  // namespace

int32_t TVrPDFPublicKeyRevocationInfo::AddOCSPResponse() {
    FOCSPResponses.emplace_back();
    return GetOCSPResponseCount() - 1;
}

void TVrPDFPublicKeyRevocationInfo::RemoveOCSPRespose(int32_t index) {
    if (index < 0 || index >= GetOCSPResponseCount()) throw EListError(Format(kListIndexError, {index}));
    FOCSPResponses.erase(FOCSPResponses.begin() + index);
}

bool TVrPDFPublicKeyRevocationInfo::ContainsOCSPResponse(const ByteArray& response) const {
    return std::find(FOCSPResponses.begin(), FOCSPResponses.end(), response) != FOCSPResponses.end();
}

const ByteArray& TVrPDFPublicKeyRevocationInfo::GetOCSPResponse(int32_t index) const {
    if (index < 0 || index >= GetOCSPResponseCount()) throw EListError(Format(kListIndexError, {index}));
    return FOCSPResponses[static_cast<size_t>(index)];
}

void TVrPDFPublicKeyRevocationInfo::SetOCSPResponse(int32_t index, const ByteArray& value) {
    if (index < 0 || index >= GetOCSPResponseCount()) throw EListError(Format(kListIndexError, {index}));
    FOCSPResponses[static_cast<size_t>(index)] = value;
}

void TVrPDFPublicKeyRevocationInfo::Clear() {
    FCertificates.clear();
    FCRLs.clear();
    FOCSPResponses.clear();
    FOtherInfo.clear();
}

bool TVrPDFPublicKeyRevocationInfo::IsEmpty() const {
    return FCertificates.empty() && FOCSPResponses.empty() && FCRLs.empty() && FOtherInfo.empty();
}

bool TVrPDFPublicKeyRevocationInfo::MakeAttribute(TVrPDFSignedAttribute& out) const {
    if (FCRLs.empty() && FOCSPResponses.empty() && FOtherInfo.empty()) return false;
    ByteArray seq;
    if (!FCRLs.empty()) Append(seq, Tlv(0xA0, Tlv(0x30, Concat(FCRLs))));
    if (!FOCSPResponses.empty()) Append(seq, Tlv(0xA1, Tlv(0x30, Concat(FOCSPResponses))));
    if (!FOtherInfo.empty()) {
        std::vector<ByteArray> items;
        for (const auto& [oid, value] : FOtherInfo) {
            ByteArray pair = Tlv(0x06, oid);
            Append(pair, Tlv(0x04, value));
            items.push_back(Tlv(0x30, pair));
        }
        Append(seq, Tlv(0xA2, Tlv(0x30, Concat(items))));
    }
    out.Type = kRevocationInfoArchivalOID;
    out.Value = Tlv(0x30, seq);
    return true;
}

int64_t TVrPDFPublicKeyRevocationInfo::EstimatedSize() const {
    if (FCRLs.empty() && FOCSPResponses.empty() && FOtherInfo.empty()) return 0;
    int64_t n = 32;
    for (const ByteArray& c : FCRLs) n += static_cast<int64_t>(c.size()) + 8;
    for (const ByteArray& r : FOCSPResponses) n += static_cast<int64_t>(r.size()) + 8;
    for (const auto& [oid, value] : FOtherInfo) n += static_cast<int64_t>(oid.size() + value.size()) + 8;
    return n;
}

}  // namespace vr
