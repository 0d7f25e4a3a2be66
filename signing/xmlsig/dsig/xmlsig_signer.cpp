/*
 * Creates XML-DSig signatures, optionally with XAdES properties, and puts them into a DOM tree.
 * Save builds the signature model from the settings and picks the key, writes the model into the
 * tree, completes the digests that depend on the written elements, signs the canonical SignedInfo
 * and swaps in the real SignatureValue. XAdES timestamps come last. The order is binding: digests
 * must be final before SignedInfo is canonicalized, and SignedInfo must not change after it is
 * signed. The reference list is shared between the signer and the signature's SignedInfo, so
 * digest updates reach both.
 */
#include "signing/xmlsig/dsig/xmlsig_signer.h"

#include "signing/crypto/publickey/rsa_key_material.h"
#include "signing/crypto/publickey/rsa_public_key_crypto.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/text/string_utils.h"
#include "signing/xml/xml_utils.h"
#include "signing/xmlsig/dsig/xmlsig_hmac.h"
#include "signing/xmlsig/dsig/xmlsig_pss.h"

namespace vr {

namespace {

// A range test that rests on the order of the enum: the PSS methods must stay together between
// these two values. It covers xsmRSA_PSS, which takes its settings from parameters, and the MGF1
// methods, whose hash is fixed by the method.
bool IsRSAPSSMethod(TVrXMLSignatureMethod m) { return m >= xsmRSA_PSS && m <= xsmRSA_PSS_Whirlpool_MGF1; }

// SHA-224 and Whirlpool are tested by name because they lie outside the first range. A new plain
// RSA method has to be added here, or signing rejects it.
bool IsPlainRSAMethod(TVrXMLSignatureMethod m) {
    return (m >= xsmRSA_MD5 && m <= xsmRSA_RIPEMD160) || m == xsmRSA_SHA224 || m == xsmRSA_Whirlpool;
}

bool IsECDSAMethod(TVrXMLSignatureMethod m) {
    return m == xsmECDSA_SHA1 || (m >= xsmECDSA_SHA224 && m <= xsmECDSA_Whirlpool);
}

// These types name parts of the signature itself, which may not exist until the signature is
// written. UpdateReferencesDigest therefore puts off unresolved references of these types.
bool IsLateType(const String& type) {
    const String ns = kXMLDSigNamespaceURI;
    return type == ns + u"Object" || type == ns + u"Manifest" || type == ns + u"SignatureProperties" ||
           type == u"http://www.w3.org/2000/02/xmldsig#SignatureProperty";
}

}  // namespace

// ----- processor ------------------------------------------------------------------------------------

TVrXMLSigProcessor::~TVrXMLSigProcessor() {
    // Each pointer is freed only while its flag is set. Objects supplied through the setters clear
    // the flag and stay with the caller.
    if (FOwnReferences) delete FReferences;
    if (FOwnKeyMaterial) delete FKeyMaterial;
    if (FOwnSignatureMethodParameters) delete FSignatureMethodParameters;
}

// Drops the signature model and the stored canonical bytes. The settings, references and key data
// stay, so another signature can be generated from them.
void TVrXMLSigProcessor::Clear() {
    FSignature.reset();
    FSignedInfo.clear();
}

void TVrXMLSigProcessor::SetCanonicalizationMethod(TVrXMLCanonicalizationMethod value) {
    // Checked before anything is stored, so a refused value leaves the current method and prefix
    // list as they were.
    if (value == xcmNone) {
        throw EVrXMLSecurityError(kXMLErrNoCanonMethod, u"No canonicalization method used.");
    }
    FCanonicalizationMethod = value;
    // A prefix list has meaning for exclusive canonicalization alone. Moving from xcmExclCanon to
    // an inclusive method drops the list, so it cannot end up in a SignedInfo that does not
    // support it.
    if (value != xcmExclCanon && value != xcmExclCanonComment) {
        FInclNSPrefixList.clear();
    }
}

void TVrXMLSigProcessor::SetInclusiveNamespacesPrefixList(const String& value) {
    // The exclusive method has to be set before the list. The test does not look at the value, so
    // even an empty list is refused under another method.
    if (FCanonicalizationMethod != xcmExclCanon && FCanonicalizationMethod != xcmExclCanonComment) {
        throw EVrXMLError(kXMLErrPrefixList,
                          u"Canonicalization method doesn't support InclusiveNamespaces PrefixList.");
    }
    FInclNSPrefixList = value;
}

void TVrXMLSigProcessor::SetSignatureMethodParameters(TVrXMLAlgorithmParameters* value) {
    // Setting the same object again must change nothing: going on would free an owned object and
    // then store its dangling pointer.
    if (value == FSignatureMethodParameters) return;
    if (FOwnSignatureMethodParameters) delete FSignatureMethodParameters;
    FSignatureMethodParameters = value;
    // The caller stays the owner. ApplyPSSSettings, which hands over an object of its own, sets
    // the flag back to true right after the call.
    FOwnSignatureMethodParameters = false;
}

// Replaces the list made by the signer's constructor, or an earlier one. The new list stays with
// the caller and must live as long as the processor works with it.
void TVrXMLSigProcessor::SetReferences(TVrXMLReferenceList* value) {
    if (value == FReferences) return;
    if (FOwnReferences) delete FReferences;
    FReferences = value;
    FOwnReferences = false;
}

// Creates the signature on first use. Code that must not create one, such as Save and
// InternalTimestamp, tests FSignature directly instead.
TVrXMLSignature* TVrXMLSigProcessor::Signature() {
    if (!FSignature) {
        FSignature = std::make_unique<TVrXMLSignature>();
        FSignature->SetCryptoProviderManager(FCryptoProviderManager);
    }
    return FSignature.get();
}

// ----- signer ---------------------------------------------------------------------------------------

TVrXMLSigner::TVrXMLSigner() {
    // Gives the signer a list from the start, so its loops over FReferences work even when the
    // caller never sets one.
    FReferences = new TVrXMLReferenceList();
    FOwnReferences = true;
}

TVrXMLSigner::~TVrXMLSigner() {
    // The signature goes first because its SignedInfo was given FReferences, which the base
    // destructor may free afterwards.
    Clear();
    FXAdESProcessor = nullptr;
}

// Throws on every path. SignRSA relies on this, since it uses the key right after the check that
// leads here.
void TVrXMLSigner::KeyError() const {
    switch (FSignatureMethod) {
    case xsmDSS:
    case xsmDSA_SHA256: throw EVrXMLSecurityError(kXMLErrDSAKeyExpected, u"DSA key data expected.");
    case xsmGOST1994: throw EVrXMLSecurityError(kXMLErrGOST94KeyExpected, u"GOST R 34.10-94 key data expected.");
    case xsmGOST2001: throw EVrXMLSecurityError(kXMLErrGOST2001KeyExpected, u"GOST R 34.10-2001 key data expected.");
    default:
        if (IsECDSAMethod(FSignatureMethod)) {
            throw EVrXMLSecurityError(kXMLErrECDSAKeyExpected, u"ECDSA key data expected");
        }
        throw EVrXMLSecurityError(kXMLErrRSAKeyExpected, u"RSA key data expected.");
    }
}

// Finds the key material for signing, or for checking when no private key is required. Finding
// none is not an error here: FKeyMaterial stays null and CanSign reports it for local signing.
void TVrXMLSigner::UpdateKeyMaterial(bool privateKeyRequired) {
    // The old result is cleared before the search, so an early return leaves no key or certificate
    // from an earlier signature behind.
    if (FOwnKeyMaterial) delete FKeyMaterial;
    FKeyMaterial = nullptr;
    FOwnKeyMaterial = false;
    FSignerCertificate = nullptr;
    FSignerKeyData = nullptr;
    TVrXMLKeyInfoData* data = FKeyData;
    if (data == nullptr && !privateKeyRequired && FSignature && FSignature->HasKeyInfo()) {
        // Remote and two-step signing: the key the signature itself names will check the value.
        TVrXMLKeyInfo* ki = FSignature->KeyInfo();
        // The whole key info is searched for certificate data before bare RSA keys are considered,
        // so a certificate wins even when it comes later in the list.
        for (int32_t i = 0; i < ki->Count() && data == nullptr; ++i) {
            auto* x = dynamic_cast<TVrXMLKeyInfoX509Data*>(ki->GetItems(i));
            if (x != nullptr && (x->Certificate() != nullptr || x->CertStorage() != nullptr)) data = x;
        }
        for (int32_t i = 0; i < ki->Count() && data == nullptr; ++i) {
            auto* rsa = dynamic_cast<TVrXMLKeyInfoRSAData*>(ki->GetItems(i));
            if (rsa != nullptr && rsa->RSAKeyMaterial() != nullptr && rsa->RSAKeyMaterial()->PublicKey()) data = rsa;
        }
    }
    if (data == nullptr) {
        return;
    }
    FSignerKeyData = data;
    if (auto* rsa = dynamic_cast<TVrXMLKeyInfoRSAData*>(data)) {
        // The material is borrowed from the key data and FOwnKeyMaterial stays false, so the key
        // data must outlive its use here.
        FKeyMaterial = rsa->RSAKeyMaterial();
        ApplyPSSSettings();
        return;
    }
    auto* x = dynamic_cast<TVrXMLKeyInfoX509Data*>(data);
    // Symmetric data ends here without key material. That is enough for a MAC, because CanSign
    // checks FKeyData itself in that case.
    if (x == nullptr) {
        return;
    }
    const TVrXMLCertificate* cert = x->Certificate();
    // A certificate set directly takes precedence; the storage is consulted when there is none.
    if (cert == nullptr && x->CertStorage() != nullptr && x->CertStorage()->GetCount() > 0) {
        TVrXMLCertStorage* s = x->CertStorage();
        const int32_t wanted = FRemoteSigningParams.CertificateIndex;
        // With three certificates, an index of 1 or 2 is taken as given. Values such as 0, -1 or 3
        // fall back to the certificate that starts the first chain, or to certificate 0 if the
        // storage has no chains.
        if (wanted > 0 && wanted < s->GetCount()) {
            cert = s->GetCertificates(wanted);
        } else {
            cert = s->GetChainCount() < 1 ? s->GetCertificates(0) : s->GetCertificates(s->GetChain(0));
        }
        // For local signing the choice above gives way to the first certificate in the storage
        // that has a private key. If there is none, cert stays null and the check below ends the
        // search.
        if (privateKeyRequired && !cert->PrivateKeyExists()) {
            cert = nullptr;
            for (int32_t i = 0; i < s->GetCount() && cert == nullptr; ++i) {
                if (s->GetCertificates(i)->PrivateKeyExists()) cert = s->GetCertificates(i);
            }
        }
    }
    // Also catches a certificate that was set directly and has no private key, which the storage
    // search never looked at.
    if (cert == nullptr || (privateKeyRequired && !cert->PrivateKeyExists())) {
        return;
    }
    const int32_t alg = cert->GetPublicKeyAlgorithm();
    // DSA and EC certificates are accepted at this point although CanSign refuses to sign with
    // them. For other algorithms both the key material and the signer certificate stay null.
    if (alg == kCertKeyRSA || alg == kCertKeyRSAPSS || alg == kCertKeyRSAOAEP || alg == kCertKeyDSA ||
        alg == kCertKeyEC) {
        FKeyMaterial = cert->KeyMaterial();
        FSignerCertificate = cert;
        if (privateKeyRequired) ApplyPSSSettings();
    }
}

// Brings the key's PSS settings in line with the signature method and, where needed, the
// signature's parameters in line with the key. It changes the key object itself; SignRSA later
// reads the hash, salt and trailer from there.
void TVrXMLSigner::ApplyPSSSettings() {
    auto* key = dynamic_cast<TVrRSAKeyMaterial*>(FKeyMaterial);
    if (key == nullptr || FSignatureMethodType != xmtSig || !IsRSAPSSMethod(FSignatureMethod)) {
        return;
    }
    // For the MGF1 methods the method itself fixes the hash, so separate parameters are dropped.
    // The salt is as long as the digest: SHA-256 gives 256 / 8 = 32 bytes.
    if (FSignatureMethod != xsmRSA_PSS) {
        ClearSignatureMethodParameters();
        const TVrXMLDigestMethod dm = GetDigestMethodFromSignatureMethod(FSignatureMethod);
        key->SetMGFAlgorithm(ALG_MGF1);
        key->SetHashAlgorithm(DigestMethodToHashAlgorithm(dm));
        key->SetSaltSize(GetDigestSizeBits(DigestMethodToHashAlgorithm(dm)) / 8);
        key->SetTrailerField(1);
        return;
    }
    // Plain rsa-pss does not name its hash, so the caller's parameters decide. Parameters of
    // another type are refused rather than ignored.
    if (FSignatureMethodParameters != nullptr) {
        auto* pss = dynamic_cast<TVrXMLRSAPSSParameters*>(FSignatureMethodParameters);
        if (pss == nullptr) {
            throw EVrXMLSecurityError(kXMLErrPSSParametersExpected, u"RSA-PSS parameters expected");
        }
        pss->ApplyToKeyMaterial(*key);
        return;
    }
    TVrXMLRSAPSSParameters defaults;
    defaults.ApplyToKeyMaterial(*key);
    // A key that keeps settings of its own signs with them; they are written so that a verifier knows.
    auto reported = std::make_unique<TVrXMLRSAPSSParameters>();
    // Read back after the defaults were applied, so a difference shows that the key held on to
    // settings of its own. If nothing differs, no parameters are stored.
    reported->AssignFromKeyMaterial(*key);
    if (reported->DigestMethod != defaults.DigestMethod || reported->MGF != defaults.MGF ||
        reported->SaltLength != defaults.SaltLength || reported->TrailerField != defaults.TrailerField) {
        // The setter clears the ownership flag, so the flag has to be set after the call; the
        // other way round the object would never be freed.
        SetSignatureMethodParameters(reported.release());
        FOwnSignatureMethodParameters = true;
    }
}

// Checks that key and method fit before anything is written to the document. It needs the result
// of UpdateKeyMaterial and is skipped for remote and async signing, where no local private key is
// needed.
void TVrXMLSigner::CanSign() {
    if (FSignatureMethodType == xmtMAC) {
        TVrXMLMACMethodInfo mac;
        if (dynamic_cast<TVrXMLKeyInfoSymmetricData*>(FKeyData) == nullptr) {
            throw EVrXMLSecurityError(kXMLErrHMACKeyExpected, u"HMAC key data expected.");
        }
        if (!GetMACMethodInfo(FMACMethod, mac)) {
            throw EVrXMLSecurityError(kXMLErrHMACNotSupported, u"HMAC method not supported.");
        }
        return;
    }
    // Defined by exclusion, so a method that belongs to no known family passes here and is refused
    // by the family check further down.
    const bool rsaMethod =
        !(FSignatureMethod == xsmDSS || FSignatureMethod == xsmDSA_SHA256 || FSignatureMethod == xsmGOST1994 ||
          FSignatureMethod == xsmGOST2001 || IsECDSAMethod(FSignatureMethod));
    if (!rsaMethod || dynamic_cast<TVrRSAKeyMaterial*>(FKeyMaterial) == nullptr) {
        // DSA, ECDSA and GOST key materials do not exist in this library.
        KeyError();
    }
    // A certificate whose key is marked RSA-PSS may sign with PSS methods alone. An ordinary RSA
    // key, or one given without a certificate, may use both PKCS#1 and PSS.
    const bool pssKey = FSignerCertificate != nullptr && FSignerCertificate->GetPublicKeyAlgorithm() == kCertKeyRSAPSS;
    if (pssKey ? !IsRSAPSSMethod(FSignatureMethod)
               : !(IsPlainRSAMethod(FSignatureMethod) || IsRSAPSSMethod(FSignatureMethod))) {
        throw EVrXMLSecurityError(kXMLErrSignatureMethod,
                                  u"Signature method not supported for this type of the certificate.");
    }
}

// Builds the signature model from the settings without touching a document. The final reference
// digests, the element tree and the value are left to Save.
void TVrXMLSigner::GenerateSignature() {
    Clear();
    // Both modes make the value elsewhere, so missing key data is allowed and no private key is
    // searched for.
    const bool remote = OnRemoteSign || FAsyncMode;
    if (FAsyncMode &&
        (FSignatureMethodType != xmtSig || FSignatureMethod == xsmDSS || FSignatureMethod == xsmGOST1994 ||
         FSignatureMethod == xsmGOST2001 || FSignatureMethod == xsmDSA_SHA256)) {
        throw EVrXMLSecurityError(kXMLErrAsyncNotSupported,
                                  u"Async mode is not supported for this signature method type.");
    }
    if (FKeyData == nullptr && !remote) {
        throw EVrXMLSecurityError(kXMLErrNoKeyData, u"No key data available.");
    }
    TVrXMLSignature* sig = Signature();
    sig->SignedInfo()->SetCanonicalizationMethod(CanonicalizationMethodToURI(FCanonicalizationMethod));
    sig->SignedInfo()->SetInclusiveNamespacesPrefixList(FInclNSPrefixList);
    sig->SetSignatureCompliance(FSignatureCompliance);
    // The prefix is emptied before the signature is written, since it has to be settled before
    // SignedInfo is canonicalized.
    if (FSignatureCompliance == xscEBICS) {
        sig->SetSignaturePrefix(String());
    }
    if (FSignatureMethodType == xmtMAC) {
        TVrXMLMACMethodInfo mac;
        if (!GetMACMethodInfo(FMACMethod, mac)) {
            throw EVrXMLSecurityError(kXMLErrHMACNotSupported, u"HMAC method not supported.");
        }
        sig->SignedInfo()->SignatureMethod()->SetAlgorithm(mac.uri);
        sig->SignedInfo()->SignatureMethod()->SetHMACOutputLength(mac.outputLength);
    } else {
        const String method = SignatureMethodToURI(FSignatureMethod);
        // An empty URI means the method has no XML name here, so it could not be written under
        // SignatureMethod.
        if (method.empty()) {
            throw EVrXMLSecurityError(kXMLErrSignatureMethod, u"Signature method not supported.");
        }
        sig->SignedInfo()->SignatureMethod()->SetAlgorithm(method);
    }
    if (FSignatureMethodParameters != nullptr) {
        sig->SignedInfo()->SignatureMethod()->SetParameters(FSignatureMethodParameters->Clone());
    }
    sig->SignedInfo()->SetReferences(FReferences);
    TVrXMLQualifyingPropertiesIntf* qp = FXAdESProcessor ? FXAdESProcessor->GetQualifyingPropertiesIntf() : nullptr;
    if (FXAdESProcessor != nullptr) {
        TVrXMLQualifyingPropertiesReferencesIntf* refs = FXAdESProcessor->GetQualifyingPropertiesReferencesIntf();
        sig->SetQualifyingProperties(qp);
        sig->SetQualifyingPropertiesReferences(refs);
        // Either own properties or references to properties kept elsewhere are enough to set up
        // the signed properties reference.
        if (qp != nullptr || (refs != nullptr && refs->ReferenceCount() > 0)) {
            sig->SetSignaturePropertiesReference(true, FCryptoProviderManager, nullptr);
            if (TVrXMLReference* r = sig->SignedInfo()->SigPropRef()) {
                // The digest method comes from the XAdES processor. The digest made a moment ago
                // used the earlier method, so it has to be made again.
                r->SetDigestMethod(FXAdESProcessor->SignedPropertiesReferenceDigestMethod());
                r->UpdateDigestValue(FCryptoProviderManager, nullptr);
            }
        }
    }
    UpdateKeyMaterial(!remote);
    if (!remote) CanSign();
    // Key selection may drop the parameters (the MGF1 methods) or add them (a key with PSS settings
    // of its own); what is written under SignatureMethod is what the value is made with.
    sig->SignedInfo()->SignatureMethod()->SetParameters(
        FSignatureMethodParameters != nullptr ? FSignatureMethodParameters->Clone() : nullptr);
    // A shared secret never goes into the document.
    if (FIncludeKey && FKeyData != nullptr && dynamic_cast<TVrXMLKeyInfoSymmetricData*>(FKeyData) == nullptr) {
        sig->KeyInfo()->SetKeyData(FKeyData);
    }
    sig->KeyInfo()->SetKeyName(FKeyName);
    // Timestamps in these older XAdES versions refer to the covered elements by URI, so SignedInfo
    // and the references need IDs. IDs already present are kept; the new ones must be in place
    // before writing because they become part of the signed bytes.
    if (qp != nullptr && (qp->VersionNumber() == kXAdESVersion111 || qp->VersionNumber() == kXAdESVersion122)) {
        if (sig->SignedInfo()->ID().empty()) {
            sig->SignedInfo()->SetID(XMLRandomIdentifier(u"SignedInfo-"));
        }
        for (int32_t i = 0; i < FReferences->Count(); ++i) {
            if (FReferences->GetReference(i)->ID().empty()) {
                FReferences->GetReference(i)->SetID(XMLRandomIdentifier(u"Ref-"));
            }
        }
        TVrXMLReference* spr = sig->SignedInfo()->SigPropRef();
        if (!qp->SignedPropertiesIsEmpty() && spr != nullptr && spr->ID().empty()) {
            spr->SetID(XMLRandomIdentifier(u"Ref-"));
        }
        if (qp->VersionNumber() == kXAdESVersion111 && !qp->SignedPropertiesIsEmpty()) {
            // This can change the signed properties after their digest was taken above.
            // InternalSaveSignature digests them again once they are in the document.
            qp->AssignLegacyPropertyIds();
        }
    }
    // The ID gives a timestamp something to refer to in the value. It is set now so that the
    // element is written with it from the start.
    if (FXAdESProcessor != nullptr && FXAdESProcessor->HasTSPClient() && sig->SignatureValue()->ID().empty()) {
        sig->SignatureValue()->SetID(XMLRandomIdentifier(u"SignatureValue-"));
    }
}

void TVrXMLSigner::UpdateReferencesDigest() {
    for (int32_t i = 0; i < FReferences->Count(); ++i) {
        TVrXMLReference* r = FReferences->GetReference(i);
        // Unresolved references into the signature are left for InternalSaveSignature, which
        // digests a reference when its digest is empty or its target lies within the written
        // signature.
        if (r->IsURIResolved() || !IsLateType(r->RefType())) {
            r->UpdateDigestValue(FCryptoProviderManager, nullptr);
        }
    }
}

// Writes the signature at the given place and completes the digests that need the written
// elements. For a null or enveloped-by-the-signature node, node is changed to the signature
// element; otherwise it stays the container.
void TVrXMLSigner::InternalSaveSignature(TVrXMLDOMNode*& node, TVrXMLCustomFormatter* formatter) {
    TVrXMLDOMDocument* doc = nullptr;
    if (node == nullptr) {
        // The signer keeps this document because the caller gets just a node inside it. The next
        // call with a null node replaces it and frees the earlier tree.
        FOwnDocument = std::make_unique<TVrXMLDOMDocument>();
        doc = FOwnDocument.get();
    } else if (node->GetNodeType() == DOCUMENT_NODE) {
        doc = static_cast<TVrXMLDOMDocument*>(node);
    } else {
        doc = node->OwnerDocument();
    }
    std::unique_ptr<TVrXMLDOMElement> sigOwned;
    TVrXMLDOMElement* sigElement = nullptr;
    if (node == nullptr) {
        if (FSignatureType != xstDetached) {
            throw EVrXMLSecurityError(kXMLErrNoElementAvailable, kXMLMsgNoElement);
        }
        sigElement = FSignature->SaveToXML(doc, formatter);
        doc->AppendChild(sigElement);
        node = sigElement;
    } else if (FSignatureType == xstEnveloping) {
        // The node becomes content of an Object, and a whole document cannot be a child there. The
        // caller has to pass its root element instead.
        if (node->GetNodeType() == DOCUMENT_NODE) {
            throw EVrXMLSecurityError(kXMLErrInvalidElement, kXMLMsgInvalidElement);
        }
        auto* obj = new TVrXMLObject();
        obj->SetID(FEnvelopingObjectID);
        TVrXMLDOMNode* parent = node->ParentNode();
        // An attached node is copied because ReplaceChild below frees the original when the
        // signature takes its place.
        obj->AddNode(parent != nullptr ? node->CloneNode(true) : node);
        TVrXMLObjectList* objects = FSignature->Objects();
        const int32_t index = objects->Add(obj);
        try {
            sigElement = FSignature->SaveToXML(doc, formatter);
        } catch (...) {
            // The Object is in the list just for the writing. It is removed on failure too,
            // otherwise the next attempt would envelop the data twice.
            objects->Delete(index);
            throw;
        }
        if (parent != nullptr) {
            parent->ReplaceChild(sigElement, node);  // frees the node
        }
        node = sigElement;
        objects->Delete(index);
    } else {
        sigElement = FSignature->SaveToXML(doc, formatter);
        TVrXMLDOMNode* last = node->GetLastChild();
        // Blank text at the end is usually the line break and indentation before the closing tag.
        // The signature goes in front of it, so the closing tag keeps its position.
        if (last != nullptr && last->GetNodeType() == TEXT_NODE && StringTrim(last->GetNodeValue()).empty()) {
            node->InsertBefore(sigElement, last);
        } else {
            node->AppendChild(sigElement);
        }
    }
    TVrXMLDOMElement* signedInfo = FindChildElementSig(sigElement, u"SignedInfo");
    if (signedInfo == nullptr) {
        throw EVrXMLSecurityError(kXMLErrInternal, u"Internal error");
    }
    for (int32_t i = 0; i < FReferences->Count(); ++i) {
        TVrXMLReference* r = FReferences->GetReference(i);
        String id;
        TVrXMLDOMElement* target = nullptr;
        // For a local URI such as "#obj1" the ID is "obj1". It is looked up inside the signature
        // alone, so targets elsewhere in the document leave target null.
        if (ExtractIdFromLocalURI(r->URI(), id)) {
            target = FindElementById(sigElement, id);
        }
        // A digest made earlier over data outside the signature is kept. An empty digest, or a
        // target that has just been written, goes on to be digested.
        if (!r->DigestValue().empty() && target == nullptr) {
            continue;
        }
        if (target != nullptr) {
            r->SetURINode(target);
        }
        r->UpdateDigestValue(FCryptoProviderManager, nullptr);
        // Read before SaveToXML, so that it names the element already in the document, the one to
        // be swapped out.
        TVrXMLDOMElement* old = r->XMLElement();
        TVrXMLDOMElement* fresh = r->SaveToXML(doc, formatter);
        if (old != nullptr && old->ParentNode() == signedInfo) {
            signedInfo->ReplaceChild(fresh, old);  // frees the old element
        } else {
            delete fresh;
        }
    }
    TVrXMLQualifyingPropertiesIntf* qp = FSignature->QualifyingProperties();
    const bool qpSaved = qp != nullptr && qp->SignedPropertiesElement() != nullptr;
    if (FXAdESProcessor != nullptr && qpSaved) {
        // Must run after the reference digests are final and before the signed properties are
        // digested, because data object timestamps are themselves signed properties.
        const int32_t rc = FXAdESProcessor->TimestampDataObjects(FReferences, formatter);
        if (rc != 0) {
            throw EVrXMLSecurityError(kXMLErrTimestampFailed, u"Timestamp failed (%d).", rc);
        }
    }
    TVrXMLReference* spr = FSignature->SignedInfo()->SigPropRef();
    if (qp != nullptr && !qp->SignedPropertiesIsEmpty() && spr != nullptr) {
        const ByteArray before = spr->DigestValue();
        // The digest is taken from the element in its final place, since the namespaces in scope
        // there can change its canonical form.
        spr->SetURINode(qp->SignedPropertiesElement());
        spr->UpdateDigestValue(FCryptoProviderManager, nullptr);
        TVrXMLDOMElement* dv = FSignature->SignedInfo()->SigPropRefDigestElement();
        // The reference is already written, so just the digest text is replaced, and only when it
        // changed. The text must be right before PlaceSignature canonicalizes SignedInfo.
        if (spr->DigestValue() != before && dv != nullptr) {
            while (dv->GetFirstChild() != nullptr) {
                dv->RemoveChild(dv->GetFirstChild());
            }
            if (formatter != nullptr) {
                formatter->AppendText(dv, ConvertToBase64String(spr->DigestValue()), ttBase64);
            } else {
                AddTextToXMLElement(ConvertToBase64String(spr->DigestValue()), dv);
            }
        }
    }
}

// Swaps the value element alone. Writing the whole signature again would rebuild SignedInfo after
// it was signed.
void TVrXMLSigner::ReplaceSignatureValue(TVrXMLCustomFormatter* formatter) {
    TVrXMLDOMElement* sigElement = FSignature->XMLElement();
    TVrXMLDOMElement* old = FSignature->SignatureValue()->XMLElement();
    if (sigElement == nullptr || old == nullptr || old->ParentNode() != sigElement) {
        throw EVrXMLSecurityError(kXMLErrInternal, u"Internal error");
    }
    TVrXMLDOMElement* fresh = FSignature->SignatureValue()->SaveToXML(sigElement->OwnerDocument(), formatter);
    sigElement->ReplaceChild(fresh, old);  // frees the old element
}

// Lets the XAdES processor add its unsigned data, timestamps included. It needs the written
// SignatureValue element, so it runs after ReplaceSignatureValue.
void TVrXMLSigner::InternalTimestamp(TVrXMLCustomFormatter* formatter, TVrXMLReferenceList* references) {
    if (!FSignature || FSignature->XMLElement() == nullptr) {
        throw EVrXMLSecurityError(kXMLErrTimestampFailed, u"Timestamp failed (%d).", 0);
    }
    TVrXMLQualifyingPropertiesIntf* qp = FSignature->QualifyingProperties();
    if (FXAdESProcessor == nullptr || qp == nullptr || qp->SignedPropertiesElement() == nullptr) {
        return;
    }
    TVrXMLReference* spr = FSignature->SignedInfo()->SigPropRef();
    // The signed properties reference is kept outside the list, so a copy is appended for this
    // call. An index of -1 means there was none.
    const int32_t added = spr != nullptr ? references->Add(spr->Clone()) : -1;
    int32_t rc = 0;
    try {
        rc = FXAdESProcessor->AddUnsignedObjects(FSignature->SignedInfo()->XMLElement(),
                                                 FSignature->SignatureValue()->XMLElement(), FSignature->KeyInfo(),
                                                 references, FSignature->Objects(), formatter);
    } catch (...) {
        // The caller's list must come back unchanged, so the copy is removed here as well as on
        // the normal path, before any error is reported.
        if (added >= 0) references->Delete(added);
        throw;
    }
    if (added >= 0) references->Delete(added);
    if (rc != 0) {
        throw EVrXMLSecurityError(kXMLErrTimestampFailed, u"Timestamp failed (%d).", rc);
    }
}

std::unique_ptr<TVrXMLFormatter> TVrXMLSigner::PlaceSignature(TVrXMLDOMNode*& node) {
    std::unique_ptr<TVrXMLFormatter> formatter;
    // Without a format callback the pointer stays null, and the writing code then adds no
    // formatting. The formatter is returned so that the value and timestamps are laid out like the
    // rest.
    if (OnFormatElement || OnFormatText) {
        formatter = std::make_unique<TVrXMLFormatter>();
        formatter->OnFormatElement = OnFormatElement;
        formatter->OnFormatText = OnFormatText;
    }
    InternalSaveSignature(node, formatter.get());
    TVrXMLDOMElement* si = FSignature->SignedInfo()->XMLElement();
    // Canonicalized after placement, because inclusive canonicalization takes in namespaces
    // declared on the ancestors. Taken before placement, the bytes could differ from those a
    // verifier sees.
    FSignedInfo = XMLTextToUTF8(
        si->GetOuterXMLCanonical(FCanonicalizationMethod, FInclNSPrefixList, static_cast<TVrXMLDOMNode*>(nullptr)));
    return formatter;
}

void TVrXMLSigner::Save(TVrXMLDOMNode*& node) {
    // A signature generated beforehand is used as it is, so changes the caller made to it survive
    // and the key chosen then signs.
    if (!FSignature || FSignature->IsEmpty()) {
        GenerateSignature();
    }
    std::unique_ptr<TVrXMLFormatter> formatter = PlaceSignature(node);
    // PlaceSignature wrote the SignatureValue element before the value was known. This fills the
    // model, and the next call brings the element up to date.
    FSignature->SignatureValue()->SetValue(CalculateSignatureValue(FSignedInfo));
    ReplaceSignatureValue(formatter.get());
    InternalTimestamp(formatter.get(), FReferences);
}

TVrXMLDOMElement* TVrXMLSigner::SaveEnveloped(TVrXMLDOMElement* parentElement) {
    FSignatureType = xstEnveloped;
    TVrXMLDOMNode* node = parentElement;
    Save(node);
    return FSignature->XMLElement();
}

// The signature takes the node's place. If the node had a parent, the original is freed, and the
// caller's pointer to it must not be used afterwards.
TVrXMLDOMElement* TVrXMLSigner::SaveEnveloping(TVrXMLDOMNode* envelopingNode) {
    FSignatureType = xstEnveloping;
    TVrXMLDOMNode* node = envelopingNode;
    Save(node);
    return FSignature->XMLElement();
}

TVrXMLDOMDocument* TVrXMLSigner::SaveDetached() {
    FSignatureType = xstDetached;
    auto doc = std::make_unique<TVrXMLDOMDocument>();
    // The empty document is passed as the container, so the signature is appended as its root. If
    // Save throws, the document is freed; on success it goes to the caller.
    TVrXMLDOMNode* node = doc.get();
    Save(node);
    return doc.release();
}

ByteArray TVrXMLSigner::CalculateSignatureValue(const ByteArray& data) {
    // The remote callback is used for signatures alone; a MAC is computed locally even when a
    // callback is set.
    if (OnRemoteSign && FSignatureMethodType == xmtSig) {
        return RemoteSignatureValue(data);
    }
    if (FSignatureMethodType == xmtMAC) {
        return CalculateHMACValue(data);
    }
    if (FSignatureMethod == xsmDSS || FSignatureMethod == xsmDSA_SHA256 || FSignatureMethod == xsmGOST1994 ||
        FSignatureMethod == xsmGOST2001 || IsECDSAMethod(FSignatureMethod)) {
        KeyError();
    }
    return SignRSA(data);
}

// Makes a PKCS#1 or PSS signature over the canonical SignedInfo bytes with the key chosen earlier.
ByteArray TVrXMLSigner::SignRSA(const ByteArray& data) {
    auto* key = dynamic_cast<TVrRSAKeyMaterial*>(FKeyMaterial);
    if (key == nullptr) {
        KeyError();
    }
    const bool pss = IsRSAPSSMethod(FSignatureMethod);
    if (!IsPlainRSAMethod(FSignatureMethod) && !pss) {
        throw EVrXMLSecurityError(kXMLErrSignatureMethod,
                                  u"Signature method not supported for this type of the certificate.");
    }
    // rsa-pss digests with the hash its parameters gave the key; the other PSS methods name theirs.
    const TVrXMLDigestMethod dm = FSignatureMethod == xsmRSA_PSS ? HashAlgorithmToDigestMethod(key->GetHashAlgorithm())
                                                                 : GetDigestMethodFromSignatureMethod(FSignatureMethod);
    const ByteArray digest =
        CalculateDigest(data.data(), static_cast<int32_t>(data.size()), dm, nullptr, FCryptoProviderManager);
    TVrRSAPublicKeyCrypto crypto(pss ? CERT_ALG_RSA_PSS : 0, FCryptoProviderManager, nullptr);
    crypto.SetKeyMaterial(key);
    crypto.SetInputEncoding(TSgPublicKeyCryptoEncoding::pkeBinary);
    crypto.SetOutputEncoding(TSgPublicKeyCryptoEncoding::pkeBinary);
    // The digest was made above with the chosen provider. Without this setting it would be hashed
    // a second time and the value would not verify.
    crypto.SetInputIsHash(true);
    crypto.SetHashAlgorithm(DigestMethodToHashAlgorithm(dm));
    if (pss) {
        // The settings key selection put into the key: MGF1 over the hash, the salt length, trailer 1.
        crypto.SetCryptoType(TSgRSAPublicKeyCryptoType::rsapktPSS);
        crypto.SetMGFAlgorithm(ALG_MGF1);
        crypto.SetSaltSize(key->GetSaltSize());
        crypto.SetTrailerField(key->GetTrailerField());
    } else {
        // XML-DSig's PKCS#1 methods sign the digest together with the identifier of its hash
        // algorithm, so the prefix has to be added to the bare digest.
        crypto.SetUseAlgorithmPrefix(true);
        crypto.SetCryptoType(TSgRSAPublicKeyCryptoType::rsapktPKCS1);
    }
    int32_t size = 0;
    // The first call has no buffer and just reports the space needed, 256 bytes for a 2048-bit key
    // for instance. The second one signs, and the result is then cut to the length it reports.
    crypto.SignDetached(digest.data(), static_cast<int32_t>(digest.size()), nullptr, size);
    ByteArray out(static_cast<size_t>(size));
    crypto.SignDetached(digest.data(), static_cast<int32_t>(digest.size()), out.data(), size);
    out.resize(static_cast<size_t>(size));
    return out;
}

}  // namespace vr
