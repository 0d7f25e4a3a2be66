// UnsignedSignatureProperties: the properties added to a signature after it was made (counter-signatures,
// time stamps, references to and values of validation data), with the form the signature has reached,
// which decides what is written and what counts as empty; loading infers that form.
#pragma once

#include "signing/xmlsig/xades/xades_dataobjects.h"
#include "signing/xmlsig/xades/xades_validation_refs.h"
#include "signing/xmlsig/xades/xades_validation_values.h"

namespace vr {

// Creates the time-stamp element for the version, loads it from node and appends it to list; 726274
// for a version outside the four. The element is kept as read and written back unchanged.
void LoadTimestamp(TVrXMLCustomTimestampList* list, TVrXMLDOMElement* node, TSgXAdESVersion version,
                   const String& name);

// The time-stamp validation data of XAdES 1.4.1, kept as read and written back unchanged.
class TVrXMLTimeStampValidationData : public TVrXMLAdESElement {
public:
    explicit TVrXMLTimeStampValidationData(TSgXAdESVersion version, const String& name = u"TimeStampValidationData")
        : TVrXMLAdESElement(version, name, true) {}
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    bool IsEmpty() override { return !FValue; }
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    using TVrXMLAdESElement::SaveToXML;

private:
    std::unique_ptr<TVrXMLDOMNode> FValue;
};

class TVrXMLUnsignedSignatureProperties : public TVrXMLAdESElement {
public:
    explicit TVrXMLUnsignedSignatureProperties(TSgXAdESVersion version,
                                               const String& name = u"UnsignedSignatureProperties");
    ~TVrXMLUnsignedSignatureProperties() override;
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    bool IsEmpty() override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    using TVrXMLAdESElement::SaveToXML;

    TSgXAdESForm XAdESForm() const { return FXAdESForm; }
    void SetXAdESForm(TSgXAdESForm value);
    const String& ID() const { return FID; }
    void SetID(const String& value);

    TVrXMLCounterSignatureList& CounterSignatures() { return FCounterSignatures; }
    TVrXMLCustomTimestampList& SignatureTimestamps() { return FSignatureTimestamps; }
    TVrXMLCustomTimestampList& RefsOnlyTimestamps() { return FRefsOnlyTimestamps; }
    TVrXMLCustomTimestampList& SigAndRefsTimestamps() { return FSigAndRefsTimestamps; }
    TVrXMLCustomTimestampList& ArchiveTimestamps() { return FArchiveTimestamps; }
    // Nil for XAdES 1.1.1 and 1.2.2.
    TVrXMLCustomTimestampList* RefsOnlyTimestampsV2() const { return FRefsOnlyTimestampsV2.get(); }
    TVrXMLCustomTimestampList* SigAndRefsTimestampsV2() const { return FSigAndRefsTimestampsV2.get(); }
    TVrXMLCustomTimestampList* ArchiveTimestampsV141() const { return FArchiveTimestampsV141.get(); }
    TVrXMLTimeStampValidationDataList* TimeStampValidationDataList() const {
        return FTimeStampValidationDataList.get();
    }

    // Created on first read; 726278 where XAdES 1.1.1 lacks the property, 726279 where 1.1.1 and 1.2.2 do.
    TVrXMLCompleteCertificateRefs* CompleteCertificateRefs();
    TVrXMLCertIDListV2* CompleteCertificateRefsV2();
    TVrXMLCompleteRevocationRefs* CompleteRevocationRefs();
    TVrXMLCompleteCertificateRefs* AttributeCertificateRefs();
    TVrXMLCertIDListV2* AttributeCertificateRefsV2();
    TVrXMLCompleteRevocationRefs* AttributeRevocationRefs();
    TVrXMLCertificateValues* CertificateValues();
    TVrXMLRevocationValues* RevocationValues();
    TVrXMLCertificateValues* AttrAuthoritiesCertValues();
    TVrXMLRevocationValues* AttributeRevocationValues();
    // Each setter takes ownership of the object given.
    void SetCompleteCertificateRefs(TVrXMLCompleteCertificateRefs* value) { FCompleteCertificateRefs.reset(value); }
    void SetCompleteCertificateRefsV2(TVrXMLCertIDListV2* value) { FCompleteCertificateRefsV2.reset(value); }
    void SetCompleteRevocationRefs(TVrXMLCompleteRevocationRefs* value) { FCompleteRevocationRefs.reset(value); }
    void SetAttributeCertificateRefs(TVrXMLCompleteCertificateRefs* value) { FAttributeCertificateRefs.reset(value); }
    void SetAttributeCertificateRefsV2(TVrXMLCertIDListV2* value) { FAttributeCertificateRefsV2.reset(value); }
    void SetAttributeRevocationRefs(TVrXMLCompleteRevocationRefs* value) { FAttributeRevocationRefs.reset(value); }
    void SetCertificateValues(TVrXMLCertificateValues* value) { FCertificateValues.reset(value); }
    void SetRevocationValues(TVrXMLRevocationValues* value) { FRevocationValues.reset(value); }
    void SetAttrAuthoritiesCertValues(TVrXMLCertificateValues* value) { FAttrAuthoritiesCertValues.reset(value); }
    void SetAttributeRevocationValues(TVrXMLRevocationValues* value) { FAttributeRevocationValues.reset(value); }

    // Children of no known property, kept as read and written back after the others.
    std::vector<std::unique_ptr<TVrXMLDOMNode>>& OtherProperties() { return FOtherProperties; }

private:
    bool Modern() const { return FVersion == XAdES_v1_3_2 || FVersion == XAdES_v1_4_1; }
    void CheckNotIn111() const;
    void CheckNotIn122() const;
    void InferForm();
    void SaveAppended(TVrXMLDOMElement* e, TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter);

    String FID;
    TSgXAdESForm FXAdESForm = XAdES_A;
    TVrXMLCounterSignatureList FCounterSignatures;
    TVrXMLCustomTimestampList FSignatureTimestamps;
    std::unique_ptr<TVrXMLCompleteCertificateRefs> FCompleteCertificateRefs;
    std::unique_ptr<TVrXMLCertIDListV2> FCompleteCertificateRefsV2;
    std::unique_ptr<TVrXMLCompleteRevocationRefs> FCompleteRevocationRefs;
    std::unique_ptr<TVrXMLCompleteCertificateRefs> FAttributeCertificateRefs;
    std::unique_ptr<TVrXMLCertIDListV2> FAttributeCertificateRefsV2;
    std::unique_ptr<TVrXMLCompleteRevocationRefs> FAttributeRevocationRefs;
    TVrXMLCustomTimestampList FRefsOnlyTimestamps;
    std::unique_ptr<TVrXMLCustomTimestampList> FRefsOnlyTimestampsV2;
    TVrXMLCustomTimestampList FSigAndRefsTimestamps;
    std::unique_ptr<TVrXMLCustomTimestampList> FSigAndRefsTimestampsV2;
    std::unique_ptr<TVrXMLCertificateValues> FCertificateValues;
    std::unique_ptr<TVrXMLRevocationValues> FRevocationValues;
    std::unique_ptr<TVrXMLCertificateValues> FAttrAuthoritiesCertValues;
    std::unique_ptr<TVrXMLRevocationValues> FAttributeRevocationValues;
    TVrXMLCustomTimestampList FArchiveTimestamps;
    std::unique_ptr<TVrXMLCustomTimestampList> FArchiveTimestampsV141;
    std::unique_ptr<TVrXMLTimeStampValidationDataList> FTimeStampValidationDataList;
    std::vector<std::unique_ptr<TVrXMLDOMNode>> FOtherProperties;
    // The XAdES 1.4.1 archive time stamps and validation data as they were read, interleaved: written
    // back in that order, so the data an archive time stamp covers stays before it.
    std::vector<const TVrXMLAdESElement*> FAppendOrder;
};

}  // namespace vr
