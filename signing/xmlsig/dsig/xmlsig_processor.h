// The processor base of the XML-DSig objects, the generic properties element pair and the formatter
// through which every saved element can be given white space and its texts rewritten.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "signing/xml/xml_dom.h"
#include "signing/xml/xml_nsmap.h"

namespace vr {

class TVrCustomCryptoProviderManager;
class TVrXMLKeyInfoData;

// Owner and free notification of the platform's components are not needed here: the objects that a
// processor refers to are owned by its caller and outlive it.
class TVrXMLProcessor {
public:
    virtual ~TVrXMLProcessor() = default;
    const String& KeyName() const { return FKeyName; }
    void SetKeyName(const String& value) { FKeyName = value; }
    TVrXMLKeyInfoData* KeyData() const { return FKeyData; }
    void SetKeyData(TVrXMLKeyInfoData* value) { FKeyData = value; }
    TVrCustomCryptoProviderManager* CryptoProviderManager() const { return FCryptoProviderManager; }
    // The only virtual setter, so a derived class can act on a change of manager. Assigning the
    // protected field directly bypasses such an override.
    virtual void SetCryptoProviderManager(TVrCustomCryptoProviderManager* value) { FCryptoProviderManager = value; }

protected:
    String FKeyName;
    TVrXMLKeyInfoData* FKeyData = nullptr;
    TVrCustomCryptoProviderManager* FCryptoProviderManager = nullptr;
};

// One entry of TVrXMLProperties: an optional Id, a Target and the node whose children form the
// content.
class TVrXMLProperty {
public:
    ~TVrXMLProperty();
    String ID;
    String Target;
    // May be null, in which case the property is saved without content.
    TVrXMLDOMElement* PropertyNode = nullptr;
    // When set, the destructor deletes PropertyNode. Set it only if nothing else will free that
    // node.
    bool OwnPropertyNode = false;
};

// An ordered list that owns its properties and saves them in list order. The element names are
// formed from a common prefix, so "Signature" gives SignatureProperties and SignatureProperty.
class TVrXMLProperties : public TVrXMLCustomElement {
public:
    TVrXMLProperties(String namePrefix, String namespaceURI, String prefix)
        : FNamePrefix(std::move(namePrefix)), FNamespaceURI(std::move(namespaceURI)), FPrefix(std::move(prefix)) {}
    int32_t Add(TVrXMLProperty* property);
    void Insert(int32_t index, TVrXMLProperty* property);
    void Delete(int32_t index);
    // The returned pointer stays owned by the list and is valid until that entry is deleted or the
    // list is cleared or destroyed. An index outside 0 to Count() - 1 throws.
    TVrXMLProperty* GetPropery(int32_t index) const;
    int32_t Count() const { return static_cast<int32_t>(FProperies.size()); }
    void Clear() override;
    // An ID alone makes the list non-empty, even with no properties in it.
    bool IsEmpty() const { return FID.empty() && FProperies.empty(); }
    void LoadFromXML(TVrXMLDOMElement* element) override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    using TVrXMLCustomElement::SaveToXML;
    const String& ID() const { return FID; }
    void SetID(const String& value) { FID = value; }

private:
    String FNamePrefix;
    String FNamespaceURI;
    String FPrefix;
    String FID;
    std::vector<std::unique_ptr<TVrXMLProperty>> FProperies;
};

using TSgXMLFormatElementEvent =
    std::function<void(void* sender, TVrXMLDOMElement* element, int32_t level, const String& path,
                       String& startTagWhitespace, String& endTagWhitespace)>;
using TSgXMLFormatTextEvent =
    std::function<void(void* sender, String& text, TVrXMLTextType textType, int32_t level, const String& path)>;

// Handlers are optional and independent: one supplies white space around elements, the other
// rewrites text. One instance keeps a single current position, so it can follow only one save at a
// time.
class TVrXMLFormatter : public TVrXMLCustomFormatter {
public:
    void AppendElement(TVrXMLDOMElement* parent, TVrXMLDOMElement* child) override;
    TVrXMLDOMElement* AppendElement(TVrXMLDOMElement* parent, TVrXMLCustomElement* child,
                                    TVrXMLDOMDocument* document) override;
    void AppendElementWithText(TVrXMLDOMElement* parent, TVrXMLDOMElement* child, const String& childText,
                               TVrXMLTextType childTextType) override;
    void AppendText(TVrXMLDOMElement* parent, const String& text, TVrXMLTextType textType) override;
    void InsertBefore(TVrXMLDOMElement* parent, TVrXMLDOMNode* childRef, TVrXMLCustomElement* child,
                      TVrXMLDOMDocument* document) override;
    void Clear() override;
    // Push and Pop move the position by hand for callers that build elements themselves. Unlike
    // Scope, nothing undoes a Push automatically, so each needs its own Pop.
    void Push(TVrXMLDOMElement* element) override;
    void Pop() override;

    static String GetElementName(TVrXMLDOMElement* element);
    int32_t Level() const { return FLevel; }
    const String& Path() const { return FPath; }
    // Receives the path of the parent, not of the element. Both white space strings arrive empty,
    // and leaving them so adds nothing.
    TSgXMLFormatElementEvent OnFormatElement;
    // Receives the path of the element that holds the text, and changes the text through its
    // reference parameter.
    TSgXMLFormatTextEvent OnFormatText;

private:
    // Extends path and level for the duration of one operation.
    class Scope {
    public:
        Scope(TVrXMLFormatter& f, TVrXMLDOMElement* parent);
        ~Scope();

    private:
        TVrXMLFormatter& fFormatter;
        // The position to return to, held by value since the formatter's own fields change while
        // the scope is open.
        String fPath;
        int32_t fLevel;
    };
    void Whitespace(TVrXMLDOMElement* element, String& start, String& end);
    static void Place(TVrXMLDOMElement* parent, TVrXMLDOMElement* child, const String& start, const String& end);

    int32_t FLevel = 0;
    String FPath;
};

}  // namespace vr
