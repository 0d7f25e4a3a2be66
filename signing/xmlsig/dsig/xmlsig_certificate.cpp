/*
 * Reads the X.509 fields that signing needs out of DER bytes, and keeps certificates in a
 * searchable list. LoadFromBuffer does the parsing and stores the public key, against which
 * SetPrivateKey later checks a private one, so loading has to come first. The DER bytes are kept
 * as the identity of a certificate: the hashes, the search in a storage and the cloning all work
 * from them. The memory storage holds clones, so its entries live independently of the objects
 * passed in.
 */
#include "signing/xmlsig/dsig/xmlsig_certificate.h"

#include "signing/crypto/frontend/hash_function.h"
#include "signing/crypto/publickey/rsa_key_material.h"
#include "signing/foundation/asn1/asn1_tags.h"
#include "signing/foundation/asn1/oids.h"

namespace vr {

namespace {

// Content bytes only, without tag and length, because they are compared with what GetContent
// returns for an OID tag.
const ByteArray kRSA{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
const ByteArray kRSAPSS{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0A};
const ByteArray kRSAOAEP{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x07};
const ByteArray kDSA{0x2A, 0x86, 0x48, 0xCE, 0x38, 0x04, 0x01};
const ByteArray kEC{0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
const ByteArray kSKI{0x55, 0x1D, 0x0E};

// The type is checked before the cast, and null in gives null out, so a chain of lookups can be
// tested once at its end.
TVrASN1ConstrainedTag* Seq(TVrASN1CustomTag* t) {
    return t != nullptr && t->CheckType(0x30, true) ? static_cast<TVrASN1ConstrainedTag*>(t) : nullptr;
}

TVrASN1SimpleTag* Simple(TVrASN1CustomTag* t, uint8_t id) {
    return t != nullptr && t->CheckType(id, false) ? static_cast<TVrASN1SimpleTag*>(t) : nullptr;
}

}  // namespace

ByteArray TVrXMLCertificate::GetHashSHA1() const {
    const ByteArray der = GetCertificateBinary();
    return TVrHashFunction::Hash(ALG_SHA1, der.data(), static_cast<int32_t>(der.size()));
}

ByteArray TVrXMLCertificate::GetHashMD5() const {
    const ByteArray der = GetCertificateBinary();
    return TVrHashFunction::Hash(ALG_MD5, der.data(), static_cast<int32_t>(der.size()));
}

// Equal DER bytes count as a match, so a clone is found whether or not it carries the private key.
// Null gives -1.
int32_t TVrXMLCertStorage::IndexOf(const TVrXMLCertificate* certificate) const {
    if (certificate == nullptr) {
        return -1;
    }
    const ByteArray der = certificate->GetCertificateBinary();
    for (int32_t i = 0; i < GetCount(); ++i) {
        if (GetCertificates(i) == certificate || GetCertificates(i)->GetCertificateBinary() == der) {
            return i;
        }
    }
    return -1;
}

// Null is ignored, and a certificate already present is added again; callers that want no
// duplicates ask IndexOf first.
void TVrXMLMemoryCertStorage::Add(const TVrXMLCertificate* certificate, bool copyPrivateKey) {
    if (certificate != nullptr) {
        FCertificates.emplace_back(certificate->Clone(copyPrivateKey));
    }
}

TVrXMLCertificate* TVrXMLMemoryCertStorage::GetCertificates(int32_t index) const {
    return index >= 0 && index < GetCount() ? FCertificates[static_cast<size_t>(index)].get() : nullptr;
}

TVrXMLDERCertificate::~TVrXMLDERCertificate() = default;

bool TVrXMLDERCertificate::LoadFromBuffer(const ByteArray& der) {
    // All fields are reset here and filled only after the last return of false, so a failed load
    // also drops a certificate read earlier.
    FDER.clear();
    FSerial.clear();
    FIssuer.Clear();
    FSubject.Clear();
    FHasSKI = false;
    FSKI.clear();
    FKeyAlgorithm = kCertKeyUnknown;
    FKey.reset();
    if (der.empty() || der.size() > 32768) {
        return false;
    }
    TVrASN1ConstrainedTag root;
    if (!root.LoadFromBuffer(der) || root.GetCount() != 1) {
        return false;
    }
    TVrASN1ConstrainedTag* cert = Seq(root.GetField(0));
    TVrASN1ConstrainedTag* tbs = cert != nullptr ? Seq(cert->GetField(0)) : nullptr;
    // The outer sequence must fill the buffer exactly; bytes after the certificate make the load
    // fail.
    if (tbs == nullptr || static_cast<size_t>(cert->TagSize()) != der.size()) {
        return false;
    }
    int32_t i = 0;
    // The version is optional in X.509 and shifts what follows. With it i is 1, so serial, issuer,
    // subject and key are fields 1, 3, 5 and 6; without it they are 0, 2, 4 and 5.
    if (TVrASN1CustomTag* v = tbs->GetField(0); v != nullptr && v->CheckType(0xA0, true)) {
        ++i;
    }
    TVrASN1SimpleTag* serial = Simple(tbs->GetField(i), 0x02);
    auto* issuer = Seq(tbs->GetField(i + 2));
    auto* subject = Seq(tbs->GetField(i + 4));
    auto* spki = Seq(tbs->GetField(i + 5));
    if (serial == nullptr || issuer == nullptr || subject == nullptr || spki == nullptr) {
        return false;
    }
    TVrRelativeDistinguishedName iss, sub;
    if (!iss.LoadFromTag(issuer) || !sub.LoadFromTag(subject)) {
        return false;
    }
    auto* alg = Seq(spki->GetField(0));
    TVrASN1SimpleTag* oid = alg != nullptr ? Simple(alg->GetField(0), 0x06) : nullptr;
    if (oid == nullptr) {
        return false;
    }
    const ByteArray keyOID = oid->GetContent();
    FKeyAlgorithm = keyOID == kRSA       ? kCertKeyRSA
                    : keyOID == kRSAPSS  ? kCertKeyRSAPSS
                    : keyOID == kRSAOAEP ? kCertKeyRSAOAEP
                    : keyOID == kDSA     ? kCertKeyDSA
                    : keyOID == kEC      ? kCertKeyEC
                                         : kCertKeyUnknown;
    if (FKeyAlgorithm == kCertKeyRSA || FKeyAlgorithm == kCertKeyRSAPSS || FKeyAlgorithm == kCertKeyRSAOAEP) {
        const ByteArray spkiBytes = SaveTagToBytes(*spki);
        auto key = std::make_unique<TVrRSAKeyMaterial>();
        // A key that cannot be read does not fail the load: FKey stays null while FKeyAlgorithm
        // still names the algorithm.
        try {
            key->LoadPublic(spkiBytes.data(), static_cast<int32_t>(spkiBytes.size()));
            FKey = std::move(key);
        } catch (...) {
            RethrowIfNotRecoverable();
        }
    }
    // Optional unique identifiers may stand between the key and the extensions, so the extensions
    // are searched for by tag and not by position.
    for (int32_t k = i + 6; k < tbs->GetCount(); ++k) {
        TVrASN1CustomTag* t = tbs->GetField(k);
        if (!t->CheckType(0xA3, true)) {
            continue;
        }
        auto* exts = Seq(static_cast<TVrASN1ConstrainedTag*>(t)->GetField(0));
        for (int32_t e = 0; exts != nullptr && e < exts->GetCount(); ++e) {
            auto* ext = Seq(exts->GetField(e));
            TVrASN1SimpleTag* id = ext != nullptr ? Simple(ext->GetField(0), 0x06) : nullptr;
            if (id == nullptr || id->GetContent() != kSKI) {
                continue;
            }
            // The value is the last field, whether or not the optional critical flag stands before
            // it. Its content is DER again, an octet string inside the octet string, hence the
            // second parse.
            TVrASN1SimpleTag* value = Simple(ext->GetField(ext->GetCount() - 1), 0x04);
            TVrASN1ConstrainedTag inner;
            if (value != nullptr && inner.LoadFromBuffer(value->GetContent()) && inner.GetCount() == 1) {
                if (TVrASN1SimpleTag* ski = Simple(inner.GetField(0), 0x04)) {
                    FSKI = ski->GetContent();
                    FHasSKI = true;
                }
            }
        }
    }
    FDER = der;
    FSerial = serial->GetContent();
    iss.CopyTo(FIssuer);
    sub.CopyTo(FSubject);
    return true;
}

// Works for RSA keys only. On success the old key object is destroyed, so a pointer obtained
// earlier from KeyMaterial is no longer valid.
bool TVrXMLDERCertificate::SetPrivateKey(std::unique_ptr<TVrPublicKeyMaterial> key) {
    auto* rsa = dynamic_cast<TVrRSAKeyMaterial*>(key.get());
    auto* own = dynamic_cast<TVrRSAKeyMaterial*>(FKey.get());
    if (rsa == nullptr || own == nullptr || !rsa->GetIsSecretKey() ||
        rsa->GetPublicModulus() != own->GetPublicModulus() || rsa->GetPublicExponent() != own->GetPublicExponent()) {
        return false;
    }
    FKey = std::move(key);
    return true;
}

bool TVrXMLDERCertificate::PrivateKeyExists() const { return FKey != nullptr && FKey->GetIsSecretKey(); }

// The clone is parsed afresh from the DER, which yields the public key only; the private key is
// put in afterwards because loading resets FKey. An empty certificate gives an empty clone. The
// caller owns the result.
TVrXMLCertificate* TVrXMLDERCertificate::Clone(bool copyPrivateKey) const {
    auto c = std::make_unique<TVrXMLDERCertificate>();
    if (!FDER.empty()) {
        c->LoadFromBuffer(FDER);
        if (copyPrivateKey && PrivateKeyExists()) {
            c->FKey.reset(static_cast<TVrPublicKeyMaterial*>(FKey->Clone()));
        }
    }
    return c.release();
}

}  // namespace vr
