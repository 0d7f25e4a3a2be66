// The CMS signer: a SignedData over a buffer, a stream or a digest the caller made, one SignerInfo per
// certificate of its storage that has a private key, with the size estimate callers reserve room by;
// and a MAC mode that writes AuthenticatedData for recipient certificates.
#pragma once

#include <cstdint>

#include "signing/pki/cert_storage.h"
#include "signing/pki/cms/message_processor.h"

namespace vr {

enum TSgSigningOption : uint8_t {
    soInsertMessageDigests,
    soIgnoreTimestampFailure,
    soNoOuterContentInfo,
    soRawCountersign,
    soInsertSigningTime,
    soUseGeneralizedTimeFormat,
    soIgnoreBadCountersignatures,
    soUseImplicitContent
};
// A set of options, bit n for option n.
using TSgSigningOptions = uint8_t;
constexpr TSgSigningOptions SigningOptionBit(TSgSigningOption o) { return static_cast<TSgSigningOptions>(1u << o); }

enum TSgMessageSignatureType : uint8_t { mstPublicKey, mstMAC };
enum TSgSignOperationType : uint8_t { sotGeneric, sotAsyncPrepare, sotAsyncComplete };

// A time-stamping client as the signer uses it; none is built into the signing libraries.
class TVrCustomTSPClient : public TVrComponent {
public:
    using TVrComponent::TVrComponent;
    int32_t HashAlgorithm = 0x7101;
    // 0 and the DER time-stamp token over the digest, or the client's error code.
    virtual int32_t Timestamp(const ByteArray& Digest, ByteArray& Token) = 0;
};

class TVrMessageSigner : public TVrMessageProcessor {
public:
    explicit TVrMessageSigner(TVrComponent* Owner = nullptr);
    ~TVrMessageSigner() override;

    // OutSize: capacity in, message length out; 0 asks for the room needed (0x2004).
    virtual int32_t Sign(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize, bool Detached);
    // InCount bytes of InStream from its position (0: to its end); the message is appended to OutStream.
    virtual int32_t Sign(TStream* InStream, TStream* OutStream, bool Detached, int64_t InCount = 0);
    // Countersigning has no behaviour here: a non-zero code, nothing written.
    virtual int32_t Countersign(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize);
    virtual int32_t Countersign(TStream* InStream, TStream* OutStream, int64_t InCount = 0);

    bool UsePSS = false;
    TVrCustomCertStorage* CertStorage() const { return FCertStorage; }
    void SetCertStorage(TVrCustomCertStorage* Value);
    TVrCustomCertStorage* RecipientCerts() const { return FRecipientCerts; }
    void SetRecipientCerts(TVrCustomCertStorage* Value);
    TVrCustomTSPClient* TSPClient() const { return FTSPClient; }
    void SetTSPClient(TVrCustomTSPClient* Value);
    TVrPKCS7Attributes* AuthenticatedAttributes() const { return FAAttributes.get(); }
    TVrPKCS7Attributes* UnauthenticatedAttributes() const { return FUAttributes.get(); }
    int32_t HashAlgorithm = 0x7101;
    int32_t MacAlgorithm = 0x7301;
    bool IncludeCertificates = true;
    bool IncludeChain = false;
    TSgMessageSignatureType SignatureType = mstPublicKey;
    const ByteArray& ContentType() const { return FContentType; }
    void SetContentType(const ByteArray& Value) { FContentType = Value; }
    bool UseUndefSize = true;
    TSgSigningOptions SigningOptions = SigningOptionBit(soInsertMessageDigests);
    const ByteArray& DigestEncryptionAlgorithm() const { return FDigestEncryptionAlgorithm; }
    void SetDigestEncryptionAlgorithm(const ByteArray& Value) { FDigestEncryptionAlgorithm = Value; }
    TDateTime SigningTime = 0;
    const ByteArray& DataHash() const { return FDataHash; }
    int32_t ExtraSpace = 0;
    bool InputIsHash = false;

    // The room a signature of InSize content bytes needs, before the 128 bytes the buffer form adds.
    int32_t CalculateEstimatedSize(int64_t InSize, bool Detached);

protected:
    void Notification(TVrComponent* Component, TOperation Operation) override;
    bool HasOption(TSgSigningOption o) const { return (SigningOptions & SigningOptionBit(o)) != 0; }

    // Both forms meet here; exactly one of InBuffer and InStream is used.
    int32_t SignPublicKey(const void* InBuffer, int32_t InSize, bool Detached, int64_t InCount, TStream* OutStream,
                          TStream* InStream, int32_t& OutSize, void* OutBuffer);
    int32_t SignMAC(const void* InBuffer, int32_t InSize, bool Detached, int64_t InCount, TStream* OutStream,
                    TStream* InStream, int32_t& OutSize, void* OutBuffer);
    int32_t FillSigner(TVrPKCS7Signer* Signer, TVrX509Certificate* Certificate, const ByteArray& Digest,
                       const ByteArray& DigestOID);
    bool SignRSAPSS(TVrX509Certificate* Certificate, const ByteArray& Digest, ByteArray& Signature);
    // Key kinds the signing libraries do not sign with.
    bool SignDSA(TVrX509Certificate*, const ByteArray&, ByteArray&) { return false; }
    bool SignEC(TVrX509Certificate*, const ByteArray&, ByteArray&) { return false; }
    bool SignGOST2001(TVrX509Certificate*, const ByteArray&, ByteArray&) { return false; }
    // The signing-time attribute appended to the signed attributes.
    void AppendSigningTime(TVrPKCS7Attributes* Attributes);
    // The RSASSA-PSS parameters written beside a PSS signature of HashAlgorithm.
    ByteArray PSSParameters() const;
    int32_t EstimateMAC(int64_t InSize, bool Detached);
    // False, with OutSize set to the estimate plus 128, when OutSize is below that.
    bool HasRoom(int64_t InSize, bool Detached, int32_t& OutSize);
    // DataHash of the buffer or the stream range; False with ErrorInfo set when the digest failed.
    bool DigestContent(const void* InBuffer, int32_t InSize, TVrASN1DataSource* StreamSource);
    // Writes Message as the signer's output (bare SignedData with soNoOuterContentInfo).
    int32_t Output(TVrPKCS7Message& Message, TStream* OutStream, void* OutBuffer, int32_t& OutSize, bool Bare);

    TSgSignOperationType FOperationType = sotGeneric;

private:
    TVrCustomCertStorage* FCertStorage = nullptr;
    TVrCustomCertStorage* FRecipientCerts = nullptr;
    TVrCustomTSPClient* FTSPClient = nullptr;
    std::unique_ptr<TVrPKCS7Attributes> FAAttributes;
    std::unique_ptr<TVrPKCS7Attributes> FUAttributes;
    ByteArray FContentType;
    ByteArray FDigestEncryptionAlgorithm;
    ByteArray FDataHash;
};

// One DER element of the tag and content.
ByteArray DerElement(uint8_t Tag, const ByteArray& Content);
// Appends an attribute of one value (its complete DER) and answers its index.
int32_t AppendAttribute(TVrPKCS7Attributes* Attributes, const ByteArray& Type, const ByteArray& Value);

// The RSA modulus length of a certificate's key in bytes (0 for other keys).
int32_t RSAModulusLength(const TVrX509Certificate* Certificate);

}  // namespace vr
