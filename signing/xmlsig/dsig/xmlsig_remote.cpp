// Signatures whose raw value is made outside the signer: the remote-signing event and the two-step
// signature. Every raw value is checked with the signer's public key when one is known, so that a wrong
// or hostile answer is an error and never ends up in a document.
#include "signing/crypto/publickey/rsa_key_material.h"
#include "signing/crypto/publickey/rsa_public_key_crypto.h"
#include "signing/foundation/asn1/dsa_signature.h"
#include "signing/xml/xml_utils.h"
#include "signing/xml/xpath/xml_xpath.h"
#include "signing/xmlsig/dsig/xmlsig_pss.h"
#include "signing/xmlsig/dsig/xmlsig_signer.h"

namespace vr {

namespace {

bool IsDSAMethod(TVrXMLSignatureMethod m) { return m == xsmDSS || m == xsmDSA_SHA256; }

// The SHA-1 method lies outside the contiguous run of ECDSA values, so it is tested on its own.
// The range test depends on the enum order: a value inserted between the two ends would count as
// ECDSA.
bool IsECDSA(TVrXMLSignatureMethod m) {
    return m == xsmECDSA_SHA1 || (m >= xsmECDSA_SHA224 && m <= xsmECDSA_Whirlpool);
}

// SHA-224 and Whirlpool are tested singly because they lie outside the range from MD5 to
// RIPEMD160.
bool IsPlainRSA(TVrXMLSignatureMethod m) {
    return (m >= xsmRSA_MD5 && m <= xsmRSA_RIPEMD160) || m == xsmRSA_SHA224 || m == xsmRSA_Whirlpool;
}

bool IsPSS(TVrXMLSignatureMethod m) { return m >= xsmRSA_PSS && m <= xsmRSA_PSS_Whirlpool_MGF1; }

// The digest and salt length a PSS method signs with: for rsa-pss its parameters or their defaults,
// for the MGF1 methods the hash they name and its length.
void PSSSettingsOf(TVrXMLSignatureMethod method, const TVrXMLAlgorithmParameters* given, TVrXMLDigestMethod& digest,
                   int32_t& salt) {
    // The MGF1 methods name their hash, so given parameters are ignored here. The salt is as long
    // as the hash: a 256-bit digest gives 256 / 8 = 32 bytes.
    if (method != xsmRSA_PSS) {
        digest = GetDigestMethodFromSignatureMethod(method);
        salt = GetDigestSizeBits(DigestMethodToHashAlgorithm(digest)) / 8;
        return;
    }
    TVrXMLRSAPSSParameters defaults;
    const auto* params = dynamic_cast<const TVrXMLRSAPSSParameters*>(given);
    // Parameters of another type are an error and are not silently replaced by the defaults; only
    // a null pointer selects the defaults.
    if (given != nullptr && params == nullptr) {
        throw EVrXMLSecurityError(kXMLErrPSSParametersExpected, u"RSA-PSS parameters expected");
    }
    if (params == nullptr) params = &defaults;
    // Only one digest is handed back to the callers, so settings whose mask function uses a
    // different hash than the message could not be expressed and are refused.
    if (params->MGF != ALG_MGF1 || params->MGFDigestMethod != params->DigestMethod) {
        throw EVrXMLSecurityError(kXMLErrMGFUnknown, u"Mask generation function is unknown or unsupported: %s",
                                  MaskGenerationFunctionToURI(params->MGF));
    }
    digest = params->DigestMethod;
    salt = params->SaltLength;
}

// The two DSA methods are mapped here; the rest go to the shared lookup.
TVrXMLDigestMethod DigestOf(TVrXMLSignatureMethod m) {
    if (m == xsmDSS) return xdmSHA1;
    if (m == xsmDSA_SHA256) return xdmSHA256;
    return GetDigestMethodFromSignatureMethod(m);
}

// Reverse lookup that tries each enum value from xsmDSS to the last PSS method. An empty URI never
// matches, so a missing Algorithm attribute is not taken for a method without a URI. On false,
// method is left unset and must not be read.
bool MethodOfURI(const String& uri, TVrXMLSignatureMethod& method) {
    for (int v = xsmDSS; v <= xsmRSA_PSS_Whirlpool_MGF1; ++v) {
        const auto m = static_cast<TVrXMLSignatureMethod>(v);
        if (!uri.empty() && SignatureMethodToURI(m) == uri) {
            method = m;
            return true;
        }
    }
    return false;
}

bool CanonOfURI(const String& uri, TVrXMLCanonicalizationMethod& method) {
    for (int v = xcmCanon; v <= xcmCanonComment_v1_1; ++v) {
        const auto m = static_cast<TVrXMLCanonicalizationMethod>(v);
        if (CanonicalizationMethodToURI(m) == uri) {
            method = m;
            return true;
        }
    }
    return false;
}

// Drops leading zero bytes, so 00 00 7F becomes 7F. Input that is all zeros, or has length 0,
// gives an empty array.
ByteArray StripZeros(const uint8_t* p, int32_t n) {
    int32_t i = 0;
    while (i < n && p[i] == 0)
        ++i;
    return ByteArray(p + i, p + n);
}

// An RSA value from outside as the k bytes of the modulus's length: devices that hand back the integer
// without its leading zero bytes would otherwise give a SignatureValue that verifiers refuse (RFC 8017
// asks for exactly k octets). Longer values and other keys stay as they are.
ByteArray RSAValueOfModulusLength(const ByteArray& value, TVrPublicKeyMaterial* key) {
    auto* rsa = dynamic_cast<TVrRSAKeyMaterial*>(key);
    if (rsa == nullptr || value.empty()) return value;
    // The modulus may carry a leading zero byte of its own, which must not count. For a 2048-bit
    // key k is 256, so a 255-byte value gets one zero byte in front.
    const std::size_t k = TrimLeadingZeros(rsa->GetPublicModulus()).size();
    if (value.size() >= k) return value;
    ByteArray padded(k - value.size(), 0);
    padded.insert(padded.end(), value.begin(), value.end());
    return padded;
}

// The public key of a signature read back: its RSA key value or its X.509 certificate.
TVrPublicKeyMaterial* KeyOfKeyInfo(TVrXMLSignature& sig) {
    // Ask HasKeyInfo first, because KeyInfo() creates an empty object when there is none and would
    // change the signature merely by looking. The returned pointer is borrowed and must not be
    // used after sig is gone.
    if (!sig.HasKeyInfo()) return nullptr;
    TVrXMLKeyInfo* ki = sig.KeyInfo();
    // The first usable entry wins. An RSA key value ends the search at once, while an X.509 entry
    // with neither a certificate nor a filled storage is passed over.
    for (int32_t i = 0; i < ki->Count(); ++i) {
        if (auto* rsa = dynamic_cast<TVrXMLKeyInfoRSAData*>(ki->GetItems(i))) return rsa->RSAKeyMaterial();
        if (auto* x = dynamic_cast<TVrXMLKeyInfoX509Data*>(ki->GetItems(i))) {
            if (x->Certificate() != nullptr) return x->Certificate()->KeyMaterial();
            if (x->CertStorage() != nullptr && x->CertStorage()->GetCount() > 0) {
                return x->CertStorage()->GetCertificates(0)->KeyMaterial();
            }
        }
    }
    return nullptr;
}

}  // namespace

// Uses this signer's own method and parameters. CompleteAsyncSign calls PSSSettingsOf directly
// instead, because there the settings must come from the signature found in the document.
void TVrXMLSigner::PSSDigestAndSalt(TVrXMLDigestMethod& digest, int32_t& salt) const {
    PSSSettingsOf(FSignatureMethod, FSignatureMethodParameters, digest, salt);
}

// Throws unless value is a signature over digest by key. A negative pssSalt selects PKCS#1 v1.5,
// and zero or more selects PSS with that salt length. An empty value is refused whatever the key;
// with a null or non-RSA key that is the only test made.
void TVrXMLSigner::CheckRawSignature(const ByteArray& digest, TVrXMLDigestMethod method, const ByteArray& value,
                                     TVrPublicKeyMaterial* key, int32_t pssSalt) const {
    if (value.empty()) {
        throw EVrXMLSecurityError(kXMLErrRawSignatureInvalid, u"The signature value from outside is empty.");
    }
    auto* rsa = dynamic_cast<TVrRSAKeyMaterial*>(key);
    if (rsa == nullptr) return;
    TVrRSAPublicKeyCrypto crypto(pssSalt >= 0 ? CERT_ALG_RSA_PSS : 0, FCryptoProviderManager, nullptr);
    crypto.SetKeyMaterial(rsa);
    crypto.SetInputEncoding(TSgPublicKeyCryptoEncoding::pkeBinary);
    crypto.SetOutputEncoding(TSgPublicKeyCryptoEncoding::pkeBinary);
    // The digest is already calculated, so the crypto object must not hash it a second time. It
    // still needs the hash algorithm set below to check the padding.
    crypto.SetInputIsHash(true);
    crypto.SetHashAlgorithm(DigestMethodToHashAlgorithm(method));
    if (pssSalt >= 0) {
        crypto.SetCryptoType(TSgRSAPublicKeyCryptoType::rsapktPSS);
        crypto.SetMGFAlgorithm(ALG_MGF1);
        crypto.SetSaltSize(pssSalt);
        crypto.SetTrailerField(1);
    } else {
        // A PKCS#1 v1.5 signature covers the digest together with an identifier of its hash
        // algorithm, so the prefix has to be part of the comparison.
        crypto.SetUseAlgorithmPrefix(true);
        crypto.SetCryptoType(TSgRSAPublicKeyCryptoType::rsapktPKCS1);
    }
    // Starts as failure, so an exception that is swallowed below ends in the same error as a
    // mismatch.
    TSgPublicKeyVerificationResult r = TSgPublicKeyVerificationResult::pkvrFailure;
    try {
        r = crypto.VerifyDetached(digest.data(), static_cast<int32_t>(digest.size()), value.data(),
                                  static_cast<int32_t>(value.size()));
    } catch (...) {
        RethrowIfNotRecoverable();
    }
    if (r != TSgPublicKeyVerificationResult::pkvrSuccess) {
        throw EVrXMLSecurityError(kXMLErrRawSignatureInvalid,
                                  u"The signature value from outside does not match the signer's public key.");
    }
}

// Turns an encoded SEQUENCE of r and s into the fixed-width form XML signatures use: r then s,
// each padded on the left to l bytes. With bits 256, l is 32 and the result has 64 bytes; with
// bits 521, l is (521 + 7) / 8 = 66 and the result has 132.
ByteArray TVrXMLSigner::LayOutDSAValue(const ByteArray& raw, int32_t bits, bool dsa) const {
    int32_t rSize = 0, sSize = 0;
    // The first call passes no buffers and only learns the sizes; the second one, in the condition
    // below, fills r and s. Sizes of zero or less mean that decoding failed.
    DecodeDSASignature(raw.data(), static_cast<int32_t>(raw.size()), nullptr, rSize, nullptr, sSize);
    ByteArray r(static_cast<size_t>(rSize > 0 ? rSize : 0)), s(static_cast<size_t>(sSize > 0 ? sSize : 0));
    if (rSize <= 0 || sSize <= 0 ||
        !DecodeDSASignature(raw.data(), static_cast<int32_t>(raw.size()), r.data(), rSize, s.data(), sSize)) {
        if (dsa) return raw;  // not a SEQUENCE of r and s: the raw value stands
        throw EVrXMLSecurityError(kXMLErrRawSignatureInvalid, u"The signature value from outside is not r and s.");
    }
    // Encoded integers get an extra zero byte when their top bit is set, so a 32-byte r can arrive
    // as 33 bytes. Without stripping it would fail the length test below.
    r = StripZeros(r.data(), rSize);
    s = StripZeros(s.data(), sSize);
    // The width has to come from the caller, since r and s may be shorter than the field and do
    // not reveal it. A DSA value returned unchanged above does not reach this test and needs no
    // size.
    if (bits <= 0) {
        throw EVrXMLSecurityError(
            kXMLErrInternal,
            dsa ? u"Unknown Q prime size for DSA signature method. Use RemoteSigningParams.DSAQBits property."
                : u"Unknown elliptic curve field size for ECDSA signature method. Use "
                  u"RemoteSigningParams.ECDSAFieldBits property.");
    }
    const size_t l = static_cast<size_t>((bits + 7) / 8);
    if (r.size() > l) throw EVrXMLSecurityError(kXMLErrInternal, u"Internal error: TVrXMLSigner.SignDSA.1");
    if (s.size() > l) throw EVrXMLSecurityError(kXMLErrInternal, u"Internal error: TVrXMLSigner.SignDSA.2");
    ByteArray out(2 * l, 0);
    // Both numbers are right-aligned in their halves: r ends at offset l and s at 2 * l. With l =
    // 32 a 31-byte r fills bytes 1 to 31, and byte 0 stays zero.
    std::copy(r.begin(), r.end(), out.begin() + static_cast<std::ptrdiff_t>(l - r.size()));
    std::copy(s.begin(), s.end(), out.end() - static_cast<std::ptrdiff_t>(s.size()));
    return out;
}

// Digests data, lets the OnRemoteSign handler sign the digest, then brings the answer into the
// form SignatureValue needs. Methods outside the four known families are refused before the
// handler is called.
ByteArray TVrXMLSigner::RemoteSignatureValue(const ByteArray& data) {
    const bool dsa = IsDSAMethod(FSignatureMethod), ecdsa = IsECDSA(FSignatureMethod);
    const bool pss = IsPSS(FSignatureMethod);
    if (!dsa && !ecdsa && !pss && !IsPlainRSA(FSignatureMethod)) {
        throw EVrXMLSecurityError(kXMLErrSignatureMethod,
                                  u"Signature method not supported for this type of the certificate.");
    }
    TVrXMLDigestMethod dm = DigestOf(FSignatureMethod);
    // Stays -1 for methods that are not PSS, which tells CheckRawSignature to use PKCS#1 v1.5.
    int32_t salt = -1;
    if (pss) PSSDigestAndSalt(dm, salt);
    const ByteArray digest =
        CalculateDigest(data.data(), static_cast<int32_t>(data.size()), dm, nullptr, FCryptoProviderManager);
    ByteArray raw;
    // The handler receives the finished digest, not the data, and must sign it without hashing
    // again. A raw value left empty is an error in both branches below.
    OnRemoteSign(this, digest, raw);
    if (dsa || ecdsa) {
        // No DSA or EC key material exists here to check the value with; its layout is checked.
        if (raw.empty()) CheckRawSignature(digest, dm, raw, nullptr);
        return LayOutDSAValue(raw, dsa ? FRemoteSigningParams.DSAQBits : FRemoteSigningParams.ECDSAFieldBits, dsa);
    }
    // Padding comes before the check, so the bytes verified are exactly the bytes returned for the
    // document.
    raw = RSAValueOfModulusLength(raw, FKeyMaterial);
    CheckRawSignature(digest, dm, raw, FKeyMaterial, salt);
    return raw;
}

// ----- two steps ------------------------------------------------------------------------------------

void TVrXMLSigner::GenerateSignatureAsync() {
    // Scope guard: FAsyncMode is reset even when GenerateSignature throws, so a failed attempt
    // does not leave the signer in async mode.
    struct Mode {
        explicit Mode(bool& f) : flag(f) { flag = true; }
        ~Mode() { flag = false; }
        bool& flag;
    } mode(FAsyncMode);
    GenerateSignature();
}

// First step: builds the signature unless one is already there, places it at node and returns a
// request that carries the digest of SignedInfo. CompleteAsyncSign finds the signature again by
// that digest, so SignedInfo must not change between the two steps.
TVrDCAsyncState* TVrXMLSigner::InitiateAsyncSign(const TVrDCParameters* pars, TVrXMLDOMNode*& node,
                                                 const ByteArray& additionalData) {
    if (!FSignature || FSignature->IsEmpty()) {
        GenerateSignatureAsync();
    }
    // A PSS value is made over the digest its settings name (the salt length is the other side's to
    // honour); settings that cannot be honoured are refused before anything is placed.
    TVrXMLDigestMethod dm = DigestOf(FSignatureMethod);
    int32_t salt = -1;
    // Replaces dm with the digest from the PSS settings, which for rsa-pss come from its
    // parameters and not from the method alone.
    if (IsPSS(FSignatureMethod)) PSSDigestAndSalt(dm, salt);
    PlaceSignature(node);
    const ByteArray digest = CalculateDigest(FSignedInfo.data(), static_cast<int32_t>(FSignedInfo.size()), dm, nullptr,
                                             FCryptoProviderManager);
    return TVrDCDefaultRequestFactory::CreatePKCS1SignRequest(u"MainOperation", digest, DigestMethodToURI(dm), pars,
                                                              additionalData, FIncludeKey);
}

// Second step: goes through the ds:Signature elements of the document and completes the first
// pending one whose SignedInfo digest equals state.Hash. It works from the document alone, so the
// signer need not be the object that began the operation. If no signature matches, it throws.
void TVrXMLSigner::CompleteAsyncSign(TVrXMLDOMDocument* document, const TVrDCAsyncState& state) {
    if (!state.HasResponse) {
        throw EVrXMLSecurityError(kXMLErrBadAsyncState, u"Bad asynchronous operation state");
    }
    if (document == nullptr) {
        throw EVrXMLSecurityError(kXMLErrNoDocument, kXMLMsgNoDocument);
    }
    TVrXMLNamespaceMap map;
    map.AddNamespace(u"ds", kXMLDSigNamespaceURI);
    std::unique_ptr<TVrXMLNodeSet> found(SelectNodes(document, u"//ds:Signature", &map));
    UpdateKeyMaterial(false);
    for (int32_t i = 0; i < found->GetCount(); ++i) {
        auto sig = std::make_unique<TVrXMLSignature>();
        try {
            sig->LoadFromXML(static_cast<TVrXMLDOMElement*>(found->GetNode(i)));
        } catch (...) {
            // A signature elsewhere in the document that cannot be read must not stop the search
            // for the pending one.
            RethrowIfNotRecoverable();
            continue;
        }
        // A filled value means the signature is complete already. The SignatureValue element
        // itself must exist, because it is the node replaced below.
        if (!sig->SignatureValue()->Value().empty() || sig->SignatureValue()->XMLElement() == nullptr) continue;
        // The response belongs to this signature only when its digest is that of this SignedInfo.
        TVrXMLSignatureMethod method;
        TVrXMLCanonicalizationMethod canon;
        TVrXMLDOMElement* si = sig->SignedInfo()->XMLElement();
        if (si == nullptr || !MethodOfURI(sig->SignedInfo()->SignatureMethod()->Algorithm(), method) ||
            !CanonOfURI(sig->SignedInfo()->CanonicalizationMethod(), canon)) {
            continue;
        }
        // The bytes are canonicalized again from the document, with the method and prefix list
        // written there, because a verifier will digest the same bytes.
        const ByteArray bytes = XMLTextToUTF8(si->GetOuterXMLCanonical(
            canon, sig->SignedInfo()->InclusiveNamespacesPrefixList(), static_cast<TVrXMLDOMNode*>(nullptr)));
        TVrXMLDigestMethod dm = DigestOf(method);
        int32_t salt = -1;
        // PSS settings are those the pending signature was written with, not this signer's.
        if (IsPSS(method)) PSSSettingsOf(method, sig->SignedInfo()->SignatureMethod()->Parameters(), dm, salt);
        const ByteArray digest =
            CalculateDigest(bytes.data(), static_cast<int32_t>(bytes.size()), dm, nullptr, FCryptoProviderManager);
        // Another pending signature may stand in the same document, so a different digest moves on
        // to the next one. Past this point the signature is the right one and problems throw.
        if (digest != state.Hash) continue;
        ByteArray value = state.Result;
        if (IsECDSA(method)) {
            value = LayOutDSAValue(value, FRemoteSigningParams.ECDSAFieldBits, false);
        } else if (IsPlainRSA(method) || IsPSS(method)) {
            // The signer's own key comes first; without one, the key carried in the signature's
            // KeyInfo is used.
            TVrPublicKeyMaterial* key = FKeyMaterial != nullptr ? FKeyMaterial : KeyOfKeyInfo(*sig);
            value = RSAValueOfModulusLength(value, key);
            CheckRawSignature(digest, dm, value, key, salt);
        } else {
            throw EVrXMLSecurityError(kXMLErrAsyncNotSupported,
                                      u"Async mode is not supported for this signature method type.");
        }
        TVrXMLDOMElement* sigElement = sig->XMLElement();
        // Must be read before SaveToXML, which points XMLElement() at the newly created element.
        TVrXMLDOMElement* old = sig->SignatureValue()->XMLElement();
        sig->SignatureValue()->SetValue(value);
        TVrXMLDOMElement* fresh = sig->SignatureValue()->SaveToXML(document, nullptr);
        sigElement->ReplaceChild(fresh, old);  // frees the old element
        // Key data is added only when the request asked for it and the signature carries none.
        // HasKeyInfo is tested first so that KeyInfo() does not create an empty one.
        if (state.IncludeKeys && FKeyData != nullptr && (!sig->HasKeyInfo() || sig->KeyInfo()->IsEmpty())) {
            TVrXMLKeyInfo keyInfo;
            keyInfo.SetKeyData(FKeyData);
            if (!keyInfo.IsEmpty()) {
                TVrXMLDOMElement* ki = keyInfo.SaveToXML(document, nullptr);
                // KeyInfo has to follow SignatureValue directly and precede any Object. The loop
                // skips whitespace and other non-element nodes to find the next element; if there
                // is none, KeyInfo goes at the end.
                TVrXMLDOMNode* next = fresh->NextSibling();
                while (next != nullptr && next->GetNodeType() != ELEMENT_NODE)
                    next = next->NextSibling();
                if (next != nullptr) {
                    sigElement->InsertBefore(ki, next);
                } else {
                    sigElement->AppendChild(ki);
                }
            }
        }
        // The signature read becomes the signer's tree; the XAdES signer takes over its qualifying
        // properties and adds the unsigned ones as after a save.
        FSignature = std::move(sig);
        // Keeps the stored SignedInfo bytes in step with the signature just adopted.
        FSignedInfo = bytes;
        TVrXMLQualifyingPropertiesIntf* qp = FSignature->QualifyingProperties();
        // When the processor accepts the properties it becomes their owner, so the signature has
        // to let go of them or they would be freed twice.
        if (FXAdESProcessor != nullptr && qp != nullptr && FXAdESProcessor->AdoptQualifyingProperties(qp)) {
            FSignature->ReleaseQualifyingProperties();
            InternalTimestamp(nullptr, FSignature->SignedInfo()->References());
        }
        return;
    }
    throw EVrXMLSecurityError(kXMLErrPreSignedNotFound, u"Pre-signed Signature element not found");
}

}  // namespace vr
