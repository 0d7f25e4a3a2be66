/*
 * Builds the XML of a list of properties and gives the formatter its behaviour. The formatter
 * tracks a level and a path that describe where saving currently is, and passes both to its
 * handlers. For each element it enters the parent's scope, saves or fills the child, asks the
 * handler for white space, leaves the scope and then attaches the child. Children that save
 * themselves through the same formatter nest these scopes, so deeper handlers see the full path.
 * Without handlers, elements are attached as they are.
 */
#include "signing/xmlsig/dsig/xmlsig_processor.h"

#include "signing/xml/xml_utils.h"
#include "signing/xmlsig/dsig/xmlsig_methods.h"

namespace vr {

TVrXMLProperty::~TVrXMLProperty() {
    if (OwnPropertyNode) {
        delete PropertyNode;
    }
}

// Takes ownership of property and returns its index; null is ignored and gives -1.
int32_t TVrXMLProperties::Add(TVrXMLProperty* property) {
    if (property == nullptr) {
        return -1;
    }
    FProperies.emplace_back(property);
    return Count() - 1;
}

// Takes ownership as Add does. index is not checked and must lie between 0 and Count(), where
// Count() appends.
void TVrXMLProperties::Insert(int32_t index, TVrXMLProperty* property) {
    if (property != nullptr) {
        FProperies.emplace(FProperies.begin() + index, property);
    }
}

void TVrXMLProperties::Delete(int32_t index) {
    // Called only for its range check, which throws before erase could receive an invalid
    // iterator.
    GetPropery(index);
    FProperies.erase(FProperies.begin() + index);
}

TVrXMLProperty* TVrXMLProperties::GetPropery(int32_t index) const {
    if (index < 0 || index >= Count()) {
        throw EVrXMLError(kXMLErrIndexOutOfBounds, kXMLMsgIndexOutOfBounds, index);
    }
    return FProperies[static_cast<size_t>(index)].get();
}

void TVrXMLProperties::Clear() {
    FProperies.clear();
    FID.clear();
}

TVrXMLDOMElement* TVrXMLProperties::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    if (document == nullptr) {
        throw EVrXMLError(kXMLErrNoDocument, kXMLMsgNoDocument);
    }
    TVrXMLDOMElement* e = document->CreateElementNS(FNamespaceURI, FNamePrefix + u"Properties");
    // Remembers the element just made; it is not attached to anything yet, which is left to the
    // caller.
    FXMLElement = e;
    if (!FID.empty()) {
        e->SetAttribute(u"Id", FID);
    }
    for (auto& p : FProperies) {
        TVrXMLDOMElement* pe = document->CreateElementNS(FNamespaceURI, FNamePrefix + u"Property");
        if (!p->ID.empty()) {
            pe->SetAttribute(u"Id", p->ID);
        }
        // Target is written even when empty, while Id appears only when it is set.
        pe->SetAttribute(u"Target", p->Target);
        if (p->PropertyNode != nullptr) {
            for (TVrXMLDOMNode* c = p->PropertyNode->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
                // Only the children of PropertyNode are copied, not the node itself. Deep clones
                // made for the target document leave the source tree intact, so the property can
                // be saved again and the sibling walk is not disturbed.
                pe->AppendChild(c->CloneNode(true, document));
            }
        }
        // Comes after the content is in place, so a format handler sees the complete property
        // element.
        AppendChildElement(e, pe, formatter);
    }
    return e;
}

// ---------------------------------------------------------------------------------------------------

String TVrXMLFormatter::GetElementName(TVrXMLDOMElement* element) {
    if (element == nullptr) {
        return String();
    }
    const String ns = element->GetNamespaceURI();
    struct Row {
        const char16_t* ns;
        const char16_t* prefix;
    };
    static const Row rows[] = {
        {kXMLDSigNamespaceURI, u"ds:"},
        {kXMLEncNamespaceURI, u"xenc:"},
        {kXMLDecryptTransformURI, u"http://www.w3.org/2002/07/decrypt#:"},
        {kXMLExclC14NNamespaceURI, u"ec:"},
        {u"http://uri.etsi.org/01903/v1.1.1#", u"xades_v111:"},
        {u"http://uri.etsi.org/01903/v1.2.2#", u"xades_v122:"},
        {u"http://uri.etsi.org/01903/v1.3.2#", u"xades_v132:"},
        {u"http://uri.etsi.org/01903/v1.4.1#", u"xades_v141:"},
    };
    for (const Row& r : rows) {
        if (ns == r.ns) {
            return String(r.prefix) + element->GetLocalName();
        }
    }
    return element->GetNodeName();
}

// Copies the old path and level before changing them. From an empty path at level 0, a
// ds:Signature parent gives "/ds:Signature" at level 1. A null parent still raises the level but
// adds nothing to the path.
TVrXMLFormatter::Scope::Scope(TVrXMLFormatter& f, TVrXMLDOMElement* parent)
    : fFormatter(f), fPath(f.FPath), fLevel(f.FLevel) {
    if (parent != nullptr) {
        f.FPath += u"/" + GetElementName(parent);
    }
    ++f.FLevel;
}

// Restoring in the destructor also resets the position when a handler or a nested SaveToXML
// throws.
TVrXMLFormatter::Scope::~Scope() {
    fFormatter.FPath = fPath;
    fFormatter.FLevel = fLevel;
}

// Requires OnFormatElement to be set, since calling an empty std::function throws; callers test it
// first.
void TVrXMLFormatter::Whitespace(TVrXMLDOMElement* element, String& start, String& end) {
    OnFormatElement(this, element, FLevel, FPath, start, end);
}

// Puts start into the parent ahead of the child, and end inside the child after its content, just
// before its closing tag. Without a parent, start is dropped but end is still added.
void TVrXMLFormatter::Place(TVrXMLDOMElement* parent, TVrXMLDOMElement* child, const String& start, const String& end) {
    if (parent != nullptr) {
        if (!start.empty()) {
            AddTextToXMLElement(start, parent);
        }
        parent->AppendChild(child);
    }
    if (!end.empty()) {
        AddTextToXMLElement(end, child);
    }
}

void TVrXMLFormatter::AppendElement(TVrXMLDOMElement* parent, TVrXMLDOMElement* child) {
    if (!OnFormatElement) {
        parent->AppendChild(child);
        return;
    }
    String start, end;
    {
        Scope s(*this, parent);
        Whitespace(child, start, end);
    }
    Place(parent, child, start, end);
}

TVrXMLDOMElement* TVrXMLFormatter::AppendElement(TVrXMLDOMElement* parent, TVrXMLCustomElement* child,
                                                 TVrXMLDOMDocument* document) {
    if (!OnFormatElement) {
        TVrXMLDOMElement* e = child->SaveToXML(document, this);
        if (e != nullptr && parent != nullptr) {
            parent->AppendChild(e);
        }
        return e;
    }
    String start, end;
    TVrXMLDOMElement* e = nullptr;
    {
        Scope s(*this, parent);
        // Saving happens inside the scope so that everything nested in the child sees a path that
        // includes parent. The white space is requested afterwards, when the element is complete.
        e = child->SaveToXML(document, this);
        if (e != nullptr) {
            Whitespace(e, start, end);
        }
    }
    if (e != nullptr) {
        Place(parent, e, start, end);
    }
    return e;
}

void TVrXMLFormatter::AppendElementWithText(TVrXMLDOMElement* parent, TVrXMLDOMElement* child, const String& childText,
                                            TVrXMLTextType childTextType) {
    if (!OnFormatElement && !OnFormatText) {
        AddTextToXMLElement(childText, child);
        parent->AppendChild(child);
        return;
    }
    String start, end;
    {
        Scope s(*this, parent);
        // AppendText opens a scope of its own for child, so the text handler runs one level deeper
        // than the element handler. With parent ds:Reference and child ds:DigestValue, starting
        // from an empty path, the text gets "/ds:Reference/ds:DigestValue" at level 2 and the
        // white space call gets "/ds:Reference" at level 1.
        AppendText(child, childText, childTextType);
        if (OnFormatElement) {
            Whitespace(child, start, end);
        }
    }
    // If only the text handler is set, start and end are still empty and this simply attaches the
    // child.
    Place(parent, child, start, end);
}

void TVrXMLFormatter::AppendText(TVrXMLDOMElement* parent, const String& text, TVrXMLTextType textType) {
    // A copy, because the handler may rewrite the text it receives while the caller's string is
    // const.
    String t = text;
    if (OnFormatText) {
        Scope s(*this, parent);
        OnFormatText(this, t, textType, FLevel, FPath);
    }
    AddTextToXMLElement(t, parent);
}

void TVrXMLFormatter::InsertBefore(TVrXMLDOMElement* parent, TVrXMLDOMNode* childRef, TVrXMLCustomElement* child,
                                   TVrXMLDOMDocument* document) {
    if (!OnFormatElement) {
        // As for appending: without an element handler the child saves itself at the current path.
        if (TVrXMLDOMElement* e = child->SaveToXML(document, this)) {
            parent->InsertBefore(e, childRef);
        }
        return;
    }
    String start, end;
    TVrXMLDOMElement* e = nullptr;
    {
        Scope s(*this, parent);
        e = child->SaveToXML(document, this);
        if (e != nullptr) {
            Whitespace(e, start, end);
        }
    }
    if (e == nullptr) {
        return;
    }
    if (!start.empty()) {
        // Inserted before the element, and both before childRef, which gives the order start,
        // element, childRef.
        InsertTextBeforeXMLElement(start, parent, childRef);
    }
    parent->InsertBefore(e, childRef);
    if (!end.empty()) {
        AddTextToXMLElement(end, e);
    }
}

// Resets the position only; the handlers stay installed.
void TVrXMLFormatter::Clear() {
    FLevel = 0;
    FPath.clear();
}

void TVrXMLFormatter::Push(TVrXMLDOMElement* element) {
    ++FLevel;
    if (element != nullptr) {
        FPath += u"/" + GetElementName(element);
    }
}

void TVrXMLFormatter::Pop() {
    --FLevel;
    const size_t p = FPath.rfind(u'/');
    // Cuts the path at its last slash: "/ds:Signature/ds:KeyInfo" becomes "/ds:Signature", and
    // "/ds:Signature" becomes empty.
    FPath = p == String::npos ? String() : FPath.substr(0, p);
}

}  // namespace vr
