// Writing a PFX: one ContentInfo per key, certificate and CRL, each item under its own salt, and the MAC
// over the AuthenticatedSafe.
#include "signing/crypto/frontend/hash_function.h"
#include "signing/crypto/frontend/key_material.h"
#include "signing/foundation/asn1/asn1_parser.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/bigint/random.h"
#include "signing/pki/extensions/der_reading.h"
#include "signing/pki/files/pkcs12_message.h"
#include "signing/pki/pkcs12_pbe.h"
#include "signing/pki/pkcs7/pkcs7_message.h"

namespace vr {

namespace {

// Salts come from the process-wide generator: it is seeded from the system's random source, so two
// files written in the same instant still get different salts.
ByteArray Salt(int32_t n) {
    // The vector already has its final length before the generator writes exactly n bytes into it.
    // The callers ask for 8 bytes for each encryption and 20 for the MAC.
    ByteArray s(static_cast<size_t>(n));
    SgRndGenerate(s.data(), static_cast<uint32_t>(n));
    return s;
}

// The DER of the ContentInfo the message writes.
bool SaveMessage(TVrPKCS7Message& message, ByteArray& out) {
    // The first call has no buffer and serves only to learn the length, so its return value is
    // ignored and a size that stays at zero or below counts as the failure.
    int32_t size = 0;
    message.SaveToBuffer(nullptr, size);
    if (size <= 0) {
        return false;
    }
    out.assign(static_cast<size_t>(size), 0);
    if (!message.SaveToBuffer(out.data(), size)) {
        return false;
    }
    // The second call takes size by reference as well, so the array is cut to the length it
    // reports rather than the length first asked for.
    out.resize(static_cast<size_t>(size));
    return true;
}

// Wraps content as plain, unencrypted data. That suits the key bag, whose secret part is already
// encrypted inside it. The result may be used only when ok comes back true.
ByteArray DataContentInfo(const ByteArray& content, bool& ok) {
    TVrPKCS7Message message;
    message.SetContentType(ctData);
    message.SetData(content);
    ByteArray out;
    ok = SaveMessage(message, out);
    return out;
}

// The encryption of a plaintext under a PKCS#12 scheme with a fresh salt; the algorithm parameters go
// to Params. 7947 for a constant without identifier, 7948 for one without key sizes or a failure.
int32_t Encrypt(int32_t algorithm, const String& password, uint32_t iterations, const ByteArray& plain, ByteArray& oid,
                ByteArray& params, ByteArray& cipher) {
    // The identifier is looked up before the key sizes, which decides the code: an algorithm
    // without an identifier ends as 7947 and never reaches the 7948 below.
    oid = GetOIDByPBEAlgorithm(algorithm);
    if (oid.empty()) {
        return SB_PKCS12_ERROR_UNKNOWN_PBE_ALGORITHM;
    }
    int32_t keyLength = 0, ivLength = 0;
    if (!SgPKCS12::GetKeyAndIVLengths(algorithm, keyLength, ivLength)) {
        return SB_PKCS12_ERROR_INTERNAL_ERROR;
    }
    const ByteArray salt = Salt(8);
    params = SgPKCS12::SavePBEAlgorithmParams(salt, iterations);
    // Key and IV come from the same password, salt and iteration count. Only the last argument
    // keeps them apart: 1 for the key, 2 for the IV, and SaveMACData uses 3. A scheme with an IV
    // length of 0 skips the second derivation and passes an empty array.
    ByteArray key = SgPKCS12::DeriveKeyFromPassword(password, salt, false, keyLength, iterations, ALG_SHA1, 1);
    const ByteArray iv = ivLength > 0
                             ? SgPKCS12::DeriveKeyFromPassword(password, salt, false, ivLength, iterations, ALG_SHA1, 2)
                             : ByteArray{};
    // ok stays false if EncryptContent throws and the exception is not passed on, so that case
    // ends in the same 7948 as a plain refusal, after the key has been released.
    bool ok = false;
    try {
        ok = SgPKCS12::EncryptContent(algorithm, key, iv, plain, cipher);
    } catch (...) {
        RethrowIfNotRecoverable();
    }
    ReleaseArray(key, true);
    return ok ? 0 : SB_PKCS12_ERROR_INTERNAL_ERROR;
}

}  // namespace

// Writes the current FLastKeyId as four bytes, highest first: 0x1000001 becomes 01 00 00 01. The
// result depends on when it is called, since SaveAuthenticatedSafe moves the counter on between
// items.
ByteArray TVrPKCS12Message::LocalKeyIdAttribute() const {
    const ByteArray id{static_cast<uint8_t>(FLastKeyId >> 24), static_cast<uint8_t>(FLastKeyId >> 16),
                       static_cast<uint8_t>(FLastKeyId >> 8), static_cast<uint8_t>(FLastKeyId)};
    return WriteArraySequence({WriteOID(OID_LOCAL_KEY_ID), WriteSet({WriteOctetString(id)})});
}

int32_t TVrPKCS12Message::SaveToBuffer(void* Buffer, int32_t& Size) {
    // The counter restarts on each call, so numbering does not depend on earlier saves: the first
    // certificate gets 0x1000001, the second 0x1000002.
    FLastKeyId = 0x1000001;
    ByteArray authSafe, macData;
    const int32_t r = SaveAuthenticatedSafe(authSafe, macData);
    if (r != 0) {
        return r;
    }
    const ByteArray pfx = WriteArraySequence({WriteInteger(3u), authSafe, macData});
    const auto n = static_cast<int32_t>(pfx.size());
    // The whole file is built before the size is compared, so a size query costs every derivation
    // and encryption, and the next call produces different bytes because its salts are new. With a
    // 3000-byte result and Size 2000, nothing is copied, Size becomes 3000 and 7956 is returned.
    // Errors from the building steps leave Size untouched.
    if (Buffer == nullptr || Size < n) {
        Size = n;
        return SB_PKCS12_ERROR_BUFFER_TOO_SMALL;
    }
    std::copy(pfx.begin(), pfx.end(), static_cast<uint8_t*>(Buffer));
    Size = n;
    return 0;
}

int32_t TVrPKCS12Message::SaveAuthenticatedSafe(ByteArray& AuthSafe, ByteArray& MacData) {
    std::vector<ByteArray> items;
    for (int32_t i = 0; i < FCertificates->Count(); ++i) {
        TVrX509Certificate* cert = FCertificates->Certificates(i);
        // A key that is missing, not extractable or of the DH type is left out without an error,
        // and its certificate is still written. A key that qualifies but fails to save ends the
        // whole save.
        if (cert->PrivateKeyExists() && cert->PrivateKeyExtractable() &&
            cert->GetPublicKeyAlgorithm() != CERT_ALG_DH_PUBLIC) {
            ByteArray bag;
            const int32_t r = SaveShroudedKeyBag(cert, bag);
            if (r != 0) {
                return r;
            }
            items.push_back(std::move(bag));
        }
        const ByteArray der(cert->GetCertificateBinary(), cert->GetCertificateBinary() + cert->CertificateSize());
        ByteArray bag;
        const int32_t r = SaveCertBag(der, bag);
        if (r != 0) {
            return r;
        }
        items.push_back(std::move(bag));
        // The counter moves only after both bags of a certificate are done. Moving it between them
        // would give the key and its certificate different local key ids and break their pairing.
        ++FLastKeyId;
    }
    for (int32_t i = 0; i < FCRLs->Count(); ++i) {
        const ByteArray& der = FCRLs->GetCRL(i)->Encoded();
        // A CRL without an encoding is skipped and uses up no number.
        if (der.empty()) {
            continue;
        }
        ByteArray bag;
        const int32_t r = SaveCRLBag(der, bag);
        if (r != 0) {
            return r;
        }
        items.push_back(std::move(bag));
        ++FLastKeyId;
    }
    // The MAC covers these bytes, the content of the OCTET STRING, without the string's own tag
    // and length. With no certificates or CRLs this is an empty sequence, which is still wrapped
    // and authenticated.
    const ByteArray safe = WriteArraySequence(items);
    AuthSafe = WriteArraySequence({WriteOID(OID_PKCS7_DATA), WriteExplicit(WriteOctetString(safe))});
    MacData = SaveMACData(safe);
    return 0;
}

int32_t TVrPKCS12Message::SaveShroudedKeyBag(TVrX509Certificate* Certificate, ByteArray& Out) {
    ByteArray key;
    int32_t size = 0;
    Certificate->SaveKeyToBuffer(nullptr, size);
    if (size <= 0) {
        return SB_PKCS12_ERROR_INVALID_PRIVATE_KEY;
    }
    key.assign(static_cast<size_t>(size), 0);
    if (!Certificate->SaveKeyToBuffer(key.data(), size)) {
        return SB_PKCS12_ERROR_INVALID_PRIVATE_KEY;
    }
    key.resize(static_cast<size_t>(size));
    // The public-key algorithm identifier exactly as the certificate holds it.
    const ByteArray spki = Certificate->GetFullPublicKeyInfo();
    // The algorithm identifier is the first element inside the outer SEQUENCE. Any parse failure
    // or unexpected tag leaves alg null. Both pointers lead into tree, which must therefore
    // outlive the der::Encode call below.
    auto tree = der::ParseSingle(spki.data(), static_cast<int32_t>(spki.size()), false);
    auto* seq = tree ? der::Constrained(tree.get(), 0, 0x30) : nullptr;
    auto* alg = seq ? der::Constrained(seq, 0, 0x30) : nullptr;
    if (alg == nullptr) {
        ReleaseArray(key, true);
        return SB_PKCS12_ERROR_INVALID_PRIVATE_KEY;
    }
    const ByteArray attribute = LocalKeyIdAttribute();
    ByteArray attributes = WriteSet({attribute});
    // PKCS#8 holds the attributes as an implicit [0] field, so only the SET tag is replaced;
    // length and content stay as they are.
    attributes[0] = 0xA0;
    ByteArray info = WriteArraySequence({WriteInteger(0u), der::Encode(alg), WriteOctetString(key), attributes});
    ReleaseArray(key, true);
    ByteArray oid, params, cipher;
    const int32_t r =
        Encrypt(KeyEncryptionAlgorithm, FPassword, static_cast<uint32_t>(FIterations), info, oid, params, cipher);
    // info holds the private key in plain form, so it is released before the result of Encrypt is
    // looked at, on success and failure alike.
    ReleaseArray(info, true);
    if (r != 0) {
        return r;
    }
    const ByteArray encrypted =
        WriteArraySequence({WriteArraySequence({WriteOID(oid), params}), WriteOctetString(cipher)});
    // The same attribute is already inside the encrypted key info. This copy stands outside the
    // encryption, readable without the password.
    const ByteArray bag =
        WriteArraySequence({WriteOID(OID_PKCS12_SHROUDED_KEY_BAG), WriteExplicit(encrypted), WriteSet({attribute})});
    bool ok = false;
    Out = DataContentInfo(WriteArraySequence({bag}), ok);
    return ok ? 0 : SB_PKCS12_ERROR_INTERNAL_ERROR;
}

int32_t TVrPKCS12Message::SaveEncryptedBag(int32_t Algorithm, const ByteArray& SafeContents, ByteArray& Out) {
    ByteArray oid, params, cipher;
    const int32_t r =
        Encrypt(Algorithm, FPassword, static_cast<uint32_t>(FIterations), SafeContents, oid, params, cipher);
    if (r != 0) {
        return r;
    }
    TVrPKCS7Message message;
    message.SetContentType(ctEncryptedData);
    TVrPKCS7EncryptedContent* content = message.EncryptedData()->EncryptedContent();
    // The identifier and parameters stored below must be those Encrypt returned with this cipher
    // text, because they carry the salt and iteration count needed to derive the key again.
    message.EncryptedData()->Version = 0;
    content->ContentType = OID_PKCS7_DATA;
    content->ContentEncryptionAlgorithm = oid;
    content->ContentEncryptionAlgorithmParams = params;
    content->SetEncryptedContent(cipher);
    return SaveMessage(message, Out) ? 0 : SB_PKCS12_ERROR_INTERNAL_ERROR;
}

// The certificate bag is encrypted together with its attribute, so unlike the key bag's outer
// copy, this local key id is readable only after decryption.
int32_t TVrPKCS12Message::SaveCertBag(const ByteArray& Certificate, ByteArray& Out) {
    const ByteArray certBag =
        WriteArraySequence({WriteOID(OID_CERT_TYPE_X509), WriteExplicit(WriteOctetString(Certificate))});
    const ByteArray bag =
        WriteArraySequence({WriteOID(OID_PKCS12_CERT_BAG), WriteExplicit(certBag), WriteSet({LocalKeyIdAttribute()})});
    return SaveEncryptedBag(CertEncryptionAlgorithm, WriteArraySequence({bag}), Out);
}

// Built like a certificate bag but without an attribute set, since a CRL has no key to be paired
// with.
int32_t TVrPKCS12Message::SaveCRLBag(const ByteArray& CRL, ByteArray& Out) {
    const ByteArray crlBag = WriteArraySequence({WriteOID(OID_CRL_TYPE_X509), WriteExplicit(WriteOctetString(CRL))});
    const ByteArray bag = WriteArraySequence({WriteOID(OID_PKCS12_CRL_BAG), WriteExplicit(crlBag)});
    return SaveEncryptedBag(CRLEncryptionAlgorithm, WriteArraySequence({bag}), Out);
}

ByteArray TVrPKCS12Message::SaveMACData(const ByteArray& AuthenticatedSafe) {
    const ByteArray salt = Salt(20);
    const auto iterations = static_cast<uint32_t>(FIterations);
    // The MAC key is 20 bytes, the length of a SHA-1 digest, and has its own salt. This stays
    // SHA-1 whichever encryption algorithms are set, and must agree with the identifier written
    // into digestInfo.
    ByteArray key = SgPKCS12::DeriveKeyFromPassword(FPassword, salt, false, 20, iterations, ALG_SHA1, 3);
    TVrHMACKeyMaterial material;
    material.SetKey(key);
    ReleaseArray(key, true);
    const ByteArray mac = TVrHashFunction::Hash(ALG_HMAC_SHA1, &material, AuthenticatedSafe.data(),
                                                static_cast<int32_t>(AuthenticatedSafe.size()));
    const ByteArray digestInfo =
        WriteArraySequence({WriteArraySequence({WriteOID(OID_SHA1), WriteNULL()}), WriteOctetString(mac)});
    // Salt and iteration count are stored beside the digest because a reader needs both, with the
    // password, to derive the same MAC key.
    return WriteArraySequence({digestInfo, WriteOctetString(salt), WriteInteger(iterations)});
}

}  // namespace vr
