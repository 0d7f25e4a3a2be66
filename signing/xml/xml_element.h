// The attribute and the element of the XML document model.
#pragma once

#include <cstdint>

#include "signing/xml/xml_codec.h"
#include "signing/xml/xml_collections.h"
#include "signing/xml/xml_name.h"
#include "signing/xml/xml_node.h"

namespace vr {

class TVrXMLDOMEntityReference;

class TVrXMLDOMAttr : public TVrXMLDOMParentNode {
public:
    explicit TVrXMLDOMAttr(TVrXMLDOMDocument* ownerDocument) : TVrXMLDOMParentNode(ownerDocument) {
        fIsAttribute = true;
    }
    int32_t GetNodeType() const override { return ATTRIBUTE_NODE; }
    String GetLocalName() const override { return fNodeName; }
    String GetNodeName() const override;
    String GetPrefix() const override { return fPrefix; }
    String GetNamespaceURI() const override { return fNamespaceURI; }
    void ClearChilds() override;
    bool ParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload) override;
    void InternalSaveToStream(TVrXMLCanonicalizationMethod method) override;
    String GetNodeValue() const override;
    void SetNodeValue(const String& value) override;
    TVrXMLDOMNode* CloneNode(bool deep, TVrXMLDOMDocument* aCloneOwner) override;
    const char* ClassName() const override { return "TVrXMLDOMAttr"; }

    char16_t Quote() const { return fQuote; }
    String Value() const { return GetNodeValue(); }
    TVrXMLDOMElement* OwnerElement() const;
    bool IsNamespaceDecl() const { return fPrefix == u"xmlns"; }

    TVrXMLName fNamespaceURI;
    TVrXMLName fNodeName;
    TVrXMLName fPrefix;
    TVrXMLDOMNamedNodeMap* fAttrOwner = nullptr;
    char16_t fQuote = u'"';
    bool fSpecified = false;
    TVrXMLStreamSpan fSpan;

protected:
    TVrXMLStreamSpan* OwnSpan() override { return &fSpan; }
};

// The attribute map of an element, held inside the element (one allocation fewer per element), used
// through a pointer as before.
class TVrXMLInlineAttributes {
public:
    TVrXMLInlineAttributes(TVrXMLDOMDocument* ownerDocument, TVrXMLDOMNode* ownerNode)
        : fMap(ownerDocument, ownerNode) {}
    TVrXMLDOMNamedNodeMap* operator->() const { return get(); }
    TVrXMLDOMNamedNodeMap* get() const { return const_cast<TVrXMLDOMNamedNodeMap*>(&fMap); }

private:
    TVrXMLDOMNamedNodeMap fMap;
};

class TVrXMLDOMElement : public TVrXMLDOMParentNode {
public:
    explicit TVrXMLDOMElement(TVrXMLDOMDocument* ownerDocument);
    ~TVrXMLDOMElement() override;
    int32_t GetNodeType() const override { return ELEMENT_NODE; }
    String GetLocalName() const override { return fName.Local(); }
    String GetNodeName() const override;
    String GetPrefix() const override { return fName.Prefix(); }
    String GetNamespaceURI() const override { return fName.URI(); }
    TVrXMLDOMNamedNodeMap* GetAttributes() const override { return fAttributes.get(); }
    bool HasAttributes() const override { return fAttributes->GetLength() > 0; }
    bool ParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload) override;
    void InternalSaveToStream(TVrXMLCanonicalizationMethod method) override;
    String GetOuterXMLCanonical(TVrXMLCanonicalizationMethod method) override;
    String GetOuterXMLCanonical(TVrXMLCanonicalizationMethod method, const String& inclNSPrefixList) override;
    String GetOuterXMLCanonical(TVrXMLCanonicalizationMethod method, TVrXMLDOMNode* referenceNode);
    String GetOuterXMLCanonical(TVrXMLCanonicalizationMethod method, const String& inclNSPrefixList,
                                TVrXMLDOMNode* referenceNode);
    // The inclusive canonical text of the document element alone, without the document-level nodes
    // around it; written from the element itself, not from a copy.
    String CanonicalDocumentElement(TVrXMLCanonicalizationMethod method);
    // The same text in UTF-8, written straight into the bytes.
    ByteArray CanonicalDocumentElementUTF8(TVrXMLCanonicalizationMethod method);
    // The same bytes handed to sink in blocks as they are written, never held whole.
    void CanonicalDocumentElementUTF8(TVrXMLCanonicalizationMethod method, const TVrXMLByteSink& sink);
    TVrXMLDOMNode* CloneNode(bool deep, TVrXMLDOMDocument* aCloneOwner) override;
    const char* ClassName() const override { return "TVrXMLDOMElement"; }
    using TVrXMLDOMNode::CloneNode;

    String GetAttribute(const String& aName) const;
    TVrXMLDOMAttr* GetAttributeNode(const String& aName) const;
    bool HasAttribute(const String& aName) const { return GetAttributeNode(aName) != nullptr; }
    void SetAttribute(const String& aName, const String& aValue);
    void RemoveAttribute(const String& aName);
    TVrXMLDOMAttr* SetAttributeNode(TVrXMLDOMAttr* aNewAttr);
    TVrXMLDOMAttr* RemoveAttributeNode(TVrXMLDOMAttr* aOldAttr);
    String GetAttributeNS(const String& aNSURI, const String& aName) const;
    TVrXMLDOMAttr* GetAttributeNodeNS(const String& aNSURI, const String& aName) const;
    bool HasAttributeNS(const String& aNSURI, const String& aName) const {
        return GetAttributeNodeNS(aNSURI, aName) != nullptr;
    }
    void RemoveAttributeNS(const String& aNSURI, const String& aName);
    void SetAttributeNS(const String& aNSURI, const String& aName, const String& aValue);
    TVrXMLDOMAttr* SetAttributeNodeNS(TVrXMLDOMAttr* aNewAttr);
    TVrXMLDOMNodeList* GetElementsByTagName(const String& aName);
    TVrXMLDOMNodeList* GetElementsByTagNameNS(const String& aNSURI, const String& aName);

    String GetCurrentNSURI(const String& s) const;
    void SetTextContent(const String& value);
    String GetTextContent() { return InnerText(String()); }
    String InnerText(const String& separator);
    String GetInnerXML();
    void SetInnerXML(const String& value);
    void ParseInnerXMLFromStream(TVrXMLDelayLoadMode loadMode);

    // Namespace handling.
    void FixNamespaces();  // the declarations the element's own name and attributes need
    void SetAbsentNS();    // FixNamespaces on the element and every descendant element
    void UpdatePrefix(bool recursive);

    // The parts of the element's name, read and set one by one.
    const TVrXMLName& NamePrefix() const { return fName.Prefix(); }
    const TVrXMLName& NameLocal() const { return fName.Local(); }
    const TVrXMLName& NameURI() const { return fName.URI(); }
    void SetNamePrefix(const TVrXMLName& value) { fName.SetPrefix(value); }
    void SetNameLocal(const TVrXMLName& value) { fName.SetLocal(value); }
    void SetNameURI(const TVrXMLName& value) { fName.SetURI(value); }

    TVrXMLElementName fName;  // one record for the three parts (xml_name.h)
    TVrXMLInlineAttributes fAttributes;
    // fDisablePrefixUpdate and fExclCanon are held by the node (xml_node.h).

private:
    // Reads the replacement text of an entity that holds markup into the nodes after the reference.
    void ReadEntityContent(TVrXMLDOMEntityReference* ref);
    // Writes a qualified name without building it first.
    static void WriteQName(TVrXMLParser& p, const TVrXMLName& prefix, const TVrXMLName& local) {
        if (!prefix.empty()) {
            p.Write(prefix.str());
            p.Write(u':');
        }
        p.Write(local.str());
    }
    TVrXMLDOMAttr* FindDecl(const String& nodeName) const;
    bool FindDeclaredPrefix(const String& uri, bool nonEmptyOnly, String& prefix) const;
    void WriteCanonical(TVrXMLCanonicalizationMethod method);
    void WriteTopLevelAround(TVrXMLCanonicalizationMethod method, TVrXMLDOMElement* body, bool before);
    String CanonicalInclusive(TVrXMLCanonicalizationMethod method, TVrXMLDOMNode* referenceNode);
    String CanonicalExclusive(TVrXMLCanonicalizationMethod method, const String& inclNSPrefixList,
                              TVrXMLDOMNode* referenceNode);
    String RunToString(TVrXMLDOMElement* target, TVrXMLCanonicalizationMethod method, TVrXMLDOMNode* referenceNode);
};

}  // namespace vr
