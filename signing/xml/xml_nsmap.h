// The namespace map (prefix bindings), the formatter interface and the base of the XML security objects.
#pragma once

#include <string>
#include <vector>

#include "signing/xml/xml_defs.h"

namespace vr {

// Holds the prefix map and two cooperating interfaces for turning objects into XML. A custom
// element reads itself from a DOM element in LoadFromXML and yields one from SaveToXML, which may
// be given a formatter to place child elements and text. The map stands apart from these two.
class TVrXMLDOMElement;
class TVrXMLDOMDocument;
class TVrXMLDOMNode;
class TVrXMLCustomElement;

class TVrXMLNamespaceMap {
public:
    // A new map already counts two entries, those seeded by Clear.
    TVrXMLNamespaceMap() { Clear(); }
    void Clear();
    void AddNamespace(const String& prefix, const String& uri);
    void Add(const TVrXMLNamespaceMap& nsMap, bool overwriteIfExists);
    void RemoveNamespace(const String& prefix);
    String FindNamespace(const String& prefix) const;
    String FindPrefix(const String& uri) const;
    int32_t GetCount() const { return static_cast<int32_t>(FPrefixes.size()); }
    String GetPrefix(int32_t index) const;
    String GetURI(int32_t index) const;

private:
    int32_t IndexOfPrefix(const String& prefix) const;
    // Always the same length as FURIs: entry i of one belongs to entry i of the other.
    std::vector<String> FPrefixes;
    std::vector<String> FURIs;
};

class TVrXMLCustomFormatter {
public:
    virtual ~TVrXMLCustomFormatter() = default;
    virtual void AppendElement(TVrXMLDOMElement* parent, TVrXMLDOMElement* child) = 0;
    virtual TVrXMLDOMElement* AppendElement(TVrXMLDOMElement* parent, TVrXMLCustomElement* child,
                                            TVrXMLDOMDocument* document) = 0;
    virtual void AppendElementWithText(TVrXMLDOMElement* parent, TVrXMLDOMElement* child, const String& childText,
                                       TVrXMLTextType childTextType) = 0;
    virtual void AppendText(TVrXMLDOMElement* parent, const String& text, TVrXMLTextType textType) = 0;
    virtual void InsertBefore(TVrXMLDOMElement* parent, TVrXMLDOMNode* childRef, TVrXMLCustomElement* child,
                              TVrXMLDOMDocument* document) = 0;
    virtual void Clear() = 0;
    virtual void Push(TVrXMLDOMElement* element) = 0;
    virtual void Pop() = 0;
};

class TVrXMLCustomElement {
public:
    virtual ~TVrXMLCustomElement() { FXMLElement = nullptr; }
    virtual void Clear() { FXMLElement = nullptr; }
    virtual void LoadFromXML(TVrXMLDOMElement* element) = 0;
    virtual TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) = 0;
    // Passes a null formatter, so implementations of the two-argument form must accept null. A
    // derived class that overrides that form hides this one unless it adds a using declaration.
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document) { return SaveToXML(document, nullptr); }
    TVrXMLDOMElement* XMLElement() const { return FXMLElement; }

protected:
    // Not owned: Clear and the destructor only drop the pointer. The DOM element must outlive its
    // use through XMLElement.
    TVrXMLDOMElement* FXMLElement = nullptr;
};

}  // namespace vr
