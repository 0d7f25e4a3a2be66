// The XML-DSig signer: builds the signature tree from its settings, places it (enveloped, enveloping
// or detached), digests the references whose targets exist only then and signs SignedInfo.
#pragma once

#include <functional>
#include <memory>

#include "signing/xmlsig/dsig/xmlsig_async.h"
#include "signing/xmlsig/dsig/xmlsig_signature.h"

namespace vr {

class TVrPublicKeyMaterial;

enum TVrXMLSigMethodType : uint8_t { xmtSig, xmtMAC };
enum TVrXMLSignatureType : uint8_t { xstDetached, xstEnveloping, xstEnveloped };
enum TVrXMLMACMethod : uint8_t {
    xmmHMAC_MD5,
    xmmHMAC_SHA1,
    xmmHMAC_SHA224,
    xmmHMAC_SHA256,
    xmmHMAC_SHA384,
    xmmHMAC_SHA512,
    xmmHMAC_RIPEMD160
};

class TVrXMLSigProcessor : public TVrXMLProcessor {
public:
    ~TVrXMLSigProcessor() override;
    TVrXMLCanonicalizationMethod CanonicalizationMethod() const { return FCanonicalizationMethod; }
    void SetCanonicalizationMethod(TVrXMLCanonicalizationMethod value);
    const String& InclusiveNamespacesPrefixList() const { return FInclNSPrefixList; }
    void SetInclusiveNamespacesPrefixList(const String& value);
    TVrXMLSignatureCompliance SignatureCompliance() const { return FSignatureCompliance; }
    void SetSignatureCompliance(TVrXMLSignatureCompliance value) { FSignatureCompliance = value; }
    TVrXMLMACMethod MACMethod() const { return FMACMethod; }
    void SetMACMethod(TVrXMLMACMethod value) { FMACMethod = value; }
    TVrXMLSignatureMethod SignatureMethod() const { return FSignatureMethod; }
    void SetSignatureMethod(TVrXMLSignatureMethod value) { FSignatureMethod = value; }
    TVrXMLSigMethodType SignatureMethodType() const { return FSignatureMethodType; }
    void SetSignatureMethodType(TVrXMLSigMethodType value) { FSignatureMethodType = value; }
    TVrXMLAlgorithmParameters* SignatureMethodParameters() const { return FSignatureMethodParameters; }
    void SetSignatureMethodParameters(TVrXMLAlgorithmParameters* value);
    void ClearSignatureMethodParameters() { SetSignatureMethodParameters(nullptr); }
    TVrXMLReferenceList* References() const { return FReferences; }
    void SetReferences(TVrXMLReferenceList* value);
    TVrXMLSignature* Signature();
    const ByteArray& SignedInfoBytes() const { return FSignedInfo; }
    TVrPublicKeyMaterial* KeyMaterial() const { return FKeyMaterial; }
    const TVrXMLCertificate* SignerCertificate() const { return FSignerCertificate; }
    virtual void Clear();
    // The MAC of the bytes with the method's HMAC and the key (725778 for a method outside the table).
    ByteArray CalculateHMAC(const void* buffer, int32_t size, TVrXMLMACMethod method, const ByteArray& key);

protected:
    TVrXMLCanonicalizationMethod FCanonicalizationMethod = xcmCanon;
    TVrXMLSignatureCompliance FSignatureCompliance = xscDSIG;
    TVrXMLMACMethod FMACMethod = xmmHMAC_SHA1;
    TVrXMLSignatureMethod FSignatureMethod = xsmRSA_SHA1;
    TVrXMLSigMethodType FSignatureMethodType = xmtSig;
    TVrXMLAlgorithmParameters* FSignatureMethodParameters = nullptr;
    TVrXMLReferenceList* FReferences = nullptr;
    String FInclNSPrefixList;
    std::unique_ptr<TVrXMLSignature> FSignature;
    ByteArray FSignedInfo;
    TVrPublicKeyMaterial* FKeyMaterial = nullptr;
    const TVrXMLCertificate* FSignerCertificate = nullptr;
    TVrXMLKeyInfoData* FSignerKeyData = nullptr;
    bool FOwnKeyMaterial = false;
    bool FOwnReferences = false;
    bool FOwnSignatureMethodParameters = false;
};

class TVrXMLSigner;

// The raw signature of a digest, made by whoever holds the key: for RSA the PKCS#1 v1.5 signature, for
// DSA and ECDSA the DER SEQUENCE of r and s.
using TSgXMLRemoteSignEvent = std::function<void(TVrXMLSigner* sender, const ByteArray& hash, ByteArray& signedHash)>;

// What the signer needs to know of a key it does not hold.
struct TVrRemoteSigningParams {
    int32_t CertificateIndex = 0;
    int32_t DSAQBits = 0;
    int32_t ECDSAFieldBits = 0;
};

class TVrXMLSigner : public TVrXMLSigProcessor {
public:
    TVrXMLSigner();
    ~TVrXMLSigner() override;

    void GenerateSignature();
    void Sign() { GenerateSignature(); }
    // Node: the target on entry; the signature element on return when none was given or when enveloping.
    void Save(TVrXMLDOMNode*& node);
    TVrXMLDOMElement* SaveEnveloped(TVrXMLDOMElement* parentElement);
    TVrXMLDOMElement* SaveEnveloping(TVrXMLDOMNode* envelopingNode);
    // A new document (owned by the caller) holding only the signature.
    TVrXMLDOMDocument* SaveDetached();
    void UpdateReferencesDigest();
    void UpdateKeyMaterial(bool privateKeyRequired);
    void CanSign();

    TVrXAdESSignerIntf* XAdESProcessor() const { return FXAdESProcessor; }
    void SetXAdESProcessor(TVrXAdESSignerIntf* value) { FXAdESProcessor = value; }
    TVrXMLSignatureType SignatureType() const { return FSignatureType; }
    void SetSignatureType(TVrXMLSignatureType value) { FSignatureType = value; }
    bool IncludeKey() const { return FIncludeKey; }
    void SetIncludeKey(bool value) { FIncludeKey = value; }
    const String& EnvelopingObjectID() const { return FEnvelopingObjectID; }
    void SetEnvelopingObjectID(const String& value) { FEnvelopingObjectID = value; }
    TSgXMLFormatElementEvent OnFormatElement;
    TSgXMLFormatTextEvent OnFormatText;

    // Remote signing: with the event set, no private key is needed; the raw signature it returns is
    // checked with the signer's public key whenever one is known.
    TSgXMLRemoteSignEvent OnRemoteSign;
    TVrRemoteSigningParams& RemoteSigningParams() { return FRemoteSigningParams; }

    // Two-step signing: the signature is placed with an empty value and the request returned (owned by
    // the caller); the completion puts the raw signature of the request's response in.
    void GenerateSignatureAsync();
    TVrDCAsyncState* InitiateAsyncSign(TVrXMLDOMNode*& node) { return InitiateAsyncSign(nullptr, node, ByteArray()); }
    TVrDCAsyncState* InitiateAsyncSign(const TVrDCParameters* pars, TVrXMLDOMNode*& node,
                                       const ByteArray& additionalData);
    void CompleteAsyncSign(TVrXMLDOMDocument* document, const TVrDCAsyncState& state);

private:
    ByteArray RemoteSignatureValue(const ByteArray& data);
    ByteArray CalculateHMACValue(const ByteArray& data);
    // Raises kXMLErrRawSignatureInvalid when an RSA public key is known and does not verify the value.
    // A salt length of 0 or more checks an RSA-PSS value (MGF1 over the digest's hash), -1 PKCS#1 v1.5.
    void CheckRawSignature(const ByteArray& digest, TVrXMLDigestMethod method, const ByteArray& value,
                           TVrPublicKeyMaterial* key, int32_t pssSalt = -1) const;
    // The digest and salt length the PSS method signs with: its parameters, its defaults, or the hash
    // and digest length the MGF1 methods name.
    void PSSDigestAndSalt(TVrXMLDigestMethod& digest, int32_t& salt) const;
    ByteArray LayOutDSAValue(const ByteArray& raw, int32_t bits, bool dsa) const;
    bool FAsyncMode = false;
    TVrRemoteSigningParams FRemoteSigningParams;

    void InternalSaveSignature(TVrXMLDOMNode*& node, TVrXMLCustomFormatter* formatter);
    // Places the signature with its references complete and keeps the canonical SignedInfo bytes;
    // returns the formatter it used (nil without formatting events).
    std::unique_ptr<TVrXMLFormatter> PlaceSignature(TVrXMLDOMNode*& node);
    // The unsigned properties of the XAdES signer; references: those SignedInfo holds.
    void InternalTimestamp(TVrXMLCustomFormatter* formatter, TVrXMLReferenceList* references);
    void ReplaceSignatureValue(TVrXMLCustomFormatter* formatter);
    ByteArray CalculateSignatureValue(const ByteArray& data);
    ByteArray SignRSA(const ByteArray& data);
    // The PSS settings of the method put into RSA key material (the parameters of rsa-pss, or those
    // the MGF1 methods name).
    void ApplyPSSSettings();
    [[noreturn]] void KeyError() const;

    TVrXAdESSignerIntf* FXAdESProcessor = nullptr;
    TVrXMLSignatureType FSignatureType = xstEnveloped;
    bool FIncludeKey = true;
    String FEnvelopingObjectID;
    std::unique_ptr<TVrXMLDOMDocument> FOwnDocument;
};

}  // namespace vr
