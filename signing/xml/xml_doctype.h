// The document type node: the internal subset with its entities, attribute defaults and types.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "signing/xml/xml_collections.h"
#include "signing/xml/xml_defs.h"
#include "signing/xml/xml_node.h"

namespace vr {

struct tRandomData {
    String s1;
    String s2;
};
struct tRandomData2 : tRandomData {
    String s3;
};

class TVrXMLDOMDocumentType : public TVrXMLDOMNode {
public:
    explicit TVrXMLDOMDocumentType(TVrXMLDOMDocument* ownerDocument);
    TVrXMLDOMDocumentType(TVrXMLDOMDocument* ownerDocument, const String& name, const String& publicID,
                          const String& systemID, const String& internalSubset);
    ~TVrXMLDOMDocumentType() override;
    int32_t GetNodeType() const override { return DOCUMENT_TYPE_NODE; }
    String GetLocalName() const override { return fNodeName; }
    bool ParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload) override;
    void InternalSaveToStream(TVrXMLCanonicalizationMethod method) override;
    TVrXMLDOMNode* CloneNode(bool deep, TVrXMLDOMDocument* aCloneOwner) override;
    const char* ClassName() const override { return "TVrXMLDOMDocumentType"; }

    void SetInternalSubset(const String& value);
    void ResolveExternalDTD(const String& value);
    String LookupEntityByRef(const String& aRef) const;
    // The replacement text of an internal entity where it is used: its value with the character
    // references replaced (XML 1.0 section 4.5; empty for an unknown name).
    String ReplacementText(const String& name) const;
    // Whether that text, or the text of an entity it refers to, holds markup ("<").
    bool HoldsMarkup(const String& name) const;
    bool DeclaresEntity(const String& name) const {
        for (const tRandomData& d : fIntEnts) {
            if (d.s1 == name) return true;
        }
        return false;
    }
    TVrXMLDOMNamedNodeMap* GetEntities();
    TVrXMLDOMNamedNodeMap* GetNotations();
    const std::vector<tRandomData2>& DefAttrs() const { return fDefAttrs; }
    // The value of the attribute the internal subset supplies as a default on elements named element
    // (qualified name), the first declaration binding; nullptr when it supplies none.
    const String* DefaultAttribute(const String& element, const String& attr) const {
        for (const tRandomData2& d : fDefAttrs) {
            if (d.s2 == attr && d.s1 == element) return &d.s3;
        }
        return nullptr;
    }
    // Whether it supplies a default for an attribute of that name on any element.
    bool DefaultsAttribute(const String& attr) const {
        for (const tRandomData2& d : fDefAttrs) {
            if (d.s2 == attr) return true;
        }
        return false;
    }
    const std::vector<tRandomData>& IntEnts() const { return fIntEnts; }
    const String& Name() const { return fNodeName; }
    const String& PublicID() const { return fPublicID; }
    const String& SystemID() const { return fSystemID; }
    const String& InternalSubset() const { return fInternalSubset; }
    void ClearIntEntities() {
        fIntEnts.clear();
        fMarkup.clear();
    }
    void ClearDefAttributes() { fDefAttrs.clear(); }
    // Whether the internal subset declares the attribute of the element with a type other than CDATA.
    bool IsTokenizedAttribute(const String& element, const String& attr) const {
        for (const tRandomData& t : fTokenizedAttrs) {
            if (t.s1 == element && t.s2 == attr) return true;
        }
        return false;
    }

    String fNodeName, fPublicID, fSystemID, fInternalSubset;

    TVrXMLStreamSpan fSpan;  // one a document: kept in the node

protected:
    TVrXMLStreamSpan* OwnSpan() override { return &fSpan; }

private:
    friend class TVrXMLDTDReader;
    void ReadFromString(const String& text, bool external);
    std::unique_ptr<TVrXMLDOMNamedNodeMap> fEntities;
    std::unique_ptr<TVrXMLDOMNamedNodeMap> fNotations;
    std::vector<tRandomData> fIntEnts;
    // HoldsMarkup's answers while the entities stay as they are.
    mutable std::unordered_map<String, bool> fMarkup;
    mutable size_t fMarkupEntities = 0;
    std::vector<tRandomData2> fDefAttrs;
    std::vector<tRandomData> fTokenizedAttrs;
    int64_t fExpansionBudget = kXMLMaxEntityExpansion;
};

}  // namespace vr
