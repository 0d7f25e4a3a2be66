// The MAC mode of the signer: AuthenticatedData with a random MAC key sent to every recipient
// certificate that can encrypt.
#include <algorithm>

#include "signing/foundation/asn1/asn1_parser.h"
#include "signing/foundation/asn1/oid_constants.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/bigint/random.h"
#include "signing/pki/cms/message_signer.h"

namespace vr {

namespace {

constexpr int32_t kMaxMacKey = 64;
// Stands in for an absent input buffer, so that an empty content is still MAC'd as a buffer.
constexpr uint8_t kNoBytes = 0;

}  // namespace

int32_t TVrMessageSigner::SignMAC(const void* InBuffer, int32_t InSize, bool Detached, int64_t InCount,
                                  TStream* OutStream, TStream* InStream, int32_t& OutSize, void* OutBuffer) {
    FDataHash.clear();
    TVrCustomCertStorage* recipients = RecipientCerts();
    if (recipients == nullptr || recipients->Count() == 0) {
        return SB_MESSAGE_ERROR_NO_CERTIFICATE;
    }
    if (OutStream == nullptr && !HasRoom(InSize, Detached, OutSize)) {
        return SB_MESSAGE_ERROR_BUFFER_TOO_SMALL;
    }
    TVrPKCS7Message message;
    message.UseUndefSize = UseUndefSize;
    message.SetContentType(ctAuthenticatedData);
    TVrPKCS7AuthenticatedData* ad = message.AuthenticatedData();
    ad->Version = 0;
    ad->ContentType = ContentType();

    int32_t keyLength = kMaxMacKey;
    for (int32_t i = 0; i < recipients->Count(); ++i) {
        TVrX509Certificate* c = recipients->Certificates(i);
        if (c->CanEncrypt()) {
            keyLength = std::min(keyLength, c->GetPublicKeySize() / 8 - 16);
        }
    }
    keyLength = std::max(keyLength, 1);
    ByteArray key(static_cast<size_t>(keyLength));
    SgRndGenerate(key.data(), static_cast<uint32_t>(key.size()));

    for (int32_t i = 0; i < recipients->Count(); ++i) {
        TVrX509Certificate* c = recipients->Certificates(i);
        if (!c->CanEncrypt()) {
            continue;
        }
        const int32_t k = ad->AddRecipient();
        bool filled = false;
        try {
            filled = FillRecipient(ad->Recipients(k), c, key);
        } catch (...) {
            RethrowIfNotRecoverable();
            filled = false;
        }
        if (!filled) {
            ad->RemoveRecipient(k);
        }
    }
    if (ad->RecipientCount() == 0) {
        return SB_MESSAGE_ERROR_KEY_TRANSPORT_FAILED;
    }

    TVrASN1DataSource streamSource;
    ad->ClearContentParts();
    if (InStream != nullptr) {
        streamSource.Init(InStream, InStream->GetPosition(), InCount);
    }
    if (Detached) {
        ad->AddContentPart();
    } else if (InStream != nullptr) {
        ad->AddContentPart(streamSource);
    } else {
        ad->AddContentPart(InBuffer, InSize);
    }
    if (HasOption(soInsertSigningTime)) {
        AppendSigningTime(AuthenticatedAttributes());
    }

    TVrPKCS7Attributes* attrs = AuthenticatedAttributes();
    if (attrs->Count() == 0) {
        ByteArray mac;
        bool ok = false;
        try {
            ok = InStream != nullptr ? CalculateMAC(nullptr, 0, true, &streamSource, nullptr, MacAlgorithm, mac, key)
                                     : CalculateMAC(InBuffer != nullptr ? InBuffer : &kNoBytes, InSize, true, nullptr,
                                                    nullptr, MacAlgorithm, mac, key);
        } catch (const std::exception& e) {
            RethrowIfNotRecoverable();
            RecordError(e);
            return SB_MESSAGE_ERROR_MAC_CALCULATION_FAILED;
        }
        if (!ok) {
            return SB_MESSAGE_ERROR_INVALID_DIGEST;
        }
        ad->MacAlgorithm = GetOIDByAlgorithm(MacAlgorithm);
        ad->DigestAlgorithm.clear();
        ad->Mac = mac;
        UnauthenticatedAttributes()->Copy(ad->UnauthenticatedAttributes());
    } else {
        if (!DigestContent(InBuffer, InSize, InStream != nullptr ? &streamSource : nullptr)) {
            return SB_MESSAGE_ERROR_DIGEST_CALCULATION_FAILED;
        }
        bool digestFound = false, typeFound = false;
        for (int32_t i = 0; i < attrs->Count() && !(digestFound && typeFound); ++i) {
            const ByteArray type = attrs->Attributes(i);
            if (!digestFound && CompareContent(type, OID_MESSAGE_DIGEST)) {
                digestFound = true;
                if (HasOption(soInsertMessageDigests)) {
                    attrs->Values(i)->Clear();
                    attrs->Values(i)->Add(DerElement(0x04, FDataHash));
                    attrs->SetRawAttributeSequences(i, ByteArray{});
                }
            } else if (CompareContent(type, OID_CONTENT_TYPE)) {
                typeFound = true;
            }
        }
        if (HasOption(soInsertMessageDigests) && !digestFound) {
            AppendAttribute(attrs, OID_MESSAGE_DIGEST, DerElement(0x04, FDataHash));
        }
        if (!typeFound) {
            AppendAttribute(attrs, OID_CONTENT_TYPE, DerElement(0x06, ContentType()));
        }
        ad->AuthenticatedAttributes()->Clear();
        attrs->Copy(ad->AuthenticatedAttributes());
        ad->UnauthenticatedAttributes()->Clear();
        UnauthenticatedAttributes()->Copy(ad->UnauthenticatedAttributes());
        ad->RecalculateAuthenticatedAttributes();
        const ByteArray plain = ad->AuthenticatedAttributesPlain();
        ByteArray mac;
        if (!CalculateMAC(plain.data(), static_cast<int32_t>(plain.size()), false, nullptr, nullptr, MacAlgorithm, mac,
                          key)) {
            return SB_MESSAGE_ERROR_INVALID_DIGEST;
        }
        ad->MacAlgorithm = GetOIDByAlgorithm(MacAlgorithm);
        ad->DigestAlgorithm = GetOIDByHashAlgorithm(HashAlgorithm);
        ad->Mac = mac;
    }
    if (OutBuffer != nullptr && OutSize != 0) {
        int32_t size = OutSize;
        const bool ok = message.SaveToBuffer(OutBuffer, size);
        OutSize = size;
        return ok ? 0 : SB_MESSAGE_ERROR_BUFFER_TOO_SMALL;
    }
    if (OutStream != nullptr) {
        message.SaveToStream(*OutStream);
    }
    return 0;
}

int32_t TVrMessageSigner::EstimateMAC(int64_t InSize, bool Detached) {
    TVrCustomCertStorage* recipients = RecipientCerts();
    TVrPKCS7Message trial;
    trial.SetContentType(ctAuthenticatedData);
    TVrPKCS7AuthenticatedData* ad = trial.AuthenticatedData();
    ad->ContentType = ContentType();
    ad->ClearContentParts();
    ad->AddContentPart();
    if (!Detached && InSize > 0) {
        ad->DataSource()->InitVirtual(InSize);
    }
    for (int32_t i = 0; recipients != nullptr && i < recipients->Count(); ++i) {
        TVrX509Certificate* c = recipients->Certificates(i);
        ad->OriginatorCerts()->Add(c, false);
        TVrPKCS7Recipient* r = ad->Recipients(ad->AddRecipient());
        ByteArray serial;
        GetOriginalSerialNumber(c, serial);
        r->Issuer()->SetSerialNumber(serial);
        CopyIssuerName(*c->IssuerRDN(), *r->Issuer()->Issuer());
        r->KeyEncryptionAlgorithm = ByteArray(12, 0);
        // OAEP identifiers carry parameters: room for them as well.
        r->KeyEncryptionAlgorithmParams = ByteArray(UseOAEP ? 64 : 0, 0x05);
        r->EncryptedKey.assign(static_cast<size_t>(std::max(c->GetPublicKeySize() / 8 + 4, 0)), 0);
    }
    ad->MacAlgorithm = ByteArray(12, 0);
    ad->DigestAlgorithm = ByteArray(12, 0);
    ad->Mac = ByteArray(64, 0);
    AuthenticatedAttributes()->Copy(ad->AuthenticatedAttributes());
    UnauthenticatedAttributes()->Copy(ad->UnauthenticatedAttributes());
    // Signing adds a content type, a message digest and a signing time where asked.
    TVrPKCS7Attributes* attrs = ad->AuthenticatedAttributes();
    if (HasOption(soInsertSigningTime)) {
        AppendAttribute(attrs, OID_SIGNING_TIME, DerElement(24, ByteArray(15, '0')));
    }
    if (attrs->Count() > 0) {
        if (attrs->FindAttribute(OID_MESSAGE_DIGEST) < 0) {
            AppendAttribute(attrs, OID_MESSAGE_DIGEST, DerElement(0x04, ByteArray(64, 0)));
        }
        if (attrs->FindAttribute(OID_CONTENT_TYPE) < 0) {
            AppendAttribute(attrs, OID_CONTENT_TYPE, DerElement(0x06, ContentType()));
        }
    }
    int32_t undef = 0, def = 0;
    trial.UseUndefSize = true;
    trial.SaveToBuffer(nullptr, undef);
    trial.UseUndefSize = false;
    trial.SaveToBuffer(nullptr, def);
    return static_cast<int32_t>(
        std::min<int64_t>(static_cast<int64_t>(std::max(undef, def)) + ExtraSpace, INT32_MAX - 256));
}

}  // namespace vr
