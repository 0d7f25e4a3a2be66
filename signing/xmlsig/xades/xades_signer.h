// The XAdES signer: turns its settings (version, form, signing time, signing certificates, policy,
// signer role, production place) into the qualifying-property tree that the XML-DSig signer carries,
// and is called back after the signature value exists for the unsigned properties.
#pragma once

#include "signing/xmlsig/dsig/xmlsig_certificate.h"
#include "signing/xmlsig/xades/xades_properties.h"

namespace vr {

enum TVrXAdESIncludedProperty : uint8_t {
    xipSignerRole = 1,
    xipProductionPlace = 2,
    xipSignerRoleV2 = 4,
    xipProductionPlaceV2 = 8
};
using TVrXAdESIncludedProperties = uint8_t;
enum TSgXAdESOption : uint8_t { xoUseHexSerialNumber = 1 };
using TSgXAdESOptions = uint8_t;
enum TSgXAdESValidity : uint8_t { xsvInvalid, xsvIncomplete, xsvValid };

// Status of the operations of the later forms (counter-signatures, time stamps, validation data),
// which this library does not carry out.
inline constexpr int32_t kXAdESNotSupportedResult = 726287;

class TVrXAdESProcessor {
public:
    virtual ~TVrXAdESProcessor();
    TVrXAdESIncludedProperties Included = 0;
    TSgXAdESOptions XAdESOptions = 0;
    TDateTime SigningTime = 0;
    int32_t GracePeriod = 0;
    bool OfflineMode = false;
    TVrXMLCanonicalizationMethod TimestampCanonicalizationMethod = xcmCanon;
    bool ForceCompleteChainValidation = true;
    bool IgnoreChainValidationErrors = false;
    TDateTime ValidationMoment = 0;

    TVrXMLCertStorage* SigningCertificates() const { return FSigningCertificates; }
    void SetSigningCertificates(TVrXMLCertStorage* value);
    bool OwnSigningCertificates() const { return FOwnSigningCertificates; }
    void SetOwnSigningCertificates(bool value) { FOwnSigningCertificates = value; }
    TVrXMLQualifyingProperties* QualifyingProperties() const { return FQualifyingProperties; }
    void SetQualifyingProperties(TVrXMLQualifyingProperties* value);
    TVrXMLQualifyingPropertiesReferenceList& QualifyingPropertiesReferences() {
        return FQualifyingPropertiesReferences;
    }
    TSgXAdESForm XAdESForm() const { return FXAdESForm; }
    TSgXAdESVersion XAdESVersion() const { return FXAdESVersion; }
    virtual void ClearPKICache() {}
    // Reads the unsigned signature properties again from the document the tree was saved into or read
    // from, after something was added there (a counter-signature); nothing without such a document.
    virtual void ReloadUnsignedSignatureProperties();

protected:
    void FreeTree();
    TVrXMLCertStorage* FSigningCertificates = nullptr;
    bool FOwnSigningCertificates = false;
    TVrXMLQualifyingProperties* FQualifyingProperties = nullptr;
    bool FOwnQualifyingProperties = false;
    TVrXMLQualifyingPropertiesReferenceList FQualifyingPropertiesReferences;
    TSgXAdESForm FXAdESForm = XAdES;
    TSgXAdESVersion FXAdESVersion = XAdES_v1_1_1;
    TVrXMLDOMElement* FSignedInfoElement = nullptr;
    TVrXMLDOMElement* FSignatureValueElement = nullptr;
    TVrXMLKeyInfo* FKeyInfo = nullptr;
    TVrXMLReferenceList* FReferences = nullptr;
    TVrXMLObjectList* FObjects = nullptr;
};

class TVrXAdESSigner : public TVrXAdESProcessor, public TVrXAdESSignerIntf {
public:
    TVrXAdESSigner();
    ~TVrXAdESSigner() override;

    void Clear();
    void Generate();
    void Generate(TSgXAdESForm form);
    void SetXAdESVersion(TSgXAdESVersion value);
    void SetXAdESForm(TSgXAdESForm value);

    TVrXMLSignaturePolicyId& PolicyId() { return FPolicyId; }
    TVrXMLSignatureProductionPlace& ProductionPlace() { return FProductionPlace; }
    TVrXMLSignatureProductionPlaceV2& ProductionPlaceV2() { return FProductionPlaceV2; }
    TVrXMLSignerRole& SignerRole() { return FSignerRole; }
    TVrXMLSignerRoleV2& SignerRoleV2() { return FSignerRoleV2; }
    TVrXMLDigestMethod SigningCertificatesDigestMethod = xdmSHA1;
    TVrXMLDigestMethod SigPropReferenceDigestMethod = xdmSHA1;
    bool IgnoreTimestampFailure = false;
    // Counter-signers and time-stamping clients: the operations they would drive are not built, so a
    // non-empty count makes the second phase report kXAdESNotSupportedResult.
    int32_t CounterSignatureCount = 0;
    int32_t AllDataObjectsTSPClientCount = 0;
    bool HasTimestampClient = false;

    // What the XML-DSig signer calls.
    TVrXMLQualifyingPropertiesIntf* GetQualifyingPropertiesIntf() override { return FQualifyingProperties; }
    TVrXMLQualifyingPropertiesReferencesIntf* GetQualifyingPropertiesReferencesIntf() override {
        return &FQualifyingPropertiesReferences;
    }
    TVrXMLDigestMethod SignedPropertiesReferenceDigestMethod() const override { return SigPropReferenceDigestMethod; }
    bool HasTSPClient() const override { return HasTimestampClient; }
    int32_t TimestampDataObjects(TVrXMLReferenceList* references, TVrXMLCustomFormatter* formatter) override;
    int32_t AddUnsignedObjects(TVrXMLDOMElement* signedInfo, TVrXMLDOMElement* signatureValue, TVrXMLKeyInfo* keyInfo,
                               TVrXMLReferenceList* references, TVrXMLObjectList* objects,
                               TVrXMLCustomFormatter* formatter) override;
    bool AdoptQualifyingProperties(TVrXMLQualifyingPropertiesIntf* properties) override;

    virtual int32_t AddCounterSignature(TVrXMLCustomFormatter* formatter);
    virtual int32_t AddSignatureTimestamp(TVrXMLCustomFormatter* formatter);
    virtual int32_t AddRefsOnlyTimestamp(TVrXMLCustomFormatter* formatter);
    virtual int32_t AddSigAndRefsTimestamp(TVrXMLCustomFormatter* formatter);
    virtual int32_t AddArchiveTimestamp(TVrXMLCustomFormatter* formatter);
    virtual int32_t AddValidationDataRefs(TVrXMLCustomFormatter* formatter);
    virtual int32_t AddValidationDataValues(TVrXMLCustomFormatter* formatter);

private:
    bool IsCompatibilityMode();
    TVrXMLSignaturePolicyId FPolicyId{XAdES_v1_1_1};
    TVrXMLSignatureProductionPlace FProductionPlace{XAdES_v1_1_1};
    TVrXMLSignatureProductionPlaceV2 FProductionPlaceV2{XAdES_v1_3_2};
    TVrXMLSignerRole FSignerRole{XAdES_v1_1_1};
    TVrXMLSignerRoleV2 FSignerRoleV2{XAdES_v1_3_2};
};

}  // namespace vr
