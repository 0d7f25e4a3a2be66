// The document, the document fragment and the DOM implementation object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "signing/foundation/core/streams.h"
#include "signing/xml/xml_character_data.h"
#include "signing/xml/xml_codec.h"
#include "signing/xml/xml_doctype.h"
#include "signing/xml/xml_element.h"
#include "signing/xml/xml_entity.h"
#include "signing/xml/xml_node.h"
#include "signing/xml/xml_parser.h"

namespace vr {

class TVrXMLDOMDocumentFragment : public TVrXMLDOMParentNode {
public:
    using TVrXMLDOMParentNode::TVrXMLDOMParentNode;
    int32_t GetNodeType() const override { return DOCUMENT_FRAGMENT_NODE; }
    String GetLocalName() const override { return u"#document-fragment"; }
    bool ParseFromStream(TVrXMLDelayLoadMode, bool) override { return false; }
    void InternalSaveToStream(TVrXMLCanonicalizationMethod) override {}
    const char* ClassName() const override { return "TVrXMLDOMDocumentFragment"; }
};

class TVrXMLNamespaceMap;
class TVrXMLDOMImplementation;

class TVrXMLDOMDocument : public TVrXMLDOMParentNode {
public:
    TVrXMLDOMDocument();
    ~TVrXMLDOMDocument() override;
    // The document itself is an ordinary object (on the heap or elsewhere); its nodes are in fNodePool.
    static void* operator new(size_t size) { return ::operator new(size); }
    static void operator delete(void* p) noexcept { ::operator delete(p); }
    int32_t GetNodeType() const override { return DOCUMENT_NODE; }
    String GetLocalName() const override { return u"#document"; }
    void ClearChilds() override;
    bool ParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload) override;
    void InternalSaveToStream(TVrXMLCanonicalizationMethod method) override;
    const char* ClassName() const override { return "TVrXMLDOMDocument"; }

    void LoadFromStream(TStream* aStream) { LoadFromStream(aStream, String(), true); }
    void LoadFromStream(TStream* aStream, const String& defaultEncoding, bool normalizeNEL);
    void LoadFromStream(TStream* aStream, bool ownStream, TVrXMLDelayLoadMode dataToLoad) {
        LoadFromStream(aStream, ownStream, dataToLoad, String(), true);
    }
    void LoadFromStream(TStream* aStream, bool ownStream, TVrXMLDelayLoadMode dataToLoad, const String& defaultEncoding,
                        bool normalizeNEL);
    void LoadFromFile(const String& aFileName) { LoadFromFile(aFileName, String(), true); }
    void LoadFromFile(const String& aFileName, const String& defaultEncoding, bool normalizeNEL);
    void LoadFromFile(const String& aFileName, TVrXMLDelayLoadMode dataToLoad) {
        LoadFromFile(aFileName, dataToLoad, String(), true);
    }
    void LoadFromFile(const String& aFileName, TVrXMLDelayLoadMode dataToLoad, const String& defaultEncoding,
                      bool normalizeNEL);
    void ReloadAll();
    // Reading for a signature: refuses what a verifier of the signed file could not read as it is read
    // here (an encoding name no charset carries, an undeclared namespace prefix, a reference to an
    // entity that is not declared, an external DTD or parameter entity, a character XML 1.0 does not
    // allow), instead of reading it in some way of its own.
    void SetStrictReading(bool value) { fStrictReading = value; }
    bool StrictReading() const { return fStrictReading; }
    // Whether the nodes read keep where they were read: while the document keeps its stream to read
    // them again (delayed loading).
    bool KeepsStreamSpans() const { return fKeepSpans; }

    void SaveToStream(TStream* aStream) { SaveToStream(aStream, xcmNone, String()); }
    void SaveToStream(TStream* aStream, TVrXMLCanonicalizationMethod aMethod) {
        SaveToStream(aStream, aMethod, String());
    }
    void SaveToStream(TStream* aStream, TVrXMLCanonicalizationMethod aMethod, const String& aCharset);
    void SaveToStream(TStream* aStream, TVrXMLCanonicalizationMethod aMethod, TVrXMLCodec* aEncoding);
    void SaveToFile(const String& aFileName) { SaveToFile(aFileName, xcmNone, String()); }
    void SaveToFile(const String& aFileName, TVrXMLCanonicalizationMethod aMethod) {
        SaveToFile(aFileName, aMethod, String());
    }
    void SaveToFile(const String& aFileName, TVrXMLCanonicalizationMethod aMethod, const String& aCharset);

    TVrXMLDOMElement* DocumentElement() const;
    TVrXMLDOMDocumentType* DocumentType() const;
    TVrXMLDOMNodeList* GetElementsByTagName(const String& tagName);
    TVrXMLDOMNodeList* GetElementsByTagNameNS(const String& aNSURI, const String& aName);
    TVrXMLDOMElement* GetElementByID(const String& aElementID) const;
    String LookupEntityByRef(const String& aRef) const;
    TVrXMLDOMNode* ImportNode(TVrXMLDOMNode* aNode, bool deep) { return aNode->CloneNode(deep, this); }

    virtual TVrXMLDOMElement* CreateElement(const String& tagName);
    virtual TVrXMLDOMAttr* CreateAttribute(const String& name);
    virtual TVrXMLDOMElement* CreateElementNS(const String& aNSURI, const String& aName);
    virtual TVrXMLDOMAttr* CreateAttributeNS(const String& aNSURI, const String& aName);
    virtual TVrXMLDOMCDATASection* CreateCDATASection(const String& data);
    virtual TVrXMLDOMProcessingInstruction* CreateProcessingInstruction(const String& target, const String& data);
    virtual TVrXMLDOMEntityReference* CreateEntityReference(const String& name);
    TVrXMLDOMText* CreateTextNode(const String& data);
    TVrXMLDOMComment* CreateComment(const String& data);
    TVrXMLDOMEntity* CreateEntity(const String& data);
    TVrXMLDOMDocumentFragment* CreateDocumentFragment();

    const String& Version() const { return FXMLVersion; }
    void SetVersion(const String& value) { FXMLVersion = value; }
    const String& OriginalEncoding() const { return FOriginalEncoding; }
    TVrXMLDOMAttr* XmlNS() const { return FXmlNS.get(); }
    TVrXMLDOMImplementation* Impl() const { return fImplementation; }
    TVrXMLDOMImplementation* fImplementation = nullptr;
    TVrXMLNamespaceMap* DefaultNSMap();

    // The parser, created without a stream when the document has none.
    TVrXMLParser& EnsureParser();
    bool HasParser() const { return fParser != nullptr; }
    // Where the text the reader reads is kept (xml_text.h): as long as the document.
    TVrXMLTextArena& TextArena() { return fTextArena; }
    // A name for a node of this document: shared with the reader's names while there is a reader.
    TVrXMLName SharedName(const String& text);

    // Where the document's nodes are made (first, so that it outlives every member node).
    TVrXMLNodePool fNodePool{this};
    String FXMLVersion = u"1.0";
    String FOriginalEncoding;
    int32_t FStandAlone = -1;
    std::unique_ptr<TVrXMLCodec> fEnc;
    std::unique_ptr<TVrXMLParser> fParser;
    int32_t fDepth = 0;                 // element nesting while parsing
    std::vector<String> fOpenEntities;  // entities whose replacement text is being read as content

private:
    void ParseXMLDeclaration();
    void FreeCodecAndParser();
    void CheckCharacters() const;
    bool fStrictReading = false;
    bool fKeepSpans = false;
    TVrXMLStreamSpan fSpan;
    TVrXMLStreamSpan* OwnSpan() override { return &fSpan; }
    TVrXMLTextArena fTextArena;  // before the nodes go (the destructor clears them first)
    std::unique_ptr<TVrXMLDOMAttr> FXmlNS;
    std::unique_ptr<TVrXMLNamespaceMap> FDefaultNSMap;
};

// The DOM implementation object: feature test and the factories of document types and documents.
class TVrXMLDOMImplementation {
public:
    bool HasFeature(const String& feature, const String& version) const;
    TVrXMLDOMDocumentType* CreateDocumentType(const String& qualifiedName, const String& publicID,
                                              const String& systemID, const String& internalSubset = String());
    TVrXMLDOMDocument* CreateDocument(const String& namespaceURI, const String& qualifiedName,
                                      TVrXMLDOMDocumentType* docType);
};

}  // namespace vr
