// The SignaturePolicyIdentifier property: an implied policy or an explicit SignaturePolicyId.
#pragma once

#include "signing/xmlsig/dsig/xmlsig_transform.h"
#include "signing/xmlsig/xades/xades_certid.h"

namespace vr {

// Differs from TVrXMLAnyType only in its default element name.
class TVrXMLSigPolicyQualifier : public TVrXMLAnyType {
public:
    explicit TVrXMLSigPolicyQualifier(TSgXAdESVersion version, const String& name = u"SigPolicyQualifier")
        : TVrXMLAnyType(version, name) {}
};

// An explicit policy. The transform chain is created in the constructor and Clear() empties it in
// place, so only Assign() swaps the object behind TransformChain().
class TVrXMLSignaturePolicyId : public TVrXMLAdESElement {
public:
    explicit TVrXMLSignaturePolicyId(TSgXAdESVersion version, const String& name = u"SignaturePolicyId");
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    bool IsEmpty() override;
    void Assign(const TVrXMLAdESElement& source) override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    TVrXMLObjectIdentifier& SigPolicyId() { return FSigPolicyId; }
    TVrXMLDigestAlgAndValue& SigPolicyHash() { return FSigPolicyHash; }
    TVrXMLAnyTypeList& SigPolicyQualifiers() { return FSigPolicyQualifiers; }
    TVrXMLTransformChain* TransformChain() const { return FTransformChain.get(); }

private:
    TVrXMLObjectIdentifier FSigPolicyId;
    TVrXMLDigestAlgAndValue FSigPolicyHash;
    TVrXMLAnyTypeList FSigPolicyQualifiers;
    std::unique_ptr<TVrXMLTransformChain> FTransformChain;
};

class TVrXMLSignaturePolicyIdentifier : public TVrXMLAdESElement {
public:
    explicit TVrXMLSignaturePolicyIdentifier(TSgXAdESVersion version, const String& name = u"SignaturePolicyIdentifier")
        : TVrXMLAdESElement(version, name), FSignaturePolicyImplied(version == XAdES_v1_1_1) {}
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    // The implied flag counts as content. A new v1.1.1 object has it set and so is not empty,
    // while a new v1.3.2 object has neither flag nor id and is empty.
    bool IsEmpty() override {
        return !FSignaturePolicyImplied && (!FSignaturePolicyId || FSignaturePolicyId->IsEmpty());
    }
    void Assign(const TVrXMLAdESElement& source) override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    TVrXMLSignaturePolicyId* GetSignaturePolicyId();
    // Takes ownership: value must come from new, and the previous id is deleted. Null removes the
    // id. The implied flag is not touched, so an id set while it is true is not written.
    void SetSignaturePolicyId(TVrXMLSignaturePolicyId* value) { FSignaturePolicyId.reset(value); }
    bool SignaturePolicyImplied() const { return FSignaturePolicyImplied; }
    void SetSignaturePolicyImplied(bool value);

private:
    std::unique_ptr<TVrXMLSignaturePolicyId> FSignaturePolicyId;
    // Starts true for v1.1.1 only, and Clear() restores that default. While it is true, SaveToXML
    // ignores FSignaturePolicyId.
    bool FSignaturePolicyImplied;
};

}  // namespace vr
