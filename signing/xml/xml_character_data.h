// The character-data nodes (text, comment, CDATA section), the processing instruction, and the
// escaped writing of text.
#pragma once

#include <cstdint>

#include "signing/xml/xml_node.h"
#include "signing/xml/xml_text.h"

namespace vr {

class TVrXMLDOMCharacterData : public TVrXMLDOMNode {
public:
    using TVrXMLDOMNode::TVrXMLDOMNode;
    virtual TVrXMLDelayLoadModeType GetDelayLoadModeType() const = 0;
    bool GetLoaded() const override { return fLoaded; }
    bool ParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload) override;
    void InternalSaveToStream(TVrXMLCanonicalizationMethod method) override;
    String GetNodeValue() const override { return fNodeValue.str(); }
    void SetNodeValue(const String& value) override { fNodeValue = value; }
    void UnloadData(TVrXMLDelayLoadMode dataToUnload) override;

    int32_t Length() const { return static_cast<int32_t>(fNodeValue.size()); }
    String SubstringData(int32_t ofs, int32_t len) const;
    void AppendData(const String& arg) { fNodeValue = fNodeValue.str() + arg; }
    void InsertData(int32_t ofs, const String& arg);
    void DeleteData(int32_t ofs, int32_t len);
    void ReplaceData(int32_t ofs, int32_t len, const String& arg);

    bool fLoaded = true;  // first: it fits in the tail of the node's fields
    TVrXMLText fNodeValue;

protected:
    // The text to write: the node's own, or, for a node whose data is not in memory, the text read
    // from the stream for the moment into keep.
    std::u16string_view ValueForWriting(String& keep);
};

class TVrXMLDOMText : public TVrXMLDOMCharacterData {
public:
    using TVrXMLDOMCharacterData::TVrXMLDOMCharacterData;
    int32_t GetNodeType() const override { return TEXT_NODE; }
    String GetLocalName() const override { return u"#text"; }
    TVrXMLDelayLoadModeType GetDelayLoadModeType() const override { return dlmText; }
    TVrXMLDOMNode* CloneNode(bool deep, TVrXMLDOMDocument* aCloneOwner) override;
    const char* ClassName() const override { return "TVrXMLDOMText"; }
    TVrXMLDOMText* SplitText(int32_t ofs);
};

class TVrXMLDOMComment : public TVrXMLDOMCharacterData {
public:
    using TVrXMLDOMCharacterData::TVrXMLDOMCharacterData;
    int32_t GetNodeType() const override { return COMMENT_NODE; }
    String GetLocalName() const override { return u"#comment"; }
    TVrXMLDelayLoadModeType GetDelayLoadModeType() const override { return dlmComment; }
    bool ParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload) override;
    void InternalSaveToStream(TVrXMLCanonicalizationMethod method) override;
    TVrXMLDOMNode* CloneNode(bool deep, TVrXMLDOMDocument* aCloneOwner) override;
    const char* ClassName() const override { return "TVrXMLDOMComment"; }
};

class TVrXMLDOMCDATASection : public TVrXMLDOMText {
public:
    using TVrXMLDOMText::TVrXMLDOMText;
    int32_t GetNodeType() const override { return CDATA_SECTION_NODE; }
    String GetLocalName() const override { return u"#CDATA-section"; }
    TVrXMLDelayLoadModeType GetDelayLoadModeType() const override { return dlmCDATA; }
    bool ParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload) override;
    void InternalSaveToStream(TVrXMLCanonicalizationMethod method) override;
    TVrXMLDOMNode* CloneNode(bool deep, TVrXMLDOMDocument* aCloneOwner) override;
    const char* ClassName() const override { return "TVrXMLDOMCDATASection"; }
};

class TVrXMLDOMProcessingInstruction : public TVrXMLDOMNode {
public:
    using TVrXMLDOMNode::TVrXMLDOMNode;
    int32_t GetNodeType() const override { return PROCESSING_INSTRUCTION_NODE; }
    String GetLocalName() const override { return fNodeName; }
    String GetNodeValue() const override { return fNodeValue; }
    void SetNodeValue(const String& value) override { fNodeValue = value; }
    bool ParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload) override;
    void InternalSaveToStream(TVrXMLCanonicalizationMethod method) override;
    TVrXMLDOMNode* CloneNode(bool deep, TVrXMLDOMDocument* aCloneOwner) override;
    const char* ClassName() const override { return "TVrXMLDOMProcessingInstruction"; }
    const String& Target() const { return fNodeName; }
    const String& Data() const { return fNodeValue; }

    String fNodeName;
    String fNodeValue;
};

// Writes the text of a text node (or a character of an entity reference) with the escaping of its
// place (element content or attribute value) and method.
void NormalizaAndSaveTextToStream(TVrXMLDOMNode* node, std::u16string_view text, TVrXMLCanonicalizationMethod method);
// The same with the apostrophe rule given: aposQuoted writes every apostrophe as "&apos;".
void NormalizaAndSaveTextToStream(TVrXMLDOMNode* node, std::u16string_view text, TVrXMLCanonicalizationMethod method,
                                  bool aposQuoted);

}  // namespace vr
