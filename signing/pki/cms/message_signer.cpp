#include "signing/pki/cms/message_signer.h"

#include <algorithm>

#include "signing/crypto/publickey/rsa_key_material.h"
#include "signing/crypto/publickey/rsa_public_key_crypto.h"
#include "signing/foundation/asn1/asn1_parser.h"
#include "signing/foundation/asn1/asn1_time.h"
#include "signing/foundation/asn1/oid_constants.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/pki/x509_chain.h"

namespace vr {

namespace {

constexpr int32_t kPKRSA = 0;
constexpr int32_t kPKDSA = 4;
constexpr int32_t kPKRSAPSS = 11;
constexpr int32_t kPKEC = 21;
constexpr int32_t kPKGOST2001 = 24;
// The largest digest any supported hash gives: room kept for the message-digest attribute.
constexpr size_t kMaxDigestSize = 64;

bool HasSigningCertificate(TVrCustomCertStorage* Storage) {
    if (Storage == nullptr) {
        return false;
    }
    for (int32_t i = 0; i < Storage->Count(); ++i) {
        if (Storage->Certificates(i)->PrivateKeyExists()) {
            return true;
        }
    }
    return false;
}

// The certificates of the storage and, for a single certificate with a chain, the rest of its chain,
// written from the certificates' own encodings (copying each into the message would parse it again).
void AddCertificates(TVrPKCS7SignedData* Data, TVrCustomCertStorage* Storage, bool IncludeChain) {
    std::vector<const TVrX509Certificate*> list;
    for (int32_t i = 0; i < Storage->Count(); ++i) {
        list.push_back(Storage->Certificates(i));
    }
    if (IncludeChain && Storage->Count() == 1 && Storage->Certificates(0)->Chain() != nullptr) {
        const TVrX509Certificate* own = Storage->Certificates(0);
        TVrX509CertificateChain* chain = own->Chain();
        for (int32_t i = 0; i < chain->Count(); ++i) {
            if (!chain->Certificates(i)->Equals(own)) {
                list.push_back(chain->Certificates(i));
            }
        }
    }
    Data->SetWrittenCertificates(list);
}

}  // namespace

ByteArray DerElement(uint8_t Tag, const ByteArray& Content) {
    return SgConcatArrays(Tag, WriteSize(Content.size()), Content);
}

int32_t AppendAttribute(TVrPKCS7Attributes* Attributes, const ByteArray& Type, const ByteArray& Value) {
    const int32_t i = Attributes->Count();
    Attributes->SetCount(i + 1);
    Attributes->SetAttributes(i, Type);
    Attributes->Values(i)->Add(Value);
    return i;
}

int32_t RSAModulusLength(const TVrX509Certificate* Certificate) {
    int32_t mSize = 0, eSize = 0;
    Certificate->GetRSAParams(nullptr, mSize, nullptr, eSize);
    if (mSize <= 0) {
        return 0;
    }
    ByteArray m(static_cast<size_t>(mSize)), e(static_cast<size_t>(std::max(eSize, 1)));
    if (!Certificate->GetRSAParams(m.data(), mSize, e.data(), eSize)) {
        return 0;
    }
    m.resize(static_cast<size_t>(mSize));
    return static_cast<int32_t>(TrimZeros(m).size());
}

TVrMessageSigner::TVrMessageSigner(TVrComponent* Owner)
    : TVrMessageProcessor(Owner),
      FAAttributes(std::make_unique<TVrPKCS7Attributes>()),
      FUAttributes(std::make_unique<TVrPKCS7Attributes>()),
      FContentType(OID_PKCS7_DATA) {}

TVrMessageSigner::~TVrMessageSigner() {
    SetCertStorage(nullptr);
    SetRecipientCerts(nullptr);
    SetTSPClient(nullptr);
}

void TVrMessageSigner::SetCertStorage(TVrCustomCertStorage* Value) {
    if (FCertStorage != nullptr && FCertStorage != Value && !FCertStorage->Destroying()) {
        FCertStorage->RemoveFreeNotification(this);
    }
    FCertStorage = Value;
    if (Value != nullptr) {
        Value->FreeNotification(this);
    }
}

void TVrMessageSigner::SetRecipientCerts(TVrCustomCertStorage* Value) {
    if (FRecipientCerts != nullptr && FRecipientCerts != Value && !FRecipientCerts->Destroying()) {
        FRecipientCerts->RemoveFreeNotification(this);
    }
    FRecipientCerts = Value;
    if (Value != nullptr) {
        Value->FreeNotification(this);
    }
}

void TVrMessageSigner::SetTSPClient(TVrCustomTSPClient* Value) {
    if (FTSPClient != nullptr && FTSPClient != Value && !FTSPClient->Destroying()) {
        FTSPClient->RemoveFreeNotification(this);
    }
    FTSPClient = Value;
    if (Value != nullptr) {
        Value->FreeNotification(this);
    }
}

void TVrMessageSigner::Notification(TVrComponent* Component, TOperation Operation) {
    TVrMessageProcessor::Notification(Component, Operation);
    if (Operation != TOperation::opRemove) {
        return;
    }
    if (Component == FCertStorage) {
        FCertStorage = nullptr;
    }
    if (Component == FRecipientCerts) {
        FRecipientCerts = nullptr;
    }
    if (Component == FTSPClient) {
        FTSPClient = nullptr;
    }
}

int32_t TVrMessageSigner::Sign(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize, bool Detached) {
    ClearErrorInfo();
    switch (SignatureType) {
    case mstPublicKey: return SignPublicKey(InBuffer, InSize, Detached, 0, nullptr, nullptr, OutSize, OutBuffer);
    case mstMAC: return SignMAC(InBuffer, InSize, Detached, 0, nullptr, nullptr, OutSize, OutBuffer);
    default: return SB_MESSAGE_ERROR_UNSUPPORTED_SIGNATURE_TYPE;
    }
}

int32_t TVrMessageSigner::Sign(TStream* InStream, TStream* OutStream, bool Detached, int64_t InCount) {
    ClearErrorInfo();
    if (OutStream == nullptr) {
        return SB_MESSAGE_ERROR_BUFFER_TOO_SMALL;
    }
    int32_t outSize = 0;
    switch (SignatureType) {
    case mstPublicKey: return SignPublicKey(nullptr, 0, Detached, InCount, OutStream, InStream, outSize, nullptr);
    case mstMAC: return SignMAC(nullptr, 0, Detached, InCount, OutStream, InStream, outSize, nullptr);
    default: return SB_MESSAGE_ERROR_UNSUPPORTED_SIGNATURE_TYPE;
    }
}

int32_t TVrMessageSigner::Countersign(const void*, int32_t, void*, int32_t&) {
    ClearErrorInfo();
    FErrorInfo = u"Countersigning is not supported";
    return SB_MESSAGE_ERROR_UNSUPPORTED_OPERATION;
}

int32_t TVrMessageSigner::Countersign(TStream*, TStream*, int64_t) {
    ClearErrorInfo();
    FErrorInfo = u"Countersigning is not supported";
    return SB_MESSAGE_ERROR_UNSUPPORTED_OPERATION;
}

void TVrMessageSigner::AppendSigningTime(TVrPKCS7Attributes* Attributes) {
    const TDateTime t = SigningTime != 0 ? SigningTime : UTCNow();
    const bool general = HasOption(soUseGeneralizedTimeFormat);
    const ByteArray text = BytesOfString(general ? DateTimeToGeneralizedTime(t) : DateTimeToUTCTime(t));
    AppendAttribute(Attributes, OID_SIGNING_TIME, DerElement(general ? 24 : 23, text));
}

ByteArray TVrMessageSigner::PSSParameters() const {
    const int32_t bits = TVrHashFunction::GetDigestSizeBits(HashAlgorithm, FCryptoProviderManager, nullptr);
    return TVrRSAKeyMaterial::WritePSSParams(HashAlgorithm, std::max(bits / 8, 0), ALG_MGF1, 1);
}

int32_t TVrMessageSigner::SignPublicKey(const void* InBuffer, int32_t InSize, bool Detached, int64_t InCount,
                                        TStream* OutStream, TStream* InStream, int32_t& OutSize, void* OutBuffer) {
    if (!HasSigningCertificate(FCertStorage)) {
        return SB_MESSAGE_ERROR_NO_CERTIFICATE;
    }
    if (OutStream == nullptr && !HasRoom(InSize, Detached, OutSize)) {
        return SB_MESSAGE_ERROR_BUFFER_TOO_SMALL;
    }
    // The content digest.
    const int64_t streamPos = InStream != nullptr ? InStream->GetPosition() : 0;
    TVrASN1DataSource streamSource;
    if (InStream != nullptr) {
        streamSource.Init(InStream, streamPos, InCount);
    }
    if (InputIsHash) {
        if (!Detached) {
            return SB_MESSAGE_ERROR_INPUT_IS_HASH_ATTACHED;
        }
        FDataHash = InStream == nullptr && InSize > 0 ? ByteArray(static_cast<const uint8_t*>(InBuffer),
                                                                  static_cast<const uint8_t*>(InBuffer) + InSize)
                                                      : ByteArray{};
    } else if (!DigestContent(InBuffer, InSize, InStream != nullptr ? &streamSource : nullptr)) {
        return SB_MESSAGE_ERROR_DIGEST_CALCULATION_FAILED;
    }

    TVrPKCS7Message message;
    message.UseUndefSize = UseUndefSize;
    message.SetContentType(ctSignedData);
    TVrPKCS7SignedData* sd = message.SignedData();
    sd->Version = 1;
    if (IncludeCertificates) {
        AddCertificates(sd, FCertStorage, IncludeChain);
    }
    sd->SetContentType(FContentType);
    sd->ClearContentParts();
    if (Detached) {
        sd->AddContentPart();
    } else if (InStream != nullptr) {
        sd->AddContentPart(streamSource);
    } else {
        sd->AddContentPart(InBuffer, InSize);
    }

    if (HasOption(soInsertSigningTime)) {
        AppendSigningTime(FAAttributes.get());
    }
    ByteArray toSign;
    if (FAAttributes->Count() == 0) {
        toSign = FDataHash;
    } else {
        if (HasOption(soInsertMessageDigests)) {
            const ByteArray value = DerElement(0x04, FDataHash);
            const int32_t i = FAAttributes->FindAttribute(OID_MESSAGE_DIGEST);
            if (i >= 0) {
                FAAttributes->Values(i)->Clear();
                FAAttributes->Values(i)->Add(value);
                FAAttributes->SetRawAttributeSequences(i, ByteArray{});
            } else {
                AppendAttribute(FAAttributes.get(), OID_MESSAGE_DIGEST, value);
            }
        }
        FAAttributes->SortLexicographically();
        int32_t size = 0;
        FAAttributes->SaveToBuffer(nullptr, size);
        ByteArray encoded(static_cast<size_t>(std::max(size, 0)));
        if (size <= 0 || !FAAttributes->SaveToBuffer(encoded.data(), size)) {
            return SB_MESSAGE_ERROR_ATTRIBUTES_FAILED;
        }
        encoded.resize(static_cast<size_t>(size));
        CalculateDigest(encoded.data(), size, toSign, false, nullptr, nullptr, HashAlgorithm);
    }
    if (toSign.empty()) {
        return SB_MESSAGE_ERROR_INVALID_DIGEST;
    }

    const ByteArray digestOID = GetOIDByHashAlgorithm(HashAlgorithm);
    for (int32_t i = 0; i < FCertStorage->Count(); ++i) {
        TVrX509Certificate* cert = FCertStorage->Certificates(i);
        if (!cert->PrivateKeyExists()) {
            continue;
        }
        const int32_t r = FillSigner(sd->Signers(sd->AddSigner()), cert, toSign, digestOID);
        if (r != 0) {
            return r;
        }
    }

    if (FTSPClient != nullptr) {
        if (!TVrHashFunction::IsAlgorithmSupported(FTSPClient->HashAlgorithm, FCryptoProviderManager, nullptr)) {
            return SB_MESSAGE_ERROR_TIMESTAMP_HASH;
        }
        for (int32_t i = 0; i < sd->SignerCount(); ++i) {
            TVrPKCS7Signer* s = sd->Signers(i);
            ByteArray digest;
            CalculateDigest(s->EncryptedDigest.data(), static_cast<int32_t>(s->EncryptedDigest.size()), digest, false,
                            nullptr, nullptr, FTSPClient->HashAlgorithm);
            ByteArray token;
            const int32_t r = FTSPClient->Timestamp(digest, token);
            if (r != 0) {
                // Ignoring the failure means signing on without the token: answering 0 with nothing
                // written would report a missing signature as a success.
                if (HasOption(soIgnoreTimestampFailure)) {
                    continue;
                }
                return r;
            }
            AppendAttribute(s->UnauthenticatedAttributes(), OID_AA_TIMESTAMP_TOKEN, token);
        }
    }
    return Output(message, OutStream, OutBuffer, OutSize, HasOption(soNoOuterContentInfo));
}

bool TVrMessageSigner::HasRoom(int64_t InSize, bool Detached, int32_t& OutSize) {
    const int64_t required = static_cast<int64_t>(CalculateEstimatedSize(InSize, Detached)) + 128;
    if (OutSize < required) {
        OutSize = static_cast<int32_t>(std::min<int64_t>(required, INT32_MAX));
        return false;
    }
    return true;
}

bool TVrMessageSigner::DigestContent(const void* InBuffer, int32_t InSize, TVrASN1DataSource* StreamSource) {
    try {
        if (StreamSource != nullptr) {
            TVrHashFunction hash(HashAlgorithm, static_cast<TVrRelativeDistinguishedName*>(nullptr),
                                 FCryptoProviderManager, nullptr);
            std::vector<ByteArray> digests;
            CalculateDigests(nullptr, 0, true, StreamSource, nullptr, {&hash}, digests);
            FDataHash = digests.front();
        } else {
            CalculateDigest(InBuffer, InSize, FDataHash, true, nullptr, nullptr, HashAlgorithm);
            if (FDataHash.empty()) {
                throw EVrMessageError(SB_MESSAGE_ERROR_INVALID_DIGEST, HashAlgorithm,
                                      String(u"Unsupported algorithm: %d"), HashAlgorithm);
            }
        }
        return true;
    } catch (const std::exception& e) {
        // Fatal errors go on; anything else, a cancellation included, ends in its text.
        RethrowIfNotRecoverable();
        RecordError(e);
        return false;
    }
}

int32_t TVrMessageSigner::Output(TVrPKCS7Message& Message, TStream* OutStream, void* OutBuffer, int32_t& OutSize,
                                 bool Bare) {
    if (OutStream != nullptr) {
        if (Bare) {
            Message.SignedData()->SaveToStream(*OutStream);
        } else {
            Message.SaveToStream(*OutStream);
        }
        return 0;
    }
    int32_t size = OutSize;
    bool ok;
    if (Bare) {
        ok = Message.SignedData()->SaveToBuffer(OutBuffer, size);
    } else {
        Message.UseImplicitContent = HasOption(soUseImplicitContent);
        ok = Message.SaveToBuffer(OutBuffer, size);
    }
    OutSize = size;
    return ok ? 0 : SB_MESSAGE_ERROR_BUFFER_TOO_SMALL;
}

int32_t TVrMessageSigner::FillSigner(TVrPKCS7Signer* Signer, TVrX509Certificate* Certificate, const ByteArray& Digest,
                                     const ByteArray& DigestOID) {
    Signer->Version = 1;
    ByteArray serial;
    GetOriginalSerialNumber(Certificate, serial);
    Signer->Issuer()->SetSerialNumber(serial);
    Signer->Issuer()->SetIssuerType(itIssuerAndSerialNumber);
    CopyIssuerName(*Certificate->IssuerRDN(), *Signer->Issuer()->Issuer());
    Signer->DigestAlgorithm = DigestOID;
    Signer->DigestAlgorithmParams.clear();
    const bool own = !FDigestEncryptionAlgorithm.empty();
    ByteArray signature;
    const int32_t alg = Certificate->GetPublicKeyAlgorithm();
    if ((alg == kPKRSA && !UsePSS)) {
        Signer->DigestEncryptionAlgorithm = own ? FDigestEncryptionAlgorithm : OID_RSA_ENCRYPTION;
        Signer->DigestEncryptionAlgorithmParams.clear();
        if (!SignRSA(Certificate, Digest.data(), static_cast<int32_t>(Digest.size()), DigestOID, signature)) {
            return SB_MESSAGE_ERROR_RSA_SIGNING_FAILED;
        }
    } else if (alg == kPKRSAPSS || alg == kPKRSA) {
        Signer->DigestEncryptionAlgorithm = own ? FDigestEncryptionAlgorithm : OID_RSASSA_PSS;
        Signer->DigestEncryptionAlgorithmParams = PSSParameters();
        if (!SignRSAPSS(Certificate, Digest, signature)) {
            return SB_MESSAGE_ERROR_RSAPSS_SIGNING_FAILED;
        }
    } else if (alg == kPKDSA) {
        Signer->DigestEncryptionAlgorithm = own ? FDigestEncryptionAlgorithm : OID_DSA;
        if (!SignDSA(Certificate, Digest, signature)) {
            return SB_MESSAGE_ERROR_DSA_SIGNING_FAILED;
        }
    } else if (alg == kPKEC) {
        Signer->DigestEncryptionAlgorithm = own ? FDigestEncryptionAlgorithm : OID_ECDSA_WITH_SHA1;
        if (!SignEC(Certificate, Digest, signature)) {
            return SB_MESSAGE_ERROR_ECDSA_SIGNING_FAILED;
        }
    } else if (alg == kPKGOST2001) {
        Signer->DigestEncryptionAlgorithm = own ? FDigestEncryptionAlgorithm : OID_GOST_R3411_WITH_R3410_2001;
        if (!SignGOST2001(Certificate, Digest, signature)) {
            return SB_MESSAGE_ERROR_GOST_SIGNING_FAILED;
        }
    } else {
        return SB_MESSAGE_ERROR_INVALID_DIGEST;
    }
    Signer->EncryptedDigest = signature;
    Signer->AuthenticatedAttributes()->Clear();
    FAAttributes->Copy(Signer->AuthenticatedAttributes());
    Signer->UnauthenticatedAttributes()->Clear();
    FUAttributes->Copy(Signer->UnauthenticatedAttributes());
    return 0;
}

bool TVrMessageSigner::SignRSAPSS(TVrX509Certificate* Certificate, const ByteArray& Digest, ByteArray& Signature) {
    // The digest goes in as a digest, as the verifier expects: hashing it once more would give a
    // signature nobody can check.
    TVrRSAPublicKeyCrypto crypto(FCryptoProviderManager, nullptr);
    TVrRSAKeyMaterial km(FCryptoProviderManager, nullptr);
    km.Assign(Certificate->KeyMaterial());
    km.SetHashAlgorithm(HashAlgorithm);
    crypto.SetKeyMaterial(&km);
    crypto.SetCryptoType(TSgRSAPublicKeyCryptoType::rsapktPSS);
    crypto.SetHashAlgorithm(HashAlgorithm);
    crypto.SetSaltSize(static_cast<int32_t>(Digest.size()));
    crypto.SetTrailerField(1);
    crypto.SetMGFAlgorithm(MGF1AlgorithmByHash(HashAlgorithm));
    crypto.SetInputIsHash(true);
    int32_t size = 0;
    crypto.SignDetached(Digest.data(), static_cast<int32_t>(Digest.size()), nullptr, size);
    Signature.assign(static_cast<size_t>(std::max(size, 0)), 0);
    crypto.SignDetached(Digest.data(), static_cast<int32_t>(Digest.size()), Signature.data(), size);
    Signature.resize(static_cast<size_t>(std::max(size, 0)));
    return !Signature.empty();
}

int32_t TVrMessageSigner::CalculateEstimatedSize(int64_t InSize, bool Detached) {
    if (FOperationType == sotGeneric && ((FCertStorage == nullptr && SignatureType == mstPublicKey) ||
                                         (FRecipientCerts == nullptr && SignatureType == mstMAC))) {
        return 0;
    }
    if (SignatureType == mstMAC) {
        return EstimateMAC(InSize, Detached);
    }
    TVrPKCS7Message trial;
    trial.SetContentType(ctSignedData);
    TVrPKCS7SignedData* sd = trial.SignedData();
    sd->Version = 1;
    if (FCertStorage != nullptr) {
        AddCertificates(sd, FCertStorage, IncludeChain);
    }
    sd->SetContentType(FContentType);
    sd->ClearContentParts();
    sd->AddContentPart();
    if (!Detached && InSize > 0) {
        sd->DataSource()->InitVirtual(InSize);
    }
    // The attributes signing adds (a signing time, a message digest) are counted too, so that the
    // estimate is never below what signing writes.
    TVrPKCS7Attributes attrs;
    FAAttributes->Copy(&attrs);
    if (HasOption(soInsertSigningTime)) {
        AppendAttribute(&attrs, OID_SIGNING_TIME, DerElement(24, ByteArray(15, '0')));
    }
    if (HasOption(soInsertMessageDigests) && attrs.Count() > 0 && attrs.FindAttribute(OID_MESSAGE_DIGEST) < 0) {
        AppendAttribute(&attrs, OID_MESSAGE_DIGEST, DerElement(0x04, ByteArray(kMaxDigestSize, 0)));
    }
    int32_t signers = 0;
    for (int32_t i = 0; FCertStorage != nullptr && i < FCertStorage->Count(); ++i) {
        TVrX509Certificate* cert = FCertStorage->Certificates(i);
        const bool first = i == 0;
        if (!cert->PrivateKeyExists() && !(FOperationType == sotAsyncPrepare && first)) {
            continue;
        }
        ++signers;
        TVrPKCS7Signer* s = sd->Signers(sd->AddSigner());
        ByteArray serial;
        GetOriginalSerialNumber(cert, serial);
        s->Issuer()->SetSerialNumber(serial);
        CopyIssuerName(*cert->IssuerRDN(), *s->Issuer()->Issuer());
        s->DigestAlgorithm = ByteArray(12, 0);
        attrs.Copy(s->AuthenticatedAttributes());
        FUAttributes->Copy(s->UnauthenticatedAttributes());
        const int32_t alg = cert->GetPublicKeyAlgorithm();
        const ByteArray own = FDigestEncryptionAlgorithm;
        if (alg == kPKRSA && !UsePSS) {
            s->DigestEncryptionAlgorithm = own.empty() ? OID_RSA_ENCRYPTION : own;
            s->EncryptedDigest.assign(static_cast<size_t>(RSAModulusLength(cert)), 0);
        } else if (alg == kPKRSAPSS || alg == kPKRSA) {
            s->DigestEncryptionAlgorithm = own.empty() ? OID_RSASSA_PSS : own;
            s->DigestEncryptionAlgorithmParams = PSSParameters();
            s->EncryptedDigest.assign(static_cast<size_t>(RSAModulusLength(cert)), 0);
        } else if (alg == kPKDSA) {
            s->DigestEncryptionAlgorithm = OID_DSA;
            s->EncryptedDigest.assign(static_cast<size_t>(std::max(cert->GetPublicKeySize() / 8, 0)), 0);
        }
    }
    // Definite lengths may take a byte more than indefinite ones for long contents: the larger counts.
    int32_t undef = 0, def = 0;
    trial.UseUndefSize = true;
    trial.SaveToBuffer(nullptr, undef);
    trial.UseUndefSize = false;
    trial.SaveToBuffer(nullptr, def);
    int64_t estimate = std::max(undef, def);
    if (FTSPClient != nullptr) {
        estimate += 4096LL * signers + 2048;
    }
    if (FOperationType != sotGeneric) {
        if (FCertStorage == nullptr || FCertStorage->Count() == 0) {
            estimate += 4096;
        }
        estimate += 2048;
    }
    estimate += ExtraSpace;
    return static_cast<int32_t>(std::min<int64_t>(estimate, INT32_MAX - 256));
}

}  // namespace vr
