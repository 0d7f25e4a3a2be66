// Validation data carried among the unsigned signature properties: CertificateValues with encapsulated
// certificates, RevocationValues with encapsulated CRLs and OCSP responses, and their value lists, which
// keep the objects parsed from each item.
#pragma once

#include "signing/pki/crl.h"
#include "signing/xmlsig/xades/xades_roles.h"

namespace vr {

class TVrXMLCertificateValues : public TVrXMLAdESElement {
public:
    explicit TVrXMLCertificateValues(TSgXAdESVersion version, const String& name = u"CertificateValues")
        : TVrXMLAdESElement(version, name) {}
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    bool IsEmpty() override {
        return FID.empty() && FEncapsulatedX509Certificates.Count() == 0 && FOtherCertificates.Count() == 0;
    }
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    using TVrXMLAdESElement::SaveToXML;
    const String& ID() const { return FID; }
    void SetID(const String& value) { FID = value; }
    TVrXMLEncapsulatedX509Certificates& EncapsulatedX509Certificates() { return FEncapsulatedX509Certificates; }
    TVrXMLAnyTypeList& OtherCertificates() { return FOtherCertificates; }

private:
    String FID;
    TVrXMLEncapsulatedX509Certificates FEncapsulatedX509Certificates;
    TVrXMLAnyTypeList FOtherCertificates;
};

class TVrXMLEncapsulatedCRLValue : public TVrXMLEncapsulatedPKIData {
public:
    explicit TVrXMLEncapsulatedCRLValue(TSgXAdESVersion version, const String& name = u"EncapsulatedCRLValue")
        : TVrXMLEncapsulatedPKIData(version, name) {}
};

class TVrXMLEncapsulatedOCSPValue : public TVrXMLEncapsulatedPKIData {
public:
    explicit TVrXMLEncapsulatedOCSPValue(TSgXAdESVersion version, const String& name = u"EncapsulatedOCSPValue")
        : TVrXMLEncapsulatedPKIData(version, name) {}
};

// Delete and Insert of the base list leave the caches alone; Clear empties both.
class TVrXMLCRLValues : public TVrXMLEncapsulatedPKIDataList {
public:
    ~TVrXMLCRLValues() override;
    void Clear() override;
    int32_t AddCRL(const TVrCertificateRevocationList& ACRL, TSgXAdESVersion version);
    // The list parsed from the item's data, kept by the list; returned whatever its load reported.
    TVrCertificateRevocationList* CRLs(int32_t index);

private:
    std::vector<std::unique_ptr<TVrCertificateRevocationList>> FCRLs;
};

class TVrXMLOCSPValues : public TVrXMLEncapsulatedPKIDataList {
public:
    ~TVrXMLOCSPValues() override;
    void Clear() override;
    int32_t AddOCSPResponse(const TVrOCSPResponse& AOCSPResponse, TSgXAdESVersion version);
    // The response parsed from the item's data, kept by the list; a parse error passes on, nothing kept.
    TVrOCSPResponse* OCSPResponses(int32_t index);

private:
    std::vector<std::unique_ptr<TVrOCSPResponse>> FOCSPResponses;
};

class TVrXMLRevocationValues : public TVrXMLAdESElement {
public:
    explicit TVrXMLRevocationValues(TSgXAdESVersion version, const String& name = u"RevocationValues")
        : TVrXMLAdESElement(version, name) {}
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    bool IsEmpty() override {
        return FID.empty() && FCRLValues.Count() == 0 && FOCSPValues.Count() == 0 && FOtherValues.Count() == 0;
    }
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    using TVrXMLAdESElement::SaveToXML;
    const String& ID() const { return FID; }
    void SetID(const String& value) { FID = value; }
    TVrXMLCRLValues& CRLValues() { return FCRLValues; }
    TVrXMLOCSPValues& OCSPValues() { return FOCSPValues; }
    TVrXMLAnyTypeList& OtherValues() { return FOtherValues; }

private:
    String FID;
    TVrXMLCRLValues FCRLValues;
    TVrXMLOCSPValues FOCSPValues;
    TVrXMLAnyTypeList FOtherValues;
};

}  // namespace vr
