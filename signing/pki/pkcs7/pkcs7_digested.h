// PKCS#7 / CMS DigestedData, CompressedData (zlib) and TimestampedData with its evidence records. The
// holders carry values only: nothing here digests, compresses or checks a time-stamp.
#pragma once

#include <memory>
#include <vector>

#include "signing/pki/pkcs7/content_parts.h"

namespace vr {

class TVrPKCS7Message;

class TVrPKCS7DigestedData : public TObject {
public:
    int32_t Version = 0;
    ByteArray DigestAlgorithm;
    ByteArray DigestAlgorithmParams;
    ByteArray Content;
    ByteArray Digest;
};

class TVrPKCS7CompressedData : public TObject {
public:
    explicit TVrPKCS7CompressedData(TVrPKCS7Message* Owner) : FOwner(Owner) {}

    int32_t Version = 0;
    ByteArray ContentType;  // empty: id-data when written
    int32_t FragmentSize = 65536;

    int32_t AddContentPart(const TVrASN1DataSource& Source) { return FParts.AddContentPart(Source); }
    int32_t AddContentPart(const ByteArray& Data) { return FParts.AddContentPart(Data); }
    void ClearContentParts() { FParts.ClearContentParts(); }
    // Null for an index outside the list.
    TVrASN1DataSource* CompressedContentParts(int32_t Index) const;
    int32_t CompressedContentPartCount() const { return FParts.ContentPartCount(); }
    ByteArray CompressedContent() const { return FParts.GetContent(); }
    void SetCompressedContent(const ByteArray& Value) { FParts.SetContent(Value); }
    TVrASN1DataSource* DataSource() { return FParts.DataSource(); }
    TVrPKCS7Message* Owner() const { return FOwner; }
    // Writes nothing: the compressed content is only ever written inside its message.
    bool SaveToBuffer(void* /*Buffer*/, int32_t& /*Size*/) { return false; }

private:
    TVrContentParts FParts;
    TVrPKCS7Message* FOwner;
};

// One piece of time-stamp evidence: the token, an optional CRL and the element as read.
class TVrPKCS7TimestampAndCRL : public TObject {
public:
    ByteArray EncodedTimestamp;
    ByteArray EncodedCRL;
    ByteArray EncodedValue;
};

class TVrPKCS7TimestampedData : public TObject, public TVrContentParts {
public:
    ByteArray ContentType;  // carried for callers
    ByteArray DataURI;
    bool HashProtected = false;
    ByteArray FileName;
    ByteArray MediaType;
    bool MetaDataAvailable = false;

    int32_t AddTimestamp();
    // False for an index outside the list (negative included).
    bool RemoveTimestamp(int32_t Index);
    void ClearTimestamps() { FTimestamps.clear(); }
    // Null for an index outside the list.
    TVrPKCS7TimestampAndCRL* Timestamps(int32_t Index) const;
    int32_t TimestampCount() const { return static_cast<int32_t>(FTimestamps.size()); }
    ByteArray Content() const { return GetContent(); }

    // The MetaData SEQUENCE, DER.
    ByteArray WriteMetadata() const;
    // One TimeStampAndCRL SEQUENCE, DER.
    static ByteArray WriteTimestampAndCRL(const TVrPKCS7TimestampAndCRL* Ts);

private:
    std::vector<std::unique_ptr<TVrPKCS7TimestampAndCRL>> FTimestamps;
};

int32_t ReadDigestedData(TVrASN1CustomTag* Tag, TVrPKCS7DigestedData* Data);
void WriteDigestedData(TVrASN1ConstrainedTag* Tag, const TVrPKCS7DigestedData* Data, bool UndefSize);
int32_t ReadCompressedData(TVrASN1CustomTag* Tag, TVrPKCS7CompressedData* Data);
void WriteCompressedData(TVrASN1ConstrainedTag* Tag, TVrPKCS7CompressedData* Data, bool UndefSize);
int32_t ReadTimestampedData(TVrASN1CustomTag* Tag, TVrPKCS7TimestampedData* Data);
void WriteTimestampedData(TVrASN1ConstrainedTag* Tag, TVrPKCS7TimestampedData* Data, bool UndefSize);

}  // namespace vr
