// Attributes and elements read from the document stream and written back as plain text: the
// parsing of start tags, attributes, content and entity content, inner XML, plain writing.
#include <algorithm>
#include <memory>
#include <unordered_set>

#include "signing/xml/xml_dom.h"

namespace vr {

namespace {
// A reference to an entity the document does not declare stands for nothing here; a verifier that
// reads an external subset may read it otherwise.
void RefuseUndeclaredEntity(const TVrXMLDOMNode* ref) {
    TVrXMLDOMDocument* d = ref->OwnerDocument();
    // Only strict reading refuses an unknown name. Otherwise the reference stays in the tree, and
    // XMLReferenceText later gives it back as "&name;".
    if (d == nullptr || !d->StrictReading()) {
        return;
    }
    const String name = ref->GetNodeValue();
    uint32_t code = 0;
    // Character references and the five predefined names need no declaration, so they pass before
    // the DOCTYPE is looked at. A document without a DOCTYPE can still use them in strict reading,
    // while any other name there is refused.
    if (XMLIsPredefinedEntity(name) || XMLEntityValueIsNumeric(name, code)) {
        return;
    }
    TVrXMLDOMDocumentType* dt = d->DocumentType();
    if (dt == nullptr || !dt->DeclaresEntity(name)) {
        d->EnsureParser().RaiseExc(u"the entity \"" + name + u"\" is not declared in the document");
    }
}
// The cast is unchecked: it relies on the map holding attribute nodes only.
inline TVrXMLDOMAttr* AttrAt(const TVrXMLDOMNamedNodeMap* m, int32_t i) {
    return static_cast<TVrXMLDOMAttr*>(m->GetItem(i));
}
}  // namespace

// ---------------------------------------------------------------------------------------------------
// TVrXMLDOMAttr: parsing and plain writing
// ---------------------------------------------------------------------------------------------------
bool TVrXMLDOMAttr::ParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload) {
    TVrXMLParser& p = Parser();
    // On a first read the current character is already the first one of the name, and its position
    // is recorded. A reload seeks back to that position and calls NextChar to make the same
    // character current again, so both paths continue alike.
    if (reload) {
        p.SetSPos(fSpan.pos);
        p.NextChar();
    } else {
        fSpan.pos = static_cast<int32_t>(p.LastPos());
    }
    if (!p.ScanNMtok()) {
        return false;
    }
    // A default declaration is stored with "xmlns" as its prefix and no local name.
    // IsNamespaceDecl, which looks only at the prefix, therefore holds for it too, and the writer
    // has to leave out the colon when either half is empty.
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
    // The opening quote decides which character ends the value, and it is kept so that plain
    // writing can use the same one again.
    fQuote = p.Last();
    p.NextChar();
    if (reload) {
        ReloadChildrenFromStream(loadMode);
    } else {
        // The value becomes a run of child nodes, each appended before it is read. For example,
        // a&amp;b gives a text node, a reference node and another text node. The loop ends at the
        // matching quote, which is consumed here; the other kind of quote is ordinary text.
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
                child = OwnerDocument()->CreateEntityReference(u" ");
                AppendChild(child);
                if (!child->SafeParseFromStream(loadMode, false)) {
                    break;
                }
                RefuseUndeclaredEntity(child);
                // XML 1.0 section 3.1: what an attribute value refers to may not hold "<".
                const String& name = child->GetNodeValue();
                TVrXMLDOMDocumentType* dt = OwnerDocument()->DocumentType();
                uint32_t code = 0;
                if (dt != nullptr && !XMLIsPredefinedEntity(name) && !XMLEntityValueIsNumeric(name, code) &&
                    dt->HoldsMarkup(name)) {
                    p.RaiseExc(u"TVrXMLDOMAttr: entity \"" + name + u"\" holds \"<\"");
                }
            } else {
                child = OwnerDocument()->CreateTextNode(String());
                AppendChild(child);
                // The text is loaded in full whatever loadMode says. When the read fails, a
                // current character of 0 before the end of the stream means a real U+0000 in the
                // input and is reported as such.
                if (!child->SafeParseFromStream(kXMLLoadAll, false)) {
                    if (!p.sEOF() && p.Last() == 0) {
                        p.RaiseExc(u"the document holds the character U+0000, which XML 1.0 does not allow");
                    }
                    break;
                }
            }
        }
    }
    // Blanks after the closing quote are skipped before the length is taken, so the span includes
    // them. At the end of the stream there is no current character to measure from, hence GetSPos
    // instead of LastPos.
    p.SkipBlank();
    fSpan.len = static_cast<int32_t>((p.sEOF() ? p.GetSPos() : p.LastPos()) - fSpan.pos);
    return true;
}

// Writes name, equals sign and quoted value. The two plain methods keep the quote of the source,
// while every canonical method writes a double quote. The children supply the value, except for
// tokenized attributes, whose whole value is rebuilt and written in one piece.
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
    TVrXMLDOMDocumentType* dt = OwnerDocument() != nullptr ? OwnerDocument()->DocumentType() : nullptr;
    if (!plain && fFirstChild != nullptr && owner != nullptr && dt != nullptr &&
        dt->IsTokenizedAttribute(owner->GetNodeName(), GetNodeName())) {
        // Leading spaces are dropped because the result is still empty, a space after a space is
        // dropped, and the one possible space at the end is popped afterwards. With two spaces, a,
        // three spaces, b and one space as input, the result is "a b".
        String collapsed;
        for (char16_t ch : GetNodeValue()) {
            if (ch == u' ') {
                if (!collapsed.empty() && collapsed.back() != u' ') collapsed += ch;
            } else {
                collapsed += ch;
            }
        }
        while (!collapsed.empty() && collapsed.back() == u' ')
            collapsed.pop_back();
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
// Parsing
// ---------------------------------------------------------------------------------------------------
bool TVrXMLDOMElement::ParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload) {
    TVrXMLParser& p = Parser();
    // The recorded position is that of the "<", so after the seek and NextChar a reload meets the
    // same check for "<" as a first read.
    if (reload) {
        p.SetSPos(StreamPos());
        p.NextChar();
    }
    const int64_t start = reload ? StreamPos() : p.LastPos();
    if (p.sEOF() || p.Last() != u'<') {
        return false;
    }
    p.NextChar();
    if (!p.ScanNMtok()) {
        return false;
    }
    const TVrXMLName& tagName = p.InternName(p.Scanned());  // the reader's table keeps it in place
    // A reload keeps the name and the attribute list the element already has. Only the children
    // are loaded again, and then each attribute reads itself again from its own recorded position.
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
    // While the content is read the element is known by the name as written (the end tag's).
    fName = p.ElementName(TVrXMLName(), tagName, TVrXMLName());
    // Set by "/>", in which case no content is read and no end tag is expected.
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
        // The unique_ptr owns the attribute until Append takes it over, so an error raised while
        // it is read, or for a duplicate, frees it. The name " " is a placeholder that parsing
        // replaces.
        std::unique_ptr<TVrXMLDOMAttr> a(OwnerDocument()->CreateAttributeNS(String(), u" "));
        a->SafeParseFromStream(loadMode, false);
        // A repeated attribute makes the document not well-formed; one of the values would be lost.
        if (!seen.insert(a->GetNodeName()).second) {
            p.RaiseExc(u"TVrXMLDOMElement: duplicate attribute \"" + a->GetNodeName() + u"\"");
        }
        a->fAttrOwner = fAttributes.get();
        fAttributes->Append(a.release());
    }
    // Prefixes are resolved only once all attributes are in the map, because a declaration may
    // follow its use, as in <e p:a="1" xmlns:p="u"/>. Attributes without a prefix get no
    // namespace, and the declarations themselves are passed over.
    const int32_t n = fAttributes->GetLength();
    const bool strict = OwnerDocument()->StrictReading();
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
    // At this point fName still holds the whole tag name as its local part, so the prefix is cut
    // out by hand. Checking here reports an undeclared prefix before any of the content is read.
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
    // The end tag has been matched by now, so the name can be split: "a:b" becomes prefix "a" and
    // local name "b". Splitting it before the content was read would break the comparison in
    // ParseInnerXMLFromStream, which uses the local part as the full written name.
    TVrXMLName prefix, local;
    p.SplitName(tagName, prefix, local);
    const String uri = GetCurrentNSURI(prefix);
    fName = p.ElementName(prefix, local, uri.empty() ? TVrXMLName() : p.InternName(uri));
    // The span runs from the "<" to just after the end tag or "/>"; its start is where a reload
    // seeks to.
    SetStreamSpan(start, (p.sEOF() ? p.GetSPos() : p.LastPos()) - start);
    return true;
}

// Reads child nodes until the content ends, for three callers: an element's own content, the text
// of an entity, and the text given to SetInnerXML. With fParsingInner set, the content must end
// with its source and an end tag is an error; without it, the matching end tag is required and
// consumed.
void TVrXMLDOMElement::ParseInnerXMLFromStream(TVrXMLDelayLoadMode loadMode) {
    TVrXMLParser& p = Parser();
    TVrXMLDOMDocument* d = OwnerDocument();
    // The depth is kept in the document, so nested elements and entity content add up to one
    // count. A throw skips the decrement below, which is why SetInnerXML saves the depth and puts
    // it back.
    if (++d->fDepth > kXMLMaxDepth) {
        p.RaiseExc(u"TVrXMLDOMElement: elements nested too deeply");
    }
    bool closed = false;
    while (!p.sEOF()) {
        // CheckForMulti moves past the token it finds, so the position before it is kept. For all
        // tokens but the end tag the reader is set back to it further down, since each node
        // expects to read its own opening characters. After an end tag the reader stays where the
        // name begins.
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
        case tkPI: node = d->CreateProcessingInstruction(u" ", String()); break;
        case tkCDATA: node = d->CreateCDATASection(String()); break;
        case tkComment: node = d->CreateComment(String()); break;
        case tkAmp: node = d->CreateEntityReference(u" "); break;
        default:
            // Comments, CDATA sections, processing instructions and end tags have been matched
            // already, so a "<" left over can only open an element.
            if (p.Last() == u'<') {
                node = d->CreateElementNS(String(), u" ");
            } else {
                node = d->CreateTextNode(String());
            }
            break;
        }
        // An element about to be read takes its names from its own start tag: no prefix update now.
        AppendChild(node, true);
        if (k >= 0) {
            p.SetSPos(pos);
            p.NextChar();
        }
        // What a failed read means depends on the node: for an element the name is missing, for
        // text a current character of 0 is a U+0000 in the input. Any other failure leaves the
        // loop and ends in the check for a missing end tag.
        if (!node->SafeParseFromStream(loadMode, false)) {
            if (node->GetNodeType() == ELEMENT_NODE) {
                p.RaiseExc(u"TVrXMLDOMElement: name expected");
            }
            if (node->GetNodeType() == TEXT_NODE && !p.sEOF() && p.Last() == 0) {
                p.RaiseExc(u"the document holds the character U+0000, which XML 1.0 does not allow");
            }
            break;
        }
        // The reference is the last child at this moment, so nodes read from its replacement text
        // land directly behind it.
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
    const String& startName = NameLocal().str();  // the name as written (split below, once read)
    // The names are compared as written, prefix included, so <a:x> cannot be closed by </b:x> even
    // if both prefixes stand for the same namespace.
    if (!p.ScanNMtok() || p.Scanned() != startName) {
        p.RaiseExc(u"TVrXMLDOMElement: closing tag name mismatch: [" + startName + u"] vs [" + p.Scanned() + u"]");
    }
    p.SkipBlank();
    if (p.sEOF() || p.Last() != u'>') {
        p.RaiseExc(u"TVrXMLDOMElement: \">\" expected");
    }
    p.NextChar();
}

// Lets the parser read the replacement text in place of the document, appends the resulting nodes
// to this element, and then returns the parser to where it was.
void TVrXMLDOMElement::ReadEntityContent(TVrXMLDOMEntityReference* ref) {
    const String& name = ref->fNodeValue;
    TVrXMLDOMDocument* d = OwnerDocument();
    TVrXMLDOMDocumentType* dt = d->DocumentType();
    uint32_t code = 0;
    if (dt == nullptr || XMLIsPredefinedEntity(name) || XMLEntityValueIsNumeric(name, code) || !dt->HoldsMarkup(name)) {
        return;  // text only: the reference stands for it (written out by the canonical forms)
    }
    TVrXMLParser& p = Parser();
    // fOpenEntities lists the entities being read right now. An indirect loop is caught as well:
    // if a refers to b and b to a, the second a is still on the list.
    if (std::find(d->fOpenEntities.begin(), d->fOpenEntities.end(), name) != d->fOpenEntities.end()) {
        p.RaiseExc(u"TVrXMLDOMEntityReference: entity \"" + name + u"\" refers to itself");
    }
    // Read as content in this element's place (XML 1.0 section 4.4.2), within the document's budget
    // for inserted text, so that repeated references cannot blow the tree up.
    TVrXMLStringCodec codec;
    codec.SetData(dt->ReplacementText(name));
    // The size is charged before anything is read and is not given back afterwards, so ten
    // references to the same entity cost ten times its size.
    p.fPushBudget -= codec.GetSSize();
    if (p.fPushBudget < 0) {
        p.RaiseExc(u"entity expansion limit exceeded");
    }
    // The flag may already be true, within SetInnerXML or within another entity read into this
    // element, so its old value is saved instead of being reset to false. Setting it makes an end
    // tag in the replacement text an error: an entity cannot close an element opened outside it.
    const bool wasInner = fParsingInner;
    TVrXMLParser::TDetour saved = p.Detour(&codec);
    d->fOpenEntities.push_back(name);
    fParsingInner = true;
    try {
        ParseInnerXMLFromStream(kXMLLoadAll);
    } catch (...) {
        // The same steps as on the normal path. The parser has to leave codec before the exception
        // goes on, because codec is a local object and is destroyed with this call.
        fParsingInner = wasInner;
        d->fOpenEntities.pop_back();
        p.Return(saved);
        throw;
    }
    fParsingInner = wasInner;
    d->fOpenEntities.pop_back();
    p.Return(saved);
    // Everything behind the reference was appended by the read just finished, so marking all
    // following siblings marks exactly the nodes of this entity.
    for (TVrXMLDOMNode* n = ref->fNextSibling; n != nullptr; n = n->fNextSibling) {
        n->fFromEntity = true;
    }
    // From here on the canonical writer and XMLReferenceText give nothing for the reference
    // itself; otherwise its content would appear twice.
    ref->SetExpanded(true);
}

// ---------------------------------------------------------------------------------------------------
// Inner XML
// ---------------------------------------------------------------------------------------------------
String TVrXMLDOMElement::GetInnerXML() {
    if (fFirstChild == nullptr) {
        return String();
    }
    // SaveChildrenToStream is given no target, so out has to exist before the call and until its
    // text is taken.
    TVrXMLStringOutput out(OwnerDocument());
    SaveChildrenToStream(xcmNone);
    return out.Text();
}

// Replaces all children by the nodes parsed from value; an empty value just removes them. The old
// children go first, so if the text does not parse, they are gone and the nodes read up to the
// error remain.
void TVrXMLDOMElement::SetInnerXML(const String& value) {
    while (fFirstChild != nullptr) {
        RemoveChild(fFirstChild);
    }
    if (value.empty()) {
        return;
    }
    TVrXMLDOMDocument* d = OwnerDocument();
    // Remembers whether the document already had a parser. One made only for this call is dropped
    // again at the end, while an existing one is lent out and must get its source and position
    // back.
    const bool hadParser = d->HasParser();
    TVrXMLParser& p = d->EnsureParser();
    TVrXMLStringCodec codec;
    codec.SetData(value);
    TVrXMLCodec* oldCodec = p.fDocEnc;
    const int64_t oldPos = p.LastPos();
    const bool oldEOF = p.sEOF();
    const int32_t oldDepth = d->fDepth;
    p.fDocEnc = &codec;
    // Runs on success and on failure alike. The parser must not keep pointing to the local codec.
    // An existing parser is set to the position of its former current character and reads it
    // again, unless it stood at the end of its source.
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
    // The flag is set on this element only, so the text may end without an end tag here while the
    // elements inside it still need theirs.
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
// Plain writing
// ---------------------------------------------------------------------------------------------------
void TVrXMLDOMElement::InternalSaveToStream(TVrXMLCanonicalizationMethod method) {
    if (method != xcmNone && method != xcmMinCanon) {
        WriteCanonical(method);
        return;
    }
    // Has to come before the name and the attribute count are taken, since it can add declarations
    // to the attributes.
    if (!fExclCanon) {
        FixNamespaces();
    }
    TVrXMLParser& p = Parser();
    const TVrXMLName prefix = NamePrefix(), local = NameLocal();  // as they stand when the start tag is written
    p.Write(u'<');
    WriteQName(p, prefix, local);
    const int32_t n = fAttributes->GetLength();
    for (int32_t i = 0; i < n; ++i) {
        p.Write(u' ');
        fAttributes->GetItem(i)->SafeSaveToStream(method);
    }
    // Plain writing uses the short form for every element without children, so <a></a> is written
    // as <a/>.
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

}  // namespace vr
