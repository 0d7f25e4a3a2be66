// The public-key signature handler.
#include "signing/pdf/security/pdf_publickey_handler.h"

#include <mutex>

#include "signing/crypto/primitives/rsa.h"
#include "signing/pdf/security/pdf_der_reader.h"

namespace vr {

namespace {
// These hold the contents of an object identifier without tag and length. They compare directly
// with DerElement::Content() when reading, and need Tlv(0x06, ...) around them when written as a
// value.
const ByteArray kOIDMessageDigest{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x04};
const ByteArray kOIDContentType{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x03};
const ByteArray kOIDData{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
const ByteArray kOIDSignedData{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
const ByteArray kOIDRsaEncryption{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};

// Encodes one DER element with a single-byte tag and the shortest definite length. Below 128 the
// length is one byte: 64 bytes under tag 0x04 give 04 40 and 66 bytes in all. From 128 on, a byte
// 0x80 plus the number of length bytes comes first: 300 is 0x012C, written 82 01 2C.
ByteArray Tlv(uint8_t tag, const ByteArray& content) {
    ByteArray out{tag};
    size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<uint8_t>(n));
    } else {
        ByteArray be;
        for (size_t v = n; v; v >>= 8)
            be.insert(be.begin(), static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>(0x80 | be.size()));
        out.insert(out.end(), be.begin(), be.end());
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// SignHashPKCS7 refuses an algorithm outside this list before it asks the signer source for
// anything. 0x7FFF, which BeginHashCalculation replaces in one case, is not in it.
bool SupportedHash(int32_t a) {
    return a == 0x7101 || a == 0x7102 || a == 0x7103 || a == 0x7104 || a == 0x7105 || a == 0x7106 || a == 0x7109;
}

// Digest algorithm of an identifier in a loaded SignedData (SHA-1 when unknown).
int32_t HashOfOID(const ByteArray& oid) {
    // Entries hold identifier contents without tag and length, the form DerElement::Content()
    // returns. Several identifiers may lead to the same algorithm number, so the mapping cannot be
    // turned round.
    struct M {
        ByteArray oid;
        int32_t alg;
    };
    static const M table[] = {
        {{0x2B, 0x0E, 0x03, 0x02, 0x1A}, 0x7101},
        {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x05}, 0x7101},
        {{0x2B, 0x0E, 0x03, 0x02, 0x1D}, 0x7101},
        {{0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01}, 0x7104},
        {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B}, 0x7104},
        {{0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02}, 0x7105},
        {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0C}, 0x7105},
        {{0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03}, 0x7106},
        {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0D}, 0x7106},
        {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x05}, 0x7102},
        {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x02}, 0x7103},
        {{0x2B, 0x24, 0x03, 0x02, 0x01}, 0x7109},
    };
    for (const M& m : table) {
        if (m.oid == oid) return m.alg;
    }
    return 0x7101;
}

// Finds a child by position and insists on its tag, so one call covers a missing element,
// malformed content and an unexpected type. out is written on success alone; the walks below chain
// these calls with && or || and stop at the first mismatch.
bool Child(const DerElement& e, size_t index, uint8_t tag, DerElement& out) {
    std::vector<DerElement> kids;
    if (!DerChildren(e, kids) || index >= kids.size() || kids[index].tag != tag) return false;
    out = kids[index];
    return true;
}

// SignedData inside a ContentInfo; false when the bytes are not one.
bool OpenSignedData(const ByteArray& der, DerElement& signedData) {
    // The path is ContentInfo (0x30), its content type (0x06), which must be signedData, then the
    // explicit [0] wrapper (0xA0) and the SEQUENCE inside it. The identifier is checked first
    // because the wrapper looks the same for other content types.
    DerElement ci, oid, explicit0;
    if (!ReadDer(der.data(), der.size(), ci) || ci.tag != 0x30) return false;
    if (!Child(ci, 0, 0x06, oid) || oid.Content() != kOIDSignedData) return false;
    return Child(ci, 1, 0xA0, explicit0) && Child(explicit0, 0, 0x30, signedData);
}

// Modulus and exponent of an RSA certificate.
bool RSAKeyOfCertificate(const ByteArray& cert, ByteArray& n, ByteArray& e) {
    DerElement c, tbs;
    if (!ReadDer(cert.data(), cert.size(), c) || !Child(c, 0, 0x30, tbs)) return false;
    std::vector<DerElement> f;
    if (!DerChildren(tbs, f)) return false;
    // The version field is optional in a certificate and carries tag 0xA0 when present. With it
    // the public key information is field 6 (1 + 5), without it field 5.
    size_t i = (!f.empty() && f[0].tag == 0xA0) ? 1 : 0;  // version
    i += 5;                                               // serial, signature, issuer, validity, subject
    if (i >= f.size() || f[i].tag != 0x30) return false;
    DerElement alg, algOid, bits;
    if (!Child(f[i], 0, 0x30, alg) || !Child(alg, 0, 0x06, algOid) || algOid.Content() != kOIDRsaEncryption)
        return false;
    if (!Child(f[i], 1, 0x03, bits) || bits.length < 2) return false;
    DerElement key, ni, ei;
    // The first content byte of a BIT STRING counts its unused bits and is no part of the key,
    // hence the step of one byte and the length of at least 2 asked for above.
    if (!ReadDer(bits.content + 1, bits.length - 1, key) || !Child(key, 0, 0x02, ni) || !Child(key, 1, 0x02, ei))
        return false;
    n = ni.Content();
    e = ei.Content();
    // A DER INTEGER gets a leading zero byte when its top bit is set, so a 2048-bit modulus
    // arrives as 257 bytes and leaves as 256. GetEstimatedSignatureSize counts on this stripped
    // length. One byte is kept so that a value of zero does not become empty.
    while (n.size() > 1 && n[0] == 0)
        n.erase(n.begin());
    while (e.size() > 1 && e[0] == 0)
        e.erase(e.begin());
    return true;
}
}  // namespace

bool VerifyDetachedSignedData(const ByteArray& der, const ByteArray& certificate, const ByteArray& digest,
                              int32_t hashAlgorithm, String& reason) {
    DerElement sd;
    if (!OpenSignedData(der, sd)) {
        reason = u"not a SignedData";
        return false;
    }
    std::vector<DerElement> parts;
    // The signer infos are the last field of a SignedData, after the optional certificates and
    // CRLs, so they are taken from the back and recognised by the SET tag 0x31.
    if (!DerChildren(sd, parts) || parts.empty() || parts.back().tag != 0x31) {
        reason = u"no signer";
        return false;
    }
    std::vector<DerElement> signers;
    if (!DerChildren(parts.back(), signers) || signers.size() != 1) {
        reason = u"not exactly one signer";
        return false;
    }
    std::vector<DerElement> si;
    // With signed attributes a SignerInfo reads version, signer identifier, digest algorithm,
    // attributes [0], signature algorithm, signature: six fields, attributes at index 3. The last
    // one must be the signature's OCTET STRING, so a signer with unsigned attributes behind it is
    // refused too.
    if (!DerChildren(signers[0], si) || si.size() < 6 || si[3].tag != 0xA0 || si.back().tag != 0x04) {
        reason = u"signer without signed attributes";
        return false;
    }
    // The message digest the signer states must be ours.
    std::vector<DerElement> attrs;
    bool digestSeen = false;
    if (!DerChildren(si[3], attrs)) {
        reason = u"malformed signed attributes";
        return false;
    }
    for (const DerElement& a : attrs) {
        DerElement type, values, value;
        // An attribute is an identifier followed by a SET of values; an entry of another shape is
        // passed over and does not end the check.
        if (!Child(a, 0, 0x06, type) || !Child(a, 1, 0x31, values)) continue;
        if (type.Content() == kOIDMessageDigest) {
            digestSeen = Child(values, 0, 0x04, value) && value.Content() == digest;
        }
    }
    if (!digestSeen) {
        reason = u"message digest differs";
        return false;
    }
    // The signature is made over the attributes encoded as a SET.
    ByteArray signedAttrs = si[3].Encoded();
    // Inside the SignerInfo the attributes carry the implicit tag 0xA0. Only this tag byte differs
    // from the SET form, length and contents stay, so patching the copy is enough. Hashing the
    // 0xA0 form would give another digest, and good signatures would fail.
    signedAttrs[0] = 0x31;
    ByteArray attrsHash =
        TVrHashFunction::Hash(hashAlgorithm, signedAttrs.data(), static_cast<int32_t>(signedAttrs.size()));
    ByteArray n, e;
    if (!RSAKeyOfCertificate(certificate, n, e)) {
        reason = u"the certificate holds no RSA key";
        return false;
    }
    if (!SgRSA::ValidatePKCS1Signature(hashAlgorithm, attrsHash, n, e, si.back().Content())) {
        reason = u"the signature does not verify";
        return false;
    }
    return true;
}

// The text after the code appears only when the signer gave some: with sPDFSigningFailed, code 5
// and "no key" the message reads "Signing failed (error 5 : no key)". The bare text stays
// available through ErrorInfo().
EVrPDFPublicKeySecurityHandlerPKCS7Error::EVrPDFPublicKeySecurityHandlerPKCS7Error(const String& format,
                                                                                   const String& errorInfo,
                                                                                   int32_t code)
    : EVrPDFPublicKeySecurityHandlerError(kPDFSigningFailedCode, code, format,
                                          {code, errorInfo.empty() ? String() : u": " + errorInfo}),
      FErrorInfo(errorInfo) {}

TVrPDFPublicKeySecurityHandler::TVrPDFPublicKeySecurityHandler() { Created(); }
// During destruction a virtual call reaches this class's own Finalize and no override further
// down, so a derived class has to release its own members itself.
TVrPDFPublicKeySecurityHandler::~TVrPDFPublicKeySecurityHandler() { Finalize(); }

void TVrPDFPublicKeySecurityHandler::Initialize() {
    TVrPDFSecurityHandler::Initialize();
    FSubfilter.clear();
    CertStorage = nullptr;
    FSignature.clear();
    FCertificates.clear();
    SignatureType = TSgPDFPublicKeySignatureType::pstX509RSASHA1;
    FPDFFile = nullptr;
    FCalcHash = false;
    FHashInput.clear();
    HashAlgorithm = 0x7101;
    // RevocationInfo(), GetEstimatedSignatureSize and SignHashPKCS7 use this object without a null
    // test, so Initialize must have run before them. Running it again replaces the object and
    // drops the revocation data collected so far.
    FRevocationInfo = std::make_unique<TVrPDFPublicKeyRevocationInfo>();
    Detached = true;
    FLastValidationResult = 0;
    IgnoreTimestampFailure = false;
}

void TVrPDFPublicKeySecurityHandler::Finalize() {
    FHashFunction.reset();
    FCertificates.clear();
    FSignature.clear();
    FHashInput.clear();
    FPDFFile = nullptr;
}

// Clears what belongs to one signature and goes less far than Initialize: this body leaves
// CertStorage, Detached, FCalcHash, the loaded certificates and the revocation data as they are.
void TVrPDFPublicKeySecurityHandler::Reset() {
    TVrPDFSecurityHandler::Reset();
    FSignature.clear();
    FHashInput.clear();
    SignatureType = TSgPDFPublicKeySignatureType::pstX509RSASHA1;
    HashAlgorithm = 0x7101;
    FHashFunction.reset();
    FLastValidationResult = 0;
}

bool TVrPDFPublicKeySecurityHandler::IsSignatureFormatSupported(const String& s) const {
    return s == u"adbe.x509.rsa_sha1" || s == u"adbe.pkcs7.detached" || s == u"adbe.pkcs7.sha1";
}
bool TVrPDFPublicKeySecurityHandler::IsEncryptionFormatSupported(const String& s) const {
    return s == u"adbe.pkcs7.s3" || s == u"adbe.pkcs7.s4" || s == u"adbe.pkcs7.s5";
}

void TVrPDFPublicKeySecurityHandler::SaveCustomSignatureProps(TVrPDFDictionary* dict) {
    String sub;
    if (SignatureType == TSgPDFPublicKeySignatureType::pstX509RSASHA1)
        sub = u"adbe.x509.rsa_sha1";
    else if (SignatureType == TSgPDFPublicKeySignatureType::pstPKCS7SHA1)
        sub = Detached ? u"adbe.pkcs7.detached" : u"adbe.pkcs7.sha1";
    AddNameObjectToDictionary(dict, u"SubFilter", sub);
    // A CMS signature carries its certificates inside the SignedData, so /Cert is written for the
    // PKCS#1 form alone.
    if (SignatureType != TSgPDFPublicKeySignatureType::pstX509RSASHA1) return;
    if (!CertStorage || CertStorage->Certificates().empty()) {
        throw EVrPDFPublicKeySecurityHandlerError(kPDFNoSigningCertCode, sPDFNoSigningCert);
    }
    std::vector<ByteArray> certs = CertStorage->Certificates();
    // One certificate is written as a plain string, more than one as an array.
    // LoadCustomSignatureProps reads both forms, so a change here has to be matched there.
    if (certs.size() == 1) {
        AddStringObjectToDictionary(dict, u"Cert", certs[0], TPDFStringEncoding::seBinary);
        return;
    }
    // Issuer chains need the certificate layer; the signing certificate alone is written.
    ByteArray signer = CertStorage->SigningCertificate();
    if (signer.empty()) return;
    auto* a = new TVrPDFArray(dict->Owner());
    AddStringObjectToArray(a, signer, TPDFStringEncoding::seBinary);
    a->SetRender(true);
    dict->Add("Cert", a);
}

int32_t TVrPDFPublicKeySecurityHandler::GetEstimatedSignatureSize(bool asynchronous) {
    if (!asynchronous && (!CertStorage || !CertStorage->HasSigningCertificate())) {
        throw EVrPDFPublicKeySecurityHandlerError(kPDFNoSigningCertCode, sPDFNoSigningCert);
    }
    if (SignatureType == TSgPDFPublicKeySignatureType::pstPKCS7SHA1) {
        TVrPDFSignRequest trial;
        trial.Detached = Detached;
        trial.HashAlgorithm = HashAlgorithm;
        // 64 zero bytes stand for the digest, the length of a SHA-512 value, so the estimate also
        // covers shorter digests. The content-type and revocation attributes that SignHashPKCS7
        // adds are absent from the trial; the 256 bytes and EstimatedSize() make room for them.
        trial.Attributes.push_back({kOIDMessageDigest, Tlv(0x04, ByteArray(64, 0))});
        int64_t size = CertStorage->CalculateEstimatedSize(trial) + 256 + FRevocationInfo->EstimatedSize();
        return static_cast<int32_t>(size);
    }
    if (SignatureType == TSgPDFPublicKeySignatureType::pstX509RSASHA1) {
        // One primitive element as long as the modulus plus one.
        ByteArray n, e;
        // An asynchronous call may come without a certificate, so a 2048-bit key is assumed: 256
        // bytes plus one. Encoded with the header 04 82 01 01 this makes 261 bytes.
        size_t content = 257;
        if (!asynchronous) {
            ByteArray cert = CertStorage->SigningCertificate();
            content = 0;
            // The key size in bits div 8, plus one.
            if (RSAKeyOfCertificate(cert, n, e)) content = n.size() + 1;
        }
        return static_cast<int32_t>(Tlv(0x04, ByteArray(content, 0)).size());
    }
    return 0;
}

// Starts one of two modes. With FCalcHash set, by InitializeSigning or InitializeVerifying, the
// blocks go into a running digest; otherwise they are collected in FHashInput and the signer gets
// the data itself. Must come before the first HashBlock, since it drops what an earlier run left.
void TVrPDFPublicKeySecurityHandler::BeginHashCalculation() {
    if (!FCalcHash) {
        FHashInput.clear();
        return;
    }
    FHashFunction.reset();
    int32_t alg = HashAlgorithm;
    if (!FSignature.empty() && alg == 0x7FFF && SignatureType == TSgPDFPublicKeySignatureType::pstX509RSASHA1)
        alg = 0x7101;
    // The non-detached form, adbe.pkcs7.sha1, signs a SHA-1 digest of the document, whatever
    // HashAlgorithm says. Only the local alg changes, so HashAlgorithm still selects the algorithm
    // of the CMS signature in SignHashPKCS7.
    if (SignatureType == TSgPDFPublicKeySignatureType::pstPKCS7SHA1 && !Detached) alg = 0x7101;
    FHashFunction =
        std::make_unique<TVrHashFunction>(alg, static_cast<TVrRelativeDistinguishedName*>(nullptr),
                                          CryptoProviderManager, static_cast<TVrCustomCryptoProvider*>(nullptr));
}

// start is an offset into buffer, not into the PDF file. In digest mode count is narrowed to 32
// bits, so a block must stay below 2 GB, and blocks arriving without a preceding
// BeginHashCalculation are dropped without an error.
bool TVrPDFPublicKeySecurityHandler::HashBlock(const uint8_t* buffer, int64_t start, int64_t count) {
    if (FCalcHash) {
        if (FHashFunction) FHashFunction->Update(buffer + start, static_cast<int32_t>(count));
    } else {
        FHashInput.insert(FHashInput.end(), buffer + start, buffer + start + count);
    }
    return true;
}

// In collecting mode the hash comes back empty and the data waits in FHashInput for SignHashPKCS7.
// In digest mode the hash object is released, so another run needs BeginHashCalculation again.
void TVrPDFPublicKeySecurityHandler::EndHashCalculation(ByteArray& hash) {
    hash.clear();
    if (FCalcHash && FHashFunction) {
        hash = FHashFunction->Finish();
        FHashFunction.reset();
    }
}

void TVrPDFPublicKeySecurityHandler::SignHash(const uint8_t* hash, int64_t start, ByteArray& signature, int64_t count) {
    switch (SignatureType) {
    case TSgPDFPublicKeySignatureType::pstPKCS7SHA1: SignHashPKCS7(hash, start, signature, count); return;
    case TSgPDFPublicKeySignatureType::pstX509RSASHA1:
        // PKCS#1 signatures need the certificate layer's private key.
        throw EVrPDFSecurityHandlerError(kPDFUnsupportedSigTypeCode, sPDFUnsupportedSigType);
    }
    throw EVrPDFSecurityHandlerError(kPDFUnsupportedSigTypeCode, sPDFUnsupportedSigType);
}

void TVrPDFPublicKeySecurityHandler::SignHashPKCS7(const uint8_t* hash, int64_t start, ByteArray& signature,
                                                   int64_t count) {
    if (!CertStorage || !CertStorage->HasSigningCertificate()) {
        throw EVrPDFPublicKeySecurityHandlerError(kPDFNoSigningCertCode, sPDFNoSigningCert);
    }
    if (!SupportedHash(HashAlgorithm)) {
        throw EVrPDFPublicKeySecurityHandlerError(kPDFHashNotSupportedCode, sPDFHashNotSupported);
    }
    ByteArray h(hash + start, hash + start + count);
    TVrPDFSignRequest req;
    // Definite lengths, as DER requires. The size estimate works with the signer's defaults
    // instead.
    req.UseUndefSize = false;
    req.HashAlgorithm = HashAlgorithm;
    req.ExtraSpace = 0x20000;
    // Three requests are possible. Detached: the document digest goes straight into the
    // messageDigest attribute, because the signer receives the digest and never sees the document.
    // Not detached: the digest is itself the signed content, and the signer works out the
    // messageDigest over it. Without FCalcHash the collected bytes are the input and the hash
    // argument plays no part.
    if (FCalcHash) {
        if (Detached) {
            req.Attributes.push_back({kOIDMessageDigest, Tlv(0x04, h)});
            req.Attributes.push_back({kOIDContentType, Tlv(0x06, kOIDData)});
            req.Detached = true;
        } else {
            req.InsertMessageDigests = true;
            req.Attributes.push_back({kOIDContentType, Tlv(0x06, kOIDData)});
            req.Detached = false;
        }
        req.Input = h;
    } else {
        req.Input = FHashInput;
        req.Detached = true;
    }
    TVrPDFSignedAttribute rev;
    // Revocation data is a signed attribute, so it has to be in the request before Sign; added
    // later it would break the signature.
    if (FRevocationInfo->MakeAttribute(rev)) req.Attributes.push_back(rev);
    String info;
    ByteArray out;
    int32_t rc = CertStorage->Sign(req, out, info);
    if (rc != 0) throw EVrPDFPublicKeySecurityHandlerPKCS7Error(sPDFSigningFailed, info, rc);
    // A key that does not belong to the certificate gives a signature every reader rejects: refuse it
    // before anything is written.
    if (FCalcHash && Detached) {
        String why;
        if (!VerifyDetachedSignedData(out, CertStorage->SigningCertificate(), h, HashAlgorithm, why)) {
            throw EVrPDFPublicKeySecurityHandlerError(kPDFSignatureMismatchCode,
                                                      String(sPDFSignatureMismatch) + u": " + why);
        }
    }
    // The caller's signature is set last, so an exception on the way leaves it unchanged.
    signature = std::move(out);
}

void TVrPDFPublicKeySecurityHandler::LoadCustomSignatureProps(TVrPDFDictionary* dict, TSgPDFSignatureType) {
    try {
        FSignature.clear();
        GetStringObjectFromDictionary(dict, u"Contents", FSignature, true);
        GetNameObjectFromDictionary(dict, u"SubFilter", u"", FSubfilter);
        FCertificates.clear();
        ByteArray cert;
        if (GetStringObjectFromDictionary(dict, u"Cert", cert)) {
            FCertificates.push_back(cert);
        } else if (TVrPDFArray* a = GetArrayObjectFromDictionary(dict, u"Cert"); a && a->Kind() == TPDFKind::Array) {
            for (int64_t i = 0; i < a->Count(); ++i) {
                // Array items that are not strings are skipped without an error.
                if (auto* s = As<TVrPDFString>(a->Items(i))) FCertificates.push_back(s->StrBytes());
            }
        }
        if (FSubfilter == u"adbe.pkcs7.detached" || FSubfilter == u"adbe.pkcs7.sha1") {
            SignatureType = TSgPDFPublicKeySignatureType::pstPKCS7SHA1;
            Detached = FSubfilter == u"adbe.pkcs7.detached";
            DerElement whole;
            if (!ReadDer(FSignature.data(), FSignature.size(), whole)) {
                throw EVrPDFPublicKeySecurityHandlerError(kPDFInvalidPKCS7Code, sPDFInvalidPKCS7);
            }
            // Re-encoding the first element leaves behind whatever follows it, such as the zeros
            // that fill the rest of the reserved /Contents window.
            ByteArray der = whole.Encoded();
            DerElement sd;
            if (!OpenSignedData(der, sd)) {
                throw EVrPDFPublicKeySecurityHandlerError(kPDFInvalidPKCS7Code, 7681, sPDFInvalidPKCS7Code, 7681);
            }
            std::vector<DerElement> parts;
            DerChildren(sd, parts);
            for (const DerElement& p : parts) {
                // In a SignedData the certificates sit under tag 0xA0, while CRLs have 0xA1 and
                // are passed over. Certificates found here are added after those from /Cert.
                if (p.tag != 0xA0) continue;
                std::vector<DerElement> certs;
                if (DerChildren(p, certs)) {
                    for (const DerElement& c : certs)
                        FCertificates.push_back(c.Encoded());
                }
            }
            // Stays in force when no signer can be read. Otherwise the first signer decides: its
            // digest algorithm is field 2 of the SignerInfo, after version and signer identifier.
            HashAlgorithm = 0x7101;
            if (!parts.empty() && parts.back().tag == 0x31) {
                std::vector<DerElement> signers, si;
                DerElement alg, oid;
                if (DerChildren(parts.back(), signers) && !signers.empty() && DerChildren(signers[0], si) &&
                    si.size() > 2 && Child(si[2], 0, 0x06, oid)) {
                    HashAlgorithm = HashOfOID(oid.Content());
                }
            }
        } else if (FSubfilter == u"adbe.x509.rsa_sha1") {
            // HashAlgorithm and Detached keep their earlier values here, and with an unlisted
            // /SubFilter SignatureType does as well.
            SignatureType = TSgPDFPublicKeySignatureType::pstX509RSASHA1;
        }
    } catch (...) {
        // What RethrowIfNotRecoverable lets pass leaves as one general error, the more precise
        // PKCS#7 errors raised above included. Members filled before the failure keep their new
        // values.
        RethrowIfNotRecoverable();
        throw EVrPDFPublicKeySecurityHandlerError(kPDFInvalidHandlerInfoCode, sPDFInvalidHandlerInfo);
    }
}

// The pointer leads into FCertificates and is valid until the next load, Initialize or Finalize
// changes that list. Null means that no signer certificate is known, so callers have to test it.
const ByteArray* TVrPDFPublicKeySecurityHandler::GetSignerCertificate() const {
    if (SignatureType == TSgPDFPublicKeySignatureType::pstX509RSASHA1) {
        return FCertificates.empty() ? nullptr : &FCertificates.front();
    }
    // Matching signer identifiers needs validation, which this library does not do.
    return nullptr;
}

// ----- registration ---------------------------------------------------------------------------------
namespace {
// Guards gUnitUp and the registrations together, so two threads starting at once cannot register
// the handlers twice.
std::mutex gUnitLock;
bool gUnitUp = false;
}  // namespace

void InitializeSecurityUnit() {
    std::lock_guard guard(gUnitLock);
    if (gUnitUp) return;
    RegisterSecurityHandler({[] { return std::make_unique<TVrPDFPasswordSecurityHandler>(); },
                             std::make_shared<TVrPDFPasswordSecurityHandler>()});
    RegisterSecurityHandler({[] { return std::make_unique<TVrPDFPublicKeySecurityHandler>(); },
                             std::make_shared<TVrPDFPublicKeySecurityHandler>()});
    // Set after both registrations, so an exception from either leaves the unit marked as down.
    gUnitUp = true;
}

void FinalizeSecurityUnit() {
    std::lock_guard guard(gUnitLock);
    if (!gUnitUp) return;
    // The names must equal what GetName() of the two handlers returns. Clearing the flag
    // afterwards lets a later InitializeSecurityUnit register them again.
    UnregisterSecurityHandler(u"Standard");
    UnregisterSecurityHandler(kPublicKeyHandlerName);
    gUnitUp = false;
}

}  // namespace vr
