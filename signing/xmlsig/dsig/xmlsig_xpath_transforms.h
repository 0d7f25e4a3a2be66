// The XPath transform and the XPath Filter 2.0 transform, and the routine that turns a selected node set
// into the node list the transform pipeline passes on.
#pragma once

#include <unordered_set>

#include "signing/xml/xpath/xml_xpath.h"
#include "signing/xmlsig/dsig/xmlsig_transform.h"

namespace vr {

inline constexpr const char16_t* kXPathFilter2NamespaceURI = u"http://www.w3.org/2002/06/xmldsig-filter2";

// Copies of the selected nodes under a holder element: each node whose parent is not selected becomes a
// list item (a shallow copy holding copies of its selected descendants), its context node the given one
// or its original parent. Attributes go with their element's copy; the document node itself is skipped.
// `itemContext` gives the context node of an item whose parent is the holder of an input list.
void ConvertNodesToList(const TVrXPathNodes& set, const TVrXMLNodeArray* contextNodes,
                        std::unique_ptr<TVrXMLDOMNodeList>& list, TVrXMLNodeArray& listContext);

// Shared by the two transforms: the input node set of each input form.
class TVrXMLCustomXPathTransform : public TVrXMLTransform {
public:
    TSgTransformedDataType TransformData(const ByteArray& data) override;
    TSgTransformedDataType TransformData(TVrXMLDOMNode* node, TVrXMLDOMNode* reference) override;
    TSgTransformedDataType TransformData(TVrXMLDOMNodeList* nodes, const TVrXMLNodeArray& reference) override;

protected:
    // Selects from the input set (in document order, attributes included) of the tree.
    virtual TVrXPathNodes Select(const TVrXPathNodes& input, const TVrXPathTree& tree) = 0;
    // The namespace declarations in scope of an element, nearest first.
    static void ReadNamespaces(TVrXMLDOMElement* element, TVrXMLNamespaceMap& map);
    static void WriteNamespaces(TVrXMLDOMElement* element, const TVrXMLNamespaceMap& map);
    TVrXPathCustomFunction HereFunction(TVrXMLDOMNode* here) const;

private:
    TSgTransformedDataType Run(TVrXMLDOMNode* start, const TVrXMLNodeArray* contexts);
};

class TVrXMLXPathTransform : public TVrXMLCustomXPathTransform {
public:
    TVrXMLXPathTransform();
    static const TVrXMLTransformClass& Class();
    const TVrXMLTransformClass& ClassRef() const override { return Class(); }
    TVrXMLTransform* Clone() override;
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    using TVrXMLTransform::SaveToXML;

    const String& XPath() const { return FXPath; }
    void SetXPath(const String& value) { FXPath = value; }
    TVrXMLNamespaceMap& Namespaces() { return FNamespaces; }

protected:
    TVrXPathNodes Select(const TVrXPathNodes& input, const TVrXPathTree& tree) override;

private:
    String FXPath;
    TVrXMLNamespaceMap FNamespaces;
    TVrXMLDOMNode* FHere = nullptr;  // the text that holds the expression, for here()
    String FPrefix;                  // of the loaded XPath element, written back
};

enum TVrXPathFilterType : uint8_t { xftIntersect, xftSubtract, xftUnion };

struct TVrXMLXPathFilter {
    TVrXPathFilterType filter = xftIntersect;
    String xpath;
    TVrXMLNamespaceMap namespaces;
    TVrXMLDOMNode* here = nullptr;
    String prefix = u"dsig-xpath";  // of the XPath element
};

class TVrXMLXPathFilter2Transform : public TVrXMLCustomXPathTransform {
public:
    TVrXMLXPathFilter2Transform();
    static const TVrXMLTransformClass& Class();
    const TVrXMLTransformClass& ClassRef() const override { return Class(); }
    TVrXMLTransform* Clone() override;
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    using TVrXMLTransform::SaveToXML;

    int32_t AddFilter(TVrXPathFilterType filter, const String& xpath, const TVrXMLNamespaceMap* namespaces);
    int32_t FilterCount() const { return static_cast<int32_t>(FFilters.size()); }
    const TVrXMLXPathFilter& GetFilter(int32_t index) const;

protected:
    TVrXPathNodes Select(const TVrXPathNodes& input, const TVrXPathTree& tree) override;

private:
    std::vector<TVrXMLXPathFilter> FFilters;
};

}  // namespace vr
