// One Reference of a signature: what is referenced, its transforms and its digest; and the owned list.
#pragma once

#include <memory>
#include <vector>

#include "signing/xmlsig/dsig/xmlsig_methods.h"
#include "signing/xmlsig/dsig/xmlsig_transform.h"

namespace vr {

class TVrHashFunction;

// Digest input can come from FURIData, FURINode, FURINodes or FURIStream. The node, node set and
// stream are plain pointers, and TVrXMLSignature passes in elements that belong to a document
// tree, so whatever is set must stay alive until the digest has been calculated.
class TVrXMLReference : public TVrXMLCustomElement {
public:
    TVrXMLReference();
    ~TVrXMLReference() override;

    void Clear() override;
    TVrXMLReference* Clone() const;
    bool IsURIResolved() const;
    void ProcessData(TVrHashFunction& hashFunc, TVrXMLCanonicalizationMethod method = xcmCanon);
    void UpdateDigestValue() { UpdateDigestValue(nullptr, nullptr); }
    void UpdateDigestValue(TVrCustomCryptoProviderManager* manager, TVrCustomCryptoProvider* prov);
    void UpdateDigestValue(int32_t mode) { UpdateDigestValue(mode, nullptr, nullptr); }
    void UpdateDigestValue(int32_t mode, TVrCustomCryptoProviderManager* manager, TVrCustomCryptoProvider* prov);
    void LoadFromXML(TVrXMLDOMElement* element) override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    using TVrXMLCustomElement::SaveToXML;

    TVrXMLDigestMethod DigestMethod() const { return FDigestMethod; }
    void SetDigestMethod(TVrXMLDigestMethod value);
    const ByteArray& DigestValue() const { return FDigestValue; }
    void SetDigestValue(const ByteArray& value) { FDigestValue = value; }
    TVrXMLAlgorithmParameters* DigestMethodParameters() const { return FDigestMethodParameters.get(); }
    const String& ID() const { return FID; }
    void SetID(const String& value) { FID = value; }
    const String& RefType() const { return FRefType; }
    void SetRefType(const String& value) { FRefType = value; }
    const String& URI() const { return FURI; }
    // Setting the URI also marks it as present, even when the text is empty. In XML signatures an
    // empty URI means the containing document, which is not the same as having no URI attribute.
    void SetURI(const String& value) {
        FURI = value;
        FHasURI = true;
    }
    bool HasURI() const { return FHasURI; }
    // Passing false also drops the text, so an absent URI never keeps a stale value. Passing true
    // leaves the text alone, so on a new reference it gives a URI that is present but empty.
    void SetHasURI(bool value) {
        FHasURI = value;
        if (!value) FURI.clear();
    }
    const ByteArray& URIData() const { return FURIData; }
    // The flag records that data was given, so an empty array set here can be told apart from data
    // that was never set.
    void SetURIData(const ByteArray& value) {
        FURIData = value;
        FURIDataFlag = true;
    }
    TVrXMLDOMNode* URINode() const { return FURINode; }
    void SetURINode(TVrXMLDOMNode* value) { FURINode = value; }
    TVrXMLNodeSet* URINodes() const { return FURINodes; }
    void SetURINodes(TVrXMLNodeSet* value) { FURINodes = value; }
    TStream* URIStream() const { return FURIStream; }
    void SetURIStream(TStream* value) { FURIStream = value; }
    int64_t URIStreamOffset() const { return FURIStreamOffset; }
    void SetURIStreamOffset(int64_t value) { FURIStreamOffset = value; }
    int64_t URIStreamCount() const { return FURIStreamCount; }
    void SetURIStreamCount(int64_t value) { FURIStreamCount = value; }
    TVrXMLTransformChain* TransformChain() const { return FTransformChain.get(); }

private:
    TVrXMLDigestMethod FDigestMethod = xdmSHA1;
    ByteArray FDigestValue;
    std::unique_ptr<TVrXMLAlgorithmParameters> FDigestMethodParameters;
    String FID;
    String FRefType;
    String FURI;
    ByteArray FURIData;
    TVrXMLDOMNode* FURINode = nullptr;
    TVrXMLNodeSet* FURINodes = nullptr;
    TStream* FURIStream = nullptr;
    int64_t FURIStreamOffset = 0;
    int64_t FURIStreamCount = 0;
    std::unique_ptr<TVrXMLTransformChain> FTransformChain;
    bool FHasURI = false;
    bool FURIDataFlag = false;
};

// The list owns its references through unique_ptr. A pointer from GetReference is borrowed and
// dies with Delete, Clear or the list itself; only Extract hands ownership back to the caller.
class TVrXMLReferenceList {
public:
    virtual ~TVrXMLReferenceList() = default;
    int32_t Add();
    int32_t Add(TVrXMLReference* reference);
    void Insert(int32_t index, TVrXMLReference* reference);
    void Delete(int32_t index);
    TVrXMLReference* GetReference(int32_t index) const;
    int32_t IndexOf(const TVrXMLReference* reference) const;
    int32_t Count() const { return static_cast<int32_t>(FRefs.size()); }
    // Virtual because TVrXMLManifest extends the list and has an Id of its own to reset as well.
    virtual void Clear() { FRefs.clear(); }
    // Takes the reference out of the list without freeing it.
    TVrXMLReference* Extract(int32_t index);

private:
    std::vector<std::unique_ptr<TVrXMLReference>> FRefs;
};

}  // namespace vr
