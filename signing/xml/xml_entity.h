// Entity references, the entity and notation nodes, and the text an entity reference stands for.
#pragma once

#include <cstdint>

#include "signing/xml/xml_name.h"
#include "signing/xml/xml_node.h"

namespace vr {

class TVrXMLDOMEntityReference : public TVrXMLDOMNode {
public:
    using TVrXMLDOMNode::TVrXMLDOMNode;
    int32_t GetNodeType() const override { return ENTITY_REFERENCE_NODE; }
    String GetLocalName() const override { return fNodeName; }
    String GetNodeValue() const override { return fNodeValue; }
    void SetNodeValue(const String& value) override { fNodeValue = value; }
    bool ParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload) override;
    void InternalSaveToStream(TVrXMLCanonicalizationMethod method) override;
    TVrXMLDOMNode* CloneNode(bool deep, TVrXMLDOMDocument* aCloneOwner) override;
    const char* ClassName() const override { return "TVrXMLDOMEntityReference"; }
    // Whether the replacement text holds markup and was read into the nodes after this one.
    bool Expanded() const { return fExpanded; }
    void SetExpanded(bool value) { fExpanded = value; }

    // Shared counted names (a document repeats a few entity names many times).
    TVrXMLName fNodeName;
    TVrXMLName fNodeValue;
    // fExpanded is held in the node's spare byte (xml_node.h).
};

class TVrXMLDOMEntity : public TVrXMLDOMNode {
public:
    using TVrXMLDOMNode::TVrXMLDOMNode;
    int32_t GetNodeType() const override { return ENTITY_NODE; }
    String GetLocalName() const override { return fNodeName; }
    bool ParseFromStream(TVrXMLDelayLoadMode, bool) override { return false; }
    void InternalSaveToStream(TVrXMLCanonicalizationMethod) override {}
    TVrXMLDOMNode* CloneNode(bool deep, TVrXMLDOMDocument* aCloneOwner) override;
    const char* ClassName() const override { return "TVrXMLDOMEntity"; }
    String fNodeName, fPublicID, fSystemID, fNotationName;
};

class TVrXMLDOMNotation : public TVrXMLDOMNode {
public:
    using TVrXMLDOMNode::TVrXMLDOMNode;
    int32_t GetNodeType() const override { return NOTATION_NODE; }
    String GetLocalName() const override { return fNodeName; }
    bool ParseFromStream(TVrXMLDelayLoadMode, bool) override { return false; }
    void InternalSaveToStream(TVrXMLCanonicalizationMethod) override {}
    TVrXMLDOMNode* CloneNode(bool deep, TVrXMLDOMDocument* aCloneOwner) override;
    const char* ClassName() const override { return "TVrXMLDOMNotation"; }
    String fNodeName, fPublicID, fSystemID;
};

// Whether an entity-reference value is numeric (decimal digits, or "$" and hexadecimal digits).
bool XMLEntityValueIsNumeric(const String& value, uint32_t& code);
// The UTF-16 form of a code point (a surrogate pair above U+FFFF).
String XMLCodeToString(uint32_t code);
// The text of an entity-reference value as attribute values and text content read it.
String XMLEntityReplacement(const String& value);
// The text an entity reference stands for in text content and attribute values: its character, or
// the replacement text of its internal entity with the references in it replaced in turn; nothing
// for a reference whose nodes follow it; an undeclared name stands for itself ("&name;").
String XMLReferenceText(const TVrXMLDOMNode* ref);
// Whether the name is one of the five entities every document knows (amp, lt, gt, quot, apos).
bool XMLIsPredefinedEntity(const String& name);
// An entity's literal value as its declaration makes it: character references replaced, references
// to other entities kept for the place of use.
String XMLDeclaredReplacementText(const String& literal);

}  // namespace vr
