/*
 * Converts three PKCS#7 content types, digested, compressed and timestamped data, between ASN.1
 * tag trees and plain data objects. The readers check the structure field by field, return 0 or an
 * error code, and fill the object as they go, so its fields count only after 0. The writers clear
 * the given tag and build the tree afresh, with lengths left undefined on request. Nothing here
 * computes a digest, decompresses or verifies a timestamp: contents, digests and encoded
 * timestamps are only carried across.
 */
#include "signing/pki/pkcs7/pkcs7_digested.h"

#include <algorithm>

#include "signing/foundation/asn1/oid_constants.h"
#include "signing/pki/extensions/der_reading.h"
#include "signing/pki/pkcs7/pkcs7_message.h"

namespace vr {

namespace {

// The type check is what makes the cast valid. Null stands for both a missing tag and one of
// another type, so the readers need a single test.
TVrASN1ConstrainedTag* ConstructedSequence(TVrASN1CustomTag* Tag) {
    return (Tag != nullptr && Tag->CheckType(0x30, true)) ? static_cast<TVrASN1ConstrainedTag*>(Tag) : nullptr;
}

bool IntegerIs(TVrASN1ConstrainedTag* seq, int32_t index, uint8_t value) {
    auto* t = der::Simple(seq, index, 0x02);
    if (t == nullptr) {
        return false;
    }
    const ByteArray v = t->GetContent();
    // Only the one-byte form matches: a version 1 stored as 00 01 is not accepted.
    return v.size() == 1 && v[0] == value;
}

}  // namespace

// ----- DigestedData -------------------------------------------------------------------------------

int32_t ReadDigestedData(TVrASN1CustomTag* Tag, TVrPKCS7DigestedData* Data) {
    auto* seq = ConstructedSequence(Tag);
    // A version field that is not an INTEGER is a structure error; an INTEGER other than 0 gets
    // the version error below.
    if (seq == nullptr || seq->Count() != 4 || der::Simple(seq, 0, 0x02) == nullptr) {
        return SB_PKCS7_ERROR_INVALID_DIGESTED_DATA;
    }
    if (!IntegerIs(seq, 0, 0)) {
        return SB_PKCS7_ERROR_INVALID_DIGESTED_DATA_VERSION;
    }
    const int32_t r = ProcessAlgorithmIdentifier(seq->GetField(1), Data->DigestAlgorithm, Data->DigestAlgorithmParams);
    if (r != 0) {
        return r;
    }
    if (!seq->GetField(2)->GetConstrained()) {
        return SB_PKCS7_ERROR_INVALID_DIGESTED_DATA;
    }
    Data->Content.clear();
    ByteArray type;
    int32_t size = 0;
    // The first call has no buffer and only asks for the size; the second fills a buffer of that
    // size and may shorten it. A size of 0 leaves Content empty without an error.
    ProcessContentInfo(seq->GetField(2), nullptr, size, type);
    if (size > 0) {
        ByteArray content(static_cast<size_t>(size));
        if (ProcessContentInfo(seq->GetField(2), content.data(), size, type)) {
            content.resize(static_cast<size_t>(size));
            Data->Content = std::move(content);
        }
    }
    auto* digest = der::Simple(seq, 3, 0x04);
    if (digest == nullptr) {
        return SB_PKCS7_ERROR_INVALID_DIGESTED_DATA;
    }
    Data->Digest = digest->GetContent();
    return 0;
}

void WriteDigestedData(TVrASN1ConstrainedTag* Tag, const TVrPKCS7DigestedData* Data, bool UndefSize) {
    Tag->Clear();
    Tag->SetTagId(0x30);
    Tag->SetUndefSize(UndefSize);
    // Only the low byte of Version is written, and ReadDigestedData accepts nothing but 0.
    der::AddSimple(Tag, 0x02, ByteArray{static_cast<uint8_t>(Data->Version & 0xFF)});
    SaveAlgorithmIdentifier(der::AddConstrained(Tag, 0x30), Data->DigestAlgorithm, Data->DigestAlgorithmParams, 0,
                            true);
    auto* ci = der::AddConstrained(Tag, 0x30);
    der::AddSimple(ci, 0x06, OID_PKCS7_DATA);
    der::AddSimple(der::AddConstrained(ci, 0xA0), 0x04, Data->Content);
    der::AddSimple(Tag, 0x04, Data->Digest);
}

// ----- CompressedData -----------------------------------------------------------------------------

TVrASN1DataSource* TVrPKCS7CompressedData::CompressedContentParts(int32_t Index) const {
    // Checked here because ContentParts throws on a bad index, while this accessor answers null.
    if (Index < 0 || Index >= FParts.ContentPartCount()) {
        return nullptr;
    }
    return FParts.ContentParts(Index);
}

int32_t ReadCompressedData(TVrASN1CustomTag* Tag, TVrPKCS7CompressedData* Data) {
    auto* seq = ConstructedSequence(Tag);
    if (seq == nullptr || seq->Count() != 3 || !IntegerIs(seq, 0, 0)) {
        return SB_PKCS7_ERROR_INVALID_COMPRESSED_DATA;
    }
    Data->Version = 0;
    auto* alg = der::Constrained(seq, 1, 0x30);
    auto* encap = der::Constrained(seq, 2, 0x30);
    // The count and tag tests come before the identifier is read, so GetField(0) is known to be an
    // OBJECT IDENTIFIER when it is compared.
    if (alg == nullptr || encap == nullptr || alg->Count() < 1 || der::Simple(alg, 0, 0x06) == nullptr ||
        !CompareContent(der::Content(alg->GetField(0)), OID_ALG_ZLIB_COMPRESS)) {
        return SB_PKCS7_ERROR_INVALID_COMPRESSED_DATA;
    }
    auto* wrapper = der::Constrained(encap, 1, 0xA0);
    if (encap->Count() < 2 || der::Simple(encap, 0, 0x06) == nullptr || wrapper == nullptr) {
        return SB_PKCS7_ERROR_INVALID_COMPRESSED_DATA;
    }
    Data->ContentType = der::Content(encap->GetField(0));
    for (int32_t i = 0; i < wrapper->Count(); ++i) {
        TVrASN1CustomTag* f = wrapper->GetField(i);
        // The content may be one primitive OCTET STRING (0x04) or a constructed one (0x24) holding
        // pieces. Each piece becomes a part of its own, in order, so joining the parts gives the
        // compressed bytes. Pieces that are themselves constructed are refused.
        if (f->CheckType(0x04, false)) {
            Data->AddContentPart(static_cast<TVrASN1SimpleTag*>(f)->DataSource());
        } else if (f->CheckType(0x24, true)) {
            auto* octets = static_cast<TVrASN1ConstrainedTag*>(f);
            for (int32_t k = 0; k < octets->Count(); ++k) {
                auto* p = der::Simple(octets, k, 0x04);
                if (p == nullptr) {
                    return SB_PKCS7_ERROR_INVALID_COMPRESSED_CONTENT;
                }
                Data->AddContentPart(p->DataSource());
            }
        } else {
            return SB_PKCS7_ERROR_INVALID_COMPRESSED_CONTENT;
        }
    }
    return 0;
}

void WriteCompressedData(TVrASN1ConstrainedTag* Tag, TVrPKCS7CompressedData* Data, bool UndefSize) {
    Tag->Clear();
    Tag->SetTagId(0x30);
    Tag->SetUndefSize(UndefSize);
    der::AddSimple(Tag, 0x02, ByteArray{0x00});
    der::AddSimple(der::AddConstrained(Tag, 0x30), 0x06, OID_ALG_ZLIB_COMPRESS);
    auto* encap = der::AddConstrained(Tag, 0x30);
    encap->SetUndefSize(UndefSize);
    der::AddSimple(encap, 0x06, Data->ContentType.empty() ? OID_PKCS7_DATA : Data->ContentType);
    auto* wrapper = der::AddConstrained(encap, 0xA0);
    wrapper->SetUndefSize(UndefSize);
    TVrASN1DataSource* part = Data->DataSource();
    // Without a fragment size the content goes out as a single OCTET STRING whose data source is
    // cloned from the part, so nothing is read into a buffer here.
    if (Data->FragmentSize <= 0) {
        part->Clone(der::AddSimple(wrapper, 0x04, ByteArray{})->DataSource());
        return;
    }
    // Pieces built here rather than by the tag's own fragmenting, which only its stream writer knows.
    auto* octets = der::AddConstrained(wrapper, 0x24);
    // The fragmented string has an undefined length whatever UndefSize says.
    octets->SetUndefSize(true);
    const int64_t size = part->GetSize();
    ByteArray piece;
    // With 10 bytes and a fragment size of 4 the pieces are 4, 4 and 2 bytes long. Offsets are
    // 64-bit, so the total may exceed what an int32_t holds.
    for (int64_t offset = 0; offset < size; offset += Data->FragmentSize) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(Data->FragmentSize, size - offset));
        piece.assign(static_cast<size_t>(n), 0);
        const int32_t got = part->Read(piece.data(), n, offset);
        // A negative result would turn into a huge size in the cast, so it counts as 0. A short
        // read keeps the bytes it got and ends the loop below.
        piece.resize(static_cast<size_t>(std::max(got, 0)));
        der::AddSimple(octets, 0x04, piece);
        if (got < n) {
            break;
        }
    }
}

// ----- TimestampedData ----------------------------------------------------------------------------

int32_t TVrPKCS7TimestampedData::AddTimestamp() {
    FTimestamps.push_back(std::make_unique<TVrPKCS7TimestampAndCRL>());
    return TimestampCount() - 1;
}

bool TVrPKCS7TimestampedData::RemoveTimestamp(int32_t Index) {
    if (Index < 0 || Index >= TimestampCount()) {
        return false;
    }
    // Later timestamps move down by one index, and pointers to the removed record become invalid.
    FTimestamps.erase(FTimestamps.begin() + Index);
    return true;
}

TVrPKCS7TimestampAndCRL* TVrPKCS7TimestampedData::Timestamps(int32_t Index) const {
    if (Index < 0 || Index >= TimestampCount()) {
        return nullptr;
    }
    return FTimestamps[static_cast<size_t>(Index)].get();
}

ByteArray TVrPKCS7TimestampedData::WriteMetadata() const {
    auto t = TVrASN1ConstrainedTag::CreateInstance();
    t->SetTagId(0x30);
    // DER encodes TRUE as FF. The reader is more lenient and takes any non-zero first byte as
    // true.
    der::AddSimple(t.get(), 0x01, ByteArray{static_cast<uint8_t>(HashProtected ? 0xFF : 0x00)});
    // Empty strings are left out rather than written empty. The reader tells the two apart by
    // their tags, 0x0C for the file name and 0x16 for the media type.
    if (!FileName.empty()) {
        der::AddSimple(t.get(), 0x0C, FileName);
    }
    if (!MediaType.empty()) {
        der::AddSimple(t.get(), 0x16, MediaType);
    }
    return SaveTagToBytes(*t);
}

ByteArray TVrPKCS7TimestampedData::WriteTimestampAndCRL(const TVrPKCS7TimestampAndCRL* Ts) {
    auto t = TVrASN1ConstrainedTag::CreateInstance();
    t->SetTagId(0x30);
    // The timestamp and CRL are already encoded and go in as they are. WriteTimestampedData builds
    // the same pair itself, so a change to the layout belongs in both.
    der::AddEncoded(t.get(), Ts->EncodedTimestamp);
    if (!Ts->EncodedCRL.empty()) {
        der::AddEncoded(t.get(), Ts->EncodedCRL);
    }
    return SaveTagToBytes(*t);
}

int32_t ReadTimestampedData(TVrASN1CustomTag* Tag, TVrPKCS7TimestampedData* Data) {
    auto* seq = ConstructedSequence(Tag);
    if (seq == nullptr || seq->Count() < 1 || der::Simple(seq, 0, 0x02) == nullptr) {
        return SB_PKCS7_ERROR_INVALID_TIMESTAMPED_DATA;
    }
    if (!IntegerIs(seq, 0, 1)) {
        return SB_PKCS7_ERROR_INVALID_TIMESTAMPED_DATA_VERSION;
    }
    const int32_t n = seq->Count();
    // i walks over the optional fields and moves only when one is present. The last field is kept
    // for the evidence, hence the n - 1 bounds: with version, metadata and evidence, n is 3, the
    // metadata is taken at 1, and i = 2 is the evidence.
    int32_t i = 1;
    Data->DataURI.clear();
    if (i < n && seq->GetField(i)->CheckType(0x16, false)) {
        Data->DataURI = der::Content(seq->GetField(i));
        ++i;
    }
    // Without metadata, HashProtected, FileName and MediaType are not touched, so this flag tells
    // whether they belong to the message.
    Data->MetaDataAvailable = false;
    if (i < n - 1 && seq->GetField(i)->CheckType(0x30, true)) {
        auto* meta = static_cast<TVrASN1ConstrainedTag*>(seq->GetField(i));
        Data->MetaDataAvailable = true;
        auto* flag = der::Simple(meta, 0, 0x01);
        if (meta->Count() < 1 || flag == nullptr) {
            return SB_PKCS7_ERROR_INVALID_TIMESTAMPED_DATA;
        }
        const ByteArray b = flag->GetContent();
        Data->HashProtected = !b.empty() && b[0] != 0;
        // m works like i: if the file name is absent it stays at 1, and the media type is looked
        // for in the same place.
        int32_t m = 1;
        Data->FileName.clear();
        Data->MediaType.clear();
        if (der::Simple(meta, m, 0x0C) != nullptr) {
            Data->FileName = der::Content(meta->GetField(m++));
        }
        if (der::Simple(meta, m, 0x16) != nullptr) {
            Data->MediaType = der::Content(meta->GetField(m++));
        }
        if (meta->Count() - m > 1 && der::Constrained(meta, m, 0x31) == nullptr) {
            return SB_PKCS7_ERROR_INVALID_TIMESTAMPED_DATA;
        }
        ++i;
    }
    Data->ClearContentParts();
    if (i < n - 1 && seq->GetField(i)->CheckType(0x04, false)) {
        Data->AddContentPart(static_cast<TVrASN1SimpleTag*>(seq->GetField(i))->DataSource());
        ++i;
    }
    auto* evidence = der::Constrained(seq, i, 0xA0);
    // The evidence must be exactly the last field. An optional field of the wrong type or out of
    // order leaves i short of n - 1 and is caught here.
    if (i != n - 1 || evidence == nullptr) {
        return SB_PKCS7_ERROR_INVALID_TIMESTAMPED_DATA;
    }
    Data->ClearTimestamps();
    for (int32_t k = 0; k < evidence->Count(); ++k) {
        auto* e = der::Constrained(evidence, k, 0x30);
        if (e == nullptr || e->Count() < 1 || der::Constrained(e, 0, 0x30) == nullptr) {
            return SB_PKCS7_ERROR_INVALID_TIMESTAMPED_DATA;
        }
        // The record joins the list before its CRL is checked, so a failure further down leaves it
        // there half filled.
        TVrPKCS7TimestampAndCRL* rec = Data->Timestamps(Data->AddTimestamp());
        rec->EncodedTimestamp = der::Encode(e->GetField(0));
        if (e->Count() > 1) {
            if (e->Count() != 2 || der::Constrained(e, 1, 0x30) == nullptr) {
                return SB_PKCS7_ERROR_INVALID_TIMESTAMPED_DATA;
            }
            rec->EncodedCRL = der::Encode(e->GetField(1));
        }
        // Keeps the encoding of the whole pair beside its separate pieces.
        rec->EncodedValue = der::Encode(e);
    }
    return 0;
}

void WriteTimestampedData(TVrASN1ConstrainedTag* Tag, TVrPKCS7TimestampedData* Data, bool UndefSize) {
    Tag->Clear();
    Tag->SetTagId(0x30);
    Tag->SetUndefSize(UndefSize);
    der::AddSimple(Tag, 0x02, ByteArray{0x01});
    if (!Data->DataURI.empty()) {
        der::AddSimple(Tag, 0x16, Data->DataURI);
    }
    if (Data->MetaDataAvailable) {
        der::AddEncoded(Tag, Data->WriteMetadata());
    }
    // Empty content is omitted, not written as an empty OCTET STRING; ReadTimestampedData then
    // finds no content and leaves the part list empty.
    if (Data->ContentPartCount() > 0 && Data->ContentParts(0)->GetSize() > 0) {
        Data->ContentParts(0)->Clone(der::AddSimple(Tag, 0x04, ByteArray{})->DataSource());
    }
    // Written even with no timestamps, because the reader insists on this field; an empty one
    // reads back as zero records.
    auto* evidence = der::AddConstrained(Tag, 0xA0);
    for (int32_t k = 0; k < Data->TimestampCount(); ++k) {
        auto* e = der::AddConstrained(evidence, 0x30);
        der::AddEncoded(e, Data->Timestamps(k)->EncodedTimestamp);
        if (!Data->Timestamps(k)->EncodedCRL.empty()) {
            der::AddEncoded(e, Data->Timestamps(k)->EncodedCRL);
        }
    }
}

}  // namespace vr
