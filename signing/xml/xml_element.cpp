// Attributes and elements: access, namespace resolution and prefix update, parsing and plain writing.
#include <algorithm>
#include <unordered_set>

#include "signing/xml/xml_dom.h"

namespace vr {

namespace {
// A reference to an entity the document does not declare stands for nothing here; a verifier that
// reads an external subset may read it otherwise.
void RefuseUndeclaredEntity(const TVrXMLDOMNode* ref) {
    TVrXMLDOMDocument* d = ref->OwnerDocument();
    if (d == nullptr || !d->StrictReading()) {
        return;
    }
    const String name = ref->GetNodeValue();
    uint32_t code = 0;
    if (XMLIsPredefinedEntity(name) || XMLEntityValueIsNumeric(name, code)) {
        return;
    }
    TVrXMLDOMDocumentType* dt = d->DocumentType();
    if (dt == nullptr || !dt->DeclaresEntity(name)) {
        d->EnsureParser().RaiseExc(u"the entity \"" + name + u"\" is not declared in the document");
    }
}
}  // namespace


String XMLEntityReplacement(const String& value) {
    uint32_t code = 0;
    if (value == u"apos") {
        return u"'";
    }
    if (value == u"amp") {
        return u"&";
    }
    if (value == u"lt") {
        return u"<";
    }
    if (value == u"gt") {
        return u">";
    }
    if (value == u"quot") {
        return u"\"";
    }
    if (XMLEntityValueIsNumeric(value, code)) {
        return XMLCodeToString(code);
    }
    return u"&" + value + u";";
}

// ---------------------------------------------------------------------------------------------------
// TVrXMLDOMAttr
// ---------------------------------------------------------------------------------------------------
String TVrXMLDOMAttr::GetNodeName() const { return fPrefix.empty() ? fNodeName.str() : fPrefix + u":" + fNodeName; }

void TVrXMLDOMAttr::ClearChilds() { TVrXMLDOMParentNode::ClearChilds(); }

TVrXMLDOMElement* TVrXMLDOMAttr::OwnerElement() const {
    if (fAttrOwner != nullptr && fAttrOwner->OwnerNode() != nullptr &&
        fAttrOwner->OwnerNode()->GetNodeType() == ELEMENT_NODE) {
        return static_cast<TVrXMLDOMElement*>(fAttrOwner->OwnerNode());
    }
    return nullptr;
}

String TVrXMLDOMAttr::GetNodeValue() const {
    String out;
    for (TVrXMLDOMNode* c = fFirstChild; c != nullptr; c = c->fNextSibling) {
        if (c->GetNodeType() == ENTITY_REFERENCE_NODE) {
            out += XMLReferenceText(c);
        } else {
            out += c->GetNodeValue();
        }
    }
    return out;
}

void TVrXMLDOMAttr::SetNodeValue(const String& value) {
    fSpecified = true;
    ClearChilds();
    TVrXMLDOMText* t = fOwnerDocument->CreateTextNode(value);
    AppendChild(t);
}

TVrXMLDOMNode* TVrXMLDOMAttr::CloneNode(bool deep, TVrXMLDOMDocument* aCloneOwner) {
    auto* a = new TVrXMLDOMAttr(aCloneOwner);
    a->fPrefix = fPrefix;
    a->fNodeName = fNodeName;
    a->fNamespaceURI = fNamespaceURI;
    a->fQuote = fQuote;
    a->fSpecified = fSpecified;
    if (deep) {
        for (TVrXMLDOMNode* c = fFirstChild; c != nullptr; c = c->fNextSibling) {
            a->AppendChild(c->CloneNode(true, aCloneOwner));
        }
    }
    return a;
}

bool TVrXMLDOMAttr::ParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload) {
    TVrXMLParser& p = Parser();
    if (reload) {
        p.SetSPos(fPosInStream);
        p.NextChar();
    } else {
        fPosInStream = static_cast<int32_t>(p.LastPos());
    }
    if (!p.ScanNMtok()) {
        return false;
    }
    if (p.Scanned() == u"xmlns") {
        fPrefix = p.InternName(p.Scanned());
        fNodeName.clear();
    } else {
        p.SplitName(p.Scanned(), fPrefix, fNodeName);
    }
    p.SkipBlank();
    if (p.sEOF() || p.Last() != u'=') {
        p.RaiseExc(u"TVrXMLDOMAttr: missing '='");
    }
    p.NextChar();
    p.SkipBlank();
    if (p.sEOF() || (p.Last() != u'\'' && p.Last() != u'"')) {
        p.RaiseExc(u"TVrXMLDOMAttr: quotes expected");
    }
    fQuote = p.Last();
    p.NextChar();
    if (reload) {
        ReloadChildrenFromStream(loadMode);
    } else {
        while (true) {
            if (p.sEOF()) {
                p.RaiseExc(u"TVrXMLDOMAttr: premature end of stream");
            }
            if (p.Last() == fQuote) {
                p.NextChar();
                break;
            }
            TVrXMLDOMNode* child;
            if (p.Last() == u'&') {
                child = fOwnerDocument->CreateEntityReference(u" ");
                AppendChild(child);
                if (!child->SafeParseFromStream(loadMode, false)) {
                    break;
                }
                RefuseUndeclaredEntity(child);
                // XML 1.0 section 3.1: what an attribute value refers to may not hold "<".
                const String& name = child->GetNodeValue();
                TVrXMLDOMDocumentType* dt = fOwnerDocument->DocumentType();
                uint32_t code = 0;
                if (dt != nullptr && !XMLIsPredefinedEntity(name) && !XMLEntityValueIsNumeric(name, code) &&
                    dt->HoldsMarkup(name)) {
                    p.RaiseExc(u"TVrXMLDOMAttr: entity \"" + name + u"\" holds \"<\"");
                }
            } else {
                child = fOwnerDocument->CreateTextNode(String());
                AppendChild(child);
                if (!child->SafeParseFromStream(kXMLLoadAll, false)) {
                    if (!p.sEOF() && p.Last() == 0) {
                        p.RaiseExc(u"the document holds the character U+0000, which XML 1.0 does not allow");
                    }
                    break;
                }
            }
        }
    }
    p.SkipBlank();
    fLenInStream = static_cast<int32_t>((p.sEOF() ? p.GetSPos() : p.LastPos()) - fPosInStream);
    return true;
}

void TVrXMLDOMAttr::InternalSaveToStream(TVrXMLCanonicalizationMethod method) {
    TVrXMLParser& p = Parser();
    if (fNodeName.empty() || fPrefix.empty()) {
        p.Write(fPrefix);
        p.Write(fNodeName);
    } else {
        p.Write(fPrefix);
        p.Write(u':');
        p.Write(fNodeName);
    }
    const bool plain = method == xcmNone || method == xcmMinCanon;
    const char16_t quote = plain ? fQuote : u'"';
    p.Write(u'=');
    p.Write(quote);
    // A value the DTD types as other than CDATA is read with its spaces trimmed and collapsed
    // (XML 1.0 section 3.3.3); the canonical form shows it so.
    TVrXMLDOMElement* owner = OwnerElement();
    TVrXMLDOMDocumentType* dt = fOwnerDocument != nullptr ? fOwnerDocument->DocumentType() : nullptr;
    if (!plain && fFirstChild != nullptr && owner != nullptr && dt != nullptr &&
        dt->IsTokenizedAttribute(owner->GetNodeName(), GetNodeName())) {
        String collapsed;
        for (char16_t ch : GetNodeValue()) {
            if (ch == u' ') {
                if (!collapsed.empty() && collapsed.back() != u' ') collapsed += ch;
            } else {
                collapsed += ch;
            }
        }
        while (!collapsed.empty() && collapsed.back() == u' ') collapsed.pop_back();
        NormalizaAndSaveTextToStream(fFirstChild, collapsed, method);
        p.Write(quote);
        return;
    }
    for (TVrXMLDOMNode* c = fFirstChild; c != nullptr; c = c->fNextSibling) {
        if (plain && fSpecified && c->GetNodeType() == TEXT_NODE) {
            // A value set by the program keeps its CR as a reference, so that it reads back unchanged.
            NormalizaAndSaveTextToStream(c, c->GetNodeValue(), xcmCanonComment, fQuote == u'\'');
        } else {
            c->SafeSaveToStream(method);
        }
    }
    p.Write(quote);
}

// ---------------------------------------------------------------------------------------------------
// TVrXMLDOMElement: attributes
// ---------------------------------------------------------------------------------------------------
TVrXMLDOMElement::TVrXMLDOMElement(TVrXMLDOMDocument* ownerDocument)
    : TVrXMLDOMParentNode(ownerDocument), fAttributes(ownerDocument, this) {}

TVrXMLDOMElement::~TVrXMLDOMElement() = default;

String TVrXMLDOMElement::GetNodeName() const { return fPrefix.empty() ? fNodeName.str() : fPrefix + u":" + fNodeName; }

namespace {
inline TVrXMLDOMAttr* AttrAt(const TVrXMLDOMNamedNodeMap* m, int32_t i) {
    return static_cast<TVrXMLDOMAttr*>(m->GetItem(i));
}
// Whether an attribute's node name equals name, without building the node name.
inline bool NodeNameIs(const TVrXMLDOMAttr* a, const String& name) {
    if (a->fPrefix.empty()) {
        return a->fNodeName == name;
    }
    return name.size() == a->fPrefix.size() + 1 + a->fNodeName.size() &&
           name.compare(0, a->fPrefix.size(), a->fPrefix) == 0 && name[a->fPrefix.size()] == u':' &&
           name.compare(a->fPrefix.size() + 1, String::npos, a->fNodeName) == 0;
}
inline TVrXMLDOMElement* ParentElement(const TVrXMLDOMNode* n) {
    TVrXMLDOMNode* p = n->fParentNode;
    return p != nullptr && p->GetNodeType() == ELEMENT_NODE ? static_cast<TVrXMLDOMElement*>(p) : nullptr;
}
}  // namespace

TVrXMLDOMAttr* TVrXMLDOMElement::GetAttributeNode(const String& aName) const {
    const int32_t n = fAttributes->GetLength();
    for (int32_t i = 0; i < n; ++i) {
        TVrXMLDOMAttr* a = AttrAt(fAttributes.get(), i);
        if (NodeNameIs(a, aName)) {
            return a;
        }
    }
    return nullptr;
}

String TVrXMLDOMElement::GetAttribute(const String& aName) const {
    TVrXMLDOMAttr* a = GetAttributeNode(aName);
    return a != nullptr ? a->GetNodeValue() : String();
}

void TVrXMLDOMElement::SetAttribute(const String& aName, const String& aValue) {
    if (aName == u"xmlns") {
        SetAttributeNS(String(), u"xmlns", aValue);
        return;
    }
    const String prefix = nsGetPrefix(aName);
    if (!prefix.empty()) {
        SetAttributeNS(GetCurrentNSURI(prefix), aName, aValue);
        return;
    }
    if (aName.empty()) {
        throw EXMLDOMSyntax(kXMLErrEmptyName, u"SetAttribute w/ empty name");
    }
    const int32_t n = fAttributes->GetLength();
    for (int32_t i = 0; i < n; ++i) {
        TVrXMLDOMAttr* a = AttrAt(fAttributes.get(), i);
        if (a->fNamespaceURI.empty() && NodeNameIs(a, aName)) {
            a->SetNodeValue(aValue);
            return;
        }
    }
    TVrXMLDOMAttr* a = fOwnerDocument->CreateAttribute(aName);
    a->SetNodeValue(aValue);
    fAttributes->Append(a);
}

void TVrXMLDOMElement::RemoveAttribute(const String& aName) {
    const int32_t n = fAttributes->GetLength();
    for (int32_t i = 0; i < n; ++i) {
        if (NodeNameIs(AttrAt(fAttributes.get(), i), aName)) {
            delete fAttributes->ExtractAt(i);
            return;
        }
    }
}

TVrXMLDOMAttr* TVrXMLDOMElement::SetAttributeNode(TVrXMLDOMAttr* aNewAttr) {
    const String name = aNewAttr->GetNodeName();
    const int32_t n = fAttributes->GetLength();
    for (int32_t i = 0; i < n; ++i) {
        TVrXMLDOMAttr* a = AttrAt(fAttributes.get(), i);
        if (NodeNameIs(a, name)) {
            aNewAttr->fRelativeIndex = a->fRelativeIndex;
            fAttributes->SetItem(i, aNewAttr);
            a->fRelativeIndex = 0;
            return a;
        }
    }
    fAttributes->Append(aNewAttr);
    return nullptr;
}

TVrXMLDOMAttr* TVrXMLDOMElement::SetAttributeNodeNS(TVrXMLDOMAttr* aNewAttr) {
    const int32_t n = fAttributes->GetLength();
    for (int32_t i = 0; i < n; ++i) {
        TVrXMLDOMAttr* a = AttrAt(fAttributes.get(), i);
        if (a->fNamespaceURI == aNewAttr->fNamespaceURI && a->fNodeName == aNewAttr->fNodeName) {
            aNewAttr->fRelativeIndex = a->fRelativeIndex;
            fAttributes->SetItem(i, aNewAttr);
            a->fRelativeIndex = 0;
            return a;
        }
    }
    fAttributes->Append(aNewAttr);
    return nullptr;
}

TVrXMLDOMAttr* TVrXMLDOMElement::RemoveAttributeNode(TVrXMLDOMAttr* aOldAttr) {
    const int32_t i = fAttributes->IndexOf(aOldAttr);
    if (i < 0) {
        return nullptr;
    }
    return static_cast<TVrXMLDOMAttr*>(fAttributes->ExtractAt(i));
}

TVrXMLDOMAttr* TVrXMLDOMElement::GetAttributeNodeNS(const String& aNSURI, const String& aName) const {
    const int32_t n = fAttributes->GetLength();
    for (int32_t i = 0; i < n; ++i) {
        TVrXMLDOMAttr* a = AttrAt(fAttributes.get(), i);
        if (a->fNamespaceURI == aNSURI && a->fNodeName == aName) {
            return a;
        }
    }
    return nullptr;
}

String TVrXMLDOMElement::GetAttributeNS(const String& aNSURI, const String& aName) const {
    TVrXMLDOMAttr* a = GetAttributeNodeNS(aNSURI, aName);
    return a != nullptr ? a->GetNodeValue() : String();
}

void TVrXMLDOMElement::RemoveAttributeNS(const String& aNSURI, const String& aName) {
    const int32_t n = fAttributes->GetLength();
    for (int32_t i = 0; i < n; ++i) {
        TVrXMLDOMAttr* a = AttrAt(fAttributes.get(), i);
        if (a->fNamespaceURI == aNSURI && a->fNodeName == aName) {
            delete fAttributes->ExtractAt(i);
            return;
        }
    }
}

void TVrXMLDOMElement::SetAttributeNS(const String& aNSURI, const String& aName, const String& aValue) {
    const int32_t n = fAttributes->GetLength();
    for (int32_t i = 0; i < n; ++i) {
        TVrXMLDOMAttr* a = AttrAt(fAttributes.get(), i);
        const bool defaultDecl = a->fPrefix == u"xmlns" && a->fNodeName.empty();
        if (a->fNamespaceURI == aNSURI && (NodeNameIs(a, aName) || (aName == u"xmlns" && defaultDecl))) {
            a->SetNodeValue(aValue);
            if (defaultDecl) {
                fNamespaceURI = aValue;
            }
            UpdatePrefix(true);
            return;
        }
    }
    String prefix;
    String local;
    if (aName == u"xmlns") {
        prefix = u"xmlns";
    } else {
        const size_t colon = aName.find(u':');
        if (colon == String::npos) {
            local = aName;
        } else {
            prefix = aName.substr(0, colon);
            local = aName.substr(colon + 1);
        }
        if (local.empty() && prefix != u"xmlns") {
            throw EXMLDOMSyntax(kXMLErrEmptyName, u"SetAttributeNS w/ empty name");
        }
    }
    auto* a = new TVrXMLDOMAttr(fOwnerDocument);
    a->fNamespaceURI = aNSURI;
    a->fPrefix = prefix;
    a->fNodeName = local;
    a->SetNodeValue(aValue);
    fAttributes->Append(a);
    if (prefix == u"xmlns" && local.empty() && fNamespaceURI.empty()) {
        fNamespaceURI = aValue;
    }
    UpdatePrefix(true);
}

TVrXMLDOMNodeList* TVrXMLDOMElement::GetElementsByTagName(const String& aName) {
    return new TVrXMLDOMNodeList(this, aName, false);
}

TVrXMLDOMNodeList* TVrXMLDOMElement::GetElementsByTagNameNS(const String& aNSURI, const String& aName) {
    return new TVrXMLDOMNodeList(this, aNSURI, aName, false);
}

// ---------------------------------------------------------------------------------------------------
// Namespaces
// ---------------------------------------------------------------------------------------------------
TVrXMLDOMAttr* TVrXMLDOMElement::FindDecl(const String& declaredPrefix) const {
    const int32_t n = fAttributes->GetLength();
    for (int32_t i = 0; i < n; ++i) {
        TVrXMLDOMAttr* a = AttrAt(fAttributes.get(), i);
        if (a->fPrefix.size() == 5 && a->fPrefix == u"xmlns" && a->fNodeName == declaredPrefix) {
            return a;
        }
    }
    return nullptr;
}

String TVrXMLDOMElement::GetCurrentNSURI(const String& s) const {
    if (s == u"xmlns") {
        return String();
    }
    // A declaration the internal subset supplies as an attribute default binds as a written one
    // does; the copies the exclusive forms write see only the declarations they render.
    const TVrXMLDOMDocumentType* dt = nullptr;
    String declName;
    if (!fExclCanon && fOwnerDocument != nullptr) {
        dt = fOwnerDocument->DocumentType();
        if (dt != nullptr && !dt->DefAttrs().empty()) {
            declName = s.empty() ? String(u"xmlns") : u"xmlns:" + s;
            if (!dt->DefaultsAttribute(declName)) {
                dt = nullptr;
            }
        } else {
            dt = nullptr;
        }
    }
    for (const TVrXMLDOMElement* e = this; e != nullptr; e = ParentElement(e)) {
        if (TVrXMLDOMAttr* a = e->FindDecl(s)) {
            return a->GetNodeValue();
        }
        if (dt != nullptr && !e->fExclCanon) {
            if (const String* v = dt->DefaultAttribute(e->GetNodeName(), declName)) {
                return *v;
            }
        }
    }
    if (s == u"xml") {
        return kXMLNamespaceURI;
    }
    return String();
}

void TVrXMLDOMElement::FixNamespaces() {
    if (GetCurrentNSURI(fPrefix) != fNamespaceURI) {
        SetAttributeNS(String(), u"xmlns:" + fPrefix, fNamespaceURI);
    }
    const int32_t n = fAttributes->GetLength();
    std::vector<TVrXMLDOMAttr*> present;
    for (int32_t i = 0; i < n; ++i) {
        present.push_back(AttrAt(fAttributes.get(), i));
    }
    for (TVrXMLDOMAttr* a : present) {
        if (a->fPrefix.empty() || a->fPrefix == u"xmlns") {
            continue;
        }
        if (GetCurrentNSURI(a->fPrefix) != a->fNamespaceURI && FindDecl(a->fPrefix) == nullptr) {
            SetAttributeNS(String(), u"xmlns:" + a->fPrefix, a->fNamespaceURI);
        }
    }
}

void TVrXMLDOMElement::SetAbsentNS() {
    // Pre-order over the element subtree without recursion.
    TVrXMLDOMNode* n = this;
    while (n != nullptr) {
        if (n->GetNodeType() == ELEMENT_NODE) {
            auto* e = static_cast<TVrXMLDOMElement*>(n);
            if (!e->fExclCanon) {
                e->FixNamespaces();
            }
            if (e->GetFirstChild() != nullptr) {
                n = e->GetFirstChild();
                continue;
            }
        }
        while (n != this && n->fNextSibling == nullptr) {
            n = n->fParentNode;
        }
        if (n == this) {
            break;
        }
        n = n->fNextSibling;
    }
}

bool TVrXMLDOMElement::FindDeclaredPrefix(const String& uri, bool nonEmptyOnly, String& prefix) const {
    for (const TVrXMLDOMElement* e = this; e != nullptr; e = ParentElement(e)) {
        const int32_t n = e->fAttributes->GetLength();
        for (int32_t i = 0; i < n; ++i) {
            TVrXMLDOMAttr* a = AttrAt(e->fAttributes.get(), i);
            if (a->fPrefix != u"xmlns" || (nonEmptyOnly && a->fNodeName.empty())) {
                continue;
            }
            if (a->GetNodeValue() == uri && GetCurrentNSURI(a->fNodeName) == uri) {
                prefix = a->fNodeName;
                return true;
            }
        }
    }
    return false;
}

void TVrXMLDOMElement::UpdatePrefix(bool recursive) {
    if (fDisablePrefixUpdate) {
        return;
    }
    const String u = GetCurrentNSURI(fPrefix);
    if (fNamespaceURI.empty()) {
        fNamespaceURI = u;
    } else if (fNamespaceURI != u) {
        if (GetCurrentNSURI(String()) == fNamespaceURI) {
            fPrefix.clear();
        } else {
            String p;
            if (FindDeclaredPrefix(fNamespaceURI, false, p)) {
                fPrefix = p;
            }
        }
    }
    const int32_t n = fAttributes->GetLength();
    for (int32_t i = 0; i < n; ++i) {
        TVrXMLDOMAttr* a = AttrAt(fAttributes.get(), i);
        if (a->fPrefix == u"xmlns") {
            continue;
        }
        const String au = a->fPrefix.empty() ? String() : GetCurrentNSURI(a->fPrefix);
        if (!a->fNamespaceURI.empty() && a->fNamespaceURI != au) {
            String p;
            if (FindDeclaredPrefix(a->fNamespaceURI, true, p)) {
                a->fPrefix = p;
            }
        } else {
            a->fNamespaceURI = au;
        }
    }
    if (recursive) {
        for (TVrXMLDOMNode* c = fFirstChild; c != nullptr; c = c->fNextSibling) {
            if (c->GetNodeType() == ELEMENT_NODE) {
                static_cast<TVrXMLDOMElement*>(c)->UpdatePrefix(true);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Content
// ---------------------------------------------------------------------------------------------------
void TVrXMLDOMElement::SetTextContent(const String& value) {
    ClearChilds();
    String run;
    auto flush = [&]() {
        if (!run.empty()) {
            AppendChild(fOwnerDocument->CreateTextNode(run));
            run.clear();
        }
    };
    for (char16_t c : value) {
        if (c == u'<' || c == u'&' || c == 0) {
            flush();
            TVrXMLDOMEntityReference* r = fOwnerDocument->CreateEntityReference(u" ");
            r->SetNodeValue(c == u'<' ? u"lt" : c == u'&' ? u"amp" : u"0");
            AppendChild(r);
        } else {
            run.push_back(c);
        }
    }
    flush();
}

String TVrXMLDOMElement::InnerText(const String& separator) {
    String out;
    for (TVrXMLDOMNode* c = fFirstChild; c != nullptr; c = c->fNextSibling) {
        switch (c->GetNodeType()) {
            case TEXT_NODE:
            case CDATA_SECTION_NODE: {
                auto* t = static_cast<TVrXMLDOMCharacterData*>(c);
                if (!t->fLoaded) {
                    t->ReloadData(kXMLLoadAll);
                }
                out += t->fNodeValue;
                break;
            }
            case ENTITY_REFERENCE_NODE:
                out += XMLReferenceText(c);
                break;
            case ELEMENT_NODE:
                out += separator + static_cast<TVrXMLDOMElement*>(c)->InnerText(separator) + separator;
                break;
            default:
                break;
        }
    }
    return out;
}

String TVrXMLDOMElement::GetInnerXML() {
    if (fFirstChild == nullptr) {
        return String();
    }
    TVrXMLStringOutput out(fOwnerDocument);
    SaveChildrenToStream(xcmNone);
    return out.Text();
}

void TVrXMLDOMElement::SetInnerXML(const String& value) {
    while (fFirstChild != nullptr) {
        RemoveChild(fFirstChild);
    }
    if (value.empty()) {
        return;
    }
    TVrXMLDOMDocument* d = fOwnerDocument;
    const bool hadParser = d->HasParser();
    TVrXMLParser& p = d->EnsureParser();
    TVrXMLStringCodec codec;
    codec.SetData(value);
    TVrXMLCodec* oldCodec = p.fDocEnc;
    const int64_t oldPos = p.LastPos();
    const bool oldEOF = p.sEOF();
    const int32_t oldDepth = d->fDepth;
    p.fDocEnc = &codec;
    auto restore = [&]() {
        p.fDocEnc = oldCodec;
        p.ClearPushedList();
        d->fDepth = oldDepth;
        if (!hadParser) {
            d->fParser.reset();
        } else if (oldCodec != nullptr) {
            p.SetSPos(oldPos);
            if (!oldEOF && !oldCodec->GetSEOF()) {
                p.NextChar();
            }
        }
    };
    fParsingInner = true;
    try {
        p.SetSPos(0);
        p.NextChar();
        ParseInnerXMLFromStream(kXMLLoadAll);
    } catch (...) {
        fParsingInner = false;
        restore();
        throw;
    }
    fParsingInner = false;
    restore();
}

// ---------------------------------------------------------------------------------------------------
// Parsing
// ---------------------------------------------------------------------------------------------------
bool TVrXMLDOMElement::ParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload) {
    TVrXMLParser& p = Parser();
    if (reload) {
        p.SetSPos(fPosInStream);
        p.NextChar();
    } else {
        fPosInStream = static_cast<int32_t>(p.LastPos());
    }
    if (p.sEOF() || p.Last() != u'<') {
        return false;
    }
    p.NextChar();
    if (!p.ScanNMtok()) {
        return false;
    }
    const TVrXMLName tagName = p.InternName(p.Scanned());
    if (reload) {
        const String qname = GetNodeName();
        if (!ReloadChildrenFromStream(loadMode)) {
            p.RaiseExc(u"Can't reload children of \"" + qname + u"\"");
        }
        const int32_t n = fAttributes->GetLength();
        for (int32_t i = 0; i < n; ++i) {
            fAttributes->GetItem(i)->SafeParseFromStream(loadMode, true);
        }
        return true;
    }
    fNodeName = tagName;
    fPrefix.clear();
    bool empty = false;
    std::unordered_set<String> seen;
    while (true) {
        p.SkipBlank();
        if (p.sEOF()) {
            p.RaiseExc(u"TVrXMLDOMElement: premature end of stream");
        }
        if (p.Last() == u'/') {
            if (!p.CheckFor(u"/>", false)) {
                p.RaiseExc(u"TVrXMLDOMElement: name expected");
            }
            empty = true;
            break;
        }
        if (p.Last() == u'>') {
            p.NextChar();
            break;
        }
        if (!isXMLnmtok1(p.Last())) {
            p.RaiseExc(u"TVrXMLDOMElement: name expected");
        }
        std::unique_ptr<TVrXMLDOMAttr> a(fOwnerDocument->CreateAttributeNS(String(), u" "));
        a->SafeParseFromStream(loadMode, false);
        // A repeated attribute makes the document not well-formed; one of the values would be lost.
        if (!seen.insert(a->GetNodeName()).second) {
            p.RaiseExc(u"TVrXMLDOMElement: duplicate attribute \"" + a->GetNodeName() + u"\"");
        }
        a->fAttrOwner = fAttributes.get();
        fAttributes->Append(a.release());
    }
    const int32_t n = fAttributes->GetLength();
    const bool strict = fOwnerDocument->StrictReading();
    for (int32_t i = 0; i < n; ++i) {
        TVrXMLDOMAttr* a = AttrAt(fAttributes.get(), i);
        if (!a->fPrefix.empty() && a->fPrefix != u"xmlns") {
            a->fNamespaceURI = p.InternName(GetCurrentNSURI(a->fPrefix));
            if (strict && a->fNamespaceURI.empty()) {
                p.RaiseExc(u"the namespace prefix \"" + a->fPrefix + u"\" of the attribute \"" + a->GetNodeName() +
                           u"\" is not declared");
            }
        }
    }
    if (strict) {
        const size_t colon = tagName.str().find(u':');
        if (colon != String::npos && GetCurrentNSURI(tagName.str().substr(0, colon)).empty()) {
            p.RaiseExc(u"the namespace prefix \"" + tagName.str().substr(0, colon) + u"\" of the element \"" +
                       tagName.str() + u"\" is not declared");
        }
    }
    if (!empty) {
        ParseInnerXMLFromStream(loadMode);
    }
    p.SplitName(tagName, fPrefix, fNodeName);
    fNamespaceURI = p.InternName(GetCurrentNSURI(fPrefix));
    fLenInStream = static_cast<int32_t>((p.sEOF() ? p.GetSPos() : p.LastPos()) - fPosInStream);
    return true;
}

void TVrXMLDOMElement::ParseInnerXMLFromStream(TVrXMLDelayLoadMode loadMode) {
    TVrXMLParser& p = Parser();
    TVrXMLDOMDocument* d = fOwnerDocument;
    if (++d->fDepth > kXMLMaxDepth) {
        p.RaiseExc(u"TVrXMLDOMElement: elements nested too deeply");
    }
    bool closed = false;
    while (!p.sEOF()) {
        const int64_t pos = p.LastPos();
        const int32_t k = p.CheckForMulti({tkEndTag, tkPI, tkCDATA, tkComment, tkAmp}, false);
        if (k == tkEndTag && fParsingInner) {
            p.RaiseExc(u"TVrXMLDOMElement: unexpected end tag");
        }
        if (k == tkEndTag) {
            closed = true;
            break;
        }
        TVrXMLDOMNode* node;
        switch (k) {
            case tkPI:
                node = d->CreateProcessingInstruction(u" ", String());
                break;
            case tkCDATA:
                node = d->CreateCDATASection(String());
                break;
            case tkComment:
                node = d->CreateComment(String());
                break;
            case tkAmp:
                node = d->CreateEntityReference(u" ");
                break;
            default:
                if (p.Last() == u'<') {
                    node = d->CreateElementNS(String(), u" ");
                } else {
                    node = d->CreateTextNode(String());
                }
                break;
        }
        AppendChild(node);
        if (k >= 0) {
            p.SetSPos(pos);
            p.NextChar();
        }
        if (!node->SafeParseFromStream(loadMode, false)) {
            if (node->GetNodeType() == ELEMENT_NODE) {
                p.RaiseExc(u"TVrXMLDOMElement: name expected");
            }
            if (node->GetNodeType() == TEXT_NODE && !p.sEOF() && p.Last() == 0) {
                p.RaiseExc(u"the document holds the character U+0000, which XML 1.0 does not allow");
            }
            break;
        }
        if (k == tkAmp) {
            RefuseUndeclaredEntity(node);
            ReadEntityContent(static_cast<TVrXMLDOMEntityReference*>(node));
        }
    }
    --d->fDepth;
    if (!closed) {
        // Only the content given to SetInnerXML may end without an end tag.
        if (fParsingInner) {
            return;
        }
        p.RaiseExc(u"TVrXMLDOMElement: premature end of stream");
    }
    const TVrXMLName startName = fNodeName;
    if (!p.ScanNMtok() || p.Scanned() != startName.str()) {
        p.RaiseExc(u"TVrXMLDOMElement: closing tag name mismatch: [" + startName + u"] vs [" + p.Scanned() + u"]");
    }
    p.SkipBlank();
    if (p.sEOF() || p.Last() != u'>') {
        p.RaiseExc(u"TVrXMLDOMElement: \">\" expected");
    }
    p.NextChar();
}

void TVrXMLDOMElement::ReadEntityContent(TVrXMLDOMEntityReference* ref) {
    const String& name = ref->fNodeValue;
    TVrXMLDOMDocument* d = fOwnerDocument;
    TVrXMLDOMDocumentType* dt = d->DocumentType();
    uint32_t code = 0;
    if (dt == nullptr || XMLIsPredefinedEntity(name) || XMLEntityValueIsNumeric(name, code) || !dt->HoldsMarkup(name)) {
        return;  // text only: the reference stands for it (written out by the canonical forms)
    }
    TVrXMLParser& p = Parser();
    if (std::find(d->fOpenEntities.begin(), d->fOpenEntities.end(), name) != d->fOpenEntities.end()) {
        p.RaiseExc(u"TVrXMLDOMEntityReference: entity \"" + name + u"\" refers to itself");
    }
    // Read as content in this element's place (XML 1.0 section 4.4.2), within the document's budget
    // for inserted text, so that repeated references cannot blow the tree up.
    TVrXMLStringCodec codec;
    codec.SetData(dt->ReplacementText(name));
    p.fPushBudget -= codec.GetSSize();
    if (p.fPushBudget < 0) {
        p.RaiseExc(u"entity expansion limit exceeded");
    }
    const bool wasInner = fParsingInner;
    TVrXMLParser::TDetour saved = p.Detour(&codec);
    d->fOpenEntities.push_back(name);
    fParsingInner = true;
    try {
        ParseInnerXMLFromStream(kXMLLoadAll);
    } catch (...) {
        fParsingInner = wasInner;
        d->fOpenEntities.pop_back();
        p.Return(saved);
        throw;
    }
    fParsingInner = wasInner;
    d->fOpenEntities.pop_back();
    p.Return(saved);
    for (TVrXMLDOMNode* n = ref->fNextSibling; n != nullptr; n = n->fNextSibling) {
        n->fFromEntity = true;
    }
    ref->fExpanded = true;
}

// ---------------------------------------------------------------------------------------------------
// Plain writing and cloning
// ---------------------------------------------------------------------------------------------------
void TVrXMLDOMElement::InternalSaveToStream(TVrXMLCanonicalizationMethod method) {
    if (method != xcmNone && method != xcmMinCanon) {
        WriteCanonical(method);
        return;
    }
    if (!fExclCanon) {
        FixNamespaces();
    }
    TVrXMLParser& p = Parser();
    const TVrXMLName prefix = fPrefix, local = fNodeName;  // as they stand when the start tag is written
    p.Write(u'<');
    WriteQName(p, prefix, local);
    const int32_t n = fAttributes->GetLength();
    for (int32_t i = 0; i < n; ++i) {
        p.Write(u' ');
        fAttributes->GetItem(i)->SafeSaveToStream(method);
    }
    if (fFirstChild == nullptr) {
        p.Write(u"/>");
        return;
    }
    p.Write(u'>');
    SaveChildrenToStream(method);
    p.Write(u"</");
    WriteQName(p, prefix, local);
    p.Write(u'>');
}

TVrXMLDOMNode* TVrXMLDOMElement::CloneNode(bool deep, TVrXMLDOMDocument* aCloneOwner) {
    auto* e = new TVrXMLDOMElement(aCloneOwner);
    e->fPrefix = fPrefix;
    e->fNamespaceURI = fNamespaceURI;
    e->fNodeName = fNodeName;
    const int32_t n = fAttributes->GetLength();
    for (int32_t i = 0; i < n; ++i) {
        e->fAttributes->Append(fAttributes->GetItem(i)->CloneNode(true, aCloneOwner));
    }
    if (deep) {
        for (TVrXMLDOMNode* c = fFirstChild; c != nullptr; c = c->fNextSibling) {
            TVrXMLDOMNode* copy = e->AppendChild(c->CloneNode(true, aCloneOwner), true);
            copy->fFromEntity = c->fFromEntity;
        }
    }
    return e;
}

}  // namespace vr
